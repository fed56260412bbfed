/*
 * Hands out numeric ids for message names and keeps one factory for the whole process. GetId looks
 * a name up in m_names and, when it is new, has NextValidId pick a free id; CreateLink and
 * InsertMappings enter names with ids that are already given. The public lookups and changes take
 * m_lock, while the private helpers rely on their caller to hold it. The global pointer is an
 * atomic of its own, outside that lock.
 */
#include "korlib2core/Messaging/CMessageIdFactory.h"

#include <atomic>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {
std::atomic<CMessageIdFactory*> g_pFactory{nullptr};
}

CMessageIdFactory::CMessageIdFactory(std::int32_t lower, std::int32_t upper)
    : IPluginObject(nullptr), m_nNext(lower), m_nLower(lower), m_nUpper(upper) {}

CMessageIdFactory::~CMessageIdFactory() {
    CMessageIdFactory* self = this;
    // Clears the global pointer only if it still names this object. When SetGlobalObj deletes a
    // replaced factory, the pointer already holds the new one and must stay.
    g_pFactory.compare_exchange_strong(self, nullptr);
}

CMessageIdFactory& CMessageIdFactory::Obj() {
    CMessageIdFactory* f = g_pFactory.load();
    if (!f)
        throw CException(TELV_EXLOC0("TELV::CMessageIdFactory::Obj"),
                         "Global CMessageIdFactory object is not available!");
    return *f;
}

void CMessageIdFactory::SetGlobalObj(CMessageIdFactory* factory) {
    // The exchange comes before the delete, so that Obj no longer hands out the old factory while
    // it is being destroyed.
    CMessageIdFactory* previous = g_pFactory.exchange(factory);
    if (previous && previous != factory) delete previous;
}

// Scans the entries because the map is keyed by name, not by id. The caller must hold m_lock.
bool CMessageIdFactory::IdInUse(std::int32_t id) const {
    for (const auto& e : m_names)
        if (e.second == id) return true;
    return false;
}

// Moves m_nNext past ids taken by mappings. With bounds 1 to 10 and mapped ids 1 and 2, candidates
// 1 and 2 are skipped, 3 is returned and m_nNext becomes 4. After 10 has been given out, m_nNext
// is 11 and each further call throws without changing it.
std::int32_t CMessageIdFactory::NextValidId() {
    std::int32_t candidate = m_nNext;
    while (IdInUse(candidate)) {
        if (candidate > m_nUpper) break;  // already out of range; no need to walk further
        candidate = ++m_nNext;
    }
    if (candidate < m_nLower || candidate > m_nUpper)
        throw CExNoData(TELV_EXLOC("TELV::CMessageIdFactory::NextValidId", this), "Ran out of IDs!");
    m_nNext = candidate + 1;
    return candidate;
}

std::int32_t CMessageIdFactory::operator[](const char* name) { return GetId(name); }

std::int32_t CMessageIdFactory::GetId(const char* name) {
    const std::string key(name ? name : "");
    CCriticalSectionGuard g(m_lock);
    auto it = m_names.find(key);
    // Known names are answered before m_bNoCreate is looked at, so that flag stops only new names.
    // A null name counts as the empty key.
    if (it != m_names.end()) return it->second;
    if (m_bNoCreate)
        throw CExBadParam(TELV_EXLOC("TELV::CMessageIdFactory::GetId", this),
                          CString("ID for key '%1' not found in the factory and creation is not allowed!").Arg(key));
    const std::int32_t id = NextValidId();
    m_names.emplace(key, id);
    return id;
}

bool CMessageIdFactory::HasId(const char* name) {
    CCriticalSectionGuard g(m_lock);
    return m_names.count(std::string(name ? name : "")) != 0;
}

CString CMessageIdFactory::GetKey(std::int32_t id, bool mustExist) {
    CCriticalSectionGuard g(m_lock);
    for (const auto& e : m_names)
        if (e.second == id) return CString(e.first);
    if (mustExist)
        throw CExNoData(TELV_EXLOC("TELV::CMessageIdFactory::GetKey", this),
                        CString("Key for ID '%1' not found!").Arg(id));
    return CString("");
}

// Two equal names always fail, since both are then known or both unknown. Linking draws no new id:
// if "a" has 7, linking "b" to it gives "b" 7 as well, and m_nNext stays.
void CMessageIdFactory::CreateLink(const char* a, const char* b) {
    const std::string ka(a ? a : ""), kb(b ? b : "");
    CCriticalSectionGuard g(m_lock);
    auto ia = m_names.find(ka);
    auto ib = m_names.find(kb);
    const bool hasA = ia != m_names.end(), hasB = ib != m_names.end();
    if (!hasA && !hasB)
        throw CExBadParam(TELV_EXLOC("TELV::CMessageIdFactory::CreateLink", this),
                          "One of the keys must be currently assigned!");
    if (hasA && hasB)
        throw CExBadParam(TELV_EXLOC("TELV::CMessageIdFactory::CreateLink", this),
                          "One of the keys must be currently unassigned!");
    if (hasA) m_names.emplace(kb, ia->second);
    else m_names.emplace(ka, ib->second);
}

void CMessageIdFactory::InsertMappings(const CValueMap& mappings, bool testBounds) {
    CCriticalSectionGuard g(m_lock);
    for (auto it = mappings.begin(); it != mappings.end(); ++it) {
        const std::string key(it.Key().ToString());
        if (m_names.count(key))
            throw CException(TELV_EXLOC("TELV::CMessageIdFactory::InsertMappings", this),
                             CString("The key '%1' is already assigned inside the factory!").Arg(key));
        const std::int32_t value = it.Value()->Long();
        if (testBounds && (value < m_nLower || value > m_nUpper))
            throw CException(TELV_EXLOC("TELV::CMessageIdFactory::InsertMappings", this),
                             CString("The key '%1' with value '%2' exceeds the valid Id boundaries!").Arg(key).Arg(value));
        // The id may already belong to another name; only a repeated key is refused. m_nNext is
        // not moved, as NextValidId steps over taken ids.
        m_names.emplace(key, value);
    }
}

void CMessageIdFactory::Init(const CValueMap* parameters) {
    if (!parameters) return;
    IPluginObject::Init(parameters);
    auto readLong = [&](const char* key, std::int32_t def) {
        return parameters->HasEntry(key) ? parameters->Entry(key, true)->Long() : def;
    };
    // A missing entry puts the default in place of the constructor's bound: a factory built with
    // 1000 gets a lower bound of 1 here, while m_nNext stays at 1000.
    m_nLower = readLong("LoBound", 1);
    m_nUpper = readLong("HiBound", 999999);
    m_bNoCreate = parameters->HasEntry("NoCreate") ? parameters->Entry("NoCreate", true)->Bool() : false;
    if (m_nNext < m_nLower) m_nNext = m_nLower;
    if (parameters->HasEntry("Mappings")) InsertMappings(*parameters->Entry("Mappings", true)->Map(), true);
    const bool replace = parameters->HasEntry("ReplaceGlobal") ? parameters->Entry("ReplaceGlobal", true)->Bool() : false;
    // Comes last, so that a failing mapping leaves the global factory as it was.
    if (replace) SetGlobalObj(this);
}

bool CMessageIdFactory::TestInterface(const CString& name) {
    if (name == "CMessageIdFactory") return true;
    return IPluginObject::TestInterface(name);
}

bool CMessageIdFactory::DispatchMethodCall(const char* method, CValueVector* input, CValueVector* output) {
    if (!method) return false;
    // The methods called below take m_lock again, so it has to be re-entrant within one thread.
    CCriticalSectionGuard g(m_lock);
    const CString name(method);
    if (name == "GetId") {
        output->SetEntry(0, new CValueLong(GetId(input->Entry(0, true)->String().Str())));
    } else if (name == "HasId") {
        output->SetEntry(0, new CValueBool(HasId(input->Entry(0, true)->String().Str())));
    } else if (name == "GetKey") {
        output->SetEntry(0, new CValueString(GetKey(input->Entry(0, true)->Long(), true)));
    } else if (name == "CreateLink") {
        CreateLink(input->Entry(0, true)->String().Str(), input->Entry(1, true)->String().Str());
    } else if (name == "InsertMappings") {
        InsertMappings(*input->Entry(0, true)->Map(), input->Entry(1, true)->Bool());
    } else {
        return false;
    }
    return true;
}

}  // namespace TELV
