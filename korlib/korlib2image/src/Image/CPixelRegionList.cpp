#include "korlib2image/Image/CPixelRegionList.h"

#include <algorithm>
#include <memory>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

CPixelRegionList::CPixelRegionList(const CPixelRegionList& other) : IVectorizable(other) {
    *this = other;
}

CPixelRegionList& CPixelRegionList::operator=(const CPixelRegionList& other) {
    if (this == &other) return *this;
    RegionList copies;
    CPixelRegion* max = nullptr;
    try {
        for (const CPixelRegion* r : other.m_regions) {
            copies.push_back(r->Clone());
            if (r == other.m_pMax) max = copies.back();
        }
    } catch (...) {
        for (CPixelRegion* r : copies) delete r;
        throw;
    }
    Clear();
    m_regions.swap(copies);
    m_pMax = max;
    m_bMaxValid = other.m_bMaxValid;
    return *this;
}

CPixelRegionList::~CPixelRegionList() {
    for (CPixelRegion* r : m_regions) delete r;
}

void CPixelRegionList::Add(CPixelRegion* region) {
    m_regions.push_back(region);
    if (m_pMax == nullptr || region->Pixels() > m_pMax->Pixels()) m_pMax = region;
}

void CPixelRegionList::DetermineMax() {
    m_pMax = nullptr;
    for (CPixelRegion* r : m_regions)
        if (m_pMax == nullptr || r->Pixels() > m_pMax->Pixels()) m_pMax = r;
}

CPixelRegion* CPixelRegionList::MaxRegion() {
    if (m_bMaxValid) return m_pMax;
    if (m_regions.empty()) {
        m_pMax = nullptr;
        return nullptr;
    }
    DetermineMax();
    m_bMaxValid = true;
    return m_pMax;
}

void CPixelRegionList::CheckGrownMaxRegion(const CPixelRegion* region) {
    // A stale cache may name a removed region: determine the largest anew first.
    if (!m_bMaxValid) MaxRegion();
    if (m_pMax == nullptr)
        throw CException(TELV_EXLOC0("TELV::CPixelRegionList::CheckGrownMaxRegion"),
                         "The list is empty: Can't grow a region!");
    if (region->Pixels() > m_pMax->Pixels()) {
        auto it = std::find(m_regions.begin(), m_regions.end(), region);
        if (it != m_regions.end()) m_pMax = *it;
    }
    m_bMaxValid = true;
}

void CPixelRegionList::Unlist(RegionList::iterator position, bool destroy) {
    CPixelRegion* r = *position;
    m_regions.erase(position);
    if (r == m_pMax) m_pMax = nullptr;
    if (destroy) delete r;
    m_bMaxValid = false;
}

void CPixelRegionList::Remove(CPixelRegion* region) {
    auto it = std::find(m_regions.begin(), m_regions.end(), region);
    if (it != m_regions.end()) Unlist(it, true);
}

void CPixelRegionList::RemoveNoDelete(CPixelRegion* region) {
    auto it = std::find(m_regions.begin(), m_regions.end(), region);
    if (it != m_regions.end()) Unlist(it, false);
}

void CPixelRegionList::Remove(RegionList::iterator position) {
    if (position != m_regions.end()) Unlist(position, true);
}

void CPixelRegionList::Clear() {
    for (CPixelRegion* r : m_regions) delete r;
    m_regions.clear();
    m_pMax = nullptr;
}

CValueVector* CPixelRegionList::Vectorize() const {
    auto v = std::make_unique<CValueVector>();
    int key = 0;
    for (const CPixelRegion* r : m_regions) v->SetEntry(CValue_Key(key++), r->Vectorize());
    return v.release();
}

void CPixelRegionList::Devectorize(const CValueVector* vector) {
    Clear();
    try {
        const unsigned int n = vector->Size();
        for (unsigned int i = 0; i < n; ++i) {
            const CValueVector* entry = vector->Entry(CValue_Key(i), true)->Vector();
            auto region = std::make_unique<CPixelRegion>(entry);
            m_regions.push_back(region.release());
        }
    } catch (...) {
        DetermineMax();
        m_bMaxValid = true;
        throw;
    }
    DetermineMax();
    m_bMaxValid = true;
}

}  // namespace TELV
