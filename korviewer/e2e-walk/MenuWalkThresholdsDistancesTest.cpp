// The walk through the Zarn threshold and distance entries: local thresholds
// (fast and exact Niblack, Sauvola) of the test image, the cylinder mask
// (asked and fixed), and the Voronoi and the one-axis distance maps of its
// threshold; the distance tools are off while a grey image is focused.
#include "WalkFixture.h"

namespace menuwalkthresholdsdistancestest {

using namespace walktest;

TEST_F(MenuWalk, ThresholdAndDistanceToolsOnFittingImages) {
    const std::string d = m_dir.string();
    const std::string grey = " \\| 64x48x16 int 8bpp G", mask = " \\| 64x48x16 int 8bpp M",
                      real = " \\| 64x48x16 float 32bpp G";
    std::vector<StStep> steps = {
        {.action = "make_image", .documents = 1},
        {.action = "tool_voronoi_edt", .documents = 1, .enabled = false},
        {.action = "tool_linear_dt_x", .documents = 1, .enabled = false},
        {.action = "tool_niblack", .answers = {"shot:niblack", "Ok"}, .documents = 2, .entry = ".*" + mask},
        {.action = "close_document", .answers = {"Yes"}, .documents = 1, .entry = ".*" + grey},
        {.action = "tool_niblack_exact", .answers = {"Ok"}, .documents = 2, .entry = ".*" + mask},
        {.action = "close_document", .answers = {"Yes"}, .documents = 1, .entry = ".*" + grey},
        {.action = "tool_sauvola", .answers = {"Ok"}, .documents = 2, .entry = ".*" + mask},
        {.action = "close_document", .answers = {"Yes"}, .documents = 1, .entry = ".*" + grey},
        {.action = "tool_cylinder_mask_asked", .answers = {"shot:cylinder", "Ok"}, .documents = 2,
         .entry = ".* int 8bpp G"},
        {.action = "close_document", .answers = {"Yes"}, .documents = 1, .entry = ".*" + grey},
        {.action = "tool_cylinder_mask", .documents = 2, .entry = ".*" + grey, .look = true},
        {.action = "tool_threshold", .documents = 3, .entry = ".*" + mask},
        {.action = "tool_voronoi_edt", .documents = 4, .entry = ".*" + real, .look = true},
        {.action = "close_document", .answers = {"Yes"}, .documents = 3, .entry = ".*" + mask},
        {.action = "tool_linear_dt_x", .documents = 4, .entry = ".*" + real},
        {.action = "close_all_documents", .answers = {"Yes"}, .documents = 0},
        {.action = "save_session_and_quit", .files = {d + "/final-session.xml"}},
    };
    const int code = Run(steps, std::string(TELV_SHOTS_DIR) + "/menu_walk_thresholds_distances");
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    EXPECT_EQ(m_trace.find("TIMEOUT"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("STUCK"), std::string::npos) << m_trace;
    ExpectSteps(steps);
}

}  // namespace menuwalkthresholdsdistancestest
