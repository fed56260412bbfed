// Loading plug-in libraries by name: name rules, the search along
// TELV_PLUGIN_PATH, ids, symbols, unloading.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CDllFactory.h"
#include "korlib2core/PluginSdk/CDynamicLinkingLoader.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "../PluginTestUtil.h"
#include "korlib2core/System/CValidator.h"
#include "korlib2core/System/IValidatorInterface.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using plugintest::LibDir;
using plugintest::PluginPath;

namespace {

// The id must belong to a loaded library, since GetInterface gives null for an id that was
// unloaded and the result is dereferenced at once.
std::string NameOf(std::uint64_t id) { return CDllFactory::Obj().GetInterface(id)->GetName().Str(); }

// A copy of a test plug-in under another file name: a module of its own.
std::string CopyPlugin(const telvtest::TempDir& dir, const char* plugin, const std::string& fileName) {
    // The plug-in is named without "lib" and ".so", the target by its full file name. The target
    // must not exist yet, because copy_file throws rather than overwrite it.
    const std::string target = dir.File(fileName);
    std::filesystem::copy_file(LibDir() + "/lib" + plugin + ".so", target);
    return target;
}

}  // namespace

TEST(PluginLoad, TestsRunWithTheLibraryFolderAsPluginPath) {
    // Stops here if the environment differs, since many tests below compare full paths and error
    // texts with LibDir() and would otherwise fail in less obvious ways.
    ASSERT_EQ(PluginPath(), LibDir()) << "run the tests through ctest, or set TELV_PLUGIN_PATH to " << LibDir();
    EXPECT_EQ(CDllFactory::Obj().PluginPath(), CString(LibDir()));
    ASSERT_EQ(CDllFactory::Obj().PluginDirectories().size(), 1u);
}

TEST(PluginLoad, NameFormsOfOneLibraryGiveOneId) {
    CDllFactory& f = CDllFactory::Obj();
    const std::uint64_t id = f.Load("testplugA");
    // 0 is the id for no library; GetIdForPath also returns it for a path it does not know.
    ASSERT_NE(id, 0u);
    // ".dll" and ".so" endings are stripped, "lib" before a ".so" name as well;
    // a name with a directory is loaded from there.
    for (const std::string& name : {std::string("testplugA.dll"), std::string("libtestplugA.so"),
                                    LibDir() + "/testplugA", LibDir() + "/libtestplugA.so",
                                    LibDir() + "//testplugA.dll"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(f.Load(name.c_str()), id);
    }
    // Whichever form was asked for, the library is kept under its directory and file name, with
    // "lib" and without ".so". Lookup by path takes the form without "lib" too.
    EXPECT_EQ(NameOf(id), LibDir() + "/libtestplugA");
    EXPECT_EQ(f.GetIdForPath((LibDir() + "/testplugA").c_str()), id);
}

TEST(PluginLoad, CoreLibraryNamesResolveToTheLoadedCore) {
    CDllFactory& f = CDllFactory::Obj();
    const std::uint64_t id = f.Load("korlib2core");
    for (const char* name : {"KORLIB2CORE.dll", "sub/korlib2cored", "/elsewhere/libkorlib2core.so", "Korlib2Core"}) {
        SCOPED_TRACE(name);
        // The core library is recognised by its file name alone: case, a trailing "d" and the
        // directory do not count, and neither "sub" nor "/elsewhere" has to exist. All these names
        // give the core that is already in the process.
        EXPECT_EQ(f.Load(name), id);
    }
    Dl_info info;
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&CDllFactory::Obj), &info), 0);
    std::string file = info.dli_fname;
    file.resize(file.size() - 3);  // without ".so"
    // Both sides are made canonical because the loader and dladdr may name the same file by
    // different paths, for instance through a symbolic link.
    EXPECT_EQ(std::filesystem::canonical(NameOf(id) + ".so"), std::filesystem::canonical(file + ".so"));
}

TEST(PluginLoad, LoadingFailuresNameTheLibrary) {
    CDllFactory& f = CDllFactory::Obj();
    telvtest::TempDir dir;
    // A file that exists but is refused by the dynamic linker, as opposed to the missing files in
    // the other rows.
    telvtest::WriteFile(dir.File("libbroken.so"), "this is no shared library");
    const std::string path = PluginPath();
    // A bare name is searched for and fails with "Could not find"; a name with a directory is
    // opened directly and fails with the dynamic linker's reason. The texts show the name after
    // stripping: "libfoo.so" becomes "foo", "libfoo" stays because it has no ".so", and "FOO.DLL"
    // stays because the endings are case-sensitive.
    telvtest::ExpectExceptionTable({
        {"not on the path", [&] { f.Load("nosuchplugin"); },
         {telvtest::ExKind::Io, "Could not find nosuchplugin in TELV_PLUGIN_PATH=" + path, "TELV::CDllFactory::Load"}},
        {"upper-case ending stays", [&] { f.Load("FOO.DLL"); },
         {telvtest::ExKind::Io, "Could not find FOO.DLL in TELV_PLUGIN_PATH=" + path}},
        {"lib stays without .so", [&] { f.Load("libfoo"); },
         {telvtest::ExKind::Io, "Could not find libfoo in TELV_PLUGIN_PATH=" + path}},
        {"lib goes with .so", [&] { f.Load("libfoo.so"); },
         {telvtest::ExKind::Io, "Could not find foo in TELV_PLUGIN_PATH=" + path}},
        {"plug-in found in no directory, although the core is loaded",
         [&] { f.Load("testplug"); },
         {telvtest::ExKind::Io, "Could not find testplug in TELV_PLUGIN_PATH=" + path}},
        {"missing file by path", [&] { f.Load((dir.Path() + "/nothere").c_str()); },
         {telvtest::ExKind::Io,
          "Error while loading library '" + dir.Path() + "/nothere' from file! Reason: .*libnothere\\.so.*!",
          "TELV::Impl::CDynamicLinkingLoader::GetLoader", true}},
        {"only the file part loses its lib", [&] { f.Load((dir.Path() + "/libs/foo.so").c_str()); },
         {telvtest::ExKind::Io, "Error while loading library '" + dir.Path() + "/libs/foo' from file! Reason: .*!", "",
          true}},
        {"no shared library", [&] { f.Load((dir.Path() + "/libbroken.so").c_str()); },
         {telvtest::ExKind::Io, "Error while loading library '" + dir.Path() + "/broken' from file! Reason: .+!", "",
          true}},
        {"no name", [&] { Impl::CDynamicLinkingLoader::GetLoader("", false, false); },
         {telvtest::ExKind::BadParam, "Parameter 'szLibrary' is missing!",
          "TELV::Impl::CDynamicLinkingLoader::GetLoader"}},
    });
}

TEST(PluginLoad, SymbolsAreTheModulesOwn) {
    CDllFactory& f = CDllFactory::Obj();
    Impl::CDynamicLinkingLoader* a = f.GetInterface(f.Load("testplugA"));
    Impl::CDynamicLinkingLoader* b = f.GetInterface(f.Load("testplugB"));
    Impl::CDynamicLinkingLoader* core = f.GetInterface(f.Load("korlib2core"));
    ASSERT_TRUE(a && b && core);
    // Both plug-ins export this name. Different addresses show that a lookup goes to the module
    // asked and not to the first one in the process that has the symbol.
    EXPECT_NE(a->GetSymbol("CreatePluginInstanceEx"), b->GetSymbol("CreatePluginInstanceEx"));
    EXPECT_EQ((*a)("CreatePluginInstanceEx"), a->GetSymbol("CreatePluginInstanceEx"));
    EXPECT_TRUE(core->HasSymbol("ListPlugins"));
    // testplugB links the core library, which exports ListPlugins; the
    // plug-in itself does not.
    EXPECT_FALSE(b->HasSymbol("ListPlugins"));
    EXPECT_FALSE(b->HasSymbol("NoSuchSymbol"));
    // HasSymbol answers a missing symbol with false, GetSymbol with an exception, so callers need
    // no null check after GetSymbol.
    EXPECT_TRUE(telvtest::Raises([&] { b->GetSymbol("ListPlugins"); },
                                 {telvtest::ExKind::Io,
                                  "Error in library '" + LibDir() + "/libtestplugB' while receiving symbol 'ListPlugins'!",
                                  "TELV::Impl::CDynamicLinkingLoader::GetSymbol"}));
}

TEST(PluginLoad, UnloadFreesTheIdForGood) {
    CDllFactory& f = CDllFactory::Obj();
    telvtest::TempDir dir;
    // A private copy, so that unloading it leaves the testplugB that other tests may have loaded
    // in place.
    const std::string copy = CopyPlugin(dir, "testplugB", "libunloadme.so");
    // Other tests may have loaded libraries in this process, so the counts below are compared with
    // this starting value and not with fixed numbers.
    const std::size_t modules = Impl::CDynamicLinkingLoader::ModuleCount();
    const std::uint64_t id = f.LoadDirect(copy.c_str());
    EXPECT_EQ(f.Load((dir.Path() + "/unloadme").c_str()), id);
    EXPECT_EQ(f.GetIdForPath((dir.Path() + "/unloadme").c_str()), id);
    // Two loads of one file make one module, not two.
    EXPECT_EQ(Impl::CDynamicLinkingLoader::ModuleCount(), modules + 1);

    // Unload returns 1 when it removed the library and 2 for an id it does not know, including one
    // already unloaded. One call is enough although the library was loaded twice: loads are not
    // counted.
    EXPECT_EQ(f.Unload(id), 1);
    EXPECT_EQ(f.GetInterface(id), nullptr);
    EXPECT_EQ(f.GetIdForPath((dir.Path() + "/unloadme").c_str()), 0u);
    EXPECT_EQ(Impl::CDynamicLinkingLoader::ModuleCount(), modules);
    EXPECT_EQ(f.Unload(id), 2);
    EXPECT_EQ(f.Unload(0x7FFFFFF0), 2);

    const std::uint64_t again = f.LoadDirect(copy.c_str());
    EXPECT_GT(again, id) << "ids are never handed out twice";
    // Unloaded again so that no module from the temporary folder stays behind in the factory.
    EXPECT_EQ(f.Unload(again), 1);
}

TEST(PluginLoad, LibrariesLoadedWithoutTheFactoryHaveNoId) {
    telvtest::TempDir dir;
    const std::string copy = CopyPlugin(dir, "testplugB", "libbypass.so");
    void* handle = dlopen(copy.c_str(), RTLD_NOW);
    ASSERT_NE(handle, nullptr) << dlerror();
    // The library is in the process, but the factory and the loader look only at what they loaded
    // themselves. A null path is answered with null as well.
    EXPECT_EQ(CDllFactory::Obj().GetIdForPath((dir.Path() + "/bypass").c_str()), 0u);
    EXPECT_EQ(Impl::CDynamicLinkingLoader::GetExistentLoader((dir.Path() + "/bypass").c_str()), nullptr);
    EXPECT_EQ(Impl::CDynamicLinkingLoader::GetExistentLoader(nullptr), nullptr);
    dlclose(handle);
}

TEST(PluginLoad, DumpListsLoadedLibrariesInLoadOrder) {
    CDllFactory& f = CDllFactory::Obj();
    const std::uint64_t a = f.Load("testplugA");
    const std::uint64_t b = f.Load("testplugB");
    CValueVector list;
    // An entry from before, which must be gone afterwards: DumpDlls replaces the content of the
    // list and does not append to it.
    list.PushBack(new CValueString("stale"));
    f.DumpDlls(&list);
    std::vector<std::string> names;
    for (unsigned i = 0; i < list.Size(); ++i) names.push_back(static_cast<const CValue*>(list.Entry(i, true))->String().Str());
    auto posA = std::find(names.begin(), names.end(), LibDir() + "/libtestplugA");
    auto posB = std::find(names.begin(), names.end(), LibDir() + "/libtestplugB");
    ASSERT_NE(posA, names.end());
    ASSERT_NE(posB, names.end());
    // Earlier tests may have loaded these two in either order, so no fixed order is expected. Ids
    // rise with each load, so the positions in the list must agree with the order of the ids.
    EXPECT_EQ(posA < posB, a < b);
    EXPECT_EQ(std::find(names.begin(), names.end(), "stale"), names.end());
    for (const std::string& n : names) EXPECT_NE(n.substr(n.size() - 3), ".so") << n;
    // A null list is accepted.
    f.DumpDlls(nullptr);
}

TEST(PluginLoad, WarningsOnTheErrorStream) {
    CDllFactory& f = CDllFactory::Obj();
    telvtest::TempDir dir;
    // Both copies hold the same plug-in, so the "d" at the end of the first file name is all that
    // can cause the warning.
    const std::string debugName = CopyPlugin(dir, "testplugB", "libtestplugBd.so");
    const std::string plainName = CopyPlugin(dir, "testplugB", "libtestplugB.so");
    const std::string warning =
        "*WARNING* Loading a windows debug DLL in a release version is error-prone!\n"
        "  If this is a debug DLL, it may cause application errors!\n";
    // Each case compares everything written to the error stream, so an extra message fails it too.
    // The first two flags cause a message but the load still succeeds with a valid id.
    struct Case {
        const char* name;
        std::function<std::uint64_t()> load;
        std::string stderrText;
    } cases[] = {
        {"auto unload", [&] { return f.Load("testplugA", true, false); },
         "DllFactory: Automatic unloading is not supported...Therefore it is not used\n"},
        {"from memory", [&] { return f.Load("testplugA", false, true); },
         "DllFactory: Loading from memory is no different to casual loading. This flag is ignored\n"},
        {"debug-looking file", [&] { return f.LoadDirect(debugName.c_str()); }, warning},
        {"plain file", [&] { return f.LoadDirect(plainName.c_str()); }, ""},
    };
    std::vector<std::uint64_t> direct;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        const std::uint64_t id = c.load();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
        EXPECT_NE(id, 0u);
        // The word "file" in a case's name marks the temporary copies, which are unloaded at the
        // end, while testplugA stays loaded. A new case must follow this naming to be treated
        // rightly.
        if (std::strstr(c.name, "file")) direct.push_back(id);
    }
    for (std::uint64_t id : direct) EXPECT_EQ(f.Unload(id), 1);
}

TEST(PluginLoad, ProcessorProbeIsExportedAndAllZero) {
    // Looked up by its plain name across the whole process, so the function must be exported with
    // C linkage.
    auto probe = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "call_cpuid"));
    ASSERT_NE(probe, nullptr);
    unsigned char record[32];
    // Filled with a non-zero pattern first, so that the zeros checked below must have been written
    // by the probe, in all 32 bytes.
    std::memset(record, 0xAA, sizeof record);
    EXPECT_EQ(probe(record), 0);
    for (unsigned char byte : record) EXPECT_EQ(byte, 0);
}

// ---- the search along the plug-in path, in child processes ----

TEST(PluginLoad, SearchSkipsDirectoriesWhoseCopyFailsToLoad) {
    telvtest::TempDir dir;
    std::filesystem::create_directory(dir.File("bad"));
    // The right file name with unusable content: the search finds it first, fails to load it and
    // has to go on to the next directory.
    telvtest::WriteFile(dir.File("bad/libtestplugA.so"), "garbage");
    // The path has an empty piece between the two colons and another after the last one. Both are
    // dropped, which leaves the two directories the child expects.
    EXPECT_TRUE(plugintest::ChildPassed(plugintest::RunChild(
        "PluginLoadChild.FindsTestplugAInTheLibraryFolder",
        {"TELV_PLUGIN_PATH=" + dir.File("bad") + "::" + LibDir() + ":"})));
}

// Holds only under the environment that the parent test above passes to it.
TEST(PluginLoadChild, FindsTestplugAInTheLibraryFolder) {
    PLUGIN_CHILD_ONLY();
    CDllFactory& f = CDllFactory::Obj();
    ASSERT_EQ(f.PluginDirectories().size(), 2u);
    const std::uint64_t id = f.Load("testplugA");
    EXPECT_EQ(NameOf(id), LibDir() + "/libtestplugA");
    EXPECT_EQ(f.Load("testplugA"), id);
}

TEST(PluginLoad, PathOfColonsOnlyFindsNothing) {
    EXPECT_TRUE(plugintest::ChildPassed(
        plugintest::RunChild("PluginLoadChild.ColonsOnly", {"TELV_PLUGIN_PATH=:::"})));
}

TEST(PluginLoadChild, ColonsOnly) {
    PLUGIN_CHILD_ONLY();
    EXPECT_TRUE(CDllFactory::Obj().PluginDirectories().empty());
    // The variable is set, though it names no directory, so there is no falling back to the
    // dynamic linker's own search as there is with an empty path. The text quotes the value
    // unchanged.
    EXPECT_TELV_THROW(CDllFactory::Obj().Load("testplugA"), Io, "Could not find testplugA in TELV_PLUGIN_PATH=:::");
}

TEST(PluginLoad, WithoutPluginPathTheDynamicLinkerSearches) {
    // The variable is removed altogether here, while the second run sets it to an empty string;
    // both leave the search to the dynamic linker. LD_LIBRARY_PATH has to be set from outside
    // because the linker reads it when a process starts.
    EXPECT_TRUE(plugintest::ChildPassed(plugintest::RunChild(
        "PluginLoadChild.DynamicLinkerSearch",
        {"-u", "TELV_PLUGIN_PATH", "LD_LIBRARY_PATH=" + LibDir()})));
    EXPECT_TRUE(plugintest::ChildPassed(
        plugintest::RunChild("PluginLoadChild.DynamicLinkerFindsNothing", {"TELV_PLUGIN_PATH=", "LD_LIBRARY_PATH="})));
}

TEST(PluginLoadChild, DynamicLinkerSearch) {
    PLUGIN_CHILD_ONLY();
    EXPECT_EQ(CDllFactory::Obj().PluginPath(), CString(""));
    const std::uint64_t id = CDllFactory::Obj().Load("testplugA");
    EXPECT_NE(id, 0u);
    EXPECT_NE(CDllFactory::Obj().GetInterface(id)->GetSymbol("GetPluginList"), nullptr);
}

TEST(PluginLoadChild, DynamicLinkerFindsNothing) {
    PLUGIN_CHILD_ONLY();
    // The library is named as it was asked for, without a directory, and the linker's reason
    // carries the file name made from it.
    EXPECT_TRUE(telvtest::Raises([] { CDllFactory::Obj().Load("testplugA"); },
                                 {telvtest::ExKind::Io,
                                  "Error while loading library 'testplugA' from file! Reason: libtestplugA\\.so: .+!",
                                  "", true}));
}

// When the core library's plug-in tables go (as at its unloading), every
// plug-in library is unloaded, the last loaded first; new tables start
// counting ids afresh.
TEST(PluginLoad, TeardownUnloadsLibrariesLastLoadedFirst) {
    telvtest::TempDir dir;
    const std::string log = dir.File("unload.log");
    EXPECT_TRUE(plugintest::ChildPassed(plugintest::RunChild(
        "PluginLoadChild.Teardown", {"TELV_PLUGIN_PATH=" + LibDir(), "TELV_TEST_UNLOAD_LOG=" + log})));
    // Only the beginning is compared: the child loads testplugA once more after its teardown, so
    // the log may grow until the process ends.
    EXPECT_EQ(telvtest::ReadFile(log).rfind("testplugA;testplugB;", 0), 0u) << telvtest::ReadFile(log);
}

TEST(PluginLoadChild, Teardown) {
    PLUGIN_CHILD_ONLY();
    const std::string fileA = LibDir() + "/libtestplugA.so";
    const std::string fileB = LibDir() + "/libtestplugB.so";
    // RTLD_NOLOAD gives a handle only if the library is already loaded, but that handle counts as
    // a reference. Without the dlclose this check would itself keep the library in the process,
    // and the checks after the teardown would fail.
    auto inProcess = [](const std::string& file) {
        void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    };
    CDllFactory& f = CDllFactory::Obj();
    // testplugB goes first so that testplugA is the last one loaded and therefore the first one
    // unloaded, which gives the log "testplugA;testplugB;".
    const std::uint64_t b = f.Load("testplugB");
    const std::uint64_t a = f.Load("testplugA");
    EXPECT_LT(b, a);
    // Loading again under other name forms, directly or by lookup adds no
    // reference: the one reference of each loader is the only one.
    EXPECT_EQ(f.Load("libtestplugA.so"), a);
    EXPECT_EQ(f.Load((LibDir() + "/testplugA.dll").c_str()), a);
    EXPECT_EQ(f.LoadDirect(fileA.c_str()), a);
    EXPECT_EQ(f.GetIdForPath((LibDir() + "/testplugA").c_str()), a);
    delete GetNewPluginInstance("testplugA::Adder");  // objects go before their library
    ASSERT_TRUE(inProcess(fileA) && inProcess(fileB));
    // Each loader gives up its single reference here, so both files must leave the process. The
    // reference f is not used after this; later calls ask Obj() again.
    Impl::DestroyPluginLibraryTables();
    EXPECT_FALSE(inProcess(fileA));
    EXPECT_FALSE(inProcess(fileB));
    EXPECT_EQ(Impl::CDynamicLinkingLoader::ModuleCount(), 0u);
    EXPECT_EQ(telvtest::ReadFile(std::getenv("TELV_TEST_UNLOAD_LOG")), "testplugA;testplugB;");

    Impl::CreatePluginLibraryTables();
    // The first load into the new tables gets id 1, although ids were handed out before the
    // teardown. Within one set of tables an id does not come back.
    EXPECT_EQ(CDllFactory::Obj().Load("testplugA"), 1u);
    std::unique_ptr<CPluginBase> tool(GetNewPluginInstance("testplugA::Adder"));
    EXPECT_EQ(tool->GetHostLibId(), 1);
}

// The image validator comes through the plug-in factory: without the image
// library on the plug-in path, the factory's error reaches the caller.
TEST(PluginLoad, ImageValidatorIsCreatedThroughTheFactory) {
    // The directory exists but holds no library, so the search itself is what fails.
    telvtest::TempDir empty;
    EXPECT_TRUE(plugintest::ChildPassed(plugintest::RunChild(
        "PluginLoadChild.NoImageLibrary", {"TELV_PLUGIN_PATH=" + empty.Path()})));
}

TEST(PluginLoadChild, NoImageLibrary) {
    PLUGIN_CHILD_ONLY();
    int dummy = 0;
    // What it points to does not matter; a pointer description is what makes CreateValidator turn
    // to the image library.
    CValuePointer<int> description(&dummy);
    EXPECT_TELV_THROW(CValidator::CreateValidator(description), Io,
                      "Could not find korlib2image in TELV_PLUGIN_PATH=" + PluginPath());
}

// An "ImageValidator" that is no validator gives no validator, and pointer
// descriptions then cannot connect; nothing is cast blindly.
TEST(PluginLoad, ImageValidatorThatIsNoValidatorGivesNone) {
    telvtest::TempDir dir;
    // Under this name the search finds a library that loads properly, so creation gets past the
    // point where the previous test failed and ends at the check of the object's type.
    std::filesystem::copy_file(LibDir() + "/libtestplugA.so", dir.File("libkorlib2image.so"));
    EXPECT_TRUE(plugintest::ChildPassed(plugintest::RunChild(
        "PluginLoadChild.ImageValidatorIsNoValidator", {"TELV_PLUGIN_PATH=" + dir.Path()})));
}

TEST(PluginLoadChild, ImageValidatorIsNoValidator) {
    PLUGIN_CHILD_ONLY();
    int a = 0, b = 0;
    CValuePointer<int> first(&a), second(&b);
    std::unique_ptr<IValidatorInterface> validator(CValidator::CreateValidator(first));
    EXPECT_EQ(validator, nullptr);
    // Without a validator the answer is a plain no, not an exception, even for two descriptions of
    // the same pointer type.
    EXPECT_FALSE(CValidator::PNodeCanConnect(first, second));
}
