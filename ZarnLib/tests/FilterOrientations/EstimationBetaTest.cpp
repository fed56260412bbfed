// Beta estimation: samples drawn from the distribution in numpy, the root of
// the likelihood equation by scipy's brentq about numpy's principal axis,
// the type decision, the degenerate samples and the image entry point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "../Filter/NumpyPeer.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"
#include "ZarnFilterOrientations/EstimationBeta.h"

using namespace TELV;
using telvtest::At;
using telvtest::ExKind;
using Type = CEstimationBeta::EDistributionType;

namespace TELV {
struct CEstimationBetaTestAccess {
    static void Axis(CEstimationBeta& e, const std::vector<double>& x, const std::vector<double>& y,
                     const std::vector<double>& z, Type* type, double* axis, bool imposed) {
        e.principalAxis(x.data(), y.data(), z.data(), type, axis, int(x.size()), imposed);
    }
    static float Pixel(CEstimationBeta& e, const IImage& image, int x, int y, int z) { return e.readPixel(image, x, y, z); }
};
}  // namespace TELV

TEST(EstimationBeta, AgreesWithBrentqOnSampledDistributions) {
    TELV_REQUIRE_PYTHON("numpy,scipy");
    struct Case {
        double beta;
        int seed;
        bool alongX;
        Type type;
        bool imposed, estimates;
    };
    // beta = 2 has the normalised eigenvalues (0.4, 0.4, 0.2): |e1 + e2 - 0.6|
    // < 0.02 decides the middle axis, which misses; imposing the minor axis
    // recovers it.
    const Case cases[] = {{0.5, 1, false, CEstimationBeta::DT_MAJOR_AXIS, false, true},
                          {0.5, 2, true, CEstimationBeta::DT_MAJOR_AXIS, false, true},
                          {3.0, 3, false, CEstimationBeta::DT_MINOR_AXIS, false, true},
                          {3.0, 4, true, CEstimationBeta::DT_MINOR_AXIS, false, true},
                          {1.0, 5, true, CEstimationBeta::DT_MINOR_AXIS, false, true},
                          {2.0, 6, true, CEstimationBeta::DT_MINOR_AXIS, true, true},
                          {2.0, 7, false, CEstimationBeta::DT_MIDDLE_AXIS, false, false}};
    zarntest::CNumpyBatch batch;
    std::vector<std::size_t> ids;
    for (const Case& c : cases) {
        // Inverse of F(u) = beta u / sqrt(1 + (beta^2 - 1) u^2) for u = |cos t|.
        const std::string body =
            "import scipy.optimize\n"
            "rng = np.random.default_rng(" + std::to_string(c.seed) + ")\n"
            "n = 20000\nb = " + std::to_string(c.beta) + "\n"
            "q = rng.random(n)\n"
            "u = q / np.sqrt(b * b - (b * b - 1) * q * q) * rng.choice([-1.0, 1.0], n)\n"
            "p = rng.random(n) * 2 * np.pi\n"
            "st = np.sqrt(1 - u * u)\n"
            "v = np.stack([np.cos(p) * st, np.sin(p) * st, u], -1)\n" +
            (c.alongX ? "v = v[:, [2, 0, 1]]\n" : "") +
            "w, e = np.linalg.eigh(v.T @ v)\n"
            "axis = e[:, 2] if w[2] / n > 0.39 and w[1] / n < 0.3 else e[:, 0]\n"
            "cc = (v @ axis) ** 2\nss = 1 - cc\n"
            "f = lambda x: np.sum((x * x * cc - 0.5 * ss) / ((x * x - 1) * cc + 1))\n"
            "root = scipy.optimize.brentq(f, 1e-3, 100.0, xtol=1e-14)\n"
            "theta = np.arccos(np.clip(v[:, 2], -1, 1))\nphi = np.arctan2(v[:, 1], v[:, 0])\n"
            "out = np.concatenate([[root], theta, phi])\n";
        ids.push_back(batch.Add(body, {}, {1}));
    }
    batch.Run();
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const std::vector<double> r = batch.Result(ids[k]);
        ASSERT_EQ(r.size(), 40001u);
        const std::vector<double> theta(r.begin() + 1, r.begin() + 20001), phi(r.begin() + 20001, r.end());
        CEstimationBeta e;
        Type type = c.imposed ? c.type : Type(7);
        const double beta = e.computeEstimate(theta, phi, type, c.imposed);
        EXPECT_EQ(type, c.type) << k;
        if (!c.estimates) continue;
        EXPECT_NEAR(beta, r[0], 1e-6 * r[0]) << k;
        // Statistical error of 20000 samples: well within 5 %.
        EXPECT_NEAR(beta, c.beta, 0.05 * c.beta) << k;
    }
}

TEST(EstimationBeta, DegenerateSamplesAndImposedTypes) {
    CEstimationBeta e;
    Type type = CEstimationBeta::DT_MIDDLE_AXIS;
    // All along z: the major axis, the starting value 0, the estimate 0.
    EXPECT_EQ(e.computeEstimate(std::vector<double>(50, 0.0), std::vector<double>(50, 0.3), type, false), 0.0);
    EXPECT_EQ(type, CEstimationBeta::DT_MAJOR_AXIS);
    // All in the xy plane, evenly in azimuth: the minor axis, the estimate 0.
    std::vector<double> flat(64, M_PI / 2), azimuth;
    for (int i = 0; i < 64; ++i) azimuth.push_back(i * 2 * M_PI / 64);
    EXPECT_EQ(e.computeEstimate(flat, azimuth, type, false), 0.0);
    EXPECT_EQ(type, CEstimationBeta::DT_MINOR_AXIS);
    // An imposed type is kept.
    type = CEstimationBeta::DT_MIDDLE_AXIS;
    e.computeEstimate(flat, azimuth, type, true);
    EXPECT_EQ(type, CEstimationBeta::DT_MIDDLE_AXIS);

    // Equal singular values: the maximum search keeps column 0, the minimum
    // search swaps columns 0 and 2; the minor axis is then minus column 2.
    double axis[3] = {9, 9, 9};
    type = CEstimationBeta::DT_MINOR_AXIS;
    CEstimationBetaTestAccess::Axis(e, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, &type, axis, false);
    EXPECT_EQ(type, CEstimationBeta::DT_MINOR_AXIS);
    EXPECT_EQ(std::abs(axis[0]) + std::abs(axis[1]) + std::abs(axis[2]), 1.0);
    // Another type value leaves the axis as it was.
    double kept[3] = {0.25, 0.5, 0.75};
    type = Type(5);
    CEstimationBetaTestAccess::Axis(e, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, &type, kept, true);
    EXPECT_EQ(kept[1], 0.5);

    std::vector<double> none;
    telvtest::ExpectExceptionTable({
        {"empty", [&] { e.computeEstimate(none, none, type, false); }, {ExKind::Generic, "No directions to estimate from."}},
        {"unequal", [&] { e.computeEstimate(flat, std::vector<double>(3, 0.0), type, false); },
         {ExKind::Generic, "Polar angles and azimuths must be equally many."}},
    });
}

TEST(EstimationBeta, DirectionImages) {
    // 4 x 3 x 2 maps: -1 pixels skipped whatever their azimuth; the others
    // give the same estimate as the sample itself.
    CImage theta(IMAGE_GREY_F, CSize(4, 3, 2)), phi(IMAGE_GREY_F, CSize(4, 3, 2));
    std::vector<double> th, ph;
    zarntest::CLcg rng(3);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool skip = (x + y + z) % 5 == 0;
                const float t = skip ? -1.0f : float(0.2 + 0.6 * rng.Next());
                const float p = float(6.0 * rng.Next() - 3.0);
                At<float>(theta, x, y, z) = t;
                At<float>(phi, x, y, z) = p;
            }
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 2; ++z)
                if (At<float>(theta, x, y, z) != -1.0f) {
                    th.push_back(At<float>(theta, x, y, z));
                    ph.push_back(At<float>(phi, x, y, z));
                }
    CEstimationBeta e;
    Type a = CEstimationBeta::DT_MAJOR_AXIS, b = CEstimationBeta::DT_MAJOR_AXIS;
    EXPECT_EQ(e.testbeta(&theta, &phi, &a, false), e.computeEstimate(th, ph, b, false));
    EXPECT_EQ(a, b);
    EXPECT_EQ(CEstimationBetaTestAccess::Pixel(e, theta, 1, 2, 1), At<float>(theta, 1, 2, 1));

    CImage grey16(IMAGE_GREY_16, CSize(4, 3, 2)), small(IMAGE_GREY_F, CSize(4, 3, 1));
    CImage allSkipped(IMAGE_GREY_F, CSize(2, 2, 2));
    for (int i = 0; i < 8; ++i) At<float>(allSkipped, i % 2, (i / 2) % 2, i / 4) = -1.0f;
    telvtest::ExpectExceptionTable({
        {"type", [&] { e.testbeta(&grey16, &phi, &a, false); },
         {ExKind::Generic, "Implmented for FLOAT-data, only.", "TELV::CEstimationBeta::readPixel"}},
        {"sizes", [&] { e.testbeta(&theta, &small, &a, false); },
         {ExKind::Generic, "Polar-angle and azimuth images must be equally large."}},
        {"nothing left", [&] { e.testbeta(&allSkipped, &allSkipped, &a, false); },
         {ExKind::Generic, "No directions to estimate from."}},
    });
}
