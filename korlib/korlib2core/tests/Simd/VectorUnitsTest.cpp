// The run-time choice of the vector unit: every unit the CPU has is reached
// by Run, forcing is scoped and refuses units the CPU lacks, and a float
// kernel gives the same bytes on every unit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "korlib2core/Simd/VectorUnits.h"

// (A named namespace: the test files are compiled in batches, and the
// names of TELV::Simd would meet those of the files beside it.)
namespace vectorunits {

using namespace TELV::Simd;

TEST(VectorUnits, SupportedUnitsBeginWithTheBaselineAndEndWithTheWidest) {
    const std::vector<EVectorUnit> units = SupportedUnits();
    ASSERT_FALSE(units.empty());
    EXPECT_EQ(units.front(), EVectorUnit::Sse2);
    EXPECT_EQ(units.back(), Widest());
    for (EVectorUnit u : c_allUnits) {
        bool listed = false;
        for (EVectorUnit v : units) listed = listed || v == u;
        EXPECT_EQ(listed, Supported(u)) << Name(u);
    }
    // A wider unit implies the narrower ones.
    if (Supported(EVectorUnit::Avx512)) {
        EXPECT_TRUE(Supported(EVectorUnit::Avx2));
    }
}

TEST(VectorUnits, RunReachesTheCopyOfEachForcedUnitAndRestoresTheChoice) {
    const EVectorUnit before = Active();
    for (EVectorUnit u : SupportedUnits()) {
        {
            CForcedVectorUnit forced(u);
            EXPECT_EQ(Active(), u);
            const EVectorUnit reached = TELV::Simd::Run([](auto unit) { return unit.value; });
            EXPECT_EQ(reached, u) << Name(u);
            // A callable without the tag runs too and returns its value.
            EXPECT_EQ(TELV::Simd::Run([] { return 42; }), 42);
        }
        EXPECT_EQ(Active(), before);
    }
}

TEST(VectorUnits, ForcingAnUnknownOrUnsupportedUnitThrowsAndKeepsTheChoice) {
    const EVectorUnit before = Active();
    EXPECT_THROW(Force(static_cast<EVectorUnit>(7)), std::invalid_argument);
    for (EVectorUnit u : c_allUnits)
        if (!Supported(u)) {
            EXPECT_THROW(Force(u), std::invalid_argument) << Name(u);
        }
    EXPECT_EQ(Active(), before);
    ResetForced();
    EXPECT_TRUE(Supported(Active()));
}

TEST(VectorUnits, FloatKernelGivesTheSameBytesOnEveryUnit) {
    // Products and sums that a fused multiply-add would round differently,
    // a double round trip, a clamp with NaN, and denormals.
    const std::size_t n = 1000 + 13;
    std::vector<float> a(n), b(n), c(n);
    std::uint32_t h = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        h = h * 1664525u + 1013904223u;
        a[i] = static_cast<float>(h) / 4294967296.0f * 3.0f - 1.0f;
        b[i] = static_cast<float>(h >> 7) / 33554432.0f * 1.7f + 0.1f;
        c[i] = static_cast<float>(h >> 3) / 536870912.0f - 0.5f;
    }
    a[5] = std::numeric_limits<float>::quiet_NaN();
    a[6] = std::numeric_limits<float>::denorm_min();
    b[7] = -std::numeric_limits<float>::infinity();
    auto kernel = [&](std::vector<float>& out) {
        TELV::Simd::Run([&] {
            for (std::size_t i = 0; i < n; ++i) {
                const float m = a[i] * b[i] + c[i];
                const double d = std::fabs((static_cast<double>(a[i]) + 0.25) * 2.5);
                const float s = m > 1.0f ? 1.0f : m < -1.0f ? -1.0f : m;
                out[i] = s + static_cast<float>(d);
            }
        });
    };
    std::vector<float> reference(n);
    {
        CForcedVectorUnit forced(EVectorUnit::Sse2);
        kernel(reference);
    }
    for (EVectorUnit u : SupportedUnits()) {
        CForcedVectorUnit forced(u);
        std::vector<float> out(n);
        kernel(out);
        EXPECT_EQ(std::memcmp(out.data(), reference.data(), n * sizeof(float)), 0) << Name(u);
    }
}

}  // namespace vectorunits
