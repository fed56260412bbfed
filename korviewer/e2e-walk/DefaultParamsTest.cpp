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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QXmlStreamReader>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/PluginSdk/ToolDialog.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "telvtest/Regex.h"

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
    const std::string call = "(?:telv_add_plugin\\(|APPEND PROPERTY TELV_PLUGINS)\\s*([A-Za-z0-9_]+)";
    for (const auto& entry : fs::recursive_directory_iterator(TELV_PROJECT_SOURCE_DIR)) {
        const std::string path = entry.path().string();
        if (entry.path().filename() != "CMakeLists.txt" || path.find("/build") != std::string::npos) continue;
        const std::string text = Slurp(entry.path());
        for (const std::vector<std::string>& m : telvtest::RegexFindAll(text, call)) {
            const std::string name = m[1];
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
    const std::string row = "TELV_PLUGIN(?:_ALIAS)?\\(\\s*\"([^\"]+)\"";
    for (const auto& entry : fs::recursive_directory_iterator(folder / "src")) {
        if (entry.path().extension() != ".cpp") continue;
        // Without the comments (a table's own example rows).
        const std::string text = telvtest::RegexReplace(Slurp(entry.path()), "//[^\n]*", "");
        if (text.find("TELV_PLUGIN_TABLE(") == std::string::npos && text.find("TELV_PLUGIN_ENTRIES(") == std::string::npos)
            continue;
        for (const std::vector<std::string>& m : telvtest::RegexFindAll(text, row)) names.insert(m[1]);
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
    const std::string entry = "<string id=\"(?:plugin|configplugin|factory)\">([^<]+)</string>";
    for (const std::vector<std::string>& m : telvtest::RegexFindAll(file, entry)) named.insert(m[1]);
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

using TELV::CValue;
using TELV::CValue_Key;
using TELV::CValueMap;

struct StCoreRun {
    std::unique_ptr<QApplication> app;
    StCoreRun() {
        KeepGlLibrariesLoaded();
        static int argc = 1;
        static char name[] = "korviewer_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
        TELV::KorInit(TELV::KOR_INIT_ALL);
    }
    ~StCoreRun() { TELV::KorExit(); }
};

std::string Text(const CValueMap& map, const char* key) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    return v && v->GenericType() == CValue::VALTYPE_STRING ? std::string(v->String().Str()) : std::string();
}

// Every tool entry of the file (a map with "plugin" and "callaction"), in
// file order.
void CollectTools(const CValue& value, std::vector<const CValueMap*>& out) {
    if (value.GenericType() == CValue::VALTYPE_MAP) {
        const CValueMap& map = *value.Map();
        if (!Text(map, "plugin").empty() && !Text(map, "callaction").empty()) out.push_back(&map);
        for (auto it = map.begin(); it != map.end(); ++it) CollectTools(*it.Value(), out);
    } else if (value.GenericType() == CValue::VALTYPE_VECTOR) {
        const auto& vector = *static_cast<const TELV::CValueVector*>(&value);
        for (unsigned i = 0; i < vector.Size(); ++i)
            if (const CValue* e = vector.Entry(CValue_Key(static_cast<int>(i)), false)) CollectTools(*e, out);
    }
}

// The tool of an entry as the tool box loads it: Init, then UpdateParameters
// with the entry, so that its "parameters" are the values a dialog opens at.
std::unique_ptr<TELV::CPluginBase> LoadedTool(const CValueMap& entry) {
    std::unique_ptr<TELV::CPluginBase> tool(TELV::GetNewPluginInstance(Text(entry, "plugin").c_str()));
    if (tool) {
        tool->Init(nullptr, entry);
        tool->UpdateParameters(entry);
    }
    return tool;
}

}  // namespace

// Each generated dialog of the file is held against the tool that it asks
// for: a description the file keeps must agree with the tool's declaration
// (key, kind, default, range, list), and one written from the declaration
// ("dialogtitle") must name declared parameters only. The only other
// descriptions are those of the settings dialogs, whose rows are registry
// entries and no tool's parameters.
void HoldDialogsAgainstDeclarations();

TEST(DefaultParameterFile, EveryGeneratedDialogAgreesWithItsToolsDeclaration) {
    StCoreRun core;
    try {
        HoldDialogsAgainstDeclarations();
    } catch (const TELV::CException& e) {
        FAIL() << e.FormattedWhat();
    }
}

void HoldDialogsAgainstDeclarations() {
    std::unique_ptr<CValueMap> file(TELV::CXmlSerializer2::DeserializeFile(TELV_DEFAULT_PARAMS_SOURCE));
    ASSERT_NE(file, nullptr);
    std::vector<const CValueMap*> entries;
    CollectTools(*file, entries);
    ASSERT_GT(entries.size(), 80u);

    std::set<std::string> tools, declaring;
    int kept = 0, written = 0;
    for (const CValueMap* entry : entries) {
        const std::string action = Text(*entry, "callaction");
        SCOPED_TRACE(action + " (" + Text(*entry, "plugin") + ")");
        const std::string config = Text(*entry, "configplugin");
        const CValue* dialog = entry->Entry(CValue_Key("dialog"), false);
        const bool generated = config == "wigpak_zarnparams::autodlg";
        // Only the tools behind a generated dialog are loaded with their
        // entry (the others may open windows of their own).
        std::unique_ptr<TELV::CPluginBase> tool;
        if (generated)
            ASSERT_NO_THROW(tool = LoadedTool(*entry));
        else
            ASSERT_NO_THROW(tool.reset(TELV::GetNewPluginInstance(Text(*entry, "plugin").c_str())));
        ASSERT_NE(tool, nullptr);
        const auto* declared = dynamic_cast<const TELV::CToolPlugin*>(tool.get());
        tools.insert(Text(*entry, "plugin"));
        if (declared && !declared->Parameters().empty()) declaring.insert(Text(*entry, "plugin"));

        if (!generated) {
            // A dedicated dialog asks; only the settings dialogs carry rows.
            if (dialog && dialog->GenericType() == CValue::VALTYPE_VECTOR) {
                EXPECT_EQ(config, "wigpak_zarnparams::globalsettings");
            }
            EXPECT_TRUE(Text(*entry, "dialogtitle").empty());
            continue;
        }
        ASSERT_NE(declared, nullptr) << "a generated dialog for a tool that declares nothing";
        if (dialog) {
            // The file's own description.
            ++kept;
            EXPECT_TRUE(Text(*entry, "dialogtitle").empty()) << "two descriptions";
            const auto& rows = *static_cast<const TELV::CValueVector*>(dialog);
            ASSERT_GT(rows.Size(), 1u);
            for (unsigned i = 1; i < rows.Size(); ++i) {
                const CValueMap& row = *rows.Entry(CValue_Key(static_cast<int>(i)), true)->Map();
                const TELV::CToolParamBase* param = declared->Parameter(Text(row, "entry").c_str());
                if (param == nullptr) {
                    ADD_FAILURE() << "row '" << Text(row, "entry") << "' asks for no declared parameter";
                    continue;
                }
                EXPECT_EQ(TELV::DialogRowDisagreement(row, *param), "") << "row '" << Text(row, "entry") << "'";
            }
        } else {
            // Written from the declaration when the tool box loads the entry.
            ++written;
            ASSERT_FALSE(Text(*entry, "dialogtitle").empty()) << "a generated dialog without a description";
            std::vector<std::string> keys;
            if (const CValue* list = entry->Entry(CValue_Key("dialogentries"), false)) {
                const auto& v = *static_cast<const TELV::CValueVector*>(list);
                for (unsigned i = 0; i < v.Size(); ++i) keys.emplace_back(v.Entry(CValue_Key(static_cast<int>(i)), true)->String().Str());
            }
            std::unique_ptr<TELV::CValueVector> description;
            EXPECT_NO_THROW(description.reset(TELV::NewToolDialogDescription(*declared, Text(*entry, "dialogtitle"), keys)));
            if (!description) continue;
            // Every row opens at a value the dialog offers: inside its range,
            // one of its list.
            for (unsigned i = 1; i < description->Size(); ++i) {
                const CValueMap& row = *description->Entry(CValue_Key(static_cast<int>(i)), true)->Map();
                SCOPED_TRACE(Text(row, "entry"));
                EXPECT_TRUE(row.HasEntry(CValue_Key("default")));
                if (row.HasEntry(CValue_Key("min")) && row.HasEntry(CValue_Key("default"))) {
                    auto number = [&row](const char* key) {
                        const CValue* v = row.Entry(CValue_Key(key), true);
                        return v->GenericType() == CValue::VALTYPE_LONG ? double(v->Long()) : v->Double();
                    };
                    EXPECT_GE(number("default"), number("min"));
                    EXPECT_LE(number("default"), number("max"));
                }
            }
        }
    }
    EXPECT_GE(kept, 1);
    EXPECT_GE(written, 6);
    std::cout << "tools in the default parameter file: " << tools.size() << ", declaring their parameters: "
              << declaring.size() << std::endl;
    for (const std::string& t : tools)
        if (!declaring.count(t)) std::cout << "  declares none: " << t << std::endl;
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
        const std::string title = text ? telvtest::RegexReplace(text->text, "&(?!&)", "") : "";
        if (const StNode* sub = item.Child("menu")) CollectActions(*sub, path + "/" + title, actions, sizes);
        else if (const StNode* action = item.Child("action")) {
            EXPECT_TRUE(actions.emplace(action->text, path).second)
                << action->text << " stands in " << actions[action->text] << " and in " << path;
        }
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
        const std::string title = telvtest::RegexReplace(text->text, "&(?!&)", "");
        CollectActions(*items, title, actions, sizes);
        if (title == "Tools")
            for (const StNode& item : items->children)
                if (const StNode* t = item.Child("text")) toolsTop.push_back(telvtest::RegexReplace(t->text, "&", ""));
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
        if (path.rfind("Tools", 0) == 0) {
            EXPECT_NE(path.find('/'), std::string::npos) << action;
        }
    for (const auto& [path, count] : sizes) EXPECT_LE(count, 36) << path;
}

// The user guide has a section for every menu of the default file and for
// every submenu of Tools, and says how the tools now behave where that
// changed: the morphology asks for its structuring element, Cancel stops a
// run, 12-bit data opens in the 12-bit grey scale, the volume view is for
// 8-bit volumes, CSV export, the fast local thresholds work in single
// precision, the statistics of a float image leave its NaN and infinite
// values out.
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
        const std::string title = telvtest::RegexReplace(text->text, "&", "");
        EXPECT_NE(menus.find("<h2>" + title + "</h2>"), std::string::npos) << "menus.html has no section " << title;
        ++checked;
        if (title != "Tools") continue;
        for (const StNode& item : items->children)
            if (const StNode* sub = item.Child("text"); sub && item.Child("menu")) {
                const std::string name = telvtest::RegexReplace(sub->text, "&", "");
                EXPECT_NE(tools.find("<h2>" + name + "</h2>"), std::string::npos) << "tools.html has no section " << name;
                EXPECT_NE(menus.find("<b>" + name + "</b>"), std::string::npos) << name;
            }
    }
    EXPECT_EQ(checked, 6);
    for (const char* text : {"structuring element", "Cancel", "CSV export", "single precision"})
        EXPECT_NE(tools.find(text), std::string::npos) << text;
    EXPECT_NE(menus.find("Not finite"), std::string::npos);
    EXPECT_NE(slices.find("opens with <b>12 Bit Gray Scale</b>"), std::string::npos);
    EXPECT_NE(volume.find("8-bit"), std::string::npos);
    EXPECT_NE(menus.find("Volume view"), std::string::npos);
}
