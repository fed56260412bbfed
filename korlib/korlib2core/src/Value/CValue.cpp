#include "korlib2core/Value/CValue.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueLink.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

// ---- IVectorizable --------------------------------------------------------

IVectorizable::~IVectorizable() = default;

void IVectorizable::Devectorize(const CValue* value) {
    Devectorize(value->Vector());
}

// ---- CValue ----------------------------------------------------------------

namespace {

// The meta map that Meta() const returns for values without one. Created on
// first use and never destroyed, so values that die late still find it.
const CValueMap& SharedEmptyMeta() {
    static const CValueMap* empty = new Impl::CValueMapMeta();
    return *empty;
}

}  // namespace

CValue::CValue(const std::type_info* type) : m_pType(type) {}

CValue::CValue(const CValue& other) : m_pType(other.m_pType) {}

CValue::~CValue() {
    Impl::ReleaseHardLinks(this);
    delete m_pMeta;
    m_pMeta = nullptr;
}

bool& CValue::Bool() {
    throw CExBadType(TELV_EXLOC0("TELV::CValue::Bool"), this);
}

bool CValue::Bool() const {
    throw CExBadType(TELV_EXLOC0("TELV::CValue::Bool"), this);
}

std::int32_t CValue::Long() const {
    throw CExBadType(TELV_EXLOC0("TELV::CValue::Long"), this);
}

std::int32_t& CValue::Long() {
    throw CExBadType(TELV_EXLOC0("TELV::CValue::Long"), this);
}

double CValue::Double() const {
    throw CExBadType(TELV_EXLOC0("TELV::CValue::Double"), this);
}

double& CValue::Double() {
    throw CExBadType(TELV_EXLOC0("TELV::CValue::Double"), this);
}

const CString& CValue::String() const {
    throw CExBadType(TELV_EXLOC0("TELV::CValue::String"), this);
}

CString& CValue::String() {
    throw CExBadType(TELV_EXLOC0("TELV::CValue::String"), this);
}

const CValueMap* CValue::Map() const {
    throw CExBadType(TELV_EXLOC0("TELV::CValue::Map"), this);
}

CValueMap* CValue::Map() {
    throw CExBadType(TELV_EXLOC0("TELV::CValue::Map"), this);
}

const CValueVector* CValue::Vector() const {
    throw CExBadType(TELV_EXLOC0("TELV::CValue::Vector"), this);
}

CValueVector* CValue::Vector() {
    throw CExBadType(TELV_EXLOC0("TELV::CValue::Vector"), this);
}

const CValuePointerBase* CValue::Pointer() const {
    throw CExBadType(TELV_EXLOC0("TELV::CValue::Pointer"), this);
}

CValuePointerBase* CValue::Pointer() {
    throw CExBadType(TELV_EXLOC0("TELV::CValue::Pointer"), this);
}

CValue& CValue::Move(CValue& source) {
    return Copy(source, TF_TRANSFER, true);
}

bool CValue::EqualData(const CValue& other) const {
    return Equal(other);
}

const std::type_info& CValue::Type() const {
    return *m_pType;
}

const std::type_info& CValue::ElementType() const {
    return *m_pType;
}

bool CValue::IsLink() const {
    return false;
}

bool CValue::IsValid() const {
    return true;
}

const CValueMap& CValue::Meta() const {
    return m_pMeta ? *m_pMeta : SharedEmptyMeta();
}

CValueMap& CValue::Meta() {
    CreateMeta();
    return *m_pMeta;
}

void CValue::SetString(const char*, std::size_t) {
    throw CExBadType(TELV_EXLOC0("TELV::CValue::SetString"), this);
}

const void* CValue::VoidPointer() const {
    return Pointer()->Void();
}

void* CValue::VoidPointer() {
    return Pointer()->Void();
}

CValue& CValue::operator=(const CValue& source) {
    return Copy(source, TF_NONE, true);
}

void CValue::ClearMeta() {
    delete m_pMeta;
    m_pMeta = nullptr;
}

void CValue::CreateMeta() {
    if (!m_pMeta) m_pMeta = new Impl::CValueMapMeta();
}

CValue* CValue::WithMetaOf(CValue* copy, EnTfOwnership mode) const {
    try {
        copy->CopyMeta(*this, mode, true);
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

CValue& CValue::CopyMeta(const CValue& source, EnTfOwnership mode, bool overwrite) {
    const CValueMap& sourceMeta = source.Meta();
    if (sourceMeta.Size() == 0) return *this;
    // Copying a value's meta map into itself has nothing to add.
    if (m_pMeta == &sourceMeta) return *this;
    Meta().Copy(sourceMeta, mode, overwrite);
    return *this;
}

CValue::EnValType CValue::StringToValType(const char* word) {
    if (!word) return VALTYPE_NULL;
    std::string lower(word);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static const struct {
        const char* word;
        EnValType type;
    } table[] = {{"bool", VALTYPE_BOOL},       {"long", VALTYPE_LONG},     {"double", VALTYPE_DOUBLE},
                 {"string", VALTYPE_STRING},   {"pointer", VALTYPE_POINTER}, {"map", VALTYPE_MAP},
                 {"vector", VALTYPE_VECTOR}};
    for (const auto& entry : table)
        if (lower == entry.word) return entry.type;
    return VALTYPE_NULL;
}

CString CValue::ValTypeToString(EnValType type) {
    switch (type) {
    case VALTYPE_BOOL: return CString("bool");
    case VALTYPE_DOUBLE: return CString("double");
    case VALTYPE_LONG: return CString("long");
    case VALTYPE_MAP: return CString("map");
    case VALTYPE_POINTER: return CString("pointer");
    case VALTYPE_STRING: return CString("string");
    case VALTYPE_VECTOR: return CString("vector");
    default: return CString("Null");
    }
}

// ---- free functions ---------------------------------------------------------

bool operator==(const CValue& a, const CValue& b) {
    return a.Equal(b);
}

bool operator!=(const CValue& a, const CValue& b) {
    return !a.Equal(b);
}

bool AreTypesEqual(const std::type_info* a, const std::type_info* b) {
    return *a == *b;
}

bool AreTypesEqual(const std::type_info& a, const std::type_info& b) {
    return a == b;
}

bool AreTypesEqual(const CValue* value, const std::type_info* type) {
    return value->Type() == *type;
}

bool AreTypesEqual(const CValue* value, const std::type_info& type) {
    return value->Type() == type;
}

std::string UnwrapEnvVars(CValue* value, bool replace) {
    const CString& text = value->String();
    std::string expanded = CStringTools::UnwrapEnvVars(text.c_str());
    if (replace) value->SetString(expanded.c_str(), CString::NPOS);
    return expanded;
}

void UnwrapAllEnvVars(CValue* value) {
    // The object's own class decides: links (which report their target's
    // type), insertion-ordered maps and meta maps are not walked.
    const std::type_info& type = typeid(*value);
    if (type == typeid(CValueString)) {
        UnwrapEnvVars(value, true);
    } else if (type == typeid(CValueMap)) {
        CValueMap* map = value->Map();
        for (CValueMap::const_iterator it = map->begin(); it != map->end(); ++it)
            UnwrapAllEnvVars(it->second);
    } else if (type == typeid(CValueVector)) {
        CValueVector* vector = value->Vector();
        for (unsigned int i = 0; i < vector->Size(); ++i) {
            CValue* entry = (*vector)[i];
            if (entry) UnwrapAllEnvVars(entry);
        }
    }
}

namespace Impl {

std::string TypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    if (status == 0 && demangled) return std::string(demangled.get());
    return std::string(type.name());
}

}  // namespace Impl

}  // namespace TELV
