// Validator of long (32-bit) values.
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2core/System/IValidatorInterface.h"

namespace TELV {

// Description keys (paths into the meta map, read with defaults):
//   "val/type"        "range", "enum" (any case); anything else: no rule
//   "val/min"  0, "val/max"  -1, "val/step"  1   (range; a negative step
//                     accepts everything, 0 means no grid)
//   "val/enValues"    a vector or a separated text of allowed values
//   "val/enLock" true (false: the list is only a suggestion)
//   "val/enSeparator" ","
// A range with the minimum above the maximum raises CException "Min. value
// greater than the max. value!" (so does a range without "val/max" whose
// minimum is not negative); a list entry that is no number raises "Error
// during conversion!". Only long values are accepted.
class CLongValidator : public IValidatorInterface {
public:
    CLongValidator();
    ~CLongValidator() override;

    using IValidatorInterface::Init;

    bool TestInterface(const CString& name) override;
    bool ValueMatch(const CValue& value) override;
    void Init(const CValueMap& description) override;

    const std::vector<std::int32_t>& Values() const { return m_values; }
    bool IsLocked() const { return m_bLocked; }

private:
    std::vector<std::int32_t> m_values;
    bool m_bLocked = true;
};

}  // namespace TELV
