// The fibre-direction export: the file's comment line, header and rows (read
// back with pandas), the proposed names, the status line, the message boxes
// of its failures, and that a failed or empty export leaves an existing file
// as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QtWidgets/QMessageBox>

#include "FiberTestUtil.h"
#include "algpak_zarnlib/FiberDirections/LocalFiberDirectionsExportPlugin.h"
#include "algpak_zarnlib/FiberDirections/LocalFiberDirectionsPlugin.h"
#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korlib2core/System/KorInit.h"
#include "telvtest/QtApp.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"

namespace fiberdirectionsexporttest {

using namespace TELV;
using fibretest::Document;
using fibretest::Get;
using zarn::CLocalFiberDirectionsExportPlugin;
using zarn::FiberDirectionsCsv;
using zarn::StFiberExportChoice;

namespace {

// Qt needs a QApplication before any widget is built, so both the fixture and the single tests
// call this before they touch a dialog.
QApplication& App() { return telvtest::OffscreenApp("algpak_zarnlib_tests"); }

// The save dialog keeps its folders in the registry of a started core.
class FiberDirectionsExport : public ::testing::Test {
protected:
    // The members are built before this runs, so XDG_DATA_HOME already points into the temporary
    // folder when the core starts. TearDown in turn stops the core before the variable and the
    // folder are given up.
    void SetUp() override {
        App();
        TELV::KorInit(3);
        // A fatal assertion in SetUp keeps the test body from running, so no test meets a save
        // dialog without its registry.
        ASSERT_TRUE(TELV::KorState() & TELV::KOR_REGISTRY);
    }
    void TearDown() override { TELV::KorExit(); }
    // Must stay declared before m_xdg, whose initializer reads m_home.Path(); members are built in
    // declaration order.
    telvtest::TempDir m_home;
    telvtest::ScopedEnv m_xdg{"XDG_DATA_HOME", m_home.Path() + "/xdg"};
};

// Builds one direction entry of the kind used for the field, a subfield or a profile. The map is
// returned as a raw pointer for the caller to hand straight to SetEntry.
CValueMap* Direction(const char* status) {
    auto* m = new CValueMap();
    // Two equal letters mark a diagonal element: "xx" gets 0.5 and "xy" gets 0.1. The values are
    // fillers, not a normalised tensor, as the diagonal sums to 1.5.
    for (const char* k : {"xx", "xy", "xz", "yy", "yz", "zz"})
        m->SetEntry(CValue_Key((std::string("Orientation tensor/") + k).c_str()), new CValueDouble(k[0] == k[1] ? 0.5 : 0.1));
    m->SetEntry(CValue_Key("Anisotropy value"), new CValueDouble(0.75));
    m->SetEntry(CValue_Key("Status"), new CValueString(status));
    return m;
}

// A result as the orientation library leaves it, built by hand.
std::unique_ptr<CValueMap> Features(bool subfields, bool profiles, const CValue* otsu = nullptr) {
    auto f = std::make_unique<CValueMap>();
    f->SetEntry(CValue_Key("Field"), Direction("ok"));
    f->SetEntry(CValue_Key("Fiber radius"), new CValueDouble(2.0));
    // The factor may be text instead of a number, as when a mask image was given. A passed value
    // is cloned, so the caller's own can live on the stack; null gives 1.25.
    f->SetEntry(CValue_Key("Otsu factor"), otsu ? otsu->Clone() : new CValueDouble(1.25));
    f->SetEntry(CValue_Key("Border"), new CValueLong(3));
    if (subfields) {
        auto* s = new CValueMap();
        s->SetEntry(CValue_Key("(00,00,00)", true, true), Direction("ok"));
        s->SetEntry(CValue_Key("(50,00,00)", true, true), Direction("ok"));
        // A plain number lying among the direction maps. It must end up in the comment line and
        // not as a row, which the row counts in the tests below check.
        s->SetEntry(CValue_Key("Subfield size"), new CValueDouble(50.0));
        f->SetEntry(CValue_Key("Subfields"), s);
    }
    if (profiles) {
        auto* x = new CValueMap();
        x->SetEntry(CValue_Key("(02)", true, true), Direction("ok"));
        f->SetEntry(CValue_Key("Averaged Profile/x-Direction"), x);
    }
    return f;
}

// Splits at '\n' and drops it. "a\nb" and "a\nb\n" both give two lines, empty text gives none, and
// a '\r' stays in its line. A line break inside a quoted cell also splits, which the quoting test
// relies on.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Message boxes shown during a scope; questions are answered Yes.
struct Boxes {
    std::vector<std::pair<std::string, std::string>> shown;
    Boxes() {
        // The handler holds this object's address, so a Boxes must stay where it was built. The
        // destructor removes the handler before that address goes stale.
        CDialogHook::SetHandler([this](QDialog& d) {
            auto* box = qobject_cast<QMessageBox*>(&d);
            // A dialog that is not a message box is turned down and leaves no trace in shown.
            if (box == nullptr) return int(QDialog::Rejected);
            shown.emplace_back(box->windowTitle().toStdString(), box->text().toStdString());
            // Yes lets an overwrite question pass, so a file that survives an export was kept by
            // the export itself and not by a refusal here.
            return int(box->icon() == QMessageBox::Question ? QMessageBox::Yes : QMessageBox::Ok);
        });
    }
    ~Boxes() { CDialogHook::ClearHandler(); }
};

// Stands in for the user at the save dialog: it notes the file name offered and answers with a
// fixed path. An empty answer returns an empty list, which counts as cancelling.
struct Chooser {
    std::vector<std::string> proposed;
    explicit Chooser(const std::string& answer) {
        // The answer is captured by copy because the handler outlives the constructor's reference
        // parameter.
        CFileDialog::SetChooser([this, answer](const CFileDialog::StRequest& r) {
            // Just the last path component is kept, so the tests do not depend on the folder the
            // dialog starts in.
            proposed.push_back(std::filesystem::path(r.start.toStdString()).filename().string());
            return answer.empty() ? QStringList() : QStringList{QString::fromStdString(answer)};
        });
    }
    ~Chooser() { CFileDialog::ClearChooser(); }
};

// A document whose image carries the features under "Features/FiberDirections".
std::unique_ptr<Document> WithFeatures(const std::string& label, std::unique_ptr<CValueMap> features,
                                       const CSize& size = CSize(20, 20, 10)) {
    auto doc = std::make_unique<Document>(label, std::make_unique<CImage>(IMAGE_GREY_8, size));
    // release() gives the map up to the image's attributes, so the features live as long as the
    // document's image.
    doc->image->Attributes().SetEntry(CValue_Key("Features/FiberDirections"), features.release());
    return doc;
}

// Runs the plugin once with the three choices as its parameters. The result map must stay empty
// whether the export succeeds, fails or is cancelled, since the output is the file and the
// messages.
void Export(Document& doc, bool field, bool subfields, bool profiles) {
    auto* p = new CValueMap();
    p->SetEntry(CValue_Key("export_field"), new CValueBool(field));
    p->SetEntry(CValue_Key("export_subfields"), new CValueBool(subfields));
    p->SetEntry(CValue_Key("export_profiles"), new CValueBool(profiles));
    CLocalFiberDirectionsExportPlugin plugin;
    plugin.UpdateParameters(*fibretest::Input(doc, {}, p));
    CValueMap result;
    plugin.GetData(result);
    EXPECT_EQ(result.Size(), 0u);
}

}  // namespace

TEST(FiberDirectionsCsv, CommentHeaderAndRows) {
    auto features = Features(false, false);
    // The default choice exports the field alone, so three lines are due: comment, header and one
    // row.
    const auto lines = Lines(FiberDirectionsCsv(*features, StFiberExportChoice{}, CSize(200, 200, 100)));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "# Fiber radius: 2, Otsu factor: 1.25, Border: 3, Image size: (200,200,100)");
    // rfind with start position 0 can match at the beginning only, which makes it a prefix test.
    EXPECT_EQ(lines[1].rfind("\"ID\";", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("\"Orientation tensor/xx\""), std::string::npos);
    EXPECT_NE(lines[1].find("\"Number of subfields\""), std::string::npos);
    EXPECT_EQ(lines[2].rfind("\"Field\";", 0), 0u) << lines[2];
    // This asks for an "n/a" cell somewhere in the row, without saying in which column.
    EXPECT_NE(lines[2].find("\"n/a\""), std::string::npos);
    EXPECT_NE(lines[2].find("\"field\""), std::string::npos);

    // Subfields asked for but absent: no subfield items or rows.
    const auto none = Lines(FiberDirectionsCsv(*features, StFiberExportChoice{true, true, false}, CSize(200, 200)));
    ASSERT_EQ(none.size(), 3u);
    // A size given by two numbers has depth 1, and the comment line prints it as a third value.
    EXPECT_EQ(none[0], "# Fiber radius: 2, Otsu factor: 1.25, Border: 3, Image size: (200,200,1)");

    // Profiles only, without profiles: nothing to write.
    EXPECT_EQ(FiberDirectionsCsv(*features, StFiberExportChoice{false, false, true}, CSize(200, 200, 100)), "");

    CValueString maskText("n/a (user-specified mask image)");
    auto masked = Features(true, true, &maskText);
    const auto all = Lines(FiberDirectionsCsv(*masked, StFiberExportChoice{true, true, true}, CSize(100, 100, 100)));
    // Comment and header make 2, then 1 field row, 2 subfield rows and 1 profile row, 6 in all.
    ASSERT_EQ(all.size(), 2u + 1u + 2u + 1u);
    EXPECT_EQ(all[0], "# Subfield size: 50, Fiber radius: 2, Otsu factor: n/a (user-specified mask image), Border: 3, "
                      "Image size: (100,100,100)");
    std::vector<std::string> ids;
    // The ids hold commas but no semicolon, so cutting at the first ';' yields the whole quoted
    // id.
    for (std::size_t i = 2; i < all.size(); ++i) ids.push_back(all[i].substr(0, all[i].find(';')));
    // Sorting leaves the order of the rows open. In byte order '(' comes before 'F' and 'F' before
    // 'X', which gives the expected list.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"\"(00,00,00)\"", "\"(50,00,00)\"", "\"Field\"", "\"X-Profile (02)\""}));
    for (std::size_t i = 2; i < all.size(); ++i) {
        if (all[i].rfind("\"(", 0) == 0) {
            EXPECT_NE(all[i].find("\"subfield\""), std::string::npos);
        }
        if (all[i].rfind("\"X-", 0) == 0) {
            EXPECT_NE(all[i].find("\"profile\""), std::string::npos);
        }
    }
}

TEST(FiberDirectionsCsv, ProposedFileNames) {
    // The last extension is replaced by the suffix, so "a.b.c" becomes "a.b_fiberdirections.csv".
    // A label already ending in .csv is kept as it is, and an empty one leaves the bare suffix.
    const std::pair<const char*, const char*> cases[] = {
        {"sample.pexa", "sample_fiberdirections.csv"}, {"scan", "scan_fiberdirections.csv"},
        {"", "_fiberdirections.csv"}, {"sample.csv", "sample.csv"}, {"a.b.c", "a.b_fiberdirections.csv"}};
    for (const auto& [label, name] : cases) EXPECT_EQ(zarn::FiberDirectionsFileName(label), name) << label;
}

TEST_F(FiberDirectionsExport, ToolResultsReadBackWithPandas) {
    App();
    if (!telvtest::PeerPresent(telvtest::PythonHas("pandas"), "python3-pandas")) return;
    // The cylinders get the same radius, 2.0, that is passed to the tool as fiber_radius below.
    Document doc("fibres.pexa", fibretest::Cylinders(CSize(48, 48, 48), 2.0));
    {
        auto* p = new CValueMap();
        p->SetEntry(CValue_Key("fiber_radius"), new CValueDouble(2.0));
        p->SetEntry(CValue_Key("use_subfields"), new CValueBool(true));
        for (const char* k : {"subfield_x", "subfield_y", "subfield_z"}) p->SetEntry(CValue_Key(k), new CValueLong(20));
        CLocalFiberDirectionsPlugin tool;
        tool.UpdateParameters(*fibretest::Input(doc, {}, p));
        CValueMap result;
        tool.GetData(result);
    }
    // The tool leaves its features on the image, not in the result map, so they outlast the tool's
    // scope and the export can find them there.
    const CValueMap& features = *Get(doc.image->Attributes(), "Features/FiberDirections")->Map();
    unsigned subfields = 0;
    // Counts the map entries alone, as plain values such as the subfield size are no subfields.
    // This count is what the exported table is compared with.
    for (auto it = Get(features, "Subfields")->Map()->begin(); it != Get(features, "Subfields")->Map()->end(); ++it)
        if (it.Value()->GenericType() == CValue::VALTYPE_MAP) ++subfields;
    ASSERT_GT(subfields, 0u);

    telvtest::TempDir dir;
    const std::string path = dir.File("out.csv");
    Chooser chooser(path);
    Boxes boxes;
    const std::string out = telvtest::CaptureStdout([&] { Export(doc, true, true, true); });
    EXPECT_EQ(chooser.proposed, std::vector<std::string>{"fibres_fiberdirections.csv"});
    // The target does not exist yet, so not even an overwrite question may appear.
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_NE(out.find("LocalFiberDirectionsExportPlugin( field subfields profiles ): Saving '" + path + "' ... ok"),
              std::string::npos)
        << out;

    // With comment='#' pandas skips the first line and takes the next as header. The script prints
    // four lines, which are checked in turn below.
    const auto r = telvtest::RunPython(R"(
import sys, pandas
t = pandas.read_csv(sys.argv[1], sep=';', comment='#')
print(t.columns[0], len(t), len(t.columns))
print(t[t.ID == 'Field']['Entry type'].iloc[0], t[t.ID == 'Field']['Number of subfields'].iloc[0])
print((t['Entry type'] == 'subfield').sum(), (t['Entry type'] == 'profile').sum())
print(abs(t[t.ID == 'Field']['Mean fiber direction/x'].iloc[0]))
)",
                                       {path});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto lines = Lines(r.output);
    ASSERT_GE(lines.size(), 4u) << r.output;
    std::istringstream first(lines[0]);
    std::string id;
    unsigned rows = 0, columns = 0;
    first >> id >> rows >> columns;
    EXPECT_EQ(id, "ID");
    EXPECT_GT(columns, 10u);
    EXPECT_EQ(lines[1], "field " + std::to_string(subfields));
    std::istringstream third(lines[2]);
    unsigned sub = 0, prof = 0;
    third >> sub >> prof;
    EXPECT_EQ(sub, subfields);
    EXPECT_GT(prof, 0u);
    // One field row plus the subfield and profile rows must account for the whole table, so no row
    // has another entry type.
    EXPECT_EQ(rows, 1 + sub + prof);
    // The expected x component is 1/sqrt(2), about 0.707. The script takes its absolute value
    // because a fibre axis has no preferred sign.
    EXPECT_NEAR(std::stod(lines[3]), M_SQRT1_2, 0.05);
}

TEST_F(FiberDirectionsExport, QuotesAndLineEndsStayInTheirCells) {
    App();
    if (!telvtest::PeerPresent(telvtest::PythonHas("pandas"), "python3-pandas")) return;
    auto features = Features(true, false);
    CValueMap* field = features->Entry(CValue_Key("Field"), true)->Map();
    // Holds the three characters that could break a cell: the quote, the separator and a line
    // break.
    field->SetEntry(CValue_Key("Status"), new CValueString("bad \"quote\";\nnext line"));
    features->Entry(CValue_Key("Subfields"), true)->Map()->SetEntry(CValue_Key("(\"x\"\n)", true, true), Direction("a\r\nb"));
    // If this line break reached the file, the rest would begin with '#' and pandas would skip it
    // unnoticed. The line count below is what would catch it.
    CValueString otsu("n/a\n# not a comment");
    features->SetEntry(CValue_Key("Otsu factor"), otsu.Clone());
    const std::string text = FiberDirectionsCsv(*features, StFiberExportChoice{true, true, false}, CSize(9, 9, 9));
    // Comment and header, 1 field row and 3 subfield rows: 6 lines. Any line break left inside a
    // cell or the comment would raise the count.
    EXPECT_EQ(Lines(text).size(), 2u + 1u + 3u) << text;
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("q.csv"), text);
    const auto r = telvtest::RunPython(R"(
import sys, pandas
t = pandas.read_csv(sys.argv[1], sep=';', comment='#')
print(len(t))
print(t[t.ID == 'Field']['Status'].iloc[0])
print(sorted(t.ID)[0])
)",
                                       {dir.File("q.csv")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto lines = Lines(r.output);
    // One line per print call; a line break surviving in the status or the id would add another.
    ASSERT_EQ(lines.size(), 3u) << r.output;
    EXPECT_EQ(lines[0], "4");
    EXPECT_EQ(lines[1], "bad \"quote\"; next line");
    // The quote after the bracket sorts before the digit in "(00,00,00)", so this id comes first.
    // Its line break has become a single space.
    EXPECT_EQ(lines[2], "(\"x\" )");
}

TEST_F(FiberDirectionsExport, FailuresShowBoxesAndKeepTheOldFile) {
    App();
    telvtest::TempDir dir;
    const std::string path = dir.File("kept.csv");
    telvtest::WriteFile(path, "old content\n");

    // Nothing selected.
    {
        auto doc = WithFeatures("scan", Features(false, false));
        // A path is ready, yet the dialog must not be reached: the empty selection is reported
        // before any file name is asked for.
        Chooser chooser(path);
        Boxes boxes;
        const std::string err = telvtest::CaptureStderr([&] { Export(*doc, false, false, false); });
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0], std::make_pair(std::string("Export Error"), std::string("No data selected for export.")));
        EXPECT_TRUE(chooser.proposed.empty());
        EXPECT_NE(err.find("LocalFiberDirectionsExportPlugin Export Error: No data selected for export."),
                  std::string::npos);
    }
    // Nothing collected: the warning, the status line fails, the file stays.
    {
        auto doc = WithFeatures("scan", Features(false, false));
        Chooser chooser(path);
        Boxes boxes;
        // Profiles are selected but the features hold none, so the table text is empty although
        // the selection is not.
        const std::string out = telvtest::CaptureStdout([&] { Export(*doc, false, false, true); });
        ASSERT_EQ(boxes.shown.size(), 2u);  // the overwrite question, then the warning
        EXPECT_EQ(boxes.shown[1].first, "Export Error");
        EXPECT_EQ(boxes.shown[1].second,
                  "No data written to file. Please pick some results (field, subfields) and make\nsure they have been "
                  "computed in (Sub-)field fibre directions");
        EXPECT_NE(out.find("LocalFiberDirectionsExportPlugin( profiles ): Saving '" + path + "' ... failed"),
                  std::string::npos)
            << out;
        EXPECT_EQ(telvtest::ReadFile(path), "old content\n");
        // The kept file is the sole entry, so the failed export left no temporary file beside it.
        // This has to be checked before the next block adds a folder here.
        EXPECT_EQ(telvtest::EntriesIn(dir.Path()), 1u);
    }
    // A target that cannot be written: the critical box names the chosen path.
    {
        // A folder stands where the file should go, so opening it for writing fails whatever
        // rights the test runs with. The file inside shows that the folder was not replaced.
        const std::string folder = dir.File("a folder.csv");
        std::filesystem::create_directory(folder);
        telvtest::WriteFile(folder + "/inside", "x");
        auto doc = WithFeatures("scan", Features(false, false));
        Chooser chooser(folder);
        Boxes boxes;
        Export(*doc, true, false, false);
        ASSERT_FALSE(boxes.shown.empty());
        // The last box is taken because an overwrite question may come before the error.
        const auto& last = boxes.shown.back();
        EXPECT_EQ(last.first, "Export Error");
        EXPECT_EQ(last.second.rfind("Could not save csv file '" + folder + "'.\n", 0), 0u) << last.second;
        EXPECT_NE(last.second.find("Can't open file '" + folder + "' for writing."), std::string::npos) << last.second;
        EXPECT_EQ(telvtest::ReadFile(folder + "/inside"), "x");
    }
    // A cancelled save dialog does nothing.
    {
        auto doc = WithFeatures("scan", Features(false, false));
        Chooser chooser("");
        Boxes boxes;
        Export(*doc, true, false, false);
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(telvtest::ReadFile(path), "old content\n");
    }
}

TEST_F(FiberDirectionsExport, OnlyImagesWithAFieldResult) {
    App();
    Document plain("plain", std::make_unique<CImage>(IMAGE_GREY_8, CSize(10, 10, 10)));
    CLocalFiberDirectionsExportPlugin plugin;
    EXPECT_FALSE(plugin.TestParameters(*fibretest::Input(plain)));
    auto noField = std::make_unique<CValueMap>();
    // Features without a "Field" entry are not enough: the image is turned down just like one
    // without features.
    noField->SetEntry(CValue_Key("Fiber radius"), new CValueDouble(2));
    auto partial = WithFeatures("p", std::move(noField));
    EXPECT_FALSE(plugin.TestParameters(*fibretest::Input(*partial)));
    auto full = WithFeatures("f", Features(false, false));
    EXPECT_TRUE(plugin.TestParameters(*fibretest::Input(*full)));

    Chooser chooser("/nowhere.csv");
    // The input is one that TestParameters rejects. GetData must then return without asking for a
    // file name and leave its result unused.
    plugin.UpdateParameters(*fibretest::Input(plain));
    CValueMap result;
    plugin.GetData(result);
    EXPECT_TRUE(chooser.proposed.empty());
    // No parameters were passed, so the choice stays at its defaults: field on, subfields off.
    EXPECT_EQ(plugin.Choice().field, true);
    EXPECT_EQ(plugin.Choice().subfields, false);
}

}  // namespace fiberdirectionsexporttest
