// The feature-image tool: which feature maps it offers, the choice in the
// generated dialog (answered through the dialog hook), the feature image of
// object and grey-value maps, and that other results in "Features" (the
// fibre directions, a granulometry) do not hide the usable maps.
#include <gtest/gtest.h>

#include <cstdio>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>

#include "FiberTestUtil.h"
#include "algpak_zarnlib/FiberDirections/FeatureMapToFeatureImagePlugin.h"
#include "korgui/CDialogHook.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/QtApp.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using fibretest::Document;
using fibretest::Get;

namespace {

// Widgets need a QApplication, so this has to run before the first dialog is built.
QApplication& App() { return telvtest::OffscreenApp("algpak_zarnlib_tests"); }

// An object feature map of n objects: "volume" = 10 * label, "kind" a text.
CValueMap* ObjectMap(int n) {
    // Voxel counts and means differ for each label, so a value read from the wrong column or row
    // shows up.
    auto* m = new CValueMap();
    m->SetEntry(CValue_Key("maximum label"), new CValueLong(n));
    m->SetEntry(CValue_Key("no. of objects"), new CValueLong(n));
    for (int label = 1; label <= n; ++label) {
        auto* o = new CValueMap();
        o->SetEntry(CValue_Key("object"), new CValueString(std::to_string(label).c_str()));
        o->SetEntry(CValue_Key("status"), new CValueString("ok"));
        o->SetEntry(CValue_Key("no. of voxels"), new CValueLong(label * 10));
        // Halves are exact in binary, so the tests may compare these means with EXPECT_EQ after
        // the conversion to float.
        o->SetEntry(CValue_Key("mean"), new CValueDouble(label + 0.5));
        char key[32];
        std::snprintf(key, sizeof key, "object %d", label);
        m->SetEntry(CValue_Key(key, true, true), o);
    }
    return m;
}

// A grey-value feature map with entries for 0..last, numbered with the given
// width: "volume fraction" = grey value / 1000.
CValueMap* GreyMap(int last, int width) {
    // Entries start at 0, hence last + 1 grey values: last = 255 gives 256.
    auto* m = new CValueMap();
    m->SetEntry(CValue_Key("no. of grayvalues"), new CValueLong(last + 1));
    for (int g = 0; g <= last; ++g) {
        char key[32];
        // The width pads with zeros: grey value 7 becomes "grayvalue 007" with width 3 and
        // "grayvalue 00007" with width 5.
        std::snprintf(key, sizeof key, "grayvalue %0*d", width, g);
        auto* e = new CValueMap();
        // Skips the ten characters of "grayvalue " and leaves the padded digits, such as "007".
        e->SetEntry(CValue_Key("grayvalue"), new CValueString(key + 10));
        e->SetEntry(CValue_Key("status"), new CValueString("ok"));
        e->SetEntry(CValue_Key("volume fraction"), new CValueDouble(g / 1000.0));
        m->SetEntry(CValue_Key(key, true, true), e);
    }
    return m;
}

// Builds a document whose "Features" attribute holds the given values under the given names. The
// values need not be maps, which the refusal test uses. The "loaded" entry gives the history a
// start, so the tests can see that the tool appends to it.
std::unique_ptr<Document> WithFeatures(std::initializer_list<std::pair<const char*, CValue*>> maps) {
    auto doc = std::make_unique<Document>("labels.pexa", std::make_unique<CImage>(IMAGE_GREY_32, CSize(4, 4, 4)));
    CZarnHeaderTools::AddToHistory(*doc->image, "loaded");
    auto* features = new CValueMap();
    for (const auto& [name, map] : maps) features->SetEntry(CValue_Key(name, true, true), map);
    doc->image->Attributes().SetEntry(CValue_Key("Features"), features);
    return doc;
}

// Reads a feature image, where x is the label or grey value and y the feature.
float Pixel(const CImage& img, std::int64_t x, std::int64_t y) { return telvtest::At<float>(img, x, y); }

// The row of a feature in a feature image.
std::int64_t Row(const CImage& img, const std::string& feature) {
    // The tool lists its row names in "Image/y-keys"; the position in that list is the row. A
    // missing name is recorded as a failure and answered with 0, so the test goes on, reading the
    // label row.
    const CValueVector& keys = *img.Attributes().Entry(CValue_Key("Image/y-keys"), true)->Vector();
    for (unsigned i = 0; i < keys.Size(); ++i)
        if (feature == keys.Entry(CValue_Key(i), true)->String().c_str()) return i;
    ADD_FAILURE() << "no row " << feature;
    return 0;
}

// What one run left behind: the added document (null when there was none), the number of dialogs,
// the names offered and the printed text.
struct ToolRun {
    std::unique_ptr<CValueMap> document;
    int dialogs = 0;
    std::vector<std::string> offered;
    std::string out;
};

// Runs the tool; a dialog is answered by choosing `choice` (empty: cancel).
ToolRun RunTool(Document& doc, const std::string& choice = "") {
    ToolRun run;
    // Set before the tool runs, as its dialog opens inside GetData. It captures the local run by
    // reference and must therefore be cleared before this function returns.
    CDialogHook::SetHandler([&](QDialog& dlg) {
        ++run.dialogs;
        auto* combo = dlg.findChild<QComboBox*>();
        // Cancelling leaves before the names are collected, so offered stays empty in that case.
        if (combo == nullptr || choice.empty()) return int(QDialog::Rejected);
        for (int i = 0; i < combo->count(); ++i) run.offered.push_back(combo->itemText(i).toStdString());
        // A name that is not offered gives index -1, which deselects the box instead of choosing
        // another map.
        combo->setCurrentIndex(combo->findText(QString::fromStdString(choice)));
        return int(QDialog::Accepted);
    });
    CFeatureMapToFeatureImagePlugin tool;
    tool.UpdateParameters(*fibretest::Input(doc));
    CValueMap result;
    run.out = telvtest::CaptureStdout([&] { tool.GetData(result); });
    CDialogHook::ClearHandler();
    run.document = fibretest::Adopt(result, "output/documents/add/0");
    // Without a document the tool must have written nothing else either.
    if (!run.document) {
        EXPECT_EQ(result.Size(), 0u);
    }
    return run;
}

// Gives each test a fresh library start and a data directory of its own. The members are built
// before SetUp runs, so the environment variable already points into the temporary directory when
// KorInit is called.
class FeatureToImage : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        TELV::KorInit(3);
    }
    void TearDown() override { TELV::KorExit(); }
    // Declared before m_xdg, whose initializer reads its path; the reverse order of destruction
    // restores the variable before the directory goes.
    telvtest::TempDir m_home;
    telvtest::ScopedEnv m_xdg{"XDG_DATA_HOME", m_home.Path() + "/xdg"};
};

}  // namespace

// A single usable map leaves nothing to choose, so the image must come without a question.
TEST_F(FeatureToImage, OneObjectMapNeedsNoDialog) {
    auto doc = WithFeatures({{"objects", ObjectMap(3)}});
    CFeatureMapToFeatureImagePlugin tool;
    EXPECT_TRUE(tool.TestParameters(*fibretest::Input(*doc)));
    ToolRun run = RunTool(*doc);
    EXPECT_EQ(run.dialogs, 0);
    ASSERT_NE(run.document, nullptr);
    EXPECT_EQ(std::string(run.document->EntryString(CValue_Key("label")).c_str()), "labels.pexa");
    const CImage& img = *fibretest::ContentOf(*run.document);
    EXPECT_EQ(img.Type(), IMAGE_GREY_F);
    // Labels 0 to 3 make four columns; column 0 is the background.
    ASSERT_EQ(img.Size()[0], 4);
    const std::int64_t volume = Row(img, "no. of voxels"), mean = Row(img, "mean");
    for (int label = 1; label <= 3; ++label) {
        // Row 0 holds the label itself.
        EXPECT_EQ(Pixel(img, label, 0), float(label));
        EXPECT_EQ(Pixel(img, label, volume), float(label * 10));
        EXPECT_EQ(Pixel(img, label, mean), float(label + 0.5));
    }
    std::string history;
    CZarnHeaderTools::GetHistory(img, history);
    EXPECT_EQ(history, "loaded features2image(\"objects\")");
    EXPECT_EQ(run.out.rfind("objects\n", 0), 0u) << run.out;  // the candidates, then the converter's texts
}

// The maps are handed over as B, A and must be offered as A, B. They differ in size, three columns
// for B against four for A, so the width alone shows which one was converted.
TEST_F(FeatureToImage, SeveralMapsAreOfferedInNameOrder) {
    auto doc = WithFeatures({{"B", ObjectMap(2)}, {"A", ObjectMap(3)}});
    ToolRun chosen = RunTool(*doc, "B");
    EXPECT_EQ(chosen.dialogs, 1);
    EXPECT_EQ(chosen.offered, (std::vector<std::string>{"A", "B"}));
    ASSERT_NE(chosen.document, nullptr);
    const CImage& img = *fibretest::ContentOf(*chosen.document);
    EXPECT_EQ(img.Size()[0], 3);  // labels 0..2 of map B
    std::string history;
    CZarnHeaderTools::GetHistory(img, history);
    EXPECT_EQ(history, "loaded features2image(\"B\")");
    EXPECT_EQ(chosen.out.rfind("A\nB\n", 0), 0u) << chosen.out;

    // The empty choice makes the handler reject the dialog: it is shown once and no document
    // follows.
    ToolRun cancelled = RunTool(*doc);
    EXPECT_EQ(cancelled.dialogs, 1);
    EXPECT_EQ(cancelled.document, nullptr);
}

// The digits in the entry names decide the width of the image, not the number of entries: 13
// entries with five digits still expect 10001 columns.
TEST_F(FeatureToImage, GreyValueMapsKeepEveryGreyValue) {
    struct Case {
        int last, width;
        std::int64_t columns;
    };
    // 8-bit maps are numbered with three digits, 16-bit maps with five.
    for (const Case& c : {Case{255, 3, 256}, Case{300, 5, 10001}, Case{12, 5, 10001}}) {
        auto doc = WithFeatures({{"FieldFeaturesOverGrayvalue", GreyMap(c.last, c.width)}});
        ToolRun run = RunTool(*doc);
        ASSERT_NE(run.document, nullptr) << c.last;
        const CImage& img = *fibretest::ContentOf(*run.document);
        EXPECT_EQ(img.Size()[0], c.columns);
        const std::int64_t row = Row(img, "volume fraction");
        // Samples a low, a middle and the last grey value, for 255 that is 1, 127 and 255.
        // Thousandths are not exact in binary, hence the tolerant comparison.
        for (int g : {1, c.last / 2, c.last}) EXPECT_FLOAT_EQ(Pixel(img, g, row), g / 1000.0f) << g;
        // The source keeps its map as it was.
        EXPECT_EQ(Get(doc->image->Attributes(), "Features/FieldFeaturesOverGrayvalue/maximum label"), nullptr);
    }
    // The temporary owner frees the map at the end of the statement.
    EXPECT_EQ(GrayvalueMaximumLabel(*std::unique_ptr<CValueMap>(GreyMap(65535, 5))), 65535);
}

// Two results of other kinds stand beside one object map. They are reported in the log and
// skipped, and with one candidate left the tool again runs without a dialog.
TEST_F(FeatureToImage, OtherResultsDoNotHideTheMaps) {
    auto* granulometry = new CValueMap();
    granulometry->SetEntry(CValue_Key("on foreground"), new CValueBool(true));
    granulometry->SetEntry(CValue_Key("diameters/1.0"), new CValueLong(4));
    auto* fibres = new CValueMap();
    fibres->SetEntry(CValue_Key("Fiber radius"), new CValueDouble(2.0));
    fibres->SetEntry(CValue_Key("Field/Status"), new CValueString("ok"));
    auto doc = WithFeatures({{"FiberDirections", fibres}, {"Granulometry", granulometry}, {"labelled objects of the scan", ObjectMap(2)}});
    CFeatureMapToFeatureImagePlugin tool;
    std::string log;
    bool usable = false;
    log = telvtest::CaptureStdout([&] { usable = tool.TestParameters(*fibretest::Input(*doc)); });
    EXPECT_TRUE(usable);
    // The name is expected twice in a row because a map is tried as an object map first and then
    // as a grey-value map.
    EXPECT_NE(log.find("FiberDirections is not an OBJECT map\nFiberDirections is not a GRAYVALUE map\n"),
              std::string::npos)
        << log;
    ToolRun run = RunTool(*doc);
    EXPECT_EQ(run.dialogs, 0);
    ASSERT_NE(run.document, nullptr);
    EXPECT_EQ(run.out.rfind("labelled objects of the scan\n", 0), 0u) << run.out;
}

// Covers three ways of having nothing to convert: no "Features" at all, "Features" with plain
// values instead of maps, and parameters without a document.
TEST_F(FeatureToImage, NoUsableMapNoTool) {
    Document none("plain", std::make_unique<CImage>(IMAGE_GREY_8, CSize(3, 3)));
    CFeatureMapToFeatureImagePlugin tool;
    EXPECT_FALSE(tool.TestParameters(*fibretest::Input(none)));
    auto scalars = WithFeatures({{"count", new CValueLong(3)}, {"name", new CValueString("x")}});
    EXPECT_FALSE(tool.TestParameters(*fibretest::Input(*scalars)));
    // Running the tool in spite of the refusal must stay silent: no dialog and, as RunTool checks,
    // an empty result.
    ToolRun run = RunTool(*scalars);
    EXPECT_EQ(run.document, nullptr);
    EXPECT_EQ(run.dialogs, 0);
    CValueMap empty;
    EXPECT_FALSE(tool.TestParameters(empty));
}
