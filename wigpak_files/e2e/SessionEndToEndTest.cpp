// End-to-end run of sessions: the workbench opens a 2-D TIFF, a 3-D PEXA.gz
// and a 3-D svif file, saves them as a session in shut-down mode and ends;
// on its next start the recorded start-up action offers the session, the
// answer "Yes" restores the three documents.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/TestUtil.h"
#include "telvtest/WorkbenchRun.h"
#include "wigpak_files/Formats/Svif.h"

namespace fs = std::filesystem;
using namespace TELV;
using telvtest::ExpectInOrder;

namespace {

std::string ReadFile(const fs::path& path) { return telvtest::ReadFile(path.string()); }

// The exit code starts at a value that no finished program gives, so a run that was never started
// cannot pass for one that ended with 0.
struct StRun {
    int exitCode = -1000;
    std::string trace, out, err;
};

// The tool box of the run: the three loaders with their files, the session
// saver in shut-down mode, the session saver of the File menu's "Save
// session..." (with its dialog, as the parameter file of the workbench binds
// it) and the session loader in restore mode under the start-up action
// "load_zarn_session".
std::string Params(const fs::path& dir, const std::string& driver) {
    // Paths and names go into the XML as they stand, without escaping, so a caller has to write
    // special characters as entities itself, as the tests do with "&amp;Yes".
    const auto open = [](const char* action, const char* plugin, const fs::path& file) {
        return std::string("<map><string id=\"plugin\">") + plugin + "</string><string id=\"callaction\">" + action +
               "</string><map id=\"parameters\"><string id=\"filepath\">" + file.string() + "</string></map></map>\n";
    };
    // The two savers differ on purpose. The shut-down saver has a fixed file name and writes
    // .svif, while the menu saver has no file name, gets it from its dialog and writes .svif.gz.
    // The file names expected in the tests follow from these two extensions.
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<config>\n"
           "<string id=\"registry\">korviewer</string><string id=\"logfile\">korviewer.log</string>\n"
           "<vector id=\"daemon plugins\">\n" +
           driver +
           "<map><string id=\"plugin\">wigpak_workbench::Toolbox</string><vector id=\"tool plugins\">\n" +
           open("open_tif", "wigpak_files::PexaLoader", dir / "slice.tif") +
           open("open_pexa", "wigpak_files::PexaLoader", dir / "head.pexa.gz") +
           open("open_svif", "wigpak_files::SvifLoader", dir / "cells.svif") +
           "<map><string id=\"plugin\">wigpak_files::SessionSaver</string><string id=\"callaction\">save_session_and_quit</string>"
           "<bool id=\"shutdown\">true</bool><map id=\"parameters\"><string id=\"filename\">" +
           (dir / "work" / "last.session.xml").string() +
           "</string><string id=\"extension\">.svif</string></map></map>\n"
           "<map><string id=\"plugin\">wigpak_files::SessionSaver</string><string id=\"callaction\">save_session</string>"
           "<string id=\"configplugin\">wigpak_files::SessionSaverDlg</string>"
           "<map id=\"parameters\"><string id=\"extension\">.svif.gz</string></map></map>\n"
           "<map><string id=\"plugin\">wigpak_files::SessionLoader</string><string id=\"callaction\">load_zarn_session</string>"
           "<bool id=\"restoremode\">true</bool></map>\n"
           "</vector></map></vector>\n"
           "<map id=\"gui\"><string id=\"plugin\">wigpak_shell::MainWindow</string><string id=\"title\">TELV workbench</string>"
           "<map id=\"central widget\"><string id=\"plugin\">wigpak_workbench::Workspace</string></map>"
           "<vector id=\"dock windows\"><map><string id=\"plugin\">wigpak_workbench::Navigator</string>"
           "<string id=\"caption\">Views</string><string id=\"docking edge\">left</string></map></vector></map>\n"
           "<map id=\"janitor plugin\"><string id=\"plugin\">wigpak_workbench::Repository</string><vector id=\"views\">"
           "<map><string id=\"factory\">korviewer_testplugins::ViewFactory</string><bool id=\"autocreate\">true</bool></map>"
           "</vector></map>\n</config>\n";
}

// Runs the workbench once and gathers what it left behind. Runs in one folder share the data
// directory, which is how a start-up action recorded by one run reaches the next. The name must
// differ between the runs of a test, because the driver appends to its trace file and a reused
// name would mix two traces.
StRun Start(const fs::path& dir, const std::string& driverSettings, const std::string& name) {
    const fs::path trace = dir / (name + "-trace.txt");
    const std::string driver = "<map><string id=\"plugin\">wigpak_files_e2e::SessionDriver</string><string id=\"trace\">" +
                               trace.string() + "</string>" + driverSettings + "</map>\n";
    // The temporary stream is closed at the end of this statement, so the parameter file is
    // complete on disk before the program starts.
    std::ofstream(dir / "params.xml") << Params(dir, driver);
    StRun run;
    // The 150 seconds lie above the driver's own 90 second timer, so a stalled run can still write
    // TIMEOUT to its trace and exit with 3.
    run.exitCode = telvtest::RunProgram(
        TELV_KORVIEWER_EXE, {(dir / "params.xml").string(), TELV_BUILD_DIR},
        telvtest::EnvironmentWith({"XDG_DATA_HOME=" + (dir / "data").string()}), dir / (name + "-stdout.txt"),
        dir / (name + "-stderr.txt"), std::chrono::seconds(150));
    run.trace = ReadFile(trace);
    // Standard output and error go to the log of the workbench.
    run.out = ReadFile(dir / "data" / "TELV" / "korviewer.log") + ReadFile(dir / (name + "-stdout.txt"));
    run.err = ReadFile(dir / (name + "-stderr.txt"));
    return run;
}

// Gives an image that the caller owns. T must have the size of one pixel of the given type, since
// the loop writes whole T values through a cast pointer; a wider T would run past the buffer.
template <class T>
CImage* Filled(const IImage::CType& type, const CSize& size, int seed) {
    auto* image = new CImage(type, size);
    // A 2-D size counts as one plane: 40 x 30 gives 1200 pixels, 20 x 16 x 6 gives 1920.
    const std::int64_t n = size.x * size.y * (size.Dim() == 3 ? size.z : 1);
    T* p = reinterpret_cast<T*>(image->Access().Ptr());
    // The remainder keeps each value below 200, so it fits 8 bits as well as 16. With seed 1 the
    // values go 1, 8, 15 and so on up to 197 at i = 28, then start over at 4.
    for (std::int64_t i = 0; i < n; ++i) p[i] = static_cast<T>((i * 7 + seed) % 200);
    return image;
}

// The three files the runs open.
void WriteInputs(const fs::path& dir) {
    {
        std::unique_ptr<CImage> slice(Filled<std::uint8_t>(IMAGE_GREY_8, CSize(40, 30), 1));
        CImageIo2::Save((dir / "slice.tif").c_str(), *slice);
        std::unique_ptr<CImage> head(Filled<std::uint16_t>(IMAGE_GREY_16, CSize(20, 16, 6), 2));
        CImageIo2::Save((dir / "head.pexa.gz").c_str(), *head, StImgSaveCfg(IMGFMT_PEXA_GZ, IMGMETA_NONE));
        std::unique_ptr<CImage> cells(Filled<std::uint8_t>(IMAGE_GREY_8, CSize(12, 10, 8), 3));
        vio::svif_file svif((dir / "cells.svif").string(), false);
        // The header has to describe the buffer written below: 12 x 10 x 8 voxels of one byte, 960
        // bytes. Change the image size and these numbers together.
        svif.hdr().set_xyz("extent", std::uint64_t(12), std::uint64_t(10), std::uint64_t(8));
        svif.hdr().set("bpp", std::uint64_t(1));
        svif.hdr().set("type", std::string("uint8"));
        // On failure this returns from WriteInputs only, but it is a fatal failure within SetUp,
        // so the test body is not run.
        ASSERT_TRUE(svif.write(cells->Access().Ptr()));
    }
}

// Counts occurrences that do not overlap: "aa" is found once in "aaa". The part must not be empty,
// or the search would never move on.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Each run in a folder of its own holding the three files; the folder is
// kept (and named) when the test failed.
class SessionEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/files-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Set only once the folder exists; an empty dir tells TearDown that there is nothing to
        // remove.
        dir = pattern;
        fs::create_directories(dir / "work");
        WriteInputs(dir);
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed.
        if (dir.empty()) return;
        if (!HasFailure()) fs::remove_all(dir);
        else std::cout << "kept " << dir << std::endl;
    }
    fs::path dir;
};

}  // namespace

TEST_F(SessionEndToEnd, ThreeDocumentsSavedAtShutDownAreRestoredOnTheNextStart) {
    // With no "documents" and no "save as", the driver never ends this run itself. Exit code 0
    // therefore shows that the saver shut the workbench down; otherwise the driver's timer would
    // end it with 3.
    const StRun first = Start(dir,
                              "<vector id=\"actions\"><string>open_tif</string><string>open_pexa</string>"
                              "<string>open_svif</string><string>save_session_and_quit</string></vector>",
                              "first");
    EXPECT_EQ(first.exitCode, 0) << first.err << first.trace;
    ExpectInOrder(first.trace, {"STEP open_tif", "NEW_DOCUMENT", "STEP open_pexa", "NEW_DOCUMENT", "STEP open_svif",
                                "NEW_DOCUMENT", "STEP save_session_and_quit"});
    EXPECT_EQ(first.trace.find("DIALOG"), std::string::npos) << first.trace;
    EXPECT_NE(first.out.find("SessionSaverPlugin: shutting ZARN down, activating session restoring for next ZARN start: '" +
                             (dir / "work" / "last.session.xml").string() + "'."),
              std::string::npos)
        << first.out << first.err;
    // The folder is the session file's name without ".xml". The 2-D slice stays a TIFF, while the
    // 3-D head, opened as pexa.gz, is stored in the saver's .svif format.
    for (const char* name : {"00-slice.g1.tif", "01-head.g1.svif", "02-cells.g1.svif", "02-cells.g1.svif.xml"})
        EXPECT_TRUE(fs::exists(dir / "work" / "last.session" / name)) << name;

    // Outside the test folder, so the picture outlasts TearDown.
    const std::string shot = (fs::current_path() / "session_restored.png").string();
    // No actions are given, so the three documents can only come from the restored session. The
    // entity is read as "&Yes", which the driver compares with the button's full text, ampersand
    // included.
    const StRun second = Start(dir,
                               "<string id=\"dialog answer\">&amp;Yes</string><long id=\"documents\">3</long>"
                               "<string id=\"screenshot\">" + shot + "</string>",
                               "second");
    EXPECT_EQ(second.exitCode, 0) << second.err << second.trace;
    ExpectInOrder(second.trace, {"ON_ACTION load_zarn_session",
                                 "DIALOG Restoring ZARN session | Restore last ZARN session \n" +
                                     (dir / "work" / "last.session.xml").string(),
                                 "NEW_DOCUMENT", "NEW_DOCUMENT", "NEW_DOCUMENT",
                                 "DOCUMENTS 3", "SENT SHUTDOWN"});
    // The driver writes each navigator entry in brackets. The restored documents must show the
    // names of the files first opened, not stored names such as 00-slice.g1.tif.
    EXPECT_NE(second.trace.find("[slice.tif"), std::string::npos) << second.trace;
    EXPECT_NE(second.trace.find("[head.pexa.gz"), std::string::npos) << second.trace;
    EXPECT_NE(second.trace.find("[cells.svif"), std::string::npos) << second.trace;
    EXPECT_TRUE(fs::exists(shot));

    // The action is used up: a third start restores nothing and asks nothing.
    const StRun third = Start(dir, "<vector id=\"actions\"><string>open_tif</string></vector><long id=\"documents\">1</long>",
                              "third");
    EXPECT_EQ(third.exitCode, 0) << third.err << third.trace;
    // The driver's own open_tif also goes out as an ON_ACTION message, so the check names the
    // start-up action.
    EXPECT_EQ(third.trace.find("ON_ACTION load_zarn_session"), std::string::npos) << third.trace;
    EXPECT_EQ(third.trace.find("DIALOG"), std::string::npos) << third.trace;
    EXPECT_NE(third.trace.find("DOCUMENTS 1 [slice.tif"), std::string::npos) << third.trace;
}

// File > Save session... twice under one name, with work between (a third
// document opened): the first save asks nothing, the second asks "Overwrite?"
// of the session file, the answer Yes, and both saves end "ok"; the folder
// then holds the second session's files, each under the next generation.
TEST_F(SessionEndToEnd, ASessionSavedAgainUnderItsOwnNameThroughTheMenuIsSavedBothTimes) {
    const std::string s1 = (dir / "work" / "s1.xml").string();
    // After each save step the driver waits a second instead of for a document, and after the last
    // one it finishes, so no document count is needed here.
    const StRun run = Start(dir,
                            "<vector id=\"actions\"><string>open_tif</string><string>open_pexa</string>"
                            "<string>save_session</string><string>open_svif</string><string>save_session</string>"
                            "</vector><string id=\"dialog answer\">&amp;Yes</string><string id=\"save as\">" +
                                s1 + "</string>",
                            "twice");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    ExpectInOrder(run.trace, {"STEP save_session", "CHOOSE ", "STEP open_svif", "NEW_DOCUMENT", "STEP save_session",
                              "CHOOSE ", "DIALOG Overwrite File | Overwrite\n'" + s1 + "'?"});
    // Together with the order above, a count of one proves that the first save asked nothing.
    EXPECT_EQ(Count(run.trace, "DIALOG"), 1u) << run.trace;
    EXPECT_EQ(Count(run.out, "SessionSaverPlugin: Saving '" + s1 + "' ... ok"), 2u) << run.out << run.err;
    EXPECT_EQ(run.out.find("File collision"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("File collision"), std::string::npos) << run.err;
    // The whole listing is compared, so a file left from the first save would fail the test. The
    // cells were not part of that save and still carry g2: the generation counts saves of the
    // session, not of the single document.
    EXPECT_EQ(telvtest::NamesIn((dir / "work" / "s1").string()),
              (std::vector<std::string>{"00-slice.g2.tif", "00-slice.g2.tif.xml", "01-head.g2.svif.gz",
                                        "01-head.g2.svif.gz.xml", "02-cells.g2.svif.gz", "02-cells.g2.svif.gz.xml"}));
}
