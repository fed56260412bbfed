// The plug-in names of wigpak_valuepanes. The library has no default plug-in.
#include "korlib2core/PluginSdk/PluginTable.h"
#include "wigpak_valuepanes/CImageAttributesViewPlugin.h"
#include "wigpak_valuepanes/CValueViewPlugin.h"

using namespace TELV::ValuePanes;

TELV_PLUGIN_TABLE("",
    TELV_PLUGIN("ValueView", CValueViewPlugin),
    TELV_PLUGIN("ValueViewFactory", CValueViewFactory),
    TELV_PLUGIN("ImageAttributeView", CImageAttributesViewPlugin),
    TELV_PLUGIN("ImageAttributesViewFactory", CImageAttributesViewFactory))
