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

#include "korgui/CDialogPluginFrame.h"
#include "wigpak_zarnparams/SliceDialogSupport.h"

namespace zarn {

class CBinarizeDlgPlugin : public TELV::CDialogPluginFrame {
public:
    CBinarizeDlgPlugin() : CDialogPluginFrame("BinarizeDlg") {}
    void GetData(TELV::CValueMap& data) override;

private:
    void Run(TELV::CValueMap& data);
};

class CThresholdDlgPlugin : public TELV::CDialogPluginFrame {
public:
    CThresholdDlgPlugin() : CDialogPluginFrame("ThresholdDlg") {}
    void GetData(TELV::CValueMap& data) override;
};

}  // namespace zarn
