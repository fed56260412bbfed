// Internal helpers shared by the Base32 and Base64 stages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace TELV::Impl {

// Number of significant characters a decoder expects in a text of n bytes,
// estimated from the line break found after the first 80 characters: with a
// break of width k (1 for LF, 2 for CR LF) every (80 + k) bytes hold k break
// bytes. Computed in 64 bits so that large texts do not wrap.
inline std::uint64_t EstimateTextChars(const unsigned char* p, std::uint64_t n) {
    std::uint64_t k = 0;
    if (n > 80) {
        if (n > 81 && p[81] <= 13)
            k = 2;
        else if (p[80] <= 13)
            k = 1;
    }
    return k > 0 ? n - n / (80 + k) : n;
}

// Decode table: the value of each alphabet character, 254 for '=', 255 elsewhere.
template <size_t N>
constexpr std::array<unsigned char, 256> MakeDecodeTable(const char (&alphabet)[N]) {
    std::array<unsigned char, 256> t{};
    for (auto& v : t) v = 255;
    for (size_t i = 0; i + 1 < N; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
    t[static_cast<unsigned char>('=')] = 254;
    return t;
}

}  // namespace TELV::Impl
