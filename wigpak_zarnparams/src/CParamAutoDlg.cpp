/*
 * Runs a parameter dialog generated from a description, and the plug-in that keeps such a dialog
 * between calls. The dialog joins the input widget with the button bar and turns clicks into calls
 * on the widget, which holds the inputs and the result map. The plug-in builds the dialog in Init,
 * passes it the documents in UpdateParameters and, in GetData, either reads its values silently or
 * shows it to the user. Because one dialog serves many calls, its inputs and accepted flag have to
 * be put back between runs.
 */
#include "wigpak_zarnparams/CParamAutoDlg.h"

#include <iostream>

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include "korgui/CDialogHook.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_zarnparams/CDlgBottomWidget.h"
#include "wigpak_zarnparams/CParamAutoWidget.h"
#include "wigpak_zarnparams/DialogCommon.h"

using namespace TELV;

namespace zarn {

// The suggestion plug-in is kept as a plain pointer and not owned, so it must outlive the dialog.
// It may be null, and the dialog then has no Suggestion button.
CParamAutoDlg::CParamAutoDlg(CValueVector* description, bool includeDefault, CPluginBase* suggestion,
                             QWidget* parent, const char* name, bool modal)
    : QDialog(parent), m_pSuggestion(suggestion), m_bIncludeDefault(includeDefault) {
    if (name) setObjectName(QString::fromLatin1(name));
    setModal(modal);
    try {
        // Element 0 of the description is the title if it is a string; another type or a null
        // description gives "ZARN". An error is only logged, and the dialog is built all the same.
        const CValue* title = description ? description->Entry(CValue_Key(0), false) : nullptr;
        setWindowTitle(IsString(title) ? ToQString(title->String()) : QStringLiteral("ZARN"));
    } catch (const CException& e) {
        std::cerr << "(CParamAutoDlg) Error while extracting dialog name: " << e.what() << std::endl;
    }
    // Made before the bar, so that Qt's focus order, which starts as the order of creation,
    // reaches the inputs before the buttons.
    m_pWidget = new CParamAutoWidget(description, this);
    m_pBar = new CDlgBottomWidget(this);
    if (m_pSuggestion) m_pBar->m_pSuggestionButton->show();
    if (m_bIncludeDefault) m_pBar->m_pDefaultButton->show();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_pWidget, 0, 0);
    grid->addWidget(m_pBar, 1, 0);
    // The dialog follows when the input widget changes its size.
    connect(m_pWidget, &CParamAutoWidget::sizeChanged, this, &QWidget::adjustSize);
    connect(m_pBar->m_pOkButton, &QPushButton::clicked, this, &CParamAutoDlg::accept);
    connect(m_pBar->m_pCancelButton, &QPushButton::clicked, this, &CParamAutoDlg::reject);
    if (m_pSuggestion)
        connect(m_pBar->m_pSuggestionButton, &QPushButton::clicked, this, &CParamAutoDlg::suggestWrtCurrentDocument);
    if (m_bIncludeDefault)
        connect(m_pBar->m_pDefaultButton, &QPushButton::clicked, this, &CParamAutoDlg::resetToDefaults);
}

CParamAutoDlg::~CParamAutoDlg() = default;

// The map stays with the widget, so callers copy or clone what they keep. They also test it for
// null before they rely on it.
CValueMap* CParamAutoDlg::resultMap() const { return m_pWidget->resultMap(); }

// Only valid input closes the dialog. The result map is made before QDialog::accept ends the run,
// so the caller finds it ready after Exec. On invalid input a message appears and the dialog stays
// open with the entries as they were.
void CParamAutoDlg::accept() {
    std::string message;
    if (m_pWidget->validateInput(message)) {
        m_pWidget->createResultMap();
        m_bAccepted = true;
        QDialog::accept();
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Invalid Input"),
                    message.empty() ? QStringLiteral("Some values specified in the dialog exceed\ntheir boundaries. "
                                                     "Please fix these first.")
                                    : ToQString(message),
                    QMessageBox::NoButton, this);
    box.setDefaultButton(box.addButton(QStringLiteral("&Ok"), QMessageBox::AcceptRole));
    CDialogHook::Exec(box);
}

// The inputs go back before closing, because the plug-in shows the same dialog again and cancelled
// edits would otherwise turn up there. Escape takes this way too, as QDialog turns it into
// reject().
void CParamAutoDlg::reject() {
    m_pWidget->restoreCurrentValues();
    QDialog::reject();
}

// The current inputs go to the plug-in under "parameters", and its proposal is read back under the
// same key. The request holds a clone, so the plug-in can change it without touching the widget's
// own map.
void CParamAutoDlg::suggestWrtCurrentDocument() {
    if (!m_pSuggestion) return;
    m_pWidget->createResultMap();
    CValueMap request;
    request.SetEntry(CValue_Key("parameters"), m_pWidget->resultMap()->Clone(CValue::TF_NONE));
    m_pSuggestion->GetData(request);
    const CValue* answer = request.Entry(CValue_Key("parameters"), false);
    // A suggestion plug-in that leaves no map there proposes nothing.
    if (IsMap(answer)) {
        const CValueMap proposed(*answer->Map());
        m_pWidget->applyParameters(proposed);
    }
    m_pWidget->update();
}

// Does nothing in a dialog built without the Default button.
void CParamAutoDlg::resetToDefaults() {
    if (!m_bIncludeDefault) return;
    m_pWidget->applyDefaults();
    m_pWidget->update();
}

// ------------------------------------------------------------- plug-in

// The dialog reads the description and asks the suggestion plug-in: it goes
// first, before the members that the frame would outlive.
CParamAutoDlgPlugin::~CParamAutoDlgPlugin() { DeleteData(); }

// The "callaction" entry appears only after Init has received a text that is not empty.
void CParamAutoDlgPlugin::GetPluginSetup(CValueMap& setup) {
    CDialogPluginFrame::GetPluginSetup(setup);
    if (!m_callAction.empty()) setup.SetEntry(CValue_Key("callaction"), new CValueString(m_callAction.c_str()));
}

// A "dialog" entry rebuilds everything: the old dialog goes first, then come the suggestion
// plug-in and the description, and last the new dialog, which is given pointers to both. Without
// that entry the present dialog stays, and only the call action can change.
void CParamAutoDlgPlugin::Init(const void*, const CValueMap& params) {
    if (params.HasEntry(CValue_Key("dialog"))) {
        DeleteData();
        const CValue* suggestion = params.Entry(CValue_Key("parametersuggestionplugin"), false);
        if (IsString(suggestion)) m_pSuggestion.reset(GetNewPluginInstance(suggestion->String().c_str()));
        const CValue* includeDefault = params.Entry(CValue_Key("includedefaultbutton"), false);
        // A missing entry, or one that is no bool, counts as false.
        const bool withDefault = IsBool(includeDefault) && includeDefault->Bool();
        // The value model's type error for a description that is no vector.
        m_pDescription = std::make_unique<CValueVector>(*params.Entry(CValue_Key("dialog"), true)->Vector());
        KeepDialog(std::make_unique<CParamAutoDlg>(m_pDescription.get(), withDefault, m_pSuggestion.get(), nullptr,
                                                   nullptr, true));
    }
    const CValue* callAction = params.Entry(CValue_Key("callaction"), false);
    if (IsString(callAction)) m_callAction = callAction->String();
}

void CParamAutoDlgPlugin::DeleteData() {
    FreeDialogs();
    m_pDescription.reset();
    m_pSuggestion.reset();
}

// There are three ways through. A true "restore params" resets the inputs and leaves the data
// alone. Without a true "config user", at the top level or inside "parameters", the present result
// is returned and no window opens. With it the dialog runs, and the data receives either new
// "parameters" or "cancelled".
void CParamAutoDlgPlugin::GetData(CValueMap& data) {
    CParamAutoDlg* dialog = Dialog();
    if (!dialog) return;
    CParamAutoWidget* widget = dialog->paramWidget();
    const CValue* parameters = data.Entry(CValue_Key("parameters"), false);
    const CValueMap* p = IsMap(parameters) ? parameters->Map() : nullptr;
    const CValue* restore = data.Entry(CValue_Key("restore params"), false);
    if (IsBool(restore) && restore->Bool()) {
        widget->restoreCurrentValues();
        return;
    }
    const CValue* user = data.Entry(CValue_Key("config user"), false);
    const CValue* innerUser = p ? p->Entry(CValue_Key("config user"), false) : nullptr;
    const bool show = (IsBool(user) && user->Bool()) || (IsBool(innerUser) && innerUser->Bool());
    if (!show) {
        // Before any accepted run the inputs' values stand for the result.
        if (!dialog->resultMap()) widget->createResultMap();
        // The caller gets a clone, since the dialog keeps its map for later calls.
        data.SetEntry(CValue_Key("parameters"), dialog->resultMap()->Clone(CValue::TF_NONE));
        return;
    }
    // Uses the focused image noted by the latest UpdateParameters, so that call has to come first
    // for the inputs to fit the image.
    widget->adjustPixelValueInputs(m_pFocused);
    // The flag may still be set from an earlier run, and the check after Exec would then take that
    // acceptance for this one.
    dialog->clearAccepted();
    dialog->show();
    const int answer = CDialogHook::Exec(*dialog);
    // A hook may answer OK without pressing the button: the input is checked
    // and taken as OK would take it.
    if (answer == QDialog::Accepted && !dialog->acceptedWithValidInput()) {
        std::string message;
        if (widget->validateInput(message)) {
            widget->createResultMap();
            // The decision below goes by the dialog's result, not by the answer, so the outcome of
            // this check is written back there. Invalid input thus turns an OK into a cancel.
            dialog->setResult(QDialog::Accepted);
        } else {
            dialog->setResult(QDialog::Rejected);
        }
    }
    if (dialog->result() == QDialog::Accepted && dialog->resultMap()) {
        data.SetEntry(CValue_Key("parameters"), dialog->resultMap()->Clone(CValue::TF_NONE));
    } else {
        // A hook may also end the dialog without its Cancel button.
        widget->restoreCurrentValues();
        data.SetEntry(CValue_Key("cancelled"), new CValueBool(true));
    }
}

// Notes the focused image for the next GetData, even when there is no dialog to inform.
void CParamAutoDlgPlugin::UpdateParameters(const CValueMap& params) {
    const CValue* available = params.Entry(CValue_Key("input/documents/available"), false);
    m_pFocused = FocusedImageOf(params);
    if (CParamAutoDlg* dialog = Dialog()) {
        // The widget gets a fresh vector on each update, an empty one when the list is missing or
        // of another type. This method neither keeps nor deletes it.
        auto* documents = IsVector(available) ? static_cast<CValueVector*>(available->Clone(CValue::TF_NONE))
                                              : new CValueVector();
        dialog->paramWidget()->updateDocuments(documents, m_pFocused);
    }
    // Passed on so that a later suggestion is worked out from the same parameters that the dialog
    // was given.
    if (m_pSuggestion) m_pSuggestion->UpdateParameters(params);
}

}  // namespace zarn
