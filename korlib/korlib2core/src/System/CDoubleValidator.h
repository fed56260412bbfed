// Validator of double values.
#pragma once

#include "korlib2core/System/TNumberValidator.h"

namespace TELV {

class CValueMap;

// Keys as for CLongValidator, with the defaults "val/min" 0.0, "val/max" -1.0
// and "val/step" 0.0 (these are read as doubles: a long entry counts as
// missing). A value v lies on the grid when it is within 2^-51 (absolute) of
// min + k * step, k = floor((v - min) / step + 0.5). Listed values pass
// through their "%g" text (six significant digits). A range with the minimum
// above the maximum raises CException "Min. value greater than max. value!".
// Only double values are accepted.
class CDoubleValidator : public TNumberValidator<double, CDoubleValidator> {
public:
    CDoubleValidator();
    ~CDoubleValidator() override;

    // The absolute tolerance of the grid test, 2^-51.
    static constexpr double STEP_TOLERANCE = 4.440892098500626e-16;

    static constexpr CValue::EnValType c_eKind = CValue::VALTYPE_DOUBLE;
    static constexpr double c_min = 0.0, c_max = -1.0, c_step = 0.0;
    static constexpr const char* c_szInit = "TELV::CDoubleValidator::Init";
    static constexpr const char* c_szMinAboveMax = "Min. value greater than max. value!";
    static double ReadNumber(const CValueMap& description, const char* key, double fallback);
    static double FromText(const CString& piece);
    static bool OnGrid(double v, double min, double step);
};

}  // namespace TELV
