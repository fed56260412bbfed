#include "korlib2core/Value/CValueBool.h"

namespace TELV {

CValueBool::CValueBool(bool value) : CValue(&typeid(CValueBool)), m_bValue(value) {}

CValueBool::CValueBool(const CValue& source) : CValue(&typeid(CValueBool)), m_bValue(source.Bool()) {
    CopyMeta(source, TF_NONE, true);
}

CValueBool::CValueBool(const CValueBool& source) : CValue(&typeid(CValueBool)), m_bValue(source.m_bValue) {
    CopyMeta(source, TF_NONE, true);
}

CValueBool::~CValueBool() = default;

CValueBool& CValueBool::operator=(const CValueBool& source) {
    CValue::operator=(source);
    m_bValue = source.m_bValue;
    return *this;
}

CValue* CValueBool::Clone(EnTfOwnership mode) const {
    return WithMetaOf(new CValueBool(m_bValue), mode);
}

CValue& CValueBool::Copy(const CValue& source, EnTfOwnership mode, bool overwrite) {
    m_bValue = static_cast<const CValue&>(source).Bool();
    return CopyMeta(source, mode, overwrite);
}

bool CValueBool::Equal(const CValue& other) const {
    return AreTypesEqual(Type(), other.Type()) && other.Bool() == m_bValue;
}

}  // namespace TELV
