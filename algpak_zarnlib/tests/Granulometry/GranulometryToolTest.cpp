// The "Granulometry" and "GranulometryExport" tools: the result in the
// attributes or in a new image, the parameter gating, the isotropy texts,
// the diameter keys with their three-digit exponent, the four dropped keys
// of exact mode, refused step widths; the export's file read back by pandas,
// its names, its failure box and the old file kept; both run by name in a
// graph.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include "algpak_zarnlib/Granulometry/CGranulometryExportPlugin.h"
#include "algpak_zarnlib/Granulometry/CGranulometryPlugin.h"
#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korlib2core/System/KorInit.h"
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
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/QtApp.h"
#include "telvtest/Regex.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"
#include "telvtest/ToolGraph.h"

namespace granulometrytooltest {

using namespace TELV;

namespace {

// The application and the core's registry (the file dialog keeps its folders there).
QApplication& App() {
    // The lambda of a function-local static runs once per process, so repeated App() calls share
    // one setup. The temporary folder is static too, because the registry path must stay valid for
    // as long as the process uses it.
    static bool started = [] {
        static telvtest::TempDir home;
        // The variable has to be set before KorInit and before the application object exists,
        // otherwise the settings could land in the home folder of whoever runs the tests.
        setenv("XDG_DATA_HOME", home.File("xdg").c_str(), 1);
        KorInit(3);
        return true;
    }();
    (void)started;
    return telvtest::OffscreenApp("algpak_zarnlib_tests");
}

// A disc of radius 5 (2-D) or a ball of radius 4 (3-D) of foreground.
std::unique_ptr<CImage> Disc(bool threeD = false) {
    // The centres are (8,8) and (6,6,6). The disc covers 3 to 13 on a 16-pixel axis and the ball 2
    // to 10 on a 12-pixel axis, so the shape never touches the image border and is cut nowhere.
    const CSize size = threeD ? CSize(12, 12, 12) : CSize(16, 16);
    auto image = std::make_unique<CImage>(IMAGE_BINARY_FG, size);
    ForEachLineWritable<std::uint8_t>(*image, [&](std::uint8_t* line, std::int64_t n, std::int64_t step, std::int64_t y,
                                                  std::int64_t z) {
        for (std::int64_t x = 0; x < n; ++x) {
            // Squared distances are compared, 25 for radius 5 and 16 for radius 4, which avoids a
            // root. For example (11,12) gives 9 + 16 = 25 and is still foreground, while (12,12)
            // gives 32 and is background.
            const double r2 = threeD ? (x - 6) * (x - 6) + (y - 6) * (y - 6) + (z - 6) * (z - 6)
                                     : (x - 8) * (x - 8) + (y - 8) * (y - 8);
            // Neighbouring pixels of a line lie step elements apart, so x has to be scaled before
            // it indexes the line.
            line[x * step] = r2 <= (threeD ? 16.0 : 25.0) ? 1 : 0;
        }
    });
    return image;
}

// The input a tool receives, together with everything it points to. data refers to document and
// document refers to image by plain address, so an StRun must stay where it was built. The members
// are declared in that order so that destruction in reverse removes the referring map before its
// target.
struct StRun {
    std::unique_ptr<CImage> image;
    CValueMap document;
    CValueMap data;
    // Passing a null label leaves the "label" entry out altogether, which is how the fallback name
    // is tested.
    explicit StRun(std::unique_ptr<CImage> img, const char* label = "disc") : image(std::move(img)) {
        if (label) document.SetEntry(CValue_Key("label"), new CValueString(label));
        document.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(image.get()));
        data.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&document));
        // An empty "parameters" map is present from the start. This differs from having no such
        // entry: an empty map sets the tool back to its defaults, a missing one leaves its
        // settings alone.
        data.SetEntry(CValue_Key("parameters"), new CValueMap());
    }
    void Param(const char* key, CValue* value) { data.Entry(CValue_Key("parameters"))->Map()->SetEntry(CValue_Key(key), value); }
    // Looks in the input image's own attributes. Null therefore means that the tool left the input
    // unmarked, which the tests use both for the new-image mode and for refused input.
    const CValueMap* Result() const {
        const CValue* v = zarn::CZarnToolPlugin::FindEntry(image->Attributes(), "Features/Granulometry");
        return v ? v->Map() : nullptr;
    }
};

// Runs the tool quietly (the library's trace and debug lines go to stdout).
void RunTool(CPluginBase& tool, StRun& run, CValueMap& result) {
    // The calls follow the order the tools expect: acceptance test, then taking over the
    // parameters, then the computation. A failing ASSERT leaves only this helper, so callers still
    // have to check what they read from result before using it.
    telvtest::StreamCapture quiet(std::cout);
    ASSERT_TRUE(tool.TestParameters(run.data));
    tool.UpdateParameters(run.data);
    tool.GetData(result);
}

// Gives the history text as a value, so that a whole entry can be compared in one expectation.
std::string History(const CImage& image) {
    std::string h;
    CZarnHeaderTools::GetHistory(image, h);
    return h;
}

}  // namespace

TEST(GranulometryTool, ResultInTheAttributesOrInANewImage) {
    zarn::CGranulometryPlugin tool;
    CValueMap setup;
    tool.GetPluginSetup(setup);
    EXPECT_EQ(setup.GetString(CValue_Key("Version")), CString("version 1.0.0"));

    StRun run(Disc());
    // Spacing is set explicitly to equal values here. Other runs leave it out, which also counts
    // as isotropic.
    CZarnHeaderTools::SetSpacing(*run.image, 1, 1, 1);
    CValueMap result;
    RunTool(tool, run, result);
    const CValueMap* features = run.Result();
    ASSERT_NE(features, nullptr);
    EXPECT_EQ(features->Size(), 2u);  // "data" and "on foreground" only
    EXPECT_TRUE(features->Entry(CValue_Key("on foreground"))->Bool());
    const CValueMap* data = features->Entry(CValue_Key("data"))->Map();
    ASSERT_NE(data, nullptr);
    EXPECT_GT(data->Size(), 0u);
    // Each diameter is stored as the text of its key, so the format is checked for every entry and
    // not just for a sample.
    for (auto it = data->begin(); it != data->end(); ++it)
        EXPECT_TRUE(telvtest::RegexMatch(std::string(it.Key().ToString()), R"(\d\.\d{6}e[+-]\d{3})"))
            << it.Key().ToString();
    // Only a view request, for the focused document's attributes.
    EXPECT_EQ(result.Size(), 1u);
    const CValue* view = result.Entry(CValue_Path("output/views/create/0"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Map()->GetString(CValue_Key("type")), CString("ImageAttributesView"));
    // Addresses are compared, not contents: the view has to refer to the very document that was
    // passed in, not to a copy of it.
    EXPECT_EQ(UnwrapPointer<CValueMap>(view->Map()->Entry(CValue_Key("document"))), &run.document);
    // Without "returnImage" the result lives in the input's attributes, so no document may be
    // offered as well.
    EXPECT_EQ(zarn::CZarnToolPlugin::FindEntry(result, "output/documents"), nullptr);

    // With "returnImage": a new float document, the input untouched.
    StRun second(Disc());
    second.Param("returnImage", new CValueBool(true));
    CValueMap answer;
    RunTool(tool, second, answer);
    // In this mode the attributes go to the new image alone; the input must stay without a result.
    EXPECT_EQ(second.Result(), nullptr);
    // The pointer value in the answer does not own the document, as checked just below, so the
    // test takes it over and deletes it. out points into this document and must not be used after
    // it is gone.
    std::unique_ptr<CValueMap> doc(UnwrapPointer<CValueMap>(answer.Entry(CValue_Path("output/documents/add/0"))));
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(answer.Entry(CValue_Path("output/documents/add/0"))->Pointer()->IsOwned());
    EXPECT_EQ(doc->GetString(CValue_Key("label")), CString("disc"));
    const CImage* out = UnwrapPointer<CImage>(doc->Entry(CValue_Key("content")));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Type(), IMAGE_GREY_F);
    EXPECT_EQ(out->Size(), second.image->Size());
    EXPECT_EQ(History(*out), "granulometry(spherical,fg)");
    EXPECT_NE(zarn::CZarnToolPlugin::FindEntry(out->Attributes(), "Features/Granulometry/data"), nullptr);
    // The two modes exclude each other: a new document comes without a view request.
    EXPECT_EQ(zarn::CZarnToolPlugin::FindEntry(answer, "output/views"), nullptr);
}

// Binning and the filter are gated by "experimental", and flags and numbers count only when they
// have the exact value type. Each case compares the tool's settings, the history text and the
// stored entries, so that the three cannot drift apart.
TEST(GranulometryTool, GatingOfBinningAndFilter) {
    struct StCase {
        const char* name;
        std::vector<std::pair<const char*, CValue*>> params;
        // The value StepWidth() should report afterwards; -1.0 stands for exact mode without
        // binning, which is why the checks below ask for c.step > 0.
        double step;
        bool filter;
        const char* history;
    };
    // The parameter values are created once here and then handed to the map of a single run, so a
    // case must not be run twice.
    std::vector<StCase> cases;
    cases.push_back({"binning without experimental",
                     {{"dobinning", new CValueBool(true)}, {"stepwidth", new CValueDouble(0.5)}, {"returnImage", new CValueBool(true)}},
                     -1.0, false, "granulometry(spherical,fg)"});
    // The only case in which all gates are open. The history then names the background and appends
    // the step width and the filter, in that order.
    cases.push_back({"experimental, binned, filtered, background",
                     {{"experimental", new CValueBool(true)}, {"dobinning", new CValueBool(true)},
                      {"stepwidth", new CValueDouble(0.5)}, {"medialaxispoint-filtered", new CValueBool(true)},
                      {"onForeground", new CValueBool(false)}, {"returnImage", new CValueBool(true)}},
                     0.5, true, "granulometry(spherical,bg,stepwidth=0.5,medialaxispoint-filtered)"});
    // The long 2 is not converted to 2.0. Although both flags are set, the tool falls back to
    // exact mode.
    cases.push_back({"a step width given as a long counts as absent",
                     {{"experimental", new CValueBool(true)}, {"dobinning", new CValueBool(true)},
                      {"stepwidth", new CValueLong(2)}, {"returnImage", new CValueBool(true)}},
                     -1.0, false, "granulometry(spherical,fg)"});
    // The long 1 is not taken as true, so "dobinning" and the valid step width 2.0 are ignored
    // along with it.
    cases.push_back({"experimental given as a long",
                     {{"experimental", new CValueLong(1)}, {"dobinning", new CValueBool(true)},
                      {"stepwidth", new CValueDouble(2.0)}, {"returnImage", new CValueBool(true)}},
                     -1.0, false, "granulometry(spherical,fg)"});
    for (StCase& c : cases) {
        SCOPED_TRACE(c.name);
        zarn::CGranulometryPlugin tool;
        StRun run(Disc());
        for (auto& [key, value] : c.params) run.Param(key, value);
        CValueMap answer;
        RunTool(tool, run, answer);
        // Settings are read after the whole run, so this also shows that GetData leaves them as
        // UpdateParameters set them.
        EXPECT_EQ(tool.StepWidth(), c.step);
        EXPECT_EQ(tool.MedialAxisFiltered(), c.filter);
        std::unique_ptr<CValueMap> doc(UnwrapPointer<CValueMap>(answer.Entry(CValue_Path("output/documents/add/0"))));
        ASSERT_NE(doc, nullptr);
        const CImage* out = UnwrapPointer<CImage>(doc->Entry(CValue_Key("content")));
        EXPECT_EQ(History(*out), c.history);
        const CValue* features = zarn::CZarnToolPlugin::FindEntry(out->Attributes(), "Features/Granulometry");
        ASSERT_NE(features, nullptr);
        // The "stepwidth" entry must be absent in exact mode, not present with -1, because a
        // reader of the attributes tells the modes apart by its presence.
        EXPECT_EQ(features->Map()->HasEntry(CValue_Key("stepwidth")), c.step > 0);
        if (c.step > 0) {
            EXPECT_EQ(features->Map()->Entry(CValue_Key("stepwidth"))->Double(), c.step);
        }
        EXPECT_EQ(features->Map()->HasEntry(CValue_Key("medialaxispoint-filtered")), c.filter);
    }
    // A later run with parameters but without "experimental" resets both.
    zarn::CGranulometryPlugin tool;
    // One tool object takes all the following updates, since the point is what it keeps from one
    // call to the next: 1.5 is set, reset to -1.0 by an empty map, set again, and then kept.
    StRun run(Disc());
    run.Param("experimental", new CValueBool(true));
    run.Param("dobinning", new CValueBool(true));
    run.Param("stepwidth", new CValueDouble(1.5));
    tool.UpdateParameters(run.data);
    EXPECT_EQ(tool.StepWidth(), 1.5);
    StRun plain(Disc());
    tool.UpdateParameters(plain.data);
    EXPECT_EQ(tool.StepWidth(), -1.0);
    // Without "parameters" nothing changes.
    tool.UpdateParameters(run.data);
    CValueMap bare;
    // This map is built by hand because StRun always adds "parameters", and the entry has to be
    // missing here.
    bare.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&run.document));
    tool.UpdateParameters(bare);
    EXPECT_EQ(tool.StepWidth(), 1.5);
}

// Every refusal must come before the first write: the exception leaves both the answer map and the
// attributes of the input empty.
TEST(GranulometryTool, RefusalsWriteNothing) {
    struct StCase {
        const char* name;
        bool threeD;
        std::vector<double> spacing;  // empty: none
        // NaN marks "no step width" because infinity is itself a tested value; isnan tells the two
        // apart, so infinity does reach the tool.
        double step;                  // the step width given with binning, NaN: none
        const char* message;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const StCase cases[] = {
        {"3-D, z differs", true, {1, 1, 2}, NAN,
         "Only isotropic pixels are supported, but spacing is (1.000000,1.000000,2.000000)."},
        {"3-D, y differs", true, {1, 3, 3}, NAN,
         "Only isotropic pixels are supported, but spacing is (1.000000,3.000000,3.000000)."},
        {"2-D, y differs", false, {1, 2, 1}, NAN, "Only isotropic pixels are supported, but spacing is (1.000000,2.000000)."},
        {"infinite step width", false, {}, inf, "Invalid step width 'inf', it must be a finite number."},
        {"a 3 x 3 block: exact mode drops all three diameters", false, {}, NAN, "Image is empty or structur is too thin."},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CImage> image = Disc(c.threeD);
        // The block case is recognised by the word "block" in its name. If the name loses that
        // word, the disc is used instead and the expected refusal does not occur.
        if (std::string(c.name).find("block") != std::string::npos) {
            image = std::make_unique<CImage>(IMAGE_BINARY_FG, CSize(7, 7));
            ForEachLineWritable<std::uint8_t>(*image, [](std::uint8_t* l, std::int64_t n, std::int64_t s, std::int64_t y,
                                                         std::int64_t) {
                // Foreground is 2 to 4 on both axes, a 3 x 3 square in the middle of 7 x 7 pixels
                // with a background margin of two on each side.
                for (std::int64_t x = 0; x < n; ++x) l[x * s] = (x >= 2 && x <= 4 && y >= 2 && y <= 4) ? 1 : 0;
            });
        }
        if (!c.spacing.empty()) CZarnHeaderTools::SetSpacing(*image, c.spacing[0], c.spacing[1], c.spacing[2]);
        StRun run(std::move(image));
        if (!std::isnan(c.step)) {
            run.Param("experimental", new CValueBool(true));
            run.Param("dobinning", new CValueBool(true));
            run.Param("stepwidth", new CValueDouble(c.step));
        }
        zarn::CGranulometryPlugin tool;
        CValueMap result;
        telvtest::StreamCapture quiet(std::cout);
        // The steps of RunTool are written out because GetData is expected to throw and has to be
        // called inside Raises. The input still passes TestParameters: spacing, step width and
        // thin structures are judged only during the computation.
        ASSERT_TRUE(tool.TestParameters(run.data));
        tool.UpdateParameters(run.data);
        EXPECT_TRUE(telvtest::Raises([&] { tool.GetData(result); },
                                     {telvtest::ExKind::Generic, c.message, "CGranulometryPlugin"}));
        // Checked after the exception, so an answer that was filled in part before the refusal
        // would show up here.
        EXPECT_EQ(result.Size(), 0u);
        EXPECT_EQ(run.Result(), nullptr);
    }
    // No spacing counts as isotropic; a document without a text label is "Granulometry".
    StRun unlabelled(Disc(), nullptr);
    unlabelled.Param("returnImage", new CValueBool(true));
    zarn::CGranulometryPlugin tool;
    CValueMap answer;
    RunTool(tool, unlabelled, answer);
    std::unique_ptr<CValueMap> doc(UnwrapPointer<CValueMap>(answer.Entry(CValue_Path("output/documents/add/0"))));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetString(CValue_Key("label")), CString("Granulometry"));
    // Another pixel type: not offered, and GetData writes nothing.
    StRun grey(std::make_unique<CImage>(IMAGE_GREY_8, CSize(8, 8)));
    // The tool has just finished a successful run. Calling UpdateParameters and GetData despite
    // the refusal shows that it does not answer with the image or result of that earlier run.
    EXPECT_FALSE(tool.TestParameters(grey.data));
    tool.UpdateParameters(grey.data);
    CValueMap nothing;
    tool.GetData(nothing);
    EXPECT_EQ(nothing.Size(), 0u);
}

TEST(GranulometryTool, DiameterKeys) {
    // 12.5 is 1.25 times ten to the first, written with six decimals and an exponent filled up to
    // three digits, hence "+001". Exponents that already have three digits, as in 2.5e100, stay
    // unchanged.
    EXPECT_EQ(zarn::FormatDiameterKey(12.5, 9), "1.250000e+001");
    EXPECT_EQ(zarn::FormatDiameterKey(0.0, 8), "0.000000e+000");
    EXPECT_EQ(zarn::FormatDiameterKey(2.0, 8), "2.000000e+000");
    EXPECT_EQ(zarn::FormatDiameterKey(0.001, 8), "1.000000e-003");
    EXPECT_EQ(zarn::FormatDiameterKey(1.5e6, 14), "01.500000e+006");  // padding shows from one million on
    EXPECT_EQ(zarn::FormatDiameterKey(2.5e100, 8), "2.500000e+100");
    // Diameters whose texts read back as one float share one entry.
    const float a = 2.0f, b = std::nextafter(2.0f, 3.0f);
    const auto keys = zarn::DiameterKeys({{0.0f, 7}, {a, 4}, {b, 5}, {12.5f, 1}});
    ASSERT_EQ(keys.size(), 3u);
    // The counts of merged diameters are added, 4 + 5 = 9, so no pixel is lost. The four inputs
    // leave three entries.
    EXPECT_EQ(keys.at(2.0f), (std::pair<std::string, std::uint64_t>{"2.000000e+000", 9}));
    EXPECT_EQ(keys.at(12.5f).first, "1.250000e+001");
    EXPECT_EQ(keys.at(0.0f).first, "0.000000e+000");
}

TEST(GranulometryExport, FileReadBackByPandasAndItsFailures) {
    // The export opens a file dialog and message boxes, which need the application object, so this
    // has to come first.
    App();
    // Only the last extension is replaced, so "a.b.c" keeps "a.b". A name that already ends in
    // ".csv" is kept as it is, but the comparison is case-sensitive: "res.CSV" is treated like any
    // other extension.
    EXPECT_EQ(zarn::ProposedGranulometryFileName("sample.tif"), "sample_granulometry.csv");
    EXPECT_EQ(zarn::ProposedGranulometryFileName("a.b.c"), "a.b_granulometry.csv");
    EXPECT_EQ(zarn::ProposedGranulometryFileName(""), "_granulometry.csv");
    EXPECT_EQ(zarn::ProposedGranulometryFileName("res.csv"), "res.csv");
    EXPECT_EQ(zarn::ProposedGranulometryFileName("res.CSV"), "res_granulometry.csv");

    telvtest::TempDir dir;
    // A result whose keys are 2, 10 and 3.5, given out of order; a label with a quote.
    StRun run(Disc(), "say \"disc\".tif");
    CValueMap result;
    auto* data = new CValueMap();
    // As texts these keys sort as 10, 2, 3.5, because "1.0" comes before "2.0". The file must list
    // them by value as 2, 3.5, 10, so an export that simply walked the keys as text would fail the
    // table check below.
    data->SetEntry(CValue_Key("1.000000e+001"), new CValueLong(3));
    data->SetEntry(CValue_Key("2.000000e+000"), new CValueLong(40));
    data->SetEntry(CValue_Key("3.500000e+000"), new CValueLong(12));
    result.SetEntry(CValue_Key("data"), data);
    result.SetEntry(CValue_Key("on foreground"), new CValueBool(false));
    // The attributes get a copy of their own. result is a local object that is used again further
    // down for the direct call of WriteGranulometryCsv.
    run.image->Attributes().SetEntry(CValue_Path("Features/Granulometry"), result.Clone(CValue::TF_NONE));

    zarn::CGranulometryExportPlugin tool;
    ASSERT_TRUE(tool.TestParameters(run.data));
    tool.UpdateParameters(run.data);
    EXPECT_TRUE(tool.HoldsResult());
    std::vector<std::string> proposed;
    // Both lambdas below capture by reference. Changing path therefore steers the next dialog, and
    // an empty path stands for a cancelled one.
    std::string path = dir.File("out.csv");
    CFileDialog::SetChooser([&](const CFileDialog::StRequest& r) {
        proposed.push_back(r.start.toStdString());
        return path.empty() ? QStringList() : QStringList{QString::fromStdString(path)};
    });
    std::vector<std::string> boxes;
    // Questions are answered Yes (overwrite) or Cancel (retry), boxes Ok.
    CDialogHook::SetHandler([&](QDialog& dialog) {
        // A box without a given button returns null for it, so the kind of box is told by its
        // buttons. Yes is asked for first, so that an overwrite question is agreed to even if it
        // also offers Cancel.
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        boxes.push_back(box ? (box->windowTitle() + " | " + box->text()).toStdString() : "dialog");
        if (box && box->button(QMessageBox::Yes)) return static_cast<int>(QMessageBox::Yes);
        if (box && box->button(QMessageBox::Cancel)) return static_cast<int>(QMessageBox::Cancel);
        return static_cast<int>(QMessageBox::Ok);
    });
    CValueMap answer;
    const std::string firstErr = telvtest::CaptureStderr([&] { tool.GetData(answer); });
    EXPECT_EQ(answer.Size(), 0u);
    ASSERT_EQ(proposed.size(), 1u) << firstErr << (boxes.empty() ? "" : boxes[0]);
    // The proposal comes from the label, quotes included, with ".tif" replaced by the suffix.
    EXPECT_NE(proposed[0].find("say \"disc\"_granulometry.csv"), std::string::npos) << proposed[0];
    EXPECT_TRUE(boxes.empty());

    const std::string text = telvtest::ReadFile(path);
    EXPECT_EQ(text.rfind("# ZARN-CSV ", 0), 0u) << text;
    // A quote inside a quoted field is written twice, so say "disc".tif becomes "say
    // ""disc"".tif". The stored false for "on foreground" appears as the word "background".
    EXPECT_NE(text.find("\"filename\"=\"say \"\"disc\"\".tif\";\"on foreground\"=\"background\";"), std::string::npos)
        << text;
    // Diameters are written in short form, 2 and not 2.000000e+000, and an empty line closes the
    // table.
    EXPECT_NE(text.find("\"diameter\";\"count\"\n2;40\n3.5;12\n10;3\n\n"), std::string::npos) << text;
    if (telvtest::PeerPresent(telvtest::PythonHas("pandas"), "python3-pandas")) {
        // The third word of the first line is the number of header lines. The script requires
        // exactly that many leading lines to start with '#', then lets pandas skip them as
        // comments and compares the columns as numbers.
        const auto r = telvtest::RunPython(
            "import sys, pandas\n"
            "f = open(sys.argv[1]).read().splitlines()\n"
            "n = int(f[0].split()[2])\n"
            "assert all(l.startswith('#') for l in f[:n]) and not f[n].startswith('#'), 'header count'\n"
            "t = pandas.read_csv(sys.argv[1], sep=';', comment='#')\n"
            "print(list(t.columns), list(t['diameter']), list(t['count']))\n",
            {path});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("['diameter', 'count'] [2.0, 3.5, 10.0] [40, 12, 3]"), std::string::npos) << r.output;
    }

    // Cancelling the dialog writes nothing and shows nothing.
    std::filesystem::remove(path);
    const std::string kept = path;
    path.clear();
    tool.GetData(answer);
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_TRUE(boxes.empty());

    // A target the file layer refuses (a folder named like the file; the
    // dialog's overwrite question answered Yes): the box, no exception, and
    // the folder stays as it was.
    boxes.clear();
    path = dir.File("taken.csv");
    std::filesystem::create_directory(path);
    // The file inside makes the folder non-empty, so any attempt to remove or replace the folder
    // would be noticed when this file is read back.
    telvtest::WriteFile(path + "/inside", "kept\n");
    std::string err = telvtest::CaptureStderr([&] { EXPECT_NO_THROW(tool.GetData(answer)); });
    ASSERT_FALSE(boxes.empty());
    // Only the last box is compared, because the overwrite question may have been recorded before
    // it.
    EXPECT_EQ(boxes.back(), "Save Error | Could not save csv file.");
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(telvtest::ReadFile(path + "/inside"), "kept\n");
    // An existing file is replaced whole by a new export.
    boxes.clear();
    // Back to the first target, which now exists with other content, so the dialog's overwrite
    // question may come up and is answered Yes.
    path = kept;
    telvtest::WriteFile(kept, "old content\n");
    EXPECT_NO_THROW(tool.GetData(answer));
    EXPECT_NE(telvtest::ReadFile(kept).find("\"diameter\";\"count\"\n2;40\n3.5;12\n10;3\n\n"), std::string::npos);
    // Writing into a folder that does not exist fails with the tool's text.
    EXPECT_TRUE(telvtest::Raises(
        [&] { zarn::WriteGranulometryCsv(dir.File("missing/out.csv"), *run.image, result, "x"); },
        {telvtest::ExKind::Generic, "Can't open file for writing.", "CGranulometryPlugin"}));
    // The failed write must not have created the folder on the way.
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));

    // A document without a result: not offered, and nothing held from before.
    StRun other(Disc());
    // The tool still holds the earlier result at this point. UpdateParameters has to drop it even
    // though the document was refused, or a later export would save the values of another image.
    EXPECT_FALSE(tool.TestParameters(other.data));
    tool.UpdateParameters(other.data);
    EXPECT_FALSE(tool.HoldsResult());
    // Chooser and handler refer to local variables of this test, so they must be removed before
    // those go out of scope and another test opens a dialog.
    CFileDialog::ClearChooser();
    CDialogHook::ClearHandler();
}

// Both tools by name in a graph: LoadImage -> tool -> SaveImage.
TEST(GranulometryTool, ByNameInAGraph) {
    telvtest::TempDir dir;
    CImageIO::Save(dir.File("disc.pexa").c_str(), *Disc());
    auto params = std::make_unique<CValueMap>();
    params->SetEntry(CValue_Key("returnImage"), new CValueBool(true));
    {
        telvtest::StreamCapture quiet(std::cout);
        // The exception is caught to put its formatted text into the failure message; FAIL then
        // ends the test before the missing output file is loaded.
        try {
            telvtest::RunToolGraph("algpak_zarnlib::Granulometry", dir.File("disc.pexa"), dir.File("sizes.pexa"),
                                   std::move(params));
        } catch (const CException& e) {
            FAIL() << e.FormattedWhat();
        }
    }
    // The image is read back from disk, so float type and history are shown to survive saving and
    // loading as well.
    std::unique_ptr<CImage> sizes(CImageIO::Load(dir.File("sizes.pexa").c_str()));
    EXPECT_EQ(sizes->Type(), IMAGE_GREY_F);
    EXPECT_EQ(History(*sizes), "granulometry(spherical,fg)");
    // Without "returnImage" the input, with its new attributes, goes on.
    std::unique_ptr<CPGraph> graph;
    {
        telvtest::StreamCapture quiet(std::cout);
        // The graph is declared outside this block because the passed image is read from it after
        // the capture has ended.
        graph = telvtest::RunToolGraph("algpak_zarnlib::Granulometry", dir.File("disc.pexa"), "");
    }
    const CImage* passed = telvtest::GraphImage(*graph, 2);
    ASSERT_NE(passed, nullptr);
    EXPECT_NE(zarn::CZarnToolPlugin::FindEntry(passed->Attributes(), "Features/Granulometry/data"), nullptr);
    // A grey image is refused, not passed as a success.
    CImageIO::Save(dir.File("grey.pexa").c_str(), CImage(IMAGE_GREY_8, CSize(8, 8)));
    // Used directly, the tool merely gives an empty answer for a grey image. In a graph that would
    // look like success, so the node raises an error that names both the node and the tool.
    EXPECT_EQ(telvtest::FormattedWhatOf([&] {
                  telvtest::RunToolGraph("algpak_zarnlib::Granulometry", dir.File("grey.pexa"), dir.File("x.pexa"));
              }),
              "TELV::CPGraph::Run: (In Node '1'): TELV::CToolNode::Run: The tool 'algpak_zarnlib::Granulometry' does "
              "not accept the input.");
}

}  // namespace granulometrytooltest
