// The plug-in table of the object-measures library: its only export,
// CreatePluginInstanceEx, is generated from it. Names are compared exactly.
#include "korlib2core/PluginSdk/PluginTable.h"

#include "algpak_objectmeasures/ObjectFeaturesPlugin.h"
#include "algpak_objectmeasures/ObjectSizeDlgPlugin.h"
#include "algpak_objectmeasures/ObjectSizePlugin.h"

TELV_PLUGIN_ENTRIES("",
    TELV_PLUGIN("ObjectFeatures", zarn::CObjectFeaturesPlugin),
    TELV_PLUGIN("ObjectSize", zarn::CObjectSizePlugin),
    TELV_PLUGIN("ObjectSizeDlg", zarn::CObjectSizeDlgPlugin))

TELV_PLUGIN_EXPORT_CREATE_EX()
