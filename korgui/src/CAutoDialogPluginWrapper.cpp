#include "korgui/CAutoDialogPluginWrapper.h"

#include <memory>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

const char* const CAutoDialogPluginWrapper::c_szDialogPlugin = "wigpak_zarnparams::autodlg";

namespace {
std::string& PluginName() {
    static std::string name = CAutoDialogPluginWrapper::c_szDialogPlugin;
    return name;
}

// Deletes the dialog plug-in after its DeleteData, which frees the dialog
// window (the plug-in's destructor does not).
struct StDialogPluginDeleter {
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
    if (CValue* parameters = init.Entry(CValue_Key("parameters"), false)) {
        intermediate.Move(*parameters);
        run.SetEntry(CValue_Key("parameters"), new CValueMap(intermediate));
    }
    plugin->UpdateParameters(run);
    run.SetEntry(CValue_Key("config user"), new CValueBool(true));
    plugin->GetData(run);
    if (run.EntryBool(CValue_Key("cancelled"), false)) return false;
    const CValue* accepted = run.Entry(CValue_Key("parameters"), true);
    return AcceptParameters(*accepted->Map());
}

} // namespace TELV
