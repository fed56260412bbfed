// Small helpers shared by the rectangle and the box.
#pragma once

#include <cstdint>

namespace TELV::Impl {

// The low 32 bits of a coordinate, as a signed number.
inline std::int32_t Low32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// |low32(a) - low32(b)| computed as a signed 32-bit difference (wrapping).
inline std::int32_t AbsDiff32(std::int64_t a, std::int64_t b) {
    const std::uint32_t d = static_cast<std::uint32_t>(Low32(a)) - static_cast<std::uint32_t>(Low32(b));
    const std::int32_t s = static_cast<std::int32_t>(d);
    return s < 0 ? static_cast<std::int32_t>(0u - d) : s;
}

// Per-axis overlap of [a0, a1) and [b0, b1).
inline bool AxisOverlaps(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return a0 < b0 ? b0 < a1 : a0 < b1;
}

}  // namespace TELV::Impl
