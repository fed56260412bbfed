// Every dialog of the menus keeps what was typed: the driver types a table of
// texts into every numeric field of each dialog and presses Ok. Each text is
// either refused, with the field's text as typed, the dialog still open and
// the field's range in the message, or taken as it stands (the tool runs
// with it). An empty field is refused everywhere, and 0 wherever the field's
// tool cannot use it. The hand-made dialogs (structuring elements, crop,
// binarize, edit header) are typed into by name as well, with pictures of
// the field and of its refusal, and then run with a number of their range.
#include <cstdlib>
#include <set>

#include "WalkFixture.h"

namespace menuwalkdialogstest {

using namespace walktest;

namespace {

// A text that is a whole number, or a number at all.
bool IsNumber(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return *end == '\0';
}

struct StSweep {
    int step = 0;
    std::string title, field, text, shown, after, refusal;
    bool accepted = false;
    std::string later;  // a refusal of the answer after Ok (the tool's check), the dialog asked again
};

// The fields that take 0, each because its tool uses it: a slice or voxel
// index, a grey value or threshold, a coefficient, a half width or a least
// area of 0, a least radius or angle of 0 (nothing pruned), a cylinder of
// radius 0 (the dialog's range starts there), the value of an empty slice.
// Every other numeric field refuses 0.
bool TakesZero(const std::string& title, const std::string& field) {
    static const std::set<std::string> fields = {
        "Local threshold (Niblack) | coefficient", "Local threshold (Niblack) | windowsize",
        "Local threshold (Niblack, exact) | coefficient", "Local threshold (Niblack, exact) | windowsize",
        "Local threshold (Sauvola) | coefficient", "Local threshold (Sauvola) | windowsize",
        "Watershed with a least basin area | nParameter", "Watershed | nParameter",
        "Watershed, pre-flooded | nParameter", "Cylinder Mask | SliceSpinBox", "Cylinder Mask | ",
        "Threshold | pixel value", "Threshold | HighSpinBox", "Binarization | SliceSpinBox",
        "Binarization | LowSpinBox", "Binarization | HighSpinBox", "Crop | spinbox1 ", "Crop | spinbox2", "Crop | ",
        "Topological skeleton | minRadius", "Topological skeleton | minAngle", "Euclidean skeleton | minRadius",
        "Euclidean skeleton | minAngle", "Exact medial axis | minRadius", "Exact bisector angles | minRadius",
        "Exact bisector angles | minAngle", "Area fraction profile | valueforemptyslices",
        "Object Filter | spinBoxSlice"};
    return fields.count(title + " | " + field) > 0;
}

}  // namespace

TEST_F(MenuWalk, DialogsKeepWhatWasTypedAndRefuseWithTheRange) {
    const std::string d = m_dir.string();
    const std::string sweep = "sweep:12.5|-5|0||abc|99999999999|max+1";
    // Dialogs of the Tools, Filters and Settings menus on a grey image (two
    // of them open: the two-image tools ask for the other one), then those
    // for two-valued images on its threshold.
    const std::vector<std::string> grey = {
        "tool_zarn_gauss", "tool_zarn_derivative", "tool_erosion", "tool_dilation", "tool_opening", "tool_closure",
        "tool_erosion_line", "tool_toggle", "tool_toggle_two", "tool_add_image", "tool_subtract_image",
        "tool_min_image", "tool_max_image", "tool_mask_image", "tool_reconstruct_dilation", "tool_niblack",
        "tool_niblack_exact", "tool_sauvola", "tool_watershed", "tool_zarn_watershed", "tool_zarn_watershed_preflood",
        "tool_zarn_watershed_marker", "tool_zarn_pointwise_relation", "tool_grayvalue_profile",
        "tool_grayvalue_sdev_profile", "tool_fiber_directions", "tool_append", "tool_cylinder_mask_asked",
        "tool_edit_header", "tool_mean_asked", "tool_gauss_asked", "tool_median_asked", "tool_threshold_asked",
        "tool_shrink_asked", "tool_binarize_asked", "tool_threshold_preview", "tool_crop_asked", "tool_statistics",
        "settings_folders", "settings_documents"};
    const std::vector<std::string> binary = {
        "tool_edt", "tool_skeleton", "tool_zarn_skeleton", "tool_zarn_euclidean_skeleton", "tool_zarn_medial_axis",
        "tool_zarn_bisector", "tool_zarn_simple_points", "tool_zarn_local_euler", "tool_subfield_features",
        "tool_map_subfield_feature", "tool_area_fraction_profile", "tool_granulometry",
        "tool_subfield_features_asked", "tool_object_features", "tool_object_size_asked"};

    std::vector<StStep> steps = {
        {.action = "make_image", .documents = 1},
        // The hand-made dialogs by name: a refusal each, with pictures, then
        // a run with a number of the range.
        {.action = "tool_erosion",
         .answers = {"combo:m_pStructElComboBox=Cube", "keys:m_pCubeSizeSpinBox=12.5", "shot:erosion-typed", "Ok",
                     "shot:erosion-refusal", "Ok"},
         .documents = 1},
        {.action = "tool_erosion", .answers = {"keys:m_pCubeSizeSpinBox=5", "Ok"}, .documents = 2},
        {.action = "close_document", .answers = {"Yes"}, .documents = 1},
        {.action = "tool_crop_asked",
         .answers = {"keys:spinbox2=200", "shot:crop-typed", "Ok", "shot:crop-refusal", "Ok"}, .documents = 1},
        {.action = "tool_crop_asked", .answers = {"keys:spinbox2=40", "Ok"}, .documents = 2},
        {.action = "close_document", .answers = {"Yes"}, .documents = 1},
        {.action = "tool_binarize_asked",
         .answers = {"keys:LowSpinBox=200", "keys:HighSpinBox=100", "shot:binarize-typed", "Ok",
                     "shot:binarize-refusal", "Ok"},
         .documents = 1},
        {.action = "tool_binarize_asked", .answers = {"keys:LowSpinBox=100", "keys:HighSpinBox=200", "Ok"},
         .documents = 2},
        {.action = "close_document", .answers = {"Yes"}, .documents = 1},
        {.action = "tool_edit_header",
         .answers = {"keys:ySpacingLine=-0.5", "shot:header-typed", "OK", "shot:header-refusal", "Ok"},
         .documents = 1},
        // A spacing of 0 and an empty one: no spacing either.
        {.action = "tool_edit_header",
         .answers = {"keys:xSpacingLine=0", "shot:header-zero-typed", "OK", "shot:header-zero-refusal", "Ok"},
         .documents = 1},
        {.action = "tool_edit_header",
         .answers = {"keys:zSpacingLine=", "shot:header-empty-typed", "OK", "shot:header-empty-refusal", "Ok"},
         .documents = 1},
        {.action = "make_image", .documents = 2},
    };
    const std::size_t named = steps.size();
    for (const std::string& action : grey) steps.push_back({.action = action, .answers = {sweep, "Cancel"}});
    steps.push_back({.action = "tool_threshold"});
    for (const std::string& action : binary) steps.push_back({.action = action, .answers = {sweep, "Cancel"}});
    // The object size filter on separated particles with their features.
    steps.push_back({.action = "tool_threshold"});
    steps.push_back({.action = "tool_particle_separation"});
    steps.push_back({.action = "tool_object_features", .answers = {"Ok"}});
    steps.push_back({.action = "close_view"});
    steps.push_back({.action = "tool_object_size_asked", .answers = {sweep, "Cancel"}});
    steps.push_back({.action = "make_image"});  // the last step ends the program
    // The walk types its texts into hundreds of fields and waits for each
    // step's messages: its wall time is mostly that waiting, which a loaded
    // machine stretches (about 160 s alone, 240-620 s on two shared cores). A
    // dialog that hangs shows as a step without a message for 15 s
    // ("STUCK"); one that keeps the GUI thread busy stops the driver too and
    // shows as the walk running out of its time, which is the test's (900 s)
    // less the driver's and the test's ends. The GUI thread's running time
    // for the walk is no measure of the dialogs either: it grew from 27 s to
    // 71 s with the load (the driver's polls and the timers run by the
    // clock, and a longer walk runs more of them), so it is only reported.
    m_timeoutSeconds = 850;
    const auto start = std::chrono::steady_clock::now();
    const int code = Run(steps, std::string(TELV_SHOTS_DIR) + "/dialog_sweep");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "walk took " << seconds << " s" << std::endl;
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    EXPECT_EQ(m_trace.find("TIMEOUT"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("STUCK"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("SHOT failed"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("FILL missing"), std::string::npos) << m_trace;
    ExpectSteps(steps, named, {});
    std::vector<std::string> ran;
    if (telvtest::RegexSearch(m_trace, "DONE ran=(\\d+) waited=(\\d+)", &ran))
        std::cout << "the GUI thread ran " << ran[1] << " ms and waited " << ran[2] << " ms for a CPU" << std::endl;

    // The hand-made dialogs: the text shown as typed, refused with the range.
    auto keys = [&](int step) {
        std::vector<std::string> shown;
        for (const std::string& line : m_seen[step].other)
            if (line.rfind("KEYS ", 0) == 0) shown.push_back(line.substr(5));
        return shown;
    };
    EXPECT_EQ(keys(2), std::vector<std::string>{"m_pCubeSizeSpinBox=12.5"});
    EXPECT_EQ(m_seen[2].dialogs, (std::vector<std::string>{
                                     "Structuring element | ",
                                     "Invalid Input | Parameter \"Size\" has invalid value 12.5.\\nLower boundary is "
                                     "1.\\nUpper boundary is 1280."}));
    EXPECT_EQ(keys(5), std::vector<std::string>{"spinbox2=200"});
    // The first of the range fields: where x starts (the XY view's vertical
    // slider runs from the top); a start of 40 keeps 24 columns.
    EXPECT_EQ(m_seen[5].dialogs, (std::vector<std::string>{"Crop | ", "Invalid Input | Parameter \"X from\" has invalid "
                                                                     "value 200.\\nLower boundary is 0.\\nUpper "
                                                                     "boundary is 63."}));
    EXPECT_TRUE(telvtest::RegexMatch(m_seen[6].entry, ".* \\| 24x48x16 int 8bpp G")) << m_seen[6].entry;
    EXPECT_EQ(keys(8), (std::vector<std::string>{"LowSpinBox=200", "HighSpinBox=100"}));
    EXPECT_EQ(m_seen[8].dialogs,
              (std::vector<std::string>{"Binarization | ", "Invalid Input | Parameter \"Upper threshold\" has invalid value "
                                                           "100.\\nLower boundary is 200.\\nUpper boundary is 256."}));
    EXPECT_EQ(keys(11), std::vector<std::string>{"ySpacingLine=-0.5"});
    ASSERT_EQ(m_seen[11].dialogs.size(), 2u);
    EXPECT_EQ(m_seen[11].dialogs[1],
              "Invalid Input | Parameter \"Spacing y\" has invalid value -0.5.\\nLower boundary is 0 (not included).");
    EXPECT_EQ(keys(12), std::vector<std::string>{"xSpacingLine=0"});
    ASSERT_EQ(m_seen[12].dialogs.size(), 2u);
    EXPECT_EQ(m_seen[12].dialogs[1],
              "Invalid Input | Parameter \"Spacing x\" has invalid value 0.\\nLower boundary is 0 (not included).");
    EXPECT_EQ(keys(13), std::vector<std::string>{"zSpacingLine="});
    ASSERT_EQ(m_seen[13].dialogs.size(), 2u);
    EXPECT_EQ(m_seen[13].dialogs[1],
              "Invalid Input | Parameter \"Spacing z\" has invalid value .\\nLower boundary is 0 (not included).");
    for (const char* shot : {"2-erosion", "5-crop", "8-binarize", "11-header", "12-header-zero", "13-header-empty"})
        for (const char* what : {"-typed.png", "-refusal.png"})
            EXPECT_TRUE(fs::exists(std::string(TELV_SHOTS_DIR) + "/dialog_sweep-" + shot + what)) << shot << what;

    // The sweep: every text typed stays in the field; a refusal keeps it
    // there and names the field; a text taken is a number, unchanged.
    std::vector<StSweep> sweeps;
    std::map<std::string, std::string> done;  // dialog title -> "fields=<n>"
    std::istringstream lines(m_trace);
    bool open = false;  // the last text was taken and its step goes on
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> m;
        if (telvtest::RegexMatch(line, "SWEEP (\\d+) (.*) \\| done (.*)", &m)) {
            done[m[2]] = m[3];
            open = false;
        } else if (telvtest::RegexMatch(line, "SWEEP (\\d+) (.*) \\| ([^=]*)=(.*) shown=(.*) after=(.*) "
                                              "accepted=([01]) refusal=(.*)",
                                        &m)) {
            sweeps.push_back({std::stoi(m[1]), m[2], m[3], m[4], m[5], m[6], m[8], m[7] == "1"});
            open = sweeps.back().accepted;
        } else if (open && telvtest::RegexMatch(line, "DIALOG (\\d+) Invalid Input \\| (.*)", &m) &&
                   std::stoi(m[1]) == sweeps.back().step) {
            sweeps.back().later = m[2];
            open = false;
        } else if (line.rfind("STEP ", 0) == 0) {
            open = false;
        }
    }
    // A refusal names the range, unless the dialog's field has none: it took
    // numbers below and above every bound (a check of the tool's after Ok
    // then names its own).
    std::set<std::string> unbounded;
    for (const StSweep& s : sweeps)
        if (s.accepted && s.text == "-5")
            for (const StSweep& t : sweeps)
                if (t.accepted && t.title == s.title && t.field == s.field && t.text == "99999999999")
                    unbounded.insert(s.title + " | " + s.field);
    std::set<std::string> fieldsSeen;
    int refused = 0, taken = 0;
    for (const StSweep& s : sweeps) {
        SCOPED_TRACE("step " + std::to_string(s.step) + " " + s.title + " | " + s.field + "=" + s.text);
        fieldsSeen.insert(s.title + " | " + s.field);
        EXPECT_EQ(s.shown, s.text) << "the field rewrote the text as it was typed";
        const std::string& refusal = s.accepted ? s.later : s.refusal;
        if (s.accepted && s.later.empty()) {
            ++taken;
            EXPECT_TRUE(IsNumber(s.text)) << "a text that is no number was taken";
            EXPECT_TRUE(s.text != "0" || TakesZero(s.title, s.field)) << "0 was taken by a field whose tool cannot use it";
            EXPECT_EQ(s.after, s.text);
            EXPECT_TRUE(s.refusal.empty()) << s.refusal;
        } else {
            ++refused;
            EXPECT_EQ(s.after, s.text) << "the refusal did not keep the text";
            // The tool's check names the number the dialog answered with ("1e+11").
            const std::string named = s.accepted ? std::string() : s.text + ".";
            EXPECT_NE(refusal.find(" has invalid value " + named), std::string::npos) << refusal;
            if (s.accepted || !unbounded.count(s.title + " | " + s.field)) {
                EXPECT_NE(refusal.find(" boundary is "), std::string::npos) << "the refusal names no range: " << refusal;
            }
        }
    }
    // A text a field cannot hold stays while another field of the dialog
    // takes a new number.
    int crossed = 0;
    {
        std::istringstream cross(m_trace);
        for (std::string line; std::getline(cross, line);) {
            std::vector<std::string> m;
            if (!telvtest::RegexMatch(line, "CROSS (\\d+) (.*) \\| ([^=]*)=(.*) after (.*): (.*)", &m)) continue;
            ++crossed;
            // A field that shows the same number as the other (a bound in
            // two planes of the crop dialog) shows what was typed there.
            const std::string typed = m[5].substr(m[5].rfind('=') + 1);
            if (m[6] != m[4] && m[6] != typed)
                ADD_FAILURE() << "step " << m[1] << " " << m[2] << ": " << m[3] << "=" << m[4] << " rewritten to " << m[6]
                              << " after " << m[5];
        }
    }
    EXPECT_GT(crossed, 0) << "no dialog of two fields or more was met";
    // Every dialog met was swept to its end.
    for (const StSweep& s : sweeps) EXPECT_TRUE(done.count(s.title)) << s.title << " was not swept to the end";
    std::cout << "fields typed across: " << crossed << std::endl;
    std::cout << "dialogs swept: " << done.size() << ", fields: " << fieldsSeen.size() << ", texts refused: " << refused
              << ", taken: " << taken << std::endl;
    for (const auto& [title, fields] : done) std::cout << "  " << title << ": " << fields << std::endl;
    for (const char* title : {"Structuring element", "Line element", "Crop", "Binarization", "Threshold",
                              "Cylinder Mask", "Header Fields", "Object Filter"}) {
        bool met = false;
        for (const auto& [t, f] : done) met = met || (t.rfind(title, 0) == 0 && f != "fields=0");
        EXPECT_TRUE(met) << title << " was not swept";
    }
}

}  // namespace menuwalkdialogstest
