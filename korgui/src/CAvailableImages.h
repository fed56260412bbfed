#pragma once

#include <map>
#include <string>
#include <vector>

#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

class CImage;
class CValueMap;

// Turns the open documents of a plug-in's input map ("input/documents/available")
// into a map from display name to image, keeping only images whose pixel type
// and size pass the white lists:
//
//   CAvailableImages masks(true, true);
//   masks.addAllowedType(IMAGE_BINARY_FG);
//   masks.addAllowedSize(focused->Size());
//   for (const auto& [name, image] : masks(params)) ...
//
// The images belong to their documents; the pointers are valid as long as
// those are. A document is listed under its label, followed by a blank and
// its "index" unless that is 1.
class CAvailableImages {
public:
    CAvailableImages(bool typeFilter, bool sizeFilter);
    CAvailableImages(const CAvailableImages& other) = default;
    CAvailableImages& operator=(const CAvailableImages& other) = default;
    ~CAvailableImages() = default;

    void addAllowedType(const IImage::CType& type);
    void addAllowedSize(const CSize& size);

    // Without a document list the previous result is returned unchanged.
    std::map<std::string, const CImage*> operator()(const CValueMap& input);

private:
    bool checkWhiteList(const CImage* image) const;

    bool m_bTypeFilter;
    bool m_bSizeFilter;
    std::vector<IImage::CType> m_allowedTypes;
    std::vector<CSize> m_allowedSizes;
    std::map<std::string, const CImage*> m_result;
};

} // namespace TELV
