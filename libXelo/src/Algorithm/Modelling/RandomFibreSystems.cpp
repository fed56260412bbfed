/*
 * Draws a random set of straight lines and renders such a set as solid cylinders in a binary voxel
 * image. PoissonLineField stores a line as a point holding its direction, with the foot point in
 * the mark, and DigitizeCylinders reads that same layout back, so the two must change together.
 * Rendering follows each line slice by slice along its dominant axis and tests only the voxels
 * near the spot where the line crosses the slice. The field and the image are handed to the
 * caller, who must delete them.
 */
#include "Xelo/Algorithm/Modelling/RandomFibreSystems.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "Xelo/Algorithm/Modelling/CheckedAccess.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Utils/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace Xelo {

namespace {
constexpr double c_dPi = 3.141592653589793;
}

CMarkedPointField* CRandomFibreSystems::PoissonLineField(double R, double L, double beta) {
    if (L <= 0.0)
        throw XELO_EXCEPTION("Xelo::CRandomFibreSystems::PoissonLineField")(
            " CRandomPointField::PoissonPointField No positive length density!");
    CRandomGenerator random(0);
    // Both objects reseed the one shared random source when built, so both are made before the
    // first draw. Building this one after the Poisson draw would restart the sequence in between.
    CRandomObjects rotations(0);
    // The mean count is the length density times the area of a disc of radius R: R = 50 and L =
    // 0.01 give about 78.5 lines.
    const unsigned int N = random.RandomPoisson(L * c_dPi * R * R);
    if (N == 0) return nullptr;
    auto field = std::make_unique<CMarkedPointField>(3, 1, false);
    // The window has to be set before the first insertion, because a new field starts with [0,0]
    // on every axis and the directions reach from -1 to 1.
    field->SetWindow(CObservationWindow(3, std::vector<double>{-1.0, -1.0, -1.0}, std::vector<double>{1.0, 1.0, 1.0}));
    for (unsigned int line = 0; line < N; ++line) {
        // The square root spreads the foot points evenly over the disc's area: a uniform draw of
        // 0.25 gives R / 2, and a quarter of the area lies within that distance.
        const double r = R * std::sqrt(random.RandomUniform());
        // Index 0 is the direction (0, 0, 1) and index 1 the foot point (r, 0, 0). They are
        // perpendicular, and one common rotation keeps them so, which makes the foot point the
        // line's nearest point to the origin.
        double x[2] = {0.0, r}, y[2] = {0.0, 0.0}, z[2] = {1.0, 0.0};
        rotations.RandomRotation0(2, x, y, z, beta);
        // The rotated unit vector can exceed 1 by a rounding step; it is held
        // on the window's faces.
        auto clamp = [](double v) { return std::min(1.0, std::max(-1.0, v)); };
        auto point = std::make_unique<CMarkedPoint>(clamp(x[0]), clamp(y[0]), clamp(z[0]));
        point->SetMark(new TELV::CValueVector(new TELV::CValueDouble(x[1]), new TELV::CValueDouble(y[1]),
                                              new TELV::CValueDouble(z[1])));
        // Ownership is given up only after the insertion returns, since a point refused with an
        // exception still belongs to the caller.
        field->InsertPoint(point.get());
        point.release();
    }
    return field.release();
}

CMarkedPointField* CRandomFibreSystems::IsotropicPoissonLineField(double R, double L) {
    return PoissonLineField(R, L, 1.0);
}

TELV::CImage* CRandomFibreSystems::DigitizeCylinders(const TELV::CSize& size, const std::vector<double>& spacing,
                                                     const CMarkedPointField& lines, const std::vector<double>& radii) {
    constexpr char function[] = "Xelo::CRandomFibreSystems::DigitizeCylinders";
    if (size.Dim() < 3)
        throw XELO_EXCEPTION(function)(" CRandomFibreSystems::DigitizeCylinders Dimension of size smaller than 3!");
    if (size.x < 1 || size.y < 1 || size.z < 1)
        throw XELO_EXCEPTION(function)(" CRandomFibreSystems::DigitizeCylinders No positive size!");
    if (radii.size() != lines.NumberPoints())
        throw XELO_EXCEPTION(function)(
            "CRandomFibreSystems::DigitizeCylinders Number of radii not equal to number of lines!");
    const double s[3] = {Impl::At(spacing, 0), Impl::At(spacing, 1), Impl::At(spacing, 2)};
    if (s[0] <= 0.0 || s[1] <= 0.0 || s[2] <= 0.0)
        throw XELO_EXCEPTION(function)("CRandomFibreSystems::DigitizeCylinders  No positive spacing!");
    std::unique_ptr<TELV::CImage> image(new TELV::CImage(TELV::IMAGE_BINARY_FG, size, TELV::CSize(0, 0, 0)));
    // The drawing loop reads voxels before writing them, so they must start at 0.
    image->Buffer().Set(0);
    TELV::CZarnHeaderTools::SetSpacing(*image, s[0], s[1], s[2]);
    const std::int64_t n[3] = {size.x, size.y, size.z};
    double c[3];
    // Half the distance between the first and last voxel centres: 100 voxels of spacing 1 give
    // 49.5, so the centres run from -49.5 to 49.5.
    for (int a = 0; a < 3; ++a) c[a] = static_cast<double>(n[a] - 1) * s[a] * 0.5;
    const TELV::CSize& stride = image->Stride();
    const std::int64_t step[3] = {stride.x, stride.y, stride.z};
    unsigned char* base = image->Buffer().Ptr();

    for (std::uint32_t v = 0; v < lines.Entries(); ++v) {
        const CMarkedPoint& point = *lines.PointAt(v);
        const double r = radii[v];
        double u[3] = {Impl::At(point, 0), Impl::At(point, 1), Impl::At(point, 2)};
        const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        // The distance test below needs a unit vector. A direction of length 0 turns into NaN here
        // and the line is dropped by the axis choice.
        for (double& x : u) x /= length;
        if (!point.Mark()) throw XELO_EXCEPTION(function)("CRandomFibreSystems::DigitizeCylinders Line without foot point!");
        const TELV::CValueVector* foot = point.Mark()->Vector();
        const double p[3] = {foot->EntryDouble(0), foot->EntryDouble(1), foot->EntryDouble(2)};
        // The main axis is the one most nearly parallel to the line (ties to
        // the lower axis); a direction with a NaN component is skipped.
        int C, O1, O2;
        const double ax = std::fabs(u[0]), ay = std::fabs(u[1]), az = std::fabs(u[2]);
        if (ax >= ay && ax >= az) {
            C = 0, O1 = 1, O2 = 2;
        } else if (ay >= ax && ay >= az) {
            C = 1, O1 = 0, O2 = 2;
        } else if (az >= ax && az >= ay) {
            C = 2, O1 = 0, O2 = 1;
        } else {
            continue;
        }
        double q[3];
        q[C] = -c[C];
        // Moves from the foot point along the line to the plane of the first slice, where q[C] is
        // -c[C]. The divisor is not small, as the largest component of a unit vector is at least 1
        // / sqrt(3).
        const double t = (p[C] + c[C]) / u[C];
        q[O1] = p[O1] - u[O1] * t;
        q[O2] = p[O2] - u[O2] * t;
        // A slice cuts the cylinder in an ellipse whose longest half-axis is r / |u[C]|: radius 2
        // and a main component of 0.8 reach 2.5.
        const double U = r / std::fabs(u[C]);
        // Search reach in voxels on each side, with a margin that covers the rounding down here
        // and the truncated centre index below. A reach of 2.5 at spacing 1 gives 2 + 5 = 7.
        const auto h1 = static_cast<std::int64_t>(std::floor(r / (std::fabs(u[C]) * s[O1]))) + 5;
        const auto h2 = static_cast<std::int64_t>(std::floor(r / (std::fabs(u[C]) * s[O2]))) + 5;
        for (std::int64_t slice = 0; slice < n[C]; ++slice) {
            // Skips slices where the ellipse lies wholly outside the volume. The axis itself may
            // lie outside while part of the cylinder still reaches in.
            if (std::fabs(q[O1]) < c[O1] + U && std::fabs(q[O2]) < c[O2] + U) {
                const auto m0 = static_cast<std::int64_t>((c[O1] + q[O1]) / s[O1]);
                const auto k0 = static_cast<std::int64_t>((c[O2] + q[O2]) / s[O2]);
                // The search box is cut to the image, so the voxel address stays within the slice.
                for (std::int64_t m = std::max<std::int64_t>(m0 - h1, 0); m <= std::min(m0 + h1, n[O1] - 1); ++m)
                    for (std::int64_t k = std::max<std::int64_t>(k0 - h2, 0); k <= std::min(k0 + h2, n[O2] - 1);
                         ++k) {
                        unsigned char* voxel = base + slice * step[C] + m * step[O1] + k * step[O2];
                        // Overlapping cylinders form a union, so a voxel set by an earlier line
                        // needs no second test.
                        if (*voxel) continue;
                        double d[3];
                        d[C] = q[C] - p[C];
                        d[O1] = static_cast<double>(m) * s[O1] - c[O1] - p[O1];
                        d[O2] = static_cast<double>(k) * s[O2] - c[O2] - p[O2];
                        const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                        const double du = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
                        // Pythagoras: the squared distance to the foot point less the squared part
                        // along the line is the squared distance to the axis. For d = (3, 4, 0)
                        // and u = (1, 0, 0) that is 25 - 9 = 16, so the voxel is set from radius 4
                        // upwards.
                        if (dd - du * du <= r * r) *voxel = 1;
                    }
            }
            // Runs for skipped slices too, as q must stay on the line: one slice further along C
            // shifts the other two coordinates by the line's slope.
            q[C] += s[C];
            q[O1] += u[O1] * s[C] / u[C];
            q[O2] += u[O2] * s[C] / u[C];
        }
    }
    return image.release();
}

TELV::CImage* CRandomFibreSystems::FibreSystem3d(const TELV::CSize&, double, double, CRandomGenerator::TDistribution,
                                                 double) {
    throw XELO_EXCEPTION("Xelo::CRandomFibreSystems::FibreSystem3d")(
        " CRandomFibreSystems::FibreSystem3d Implementation not yet completed");
}

}  // namespace Xelo
