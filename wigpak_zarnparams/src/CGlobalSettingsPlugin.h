// The global settings ("globalsettings"): a generated dialog over a
// configured description whose defaults are the values stored in the
// process-wide registry under "main/globalsettings" (or
// "main/globalsettings/<key>"); OK merges the accepted values into that
// section, which the registry file keeps between sessions; Cancel changes
// nothing.
#pragma once

#include <string>

#include "korgui/CDialogPluginFrame.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

// On the dialog frame: the settings widget of the open dialog is "WidgetPtr".
class CGlobalSettingsPlugin : public CDialogPluginFrame {
public:
    CGlobalSettingsPlugin() : CDialogPluginFrame("GlobalSettings") {}

    // The frame's set-up and "PluginName" "GlobalSettingsPlugin".
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    // Runs the dialog; the map is neither read nor written.
    void GetData(CValueMap& data) override;
    void UpdateParameters(const CValueMap&) override {}

    const std::string& SettingsPath() const { return m_path; }

private:
    std::string m_path;
    CValueVector m_description;
    CValueMap m_parameters;
    bool m_bIncludeDefault = false;
};

}  // namespace TELV
