// A daemon that drives the workbench through a list of actions without a
// person: after the tool box's first controls it starts the actions one by
// one (each waits for its new document), answers modal dialogs through the
// dialog hook and, given "save as", the file chooser of the save dialogs
// with that path (a save action, "save_...", then waits a second), and once
// the expected number of documents is there (or the last save has had its
// second) it records the navigator's entries, takes a screenshot and ends
// the program.
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <fstream>
#include <string>
#include <vector>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "wigpak_workbench/WorkbenchMessages.h"

namespace WB = TELV::Workbench;
using namespace TELV;

namespace {

std::string Text(const CValueMap& params, const char* key) {
    const CValue* v = params.Entry(CValue_Key(key), false);
    return v && v->Type() == typeid(CValueString) ? std::string(v->String().Str()) : std::string();
}

class CSessionDriver : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override {
        setup.SetEntry(CValue_Key("PluginName"), new CValueString("SessionDriver"));
    }

    using CPluginBase::Init;
    void Init(const void*, const CValueMap& params) override {
        m_trace = Text(params, "trace");
        m_shot = Text(params, "screenshot");
        m_answer = Text(params, "dialog answer");
        if (const CValue* v = params.Entry(CValue_Key("actions"), false); v && v->GenericType() == CValue::VALTYPE_VECTOR)
            for (std::size_t i = 0; i < const_cast<CValue*>(v)->Vector()->Size(); ++i)
                m_actions.push_back(const_cast<CValue*>(v)->Vector()->Entry(CValue_Key(static_cast<int>(i)), true)->String().Str());
        if (const CValue* v = params.Entry(CValue_Key("documents"), false)) m_expected = v->Long();
        m_saveAs = Text(params, "save as");
        if (const std::string saveAs = m_saveAs; !saveAs.empty())
            CFileDialog::SetChooser([this, saveAs](const CFileDialog::StRequest& request) {
                Record("CHOOSE " + request.caption.toStdString());
                return request.kind == CFileDialog::StRequest::SAVE ? QStringList{QString::fromStdString(saveAs)}
                                                                    : QStringList();
            });
        CDialogHook::SetHandler([this](QDialog& dialog) {
            QString text;
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) text = box->text();
            Record("DIALOG " + dialog.windowTitle().toStdString() + " | " + text.toStdString());
            for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
                if (button->text() == QString::fromStdString(m_answer)) {
                    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) return static_cast<int>(box->standardButton(button));
                    button->click();
                    return dialog.result();
                }
            return 0;
        });
        QTimer::singleShot(90000, qApp, [this] {
            Record("TIMEOUT");
            QCoreApplication::exit(3);
        });
    }

    void UpdateParameters(const CValueMap& params) override {
        const std::string name = WB::MessageName(params);
        if (name.empty()) return;
        const CValue* data = params.Entry(CValue_Key("data"), false);
        std::string line = name;
        if (data && data->Type() == typeid(CValueString)) line += std::string(" ") + data->String().Str();
        Record(line);
        if (name == WB::UPDATE_CONTROLS && !m_started) {
            m_started = true;
            QTimer::singleShot(300, qApp, [this] { Next(); });
        } else if (name == WB::NEW_DOCUMENT) {
            ++m_documents;
            if (m_next < m_actions.size()) QTimer::singleShot(200, qApp, [this] { Next(); });
            else if (m_expected > 0 && m_documents == m_expected) QTimer::singleShot(800, qApp, [this] { Finish(); });
        }
    }

    void GetData(CValueMap&) override {}
    bool TestParameters(const CValueMap&) override { return true; }

private:
    void Record(const std::string& line) { std::ofstream(m_trace, std::ios::app) << line << std::endl; }

    void Next() {
        if (m_next >= m_actions.size()) return;
        const std::string action = m_actions[m_next++];
        Record("STEP " + action);
        WB::SendMessage(WB::ON_ACTION, new CValueString(action.c_str()));
        // A save through the save dialog makes no document: the next step
        // follows after a while.
        if (!m_saveAs.empty() && action.rfind("save_", 0) == 0)
            QTimer::singleShot(1000, qApp, [this] {
                if (m_next < m_actions.size()) Next();
                else Finish();
            });
    }

    void Finish() {
        QWidget* main = CMainWidget::Get();
        std::string entries;
        if (auto* list = main ? main->findChild<QListWidget*>() : nullptr)
            for (int i = 0; i < list->count(); ++i) entries += " [" + list->item(i)->text().toStdString() + "]";
        Record("DOCUMENTS " + std::to_string(m_documents) + entries);
        if (main && !m_shot.empty()) main->grab().save(QString::fromStdString(m_shot), "PNG");
        Record("SENT SHUTDOWN");
        WB::SendMessage(WB::SHUTDOWN, nullptr);
    }

    std::string m_trace = "/dev/null", m_shot, m_answer, m_saveAs;
    std::vector<std::string> m_actions;
    std::size_t m_next = 0;
    int m_expected = 0, m_documents = 0;
    bool m_started = false;
};

}  // namespace

TELV_PLUGIN_TABLE("", TELV_PLUGIN("SessionDriver", CSessionDriver))
