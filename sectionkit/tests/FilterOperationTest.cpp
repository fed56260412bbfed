// Display filters: numpy fixtures for the arithmetic, the pinned edge values,
// pixel formats, failures, the combined and the cylinder filter.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "FixtureUtil.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "sectionkit/CChangeColorTableFilter.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CSliceIterator.h"
#include "telvtest/ExceptionMatchers.h"

using namespace SectionKit;
using TELV::CImage;
using TELV::CSize;

namespace {

// Runs the display filters over small slices held as raw bytes and compares the bytes they leave
// behind. Bytes packs typed pixels into that form and Values unpacks them again. A filter works in
// place on the vector and may change its length, to one grey byte or three colour bytes per pixel,
// so a test copies its input when it needs it more than once. Expected results come from fixture
// files picked by the manifest's first column, or from small cases worked out by hand. Further
// tests cover filters that act through a slice iterator, above all the cylinder mask, which also
// depends on the iterator's position.
template <class T>
std::vector<unsigned char> Bytes(std::initializer_list<T> values) {
    std::vector<unsigned char> b(values.size() * sizeof(T));
    std::memcpy(b.data(), values.begin(), b.size());
    return b;
}

// The division drops trailing bytes that don't fill a whole T. Copying instead of casting the
// pointer avoids reading a byte buffer through another type.
template <class T>
std::vector<T> Values(const std::vector<unsigned char>& b) {
    std::vector<T> v(b.size() / sizeof(T));
    std::memcpy(v.data(), b.data(), v.size() * sizeof(T));
    return v;
}

}  // namespace

TEST(FilterOperation, GlConstantsAndFormats) {
    // The library has constants of its own for the GL formats. Checking them against the GL header
    // first lets the table below use the GL names.
    EXPECT_EQ(c_nGlRgb, GL_RGB);
    EXPECT_EQ(c_nGlLuminance, GL_LUMINANCE);
    // The formats belong to freshly built filters, before a palette or a member filter is set. An
    // empty combined filter therefore reports luminance.
    struct {
        std::unique_ptr<CFilterOperation> f;
        int format;
    } table[] = {{std::make_unique<CBinarizationFilter>(false), GL_LUMINANCE},
                 {std::make_unique<CInversionFilter>(), GL_RGB},
                 {std::make_unique<CGrey32ImageFilter>(), GL_RGB},
                 {std::make_unique<CFloatImageFilter>(), GL_LUMINANCE},
                 {std::make_unique<CComplexFImageFilter>(), GL_LUMINANCE},
                 {std::make_unique<CLabelFilter>(), GL_RGB},
                 {std::make_unique<CCombinedFilter>(), GL_LUMINANCE},
                 {std::make_unique<CCylinderFilter>('Z', 1, 1, 1), GL_RGB},
                 {std::make_unique<CChangeColorTableFilter>(), GL_RGB}};
    for (auto& row : table) {
        EXPECT_EQ(row.f->GlPixelFormat(), row.format) << typeid(*row.f).name();
        std::unique_ptr<CFilterOperation> clone(row.f->Clone());
        // typeid of a dereferenced polymorphic pointer gives the dynamic type, so a Clone
        // inherited from a base class that returned the base type would fail here.
        EXPECT_EQ(typeid(*clone), typeid(*row.f));
    }
}

// The float window against numpy (float32 arithmetic, wrap-around, and 0 for
// a zero range, NaN and products beyond the 64-bit range).
TEST(FloatImageFilter, WindowEqualsNumpy) {
    SK_REQUIRE_NUMPY();
    const std::string dir = sktest::Fixtures("filters");
    const auto input = sktest::ReadBytes(dir + "/float.in.bin");
    int cases = 0;
    for (const auto& row : sktest::Manifest(dir)) {
        // The manifest serves several filters; the first column says which one a row is for. In a
        // float row the second column names the output file and the next two hold the window.
        if (row[0] != "float") continue;
        ++cases;
        const float mn = std::stof(row[2]), mx = std::stof(row[3]);
        CFloatImageFilter f(mn, mx);
        std::vector<unsigned char> slice = input;
        f.ApplyFilter(slice, 4);
        EXPECT_EQ(slice, sktest::ReadBytes(dir + "/float." + row[1] + ".out.bin")) << mn << " " << mx;
        // SetMinMax gives the same window; the iterator form filters every slice.
        CFloatImageFilter g;
        g.SetMinMax(mn, mx);
        std::vector<unsigned char> again = input;
        g.ApplyFilter(again, 4);
        EXPECT_EQ(again, slice);
    }
    // Rows of other filters are skipped silently, so the count proves that the float rows were
    // there and were run.
    EXPECT_EQ(cases, 5);
}

TEST(FloatImageFilter, PinnedValuesAndFailures) {
    CFloatImageFilter f(0.0f, 1.0f);
    auto s = Bytes<float>({0.5f, 1.0f, 1.2f, -0.1f, 0.0f});
    f.ApplyFilter(s, 4);
    // The grey value is 255 * (v - min) / (max - min), cut to a whole number and taken modulo 256,
    // not clamped. So 0.5 gives 127, 1.2 gives 306 - 256 = 50, and -0.1 gives -25 + 256 = 231.
    EXPECT_EQ(s, (std::vector<unsigned char>{127, 255, 50, 231, 0}));
    // Pixels of 8 bytes: the float at the start of each pixel.
    auto wide = Bytes<float>({0.5f, 9.0f, 1.0f, 9.0f});
    // The width sets the step from pixel to pixel: the 9.0 values lie in the second half of each
    // pixel and are passed over, and two pixels give two bytes.
    f.ApplyFilter(wide, 8);
    EXPECT_EQ(wide, (std::vector<unsigned char>{127, 255}));
    // Zero range: 0 everywhere.
    CFloatImageFilter flat(3.0f, 3.0f);
    auto z = Bytes<float>({3.0f, 100.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()});
    flat.ApplyFilter(z, 4);
    EXPECT_EQ(z, (std::vector<unsigned char>{0, 0, 0, 0}));

    EXPECT_TRUE(telvtest::Raises([] { CFloatImageFilter g; g.SetMinMax(2.0f, 1.0f); },
                                 {telvtest::ExKind::Generic,
                                  "Miniumum value in real channel must not exceed maximum value. Cannot display this image.",
                                  "CComplexFImageFilter"}));
    // The constructor accepts bounds in the wrong order, whereas SetMinMax refuses them at once.
    // The error then comes from ApplyFilter, before the slice is touched.
    CFloatImageFilter reversed(2.0f, 1.0f);
    auto keep = Bytes<float>({1.5f});
    EXPECT_TRUE(telvtest::Raises([&] { reversed.ApplyFilter(keep, 4); },
                                 {telvtest::ExKind::Generic,
                                  "Miniumum value must not exceed maximum value. Cannot display this image.",
                                  "CFloatImageFilter"}));
    EXPECT_EQ(keep, Bytes<float>({1.5f}));
}

TEST(ComplexFImageFilter, WindowsEqualNumpy) {
    SK_REQUIRE_NUMPY();
    const std::string dir = sktest::Fixtures("filters");
    const auto input = sktest::ReadBytes(dir + "/complex.in.bin");
    for (const auto& row : sktest::Manifest(dir)) {
        if (row[0] != "complex") continue;
        // The order is both minima, then both maxima, each with the real part first, as the
        // constructor takes them. It is not one range after the other.
        const float mnr = std::stof(row[2]), mni = std::stof(row[3]), mxr = std::stof(row[4]), mxi = std::stof(row[5]);
        // The constructor prints its window to standard output; the capture keeps that out of the
        // test log.
        testing::internal::CaptureStdout();
        CComplexFImageFilter f(mnr, mni, mxr, mxi, CComplexFImageFilter::eRealPart);
        testing::internal::GetCapturedStdout();
        std::vector<unsigned char> re = input;
        f.ApplyFilter(re, 8);
        EXPECT_EQ(re, sktest::ReadBytes(dir + "/complex." + row[1] + ".re.bin"));
        f.SetMode(CComplexFImageFilter::eImaginaryPart);
        // Starts from the input again, because the run for the real part has already turned its
        // own copy into one byte per pixel.
        std::vector<unsigned char> im = input;
        f.ApplyFilter(im, 8);
        EXPECT_EQ(im, sktest::ReadBytes(dir + "/complex." + row[1] + ".im.bin"));
    }
}

TEST(ComplexFImageFilter, PinnedValuesAndFailures) {
    testing::internal::CaptureStdout();
    CComplexFImageFilter f(0.0f, 0.0f, 1.0f, 1.0f, CComplexFImageFilter::eImaginaryPart);
    // The imaginary range runs from 1 to 0 here, and the real one does so in the next filter.
    // Neither constructor may throw.
    CComplexFImageFilter wrongIm(0.0f, 1.0f, 1.0f, 0.0f, CComplexFImageFilter::eRealPart);
    CComplexFImageFilter wrongRe(1.0f, 0.0f, 0.0f, 1.0f, CComplexFImageFilter::eRealPart);
    // A mode outside the named ones. Such a filter leaves the slice as it is, which is checked
    // further down with an unchanged pixel.
    CComplexFImageFilter other(-1.5f, 2.0f, 2.5f, 3.0f, static_cast<CComplexFImageFilter::eDisplayMode>(7));
    const std::string out = testing::internal::GetCapturedStdout();
    // The line holds minimum and extent of each part: -1.5 and 2.5 + 1.5 = 4 for the real part, 2
    // and 3 - 2 = 1 for the imaginary one. It is searched for because the other constructors print
    // into the same capture.
    EXPECT_NE(out.find("-1.5 4 2 1\n"), std::string::npos) << out;
    auto s = Bytes<float>({0.0f, 1.0f});
    f.ApplyFilter(s, 8);
    EXPECT_EQ(s, (std::vector<unsigned char>{255}));
    auto keep = Bytes<float>({0.0f, 1.0f});
    other.ApplyFilter(keep, 8);
    EXPECT_EQ(keep, Bytes<float>({0.0f, 1.0f}));
    using telvtest::ExKind;
    // Both ranges are checked whatever part is shown: the first row fails on the imaginary range
    // although that filter displays the real part.
    telvtest::ExpectExceptionTable({
        {"imaginary range", [&] { auto b = keep; wrongIm.ApplyFilter(b, 8); },
         {ExKind::Generic,
          "Miniumum value in imaginary channel must not exceed maximum value. Cannot display this image.",
          "CComplexFImageFilter"}},
        {"real range", [&] { auto b = keep; wrongRe.ApplyFilter(b, 8); },
         {ExKind::Generic, "Miniumum value in real channel must not exceed maximum value. Cannot display this image.",
          "CComplexFImageFilter"}},
        {"SetMinMax", [&] { f.SetMinMax(3.0f, 0.0f, 1.0f, 1.0f); },
         {ExKind::Generic, "Miniumum value in real channel must not exceed maximum value. Cannot display this image.",
          "CComplexFImageFilter"}},
    });
}

// Binarize and threshold modes, both inverse settings, three widths, against
// numpy; inversion likewise.
TEST(BinarizationFilter, ModesEqualNumpy) {
    SK_REQUIRE_NUMPY();
    const std::string dir = sktest::Fixtures("filters");
    int cases = 0;
    for (const auto& row : sktest::Manifest(dir)) {
        if (row[0] != "bin") continue;
        const std::string& code = row[1];
        const unsigned short bpp = sktest::TypeOfCode(code).BytesPerPixel();
        const auto input = sktest::ReadBytes(dir + "/bin." + code + ".in.bin");
        for (int inv = 0; inv < 2; ++inv)
            for (int threshold = 0; threshold < 2; ++threshold) {
                // Each type code runs through two inverse settings times two modes, so the final
                // count of 12 stands for three type codes.
                ++cases;
                CBinarizationFilter f(false);
                f.SetBounds(std::stod(row[2]), std::stod(row[3]));
                f.SetInverse(inv != 0);
                f.SetThreshold(threshold != 0);
                std::vector<unsigned char> s = input;
                f.ApplyFilter(s, bpp);
                const std::string mode = threshold ? "threshold" : "binarize";
                EXPECT_EQ(s, sktest::ReadBytes(dir + "/bin." + code + "." + std::to_string(inv) + "." + mode + ".bin"))
                    << code << " " << mode << " inverse " << inv;
            }
        // Inversion has no bounds or modes, so one run per pixel type is enough.
        CInversionFilter inversion;
        std::vector<unsigned char> s = input;
        inversion.ApplyFilter(s, bpp);
        EXPECT_EQ(s, sktest::ReadBytes(dir + "/bin." + code + ".inverted.bin"));
    }
    EXPECT_EQ(cases, 12);
}

TEST(BinarizationFilter, PinnedValues) {
    // The range includes its low bound and excludes its high one. Binarizing gives 255 inside and
    // 0 outside, and inverse swaps them: with bounds 0 and 1, pixel 0 is inside and becomes 0,
    // pixel 1 is outside and becomes 255. The threshold mode keeps pixels inside the range; those
    // below become 0, those above 255, or 0 when inverse.
    struct Row {
        const char* name;
        double low, high;
        bool threshold, inverse;
        std::vector<unsigned char> in, out;
    } const table[] = {
        {"two-valued image", 0, 1, false, true, {0, 1}, {0, 255}},
        {"[10, 20)", 10, 20, false, false, {9, 10, 19, 20}, {0, 255, 255, 0}},
        {"threshold inverse", 10, 20, true, true, {5, 15, 25}, {0, 15, 0}},
        {"threshold", 10, 20, true, false, {5, 15, 25}, {0, 15, 255}},
    };
    for (const Row& r : table) {
        CBinarizationFilter f(false);
        f.SetBounds(r.low, r.high);
        f.SetThreshold(r.threshold);
        f.SetInverse(r.inverse);
        auto s = r.in;
        f.ApplyFilter(s, 1);
        EXPECT_EQ(s, r.out) << r.name;
    }
    CBinarizationFilter wide(false);
    wide.SetBounds(10, 20);
    auto s16 = Bytes<std::uint16_t>({9, 10, 20});
    wide.ApplyFilter(s16, 2);
    // Two-byte pixels use the full 16-bit scale, so inside is 65535 rather than 255, and the slice
    // keeps its width.
    EXPECT_EQ(Values<std::uint16_t>(s16), (std::vector<std::uint16_t>{0, 65535, 0}));
    // Float input: one byte per pixel in the first n bytes, size unchanged.
    CBinarizationFilter fl(true);
    // Both bounds and all four test values are exact in binary floating point, so 0.5 counts as
    // inside and 1.5 as outside without rounding playing a part.
    fl.SetBounds(0.5, 1.5);
    auto f = Bytes<float>({0.25f, 0.5f, 1.0f, 1.5f});
    fl.ApplyFilter(f, 4);
    ASSERT_EQ(f.size(), 16u);
    EXPECT_EQ(std::vector<unsigned char>(f.begin(), f.begin() + 4), (std::vector<unsigned char>{0, 255, 255, 0}));
    // For float pixels the threshold mode does nothing: 0.25 lies below the low bound and would
    // otherwise become 0.
    fl.SetThreshold(true);
    auto untouched = Bytes<float>({0.25f});
    fl.ApplyFilter(untouched, 4);
    EXPECT_EQ(untouched, Bytes<float>({0.25f}));
    // Other widths leave the slice alone; the deprecated form always throws.
    auto three = std::vector<unsigned char>{1, 2, 3};
    wide.ApplyFilter(three, 3);
    EXPECT_EQ(three, (std::vector<unsigned char>{1, 2, 3}));
    // The pointer argument selects the older overload, which takes a pixel count or size instead
    // of a vector.
    EXPECT_TRUE(telvtest::Raises([&] { wide.ApplyFilter(three.data(), 3u, static_cast<unsigned short>(1)); },
                                 {telvtest::ExKind::Generic, "call of deperecated ApplyFilter()", "BinarizationFilter"}));
    // Clone keeps every setting.
    wide.SetInverse(true);
    wide.SetBoolImage(true);
    std::unique_ptr<CBinarizationFilter> c(static_cast<CBinarizationFilter*>(wide.Clone()));
    EXPECT_EQ(c->GetLowBounds(), 10);
    EXPECT_EQ(c->GetHighBounds(), 20);
    EXPECT_TRUE(c->IsInverse());
    EXPECT_TRUE(c->IsBoolImage());
}

TEST(InversionFilter, WidthsAndFailure) {
    CInversionFilter f;
    auto s = Bytes<std::uint16_t>({0, 1000, 65535});
    f.ApplyFilter(s, 2);
    // Each pixel becomes 65535 minus its value, so 1000 gives 64535. The arithmetic is on whole
    // 16-bit pixels.
    EXPECT_EQ(Values<std::uint16_t>(s), (std::vector<std::uint16_t>{65535, 64535, 0}));
    auto bad = std::vector<unsigned char>{1, 2, 3};
    // A width it doesn't know is an error for this filter, where the binarization filter just
    // leaves the slice alone. The pixels must survive the refusal.
    EXPECT_TRUE(telvtest::Raises([&] { f.ApplyFilter(bad, 3); },
                                 {telvtest::ExKind::Generic, "Wrong pixeltype", "CInversionFilter::ApplyFilter"}));
    EXPECT_EQ(bad, (std::vector<unsigned char>{1, 2, 3}));
}

TEST(Grey32ImageFilter, PaletteEqualsNumpy) {
    SK_REQUIRE_NUMPY();
    const std::string dir = sktest::Fixtures("filters");
    const auto input = sktest::ReadBytes(dir + "/grey32.in.bin");
    for (const auto& row : sktest::Manifest(dir)) {
        if (row[0] != "grey32") continue;
        const int n = std::stoi(row[1]);
        CGrey32ImageFilter f;
        f.SetPalette(static_cast<unsigned short>(n));
        // The palette has n * n * n colours of three bytes each; n = 2 would give 24 bytes.
        EXPECT_EQ(f.Palette().size(), std::size_t(3 * n * n * n));
        std::vector<unsigned char> s = input;
        f.ApplyFilter(s, 4);
        EXPECT_EQ(s, sktest::ReadBytes(dir + "/grey32." + row[1] + ".out.bin")) << "n = " << n;
    }
}

TEST(Grey32ImageFilter, Failures) {
    CGrey32ImageFilter f;
    auto s = Bytes<std::uint32_t>({1, 2});
    // The palette is checked before the slice is resized or written, so the caller's pixels stay
    // intact.
    EXPECT_TRUE(telvtest::Raises([&] { f.ApplyFilter(s, 4); },
                                 {telvtest::ExKind::Generic, "No palette set", "CGrey32ImageFilter::ApplyFilter"}));
    EXPECT_EQ(s, Bytes<std::uint32_t>({1, 2}));
    for (unsigned short n : {0, 257})
        EXPECT_TRUE(telvtest::Raises([&] { f.SetPalette(n); },
                                     {telvtest::ExKind::Generic, "Invalid palette size", "CGrey32ImageFilter::SetPalette"}));
}

TEST(LabelFilter, PaletteAndLookup) {
    CLabelFilter f;
    f.SetPalette(300, CLabelFilter::PALETTE_RANDOM);
    ASSERT_EQ(f.Palette().size(), 300u);
    // The entries are not fixed, only their limit is. The expected colours are therefore read back
    // from the palette instead of being written out.
    for (std::uint16_t e : f.Palette()) EXPECT_LT(e, 300);
    std::vector<unsigned char> s{0, 7, 255};
    f.ApplyFilter(s, 4);  // the width is ignored
    ASSERT_EQ(s.size(), 9u);
    const auto& p = f.Palette();
    // Label v takes the entries v, v + 1 and v + 2 as red, green and blue, so neighbouring labels
    // share entries. An entry may exceed 255, and its low byte is what counts: 299 would give 43.
    EXPECT_EQ(s, (std::vector<unsigned char>{static_cast<unsigned char>(p[0]), static_cast<unsigned char>(p[1]),
                                             static_cast<unsigned char>(p[2]), static_cast<unsigned char>(p[7]),
                                             static_cast<unsigned char>(p[8]), static_cast<unsigned char>(p[9]),
                                             static_cast<unsigned char>(p[255]), static_cast<unsigned char>(p[256]),
                                             static_cast<unsigned char>(p[257])}));
    // Entries beyond a small palette are refused before anything is read.
    CLabelFilter small;
    small.SetPalette(10, CLabelFilter::PALETTE_RANDOM);
    // With 10 entries the highest usable label is 7, which takes entries 7, 8 and 9; label 8 would
    // need entry 10. Label 1 in front of it is valid, yet it must not be converted either.
    std::vector<unsigned char> big{1, 8};
    EXPECT_THROW(small.ApplyFilter(big, 1), std::out_of_range);
    EXPECT_EQ(big, (std::vector<unsigned char>{1, 8}));
    std::vector<unsigned char> fits{0, 7};
    EXPECT_NO_THROW(small.ApplyFilter(fits, 1));

    using telvtest::ExKind;
    // 70000 entries could not all be numbered by the palette's 16-bit values, which end at 65535.
    telvtest::ExpectExceptionTable({
        {"70000 entries", [] { CLabelFilter g; g.SetPalette(70000, CLabelFilter::PALETTE_RANDOM); },
         {ExKind::Generic, "Palette too big", "CLabelFilter::SetPalette"}},
        {"palette kind 1", [] { CLabelFilter g; g.SetPalette(10, static_cast<CLabelFilter::EnPalette>(1)); },
         {ExKind::Generic, "Unknown palette", "CLabelFilter::SetPalette"}},
    });
}

TEST(CombinedFilter, OrderAndFormat) {
    // The member filters live on the stack and go into several combined filters, so a combined
    // filter must not delete what it was given.
    CBinarizationFilter bin(false);
    bin.SetBounds(10, 20);
    CGrey32ImageFilter grey;
    CCombinedFilter a;
    a.AddFilter(&bin);
    // A null filter is dropped on adding, which is why the list has two members and not three.
    a.AddFilter(nullptr);
    a.AddFilter(&grey);
    EXPECT_EQ(a.Filters().size(), 2u);
    EXPECT_EQ(a.GlPixelFormat(), GL_RGB);
    CCombinedFilter b;
    b.AddFilter(&grey);
    b.AddFilter(&bin);
    // The last member decides the format, since its output is what gets drawn. Swapping the same
    // two filters turns RGB into luminance.
    EXPECT_EQ(b.GlPixelFormat(), GL_LUMINANCE);
    CLabelFilter label;
    CChangeColorTableFilter table(2, 1);
    for (CFilterOperation* last : std::initializer_list<CFilterOperation*>{&label, &table}) {
        CCombinedFilter c;
        c.AddFilter(&bin);
        c.AddFilter(last);
        EXPECT_EQ(c.GlPixelFormat(), GL_RGB);
    }
    // Applied in list order: binarize, then the grey ramp of table 0.
    CChangeColorTableFilter grey0(0, 1);
    CCombinedFilter d;
    d.AddFilter(&bin);
    d.AddFilter(&grey0);
    std::vector<unsigned char> s{5, 15};
    d.ApplyFilter(s, 1);
    // The pixel 5 lies outside [10, 20) and becomes 0, 15 becomes 255, and the grey ramp then
    // writes each value three times.
    EXPECT_EQ(s, (std::vector<unsigned char>{0, 0, 0, 255, 255, 255}));
    // A clone shares the member filters.
    std::unique_ptr<CCombinedFilter> clone(static_cast<CCombinedFilter*>(d.Clone()));
    // The member filters have to outlive the clone as well, because it refers to the same objects.
    EXPECT_EQ(clone->Filters(), d.Filters());
}

// The float filter over an iterator filters every slice in turn; the buffer
// ends up holding the last slice, filtered.
TEST(FilterOperation, IteratorFormFiltersEverySlice) {
    CImage img(TELV::IMAGE_GREY_F, CSize(2, 1, 3));
    const float v[] = {0.5f, 1.0f, 0.25f, 0.75f, 0.1f, 0.2f};
    std::memcpy(img.Buffer().Ptr(), v, sizeof v);
    CMemSliceIteratorXY it(&img);
    CFloatImageFilter f(0.0f, 1.0f);
    f.ApplyFilter(&it);
    EXPECT_EQ(it.GetPosition(), 2u);
    // The last slice holds the last two floats, 0.1 and 0.2, which give 25 and 51 in the window
    // from 0 to 1.
    EXPECT_EQ(*it, (std::vector<unsigned char>{25, 51}));
    CBinarizationFilter bin(false);
    CMemSliceIteratorXY it2(&img);
    bin.ApplyFilter(&it2);  // does nothing
    // The position shows that the binarization filter didn't even step through the slices.
    EXPECT_EQ(it2.GetPosition(), 0u);
}

namespace {

// A 2-D slice of W x H 8-bit pixels, all 1, through an XY iterator over a
// W-by-H-by-2 volume (SliceDims = (Ny, Nx)).
struct CylinderFixture {
    CImage img{TELV::IMAGE_GREY_8, CSize(5, 7, 2)};  // slices of 7 columns, 5 rows
    // A masked pixel becomes 0, so over ones the shape of the mask can be read off the slice
    // itself.
    CylinderFixture() { std::memset(img.Buffer().Ptr(), 1, img.Buffer().Size()); }
};

// Draws a slice as text, one string per row of w pixels, with '#' for a pixel that was kept. The
// size must be a multiple of w, because the inner loop reads a full row each time.
std::vector<std::string> Mask(const std::vector<unsigned char>& s, std::int64_t w) {
    std::vector<std::string> rows;
    for (size_t i = 0; i < s.size(); i += size_t(w)) {
        std::string r;
        for (std::int64_t j = 0; j < w; ++j) r += s[i + size_t(j)] ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

TEST(CylinderFilter, AxesAndPinnedPixels) {
    CylinderFixture fx;
    CMemSliceIteratorXY it(&fx.img);
    // Loads a slice before the filter sees the iterator: SetIterator masks the current buffer at
    // once, and the position 1 enters the test for the axes that lie in the plane.
    it[1];
    // Axis = stacking letter: a disc around (row 2, column 3) of radius 2.
    CCylinderFilter across('Z', 2, 3, 2);
    across.SetIterator(&it);
    // A pixel stays if its squared distance is below 2 * 2 = 4. The corners of the 3 x 3 block
    // have 1 + 1 = 2 and stay, a pixel two columns away has 4 and goes.
    EXPECT_EQ(Mask(*it, 7), (std::vector<std::string>{".......", "..###..", "..###..", "..###..", "......."}));
    EXPECT_EQ((*it)[2 * 7 + 3], 1);
    EXPECT_EQ((*it)[2 * 7 + 5], 0);  // distance exactly 2
    // Axis = column letter 'Y': rows i with (i - s)^2 + (p - t)^2 < r^2 stay.
    CCylinderFilter alongColumns('Y', 2, 1, 2);
    // Reads the slice afresh, as the previous mask has zeroed pixels in the buffer and the two
    // masks would otherwise add up.
    it[1];
    alongColumns.SetIterator(&it);
    EXPECT_EQ(Mask(*it, 7), (std::vector<std::string>{".......", "#######", "#######", "#######", "......."}));
    // Axis = row letter 'X': columns j with (j - s)^2 + (p - t)^2 < r^2 stay.
    CCylinderFilter alongRows('X', 3, 0, 2);
    it[1];
    alongRows.SetIterator(&it);
    // The slice lies one step off the axis (p = 1, t = 0), so column j stays if (j - 3)^2 + 1 < 4,
    // which holds for 2, 3 and 4.
    EXPECT_EQ(Mask(*it, 7), (std::vector<std::string>(5, "..###..")));
    // The iterator form only stores the iterator.
    CCylinderFilter store('Z', 2, 3, 2);
    auto& fresh = it[0];
    store.ApplyFilter(&it);
    EXPECT_EQ(store.GetIterator(), &it);
    // Pixel (0, 0) lies outside this disc and would be 0 if the call had masked the buffer.
    EXPECT_EQ(fresh[0], 1);
}

// Parameters from the image attributes; without them (or with a radius that
// is not finite) the filter changes nothing.
TEST(CylinderFilter, ParametersFromTheImage) {
    CylinderFixture fx;
    {
        CMemSliceIteratorXY it(&fx.img);
        // The image has no cylinder attributes yet. The filter then keeps no iterator, and its
        // radius stays infinite, which stands for no mask.
        CCylinderFilter none(&it);
        EXPECT_EQ(none.GetIterator(), nullptr);
        EXPECT_TRUE(std::isinf(none.GetRadius()));
        it[0];
        none.SetIterator(&it);
        for (unsigned char b : *it) ASSERT_EQ(b, 1);
        // Cloning cuts the parameters to whole numbers, and infinity has none, so the clone of an
        // unset filter is checked to leave the slice alone as well.
        std::unique_ptr<CFilterOperation> clone(none.Clone());
        clone->SetIterator(&it);
        for (unsigned char b : *it) ASSERT_EQ(b, 1);
    }
    TELV::CValueMap params;
    params.SetEntry("s", new TELV::CValueDouble(2.7));
    params.SetEntry("t", new TELV::CValueDouble(3.2));
    params.SetEntry("radius", new TELV::CValueDouble(3.9));
    params.SetEntry("axis", new TELV::CValueString("Zaxis"));
    // The attributes must be on the image before the filter is built, since the constructor looks
    // them up through the iterator. Of the axis text the filter keeps the first letter.
    TELV::CZarnHeaderTools::SetMetaInfo(fx.img, "cylinderMaskParameters", params);
    CMemSliceIteratorXY it(&fx.img);
    CCylinderFilter f(&it);
    EXPECT_EQ(f.GetIterator(), &it);
    EXPECT_EQ(f.GetCylinderAxis(), 'Z');
    EXPECT_EQ(f.GetS0(), 2.7);
    auto& s = it[0];
    f.ApplyFilter(s, 1);
    // Masking uses the whole parts 2, 3 and 3, although GetS0 still returns 2.7. In row 2 that
    // leaves (j - 3)^2 < 9, columns 1 to 5. The unrounded values would keep column 0 too, with
    // 0.49 + 10.24 against 15.21.
    EXPECT_EQ(Mask(s, 7)[2], ".#####.");
    // A clone truncates the parameters and has no iterator.
    std::unique_ptr<CCylinderFilter> clone(static_cast<CCylinderFilter*>(f.Clone()));
    EXPECT_EQ(clone->GetS0(), 2);
    EXPECT_EQ(clone->GetRadius(), 3);
    EXPECT_EQ(clone->GetIterator(), nullptr);

    // Incomplete maps change nothing; an empty axis is refused.
    CCylinderFilter g('X', 1, 1, 1);
    TELV::CValueMap partial;
    partial.SetEntry("s", new TELV::CValueDouble(5));
    // The map has just one of the four entries, so none is taken over and s stays 1 rather than
    // becoming 5.
    g.SetParameters(partial);
    EXPECT_EQ(g.GetS0(), 1);
    TELV::CValueMap emptyAxis;
    emptyAxis.Copy(params, TELV::CValue::TF_NONE, true);
    emptyAxis.SetEntry("axis", new TELV::CValueString(""));
    EXPECT_THROW(g.SetParameters(emptyAxis), std::out_of_range);
    // The axis is still 'X', so the refused map has not replaced it.
    EXPECT_EQ(g.GetCylinderAxis(), 'X');
    // Huge or infinite values do not overflow.
    CCylinderFilter h('Z', 0, 0, 0);
    // 1e300 is far beyond any 64-bit integer, and the mask works with whole numbers. The call to
    // SetIterator only has to get through; its result isn't checked.
    h.SetParameters(1e300, -1e300, 1e300);
    h.SetIterator(&it);
    h.SetParameters(2, 3, std::numeric_limits<double>::infinity());
    // Loads the slice again, so that pixels masked with the huge values don't disturb the check of
    // the infinite radius.
    it[0];
    h.SetIterator(&it);
    for (unsigned char b : *it) ASSERT_EQ(b, 1);
}

// The log-scaled magnitude: grey 255 * ln(1 + |z|) / ln(1 + M) with M the
// magnitude the parts' ranges allow (here 5), NaN black; a spectrum whose
// centre is ten thousand times stronger than the rest still shows the rest,
// where the real part's linear window leaves it black.
TEST(ComplexFImageFilter, LogMagnitudeShowsTheWeakPartsOfASpectrum) {
    testing::internal::CaptureStdout();
    CComplexFImageFilter f(-3.0f, -4.0f, 3.0f, 4.0f, CComplexFImageFilter::eLogMagnitude);
    // With all bounds 0 the magnitude limit is 0 and the divisor ln(1 + 0) is 0 too. The filter
    // has to give black instead of dividing.
    CComplexFImageFilter flat(0.0f, 0.0f, 0.0f, 0.0f, CComplexFImageFilter::eLogMagnitude);
    CComplexFImageFilter spectrum(-100.0f, -100.0f, 1e6f, 100.0f, CComplexFImageFilter::eLogMagnitude);
    CComplexFImageFilter linear(-100.0f, -100.0f, 1e6f, 100.0f, CComplexFImageFilter::eRealPart);
    testing::internal::GetCapturedStdout();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto s = Bytes<float>({0, 0, 3, 4, -3, -4, 1, 0, 0, 2, nan, 1, 30, 40});
    f.ApplyFilter(s, 8);
    // Magnitude 1 gives 255 * ln 2 / ln 6 = 98 and magnitude 2 gives 255 * ln 3 / ln 6 = 156. The
    // last pixel, of magnitude 50, is beyond the limit and is held at 255, unlike the linear
    // window, which wraps around.
    EXPECT_EQ(s, (std::vector<unsigned char>{0, 255, 255, 98, 156, 0, 255}));
    auto zero = Bytes<float>({0, 0, 1, 1});
    flat.ApplyFilter(zero, 8);
    EXPECT_EQ(zero, (std::vector<unsigned char>{0, 0}));
    // A pitch wider than a pixel reads one value per pitch.
    auto wide = Bytes<float>({3, 4, 9, 9, 1, 0, 9, 9});
    f.ApplyFilter(wide, 16);
    EXPECT_EQ(wide, (std::vector<unsigned char>{255, 98}));
    auto centre = Bytes<float>({1e6f, 0, 100, 0, 0, -100});
    auto lin = centre;
    spectrum.ApplyFilter(centre, 8);
    linear.ApplyFilter(lin, 8);
    EXPECT_GE(centre[0], 254);  // the bound is a little above the centre's magnitude
    // Magnitude 100 against about 1e6 gives 255 * ln 101 / ln 1000001, about 85. The linear window
    // has 255 * 200 / 1000100, which is cut to 0.
    EXPECT_GE(centre[1], 80);
    // The values (100, 0) and (0, -100) have the same magnitude, so neither the sign nor the part
    // that carries it may change the grey.
    EXPECT_EQ(centre[1], centre[2]);
    EXPECT_EQ(lin[1], 0);
}

// The bound of each part is the larger of its ends' magnitudes, whichever
// end that is: with one part's range lopsided, M = sqrt(3^2 + 4^2) = 5
// again, so |z| = 4 shows 255 * ln 5 / ln 6 = 229 and |z| = 5 shows 255
// (a bound from one end only would make M smaller and both 255).
TEST(ComplexFImageFilter, LogMagnitudeBoundsEachPartByItsFartherEnd) {
    struct StCase {
        const char* name;
        float minRe, minIm, maxRe, maxIm;
        float four[2], five[2];  // a value of magnitude 4, one of magnitude 5
    };
    // The farther end is the upper one in the first case and the lower one in the second. Taking
    // one fixed end for both would give a limit of sqrt(9 + 1), about 3.2, in one of them, and
    // magnitude 4 would then show 255 instead of 229.
    const StCase cases[] = {
        {"imaginary part in [-1, 4]", -3.0f, -1.0f, 3.0f, 4.0f, {0.0f, 4.0f}, {3.0f, 4.0f}},
        {"real part in [-4, 1]", -4.0f, -3.0f, 1.0f, 3.0f, {-4.0f, 0.0f}, {-4.0f, -3.0f}},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        CComplexFImageFilter f(c.minRe, c.minIm, c.maxRe, c.maxIm, CComplexFImageFilter::eLogMagnitude);
        testing::internal::GetCapturedStdout();
        auto s = Bytes<float>({c.four[0], c.four[1], c.five[0], c.five[1], 0, 0});
        f.ApplyFilter(s, 8);
        EXPECT_EQ(s, (std::vector<unsigned char>{229, 255, 0}));
    }
}
