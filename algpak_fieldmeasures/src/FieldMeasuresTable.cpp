// The plug-in table of the field-measures library: its only export,
// CreatePluginInstanceEx, is generated from it. Names are compared exactly.
// "SubfieldFeaturesDlg" (the dialog asking for the subfield size) answers
// null until its dialog is part of the build.
#include "korlib2core/PluginSdk/PluginTable.h"

#include "algpak_fieldmeasures/FieldFeaturesPlugin.h"

#define FIELDMEASURES_PENDING(name) \
    ::TELV::StPluginEntry { name, nullptr, false, +[]() -> ::TELV::IPluginObject* { return nullptr; } }

TELV_PLUGIN_ENTRIES("",
    TELV_PLUGIN("FieldFeatures", zarn::CFieldFeaturesPlugin),
    FIELDMEASURES_PENDING("SubfieldFeatures"),
    FIELDMEASURES_PENDING("MapFeatureToImage"),
    FIELDMEASURES_PENDING("SubfieldFeaturesDlg"))

TELV_PLUGIN_EXPORT_CREATE_EX()
