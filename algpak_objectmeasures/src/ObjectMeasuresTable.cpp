// The plug-in table of the object-measures library: its only export,
// CreatePluginInstanceEx, is generated from it. Names are compared exactly.
// "ObjectSizeDlg" (the interactive dialog of the object-size filter) answers
// null until its dialog is part of the build.
#include "korlib2core/PluginSdk/PluginTable.h"

#include "algpak_objectmeasures/ObjectFeaturesPlugin.h"
#include "algpak_objectmeasures/ObjectSizePlugin.h"

#define OBJECTMEASURES_PENDING(name) \
    ::TELV::StPluginEntry { name, nullptr, false, +[]() -> ::TELV::IPluginObject* { return nullptr; } }

TELV_PLUGIN_ENTRIES("",
    TELV_PLUGIN("ObjectFeatures", zarn::CObjectFeaturesPlugin),
    TELV_PLUGIN("ObjectSize", zarn::CObjectSizePlugin),
    OBJECTMEASURES_PENDING("ObjectSizeDlg"))

TELV_PLUGIN_EXPORT_CREATE_EX()
