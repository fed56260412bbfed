// The workbench as a new user meets it: each test starts the workbench with
// its default parameter file under Xvfb and walks one item through the real
// menus, keys and dialogs (answered through the dialog hook): unsaved
// documents named before they go, a long tool in the tool thread with the
// activity dialog, the views after a layout switch, a quiet terminal, save
// names, the raw import form, 12-bit data and the help viewer. Screenshots
// go to the build folder ("new_user_*.png"); NEW_USER_KEEP=1 is not needed:
// a failing run keeps its folder and says where.
#include "WalkFixture.h"

namespace newusertest {

using namespace walktest;

namespace {

class NewUser : public WorkbenchWalk {
protected:
    std::string Shots(const std::string& name) const { return std::string(TELV_SHOTS_DIR) + "/new_user_" + name; }

    // The lines of a kind ("DRAWER", "RUN", ...) that the step left.
    std::vector<std::string> Lines(int step, const std::string& kind) {
        std::vector<std::string> out;
        for (const std::string& line : m_seen[step].other)
            if (line.rfind(kind + " ", 0) == 0) out.push_back(line.substr(kind.size() + 1));
        return out;
    }

    // Checks every step as the menu walk does, each given dialog exactly.
    void ExpectSteps(const std::vector<StStep>& steps, const std::vector<std::string>& dialogs) {
        WorkbenchWalk::ExpectSteps(steps, steps.size(), dialogs);
    }
};

}  // namespace

// Ctrl+W, Close All, Quit and the window's close button name every document
// that was never saved; a saved document closes without a question, and with
// nothing unsaved the questions are the plain ones.
TEST_F(NewUser, UnsavedDocumentsAreNamedBeforeAnythingCloses) {
    const std::string d = m_dir.string();
    const std::string closeOne = "Close Unsaved Document? | The document \"%\" has not been saved.\\nClose it and lose its contents?";
    auto one = [&](const std::string& label) {
        std::string text = closeOne;
        text.replace(text.find('%'), 1, label);
        return text;
    };
    const std::string quit = "Really Quit? | Are you sure you want to quit TELV?";
    const std::string all = "Really Close All Documents? | Are you sure you want to close all documents?";
    const std::string both = "\\n\\nThese documents have not been saved:\\n    test\\n    test 2";
    const std::string first = "\\n\\nThis document has not been saved:\\n    test";
    std::vector<StStep> steps = {
        {.action = "make_image", .documents = 1, .entry = "test - Sliceview\\*.*"},
        {.action = "key:w", .answers = {"No"}, .documents = 1},
        {.action = "tool_complement", .documents = 2, .entry = "test 2 - Sliceview\\*.*"},
        {.action = "close_all_documents", .answers = {"No"}, .documents = 2},
        {.action = "quit", .answers = {"No"}, .documents = 2},
        {.action = "close-main", .answers = {"No"}, .documents = 2},
        // Saving the focused one ("test 2") leaves one unsaved.
        {.action = "save_image", .files = {d + "/saved.pexa"}, .documents = 2, .entry = "saved.pexa - Sliceview .*"},
        {.action = "quit", .answers = {"No"}, .documents = 2},
        // A saved document closes at once.
        {.action = "key:w", .documents = 1, .entry = "test - Sliceview\\*.*"},
        {.action = "key:w", .answers = {"Yes"}, .documents = 0},
        {.action = "quit", .answers = {"No"}, .documents = 0},
        {.action = "close-main", .answers = {"No"}, .documents = 0},
    };
    const int code = Run(steps, Shots("unsaved"));
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    EXPECT_EQ(m_trace.find("TIMEOUT"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("STUCK"), std::string::npos) << m_trace;
    ExpectSteps(steps, {"", one("test"), "", all + both, quit + both, quit + both, "", quit + first, "", one("test"),
                        quit, quit});
    // Every question came once, and "No" kept the window open.
    for (int step : {2, 4, 5, 6, 8, 10, 11, 12}) EXPECT_EQ(m_seen[step].dialogs.size(), 1u) << "step " << step;
    EXPECT_TRUE(m_seen[9].dialogs.empty());
    EXPECT_EQ(Lines(6, "CLOSEMAIN"), (std::vector<std::string>{"kept open"}));
    EXPECT_EQ(Lines(12, "CLOSEMAIN"), (std::vector<std::string>{"kept open"}));
    EXPECT_NE(m_trace.find("DONE"), std::string::npos);
}

// A distance transform of a large binary volume runs in the tool thread: the
// activity dialog shows while it runs, the event loop never stops for long,
// a menu asked for during the run opens at once, and the result arrives.
TEST_F(NewUser, ALongToolRunsInTheToolThreadBehindTheActivityDialog) {
    // 640 x 480 x 160 voxels.
    const std::string big = "<map><string id=\"plugin\">korviewer_testplugins::MakeImage</string>"
                            "<string id=\"callaction\">make_big</string><long id=\"size\">640</long></map>";
    std::vector<StStep> steps = {
        {.action = "post:make_big", .documents = 1, .entry = "test - Sliceview\\* \\| 640x480x160 int 8bpp G"},
        {.action = "tool_threshold", .documents = 2, .entry = ".* \\| 640x480x160 int 8bpp M"},
        {.action = "tool_edt", .answers = {"Ok"}, .documents = 3, .entry = ".* \\| 640x480x160 float 32bpp G"},
    };
    const int code = Run(steps, Shots("long_tool"), big);
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    EXPECT_EQ(m_trace.find("TIMEOUT"), std::string::npos) << m_trace;
    EXPECT_EQ(m_trace.find("STUCK"), std::string::npos) << m_trace;
    ExpectSteps(steps, {});
    const std::vector<std::string> runs = Lines(3, "RUN");
    ASSERT_EQ(runs.size(), 1u) << m_trace;
    std::vector<std::string> m;
    ASSERT_TRUE(telvtest::RegexMatch(runs[0], "gap=(\\d+) took=(\\d+) waited=(\\d+) back=(\\d+) cpu=\\d+", &m)) << runs[0];
    const long gap = std::stol(m[1]), took = std::stol(m[2]);
    // Long enough to be seen, and the window never froze for more than a
    // moment (a blocked event loop would show one gap as long as the run).
    // The pauses leave out the time the GUI thread waited for a CPU (the
    // kernel counts it), so a loaded machine does not make them longer; a
    // loop that the workbench blocks, busy or waiting, still shows.
    EXPECT_GT(took, 600) << runs[0];
    EXPECT_LT(gap, 500) << runs[0];
    EXPECT_LT(gap * 3, took) << runs[0];
    // The dialog shows what the transform reports (its caption and progress).
    EXPECT_EQ(Lines(3, "ACTIVITY"), (std::vector<std::string>{"visible=1 text=Euclidean distance transform ..."}))
        << m_trace;
    const std::vector<std::string> menu = Lines(3, "MENU");
    ASSERT_EQ(menu.size(), 1u) << m_trace;
    ASSERT_TRUE(telvtest::RegexMatch(menu[0], "shown=1 after (\\d+)ms waited=\\d+ms", &m)) << menu[0];
    EXPECT_LT(std::stol(m[1]), 400) << menu[0];
    std::cout << "RUN " << runs[0] << "; MENU " << menu[0] << std::endl;
    // The tool box let the thread go.
    EXPECT_NE(m_log.find("Deleting toolbox thread ..."), std::string::npos) << m_log;
    EXPECT_TRUE(fs::exists(Shots("long_tool") + "-03-running.png"));
}

namespace {

struct StDrawer {
    bool visible = false;
    int width = 0, height = 0, max = 0, mean = 0;
};

// "DRAWER n <name> visible=.. size=WxH max=.. mean=.." lines by name.
std::map<std::string, StDrawer> Drawers(const std::vector<std::string>& lines) {
    std::map<std::string, StDrawer> out;
    for (const std::string& line : lines) {
        std::vector<std::string> m;
        if (!telvtest::RegexMatch(line, "(\\S+) visible=(\\d) size=(\\d+)x(\\d+) max=(\\d+) mean=(\\d+)", &m))
            continue;
        out[m[1]] = {m[2] == "1", std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])};
    }
    return out;
}

}  // namespace

// One view maximized and then all four again: every view is back on the
// screen, the same size as before and showing what it showed before.
TEST_F(NewUser, EveryViewComesBackAfterALayoutSwitch) {
    std::vector<StStep> steps = {
        {.action = "make_image", .documents = 1, .look = true},
        {.action = "viewer:upper-right", .documents = 1, .look = true},
        {.action = "viewer:all four", .documents = 1, .look = true},
        {.action = "viewer:lower-left", .documents = 1, .look = true},
        {.action = "viewer:all four", .documents = 1, .look = true},
    };
    const int code = Run(steps, Shots("layout"));
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    ExpectSteps(steps, {});
    const auto before = Drawers(Lines(1, "DRAWER"));
    const auto single = Drawers(Lines(2, "DRAWER"));
    ASSERT_EQ(before.size(), 4u) << m_trace;
    for (const auto& [name, d] : before) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(d.visible);
        EXPECT_GT(d.max, 100);
        EXPECT_EQ(single.at(name).visible, name == "XZ");
    }
    EXPECT_GT(single.at("XZ").width, before.at("XZ").width);
    for (int step : {3, 5}) {
        const auto after = Drawers(Lines(step, "DRAWER"));
        ASSERT_EQ(after.size(), 4u) << m_trace;
        for (const auto& [name, d] : after) {
            SCOPED_TRACE("step " + std::to_string(step) + " " + name);
            const StDrawer& was = before.at(name);
            EXPECT_TRUE(d.visible);
            EXPECT_NEAR(d.width, was.width, 2);
            EXPECT_NEAR(d.height, was.height, 2);
            // What it showed before, not a black field.
            EXPECT_GE(d.max, was.max - 10);
            EXPECT_NEAR(d.mean, was.mean, 10);
        }
    }
    EXPECT_TRUE(fs::exists(Shots("layout") + "-03-screen.png"));
}

// A 64-page TIFF of 12-bit data (1000..4095 in 16-bit pixels): loading it
// writes nothing about tags the file does not have, and the slice view opens
// it with the "12 Bit Gray Scale" view (checked in the view controls beside
// the views), at full contrast, where plain grey reaches grey 16 of 255 at
// most; the user's pick of plain grey stays.
TEST_F(NewUser, TwelveBitDataIsSeenAndTheTerminalStaysQuiet) {
    const std::string d = m_dir.string();
    Python("import numpy as np, tifffile\n"
           "z, y, x = np.mgrid[0:64, 0:80, 0:96]\n"
           "vol = (1000 + (x * 37 + y * 11 + z * 5) % 3096).astype(np.uint16)\n"
           "tifffile.imwrite('" + d + "/twelve.tif', vol, photometric='minisblack')\n"
           "assert len(tifffile.TiffFile('" + d + "/twelve.tif').pages) == 64\n");
    // The XY view zoomed to fit, so that the slice fills most of it.
    std::vector<StStep> steps = {
        {.action = "open_image", .files = {d + "/twelve.tif"}, .documents = 1,
         .entry = "twelve.tif - Sliceview \\| 96x80x64 int 16bpp G"},
        {.action = "viewer:Zoom to fit", .documents = 1, .look = true},
        {.action = "page:View Filter", .documents = 1},
        {.action = "radio:12 Bit Gray Scale", .documents = 1, .look = true},
        {.action = "radio:Gray Scale", .documents = 1, .look = true},
    };
    const int code = Run(steps, Shots("twelve_bit"));
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    ExpectSteps(steps, {});
    for (const std::string* text : {&m_err, &m_out, &m_log}) EXPECT_EQ(text->find("TIFFFieldWithTag"), std::string::npos);
    EXPECT_EQ(Lines(3, "PAGE"), (std::vector<std::string>{"found"})) << m_trace;
    EXPECT_EQ(Lines(4, "RADIO"), (std::vector<std::string>{"found enabled=1"})) << m_trace;
    const auto grey = Drawers(Lines(2, "DRAWER"));
    const auto twelve = Drawers(Lines(4, "DRAWER"));
    const auto back = Drawers(Lines(5, "DRAWER"));
    ASSERT_TRUE(grey.count("XY") && twelve.count("XY") && back.count("XY")) << m_trace;
    // At open the 12-bit grey scale already shows; plain grey shows the
    // high byte: 3 to 15 of 255.
    EXPECT_GE(grey.at("XY").mean, 80);
    EXPECT_GE(grey.at("XY").max, 240);
    EXPECT_GE(twelve.at("XY").mean, 100);
    EXPECT_GE(twelve.at("XY").max, 240);
    EXPECT_LE(back.at("XY").mean, 25);
    EXPECT_TRUE(fs::exists(Shots("twelve_bit") + "-04-screen.png"));
}

// Help > Help Assistant starts Qt Assistant on the user guide that the build
// made into a help collection; the guide covers menus, tools, the slice view,
// file formats and keys.
TEST_F(NewUser, HelpAssistantOpensTheUserGuide) {
    const std::string collection = fs::weakly_canonical(fs::path(TELV_BUILD_DIR) / "share/telv/help/telv.qhc").string();
    ASSERT_TRUE(fs::exists(collection)) << "the build makes the help collection (qhelpgenerator)";
    // The compressed help holds every page of the guide.
    Python("import sqlite3, sys\n"
           "db = sqlite3.connect(sys.argv[1])\n"
           "names = {r[0] for r in db.execute('SELECT Name FROM FileNameTable')}\n"
           "want = {'html/' + p + '.html' for p in ['index', 'menus', 'tools', 'slices', 'formats', 'keys']}\n"
           "print(sorted(names))\n"
           "sys.exit(0 if want <= names else 1)\n",
           {fs::path(collection).replace_extension(".qch").string()});
    std::vector<StStep> steps = {
        {.action = "item:help assistant"},
        {.action = "wait:5000", .look = true},
    };
    const int code = Run(steps, Shots("help"));
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    ExpectSteps(steps, {});
    const std::vector<std::string> children = Lines(2, "CHILD");
    ASSERT_EQ(children.size(), 1u) << m_trace;
    EXPECT_NE(children[0].find("assistant"), std::string::npos) << children[0];
    EXPECT_NE(children[0].find("-collectionFile " + collection), std::string::npos) << children[0];
    EXPECT_TRUE(fs::exists(Shots("help") + "-02-screen.png"));
}

// File > Import raw data...: the file question answered, the form filled as a
// user fills it (extents, 16-bit grey, a header of 128 bytes) and opened; the
// volume saved again as raw data equals the source voxel by voxel.
TEST_F(NewUser, TheRawImportFormReadsTheSourceVolume) {
    const std::string d = m_dir.string();
    Python("import numpy as np\n"
           "z, y, x = np.mgrid[0:20, 0:30, 0:40]\n"
           "vol = (x * 1000 + y * 37 + z * 3001).astype('<u2')\n"
           "with open('" + d + "/scan.raw', 'wb') as f:\n"
           "    f.write(bytes(range(128)))\n"
           "    f.write(vol.tobytes())\n"
           "vol.tofile('" + d + "/source.raw')\n");
    std::vector<StStep> steps = {
        {.action = "open_raw", .files = {d + "/scan.raw"},
         .answers = {"check:E1", "text:widthFld=40", "check:E3", "text:heightFld=30", "check:E2", "text:depthFld=20",
                     "check:E6", "combo:colorMenu=Gray (16-Bit)", "check:E4", "text:headerFld=128", "Open"},
         .documents = 1, .entry = "scan.raw - Sliceview \\| 40x30x20 int 16bpp G"},
        {.action = "save_raw", .files = {d + "/back.raw"}, .documents = 1, .entry = "back.raw - Sliceview .*"},
    };
    const int code = Run(steps, Shots("raw_import"));
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    ExpectSteps(steps, {});
    EXPECT_EQ(m_trace.find("FILL missing"), std::string::npos) << m_trace;
    ASSERT_FALSE(m_seen[1].chooser.empty());
    EXPECT_NE(m_seen[1].chooser[0].find("-> " + d + "/scan.raw"), std::string::npos) << m_seen[1].chooser[0];
    Python("import numpy as np, sys\n"
           "a = np.fromfile('" + d + "/source.raw', dtype='<u2')\n"
           "b = np.fromfile('" + d + "/back.raw', dtype='<u2')\n"
           "print(a.size, b.size)\n"
           "sys.exit(0 if a.size == b.size and (a == b).all() else 1)\n");
}

// The save questions propose the document's name with the saver's ending in
// place of the ending of the file it came from.
TEST_F(NewUser, SaveQuestionsReplaceTheEnding) {
    const std::string d = m_dir.string();
    Python("import numpy as np, tifffile\n"
           "tifffile.imwrite('" + d + "/labels.tif', (np.arange(8 * 12 * 16).reshape(8, 12, 16) % 7).astype(np.uint8),"
           " photometric='minisblack')\n");
    std::vector<StStep> steps = {
        {.action = "open_image", .files = {d + "/labels.tif"}, .documents = 1, .entry = "labels.tif - Sliceview .*"},
        {.action = "save_raw", .documents = 1},
        {.action = "save_svif", .documents = 1},
        {.action = "save_image", .documents = 1},
        {.action = "export_attributes", .documents = 1},
    };
    const int code = Run(steps, Shots("save_names"));
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    ExpectSteps(steps, {});
    const std::pair<int, const char*> proposed[] = {
        {2, "labels.raw"}, {3, "labels.svif.gz"}, {4, "labels.pexa.gz"}, {5, "labels.xml"}};
    for (const auto& [step, name] : proposed) {
        ASSERT_EQ(m_seen[step].chooser.size(), 1u) << m_trace;
        EXPECT_NE(m_seen[step].chooser[0].find(std::string("from ") + name + " -> cancel"), std::string::npos)
            << m_seen[step].chooser[0];
    }
}

// Saved, then shown in a volume view and a surface view from the View menu:
// each view takes the saved document's image (the navigator's entry gives
// the view's description: the volume's extents and type, the surface's
// triangles). The screens are in the build folder.
TEST_F(NewUser, ViewsOpenedAfterASaveShowTheDocument) {
    const std::string d = m_dir.string();
    std::vector<StStep> steps = {
        {.action = "make_image", .documents = 1},
        {.action = "save_image", .files = {d + "/grey.pexa"}, .documents = 1},
        {.action = "volume_view", .documents = 1, .look = true},
        {.action = "tool_threshold", .documents = 2},
        {.action = "save_image", .files = {d + "/ball.pexa"}, .documents = 2},
        {.action = "surface_view", .documents = 2, .look = true},
    };
    const int code = Run(steps, Shots("views_after_save"));
    ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
    ExpectSteps(steps, {});
    EXPECT_EQ(m_seen[3].entry, "grey.pexa - Volumerendering | 64x48x16 int 8bpp G") << m_trace;
    EXPECT_TRUE(telvtest::RegexMatch(m_seen[6].entry, "ball\\.pexa - Surfacerendering \\| 64x48x16 [1-9][0-9]* trgls"))
        << m_seen[6].entry;
}

}  // namespace newusertest
