// The parameter dialogs in the running workbench: each is opened from its
// menu entry by the walk driver, which changes a value as a user would and
// accepts; the new documents carry the values (the erosion with a 5 x 5 x 5
// cube equals scipy's grey erosion of size 5), Cancel and invalid input
// leave the documents alone, and the settings reach the registry file. The
// driver saves a picture of each dialog ("<build>/wigpak_zarnparams/e2e/
// dialogs-<nn>-<name>.png").
#include <algorithm>

#include "WalkFixture.h"

using namespace walktest;

// Adds nothing to the fixture; the type of its own gives these tests their own suite name.
class ParamDialogWalk : public WorkbenchWalk {};

TEST_F(ParamDialogWalk, DialogsFromTheMenusGiveTheirValuesToTheTools) {
    // The run writes eroded.raw here right after the erosion step, and the Python check at the end
    // reads it back. That check does not load the source volume but rebuilds it as (x * 4 + y + z
    // * 8) & 255, so x = 10, y = 3, z = 2 gives 40 + 3 + 16 = 59. The volume of make_image and
    // this formula have to stay the same.
    const std::string d = m_dir.string();
    // A regular expression, so the bar is escaped. The steps that keep size and grey type share
    // it; the threshold and shrink steps spell out their own because their entries end in M or
    // have another size.
    const std::string grey = ".* \\| 64x48x16 int 8bpp G";
    // The steps build on each other: documents is the total expected after a step, so inserting
    // one that creates a document shifts the later counts. Cancel in the dilation keeps the count
    // at 2, and the empty threshold keeps it at 4. That empty threshold has two Oks, one for the
    // dialog and one for the refusal it brings up. Shrink turns 64x48x16 into 32x24x4: z is
    // divided by the 4 entered here, x and y by 2 without an answer for them.
    const std::vector<StStep> steps = {
        {.action = "make_image", .documents = 1},
        {.action = "tool_erosion",
         .answers = {"combo:m_pStructElComboBox=Cuboid", "combo:m_pStructElComboBox=Cube", "spin:m_pCubeSizeSpinBox=5",
                     "shot:morphdlg", "Ok"},
         .documents = 2, .entry = grey},
        {.action = "save_raw", .files = {d + "/eroded.raw"}, .documents = 2},
        {.action = "tool_dilation", .answers = {"spin:m_pCubeSizeSpinBox=9", "Cancel"}, .documents = 2},
        {.action = "tool_erosion_line", .answers = {"spin:m_pLineLenSpinBox=5", "shot:morphline", "Ok"}, .documents = 3,
         .entry = grey},
        {.action = "tool_mean_asked", .answers = {"spin:FilterSize=5", "combo:EdgeTreatment=Periodic", "shot:autodlg", "Ok"},
         .documents = 4, .entry = grey},
        {.action = "tool_threshold_asked", .answers = {"text:pixel value=", "Ok", "Ok"}, .documents = 4},
        {.action = "tool_threshold_asked", .answers = {"text:pixel value=100", "shot:threshold", "Ok"}, .documents = 5,
         .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_shrink_asked", .answers = {"spin:FactorZ=4", "shot:shrink", "Ok"}, .documents = 6,
         .entry = ".* \\| 32x24x4 int 8bpp M"},
        {.action = "settings_folders", .answers = {"text:loadingdir=/tmp/walk-folder", "shot:globalsettings", "Ok"},
         .documents = 6},
        {.action = "settings_documents", .answers = {"check:inheritateSettings", "Ok"}, .documents = 6},
    };
    // The second argument is the start of the picture names. Step number and shot name are
    // appended, so shot:morphdlg in the second step becomes dialogs-2-morphdlg.png.
    const int code = Run(steps, std::string(TELV_SHOTS_DIR) + "/dialogs");
    // Stops the test here, since the checks below read what a completed run has left behind.
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    // The trace is searched as well as the exit code, so a timeout, a missing field or a failed
    // picture noted there fails the test even when the run returned 0.
    EXPECT_EQ(m_trace.find("TIMEOUT"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("FILL missing"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("SHOT failed"), std::string::npos) << m_trace;

    // The dialogs each step met, by title (and text for a message box).
    const std::vector<std::vector<std::string>> dialogs = {
        {},
        {"Structuring element | "},
        {},
        {"Structuring element | "},
        {"Line element | "},
        {"Mean filter | "},
        {"Threshold | ", "Invalid Input | Parameter \"value\":=\"Threshold\" has invalid value ."
                         "\\nLower boundary is 0.\\nUpper boundary is 255."},
        {"Threshold | "},
        {"Shrink | "},
        {"File folders | "},
        {"Documents | "},
    };
    // The dialogs list runs parallel to steps, with 11 entries in each. A new step needs its own
    // entry at the same place, an empty one if it opens no dialog.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const StStep& want = steps[i];
        // Steps are numbered from 1 in m_seen but from 0 in the vectors, hence i + 1.
        const StSeen& seen = m_seen[static_cast<int>(i + 1)];
        SCOPED_TRACE("step " + std::to_string(i + 1) + " " + want.action);
        EXPECT_NE(seen.step.find("enabled=1"), std::string::npos) << seen.step;
        // rfind with position 0 tests for a prefix. The blank after the number matters: without it
        // an expected documents=1 would also accept documents=10.
        EXPECT_EQ(seen.state.rfind("documents=" + std::to_string(want.documents) + " ", 0), 0u) << seen.state;
        // Steps that leave entry empty make no statement about the document's entry.
        if (!want.entry.empty()) {
            EXPECT_TRUE(telvtest::RegexMatch(seen.entry, want.entry)) << seen.entry;
        }
        // Compares the whole list in order, so an unexpected message box fails the step just as a
        // missing refusal does.
        EXPECT_EQ(seen.dialogs, dialogs[i]);
    }
    // The numbers are positions in steps, counted from 1, and change when a step is inserted
    // before them.
    for (const char* shot : {"2-morphdlg", "5-morphline", "6-autodlg", "8-threshold", "9-shrink", "10-globalsettings"})
        EXPECT_TRUE(fs::exists(std::string(TELV_SHOTS_DIR) + "/dialogs-" + shot + ".png")) << shot;

    // The erosion took the cube of size 5 from the dialog.
    Python("import numpy as np, scipy.ndimage as ndi, sys\n"
           "z, y, x = np.mgrid[0:16, 0:48, 0:64]\n"
           "vol = ((x * 4 + y + z * 8) & 255).astype(np.uint8)\n"
           "want = ndi.grey_erosion(vol, size=5)\n"
           "got = np.fromfile('" + d + "/eroded.raw', dtype=np.uint8).reshape(vol.shape)\n"
           "print('differing voxels:', int((got != want).sum()))\n"
           "sys.exit(0 if (got == want).all() else 1)\n");
    // The settings were stored in the registry file at the end of the run.
    const std::string registry = ReadFile(m_dir / "data" / "TELV" / "korviewer.ini");
    // Looks for the folder entered in the settings_folders step anywhere in the text, whatever key
    // holds it. The failure message is cut to 2000 characters to stay readable.
    EXPECT_NE(registry.find("/tmp/walk-folder"), std::string::npos) << registry.substr(0, 2000);
    EXPECT_NE(registry.find("inheritateSettings"), std::string::npos);
}

// Values typed key by key into the dialogs of the menus stay as typed, and
// Ok refuses those the field cannot hold with the allowed range; nothing
// runs until a value is valid. The median offers odd sizes only, the
// subfield features refuse an empty or zero size in their dialog.
TEST_F(ParamDialogWalk, TypedValuesStayAsTypedAndOkRefusesWhatTheFieldsCannotHold) {
    const std::string shots = std::string(TELV_SHOTS_DIR) + "/typed";
    // Only two steps add a document: FilterSize=5 raises the count from 1 to 2 and the threshold
    // of 100 from 2 to 3. In the others the first Ok is refused and the second answers the message
    // box, so the count must stand still. 99999999999 is larger than a 32-bit integer can hold
    // (2147483647), which shows whether the typed digits survive up to the refusal.
    const std::vector<StStep> steps = {
        {.action = "make_image", .documents = 1},
        {.action = "tool_median_asked",
         .answers = {"keys:FilterSize=12.5", "shot:median-typed", "Ok", "shot:median-refusal", "Ok"}, .documents = 1},
        {.action = "tool_median_asked", .answers = {"keys:FilterSize=4", "Ok", "Ok"}, .documents = 1},
        {.action = "tool_median_asked", .answers = {"keys:FilterSize=5", "Ok"}, .documents = 2},
        {.action = "tool_zarn_watershed_preflood", .answers = {"keys:nParameter=99999999999", "Ok", "Ok"},
         .documents = 2},
        {.action = "tool_shrink_asked", .answers = {"keys:FactorZ=-5", "Ok", "Ok"}, .documents = 2},
        {.action = "tool_threshold_asked", .answers = {"keys:pixel value=70000", "Ok", "Ok"}, .documents = 2},
        {.action = "tool_threshold_asked", .answers = {"keys:pixel value=12.5", "Ok", "Ok"}, .documents = 2},
        {.action = "tool_threshold_asked", .answers = {"keys:pixel value=100", "Ok"}, .documents = 3},
        {.action = "tool_subfield_features_asked",
         .answers = {"keys:sizex_edit=0", "shot:subfield-typed", "Ok", "shot:subfield-refusal", "Ok"}, .documents = 3},
        {.action = "tool_subfield_features_asked", .answers = {"keys:sizex_edit=", "Ok", "Ok"}, .documents = 3},
        {.action = "tool_subfield_features_asked", .answers = {"keys:sizex_edit=-2", "Ok", "Ok"}, .documents = 3},
    };
    const int code = Run(steps, shots);
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    EXPECT_EQ(m_trace.find("TIMEOUT"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("FILL missing"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("SHOT failed"), std::string::npos) << m_trace;
    // Checked here in addition because the refused steps rely on their second Ok finding the
    // message box.
    EXPECT_EQ(m_trace.find("ANSWER missing"), std::string::npos) << m_trace;

    // The expected messages are put together from these pieces. Line breaks appear in them as a
    // backslash followed by n, hence the doubled backslash.
    const std::string invalid = "Invalid Input | Parameter ";
    // Counting from 1 in steps of 2 allows 1, 3, 5 and so on up to 99. So 4 is refused though it
    // lies between the boundaries, and 5 is accepted.
    const std::string sizes = "\\nLower boundary is 1.\\nUpper boundary is 99.\\nStep size is 2.";
    // 70000 fails by the upper boundary, while 12.5 lies inside the range and is refused all the
    // same, with the same text.
    const std::string grey = "\\nLower boundary is 0.\\nUpper boundary is 255.";
    const std::string subfield = "Invalid Input | Subfield size has invalid value ";
    // 0 and -2 lie below the lower boundary. The empty field gets the same message with nothing
    // between the blank and the full stop.
    const std::string subfieldSizes = "\\nLower boundary is 2 (two voxels).\\nUpper boundary is 16 (the image's extent).";
    // One row for each step, in the same order; the loop below uses one index for both, so a step
    // added above needs a row here.
    const struct {
        const char* keys;  // what the field shows after typing, empty: no typing
        std::vector<std::string> dialogs;
    } want[] = {
        {"", {}},
        {"FilterSize=12.5",
         {"Median filter | ", invalid + "\"FilterSize\":=\"Filter size\" has invalid value 12.5." + sizes}},
        {"FilterSize=4", {"Median filter | ", invalid + "\"FilterSize\":=\"Filter size\" has invalid value 4." + sizes}},
        {"FilterSize=5", {"Median filter | "}},
        {"nParameter=99999999999",
         {"Watershed, pre-flooded | ", invalid + "\"nParameter\":=\"Lake limit\" has invalid value 99999999999."
                                                 "\\nLower boundary is 0.\\nUpper boundary is 1000000."}},
        {"FactorZ=-5",
         {"Shrink | ", invalid + "\"FactorZ\":=\"Factor in z\" has invalid value -5."
                                 "\\nLower boundary is 1.\\nUpper boundary is 64."}},
        {"pixel value=70000", {"Threshold | ", invalid + "\"value\":=\"Threshold\" has invalid value 70000." + grey}},
        {"pixel value=12.5", {"Threshold | ", invalid + "\"value\":=\"Threshold\" has invalid value 12.5." + grey}},
        {"pixel value=100", {"Threshold | "}},
        {"sizex_edit=0", {"Subfield Features | ", subfield + "0." + subfieldSizes}},
        {"sizex_edit=", {"Subfield Features | ", subfield + "." + subfieldSizes}},
        {"sizex_edit=-2", {"Subfield Features | ", subfield + "-2." + subfieldSizes}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const StSeen& seen = m_seen[static_cast<int>(i + 1)];
        SCOPED_TRACE("step " + std::to_string(i + 1) + " " + steps[i].action);
        EXPECT_NE(seen.step.find("enabled=1"), std::string::npos) << seen.step;
        EXPECT_EQ(seen.state.rfind("documents=" + std::to_string(steps[i].documents) + " ", 0), 0u) << seen.state;
        EXPECT_EQ(seen.dialogs, want[i].dialogs);
        const std::string keys = std::string(want[i].keys);
        if (!keys.empty()) {
            // The field's content after typing must be reported exactly as typed, so a field that
            // drops or corrects characters fails here. Clearing a field is covered too: the row
            // "sizex_edit=" is not an empty string, so the report "KEYS sizex_edit=" is required.
            EXPECT_NE(std::find(seen.other.begin(), seen.other.end(), "KEYS " + keys), seen.other.end())
                << testing::PrintToString(seen.other);
        }
    }
    // Two pictures for each of the two steps: one with the typed value still in the dialog, one
    // with the refusal shown.
    for (const char* shot : {"2-median-typed", "2-median-refusal", "10-subfield-typed", "10-subfield-refusal"})
        EXPECT_TRUE(fs::exists(shots + "-" + shot + ".png")) << shot;
}

// The dialogs over slices from the Filters menu, on a bimodal 8-bit volume
// opened from a raw file: Binarize with the whole-image histogram and Otsu's
// threshold (the result is img > skimage's threshold_otsu), Threshold with
// preview at 100, Crop confirmed untouched, and Statistics with its CSV
// export (numpy's bincount); each result read back and checked with numpy.
TEST_F(ParamDialogWalk, SliceDialogsFromTheFiltersMenu) {
    const std::string d = m_dir.string();
    // The array is indexed z, y, x and written with x running fastest, which fits the width 64,
    // height 48 and depth 16 entered on opening. Values are clipped before the conversion to 8
    // bits because they would not fit otherwise. The seed is fixed, so each run gets the same
    // volume.
    Python("import numpy as np\n"
           "rng = np.random.default_rng(77)\n"
           "z, y, x = np.mgrid[0:16, 0:48, 0:64]\n"
           "on = ((x // 8 + y // 8 + z // 4) % 3) == 0\n"
           "vol = np.where(on, rng.normal(170, 20, on.shape), rng.normal(60, 12, on.shape))\n"
           "np.clip(vol, 0, 255).astype(np.uint8).tofile('" + d + "/bimodal.raw')\n");
    // The opening step without its document count, which depends on where in the walk it is used.
    const StStep open = {.action = "open_raw", .files = {d + "/bimodal.raw"},
                         .answers = {"check:E1", "text:widthFld=64", "check:E3", "text:heightFld=48", "check:E2",
                                     "text:depthFld=16", "Open"}};
    // Returns a copy of the opening step with the count expected at that place; the template
    // itself stays unchanged.
    auto opened = [&](int documents) {
        StStep s = open;
        s.documents = documents;
        return s;
    };
    // The volume is opened again before binarize, threshold, crop and statistics, so that each
    // result can be compared with bimodal.raw and not with the previous tool's output. From the
    // second binarize on, the steps form a chain instead: binarize, label, measure, filter by
    // size, then save. Statistics, subfield features and object features add no document, so their
    // counts repeat the one before.
    const std::vector<StStep> steps = {
        opened(1),
        {.action = "tool_binarize_asked",
         .answers = {"check:WholeImageBox", "click:OtsuButton", "shot:binarize", "Ok"}, .documents = 2},
        {.action = "save_raw", .files = {d + "/binarized.raw"}, .documents = 2, .dialog = "Saving raw volume data | "},
        opened(3),
        {.action = "tool_threshold_preview", .answers = {"spin:HighSpinBox=100", "shot:threshold-preview", "Ok"},
         .documents = 4},
        {.action = "save_raw", .files = {d + "/thresholded.raw"}, .documents = 4, .dialog = "Saving raw volume data | "},
        opened(5),
        {.action = "tool_crop_asked", .answers = {"shot:crop", "Ok"}, .documents = 6},
        {.action = "save_raw", .files = {d + "/cropped.raw"}, .documents = 6},
        opened(7),
        {.action = "tool_statistics", .files = {d + "/histogram.csv"}, .answers = {"shot:statistics", "Export..."},
         .documents = 7},
        {.action = "tool_binarize_asked", .answers = {"check:WholeImageBox", "click:OtsuButton", "Ok"}, .documents = 8},
        {.action = "tool_subfield_features_asked", .answers = {"text:sizex_edit=16", "shot:subfield", "Ok"},
         .documents = 8},
        {.action = "tool_label_components", .documents = 9},
        {.action = "tool_object_features", .answers = {"Ok"}, .documents = 9},
        {.action = "tool_object_size_asked", .answers = {"shot:object-size", "Ok"}, .documents = 10},
        {.action = "save_raw", .files = {d + "/objects.raw"}, .documents = 10},
        {.action = "save_raw", .files = {d + "/last.raw"}, .documents = 10},
    };
    const int code = Run(steps, std::string(TELV_SHOTS_DIR) + "/slice-dialogs");
    // The Python check at the end needs the files saved by the run, so there is no point in going
    // on after a failed one.
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    EXPECT_EQ(m_trace.find("TIMEOUT"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("FILL missing"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("SHOT failed"), std::string::npos) << m_trace;
    ExpectSteps(steps);
    // Step numbers count from 1 as in m_seen: the opening is 1, the first binarize 2. They have to
    // be moved along when steps are inserted, as do the picture names below.
    const std::vector<std::pair<int, std::string>> titles = {
        {2, "Binarization | "}, {5, "Threshold | "}, {8, "Crop | "}, {11, "Statistics | "},
        {13, "Subfield Features | "}, {16, "Object Filter | "}};
    for (const auto& [step, title] : titles) {
        // front() on an empty list is undefined, so a step without a dialog ends the test here.
        ASSERT_FALSE(m_seen[step].dialogs.empty()) << step;
        EXPECT_EQ(m_seen[step].dialogs.front(), title);
    }
    for (const char* shot :
         {"2-binarize", "5-threshold-preview", "8-crop", "11-statistics", "13-subfield", "16-object-size"})
        EXPECT_TRUE(fs::exists(std::string(TELV_SHOTS_DIR) + "/slice-dialogs-" + shot + ".png")) << shot;

    // Mismatches are collected, so one run reports several. Binarize must be strictly above Otsu's
    // threshold, while threshold includes its limit: 100 is set, 99 is not. The CSV needs 256 rows
    // before its counts are compared, and its values are bin centres, 0.5 to 255.5. The voxel type
    // of objects.raw follows from its length: 49152 bytes mean 8 bits, 98304 mean 16, otherwise
    // 32. Its labels are counted without the background 0 and compared with scipy's count, where
    // voxels touching at a corner belong together; the untouched filter must keep every object.
    Python("import numpy as np, pandas as pd, sys\n"
           "from skimage.filters import threshold_otsu\n"
           "d = '" + d + "'\n"
           "vol = np.fromfile(d + '/bimodal.raw', np.uint8)\n"
           "bad = []\n"
           "b = np.fromfile(d + '/binarized.raw', np.uint8)\n"
           "if not ((b != 0) == (vol > threshold_otsu(vol))).all(): bad.append('binarize')\n"
           "t = np.fromfile(d + '/thresholded.raw', np.uint8)\n"
           "if not ((t != 0) == (vol >= 100)).all(): bad.append('threshold')\n"
           "if not (np.fromfile(d + '/cropped.raw', np.uint8) == vol).all(): bad.append('crop')\n"
           "h = pd.read_csv(d + '/histogram.csv', sep=';')\n"
           "if list(h.columns) != ['Value', 'Intensity'] or len(h) != 256: bad.append('csv shape')\n"
           "elif not (h['Intensity'].to_numpy() == np.bincount(vol, minlength=256)).all(): bad.append('csv counts')\n"
           "elif not np.allclose(h['Value'].to_numpy(), np.arange(256) + 0.5): bad.append('csv values')\n"
           "import scipy.ndimage as ndi\n"
           "o = np.fromfile(d + '/objects.raw', np.uint8 if len(np.fromfile(d + '/objects.raw', np.uint8)) == vol.size else np.uint16 if len(np.fromfile(d + '/objects.raw', np.uint8)) == 2 * vol.size else np.uint32)\n"
           "fg = (vol > threshold_otsu(vol)).reshape(16, 48, 64)\n"
           "n = ndi.label(fg, structure=np.ones((3, 3, 3)))[1]\n"
           "if not ((o.reshape(fg.shape) != 0) == fg).all(): bad.append('object size: foreground')\n"
           "elif len(np.unique(o)) - 1 != n: bad.append('object size: %d labels, scipy %d' % (len(np.unique(o)) - 1, n))\n"
           "print('mismatches:', bad)\n"
           "sys.exit(1 if bad else 0)\n");
}
