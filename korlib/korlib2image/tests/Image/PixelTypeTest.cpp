// Pixel types and pixel values.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "korlib2image/Image/CPixel.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using CType = IImage::CType;

TEST(PixelType, PredefinedTable) {
    struct Row {
        const CType* type;
        const char* name;
        std::uint16_t id;
        const std::type_info* sample;
        const char* model;
        // Bytes per pixel is channels times bytes per channel, for example 3 * 2 = 6 for
        // IMAGE_RGB_16.
        std::uint16_t channels, bpc, bpp;
        bool interleaved;
    };
    // The order must follow g_predefImageTypes, because the loop walks both in step. Position and
    // id are different things: no type has id 10, so IMAGE_RGB_8 sits at index 10 with id 11.
    const Row rows[] = {
        {&IMAGE_UNKNOWN, "IMAGE_UNKNOWN", 1, &typeid(void), "UNKNOWN", 0, 0, 0, false},
        {&IMAGE_BINARY_FG, "IMAGE_BINARY_FG", 2, &typeid(std::uint8_t), "MONO", 1, 1, 1, false},
        {&IMAGE_BINARY_BG, "IMAGE_BINARY_BG", 3, &typeid(std::uint8_t), "MONO_INV", 1, 1, 1, false},
        {&IMAGE_BOOL, "IMAGE_BOOL", 4, &typeid(bool), "MONO", 1, 1, 1, false},
        {&IMAGE_GREY_8, "IMAGE_GREY_8", 5, &typeid(std::uint8_t), "GREY", 1, 1, 1, false},
        {&IMAGE_GREY_16, "IMAGE_GREY_16", 6, &typeid(std::uint16_t), "GREY", 1, 2, 2, false},
        {&IMAGE_GREY_32, "IMAGE_GREY_32", 7, &typeid(std::uint32_t), "GREY", 1, 4, 4, false},
        {&IMAGE_GREY_F, "IMAGE_GREY_F", 8, &typeid(float), "GREY", 1, 4, 4, false},
        {&IMAGE_GREY_D, "IMAGE_GREY_D", 9, &typeid(double), "GREY", 1, 8, 8, false},
        {&IMAGE_RGB_8, "IMAGE_RGB_8", 11, &typeid(std::uint8_t), "RGB", 3, 1, 3, false},
        {&IMAGE_RGB_16, "IMAGE_RGB_16", 12, &typeid(std::uint16_t), "RGB", 3, 2, 6, false},
        {&IMAGE_RGB_F, "IMAGE_RGB_F", 13, &typeid(float), "RGB", 3, 4, 12, false},
        {&IMAGE_RGB_8I, "IMAGE_RGB_8I", 14, &typeid(std::uint8_t), "RGB", 3, 1, 3, true},
        {&IMAGE_RGBA_8I, "IMAGE_RGBA_8I", 15, &typeid(std::uint8_t), "RGBA", 4, 1, 4, true},
        {&IMAGE_BGRA_8I, "IMAGE_BGRA_8I", 16, &typeid(std::uint8_t), "BGRA", 4, 1, 4, true},
        {&IMAGE_COMPLEX_F, "IMAGE_COMPLEX_F", 17, &typeid(std::complex<float>), "COMPLEX", 1, 8, 8, false},
    };
    // Null entries frame the table at index 0 and 17, which is why the walk starts at 1 and covers
    // indices 1 to 16.
    EXPECT_EQ(g_predefImageTypes[0].pType, nullptr);
    EXPECT_EQ(g_predefImageTypes[0].szName, nullptr);
    EXPECT_EQ(g_predefImageTypes[17].pType, nullptr);
    int i = 1;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(g_predefImageTypes[i].pType, r.type);
        EXPECT_STREQ(g_predefImageTypes[i].szName, r.name);
        ++i;
        EXPECT_EQ(r.type->PredefinedType(), r.id);
        EXPECT_TRUE(r.type->CppTypeInfo() == *r.sample);
        EXPECT_EQ(r.type->ColorModel(), r.model);
        EXPECT_EQ(r.type->ColorChannels(), r.channels);
        EXPECT_EQ(r.type->BytesPerChannel(), r.bpc);
        EXPECT_EQ(r.type->BytesPerPixel(), r.bpp);
        EXPECT_EQ(r.type->IsInterleaved(), r.interleaved);
        EXPECT_EQ(r.type->Alignment(), IImage::ALIGN_1);
        EXPECT_STREQ(r.type->ToString(), r.name);
        // Name text, value vector: both give the type back.
        const CType byName(r.name);
        EXPECT_EQ(byName, *r.type);
        // Equality alone would not prove this, since a type with id 0 and the same fields compares
        // equal too.
        EXPECT_EQ(byName.PredefinedType(), r.id);
        // A predefined type is written as its id alone; the other properties have to come back
        // from the table when it is read.
        std::unique_ptr<CValueVector> v(r.type->Vectorize());
        ASSERT_EQ(v->Size(), 1u);
        EXPECT_EQ(v->EntryLong(CValue_Key(0)), r.id);
        const CType back(v.get());
        EXPECT_EQ(back.PredefinedType(), r.id);
        EXPECT_EQ(back.BytesPerPixel(), r.bpp);
    }
}

TEST(PixelType, Equality) {
    struct Case {
        const char* name;
        CType a, b;
        bool equal;
    };
    // Has every field of IMAGE_GREY_16 but id 0, so it can be equal only through a comparison of
    // the fields.
    const CType handGrey16(&typeid(std::uint16_t), "GREY", 1, 2, false, IImage::ALIGN_1, 0);
    // Equal nonzero ids decide the matter, as the last case shows: id 5 equals IMAGE_GREY_8
    // whatever the fields say. Without a shared id the fields count, including the alignment. The
    // two binary types differ in colour model, IMAGE_BOOL and IMAGE_BINARY_FG in sample type.
    const Case cases[] = {
        {"FG vs BG", IMAGE_BINARY_FG, IMAGE_BINARY_BG, false},
        {"FG vs GREY_8", IMAGE_BINARY_FG, IMAGE_GREY_8, false},
        {"BOOL vs FG", IMAGE_BOOL, IMAGE_BINARY_FG, false},
        {"RGB_8 vs RGB_8I", IMAGE_RGB_8, IMAGE_RGB_8I, false},
        {"hand-made GREY_16", handGrey16, IMAGE_GREY_16, true},
        {"GREY_16 vs hand-made", IMAGE_GREY_16, handGrey16, true},
        {"other alignment", CType(&typeid(std::uint16_t), "GREY", 1, 2, false, IImage::ALIGN_16, 0), IMAGE_GREY_16,
         false},
        {"same id, other fields", CType(&typeid(float), "X", 9, 9, true, IImage::ALIGN_16, 5), IMAGE_GREY_8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
    // The name is found through equality, so a hand-made type gets one although its own id is 0.
    EXPECT_STREQ(handGrey16.ToString(), "IMAGE_GREY_16");
    // No predefined type has two float channels, so the result is null. Callers must test it
    // before treating it as text.
    EXPECT_EQ(CType(&typeid(float), "GREY", 2, 4).ToString(), nullptr);
}

TEST(PixelType, NameTextsAreExact) {
    const CType t("IMAGE_RGB_8I");
    EXPECT_EQ(t, IMAGE_RGB_8I);
    EXPECT_EQ(t.PredefinedType(), 14);
    EXPECT_EQ(t.ColorChannels(), 3);
    EXPECT_EQ(t.BytesPerPixel(), 3);
    EXPECT_TRUE(t.IsInterleaved());
    // Names match in full and with case. The message quotes the input unchanged, so that a
    // trailing blank can be seen.
    telvtest::ExpectExceptionTable({
        {"lower case", [] { CType x("image_rgb_8i"); },
         {telvtest::ExKind::BadParam, "Unknown image type string: 'image_rgb_8i'!"}},
        {"trailing blank", [] { CType x("IMAGE_GREY_8 "); },
         {telvtest::ExKind::BadParam, "Unknown image type string: 'IMAGE_GREY_8 '!"}},
        {"no prefix", [] { CType x("GREY_8"); }, {telvtest::ExKind::BadParam, "Unknown image type string: 'GREY_8'!"}},
    });
}

TEST(PixelType, LongValueVectorForm) {
    const CType rgba16(&typeid(std::uint16_t), "RGBA", 4, 2, false, IImage::ALIGN_1, 0);
    // With id 0 the long form is written: sample id, colour model id, channels, bytes per channel,
    // interleaving and alignment.
    std::unique_ptr<CValueVector> v(rgba16.Vectorize());
    ASSERT_EQ(v->Size(), 6u);
    EXPECT_EQ(v->EntryLong(CValue_Key(0)), 3);
    EXPECT_EQ(v->EntryLong(CValue_Key(1)), 4);
    EXPECT_EQ(v->EntryLong(CValue_Key(2)), 4);
    EXPECT_EQ(v->EntryLong(CValue_Key(3)), 2);
    EXPECT_FALSE(v->EntryBool(CValue_Key(4)));
    EXPECT_EQ(v->EntryLong(CValue_Key(5)), 1);
    const CType back(v.get());
    EXPECT_EQ(back, rgba16);
    // Bytes per pixel is not among the six entries and is worked out on reading: 4 channels * 2
    // bytes = 8.
    EXPECT_EQ(back.BytesPerPixel(), 8);
    EXPECT_EQ(back.PredefinedType(), 0);

    // Every sample type and colour model id of the long form.
    const std::type_info* samples[] = {&typeid(void),          &typeid(bool),  &typeid(std::uint8_t),
                                       &typeid(std::uint16_t), &typeid(std::uint32_t), &typeid(float),
                                       &typeid(double)};
    // The index of each text is its stored id, so the order matters; the same holds for the sample
    // types above.
    const char* models[] = {"UNKNOWN", "MONOCHROME", "GREYSCALE", "RGB", "RGBA", "YUV", "COMPLEX", "BGRA"};
    // All 56 combinations have id 0 and therefore use the long form, even unusual ones such as a
    // void sample with a colour model.
    for (int s = 0; s < 7; ++s) {
        for (int m = 0; m < 8; ++m) {
            const CType t(samples[s], models[m], 2, 3, true, IImage::ALIGN_16, 0);
            std::unique_ptr<CValueVector> tv(t.Vectorize());
            EXPECT_EQ(tv->EntryLong(CValue_Key(0)), s);
            EXPECT_EQ(tv->EntryLong(CValue_Key(1)), m);
            EXPECT_TRUE(tv->EntryBool(CValue_Key(4)));
            // The stored alignment is a code and not a byte count: ALIGN_16 is written as 2,
            // ALIGN_1 as 1.
            EXPECT_EQ(tv->EntryLong(CValue_Key(5)), 2);
            const CType tb(tv.get());
            EXPECT_EQ(tb, t);
            EXPECT_EQ(tb.ColorModel(), models[m]);
        }
    }
}

TEST(PixelType, ValueVectorErrors) {
    // Builds a complete long form in which just the two ids vary, so a failure can be traced to
    // them. The caller owns the vector.
    auto longForm = [](std::int32_t sample, std::int32_t model) {
        return new CValueVector(new CValueLong(sample), new CValueLong(model), new CValueLong(1), new CValueLong(1),
                                new CValueBool(false), new CValueLong(1));
    };
    // The first type has the fields of IMAGE_GREY_8 but id 0, so it takes the long form, where
    // "GREY" has no id; "GREYSCALE" would have one. On reading, a single entry is a predefined id,
    // and 10 is the gap in the ids. Two entries are read as a long form that breaks off at entry
    // 2.
    telvtest::ExpectExceptionTable({
        {"colour model without id", [] { std::unique_ptr<CValueVector> v(CType(&typeid(std::uint8_t), "GREY", 1, 1).Vectorize()); },
         {telvtest::ExKind::Generic,
          "The selected color model is not actively supported. Please extend ColorModelToId() method!"}},
        {"sample type without id",
         [] { std::unique_ptr<CValueVector> v(CType(&typeid(std::complex<float>), "COMPLEX", 1, 8).Vectorize()); },
         {telvtest::ExKind::Generic,
          "The selected datatype is not actively supported for vectorization. Please extend IdToType() method!"}},
        {"colour model id 8", [&] { std::unique_ptr<CValueVector> v(longForm(2, 8)); CType t(v.get()); },
         {telvtest::ExKind::Generic,
          "The selected color model is not actively supported. Please extend IdToColorModel() method!"}},
        {"colour model id -1", [&] { std::unique_ptr<CValueVector> v(longForm(2, -1)); CType t(v.get()); },
         {telvtest::ExKind::Generic,
          "The selected color model is not actively supported. Please extend IdToColorModel() method!"}},
        {"sample id 7", [&] { std::unique_ptr<CValueVector> v(longForm(7, 2)); CType t(v.get()); },
         {telvtest::ExKind::Generic,
          "The selected datatype is not actively supported for devectorization. Please extend IdToType() method!"}},
        {"unknown predefined id", [] { CValueVector v(new CValueLong(10)); CType t(&v); },
         {telvtest::ExKind::BadParam, "Unknown predefined image type id '10'!"}},
        {"missing entry", [] { CValueVector v(new CValueLong(2), new CValueLong(2)); CType t(&v); },
         {telvtest::ExKind::NoData, "Entry '2' is missing or NULL."}},
    });
}

TEST(Pixel, ConstructionAndFlags) {
    // A single argument fills all three channels, and its type, whole number or floating, sets the
    // flag.
    const CPixel i5(5);
    EXPECT_TRUE(i5.IsInt());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(i5.ChannelDWord(k), 5u);
    const CPixel f(1.5f);
    EXPECT_FALSE(f.IsInt());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.ChannelDbl(k), 1.5);
    // Whole-number channels are unsigned, so -1 reads back as 2^32 - 1.
    EXPECT_EQ(CPixel(-1).ChannelDWord(0), 4294967295u);
    // The whole-number constructors clear all eight bytes of each slot.
    const CPixel z(7u, 8u, 9u);
    for (int k = 0; k < 3; ++k) {
        std::uint64_t bytes;
        // Reads the whole slot, since ChannelDWord shows just four bytes. Leftovers in the other
        // four would make the 64-bit number differ from 7 + k.
        std::memcpy(&bytes, &z[k], 8);
        EXPECT_EQ(bytes, static_cast<std::uint64_t>(7 + k));
    }
    // A bool argument selects the kind of pixel and is not a channel value: false gives a floating
    // pixel of zeros, true a whole-number one.
    const CPixel empty(false);
    EXPECT_FALSE(empty.IsInt());
    EXPECT_EQ(empty.ChannelDbl(2), 0.0);
    const CPixel three(1.0, 2.0, 3.0);
    double a, b, c;
    three.GetDbls(a, b, c);
    EXPECT_EQ(a + b + c, 6.0);
}

TEST(Pixel, AssignmentConvertsOnlyIntToFloat) {
    // The target's flag decides what happens on assignment: a floating pixel stays floating and
    // converts whole numbers by value.
    CPixel fl(0.0);
    fl = CPixel(1u, 2u, 3u);
    EXPECT_FALSE(fl.IsInt());
    EXPECT_EQ(fl.ChannelDbl(0), 1.0);
    EXPECT_EQ(fl.ChannelDbl(1), 2.0);
    EXPECT_EQ(fl.ChannelDbl(2), 3.0);
    // The conversion starts from the unsigned channel, so -1 arrives as 4294967295.0 and not as
    // -1.0.
    fl = CPixel(-1);
    EXPECT_EQ(fl.ChannelDbl(0), 4294967295.0);

    // A whole-number pixel receives the doubles' bytes and keeps its flag.
    CPixel in(0u);
    in = CPixel(2.5);
    // In this direction nothing is converted: the bytes of 2.5 land in the slot while the flag
    // still says whole number.
    EXPECT_TRUE(in.IsInt());
    double d = 2.5;
    std::uint32_t low;
    std::memcpy(&low, &d, 4);
    // ChannelDWord gives the first four bytes of the stored double, not 2 or 3. ChannelDbl reads
    // the same slot as a double whatever the flag says, so 2.5 is still there.
    EXPECT_EQ(in.ChannelDWord(0), low);
    EXPECT_EQ(in.ChannelDbl(0), 2.5);
}

TEST(Pixel, EqualityAndBitOperations) {
    EXPECT_EQ(CPixel(1), CPixel(1u));
    // Unlike assignment, comparison does not convert: pixels of different kinds are unequal even
    // when both stand for 1.
    EXPECT_NE(CPixel(1), CPixel(1.0));
    const CPixel nan(std::numeric_limits<double>::quiet_NaN());
    // Floating channels compare as doubles and not as bytes, so a NaN pixel is unequal even to
    // itself. A shortcut for identical objects would break this.
    EXPECT_NE(nan, nan);
    EXPECT_FALSE(nan == nan);

    CPixel p(12u, 10u, 0xFFu);
    // Works channel by channel: 12 & 10 = 8, 10 & 6 = 2 and 0xFF & 0x0F = 0x0F. The Or below
    // continues from these results: 8 | 1 = 9, 2 | 1 = 3 and 0x0F | 0xF0 = 0xFF.
    p.And(CPixel(10u, 6u, 0x0Fu));
    std::uint32_t a, b, c;
    p.GetDWords(a, b, c);
    EXPECT_EQ(a, 8u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(c, 0x0Fu);
    EXPECT_TRUE(p.IsInt());
    p.Or(CPixel(1u, 1u, 0xF0u));
    p.GetDWords(a, b, c);
    EXPECT_EQ(a, 9u);
    EXPECT_EQ(b, 3u);
    EXPECT_EQ(c, 0xFFu);

    // SetDWords keeps the upper four bytes of each slot.
    CPixel q(1.0);
    // Taken before the change, because the upper half of the double 1.0 is nonzero and so reveals
    // whether SetDWords clears it. The whole-number constructors do clear that half.
    double before = q.ChannelDbl(0);
    std::uint64_t beforeBits;
    std::memcpy(&beforeBits, &before, 8);
    q.SetDWords(7, 7, 7);
    std::uint64_t afterBits;
    std::memcpy(&afterBits, &q[0], 8);
    EXPECT_EQ(afterBits >> 32, beforeBits >> 32);
    EXPECT_EQ(static_cast<std::uint32_t>(afterBits), 7u);
}

TEST(Pixel, ValueVectorAndStream) {
    const CPixel ip(1u, 4294967295u, 3u);
    std::unique_ptr<CValueVector> iv(ip.Vectorize());
    EXPECT_EQ(iv->Entry(CValue_Key(0))->GenericType(), CValue::VALTYPE_LONG);
    // The entries are signed longs, so 4294967295 is stored as -1; reading turns it back into the
    // unsigned value, as the comparison below confirms.
    EXPECT_EQ(iv->EntryLong(CValue_Key(1)), -1);
    // Starts as the opposite kind on purpose: the type of the entries read, long or double, has to
    // switch the flag. The floating case below does the same the other way round.
    CPixel back(false);
    back.Devectorize(iv.get());
    EXPECT_TRUE(back.IsInt());
    EXPECT_EQ(back, ip);

    const CPixel fp(0.5, -2.0, 1e300);
    std::unique_ptr<CValueVector> fv(fp.Vectorize());
    EXPECT_EQ(fv->Entry(CValue_Key(0))->GenericType(), CValue::VALTYPE_DOUBLE);
    CPixel fback(true);
    fback.Devectorize(fv.get());
    EXPECT_FALSE(fback.IsInt());
    EXPECT_EQ(fback, fp);

    std::ostringstream s;
    // The stream form follows the flag and prints whole numbers unsigned, so the second channel
    // shows 4294967295 and not the -1 of the vector form.
    s << ip.ToStream() << ' ' << CPixel(0.5, 1.0, 2.0).ToStream();
    EXPECT_EQ(s.str(), "(1,4294967295,3) (0.5,1,2)");
}
