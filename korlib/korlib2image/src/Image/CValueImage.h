// Images inside value trees: pointer values over CImage and IImage.
#pragma once

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2core/Value/CValuePointer.h"

namespace TELV {

// A document keeps its image as an owning pointer value under "content";
// messages and parameter maps carry images without ownership:
//
//   CValueMap doc;
//   doc.SetEntry("label", new CValueString("volume"));
//   doc.SetEntry("content", new CValueOwnedImage(image));     // doc owns image
//   doc.SetEntry("is_saved/image", new CValueBool(false));
//   CImage* img = UnwrapPointer<CImage>(doc.Entry("content"));
//
// Both classes have the type identity of CValuePointer<CImage>, so owning and
// non-owning image values are one registered kind.

// A non-owning pointer value for one image (count 0 for a null pointer).
class CValueImage : public CValuePointer<CImage> {
public:
    explicit CValueImage(CImage* image);
    // Refers to the same image without owning it.
    CValueImage(const CValueImage& other);
    CValueImage& operator=(const CValueImage&) = delete;
    ~CValueImage() override;

    // The held image (UnwrapPointer for CImage).
    CImage* ToImage();
    const CImage* ToImage() const;
};

// An owning pointer value for one image: the image is deleted with the value.
class CValueOwnedImage : public CValueOwnedPointer<CImage> {
public:
    explicit CValueOwnedImage(CImage* image);
    // Only one value may own an image: the copy refers to the same image
    // without owning it, the original keeps the ownership. Ownership moves
    // through Clone and Copy with the transfer strategy.
    CValueOwnedImage(const CValueOwnedImage& other);
    CValueOwnedImage& operator=(const CValueOwnedImage&) = delete;
    ~CValueOwnedImage() override;

    CImage* ToImage();
    const CImage* ToImage() const;
};

extern template class CValuePointer<CImage>;
extern template class CValuePointer<IImage>;

}  // namespace TELV
