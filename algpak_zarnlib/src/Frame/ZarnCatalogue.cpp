// The catalogue of the Zarn tool library: the one table from which the
// library's only export, CreatePluginInstanceEx, is generated. Names are
// compared whole, byte by byte and case-sensitively, in this order. A name
// whose tool is not part of this build yet keeps its place and answers null,
// as an unknown name does.
//
// To add a tool: include its header and replace its ZARN_PENDING row with
// TELV_PLUGIN("Name", CClass).
//
// The library's globals are made when it is loaded, in this order, and
// released in the reverse order when it is unloaded: the FFT-client guard
// (its release reports FFT users that were never deregistered) and the key
// of the granulometry results.
#include "algpak_zarnlib/Frame/ZarnCatalogue.h"
#include "algpak_zarnlib/Watershed/CWatershedPlugin.h"

#include "algpak_zarnlib/MeasurementTools/MeasurementToolPlugins.h"
#include "algpak_zarnlib/Topology/TopologyTools.h"

#include "algpak_zarnlib/FiberDirections/FeatureMapToFeatureImagePlugin.h"
#include "algpak_zarnlib/FiberDirections/LocalFiberDirectionsDialogPlugin.h"
#include "algpak_zarnlib/FiberDirections/LocalFiberDirectionsExportPlugin.h"
#include "algpak_zarnlib/FiberDirections/LocalFiberDirectionsPlugin.h"
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "ZarnSpectral/RegisterFftwClient.h"
#include "algpak_zarnlib/ThresholdsDistances/Tools/CylinderMaskPlugin.h"
#include "algpak_zarnlib/ThresholdsDistances/Tools/LinearDistanceTransformationPlugin.h"
#include "algpak_zarnlib/ThresholdsDistances/Tools/LocalThresholdPlugins.h"
#include "algpak_zarnlib/ThresholdsDistances/Tools/VoronoiEdtPlugin.h"

#include "algpak_zarnlib/Granulometry/CGranulometryExportPlugin.h"
#include "algpak_zarnlib/Granulometry/CGranulometryPlugin.h"

// A name of the catalogue whose tool is not built yet: created as null, not listed.
#define ZARN_PENDING(name) \
    ::TELV::StPluginEntry { name, nullptr, false, +[]() -> ::TELV::IPluginObject* { return nullptr; } }

TELV_PLUGIN_ENTRIES("",
    TELV_PLUGIN("SegmNiblack", CSegmNiblackPlugin),
    TELV_PLUGIN("SegmSauvola", CSegmSauvolaPlugin),
    TELV_PLUGIN("Granulometry", zarn::CGranulometryPlugin),
    TELV_PLUGIN("LocalFiberDirections", CLocalFiberDirectionsPlugin),
    TELV_PLUGIN("LocalFiberDirectionsDialog", zarn::CLocalFiberDirectionsDialogPlugin),
    TELV_PLUGIN("Skeleton", zarn::CTopologicalSkeletonPlugin),
    TELV_PLUGIN("EuclideanSkeleton", zarn::CEuclideanSkeletonPlugin),
    TELV_PLUGIN("ExactMedialAxis", zarn::CExactMedialAxisPlugin),
    TELV_PLUGIN("ExactBisector", zarn::CExactBisectorPlugin),
    TELV_PLUGIN("MarkSimplePoints", zarn::CMarkSimplePointsPlugin),
    TELV_PLUGIN("LocalEulerNumber", zarn::CLocalEulerNumberPlugin),
    TELV_PLUGIN("VoronoiEdtPlugin", CVoronoiEdtPlugin),
    TELV_PLUGIN("PartialDerivative", zarn::CPartialDerivativePlugin),
    TELV_PLUGIN("PointwiseRelation", zarn::CPointwiseRelationPlugin),
    TELV_PLUGIN("GaussFilter", zarn::CGaussFilterPlugin),
    TELV_PLUGIN("SphericalMorphology", zarn::CSphericalMorphologyPlugin),
    TELV_PLUGIN("LinearDt", CLinearDistanceTransformationPlugin),
    TELV_PLUGIN("FeatureToImage", CFeatureMapToFeatureImagePlugin),
    TELV_PLUGIN("ConvexifyObjects", zarn::CConvexifyObjectsPlugin),
    TELV_PLUGIN("FieldFeaturesGrayValueImage", zarn::CFieldFeaturesGrayValueImagePlugin),
    TELV_PLUGIN("Watershed", zarn::CWatershedPlugin),
    TELV_PLUGIN("GranulometryExport", zarn::CGranulometryExportPlugin),
    TELV_PLUGIN("LocalFiberDirectionsExport", zarn::CLocalFiberDirectionsExportPlugin),
    TELV_PLUGIN("CylinderMask", CCylinderMaskPlugin))

// The library is reached by full names only ("algpak_zarnlib::Granulometry"):
// no CreatePluginInstance, no lists, no library setup.
TELV_PLUGIN_EXPORT_CREATE_EX()

namespace zarn {

namespace {

struct StLibraryGlobals {
    TELV::CRegisterFftwClient fftGuard;
    TELV::CString granulometryKey{TELV::CString(TELV::CZarnHeaderTools::c_sTagFeatures) + "/Granulometry"};
};

StLibraryGlobals s_globals;

}  // namespace

int ZarnCatalogueSize() { return static_cast<int>(sizeof(c_telvPluginTable) / sizeof(c_telvPluginTable[0])); }
const char* ZarnCatalogueName(int index) { return c_telvPluginTable[index].name; }
const TELV::CString& GranulometryFeatureKey() { return s_globals.granulometryKey; }

}  // namespace zarn
