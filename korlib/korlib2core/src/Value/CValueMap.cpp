#include "korlib2core/Value/CValueMap.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/CCriticalSection.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLink.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/ContainerHelpers.h"

namespace TELV {

// ---- const_iterator -------------------------------------------------------------------

CValueMap::const_iterator::const_iterator(Store::const_iterator position, const CValueMap* map)
    : m_nKind(0), m_pMap(map), m_storePos(position) {}

CValueMap::const_iterator::const_iterator(Store::const_iterator position, OrderList::const_iterator order,
                                          const CValueMap* map)
    : m_nKind(1), m_pMap(map), m_storePos(position), m_orderPos(order) {}

bool CValueMap::const_iterator::Equal(const const_iterator& other) const {
    if (m_nKind != other.m_nKind) return false;
    if (m_nKind == 0) return m_storePos == other.m_storePos;
    if (m_nKind == 1) return m_orderPos == other.m_orderPos;
    return false;
}

CValueMap::const_iterator& CValueMap::const_iterator::operator++() {
    m_pMap->_IncDec(*this, true, true);
    return *this;
}

CValueMap::const_iterator& CValueMap::const_iterator::operator++(int) {
    m_pMap->_IncDec(*this, true, false);
    return *this;
}

CValueMap::const_iterator& CValueMap::const_iterator::operator--() {
    m_pMap->_IncDec(*this, false, true);
    return *this;
}

CValueMap::const_iterator& CValueMap::const_iterator::operator--(int) {
    m_pMap->_IncDec(*this, false, false);
    return *this;
}

const CValueMap::Store::value_type* CValueMap::const_iterator::operator->() const {
    return &*m_pMap->_Deref(*this);
}

// ---- construction -------------------------------------------------------------------------

CValueMap::CValueMap() : CValueContainerBase(&typeid(CValueMap)), m_pLock(new CCriticalSection()) {}

CValueMap::CValueMap(const std::type_info* type) : CValueContainerBase(type), m_pLock(new CCriticalSection()) {}

CValueMap::CValueMap(const CValue& source) : CValueMap() {
    Copy(source, TF_NONE, true);
}

CValueMap::CValueMap(const CValueMap& source)
    : CValueContainerBase(&typeid(CValueMap)), IPluginObject(), m_pLock(new CCriticalSection()) {
    try {
        Copy(source, TF_NONE, true);
    } catch (...) {
        Clear();
        delete m_pLock;
        throw;
    }
}

CValueMap& CValueMap::operator=(const CValueMap& source) {
    if (this == &source) return *this;
    Clear();
    Copy(source, TF_NONE, true);
    return *this;
}

CValueMap::~CValueMap() {
    CValueMap::Clear();
    delete m_pLock;
}

CValueMap* CValueMap::NewObject() const {
    return new CValueMap();
}

// ---- entries --------------------------------------------------------------------------------

CValue* CValueMap::Entry(const CValue_Key& key, bool throwIfMissing) const {
    CCriticalSectionGuard guard(*m_pLock);
    auto it = m_store.find(key);
    if (it != m_store.end()) return it->second;
    if (NamesEntryByPath(key)) return CValueContainerBase::Entry(CValue_Path(key.ToString()), throwIfMissing);
    if (throwIfMissing)
        throw CExNoData(TELV_EXLOC("TELV::CValueMap::Entry", this),
                        CString("No entry found for key '%1'.").Arg(key.ToString()));
    return nullptr;
}

CValue* CValueMap::Entry(const CValue_Key& key, bool throwIfMissing) {
    return static_cast<const CValueMap*>(this)->Entry(key, throwIfMissing);
}

bool CValueMap::HasEntry(const CValue_Key& key) const {
    if (!key.IsValid()) return false;
    CCriticalSectionGuard guard(*m_pLock);
    auto it = m_store.find(key);
    if (it != m_store.end()) return it->second->IsValid();
    return key.IsPath() && Impl::HasEntryAtPath(*this, key);
}

void CValueMap::SetEntry(const CValue_Key& key, CValue* value) {
    SetEntryByStore(key, value);
}

void CValueMap::StoreEntry(const CValue_Key& key, CValue* value, EnStoreOutcome& outcome) {
    outcome = STORE_KEPT;
    if (value == nullptr) throw CExBadParam(TELV_EXLOC("TELV::CValueMap::SetEntry", this), "Invalid value provided!");
    if (!key.IsValid()) {
        // A value that belongs to another container is left alone.
        if (value->Owner() == nullptr) outcome = STORE_DESTROY;
        throw CExBadParam(TELV_EXLOC("TELV::CValueMap::SetEntry", this), "Invalid key provided!");
    }
    CCriticalSectionGuard guard(*m_pLock);
    auto it = m_store.find(key);
    if (it == m_store.end() && key.IsPath()) {
        StoreUnderPath(key, value, outcome);
        return;
    }
    if (it != m_store.end() && it->second == value) {
        // The very value stored there already: nothing is replaced.
    } else {
        // Every store refuses a value that another container (or another key
        // of this one) holds; the value stays with its owner.
        if (value->Owner() != nullptr)
            throw CExBadParam(TELV_EXLOC("TELV::CValueMap::SetEntry", this),
                              "Value already has an owner! Remove from previous container first!");
        if (it == m_store.end()) {
            try {
                m_store.emplace(key, value);
            } catch (std::exception&) {
                outcome = STORE_DESTROY;
                throw CException(TELV_EXLOC("TELV::CValueMap::SetEntry", this), "Error while adding value.");
            }
        } else {
            CValue* old = it->second;
            it->second = value;
            delete old;
            Impl::RelinkHardLinks(value);
        }
    }
    outcome = STORE_DONE;
    SetOwnerContainer(value);
    TryNotify(-12, key);
}

bool CValueMap::RemoveEntry(const CValue_Key& key) {
    if (!key.IsValid()) return false;
    CCriticalSectionGuard guard(*m_pLock);
    auto it = m_store.find(key);
    if (it != m_store.end()) {
        const CValue_Key removed(it->first);
        CValue* value = it->second;
        m_store.erase(it);
        delete value;
        TryNotify(-11, removed);
        return true;
    }
    const CValue_Key copy(key);
    if (NamesEntryByPath(copy)) return CValueContainerBase::RemoveEntry(CValue_Path(copy.ToString()));
    return false;
}

CValue* CValueMap::Detach(const CValue_Key& key) {
    if (!key.IsValid()) throw CExBadParam(TELV_EXLOC("TELV::CValueMap::Detach", this), "Invalid key provided!");
    CCriticalSectionGuard guard(*m_pLock);
    auto it = m_store.find(key);
    if (it != m_store.end()) {
        const CValue_Key detached(it->first);
        CValue* value = it->second;
        m_store.erase(it);
        try {
            TryNotify(-10, detached);
        } catch (...) {
            // The entry goes back, so that nothing is lost.
            m_store.emplace(detached, value);
            throw;
        }
        ResetOwnerContainer(value);
        return value;
    }
    const CValue_Key copy(key);
    if (NamesEntryByPath(copy)) return CValueContainerBase::Detach(CValue_Path(copy.ToString()));
    throw CExNoData(TELV_EXLOC("TELV::CValueMap::Detach", this),
                    CString("No entry found for key '%1'.").Arg(copy.ToString()));
}

unsigned int CValueMap::Size() const {
    return static_cast<unsigned int>(m_store.size());
}

bool CValueMap::IsEmpty() const {
    return m_store.empty();
}

void CValueMap::Clear() {
    CCriticalSectionGuard guard(*m_pLock);
    Store entries;
    entries.swap(m_store);
    for (auto& entry : entries) {
        ResetOwnerContainer(entry.second);
        delete entry.second;
    }
    ClearMeta();
}

std::list<CValue_Key> CValueMap::Keys() const {
    CCriticalSectionGuard guard(*m_pLock);
    std::list<CValue_Key> keys;
    for (const_iterator it = begin(); it != end(); ++it) keys.push_back(it.Key());
    return keys;
}

CValue_Key CValueMap::Find(const CValue& value, const CValue_Key& start) const {
    CCriticalSectionGuard guard(*m_pLock);
    const CValue_Key invalid(CValue_Key::INVALID_KEY);
    const_iterator it = begin();
    const const_iterator stop = end();
    if (start.IsValid()) {
        if (it.Kind() == 0) {
            it = const_iterator(m_store.find(start), this);
        } else {
            while (it != stop && !(it.Key() == start)) ++it;
        }
        if (it == stop) return invalid;
        ++it;
    }
    for (; it != stop; ++it) {
        const CValue* entry = it->second;
        // An entry without a valid target (a dead link) equals nothing.
        if (entry->IsValid() && entry->Equal(value)) return CValue_Key(it.Key());
    }
    return invalid;
}

CValueMap::const_iterator CValueMap::begin() const {
    return const_iterator(m_store.cbegin(), this);
}

CValueMap::const_iterator CValueMap::end() const {
    return const_iterator(m_store.cend(), this);
}

CValueMap::Store::const_iterator CValueMap::_Deref(const const_iterator& it) const {
    return it.StorePosition();
}

CValueMap::Store::iterator CValueMap::_Deref(const_iterator& it) {
    const Store::const_iterator position = it.StorePosition();
    return m_store.erase(position, position);
}

void CValueMap::_IncDec(const_iterator& it, bool increment, bool) const {
    Store::const_iterator position = it.StorePosition();
    if (increment)
        ++position;
    else
        --position;
    it.SetStorePosition(position);
}

// ---- whole-map operations ---------------------------------------------------------------

CValue* CValueMap::Clone(EnTfOwnership mode) const {
    CCriticalSectionGuard guard(*m_pLock);
    CValueMap* copy = NewObject();
    try {
        for (const_iterator it = begin(); it != end(); ++it) copy->SetEntry(it.Key(), it->second->Clone(mode));
        copy->CopyMeta(*this, mode, true);
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

CValue& CValueMap::Copy(const CValue& source, EnTfOwnership mode, bool overwrite) {
    if (source.GenericType() != VALTYPE_MAP) throw CExBadType(TELV_EXLOC("TELV::CValueMap::Copy", this), &source);
    CCriticalSectionGuard guard(*m_pLock);
    const CValueMap* from = source.Map();
    // A map merged into itself has nothing to add.
    if (from == this) return *this;
    for (const_iterator it = from->begin(); it != from->end(); ++it)
        Impl::MergeEntry(*this, it.Key(), *it->second, mode, overwrite);
    CopyMeta(source, mode, overwrite);
    return *this;
}

bool CValueMap::TypeRuleAccepts(const CValue& other) const {
    const std::type_info& type = other.Type();
    return type == typeid(CValueMap) || type == Type();
}

CValue& CValueMap::Move(CValue& source) {
    if (!TypeRuleAccepts(source)) throw CExBadType(TELV_EXLOC("TELV::CValueMap::Move", this), &source);
    CValueMap* from = source.Map();
    if (from == this) return *this;
    CCriticalSectionGuard guard(*m_pLock);
    while (!from->IsEmpty()) {
        const CValue_Key key(from->begin().Key());
        CValue* moved = from->Detach(key);
        try {
            if (HasEntry(key)) {
                CValue* existing = Entry(key, true);
                const EnValType existingType = existing->GenericType();
                const EnValType movedType = moved->GenericType();
                if (existingType == VALTYPE_MAP && movedType == VALTYPE_MAP) {
                    existing->Map()->Move(*moved);
                    delete moved;
                } else if (existingType == VALTYPE_VECTOR && movedType == VALTYPE_VECTOR) {
                    existing->Vector()->Move(*moved);
                    delete moved;
                } else {
                    SetEntry(key, moved);
                }
            } else {
                SetEntry(key, moved);
            }
        } catch (...) {
            if (moved->Owner() == nullptr) delete moved;
            throw;
        }
    }
    CopyMeta(source, TF_TRANSFER, true);
    from->Clear();
    return *this;
}

bool CValueMap::CompareWith(const CValue& other, bool data) const {
    if (!TypeRuleAccepts(other)) return false;
    CCriticalSectionGuard guard(*m_pLock);
    const CValueMap* map = other.Map();
    if (map->Size() != Size()) return false;
    const_iterator a = begin();
    const_iterator b = map->begin();
    const const_iterator aEnd = end();
    const const_iterator bEnd = map->end();
    for (; a != aEnd && b != bEnd; ++a, ++b) {
        if (!(a.Key() == b.Key())) return false;
        const bool equal = data ? a->second->EqualData(*b->second) : a->second->Equal(*b->second);
        if (!equal) return false;
    }
    return true;
}

bool CValueMap::Equal(const CValue& other) const {
    return CompareWith(other, false);
}

bool CValueMap::EqualData(const CValue& other) const {
    return CompareWith(other, true);
}

bool CValueMap::IsSubset(const CValueMap& other) const {
    if (!TypeRuleAccepts(other)) return false;
    CCriticalSectionGuard guard(*m_pLock);
    for (const_iterator it = other.begin(); it != other.end(); ++it) {
        if (!HasEntry(it.Key())) return false;
        if (!Entry(it.Key(), true)->Equal(*it->second)) return false;
    }
    return true;
}

void CValueMap::Merge(const CValueMap* source) {
    Copy(*source, TF_NONE, true);
}

void CValueMap::MergeNewEntries(const CValueMap& source) {
    Copy(source, TF_NONE, false);
}

CValue& CValueMap::CopyNewEntries(const CValue& source, EnTfOwnership mode) {
    return Copy(source, mode, false);
}

bool CValueMap::TestInterface(const CString& name) {
    if (name == "CValueMap") return true;
    return IPluginObject::TestInterface(name);
}

bool CValueMap::DispatchMethodCall(const char* method, CValueVector* args, CValueVector* results) {
    if (method == nullptr) return false;
    const std::string name(method);
    auto keyArgument = [args](int index) { return CValue_Key(args->Entry(CValue_Key(index), true)->Vector()); };
    auto setResult = [results](CValue* value) { results->SetEntry(CValue_Key(0), value); };
    if (name == "Clear") {
        Clear();
    } else if (name == "Copy") {
        Copy(*args->Entry(CValue_Key(0), true), TF_NONE, args->Entry(CValue_Key(1), true)->Bool());
    } else if (name == "Detach") {
        setResult(Detach(keyArgument(0)));
    } else if (name == "Entry") {
        setResult(Entry(keyArgument(0), true)->Clone(TF_NONE));
    } else if (name == "Equal") {
        setResult(new CValueBool(Equal(*args->Entry(CValue_Key(0), true))));
    } else if (name == "EqualData") {
        setResult(new CValueBool(EqualData(*args->Entry(CValue_Key(0), true))));
    } else if (name == "HasEntry") {
        setResult(new CValueBool(HasEntry(keyArgument(0))));
    } else if (name == "IsEmpty") {
        setResult(new CValueBool(IsEmpty()));
    } else if (name == "Move") {
        Move(*args->Entry(CValue_Key(0), true));
    } else if (name == "RemoveEntry") {
        setResult(new CValueBool(RemoveEntry(keyArgument(0))));
    } else if (name == "SetEntry") {
        const CValue_Key key = keyArgument(0);
        SetEntry(key, args->Detach(CValue_Key(1)));
    } else if (name == "Size") {
        setResult(new CValueLong(static_cast<std::int32_t>(Size())));
    } else {
        return false;
    }
    return true;
}

namespace Impl {

std::vector<std::pair<CValue_Key, const CValue*>> EntriesInKeyOrder(const CValueMap& map) {
    std::vector<std::pair<CValue_Key, const CValue*>> entries;
    for (auto it = map.begin(); it != map.end(); ++it) entries.emplace_back(it->first, it->second);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

CValueMapMeta::CValueMapMeta() : CValueMap(&typeid(CValueMapMeta)) {}

CValueMapMeta::~CValueMapMeta() = default;

}  // namespace Impl

}  // namespace TELV
