// Hessian orientations against scikit-image's Hessian and numpy's eigh on
// synthetic tubes, the direction maps and their encoding, the foreground
// rules, the orientation tensors summed over boxes, their analysis and the
// distance to a reference axis, with the checks and their texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Geometry/CBox.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "../Filter/NumpyPeer.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"
#include "ZarnFilterOrientations/HessianOrientations.h"
#include "ZarnFilterOrientations/OrientationSpace.h"
#include "ZarnFilterOrientations/OrientationTensor.h"
#include "ZarnNumeric/CMatrix.h"

using namespace TELV;
using telvtest::At;
using telvtest::ExKind;

namespace {

// Marks "no direction" in the azimuth maps and in the 2-D map. It lies outside [-pi, pi], so it
// can't be taken for an angle, and it is rounded to float once here so that the maps can be
// compared with it exactly.
const float kNoAngle = static_cast<float>(-(M_PI + 1.0));

// Bright tubes of Gaussian profile (radius r) along the unit axis u through
// the given points, on a dark background; 2-D when nz is 0.
std::unique_ptr<CImage> Tubes(int nx, int ny, int nz, const double* u, const std::vector<std::vector<double>>& points,
                              double r) {
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, nz > 0 ? CSize(nx, ny, nz) : CSize(nx, ny));
    for (int z = 0; z < std::max(nz, 1); ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // Holds the squared distance to the nearest tube axis. Taking the nearest tube
                // instead of summing the profiles keeps the peak at 220 even where two tubes come
                // close.
                double best = 1e30;
                for (const auto& p : points) {
                    const double d[3] = {x - p[0], y - p[1], nz > 0 ? z - p[2] : 0.0};
                    const double t = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
                    // Squared distance to the axis by Pythagoras: the full squared length minus
                    // the squared part along u. This holds only for a unit u. With u = (1, 0, 0)
                    // and d = (3, 4, 0), t is 3 and q is 25 - 9 = 16, a distance of 4.
                    const double q = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - t * t;
                    best = std::min(best, q);
                }
                // Grey values run from 20 far away to 220 on the axis, so the cast to 8 bits can't
                // overflow. At distance r the value is 20 + 200 * exp(-0.5), rounded to 141.
                const double v = 20.0 + 200.0 * std::exp(-best / (2.0 * r * r));
                At<std::uint8_t>(*img, x, y, z) = static_cast<std::uint8_t>(std::lround(v));
            }
    return img;
}

// Repeats the axis distance used in Tubes, but returns the root, so that a test can pick voxels
// close to a ridge. u must be a unit vector here too.
double Distance(const double* u, const std::vector<std::vector<double>>& points, int x, int y, int z) {
    double best = 1e30;
    for (const auto& p : points) {
        const double d[3] = {x - p[0], y - p[1], u[2] != 0 || p[2] != 0 ? z - p[2] : 0.0};
        const double t = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
        best = std::min(best, d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - t * t);
    }
    // Rounding can leave a tiny negative square for a point on the axis; without the clamp the
    // root would be NaN.
    return std::sqrt(std::max(best, 0.0));
}

// Flattens the image with x running fastest, then y, then z. That is numpy's default order for an
// array of shape (nz, ny, nx), so the shape handed over with these values has to list the sizes in
// reverse.
std::vector<double> Values(const CImage& img) {
    std::vector<double> v;
    const CSize& n = img.Size();
    const int nz = n.Dim() == 3 ? int(n[2]) : 1;
    // At is used per voxel instead of copying the buffer, so row or plane padding would not end up
    // in the list.
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < n[1]; ++y)
            for (int x = 0; x < n[0]; ++x) v.push_back(At<std::uint8_t>(img, x, y, z));
    return v;
}

// Axis of a voxel from the maps.
void Axis(const CImage& first, const CImage* second, int x, int y, int z, double* v) {
    const float a = At<float>(first, x, y, z);
    // Without a second map the first one holds the 2-D angle to the x axis. With two maps they are
    // the polar angle from z and the azimuth in the xy plane. The caller must skip background
    // voxels, whose markers would be turned into a meaningless vector.
    if (second == nullptr) {
        v[0] = std::cos(a), v[1] = std::sin(a), v[2] = 0.0;
    } else {
        const float p = At<float>(*second, x, y, z);
        v[0] = std::cos(p) * std::sin(a), v[1] = std::sin(p) * std::sin(a), v[2] = std::cos(a);
    }
}

// Angle between two axes without regard to sign, so v and -v are 0 degrees apart and the result
// stays within 0 to 90. Both inputs must have unit length.
double AxisAngleDeg(const double* a, const double* b) {
    const double d = std::abs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
    // The dot product of two equal unit vectors can round to just above 1, where acos gives NaN.
    return std::acos(std::min(d, 1.0)) * 180.0 / M_PI;
}

std::unique_ptr<CImage> Mask(const CSize& size, bool on) {
    auto m = std::make_unique<CImage>(IMAGE_BINARY_FG, size);
    // Fills the whole buffer, one byte per voxel, with any padding included.
    std::memset(m->Buffer().Ptr(), on ? 1 : 0, m->Buffer().Size());
    return m;
}

std::vector<double> MinMax(const IImage& map) {
    CValueVector v;
    EXPECT_TRUE(CZarnHeaderTools::GetMetaInfo(map, CZarnHeaderTools::c_sMetaMinMax.c_str(), v));
    // An empty result makes the caller's comparison fail with a readable message, where indexing a
    // short vector would be undefined.
    if (v.size() != 2) return {};
    const CValue* lo = v[0]; const CValue* hi = v[1];
    return {lo->Double(), hi->Double()};
}

}  // namespace

// Every foreground voxel's axis against hessian_matrix + eigh (the Gaussian
// with the same edge rule, central differences); both eigenvector choices.
TEST(HessianOrientations, AxesAgreeWithSkimageOnTubes) {
    TELV_REQUIRE_PYTHON("numpy,scipy,skimage");
    const double s = std::sqrt(0.5);
    struct Case {
        int nx, ny, nz;
        double u[3];
        std::vector<std::vector<double>> points;
        double radius, sigma;
    };
    // Each direction is a unit vector: s * s twice gives 1, and 0.09 + 0.25 + 0.66 = 1. Tubes
    // within a case are parallel and stand well apart, about 11.3 pixels in the first case and 8.5
    // in the third, so their ridges stay distinct.
    const Case cases[] = {
        {28, 24, 0, {s, s, 0}, {{6, 14, 0}, {16, 8, 0}}, 1.6, 1.5},
        {30, 26, 0, {std::cos(2.2), std::sin(2.2), 0}, {{15, 13, 0}}, 2.0, 3.0},
        {22, 20, 18, {s, s, 0}, {{8, 12, 9}, {14, 6, 9}}, 1.6, 1.5},
        {20, 22, 24, {0.3, 0.5, std::sqrt(1 - 0.34)}, {{10, 11, 12}}, 2.0, 2.8},
    };
    // Scripts for all cases are collected first and run together; a result can only be fetched by
    // its id after Run.
    zarntest::CNumpyBatch batch;
    std::vector<std::size_t> ids;
    for (const Case& c : cases) {
        const bool three = c.nz > 0;
        // scikit-image 0.19 lists the elements with the last axis first even
        // for order='rc' (fixed later): a probe along x tells which.
        const std::string body = std::string("import skimage.feature\n") +
            "H = skimage.feature.hessian_matrix(a0, " + std::to_string(c.sigma) + ", mode='nearest', order='rc')\n"
            "probe = np.indices(a0.shape)[-1].astype(float) ** 2\n"
            "P = skimage.feature.hessian_matrix(probe, 1.0, mode='nearest', order='rc')\n"
            "xfirst = np.abs(P[0]).mean() > np.abs(P[-1]).mean()\n" +
            (three ? "if xfirst:\n    xx, yx, zx, yy, zy, zz = H\nelse:\n    zz, zy, zx, yy, yx, xx = H\n"
                     "M = np.stack([np.stack([xx, yx, zx], -1), np.stack([yx, yy, zy], -1), np.stack([zx, zy, zz], -1)], -2)\n"
                   : "if xfirst:\n    xx, yx, yy = H\nelse:\n    yy, yx, xx = H\n"
                     "M = np.stack([np.stack([xx, yx], -1), np.stack([yx, yy], -1)], -2)\n") +
            "w, v = np.linalg.eigh(M)\n"
            "order = np.argsort(np.abs(w), axis=-1)\n"
            "small = np.take_along_axis(v, order[..., None, :1], -1)[..., 0]\n"
            "large = np.take_along_axis(v, order[..., None, -1:], -1)[..., 0]\n"
            "aw = np.sort(np.abs(w), -1)\n"
            "sep = aw[..., :1] / np.maximum(aw[..., 1:2], 1e-30)\n"
            "out = np.concatenate([small, large, sep], -1)\n";
        // The shape is given slowest axis first to match the order in which Values writes the
        // voxels.
        ids.push_back(batch.Add(body, {Values(*Tubes(c.nx, c.ny, c.nz, c.u, c.points, c.radius))},
                                three ? std::vector<int>{c.nz, c.ny, c.nx} : std::vector<int>{c.ny, c.nx}));
    }
    batch.Run();
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const bool three = c.nz > 0;
        const int d = three ? 3 : 2;
        const std::vector<double> peer = batch.Result(ids[k]);
        auto img = Tubes(c.nx, c.ny, c.nz, c.u, c.points, c.radius);
        // The same number serves as the selection and as the index of the eigenvector in the numpy
        // row: 0 for the smallest, 1 for the largest.
        for (int select : {0, 1}) {
            CHessianOrientations h;
            h.compute(*img, c.sigma, nullptr, CHessianOrientations::eEVSelect(select));
            // These pointers refer to maps still owned by h, so they are valid only while h lives
            // and has not computed again.
            const IImage *first = nullptr, *second = nullptr;
            if (three) h.get(first, second);
            else h.get(first);
            const auto& f = dynamic_cast<const CImage&>(*first);
            // Casting a null pointer gives null, so in 2-D p stays null and Axis takes its one-map
            // branch.
            const auto* p = dynamic_cast<const CImage*>(second);
            int compared = 0, foreground = 0;
            double worst = 0;
            // Leaves out a border of two sigma, where the smoothing reaches past the image edge: 3
            // voxels for sigma 1.5, 6 for sigma 2.8 or 3.0.
            const int edge = int(std::ceil(2 * c.sigma));
            for (int z = 0; z < std::max(c.nz, 1); ++z)
                for (int y = 0; y < c.ny; ++y)
                    for (int x = 0; x < c.nx; ++x) {
                        // Both no-direction markers are negative and valid first-map angles are
                        // not, so the sign alone tells the foreground in 2-D and 3-D.
                        if (At<float>(f, x, y, z) < 0) continue;
                        ++foreground;
                        // Directions are valid: 2-D angle in [0, pi]; theta in [0, pi/2].
                        EXPECT_LE(At<float>(f, x, y, z), three ? float(M_PI / 2) : float(M_PI));
                        const bool inside = x >= edge && y >= edge && x < c.nx - edge && y < c.ny - edge &&
                                            (!three || (z >= edge && z < c.nz - edge));
                        // Start of this voxel's row in the flat numpy result. In 2-D, with nx =
                        // 28, voxel (3, 2) is number 59 and its row of five values starts at 295.
                        const std::size_t i = std::size_t((z * c.ny + y) * c.nx + x) * std::size_t(2 * d + 1);
                        // On the ridges, away from the border, where the eigenvalues are well separated.
                        if (!inside || peer[i + 2 * d] > 0.3 || Distance(c.u, c.points, x, y, z) > 0.7 * c.radius) continue;
                        // The third component stays 0 in 2-D, where only two are filled in, so the
                        // 3-D dot product in AxisAngleDeg still works.
                        double ours[3], theirs[3] = {0, 0, 0};
                        Axis(f, p, x, y, z, ours);
                        // Around a round tube the two strong curvatures are almost equal, so any
                        // direction in the cross-section is a valid answer and numpy may pick
                        // another one. Only the deviation from a right angle to the tube is
                        // measured: an angle of 88 degrees counts as an error of 2.
                        if (select == 1 && three) {  // then it must lie across the tube
                            worst = std::max(worst, 90.0 - AxisAngleDeg(ours, c.u));
                            ++compared;
                            continue;
                        }
                        for (int a = 0; a < d; ++a) theirs[a] = peer[i + std::size_t(select * d + a)];
                        worst = std::max(worst, AxisAngleDeg(ours, theirs));
                        ++compared;
                    }
            // Guards against an empty pass: if the filters above dropped every voxel, worst would
            // still be 0 and the accuracy check would succeed.
            EXPECT_GT(compared, 20) << k << " select " << select;
            EXPECT_GT(foreground, compared / 2) << k;
            EXPECT_LT(worst, 3.0) << k << " select " << select;
        }
    }
}

// The fibre axis of the tube itself, the encoding of the maps, "MINMAX" and
// the no-direction values off the foreground.
TEST(HessianOrientations, MapsEncodeTheTubeAxis) {
    const double u[3] = {0.3, 0.5, std::sqrt(1 - 0.34)};
    auto img = Tubes(20, 22, 24, u, {{10, 11, 12}}, 2.0);
    CHessianOrientations h;
    EXPECT_EQ(h.OtsuFactor(), 1.25);
    EXPECT_EQ(CHessianOrientations::m_fDefaultOtsuFactor, 1.25);
    h.compute(*img, 2.0, nullptr, CHessianOrientations::eSmallestEV);
    // 20 is the background grey value of Tubes, so a lower threshold would let the background in.
    EXPECT_GT(h.Threshold(), 20.0);
    const IImage *t = nullptr, *p = nullptr;
    h.get(t, p);
    // The stored range describes the encoding, not the data found: its lower end is the
    // no-direction marker, -1 for the polar angle and -(pi + 1) for the azimuth. It is kept in
    // double, so it is compared with the unrounded values and not with kNoAngle.
    EXPECT_EQ(MinMax(*t), (std::vector<double>{-1.0, M_PI}));
    EXPECT_EQ(MinMax(*p), (std::vector<double>{-(M_PI + 1.0), M_PI}));
    const auto& theta = dynamic_cast<const CImage&>(*t);
    const auto& phi = dynamic_cast<const CImage&>(*p);
    double v[3];
    // (10, 11, 12) is the point the tube passes through, so the voxel lies exactly on the axis.
    Axis(theta, &phi, 10, 11, 12, v);
    EXPECT_LT(AxisAngleDeg(v, u), 1.5);
    // Background: exactly the no-direction pair.
    EXPECT_EQ(At<float>(theta, 0, 0, 0), -1.0f);
    // The azimuth needs a marker of its own because -1 is an ordinary azimuth.
    EXPECT_EQ(At<float>(phi, 0, 0, 0), kNoAngle);
    EXPECT_FLOAT_EQ(kNoAngle, -4.1415925f);

    // 2-D: one map; a horizontal tube gives 0 or pi; an empty mask gives no direction anywhere.
    const double ux[3] = {1, 0, 0};
    auto flat = Tubes(24, 20, 0, ux, {{0, 10, 0}}, 1.5);
    CHessianOrientations h2;
    h2.compute(*flat, 1.5, nullptr, CHessianOrientations::eSmallestEV);
    const IImage* a = nullptr;
    h2.get(a);
    EXPECT_EQ(MinMax(*a), (std::vector<double>{-1.0, M_PI}));
    const float mid = At<float>(dynamic_cast<const CImage&>(*a), 12, 10);
    // An axis has no sign, so 0 and pi mean the same horizontal direction, and rounding decides
    // which of them appears.
    EXPECT_TRUE(std::abs(mid) < 1e-3 || std::abs(mid - M_PI) < 1e-3) << mid;
    // The temporary mask lives until the end of this statement, long enough for compute. The new
    // run replaces the maps, so the pointer has to be fetched again afterwards.
    h2.compute(*flat, 1.5, Mask(flat->Size(), false).get(), CHessianOrientations::eLargestEV);
    h2.get(a);
    const auto& m = dynamic_cast<const CImage&>(*a);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) ASSERT_EQ(At<float>(m, x, y), kNoAngle);
}

// The foreground: mask bytes (the threshold untouched), the strict
// threshold, and selection values above 1 acting as the largest.
TEST(HessianOrientations, ForegroundAndSelection) {
    const double ux[3] = {1, 0, 0};
    auto img = Tubes(24, 20, 0, ux, {{0, 10, 0}}, 1.5);
    CHessianOrientations h(1.0);
    h.compute(*img, 1.5, nullptr, CHessianOrientations::eLargestEV);
    // Kept for the masked run further down, which must leave the threshold as it is.
    const double threshold = h.Threshold();
    const IImage* a = nullptr;
    h.get(a);
    const auto& across = dynamic_cast<const CImage&>(*a);
    // Across a horizontal tube: the axis is y, pi/2.
    EXPECT_NEAR(At<float>(across, 12, 10), M_PI / 2, 1e-3);
    // Copied by value because the next compute replaces the map that across refers to.
    const float largest = At<float>(across, 12, 10);

    h.compute(*img, 1.5, nullptr, CHessianOrientations::eEVSelect(7));
    h.get(a);
    EXPECT_EQ(At<float>(dynamic_cast<const CImage&>(*a), 12, 10), largest);

    // A mask with one voxel: only it gets a direction; the threshold keeps its value.
    auto mask = Mask(img->Size(), false);
    // The value 9 instead of 1 shows that a nonzero mask byte counts as foreground whatever its
    // size.
    At<std::uint8_t>(*mask, 3, 4) = 9;
    CHessianOrientations fresh(1.0);
    fresh.compute(*img, 1.5, mask.get(), CHessianOrientations::eSmallestEV);
    // This object has only ever run with a mask, so its threshold still has its initial value.
    EXPECT_EQ(fresh.Threshold(), 0.0);
    h.compute(*img, 1.5, mask.get(), CHessianOrientations::eSmallestEV);
    EXPECT_EQ(h.Threshold(), threshold);
    h.get(a);
    const auto& m = dynamic_cast<const CImage&>(*a);
    int with = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) with += At<float>(m, x, y) >= 0;
    EXPECT_EQ(with, 1);
    EXPECT_GE(At<float>(m, 3, 4), 0.0f);

    // A padded mask (rows of 40 bytes, planes of 40 x 25) is read through its
    // strides: the same single voxel as above.
    CImage padded(IMAGE_BINARY_FG, CSize(24, 20, 2), CSize(1, 40, 1000));
    // Makes sure the image kept the requested row stride; with tightly packed rows the test below
    // would prove nothing.
    ASSERT_EQ(padded.Stride()[1], 40);
    // The loop below overwrites the real voxels, so the 7 remains only in the padding. Code that
    // assumed packed rows would read the byte at offset 24, which is padding, as voxel (0, 1, 0)
    // and report extra directions. The one set voxel (3, 4, 1) sits at 3 + 4 * 40 + 1000 = 1163
    // and not at 579.
    std::memset(padded.Buffer().Ptr(), 7, padded.Buffer().Size());
    auto vol = std::make_unique<CImage>(IMAGE_GREY_8, CSize(24, 20, 2));
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) {
                At<std::uint8_t>(padded, x, y, z) = (x == 3 && y == 4 && z == 1) ? 1 : 0;
                // Both planes repeat the 2-D image, giving a volume two voxels deep.
                At<std::uint8_t>(*vol, x, y, z) = At<std::uint8_t>(*img, x, y);
            }
    CHessianOrientations h3;
    h3.compute(*vol, 1.5, &padded, CHessianOrientations::eSmallestEV);
    const IImage *t3 = nullptr, *p3 = nullptr;
    h3.get(t3, p3);
    int directed = 0;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) directed += At<float>(dynamic_cast<const CImage&>(*t3), x, y, z) >= 0;
    EXPECT_EQ(directed, 1);
    EXPECT_GE(At<float>(dynamic_cast<const CImage&>(*t3), 3, 4, 1), 0.0f);

    // A flat image under a full mask: a zero Hessian everywhere, and still
    // no NaN in the maps.
    CImage grey(IMAGE_GREY_8, CSize(10, 9, 8));
    std::memset(grey.Buffer().Ptr(), 90, grey.Buffer().Size());
    auto full = Mask(grey.Size(), true);
    // With a mask no threshold is derived from the image, so a constant image is accepted here,
    // unlike the unmasked one at the end of this test.
    h3.compute(grey, 1.0, full.get(), CHessianOrientations::eSmallestEV);
    h3.get(t3, p3);
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 10; ++x) {
                // A zero matrix has no preferred eigenvector, so the test accepts any direction
                // and asks only that it is a number.
                ASSERT_FALSE(std::isnan(At<float>(dynamic_cast<const CImage&>(*t3), x, y, z)));
                ASSERT_FALSE(std::isnan(At<float>(dynamic_cast<const CImage&>(*p3), x, y, z)));
            }

    // A constant image: nothing above its own threshold... and a flat float
    // histogram is refused by the threshold itself.
    CImage flat(IMAGE_GREY_8, CSize(8, 8));
    std::memset(flat.Buffer().Ptr(), 50, flat.Buffer().Size());
    EXPECT_THROW(h.compute(flat, 1.0, nullptr, CHessianOrientations::eSmallestEV), CException);
}

// Walks one object through its states: no maps, 3-D maps, maps released, 2-D maps. Each state has
// its own refusals, so the order of the steps matters.
TEST(HessianOrientations, LifecycleAndChecks) {
    const double ux[3] = {1, 0, 0};
    auto img2 = Tubes(16, 12, 0, ux, {{0, 6, 0}}, 1.5);
    auto img3 = Tubes(12, 12, 10, ux, {{0, 6, 5}}, 1.5);
    // Each of these inputs breaks a single rule, so the expected message can't be hidden by
    // another check: wrongMask has the right size but the wrong type, smallMask the right type but
    // the wrong width.
    CImage grey16(IMAGE_GREY_16, CSize(8, 8));
    CImage wrongMask(IMAGE_GREY_8, CSize(16, 12));
    auto smallMask = Mask(CSize(8, 12), true);
    CImage line(IMAGE_GREY_8, CSize(16));
    // The 3-D accessor reports the same sentence ending in an exclamation mark, which is why the
    // rows below cut off the last character and append another.
    const std::string before2 =
        "Unable to access direction maps prior to computing the Hessian. Call CHessianOrientations::Compute() first.";
    const char* const f = "TELV::CHessianOrientations::get";
    const IImage *a = nullptr, *b = nullptr;
    // No compute has succeeded on h when the first table runs, so its get and tensor rows meet an
    // object without maps.
    CHessianOrientations h;
    CMatrix<double> t2(2, 2), t3(3, 3);
    // Each row gives a label, a call and the expected kind and message; some rows also name the
    // function that must be reported as the source.
    telvtest::ExpectExceptionTable({
        {"grey16", [&] { h.compute(grey16, 1.0, nullptr, CHessianOrientations::eSmallestEV); },
         {ExKind::Generic, "Implemented for images of type GREY_8, only.", "TELV::CHessianOrientations::compute"}},
        {"mask type", [&] { h.compute(*img2, 1.0, &wrongMask, CHessianOrientations::eSmallestEV); },
         {ExKind::Generic, "Mask image must be of type BINARY_FG."}},
        {"mask size", [&] { h.compute(*img2, 1.0, smallMask.get(), CHessianOrientations::eSmallestEV); },
         {ExKind::Generic, "Mask image and input image must be equally large."}},
        {"1-D", [&] { h.compute(line, 1.0, nullptr, CHessianOrientations::eSmallestEV); },
         {ExKind::Generic, "Only implemented for 2d and 3d images."}},
        {"get 2-D before", [&] { h.get(a); }, {ExKind::Generic, before2, f}},
        {"get 3-D before", [&] { h.get(a, b); }, {ExKind::Generic, before2.substr(0, before2.size() - 1) + "!", f}},
        {"tensor before", [&] { h.OrientationTensor(t2, CBox(0, 0, 0, 4, 4, 1), false, nullptr); },
         {ExKind::Generic, "Orientation maps must be created, first. Unable to compute tensor.",
          "TELV::CHessianOrientations::OrientationTensor"}},
        {"tensor rank 4", [&] { CTensorRank4 r(3, 3, 0, 3); },
         {ExKind::Generic, "All dimensions must have strictly positive size.", "TELV::CTensorRank4::CTensorRank4"}},
    });

    // From here h holds a pair of 3-D maps, so the 2-D accessor and a 2 x 2 tensor no longer fit.
    h.compute(*img3, 1.5, nullptr, CHessianOrientations::eSmallestEV);
    telvtest::ExpectExceptionTable({
        {"2-D get on 3-D", [&] { h.get(a); },
         {ExKind::Generic, "Unable to retrieve 2d direction map. Use overloaded 3d interface function."}},
        {"3-D tensor size", [&] { h.OrientationTensor(t2, CBox(0, 0, 0, 4, 4, 4), false, nullptr); },
         {ExKind::Generic, "3D-orientation tensor must be a 3x3 matrix (but it is 2 x 2)."}},
    });
    // A second compute frees the first maps; release hands them over.
    h.get(a, b);
    h.compute(*img3, 1.5, nullptr, CHessianOrientations::eSmallestEV);
    h.release(a, b);
    // After release the caller must delete the maps; h no longer refers to them, so they are freed
    // once, at the end of the test.
    std::unique_ptr<const IImage> owned1(a), owned2(b);
    telvtest::ExpectExceptionTable({
        {"get after release", [&] { h.get(a, b); }, {ExKind::Generic, before2.substr(0, before2.size() - 1) + "!"}},
        {"tensor after release", [&] { h.OrientationTensor(t3, CBox(0, 0, 0, 4, 4, 4), false, nullptr); },
         {ExKind::Generic, "Orientation maps must be created, first. Unable to compute tensor."}},
    });
    // An object whose maps were released can compute again, and may change from 3-D to 2-D input.
    h.compute(*img2, 1.5, nullptr, CHessianOrientations::eSmallestEV);
    telvtest::ExpectExceptionTable({
        {"3-D get on 2-D", [&] { h.get(a, b); },
         {ExKind::Generic, "Unable to retrieve 3d direction maps. Use overloaded 2d interface function."}},
        {"2-D tensor size", [&] { h.OrientationTensor(t3, CBox(0, 0, 0, 4, 4, 1), false, nullptr); },
         {ExKind::Generic, "2D-orientation tensor must be a 2x2 matrix (but it is 3 x 3)."}},
    });
    // The copy starts without images.
    CHessianOrientations copy(h);
    // The threshold is copied although the maps are not.
    EXPECT_EQ(copy.Threshold(), h.Threshold());
    EXPECT_THROW(copy.get(a), CException);
}

// Tensor sums against numpy sums of v v' over the same maps; boxes clipped,
// reversed, empty; normalisation; the fourth-order tensor added to.
TEST(HessianOrientations, OrientationTensorSums) {
    const double u[3] = {0.3, 0.5, std::sqrt(1 - 0.34)};
    auto img = Tubes(14, 12, 10, u, {{7, 6, 5}, {2, 2, 5}}, 1.8);
    CHessianOrientations h;
    h.compute(*img, 1.5, nullptr, CHessianOrientations::eSmallestEV);
    const IImage *t = nullptr, *p = nullptr;
    h.get(t, p);
    const auto& theta = dynamic_cast<const CImage&>(*t);
    const auto& phi = dynamic_cast<const CImage&>(*p);
    // Reference sums in double from the same single-precision axes.
    auto reference = [&](int x0, int y0, int z0, int x1, int y1, int z1, double sum[3][3], double& quartic) {
        std::int64_t n = 0;
        quartic = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) sum[i][j] = 0;
        for (int z = std::max(z0, 0); z < std::min(z1, 10); ++z)
            for (int y = std::max(y0, 0); y < std::min(y1, 12); ++y)
                for (int x = std::max(x0, 0); x < std::min(x1, 14); ++x) {
                    const float a = At<float>(theta, x, y, z), b = At<float>(phi, x, y, z);
                    if (a < 0) continue;
                    // Sine and cosine are taken in single precision on purpose. Evaluating them in
                    // double would shift each term by around 1e-7, too much for the 1e-9 tolerance
                    // used below.
                    const float st = std::sin(a);
                    const double v[3] = {std::cos(b) * st, std::sin(b) * st, std::cos(a)};
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 3; ++j) sum[i][j] += v[i] * v[j];
                    // Follows only component (0, 1, 2, 2), the one that is compared below.
                    quartic += v[0] * v[1] * v[2] * v[2];
                    ++n;
                }
        return n;
    };
    struct Box {
        int x0, y0, z0, x1, y1, z1;
    };
    // In order: the whole image, an inner box, the same inner box with its corners swapped, a box
    // that clips to the whole image, one that overhangs the far side, and one of zero width whose
    // count must be 0.
    for (const Box& b : {Box{0, 0, 0, 14, 12, 10}, Box{3, 2, 1, 9, 8, 6}, Box{9, 8, 6, 3, 2, 1}, Box{-4, -3, -2, 30, 30, 30},
                         Box{10, 2, 2, 20, 20, 20}, Box{4, 4, 4, 4, 9, 9}}) {
        double sum[3][3], quartic;
        // Sorting the corners here states what is expected of a reversed box: the same sums as for
        // the ordered one.
        const std::int64_t n = reference(std::min(b.x0, b.x1), std::min(b.y0, b.y1), std::min(b.z0, b.z1),
                                         std::max(b.x0, b.x1), std::max(b.y0, b.y1), std::max(b.z0, b.z1), sum, quartic);
        CMatrix<double> m(3, 3);
        CTensorRank4 fourth(3, 3, 3, 3);
        fourth(0, 1, 2, 2) = 1.0;  // added to, not cleared
        EXPECT_EQ(h.OrientationTensor(m, CBox(b.x0, b.y0, b.z0, b.x1, b.y1, b.z1), false, &fourth), n);
        double trace = 0;
        for (int i = 0; i < 3; ++i) {
            trace += m(i, i);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(m(i, j), sum[i][j], 1e-9 * (1 + n));
        }
        // A unit vector adds 1 to the trace, so the trace equals the voxel count. The tolerance is
        // wider than for the entries because the axes are unit length only to single precision.
        EXPECT_NEAR(trace, double(n), 1e-4 * (1 + n));
        EXPECT_NEAR(fourth(0, 1, 2, 2), 1.0 + quartic, 1e-9 * (1 + n));
        CMatrix<double> mn(3, 3);
        // Normalising changes the matrix but not the returned count. Divided by the count the
        // trace becomes 1; for an empty box the matrix must stay 0 instead of becoming NaN.
        EXPECT_EQ(h.OrientationTensor(mn, CBox(b.x0, b.y0, b.z0, b.x1, b.y1, b.z1), true, nullptr), n);
        if (n > 0) EXPECT_NEAR(mn(0, 0) + mn(1, 1) + mn(2, 2), 1.0, 1e-6);
        else EXPECT_EQ(mn(0, 0), 0.0);
    }
    // A box wholly beyond the far edge or at negative coordinates is a region
    // the image access refuses; one ending at 0 or at the far edge is empty.
    CMatrix<double> m(3, 3);
    EXPECT_THROW(h.OrientationTensor(m, CBox(20, 20, 20, 30, 30, 30), false, nullptr), CException);
    EXPECT_THROW(h.OrientationTensor(m, CBox(-5, 0, 0, -1, 4, 4), false, nullptr), CException);
    EXPECT_EQ(h.OrientationTensor(m, CBox(-5, 0, 0, 0, 4, 4), false, nullptr), 0);
    EXPECT_EQ(h.OrientationTensor(m, CBox(13, 0, 0, 13, 4, 4), false, nullptr), 0);
    // The rank-4 operations.
    CTensorRank4 a(2, 2, 2, 2), b(2, 2, 2, 2), c(3, 3, 3, 3);
    // Entry (1, 0, 1, 1) becomes (3 + 1) / 2 = 2 and entry (0, 0, 0, 0) becomes (0 + 2) / 2 = 1,
    // which also shows that a new tensor starts at zero. Adding a tensor of other dimensions is
    // refused.
    a(1, 0, 1, 1) = 3.0;
    b(1, 0, 1, 1) = 1.0;
    b(0, 0, 0, 0) = 2.0;
    a += b;
    a /= 2.0;
    EXPECT_EQ(a(1, 0, 1, 1), 2.0);
    EXPECT_EQ(a(0, 0, 0, 0), 1.0);
    EXPECT_THROW(a += c, CException);
}

// Eigenvalues, mean orientation and Woodcock parameters against numpy's
// eigh; the size checks.
TEST(OrientationTensor, AnalysisAgainstEigh) {
    TELV_REQUIRE_PYTHON("numpy");
    zarntest::CLcg rng(7);
    std::vector<double> vectors;
    for (int i = 0; i < 60; ++i) {
        double v[3] = {rng.Next() - 0.2, rng.Next() - 0.5, rng.Next()};
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // With unit vectors the averaged tensor has trace 1.
        for (double c : v) vectors.push_back(c / l);
    }
    // The 17 numbers are the tensor (0 to 8), its eigenvalues from largest to smallest (9 to 11),
    // the main eigenvector (12 to 14) and the two parameters (15 and 16). eigh sorts upwards, so
    // w[2] is the largest and the list has to be reversed.
    const std::vector<double> peer = zarntest::Numpy(
        "T = np.einsum('ni,nj->ij', a0, a0) / len(a0)\nw, v = np.linalg.eigh(T)\n"
        "out = np.concatenate([T.ravel(), w[::-1], v[:, -1], [np.log(w[2]/w[1]) / np.log(w[1]/w[0]), np.log(w[2]/w[0])]])",
        {vectors}, {60, 3});
    // Stops the test before a short result could be indexed out of range.
    ASSERT_EQ(peer.size(), 17u);
    CMatrix<double> T(3, 3), ev(3, 1), dir(3, 1);
    // The tensor is taken from numpy's output, so both sides analyse the same matrix and the
    // tolerances can be tight.
    for (int i = 0; i < 9; ++i) T(i / 3, i % 3) = peer[i];
    COrientationTensor::Eigenvalues(ev, T);
    COrientationTensor::MeanOrientation(dir, T);
    double K, C;
    COrientationTensor::OrientationParameters(K, C, T);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ev(i, 0), peer[9 + i], 1e-12);
    // The sign of an eigenvector is arbitrary; two unit vectors lie on the same axis when their
    // dot product is 1 or -1.
    EXPECT_NEAR(std::abs(dir(0, 0) * peer[12] + dir(1, 0) * peer[13] + dir(2, 0) * peer[14]), 1.0, 1e-12);
    EXPECT_NEAR(K, peer[15], 1e-9);
    EXPECT_NEAR(C, peer[16], 1e-12);

    CMatrix<double> d(3, 3);
    // A diagonal matrix has its diagonal as eigenvalues, so the expected values are exact, and the
    // unsorted entries show that the result is ordered downwards.
    d(0, 0) = 0.2, d(1, 1) = 0.5, d(2, 2) = 0.3;
    COrientationTensor::Eigenvalues(ev, d);
    EXPECT_EQ(ev(0, 0), 0.5);
    EXPECT_EQ(ev(1, 0), 0.3);
    EXPECT_EQ(ev(2, 0), 0.2);
    CMatrix<double> d2(2, 2), m2(2, 1);
    // The larger eigenvalue 0.8 belongs to y, so the mean axis is (0, 1) or (0, -1).
    d2(0, 0) = 0.2, d2(1, 1) = 0.8;
    COrientationTensor::MeanOrientation(m2, d2);
    EXPECT_EQ(m2(0, 0), 0.0);
    EXPECT_EQ(std::abs(m2(1, 0)), 1.0);
    CMatrix<double> iso(3, 3);
    // With three equal eigenvalues each ratio is 1 and each logarithm 0: C is 0, and K is 0 / 0,
    // which is NaN and not an error.
    iso(0, 0) = iso(1, 1) = iso(2, 2) = 1.0 / 3;
    COrientationTensor::OrientationParameters(K, C, iso);
    EXPECT_EQ(C, 0.0);
    EXPECT_TRUE(std::isnan(K));

    CMatrix<double> r23(2, 3), v31(3, 1), t44(4, 4), v41(4, 1), t22(2, 2);
    telvtest::ExpectExceptionTable({
        {"not square", [&] { COrientationTensor::MeanOrientation(v31, r23); },
         {ExKind::Generic, "Orientation tensor must be a square matrix (but it is 2 x 3).",
          "TELV::COrientationTensor::MeanOrientation"}},
        {"4x4", [&] { COrientationTensor::Eigenvalues(v41, t44); }, {ExKind::Generic, "Only implemented for 2d and 3d images."}},
        {"mean vector", [&] { COrientationTensor::MeanOrientation(v31, t22); },
         {ExKind::Generic, "Mean orientation must be a 2 x 1 column vector (but it is 3 x 1)."}},
        {"ev vector", [&] { COrientationTensor::Eigenvalues(v31, t22); },
         {ExKind::Generic, "Ev must be a 2 x 1 column vector (but it is 3 x 1).", "TELV::COrientationTensor::Eigenvalues"}},
        {"parameters", [&] { COrientationTensor::OrientationParameters(K, C, t22); },
         {ExKind::Generic, "Orientation tensor must be a 3x3 matrix (but it is 2 x 2).",
          "TELV::COrientationTensor::OrientationParameters"}},
    });
}

// Checks the angle between each voxel's axis and a reference vector, with voxels chosen so that
// the answers can be read from the tables.
TEST(OrientationSpace, PointWiseDistance) {
    const CSize n(3, 2, 2);
    CImage theta(IMAGE_GREY_F, n), phi(IMAGE_GREY_F, n), out(IMAGE_GREY_F, n);
    const float th[] = {0.3f, float(M_PI / 2), -1.0f, float(M_PI / 2), 0.0f, 1.0f};
    const float ph[] = {1.0f, 0.7f, 2.0f, 0.0f, 5.0f, kNoAngle};
    // The six table entries fill one plane of 3 x 2 voxels and repeat in the second. For i = 10
    // the voxel is (1, 1, 1) and the entry is number 4, a polar angle of 0.
    for (int i = 0; i < 12; ++i) {
        At<float>(theta, i % 3, (i / 3) % 2, i / 6) = th[i % 6];
        At<float>(phi, i % 3, (i / 3) % 2, i / 6) = ph[i % 6];
    }
    CMatrix<double> z(3, 1);
    z(2, 0) = 1.0;
    // Against the z axis the distance is the polar angle itself, whatever the azimuth, so the
    // outputs repeat the theta table.
    COrientationSpace::PointWiseDistance(out, theta, phi, z);
    EXPECT_NEAR(At<float>(out, 0, 0, 0), 0.3f, 1e-6);
    EXPECT_NEAR(At<float>(out, 1, 0, 0), M_PI / 2, 1e-6);
    // A voxel without a direction keeps the marker -1 and gets no distance.
    EXPECT_EQ(At<float>(out, 2, 0, 0), -1.0f);
    EXPECT_NEAR(At<float>(out, 1, 1, 1), 0.0, 1e-6);
    // The reference with the opposite sign: the same axis, 0 rather than pi.
    CMatrix<double> x(3, 1);
    x(0, 0) = -1.0;
    COrientationSpace::PointWiseDistance(out, theta, phi, x);
    // Entry 3 has polar angle pi / 2 and azimuth 0, which is the x axis.
    EXPECT_NEAR(At<float>(out, 0, 1, 0), 0.0, 1e-6);
    // Entry 4 points along z, at a right angle to the reference.
    EXPECT_NEAR(At<float>(out, 1, 1, 0), M_PI / 2, 1e-6);
    // A valid theta with the no-direction azimuth still gets an angle.
    EXPECT_GE(At<float>(out, 2, 1, 1), 0.0f);

    // flat is float but 2-D, so it serves both the size and the dimension row; grey8 has the size
    // of the other images, so only its type is wrong.
    CImage flat(IMAGE_GREY_F, CSize(3, 2)), grey8(IMAGE_GREY_8, n);
    CMatrix<double> r33(3, 3);
    const char* const f = "TELV::COrientationSpace::PointWiseDistance";
    telvtest::ExpectExceptionTable({
        {"sizes", [&] { COrientationSpace::PointWiseDistance(out, flat, phi, z); },
         {ExKind::Generic, "All input images must be equally large.", f}},
        {"2-D", [&] { COrientationSpace::PointWiseDistance(flat, flat, flat, z); }, {ExKind::Generic, "All input images must be 3D."}},
        {"type", [&] { COrientationSpace::PointWiseDistance(grey8, theta, phi, z); },
         {ExKind::Generic, "All input images must be float-type."}},
        {"reference", [&] { COrientationSpace::PointWiseDistance(out, theta, phi, r33); },
         {ExKind::Generic, "The vector with the reference direction must be 3x1."}},
    });
}
