/*
 * Makes the status line and the information page available as two plug-ins, registered by name in
 * the table at the end. For both, Init must run first: it creates the widget, whose pointer
 * GetPluginSetup then hands out. They differ in GetData, which does nothing for the status line
 * but brings up the page for the dialog plug-in. Both hold their widget through a QPointer, since
 * a Qt parent may destroy it before the plug-in goes.
 */
#include "wigpak_sysinfo/SysInfoPlugins.h"

#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/PluginSdk/ViewTitles.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_sysinfo/CSystemInfoDialog.h"
#include "wigpak_sysinfo/CSystemInfoWidget.h"

namespace TELV::SysInfo {

namespace {

CMessageIdFactory* MessageIdFactory() {
    return UnwrapPointer<CMessageIdFactory>(CRegistry::Obj().Entry(CValue_Key("tmp/messageidfactory"), true));
}

}  // namespace

// ---------------------------------------------------------------------------
// CSystemInfoPlugin

CSystemInfoPlugin::CSystemInfoPlugin() : QObject(nullptr) {}

CSystemInfoPlugin::~CSystemInfoPlugin() {
    // The QPointer turns null when a parent has already deleted the widget, so this cannot delete
    // it twice.
    if (m_pWidget && !m_pWidget->parent()) delete m_pWidget.data();
}

void CSystemInfoPlugin::GetPluginSetup(CValueMap& setup) {
    // Before Init the published pointer is null.
    setup.SetEntry(CValue_Key("WidgetPtr"), new CValuePointer<QWidget>(m_pWidget.data()));
    setup.SetEntry(CValue_Key("PluginType"), new CValueString("QtWidget"));
    setup.SetEntry(CValue_Key("PluginSubType"), new CValueString("MessageWindow"));
}

void CSystemInfoPlugin::Init(const void*, const CValueMap& params) {
    QWidget* parent = ParentWidget<QWidget>(params);
    const std::string name = params.EntryString(CValue_Key("name")).Str();
    // All lookups come before the members are set and the widget is created, so one that throws
    // leaves the plug-in as it was.
    CMessageIdFactory* ids = MessageIdFactory();
    m_name = name;
    m_pIds = ids;
    m_pWidget = new CSystemInfoWidget(parent);
}

void CSystemInfoPlugin::DeleteData() {}

void CSystemInfoPlugin::GetData(CValueMap&) {}

void CSystemInfoPlugin::UpdateParameters(const CValueMap&) {}

// The cast holds because Init is the only place that sets m_pWidget, and it stores a
// CSystemInfoWidget; without a widget the result is null.
CSystemInfoWidget* CSystemInfoPlugin::Widget() const { return static_cast<CSystemInfoWidget*>(m_pWidget.data()); }

// ---------------------------------------------------------------------------
// CSystemInfoDialogPlugin

CSystemInfoDialogPlugin::~CSystemInfoDialogPlugin() {
    if (m_pDialog && !m_pDialog->parent()) delete m_pDialog.data();
}

void CSystemInfoDialogPlugin::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("WidgetPtr"), new CValuePointer<QWidget>(m_pDialog.data()));
    setup.SetEntry(CValue_Key("PluginType"), new CValueString("QtWidget"));
}

void CSystemInfoDialogPlugin::Init(const void*, const CValueMap& params) {
    QWidget* parent = ParentWidget<QWidget>(params);
    const std::string name = params.EntryString(CValue_Key("name")).Str();
    CMessageIdFactory* ids = MessageIdFactory();
    m_name = name;
    m_pIds = ids;
    auto* dialog = new CSystemInfoDialog(parent);
    dialog->hide();
    m_pDialog = dialog;
}

void CSystemInfoDialogPlugin::DeleteData() {}

void CSystemInfoDialogPlugin::GetData(CValueMap&) {
    if (!m_pDialog)
        throw CException(TELV_EXLOC0("TELV::SysInfo::CSystemInfoDialogPlugin::GetData"),
                         "The system information dialog does not exist (Init was not called or failed).");
    // For a page that is already open show changes nothing, and raise brings it in front of the
    // windows covering it.
    m_pDialog->show();
    m_pDialog->raise();
}

bool CSystemInfoDialogPlugin::TestParameters(const CValueMap&) { return true; }

void CSystemInfoDialogPlugin::UpdateParameters(const CValueMap&) {}

CSystemInfoDialog* CSystemInfoDialogPlugin::Dialog() const {
    return static_cast<CSystemInfoDialog*>(m_pDialog.data());
}

}  // namespace TELV::SysInfo

using namespace TELV::SysInfo;

TELV_PLUGIN_TABLE("",
    TELV_PLUGIN("MemInfo", CSystemInfoPlugin),
    TELV_PLUGIN("SystemInfoDialog", CSystemInfoDialogPlugin))
