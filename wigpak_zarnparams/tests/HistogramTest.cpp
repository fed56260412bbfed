// The histograms, statistics and threshold arithmetic of the threshold and
// statistics dialogs, without widgets: the visitors, the slice and
// whole-image builders, slider positions to grey values, area fractions,
// the Otsu placement (against scikit-image) and the cylinder geometry; the
// statistics against numpy.
#include <gmock/gmock.h>

#include <cmath>
#include <numeric>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <typeinfo>
#include <vector>

#include "ZarnparamsTestUtil.h"
#include "korlib2core/System/CException.h"
#include "telvtest/PixelImages.h"
#include "wigpak_zarnparams/CylinderGeometry.h"
#include "wigpak_zarnparams/HistogramBuilders.h"
#include "wigpak_zarnparams/HistogramVisitors.h"
#include "wigpak_zarnparams/SliceDialogSupport.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "wigpak_zarnparams/ThresholdArithmetic.h"
#include "Xelo/Algorithm/Labeling/LabelingData.h"
#include "Xelo/Utils/CException.h"

using namespace TELV;
using telvtest::MakeImage;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

namespace {

// Runs f and returns the text of the exception it throws. The two exception classes need separate
// handlers because their messages are read through different methods. Other exception types pass
// through and fail the test. The final marker matches none of the expected texts, so a missing
// throw shows up as a readable mismatch.
template <class F>
std::string ThrownText(F f) {
    try {
        f();
    } catch (const TELV::CException& e) {
        return e.FormattedWhat();
    } catch (const Xelo::CException& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// Copies the values as raw memory in the byte order of the machine, because the slice builder
// takes untyped bytes together with a pixel width. Two 16-bit values become four bytes.
template <class T>
std::vector<unsigned char> Bytes(const std::vector<T>& values) {
    std::vector<unsigned char> b(values.size() * sizeof(T));
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

}  // namespace

TEST(HistogramVisitors, ClassHistogramCountsTheMaximumInTheLastClass) {
    // The visitors fill this vector through its address, so it has to outlive them. Both blocks
    // share it: the second must start from cleared counts, or the figures of the first would show
    // in its sum.
    std::vector<u32> counts;
    {
        // The range 0 to 255 at width 1 gives 255 classes, not 256. The maximum would have index
        // 255, one past the end, and is folded into class 254.
        Xelo::visitors::CAnalyzerHistogramByClasses<u32, u32> v(&counts, 0, 255, 1.0);
        EXPECT_EQ(v.m_nClasses, 255u);
        v.Reset();
        for (u32 x : {0u, 1u, 254u, 255u}) v(x);
        v.Finish();
        ASSERT_EQ(counts.size(), 255u);
        EXPECT_EQ(counts[0], 1u);
        EXPECT_EQ(counts[1], 1u);
        EXPECT_EQ(counts[254], 2u);  // 254 and the maximum 255
    }
    {
        // Minimum equal to maximum is allowed and gives 256 classes, with the one possible value
        // in class 0.
        Xelo::visitors::CAnalyzerHistogramByClasses<float, u32> v(&counts, 7.5f, 7.5f, 1.0);
        EXPECT_EQ(v.m_nClasses, 256u);
        v.Reset();
        for (int i = 0; i < 5; ++i) v(7.5f);
        v(std::nanf(""));  // not counted
        v.Finish();
        EXPECT_EQ(counts[0], 5u);
        // The sum over all classes proves that the NaN was dropped, not put in some other class.
        EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0u), 5u);
    }
    // The constructors are wrapped in functions because the construction itself throws; it has to
    // happen inside ThrownText. The texts are fragments, as the full messages carry more around
    // them.
    struct StCase {
        const char* what;
        std::function<void()> make;
        const char* text;
    } cases[] = {
        {"width 0", [&] { Xelo::visitors::CAnalyzerHistogramByClasses<u32, u32>(&counts, 0, 10, 0.0); },
         "given class width is zero"},
        {"max below min", [&] { Xelo::visitors::CAnalyzerHistogramByClasses<u32, u32>(&counts, 10, 3, 1.0); },
         "given maximum is not greater than given minimum (max='3', min='10')"},
        {"too many classes",
         [&] { Xelo::visitors::CAnalyzerHistogramByClasses<float, u32>(&counts, -3e38f, 3e38f, 1e-10); },
         "vector size is insufficient (size needed="},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT(ThrownText(c.make), ::testing::HasSubstr(c.text));
    }
    // The message spells out the template arguments as "unsigned int", not as the compiler's raw
    // type name.
    EXPECT_THAT(ThrownText(cases[0].make),
                ::testing::HasSubstr("Xelo::visitors::CAnalyzerHistogramByClasses<unsigned int,unsigned int>"));
}

// One visitor object is reused for several runs, so each begins with Reset; without it, values of
// the run before would enter the next mean. Finish is what turns the collected values into
// figures.
TEST(HistogramVisitors, MeanAndDeviationOfFewAndTinyValues) {
    zarn::CAnalyzerMeanStdDev<float> v;
    v.Reset();
    v.Finish();
    // No values at all: the mean is 0, not the result of dividing by zero.
    EXPECT_EQ(v.m_dMean, 0.0);
    v.Reset();
    v(5.0f);
    v.Finish();
    EXPECT_EQ(v.m_dMean, 5.0);
    // With a single value the divisor n - 1 is 0, and the deviation is defined as 0.
    EXPECT_EQ(v.m_dStdDev, 0.0);
    zarn::CAnalyzerMeanStdDev<double> tiny;
    tiny.Reset();
    tiny(1e-310);  // a mean below the smallest normal double reads 0
    tiny(1e-310);
    tiny.Finish();
    EXPECT_EQ(tiny.m_dMean, 0.0);
    v.Reset();
    // An infinite value makes the figures not finite; both are then reported as 0, even though 1.0
    // was also seen.
    v(std::numeric_limits<float>::infinity());
    v(1.0f);
    v.Finish();
    EXPECT_EQ(v.m_dMean, 0.0);
    EXPECT_EQ(v.m_dStdDev, 0.0);
    v.Reset();
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f}) v(x);
    v.Finish();
    EXPECT_DOUBLE_EQ(v.m_dMean, 2.5);
    // The squared distances from 2.5 are 2.25, 0.25, 0.25 and 2.25. They add up to 5, which is
    // divided by n - 1 = 3.
    EXPECT_DOUBLE_EQ(v.m_dStdDev, std::sqrt(5.0 / 3.0));  // sample form
}

TEST(SliceHistogram, ClassesMeansAndDeviationsByPixelWidth) {
    const std::string u32Name = typeid(u32).name(), fName = typeid(float).name(), u8Name = typeid(u8).name();
    // One slice with the arguments of its constructor and the expected result. The type name
    // matters for 4-byte pixels, where the width alone cannot tell integers from floats. The
    // bounds lo and hi matter for float pixels; the integer rows pass 0 for both.
    struct StCase {
        const char* what;
        std::vector<unsigned char> bytes;
        std::uint16_t bpp;
        std::string type;
        float lo, hi;
        std::vector<std::pair<int, u32>> classes;  // (class, count) that must hold
        double mean, sd;
    };
    // Fifty zeros and fifty values of 2 * 2^24. The 256 classes of a 32-bit slice are 2^24 wide,
    // so the second half falls in class 2. The mean is 2^24, and each pixel lies 2^24 away from
    // it.
    std::vector<u32> fifty(100, 0u);
    for (int i = 50; i < 100; ++i) fifty[i] = 2u << 24;
    const float ftop = std::numeric_limits<float>::max();
    // The expected figures show where they are taken from. For 8 and 16 bits they come from the
    // pixels: 65535 and 255 average to 32895. For 32 bits they come from the lower edges of the
    // classes: 4294967295 counts as 255 * 16777216. For floats, class k stands for lo + k / 255 *
    // (hi - lo), so pixels of -5 and 0 both enter as 0 and those of 1 and 9 both enter as 1,
    // giving 0.5.
    const StCase cases[] = {
        {"8-bit 0, 1, 255", Bytes<u8>({0, 1, 255, 255}), 1, u8Name, 0, 0, {{0, 1}, {1, 1}, {255, 2}, {2, 0}},
         (0 + 1 + 255 + 255) / 4.0, std::sqrt((1 + 2 * 65025) / 4.0 - std::pow(511 / 4.0, 2))},
        {"16-bit", Bytes<u16>({65535, 255}), 2, typeid(u16).name(), 0, 0, {{255, 1}, {0, 1}}, 32895, 32640},
        {"one pixel", Bytes<u8>({77}), 1, u8Name, 0, 0, {{77, 1}}, 77, 0},
        {"32-bit maximum", Bytes<u32>({4294967295u, 4294967295u}), 4, u32Name, 0, 0, {{255, 2}},
         255.0 * 16777216.0, 0},
        {"32-bit two classes", Bytes<u32>(fifty), 4, u32Name, 0, 0, {{0, 50}, {2, 50}}, 16777216.0, 16777216.0},
        {"float, range of zero width", Bytes<float>({3.0f, 4.0f}), 4, fName, 3.0f, 3.0f, {{0, 2}}, 3.0, 0},
        // Outside its range a float goes to the end class on its side.
        {"float outside the range", Bytes<float>({-5.0f, 0.0f, 1.0f, 9.0f}), 4, fName, 0.0f, 1.0f,
         {{0, 2}, {255, 2}}, 0.5, 0.5},
        {"float NaN", Bytes<float>({std::nanf("")}), 4, fName, 0.0f, 1.0f, {{0, 1}}, 0, 0},
        // A range wider than the largest float (before, every value fell in
        // class 0 and the mean was not a number): classes 0, 127 and 255.
        {"float over +-FLT_MAX", Bytes<float>({-ftop, 0.0f, ftop}), 4, fName, -ftop, ftop, {{0, 1}, {127, 1}, {255, 1}},
         382.0 / 3 / 255 * (2.0 * ftop) - ftop, std::sqrt((127.0 * 127 + 255.0 * 255) / 3 - 382.0 * 382 / 9) / 255 * 2.0 * ftop},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.what);
        zarn::CHistorizerSingleSlice h(c.bytes, c.bpp, c.type, c.lo, c.hi);
        ASSERT_EQ(h.m_histogram.size(), 256u);
        // A row names just the classes it cares about; counts in other classes are not looked at.
        for (auto [cls, count] : c.classes) EXPECT_EQ(h.m_histogram[cls], count) << "class " << cls;
        // The tolerance is relative for large figures but never drops below 1e-9, so that an
        // expected 0 does not demand an exact match.
        EXPECT_NEAR(h.m_dMean, c.mean, 1e-9 * std::max(1.0, std::fabs(c.mean)));
        EXPECT_NEAR(h.m_dStdDev, c.sd, 1e-9 * std::max(1.0, c.sd));
    }
    // Three bytes match no pixel width the slice builder knows.
    EXPECT_EQ(ThrownText([] { zarn::CHistorizerSingleSlice(Bytes<u8>({1, 2, 3}), 3, typeid(u8).name(), 0, 0); }),
              "CHistorizerSingleSlice::constructor: unimplemented image type");
    // A signed int has the right width but is neither of the two 4-byte types, so it gets its own
    // message.
    EXPECT_EQ(ThrownText([] { zarn::CHistorizerSingleSlice(Bytes<u32>({1}), 4, typeid(int).name(), 0, 0); }),
              "CHistorizerSingleSlice::constructor: unknown 32bit type");
}

TEST(WholeImageHistogram, BinarizeBuilderSpreadsBinaryAndFoldsSixteenBit) {
    std::vector<u8> bin(100, 1);
    std::fill(bin.begin(), bin.begin() + 30, 0);
    auto binary = MakeImage<u8>(IMAGE_BINARY_FG, CSize(10, 10), bin);
    zarn::binarize::CHistorizerWholeImage b(*binary);
    // Binary pixels have two values, and each is spread over half of the 256 columns: the 30 zeros
    // fill columns 0 to 127, the 70 ones fill the rest. The columns therefore add up to far more
    // than 100 pixels.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(b.m_histogram[i], i < 128 ? 30u : 70u) << i;
    // Formed from the pixel values 0 and 1, not from the spread columns: 70 / 100.
    EXPECT_DOUBLE_EQ(b.m_dMean, 0.7);

    // A 16-bit value belongs to class value / 256, so 0 and 255 share class 0 and 256 opens class
    // 1.
    auto grey16 = MakeImage<u16>(IMAGE_GREY_16, CSize(3, 1, 1), {0, 255, 256});
    zarn::binarize::CHistorizerWholeImage s(*grey16);
    EXPECT_EQ(s.m_histogram[0], 2u);
    EXPECT_EQ(s.m_histogram[1], 1u);

    // The slice builder divides by n, the whole-image builder by n - 1.
    const std::vector<u8> v = {10, 20, 30, 40};
    auto grey8 = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 1), v);
    zarn::binarize::CHistorizerWholeImage w(*grey8);
    zarn::CHistorizerSingleSlice sl(Bytes<u8>(v), 1, typeid(u8).name(), 0, 0);
    // The mean is 25 and the squared distances 225, 25, 25 and 225 add up to 500. One builder
    // divides that by 3 and the other by 4, so their deviations are not interchangeable.
    EXPECT_DOUBLE_EQ(w.m_dStdDev, std::sqrt(500.0 / 3.0));
    EXPECT_DOUBLE_EQ(sl.m_dStdDev, std::sqrt(500.0 / 4.0));

    // The pixel contents do not matter here, since the type alone decides the refusal. 32-bit
    // integers and floats have messages of their own; RGB gets the general one.
    CImage g32(IMAGE_GREY_32, CSize(2, 2)), gf(IMAGE_GREY_F, CSize(2, 2)), rgb(IMAGE_RGB_8, CSize(2, 2));
    EXPECT_EQ(ThrownText([&] { zarn::binarize::CHistorizerWholeImage x(g32); }),
              "CHistorizerWholeImage::constructor: 32 bit integer image type not yet implemented");
    EXPECT_EQ(ThrownText([&] { zarn::binarize::CHistorizerWholeImage x(gf); }),
              "CHistorizerWholeImage::constructor: float image type not yet implemented");
    EXPECT_EQ(ThrownText([&] { zarn::binarize::CHistorizerWholeImage x(rgb); }),
              "CHistorizerWholeImage::constructor: unimplemented image type");
}

TEST(WholeImageHistogram, StatisticsBuilderByPixelType) {
    auto g8 = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 1), {0, 0, 7, 255});
    zarn::statistics::CHistorizerWholeImage a(*g8);
    EXPECT_EQ(a.m_sType, "GRAY 8bit integer");
    EXPECT_EQ(a.m_sInterval, "Interval Width = 1");
    EXPECT_EQ(a.m_counts[0], 2u);
    EXPECT_EQ(a.m_counts[255], 1u);
    EXPECT_EQ(a.m_dMin, 0);
    EXPECT_EQ(a.m_dMax, 255);

    // 300 / 256 gives class 1 and 65535 / 256 gives class 255, hence the interval width of 256 in
    // the text.
    auto g16 = MakeImage<u16>(IMAGE_GREY_16, CSize(2, 1), {300, 65535});
    zarn::statistics::CHistorizerWholeImage b(*g16);
    EXPECT_EQ(b.m_sType, "GRAY 16bit integer");
    EXPECT_EQ(b.m_sInterval, "Interval Width = 256");
    EXPECT_EQ(b.m_counts[1], 1u);
    EXPECT_EQ(b.m_counts[255], 1u);

    // One value: width 1, all in class 0, deviation 0.
    auto flat = MakeImage<float>(IMAGE_GREY_F, CSize(3, 3), {2.5f});
    zarn::statistics::CHistorizerWholeImage c(*flat);
    EXPECT_EQ(c.m_sType, "GRAY 32bit float");
    EXPECT_EQ(c.m_sInterval, "Histogram between\nminimum and maximum value.\nInterval Width = 1");
    EXPECT_EQ(c.m_counts[0], 9u);
    EXPECT_EQ(c.m_dStdDev, 0.0);
    EXPECT_EQ(c.m_dMin, 2.5);
    EXPECT_EQ(c.m_dMax, 2.5);

    // The maximum is counted in class 255.
    auto g32 = MakeImage<u32>(IMAGE_GREY_32, CSize(3, 1), {100, 612, 1124});
    zarn::statistics::CHistorizerWholeImage d(*g32);
    EXPECT_EQ(d.m_sType, "GRAY 32bit integer");
    EXPECT_EQ(d.m_sInterval, "Histogram between\nminimum and maximum value.\nInterval Width = 4");
    EXPECT_EQ(d.m_counts[0], 1u);
    EXPECT_EQ(d.m_counts[128], 1u);
    EXPECT_EQ(d.m_counts[255], 1u);

    // The value is above the largest signed 32-bit integer, so the mean shows that pixels are read
    // as unsigned. A single pixel again has deviation 0.
    auto one = MakeImage<u32>(IMAGE_GREY_32, CSize(1, 1), {4000000000u});
    zarn::statistics::CHistorizerWholeImage e(*one);
    EXPECT_EQ(e.m_dMean, 4000000000.0);
    EXPECT_EQ(e.m_dStdDev, 0.0);

    std::vector<u8> bin(10, 0);
    bin[0] = 1;
    auto binary = MakeImage<u8>(IMAGE_BINARY_FG, CSize(10, 1), bin);
    zarn::statistics::CHistorizerWholeImage f(*binary);
    EXPECT_EQ(f.m_sType, "MONO 8bit integer");
    // As in the binarize builder, each half of the columns repeats one count: 9 zeros on the left,
    // 1 one on the right.
    EXPECT_EQ(f.m_counts[0], 9u);
    EXPECT_EQ(f.m_counts[127], 9u);
    EXPECT_EQ(f.m_counts[128], 1u);

    CImage rgb(IMAGE_RGB_8, CSize(2, 2)), cplx(IMAGE_COMPLEX_F, CSize(2, 2));
    for (CImage* img : {&rgb, &cplx})
        EXPECT_EQ(ThrownText([&] { zarn::statistics::CHistorizerWholeImage x(*img); }),
                  "CHistorizerWholeImage::constructor: unimplemented image type");
}

// Counts, extremes, mean and sample deviation of random volumes of every
// type against numpy (bincount for 8/16 bit, classes of width
// float32((max - min) / 256) for 32-bit and float), and of volumes at the
// edges of their type: values near the top within a small spread (where a
// deviation formed as sum of squares - mean * sum loses its digits) and
// float volumes with NaN and infinities (the figures over the finite values,
// the others counted). The binarize builder's mean and deviation and the
// slice builder's (population form, over the whole volume as one slice of
// 8- and 16-bit values) are checked on the same volumes.
TEST(WholeImageHistogram, StatisticsAgreeWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    telvtest::TempDir dir;
    // The fixed seed makes the random volumes the same in each run, so a failure can be repeated.
    std::mt19937 rng(77);
    // The script applies the class rule independently: the width is rounded to float32, a width of
    // 0 becomes 1, and indices are clipped to 0 to 255, which puts infinities in the end classes.
    // It prints 256 counts, then minimum, maximum, mean, sample deviation, population deviation
    // and the numbers of finite and other values. The reading code below depends on this order.
    // repr keeps all digits, so the extremes can be compared exactly.
    const char* script = R"(
import sys, numpy as np
path, kind = sys.argv[1], sys.argv[2]
v = np.fromfile(path, dtype={'u8': np.uint8, 'u16': np.uint16, 'u32': np.uint32, 'f': np.float32}[kind])
fin = v[np.isfinite(v)] if kind == 'f' else v
if kind == 'u8':
    h = np.bincount(v, minlength=256)
elif kind == 'u16':
    h = np.bincount(v, minlength=65536).reshape(256, 256).sum(1)
else:
    lo, hi = (fin.min(), fin.max()) if fin.size else (v.dtype.type(0), v.dtype.type(0))
    w = np.float32((float(hi) - float(lo)) * 0.00390625)
    if w == 0: w = np.float32(1)
    x = v[~np.isnan(v)] if kind == 'f' else v
    with np.errstate(over='ignore', invalid='ignore'):
        d = (x - lo).astype(np.float64)
        # A float difference beyond the largest float is taken in double.
        wide = np.isinf(d) & np.isfinite(x)
        d[wide] = x[wide].astype(np.float64) - float(lo)
    idx = np.clip(np.floor(d / float(w)), 0, 255).astype(np.int64)
    h = np.bincount(idx, minlength=256)
f = fin.astype(np.float64)
print(' '.join(str(int(c)) for c in h))
if f.size == 0:
    print(0.0, 0.0, 0.0, 0.0, 0.0, 0, v.size)
else:
    sd = f.std(ddof=1) if f.size > 1 else 0.0
    print(repr(float(f.min())), repr(float(f.max())), repr(float(f.mean())), repr(float(sd)), repr(float(f.std())), f.size, v.size - f.size)
)";
    // Compares the builders with numpy on one volume. The image and the vector must hold the same
    // pixels, and kind must name their element type, because Python knows the raw file only by it.
    auto check = [&](const CImage& image, const std::string& kind, const auto& values, const char* what) {
        SCOPED_TRACE(what);
        using T = std::decay_t<decltype(values[0])>;
        const std::string path = dir.File(kind + ".raw");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Python opens it. Later calls of the same kind overwrite the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(values.data()),
                                                   static_cast<std::streamsize>(values.size() * sizeof(values[0])));
        const telvtest::CommandResult r = telvtest::RunPython(script, {path, kind});
        // Inside the lambda an ASSERT leaves only the lambda; the volumes after this one are still
        // checked.
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::istringstream in(r.output);
        std::vector<u32> expected(256);
        for (u32& c : expected) in >> c;
        double mn, mx, mean, sd, population;
        std::uint64_t finite, leftOut;
        in >> mn >> mx >> mean >> sd >> population >> finite >> leftOut;
        zarn::statistics::CHistorizerWholeImage h(image);
        EXPECT_EQ(h.m_counts, expected);
        EXPECT_EQ(h.m_dMin, mn);
        EXPECT_EQ(h.m_dMax, mx);
        // The tolerances scale with the expected figure, so a mean or deviation of exactly 0 would
        // have to be met exactly.
        EXPECT_NEAR(h.m_dMean, mean, 1e-12 * std::fabs(mean));
        EXPECT_NEAR(h.m_dStdDev, sd, 1e-9 * sd);
        EXPECT_EQ(h.m_nCount, finite);
        EXPECT_EQ(h.m_nLeftOut, leftOut);
        // Restricted to 1- and 2-byte pixels: the binarize builder refuses the wider types, and
        // the slice builder takes its figures for them from the classes, which would not agree
        // with numpy.
        if constexpr (sizeof(T) <= 2) {
            zarn::binarize::CHistorizerWholeImage b(image);
            EXPECT_NEAR(b.m_dMean, mean, 1e-12 * std::fabs(mean));
            EXPECT_NEAR(b.m_dStdDev, sd, 1e-9 * sd);
            zarn::CHistorizerSingleSlice slice(Bytes(values), sizeof(T), typeid(T).name(), 0, 0);
            EXPECT_NEAR(slice.m_dMean, mean, 1e-12 * std::fabs(mean));
            EXPECT_NEAR(slice.m_dStdDev, population, 1e-9 * population);
        }
    };
    // All random volumes below share this size. The vectors are filled again in place later, so
    // they always keep n elements.
    const CSize size(23, 17, 9);
    const std::size_t n = 23 * 17 * 9;
    std::vector<u8> v8(n);
    // The largest sum is 199 + 55 = 254, so the cast never wraps around.
    for (u8& x : v8) x = static_cast<u8>(rng() % 200 + (rng() % 3 == 0 ? 55 : 0));
    check(*MakeImage<u8>(IMAGE_GREY_8, size, v8), "u8", v8, "8-bit");
    std::vector<u16> v16(n);
    for (u16& x : v16) x = static_cast<u16>(rng());
    check(*MakeImage<u16>(IMAGE_GREY_16, size, v16), "u16", v16, "16-bit");
    std::vector<u32> v32(n);
    // The values span up to 123456, which makes the classes about 482 wide, in general not a whole
    // number. That tests the rounded width as well as the counts.
    for (u32& x : v32) x = 1000 + rng() % 123457;
    check(*MakeImage<u32>(IMAGE_GREY_32, size, v32), "u32", v32, "32-bit");
    std::vector<float> vf(n);
    std::normal_distribution<float> normal(3.0f, 2.0f);
    for (float& x : vf) x = normal(rng);
    check(*MakeImage<float>(IMAGE_GREY_F, size, vf), "f", vf, "float");

    // At the edges of the types.
    for (u8& x : v8) x = static_cast<u8>(255 - rng() % 2);
    check(*MakeImage<u8>(IMAGE_GREY_8, size, v8), "u8", v8, "8-bit 254 and 255");
    for (u16& x : v16) x = static_cast<u16>(65535 - rng() % 11);
    check(*MakeImage<u16>(IMAGE_GREY_16, size, v16), "u16", v16, "16-bit near 65535");
    for (u32& x : v32) x = 4294967295u - rng() % 1001;
    check(*MakeImage<u32>(IMAGE_GREY_32, size, v32), "u32", v32, "32-bit in [2^32 - 1001, 2^32 - 1]");
    std::uniform_real_distribution<double> spread(0.0, 1.0);
    // Near 10^6 neighbouring floats are 0.0625 apart, so the volume holds at most 17 different
    // values. Most classes stay empty, and the deviation is tiny beside the mean.
    for (float& x : vf) x = static_cast<float>(1e6 + spread(rng));
    check(*MakeImage<float>(IMAGE_GREY_F, size, vf), "f", vf, "float near 10^6, spread 1");
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> ramp(20 * 18 * 16);
    // 5760 values rise evenly from 0.266 to 31.25; the last index is 5759, hence the divisor.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.266f + static_cast<float>(i) * (30.984f / 5759.0f);
    std::vector<float> all = ramp;
    // The two figures for special values differ here: the classes hold 5759 pixels, all but the
    // NaN, while the finite count is 5757 and three are left out.
    all[17] = nan, all[2000] = inf, all[4000] = -inf;
    check(*MakeImage<float>(IMAGE_GREY_F, CSize(20, 18, 16), all), "f", all, "ramp with NaN, +inf and -inf");
    std::vector<float> nans = ramp;
    nans[0] = nans[99] = nan;
    check(*MakeImage<float>(IMAGE_GREY_F, CSize(20, 18, 16), nans), "f", nans, "ramp with NaN only");
    std::vector<float> infs = ramp;
    infs[5] = inf, infs[6] = -inf, infs[7] = inf;
    check(*MakeImage<float>(IMAGE_GREY_F, CSize(20, 18, 16), infs), "f", infs, "ramp with infinities only");

    // Ranges whose width passes the largest float (before, the class pass
    // refused them: "vector size is insufficient").
    const float top = std::numeric_limits<float>::max();
    // The width 2 * FLT_MAX / 256, about 2.7e36, fits in a float although the range does not. 1
    // and 2 vanish beside the bounds and land in the middle, class 128, but the mean still has to
    // come out as 0.75.
    const std::vector<float> extremes = {top, -top, 1.0f, 2.0f};
    check(*MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), extremes), "f", extremes, "FLT_MAX, -FLT_MAX, 1, 2");
    const std::vector<float> ends = {-top, top, top, -top, top, 0.0f};
    check(*MakeImage<float>(IMAGE_GREY_F, CSize(3, 2), ends), "f", ends, "+-FLT_MAX and 0");
    // 231 values whose range of 4e38 exceeds the largest float, about 3.4e38.
    std::vector<float> wide(11 * 7 * 3);
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<float>(-2e38 + 4e38 * static_cast<double>(i) / static_cast<double>(wide.size() - 1));
    // Both replaced pixels lie inside the ramp, so its finite end points, and with them the
    // classes, stay the same.
    wide[40] = nan, wide[41] = inf;
    check(*MakeImage<float>(IMAGE_GREY_F, CSize(11, 7, 3), wide), "f", wide, "ramp over +-2e38 with NaN and inf");
}

// Values whose differences or squares pass the largest double are scaled
// before squaring. The exact mean and sample deviation come from Python's
// decimal arithmetic (numpy's own deviation of 1e200, 2e200, 3e200 overflows
// to inf).
TEST(HistogramVisitors, MeanAndDeviationOfValuesWhoseSquaresOverflow) {
    TELV_REQUIRE_PYTHON("decimal");
    // Squares overflow a double above about 1.34e154, well below this largest value. In the cases
    // below 1e154 can still be squared but 3e154 cannot, and top - (-0.25 * top) overflows even
    // before squaring.
    const double top = std::numeric_limits<double>::max();
    const float ftop = std::numeric_limits<float>::max();
    struct StCase {
        const char* what;
        std::vector<double> values;
        bool asFloat;
    } cases[] = {
        {"1e200, 2e200, 3e200", {1e200, 2e200, 3e200}, false},
        {"squares just beyond the top", {1e154, 3e154, -2e154, 2.5e154}, false},
        {"one large value after small ones", {1, 2, 3, 1e250, 4}, false},
        {"differences beyond the top", {top, -0.25 * top, 0.5 * top}, false},
        {"negative and large", {-3e300, -1e300, -2e300, -2.5e300}, false},
        {"small and ordinary", {0.1, 0.2, 0.7, 1e-3, 5.5}, false},
        {"float FLT_MAX, -FLT_MAX, 1, 2", {ftop, -ftop, 1, 2}, true},
        {"float +-2e38", {2e38, -2e38, 1e38, -5e37}, true},
    };
    // Python runs once for all cases: each becomes one argument and gives one output line, read
    // back in the same order.
    std::vector<std::string> args;
    for (const StCase& c : cases) {
        std::ostringstream row;
        // 17 significant digits are enough to bring a double through text unchanged.
        row.precision(17);
        // Float cases are narrowed first, so Python works on the value the visitor sees: 2e38 is
        // not exactly a float. The trailing comma leaves an empty piece, which the script skips.
        for (double x : c.values) row << (c.asFloat ? static_cast<double>(static_cast<float>(x)) : x) << ",";
        args.push_back(row.str());
    }
    const telvtest::CommandResult r = telvtest::RunPython(R"(
import sys
from decimal import Decimal, getcontext
getcontext().prec = 60
for a in sys.argv[1:]:
    v = [Decimal(float(t)) for t in a.split(',') if t]
    n = len(v)
    mean = sum(v) / n
    var = sum((x - mean) ** 2 for x in v) / (n - 1)
    print(repr(float(mean)), repr(float(var.sqrt())))
)",
                                                          args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream out(r.output);
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.what);
        double mean = 0, sd = 0;
        out >> mean >> sd;
        // Stops at missing or unreadable output, which would otherwise be compared as zeros.
        ASSERT_TRUE(out) << r.output;
        double gotMean = 0, gotSd = 0;
        // The value type is a template argument of the visitor, so the choice made at run time
        // needs two branches.
        if (c.asFloat) {
            zarn::CAnalyzerStatistics<float> v;
            v.Reset();
            for (double x : c.values) v(static_cast<float>(x));
            v.Finish();
            gotMean = v.m_dMean, gotSd = v.m_dStdDev;
        } else {
            zarn::CAnalyzerStatistics<double> v;
            v.Reset();
            for (double x : c.values) v(x);
            v.Finish();
            gotMean = v.m_dMean, gotSd = v.m_dStdDev;
            EXPECT_EQ(v.m_nCount, c.values.size());
        }
        // For FLT_MAX, -FLT_MAX, 1, 2 the mean is 0.75, so the tolerance is below 1e-14. An
        // algorithm that loses 1 and 2 beside the large values fails here.
        EXPECT_NEAR(gotMean, mean, 1e-14 * std::fabs(mean));
        EXPECT_NEAR(gotSd, sd, 1e-13 * sd);
    }
}

// The grey-value range the threshold dialogs read for a float image: its
// stored "MINMAX" when both ends are finite, else the range of its finite
// pixels (NaN and the infinities left out).
TEST(ThresholdArithmetic, FloatRangeOfTheFinitePixels) {
    const double inf = HUGE_VAL, nan = std::nan("");
    const float finf = std::numeric_limits<float>::infinity(), fnan = std::numeric_limits<float>::quiet_NaN();
    // A stored range counts only if both ends are finite as floats. One bad end discards the pair,
    // so [0, inf] falls back to the pixels and does not keep its 0. -1e39 is a finite double but
    // lies beyond the float range. A usable stored range wins even when it is wider than the
    // pixels.
    struct {
        const char* name;
        std::vector<double> stored;  // empty: none
        float lo, hi;
    } cases[] = {
        {"no stored range", {}, -1.5f, 4.0f},
        {"its own range", {-1.5, 4.0}, -1.5f, 4.0f},
        {"a wider one is taken", {-10.0, 10.0}, -10.0f, 10.0f},
        {"stored [-inf, inf]", {-inf, inf}, -1.5f, 4.0f},
        {"stored [0, inf]", {0.0, inf}, -1.5f, 4.0f},
        {"stored [nan, 1]", {nan, 1.0}, -1.5f, 4.0f},
        {"beyond float", {-1e39, 1.0}, -1.5f, 4.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeImage<float>(IMAGE_GREY_F, CSize(3, 2), {fnan, finf, -1.5f, -finf, 4.0f, 0.0f});
        if (!c.stored.empty()) {
            CValueVector v(new CValueDouble(c.stored[0]), new CValueDouble(c.stored[1]));
            CZarnHeaderTools::SetMetaInfo(*image, CZarnHeaderTools::c_sMetaMinMax.c_str(), v);
        }
        float lo = 0, hi = 0;
        // A false result means that there is no usable stored range, and the caller then scans the
        // pixels. Both functions return the bounds through lo and hi.
        if (!zarn::ReadMinMax(*image, "CBinarizeDlgPlugin", lo, hi)) zarn::ScanMinMax(*image, lo, hi);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
    }
    // Not two entries: refused as before.
    auto image = MakeImage<float>(IMAGE_GREY_F, CSize(3), {1.0f});
    // The wrong number of entries is treated differently from bad values: it throws, so the scan
    // is not used as a fallback. The name passed in heads the message.
    CValueVector three(new CValueDouble(0.0), new CValueDouble(1.0), new CValueDouble(2.0));
    CZarnHeaderTools::SetMetaInfo(*image, CZarnHeaderTools::c_sMetaMinMax.c_str(), three);
    float lo = 0, hi = 0;
    EXPECT_EQ(ThrownText([&] { zarn::ReadMinMax(*image, "CBinarizeDlgPlugin", lo, hi); }),
              "CBinarizeDlgPlugin: Received an invalid meta info (MINMAX).");
}

// The statistics dialog classes a float image between the extremes of its
// finite values: an infinity counts in the end class on its side, NaN in
// none (before, the infinite bounds made the class pass refuse the image).
TEST(WholeImageHistogram, FloatClassesLieBetweenTheFiniteExtremes) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    auto image = MakeImage<float>(IMAGE_GREY_F, CSize(3, 2), {nan, inf, -1.5f, -inf, 4.0f, 0.0f});
    zarn::statistics::CHistorizerWholeImage h(*image);
    EXPECT_EQ(h.m_dMin, -1.5);
    EXPECT_EQ(h.m_dMax, 4.0);
    // 4.0 - (-1.5) = 5.5, divided among 256 classes.
    EXPECT_EQ(h.m_dClassWidth, 5.5 / 256);
    ASSERT_EQ(h.m_counts.size(), 256u);
    // The counts add up to 5 of the 6 pixels; the NaN is the missing one. 4.0 would have index 256
    // and is folded into the last class.
    std::vector<std::uint32_t> expected(256, 0u);
    expected[0] = 2;    // -1.5 and -inf
    expected[69] = 1;   // 0: 1.5 / (5.5 / 256) = 69.8
    expected[255] = 2;  // 4 and inf
    EXPECT_EQ(h.m_counts, expected);
}

TEST(ThresholdArithmetic, SliderPositionsToGreyValues) {
    using zarn::StThresholdScale;
    // The first two members are the ends of the slider. The flag says whether the float range
    // after it applies, and the last two are the bytes per pixel and the grey values per histogram
    // column. For 32 bits a column is 2^24 wide.
    const StThresholdScale grey8{0, 256, false, 0, 0, 1, 1};
    const StThresholdScale grey32{0, 256, false, 0, 0, 4, 16777216};
    const StThresholdScale floats{0, 256, true, -1.0f, 1.0f, 4, 0};
    struct StCase {
        const char* what;
        StThresholdScale scale;
        int position;
        double threshold;
        int mark;
    } cases[] = {
        {"8-bit start", grey8, 0, 0, 0},
        {"8-bit end", grey8, 256, 256, 255},
        {"8-bit middle", grey8, 100, 100, 100},
        {"32-bit, no range", grey32, 3, 50331648.0, 3},
        {"32-bit end", grey32, 256, 4294967295.0, 255},
        {"float end: one 256th beyond", floats, 256, 1.0078125, 255},
        {"float middle", floats, 128, 0.0, 128},
        {"float start", floats, 0, -1.0, 0},
        // A float image without a range marks the last column, not inf.
        {"float without a range", StThresholdScale{0, 256, false, 0, 0, 4, 0}, 12, 201326592.0, 255},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(c.scale.Threshold(c.position), c.threshold);
        EXPECT_EQ(c.scale.Mark(c.position, c.scale.Threshold(c.position)), c.mark);
    }
    const StThresholdScale grey16{0, 65535, false, 0, 0, 2, 256};
    // 1000 / 256 = 3.9 is cut to column 3; 65536 / 256 = 256 is held at the last column.
    EXPECT_EQ(grey16.Mark(1000, 1000.0), 3);
    EXPECT_EQ(grey16.Mark(65535, 65536.0), 255);
}

TEST(ThresholdArithmetic, AreaFractionBetweenThePositions) {
    std::vector<u32> h(256, 0u);
    h[10] = 30;
    h[200] = 70;
    // The lower position is included and the upper one is not: 0 to 200 leaves out the 70 pixels
    // of class 200, and 0 to 10 leaves out the 30 of class 10. Wider sliders are scaled to classes
    // first: 2816 * 256 / 65536 = 11, the same start as in the third row.
    struct StCase {
        int lower, upper, upperMax;
        double percent;
    } cases[] = {
        {0, 256, 256, 100.0}, {0, 200, 256, 30.0}, {11, 256, 256, 70.0}, {0, 10, 256, 0.0},
        // 16-bit sliders: the scale is 256 / 65536, not 0.
        {0, 65536, 65536, 100.0}, {2816, 65536, 65536, 70.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(zarn::AreaFraction(h, c.lower, c.upper, c.upperMax), c.percent)
            << c.lower << " " << c.upper << " " << c.upperMax;
    // An empty histogram has no total to divide by; the fraction is 0, not NaN.
    EXPECT_EQ(zarn::AreaFraction(std::vector<u32>(256, 0u), 0, 256, 256), 0.0);
}

// The Otsu button's lower threshold binarises as skimage's threshold does:
// lower <= v is v > threshold_otsu.
TEST(ThresholdArithmetic, OtsuPlacementMatchesSkimage) {
    TELV_REQUIRE_PYTHON("numpy, skimage");
    std::mt19937 rng(1077);
    std::normal_distribution<double> dark(60, 12), bright(170, 20);
    std::vector<std::vector<u8>> volumes;
    std::vector<std::string> args;
    // The rounds differ in the share of bright pixels, from one in three to one in six, so the
    // threshold is not tested at a single mixture.
    for (int round = 0; round < 4; ++round) {
        std::vector<u8> v(5000);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<u8>(std::clamp(i % (3 + round) == 0 ? bright(rng) : dark(rng), 0.0, 255.0));
        std::string counts;
        // Only the 256 counts go to Python, as one argument per volume. With the grey values 0 to
        // 255 as bin centres, skimage needs no pixels.
        std::vector<u32> hist(256, 0u);
        for (u8 x : v) ++hist[x];
        for (u32 c : hist) counts += std::to_string(c) + ",";
        volumes.push_back(v);
        args.push_back(counts);
    }
    const telvtest::CommandResult r = telvtest::RunPython(
        "import sys, numpy as np\nfrom skimage.filters import threshold_otsu\n"
        "for a in sys.argv[1:]:\n"
        "    h = np.array([int(c) for c in a.split(',') if c])\n"
        "    print(int(threshold_otsu(hist=(h, np.arange(256)))))\n",
        args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream out(r.output);
    for (const std::vector<u8>& v : volumes) {
        std::vector<u32> hist(256, 0u);
        for (u8 x : v) ++hist[x];
        const std::uint64_t t = Xelo::COtsu::CalculateThreshold(hist);
        const zarn::StThresholdScale lower{0, 255, false, 0, 0, 1, 1};
        // The Otsu class is first turned into a slider position and then into a threshold, the
        // path a dialog needs, so both conversions are tested together.
        const double threshold = lower.Threshold(lower.OtsuLowerPosition(t, 256));
        int tsk = -1;
        out >> tsk;
        // The two conventions differ by one: if skimage answers 114 and selects v > 114, the
        // matching lower threshold is 115, which selects 115 <= v.
        EXPECT_EQ(threshold, tsk + 1);
        std::size_t ours = 0, theirs = 0;
        for (u8 x : v) ours += threshold <= x, theirs += x > tsk;
        // Counts the selected pixels under both rules, so the agreement is checked on the volume
        // as well as on the number.
        EXPECT_EQ(ours, theirs);
    }
    // 16-bit: the first grey value of class t.
    const zarn::StThresholdScale grey16{0, 65535, false, 0, 0, 2, 256};
    // 128 * 256 = 32768.
    EXPECT_EQ(grey16.OtsuLowerPosition(128, 256), 32768);
}

TEST(CylinderGeometry, LimitsDiscAndWheel) {
    // The slice is 200 along t and 100 along s. The shorter side limits the radius: 100 / 2 - 1 =
    // 49.
    const zarn::StCylinderSlice g{200, 100};
    EXPECT_EQ(g.MaxRadius(), 49);
    // A centre must stay at least one radius away from both borders, so the range runs from r to
    // size - r. At radius 49 that leaves 49 to 51 along s; a smaller radius leaves more room.
    EXPECT_EQ(g.RangeS(49), (zarn::StCylinderSlice::StRange{49, 51}));
    EXPECT_EQ(g.RangeT(49), (zarn::StCylinderSlice::StRange{49, 151}));
    EXPECT_EQ(g.RangeS(10), (zarn::StCylinderSlice::StRange{10, 90}));
    EXPECT_EQ(g.RangeT(10), (zarn::StCylinderSlice::StRange{10, 190}));
    // The first argument is the centre along s, which is vertical, and the second the one along t.
    // So x runs over 100 - 49 to 100 + 49 and y over 50 - 49 to 50 + 49.
    const auto d = g.Disc(50, 100, 49);
    EXPECT_EQ(std::vector<int>({d.x1, d.x2, d.y1, d.y2}), std::vector<int>({51, 149, 1, 99}));
    EXPECT_EQ((zarn::StCylinderSlice{1, 50}.MaxRadius()), 0);  // too thin: no negative radius
    // The digits are cut, not rounded: rounding would give 12.4.
    EXPECT_DOUBLE_EQ(zarn::CutToOneDecimal(12.37), 12.3);
    EXPECT_DOUBLE_EQ(zarn::CutToOneDecimal(12.0), 12.0);
    // The results stay within 0 and the given maximum: 48 stops at 49 on the way up, and 3 stops
    // at 0 on the way down.
    EXPECT_EQ(zarn::WheelRadius(40, 49, true), 44);
    EXPECT_EQ(zarn::WheelRadius(48, 49, true), 49);
    EXPECT_EQ(zarn::WheelRadius(3, 49, false), 0);
    EXPECT_EQ(zarn::WheelRadius(30, 49, false), 25);
    EXPECT_EQ(zarn::StoredRadius(30.7), 30);
    // Converting a double outside the int range is undefined in C++, so large values are held at
    // the largest int, while negative values and NaN become 0. Ordinary values lose their
    // fraction.
    EXPECT_EQ(zarn::StoredRadius(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(zarn::StoredRadius(-5), 0);
    EXPECT_EQ(zarn::StoredRadius(std::nan("")), 0);
}
