// "SubfieldFeatures": measures the field features of the focused binary
// image on a lattice of subfields of one physical edge length
// ("subfield_size", a double, declared; an entry of another kind is refused
// with the value model's error; also the step), stores them at
// "Features/Subfield Features", condenses them into the averaged profile
// along the axes (SubfieldProfile.h) at "Features/Subfield Features Averaged
// Profile", and asks for an attribute view of the document. Offered for 3-D
// images; a 2-D binary image is measured as well when run directly.
//
// A size outside SubfieldSizeRange (not finite, below two voxels along an
// axis, beyond the image) is refused with SubfieldSizeRefusal's message: by
// the host before the run (ParametersRefusal) and by the run itself.
#pragma once

#include <string>

#include "algpak_fieldmeasures/XeloFeatureToolFrame.h"

namespace zarn {

// The subfield edge lengths an image takes, in its units: from two voxels
// along its coarsest axis (a subfield is measured as an image of its own,
// which needs two voxels along every axis) to the image's extent along its
// shortest one (a spacing that is not a positive number counts as 1, as the
// measurement takes it).
struct StSubfieldSizeRange {
    double min;
    double max;
};
StSubfieldSizeRange SubfieldSizeRange(const TELV::CImage& image);
// "Subfield size has invalid value <shown>.\nLower boundary is <min> (two
// voxels).\nUpper boundary is <max> (the image's extent)." for a size outside
// the image's range (size null: the text is no number), else empty.
std::string SubfieldSizeRefusal(const TELV::CImage& image, const std::string& shown, const double* size);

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
    // "subfield_size" of the answer against the image's range.
    std::string ParametersRefusal(const TELV::CValueMap& parameters, const TELV::CImage& focused) const override;
    void Run(TELV::CValueMap& result) override;
};

}  // namespace zarn
