// The configuration plug-ins of the thresholding tools: "binarizedlg" (and
// "binarisedlg") asks a lower and an upper threshold in the two-threshold
// form of the threshold dialog and answers "parameters" = {"value": lower,
// "value2": upper, "Otsu": whether the Otsu button placed them};
// "thresholddlg" asks one threshold and answers {"value": it}. Both open on
// the slice the active slice view shows, or on the middle slice of the
// focused image (XY for the binarize dialog, YZ for the threshold dialog);
// float and 32-bit images get their grey-value range ("MINMAX", or scanned).
// A cancel answers nothing.
#pragma once

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "wigpak_zarnparams/SliceDialogSupport.h"

class QDialog;

namespace zarn {

class CBinarizeDialog;

class CBinarizeDlgPlugin : public TELV::CPluginBase {
public:
    CBinarizeDlgPlugin() = default;
    ~CBinarizeDlgPlugin() override;
    void GetPluginSetup(TELV::CValueMap& setup) override;
    using TELV::CPluginBase::Init;
    void Init(const void*, const TELV::CValueMap&) override {}
    void DeleteData() override {}
    void GetData(TELV::CValueMap& data) override;
    void UpdateParameters(const TELV::CValueMap& params) override;

    const StDialogContext& Context() const { return m_context; }

private:
    void Run(TELV::CValueMap& data);
    CBinarizeDialog* m_pDialog = nullptr;
    StDialogContext m_context;
};

class CThresholdDlgPlugin : public TELV::CPluginBase {
public:
    CThresholdDlgPlugin() = default;
    ~CThresholdDlgPlugin() override;
    void GetPluginSetup(TELV::CValueMap& setup) override;
    using TELV::CPluginBase::Init;
    void Init(const void*, const TELV::CValueMap&) override {}
    void DeleteData() override {}
    void GetData(TELV::CValueMap& data) override;
    void UpdateParameters(const TELV::CValueMap& params) override;

    const StDialogContext& Context() const { return m_context; }

private:
    QDialog* m_pDialog = nullptr;
    StDialogContext m_context;
};

}  // namespace zarn
