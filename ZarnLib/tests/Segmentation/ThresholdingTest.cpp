// Local thresholding (exact and fast) against a numpy brute force over the
// same windows, the exact one also against scikit-image inside the image;
// the checks and their order; progress; the clamped variance; Otsu's
// threshold on its worked histograms and against scikit-image.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korlib2core/Simd/VectorUnits.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "../Filter/NumpyPeer.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "ZarnBase/CProgressProxy.h"
#include "ZarnSegmentation/FastLocalThresholding.h"
#include "ZarnSegmentation/FastLocalThresholdingImpl.h"
#include "ZarnSegmentation/LocalThresholding.h"
#include "ZarnSegmentation/Otsu.h"

using namespace TELV;
using telvtest::At;

namespace {

std::unique_ptr<CImage> Random(const IImage::CType& type, const CSize& size, std::uint32_t seed, double scale,
                               double offset = 0.0) {
    zarntest::CLcg rng(seed);
    auto img = std::make_unique<CImage>(type, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                // Smooth ramps plus noise, so windows differ.
                const double v = std::floor(offset + scale * (0.5 * rng.Next() + 0.5 * double(x + 2 * y + z) /
                                                                                   double(size.x + 2 * size.y + size.z)));
                if (type == IMAGE_GREY_8) At<std::uint8_t>(*img, x, y, z) = std::uint8_t(v);
                else if (type == IMAGE_GREY_16) At<std::uint16_t>(*img, x, y, z) = std::uint16_t(v);
                else if (type == IMAGE_GREY_32) At<std::uint32_t>(*img, x, y, z) = std::uint32_t(v);
                else At<float>(*img, x, y, z) = float(v / 7.0);
            }
    return img;
}

std::vector<double> Values(const CImage& img) {
    std::vector<double> out;
    const CSize& s = img.Size();
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) {
                const IImage::CType& t = img.Type();
                if (t == IMAGE_GREY_8) out.push_back(At<std::uint8_t>(img, x, y, z));
                else if (t == IMAGE_GREY_16) out.push_back(At<std::uint16_t>(img, x, y, z));
                else if (t == IMAGE_GREY_32) out.push_back(At<std::uint32_t>(img, x, y, z));
                else out.push_back(At<float>(img, x, y, z));
            }
    return out;
}

std::vector<int> Shape(const CSize& s) {
    if (s.Dim() == 3) return {int(s.z), int(s.y), int(s.x)};
    return {int(s.y), int(s.x)};
}

const char* MaxText(const IImage::CType& t) {
    if (t == IMAGE_GREY_8) return "255";
    if (t == IMAGE_GREY_16) return "65535";
    if (t == IMAGE_GREY_32) return "4294967295";
    return "None";
}

// numpy: the threshold rule, the conversion to the pixel type and the decision.
// Shifted: S and Q are the sums of a0 - c, which the mean gets back.
std::string Decide(const std::string& rule, double k, double r, const IImage::CType& t, bool shifted = false) {
    return std::string(shifted ? "m = S / n\nv = np.maximum(Q / n - m * m, 0)\nm = m + c\ns = np.sqrt(v)\n"
                               : "m = S / n\nv = np.maximum(Q / n - m * m, 0)\ns = np.sqrt(v)\n") +
           "T = " + std::string(rule == "niblack" ? "m + " + std::to_string(k) + " * s"
                                                  : "m * (1 + " + std::to_string(k) + " * (s / " +
                                                        (std::isinf(r) ? std::string("np.inf") : std::to_string(r)) +
                                                        " - 1))") +
           "\nmax = " + MaxText(t) +
           "\nif max is None:\n    T = np.clip(T, -3.4028234663852886e38, 3.4028234663852886e38).astype(np.float32)\n"
           "    out = (a0.astype(np.float32) > T)\nelse:\n"
           "    R = np.where(T >= 0, np.floor(T + 0.5), np.ceil(T - 0.5))\n    R = np.clip(np.nan_to_num(R, nan=0), 0, max)\n"
           "    out = a0 > R\n";
}

void Connect(CAlgorithm& a, IProgress& p) { static_cast<CProgressProxy&>(a.Progress()).SetParent(p); }

}  // namespace

// Sums over the clipped box of half width w (scipy's uniform filter over a
// zero-padded image, scaled by the box, gives S and Q; n counts the box).
TEST(LocalThresholding, ExactEqualsNumpyBruteForce) {
    struct Case {
        const IImage::CType* type;
        CSize size;
        int w;
        double k;
        CLocalThresholding::EnLocalThresholdType rule;
        double offset = 0, spread = 0;  // spread 0: the type's usual random values
    } cases[] = {
        {&IMAGE_GREY_8, CSize(23, 19), 3, -0.1, CLocalThresholding::NIBLACK},
        {&IMAGE_GREY_8, CSize(23, 19), 2, 0.3, CLocalThresholding::SAUVOLA},
        {&IMAGE_GREY_16, CSize(13, 11, 9), 2, 0.2, CLocalThresholding::NIBLACK},
        {&IMAGE_GREY_16, CSize(13, 11, 9), 1, 0.5, CLocalThresholding::SAUVOLA},
        {&IMAGE_GREY_32, CSize(12, 10, 7), 3, -0.3, CLocalThresholding::NIBLACK},
        {&IMAGE_GREY_F, CSize(17, 15), 4, 0.25, CLocalThresholding::SAUVOLA},
        {&IMAGE_GREY_F, CSize(9, 8, 7), 2, -0.2, CLocalThresholding::NIBLACK},
        {&IMAGE_GREY_8, CSize(7, 6, 5), 9, 0.1, CLocalThresholding::NIBLACK},  // window beyond every extent
        {&IMAGE_GREY_8, CSize(8, 5), 0, 0.1, CLocalThresholding::NIBLACK},     // the pixel itself
        // Values near the top of the type within a small spread (floats near
        // 10^6 with a spread of 1): numpy sums them shifted by their minimum,
        // where Q / n - m m of the plain sums would lose the spread's digits.
        {&IMAGE_GREY_8, CSize(19, 17), 3, -0.3, CLocalThresholding::NIBLACK, 250, 5},
        {&IMAGE_GREY_16, CSize(13, 11, 9), 2, 0.7, CLocalThresholding::NIBLACK, 65535 - 12, 12},
        {&IMAGE_GREY_16, CSize(13, 11, 9), 2, 0.2, CLocalThresholding::SAUVOLA, 65535 - 12, 12},
        {&IMAGE_GREY_32, CSize(12, 10, 7), 3, -0.6, CLocalThresholding::NIBLACK, 4294967295.0 - 1001, 1000},
        {&IMAGE_GREY_32, CSize(21, 19), 4, 0.4, CLocalThresholding::SAUVOLA, 4294967295.0 - 1001, 1000},
        {&IMAGE_GREY_F, CSize(11, 9, 7), 2, -0.5, CLocalThresholding::NIBLACK, 7e6, 7},
        {&IMAGE_GREY_F, CSize(23, 21), 3, 0.5, CLocalThresholding::NIBLACK, 7e6, 7},
    };
    zarntest::CNumpyBatch batch;
    std::vector<std::function<void()>> checks;
    for (const Case& c : cases) {
        const double scale = c.spread > 0 ? c.spread
                             : *c.type == IMAGE_GREY_8 ? 250 : *c.type == IMAGE_GREY_16 ? 60000 : 3e9;
        auto in = Random(*c.type, c.size, 21, *c.type == IMAGE_GREY_F && c.spread == 0 ? 1000 : scale, c.offset);
        CImage out(IMAGE_BINARY_FG, c.size);
        CLocalThresholding lt;
        lt.SetParameters(c.w, c.k, c.rule);
        lt.Binarize(out, *in);
        const double r = *c.type == IMAGE_GREY_8 ? 127.5 : *c.type == IMAGE_GREY_16 ? 32767.5
                         : *c.type == IMAGE_GREY_32 ? 2147483647.5 : INFINITY;
        const std::string box = std::to_string(2 * c.w + 1);
        const bool shifted = c.spread > 0;
        const std::string body =
            "def box(x):\n    return scipy.ndimage.uniform_filter(np.pad(x, " + std::to_string(c.w) + "), size=" + box +
            ", mode='constant')[tuple(slice(" + std::to_string(c.w) + ", -" + std::to_string(c.w) +
            " or None) for _ in x.shape)] * " + box + "**x.ndim\n"
            "n = np.rint(box(np.ones_like(a0)))\n" +
            std::string(shifted ? "c = a0.min()\nd = a0 - c\nS = box(d)\nQ = box(d * d)\n" : "S = box(a0)\nQ = box(a0 * a0)\n") +
            Decide(c.rule == CLocalThresholding::NIBLACK ? "niblack" : "sauvola", c.k, r, *c.type, shifted);
        const std::size_t id = batch.Add(body, {Values(*in)}, Shape(c.size));
        checks.push_back([&batch, &c, id, got = telvtest::Pixels<std::uint8_t>(out)] {
            const std::vector<double> want = batch.Result(id);
            ASSERT_EQ(want.size(), got.size());
            int mismatches = 0;
            for (std::size_t i = 0; i < got.size(); ++i) mismatches += got[i] != std::uint8_t(want[i]);
            EXPECT_EQ(mismatches, 0) << c.type->ToString() << " " << c.size.ToString() << " w " << c.w;
        });
    }
    batch.Run();
    for (auto& check : checks) check();
}

// skimage pads by reflection, so only pixels whose window lies inside compare;
// its Niblack weight has the other sign.
TEST(LocalThresholding, ExactAgreesWithScikitImageInside) {
    const CSize size(40, 36);
    constexpr int w = 4;
    auto in = Random(IMAGE_GREY_8, size, 5, 250);
    zarntest::CNumpyBatch batch;
    std::vector<std::function<void()>> checks;
    for (auto rule : {CLocalThresholding::NIBLACK, CLocalThresholding::SAUVOLA}) {
        const double k = rule == CLocalThresholding::NIBLACK ? -0.2 : 0.3;
        CImage out(IMAGE_BINARY_FG, size);
        CLocalThresholding lt;
        lt.SetParameters(w, k, rule);
        lt.Binarize(out, *in);
        const std::string call = rule == CLocalThresholding::NIBLACK
                                     ? "skimage.filters.threshold_niblack(a0, window_size=9, k=0.2)"
                                     : "skimage.filters.threshold_sauvola(a0, window_size=9, k=0.3, r=127.5)";
        const std::size_t id = batch.Add(
            "T = " + call + "\nR = np.where(T >= 0, np.floor(T + 0.5), np.ceil(T - 0.5))\nout = a0 > R", {Values(*in)},
            Shape(size));
        checks.push_back([&batch, id, rule, got = telvtest::Pixels<std::uint8_t>(out)] {
            const std::vector<double> want = batch.Result(id);
            ASSERT_EQ(want.size(), got.size());
            int mismatches = 0, inside = 0;
            for (int y = w; y < 36 - w; ++y)
                for (int x = w; x < 40 - w; ++x, ++inside)
                    mismatches += got[std::size_t(y * 40 + x)] != std::uint8_t(want[std::size_t(y * 40 + x)]);
            EXPECT_LE(mismatches, inside / 200) << "rule " << rule;
        });
    }
    batch.Run();
    for (auto& check : checks) check();
}

TEST(LocalThresholding, ChecksProgressAndCancellation) {
    auto in = Random(IMAGE_GREY_8, CSize(6, 5), 1, 200);
    CImage out(IMAGE_BINARY_FG, CSize(6, 5)), small(IMAGE_BINARY_FG, CSize(5, 5)), grey(IMAGE_GREY_8, CSize(5, 5));
    CImage dbl(IMAGE_GREY_D, CSize(6, 5)), line(IMAGE_GREY_8, CSize(6)), line1(IMAGE_BINARY_FG, CSize(6));
    CImage bin(IMAGE_BINARY_FG, CSize(6, 5));
    zarntest::Zero(out, bin, dbl);
    auto run = [](IImage& o, const IImage& i, int w, int rule) {
        return [&o, &i, w, rule] {
            CLocalThresholding lt;
            lt.SetParameters(w, 0.1, CLocalThresholding::EnLocalThresholdType(rule));
            lt.Binarize(o, i);
        };
    };
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* what;
    } cases[] = {
        {"output type before sizes", run(grey, *in, 1, 0), "Invalid output image type, must be TELV::IMAGE_BINARY_FG."},
        {"sizes", run(small, *in, 1, 0), "Invalid output image - image sizes must coincide"},
        {"rule before dimension", run(line1, line, 1, 2), "Only local threshold type SAUVOLA and NIBLACK are implemented."},
        {"dimension", run(line1, line, 1, 0), "Local thresholding is implemented for 2d and 3d images, only."},
        {"double", run(out, dbl, 1, 1), "Local thresholding is not yet implemented for this image type."},
        {"binary", run(out, bin, 1, 0), "Local thresholding is not yet implemented for this image type."},
        {"negative window", run(out, *in, -1, 0), "Invalid window: the half width must not be negative."},
    };
    for (const Case& c : cases) EXPECT_EQ(telvtest::WhatOf(c.run), c.what) << c.name;
    for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(out)) ASSERT_EQ(v, 0);

    telvtest::RecordingProgress rec;
    CLocalThresholding lt;
    Connect(lt, rec);
    lt.Binarize(out, *in);
    EXPECT_EQ(rec.Calls().front(), (telvtest::ProgressCall{"Start", 5, "Busy..."}));
    EXPECT_EQ(rec.Count("Set"), 5);
    EXPECT_EQ(rec.Calls().back().op, "Finish");
    rec.Clear();
    rec.SetCanceled(true);
    CImage untouched(IMAGE_BINARY_FG, CSize(6, 5));
    zarntest::Zero(untouched);
    lt.Binarize(untouched, *in);
    EXPECT_EQ(rec.Ops(), (std::vector<std::string>{"Start", "Finish"}));
    for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(untouched)) ASSERT_EQ(v, 0);
}

// The fast windows are 2w + 2 wide (offsets -(w+1) .. w), mirrored at the
// border: scipy's uniform filter in 'mirror' mode over float64. The float
// statistics may move a threshold by a rounding step, so a pixel may differ
// only where its value lies within one step of numpy's threshold.
TEST(FastLocalThresholding, EqualsNumpyOverTheMirroredWindows) {
    struct Case {
        const IImage::CType* type;
        CSize size;
        int w;
        double k;
        CFastLocalThresholding::EnLocalThresholdType rule;
    } cases[] = {
        {&IMAGE_GREY_8, CSize(30, 25), 3, -0.1, CFastLocalThresholding::NIBLACK},
        {&IMAGE_GREY_8, CSize(14, 12, 11), 2, 0.3, CFastLocalThresholding::SAUVOLA},
        {&IMAGE_GREY_16, CSize(14, 12, 11), 3, 0.2, CFastLocalThresholding::NIBLACK},
        {&IMAGE_GREY_16, CSize(21, 19), 1, 0.4, CFastLocalThresholding::SAUVOLA},
        {&IMAGE_GREY_32, CSize(21, 19), 2, -0.2, CFastLocalThresholding::NIBLACK},
        {&IMAGE_GREY_F, CSize(13, 12, 10), 2, 0.25, CFastLocalThresholding::SAUVOLA},
        {&IMAGE_GREY_F, CSize(21, 19), 3, -0.25, CFastLocalThresholding::NIBLACK},
    };
    zarntest::CNumpyBatch batch;
    std::vector<std::function<void()>> checks;
    for (const Case& c : cases) {
        auto in = Random(*c.type, c.size, 33, *c.type == IMAGE_GREY_16 ? 3000 : *c.type == IMAGE_GREY_32 ? 5e5 : 250);
        CImage out(IMAGE_BINARY_FG, c.size);
        CFastLocalThresholding lt;
        lt.SetParameters(c.w, c.k, c.rule);
        lt.Binarize(out, *in);
        const double r = *c.type == IMAGE_GREY_8 ? 127.5 : *c.type == IMAGE_GREY_16 ? 32767.5
                         : *c.type == IMAGE_GREY_32 ? 2147483647.5 : INFINITY;
        const std::string size = std::to_string(2 * c.w + 2);
        const std::string body = "n = 1.0\nf = lambda x: scipy.ndimage.uniform_filter(x, size=" + size +
                                 ", mode='mirror')\nS = f(a0)\nQ = f(a0 * a0)\n" +
                                 Decide(c.rule == CFastLocalThresholding::NIBLACK ? "niblack" : "sauvola", c.k, r, *c.type) +
                                 "\nout = np.stack([out, np.abs(a0 - T) <= 1.0 + 1e-6 * np.abs(T)], axis=-1)";
        const std::size_t id = batch.Add(body, {Values(*in)}, Shape(c.size));
        checks.push_back([&batch, &c, id, got = telvtest::Pixels<std::uint8_t>(out)] {
            const std::vector<double> want = batch.Result(id);
            ASSERT_EQ(want.size(), 2 * got.size());
            int mismatches = 0;
            for (std::size_t i = 0; i < got.size(); ++i)
                if (got[i] != std::uint8_t(want[2 * i]) && want[2 * i + 1] == 0.0) ++mismatches;
            EXPECT_EQ(mismatches, 0) << c.type->ToString() << " " << c.size.ToString();
        });
    }
    batch.Run();
    for (auto& check : checks) check();
}

// 8-bit input is swept once with running window sums; that must give the
// filtered way's image bit for bit, on every vector unit. Odd sizes, windows
// wider than the image (mirrored more than once), a single column, row or
// slice, w 0, the widest streamed windows, window counts that are and are
// not powers of two, both rules, k 0. Besides the ramp, isolated 1s among 0s
// and 255s (window means that need the most bits) and a coin of 0s and 1s
// (means of exactly 1/2, where k 0 turns a last-bit difference into another
// pixel).
TEST(FastLocalThresholding, StreamedEqualsFiltered) {
    struct Case {
        CSize size;
        int w;
        double k;
    } cases[] = {
        {CSize(61, 47), 5, -0.2},     {CSize(5, 3), 6, 0.3},         {CSize(23, 19), 63, -0.1},
        {CSize(1, 9), 2, 0.2},        {CSize(11, 1), 4, -0.3},       {CSize(17, 13, 11), 7, -0.2},
        {CSize(31, 29, 27), 5, 0.25},  {CSize(9, 11, 1), 2, -0.3},    {CSize(4, 5, 3), 6, 0.2},
        {CSize(12, 10, 13), 0, -0.5}, {CSize(1, 1, 6), 1, 0.1},      {CSize(40, 3, 37), 7, 0.4},
    };
    // 0, 1 and 255 with the given chances, else any value.
    auto spiky = [](const CSize& size, std::uint32_t seed, double zeros, double ones, double full) {
        zarntest::CLcg rng(seed);
        auto img = std::make_unique<CImage>(IMAGE_GREY_8, size);
        for (std::int64_t z = 0; z < size.z; ++z)
            for (std::int64_t y = 0; y < size.y; ++y)
                for (std::int64_t x = 0; x < size.x; ++x) {
                    const double r = rng.Next();
                    At<std::uint8_t>(*img, x, y, z) = std::uint8_t(r < zeros                ? 0
                                                                   : r < zeros + ones        ? 1
                                                                   : r < zeros + ones + full ? 255
                                                                                             : std::floor(rng.Next() * 256));
                }
        return img;
    };
    for (const Case& c : cases) {
        // The coin (0 or 1) gives many windows whose mean is exactly 1/2.
        const std::unique_ptr<CImage> inputs[] = {Random(IMAGE_GREY_8, c.size, 7, 250),
                                                  spiky(c.size, 11, 0.45, 0.15, 0.2), spiky(c.size, 5, 0.5, 0.5, 0.0)};
        ASSERT_TRUE(Impl::FastThresholdingStreams(true, int(c.size.Dim()), c.w)) << c.size.ToString();
        // k = 0 thresholds at the rounded mean itself: a mean one step off x.5
        // flips the pixels of value x + 1.
        const std::pair<int, double> rules[] = {{0, c.k}, {1, c.k}, {0, 0.0}};
        for (const auto& in : inputs)
            for (const auto& [rule, k] : rules) {
                CImage filtered(IMAGE_BINARY_FG, c.size);
                Impl::FastThresholdingBinarize(filtered, *in, c.w, k, rule, false);
                for (Simd::EVectorUnit unit : Simd::SupportedUnits()) {
                    Simd::CForcedVectorUnit forced(unit);
                    CImage streamed(IMAGE_BINARY_FG, c.size);
                    Impl::FastThresholdingBinarize(streamed, *in, c.w, k, rule, true);
                    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(streamed), telvtest::Pixels<std::uint8_t>(filtered))
                        << c.size.ToString() << " w " << c.w << " rule " << rule << " k " << k << " "
                        << Simd::Name(unit);
                }
            }
    }
}

TEST(FastLocalThresholding, ChecksInOrderAndFloatRangeFromMinMax) {
    auto in = Random(IMAGE_GREY_8, CSize(6, 5), 1, 200);
    CImage out(IMAGE_BINARY_FG, CSize(6, 5)), small(IMAGE_BINARY_FG, CSize(5, 5)), grey(IMAGE_GREY_8, CSize(6, 5));
    CImage dbl(IMAGE_GREY_D, CSize(6, 5)), line(IMAGE_GREY_8, CSize(6)), line1(IMAGE_BINARY_FG, CSize(6));
    zarntest::Zero(out, dbl, line);
    auto run = [](IImage& o, const IImage& i, int w, int rule) {
        return [&o, &i, w, rule] {
            CFastLocalThresholding lt;
            lt.SetParameters(w, 0.1, CFastLocalThresholding::EnLocalThresholdType(rule));
            lt.Binarize(o, i);
        };
    };
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* what;
    } cases[] = {
        {"rule first", run(grey, dbl, 1, 3), "Unknown threshold computation type."},
        {"input type", run(grey, dbl, 1, 0), "Not implemented for this input image type."},
        {"output type", run(grey, *in, 1, 0), "Result image must be of MONO type."},
        {"sizes", run(small, *in, 1, 1), "Images must be equally large."},
        {"dimension", run(line1, line, 1, 0), "Invalid parameter: Image dimension must be 2 or 3."},
        {"window", run(out, *in, -2, 0), "Invalid mask center x '-1': exceeds mask size 1."},
    };
    for (const Case& c : cases) EXPECT_EQ(telvtest::WhatOf(c.run), c.what) << c.name;
    for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(out)) ASSERT_EQ(v, 0);
    // Float Sauvola: R = (max - min) / 2 from "MINMAX"; 0.5 gives T = m (1 + k (2 s - 1)).
    CImage f(IMAGE_GREY_F, CSize(4, 4)), fo(IMAGE_BINARY_FG, CSize(4, 4)), fo2(IMAGE_BINARY_FG, CSize(4, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) At<float>(f, x, y) = (x + y) % 2 ? 1.0f : 0.0f;
    CFastLocalThresholding lt;
    lt.SetParameters(0, 0.5, CFastLocalThresholding::SAUVOLA);
    lt.SetParameters(0, 1.5, CFastLocalThresholding::SAUVOLA);
    lt.Binarize(fo, f);  // R infinite: T = m (1 - k) = -0.25, every pixel above
    for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(fo)) EXPECT_EQ(v, 1);
    lt.SetParameters(0, 0.5, CFastLocalThresholding::SAUVOLA);
    lt.Binarize(fo, f);  // R infinite: T = m (1 - k) = 0.25 on the 2 x 2 windows
    CValueVector mm(2);
    mm.SetEntry(CValue_Key(0), new CValueDouble(0.0));
    mm.SetEntry(CValue_Key(1), new CValueDouble(1.0));
    CZarnHeaderTools::SetMetaInfo(f, CZarnHeaderTools::c_sMetaMinMax, mm);
    lt.Binarize(fo2, f);  // R 0.5, s 0.5: T = m = 0.5
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(fo), telvtest::Pixels<std::uint8_t>(fo2));
    lt.SetParameters(0, 1.5, CFastLocalThresholding::SAUVOLA);
    lt.Binarize(fo2, f);  // R 0.5, s 0.5: T = m = 0.5 whatever k
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(At<std::uint8_t>(fo2, x, y), (x + y) % 2) << x << "," << y;
    // A stored range with NaN or an infinity at an end counts as none: R
    // infinite, every pixel above T = m (1 - k) = -0.25 as without a range.
    for (const auto& stored : {std::make_pair(-HUGE_VAL, HUGE_VAL), std::make_pair(std::nan(""), 1.0),
                               std::make_pair(0.0, std::nan(""))}) {
        CValueVector odd(2);
        odd.SetEntry(CValue_Key(0), new CValueDouble(stored.first));
        odd.SetEntry(CValue_Key(1), new CValueDouble(stored.second));
        CZarnHeaderTools::SetMetaInfo(f, CZarnHeaderTools::c_sMetaMinMax, odd);
        CImage fo3(IMAGE_BINARY_FG, CSize(4, 4));
        lt.Binarize(fo3, f);
        for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(fo3)) EXPECT_EQ(v, 1) << stored.first << " " << stored.second;
    }
}

// Progress and cancel of both ways. The uncancelled run starts once with
// its total, reports steps of 1 that add up to it, asks once before the
// first piece and once after every step (total + 1 questions) and finishes.
// Cancelled after its n-th question, for every n the run reaches, it ends at
// the next question: the output is what it was at that question, no step
// follows, no Finish; between the question before and that one at most one
// piece changed (64 rows of a slice streamed, one slice filtered), and what
// was written agrees with the whole run.
TEST(FastLocalThresholding, ACancelEndsTheRunAtTheNextQuestion) {
    struct Case {
        const char* name;
        const IImage::CType* type;
        CSize size;
        int w;
        std::int64_t total;  // the steps the run must announce
        std::int64_t piece;  // the most pixels one step decides
    } cases[] = {
        {"filtered 3-D", &IMAGE_GREY_16, CSize(9, 8, 6), 2, 3 + 6, 9 * 8},
        {"filtered 3-D float", &IMAGE_GREY_F, CSize(7, 6, 5), 1, 3 + 5, 7 * 6},
        {"filtered 2-D", &IMAGE_GREY_16, CSize(9, 8), 2, 3 + 1, 9 * 8},
        {"streamed 2-D", &IMAGE_GREY_8, CSize(11, 150), 3, 3, 11 * 64},
        {"streamed 3-D", &IMAGE_GREY_8, CSize(10, 130, 3), 2, 3 * 3, 10 * 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = Random(*c.type, c.size, 5, *c.type == IMAGE_GREY_16 ? 3000 : 250);
        CImage out(IMAGE_BINARY_FG, c.size);
        auto run = [&](telvtest::RecordingProgress& sink) {
            for (std::int64_t z = 0; z < c.size.z; ++z)
                for (std::int64_t y = 0; y < c.size.y; ++y)
                    for (std::int64_t x = 0; x < c.size.x; ++x) At<std::uint8_t>(out, x, y, z) = 7;
            CFastLocalThresholding lt;
            lt.SetParameters(c.w, -0.2, CFastLocalThresholding::NIBLACK);
            Connect(lt, sink);
            lt.Binarize(out, *in);
            static_cast<CProgressProxy&>(lt.Progress()).RemoveParent();
            return telvtest::Pixels<std::uint8_t>(out);
        };
        telvtest::RecordingProgress all;
        const std::vector<std::uint8_t> whole = run(all);
        EXPECT_EQ(std::count(whole.begin(), whole.end(), 7), 0);
        ASSERT_EQ(all.Count("Start"), 1);
        EXPECT_EQ(all.Total(), c.total);
        EXPECT_EQ(all.StepsDone(), all.Total());
        EXPECT_EQ(all.Count("Step"), all.Total());
        EXPECT_EQ(all.Checks(), all.Total() + 1);
        EXPECT_EQ(all.Count("Finish"), 1);
        EXPECT_EQ(all.Ops().back(), "Finish");

        std::vector<std::uint8_t> before, atCancel, part;
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink, int n) {
                before.clear();
                atCancel.clear();
                sink.OnCheck([&](int k) {
                    if (k == n - 1) before = telvtest::Pixels<std::uint8_t>(out);
                    if (k == n) atCancel = telvtest::Pixels<std::uint8_t>(out);
                });
                part = run(sink);
            },
            [&](telvtest::RecordingProgress& sink, int n) {
                EXPECT_EQ(sink.Checks(), n);
                EXPECT_EQ(sink.Count("Step"), n - 1);
                EXPECT_EQ(sink.Count("Finish"), 0);
                EXPECT_EQ(part, atCancel) << "work done after the question that answered the cancel";
                if (n == 1) {
                    EXPECT_EQ(part, std::vector<std::uint8_t>(whole.size(), 7));
                }
                std::int64_t changed = 0;
                for (std::size_t i = 0; i < part.size(); ++i) {
                    if (part[i] != 7) {
                        ASSERT_EQ(part[i], whole[i]) << i;
                    }
                    if (n > 1 && part[i] != before[i]) ++changed;
                }
                EXPECT_LE(changed, c.piece) << "more than one piece of work between two questions";
            });
        EXPECT_EQ(cancelled, all.Checks());
    }
}

// A bright 16-bit region with unit noise: m*m in float exceeds the mean of
// the squares, so the variance comes out negative. Clamped at 0 the
// threshold is the mean and the darker pixels stay background; unclamped the
// NaN threshold would make every pixel foreground.
TEST(FastLocalThresholding, NegativeVarianceResidueIsClamped) {
    CImage in(IMAGE_GREY_16, CSize(24, 20)), out(IMAGE_BINARY_FG, CSize(24, 20));
    zarntest::CLcg rng(2);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) At<std::uint16_t>(in, x, y) = std::uint16_t(60000 + (rng.Next() < 0.5 ? 0 : 1));
    CFastLocalThresholding lt;
    lt.SetParameters(3, -0.1, CFastLocalThresholding::NIBLACK);
    lt.Binarize(out, in);
    int darkForeground = 0, dark = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
            if (At<std::uint16_t>(in, x, y) == 60000) {
                ++dark;
                darkForeground += At<std::uint8_t>(out, x, y);
            }
    ASSERT_GT(dark, 0);
    EXPECT_EQ(darkForeground, 0);
}

TEST(Otsu, WorkedHistograms) {
    using H = std::vector<std::uint64_t>;
    H occupied(256, 0);
    for (int i = 10; i <= 20; ++i) occupied[std::size_t(i)] = std::uint64_t(1 + (i * 7) % 5);
    struct Case {
        const char* name;
        H histogram;
        std::uint64_t want;
    } cases[] = {
        {"empty", {}, 0},
        {"all zero", H(256, 0), 0},
        {"single bin", {0, 0, 9, 0}, 0},
        {"two bins", {0, 0, 3, 0, 0, 0, 0, 5, 0}, 3},
        {"two bins at the ends", {4, 0, 0, 0, 4}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(COtsu::CalculateThreshold(c.histogram), c.want) << c.name;
    const std::uint64_t t = COtsu::CalculateThreshold(occupied);
    EXPECT_GT(t, 10u);
    EXPECT_LE(t, 20u);
}

TEST(Otsu, BinarizeAgreesWithScikitImagePlusOne) {
    zarntest::CNumpyBatch batch;
    std::vector<std::function<void()>> checks;
    for (const IImage::CType* type : {&IMAGE_GREY_8, &IMAGE_GREY_16}) {
        const CSize size(31, 27, 5);
        CImage in(*type, size), out(IMAGE_BINARY_FG, size);
        zarntest::CLcg rng(8);
        const double scale = *type == IMAGE_GREY_8 ? 1.0 : 10.0;
        for (std::int64_t z = 0; z < size.z; ++z)
            for (std::int64_t y = 0; y < size.y; ++y)
                for (std::int64_t x = 0; x < size.x; ++x) {
                    // Two populations around 60 and 170 (x scale).
                    const double v = (rng.Next() < 0.4 ? 60 : 170) + 40 * (rng.Next() - 0.5);
                    if (*type == IMAGE_GREY_8) At<std::uint8_t>(in, x, y, z) = std::uint8_t(v);
                    else At<std::uint16_t>(in, x, y, z) = std::uint16_t(v * scale);
                }
        telvtest::RecordingProgress rec;
        COtsu otsu;
        Connect(otsu, rec);
        otsu.Binarize(out, in);
        const std::size_t id = batch.Add(
            "out = [skimage.filters.threshold_otsu(a0.astype(np.uint16 if a0.max() > 255 else np.uint8))]",
            {Values(in)}, Shape(size));
        checks.push_back([&batch, id, type, v = Values(in), got = telvtest::Pixels<std::uint8_t>(out)] {
            const std::vector<double> t = batch.Result(id);
            ASSERT_EQ(t.size(), 1u);
            for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(got[i], v[i] >= t[0] + 1 ? 1 : 0) << type->ToString();
        });
        EXPECT_EQ(rec.Ops(), (std::vector<std::string>{"Start", "Step", "Step", "Step", "Finish"}));
        EXPECT_EQ(rec.Calls().front().caption, "Binarizing with Otsu's threshold ...");
    }
    batch.Run();
    for (auto& check : checks) check();
}

namespace {

// Otsu's rule as the definition states it: every split t evaluated anew in
// single precision (class means as sums of count * bin / class size, the
// variance as the sum of (d * p) * d over the bins, ascending), the first
// strictly largest variance winning. Two facts keep it affordable: bins
// without pixels add exact zeros to every sum, so only occupied bins are
// summed; and a split just above an empty bin has the classes of the split
// below it and so the same variance, which cannot win as it is not first.
std::uint64_t OtsuByDefinition(const std::vector<std::uint64_t>& h) {
    const std::size_t N = h.size();
    if (N == 0) return 0;
    std::uint64_t S = 0;
    for (std::uint64_t c : h) S += c;
    std::vector<float> p(N);
    for (std::size_t i = 0; i < N; ++i) p[i] = float(h[i]) / float(S);
    float muT = 0.0f;
    for (std::size_t i = 0; i < N; ++i) muT += float(i) * p[i];
    std::vector<std::size_t> occupied;
    for (std::size_t i = 0; i < N; ++i)
        if (h[i]) occupied.push_back(i);
    float best = 0.0f;
    std::uint64_t bestT = 0;
    std::uint64_t S0 = 0;
    for (std::size_t t = 1; t < N; ++t) {
        S0 += h[t - 1];
        if (S0 == 0) continue;
        const std::uint64_t S1 = S - S0;
        if (S1 == 0) break;
        if (h[t - 1] == 0) continue;
        float mu0 = 0.0f, mu1 = 0.0f;
        for (std::size_t j : occupied)
            if (j < t) mu0 += float(float(h[j]) * float(j)) / float(S0);
            else mu1 += float(float(h[j]) * float(j)) / float(S1);
        const float d0 = mu0 - muT, d1 = mu1 - muT;
        float sigma = 0.0f;
        for (std::size_t j : occupied)
            if (j < t) sigma += (d0 * p[j]) * d0;
        for (std::size_t j : occupied)
            if (j >= t) sigma += (d1 * p[j]) * d1;
        if (sigma > best) {
            best = sigma;
            bestT = t;
        }
    }
    return bestT;
}

}  // namespace

TEST(Otsu, ThresholdIsTheExhaustiveRulesOnFullRangeHistograms) {
    using H = std::vector<std::uint64_t>;
    zarntest::CLcg rng(31);
    auto clusters = [&rng](std::size_t samples, double a, double wa, double b, double wb, double share) {
        H h(65536, 0);
        for (std::size_t i = 0; i < samples; ++i) {
            const bool first = rng.Next() < share;
            double v = 0;
            for (int k = 0; k < 4; ++k) v += rng.Next() - 0.5;  // about normal, sd 0.58
            v = (first ? a : b) + v * (first ? wa : wb);
            h[std::size_t(std::clamp(v, 0.0, 65535.0))] += 1;
        }
        return h;
    };
    H flat(65536, 0), heavy(65536, 0), narrow(65536, 0), bytes(256, 0);
    // Every 8th bin over the full range with nearly equal counts: the
    // variance is flat near its top, where float rounding decides.
    for (std::size_t i = 0; i < 65536; i += 8) flat[i] = 1000 + std::uint64_t(rng.Next() * 20);
    flat[65535] = 7;
    // Counts beyond 32 bits in three peaks over a thin background.
    for (std::size_t i = 0; i < 65536; i += 5)
        heavy[i] = 1 + std::uint64_t(3e9 * (std::exp(-std::pow((double(i) - 9000.0) / 900.0, 2)) +
                                            0.6 * std::exp(-std::pow((double(i) - 30000.0) / 3000.0, 2)) +
                                            0.8 * std::exp(-std::pow((double(i) - 52000.0) / 1500.0, 2))));
    for (std::size_t i = 30000; i <= 30200; ++i) narrow[i] = std::uint64_t(1 + rng.Next() * 50);
    for (std::size_t i = 0; i < 256; ++i) bytes[i] = std::uint64_t(rng.Next() * 100);
    struct Case {
        const char* name;
        H histogram;
    } cases[] = {
        {"7680 voxels in two clusters over the full range", clusters(7680, 16000, 16000, 47000, 18000, 0.45)},
        {"20000 voxels, one wide and one narrow cluster", clusters(20000, 20000, 30000, 50000, 6000, 0.7)},
        {"flat over the full range", flat},
        {"three peaks, counts beyond 32 bits", heavy},
        {"201 bins in the middle", narrow},
        {"8-bit noise", bytes},
    };
    for (const Case& c : cases) EXPECT_EQ(COtsu::CalculateThreshold(c.histogram), OtsuByDefinition(c.histogram)) << c.name;

    // Binarizing a full-range 16-bit volume of 7680 voxels: the pixels at or
    // above the rule's threshold are foreground.
    const CSize size(20, 16, 24);
    CImage in(IMAGE_GREY_16, size), out(IMAGE_BINARY_FG, size);
    H h(65536, 0);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                const auto v = std::uint16_t(rng.Next() < 0.5 ? rng.Next() * 30000 : 65535 - rng.Next() * 25000);
                At<std::uint16_t>(in, x, y, z) = v;
                ++h[v];
            }
    const std::uint64_t t = OtsuByDefinition(h);
    ASSERT_GT(t, 0u);
    COtsu otsu;
    const auto start = std::chrono::steady_clock::now();
    otsu.Binarize(out, in);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x)
                ASSERT_EQ(At<std::uint8_t>(out, x, y, z), At<std::uint16_t>(in, x, y, z) >= t ? 1 : 0);
    // The exhaustive scan took 26 s here; a linear one takes milliseconds.
    EXPECT_LT(seconds, 3.0);
}

// Pixels at the lowest and the highest value of each type are counted in
// the histogram and binarized on their side of the threshold.
TEST(Otsu, BinarizeCountsTheLowestAndHighestValueOfEachType) {
    struct Case {
        const IImage::CType* type;
        std::vector<std::pair<std::uint32_t, int>> values;  // value, pixels
    } cases[] = {
        {&IMAGE_GREY_8, {{0, 12}, {255, 5}}},
        {&IMAGE_GREY_8, {{0, 3}, {1, 4}, {254, 6}, {255, 9}}},
        {&IMAGE_GREY_8, {{250, 5}, {253, 2}, {255, 11}}},
        {&IMAGE_GREY_16, {{0, 12}, {65535, 5}}},
        {&IMAGE_GREY_16, {{0, 3}, {1, 4}, {65534, 6}, {65535, 9}}},
        {&IMAGE_GREY_16, {{1900, 7}, {40000, 3}, {65535, 10}}},
        {&IMAGE_GREY_16, {{65533, 4}, {65535, 8}}},
        {&IMAGE_GREY_16, {{0, 9}, {2, 3}}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint64_t> h(*c.type == IMAGE_GREY_8 ? 256 : 65536, 0);
        std::vector<std::uint32_t> pixels;
        for (const auto& [value, count] : c.values) {
            pixels.insert(pixels.end(), std::size_t(count), value);
            h[value] += std::uint64_t(count);
        }
        const std::uint64_t t = OtsuByDefinition(h);
        SCOPED_TRACE(std::string(c.type->ToString()) + " up to " + std::to_string(pixels.back()) + ", threshold " + std::to_string(t));
        // Two populations or more: the threshold parts the lowest from the highest.
        ASSERT_GT(t, pixels.front());
        ASSERT_LE(t, pixels.back());
        const CSize size(std::int64_t(pixels.size()), 1);
        CImage in(*c.type, size), out(IMAGE_BINARY_FG, size);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (*c.type == IMAGE_GREY_8) At<std::uint8_t>(in, std::int64_t(i), 0) = std::uint8_t(pixels[i]);
            else At<std::uint16_t>(in, std::int64_t(i), 0) = std::uint16_t(pixels[i]);
        }
        COtsu otsu;
        otsu.Binarize(out, in);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            EXPECT_EQ(At<std::uint8_t>(out, std::int64_t(i), 0), pixels[i] >= t ? 1 : 0) << "pixel of " << pixels[i];
    }
}

TEST(Otsu, FullRangeHistogramInLinearTime) {
    // Every one of the 65536 bins occupied: the worst case for the rounding
    // bound, and 65535 splits of 65536 bins each for an exhaustive scan.
    std::vector<std::uint64_t> h(65536);
    zarntest::CLcg rng(5);
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = 1 + std::uint64_t(500 * (std::exp(-std::pow((double(i) - 20000.0) / 8000.0, 2)) +
                                        std::exp(-std::pow((double(i) - 45000.0) / 12000.0, 2))) +
                                 rng.Next() * 20);
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t t = COtsu::CalculateThreshold(h);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(t, 20000u);
    EXPECT_LT(t, 45000u);
    EXPECT_LT(seconds, 3.0);
}

TEST(Otsu, ChecksAndCancellation) {
    CImage in(IMAGE_GREY_8, CSize(4, 4)), out(IMAGE_BINARY_FG, CSize(4, 4)), grey(IMAGE_GREY_8, CSize(3, 4));
    CImage g32(IMAGE_GREY_32, CSize(4, 4)), small(IMAGE_BINARY_FG, CSize(3, 4)), in16(IMAGE_GREY_16, CSize(4, 4));
    zarntest::Zero(in, out, in16);
    COtsu otsu;
    EXPECT_EQ(telvtest::WhatOf([&] { otsu.Binarize(grey, in); }),
              "Invalid output image type, must be TELV::IMAGE_BINARY_FG. ");
    EXPECT_EQ(telvtest::WhatOf([&] { otsu.Binarize(small, in); }), "Invalid output image - image sizes must coincide ");
    EXPECT_EQ(telvtest::WhatOf([&] { otsu.Binarize(out, g32); }), "Input image type 'IMAGE_GREY_32' not supported. ");
    telvtest::RecordingProgress rec;
    Connect(otsu, rec);
    rec.SetCanceled(true);
    otsu.Binarize(out, in);
    EXPECT_EQ(rec.Ops(), (std::vector<std::string>{"Start", "Finish"}));
    rec.Clear();
    otsu.Binarize(out, in16);
    EXPECT_EQ(rec.Ops(), (std::vector<std::string>{"Start", "Step", "Finish"}));
    for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(out)) ASSERT_EQ(v, 0);
    // A constant image: threshold 0, every pixel foreground.
    rec.SetCanceled(false);
    otsu.Binarize(out, in);
    for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(out)) ASSERT_EQ(v, 1);
}
