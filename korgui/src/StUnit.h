#pragma once

#include <string>

namespace TELV {

// A length unit and the range of values (in metres) for which it is the
// natural unit. The lower bound is also the unit's size in metres.
struct StUnit {
    double dLowerBound;
    double dUpperBound;
    std::string sName;

    StUnit(double lowerBound, double upperBound, std::string name)
        : dLowerBound(lowerBound), dUpperBound(upperBound), sName(std::move(name)) {}

    // lowerBound <= value < upperBound.
    bool operator()(double value) const { return dLowerBound <= value && value < dUpperBound; }
};

// The units of the spacing fields: "m", "mm", "um", "nm", in this order.
// The ranges leave gaps (0.01 up to 1 m among them).
extern const StUnit c_aSpacingUnits[4];
constexpr int c_nSpacingUnits = 4;

// The first unit whose range holds the value; "m" when none does.
StUnit FindUnit(double value);

} // namespace TELV
