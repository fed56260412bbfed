// The plug-in table of the profile library: its only export,
// CreatePluginInstanceEx, is generated from it. Names are compared exactly.
#include "korlib2core/PluginSdk/PluginTable.h"

#include "algpak_fractionprofile/ProfilePlugins.h"

TELV_PLUGIN_ENTRIES("",
    TELV_PLUGIN("AreaFractionProfile", zarn::CAreaFractionProfilePlugin),
    TELV_PLUGIN("GrayvalueXProfile", zarn::CPointOpProfilePlugin))

TELV_PLUGIN_EXPORT_CREATE_EX()
