// The plug-in table of the field-measures library: its only export,
// CreatePluginInstanceEx, is generated from it. Names are compared exactly.
#include "korlib2core/PluginSdk/PluginTable.h"

#include "algpak_fieldmeasures/FieldFeaturesPlugin.h"
#include "algpak_fieldmeasures/MapFeatureToImagePlugin.h"
#include "algpak_fieldmeasures/SubfieldFeaturesDialog.h"
#include "algpak_fieldmeasures/SubfieldFeaturesPlugin.h"

TELV_PLUGIN_ENTRIES("",
    TELV_PLUGIN("FieldFeatures", zarn::CFieldFeaturesPlugin),
    TELV_PLUGIN("SubfieldFeatures", zarn::CSubfieldFeaturesPlugin),
    TELV_PLUGIN("MapFeatureToImage", zarn::CMapFeatureToImagePlugin),
    TELV_PLUGIN("SubfieldFeaturesDlg", zarn::CSubfieldFeaturesDialogPlugin))

TELV_PLUGIN_EXPORT_CREATE_EX()
