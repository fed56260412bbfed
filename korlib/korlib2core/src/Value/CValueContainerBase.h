// Common base of the keyed and indexed containers of a value tree.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValue_Key.h"
#include "korlib2core/Value/CValue_Path.h"

namespace TELV {

class INotifiable;
class CValueString;

// Base of CValueMap and CValueVector.
//
// Entry operations take a CValue_Key (a text converts implicitly into a key;
// a key text with '/' is tried as a path by the containers); the path forms
// take a CValue_Path, which must be written out: CValue_Path("a/b").
//
// Ownership: SetEntry takes the value; Detach hands it back to the caller;
// RemoveEntry, replacement and Clear destroy.
//
// A listener set with SetNotify receives a CMessage for each change: -12 when
// an entry was set, -11 when one was removed, -10 when one was detached; the
// payload is a CValueString holding the key's text. The listener owns message
// and payload.
class CValueContainerBase : public CValue {
public:
    // The stored value (still owned by the container), or null when missing;
    // with throwIfMissing a missing entry throws CExNoData.
    virtual CValue* Entry(const CValue_Key& key, bool throwIfMissing = false) const = 0;
    virtual CValue* Entry(const CValue_Key& key, bool throwIfMissing = false) = 0;
    // Stores the value under the key; the container owns it afterwards.
    virtual void SetEntry(const CValue_Key& key, CValue* value) = 0;
    // HasEntry(key) and the entry's GenericType() equals kind.
    virtual bool HasEntry(const CValue_Key& key, EnValType kind) const;
    // HasEntry(key) and the entry's Type() equals type.
    virtual bool HasEntry(const CValue_Key& key, const std::type_info& type) const;
    // An entry exists under the key and reports IsValid().
    virtual bool HasEntry(const CValue_Key& key) const = 0;
    // Destroys the entry; false when there was none.
    virtual bool RemoveEntry(const CValue_Key& key) = 0;
    // Takes the entry out; the caller owns it.
    virtual CValue* Detach(const CValue_Key& key) = 0;
    virtual unsigned int Size() const = 0;
    // Find(value, start) with the value that the text gives (the kind the
    // text suggests); the invalid key when the text is null or empty, when
    // start is the invalid key, when the text gives no value or when nothing
    // matches.
    virtual CValue_Key Find(const char* text, const CValue_Key& start) const;
    // The key of the next entry Equal to the value, or the invalid key.
    virtual CValue_Key Find(const CValue& value,
                            const CValue_Key& start = CValue_Key(CValue_Key::INVALID_KEY)) const = 0;

    // Sets (null: clears) the listener; not owned.
    void SetNotify(INotifiable* listener) { m_pNotify = listener; }
    INotifiable* GetNotify() const { return m_pNotify; }

    // Typed reads that throw: CExNoData for a missing entry, CExBadType for
    // another kind. EntryDouble uses the writable Double(), which a long
    // entry does not answer.
    bool EntryBool(const CValue_Key& key) const;
    std::int32_t EntryLong(const CValue_Key& key) const;
    double EntryDouble(const CValue_Key& key) const;
    const CString& EntryString(const CValue_Key& key) const;
    CString& EntryString(const CValue_Key& key);
    // The entry as a CValueString, or null when it is of another class
    // (a missing entry throws).
    CValueString* EntryStringObj(const CValue_Key& key) const;

    // Reads with a default for a missing entry; an entry of another kind
    // still throws CExBadType.
    bool EntryBool(const CValue_Key& key, bool defaultValue) const;
    std::int32_t EntryLong(const CValue_Key& key, std::int32_t defaultValue) const;
    double EntryDouble(const CValue_Key& key, double defaultValue) const;
    const CString& EntryString(const CValue_Key& key, const CString& defaultValue) const;
    CString& EntryString(const CValue_Key& key, CString& defaultValue);

    // Reads that never throw for a missing or mistyped entry: the default
    // (ERR_MISSING, ERR_TYPE written to error); for the invalid key a fixed
    // value (false, 0, 0.0, empty text) and ERR_MISSING. GetDouble accepts
    // double entries only.
    bool GetBool(const CValue_Key& key, bool defaultValue = false, EnErrType* error = nullptr) const;
    std::int32_t GetLong(const CValue_Key& key, std::int32_t defaultValue = 0,
                         EnErrType* error = nullptr) const;
    double GetDouble(const CValue_Key& key, double defaultValue = 0.0, EnErrType* error = nullptr) const;
    CString GetString(const CValue_Key& key, const CString& defaultValue = CString(),
                      EnErrType* error = nullptr) const;

    bool HasEntry(const CValue_Path& path) const;
    // The entry's ElementType() (the pointee's type for a pointer value)
    // equals type.
    bool HasEntry(const CValue_Path& path, const std::type_info& type) const;

    // Setters from text: the value is made from the text, as the kind says
    // (VALTYPE_NULL: the kind the text suggests), and stored under the key
    // taken as a path (missing containers are created). True on success;
    // on failure the reason goes to error and the made value is destroyed.
    // Numbers and bools are written as text first, so Set(key, 5,
    // VALTYPE_DOUBLE) stores the double 5.0.
    bool Set(const CValue_Key& key, const char* text, EnValType kind = VALTYPE_NULL,
             EnErrType* error = nullptr);
    bool Set(const CValue_Key& key, bool value, EnValType kind = VALTYPE_NULL, EnErrType* error = nullptr);
    bool Set(const CValue_Key& key, int value, EnValType kind = VALTYPE_NULL, EnErrType* error = nullptr);
    bool Set(const CValue_Key& key, long value, EnValType kind = VALTYPE_NULL, EnErrType* error = nullptr);
    bool Set(const CValue_Key& key, long long value, EnValType kind = VALTYPE_NULL,
             EnErrType* error = nullptr);
    bool Set(const CValue_Key& key, unsigned int value, EnValType kind = VALTYPE_NULL,
             EnErrType* error = nullptr);
    bool Set(const CValue_Key& key, unsigned long value, EnValType kind = VALTYPE_NULL,
             EnErrType* error = nullptr);
    bool Set(const CValue_Key& key, unsigned long long value, EnValType kind = VALTYPE_NULL,
             EnErrType* error = nullptr);
    bool Set(const CValue_Key& key, double value, EnValType kind = VALTYPE_NULL, EnErrType* error = nullptr);
    // Stores the value itself (kind unused). The container owns the value in
    // every outcome: stored, or destroyed on failure.
    bool Set(const CValue_Key& key, CValue* value, EnValType kind = VALTYPE_NULL, EnErrType* error = nullptr);

    // Path forms. The walk starts at the root for an absolute path, climbs
    // for "..", and descends into plain maps and vectors (links to them
    // included). An empty path throws "No key at position %1 in the path.".
    //
    // SetEntry creates missing containers (a vector when the next key is an
    // integer, else a map). When the walk fails it throws (throwOnError) or
    // writes the reason to error; either way nothing is stored and the value
    // stays with the caller.
    void SetEntry(const CValue_Path& path, CValue* value, bool throwOnError = true,
                  EnErrType* error = nullptr);
    CValue* Entry(const CValue_Path& path, bool throwIfMissing = false) const;
    CValue* Entry(const CValue_Path& path, bool throwIfMissing = false);
    bool RemoveEntry(const CValue_Path& path);
    CValue* Detach(const CValue_Path& path);

    // The key under which this very object is stored, or the invalid key.
    CValue_Key FindObj(const CValue* object) const;

protected:
    // What became of a value that StoreEntry was given.
    enum EnStoreOutcome : std::int32_t {
        STORE_KEPT = 0,     // not stored; the value stays with the caller (or its owner)
        STORE_DESTROY = 1,  // not stored; SetEntry destroys the value
        STORE_DONE = 2      // stored: the container owns the value
    };

    // The work of SetEntry without destroying anything: it reports through
    // outcome what became of the value, also when it throws. SetEntry
    // destroys the value when the outcome is STORE_DESTROY; the text setters
    // destroy every value they made that was not stored. The default calls
    // SetEntry (for containers that only override that).
    virtual void StoreEntry(const CValue_Key& key, CValue* value, EnStoreOutcome& outcome);
    // StoreEntry on another container (derived containers reach it through this).
    static void StoreEntryIn(CValueContainerBase* container, const CValue_Key& key, CValue* value,
                             EnStoreOutcome& outcome) {
        container->StoreEntry(key, value, outcome);
    }
    // The path form of StoreEntry (walk with creation, then StoreEntry in
    // the last container). A failed walk leaves the outcome STORE_KEPT; it
    // throws with throwOnError, else it writes error and returns.
    void StorePath(const CValue_Path& path, CValue* value, bool throwOnError, EnErrType* error,
                   EnStoreOutcome& outcome);
    // Stores a value that the caller gave up (the text setters): the value
    // is stored under the key taken as a path, or destroyed.
    bool StoreOwnedValue(const CValue_Key& key, CValue* value, EnErrType* error);
    // The key form of SetEntry for containers that implement StoreEntry:
    // StoreEntry, destroying the value when the outcome says so.
    void SetEntryByStore(const CValue_Key& key, CValue* value);
    // The part of StoreEntry for a key that holds a path: walks it (creating
    // what is missing) and stores in the last container. A failed walk
    // destroys the value unless it has an owner.
    void StoreUnderPath(const CValue_Key& key, CValue* value, EnStoreOutcome& outcome);
    // Whether the key is a text with a path delimiter that names an entry
    // below this container (a failing walk answers false).
    bool NamesEntryByPath(const CValue_Key& key) const;

    explicit CValueContainerBase(const std::type_info* type);
    // Copies the listener only.
    CValueContainerBase(const CValueContainerBase& other);
    CValueContainerBase& operator=(const CValueContainerBase& other);
    ~CValueContainerBase() override;

    void SetOwnerContainer(CValue* value);
    void ResetOwnerContainer(CValue* value);
    // Sends a CMessage(id, new CValueString(key text), immediate priority) to
    // the listener, if any. A failure of the listener becomes CException
    // "Unknown Exception caught!".
    void TryNotify(std::int32_t id, const CValue_Key& key);

    // Implementation hook of the path forms: the container that holds the
    // path's last key (index goes out as that key's position), or null when
    // the walk fails without throwing.
    CValueContainerBase* LastContainer(const CValue_Path& path, std::int64_t& index, bool create,
                                       bool throwOnError, EnErrType* error) const;

private:
    static CValueContainerBase* TryTypecastContainer(CValue* value);

    INotifiable* m_pNotify = nullptr;  // not owned
};

}  // namespace TELV
