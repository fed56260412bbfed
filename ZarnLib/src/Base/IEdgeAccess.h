// Interface of the edge-treatment adaptors (image-bounded and periodic).
#pragma once

#include "korlib2image/Image/IImage.h"

namespace TELV {

struct IEdgeAccess : public IImage::IAccess {
    IEdgeAccess() = default;
    IEdgeAccess(const IEdgeAccess&) = default;
    IEdgeAccess& operator=(const IEdgeAccess&) = default;
    ~IEdgeAccess() override;

    // Per axis, where the data of the acquired block starts inside the block
    // that the caller asked for: the first pixel at Ptr stands for the
    // requested start plus the adapted offset.
    virtual CSize AdaptedOffset() const = 0;
};

}  // namespace TELV
