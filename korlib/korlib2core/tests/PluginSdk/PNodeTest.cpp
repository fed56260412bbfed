// Processing nodes: parameters, stack access, guarded and repeated runs,
// vector form, creation by description, node progress, and the simple nodes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CBasicResultCollector.h"
#include "korlib2core/PluginSdk/CMoveElement.h"
#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CPNode.h"
#include "korlib2core/PluginSdk/CPNodeExceptionHandler.h"
#include "korlib2core/PluginSdk/CPNodeManipulator.h"
#include "korlib2core/PluginSdk/CPRemoveStackEntries.h"
#include "korlib2core/PluginSdk/CSimpleIncrement.h"
#include "../RuntimeTestUtil.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/RecordingProgress.h"

namespace pnodetest {

using namespace TELV;

namespace {

CValueVector* Longs(std::initializer_list<std::int32_t> values) {
    CValueVector* v = new CValueVector();
    for (std::int32_t x : values) v->PushBack(new CValueLong(x));
    return v;
}

// {"Plugin": plugin, "Parameters": {"Decisions": decisions}}
CValueMap* Helper(const char* plugin, std::initializer_list<std::int32_t> decisions) {
    CValueMap* m = new CValueMap();
    m->SetEntry(CValue_Key("Plugin"), new CValueString(plugin));
    CValueMap* p = new CValueMap();
    m->SetEntry(CValue_Key("Parameters"), p);
    p->SetEntry(CValue_Key("Decisions"), Longs(decisions));
    return m;
}

// Fails its first `failures` runs after writing a partial output 0; later runs
// write 100 * run + i to every output i.
class CFlakyNode : public CPNode {
public:
    void Run() override {
        ++runs;
        if (runs <= failures) {
            SetStackOutput(0, new CValueString("partial"));
            throw CExBadParam(TELV_EXLOC0("CFlakyNode::Run"), "flaky failure");
        }
        for (std::int32_t i = 0; i < StackOutputs(); ++i) SetStackOutput(i, new CValueLong(100 * runs + i));
    }
    int failures = 0;
    int runs = 0;
};

std::int32_t LongAt(const CValueVector& stack, int position) { return stack.EntryLong(CValue_Key(position)); }

std::string TextAt(const CValueVector& stack, int position) {
    const CValue* v = stack.Entry(CValue_Key(position));
    if (!v) return "<empty>";
    if (v->GenericType() == CValue::VALTYPE_LONG) return std::to_string(v->Long());
    return v->String().Str();
}

}  // namespace

TEST(PNode, StandardParametersAreRead) {
    struct Case {
        const char* name;
        std::function<void(CValueMap&)> fill;
        std::vector<std::int32_t> inputs, outputs;
        std::int32_t debugLevel;
    } cases[] = {
        {"one input", [](CValueMap& m) { m.SetEntry(CValue_Key("StackIn"), new CValueLong(3)); }, {3}, {}, -1},
        {"two inputs", [](CValueMap& m) { m.SetEntry(CValue_Key("StackIn"), Longs({4, 7})); }, {4, 7}, {}, -1},
        {"StackIn wins", [](CValueMap& m) {
             m.SetEntry(CValue_Key("StackIn"), new CValueLong(1));
             m.SetEntry(CValue_Key("stack_in"), new CValueLong(2));
         }, {1}, {}, -1},
        {"lower-case keys", [](CValueMap& m) {
             m.SetEntry(CValue_Key("stack_in"), new CValueLong(2));
             m.SetEntry(CValue_Key("stack_out"), Longs({5, 6}));
             m.SetEntry(CValue_Key("debug_level"), new CValueLong(4));
         }, {2}, {5, 6}, 4},
        {"DebugLevel wins", [](CValueMap& m) {
             m.SetEntry(CValue_Key("DebugLevel"), new CValueLong(1));
             m.SetEntry(CValue_Key("debug_level"), new CValueLong(4));
         }, {}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPNode node;
        CValueMap m;
        c.fill(m);
        node.Init(&m);
        EXPECT_EQ(node.StackInputsVec(), c.inputs);
        EXPECT_EQ(node.StackOutputsVec(), c.outputs);
        EXPECT_EQ(node.OwnDebugLevel(), c.debugLevel);
    }
    CPNode node;
    CValueMap text;
    text.SetEntry(CValue_Key("StackIn"), new CValueString("3"));
    EXPECT_TELV_THROW(node.Init(&text), BadParam, "(StackIn:) Invalid parameter type!");
    CValueMap badOut;
    badOut.SetEntry(CValue_Key("StackOut"), new CValueBool(true));
    EXPECT_TELV_THROW(node.Init(&badOut), BadParam, "(StackOut:) Invalid parameter type!");
}

TEST(PNode, InitMergesAndKeepsWhatIsNotNamed) {
    CPNode node;
    CValueMap first;
    first.SetEntry(CValue_Key("StackIn"), Longs({1, 2}));
    first.SetEntry(CValue_Key("a/x"), new CValueLong(1));
    node.Init(&first);
    CValueMap second;
    second.SetEntry(CValue_Key("a/y"), new CValueLong(2));
    node.Init(&second);
    EXPECT_EQ(node.StackInputsVec(), (std::vector<std::int32_t>{1, 2})) << "positions not named again stay";
    EXPECT_EQ(node.Parameters().EntryLong(CValue_Key("a/x")), 1);
    EXPECT_EQ(node.Parameters().EntryLong(CValue_Key("a/y")), 2);
    node.Init(&node.Parameters());  // its own map: nothing is merged
    EXPECT_EQ(node.Parameters().Size(), 2u);

    EXPECT_TRUE(node.TestInterface("CPNode"));
    EXPECT_FALSE(node.TestInterface("IPluginObject"));
    EXPECT_FALSE(node.TestInterface("cpnode"));
    EXPECT_EQ(node.Type(), CPNode::OBJTYPE_NODE);
    CValueMap setup;
    EXPECT_EQ(telvtest::Capture([&] { node.GetPluginSetup(setup); }).kind, telvtest::ExKind::Unimp);
}

TEST(PNode, StackInputsAndOutputs) {
    CPNode node;
    CValueVector stack(6);
    CValueLong* two = new CValueLong(2);
    stack.SetEntry(CValue_Key(2), two);
    CValueMap m;
    m.SetEntry(CValue_Key("StackIn"), Longs({2, 5, 9}));
    m.SetEntry(CValue_Key("StackOut"), Longs({4, 2}));
    node.Init(&m);
    EXPECT_TELV_THROW(node.GetStackInput(0, false), Generic, "The node has no data stack!");
    node.SetDatastack(&stack);

    EXPECT_EQ(node.GetStackInput(0, false), two);
    EXPECT_EQ(node.GetStackInput(0, false), two);
    EXPECT_EQ(node.GetStackInput(1, false), nullptr) << "empty position";
    EXPECT_EQ(node.GetStackInput(2, false), nullptr) << "beyond the data stack";
    EXPECT_EQ(node.GetStackInput(3, false), nullptr) << "no such input";
    EXPECT_EQ(node.GetStackInput(-1, false), nullptr);
    std::unique_ptr<CValue> taken(node.GetStackInput(0, true));
    EXPECT_EQ(taken.get(), two);
    EXPECT_EQ(node.GetStackInput(0, true), nullptr);

    node.SetStackOutput(0, new CValueLong(40));
    EXPECT_EQ(LongAt(stack, 4), 40);
    EXPECT_TELV_THROW(node.SetStackOutput(5, new CValueLong(1)), BadParam,
                      "Missing element 5 in the <stack_out> vector!");
    EXPECT_TRUE(node.AreIoSlotsEqual(0, 1));
    EXPECT_FALSE(node.AreIoSlotsEqual(0, 0));
    EXPECT_FALSE(node.AreIoSlotsEqual(3, 1));
    EXPECT_TRUE(node.HasStackInput(2));
    EXPECT_FALSE(node.HasStackOutput(2));

    CPNode noOutputs;
    noOutputs.SetDatastack(&stack);
    EXPECT_TELV_THROW(noOutputs.SetStackOutput(0, new CValueLong(1)), BadParam, "Missing <stack_out> elements!");
}

TEST(PNode, DebugLevelAndDebugDataFollowTheOwner) {
    CPNode alone;
    EXPECT_EQ(alone.DebugLevel(), -1);
    CBasicResultCollector collector;
    CPGraph graph(2);
    graph.SetOwnDebugLevel(2);
    graph.SetInfrastructure(StGraphInfrastructure(&collector, nullptr));
    CPNode* inherits = new CPNode();
    CPNode* own = new CPNode();
    graph.AddNode(0, inherits, nullptr);
    CValueMap level1;
    level1.SetEntry(CValue_Key("DebugLevel"), new CValueLong(1));
    graph.AddNode(1, own, &level1);
    EXPECT_EQ(inherits->DebugLevel(), 2);
    EXPECT_EQ(own->DebugLevel(), 1);

    CValueLong v(5);
    own->AddDebugData(2, v, "too detailed");
    own->AddDebugData(1, v, "passed");
    inherits->AddDebugDataPtr(2, new CValueLong(6), "owned");
    ASSERT_NE(collector.Results(), nullptr);
    const CValueMap* debug = static_cast<const CValue*>(collector.Results()->Entry(CValue_Key("DebugData"), true))->Map();
    EXPECT_FALSE(debug->HasEntry(CValue_Key("too detailed")));
    EXPECT_EQ(debug->EntryLong(CValue_Key("passed")), 5);
    EXPECT_EQ(debug->EntryLong(CValue_Key("owned")), 6);

    // Without a result collector an owned result is destroyed.
    own->AddResultData(new CValueLong(1), true, "dropped");
    alone.AddResultData(new CValueLong(1), true, "dropped");
}

// The exception handler decides about each failed run; results reach the
// real output positions only when a run succeeds or the failure is ignored.
TEST(PNode, ExceptionHandlerDecisions) {
    struct Case {
        const char* name;
        std::initializer_list<std::int32_t> decisions;
        int failures;
        int runs;
        std::string at1, at2;  // the real output positions afterwards
        bool raises;
        bool canceled;
    } cases[] = {
        {"retry until it works", {4, 4}, 2, 3, "300", "301", false, false},
        {"drop", {2}, 1, 1, "old1", "old2", false, false},
        {"ignore keeps the partial result", {3}, 1, 1, "partial", "old2", false, false},
        {"cancel", {0}, 1, 1, "old1", "old2", false, true},
        {"fail", {1}, 1, 1, "old1", "old2", true, false},
        {"drop and repeat runs one more cycle", {5}, 1, 2, "200", "201", false, false},
        {"no failure", {}, 0, 1, "100", "101", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CValueVector stack(10);
        stack.SetEntry(CValue_Key(1), new CValueString("old1"));
        stack.SetEntry(CValue_Key(2), new CValueString("old2"));
        stack.SetEntry(CValue_Key(6), new CValueString("stale scratch"));
        CFlakyNode node;
        node.failures = c.failures;
        node.SetDatastack(&stack);
        node.SetScratchBase(5);
        CValueMap m;
        m.SetEntry(CValue_Key("StackOut"), Longs({1, 2}));
        m.SetEntry(CValue_Key("ExceptionHandler"), Helper("testplugA::ScriptedHandler", c.decisions));
        node.Init(&m);
        ASSERT_NE(node.ExceptionHandler(), nullptr);
        EXPECT_TRUE(node.ExceptionHandler()->TestInterface("CPNodeExceptionHandler"));
        EXPECT_TRUE(node.ExceptionHandler()->TestInterface("IPluginObject"));
        EXPECT_EQ(node.ExceptionHandler()->Node(), &node);

        const telvtest::ThrownEx t = telvtest::Capture([&] { node.Execute(); });
        EXPECT_EQ(t.thrown, c.raises);
        if (c.raises) {
            EXPECT_EQ(t.kind, telvtest::ExKind::Generic) << "a plain copy of the node's CExBadParam";
            EXPECT_EQ(t.what, "flaky failure");
        }
        EXPECT_EQ(node.runs, c.runs);
        EXPECT_EQ(TextAt(stack, 1), c.at1);
        EXPECT_EQ(TextAt(stack, 2), c.at2);
        EXPECT_EQ(node.StackOutputsVec(), (std::vector<std::int32_t>{1, 2}));
        EXPECT_EQ(node.Progress().IsCanceled(), c.canceled);
        const CValueVector* seen =
            static_cast<const CValue*>(node.ExceptionHandler()->Params().Entry(CValue_Key("Seen"), true))->Vector();
        EXPECT_EQ(seen->Size(), static_cast<unsigned>(c.failures));
    }
}

TEST(PNode, ManipulatorDecidesHowOftenTheNodeRuns) {
    struct Case {
        const char* name;
        std::initializer_list<std::int32_t> decisions;
        int runs;
        bool canceled;
    } cases[] = {
        {"repeat twice, then once more", {2, 2, 3}, 3, false},
        {"stop at once", {1}, 0, false},
        {"cancel at once", {0}, 0, true},
        {"repeat, then stop", {2, 1}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CValueVector stack(4);
        CFlakyNode node;
        node.SetDatastack(&stack);
        CValueMap m;
        m.SetEntry(CValue_Key("Manipulator"), Helper("testplugA::ScriptedManipulator", c.decisions));
        node.Init(&m);
        CPNodeManipulator* manipulator = node.Manipulator();
        ASSERT_NE(manipulator, nullptr);
        EXPECT_TRUE(manipulator->TestInterface("CPNodeManipulator"));
        EXPECT_TRUE(manipulator->TestInterface("IPluginObject"));
        node.Execute();
        EXPECT_EQ(node.runs, c.runs);
        EXPECT_EQ(node.Progress().IsCanceled(), c.canceled);
        EXPECT_EQ(manipulator->Params().EntryLong(CValue_Key("Starts")), 1);
        EXPECT_EQ(manipulator->Params().EntryLong(CValue_Key("Calls")), static_cast<std::int32_t>(c.decisions.size()));
    }

    // Under a manipulator without handler, a failure arrives as a plain CException.
    CValueVector stack(4);
    CFlakyNode failing;
    failing.failures = 1;
    failing.SetDatastack(&stack);
    CValueMap m;
    m.SetEntry(CValue_Key("StackOut"), new CValueLong(0));
    m.SetEntry(CValue_Key("Manipulator"), Helper("testplugA::ScriptedManipulator", {3}));
    failing.Init(&m);
    EXPECT_TELV_THROW(failing.Execute(), Generic, "flaky failure");
}

TEST(PNode, ManipulatorHidesTheProgressUnlessTold) {
    for (bool autoHide : {true, false}) {
        SCOPED_TRACE(autoHide);
        telvtest::RecordingProgress progress;
        CPNode node;
        node.Progress().SetParent(&progress, true);
        CValueMap m;
        CValueMap* manipulator = Helper("testplugA::ScriptedManipulator", {2, 3});
        if (!autoHide) manipulator->SetEntry(CValue_Key("AutoHideProgress"), new CValueBool(false));
        m.SetEntry(CValue_Key("Manipulator"), manipulator);
        node.Init(&m);
        node.Execute();
        EXPECT_EQ(progress.Count("Hide"), autoHide ? 2 : 0);
        EXPECT_EQ(progress.Count("Show"), 2);
    }
}

TEST(PNode, HelpersThatAreNoHelpersAreRefused) {
    CPNode node;
    CValueMap m;
    CValueMap* description = new CValueMap();
    description->SetEntry(CValue_Key("Plugin"), new CValueString("korlib2core::ValueMap"));
    m.SetEntry(CValue_Key("Manipulator"), description);
    EXPECT_TELV_THROW(node.Init(&m), Generic, "The plugin 'korlib2core::ValueMap' is not a node manipulator!");
    EXPECT_EQ(node.Manipulator(), nullptr);

    CPNode other;
    CValueMap h;
    h.SetEntry(CValue_Key("ExceptionHandler"), Helper("testplugA::ScriptedManipulator", {}));
    EXPECT_TELV_THROW(other.Init(&h), Generic,
                      "The plugin 'testplugA::ScriptedManipulator' is not a node exception handler!");
}

TEST(PNode, CopiesShareTheirHelpers) {
    std::unique_ptr<CPNode> original(new CPNode());
    CValueMap m;
    m.SetEntry(CValue_Key("StackIn"), new CValueLong(1));
    m.SetEntry(CValue_Key("Manipulator"), Helper("testplugA::ScriptedManipulator", {1}));
    original->Init(&m);
    CPNodeManipulator* shared = original->Manipulator();
    CPNode copy(*original);
    CPNode assigned;
    assigned = *original;
    EXPECT_EQ(copy.Manipulator(), shared);
    EXPECT_EQ(assigned.Manipulator(), shared);
    EXPECT_EQ(copy.StackInputsVec(), original->StackInputsVec());

    // A new Init gives the original a new manipulator; the copies keep theirs alive.
    original->Init(&m);
    EXPECT_NE(original->Manipulator(), shared);
    original.reset();
    copy.Execute();  // uses the shared manipulator: it answers 1 (stop) again
    EXPECT_EQ(shared->Params().EntryLong(CValue_Key("Calls")), 1);
}

TEST(PNode, VectorFormRoundTrip) {
    CPNode node;
    CValueMap m;
    m.SetEntry(CValue_Key("StackIn"), Longs({4, 7}));
    m.SetEntry(CValue_Key("StackOut"), new CValueLong(2));
    m.SetEntry(CValue_Key("DebugLevel"), new CValueLong(3));
    m.SetEntry(CValue_Key("Label"), new CValueString("x"));
    m.SetEntry(CValue_Key("Manipulator"), Helper("testplugA::ScriptedManipulator", {2}));
    node.Init(&m);
    node.StackOutputsVec().push_back(9);  // changed after Init: the vector form has the current lists

    std::unique_ptr<CValueVector> v(node.Vectorize());
    ASSERT_EQ(v->Size(), 4u);
    EXPECT_EQ(v->Meta().EntryString(CValue_Key("vectype")), CString("PNode"));
    const CValueMap* params = static_cast<const CValue*>(v->Entry(0, true))->Map();
    EXPECT_EQ(params->EntryLong(CValue_Key("Manipulator/Parameters/Calls")), 0)
        << "the manipulator's own parameters are written";
    EXPECT_EQ(v->EntryLong(1), 3);

    CPNode rebuilt;
    rebuilt.Devectorize(v.get());
    EXPECT_TRUE(rebuilt.Parameters().Equal(*params));
    EXPECT_EQ(rebuilt.OwnDebugLevel(), 3);
    EXPECT_EQ(rebuilt.StackInputsVec(), (std::vector<std::int32_t>{4, 7}));
    EXPECT_EQ(rebuilt.StackOutputsVec(), (std::vector<std::int32_t>{2, 9}));
    ASSERT_NE(rebuilt.Manipulator(), nullptr);
    EXPECT_NE(rebuilt.Manipulator(), node.Manipulator()) << "Init created a new one";

    CPNode owning;
    owning.Parameters().SetEntry(CValue_Key("Data"), new CValueOwnedPointer<int>(new int(1)));
    EXPECT_TELV_THROW(delete owning.Vectorize(), BadParam,
                      "Owned pointers can only be cloned with a valid ownership transfer strategy!");
}

TEST(PNode, CreateFromADescription) {
    telvtest::ScopedEnv lib("TELV_TEST_CORE", std::string("korlib2core"));
    CValueMap description;
    description.SetEntry(CValue_Key("plugin"), new CValueString("%TELV_TEST_CORE%::SimpleIncrement"));
    description.SetEntry(CValue_Key("StackIn"), new CValueLong(2));
    std::unique_ptr<CPNode> node(CreatePNode(&description, false));
    ASSERT_NE(dynamic_cast<CSimpleIncrement*>(node.get()), nullptr);
    EXPECT_EQ(node->StackInputsVec(), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(node->Parameters().EntryLong(CValue_Key("Counter")), 0);
    EXPECT_EQ(description.Size(), 2u) << "the caller keeps its map";

    std::unique_ptr<CPNode> fromText(CreatePNode(
        "<?xml version=\"1.0\"?>\n<config><string id=\"Plugin\">korlib2core::MoveElement</string>"
        "<long id=\"StackOut\">3</long></config>"));
    ASSERT_NE(dynamic_cast<CMoveElement*>(fromText.get()), nullptr);
    EXPECT_EQ(fromText->StackOutputsVec(), (std::vector<std::int32_t>{3}));

    auto taken = [](const char* plugin) {
        CValueMap* m = new CValueMap();  // owned by CreatePNode from the call on
        m->SetEntry(CValue_Key("Plugin"), new CValueString(plugin));
        delete CreatePNode(m, true);
    };
    telvtest::ExpectExceptionTable({
        {"no description", [] { CreatePNode(nullptr, true); },
         {telvtest::ExKind::BadParam, "Map parameter pM is NULL!", "TELV::CreatePNode"}},
        {"unknown class", [&] { taken("korlib2core::Nope"); },
         {telvtest::ExKind::Generic, "Class 'Nope' not found in 'korlib2core'!", "TELV::CreatePNode"}},
        {"not a node", [&] { taken("korlib2core::ValueMap"); },
         {telvtest::ExKind::Generic, "The plugin 'korlib2core::ValueMap' is not a processing node!"}},
        {"no plug-in name", [] { delete CreatePNode(new CValueMap(), true); },
         {telvtest::ExKind::Generic, "No entry found for key 'plugin'.", "TELV::CreatePNode"}},
        {"empty text", [] { CreatePNode(""); }, {telvtest::ExKind::BadParam, "Xml string parameter is NULL!"}},
        {"root is no map", [] { CreatePNode("<?xml version=\"1.0\"?>\n<config type=\"vector\">1, 2</config>"); },
         {telvtest::ExKind::BadType, "A wrong type was assumed for .*", "", true}},
    });
    // The failure of the creation is kept as the root.
    const telvtest::ThrownEx t = telvtest::Capture([&] { taken("korlib2core::Nope"); });
    EXPECT_NE(t.formatted.find("(Root Exception: TELV::Impl::GetPluginObjectLocal"), std::string::npos)
        << t.formatted;
}

TEST(PNode, ProgressForwardsByMode) {
    struct Case {
        const char* name;
        bool nested;
        std::function<void(CPNodeProgress&)> act;
        std::vector<telvtest::ProgressCall> expected;
    } cases[] = {
        {"nested start sets the caption", true, [](CPNodeProgress& p) { p.Start(10, "x"); }, {{"SetCaption", 0, "x"}}},
        {"top-level start passes no steps", false, [](CPNodeProgress& p) { p.Start(10, "x"); }, {{"Start", 0, "x"}}},
        {"nested finish does nothing", true, [](CPNodeProgress& p) { p.Finish(); }, {}},
        {"top-level finish", false, [](CPNodeProgress& p) { p.Finish(); }, {{"Finish", 0, ""}}},
        {"steps count one", true, [](CPNodeProgress& p) {
             p.Step(5, "a");
             p.Set(9, "b");
         }, {{"Step", 1, "a"}, {"Step", 1, "b"}}},
        {"display calls", false, [](CPNodeProgress& p) {
             p.Hide();
             p.Show();
             p.SetUserCancelMode(true);
             p.SetCaption("c");
         }, {{"Hide", 0, ""}, {"Show", 0, ""}, {"SetUserCancelMode", 1, ""}, {"SetCaption", 0, "c"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        telvtest::RecordingProgress parent;
        CPNodeProgress p;
        p.SetParent(&parent, c.nested);
        c.act(p);
        EXPECT_EQ(parent.Calls(), c.expected);
    }

    CPNodeProgress alone;
    alone.Start(3, nullptr);
    alone.Step(1, nullptr);
    EXPECT_FALSE(alone.IsCanceled());
    alone.Cancel();
    EXPECT_TRUE(alone.IsCanceled());
    alone.Start(1, "again");
    EXPECT_FALSE(alone.IsCanceled()) << "a start clears the flag";

    telvtest::RecordingProgress parent;
    CPNodeProgress child;
    child.SetParent(&parent, true);
    EXPECT_FALSE(child.IsCanceled());
    parent.SetCanceled(true);
    EXPECT_TRUE(child.IsCanceled()) << "the parent's answer counts";
    parent.SetCanceled(false);
    child.Cancel();
    EXPECT_EQ(parent.Count("Cancel"), 1);
    EXPECT_TRUE(child.IsCanceled());
}

// ---- the simple nodes ----

TEST(SimpleNodes, IncrementCountsAndIncrements) {
    CValueVector stack(6);
    CSimpleIncrement counter;
    counter.SetDatastack(&stack);
    CValueMap none;
    counter.Init(&none);
    for (int i = 0; i < 3; ++i) counter.Execute();
    EXPECT_EQ(counter.Parameters().EntryLong(CValue_Key("Counter")), 3);
    for (unsigned i = 0; i < stack.Size(); ++i) EXPECT_FALSE(stack.HasEntry(CValue_Key(i)));
    counter.Init(&none);
    EXPECT_EQ(counter.Parameters().EntryLong(CValue_Key("Counter")), 0) << "every Init restarts the count";

    CSimpleIncrement increment;
    increment.SetDatastack(&stack);
    CValueMap in4;
    in4.SetEntry(CValue_Key("StackIn"), new CValueLong(4));
    increment.Init(&in4);
    increment.Execute();  // empty input: only the counter moves
    stack.SetEntry(CValue_Key(4), new CValueLong(7));
    increment.Execute();
    EXPECT_EQ(LongAt(stack, 4), 8);
    EXPECT_EQ(increment.Parameters().EntryLong(CValue_Key("Counter")), 2);

    stack.SetEntry(CValue_Key(4), new CValueString("seven"));
    EXPECT_EQ(telvtest::Capture([&] { increment.Execute(); }).kind, telvtest::ExKind::BadType);
    CSimpleIncrement uninitialised;
    EXPECT_EQ(telvtest::Capture([&] { uninitialised.Execute(); }).kind, telvtest::ExKind::NoData);
}

TEST(SimpleNodes, MoveAndRemove) {
    CValueVector stack(6);
    CValueLong* value = new CValueLong(1);
    stack.SetEntry(CValue_Key(1), value);
    stack.SetEntry(CValue_Key(3), new CValueLong(3));
    CMoveElement move;
    move.SetDatastack(&stack);
    CValueMap m;
    m.SetEntry(CValue_Key("StackIn"), new CValueLong(1));
    m.SetEntry(CValue_Key("StackOut"), new CValueLong(3));
    move.Init(&m);
    move.Execute();
    EXPECT_FALSE(stack.HasEntry(CValue_Key(1)));
    EXPECT_EQ(stack.Entry(CValue_Key(3)), value);
    move.Execute();
    EXPECT_EQ(stack.Entry(CValue_Key(3)), value);

    CMoveElement nowhere;
    nowhere.SetDatastack(&stack);
    CValueMap onlyIn;
    onlyIn.SetEntry(CValue_Key("StackIn"), new CValueLong(3));
    nowhere.Init(&onlyIn);
    EXPECT_TELV_THROW(nowhere.Execute(), BadParam, "Missing <stack_out> elements!");
    EXPECT_FALSE(stack.HasEntry(CValue_Key(3))) << "the value taken is destroyed";

    stack.SetEntry(CValue_Key(2), new CValueLong(2));
    CPRemoveStackEntries remove;
    remove.SetDatastack(&stack);
    CValueMap outs;
    outs.SetEntry(CValue_Key("StackOut"), Longs({2, 5, 40, -1}));
    remove.Init(&outs);
    remove.Execute();
    EXPECT_FALSE(stack.HasEntry(CValue_Key(2)));
    EXPECT_FALSE(stack.HasEntry(CValue_Key(5)));
    EXPECT_EQ(stack.Size(), 6u);

    CValueMap setup;
    setup.SetEntry(CValue_Key("kept"), new CValueLong(1));
    remove.GetPluginSetup(setup);
    EXPECT_EQ(setup.Size(), 1u);
    EXPECT_EQ(telvtest::Capture([&] { move.GetPluginSetup(setup); }).kind, telvtest::ExKind::Unimp);
}

TEST(PNode, CopyAndAssignmentCarryTheSameState) {
    CPNode source;
    CValueMap settings;
    settings.SetEntry(CValue_Key("StackIn"), Longs({4, 7}));
    settings.SetEntry(CValue_Key("StackOut"), new CValueLong(9));
    settings.SetEntry(CValue_Key("DebugLevel"), new CValueLong(3));
    settings.SetEntry(CValue_Key("Extra"), new CValueString("kept"));
    source.Init(&settings);
    source.SetInstance("node-a");
    CValueVector stack;
    source.SetDatastack(&stack);
    source.SetScratchBase(17);
    CPGraph owner(0);
    source.Owner() = &owner;
    source.SetHostLibId(5);

    const CPNode copied(source);
    CPNode assigned;
    assigned = source;
    for (const CPNode* node : {&copied, static_cast<const CPNode*>(&assigned)}) {
        SCOPED_TRACE(node == &copied ? "copy" : "assignment");
        EXPECT_EQ(node->StackInputsVec(), source.StackInputsVec());
        EXPECT_EQ(node->StackOutputsVec(), source.StackOutputsVec());
        EXPECT_EQ(node->OwnDebugLevel(), 3);
        EXPECT_EQ(node->ScratchBase(), 17);
        EXPECT_EQ(node->CommonData(), &stack);
        EXPECT_EQ(node->Owner(), &owner);
        EXPECT_EQ(node->GetHostLibId(), 5);
        EXPECT_EQ(node->GetInstance(), CString("node-a"));
        EXPECT_EQ(node->Parameters().GetString(CValue_Key("Extra")), CString("kept"));
        EXPECT_EQ(node->Manipulator(), source.Manipulator());
        EXPECT_EQ(node->ExceptionHandler(), source.ExceptionHandler());
    }
}

}  // namespace pnodetest
