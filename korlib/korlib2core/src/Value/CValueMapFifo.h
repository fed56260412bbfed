// A value map that keeps the order in which its keys were first stored.
#pragma once

#include <list>

#include "korlib2core/Value/CValueMap.h"

namespace TELV {

// An insertion-ordered map: iteration, Keys and every inherited operation
// that walks the map (Copy from it, Clone, Move, Equal, IsSubset, Find) see
// the keys in the order of their first insertion. Lookups go through the
// keyed store of the base map. Replacing the value of a key keeps its place;
// removing a key and storing it again puts it last.
//
// Its type identity is that of CValueMap, so serializers and the type rules of
// Move, Equal and IsSubset treat it as a plain map.
//
// Its own SetEntry, Detach, RemoveEntry, Clear, Keys and iterators take no
// lock: an insertion-ordered map is used from one thread at a time.
class CValueMapFifo : public CValueMap {
public:
    CValueMapFifo();
    // Deep copies (TF_NONE) of the argument's entries, in its iteration order.
    explicit CValueMapFifo(const CValue& source);
    explicit CValueMapFifo(const CValueMap& source);
    CValueMapFifo(const CValueMapFifo& source);
    // Clear, then the argument's entries in its order.
    CValueMapFifo& operator=(const CValueMapFifo& source);
    ~CValueMapFifo() override;

    using CValueMap::Detach;
    using CValueMap::RemoveEntry;
    using CValueMap::SetEntry;

    // SetEntry (inherited) stores or replaces. A new key goes to the end of
    // the order; a replaced value keeps its key's place; a path key that is
    // not present is stored through nested containers (a container created on
    // the way in this map is listed last). A null value, an invalid key and a
    // value held by another container are refused as the plain map refuses
    // them.
    // Takes the value out (the caller owns it); a missing key that names no
    // entry as a path raises CExNoData "No entry found for key '%1'!".
    CValue* Detach(const CValue_Key& key) override;
    // Destroys the entry; false when there was none.
    bool RemoveEntry(const CValue_Key& key) override;
    void Clear() override;
    // The keys in insertion order.
    std::list<CValue_Key> Keys() const override;
    const_iterator begin() const override;
    const_iterator end() const override;

protected:
    void StoreEntry(const CValue_Key& key, CValue* value, EnStoreOutcome& outcome) override;
    CValueMap* NewObject() const override;
    Store::const_iterator _Deref(const const_iterator& it) const override;
    Store::iterator _Deref(const_iterator& it) override;
    void _IncDec(const_iterator& it, bool increment, bool prefix) const override;

    // Takes the key out of the order list (nothing when it is not listed).
    void RemoveKey(const CValue_Key& key);

private:
    OrderList m_order;  // every key of the store once, oldest first
};

}  // namespace TELV
