/*
 * Rewrites a graph whose elements exchange values over numbered stack positions as a map of nodes
 * joined by pin-to-pin connections. A first pass gives the ports and then the elements their
 * places in "Nodes" and records per element which positions it reads and writes and which element
 * follows it. A second pass walks the chain from element 0, carrying a table of the latest
 * producer of each position, and turns each read into a connection. Branches and merges add
 * further nodes during that walk. Element ids and positions in "Nodes" are separate numberings,
 * with NodePosition translating between them.
 */
#include "korlib2core/PluginSdk/CPGraphToVkrTransformer.h"

#include <climits>
#include <set>
#include <string>

#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/PGraphElements.h"
#include "korlib2core/PluginSdk/PGraphHelpers.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"
#include "korlib2core/Value/CValue_Path.h"

namespace TELV {
namespace Impl {

namespace {

const char* const kTransform = "TELV::Impl::CPGraphToVkrTransformer::TransformToVkrMap";

// A decimal number, with an optional sign; anything else is a conversion error.
std::int32_t Decimal(const std::string& text) {
    // The range test runs before each multiplication, so the long long cannot overflow however
    // many digits follow. "-12" gives -12, while "", "+", "7a" and " 7" throw. The limit applies
    // to the digits before the sign, so "-2147483648" is refused as well.
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long number = 0;
    const std::size_t first = i;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9' || number > INT32_MAX) break;
        number = number * 10 + (text[i] - '0');
    }
    if (i == first || i != text.size() || number > INT32_MAX)
        throw CException(TELV_EXLOC0(kTransform), "Error during conversion!");
    return static_cast<std::int32_t>(negative ? -number : number);
}

// A list of stack positions from a parameter value: a vector gives a copy of
// itself, a scalar a list of one; maps, pointers and null values give none.
std::unique_ptr<CValueVector> PositionList(const CValue* value) {
    // The list is a copy, so it stays usable apart from the parameter map it came from. A scalar 5
    // becomes [5]. Callers that find a parameter present but get null back turn that into
    // CExBadParam.
    if (!value) return nullptr;
    switch (value->GenericType()) {
        case CValue::VALTYPE_VECTOR:
            return std::unique_ptr<CValueVector>(static_cast<CValueVector*>(value->Clone(CValue::TF_NONE)));
        case CValue::VALTYPE_BOOL:
        case CValue::VALTYPE_DOUBLE:
        case CValue::VALTYPE_LONG:
        case CValue::VALTYPE_STRING: {
            auto list = std::make_unique<CValueVector>();
            list->PushBack(value->Clone(CValue::TF_NONE));
            return list;
        }
        default: return nullptr;
    }
}

// One entry per list entry i under the key i, holding a copy of it.
CValueMap* PinMap(const CValueVector* list) {
    // The caller owns the map. Keys keep the list index, so an entry that is null leaves a gap
    // instead of moving the later pins down.
    auto* pins = new CValueMap();
    if (!list) return pins;
    for (unsigned int i = 0; i < list->Size(); ++i) {
        const CValue* entry = static_cast<const CValueVector*>(list)->Entry(CValue_Key(i));
        if (entry) pins->SetEntry(CValue_Key(i), entry->Clone(CValue::TF_NONE));
    }
    return pins;
}

// The entry as a long, or the fallback when it is none.
std::int32_t AsLong(const CValue* value, std::int32_t fallback) {
    // A number held as a string or double counts as none here. Lookups of reads pass -1 as the
    // fallback.
    return value && value->GenericType() == CValue::VALTYPE_LONG ? value->Long() : fallback;
}

const CValue* At(const CValueVector& list, unsigned int i) { return list.Entry(CValue_Key(i)); }

}  // namespace

// The result map owns both vectors from here on, and m_pNodes and m_pConnections are only borrowed
// pointers into it. TransformToVkrMap releases the map to its caller, which is why a transformer
// serves for one conversion.
CPGraphToVkrTransformer::CPGraphToVkrTransformer() : m_result(new CValueMap()) {
    m_pNodes = new CValueVector();
    m_result->SetEntry(CValue_Key("Nodes"), m_pNodes);
    m_pConnections = new CValueVector();
    m_result->SetEntry(CValue_Key("Connections"), m_pConnections);
}

CPGraphToVkrTransformer::~CPGraphToVkrTransformer() = default;

// Translates an element id into its index in "Nodes". The two differ as soon as there are ports:
// with two input ports and one output port, the first unlinked element lands at index 3 whatever
// its id is.
std::int32_t CPGraphToVkrTransformer::NodePosition(std::int32_t element) const {
    auto it = m_nodePosition.find(element);
    if (it == m_nodePosition.end())
        throw CException(TELV_EXLOC0(kTransform),
                         CString("Element %1 has no node in the vkr map!").Arg(element));
    return it->second;
}

// Both ends are indices in "Nodes", not element ids, so callers translate first. The new map is
// put into the vector before it is filled, so it already has an owner if a later step throws.
void CPGraphToVkrTransformer::Connect(const StProducer& from, std::int32_t endNode, std::int32_t endPin) {
    auto* connection = new CValueMap();
    m_pConnections->PushBack(connection);
    connection->SetEntry(CValue_Key("StartNode"), new CValueLong(from.node));
    connection->SetEntry(CValue_Key("StartNodePin"), new CValueLong(from.pin));
    connection->SetEntry(CValue_Key("EndNode"), new CValueLong(endNode));
    connection->SetEntry(CValue_Key("EndNodePin"), new CValueLong(endPin));
}

CValueMap* CPGraphToVkrTransformer::TransformToVkrMap(CPGraph& graph) {
    // The ports go first because links and output connections compute port indices from the
    // assumption that input ports start at 0 and output ports follow directly.
    const CValueMap& params = graph.Parameters();
    AddPorts(params);
    CopyGraphParameters(params);
    // 5: the elements.
    const std::int32_t outputPortCount = m_graphOutputs ? static_cast<std::int32_t>(m_graphOutputs->Size()) : 0;
    // The loop has to finish before any walk: a connection needs the final index of both its
    // nodes, and the walk needs the successors and branches of elements that may come later in the
    // iteration.
    for (auto it = graph.NodesBegin(); it != graph.NodesEnd(); ++it) {
        AddElement(it->first, *it->second.node, outputPortCount);
        AddEdges(it->first, it->second.edges);
    }
    // 6: the connections.
    WalkChain(m_initialProducers, 0);
    return m_result.release();
}

// 1, 2: the ports.
void CPGraphToVkrTransformer::AddPorts(const CValueMap& params) {
    // A "stack_in" of [4, 7] creates nodes 0 and 1 and the initial producers 4 -> (0, 0) and 7 ->
    // (1, 0). Without the parameter there are no input ports and the count stays 0.
    if (const CValue* in = params.Entry(CValue_Key("stack_in"))) {
        m_graphInputs = PositionList(in);
        if (!m_graphInputs)
            throw CExBadParam(TELV_EXLOC0(kTransform), "The graph parameter 'stack_in' gives no stack positions!");
        for (unsigned int i = 0; i < m_graphInputs->Size(); ++i) {
            const CValue* entry = m_graphInputs->Entry(CValue_Key(i), true);
            auto* port = new CValueMap();
            m_pNodes->PushBack(port);
            port->SetEntry(CValue_Key("PluginPath"), new CValueString("Vakaro::INPUT PORT"));
            if (const CValue* ui = entry->Meta().Entry(CValue_Key("ui")))
                port->SetEntry(CValue_Key("ui"), ui->Clone(CValue::TF_NONE));
            // The index is taken after the push, hence the - 1. If a position is listed twice, the
            // later port becomes its producer.
            m_initialProducers[entry->Long()] = StProducer{static_cast<std::int32_t>(m_pNodes->Size() - 1), 0};
        }
        // Also serves as the index of the first output port: output k sits at m_nInputPortCount +
        // k.
        m_nInputPortCount = static_cast<std::int32_t>(m_graphInputs->Size());
    }
    if (const CValue* out = params.Entry(CValue_Key("stack_out"))) {
        m_graphOutputs = PositionList(out);
        if (!m_graphOutputs)
            throw CExBadParam(TELV_EXLOC0(kTransform), "The graph parameter 'stack_out' gives no stack positions!");
        // Output ports are not entered as producers, as they only receive values. Their
        // connections are made in WalkChain, where a chain ends.
        for (unsigned int i = 0; i < m_graphOutputs->Size(); ++i) {
            const CValue* entry = At(*m_graphOutputs, i);
            auto* port = new CValueMap();
            m_pNodes->PushBack(port);
            port->SetEntry(CValue_Key("PluginPath"), new CValueString("Vakaro::OUTPUT PORT"));
            if (const CValue* ui = entry ? entry->Meta().Entry(CValue_Key("ui")) : nullptr)
                port->SetEntry(CValue_Key("ui"), ui->Clone(CValue::TF_NONE));
        }
    }
}

// 3, 4: the comment and the other graph parameters.
void CPGraphToVkrTransformer::CopyGraphParameters(const CValueMap& params) {
    if (const CValue* comment = params.Entry(CValue_Key("Comment")))
        m_result->SetEntry(CValue_Key("Comment"), comment->Clone(CValue::TF_NONE));
    for (const auto& entry : params) {
        const CValue_Key& key = entry.first;
        // These keys are left out because they are handled elsewhere or describe how the graph is
        // loaded. The stack lists have become port nodes and the comment has its own entry.
        if (key == "plugin" || key == "DeferredLoad" || key == "_ExternalFile" || key == "stack_in" ||
            key == "stack_out" || key == "Comment")
            continue;
        // The map is created on the first parameter that is kept, so a graph without any gets no
        // "parameters" entry.
        CValue* parameters = m_result->Entry(CValue_Key("parameters"));
        if (!parameters) {
            parameters = new CValueMap();
            m_result->SetEntry(CValue_Key("parameters"), parameters);
        }
        parameters->Map()->SetEntry(key, entry.second->Clone(CValue::TF_NONE));
    }
}

// 5 a-g: one element of the graph, as a node map in "Nodes" or on its port.
void CPGraphToVkrTransformer::AddElement(std::int32_t element, CPNode& node, std::int32_t outputPortCount) {
    // Works on a copy because entries are detached and removed below, and the graph being
    // converted must keep its own parameters.
    std::unique_ptr<CValueMap> q(static_cast<CValueMap*>(node.Parameters().Clone(CValue::TF_NONE)));
    CValueMap& meta = q->Meta();

    // a: a node attached to a port.
    bool linked = false;
    std::int32_t linkTarget = -1;
    // The link text has the form "name:number". Only the name "OutputTargets" selects output
    // ports, and any other name is taken as an input port. With two input ports, "OutputTargets:1"
    // gives 1 + 2 = 3, the second output port.
    if (const CValue* link = meta.Entry(CValue_Key("LinkNode"))) {
        const std::string text = link->String().String();
        const std::size_t colon = text.find(':');
        if (colon == std::string::npos)
            throw CExBadParam(TELV_EXLOC0(kTransform),
                              CString("The 'LinkNode' '%1' of node %2 names no port!").Arg(text).Arg(element));
        linkTarget = Decimal(text.substr(colon + 1));
        const bool output = text.compare(0, colon, "OutputTargets") == 0;
        if (output) linkTarget += m_nInputPortCount;
        // Checks the index against its own group of ports, so an input link cannot reach an output
        // port or the other way round. The lower bounds matter because Decimal accepts negative
        // numbers.
        const bool exists = output ? linkTarget >= m_nInputPortCount &&
                                         linkTarget < m_nInputPortCount + outputPortCount
                                   : linkTarget >= 0 && linkTarget < m_nInputPortCount;
        if (!exists)
            throw CExBadParam(TELV_EXLOC0(kTransform),
                              CString("The 'LinkNode' '%1' of node %2 names no port!").Arg(text).Arg(element));
        linked = true;
    }

    // b: the node map.
    std::unique_ptr<CValueMap> v(new CValueMap());
    if (const CValue* ui = meta.Entry(CValue_Key("ui"))) v->SetEntry(CValue_Key("ui"), ui->Clone(CValue::TF_NONE));

    CPGraph* sub = node.Type() == CPNode::OBJTYPE_GRAPH ? dynamic_cast<CPGraph*>(&node) : nullptr;
    if (sub) {
        // c: a nested graph.
        v->SetEntry(CValue_Key("PluginPath"), new CValueString("korlib2core::Graph"));
        // A nested graph gets a transformer of its own, since indices, producers and branches
        // count afresh inside it. Deeper nesting recurses in the same way.
        CPGraphToVkrTransformer inner;
        v->SetEntry(CValue_Key("Graph"), inner.TransformToVkrMap(*sub));
        // Later sources win: "unnamed", then "GraphSource", then "graph_source", of which only the
        // part after the last slash or backslash is kept, so "a\b\c.xml" gives "c.xml". A "ui"
        // label replaces all of that and is taken whole, since it is read after the cut.
        std::string name = "unnamed";
        if (const CValue* source = q->Entry(CValue_Key("GraphSource"))) name = source->String().String();
        if (const CValue* source = q->Entry(CValue_Key("graph_source"))) name = source->String().String();
        for (char& c : name)
            if (c == '\\') c = '/';
        const std::size_t slash = name.rfind('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
        if (const CValue* label = SubEntry(meta, "ui", "label")) name = label->String().String();
        q->RemoveEntry(CValue_Key("DeferredLoad"));
        q->RemoveEntry(CValue_Key("_ExternalFile"));
        // Has to come after "ui" was copied into the node map, as that copy would replace the
        // label.
        v->SetEntry(CValue_Key("ui/label"), new CValueString(name.c_str()));
        // The pins of a nested graph come from the positions it uses on the stack of the
        // surrounding graph, as reported by the sub-graph itself. Its own "stack_in" and
        // "stack_out" became ports in the inner map.
        auto inputs = std::make_unique<CValueVector>();
        for (std::int32_t p : sub->StackInputSourcesVec()) inputs->PushBack(new CValueLong(p));
        m_stackInputs[element] = std::move(inputs);
        auto outputs = std::make_unique<CValueVector>();
        for (std::int32_t p : sub->StackOutputTargetsVec()) outputs->PushBack(new CValueLong(p));
        m_stackOutputs[element] = std::move(outputs);
    } else {
        // d: a processing node.
        v->SetEntry(CValue_Key("PluginPath"), q->Detach(CValue_Key("plugin")));
        // An element without one of these keys gets no list at all, and the checks with count and
        // find below and in the walk rely on that.
        for (const char* key : {"stack_in", "stack_out"}) {
            const CValue* positions = q->Entry(CValue_Key(key));
            if (!positions) continue;
            std::unique_ptr<CValueVector> list = PositionList(positions);
            if (!list)
                throw CExBadParam(TELV_EXLOC0(kTransform), CString("The parameter '%1' of node %2 gives no stack "
                                                                   "positions!")
                                                               .Arg(key)
                                                               .Arg(element));
            (std::string(key) == "stack_in" ? m_stackInputs : m_stackOutputs)[element] = std::move(list);
        }
    }

    // e: the pins.
    if (m_stackInputs.count(element) != 0)
        v->SetEntry(CValue_Key("inputs"), PinMap(m_stackInputs[element].get()));
    // Pin i belongs to entry i of the stack list, and the connections use the same numbering.
    if (m_stackOutputs.count(element) != 0)
        v->SetEntry(CValue_Key("outputs"), PinMap(m_stackOutputs[element].get()));

    // f: what the map says elsewhere leaves the parameters.
    q->RemoveEntry(CValue_Key("stack_in"));
    // The positions live on as pins and must not stay among the parameters too.
    q->RemoveEntry(CValue_Key("stack_out"));
    meta.RemoveEntry(CValue_Key("plugin"));
    meta.RemoveEntry(CValue_Key("LinkNode"));
    // The node map already holds a full copy of "ui", so these entries are dropped only from the
    // copy attached to the parameters. Other "ui" entries stay there.
    if (CValue* ui = meta.Entry(CValue_Key("ui"))) {
        if (ui->GenericType() == CValue::VALTYPE_MAP) {
            for (const char* key : {"pos-x", "pos-y", "label", "tooltip", "automaticLabel", "newDataBehavior",
                                    "preventAutomaticDeletion"})
                ui->Map()->RemoveEntry(CValue_Key(key));
        }
    }
    v->SetEntry(CValue_Key("parameters"), q.release());

    // g: into "Nodes", or onto the port it is attached to.
    if (linked) {
        // A linked element gets no node of its own. Its map hangs on the port, and its index
        // becomes that of the port, so connections to the element end at the port node.
        m_pNodes->Entry(CValue_Key(linkTarget), true)->Map()->SetEntry(CValue_Key("LinkNodeMap"), v.release());
        m_nodePosition[element] = linkTarget;
    } else {
        // The size before the push is the index the new node receives.
        m_nodePosition[element] = static_cast<std::int32_t>(m_pNodes->Size());
        m_pNodes->PushBack(v.release());
    }
}

// 5 h: the edges of one element, as its successor or its branches.
void CPGraphToVkrTransformer::AddEdges(std::int32_t element, const std::map<std::int32_t, StPGraphEdge*>& edges) {
    // Allowed are no edge (the chain ends here), one unconditional edge, or any number of
    // conditional ones. A mixture is refused, because an unconditional edge has to be the only
    // one.
    for (const auto& e : edges) {
        const StPGraphEdge& edge = *e.second;
        if (edge.conditions.size() > 1)
            throw CExUnimp(TELV_EXLOC0(kTransform),
                           "Only one condition per edge is supported for transformation to vkr format.");
        if (edge.conditions.empty()) {
            if (edges.size() > 1)
                throw CExUnimp(TELV_EXLOC0(kTransform),
                               "Only one unconditional edge per node is supported for transformation to vkr format.");
            m_successor[element] = edge.target;
            continue;
        }
        const StPGraphEdgeCondition& condition = edge.conditions.front();
        if (condition.comparison != StPGraphEdgeCondition::CMP_EQUAL || !condition.operand1Value ||
            condition.operand1Value->GenericType() != CValue::VALTYPE_STRING || !condition.operand2Value ||
            condition.operand2Value->GenericType() != CValue::VALTYPE_BOOL)
            throw CExUnimp(TELV_EXLOC0(kTransform),
                           "conditional edge is not supported it must be of the form: <if_stack datatype=\"bool\" "
                           "pos=\"some_pos\" comparison=\"equal\">true</if_stack>");
        // -1 marks an element whose way on depends on conditions. EmitSwitches replaces it by a
        // real id before it walks a branch.
        m_successor[element] = -1;
        StBranch branch;
        branch.position.reset(condition.operand1Value->Clone(CValue::TF_NONE));
        branch.compare.reset(condition.operand2Value->Clone(CValue::TF_NONE));
        branch.target = edge.target;
        // Branches keep the iteration order of the edges, and the switches are created in that
        // order.
        m_branches[element].push_back(std::move(branch));
    }
}

void CPGraphToVkrTransformer::WalkChain(ProducerMap producers, std::int32_t element) {
    // The producer table arrives by value, so a walk can change it without affecting the walks of
    // sibling branches. The visited set is also local, so two branches may run through the same
    // element without being taken for a cycle.
    std::set<std::int32_t> visited;
    std::int32_t current = element;
    while (true) {
        if (!visited.insert(current).second)
            throw CExUnimp(TELV_EXLOC0(kTransform),
                           CString("The edges of the graph form a cycle through node %1, which cannot be transformed "
                                   "to vkr format.")
                               .Arg(current));
        auto next = m_successor.find(current);
        // The end of a chain. The element's outputs must be registered before the graph outputs
        // are looked up, or results of the last element would be missed. An output position that
        // nothing produced leaves its port unconnected.
        if (next == m_successor.end()) {
            ConnectElement(current, producers);
            if (m_graphOutputs) {
                for (unsigned int k = 0; k < m_graphOutputs->Size(); ++k) {
                    auto producer = producers.find(AsLong(At(*m_graphOutputs, k), -1));
                    if (producer != producers.end())
                        Connect(producer->second, m_nInputPortCount + static_cast<std::int32_t>(k), 0);
                }
            }
            return;
        }
        // The element is not connected here, because each branch walk starts at it again and does
        // so then.
        if (next->second == -1) {
            EmitSwitches(current, producers);
            return;
        }
        ConnectElement(current, producers);
        current = next->second;
    }
}

void CPGraphToVkrTransformer::ConnectElement(std::int32_t element, ProducerMap& producers) {
    // Inputs are handled before outputs. An element that reads and writes position 5 must be
    // connected to the previous producer of 5, and in the other order it would be connected to
    // itself.
    auto in = m_stackInputs.find(element);
    if (in != m_stackInputs.end() && in->second) {
        const CValueVector& list = *in->second;
        for (unsigned int i = 0; i < list.Size(); ++i) {
            auto producer = producers.find(AsLong(At(list, i), -1));
            // A position nobody has written yet leaves the pin unconnected and raises no error.
            if (producer != producers.end())
                Connect(producer->second, NodePosition(element), static_cast<std::int32_t>(i));
        }
    }
    auto out = m_stackOutputs.find(element);
    if (out != m_stackOutputs.end() && out->second) {
        const CValueVector& list = *out->second;
        for (unsigned int i = 0; i < list.Size(); ++i) {
            const CValue* entry = At(list, i);
            // The flag sits in the metadata of the single list entry, so one element can have
            // merged and ordinary outputs side by side. An ordinary output simply replaces the
            // former producer.
            if (entry && entry->Meta().GetBool(CValue_Key("merge"), false))
                AddMergedOutput(element, static_cast<std::int32_t>(i), producers);
            else
                producers[AsLong(entry, 0)] = StProducer{NodePosition(element), static_cast<std::int32_t>(i)};
        }
    }
}

void CPGraphToVkrTransformer::AddMergedOutput(std::int32_t element, std::int32_t pin, ProducerMap& producers) {
    const std::int32_t position = AsLong(At(*m_stackOutputs.at(element), static_cast<unsigned int>(pin)), 0);
    // The writers are kept in the transformer and not in the producer table, because the outputs
    // to be joined usually lie in different branches, whose walks do not see each other's
    // producers.
    auto writer = m_mergeWriters.find(position);
    if (writer == m_mergeWriters.end()) {
        producers[position] = StProducer{NodePosition(element), pin};
        m_mergeWriters[position] = std::make_pair(element, pin);
        return;
    }
    auto* merge = new CValueMap();
    merge->SetEntry(CValue_Key("PluginPath"), new CValueString("Vakaro::Merge"));
    // If elements 2 and 4 both write position 6 with "merge", element 2 is recorded first. On
    // reaching 4, a merge node m takes 2 on pin 0 and 4 on pin 1, and position 6 is then produced
    // by (m, 0).
    const std::int32_t m = static_cast<std::int32_t>(m_pNodes->Size());
    m_pNodes->PushBack(merge);
    Connect(StProducer{NodePosition(writer->second.first), writer->second.second}, m, 0);
    Connect(StProducer{NodePosition(element), pin}, m, 1);
    producers[position] = StProducer{m, 0};
}

void CPGraphToVkrTransformer::EmitSwitches(std::int32_t element, ProducerMap& producers) {
    auto found = m_branches.find(element);
    if (found == m_branches.end()) return;
    // The values a branch can take through its switch: those produced before
    // the branching element and those the element itself writes (it runs
    // before the switch in every branch). Without the latter, a branch node
    // that reads the element's result would bypass the switch, and its
    // condition would be lost when the map is read back.
    std::set<std::int32_t> available;
    for (const auto& entry : producers) available.insert(entry.first);
    auto written = m_stackOutputs.find(element);
    if (written != m_stackOutputs.end() && written->second) {
        for (unsigned int i = 0; i < written->second->Size(); ++i) available.insert(AsLong(At(*written->second, i), 0));
    }
    // Each branch gets its own switch, placed between the element and the branch target by
    // changing the successors. The iterators held here stay valid while entries are added, because
    // std::map does not move its elements.
    for (const StBranch& branch : found->second) {
        const std::int32_t target = branch.target;
        auto targetInputs = m_stackInputs.find(target);
        // A target that reads nothing has no value to pass through a switch, so no switch and no
        // walk is made for it.
        if (targetInputs == m_stackInputs.end() || !targetInputs->second) continue;

        // A pseudo element for the switch, under an id no element uses.
        std::int32_t s = static_cast<std::int32_t>(m_pNodes->Size());
        // The search starts at the node count and moves past ids in use. With 5 nodes and an
        // element 5 already known, s becomes 6 while the switch itself sits at index 5, hence the
        // separate entry in m_nodePosition.
        while (m_stackInputs.count(s) || m_stackOutputs.count(s) || m_nodePosition.count(s) || m_successor.count(s) ||
               m_branches.count(s))
            ++s;
        auto* switchInputs = new CValueVector();
        m_stackInputs[s].reset(switchInputs);
        auto* switchOutputs = new CValueVector();
        m_stackOutputs[s].reset(switchOutputs);
        m_nodePosition[s] = static_cast<std::int32_t>(m_pNodes->Size());
        auto* node = new CValueMap();
        m_pNodes->PushBack(node);
        node->SetEntry(CValue_Key("PluginPath"), new CValueString("Vakaro::Switch"));
        CValueMap* pins = new CValueMap();
        node->SetEntry(CValue_Key("inputs"), pins);
        node->SetEntry(CValue_Key("outputs"), new CValueMap());
        // Overwrites the -1, or the switch of the branch before, so the walk below goes element,
        // switch, target and does not come back into this method for the same element.
        m_successor[element] = s;
        m_successor[s] = target;

        // Input pin 0 is the condition and has no matching output, so a value entering at pin k +
        // 1 leaves at output pin k.
        pins->SetEntry(CValue_Key(0), new CValueLong(0));
        switchInputs->PushBack(new CValueLong(Decimal(branch.position->String().String())));
        // A branch taken on true gives false here, and one taken on false gives true.
        node->SetEntry(CValue_Key("parameters/inverted"), new CValueBool(!branch.compare->Bool()));

        std::int32_t next = 1;
        const CValueVector& reads = *targetInputs->second;
        for (unsigned int k = 0; k < reads.Size(); ++k) {
            const CValue* entry = At(reads, k);
            // If the target reads [3, 8], only 3 is available and the condition is at 2, the
            // switch reads [2, 3] and writes [3]. The walk then makes the switch the producer of
            // 3, so the target receives it from there.
            if (available.count(AsLong(entry, -1)) == 0) continue;
            pins->SetEntry(CValue_Key(next++), new CValueLong(0));
            switchInputs->PushBack(entry->Clone(CValue::TF_NONE));
            switchOutputs->PushBack(entry->Clone(CValue::TF_NONE));
        }
        // Starts at the element and not at the switch, so that the element's own outputs are
        // producers by the time the switch is connected.
        WalkChain(producers, element);
    }
}

}  // namespace Impl
}  // namespace TELV
