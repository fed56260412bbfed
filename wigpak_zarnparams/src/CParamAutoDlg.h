// The generated parameter dialog ("autodlg"): the form of a dialog
// description above the bottom bar, and the plug-in through which tools and
// CAutoDialogPluginWrapper ask their parameters with it.
//
// The plug-in is initialised with the tool's settings: "dialog" (the
// description), "parametersuggestionplugin" (a plug-in that proposes values
// for the focused document), "includedefaultbutton" (bool) and "callaction".
// GetData shows the dialog when the map's "config user" (or its
// "parameters/config user") is true and answers "parameters" (result key to
// value) or "cancelled" = true; without the user it answers the values of the
// last accepted dialog. "restore params" = true puts the inputs back to their
// last accepted values and answers nothing.
#pragma once

#include <memory>
#include <string>

#include <QtWidgets/QDialog>

#include "korgui/CDialogPluginFrame.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {
class CImage;
class CValueMap;
}  // namespace TELV

namespace zarn {

class CDlgBottomWidget;
class CParamAutoWidget;

class CParamAutoDlg : public QDialog {
    Q_OBJECT
public:
    // The description is not copied and must outlive the dialog.
    CParamAutoDlg(TELV::CValueVector* description, bool includeDefault, TELV::CPluginBase* suggestion,
                  QWidget* parent = nullptr, const char* name = nullptr, bool modal = false);
    ~CParamAutoDlg() override;

    TELV::CValueMap* resultMap() const;
    CParamAutoWidget* paramWidget() const { return m_pWidget; }
    CDlgBottomWidget* bottomBar() const { return m_pBar; }
    // Whether the last run ended through OK with valid input; cleared by
    // the plug-in before each run.
    bool acceptedWithValidInput() const { return m_bAccepted; }
    void clearAccepted() { m_bAccepted = false; }

public slots:
    void accept() override;
    void reject() override;
    void suggestWrtCurrentDocument();
    void resetToDefaults();

private:
    CParamAutoWidget* m_pWidget;
    CDlgBottomWidget* m_pBar;
    TELV::CPluginBase* m_pSuggestion;
    bool m_bIncludeDefault;
    bool m_bAccepted = false;
};

// "autodlg". The dialog is kept by the frame from an Init with "dialog" to
// DeleteData; the plug-in owns the description it shows and the suggestion
// plug-in.
class CParamAutoDlgPlugin : public TELV::CDialogPluginFrame {
public:
    CParamAutoDlgPlugin() : CDialogPluginFrame("ParamAutoDlg") {}
    ~CParamAutoDlgPlugin() override;
    // The frame's set-up and "callaction" when one was given.
    void GetPluginSetup(TELV::CValueMap& setup) override;
    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;
    void DeleteData() override;
    void GetData(TELV::CValueMap& data) override;
    void UpdateParameters(const TELV::CValueMap& params) override;

    CParamAutoDlg* Dialog() const { return KeptDialog<CParamAutoDlg>(0); }

private:
    // The description the dialog shows (and writes "current" into).
    std::unique_ptr<TELV::CValueVector> m_pDescription;
    std::string m_callAction;
    std::unique_ptr<TELV::CPluginBase> m_pSuggestion;
    TELV::CImage* m_pFocused = nullptr;
};

}  // namespace zarn
