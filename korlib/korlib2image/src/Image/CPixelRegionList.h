// An owning list of pixel regions that keeps track of its largest region.
#pragma once

#include <list>

#include "korlib2image/Image/CPixelRegion.h"
#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

class CValueVector;

// Regions in insertion order, deleted by the list. The largest region (by
// pixel count; the earliest of equally large ones when determined anew) is
// cached; removing a region makes the cache stale, and MaxRegion determines
// it anew.
//
//   CPixelRegionList list;
//   list.Add(new CPixelRegion(...));         // the list owns it
//   const CPixelRegion* big = list.MaxRegion();
//
// Copies are deep (each region cloned).
class CPixelRegionList : public IVectorizable {
public:
    using RegionList = std::list<CPixelRegion*>;

    CPixelRegionList() = default;
    CPixelRegionList(const CPixelRegionList& other);
    CPixelRegionList& operator=(const CPixelRegionList& other);
    ~CPixelRegionList() override;

    const RegionList& Regions() const { return m_regions; }
    bool IsEmpty() const { return m_regions.empty(); }

    // Appends the region (the list owns it). It becomes the cached largest
    // region when there is none or its count is larger; the valid flag stays.
    virtual void Add(CPixelRegion* region);
    // The region with the largest pixel count; null for an empty list.
    CPixelRegion* MaxRegion();
    // For a listed region whose count has grown: it becomes the cached
    // largest region when its count is larger. CException "The list is empty:
    // Can't grow a region!" when no largest region is known.
    void CheckGrownMaxRegion(const CPixelRegion* region);
    // Deletes a listed region (RemoveNoDelete hands it to the caller);
    // nothing for a region that is not listed.
    void Remove(CPixelRegion* region);
    void RemoveNoDelete(CPixelRegion* region);
    // Deletes every region; the cached region becomes null.
    void Clear();

    CValueVector* Vectorize() const override;
    // Replaces the regions by those read from the entries, in key order; the
    // largest region is then determined anew.
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

protected:
    RegionList& NonConstRegions() { return m_regions; }
    void Remove(RegionList::iterator position);

private:
    void DetermineMax();
    void Unlist(RegionList::iterator position, bool destroy);

    RegionList m_regions;
    bool m_bMaxValid = true;
    CPixelRegion* m_pMax = nullptr;
};

}  // namespace TELV
