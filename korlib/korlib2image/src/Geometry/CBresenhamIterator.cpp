/*
 * Steps along a line in integer arithmetic and hands each position to the function object. Go
 * picks the walk by the start's dimension count; the planar walk keeps an error term whose sign
 * decides whether the minor axis moves along with the major one. The wrapping helpers keep that
 * term free of signed overflow.
 */
#include "korlib2image/Geometry/CBresenhamIterator.h"

#include <cstdint>

#include "korlib2core/System/CException.h"

namespace TELV {

CBresenhamIteratorFn::~CBresenhamIteratorFn() = default;

void CBresenhamIterator::Go(CPos start, CPos end) {
    if (start.Dim() == 2)
        _Internal2D(start, end);
    else
        _Internal3D(start, end);
}

namespace {

// Signed 32-bit arithmetic that wraps instead of overflowing.
inline std::int32_t Wrap32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}
inline std::int32_t Add32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

void CBresenhamIterator::_Internal2D(const CPos& start, const CPos& end) {
    const std::int64_t dx = end.x > start.x ? end.x - start.x : start.x - end.x;
    const std::int64_t dy = end.y > start.y ? end.y - start.y : start.y - end.y;
    const std::int64_t sx = start.x > end.x ? -1 : 1;
    const std::int64_t sy = start.y > end.y ? -1 : 1;

    const bool xDrives = dx >= dy;
    const std::int64_t major = xDrives ? dx : dy;
    const std::int64_t minor = xDrives ? dy : dx;

    // For (0,0) to (4,2) the term starts at 0 with increments 4 and -4, so the walk visits (0,0),
    // (1,0), (2,1) and (3,1).
    std::int32_t e = Wrap32(2 * minor - major);
    const std::int32_t incStraight = Wrap32(2 * minor);
    const std::int32_t incSide = Wrap32(2 * minor - 2 * major);

    CPos cur(start);
    // Counting steps instead of comparing with the end bounds the walk even if the function object
    // moves cur; equal start and end make no call.
    for (std::int64_t n = 0; n < major; ++n) {
        (*m_pFn)(cur);
        if (xDrives) {
            cur.x += sx;
            if (e > 0) {
                cur.y += sy;
                e = Add32(e, incSide);
            } else {
                e = Add32(e, incStraight);
            }
        } else {
            cur.y += sy;
            if (e > 0) {
                cur.x += sx;
                e = Add32(e, incSide);
            } else {
                e = Add32(e, incStraight);
            }
        }
    }
}

void CBresenhamIterator::_Internal3D(const CPos&, const CPos&) {
    throw CException(TELV_EXLOC0("TELV::CBresenhamIterator::_Internal3D"), "Not yet implemented!");
}

}  // namespace TELV
