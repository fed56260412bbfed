// The loader fuzz target, driven without libFuzzer: every seed file of the
// image formats (PxM, BMP, KVX, PEXA, PEXA.gz) and a fixed set of damaged
// variants of it go through CImageIO::Load, a save and a load again, and the
// loading post-processing. Any crash, sanitizer report or failure that is not
// a CException fails the test; in the sanitizer build this is the bounded
// form of the fuzzing run.
//
// TELV_MUTATION_ROUNDS sets the variants per seed (default 120).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "telvtest/TestUtil.h"

#include "../../fuzz/ImageLoadFuzz.cpp"

namespace {

std::vector<std::string> Seeds() {
    std::vector<std::string> seeds;
    const std::filesystem::path dir = std::filesystem::path(TELV_TEST_SOURCE_DIR) / ".." / "fuzz" / "corpus" / "images";
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) seeds.push_back(telvtest::ReadFile(e.path().string()));
    std::sort(seeds.begin(), seeds.end());
    return seeds;
}

int Rounds() {
    const char* env = std::getenv("TELV_MUTATION_ROUNDS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 120;
}

// One to four edits of the kinds that break readers: a byte set at random, a
// digit raised to 9 (header sizes grow), bytes inserted or removed, the end
// cut off, a stretch repeated. The first byte (the file kind) is kept.
std::string Mutate(const std::string& seed, std::mt19937& rng) {
    std::string s = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && s.size() > 1; ++e) {
        const size_t at = 1 + rng() % (s.size() - 1);
        switch (rng() % 6) {
            case 0: s[at] = static_cast<char>(rng()); break;
            case 1: {
                const size_t d = s.find_first_of("0123456789", at);
                if (d != std::string::npos) s[d] = '9';
                break;
            }
            case 2: s.insert(at, 1 + rng() % 8, static_cast<char>(rng())); break;
            case 3: s.erase(at, 1 + rng() % 16); break;
            case 4: s.resize(at); break;
            default: {
                const size_t n = std::min<size_t>(s.size() - at, 1 + rng() % 64);
                s.insert(at, s.substr(at, n));
                break;
            }
        }
    }
    return s;
}

}  // namespace

TEST(ImageLoadMutation, SeedsAndDamagedVariantsLoadOrFailCleanly) {
    const auto seeds = Seeds();
    ASSERT_GE(seeds.size(), 10u);
    std::mt19937 rng(20261216);
    const int rounds = Rounds();
    for (const std::string& seed : seeds) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
        for (int i = 0; i < rounds; ++i) {
            const std::string m = Mutate(seed, rng);
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(m.data()), m.size());
        }
    }
    std::filesystem::remove_all(Folder());
}
