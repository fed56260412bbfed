// A stand-in for the generic parameter dialog plug-in, loaded only by the
// tests of the auto-dialog wrapper: it builds a small form from a dialog
// description ("long", "double", "bool" and "string" inputs, a drop-down list
// for a string with "selection"), runs it through the dialog hook when
// "config user" is true and answers "parameters" or "cancelled". Like the
// real one it frees its dialog window in DeleteData, not in its destructor.
// Live and created instances are counted for the tests.
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLineEdit>

#include <string>
#include <vector>

#include "korgui/CDialogHook.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

using namespace TELV;

namespace {

// Init turns a dialog description into Qt widgets and records them in a list with their entry
// names and types; GetData walks that list to turn the widget contents back into typed values.
// GetData needs an Init that found a description and throws otherwise. DeleteData ends the cycle
// by dropping the window and the list together. The two counters change only in the constructor
// and destructor and are read through the exported C functions at the end.
int g_live = 0;
int g_created = 0;

// The widget is borrowed: it belongs to the dialog once its form row is added, so an input must
// not outlive the dialog.
struct StInput {
    std::string entry;
    std::string type;
    QWidget* widget = nullptr;
};

class CTestAutoDialog : public CPluginBase {
public:
    CTestAutoDialog() {
        ++g_live;
        ++g_created;
    }
    ~CTestAutoDialog() override { --g_live; }

    void GetPluginSetup(CValueMap& setup) override {
        setup.SetEntry(CValue_Key("Version"), new CValueString("version 1.0.0"));
    }

    // Element 0 of the description is the window title and the inputs follow from element 1.
    // Without a "dialog" entry no window is built.
    void Init(const void*, const CValueMap& params) override {
        const CValue* description = params.Entry(CValue_Key("dialog"), false);
        if (!description) return;
        const CValueVector* vector = description->Vector();
        m_pDialog = new QDialog(CMainWidget::Get());
        m_pDialog->setObjectName(QStringLiteral("korgui_testdialog"));
        const CValue* title = vector->Entry(CValue_Key(0u), false);
        m_pDialog->setWindowTitle(title && title->GenericType() == CValue::VALTYPE_STRING
                                      ? QString::fromUtf8(title->String().c_str())
                                      : QStringLiteral("ZARN"));
        auto* form = new QFormLayout(m_pDialog);
        for (unsigned int i = 1; i < vector->Size(); ++i) {
            const CValue* element = vector->Entry(CValue_Key(i), false);
            if (!element || element->GenericType() != CValue::VALTYPE_MAP) continue;
            const CValueMap& p = *element->Map();
            StInput input;
            input.entry = p.EntryString(CValue_Key("entry")).c_str();
            input.type = p.EntryString(CValue_Key("type")).c_str();
            const CValue* def = p.Entry(CValue_Key("default"), false);
            if (input.type == "bool") {
                auto* box = new QCheckBox;
                box->setChecked(def && def->Bool());
                input.widget = box;
            } else if (input.type == "string" && p.HasEntry(CValue_Key("selection"))) {
                auto* combo = new QComboBox;
                for (const auto& choice : *p.Entry(CValue_Key("selection"), true)->Map())
                    combo->addItem(QString::fromUtf8(choice.second->String().c_str()));
                // Must follow the filling of the list: setCurrentText on a non-editable combo box
                // only selects an existing item. A default that matches none leaves the first
                // choice current.
                if (def) combo->setCurrentText(QString::fromUtf8(def->String().c_str()));
                input.widget = combo;
            } else {
                auto* edit = new QLineEdit;
                // Doubles are written with 17 significant digits so that an unedited default reads
                // back as the same number; 0.1 therefore shows as 0.10000000000000001.
                if (def) {
                    if (input.type == "long") edit->setText(QString::number(def->Long()));
                    else if (input.type == "double") edit->setText(QString::number(def->Double(), 'g', 17));
                    else edit->setText(QString::fromUtf8(def->String().c_str()));
                }
                input.widget = edit;
            }
            // The entry name doubles as object name, so a field can be found with findChild on the
            // dialog.
            input.widget->setObjectName(QString::fromStdString(input.entry));
            form->addRow(QString::fromUtf8(p.EntryString(CValue_Key("caption")).c_str()), input.widget);
            m_inputs.push_back(input);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        form->addRow(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, m_pDialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, m_pDialog, &QDialog::reject);
    }

    void UpdateParameters(const CValueMap& params) override { m_nUpdates += params.HasEntry(CValue_Key("parameters")); }

    void GetData(CValueMap& data) override {
        if (!m_pDialog) throw CException("CTestAutoDialog::GetData", "No dialog description", nullptr);
        bool configUser = false;
        // A top-level "config user" wins even when false; the one under "parameters" counts only
        // if the first is missing.
        if (const CValue* v = data.Entry(CValue_Key("config user"), false)) configUser = v->Bool();
        else if (const CValue* p = data.Entry(CValue_Key("parameters/config user"), false)) configUser = p->Bool();
        // Without "config user" the dialog is never run and the widgets' current contents, at
        // first the defaults, are answered directly.
        if (configUser && CDialogHook::Exec(*m_pDialog) != QDialog::Accepted) {
            data.SetEntry(CValue_Key("cancelled"), new CValueBool(true));
            return;
        }
        auto* result = new CValueMap;
        for (const StInput& input : m_inputs) {
            CValue* value = nullptr;
            // The cast relies on Init creating a check box for exactly the type "bool".
            if (input.type == "bool") {
                value = new CValueBool(static_cast<QCheckBox*>(input.widget)->isChecked());
            } else if (auto* combo = qobject_cast<QComboBox*>(input.widget)) {
                // A "string" input may be a combo box or a line edit, so the widget's class
                // decides here, not the type.
                value = new CValueString(combo->currentText().toStdString().c_str());
            } else {
                const QString text = static_cast<QLineEdit*>(input.widget)->text();
                // Text that does not parse gives 0: "12.5" in a "long" input is answered as 0.
                if (input.type == "long") value = new CValueLong(text.toInt());
                else if (input.type == "double") value = new CValueDouble(text.toDouble());
                else value = new CValueString(text.toStdString().c_str());
            }
            result->SetEntry(CValue_Key(input.entry.c_str()), value);
        }
        data.SetEntry(CValue_Key("parameters"), result);
    }

    // Deleting the dialog deletes its widgets, so the list is cleared with it. The null pointer
    // makes a repeated call do nothing and GetData throw until another Init.
    void DeleteData() override {
        delete m_pDialog;
        m_pDialog = nullptr;
        m_inputs.clear();
    }

private:
    QDialog* m_pDialog = nullptr;
    std::vector<StInput> m_inputs;
    int m_nUpdates = 0;
};

} // namespace

TELV_PLUGIN_TABLE("", TELV_PLUGIN("autodlg", CTestAutoDialog))

extern "C" __attribute__((visibility("default"))) int KorguiTestDialogLive() { return g_live; }
// This count never falls: after one instance is created and destroyed it is 1 while the live count
// is 0.
extern "C" __attribute__((visibility("default"))) int KorguiTestDialogCreated() { return g_created; }
