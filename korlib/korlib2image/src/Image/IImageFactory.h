// The abstract image factory.
#pragma once

#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

// Makes result images without naming the image kind. The in-memory factory
// (CImageFactory) and the paged-image factory derive from it; the process-wide
// current factory is held by CKorImageFactory.
class IImageFactory {
public:
    IImageFactory() = default;
    IImageFactory(const IImageFactory&) = default;
    IImageFactory& operator=(const IImageFactory&) = default;
    virtual ~IImageFactory();

    // A new image of the type and size; the caller owns it.
    virtual IImage* Create(const IImage::CType& type, const CSize& size) const = 0;
};

}  // namespace TELV
