// The walk through the Zarn measurement entries of the Tools menu: field
// features over all grey values (shown in the attribute view), the
// recursive Gauss filter and the partial derivative (their parameters asked
// by generated dialogs), and the pointwise relation to a second image (the
// question for image b, then the report box).
#include "WalkFixture.h"

namespace menuwalkzarnmeasurementtest {

using namespace walktest;

TEST_F(MenuWalk, ZarnMeasurementToolsOnFittingImages) {
    const std::string d = m_dir.string();
    const std::string grey = " \\| 64x48x16 int 8bpp G", floats = " \\| 64x48x16 float 32bpp G";
    std::vector<StStep> steps = {
        // Without an image the tools are off.
        {.action = "tool_zarn_gauss", .documents = 0, .enabled = false},
        {.action = "tool_zarn_field_features_grey", .documents = 0, .enabled = false},
        {.action = "make_image", .documents = 1},
        // The derivative takes float images only.
        {.action = "tool_zarn_derivative", .documents = 1, .enabled = false},
        {.action = "tool_zarn_field_features_grey", .documents = 1, .entry = ".* - Attributeview" + grey},
        {.action = "close_view", .documents = 1, .entry = ".* - Sliceview\\*" + grey},
        {.action = "tool_zarn_gauss", .answers = {"Ok"}, .documents = 2, .entry = ".*" + floats},
        // Field features measure 8-bit, 16-bit and binary volumes only.
        {.action = "tool_zarn_field_features_grey", .documents = 2, .enabled = false},
        {.action = "tool_zarn_derivative", .answers = {"Ok"}, .documents = 3, .entry = ".*" + floats},
        // The question offers the other open images; OK takes the first.
        {.action = "tool_zarn_pointwise_relation", .answers = {"OK", "OK"}, .documents = 3, .entry = ".*" + floats},
        {.action = "save_session_and_quit", .files = {d + "/final-session.xml"}},
    };
    const int code = Run(steps, std::string(TELV_SHOTS_DIR) + "/menu_walk_zarn_measurement");
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    EXPECT_EQ(m_trace.find("TIMEOUT"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("STUCK"), std::string::npos) << m_trace;
    ExpectSteps(steps);

    // The relation step: the image question, then the report of the
    // derivative (a) against the first other image (b).
    const StSeen& relation = m_seen[10];
    ASSERT_EQ(relation.dialogs.size(), 2u) << m_trace;
    const std::string& box = relation.dialogs[1];
    EXPECT_EQ(box.rfind("PointwiseRelation | \\n - ", 0), 0u) << box;
    EXPECT_NE(box.find("# a == b : "), std::string::npos) << box;
    EXPECT_NE(box.find(" - same image sizes (64,48,16)"), std::string::npos) << box;
    EXPECT_NE(box.find(" - same physical extension (64,48,16) m^3"), std::string::npos) << box;
}

}  // namespace menuwalkzarnmeasurementtest
