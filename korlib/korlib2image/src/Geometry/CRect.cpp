/*
 * Builds a 2-D rectangle on the corner pair held by TCornerRegion, adding construction,
 * measurement and normalisation. Width and Height measure in 32 bits without sign, whereas Size
 * and Center work on the full coordinates.
 */
#include "korlib2image/Geometry/CRect.h"

#include "korlib2image/Geometry/RegionHelpers.h"

namespace TELV {

using Impl::Low32;

CRect::CRect() : TCornerRegion(CPos(0, 0), CPos(0, 0)) {}

CRect::CRect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) : TCornerRegion(CPos(l, t), CPos(r, b)) {}

CRect::CRect(const CPos& p0, const CPos& p1) : TCornerRegion(p0, p1) {}

CRect::CRect(const CRect& other)
    : TCornerRegion(CPos(other.m_p0.x, other.m_p0.y), CPos(other.m_p1.x, other.m_p1.y)) {}

CRect::~CRect() = default;

CRect& CRect::operator=(const CRect& other) {
    m_p0 = other.m_p0;
    m_p1 = other.m_p1;
    return *this;
}

std::int32_t CRect::Width() const {
    return Impl::AbsDiff32(m_p1.x, m_p0.x);
}

std::int32_t CRect::Height() const {
    return Impl::AbsDiff32(m_p1.y, m_p0.y);
}

CSize CRect::Size() const {
    // For corners (10,0) and (4,8) this gives (-6,8), where Width answers 6.
    return CSize(m_p1.x - m_p0.x, m_p1.y - m_p0.y);
}

CPos CRect::Center() const {
    // The sum needs corners of equal dimension count, otherwise it throws; (0,0) and (5,5) give
    // (2,2).
    return (m_p0 + m_p1) / 2;
}

bool CRect::IsValid() const {
    return !IsReversed();
}

bool CRect::IsEmpty() const {
    return Width() == 0 && Height() == 0;
}

bool CRect::operator==(const CRect& other) const {
    return SameCorners(other);
}

CRect& CRect::Set(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    m_p0.x = l;
    m_p0.y = t;
    m_p1.x = r;
    m_p1.y = b;
    return *this;
}

CRect& CRect::Normalize() {
    // The value moved into Point1 passes through a signed 32-bit number.
    if (m_p1.x < m_p0.x) {
        const std::int32_t t = Low32(m_p0.x);
        m_p0.x = m_p1.x;
        m_p1.x = t;
    }
    if (m_p1.y < m_p0.y) {
        const std::int32_t t = Low32(m_p0.y);
        m_p0.y = m_p1.y;
        m_p1.y = t;
    }
    return *this;
}

CRect operator&(const CRect& a, const CRect& b) {
    CRect r(a);
    // The returned value matters, not r: when a is reversed, Intersect leaves r alone and returns
    // b.
    return r.Intersect(b);
}

CRect operator|(const CRect& a, const CRect& b) {
    CRect r(a);
    // Unite yields the bounding rectangle: (0,0,2,2) and (5,5,6,6) give (0,0,6,6).
    return r.Unite(b);
}

}  // namespace TELV
