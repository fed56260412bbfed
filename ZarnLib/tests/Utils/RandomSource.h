// The process-wide random source of the generator tests.
#pragma once

#include <cstring>

#include "korlib2core/System/CRandom.h"

namespace zarntest {

// The generators draw from the core's process-wide source.
inline void EnsureRandomSource() {
    if (!TELV::CRandom::Exists()) TELV::Impl::CreateRandom();
}

// The statistical tests draw a fixed sequence: the process-wide source and the
// 15-bit generator are seeded with known values.
inline void SeedRandomSource(const char* seed) {
    TELV::Impl::ReseedRandom(reinterpret_cast<const unsigned char*>(seed), std::strlen(seed));
    TELV::kor_srand15(20261217u);
}

}  // namespace zarntest
