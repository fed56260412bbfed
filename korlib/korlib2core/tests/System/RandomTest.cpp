// Random numbers: the Fortuna generator and the 15-bit generator.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRandom.h"

using namespace TELV;

namespace {

const unsigned char kSeed[] = "a fixed seed of the tests, 32 b";

// The process-wide instance for the tests that need it.
class RandomGlobal : public ::testing::Test {
protected:
    void SetUp() override {
        m_created = !CRandom::Exists();
        if (m_created) Impl::CreateRandom();
    }
    void TearDown() override {
        if (m_created) Impl::DeleteRandom();
    }
    bool m_created = false;
};

}  // namespace

TEST(RandomTest, SeededGeneratorsRepeatTheirSequence) {
    CRandom a(kSeed, sizeof kSeed), b(kSeed, sizeof kSeed);
    unsigned char bufA[300], bufB[300];
    a.Rand(bufA, sizeof bufA);
    b.Rand(bufB, sizeof bufB);
    EXPECT_EQ(std::memcmp(bufA, bufB, sizeof bufA), 0);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(a.Rand64(), b.Rand64());

    const unsigned char other[] = "another seed";
    CRandom c(other, sizeof other);
    CRandom d(kSeed, sizeof kSeed);
    unsigned char bufC[64], bufD[64];
    c.Rand(bufC, sizeof bufC);
    d.Rand(bufD, sizeof bufD);
    EXPECT_NE(std::memcmp(bufC, bufD, sizeof bufC), 0);
}

TEST(RandomTest, IntegersAreLittleEndianBytes) {
    // Fortuna re-keys after every request, so each integer is compared with a
    // request of the same size.
    CRandom a(kSeed, sizeof kSeed), b(kSeed, sizeof kSeed);
    unsigned char b8[8], b4[4], b1[1];
    b.Rand(b8, 8);
    b.Rand(b4, 4);
    b.Rand(b1, 1);
    std::uint64_t v64 = 0;
    for (int i = 7; i >= 0; --i) v64 = (v64 << 8) | b8[i];
    EXPECT_EQ(a.Rand64(), v64);
    const std::uint32_t v32 = b4[0] | (b4[1] << 8) | (b4[2] << 16) | (static_cast<std::uint32_t>(b4[3]) << 24);
    EXPECT_EQ(a.Rand32(), v32);
    EXPECT_EQ(a.Rand8(), b1[0]);
}

TEST(RandomTest, BoundedDraws) {
    CRandom r(kSeed, sizeof kSeed);
    EXPECT_EQ(r.Rand(5, 5), 5);
    try {
        r.Rand(6, 5);
        ADD_FAILURE() << "no exception";
    } catch (const CExBadParam& e) {
        EXPECT_STREQ(e.what(), "Max limit must be higher than min!");
    }

    struct Range {
        int min, max;
    } ranges[] = {{0, 1}, {-3, 3}, {100, 107}, {INT_MIN, INT_MIN + 2}, {INT_MAX - 1, INT_MAX}};
    for (const auto& range : ranges) {
        std::set<int> seen;
        for (int i = 0; i < 400; ++i) {
            const int v = r.Rand(range.min, range.max);
            ASSERT_GE(v, range.min);
            ASSERT_LE(v, range.max);
            seen.insert(v);
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(static_cast<long long>(range.max) - range.min + 1));
    }
}

TEST(RandomTest, BoundedDrawIsTheModuloOfTheRawDraw) {
    CRandom a(kSeed, sizeof kSeed), b(kSeed, sizeof kSeed);
    // Min equal to max draws nothing: both generators stay in step afterwards.
    EXPECT_EQ(a.Rand(7, 7), 7);
    for (int i = 0; i < 100; ++i) {
        const std::uint32_t raw = b.Rand32();
        EXPECT_EQ(a.Rand(-3, 3), static_cast<std::int32_t>(static_cast<std::uint32_t>(-3) + raw % 7u));
    }
    // The full range gives the raw draw itself.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(a.Rand(INT_MIN, INT_MAX), static_cast<std::int32_t>(b.Rand32()));
}

TEST(RandomTest, RefusesAnEmptySeed) {
    try {
        CRandom r(nullptr, 0);
        ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
        EXPECT_STREQ(e.what(), "Error initializing generator!");
    }
}

TEST(RandomTest, UnseededGeneratorsDiffer) {
    CRandom a, b;
    EXPECT_NE(a.Rand64(), b.Rand64());
    int ones = 0;
    for (int i = 0; i < 2000; ++i) ones += a.Rand1() ? 1 : 0;
    EXPECT_GT(ones, 850);
    EXPECT_LT(ones, 1150);
}

TEST_F(RandomGlobal, KorRandIsNonNegative) {
    for (int i = 0; i < 5000; ++i) {
        const std::int32_t v = kor_rand();
        ASSERT_TRUE(v >= 0 || v == INT32_MIN) << v;
    }
}

TEST_F(RandomGlobal, SeveralThreadsDrawFromTheSameInstance) {
    // Each thread draws many small pieces; with one lock in the generator no
    // draw is lost or repeated (the draws of all threads are distinct 64-bit values).
    constexpr int kThreads = 6, kDraws = 3000;
    std::vector<std::vector<std::uint64_t>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDraws; ++i) results[t].push_back(CRandom::Obj().Rand64());
        });
    for (auto& th : threads) th.join();
    std::set<std::uint64_t> all;
    for (const auto& r : results) all.insert(r.begin(), r.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kDraws));
}

TEST(Rand15Test, RangeAndReproducibility) {
    kor_srand15(12345u);
    std::vector<int> first;
    int low = 0, high = 0;
    for (int i = 0; i < 20000; ++i) {
        const int v = kor_rand15();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, KOR_RAND15_MAX);
        if (i < 100) first.push_back(v);
        if (v < 16384) ++low;
        else ++high;
    }
    EXPECT_GT(low, 9000);
    EXPECT_GT(high, 9000);
    kor_srand15(12345u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(kor_rand15(), first[i]);
    kor_srand15(54321u);
    bool differs = false;
    for (int i = 0; i < 100; ++i) differs |= kor_rand15() != first[i];
    EXPECT_TRUE(differs);

    // Both ends of the range occur.
    kor_srand15(1u);
    bool sawZero = false, sawMax = false;
    for (int i = 0; i < 3000000 && !(sawZero && sawMax); ++i) {
        const int v = kor_rand15();
        sawZero |= v == 0;
        sawMax |= v == KOR_RAND15_MAX;
    }
    EXPECT_TRUE(sawZero);
    EXPECT_TRUE(sawMax);
}

TEST(Rand15Test, SpreadSeedingMixesTheFirstValueAndTheCongruentialSequenceFollows) {
    // kor_srand15: the congruential sequence from its first value; the spread
    // seeding: another first value, then the same sequence from the second
    // value on (the values that seeds stored with older results reproduce).
    struct Case {
        std::uint32_t seed;
        int first;  // the congruential step's first value
        int next[4];
    } cases[] = {
        {1u, 41, {18467, 6334, 26500, 19169}},
        {17u, 94, {26602, 30017, 18297, 20363}},
        {12345u, 7584, {19164, 25795, 22125, 5828}},
    };
    for (const Case& c : cases) {
        kor_srand15(c.seed);
        EXPECT_EQ(kor_rand15(), c.first) << c.seed;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(kor_rand15(), c.next[i]) << c.seed << " value " << i + 1;
        kor_srand15_spread(c.seed);
        EXPECT_NE(kor_rand15(), c.first) << c.seed;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(kor_rand15(), c.next[i]) << c.seed << " value " << i + 1;
    }
    // Neighbouring small seeds start far apart: the first values of the
    // seeds 1 .. 64 fill the range instead of crowding below 250.
    int below = 0, above = 0;
    for (std::uint32_t seed = 1; seed <= 64; ++seed) {
        kor_srand15_spread(seed);
        const int v = kor_rand15();
        below += v < 8192;
        above += v >= 24576;
    }
    EXPECT_GT(below, 4);
    EXPECT_GT(above, 4);
}

TEST(Rand15Test, FirstProcessWideInstanceSeedsIt) {
    if (CRandom::Exists()) GTEST_SKIP() << "an instance exists already";
    auto draw4 = [] {
        std::vector<int> v;
        for (int i = 0; i < 4; ++i) v.push_back(kor_rand15());
        return v;
    };
    kor_srand15(777u);
    const std::vector<int> fixed = draw4();
    kor_srand15(777u);
    Impl::CreateRandom();  // seeds the 15-bit generator from its own output
    const std::vector<int> afterSeed = draw4();
    kor_srand15(777u);
    CRandom later;         // another instance while one exists leaves the seed alone
    EXPECT_EQ(draw4(), fixed);
    Impl::DeleteRandom();
    EXPECT_NE(afterSeed, fixed);
}
