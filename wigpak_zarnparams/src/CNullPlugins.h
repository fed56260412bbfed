// Two tools that do no work of their own: they carry an action of the tool
// box (whose configuration plug-in may still open a dialog). "nullplugin"
// keeps its action always enabled; "nullpluginimageavailable" only while the
// focused document holds an image of a common grey type.
#pragma once

#include "korgui/CDialogPluginFrame.h"

namespace zarn {

// On the dialog frame without version or sub-type: the set-up stays empty.
class CNullPlugin : public TELV::CDialogPluginFrame {
public:
    CNullPlugin() : CDialogPluginFrame(nullptr, nullptr) {}
    void GetData(TELV::CValueMap&) override {}
};

class CNullPluginImageAvailable : public TELV::CDialogPluginFrame {
public:
    CNullPluginImageAvailable() : CDialogPluginFrame(nullptr, nullptr) {}
    void GetData(TELV::CValueMap&) override {}
    // IsImageAvailable (DialogCommon.h).
    bool TestParameters(const TELV::CValueMap& params) override;
};

}  // namespace zarn
