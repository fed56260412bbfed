#include "korlib2core/Value/CValueContainerBase.h"

#include <cstring>
#include <memory>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/ContainerHelpers.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CTextSerializer.h"

namespace TELV {

namespace {

void SetError(CValue::EnErrType* error, CValue::EnErrType reason) {
    if (error) *error = reason;
}

bool IsParentStep(const CValue_Key& key) {
    return !key.IsNumeric() && std::strcmp(key.ToString(), "..") == 0;
}

}  // namespace

CValueContainerBase::CValueContainerBase(const std::type_info* type) : CValue(type) {}

CValueContainerBase::CValueContainerBase(const CValueContainerBase& other)
    : CValue(other), m_pNotify(other.m_pNotify) {}

CValueContainerBase& CValueContainerBase::operator=(const CValueContainerBase& other) {
    CValue::operator=(other);
    m_pNotify = other.m_pNotify;
    return *this;
}

CValueContainerBase::~CValueContainerBase() = default;

// ---- entry operations implemented here --------------------------------------

bool CValueContainerBase::HasEntry(const CValue_Key& key, EnValType kind) const {
    if (!HasEntry(key)) return false;
    const CValue* entry = Entry(key, false);
    return entry != nullptr && entry->GenericType() == kind;
}

bool CValueContainerBase::HasEntry(const CValue_Key& key, const std::type_info& type) const {
    if (!HasEntry(key)) return false;
    const CValue* entry = Entry(key, false);
    return entry != nullptr && entry->Type() == type;
}

void CValueContainerBase::StoreEntry(const CValue_Key& key, CValue* value, EnStoreOutcome& outcome) {
    outcome = STORE_KEPT;
    SetEntry(key, value);
    outcome = STORE_DONE;
}

CValue_Key CValueContainerBase::Find(const char* text, const CValue_Key& start) const {
    const CValue_Key invalid(CValue_Key::INVALID_KEY);
    if (text == nullptr || text[0] == '\0' || !start.IsValid()) return invalid;
    try {
        std::unique_ptr<CValue> value(CTextSerializer::DeserializeValue(text, ','));
        if (!value) return invalid;
        return Find(*value, start);
    } catch (CException&) {
        return invalid;
    }
}

CValue_Key CValueContainerBase::FindObj(const CValue* object) const {
    CValue_Key key(CValue_Key::INVALID_KEY);
    if (object == nullptr) return key;
    key = Find(*object, CValue_Key(CValue_Key::INVALID_KEY));
    while (key.IsValid() && Entry(key, true) != object) {
        CValue_Key next = Find(*object, key);
        // A search that includes its start key (vectors) would find the same
        // entry forever: go on behind it.
        if (next.IsValid() && next == key) {
            if (!key.IsNumeric()) return CValue_Key(CValue_Key::INVALID_KEY);
            next = Find(*object, CValue_Key(key.ToLong() + 1));
        }
        key = next;
    }
    return key;
}

// ---- typed reads ----------------------------------------------------------------

bool CValueContainerBase::EntryBool(const CValue_Key& key) const {
    return Entry(key, true)->Bool();
}

std::int32_t CValueContainerBase::EntryLong(const CValue_Key& key) const {
    return Entry(key, true)->Long();
}

double CValueContainerBase::EntryDouble(const CValue_Key& key) const {
    return Entry(key, true)->Double();
}

const CString& CValueContainerBase::EntryString(const CValue_Key& key) const {
    return Entry(key, true)->String();
}

CString& CValueContainerBase::EntryString(const CValue_Key& key) {
    return Entry(key, true)->String();
}

CValueString* CValueContainerBase::EntryStringObj(const CValue_Key& key) const {
    return dynamic_cast<CValueString*>(Entry(key, true));
}

bool CValueContainerBase::EntryBool(const CValue_Key& key, bool defaultValue) const {
    if (!HasEntry(key)) return defaultValue;
    return EntryBool(key);
}

std::int32_t CValueContainerBase::EntryLong(const CValue_Key& key, std::int32_t defaultValue) const {
    if (!HasEntry(key)) return defaultValue;
    return EntryLong(key);
}

double CValueContainerBase::EntryDouble(const CValue_Key& key, double defaultValue) const {
    if (!HasEntry(key)) return defaultValue;
    return EntryDouble(key);
}

const CString& CValueContainerBase::EntryString(const CValue_Key& key, const CString& defaultValue) const {
    if (!HasEntry(key)) return defaultValue;
    return EntryString(key);
}

CString& CValueContainerBase::EntryString(const CValue_Key& key, CString& defaultValue) {
    if (!HasEntry(key)) return defaultValue;
    return EntryString(key);
}

namespace {

// The entry of the wanted kind for the non-throwing getters, or null with the
// reason written.
CValue* TypedEntry(const CValueContainerBase& container, const CValue_Key& key, CValue::EnValType kind,
                   CValue::EnErrType* error) {
    if (!container.HasEntry(key)) {
        SetError(error, CValue::ERR_MISSING);
        return nullptr;
    }
    CValue* entry = container.Entry(key, false);
    if (entry == nullptr) {
        SetError(error, CValue::ERR_MISSING);
        return nullptr;
    }
    if (entry->GenericType() != kind) {
        SetError(error, CValue::ERR_TYPE);
        return nullptr;
    }
    return entry;
}

}  // namespace

bool CValueContainerBase::GetBool(const CValue_Key& key, bool defaultValue, EnErrType* error) const {
    if (!key.IsValid()) {
        SetError(error, ERR_MISSING);
        return false;
    }
    CValue* entry = TypedEntry(*this, key, VALTYPE_BOOL, error);
    return entry ? entry->Bool() : defaultValue;
}

std::int32_t CValueContainerBase::GetLong(const CValue_Key& key, std::int32_t defaultValue, EnErrType* error) const {
    if (!key.IsValid()) {
        SetError(error, ERR_MISSING);
        return 0;
    }
    CValue* entry = TypedEntry(*this, key, VALTYPE_LONG, error);
    return entry ? entry->Long() : defaultValue;
}

double CValueContainerBase::GetDouble(const CValue_Key& key, double defaultValue, EnErrType* error) const {
    if (!key.IsValid()) {
        SetError(error, ERR_MISSING);
        return 0.0;
    }
    CValue* entry = TypedEntry(*this, key, VALTYPE_DOUBLE, error);
    return entry ? entry->Double() : defaultValue;
}

CString CValueContainerBase::GetString(const CValue_Key& key, const CString& defaultValue, EnErrType* error) const {
    if (!key.IsValid()) {
        SetError(error, ERR_MISSING);
        return CString();
    }
    CValue* entry = TypedEntry(*this, key, VALTYPE_STRING, error);
    return entry ? CString(entry->String()) : defaultValue;
}

// ---- setters -----------------------------------------------------------------------

bool CValueContainerBase::StoreOwnedValue(const CValue_Key& key, CValue* value, EnErrType* error) {
    EnStoreOutcome outcome = STORE_KEPT;
    try {
        const CValue_Path path(key.ToString());
        EnErrType walkError = ERR_MISSING;
        StorePath(path, value, false, &walkError, outcome);
        if (outcome != STORE_DONE) {
            if (value->Owner() == nullptr) delete value;
            SetError(error, walkError);
            return false;
        }
        TryNotify(-12, key);
        return true;
    } catch (CException&) {
        if (outcome != STORE_DONE && value->Owner() == nullptr) delete value;
        SetError(error, ERR_EXCEPTION);
        return false;
    }
}

bool CValueContainerBase::Set(const CValue_Key& key, const char* text, EnValType kind, EnErrType* error) {
    if (text == nullptr || text[0] == '\0') {
        SetError(error, ERR_NODATA);
        return false;
    }
    if (!key.IsValid()) {
        SetError(error, ERR_MISSING);
        return false;
    }
    CValue* value = nullptr;
    try {
        value = kind == VALTYPE_NULL ? CTextSerializer::DeserializeValue(text, ',')
                                     : CTextSerializer::DeserializeValue(text, std::strlen(text), kind);
    } catch (CException&) {
        SetError(error, ERR_EXCEPTION);
        return false;
    }
    if (value == nullptr) {
        SetError(error, ERR_NODATA);
        return false;
    }
    return StoreOwnedValue(key, value, error);
}

bool CValueContainerBase::Set(const CValue_Key& key, bool value, EnValType kind, EnErrType* error) {
    return Set(key, value ? "true" : "false", kind, error);
}

bool CValueContainerBase::Set(const CValue_Key& key, int value, EnValType kind, EnErrType* error) {
    CString text;
    text.Add(value, 0);
    return Set(key, text.c_str(), kind, error);
}

bool CValueContainerBase::Set(const CValue_Key& key, long value, EnValType kind, EnErrType* error) {
    CString text;
    text.Add(static_cast<long long>(value), 0);
    return Set(key, text.c_str(), kind, error);
}

bool CValueContainerBase::Set(const CValue_Key& key, long long value, EnValType kind, EnErrType* error) {
    CString text;
    text.Add(value, 0);
    return Set(key, text.c_str(), kind, error);
}

bool CValueContainerBase::Set(const CValue_Key& key, unsigned int value, EnValType kind, EnErrType* error) {
    // Widened without sign to 64 bits, so the text is the unsigned number.
    CString text;
    text.Add(static_cast<long long>(value), 0);
    return Set(key, text.c_str(), kind, error);
}

bool CValueContainerBase::Set(const CValue_Key& key, unsigned long value, EnValType kind, EnErrType* error) {
    CString text;
    text.Add(static_cast<unsigned long long>(value), 0);
    return Set(key, text.c_str(), kind, error);
}

bool CValueContainerBase::Set(const CValue_Key& key, unsigned long long value, EnValType kind,
                              EnErrType* error) {
    CString text;
    text.Add(value, 0);
    return Set(key, text.c_str(), kind, error);
}

bool CValueContainerBase::Set(const CValue_Key& key, double value, EnValType kind, EnErrType* error) {
    CString text;
    text.Add(value, -1);
    return Set(key, text.c_str(), kind, error);
}

bool CValueContainerBase::Set(const CValue_Key& key, CValue* value, EnValType, EnErrType* error) {
    if (value == nullptr) {
        SetError(error, ERR_NODATA);
        return false;
    }
    return StoreOwnedValue(key, value, error);
}

// ---- paths ----------------------------------------------------------------------------

CValueContainerBase* CValueContainerBase::TryTypecastContainer(CValue* value) {
    const std::type_info& type = value->Type();
    if (type == typeid(CValueVector)) return value->Vector();
    if (type == typeid(CValueMap)) return value->Map();
    return nullptr;
}

CValueContainerBase* CValueContainerBase::LastContainer(const CValue_Path& path, std::int64_t& index, bool create,
                                                        bool throwOnError, EnErrType* error) const {
    path.Key(0);  // an empty path throws "No key at position 0 in the path."
    CValueContainerBase* current = const_cast<CValueContainerBase*>(this);
    if (path.IsAbsolute())
        while (current->m_pOwner != nullptr) current = current->m_pOwner;
    index = 0;
    while (path.HasKey(index + 1)) {
        const CValue_Key& key = path.Key(index);
        if (IsParentStep(key)) {
            if (current->m_pOwner == nullptr) {
                if (throwOnError)
                    throw CExBadParam(TELV_EXLOC0("TELV::CValueContainerBase::LastContainer"),
                                      "Missing element at higher level! Already reached root container.");
                SetError(error, ERR_ROOT);
                return nullptr;
            }
            current = current->m_pOwner;
            ++index;
            continue;
        }
        if (!current->HasEntry(key)) {
            if (!create) {
                if (throwOnError)
                    throw CExBadParam(TELV_EXLOC0("TELV::CValueContainerBase::LastContainer"),
                                      CString("Missing element at subkey '%1'!").Arg(key.ToString()));
                SetError(error, ERR_MISSING);
                return nullptr;
            }
            CValueContainerBase* created = nullptr;
            if (path.Key(index + 1).IsNumeric())
                created = new CValueVector();
            else
                created = new CValueMap();
            EnStoreOutcome outcome = STORE_KEPT;
            try {
                current->StoreEntry(key, created, outcome);
            } catch (...) {
                if (outcome != STORE_DONE) delete created;
                throw;
            }
        }
        CValueContainerBase* next = TryTypecastContainer(current->Entry(key, true));
        if (next == nullptr) {
            if (throwOnError)
                throw CExBadParam(TELV_EXLOC0("TELV::CValueContainerBase::LastContainer"),
                                  CString("Element at subkey '%1' is no container!").Arg(key.ToString()));
            SetError(error, ERR_TYPE);
            return nullptr;
        }
        current = next;
        ++index;
    }
    return current;
}

void CValueContainerBase::StorePath(const CValue_Path& path, CValue* value, bool throwOnError, EnErrType* error,
                                    EnStoreOutcome& outcome) {
    outcome = STORE_KEPT;
    std::int64_t index = 0;
    CValueContainerBase* container = LastContainer(path, index, true, throwOnError, error);
    if (container == nullptr) return;
    container->StoreEntry(path.Key(index), value, outcome);
}

void CValueContainerBase::SetEntryByStore(const CValue_Key& key, CValue* value) {
    EnStoreOutcome outcome = STORE_KEPT;
    try {
        StoreEntry(key, value, outcome);
    } catch (...) {
        if (outcome == STORE_DESTROY) delete value;
        throw;
    }
}

void CValueContainerBase::StoreUnderPath(const CValue_Key& key, CValue* value, EnStoreOutcome& outcome) {
    CValueContainerBase* container = nullptr;
    CValue_Key last(CValue_Key::INVALID_KEY);
    try {
        const CValue_Path path(key.ToString());
        std::int64_t index = 0;
        container = LastContainer(path, index, true, true, nullptr);
        last = path.Key(index);
    } catch (...) {
        if (value != nullptr && value->Owner() == nullptr) outcome = STORE_DESTROY;
        throw;
    }
    StoreEntryIn(container, last, value, outcome);
}

bool CValueContainerBase::NamesEntryByPath(const CValue_Key& key) const {
    if (!key.IsValid() || key.IsNumeric() || std::strchr(key.ToString(), CValue_Path::DELIMITER) == nullptr)
        return false;
    return Impl::HasEntryAtPath(*this, key);
}

void CValueContainerBase::SetEntry(const CValue_Path& path, CValue* value, bool throwOnError, EnErrType* error) {
    EnStoreOutcome outcome = STORE_KEPT;
    try {
        StorePath(path, value, throwOnError, error, outcome);
    } catch (...) {
        if (outcome == STORE_DESTROY) delete value;
        throw;
    }
}

CValue* CValueContainerBase::Entry(const CValue_Path& path, bool throwIfMissing) const {
    std::int64_t index = 0;
    const CValueContainerBase* container = LastContainer(path, index, false, true, nullptr);
    return container->Entry(path.Key(index), throwIfMissing);
}

CValue* CValueContainerBase::Entry(const CValue_Path& path, bool throwIfMissing) {
    std::int64_t index = 0;
    CValueContainerBase* container = LastContainer(path, index, false, true, nullptr);
    return container->Entry(path.Key(index), throwIfMissing);
}

bool CValueContainerBase::RemoveEntry(const CValue_Path& path) {
    std::int64_t index = 0;
    CValueContainerBase* container = LastContainer(path, index, false, true, nullptr);
    return container->RemoveEntry(path.Key(index));
}

CValue* CValueContainerBase::Detach(const CValue_Path& path) {
    std::int64_t index = 0;
    CValueContainerBase* container = LastContainer(path, index, false, true, nullptr);
    return container->Detach(path.Key(index));
}

bool CValueContainerBase::HasEntry(const CValue_Path& path) const {
    std::int64_t index = 0;
    const CValueContainerBase* container = LastContainer(path, index, false, false, nullptr);
    if (container == nullptr) return false;
    return container->HasEntry(path.Key(index));
}

bool CValueContainerBase::HasEntry(const CValue_Path& path, const std::type_info& type) const {
    std::int64_t index = 0;
    const CValueContainerBase* container = LastContainer(path, index, false, false, nullptr);
    if (container == nullptr) return false;
    const CValue_Key& key = path.Key(index);
    if (!container->HasEntry(key)) return false;
    const CValue* entry = container->Entry(key, false);
    return entry != nullptr && entry->ElementType() == type;
}

// ---- owner links and notification ---------------------------------------------------

void CValueContainerBase::SetOwnerContainer(CValue* value) {
    if (value) value->m_pOwner = this;
}

void CValueContainerBase::ResetOwnerContainer(CValue* value) {
    if (value) value->m_pOwner = nullptr;
}

void CValueContainerBase::TryNotify(std::int32_t id, const CValue_Key& key) {
    if (m_pNotify == nullptr) return;
    CValueString* payload = nullptr;
    CMessage* message = nullptr;
    try {
        payload = new CValueString(key.ToString());
        message = new CMessage(id, payload, CMessage::MP_IMMEDIATE);
        m_pNotify->Notify(message);
    } catch (...) {
        delete message;
        delete payload;
        throw CException(TELV_EXLOC0("TELV::CValueContainerBase::TryNotify"), "Unknown Exception caught!");
    }
}

namespace Impl {

bool HasEntryAtPath(const CValueContainerBase& container, const CValue_Key& key) {
    try {
        return container.HasEntry(CValue_Path(key.ToString()));
    } catch (CException&) {
        return false;
    }
}

void MergeEntry(CValueContainerBase& container, const CValue_Key& key, const CValue& value, CValue::EnTfOwnership mode,
                bool overwrite) {
    if (!container.HasEntry(key)) {
        container.SetEntry(key, value.Clone(mode));
        return;
    }
    CValue* existing = container.Entry(key, true);
    const CValue::EnValType existingType = existing->GenericType();
    const CValue::EnValType valueType = value.GenericType();
    if (existingType == CValue::VALTYPE_MAP && valueType == CValue::VALTYPE_MAP)
        existing->Map()->Copy(*value.Map(), mode, overwrite);
    else if (existingType == CValue::VALTYPE_VECTOR && valueType == CValue::VALTYPE_VECTOR)
        existing->Vector()->Copy(*value.Vector(), mode, overwrite);
    else if (overwrite)
        container.SetEntry(key, value.Clone(mode));
}

}  // namespace Impl

}  // namespace TELV
