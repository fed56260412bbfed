// The plug-in table of the field-measures library: its only export,
// CreatePluginInstanceEx, is generated from it. Names are compared exactly.
// "SubfieldFeaturesDlg" (the dialog asking for the subfield size) answers
// null until its dialog is part of the build.
#include "korlib2core/PluginSdk/PluginTable.h"

#include "algpak_fieldmeasures/FieldFeaturesPlugin.h"
#include "algpak_fieldmeasures/MapFeatureToImagePlugin.h"
#include "algpak_fieldmeasures/SubfieldFeaturesPlugin.h"

#define FIELDMEASURES_PENDING(name) \
    ::TELV::StPluginEntry { name, nullptr, false, +[]() -> ::TELV::IPluginObject* { return nullptr; } }

TELV_PLUGIN_ENTRIES("",
    TELV_PLUGIN("FieldFeatures", zarn::CFieldFeaturesPlugin),
    TELV_PLUGIN("SubfieldFeatures", zarn::CSubfieldFeaturesPlugin),
    TELV_PLUGIN("MapFeatureToImage", zarn::CMapFeatureToImagePlugin),
    FIELDMEASURES_PENDING("SubfieldFeaturesDlg"))

TELV_PLUGIN_EXPORT_CREATE_EX()
