// The workbench as a new user meets it, second pass: each test starts the
// workbench with its default parameter file under Xvfb and walks one item
// through the real menus and dialogs (answered through the dialog hook):
// Cancel that stops a long run, a start without errors, the Tools menu in
// submenus. Screenshots go to the build folder ("second_pass_*.png"); a
// failing run keeps its folder and says where.
#include <set>
#include <utility>
#include <vector>

#include "WalkFixture.h"

namespace secondpasstest {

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

    // The brightest and the mean grey of each visible XY drawer that a
    // looked-at step recorded, as the screen showed them.
    std::vector<std::pair<int, int>> XyGreys(int step) {
        std::vector<std::pair<int, int>> out;
        std::vector<std::string> m;
        for (const std::string& line : Lines(step, "DRAWER"))
            if (telvtest::RegexMatch(line, "XY visible=1 size=\\d+x\\d+ max=(\\d+) mean=(\\d+)", &m))
                out.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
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
// next slice, row block, grey level, sweep, object or radius step) and no
// document comes of it. One long run of each kind, each on a volume of its
// own: a distance transform, a labelling, a granulometry, a skeleton and the
// subfield features, the geometric tortuosity and the autocovariance of a
// binary volume, the watersheds, filters, measurements, the power spectrum,
// the Fourier transform and the co-occurrence matrices of a grey one, the
// object features of a labelled one.
TEST_F(SecondPass, CancelStopsTheLongRunOfEveryKind) {
    struct StRun {
        const char* action;
        const char* tool;  // the menu entry's text as the dialog shows it
        const char* on;    // "binary", "grey" or "labels"
        bool asks;         // the tool asks for its parameters first (answered Ok)
    };
    const std::vector<StRun> runs = {
        {"tool_edt", "Euclidean distance", "binary", true},
        {"tool_granulometry", "Granulometry (sphere sizes of the foreground)", "binary", true},
        {"tool_label_components", "Label connected components (26-neighbourhood)", "binary", false},
        {"tool_skeleton", "Medial axis skeleton", "binary", true},
        {"tool_subfield_features", "Subfield features", "binary", true},
        {"tool_fill_holes", "Fill holes", "binary", false},
        {"tool_ultimate_eroded_set", "Ultimate eroded set", "binary", false},
        {"tool_particle_separation", "Particle separation", "binary", false},
        {"tool_cell_reconstruction", "Foam cell reconstruction", "binary", false},
        {"tool_zarn_euclidean_skeleton", "Euclidean skeleton", "binary", true},
        {"tool_voronoi_edt", "Euclidean distance (Voronoi, in the cylinder)", "binary", false},
        {"tool_zarn_local_euler", "Local Euler number", "binary", true},
        {"tool_zarn_simple_points", "Mark simple points", "binary", true},
        {"tool_chamfer_distance", "Chamfer distance (26-neighbourhood)", "binary", false},
        {"tool_linear_dt_x", "Distance along x", "binary", false},
        {"tool_tortuosity", "Geometric tortuosity", "binary", false},
        {"tool_autocovariance", "Autocovariance", "binary", false},
        {"tool_zarn_watershed", "Watershed, every minimum a basin", "grey", true},
        {"tool_zarn_gauss", "Recursive Gauss filter", "grey", true},
        {"tool_zarn_field_features_grey", "Field features over all grey values", "grey", false},
        {"tool_watershed", "Watershed with a least basin area", "grey", true},
        {"tool_mean", "Mean 3 x 3 x 3", "grey", false},
        {"tool_median_asked", "Median", "grey", true},
        {"tool_quasi_flat_zones", "Quasi-flat zones (variation 2)", "grey", false},
        {"tool_regional_maxima", "Regional maxima (26-neighbourhood)", "grey", false},
        {"tool_power_spectrum", "Power spectrum", "grey", false},
        {"tool_fft", "Fourier transform", "grey", false},
        {"tool_cooccurrence", "Co-occurrence matrices", "grey", false},
        {"tool_object_features", "Object features", "labels", true},
        {"tool_zarn_convexify", "Convexify labelled objects", "labels", false},
    };
    // Each kind of input starts with a new volume (it takes the focus), made
    // two-valued and labelled as the kind asks; every cancelled run leaves
    // the count of documents as it was.
    std::vector<StStep> steps;
    std::vector<int> stepOf;
    std::string on;
    int documents = 0;
    for (const StRun& r : runs) {
        if (r.on != on) {
            on = r.on;
            steps.push_back({.action = "post:make_big", .documents = ++documents});
            if (on != "grey")
                steps.push_back({.action = "tool_threshold", .documents = ++documents, .entry = ".* \\| 800x600x200 int 8bpp M"});
            if (on == "labels") steps.push_back({.action = "tool_label_components", .documents = ++documents});
        }
        steps.push_back({.action = r.action, .documents = documents, .cancel = true});
        if (r.asks) steps.back().answers = {"Ok"};
        stepOf.push_back(static_cast<int>(steps.size()));
    }
    const int code = Run(steps, Shots("cancel"), c_szBig);
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    EXPECT_EQ(m_trace.find("TIMEOUT"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("STUCK"), std::string::npos) << m_trace;
    // No error box: a cancelled run is no failure.
    ExpectSteps(steps, steps.size());
    const long limit = static_cast<long>(2000 * PaceFactor());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int step = stepOf[i];
        SCOPED_TRACE(runs[i].action);
        const std::vector<std::string> progress = Lines(step, "PROGRESS");
        ASSERT_EQ(progress.size(), 1u) << m_trace;
        std::vector<std::string> m;
        ASSERT_TRUE(telvtest::RegexMatch(progress[0], "tool=(.*) bar=(\\d) value=(-?\\d+)", &m)) << progress[0];
        EXPECT_EQ(m[1], runs[i].tool);
        EXPECT_EQ(m[2], "1") << "the progress bar shows";
        const std::vector<std::string> cancelled = Lines(step, "CANCELLED");
        ASSERT_EQ(cancelled.size(), 1u) << m_trace;
        ASSERT_TRUE(telvtest::RegexMatch(cancelled[0], "after=\\d+ updates=\\d+ last=(-?\\d+) waited=\\d+ at=\\d+ clicked=-?\\d+ cpu=(\\d+) before=\\d+", &m))
            << cancelled[0];
        // The time the run's busiest thread ran after the click (a loaded
        // machine does not stretch it), at this build's pace.
        EXPECT_LT(std::stol(m[2]), limit) << "the run went on after Cancel";
        // A run that went on would report its last step (100 %), whatever
        // the speed of the machine; one that stopped never gets there.
        EXPECT_LT(std::stoi(m[1]), 100) << "the run went on after Cancel";
        std::cout << runs[i].action << ": " << cancelled[0] << std::endl;
        EXPECT_TRUE(fs::exists(Shots("cancel") + (step < 10 ? "-0" : "-") + std::to_string(step) + "-progress.png"));
    }
    // Every cancelled run ended as such, and the tool box let its thread go.
    std::size_t discarded = 0;
    for (std::size_t at = m_log.find("was cancelled; its output is discarded."); at != std::string::npos;
         at = m_log.find("was cancelled; its output is discarded.", at + 1))
        ++discarded;
    EXPECT_EQ(discarded, runs.size()) << m_log;
    EXPECT_EQ(m_err.find("Plugin Error"), std::string::npos) << m_err;
}

namespace {

// The runs that went on longest after a cancel, on tool entries of their own
// in front of the default file's: a 16-bit median of edge length 99 on a
// small volume (96 x 72 x 24: one slice across y alone takes seconds), the
// exact Niblack threshold of the big grey volume and the
// two Zarn watersheds (every minimum a basin, pre-flooded by lakes) of the
// float distance map of a 600 x 450 x 150 volume.
const char* const c_szHeavy =
    "<map><string id=\"plugin\">korviewer_testplugins::MakeImage</string>"
    "<string id=\"callaction\">make_small_walk</string><long id=\"size\">96</long></map>"
    "<map><string id=\"plugin\">korviewer_testplugins::MakeImage</string>"
    "<string id=\"callaction\">make_mid_walk</string><long id=\"size\">600</long></map>"
    "<map><string id=\"plugin\">algpak_xelo::Cast</string><string id=\"callaction\">cast_u16_walk</string>"
    "<bool id=\"threaded\">true</bool><map id=\"parameters\"><string id=\"type\">uint16</string></map></map>"
    "<map><string id=\"plugin\">algpak_xelo::FilterOp</string><string id=\"callaction\">median99_walk</string>"
    "<bool id=\"threaded\">true</bool><string id=\"FilterType\">median</string>"
    "<map id=\"parameters\"><long id=\"FilterSize\">99</long><string id=\"EdgeTreatment\">reflective</string></map></map>";

}  // namespace

// Escape on the activity dialog and closing its window cancel the run as
// its button does (the dialog stays up, saying "Cancelling...", until the
// run has ended), and the heaviest runs stop within a moment of the cancel
// too, the watershed also while it still sorts the pixels: each ends as
// cancelled (logged, no document, no error), before its last step, its
// busiest thread having run for less than 2 s after the cancel.
TEST_F(SecondPass, EscapeCloseAndCancelStopTheHeaviestRuns) {
    struct StCancel {
        const char* action;
        const char* with;  // "", "escape" or "close"
        bool asks;
        int atMs = 0;      // cancel this long into the run, not at its first report
    };
    std::vector<StStep> steps = {
        {.action = "post:make_small_walk", .documents = 1},
        {.action = "post:cast_u16_walk", .documents = 2},
    };
    std::vector<int> cancelled;
    auto cancel = [&](const StCancel& c, int documents) {
        steps.push_back(
            {.action = c.action, .documents = documents, .cancel = true, .cancelWith = c.with, .cancelAtMs = c.atMs});
        if (c.asks) steps.back().answers = {"Ok"};
        cancelled.push_back(static_cast<int>(steps.size()));
    };
    cancel({"post:median99_walk", "", false}, 2);
    cancel({"post:median99_walk", "escape", false}, 2);
    cancel({"post:median99_walk", "close", false}, 2);
    steps.push_back({.action = "post:make_big", .documents = 3});
    cancel({"tool_niblack_exact", "", true}, 3);
    steps.push_back({.action = "post:make_mid_walk", .documents = 4});
    steps.push_back({.action = "tool_threshold", .documents = 5});
    steps.push_back({.action = "tool_edt", .answers = {"Ok"}, .documents = 6});
    cancel({"tool_zarn_watershed", "", true}, 6);
    cancel({"tool_zarn_watershed_preflood", "escape", true}, 6);
    // While the watershed still sorts the pixels (before its first report).
    cancel({"tool_zarn_watershed", "", true, 300}, 6);
    const int code = Run(steps, Shots("heavy"), std::string(c_szBig) + c_szHeavy);
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    EXPECT_EQ(m_trace.find("TIMEOUT"), std::string::npos) << m_trace;
    ExpectSteps(steps, steps.size());
    const long limit = static_cast<long>(2000 * PaceFactor());
    for (const int step : cancelled) {
        const StStep& s = steps[static_cast<std::size_t>(step - 1)];
        SCOPED_TRACE(s.action + " " + s.cancelWith);
        const std::vector<std::string> progress = Lines(step, "PROGRESS");
        ASSERT_EQ(progress.size(), 1u) << m_trace;
        if (s.cancelAtMs == 0) {
            EXPECT_NE(progress[0].find(" bar=1 "), std::string::npos) << "the progress bar shows: " << progress[0];
        }
        const std::vector<std::string> asked = Lines(step, "ASKED");
        ASSERT_EQ(asked.size(), 1u) << m_trace;
        EXPECT_EQ(asked[0], "with=" + (s.cancelWith.empty() ? std::string("button") : s.cancelWith) + " visible=1")
            << "the dialog went before the run";
        const std::vector<std::string> ended = Lines(step, "CANCELLED");
        ASSERT_EQ(ended.size(), 1u) << m_trace;
        std::vector<std::string> m;
        ASSERT_TRUE(telvtest::RegexMatch(ended[0], "after=\\d+ updates=\\d+ last=(-?\\d+) waited=\\d+ at=\\d+ clicked=-?\\d+ cpu=(\\d+) before=\\d+", &m))
            << ended[0];
        EXPECT_LT(std::stol(m[2]), limit) << "the run went on after the cancel";
        EXPECT_LT(std::stoi(m[1]), 100) << "the run went on after the cancel";
        std::cout << s.action << " " << s.cancelWith << " " << s.cancelAtMs << ": " << ended[0] << std::endl;
        EXPECT_TRUE(fs::exists(Shots("heavy") + (step < 10 ? "-0" : "-") + std::to_string(step) + "-progress.png"));
    }
    std::size_t discarded = 0;
    for (std::size_t at = m_log.find("was cancelled; its output is discarded."); at != std::string::npos;
         at = m_log.find("was cancelled; its output is discarded.", at + 1))
        ++discarded;
    EXPECT_EQ(discarded, cancelled.size()) << m_log;
    EXPECT_EQ(m_err.find("Plugin Error"), std::string::npos) << m_err;
}

// The default parameter file starts clean: no ERROR line in the log while
// the workbench starts, makes an image and opens its surface and volume
// views (each view factory registers its view type, so the tools do not
// fall back to making views the deprecated way).
TEST_F(SecondPass, TheDefaultFileStartsWithoutAnError) {
    std::vector<StStep> steps = {
        {.action = "make_image", .documents = 1, .entry = "test - Sliceview\\*.*"},
        {.action = "volume_view", .documents = 1, .entry = ".* - Volumerendering\\*.*"},
        {.action = "tool_threshold", .documents = 2},
        {.action = "surface_view", .documents = 2, .entry = ".* - Surfacerendering\\*.*"},
    };
    const int code = Run(steps, Shots("clean_start"));
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    ExpectSteps(steps, steps.size());
    ASSERT_NE(m_log.find("Viewfactory plugin wigpak_dorv::Factory loaded."), std::string::npos) << m_log;
    std::istringstream lines(m_log);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    EXPECT_EQ(m_err.find("deprecated"), std::string::npos) << m_err;
    EXPECT_NE(m_log.find("  type = Surfacerendering"), std::string::npos) << m_log;
    EXPECT_NE(m_log.find("  type = Volumerendering"), std::string::npos) << m_log;
    // The console keeps the probe's readable lines; its lines of signs
    // ("+-+-++++", "---+++") go to the log.
    EXPECT_NE(m_out.find("Open GL is supported."), std::string::npos) << m_out;
    std::istringstream console(m_out);
    for (std::string line; std::getline(console, line);)
        EXPECT_FALSE(!line.empty() && line.find_first_not_of("+-") == std::string::npos) << line;
    EXPECT_TRUE(telvtest::RegexSearch(m_log, "OpenGL capability and engine signs: [+-]+ [+-]+")) << m_log;
}

// The Tools menu in submenus: each submenu opens with its own entries, the
// distance tools under Distances, the watersheds under Segmentation.
TEST_F(SecondPass, TheToolsMenuOpensInSubmenus) {
    std::vector<StStep> steps = {
        {.action = "make_image", .documents = 1},
        {.action = "menu:Tools"},
        {.action = "menu:Tools/Distances"},
        {.action = "menu:Tools/Segmentation"},
        {.action = "menu:Tools/Measurement"},
        // An entry inside a submenu runs as before.
        {.action = "tool_threshold", .documents = 2},
        {.action = "tool_edt", .answers = {"Ok"}, .documents = 3, .entry = ".* \\| 64x48x16 float 32bpp G"},
    };
    const int code = Run(steps, Shots("menus"));
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    ExpectSteps(steps, steps.size());
    const std::vector<std::string> top = Lines(2, "MENUITEM");
    EXPECT_EQ(top, (std::vector<std::string>{"Point operations enabled=1", "Filters enabled=1", "Morphology enabled=1",
                                             "Distances enabled=1", "Segmentation enabled=1",
                                             "Skeletons and topology enabled=1", "Measurement enabled=1",
                                             "Spectra enabled=1", "Stochastic geometry enabled=1", "Labels enabled=1",
                                             "Geometry enabled=1"}));
    const std::vector<std::string> distances = Lines(3, "MENUITEM");
    ASSERT_FALSE(distances.empty()) << m_trace;
    EXPECT_EQ(distances.front(), "Euclidean distance... enabled=0") << "an 8-bit image is focused";
    const std::vector<std::string> segmentation = Lines(4, "MENUITEM");
    EXPECT_GE(segmentation.size(), 10u);
    for (int step : {2, 3, 4, 5}) EXPECT_TRUE(fs::exists(Shots("menus") + "-0" + std::to_string(step) + "-menu.png"));
}

// 12-bit CT in a 16-bit file: it opens in the 12-bit grey scale (visible at
// once); the volume view entry is greyed and its tooltip says why; the
// threshold with preview reports for Otsu's level the share of the voxels
// that Ok keeps, and the level is taken over the image's own grey values.
TEST_F(SecondPass, TwelveBitDataIsVisibleAtOpenAndThresholdsAsPreviewed) {
    const std::string d = m_dir.string();
    Python("import numpy as np, tifffile\n"
           "rng = np.random.default_rng(4)\n"
           "z, y, x = np.mgrid[0:40, 0:72, 0:88]\n"
           "solid = (x - 44) ** 2 + (y - 36) ** 2 < 300 + 12 * z\n"
           "vol = np.where(solid, rng.normal(3300, 260, x.shape), rng.normal(1200, 150, x.shape))\n"
           "vol = np.clip(vol, 1000, 4095).astype(np.uint16)\n"
           "tifffile.imwrite('" + d + "/ct.tif', vol, photometric='minisblack')\n"
           "h = np.bincount(vol.ravel(), minlength=65536).astype(np.float64)\n"
           "n = h.sum(); k = np.arange(65536)\n"
           "w0 = np.cumsum(h)[:-1]; s0 = np.cumsum(h * k)[:-1]\n"
           "ok = (w0 > 0) & (w0 < n)\n"
           "m0 = np.where(ok, s0 / np.maximum(w0, 1), 0); m1 = np.where(ok, (s0[-1] + h[-1] * 65535 - s0) / np.maximum(n - w0, 1), 0)\n"
           "between = np.where(ok, w0 * (n - w0) * (m0 - m1) ** 2, -1)\n"
           "level = int(np.argmax(between)) + 1\n"
           "open('" + d + "/otsu.txt', 'w').write('%d %.2f' % (level, 100.0 * (vol >= level).mean()))\n");
    std::istringstream expected(ReadFile(m_dir / "otsu.txt"));
    int level = 0;
    double percent = 0;
    expected >> level >> percent;
    ASSERT_GT(level, 1000);
    std::vector<StStep> steps = {
        {.action = "open_image", .files = {d + "/ct.tif"}, .documents = 1,
         .entry = "ct.tif - Sliceview \\| 88x72x40 int 16bpp G"},
        {.action = "viewer:Zoom to fit", .documents = 1, .look = true},
        {.action = "volume_view", .documents = 1, .enabled = false},
        {.action = "tool_threshold_preview",
         .answers = {"check:WholeImageBox", "click:OtsuButton", "label:AreaValue", "shot:threshold", "Ok"},
         .documents = 2, .look = true},
        {.action = "save_image_csv", .files = {d + "/kept.csv"}, .answers = {"Ok"}, .documents = 2},
    };
    const int code = Run(steps, Shots("twelve_bit"));
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    // Visible at open: the 12-bit grey scale, not the high byte (grey 4..16).
    const std::vector<std::pair<int, int>> greys = XyGreys(2);
    for (const auto& [brightest, mean] : greys) {
        EXPECT_GE(brightest, 200);
        EXPECT_GE(mean, 40);
    }
    EXPECT_FALSE(greys.empty()) << m_trace;
    std::vector<std::string> m;
    // The greyed volume view says why.
    const std::vector<std::string> tip = Lines(3, "TIP");
    ASSERT_EQ(tip.size(), 1u) << m_trace;
    EXPECT_NE(tip[0].find("8-bit"), std::string::npos) << tip[0];
    // The preview's share is that of the voxels at or above the exact level.
    const std::vector<std::string> area = Lines(4, "LABEL");
    ASSERT_EQ(area.size(), 1u) << m_trace;
    ASSERT_TRUE(telvtest::RegexMatch(area[0], "AreaValue=([0-9.]+) %", &m)) << area[0];
    EXPECT_NEAR(std::stod(m[1]), percent, 0.6) << "level " << level;
    // And the result keeps exactly those voxels.
    Python("import numpy as np\n"
           "line = max(open('" + d + "/kept.csv').read().splitlines(), key=len)\n"
           "v = np.array([float(t) for t in line.replace(';', ',').split(',') if t.strip()])\n"
           "assert v.size == 88 * 72 * 40, v.size\n"
           "open('" + d + "/kept.txt', 'w').write('%.2f' % (100.0 * (v != 0).mean()))\n");
    EXPECT_NEAR(std::stod(ReadFile(m_dir / "kept.txt")), std::stod(m[1]), 0.01);
}

// The object features of a labelled volume made into a feature image (a
// float table: one column per object, one row per feature, entries from 0
// to tens of thousands, most of them small): it opens in grey by rank, so
// that the whole table shows, not only its few largest entries. Zoomed to
// fit, the table covers about a fifth of the slice view; shown in the window
// of its stored range (0 to its largest entry) the view's mean grey is 0.
TEST_F(SecondPass, AFeatureImageIsVisibleWhenItOpens) {
    std::vector<StStep> steps = {
        {.action = "make_image", .documents = 1},
        {.action = "tool_threshold", .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "tool_particle_separation", .documents = 3, .entry = ".* \\| 64x48x16 int .*"},
        {.action = "tool_object_features", .answers = {"Ok"}, .documents = 3,
         .entry = ".* - Attributeview( \\d+)? \\| 64x48x16 int .*"},
        {.action = "tool_feature_image", .documents = 4, .entry = ".* - Sliceview\\*? \\| \\d+x\\d+ float 32bpp G",
         .look = true},
        {.action = "viewer:Zoom to fit", .documents = 4, .look = true},
    };
    const int code = Run(steps, Shots("feature_image"));
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    ExpectSteps(steps, steps.size());
    const std::vector<std::pair<int, int>> greys = XyGreys(6);
    for (const auto& [brightest, mean] : greys) {
        EXPECT_EQ(brightest, 255);
        EXPECT_GE(mean, 15) << "the table is as good as black";
    }
    EXPECT_FALSE(greys.empty()) << m_trace;
    EXPECT_EQ(m_out.find("Displaying of GREY_F images without METAINFO/MINMAX"), std::string::npos) << m_out;
}

// A distance map of 16 bits (values of a few dozen, which plain grey shows
// black) opens in the window of its values: zoomed to fit, its slice view is
// as bright as that of the binary volume it was made of, not black.
TEST_F(SecondPass, A16BitDistanceMapIsVisibleWhenItOpens) {
    std::vector<StStep> steps = {
        {.action = "make_image", .documents = 1},
        {.action = "tool_threshold", .documents = 2, .entry = ".* \\| 64x48x16 int 8bpp M"},
        {.action = "viewer:Zoom to fit", .documents = 2, .look = true},
        {.action = "tool_chamfer_distance", .documents = 3, .entry = ".* \\| 64x48x16 int 16bpp G"},
        {.action = "viewer:Zoom to fit", .documents = 3, .look = true},
    };
    const int code = Run(steps, Shots("distance_map"));
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    ExpectSteps(steps, steps.size());
    const std::vector<std::pair<int, int>> binary = XyGreys(3), distances = XyGreys(5);
    ASSERT_FALSE(binary.empty()) << m_trace;
    ASSERT_FALSE(distances.empty()) << m_trace;
    EXPECT_GE(binary[0].second, 15) << "the binary volume shows";
    EXPECT_EQ(distances[0].first, 255);
    EXPECT_GE(distances[0].second, binary[0].second / 4) << "the distance map is as good as black";
}

}  // namespace secondpasstest
