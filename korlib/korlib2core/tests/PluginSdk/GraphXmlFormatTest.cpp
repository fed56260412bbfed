// Graph XML: the writer's layout from Vakaro maps and their plans, the reader
// with its texts and sub-graphs, and the entry points that read graphs from
// files, buffers, texts and description maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CRapidxmlGraphParser.h"
#include "korlib2core/PluginSdk/CVkrMapTransformer.h"
#include "korlib2core/PluginSdk/PGraphHelpers.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "../RuntimeTestUtil.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

namespace graphxmlformattest {

using namespace TELV;
using telvtest::ExKind;

namespace {

// A graph input raised by this node goes up by one, so the run results below count the increments
// on the path: 5 through two of them gives 7.
const char* const kInc = "korlib2core::SimpleIncrement";

// A Vakaro node with the given numbers of input and output pins (-1: no map).
CValueMap* VNode(const char* plugin, int inputs, int outputs) {
    auto* node = new CValueMap();
    node->SetEntry(CValue_Key("PluginPath"), new CValueString(plugin));
    auto pins = [](int count) {
        auto* map = new CValueMap();
        for (int i = 0; i < count; ++i) map->SetEntry(CValue_Key(i), new CValueLong(0));
        return map;
    };
    // A count of 0 still adds an empty map, while -1 leaves the entry out. The ports use -1 for
    // the side they lack: an input port has no "inputs", an output port no "outputs".
    if (inputs >= 0) node->SetEntry(CValue_Key("inputs"), pins(inputs));
    if (outputs >= 0) node->SetEntry(CValue_Key("outputs"), pins(outputs));
    return node;
}

// Node numbers are positions in the "Nodes" vector, so the order in which nodes are pushed decides
// what a connection means.
CValueMap* Conn(int from, int fromPin, int to, int toPin) {
    auto* c = new CValueMap();
    c->SetEntry(CValue_Key("StartNode"), new CValueLong(from));
    c->SetEntry(CValue_Key("StartNodePin"), new CValueLong(fromPin));
    c->SetEntry(CValue_Key("EndNode"), new CValueLong(to));
    c->SetEntry(CValue_Key("EndNodePin"), new CValueLong(toPin));
    return c;
}

// in -> a chain of increments -> out; the first increment carries display
// attributes and parameters.
std::unique_ptr<CValueMap> IncrementChain(int steps) {
    // The ports take positions 0 and 1, so increment i sits at i + 2. At least one step is needed:
    // with 0 the closing connection would run from the output port to itself.
    auto map = std::make_unique<CValueMap>();
    auto* nodes = new CValueVector();
    auto* conns = new CValueVector();
    nodes->PushBack(VNode("Vakaro::INPUT PORT", -1, 1));
    nodes->PushBack(VNode("Vakaro::OUTPUT PORT", 1, -1));
    for (int i = 0; i < steps; ++i) {
        CValueMap* inc = VNode(kInc, 1, 1);
        if (i == 0) {
            // The label holds the characters that XML must escape, a less-than sign, an ampersand
            // and quotes. The later increments stay bare and show what is written for missing "ui"
            // entries.
            inc->SetEntry(CValue_Key("ui/label"), new CValueString("a<b & \"c\""));
            inc->SetEntry(CValue_Key("ui/pos-x"), new CValueDouble(12.5));
            inc->SetEntry(CValue_Key("ui/pos-y"), new CValueLong(40));
            inc->SetEntry(CValue_Key("ui/tooltip"), new CValueString("adds one"));
            inc->SetEntry(CValue_Key("parameters/Mode"), new CValueString("a"));
            inc->SetEntry(CValue_Key("parameters/On"), new CValueBool(true));
        }
        nodes->PushBack(inc);
        // The first increment is fed by the input port at 0, a later one by its predecessor at i +
        // 1. For two steps the loop gives 0 to 2 and 2 to 3, and the line after it adds 3 to 1.
        conns->PushBack(Conn(i == 0 ? 0 : i + 1, 0, i + 2, 0));
    }
    conns->PushBack(Conn(steps + 1, 0, 1, 0));
    map->SetEntry(CValue_Key("Nodes"), nodes);
    map->SetEntry(CValue_Key("Connections"), conns);
    map->SetEntry(CValue_Key("Comment"), new CValueString("increments"));
    // Parameters of the map itself, as opposed to those of a node, end up as parameters of the
    // graph. So does "Comment".
    map->SetEntry(CValue_Key("parameters/Level"), new CValueLong(3));
    return map;
}

// Takes the whole way from map to text, with the plan worked out by the library. Tests that need a
// particular plan call Impl::WriteToCPGraphXml with a hand-made one instead.
std::string Export(const CValueMap& map) {
    std::ostringstream out;
    ExportVkrMapToCPGraphXml(&map, out);
    return out.str();
}

// A plan node: "index", "dependencies" and, when pos >= 0, a conditional edge.
CValueMap* PlanNode(int index, std::initializer_list<int> deps, int pos = -1, bool compareTo = true) {
    // "dependencies" is set even when the list is empty, because the writer treats a plan node
    // without that entry as an error.
    auto* node = new CValueMap();
    node->SetEntry(CValue_Key("index"), new CValueLong(index));
    auto* list = new CValueVector();
    for (int d : deps) list->PushBack(new CValueLong(d));
    node->SetEntry(CValue_Key("dependencies"), list);
    // The slash in the keys puts both values into one map named "conditional_edge". With the
    // default pos of -1 that map is missing and compareTo has no effect.
    if (pos >= 0) {
        node->SetEntry(CValue_Key("conditional_edge/stack_pos"), new CValueLong(pos));
        node->SetEntry(CValue_Key("conditional_edge/compare_to"), new CValueBool(compareTo));
    }
    return node;
}

// The lines of the text that hold the tag.
std::vector<std::string> LinesWith(const std::string& text, const std::string& tag) {
    // Whole lines are returned, with their indentation but without the line break, so layout can
    // be compared too. The match is a plain substring search: "<graph " with its blank leaves out
    // the <graphmap> line.
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.find(tag) != std::string::npos) lines.push_back(line);
    return lines;
}

// Parses graph XML directly (no wrapping by the entry points).
void ParseText(IPGraphBuilder& builder, const std::string& text) {
    // Rapidxml parses in place and writes into the text, so it needs a changeable copy that ends
    // in a zero byte. Calling the parser directly also keeps its messages free of the "Could not
    // parse buffer" that the entry points put in front.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    Impl::CRapidxmlGraphParser().Parse(builder, copy.data());
}

const CValueMap& ParamsOf(CPGraph& g, int id) { return g.Node(id)->Parameters(); }

// Starts the library before each test. Reading a <graphmap> depends on it, because the sub-graphs
// wait in a temporary storage that exists between KorInit and KorExit.
class GraphXml : public telvtest::CoreTest {
protected:
    void SetUp() override { KorInit(0); }
};

}  // namespace

// ---- writing ----

TEST_F(GraphXml, VakaroMapBecomesTheGoldenGraphXmlAndRuns) {
    std::unique_ptr<CValueMap> map = IncrementChain(2);
    const std::string xml = Export(*map);
    // The comparison is exact, so a change of indentation, attribute order or number format in the
    // writer also needs a new golden file.
    EXPECT_EQ(xml, telvtest::ReadFile(std::string(TELV_TEST_SOURCE_DIR) + "/golden/graph_increments.xml"));

    // Well-formed, and an independent parser sees the node attributes in the
    // writer's order with the texts as they were.
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("g.xml"), xml);
    // The xmllint check depends on that program being there, while the Python check below must
    // succeed for the test to go on.
    if (telvtest::PeerPresent(telvtest::HaveProgram("xmllint"), "program xmllint")) {
        EXPECT_EQ(telvtest::RunCommand("xmllint --noout " + telvtest::ShellQuote(dir.File("g.xml"))).exitCode, 0);
    }
    // With ordered_attributes expat passes names and values alternately in one list, in document
    // order, and with entities resolved. Joining that list therefore checks the writer's attribute
    // order and its escaping in one go.
    const telvtest::CommandResult attrs = telvtest::RunPython(
        "import sys, xml.parsers.expat\n"
        "p = xml.parsers.expat.ParserCreate(); p.ordered_attributes = True\n"
        "def start(name, attrs):\n"
        "    if name == 'node': print('|'.join(attrs))\n"
        "p.StartElementHandler = start\n"
        "p.Parse(open(sys.argv[1], 'rb').read(), True)\n",
        {dir.File("g.xml")});
    ASSERT_EQ(attrs.exitCode, 0) << attrs.output;
    // The two ports do not appear as nodes: the increments at positions 2 and 3 of the map become
    // the nodes 0 and 1. The second one shows the fallbacks, 0 for the positions and empty texts
    // for label and tooltip.
    EXPECT_EQ(attrs.output,
              "id|0|plugin|korlib2core::SimpleIncrement|ui:pos-x|12.5|ui:pos-y|40|ui:label|a<b & \"c\"|ui:tooltip|adds "
              "one\n"
              "id|1|plugin|korlib2core::SimpleIncrement|ui:pos-x|0|ui:pos-y|0|ui:label||ui:tooltip|\n");

    // The same map is now read into a graph directly, without the exported text. The node count is
    // 2 because the ports turn into stack inputs and outputs instead of nodes.
    CPGraph g(10);
    DeserializeGraph(g, map.get());
    ASSERT_EQ(g.NodeCount(), 2u);
    const CValueMap& first = ParamsOf(g, 0);
    EXPECT_EQ(first.Entry(CValue_Key("Mode"), true)->String(), "a");
    // Display attributes go into the meta data of the node's parameters, under "ui", and so stay
    // apart from real parameters such as "Mode".
    EXPECT_EQ(first.Meta().Entry(CValue_Key("ui"), true)->Map()->Entry(CValue_Key("label"), true)->String(),
              "a<b & \"c\"");
    EXPECT_EQ(g.Parameters().Entry(CValue_Key("Level"), true)->Long(), 3);
    EXPECT_EQ(g.Parameters().Entry(CValue_Key("Comment"), true)->String(), "increments");
    g.SetStackInput(0, new CValueLong(5));
    // The input has to be on the stack before the run and the output is read after it. The value
    // goes 5, 6, 7.
    g.Run(-1);
    EXPECT_EQ(g.GetStackOutput(0, false)->Long(), 7);
}

// The map supplies just four nodes without pins; edges come from the plan alone. A plain node is
// joined to a dependency that is still on the frontier, and a dependency leaves the frontier once
// a plain node has followed it.
TEST_F(GraphXml, WriterPlacesPlainAndConditionalEdges) {
    CValueMap map;
    auto* nodes = new CValueVector();
    for (int i = 0; i < 4; ++i) nodes->PushBack(VNode(kInc, 0, 0));
    map.SetEntry(CValue_Key("Nodes"), nodes);

    struct Case {
        const char* name;
        // The maps here are raw pointers that pass to the plan's list when the case runs.
        std::vector<CValueMap*> plan;
        std::vector<std::string> edges;
    };
    std::vector<Case> cases;
    cases.push_back({"chain", {PlanNode(0, {}), PlanNode(1, {0}), PlanNode(2, {1})},
                     {"    <edge from=\"0\" to=\"1\"></edge>", "    <edge from=\"1\" to=\"2\"></edge>"}});
    // Node 3 names node 1 as its dependency, yet its edge starts at node 2: a conditional node is
    // attached to the node placed last. Its compareTo of false becomes the text of the condition.
    cases.push_back({"chain and a conditional node",
                     {PlanNode(0, {}), PlanNode(1, {0}), PlanNode(2, {1}), PlanNode(3, {1}, 4, false)},
                     {"    <edge from=\"0\" to=\"1\"></edge>", "    <edge from=\"1\" to=\"2\"></edge>",
                      "    <edge from=\"2\" to=\"3\">",
                      "      <if_stack datatype=\"bool\" pos=\"4\" comparison=\"equal\">false</if_stack>",
                      "    </edge>"}});
    // Two nodes that depend on node 0 only: the second follows the first
    // (node 0 left the frontier), and a node whose dependency never gets
    // placed gets no edge.
    cases.push_back({"fan and unplaceable",
                     {PlanNode(0, {}), PlanNode(1, {0}), PlanNode(2, {0}), PlanNode(3, {7})},
                     {"    <edge from=\"0\" to=\"1\"></edge>", "    <edge from=\"1\" to=\"2\"></edge>"}});
    // Both branches of a switch hang off the node placed last; the node
    // after them follows its frontier dependency.
    cases.push_back({"branches",
                     {PlanNode(0, {}), PlanNode(1, {0}, 2, true), PlanNode(2, {0}, 2, false), PlanNode(3, {0, 2})},
                     {"    <edge from=\"0\" to=\"1\">",
                      "      <if_stack datatype=\"bool\" pos=\"2\" comparison=\"equal\">true</if_stack>", "    </edge>",
                      "    <edge from=\"0\" to=\"2\">",
                      "      <if_stack datatype=\"bool\" pos=\"2\" comparison=\"equal\">false</if_stack>", "    </edge>",
                      "    <edge from=\"2\" to=\"3\"></edge>"}});
    // In the "branches" case node 2 is joined to 0 and not to 1, since node 1 is itself
    // conditional. Node 3 depends on 0 and 2; node 0 has left the frontier by then, which leaves
    // the edge from 2.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CValueMap plan;
        auto* list = new CValueVector();
        for (CValueMap* n : c.plan) list->PushBack(n);
        plan.SetEntry(CValue_Key("Nodes"), list);
        std::ostringstream out;
        int counter = 0;
        Impl::WriteToCPGraphXml(&map, &plan, out, &counter);
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        std::string line;
        // Collecting starts at the first edge and stops before </graph>, so the condition lines
        // and closing tags between edges are kept, which a search by tag would lose. This relies
        // on the writer putting the nodes before the edges.
        bool inEdges = false;
        while (std::getline(in, line)) {
            if (line.find("<edge") != std::string::npos) inEdges = true;
            if (line.find("</graph>") != std::string::npos) break;
            if (inEdges) lines.push_back(line);
        }
        EXPECT_EQ(lines, c.edges);
    }
}

TEST_F(GraphXml, WriterFailuresLeaveTheStartTagAndOneErrorLine) {
    CValueMap map;
    auto* nodes = new CValueVector();
    nodes->PushBack(VNode(kInc, 0, 0));
    map.SetEntry(CValue_Key("Nodes"), nodes);
    CValueMap plan;
    auto* list = new CValueVector();
    // The first plan node depends on itself, so at its turn nothing it could follow has been
    // placed.
    list->PushBack(PlanNode(0, {0}));
    plan.SetEntry(CValue_Key("Nodes"), list);

    // The writer does not let the exception out but prints it to the error stream. A caller sees
    // the failure in the output alone, which then ends after the start tag.
    testing::internal::CaptureStderr();
    std::ostringstream out;
    int counter = 0;
    Impl::WriteToCPGraphXml(&map, &plan, out, &counter);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.str(), "<graphmap>\n");
    // Searching backwards from position 0 can match at the start alone, so this is a test for the
    // beginning of the text.
    EXPECT_EQ(err.rfind("Exception caught at ", 0), 0u) << err;
    EXPECT_NE(err.find("Node 0 is not free of dependencies. This is not supported!"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);

    // A plan node without "dependencies" and a map without "Nodes" end the
    // same way; without a plan nothing is written at all.
    list->Entry(CValue_Key(0), true)->Map()->RemoveEntry(CValue_Key("dependencies"));
    testing::internal::CaptureStderr();
    std::ostringstream second;
    Impl::WriteToCPGraphXml(&map, &plan, second, &counter);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Exception caught at "), std::string::npos);
    EXPECT_EQ(second.str(), "<graphmap>\n");
    // One stream serves the three calls that follow. It must still be empty at the end, so a start
    // tag written by one of them would show.
    std::ostringstream none;
    Impl::WriteToCPGraphXml(&map, nullptr, none, &counter);
    Impl::WriteToCPGraphXml(nullptr, &plan, none, &counter);
    EXPECT_EQ(none.str(), "");
    CValueMap noNodes;
    ExportVkrMapToCPGraphXml(&noNodes, none);
    EXPECT_EQ(none.str(), "");
}

TEST_F(GraphXml, NestedGraphsAreWrittenDeepestFirstAndRunNested) {
    // main: in -> Graph(level 1: in -> Graph(level 2: in -> inc -> out) -> inc -> out) -> out
    auto inner = IncrementChain(1);
    // Middle level: input port 0, output port 1, the nested graph at 2 and an increment at 3. The
    // connections run 0 to 2, 2 to 3 and 3 to 1, so the value passes the inner graph before it is
    // raised here.
    auto middle = std::make_unique<CValueMap>();
    {
        auto* nodes = new CValueVector();
        nodes->PushBack(VNode("Vakaro::INPUT PORT", -1, 1));
        nodes->PushBack(VNode("Vakaro::OUTPUT PORT", 1, -1));
        CValueMap* g = VNode("korlib2core::Graph", 1, 1);
        // release() hands the inner map over to the node's map, which owns it from here on.
        g->SetEntry(CValue_Key("Graph"), inner.release());
        nodes->PushBack(g);
        nodes->PushBack(VNode(kInc, 1, 1));
        auto* conns = new CValueVector();
        conns->PushBack(Conn(0, 0, 2, 0));
        conns->PushBack(Conn(2, 0, 3, 0));
        conns->PushBack(Conn(3, 0, 1, 0));
        middle->SetEntry(CValue_Key("Nodes"), nodes);
        middle->SetEntry(CValue_Key("Connections"), conns);
    }
    CValueMap top;
    auto* nodes = new CValueVector();
    nodes->PushBack(VNode("Vakaro::INPUT PORT", -1, 1));
    nodes->PushBack(VNode("Vakaro::OUTPUT PORT", 1, -1));
    // The top level holds no increment of its own, so whatever the run adds comes from the two
    // nested levels.
    CValueMap* g = VNode("korlib2core::Graph", 1, 1);
    g->SetEntry(CValue_Key("Graph"), middle.release());
    nodes->PushBack(g);
    auto* conns = new CValueVector();
    conns->PushBack(Conn(0, 0, 2, 0));
    conns->PushBack(Conn(2, 0, 1, 0));
    top.SetEntry(CValue_Key("Nodes"), nodes);
    top.SetEntry(CValue_Key("Connections"), conns);

    const std::string xml = Export(top);
    // Ids are counted from the outside in, 1 for the graph inside main and 2 for the one inside
    // that, while the text is written from the inside out. Hence the order 2, 1, main.
    const std::vector<std::string> graphs = LinesWith(xml, "<graph ");
    ASSERT_EQ(graphs.size(), 3u) << xml;
    EXPECT_EQ(graphs[0].rfind("  <graph id=\"2\">", 0), 0u);
    EXPECT_EQ(graphs[1].rfind("  <graph id=\"1\">", 0), 0u);
    EXPECT_EQ(graphs[2].rfind("  <graph id=\"main\">", 0), 0u);
    const std::vector<std::string> sources = LinesWith(xml, "GraphSource");
    // Two references for three graphs: the parent names its sub-graph by id in "GraphSource", and
    // graph 2, written first, has no sub-graph. The first reference found is therefore the one in
    // graph 1.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0], "      <string id=\"GraphSource\">2</string>");  // inside graph 1
    EXPECT_EQ(sources[1], "      <string id=\"GraphSource\">1</string>");  // inside main

    CPGraph graph(10);
    DeserializeGraph(graph, &top);
    graph.SetStackInput(0, new CValueLong(1));
    graph.Run(-1);
    // One increment on each of the two nested levels takes the 1 to 3.
    EXPECT_EQ(graph.GetStackOutput(0, false)->Long(), 3);
    // The read leaves nothing behind in the temporary storage.
    EXPECT_TRUE(Impl::TemporaryGraphStorage()->IsEmpty());
}

// ---- reading ----

TEST_F(GraphXml, ReaderRefusesMalformedDocumentsWithItsTexts) {
    // The 300 nested tags are all closed again, so the document is well-formed and the depth limit
    // of 256 is the one reason to refuse it.
    std::string nested = "<graph>";
    for (int i = 0; i < 300; ++i) nested += "<a>";
    for (int i = 0; i < 300; ++i) nested += "</a>";
    nested += "</graph>";
    // The expected text is compared as a beginning, which leaves room for details that follow it,
    // such as those after "Rapidxml parse error: ".
    struct Case {
        const char* name;
        std::string text;
        ExKind kind;
        std::string what;
    };
    // Faults in the document's outer shape give Io, faults met while a graph is being read give
    // Generic. Both spellings of a tag count as the same one, so <stack_in> with <StackIn> is a
    // duplicate. In the case of the sub-graphs inside each other, main uses neither of them, and
    // the circle is refused all the same.
    const std::vector<Case> cases = {
        {"no element", "<!-- nothing -->", ExKind::Io, "No valid graph data found in file!"},
        {"wrong top", "<graphs/>", ExKind::Io,
         "The graph must have a '<graph>' or '<graphmap>' tag as topmost element (was: 'graphs' instead)!"},
        {"graphmap child", "<graphmap><group/></graphmap>", ExKind::Io,
         "A <graphmap> tag may only contain <graph> subtags (was: 'group')!"},
        {"graphmap id", "<graphmap><graph/></graphmap>", ExKind::Io,
         "A <graph> tag inside a <graphmap> is missing the 'id' attribute!"},
        {"no main", "<graphmap><graph id=\"1\"/></graphmap>", ExKind::Io,
         "The 'main' graph is missing from the <graphmap>!"},
        {"node id", "<graph><node plugin=\"x\"/></graph>", ExKind::Generic,
         "Required 'id' attribute is missing from a <node>!"},
        {"node plugin", "<graph><node id=\" 3\"/></graph>", ExKind::Generic,
         "Required 'plugin' attribute is missing from the <node>: '3'!"},
        {"edge from", "<graph><edge to=\"1\"/></graph>", ExKind::Generic,
         "Required 'from' attribute is missing from an <edge>!"},
        {"edge to", "<graph><edge from=\"1\"/></graph>", ExKind::Generic,
         "Required 'to' attribute is missing from an <edge>!"},
        {"negative to", "<graph><edge from=\"0\" to=\"-1\"/></graph>", ExKind::Generic,
         "Invalid 'to'-node: Id must be non-negative!"},
        {"comparison",
         "<graph><node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"/><node id=\"1\" "
         "plugin=\"korlib2core::SimpleIncrement\"/><edge from=\"0\" to=\"1\"><if_stack pos=\"1\">1</if_stack></edge>"
         "</graph>",
         ExKind::Generic, "Required 'comparison' attribute is missing from an <edge> node!"},
        {"yield",
         "<graph><node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"/><node id=\"1\" "
         "plugin=\"korlib2core::SimpleIncrement\"/><edge from=\"0\" to=\"1\"><if_map comparison=\"equal\" "
         "entry=\"x\" yield_false_if_no_data=\"yes\">1</if_map></edge></graph>",
         ExKind::Generic,
         "Invalid value for 'yield_false_if_no_data' attribute in <if_map> (must be either 'true' or 'false')!"},
        {"entry",
         "<graph><node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"/><node id=\"1\" "
         "plugin=\"korlib2core::SimpleIncrement\"/><edge from=\"0\" to=\"1\"><IfMap "
         "comparison=\"equal\">1</IfMap></edge></graph>",
         ExKind::Generic, "Required 'entry' attribute is missing from an <if_map> node!"},
        {"pos",
         "<graph><node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"/><node id=\"1\" "
         "plugin=\"korlib2core::SimpleIncrement\"/><edge from=\"0\" to=\"1\"><IfStack "
         "comparison=\"equal\">1</IfStack></edge></graph>",
         ExKind::Generic, "Required 'pos' attribute is missing from an <if_stack> node!"},
        {"param name", "<graph><param>1</param></graph>", ExKind::Generic,
         "Required 'name' attribute is missing from a <param>!"},
        {"two stack_in", "<graph><stack_in>1</stack_in><StackIn>2</StackIn></graph>", ExKind::Generic,
         "Only one <stack_in> allowed per <node>!"},
        {"two stack_out", "<graph><node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"><stack_out>1</stack_out>"
                          "<StackOut>2</StackOut></node></graph>",
         ExKind::Generic, "Only one <stack_out> allowed per <node>!"},
        {"unsupported type", "<graph><param name=\"x\" datatype=\"MAP\">1</param></graph>", ExKind::Generic,
         "An unsupported type was provided!"},
        {"sub-graph used twice",
         "<graphmap><graph id=\"main\"><node id=\"0\" plugin=\"korlib2core::Graph\"><string "
         "id=\"GraphSource\">1</string></node><node id=\"1\" plugin=\"korlib2core::Graph\"><string "
         "id=\"GraphSource\">1</string></node></graph><graph id=\"1\"/></graphmap>",
         ExKind::Generic, "The <graph> '1' is used by more than one <node>!"},
        {"sub-graphs inside each other",
         "<graphmap><graph id=\"main\"/><graph id=\"1\"><node id=\"0\" plugin=\"korlib2core::Graph\"><string "
         "id=\"GraphSource\">2</string></node></graph><graph id=\"2\"><node id=\"0\" "
         "plugin=\"korlib2core::Graph\"><string id=\"GraphSource\">1</string></node></graph></graphmap>",
         ExKind::Generic, "The <graph> '1' cannot be a node inside itself!"},
        {"syntax", "<graph><node id=0/></graph>", ExKind::Generic, "Rapidxml parse error: "},
        {"too deep", nested, ExKind::Io, "The graph document is nested deeper than 256 levels!"},
    };
    // Failures inside a graph's reading come out as plain CException copies.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh graph per case keeps what a failed read may have left behind out of the next
        // one.
        CPGraph g(4);
        const telvtest::ThrownEx t = telvtest::Capture([&] { ParseText(g, c.text); });
        ASSERT_TRUE(t.family) << t.other;
        EXPECT_EQ(t.kind, c.kind) << t.what;
        // If the real message is shorter than the expected one, substr returns what there is and
        // the comparison fails instead of throwing.
        EXPECT_EQ(t.what.substr(0, c.what.size()), c.what) << t.what;
    }
}

TEST_F(GraphXml, ReaderBuildsNodesParametersAndConditions) {
    // The edge from 0 to 7 stands before the tag of node 7, so edges may name nodes that come
    // later in the text. Old and new spellings are mixed on purpose, and the unknown <other/>
    // inside the edge is expected to be skipped without adding a condition.
    const std::string text =
        "<?xml version=\"1.0\"?>\n<!-- a graph -->\n"
        "<graph>\n"
        "  <stack_in>2,5</stack_in>\n"
        "  <StackOut><long>2</long><long>5</long></StackOut>\n"
        "  <param name=\"x\" datatype=\"LONG\">0x10</param>\n"
        "  <param name=\"empty\" datatype=\"long\"></param>\n"
        "  <param name=\"untyped\">1.5</param>\n"
        "  <string id=\"Mode\">a&amp;b</string>\n"
        "  <node id=\"0\" plugin=\"korlib2core::SimpleIncrement\" ui:label=\"first &lt;one&gt;\" ui:pos-x=\"3\">\n"
        "    <stack_in>1</stack_in>\n"
        "    <long id=\"Size\">5</long>\n"
        "  </node>\n"
        "  <edge from=\"0\" to=\"7\">\n"
        "    <if_map comparison=\"notequal\" entry=\"Mode\" YieldFalseIfNoData=\"false\">b</if_map>\n"
        "    <IfStack comparison=\"greater\" pos=\"4\" datatype=\"double\">2.5</IfStack>\n"
        "    <other/>\n"
        "  </edge>\n"
        "  <node id=\"7\" plugin=\"korlib2core::MoveElement\"/>\n"
        "  <edge from=\"7\" to=\"0\"><if_map comparison=\"equal\" entry=\"a/b\" yfind=\"false\" "
        "YieldFalseIfNoData=\"true\"/></edge>\n"
        "</graph>\n";
    CPGraph g(10);
    ParseText(g, text);

    const CValueMap& p = g.Parameters();
    const CValueVector* in = p.Entry(CValue_Key("stack_in"), true)->Vector();
    const CValueVector* out = p.Entry(CValue_Key("stack_out"), true)->Vector();
    ASSERT_EQ(in->Size(), 2u);
    ASSERT_EQ(out->Size(), 2u);
    // A comma-separated text and a list of typed elements lead to the same vector, here 2 and 5.
    for (unsigned int i = 0; i < 2; ++i) {
        EXPECT_EQ(in->Entry(CValue_Key(i), true)->Long(), i == 0 ? 2 : 5);
        EXPECT_EQ(out->Entry(CValue_Key(i), true)->Long(), i == 0 ? 2 : 5);
    }
    EXPECT_EQ(p.Entry(CValue_Key("x"), true)->GenericType(), CValue::VALTYPE_LONG);
    // The datatype is accepted in capitals and the number in hexadecimal: 0x10 is 16.
    EXPECT_EQ(p.Entry(CValue_Key("x"), true)->Long(), 16);
    // A parameter with an empty text is left out altogether; it does not become 0.
    EXPECT_FALSE(p.HasEntry(CValue_Key("empty")));
    // Without a datatype the text decides the type, and 1.5 becomes a double.
    EXPECT_EQ(p.Entry(CValue_Key("untyped"), true)->GenericType(), CValue::VALTYPE_DOUBLE);
    EXPECT_EQ(p.Entry(CValue_Key("Mode"), true)->String(), "a&b");

    ASSERT_EQ(g.NodeCount(), 2u);
    const CValueMap& node = ParamsOf(g, 0);
    EXPECT_EQ(node.Entry(CValue_Key("plugin"), true)->String(), "korlib2core::SimpleIncrement");
    // A single number stays a plain value, whereas "2,5" above became a vector.
    EXPECT_EQ(node.Entry(CValue_Key("stack_in"), true)->Long(), 1);
    EXPECT_EQ(node.Entry(CValue_Key("Size"), true)->Long(), 5);
    // The part of the attribute name before the colon becomes the map "ui" and the rest the key in
    // it. Attributes without that prefix, such as id, must not show up in the meta data.
    const CValueMap* ui = node.Meta().Entry(CValue_Key("ui"), true)->Map();
    EXPECT_EQ(ui->Entry(CValue_Key("label"), true)->String(), "first <one>");
    EXPECT_TRUE(ui->HasEntry(CValue_Key("pos-x")));
    EXPECT_FALSE(node.Meta().HasEntry(CValue_Key("id")));

    // Conditions: kind, operands and the yield flag (the first of the three
    // attribute spellings that is present counts).
    const Impl::StPGraphElement* first = nullptr;
    const Impl::StPGraphElement* second = nullptr;
    // The conditional expression picks which of the two pointers is assigned: node 0 goes to
    // first, another id to second. The checks thus do not depend on the order of the nodes.
    for (auto it = g.NodesBegin(); it != g.NodesEnd(); ++it) (it->first == 0 ? first : second) = &it->second;
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->edges.size(), 1u);
    const Impl::StPGraphEdge& edge = *first->edges.begin()->second;
    EXPECT_EQ(edge.target, 7);
    // The conditions keep the order of their tags, so index 0 is the <if_map> and index 1 the
    // <IfStack>.
    ASSERT_EQ(edge.conditions.size(), 2u);
    const Impl::StPGraphEdgeCondition& onMap = edge.conditions[0];
    EXPECT_EQ(onMap.comparison, Impl::StPGraphEdgeCondition::CMP_NOTEQUAL);
    EXPECT_EQ(onMap.operand1Type, Impl::StPGraphEdgeCondition::OP_PARAM);
    // For a parameter condition the first operand holds the name of the entry. Its value is looked
    // up when the graph runs.
    EXPECT_EQ(onMap.operand1Value->String(), "Mode");
    EXPECT_EQ(onMap.operand2Value->String(), "b");
    EXPECT_FALSE(onMap.yieldFalseIfNoData);
    const Impl::StPGraphEdgeCondition& onStack = edge.conditions[1];
    EXPECT_EQ(onStack.comparison, Impl::StPGraphEdgeCondition::CMP_GREATER);
    EXPECT_EQ(onStack.operand1Type, Impl::StPGraphEdgeCondition::OP_STACK);
    EXPECT_EQ(onStack.operand1Value->String(), "4");
    EXPECT_EQ(onStack.operand2Value->GenericType(), CValue::VALTYPE_DOUBLE);
    // This tag has no yield attribute, so true is the default.
    EXPECT_TRUE(onStack.yieldFalseIfNoData);
    // The tag carries yfind="false" next to YieldFalseIfNoData="true". The result is true, so the
    // long spelling goes before yfind.
    const Impl::StPGraphEdgeCondition& back = second->edges.begin()->second->conditions.at(0);
    EXPECT_TRUE(back.yieldFalseIfNoData);
    EXPECT_EQ(back.operand2Value, nullptr);  // no text, no constant
}

TEST_F(GraphXml, SubGraphsOfAGraphmapAndOfFiles) {
    telvtest::TempDir dir;
    // A graph file that the main graph names by path: it is not in the
    // graphmap, so the node's fresh graph loads the file.
    telvtest::WriteFile(dir.File("inner.xml"),
                        "<graph><stack_in>0</stack_in><stack_out>0</stack_out>"
                        "<node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"><stack_in>0</stack_in></node></graph>");
    // Node 0 finds its sub-graph in the <graphmap> by the id 1, node 1 loads inner.xml by its
    // path. Both spellings, GraphSource and graph_source, are used, and the second <graph> with
    // the id 1 tests how duplicates are handled.
    const std::string text =
        "<graphmap>\n"
        "  <graph id=\"main\"><stack_in>0</stack_in><stack_out>0</stack_out>\n"
        "    <node id=\"0\" plugin=\"korlib2core::Graph\"><stack_in>0</stack_in><stack_out>0</stack_out>"
        "<string id=\"GraphSource\">1</string></node>\n"
        "    <node id=\"1\" plugin=\"korlib2core::Graph\"><stack_in>0</stack_in><stack_out>0</stack_out>"
        "<string id=\"graph_source\">" +
        dir.File("inner.xml") +
        "</string></node>\n"
        "    <edge from=\"0\" to=\"1\"/>\n"
        "  </graph>\n"
        "  <graph id=\"1\"><stack_in>0</stack_in><stack_out>0</stack_out>\n"
        "    <node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"><stack_in>0</stack_in></node>\n"
        "    <node id=\"1\" plugin=\"korlib2core::SimpleIncrement\"><stack_in>0</stack_in></node>\n"
        "    <edge from=\"0\" to=\"1\"/>\n"
        "  </graph>\n"
        "  <graph id=\"1\"><node id=\"0\" plugin=\"korlib2core::MoveElement\"/></graph>\n"
        "</graphmap>\n";
    CPGraph g(10);
    DeserializeGraphString(g, text.c_str());
    CPGraph* sub = dynamic_cast<CPGraph*>(g.Node(0));
    ASSERT_NE(sub, nullptr);
    // Two nodes identify the first definition, since the duplicate holds a single one.
    EXPECT_EQ(sub->NodeCount(), 2u);  // the first graph "1", not the second
    // The reference is used up while the graph is read and does not remain among the sub-graph's
    // parameters.
    EXPECT_FALSE(sub->Parameters().HasEntry(CValue_Key("GraphSource")));
    g.SetStackInput(0, new CValueLong(10));
    g.Run(-1);
    // The two increments of graph 1 take 10 to 12, and the one from the file makes it 13.
    EXPECT_EQ(g.GetStackOutput(0, false)->Long(), 13);
    EXPECT_TRUE(Impl::TemporaryGraphStorage()->IsEmpty());

    // A graphmap needs the temporary storage of a started library.
    KorExit();
    // The graph is made after the library was shut down, so the parser finds no storage for the
    // <graph> and must say so.
    CPGraph h(4);
    EXPECT_EQ(telvtest::Capture([&] { ParseText(h, "<graphmap><graph id=\"main\"/></graphmap>"); }).what,
              "Could not put <graph> into temporary storage! Did you properly call KorInit()?");
}

// ---- entry points ----

TEST_F(GraphXml, EntryPointsReportFilesAndBuffersTheyCannotRead) {
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("empty.xml"), "");
    telvtest::WriteFile(dir.File("bad.xml"), "<graphs/>");
    CPGraph g(4);
    // Emptiness is reported by source: an empty file is an Io error, while an empty buffer or text
    // is a bad parameter. A directory gives the same message as a missing file. The third text in
    // the first row is the place that the exception names.
    telvtest::ExpectExceptionTable({
        {"missing file", [&] { Impl::DeserializeAsCPGraph(g, dir.File("none.xml").c_str()); },
         {ExKind::Io, "Could not open file \"" + dir.File("none.xml") + "\" for reading.",
          "TELV::Impl::DeserializeAsCPGraph"}},
        {"directory", [&] { Impl::DeserializeAsCPGraph(g, dir.Path().c_str()); },
         {ExKind::Io, "Could not open file \"" + dir.Path() + "\" for reading."}},
        {"empty file", [&] { DeserializeGraph(g, dir.File("empty.xml").c_str()); }, {ExKind::Io, "File is empty"}},
        {"empty buffer", [&] { Impl::DeserializeAsCPGraph(g, CBuffer()); },
         {ExKind::BadParam, "Invalid buffer argument"}},
        {"empty text", [&] { DeserializeGraphString(g, ""); }, {ExKind::BadParam, "Invalid buffer argument"}},
    });

    const std::string root =
        "The graph must have a '<graph>' or '<graphmap>' tag as topmost element (was: 'graphs' instead)!";
    const telvtest::ThrownEx file = telvtest::Capture([&] { DeserializeGraph(g, dir.File("bad.xml").c_str()); });
    EXPECT_EQ(file.kind, ExKind::Io);
    // Just the first line of the message is compared. Without a line break find returns npos and
    // substr keeps the whole text, so the check works either way.
    EXPECT_EQ(file.what.substr(0, file.what.find('\n')),
              "Could not parse contents of file '" + dir.File("bad.xml") + "': '" + root + "'");
    // The wrapped exception must still name the parser, so that the original place of the failure
    // is not lost behind the entry point's message.
    EXPECT_NE(file.formatted.find("TELV::Impl::CRapidxmlGraphParser::Parse"), std::string::npos);
    const telvtest::ThrownEx buffer = telvtest::Capture([&] { DeserializeGraphString(g, "<graphs/>"); });
    EXPECT_EQ(buffer.kind, ExKind::Io);
    EXPECT_EQ(buffer.what.substr(0, buffer.what.find('\n')), "Could not parse buffer");
    // For a buffer the first line says nothing about the cause, as there is no file name to give;
    // the parser's text is found in the formatted output instead.
    EXPECT_NE(buffer.formatted.find(root), std::string::npos);
}

TEST_F(GraphXml, BuffersAndTextsAreReadAsValueDocumentsFirst) {
    // Graph XML in a text: the caller's text stays as it was.
    const std::string xml = "<graph><node id=\"2\" plugin=\"korlib2core::SimpleIncrement\" ui:label=\"a&amp;b\"/></graph>";
    // The text is changeable on purpose. Parsing it in place would resolve the &amp; and set zero
    // bytes after names and values, and the comparison with xml below would notice.
    std::vector<char> text(xml.begin(), xml.end());
    text.push_back('\0');
    CPGraph g(4);
    DeserializeGraphString(g, text.data());
    EXPECT_EQ(std::string(text.data()), xml);
    EXPECT_EQ(g.NodeCount(), 1u);
    EXPECT_NE(g.Node(2), nullptr);

    // A buffer that ends in a zero byte is parsed in place.
    CBuffer inPlace(text.size());
    std::memcpy(inPlace.Ptr(), text.data(), text.size());
    DeserializeGraph(g, inPlace);
    EXPECT_EQ(g.NodeCount(), 1u);

    // An XML value document with a description map, and one with a Vakaro map.
    DeserializeGraphString(g,
                           "<config><map id=\"Node_03\"><string id=\"Plugin\">korlib2core::SimpleIncrement</string>"
                           "</map><long id=\"Param_Level\">4</long></config>");
    // The count stays at 1 although the graph held node 2 before: reading replaces the old nodes.
    // "Node_03" gives the id 3, and "Param_Level" gives the graph parameter "Level".
    EXPECT_EQ(g.NodeCount(), 1u);
    EXPECT_NE(g.Node(3), nullptr);
    EXPECT_EQ(g.Parameters().Entry(CValue_Key("Level"), true)->Long(), 4);
    // A document with "Nodes" and "Connections" is taken for a Vakaro map. Its single node gets
    // the id 0 from its position in the vector, and "PluginPath" becomes the parameter "plugin".
    DeserializeGraphString(g,
                           "<config><vector id=\"Nodes\"><map><string id=\"PluginPath\">korlib2core::MoveElement"
                           "</string></map></vector><vector id=\"Connections\"/></config>");
    ASSERT_EQ(g.NodeCount(), 1u);
    EXPECT_EQ(g.Node(0)->Parameters().Entry(CValue_Key("plugin"), true)->String(), "korlib2core::MoveElement");
}

TEST_F(GraphXml, DescriptionMapsBuildNodesEdgesAndParameters) {
    CValueMap map;
    // The slash creates the map "Node_00" with the entry "Plugin" inside. The two digits are the
    // node id, and the prefix "Param_" is cut off, so "Param_Size" becomes "Size".
    map.SetEntry(CValue_Key("Node_00/Plugin"), new CValueString(kInc));
    map.SetEntry(CValue_Key("Node_00/Param_Size"), new CValueLong(5));
    map.SetEntry(CValue_Key("Node_00/StackIn"), new CValueLong(0));
    map.SetEntry(CValue_Key("Node_00/stack_in"), new CValueLong(2));  // later in key order: replaces StackIn
    map.SetEntry(CValue_Key("Node_00/Other"), new CValueLong(9));     // ignored
    map.SetEntry(CValue_Key("Node_01/Plugin"), new CValueString("korlib2core::MoveElement"));
    map.SetEntry(CValue_Key("Node_01/StackOut"), new CValueLong(3));
    map.SetEntry(CValue_Key("Param_Mode"), new CValueString("a"));
    map.SetEntry(CValue_Key("stack_out"), new CValueLong(1));
    map.SetEntry(CValue_Key("Stacksize"), new CValueLong(4));
    // A condition is a vector of the comparison, the constant and an optional yield flag. This one
    // leaves the flag out, the one for "IfMap_Level" sets it to false.
    auto* cond = new CValueVector();
    cond->PushBack(new CValueString("equal"));
    cond->PushBack(new CValueBool(true));
    map.SetEntry(CValue_Key("Edge_00->01", true, true), new CValueMap());
    map.Entry(CValue_Key("Edge_00->01", true, true), true)->Map()->SetEntry(CValue_Key("IfStack_03"), cond);
    auto* onMap = new CValueVector();
    onMap->PushBack(new CValueString("less"));
    onMap->PushBack(new CValueLong(2));
    onMap->PushBack(new CValueBool(false));
    map.Entry(CValue_Key("Edge_00->01", true, true), true)->Map()->SetEntry(CValue_Key("IfMap_Level"), onMap);

    CValueMap outer;
    // The description may sit inside an outer map. The copy is needed because map is a local
    // object that the outer map could not own.
    outer.SetEntry(CValue_Key("PluginGraph"), new CValueMap(map));
    // If this empty map were chosen instead, the graph would end up without nodes.
    outer.SetEntry(CValue_Key("plugin_graph"), new CValueMap());  // "PluginGraph" counts
    CPGraph g(2);
    DeserializeGraph(g, &outer);

    ASSERT_EQ(g.NodeCount(), 2u);
    const CValueMap& p0 = ParamsOf(g, 0);
    EXPECT_EQ(p0.Entry(CValue_Key("Size"), true)->Long(), 5);
    EXPECT_EQ(p0.Entry(CValue_Key("stack_in"), true)->Long(), 2);
    EXPECT_FALSE(p0.HasEntry(CValue_Key("Other")));
    EXPECT_EQ(ParamsOf(g, 1).Entry(CValue_Key("stack_out"), true)->Long(), 3);
    EXPECT_EQ(g.Parameters().Entry(CValue_Key("Mode"), true)->String(), "a");
    EXPECT_EQ(g.Parameters().Entry(CValue_Key("stack_out"), true)->Long(), 1);
    // "Stacksize" overrides the 2 that the constructor was given.
    EXPECT_EQ(g.StackSize(), 4);

    const Impl::StPGraphElement& e0 = g.NodesBegin()->second;
    ASSERT_EQ(e0.edges.size(), 1u);
    const Impl::StPGraphEdge& edge = *e0.edges.begin()->second;
    EXPECT_EQ(edge.target, 1);
    ASSERT_EQ(edge.conditions.size(), 2u);
    // Conditions in key order: "IfMap_Level" (11 characters) after "IfStack_03" (10).
    EXPECT_EQ(edge.conditions[0].operand1Type, Impl::StPGraphEdgeCondition::OP_STACK);
    // The digits of "IfStack_03" are read as a number, so the leading zero is gone.
    EXPECT_EQ(edge.conditions[0].operand1Value->String(), "3");
    EXPECT_TRUE(edge.conditions[0].operand2Value->Bool());
    EXPECT_EQ(edge.conditions[1].operand1Type, Impl::StPGraphEdgeCondition::OP_PARAM);
    // For a parameter condition the rest of the key after "IfMap_" is the parameter's name.
    EXPECT_EQ(edge.conditions[1].operand1Value->String(), "Level");
    EXPECT_EQ(edge.conditions[1].comparison, Impl::StPGraphEdgeCondition::CMP_LESS);
    EXPECT_FALSE(edge.conditions[1].yieldFalseIfNoData);
}

TEST_F(GraphXml, DescriptionMapsRefuseKeysOutsideTheirForm) {
    // Builds a map with one complete node under the given key, so that a refusal is due to the key
    // and not to the node's contents.
    auto withNode = [](const char* key) {
        auto m = std::make_unique<CValueMap>();
        m->SetEntry(CValue_Key(key, true, true), new CValueMap());
        m->Entry(CValue_Key(key, true, true), true)->Map()->SetEntry(CValue_Key("Plugin"), new CValueString(kInc));
        return m;
    };
    // Both nodes exist and the condition's vector is complete, which leaves the edge key or the
    // condition key as the cause of a failure. A null condition gives an edge without conditions.
    auto withEdge = [](const char* key, const char* condition) {
        auto m = std::make_unique<CValueMap>();
        m->SetEntry(CValue_Key("Node_00/Plugin"), new CValueString(kInc));
        m->SetEntry(CValue_Key("Node_01/Plugin"), new CValueString(kInc));
        auto* edge = new CValueMap();
        if (condition) {
            auto* v = new CValueVector();
            v->PushBack(new CValueString("equal"));
            v->PushBack(new CValueLong(1));
            edge->SetEntry(CValue_Key(condition, true, true), v);
        }
        m->SetEntry(CValue_Key(key, true, true), edge);
        return m;
    };
    struct Case {
        const char* name;
        std::unique_ptr<CValueMap> map;
        ExKind kind;
        const char* what;
    };
    std::vector<Case> cases;
    // "Node_0" is too short to count as a node key and falls under unknown entries, whereas
    // "Node_0A" has the right length and fails on its digits. The two cases therefore expect
    // different messages.
    cases.push_back({"short node key", withNode("Node_0"), ExKind::Io, "Invalid entry found (must obey specs)"});
    cases.push_back({"node digits", withNode("Node_0A"), ExKind::Io,
                     "Subnode has invalid index (must be between 0 and 99)."});
    cases.push_back({"from digits", withEdge("Edge_0A->01", nullptr), ExKind::Io,
                     "'From'-Node has invalid index (must be between 0 and 99)."});
    cases.push_back({"to digits", withEdge("Edge_00->1x", nullptr), ExKind::Io,
                     "'To'-Node has invalid index (must be between 0 and 99)."});
    cases.push_back({"condition kind", withEdge("Edge_00->01", "IfXyz_1"), ExKind::Io, "Invalid edge condition type"});
    // A stack condition needs two digits, as in "IfStack_03"; with one digit the key is refused
    // like an unknown kind.
    cases.push_back({"stack condition digits", withEdge("Edge_00->01", "IfStack_3"), ExKind::Io,
                     "Invalid edge condition type"});
    // The key is well-formed, so this failure comes from adding the edge to the graph, and its
    // kind is BadParam instead of Io.
    cases.push_back({"edge from a missing node", withEdge("Edge_05->00", nullptr), ExKind::BadParam,
                     "'From'-node does not exist!"});
    cases.push_back({"other key", withNode("Node_00"), ExKind::Io, "Invalid entry found (must obey specs)"});
    // cases.back() changes the map that was just pushed: the node is fine, and the extra key
    // "Graph" is what must be refused.
    cases.back().map->SetEntry(CValue_Key("Graph"), new CValueLong(1));
    // Null as the expected text means that the kind alone is checked.
    cases.push_back({"no plugin", withNode("Node_00"), ExKind::NoData, nullptr});
    cases.back().map->Entry(CValue_Key("Node_00"), true)->Map()->RemoveEntry(CValue_Key("Plugin"));
    cases.push_back({"not a node", withNode("Node_00"), ExKind::Generic,
                     "The plugin 'korlib2core::ValueMap' is not a processing node!"});
    cases.back().map->SetEntry(CValue_Key("Node_00/Plugin"), new CValueString("korlib2core::ValueMap"));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPGraph g(2);
        // The inner function is called directly with the bare description map, so neither an outer
        // "PluginGraph" map nor the Vakaro form plays a part.
        const telvtest::ThrownEx t = telvtest::Capture([&] { Impl::DeserializeAsCPGraph(g, c.map.get()); });
        ASSERT_TRUE(t.family) << t.other;
        EXPECT_EQ(t.kind, c.kind) << t.what;
        if (c.what) {
            EXPECT_EQ(t.what, c.what);
        }
    }
}

// A condition on a graph parameter that does not exist: the run fails with
// the parameter map's error whatever the yield flag says; the flag covers
// operands without a valid type only.
TEST_F(GraphXml, MapConditionsOnMissingParametersFailTheRun) {
    for (const char* yield : {"true", "false"}) {
        SCOPED_TRACE(yield);
        CPGraph g(4);
        ParseText(g, std::string("<graph><long id=\"Level\">2</long>"
                                 "<node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"/>"
                                 "<node id=\"1\" plugin=\"korlib2core::SimpleIncrement\"/>"
                                 "<edge from=\"0\" to=\"1\"><if_map comparison=\"equal\" entry=\"Missing\" "
                                 "yield_false_if_no_data=\"") +
                         yield + "\">1</if_map></edge></graph>");
        // Building the graph succeeds although "Missing" is nowhere defined, because the name is
        // first looked up when the edge is tested during the run.
        const telvtest::ThrownEx t = telvtest::Capture([&] { g.Run(-1); });
        ASSERT_TRUE(t.family) << t.other;
        EXPECT_NE(t.what.find("Missing"), std::string::npos) << t.what;
    }
    // An existing parameter is compared as usual.
    CPGraph g(4);
    ParseText(g, "<graph><long id=\"Level\">2</long>"
                 "<node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"/>"
                 "<node id=\"1\" plugin=\"korlib2core::SimpleIncrement\"/>"
                 "<edge from=\"0\" to=\"1\"><if_map comparison=\"greater\" entry=\"Level\" datatype=\"long\">5"
                 "</if_map></edge></graph>");
    // 2 is not greater than 5, so the edge stays closed: node 0 runs and node 1 does not, which
    // the two counters show.
    g.Run(-1);
    EXPECT_EQ(g.Node(0)->Parameters().Entry(CValue_Key("Counter"), true)->Long(), 1);
    EXPECT_EQ(g.Node(1)->Parameters().Entry(CValue_Key("Counter"), true)->Long(), 0);
    // The condition reads the parameter anew in each run. With 9 in place of 2 the same edge opens
    // and node 1 runs for the first time.
    g.Parameters().SetEntry(CValue_Key("Level"), new CValueLong(9));
    g.Run(-1);
    EXPECT_EQ(g.Node(1)->Parameters().Entry(CValue_Key("Counter"), true)->Long(), 1);
}

// Settings that a graph leaves out take their defaults: a map condition
// without a yield attribute (or a description map's condition without its
// third entry) yields false when its data is missing, a constant without
// "datatype" is read as an untyped value.
TEST_F(GraphXml, ConditionsLeftWithoutTheirSettingsTakeTheDefaults) {
    const std::string nodes = "<node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"/>"
                              "<node id=\"1\" plugin=\"korlib2core::SimpleIncrement\"/>";
    // The returned function outlives this call, so it keeps its own copy of condition. nodes
    // belongs to the test and lives long enough to be held by reference.
    auto fromXml = [&](const std::string& condition) {
        return [condition, &nodes](CPGraph& g) {
            ParseText(g, "<graph>" + nodes + "<edge from=\"0\" to=\"1\">" + condition + "</edge></graph>");
        };
    };
    // A description map whose one condition is ["less", 2] and, when given, the yield flag.
    auto fromMap = [](int yieldEntry) {
        // -1 leaves the third entry out, 0 stores false and 1 stores true. This separates a
        // missing flag from one that is given as false.
        return [yieldEntry](CPGraph& g) {
            CValueMap map;
            map.SetEntry(CValue_Key("Node_00/Plugin"), new CValueString(kInc));
            map.SetEntry(CValue_Key("Node_01/Plugin"), new CValueString(kInc));
            auto* condition = new CValueVector();
            condition->PushBack(new CValueString("less"));
            condition->PushBack(new CValueLong(2));
            if (yieldEntry >= 0) condition->PushBack(new CValueBool(yieldEntry == 1));
            map.SetEntry(CValue_Key("Edge_00->01", true, true), new CValueMap());
            map.Entry(CValue_Key("Edge_00->01", true, true), true)->Map()->SetEntry(CValue_Key("IfMap_Level"), condition);
            Impl::DeserializeAsCPGraph(g, &map);
        };
    };
    // The untyped constants show that the text decides the type: 2.5 becomes a double and 7 a
    // long. The short spelling yfind works when it is the only one present.
    const struct {
        const char* name;
        std::function<void(CPGraph&)> build;
        bool yield;
        CValue::EnValType constantKind;
    } cases[] = {
        {"xml, no yield attribute", fromXml("<if_map comparison=\"equal\" entry=\"Level\" datatype=\"long\">5</if_map>"),
         true, CValue::VALTYPE_LONG},
        {"xml, yield given false",
         fromXml("<if_map comparison=\"equal\" entry=\"Level\" datatype=\"long\" yfind=\"false\">5</if_map>"), false,
         CValue::VALTYPE_LONG},
        {"xml, no datatype", fromXml("<if_map comparison=\"equal\" entry=\"Level\">2.5</if_map>"), true,
         CValue::VALTYPE_DOUBLE},
        {"xml, stack condition without datatype", fromXml("<if_stack comparison=\"equal\" pos=\"1\">7</if_stack>"),
         true, CValue::VALTYPE_LONG},
        {"map, no third entry", fromMap(-1), true, CValue::VALTYPE_LONG},
        {"map, third entry false", fromMap(0), false, CValue::VALTYPE_LONG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPGraph g(4);
        c.build(g);
        ASSERT_EQ(g.NodeCount(), 2u);
        const Impl::StPGraphElement& from = g.NodesBegin()->second;
        ASSERT_EQ(from.edges.size(), 1u);
        const Impl::StPGraphEdge& edge = *from.edges.begin()->second;
        EXPECT_EQ(edge.target, 1);
        ASSERT_EQ(edge.conditions.size(), 1u);
        EXPECT_EQ(edge.conditions[0].yieldFalseIfNoData, c.yield);
        // Stops the case here if the constant is missing, since the next line reads through the
        // pointer.
        ASSERT_NE(edge.conditions[0].operand2Value, nullptr);
        EXPECT_EQ(edge.conditions[0].operand2Value->GenericType(), c.constantKind);
    }
}

// What a plan or a Vakaro node leaves out is written with its default: a
// plan node without "index" stands for Vakaro node 0, a conditional edge
// without "stack_pos" and "compare_to" tests position 0 for true, a node
// without "PluginPath" or "ui" positions gets an empty plug-in and 0.
TEST_F(GraphXml, WriterTakesTheDefaultsOfLeftOutPlanEntries) {
    CValueMap map;
    auto* nodes = new CValueVector();
    nodes->PushBack(VNode(kInc, 0, 0));
    nodes->PushBack(VNode("korlib2core::MoveElement", 0, 0));
    nodes->PushBack(new CValueMap());
    map.SetEntry(CValue_Key("Nodes"), nodes);
    CValueMap plan;
    auto* list = new CValueVector();
    // The first plan node stands for Vakaro node 1, so plan positions and Vakaro positions differ.
    // Were they the same, a missing "index" read as the plan position would look just like the
    // default of 0.
    list->PushBack(PlanNode(1, {}));
    list->PushBack(PlanNode(0, {0}));
    list->Entry(CValue_Key(1), true)->Map()->RemoveEntry(CValue_Key("index"));
    list->PushBack(PlanNode(2, {1}));
    // The empty map still marks the edge as conditional; position and value then come from the
    // defaults.
    list->Entry(CValue_Key(2), true)->Map()->SetEntry(CValue_Key("conditional_edge"), new CValueMap());
    plan.SetEntry(CValue_Key("Nodes"), list);
    std::ostringstream out;
    int counter = 0;
    Impl::WriteToCPGraphXml(&map, &plan, out, &counter);
    const std::string xml = out.str();
    // Written ids are plan positions: node 1 carries the plug-in of Vakaro node 0,
    // SimpleIncrement. MoveElement here would mean that the missing "index" had been filled with
    // 1.
    EXPECT_EQ(LinesWith(xml, "<node id=\"1\""),
              std::vector<std::string>{"    <node id=\"1\" plugin=\"korlib2core::SimpleIncrement\" ui:pos-x=\"0\" "
                                       "ui:pos-y=\"0\" ui:label=\"\" ui:tooltip=\"\">"})
        << xml;
    EXPECT_EQ(LinesWith(xml, "<node id=\"2\""),
              std::vector<std::string>{
                  "    <node id=\"2\" plugin=\"\" ui:pos-x=\"0\" ui:pos-y=\"0\" ui:label=\"\" ui:tooltip=\"\">"})
        << xml;
    // Exactly one condition may appear in the whole text, as the second plan node has no
    // "conditional_edge" and must get a plain edge or none.
    EXPECT_EQ(LinesWith(xml, "<if_stack"),
              std::vector<std::string>{"      <if_stack datatype=\"bool\" pos=\"0\" comparison=\"equal\">true</if_stack>"})
        << xml;
}

}  // namespace graphxmlformattest
