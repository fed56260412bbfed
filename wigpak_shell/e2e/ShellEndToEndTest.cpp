// End-to-end runs of the workbench with its default parameter file: the
// driver daemon is added in front of the daemons, starts the test-image
// action (through Ctrl+M or the menu), records what the window shows, takes
// screenshots and ends the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
    std::size_t at = 0;
    for (const std::string& part : parts) {
        const std::size_t found = text.find(part, at);
        EXPECT_NE(found, std::string::npos) << "missing (in order): " << part << "\n--- in ---\n" << text;
        if (found == std::string::npos) return;
        at = found + part.size();
    }
}

struct StRun {
    int exitCode = -1000;
    std::string trace, log, err;
};

class ShellEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/shell-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(m_dir);
        else std::cout << "kept " << m_dir << std::endl;
    }

    // The default parameter file with the driver as first daemon.
    // "edit" may change the parameter file's text first.
    StRun Run(const std::string& driverSettings, const std::function<void(std::string&)>& edit = {}) {
        std::string params = ReadFile(TELV_DEFAULT_PARAMS);
        if (edit) edit(params);
        const std::string anchor = "<vector id=\"daemon plugins\">";
        const std::size_t at = params.find(anchor);
        EXPECT_NE(at, std::string::npos);
        params.insert(at + anchor.size(), "\n    <map><string id=\"plugin\">wigpak_shell_testplugins::Driver</string>"
                                          "<string id=\"trace\">" + (m_dir / "trace.txt").string() + "</string>" +
                                              driverSettings + "</map>");
        std::ofstream(m_dir / "params.xml") << params;

        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0) env.push_back(*e);
        env.push_back("XDG_DATA_HOME=" + (m_dir / "data").string());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = TELV_KORVIEWER_EXE, file = (m_dir / "params.xml").string(), base = TELV_BUILD_DIR;
        char* argv[] = {exe.data(), file.data(), base.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (m_dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (m_dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        StRun run;
        const auto started = std::chrono::steady_clock::now();
        int status = 0;
        for (;;) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() - started > std::chrono::seconds(120)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.trace = ReadFile(m_dir / "trace.txt");
        run.log = ReadFile(m_dir / "data" / "TELV" / "korviewer.log");
        run.err = ReadFile(m_dir / "stderr.txt");
        return run;
    }

    fs::path m_dir;
};

}  // namespace

TEST_F(ShellEndToEnd, CtrlMMakesAMaximizedViewAndClosingItsWindowRemovesViewAndDocument) {
    const std::string shots = (fs::current_path() / "shell_e2e_ctrl_m").string();
    const StRun run = Run("<string id=\"via\">key</string><string id=\"key\">M</string>"
                          "<bool id=\"close window\">true</bool><long id=\"timeout ms\">60000</long>"
                          "<string id=\"screenshot\">" + shots + "</string>");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    // Before the action: "&Close" is off; the tool box's start-up controls
    // and the main window's own ("quit") arrive first.
    ExpectInOrder(run.trace, {"UPDATE_CONTROLS", "quit=1", "STEP key Ctrl+M\n", "ON_ACTION make_image\n",
                              "ADD_DOCUMENT", "NEW_DOCUMENT", "NEW_VIEW", "ACTIVE_VIEW",
                              "VIEW windows=1 maximized=1 navigator=1 entry=test", "close=enabled\n",
                              "STEP close window\n", "CLOSE answered kept open\n", "REMOVE_VIEW\n",
                              "INVALID_VIEW\n", "INVALID_DOCUMENT\n",
                              "CLOSED windows=0 maximized=0 navigator=0 close=disabled\n", "SENT SHUTDOWN\n",
                              "SHUTDOWN\n"});
    EXPECT_EQ(run.trace.find("TIMEOUT"), std::string::npos);
    EXPECT_EQ(run.trace.find("FOCUS_VIEW"), std::string::npos) << "containers echo the repository's choice";
    ExpectInOrder(run.log, {"Central widget wigpak_workbench::Workspace loaded.\n",
                            "Dockwindow wigpak_workbench::Navigator loaded.\n",
                            "Dockwindow wigpak_shell::Buttons loaded.\n",
                            "Shortcut for \"make_image\" will be set to CTRL+m.\n",
                            "Shortcut for \"close_document\" will be set to CTRL+w.\n",
                            "Shortcut for \"quit\" will be set to CTRL+q.\n"});
    EXPECT_TRUE(fs::exists(shots + "-view.png"));
    EXPECT_TRUE(fs::exists(shots + "-closed.png"));
}

TEST_F(ShellEndToEnd, TheMenuItemMakesATestImage) {
    const std::string shots = (fs::current_path() / "shell_e2e_menu").string();
    const StRun run = Run("<string id=\"via\">menu</string><string id=\"screenshot\">" + shots + "</string>");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    ExpectInOrder(run.trace, {"STEP menu &Make test image\n", "ON_ACTION make_image\n", "NEW_VIEW", "ACTIVE_VIEW",
                              "VIEW windows=1 maximized=1 navigator=1 entry=test", "SENT SHUTDOWN\n"});
    EXPECT_TRUE(fs::exists(shots + "-view.png"));
}

TEST_F(ShellEndToEnd, CloseAllAsksThroughTheDialogHookAndRemovesEveryDocument) {
    const std::string shots = (fs::current_path() / "shell_e2e_close_all").string();
    const StRun run = Run("<string id=\"via\">menu</string><string id=\"then action\">close_all_documents</string>"
                          "<string id=\"dialog answer\">&amp;Yes</string>"
                          "<string id=\"screenshot\">" + shots + "</string>");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    ExpectInOrder(run.trace, {"VIEW windows=1", "STEP menu Close &All\n", "ON_ACTION close_all_documents\n",
                              "DIALOG Really Close All Documents? | Are you sure you want to close all documents?\n",
                              "REMOVE_DOCUMENT", "INVALID_VIEW\n", "INVALID_DOCUMENT\n",
                              "CLOSED windows=0 maximized=0 navigator=0 close=disabled\n", "SENT SHUTDOWN\n"});
}

TEST_F(ShellEndToEnd, CtrlQAnsweredYesEndsTheProgram) {
    const StRun run = Run("<string id=\"via\">key</string><string id=\"then action\">quit</string>"
                          "<string id=\"dialog answer\">&amp;Yes</string>");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    ExpectInOrder(run.trace, {"VIEW windows=1", "STEP menu &Quit\n", "ON_ACTION quit\n",
                              "DIALOG Really Quit? | Are you sure you want to quit TELV?\n"});
    EXPECT_EQ(run.trace.find("SENT SHUTDOWN"), std::string::npos);
    EXPECT_EQ(run.trace.find("TIMEOUT"), std::string::npos);
    EXPECT_NE(run.log.find(" SHUTTING DOWN APPLICATION\n"), std::string::npos);
}

TEST_F(ShellEndToEnd, AToolOfTheToolsMenuMakesASecondDocument) {
    const std::string shots = (fs::current_path() / "shell_e2e_tool").string();
    const StRun run = Run("<string id=\"via\">menu</string><string id=\"then action\">tool_complement</string>"
                          "<string id=\"dialog answer\">OK</string>"
                          "<string id=\"screenshot\">" + shots + "</string>");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    ExpectInOrder(run.trace, {"UPDATE_CONTROLS", "tool_complement=1", "VIEW windows=1", "STEP menu &Complement\n",
                              "ON_ACTION tool_complement\n", "ADD_DOCUMENT", "NEW_VIEW", "ACTIVE_VIEW",
                              "AFTER windows=2 maximized=1 navigator=2", "SENT SHUTDOWN\n"});
    EXPECT_EQ(run.trace.find("DIALOG"), std::string::npos) << run.trace;
}

TEST_F(ShellEndToEnd, OpenImageLoadsAPexaFileIntoADocumentWithItsView) {
    const fs::path file = m_dir / "probe.pexa";
    {
        TELV::CImage image(TELV::IMAGE_GREY_8, TELV::CSize(64, 48, 4));
        std::vector<unsigned char> pixels(64 * 48 * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i % 64) * 4);
        image.Import(TELV::CSize(0, 0, 0), TELV::CSize(63, 47, 3), 0, pixels.data());
        TELV::CImageIO::SavePexa(file.c_str(), image);
    }
    ASSERT_TRUE(fs::exists(file));
    const std::string shots = (fs::current_path() / "shell_e2e_open").string();
    // The file dialog is replaced by the path in the tool entry's parameters.
    const StRun run = Run("<string id=\"via\">menu</string><string id=\"then action\">open_image</string>"
                          "<string id=\"dialog answer\">OK</string>"
                          "<string id=\"screenshot\">" + shots + "</string>",
                          [&](std::string& params) {
                              const std::string config =
                                  "<string id=\"callaction\">open_image</string>\n"
                                  "          <string id=\"configplugin\">wigpak_files::PexaLoaderDlg</string>";
                              const std::size_t at = params.find(config);
                              ASSERT_NE(at, std::string::npos);
                              params.replace(at, config.size(),
                                             "<string id=\"callaction\">open_image</string><map id=\"parameters\">"
                                             "<string id=\"filepath\">" + file.string() + "</string></map>");
                          });
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    ExpectInOrder(run.trace, {"VIEW windows=1", "STEP menu &Open image...\n", "ON_ACTION open_image\n", "ADD_DOCUMENT",
                              "NEW_DOCUMENT", "NEW_VIEW", "ACTIVE_VIEW", "AFTER windows=2 maximized=1 navigator=2",
                              "SENT SHUTDOWN\n"});
    EXPECT_NE(run.log.find("probe.pexa"), std::string::npos) << run.log;
    EXPECT_EQ(run.trace.find("DIALOG"), std::string::npos) << run.trace;
}

TEST_F(ShellEndToEnd, TheMeanFilterOfTheToolsMenuMakesASecondDocument) {
    const std::string shots = (fs::current_path() / "shell_e2e_mean").string();
    const StRun run = Run("<string id=\"via\">menu</string><string id=\"then action\">tool_mean</string>"
                          "<string id=\"dialog answer\">OK</string>"
                          "<string id=\"screenshot\">" + shots + "</string>");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    ExpectInOrder(run.trace, {"UPDATE_CONTROLS", "tool_mean=1", "VIEW windows=1", "STEP menu &Mean 3 x 3 x 3\n",
                              "ON_ACTION tool_mean\n", "ADD_DOCUMENT", "NEW_VIEW", "ACTIVE_VIEW",
                              "AFTER windows=2 maximized=1 navigator=2", "SENT SHUTDOWN\n"});
    EXPECT_EQ(run.trace.find("DIALOG"), std::string::npos) << run.trace;
}

TEST_F(ShellEndToEnd, TheWatershedOfTheToolsMenuMakesALabelDocument) {
    const std::string shots = (fs::current_path() / "shell_e2e_watershed").string();
    const StRun run = Run("<string id=\"via\">menu</string><string id=\"then action\">tool_watershed</string>"
                          "<string id=\"dialog answer\">OK</string>"
                          "<string id=\"screenshot\">" + shots + "</string>");
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    ExpectInOrder(run.trace, {"UPDATE_CONTROLS", "tool_watershed=1", "VIEW windows=1",
                              "STEP menu &Watershed (area 10)\n", "ON_ACTION tool_watershed\n", "ADD_DOCUMENT",
                              "NEW_VIEW", "ACTIVE_VIEW", "AFTER windows=2 maximized=1 navigator=2", "SENT SHUTDOWN\n"});
    EXPECT_EQ(run.trace.find("DIALOG"), std::string::npos) << run.trace;
    EXPECT_EQ(run.err.find("catches an"), std::string::npos) << run.err;
}
