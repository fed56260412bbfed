// The filter layer: the separable mean filter against scipy's uniform
// filter for every edge treatment, the mask refusals, the non-separable
// driver on the circle-border rule, the Gaussian against scipy's
// gaussian_filter and the derivatives against numpy.gradient.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "NumpyPeer.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "ZarnBase/CProgressProxy.h"
#include "ZarnBase/EEdgeTreatment.h"
#include "ZarnFilter/CPartialDerivatives.h"
#include "ZarnFilter/CYoungVanVliet.h"
#include "ZarnFilter/FilterOperations.h"

using namespace TELV;
using telvtest::At;

namespace {

using Mean = CSeparableLinearFilter<CMeanFilter<float>, float>;

// Noise over a smooth relief of about the same height (floored for integer types).
std::unique_ptr<CImage> Random(const IImage::CType& type, const CSize& size, std::uint32_t seed, double scale) {
    // The sequence depends on the seed alone, so each run sees the same pixels. One number is
    // drawn per pixel with x running fastest; another loop order would hand the same numbers to
    // other pixels.
    zarntest::CLcg rng(seed);
    auto img = std::make_unique<CImage>(type, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                // The sine and cosine sum lies in -2 .. 2, so the relief stays within 0 .. 1. At
                // the origin it is 0.5 + 0.25 * (0 + 1) = 0.75.
                const double relief = 0.5 + 0.25 * (std::sin(0.23 * double(x)) + std::cos(0.17 * double(y + 2 * z)));
                // Noise below 1 plus relief of at most 1 keeps v below scale, so a scale of 200
                // fits 8 bits. With noise 0.5 at the origin, v = floor(100 * 1.25) = 125. Float
                // images get whole numbers too, since the floor comes before the type is chosen.
                const double v = std::floor(0.5 * scale * (rng.Next() + relief));
                // The pixel must be written with the width of the image's own type. Whatever is
                // not one of the three integer types is written as float, so callers pass
                // IMAGE_GREY_F as the only other type.
                if (type == IMAGE_GREY_8) At<std::uint8_t>(*img, x, y, z) = std::uint8_t(v);
                else if (type == IMAGE_GREY_16) At<std::uint16_t>(*img, x, y, z) = std::uint16_t(v);
                else if (type == IMAGE_GREY_32) At<std::uint32_t>(*img, x, y, z) = std::uint32_t(v);
                else At<float>(*img, x, y, z) = float(v);
            }
    return img;
}

// Reads the pixels as float, so img must be an IMAGE_GREY_F image; integer inputs are converted by
// a filter run with sigma 0 first. Widening to double is exact, so numpy starts from the very same
// values.
std::vector<double> AsDouble(const CImage& img) {
    std::vector<double> out;
    for (float v : telvtest::Pixels<float>(img)) out.push_back(v);
    return out;
}

// Numpy's last axis varies fastest, as x does in the pixel list, so the extents go out reversed:
// CSize(11, 9, 8) becomes {8, 9, 11}. A 1-D size takes the second return and becomes a single row,
// {1, 50} for CSize(50).
std::vector<int> Shape(const CSize& s) {
    if (s.Dim() == 3) return {int(s.z), int(s.y), int(s.x)};
    return {int(s.y), int(s.x)};
}

// The cast is unchecked and relies on Progress() being a CProgressProxy. The parent is not removed
// again, so the tests declare the sink before the filter object, which is then destroyed first.
void ConnectProgress(CAlgorithm& algo, IProgress& sink) { static_cast<CProgressProxy&>(algo.Progress()).SetParent(sink); }

}  // namespace

// scipy's uniform filter covers offsets -(n/2) .. n-1-n/2 like the mask;
// its modes: mirror (reflective), reflect (double edge), wrap, constant 0.
TEST(SeparableFilter, MeanMatchesScipyUniformFilterForEveryTreatment) {
    // n holds the mask sizes in x, y, z order. Even sizes show on which side the extra sample
    // lies: 4 covers the offsets -2 .. 1, while 5 covers -2 .. 2. The size 16 reaches 8 samples
    // back on an axis of only 17.
    struct Case {
        int et;
        const char* mode;
        CSize size;
        std::int64_t n[3];
    } cases[] = {
        {EEdgeTreatment::Reflective, "mirror", CSize(11, 9, 8), {16 / 4, 3, 2}},
        {EEdgeTreatment::Reflective, "mirror", CSize(19, 17, 18), {16, 16, 16}},
        {EEdgeTreatment::ReflectiveDoubledEdge, "reflect", CSize(12, 10, 9), {5, 4, 3}},
        {EEdgeTreatment::Periodic, "wrap", CSize(12, 10, 9), {5, 6, 3}},
        {EEdgeTreatment::Embedded, "constant", CSize(12, 10, 9), {3, 2, 5}},
        {EEdgeTreatment::Reflective, "mirror", CSize(14, 13), {6, 3, 1}},
    };
    // The work is done in two rounds so that python starts only once: the loop filters and queues
    // a snippet with a check for each case, then the batch runs, then the checks read the results.
    // A check run earlier would find no result file.
    zarntest::CNumpyBatch batch;
    std::vector<std::function<void()>> checks;
    for (const Case& c : cases) {
        auto img = Random(IMAGE_GREY_F, c.size, 7, 1000.0);
        // FilterImage overwrites the image, so the input for scipy has to be taken before the
        // call.
        const std::vector<double> before = AsDouble(*img);
        Mean mean(c.n[0], c.n[1], c.n[2], c.et);
        CFilterOperations ops;
        ops.FilterImage(*img, mean);
        const bool three = c.size.Dim() == 3;
        // scipy wants one size per axis in z, y, x order: the sizes {5, 4, 3} become "(3,4,5)". In
        // 2-D the third size is left out, because the array has only two axes.
        const std::string sizes = three ? "(" + std::to_string(c.n[2]) + "," + std::to_string(c.n[1]) + "," +
                                              std::to_string(c.n[0]) + ")"
                                        : "(" + std::to_string(c.n[1]) + "," + std::to_string(c.n[0]) + ")";
        const std::size_t id = batch.Add(
            std::string("out = scipy.ndimage.uniform_filter(a0, size=") + sizes + ", mode='" + c.mode + "')", {before},
            Shape(c.size));
        // The filtered pixels are moved into the closure because img is gone after this pass of
        // the loop. batch and the entry of cases are held by reference, as both live until the
        // checks have run.
        checks.push_back([&batch, &c, id, got = AsDouble(*img)] {
            const std::vector<double> want = batch.Result(id);
            // When the script failed, Result gives an empty vector. The assertion then leaves only
            // this lambda, before want is indexed, and the remaining cases are still checked.
            ASSERT_EQ(got.size(), want.size());
            double worst = 0;
            for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
            // The values lie below 1000, where neighbouring floats are about 6e-5 apart, so the
            // bound allows some sixteen float steps of accumulated rounding.
            EXPECT_LT(worst, 1e-3) << c.mode << " " << c.n[0] << "," << c.n[1] << "," << c.n[2];
        });
    }
    batch.Run();
    for (auto& check : checks) check();
}

TEST(SeparableFilter, SmallExtentsLeaveAxesAloneAndProgressCountsLines) {
    auto img = Random(IMAGE_GREY_F, CSize(6, 5, 4), 3, 100.0);
    const std::vector<float> before = telvtest::Pixels<float>(*img);
    telvtest::RecordingProgress rec;
    CFilterOperations ops;
    ConnectProgress(ops, rec);
    // A mask size of 0 or 1 means that there is nothing to average along that axis, so the pixels
    // must come back bit for bit.
    Mean none(0, 1, 0, EEdgeTreatment::Reflective);
    ops.FilterImage(*img, none);
    EXPECT_EQ(telvtest::Pixels<float>(*img), before);
    ASSERT_FALSE(rec.Calls().empty());
    // The total counts the lines along each axis: 5 * 4 = 20 along x, 6 * 4 = 24 along y and 6 * 5
    // = 30 along z, 74 together. It is announced in full even when every axis is left alone and no
    // step follows.
    EXPECT_EQ(rec.Calls().front(), (telvtest::ProgressCall{"Start", 5 * 4 + 6 * 4 + 6 * 5, "Filtering image ..."}));
    EXPECT_EQ(rec.Count("Step"), 0);
    // The sink stays connected to ops; clearing it keeps the calls of the first run out of the
    // step count below.
    rec.Clear();
    Mean pair(2, 3, 2, EEdgeTreatment::Reflective);
    ops.FilterImage(*img, pair);
    EXPECT_EQ(rec.Count("Step"), 5 * 4 + 6 * 4 + 6 * 5);
    EXPECT_EQ(rec.Ops().back(), "Finish");
}

TEST(SeparableFilter, RefusalsBeforeAnyPixelChanges) {
    CImage grey8(IMAGE_GREY_8, CSize(4, 4));
    CImage line(IMAGE_GREY_F, CSize(8));
    auto img = Random(IMAGE_GREY_F, CSize(5, 5, 3), 1, 10.0);
    const std::vector<float> before = telvtest::Pixels<float>(*img);
    // Each row has one thing wrong. The treatment 5 is an accepted one, so in the rows that use it
    // the refusal must come from the image or the mask size.
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* what;
    } cases[] = {
        {"type", [&] { Mean m(3, 3, 3, 5); CFilterOperations().FilterImage(grey8, m); },
         "Wrong input image type - image types don't match "},
        {"treatment", [&] { Mean m(3, 3, 3, 4); CFilterOperations().FilterImage(*img, m); },
         "Edge treatment 'plus sampling' not supported."},
        {"dimension", [&] { Mean m(3, 3, 3, 5); CFilterOperations().FilterImage(line, m); },
         "Invalid parameter: Image dimension must be 2 or 3."},
        {"size -1", [&] { Mean m(-1, 3, 3, 5); CFilterOperations().FilterImage(*img, m); },
         "FillFilterMask is not allowed to change MaskSize (Change in Direction X)"},
        {"size -1 on z", [&] { Mean m(3, 3, -1, 5); CFilterOperations().FilterImage(*img, m); },
         "FillFilterMask is not allowed to change MaskSize (Change in Direction Z)"},
        {"size -2", [&] { Mean m(3, -2, 3, 5); CFilterOperations().FilterImage(*img, m); },
         "Invalid mask center x '-1': exceeds mask size 1."},
        {"no treatment", [&] { Mean m(3, 3, 3, 0); CFilterOperations().FilterImage(*img, m); },
         "EEdgeTreatment::NoEdgeTreatment not supported "},
    };
    // The whole message is compared, so the blank at the end of some of these texts counts as
    // well.
    for (const Case& c : cases) EXPECT_EQ(telvtest::WhatOf(c.run), c.what) << c.name;
    // The rows that filter img share it, so this one comparison after the loop covers all of them.
    EXPECT_EQ(telvtest::Pixels<float>(*img), before);
    TELV::CFilterMaskBase mask;
    // One set of sizes serves both calls. With dimension 4 the dimension is reported although y is
    // 0 as well, so it is checked first; with dimension 2 the x size 2 passes and the y size 0 is
    // refused.
    const std::int64_t s[3] = {2, 0, 0}, ctr[3] = {0, 0, 0};
    EXPECT_EQ(telvtest::WhatOf([&] { mask.Resize(s, ctr, 4); }), "Invalid dimension '4'.");
    EXPECT_EQ(telvtest::WhatOf([&] { mask.Resize(s, ctr, 2); }), "Invalid mask size y '0'.");
}

namespace {

// Keeps a pixel only when its whole 2 x 2 cell (the pixel and the ones to
// the right and below) is 1: the circle-border rule of the field features.
struct CCellInside {
    using value_type = unsigned char;
    CFilterMaskBase mask;
    void Preprocess(int dim) {
        // Size 2 with centre 0 covers the offsets 0 and 1 in x and y, which makes the pixel the
        // upper left corner of its cell. These numbers must agree with the reads in operator(),
        // which go to x + 1 and rows[1].
        const std::int64_t s[3] = {2, 2, 1}, c[3] = {0, 0, 0};
        mask.Resize(s, c, dim);
    }
    const CFilterMaskBase& Mask() const { return mask; }
    // rows[0] is the row of the pixel itself and rows[1] the one below. The x + 1 read passes the
    // image edge in the last column, so the caller has to supply a sample there; the test below
    // expects 0 in that column.
    unsigned char operator()(const unsigned char* const* rows, std::int64_t x) const {
        return rows[0][x] && rows[0][x + 1] && rows[1][x] && rows[1][x + 1] ? 1 : 0;
    }
};

}  // namespace

TEST(NonSeparableFilter, CellRuleOnADiscInPlace) {
    CImage disc(IMAGE_BINARY_FG, CSize(12, 12));
    // The bound 6.25 is the radius 2.5 squared. Rows 3 and 7 of the disc hold x = 4 .. 6, rows 4
    // to 6 hold x = 3 .. 7.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) At<std::uint8_t>(disc, x, y) = (x - 5) * (x - 5) + (y - 5) * (y - 5) <= 6.25;
    CCellInside rule;
    telvtest::RecordingProgress rec;
    CFilterOperations ops;
    ConnectProgress(ops, rec);
    ops.FilterImage(disc, rule);
    std::vector<std::string> rows;
    // The window 2 .. 7 takes in the whole disc. Row 3 keeps x = 4 and 5, whose right and lower
    // neighbours are set; row 7 loses everything because row 8 is empty.
    for (int y = 2; y < 8; ++y) {
        std::string r;
        for (int x = 2; x < 8; ++x) r += At<std::uint8_t>(disc, x, y) ? '#' : '.';
        rows.push_back(r);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"......", "..##..", ".####.", ".####.", "..##..", "......"}));
    EXPECT_EQ(rec.Calls().front(), (telvtest::ProgressCall{"Start", 24, "Filtering image ..."}));
    // A step is counted for each pixel, 12 * 12 = 144. That is why four steps make up one row of
    // the 4 x 3 image below.
    EXPECT_EQ(rec.Count("Step"), 144);
    // Cancelled after the first row: the rest keeps its values.
    CImage ones(IMAGE_BINARY_FG, CSize(4, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) At<std::uint8_t>(ones, x, y) = 1;
    rec.Clear();
    rec.CancelAfter(4);
    ops.FilterImage(ones, rule);
    // Row 0 is filtered and loses its last pixel, which has no right neighbour. A full run would
    // have cleared the last row too. Cancelling does not throw in this driver, and "Finish" is
    // still reported.
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(ones), (std::vector<std::uint8_t>{1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(rec.Ops().back(), "Finish");
    // The cube and the line have the right pixel type but the wrong dimension, and the grey image
    // the reverse, so each refusal has a single cause.
    CImage cube(IMAGE_BINARY_FG, CSize(3, 3, 3)), grey(IMAGE_GREY_16, CSize(3, 3)), line(IMAGE_BINARY_FG, CSize(3));
    EXPECT_EQ(telvtest::WhatOf([&] { ops.FilterImage(cube, rule); }),
              "Filter does not support filtering three-dimensional images.");
    EXPECT_EQ(telvtest::WhatOf([&] { ops.FilterImage(line, rule); }),
              "Filter does not support filtering one-dimensional images.");
    EXPECT_EQ(telvtest::WhatOf([&] { ops.FilterImage(grey, rule); }), "Wrong input image type - image types don't match ");
}

// Within 2% of the data range of scipy's gaussian_filter(mode='nearest'),
// three sigmas away from the border.
TEST(Gauss, WithinTwoPercentOfScipyAwayFromTheBorder) {
    // The sigmas lie on both sides of 2.5, where the filter changes its method. Each extent must
    // exceed twice the margin of three sigmas: for sigma 8 the margin is 24, which leaves 42 of 90
    // rows to compare.
    struct Case {
        const IImage::CType* type;
        CSize size;
        double sigma;
    } cases[] = {
        {&IMAGE_GREY_F, CSize(28, 26, 24), 0.5}, {&IMAGE_GREY_8, CSize(28, 26, 24), 1.0},
        {&IMAGE_GREY_16, CSize(30, 28, 26), 1.6}, {&IMAGE_GREY_32, CSize(30, 28, 26), 2.0},
        {&IMAGE_GREY_F, CSize(40, 38, 36), 3.0},  {&IMAGE_GREY_F, CSize(100, 90), 8.0},
        {&IMAGE_GREY_8, CSize(70, 60), 5.5}, {&IMAGE_GREY_16, CSize(60, 50), 2.5},
    };
    zarntest::CNumpyBatch batch;
    std::vector<std::function<void()>> checks;
    for (const Case& c : cases) {
        auto in = Random(*c.type, c.size, 11, 200.0);
        CImage asFloat(IMAGE_GREY_F, c.size), out(IMAGE_GREY_F, c.size);
        CYoungVanVliet g(c.sigma);
        g.gauss(out, *in);
        // Sigma 0 is used as a plain conversion to float, so scipy filters the same values
        // whatever the pixel type of the input.
        CYoungVanVliet(0.0).gauss(asFloat, *in);
        const std::size_t id = batch.Add(
            "out = scipy.ndimage.gaussian_filter(a0, " + std::to_string(c.sigma) + ", mode='nearest')",
            {AsDouble(asFloat)}, Shape(c.size));
        checks.push_back([&batch, &c, id, got = AsDouble(out)] {
        const std::vector<double> want = batch.Result(id);
        ASSERT_EQ(got.size(), want.size());
        // The margin is rounded up to whole pixels: sigma 1.6 gives ceil(4.8) = 5. In 2-D it is
        // not applied to z, whose loop runs once at 0.
        const int m = int(std::ceil(3 * c.sigma));
        const bool three = c.size.Dim() == 3;
        // lo and hi start the wrong way round so that the first pixel sets both. If no pixel were
        // compared, hi - lo would stay negative and the bound would fail instead of passing
        // unnoticed.
        double lo = 1e300, hi = -1e300, worst = 0;
        for (std::int64_t z = three ? m : 0; z < (three ? c.size.z - m : 1); ++z)
            for (std::int64_t y = m; y < c.size.y - m; ++y)
                for (std::int64_t x = m; x < c.size.x - m; ++x) {
                    const std::size_t i = std::size_t((z * c.size.y + y) * c.size.x + x);
                    // The range comes from scipy's smoothed values inside the margin, not from the
                    // input; smoothing narrows it, so the bound is tighter than 2% of the input
                    // range.
                    lo = std::min(lo, want[i]);
                    hi = std::max(hi, want[i]);
                    worst = std::max(worst, std::abs(got[i] - want[i]));
                }
        // The band the filter promises: the recursion (sigma 2.5 and more)
        // is off by 0.35% (sigma 2.5) to 1% (sigma 8) of the range here; the
        // sampled kernel below 2.5 is held to 1e-6 by the test after this one.
        EXPECT_LT(worst, 0.02 * (hi - lo)) << "sigma " << c.sigma << " range " << hi - lo;
        });
    }
    batch.Run();
    for (auto& check : checks) check();
}

// Below sigma 2.5 the filter is the sampled Gaussian of radius
// int(4 sigma + 0.5) with the edge sample repeated: scipy's gaussian_filter
// with truncate 4 and mode 'nearest' computes the same sums, so the two agree
// on every pixel, the border and the tail four sigmas away included (a kernel
// cut at 3 sigma misses about 0.3% of its weight, far beyond the bound; the
// 2% band of the recursive filter above lets it through).
// Distinct extents per axis, one of them shorter than the kernel radius.
TEST(Gauss, SampledKernelEqualsScipyTruncatedAtFourSigmaEverywhere) {
    // Sigma 2.4 gives the radius int(9.6 + 0.5) = 10, more than the extents 4 and 3, so there the
    // kernel runs past both ends of the axis at once. CSize(50) adds the 1-D case.
    struct Case {
        const IImage::CType* type;
        CSize size;
        double sigma;
    } cases[] = {
        {&IMAGE_GREY_F, CSize(23, 19, 17), 0.5}, {&IMAGE_GREY_8, CSize(21, 18, 15), 1.0},
        {&IMAGE_GREY_16, CSize(25, 20, 6), 1.6},  {&IMAGE_GREY_32, CSize(29, 22, 4), 2.4},
        {&IMAGE_GREY_8, CSize(61, 40), 2.0},      {&IMAGE_GREY_F, CSize(37, 3), 2.4},
        {&IMAGE_GREY_16, CSize(50), 1.3},
    };
    zarntest::CNumpyBatch batch;
    std::vector<std::function<void()>> checks;
    for (const Case& c : cases) {
        auto in = Random(*c.type, c.size, 13, 200.0);
        CImage asFloat(IMAGE_GREY_F, c.size), out(IMAGE_GREY_F, c.size);
        CYoungVanVliet(c.sigma).gauss(out, *in);
        CYoungVanVliet(0.0).gauss(asFloat, *in);
        const std::size_t id = batch.Add("out = scipy.ndimage.gaussian_filter(a0, " + std::to_string(c.sigma) +
                                             ", mode='nearest', truncate=4.0)",
                                         {AsDouble(asFloat)}, Shape(c.size));
        checks.push_back([&batch, &c, id, got = AsDouble(out)] {
            const std::vector<double> want = batch.Result(id);
            ASSERT_EQ(got.size(), want.size());
            double lo = 1e300, hi = -1e300, worst = 0;
            // No margin is left out here: the repeated edge sample has to match scipy on the
            // border pixels as well.
            for (std::size_t i = 0; i < want.size(); ++i) {
                lo = std::min(lo, want[i]);
                hi = std::max(hi, want[i]);
                worst = std::max(worst, std::abs(got[i] - want[i]));
            }
            // Each axis pass stores its sums as float: a few float roundings
            // of values below 200, some 1e-5 (about 1.5e-7 of these ranges of
            // 75 to 165); a kernel cut at 3 sigma is off by 2e-4 to 1e-3 of them.
            EXPECT_LT(worst, 1e-6 * (hi - lo)) << "sigma " << c.sigma << " " << c.size.ToString() << " range " << hi - lo;
        });
    }
    batch.Run();
    for (auto& check : checks) check();
}

TEST(Gauss, RefusesBadSigmaAndImagesBeforeWriting) {
    auto in = Random(IMAGE_GREY_8, CSize(5, 4), 2, 50.0);
    CImage out(IMAGE_GREY_F, CSize(5, 4)), small(IMAGE_GREY_F, CSize(4, 4)), wrong(IMAGE_GREY_16, CSize(5, 4));
    CImage dbl(IMAGE_GREY_D, CSize(5, 4));
    // The fill value makes any write visible. The calls with a bad sigma or a bad input image get
    // this output, so the check at the end covers them.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) At<float>(out, x, y) = 7.0f;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // NaN and infinity need their own cases: neither is less than 0, so a test for negative values
    // alone would let both through.
    for (double sigma : {-1.0, nan, inf})
        EXPECT_NE(telvtest::WhatOf([&] { CYoungVanVliet(sigma).gauss(out, *in); }).find("Invalid sigma"), std::string::npos);
    EXPECT_EQ(telvtest::WhatOf([&] { CYoungVanVliet(1.0).gauss(wrong, *in); }),
              "Invalid output image type, must be TELV::IMAGE_GREY_F.");
    EXPECT_EQ(telvtest::WhatOf([&] { CYoungVanVliet(1.0).gauss(small, *in); }), "Image sizes must coincide.");
    EXPECT_NE(telvtest::WhatOf([&] { CYoungVanVliet(1.0).gauss(out, dbl); }).find("not supported"), std::string::npos);
    for (float v : telvtest::Pixels<float>(out)) ASSERT_EQ(v, 7.0f);
}

TEST(Derivative, FirstOrderMatchesNumpyGradientEverywhere) {
    zarntest::CNumpyBatch batch;
    std::vector<std::function<void()>> checks;
    for (const CSize& size : {CSize(9, 7, 6), CSize(11, 8)}) {
        const int dim = int(size.Dim());
        auto base = Random(IMAGE_GREY_F, size, 5, 100.0);
        for (int axis = 0; axis < dim; ++axis) {
            // Derivative works in place, so each axis starts from a fresh copy, and base stays as
            // the input handed to numpy.
            CImage img(*base);
            // The comparisons turn into the orders 0 and 1: axis 1 gives (0, 1, 0), a first
            // derivative along y.
            CPartialDerivatives().Derivative(img, axis == 0, axis == 1, axis == 2);
            // Numpy counts the axes from the slowest one: x is axis 2 in 3-D but axis 1 in 2-D,
            // and z is axis 0.
            const int npAxis = dim - 1 - axis;
            const std::size_t id =
                batch.Add("out = np.gradient(a0, axis=" + std::to_string(npAxis) + ")", {AsDouble(*base)}, Shape(size));
            // size and base no longer exist when the checks run, so the closure takes only values
            // besides batch.
            checks.push_back([&batch, id, axis, got = AsDouble(img)] {
                const std::vector<double> want = batch.Result(id);
                ASSERT_EQ(got.size(), want.size());
                // Every pixel is compared, the ends too, where np.gradient takes one-sided
                // differences instead of central ones.
                for (std::size_t i = 0; i < got.size(); ++i)
                    ASSERT_NEAR(got[i], want[i], 1e-4) << "axis " << axis << " at " << i;
            });
        }
    }
    batch.Run();
    for (auto& check : checks) check();
}

// On polynomials the differences are exact inside: d2/dx2 x^2 y = 2 y,
// d/dy then d2/dz2 of y^2 z^3 is 2 y 6 z (central differences of z^3 add 1
// per application: (z+1)^3 - 2 z^3 + (z-1)^3 = 6 z).
TEST(Derivative, HigherOrdersOnPolynomialsAndRefusals) {
    // The largest value is 49 * 6 + 36 * 512 = 18726, well within the whole numbers a float holds
    // exactly, so the input carries no rounding.
    CImage img(IMAGE_GREY_F, CSize(8, 7, 9));
    for (int z = 0; z < 9; ++z)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 8; ++x) At<float>(img, x, y, z) = float(x * x * y + y * y * z * z * z);
    CImage a(img);
    CPartialDerivatives().Derivative(a, 2, 0, 0);
    CImage b(img);
    CPartialDerivatives().Derivative(b, 0, 1, 2);
    // Two pixels are left out at each end of each axis, which keeps the border differences away
    // from the compared values. In b the x * x * y term drops out under the z derivative; at y =
    // 3, z = 4 the expected value is 6 * 24 = 144.
    for (int z = 2; z < 7; ++z)
        for (int y = 2; y < 5; ++y)
            for (int x = 2; x < 6; ++x) {
                ASSERT_FLOAT_EQ(At<float>(a, x, y, z), float(2 * y));
                ASSERT_FLOAT_EQ(At<float>(b, x, y, z), float(2 * y * 6 * z));
            }
    CImage flat(IMAGE_GREY_F, CSize(4, 4)), grey(IMAGE_GREY_8, CSize(4, 4)), line(IMAGE_GREY_F, CSize(4));
    At<float>(flat, 1, 1) = 3.0f;
    const std::vector<float> before = telvtest::Pixels<float>(flat);
    // The orders -1 and 17 lie just outside the two ends of the accepted range. The calls after
    // them use valid orders, so there only the image can be refused.
    EXPECT_EQ(telvtest::WhatOf([&] { CPartialDerivatives().Derivative(flat, -1, 0, 0); }),
              "Invalid derivative orders (-1, 0, 0): each must lie in 0 .. 16.");
    EXPECT_EQ(telvtest::WhatOf([&] { CPartialDerivatives().Derivative(flat, 0, 17, 0); }),
              "Invalid derivative orders (0, 17, 0): each must lie in 0 .. 16.");
    EXPECT_EQ(telvtest::Pixels<float>(flat), before);
    EXPECT_EQ(telvtest::WhatOf([&] { CPartialDerivatives().Derivative(grey, 1, 0, 0); }),
              "Invalid image type, must be TELV::IMAGE_GREY_F.");
    EXPECT_EQ(telvtest::WhatOf([&] { CPartialDerivatives().Derivative(line, 1, 0, 0); }), "Image dimension 1 not supported.");
}
