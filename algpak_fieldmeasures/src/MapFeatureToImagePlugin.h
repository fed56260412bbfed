// "MapFeatureToImage": paints one feature of a subfield measurement back into
// a new float image of the focused image's size, every subfield's block
// filled with its value, and adds it as a new document (label of the focused
// document; attributes of the focused image without its features; "MINMAX";
// history "MapFeatureToImage("<type>/<feature>",crop=yes|no)").
//
// The producer is fixed by "featuretype" of the tool's entry (Init):
// "subfieldfeatures" reads "Features/Subfield Features", "fiberdirections"
// "Features/FiberDirections/Subfields" (with the unmeasured border
// "Features/FiberDirections/Border"). Run parameters (declared): "feature" (the path of
// the feature inside each subfield's map) and, beside it only, "crop" (bool,
// on: cut the output to whole subfields, for fibre directions also inside the
// border).
#pragma once

#include <cstdint>
#include <string>

#include "algpak_fieldmeasures/XeloFeatureToolFrame.h"

namespace zarn {

struct EFeatureType {
    enum Id : std::int32_t {
        None = -1,
        ObjectFeatures = 0,
        SubfieldFeatures = 1,
        SubfieldOpenFoamFeatures = 2,
        FiberDirections = 3,
        GrayvalueFeatures = 4,
        ConvexHullFeatures = 5,
    };
    // The id of a name of ids 0 to 4 (exact); -1 for any other text.
    static std::int32_t FromName(const std::string& name);
    // The name of ids 0 to 4; "convexhullfeatures" for any other id.
    static const char* ToName(std::int32_t id);
};

class CMapFeatureToImagePlugin : public CXeloFeatureToolFrame {
public:
    CMapFeatureToImagePlugin();

    void Init(const void* data, const TELV::CValueMap& params) override;
    // Nothing to release: the feature type stays as Init set it.
    void DeleteData() override {}

    std::int32_t FeatureType() const { return m_nFeatureType; }
    const std::string& FeatureName() const { return m_feature(); }
    bool Crop() const { return m_crop(); }

private:
    std::int32_t m_nFeatureType = EFeatureType::None;
    TELV::TToolParam<std::string> m_feature{
        *this, "feature", "",
        {.caption = "Feature", .tooltip = "Path of the feature in each subfield's measurement, such as Volume/volume density"}};
    // Read only beside a "feature" text.
    TELV::TToolParam<bool> m_crop{
        *this, "crop", true, {.caption = "Crop to whole subfields", .when = [this] { return m_feature.Taken(); }}};

    bool AcceptsImage(const TELV::CImage& image) override;
    void Run(TELV::CValueMap& result) override;
    void OnFailure(const char* operation) override;
};

}  // namespace zarn
