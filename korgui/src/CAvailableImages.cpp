/*
 * Filters the open documents of an input map down to named images. The call operator walks the
 * document list, skips entries that lack a usable label or image, builds a display name and lets
 * checkWhiteList decide on the image. The result is kept in the object and returned as a copy, so
 * it also serves as the answer when a later input has no list.
 */
#include "korgui/CAvailableImages.h"

#include <algorithm>

#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"

namespace TELV {

CAvailableImages::CAvailableImages(bool typeFilter, bool sizeFilter)
    : m_bTypeFilter(typeFilter), m_bSizeFilter(sizeFilter) {}

void CAvailableImages::addAllowedType(const IImage::CType& type) { m_allowedTypes.push_back(type); }

void CAvailableImages::addAllowedSize(const CSize& size) { m_allowedSizes.push_back(size); }

// Type and size must both pass. A filter that is on with an empty list lets no image through,
// while one that is off ignores its list.
bool CAvailableImages::checkWhiteList(const CImage* image) const {
    if (!image) return false;
    if (m_bTypeFilter &&
        std::none_of(m_allowedTypes.begin(), m_allowedTypes.end(),
                     [&](const IImage::CType& t) { return image->Type() == t; }))
        return false;
    if (m_bSizeFilter)
        return std::any_of(m_allowedSizes.begin(), m_allowedSizes.end(),
                           [&](const CSize& s) { return image->Size() == s; });
    return true;
}

std::map<std::string, const CImage*> CAvailableImages::operator()(const CValueMap& input) {
    const CValue* list = input.Entry(CValue_Key("input/documents/available"), false);
    if (!list || list->GenericType() != CValue::VALTYPE_VECTOR) return m_result;
    // Cleared only once a list is known to exist; earlier, the previous result would be lost.
    m_result.clear();
    const CValueVector& documents = *list->Vector();
    for (unsigned int i = 0; i < documents.Size(); ++i) {
        const CValue* element = documents.Entry(CValue_Key(i), false);
        if (!element || !AreTypesEqual(element->Type(), typeid(CValuePointer<CValueMap>))) continue;
        const CValueMap* document = UnwrapPointer<CValueMap>(element);
        if (!document) continue;
        const CValue* label = document->Entry(CValue_Key("label"), false);
        const CValue* content = document->Entry(CValue_Key("content"), false);
        if (!label || label->GenericType() != CValue::VALTYPE_STRING || !content) continue;
        if (!AreTypesEqual(content->Type(), typeid(CValuePointer<CImage>))) continue;
        const CImage* image = UnwrapPointer<CImage>(content);
        if (!image) continue;
        std::string name = label->String().c_str();
        if (name.empty()) continue;
        const CValue* index = document->Entry(CValue_Key("index"), false);
        // Label "Head" with index 2 gives "Head 2"; with index 1, or no index of type long, it
        // stays "Head".
        if (index && index->GenericType() == CValue::VALTYPE_LONG && index->Long() != 1)
            name += " " + CStringTools::toString(static_cast<unsigned int>(index->Long()));
        // Of two accepted images with the same name, the later one replaces the earlier.
        if (checkWhiteList(image)) m_result[name] = image;
    }
    return m_result;
}

} // namespace TELV
