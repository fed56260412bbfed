// The graph manipulator: settings of the three types, the apply vectors,
// node-id maps down into sub-graphs, NodeInit of changed nodes, and its texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CPGraphManipulator.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using telvtest::ExKind;

namespace {

// Counts its NodeInit calls.
class CCounted : public CPNode {
public:
    void NodeInit() override { ++inits; }
    void Run() override {}
    // Fixture sets this back to 0 once its graph is built, so the tests count the calls made from
    // then on.
    int inits = 0;
};

// Entry 0 of the vector is the kind and the operands follow from entry 1, so operand k sits at
// position k + 1. Callers pass freshly allocated values and don't delete them; they belong to the
// vector from here on.
CValueVector* Apply(const char* kind, std::initializer_list<CValue*> operands = {}) {
    auto* v = new CValueVector();
    v->PushBack(new CValueString(kind));
    for (CValue* o : operands) v->PushBack(o);
    return v;
}

CValueMap* Setting(const char* type) {
    auto* s = new CValueMap();
    s->SetEntry(CValue_Key("Type"), new CValueString(type));
    return s;
}

// The three bounds go in as doubles. A caller adds the parameters to be written as further keys of
// the same map, beside "Type", "Min", "Max" and "Step".
CValueMap* Linear(double min, double max, double step) {
    CValueMap* s = Setting("linear");
    s->SetEntry(CValue_Key("Min"), new CValueDouble(min));
    s->SetEntry(CValue_Key("Max"), new CValueDouble(max));
    s->SetEntry(CValue_Key("Step"), new CValueDouble(step));
    return s;
}

// A control graph with plain nodes 1 and 5 and a sub-graph 7 holding node 2.
struct Fixture {
    CPGraph graph{4};
    CCounted* n1 = new CCounted();
    CCounted* n5 = new CCounted();
    // The sub-graph is a CPNode like the others, which is why a setting can address it by id 7 and
    // go on to node 2 inside it.
    CPGraph* sub = new CPGraph(2);
    CCounted* inner = new CCounted();
    Fixture() {
        graph.AddNode(1, n1, nullptr);
        graph.AddNode(5, n5, nullptr);
        sub->AddNode(2, inner, nullptr);
        graph.AddNode(7, sub, nullptr);
        // Building the graph may already have initialised nodes. Clearing the counters last makes
        // a later count of 1 mean exactly one NodeInit caused by the test.
        n1->inits = n5->inits = inner->inits = 0;
    }
    // Gives null for a parameter that isn't set, which the tests use to show that nothing was
    // written.
    const CValue* Param(CPNode* node, const char* key) { return node->Parameters().Entry(CValue_Key(key)); }
};

// Stores the value under a '/'-separated path of node ids (as maps) and a
// parameter key.
void Put(CValueMap* setting, const std::string& path, CValue* value) {
    CValueMap* level = setting;
    std::size_t start = 0;
    // Each part before a slash becomes an integer key, and the part after the last slash falls out
    // of the loop as the parameter name. "7/2/C" gives map 7, in it map 2, and in that the string
    // key "C".
    for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
        const CValue_Key id(std::stoi(path.substr(start, slash - start)));
        // An existing level is kept, so "5/A" followed by "5/B" puts both parameters into one map
        // for node 5. Replacing the level would lose the first one.
        if (!level->HasEntry(id)) level->SetEntry(id, new CValueMap());
        level = level->Entry(id, true)->Map();
    }
    level->SetEntry(CValue_Key(path.substr(start)), value);
}

}  // namespace

// The "replace" vector hands its input on unchanged, so "Level" shows the index that the linear
// setting worked out.
TEST(GraphManipulator, LinearSettingsApplyTheirIndex) {
    Fixture f;
    CValueMap* setting = Linear(0, 10, 2.5);
    setting->SetEntry(CValue_Key("Level"), Apply("replace"));
    auto* interface = new CValueMap();
    interface->SetEntry(CValue_Key("Threshold"), setting);
    CPGraphManipulator m(&f.graph, interface);
    ASSERT_TRUE(m.IsInitialized());
    EXPECT_TRUE(m.CanApply(CValue_Key("Threshold")));
    EXPECT_FALSE(m.CanApply(CValue_Key("Other")));

    struct Case {
        CValue* value;
        CPGraphManipulator::EnOverrideParam mode;
        std::int32_t index;
    };
    // The index is (value - Min) / Step without its fraction: 6 / 2.5 = 2.4 gives 2, and 5 / 2.5
    // gives 2. OVERRIDE_MAX puts 10 in place of the 3 and gives 4; OVERRIDE_MIN uses 0 and so gets
    // by without a value.
    const Case cases[] = {{new CValueDouble(6), CPGraphManipulator::OVERRIDE_NONE, 2},
                          {new CValueLong(5), CPGraphManipulator::OVERRIDE_NONE, 2},
                          {new CValueString("9"), CPGraphManipulator::OVERRIDE_NONE, 0},  // not a number: 0
                          {new CValueDouble(3), CPGraphManipulator::OVERRIDE_MAX, 4},
                          {nullptr, CPGraphManipulator::OVERRIDE_MIN, 0}};
    for (const Case& c : cases) {
        m.Apply(CValue_Key("Threshold"), c.value, c.mode);
        ASSERT_NE(f.Param(&f.graph, "Level"), nullptr);
        // The index is a long even where the setting was given a double.
        EXPECT_EQ(f.Param(&f.graph, "Level")->GenericType(), CValue::VALTYPE_LONG);
        EXPECT_EQ(f.Param(&f.graph, "Level")->Long(), c.index);
    }
    // The last case left "Level" at 0, so the 4 can only come from this call.
    m.ApplyAllMax();
    EXPECT_EQ(f.Param(&f.graph, "Level")->Long(), 4);

    telvtest::ExpectExceptionTable({
        {"above", [&] { m.Apply(CValue_Key("Threshold"), new CValueDouble(10.5), CPGraphManipulator::OVERRIDE_NONE); },
         {ExKind::BadParam, "Linear: value '10.5' is invalid. (Must lie inside [0, 10])",
          "TELV::CPGraphManipulator::Apply"}},
        {"below", [&] { m.Apply(CValue_Key("Threshold"), new CValueLong(-1), CPGraphManipulator::OVERRIDE_NONE); },
         {ExKind::BadParam, "Linear: value '-1' is invalid. (Must lie inside [0, 10])"}},
        {"no value", [&] { m.Apply(CValue_Key("Threshold"), nullptr, CPGraphManipulator::OVERRIDE_NONE); },
         {ExKind::BadParam, "Parameter 'pVal' is missing!"}},
    });
    // An unknown name changes nothing and still takes the value.
    m.Apply(CValue_Key("Other"), new CValueLong(1), CPGraphManipulator::OVERRIDE_NONE);
    // The 4 is still the one from ApplyAllMax, which also shows that the three refused calls above
    // wrote nothing.
    EXPECT_EQ(f.Param(&f.graph, "Level")->Long(), 4);

    // A step of 0 gives no index.
    CValueMap* flat = Linear(1, 1, 0);
    flat->SetEntry(CValue_Key("Level"), Apply("replace"));
    auto* second = new CValueMap();
    second->SetEntry(CValue_Key("Flat"), flat);
    // The new map takes the place of the first, leaving "Flat" as the one setting that ApplyAllMin
    // goes through. With Min and Max both 1 and a step of 0 the index would be 0 / 0, and the call
    // raises BadParam instead.
    m.SetInterfaceMap(second);
    EXPECT_EQ(telvtest::Capture([&] { m.ApplyAllMin(); }).kind, ExKind::BadParam);
}

TEST(GraphManipulator, ApplyVectorsComputeNewParameters) {
    Fixture f;
    // Two PushBack calls fill positions 0 and 1, and the entry at 3 leaves a gap. Value 1 selects
    // position 2, finds it empty and falls back to the lower "a", not to the "c" above.
    auto* holes = new CValueVector();
    holes->PushBack(new CValueString("switch"));
    holes->PushBack(new CValueString("a"));
    holes->SetEntry(CValue_Key(3), new CValueString("c"));  // position 2 stays empty
    struct Case {
        const char* name;
        CValueVector* vector;
        CValue* value;
        std::string result;  // type letter and text of the result, or the failure text
    };
    // A switch takes position value + 1, so 1 gives "b"; 5 is past the end and gives the last
    // entry, while -2 has no entry at or below it. The linear kinds compute first operand + value
    // * second: 3 + 4 * 2 = 11 and 0.5 + 4 * 0.25 = 1.5. In the wrapping case 65536 * 65536 is
    // 2^32, which leaves 0 in 32 bits.
    const Case cases[] = {
        {"switch 1", Apply("switch", {new CValueString("a"), new CValueString("b"), new CValueString("c")}),
         new CValueLong(1), "s:b"},
        {"switch beyond", Apply("switch", {new CValueString("a"), new CValueString("b"), new CValueString("c")}),
         new CValueLong(5), "s:c"},
        {"switch below", Apply("switch", {new CValueString("a")}), new CValueLong(-2), "!No valid entry found!"},
        {"switch hole", holes, new CValueLong(1), "s:a"},
        {"linear_int", Apply("linear_int", {new CValueLong(3), new CValueLong(2)}), new CValueLong(4), "l:11"},
        {"linear_int wraps", Apply("linear_int", {new CValueLong(0), new CValueLong(65536)}), new CValueLong(65536),
         "l:0"},
        {"linear_float", Apply("linear_float", {new CValueDouble(0.5), new CValueDouble(0.25)}), new CValueLong(4),
         "d:1.5"},
        {"replace", Apply("replace"), new CValueString("x"), "s:x"},
        {"unknown", Apply("scale"), new CValueLong(1), "!Unsupported setting type!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A "direct" setting passes the value itself to the vector, with no index worked out
        // first.
        CValueMap* setting = Setting("direct");
        setting->SetEntry(CValue_Key("P"), c.vector);
        auto* interface = new CValueMap();
        interface->SetEntry(CValue_Key("S"), setting);
        CPGraphManipulator m(&f.graph, interface);
        // The graph is shared by all cases, so a "P" left from the case before could pass for this
        // one's result.
        f.graph.Parameters().RemoveEntry(CValue_Key("P"));
        const telvtest::ThrownEx t = telvtest::Capture([&] { m.Apply(CValue_Key("S"), c.value, CPGraphManipulator::OVERRIDE_NONE); });
        if (c.result[0] == '!') {
            EXPECT_EQ(t.kind, ExKind::Unimp);
            EXPECT_EQ(t.what, c.result.substr(1));
            EXPECT_EQ(t.function, "TELV::CPGraphManipulator::ParseApplyVector");
            continue;
        }
        ASSERT_FALSE(t.thrown) << t.what;
        const CValue* p = f.Param(&f.graph, "P");
        ASSERT_NE(p, nullptr);
        std::string got;
        switch (p->GenericType()) {
            case CValue::VALTYPE_STRING: got = "s:" + p->String().String(); break;
            case CValue::VALTYPE_LONG: got = "l:" + std::to_string(p->Long()); break;
            // std::to_string writes six decimals, "1.500000", of which the first three characters
            // are compared.
            case CValue::VALTYPE_DOUBLE: got = "d:" + std::to_string(p->Double()).substr(0, 3); break;
            // No expected result reads "?", so a value of any other type fails the comparison.
            default: got = "?"; break;
        }
        EXPECT_EQ(got, c.result);
    }
}

TEST(GraphManipulator, NodeMapsReachIntoSubGraphsAndInitialiseChangedNodes) {
    Fixture f;
    CValueMap* setting = Setting("direct");
    Put(setting, "5/A", Apply("replace"));
    Put(setting, "5/B", Apply("linear_int", {new CValueLong(1), new CValueLong(1)}));
    Put(setting, "7/2/C", Apply("replace"));
    setting->SetEntry(CValue_Key("Min"), new CValueDouble(0));  // passed over at the top
    auto* interface = new CValueMap();
    interface->SetEntry(CValue_Key("S"), setting);
    interface->SetEntry(CValue_Key("Flag"), Setting("bool"));
    CPGraphManipulator m(&f.graph, interface);
    m.Apply(CValue_Key("S"), new CValueLong(3), CPGraphManipulator::OVERRIDE_NONE);
    EXPECT_EQ(f.Param(f.n5, "A")->Long(), 3);
    EXPECT_EQ(f.Param(f.n5, "B")->Long(), 4);
    EXPECT_EQ(f.Param(f.inner, "C")->Long(), 3);
    // Two parameters of node 5 were changed, yet it is initialised once: the call is made per
    // node, not per parameter. Node 1 isn't named in the setting and stays at 0.
    EXPECT_EQ(f.n5->inits, 1);
    EXPECT_EQ(f.inner->inits, 1);
    EXPECT_EQ(f.n1->inits, 0);
    EXPECT_EQ(f.Param(&f.graph, "Min"), nullptr);

    // A "bool" setting and a "direct" one without a value change nothing.
    m.Apply(CValue_Key("Flag"), new CValueBool(true), CPGraphManipulator::OVERRIDE_NONE);
    m.ApplyAllMin();
    m.ApplyAllMax();
    EXPECT_EQ(f.n5->inits, 1);
    EXPECT_EQ(f.Param(f.n5, "A")->Long(), 3);

    // A copy holds its own interface map.
    CPGraphManipulator copy(m);
    // The copy was made before this line. Afterwards m no longer knows "S" while the copy does,
    // and it still works on the same graph, so node 5's count goes on to 2.
    m.SetInterfaceMap(new CValueMap());
    EXPECT_FALSE(m.CanApply(CValue_Key("S")));
    copy.Apply(CValue_Key("S"), new CValueLong(8), CPGraphManipulator::OVERRIDE_NONE);
    EXPECT_EQ(f.Param(f.n5, "A")->Long(), 8);
    EXPECT_EQ(f.n5->inits, 2);
}

TEST(GraphManipulator, FailuresNameTheNodeTheyHappenedIn) {
    struct Case {
        const char* name;
        const char* path;  // where the apply vector (or a long) goes in the setting
        bool vector;
        std::string what;
        std::string inner;  // text found further down in the formatted failure
    };
    // The first line of the failure names the outermost node on the path. For "7/2/A" that is node
    // 7, and the failure of node 2 is nested below it. "1/4/A" stops at node 1, which exists but
    // can't be descended into.
    const Case cases[] = {
        {"missing node", "3/A", true, "In Node 3", "Index '3' is unavailable!"},
        {"not a graph", "1/4/A", true, "In Node 1", "The current node is no CPGraph!"},
        {"other entry", "5/A", false, "In Node 5", "Unsupported submap entry found!"},
        {"deep failure", "7/2/A", false, "In Node 7", "In Node 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        CValueMap* setting = Setting("direct");
        // A plain long stands where an apply vector or a deeper map is expected; this is the entry
        // that gets refused.
        Put(setting, c.path, c.vector ? static_cast<CValue*>(Apply("replace")) : new CValueLong(1));
        auto* interface = new CValueMap();
        interface->SetEntry(CValue_Key("S"), setting);
        CPGraphManipulator m(&f.graph, interface);
        const telvtest::ThrownEx t =
            telvtest::Capture([&] { m.Apply(CValue_Key("S"), new CValueLong(1), CPGraphManipulator::OVERRIDE_NONE); });
        ASSERT_TRUE(t.family);
        EXPECT_EQ(t.kind, ExKind::Generic);
        // Without a line break find gives npos, and substr then keeps the whole text.
        EXPECT_EQ(t.what.substr(0, t.what.find('\n')), c.what);
        EXPECT_EQ(t.function, "TELV::CPGraphManipulator::NodeApply");
        EXPECT_NE(t.formatted.find(c.inner), std::string::npos) << t.formatted;
    }
    Fixture f;
    auto* interface = new CValueMap();
    interface->SetEntry(CValue_Key("S"), Setting("stepwise"));
    // Construction accepts the unknown type; the failure is raised when the setting is applied.
    CPGraphManipulator m(&f.graph, interface);
    EXPECT_TELV_THROW(m.Apply(CValue_Key("S"), new CValueLong(1), CPGraphManipulator::OVERRIDE_NONE), Unimp,
                      "Unsupported setting type!");
}
