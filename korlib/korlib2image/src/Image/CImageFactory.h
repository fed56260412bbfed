// The factory of in-memory images.
#pragma once

#include "korlib2image/Image/IImageFactory.h"

namespace TELV {

// Makes CImage objects with automatic strides.
class CImageFactory : public IImageFactory {
public:
    CImageFactory() = default;
    CImageFactory(const CImageFactory&) = default;
    CImageFactory& operator=(const CImageFactory&) = default;
    ~CImageFactory() override;

    // A new CImage of type and size (strides (0, 0, 0)); the caller owns it.
    IImage* Create(const IImage::CType& type, const CSize& size) const override;
};

}  // namespace TELV
