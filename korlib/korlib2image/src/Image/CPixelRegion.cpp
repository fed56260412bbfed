#include "korlib2image/Image/CPixelRegion.h"

#include <algorithm>
#include <memory>

#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

CPixelRegion::CPixelRegion(const CValueVector* vector) : m_nPixels(0) {
    Devectorize(vector);
}

CPixelRegion::CPixelRegion(const CPixelRegion& other)
    : IVectorizable(other), m_nPixels(other.m_nPixels), m_runs(other.m_runs) {}

CPixelRegion& CPixelRegion::operator=(const CPixelRegion& other) {
    if (this == &other) return *this;
    m_nPixels = other.m_nPixels;
    m_runs = other.m_runs;
    return *this;
}

CPixelRegion::~CPixelRegion() = default;

CPixelRegion* CPixelRegion::Clone() const {
    return new CPixelRegion(*this);
}

bool CPixelRegion::AddLineseg(const CPixelLineseg& run) {
    for (CPixelLineseg& r : m_runs) {
        if (r.Row() != run.Row()) continue;
        if (r.First() > run.Last() || run.First() > r.Last()) continue;  // no common column
        if (run.First() >= r.First() && run.Last() <= r.Last()) return true;
        const std::uint16_t before = r.Length();
        r.First() = std::min(r.First(), run.First());
        r.Last() = std::max(r.Last(), run.Last());
        m_nPixels += static_cast<std::uint16_t>(r.Length() - before);
        return true;
    }
    m_runs.push_back(run);
    m_nPixels += run.Length();
    return false;
}

void CPixelRegion::AddLinesegFast(const CPixelLineseg& run) {
    m_runs.push_back(run);
    m_nPixels += run.Length();
}

bool CPixelRegion::Combine(const CPixelRegion& other) {
    // A copy of the runs when combining with itself, so the walk ends.
    const LinesegList runs = (&other == this) ? other.m_runs : LinesegList();
    const LinesegList& source = (&other == this) ? runs : other.m_runs;
    bool merged = false;
    for (const CPixelLineseg& r : source)
        if (AddLineseg(r)) merged = true;
    return merged;
}

void CPixelRegion::CombineFast(CPixelRegion& other) {
    if (&other == this) return;
    m_runs.splice(m_runs.end(), other.m_runs);
    m_nPixels += other.m_nPixels;
    other.m_nPixels = 0;
}

void CPixelRegion::EraseLineseg(LinesegList::iterator position) {
    if (position != m_runs.end()) m_runs.erase(position);
}

CRect CPixelRegion::BoundingBox() const {
    std::int32_t left = 9999, top = 9999, right = 0, bottom = 0;
    for (const CPixelLineseg& r : m_runs) {
        left = std::min<std::int32_t>(left, r.First());
        right = std::max<std::int32_t>(right, r.Last());
        top = std::min<std::int32_t>(top, r.Row());
        bottom = std::max<std::int32_t>(bottom, r.Row());
    }
    return CRect(left, top, right, bottom);
}

std::int32_t CPixelRegion::SizeX() const {
    const CRect b = BoundingBox();
    return b.Width() + 1;
}

std::int32_t CPixelRegion::SizeY() const {
    const CRect b = BoundingBox();
    return b.Height() + 1;
}

void CPixelRegion::Move(int dx, int dy) {
    for (CPixelLineseg& r : m_runs) {
        r.Row() = static_cast<std::uint16_t>(r.Row() + dy);
        r.First() = static_cast<std::uint16_t>(r.First() + dx);
        r.Last() = static_cast<std::uint16_t>(r.Last() + dx);
    }
}

void CPixelRegion::Scale(int sx, int sy) {
    for (CPixelLineseg& r : m_runs) {
        r.Row() = static_cast<std::uint16_t>(static_cast<unsigned>(r.Row()) * static_cast<unsigned>(sy));
        r.First() = static_cast<std::uint16_t>(static_cast<unsigned>(r.First()) * static_cast<unsigned>(sx));
        r.Last() = static_cast<std::uint16_t>(static_cast<unsigned>(r.Last()) * static_cast<unsigned>(sx));
    }
}

CValueVector* CPixelRegion::Vectorize() const {
    auto v = std::make_unique<CValueVector>();
    v->SetEntry(CValue_Key(0), new CValueLong(static_cast<std::int32_t>(m_nPixels)));
    int key = 1;
    for (const CPixelLineseg& r : m_runs) v->SetEntry(CValue_Key(key++), r.Vectorize());
    return v.release();
}

void CPixelRegion::Devectorize(const CValueVector* vector) {
    m_runs.clear();
    m_nPixels = static_cast<std::uint32_t>(vector->EntryLong(CValue_Key(0)));
    const unsigned int n = vector->Size();
    for (unsigned int i = 1; i < n; ++i) {
        const CValueVector* entry = vector->Entry(CValue_Key(i), true)->Vector();
        CPixelLineseg run;
        run.Devectorize(entry);
        m_runs.push_back(run);
    }
}

}  // namespace TELV
