#include "korlib2image/Geometry/CBox.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "korlib2image/Geometry/RegionHelpers.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

using Impl::Low32;

CBox::CBox() {
    m_p0.SetDim(3);
    m_p1.SetDim(3);
}

CBox::CBox(std::int32_t x0, std::int32_t y0, std::int32_t z0, std::int32_t x1, std::int32_t y1, std::int32_t z1)
    : m_p0(x0, y0, z0), m_p1(x1, y1, z1) {}

CBox::CBox(const CPos& p0, const CPos& p1) : m_p0(p0), m_p1(p1) {}

CBox::CBox(const CBox& other)
    : IVectorizable(other),
      m_p0(other.m_p0.x, other.m_p0.y, other.m_p0.z),
      m_p1(other.m_p1.x, other.m_p1.y, other.m_p1.z) {}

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

CSize CBox::Size() const {
    return CSize(m_p1 - m_p0);
}

CPos CBox::Center() const {
    return CPos((m_p0.x + m_p1.x) / 2, (m_p0.y + m_p1.y) / 2, (m_p0.z + m_p1.z) / 2);
}

bool CBox::IsNull() const {
    return m_p1.x < m_p0.x || m_p1.y < m_p0.y || m_p1.z < m_p0.z;
}

bool CBox::IsEmpty() const {
    return Width() == 0 && Height() == 0 && Depth() == 0;
}

bool CBox::Contains(const CPos& p) const {
    return m_p0.x <= p.x && p.x < m_p1.x && m_p0.y <= p.y && p.y < m_p1.y && m_p0.z <= p.z && p.z < m_p1.z;
}

bool CBox::Contains(const CBox& other) const {
    return Contains(other.m_p0) && Contains(other.m_p1);
}

bool CBox::Overlaps(const CBox& other) const {
    return Impl::AxisOverlaps(m_p0.x, m_p1.x, other.m_p0.x, other.m_p1.x) &&
           Impl::AxisOverlaps(m_p0.y, m_p1.y, other.m_p0.y, other.m_p1.y) &&
           Impl::AxisOverlaps(m_p0.z, m_p1.z, other.m_p0.z, other.m_p1.z);
}

bool CBox::operator==(const CBox& other) const {
    return m_p0.x == other.m_p0.x && m_p0.y == other.m_p0.y && m_p0.z == other.m_p0.z &&
           m_p1.x == other.m_p1.x && m_p1.y == other.m_p1.y && m_p1.z == other.m_p1.z;
}

std::int32_t CBox::operator[](int i) const {
    switch (i) {
        case 0:
            return Low32(m_p0.x);
        case 1:
            return Low32(m_p0.y);
        case 2:
            return Low32(m_p0.z);
        case 3:
            return Low32(m_p1.x);
        case 4:
            return Low32(m_p1.y);
        default:
            return Low32(m_p1.z);
    }
}

CBox& CBox::Clear() {
    m_p0.x = m_p0.y = m_p0.z = 0;
    m_p1.x = m_p1.y = m_p1.z = 0;
    return *this;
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

CBox& CBox::Inflate(std::int32_t n) {
    m_p0 -= n;
    m_p1 += n;
    return *this;
}

CBox& CBox::Inflate(const CPos& d) {
    m_p0 -= d;
    m_p1 += d;
    return *this;
}

CBox& CBox::Deflate(std::int32_t n) {
    m_p0 += n;
    m_p1 -= n;
    return *this;
}

CBox& CBox::Deflate(const CPos& d) {
    m_p0 += d;
    m_p1 -= d;
    return *this;
}

CBox& CBox::Move(const CPos& d) {
    m_p0 += d;
    m_p1 += d;
    return *this;
}

CBox& CBox::MoveTo(const CPos& p) {
    m_p1 = m_p1 - m_p0 + p;
    m_p0 = p;
    return *this;
}

CBox& CBox::Normalize() {
    if (m_p1.x < m_p0.x) std::swap(m_p0.x, m_p1.x);
    if (m_p1.y < m_p0.y) std::swap(m_p0.y, m_p1.y);
    if (m_p1.z < m_p0.z) std::swap(m_p0.z, m_p1.z);
    return *this;
}

CBox CBox::Intersect(const CBox& other) {
    if (other.IsNull()) return CBox(*this);
    if (IsNull()) return CBox(other);
    m_p0.x = std::max(m_p0.x, other.m_p0.x);
    m_p0.y = std::max(m_p0.y, other.m_p0.y);
    m_p0.z = std::max(m_p0.z, other.m_p0.z);
    m_p1.x = std::min(m_p1.x, other.m_p1.x);
    m_p1.y = std::min(m_p1.y, other.m_p1.y);
    m_p1.z = std::min(m_p1.z, other.m_p1.z);
    return CBox(*this);
}

CBox CBox::Unite(const CBox& other) {
    if (other.IsNull()) return CBox(*this);
    if (IsNull()) return CBox(other);
    m_p0.x = std::min(m_p0.x, other.m_p0.x);
    m_p0.y = std::min(m_p0.y, other.m_p0.y);
    m_p0.z = std::min(m_p0.z, other.m_p0.z);
    m_p1.x = std::max(m_p1.x, other.m_p1.x);
    m_p1.y = std::max(m_p1.y, other.m_p1.y);
    m_p1.z = std::max(m_p1.z, other.m_p1.z);
    return CBox(*this);
}

CValueVector* CBox::Vectorize() const {
    auto v = std::make_unique<CValueVector>();
    for (int i = 0; i < 6; ++i) v->SetEntry(CValue_Key(i), new CValueLong((*this)[i]));
    return v.release();
}

void CBox::Devectorize(const CValueVector* vector) {
    m_p0.x = vector->EntryLong(CValue_Key(0));
    m_p0.y = vector->EntryLong(CValue_Key(1));
    m_p0.z = vector->EntryLong(CValue_Key(2));
    m_p1.x = vector->EntryLong(CValue_Key(3));
    m_p1.y = vector->EntryLong(CValue_Key(4));
    m_p1.z = vector->EntryLong(CValue_Key(5));
}

}  // namespace TELV
