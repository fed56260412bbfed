// Result collectors: keeping debug and result values, and reporting chosen
// data-stack positions when run as a node.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CBasicResultCollector.h"
#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CSimpleIncrement.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

// Builds the value of a "StackPos.." parameter: the name to report under, then whether to take the
// value off the stack (true) or leave it there and report a copy (false).
CValueVector* Position(const char* name, bool take) {
    return new CValueVector(new CValueString(name), new CValueBool(take));
}

// Remembers the order in which results arrive.
class COrderCollector : public CBasicResultCollector {
public:
    // Notes the name before passing the value on, since the base class may destroy an owned value.
    // A null name gets a placeholder text because a std::string cannot be built from a null
    // pointer.
    void AddResultData(CValue* value, bool owned, const char* name) override {
        order.push_back(name ? name : "<null>");
        CBasicResultCollector::AddResultData(value, owned, name);
    }
    std::vector<std::string> order;
};

// Gives a borrowed pointer into the collector's results, so it must not be used after
// ClearResults. Results() is null until something has been kept, so call this only after a named
// value was added.
const CValueMap* Section(CBasicResultCollector& c, const char* name) {
    return static_cast<const CValue*>(c.Results()->Entry(CValue_Key(name), true))->Map();
}

}  // namespace

TEST(ResultCollector, KeepsCopiesOfDebugValues) {
    CBasicResultCollector c;
    EXPECT_EQ(c.Results(), nullptr);
    CValueLong first(1), second(2);
    c.AddDebugData(0, first, nullptr);
    // A value without a name is dropped and does not even create the results map.
    EXPECT_EQ(c.Results(), nullptr);
    c.AddDebugData(5, first, "x");
    c.AddDebugData(9, second, "x");
    const CValueMap* debug = Section(c, "DebugData");
    // The second "x" replaces the first: one entry remains, holding 2.
    EXPECT_EQ(debug->Size(), 1u);
    EXPECT_EQ(debug->EntryLong(CValue_Key("x")), 2);
    // Debug values come in by reference and here live on the stack, so the collector has to copy
    // them; no owner means that it did not adopt the originals.
    EXPECT_EQ(first.Owner(), nullptr);
    EXPECT_EQ(second.Owner(), nullptr);
    EXPECT_FALSE(c.Results()->HasEntry(CValue_Key("ResultData")));
}

TEST(ResultCollector, ResultValuesOwnedOrCopied) {
    CBasicResultCollector c;
    c.AddResultData(new CValueLong(1), true, nullptr);  // destroyed (the leak checker sees it)
    CValueLong kept(3);
    c.AddResultData(&kept, false, nullptr);
    // Neither nameless value is kept, whatever its ownership flag.
    EXPECT_EQ(c.Results(), nullptr);

    // The pointer is kept to compare identity below: an owned value is stored as the very same
    // object, a value that is not owned as a copy with the same content.
    CValueLong* owned = new CValueLong(4);
    c.AddResultData(owned, true, "owned");
    c.AddResultData(&kept, false, "copied");
    const CValueMap* results = Section(c, "ResultData");
    EXPECT_EQ(results->Entry(CValue_Key("owned")), owned);
    EXPECT_NE(results->Entry(CValue_Key("copied")), &kept);
    EXPECT_EQ(results->EntryLong(CValue_Key("copied")), 3);

    c.ClearResults();
    EXPECT_EQ(c.Results(), nullptr);
    // Clearing leaves the collector usable: the next named value builds a new map, with just the
    // one section it needs.
    c.AddResultData(new CValueLong(5), true, "again");
    EXPECT_EQ(c.Results()->Size(), 1u);
    EXPECT_TRUE(c.Results()->HasEntry(CValue_Key("ResultData")));
}

TEST(ResultCollector, CopiesHaveTheirOwnResults) {
    CBasicResultCollector c(4);
    EXPECT_EQ(c.OwnDebugLevel(), 4);
    c.AddResultData(new CValueLong(1), true, "a");
    CBasicResultCollector copy(c);
    // The original is cleared before the copy is read, so results shared between the two would
    // show up as missing. The assignment below is checked the same way.
    c.ClearResults();
    ASSERT_NE(copy.Results(), nullptr);
    EXPECT_EQ(Section(copy, "ResultData")->EntryLong(CValue_Key("a")), 1);
    CBasicResultCollector assigned;
    assigned = copy;
    copy.ClearResults();
    EXPECT_EQ(Section(assigned, "ResultData")->EntryLong(CValue_Key("a")), 1);
}

TEST(ResultCollector, RunReportsChosenPositionsInKeyOrder) {
    COrderCollector c;
    CValueVector stack(5);
    CValueLong* atThree = new CValueLong(33);
    stack.SetEntry(CValue_Key(1), new CValueLong(11));
    stack.SetEntry(CValue_Key(3), atThree);
    c.SetDatastack(&stack);
    CValueMap params;
    // Position 3 is entered before position 1, so the order "in", "out" expected below comes from
    // the keys and not from the order of insertion.
    params.SetEntry(CValue_Key("StackPos03"), Position("out", true));
    params.SetEntry(CValue_Key("StackPos01"), Position("in", false));
    params.SetEntry(CValue_Key("Other"), new CValueLong(0));
    c.Init(&params);
    // "Other" does not have the "StackPos" prefix and is no position, which leaves two.
    ASSERT_EQ(c.ResultPositions().size(), 2u);

    c.Execute();
    EXPECT_EQ(c.order, (std::vector<std::string>{"in", "out"}));
    const CValueMap* results = Section(c, "ResultData");
    EXPECT_EQ(results->EntryLong(CValue_Key("in")), 11);
    // Taking hands over the object itself, so position 3 is empty afterwards, while position 1,
    // which was only looked up, keeps its value.
    EXPECT_EQ(results->Entry(CValue_Key("out")), atThree);
    EXPECT_TRUE(stack.HasEntry(CValue_Key(1)));
    EXPECT_FALSE(stack.HasEntry(CValue_Key(3)));
}

TEST(ResultCollector, PositionKeysAndValues) {
    // A key needs two digits after "StackPos": "StackPos7" is refused, "StackPos07x" gives 7
    // because what follows the two digits is ignored, and "StackPos99" is accepted by Init
    // although no stack is set.
    struct Case {
        const char* key;
        int position;  // -1: the key is refused
    } cases[] = {{"StackPos", -1}, {"StackPos7", -1}, {"StackPosAB", -1}, {"StackPos07x", 7}, {"StackPos99", 99},
                 {"StackPos00", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A new collector for each key, because Init merges parameters and positions of earlier
        // keys would add to the count.
        CBasicResultCollector collector;
        CValueMap params;
        params.SetEntry(CValue_Key(c.key), Position("v", false));
        if (c.position < 0) {
            EXPECT_TRUE(telvtest::Raises([&] { collector.Init(&params); },
                                         {telvtest::ExKind::Generic, "Invalid StackPos index!",
                                          "TELV::IResultCollector::NodeInit"}));
        } else {
            collector.Init(&params);
            ASSERT_EQ(collector.ResultPositions().size(), 1u);
            EXPECT_EQ(collector.ResultPositions()[0].position, c.position);
        }
    }
    CBasicResultCollector collector;
    CValueMap wrong;
    // The name has to be a string; a number in its place is a type error rather than being
    // converted to text.
    wrong.SetEntry(CValue_Key("StackPos01"), new CValueVector(new CValueLong(1), new CValueBool(true)));
    EXPECT_EQ(telvtest::Capture([&] { collector.Init(&wrong); }).kind, telvtest::ExKind::BadType);
    CValueMap shortList;
    // The second element, the take flag, has no default: leaving it out is an error.
    shortList.SetEntry(CValue_Key("StackPos01"), new CValueVector(new CValueString("x")));
    CBasicResultCollector fresh;  // Init merges: a second Init of collector would keep the earlier bool
    const telvtest::ThrownEx t = telvtest::Capture([&] { fresh.Init(&shortList); });
    EXPECT_EQ(t.kind, telvtest::ExKind::NoData) << t.what;
}

TEST(ResultCollector, EmptyPositionsFail) {
    CBasicResultCollector c;
    CValueVector stack(4);
    c.SetDatastack(&stack);
    CValueMap lookup;
    lookup.SetEntry(CValue_Key("StackPos02"), Position("v", false));
    // Init accepts a position that holds nothing, since the stack is read only by Execute. There
    // the two modes fail differently: looking up reports NoData, taking reports BadParam.
    c.Init(&lookup);
    EXPECT_TELV_THROW(c.Execute(), NoData, "Entry '2' is missing or NULL.");

    CBasicResultCollector taker;
    taker.SetDatastack(&stack);
    CValueMap take;
    take.SetEntry(CValue_Key("StackPos02"), Position("v", true));
    taker.Init(&take);
    EXPECT_TELV_THROW(taker.Execute(), BadParam, "Invalid value provided!");
}

// Every initialisation reads the positions afresh, so a collector whose
// parameters are linked to graph parameters (the graph initialises such nodes
// again at every fresh run) takes each value once.
TEST(ResultCollector, LinkedCollectorInAGraphTakesEachValueOnce) {
    // Made with new and not deleted here, because AddNode hands it to the graph; the raw pointer
    // stays usable for the checks while the graph lives.
    CBasicResultCollector* collector = new CBasicResultCollector();
    CPGraph graph(4);
    CValueMap graphParams;
    graphParams.SetEntry(CValue_Key("Label"), new CValueString("from graph"));
    graph.PostInit(graphParams);

    CValueMap params;
    params.SetEntry(CValue_Key("StackPos00"), Position("counted", true));
    CValueString* linked = new CValueString("own");
    // The "read_from" entry links this parameter to the graph parameter "Label", so its own text
    // "own" gives way to "from graph" when the graph initialises the node.
    linked->Meta().SetEntry(CValue_Key("read_from"), new CValueString("Label"));
    params.SetEntry(CValue_Key("Label"), linked);
    graph.AddNode(0, collector, &params);
    // The collector is both a node of the graph and the place where the graph's results go.
    graph.SetInfrastructure(StGraphInfrastructure(nullptr, collector));

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // The position is filled again before each run because the previous run took its value
        // away. The value is the run number, so a result left over from run 1 would be noticed in
        // run 2.
        graph.Datastack().SetEntry(CValue_Key(0), new CValueLong(run));
        ASSERT_TRUE(graph.Run(-1));
        // If initialising appended instead of starting afresh, run 2 would hold position 0 twice,
        // and the second take would find it already empty and fail.
        EXPECT_EQ(collector->ResultPositions().size(), 1u);
        EXPECT_EQ(collector->Parameters().EntryString(CValue_Key("Label")), CString("from graph"));
        EXPECT_EQ(Section(*collector, "ResultData")->EntryLong(CValue_Key("counted")), run);
        EXPECT_FALSE(graph.Datastack().HasEntry(CValue_Key(0)));
    }
}

TEST(ResultCollector, GraphHandsNodeResultsToItsCollector) {
    // Declared before the graph and therefore destroyed after it, so the graph's pointers to the
    // collector stay valid.
    CBasicResultCollector collector;
    CPGraph graph(2);
    graph.SetInfrastructure(StGraphInfrastructure(&collector, &collector));
    CSimpleIncrement* node = new CSimpleIncrement();
    graph.AddNode(0, node, nullptr);
    // The graph is never run: a node that belongs to it passes its values on to the graph's
    // collector at once.
    node->AddResultData(new CValueLong(8), true, "r");
    CValueLong debug(9);
    node->AddDebugData(0, debug, "d");
    EXPECT_EQ(Section(collector, "ResultData")->EntryLong(CValue_Key("r")), 8);
    EXPECT_EQ(Section(collector, "DebugData")->EntryLong(CValue_Key("d")), 9);
    CValueMap setup;
    collector.GetPluginSetup(setup);
    // The basic collector adds nothing to the setup it is given.
    EXPECT_TRUE(setup.IsEmpty());
}
