/*
 * Implements the owning and non-owning image values on top of the pointer value templates; ToImage
 * unwraps the held pointer in both.
 */
#include "korlib2image/Image/CValueImage.h"

namespace TELV {

// The header declares these instantiations extern, so other sources rely on the definitions made
// here to link.
template class CValuePointer<CImage>;
template class CValuePointer<IImage>;

CValueImage::CValueImage(CImage* image) : CValuePointer<CImage>(image, 1) {}

CValueImage::CValueImage(const CValueImage& other)
    : CValuePointer<CImage>(const_cast<CImage*>(other.Typed()), other.Size()) {}

CValueImage::~CValueImage() = default;

CImage* CValueImage::ToImage() {
    return UnwrapPointer<CImage>(static_cast<CValue*>(this));
}

const CImage* CValueImage::ToImage() const {
    return UnwrapPointer<CImage>(static_cast<const CValue*>(this));
}

CValueOwnedImage::CValueOwnedImage(CImage* image) : CValueOwnedPointer<CImage>(image, 1) {}

CValueOwnedImage::CValueOwnedImage(const CValueOwnedImage& other)
    : CValueOwnedPointer<CImage>(const_cast<CImage*>(other.Typed()), other.Size()) {
    // The base constructor has just made this copy an owner too; without the release both values
    // would delete the same image.
    Release();
}

CValueOwnedImage::~CValueOwnedImage() = default;

CImage* CValueOwnedImage::ToImage() {
    return UnwrapPointer<CImage>(static_cast<CValue*>(this));
}

const CImage* CValueOwnedImage::ToImage() const {
    return UnwrapPointer<CImage>(static_cast<const CValue*>(this));
}

}  // namespace TELV
