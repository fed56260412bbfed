// Conversion between pixel types: every widening pair of the table, the
// forced narrowing pairs (truncation against numpy), the refusal texts, and
// the range mappings in single precision against numpy float32.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageConversion.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::ExKind;
using C = CImageConversion;

namespace {

// Gives a typed pointer to the first sample of a channel. The offset is added to a byte pointer,
// so it counts bytes and must be applied before the cast. T has to match the sample width of the
// image; nothing checks it. Plain indexing then follows one channel in a packed grey or planar
// image, but in an interleaved one it would run into the neighbouring channels, so the tests step
// through those with 3 * i or 4 * i by hand.
template <class T>
T* Samples(CImage& img, int channel = 0) {
    return reinterpret_cast<T*>(img.Buffer().Ptr() + img.ChannelOffset(channel));
}

// Fills the whole buffer, all planes included, with 7, 60, 113, 166 and so on. As 53 is odd, the
// values repeat only after 256 bytes, so in the small images used here no two bytes are equal and
// a swapped plane or a shifted pixel changes the result.
void Pattern(CImage& img) {
    unsigned char* p = img.Buffer().Ptr();
    for (size_t i = 0; i < img.Buffer().Size(); ++i) p[i] = static_cast<unsigned char>((i * 53 + 7) & 0xFF);
}

// The mapping as numpy float32 computes it: min(maxOut, int(v * s + minOut)).
const char* c_mapScript = R"PY(
import sys
import numpy as np
out = open(sys.argv[1], 'w')
for spec in sys.argv[2:]:
    n, minOut, maxOut, minIn, maxIn = map(int, spec.split(':'))
    v = np.arange(n, dtype=np.float32)
    if minOut < maxOut:
        s = np.float32(maxOut - minOut) / np.float32(maxIn - minIn)
    else:
        s = np.float32(0)
    t = np.trunc(v * s + np.float32(minOut)).astype(np.int64)
    out.write(' '.join(str(x) for x in np.minimum(maxOut, t)) + '\n')
)PY";

}  // namespace

// Every call passes false for the force flag, so a pair that FastConvert regards as losing data
// would throw and fail the test. Several destinations start with another size than the source and
// must be resized by the call.
TEST(Convert, WideningPairs) {
    // Grey to wider grey types: the value.
    CImage g8(IMAGE_GREY_8, CSize(7, 3, 2));
    Pattern(g8);
    // The four destinations start as 1 x 1, 0 x 0, the right 3-D size and 2 x 2, so growing a
    // buffer, keeping a fitting one and going from two to three dimensions are all covered.
    CImage g16(IMAGE_GREY_16, CSize(1, 1));
    CImage g32(IMAGE_GREY_32, CSize(0, 0));
    CImage gf(IMAGE_GREY_F, CSize(7, 3, 2));
    CImage gd(IMAGE_GREY_D, CSize(2, 2));
    C::FastConvert(g16, g8, false);
    C::FastConvert(g32, g8, false);
    C::FastConvert(gf, g8, false);
    C::FastConvert(gd, g8, false);
    for (CImage* img : {&g16, &g32, &gf, &gd}) EXPECT_EQ(img->Size(), g8.Size());
    // 7 * 3 * 2 = 42 samples, walked as one flat run, which needs rows and slices without padding.
    // The values reach above 127 (sample 3 is 166), so a signed read of the source would show.
    for (int i = 0; i < 42; ++i) {
        const unsigned v = g8.Buffer().Ptr()[i];
        ASSERT_EQ(Samples<std::uint16_t>(g16)[i], v);
        ASSERT_EQ(Samples<std::uint32_t>(g32)[i], v);
        // Exact comparison is fine, as integers up to 255 have an exact float and double form.
        ASSERT_EQ(Samples<float>(gf)[i], static_cast<float>(v));
        ASSERT_EQ(Samples<double>(gd)[i], static_cast<double>(v));
    }

    // Grey into colour: all three planes (2-D and 3-D), or (g, g, g, 0).
    for (const CSize& size : {CSize(5, 4), CSize(5, 4, 3)}) {
        CImage g(IMAGE_GREY_8, size);
        Pattern(g);
        CImage rgb(IMAGE_RGB_8, CSize(0, 0));
        // The target is an empty 2-D image, so its size and, in the second pass, its third
        // dimension have to come from the source.
        C::FastConvert(rgb, g, false);
        // One GREY_8 sample is one byte, so the sample count of a plane (20, then 60) is also the
        // length for memcmp.
        const std::int64_t n = static_cast<std::int64_t>(size.Volume());
        for (int c = 0; c < 3; ++c) EXPECT_EQ(std::memcmp(Samples<std::uint8_t>(rgb, c), g.Buffer().Ptr(), n), 0);
    }
    CImage small(IMAGE_GREY_8, CSize(3, 2));
    Pattern(small);
    for (const IImage::CType* t : {&IMAGE_RGBA_8I, &IMAGE_BGRA_8I}) {
        CImage four(*t, CSize(3, 2));
        // Without this fill a fourth byte of 0 could be left over from the allocation; starting
        // from 0xEE, it must have been written by the conversion.
        std::memset(four.Buffer().Ptr(), 0xEE, four.Buffer().Size());
        C::FastConvert(four, small, false);
        for (int i = 0; i < 6; ++i) {
            // Grey gives three equal bytes, so RGBA and BGRA look the same here; the order of red
            // and blue is tested with planar colour further down.
            const unsigned char g = small.Buffer().Ptr()[i];
            const unsigned char* px = four.Buffer().Ptr() + 4 * i;
            EXPECT_EQ(px[0], g);
            EXPECT_EQ(px[1], g);
            EXPECT_EQ(px[2], g);
            EXPECT_EQ(px[3], 0);
        }
    }

    // Planar colour into the interleaved orders.
    CImage rgb(IMAGE_RGB_8, CSize(3, 2, 2));
    // Each plane takes 3 * 2 * 2 = 12 bytes, so the first pixel is made of bytes 0, 12 and 24 of
    // the pattern: r = 7, g = 131, b = 255. It must become 7, 131, 255, 0 in RGBA and 255, 131, 7,
    // 0 in BGRA.
    Pattern(rgb);
    CImage rgba(IMAGE_RGBA_8I, CSize(3, 2, 2));
    CImage rgbi(IMAGE_RGB_8I, CSize(3, 2, 2));
    CImage bgra(IMAGE_BGRA_8I, CSize(3, 2, 2));
    C::FastConvert(rgba, rgb, false);
    C::FastConvert(rgbi, rgb, false);
    C::FastConvert(bgra, rgb, false);
    for (int i = 0; i < 12; ++i) {
        const unsigned char r = Samples<std::uint8_t>(rgb, 0)[i], g = Samples<std::uint8_t>(rgb, 1)[i],
                            b = Samples<std::uint8_t>(rgb, 2)[i];
        const unsigned char* a = rgba.Buffer().Ptr() + 4 * i;
        const unsigned char* t = rgbi.Buffer().Ptr() + 3 * i;
        const unsigned char* o = bgra.Buffer().Ptr() + 4 * i;
        EXPECT_TRUE(a[0] == r && a[1] == g && a[2] == b && a[3] == 0) << i;
        EXPECT_TRUE(t[0] == r && t[1] == g && t[2] == b) << i;
        EXPECT_TRUE(o[0] == b && o[1] == g && o[2] == r && o[3] == 0) << i;
    }
    // Interleaved back into planes, into a new 0 x 0 image.
    CImage planes(IMAGE_RGB_8, CSize(0, 0));
    // rgbi was itself made from rgb, so equality with rgb over 3 * 12 = 36 bytes checks the way
    // there and back.
    C::FastConvert(planes, rgbi, false);
    EXPECT_EQ(planes.Size(), CSize(3, 2, 2));
    EXPECT_EQ(std::memcmp(planes.Buffer().Ptr(), rgb.Buffer().Ptr(), 36), 0);

    // Binary and bool: 1 where the source is not 0.
    CImage b(IMAGE_BOOL, CSize(4, 2));
    std::memset(b.Buffer().Ptr(), 0, 8);
    b.Buffer().Ptr()[1] = 1;
    b.Buffer().Ptr()[6] = 1;
    CImage fg(IMAGE_BINARY_FG, CSize(4, 2));
    // Starts at 255 everywhere so that the zeros, too, must be written by the call.
    std::memset(fg.Buffer().Ptr(), 255, 8);
    C::FastConvert(fg, b, false);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fg.Buffer().Ptr()[i], (i == 1 || i == 6) ? 1 : 0);
    // A binary value other than 1: copying the byte would put 200 into the bool image, while the
    // conversion has to reduce it to 1.
    fg.Buffer().Ptr()[2] = 200;
    C::FastConvert(b, fg, false);
    EXPECT_EQ(b.Buffer().Ptr()[2], 1);

    // Equal types copy the bytes; the same object stays as it is.
    CImage copy(IMAGE_GREY_16, CSize(9, 9));
    // copy starts larger in x and y than g16 and without a z extent, so it must take over 7 x 3 x
    // 2 before the bytes are copied.
    C::FastConvert(copy, g16, false);
    EXPECT_EQ(copy.Size(), g16.Size());
    EXPECT_EQ(std::memcmp(copy.Buffer().Ptr(), g16.Buffer().Ptr(), g16.Buffer().Size()), 0);
    C::FastConvert(copy, copy, false);
}

// With the force flag set, float and double samples are cut toward zero and then reduced to their
// low 8 bits; they are not clamped to 0 or 255.
TEST(Convert, ForcedNarrowing) {
    CImage f(IMAGE_GREY_F, CSize(6, 1));
    const float fv[] = {300.7f, -1.5f, 255.99f, -256.5f, std::numeric_limits<float>::quiet_NaN(), 3e30f};
    std::memcpy(Samples<float>(f), fv, sizeof fv);
    CImage g(IMAGE_GREY_8, CSize(6, 1));
    C::FastConvert(g, f, true);
    // 300.7 becomes 300 and 300 - 256 = 44; -1.5 becomes -1 and wraps to 255; 255.99 becomes 255;
    // -256.5 becomes -256, whose low byte is 0. NaN and 3e30 are expected as 0, a result that a
    // plain C++ cast would not guarantee, as it is undefined for them.
    const unsigned char expected[] = {44, 255, 255, 0, 0, 0};
    EXPECT_EQ(std::memcmp(g.Buffer().Ptr(), expected, 6), 0);

    CImage d(IMAGE_GREY_D, CSize(2, 1));
    // 511.9 is cut to 511 = 256 + 255 and gives 255; -3 wraps to 253.
    Samples<double>(d)[0] = 511.9;
    Samples<double>(d)[1] = -3.0;
    C::FastConvert(g, d, true);  // the destination is not resized
    EXPECT_EQ(g.Size(), CSize(6, 1));
    EXPECT_EQ(g.Buffer().Ptr()[0], 255);
    EXPECT_EQ(g.Buffer().Ptr()[1], 253);
    // The 255 comes from 255.99 in the first conversion, as d has just two samples.
    EXPECT_EQ(g.Buffer().Ptr()[2], 255);  // beyond the source: untouched

    CImage rgba(IMAGE_RGBA_8I, CSize(3, 1));
    Pattern(rgba);
    CImage grey(IMAGE_GREY_8, CSize(3, 1));
    C::FastConvert(grey, rgba, true);
    // The grey value is byte 2 of each pixel alone, not a weighted mean. In the pattern these are
    // bytes 2, 6 and 10, that is 113, 69 and 25.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(grey.Buffer().Ptr()[i], rgba.Buffer().Ptr()[4 * i + 2]);
}

// Checks the same cut-and-wrap rule on 3000 random samples. numpy goes through int64 first, so
// that the wrap to uint8 starts from an exact integer; the range of the draw stays far inside
// int64, and NaN is left to the fixed cases above.
TEST(Convert, ForcedTruncationMatchesNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    CImage f(IMAGE_GREY_F, CSize(1000, 3));
    // A fixed seed keeps the samples the same from run to run, so a failure can be repeated.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0e6f, 1.0e6f);
    float* p = Samples<float>(f);
    // The first 1000 samples lie between about -1000 and 1000, where sign and fraction matter and
    // the byte wraps a few times; the others reach up to a million and wrap thousands of times.
    for (int i = 0; i < 3000; ++i) p[i] = i < 1000 ? dist(rng) / 1000.0f : dist(rng);
    CImage g(IMAGE_GREY_8, CSize(1000, 3));
    C::FastConvert(g, f, true);
    telvtest::TempDir dir;
    // Writes the floats in the host's byte order, which the script reads as little-endian.
    telvtest::WriteFile(dir.File("f.raw"), std::string(reinterpret_cast<const char*>(p), 3000 * 4));
    const auto r = telvtest::RunPython(
        "import sys, numpy as np\n"
        "f = np.fromfile(sys.argv[1], dtype='<f4')\n"
        "np.trunc(f).astype(np.int64).astype(np.uint8).tofile(sys.argv[2])\n",
        {dir.File("f.raw"), dir.File("g.raw")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string expected = telvtest::ReadFile(dir.File("g.raw"));
    // Stops on a short file, as memcmp would otherwise read past the end of expected.
    ASSERT_EQ(expected.size(), 3000u);
    EXPECT_EQ(std::memcmp(g.Buffer().Ptr(), expected.data(), 3000), 0);
}

// Each row holds a name, a call and the expected exception kind and text, in some rows also the
// throwing function. GREY_16 to GREY_8 appears with both flags: without force it is refused for
// possible data loss, with force for the MMX requirement, so the text tells which check answered.
TEST(Convert, Refusals) {
    CImage g8(IMAGE_GREY_8, CSize(2, 2));
    CImage g16(IMAGE_GREY_16, CSize(2, 2));
    CImage g32(IMAGE_GREY_32, CSize(2, 2));
    CImage gd(IMAGE_GREY_D, CSize(2, 2));
    CImage fg(IMAGE_BINARY_FG, CSize(2, 2));
    CImage bl(IMAGE_BOOL, CSize(2, 2));
    CImage rgb(IMAGE_RGB_8, CSize(2, 2));
    CImage rgba(IMAGE_RGBA_8I, CSize(2, 2));
    // Deliberately not 2 x 2: the widening pair that is not implemented throws after the
    // destination has taken the source's size, which the last check of the test relies on. A
    // caller that catches this exception can't count on an unchanged destination.
    CImage gf(IMAGE_GREY_F, CSize(5, 5));
    // Expected for binary and bool targets as well; the text names IMAGE_GREY_8 for all three.
    const char* mmx16 = "Conversion from IMAGE_GREY_16 to IMAGE_GREY_8 (yet) only available on MMX-enabled machines";
    const char* mmx32to8 = "Conversion from IMAGE_GREY_32 to IMAGE_GREY_8 (yet) only available on MMX-enabled machines";
    const char* incompatible = "Forced conversion failed. types are incompatible - try ConvertTo()";
    telvtest::ExpectExceptionTable({
        {"not forced", [&] { C::FastConvert(g8, g16, false); },
         {ExKind::Generic, "(Non-forced) Conversion failed. (possible data loss)", "TELV::CImageConversion::FastConvert"}},
        {"16 to 8", [&] { C::FastConvert(g8, g16, true); }, {ExKind::Generic, mmx16}},
        {"16 to binary", [&] { C::FastConvert(fg, g16, true); }, {ExKind::Generic, mmx16}},
        {"16 to bool", [&] { C::FastConvert(bl, g16, true); }, {ExKind::Generic, mmx16}},
        {"32 to 16", [&] { C::FastConvert(g16, g32, true); },
         {ExKind::Generic, "Conversion from IMAGE_GREY_32 to IMAGE_GREY_16 (yet) only available on MMX-enabled machines"}},
        {"32 to 8", [&] { C::FastConvert(g8, g32, true); }, {ExKind::Generic, mmx32to8}},
        {"32 to bool", [&] { C::FastConvert(bl, g32, true); }, {ExKind::Generic, mmx32to8}},
        {"rgba to rgb", [&] { C::FastConvert(rgb, rgba, true); },
         {ExKind::Generic, "Conversion from IMAGE_RGBA_8I to IMAGE_RGB_8 (yet) only available on MMX-enabled machines"}},
        {"double to 16", [&] { C::FastConvert(g16, gd, true); }, {ExKind::Generic, incompatible}},
        {"rgb to grey", [&] { C::FastConvert(g8, rgb, true); }, {ExKind::Generic, incompatible}},
        {"widening not in the table", [&] { C::FastConvert(gf, g16, false); },
         {ExKind::Generic, "This conversion is not implemented! feel free to do it now.."}},
        {"in place", [&] { C::ConvertInPlace(g8, IMAGE_GREY_8, IMAGE_GREY_16); },
         {ExKind::Generic, "At the moment, in-place conversions require a MMX-capable processor!",
          "TELV::CImageConversion::ConvertInPlace"}},
    });
    // The refused widening pair resized the destination first.
    EXPECT_EQ(gf.Size(), CSize(2, 2));
}

// Sends each possible sample value through each mapping, so that index and input value are the
// same number in all arrays. The comparison is exact: computing in double instead of float could
// move a product across an integer and change the truncated result.
TEST(Convert, RangeMappingsMatchNumpyFloat32) {
    TELV_REQUIRE_PYTHON("numpy");
    // n is the number of possible input values and picks the sample type: 256 for 8 bits, 65536
    // for 16. The output limits come before the input limits, as in the script.
    struct Range {
        int n, minOut, maxOut, minIn, maxIn;
    };
    // minIn enters the scale but is not subtracted from the sample. For 10-200 from 3-250 the
    // scale is 190 / 247 = 0.769, so 3 maps to 3 * 0.769 + 10 = 12.3, cut to 12, not to 10. Other
    // rows cover clamping above maxIn, a single output value and steep scales: with 0-13 from
    // 20-21 the scale is 13, so sample 1 already reaches the maximum.
    const std::vector<Range> ranges = {{256, 0, 255, 0, 100}, {256, 10, 200, 3, 250}, {256, 7, 7, 0, 255},
                                       {256, 0, 13, 20, 21},  {65536, 0, 255, 0, 4095}, {65536, 100, 60000, 5, 65535},
                                       {65536, 0, 65535, 0, 1}};
    telvtest::TempDir dir;
    // The script takes the output path first and then one text per range, such as 256:0:255:0:100.
    std::vector<std::string> args = {dir.File("map.txt")};
    for (const Range& r : ranges) {
        std::ostringstream s;
        s << r.n << ':' << r.minOut << ':' << r.maxOut << ':' << r.minIn << ':' << r.maxIn;
        args.push_back(s.str());
    }
    const auto py = telvtest::RunPython(c_mapScript, args);
    ASSERT_EQ(py.exitCode, 0) << py.output;
    // One stream serves all ranges: each pass takes r.n numbers from it, so the ranges must be
    // walked in the order in which they were given to the script.
    std::istringstream in(telvtest::ReadFile(dir.File("map.txt")));
    for (const Range& r : ranges) {
        SCOPED_TRACE(testing::Message() << r.n << " " << r.minOut << "-" << r.maxOut << " from " << r.minIn << "-"
                                        << r.maxIn);
        std::vector<long> expected(static_cast<size_t>(r.n));
        for (long& v : expected) in >> v;
        if (r.n == 256) {
            std::vector<std::uint8_t> data(256);
            for (int v = 0; v < 256; ++v) data[static_cast<size_t>(v)] = static_cast<std::uint8_t>(v);
            // This form takes the input limits first and the output limits last, the reverse of
            // NormalizeGs8 below. All four are passed as ints, so the compiler would not notice a
            // mix-up.
            C::NormalizeInPlace(data.data(), 256, r.minIn, r.maxIn, r.minOut, r.maxOut);
            CImage img(IMAGE_GREY_8, CSize(16, 16));
            for (int v = 0; v < 256; ++v) img.Buffer().Ptr()[v] = static_cast<unsigned char>(v);
            C::NormalizeGs8(img, r.minOut, r.maxOut, r.minIn, r.maxIn);
            for (int v = 0; v < 256; ++v) {
                ASSERT_EQ(data[static_cast<size_t>(v)], expected[static_cast<size_t>(v)]) << v;
                ASSERT_EQ(img.Buffer().Ptr()[v], expected[static_cast<size_t>(v)]) << v;
            }
        } else {
            std::vector<std::uint16_t> data(65536);
            for (int v = 0; v < 65536; ++v) data[static_cast<size_t>(v)] = static_cast<std::uint16_t>(v);
            C::NormalizeInPlace(data.data(), 65536, r.minIn, r.maxIn, r.minOut, r.maxOut);
            for (int v = 0; v < 65536; ++v) ASSERT_EQ(data[static_cast<size_t>(v)], expected[static_cast<size_t>(v)]) << v;
            // An 8-bit target accepts output limits up to 255, so of the 16-bit rows just 0-255
            // from 0-4095 gets here. Sample 2048 gives 2048 * 255 / 4095 = 127.5, cut to 127.
            if (r.maxOut <= 255) {
                CImage src(IMAGE_GREY_16, CSize(256, 256));
                for (int v = 0; v < 65536; ++v) Samples<std::uint16_t>(src)[v] = static_cast<std::uint16_t>(v);
                CImage dst(IMAGE_GREY_8, CSize(256, 256));
                // Each image is followed by its own limits: the target by the output range, the
                // source by the input range.
                C::NormalizeGs16ToGs8(dst, r.minOut, r.maxOut, src, r.minIn, r.maxIn);
                for (int v = 0; v < 65536; ++v) ASSERT_EQ(dst.Buffer().Ptr()[v], expected[static_cast<size_t>(v)]) << v;
            }
        }
    }
}

TEST(Convert, RangeMappingCasesAndRefusals) {
    CImage img(IMAGE_GREY_8, CSize(2, 1));
    img.Buffer().Ptr()[0] = 50;
    img.Buffer().Ptr()[1] = 200;
    C::NormalizeGs8(img, 0, 255, 0, 100);
    EXPECT_EQ(img.Buffer().Ptr()[0], 127);  // 50 * 2.55 = 127.5, truncated
    EXPECT_EQ(img.Buffer().Ptr()[1], 255);  // clamped

    std::uint8_t seven[] = {0, 100, 255};
    // Equal output limits are allowed and send the samples to that one value.
    C::NormalizeInPlace(seven, 3, 0, 255, 7, 7);
    EXPECT_EQ(seven[0], 7);
    EXPECT_EQ(seven[2], 7);
    // An empty input range: 0 stays at minOut, everything else goes to maxOut.
    std::uint8_t step[] = {0, 1, 9};
    // Sample 1 lies below the input limit 5 and still goes to 20, so being under minIn does not
    // hold a sample at minOut.
    C::NormalizeInPlace(step, 3, 5, 5, 10, 20);
    EXPECT_EQ(step[0], 10);
    EXPECT_EQ(step[1], 20);
    EXPECT_EQ(step[2], 20);
    std::uint16_t w[] = {4095};
    // A 16-bit buffer may use a narrower range than its type, and its top value 4095 must land on
    // 255, not on 254 through rounding.
    EXPECT_NO_THROW(C::NormalizeInPlace(w, 1, 0, 4095, 0, 255));
    EXPECT_EQ(w[0], 255);

    // A target larger than the source: only the source's elements are mapped.
    CImage src(IMAGE_GREY_16, CSize(2, 1));
    Samples<std::uint16_t>(src)[0] = 1000;
    Samples<std::uint16_t>(src)[1] = 2000;
    CImage big(IMAGE_GREY_8, CSize(8, 1));
    std::memset(big.Buffer().Ptr(), 9, 8);
    // The scale 200 / 2000 = 0.1 gives 100 and 200; the 9 in the next byte shows where the mapping
    // stops.
    C::NormalizeGs16ToGs8(big, 0, 200, src, 0, 2000);
    EXPECT_EQ(big.Buffer().Ptr()[0], 100);
    EXPECT_EQ(big.Buffer().Ptr()[1], 200);
    EXPECT_EQ(big.Buffer().Ptr()[2], 9);

    std::uint8_t b[1] = {0};
    std::uint16_t s[1] = {0};
    CImage g16(IMAGE_GREY_16, CSize(1, 1));
    // Rows that break two rules fix the order of the checks: swapped limits are reported before a
    // negative one, a negative one before one beyond the type, and a wrong target type before the
    // range.
    const char* order = "Min values must not exceed max values!";
    const char* negative = "Min values must be greater or equal zero!";
    const char* range = "Max values must not exceed image data range!";
    // The casts of nullptr pick the 8-bit or the 16-bit form, which a bare nullptr could not. The
    // range check covers input as well as output limits: 256 is refused as maxIn for 8 bits, 65536
    // as maxOut for 16.
    telvtest::ExpectExceptionTable({
        {"null 8", [] { C::NormalizeInPlace(static_cast<std::uint8_t*>(nullptr), 1, 0, 1, 0, 1); },
         {ExKind::BadParam, "Invalid data Pointer!"}},
        {"null 16", [] { C::NormalizeInPlace(static_cast<std::uint16_t*>(nullptr), 1, 0, 1, 0, 1); },
         {ExKind::BadParam, "Invalid data Pointer!"}},
        {"8-bit maxIn 256", [&] { C::NormalizeInPlace(b, 1, 0, 256, 0, 255); }, {ExKind::BadParam, range}},
        {"16-bit maxOut", [&] { C::NormalizeInPlace(s, 1, 0, 10, 0, 65536); }, {ExKind::BadParam, range}},
        {"min above max out", [&] { C::NormalizeGs8(img, 9, 8, 0, 10); }, {ExKind::BadParam, order}},
        {"min above max in", [&] { C::NormalizeInPlace(b, 1, 9, 8, 0, 10); }, {ExKind::BadParam, order}},
        {"negative", [&] { C::NormalizeGs8(img, -1, 8, 0, 10); }, {ExKind::BadParam, negative}},
        {"order before sign", [&] { C::NormalizeGs8(img, -1, -2, 0, 10); }, {ExKind::BadParam, order}},
        {"sign before range", [&] { C::NormalizeGs8(img, -1, 300, 0, 10); }, {ExKind::BadParam, negative}},
        {"grey 8 maxOut", [&] { C::NormalizeGs8(img, 0, 256, 0, 10); }, {ExKind::BadParam, range}},
        {"gs8 type", [&] { C::NormalizeGs8(g16, 0, 10, 0, 10); }, {ExKind::BadParam, "Image must be GREY_8!"}},
        {"source type", [&] { C::NormalizeGs16ToGs8(big, 0, 10, img, 0, 10); },
         {ExKind::BadParam, "Source image must be GREY_16!"}},
        {"target type", [&] { C::NormalizeGs16ToGs8(g16, 0, 10, src, 0, 10); },
         {ExKind::BadParam, "Target image must be GREY_8!"}},
        {"type before range", [&] { C::NormalizeGs16ToGs8(g16, 0, 1000, src, 0, 10); },
         {ExKind::BadParam, "Target image must be GREY_8!"}},
        {"16 to 8 out range", [&] { C::NormalizeGs16ToGs8(big, 0, 256, src, 0, 60000); }, {ExKind::BadParam, range}},
    });
}
