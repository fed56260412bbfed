// End-to-end run of the views in the workbench with its default parameter
// file: a binary volume is opened from a PEXA file and shown in the slice
// viewer; the View menu's surface view shows its surface; a drag with the
// left button turns it. The view driver records what the window shows.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/DorvTestVolumes.h"
#include "DORV/GLObject.h"
#include "DORV/GLObjectListForNeighborhood.h"
#include "DORV/GLWrap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/WorkbenchRun.h"

namespace fs = std::filesystem;
using telvtest::ExpectInOrder;
using telvtest::StWorkbenchRun;

namespace {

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

class ViewsEndToEnd : public telvtest::CWorkbenchRun {
protected:
    ViewsEndToEnd() : CWorkbenchRun("views-e2e", {TELV_KORVIEWER_EXE, TELV_BUILD_DIR, TELV_DEFAULT_PARAMS}) {}

    // The default parameter file with the view driver as first daemon and
    // the open-image tool reading the given file without its dialog.
    StWorkbenchRun Run(const fs::path& volume, const std::string& shots) {
        std::string params = DefaultParams();
        OpenImageWithoutDialog(params, volume);
        AddFirstDaemon(params, "<map><string id=\"plugin\">wigpak_dorv_testplugins::ViewDriver</string>"
                               "<string id=\"trace\">" + TraceFile().string() + "</string>"
                               "<string id=\"screenshot\">" + shots + "</string></map>");
        return RunWorkbench(params, std::chrono::seconds(150));
    }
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
    const StWorkbenchRun run = Run(file, shots);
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
