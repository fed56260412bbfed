/*
 * Asks the user for a file path and answers it as a tool's parameters. Init stores the settings,
 * UpdateParameters derives the proposed name from the focused document, and GetData opens the
 * question. The proposal matters only to the save question, so UpdateParameters has to come before
 * GetData there.
 */
#include "wigpak_workbench/CFileQuestionPlugin.h"

#include <typeinfo>

#include <QFileInfo>

#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_workbench/WorkbenchCommon.h"

namespace TELV::Workbench {

CFileQuestionPlugin::CFileQuestionPlugin() = default;
CFileQuestionPlugin::~CFileQuestionPlugin() = default;

void CFileQuestionPlugin::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("PluginName"), new CValueString("FileQuestion"));
}

void CFileQuestionPlugin::Init(const void*, const CValueMap& params) {
    m_key = StringEntry(params, "key", "filepath");
    m_filter = StringEntry(params, "filter", "");
    m_save = BoolEntry(params, "save", false);
    // Cleared first, so a second Init doesn't keep entries of the first. The entries are cloned
    // and don't depend on the caller's map; null values are left out.
    m_parameters.Clear();
    if (const CValueMap* parameters = AsMap(params.Entry(CValue_Key("parameters"), false)))
        for (auto it = parameters->begin(); it != parameters->end(); ++it)
            if (it->second) m_parameters.SetEntry(it.Key(), it->second->Clone(CValue::TF_NONE));
}

void CFileQuestionPlugin::UpdateParameters(const CValueMap& params) {
    if (!params.HasEntry(CValue_Key("input"))) return;
    // Falls back to the default each time, so a name from an earlier document isn't proposed
    // again.
    m_proposed = "untitled";
    if (const CValue* focused = FindPath(params, "input/documents/focused");
        focused && focused->Type() == typeid(CValuePointer<CValueMap>))
        if (const CValueMap* document = UnwrapPointer<CValueMap>(focused)) {
            const std::string label = DocumentLabel(document);
            // The ending of the file it came from goes; the question adds the tool's.
            if (!label.empty()) m_proposed = QFileInfo(QString::fromStdString(label)).completeBaseName().toStdString();
            // A label such as ".mask" has nothing before its last dot, so the whole label is
            // proposed.
            if (m_proposed.empty()) m_proposed = label;
        }
}

void CFileQuestionPlugin::GetData(CValueMap& data) {
    std::string path;
    if (m_save) {
        CFileDialog dialog(m_proposed, m_filter, CFileDialog::SAVE_OVERWRITE, CMainWidget::Get());
        path = dialog.FilePath();
    } else {
        CFileDialog dialog(CMainWidget::Get());
        if (dialog.GetOpenFileName(m_filter, CFileDialog::UseWorkingDir)) path = dialog.FilePath();
    }
    // An empty path stands for a cancelled question.
    if (path.empty()) return;
    // Works on a clone, which keeps the stored parameters unchanged for another question.
    auto* parameters = static_cast<CValueMap*>(m_parameters.Clone(CValue::TF_NONE));
    parameters->SetEntry(CValue_Key(m_key.c_str()), new CValueString(path.c_str()));
    data.SetEntry(CValue_Key("parameters"), parameters);
}

}  // namespace TELV::Workbench
