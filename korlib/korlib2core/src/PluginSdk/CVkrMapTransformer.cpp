#include "korlib2core/PluginSdk/CVkrMapTransformer.h"

#include "korlib2core/PluginSdk/PGraphHelpers.h"

#include <algorithm>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Key.h"
#include "korlib2core/Value/CValue_Path.h"

namespace TELV {
namespace Impl {

namespace {

const char* const kInitialize = "TELV::Impl::CVkrMapTransformer::InitializeGraph";
const char* const kTransform = "TELV::Impl::CVkrMapTransformer::TransformVkrMap";
const char* const kMerge = "TELV::Impl::CVkrMapTransformer::ExecuteMerge";
const char* const kSwitch = "TELV::Impl::CVkrMapTransformer::ExecuteSwitch";
const char* const kExecute = "TELV::Impl::CVkrMapTransformer::ExecuteNode";

// The node's kind by its "PluginPath" (the empty text when absent).
CVkrMapTransformer::EnNodeKind KindOf(const CValueMap& node) {
    const CValue* path = node.Entry(CValue_Key("PluginPath"));
    if (!path) return CVkrMapTransformer::KIND_PROCESSING;
    const CString& text = path->String();
    if (text == "Vakaro::INPUT PORT" || text == "KorGraphEditor::INPUT PORT") return CVkrMapTransformer::KIND_INPUT_PORT;
    if (text == "Vakaro::OUTPUT PORT" || text == "KorGraphEditor::OUTPUT PORT")
        return CVkrMapTransformer::KIND_OUTPUT_PORT;
    if (text == "Vakaro::Merge") return CVkrMapTransformer::KIND_MERGE;
    if (text == "Vakaro::Switch") return CVkrMapTransformer::KIND_SWITCH;
    return CVkrMapTransformer::KIND_PROCESSING;
}

// The number of entries of the pin map under the key; 0 without one.
std::size_t PinCount(const CValueMap& node, const char* key) {
    const CValue* pins = node.Entry(CValue_Key(key));
    return pins ? pins->Map()->Size() : 0;
}

std::int32_t LongEntry(const CValueMap& map, const char* key) {
    return static_cast<const CValue*>(map.Entry(CValue_Key(key), true))->Long();
}

}  // namespace

CVkrMapTransformer::StInputPin::~StInputPin() { delete connection; }

CVkrMapTransformer::CVkrMapTransformer() = default;

CVkrMapTransformer::~CVkrMapTransformer() = default;

const CValueMap& CVkrMapTransformer::VkrNode(std::int32_t index) const {
    return *static_cast<const CValue*>(m_pVkrNodes->Entry(CValue_Key(index), true))->Map();
}

bool CVkrMapTransformer::IsPending(const StNodeInfo* node) const {
    return m_pendingNodes.count(node->index) != 0 && m_doneNodes.count(node) == 0;
}

void CVkrMapTransformer::MoveToDone(StNodeInfo* node) {
    m_pendingNodes.erase(node->index);
    m_doneNodes.insert(node);
}

std::int32_t CVkrMapTransformer::PositionOf(StOutputPin* pin, const char* function) const {
    auto it = m_liveSlots.find(pin);
    if (it == m_liveSlots.end())
        throw CExUnimp(TELV_EXLOC0(function),
                       CString("Output pin %1 of node %2 holds no stack position (a switch output without data "
                               "input, or the output of such a merge). This is not supported!")
                           .Arg(pin->index)
                           .Arg(pin->node->index));
    return it->second;
}

void CVkrMapTransformer::Use(std::int32_t position) { m_usedSlots.SetEntry(CValue_Key(position), new CValueBool(true)); }

void CVkrMapTransformer::Release(std::int32_t position) { m_usedSlots.RemoveEntry(CValue_Key(position)); }

void CVkrMapTransformer::InitializeGraph(const CValueVector& nodes, const CValueVector& connections) {
    for (unsigned int i = 0; i < nodes.Size(); ++i) {
        const CValueMap& node = *static_cast<const CValue*>(nodes.Entry(CValue_Key(i), true))->Map();
        auto info = std::make_unique<StNodeInfo>();
        info->index = static_cast<std::int32_t>(i);
        info->kind = KindOf(node);
        std::size_t inputs = PinCount(node, "inputs");
        std::size_t outputs = PinCount(node, "outputs");
        // The virtual nodes have the pins their kind gives them.
        switch (info->kind) {
            case KIND_INPUT_PORT: outputs = std::max<std::size_t>(outputs, 1); break;
            case KIND_OUTPUT_PORT: inputs = std::max<std::size_t>(inputs, 1); break;
            case KIND_MERGE:
                inputs = std::max<std::size_t>(inputs, 2);
                outputs = std::max<std::size_t>(outputs, 1);
                break;
            case KIND_SWITCH:
                if (inputs > 0) outputs = std::max<std::size_t>(outputs, inputs - 1);
                break;
            default: break;
        }
        for (std::size_t k = 0; k < inputs; ++k) {
            auto pin = std::make_unique<StInputPin>();
            pin->node = info.get();
            pin->index = static_cast<std::int32_t>(k);
            info->inputs.push_back(std::move(pin));
        }
        for (std::size_t k = 0; k < outputs; ++k) {
            auto pin = std::make_unique<StOutputPin>();
            pin->node = info.get();
            pin->index = static_cast<std::int32_t>(k);
            pin->serial = m_nSerial++;
            info->outputs.push_back(std::move(pin));
        }
        m_pendingNodes[info->index] = info.get();
        m_nodes.push_back(std::move(info));
    }

    for (unsigned int c = 0; c < connections.Size(); ++c) {
        const CValueMap& connection = *static_cast<const CValue*>(connections.Entry(CValue_Key(c), true))->Map();
        const std::int32_t start = LongEntry(connection, "StartNode");
        const std::int32_t end = LongEntry(connection, "EndNode");
        const std::int32_t startPin = LongEntry(connection, "StartNodePin");
        const std::int32_t endPin = LongEntry(connection, "EndNodePin");
        if (m_pendingNodes.count(start) == 0 || m_pendingNodes.count(end) == 0)
            throw CExBadParam(TELV_EXLOC0(kInitialize), "Wrong connection: StartId or EndId does not exist");
        StNodeInfo* from = m_pendingNodes[start];
        StNodeInfo* to = m_pendingNodes[end];
        if (startPin < 0 || endPin < 0)
            throw CExBadParam(TELV_EXLOC0(kInitialize),
                              "Graph contains connections with negative pin numbers, which are not supported in CPGraph.");
        if (static_cast<std::size_t>(startPin) >= from->outputs.size() ||
            static_cast<std::size_t>(endPin) >= to->inputs.size())
            throw CExBadParam(TELV_EXLOC0(kInitialize),
                              "Graph contains parameter pin connections which are not supported in CPGraph.");
        auto* link = new StConnection();
        link->from = from->outputs[static_cast<std::size_t>(startPin)].get();
        link->to = to->inputs[static_cast<std::size_t>(endPin)].get();
        link->fromNode = from;
        link->toNode = to;
        link->serial = m_nSerial++;
        // An input pin takes one connection: a later one replaces an earlier one.
        if (StConnection* old = link->to->connection) {
            old->from->connections.erase(old);
            delete old;
        }
        link->to->connection = link;
        link->from->connections.insert(link);
    }
}

CValueMap* CVkrMapTransformer::TransformVkrMap(const CValueMap& map) {
    const CValueVector* nodes = static_cast<const CValue*>(map.Entry(CValue_Key("Nodes"), true))->Vector();
    const CValueVector* connections = static_cast<const CValue*>(map.Entry(CValue_Key("Connections"), true))->Vector();
    m_pVkrNodes = nodes;
    InitializeGraph(*nodes, *connections);

    std::unique_ptr<CValueMap> plan(new CValueMap());
    CValueVector* planNodes = new CValueVector();
    plan->SetEntry(CValue_Key("Nodes"), planNodes);
    CValueVector* stackIn = new CValueVector();
    plan->SetEntry(CValue_Key("stack_in"), stackIn);
    CValueVector* stackOut = new CValueVector();
    plan->SetEntry(CValue_Key("stack_out"), stackOut);

    // First pass: ports and the pins around merges.
    std::int32_t nextInput = 0;
    std::int32_t nextOutput = 0;
    for (const auto& owned : m_nodes) {
        StNodeInfo* info = owned.get();
        switch (info->kind) {
            case KIND_INPUT_PORT: {
                CValueLong* number = new CValueLong(nextInput);
                stackIn->SetEntry(CValue_Key(nextInput), number);
                if (const CValue* ui = VkrNode(info->index).Entry(CValue_Key("ui")))
                    number->Meta().SetEntry(CValue_Key("ui"), ui->Clone(CValue::TF_NONE));
                m_liveSlots[info->outputs[0].get()] = nextInput;
                Use(nextInput);
                ++nextInput;
                MoveToDone(info);
                break;
            }
            case KIND_OUTPUT_PORT: m_outputPortIndex[info->index] = nextOutput++; break;
            case KIND_MERGE:
                if (info->inputs[0]->connection && info->inputs[1]->connection) {
                    StOutputPin* a = info->inputs[0]->connection->from;
                    StOutputPin* b = info->inputs[1]->connection->from;
                    StOutputPin* m = info->outputs[0].get();
                    a->partner = b;
                    a->mergeOutput = m;
                    b->partner = a;
                    b->mergeOutput = m;
                    m->partner = a;
                    m->mergeOutput = b;
                }
                break;
            default: break;
        }
    }

    // Second pass: every other node in the order of the search.
    while (!m_pendingNodes.empty()) {
        StNodeInfo* info = SelectNextNode();
        if (info->kind == KIND_MERGE) {
            ExecuteMerge(info, *planNodes);
        } else if (info->kind == KIND_SWITCH) {
            const CValue* inverted = SubEntry(VkrNode(info->index), "parameters", "inverted");
            ExecuteSwitch(info, inverted ? inverted->Bool() : false);
        } else if (m_outputPortIndex.count(info->index) != 0) {
            OutputPortStep(info, *stackOut);
        } else {
            m_planPosition[info->index] = static_cast<std::int32_t>(planNodes->Size());
            planNodes->PushBack(ExecuteNode(info));
        }
    }

    // Third pass: the conditions of the switches on the nodes they feed.
    for (const auto& condition : m_switchConditions) {
        for (std::int32_t target : condition->targets) {
            auto placed = m_planPosition.find(target);
            if (placed == m_planPosition.end())
                throw CExUnimp(TELV_EXLOC0(kTransform),
                               "Found a switch node, which is connected to a virtual node (switch, merge, branch, input "
                               "port, etc). This is not supported!");
            CValueMap* edge = new CValueMap();
            edge->SetEntry(CValue_Key("stack_pos"), new CValueLong(condition->position));
            edge->SetEntry(CValue_Key("compare_to"), new CValueBool(!condition->inverted));
            planNodes->Entry(CValue_Key(placed->second), true)->Map()->SetEntry(CValue_Key("conditional_edge"), edge);
        }
    }
    return plan.release();
}

CVkrMapTransformer::StNodeInfo* CVkrMapTransformer::SelectNextNode() {
    StNodeInfo* candidate = nullptr;
    while (!candidate && !m_workStack.empty()) {
        StConnection* connection = m_workStack.back();
        m_workStack.pop_back();
        if (IsPending(connection->toNode)) candidate = connection->toNode;
    }
    if (!candidate && !m_liveSlots.empty()) {
        const StOutputPin* first = m_liveSlots.begin()->first;
        if (!first->connections.empty() && IsPending((*first->connections.begin())->toNode))
            candidate = (*first->connections.begin())->toNode;
    }
    if (!candidate) candidate = m_pendingNodes.begin()->second;

    // Toward the first unprocessed source, as long as there is one.
    std::size_t steps = 0;
    while (true) {
        StConnection* needed = nullptr;
        for (const auto& pin : candidate->inputs) {
            if (pin->connection && m_doneNodes.count(pin->connection->fromNode) == 0) {
                needed = pin->connection;
                break;
            }
        }
        if (!needed) return candidate;
        if (++steps > m_nodes.size())
            throw CExUnimp(TELV_EXLOC0(kTransform),
                           CString("The graph contains a cycle through node %1. This is not supported!")
                               .Arg(candidate->index));
        m_workStack.push_back(needed);
        candidate = needed->fromNode;
    }
}

CValueMap* CVkrMapTransformer::ExecuteNode(StNodeInfo* node) {
    std::unique_ptr<CValueMap> planNode(new CValueMap());
    CValueVector* stackIn = new CValueVector();
    planNode->SetEntry(CValue_Key("stack_in"), stackIn);
    CValueVector* stackOut = new CValueVector();
    planNode->SetEntry(CValue_Key("stack_out"), stackOut);
    CValueVector* dependencies = new CValueVector();
    planNode->SetEntry(CValue_Key("dependencies"), dependencies);
    planNode->SetEntry(CValue_Key("index"), new CValueLong(node->index));
    MoveToDone(node);

    for (const auto& pin : node->inputs) {
        StConnection* connection = pin->connection;
        if (!connection) {
            stackIn->PushBack(new CValueLong(-1));
            continue;
        }
        StOutputPin* source = connection->from;
        const StNodeInfo* from = connection->fromNode;
        const std::int32_t position = PositionOf(source, kExecute);
        stackIn->PushBack(new CValueLong(position));
        node->dependencies.insert(from->dependencies.begin(), from->dependencies.end());
        auto placed = m_planPosition.find(from->index);
        if (placed != m_planPosition.end()) node->dependencies.insert(placed->second);
        source->connections.erase(connection);
        if (source->connections.empty()) {
            if (source->releasable) {
                const StOutputPin* partner = source->partner;
                const StOutputPin* merged = source->mergeOutput;
                if (!partner)
                    Release(position);
                else if (partner->connections.empty() && partner->releasable &&
                         (!merged || (merged->connections.empty() && merged->releasable)))
                    Release(position);
            }
            m_liveSlots.erase(source);
        }
    }

    std::int32_t j = 0;
    for (const auto& pin : node->outputs) {
        if (pin->partner) {
            auto partner = m_liveSlots.find(pin->partner);
            if (partner != m_liveSlots.end()) {
                const std::int32_t position = partner->second;
                if (!pin->connections.empty()) m_liveSlots[pin.get()] = position;
                stackOut->PushBack(new CValueLong(position));
                continue;
            }
        }
        while (static_cast<std::size_t>(j) < m_usedSlots.Size() && m_usedSlots.HasEntry(CValue_Key(j))) ++j;
        if (!pin->connections.empty()) {
            m_liveSlots[pin.get()] = j;
            Use(j);
        }
        stackOut->PushBack(new CValueLong(j));
        ++j;
    }

    for (std::int32_t d : node->dependencies) dependencies->PushBack(new CValueLong(d));
    return planNode.release();
}

void CVkrMapTransformer::ExecuteMerge(StNodeInfo* node, CValueVector& planNodes) {
    StConnection* first = node->inputs[0]->connection;
    StConnection* second = node->inputs[1]->connection;
    if (!first || !second)
        throw CExUnimp(TELV_EXLOC0(kMerge),
                       CString("The merge node %1 has an unconnected input. This is not supported!").Arg(node->index));
    auto a = m_planPosition.find(first->fromNode->index);
    auto b = m_planPosition.find(second->fromNode->index);
    if (a == m_planPosition.end() || b == m_planPosition.end())
        throw CExUnimp(TELV_EXLOC0(kMerge),
                       "Found a merge node, which is connected to a virtual node (switch, merge, branch, input port). "
                       "This is not supported!");
    auto mark = [&planNodes](std::int32_t planPosition, std::int32_t pin) {
        CValueMap* planNode = planNodes.Entry(CValue_Key(planPosition), true)->Map();
        CValue* out = planNode->Entry(CValue_Key("stack_out"), true)->Vector()->Entry(CValue_Key(pin), true);
        out->Meta().SetEntry(CValue_Key("merge"), new CValueBool(true));
    };
    mark(a->second, first->from->index);
    mark(b->second, second->from->index);

    StOutputPin* output = node->outputs[0].get();
    const std::int32_t shared = PositionOf(output->partner, kMerge);
    delete ExecuteNode(node);
    // The merge output holds the position of its first source.
    if (!output->connections.empty()) m_liveSlots[output] = shared;
}

void CVkrMapTransformer::ExecuteSwitch(StNodeInfo* node, bool inverted) {
    if (node->inputs.empty() || !node->inputs[0]->connection)
        throw CExUnimp(TELV_EXLOC0(kSwitch), "Switch node found without a conditional input. This is not supported...");
    auto condition = std::make_unique<StSwitchCondition>();
    condition->position = PositionOf(node->inputs[0]->connection->from, kSwitch);
    for (const auto& pin : node->outputs)
        for (const StConnection* connection : pin->connections) condition->targets.insert(connection->toNode->index);
    condition->inverted = inverted;

    for (const auto& pin : node->inputs) {
        StConnection* connection = pin->connection;
        if (!connection) continue;
        StOutputPin* source = connection->from;
        const StNodeInfo* from = connection->fromNode;
        const std::int32_t position = PositionOf(source, kSwitch);
        source->connections.erase(connection);
        source->releasable = false;
        node->dependencies.insert(from->dependencies.begin(), from->dependencies.end());
        auto placed = m_planPosition.find(from->index);
        if (placed != m_planPosition.end()) node->dependencies.insert(placed->second);
        if (pin->index >= 1) {
            const std::size_t out = static_cast<std::size_t>(pin->index - 1);
            if (out >= node->outputs.size())
                throw CExUnimp(TELV_EXLOC0(kSwitch),
                               CString("The switch node %1 has no output for its input %2. This is not supported!")
                                   .Arg(node->index)
                                   .Arg(pin->index));
            if (!node->outputs[out]->connections.empty()) m_liveSlots[node->outputs[out].get()] = position;
        }
        if (source->connections.empty()) m_liveSlots.erase(source);
    }
    m_switchConditions.push_back(std::move(condition));
    MoveToDone(node);
}

void CVkrMapTransformer::OutputPortStep(StNodeInfo* node, CValueVector& stackOut) {
    CValueLong* value = nullptr;
    if (StConnection* connection = node->inputs[0]->connection) {
        StOutputPin* source = connection->from;
        value = new CValueLong(PositionOf(source, kTransform));
        source->connections.erase(connection);
        source->releasable = false;
        if (source->connections.empty() && !source->partner) m_liveSlots.erase(source);
    } else {
        value = new CValueLong(-1);
    }
    std::unique_ptr<CValueLong> owned(value);
    if (const CValue* ui = VkrNode(node->index).Entry(CValue_Key("ui")))
        value->Meta().SetEntry(CValue_Key("ui"), ui->Clone(CValue::TF_NONE));
    stackOut.SetEntry(CValue_Key(m_outputPortIndex[node->index]), owned.release());
    MoveToDone(node);
}

}  // namespace Impl
}  // namespace TELV
