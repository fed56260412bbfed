// The catalogue of the Xelo plug-in library: the one table from which the
// library's only export, CreatePluginInstanceEx, is generated. Names are
// compared exactly and in this order. A name whose tool is not part of this
// build yet is kept in its place and answers null, as an unknown name does.
//
// To add a tool: include its header and replace its XELO_PENDING row with
// TELV_PLUGIN("Name", CClass).
#include "korlib2core/PluginSdk/PluginTable.h"
#include "algpak_xelo/XeloCatalogue.h"

#include "algpak_xelo/CAppendPlugin.h"
#include "algpak_xelo/CAutoCropPlugin.h"
#include "algpak_xelo/CAxisPermutationPlugin.h"
#include "algpak_xelo/CBinaryOpsPlugin.h"
#include "algpak_xelo/CCastingPlugin.h"
#include "algpak_xelo/CConstantImagePlugin.h"
#include "algpak_xelo/CCropPlugin.h"
#include "algpak_xelo/CEdtPlugin.h"
#include "algpak_xelo/CConvexHullPlugin.h"
#include "algpak_xelo/CExtractionPlugin.h"
#include "algpak_xelo/CExtremaPlugin.h"
#include "algpak_xelo/CFilterOpPlugin.h"
#include "algpak_xelo/CGeodeticPlugin.h"
#include "algpak_xelo/CHysteresisPlugin.h"
#include "algpak_xelo/CImageToCsvPlugin.h"
#include "algpak_xelo/CLabelQuasiFlatZonesPlugin.h"
#include "algpak_xelo/CLabelingReconstructPlugin.h"
#include "algpak_xelo/CReStackPlugin.h"
#include "algpak_xelo/CReconstructionPlugin.h"
#include "algpak_xelo/CShrinkPlugin.h"
#include "algpak_xelo/CMarkAsLabelImagePlugin.h"
#include "algpak_xelo/CMorphologyPlugin.h"
#include "algpak_xelo/COpenFoamCellReconstructionPlugin.h"
#include "algpak_xelo/CPaddingPlugin.h"
#include "algpak_xelo/CPexaHeaderPlugin.h"
#include "algpak_xelo/CSpreadingPlugin.h"
#include "algpak_xelo/CTextSaver.h"
#include "algpak_xelo/CToggleMappingFilterPlugin.h"
#include "algpak_xelo/CUnaryComplexOpsPlugin.h"
#include "algpak_xelo/CUnaryOpsPlugin.h"
#include "algpak_xelo/CWatershedPlugin.h"
#include "algpak_xelo/CCooccurrencePlugin.h"
#include "algpak_xelo/CCountNeighborsPlugin.h"
#include "algpak_xelo/CRotMeanPlugin.h"
#include "algpak_xelo/CRotMeanSaver.h"
#include "algpak_xelo/CSkeletonAnalyzerPlugin.h"
#include "algpak_xelo/CSkeletonPlugin.h"
#include "algpak_xelo/CSpectralPlugin.h"
#include "algpak_xelo/CFFTPlugin.h"
#include "algpak_xelo/CGeometricTortuosityPlugin.h"
#include "algpak_xelo/CFilterByLabelingPlugin.h"
#include "algpak_xelo/CLabelToVisualizationPlugin.h"
#include "algpak_xelo/CRemoveWatershedsPlugin.h"

// A name of the catalogue whose tool is not built yet: created as null, not listed.
#define XELO_PENDING(name) \
    ::TELV::StPluginEntry { name, nullptr, false, +[]() -> ::TELV::IPluginObject* { return nullptr; } }

using namespace Xelo;

TELV_PLUGIN_ENTRIES("",
    TELV_PLUGIN("UnaryOps", CUnaryOpsPlugin),
    TELV_PLUGIN("BinaryOps", CBinaryOpsPlugin),
    TELV_PLUGIN("Crop", CCropPlugin),
    TELV_PLUGIN("AutoCrop", CAutoCropPlugin),
    TELV_PLUGIN("Padding", CPaddingPlugin),
    TELV_PLUGIN("Shrinking", CShrinkPlugin),
    TELV_PLUGIN("Cast", CCastingPlugin),
    TELV_PLUGIN("Spreading", CSpreadingPlugin),
    TELV_PLUGIN("PexaHeader", CPexaHeaderPlugin),
    TELV_PLUGIN("Constant", CConstantImagePlugin),
    TELV_PLUGIN("EDT", CEdtPlugin),
    TELV_PLUGIN("Watershed", CWatershedPlugin),
    TELV_PLUGIN("Extraction", CExtractionPlugin),
    TELV_PLUGIN("LabelingRecon", CLabelingReconstructPlugin),
    TELV_PLUGIN("FilterByLabeling", CFilterByLabelingPlugin),
    TELV_PLUGIN("QuasiFlatZones", CLabelQuasiFlatZonesPlugin),
    TELV_PLUGIN("LabelToVisualization", CLabelToVisualizationPlugin),
    TELV_PLUGIN("Hysteresis", CHysteresisPlugin),
    TELV_PLUGIN("UnaryComplexOps", CUnaryComplexOpsPlugin),
    TELV_PLUGIN("UnaryComplexConjugate", CUnaryComplexConjugatePlugin),
    TELV_PLUGIN("AxisPermutation", CAxisPermutationPlugin),
    TELV_PLUGIN("Cooccurrence", CCooccurrencePlugin),
    TELV_PLUGIN("FilterOp", CFilterOpPlugin),
    TELV_PLUGIN("Morphology", CMorphologyPlugin),
    TELV_PLUGIN("Extrema", CExtremaPlugin),
    TELV_PLUGIN("Geodetic", CGeodeticPlugin),
    TELV_PLUGIN("Reconstruction", CReconstructionPlugin),
    TELV_PLUGIN("Skeleton", CSkeletonPlugin),
    TELV_PLUGIN("SkeletonAnalyze", CSkeletonAnalyzerPlugin),
    TELV_PLUGIN("FFT", CFFTPlugin),
    TELV_PLUGIN("Spectral", CSpectralPlugin),
    TELV_PLUGIN("Tortuosity", CGeometricTortuosityPlugin),
    TELV_PLUGIN("ConvexHull", CConvexHullPlugin),
    TELV_PLUGIN("RotMean", CRotMeanPlugin),
    TELV_PLUGIN("OpenFoamCellReconstruction", COpenFoamCellReconstructionPlugin),
    TELV_PLUGIN("TextSaver", CTextSaver),
    TELV_PLUGIN("RotMeanSaver", CRotMeanSaver),
    TELV_PLUGIN("Image2CsvSaver", CImageToCsvPlugin),
    TELV_PLUGIN("togglefilter", CToggleMappingFilterPlugin),
    TELV_PLUGIN("restack", CReStackPlugin),
    TELV_PLUGIN("append", CAppendPlugin),
    TELV_PLUGIN("markaslabelimage", CMarkAsLabelImagePlugin),
    TELV_PLUGIN("removewatersheds", CRemoveWatershedsPlugin),
    TELV_PLUGIN("countneighbors", CCountNeighborsPlugin))

// The library is reached by full names only ("algpak_xelo::UnaryOps"): no
// CreatePluginInstance, no lists.
TELV_PLUGIN_EXPORT_CREATE_EX()

namespace Xelo {
// The catalogue's names in order, for the tests of the library.
int XeloCatalogueSize() { return static_cast<int>(sizeof(c_telvPluginTable) / sizeof(c_telvPluginTable[0])); }
const char* XeloCatalogueName(int index) { return c_telvPluginTable[index].name; }
}  // namespace Xelo
