/*
 * Wraps a length-counted CString as a value of the tree. The text and the meta entries travel
 * separately: the copying constructors, Clone and Copy each transfer the text first and then deal
 * with the meta entries.
 */
#include "korlib2core/Value/CValueString.h"

namespace TELV {

CValueString::CValueString() : CValue(&typeid(CValueString)) {}

CValueString::CValueString(std::size_t capacity) : CValue(&typeid(CValueString)) {
    m_strValue.reserve(capacity);
}

CValueString::CValueString(const CString& text) : CValue(&typeid(CValueString)), m_strValue(text) {}

CValueString::CValueString(const char* text, std::size_t length) : CValue(&typeid(CValueString)) {
    // The guard leaves a null text as the empty text set up by the member's own constructor.
    if (text) m_strValue.Set(text, length);
}

CValueString::CValueString(const CValue& source)
    : CValue(&typeid(CValueString)), m_strValue(source.String()) {
    CopyMeta(source, TF_NONE, true);
}

CValueString::CValueString(const CValueString& source)
    : CValue(&typeid(CValueString)), m_strValue(source.m_strValue) {
    CopyMeta(source, TF_NONE, true);
}

CValueString::~CValueString() {
    Delete();
}

CValueString& CValueString::operator=(const CValueString& source) {
    CValue::operator=(source);
    m_strValue = source.m_strValue;
    return *this;
}

void CValueString::SetString(const char* text, std::size_t length) {
    m_strValue.Set(text, length);
}

std::size_t CValueString::Length() const {
    return m_strValue.length();
}

void CValueString::Reserve(std::size_t n) {
    m_strValue.reserve(n);
}

bool CValueString::Equal(const char* text, std::size_t length) const {
    return m_strValue.Equal(text, length);
}

CValue* CValueString::Clone(EnTfOwnership mode) const {
    return WithMetaOf(new CValueString(m_strValue), mode);
}

CValue& CValueString::Copy(const CValue& source, EnTfOwnership mode, bool overwrite) {
    // Fetched before anything changes: a source of another kind throws here and this value keeps
    // its text and meta entries.
    const CString& text = source.String();
    // When a value is copied onto itself both references name the same string, and the assignment
    // is skipped.
    if (&text != &m_strValue) m_strValue = text;
    return CopyMeta(source, mode, overwrite);
}

bool CValueString::Equal(const CValue& other) const {
    // The type test comes first, so a value of another kind is simply unequal and its String(),
    // which could throw, is not called.
    return AreTypesEqual(Type(), other.Type()) && m_strValue.Equal(other.String());
}

bool CValueString::Create(const char* text, std::size_t length) {
    if (!text) return false;
    m_strValue.Set(text, length);
    return true;
}

void CValueString::Delete() {
    m_strValue.clear();
}

}  // namespace TELV
