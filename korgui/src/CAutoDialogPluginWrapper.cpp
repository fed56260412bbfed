/*
 * Runs a parameter dialog that lives in a plug-in created by name. show asks the subclass for a
 * description and the current values, passes them through Init, UpdateParameters and GetData in
 * that order, and hands the accepted values back to the subclass. CToolParamsDialog fills these
 * hooks from the parameters a tool declares and keeps the accepted values. The plug-in name is
 * shared by the whole process, so changing it affects every later show.
 */
#include "korgui/CAutoDialogPluginWrapper.h"

#include <memory>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/PluginSdk/ToolDialog.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

const char* const CAutoDialogPluginWrapper::c_szDialogPlugin = "wigpak_zarnparams::autodlg";

namespace {
// Built on first use, so it is ready even when another static initialiser asks for it.
std::string& PluginName() {
    static std::string name = CAutoDialogPluginWrapper::c_szDialogPlugin;
    return name;
}

// Deletes the dialog plug-in after its DeleteData, which frees the dialog
// window (the plug-in's destructor does not).
struct StDialogPluginDeleter {
    // Runs when show ends, also while an exception unwinds it. An exception leaving it then would
    // end the program, hence the catch.
    void operator()(CPluginBase* plugin) const {
        if (!plugin) return;
        try {
            plugin->DeleteData();
        } catch (...) {
            // Freeing goes on; the exception that brought us here (if any) wins.
        }
        delete plugin;
    }
};
} // namespace

CAutoDialogPluginWrapper::~CAutoDialogPluginWrapper() = default;

void CAutoDialogPluginWrapper::SetDialogPluginName(const std::string& name) { PluginName() = name; }

std::string CAutoDialogPluginWrapper::DialogPluginName() { return PluginName(); }

bool CAutoDialogPluginWrapper::show() {
    const std::string name = PluginName();
    std::unique_ptr<CPluginBase, StDialogPluginDeleter> plugin(GetNewPluginInstance(name.c_str()));
    CValueMap init;
    CValueMap run;
    CValueMap intermediate;
    init.SetEntry(CValue_Key("dialog"), CreateDialogDescription());
    init.SetEntry(CValue_Key("parameters"), CreateParameters());
    plugin->Init(nullptr, init);
    // The values are read back from init after Init has run, so what the plug-in changed there
    // reaches run.
    if (CValue* parameters = init.Entry(CValue_Key("parameters"), false)) {
        intermediate.Move(*parameters);
        run.SetEntry(CValue_Key("parameters"), new CValueMap(intermediate));
    }
    plugin->UpdateParameters(run);
    run.SetEntry(CValue_Key("config user"), new CValueBool(true));
    plugin->GetData(run);
    // On cancel AcceptParameters is not called, so a subclass keeps its earlier values.
    if (run.EntryBool(CValue_Key("cancelled"), false)) return false;
    const CValue* accepted = run.Entry(CValue_Key("parameters"), true);
    return AcceptParameters(*accepted->Map());
}

// The tool is held by reference and must outlive the dialog. The empty map lets Accepted be called
// before any dialog was shown.
CToolParamsDialog::CToolParamsDialog(const CToolPlugin& tool, std::string title, std::vector<std::string> keys)
    : m_tool(tool), m_title(std::move(title)), m_keys(std::move(keys)), m_pAccepted(std::make_shared<CValueMap>()) {}

CToolParamsDialog::~CToolParamsDialog() = default;

CValueVector* CToolParamsDialog::CreateDialogDescription() {
    return NewToolDialogDescription(m_tool, m_title, m_keys);
}

CValueMap* CToolParamsDialog::CreateParameters() {
    auto parameters = std::make_unique<CValueMap>();
    for (const CToolParamBase* param : m_tool.Parameters()) {
        // No keys means every parameter is asked. A key that the tool does not declare adds
        // nothing here.
        bool asked = m_keys.empty();
        for (const std::string& key : m_keys) asked = asked || key == param->Key();
        if (asked) parameters->SetEntry(CValue_Key(param->Key().c_str(), true, true), param->NewValue());
    }
    return parameters.release();
}

bool CToolParamsDialog::AcceptParameters(const CValueMap& accepted) {
    // A new map replaces the old one instead of being written into it, so a copy of this dialog
    // keeps its own result. A reference taken from Accepted earlier may end with the old map.
    m_pAccepted = std::make_shared<CValueMap>(accepted);
    return true;
}

} // namespace TELV
