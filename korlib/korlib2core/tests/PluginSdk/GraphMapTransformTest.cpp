// Vakaro graph maps: the execution plan made from a map (node order, stack
// positions, merges, switches), the map made from a processing graph, the
// round trip, and ".vkr" files.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CVkrMapTransformer.h"
#include "korlib2core/PluginSdk/PGraphElements.h"
#include "korlib2core/PluginSdk/PGraphHelpers.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "../RuntimeTestUtil.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::ExKind;

namespace {

// Adds 1 to its input, so the result of a run tells how many of these nodes were passed.
const char* const kInc = "korlib2core::SimpleIncrement";

// A node of a map: "in" and "out" are ports without pin maps (as the system
// writes them), "merge" a merge without pin maps, "switch:n" a switch with n
// inputs and no outputs listed, and "plugin:i:o" a processing node with i
// inputs and o outputs.
struct N {
    // Map translates the four short names and takes any other text as the plugin path itself. The
    // pin counts have no effect for "in", "out" and "merge".
    std::string kind;
    int inputs = 0;
    int outputs = 0;
};
// Nodes are given by their index in the list passed to Map, and pins count from 0.
struct C {
    int from, fromPin, to, toPin;
};

// Both lists keep the order of the arguments, so the numbers in the C entries are valid node ids
// in the finished map. The values are handed to the maps as they are made; the caller owns the
// returned root.
std::unique_ptr<CValueMap> Map(const std::vector<N>& nodes, const std::vector<C>& conns) {
    auto map = std::make_unique<CValueMap>();
    auto* list = new CValueVector();
    for (const N& n : nodes) {
        auto* node = new CValueMap();
        const char* path = n.kind == "in"       ? "Vakaro::INPUT PORT"
                           : n.kind == "out"    ? "Vakaro::OUTPUT PORT"
                           : n.kind == "merge"  ? "Vakaro::Merge"
                           : n.kind == "switch" ? "Vakaro::Switch"
                                                : n.kind.c_str();
        node->SetEntry(CValue_Key("PluginPath"), new CValueString(path));
        // Ports and merges get no pin maps at all, while other nodes get both, possibly empty. The
        // old port names in full aren't among the short kinds, so those ports do carry pin maps.
        if (n.kind != "in" && n.kind != "out" && n.kind != "merge") {
            auto* in = new CValueMap();
            // The key is the pin number; the value is 0 for each pin.
            for (int i = 0; i < n.inputs; ++i) in->SetEntry(CValue_Key(i), new CValueLong(0));
            node->SetEntry(CValue_Key("inputs"), in);
            auto* out = new CValueMap();
            for (int i = 0; i < n.outputs; ++i) out->SetEntry(CValue_Key(i), new CValueLong(0));
            node->SetEntry(CValue_Key("outputs"), out);
        }
        list->PushBack(node);
    }
    auto* cl = new CValueVector();
    for (const C& c : conns) {
        auto* m = new CValueMap();
        m->SetEntry(CValue_Key("StartNode"), new CValueLong(c.from));
        m->SetEntry(CValue_Key("StartNodePin"), new CValueLong(c.fromPin));
        m->SetEntry(CValue_Key("EndNode"), new CValueLong(c.to));
        m->SetEntry(CValue_Key("EndNodePin"), new CValueLong(c.toPin));
        cl->PushBack(m);
    }
    map->SetEntry(CValue_Key("Nodes"), list);
    map->SetEntry(CValue_Key("Connections"), cl);
    return map;
}

// Gives "[]" for an empty list and "[0,1]" for two entries. With marks set, an entry whose meta
// map has a true "merge" gets an "m" behind its number, as in "[1m]".
std::string Longs(const CValue* list, bool marks = false) {
    std::string s = "[";
    const CValueVector* v = list->Vector();
    for (unsigned int i = 0; i < v->Size(); ++i) {
        if (i) s += ",";
        const CValue* e = v->Entry(CValue_Key(i), true);
        s += std::to_string(e->Long());
        if (marks && e->Meta().GetBool(CValue_Key("merge"), false)) s += "m";
    }
    return s + "]";
}

// "I[...] O[...] |" then per plan node "index:[in]>[out]{deps}" and "?pos=bool"
// for a conditional edge ("m" marks a merge source).
std::string Render(const CValueMap& plan) {
    std::string s = "I" + Longs(plan.Entry(CValue_Key("stack_in"), true)) + " O" +
                    Longs(plan.Entry(CValue_Key("stack_out"), true)) + " |";
    const CValueVector* nodes = plan.Entry(CValue_Key("Nodes"), true)->Vector();
    for (unsigned int i = 0; i < nodes->Size(); ++i) {
        const CValueMap* n = nodes->Entry(CValue_Key(i), true)->Map();
        // The dependencies are shown in braces, so the outer brackets are cut off: "[0,1]" becomes
        // "0,1". Longs returns at least "[]", so the length never goes below 0.
        std::string deps = Longs(n->Entry(CValue_Key("dependencies"), true));
        s += " " + std::to_string(n->Entry(CValue_Key("index"), true)->Long()) + ":" +
             Longs(n->Entry(CValue_Key("stack_in"), true)) + ">" + Longs(n->Entry(CValue_Key("stack_out"), true), true) +
             "{" + deps.substr(1, deps.size() - 2) + "}";
        // The entry is optional and missing for an unconditional node, hence the lookup without
        // the second argument and the null check.
        if (const CValue* c = n->Entry(CValue_Key("conditional_edge"))) {
            s += "?" + std::to_string(c->Map()->Entry(CValue_Key("stack_pos"), true)->Long()) + "=" +
                 (c->Map()->Entry(CValue_Key("compare_to"), true)->Bool() ? "true" : "false");
        }
    }
    return s;
}

// The transformer returns a map that the caller has to delete. A failure passes straight through,
// which the tests of refused maps rely on.
std::string Plan(const CValueMap& map) {
    std::unique_ptr<CValueMap> plan(Impl::CVkrMapTransformer().TransformVkrMap(map));
    return Render(*plan);
}

// Edges of a graph as "from>to" with "[pos==value]" per stack condition.
std::string Edges(const CPGraph& g) {
    // Edges appear in the order in which the graph holds its nodes, each followed by a blank, so
    // expected texts end in one too: "0>1 1>2[1==true] ".
    std::string s;
    for (auto it = g.NodesBegin(); it != g.NodesEnd(); ++it) {
        for (const auto& e : it->second.edges) {
            s += std::to_string(it->first) + ">" + std::to_string(e.second->target);
            // Operand 1 is read as a string holding the stack position and operand 2 as a bool, so
            // this fits graphs whose conditions compare a stack entry with a boolean.
            for (const auto& c : e.second->conditions)
                s += "[" + c.operand1Value->String().String() + "==" + (c.operand2Value->Bool() ? "true" : "false") +
                     "]";
            s += " ";
        }
    }
    return s;
}

// Writes each connection as "node:pin>node:pin" and a blank, in list order. The order and any
// repeated connection therefore count in a comparison.
std::string Connections(const CValueMap& vkr) {
    std::string s;
    const CValueVector* list = vkr.Entry(CValue_Key("Connections"), true)->Vector();
    for (unsigned int i = 0; i < list->Size(); ++i) {
        const CValueMap* c = list->Entry(CValue_Key(i), true)->Map();
        s += std::to_string(c->Entry(CValue_Key("StartNode"), true)->Long()) + ":" +
             std::to_string(c->Entry(CValue_Key("StartNodePin"), true)->Long()) + ">" +
             std::to_string(c->Entry(CValue_Key("EndNode"), true)->Long()) + ":" +
             std::to_string(c->Entry(CValue_Key("EndNodePin"), true)->Long()) + " ";
    }
    return s;
}

// The node number is the index in "Nodes", the same number that the connections use.
std::string PluginPath(const CValueMap& vkr, int node) {
    return vkr.Entry(CValue_Key("Nodes"), true)->Vector()->Entry(CValue_Key(node), true)->Map()
        ->Entry(CValue_Key("PluginPath"), true)->String().String();
}

class GraphMap : public telvtest::CoreTest {
protected:
    // googletest calls this before each test of the fixture, so the library is initialised before
    // a graph is read.
    void SetUp() override { KorInit(0); }
};

// A graph read from graph XML text.
void Read(CPGraph& g, const std::string& xml) { DeserializeGraphString(g, xml.c_str()); }

}  // namespace

// ---- Vakaro map to plan ----

TEST_F(GraphMap, PlansOrderNodesAndReuseStackPositions) {
    // Node 0 feeds the condition on the switch's pin 0, node 1 the data on pin 1, and node 3 reads
    // the switch's output. Inverting changes just the value that the condition is compared with.
    auto switched = [](bool inverted) {
        auto m = Map({{"a", 0, 1}, {"b", 0, 1}, {"switch", 2, 0}, {"d", 1, 1}}, {{0, 0, 2, 0}, {1, 0, 2, 1}, {2, 0, 3, 0}});
        if (inverted) {
            m->Entry(CValue_Key("Nodes"), true)->Vector()->Entry(CValue_Key(2), true)->Map()
                ->SetEntry(CValue_Key("parameters/inverted"), new CValueBool(true));
        }
        return m;
    };
    struct Case {
        const char* name;
        std::unique_ptr<CValueMap> map;
        std::string plan;
    };
    // Filled by push_back because a Case holds a unique_ptr and can't be copied out of an
    // initialiser list. In the plans, ports, switches and merges have no entry of their own. A
    // plan entry's index is the node's number in the map, but its dependencies count plan entries:
    // in "two readers", {0} means the first plan entry, which is map node 1.
    std::vector<Case> cases;
    // The port writes position 0 and the node is its last reader, so the position is free again
    // when the node's output needs one. Input and output share 0.
    cases.push_back({"port, node, port", Map({{"in"}, {"n", 1, 1}, {"out"}}, {{0, 0, 1, 0}, {1, 0, 2, 0}}),
                     "I[0] O[0] | 1:[0]>[0]{}"});
    // The two ports hold 0 and 1. Both are free after the node has read them, and the output takes
    // the lowest one.
    cases.push_back({"two inputs into one node",
                     Map({{"in"}, {"in"}, {"n", 2, 1}, {"out"}}, {{0, 0, 2, 0}, {1, 0, 2, 1}, {2, 0, 3, 0}}),
                     "I[0,1] O[0] | 2:[0,1]>[0]{}"});
    // An output read twice keeps its position until the second reader ran;
    // an output without connection gets a position of its own, unused.
    cases.push_back({"two readers",
                     Map({{"in"}, {"a", 1, 2}, {"b", 1, 1}, {"c", 1, 1}, {"out"}},
                         {{0, 0, 1, 0}, {1, 0, 2, 0}, {1, 0, 3, 0}, {3, 0, 4, 0}}),
                     "I[0] O[0] | 1:[0]>[0,1]{} 2:[0]>[1]{0} 3:[0]>[0]{0}"});
    // Pins without a connection read position -1, both for the output port in "O" and for the
    // node's input. The empty connection list itself is accepted.
    cases.push_back({"nothing connected", Map({{"out"}, {"n", 1, 0}}, {}), "I[] O[-1] | 1:[-1]>[]{}"});
    // The switch condition's position stays used; the data position passes
    // through the switch and is released once D has read it.
    cases.push_back({"switch", switched(false), "I[] O[] | 0:[]>[0]{} 1:[]>[1]{} 3:[1]>[1]{0,1}?0=true"});
    // Positions and dependencies match the plain switch; only the compared value turns from true
    // to false.
    cases.push_back({"inverted switch", switched(true), "I[] O[] | 0:[]>[0]{} 1:[]>[1]{} 3:[1]>[1]{0,1}?0=false"});
    // Both merge sources write one position, which the merge output keeps;
    // the node after the merge depends on both sources.
    cases.push_back({"merge",
                     Map({{"in"}, {"a", 1, 1}, {"b", 1, 1}, {"merge"}, {"d", 1, 1}, {"out"}},
                         {{0, 0, 1, 0}, {0, 0, 2, 0}, {1, 0, 3, 0}, {2, 0, 3, 1}, {3, 0, 4, 0}, {4, 0, 5, 0}}),
                     "I[0] O[1] | 1:[0]>[1m]{} 2:[0]>[1m]{} 4:[1]>[1]{0,1}"});
    // Names of the other graph editor are ports as well.
    cases.push_back({"old port names",
                     Map({{"KorGraphEditor::INPUT PORT", 0, 1}, {"n", 1, 1}, {"KorGraphEditor::OUTPUT PORT", 1, 0}},
                         {{0, 0, 1, 0}, {1, 0, 2, 0}}),
                     "I[0] O[0] | 1:[0]>[0]{}"});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the whole text fixes node order, positions, merge marks, dependencies and
        // conditions at once.
        EXPECT_EQ(Plan(*c.map), c.plan);
    }
}

TEST_F(GraphMap, PlansRefuseWhatAGraphCannotExpress) {
    struct Case {
        const char* name;
        std::unique_ptr<CValueMap> map;
        ExKind kind;
        std::string what;
    };
    const std::string mergeText =
        "Found a merge node, which is connected to a virtual node (switch, merge, branch, input port). This is not "
        "supported!";
    std::vector<Case> cases;
    // One real source on pin 1 isn't enough: the port on pin 0 has no plan entry that could write
    // the merge's shared position.
    cases.push_back({"merge fed by a port",
                     Map({{"in"}, {"a", 0, 1}, {"merge"}, {"d", 1, 0}}, {{0, 0, 2, 0}, {1, 0, 2, 1}, {2, 0, 3, 0}}),
                     ExKind::Unimp, mergeText});
    cases.push_back({"switch feeding a port",
                     Map({{"a", 0, 1}, {"b", 0, 1}, {"switch", 2, 0}, {"out"}}, {{0, 0, 2, 0}, {1, 0, 2, 1}, {2, 0, 3, 0}}),
                     ExKind::Unimp,
                     "Found a switch node, which is connected to a virtual node (switch, merge, branch, input port, "
                     "etc). This is not supported!"});
    // The only source is wired to pin 1, the data pin, which leaves pin 0 without the condition.
    cases.push_back({"switch without condition", Map({{"b", 0, 1}, {"switch", 2, 0}, {"d", 1, 0}}, {{0, 0, 1, 1}, {1, 0, 2, 0}}),
                     ExKind::Unimp, "Switch node found without a conditional input. This is not supported..."});
    // Node 0 lists one output, so its start pin 1 lies past the listed pins and counts as a
    // parameter pin. The next case does the same at the receiving end.
    cases.push_back({"parameter pin", Map({{"a", 0, 1}, {"b", 1, 0}}, {{0, 1, 1, 0}}), ExKind::BadParam,
                     "Graph contains parameter pin connections which are not supported in CPGraph."});
    cases.push_back({"parameter pin at the end", Map({{"a", 0, 1}, {"b", 1, 0}}, {{0, 0, 1, 1}}), ExKind::BadParam,
                     "Graph contains parameter pin connections which are not supported in CPGraph."});
    // The map holds node 0 alone, so end node 3 is outside the list.
    cases.push_back({"missing node", Map({{"a", 0, 1}}, {{0, 0, 3, 0}}), ExKind::BadParam,
                     "Wrong connection: StartId or EndId does not exist"});
    // Each node waits for the other's output, so there is no order in which to plan them.
    cases.push_back({"cycle", Map({{"a", 1, 1}, {"b", 1, 1}}, {{0, 0, 1, 0}, {1, 0, 0, 0}}), ExKind::Unimp,
                     "The graph contains a cycle through node 0. This is not supported!"});
    // A merge has no pin map that would show its inputs. Here one of its two is wired, and the
    // message gives the merge's own index, 1.
    cases.push_back({"merge with one source", Map({{"a", 0, 1}, {"merge"}, {"d", 1, 0}}, {{0, 0, 1, 0}, {1, 0, 2, 0}}),
                     ExKind::Unimp, "The merge node 1 has an unconnected input. This is not supported!"});
    cases.push_back({"no connections", Map({{"a", 0, 1}}, {}), ExKind::NoData, "No entry found for key 'Connections'."});
    // Map writes "Connections" even for an empty list, so the key has to be taken out afterwards.
    // An empty list is a valid map; a missing one raises NoData. This must directly follow its
    // push_back, since back() means the newest case.
    cases.back().map->RemoveEntry(CValue_Key("Connections"));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const telvtest::ThrownEx t = telvtest::Capture([&] { Plan(*c.map); });
        // Kind and text are worth comparing only for a failure of the library's own family;
        // anything else ends the test here and prints what it was.
        ASSERT_TRUE(t.family) << t.other;
        EXPECT_EQ(t.kind, c.kind) << t.what;
        EXPECT_EQ(t.what, c.what);
    }
}

// ---- processing graph to Vakaro map ----

TEST_F(GraphMap, GraphsBecomeMapsWithPortsAndConnections) {
    {
        CPGraph g(10);
        // The graph has no nodes. Its input and output use the same position 3, which makes one
        // direct connection between the two ports.
        Read(g, "<graph><stack_in>3</stack_in><stack_out>3</stack_out></graph>");
        std::unique_ptr<CValueMap> vkr(CPGraphTransformToVkrMap(g));
        EXPECT_EQ(PluginPath(*vkr, 0), "Vakaro::INPUT PORT");
        EXPECT_EQ(PluginPath(*vkr, 1), "Vakaro::OUTPUT PORT");
        EXPECT_EQ(Connections(*vkr), "0:0>1:0 ");
    }
    {
        CPGraph g(10);
        Read(g,
             "<graph><stack_in>3</stack_in><stack_out>4</stack_out><string id=\"Comment\">c</string>"
             "<long id=\"Level\">2</long>"
             "<node id=\"0\" plugin=\"korlib2core::MoveElement\" ui:label=\"move\" ui:color=\"red\">"
             "<stack_in>3</stack_in><stack_out>4</stack_out><long id=\"Size\">1</long></node></graph>");
        std::unique_ptr<CValueMap> vkr(CPGraphTransformToVkrMap(g));
        // The map lists input ports first, then output ports, then the graph's nodes, so graph
        // node 0 is map node 2. Position 3 links the port to it, and position 4 links it to the
        // output port.
        EXPECT_EQ(Connections(*vkr), "0:0>2:0 2:0>1:0 ");
        const CValueMap* node = vkr->Entry(CValue_Key("Nodes"), true)->Vector()->Entry(CValue_Key(2), true)->Map();
        EXPECT_EQ(node->Entry(CValue_Key("PluginPath"), true)->String(), "korlib2core::MoveElement");
        // The pin map keeps the stack position of the graph as the value under the pin number:
        // input pin 0 reads 3, output pin 0 writes 4.
        EXPECT_EQ(node->Entry(CValue_Key("inputs"), true)->Map()->Entry(CValue_Key(0), true)->Long(), 3);
        EXPECT_EQ(node->Entry(CValue_Key("outputs"), true)->Map()->Entry(CValue_Key(0), true)->Long(), 4);
        const CValueMap* params = node->Entry(CValue_Key("parameters"), true)->Map();
        EXPECT_EQ(params->Entry(CValue_Key("Size"), true)->Long(), 1);
        // The plugin name and the stack lists have places of their own in the node's map, so they
        // aren't repeated among the parameters.
        EXPECT_FALSE(params->HasEntry(CValue_Key("plugin")));
        EXPECT_FALSE(params->HasEntry(CValue_Key("stack_in")));
        // The known "ui" keys leave the parameters' meta map; the others stay.
        const CValueMap* ui = node->Entry(CValue_Key("ui"), true)->Map();
        EXPECT_EQ(ui->Entry(CValue_Key("label"), true)->String(), "move");
        // The label has moved to the node's own "ui" map, whereas the color is kept in the meta
        // map of the parameters.
        const CValueMap* leftUi = params->Meta().Entry(CValue_Key("ui"), true)->Map();
        EXPECT_FALSE(leftUi->HasEntry(CValue_Key("label")));
        EXPECT_TRUE(leftUi->HasEntry(CValue_Key("color")));
        EXPECT_EQ(vkr->Entry(CValue_Key("Comment"), true)->String(), "c");
        // The graph's own "Level" goes under "parameters", but "Comment" is stored directly at the
        // top of the map.
        EXPECT_EQ(vkr->Entry(CValue_Key("parameters"), true)->Map()->Entry(CValue_Key("Level"), true)->Long(), 2);
    }
    {
        // A position that nobody wrote leaves its pin unconnected; a sub-graph
        // is named after the last part of its source; two conditional edges
        // give two switches, one per branch.
        CPGraph g(10);
        Read(g,
             "<graph><stack_in>0</stack_in>"
             "<node id=\"0\" plugin=\"korlib2core::MoveElement\"><stack_in>0</stack_in><stack_out>1</stack_out></node>"
             "<node id=\"1\" plugin=\"korlib2core::MoveElement\"><stack_in>1,7</stack_in></node>"
             "<node id=\"2\" plugin=\"korlib2core::MoveElement\"><stack_in>1</stack_in></node>"
             "<edge from=\"0\" to=\"1\"><if_stack pos=\"0\" comparison=\"equal\" datatype=\"bool\">true</if_stack>"
             "</edge>"
             "<edge from=\"0\" to=\"2\"><if_stack pos=\"0\" comparison=\"equal\" datatype=\"bool\">false</if_stack>"
             "</edge></graph>");
        std::unique_ptr<CValueMap> vkr(CPGraphTransformToVkrMap(g));
        const CValueVector* nodes = vkr->Entry(CValue_Key("Nodes"), true)->Vector();
        // One input port, the three graph nodes as 1 to 3, and a switch for each of the two
        // conditional edges. The graph has no "stack_out", so there is no output port and the
        // nodes start at 1.
        ASSERT_EQ(nodes->Size(), 6u);
        EXPECT_EQ(PluginPath(*vkr, 4), "Vakaro::Switch");
        EXPECT_EQ(PluginPath(*vkr, 5), "Vakaro::Switch");
        // Reads the flag that holds the branch's compared value: the edge for true gives a plain
        // switch, the edge for false an inverted one.
        auto inverted = [&](int n) {
            return nodes->Entry(CValue_Key(n), true)->Map()->Entry(CValue_Key("parameters"), true)->Map()
                ->Entry(CValue_Key("inverted"), true)->Bool();
        };
        EXPECT_FALSE(inverted(4));
        EXPECT_TRUE(inverted(5));
        // in -> 1 (node 0); per branch: node 0 again, its switch (condition
        // from the port, data from node 0) and the branch's node.
        EXPECT_EQ(Connections(*vkr), "0:0>1:0 0:0>4:0 1:0>4:1 4:0>2:0 0:0>1:0 0:0>5:0 1:0>5:1 5:0>3:0 ");
    }
}

TEST_F(GraphMap, GraphsOutsideTheChainFormAreRefused) {
    // The nodes carry no stack positions, so what is refused in the cases below depends on the
    // edges alone.
    const std::string nodes =
        "<node id=\"0\" plugin=\"korlib2core::MoveElement\"/><node id=\"1\" plugin=\"korlib2core::MoveElement\"/>"
        "<node id=\"2\" plugin=\"korlib2core::MoveElement\"/>";
    const std::string cond = "<if_stack pos=\"0\" comparison=\"equal\" datatype=\"bool\">true</if_stack>";
    struct Case {
        const char* name;
        std::string edges;
        ExKind kind;
        std::string what;
    };
    // Two conditional edges leaving one node are accepted, as the test before shows. Refused are
    // two conditions on one edge, a conditional edge beside an unconditional one, and a condition
    // that isn't an equality test against a bool.
    const std::vector<Case> cases = {
        {"two conditions", "<edge from=\"0\" to=\"1\">" + cond + cond + "</edge>", ExKind::Unimp,
         "Only one condition per edge is supported for transformation to vkr format."},
        {"mixed edges", "<edge from=\"0\" to=\"1\">" + cond + "</edge><edge from=\"0\" to=\"2\"/>", ExKind::Unimp,
         "Only one unconditional edge per node is supported for transformation to vkr format."},
        {"other comparison",
         "<edge from=\"0\" to=\"1\"><if_stack pos=\"0\" comparison=\"notequal\" datatype=\"bool\">true</if_stack></edge>",
         ExKind::Unimp,
         "conditional edge is not supported it must be of the form: <if_stack datatype=\"bool\" pos=\"some_pos\" "
         "comparison=\"equal\">true</if_stack>"},
        {"not a boolean",
         "<edge from=\"0\" to=\"1\"><if_stack pos=\"0\" comparison=\"equal\" datatype=\"long\">1</if_stack></edge>",
         ExKind::Unimp,
         "conditional edge is not supported it must be of the form: <if_stack datatype=\"bool\" pos=\"some_pos\" "
         "comparison=\"equal\">true</if_stack>"},
        {"cycle", "<edge from=\"0\" to=\"1\"/><edge from=\"1\" to=\"0\"/>", ExKind::Unimp,
         "The edges of the graph form a cycle through node 0, which cannot be transformed to vkr format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPGraph g(4);
        // Reading happens outside the capture: each of these graphs has to load, and the failure
        // must come from the conversion.
        Read(g, "<graph>" + nodes + c.edges + "</graph>");
        // The delete frees the map in case the conversion succeeds after all.
        const telvtest::ThrownEx t = telvtest::Capture([&] { delete CPGraphTransformToVkrMap(g); });
        ASSERT_TRUE(t.family) << t.other;
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.what, c.what);
    }
    // A link to a port whose number is no decimal number.
    CPGraph g(4);
    Read(g, "<graph><stack_in>0</stack_in><node id=\"0\" plugin=\"korlib2core::MoveElement\" LinkNode=\"InputSources:x\"/>"
            "</graph>");
    EXPECT_EQ(telvtest::Capture([&] { delete CPGraphTransformToVkrMap(g); }).what, "Error during conversion!");
}

// Two checks: a plain chain must keep its edges and still compute the same, and a conditional edge
// must survive being turned into a switch and back.
TEST_F(GraphMap, RoundTripKeepsEdgesAndResults) {
    // in -> inc -> inc -> (if pos 1 true: inc) -> out, through a Vakaro map and back.
    const std::string xml =
        "<graph><stack_in>0</stack_in><stack_out>0</stack_out>"
        "<node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"><stack_in>0</stack_in><stack_out>0</stack_out></node>"
        "<node id=\"1\" plugin=\"korlib2core::SimpleIncrement\"><stack_in>0</stack_in><stack_out>0</stack_out></node>"
        "<node id=\"2\" plugin=\"korlib2core::SimpleIncrement\"><stack_in>0</stack_in><stack_out>0</stack_out></node>"
        "<edge from=\"0\" to=\"1\"/><edge from=\"1\" to=\"2\"/></graph>";
    CPGraph first(10);
    Read(first, xml);
    std::unique_ptr<CValueMap> vkr(CPGraphTransformToVkrMap(first));
    CPGraph second(10);
    DeserializeGraph(second, vkr.get());
    // In the map the order of the nodes shows only through their data connections. Getting 0>1 and
    // 1>2 back means the edges were rebuilt from those.
    EXPECT_EQ(Edges(second), Edges(first));
    second.SetStackInput(0, new CValueLong(1));
    second.Run(-1);
    // The input 1 passes three increments: 1 + 3 = 4.
    EXPECT_EQ(second.GetStackOutput(0, false)->Long(), 4);

    // A branch whose node reads what the branching node wrote keeps its
    // condition through a map made from the graph.
    auto map = Map({{"in"}, {"a", 0, 1}, {"b", 0, 1}, {"switch", 2, 0}, {kInc, 1, 1}, {"out"}},
                   {{1, 0, 3, 0}, {2, 0, 3, 1}, {3, 0, 4, 0}, {4, 0, 5, 0}});
    auto* nodes = map->Entry(CValue_Key("Nodes"), true)->Vector();
    // The earlier tests stop at the plan and can use made-up names. This map is read into a graph,
    // so nodes 1 and 2 get a real plugin path in place of "a" and "b".
    nodes->Entry(CValue_Key(1), true)->Map()->SetEntry(CValue_Key("PluginPath"), new CValueString(kInc));
    nodes->Entry(CValue_Key(2), true)->Map()->SetEntry(CValue_Key("PluginPath"), new CValueString(kInc));
    CPGraph third(10);
    DeserializeGraph(third, map.get());
    // Ports and the switch don't become graph nodes, so map nodes 1, 2 and 4 are now 0, 1 and 2.
    // The switch lives on as the condition of the last edge, which tests position 1, the output of
    // graph node 0.
    EXPECT_EQ(Edges(third), "0>1 1>2[1==true] ");
    std::unique_ptr<CValueMap> again(CPGraphTransformToVkrMap(third));
    CPGraph fourth(10);
    DeserializeGraph(fourth, again.get());
    // The comparison is with the graph that the second map was made from, so condition, position
    // and node numbers all have to match.
    EXPECT_EQ(Edges(fourth), Edges(third));
}

TEST_F(GraphMap, VakaroFilesAreReadAndNamedThroughTheEnvironment) {
    telvtest::TempDir dir;
    // Sets the variable for the length of this test; the "%...%" path further down is resolved
    // through it.
    telvtest::ScopedEnv env("TELV_GRAPHMAP_DIR", dir.Path());
    auto map = Map({{"in"}, {kInc, 1, 1}, {"out"}}, {{0, 0, 1, 0}, {1, 0, 2, 0}});
    SerializeFile(new CXmlSerializer2(false, false, nullptr), map.get(), dir.File("g.vkr").c_str(), true);

    CPGraph g(10);
    // The name ending in ".vkr" has the file read as a graph map, with no call to the transformer
    // here.
    DeserializeGraph(g, dir.File("g.vkr").c_str());
    g.SetStackInput(0, new CValueLong(1));
    g.Run(-1);
    // One increment node between the ports turns 1 into 2.
    EXPECT_EQ(g.GetStackOutput(0, false)->Long(), 2);

    // ".vkr" files come back as they are; graph XML files are converted; a
    // value file that is no graph comes back as its root map.
    std::unique_ptr<CValueMap> same(DeserializeToVkrMap("%TELV_GRAPHMAP_DIR%/g.vkr"));
    EXPECT_EQ(Connections(*same), Connections(*map));
    // One position serves as input and output, so the converted map is just the two ports with a
    // connection between them.
    telvtest::WriteFile(dir.File("g.xml"), "<graph><stack_in>0</stack_in><stack_out>0</stack_out></graph>");
    std::unique_ptr<CValueMap> converted(DeserializeToVkrMap(dir.File("g.xml").c_str()));
    EXPECT_EQ(Connections(*converted), "0:0>1:0 ");
    telvtest::WriteFile(dir.File("v.xml"), "<config><long id=\"x\">5</long></config>");
    std::unique_ptr<CValueMap> values(DeserializeToVkrMap(dir.File("v.xml").c_str()));
    // The root element's values are at the top level of the returned map, with the element's own
    // name left out.
    EXPECT_EQ(values->Entry(CValue_Key("x"), true)->Long(), 5);

    // When both readings fail, the graph reading's failure is raised; the
    // extension is compared exactly.
    const telvtest::ThrownEx missing = telvtest::Capture([&] { delete DeserializeToVkrMap(dir.File("none.xml").c_str()); });
    EXPECT_EQ(missing.what, "Could not open file \"" + dir.File("none.xml") + "\" for reading.");
    // The content equals that of "g.vkr", which loaded above. Only the upper-case extension
    // differs, so the Io failure comes from the file being read as the other format.
    telvtest::WriteFile(dir.File("g.VKR"), telvtest::ReadFile(dir.File("g.vkr")));
    CPGraph h(10);
    EXPECT_EQ(telvtest::Capture([&] { DeserializeGraph(h, dir.File("g.VKR").c_str()); }).kind, ExKind::Io);
    // The name has to end in exactly ".vkr". The bare extension counts as a match, a longer ending
    // or a missing dot doesn't.
    EXPECT_TRUE(Impl::IsVkrFileName(".vkr"));
    EXPECT_FALSE(Impl::IsVkrFileName("a.vkrx"));
    EXPECT_FALSE(Impl::IsVkrFileName("vkr"));
}

// A node attached to a port sits on that port's node: input port k is node
// k, output port k comes after the input ports. Its connections use the
// port's position. Graph: inputs at 0 and 1, outputs at 0 and 1, one node
// that reads 1 and writes 0.
TEST_F(GraphMap, NodesLinkedToPortsSitOnTheirPortNode) {
    // The node reads position 1, written by input port 1, and writes position 0, read by output
    // port 0. This gives "1:0>n:0" and "n:0>2:0", where n is the node it sits on.
    // "OutputTargets:1" means node 2 + 1 = 3. Output port 1 reads position 1 straight from input
    // port 1, hence "1:0>3:0" in each row.
    const struct {
        const char* link;  // null: no link
        int on;            // the node that carries the linked node
        const char* connections;
    } cases[] = {
        {"InputSources:0", 0, "1:0>0:0 0:0>2:0 1:0>3:0 "},
        {"InputSources:1", 1, "1:0>1:0 1:0>2:0 1:0>3:0 "},
        {"OutputTargets:0", 2, "1:0>2:0 2:0>2:0 1:0>3:0 "},
        {"OutputTargets:1", 3, "1:0>3:0 3:0>2:0 1:0>3:0 "},
        {nullptr, 4, "1:0>4:0 4:0>2:0 1:0>3:0 "},
    };
    for (const auto& c : cases) {
        // The null link gets a text of its own, since neither the trace nor the std::string below
        // may be made from a null pointer.
        SCOPED_TRACE(c.link ? c.link : "no link");
        CPGraph g(10);
        const std::string link = c.link ? std::string(" LinkNode=\"") + c.link + "\"" : std::string();
        Read(g, "<graph><stack_in>0,1</stack_in><stack_out>0,1</stack_out><node id=\"0\" "
                "plugin=\"korlib2core::MoveElement\"" + link +
                    "><stack_in>1</stack_in><stack_out>0</stack_out></node></graph>");
        std::unique_ptr<CValueMap> vkr(CPGraphTransformToVkrMap(g));
        const CValueVector* nodes = vkr->Entry(CValue_Key("Nodes"), true)->Vector();
        // A linked node is stored inside its port and adds no entry of its own. Without a link it
        // becomes the fifth node, index 4.
        ASSERT_EQ(nodes->Size(), c.link ? 4u : 5u);
        const char* const ports[] = {"Vakaro::INPUT PORT", "Vakaro::INPUT PORT", "Vakaro::OUTPUT PORT",
                                     "Vakaro::OUTPUT PORT"};
        for (int n = 0; n < 4; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(PluginPath(*vkr, n), ports[n]);
            const CValue* linked = nodes->Entry(CValue_Key(n), true)->Map()->Entry(CValue_Key("LinkNodeMap"));
            // In the row without a link the carrier is 4, outside this loop, so none of the four
            // ports may hold a linked node.
            EXPECT_EQ(linked != nullptr, n == c.on);
        }
        const CValueMap* placed = nodes->Entry(CValue_Key(c.on), true)->Map();
        // With a link the node's map lies one level down, inside the port's map. Both forms have
        // the same layout, so the checks below serve for either.
        if (c.link) placed = placed->Entry(CValue_Key("LinkNodeMap"), true)->Map();
        EXPECT_EQ(placed->Entry(CValue_Key("PluginPath"), true)->String(), "korlib2core::MoveElement");
        EXPECT_EQ(placed->Entry(CValue_Key("inputs"), true)->Map()->Entry(CValue_Key(0), true)->Long(), 1);
        EXPECT_EQ(placed->Entry(CValue_Key("outputs"), true)->Map()->Entry(CValue_Key(0), true)->Long(), 0);
        // The attribute has been turned into the node's place in the map and isn't kept in the
        // meta map, where the other attributes stay.
        EXPECT_FALSE(placed->Entry(CValue_Key("parameters"), true)->Map()->Meta().HasEntry(CValue_Key("LinkNode")));
        EXPECT_EQ(Connections(*vkr), c.connections);
    }
}

// Every kind of port connection read from a map reaches the graph: input
// ports crossed into a node's pins, a node's outputs crossed onto the output
// ports, and an input port wired straight to an output port.
TEST_F(GraphMap, PortConnectionsOfAMapBecomeTheGraphsStackPositions) {
    const std::string kMove = "korlib2core::MoveElement";
    struct Case {
        const char* name;
        std::unique_ptr<CValueMap> map;
        std::string graphIn, graphOut;  // the built graph's "stack_in" and "stack_out"
        std::string nodeIn, nodeOut;    // its node 0's, empty: no node
    };
    std::vector<Case> cases;
    // Nodes: 0, 1 input ports, 2 the node, 3, 4 output ports.
    cases.push_back({"ports crossed through a node",
                     Map({{"in"}, {"in"}, {kMove, 2, 2}, {"out"}, {"out"}},
                         {{0, 0, 2, 1}, {1, 0, 2, 0}, {2, 0, 4, 0}, {2, 1, 3, 0}}),
                     "[0,1]", "", "[1,0]", ""});
    // Output port 0 takes input port 1 and output port 1 takes input port 0. With the inputs at
    // positions 0 and 1 this reads "[1,0]", and no node is needed for the swap.
    cases.push_back({"input port straight to the second output",
                     Map({{"in"}, {"in"}, {"out"}, {"out"}}, {{1, 0, 2, 0}, {0, 0, 3, 0}}), "[0,1]", "[1,0]", "", ""});
    // The unconnected first output keeps its place in the list as -1, so the second one is still
    // output 1.
    cases.push_back({"one output unconnected", Map({{"in"}, {"out"}, {"out"}}, {{0, 0, 2, 0}}), "[0]", "[-1,0]", "", ""});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPGraph g(10);
        DeserializeGraph(g, c.map.get());
        EXPECT_EQ(Longs(g.Parameters().Entry(CValue_Key("stack_in"), true)), c.graphIn);
        const std::string out = Longs(g.Parameters().Entry(CValue_Key("stack_out"), true));
        // Without a node the output list follows directly from the input positions and can be
        // compared as text. With a node it depends on the positions chosen for the node's outputs,
        // so it is checked against those further down.
        if (c.nodeIn.empty()) {
            EXPECT_EQ(g.NodeCount(), 0u);
            EXPECT_EQ(out, c.graphOut);
            continue;
        }
        ASSERT_EQ(g.NodeCount(), 1u);
        const CValueMap& node = g.Node(0)->Parameters();
        EXPECT_EQ(node.Entry(CValue_Key("plugin"), true)->String(), kMove);
        // Port 0 is wired to pin 1 and port 1 to pin 0. The list is ordered by pin, so it reads
        // "[1,0]".
        EXPECT_EQ(Longs(node.Entry(CValue_Key("stack_in"), true)), c.nodeIn);
        // Output port k holds what the pin wired to it wrote: here port 0
        // takes pin 1 and port 1 pin 0, at two positions of their own.
        const CValueVector* written = node.Entry(CValue_Key("stack_out"), true)->Vector();
        ASSERT_EQ(written->Size(), 2u);
        const long pin0 = written->Entry(CValue_Key(0), true)->Long(), pin1 = written->Entry(CValue_Key(1), true)->Long();
        // If both pins shared a position, the crossed order checked next would look the same as
        // the straight one.
        EXPECT_NE(pin0, pin1);
        EXPECT_EQ(out, "[" + std::to_string(pin1) + "," + std::to_string(pin0) + "]");
    }
}
