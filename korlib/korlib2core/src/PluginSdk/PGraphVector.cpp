// The vector form of processing graphs and of their elements, edges and
// conditions: value trees from which a graph, with its nested graphs, is
// rebuilt.
#include <memory>
#include <string>

#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/PGraphElements.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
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

namespace {

const CValue* At(const CValueContainerBase& container, const CValue_Key& key) { return container.Entry(key, true); }

void SetVectype(CValueVector& vector, const char* type) {
    vector.Meta().SetEntry(CValue_Key("vectype"), new CValueString(type));
}

// The form must carry the kind: CExIo "Wrong vectorized type!" otherwise.
void CheckVectype(const CValueVector* vector, const char* type, const char* function) {
    const CValue* kind = vector ? vector->Meta().Entry(CValue_Key("vectype")) : nullptr;
    if (!kind || kind->GenericType() != CValue::VALTYPE_STRING || kind->String() != type)
        throw CExIo(TELV_EXLOC0(function), "Wrong vectorized type!");
}

CValueVector* Longs(const std::vector<std::int32_t>& values) {
    auto* list = new CValueVector();
    for (std::int32_t v : values) list->PushBack(new CValueLong(v));
    return list;
}

std::vector<std::int32_t> ReadLongs(const CValueVector& list) {
    std::vector<std::int32_t> values;
    for (unsigned int i = 0; i < list.Size(); ++i) values.push_back(At(list, CValue_Key(i))->Long());
    return values;
}

}  // namespace

namespace Impl {

// ---- conditions ----

CValueVector* StPGraphEdgeCondition::Vectorize() const {
    std::unique_ptr<CValueVector> vector(new CValueVector(6));
    vector->SetEntry(CValue_Key(0), new CValueBool(yieldFalseIfNoData));
    vector->SetEntry(CValue_Key(1), new CValueLong(comparison));
    vector->SetEntry(CValue_Key(2), new CValueLong(operand1Type));
    if (operand1Value) vector->SetEntry(CValue_Key(3), operand1Value->Clone(CValue::TF_NONE));
    vector->SetEntry(CValue_Key(4), new CValueLong(operand2Type));
    if (operand2Value) vector->SetEntry(CValue_Key(5), operand2Value->Clone(CValue::TF_NONE));
    SetVectype(*vector, "Impl:PgEC");
    return vector.release();
}

void StPGraphEdgeCondition::Devectorize(const CValueVector* vector) {
    CheckVectype(vector, "Impl:PgEC", "TELV::Impl::StPGraphEdgeCondition::Devectorize");
    const bool yield = At(*vector, CValue_Key(0))->Bool();
    const std::int32_t mode = At(*vector, CValue_Key(1))->Long();
    const std::int32_t type1 = At(*vector, CValue_Key(2))->Long();
    const std::int32_t type2 = At(*vector, CValue_Key(4))->Long();
    const CValue* value1 = vector->Entry(CValue_Key(3));
    const CValue* value2 = vector->Entry(CValue_Key(5));
    std::unique_ptr<CValue> copy1(value1 ? value1->Clone(CValue::TF_NONE) : nullptr);
    std::unique_ptr<CValue> copy2(value2 ? value2->Clone(CValue::TF_NONE) : nullptr);
    yieldFalseIfNoData = yield;
    comparison = mode;
    operand1Type = type1;
    operand2Type = type2;
    delete operand1Value;
    operand1Value = copy1.release();
    delete operand2Value;
    operand2Value = copy2.release();
}

// ---- edges ----

StPGraphEdge::StPGraphEdge(const CValueVector* vector) : target(0) { Devectorize(vector); }

CValueVector* StPGraphEdge::Vectorize() const {
    std::unique_ptr<CValueVector> vector(new CValueVector());
    vector->PushBack(new CValueLong(target));
    auto* list = new CValueVector();
    vector->PushBack(list);
    for (const StPGraphEdgeCondition& condition : conditions) list->PushBack(condition.Vectorize());
    SetVectype(*vector, "Impl:PgE");
    return vector.release();
}

void StPGraphEdge::Devectorize(const CValueVector* vector) {
    CheckVectype(vector, "Impl:PgE", "TELV::Impl::StPGraphEdge::Devectorize");
    target = At(*vector, CValue_Key(0))->Long();
    conditions.clear();
    const CValueVector& list = *At(*vector, CValue_Key(1))->Vector();
    for (unsigned int i = 0; i < list.Size(); ++i) {
        StPGraphEdgeCondition condition;
        condition.Devectorize(At(list, CValue_Key(i))->Vector());
        conditions.push_back(std::move(condition));
    }
}

// ---- elements ----

CValueVector* StPGraphElement::Vectorize() const {
    std::unique_ptr<CValueVector> vector(new CValueVector(4));
    if (node) vector->SetEntry(CValue_Key(0), node->Vectorize());
    vector->SetEntry(CValue_Key(1), new CValueBool(active));
    vector->SetEntry(CValue_Key(2), new CValueLong(nextEdge));
    auto* list = new CValueMap();
    vector->SetEntry(CValue_Key(3), list);
    for (const auto& edge : edges) list->SetEntry(CValue_Key(edge.first), edge.second->Vectorize());
    SetVectype(*vector, "Impl:PgEl");
    return vector.release();
}

void StPGraphElement::Devectorize(const CValueVector* vector) {
    const char* const function = "TELV::Impl::StPGraphElement::Devectorize";
    CheckVectype(vector, "Impl:PgEl", function);
    delete node;
    node = nullptr;
    ClearEdges();

    const CValueVector* form = At(*vector, CValue_Key(0))->Vector();
    const CValue* kind = form->Meta().Entry(CValue_Key("vectype"));
    if (kind && kind->GenericType() == CValue::VALTYPE_STRING && kind->String() == "PNode") {
        const CValue* plugin = vector->Entry(CValue_Path("0/0/plugin"));
        if (!plugin) plugin = vector->Entry(CValue_Path("0/0/Plugin"), true);
        const CString& name = plugin->String();
        std::unique_ptr<IPluginObject> object(GetPluginObject(nullptr, name.c_str(), nullptr));
        CPNode* created = dynamic_cast<CPNode*>(object.get());
        if (!created)
            throw CException(TELV_EXLOC0(function), CString("The plugin '%1' is not a processing node!").Arg(name));
        object.release();
        std::unique_ptr<CPNode> made(created);
        made->Devectorize(form);
        node = made.release();
    } else {
        const std::int32_t stackSize = At(form->Meta(), CValue_Key("stacksize"))->Long();
        std::unique_ptr<CPGraph> graph(new CPGraph(stackSize));
        graph->Devectorize(form);
        node = graph.release();
    }
    active = At(*vector, CValue_Key(1))->Bool();
    nextEdge = At(*vector, CValue_Key(2))->Long();
    for (const auto& entry : *At(*vector, CValue_Key(3))->Map()) {
        const std::int32_t id = static_cast<std::int32_t>(entry.first.ToLong());
        std::unique_ptr<StPGraphEdge> edge(new StPGraphEdge(entry.second->Vector()));
        StPGraphEdge*& slot = edges[id];
        delete slot;
        slot = edge.release();
    }
}

}  // namespace Impl

// ---- graphs ----

CValueVector* CPGraph::Vectorize() const {
    std::unique_ptr<CValueVector> vector(new CValueVector());
    vector->PushBack(CPNode::Vectorize());
    auto* pairs = new CValueVector();
    vector->PushBack(pairs);
    for (const auto& entry : m_nodes) {
        pairs->PushBack(new CValueLong(entry.first));
        pairs->PushBack(entry.second.Vectorize());
    }
    vector->PushBack(Longs(m_stackInputSources));
    vector->PushBack(Longs(m_stackOutputTargets));
    vector->PushBack(Longs(m_startNodes));
    SetVectype(*vector, "PGraph");
    vector->Meta().SetEntry(CValue_Key("stacksize"), new CValueLong(static_cast<std::int32_t>(m_datastack.Size())));
    return vector.release();
}

void CPGraph::Devectorize(const CValueVector* vector) {
    if (!vector) throw CExBadParam(TELV_EXLOC("TELV::CPGraph::Devectorize", this), "Parameter 'pVec' is missing!");
    Clear();
    CPNode::Devectorize(At(*vector, CValue_Key(0))->Vector());

    auto attach = [this](std::int32_t id, CPNode* node) {
        if (node->Type() == OBJTYPE_GRAPH) {
            if (CPGraph* graph = dynamic_cast<CPGraph*>(node)) graph->SetInfrastructure(m_infrastructure);
        }
        node->Owner() = this;
        node->CommonData() = &m_datastack;
        node->SetScratchBase(m_nStackSize);
        node->Progress().SetParent(&m_progress, true);
        if (id > m_nMaxNodeId) m_nMaxNodeId = id;
    };
    const CValueVector& pairs = *At(*vector, CValue_Key(1))->Vector();
    for (unsigned int k = 0; k + 1 < pairs.Size(); k += 2) {
        const std::int32_t id = At(pairs, CValue_Key(k))->Long();
        if (id < 0)
            throw CExBadParam(TELV_EXLOC("TELV::CPGraph::Devectorize", this), "Invalid node Id: Must be non-negative!");
        const CValueVector* form = At(pairs, CValue_Key(k + 1))->Vector();
        RemoveNode(id);  // a new element for the id
        Impl::StPGraphElement& element = m_nodes[id];
        try {
            element.Devectorize(form);
        } catch (...) {
            if (element.node)
                attach(id, element.node);
            else
                m_nodes.erase(id);
            throw;
        }
        attach(id, element.node);
    }
    m_stackInputSources = ReadLongs(*At(*vector, CValue_Key(2))->Vector());
    m_stackOutputTargets = ReadLongs(*At(*vector, CValue_Key(3))->Vector());
    m_startNodes = ReadLongs(*At(*vector, CValue_Key(4))->Vector());
}

}  // namespace TELV
