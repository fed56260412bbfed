// The library's catalogue through the core's plug-in loader, and running
// plug-ins by name: what the plug-in sees, what the caller gets back and
// owns, refused inputs and view answers.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "algpak_xelo/COpenFoamCellReconstructionPlugin.h"
#include "algpak_xelo/CEdtPlugin.h"
#include "algpak_xelo/CGeodeticPlugin.h"
#include "algpak_xelo/CLabelQuasiFlatZonesPlugin.h"
#include "algpak_xelo/CLabelingReconstructPlugin.h"
#include "algpak_xelo/CWatershedPlugin.h"
#include "algpak_xelo/CAppendPlugin.h"
#include "algpak_xelo/CBinaryOpsPlugin.h"
#include "algpak_xelo/CCastingPlugin.h"
#include "algpak_xelo/CConstantImagePlugin.h"
#include "algpak_xelo/CConvexHullPlugin.h"
#include "algpak_xelo/CExtractionPlugin.h"
#include "algpak_xelo/CImageToCsvPlugin.h"
#include "algpak_xelo/CPexaHeaderPlugin.h"
#include "algpak_xelo/CTextSaver.h"
#include "algpak_xelo/CReStackPlugin.h"
#include "algpak_xelo/CExtremaPlugin.h"
#include "algpak_xelo/CFilterOpPlugin.h"
#include "algpak_xelo/CHysteresisPlugin.h"
#include "algpak_xelo/CReconstructionPlugin.h"
#include "algpak_xelo/CMarkAsLabelImagePlugin.h"
#include "algpak_xelo/CMorphologyPlugin.h"
#include "algpak_xelo/CSpreadingPlugin.h"
#include "algpak_xelo/CToggleMappingFilterPlugin.h"
#include "algpak_xelo/CUnaryComplexOpsPlugin.h"
#include "algpak_xelo/CUnaryOpsPlugin.h"
#include "algpak_xelo/CAutoCropPlugin.h"
#include "algpak_xelo/CAxisPermutationPlugin.h"
#include "algpak_xelo/CCropPlugin.h"
#include "algpak_xelo/CPaddingPlugin.h"
#include "algpak_xelo/CShrinkPlugin.h"
#include "algpak_xelo/CEdtPlugin.h"
#include "algpak_xelo/CGeodeticPlugin.h"
#include "algpak_xelo/CLabelQuasiFlatZonesPlugin.h"
#include "algpak_xelo/CLabelingReconstructPlugin.h"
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
#include "algpak_xelo/Utils/ExecuteZarnPlugin.h"
#include "algpak_xelo/XeloCatalogue.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using Xelo::CExecuteZarnPlugin;

// Expected names in catalogue order. The first test compares them with the library index by index
// and then loads them one by one, so a name that is added, moved or respelled in the library has
// to change here at the same position, along with the count of 44 in that test. Upper and lower
// case matter: "togglefilter" and "restack" are lower case throughout, "FilterOp" is not.
const std::vector<std::string> c_catalogue = {
    "UnaryOps", "BinaryOps", "Crop", "AutoCrop", "Padding", "Shrinking", "Cast", "Spreading", "PexaHeader",
    "Constant", "EDT", "Watershed", "Extraction", "LabelingRecon", "FilterByLabeling", "QuasiFlatZones",
    "LabelToVisualization", "Hysteresis", "UnaryComplexOps", "UnaryComplexConjugate", "AxisPermutation",
    "Cooccurrence", "FilterOp", "Morphology", "Extrema", "Geodetic", "Reconstruction", "Skeleton",
    "SkeletonAnalyze", "FFT", "Spectral", "Tortuosity", "ConvexHull", "RotMean", "OpenFoamCellReconstruction",
    "TextSaver", "RotMeanSaver", "Image2CsvSaver", "togglefilter", "restack", "append", "markaslabelimage",
    "removewatersheds", "countneighbors"};

// The classes built so far, by catalogue name.
const std::type_info* BuiltClass(const std::string& name) {
    // The comparison is exact and the returned address points at a type_info object, which lives
    // until the program ends, so callers may keep it without owning it. A new catalogue entry
    // needs a line here as well as one in the name list.
    if (name == "UnaryOps") return &typeid(Xelo::CUnaryOpsPlugin);
    if (name == "BinaryOps") return &typeid(Xelo::CBinaryOpsPlugin);
    if (name == "Cast") return &typeid(Xelo::CCastingPlugin);
    if (name == "Constant") return &typeid(Xelo::CConstantImagePlugin);
    if (name == "append") return &typeid(Xelo::CAppendPlugin);
    if (name == "markaslabelimage") return &typeid(Xelo::CMarkAsLabelImagePlugin);
    // This class and the conjugate one on the next line have no header of their own among the
    // includes; they come in together through the header of the unary complex tool.
    if (name == "UnaryComplexOps") return &typeid(Xelo::CUnaryComplexOpsPlugin);
    if (name == "UnaryComplexConjugate") return &typeid(Xelo::CUnaryComplexConjugatePlugin);
    if (name == "Spreading") return &typeid(Xelo::CSpreadingPlugin);
    if (name == "FilterOp") return &typeid(Xelo::CFilterOpPlugin);
    if (name == "Morphology") return &typeid(Xelo::CMorphologyPlugin);
    if (name == "togglefilter") return &typeid(Xelo::CToggleMappingFilterPlugin);
    if (name == "Hysteresis") return &typeid(Xelo::CHysteresisPlugin);
    if (name == "Extrema") return &typeid(Xelo::CExtremaPlugin);
    if (name == "Reconstruction") return &typeid(Xelo::CReconstructionPlugin);
    if (name == "Crop") return &typeid(Xelo::CCropPlugin);
    if (name == "AutoCrop") return &typeid(Xelo::CAutoCropPlugin);
    if (name == "Padding") return &typeid(Xelo::CPaddingPlugin);
    if (name == "Shrinking") return &typeid(Xelo::CShrinkPlugin);
    if (name == "AxisPermutation") return &typeid(Xelo::CAxisPermutationPlugin);
    if (name == "Extraction") return &typeid(Xelo::CExtractionPlugin);
    if (name == "ConvexHull") return &typeid(Xelo::CConvexHullPlugin);
    if (name == "restack") return &typeid(Xelo::CReStackPlugin);
    // The catalogue name does not always follow from the class name: here the class is CTextSaver,
    // while "Image2CsvSaver" stands for CImageToCsvPlugin and "Shrinking" for CShrinkPlugin. The
    // pairs therefore have to be spelled out and cannot be built from a pattern.
    if (name == "TextSaver") return &typeid(Xelo::CTextSaver);
    if (name == "Image2CsvSaver") return &typeid(Xelo::CImageToCsvPlugin);
    if (name == "PexaHeader") return &typeid(Xelo::CPexaHeaderPlugin);
    if (name == "EDT") return &typeid(Xelo::CEdtPlugin);
    if (name == "Geodetic") return &typeid(Xelo::CGeodeticPlugin);
    if (name == "QuasiFlatZones") return &typeid(Xelo::CLabelQuasiFlatZonesPlugin);
    if (name == "LabelingRecon") return &typeid(Xelo::CLabelingReconstructPlugin);
    if (name == "Watershed") return &typeid(Xelo::CWatershedPlugin);
    if (name == "FilterByLabeling") return &typeid(Xelo::CFilterByLabelingPlugin);
    if (name == "Cooccurrence") return &typeid(Xelo::CCooccurrencePlugin);
    if (name == "Tortuosity") return &typeid(Xelo::CGeometricTortuosityPlugin);
    if (name == "FFT") return &typeid(Xelo::CFFTPlugin);
    if (name == "Spectral") return &typeid(Xelo::CSpectralPlugin);
    if (name == "Skeleton") return &typeid(Xelo::CSkeletonPlugin);
    if (name == "SkeletonAnalyze") return &typeid(Xelo::CSkeletonAnalyzerPlugin);
    if (name == "RotMean") return &typeid(Xelo::CRotMeanPlugin);
    if (name == "RotMeanSaver") return &typeid(Xelo::CRotMeanSaver);
    if (name == "countneighbors") return &typeid(Xelo::CCountNeighborsPlugin);
    if (name == "LabelToVisualization") return &typeid(Xelo::CLabelToVisualizationPlugin);
    if (name == "removewatersheds") return &typeid(Xelo::CRemoveWatershedsPlugin);
    if (name == "OpenFoamCellReconstruction") return &typeid(Xelo::COpenFoamCellReconstructionPlugin);
    // A null result tells the catalogue test that no class is listed for the name; it then expects
    // the loader to throw instead of comparing types.
    return nullptr;
}

TEST(XeloCatalogue, EveryNameInOrderThroughTheLoader) {
    // A hard stop on a wrong size, because the loop below indexes the library and the local list
    // with the same fixed bound and the vector's operator[] does no range check.
    ASSERT_EQ(Xelo::XeloCatalogueSize(), 44);
    for (int i = 0; i < 44; ++i) EXPECT_EQ(Xelo::XeloCatalogueName(i), c_catalogue[i]) << i;

    for (const std::string& name : c_catalogue) {
        // The loader takes library and class in one string joined by "::", for example
        // "algpak_xelo::EDT".
        const std::string full = "algpak_xelo::" + name;
        if (const std::type_info* type = BuiltClass(name)) {
            // Two instances under one name show that the loader makes a new object per call. The
            // caller owns both, so if one shared object came back, the two unique_ptrs would
            // delete it twice.
            std::unique_ptr<CPluginBase> a(GetNewPluginInstance(full.c_str()));
            std::unique_ptr<CPluginBase> b(GetNewPluginInstance(full.c_str()));
            ASSERT_TRUE(a && b) << name;
            // Dereferencing gives the dynamic type, so this compares the class really created
            // behind the CPluginBase pointer. A derived class would not pass as its base.
            EXPECT_TRUE(typeid(*a) == *type) << name;
            EXPECT_NE(a.get(), b.get());
            CValueMap setup;
            a->GetPluginSetup(setup);
            // The two savers, the shrinking tool and the skeleton analysis write no setup at all.
            if (name == "TextSaver" || name == "RotMeanSaver" || name == "Shrinking" || name == "SkeletonAnalyze") {
                // An empty setup is the expected answer for these four, and the continue skips the
                // version checks, which would fail on a map without entries.
                EXPECT_EQ(setup.Size(), 0u);
                continue;
            }
            // The size check comes on top of the entry check, so a plug-in that starts to write a
            // second setup entry fails here even if its version is right.
            EXPECT_EQ(setup.Size(), 1u) << name;
            ASSERT_TRUE(setup.HasEntry("Version")) << name;
            EXPECT_EQ(setup.Entry("Version")->String().String(), "version 1.0.0");
        } else {
            // Not in this build: answered as an unknown name.
            EXPECT_TELV_THROW(delete GetNewPluginInstance(full.c_str()), Generic,
                              "Class '" + name + "' not found in 'algpak_xelo'!");
        }
    }
}

TEST(XeloCatalogue, NamesAreExact) {
    // Near misses: wrong case, a trailing blank, and a class part that repeats the library. The
    // last one is requested as "algpak_xelo::algpak_xelo::UnaryOps", and the expected message
    // names the class 'algpak_xelo::UnaryOps', so the split has to happen at the first "::".
    for (const char* name : {"unaryops", "UnaryOps ", "Restack", "Append", "algpak_xelo::UnaryOps"}) {
        // The delete only matters if a name is found against expectation: the instance is then
        // freed while the missing exception is reported.
        EXPECT_TELV_THROW(delete GetNewPluginInstance((std::string("algpak_xelo::") + name).c_str()), Generic,
                          std::string("Class '") + name + "' not found in 'algpak_xelo'!");
    }
    // The library has no default plug-in: a name without class part fails in the core.
    EXPECT_TRUE(telvtest::Capture([] { delete GetNewPluginInstance("algpak_xelo"); }).family);
}

std::unique_ptr<CImage> Grey8(std::vector<std::uint8_t> v) {
    // The width comes from the number of values, with height and depth 1, so {0, 10, 200, 255}
    // becomes a row of four pixels and the tests can compare plain vectors.
    return MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(static_cast<std::int64_t>(v.size()), 1, 1), v);
}

TEST(XeloRunByName, UnaryOpsComplement) {
    auto input = Grey8({0, 10, 200, 255});
    CImage* before = input.get();
    CValueMap p;
    // The value objects are created with new and handed to the map; nothing in these tests deletes
    // them afterwards.
    p.SetEntry("parameters/operation", new CValueString("Complement"));
    // The runner returns a raw pointer that the caller must release, hence the unique_ptr. The
    // input is passed as a plain pointer and stays with its own unique_ptr.
    std::unique_ptr<CImage> out(CExecuteZarnPlugin::RunPluginImage("algpak_xelo::UnaryOps", &p, input.get(), "scan"));
    ASSERT_NE(out, nullptr);
    // The complement of an 8-bit value is 255 minus the value: 10 gives 245 and 200 gives 55. The
    // next check shows that the result went into a new image and the input kept its pixels.
    EXPECT_EQ(Pixels<std::uint8_t>(*out), (std::vector<std::uint8_t>{255, 245, 55, 0}));
    EXPECT_EQ(Pixels<std::uint8_t>(*input), (std::vector<std::uint8_t>{0, 10, 200, 255}));
    EXPECT_EQ(input.get(), before);
    // Since the run empties the map, a second run with the same map has to set the operation
    // again, as the AddVal part does.
    EXPECT_EQ(p.Size(), 0u);  // the parameters were moved into the run

    // AddVal through the same path.
    p.SetEntry("parameters/operation", new CValueString("AddVal"));
    p.SetEntry("parameters/value", new CValueDouble(10.0));
    out.reset(CExecuteZarnPlugin::RunPluginImage("algpak_xelo::UnaryOps", &p, input.get(), "scan"));
    // The sum is clamped to the 8-bit range: 200 + 10 gives 210, but 255 + 10 stays 255 and does
    // not wrap round to 9.
    EXPECT_EQ(Pixels<std::uint8_t>(*out), (std::vector<std::uint8_t>{10, 20, 210, 255}));
}

TEST(XeloRunByName, ANewImageWithoutInput) {
    CValueMap p;
    p.SetEntry("parameters/dim", new CValueLong(2));
    p.SetEntry("parameters/sizex", new CValueLong(3));
    p.SetEntry("parameters/sizey", new CValueLong(2));
    p.SetEntry("parameters/sizez", new CValueLong(1));
    p.SetEntry("parameters/type", new CValueString("gray16"));
    p.SetEntry("parameters/value", new CValueString("7"));
    // A null input is accepted here because this tool makes its image from the parameters alone,
    // in contrast to the unary tool in the next test.
    std::unique_ptr<CImage> out(CExecuteZarnPlugin::RunPluginImage("algpak_xelo::Constant", &p, nullptr, ""));
    ASSERT_NE(out, nullptr);
    // 3 x 2 x 1 gives six pixels. The fill value is passed as the text "7" and must arrive as the
    // number 7 in 16-bit pixels.
    EXPECT_EQ(Pixels<std::uint16_t>(*out), std::vector<std::uint16_t>(6, 7));
}

TEST(XeloRunByName, RefusedInputsAreNotRun) {
    // Without an image the unary tool refuses; the run stops with a clear error
    // instead of reaching GetData without a document.
    CValueMap p;
    p.SetEntry("parameters/operation", new CValueString("Complement"));
    EXPECT_TELV_THROW(delete CExecuteZarnPlugin::RunPluginImage("algpak_xelo::UnaryOps", &p, nullptr, "x"), Generic,
                      "The plug-in 'algpak_xelo::UnaryOps' does not accept its input.");
    auto input = Grey8({1, 2});
    // The probe refuses although an image is present, which shows that the refusal comes from the
    // plug-in's own answer and not from a null check in the runner. The parameter map is null
    // here, so a run without parameters has to get as far as that answer.
    EXPECT_TELV_THROW(delete CExecuteZarnPlugin::RunPluginImage("xelotest_probes::Refuser", nullptr, input.get(), "x"),
                      Generic, "The plug-in 'xelotest_probes::Refuser' does not accept its input.");
    EXPECT_EQ(Pixels<std::uint8_t>(*input), (std::vector<std::uint8_t>{1, 2}));
    // This name can be created by the loader but the object lacks the plug-in interface, so the
    // error is of the BadType kind, not Generic. The map variant below has to make the same check.
    EXPECT_TELV_THROW(delete CExecuteZarnPlugin::RunPluginImage("xelotest_probes::NotATool", nullptr, input.get(), "x"),
                      BadType, "The object does not support the 'CPluginBase' interface!");
    EXPECT_TELV_THROW(delete CExecuteZarnPlugin::RunPluginMap2("xelotest_probes::NotATool", nullptr, nullptr, ""),
                      BadType, "The object does not support the 'CPluginBase' interface!");
    // A failing GetData reaches the caller; the input stays the caller's.
    p.SetEntry("parameters/operation", new CValueString("DivVal"));
    p.SetEntry("parameters/value", new CValueDouble(0.0));
    const telvtest::ThrownEx e =
        telvtest::Capture([&] { delete CExecuteZarnPlugin::RunPluginImage("algpak_xelo::UnaryOps", &p, input.get(), "x"); });
    EXPECT_TRUE(e.family);
    // The check looks for a fragment of the text, so wording around it may change without breaking
    // the test.
    EXPECT_NE(e.what.find("division by 0"), std::string::npos) << e.what;
    EXPECT_EQ(Pixels<std::uint8_t>(*input), (std::vector<std::uint8_t>{1, 2}));
}

std::string Seen() {
    // For a library that is already loaded, dlopen returns the same instance with a raised
    // reference count, so the record left by the last plug-in run can be read. The matching
    // dlclose gives that count back.
    void* handle = dlopen(TELV_LIB_DIR "/libxelotest_probes.so", RTLD_NOW);
    if (handle == nullptr) return "not loaded";
    auto fn = reinterpret_cast<const char* (*)()>(dlsym(handle, "GetSeen"));
    // The text is copied into a std::string before dlclose, because the returned pointer may
    // belong to the library's memory. A missing library or function gives a readable text instead
    // of a call through null, and the comparison in the test then shows the reason.
    std::string s = fn ? fn() : "no GetSeen";
    dlclose(handle);
    return s;
}

TEST(XeloRunByName, WhatThePluginSeesAndTheViewAnswer) {
    auto input = Grey8({5});
    CValueMap p;
    p.SetEntry("Function", new CValueString("Spread"));
    p.SetEntry("parameters/OutputType", new CValueString("uint16"));
    std::unique_ptr<CValueMap> map(CExecuteZarnPlugin::RunPluginMap2("xelotest_probes::Views", &p, input.get(), "lbl"));
    // The probe's record covers its setup, the input test and the update. With two parameters and
    // an image it reads as here; the second run below, with neither, has to give "init:0 test:-
    // update:0".
    EXPECT_EQ(Seen(), "init:2+Function test:input update:1");
    EXPECT_EQ(p.Size(), 0u);
    // The answer names the run's own document, which is gone after the call:
    // the caller gets a copy it owns.
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Entry("label")->String().String(), "lbl");
    // The content entry holds a pointer to the caller's own image, not a copy of it. The image
    // must therefore outlive any use of this entry, while the map itself belongs to the caller.
    EXPECT_EQ(UnwrapPointer<CImage>(map->Entry("content")), input.get());

    map.reset(CExecuteZarnPlugin::RunPluginMap2("xelotest_probes::Views", nullptr, nullptr, ""));
    EXPECT_EQ(Seen(), "init:0 test:- update:0");
    EXPECT_EQ(map, nullptr);  // the view names no document
}

}  // namespace

namespace {

// GetHistory fills a string passed by reference; returning it by value lets the comparison and its
// failure text use it in one expression.
std::string HistoryOf(const TELV::CImage& image) {
    std::string h;
    TELV::CZarnHeaderTools::GetHistory(image, h);
    return h;
}

// The filter, morphology, spreading and toggle-mapping tools run by name
// through the composite runner, with their history texts.
TEST(XeloRunByName, FilterMorphologySpreadingToggle) {
    using namespace TELV;
    auto input = MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(6, 5, 4), {10, 200, 30, 90});
    // One tool run: the name without the library prefix, a function that fills a fresh parameter
    // map, and the exact history text expected afterwards. A further tool can be covered by adding
    // a row.
    struct StRow {
        const char* name;
        std::function<void(CValueMap&)> settings;
        const char* history;
    };
    // Builds the nested map for a structuring element: a vector with three lengths and a
    // description, stored together under "parameters/StructElement". The inner vector uses the
    // same key name one level deeper. Two rows capture this helper by reference, which holds
    // because it lives as long as the table.
    auto element = [](CValueMap& p, const char* description) {
        auto* se = new CValueMap();
        auto* v = new CValueVector();
        for (int l : {3, 3, 3}) v->PushBack(new CValueLong(l));
        se->SetEntry(CValue_Key("StructElement"), v);
        se->SetEntry(CValue_Key("Description"), new CValueString(description));
        p.SetEntry("parameters/StructElement", se);
    };
    const StRow rows[] = {
        {"FilterOp",
         [](CValueMap& p) {
             // The choice of function sits at the top level of the map and its details under
             // "parameters/". The key of that choice differs by tool: "FilterType" here,
             // "FunctionTypeS" for morphology and toggle mapping, "Function" for spreading.
             p.SetEntry("FilterType", new CValueString("binomial"));
             p.SetEntry("parameters/FilterSize", new CValueLong(5));
             p.SetEntry("parameters/EdgeTreatment", new CValueString("embedded"));
         },
         "filtbin(5,EMB) "},
        {"Morphology",
         [&](CValueMap& p) {
             p.SetEntry("FunctionTypeS", new CValueString("erosion"));
             element(p, "Cube (3) ");
         },
         "erosion(3) "},
        {"togglefilter",
         [&](CValueMap& p) {
             p.SetEntry("FunctionTypeS", new CValueString("erosdila"));
             // The trailing blank in the description counts: the toggle tool copies the text
             // unchanged into its history as "se=Cube (3) ,", while the erosion row shows only
             // "(3) ". The h=0 in the expected text is not set by this row.
             element(p, "Cube (3) ");
         },
         "togglefilter(erosion/dilation,se=Cube (3) ,h=0)"},
        {"Spreading",
         [](CValueMap& p) {
             // No value ranges are given, yet the history names 0 to 255 and 0 to 65535, the full
             // ranges of the two integer types.
             p.SetEntry("Function", new CValueString("Convert"));
             p.SetEntry("parameters/OutputType", new CValueString("uint16"));
             p.SetEntry("parameters/Characteristic", new CValueString("Square"));
         },
         "Convert(uint8(0,255)->uint16(0,65535), Square)"},
    };
    for (const StRow& r : rows) {
        // A new map per row, so no setting of one tool can reach the next.
        CValueMap p;
        r.settings(p);
        std::unique_ptr<CImage> out(
            Xelo::CExecuteZarnPlugin::RunPluginImage(std::string("algpak_xelo::") + r.name, &p, input.get(), "scan"));
        ASSERT_NE(out, nullptr) << r.name;
        // Full equality also means that the history holds this one step and nothing else, although
        // the rows share one input: no run may write into the input's history.
        EXPECT_EQ(HistoryOf(*out), r.history) << r.name;
    }
    // The second pixel still has its starting value after the four runs, so none of them worked in
    // place.
    EXPECT_EQ(Pixels<std::uint8_t>(*input)[1], 200);
}

}  // namespace
