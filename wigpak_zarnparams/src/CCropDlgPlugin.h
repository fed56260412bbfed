// The configuration plug-in of the crop tool ("cropdlg"): the crop dialog
// over three orthogonal slices of the focused image (at the slices the
// active slice view shows, with its display filter), answering the kept box
// as inclusive voxel bounds "parameters" = {"left", "right", "top",
// "bottom", "front", "back"}. A cancel answers nothing.
#pragma once

#include "korgui/CDialogPluginFrame.h"
#include "korlib2image/Geometry/CBox.h"
#include "wigpak_zarnparams/SliceDialogSupport.h"

namespace TELV {
class CValueMap;
}

namespace zarn {

// The six inclusive bounds of a dialog box (exclusive ends; an end of 0
// stays 0) as the crop tool reads them.
TELV::CValueMap* CropParametersOf(const TELV::CBox& box);

class CCropDlgPlugin : public TELV::CDialogPluginFrame {
public:
    CCropDlgPlugin() : CDialogPluginFrame("CropDlg") {}
    void GetData(TELV::CValueMap& data) override;
};

}  // namespace zarn
