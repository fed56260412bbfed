#include "korlib2core/Value/CValueMapFifo.h"

#include <exception>
#include <new>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValue_Path.h"

namespace TELV {

namespace {

// True when the key's text names an entry of the container as a path; a text
// that is no valid path names nothing.
bool PathNamesEntry(const CValueContainerBase& container, const CValue_Key& key, CValue_Path& path) {
    try {
        path = CValue_Path(key.ToString());
    } catch (const CException&) {
        return false;
    }
    return path.Size() > 0 && container.HasEntry(path);
}

}  // namespace

CValueMapFifo::CValueMapFifo() = default;

CValueMapFifo::CValueMapFifo(const CValue& source) : CValueMap() {
    // Copy runs here, not in the base constructor, so that the stores go
    // through this class's SetEntry and are listed in the order list.
    Copy(source, TF_NONE, true);
}

CValueMapFifo::CValueMapFifo(const CValueMap& source) : CValueMap() {
    Copy(source, TF_NONE, true);
}

CValueMapFifo::CValueMapFifo(const CValueMapFifo& source) : CValueMap() {
    Copy(source, TF_NONE, true);
    m_order = source.m_order;
}

CValueMapFifo& CValueMapFifo::operator=(const CValueMapFifo& source) {
    if (this != &source) {
        CValueMap::operator=(source);
        m_order = source.m_order;
    }
    return *this;
}

CValueMapFifo::~CValueMapFifo() {
    m_order.clear();
}

void CValueMapFifo::StoreEntry(const CValue_Key& key, CValue* value, EnStoreOutcome& outcome) {
    outcome = STORE_KEPT;
    if (!value) throw CExBadParam(TELV_EXLOC("TELV::CValueMapFifo::SetEntry", this), "Invalid value provided!");
    if (!key.IsValid()) {
        if (!value->Owner()) outcome = STORE_DESTROY;
        throw CExBadParam(TELV_EXLOC("TELV::CValueMapFifo::SetEntry", this), "Invalid key provided!");
    }

    Store& store = GetStore();
    auto it = store.find(key);
    if (it == store.end() && key.IsPath()) {
        // Walk (creating what is missing, through this class's stores) and
        // store in the last container.
        StoreUnderPath(key, value, outcome);
        return;
    }
    if (it == store.end()) {
        if (value->Owner())
            throw CExBadParam(TELV_EXLOC("TELV::CValueMapFifo::SetEntry", this),
                              "Value already has an owner! Remove from previous container first!");
        try {
            it = store.emplace(key, value).first;
            try {
                m_order.push_back(key);
            } catch (...) {
                store.erase(it);
                throw;
            }
        } catch (const std::exception&) {
            outcome = STORE_DESTROY;
            throw CException(TELV_EXLOC("TELV::CValueMapFifo::SetEntry", this), "Error while adding value!");
        }
    } else if (it->second != value) {
        if (value->Owner())
            throw CExBadParam(TELV_EXLOC("TELV::CValueMapFifo::SetEntry", this),
                              "Value already has an owner! Remove from previous container first!");
        CValue* old = it->second;
        it->second = value;
        delete old;
    }
    outcome = STORE_DONE;
    SetOwnerContainer(value);
    TryNotify(-12, key);
}

CValue* CValueMapFifo::Detach(const CValue_Key& key) {
    Store& store = GetStore();
    auto it = store.find(key);
    if (it == store.end()) {
        CValue_Path path;
        if (PathNamesEntry(*this, key, path)) return CValueContainerBase::Detach(path);
        throw CExNoData(TELV_EXLOC("TELV::CValueMapFifo::Detach", this),
                        CString("No entry found for key '%1'!").Arg(key.ToString()));
    }
    CValue* value = it->second;
    RemoveKey(key);
    store.erase(it);
    ResetOwnerContainer(value);
    TryNotify(-10, key);
    return value;
}

bool CValueMapFifo::RemoveEntry(const CValue_Key& key) {
    Store& store = GetStore();
    auto it = store.find(key);
    if (it == store.end()) {
        CValue_Path path;
        if (PathNamesEntry(*this, key, path)) return CValueContainerBase::RemoveEntry(path);
        return false;
    }
    CValue* value = it->second;
    RemoveKey(key);
    store.erase(it);
    ResetOwnerContainer(value);
    delete value;
    TryNotify(-11, key);
    return true;
}

void CValueMapFifo::Clear() {
    m_order.clear();
    CValueMap::Clear();
}

std::list<CValue_Key> CValueMapFifo::Keys() const {
    return m_order;
}

CValueMap::const_iterator CValueMapFifo::begin() const {
    return const_iterator(GetStore().begin(), m_order.begin(), this);
}

CValueMap::const_iterator CValueMapFifo::end() const {
    return const_iterator(GetStore().end(), m_order.end(), this);
}

CValueMap* CValueMapFifo::NewObject() const {
    return new CValueMapFifo();
}

CValueMap::Store::const_iterator CValueMapFifo::_Deref(const const_iterator& it) const {
    if (it.Kind() != 1) return CValueMap::_Deref(it);
    auto position = GetStore().find(*it.OrderPosition());
    it.SetStorePosition(position);
    return position;
}

CValueMap::Store::iterator CValueMapFifo::_Deref(const_iterator& it) {
    if (it.Kind() != 1) return CValueMap::_Deref(it);
    auto position = GetStore().find(*it.OrderPosition());
    it.SetStorePosition(position);
    return position;
}

void CValueMapFifo::_IncDec(const_iterator& it, bool increment, bool prefix) const {
    if (it.Kind() != 1) {
        CValueMap::_IncDec(it, increment, prefix);
        return;
    }
    auto position = it.OrderPosition();
    if (increment) ++position;
    else --position;
    it.SetOrderPosition(position);
}

void CValueMapFifo::RemoveKey(const CValue_Key& key) {
    for (auto it = m_order.begin(); it != m_order.end(); ++it) {
        if (*it == key) {
            m_order.erase(it);
            return;
        }
    }
}

}  // namespace TELV
