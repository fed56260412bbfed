#include "korlib2image/Geometry/CRect.h"

#include <algorithm>
#include <memory>

#include "korlib2image/Geometry/RegionHelpers.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

using Impl::Low32;

CRect::CRect() : m_p0(0, 0), m_p1(0, 0) {}

CRect::CRect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) : m_p0(l, t), m_p1(r, b) {}

CRect::CRect(const CPos& p0, const CPos& p1) : m_p0(p0), m_p1(p1) {}

CRect::CRect(const CRect& other)
    : IVectorizable(other), m_p0(other.m_p0.x, other.m_p0.y), m_p1(other.m_p1.x, other.m_p1.y) {}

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
    return CSize(m_p1.x - m_p0.x, m_p1.y - m_p0.y);
}

CPos CRect::Center() const {
    return (m_p0 + m_p1) / 2;
}

bool CRect::IsValid() const {
    return m_p1.x >= m_p0.x && m_p1.y >= m_p0.y;
}

bool CRect::IsReversed() const {
    return m_p1.x < m_p0.x || m_p1.y < m_p0.y;
}

bool CRect::IsEmpty() const {
    return Width() == 0 && Height() == 0;
}

bool CRect::Contains(const CPos& p) const {
    return m_p0.x <= p.x && p.x < m_p1.x && m_p0.y <= p.y && p.y < m_p1.y;
}

bool CRect::Contains(const CRect& other) const {
    return Contains(other.m_p0) && Contains(other.m_p1);
}

bool CRect::Overlaps(const CRect& other) const {
    return Impl::AxisOverlaps(m_p0.x, m_p1.x, other.m_p0.x, other.m_p1.x) &&
           Impl::AxisOverlaps(m_p0.y, m_p1.y, other.m_p0.y, other.m_p1.y);
}

bool CRect::operator==(const CRect& other) const {
    return m_p0.x == other.m_p0.x && m_p0.y == other.m_p0.y && m_p1.x == other.m_p1.x &&
           m_p1.y == other.m_p1.y;
}

std::int32_t CRect::operator[](int i) const {
    switch (i) {
        case 0:
            return Low32(m_p0.x);
        case 1:
            return Low32(m_p0.y);
        case 2:
            return Low32(m_p1.x);
        default:
            return Low32(m_p1.y);
    }
}

CRect& CRect::Clear() {
    m_p0.x = m_p0.y = m_p0.z = 0;
    m_p1.x = m_p1.y = m_p1.z = 0;
    return *this;
}

CRect& CRect::Set(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    m_p0.x = l;
    m_p0.y = t;
    m_p1.x = r;
    m_p1.y = b;
    return *this;
}

CRect& CRect::Inflate(std::int32_t n) {
    m_p0 -= n;
    m_p1 += n;
    return *this;
}

CRect& CRect::Inflate(const CPos& d) {
    m_p0 -= d;
    m_p1 += d;
    return *this;
}

CRect& CRect::Deflate(std::int32_t n) {
    m_p0 += n;
    m_p1 -= n;
    return *this;
}

CRect& CRect::Deflate(const CPos& d) {
    m_p0 += d;
    m_p1 -= d;
    return *this;
}

CRect& CRect::Move(const CPos& d) {
    m_p0 += d;
    m_p1 += d;
    return *this;
}

CRect& CRect::MoveTo(const CPos& p) {
    m_p1 = m_p1 - m_p0 + p;
    m_p0 = p;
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

CRect CRect::Intersect(const CRect& other) {
    if (other.IsReversed()) return CRect(*this);
    if (IsReversed()) return CRect(other);
    m_p0.x = std::max(m_p0.x, other.m_p0.x);
    m_p0.y = std::max(m_p0.y, other.m_p0.y);
    m_p1.x = std::min(m_p1.x, other.m_p1.x);
    m_p1.y = std::min(m_p1.y, other.m_p1.y);
    return CRect(*this);
}

CRect CRect::Unite(const CRect& other) {
    if (other.IsReversed()) return CRect(*this);
    if (IsReversed()) return CRect(other);
    m_p0.x = std::min(m_p0.x, other.m_p0.x);
    m_p0.y = std::min(m_p0.y, other.m_p0.y);
    m_p1.x = std::max(m_p1.x, other.m_p1.x);
    m_p1.y = std::max(m_p1.y, other.m_p1.y);
    return CRect(*this);
}

CValueVector* CRect::Vectorize() const {
    auto v = std::make_unique<CValueVector>();
    for (int i = 0; i < 4; ++i) v->SetEntry(CValue_Key(i), new CValueLong((*this)[i]));
    return v.release();
}

void CRect::Devectorize(const CValueVector* vector) {
    m_p0.x = vector->EntryLong(CValue_Key(0));
    m_p0.y = vector->EntryLong(CValue_Key(1));
    m_p1.x = vector->EntryLong(CValue_Key(2));
    m_p1.y = vector->EntryLong(CValue_Key(3));
}

CRect operator&(const CRect& a, const CRect& b) {
    CRect r(a);
    return r.Intersect(b);
}

CRect operator|(const CRect& a, const CRect& b) {
    CRect r(a);
    return r.Unite(b);
}

}  // namespace TELV
