// The plug-in names of this library and the classes they create, in the order
// of the library's name table.
#include "korlib2core/PluginSdk/PluginTable.h"

#include "wigpak_files/Plugins/AvsRawPlugins.h"
#include "wigpak_files/Plugins/EsrfPlugin.h"
#include "wigpak_files/Plugins/GravikPlugins.h"
#include "wigpak_files/Plugins/MrcPlugins.h"
#include "wigpak_files/Plugins/PexaPlugins.h"
#include "wigpak_files/Plugins/RawImageLoader.h"
#include "wigpak_files/Plugins/RekPlugins.h"
#include "wigpak_files/Plugins/SessionSaverPlugin.h"
#include "wigpak_files/Plugins/SkyScanPlugin.h"
#include "wigpak_files/Plugins/SvifPlugins.h"
#include "wigpak_files/Plugins/VgiPlugin.h"

using namespace TELV;

TELV_PLUGIN_TABLE("",
    TELV_PLUGIN("PexaLoader", CPexaLoader),
    TELV_PLUGIN("PexaLoaderDlg", CPexaLoaderDlg),
    TELV_PLUGIN("StackLoaderDlg", CStackLoaderDlg),
    TELV_PLUGIN("StackLoader", CStackLoaderPlugin),
    TELV_PLUGIN("RawImageLoader", CRawImageLoader),
    TELV_PLUGIN("RekLoader", CRekLoaderPlugin),
    TELV_PLUGIN("RekLoaderDlg", CRekLoaderDlg),
    TELV_PLUGIN("AVSLoader", CAVSLoaderPlugin),
    TELV_PLUGIN("AVSLoaderDlg", CAVSLoaderDlg),
    TELV_PLUGIN("GVKLoader", CGVKLoaderPlugin),
    TELV_PLUGIN("GVKLoaderDlg", CGVKLoaderDlg),
    TELV_PLUGIN("MultiPexaLoader", CMultiPexaLoaderPlugin),
    TELV_PLUGIN("MultiPexaLoaderDlg", CMultiPexaLoaderDlg),
    TELV_PLUGIN("SvifLoader", CSvifLoaderPlugin),
    TELV_PLUGIN("SvifLoaderDlg", CSvifLoaderDlg),
    TELV_PLUGIN("EsrfLoader", CEsrfVolLoaderPlugin),
    TELV_PLUGIN("PexaSaver", CPexaSaver),
    TELV_PLUGIN("PexaSaverDlg", CPexaSaverDlg),
    TELV_PLUGIN("StackSaver", CStackSaverPlugin),
    TELV_PLUGIN("RawImageSaver", CRawSaverPlugin),
    TELV_PLUGIN("RawImageSaverDlg", CRawSaverDlg),
    TELV_PLUGIN("AvsImageSaverDlg", CAvsSaverDlg),
    TELV_PLUGIN("GVKSaver", CGVKSaverPlugin),
    TELV_PLUGIN("GVKSaverDlg", CGVKSaverDlg),
    TELV_PLUGIN("RekSaver", CRekSaverPlugin),
    TELV_PLUGIN("RekSaverDlg", CRekSaverDlg),
    TELV_PLUGIN("SvifSaver", CSvifSaverPlugin),
    TELV_PLUGIN("SvifSaverDlg", CSvifSaverDlg),
    TELV_PLUGIN("ExportImageAttributes", CExportImageAttributesPlugin),
    TELV_PLUGIN("ImportImageAttributes", CImportImageAttributesPlugin),
    TELV_PLUGIN("MrcLoader", CMrcLoaderPlugin),
    TELV_PLUGIN("MrcLoaderDlg", CMrcLoaderDlg),
    TELV_PLUGIN("VgiLoader", CVolumeGraphicsVgiLoaderPlugin),
    TELV_PLUGIN("SkyScanLoaderDlg", CSkyScanLoaderDlg),
    TELV_PLUGIN("SessionSaver", CSessionSaverPlugin),
    TELV_PLUGIN("SessionLoader", CSessionLoaderPlugin),
    TELV_PLUGIN("VgiLoaderDlg", CVgiLoaderDlg),
    TELV_PLUGIN("SessionSaverDlg", CSessionSaverDlg),
    TELV_PLUGIN("SessionLoaderDlg", CSessionLoaderDlg))
