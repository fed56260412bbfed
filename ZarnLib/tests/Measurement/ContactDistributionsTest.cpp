// Contact distributions: the worked line cases, run histograms against a
// numpy count per line, the spherical density against scipy's distance
// transform, the conversions and the refusals in their order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../Filter/NumpyPeer.h"
#include "MeasurementTestUtil.h"
#include "ZarnMeasurement/ContactDistributions.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/StreamCapture.h"

using namespace TELV;
using zarnmeasure::Binary;
using zarnmeasure::Message;
using Curve = CContactDistributions::Curve;

namespace {

// Builds an image of one row, so x is the direction with the runs. Any non-zero entry is
// foreground.
std::unique_ptr<CImage> Line(const std::vector<int>& v) {
    return Binary(CSize(std::int64_t(v.size()), 1), [&](std::int64_t x, std::int64_t, std::int64_t) { return v[std::size_t(x)] != 0; });
}

}  // namespace

TEST(ContactDistributions, TheWorkedLineCases) {
    CContactDistributions cd;
    auto line = Line({0, 0, 1, 1, 1, 0});
    Curve d;
    // The run of 3 in a line of N = 6 counts once for each length k = 1, 2, 3. Without periodic
    // joining each count is weighted by N / (N - k), because a longer piece has fewer places in
    // the line.
    cd.LinearContactDensity(*line, d, 0, true, EEdgeTreatment::NoEdgeTreatment);
    ASSERT_EQ(d.size(), 4u);
    const double w[3] = {6.0 / 5, 6.0 / 4, 6.0 / 3};
    // The sum is 1.2 + 1.5 + 2 = 4.7, which makes the density about 0.255, 0.319 and 0.426.
    const double sum = w[0] + w[1] + w[2];
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(d[std::size_t(i)].first, i + 1);
        EXPECT_DOUBLE_EQ(d[std::size_t(i)].second, w[i] / sum);
    }
    // The curve closes with a point of density 0 one step after the longest run, so its size is
    // the longest run plus one.
    EXPECT_EQ(d[3], std::make_pair(4.0, 0.0));

    // Periodic background: the runs of 1 (end) and 2 (start) join into 3, no correction.
    cd.LinearContactDensity(*line, d, 0, false, EEdgeTreatment::Periodic);
    // Size 4 means a longest run of 3. Unjoined, the background runs of 2 and 1 would give size 3.
    ASSERT_EQ(d.size(), 4u);
    EXPECT_DOUBLE_EQ(d[0].second, 1.0 / 3);  // entry 1: 2 - 1
    EXPECT_DOUBLE_EQ(d[1].second, 1.0 / 3);  // entry 2
    EXPECT_DOUBLE_EQ(d[2].second, 1.0 / 3);  // entry 3: 0 + 1
    // A line wholly of the measured phase: L = N and no correction.
    auto full = Line({1, 1, 1, 1});
    // At k = N = 4 the weight N / (N - k) would divide by zero, so a run that fills its line turns
    // the correction off for all lengths, and the four counts weigh the same.
    cd.LinearContactDensity(*full, d, 0, true, EEdgeTreatment::NoEdgeTreatment);
    ASSERT_EQ(d.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(d[std::size_t(i)].second, 0.25);
    // Spacing scales the lengths.
    CZarnHeaderTools::SetSpacing(*line, 0.5, 1, 1);
    cd.LinearContactDensity(*line, d, 0, true, EEdgeTreatment::NoEdgeTreatment);
    // The closing point lies at 4 pixels, times 0.5.
    EXPECT_DOUBLE_EQ(d.back().first, 2.0);

    Curve chords;
    // The line still carries the spacing of 0.5. Just the shape is checked here: values not
    // negative and never falling with the length.
    cd.ChordLengthDistribution(*line, chords, 0, true, EEdgeTreatment::NoEdgeTreatment);
    ASSERT_EQ(chords.size(), 3u);
    for (std::size_t i = 0; i < chords.size(); ++i) {
        EXPECT_GE(chords[i].second, 0);
        if (i > 0) {
            EXPECT_GE(chords[i].second, chords[i - 1].second);
        }
    }
}

// Compares every axis, phase and edge treatment with a plain run count in numpy. The jobs are
// collected first and evaluated in one Python run, so the curves have to be kept until the batch
// has been run.
TEST(ContactDistributions, RunHistogramsAgreeWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    // Three different extents, so that a mix-up of axes changes the line length and shows in the
    // result.
    const CSize size(17, 13, 11);
    // The fixed seed makes the random image the same in every run.
    zarntest::CLcg rng(5);
    auto img = Binary(size, [&](auto, auto, auto) { return rng.Next() < 0.55; });
    CContactDistributions cd;
    zarntest::CNumpyBatch batch;
    // One combination with its computed curve; id is the handle under which the batch returns the
    // expected values.
    struct StJob {
        int axis;
        bool phase;
        bool periodic;
        std::size_t id;
        Curve got;
    };
    std::vector<StJob> jobs;
    for (int axis = 0; axis < 3; ++axis)
        for (bool phase : {true, false})
            for (bool periodic : {false, true}) {
                // The numpy array is indexed z, y, x, so image axis a is numpy axis 2 - a. It is
                // moved to the end and every line becomes a row.
                StJob j{axis, phase, periodic, 0, {}};
                // For periodic lines the reference rolls the line to start on a pixel outside the
                // phase, so that no run crosses the end; a line wholly in the phase has no such
                // pixel and stays as it is. The False appended to each line closes a run that
                // reaches the end.
                cd.LinearContactDensity(*img, j.got, std::uint64_t(axis), phase,
                                        periodic ? EEdgeTreatment::Periodic : EEdgeTreatment::NoEdgeTreatment);
                // Runs per line: every pixel of a run of length r ends one run of length 1 .. r.
                j.id = batch.Add(
                    "m = (a0 > 0) if " + std::string(phase ? "True" : "False") + " else (a0 == 0)\n"
                    "m = np.moveaxis(m, " + std::to_string(2 - axis) + ", -1).reshape(-1, a0.shape[" +
                        std::to_string(2 - axis) + "])\n"
                    "N = m.shape[1]\nh = np.zeros(N + 1)\n"
                    "for line in m:\n"
                    "    if " + std::string(periodic ? "True" : "False") + " and not line.all():\n"
                    "        s = int(np.argmin(line))\n"
                    "        line = np.roll(line, -s)\n"
                    "    r = 0\n"
                    "    runs = []\n"
                    "    for v in list(line) + [False]:\n"
                    "        if v: r += 1\n"
                    "        elif r: runs.append(r); r = 0\n"
                    "    for r in runs:\n"
                    "        for k in range(1, r + 1): h[k] += 1\n"
                    "L = max([k for k in range(1, N + 1) if h[k] > 0] or [0])\n"
                    "w = np.array([h[k] * (N / (N - k) if (" + std::string(periodic ? "False" : "True") +
                        " and L < N) else 1) for k in range(1, L + 1)])\n"
                    "out = np.append(w / w.sum(), 0.0)",
                    {zarnmeasure::AsDouble(*img)}, {11, 13, 17});
                jobs.push_back(std::move(j));
            }
    // Results can be read only after this call.
    batch.Run();
    for (const auto& j : jobs) {
        const auto want = batch.Result(j.id);
        ASSERT_EQ(j.got.size(), want.size()) << j.axis << j.phase << j.periodic;
        // The weights are compared, not the lengths; those are covered by the worked line cases.
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(j.got[i].second, want[i], 1e-12) << j.axis << j.phase << j.periodic << " " << i;
    }
}

// Checks the density of the distances from the pixels of a phase to the nearest pixel outside it.
// The reference is a histogram of scipy's Euclidean distance transform.
TEST(ContactDistributions, SphericalDensityFromScipyDistances) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    telvtest::StreamCapture quiet(std::cout);
    const CSize size(19, 15, 12);
    zarntest::CLcg rng(9);
    // Smooth waves give thick regions and thus many distances; the 3 % of random voxels break them
    // up with small ones.
    auto img = Binary(size, [&](auto x, auto y, auto z) { return std::sin(0.5 * double(x + y)) + std::cos(0.4 * double(z)) > 0.3 || rng.Next() < 0.03; });
    CContactDistributions cd;
    for (bool phase : {false, true}) {
        Curve d;
        cd.SphericalContactDensity(*img, d, phase, EEdgeTreatment::NoEdgeTreatment);
        // The distances are cut to float32 before np.unique so that equal lengths fall together.
        // The counts are then scaled until the sum of step width times weight is 1: distances 1
        // (three times) and 2 (once) give x = 1, 2, 3 and weights 0.75, 0.25, 0.
        const auto want = zarntest::Numpy(
            "m = (a0 > 0) if " + std::string(phase ? "True" : "False") + " else (a0 == 0)\n"
            "e = scipy.ndimage.distance_transform_edt(m).astype(np.float32)\n"
            "v, c = np.unique(e[e > 0], return_counts=True)\n"
            "x = np.append(v.astype(np.float64), float(v[-1]) + 1.0)\n"
            "w = np.append(c.astype(np.float64), 0.0)\n"
            "w /= np.sum(np.diff(x) * w[:-1])\n"
            "out = np.concatenate([x, w])",
            {zarnmeasure::AsDouble(*img)}, {12, 15, 19});
        // The reference returns all lengths followed by all weights, hence twice the size and the
        // offset d.size() below.
        ASSERT_EQ(want.size(), 2 * d.size()) << phase;
        for (std::size_t i = 0; i < d.size(); ++i) {
            EXPECT_NEAR(d[i].first, want[i], 1e-6) << i;
            EXPECT_NEAR(d[i].second, want[d.size() + i], 1e-12) << i;
        }
        Curve f;
        cd.SphericalContactDistribution(*img, f, phase, EEdgeTreatment::NoEdgeTreatment);
        // The distribution has one point more than the density because it starts with (0, 0).
        EXPECT_EQ(f.size(), d.size() + 1);
        EXPECT_DOUBLE_EQ(f.back().second, 1);
        EXPECT_NEAR(f[f.size() - 2].second, 1, 1e-12);  // the step sum closes at 1
    }
    // Calibrated images take the float transform: the lengths are in spacing units.
    CZarnHeaderTools::SetSpacing(*img, 2, 2, 2);
    Curve scaled, plain;
    // The same image is measured twice and carries its spacing with it, so the spacing is set back
    // to 1 before the plain curve.
    cd.SphericalContactDensity(*img, scaled, true, EEdgeTreatment::NoEdgeTreatment);
    CZarnHeaderTools::SetSpacing(*img, 1, 1, 1);
    cd.SphericalContactDensity(*img, plain, true, EEdgeTreatment::NoEdgeTreatment);
    ASSERT_EQ(scaled.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_NEAR(scaled[i].first, 2 * plain[i].first, 1e-5);
        // Lengths twice as long need weights half as large for the area under the density to stay
        // 1.
        EXPECT_NEAR(scaled[i].second, plain[i].second / 2, 1e-9);
    }
}

// A spacing of its own per axis: the spherical distances are scipy's with
// the sampling of each axis (the closing point one x spacing further), and
// the linear lengths along each axis are its run lengths times that axis'
// spacing, the weights those of the uncalibrated image.
TEST(ContactDistributions, AnisotropicSpacingFollowsEachAxis) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    telvtest::StreamCapture quiet(std::cout);
    const CSize size(19, 15, 12);
    zarntest::CLcg rng(4);
    auto img = Binary(size, [&](auto x, auto y, auto z) { return std::sin(0.45 * double(x) + 0.3 * double(y)) + std::cos(0.4 * double(z)) > 0.2 || rng.Next() < 0.03; });
    // All three values are exact in binary, so run length times spacing has no rounding error and
    // the linear lengths can be compared with EXPECT_EQ.
    const double sp[3] = {0.5, 1.25, 2.0};
    CContactDistributions cd;
    for (int axis = 0; axis < 3; ++axis)
        for (bool periodic : {false, true}) {
            const auto et = periodic ? EEdgeTreatment::Periodic : EEdgeTreatment::NoEdgeTreatment;
            Curve plain, scaled;
            // Needed in every round, as the previous one leaves the image with the anisotropic
            // spacing.
            CZarnHeaderTools::SetSpacing(*img, 1, 1, 1);
            cd.LinearContactDensity(*img, plain, std::uint64_t(axis), true, et);
            CZarnHeaderTools::SetSpacing(*img, sp[0], sp[1], sp[2]);
            cd.LinearContactDensity(*img, scaled, std::uint64_t(axis), true, et);
            ASSERT_EQ(scaled.size(), plain.size()) << axis;
            for (std::size_t i = 0; i < plain.size(); ++i) {
                EXPECT_EQ(scaled[i].first, plain[i].first * sp[axis]) << axis << " " << i;
                EXPECT_EQ(scaled[i].second, plain[i].second) << axis << " " << i;
            }
        }
    CZarnHeaderTools::SetSpacing(*img, sp[0], sp[1], sp[2]);
    for (bool phase : {false, true}) {
        Curve d;
        cd.SphericalContactDensity(*img, d, phase, EEdgeTreatment::NoEdgeTreatment);
        // The sampling is given in numpy's order z, y, x, the reverse of sp. The 0.5 added to the
        // last distance is the x spacing.
        const auto want = zarntest::Numpy(
            "m = (a0 > 0) if " + std::string(phase ? "True" : "False") + " else (a0 == 0)\n"
            "e = scipy.ndimage.distance_transform_edt(m, sampling=(2.0, 1.25, 0.5)).astype(np.float32)\n"
            "v, c = np.unique(e[e > 0], return_counts=True)\n"
            "x = np.append(v.astype(np.float64), float(v[-1]) + 0.5)\n"
            "w = np.append(c.astype(np.float64), 0.0)\n"
            "w /= np.sum(np.diff(x) * w[:-1])\n"
            "out = np.concatenate([x, w])",
            {zarnmeasure::AsDouble(*img)}, {12, 15, 19});
        ASSERT_EQ(want.size(), 2 * d.size()) << phase;
        for (std::size_t i = 0; i < d.size(); ++i) {
            EXPECT_NEAR(d[i].first, want[i], 1e-6) << i;  // float distances
            EXPECT_NEAR(d[i].second, want[d.size() + i], 1e-12) << i;
        }
    }
}

TEST(ContactDistributions, ConversionsAndRefusals) {
    // Stale points that must be gone afterwards: the conversion replaces the output and does not
    // append to it.
    Curve out{{9, 9}, {9, 9}, {9, 9}};
    CContactDistributions::DensityToDistributionFunction({}, out);
    EXPECT_EQ(out, (Curve{{0, 0}}));
    // A single point has no step width to sum over. Its weight of 7 plays no part and the curve
    // goes straight to 1.
    CContactDistributions::DensityToDistributionFunction({{2.5, 7}}, out);
    EXPECT_EQ(out, (Curve{{0, 0}, {2.5, 1}}));
    // Each point adds its weight times the step to the next one: 0.5 * (2 - 1) = 0.5 at length 1,
    // plus 0.25 * (4 - 2) = 0.5 at length 2. The last point is 1.
    CContactDistributions::DensityToDistributionFunction({{1, 0.5}, {2, 0.25}, {4, 0}}, out);
    EXPECT_EQ(out, (Curve{{0, 0}, {1, 0.5}, {2, 1.0}, {4, 1}}));
    Curve density{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};
    // The reverse takes the slope up to each point: (0.5 - 0) / (1 - 0) = 0.5, then (1 - 0.5) / (3
    // - 1) = 0.25. The first point keeps density 0.
    CContactDistributions::DistributionFunctionToDensity({{0, 0}, {1, 0.5}, {3, 1}}, density);
    EXPECT_EQ(density, (Curve{{0, 0}, {1, 0.5}, {3, 0.25}}));

    CContactDistributions cd;
    // One recognisable point, checked after the refusals to show that a refused call leaves the
    // output alone.
    Curve d{{1, 1}};
    auto flat = Binary(CSize(6, 5), [](auto x, auto, auto) { return x > 2; });
    auto vol = Binary(CSize(6, 5, 4), [](auto x, auto, auto) { return x > 2; });
    CImage grey(IMAGE_GREY_8, CSize(6, 5));
    // Turns a plain number into a treatment id, so that 99, which is no treatment, can be passed
    // too.
    const auto E = [](int id) { return static_cast<EEdgeTreatment::EnEdgeTreatmentId>(id); };
    // Image type, direction 7 and treatment 99 are all wrong here; the text shows that the type is
    // checked first. With the type right, the next calls show the treatment coming before the
    // direction.
    EXPECT_EQ(Message([&] { cd.LinearContactDensity(grey, d, 7, true, E(99)); }), "Invalid input image type ");
    EXPECT_EQ(Message([&] { cd.SphericalContactDensity(grey, d, true, E(0)); }), "Invalid input image type ");
    EXPECT_EQ(Message([&] { cd.LinearContactDensity(*flat, d, 7, true, E(99)); }), "Invalid edge condition ");
    EXPECT_EQ(Message([&] { cd.LinearContactDensity(*flat, d, 7, true, E(1)); }),
              "Edge condition adaptive filter mask is not supported, use ::NoEdgeTreatment instead %s");
    EXPECT_EQ(Message([&] { cd.SphericalContactDensity(*flat, d, true, E(5)); }),
              "Edge condition reflective is not supported, use ::NoEdgeTreatment instead %s");
    // Direction 2 is refused because the image is flat; the volume takes it further down and
    // refuses 3.
    EXPECT_EQ(Message([&] { cd.LinearContactDensity(*flat, d, 2, true, E(0)); }),
              "Possible directions: 0 and 1 for 2d image, 0,1, and 2 for 3d image!");
    EXPECT_EQ(Message([&] { cd.ChordLengthDistribution(*vol, d, 3, true, E(3)); }),
              "Possible directions: 0 and 1 for 2d image, 0,1, and 2 for 3d image!");
    EXPECT_EQ(d, (Curve{{1, 1}}));
    // Foreground depends on x alone, so the lines along z are full or empty. The longest run is
    // the depth 4, plus the closing point.
    cd.LinearContactDensity(*vol, d, 2, true, E(3));
    EXPECT_EQ(d.size(), 5u);
}
