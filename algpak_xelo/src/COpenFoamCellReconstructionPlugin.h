// The tool "OpenFoamCellReconstruction": splits a 2-D or 3-D binary image
// into regions with a chain of other tools run by name (distance transform,
// spreading, smoothing or h-maxima, masking, watershed), and answers the label
// image as a new document.
//
//   mode "cellreconstruction": the cells between the struts of an open foam
//        (the background) become regions; any other "mode": touching
//        particles (the foreground) are separated.
//   method ("FilterOp"): "binomial" (smoothing of size "FilterSize", 3),
//        "hmax" (h-maxima of dynamic "DynamicH", 3), "strutlength" (h-maxima
//        whose dynamic follows the mean chord length, times "factor",
//        0.0016) or "prefloodedwsh" (watershed flooding lakes below
//        "AreaThreshold" voxels, 10). "return" "watershedimage" answers the
//        watershed before the final masking.
//
// The tools come from this library and, for "strutlength", the field
// features of algpak_fieldmeasures. A "plugin" text of the tool's entry whose
// directory part ('/' or '\') names a folder on TELV_PLUGIN_PATH loads them
// from that folder; any other is ignored, so that libraries are only ever
// found along TELV_PLUGIN_PATH.
//
// History: "OpenFoamCellReconstr(binomial,filtersize=3)<41>" (labels minus
// one; "ParticleSeparation" in the other mode, ",onlywatershed" before the
// closing parenthesis when the watershed image is answered).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class COpenFoamCellReconstructionPlugin : public CXeloToolFrame {
public:
    COpenFoamCellReconstructionPlugin();
    ~COpenFoamCellReconstructionPlugin() override;

    void Init(const void* data, const TELV::CValueMap& params) override;
    void UpdateParameters(const TELV::CValueMap& data) override;
    bool TestParameters(const TELV::CValueMap& data) override;

    const std::string& LibraryPrefix() const { return m_sPrefix; }
    bool CellReconstruction() const { return m_bCellReconstruction; }
    bool WatershedOnly() const { return m_bWatershedOnly; }
    const std::string& Method() const { return m_sMethod; }
    std::int32_t FilterSize() const { return m_nFilterSize; }
    std::int32_t Dynamic() const { return m_nDynamic; }
    std::int32_t AreaThreshold() const { return m_nAreaThreshold; }
    float StrutFactor() const { return m_fStrutFactor; }
    // "CellReconstructionPlugin" or "ParticleSepatrationPlugin".
    const char* MessageName() const;

    // The dynamic of "strutlength" from the mean chord length, the factor and
    // the largest distance; a largest distance that is not positive is
    // refused (CException with the message name).
    std::int32_t StrutDynamic(float meanChord, float maxDistance) const;

protected:
    void Run(TELV::CValueMap& data) override;
    [[noreturn]] void OnFailure(const char* operation) override;

private:
    std::string m_sPrefix;
    TELV::CValueMap* m_pFocused = nullptr;
    bool m_bCellReconstruction = true;
    bool m_bWatershedOnly = true;
    std::string m_sMethod;
    std::int32_t m_nFilterSize = 0;
    std::int32_t m_nDynamic = 0;
    std::int32_t m_nAreaThreshold = 0;
    float m_fStrutFactor = 0.0f;

    void SetMethod(const TELV::CValue& text);
    void Report(const char* what, const char* message) const;
};

}  // namespace Xelo
