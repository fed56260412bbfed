// The distance transform along one axis: lines with known distances, a
// per-line scipy distance_transform_edt on random volumes for every axis and
// setting, the attributes of the result and the refusals.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../../ZarnLib/tests/Filter/NumpyPeer.h"
#include "ZarnThresholdsDistances/LinearDistanceTransformation.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;

namespace {

// One setting of the transform. The table rows fill it by position, so the member order is part of
// every test here: {'x', true, true} means foreground and squared, and {} means a plain foreground
// run along x with spacing 1. A new member belongs at the end, or the existing rows would silently
// change meaning.
struct StRun {
    char direction = 'x';
    bool foreground = true, squared = false, embedded = false;
    double spacing[3] = {1, 1, 1};
};

// Runs one transform from raw pixels to a float vector, x running fastest. The image is built anew
// on each call, so no setting leaks from one case to the next. With keep set, the caller also gets
// its own copy of the map, since the pixels alone do not carry the header attributes.
std::vector<float> Transform(const CSize& size, const std::vector<std::uint8_t>& bits, const StRun& r,
                             std::unique_ptr<CImage>* keep = nullptr) {
    telvtest::StreamCapture quiet(std::cout);
    auto in = MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size, bits);
    // The spacing has to be in the input's header before the call: the transform has no spacing
    // argument and reads it from there.
    CZarnHeaderTools::SetSpacing(*in, r.spacing[0], r.spacing[1], r.spacing[2]);
    CImage d(IMAGE_GREY_F, size);
    CLinearDistanceTransformation().CalculateDistanceMap(d, *in, r.direction, r.foreground, r.squared, r.embedded);
    if (keep != nullptr) *keep = std::make_unique<CImage>(d);
    return Pixels<float>(d);
}

// Reads the range attribute as a plain vector. A map without that attribute gives an empty vector,
// so a comparison with two values fails with a readable message instead of reading missing
// entries.
std::vector<double> MinMax(const CImage& img) {
    CValueVector v;
    std::vector<double> out;
    if (!CZarnHeaderTools::GetMetaInfo(img, CZarnHeaderTools::c_sMetaMinMax.c_str(), v)) return out;
    for (std::size_t i = 0; i < v.Size(); ++i) out.push_back(v.Entry(static_cast<std::int64_t>(i))->Double());
    return out;
}

}  // namespace

TEST(LinearDt, LinesWithKnownDistances) {
    // Each row holds one small image whose distances can be counted by hand. In "fg" the only site
    // is the 0 at index 3, so index 0 is 3 away and index 4 is 1 away. Spacing multiplies before
    // squaring: with spacing 2 the first pixel becomes (3 * 2)^2 = 36.
    const struct {
        const char* name;
        CSize size;
        std::vector<std::uint8_t> bits;
        StRun run;
        std::vector<float> want;
    } cases[] = {
        {"fg", CSize(5, 1), {1, 1, 1, 0, 1}, {}, {3, 2, 1, 0, 1}},
        {"fg squared", CSize(5, 1), {1, 1, 1, 0, 1}, {'x', true, true}, {9, 4, 1, 0, 1}},
        {"spacing 2 along x", CSize(5, 1), {1, 1, 1, 0, 1}, {'x', true, false, false, {2, 1, 1}}, {6, 4, 2, 0, 2}},
        {"spacing 2 squared", CSize(5, 1), {1, 1, 1, 0, 1}, {'x', true, true, false, {2, 1, 1}}, {36, 16, 4, 0, 4}},
        {"isotropic 0.5", CSize(5, 1), {1, 1, 1, 0, 1}, {'x', true, false, false, {0.5, 0.5, 0.5}}, {1.5, 1, 0.5, 0, 0.5}},
        {"isotropic 0.5 squared", CSize(5, 1), {1, 1, 1, 0, 1}, {'x', true, true, false, {0.5, 0.5, 0.5}},
         {2.25, 1, 0.25, 0, 0.25}},
        {"0 0 1", CSize(3, 1), {0, 0, 1}, {}, {0, 0, 1}},
        {"1 0", CSize(2, 1), {1, 0}, {}, {1, 0}},
        {"no site, not embedded", CSize(5, 1), {1, 1, 1, 1, 1}, {}, {0, 0, 0, 0, 0}},
        {"no site, embedded: min(i + 1, n - i)", CSize(5, 1), {1, 1, 1, 1, 1}, {'x', true, false, true},
         {1, 2, 3, 2, 1}},
        {"no site, embedded, spacing 3", CSize(4, 1), {1, 1, 1, 1}, {'x', true, false, true, {3, 1, 1}},
         {3, 6, 6, 3}},
        {"no site, embedded, squared", CSize(5, 1), {1, 1, 1, 1, 1}, {'x', true, true, true}, {1, 4, 9, 4, 1}},
        // The background: 1 is the site, every other value (2 as well) gets a distance.
        {"bg", CSize(6, 1), {0, 0, 1, 2, 0, 0}, {'x', false}, {2, 1, 0, 1, 2, 3}},
        // Along y: each column is a line; spacing of y counts.
        {"along y", CSize(2, 4), {1, 1, 1, 0, 0, 1, 1, 1}, {'y', true, false, false, {1, 2, 1}}, {4, 2, 2, 0, 0, 2, 2, 4}},
        // Single pixel lines along z: a site stays 0, the rest 0 or 1 spacing.
        {"single pixel along z", CSize(2, 1, 1), {0, 1}, {'z', true, false, false, {1, 1, 4}}, {0, 0}},
        {"single pixel along z, embedded", CSize(2, 1, 1), {0, 1}, {'z', true, false, true, {1, 1, 4}}, {0, 4}},
        // A 2-D image has no z axis: no line pass, every pixel 0.
        {"z on 2-D", CSize(3, 2), {1, 0, 1, 1, 1, 0}, {'z', true, false, true}, {0, 0, 0, 0, 0, 0}},
    };
    // Exact float comparison works because all expected values, such as 2.25 or 0.25, have an
    // exact binary form. A new row with a spacing like 0.1 would need a tolerance.
    for (const auto& c : cases) EXPECT_EQ(Transform(c.size, c.bits, c.run), c.want) << c.name;
}

TEST(LinearDt, AttributesOfTheResult) {
    std::unique_ptr<CImage> keep;
    Transform(CSize(5, 1), {1, 1, 1, 0, 1}, {'x', true, false, false, {2, 1, 1}}, &keep);
    // A reference into the image that keep owns. The second Transform call below replaces that
    // image, so from there on the checks have to go through *keep and no longer through d.
    const CImage& d = *keep;
    EXPECT_EQ(MinMax(d), (std::vector<double>{0, 6}));
    // Starts at a value no distance can have, so a getter that reports success without writing is
    // noticed. The expected 6 is the pixel farthest from the site, 3 pixels times spacing 2, so
    // the maximum is stored in spacing units.
    double max = -1;
    ASSERT_TRUE(CZarnHeaderTools::GetMaxDistance(d, max));
    EXPECT_EQ(max, 6);
    double sx = 0, sy = 0, sz = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(d, sx, sy, sz));
    EXPECT_EQ(sx, 2);
    // No axis: all 0, range (0, 0), maximal distance 0.
    Transform(CSize(3, 2), {1, 0, 1, 1, 1, 0}, {'z'}, &keep);
    EXPECT_EQ(MinMax(*keep), (std::vector<double>{0, 0}));
    ASSERT_TRUE(CZarnHeaderTools::GetMaxDistance(*keep, max));
    EXPECT_EQ(max, 0);
}

TEST(LinearDt, ThirtyTwoBitMapIsTheTruncatedFloatMap) {
    telvtest::StreamCapture quiet(std::cout);
    // Two lines of six: the first has its site at index 3, the second has none. Embedded, the
    // second line counts from the outside, min(i + 1, 6 - i), which gives 1 2 3 3 2 1.
    auto in = MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(6, 2), {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1});
    CImage d(IMAGE_GREY_32, CSize(6, 2));
    CLinearDistanceTransformation().CalculateDistanceMap(d, *in, 'x', true, false, true);
    EXPECT_EQ(Pixels<std::uint32_t>(d), (std::vector<std::uint32_t>{1, 2, 1, 0, 1, 1, 1, 2, 3, 3, 2, 1}));
    // Writes into the same map again, now squared and not embedded. The second line must drop from
    // its earlier values to 0, so pixels of lines without a site have to be written too, not
    // skipped.
    CLinearDistanceTransformation().CalculateDistanceMap(d, *in, 'x', true, true, false);
    EXPECT_EQ(Pixels<std::uint32_t>(d), (std::vector<std::uint32_t>{9, 4, 1, 0, 1, 4, 0, 0, 0, 0, 0, 0}));
}

// Every axis, both phases, embedded or not, squared or not, on anisotropic
// volumes: scipy's one-dimensional transform of each line, lines without a
// site 0, times the axis's spacing; embedded lines padded with a site.
TEST(LinearDt, EqualsPerLineScipyTransform) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    // Three different extents and three different spacings, so a mix-up of axes shows up in the
    // numbers. The fixed seed below gives the same volume on every run.
    const CSize size(17, 12, 9);
    const double spacing[3] = {0.5, 2.0, 1.25};
    zarntest::CLcg rng(7);
    std::vector<std::uint8_t> bits;
    std::vector<double> values;
    for (std::uint64_t i = 0; i < size.Volume(); ++i) {
        // Sparse background with long runs, a few values of 2.
        const double r = rng.Next();
        // The value 2 separates the two phases: for the foreground it is an ordinary pixel with a
        // distance, like 1, while for the background only 1 is a site and 2 gets a distance, like
        // 0.
        const std::uint8_t b = r < 0.08 ? 0 : (r > 0.97 ? 2 : 1);
        bits.push_back(b);
        values.push_back(b);
    }
    // Pairs the handle of a queued numpy job with the transform's own result and a label for
    // messages. The scripts are run together after the loops, so both sides have to be kept until
    // then.
    struct StJob {
        std::size_t id;
        std::vector<float> got;
        std::string what;
    };
    std::vector<StJob> jobs;
    zarntest::CNumpyBatch batch;
    for (char direction : {'x', 'y', 'z'})
        for (bool fg : {true, false})
            for (bool embedded : {false, true})
                for (bool squared : {false, true}) {
                    StRun r{direction, fg, squared, embedded, {spacing[0], spacing[1], spacing[2]}};
                    // The array is handed over as (z, y, x), with x varying fastest as in the
                    // image buffer. So 'x' maps to axis 2, 'y' to 1 and 'z' to 0, while the
                    // spacing array keeps the order x, y, z.
                    const int axis = 2 - (direction - 'x');  // numpy order z, y, x
                    // scipy measures from each True element to the nearest False one, so m is
                    // False at the sites. Embedding pads one False at both ends of the line and
                    // cuts them off again. Without it, an all-True line has no site to measure to
                    // and is set to 0 by hand. Squaring comes last, after the spacing.
                    const std::string body =
                        std::string("m = a0 != 0\n") + (fg ? "" : "m = a0 != 1\n") +
                        "def line(v):\n"
                        "    if " + (embedded ? "False" : "v.all()") + ":\n"
                        "        return np.zeros(len(v))\n" +
                        (embedded ? "    return scipy.ndimage.distance_transform_edt(np.pad(v, 1))[1:-1]\n"
                                  : "    return scipy.ndimage.distance_transform_edt(v)\n") +
                        "out = np.apply_along_axis(line, " + std::to_string(axis) + ", m) * " +
                        std::to_string(spacing[direction - 'x']) + "\n" + (squared ? "out = out ** 2\n" : "");
                    jobs.push_back({batch.Add(body, {values}, {int(size.z), int(size.y), int(size.x)}),
                                    Transform(size, bits, r),
                                    std::string(1, direction) + (fg ? " fg" : " bg") + (embedded ? " emb" : " net") +
                                        (squared ? " squared" : " exact")});
                }
    batch.Run();
    for (const StJob& j : jobs) {
        const std::vector<double> want = batch.Result(j.id);
        ASSERT_EQ(want.size(), j.got.size()) << j.what;
        std::size_t bad = 0;
        for (std::size_t i = 0; i < want.size(); ++i)
            if (std::fabs(j.got[i] - want[i]) > 1e-5 * std::max(1.0, want[i])) ++bad;
        EXPECT_EQ(bad, 0u) << j.what;
    }
}

TEST(LinearDt, RefusalsBeforeAnythingIsWritten) {
    auto bin = MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(4, 3), {1, 0});
    auto grey = MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 3), {1, 0});
    CImage d(IMAGE_GREY_F, CSize(4, 3)), d16(IMAGE_GREY_16, CSize(4, 3)), small(IMAGE_GREY_F, CSize(3, 3));
    // Fills the map with a known byte pattern, so that a refused call that had already cleared or
    // partly written it would show in the byte comparison at the end.
    std::memset(d.Buffer().Ptr(), 0x7f, d.Buffer().Size());
    const std::string before = telvtest::BufferBytes(d);
    const std::string function = "CLinearDistanceTransformation::CalculateDistanceMap";
    // Each row breaks one requirement and keeps the other arguments valid, so the message expected
    // belongs to that check alone and does not depend on the order of the checks.
    telvtest::ExpectExceptionTable({
        {"direction", [&] { CLinearDistanceTransformation().CalculateDistanceMap(d, *bin, 'w', true, false, false); },
         {telvtest::ExKind::Generic, "Invalid direction 'w' (only 'x', 'y' and 'z' are supported).", function}},
        {"distance type", [&] { CLinearDistanceTransformation().CalculateDistanceMap(d16, *bin, 'x', true, false, false); },
         {telvtest::ExKind::Generic, "Distance image is not of type 'IMAGE_GREY_F' or 'IMAGE_GREY_32' but 'IMAGE_GREY_16'.",
          function}},
        {"binary type", [&] { CLinearDistanceTransformation().CalculateDistanceMap(d, *grey, 'x', true, false, false); },
         {telvtest::ExKind::Generic, "Binary image is not of type 'IMAGE_MONO_BINARY' but 'IMAGE_GREY_8'.", function}},
        {"sizes", [&] { CLinearDistanceTransformation().CalculateDistanceMap(small, *bin, 'x', true, false, false); },
         {telvtest::ExKind::Generic,
          "Binary image size and distance image size differ: " + bin->Size().ToString() + " vs " +
              small.Size().ToString(),
          function}},
    });
    EXPECT_EQ(telvtest::BufferBytes(d), before);
}

TEST(LinearDt, ExtentLimit) {
    telvtest::StreamCapture quiet(std::cout);
    // Both sides of the limit on the line length: 65534 pixels pass and 65535 are refused. The
    // message counts axes from 0, so y is direction '1'. A width of 2 keeps the images small.
    for (std::int64_t n : {65534, 65535}) {
        CImage in(IMAGE_BINARY_FG, CSize(2, n));
        std::memset(in.Buffer().Ptr(), 1, in.Buffer().Size());
        CImage d(IMAGE_GREY_F, CSize(2, n));
        const std::string what = telvtest::WhatOf(
            [&] { CLinearDistanceTransformation().CalculateDistanceMap(d, in, 'y', true, false, true); });
        if (n == 65534)
            EXPECT_EQ(what, "(nothing thrown)");
        else
            EXPECT_EQ(what, "Binary image exceeds size in direction '1' with value '65535' (max is '65535').");
    }
}
