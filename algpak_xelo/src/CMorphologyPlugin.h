// The tool "Morphology": one of sixteen grey-value morphology functions with a
// structuring element of line segments, on a copy of the focused image:
// "erosion", "dilation", "opening", "closure", "morphmean", "whitetophat",
// "blacktophat", "openingalgeb", "closurealgeb", "morphgradient" (the
// library's operations) and "morphgradinner", "morphgradouter",
// "morphlaplace", "midrange", "halfopening", "labelw-erosion" (composed
// here). The function comes with Init ("FunctionTypeS"), the element with
// UpdateParameters ("parameters/StructElement": {"StructElement": lengths by
// direction, "Description", "2dImage"}). Every function runs with the
// reflective double edge treatment.
#pragma once

#include <string>

#include "algpak_xelo/CXeloToolFrame.h"
#include "Xelo/Algorithm/Morphology/StructElement.h"

namespace TELV {
class CImage;
class CValueMap;
class IProgress;
}  // namespace TELV

namespace Xelo {

// The operations the tool composes itself, in place on the image. Refused
// pixel types raise TELV::CException "Image type %1 not supported." with the
// function text "MorphologyPlugin:<operation>()". With a progress sink the
// operations the function is made of (copies, erosions, dilations, the
// point-wise combination) share one bar (Xelo::CPieceSteps); the sink is
// asked before each of them and within the line passes, and a cancel throws
// TELV::CException("The run was cancelled.").
void Copy(TELV::CImage& target, const TELV::CImage& source);
void MorphGradientInner(TELV::CImage& image, const CStructElement& element, int edgeTreatment,
                        TELV::IProgress* progress = nullptr);
void MorphGradientOuter(TELV::CImage& image, const CStructElement& element, int edgeTreatment,
                        TELV::IProgress* progress = nullptr);
void MorphLaplace(TELV::CImage& image, const CStructElement& element, int edgeTreatment,
                  TELV::IProgress* progress = nullptr);
void MorphMidRange(TELV::CImage& image, const CStructElement& element, int edgeTreatment,
                   TELV::IProgress* progress = nullptr);
void MorphHalfOpening(TELV::CImage& image, const CStructElement& element, int edgeTreatment,
                      TELV::IProgress* progress = nullptr);
// A pixel keeps its value only where, in every used direction in turn, its
// whole window holds that one value; elsewhere it becomes 0. The passes
// report and ask as the line morphology's do.
void MorphLabelwiseErosion(TELV::CImage& image, const CStructElement& element, int edgeTreatment,
                           TELV::IProgress* progress = nullptr);

// Reads a structuring-element map (the parameter "StructElement") into the
// element (lengths by direction under "StructElement", missing trailing ones
// 0, all 1 without the vector; "Description", else "no description";
// "2dImage" > 0 for a 2-D element) and checks it; failures leave as the
// tool's errors: "No valid data for morphology operations" without the map
// (null) or for lengths that are no vector, the 2d and 3d messages, and a
// vector of more than 13 entries refused before anything is stored.
void ReadStructElement(const TELV::CValueMap* map, CStructElement& element, const CXeloToolFrame& tool);

class CMorphologyPlugin : public CXeloToolFrame {
public:
    CMorphologyPlugin();
    ~CMorphologyPlugin() override;

    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;

    const std::string& Function() const { return m_sFunction; }
    const CStructElement& Element() const { return m_structElement; }

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    std::string m_sFunction = "erosion";
    CStructElement m_structElement;
    // Read into m_structElement whenever parameters are given; an entry of
    // another kind than a map raises the value model's error.
    TELV::CToolSubMap m_element{*this, "StructElement", {.converts = true}};
};

}  // namespace Xelo
