#include "korgui/StUnit.h"

namespace TELV {

const StUnit c_aSpacingUnits[4] = {
    StUnit(1.0, 100000.0, "m"),
    StUnit(0.001, 0.01, "mm"),
    StUnit(1e-6, 0.001, "um"),
    StUnit(1e-9, 1e-6, "nm"),
};

StUnit FindUnit(double value) {
    for (const StUnit& unit : c_aSpacingUnits)
        if (unit(value)) return unit;
    return c_aSpacingUnits[0];
}

} // namespace TELV
