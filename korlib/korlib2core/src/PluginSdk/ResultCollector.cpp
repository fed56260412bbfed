/*
 * Reports chosen entries of the common stack as named results. NodeInit turns the "StackPos"
 * parameters into m_positions, and Run passes those entries to AddResultData, so NodeInit has to
 * come first. CBasicResultCollector files what it receives in one result map with two sections,
 * "DebugData" and "ResultData", made on first use and kept until the results are cleared, replaced
 * or destroyed.
 */
#include <memory>

#include "korlib2core/PluginSdk/CBasicResultCollector.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

IDebugCollector::~IDebugCollector() = default;

IResultCollector::IResultCollector() = default;

IResultCollector::IResultCollector(const IResultCollector& other) = default;

IResultCollector& IResultCollector::operator=(const IResultCollector& other) {
    if (this == &other) return *this;
    CPNode::operator=(other);
    m_positions = other.m_positions;
    return *this;
}

IResultCollector::~IResultCollector() = default;

void IResultCollector::GetPluginSetup(CValueMap&) {}

void IResultCollector::NodeInit() {
    // Read afresh each time: a list that grew with every initialisation would
    // report a taken position twice, and the second take finds it empty.
    m_positions.clear();
    for (const auto& entry : m_parameters) {
        const CString key = entry.first.ToString();
        if (key.compare(0, 8, "StackPos") != 0) continue;
        // Two digits must follow the prefix, so "StackPos7" is refused; text after them is
        // ignored.
        if (key.size() < 10 || key[8] < '0' || key[8] > '9' || key[9] < '0' || key[9] > '9')
            throw CException(TELV_EXLOC("TELV::IResultCollector::NodeInit", this), "Invalid StackPos index!");
        const CValue* value = entry.second;
        if (!value) throw CExNoData(TELV_EXLOC("TELV::IResultCollector::NodeInit", this), "Invalid StackPos entry!");
        const CValueVector* description = value->Vector();
        const CValue* name = description->Entry(CValue_Key(0), true);
        const CValue* take = description->Entry(CValue_Key(1), true);
        // "StackPos07" gives 0 * 10 + 7 = 7, so positions run from 0 to 99.
        m_positions.push_back({(key[8] - '0') * 10 + (key[9] - '0'), name->String(), take->Bool()});
    }
}

void IResultCollector::Run() {
    CValueVector& stack = CommonStack();
    for (const StResultPosition& p : m_positions) {
        const CValue_Key position(p.position);
        // A taken entry leaves the stack and its ownership goes to the collector; otherwise the
        // stack keeps it and the collector may only copy it.
        if (p.take) AddResultData(stack.Detach(position), true, p.name.c_str());
        else AddResultData(stack.Entry(position, true), false, p.name.c_str());
    }
}

void IResultCollector::DeleteData() {}

CBasicResultCollector::CBasicResultCollector() = default;

CBasicResultCollector::CBasicResultCollector(std::int32_t debugLevel) { m_nDebugLevel = debugLevel; }

CBasicResultCollector::CBasicResultCollector(const CBasicResultCollector& other)
    : IDebugCollector(other), IResultCollector(other) {
    // The destructor deletes m_pResults, so two collectors must not share one map.
    if (other.m_pResults) m_pResults = static_cast<CValueMap*>(other.m_pResults->Clone(CValue::TF_NONE));
}

CBasicResultCollector& CBasicResultCollector::operator=(const CBasicResultCollector& other) {
    if (this == &other) return *this;
    IResultCollector::operator=(other);
    // Cloned before the old map is deleted, so an exception from Clone leaves the old results in
    // place.
    CValueMap* copy = other.m_pResults ? static_cast<CValueMap*>(other.m_pResults->Clone(CValue::TF_NONE)) : nullptr;
    delete m_pResults;
    m_pResults = copy;
    return *this;
}

CBasicResultCollector::~CBasicResultCollector() { delete m_pResults; }

// Do not hold the returned reference across ClearResults or an assignment, since both delete the
// map it belongs to.
CValueMap& CBasicResultCollector::Section(const char* name) {
    if (!m_pResults) m_pResults = new CValueMap();
    CValue* section = m_pResults->Entry(CValue_Key(name));
    if (!section) {
        section = new CValueMap();
        m_pResults->SetEntry(CValue_Key(name), section);
    }
    return *section->Map();
}

void CBasicResultCollector::AddDebugData(std::int32_t, const CValue& value, const char* name) {
    if (!name) return;
    // The caller keeps its value and a clone is stored. The level is not looked at.
    std::unique_ptr<CValue> copy(value.Clone(CValue::TF_NONE));
    Section("DebugData").SetEntry(CValue_Key(name), copy.release());
}

void CBasicResultCollector::AddResultData(CValue* value, bool owned, const char* name) {
    if (!name) {
        // Ownership has already passed to this call, so an owned value is freed even when there is
        // no name to file it under.
        if (owned) delete value;
        return;
    }
    // Holds an owned value from here on, so it is freed if Section throws.
    std::unique_ptr<CValue> hold(owned ? value : nullptr);
    CValueMap& results = Section("ResultData");
    if (owned) {
        results.SetEntry(CValue_Key(name), hold.release());
    } else {
        std::unique_ptr<CValue> copy(value ? value->Clone(CValue::TF_NONE) : nullptr);
        results.SetEntry(CValue_Key(name), copy.release());
    }
}

void CBasicResultCollector::ClearResults() {
    delete m_pResults;
    // Lets Section start a new map, and keeps the destructor from deleting the old one twice.
    m_pResults = nullptr;
}

}  // namespace TELV
