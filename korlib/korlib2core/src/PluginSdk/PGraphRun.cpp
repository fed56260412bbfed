// Running a processing graph.
#include <memory>
#include <string>

#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/IDebugCollector.h"
#include "korlib2core/PluginSdk/IResultCollector.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

namespace Impl {
void BuildGraphFromFile(IPGraphBuilder& builder, const char* fileName, const char* function);
}  // namespace Impl

namespace {

// Nested graph sources deeper than this are refused (a file naming itself
// would otherwise recurse without end). Each level is a new graph object, so
// the depth is counted per thread, across graphs.
const int kMaxSourceDepth = 16;
thread_local int t_sourceDepth = 0;

const CValue* ConstEntry(const CValueContainerBase& container, const CValue_Key& key, bool required = false) {
    return container.Entry(key, required);
}

// One position for a long, the longs of a vector's entries in order.
bool ReadPositionList(const CValue& value, std::vector<std::int32_t>& positions) {
    if (value.GenericType() == CValue::VALTYPE_LONG) {
        positions.assign(1, value.Long());
        return true;
    }
    if (value.GenericType() != CValue::VALTYPE_VECTOR) return false;
    const CValueVector* list = value.Vector();
    std::vector<std::int32_t> read;
    for (unsigned int i = 0; i < list->Size(); ++i) read.push_back(ConstEntry(*list, CValue_Key(i), true)->Long());
    positions.swap(read);
    return true;
}

}  // namespace

void CPGraph::NodeInit() {
    const CString key(m_parameters.HasEntry(CValue_Key("GraphSource")) ? "GraphSource" : "graph_source");
    if (m_parameters.HasEntry(CValue_Key(key))) {
        // The positions the outer graph gave this node are positions in the outer data stack.
        m_stackInputSources = m_stackInputs;
        m_stackOutputTargets = m_stackOutputs;
        if (m_parameters.GetBool(CValue_Key("_ExternalFile"), true)) LoadGraphSource(key);
        return;
    }
    if (const CValue* sources = ConstEntry(m_parameters, CValue_Key("StackInputSources"))) {
        if (!ReadPositionList(*sources, m_stackInputSources))
            throw CException(TELV_EXLOC("TELV::CPGraph::NodeInit", this),
                             "'StackInputSources' graph parameter must be a long or a vector!");
    }
    if (const CValue* targets = ConstEntry(m_parameters, CValue_Key("StackOutputTargets"))) {
        if (!ReadPositionList(*targets, m_stackOutputTargets))
            throw CException(TELV_EXLOC("TELV::CPGraph::NodeInit", this),
                             "'StackOutputTargets' graph parameter must be a long or a vector!");
    }
}

void CPGraph::LoadGraphSource(const CString& key) {
    const std::string path = UnwrapEnvVars(m_parameters.Entry(CValue_Key(key), true), false);
    if (t_sourceDepth >= kMaxSourceDepth)
        throw CException(TELV_EXLOC("TELV::CPGraph::NodeInit", this),
                         CString("Graph sources are nested more than %1 levels deep at '%2'!")
                             .Arg(kMaxSourceDepth)
                             .Arg(path)
                             .c_str());
    std::unique_ptr<CValueMap> callerSettings(static_cast<CValueMap*>(m_parameters.Clone(CValue::TF_NONE)));
    callerSettings->RemoveEntry(CValue_Key("stack_in"));
    callerSettings->RemoveEntry(CValue_Key("stack_out"));
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(t_sourceDepth);
    // The reader clears the graph (and its parameters) and ends with PostInit
    // and the file's own graph parameters; the caller's settings win over them.
    Impl::BuildGraphFromFile(*this, path.c_str(), "TELV::CPGraph::NodeInit");
    m_parameters.Copy(*callerSettings, CValue::TF_NONE, true);
    m_parameters.SetEntry(CValue_Key(key), new CValueString(path.c_str()));
}

void CPGraph::Run() {
    const CValue* text = ConstEntry(m_parameters, CValue_Key("ProgressText"));
    const CString caption =
        text && text->GenericType() == CValue::VALTYPE_STRING ? CString(text->String()) : CString("Busy ...");
    m_progress.Start(0, caption.c_str());
    Run(-1);
    m_progress.Finish();
}

void CPGraph::LinkParameters() {
    for (auto& entry : m_nodes) {
        CPNode* node = entry.second.node;
        if (!node) continue;
        bool linked = false;
        CValueMap& params = node->Parameters();
        for (const auto& parameter : params) {
            CValue* value = const_cast<CValue*>(parameter.second);
            if (!value || !value->HasMeta()) continue;
            const CValue* source = ConstEntry(static_cast<const CValue*>(value)->Meta(), CValue_Key("read_from"));
            if (!source || source->GenericType() != CValue::VALTYPE_STRING) continue;
            const CValue* graphValue = ConstEntry(m_parameters, CValue_Key(source->String()));
            if (!graphValue) continue;
            value->Copy(*graphValue, CValue::TF_NONE, true);
            linked = true;
        }
        if (linked) node->NodeInit();
    }
}

bool CPGraph::Run(std::int32_t count) {
    if (m_nodes.empty()) return true;
    if (count == 0) return false;
    m_bBreakRequested.store(false);

    const bool nested = m_pCommonData != nullptr && m_pCommonData != &m_datastack;
    if (nested) {
        if (m_stackInputSources.size() != m_stackInputs.size())
            throw CExBadParam(TELV_EXLOC("TELV::CPGraph::Run", this),
                              "Different number of input source and input destination elements!");
        if (m_stackOutputTargets.size() < m_stackOutputs.size())
            throw CExBadParam(TELV_EXLOC("TELV::CPGraph::Run", this),
                              "Different number of output source and output destination elements");
    }

    if (m_nStep.load() == 0) {
        if (nested) {
            for (std::size_t i = 0; i < m_stackInputs.size(); ++i) {
                const std::int32_t source = m_stackInputSources[i];
                const CValue* value =
                    source < 0 ? nullptr : ConstEntry(*m_pCommonData, CValue_Key(source));
                if (!value)
                    throw CException(TELV_EXLOC("TELV::CPGraph::Run", this),
                                     CString("While initializing subgraph: The datastack is missing an entry at "
                                             "position %1!")
                                         .Arg(static_cast<std::int32_t>(i))
                                         .c_str());
                CValue* copy = nullptr;
                if (value->GenericType() == CValue::VALTYPE_POINTER && value->Pointer()->IsOwned())
                    copy = value->Pointer()->CloneNonOwned();
                else
                    copy = value->Clone(CValue::TF_NONE);
                m_datastack.SetEntry(CValue_Key(m_stackInputs[i]), copy);
            }
        }
        for (auto& entry : m_nodes) entry.second.active = false;
        if (!m_startNodes.empty()) {
            for (std::int32_t id : m_startNodes) {
                auto it = m_nodes.find(id);
                if (it == m_nodes.end() || !it->second.node)
                    throw CExNoData(TELV_EXLOC("TELV::CPGraph::Run", this),
                                    CString("Did not find starting node %1!").Arg(id).c_str());
                it->second.active = true;
            }
        } else {
            auto first = m_nodes.find(0);
            if (first != m_nodes.end() && first->second.node) first->second.active = true;
        }
        LinkParameters();
    }

    std::int32_t executions = 0;
    bool end = m_nStep.load() > m_nMaxNodeId;
    try {
        while (!m_bBreakRequested.load() && !end && (count < 0 || executions < count)) {
            const std::int32_t step = m_nStep.load();
            auto it = m_nodes.find(step);
            if (it == m_nodes.end() || !it->second.node || !it->second.active) {
                m_nStep.store(step + 1);
            } else {
                it->second.active = false;
                CPNode* node = it->second.node;
                if (!(m_bSkipEmptyOutputNodes && node->StackOutputs() == 0)) node->Execute();
                if (m_progress.IsCanceled()) return false;
                ++executions;
                const std::int32_t next = TestEdgeConditions(step);
                m_nStep.store(next > step ? step + 1 : next);
            }
            end = m_nStep.load() > m_nMaxNodeId;
        }
    } catch (const CException& e) {
        const std::int32_t failed = m_nStep.load();
        m_nStep.store(0);
        throw CException(TELV_EXLOC("TELV::CPGraph::Run", this),
                         CString("(In Node '%1'): %2").Arg(failed).Arg(e.FormattedWhat()).c_str());
    }

    if (end) {
        if (nested) {
            for (std::size_t j = 0; j < m_stackOutputs.size(); ++j) {
                const CValue_Key own(m_stackOutputs[j]);
                if (!m_datastack.HasEntry(own)) continue;
                CValue* value = m_datastack.Detach(own);
                m_pCommonData->SetEntry(CValue_Key(m_stackOutputTargets[j]), value);
            }
        }
        m_nStep.store(0);
    }
    return end;
}

void CPGraph::Break() {
    auto it = m_nodes.find(m_nStep.load());
    if (it != m_nodes.end() && it->second.node && it->second.node->Type() == OBJTYPE_GRAPH) {
        if (CPGraph* graph = dynamic_cast<CPGraph*>(it->second.node)) graph->Break();
    }
    m_bBreakRequested.store(true);
}

const CValue* CPGraph::ResolveOperand(std::int32_t type, const CValue* value, bool& valid) {
    valid = true;
    switch (type) {
        case Impl::StPGraphEdgeCondition::OP_CONST: return value;
        case Impl::StPGraphEdgeCondition::OP_STACK: {
            if (!value) break;
            const std::int32_t position = value->String().ToLong();
            return ConstEntry(m_datastack, CValue_Key(position), true);
        }
        case Impl::StPGraphEdgeCondition::OP_PARAM:
            if (!value) break;
            return ConstEntry(m_parameters, CValue_Key(value->String()), true);
        default: break;
    }
    valid = false;
    return nullptr;
}

bool CPGraph::ConditionHolds(const Impl::StPGraphEdgeCondition& condition) {
    bool ok = true;
    bool valid1 = false, valid2 = false;
    const CValue* a = ResolveOperand(condition.operand1Type, condition.operand1Value, valid1);
    if (!valid1 && condition.yieldFalseIfNoData) ok = false;
    const CValue* b = ResolveOperand(condition.operand2Type, condition.operand2Value, valid2);
    if (!valid2 && condition.yieldFalseIfNoData) ok = false;
    if (!ok) return false;
    if (!a || !b) throw CException(TELV_EXLOC("TELV::CPGraph::TestEdgeConditions", this), "Invalid condition detected");

    static const char* const names[] = {"", "equal", "notequal", "greater", "greaterequal", "less", "lessequal"};
    switch (condition.comparison) {
        case Impl::StPGraphEdgeCondition::CMP_EQUAL: return a->Equal(*b);
        case Impl::StPGraphEdgeCondition::CMP_NOTEQUAL: return !a->Equal(*b);
        case Impl::StPGraphEdgeCondition::CMP_GREATER:
        case Impl::StPGraphEdgeCondition::CMP_GREATEREQUAL:
        case Impl::StPGraphEdgeCondition::CMP_LESS:
        case Impl::StPGraphEdgeCondition::CMP_LESSEQUAL: {
            auto isNumber = [](const CValue* v) {
                return v->GenericType() == CValue::VALTYPE_LONG || v->GenericType() == CValue::VALTYPE_DOUBLE;
            };
            if (!isNumber(a) || !isNumber(b))
                throw CExBadParam(TELV_EXLOC("TELV::CPGraph::TestEdgeConditions", this),
                                  CString("Cannot test non-number types for '%1'!")
                                      .Arg(names[condition.comparison])
                                      .c_str());
            const double x = a->Double();
            const double y = b->Double();
            switch (condition.comparison) {
                case Impl::StPGraphEdgeCondition::CMP_GREATER: return x > y;
                case Impl::StPGraphEdgeCondition::CMP_GREATEREQUAL: return x >= y;
                case Impl::StPGraphEdgeCondition::CMP_LESS: return x < y;
                default: return x <= y;
            }
        }
        default:
            throw CException(TELV_EXLOC("TELV::CPGraph::TestEdgeConditions", this), "Invalid condition detected");
    }
}

std::int32_t CPGraph::TestEdgeConditions(std::int32_t id) {
    std::int32_t result = id + 1;
    auto element = m_nodes.find(id);
    if (element == m_nodes.end()) return result;
    for (const auto& entry : element->second.edges) {
        const Impl::StPGraphEdge& edge = *entry.second;
        bool fires = true;
        for (const Impl::StPGraphEdgeCondition& condition : edge.conditions) {
            if (!ConditionHolds(condition)) {
                fires = false;
                break;
            }
        }
        if (!fires || edge.target > m_nMaxNodeId) continue;
        auto target = m_nodes.find(edge.target);
        if (target == m_nodes.end() || !target->second.node) continue;
        target->second.active = true;
        if (edge.target < result) result = edge.target;
    }
    return result;
}

void CPGraph::SetStackInput(std::int32_t index, CValue* value) {
    std::unique_ptr<CValue> owned(value);
    if (index < 0 || static_cast<std::size_t>(index) >= m_stackInputs.size())
        throw CExBadParam(TELV_EXLOC("TELV::CPGraph::SetStackInput", this),
                          CString("Index '%1' is not available. (<StackIn> of the graph must have at least '%2' "
                                  "element(s)!)")
                              .Arg(index)
                              .Arg(static_cast<long long>(index) + 1)
                              .c_str());
    m_datastack.SetEntry(CValue_Key(m_stackInputs[static_cast<std::size_t>(index)]), owned.release());
}

CValue* CPGraph::GetStackOutput(std::int32_t index, bool take) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_stackOutputs.size()) return nullptr;
    const std::int32_t position = m_stackOutputs[static_cast<std::size_t>(index)];
    if (position < 0 || static_cast<unsigned int>(position) >= m_datastack.Size()) return nullptr;
    const CValue_Key key(position);
    if (!m_datastack.HasEntry(key)) return nullptr;
    return take ? m_datastack.Detach(key) : m_datastack.Entry(key);
}

void CPGraph::AddDebugData(std::int32_t level, const CValue& value, const char* name) {
    if (m_infrastructure.debugCollector && level <= m_nDebugLevel)
        m_infrastructure.debugCollector->AddDebugData(level, value, name);
}

void CPGraph::AddResultData(CValue* value, bool owned, const char* name) {
    if (m_infrastructure.resultCollector) {
        m_infrastructure.resultCollector->AddResultData(value, owned, name);
        return;
    }
    if (owned) delete value;
}

}  // namespace TELV
