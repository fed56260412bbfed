#include "korlib2core/Value/CValueDouble.h"

#include <cmath>

namespace TELV {

CValueDouble::CValueDouble(double value) : CValue(&typeid(CValueDouble)), m_dValue(value) {}

CValueDouble::CValueDouble(const CValue& source) : CValue(&typeid(CValueDouble)), m_dValue(source.Double()) {
    CopyMeta(source, TF_NONE, true);
}

CValueDouble::CValueDouble(const CValueDouble& source)
    : CValue(&typeid(CValueDouble)), m_dValue(source.m_dValue) {
    CopyMeta(source, TF_NONE, true);
}

CValueDouble::~CValueDouble() = default;

CValueDouble& CValueDouble::operator=(const CValueDouble& source) {
    CValue::operator=(source);
    m_dValue = source.m_dValue;
    return *this;
}

CValue* CValueDouble::Clone(EnTfOwnership mode) const {
    return WithMetaOf(new CValueDouble(m_dValue), mode);
}

CValue& CValueDouble::Copy(const CValue& source, EnTfOwnership mode, bool overwrite) {
    m_dValue = source.Double();
    return CopyMeta(source, mode, overwrite);
}

bool CValueDouble::Equal(const CValue& other) const {
    if (!AreTypesEqual(Type(), other.Type())) return false;
    const double x = other.Double();
    if (std::isnan(x) && std::isnan(m_dValue)) return true;
    return x == m_dValue;
}

}  // namespace TELV
