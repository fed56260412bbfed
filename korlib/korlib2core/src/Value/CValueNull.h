// The null value: a value without data that equals nothing.
#pragma once

#include "korlib2core/Value/CValue.h"

namespace TELV {
namespace Impl {

class CValueNull : public CValue {
public:
    CValueNull();
    CValueNull(const CValueNull& other);
    ~CValueNull() override;

    CValueNull& operator=(const CValueNull&) { return *this; }

    // A new null value; the meta map is not copied.
    CValue* Clone(EnTfOwnership mode = TF_NONE) const override;
    // Does nothing (the meta map is not copied either).
    CValue& Copy(const CValue& source, EnTfOwnership mode = TF_NONE, bool overwrite = true) override;
    // Always false, even for itself.
    bool Equal(const CValue& other) const override;
    EnValType GenericType() const override { return VALTYPE_NULL; }
};

}  // namespace Impl
}  // namespace TELV
