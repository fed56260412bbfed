// The plug-in table of the workbench library.
#include "korlib2core/PluginSdk/PluginTable.h"
#include "wigpak_workbench/CActivityDialogPlugin.h"
#include "wigpak_workbench/CFileQuestionPlugin.h"
#include "wigpak_workbench/CImageProcessPlugin.h"
#include "wigpak_workbench/CImageQuestionPlugin.h"
#include "wigpak_workbench/CRemovers.h"
#include "wigpak_workbench/CRepositoryPlugin.h"
#include "wigpak_workbench/CToolboxPlugin.h"
#include "wigpak_workbench/CViewContainers.h"
#include "wigpak_workbench/CViewFactoryPlugin.h"

using namespace TELV::Workbench;

// Ties the plug-in names to the classes that implement them. The names are plain strings, so the
// compiler cannot notice when one no longer matches the text by which a plug-in is requested:
// changing a name means changing its users too. A new plug-in class needs a line here and its
// header above.
TELV_PLUGIN_TABLE("",
    TELV_PLUGIN("Repository", CRepositoryPlugin),
    TELV_PLUGIN("Toolbox", CToolboxPlugin),
    TELV_PLUGIN("ActivityDialog", CActivityDialogPlugin),
    TELV_PLUGIN("ViewFactory", CViewFactoryPlugin),
    TELV_PLUGIN("ImageProcess", CImageProcessPlugin),
    TELV_PLUGIN("DocumentRemover", CDocumentRemover),
    TELV_PLUGIN("ViewRemover", CViewRemover),
    TELV_PLUGIN("Navigator", CNavigatorPlugin),
    TELV_PLUGIN("ViewStack", CViewStackPlugin),
    TELV_PLUGIN("Workspace", CWorkspacePlugin),
    TELV_PLUGIN("ImageQuestion", CImageQuestionPlugin),
    TELV_PLUGIN("FileQuestion", CFileQuestionPlugin))
