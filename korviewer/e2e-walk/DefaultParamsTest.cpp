// The default parameter file wires every plug-in that exists: the test walks
// the file, creates every plug-in it names, and goes through every plug-in
// library that the tree builds (the telv_add_plugin calls of its CMake
// files), loads it, and checks that each plug-in of its table is named in the
// file or stands in the short list of those that are reached another way.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <QApplication>
#include <QXmlStreamReader>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/KorInit.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The leak check at exit names the frames of libraries still loaded only;
// Mesa's GLX library and driver, which unload themselves at exit, are kept
// loaded too (what they keep for the process's life stays reachable).
constexpr int c_nKeepLoaded = RTLD_NODELETE;
void KeepGlLibrariesLoaded() {
    for (const char* file : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(file, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}
#else
constexpr int c_nKeepLoaded = 0;
void KeepGlLibrariesLoaded() {}
#endif

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test plug-in behind File > Make test image, the only one of its kind in
// the default file.
const std::set<std::string> c_testPluginsInTheFile = {"korviewer_testplugins::MakeImage"};

// Plug-ins that the file does not name, and why.
const std::map<std::string, std::string> c_reachedOtherwise = {
    {"wigpak_sections::View", "made by wigpak_sections::Factory"},
    {"wigpak_dorv::View", "made by wigpak_dorv::Factory"},
    {"wigpak_brickshade::View", "made by wigpak_brickshade::Factory and wigpak_brickshade::Tool"},
    {"wigpak_textpanes::TextView", "made by wigpak_textpanes::TextViewFactory"},
    {"wigpak_valuepanes::ValueView", "made by wigpak_valuepanes::ValueViewFactory"},
    {"wigpak_valuepanes::ImageAttributeView", "made by wigpak_valuepanes::ImageAttributesViewFactory"},
    {"wigpak_workbench::DocumentRemover", "the same class as wigpak_shell::DocumentRemover"},
    {"wigpak_workbench::ViewRemover", "the same class as wigpak_shell::ViewRemover"},
    {"wigpak_workbench::ViewFactory",
     "the repository makes the views itself (\"autocreate\"); with both, every document would get two"},
    {"wigpak_shell::Toolbox", "a second page container; the view controls use wigpak_shell::TabContainer"},
    {"wigpak_dorv::Tool", "makes surface views the deprecated way (\"views/add\"); wigpak_dorv::Factory does it"},
    {"wigpak_zarnparams::binarisedlg", "the same class as wigpak_zarnparams::binarizedlg"},
    {"wigpak_zarnparams::cylindermaskdlg", "asks the cylinder-mask tool's parameters; its entry comes with that tool"},
    {"wigpak_zarnparams::nullpluginimageavailable",
     "a tool that only carries an action, enabled while an image is focused; for parameter files whose dialogs need one"},
};

struct StLibrary {
    std::string name;
    fs::path folder;  // its CMake file's folder
};

// The plug-in libraries that the tree builds, test plug-ins left out.
std::vector<StLibrary> TreeLibraries() {
    std::vector<StLibrary> out;
    // telv_add_plugin(name ...), or a library that registers itself as a
    // plug-in (set_property(GLOBAL APPEND PROPERTY TELV_PLUGINS name)).
    const std::regex call("(?:telv_add_plugin\\(|APPEND PROPERTY TELV_PLUGINS)\\s*([A-Za-z0-9_]+)");
    for (const auto& entry : fs::recursive_directory_iterator(TELV_PROJECT_SOURCE_DIR)) {
        const std::string path = entry.path().string();
        if (entry.path().filename() != "CMakeLists.txt" || path.find("/build") != std::string::npos) continue;
        const std::string text = Slurp(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
            const std::string name = (*it)[1];
            if (name.find("test") != std::string::npos || name.find("driver") != std::string::npos ||
                name.find("e2e") != std::string::npos)
                continue;
            out.push_back({name, entry.path().parent_path()});
        }
    }
    return out;
}

// The listed names of the library's plug-in table, read from its sources.
std::set<std::string> TableNames(const fs::path& folder) {
    std::set<std::string> names;
    const std::regex row("TELV_PLUGIN(?:_ALIAS)?\\(\\s*\"([^\"]+)\"");
    for (const auto& entry : fs::recursive_directory_iterator(folder / "src")) {
        if (entry.path().extension() != ".cpp") continue;
        // Without the comments (a table's own example rows).
        const std::string text = std::regex_replace(Slurp(entry.path()), std::regex("//[^\n]*"), "");
        if (text.find("TELV_PLUGIN_TABLE(") == std::string::npos && text.find("TELV_PLUGIN_ENTRIES(") == std::string::npos)
            continue;
        for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) names.insert((*it)[1]);
    }
    return names;
}

}  // namespace

TEST(DefaultParameterFile, NamesEveryPluginOfEveryLibraryTheTreeBuildsAndEachLoads) {
    KeepGlLibrariesLoaded();
    int argc = 1;
    char name[] = "korviewer_tests";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    if (!QApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
    TELV::KorInit(TELV::KOR_INIT_ALL);
    struct StCoreEnd {
        ~StCoreEnd() { TELV::KorExit(); }
    } coreEnd;

    const std::string file = Slurp(TELV_DEFAULT_PARAMS_SOURCE);
    ASSERT_FALSE(file.empty());
    std::set<std::string> named;
    const std::regex entry("<string id=\"(?:plugin|configplugin|factory)\">([^<]+)</string>");
    for (std::sregex_iterator it(file.begin(), file.end(), entry), end; it != end; ++it) named.insert((*it)[1]);
    ASSERT_GT(named.size(), 40u);

    // Every plug-in the file names is created by its library.
    for (const std::string& plugin : named) {
        SCOPED_TRACE(plugin);
        std::unique_ptr<TELV::CPluginBase> object;
        EXPECT_NO_THROW(object.reset(TELV::GetNewPluginInstance(plugin.c_str())));
        EXPECT_NE(object, nullptr);
    }

    const std::vector<StLibrary> libraries = TreeLibraries();
    ASSERT_GE(libraries.size(), 9u);
    std::set<std::string> seen;
    for (const StLibrary& library : libraries) {
        SCOPED_TRACE(library.name);
        // The library loads.
        const fs::path so = fs::path(TELV_LIB_DIR) / ("lib" + library.name + ".so");
        void* handle = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL | c_nKeepLoaded);
        ASSERT_NE(handle, nullptr) << dlerror();
        dlclose(handle);
        for (const std::string& plugin : TableNames(library.folder)) {
            const std::string full = library.name + "::" + plugin;
            seen.insert(full);
            if (named.count(full)) continue;
            EXPECT_TRUE(c_reachedOtherwise.count(full)) << full << " is not in the default parameter file";
            std::unique_ptr<TELV::CPluginBase> object;
            EXPECT_NO_THROW(object.reset(TELV::GetNewPluginInstance(full.c_str()))) << full;
            EXPECT_NE(object, nullptr) << full;
        }
    }
    // The list of exceptions holds no plug-in that is gone.
    for (const auto& [plugin, why] : c_reachedOtherwise) EXPECT_TRUE(seen.count(plugin)) << plugin << ": " << why;
    // Every plug-in named in the file belongs to a library of the tree (the
    // test plug-ins stay out of the default file).
    for (const std::string& plugin : named) EXPECT_TRUE(seen.count(plugin) || c_testPluginsInTheFile.count(plugin)) << plugin;
}

namespace {

// An element of the parameter file: its tag, "id" and text, and its children.
struct StNode {
    std::string tag, id, text;
    std::vector<StNode> children;
    const StNode* Child(const std::string& key) const {
        for (const StNode& c : children)
            if (c.id == key) return &c;
        return nullptr;
    }
};

StNode ReadTree(const std::string& file) {
    QXmlStreamReader xml(QByteArray::fromStdString(file));
    StNode root;
    std::vector<StNode*> open{&root};
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            StNode node{xml.name().toString().toStdString(), xml.attributes().value("id").toString().toStdString(), {}, {}};
            open.back()->children.push_back(std::move(node));
            open.push_back(&open.back()->children.back());
        } else if (xml.isCharacters() && open.size() > 1) {
            open.back()->text += xml.text().toString().toStdString();
        } else if (xml.isEndElement()) {
            open.pop_back();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return root;
}

// The menu entries below a "menu" vector, with the path of submenu titles
// that leads to each ("Tools/Distances").
void CollectActions(const StNode& menu, const std::string& path, std::map<std::string, std::string>& actions,
                    std::map<std::string, int>& sizes) {
    // Entries, separators ("-") left out.
    sizes[path] = static_cast<int>(std::count_if(menu.children.begin(), menu.children.end(),
                                                 [](const StNode& item) { return item.tag != "string"; }));
    for (const StNode& item : menu.children) {
        const StNode* text = item.Child("text");
        const std::string title = text ? std::regex_replace(text->text, std::regex("&(?!&)"), "") : "";
        if (const StNode* sub = item.Child("menu")) CollectActions(*sub, path + "/" + title, actions, sizes);
        else if (const StNode* action = item.Child("action")) EXPECT_TRUE(actions.emplace(action->text, path).second)
            << action->text << " stands in " << actions[action->text] << " and in " << path;
    }
}

}  // namespace

// Every tool of the tool box is reached through a menu entry (once), the
// Tools menu offers submenus by what users look for, and no menu is taller
// than the screen.
TEST(DefaultParameterFile, EveryToolHasOneMenuEntryAndTheToolsMenuIsGrouped) {
    const StNode root = ReadTree(Slurp(TELV_DEFAULT_PARAMS_SOURCE));
    ASSERT_EQ(root.children.size(), 1u);
    const StNode& config = root.children[0];
    const StNode* daemons = config.Child("daemon plugins");
    ASSERT_NE(daemons, nullptr);
    std::vector<std::string> calls;
    for (const StNode& daemon : daemons->children)
        if (const StNode* tools = daemon.Child("tool plugins"))
            for (const StNode& tool : tools->children)
                if (const StNode* call = tool.Child("callaction")) calls.push_back(call->text);
    ASSERT_GT(calls.size(), 140u);

    const StNode* main = config.Child("gui");
    ASSERT_NE(main, nullptr);
    const StNode* bar = main->Child("menubar");
    ASSERT_NE(bar, nullptr);
    std::map<std::string, std::string> actions;  // action -> menu path
    std::map<std::string, int> sizes;            // menu path -> entries
    std::vector<std::string> toolsTop;
    for (const StNode& menu : bar->children) {
        const StNode* text = menu.Child("text");
        const StNode* items = menu.Child("menu");
        if (!text || !items) continue;
        const std::string title = std::regex_replace(text->text, std::regex("&(?!&)"), "");
        CollectActions(*items, title, actions, sizes);
        if (title == "Tools")
            for (const StNode& item : items->children)
                if (const StNode* t = item.Child("text")) toolsTop.push_back(std::regex_replace(t->text, std::regex("&"), ""));
    }
    // The tool that restores a session after "Save session and end" runs as
    // the next start's start-up action, not from a menu.
    const std::set<std::string> startedOtherwise = {"load_zarn_session"};
    for (const std::string& call : calls)
        EXPECT_TRUE(actions.count(call) || startedOtherwise.count(call)) << call << " has no menu entry";
    EXPECT_EQ(toolsTop, (std::vector<std::string>{"Point operations", "Filters", "Morphology", "Distances",
                                                  "Segmentation", "Skeletons and topology", "Measurement", "Spectra",
                                                  "Stochastic geometry", "Labels", "Geometry"}));
    // Every Tools entry sits in a submenu, and each menu fits on a screen of
    // 1024 lines (about 40 entries with their separators).
    for (const auto& [action, path] : actions)
        if (path.rfind("Tools", 0) == 0) EXPECT_NE(path.find('/'), std::string::npos) << action;
    for (const auto& [path, count] : sizes) EXPECT_LE(count, 36) << path;
}

// The user guide has a section for every menu of the default file and for
// every submenu of Tools, and says how the tools now behave where that
// changed: the morphology asks for its structuring element, Cancel stops a
// run, 12-bit data opens in the 12-bit grey scale, the volume view is for
// 8-bit volumes, CSV export.
TEST(DefaultParameterFile, TheUserGuideCoversEveryMenu) {
    const fs::path html = fs::path(TELV_PROJECT_SOURCE_DIR) / "korviewer/help/html";
    const std::string menus = Slurp(html / "menus.html"), tools = Slurp(html / "tools.html"),
                      slices = Slurp(html / "slices.html"), volume = Slurp(html / "volume.html");
    const StNode root = ReadTree(Slurp(TELV_DEFAULT_PARAMS_SOURCE));
    const StNode* bar = root.children.at(0).Child("gui")->Child("menubar");
    ASSERT_NE(bar, nullptr);
    int checked = 0;
    for (const StNode& menu : bar->children) {
        const StNode* text = menu.Child("text");
        const StNode* items = menu.Child("menu");
        if (!text || !items) continue;
        const std::string title = std::regex_replace(text->text, std::regex("&"), "");
        EXPECT_NE(menus.find("<h2>" + title + "</h2>"), std::string::npos) << "menus.html has no section " << title;
        ++checked;
        if (title != "Tools") continue;
        for (const StNode& item : items->children)
            if (const StNode* sub = item.Child("text"); sub && item.Child("menu")) {
                const std::string name = std::regex_replace(sub->text, std::regex("&"), "");
                EXPECT_NE(tools.find("<h2>" + name + "</h2>"), std::string::npos) << "tools.html has no section " << name;
                EXPECT_NE(menus.find("<b>" + name + "</b>"), std::string::npos) << name;
            }
    }
    EXPECT_EQ(checked, 6);
    for (const char* text : {"structuring element", "Cancel", "CSV export"})
        EXPECT_NE(tools.find(text), std::string::npos) << text;
    EXPECT_NE(slices.find("opens with <b>12 Bit Gray Scale</b>"), std::string::npos);
    EXPECT_NE(volume.find("8-bit"), std::string::npos);
    EXPECT_NE(menus.find("Volume view"), std::string::npos);
}
