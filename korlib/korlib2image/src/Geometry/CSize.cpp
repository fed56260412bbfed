/*
 * Keeps extents whose unused axes default to 1, so that products over all three axes still give
 * the element count. Copying from a CPos bypasses that default and takes the coordinates as they
 * are.
 */
#include "korlib2image/Geometry/CSize.h"

#include "korlib2core/System/CException.h"

namespace TELV {

CSize::CSize() : CPos() {
    x = y = z = 1;
}
// The three-argument base constructor supplies the ones but sets the count to 3, hence the
// correction in the body.
CSize::CSize(std::int64_t x_) : CPos(x_, 1, 1) {
    m_nDim = 1;
}
CSize::CSize(std::int64_t x_, std::int64_t y_) : CPos(x_, y_, 1) {
    m_nDim = 2;
}
CSize::CSize(std::int64_t x_, std::int64_t y_, std::int64_t z_) : CPos(x_, y_, z_) {}
CSize::CSize(const CPos& other) : CPos(other) {}
CSize::CSize(const CSize& other) = default;

// Starts from ones; SetDim then dispatches to the CSize version.
CSize::CSize(const CValueVector& vector) : CSize() {
    Devectorize(&vector);
}

CSize::~CSize() = default;

CSize& CSize::operator=(const CSize& other) = default;

CSize& CSize::operator=(const CPos& other) {
    CPos::operator=(other);
    return *this;
}

std::uint64_t CSize::Line(EnLines line) const {
    switch (line) {
        case LINE_X:
            return static_cast<std::uint64_t>(x);
        case LINE_Y:
            return static_cast<std::uint64_t>(y);
        case LINE_Z:
            return static_cast<std::uint64_t>(z);
    }
    return 0;
}

std::uint64_t CSize::Plane(EnPlanes plane) const {
    // Converting before multiplying makes an overflow wrap modulo 2^64 instead of being undefined
    // signed arithmetic.
    const auto ux = static_cast<std::uint64_t>(x);
    const auto uy = static_cast<std::uint64_t>(y);
    const auto uz = static_cast<std::uint64_t>(z);
    switch (plane) {
        case PLANE_XY:
            return ux * uy;
        case PLANE_XZ:
            return ux * uz;
        case PLANE_YZ:
            return uy * uz;
    }
    return 0;
}

void CSize::SetDim(int d) {
    if (d < 1 || d > 3)
        throw CException(TELV_EXLOC0("TELV::CSize::SetDim"),
                         "CPos should be used to store 1d, 2d and 3d coordinates, only.");
    m_nDim = d;
    if (d < 3) z = 1;
    if (d < 2) y = 1;
}

}  // namespace TELV
