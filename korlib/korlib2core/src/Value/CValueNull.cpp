/*
 * Nothing is ever taken from a source value here: cloning builds a fresh null value, and copying
 * leaves the target as it was.
 */
#include "korlib2core/Value/CValueNull.h"

namespace TELV {
namespace Impl {

CValueNull::CValueNull() : CValue(&typeid(CValueNull)) {}

CValueNull::CValueNull(const CValueNull&) : CValue(&typeid(CValueNull)) {}

CValueNull::~CValueNull() = default;

CValue* CValueNull::Clone(EnTfOwnership) const {
    return new CValueNull();
}

CValue& CValueNull::Copy(const CValue&, EnTfOwnership, bool) {
    return *this;
}

bool CValueNull::Equal(const CValue&) const {
    return false;
}

}  // namespace Impl
}  // namespace TELV
