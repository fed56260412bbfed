// Validator of long (32-bit) values.
#pragma once

#include <cstdint>

#include "korlib2core/System/TNumberValidator.h"

namespace TELV {

class CValueMap;

// The rules of TNumberValidator with the defaults "val/min" 0, "val/max" -1,
// "val/step" 1. A range with the minimum above the maximum raises CException
// "Min. value greater than the max. value!" (so does a range without
// "val/max" whose minimum is not negative); a list entry that is no number
// raises "Error during conversion!". A value is on the grid when it differs
// from the minimum by a whole number of steps.
class CLongValidator : public TNumberValidator<std::int32_t, CLongValidator> {
public:
    CLongValidator();
    ~CLongValidator() override;

    static constexpr CValue::EnValType c_eKind = CValue::VALTYPE_LONG;
    static constexpr std::int32_t c_min = 0, c_max = -1, c_step = 1;
    static constexpr const char* c_szInit = "TELV::CLongValidator::Init";
    static constexpr const char* c_szMinAboveMax = "Min. value greater than the max. value!";
    static std::int32_t ReadNumber(const CValueMap& description, const char* key, std::int32_t fallback);
    static std::int32_t FromText(const CString& piece);
    static bool OnGrid(std::int32_t v, std::int32_t min, std::int32_t step);
};

}  // namespace TELV
