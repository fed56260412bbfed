// "FeatureToImage": turns one feature map of the focused image's "Features"
// (an object feature map, one sub-map per label, or a grey-value feature
// map, one sub-map per grey value) into a feature image: a float image with
// one column per label or grey value and one row per feature. With several
// usable maps the user picks one in the generated parameter dialog.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"

namespace TELV {
class CImage;
class CValueMap;
}  // namespace TELV

// The usable feature maps of a "Features" map: name -> "object" or
// "grayvalue", names in byte order. Entries that are not maps, and sub-entries
// of a map that are not maps themselves, are passed over. With a log stream
// the maps of neither kind are reported (" is not an OBJECT map", " is not a
// GRAYVALUE map").
std::map<std::string, std::string> ClassifyFeatureMaps(const TELV::CValueMap& features, std::ostream* log);

// The largest grey value a grey-value feature map holds an entry for, widened
// so that it has as many digits as the entries' numbers ("grayvalue 00300"
// gives 10000); 255 when no entry is numbered.
std::int32_t GrayvalueMaximumLabel(const TELV::CValueMap& map);

class CFeatureMapToFeatureImagePlugin : public zarn::CZarnToolPlugin {
public:
    CFeatureMapToFeatureImagePlugin();
    ~CFeatureMapToFeatureImagePlugin() override;

private:
    bool AcceptsImage(const TELV::CImage& image) override;
    void Run(TELV::CValueMap& result) override;

    // The feature map to convert: the first of the image's maps, or the one
    // the user picks among several (Run sets the list).
    TELV::TToolParam<std::string> m_feature{*this, "feature", "",
                                            {.inHistory = false, .caption = "feature type", .checked = false}};
};
