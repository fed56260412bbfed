// One line of an image presented as a compact block.
//
// The adaptor wraps another access object of an image (the adaptee, not
// owned, never null). Acquire checks that the block from start to end (both
// inclusive) is a line along one axis, acquires it on the adaptee and then
// reports it as a small image of its own: Size is (length, 1), Stride is
// (the adaptee's byte step along the line, 0) and Ptr is the adaptee's first
// pixel. Code written for rows of x can so walk a line along y or z.
//
// The adaptor neither releases nor deletes the adaptee on destruction; the
// caller releases and keeps the adaptee alive. Copies share the adaptee.
#pragma once

#include "ZarnBase/TZarnAccessAdaptor.h"

namespace TELV {

struct CLineAccessAdaptor : public CCompactBlockAdaptor {
    // A null adaptee throws CExBadParam.
    explicit CLineAccessAdaptor(IImage::IAccess* adaptee);
    explicit CLineAccessAdaptor(const IImage::IAccess* adaptee);
    CLineAccessAdaptor(const CLineAccessAdaptor& other) = default;
    CLineAccessAdaptor& operator=(const CLineAccessAdaptor& other) = default;
    ~CLineAccessAdaptor() override;

    // Checks the block, then the adaptee's Acquire. Nothing changes when a
    // check or the adaptee throws.
    void Acquire(const CPos& start, const CPos& end, EnMode mode) const override;
    // Release, Image: the adaptee's. GetPixel, Channel, SetPixel: not offered
    // (CException "not implemented (yet)."). Size, Stride, Ptr: the block's (CCompactBlockAdaptor).
};

}  // namespace TELV
