// Walks the pixel positions of a digital straight line.
#pragma once

#include "korlib2image/Geometry/CPos.h"

namespace TELV {

// The function object that CBresenhamIterator calls once per position. It
// sees the iterator's own current position by reference: whatever it leaves
// there is where the walk goes on from.
class CBresenhamIteratorFn {
public:
    CBresenhamIteratorFn() = default;
    CBresenhamIteratorFn(const CBresenhamIteratorFn&) = default;
    CBresenhamIteratorFn& operator=(const CBresenhamIteratorFn&) = default;
    virtual ~CBresenhamIteratorFn();

    virtual void operator()(CPos& position) = 0;
};

// Bresenham's integer line walk between two 2-D positions. The start is
// visited first, the end itself is not visited, exactly max(|dx|, |dy|)
// positions are visited and consecutive ones are 8-connected. The axis with
// the larger extent drives (x on equal extents); on a tie of the error term
// the other axis does not step.
//
//   struct Plot : CBresenhamIteratorFn {
//       void operator()(CPos& p) override { img.SetPixel(p, white); }
//   } plot;
//   CBresenhamIterator(&plot).Go(CPos(0, 0), CPos(10, 4));
//
// The function object is not owned and must be set before Go. The error term
// is a signed 32-bit number: extents must stay below 2^30.
class CBresenhamIterator {
public:
    explicit CBresenhamIterator(CBresenhamIteratorFn* fn = nullptr) : m_pFn(fn) {}
    CBresenhamIterator(const CBresenhamIterator&) = default;
    CBresenhamIterator& operator=(const CBresenhamIterator&) = default;

    void SetFunction(CBresenhamIteratorFn* fn) { m_pFn = fn; }

    // A start of dimension count 2 walks the line in the x-y plane; any other
    // count raises CException "Not yet implemented!" before any call. Only x
    // and y of both positions are used.
    void Go(CPos start, CPos end);

private:
    void _Internal2D(const CPos& start, const CPos& end);
    void _Internal3D(const CPos& start, const CPos& end);

    CBresenhamIteratorFn* m_pFn;
};

}  // namespace TELV
