// Colour tables: every table and width against numpy, the palettes in
// closed form, the pinned colours and the failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "FixtureUtil.h"
#include "korlib2image/Image/CImage.h"
#include "sectionkit/CChangeColorTableFilter.h"
#include "sectionkit/CSliceIterator.h"
#include "telvtest/ExceptionMatchers.h"

using namespace SectionKit;

namespace {

template <class T>
std::vector<T> Filtered(unsigned char type, std::initializer_list<T> values, unsigned char builtFor = sizeof(T)) {
    std::vector<unsigned char> s(values.size() * sizeof(T));
    std::memcpy(s.data(), values.begin(), s.size());
    CChangeColorTableFilter f(type, builtFor);
    f.ApplyFilter(s, sizeof(T));
    std::vector<T> out(s.size() / sizeof(T));
    std::memcpy(out.data(), s.data(), s.size());
    return out;
}

}  // namespace

// Types 0 to 9 for 8-, 16- and 32-bit slices, and the palettes of types 1
// to 5, equal numpy's closed forms (32-bit wrap-around, low w bytes).
TEST(ChangeColorTableFilter, EveryTableEqualsNumpy) {
    SK_REQUIRE_NUMPY();
    const std::string dir = sktest::Fixtures("tables");
    int widths = 0;
    for (const auto& row : sktest::Manifest(dir)) {
        const std::string& code = row[1];
        const unsigned char w = static_cast<unsigned char>(std::stoi(row[2]));
        const auto input = sktest::ReadBytes(dir + "/table." + code + ".in.bin");
        ++widths;
        for (unsigned char t = 0; t < 10; ++t) {
            CChangeColorTableFilter f(t, w);
            EXPECT_EQ(f.GetFilterType(), t);
            std::vector<unsigned char> s = input;
            f.ApplyFilter(s, w);
            EXPECT_EQ(s, sktest::ReadBytes(dir + "/table." + code + "." + std::to_string(t) + ".out.bin"))
                << "type " << int(t) << " width " << int(w);
            if (t >= 1 && t <= 5) {
                EXPECT_EQ(f.Palette(), sktest::ReadValues<std::uint32_t>(dir + "/palette." + code + "." +
                                                                         std::to_string(t) + ".bin"))
                    << "palette " << int(t) << " width " << int(w);
            }
            // A clone filters the same way.
            std::unique_ptr<CFilterOperation> clone(f.Clone());
            std::vector<unsigned char> again = input;
            clone->ApplyFilter(again, w);
            EXPECT_EQ(again, s);
        }
    }
    EXPECT_EQ(widths, 3);
}

TEST(ChangeColorTableFilter, PinnedColours) {
    using V8 = std::vector<std::uint8_t>;
    EXPECT_EQ(Filtered<std::uint8_t>(2, {1, 125, 0}), (V8{102, 51, 51, 51, 51, 51, 0, 0, 0}));
    EXPECT_EQ(Filtered<std::uint8_t>(1, {13, 12}), (V8{0, 127, 0, 127, 0, 0}));
    EXPECT_EQ(Filtered<std::uint8_t>(3, {0, 255}), (V8{0, 3, 255, 255, 3, 0}));
    EXPECT_EQ(Filtered<std::uint8_t>(5, {255}), (V8{255, 0, 5}));
    EXPECT_EQ(Filtered<std::uint8_t>(9, {0, 77, 255}), Filtered<std::uint8_t>(0, {0, 77, 255}));
    EXPECT_EQ(Filtered<std::uint16_t>(9, {4095, 5000}),
              (std::vector<std::uint16_t>{65520, 65520, 65520, 65535, 65535, 65535}));
    EXPECT_EQ(Filtered<std::uint32_t>(8, {7}), (std::vector<std::uint32_t>{0, 0, 7}));
    CChangeColorTableFilter k5(5, 1);
    EXPECT_EQ(k5.Palette().size(), 3u * 252u);
    CChangeColorTableFilter rainbow16(5, 2);
    EXPECT_EQ(rainbow16.Palette().size(), 3u * 1536u);
    // A table built for 16 bits applied to 8-bit pixels: low byte of each
    // entry, the colour count unchanged (1024 colours, v * 4).
    EXPECT_EQ(Filtered<std::uint8_t>(3, {1}, 2), (V8{0, 255, 255}));
}

TEST(ChangeColorTableFilter, Failures) {
    using telvtest::ExKind;
    telvtest::ExpectExceptionTable({
        {"type 3, 3 bytes", [] { CChangeColorTableFilter f(3, 3); },
         {ExKind::Generic, "invalid bpp", "CChangeColorTableFilter::SetPalette"}},
        {"type 1, 8 bytes", [] { CChangeColorTableFilter f(1, 8); },
         {ExKind::Generic, "invalid bpp", "CChangeColorTableFilter::SetPalette"}},
        {"type 12", [] {
             CChangeColorTableFilter f(12, 1);
             std::vector<unsigned char> s{1, 2};
             f.ApplyFilter(s, 1);
         },
         {ExKind::Generic, "Color table not yet supported", "ChangeColorTableFilter"}},
    });
    EXPECT_NO_THROW(CChangeColorTableFilter(7, 3));
    // Type 12: the slice has been tripled (input bytes, then zeros) when the
    // failure leaves; other widths leave the slice unchanged.
    CChangeColorTableFilter f(12, 1);
    std::vector<unsigned char> s{1, 2};
    EXPECT_THROW(f.ApplyFilter(s, 1), TELV::CException);
    EXPECT_EQ(s, (std::vector<unsigned char>{1, 2, 0, 0, 0, 0}));
    CChangeColorTableFilter g(0, 1);
    std::vector<unsigned char> three{1, 2, 3};
    g.ApplyFilter(three, 3);
    EXPECT_EQ(three, (std::vector<unsigned char>{1, 2, 3}));
    CChangeColorTableFilter plain;
    EXPECT_EQ(plain.GetFilterType(), 0);
    EXPECT_TRUE(plain.Palette().empty());
}

// Over an iterator: every slice in turn, the last one left in the buffer.
TEST(ChangeColorTableFilter, IteratorForm) {
    TELV::CImage img(TELV::IMAGE_GREY_8, TELV::CSize(1, 2, 2));
    const unsigned char v[] = {1, 2, 3, 4};
    std::memcpy(img.Buffer().Ptr(), v, 4);
    CMemSliceIteratorXY it(&img);
    CChangeColorTableFilter red(6, 1);
    red.ApplyFilter(&it);
    EXPECT_EQ(*it, (std::vector<unsigned char>{3, 0, 0, 4, 0, 0}));
}
