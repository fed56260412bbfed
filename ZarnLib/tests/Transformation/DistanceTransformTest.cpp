// The exact, calibrated and Voronoi distance transforms: the same maps as the
// Xelo transform (one shared core), scipy's distance_transform_edt (squared,
// with sampling, padded for the embedded border, tiled for the periodic one),
// the Voronoi maps' one-dimensional cases, their attributes and every refusal.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../Filter/NumpyPeer.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CVirtualImageFactory.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"
#include "Xelo/Algorithm/Transformation/EuclideanDistanceTransformation.h"
#include "ZarnBase/CProgressProxy.h"
#include "ZarnTransformation/EdtVoronoi.h"
#include "ZarnTransformation/EuclideanDistanceTransformation.h"

namespace distancetransformtest {

using namespace TELV;
using telvtest::At;
using telvtest::Pixels;

namespace {


// Noise of density p plus a few solid boxes, so that both phases hold runs.
std::unique_ptr<CImage> RandomBinary(const CSize& size, std::uint32_t seed, double p) {
    // The generator is seeded here, so the same size, seed and density give the same image again,
    // and a failing case can be repeated.
    zarntest::CLcg rng(seed);
    auto img = std::make_unique<CImage>(IMAGE_BINARY_FG, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                // Cuts the image into blocks of 5 x 4 x 3 voxels and picks those whose block
                // numbers add up to a multiple of 3. Voxel (0, 0, 0) is in such a block; (5, 0, 0)
                // has the sum 1 and is not.
                const bool box = (x / 5 + y / 4 + z / 3) % 3 == 0;
                // The comparison with box inverts the noise inside picked blocks: with p = 0.3
                // about 30 percent of the voxels are foreground outside them and about 70 percent
                // inside. One random number is drawn per voxel, so the loop order is part of the
                // result.
                At<std::uint8_t>(*img, x, y, z) = (rng.Next() < p) != box ? 1 : 0;
            }
    return img;
}

// Widens the pixels to double, the form in which the batch takes its input arrays, and keeps their
// order with x fastest.
std::vector<double> AsDouble(const CImage& img) {
    std::vector<double> out;
    for (std::uint8_t v : Pixels<std::uint8_t>(img)) out.push_back(v);
    return out;
}

// Lists the extents slowest axis first, as numpy expects for data in which x runs fastest: a size
// of (13, 11, 9) becomes 9, 11, 13.
std::vector<int> Shape(const CSize& s) {
    if (s.Dim() == 3) return {int(s.z), int(s.y), int(s.x)};
    if (s.Dim() == 2) return {int(s.y), int(s.x)};
    return {int(s.x)};
}

// The cast is unchecked, so the algorithm passed in must really hold a CProgressProxy. Afterwards
// the progress calls of the algorithm arrive at the sink.
void Connect(CAlgorithm& algo, IProgress& sink) { static_cast<CProgressProxy&>(algo.Progress()).SetParent(sink); }

// Writes the spacing as a Python tuple in the axis order of Shape, slowest first: {0.7, 0.7, 1.9}
// in 3-D gives (1.900000,0.700000,0.700000). The text has six decimals, so a finer spacing would
// be rounded.
std::string SamplingText(const CSize& s, const double sp[3]) {
    auto f = [](double v) { return std::to_string(v); };
    if (s.Dim() == 3) return "(" + f(sp[2]) + "," + f(sp[1]) + "," + f(sp[0]) + ")";
    return "(" + f(sp[1]) + "," + f(sp[0]) + ")";
}

// scipy's squared distances of the measured phase for an edge treatment.
std::string Oracle(int edge, bool onForeground, const std::string& sampling) {
    // The scipy function measures nonzero elements to the nearest zero, so the phase to be
    // measured has to be the true part of m.
    std::string m = onForeground ? "m = a0 != 0\n" : "m = a0 == 0\n";
    const std::string edt = "scipy.ndimage.distance_transform_edt";
    // Treatment 2 takes everything beyond the image as the other phase. One layer of zeros around
    // the mask models this, and the slice removes the layer again. A row of five ones gives 1, 4,
    // 9, 4, 1.
    if (edge == 2)
        return m + "d = " + edt + "(np.pad(m, 1), sampling=" + sampling + ")\nout = d[(slice(1, -1),) * m.ndim] ** 2";
    // For the periodic treatment the image is repeated three times along each axis and the middle
    // copy is cut out, so every pixel sees a full period on both sides.
    if (edge == 3)
        return m + "d = " + edt + "(np.tile(m, (3,) * m.ndim), sampling=" + sampling +
               ")\nout = d[tuple(slice(n, 2 * n) for n in m.shape)] ** 2";
    // The remaining treatments measure only to sites within the image. The result is squared
    // because scipy returns plain distances.
    return m + "out = " + edt + "(m, sampling=" + sampling + ") ** 2";
}

struct StEdtCase {
    CSize size;
    // In the order x, y, z. The 2-D cases set the third entry to 1, so that the tests for unit
    // spacing can check three entries without looking at the dimension.
    double spacing[3];
    // The scipy tests add 100 or 200 to this number and thereby get other images than the
    // comparison with the Xelo transform.
    std::uint32_t seed;
};

// Two cases have unit spacing, one an equal spacing of 2, and three differ between axes, so
// integer, scaled and anisotropic maps are covered in 2-D or 3-D. The list is built once and
// shared by reference.
const std::vector<StEdtCase>& EdtCases() {
    static const std::vector<StEdtCase> cases = {
        {CSize(23, 17), {1, 1, 1}, 3},          {CSize(13, 11, 9), {1, 1, 1}, 5},
        {CSize(12, 14, 10), {2, 2, 2}, 7},      {CSize(11, 9, 8), {0.5, 0.25, 1}, 9},
        {CSize(19, 13), {1, 2, 1}, 11},         {CSize(10, 12, 7), {0.7, 0.7, 1.9}, 13},
    };
    return cases;
}

}  // namespace

// One core, two fronts: every treatment the fronts accept, both phases,
// integer and float outputs give bit-identical maps.
TEST(Edt, SameMapsAsTheXeloTransform) {
    for (const StEdtCase& c : EdtCases()) {
        auto in = RandomBinary(c.size, c.seed, 0.3);
        const bool unit = c.spacing[0] == 1 && c.spacing[1] == 1 && c.spacing[2] == 1;
        if (!unit) CZarnHeaderTools::SetSpacing(*in, c.spacing[0], c.spacing[1], c.spacing[2]);
        // Treatments 1 and 4 are left out because the transform refuses them, as the refusal test
        // shows.
        for (int edge : {0, 2, 3, 5, 6})
            for (bool fg : {true, false})
                for (const IImage::CType* type : {&IMAGE_GREY_32, &IMAGE_GREY_F}) {
                    // An integer output is refused for a calibrated image, so this combination has
                    // no map to compare.
                    if (!unit && *type == IMAGE_GREY_32) continue;
                    CImage zarn(*type, c.size), xelo(*type, c.size);
                    CEuclideanDistanceTransformation().SquaredEdt(zarn, *in, edge, fg);
                    Xelo::CEuclideanDistanceTransformation::EuclideanDistanceTransformation(xelo, *in, edge, fg);
                    // Comparing bytes asks for identical bits, so even a last-digit difference
                    // between the float maps counts.
                    EXPECT_EQ(telvtest::BufferBytes(zarn), telvtest::BufferBytes(xelo))
                        << c.size.ToString() << " edge " << edge << " fg " << fg << " " << type->ToString();
                }
    }
}

// Integer maps exactly, float maps within 1e-6 (relative) of scipy.
TEST(Edt, AgreesWithScipy) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    // Jobs are collected first and computed together, so Python need not be started for each
    // combination; results can be fetched by id once Run has been called.
    zarntest::CNumpyBatch batch;
    struct StJob {
        std::size_t id;
        std::unique_ptr<CImage> out;
        std::string what;
    };
    std::vector<StJob> jobs;
    // Holds the images through pointers, so the reference taken below stays valid when the vector
    // grows.
    std::vector<std::unique_ptr<CImage>> inputs;
    for (const StEdtCase& c : EdtCases()) {
        inputs.push_back(RandomBinary(c.size, c.seed + 100, 0.25));
        CImage& in = *inputs.back();
        const bool unit = c.spacing[0] == 1 && c.spacing[1] == 1 && c.spacing[2] == 1;
        if (!unit) CZarnHeaderTools::SetSpacing(in, c.spacing[0], c.spacing[1], c.spacing[2]);
        for (int edge : {0, 2, 3, 6})
            for (bool fg : {true, false}) {
                // Integer output is used where the spacing is 1 and the treatment is not 6; the
                // other combinations go to a float map and are compared with a tolerance.
                auto out = std::make_unique<CImage>(unit && edge != 6 ? IMAGE_GREY_32 : IMAGE_GREY_F, c.size);
                CEuclideanDistanceTransformation().SquaredEdt(*out, in, edge, fg);
                const std::size_t id = batch.Add(Oracle(edge, fg, SamplingText(c.size, c.spacing)), {AsDouble(in)},
                                                 Shape(c.size));
                jobs.push_back({id, std::move(out),
                                c.size.ToString() + " edge " + std::to_string(edge) + " fg " + std::to_string(fg)});
            }
    }
    batch.Run();
    for (const StJob& j : jobs) {
        const std::vector<double> want = batch.Result(j.id);
        std::vector<double> got;
        if (j.out->Type() == IMAGE_GREY_32)
            for (std::uint32_t v : Pixels<std::uint32_t>(*j.out)) got.push_back(v);
        else
            for (float v : Pixels<float>(*j.out)) got.push_back(v);
        ASSERT_EQ(got.size(), want.size()) << j.what;
        std::size_t bad = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Integer maps must match exactly. For floats the tolerance grows with the value but
            // does not drop below 1e-6: a squared distance of 400 may be off by 0.0004, one of
            // 0.25 by 0.000001.
            const double tol = j.out->Type() == IMAGE_GREY_32 ? 0.0 : 1e-6 * std::max(1.0, want[i]);
            // The peer squares a square root, so even a whole number can come back slightly off,
            // as 2 does with 2.0000000000000004. Rounding restores the integer before the exact
            // comparison.
            if (std::fabs(got[i] - (j.out->Type() == IMAGE_GREY_32 ? std::round(want[i]) : want[i])) > tol) ++bad;
        }
        EXPECT_EQ(bad, 0u) << j.what;
    }
}

TEST(Edt, NoSiteValuesFramesAndColumns) {
    // All foreground, treatment 0: 2 (X + Y + Z)^2; treatment 2: distances to the outside.
    auto full = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(4, 3, 2), {1});
    CImage out(IMAGE_GREY_32, CSize(4, 3, 2));
    CEuclideanDistanceTransformation edt;
    edt.SquaredEdt(out, *full, 0, true);
    // The extents add up to 4 + 3 + 2 = 9, which gives 162. The largest real squared distance here
    // is 9 + 4 + 1 = 14, so the value cannot be mistaken for a measured one.
    for (std::uint32_t v : Pixels<std::uint32_t>(out)) ASSERT_EQ(v, 2u * 9u * 9u);
    edt.SquaredEdt(out, *full, 2, true);
    // The image is two slices deep, so each voxel is a direct neighbour of the outside and gets 1.
    for (std::uint32_t v : Pixels<std::uint32_t>(out)) ASSERT_EQ(v, 1u);
    // Without foreground: zeros; the background measured to no foreground: 2 (X + Y + Z)^2.
    auto none = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(4, 3, 2), {0});
    edt.SquaredEdt(out, *none, 0, true);
    // The measured phase is empty here, so the value for a missing site must not show up: voxels
    // of the other phase stay 0.
    for (std::uint32_t v : Pixels<std::uint32_t>(out)) ASSERT_EQ(v, 0u);
    // A single background voxel: squared distances to it; the other phase 1 there.
    auto one = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(5, 4, 3), {1});
    At<std::uint8_t>(*one, 1, 2, 1) = 0;
    CImage o3(IMAGE_GREY_32, CSize(5, 4, 3));
    edt.SquaredEdt(o3, *one, 5, true);
    // From (1, 2, 1) to (4, 0, 2) the offsets are 3, 2 and 1, so the sum is 14. Three different
    // offsets make a lost or doubled axis visible.
    EXPECT_EQ(At<std::uint32_t>(o3, 4, 0, 2), 9u + 4u + 1u);
    EXPECT_EQ(At<std::uint32_t>(o3, 1, 2, 1), 0u);
    CImage f(IMAGE_GREY_F, CSize(5, 4, 3));
    // Now the background is measured. The single background voxel has foreground beside it and
    // gets 1, while the foreground voxels get 0.
    edt.SquaredEdt(f, *one, 0, false);
    EXPECT_EQ(At<float>(f, 1, 2, 1), 1.0f);
    EXPECT_EQ(At<float>(f, 4, 0, 2), 0.0f);
    // A 1 x 1 x n column with spacing z 0.5: (0.5 k)^2; without a site 2 (1 + 1 + n)^2 z-weighted.
    auto col = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(1, 1, 6), {1, 1, 0, 1, 1, 1});
    CZarnHeaderTools::SetSpacing(*col, 1.0, 1.0, 0.5);
    CImage c(IMAGE_GREY_F, CSize(1, 1, 6));
    edt.SquaredEdt(c, *col, 0, true);
    // The site is at index 2. The last voxel is three steps away, so its value is (3 * 0.5)^2 =
    // 2.25.
    EXPECT_EQ(Pixels<float>(c), (std::vector<float>{1.0f, 0.25f, 0.0f, 0.25f, 1.0f, 2.25f}));
    // Edt: plain distances on a float output.
    edt.Edt(c, *col, 0, true);
    // The roots of the values above, 1.5 for 2.25, on the same image and output.
    EXPECT_EQ(Pixels<float>(c), (std::vector<float>{1.0f, 0.5f, 0.0f, 0.5f, 1.0f, 1.5f}));
    // A 2-D image with one foreground pixel, spacing (1, 2): two rows above 16, one column beside 1.
    auto dot = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(5, 5), {0});
    At<std::uint8_t>(*dot, 2, 2) = 1;
    CZarnHeaderTools::SetSpacing(*dot, 1.0, 2.0, 1.0);
    CImage d(IMAGE_GREY_F, CSize(5, 5));
    edt.SquaredEdt(d, *dot, 0, false);
    // Tells the axes apart: with the two spacings swapped both checked pixels would hold 4.
    EXPECT_EQ(At<float>(d, 2, 0), 16.0f);
    EXPECT_EQ(At<float>(d, 3, 2), 1.0f);
}

// Each call breaks one rule and must throw with the exact text. Most of them write to o32, whose
// bytes are compared before and after, so a check placed behind the first write would be noticed.
TEST(Edt, RefusalsBeforeAnythingIsWritten) {
    auto in = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(4, 4), {0, 1});
    auto grey = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 4), {0, 1});
    auto calibrated = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(4, 4, 2), {0, 1});
    CZarnHeaderTools::SetSpacing(*calibrated, 2.0, 2.0, 2.0);
    auto unit = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(4, 4, 2), {0, 1});
    CZarnHeaderTools::SetSpacing(*unit, 1.0, 1.0, 0.0);
    // Long enough to break the offset limit under the periodic treatment only; the last line of
    // the test runs the same image with treatment 0 and expects success.
    auto wide = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(20000, 10), {1, 0});
    CImage o32(IMAGE_GREY_32, CSize(4, 4)), o8(IMAGE_GREY_8, CSize(4, 4)), small(IMAGE_GREY_32, CSize(4, 3));
    CImage v32(IMAGE_GREY_32, CSize(4, 4, 2)), w32(IMAGE_GREY_32, CSize(20000, 10));
    // A recognisable pattern, so that even zeros written before a refusal would change the buffer.
    std::memset(o32.Buffer().Ptr(), 0xAB, o32.Buffer().Size());
    const std::string before = telvtest::BufferBytes(o32);
    CEuclideanDistanceTransformation edt;
    const struct {
        // The calls capture the images by reference, so they must run while this test's locals are
        // alive. Numbers 7 and -1 are unknown treatments, while 1 and 4 are known but unsupported
        // and get a message with their name.
        std::function<void()> run;
        std::string message;
    } cases[] = {
        {[&] { edt.SquaredEdt(o32, *grey, 0, true); }, "Input image type is 'IMAGE_GREY_8' but must be 'IMAGE_MONO_BINARY'."},
        {[&] { edt.SquaredEdt(o8, *in, 0, true); },
         "Output image type is 'IMAGE_GREY_8' but neither 'IMAGE_GREY_32' nor 'IMAGE_GREY_F'."},
        {[&] { edt.SquaredEdt(o32, *in, 7, true); }, "Invalid edge condition id '7'."},
        {[&] { edt.SquaredEdt(o32, *in, -1, true); }, "Invalid edge condition id '-1'."},
        {[&] { edt.SquaredEdt(o32, *in, 1, true); }, "Edge condition 'adaptive filter mask' is not supported."},
        {[&] { edt.SquaredEdt(o32, *in, 4, true); }, "Edge condition 'plus sampling' is not supported."},
        {[&] { edt.SquaredEdt(small, *in, 0, true); },
         "Invalid output image - image sizes must coincide (input image size '(4,4)', output image size '(4,3)')."},
        {[&] { edt.SquaredEdt(v32, *calibrated, 0, true); },
         "Invalid output image - must be of type ::IMAGE_GREY_F for calibrated images "},
        {[&] { edt.SquaredEdt(w32, *wide, 3, true); },
         "Largest coordinate offset exceeds 16 bit limit. This image cannot be processed using the current EDT "
         "implementation."},
    };
    for (const auto& c : cases) EXPECT_EQ(telvtest::WhatOf(c.run), c.message);
    EXPECT_EQ(telvtest::BufferBytes(o32), before);
    // Paged images: a clear refusal instead of a bad cast.
    std::unique_ptr<IImage> paged(CVirtualImageFactory(0, false).Create(IMAGE_BINARY_FG, CSize(4, 4)));
    EXPECT_EQ(telvtest::WhatOf([&] { edt.SquaredEdt(o32, *paged, 0, true); }),
              "Paged images are not supported by the distance transformation.");
    // Spacing (1, 1, 0) counts as uncalibrated; 20000 x 10 fits without the periodic doubling.
    EXPECT_NO_THROW(edt.SquaredEdt(v32, *unit, 0, true));
    EXPECT_NO_THROW(edt.SquaredEdt(w32, *wide, 0, true));
}

TEST(Edt, ProgressPerSliceAndRowAndCancellation) {
    auto in = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(5, 4, 3), {1, 0, 1});
    CImage o32(IMAGE_GREY_32, CSize(5, 4, 3)), of(IMAGE_GREY_F, CSize(5, 4, 3));
    CEuclideanDistanceTransformation edt;
    telvtest::RecordingProgress rec;
    // Has to come before the transform runs, or the recorder would miss its calls. The connection
    // holds for the three runs that follow.
    Connect(edt, rec);
    edt.SquaredEdt(o32, *in, 0, true);
    // A hard check, since front() on an empty list is undefined.
    ASSERT_FALSE(rec.Calls().empty());
    EXPECT_EQ(rec.Calls().front().caption, "Doing euclidian distance transformation ...");
    // The total is the sum of the y and z extents, 4 rows and 3 slices, and the seven steps
    // expected below must add up to it.
    EXPECT_EQ(rec.Calls().front().value, 4 + 3);
    std::vector<std::string> want{"Start"};
    for (int i = 0; i < 7; ++i) want.push_back("Step");
    want.push_back("Finish");
    EXPECT_EQ(rec.Ops(), want);
    // The calibrated pipeline does not finish its progress.
    rec.Clear();
    edt.SquaredEdt(of, *in, 0, true);
    // The float run shall give the same Start and seven steps, so only the last entry is dropped
    // from the expected list.
    want.pop_back();
    EXPECT_EQ(rec.Ops(), want);
    // Cancelled before the first slice: nothing written, Finish still called.
    rec.Clear();
    // Set after Clear and before the run, so the cancel request is already there at the first
    // check.
    rec.SetCanceled(true);
    std::memset(o32.Buffer().Ptr(), 0xCD, o32.Buffer().Size());
    const std::string before = telvtest::BufferBytes(o32);
    edt.SquaredEdt(o32, *in, 0, true);
    // There is no step between the two calls: the request must be honoured before a slice is
    // reported as done.
    EXPECT_EQ(rec.Ops(), (std::vector<std::string>{"Start", "Finish"}));
    EXPECT_EQ(telvtest::BufferBytes(o32), before);
}

// ---------------------------------------------------------------- Voronoi

namespace {

// Runs the Voronoi map on a single row and returns it. With initialize false the values in
// prepared serve as starting distances; otherwise the map is set up from the bits and prepared may
// stay empty.
std::vector<float> Voronoi1d(const std::vector<std::uint8_t>& bits, bool initialize, bool fg, bool squared,
                             bool embedded, const std::vector<float>& prepared = {}) {
    auto in = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(std::int64_t(bits.size())), bits);
    auto d = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(std::int64_t(bits.size())), prepared);
    // The calculation prints a line to std::cout. The capture must be alive during the call to
    // keep that line out of the test output.
    telvtest::StreamCapture out(std::cout);
    CEdtVoronoi().CalculateDistanceMap(*d, *in, initialize, fg, squared, embedded);
    return Pixels<float>(*d);
}

}  // namespace

TEST(Voronoi, OneDimensionalCases) {
    // Stands for a pixel without a starting distance, so the result there has to come from another
    // pixel.
    const float M = FLT_MAX;
    const struct {
        std::vector<std::uint8_t> bits;
        bool initialize, fg, squared, embedded;
        std::vector<float> prepared, want;
    } cases[] = {
        {{1, 1, 1, 1, 1}, true, true, true, false, {}, {0, 0, 0, 0, 0}},
        {{1, 1, 1, 1, 1}, true, true, true, true, {}, {1, 4, 9, 4, 1}},
        {{1, 1, 1, 1, 0}, true, false, true, false, {}, {0, 0, 0, 0, 1}},
        {{1, 1, 1, 1, 0}, true, true, true, false, {}, {16, 9, 4, 1, 0}},
        {{1, 1, 1, 1, 0}, true, true, false, false, {}, {4, 3, 2, 1, 0}},
        {{0, 0, 0}, false, true, true, false, {5, 0, 5}, {1, 0, 1}},
        {{0, 0, 0}, false, true, true, false, {0.5f, 10, 0.5f}, {0.5f, 1.5f, 0.5f}},
        {{0, 0, 0, 0}, false, true, true, false, {M, 3, M, 0}, {4, 3, 1, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Voronoi1d(c.bits, c.initialize, c.fg, c.squared, c.embedded, c.prepared), c.want);
}

TEST(Voronoi, SpacingTraceLineAndAttributes) {
    // 2-D spacing (2, 1): one seed at the origin; (1, 0) 4, (0, 1) 1, (1, 1) 5.
    auto in = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(3, 3), {1});
    At<std::uint8_t>(*in, 0, 0) = 0;
    CZarnHeaderTools::SetSpacing(*in, 2.0, 1.0, 1.0);
    CImage d(IMAGE_GREY_F, CSize(3, 3));
    telvtest::StreamCapture out(std::cout);
    CEdtVoronoi().CalculateDistanceMap(d, *in, true, true, true, false);
    EXPECT_EQ(At<float>(d, 1, 0), 4.0f);
    EXPECT_EQ(At<float>(d, 0, 1), 1.0f);
    EXPECT_EQ(At<float>(d, 1, 1), 5.0f);
    // Two steps of 2 along x and two of 1 along y: 16 + 4 = 20. This is also the largest value of
    // the map, which the attributes checked below have to repeat.
    EXPECT_EQ(At<float>(d, 2, 2), 20.0f);
    double sx = 0, sy = 0;
    // The spacing has to be carried over from the binary image to the distance image, which was
    // created without one.
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(d, sx, sy));
    EXPECT_EQ(sx, 2.0);
    CValueVector minmax;
    ASSERT_TRUE(CZarnHeaderTools::GetMetaInfo(d, "MINMAX", minmax));
    // Entry 0 holds the smallest value of the map and entry 1 the largest.
    EXPECT_EQ(minmax.Entry(CValue_Key(0), true)->Double(), 0.0);
    EXPECT_EQ(minmax.Entry(CValue_Key(1), true)->Double(), 20.0);
    double maxDistance = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetMaxDistance(d, maxDistance));
    // For a squared map the stored maximum is squared too, 20 and not its root.
    EXPECT_EQ(maxDistance, 20.0);
    // Searches within the captured text, so other output around this line does not matter.
    EXPECT_NE(out.Text().find("2:1:11:0\n"), std::string::npos) << out.Text();
    // Isotropic spacing 0.5: unit passes, every result times 0.25.
    CZarnHeaderTools::SetSpacing(*in, 0.5, 0.5, 0.5);
    CEdtVoronoi().CalculateDistanceMap(d, *in, true, true, true, false);
    // In pixel steps the squared distance is 4 + 4 = 8, and 8 * 0.25 gives 2.
    EXPECT_EQ(At<float>(d, 2, 2), 2.0f);
    // Spacing 0: unit spacing, no scaling.
    CZarnHeaderTools::SetSpacing(*in, 0.0, 0.0, 0.0);
    CEdtVoronoi().CalculateDistanceMap(d, *in, true, true, false, false);
    // The call asks for plain distances, hence the root of 8.
    EXPECT_FLOAT_EQ(At<float>(d, 2, 2), std::sqrt(8.0f));
    // A 32-bit map: integer squared distances.
    CImage i32(IMAGE_GREY_32, CSize(3, 3));
    CEdtVoronoi().CalculateDistanceMap(i32, *in, true, true, true, false);
    EXPECT_EQ(At<std::uint32_t>(i32, 2, 2), 8u);
    EXPECT_EQ(At<std::uint32_t>(i32, 0, 0), 0u);
}

// The squared maps, plain and embedded, and the one-label maps against scipy.
TEST(Voronoi, AgreesWithScipy) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    zarntest::CNumpyBatch batch;
    struct StJob {
        std::size_t id;
        // The values are copied out, as the image they come from is local to the loop and gone
        // when the batch has run.
        std::vector<float> got;
        std::string what;
    };
    std::vector<StJob> jobs;
    telvtest::StreamCapture quiet(std::cout);
    for (const StEdtCase& c : EdtCases()) {
        // The spacing is set on this image even when it is 1, so the unit cases also go through
        // the spacing attribute.
        auto in = RandomBinary(c.size, c.seed + 200, 0.3);
        CZarnHeaderTools::SetSpacing(*in, c.spacing[0], c.spacing[1], c.spacing[2]);
        const std::string sampling = SamplingText(c.size, c.spacing);
        for (bool embedded : {false, true})
            for (bool fg : {true, false}) {
                CImage d(IMAGE_GREY_F, c.size);
                CEdtVoronoi().CalculateDistanceMap(d, *in, true, fg, true, embedded);
                // The embedded map corresponds to treatment 2 of the peer text, with the outside
                // as the other phase, and the plain map to treatment 0.
                jobs.push_back({batch.Add(Oracle(embedded ? 2 : 0, fg, sampling), {AsDouble(*in)}, Shape(c.size)),
                                Pixels<float>(d), c.size.ToString() + " embedded " + std::to_string(embedded)});
            }
        // Labels 0 .. 3 in a region of interest; label 2 measured.
        auto labels = std::make_unique<CImage>(IMAGE_GREY_16, c.size);
        zarntest::CLcg rng(c.seed);
        std::vector<double> lv;
        for (std::int64_t z = 0; z < c.size.z; ++z)
            for (std::int64_t y = 0; y < c.size.y; ++y)
                for (std::int64_t x = 0; x < c.size.x; ++x) {
                    // Diagonal bands of the labels 0 to 3, with about one voxel in ten raised by
                    // 1. At (3, 2, 1) the sum is 1 + 1 + 1 = 3; when raised it becomes 4 and wraps
                    // to 0, so labels stay within 0 to 3.
                    const std::uint16_t v = std::uint16_t(((x / 3 + y / 2 + z) % 4 + (rng.Next() < 0.1 ? 1 : 0)) % 4);
                    At<std::uint16_t>(*labels, x, y, z) = v;
                    lv.push_back(v);
                }
        CZarnHeaderTools::SetSpacing(*labels, c.spacing[0], c.spacing[1], c.spacing[2]);
        const bool vol = c.size.Dim() == 3;
        // The end is exclusive. For a size of (13, 11, 9) the region runs from (1, 2, 1) to (12,
        // 11, 7) and the map has (11, 9, 6) voxels. The different margins per axis would expose a
        // mixed-up axis.
        const CSize begin = vol ? CSize(1, 2, 1) : CSize(1, 2), end = vol ? CSize(c.size.x - 1, c.size.y, c.size.z - 2)
                                                                       : CSize(c.size.x - 1, c.size.y);
        CImage d(IMAGE_GREY_F, CSize(end - begin));
        CEdtVoronoi().CalculateDistanceMapOneLabel(d, *labels, 2, begin, end);
        // The same region in numpy order: for z = 9 this reads a0[1:7, 2:, 1:-1].
        const std::string roi = vol ? "a0[1:" + std::to_string(c.size.z - 2) + ", 2:, 1:-1]" : "a0[2:, 1:-1]";
        // The padding is applied after the cut, so the edge of the region counts as the end of the
        // label even where label 2 continues outside. The distances are plain, not squared.
        jobs.push_back({batch.Add("m = " + roi + " == 2\nd = scipy.ndimage.distance_transform_edt(np.pad(m, 1), sampling=" +
                                      sampling + ")\nout = d[(slice(1, -1),) * m.ndim]",
                                  {lv}, Shape(c.size)),
                        Pixels<float>(d), c.size.ToString() + " one label"});
    }
    batch.Run();
    for (const StJob& j : jobs) {
        const std::vector<double> want = batch.Result(j.id);
        ASSERT_EQ(j.got.size(), want.size()) << j.what;
        std::size_t bad = 0;
        // Twice the relative tolerance used for the other transform, again with a floor for values
        // below 1.
        for (std::size_t i = 0; i < want.size(); ++i)
            if (std::fabs(j.got[i] - want[i]) > 2e-6 * std::max(1.0, want[i])) ++bad;
        EXPECT_EQ(bad, 0u) << j.what;
    }
}

TEST(Voronoi, Refusals) {
    auto in = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(4, 4), {0, 1});
    auto grey = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 4), {0, 1});
    auto rgb = std::make_unique<CImage>(IMAGE_GREY_16, CSize(4, 4));
    // One pixel more than the longest extent accepted near the end of this test, where 65534 goes
    // through.
    auto wide = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(65535, 1), {0, 1});
    CImage d(IMAGE_GREY_F, CSize(4, 4)), d8(IMAGE_GREY_8, CSize(4, 4)), small(IMAGE_GREY_F, CSize(4, 3));
    // The 2 x 2 map fits the region from (1, 1) to (3, 3), so the call with label 255 passes the
    // size check and the label is what gets refused.
    CImage dw(IMAGE_GREY_F, CSize(65535, 1)), roi(IMAGE_GREY_F, CSize(2, 2));
    std::memset(d.Buffer().Ptr(), 0x11, d.Buffer().Size());
    const std::string before = telvtest::BufferBytes(d);
    CEdtVoronoi v;
    const struct {
        std::function<void()> run;
        // The region cases test the dimension, then begin against end, end against the label image
        // and the region against the map. The region from (1, 1) to (3, 3) needs a 2 x 2 map, so
        // the 4 x 4 one is refused.
        std::string message;
    } cases[] = {
        {[&] { v.CalculateDistanceMap(d8, *in, true, true, true, false); },
         "Distance image is not of type 'IMAGE_GREY_F' or 'IMAGE_GREY_32' but 'IMAGE_GREY_8'."},
        {[&] { v.CalculateDistanceMap(d, *grey, true, true, true, false); },
         "Binary image is not of type 'IMAGE_MONO_BINARY' but 'IMAGE_GREY_8'."},
        {[&] { v.CalculateDistanceMap(small, *in, true, true, true, false); },
         "Binary image size and distance image size differ: (4,4) vs (4,3)"},
        {[&] { v.CalculateDistanceMap(dw, *wide, true, true, true, false); },
         "Binary image exceeds size in direction '0' with value '65535' (max is '65535')."},
        {[&] { v.CalculateDistanceMapOneLabel(d8, *grey, 1, CSize(0, 0), CSize(4, 4)); },
         "Distance image is not of type 'IMAGE_GREY_F' but 'IMAGE_GREY_8'."},
        {[&] { v.CalculateDistanceMapOneLabel(d, *in, 2, CSize(0, 0), CSize(4, 4)); },
         "In case of image type 'IMAGE_MONO_BINARY' the label must be 0 or 1 (background/foreground), but is is '2'."},
        {[&] { v.CalculateDistanceMapOneLabel(d, *grey, 1, CSize(0, 0, 0), CSize(4, 4)); },
         "Begin of region-of-interest dimension and label image dimension differ: 3 vs 2"},
        {[&] { v.CalculateDistanceMapOneLabel(d, *grey, 1, CSize(3, 0), CSize(2, 4)); },
         "Begin of region-of-interest is larger than end: (3,0) and (2,4)"},
        {[&] { v.CalculateDistanceMapOneLabel(d, *grey, 1, CSize(0, 0), CSize(5, 4)); },
         "End of region-of-interest is larger than label image size: (5,4) and (4,4)"},
        {[&] { v.CalculateDistanceMapOneLabel(d, *grey, 1, CSize(1, 1), CSize(3, 3)); },
         "Size of distance image and size by start/end of region do not match: (4,4) vs (2,2)"},
        {[&] { v.CalculateDistanceMapOneLabel(roi, *grey, 255, CSize(1, 1), CSize(3, 3)); },
         "Label exceeds label image data type: 255 vs 255."},
    };
    for (const auto& c : cases) EXPECT_EQ(telvtest::WhatOf(c.run), c.message);
    // Covers the refused calls that were given this map; it must still hold the pattern written
    // above.
    EXPECT_EQ(telvtest::BufferBytes(d), before);
    // A paged distance image gives the map of an in-memory one.
    {
        auto bits = RandomBinary(CSize(9, 7, 5), 77, 0.3);
        std::unique_ptr<IImage> paged(CVirtualImageFactory(0, false).Create(IMAGE_GREY_F, CSize(9, 7, 5)));
        CImage mem(IMAGE_GREY_F, CSize(9, 7, 5)), back(IMAGE_GREY_F, CSize(9, 7, 5));
        telvtest::StreamCapture quiet(std::cout);
        CEdtVoronoi().CalculateDistanceMap(*paged, *bits, true, true, true, false);
        CEdtVoronoi().CalculateDistanceMap(mem, *bits, true, true, true, false);
        std::unique_ptr<IImage::IAccess> a(paged->CreateAccess(false));
        // Both corners are included, so the last position is one less than the size on each axis.
        // The pointer and strides below are used while the region is held.
        a->Acquire(CPos(0, 0, 0), CPos(8, 6, 4), IImage::IAccess::MODE_READ);
        for (std::int64_t z = 0; z < 5; ++z)
            for (std::int64_t y = 0; y < 7; ++y)
                for (std::int64_t x = 0; x < 9; ++x) {
                    float v;
                    // The voxel is located by the strides of the access, since the rows of a paged
                    // region need not be packed like those of an image in memory.
                    std::memcpy(&v, a->Ptr() + z * a->Stride().z + y * a->Stride().y + x * a->Stride().x, sizeof v);
                    ASSERT_EQ(v, At<float>(mem, x, y, z)) << x << "," << y << "," << z;
                }
        a->Release();
    }
    // 65534 is accepted; a 32-bit label image takes any label; a label nobody carries gives zeros.
    auto ok = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(65534, 1), {0, 1});
    CImage dok(IMAGE_GREY_F, CSize(65534, 1));
    telvtest::StreamCapture quiet(std::cout);
    EXPECT_NO_THROW(v.CalculateDistanceMap(dok, *ok, true, true, true, false));
    // The pixels all hold 7, so the label 1000000 asked for next is absent.
    auto l32 = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(4, 4), {7});
    v.CalculateDistanceMapOneLabel(roi, *l32, 1000000, CSize(1, 1), CSize(3, 3));
    for (float x : Pixels<float>(roi)) EXPECT_EQ(x, 0.0f);
    // Three pixels all carrying the label: 1, 2, 1 (plain distances to just outside).
    auto line = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(5), {4, 3, 3, 3, 4});
    CImage three(IMAGE_GREY_F, CSize(3));
    v.CalculateDistanceMapOneLabel(three, *line, 3, CSize(1), CSize(4));
    // The region covers the three pixels with label 3 and its edge counts as the end of the label.
    // The middle pixel is two steps from either outside pixel, and 2 instead of 4 shows that the
    // distances are plain.
    EXPECT_EQ(Pixels<float>(three), (std::vector<float>{1, 2, 1}));
}

}  // namespace distancetransformtest
