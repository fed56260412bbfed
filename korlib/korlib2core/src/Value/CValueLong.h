// 32-bit signed integer values.
#pragma once

#include <cstdint>

#include "korlib2core/Value/CValue.h"

namespace TELV {

// The long of the value model is a signed 32-bit integer on every platform.
// Besides its own accessors it answers the read-only Double() (but not the
// writable one).
class CValueLong : public CValue {
public:
    explicit CValueLong(std::int32_t value = 0);
    // Takes source.Long() const (CExBadType for other kinds) and the source's
    // meta entries.
    explicit CValueLong(const CValue& source);
    CValueLong(const CValueLong& source);
    ~CValueLong() override;

    CValueLong& operator=(const CValueLong& source);

    std::int32_t Long() const override { return m_nValue; }
    std::int32_t& Long() override { return m_nValue; }
    double Double() const override { return static_cast<double>(m_nValue); }
    // The writable Double() is deliberately not overridden: it throws.
    using CValue::Double;

    CValue* Clone(EnTfOwnership mode = TF_NONE) const override;
    CValue& Copy(const CValue& source, EnTfOwnership mode = TF_NONE, bool overwrite = true) override;
    bool Equal(const CValue& other) const override;
    EnValType GenericType() const override { return VALTYPE_LONG; }

private:
    std::int32_t m_nValue;
};

}  // namespace TELV
