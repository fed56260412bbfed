// End-to-end runs of korviewer: each test writes a parameter file into a
// temporary folder, starts the program on it (under the X server the test
// binary runs in) with XDG_DATA_HOME in that folder, and checks the log, the
// probe's trace, the stored registry and the exit code.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <future>
#include <string>
#include <vector>

#include "LongToolWorkbench.h"
#include "telvtest/GlDisplay.h"
#include "telvtest/Regex.h"
#include "telvtest/TestUtil.h"
#include "telvtest/WorkbenchRun.h"

namespace fs = std::filesystem;
using telvtest::ExpectInOrder;

// The deliberate faults of the test plug-ins are undefined behaviour that the
// sanitizers stop at; the sanitizer build leaves those runs out.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_DELIBERATE_FAULTS() GTEST_SKIP() << "deliberate faults are left to the plain build"
#else
#define SKIP_DELIBERATE_FAULTS() (void)0
#endif

namespace {

std::string ReadFile(const fs::path& path) { return telvtest::ReadFile(path.string()); }

std::size_t CountLines(const std::string& text, const std::string& start) {
    std::size_t n = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(start, 0) == 0) ++n;
    return n;
}

struct StRun {
    int exitCode = -1000;  // -1000: killed after the time limit
    std::string out, err, log, trace, registry;
    fs::path dir;
};

// Its own parameter files: no default parameter file, no build folder argument.
class EndToEnd : public telvtest::CWorkbenchRun {
protected:
    EndToEnd() : CWorkbenchRun("korviewer-e2e", {TELV_KORVIEWER_EXE, "", ""}) {}

    // The daemons, GUI and janitor parts of a parameter file (XML value format).
    // A start that ends in the "FATAL ERROR" box: the box is closed when it
    // shows, and the program then ends by itself.
    StRun StartAnsweringFatalBox(const std::string& body, bool withFile) {
        std::future<bool> closed =
            std::async(std::launch::async, [] { return telvtest::CloseWindowTitled("FATAL ERROR", 120000); });
        StRun run = Start(body, 180, withFile);
        EXPECT_TRUE(closed.get()) << "no box was shown";
        return run;
    }

    StRun Start(const std::string& body, int timeoutSeconds = 90, bool withFile = true) {
        const fs::path params = m_dir / "params.xml";
        if (withFile) {
            std::ofstream out(params);
            out << "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                   "<config xmlns:schema=\"urn:telv:value-format:schema\" "
                   "xmlns:val=\"urn:telv:value-format:validator\" xmlns:ser=\"urn:telv:value-format:serializer\">\n"
                << body << "</config>\n";
        }
        std::vector<std::string> set = {"XDG_DATA_HOME=" + (m_dir / "data").string(), "E2E_DIR=" + m_dir.string()};
        set.insert(set.end(), m_extraEnv.begin(), m_extraEnv.end());
        StRun run;
        run.dir = m_dir;
        run.exitCode = telvtest::RunProgram(TELV_KORVIEWER_EXE, m_noArguments ? std::vector<std::string>{}
                                                                               : std::vector<std::string>{params.string()},
                                            telvtest::EnvironmentWith(set), m_dir / "stdout.txt",
                                            m_dir / "stderr.txt", std::chrono::seconds(timeoutSeconds));
        run.out = ReadFile(m_dir / "stdout.txt");
        run.err = ReadFile(m_dir / "stderr.txt");
        run.log = ReadFile(m_dir / "data" / "TELV" / "korviewer.log");
        run.trace = ReadFile(m_dir / "trace.txt");
        run.registry = ReadFile(m_dir / "data" / "TELV" / "e2e.ini");
        return run;
    }

    bool m_noArguments = false;
    std::vector<std::string> m_extraEnv;
};

const char* kHeader =
    "  <string id=\"application\">ZARN</string>\n"
    "  <string id=\"version\">0.1</string>\n"
    "  <string id=\"title\">ZARN end-to-end</string>\n"
    "  <string id=\"logfile\">korviewer.log</string>\n"
    "  <string id=\"registry\">e2e</string>\n";

std::string Probe(const std::string& extra) {
    return "    <map>\n"
           "      <string id=\"plugin\">korviewer_testplugins::Probe</string>\n"
           "      <string id=\"trace\">%E2E_DIR%/trace.txt</string>\n"
           "      <long id=\"timeout ms\">60000</long>\n" +
           extra + "    </map>\n";
}

const char* kWindowAndJanitor =
    "  <map id=\"gui\">\n"
    "    <string id=\"plugin\">korviewer_testplugins::TestWindow</string>\n"
    "    <string id=\"title\">ZARN end-to-end</string>\n"
    "  </map>\n"
    "  <map id=\"janitor plugin\">\n"
    "    <string id=\"plugin\">korviewer_testplugins::Collector</string>\n"
    "    <string id=\"trace\">%E2E_DIR%/trace.txt</string>\n"
    "    <long id=\"expect documents\">1</long>\n"
    "    <string id=\"done action\">collected</string>\n"
    "    <vector id=\"views\">\n"
    "      <map><string id=\"factory\">korviewer_testplugins::ViewFactory</string>"
    "<bool id=\"autocreate\">true</bool></map>\n"
    "    </vector>\n"
    "  </map>\n";

}  // namespace

TEST_F(EndToEnd, StartUpActionRunsTheRoadAndTheProcessEndsCleanly) {
    std::string windowAndJanitor = kWindowAndJanitor;
    InsertAfter(windowAndJanitor, "<long id=\"expect documents\">1</long>\n",
                "    <long id=\"trace freeing\">1</long>\n");
    const StRun run = Start(std::string(kHeader) + "  <string id=\"startupaction\">make</string>\n" +
                          "  <vector id=\"daemon plugins\">\n" +
                          Probe("      <long id=\"trace freeing\">1</long>\n"
                                "      <string id=\"flood action\">make</string>\n"
                                "      <string id=\"flood tool\">korviewer_testplugins::MakeImage</string>\n"
                                "      <long id=\"flood count\">1</long>\n"
                                "      <string id=\"shutdown on\">collected</string>\n"
                                "      <string id=\"screenshot\">" +
                                (fs::current_path() / "korviewer_e2e_window.png").string() + "</string>\n") +
                          "  </vector>\n" + windowAndJanitor);
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // The OpenGL probe reports on the console before the streams are redirected.
    ExpectInOrder(run.out, {"Open GL is supported.", "Open Gl version '", "' found. ###", "###\n",
                            " supported render engines. ### "});

    const std::string stars(80, '*');
    ExpectInOrder(run.log, {"Restoring registry for [e2e].",
                            "application/mode:     ZARN 0.1\n",
                            "application title:    ZARN end-to-end\n",
                            "build date/time:      ",
                            "version info:         korlib v3 ",
                            "system date/time:     ",
                            "user logged in:       ",
                            "operating system:     linux, 64bit, little endian\n",
                            "Physical memory:      ",
                            "kB\n",
                            "Paging file:          ",
                            "Virtual memory:       ",
                            stars + "\n LOADING THE DEAMON PLUGINS\n" + stars + "\n",
                            "Daemon korviewer_testplugins::Probe loaded.\n",
                            stars + "\n CREATING GUI\n" + stars + "\n",
                            stars + "\n LOADING THE JANITOR PLUGIN\n" + stars + "\n",
                            "Janitor plugin korviewer_testplugins::Collector loaded.\n",
                            stars + "\n INITIALIZATION COMPLETED\n" + stars + "\n",
                            stars + "\n SHUTTING DOWN APPLICATION\n" + stars + "\n",
                            "Storing registry for [e2e].",
                            "probe: last words without a line end"});
    EXPECT_EQ(run.log.find("NO persistent registry support!"), std::string::npos);

    // The road: the start-up action, the document, its view, then SHUTDOWN.
    ExpectInOrder(run.trace, {"INIT\n", "STARTUP_MS ", "ON_ACTION make\n", "SENT ADD_DOCUMENT x1\n",
                              "ADD_DOCUMENT test\n", "ADOPTED 1\n", "NEW_DOCUMENT test\n", "NEW_VIEW test 1\n",
                              "ON_ACTION collected\n", "SENT SHUTDOWN\n", "SHUTDOWN -\n"});
    EXPECT_EQ(run.trace.find("TIMEOUT"), std::string::npos);
    // The plug-ins are freed at shut-down, the janitor (with the documents it
    // owns) first, while the application object still exists.
    ExpectInOrder(run.trace,
                  {"SHUTDOWN -\n", "FREED Collector 1 documents with application\n", "FREED Probe with application\n"});

    // The registry is stored without the start-up action.
    EXPECT_NE(run.registry, "");
    EXPECT_NE(run.registry.find("ZARN end-to-end"), std::string::npos);
    EXPECT_EQ(run.registry.find("startupaction"), std::string::npos);
    EXPECT_EQ(run.registry.find("make"), std::string::npos);
    // Top-level maps and vectors are not copied under "main/".
    EXPECT_EQ(run.registry.find("daemon plugins"), std::string::npos);
    EXPECT_EQ(run.registry.find("TestWindow"), std::string::npos);

    std::vector<std::string> m;
    if (telvtest::RegexSearch(run.trace, "STARTUP_MS (-?[0-9]+)", &m))
        std::cout << "korviewer start-up to the first broadcast: " << m[1] << " ms" << std::endl;
}

TEST_F(EndToEnd, TwoThousandDocumentsFromOneRunAreAllDelivered) {
    const StRun run = Start(std::string(kHeader) + "  <string id=\"startupaction\">flood</string>\n" +
                          "  <vector id=\"daemon plugins\">\n" +
                          Probe("      <string id=\"flood action\">flood</string>\n"
                                "      <string id=\"flood tool\">korviewer_testplugins::MakeImage</string>\n"
                                "      <long id=\"flood count\">2000</long>\n"
                                "      <string id=\"shutdown on\">collected</string>\n") +
                          "  </vector>\n"
                          "  <map id=\"gui\"><string id=\"plugin\">korviewer_testplugins::TestWindow</string></map>\n"
                          "  <map id=\"janitor plugin\">\n"
                          "    <string id=\"plugin\">korviewer_testplugins::Collector</string>\n"
                          "    <string id=\"trace\">%E2E_DIR%/trace.txt</string>\n"
                          "    <long id=\"expect documents\">2000</long>\n"
                          "    <long id=\"max views\">0</long>\n"
                          "    <string id=\"done action\">collected</string>\n"
                          "  </map>\n",
                          180);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(CountLines(run.trace, "ADD_DOCUMENT test"), 2000u);
    EXPECT_EQ(CountLines(run.trace, "NEW_DOCUMENT test"), 2000u);
    EXPECT_NE(run.trace.find("ADOPTED 2000\n"), std::string::npos);
    EXPECT_NE(run.trace.find("SHUTDOWN -\n"), std::string::npos);
}

TEST_F(EndToEnd, NullWriteInABroadcastIsReportedAndTheUserContinues) {
    SKIP_DELIBERATE_FAULTS();
    // The probe (index 0) sees "boom" and sends "boom:later" during that
    // broadcast; the faulty daemon (index 1) writes through a null pointer.
    const StRun run = Start(std::string(kHeader) + "  <string id=\"startupaction\">boom</string>\n" +
                          "  <vector id=\"daemon plugins\">\n" +
                          Probe("      <string id=\"dialog answer\">&amp;Continue</string>\n"
                                "      <string id=\"send during\">boom</string>\n"
                                "      <string id=\"shutdown on\">boom:later</string>\n") +
                          "    <map><string id=\"plugin\">korviewer_testplugins::Faulty</string>"
                          "<string id=\"fault\">null write</string><string id=\"when\">boom</string></map>\n"
                          "  </vector>\n" +
                          kWindowAndJanitor);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectInOrder(run.trace,
                  {"ON_ACTION boom\n", "SENT LATER\n",
                   "DIALOG FATAL ERROR | Critical plugin error occured.\\n\\nCCentralGuiCommThread::customEvent -> "
                   "KorViewer: main() or Janitor Plugin: (GUICommunicationThread -> Faulty) Windows system exception: "
                   "EXCEPTION_ACCESS_VIOLATION\\n\\nPress 'Continue' to continue ZARN (at own risk, please save your "
                   "results and restart ZARN) or\\npress 'Exit' to exit ZARN.\n",
                   "ON_ACTION boom:later\n", "SENT SHUTDOWN\n", "SHUTDOWN -\n"});
    ExpectInOrder(run.log, {"KorViewer: main() or Janitor Plugin: Windows system exception: EXCEPTION_ACCESS_VIOLATION",
                            "Error in: Faulty Windows system exception: EXCEPTION_ACCESS_VIOLATION\n",
                            "Critical plugin error occured.", "User continued ZARN\n",
                            "Storing registry for [e2e]."});
}

TEST_F(EndToEnd, ExitInThePluginErrorDialogEndsTheProgramNormally) {
    const StRun run = Start(std::string(kHeader) + "  <string id=\"startupaction\">boom</string>\n" +
                          "  <vector id=\"daemon plugins\">\n" +
                          Probe("      <string id=\"dialog answer\">&amp;Exit</string>\n") +
                          "    <map><string id=\"plugin\">korviewer_testplugins::Faulty</string>"
                          "<string id=\"fault\">throw std</string><string id=\"when\">boom</string></map>\n"
                          "  </vector>\n" +
                          kWindowAndJanitor);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.trace.find("CCentralGuiCommThread::customEvent: (Faulty) STL-EXCEPTION deliberate range error"),
              std::string::npos)
        << run.trace;
    ExpectInOrder(run.log, {"User exits ZARN\n", " SHUTTING DOWN APPLICATION\n", "Storing registry for [e2e]."});
}

TEST_F(EndToEnd, DivisionByZeroInAPluginInitEndsInTheFatalErrorBox) {
    SKIP_DELIBERATE_FAULTS();
    const StRun run = Start(std::string(kHeader) + "  <vector id=\"daemon plugins\">\n" +
                          Probe("      <string id=\"dialog answer\">OK</string>\n") +
                          "    <map><string id=\"plugin\">korviewer_testplugins::Faulty</string>"
                          "<string id=\"fault\">divide</string><string id=\"when\">init</string></map>\n"
                          "  </vector>\n" +
                          kWindowAndJanitor);
    EXPECT_EQ(run.exitCode, 255) << run.err;
    ExpectInOrder(run.log, {"Daemon korviewer_testplugins::Probe loaded.\n",
                            "TELV Exception: Windows system exception: EXCEPTION_INT_DIVIDE_BY_ZERO\n",
                            "     Origin:    KorViewer: main() or Janitor Plugin\n", "     Instance:  \n"});
    EXPECT_NE(run.trace.find("DIALOG FATAL ERROR | Program error - Execution stopped, see error log for details!\n"),
              std::string::npos)
        << run.trace;
    EXPECT_EQ(run.log.find("Storing registry"), std::string::npos);
    EXPECT_EQ(run.log.find("INITIALIZATION COMPLETED"), std::string::npos);
}

TEST_F(EndToEnd, WithoutALogFileTheLogGoesToTheConsoleAndAnUnknownPluginIsFatal) {
    const StRun run = Start(
        "  <string id=\"splashscreen\">%E2E_DIR%/no-such-picture.png</string>\n"
        "  <vector id=\"daemon plugins\">\n" + Probe("      <string id=\"dialog answer\">OK</string>\n") +
        "    <map><string id=\"plugin\">korviewer_testplugins::NoSuchClass</string></map>\n"
        "  </vector>\n");
    EXPECT_EQ(run.exitCode, 255) << run.err;
    // No "logfile": a stream logger on the (unredirected) standard log stream.
    ExpectInOrder(run.err, {"ERROR: Pixmap for splashscreen not loaded!\n", "NO persistent registry support! \n",
                            "application/mode:     ZARN \n",
                            "application title:    \n", " LOADING THE DEAMON PLUGINS\n",
                            "TELV Exception: Class 'NoSuchClass' not found in 'korviewer_testplugins'!\n"});
    EXPECT_FALSE(fs::exists(run.dir / "data" / "TELV" / "korviewer.log"));
}

TEST_F(EndToEnd, AnUnreadableRegistryIsReportedAndStartUpGoesOn) {
    fs::create_directories(m_dir / "data" / "TELV");
    std::ofstream(m_dir / "data" / "TELV" / "e2e.ini") << "this is not a registry";
    const StRun run = Start(std::string(kHeader) + "  <string id=\"startupaction\">bye</string>\n" +
                            "  <vector id=\"daemon plugins\">\n" +
                            Probe("      <string id=\"shutdown on\">bye</string>\n") + "  </vector>\n" +
                            kWindowAndJanitor);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The core's restore answers false for a file it cannot read (no
    // exception, so no error entry); start-up goes on with an empty registry.
    ExpectInOrder(run.log, {"Restoring registry for [e2e].\n", " INITIALIZATION COMPLETED\n",
                            "Storing registry for [e2e].\n"});
    EXPECT_NE(run.registry.find("ZARN end-to-end"), std::string::npos);
    EXPECT_NE(run.trace.find("SHUTDOWN -\n"), std::string::npos);
}

// Qt's session bus thread runs until the program ends; here it takes two
// seconds to leave once told to end, and then writes a last line. The program
// waits for it: a thread still leaving when the program ends has its thread
// data reported as lost by the sanitizer build's leak check at exit.
TEST_F(EndToEnd, TheProgramEndsOnlyOnceQtsSessionBusThreadHasLeft) {
    const StRun run = Start(std::string(kHeader) + "  <string id=\"startupaction\">bye</string>\n" +
                            "  <vector id=\"daemon plugins\">\n" +
                            Probe("      <string id=\"shutdown on\">bye</string>\n"
                                  "      <long id=\"slow bus thread exit ms\">2000</long>\n") +
                            "  </vector>\n" + kWindowAndJanitor);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectInOrder(run.trace, {"BUS THREAD SLOWED\n", "SHUTDOWN -\n", "BUS THREAD LEFT\n"});
}

TEST_F(EndToEnd, AMissingOrUnreadableParameterFileStopsBeforeAnyLog) {
    // The program then waits in its "FATAL ERROR" box, which is answered
    // here as a user would; a slow start (a loaded machine, a sanitizer
    // build) only makes the box come later.
    StRun run = StartAnsweringFatalBox("", false);
    ExpectInOrder(run.err, {"TELV Exception: Could not open file '"});
    EXPECT_FALSE(fs::exists(run.dir / "data" / "TELV" / "korviewer.log"));

    std::ofstream(m_dir / "params.xml") << "<config><string id=\"a\">unclosed</config>";
    run = StartAnsweringFatalBox("", false);
    ExpectInOrder(run.err, {"TELV Exception: "});
    EXPECT_FALSE(fs::exists(run.dir / "data" / "TELV" / "korviewer.log"));

    m_noArguments = true;
    run = Start("", 4, false);
    EXPECT_EQ(run.err.find("TELV Exception"), std::string::npos);
    EXPECT_FALSE(fs::exists(run.dir / "data" / "TELV" / "korviewer.log"));
}

// The "FATAL ERROR" box of a failed start is answered here by closing it, as
// a user would; the program then ends with -1.
TEST_F(EndToEnd, AParameterFileThatNamesNoPluginSaysSoAndEndsWithAnError) {
    std::future<bool> closed = std::async(std::launch::async, [] { return telvtest::CloseWindowTitled("FATAL ERROR", 60000); });
    const StRun run = Start(std::string(kHeader), 90);
    EXPECT_TRUE(closed.get()) << "no box was shown";
    EXPECT_EQ(run.exitCode, 255) << run.err;
    EXPECT_NE(run.err.find("The parameter file " + (m_dir / "params.xml").string() + " names no plug-in!\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(run.dir / "data" / "TELV" / "korviewer.log"));
}

TEST_F(EndToEnd, AParameterFileThatIsAFifoOrAFolderIsRefusedWithoutOpeningIt) {
    // A FIFO without a writer would block the open for ever.
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        const fs::path params = m_dir / "params.xml";
        fs::remove_all(params);
        if (fifo) ASSERT_EQ(mkfifo(params.c_str(), 0600), 0);
        else fs::create_directory(params);
        std::future<bool> closed =
            std::async(std::launch::async, [] { return telvtest::CloseWindowTitled("FATAL ERROR", 60000); });
        const StRun run = Start("", 90, false);
        EXPECT_TRUE(closed.get()) << "no box was shown";
        EXPECT_EQ(run.exitCode, 255) << run.err;
        ExpectInOrder(run.err, {"TELV Exception: Could not open file '" + params.string() + "'."});
        fs::remove_all(params);
    }
}

TEST_F(EndToEnd, AnOpenGlProbeFailureBeforeTheLoggerExistsGoesToTheErrorStream) {
    // Under EGL the extension loader finds no GLX display and fails; there is
    // no logger yet, so the report goes to the standard error stream. The
    // fatal box that follows is answered.
    m_extraEnv = {"QT_XCB_GL_INTEGRATION=xcb_egl"};
    const StRun run = StartAnsweringFatalBox(std::string(kHeader), true);
    ExpectInOrder(run.err, {"TELV Exception: Failed to initialize the OpenGL extensions\n",
                            "     Origin:     GlExtHelperWin::initializeGL\n"});
    EXPECT_FALSE(fs::exists(run.dir / "data" / "TELV" / "korviewer.log"));
}

namespace {

// A workbench: the probe, the tool box with the test-image tool bound to
// "make", the activity dialog; the test window; the repository as janitor
// with the test view factory.
std::string Workbench(bool threaded, const std::string& probeExtra) {
    return std::string(kHeader) + "  <string id=\"startupaction\">make</string>\n" +
           "  <vector id=\"daemon plugins\">\n" + Probe(probeExtra) +
           "    <map>\n"
           "      <string id=\"plugin\">wigpak_workbench::Toolbox</string>\n"
           "      <vector id=\"tool plugins\">\n"
           "        <map><string id=\"plugin\">korviewer_testplugins::MakeImage</string>"
           "<string id=\"callaction\">make</string><bool id=\"threaded\">" +
           (threaded ? "true" : "false") +
           "</bool></map>\n"
           "      </vector>\n"
           "    </map>\n"
           "    <map><string id=\"plugin\">wigpak_workbench::ActivityDialog</string></map>\n"
           "  </vector>\n"
           "  <map id=\"gui\">\n"
           "    <string id=\"plugin\">korviewer_testplugins::TestWindow</string>\n"
           "    <string id=\"title\">ZARN workbench</string>\n"
           "  </map>\n"
           "  <map id=\"janitor plugin\">\n"
           "    <string id=\"plugin\">wigpak_workbench::Repository</string>\n"
           "    <vector id=\"views\">\n"
           "      <map><string id=\"factory\">korviewer_testplugins::ViewFactory</string>"
           "<bool id=\"autocreate\">true</bool></map>\n"
           "    </vector>\n"
           "  </map>\n";
}

// The message names of a probe trace, in order, without the ones listed.
std::vector<std::string> TraceNames(const std::string& trace, const std::vector<std::string>& skip) {
    std::vector<std::string> names;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        const std::string name = line.substr(0, line.find(' '));
        if (name.empty() || name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") != std::string::npos) continue;
        if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
        names.push_back(name);
    }
    return names;
}

}  // namespace

TEST_F(EndToEnd, TheWorkbenchRunsTheStartUpToolAndShowsItsDocument) {
    const StRun run = Start(Workbench(false, "      <string id=\"shutdown after\">ACTIVE_VIEW</string>\n"
                                             "      <string id=\"screenshot\">" +
                                                 (fs::current_path() / "korviewer_e2e_workbench.png").string() +
                                                 "</string>\n"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TraceNames(run.trace, {"UPDATE_CONTROLS", "SENT", "INIT", "STARTUP_MS"}),
              (std::vector<std::string>{"ON_ACTION", "ACTIVITY_STOP", "ADD_DOCUMENT", "NEW_DOCUMENT", "NEW_VIEW",
                                        "ACTIVE_VIEW", "SHUTDOWN"}))
        << run.trace;
    ExpectInOrder(run.trace, {"NEW_DOCUMENT test\n", "NEW_VIEW test 1\n", "ACTIVE_VIEW test 1\n"});
    ExpectInOrder(run.log, {"Daemon wigpak_workbench::Toolbox loaded.", "Janitor plugin wigpak_workbench::Repository loaded.",
                            "CRepositoryPlugin::CreateView - View plugin created for test."});
    EXPECT_EQ(run.trace.find("TIMEOUT"), std::string::npos);
}

TEST_F(EndToEnd, AThreadedStartUpToolAnnouncesItsActivityFirst) {
    const StRun run = Start(Workbench(true, "      <string id=\"shutdown after\">ACTIVE_VIEW</string>\n"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TraceNames(run.trace, {"UPDATE_CONTROLS", "SENT", "INIT", "STARTUP_MS"}),
              (std::vector<std::string>{"ON_ACTION", "ACTIVITY_START", "ACTIVITY_STOP", "ADD_DOCUMENT", "NEW_DOCUMENT",
                                        "NEW_VIEW", "ACTIVE_VIEW", "SHUTDOWN"}))
        << run.trace;
    ExpectInOrder(run.log, {"Calling Wait() to clean up toolbox thread ...", "Deleting toolbox thread ..."});
}

TEST_F(EndToEnd, CancellingALongThreadedToolInTheActivityDialogAddsNoDocument) {
    const std::string shot = (fs::current_path() / "korviewer_e2e_activity.png").string();
    const std::string body =
        std::string(kHeader) +
        korviewer_e2e::LongToolWorkbench(3,
                                         "      <string id=\"click screenshot\">" + shot +
                                             "</string>\n"
                                             "      <string id=\"shutdown after\">ACTIVITY_STOP</string>\n",
                                         "ZARN workbench");
    const StRun run = Start(body);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectInOrder(run.trace, {"ON_ACTION long\n", "ACTIVITY_START {action}\n", "ACTIVITY_UPDATE {message,progress}\n",
                              "ACTIVITY_UPDATE {message,progress}\n", "ACTIVITY_UPDATE {message,progress}\n",
                              "CLICKED &Cancel\n", "ACTIVITY_STOP {output,toolthread}\n", "SHUTDOWN -\n"});
    EXPECT_EQ(run.trace.find("ADD_DOCUMENT"), std::string::npos) << run.trace;
    EXPECT_NE(run.log.find("was cancelled; its output is discarded."), std::string::npos);
    // The tool would run 3000 steps of 10 ms, reporting every tenth; the
    // cancel ends it at once: of its reports only those on their way at the
    // click come after it, not a third of them (ten seconds of its steps).
    // The count leaves out the time the program needs to start and end,
    // which a loaded machine or the sanitizers stretch.
    const std::size_t clicked = run.trace.find("CLICKED &Cancel\n"), stopped = run.trace.find("ACTIVITY_STOP");
    ASSERT_NE(clicked, std::string::npos) << run.trace;
    ASSERT_NE(stopped, std::string::npos) << run.trace;
    std::size_t later = 0;
    for (std::size_t at = run.trace.find("ACTIVITY_UPDATE", clicked); at < stopped;
         at = run.trace.find("ACTIVITY_UPDATE", at + 1))
        ++later;
    EXPECT_LT(later, 100u) << "the run went on after Cancel";
}
