// The frame of the Zarn tools: the catalogue and the library's only export,
// its globals, the intake of the derivative, linear-distance and relation
// tools (which images, which settings, never a throw from TestParameters),
// the frame's shared steps and the flooding-mode names.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"
#include "algpak_zarnlib/Frame/FloodingModes.h"
#include "algpak_zarnlib/Frame/ZarnCatalogue.h"
#include "algpak_zarnlib/Frame/ZarnIntakes.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "ZarnSpectral/RegisterFftwClient.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace {

// A focused document over an image, in a data map as a host builds it.
struct StContext {
    std::unique_ptr<CImage> image;
    CValueMap document;
    CValueMap data;
    StContext(const IImage::CType& type, const CSize& size) : image(std::make_unique<CImage>(type, size)) {
        document.SetEntry(CValue_Key("label"), new CValueString("scan"));
        document.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(image.get()));
        data.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&document));
    }
    void Param(const char* key, CValue* value) { data.SetEntry(CValue_Path((std::string("parameters/") + key).c_str()), value); }
};

// The intakes with a work that does nothing: the work is the tools' own.
struct CDerivative : zarn::CPartialDerivativeIntake {
    void Run(CValueMap&) override {}
};
struct CLinear : zarn::CLinearDistanceTransformationIntake {
    void Run(CValueMap&) override {}
};
struct CRelation : zarn::CPointwiseRelationIntake {
    void Run(CValueMap&) override {}
};

// A tool that runs the frame's shared steps: the isotropy check, a float copy
// with its range, the label and the answer document.
class CProbeTool : public zarn::CZarnToolPlugin {
public:
    CProbeTool() : CZarnToolPlugin("ProbePlugin", "CProbePlugin") {}
    TToolParam<bool> m_view{*this, "view", false};

private:
    bool AcceptsImage(const CImage& image) override { return HasDimension(image, 2, 3); }
    void Run(CValueMap& result) override {
        CImage* image = FocusedImage();
        if (image == nullptr) return;
        CheckIsotropic(*image);
        if (m_view()) {
            RequestAttributesView(result);
            return;
        }
        auto copy = std::make_unique<CImage>(IMAGE_GREY_F, image->Size());
        CImage* answer = copy.get();
        // The source's attributes come first (they drop its range), then the result's range.
        AddImageDocument(result, LabelOr("unnamed"), std::move(copy), image, CString("probe()"));
        SetMinMax(*answer, -1.5, 2.5);
    }
};

}  // namespace

TEST(ZarnCatalogue, TwentyFourNamesInOrderAndOnlyOneExport) {
    const std::vector<std::string> names = {
        "SegmNiblack",      "SegmSauvola",       "Granulometry",
        "LocalFiberDirections", "LocalFiberDirectionsDialog", "Skeleton",
        "EuclideanSkeleton", "ExactMedialAxis",  "ExactBisector",
        "MarkSimplePoints", "LocalEulerNumber",  "VoronoiEdtPlugin",
        "PartialDerivative", "PointwiseRelation", "GaussFilter",
        "SphericalMorphology", "LinearDt",       "FeatureToImage",
        "ConvexifyObjects", "FieldFeaturesGrayValueImage", "Watershed",
        "GranulometryExport", "LocalFiberDirectionsExport", "CylinderMask"};
    ASSERT_EQ(zarn::ZarnCatalogueSize(), 24);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(zarn::ZarnCatalogueName(i), names[i]) << i;

    void* library = dlopen("libalgpak_zarnlib.so", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<TelvCreatePluginInstanceExFn>(dlsym(library, "CreatePluginInstanceEx"));
    ASSERT_NE(create, nullptr);
    // The export lives in this library; the other entry points of a plug-in
    // library are not defined here (a lookup may still find those of the
    // core and image libraries it links).
    const auto definedHere = [](void* symbol) {
        Dl_info info{};
        return symbol != nullptr && dladdr(symbol, &info) != 0 && info.dli_fname != nullptr &&
               std::string(info.dli_fname).find("libalgpak_zarnlib.so") != std::string::npos;
    };
    EXPECT_TRUE(definedHere(reinterpret_cast<void*>(create)));
    for (const char* other : {"CreatePluginInstance", "ListPlugins", "GetPluginList", "GetLibrarySetup"})
        EXPECT_FALSE(definedHere(dlsym(library, other))) << other;

    // Every built tool answers its name with a plug-in that writes the
    // version; names not built yet answer null, as unknown ones do.
    int built = 0;
    for (const std::string& name : names) {
        std::unique_ptr<IPluginObject> object(create(name.c_str()));
        if (!object) continue;
        ++built;
        auto* tool = dynamic_cast<CPluginBase*>(object.get());
        ASSERT_NE(tool, nullptr) << name;
        CValueMap setup;
        setup.SetEntry(CValue_Key("Version"), new CValueString("old"));
        tool->GetPluginSetup(setup);
        EXPECT_EQ(setup.GetString(CValue_Key("Version")), CString("version 1.0.0")) << name;
    }
    std::printf("%d of 24 tools built\n", built);
    // Whole names only, byte by byte, case-sensitive.
    for (const char* wrong : {"granulometry", "Granulometry ", " Granulometry", "GRANULOMETRY", "GaussFilterPlugin",
                              "gaussfilter", "", "algpak_zarnlib::Granulometry", "CGranulometryPlugin"})
        EXPECT_EQ(std::unique_ptr<IPluginObject>(create(wrong)), nullptr) << wrong;
    EXPECT_EQ(create(nullptr), nullptr);
    dlclose(library);
}

TEST(ZarnCatalogue, GlobalsMadeAtLoad) {
    EXPECT_EQ(zarn::GranulometryFeatureKey(), CString("Features/Granulometry"));
    // The FFT-client guard reports, when the library goes, a client that was
    // never deregistered: a process that loads the library reports once more
    // than one that loads only the Zarn libraries it links (which keep guards
    // of their own).
    const auto reports = [](const std::string& libraries) {
        const std::string script =
            "import ctypes, re, subprocess, sys\n"
            "d = sys.argv[1]\n"
            "names = sys.argv[2].split()\n"
            "if names == ['linked']:\n"
            "    out = subprocess.run(['readelf', '-d', d + 'libalgpak_zarnlib.so'], capture_output=True, text=True).stdout\n"
            "    names = re.findall(r'\\[(libZarn[^]]*)\\]', out)\n"
            "libs = [ctypes.CDLL(d + n, mode=ctypes.RTLD_GLOBAL) for n in names]\n"
            "ctypes.CDLL(d + 'libZarnSpectral.so')._ZN4TELV19CRegisterFftwClient4LockEv()\n";
        std::vector<std::string> argv;
#if defined(__SANITIZE_ADDRESS__)
        // Python loads the sanitized libraries only behind the sanitizer's
        // runtimes; its own allocations are not ours to check.
        const auto runtime = [](const std::string& name) {
            std::string path = telvtest::RunProgram({"gcc", "-print-file-name=" + name}).output;
            while (!path.empty() && path.back() == '\n') path.pop_back();
            return path;
        };
        argv = {"env", "LD_PRELOAD=" + runtime("libasan.so") + " " + runtime("libubsan.so"), "ASAN_OPTIONS=detect_leaks=0"};
#endif
        argv.insert(argv.end(), {TELV_PYTHON, "-c", script, std::string(TELV_LIB_DIR) + "/", libraries});
        const std::string out = telvtest::RunProgram(argv).output;
        int count = 0;
        const std::string line = "Not all FFTW clients have been deregistered, which will cause memory leaks.\n";
        for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++count;
        EXPECT_EQ(out.size(), count * line.size()) << out;
        return count;
    };
    const int linked = reports("linked");
    EXPECT_GE(linked, 1);
    EXPECT_GE(linked, reports("libZarnSpectral.so"));
    EXPECT_EQ(reports("libalgpak_zarnlib.so"), linked + 1);
}

// Which focused images each intake takes; a context it cannot use is a false
// answer, never an exception.
TEST(ZarnIntake, ImagesTakenAndContextsRefused) {
    struct StCase {
        const IImage::CType* type;
        CSize size;
        bool derivative, linear, relation;
    };
    const StCase cases[] = {
        {&IMAGE_GREY_F, CSize(4, 3), true, false, true},
        {&IMAGE_GREY_F, CSize(4, 3, 2), true, false, true},
        {&IMAGE_GREY_F, CSize(4), false, false, true},
        {&IMAGE_GREY_16, CSize(4, 3), false, false, true},
        {&IMAGE_GREY_8, CSize(4, 3, 2), false, false, true},
        {&IMAGE_GREY_32, CSize(4, 3), false, false, true},
        {&IMAGE_BINARY_FG, CSize(4), false, true, true},
        {&IMAGE_BINARY_FG, CSize(4, 3, 2), false, true, true},
        {&IMAGE_COMPLEX_F, CSize(4, 3), false, false, true},
        {&IMAGE_RGB_8, CSize(4, 3), false, false, false},
        {&IMAGE_BINARY_BG, CSize(4, 3), false, false, false},
        {&IMAGE_GREY_D, CSize(4, 3), false, false, false},
    };
    CDerivative derivative;
    CLinear linear;
    CRelation relation;
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.type->ToString() + std::string(" ") + c.size.ToString());
        StContext context(*c.type, c.size);
        EXPECT_EQ(derivative.TestParameters(context.data), c.derivative);
        EXPECT_EQ(linear.TestParameters(context.data), c.linear);
        EXPECT_EQ(relation.TestParameters(context.data), c.relation);
    }

    // Contexts none can use.
    StContext good(IMAGE_GREY_F, CSize(4, 3));
    std::vector<std::pair<std::string, std::unique_ptr<CValueMap>>> bad;
    bad.emplace_back("no input", std::make_unique<CValueMap>());
    auto text = std::make_unique<CValueMap>();
    text->SetEntry(CValue_Path("input/documents/focused"), new CValueString("scan"));
    bad.emplace_back("focused is a text", std::move(text));
    auto notMap = std::make_unique<CValueMap>();
    notMap->SetEntry(CValue_Key("input"), new CValueLong(3));
    bad.emplace_back("input is no map", std::move(notMap));
    auto docsNotMap = std::make_unique<CValueMap>();
    docsNotMap->SetEntry(CValue_Path("input/documents"), new CValueString("x"));
    bad.emplace_back("documents is no map", std::move(docsNotMap));
    auto nullDoc = std::make_unique<CValueMap>();
    nullDoc->SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(nullptr));
    bad.emplace_back("null document", std::move(nullDoc));
    CValueMap noContent, nullContent, textContent;
    nullContent.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(nullptr));
    textContent.SetEntry(CValue_Key("content"), new CValueString("image"));
    const std::pair<const char*, CValueMap*> documents[] = {
        {"no content", &noContent}, {"null content", &nullContent}, {"content is a text", &textContent}};
    for (const auto& [name, document] : documents) {
        auto data = std::make_unique<CValueMap>();
        data->SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(document));
        bad.emplace_back(name, std::move(data));
    }
    for (const auto& [name, data] : bad) {
        SCOPED_TRACE(name);
        for (CPluginBase* tool : std::initializer_list<CPluginBase*>{&derivative, &linear, &relation})
            EXPECT_NO_THROW(EXPECT_FALSE(tool->TestParameters(*data)));
    }
}

TEST(ZarnIntake, SettingsTakenOnlyWithTheirKind) {
    StContext context(IMAGE_GREY_F, CSize(4, 3));
    CDerivative derivative;
    EXPECT_EQ(derivative.OrderX(), 1);
    context.Param("orderx", new CValueDouble(2.0));  // a double is not taken
    context.Param("ordery", new CValueLong(3));
    context.Param("orderz", new CValueLong(-2));     // no range here
    derivative.UpdateParameters(context.data);
    EXPECT_EQ(derivative.OrderX(), 1);
    EXPECT_EQ(derivative.OrderY(), 3);
    EXPECT_EQ(derivative.OrderZ(), -2);
    EXPECT_EQ(derivative.FocusedDocument(), &context.document);
    // A later call without parameters and without a focused document keeps both.
    CValueMap empty;
    derivative.UpdateParameters(empty);
    EXPECT_EQ(derivative.OrderY(), 3);
    EXPECT_EQ(derivative.FocusedDocument(), &context.document);

    // Linear distance: the flags and the direction's normalisation. The
    // embedded flag starts false.
    CLinear linear;
    EXPECT_EQ(linear.Direction(), 'x');
    EXPECT_FALSE(linear.ComputeOnForeground());
    EXPECT_FALSE(linear.EmbeddedEdgeTreatment());
    EXPECT_TRUE(linear.ComputeExactValues());
    const std::pair<const char*, char> directions[] = {
        {"x", 'x'}, {"X", 'x'}, {"xaxis", 'x'}, {"Y-direction", 'y'}, {"y", 'y'}, {"Z", 'z'}, {"z", 'z'},
        {"zebra", 'z'}, {"q", 'x'}, {"a", 'x'}, {"w", 'x'}, {"", 'x'}, {"W", 'x'}, {"[", 'x'}, {"\xC0", 'x'}};
    for (const auto& [text, axis] : directions) {
        SCOPED_TRACE(text);
        StContext c(IMAGE_BINARY_FG, CSize(4, 3));
        c.Param("direction", new CValueString(text));
        c.Param("compute on foreground", new CValueBool(true));
        c.Param("embedded edge treatment", new CValueLong(1));  // not a bool: ignored
        c.Param("compute exact values", new CValueBool(false));
        linear.UpdateParameters(c.data);
        EXPECT_EQ(linear.Direction(), axis);
        EXPECT_TRUE(linear.ComputeOnForeground());
        EXPECT_FALSE(linear.EmbeddedEdgeTreatment());
        EXPECT_FALSE(linear.ComputeExactValues());
    }
    // A "parameters" entry that is no map is the value model's error.
    StContext notMap(IMAGE_BINARY_FG, CSize(4, 3));
    notMap.data.SetEntry(CValue_Key("parameters"), new CValueString("x"));
    EXPECT_TRUE(telvtest::Capture([&] { linear.UpdateParameters(notMap.data); }).family);
}

TEST(ZarnIntake, RelationTakesItsSecondImageAfresh) {
    StContext context(IMAGE_GREY_8, CSize(4, 3));
    CImage second(IMAGE_GREY_8, CSize(4, 3));
    CRelation relation;
    context.Param("Image2", new CValuePointer<CImage>(&second));
    relation.UpdateParameters(context.data);
    EXPECT_EQ(relation.SecondImage(), &second);
    // A run without "Image2" has none: no stale image from the run before.
    StContext plain(IMAGE_GREY_8, CSize(4, 3));
    relation.UpdateParameters(plain.data);
    EXPECT_EQ(relation.SecondImage(), nullptr);

    // "input" without the focused path: the value model's missing entry.
    CValueMap noDocuments;
    noDocuments.SetEntry(CValue_Key("input"), new CValueMap());
    EXPECT_TRUE(telvtest::Raises([&] { relation.UpdateParameters(noDocuments); },
                                 {telvtest::ExKind::BadParam, "Missing element at subkey 'documents'!"}));
    // "Image2" that points at no image: the unwrapping's error.
    StContext wrong(IMAGE_GREY_8, CSize(4, 3));
    wrong.Param("Image2", new CValueString("second"));
    EXPECT_TRUE(telvtest::Capture([&] { relation.UpdateParameters(wrong.data); }).family);
}

TEST(ZarnFrame, SharedStepsOfATool) {
    CProbeTool tool;
    CValueMap setup;
    tool.GetPluginSetup(setup);
    EXPECT_EQ(setup.GetString(CValue_Key("Version")), CString("version 1.0.0"));
    EXPECT_EQ(setup.GetString(CValue_Key("PluginName")), CString("CProbePlugin"));

    // Isotropy: both messages with printf's six decimals; no spacing counts as isotropic.
    struct StSpacing {
        CSize size;
        double x, y, z;
        const char* message;  // null: accepted
    };
    const StSpacing spacings[] = {
        {CSize(4, 3, 2), 1, 1, 2, "Only isotropic pixels are supported, but spacing is (1.000000,1.000000,2.000000)."},
        {CSize(4, 3, 2), 1, 2, 2, "Only isotropic pixels are supported, but spacing is (1.000000,2.000000,2.000000)."},
        {CSize(4, 3), 1, 2, 2, "Only isotropic pixels are supported, but spacing is (1.000000,2.000000)."},
        {CSize(4, 3), 0.5, 0.5, 7, nullptr},
        {CSize(4, 3, 2), 0.25, 0.25, 0.25, nullptr},
    };
    for (const StSpacing& s : spacings) {
        StContext c(IMAGE_GREY_8, s.size);
        CZarnHeaderTools::SetSpacing(*c.image, s.x, s.y, s.z);
        ASSERT_TRUE(tool.TestParameters(c.data));
        tool.UpdateParameters(c.data);
        CValueMap result;
        if (s.message) {
            EXPECT_TRUE(telvtest::Raises([&] { tool.GetData(result); },
                                         {telvtest::ExKind::Generic, s.message, "ProbePlugin"}));
            EXPECT_FALSE(result.HasEntry(CValue_Key("output")));
        } else {
            tool.GetData(result);
            std::unique_ptr<CValueMap> doc(UnwrapPointer<CValueMap>(result.Entry(CValue_Path("output/documents/add/0"))));
            ASSERT_NE(doc, nullptr);
            // The answer points at the document without owning it.
            EXPECT_FALSE(result.Entry(CValue_Path("output/documents/add/0"))->Pointer()->IsOwned());
            EXPECT_EQ(doc->GetString(CValue_Key("label")), CString("scan"));
            const CImage* image = UnwrapPointer<CImage>(doc->Entry(CValue_Key("content")));
            ASSERT_NE(image, nullptr);
            EXPECT_TRUE(doc->Entry(CValue_Key("content"))->Pointer()->IsOwned());
            CValueVector range;
            ASSERT_TRUE(CZarnHeaderTools::GetMetaInfo(*image, "MINMAX", range));
            EXPECT_EQ(range.Entry(CValue_Key(0))->Double(), -1.5);
            EXPECT_EQ(range.Entry(CValue_Key(1))->Double(), 2.5);
            std::string history;
            ASSERT_TRUE(CZarnHeaderTools::GetHistory(*image, history));
            EXPECT_EQ(history, "probe()");
        }
    }
    // Without a text label the tool's own; the view request names the document.
    StContext c(IMAGE_GREY_8, CSize(4, 3));
    c.document.SetEntry(CValue_Key("label"), new CValueLong(5));
    tool.UpdateParameters(c.data);
    CValueMap result;
    tool.GetData(result);
    std::unique_ptr<CValueMap> doc(UnwrapPointer<CValueMap>(result.Entry(CValue_Path("output/documents/add/0"))));
    EXPECT_EQ(doc->GetString(CValue_Key("label")), CString("unnamed"));
    c.Param("view", new CValueBool(true));
    tool.UpdateParameters(c.data);
    CValueMap viewResult;
    tool.GetData(viewResult);
    const CValue* view = viewResult.Entry(CValue_Path("output/views/create/0"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Map()->GetString(CValue_Key("type")), CString("ImageAttributesView"));
    EXPECT_EQ(UnwrapPointer<CValueMap>(view->Map()->Entry(CValue_Key("document"))), &c.document);
    EXPECT_FALSE(viewResult.HasEntry(CValue_Path("output/documents")));
}

TEST(ZarnFloodingModes, NamesToNumbers) {
    const std::pair<const char*, int> cases[] = {{"Normal", 0},   {"NoOfVoxel", 1}, {"MinGreyValue", 2},
                                                 {"MinDepth", 3}, {"normal", -1},   {"Normal ", -1},
                                                 {"", -1},        {"MinDepth\n", -1}, {"NOOFVOXEL", -1}};
    for (const auto& [name, mode] : cases) EXPECT_EQ(zarn::FloodingModeFromName(name), mode) << name;
    EXPECT_EQ(zarn::FloodingModeFromName(nullptr), -1);
}
