// The plug-in names of this library and the classes they create.
#include "korlib2core/PluginSdk/PluginTable.h"

#include "wigpak_files/Plugins/RekPlugins.h"

using namespace TELV;

TELV_PLUGIN_TABLE("",
    TELV_PLUGIN("RekLoader", CRekLoaderPlugin),
    TELV_PLUGIN("RekLoaderDlg", CRekLoaderDlg),
    TELV_PLUGIN("RekSaver", CRekSaverPlugin),
    TELV_PLUGIN("RekSaverDlg", CRekSaverDlg))
