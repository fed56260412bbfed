// End-to-end run of the views in the workbench with its default parameter
// file: a binary volume is opened from a PEXA file and shown in the slice
// viewer; the View menu's surface view shows its surface; a drag with the
// left button turns it. The view driver records what the window shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/DorvTestVolumes.h"
#include "DORV/GLObject.h"
#include "DORV/GLObjectListForNeighborhood.h"
#include "DORV/GLWrap.h"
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

// The numbers after a prefix on its line.
std::vector<double> NumbersAfter(const std::string& text, const std::string& prefix) {
    std::vector<double> numbers;
    const std::size_t at = text.find(prefix);
    if (at == std::string::npos) return numbers;
    std::istringstream line(text.substr(at + prefix.size(), text.find('\n', at) - at - prefix.size()));
    double v = 0;
    while (line >> v) numbers.push_back(v);
    return numbers;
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

    // The default parameter file with the view driver as first daemon and
    // the open-image tool reading the given file without its dialog.
    StRun Run(const fs::path& volume, const std::string& shots) {
        std::string params = ReadFile(TELV_DEFAULT_PARAMS);
        const std::string config = "<string id=\"callaction\">open_image</string>\n"
                                   "          <string id=\"configplugin\">wigpak_files::PexaLoaderDlg</string>";
        const std::size_t open = params.find(config);
        EXPECT_NE(open, std::string::npos);
        if (open != std::string::npos)
            params.replace(open, config.size(),
                           "<string id=\"callaction\">open_image</string><map id=\"parameters\">"
                           "<string id=\"filepath\">" + volume.string() + "</string></map>");
        const std::string anchor = "<vector id=\"daemon plugins\">";
        const std::size_t at = params.find(anchor);
        EXPECT_NE(at, std::string::npos);
        params.insert(at + anchor.size(), "\n    <map><string id=\"plugin\">wigpak_dorv_testplugins::ViewDriver</string>"
                                          "<string id=\"trace\">" + (m_dir / "trace.txt").string() + "</string>"
                                          "<string id=\"screenshot\">" + shots + "</string></map>");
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
        run.log = ReadFile(m_dir / "data" / "TELV" / "korviewer.log");
        run.err = ReadFile(m_dir / "stderr.txt");
        return run;
    }

    fs::path m_dir;
};

}  // namespace

TEST_F(ViewsEndToEnd, ABinaryVolumeOpensInTheSliceViewerAndTheSurfaceViewTurnsWithTheMouse) {
    const fs::path file = m_dir / "ball.pexa";
    auto volume = dorvtest::Volume(TELV::IMAGE_BINARY_FG, 40, 36, 32);
    TELV::CImageIO::SavePexa(file.c_str(), *volume);
    ASSERT_TRUE(fs::exists(file));
    GLObjectList list;
    GLObjectListForNeighborhood(Neighborhood::N14I, list);
    GLDataInfo info;
    ASSERT_TRUE(getGLDataInfo(*volume, 1, list, info));
    const std::string triangles = std::to_string(info.triangles());

    const std::string shots = (fs::current_path() / "views_e2e").string();
    const StRun run = Run(file, shots);
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    ExpectInOrder(run.trace, {
        "STEP open_image &Open image...\n",
        "SLICE frame=ball.pexa - Sliceview | caption=ball.pexa - Sliceview | label=Sliceview"
        " | description=40x36x32 int 8bpp M\n",
        "NAVIGATOR ball.pexa - Sliceview\n",
        "SLICE shown 16 of 0..31\n",
        "SURFACE ENABLED 1\n",
        "STEP surface_view &Surface view\n",
        "SURFACE frame=ball.pexa - Surfacerendering | caption=ball.pexa - Surfacerendering"
        " | label=Surfacerendering | description=40x36x32 " + triangles + " trgls\n",
        "NAVIGATOR ball.pexa - Sliceview\nNAVIGATOR ball.pexa - Surfacerendering\n",
        "PRESSED shown list 2\n",
        "RELEASED shown list 1\n",
        "DRAG changed pixels ",
        "SENT SHUTDOWN\n"});
    EXPECT_EQ(run.trace.find("TIMEOUT"), std::string::npos);
    // Half the width to the right: a quarter turn about the vertical axis.
    const std::vector<double> before = NumbersAfter(run.trace, "ROTATION before ");
    const std::vector<double> after = NumbersAfter(run.trace, "ROTATION after ");
    ASSERT_EQ(before.size(), 16u) << run.trace;
    ASSERT_EQ(after.size(), 16u) << run.trace;
    EXPECT_NEAR(before[0], 1, 1e-3);
    // (Half of an odd width is a little less than half.)
    EXPECT_NEAR(after[0], 0, 1e-2);
    EXPECT_NEAR(after[2], -1, 1e-3);
    EXPECT_NEAR(after[8], 1, 1e-3);
    EXPECT_NEAR(after[5], 1, 1e-3);
    const std::vector<double> changed = NumbersAfter(run.trace, "DRAG changed pixels ");
    ASSERT_FALSE(changed.empty());
    EXPECT_GT(changed[0], 1000) << "the turned surface looks different";
    for (const char* suffix : {"-slice.png", "-surface.png", "-turned.png", "-turned-view.png"})
        EXPECT_TRUE(fs::exists(shots + suffix)) << suffix;
}
