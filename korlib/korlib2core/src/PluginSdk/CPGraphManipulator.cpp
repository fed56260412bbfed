#include "korlib2core/PluginSdk/CPGraphManipulator.h"

#include <cmath>
#include <list>
#include <memory>
#include <string>

#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CPNode.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

namespace {

const char* const kApply = "TELV::CPGraphManipulator::Apply";
const char* const kNodeApply = "TELV::CPGraphManipulator::NodeApply";
const char* const kParse = "TELV::CPGraphManipulator::ParseApplyVector";

const CValue* Get(const CValueContainerBase& container, const CValue_Key& key) { return container.Entry(key, true); }

}  // namespace

CPGraphManipulator::CPGraphManipulator() = default;

CPGraphManipulator::CPGraphManipulator(CPGraph* controlGraph, CValueMap* interfaceMap)
    : m_pControlGraph(controlGraph), m_pInterfaceMap(interfaceMap) {}

CPGraphManipulator::CPGraphManipulator(const CPGraphManipulator& other)
    : m_pControlGraph(other.m_pControlGraph),
      m_pInterfaceMap(other.m_pInterfaceMap ? new CValueMap(*other.m_pInterfaceMap) : nullptr) {}

CPGraphManipulator& CPGraphManipulator::operator=(const CPGraphManipulator& other) {
    if (this == &other) return *this;
    SetInterfaceMap(other.m_pInterfaceMap ? new CValueMap(*other.m_pInterfaceMap) : nullptr);
    m_pControlGraph = other.m_pControlGraph;
    return *this;
}

CPGraphManipulator::~CPGraphManipulator() { delete m_pInterfaceMap; }

void CPGraphManipulator::SetInterfaceMap(CValueMap* interfaceMap) {
    if (interfaceMap == m_pInterfaceMap) return;
    delete m_pInterfaceMap;
    m_pInterfaceMap = interfaceMap;
}

bool CPGraphManipulator::CanApply(const CValue_Key& name) const {
    if (!m_pInterfaceMap)
        throw CExBadParam(TELV_EXLOC0("TELV::CPGraphManipulator::CanApply"), "No interface map available!");
    return m_pInterfaceMap->HasEntry(name);
}

void CPGraphManipulator::Apply(const CValue_Key& name, const CValue* value, EnOverrideParam mode) {
    std::unique_ptr<const CValue> owned(value);
    if (!IsInitialized())
        throw CExBadParam(TELV_EXLOC0(kApply), "The graph manipulator needs a control graph and an interface map!");
    if (!m_pInterfaceMap->HasEntry(name)) return;
    if (!value && mode == OVERRIDE_NONE) throw CExBadParam(TELV_EXLOC0(kApply), "Parameter 'pVal' is missing!");
    const CValueMap* setting = Get(*m_pInterfaceMap, name)->Map();
    const CString& type = Get(*setting, CValue_Key("Type"))->String();
    if (type == "bool") return;
    if (type == "linear") {
        const double minimum = Get(*setting, CValue_Key("Min"))->Double();
        const double maximum = Get(*setting, CValue_Key("Max"))->Double();
        const double step = Get(*setting, CValue_Key("Step"))->Double();
        double v = 0.0;
        if (mode == OVERRIDE_MIN)
            v = minimum;
        else if (mode == OVERRIDE_MAX)
            v = maximum;
        else if (value->GenericType() == CValue::VALTYPE_DOUBLE || value->GenericType() == CValue::VALTYPE_LONG)
            v = value->Double();
        if (!(v >= minimum && v <= maximum))
            throw CExBadParam(TELV_EXLOC0(kApply), CString("Linear: value '%1' is invalid. (Must lie inside [%2, %3])")
                                                       .Arg(v)
                                                       .Arg(minimum)
                                                       .Arg(maximum)
                                                       .c_str());
        const double index = std::trunc((v - minimum) / step);
        if (!std::isfinite(index) || index < -2147483648.0 || index > 2147483647.0)
            throw CExBadParam(TELV_EXLOC0(kApply),
                              CString("Linear: the step '%1' gives no index for the value '%2'!").Arg(step).Arg(v).c_str());
        const CValueLong applied(static_cast<std::int32_t>(index));
        NodeApply(m_pControlGraph, setting, &applied, true);
        return;
    }
    if (type == "direct") {
        if (value) NodeApply(m_pControlGraph, setting, value, true);
        return;
    }
    throw CExUnimp(TELV_EXLOC0(kApply), "Unsupported setting type!");
}

void CPGraphManipulator::ApplyAll(EnOverrideParam mode) {
    if (!m_pInterfaceMap)
        throw CExBadParam(TELV_EXLOC0(kApply), "The graph manipulator needs a control graph and an interface map!");
    const std::list<CValue_Key> names = m_pInterfaceMap->Keys();
    for (const CValue_Key& name : names) Apply(name, nullptr, mode);
}

void CPGraphManipulator::ApplyAllMin() { ApplyAll(OVERRIDE_MIN); }

void CPGraphManipulator::ApplyAllMax() { ApplyAll(OVERRIDE_MAX); }

void CPGraphManipulator::NodeApply(CPNode* node, const CValueMap* settingLevel, const CValue* value, bool topLevel) {
    bool changed = false;
    for (const auto& entry : *settingLevel) {
        const CValue* setting = entry.second;
        switch (setting->GenericType()) {
            case CValue::VALTYPE_VECTOR:
                node->Parameters().SetEntry(entry.first, ParseApplyVector(setting->Vector(), value));
                changed = true;
                break;
            case CValue::VALTYPE_MAP:
                try {
                    const std::int32_t id = static_cast<std::int32_t>(entry.first.ToLong());
                    CPGraph* graph = node->Type() == CPNode::OBJTYPE_GRAPH ? dynamic_cast<CPGraph*>(node) : nullptr;
                    if (!graph) throw CException(TELV_EXLOC0(kNodeApply), "The current node is no CPGraph!");
                    CPNode* inner = graph->Node(id);
                    if (!inner)
                        throw CException(TELV_EXLOC0(kNodeApply),
                                         CString("The requested node '%1' is not available!").Arg(id).c_str());
                    NodeApply(inner, setting->Map(), value, false);
                } catch (const CException& e) {
                    throw CException(TELV_EXLOC0(kNodeApply), e,
                                     CString("In Node %1").Arg(entry.first.ToString()).c_str());
                }
                break;
            default:
                if (!topLevel) throw CExUnimp(TELV_EXLOC0(kNodeApply), "Unsupported submap entry found!");
                break;
        }
    }
    if (changed) node->NodeInit();
}

CValue* CPGraphManipulator::ParseApplyVector(const CValueVector* applyVector, const CValue* value) {
    const CString& kind = Get(*applyVector, CValue_Key(0))->String();
    if (kind == "switch") {
        const std::int64_t n = value->Long();
        std::int64_t position = n + 1;
        const std::int64_t last = static_cast<std::int64_t>(applyVector->Size()) - 1;
        if (position > last) position = last;
        for (; position >= 1; --position) {
            const CValue* alternative = applyVector->Entry(CValue_Key(static_cast<long long>(position)));
            if (alternative) return alternative->Clone(CValue::TF_NONE);
        }
        throw CExUnimp(TELV_EXLOC0(kParse), "No valid entry found!");
    }
    if (kind == "linear_int") {
        const std::uint32_t offset = static_cast<std::uint32_t>(Get(*applyVector, CValue_Key(1))->Long());
        const std::uint32_t factor = static_cast<std::uint32_t>(Get(*applyVector, CValue_Key(2))->Long());
        const std::uint32_t v = static_cast<std::uint32_t>(value->Long());
        return new CValueLong(static_cast<std::int32_t>(offset + factor * v));
    }
    if (kind == "linear_float") {
        const double offset = Get(*applyVector, CValue_Key(1))->Double();
        const double factor = Get(*applyVector, CValue_Key(2))->Double();
        return new CValueDouble(offset + factor * static_cast<double>(value->Long()));
    }
    if (kind == "replace") return value->Clone(CValue::TF_NONE);
    throw CExUnimp(TELV_EXLOC0(kParse), "Unsupported setting type!");
}

}  // namespace TELV
