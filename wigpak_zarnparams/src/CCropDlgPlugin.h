// The configuration plug-in of the crop tool ("cropdlg"): the crop dialog
// over three orthogonal slices of the focused image (at the slices the
// active slice view shows, with its display filter), answering the kept box
// as inclusive voxel bounds "parameters" = {"left", "right", "top",
// "bottom", "front", "back"}. A cancel answers nothing.
#pragma once

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2image/Geometry/CBox.h"
#include "wigpak_zarnparams/SliceDialogSupport.h"

namespace TELV {
class CValueMap;
}

namespace zarn {

class CCropDialog;

// The six inclusive bounds of a dialog box (exclusive ends; an end of 0
// stays 0) as the crop tool reads them.
TELV::CValueMap* CropParametersOf(const TELV::CBox& box);

class CCropDlgPlugin : public TELV::CPluginBase {
public:
    CCropDlgPlugin() = default;
    ~CCropDlgPlugin() override;
    void GetPluginSetup(TELV::CValueMap& setup) override;
    using TELV::CPluginBase::Init;
    void Init(const void*, const TELV::CValueMap&) override {}
    void DeleteData() override {}
    void GetData(TELV::CValueMap& data) override;
    void UpdateParameters(const TELV::CValueMap& params) override;

    const StDialogContext& Context() const { return m_context; }

private:
    CCropDialog* m_pDialog = nullptr;
    StDialogContext m_context;
};

}  // namespace zarn
