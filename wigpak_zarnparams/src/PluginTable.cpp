// The plug-in names of the parameter-dialog library and the classes they
// create. Names are compared whole and case-sensitively; "morphology" is
// another name of "morphdlg". The library has no default plug-in.
#include "korlib2core/PluginSdk/PluginTable.h"

#include "wigpak_zarnparams/CGlobalSettingsPlugin.h"
#include "wigpak_zarnparams/CNullPlugins.h"
#include "wigpak_zarnparams/CParamAutoDlg.h"
#include "wigpak_zarnparams/MorphParamDialogs.h"

using namespace zarn;

TELV_PLUGIN_TABLE("",
    TELV_PLUGIN("autodlg", CParamAutoDlgPlugin),
    TELV_PLUGIN("morphdlg", CMorphParamDlgPlugin),
    TELV_PLUGIN("morphology", CMorphParamDlgPlugin),
    TELV_PLUGIN("morphline", CMorphParamLineDlgPlugin),
    TELV_PLUGIN("nullplugin", CNullPlugin),
    TELV_PLUGIN("nullpluginimageavailable", CNullPluginImageAvailable),
    TELV_PLUGIN("globalsettings", TELV::CGlobalSettingsPlugin))
