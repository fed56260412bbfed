// "ObjectSize": removes objects from the focused 3-D label image by the
// limits of the object-size filter (ObjectSizeAlgorithm.h): volume,
// sphericity, object type. The image must carry its object features
// ("Features/Object Features", from "ObjectFeatures"). The result is a new
// document with a new label image whose kept objects are numbered 1..k, its
// label count k + 1 and the history line
// "objectFilter<k+1>(vol=[min,max),type=<name>,spher=[min,max))".
//
// Parameters (the map form of StObjectSizeParameters): "MinVolume",
// "MaxVolume", "ObjectType" (longs), "MinSphericity", "MaxSphericity"
// (doubles); a "parameters" map replaces all five, missing keys taking their
// defaults. They are read only together with a focused document that holds
// an image, or without any focused document.
#pragma once

#include "algpak_fieldmeasures/FeatureToolFrame.h"
#include "algpak_objectmeasures/ObjectSizeAlgorithm.h"

namespace zarn {

class CObjectSizePlugin : public CFeatureToolFrame {
public:
    CObjectSizePlugin();

    const StObjectSizeParameters& Limits() const { return m_limits; }

private:
    StObjectSizeParameters m_limits;

    bool AcceptsImage(const TELV::CImage& image) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& result) override;
};

}  // namespace zarn
