/*
 * Writes and reads the payloads of image and numeric-vector values through a byte cursor that each
 * helper moves past what it handled. DoCalcSize must run first: it gives the number of bytes to
 * provide and holds the limit checks that the storing code leaves out. DoStoreData then writes the
 * fields in the order in which DoReadData takes them back, so sizing, storing and reading have to
 * change together. Nested records, the pixel type and the attributes, go through the serializer on
 * the same cursor. The codec's own reads pass through Need, which throws before the cursor would
 * cross the end.
 */
#include "korlib2image/Image/CBsImagePlugin.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CNumericVector.h"
#include "korlib2image/Image/ImageLayout.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Register.h"
#include "korlib2image/Image/LineWalk.h"

// The put and get helpers and the raw element copies move memory as it is, without swapping bytes,
// so a big-endian build would write another format.
static_assert(std::endian::native == std::endian::little, "the binary value format is written little-endian");

namespace TELV::Impl {

namespace {

// Passed to TELV_EXLOC, so that the free helpers report the plugin method they work for.
constexpr const char* c_fnCalcSize = "TELV::Impl::CBsImagePlugin::DoCalcSize";
constexpr const char* c_fnRead = "TELV::Impl::CBsImagePlugin::DoReadData";
constexpr const char* c_fnStore = "TELV::Impl::CBsImagePlugin::DoStoreData";

enum class EnKind { Other, VecShort, VecLong, VecFloat, VecDouble, Image, IImageKind };

// typeid compares exact types: an element type that is merely derived from CImage gives Other and
// is refused.
EnKind KindOf(const std::type_info& t) {
    if (t == typeid(CNumericVector<std::int16_t>)) return EnKind::VecShort;
    if (t == typeid(CNumericVector<std::int32_t>)) return EnKind::VecLong;
    if (t == typeid(CNumericVector<float>)) return EnKind::VecFloat;
    if (t == typeid(CNumericVector<double>)) return EnKind::VecDouble;
    if (t == typeid(CImage)) return EnKind::Image;
    if (t == typeid(IImage)) return EnKind::IImageKind;
    return EnKind::Other;
}

// The put helpers test no bounds; the caller provides a buffer of the size DoCalcSize gave. memcpy
// is used because the cursor need not stand on a multiple of 4.
void PutU32(unsigned char*& cursor, std::uint32_t v) {
    std::memcpy(cursor, &v, 4);
    cursor += 4;
}

void PutI32(unsigned char*& cursor, std::int32_t v) {
    std::memcpy(cursor, &v, 4);
    cursor += 4;
}

// An empty vector may have a null data pointer, which memcpy does not accept even for 0 bytes.
void PutBytes(unsigned char*& cursor, const void* src, std::size_t n) {
    if (n > 0) std::memcpy(cursor, src, n);
    cursor += n;
}

// A cursor at or past the end yields 0; the plain difference could be negative and would turn into
// a huge unsigned count.
std::size_t Remaining(const unsigned char* cursor, const unsigned char* end) {
    return cursor < end ? static_cast<std::size_t>(end - cursor) : 0;
}

// n has 64 bits so that a 32-bit count times an element size arrives unwrapped: 4294967295 doubles
// ask for 34359738360 bytes.
void Need(const IObject* codec, const unsigned char* cursor, const unsigned char* end, std::uint64_t n) {
    if (Remaining(cursor, end) < n)
        throw CExIo(TELV_EXLOC(c_fnRead, codec), "Corrupt data: Input exceeds data boundaries!");
}

std::uint32_t GetU32(const IObject* codec, unsigned char*& cursor, const unsigned char* end) {
    Need(codec, cursor, end, 4);
    std::uint32_t v;
    std::memcpy(&v, cursor, 4);
    cursor += 4;
    return v;
}

std::int32_t GetI32(const IObject* codec, unsigned char*& cursor, const unsigned char* end) {
    return static_cast<std::int32_t>(GetU32(codec, cursor, end));
}

bool FitsInt32(std::int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

// ---- numeric vectors ----

template <class T>
std::size_t VectorSize(const IObject* codec, const CValuePointerBase* p) {
    // The count field has 32 bits and StoreVector casts to it without a test, so a longer vector
    // is refused here. Three doubles give 4 + 3 * 8 = 28 bytes.
    const auto* v = static_cast<const CNumericVector<T>*>(p->Void());
    if (!CBinarySerializer::FitsIn32bit(static_cast<unsigned long long>(v->size())))
        throw CExIo(TELV_EXLOC(c_fnCalcSize, codec), "The numeric vector has too many elements to be serialized!");
    return 4 + v->size() * sizeof(T);
}

template <class T>
void StoreVector(unsigned char*& cursor, const CValuePointerBase* p) {
    const auto* v = static_cast<const CNumericVector<T>*>(p->Void());
    PutU32(cursor, static_cast<std::uint32_t>(v->size()));
    PutBytes(cursor, v->data(), v->size() * sizeof(T));
}

// Takes the element count, copies the elements in one block into a new vector and returns it in an
// owning value, which belongs to the caller.
template <class T>
CValue* ReadVector(const IObject* codec, unsigned char*& cursor, const unsigned char* end) {
    std::uint32_t n = GetU32(codec, cursor, end);
    // A pointer that held no vector was written as an empty value vector: its
    // type id in place of the count, then a count of 0. A real vector with
    // that many elements would not fit into the data.
    const std::uint32_t vectorId = CValue_Register::Obj().ValueToId(CValueVector()).m_nHash;
    if (n == vectorId && Remaining(cursor, end) < static_cast<std::uint64_t>(n) * sizeof(T)) {
        // This second number is the element count of the empty value vector, so 0 is the one value
        // that fits.
        if (GetU32(codec, cursor, end) != 0)
            throw CExIo(TELV_EXLOC(c_fnRead, codec), "Corrupt data: Input exceeds data boundaries!");
        return new CValueOwnedPointer<CNumericVector<T>>(nullptr, 0);
    }
    // Checked before the vector is allocated, so that a corrupt count ends in CExIo and not in a
    // huge allocation.
    Need(codec, cursor, end, static_cast<std::uint64_t>(n) * sizeof(T));
    auto v = std::make_unique<CNumericVector<T>>(static_cast<std::size_t>(n));
    if (n > 0) std::memcpy(v->data(), cursor, static_cast<std::size_t>(n) * sizeof(T));
    cursor += static_cast<std::size_t>(n) * sizeof(T);
    // The unique_ptr lets go only once the value exists; if creating the value throws, the vector
    // is still freed.
    auto* value = new CValueOwnedPointer<CNumericVector<T>>(v.get(), 1);
    v.release();
    return value;
}

// ---- images ----

void CheckExtents(const IObject* codec, const CSize& s) {
    // StoreHeader narrows the extents to 4 signed bytes without a test, so DoCalcSize has to call
    // this first. 2147483647 passes, 2147483648 throws.
    if (!FitsInt32(s.x) || !FitsInt32(s.y) || !FitsInt32(s.z))
        throw CExIo(TELV_EXLOC(c_fnCalcSize, codec), "Image extents beyond 2^31 - 1 cannot be serialized!");
}

std::size_t EmptyVectorSize(CBinarySerializer* serializer) {
    const CValueVector empty;
    return serializer->CalcSize(&empty);
}

// The 16 bytes are the four 32-bit fields of StoreHeader: dimension count, x, y and z. A field
// added there must be counted here too.
std::size_t HeaderSize(CBinarySerializer* serializer, const IImage& image) {
    const std::unique_ptr<CValueVector> type(image.Type().Vectorize());
    return 16 + serializer->CalcSize(type.get()) + serializer->CalcSize(&image.Attributes());
}

// ReadImage takes the fields back in this sequence, and its test for a null image relies on the
// type vector coming first.
void StoreHeader(CBinarySerializer* serializer, unsigned char*& cursor, const IImage& image) {
    {
        const std::unique_ptr<CValueVector> type(image.Type().Vectorize());
        serializer->StoreData(cursor, type.get());
    }
    const CSize& s = image.Size();
    PutI32(cursor, static_cast<std::int32_t>(s.Dim()));
    PutI32(cursor, static_cast<std::int32_t>(s.x));
    PutI32(cursor, static_cast<std::int32_t>(s.y));
    PutI32(cursor, static_cast<std::int32_t>(s.z));
    serializer->StoreData(cursor, &image.Attributes());
}

// A 2-D image must carry z = 1 to count as filled; the CImage constructors see to that in
// FinishStrides.
bool HasVoxels(const CSize& s) {
    return s.x > 0 && s.y > 0 && s.z > 0;
}

// The pixels of an in-memory image: its whole buffer. An image with strides
// of its own (a caller's layout) is written in the automatic layout, which
// is how a reader rebuilds it.
void StoreImagePixels(unsigned char*& cursor, const CImage& image) {
    const CBuffer& buffer = image.Buffer();
    const std::size_t bytes = buffer.Size();
    const CSize& size = image.Size();
    const CSize autoStride = CImage::CalcStrides(image.Type(), size);
    const CSize& stride = image.Stride();
    // Without voxels, or with the automatic strides already in use, nothing has to be rearranged
    // and the buffer goes out in one block, row padding included.
    if (bytes == 0 || !HasVoxels(size) ||
        (stride.x == autoStride.x && stride.y == autoStride.y && stride.z == autoStride.z)) {
        PutBytes(cursor, buffer.Ptr(), bytes);
        return;
    }
    // Padding between rows holds no samples, so it is zeroed first; otherwise leftover memory
    // contents would get into the output.
    std::memset(cursor, 0, bytes);
    StSampleLayout src;
    src.sx = stride.x;
    src.sy = stride.y;
    src.sz = stride.z;
    StSampleLayout dst;
    dst.sx = autoStride.x;
    dst.sy = autoStride.y;
    dst.sz = autoStride.z;
    const int channels = image.Type().ColorChannels();
    // Channel offsets depend on the extents and the pixel type, not on the strides, so source and
    // target share them.
    for (int k = 0; k < channels; ++k) {
        src.chan.push_back(static_cast<std::int64_t>(image.ChannelOffset(k)));
        dst.chan.push_back(static_cast<std::int64_t>(image.ChannelOffset(k)));
    }
    CopySamples(cursor, dst, buffer.Ptr(), src, size, channels, image.Type().BytesPerChannel());
    cursor += bytes;
}

// The pixels of any image, packed, through a read access of the whole image.
void StoreAccessPixels(unsigned char*& cursor, const IImage& image) {
    const CSize& size = image.Size();
    const IImage::CType& type = image.Type();
    // The same product that DoCalcSize adds to the header size: 3 x 2 x 1 pixels of 4 bytes make
    // 24.
    const std::size_t bytes = static_cast<std::size_t>(size.Volume() * type.BytesPerPixel());
    if (bytes == 0 || !HasVoxels(size)) {
        cursor += bytes;
        return;
    }
    // The corners are inclusive, hence extent - 1, and are built with as many coordinates as the
    // image has dimensions.
    CPos start, last;
    if (size.Dim() == 1) {
        start = CPos(0);
        last = CPos(size.x - 1);
    } else if (size.Dim() == 2) {
        start = CPos(0, 0);
        last = CPos(size.x - 1, size.y - 1);
    } else {
        start = CPos(0, 0, 0);
        last = CPos(size.x - 1, size.y - 1, size.z - 1);
    }
    // region has to stay in scope until the copy is done, because access points to an object
    // obtained from it.
    CAcquiredRegion region(image, start, last, IImage::IAccess::MODE_READ);
    const IImage::IAccess* access = &region.Access();
    const int channels = type.ColorChannels();
    const StSampleLayout src = AccessLayout(*access, channels);
    const StSampleLayout dst = DenseLayout(type, size);
    if (SameLayout(src, dst))
        std::memcpy(cursor, access->Ptr(), bytes);
    else
        CopySamples(cursor, dst, access->Ptr(), src, size, channels, type.BytesPerChannel());
    cursor += bytes;
}

// Rebuilds an image from the fields in StoreHeader's order. asInterface selects both the kind of
// pointer returned and the form of the pixels: packed for IImage, the whole buffer for CImage. The
// caller owns the returned value.
CValue* ReadImage(const IObject* codec, CBinarySerializer* serializer, unsigned char*& cursor,
                  const unsigned char* end, bool asInterface) {
    const std::unique_ptr<CValue> typeValue(serializer->ReadData(cursor, end));
    if (!typeValue) throw CExIo(TELV_EXLOC(c_fnRead, codec), "Corrupt data: Input exceeds data boundaries!");
    const CValueVector* typeVector = static_cast<const CValue*>(typeValue.get())->Vector();
    // This is the record DoStoreData writes for a null pointer; no extents or pixels follow it.
    if (typeVector->Size() == 0) {
        if (asInterface) return new CValueOwnedPointer<IImage>(nullptr, 0);
        return new CValueOwnedPointer<CImage>(nullptr, 0);
    }
    const IImage::CType type(typeVector);

    CSize size;
    size.SetDim(GetI32(codec, cursor, end));
    size.x = GetI32(codec, cursor, end);
    size.y = GetI32(codec, cursor, end);
    size.z = GetI32(codec, cursor, end);

    std::unique_ptr<CValue> attributes(serializer->ReadData(cursor, end));
    CValueMap* map = attributes ? attributes->Map() : nullptr;

    // Check that the pixels are there before the image is allocated.
    std::uint64_t bytes = 0;
    CSize held = size;  // the size as the new image will hold it
    if (held.Dim() == 2) held.z = 1;
    // Negative extents skip the byte count; the CImage constructor below rejects them with
    // CExBadParam.
    if (size.x >= 0 && size.y >= 0 && size.z >= 0) {
        if (asInterface) {
            // The product is tried in double first, since the integer one could wrap and pass the
            // check: three extents of 2147483647 give about 9.9e27, far above 2^64.
            const double d = static_cast<double>(held.x) * static_cast<double>(held.y) *
                             static_cast<double>(held.z) * type.BytesPerPixel();
            if (d >= 18446744073709551616.0)
                throw CExIo(TELV_EXLOC(c_fnRead, codec), "Corrupt data: Input exceeds data boundaries!");
            bytes = held.Volume() * type.BytesPerPixel();
        } else {
            bytes = CImage::CalcBufferSize(type, size);
        }
        Need(codec, cursor, end, bytes);
    }

    // A constructor that throws has not freed the map, so attributes must keep it until the image
    // exists. Without a map the image makes an empty one.
    auto image = std::make_unique<CImage>(type, size, nullptr, map, nullptr, CSize(0, 0, 0));
    if (map != nullptr) attributes.release();  // the image owns it now

    CImage* img = image.get();
    CValue* value;
    if (asInterface) {
        value = new CValueOwnedPointer<IImage>(img, 1);
    } else {
        value = new CValueOwnedPointer<CImage>(img, 1);
    }
    // value owns the image from here on; img remains as a plain pointer for filling in the pixels.
    image.release();

    if (bytes > 0 && HasVoxels(img->Size())) {
        // The image was just made with automatic strides, the layout StoreImagePixels writes, so
        // the bytes fit as they are.
        if (!asInterface) {
            std::memcpy(img->Buffer().Ptr(), cursor, static_cast<std::size_t>(bytes));
        } else {
            // Packed pixels may have to be spread out: a row of 10 one-byte pixels takes 10 bytes
            // in the data but 16 in an ALIGN_16 image.
            const int channels = type.ColorChannels();
            StSampleLayout dst;
            dst.sx = img->Stride().x;
            dst.sy = img->Stride().y;
            dst.sz = img->Stride().z;
            for (int k = 0; k < channels; ++k) dst.chan.push_back(static_cast<std::int64_t>(img->ChannelOffset(k)));
            const StSampleLayout src = DenseLayout(type, img->Size());
            if (SameLayout(src, dst))
                std::memcpy(img->Buffer().Ptr(), cursor, static_cast<std::size_t>(bytes));
            else
                CopySamples(img->Buffer().Ptr(), dst, cursor, src, img->Size(), channels, type.BytesPerChannel());
        }
    }
    // The cursor moves even when there are no voxels to copy. An ALIGN_16 CImage of extents 0 x 4
    // with one-byte pixels still counts (0 + 15) * 4 = 60 bytes.
    cursor += bytes;
    return value;
}

}  // namespace

CBsImagePlugin::CBsImagePlugin() : IBsPlugin(nullptr) {}

CBsImagePlugin::~CBsImagePlugin() = default;

// Null is tested before the element type, as in DoStoreData, so a null pointer gets the size of an
// empty value vector whatever it would point to.
std::size_t CBsImagePlugin::DoCalcSize(CBinarySerializer* serializer, const CValue* value) {
    if (value->GenericType() != CValue::VALTYPE_POINTER)
        throw CExIo(TELV_EXLOC(c_fnCalcSize, this),
                    CString("The type '%1' is not supported!").Arg(Impl::TypeName(value->Type())));
    const CValuePointerBase* p = value->Pointer();
    if (p->Void() == nullptr) return EmptyVectorSize(serializer);
    // The payloads have no field for a number of objects, so a pointer to several cannot be
    // represented.
    if (p->Size() > 1)
        throw CExIo(TELV_EXLOC(c_fnCalcSize, this),
                    "Multiple elements per pointer are not supported by this serializer!");
    switch (KindOf(p->ElementType())) {
        case EnKind::VecShort:
            return VectorSize<std::int16_t>(this, p);
        case EnKind::VecLong:
            return VectorSize<std::int32_t>(this, p);
        case EnKind::VecFloat:
            return VectorSize<float>(this, p);
        case EnKind::VecDouble:
            return VectorSize<double>(this, p);
        case EnKind::Image: {
            const auto* image = static_cast<const CImage*>(p->Void());
            CheckExtents(this, image->Size());
            // StoreImagePixels moves the cursor by the full buffer size, so that is what counts
            // here, not the packed pixel volume.
            return HeaderSize(serializer, *image) + image->Buffer().Size();
        }
        case EnKind::IImageKind: {
            const auto* image = static_cast<const IImage*>(p->Void());
            CheckExtents(this, image->Size());
            return HeaderSize(serializer, *image) +
                   static_cast<std::size_t>(image->Size().Volume() * image->Type().BytesPerPixel());
        }
        case EnKind::Other:
            break;
    }
    throw CExIo(TELV_EXLOC(c_fnCalcSize, this),
                CString("The type '%1' is not supported!").Arg(Impl::TypeName(value->Type())));
}

// Relies on DoCalcSize having accepted the same value, as lengths and extents are narrowed to 32
// bits here untested. A value that is not a pointer writes nothing and leaves the cursor in place.
void CBsImagePlugin::DoStoreData(CBinarySerializer* serializer, unsigned char*& cursor, const CValue* value) {
    if (value->GenericType() != CValue::VALTYPE_POINTER) return;
    const CValuePointerBase* p = value->Pointer();
    if (p->Void() == nullptr) {
        const CValueVector empty;
        serializer->StoreData(cursor, &empty);
        return;
    }
    switch (KindOf(p->ElementType())) {
        case EnKind::VecShort:
            StoreVector<std::int16_t>(cursor, p);
            break;
        case EnKind::VecLong:
            StoreVector<std::int32_t>(cursor, p);
            break;
        case EnKind::VecFloat:
            StoreVector<float>(cursor, p);
            break;
        case EnKind::VecDouble:
            StoreVector<double>(cursor, p);
            break;
        case EnKind::Image: {
            const auto* image = static_cast<const CImage*>(p->Void());
            StoreHeader(serializer, cursor, *image);
            StoreImagePixels(cursor, *image);
            break;
        }
        case EnKind::IImageKind: {
            const auto* image = static_cast<const IImage*>(p->Void());
            StoreHeader(serializer, cursor, *image);
            StoreAccessPixels(cursor, *image);
            break;
        }
        case EnKind::Other:
            throw CExIo(TELV_EXLOC(c_fnStore, this),
                        CString("The type '%1' is not supported!").Arg(Impl::TypeName(value->Type())));
    }
}

// The prototype's element type picks the reader. The new value belongs to the caller; nullptr
// means that the type is none of this codec's.
CValue* CBsImagePlugin::DoReadData(CBinarySerializer* serializer, unsigned char*& cursor, const unsigned char* end,
                                   const CValue* prototype) {
    switch (KindOf(prototype->ElementType())) {
        case EnKind::VecShort:
            return ReadVector<std::int16_t>(this, cursor, end);
        case EnKind::VecLong:
            return ReadVector<std::int32_t>(this, cursor, end);
        case EnKind::VecFloat:
            return ReadVector<float>(this, cursor, end);
        case EnKind::VecDouble:
            return ReadVector<double>(this, cursor, end);
        case EnKind::Image:
            return ReadImage(this, serializer, cursor, end, false);
        case EnKind::IImageKind:
            return ReadImage(this, serializer, cursor, end, true);
        case EnKind::Other:
            break;
    }
    return nullptr;
}

// The prototypes hold null pointers of size 0, since DoReadData asks them for nothing but the
// element type. A further type needs an entry here, a kind in KindOf and a case in all three codec
// methods.
void RegisterBsImageTypes(IBsPlugin* codec) {
    CBinarySerializer::RegisterType("pointer:CNumericVector:short",
                                    new CValuePointer<CNumericVector<std::int16_t>>(nullptr, 0), codec);
    CBinarySerializer::RegisterType("pointer:CNumericVector:long",
                                    new CValuePointer<CNumericVector<std::int32_t>>(nullptr, 0), codec);
    CBinarySerializer::RegisterType("pointer:CNumericVector:float",
                                    new CValuePointer<CNumericVector<float>>(nullptr, 0), codec);
    CBinarySerializer::RegisterType("pointer:CNumericVector:double",
                                    new CValuePointer<CNumericVector<double>>(nullptr, 0), codec);
    CBinarySerializer::RegisterType("pointer:CImage", new CValuePointer<CImage>(nullptr, 0), codec);
    CBinarySerializer::RegisterType("pointer:IImage", new CValuePointer<IImage>(nullptr, 0), codec);
}

}  // namespace TELV::Impl
