// End-to-end run of the volume view in the workbench with its default
// parameter file: a volume of slabs is opened from a PEXA file, the View
// menu's volume view shows it, its centre pixel seen from the front equals
// numpy's compositing of the slabs, and the movie button writes a full turn;
// a two-valued ball and its 8-bit twin both show the ball.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/TestUtil.h"
#include "telvtest/WorkbenchRun.h"

namespace fs = std::filesystem;
using telvtest::ExpectInOrder;
using telvtest::StWorkbenchRun;

namespace {

// Slabs across z: 8..23 of density 40, 40..55 of density 120, the rest 0.
int Slab(int z) { return z >= 8 && z < 24 ? 40 : z >= 40 && z < 56 ? 120 : 0; }

std::vector<int> NumbersAfter(const std::string& text, const std::string& prefix) {
    std::vector<int> numbers;
    const std::size_t at = text.find(prefix);
    if (at == std::string::npos) return numbers;
    std::istringstream line(text.substr(at + prefix.size(), text.find('\n', at) - at - prefix.size()));
    std::string word;
    while (line >> word)
        if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) numbers.push_back(std::stoi(word));
    return numbers;
}

class VolumeViewEndToEnd : public telvtest::CWorkbenchRun {
protected:
    VolumeViewEndToEnd()
        : CWorkbenchRun("volume-e2e", {TELV_KORVIEWER_EXE, TELV_BUILD_DIR, TELV_DEFAULT_PARAMS}) {}
};

}  // namespace

TEST_F(VolumeViewEndToEnd, TheViewMenuShowsARenderedVolumeAndItsMovieButtonWritesAFullTurn) {
    const fs::path file = m_dir / "slabs.pexa";
    TELV::CImage volume(TELV::IMAGE_GREY_8, TELV::CSize(64, 64, 64));
    for (int z = 0; z < 64; ++z)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                volume.Buffer().Ptr()[x * volume.Stride().x + y * volume.Stride().y + z * volume.Stride().z] =
                    static_cast<unsigned char>(Slab(z));
    TELV::CImageIO::SavePexa(file.c_str(), volume);
    ASSERT_TRUE(fs::exists(file));

    const std::string shots = (fs::current_path() / "volume_e2e").string();
    const fs::path movie = m_dir / "movie" / "volume.png";
    fs::create_directories(movie.parent_path());
    std::string params = DefaultParams();
    OpenImageWithoutDialog(params, file);
    AddFirstDaemon(params, "<map><string id=\"plugin\">wigpak_brickshade_testplugins::VolumeViewDriver</string>"
                           "<string id=\"trace\">" + TraceFile().string() + "</string>"
                           "<string id=\"screenshot\">" + shots + "</string>"
                           "<string id=\"movie\">" + movie.string() + "</string>"
                           // A full turn of software rendering takes minutes
                           // in a sanitizer build on a loaded machine.
                           "<long id=\"timeout ms\">420000</long></map>");
    const StWorkbenchRun run = RunWorkbench(params, std::chrono::seconds(480));
    EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
    ExpectInOrder(run.trace, {
        "STEP open_image &Open image...\n",
        "STEP volume_view V&olume view\n",
        "VOLUME frame=slabs.pexa - Volumerendering | caption=slabs.pexa - Volumerendering"
        " | label=Volumerendering | description=64x64x64 int 8bpp G\n",
        "NAVIGATOR slabs.pexa - Volumerendering\n",
        "PAGES Transfer Function|",
        "|View Parameters (shown)\n",
        "ENGINE ready 1\n",
        "CENTRE ",
        "MOVIE 360 files, LZ 359, frame ",
        "CANCEL pressed at \"Creating movie of 360 frames\", progress ",
        "CANCELLED MOVIE ",
        "SENT SHUTDOWN\n"});
    EXPECT_EQ(run.trace.find("TIMEOUT"), std::string::npos);

    // The centre ray crosses the slices z = 0 .. 63, each sampling half way
    // between two voxels; the transfer function is the grey ramp (colour =
    // alpha = density / 255); the slices are blended back to front into
    // 8-bit channels.
    const std::vector<int> centre = NumbersAfter(run.trace, "CENTRE ");
    ASSERT_EQ(centre.size(), 5u) << run.trace;
    std::string column;
    for (int z = 0; z < 64; ++z) column += (z ? "," : "") + std::to_string(Slab(z));
    const telvtest::CommandResult model = telvtest::RunPython(
        "import sys, numpy as np\n"
        "v = np.array([int(s) for s in sys.argv[1].split(',')], dtype=np.float64)\n"
        "s = (np.concatenate(([v[0]], v[:-1])) + v) / 2\n"
        "c = 0.0\n"
        "for k in range(63, -1, -1):\n"
        "    a = s[k] / 255.0\n"
        "    if a > 0: c = np.round((a * a + c * (1 - a)) * 255) / 255\n"
        "print(int(round(c * 255)))\n",
        {column});
    ASSERT_EQ(model.exitCode, 0) << model.output;
    const int expected = std::stoi(model.output);
    EXPECT_GT(expected, 20);
    for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(centre[static_cast<std::size_t>(channel)], expected, 2) << channel;

    // The second movie shows its progress in the activity dialog and stops
    // at its cancel, a frame or two after the press.
    const std::vector<int> pressed = NumbersAfter(run.trace, "CANCEL pressed at \"Creating movie of 360 frames\", progress ");
    ASSERT_EQ(pressed.size(), 1u) << run.trace;
    const std::vector<int> cancelled = NumbersAfter(run.trace, "CANCELLED MOVIE ");
    ASSERT_FALSE(cancelled.empty());
    // Pressed once ten frames were there, the bar at 100 (frames done) / 360.
    EXPECT_GE(cancelled[0], 10);
    EXPECT_LE(cancelled[0], 14);
    EXPECT_GE(pressed[0], 100 * 9 / 360);
    EXPECT_LE(pressed[0], 100 * cancelled[0] / 360);

    // The movie: 360 frames of the render widget's size, turning.
    const std::vector<int> frame = NumbersAfter(run.trace, "MOVIE 360 files, LZ 359, frame ");
    ASSERT_EQ(frame.size(), 2u) << run.trace;
    const std::string pattern = (movie.parent_path() / "volume%05d.png").string();
    EXPECT_TRUE(fs::exists(movie.parent_path() / "volume00000.png"));
    EXPECT_TRUE(fs::exists(movie.parent_path() / "volume00359.png"));
    if (telvtest::PeerPresent(telvtest::HaveProgram("ffprobe"), "program ffprobe")) {
        EXPECT_EQ(telvtest::RunCommand("ffprobe -v error -f image2 -i " + telvtest::ShellQuote(pattern) +
                                       " -count_frames -select_streams v:0"
                                       " -show_entries stream=width,height,nb_read_frames -of csv=p=0")
                      .output,
                  std::to_string(frame[0]) + "," + std::to_string(frame[1]) + ",360\n");
    }
    if (telvtest::PeerPresent(telvtest::HaveProgram("compare"), "program compare")) {
        const telvtest::CommandResult compare = telvtest::RunCommand(
            "compare -metric AE " + telvtest::ShellQuote((movie.parent_path() / "volume00000.png").string()) + " " +
            telvtest::ShellQuote((movie.parent_path() / "volume00090.png").string()) + " null:");
        EXPECT_EQ(compare.exitCode, 1) << "frames 0 and 90 differ: " << compare.output;
    }
    for (const char* suffix : {"-window.png", "-xy.png", "-zoomed.png", "-zoomed-view.png"})
        EXPECT_TRUE(fs::exists(shots + suffix)) << suffix;
}

// View > Volume view of a two-valued ball read from a PEXA file shows the
// ball, as its 8-bit twin (0 and 200) does. Before, the two-valued volume
// went through the grey ramp, where its 1 is all but transparent: the box and
// axes and a black centre.
TEST_F(VolumeViewEndToEnd, ATwoValuedVolumeShowsItsForegroundAsItsEightBitTwinDoes) {
    struct StCase {
        const char* name;
        TELV::IImage::CType type;
        unsigned char foreground;
    };
    std::vector<std::vector<int>> centres;
    for (const StCase& c : {StCase{"binary", TELV::IMAGE_BINARY_FG, 1}, StCase{"grey", TELV::IMAGE_GREY_8, 200}}) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_dir / (std::string(c.name) + "-ball.pexa");
        TELV::CImage volume(c.type, TELV::CSize(48, 48, 48));
        for (int z = 0; z < 48; ++z)
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x) {
                    const double r2 = (x - 23.5) * (x - 23.5) + (y - 23.5) * (y - 23.5) + (z - 23.5) * (z - 23.5);
                    volume.Buffer().Ptr()[x * volume.Stride().x + y * volume.Stride().y + z * volume.Stride().z] =
                        r2 <= 16.0 * 16.0 ? c.foreground : 0;
                }
        TELV::CImageIO::SavePexa(file.c_str(), volume);
        ASSERT_TRUE(fs::exists(file));
        const std::string shots = (fs::current_path() / ("volume_e2e_" + std::string(c.name))).string();
        fs::remove(TraceFile());
        std::string params = DefaultParams();
        OpenImageWithoutDialog(params, file);
        AddFirstDaemon(params, "<map><string id=\"plugin\">wigpak_brickshade_testplugins::VolumeViewDriver</string>"
                               "<string id=\"trace\">" + TraceFile().string() + "</string>"
                               "<string id=\"screenshot\">" + shots + "</string>"
                               "<long id=\"timeout ms\">240000</long></map>");
        const StWorkbenchRun run = RunWorkbench(params, std::chrono::seconds(300));
        EXPECT_EQ(run.exitCode, 0) << run.err << run.trace;
        ExpectInOrder(run.trace, {"STEP volume_view V&olume view\n", "ENGINE ready 1\n", "CENTRE ", "SENT SHUTDOWN\n"});
        // The centre ray crosses 32 voxels of the ball, grey 200 at opacity
        // 200/255 (before, the two-valued ball's centre was black).
        const std::vector<int> centre = NumbersAfter(run.trace, "CENTRE ");
        ASSERT_EQ(centre.size(), 5u) << run.trace;
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_GT(centre[static_cast<std::size_t>(channel)], 120) << channel << "\n" << run.trace;
        centres.push_back(centre);
        EXPECT_TRUE(fs::exists(shots + "-xy.png"));
    }
    // The two-valued ball looks as its 8-bit twin through the grey ramp.
    ASSERT_EQ(centres.size(), 2u);
    for (std::size_t channel = 0; channel < 3; ++channel) EXPECT_NEAR(centres[0][channel], centres[1][channel], 3);
}
