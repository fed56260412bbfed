// "SubfieldFeatures": measures the field features of the focused binary
// image on a lattice of subfields of one physical edge length
// ("subfield_size", a double, declared; an entry of another kind is refused
// with the value model's error; also the step), stores them at
// "Features/Subfield Features", condenses them into the averaged profile
// along the axes (SubfieldProfile.h) at "Features/Subfield Features Averaged
// Profile", and asks for an attribute view of the document. Offered for 3-D
// images; a 2-D binary image is measured as well when run directly.
//
// A size that is not positive, not finite, or below one voxel along an axis
// is refused (Xelo::CException, reported as the tool's TELV::CException).
#pragma once

#include <string>

#include "algpak_fieldmeasures/XeloFeatureToolFrame.h"

namespace zarn {

class CSubfieldFeaturesPlugin : public CXeloFeatureToolFrame {
public:
    CSubfieldFeaturesPlugin();

    double SubfieldSize() const { return m_subfieldSize(); }

private:
    // A double whose entry of any other kind, a long among them, is refused
    // with the value model's error (the writable accessor converts nothing).
    class CStrictDouble : public TELV::TToolParam<double> {
    public:
        using TELV::TToolParam<double>::TToolParam;
        bool Fits(const TELV::CValue&) const override { return true; }
        void Take(const TELV::CValue& entry) override { Set(const_cast<TELV::CValue&>(entry).Double()); }
    };

    TELV::TToolParam<std::string> m_featureViewPlugin{*this, "featureViewPlugin", ""};
    CStrictDouble m_subfieldSize{
        *this, "subfield_size", 0.0,
        {.caption = "Subfield size", .tooltip = "Edge length and step of the subfields, in the image's units"}};

    bool AcceptsImage(const TELV::CImage& image) override;
    void Run(TELV::CValueMap& result) override;
};

}  // namespace zarn
