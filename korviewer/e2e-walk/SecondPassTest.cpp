// The workbench as a new user meets it, second pass: each test starts the
// workbench with its default parameter file under Xvfb and walks one item
// through the real menus and dialogs (answered through the dialog hook):
// Cancel that stops a long run, a start without errors, the Tools menu in
// submenus. Screenshots go to the build folder ("second_pass_*.png"); a
// failing run keeps its folder and says where.
#include "WalkFixture.h"

using namespace walktest;

namespace {

class SecondPass : public WorkbenchWalk {
protected:
    std::string Shots(const std::string& name) const { return std::string(TELV_SHOTS_DIR) + "/second_pass_" + name; }

    std::vector<std::string> Lines(int step, const std::string& kind) {
        std::vector<std::string> out;
        for (const std::string& line : m_seen[step].other)
            if (line.rfind(kind + " ", 0) == 0) out.push_back(line.substr(kind.size() + 1));
        return out;
    }
};

// A volume of 800 x 600 x 200 voxels (96 MB in 8 bits), in which every
// tool below runs for several seconds.
const char* const c_szBig = "<map><string id=\"plugin\">korviewer_testplugins::MakeImage</string>"
                            "<string id=\"callaction\">make_big</string><long id=\"size\">800</long></map>";

}  // namespace

// The activity dialog names the running tool and shows its progress; its
// Cancel stops the run within a moment (the algorithm sees the cancel at its
// next slice, row block, grey level or radius step) and no document comes of
// it. One long run of each kind: a distance transform, a labelling and a
// granulometry of a binary volume, a watershed, a Zarn filter and a
// measurement of a grey one.
TEST_F(SecondPass, CancelStopsTheLongRunOfEveryKind) {
    struct StRun {
        const char* action;
        const char* tool;  // the menu entry's text as the dialog shows it
        int documents;
    };
    const std::vector<StRun> runs = {
        {"tool_edt", "Euclidean distance", 2},
        {"tool_label_components", "Label connected components (26-neighbourhood)", 2},
        {"tool_granulometry", "Granulometry (sphere sizes of the foreground)", 2},
        {"tool_zarn_watershed", "Watershed, every minimum a basin (26-neighbourhood)", 3},
        {"tool_zarn_gauss", "Recursive Gauss filter", 3},
        {"tool_zarn_field_features_grey", "Field features over all grey values", 3},
    };
    std::vector<StStep> steps = {
        {.action = "post:make_big", .documents = 1},
        {.action = "tool_threshold", .documents = 2, .entry = ".* \\| 800x600x200 int 8bpp M"},
    };
    for (std::size_t i = 0; i < 3; ++i) steps.push_back({.action = runs[i].action, .documents = 2, .cancel = true});
    // A new grey volume takes the focus for the grey-value tools.
    steps.push_back({.action = "post:make_big", .documents = 3});
    for (std::size_t i = 3; i < runs.size(); ++i) {
        steps.push_back({.action = runs[i].action, .documents = 3, .cancel = true});
        // The filter asks for its sigma first.
        if (std::string(runs[i].action) == "tool_zarn_gauss") steps.back().answers = {"Ok"};
    }
    const int code = Run(steps, Shots("cancel"), c_szBig);
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    EXPECT_EQ(m_trace.find("TIMEOUT"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("STUCK"), std::string::npos) << m_trace;
    // No error box: a cancelled run is no failure.
    ExpectSteps(steps, steps.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int step = static_cast<int>(i < 3 ? 3 + i : 4 + i);
        SCOPED_TRACE(runs[i].action);
        const std::vector<std::string> progress = Lines(step, "PROGRESS");
        ASSERT_EQ(progress.size(), 1u) << m_trace;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(progress[0], m, std::regex("tool=(.*) bar=(\\d) value=(-?\\d+)"))) << progress[0];
        EXPECT_EQ(m[1].str(), runs[i].tool);
        EXPECT_EQ(m[2].str(), "1") << "the progress bar shows";
        const std::vector<std::string> cancelled = Lines(step, "CANCELLED");
        ASSERT_EQ(cancelled.size(), 1u) << m_trace;
        ASSERT_TRUE(std::regex_match(cancelled[0], m, std::regex("after=(\\d+)"))) << cancelled[0];
        EXPECT_LT(std::stol(m[1]), 2000) << "the run went on after Cancel";
        EXPECT_TRUE(fs::exists(Shots("cancel") + "-0" + std::to_string(step) + "-progress.png"));
    }
    // Every run ended as cancelled, and the tool box let its thread go.
    std::size_t discarded = 0;
    for (std::size_t at = m_log.find("was cancelled; its output is discarded."); at != std::string::npos;
         at = m_log.find("was cancelled; its output is discarded.", at + 1))
        ++discarded;
    EXPECT_EQ(discarded, runs.size()) << m_log;
    EXPECT_EQ(m_err.find("Plugin Error"), std::string::npos) << m_err;
}
