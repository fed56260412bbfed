// The Euler weights of the 2x2x2 configurations under the Xelo neighbourhood
// ids, read from the shared core (korlib2algo/Measurement/EulerConfigurations.h):
// id 0 (6-neighbourhood) the cubical complex, 9 (26-neighbourhood) its
// complement, 3 (14.1) and 6 (14.2) the tetrahedral complexes.
//
//   const auto* w = Xelo::EulerConfigurations::Table(9, false);   // null for other ids
#pragma once

#include <array>
#include <cstdint>

#include "korlib2algo/Measurement/EulerConfigurations.h"

namespace Xelo {
namespace EulerConfigurations {

// The 256 weights of a neighbourhood id (0, 3, 6 or 9; any other gives
// zeros); with rotationAverage the sum over the 24 rotations.
inline std::array<std::int64_t, 256> Weights(std::int32_t id, bool rotationAverage) {
    using TELV::Algo::EulerConfigurations::EnComplex;
    if (id == 0 || id == 9) return TELV::Algo::EulerConfigurations::Table(EnComplex::Cubical, id == 9, rotationAverage);
    if (id == 3) return TELV::Algo::EulerConfigurations::Table(EnComplex::Tetrahedral141, false, rotationAverage);
    if (id == 6) return TELV::Algo::EulerConfigurations::Table(EnComplex::Tetrahedral142, false, rotationAverage);
    return {};
}

// The table of an id, or null for an id other than 0, 3, 6 and 9.
inline const std::array<std::int64_t, 256>* Table(std::int32_t id, bool rotationAverage) {
    using TELV::Algo::EulerConfigurations::EnComplex;
    if (id == 0 || id == 9) return &TELV::Algo::EulerConfigurations::Table(EnComplex::Cubical, id == 9, rotationAverage);
    if (id == 3) return &TELV::Algo::EulerConfigurations::Table(EnComplex::Tetrahedral141, false, rotationAverage);
    if (id == 6) return &TELV::Algo::EulerConfigurations::Table(EnComplex::Tetrahedral142, false, rotationAverage);
    return nullptr;
}

}  // namespace EulerConfigurations
}  // namespace Xelo
