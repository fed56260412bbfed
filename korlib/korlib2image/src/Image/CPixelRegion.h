// A region of a 2-D image in run-length form.
#pragma once

#include <cstdint>
#include <list>

#include "korlib2image/Geometry/CRect.h"
#include "korlib2image/Image/CPixelLineseg.h"
#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

class CValueVector;

// Runs of pixels in insertion order and a pixel count. The runs are neither
// sorted nor kept disjoint: the count is the running total that AddLineseg,
// AddLinesegFast, Combine and CombineFast keep, not a value computed from the
// runs.
//
//   CPixelRegion r;
//   r.AddLineseg(CPixelLineseg(0, 2, 4));
//   r.AddLineseg(CPixelLineseg(0, 4, 7));   // merged: one run (0, 2-7), count 6
class CPixelRegion : public IVectorizable {
public:
    using LinesegList = std::list<CPixelLineseg>;

    CPixelRegion() : m_nPixels(0) {}
    // An empty region followed by Devectorize of the vector.
    explicit CPixelRegion(const CValueVector* vector);
    CPixelRegion(const CPixelRegion& other);
    CPixelRegion& operator=(const CPixelRegion& other);
    ~CPixelRegion() override;

    // A new region (the caller owns it) with copies of the runs and the count.
    virtual CPixelRegion* Clone() const;

    const LinesegList& Linesegs() const { return m_runs; }
    std::uint32_t Pixels() const { return m_nPixels; }

    // The first run on the same row that shares a column with the new one
    // takes it in (it grows to the union; the count grows by the columns
    // added) and the result is true; runs that the grown run now overlaps are
    // not merged. Without such a run the new one is appended (count += its
    // Length) and the result is false. Touching is not sharing.
    bool AddLineseg(const CPixelLineseg& run);
    // Appends without merging; count += Length.
    void AddLinesegFast(const CPixelLineseg& run);
    // AddLineseg for each run of the other region; true when any was merged.
    bool Combine(const CPixelRegion& other);
    // Moves the other region's runs to the end of this one and its count onto
    // this count; the other is left empty with count 0. Nothing happens when
    // other is this region.
    void CombineFast(CPixelRegion& other);

    // Left the smallest first column, Right the largest last column, Top the
    // smallest row, Bottom the largest row (Right and Bottom inclusive); the
    // search starts from (9999, 9999)-(0, 0).
    CRect BoundingBox() const;
    std::int32_t SizeX() const;
    std::int32_t SizeY() const;

    // 16-bit arithmetic on rows and columns; the count stays.
    void Move(int dx, int dy);
    void Scale(int sx, int sy);

    // Entry 0 the count (a long), entries 1..n the runs.
    CValueVector* Vectorize() const override;
    // Removes the runs; the count from entry 0; every further entry a run
    // vector, appended without merging. What was read before a failure stays.
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

protected:
    // Removes the run at the position (end() removes nothing); the count stays.
    void EraseLineseg(LinesegList::iterator position);

private:
    std::uint32_t m_nPixels;
    LinesegList m_runs;
};

}  // namespace TELV
