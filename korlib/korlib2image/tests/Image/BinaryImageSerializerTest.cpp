// The binary-serializer codec of images and numeric vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "korlib2image/Image/CBsImagePlugin.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CNumericVector.h"
#include "korlib2image/Image/CValueImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Register.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

using Bytes = std::vector<unsigned char>;

// The record of a value; checks that CalcSize equals the bytes written.
Bytes Store(const CValue& value) {
    CBinarySerializer ser;
    CBuffer buf;
    ser.Serialize(&value, buf);
    EXPECT_EQ(ser.CalcSize(&value), buf.Size());
    return Bytes(buf.Ptr(), buf.Ptr() + buf.Size());
}

std::unique_ptr<CValue> Load(Bytes bytes) {
    CBinarySerializer ser;
    CValue* v = nullptr;
    ser.Deserialize(bytes.data(), bytes.size(), v);
    return std::unique_ptr<CValue>(v);
}

std::uint32_t Id(const char* name) {
    return Impl::StValueHash::FromKey(name).m_nHash;
}

std::uint32_t U32(const Bytes& b, size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The size of a nested record as the serializer computes it.
size_t RecordSize(const CValue& v) {
    CBinarySerializer ser;
    return ser.CalcSize(&v);
}

void FillPattern(CImage& img) {
    unsigned char* p = img.Buffer().Ptr();
    for (size_t i = 0; i < img.Buffer().Size(); ++i) p[i] = static_cast<unsigned char>(i * 7 + 3);
}

template <class T>
void CheckVectorRoundTrip(const char* name, const std::vector<T>& values) {
    SCOPED_TRACE(name);
    CNumericVector<T> v(values.begin(), values.end());
    const CValuePointer<CNumericVector<T>> ptr(&v);
    const Bytes b = Store(ptr);
    ASSERT_EQ(b.size(), 8 + values.size() * sizeof(T));
    EXPECT_EQ(U32(b, 0), Id(name));
    EXPECT_EQ(U32(b, 4), values.size());
    if (!values.empty()) {
        EXPECT_EQ(std::memcmp(b.data() + 8, values.data(), values.size() * sizeof(T)), 0);
    }
    const std::unique_ptr<CValue> back = Load(b);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->Pointer()->IsOwned());
    const auto* got = UnwrapPointer<CNumericVector<T>>(static_cast<const CValue*>(back.get()));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::vector<T>(got->begin(), got->end()), values);
}

}  // namespace

TEST(BinaryImageSerializer, NumericVectors) {
    CheckVectorRoundTrip<std::int16_t>("pointer:CNumericVector:short", {-32768, 0, 1, 32767});
    CheckVectorRoundTrip<std::int32_t>("pointer:CNumericVector:long", {-2147483647 - 1, 5, 2147483647});
    CheckVectorRoundTrip<float>("pointer:CNumericVector:float", {1.5f, -0.0f, 3e38f});
    CheckVectorRoundTrip<double>("pointer:CNumericVector:double", {1e-300, -2.0});
    CheckVectorRoundTrip<double>("pointer:CNumericVector:double", {});
    CheckVectorRoundTrip<std::int16_t>("pointer:CNumericVector:short", {});
}

TEST(BinaryImageSerializer, NumericVectorValueForm) {
    CNumericVector<std::int16_t> s{-3, 4};
    std::unique_ptr<CValueVector> sv(s.Vectorize());
    EXPECT_EQ(sv->Entry(CValue_Key(0))->GenericType(), CValue::VALTYPE_LONG);
    EXPECT_EQ(sv->EntryLong(CValue_Key(0)), -3);
    CNumericVector<float> f{0.5f};
    std::unique_ptr<CValueVector> fv(f.Vectorize());
    EXPECT_EQ(fv->Entry(CValue_Key(0))->GenericType(), CValue::VALTYPE_DOUBLE);

    CValueVector in(new CValueLong(70000), new CValueLong(-1), new CValueLong(2));
    CNumericVector<std::int16_t> narrowed{9, 9, 9, 9, 9};
    narrowed.Devectorize(&in);
    EXPECT_EQ(narrowed, (CNumericVector<std::int16_t>{static_cast<std::int16_t>(70000), -1, 2}));
    CNumericVector<double> d;
    d.Devectorize(&in);  // long entries read as doubles
    EXPECT_EQ(d, (CNumericVector<double>{70000, -1, 2}));
    CNumericVector<double> copy;
    copy.CopyFrom(d);
    EXPECT_EQ(copy, d);
}

TEST(BinaryImageSerializer, NullPointersWriteAnEmptyVector) {
    const std::uint32_t vectorId = CValue_Register::Obj().ValueToId(CValueVector()).m_nHash;
    struct Case {
        const char* name;
        std::unique_ptr<CValue> value;
        const std::type_info* element;
    };
    Case cases[] = {
        {"pointer:CImage", std::make_unique<CValuePointer<CImage>>(nullptr), &typeid(CImage)},
        {"pointer:IImage", std::make_unique<CValueOwnedPointer<IImage>>(nullptr), &typeid(IImage)},
        {"pointer:CNumericVector:float", std::make_unique<CValuePointer<CNumericVector<float>>>(nullptr),
         &typeid(CNumericVector<float>)},
        {"pointer:CNumericVector:short", std::make_unique<CValueOwnedPointer<CNumericVector<std::int16_t>>>(nullptr),
         &typeid(CNumericVector<std::int16_t>)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes b = Store(*c.value);
        ASSERT_EQ(b.size(), 12u);
        EXPECT_EQ(U32(b, 0), Id(c.name));
        EXPECT_EQ(U32(b, 4), vectorId);
        EXPECT_EQ(U32(b, 8), 0u);
        const std::unique_ptr<CValue> back = Load(b);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GenericType(), CValue::VALTYPE_POINTER);
        EXPECT_EQ(back->ElementType(), *c.element);
        EXPECT_EQ(back->Pointer()->Void(), nullptr);
        EXPECT_TRUE(back->Pointer()->IsOwned());
    }
}

TEST(BinaryImageSerializer, ImagePayloadLayout) {
    CImage img(IMAGE_GREY_16, CSize(5, 3));
    FillPattern(img);
    CZarnHeaderTools::SetCreator(img, "test");

    const CValueImage nonOwned(&img);
    const Bytes b = Store(nonOwned);
    std::unique_ptr<CValueVector> typeVector(img.Type().Vectorize());
    const size_t typeSize = RecordSize(*typeVector);
    const size_t attrSize = RecordSize(img.Attributes());
    ASSERT_EQ(b.size(), 4 + typeSize + 16 + attrSize + 30);
    EXPECT_EQ(U32(b, 0), Id("pointer:CImage"));
    // The nested pixel-type record is the serializer's own record of the vector.
    const Bytes typeRecord = Store(*typeVector);
    EXPECT_EQ(std::memcmp(b.data() + 4, typeRecord.data(), typeSize), 0);
    size_t at = 4 + typeSize;
    EXPECT_EQ(U32(b, at), 2u);       // dimension count
    EXPECT_EQ(U32(b, at + 4), 5u);   // x
    EXPECT_EQ(U32(b, at + 8), 3u);   // y
    EXPECT_EQ(U32(b, at + 12), 1u);  // z as the size holds it
    at += 16;
    const Bytes attrRecord = Store(img.Attributes());
    EXPECT_EQ(std::memcmp(b.data() + at, attrRecord.data(), attrSize), 0);
    at += attrSize;
    EXPECT_EQ(std::memcmp(b.data() + at, img.Buffer().Ptr(), 30), 0);

    // An owning pointer to the same image gives the same bytes.
    auto* owned = new CValueOwnedImage(&img);
    EXPECT_EQ(Store(*owned), b);
    owned->Release();
    delete owned;

    const std::unique_ptr<CValue> back = Load(b);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->Pointer()->IsOwned());
    EXPECT_EQ(back->Type(), typeid(CValuePointer<CImage>));
    const CImage* r = UnwrapPointer<CImage>(static_cast<const CValue*>(back.get()));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Type(), IMAGE_GREY_16);
    EXPECT_EQ(r->Size(), CSize(5, 3));
    EXPECT_EQ(r->Size().z, 1);
    EXPECT_EQ(std::memcmp(r->Buffer().Ptr(), img.Buffer().Ptr(), 30), 0);
    std::string creator;
    EXPECT_TRUE(CZarnHeaderTools::GetCreator(*r, creator));
    EXPECT_EQ(creator, "test");
}

TEST(BinaryImageSerializer, ImagesThroughTheInterfaceKind) {
    struct Case {
        const char* name;
        const IImage::CType* type;
        CSize size;
    };
    const Case cases[] = {
        {"rgb16 planes 3-D", &IMAGE_RGB_16, CSize(3, 2, 2)},
        {"rgba8 interleaved 2-D", &IMAGE_RGBA_8I, CSize(4, 3)},
        {"float 1-D", &IMAGE_GREY_F, CSize(6)},
        {"complex 3-D", &IMAGE_COMPLEX_F, CSize(2, 2, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CImage img(*c.type, c.size);
        FillPattern(img);
        CZarnHeaderTools::SetSpacing(img, 0.5, 0.5, 2);
        const CValuePointer<IImage> asInterface(&img);
        const Bytes b = Store(asInterface);
        EXPECT_EQ(U32(b, 0), Id("pointer:IImage"));
        // The pixels are the last Volume * BytesPerPixel bytes.
        const size_t px = c.size.Volume() * c.type->BytesPerPixel();
        ASSERT_GE(b.size(), px);
        EXPECT_EQ(std::memcmp(b.data() + b.size() - px, img.Buffer().Ptr(), px), 0);

        const std::unique_ptr<CValue> back = Load(b);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->ElementType(), typeid(IImage));
        const IImage* ri = UnwrapPointer<IImage>(static_cast<const CValue*>(back.get()));
        const auto* r = dynamic_cast<const CImage*>(ri);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Type(), *c.type);
        EXPECT_EQ(r->Size(), img.Size());
        ASSERT_EQ(r->Buffer().Size(), img.Buffer().Size());
        EXPECT_EQ(std::memcmp(r->Buffer().Ptr(), img.Buffer().Ptr(), px), 0);
        EXPECT_TRUE(r->Attributes().Equal(img.Attributes()));
    }
}

TEST(BinaryImageSerializer, UnpackedLayoutsRoundTrip) {
    // A z-fastest layout of the caller's (sample (x, y, z) at 4x + 12y + z) and
    // rows padded to 16 bytes: both kinds bring every pixel back.
    const IImage::CType padded(&typeid(std::uint8_t), "GREYSCALE", 1, 1, false, IImage::ALIGN_16, 0);
    CImage loc(IMAGE_GREY_8, CSize(3, 2, 4), CSize(4, 12, 1));
    CImage pad(padded, CSize(5, 3, 2));
    ASSERT_EQ(pad.Stride().y, 16);
    for (CImage* img : {&loc, &pad}) {
        FillPattern(*img);
        for (const bool asInterface : {false, true}) {
            SCOPED_TRACE(img->Type().ToString() ? "locality" : "padded");
            SCOPED_TRACE(asInterface);
            std::unique_ptr<CValue> value;
            if (asInterface)
                value = std::make_unique<CValuePointer<IImage>>(img);
            else
                value = std::make_unique<CValueImage>(img);
            const Bytes bytes = Store(*value);
            if (asInterface) {
                EXPECT_EQ(bytes.size() - (Store(CValueImage(img)).size() - img->Buffer().Size()),
                          img->Size().Volume());
            }
            const std::unique_ptr<CValue> back = Load(bytes);
            const IImage* ri =
                asInterface ? UnwrapPointer<IImage>(back.get()) : UnwrapPointer<CImage>(back.get());
            const auto* r = dynamic_cast<const CImage*>(ri);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->Type(), img->Type());
            EXPECT_EQ(r->Stride(), CImage::CalcStrides(img->Type(), img->Size()));
            std::unique_ptr<const CImage::CAccess> a(r->CreateAccess(false)), b(img->CreateAccess(false));
            const CSize& n = img->Size();
            for (int z = 0; z < n.z; ++z)
                for (int y = 0; y < n.y; ++y)
                    for (int x = 0; x < n.x; ++x) {
                        const CPos p(x, y, z);
                        EXPECT_EQ(a->Pixel(p), b->Pixel(p)) << p.ToString();
                    }
        }
    }
}

TEST(BinaryImageSerializer, RefusedValues) {
    IBsPlugin* codec = CBinarySerializer::GetPluginForValueId(Impl::StValueHash::FromKey("pointer:CImage"));
    ASSERT_NE(codec, nullptr);
    CBinarySerializer ser;
    CImage img(IMAGE_GREY_8, CSize(2, 2));
    const CValuePointer<CImage> two(&img, 2);
    telvtest::ExpectExceptionTable({
        {"two elements", [&] { codec->DoCalcSize(&ser, &two); },
         {telvtest::ExKind::Io, "Multiple elements per pointer are not supported by this serializer!",
          "TELV::Impl::CBsImagePlugin::DoCalcSize"}},
        {"no pointer", [&] { const CValueLong l(1); codec->DoCalcSize(&ser, &l); },
         {telvtest::ExKind::Io, "The type '.*CValueLong' is not supported!", "", true}},
        {"other element type", [&] { int i = 0; const CValuePointer<int> p(&i); codec->DoCalcSize(&ser, &p); },
         {telvtest::ExKind::Io, "The type '.*CValuePointer<int>' is not supported!", "", true}},
        {"serializer refuses two elements", [&] { CBuffer buf; ser.Serialize(&two, buf); },
         {telvtest::ExKind::Io, "Multiple elements per pointer are not supported by this serializer!"}},
    });
    // Writing a value that is no pointer writes nothing.
    unsigned char out[4] = {1, 2, 3, 4};
    unsigned char* cursor = out;
    const CValueLong l(1);
    codec->DoStoreData(&ser, cursor, &l);
    EXPECT_EQ(cursor, out);
}

TEST(BinaryImageSerializer, DamagedDataFailsCleanly) {
    CImage img(IMAGE_GREY_8, CSize(4, 3, 2));
    FillPattern(img);
    CZarnHeaderTools::AddToHistory(img, "made");
    const Bytes full = Store(CValueImage(&img));
    // Every cut gives an exception of the family, never a crash.
    for (size_t cut = 0; cut + 1 < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut + 1));
        const telvtest::ThrownEx t = telvtest::Capture([&] { Load(part); });
        EXPECT_TRUE(t.thrown && t.family) << t.other;
    }
    // Huge extents without the pixels behind them are refused before any allocation.
    std::unique_ptr<CValueVector> typeVector(img.Type().Vectorize());
    const size_t at = 4 + RecordSize(*typeVector);
    Bytes huge = full;
    const std::int32_t big = 100000;
    for (int k = 1; k <= 3; ++k) std::memcpy(huge.data() + at + 4 * k, &big, 4);
    EXPECT_TELV_THROW(Load(huge), Io, "Corrupt data: Input exceeds data boundaries!");
    const std::int32_t huger = 2000000000;
    for (int k = 1; k <= 3; ++k) std::memcpy(huge.data() + at + 4 * k, &huger, 4);
    EXPECT_TELV_THROW(Load(huge), BadParam, "Image size to large, image does not fit into memory.");
    // A negative extent is refused by the image.
    Bytes negative = full;
    const std::int32_t minus = -4;
    std::memcpy(negative.data() + at + 4, &minus, 4);
    EXPECT_TELV_THROW(Load(negative), BadParam, "Cannot create an image with negative size!");
    // A bad dimension count.
    Bytes dim = full;
    const std::int32_t four = 4;
    std::memcpy(dim.data() + at, &four, 4);
    EXPECT_TELV_THROW(Load(dim), Generic, "CPos should be used to store 1d, 2d and 3d coordinates, only.");
}
