// Node sequences: running single nodes over one data stack and rearranging it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CBasicResultCollector.h"
#include "korlib2core/PluginSdk/CMoveElement.h"
#include "korlib2core/PluginSdk/CPSequence.h"
#include "korlib2core/PluginSdk/CSimpleIncrement.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

std::string At(CPSequence& s, int position) {
    const CValue* v = s.Datastack().Entry(CValue_Key(position));
    return v ? v->String().Str() : "-";
}

// Puts the texts on positions 0, 1, ... of the sequence.
void Fill(CPSequence& s, std::initializer_list<const char*> texts) {
    int i = 0;
    for (const char* t : texts) {
        if (t) s.Datastack().SetEntry(CValue_Key(i), new CValueString(t));
        ++i;
    }
}

// Writes the long at input 0 plus one to output 0.
class CPlusOne : public CPNode {
public:
    void Run() override {
        const CValue* in = GetStackInput(0, false);
        if (!in) throw CExNoData(TELV_EXLOC0("CPlusOne::Run"), "no input");
        SetStackOutput(0, new CValueLong(in->Long() + 1));
    }
};

}  // namespace

TEST(PSequence, ConstructionAndStackSize) {
    EXPECT_TELV_THROW(CPSequence(0), Generic, "Datastack must have size >= 1!");
    CPSequence defaults;
    EXPECT_EQ(defaults.Datastack().Size(), 20u);
    EXPECT_EQ(defaults.OwnDebugLevel(), 0);

    CBasicResultCollector collector;
    CPGraph graph(1);
    graph.SetInfrastructure(StGraphInfrastructure(&collector, &collector));
    CPSequence s(1, &graph, 3);
    EXPECT_EQ(s.Datastack().Size(), 2u);
    EXPECT_EQ(s.GetInfrastructure().resultCollector, &collector);
    EXPECT_EQ(s.OwnDebugLevel(), 3);

    CMoveElement move;  // inputs and outputs 0..4: moves position 0 onto itself
    s.RunNode(move, new CValueLong(1), new CValueLong(2), new CValueLong(3));
    EXPECT_EQ(s.Datastack().Size(), 3u) << "storing grows the stack";
    EXPECT_EQ(s.StackEntry(2).Long(), 3);
    EXPECT_TELV_THROW(s.StackEntry(5), NoData, "Entry '5' is missing or NULL.");
}

TEST(PSequence, RunNodeUsesTheWorkingPositions) {
    CPSequence s(10);
    CSimpleIncrement increment;
    CValueMap none;
    increment.Init(&none);
    s.RunNode(&increment, new CValueLong(7));
    EXPECT_EQ(s.StackEntry(0).Long(), 8);
    EXPECT_EQ(increment.StackInputsVec(), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(increment.StackOutputsVec(), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(increment.Owner(), &s);
    EXPECT_EQ(increment.CommonData(), &s.Datastack());
    s.RunNode(increment);  // no values: the stack keeps its own
    EXPECT_EQ(s.StackEntry(0).Long(), 9);

    CSimpleIncrement own;
    CValueMap in7;
    in7.SetEntry(CValue_Key("StackIn"), new CValueLong(7));
    own.Init(&in7);
    s.Datastack().SetEntry(CValue_Key(7), new CValueLong(70));
    s.RunNode(own, new CValueLong(1));
    EXPECT_EQ(own.StackInputsVec(), (std::vector<std::int32_t>{7}));
    EXPECT_EQ(s.StackEntry(7).Long(), 71);
    EXPECT_EQ(s.StackEntry(0).Long(), 1);

    CSimpleIncrement* owned = new CSimpleIncrement();
    owned->Init(&none);
    s.RunOwnNode(owned, new CValueLong(4));  // deleted afterwards
    EXPECT_EQ(s.StackEntry(0).Long(), 5);
    CMoveElement* mover = new CMoveElement();
    CValueMap to99;
    to99.SetEntry(CValue_Key("StackOut"), new CValueLong(99));
    mover->Init(&to99);
    s.RunOwnNode(mover, new CValueString("x"));
    EXPECT_EQ(s.StackEntry(99).String(), CString("x"));
    CSimpleIncrement* failing = new CSimpleIncrement();
    failing->Init(&none);
    EXPECT_EQ(telvtest::Capture([&] { s.RunOwnNode(failing, new CValueString("no number")); }).kind,
              telvtest::ExKind::BadType);  // the node is deleted all the same
    EXPECT_EQ(s.StackEntry(0).String(), CString("no number")) << "values stored stay";

    CValueMap holder;
    CValueLong* taken = new CValueLong(1);
    holder.SetEntry(CValue_Key("x"), taken);
    EXPECT_TELV_THROW(s.RunNode(increment, taken, new CValueLong(2)), BadParam,
                      "Value already has an owner! Remove from previous container first!");
    EXPECT_EQ(holder.Entry(CValue_Key("x")), taken);
}

// A node guarded by an exception handler writes its outputs to the scratch
// area first; in a sequence that area must not lie on the working positions,
// where the node's inputs are.
TEST(PSequence, GuardedNodesKeepTheirInputs) {
    struct Case {
        std::int32_t stackSize;
        std::int64_t scratchBefore;
    } cases[] = {{10, 0}, {2, 0}, {10, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stackSize);
        CPSequence s(c.stackSize);
        CPlusOne node;
        CValueMap params;
        CValueMap* handler = new CValueMap();
        handler->SetEntry(CValue_Key("Plugin"), new CValueString("testplugA::ScriptedHandler"));
        params.SetEntry(CValue_Key("ExceptionHandler"), handler);
        node.Init(&params);
        node.SetScratchBase(c.scratchBefore);
        s.RunNode(node, new CValueLong(41), new CValueLong(7));
        EXPECT_EQ(s.StackEntry(0).Long(), 42);
        EXPECT_EQ(s.StackEntry(1).Long(), 7);
        EXPECT_GE(node.ScratchBase(), 5);
        EXPECT_GE(node.ScratchBase(), c.stackSize);
    }
}

TEST(PSequence, ShuffleMovesValuesToTheirTargets) {
    struct Case {
        const char* name;
        std::function<void(CPSequence&)> shuffle;
        std::vector<std::string> expected;  // positions 0..5
    } cases[] = {
        {"swap", [](CPSequence& s) { s.ShuffleStack(1, 0, -1); }, {"B", "A", "C", "D", "-", "-"}},
        {"one target beyond", [](CPSequence& s) { s.ShuffleStack(3, -1); }, {"-", "B", "C", "A", "-", "-"}},
        {"negative first destroys", [](CPSequence& s) { s.ShuffleStack(-1); }, {"-", "B", "C", "D", "-", "-"}},
        {"later wins", [](CPSequence& s) { s.ShuffleStack(4, 4, -1); }, {"-", "-", "C", "D", "B", "-"}},
        {"empty source empties its target", [](CPSequence& s) {
             s.Datastack().RemoveEntry(CValue_Key(1));
             s.ShuffleStack(2, 3, -1);
         }, {"-", "-", "A", "-", "-", "-"}},
        {"rotate three", [](CPSequence& s) { s.ShuffleStack(1, 2, 0, -5); }, {"C", "A", "B", "D", "-", "-"}},
        {"target beyond the stack", [](CPSequence& s) { s.ShuffleStack(0, 6, -1); }, {"A", "-", "C", "D", "-", "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPSequence s(3);
        Fill(s, {"A", "B", "C", "D"});
        c.shuffle(s);
        std::vector<std::string> got;
        for (int i = 0; i < 6; ++i) got.push_back(At(s, i));
        EXPECT_EQ(got, c.expected);
    }

    CPSequence small(1);
    Fill(small, {"A", "B"});
    EXPECT_EQ(telvtest::Capture([&] { small.ShuffleStack(1, 0, 1, -1); }).kind, telvtest::ExKind::BadParam);
    EXPECT_EQ(At(small, 0), "A") << "nothing moved";
    EXPECT_EQ(At(small, 1), "B");
}
