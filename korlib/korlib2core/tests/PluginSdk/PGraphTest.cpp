// Processing graphs: building, edges and conditions, the run loop, sub-graphs
// and parameter links.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CBasicResultCollector.h"
#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/IDebugCollector.h"
#include "korlib2core/PluginSdk/IResultCollector.h"
#include "korlib2core/PluginSdk/CSimpleIncrement.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "../RuntimeTestUtil.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace {

// Writes its tag into a log when it runs, then does what it is told.
class CProbe : public CPNode {
public:
    // The log is borrowed, not owned: the probe keeps the bare pointer, so the vector must still
    // exist whenever the graph runs the probe. Leaving out the action gives an empty function,
    // which Run() tests for before calling.
    CProbe(std::vector<int>* log, int tag, std::function<void(CProbe&)> action = {})
        : m_log(log), m_tag(tag), m_action(std::move(action)) {}
    void Run() override {
        // The tag is written before the action runs, so a probe that throws, breaks or cancels
        // still shows up in the log.
        m_log->push_back(m_tag);
        if (m_action) m_action(*this);
    }
    // Counts initialisations so that a test can tell whether linking a parameter caused the node
    // to be set up again.
    void NodeInit() override { ++inits; }
    int inits = 0;

private:
    std::vector<int>* m_log;
    int m_tag;
    std::function<void(CProbe&)> m_action;
};

// Doubles the long at its input 0 into its output 0.
class CDoubler : public CPNode {
public:
    // Reads with false, which leaves the input in its stack position, and hands a newly allocated
    // result to the output. With 21 at the input, the output gets 42 and the 21 can still be read
    // afterwards.
    void Run() override {
        const CValue* in = GetStackInput(0, false);
        SetStackOutput(0, new CValueLong(2 * in->Long()));
    }
};

// Returns a bare heap pointer that nobody owns yet. Callers pass it straight to SetEntry, which
// puts it into a parameter map.
CValueVector* Longs(std::initializer_list<std::int32_t> values) {
    CValueVector* v = new CValueVector();
    for (std::int32_t x : values) v->PushBack(new CValueLong(x));
    return v;
}

// A graph of probes with the given ids, all logging into log.
void AddProbes(CPGraph& g, std::vector<int>& log, std::initializer_list<int> ids) {
    // The id doubles as the tag, so a log reads directly as the list of node ids in the order they
    // ran. The null third argument means the nodes get no parameters, hence no stack positions.
    for (int id : ids) g.AddNode(id, new CProbe(&log, id), nullptr);
}

// Builds a map with a single entry, for tests that need just one graph parameter or plug-in
// description entry. The value is passed on to the map, so callers give it a fresh allocation.
CValueMap Params(const char* key, CValue* value) {
    CValueMap m;
    m.SetEntry(CValue_Key(key), value);
    return m;
}

}  // namespace

// ---- structure ----

TEST(PGraph, EdgeIdsCountUpWrapAndSkipIdsInUse) {
    // Nodes 1, 2 and 3 are never added, because an edge may point to an id that has no node. That
    // lets one node be enough to exercise the numbering.
    CPGraph g(1);
    std::vector<int> log;
    AddProbes(g, log, {0});
    EXPECT_EQ(g.AddEdge(0, 1), 0);
    EXPECT_EQ(g.AddEdge(0, 2), 1);
    g.RemoveEdge(0, 0);
    EXPECT_EQ(g.AddEdge(0, 3), 2) << "a removed id is not handed out again at once";
    // Ids 1 and 2 are in use and 0 is free, so this fills 3 to 9999. Several edges to the same
    // target are allowed and each gets its own id. ASSERT stops at the first wrong id instead of
    // reporting thousands of follow-on failures.
    for (int i = 3; i < 10000; ++i) ASSERT_EQ(g.AddEdge(0, 1), i);
    EXPECT_EQ(g.AddEdge(0, 1), 0) << "after 9999 the ids wrap to the first free one";
    // Now all ids from 0 to 9999 are taken, which makes 10000 edges, and the search for a free id
    // has to give up with an exception.
    EXPECT_TELV_THROW(g.AddEdge(0, 1), Generic, "A node can not have more than 9999 edges!");
    EXPECT_EQ(g.NodesBegin()->second.edges.size(), 10000u);
    g.RemoveEdge(0, 5);
    // With 5 the single free id, the search must find it wherever the counter stands, so a full
    // node becomes usable again after one removal.
    EXPECT_EQ(g.AddEdge(0, 1), 5);
}

// Node 3 gets one edge with id 0 and node 4 gets none. The table needs both: node 4 gives "No edge
// available", while node 3 gives the errors about a wrong edge id.
TEST(PGraph, BuildingErrors) {
    CPGraph g(1);
    std::vector<int> log;
    AddProbes(g, log, {3});
    g.AddNode(4, new CProbe(&log, 4), nullptr);
    EXPECT_EQ(g.AddEdge(3, 7), 0) << "the target need not exist";
    // The rows share one graph and run against whatever earlier rows left behind. The checks after
    // the table count the conditions on edge 0 of node 3, so adding or removing a row that gets as
    // far as creating a condition changes that count.
    telvtest::ExpectExceptionTable({
        {"null node", [&] { g.AddNode(1, nullptr, nullptr); },
         {telvtest::ExKind::BadParam, "Node parameter missing!", "TELV::CPGraph::AddNode"}},
        {"negative id", [&] { g.AddNode(-1, new CProbe(&log, -1), nullptr); },
         {telvtest::ExKind::BadParam, "Invalid node Id: Must be non-negative!"}},
        {"edge from nowhere", [&] { g.AddEdge(9, 3); }, {telvtest::ExKind::BadParam, "'From'-node does not exist!"}},
        {"edge to -1", [&] { g.AddEdge(3, -1); },
         {telvtest::ExKind::BadParam, "Invalid 'To' position: Must be non-negative!"}},
        {"edge to itself", [&] { g.AddEdge(3, 3); },
         {telvtest::ExKind::BadParam, "Invalid 'To' position: Must not be the same as 'From' position!"}},
        {"condition on missing node", [&] { g.AddEdgeCondMap(9, "P", "equal", new CValueLong(1), true, -1); },
         {telvtest::ExKind::BadParam, "Node '9' does not exist!", "TELV::CPGraph::AddEdgeCondMap"}},
        {"condition without edge", [&] { g.AddEdgeCondStack(4, 0, "equal", new CValueLong(1), -1); },
         {telvtest::ExKind::BadParam, "No edge available for node '4'!"}},
        {"map condition on missing edge", [&] { g.AddEdgeCondMap(3, "P", "equal", new CValueLong(1), true, 6); },
         {telvtest::ExKind::BadParam, "Edge '6' does not exist."}},
        {"stack condition on missing edge", [&] { g.AddEdgeCondStack(3, 0, "equal", new CValueLong(1), 6); },
         {telvtest::ExKind::BadParam, "Edge '6' does not exist!"}},
        {"unknown comparison", [&] { g.AddEdgeCondMap(3, "P", "bigger", new CValueLong(1), true, -1); },
         {telvtest::ExKind::BadParam, "Unknown comparison type: 'bigger'!"}},
        {"general condition with bad operand", [&] {
             // The comparison here is valid and the operand type is not: "CONSTANT" is refused,
             // whereas "CONST" is the accepted spelling. The failure therefore comes after the
             // comparison has been stored.
             CValueMap d;
             d.SetEntry(CValue_Key("Comparison"), new CValueString("equal"));
             d.SetEntry(CValue_Key("Operand1/Type"), new CValueString("CONSTANT"));
             g.AddEdgeCondition(3, d);
         }, {telvtest::ExKind::Generic, "Invalid operand type!"}},
        {"remove edge of missing node", [&] { g.RemoveEdge(8, 0); },
         {telvtest::ExKind::BadParam, "Node '8' does not exist!"}},
        {"remove missing edge", [&] { g.RemoveEdge(3, 4); },
         {telvtest::ExKind::BadParam, "At node '3': No edge available with Id '4'!"}},
        {"lookup of missing node", [&] { g.Node(5); }, {telvtest::ExKind::BadParam, "Index '5' is unavailable!"}},
    });
    // Conditions that failed part-way stay on the edge with what was set.
    const auto& conditions = g.NodesBegin()->second.edges.at(0)->conditions;
    // Two rows got far enough to create a condition: the unknown comparison and the bad operand
    // type. Rows with a missing node or edge added nothing. ASSERT is needed because the next
    // lines index into the container.
    ASSERT_EQ(conditions.size(), 2u);
    // The name 'bigger' was not recognised, so the comparison still has the value 0. The second
    // condition had read "equal", stored as 1, before its operand type was refused, which is why
    // its operand type is still 0.
    EXPECT_EQ(conditions[0].comparison, 0);
    EXPECT_EQ(conditions[1].comparison, 1);
    EXPECT_EQ(conditions[1].operand1Type, 0);
}

// Follows nodes through adding, replacing, removing and clearing, and checks what a node is given
// on being added: its owner, the graph's data stack, a scratch base and a nested progress.
TEST(PGraph, NodesAreOwnedAndRemoved) {
    CPGraph g(3);
    std::vector<int> log;
    AddProbes(g, log, {2, 5, 9});
    CPNode* five = g.Node(5);
    EXPECT_EQ(five->Owner(), &g);
    EXPECT_EQ(five->CommonData(), &g.Datastack());
    // The scratch base equals the stack size the graph was built with, here 3, so scratch
    // positions begin right after the ordinary positions 0 to 2.
    EXPECT_EQ(five->ScratchBase(), 3);
    EXPECT_EQ(five->Progress().Parent(), &g.Progress());
    EXPECT_TRUE(five->Progress().IsNested());
    EXPECT_EQ(g.MaxNodeId(), 9);
    g.RemoveNode(9);
    // The highest id is worked out anew after a removal: without 9 the remaining ids are 2 and 5.
    // It falls to -1 once no node is left.
    EXPECT_EQ(g.MaxNodeId(), 5);
    g.RemoveNode(7);  // nothing there: no error
    g.AddEdge(2, 5);
    // Edges are stored with the id and not with the node object, so putting another node under id
    // 2 leaves the edge to 5 in place.
    g.AddNode(2, new CProbe(&log, 22), nullptr);  // replaces node 2, keeps its edges
    EXPECT_EQ(g.NodesBegin()->second.edges.size(), 1u);
    g.RemoveNode(2);
    // The graph owns its nodes, so the pointer taken from Node(5) above must not be used from here
    // on.
    g.RemoveNode(5);
    EXPECT_EQ(g.MaxNodeId(), -1);

    AddProbes(g, log, {0});
    g.PostInit(Params("Label", new CValueString("x")));
    g.Datastack().SetEntry(CValue_Key(1), new CValueLong(1));
    // Clear() drops nodes and parameters but touches neither the contents nor the size of the data
    // stack. Code that reuses a cleared graph will find the old stack values.
    g.Clear();
    EXPECT_EQ(g.NodeCount(), 0u);
    EXPECT_EQ(g.MaxNodeId(), -1);
    EXPECT_TRUE(g.Parameters().IsEmpty());
    EXPECT_EQ(g.Datastack().EntryLong(CValue_Key(1)), 1) << "the data stack stays";
    EXPECT_EQ(g.StackSize(), 3);
}

TEST(PGraph, SetupAndGraphParameters) {
    CPGraph g(10);
    // The constructor doubles the given size: 10 ordinary positions and another 10 behind them
    // make 20.
    EXPECT_EQ(g.Datastack().Size(), 20u);
    CValueMap setup;
    g.GetPluginSetup(setup);
    EXPECT_EQ(setup.Size(), 4u);
    EXPECT_EQ(setup.EntryString(CValue_Key("pluginType")), CString("generic"));
    EXPECT_EQ(setup.EntryString(CValue_Key("parameters/GraphSource")), CString(""));
    EXPECT_FALSE(setup.EntryBool(CValue_Key("parameters/SkipEmptyOutputNodes")));
    // Going through a const pointer forces the const form of Map(), so the check reads the entry
    // without asking for write access.
    EXPECT_TRUE(static_cast<const CValue*>(setup.Entry(CValue_Key("inputs"), true))->Map()->IsEmpty());
    EXPECT_TRUE(static_cast<const CValue*>(setup.Entry(CValue_Key("outputs"), true))->Map()->IsEmpty());

    CBasicResultCollector collector;
    CValueMap params;
    params.SetEntry(CValue_Key("StackSize"), new CValueLong(10));
    params.SetEntry(CValue_Key("SkipEmptyOutputNodes"), new CValueBool(true));
    // Both collectors are stored under their interface types, although one object serves as both.
    // The graph compares the stored type exactly, as the refused case further down shows, so the
    // template argument matters here.
    params.SetEntry(CValue_Key("DebugCollector"), new CValuePointer<IDebugCollector>(&collector));
    params.SetEntry(CValue_Key("ResultCollector"), new CValuePointer<IResultCollector>(&collector));
    g.Init(&params);
    EXPECT_EQ(g.Datastack().Size(), 10u) << "StackSize gives exactly that many positions";
    EXPECT_TRUE(g.SkipEmptyOutputNodes());
    EXPECT_TRUE(g.GetInfrastructure().IsComplete());

    // By the doubling rule a size of 4 needs 8 positions, fewer than the 10 already there, and the
    // stack is not shrunk. A size of 8 needs 16, so it grows.
    g.PreInit(4, 0);
    EXPECT_EQ(g.Datastack().Size(), 10u);
    g.PreInit(8, 0);
    EXPECT_EQ(g.Datastack().Size(), 16u);
    EXPECT_EQ(g.StackSize(), 8);

    CPGraph other(1);
    CValueMap wrong;
    // The same object as before, but wrapped under its concrete class. Deriving from the interface
    // is not enough: the type recorded in the pointer value has to be the interface itself.
    wrong.SetEntry(CValue_Key("ResultCollector"), new CValuePointer<CBasicResultCollector>(&collector));
    EXPECT_TRUE(telvtest::Raises([&] { other.Init(&wrong); },
                                 {telvtest::ExKind::BadParam, "Requested type \\('.*IResultCollector'\\) does not "
                                  "match actual type \\('.*CBasicResultCollector'\\)!", "", true}));
    // Building from a description needs both collectors. Here the result collector is left out,
    // and Init refuses even though the description is empty and would create no node.
    CPGraph building(1);
    CValueMap plugin;
    plugin.SetEntry(CValue_Key("PluginGraph"), new CValueMap());
    plugin.SetEntry(CValue_Key("DebugCollector"), new CValuePointer<IDebugCollector>(&collector));
    EXPECT_TELV_THROW(building.Init(&plugin), BadParam,
                      "Graph building failed due to incompletely initialized external infrastructure.");
}

// A graph description that names a plug-in which is no processing node is
// refused with an exception, never used as a node.
TEST(PGraph, DescriptionNamingANonNodePluginIsRefused) {
    CBasicResultCollector collector;
    // Builds the parameters for a graph whose first node increments stack position 0. A null
    // argument gives that node alone, and a name adds a second node made from that plug-in.
    auto description = [&](const char* secondPlugin) {
        CValueMap params;
        params.SetEntry(CValue_Key("DebugCollector"), new CValuePointer<IDebugCollector>(&collector));
        params.SetEntry(CValue_Key("ResultCollector"), new CValuePointer<IResultCollector>(&collector));
        CValueMap* graph = new CValueMap();
        // The description is handed over before it is filled. This works because the map keeps the
        // very object it was given, so the nodes entered through this pointer below end up inside
        // the parameters.
        params.SetEntry(CValue_Key("PluginGraph"), graph);
        CValueMap* first = new CValueMap();
        first->SetEntry(CValue_Key("Plugin"), new CValueString("korlib2core::SimpleIncrement"));
        first->SetEntry(CValue_Key("StackIn"), new CValueLong(0));
        graph->SetEntry(CValue_Key("Node_00"), first);
        if (secondPlugin) {
            CValueMap* second = new CValueMap();
            second->SetEntry(CValue_Key("Plugin"), new CValueString(secondPlugin));
            graph->SetEntry(CValue_Key("Node_01"), second);
        }
        return params;
    };

    // First the control case: with the valid node alone the description builds and runs, turning 1
    // into 2. The refusals below can then be put down to the second plug-in.
    CPGraph good(2);
    const CValueMap goodParams = description(nullptr);
    good.Init(&goodParams);
    good.Datastack().SetEntry(CValue_Key(0), new CValueLong(1));
    EXPECT_TRUE(good.Run(-1));
    EXPECT_EQ(good.Datastack().EntryLong(CValue_Key(0)), 2);

    // Each name gets a fresh graph, so a partly built one cannot influence the next case. Just a
    // part of the message is searched for, which leaves room for text put around it on the way
    // out.
    for (const char* plugin : {"korlib2core::ValueMap", "korlib2core::LongValidator", "korlib2core::MessageIdFactory"}) {
        SCOPED_TRACE(plugin);
        CPGraph bad(2);
        const CValueMap badParams = description(plugin);
        const telvtest::ThrownEx t = telvtest::Capture([&] { bad.Init(&badParams); });
        EXPECT_TRUE(t.family) << t.what;
        EXPECT_NE(t.what.find(std::string("The plugin '") + plugin + "' is not a processing node!"), std::string::npos)
            << t.what;
    }
}

// ---- running ----

TEST(PGraph, NodesRunWhenActiveInIdOrder) {
    // An empty startNodes list means the run begins at node 0. The graph always contains probes 0,
    // 1 and 2, so an id absent from the expected list is a node that was never activated.
    struct Case {
        const char* name;
        std::function<void(CPGraph&)> edges;
        std::vector<std::int32_t> startNodes;
        std::vector<int> expected;
    } cases[] = {
        {"no edges: node 0 alone", [](CPGraph&) {}, {}, {0}},
        {"a chain", [](CPGraph& g) {
             g.AddEdge(0, 1);
             g.AddEdge(1, 2);
         }, {}, {0, 1, 2}},
        {"start node 2", [](CPGraph& g) { g.AddEdge(0, 1); }, {2}, {2}},
        {"two start nodes", [](CPGraph&) {}, {2, 0}, {0, 2}},
        {"a later edge only marks", [](CPGraph& g) {
             // The edge to 2 comes first, yet 1 runs before 2. Edges that hold mark their targets
             // as active, and the run then goes through the marked nodes by rising id, not by the
             // order of the edges.
             g.AddEdge(0, 2);
             g.AddEdge(0, 1);
         }, {}, {0, 1, 2}},
        {"edge to a missing node", [](CPGraph& g) { g.AddEdge(0, 7); }, {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPGraph g(2);
        std::vector<int> log;
        AddProbes(g, log, {0, 1, 2});
        c.edges(g);
        g.SetStartNodes(c.startNodes);
        EXPECT_TRUE(g.Run(-1));
        EXPECT_EQ(log, c.expected);
        // A finished run puts the step back to 0, so the following Run starts afresh instead of
        // continuing.
        EXPECT_EQ(g.NextStep(), 0);
    }
}

// An edge 2 -> 0 whose condition holds three times makes nodes 0..2 run four times.
TEST(PGraph, ConditionalBackEdgeLoops) {
    // Node 0 counts stack position 0 up, node 1 has no stack input and counts in its own "Counter"
    // parameter, and node 2 logs. The three counts together prove that each pass went through all
    // nodes.
    CPGraph g(4);
    std::vector<int> log;
    CValueMap in0;
    in0.SetEntry(CValue_Key("StackIn"), new CValueLong(0));
    g.AddNode(0, new CSimpleIncrement(), &in0);
    g.AddNode(1, new CSimpleIncrement(), nullptr);
    g.AddNode(2, new CProbe(&log, 2), nullptr);
    g.AddEdge(0, 1);
    g.AddEdge(1, 2);
    g.AddEdge(2, 0);
    // The condition is tested after node 2 has run. Position 0 is 1, 2 and 3 after the first three
    // passes, which is less than 4, so the loop goes on. After the fourth pass it is 4 and the run
    // ends. The -1 stands in place of an edge id and reaches the node's one edge.
    g.AddEdgeCondStack(2, 0, "less", new CValueLong(4), -1);
    g.Datastack().SetEntry(CValue_Key(0), new CValueLong(0));

    EXPECT_TRUE(g.Run(-1));
    EXPECT_EQ(g.Datastack().EntryLong(CValue_Key(0)), 4);
    EXPECT_EQ(g.Node(1)->Parameters().EntryLong(CValue_Key("Counter")), 4);
    EXPECT_EQ(log.size(), 4u);

    // Step by step: each call runs one node and the run continues where it stopped.
    g.Datastack().SetEntry(CValue_Key(0), new CValueLong(2));
    // A limit of 0 executes nothing and returns false because work is still pending. The next call
    // runs node 0, which is why NextStep() is 1 afterwards and not 2.
    EXPECT_FALSE(g.Run(0));
    EXPECT_FALSE(g.Run(1));
    EXPECT_EQ(g.NextStep(), 1);
    EXPECT_FALSE(g.Step());
    EXPECT_EQ(g.NextStep(), 2);
    // Position 0 went from 2 to 3 when node 0 ran, so 3 < 4 holds and the jump back is taken. The
    // two executions are node 2 and then node 0, which raises the value to 4. The final run
    // therefore passes nodes 1 and 2 and finds 4 < 4 false.
    EXPECT_FALSE(g.Run(2));  // node 2 jumps back to node 0, which runs
    EXPECT_EQ(g.NextStep(), 1);
    EXPECT_TRUE(g.Run(-1));
    EXPECT_EQ(g.Datastack().EntryLong(CValue_Key(0)), 4);
    g.ResetSteps();
    EXPECT_EQ(g.NextStep(), 0);

    CPGraph empty(1);
    // A graph without nodes is finished at once whatever the limit, including 0, where a graph
    // with pending nodes would return false.
    EXPECT_TRUE(empty.Run(5));
    EXPECT_TRUE(empty.Run(0));
}

// The table covers single conditions on a graph parameter, one fresh graph per row. The second
// half covers conditions given as description maps and shows that several conditions on one edge
// are joined by "and".
TEST(PGraph, ConditionsCompare) {
    struct Case {
        const char* name;
        // Both values are fresh allocations handed over while the row runs, so no value may be
        // shared between rows.
        CValue* param;
        const char* comparison;
        CValue* constant;
        bool fires;
    } cases[] = {
        {"long greater than double", new CValueLong(3), "greater", new CValueDouble(2.5), true},
        {"long equal to double is never equal", new CValueLong(3), "equal", new CValueDouble(3.0), false},
        {"equal longs", new CValueLong(3), "equal", new CValueLong(3), true},
        {"notequal", new CValueString("a"), "notequal", new CValueString("b"), true},
        {"greaterequal", new CValueLong(3), "greaterequal", new CValueLong(3), true},
        {"less", new CValueDouble(-1.5), "less", new CValueLong(-1), true},
        {"lessequal", new CValueLong(2), "lessequal", new CValueLong(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPGraph g(1);
        std::vector<int> log;
        AddProbes(g, log, {0, 1});
        // The condition looks up "P" among the graph's parameters, not among those of node 0, so
        // it is set through the graph's PostInit.
        g.PostInit(Params("P", c.param));
        g.AddEdge(0, 1);
        g.AddEdgeCondMap(0, "P", c.comparison, c.constant, true, -1);
        EXPECT_TRUE(g.Run(-1));
        // Node 0 runs in any case, so one log entry means the edge did not hold and two mean that
        // it did. Ordering works across long and double, as in 3 > 2.5, but "equal" also needs the
        // same type: 3 and 3.0 are not equal.
        EXPECT_EQ(log.size(), c.fires ? 2u : 1u);
    }

    // General conditions read from a description map, all of which must hold.
    CPGraph g(2);
    std::vector<int> log;
    AddProbes(g, log, {0, 1});
    g.PostInit(Params("Limit", new CValueLong(5)));
    g.Datastack().SetEntry(CValue_Key(1), new CValueLong(4));
    g.AddEdge(0, 1);
    CValueMap stackBelowLimit;
    stackBelowLimit.SetEntry(CValue_Key("Comparison"), new CValueString("less"));
    // Operand 1 reads stack position 1, given as text, and operand 2 reads the graph parameter
    // "Limit". The test is 4 < 5, so the edge holds and node 1 runs.
    stackBelowLimit.SetEntry(CValue_Key("Operand1/Type"), new CValueString("STACK"));
    stackBelowLimit.SetEntry(CValue_Key("Operand1/Value"), new CValueString("1"));
    stackBelowLimit.SetEntry(CValue_Key("Operand2/Type"), new CValueString("PARAM"));
    stackBelowLimit.SetEntry(CValue_Key("Operand2/Value"), new CValueString("Limit"));
    g.AddEdgeCondition(0, stackBelowLimit);
    EXPECT_TRUE(g.Run(-1));
    EXPECT_EQ(log, (std::vector<int>{0, 1}));
    CValueMap constants;
    constants.SetEntry(CValue_Key("Comparison"), new CValueString("equal"));
    constants.SetEntry(CValue_Key("Operand1/Type"), new CValueString("CONST"));
    constants.SetEntry(CValue_Key("Operand1/Value"), new CValueLong(1));
    constants.SetEntry(CValue_Key("Operand2/Type"), new CValueString("CONST"));
    constants.SetEntry(CValue_Key("Operand2/Value"), new CValueLong(2));
    // This second condition joins the first on the same edge. The first still holds, but 1 equals
    // 2 does not, so the edge as a whole fails and node 1 stays out.
    g.AddEdgeCondition(0, constants);
    log.clear();
    EXPECT_TRUE(g.Run(-1));
    EXPECT_EQ(log, (std::vector<int>{0}));
}

TEST(PGraph, FailuresNameTheNode) {
    // Makes a two-node chain whose node 1 calls the given function. It comes back in a unique_ptr
    // because the caller runs the graph after the lambda has returned.
    auto failingAt = [](int where, std::function<void()> fail) {
        auto g = std::make_unique<CPGraph>(1);
        // Static, because the probes keep a pointer to the log after this lambda has returned. A
        // plain local would be gone by the time the graph runs.
        static std::vector<int> log;
        g->AddNode(0, new CProbe(&log, 0), nullptr);
        g->AddNode(1, new CProbe(&log, 1, [fail](CProbe&) { fail(); }), nullptr);
        g->AddEdge(0, 1);
        (void)where;
        return g;
    };
    auto g = failingAt(1, [] { throw CExBadParam(TELV_EXLOC0("Probe::Run"), "boom"); });
    const telvtest::ThrownEx t = telvtest::Capture([&] { g->Run(-1); });
    EXPECT_EQ(t.kind, telvtest::ExKind::Generic);
    // The run loop catches exceptions of the library's own kind and throws a Generic one in their
    // place. Its text is made of the node, the original function and the original message, so the
    // BadParam kind is no longer visible to the caller.
    EXPECT_EQ(t.what, "(In Node '1'): Probe::Run: boom");
    EXPECT_EQ(t.function, "TELV::CPGraph::Run");
    // A failed run resets the step, so the next Run starts from the beginning and not from the
    // failing node.
    EXPECT_EQ(g->NextStep(), 0);

    auto other = failingAt(1, [] { throw std::runtime_error("not ours"); });
    EXPECT_THROW(other->Run(-1), std::runtime_error) << "other exceptions pass unchanged";

    // Failures of the edge test are wrapped too.
    CPGraph g2(1);
    std::vector<int> log;
    AddProbes(g2, log, {0, 1});
    g2.PostInit(Params("P", new CValueString("text")));
    g2.AddEdge(0, 1);
    g2.AddEdgeCondMap(0, "P", "greater", new CValueLong(1), true, -1);
    // A second edge to the same target, with no condition. It does not rescue the run, because the
    // test of edge 0 throws first. It is also the edge left over for the next case, once edge 0 is
    // removed.
    g2.AddEdge(0, 1);
    const std::string prefix = "(In Node '0'): TELV::CPGraph::TestEdgeConditions: ";
    EXPECT_TELV_THROW(g2.Run(-1), Generic, prefix + "Cannot test non-number types for 'greater'!");
    g2.RemoveEdge(0, 0);
    // A parameter that does not exist is an error and not merely a condition that fails, so a
    // misspelt name stops the run instead of quietly skipping the target.
    g2.AddEdgeCondMap(0, "Missing", "equal", new CValueLong(1), true, -1);
    EXPECT_TELV_THROW(g2.Run(-1), Generic,
                      "(In Node '0'): TELV::CValueMap::Entry: No entry found for key 'Missing'.");

    // The start node is looked up before any node runs, so the message has no "(In Node ...)"
    // prefix and the kind stays NoData.
    g2.SetStartNodes({7});
    EXPECT_TELV_THROW(g2.Run(-1), NoData, "Did not find starting node 7!");
}

// Contrasts two ways of stopping from inside a node. After Break() the node counts as done and its
// edges are tested. After Cancel() it does not, so its successors are never marked.
TEST(PGraph, BreakAndCancelPauseTheRun) {
    CPGraph g(1);
    std::vector<int> log;
    g.AddNode(0, new CProbe(&log, 0), nullptr);
    g.AddNode(1, new CProbe(&log, 1, [](CProbe& p) { p.Owner()->Break(); }), nullptr);
    g.AddNode(2, new CProbe(&log, 2), nullptr);
    g.AddEdge(0, 1);
    g.AddEdge(1, 2);
    EXPECT_FALSE(g.Run(-1));
    EXPECT_EQ(log, (std::vector<int>{0, 1}));
    // Node 1 finished and its edge to 2 was followed, so the second Run picks up at node 2 without
    // repeating 0 or 1.
    EXPECT_EQ(g.NextStep(), 2);
    EXPECT_TRUE(g.Run(-1));
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));

    CPGraph c(1);
    log.clear();
    c.AddNode(0, new CProbe(&log, 0), nullptr);
    c.AddNode(1, new CProbe(&log, 1, [](CProbe& p) { p.Progress().Cancel(); }), nullptr);
    c.AddNode(2, new CProbe(&log, 2), nullptr);
    c.AddEdge(0, 1);
    c.AddEdge(1, 2);
    EXPECT_FALSE(c.Run(-1));
    EXPECT_EQ(c.NextStep(), 1) << "the step stays at the cancelled node";
    // The node cancelled its own progress, which is nested in the graph's, and the cancellation
    // can be seen on the graph.
    EXPECT_TRUE(c.Progress().IsCanceled());
    // Node 2 was never marked as active, so nothing is left to run and the graph reports that it
    // is finished. The log confirms that neither node 1 nor node 2 ran in this second call.
    EXPECT_TRUE(c.Run(-1)) << "the cancelled node's edges were not tested";
    EXPECT_EQ(log, (std::vector<int>{0, 1}));
}

// Node 0 has no StackOut and is passed over when SkipEmptyOutputNodes is on. Node 1 has one and
// must still be reached through the edge from node 0.
TEST(PGraph, SkippedNodesStillCountAndPassOn) {
    CPGraph g(2);
    std::vector<int> log;
    AddProbes(g, log, {0});
    CValueMap out;
    out.SetEntry(CValue_Key("StackOut"), new CValueLong(0));
    g.AddNode(1, new CProbe(&log, 1), &out);
    g.AddEdge(0, 1);
    g.PostInit(Params("SkipEmptyOutputNodes", new CValueBool(true)));
    // PostInit puts the entry into the graph's parameters. Init is then given that same map, since
    // it is the call that reads the switch.
    g.Init(&g.Parameters());
    EXPECT_FALSE(g.Run(1)) << "the passed-over node counts as one execution";
    EXPECT_TRUE(log.empty());
    // Node 1 runs although its predecessor did not, which shows that the edges of a passed-over
    // node are still tested.
    EXPECT_TRUE(g.Run(-1));
    EXPECT_EQ(log, (std::vector<int>{1}));
}

TEST(PGraph, ProgressOfAWholeRun) {
    // The cast gives both list elements the type const char*. A bare nullptr has a type of its
    // own, and the list type could not be deduced from the mix.
    for (const char* text : {static_cast<const char*>(nullptr), "Working"}) {
        SCOPED_TRACE(text ? text : "default");
        // Declared before the graph so that it is destroyed after it, as the graph is given a bare
        // pointer to this object.
        telvtest::RecordingProgress progress;
        CPGraph g(1);
        std::vector<int> log;
        AddProbes(g, log, {0, 1});
        g.AddEdge(0, 1);
        if (text) g.PostInit(Params("ProgressText", new CValueString(text)));
        g.SetProgress(&progress);
        // Run() without an argument wraps the whole run in progress calls: a Start with the text,
        // one Show for each of the two nodes, and a Finish.
        g.Run();
        EXPECT_EQ(progress.Ops(), (std::vector<std::string>{"Start", "Show", "Show", "Finish"}));
        EXPECT_EQ(progress.Calls().front(), (telvtest::ProgressCall{"Start", 0, text ? text : "Busy ..."}));
    }
}

// Indexes passed to these calls count within the graph's StackIn and StackOut lists, not along the
// stack. Input 0 means position 1 here, and outputs 0 and 1 mean positions 2 and 7.
TEST(PGraph, StackInputsAndOutputsOfTheGraph) {
    CPGraph g(4);
    CValueMap p;
    p.SetEntry(CValue_Key("StackIn"), new CValueLong(1));
    p.SetEntry(CValue_Key("StackOut"), Longs({2, 7}));
    g.PostInit(p);
    g.SetStackInput(0, new CValueLong(5));
    EXPECT_EQ(g.Datastack().EntryLong(CValue_Key(1)), 5);
    EXPECT_TELV_THROW(g.SetStackInput(1, new CValueLong(1)), BadParam,
                      "Index '1' is not available. (<StackIn> of the graph must have at least '2' element(s)!)");
    EXPECT_EQ(telvtest::Capture([&] { g.SetStackInput(-1, new CValueLong(1)); }).kind, telvtest::ExKind::BadParam);
    CValueLong* out = new CValueLong(9);
    g.Datastack().SetEntry(CValue_Key(2), out);
    EXPECT_EQ(g.GetStackOutput(0, false), out);
    // With true the value leaves the stack and belongs to the caller, hence the unique_ptr. The
    // call after it finds position 2 empty and returns null.
    std::unique_ptr<CValue> taken(g.GetStackOutput(0, true));
    EXPECT_EQ(taken.get(), out);
    EXPECT_EQ(g.GetStackOutput(0, true), nullptr);
    EXPECT_EQ(g.GetStackOutput(1, false), nullptr);
    // There is no third output, and the answer is again null. Outputs are forgiving where
    // SetStackInput throws for an index outside its list.
    EXPECT_EQ(g.GetStackOutput(2, false), nullptr);

    // The graph's own debug level filters what reaches its debug collector.
    CBasicResultCollector collector;
    g.SetInfrastructure(StGraphInfrastructure(&collector, nullptr));
    CValueLong v(1);
    // The graph's debug level has not been raised, so data of level 1 is dropped and data of level
    // 0 gets through. The collector returns null until something has reached it.
    g.AddDebugData(1, v, "detail");
    EXPECT_EQ(collector.Results(), nullptr);
    g.AddDebugData(0, v, "basic");
    EXPECT_NE(collector.Results(), nullptr);
    g.AddResultData(new CValueLong(2), true, "no result collector: destroyed");
}

// ---- sub-graphs ----

namespace {

// A sub-graph that doubles outer position 3 into outer position 4 through
// its own positions 0 and 1.
CPGraph* DoublingSubgraph() {
    CPGraph* sub = new CPGraph(2);
    CValueMap node;
    node.SetEntry(CValue_Key("StackIn"), new CValueLong(0));
    node.SetEntry(CValue_Key("StackOut"), new CValueLong(1));
    // The parameter map is a local that ends with this function while the sub-graph lives on, so
    // AddNode has to take over what it needs during the call.
    sub->AddNode(0, new CDoubler(), &node);
    return sub;
}

// Pairs the lists by index: in[i] is a position inside the sub-graph and sources[i] the outer
// position that feeds it. The output side is fixed, from inner position 1 to outer position 4. A
// single long serves as a list of one.
CValueMap SubgraphParams(std::initializer_list<std::int32_t> in, std::initializer_list<std::int32_t> sources) {
    CValueMap p;
    p.SetEntry(CValue_Key("StackIn"), Longs(in));
    p.SetEntry(CValue_Key("StackOut"), new CValueLong(1));
    p.SetEntry(CValue_Key("StackInputSources"), Longs(sources));
    p.SetEntry(CValue_Key("StackOutputTargets"), new CValueLong(4));
    return p;
}

}  // namespace

TEST(PGraph, SubgraphExchangesStackValuesWithItsParent) {
    CBasicResultCollector collector;
    CPGraph outer(10);
    outer.SetInfrastructure(StGraphInfrastructure(&collector, &collector));
    CPGraph* sub = DoublingSubgraph();
    const CValueMap p = SubgraphParams({0}, {3});
    // Adding the sub-graph reads the exchange positions and passes on the parent's collectors, so
    // the outer infrastructure is set before this call. The checks below need no run.
    outer.AddNode(0, sub, &p);
    EXPECT_EQ(sub->StackInputSourcesVec(), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(sub->StackOutputTargetsVec(), (std::vector<std::int32_t>{4}));
    EXPECT_EQ(sub->GetInfrastructure().resultCollector, &collector);
    EXPECT_EQ(sub->CommonData(), &outer.Datastack());

    CValueLong* input = new CValueLong(21);
    outer.Datastack().SetEntry(CValue_Key(3), input);
    EXPECT_TRUE(outer.Run(-1));
    // The value 21 is copied from outer 3 to inner 0, doubled into inner 1, and the 42 is then
    // moved to outer 4. Moving leaves inner 1 empty, while copying leaves both inputs in place.
    EXPECT_EQ(outer.Datastack().EntryLong(CValue_Key(4)), 42);
    EXPECT_EQ(outer.Datastack().Entry(CValue_Key(3)), input) << "the outer input stays";
    EXPECT_FALSE(sub->Datastack().HasEntry(CValue_Key(1))) << "the result moved out";
    EXPECT_EQ(sub->Datastack().EntryLong(CValue_Key(0)), 21) << "the sub-graph worked on a copy";

    // Changes the outer input in place. The sub-graph fetches its inputs again on each run, so the
    // second result is 10 and replaces the 42.
    input->Long() = 5;
    EXPECT_TRUE(outer.Run(-1));
    EXPECT_EQ(outer.Datastack().EntryLong(CValue_Key(4)), 10);
}

// Copying an owned pointer into the sub-graph must not copy the ownership too, or the same object
// would be deleted by both stacks. The inner stack therefore gets a plain pointer to the same
// data.
TEST(PGraph, SubgraphTakesOwnedPointersWithoutOwnership) {
    CPGraph outer(10);
    CPGraph* sub = new CPGraph(2);
    std::vector<int> log;
    int* seen = nullptr;
    CValueMap node;
    node.SetEntry(CValue_Key("StackIn"), new CValueLong(0));
    sub->AddNode(0, new CProbe(&log, 0, [&seen](CProbe& p) {
        const CValue* v = p.GetStackInput(0, false);
        EXPECT_FALSE(v->Pointer()->IsOwned());
        // The address is stored for a check after the run. That check also proves that the probe
        // ran at all, since seen starts as null.
        seen = static_cast<int*>(const_cast<void*>(v->Pointer()->Void()));
    }), &node);
    CValueMap p;
    p.SetEntry(CValue_Key("StackIn"), new CValueLong(0));
    p.SetEntry(CValue_Key("StackInputSources"), new CValueLong(2));
    outer.AddNode(0, sub, &p);
    int* data = new int(7);
    outer.Datastack().SetEntry(CValue_Key(2), new CValueOwnedPointer<int>(data));
    EXPECT_TRUE(outer.Run(-1));
    EXPECT_EQ(seen, data);
}

TEST(PGraph, SubgraphExchangeErrors) {
    {
        CPGraph outer(10);
        // Sources 3 and 5 are asked for but only 3 is filled. The position in the message is the
        // index in the source list, so 1 stands for the second source, outer position 5.
        const CValueMap p = SubgraphParams({0, 2}, {3, 5});
        outer.AddNode(0, DoublingSubgraph(), &p);
        outer.Datastack().SetEntry(CValue_Key(3), new CValueLong(1));
        const telvtest::ThrownEx t = telvtest::Capture([&] { outer.Run(-1); });
        EXPECT_NE(t.what.find("(In Node '0'): "), std::string::npos) << t.what;
        EXPECT_NE(t.what.find("While initializing subgraph: The datastack is missing an entry at position 1!"),
                  std::string::npos)
            << t.what;
    }
    {
        CPGraph outer(10);
        // One inner position against two sources. No stack value is set in this block, and the
        // error is still about the count, so the lengths are compared before any value is fetched.
        const CValueMap p = SubgraphParams({0}, {3, 5});
        outer.AddNode(0, DoublingSubgraph(), &p);
        EXPECT_NE(telvtest::Capture([&] { outer.Run(-1); })
                      .what.find("Different number of input source and input destination elements!"),
                  std::string::npos);
    }
    {
        CPGraph outer(10);
        CValueMap p = SubgraphParams({0}, {3});
        p.SetEntry(CValue_Key("StackOutputTargets"), new CValueVector());
        outer.AddNode(0, DoublingSubgraph(), &p);
        // The input is supplied so that the run gets past the input exchange and reaches the
        // mismatch on the output side: one inner output and no target.
        outer.Datastack().SetEntry(CValue_Key(3), new CValueLong(1));
        EXPECT_NE(telvtest::Capture([&] { outer.Run(-1); })
                      .what.find("Different number of output source and output destination elements"),
                  std::string::npos);
    }
    CPGraph outer(10);
    CValueMap bad = SubgraphParams({0}, {3});
    // A wrong type is reported as soon as the sub-graph is added, while missing values and unequal
    // counts appear only when it runs. The text "3" is not converted to a number, and the double 4
    // below is refused as well.
    bad.SetEntry(CValue_Key("StackInputSources"), new CValueString("3"));
    EXPECT_TELV_THROW(outer.AddNode(0, DoublingSubgraph(), &bad), Generic,
                      "'StackInputSources' graph parameter must be a long or a vector!");
    CValueMap badTargets = SubgraphParams({0}, {3});
    badTargets.SetEntry(CValue_Key("StackOutputTargets"), new CValueDouble(4));
    EXPECT_TELV_THROW(outer.AddNode(0, DoublingSubgraph(), &badTargets), Generic,
                      "'StackOutputTargets' graph parameter must be a long or a vector!");
}

// A graph kept in its own file gets its exchange positions from the
// positions its parent gave it; "_ExternalFile" false means its content was
// built already.
TEST(PGraph, GraphSourceTakesTheParentsPositions) {
    CPGraph outer(10);
    CPGraph* sub = new CPGraph(2);
    CValueMap p;
    p.SetEntry(CValue_Key("GraphSource"), new CValueString("inner.graph"));
    p.SetEntry(CValue_Key("_ExternalFile"), new CValueBool(false));
    p.SetEntry(CValue_Key("StackIn"), Longs({3, 5}));
    p.SetEntry(CValue_Key("StackOut"), new CValueLong(4));
    // With a graph source, StackIn and StackOut hold positions of the parent and become the
    // sources and targets. The 9 must therefore not appear in the result, which is {3, 5}.
    p.SetEntry(CValue_Key("StackInputSources"), new CValueLong(9));  // not read with a graph source
    outer.AddNode(0, sub, &p);
    EXPECT_EQ(sub->StackInputSourcesVec(), (std::vector<std::int32_t>{3, 5}));
    EXPECT_EQ(sub->StackOutputTargetsVec(), (std::vector<std::int32_t>{4}));
    EXPECT_EQ(sub->Parameters().EntryString(CValue_Key("GraphSource")), CString("inner.graph"));
}

// A sub-graph kept in a file of its own is loaded when it is added: the
// file's graph parameters give its inner positions, the caller's settings win
// over the file's, and the source entry holds the expanded path.
TEST(PGraph, GraphSourceLoadsTheFileWithTheCallersSettingsWinning) {
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("inner.xml"),
                        "<graph><stack_in>1</stack_in><stack_out>1</stack_out>"
                        "<string id=\"ProgressText\">from the file</string>"
                        "<string id=\"Label\">file</string>"
                        "<node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"><stack_in>1</stack_in></node>"
                        "</graph>");
    // Has to be alive when AddNode runs, because that is when the variable in the path is expanded
    // and the file is loaded.
    telvtest::ScopedEnv folder("TELV_TEST_GRAPH_DIR", std::string(dir.Path()));
    CPGraph outer(10);
    CPGraph* sub = new CPGraph(4);
    CValueMap p;
    p.SetEntry(CValue_Key("GraphSource"), new CValueString("%TELV_TEST_GRAPH_DIR%/inner.xml"));
    p.SetEntry(CValue_Key("Label"), new CValueString("caller"));
    p.SetEntry(CValue_Key("StackIn"), new CValueLong(3));
    p.SetEntry(CValue_Key("StackOut"), new CValueLong(4));
    outer.AddNode(0, sub, &p);
    EXPECT_EQ(sub->NodeCount(), 1u);
    EXPECT_EQ(sub->StackInputSourcesVec(), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(sub->StackOutputTargetsVec(), (std::vector<std::int32_t>{4}));
    // StackIn was 3 in the caller's map, but that number has become the source position. What
    // remains as the graph's own input is the 1 from the file.
    EXPECT_EQ(sub->StackInputsVec(), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(sub->Parameters().EntryString(CValue_Key("Label")), CString("caller"));
    EXPECT_EQ(sub->Parameters().EntryString(CValue_Key("ProgressText")), CString("from the file"));
    EXPECT_EQ(sub->Parameters().EntryString(CValue_Key("GraphSource")), CString(dir.File("inner.xml")));

    outer.Datastack().SetEntry(CValue_Key(3), new CValueLong(20));
    EXPECT_TRUE(outer.Run(-1));
    // Outer 3 feeds inner 1, the file's node increments it there, and inner 1 goes to outer 4, so
    // 20 arrives as 21.
    EXPECT_EQ(outer.Datastack().EntryLong(CValue_Key(4)), 21);
}

// A graph file whose sub-graph names the file itself is refused, instead of
// loading without end.
TEST(PGraph, GraphSourceNamingItselfIsRefused) {
    telvtest::TempDir dir;
    const std::string file = dir.File("self.xml");
    telvtest::WriteFile(file, "<graph><node id=\"0\" plugin=\"korlib2core::Graph\">"
                              "<string id=\"GraphSource\">" + file + "</string></node></graph>");
    CPGraph outer(2);
    CValueMap p;
    p.SetEntry(CValue_Key("GraphSource"), new CValueString(file.c_str()));
    const telvtest::ThrownEx t = telvtest::Capture([&] { outer.AddNode(0, new CPGraph(1), &p); });
    EXPECT_TRUE(t.family);
    // The message is searched for inside the full text, since each level may put its own prefix
    // around it. The printed text is cut to 2000 characters to keep a failure readable.
    EXPECT_NE(t.what.find("Graph sources are nested more than 16 levels deep at '" + file + "'!"), std::string::npos)
        << t.what.substr(0, 2000);
}

// ---- parameter links ----

TEST(PGraph, LinkedParametersAreRenewedAtEveryFreshRun) {
    CPGraph g(1);
    std::vector<int> log;
    CProbe* linked = new CProbe(&log, 0);
    CProbe* plain = new CProbe(&log, 1);
    CValueMap params;
    CValueLong* threshold = new CValueLong(0);
    // The link is kept in the value's meta data: "read_from" names the graph parameter whose value
    // replaces this one. The start value 0 differs from the linked 7, so the replacement is
    // visible.
    threshold->Meta().SetEntry(CValue_Key("read_from"), new CValueString("Limit"));
    threshold->Meta().SetEntry(CValue_Key("unit"), new CValueString("mm"));
    params.SetEntry(CValue_Key("Threshold"), threshold);
    CValueLong* unlinked = new CValueLong(0);
    // Names a graph parameter that does not exist. Such a link is passed over without an error and
    // the value stays 0.
    unlinked->Meta().SetEntry(CValue_Key("read_from"), new CValueString("NotAGraphParameter"));
    params.SetEntry(CValue_Key("Other"), unlinked);
    g.AddNode(0, linked, &params);
    // Gets the same parameters as node 0, links included. The checks below look at node 0 alone.
    g.AddNode(1, plain, &params);
    g.AddEdge(0, 1);
    CValueMap graphParams;
    graphParams.SetEntry(CValue_Key("Limit"), new CValueLong(7));
    g.PostInit(graphParams);
    // The one initialisation so far comes from setting up the node. Setting the graph's parameters
    // does not apply the links, which happens when a run starts.
    EXPECT_EQ(linked->inits, 1);

    EXPECT_TRUE(g.Run(-1));
    EXPECT_EQ(linked->Parameters().EntryLong(CValue_Key("Threshold")), 7);
    EXPECT_EQ(linked->Parameters().EntryLong(CValue_Key("Other")), 0);
    EXPECT_EQ(linked->inits, 2) << "a linked node is initialised again";
    const CValue* kept = linked->Parameters().Entry(CValue_Key("Threshold"));
    EXPECT_EQ(kept->Meta().EntryString(CValue_Key("unit")), CString("mm")) << "the node's meta data stays";

    g.Parameters().Entry(CValue_Key("Limit"))->Long() = 9;
    // The previous run had finished, so this one starts afresh, takes over the 9 and initialises
    // the node a third time. It stops after node 0 with node 1 still pending.
    EXPECT_FALSE(g.Run(1));  // a fresh run: linked again
    EXPECT_EQ(linked->Parameters().EntryLong(CValue_Key("Threshold")), 9);
    g.Parameters().Entry(CValue_Key("Limit"))->Long() = 11;
    // Continues at node 1, so the links are not applied: the threshold stays 9 although the graph
    // parameter is already 11, and the count of initialisations stays 3.
    EXPECT_TRUE(g.Run(-1));  // a continued run: no new link
    EXPECT_EQ(linked->Parameters().EntryLong(CValue_Key("Threshold")), 9);
    EXPECT_EQ(linked->inits, 3);
}

TEST(PGraph, GraphCreatedByNameRunsABackEdgeLoop) {
    // The unique_ptr owns the graph through its plug-in interface. The CPGraph pointer below is
    // just another view of the same object and must not be deleted.
    std::unique_ptr<IPluginObject> object(GetPluginObject(nullptr, "korlib2core::Graph", nullptr));
    CPGraph* g = dynamic_cast<CPGraph*>(object.get());
    ASSERT_NE(g, nullptr);
    CValueMap in;
    in.SetEntry(CValue_Key("StackIn"), new CValueLong(0));
    // Two ways to make a node by name: CreatePNode reads the class from the "Plugin" entry of a
    // map, while the next call asks the factory and casts. Should that cast fail, AddNode would
    // refuse the resulting null.
    g->AddNode(0, CreatePNode(new CValueMap(Params("Plugin", new CValueString("korlib2core::SimpleIncrement"))), true),
               &in);
    g->AddNode(1, dynamic_cast<CPNode*>(GetPluginObject(nullptr, "korlib2core::SimpleIncrement", nullptr)), nullptr);
    g->AddEdge(0, 1);
    g->AddEdge(1, 0);
    // Position 0 is 1 and then 2 after the first two passes, and both are at most 2, so the loop
    // repeats. After the third pass it is 3 and the run ends, with the counter of node 1 at 3 too.
    g->AddEdgeCondStack(1, 0, "lessequal", new CValueLong(2), -1);
    g->Datastack().SetEntry(CValue_Key(0), new CValueLong(0));
    EXPECT_TRUE(g->Run(-1));
    EXPECT_EQ(g->Datastack().EntryLong(CValue_Key(0)), 3);
    EXPECT_EQ(g->Node(1)->Parameters().EntryLong(CValue_Key("Counter")), 3);
}
