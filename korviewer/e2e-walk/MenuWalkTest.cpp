// The menu walk: the workbench runs with its default parameter file under
// Xvfb, and a driver daemon goes through the File, Tools, View and Help menus
// one entry after the other, answering the file questions and dialogs as a
// user would. Every saver writes a file of the test image, every loader reads
// one back, every tool runs on an image that suits it, and the failures give
// an error box while the open documents stay. One screenshot per step goes
// to the build folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

struct StStep {
    std::string action;
    std::vector<std::string> files, answers;
};

// What the trace says about one step.
struct StSeen {
    std::string step, state, entry, slices;
    std::vector<std::string> dialogs, chooser;
};

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
    return out;
}

class MenuWalk : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/menu-walk-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(m_dir);
        else std::cout << "kept " << m_dir << std::endl;
    }

    // Runs the workbench with the walk; answers the exit code.
    int Run(const std::vector<StStep>& steps, const std::string& shots) {
        std::string params = ReadFile(TELV_DEFAULT_PARAMS);
        const std::string daemons = "<vector id=\"daemon plugins\">";
        const std::size_t at = params.find(daemons);
        EXPECT_NE(at, std::string::npos);
        std::string list;
        for (const StStep& s : steps) {
            list += "<map><string id=\"action\">" + s.action + "</string><vector id=\"files\">";
            for (const std::string& f : s.files) list += "<string>" + Escape(f) + "</string>";
            list += "</vector><vector id=\"answers\">";
            for (const std::string& a : s.answers) list += "<string>" + Escape(a) + "</string>";
            list += "</vector></map>";
        }
        params.insert(at + daemons.size(),
                      "\n    <map><string id=\"plugin\">korviewer_walkdriver::WalkDriver</string>"
                      "<string id=\"trace\">" + (m_dir / "trace.txt").string() + "</string>"
                      "<string id=\"screenshot\">" + shots + "</string>"
                      "<long id=\"timeout ms\">120000</long>"
                      "<vector id=\"steps\">" + list + "</vector></map>");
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
        const auto started = std::chrono::steady_clock::now();
        int status = 0, code = -1000;
        for (;;) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() - started > std::chrono::seconds(150)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_trace = ReadFile(m_dir / "trace.txt");
        m_err = ReadFile(m_dir / "stderr.txt");
        // Sort the trace by step.
        std::istringstream lines(m_trace);
        int current = 0;
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_match(line, m, std::regex("STEP (\\d+) (.*)"))) {
                current = std::stoi(m[1]);
                m_seen[current].step = m[2];
            } else if (std::regex_match(line, m, std::regex("STATE (\\d+) (.*)"))) {
                m_seen[std::stoi(m[1])].state = m[2];
            } else if (std::regex_match(line, m, std::regex("ENTRY (\\d+) (.*)"))) {
                m_seen[std::stoi(m[1])].entry = m[2];
            } else if (std::regex_match(line, m, std::regex("SLICES (\\d+) (.*)"))) {
                m_seen[std::stoi(m[1])].slices = m[2];
            } else if (std::regex_match(line, m, std::regex("DIALOG (\\d+) (.*)"))) {
                m_seen[std::stoi(m[1])].dialogs.push_back(m[2]);
            } else if (std::regex_match(line, m, std::regex("CHOOSE (\\d+) (.*)"))) {
                m_seen[std::stoi(m[1])].chooser.push_back(m[2]);
            }
        }
        return code;
    }

    void Python(const std::string& script) {
        const fs::path file = m_dir / "make.py";
        std::ofstream(file) << script;
        ASSERT_EQ(std::system((std::string(TELV_PYTHON) + " " + file.string()).c_str()), 0) << script;
    }

    fs::path m_dir;
    std::string m_trace, m_err;
    std::map<int, StSeen> m_seen;
};

}  // namespace

TEST_F(MenuWalk, EveryMenuEntryOnAFittingImage) {
    const std::string d = m_dir.string();
    Python("import numpy as np, tifffile\n"
           "z, y, x = np.mgrid[0:16, 0:48, 0:64]\n"
           "vol = ((x * 4 + y + z * 8) & 255).astype(np.uint8)\n"
           "for i in range(16):\n"
           "    tifffile.imwrite('" + d + "/stack_%02d.tif' % i, vol[i])\n"
           "open('" + d + "/broken.pexa', 'wb').write(b'not an image at all\\n' * 10)\n");

    std::string stack;
    for (int i = 0; i < 16; ++i) stack += (i ? "|" : "") + d + "/stack_" + (i < 10 ? "0" : "") + std::to_string(i) + ".tif";
    std::vector<StStep> steps = {
        {"make_image"},
        {"save_image", {d + "/walk.pexa"}},
        {"save_raw", {d + "/walk.raw"}},
        {"save_avs", {d + "/walk.rec"}},
        {"save_gvk", {d + "/walk.gvk"}},
        {"save_rek", {d + "/walk.rek"}},
        {"save_svif", {d + "/walk.svif"}},
        {"export_attributes", {d + "/walk-attributes.xml"}},
        {"save_session", {d + "/walk-session.xml"}},
        {"open_image", {d + "/walk.pexa"}},
        {"open_image_2d", {d + "/walk.pexa"}},
        {"open_images", {d + "/walk.pexa"}},
        {"open_stack", {stack}},
        {"open_raw", {d + "/walk.raw"}},
        {"open_avs", {d + "/walk.fld"}},
        {"open_gvk", {d + "/walk.gvk"}},
        {"open_rek", {d + "/walk.rek"}},
        {"open_svif", {d + "/walk.svif"}},
        {"open_mrc", {d + "/walk.pexa"}},
        {"open_vgi", {d + "/walk.pexa"}},
        {"open_skyscan", {stack}},
        {"open_session", {d + "/walk-session.xml"}},
        {"open_image", {d + "/broken.pexa"}},
        {"close_all_documents", {}, {"Yes"}},
        {"make_image"},
    };
    for (const char* tool : {"tool_complement", "tool_threshold", "tool_cast_float", "tool_constant", "tool_mean",
                             "tool_gauss", "tool_median", "tool_laplace", "tool_erosion", "tool_dilation",
                             "tool_opening", "tool_closure", "tool_toggle", "tool_spread", "tool_equalize",
                             "tool_mark_label", "tool_edt", "tool_chamfer_distance", "tool_ultimate_eroded_set",
                             "tool_label_components", "tool_quasi_flat_zones", "tool_watershed",
                             "tool_complex_complement", "tool_conjugate", "tool_crop_corner", "tool_autocrop",
                             "tool_pad", "tool_rotate_z_ccw", "tool_rotate_z_cw", "tool_rotate_x_ccw",
                             "tool_exchange_xy", "tool_shrink2", "surface_view", "view_attributes", "close_view",
                             "system_info"})
        steps.push_back({tool});
    const int code = Run(steps, std::string(TELV_SHOTS_DIR) + "/menu_walk");
    std::cout << m_trace << std::endl;
    ASSERT_EQ(code, 0) << m_err;
}
