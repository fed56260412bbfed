// Axis-parallel rectangles of pixel positions in 2-D images.
#pragma once

#include <cstdint>

#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Geometry/TCornerRegion.h"

namespace TELV {

// A half-open rectangle: Point0 belongs to it, Point1 lies just outside on
// every axis (Point0.x <= x < Point1.x, likewise for y). Nothing keeps
// Point0 <= Point1; Normalize repairs a reversed rectangle and IsValid tells.
// The number interfaces carry signed 32-bit values (the low 32 bits of the
// stored 64-bit coordinates).
//
//   CRect r(0, 0, 10, 10);
//   r.Contains(CPos(9, 9));   // true
//   r.Contains(CPos(10, 0));  // false: the right edge is outside
//
// Contains, Overlaps, operator[], Clear, Inflate, Deflate, Move, MoveTo,
// Intersect, Unite and the value-vector form (four longs: Left, Top, Right,
// Bottom) come from TCornerRegion.
class CRect : public TCornerRegion<CRect, 2> {
public:
    // All coordinates 0, both corners 2-D.
    CRect();
    CRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    // The corners become copies of p0 and p1, dimension counts included.
    CRect(const CPos& p0, const CPos& p1);
    // Copies x and y of both corners; the copy's corners are 2-D with z 0.
    CRect(const CRect& other);
    ~CRect() override;

    // Assigns both corners whole.
    CRect& operator=(const CRect& other);

    CPos Point0() const { return m_p0; }
    CPos& Point0() { return m_p0; }
    CPos Point1() const { return m_p1; }
    CPos& Point1() { return m_p1; }

    std::int64_t Left() const { return m_p0.x; }
    std::int64_t& Left() { return m_p0.x; }
    std::int64_t Top() const { return m_p0.y; }
    std::int64_t& Top() { return m_p0.y; }
    std::int64_t Right() const { return m_p1.x; }
    std::int64_t& Right() { return m_p1.x; }
    std::int64_t Bottom() const { return m_p1.y; }
    std::int64_t& Bottom() { return m_p1.y; }
    std::int64_t left() const { return m_p0.x; }
    std::int64_t& left() { return m_p0.x; }
    std::int64_t top() const { return m_p0.y; }
    std::int64_t& top() { return m_p0.y; }
    std::int64_t right() const { return m_p1.x; }
    std::int64_t& right() { return m_p1.x; }
    std::int64_t bottom() const { return m_p1.y; }
    std::int64_t& bottom() { return m_p1.y; }

    // Absolute differences of the low 32 bits of the corners.
    std::int32_t Width() const;
    std::int32_t Height() const;
    // 2-D: (Right - Left, Bottom - Top) with z 1; signed, not absolute.
    CSize Size() const;
    // (Point0 + Point1) / 2 by position arithmetic.
    CPos Center() const;
    // Right >= Left and Bottom >= Top.
    bool IsValid() const;
    bool IsNull() const { return !IsValid(); }
    // Width and height both 0.
    bool IsEmpty() const;
    // x and y of both corners; dimension counts are not compared.
    virtual bool operator==(const CRect& other) const;
    bool operator!=(const CRect& other) const { return !(*this == other); }

    CRect& Set(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    // Swaps the coordinates of every reversed axis.
    CRect& Normalize();
};

// A copy of a intersected with b; a and b stay unchanged.
CRect operator&(const CRect& a, const CRect& b);
// A copy of a united with b; a and b stay unchanged.
CRect operator|(const CRect& a, const CRect& b);

}  // namespace TELV
