// The plug-in table of the shell library. The document and view removers are
// the workbench library's tools, offered here under the shell's names too.
#include "korlib2core/PluginSdk/PluginTable.h"
#include "wigpak_shell/CContainers.h"
#include "wigpak_shell/CMainWindow.h"
#include "wigpak_workbench/CRemovers.h"

using namespace TELV::Shell;

TELV_PLUGIN_TABLE("",
    TELV_PLUGIN("MainWindow", CMainWindow),
    TELV_PLUGIN("TabContainer", CTabContainer),
    TELV_PLUGIN("Toolbox", CToolBox),
    TELV_PLUGIN("Buttons", CButtons),
    TELV_PLUGIN("DocumentRemover", TELV::Workbench::CDocumentRemover),
    TELV_PLUGIN("ViewRemover", TELV::Workbench::CViewRemover))
