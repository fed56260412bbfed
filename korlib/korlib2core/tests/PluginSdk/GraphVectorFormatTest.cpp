// The vector form of processing graphs and of their elements, edges and
// conditions: tags, layout, rebuilding (edge ids, sub-graphs) and refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/PGraphElements.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using telvtest::ExKind;

namespace {

// The returned node is not yet owned by a graph; handing it to AddNode does that. The "plugin"
// entry has to be in the parameters as well as in the factory call, since the vector form carries
// the parameters and rebuilding takes the class name from there.
CPNode* Increment(std::int32_t in) {
    CPNode* node = dynamic_cast<CPNode*>(GetPluginObject(nullptr, "korlib2core::SimpleIncrement", nullptr));
    CValueMap params;
    params.SetEntry(CValue_Key("plugin"), new CValueString("korlib2core::SimpleIncrement"));
    params.SetEntry(CValue_Key("stack_in"), new CValueLong(in));
    node->Init(&params);
    return node;
}

// Entry called without its second argument gives null for a missing key, so an untagged form
// yields "-" and the comparison fails with a readable text.
std::string Tag(const CValue* v) {
    const CValue* t = v->Meta().Entry(CValue_Key("vectype"));
    return t ? t->String().String() : std::string("-");
}

// Graph: 0 -> 4 (edge ids 0 and 3 after removing 1 and 2; edge 3 only when
// position 1 holds true) and a sub-graph 6 whose data stack has 20 positions.
void Build(CPGraph& g) {
    g.AddNode(0, Increment(0), nullptr);
    g.AddNode(4, Increment(0), nullptr);
    // The sub-graph is asked for 10 positions and gets a data stack of 20. That number goes into
    // its form, and the rebuilt sub-graph is checked against it.
    auto* sub = new CPGraph(10);
    sub->AddNode(0, Increment(0), nullptr);
    g.AddNode(6, sub, nullptr);
    // The four edges take the ids 0 to 3. Removing 1 and 2 leaves a gap on purpose: code that
    // renumbered edges on rebuilding would give 0 and 1 and be noticed.
    for (int i = 0; i < 4; ++i) g.AddEdge(0, 4);
    g.RemoveEdge(0, 1);
    g.RemoveEdge(0, 2);
    // Has to follow the loop, because the last argument names edge 3, which must exist by then.
    // The arguments before it are the stack position, the comparison and the constant.
    g.AddEdgeCondStack(0, 1, "equal", new CValueBool(true), 3);
    g.AddEdge(4, 6);
}

}  // namespace

TEST(GraphVectorForm, LayoutAndTags) {
    CPGraph g(3);
    Build(g);
    std::unique_ptr<CValueVector> form(g.Vectorize());
    EXPECT_EQ(Tag(form.get()), "PGraph");
    // The tag "stacksize" holds the real size of the data stack, not the 3 given to the
    // constructor.
    EXPECT_EQ(form->Meta().Entry(CValue_Key("stacksize"), true)->Long(), static_cast<std::int32_t>(g.Datastack().Size()));
    ASSERT_EQ(form->Size(), 5u);
    EXPECT_EQ(Tag(form->Entry(CValue_Key(0), true)), "PNode");
    const CValueVector* pairs = form->Entry(CValue_Key(1), true)->Vector();
    // Ids and elements alternate in one flat vector: three nodes give six entries, with the ids 0,
    // 4 and 6 at the even positions and their elements at the odd ones.
    ASSERT_EQ(pairs->Size(), 6u);
    EXPECT_EQ(pairs->Entry(CValue_Key(0), true)->Long(), 0);
    EXPECT_EQ(pairs->Entry(CValue_Key(2), true)->Long(), 4);
    EXPECT_EQ(pairs->Entry(CValue_Key(4), true)->Long(), 6);
    const CValueVector* element = pairs->Entry(CValue_Key(1), true)->Vector();
    EXPECT_EQ(Tag(element), "Impl:PgEl");
    EXPECT_EQ(Tag(element->Entry(CValue_Key(0), true)), "PNode");
    EXPECT_EQ(Tag(pairs->Entry(CValue_Key(5), true)->Vector()->Entry(CValue_Key(0), true)), "PGraph");
    // Four ids were given out, 0 to 3, and the entry holds 3. It does not follow the number of
    // edges left, which is 2.
    EXPECT_EQ(element->Entry(CValue_Key(2), true)->Long(), 3);  // nextEdge
    const CValueMap* edges = element->Entry(CValue_Key(3), true)->Map();
    ASSERT_EQ(edges->Size(), 2u);
    // The edge map is keyed by edge id, so the second surviving edge is found under 3 and not
    // under 1.
    const CValue* edge = edges->Entry(CValue_Key(3), true);
    EXPECT_EQ(Tag(edge), "Impl:PgE");
    EXPECT_EQ(edge->Vector()->Entry(CValue_Key(0), true)->Long(), 4);
    const CValue* condition = edge->Vector()->Entry(CValue_Key(1), true)->Vector()->Entry(CValue_Key(0), true);
    EXPECT_EQ(Tag(condition), "Impl:PgEC");
    // After a leading flag come the comparison and then two pairs of operand type and operand
    // value: here stack position 1 against the constant true.
    const CValueVector* c = condition->Vector();
    ASSERT_EQ(c->Size(), 6u);
    EXPECT_TRUE(c->Entry(CValue_Key(0), true)->Bool());
    EXPECT_EQ(c->Entry(CValue_Key(1), true)->Long(), Impl::StPGraphEdgeCondition::CMP_EQUAL);
    EXPECT_EQ(c->Entry(CValue_Key(2), true)->Long(), Impl::StPGraphEdgeCondition::OP_STACK);
    EXPECT_EQ(c->Entry(CValue_Key(3), true)->String(), "1");
    EXPECT_EQ(c->Entry(CValue_Key(4), true)->Long(), Impl::StPGraphEdgeCondition::OP_CONST);
    EXPECT_TRUE(c->Entry(CValue_Key(5), true)->Bool());
}

TEST(GraphVectorForm, GraphsComeBackWithTheirEdgeIdsAndSubGraphs) {
    CPGraph g(3);
    Build(g);
    std::unique_ptr<CValueVector> form(g.Vectorize());
    CPGraph h(3);
    h.AddNode(9, Increment(0), nullptr);  // replaced by the form's nodes
    h.Devectorize(form.get());

    ASSERT_EQ(h.NodeCount(), 3u);
    EXPECT_EQ(h.MaxNodeId(), 6);
    // The checks rely on nodes and edges being kept in ascending id order: the first node is 0,
    // its first edge 0 and its last edge 3.
    const Impl::StPGraphElement& e0 = h.NodesBegin()->second;
    ASSERT_EQ(e0.edges.size(), 2u);
    EXPECT_EQ(e0.edges.begin()->first, 0);
    EXPECT_EQ(e0.edges.rbegin()->first, 3);
    EXPECT_EQ(e0.edges.rbegin()->second->conditions.size(), 1u);
    EXPECT_EQ(h.Node(0)->Parameters().Entry(CValue_Key("plugin"), true)->String(), "korlib2core::SimpleIncrement");
    // A form holds values and no pointers to a graph, so rebuilding has to set the owner anew, to
    // h and not to g.
    EXPECT_EQ(h.Node(0)->Owner(), &h);
    // The next edge gets the same id in both graphs.
    EXPECT_EQ(h.AddEdge(0, 4), g.AddEdge(0, 4));

    // The sub-graph's data stack had 20 positions; the graph constructor
    // doubles the number in the form.
    CPGraph* sub = dynamic_cast<CPGraph*>(h.Node(6));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Datastack().Size(), 40u);
    EXPECT_EQ(sub->NodeCount(), 1u);

    // Vectorizing again gives the same form, up to the sub-graph's stack.
    std::unique_ptr<CValueVector> again(h.Vectorize());
    EXPECT_EQ(again->Entry(CValue_Key(1), true)->Vector()->Size(), 6u);
}

TEST(GraphVectorForm, FormsOfTheWrongKindAreRefused) {
    Impl::StPGraphEdgeCondition condition;
    Impl::StPGraphEdge edge(0);
    Impl::StPGraphElement element;
    CValueVector untagged;
    CValueVector tagged;
    // This tag is right for a condition but wrong for an edge, which shows that the tag must match
    // the type being rebuilt and not merely be present.
    tagged.Meta().SetEntry(CValue_Key("vectype"), new CValueString("Impl:PgEC"));
    telvtest::ExpectExceptionTable({
        {"condition without tag", [&] { condition.Devectorize(&untagged); }, {ExKind::Io, "Wrong vectorized type!"}},
        {"edge of a condition form", [&] { edge.Devectorize(&tagged); }, {ExKind::Io, "Wrong vectorized type!"}},
        {"element from nothing", [&] { element.Devectorize(static_cast<const CValueVector*>(nullptr)); },
         {ExKind::Io, "Wrong vectorized type!"}},
    });

    // A node form without plug-in name fails before a node is made; a name
    // that gives no processing node fails as well.
    CPGraph g(2);
    g.AddNode(0, Increment(0), nullptr);
    std::unique_ptr<CValueVector> form(g.Vectorize());
    // The path goes from the graph's pairs to the element of node 0, then to its node form and the
    // parameter map in it. These are pointers into the form, so changing params changes what
    // Devectorize reads.
    CValueVector* nodeForm = form->Entry(CValue_Key(1), true)->Vector()->Entry(CValue_Key(1), true)->Vector();
    CValueMap* params = nodeForm->Entry(CValue_Key(0), true)->Vector()->Entry(CValue_Key(0), true)->Map();
    params->RemoveEntry(CValue_Key("plugin"));
    EXPECT_EQ(telvtest::Capture([&] { element.Devectorize(nodeForm); }).kind, ExKind::NoData);
    EXPECT_EQ(element.node, nullptr);
    // The capitalised spelling is accepted too: the error names the value stored here, so the
    // entry was found and the failure comes from the kind of object.
    params->SetEntry(CValue_Key("Plugin"), new CValueString("korlib2core::ValueMap"));
    EXPECT_EQ(telvtest::Capture([&] { element.Devectorize(nodeForm); }).what,
              "The plugin 'korlib2core::ValueMap' is not a processing node!");
    EXPECT_EQ(element.node, nullptr);

    // A condition without operand values keeps them empty.
    Impl::StPGraphEdgeCondition empty;
    // A fresh condition has null operands. They must come back as null rather than as empty
    // values, since null is how a condition without a constant is told apart.
    std::unique_ptr<CValueVector> emptyForm(empty.Vectorize());
    condition.Devectorize(emptyForm.get());
    EXPECT_EQ(condition.operand1Value, nullptr);
    EXPECT_EQ(condition.operand2Value, nullptr);
}
