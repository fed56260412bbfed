// The exact local thresholders: small cases with known answers, a window
// summed afresh per pixel as reference on random 2-D and 3-D images, the
// thresholds of scikit-image away from the border, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../../../ZarnLib/tests/Filter/NumpyPeer.h"
#include "ZarnThresholdsDistances/ExactThresholders.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;

namespace {

template <class T>
std::vector<std::uint8_t> Binarize(bool sauvola, const CSize& size, const std::vector<T>& values, int w, float k) {
    auto in = MakeImage<T>(sizeof(T) == 1 ? IMAGE_GREY_8 : IMAGE_GREY_16, size, values);
    CImage out(IMAGE_BINARY_FG, size);
    bool done;
    if (sauvola)
        done = CSauvolaThresholder<T>(w, k).Threshold(*in, out);
    else
        done = CNiblackThresholder<T>(w, k).Threshold(*in, out);
    EXPECT_TRUE(done);
    return Pixels<std::uint8_t>(out);
}

// The rule written out plainly: the clipped window summed for every pixel.
template <class T>
std::vector<std::uint8_t> Reference(bool sauvola, const CSize& size, const std::vector<T>& v, int w, float kf) {
    const std::int64_t nx = size.x, ny = size.y, nz = size.Dim() == 3 ? size.z : 1;
    const double k = kf, r = sizeof(T) == 1 ? 127.0 : 32767.0, top = sizeof(T) == 1 ? 255.0 : 65535.0;
    std::vector<std::uint8_t> out;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y)
            for (std::int64_t x = 0; x < nx; ++x) {
                // Two passes over the window: the mean, then the squares of
                // the differences from it.
                double s = 0, q = 0, n = 0;
                for (int pass = 0; pass < 2; ++pass)
                    for (std::int64_t c = std::max<std::int64_t>(0, z - w); c <= std::min(nz - 1, z + w); ++c)
                        for (std::int64_t b = std::max<std::int64_t>(0, y - w); b <= std::min(ny - 1, y + w); ++b)
                            for (std::int64_t a = std::max<std::int64_t>(0, x - w); a <= std::min(nx - 1, x + w); ++a) {
                                const double g = v[static_cast<std::size_t>((c * ny + b) * nx + a)];
                                if (pass == 0) {
                                    s += g;
                                    n += 1;
                                } else {
                                    q += (g - s / n) * (g - s / n);
                                }
                            }
                const double m = s / n, sd = std::sqrt(q / n);
                double t = sauvola ? ((sd / r - 1.0) * k + 1.0) * m + 0.5 : sd * k + m + 0.5;
                t = std::clamp(t, 0.0, top);
                out.push_back(v[static_cast<std::size_t>((z * ny + y) * nx + x)] > static_cast<std::uint64_t>(t) ? 1 : 0);
            }
    return out;
}

template <class T>
std::vector<T> Random(std::size_t n, std::uint32_t seed, double top) {
    zarntest::CLcg rng(seed);
    std::vector<T> v(n);
    for (auto& e : v) e = static_cast<T>(rng.Next() * top);
    return v;
}

// Values at the top of the type within a small spread.
template <class T>
std::vector<T> NearTheTop(std::size_t n, std::uint32_t seed, int spread) {
    std::vector<T> v = Random<T>(n, seed, spread);
    for (auto& e : v) e = static_cast<T>(std::numeric_limits<T>::max() - e);
    return v;
}

}  // namespace

TEST(ExactThresholders, KnownCases) {
    const struct {
        const char* name;
        bool sauvola;
        CSize size;
        std::vector<std::uint16_t> values;  // 8-bit cases keep to 0 .. 255
        bool sixteen;
        int w;
        float k;
        std::vector<std::uint8_t> want;
    } cases[] = {
        // m = sd = 32767.5, t = trunc(32767.5 - 0.2 * 32767.5 + 0.5) = 26214.
        {"16-bit 2x2 niblack", false, CSize(2, 2), {0, 0, 65535, 65535}, true, 1, -0.2f, {0, 0, 1, 1}},
        {"constant niblack k 0.5", false, CSize(3, 3), {100}, false, 1, 0.5f, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"constant niblack k -0.5", false, CSize(3, 3), {100}, false, 1, -0.5f, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // T' = 100 * 0.5 + 0.5 = 50.5, t = 50.
        {"constant sauvola", true, CSize(3, 2), {100}, false, 2, 0.5f, {1, 1, 1, 1, 1, 1}},
        {"window 0 marks nothing", false, CSize(4, 2), {0, 9, 200, 3, 255, 1, 7, 80}, false, 0, -0.2f,
         {0, 0, 0, 0, 0, 0, 0, 0}},
        // A threshold above 255 is clamped: even 255 is not above it.
        {"clamped at 255", false, CSize(4, 1), {0, 255, 0, 255}, false, 1, 10.0f, {0, 0, 0, 0}},
        // A negative threshold is clamped to 0: every pixel above 0 is foreground.
        {"clamped at 0", false, CSize(4, 1), {0, 255, 1, 255}, false, 1, -10.0f, {0, 1, 1, 1}},
        // Narrower than the window: every pixel sees the whole row (m = 50.75).
        {"narrower than the window", false, CSize(4, 1), {10, 20, 30, 143}, false, 6, 0.0f, {0, 0, 0, 1}},
        // Sauvola, 16-bit, R = 32767, k = 0.5: T' = 25969.34, t = 25969.
        {"16-bit 2x2 sauvola", true, CSize(2, 2), {0, 22477, 65535, 32768}, true, 1, 0.5f, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> got;
        if (c.sixteen) {
            got = Binarize<std::uint16_t>(c.sauvola, c.size, c.values, c.w, c.k);
        } else {
            std::vector<std::uint8_t> v(c.values.begin(), c.values.end());
            got = Binarize<std::uint8_t>(c.sauvola, c.size, v, c.w, c.k);
        }
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(ExactThresholders, WindowCountsAtCornersAndInside) {
    // W = 1, k = 0: the threshold is the rounded window mean. A bright pixel B
    // and a probe p share the probe's window of n pixels (8 at a 3-D corner,
    // 27 inside, 4 at a 2-D corner), B + 8 = 8 n: a probe of 8 equals its
    // threshold (background), a probe of 9 lies above it.
    const struct {
        CSize size;
        std::int64_t qx, qy, qz;  // the probe; the bright pixel is at (1, 1, 1) or (1, 1)
        int n;
    } cases[] = {{CSize(5, 5, 5), 0, 0, 0, 8}, {CSize(5, 5, 5), 2, 2, 2, 27}, {CSize(5, 5), 0, 0, 0, 4}};
    for (const auto& c : cases)
        for (int probe : {8, 9}) {
            CImage in(IMAGE_GREY_8, c.size);
            std::memset(in.Buffer().Ptr(), 0, in.Buffer().Size());
            telvtest::At<std::uint8_t>(in, 1, 1, c.size.Dim() == 3 ? 1 : 0) = static_cast<std::uint8_t>(8 * c.n - 8);
            telvtest::At<std::uint8_t>(in, c.qx, c.qy, c.qz) = static_cast<std::uint8_t>(probe);
            CImage out(IMAGE_BINARY_FG, c.size);
            ASSERT_TRUE(CNiblackThresholder<std::uint8_t>(1, 0.0f).Threshold(in, out));
            EXPECT_EQ(telvtest::At<std::uint8_t>(out, c.qx, c.qy, c.qz), probe - 8) << c.size.ToString() << " n " << c.n;
        }
}

// Every window size, up to larger than the image, on 2-D and 3-D images of
// both pixel types against the plain per-pixel sums.
TEST(ExactThresholders, EqualThePerPixelWindowSums) {
    const struct {
        CSize size;
        int w;
    } cases[] = {{CSize(13, 9), 1}, {CSize(13, 9), 3}, {CSize(13, 9), 20}, {CSize(7, 6, 5), 1},
                 {CSize(7, 6, 5), 2}, {CSize(7, 6, 5), 9}, {CSize(1, 8, 3), 2}, {CSize(9, 1), 2}};
    std::uint32_t seed = 1;
    for (const auto& c : cases)
        for (bool sauvola : {false, true})
            for (float k : {-0.2f, 0.5f}) {
                const std::size_t n = static_cast<std::size_t>(c.size.Volume());
                const auto v8 = Random<std::uint8_t>(n, ++seed, 256);
                EXPECT_EQ(Binarize<std::uint8_t>(sauvola, c.size, v8, c.w, k),
                          Reference<std::uint8_t>(sauvola, c.size, v8, c.w, k))
                    << c.size.ToString() << " w " << c.w << " sauvola " << sauvola << " k " << k;
                const auto v16 = Random<std::uint16_t>(n, ++seed, 65536);
                EXPECT_EQ(Binarize<std::uint16_t>(sauvola, c.size, v16, c.w, k),
                          Reference<std::uint16_t>(sauvola, c.size, v16, c.w, k))
                    << c.size.ToString() << " w " << c.w << " sauvola " << sauvola << " k " << k << " 16-bit";
                const auto top16 = NearTheTop<std::uint16_t>(n, ++seed, 9);
                EXPECT_EQ(Binarize<std::uint16_t>(sauvola, c.size, top16, c.w, k),
                          Reference<std::uint16_t>(sauvola, c.size, top16, c.w, k))
                    << c.size.ToString() << " w " << c.w << " sauvola " << sauvola << " k " << k << " 16-bit near the top";
            }
}

// The thresholds of windows of values near the top of the type (8-bit 250 to
// 255, 16-bit 65523 to 65535) against numpy's mean and population deviation
// of each clipped window: the deviation's share k sd of the threshold within
// 1e-9 of numpy's (Q / n - m m of the sums loses about 1e-7 of it at 16 bit).
TEST(ExactThresholders, ThresholdsNearTheTopAgreeWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    struct StJob {
        std::size_t id;
        std::vector<double> got;
        float k;
        std::string what;
    };
    std::vector<StJob> jobs;
    zarntest::CNumpyBatch batch;
    std::uint32_t seed = 90;
    for (const CSize& size : {CSize(17, 13), CSize(9, 8, 7)})
        for (int w : {1, 3})
            for (bool sauvola : {false, true})
                for (bool sixteen : {false, true}) {
                    const float k = sauvola ? 0.34f : -0.2f;
                    const std::size_t n = static_cast<std::size_t>(size.Volume());
                    std::vector<double> values, got;
                    if (sixteen) {
                        const auto v = NearTheTop<std::uint16_t>(n, ++seed, 13);
                        values.assign(v.begin(), v.end());
                        auto in = MakeImage<std::uint16_t>(IMAGE_GREY_16, size, v);
                        if (sauvola)
                            CSauvolaThresholder<std::uint16_t>(w, k).Thresholds(*in, got);
                        else
                            CNiblackThresholder<std::uint16_t>(w, k).Thresholds(*in, got);
                    } else {
                        const auto v = NearTheTop<std::uint8_t>(n, ++seed, 6);
                        values.assign(v.begin(), v.end());
                        auto in = MakeImage<std::uint8_t>(IMAGE_GREY_8, size, v);
                        if (sauvola)
                            CSauvolaThresholder<std::uint8_t>(w, k).Thresholds(*in, got);
                        else
                            CNiblackThresholder<std::uint8_t>(w, k).Thresholds(*in, got);
                    }
                    const std::vector<int> shape = size.Dim() == 3 ? std::vector<int>{int(size.z), int(size.y), int(size.x)}
                                                                   : std::vector<int>{int(size.y), int(size.x)};
                    // Per window: the mean and numpy's std (two passes).
                    const std::string body =
                        "out = []\nfor i in np.ndindex(a0.shape):\n"
                        "    win = a0[tuple(slice(max(0, j - " + std::to_string(w) + "), j + " + std::to_string(w + 1) +
                        ") for j in i)]\n    out += [win.mean(), win.std()]\n";
                    jobs.push_back({batch.Add(body, {values}, shape), got, k,
                                    size.ToString() + " w " + std::to_string(w) + (sauvola ? " sauvola" : " niblack") +
                                        (sixteen ? " 16" : " 8")});
                }
    batch.Run();
    for (const StJob& j : jobs) {
        SCOPED_TRACE(j.what);
        const std::vector<double> want = batch.Result(j.id);
        ASSERT_EQ(want.size(), 2 * j.got.size());
        const bool sauvola = j.what.find("sauvola") != std::string::npos;
        const double r = j.what.back() == '6' ? 32767.0 : 127.0, k = j.k;
        std::size_t bad = 0;
        for (std::size_t i = 0; i < j.got.size(); ++i) {
            const double m = want[2 * i], sd = want[2 * i + 1];
            const double t = sauvola ? ((sd / r - 1.0) * k + 1.0) * m : sd * k + m;
            const double share = sauvola ? std::fabs(k * m * sd / r) : std::fabs(k * sd);
            if (!(std::fabs(j.got[i] - t) <= 1e-9 * share + 4e-16 * m)) ++bad;
        }
        EXPECT_EQ(bad, 0u);
    }
}

// scikit-image's Niblack is m - k s, so it gets -k; its Sauvola takes R as r.
// Its windows are reflected at the border, ours clipped: pixels at least W
// from the border are compared, thresholds rather than masks.
TEST(ExactThresholders, ThresholdsOfScikitImageInside) {
    TELV_REQUIRE_PYTHON("numpy, scipy, skimage");
    struct StJob {
        std::size_t id;
        std::vector<double> got;
        CSize size;
        int w;
        std::string what;
    };
    std::vector<StJob> jobs;
    zarntest::CNumpyBatch batch;
    std::uint32_t seed = 40;
    for (const CSize& size : {CSize(31, 23), CSize(15, 14, 13)})
        for (int w : {1, 3})
            for (bool sauvola : {false, true})
                for (bool sixteen : {false, true}) {
                    const float k = sauvola ? 0.34f : -0.2f;
                    const std::size_t n = static_cast<std::size_t>(size.Volume());
                    std::vector<double> values;
                    std::vector<double> got;
                    if (sixteen) {
                        const auto v = Random<std::uint16_t>(n, ++seed, 65536);
                        values.assign(v.begin(), v.end());
                        auto in = MakeImage<std::uint16_t>(IMAGE_GREY_16, size, v);
                        if (sauvola)
                            CSauvolaThresholder<std::uint16_t>(w, k).Thresholds(*in, got);
                        else
                            CNiblackThresholder<std::uint16_t>(w, k).Thresholds(*in, got);
                    } else {
                        const auto v = Random<std::uint8_t>(n, ++seed, 256);
                        values.assign(v.begin(), v.end());
                        auto in = MakeImage<std::uint8_t>(IMAGE_GREY_8, size, v);
                        if (sauvola)
                            CSauvolaThresholder<std::uint8_t>(w, k).Thresholds(*in, got);
                        else
                            CNiblackThresholder<std::uint8_t>(w, k).Thresholds(*in, got);
                    }
                    const std::string ws = std::to_string(2 * w + 1), ks = std::to_string(double(k));
                    const std::string body =
                        sauvola ? "out = skimage.filters.threshold_sauvola(a0, window_size=" + ws + ", k=" + ks +
                                      ", r=" + (sixteen ? "32767" : "127") + ")"
                                : "out = skimage.filters.threshold_niblack(a0, window_size=" + ws + ", k=-(" + ks + "))";
                    const std::vector<int> shape = size.Dim() == 3 ? std::vector<int>{int(size.z), int(size.y), int(size.x)}
                                                                   : std::vector<int>{int(size.y), int(size.x)};
                    jobs.push_back({batch.Add(body, {values}, shape), got, size, w,
                                    size.ToString() + " w " + std::to_string(w) + (sauvola ? " sauvola" : " niblack") +
                                        (sixteen ? " 16" : " 8")});
                }
    batch.Run();
    for (const StJob& j : jobs) {
        const std::vector<double> want = batch.Result(j.id);
        ASSERT_EQ(want.size(), j.got.size()) << j.what;
        const std::int64_t nx = j.size.x, ny = j.size.y, nz = j.size.Dim() == 3 ? j.size.z : 1;
        std::size_t compared = 0, bad = 0;
        for (std::int64_t z = 0; z < nz; ++z)
            for (std::int64_t y = 0; y < ny; ++y)
                for (std::int64_t x = 0; x < nx; ++x) {
                    const bool inside = x >= j.w && x < nx - j.w && y >= j.w && y < ny - j.w &&
                                        (nz == 1 || (z >= j.w && z < nz - j.w));
                    if (!inside) continue;
                    const std::size_t i = static_cast<std::size_t>((z * ny + y) * nx + x);
                    ++compared;
                    if (std::fabs(j.got[i] - want[i]) > 1e-6 * std::max(1.0, std::fabs(want[i]))) ++bad;
                }
        EXPECT_GT(compared, 0u) << j.what;
        EXPECT_EQ(bad, 0u) << j.what;
    }
}

TEST(ExactThresholders, RefusalsAndPrecisionMessage) {
    // Output extents differing: false, output untouched.
    auto in = MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 4), {1, 2, 3});
    CImage smaller(IMAGE_BINARY_FG, CSize(3, 4));
    std::memset(smaller.Buffer().Ptr(), 7, smaller.Buffer().Size());
    EXPECT_FALSE(CNiblackThresholder<std::uint8_t>(1, -0.2f).Threshold(*in, smaller));
    EXPECT_EQ(Pixels<std::uint8_t>(smaller), std::vector<std::uint8_t>(12, 7));

    CImage out(IMAGE_BINARY_FG, CSize(4, 4));
    CImage grey8out(IMAGE_GREY_8, CSize(4, 4));
    auto in16 = MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(4, 4), {1});
    telvtest::ExpectExceptionTable({
        {"negative window", [&] { CNiblackThresholder<std::uint8_t>(-1, -0.2f).Threshold(*in, out); },
         {telvtest::ExKind::Generic, "The window size must not be negative (-1).", "CNiblackThresholder"}},
        {"input of another type", [&] { CSauvolaThresholder<std::uint8_t>(1, 0.5f).Threshold(*in16, out); },
         {telvtest::ExKind::Generic,
          "Input image type IMAGE_GREY_16 does not match the thresholder's pixel type IMAGE_GREY_8.",
          "CSauvolaThresholder"}},
        {"output not binary", [&] { CNiblackThresholder<std::uint8_t>(1, 0.5f).Threshold(*in, grey8out); },
         {telvtest::ExKind::Generic, "Output image type IMAGE_GREY_8 is not IMAGE_BINARY_FG.", "CNiblackThresholder"}},
        // An infinite coefficient on a flat window: 0 * inf is not a number.
        {"niblack precision", [&] { CNiblackThresholder<std::uint8_t>(1, INFINITY).Threshold(*in, out); },
         {telvtest::ExKind::Generic,
          "The machine precision on this system is not sufficient for computing the required statistics for Niblack "
          "thresholding in this image. Please try converting this image to a smaller data type!",
          "CNiblackThresholder"}},
    });
    // Sauvola's message; the pixels before the failing one are written: the
    // first row varies (finite thresholds with k = inf would still be
    // infinite), so a flat image fails at its first pixel and writes nothing.
    auto flat = MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(3, 3), {0});
    CImage out3(IMAGE_BINARY_FG, CSize(3, 3));
    std::memset(out3.Buffer().Ptr(), 5, out3.Buffer().Size());
    EXPECT_EQ(telvtest::WhatOf([&] { CSauvolaThresholder<std::uint16_t>(1, INFINITY).Threshold(*flat, out3); }),
              "The machine precision on this system is not sufficient for computing the required statistics for Sauvola "
              "thresholding in this image. Please try converting this image to a smaller data type!");
    EXPECT_EQ(Pixels<std::uint8_t>(out3), std::vector<std::uint8_t>(9, 5));
}

// Near-constant bright windows leave a negative rounding residue in Q/n - m^2;
// the variance is clamped, so they threshold instead of failing.
TEST(ExactThresholders, NearConstantWindowsDoNotFail) {
    std::vector<std::uint16_t> v(9 * 9 * 9, 65535);
    v[100] = 65534;
    v[400] = 65533;
    auto in = MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(9, 9, 9), v);
    CImage out(IMAGE_BINARY_FG, CSize(9, 9, 9));
    for (int w : {1, 2, 4}) {
        EXPECT_NO_THROW(CNiblackThresholder<std::uint16_t>(w, -0.2f).Threshold(*in, out));
        EXPECT_EQ(Pixels<std::uint8_t>(out), Reference<std::uint16_t>(false, CSize(9, 9, 9), v, w, -0.2f));
        EXPECT_NO_THROW(CSauvolaThresholder<std::uint16_t>(w, 0.5f).Threshold(*in, out));
    }
}

// Cancel and progress: a step per block of rows (65536 / width rows) of every
// slice, the sink asked before the start and after every step. Uncancelled,
// the steps add up to the total and never pass it (2-D and 3-D); cancelled
// at each question in turn, the run throws the cancel there, asks no more,
// and writes no more than one block of rows after the question before.
TEST(ExactThresholders, EveryQuestionEndsTheRunWithinOneBlockOfRows) {
    const struct {
        const char* name;
        CSize size;
        bool sauvola;
        bool sixteen;
    } cases[] = {{"2-D, 8-bit Niblack", CSize(4096, 40), false, false},
                 {"3-D, 16-bit Sauvola", CSize(8192, 12, 3), true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t nx = c.size.x, ny = c.size.y, nz = c.size.Dim() == 3 ? c.size.z : 1;
        const std::int64_t block = 65536 / nx, blocks = (ny + block - 1) / block;
        const std::size_t n = static_cast<std::size_t>(c.size.Volume());
        std::unique_ptr<CImage> in = c.sixteen ? MakeImage<std::uint16_t>(IMAGE_GREY_16, c.size, Random<std::uint16_t>(n, 7, 65536))
                                               : MakeImage<std::uint8_t>(IMAGE_GREY_8, c.size, Random<std::uint8_t>(n, 7, 256));
        auto fresh = [&] {
            auto out = std::make_unique<CImage>(IMAGE_BINARY_FG, c.size);
            std::memset(out->Buffer().Ptr(), 7, out->Buffer().Size());
            return out;
        };
        // The pixels written so far (the output's bytes hold 7 where none was).
        auto written = [&](const CImage& out) {
            CImage& o = const_cast<CImage&>(out);
            const unsigned char* b = o.Buffer().Ptr();
            return static_cast<std::int64_t>(o.Buffer().Size() - std::count(b, b + o.Buffer().Size(), 7));
        };
        auto run = [&](CImage& out, IProgress* sink) {
            if (c.sauvola) {
                if (c.sixteen) return CSauvolaThresholder<std::uint16_t>(2, 0.3f).Threshold(*in, out, sink);
                return CSauvolaThresholder<std::uint8_t>(2, 0.3f).Threshold(*in, out, sink);
            }
            if (c.sixteen) return CNiblackThresholder<std::uint16_t>(2, -0.2f).Threshold(*in, out, sink);
            return CNiblackThresholder<std::uint8_t>(2, -0.2f).Threshold(*in, out, sink);
        };
        auto whole = fresh();
        telvtest::RecordingProgress all;
        std::vector<std::int64_t> writtenAt{0};
        all.OnCheck([&](int) { writtenAt.push_back(written(*whole)); });
        ASSERT_TRUE(run(*whole, &all));
        EXPECT_EQ(written(*whole), c.size.Volume());
        EXPECT_EQ(all.Total(), nz * blocks);
        EXPECT_EQ(all.StepsDone(), all.Total());
        EXPECT_EQ(all.Count("Step"), nz * blocks);
        EXPECT_EQ(all.Ops().back(), "Finish");
        EXPECT_EQ(all.Checks(), nz * blocks + 1);
        const std::int64_t perQuestion = block * nx;
        for (std::size_t i = 1; i < writtenAt.size(); ++i)
            ASSERT_LE(writtenAt[i] - writtenAt[i - 1], perQuestion) << "between questions " << i - 1 << " and " << i;
        std::unique_ptr<CImage> out;
        std::int64_t before = 0;
        std::string what;
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink, int q) {
                out = fresh();
                before = 0;
                sink.OnCheck([&](int k) {
                    if (k == q - 1) before = written(*out);
                });
                what = telvtest::WhatOf([&] { run(*out, &sink); });
            },
            [&](telvtest::RecordingProgress& sink, int q) {
                EXPECT_EQ(what, "The run was cancelled.");
                ASSERT_EQ(sink.Checks(), q) << "asked again after the question";
                EXPECT_EQ(sink.Count("Finish"), 0);
                ASSERT_LE(written(*out) - before, perQuestion) << "wrote on after question " << q - 1;
            });
        EXPECT_EQ(cancelled, all.Checks());
    }
}
