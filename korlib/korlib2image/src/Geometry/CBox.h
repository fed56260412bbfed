// Axis-parallel boxes of voxel positions in volumes.
#pragma once

#include <cstdint>

#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Geometry/TCornerRegion.h"

namespace TELV {

// A half-open box: Point0 belongs to it, Point1 lies just outside on every
// axis. Nothing keeps Point0 <= Point1; Normalize repairs a reversed box and
// IsNull tells. The number interfaces carry signed 32-bit values.
//
//   CBox b(0, 0, 0, 10, 10, 5);
//   b.Contains(CPos(0, 0, 4));  // true
//   b.Size();                   // (10,10,5)
//
// Contains, Overlaps, operator[] (0 left, 1 top, 2 front, 3 right, 4 bottom,
// any other index back), Clear, Inflate, Deflate, Move, MoveTo, Intersect,
// Unite and the value-vector form (six longs in that order) come from
// TCornerRegion.
class CBox : public TCornerRegion<CBox, 3> {
public:
    // All coordinates 0, both corners 3-D.
    CBox();
    CBox(std::int32_t x0, std::int32_t y0, std::int32_t z0, std::int32_t x1, std::int32_t y1, std::int32_t z1);
    // The corners become copies of p0 and p1.
    CBox(const CPos& p0, const CPos& p1);
    // Copies x, y and z of both corners; the copy's corners are 3-D.
    CBox(const CBox& other);
    ~CBox() override;

    // Assigns both corners whole.
    CBox& operator=(const CBox& other);

    CPos Point0() const { return m_p0; }
    CPos& Point0() { return m_p0; }
    CPos Point1() const { return m_p1; }
    CPos& Point1() { return m_p1; }

    std::int64_t left() const { return m_p0.x; }
    std::int64_t& left() { return m_p0.x; }
    std::int64_t top() const { return m_p0.y; }
    std::int64_t& top() { return m_p0.y; }
    std::int64_t front() const { return m_p0.z; }
    std::int64_t& front() { return m_p0.z; }
    std::int64_t right() const { return m_p1.x; }
    std::int64_t& right() { return m_p1.x; }
    std::int64_t bottom() const { return m_p1.y; }
    std::int64_t& bottom() { return m_p1.y; }
    std::int64_t back() const { return m_p1.z; }
    std::int64_t& back() { return m_p1.z; }

    // Absolute differences of the low 32 bits of the corners.
    std::int64_t Width() const;
    std::int64_t Height() const;
    std::int64_t Depth() const;
    // Point1 - Point0 by position subtraction (signed, dimension count of the corners).
    CSize Size() const;
    // 3-D: (Point0 + Point1) / 2 per axis, truncated toward zero.
    CPos Center() const;
    // Point1 < Point0 on any of x, y, z.
    bool IsNull() const;
    // Width, height and depth all 0.
    bool IsEmpty() const;
    // x, y and z of both corners; dimension counts are not compared.
    virtual bool operator==(const CBox& other) const;
    bool operator!=(const CBox& other) const { return !(*this == other); }

    CBox& Set(std::int32_t x0, std::int32_t y0, std::int32_t z0, std::int32_t x1, std::int32_t y1, std::int32_t z1);
    CBox& Normalize();
};

}  // namespace TELV
