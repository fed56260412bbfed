/*
 * Builds, measures, compares and repairs boxes given by two corner positions. Coordinates are
 * taken as they come, so corners may be reversed: the extents ignore that order, the null test and
 * the size keep it, and normalizing restores it in place. The corners live in the base class,
 * which also supplies the tests for reversed and equal corners.
 */
#include "korlib2image/Geometry/CBox.h"

#include <utility>

#include "korlib2image/Geometry/RegionHelpers.h"

namespace TELV {

CBox::CBox() {
    m_p0.SetDim(3);
    m_p1.SetDim(3);
}

CBox::CBox(std::int32_t x0, std::int32_t y0, std::int32_t z0, std::int32_t x1, std::int32_t y1, std::int32_t z1)
    : TCornerRegion(CPos(x0, y0, z0), CPos(x1, y1, z1)) {}

CBox::CBox(const CPos& p0, const CPos& p1) : TCornerRegion(p0, p1) {}

CBox::CBox(const CBox& other)
    : TCornerRegion(CPos(other.m_p0.x, other.m_p0.y, other.m_p0.z), CPos(other.m_p1.x, other.m_p1.y, other.m_p1.z)) {}

CBox::~CBox() = default;

CBox& CBox::operator=(const CBox& other) {
    m_p0 = other.m_p0;
    m_p1 = other.m_p1;
    return *this;
}

std::int64_t CBox::Width() const {
    return Impl::AbsDiff32(m_p1.x, m_p0.x);
}

std::int64_t CBox::Height() const {
    return Impl::AbsDiff32(m_p1.y, m_p0.y);
}

std::int64_t CBox::Depth() const {
    return Impl::AbsDiff32(m_p1.z, m_p0.z);
}

// Keeps the sign that Width, Height and Depth drop: corners (5,0,0) and (2,4,4) give -3 in x here,
// but a Width of 3.
CSize CBox::Size() const {
    return CSize(m_p1 - m_p0);
}

CPos CBox::Center() const {
    return CPos((m_p0.x + m_p1.x) / 2, (m_p0.y + m_p1.y) / 2, (m_p0.z + m_p1.z) / 2);
}

bool CBox::IsNull() const {
    return IsReversed();
}

bool CBox::IsEmpty() const {
    return Width() == 0 && Height() == 0 && Depth() == 0;
}

bool CBox::operator==(const CBox& other) const {
    return SameCorners(other);
}

CBox& CBox::Set(std::int32_t x0, std::int32_t y0, std::int32_t z0, std::int32_t x1, std::int32_t y1,
                std::int32_t z1) {
    m_p0.x = x0;
    m_p0.y = y0;
    m_p0.z = z0;
    m_p1.x = x1;
    m_p1.y = y1;
    m_p1.z = z1;
    return *this;
}

// Swaps each axis on its own, so (5,0,0)-(2,4,4) becomes (2,0,0)-(5,4,4).
CBox& CBox::Normalize() {
    if (m_p1.x < m_p0.x) std::swap(m_p0.x, m_p1.x);
    if (m_p1.y < m_p0.y) std::swap(m_p0.y, m_p1.y);
    if (m_p1.z < m_p0.z) std::swap(m_p0.z, m_p1.z);
    return *this;
}

}  // namespace TELV
