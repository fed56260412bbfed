// Plug-in objects and the plug-in base, and creating plug-ins by name.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korlib2core/PluginSdk/CDllFactory.h"
#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "../PluginTestUtil.h"
#include "../RuntimeTestUtil.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using plugintest::LibDir;
using plugintest::PluginPath;

namespace {

// Exposes the protected dispatcher and records the operations called.
class CRecordingPlugin : public CPluginBase {
public:
    using CPluginBase::DispatchMethodCall;
    // Keeps the data pointer without reading through it and notes whether the map held x, so that
    // a test can tell what the dispatcher handed over.
    void Init(const void* data, const CValueMap& params) override {
        calls += "Init;";
        initData = data;
        initSeen = params.HasEntry(CValue_Key("x"));
    }
    void GetData(CValueMap& data) override {
        calls += "GetData;";
        // The new value is not deleted here; it passes to the map, like the other values these
        // tests give to SetEntry and PushBack. The entry exists only once GetData has run, which
        // lets the dispatch test tell a map copied after the call from one copied before it.
        data.SetEntry(CValue_Key("produced"), new CValueLong(7));
    }
    void UpdateParameters(const CValueMap&) override { calls += "UpdateParameters;"; }
    bool TestParameters(const CValueMap& params) override {
        calls += "TestParameters;";
        // True only for a map with x, so the answer the dispatcher stores depends on the argument
        // map it passed on.
        return params.HasEntry(CValue_Key("x"));
    }
    void DeleteData() override { calls += "DeleteData;"; }
    void GetPluginSetup(CValueMap& setup) override {
        calls += "GetPluginSetup;";
        setup.SetEntry(CValue_Key("Version"), new CValueString("version 1.0.0"));
    }

    // Each override appends its name and a semicolon. Comparing the whole string therefore checks
    // the order and the number of calls at once, and an unchanged string shows that a refused name
    // reached no operation.
    std::string calls;
    // Starts as a non-null address, so a later nullptr proves that Init ran and was given a null
    // data pointer. With nullptr as the start value the check in the dispatch test would pass
    // without any call.
    const void* initData = &calls;
    bool initSeen = false;
};

// Builds the argument vector the dispatcher expects, with the parameter map as its element 0. The
// caller owns the vector and the map goes with it, so the map must not be deleted separately.
CValueVector* ArgsWith(CValueMap* map) {
    CValueVector* args = new CValueVector();
    args->PushBack(map);
    return args;
}

// Loading a library that is already loaded gives its existing id, so this serves as a lookup. The
// cast brings the unsigned 64-bit id to the signed type of GetHostLibId, which needs a sign for
// its -1.
std::int32_t LibraryId(const char* name) { return static_cast<std::int32_t>(CDllFactory::Obj().Load(name)); }

}  // namespace

// ---- the base classes ----

TEST(PluginBase, FreshObjectAndInterfaceNames) {
    CPluginBase base;
    // -1 stands for no host library: this object comes from its constructor and not from the
    // factory, which is what sets the id.
    EXPECT_EQ(base.GetHostLibId(), -1);
    EXPECT_EQ(base.DebugLevel(), 0u);
    EXPECT_EQ(base.GetInstance(), CString(""));
    IPluginObject plain("named");
    struct {
        const char* name;
        // The same names are put to both objects. A CPluginBase answers to its own name and to
        // that of IPluginObject, a plain object only to the latter. Names must match exactly:
        // other case, a trailing space or an empty name gives false.
        bool base, plain;
    } cases[] = {{"CPluginBase", true, false}, {"IPluginObject", true, true}, {"cpluginbase", false, false},
                 {"CPluginBase ", false, false}, {"", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base.TestInterface(c.name), c.base);
        EXPECT_EQ(plain.TestInterface(c.name), c.plain);
    }
    CValueMap any;
    any.SetEntry(CValue_Key("whatever"), new CValueLong(1));
    EXPECT_TRUE(base.TestParameters(any));
    base.Init(nullptr, any);  // harmless defaults
    base.DeleteData();
}

TEST(PluginBase, UnimplementedOperationsSayWhichBase) {
    CPluginBase base;
    IPluginObject plain;
    CValueMap m;
    // Each row holds a call that must throw, the kind of exception, its text and the function it
    // names as its origin. The two base classes use different texts, so the last row also shows
    // that IPluginObject answers for itself.
    telvtest::ExpectExceptionTable({
        {"base setup", [&] { base.GetPluginSetup(m); },
         {telvtest::ExKind::Unimp, "Error - Trying to access virtual base class!", "TELV::CPluginBase::GetPluginSetup"}},
        {"base data", [&] { base.GetData(m); },
         {telvtest::ExKind::Unimp, "Error - Trying to access virtual base class!", "TELV::CPluginBase::GetData"}},
        {"base update", [&] { base.UpdateParameters(m); },
         {telvtest::ExKind::Unimp, "Error - Trying to access virtual base class!",
          "TELV::CPluginBase::UpdateParameters"}},
        {"object setup", [&] { plain.GetPluginSetup(m); },
         {telvtest::ExKind::Unimp, "Method not available in virtual base class!", "TELV::IPluginObject::GetPluginSetup"}},
    });
}

TEST(PluginBase, InitReadsInstanceAndDebugLevel) {
    CPluginBase p;
    CValueMap empty;
    // Keys that are absent are no error: an empty map leaves the empty name and level 0.
    p.Init(&empty);
    EXPECT_EQ(p.GetInstance(), CString(""));
    EXPECT_EQ(p.DebugLevel(), 0u);

    CValueMap settings;
    settings.SetEntry(CValue_Key("Instance"), new CValueString("tool"));
    settings.SetEntry(CValue_Key("DebugLevel"), new CValueLong(3));
    p.Init(&settings);
    EXPECT_EQ(p.GetInstance(), CString("tool"));
    EXPECT_EQ(p.DebugLevel(), 3u);

    CValueMap numberName;
    numberName.SetEntry(CValue_Key("Instance"), new CValueLong(5));
    // A number under Instance does not throw but yields an empty name, so the earlier "tool" is
    // lost. A wrong type under DebugLevel, further down, does throw.
    p.Init(&numberName);
    EXPECT_EQ(p.GetInstance(), CString(""));

    CValueMap badLevel;
    badLevel.SetEntry(CValue_Key("Instance"), new CValueString("renamed"));
    badLevel.SetEntry(CValue_Key("DebugLevel"), new CValueString("high"));
    EXPECT_TRUE(telvtest::Capture([&] { p.Init(&badLevel); }).kind == telvtest::ExKind::BadType);
    EXPECT_EQ(p.GetInstance(), CString("renamed")) << "the name is set before the level fails";
    // The 3 still comes from the second Init. The map with the numeric name had no DebugLevel and
    // did not reset it, and the failing map stored nothing in its place.
    EXPECT_EQ(p.DebugLevel(), 3u);
}

TEST(PluginBase, CopiesKeepNameLevelAndHostLibrary) {
    CPluginBase p;
    p.SetInstance("x");
    // DebugLevel() hands out a reference on a non-const object, so the level is set by assigning
    // to the call.
    p.DebugLevel() = 4;
    p.SetHostLibId(9);
    CPluginBase copy(p);
    // Built with the defaults first, so the values compared below can only have come through the
    // assignment operator and not through the copy constructor.
    CPluginBase assigned;
    assigned = p;
    for (const CPluginBase* c : {&copy, &assigned}) {
        EXPECT_EQ(c->GetInstance(), CString("x"));
        EXPECT_EQ(c->DebugLevel(), 4u);
        EXPECT_EQ(c->GetHostLibId(), 9);
    }
}

TEST(PluginBase, DispatchMapsNamesOntoOperations) {
    CRecordingPlugin p;
    CValueMap* m = new CValueMap();
    m->SetEntry(CValue_Key("x"), new CValueLong(1));
    std::unique_ptr<CValueVector> args(ArgsWith(m));
    CValueVector results;
    // Slot 0 is for an operation's return value and slot 1 for a copy of the parameter map.
    // GetData returns nothing, so this marker must survive its call; TestParameters later replaces
    // it with a Bool.
    results.SetEntry(CValue_Key(0), new CValueString("untouched"));

    EXPECT_TRUE(p.DispatchMethodCall("GetData", args.get(), &results));
    EXPECT_EQ(static_cast<const CValue*>(results.Entry(0, true))->String(), CString("untouched"));
    const CValueMap* copy = static_cast<const CValue*>(results.Entry(1, true))->Map();
    EXPECT_EQ(copy->EntryLong(CValue_Key("produced")), 7) << "the copy is taken after the call";
    // The results hold a map of their own, so the argument vector and the result vector can each
    // be destroyed without touching the other's map.
    EXPECT_NE(copy, m);

    EXPECT_TRUE(p.DispatchMethodCall("TestParameters", args.get(), &results));
    EXPECT_TRUE(static_cast<const CValue*>(results.Entry(0, true))->Bool());
    EXPECT_TRUE(p.DispatchMethodCall("GetPluginSetup", args.get(), &results));
    EXPECT_EQ(static_cast<const CValue*>(results.Entry(1, true))->Map()->EntryString(CValue_Key("Version")),
              CString("version 1.0.0"));
    // Init, UpdateParameters and DeleteData have nothing to give back and accept a null result
    // vector. GetData does not, as the last check of this test shows.
    EXPECT_TRUE(p.DispatchMethodCall("Init", args.get(), nullptr));
    EXPECT_EQ(p.initData, nullptr);
    EXPECT_TRUE(p.initSeen);
    EXPECT_TRUE(p.DispatchMethodCall("UpdateParameters", args.get(), nullptr));
    EXPECT_TRUE(p.DispatchMethodCall("DeleteData", args.get(), nullptr));
    EXPECT_EQ(p.calls, "GetData;TestParameters;GetPluginSetup;Init;UpdateParameters;DeleteData;");

    // An unknown name is reported by false and not by an exception. The comparison is
    // case-sensitive, so "getdata" is as unknown as "Run".
    EXPECT_FALSE(p.DispatchMethodCall("getdata", args.get(), &results));
    EXPECT_FALSE(p.DispatchMethodCall("Run", args.get(), &results));
    EXPECT_EQ(p.calls, "GetData;TestParameters;GetPluginSetup;Init;UpdateParameters;DeleteData;");

    // The first argument has to be a map. A number in its place is refused with BadType.
    CValueVector notAMap;
    notAMap.PushBack(new CValueLong(1));
    EXPECT_EQ(telvtest::Capture([&] { p.DispatchMethodCall("Init", &notAMap, nullptr); }).kind,
              telvtest::ExKind::BadType);
    EXPECT_TELV_THROW(p.DispatchMethodCall("GetData", args.get(), nullptr), BadParam,
                      "Parameter 'pResults' is missing!");
}

// ---- creating plug-ins by name ----

TEST(PluginFactory, ToolFromTestLibraryIsDrivenThroughItsBase) {
    // The name is the library, then "::", then the class within it. The caller owns the returned
    // object.
    std::unique_ptr<CPluginBase> tool(GetNewPluginInstance("testplugA::Adder"));
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->GetHostLibId(), LibraryId("testplugA"));
    // "Adder" is the name the library creates the class by, while TestInterface knows it as
    // "CAdder"; the two are separate names.
    EXPECT_TRUE(tool->TestInterface("CAdder"));
    EXPECT_TRUE(tool->TestInterface("CPluginBase"));

    CValueMap settings;
    tool->Init(nullptr, settings);
    CValueMap setup;
    tool->GetPluginSetup(setup);
    EXPECT_EQ(setup.EntryString(CValue_Key("Version")), CString("version 1.0.0"));

    CValueMap data;
    data.SetEntry(CValue_Key("parameters/a"), new CValueLong(2));
    data.SetEntry(CValue_Key("parameters/b"), new CValueLong(3));
    data.SetEntry(CValue_Key("offset"), new CValueLong(10));
    EXPECT_TRUE(tool->TestParameters(data));
    // The same map carries the input and receives the output: GetData adds output/sum to it, here
    // 2 + 3 + 10 = 15 from a, b and the offset.
    tool->UpdateParameters(data);
    tool->GetData(data);
    EXPECT_EQ(data.EntryLong(CValue_Key("output/sum")), 15);
}

TEST(PluginFactory, LibraryNameAloneGivesTheDefaultPlugin) {
    std::unique_ptr<CPluginBase> tool(GetNewPluginInstance("testplugA"));
    EXPECT_TRUE(tool->TestInterface("CAdder"));
    // testplugB has to be asked for a class by name, because it creates no default plug-in; the
    // failure table below holds that case.
    std::unique_ptr<CPluginBase> echo(GetNewPluginInstance("testplugB::Echo"));
    EXPECT_EQ(echo->GetHostLibId(), LibraryId("testplugB"));
}

TEST(PluginFactory, EnvironmentReferencesAndPathsInNames) {
    telvtest::ScopedEnv lib("TELV_TEST_PLUGLIB", std::string("testplugA"));
    telvtest::ScopedEnv dir("TELV_TEST_PLUGDIR", LibDir());
    // A reference between percent signs is replaced by the variable's value, so this becomes
    // testplugA::Adder. The next name gets its directory the same way. Both reach one file and
    // therefore one library id.
    std::unique_ptr<CPluginBase> byVariable(GetNewPluginInstance("%TELV_TEST_PLUGLIB%::Adder"));
    std::unique_ptr<CPluginBase> byPath(GetNewPluginInstance("%TELV_TEST_PLUGDIR%/testplugA::Adder"));
    EXPECT_EQ(byVariable->GetHostLibId(), byPath->GetHostLibId());
    EXPECT_EQ(byPath->GetHostLibId(), LibraryId("testplugA"));
}

TEST(PluginFactory, EveryFailureHasItsText) {
    const std::string path = PluginPath();
    // create accepts whatever object the library gives, while tool goes through
    // GetNewPluginInstance, which also demands a CPluginBase. The deletes matter only if a call
    // unexpectedly succeeds.
    auto create = [](const char* name) { delete Impl::GetPluginObjectLocal(name, false); };
    auto tool = [](const char* name) { delete GetNewPluginInstance(name); };
    const char* local = "TELV::Impl::GetPluginObjectLocal";
    // A row gives the kind and text, then optionally the origin, and a final true marks the text
    // as a regular expression. A "::" at the very start does not split the name, so "::Adder" is
    // searched for as a library. Otherwise the first "::" splits, which makes "Adder::Extra" the
    // class name.
    telvtest::ExpectExceptionTable({
        {"null", [&] { create(nullptr); }, {telvtest::ExKind::BadParam, "Parameter 'szPlugin' is missing!", local}},
        {"empty", [&] { tool(""); }, {telvtest::ExKind::BadParam, "Parameter 'szPlugin' is missing!", local}},
        {"expands to nothing", [&] { create("%TELV_SURELY_UNSET_VARIABLE%"); },
         {telvtest::ExKind::BadParam,
          "Shared library name must not be empty! (Input was: '%TELV_SURELY_UNSET_VARIABLE%')", local}},
        {"nothing after ::", [&] { create("testplugA::"); },
         {telvtest::ExKind::BadParam, "Plugin object name must not be empty! (Input was: 'testplugA::')", local}},
        {":: at the start", [&] { create("::Adder"); },
         {telvtest::ExKind::Io, "Could not find ::Adder in TELV_PLUGIN_PATH=" + path, "TELV::CDllFactory::Load"}},
        {"unknown library", [&] { create("nosuchplugin::Adder"); },
         {telvtest::ExKind::Io, "Could not find nosuchplugin in TELV_PLUGIN_PATH=" + path}},
        {"library file that does not load", [&] { create("/nonexistent-telv-folder/foo::Bar"); },
         {telvtest::ExKind::Io,
          "Error while loading library '/nonexistent-telv-folder/foo' from file! Reason: .*libfoo\\.so.*!",
          "TELV::Impl::CDynamicLinkingLoader::GetLoader", true}},
        {"library without default entry", [&] { create("korlib2core"); },
         {telvtest::ExKind::Io, "Error in library '.*/libkorlib2core' while receiving symbol 'CreatePluginInstance'!",
          "", true}},
        {"unknown class", [&] { create("testplugA::Nope"); },
         {telvtest::ExKind::Generic, "Class 'Nope' not found in 'testplugA'!", local}},
        {"split at the first ::", [&] { create("testplugA::Adder::Extra"); },
         {telvtest::ExKind::Generic, "Class 'Adder::Extra' not found in 'testplugA'!"}},
        {"class names are case-sensitive", [&] { create("korlib2core::graph"); },
         {telvtest::ExKind::Generic, "Class 'graph' not found in 'korlib2core'!"}},
        {"no default plug-in", [&] { create("testplugB"); },
         {telvtest::ExKind::Generic, "No plugin created inside 'testplugB'!", local}},
        {"not a CPluginBase", [&] { tool("testplugA::Plain"); },
         {telvtest::ExKind::Generic, "The plugin 'testplugA::Plain' was not derived from CPluginBase!",
          "TELV::GetNewPluginInstance"}},
        {"core objects are no CPluginBase", [&] { tool("korlib2core::ValueMap"); },
         {telvtest::ExKind::Generic, "The plugin 'korlib2core::ValueMap' was not derived from CPluginBase!"}},
    });
}

TEST(PluginFactory, GetPluginObjectInitialisesWithSettings) {
    // Null settings are allowed and leave the instance name empty; the library id is set all the
    // same.
    std::unique_ptr<IPluginObject> bare(GetPluginObject(nullptr, "testplugA::Plain", nullptr));
    EXPECT_EQ(bare->GetInstance(), CString(""));
    EXPECT_EQ(bare->GetHostLibId(), LibraryId("testplugA"));

    CValueMap settings;
    settings.SetEntry(CValue_Key("Instance"), new CValueString("named"));
    settings.SetEntry(CValue_Key("DebugLevel"), new CValueLong(2));
    std::unique_ptr<IPluginObject> named(GetPluginObject(nullptr, "testplugA::Plain", &settings));
    EXPECT_EQ(named->GetInstance(), CString("named"));
    EXPECT_EQ(named->DebugLevel(), 2u);

    settings.SetEntry(CValue_Key("Unload"), new CValueBool(true));
    // The capture has to enclose just this call, because the whole captured text is compared. The
    // Unload setting changes nothing but this message: the object is created and its library keeps
    // its id.
    testing::internal::CaptureStderr();
    std::unique_ptr<IPluginObject> unload(GetPluginObject(nullptr, "testplugA::Plain", &settings));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DllFactory: Automatic unloading is not supported...Therefore it is not used\n");
    EXPECT_EQ(unload->GetHostLibId(), LibraryId("testplugA"));

    // A failing Init destroys the object; its exception arrives in its own class.
    CValueMap bad;
    bad.SetEntry(CValue_Key("DebugLevel"), new CValueString("x"));
    const telvtest::ThrownEx t = telvtest::Capture([&] { GetPluginObject(nullptr, "testplugA::Plain", &bad); });
    EXPECT_TRUE(t.family);
    EXPECT_EQ(t.kind, telvtest::ExKind::BadType);
    EXPECT_NE(t.what.find("A wrong type was assumed"), std::string::npos) << t.what;
}

TEST(PluginFactory, PluginListsOfLibraries) {
    int id = 0;
    std::unique_ptr<CValueVector> a(GetPluginList("testplugA", &id));
    EXPECT_EQ(id, LibraryId("testplugA"));
    // The library offers two ways to list its plug-ins, and the count tells which one was used.
    ASSERT_EQ(a->Size(), 4u) << "GetPluginList is preferred to ListPlugins";
    EXPECT_EQ(static_cast<const CValue*>(a->Entry(0, true))->String(), CString("Adder"));

    std::unique_ptr<CValueVector> b(GetPluginList("testplugB", nullptr));
    // A library without a list of its own gives an empty vector, not a null pointer or an
    // exception.
    EXPECT_EQ(b->Size(), 0u) << "the list of the core library that testplugB links is not testplugB's";

    std::unique_ptr<CValueVector> core(GetPluginList("korlib2core", &id));
    EXPECT_EQ(id, LibraryId("korlib2core"));
    // A fixed count, so adding or removing a listed core object means changing it here as well.
    EXPECT_EQ(core->Size(), 9u);
    EXPECT_TELV_THROW(GetPluginList("nosuchplugin", nullptr), Io,
                      "Could not find nosuchplugin in TELV_PLUGIN_PATH=" + PluginPath());
}
