// The core library's own plug-ins, created by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/PluginSdk/CBasicResultCollector.h"
#include "korlib2core/PluginSdk/CDllFactory.h"
#include "korlib2core/PluginSdk/CMoveElement.h"
#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CPRemoveStackEntries.h"
#include "korlib2core/PluginSdk/CSimpleIncrement.h"
#include "korlib2core/PluginSdk/CorePlugins.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "../PluginTestUtil.h"
#include "korlib2core/System/CDoubleValidator.h"
#include "korlib2core/System/CLongValidator.h"
#include "korlib2core/System/CStringValidator.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

// dynamic_cast also accepts classes derived from T, and a null object gives false.
template <class T>
bool Is(IPluginObject* object) {
    return dynamic_cast<T*>(object) != nullptr;
}

// Keeps the order of the list, so comparing the result checks the order as well as the names.
std::vector<std::string> Texts(const CValueVector& list) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < list.Size(); ++i) out.push_back(static_cast<const CValue*>(list.Entry(i, true))->String().Str());
    return out;
}

}  // namespace

// Each row's name and alias are tried in two ways: directly from the core library's own create
// function, and through the plug-in factory with the library's name in front. Both must give the
// same class, but only the second sets the library id.
TEST(CorePlugins, EveryNameAndAliasCreatesItsClass) {
    struct Row {
        const char* name;
        const char* alias;
        std::function<bool(IPluginObject*)> isRightClass;
    } rows[] = {
        {"BasicResultCollector", "CBasicResultCollector", Is<CBasicResultCollector>},
        {"RemoveStackEntries", "CRemoveStackEntries", Is<CPRemoveStackEntries>},
        {"Graph", "CPGraph", Is<CPGraph>},
        {"ValueMap", "CValueMap", Is<CValueMap>},
        {"MessageIdFactory", "CMessageIdFactory", Is<CMessageIdFactory>},
        {"LongValidator", "CLongValidator", Is<CLongValidator>},
        {"DoubleValidator", "CDoubleValidator", Is<CDoubleValidator>},
        {"StringValidator", "CStringValidator", Is<CStringValidator>},
        {"SimpleIncrement", "CSimpleIncrement", Is<CSimpleIncrement>},
        {"MoveElement", "CMoveElement", Is<CMoveElement>},
    };
    // Loaded before the loop to learn the id that objects made by the factory must carry.
    const int coreId = static_cast<int>(CDllFactory::Obj().Load("korlib2core"));
    for (const Row& row : rows) {
        for (const char* name : {row.name, row.alias}) {
            SCOPED_TRACE(name);
            std::unique_ptr<IPluginObject> direct(CreatePluginInstanceEx(name));
            // Ends the test on null, because the lines below use the object.
            ASSERT_NE(direct, nullptr);
            EXPECT_TRUE(row.isRightClass(direct.get()));
            EXPECT_EQ(direct->GetHostLibId(), -1) << "only the factory sets the library id";
            // The factory's form is library::name, for example "korlib2core::Graph" or, by alias,
            // "korlib2core::CPGraph".
            std::unique_ptr<IPluginObject> byName(GetPluginObject(nullptr, (std::string("korlib2core::") + name).c_str(), nullptr));
            EXPECT_TRUE(row.isRightClass(byName.get()));
            EXPECT_EQ(byName->GetHostLibId(), coreId);
        }
    }
    // Names must match whole and in case: "graph" and "Graph " are both refused.
    // "CPRemoveStackEntries" is the C++ class, but its alias is spelled "CRemoveStackEntries". An
    // unknown name gives null, not an exception.
    for (const char* unknown : {"", "graph", "CPRemoveStackEntries", "Graph ", "PNode"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(CreatePluginInstanceEx(unknown), nullptr);
    }
    EXPECT_EQ(CreatePluginInstanceEx(nullptr), nullptr);
}

TEST(CorePlugins, ObjectsCreatedByNameHaveTheirDefaults) {
    std::unique_ptr<IPluginObject> g(GetPluginObject(nullptr, "korlib2core::Graph", nullptr));
    // This is a second view of the object; g stays its owner, so graph must not be deleted.
    CPGraph* graph = dynamic_cast<CPGraph*>(g.get());
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->Datastack().Size(), 0u);
    EXPECT_EQ(graph->StackSize(), 0);
    EXPECT_EQ(graph->Type(), CPNode::OBJTYPE_GRAPH);

    std::unique_ptr<IPluginObject> f(GetPluginObject(nullptr, "korlib2core::MessageIdFactory", nullptr));
    // A new factory gives the first name it is asked for the id 1.
    EXPECT_EQ(dynamic_cast<CMessageIdFactory*>(f.get())->GetId("first"), 1);

    std::unique_ptr<IPluginObject> m(GetPluginObject(nullptr, "korlib2core::ValueMap", nullptr));
    EXPECT_EQ(dynamic_cast<CValueMap*>(m.get())->Size(), 0u);

    // A graph created by name runs like any other.
    CValueMap params;
    // StackIn names the data stack entry the node works on. It is 0 here, the entry that gets 41
    // before the run, and the increment leaves 42 in that same entry.
    params.SetEntry(CValue_Key("StackIn"), new CValueLong(0));
    graph->AddNode(0, new CSimpleIncrement(), &params);
    graph->Datastack().SetEntry(CValue_Key(0), new CValueLong(41));
    EXPECT_TRUE(graph->Run(-1));
    EXPECT_EQ(graph->Datastack().EntryLong(CValue_Key(0)), 42);
}

// Each call gives a new list that the caller owns, hence the two unique_ptrs and the check that
// they differ. MoveElement can be created by name, as the table above shows, but is not in this
// list; a change to the list or its order must be made here too.
TEST(CorePlugins, ListPluginsNamesNineInOrder) {
    std::unique_ptr<CValueVector> first(ListPlugins());
    std::unique_ptr<CValueVector> second(ListPlugins());
    EXPECT_NE(first.get(), second.get());
    const std::vector<std::string> expected{"BasicResultCollector", "RemoveStackEntries", "Graph",
                                            "ValueMap",             "MessageIdFactory",   "LongValidator",
                                            "DoubleValidator",      "StringValidator",    "SimpleIncrement"};
    EXPECT_EQ(Texts(*first), expected);
    EXPECT_EQ(Texts(*second), expected);
}

// The library setup names a binary element of type 'pointer:IImage', which the
// value reader knows only once the image library is loaded.
TEST(CorePlugins, LibrarySetupNeedsTheImageLibrarysTypes) {
    // The second call shows that a failed first one leaves no half-read setup behind that would
    // then be returned as if complete.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        const telvtest::ThrownEx t = telvtest::Capture([] { GetLibrarySetup(); });
        // No exception means that the types are already known here, so the failure cannot be
        // provoked and the test is skipped.
        if (!t.thrown) GTEST_SKIP() << "the image library's value types are registered in this process";
        EXPECT_EQ(t.kind, telvtest::ExKind::Io);
        // rfind with position 0 tests for a prefix. Only the beginning and the type's name are
        // compared, not the whole text.
        EXPECT_EQ(t.what.rfind("Could not deserialize contents of string!\n", 0), 0u) << t.what;
        EXPECT_NE(t.what.find("'pointer:IImage'"), std::string::npos) << t.what;
    }
}

TEST(CorePlugins, LibrarySetupWithTheImageLibraryLoaded) {
    if (!std::filesystem::exists(plugintest::LibDir() + "/libkorlib2image.so"))
        GTEST_SKIP() << "the image library is not built";
    // The image library is loaded in a child process. Loaded here, it would register its value
    // types in this process, and the test above could no longer see the failure. The child gets
    // the plug-in folder through its environment.
    EXPECT_TRUE(plugintest::ChildPassed(
        plugintest::RunChild("CorePluginsChild.LibrarySetup", {"TELV_PLUGIN_PATH=" + plugintest::LibDir()})));
}

// The body of the child process that LibrarySetupWithTheImageLibraryLoaded starts; it is not meant
// to run among the other tests.
TEST(CorePluginsChild, LibrarySetup) {
    PLUGIN_CHILD_ONLY();
    // Must come before the first GetLibrarySetup, which cannot read the 'pointer:IImage' element
    // without this library's types.
    CDllFactory::Obj().Load("korlib2image");
    CValueMap* setup = GetLibrarySetup();
    // Both calls return the same object. It is shared and not the caller's, so nothing here
    // deletes it.
    EXPECT_EQ(setup, GetLibrarySetup());
    std::vector<std::string> keys;
    for (const auto& entry : *setup) keys.push_back(entry.first.ToString());
    // The map is walked in its own order, in which shorter keys come first and keys of equal
    // length are sorted by letter: "Type" stands before "CanLoad", and "CanPreview" before
    // "Extensions".
    EXPECT_EQ(keys, (std::vector<std::string>{"Load", "Save", "Type", "CanLoad", "CanSave", "SubType", "FileInfo",
                                              "CanPreview", "Extensions"}));
    EXPECT_EQ(setup->EntryString(CValue_Key("Type")), CString("Image"));
    EXPECT_EQ(setup->EntryString(CValue_Key("SubType")), CString("2D"));
    EXPECT_TRUE(setup->EntryBool(CValue_Key("CanPreview")));
    // This list and the map below belong to the setup and are only read here.
    const CValueVector* extensions = static_cast<const CValue*>(setup->Entry(CValue_Key("Extensions"), true))->Vector();
    EXPECT_EQ(Texts(*extensions), (std::vector<std::string>{"pbm", "pgm", "ppm"}));
    const CValueMap* info = static_cast<const CValue*>(setup->Entry(CValue_Key("FileInfo"), true))->Map();
    EXPECT_EQ(info->Size(), 3u);
    // "Load" must be present but hold an empty map.
    EXPECT_TRUE(static_cast<const CValue*>(setup->Entry(CValue_Key("Load"), true))->Map()->IsEmpty());
}
