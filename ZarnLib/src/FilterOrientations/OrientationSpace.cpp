/*
 * Measures for each voxel of a volume how far its fibre axis is turned from one reference axis.
 * The single static function checks its inputs, then walks the volume plane by plane, turns polar
 * angle and azimuth into a unit vector and stores the smaller of its angles to the reference and
 * to the reversed reference. No state is kept between calls; both direction maps must be filled
 * beforehand.
 */
#include "ZarnFilterOrientations/OrientationSpace.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

void COrientationSpace::PointWiseDistance(IImage& output, const IImage& theta, const IImage& phi,
                                          const IMatrix<double>& reference) {
    const char* const function = "TELV::COrientationSpace::PointWiseDistance";
    if (!(theta.Size() == output.Size()) || !(phi.Size() == output.Size()))
        throw CException(TELV_EXLOC0(function), "All input images must be equally large.");
    if (output.Size().Dim() != 3 || theta.Size().Dim() != 3 || phi.Size().Dim() != 3)
        throw CException(TELV_EXLOC0(function), "All input images must be 3D.");
    if (output.Type() != IMAGE_GREY_F || theta.Type() != IMAGE_GREY_F || phi.Type() != IMAGE_GREY_F)
        throw CException(TELV_EXLOC0(function), "All input images must be float-type.");
    if (reference.Cols() != 1 || reference.Rows() != 3)
        throw CException(TELV_EXLOC0(function), "The vector with the reference direction must be 3x1.");
    const double rx = reference(0, 0), ry = reference(1, 0), rz = reference(2, 0);

    std::unique_ptr<IImage::IAccess> oa(output.CreateAccess(false));
    std::unique_ptr<const IImage::IAccess> ta(theta.CreateAccess(false));
    std::unique_ptr<const IImage::IAccess> pa(phi.CreateAccess(false));
    const CSize& n = output.Size();
    // The held regions live for one turn of this loop, so one plane per image is requested at a
    // time. The corner "to" is inclusive, hence n - 1.
    for (std::int64_t z = 0; z < n[2]; ++z) {
        const CPos from(0, 0, z), to(n[0] - 1, n[1] - 1, z);
        const CHeldRegion out(*oa, from, to, IImage::IAccess::MODE_READWRITE);
        const CHeldRegion thetaPlane(*ta, from, to, IImage::IAccess::MODE_READ);
        const CHeldRegion phiPlane(*pa, from, to, IImage::IAccess::MODE_READ);
        const CSize &os = oa->Stride(), &ts = ta->Stride(), &ps = pa->Stride();
        for (std::int64_t y = 0; y < n[1]; ++y)
            for (std::int64_t x = 0; x < n[0]; ++x) {
                float t, p, result;
                std::memcpy(&t, ta->Ptr() + x * ts[0] + y * ts[1], sizeof t);
                // Without a direction the azimuth holds no angle either, so phi is not even read.
                if (t < 0.0f) {
                    result = -1.0f;
                } else {
                    std::memcpy(&p, pa->Ptr() + x * ps[0] + y * ps[1], sizeof p);
                    const float s = std::sin(t);
                    const double vx = std::cos(p) * s, vy = std::sin(p) * s, vz = std::cos(t);
                    const double dot = rx * vx + ry * vy + rz * vz;
                    const double d1 = std::acos(dot);
                    // An axis has no sign, so the angle to the reversed reference counts as well.
                    // Reference (0, 0, -1) and t = 0.5 give d1 = pi - 0.5 and d2 = 0.5; 0.5 is
                    // stored.
                    const double d2 = std::acos(((-rx * vx) - ry * vy) - rz * vz);
                    result = static_cast<float>(d1 > d2 ? d2 : d1);
                }
                std::memcpy(oa->Ptr() + x * os[0] + y * os[1], &result, sizeof result);
            }
    }
}

}  // namespace TELV
