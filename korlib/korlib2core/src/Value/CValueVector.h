// The indexed container of the value tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "korlib2core/Value/CValueContainerBase.h"

namespace TELV {

// A sequence of owned values under the integer keys 0, 1, 2, ...; a slot may
// be empty (null), so removing or detaching empties a slot without moving the
// others. Size() counts slots, empty ones included. No lock: use it from one
// thread at a time.
//
// The slot sequence is the std::vector base; use SetEntry, PushBack, Detach,
// RemoveEntry, Resize and Clear to change it, so that ownership and owner
// links stay right (the std::vector members do not know about them).
//
//   CValueVector v;
//   v.PushBack(new CValueLong(1));          // slot 0
//   v.SetEntry(3, new CValueString("x"));   // slots 1, 2 empty; Size() 4
//   v.HasEntry(1);                          // false
//   std::int32_t x = v.EntryLong(0);
class CValueVector : public CValueContainerBase, public std::vector<CValue*> {
public:
    CValueVector();
    // That many empty slots.
    explicit CValueVector(std::size_t count);
    // That many empty slots, then SetEntry of slot 0, 1, ... (null leaves a
    // slot empty); the vector owns the values.
    explicit CValueVector(CValue* v0);
    CValueVector(CValue* v0, CValue* v1);
    CValueVector(CValue* v0, CValue* v1, CValue* v2);
    CValueVector(CValue* v0, CValue* v1, CValue* v2, CValue* v3);
    CValueVector(CValue* v0, CValue* v1, CValue* v2, CValue* v3, CValue* v4);
    CValueVector(CValue* v0, CValue* v1, CValue* v2, CValue* v3, CValue* v4, CValue* v5);
    // An empty vector, then Copy(source, TF_NONE, true): the source must be
    // a vector (CExBadType otherwise).
    explicit CValueVector(const CValue& source);
    CValueVector(const CValueVector& source);
    // Clear, then Copy(source, TF_NONE, true).
    CValueVector& operator=(const CValueVector& source);
    ~CValueVector() override;

    // CValue
    const CValueVector* Vector() const override { return this; }
    CValueVector* Vector() override { return this; }
    CValue* Clone(EnTfOwnership mode = TF_NONE) const override;
    // Slot-wise merge: grows to the source's size (never shrinks); where both
    // have an entry, two vectors or two maps merge recursively and any other
    // entry is replaced only with overwrite.
    CValue& Copy(const CValue& source, EnTfOwnership mode = TF_NONE, bool overwrite = true) override;
    // Detaches every entry of the source into the same slot here (replacing
    // what is there, no recursive merge) and clears the source.
    CValue& Move(CValue& source) override;
    bool Equal(const CValue& other) const override;
    bool EqualData(const CValue& other) const override;
    EnValType GenericType() const override { return VALTYPE_VECTOR; }

    // CValueContainerBase
    using CValueContainerBase::Detach;
    using CValueContainerBase::Entry;
    using CValueContainerBase::Find;
    using CValueContainerBase::HasEntry;
    using CValueContainerBase::RemoveEntry;
    using CValueContainerBase::Set;
    using CValueContainerBase::SetEntry;
    // The slot's value; an empty or missing slot gives null, or with
    // throwIfMissing CExNoData "Entry '%1' is missing or NULL.".
    CValue* Entry(const CValue_Key& key, bool throwIfMissing = false) const override;
    CValue* Entry(const CValue_Key& key, bool throwIfMissing = false) override;
    // Stores the value (null allowed in an empty slot) in the slot of an
    // integer key, growing the vector; see the class comment of the rules.
    void SetEntry(const CValue_Key& key, CValue* value) override;
    bool HasEntry(const CValue_Key& key) const override;
    // Destroys the slot's value and empties the slot (true also for an
    // already empty slot inside the vector).
    bool RemoveEntry(const CValue_Key& key) override;
    // Empties the slot and hands its value (possibly null) to the caller.
    CValue* Detach(const CValue_Key& key) override;
    unsigned int Size() const override { return static_cast<unsigned int>(size()); }
    // Starts at the start key's index itself (index 0 for the invalid key).
    CValue_Key Find(const CValue& value,
                    const CValue_Key& start = CValue_Key(CValue_Key::INVALID_KEY)) const override;

    // SetEntry of the current Size() (appends).
    virtual void PushBack(CValue* value);
    // SetEntry with the integer key of the index.
    void SetAt(std::int32_t index, CValue* value) { SetEntry(CValue_Key(index), value); }
    // The container base's text setter; the invalid key appends (it becomes
    // the current Size()).
    bool Set(const CValue_Key& key, const char* text, EnValType kind = VALTYPE_NULL,
             EnErrType* error = nullptr);

    bool IsEmpty() const { return empty(); }
    // Destroys all values, removes all slots and destroys the meta map.
    void Clear();
    void RemoveAll() { Clear(); }
    // Sets the number of slots: new slots are empty, values beyond a smaller
    // count are destroyed; with clearFirst every slot is emptied first.
    void Resize(std::size_t count, bool clearFirst = false);

protected:
    void StoreEntry(const CValue_Key& key, CValue* value, EnStoreOutcome& outcome) override;
};

// Value equality (Equal), so that the comparison of two vectors does not mean
// the comparison of the pointer sequences.
inline bool operator==(const CValueVector& a, const CValueVector& b) { return a.Equal(b); }
inline bool operator!=(const CValueVector& a, const CValueVector& b) { return !a.Equal(b); }

}  // namespace TELV
