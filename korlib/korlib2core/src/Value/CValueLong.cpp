#include "korlib2core/Value/CValueLong.h"

namespace TELV {

CValueLong::CValueLong(std::int32_t value) : CValue(&typeid(CValueLong)), m_nValue(value) {}

CValueLong::CValueLong(const CValue& source) : CValue(&typeid(CValueLong)), m_nValue(source.Long()) {
    CopyMeta(source, TF_NONE, true);
}

CValueLong::CValueLong(const CValueLong& source) : CValue(&typeid(CValueLong)), m_nValue(source.m_nValue) {
    CopyMeta(source, TF_NONE, true);
}

CValueLong::~CValueLong() = default;

CValueLong& CValueLong::operator=(const CValueLong& source) {
    CValue::operator=(source);
    m_nValue = source.m_nValue;
    return *this;
}

CValue* CValueLong::Clone(EnTfOwnership mode) const {
    return WithMetaOf(new CValueLong(m_nValue), mode);
}

CValue& CValueLong::Copy(const CValue& source, EnTfOwnership mode, bool overwrite) {
    m_nValue = source.Long();
    return CopyMeta(source, mode, overwrite);
}

bool CValueLong::Equal(const CValue& other) const {
    return AreTypesEqual(Type(), other.Type()) && other.Long() == m_nValue;
}

}  // namespace TELV
