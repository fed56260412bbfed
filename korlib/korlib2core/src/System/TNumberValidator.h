// The number validators (CLongValidator, CDoubleValidator) written once.
//
// Description keys (paths into the meta map, read with defaults):
//   "val/type"        "range", "enum" (any case); anything else: no rule
//   "val/min", "val/max", "val/step"   the range (defaults of the number kind;
//                     a negative step accepts everything, 0 means no grid)
//   "val/enValues"    a vector or a separated text of allowed values
//   "val/enLock" true (false: the list is only a suggestion)
//   "val/enSeparator" ","
// A range with the minimum above the maximum raises CException with the
// kind's message. Only values of the kind are accepted.
//
// Kind supplies: the sample type T, the value kind (c_eKind), the range
// defaults (c_min, c_max, c_step), ReadNumber (the map reader of the kind),
// FromText (a list piece), OnGrid (the grid test), and the texts c_szInit
// (function) and c_szMinAboveMax (message).
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2core/System/IValidatorInterface.h"
#include "korlib2core/Value/CValue.h"

namespace TELV {

template <class T, class Kind>
class TNumberValidator : public IValidatorInterface {
public:
    ~TNumberValidator() override = default;

    using IValidatorInterface::Init;

    bool TestInterface(const CString&) override { return true; }
    bool ValueMatch(const CValue& value) override;
    void Init(const CValueMap& description) override;

    const std::vector<T>& Values() const { return m_values; }
    bool IsLocked() const { return m_bLocked; }

protected:
    explicit TNumberValidator(const std::type_info* type) : IValidatorInterface(type) {}

    std::vector<T> m_values;
    bool m_bLocked = true;
};

}  // namespace TELV
