// Copies of element runs between strided memory.
#pragma once

#include <cstdint>
#include <cstring>

namespace TELV::Impl {

// Copies n elements of e bytes; element i lies at dst + i * dstStep and at
// src + i * srcStep (steps may be negative). One block copy when both sides
// are contiguous.
inline void CopyRun(unsigned char* dst, std::int64_t dstStep, const unsigned char* src, std::int64_t srcStep,
                    std::int64_t n, std::int64_t e) {
    if (n <= 0) return;
    if (dstStep == e && srcStep == e) {
        std::memcpy(dst, src, static_cast<size_t>(n * e));
        return;
    }
    switch (e) {
        case 1:
            for (std::int64_t i = 0; i < n; ++i) dst[i * dstStep] = src[i * srcStep];
            break;
        case 2:
            for (std::int64_t i = 0; i < n; ++i) std::memcpy(dst + i * dstStep, src + i * srcStep, 2);
            break;
        case 3:
            for (std::int64_t i = 0; i < n; ++i) std::memcpy(dst + i * dstStep, src + i * srcStep, 3);
            break;
        case 4:
            for (std::int64_t i = 0; i < n; ++i) std::memcpy(dst + i * dstStep, src + i * srcStep, 4);
            break;
        case 8:
            for (std::int64_t i = 0; i < n; ++i) std::memcpy(dst + i * dstStep, src + i * srcStep, 8);
            break;
        default:
            for (std::int64_t i = 0; i < n; ++i)
                std::memcpy(dst + i * dstStep, src + i * srcStep, static_cast<size_t>(e));
            break;
    }
}

}  // namespace TELV::Impl
