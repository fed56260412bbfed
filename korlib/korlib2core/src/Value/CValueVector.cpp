/*
 * Keeps owned values in slots whose index is their key. StoreEntry holds the rules for storing: it
 * checks the key, guards against a value that already has an owner, grows the sequence if needed,
 * links the value to this container and then notifies. PushBack, Move and the constructors that
 * take values go through SetEntry to reach them. Keys that are paths instead of numbers are passed
 * on to path helpers or the container base. Since a slot can be null or hold a value that is no
 * longer valid, reading, searching, copying and comparing ask HasEntry before they touch a slot's
 * value.
 */
#include "korlib2core/Value/CValueVector.h"

#include <cstring>
#include <exception>
#include <stdexcept>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLink.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/ContainerHelpers.h"

namespace TELV {

// ---- construction -------------------------------------------------------------------------

CValueVector::CValueVector() : CValueContainerBase(&typeid(CValueVector)) {}

CValueVector::CValueVector(std::size_t count) : CValueContainerBase(&typeid(CValueVector)) {
    resize(count, nullptr);
}

CValueVector::CValueVector(CValue* v0) : CValueVector(v0, nullptr, nullptr, nullptr, nullptr, nullptr) {
    // The six-value constructor has made six slots; cutting back to 1 drops only null ones, so no
    // value is lost. The constructors for two to five values work the same way.
    resize(1);
}

CValueVector::CValueVector(CValue* v0, CValue* v1) : CValueVector(v0, v1, nullptr, nullptr, nullptr, nullptr) {
    resize(2);
}

CValueVector::CValueVector(CValue* v0, CValue* v1, CValue* v2)
    : CValueVector(v0, v1, v2, nullptr, nullptr, nullptr) {
    resize(3);
}

CValueVector::CValueVector(CValue* v0, CValue* v1, CValue* v2, CValue* v3)
    : CValueVector(v0, v1, v2, v3, nullptr, nullptr) {
    resize(4);
}

CValueVector::CValueVector(CValue* v0, CValue* v1, CValue* v2, CValue* v3, CValue* v4)
    : CValueVector(v0, v1, v2, v3, v4, nullptr) {
    resize(5);
}

CValueVector::CValueVector(CValue* v0, CValue* v1, CValue* v2, CValue* v3, CValue* v4, CValue* v5)
    : CValueVector(std::size_t(6)) {
    CValue* values[6] = {v0, v1, v2, v3, v4, v5};
    // The delegated constructor has already completed, so if SetEntry throws, the destructor runs
    // and Clear() destroys the values stored up to then.
    for (int i = 0; i < 6; ++i)
        if (values[i]) SetEntry(CValue_Key(i), values[i]);
}

CValueVector::CValueVector(const CValue& source) : CValueVector() {
    Copy(source, TF_NONE, true);
}

CValueVector::CValueVector(const CValueVector& source) : CValueVector() {
    Copy(source, TF_NONE, true);
}

CValueVector& CValueVector::operator=(const CValueVector& source) {
    // Without this test Clear() would destroy the entries that are about to be copied.
    if (this == &source) return *this;
    Clear();
    Copy(source, TF_NONE, true);
    return *this;
}

CValueVector::~CValueVector() {
    Clear();
}

// ---- entries -------------------------------------------------------------------------------

CValue* CValueVector::Entry(const CValue_Key& key, bool throwIfMissing) const {
    // HasEntry decides, so a slot whose value is no longer valid counts as missing even though its
    // pointer is not null.
    if (HasEntry(key)) {
        if (key.IsNumeric()) return (*this)[static_cast<std::size_t>(key.ToLong())];
        return CValueContainerBase::Entry(CValue_Path(key.ToString()), throwIfMissing);
    }
    if (throwIfMissing) {
        CString message("Entry '%1' is missing or NULL.");
        if (key.IsNumeric())
            message.Arg(key.ToLong());
        else
            message.Arg(key.ToString());
        throw CExNoData(TELV_EXLOC0("TELV::CValueVector::Entry"), message);
    }
    return nullptr;
}

CValue* CValueVector::Entry(const CValue_Key& key, bool throwIfMissing) {
    // The cast picks the const overload; without it this method would call itself endlessly.
    return static_cast<const CValueVector*>(this)->Entry(key, throwIfMissing);
}

bool CValueVector::HasEntry(const CValue_Key& key) const {
    if (!key.IsValid()) return false;
    if (key.IsNumeric()) {
        // A negative number turns into a huge unsigned one, -1 into 18446744073709551615, so the
        // single comparison with size() rejects it too.
        const unsigned long long index = key.ToLong();
        if (index >= size()) return false;
        const CValue* value = (*this)[static_cast<std::size_t>(index)];
        return value != nullptr && value->IsValid();
    }
    return key.IsPath() && Impl::HasEntryAtPath(*this, key);
}

void CValueVector::SetEntry(const CValue_Key& key, CValue* value) {
    SetEntryByStore(key, value);
}

// The outcome is kept current before each throw, so the caller can tell even after an exception
// whether the value was stored, is to be destroyed or was left alone.
void CValueVector::StoreEntry(const CValue_Key& key, CValue* value, EnStoreOutcome& outcome) {
    outcome = STORE_KEPT;
    if (!key.IsValid()) {
        // A value with an owner is not marked for destruction, since its container still points at
        // it.
        if (value != nullptr && value->Owner() == nullptr) outcome = STORE_DESTROY;
        throw CExBadParam(TELV_EXLOC0("TELV::CValueVector::SetEntry"), "Invalid key provided!");
    }
    if (!key.IsNumeric()) {
        if (key.IsPath()) {
            StoreUnderPath(key, value, outcome);
            return;
        }
        throw CExBadParam(TELV_EXLOC0("TELV::CValueVector::SetEntry"),
                          CString("The key '%1' cannot be used to index a CValueVector entry.").Arg(key.ToString()));
    }
    const unsigned long long index = key.ToLong();
    const bool owned = value != nullptr && value->Owner() != nullptr;
    if (index < size()) {
        CValue*& slot = (*this)[static_cast<std::size_t>(index)];
        CValue* current = slot;
        // Has to come before the owner checks: a value already in this slot has an owner and would
        // otherwise be refused.
        if (current == value) {
            // The very value stored there already (also a dead link, or an
            // empty slot given null): nothing is destroyed or replaced.
        } else if (current != nullptr && current->IsValid()) {
            if (value == nullptr)
                throw CExBadParam(TELV_EXLOC0("TELV::CValueVector::SetEntry"),
                                  "Trying to overwrite an existing entry with NULL! Use RemoveEntry() instead!");
            if (owned)
                throw CExBadParam(TELV_EXLOC0("TELV::CValueVector::SetEntry"),
                                  "Value already has an owner! Remove from previous container first!");
            // The slot is switched before the old value is deleted, so it never points at a
            // destroyed object.
            slot = value;
            delete current;
            Impl::RelinkHardLinks(value);
        } else {
            // An empty slot or one whose value is no longer valid (a dead
            // link). Every store refuses a value that has an owner.
            if (owned)
                throw CExBadParam(TELV_EXLOC0("TELV::CValueVector::SetEntry"),
                                  "Value already has an owner! Remove from previous container first!");
            slot = value;
            // For an empty slot current is null, and delete does nothing.
            delete current;
        }
    } else {
        if (owned)
            throw CExBadParam(TELV_EXLOC0("TELV::CValueVector::SetEntry"),
                              "Value already has an owner! Remove from previous container first!");
        try {
            // Tested before 1 is added: for index 18446744073709551615 the sum would wrap to 0,
            // and resize(0) would drop every slot without destroying its value.
            if (index >= max_size()) throw std::length_error("index");
            resize(static_cast<std::size_t>(index) + 1, nullptr);
        } catch (std::exception&) {
            // The owner check above has passed, so no other container holds this value. A failed
            // resize leaves the existing slots unchanged.
            outcome = STORE_DESTROY;
            throw CException(TELV_EXLOC0("TELV::CValueVector::SetEntry"), "Error while adding value.");
        }
        (*this)[static_cast<std::size_t>(index)] = value;
    }
    // Set before the notification: if that throws, the value is already in its slot and must not
    // be destroyed by the caller.
    outcome = STORE_DONE;
    if (value != nullptr) SetOwnerContainer(value);
    TryNotify(-12, key);
}

void CValueVector::PushBack(CValue* value) {
    // With 3 slots the key is 3, just past the end, so the sequence grows by one; empty slots
    // further down are not reused.
    SetEntry(CValue_Key(static_cast<unsigned long long>(size())), value);
}

bool CValueVector::Set(const CValue_Key& key, const char* text, EnValType kind, EnErrType* error) {
    if (!key.IsValid())
        return CValueContainerBase::Set(CValue_Key(static_cast<unsigned long long>(size())), text, kind, error);
    return CValueContainerBase::Set(key, text, kind, error);
}

bool CValueVector::RemoveEntry(const CValue_Key& key) {
    if (!key.IsValid() || empty()) return false;
    if (key.IsNumeric()) {
        const unsigned long long index = key.ToLong();
        if (index >= size()) return false;
        CValue*& slot = (*this)[static_cast<std::size_t>(index)];
        CValue* value = slot;
        // Emptied before the delete, so that code reached from the value's destructor does not
        // find the dying value in the slot.
        slot = nullptr;
        delete value;
        TryNotify(-11, key);
        return true;
    }
    if (NamesEntryByPath(key)) return CValueContainerBase::RemoveEntry(CValue_Path(key.ToString()));
    return false;
}

CValue* CValueVector::Detach(const CValue_Key& key) {
    if (!key.IsValid()) throw CExBadParam(TELV_EXLOC0("TELV::CValueVector::Detach"), "Invalid key provided!");
    if (key.IsNumeric()) {
        const unsigned long long index = key.ToLong();
        if (index >= size())
            throw CExNoData(TELV_EXLOC0("TELV::CValueVector::Detach"), CString("Entry '%1' is missing.").Arg(index));
        CValue*& slot = (*this)[static_cast<std::size_t>(index)];
        CValue* value = slot;
        // Emptied before the notification, so a receiver already sees the entry as gone.
        slot = nullptr;
        try {
            TryNotify(-10, key);
        } catch (...) {
            slot = value;  // nothing is lost
            throw;
        }
        // Comes last, so that a throwing notification leaves the value both in its slot and linked
        // to this container.
        ResetOwnerContainer(value);
        return value;
    }
    if (NamesEntryByPath(key)) return CValueContainerBase::Detach(CValue_Path(key.ToString()));
    throw CExBadParam(TELV_EXLOC0("TELV::CValueVector::Detach"),
                      CString("No numeric key! (Key: '%1')").Arg(key.ToString()));
}

CValue_Key CValueVector::Find(const CValue& value, const CValue_Key& start) const {
    // The start index is itself searched, so to continue after a hit at 2 the caller passes 3.
    const unsigned long long first = start.IsValid() ? start.ToLong() : 0;
    for (unsigned long long i = first; i < size(); ++i) {
        const CValue_Key key(i);
        if (HasEntry(key) && (*this)[static_cast<std::size_t>(i)]->Equal(value)) return key;
    }
    return CValue_Key(CValue_Key::INVALID_KEY);
}

// ---- whole-vector operations ---------------------------------------------------------------

void CValueVector::Clear() {
    // Moving the slots into a local vector first means this container is already empty while the
    // values are being destroyed.
    std::vector<CValue*> slots;
    slots.swap(*this);
    for (CValue* value : slots) {
        if (value == nullptr) continue;
        // The link is dropped first, so a value being destroyed no longer names this container as
        // its owner.
        ResetOwnerContainer(value);
        delete value;
    }
    ClearMeta();
}

void CValueVector::Resize(std::size_t count, bool clearFirst) {
    if (clearFirst) Clear();
    // Works from the end: going from 5 slots to 3 destroys slot 4, then slot 3. The final resize
    // then only ever adds null slots.
    while (size() > count) {
        CValue* value = back();
        pop_back();
        delete value;
    }
    resize(count, nullptr);
}

CValue* CValueVector::Clone(EnTfOwnership mode) const {
    CValueVector* copy = new CValueVector();
    try {
        copy->Copy(*this, mode, true);
    } catch (...) {
        // Copy can fail partway; deleting the partial copy also destroys the entries it already
        // holds.
        delete copy;
        throw;
    }
    return copy;
}

CValue& CValueVector::Copy(const CValue& source, EnTfOwnership mode, bool overwrite) {
    if (source.Type() != Type()) throw CExBadType(TELV_EXLOC0("TELV::CValueVector::Copy"), &source);
    const CValueVector* from = source.Vector();
    if (from == this) return *this;
    if (from->size() > size()) resize(from->size(), nullptr);
    for (std::size_t i = 0; i < from->size(); ++i) {
        const CValue_Key key(static_cast<unsigned long long>(i));
        // Empty source slots are skipped, not copied as empty: merging {A, empty, C} leaves slot 1
        // here as it was. A throw partway keeps the slots merged so far.
        if (from->HasEntry(key)) Impl::MergeEntry(*this, key, *(*from)[i], mode, overwrite);
    }
    CopyMeta(source, mode, overwrite);
    return *this;
}

CValue& CValueVector::Move(CValue& source) {
    if (source.Type() != Type()) throw CExBadType(TELV_EXLOC0("TELV::CValueVector::Move"), &source);
    CValueVector* from = source.Vector();
    // Moving onto itself would otherwise end in Clear() and lose every entry.
    if (from == this) return *this;
    if (from->size() > size()) resize(from->size(), nullptr);
    for (std::size_t i = 0; i < from->size(); ++i) {
        const CValue_Key key(static_cast<unsigned long long>(i));
        if (!from->HasEntry(key)) continue;
        // Detaching must precede SetEntry, which refuses a value that still has an owner.
        CValue* moved = from->Detach(key);
        try {
            SetEntry(key, moved);
        } catch (...) {
            // An owner at this point means the store was completed before the throw, and that
            // container keeps the value; only a value nobody holds is deleted.
            if (moved != nullptr && moved->Owner() == nullptr) delete moved;
            throw;
        }
    }
    // Must run before the source is cleared, because Clear() destroys its meta map as well.
    CopyMeta(source, TF_TRANSFER, true);
    from->Clear();
    return *this;
}

namespace {

// Shared by Equal and EqualData; the data flag picks which of the two is asked of each pair of
// entries. Slot counts must match, so {A} differs from {A, empty}, while two slots without a valid
// entry count as equal.
bool CompareVectors(const CValueVector& a, const CValue& other, bool data) {
    if (other.Type() != a.Type()) return false;
    const CValueVector* b = other.Vector();
    if (b->size() != a.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const CValue_Key key(static_cast<unsigned long long>(i));
        const bool inA = a.HasEntry(key);
        const bool inB = b->HasEntry(key);
        if (inA != inB) return false;
        if (!inA) continue;
        const bool equal = data ? a[i]->EqualData(*(*b)[i]) : a[i]->Equal(*(*b)[i]);
        if (!equal) return false;
    }
    return true;
}

}  // namespace

bool CValueVector::Equal(const CValue& other) const {
    return CompareVectors(*this, other, false);
}

bool CValueVector::EqualData(const CValue& other) const {
    return CompareVectors(*this, other, true);
}

}  // namespace TELV
