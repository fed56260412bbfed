// The views in the running workbench, started with the default parameter
// file under Xvfb: the status line of system figures and its refresh, the
// image attribute view from the View menu, the value view and the text view
// that the repository makes for value and text documents, and the system
// information dialog from the Help menu. A driver daemon runs the steps and
// records what the window shows; screenshots go to the build folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The trace line that starts with the prefix (empty when there is none).
std::string LineWith(const std::string& trace, const std::string& prefix) {
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) return line;
    return {};
}

struct StRun {
    int exitCode = -1000;
    std::string trace, log, err;
};

class ViewsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/views-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(m_dir);
        else std::cout << "kept " << m_dir << std::endl;
    }

    StRun Run(const std::vector<std::string>& steps, const std::string& shots) {
        std::string params = ReadFile(TELV_DEFAULT_PARAMS);
        const std::string logFile = (m_dir / "data" / "TELV" / "korviewer.log").string();
        const std::string daemons = "<vector id=\"daemon plugins\">";
        std::size_t at = params.find(daemons);
        EXPECT_NE(at, std::string::npos);
        std::string stepList;
        for (const std::string& s : steps) stepList += "<string>" + s + "</string>";
        params.insert(at + daemons.size(),
                      "\n    <map><string id=\"plugin\">wigpak_views_testplugins::ViewsDriver</string>"
                      "<string id=\"trace\">" + (m_dir / "trace.txt").string() + "</string>"
                      "<string id=\"screenshot\">" + shots + "</string>"
                      "<vector id=\"steps\">" + stepList + "</vector></map>");
        const std::string tools = "<vector id=\"tool plugins\">";
        at = params.find(tools);
        EXPECT_NE(at, std::string::npos);
        params.insert(at + tools.size(),
                      "\n<map><string id=\"plugin\">wigpak_views_testplugins::MakeDocument</string>"
                      "<string id=\"callaction\">make_probe</string><string id=\"kind\">image</string></map>"
                      "<map><string id=\"plugin\">wigpak_views_testplugins::MakeDocument</string>"
                      "<string id=\"callaction\">make_probe_asking</string><string id=\"kind\">image</string>"
                      "<string id=\"request view\">ImageAttributesView</string></map>"
                      "<map><string id=\"plugin\">wigpak_views_testplugins::MakeDocument</string>"
                      "<string id=\"callaction\">make_values</string><string id=\"kind\">values</string></map>"
                      "<map><string id=\"plugin\">wigpak_views_testplugins::MakeDocument</string>"
                      "<string id=\"callaction\">show_log</string><string id=\"kind\">log</string>"
                      "<string id=\"file\">" + logFile + "</string></map>");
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
            if (std::chrono::steady_clock::now() - started > std::chrono::seconds(150)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.trace = ReadFile(m_dir / "trace.txt");
        run.log = ReadFile(logFile);
        run.err = ReadFile(m_dir / "stderr.txt");
        return run;
    }

    fs::path m_dir;
};

}  // namespace

TEST_F(ViewsEndToEnd, StatusLineViewsAndSystemInformationInTheWorkbench) {
    const std::string shots = std::string(TELV_SHOTS_DIR) + "/views_e2e";
    const StRun run = Run({"make_probe", "view_attributes", "make_values", "show_log", "system_info", "make_probe_asking"}, shots);
    ASSERT_EQ(run.exitCode, 0) << run.err << "\n--- trace ---\n" << run.trace;
    EXPECT_EQ(run.trace.find("TIMEOUT"), std::string::npos) << run.trace;
    EXPECT_NE(run.trace.find("SENT SHUTDOWN"), std::string::npos) << run.trace;
    EXPECT_NE(run.log.find("Statusbar widget wigpak_sysinfo::MemInfo loaded."), std::string::npos);

    // The status line, and its refresh by the timer after it was overwritten.
    const std::regex statusLine(
        "STATUS  CPU Usage: \\d+\\.\\d% \\| RAM: \\d+(\\.\\d{3} GB| MB) free / \\d+(\\.\\d{3} GB| MB) \\( Swap: "
        "\\d+(\\.\\d{3} GB| MB) free \\| Phys\\. Ram: \\d+(\\.\\d{3} GB| MB) \\) ");
    EXPECT_TRUE(std::regex_match(LineWith(run.trace, "STATUS  CPU"), statusLine)) << run.trace;
    EXPECT_EQ(LineWith(run.trace, "STATUS VISIBLE"), "STATUS VISIBLE 1");
    EXPECT_EQ(LineWith(run.trace, "STATUS TICK").rfind("STATUS TICK  CPU Usage: ", 0), 0u) << run.trace;

    // The attribute view of the probe image, through the View menu.
    EXPECT_EQ(LineWith(run.trace, "STEP 1"), "STEP 1 menu Image &attributes enabled=1") << run.trace;
    EXPECT_TRUE(std::regex_match(LineWith(run.trace, "STATE 1 ACTIVE"),
                                 std::regex("STATE 1 ACTIVE probe( \\d+)? - Attributeview")))
        << run.trace;
    EXPECT_EQ(LineWith(run.trace, "STATE 1 TREE"),
              "STATE 1 TREE Image=:Map Image/Creator=views end-to-end run:String Image/Spacing=:Vector "
              "Image/Description=a probe volume:String")
        << run.trace;

    // The value view that the repository made for the value document.
    EXPECT_TRUE(std::regex_match(LineWith(run.trace, "STATE 2 ACTIVE"),
                                 std::regex("STATE 2 ACTIVE values( \\d+)? - Valueview")))
        << run.trace;
    EXPECT_EQ(LineWith(run.trace, "STATE 2 TREE"),
              "STATE 2 TREE Objects=42:Integer Segmentation=:Map Segmentation/Method=Otsu:String "
              "Segmentation/Threshold=117:Integer Volume fraction=0.3125:Float")
        << run.trace;

    // The text view of the log: read-only, its caption the document's label.
    EXPECT_EQ(LineWith(run.trace, "STATE 3 ACTIVE"), "STATE 3 ACTIVE korviewer.log") << run.trace;
    EXPECT_NE(LineWith(run.trace, "STATE 3 TEXT lines=").find(" readonly=1 first="), std::string::npos) << run.trace;
    EXPECT_NE(LineWith(run.trace, "STATE 3 TEXT has").find("Statusbar widget wigpak_sysinfo::MemInfo loaded."),
              std::string::npos)
        << run.trace;
    const std::string windows = LineWith(run.trace, "STATE 3 WINDOWS");
    EXPECT_NE(windows.find("Attributeview"), std::string::npos) << windows;
    EXPECT_NE(windows.find("Valueview"), std::string::npos) << windows;
    EXPECT_NE(windows.find("korviewer.log"), std::string::npos) << windows;
    EXPECT_EQ(LineWith(run.trace, "STATE 3 NAVIGATOR"), "STATE 3 NAVIGATOR 4") << run.trace;

    // The system information dialog from the Help menu, with this machine's figures.
    EXPECT_EQ(LineWith(run.trace, "STEP 4"), "STEP 4 menu System &information... enabled=1") << run.trace;
    EXPECT_EQ(LineWith(run.trace, "STATE 4 DIALOG System"), "STATE 4 DIALOG System Information") << run.trace;
    const std::string os = LineWith(run.trace, "STATE 4 DIALOG textLabelOsInfo");
    EXPECT_NE(os.find("Linux"), std::string::npos) << os;
    EXPECT_TRUE(std::regex_match(os, std::regex(".*\\|(64 bit|32 bit|Intel Itanium|)$"))) << os;
    const std::string size = "\\d+(\\.\\d{3} GB| MB)";
    EXPECT_TRUE(std::regex_match(LineWith(run.trace, "STATE 4 DIALOG textLabelMemInfo"),
                                 std::regex("STATE 4 DIALOG textLabelMemInfo (\\|" + size + " free  / " + size + "){3}")))
        << run.trace;
    EXPECT_TRUE(std::regex_match(LineWith(run.trace, "STATE 4 DIALOG textLabelCpuInfo"),
                                 std::regex("STATE 4 DIALOG textLabelCpuInfo \\|.*\\|\\d+\\|\\d+\\.\\d%")))
        << run.trace;
    // Under Xvfb the graphics probe has a context: Mesa names itself.
    const std::string gpu = LineWith(run.trace, "STATE 4 DIALOG textLabelGpuInfo");
    EXPECT_NE(gpu.find("Mesa"), std::string::npos) << gpu;
    EXPECT_TRUE(std::regex_match(gpu, std::regex(".*\\|" + size + " free / " + size + "$"))) << gpu;

    // A tool that asks for an attribute view by its type gets one.
    const std::string asked = LineWith(run.trace, "STATE 5 WINDOWS");
    EXPECT_TRUE(std::regex_search(asked, std::regex("probe \\d+ - Attributeview"))) << run.trace;

    for (const char* suffix : {"-status.png", "-1.png", "-2.png", "-3.png", "-4-dialog.png"})
        EXPECT_TRUE(fs::exists(shots + suffix)) << suffix;
}
