// The plug-in names of the parameter-dialog library and the classes they
// create. Names are compared whole and case-sensitively; "morphology" is
// another name of "morphdlg", "binarisedlg" of "binarizedlg". The library
// has no default plug-in.
#include "korlib2core/PluginSdk/PluginTable.h"

#include "wigpak_zarnparams/BinarizePlugins.h"
#include "wigpak_zarnparams/CCropDlgPlugin.h"
#include "wigpak_zarnparams/CCylinderMaskDialog.h"
#include "wigpak_zarnparams/CDlgStatistics.h"
#include "wigpak_zarnparams/CGlobalSettingsPlugin.h"
#include "wigpak_zarnparams/CNullPlugins.h"
#include "wigpak_zarnparams/CParamAutoDlg.h"
#include "wigpak_zarnparams/MorphParamDialogs.h"

using namespace zarn;

TELV_PLUGIN_TABLE("",
    TELV_PLUGIN("cylindermaskdlg", TELV::CCylinderMaskDlgPlugin),
    TELV_PLUGIN("autodlg", CParamAutoDlgPlugin),
    TELV_PLUGIN("morphdlg", CMorphParamDlgPlugin),
    TELV_PLUGIN("morphology", CMorphParamDlgPlugin),
    TELV_PLUGIN("morphline", CMorphParamLineDlgPlugin),
    TELV_PLUGIN("nullplugin", CNullPlugin),
    TELV_PLUGIN("nullpluginimageavailable", CNullPluginImageAvailable),
    TELV_PLUGIN("binarizedlg", CBinarizeDlgPlugin),
    TELV_PLUGIN("binarisedlg", CBinarizeDlgPlugin),
    TELV_PLUGIN("thresholddlg", CThresholdDlgPlugin),
    TELV_PLUGIN("cropdlg", CCropDlgPlugin),
    TELV_PLUGIN("statistics", CStatisticsPlugin),
    TELV_PLUGIN("globalsettings", TELV::CGlobalSettingsPlugin))
