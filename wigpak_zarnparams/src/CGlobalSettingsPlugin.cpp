/*
 * Lets the user edit one section of the process-wide registry through a generated dialog. Init has
 * to come first, as it stores the description and the registry path; GetData then fills a copy of
 * the description with stored values, runs the dialog and merges what was accepted. The result is
 * copied out before the dialog is destroyed, and the registry is written only after that.
 */
#include "wigpak_zarnparams/CGlobalSettingsPlugin.h"

#include <memory>

#include "korgui/CDialogHook.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_zarnparams/CParamAutoDlg.h"
#include "wigpak_zarnparams/CParamAutoWidget.h"
#include "wigpak_zarnparams/DialogCommon.h"

using namespace zarn;

namespace TELV {

void CGlobalSettingsPlugin::GetPluginSetup(CValueMap& setup) {
    CDialogPluginFrame::GetPluginSetup(setup);
    setup.SetEntry(CValue_Key("PluginName"), new CValueString("GlobalSettingsPlugin"));
}

// An entry that is missing or of the wrong type is skipped, so a second Init keeps the earlier
// description and flag in that case. The path is rebuilt each time: with the key "view" it ends in
// "/view".
void CGlobalSettingsPlugin::Init(const void*, const CValueMap& params) {
    const CValue* dialog = params.Entry(CValue_Key("dialog"), false);
    if (IsVector(dialog)) m_description = *dialog->Vector();
    const CValue* parameters = params.Entry(CValue_Key("parameters"), false);
    if (IsMap(parameters)) m_parameters = *parameters->Map();
    const CValue* includeDefault = params.Entry(CValue_Key("includedefaultbutton"), false);
    if (IsBool(includeDefault)) m_bIncludeDefault = includeDefault->Bool();
    const CValue* key = params.Entry(CValue_Key("key"), false);
    m_path = "main/globalsettings";
    if (IsString(key) && !key->String().empty()) m_path += "/" + key->String();
}

void CGlobalSettingsPlugin::GetData(CValueMap&) {
    CRegistry& registry = CRegistry::Obj();
    // Stays empty when the section does not exist yet, and the description's own defaults then
    // apply.
    CValueMap stored;
    if (const CValue* section = registry.Entry(CValue_Key(m_path.c_str()), false); IsMap(section))
        stored = *section->Map();
    // The stored values become the defaults the dialog opens with.
    CValueVector description(m_description);
    // Elements that are no maps, such as a title text, and maps without an entry name have no
    // stored value to look up and are passed over.
    for (unsigned int i = 0; i < description.Size(); ++i) {
        CValue* element = description.Entry(CValue_Key(static_cast<int>(i)), false);
        if (!IsMap(element)) continue;
        const CValue* entry = element->Map()->Entry(CValue_Key("entry"), false);
        if (!IsString(entry) || entry->String().empty()) continue;
        const CValue* value = stored.Entry(CValue_Key(entry->String()), false);
        // The description gets a clone, so it does not share the value with the stored map.
        if (value) element->Map()->SetEntry(CValue_Key("default"), value->Clone(CValue::TF_NONE));
    }
    // Declared outside the block so that the accepted values outlive the dialog; it stays null
    // when nothing was accepted.
    std::unique_ptr<CValueMap> result;
    {
        auto dialog =
            std::make_unique<CParamAutoDlg>(&description, m_bIncludeDefault, nullptr, CMainWidget::Get(), "", true);
        const auto shown = ShowDialog(dialog->paramWidget());
        dialog->show();
        const int answer = CDialogHook::Exec(*dialog);
        bool accepted = answer == QDialog::Accepted && dialog->acceptedWithValidInput();
        if (answer == QDialog::Accepted && !accepted) {
            // A hook answered OK without the button: check and take the input.
            std::string message;
            if (dialog->paramWidget()->validateInput(message)) {
                dialog->paramWidget()->createResultMap();
                accepted = true;
            }
        }
        if (accepted && dialog->resultMap()) result = std::make_unique<CValueMap>(*dialog->resultMap());
    }
    if (!result) return;
    // On a first run there is no map under this path. An empty one is entered and looked up again,
    // so the merge works on the object that the registry holds.
    CValue* section = registry.Entry(CValue_Key(m_path.c_str()), false);
    if (!IsMap(section)) {
        registry.SetEntry(CValue_Key(m_path.c_str()), new CValueMap());
        section = registry.Entry(CValue_Key(m_path.c_str()), true);
    }
    section->Map()->Merge(result.get());
}

}  // namespace TELV
