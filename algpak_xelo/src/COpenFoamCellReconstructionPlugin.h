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
    bool TestParameters(const TELV::CValueMap& data) override;

    const std::string& LibraryPrefix() const { return m_sPrefix; }
    bool CellReconstruction() const { return m_bCellReconstruction; }
    bool WatershedOnly() const { return m_bWatershedOnly; }
    const std::string& Method() const { return m_sMethod; }
    std::int32_t FilterSize() const { return m_filterSize(); }
    std::int32_t Dynamic() const { return m_dynamic(); }
    std::int32_t AreaThreshold() const { return m_areaThreshold(); }
    float StrutFactor() const { return m_strutFactor(); }
    // "CellReconstructionPlugin" or "ParticleSepatrationPlugin".
    const char* MessageName() const;

    // The dynamic of "strutlength" from the mean chord length, the factor and
    // the largest distance; a largest distance that is not positive is
    // refused (CException with the message name).
    std::int32_t StrutDynamic(float meanChord, float maxDistance) const;

protected:
    // Takes the entries "FilterOp" and "mode" of the run map itself (outside
    // "parameters"), before the declarations are read.
    bool ReadsParameters(const TELV::CValueMap& data) override;
    // With a "parameters" map: the watershed-only answer, and an unknown
    // method becomes "binomial" with the filter size 3.
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;
    [[noreturn]] void OnFailure(const char* operation) override;

private:
    std::string m_sPrefix;
    bool m_bCellReconstruction = true;
    bool m_bWatershedOnly = true;
    std::string m_sMethod;

    // The method named in this run's "parameters", else the one before.
    const std::string& MethodNow() const { return m_filterOp.Taken() ? m_filterOp() : m_sMethod; }
    bool MethodIs(const char* method) const { return MethodNow() == method; }

    // Each setting of a method is read (its default when left out) only when
    // the method is the one it belongs to; any other entry keeps it.
    TELV::TToolParam<std::string> m_filterOp{*this, "FilterOp", "", {.inHistory = false, .maxLength = 255}};
    TELV::TToolParam<std::string> m_return{*this, "return", "", {.orDefault = true}};
    TELV::TToolParam<std::int32_t> m_filterSize{
        *this, "FilterSize", 3, {.converts = true, .orDefault = true, .when = [this] { return MethodIs("binomial"); }}};
    TELV::TToolParam<std::int32_t> m_dynamic{
        *this, "DynamicH", 3, {.converts = true, .orDefault = true, .when = [this] { return MethodIs("hmax"); }}};
    TELV::TToolParam<std::int32_t> m_areaThreshold{
        *this, "AreaThreshold", 10, {.converts = true, .orDefault = true, .when = [this] { return MethodIs("prefloodedwsh"); }}};
    TELV::TToolParam<float> m_strutFactor{
        *this, "factor", 0.0016f, {.converts = true, .orDefault = true, .when = [this] { return MethodIs("strutlength"); }}};

    void SetMethod(const TELV::CValue& text);
    void Report(const char* what, const char* message) const;
};

}  // namespace Xelo
