#include "korlib2core/PluginSdk/CPGraph.h"

#include <memory>
#include <string>

#include "korlib2core/PluginSdk/IDebugCollector.h"
#include "korlib2core/PluginSdk/IResultCollector.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Key.h"
#include "korlib2core/Value/CValue_Path.h"

namespace TELV {

// The graph readers (graph XML, description maps, Vakaro maps) define these;
// a build without them cannot load "GraphSource" files or "PluginGraph" maps.
void DeserializeGraph(IPGraphBuilder& builder, const char* fileName) __attribute__((weak));
void DeserializeGraph(IPGraphBuilder& builder, const CValueMap* map) __attribute__((weak));

namespace Impl {

void BuildGraphFromFile(IPGraphBuilder& builder, const char* fileName, const char* function) {
    void (*reader)(IPGraphBuilder&, const char*) = &DeserializeGraph;
    if (!reader)
        throw CExUnimp(TELV_EXLOC0(function), CString("Cannot read the graph file '%1': the graph readers are "
                                                      "not part of this build!").Arg(fileName).c_str());
    reader(builder, fileName);
}

void BuildGraphFromMap(IPGraphBuilder& builder, const CValueMap* map, const char* function) {
    void (*reader)(IPGraphBuilder&, const CValueMap*) = &DeserializeGraph;
    if (!reader)
        throw CExUnimp(TELV_EXLOC0(function),
                       "Cannot build a graph from a description map: the graph readers are not part of this build!");
    reader(builder, map);
}

// ---- conditions, edges, elements ----

StPGraphEdgeCondition::StPGraphEdgeCondition(StPGraphEdgeCondition&& other) noexcept
    : yieldFalseIfNoData(other.yieldFalseIfNoData),
      comparison(other.comparison),
      operand1Type(other.operand1Type),
      operand1Value(other.operand1Value),
      operand2Type(other.operand2Type),
      operand2Value(other.operand2Value) {
    other.comparison = CMP_NONE;
    other.operand1Type = OP_NONE;
    other.operand1Value = nullptr;
    other.operand2Type = OP_NONE;
    other.operand2Value = nullptr;
}

StPGraphEdgeCondition& StPGraphEdgeCondition::operator=(StPGraphEdgeCondition&& other) noexcept {
    if (this == &other) return *this;
    delete operand1Value;
    delete operand2Value;
    yieldFalseIfNoData = other.yieldFalseIfNoData;
    comparison = other.comparison;
    operand1Type = other.operand1Type;
    operand1Value = other.operand1Value;
    operand2Type = other.operand2Type;
    operand2Value = other.operand2Value;
    other.comparison = CMP_NONE;
    other.operand1Type = OP_NONE;
    other.operand1Value = nullptr;
    other.operand2Type = OP_NONE;
    other.operand2Value = nullptr;
    return *this;
}

StPGraphEdgeCondition::~StPGraphEdgeCondition() {
    delete operand1Value;
    delete operand2Value;
}

void StPGraphEdgeCondition::SetComparisonMode(const char* name) {
    static const char* const names[] = {"equal", "notequal", "greater", "greaterequal", "less", "lessequal"};
    const CString text(name ? name : "");
    for (int i = 0; i < 6; ++i) {
        if (text == names[i]) {
            comparison = i + 1;
            return;
        }
    }
    throw CExBadParam(TELV_EXLOC0("TELV::Impl::StPGraphEdgeCondition::SetComparisonMode"),
                      CString("Unknown comparison type: '%1'!").Arg(text).c_str());
}

StPGraphElement::~StPGraphElement() { ClearEdges(); }

void StPGraphElement::ClearEdges() {
    for (auto& edge : edges) delete edge.second;
    edges.clear();
}

std::int32_t StPGraphElement::IncNextEdge() {
    auto advance = [](std::int32_t id) { return id + 1 >= 10000 ? 0 : id + 1; };
    const std::int32_t start = advance(nextEdge);
    std::int32_t id = start;
    while (edges.count(id) != 0) {
        id = advance(id);
        if (id == start)
            throw CException(TELV_EXLOC0("TELV::Impl::StPGraphElement::IncNextEdge"),
                             "A node can not have more than 9999 edges!");
    }
    nextEdge = id;
    return id;
}

}  // namespace Impl

// ---- construction ----

CPGraph::CPGraph(std::int32_t stackSize) : m_datastack(), m_nStackSize(stackSize) {
    if (stackSize > 0) m_datastack.Resize(2 * static_cast<std::size_t>(stackSize), true);
    m_nDebugLevel = 0;
    m_pCommonData = &m_datastack;
}

CPGraph::~CPGraph() {
    while (!m_nodes.empty()) RemoveNode(m_nodes.begin()->first);
    m_nMaxNodeId = -1;
}

void CPGraph::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("pluginType"), new CValueString("generic"));
    CValueMap* parameters = new CValueMap();
    setup.SetEntry(CValue_Key("parameters"), parameters);
    parameters->SetEntry(CValue_Key("GraphSource"), new CValueString(""));
    parameters->SetEntry(CValue_Key("SkipEmptyOutputNodes"), new CValueBool(false));
    setup.SetEntry(CValue_Key("inputs"), new CValueMap());
    setup.SetEntry(CValue_Key("outputs"), new CValueMap());
}

void CPGraph::Init(const CValueMap* params) {
    const CValueMap empty;
    const CValueMap& p = params ? *params : empty;
    if (const CValue* size = static_cast<const CValue*>(p.Entry(CValue_Key("StackSize")))) {
        const std::int32_t n = size->Long();
        if (n < 0)
            throw CExBadParam(TELV_EXLOC("TELV::CPGraph::Init", this),
                              CString("Invalid 'StackSize' graph parameter: %1!").Arg(n).c_str());
        m_datastack.Resize(static_cast<std::size_t>(n), true);
    }
    if (CValue* debug = p.Entry(CValue_Key("DebugCollector")))
        m_infrastructure.debugCollector = UnwrapPointer<IDebugCollector>(debug);
    if (CValue* result = p.Entry(CValue_Key("ResultCollector")))
        m_infrastructure.resultCollector = UnwrapPointer<IResultCollector>(result);
    if (const CValue* skip = static_cast<const CValue*>(p.Entry(CValue_Key("SkipEmptyOutputNodes"))))
        m_bSkipEmptyOutputNodes = skip->Bool();
    const CValue* pluginGraph = p.Entry(CValue_Key("PluginGraph"));
    if (!pluginGraph) {
        CPNode::Init(&p);
        return;
    }
    if (!m_infrastructure.IsComplete())
        throw CExBadParam(TELV_EXLOC("TELV::CPGraph::Init", this),
                          "Graph building failed due to incompletely initialized external infrastructure.");
    Impl::BuildGraphFromMap(*this, pluginGraph->Map(), "TELV::CPGraph::Init");
}

CPNode::EnObjType CPGraph::Type() const { return OBJTYPE_GRAPH; }

void CPGraph::UpdateParameters(const CValueMap&) {}

void CPGraph::SetProgress(IProgress* progress) { m_progress.SetParent(progress, false); }

void CPGraph::ReadFromXml(const char* fileName, const StGraphInfrastructure& infrastructure) {
    m_infrastructure = infrastructure;
    Impl::BuildGraphFromFile(*this, fileName, "TELV::CPGraph::ReadFromXml");
}

// ---- builder ----

void CPGraph::PreInit(std::int32_t stackSize, std::int32_t) {
    m_nStackSize = stackSize;
    const std::int64_t wanted = 2 * static_cast<std::int64_t>(stackSize);
    if (wanted > 0 && static_cast<std::int64_t>(m_datastack.Size()) < wanted)
        m_datastack.Resize(static_cast<std::size_t>(wanted), true);
}

void CPGraph::PostInit(const CValueMap& params) { CPNode::Init(&params); }

void CPGraph::AddNode(std::int32_t id, CPNode* node, const CValueMap* params) {
    if (!node) throw CExBadParam(TELV_EXLOC("TELV::CPGraph::AddNode", this), "Node parameter missing!");
    std::unique_ptr<CPNode> owned(node);
    node->Owner() = this;
    node->CommonData() = &m_datastack;
    node->SetScratchBase(m_nStackSize);
    node->Progress().SetParent(&m_progress, true);
    if (id < 0)
        throw CExBadParam(TELV_EXLOC("TELV::CPGraph::AddNode", this), "Invalid node Id: Must be non-negative!");
    if (node->Type() == OBJTYPE_GRAPH) {
        if (CPGraph* graph = dynamic_cast<CPGraph*>(node)) graph->SetInfrastructure(m_infrastructure);
    }
    const CValueMap empty;
    node->Init(params ? params : &empty);
    Impl::StPGraphElement& element = m_nodes[id];
    CPNode* previous = element.node;
    element.node = owned.release();
    delete previous;
    if (id > m_nMaxNodeId) m_nMaxNodeId = id;
}

std::int32_t CPGraph::AddEdge(std::int32_t from, std::int32_t to) {
    auto it = m_nodes.find(from);
    if (it == m_nodes.end() || !it->second.node)
        throw CExBadParam(TELV_EXLOC("TELV::CPGraph::AddEdge", this), "'From'-node does not exist!");
    if (to < 0)
        throw CExBadParam(TELV_EXLOC("TELV::CPGraph::AddEdge", this), "Invalid 'To' position: Must be non-negative!");
    if (to == from)
        throw CExBadParam(TELV_EXLOC("TELV::CPGraph::AddEdge", this),
                          "Invalid 'To' position: Must not be the same as 'From' position!");
    Impl::StPGraphElement& element = it->second;
    const std::int32_t previous = element.nextEdge;
    const std::int32_t id = element.IncNextEdge();
    try {
        // The edge is owned here until the list holds it.
        auto edge = std::make_unique<Impl::StPGraphEdge>(to);
        element.edges.emplace(id, edge.get());
        edge.release();
    } catch (...) {
        element.nextEdge = previous;
        throw;
    }
    return id;
}

Impl::StPGraphElement& CPGraph::ElementWithNode(std::int32_t id, const char* function) {
    auto it = m_nodes.find(id);
    if (it == m_nodes.end() || !it->second.node)
        throw CExBadParam(TELV_EXLOC(function, this), CString("Node '%1' does not exist!").Arg(id).c_str());
    return it->second;
}

Impl::StPGraphEdge& CPGraph::EdgeForCondition(std::int32_t node, std::int32_t edge, const char* function,
                                              const char* missingEdgeText) {
    Impl::StPGraphElement& element = ElementWithNode(node, function);
    if (edge < 0) {
        if (element.edges.empty())
            throw CExBadParam(TELV_EXLOC(function, this), CString("No edge available for node '%1'!").Arg(node).c_str());
        auto recent = element.edges.find(element.nextEdge);
        if (recent == element.edges.end())
            throw CExBadParam(TELV_EXLOC(function, this),
                              CString("The most recent edge '%1' of node '%2' was removed!")
                                  .Arg(element.nextEdge)
                                  .Arg(node)
                                  .c_str());
        return *recent->second;
    }
    auto it = element.edges.find(edge);
    if (it == element.edges.end())
        throw CExBadParam(TELV_EXLOC(function, this), CString(missingEdgeText).Arg(edge).c_str());
    return *it->second;
}

void CPGraph::AddEdgeCondMap(std::int32_t node, const char* entry, const char* comparison, CValue* value,
                             bool yieldFalseIfNoData, std::int32_t edge) {
    std::unique_ptr<CValue> owned(value);
    Impl::StPGraphEdge& target =
        EdgeForCondition(node, edge, "TELV::CPGraph::AddEdgeCondMap", "Edge '%1' does not exist.");
    target.conditions.emplace_back();
    Impl::StPGraphEdgeCondition& condition = target.conditions.back();
    condition.yieldFalseIfNoData = yieldFalseIfNoData;
    condition.SetComparisonMode(comparison);
    condition.operand1Type = Impl::StPGraphEdgeCondition::OP_PARAM;
    condition.operand1Value = new CValueString(entry ? entry : "");
    condition.operand2Type = Impl::StPGraphEdgeCondition::OP_CONST;
    condition.operand2Value = owned.release();
}

void CPGraph::AddEdgeCondStack(std::int32_t node, std::int32_t position, const char* comparison, CValue* value,
                               std::int32_t edge) {
    std::unique_ptr<CValue> owned(value);
    Impl::StPGraphEdge& target =
        EdgeForCondition(node, edge, "TELV::CPGraph::AddEdgeCondStack", "Edge '%1' does not exist!");
    target.conditions.emplace_back();
    Impl::StPGraphEdgeCondition& condition = target.conditions.back();
    condition.yieldFalseIfNoData = true;
    condition.SetComparisonMode(comparison);
    condition.operand1Type = Impl::StPGraphEdgeCondition::OP_STACK;
    condition.operand1Value = new CValueString(CString("%1").Arg(position));
    condition.operand2Type = Impl::StPGraphEdgeCondition::OP_CONST;
    condition.operand2Value = owned.release();
}

void CPGraph::AddEdgeCondition(std::int32_t node, const CValueMap& description) {
    Impl::StPGraphEdge& target = EdgeForCondition(node, -1, "TELV::CPGraph::AddEdgeCondition", "");
    target.conditions.emplace_back();
    Impl::StPGraphEdgeCondition& condition = target.conditions.back();
    condition.yieldFalseIfNoData = true;
    condition.SetComparisonMode(
        static_cast<const CValue*>(description.Entry(CValue_Key("Comparison"), true))->String().c_str());
    auto readOperand = [&](const char* typeKey, const char* valueKey, std::int32_t& type, CValue*& value) {
        const CString name = static_cast<const CValue*>(description.Entry(CValue_Key(typeKey), true))->String();
        if (name == "CONST") type = Impl::StPGraphEdgeCondition::OP_CONST;
        else if (name == "PARAM") type = Impl::StPGraphEdgeCondition::OP_PARAM;
        else if (name == "STACK") type = Impl::StPGraphEdgeCondition::OP_STACK;
        else throw CException(TELV_EXLOC("TELV::CPGraph::AddEdgeCondition", this), "Invalid operand type!");
        value = description.Entry(CValue_Key(valueKey), true)->Clone(CValue::TF_NONE);
    };
    readOperand("Operand1/Type", "Operand1/Value", condition.operand1Type, condition.operand1Value);
    readOperand("Operand2/Type", "Operand2/Value", condition.operand2Type, condition.operand2Value);
}

void CPGraph::RemoveNode(std::int32_t id) {
    auto it = m_nodes.find(id);
    if (it == m_nodes.end()) return;
    CPNode* node = it->second.node;
    m_nodes.erase(it);  // the element deletes its edges
    delete node;
    if (id == m_nMaxNodeId) m_nMaxNodeId = m_nodes.empty() ? -1 : m_nodes.rbegin()->first;
}

void CPGraph::RemoveEdge(std::int32_t node, std::int32_t edge) {
    Impl::StPGraphElement& element = ElementWithNode(node, "TELV::CPGraph::RemoveEdge");
    auto it = element.edges.find(edge);
    if (it == element.edges.end())
        throw CExBadParam(TELV_EXLOC("TELV::CPGraph::RemoveEdge", this),
                          CString("At node '%1': No edge available with Id '%2'!").Arg(node).Arg(edge).c_str());
    delete it->second;
    element.edges.erase(it);
}

void CPGraph::Clear() {
    while (!m_nodes.empty()) RemoveNode(m_nodes.begin()->first);
    m_nMaxNodeId = -1;
    m_parameters.Clear();
    m_nStep.store(0);
}

CPNode* CPGraph::Node(std::int32_t id) {
    auto it = m_nodes.find(id);
    if (it == m_nodes.end() || !it->second.node)
        throw CExBadParam(TELV_EXLOC("TELV::CPGraph::Node", this), CString("Index '%1' is unavailable!").Arg(id).c_str());
    return it->second.node;
}

}  // namespace TELV
