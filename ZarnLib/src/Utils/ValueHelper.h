// Helpers for feature value maps: recognising object- and grey-value-based
// feature maps, copying sub-maps, listing leaf paths, adding and dividing
// numeric maps key by key, and turning object features into a feature image
// (columns = labels, rows = features).
#pragma once

#include <string>
#include <vector>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"

namespace TELV {

// Stores a clone of every map-valued entry of source under prefix + key.
void CopyMapEntries(CValueMap& destination, const CValueMap& source, const std::string& prefix);
bool IsObjectBasedFeaturesMap(const CValueMap& map, const std::string& prefix);
bool IsGrayvalueBasedFeaturesMap(const CValueMap& map, const std::string& prefix);
// Appends the leaf paths below value ('/'-joined keys, vector indices in
// decimal). Mode 0: every leaf; 2: numbers, booleans and texts; 3: every leaf
// and every empty map or vector; any other: numbers and booleans.
void CreateKeyListRecursivly(const CValue& value, const std::string& path, std::vector<std::string>& keys, int mode,
                             const std::vector<std::string>& excluded);
void ExtractKeys(const CValueMap& map, std::vector<std::string>& keys, int mode,
                 const std::vector<std::string>& excluded);
// Fills an IMAGE_GREY_F image (resized to (L + 1) x (K + 1)) from an
// object-based feature map and sets its feature-image attributes.
void ConvertObjectBasedFeaturesIntoFeatureImage(const std::string& featureName, const CValueMap& features,
                                                const std::string& prefix, CImage& image,
                                                const std::vector<std::string>& excluded);

// A map of the numeric leaves of another map, with key-wise += and /=.
struct CValueMapWithOperators : public CValueMap {
    CValueMapWithOperators() = default;
    CValueMapWithOperators(const CValueMap& map, const std::vector<std::string>& excluded);
    CValueMapWithOperators(const CValueMapWithOperators& other);
    CValueMapWithOperators& operator=(const CValueMapWithOperators& other);
    ~CValueMapWithOperators() override;

    CValueMapWithOperators& operator+=(const CValueMap& other);
    CValueMapWithOperators& operator/=(double divisor);

    std::vector<std::string> m_vKeys;
    std::vector<std::string> m_vExcludedKeys;
};

}  // namespace TELV
