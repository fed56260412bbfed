#pragma once

#include <memory>
#include <string>
#include <vector>

namespace TELV {

class CToolPlugin;
class CValueMap;
class CValueVector;

// Asks the user for a handful of parameters through the generic,
// description-driven parameter dialog plug-in, which is created by name and
// never linked. A subclass says what to ask, what the current values are and
// what to do with the accepted values:
//
//   class CAskSigma : public CAutoDialogPluginWrapper {
//       CValueVector* CreateDialogDescription() override;   // title, then one map per parameter
//       CValueMap* CreateParameters() override;             // current values by "entry"
//       bool AcceptParameters(const CValueMap& accepted) override;
//   };
//   CAskSigma ask;  if (ask.show()) ...
//
// show creates the dialog plug-in, runs it modally and deletes it (after its
// DeleteData, so no hidden dialog window stays behind) before it returns,
// also when an exception leaves it.
class CAutoDialogPluginWrapper {
public:
    CAutoDialogPluginWrapper() = default;
    CAutoDialogPluginWrapper(const CAutoDialogPluginWrapper&) = default;
    CAutoDialogPluginWrapper& operator=(const CAutoDialogPluginWrapper&) = default;

    // A new dialog description: element 0 the window title, elements 1..N one
    // map per parameter ("caption", "entry", "type", "default", "selection").
    // The caller owns it.
    virtual CValueVector* CreateDialogDescription() = 0;
    // A new map of the current value of every parameter by its "entry" key.
    // The caller owns it.
    virtual CValueMap* CreateParameters() = 0;
    // Takes the accepted values; the result is show's.
    virtual bool AcceptParameters(const CValueMap& accepted) = 0;
    virtual ~CAutoDialogPluginWrapper();

    // False when the user cancelled, else what AcceptParameters answered.
    bool show();

    // The plug-in name of the dialog ("wigpak_zarnparams::autodlg").
    static const char* const c_szDialogPlugin;
    // The plug-in name show creates; tests put a stand-in dialog in place.
    static void SetDialogPluginName(const std::string& name);
    static std::string DialogPluginName();
};

// Asks for parameters that a tool declares (all, or those of the keys given,
// in that order) in the dialog written from the declarations
// (korlib2core/PluginSdk/ToolDialog.h), opening at the tool's values:
//
//   CToolParamsDialog ask(*this, "Select Feature to Map to Image", {"feature"});
//   if (ask.show()) m_feature.Set(ask.Accepted().EntryString(CValue_Key("feature")).c_str());
class CToolParamsDialog : public CAutoDialogPluginWrapper {
public:
    CToolParamsDialog(const CToolPlugin& tool, std::string title, std::vector<std::string> keys = {});
    ~CToolParamsDialog() override;

    CValueVector* CreateDialogDescription() override;
    CValueMap* CreateParameters() override;
    bool AcceptParameters(const CValueMap& accepted) override;

    // The values of the last accepted dialog by key (empty before).
    const CValueMap& Accepted() const { return *m_pAccepted; }

private:
    const CToolPlugin& m_tool;
    std::string m_title;
    std::vector<std::string> m_keys;
    std::shared_ptr<CValueMap> m_pAccepted;
};

} // namespace TELV
