// The keyed container of the value tree.
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "korlib2core/PluginSdk/IPluginObject.h"
#include "korlib2core/Value/CValueContainerBase.h"

namespace TELV {

class CCriticalSection;
class CValueVector;

// A map from keys to owned values, ordered by the key order of CValue_Key
// (integer keys ascending, then text keys by length and bytes).
//
// Typical use:
//
//   CValueMap map;
//   map.SetEntry("label", new CValueString("volume"));     // the map owns it
//   map.SetEntry("output/documents/add/0", doc);           // creates "output", "documents"
//                                                          // (maps) and "add" (a vector)
//   std::int32_t n = map.EntryLong("count", 0);            // default when missing
//   const CValue* v = map.Entry("label");                  // null when missing
//   CValue* owned = map.Detach("label");                   // the caller owns it now
//   for (const auto& entry : map) { entry.first; entry.second; }
//
// SetEntry refuses a null value ("Invalid value provided!"), an invalid key
// ("Invalid key provided!", the value is destroyed unless another container
// owns it) and a value that already belongs to a container ("Value already has
// an owner! Remove from previous container first!", the value stays with its
// owner). A key text with '/' that is not itself present is a path: entries
// are found through nested containers, and stores create the missing ones.
//
// Every operation that touches entries holds the map's own re-entrant lock
// (also while it notifies its listener); Size, IsEmpty and the iterators take
// no lock. Operations that reach into a second map lock that map only call
// by call. The map is also a plug-in object ("CValueMap").
class CValueMap : public CValueContainerBase, public IPluginObject {
public:
    // The entry store; the key order is CValue_Key::operator<.
    using Store = std::map<CValue_Key, CValue*>;
    // The insertion-order list of insertion-ordered maps.
    using OrderList = std::list<CValue_Key>;

    // Walks a map (kind 0, key order) or an insertion-ordered map (kind 1)
    // through the map's virtual _IncDec and _Deref.
    class const_iterator {
    public:
        const_iterator() = default;
        const_iterator(Store::const_iterator position, const CValueMap* map);
        const_iterator(Store::const_iterator position, OrderList::const_iterator order, const CValueMap* map);

        // Replaces the store position only.
        void Set(Store::const_iterator position) { m_storePos = position; }

        bool Equal(const const_iterator& other) const;
        bool operator==(const const_iterator& other) const { return Equal(other); }
        bool operator!=(const const_iterator& other) const { return !Equal(other); }

        const_iterator& operator++();
        const_iterator& operator++(int);
        const_iterator& operator--();
        const_iterator& operator--(int);

        // The current entry: first the key, second the value pointer.
        const Store::value_type* operator->() const;
        const Store::value_type& operator*() const { return *operator->(); }
        const CValue_Key& Key() const { return operator->()->first; }
        const CValue* Value() const { return operator->()->second; }

        int Kind() const { return m_nKind; }
        const CValueMap* GetMap() const { return m_pMap; }
        Store::const_iterator StorePosition() const { return m_storePos; }
        OrderList::const_iterator OrderPosition() const { return m_orderPos; }
        void SetStorePosition(Store::const_iterator position) const { m_storePos = position; }
        void SetOrderPosition(OrderList::const_iterator position) { m_orderPos = position; }

    private:
        int m_nKind = 0;
        const CValueMap* m_pMap = nullptr;
        mutable Store::const_iterator m_storePos{};
        OrderList::const_iterator m_orderPos{};
    };

    CValueMap();
    // An empty map, then Copy(source, TF_NONE, true): the source must be a map.
    explicit CValueMap(const CValue& source);
    CValueMap(const CValueMap& source);
    // Clear, then Copy(source, TF_NONE, true).
    CValueMap& operator=(const CValueMap& source);
    ~CValueMap() override;

    // CValue
    const CValueMap* Map() const override { return this; }
    CValueMap* Map() override { return this; }
    CValue* Clone(EnTfOwnership mode = TF_NONE) const override;
    // Deep merge: entries of the source are added; where a key exists, two
    // maps or two vectors merge recursively, any other entry is replaced only
    // with overwrite. Nothing is removed. The source must be a map of any
    // kind (CExBadType otherwise).
    CValue& Copy(const CValue& source, EnTfOwnership mode = TF_NONE, bool overwrite = true) override;
    // Moves every entry of the source (a plain map or one of this map's own
    // kind; CExBadType otherwise) into this map, merging nested maps and
    // vectors, and empties the source (its meta map included).
    CValue& Move(CValue& source) override;
    bool Equal(const CValue& other) const override;
    bool EqualData(const CValue& other) const override;
    EnValType GenericType() const override { return VALTYPE_MAP; }

    // CValueContainerBase
    using CValueContainerBase::Detach;
    using CValueContainerBase::Entry;
    using CValueContainerBase::Find;
    using CValueContainerBase::HasEntry;
    using CValueContainerBase::RemoveEntry;
    using CValueContainerBase::SetEntry;
    CValue* Entry(const CValue_Key& key, bool throwIfMissing = false) const override;
    CValue* Entry(const CValue_Key& key, bool throwIfMissing = false) override;
    void SetEntry(const CValue_Key& key, CValue* value) override;
    bool HasEntry(const CValue_Key& key) const override;
    bool RemoveEntry(const CValue_Key& key) override;
    CValue* Detach(const CValue_Key& key) override;
    unsigned int Size() const override;
    // Starts behind the start key (at the first entry for the invalid key);
    // a start key that is not in the map gives the invalid key.
    CValue_Key Find(const CValue& value,
                    const CValue_Key& start = CValue_Key(CValue_Key::INVALID_KEY)) const override;

    // Same as SetEntry.
    void SetAt(const CValue_Key& key, CValue* value) { SetEntry(key, value); }

    virtual bool IsEmpty() const;
    // Destroys every entry and the map's meta map; no notification.
    virtual void Clear();
    // Copies of the keys in iteration order.
    virtual std::list<CValue_Key> Keys() const;
    // Every entry of other is present here with an Equal value.
    virtual bool IsSubset(const CValueMap& other) const;
    virtual const_iterator begin() const;
    virtual const_iterator end() const;

    // Copy(*source, TF_NONE, true).
    void Merge(const CValueMap* source);
    // Copy(source, TF_NONE, false).
    void MergeNewEntries(const CValueMap& source);
    // Copy(source, mode, false).
    CValue& CopyNewEntries(const CValue& source, EnTfOwnership mode);

    // IPluginObject: true for "CValueMap", else the base's answer.
    bool TestInterface(const CString& name) override;

    // Calls a map operation by name: arguments from the entries of args
    // (keys in their vector form), the result stored as entry 0 of results.
    // "Clear", "Copy", "Detach", "Entry", "Equal", "EqualData", "HasEntry",
    // "IsEmpty", "Move", "RemoveEntry", "SetEntry", "Size"; any other name
    // returns false and does nothing.
    bool DispatchMethodCall(const char* method, CValueVector* args, CValueVector* results);

    // The map's re-entrant lock, for callers that must hold it across
    // several operations (iteration of a shared map, for one).
    CCriticalSection& GetLock() const { return *m_pLock; }

protected:
    // An empty map with the given type identity.
    explicit CValueMap(const std::type_info* type);

    void StoreEntry(const CValue_Key& key, CValue* value, EnStoreOutcome& outcome) override;

    // A new empty map of the receiver's kind (Clone uses it).
    virtual CValueMap* NewObject() const;
    virtual Store::const_iterator _Deref(const const_iterator& it) const;
    virtual Store::iterator _Deref(const_iterator& it);
    virtual void _IncDec(const_iterator& it, bool increment, bool prefix) const;

    // Direct access to the entry store for derived maps.
    Store& GetStore() { return m_store; }
    const Store& GetStore() const { return m_store; }

private:
    friend class const_iterator;

    bool CompareWith(const CValue& other, bool data) const;
    bool TypeRuleAccepts(const CValue& other) const;

    Store m_store;
    CCriticalSection* m_pLock;  // owned
};

namespace Impl {

// The class of meta maps: a CValueMap with its own type identity. A clone of
// a meta map is a plain CValueMap.
class CValueMapMeta : public CValueMap {
public:
    CValueMapMeta();
    ~CValueMapMeta() override;
};

}  // namespace Impl

}  // namespace TELV
