// "ObjectSize": removes objects from the focused 3-D label image by the
// limits of the object-size filter (ObjectSizeAlgorithm.h): volume,
// sphericity, object type. The image must carry its object features
// ("Features/Object Features", from "ObjectFeatures"). The result is a new
// document with a new label image whose kept objects are numbered 1..k, its
// label count k + 1 and the history line
// "objectFilter<k+1>(vol=[min,max),type=<name>,spher=[min,max))".
//
// Parameters (declared; the map form of StObjectSizeParameters):
// "MinVolume", "MaxVolume", "ObjectType" (longs; -1 stands for 4294967295),
// "MinSphericity", "MaxSphericity" (doubles); a "parameters" map replaces
// all five, missing keys taking their defaults, an entry of another kind
// raising the value model's error. They are read only together with a
// focused document that holds an image, or without any focused document.
// The object-size dialog plug-in answers through the same declarations
// (ParametersOf).
#pragma once

#include <cstdint>

#include "algpak_fieldmeasures/FeatureToolFrame.h"
#include "algpak_objectmeasures/ObjectSizeAlgorithm.h"

namespace zarn {

class CObjectSizePlugin : public CFeatureToolFrame {
public:
    CObjectSizePlugin();

    // The limits the declared parameters hold, and setting them.
    StObjectSizeParameters Limits() const;
    void SetLimits(const StObjectSizeParameters& limits);
    // The "parameters" map of these limits as the tool reads it (new; the
    // caller owns it): every declared key with its kind.
    static TELV::CValueMap* ParametersOf(const StObjectSizeParameters& limits);

private:
    TELV::TToolParam<std::int32_t> m_minVolume{
        *this, "MinVolume", 0, {.converts = true, .caption = "Least volume (voxels)", .orDefault = true}};
    TELV::TToolParam<std::int32_t> m_maxVolume{
        *this, "MaxVolume", -1,
        {.converts = true, .caption = "Largest volume (voxels)", .tooltip = "-1: no limit", .orDefault = true}};
    TELV::TToolParam<std::int32_t> m_objectType{
        *this, "ObjectType", 0, TELV::ToolRange(0, 3),
        {.converts = true,
         .caption = "Objects",
         .tooltip = "0 all, 1 on the border, 2 off the border, 3 minus-sampled",
         .checked = false,
         .orDefault = true}};
    TELV::TToolParam<double> m_minSphericity{
        *this, "MinSphericity", 0.0, TELV::ToolRange(0.0, 1.0),
        {.converts = true, .caption = "Least sphericity", .checked = false, .orDefault = true}};
    TELV::TToolParam<double> m_maxSphericity{
        *this, "MaxSphericity", 1.0, TELV::ToolRange(0.0, 1.0),
        {.converts = true, .caption = "Largest sphericity", .checked = false, .orDefault = true}};

    bool AcceptsImage(const TELV::CImage& image) override;
    void Run(TELV::CValueMap& result) override;
};

}  // namespace zarn
