// Validator of double values.
#pragma once

#include <vector>

#include "korlib2core/System/IValidatorInterface.h"

namespace TELV {

// Keys as for CLongValidator, with the defaults "val/min" 0.0, "val/max" -1.0
// and "val/step" 0.0 (these are read as doubles: a long entry counts as
// missing). A value v lies on the grid when it is within 2^-51 (absolute) of
// min + k * step, k = floor((v - min) / step + 0.5). Listed values pass
// through their "%g" text (six significant digits). A range with the minimum
// above the maximum raises CException "Min. value greater than max. value!".
// Only double values are accepted.
class CDoubleValidator : public IValidatorInterface {
public:
    CDoubleValidator();
    ~CDoubleValidator() override;

    using IValidatorInterface::Init;

    bool TestInterface(const CString& name) override;
    bool ValueMatch(const CValue& value) override;
    void Init(const CValueMap& description) override;

    const std::vector<double>& Values() const { return m_values; }
    bool IsLocked() const { return m_bLocked; }

    // The absolute tolerance of the grid test, 2^-51.
    static constexpr double STEP_TOLERANCE = 4.440892098500626e-16;

private:
    std::vector<double> m_values;
    bool m_bLocked = true;
};

}  // namespace TELV
