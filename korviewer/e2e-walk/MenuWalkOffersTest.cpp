// What the dialogs offer is what the tools then take: a Fourier transform of
// 12-bit data opens as its magnitude on a log scale; the two-image tools
// offer only the open images they combine and say so when none fits; both
// subfield-feature dialogs refuse sizes outside the image with the range,
// and nothing runs; the distance transform asks for a result type only
// for squared values.
#include "WalkFixture.h"

namespace menuwalkofferstest {

using namespace walktest;

namespace {

// The lines of a kind ("DRAWER", "SHOT", ...) that a step left.
std::vector<std::string> LinesOf(const StSeen& seen, const std::string& kind) {
    std::vector<std::string> out;
    for (const std::string& line : seen.other)
        if (line.rfind(kind + " ", 0) == 0) out.push_back(line.substr(kind.size() + 1));
    return out;
}

}  // namespace

TEST_F(MenuWalk, OffersFitTheTools) {
    const std::string d = m_dir.string();
    // A 12-bit CT in 16-bit pixels: a bright ball in a dim cylinder, noise.
    Python("import numpy as np, tifffile\n"
           "z, y, x = np.mgrid[0:16, 0:64, 0:64]\n"
           "rng = np.random.default_rng(7)\n"
           "vol = 1000 + 1500 * ((x - 32)**2 + (y - 32)**2 < 28**2) + 1500 * ((x - 24)**2 + (y - 30)**2 + (z - 8)**2 < 8**2)\n"
           "vol = (vol + rng.integers(0, 80, vol.shape)).clip(0, 4095).astype(np.uint16)\n"
           "tifffile.imwrite('" + d + "/ct.tif', vol, photometric='minisblack')\n");
    const std::string shots = std::string(TELV_SHOTS_DIR) + "/offers";
    // The dialog lines of the trace write a line end as "\n".
    const std::string sizes =
        "\\\\nLower boundary is 2 \\(two voxels\\)\\.\\\\nUpper boundary is 16 \\(the image's extent\\)\\.";
    std::vector<StStep> steps = {
        {.action = "open_image", .files = {d + "/ct.tif"}, .documents = 1},
        {.action = "tool_fft", .documents = 2, .entry = ".* \\| 64x64x16 complex 64bpp C"},
        {.action = "viewer:Zoom to fit", .documents = 2, .look = true},
        {.action = "close_all_documents", .answers = {"Yes"}, .documents = 0},
        // Add an image: the 16-bit volume is another type and size; with it
        // alone beside the focused image nothing fits, and the box says so.
        {.action = "open_image", .files = {d + "/ct.tif"}, .documents = 1},
        {.action = "make_image", .documents = 2},
        {.action = "tool_add_image", .answers = {"shot:no-fitting-image", "OK"}, .documents = 2},
        // With a second test image open, the first that is offered is the one
        // that fits (the 16-bit volume, opened first, is left out): it runs.
        {.action = "make_image", .documents = 3},
        {.action = "tool_add_image", .answers = {"shot:add-offer", "OK"}, .documents = 4,
         .entry = ".* \\| 64x48x16 int 8bpp G"},
        {.action = "close_all_documents", .answers = {"Yes", "Yes"}, .documents = 0},
        // The subfield features on a binary image: 0, -2 and 1000 are refused
        // before anything runs, with the range; the dialog comes back with
        // the text as typed, and Cancel ends it.
        {.action = "make_image", .documents = 1},
        {.action = "tool_threshold_asked", .answers = {"text:pixel value=100", "Ok"}, .documents = 2},
        {.action = "tool_subfield_features",
         .answers = {"keys:subfield_size=1000", "Ok", "shot:subfield-refusal", "Ok", "shot:subfield-asked-again", "Cancel"},
         .documents = 2},
        {.action = "tool_subfield_features", .answers = {"keys:subfield_size=0", "Ok", "Ok", "Cancel"}, .documents = 2},
        {.action = "tool_subfield_features", .answers = {"keys:subfield_size=-2", "Ok", "Ok", "Cancel"}, .documents = 2},
        // Filters > Subfield features: its own dialog refuses and stays.
        {.action = "tool_subfield_features_asked",
         .answers = {"keys:sizex_edit=1000", "Ok", "shot:subfield-dialog-refusal", "Ok"}, .documents = 2},
        {.action = "tool_subfield_features_asked", .answers = {"keys:sizex_edit=", "Ok", "Ok"}, .documents = 2},
        // The distance transform's dialog: the result type waits for
        // squared values (exact distances are float).
        {.action = "tool_edt", .answers = {"shot:edt-exact", "combo:exact_or_squared=Squared distances", "shot:edt-squared",
                                           "Cancel"},
         .documents = 2},
        {.action = "close_all_documents", .answers = {"Yes", "Yes"}, .documents = 0},
    };
    const int code = Run(steps, shots);
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    EXPECT_EQ(m_trace.find("TIMEOUT"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("SHOT failed"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("ANSWER missing"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("FILL missing"), std::string::npos) << m_trace;

    // The dialogs of each step, in order (regular expressions; "*": the
    // questions of closing, not looked at).
    const std::string refusal = "Invalid Input \\| Subfield size has invalid value ";
    const std::vector<std::vector<std::string>> dialogs = {
        {},
        {},
        {},
        {"*"},
        {},
        {},
        {"No Fitting Image \\| No open image fits as \"Second image\" beside the focused image .*:\\\\n"
         "Images must be of the same type"},
        {},
        {"Add an Image \\| "},
        {"*"},
        {},
        {"Threshold \\| "},
        {"Subfield features \\| ", refusal + "1000\\." + sizes, "Subfield features \\| "},
        {"Subfield features \\| ", refusal + "0\\." + sizes, "Subfield features \\| "},
        {"Subfield features \\| ", refusal + "-2\\." + sizes, "Subfield features \\| "},
        {"Subfield Features \\| ", refusal + "1000\\." + sizes},
        {"Subfield Features \\| ", refusal + "\\." + sizes},
        {"Euclidean distance transform \\| "},
    };
    for (std::size_t i = 0; i < dialogs.size(); ++i) {
        const StSeen& seen = m_seen[static_cast<int>(i + 1)];
        SCOPED_TRACE("step " + std::to_string(i + 1) + " " + steps[i].action);
        if (steps[i].documents >= 0) {
            EXPECT_EQ(seen.state.rfind("documents=" + std::to_string(steps[i].documents) + " ", 0), 0u) << seen.state;
        }
        if (!steps[i].entry.empty()) {
            EXPECT_TRUE(telvtest::RegexMatch(seen.entry, steps[i].entry)) << seen.entry;
        }
        if (dialogs[i] == std::vector<std::string>{"*"}) continue;
        ASSERT_EQ(seen.dialogs.size(), dialogs[i].size()) << m_trace;
        for (std::size_t k = 0; k < dialogs[i].size(); ++k)
            EXPECT_TRUE(telvtest::RegexMatch(seen.dialogs[k], dialogs[i][k])) << seen.dialogs[k];
    }
    // The refused sizes came back as typed, and no feature was measured.
    EXPECT_EQ(LinesOf(m_seen[13], "KEYS"), (std::vector<std::string>{"subfield_size=1000"}));
    EXPECT_EQ(m_log.find("Subfield Features Averaged"), std::string::npos);
    EXPECT_EQ(m_err.find("SubfieldFeatures.cpp"), std::string::npos);
    EXPECT_EQ(m_err.find("SubfieldFeaturesPlugin.cpp"), std::string::npos);

    // The spectrum shows: most of the slice is neither black nor one grey.
    const std::vector<std::string> drawers = LinesOf(m_seen[3], "DRAWER");
    bool xy = false;
    for (const std::string& line : drawers) {
        std::vector<std::string> m;
        if (!telvtest::RegexMatch(line, "XY visible=1 size=\\d+x\\d+ max=(\\d+) mean=([0-9.]+).*", &m)) continue;
        xy = true;
        EXPECT_GE(std::stoi(m[1]), 200) << line;
        EXPECT_GE(std::stod(m[2]), 40.0) << line;
    }
    EXPECT_TRUE(xy) << m_trace;
}

}  // namespace menuwalkofferstest
