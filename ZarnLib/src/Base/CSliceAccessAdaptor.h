// One slice (plane) of an image presented as a compact block.
//
// The adaptor wraps another access object of an image (the adaptee, not
// owned, never null). Acquire checks that the block from start to end (both
// inclusive) is a plane spanned by two axes (x-y, x-z or y-z), acquires it on
// the adaptee and then reports it as a small 2-D image of its own: Size is
// (length along the first spanning axis, length along the second), Stride the
// adaptee's byte steps along those axes (third entry 0) and Ptr the adaptee's
// first pixel. Code written for x-y planes can so walk any plane.
//
// The adaptor neither releases nor deletes the adaptee on destruction; the
// caller releases and keeps the adaptee alive. Copies share the adaptee.
#pragma once

#include "ZarnBase/TZarnAccessAdaptor.h"

namespace TELV {

struct CSliceAccessAdaptor : public CCompactBlockAdaptor {
    // A null adaptee throws CExBadParam.
    explicit CSliceAccessAdaptor(IImage::IAccess* adaptee);
    explicit CSliceAccessAdaptor(const IImage::IAccess* adaptee);
    CSliceAccessAdaptor(const CSliceAccessAdaptor& other) = default;
    CSliceAccessAdaptor& operator=(const CSliceAccessAdaptor& other) = default;
    ~CSliceAccessAdaptor() override;

    // Checks the block, then the adaptee's Acquire. Nothing changes when a
    // check or the adaptee throws.
    void Acquire(const CPos& start, const CPos& end, EnMode mode) const override;
    // Release, Image: the adaptee's. GetPixel, Channel, SetPixel: not offered
    // (CException "not implemented (yet)."). Size, Stride, Ptr: the block's (CCompactBlockAdaptor).
};

}  // namespace TELV
