// The hysteresis flood against a plain breadth-first flood over coordinates:
// odd and degenerate sizes, 2-D and 3-D neighbourhoods, padded input and
// output layouts (the work buffer path), stale output bytes, and long thin
// components that run along every image border.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "VolumeTestUtil.h"
#include "Xelo/Algorithm/Geodesic/HysteresisFlood.h"
#include "Xelo/Utils/NeighborhoodTables.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/RecordingProgress.h"

namespace {

using xelotest::Fill;
using xelotest::Read;
using u8 = std::uint8_t;

struct StShape {
    std::int64_t x, y, z;  // z == 0: a 2-D image
};

// The components of {v >= lo} (neighbourhood N) that hold a pixel v >= hi.
template <class N>
std::vector<u8> Reference(const std::vector<u8>& v, StShape s, u8 lo, u8 hi) {
    const std::int64_t X = s.x, Y = s.y, Z = s.z ? s.z : 1;
    std::vector<u8> out(v.size(), 0);
    std::queue<std::int64_t> q;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(v.size()); ++i) {
        if (v[i] < hi || out[i]) continue;
        out[i] = 1;
        q.push(i);
        while (!q.empty()) {
            const std::int64_t p = q.front();
            q.pop();
            const std::int64_t x = p % X, y = (p / X) % Y, z = p / (X * Y);
            for (std::size_t k = 0; k < N::c_nNeighbors; ++k) {
                const std::int64_t a = x + N::dx[k], b = y + N::dy[k], c = z + N::dz[k];
                if (a < 0 || a >= X || b < 0 || b >= Y || c < 0 || c >= Z) continue;
                const std::int64_t r = (c * Y + b) * X + a;
                if (out[r] || v[r] < lo) continue;
                out[r] = 1;
                q.push(r);
            }
        }
    }
    return out;
}

TELV::CSize SizeOf(StShape s) { return s.z ? TELV::CSize(s.x, s.y, s.z) : TELV::CSize(s.x, s.y); }

// An image laid over test memory with 5 spare bytes per row and one spare row
// per slice (stale bytes 0xA5), pixels `step` bytes apart.
std::deque<std::vector<unsigned char>> g_memory;
TELV::CImage Padded(const TELV::IImage::CType& type, StShape s, std::int64_t step) {
    const std::int64_t Z = s.z ? s.z : 1;
    const std::int64_t row = s.x * step + 5, slice = row * (s.y + 1);
    g_memory.emplace_back(static_cast<std::size_t>(slice * Z), 0xA5);
    return TELV::CImage(type, SizeOf(s), g_memory.back().data(), nullptr, nullptr,
                        s.z ? TELV::CSize(step, row, slice) : TELV::CSize(step, row));
}

template <class N>
void Check(const std::vector<u8>& v, StShape s, u8 lo, u8 hi, const std::string& what) {
    SCOPED_TRACE(what + " " + std::to_string(s.x) + "x" + std::to_string(s.y) + "x" + std::to_string(s.z) +
                 " lo " + std::to_string(lo) + " hi " + std::to_string(hi));
    const auto want = Reference<N>(v, s, lo, hi);
    const auto low = [lo](u8 p) { return p >= lo; };
    const auto high = [hi](u8 p) { return p >= hi; };
    // Compact images; the output starts with stale bytes.
    TELV::CImage in(TELV::IMAGE_GREY_8, SizeOf(s)), out(TELV::IMAGE_BINARY_FG, SizeOf(s));
    Fill(in, v);
    Fill(out, std::vector<u8>(v.size(), 0xFF));
    Xelo::HysteresisFlood<N, u8>(out, in, low, high);
    EXPECT_EQ(Read<u8>(out), want) << "compact";
    // Padded rows and pixels two bytes apart on both sides.
    TELV::CImage pin = Padded(TELV::IMAGE_GREY_8, s, 2), pout = Padded(TELV::IMAGE_BINARY_FG, s, 2);
    Fill(pin, v);
    Xelo::HysteresisFlood<N, u8>(pout, pin, low, high);
    EXPECT_EQ(Read<u8>(pout), want) << "padded";
}

std::vector<u8> Noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<u8> v(n);
    for (auto& p : v) p = static_cast<u8>(gen());
    return v;
}

TEST(HysteresisFlood, EqualsAPlainFloodOnOddShapes) {
    const StShape volumes[] = {{1, 1, 1}, {1, 1, 9}, {1, 8, 1}, {7, 1, 1}, {2, 2, 2},
                               {17, 13, 9}, {64, 3, 5}, {3, 65, 4}, {33, 1, 17}};
    const std::pair<u8, u8> thresholds[] = {{100, 240}, {60, 200}, {128, 128}, {0, 255}, {200, 100 + 155}};
    unsigned seed = 1;
    for (const StShape& s : volumes)
        for (const auto& [lo, hi] : thresholds) {
            const auto v = Noise(static_cast<std::size_t>(s.x * s.y * s.z), seed++);
            Check<Xelo::CNeighborhood3dDiffN6>(v, s, lo, hi, "N6");
            Check<Xelo::CNeighborhood3dDiffN26>(v, s, lo, hi, "N26");
        }
    const StShape planes[] = {{1, 1, 0}, {9, 1, 0}, {1, 6, 0}, {31, 23, 0}, {64, 64, 0}};
    for (const StShape& s : planes)
        for (const auto& [lo, hi] : thresholds) {
            const auto v = Noise(static_cast<std::size_t>(s.x * s.y), seed++);
            Check<Xelo::CNeighborhood2dDiffN4>(v, s, lo, hi, "N4");
            Check<Xelo::CNeighborhood2dDiffN8>(v, s, lo, hi, "N8");
        }
}

// A one-pixel-wide path over the whole border shell and a serpentine through
// the inside: one component reached from its far end, flooded to the last
// pixel; pixels one diagonal step off the path stay out under the face
// neighbourhood.
// Serpentine in the slices z = 0, 2, 4, ...: rows y = 0, 2, 4 ... joined at
// alternating ends, slices joined at the last row; the seed at a far corner
// of the path.
std::vector<u8> Serpent(StShape s) {
    std::vector<u8> v(static_cast<std::size_t>(s.x * s.y * s.z), 0);
    auto at = [&](std::int64_t x, std::int64_t y, std::int64_t z) -> u8& {
        return v[static_cast<std::size_t>((z * s.y + y) * s.x + x)];
    };
    for (std::int64_t z = 0; z < s.z; z += 2) {
        for (std::int64_t y = 0; y < s.y; y += 2) {
            for (std::int64_t x = 0; x < s.x; ++x) at(x, y, z) = 120;
            if (y + 2 < s.y) at((y / 2) % 2 ? 0 : s.x - 1, y + 1, z) = 120;
        }
        if (z + 2 < s.z) at(0, s.y - 1, z + 1) = 120;
    }
    at(0, s.y - 1, s.z - 1) = 250;
    return v;
}

TEST(HysteresisFlood, FollowsLongThinPathsAlongTheBorders) {
    const StShape s{23, 19, 11};
    std::vector<u8> v = Serpent(s);
    auto at = [&](std::int64_t x, std::int64_t y, std::int64_t z) -> u8& {
        return v[static_cast<std::size_t>((z * s.y + y) * s.x + x)];
    };
    at(1, 1, 1) = 120;                   // only diagonal to the path: out under N6, in under N26
    Check<Xelo::CNeighborhood3dDiffN6>(v, s, 100, 200, "path N6");
    Check<Xelo::CNeighborhood3dDiffN26>(v, s, 100, 200, "path N26");
    const auto want = Reference<Xelo::CNeighborhood3dDiffN6>(v, s, 100, 200);
    EXPECT_EQ(want[static_cast<std::size_t>((1 * s.y + 1) * s.x + 1)], 0);
    EXPECT_EQ(want[0], 1);
}

TEST(HysteresisFlood, RefusesOtherSizesAndOutputTypes) {
    TELV::CImage in(TELV::IMAGE_GREY_8, TELV::CSize(4, 4, 4)), small(TELV::IMAGE_BINARY_FG, TELV::CSize(4, 4, 3)),
        grey(TELV::IMAGE_GREY_8, TELV::CSize(4, 4, 4));
    const auto t = [](u8 p) { return p > 0; };
    EXPECT_THROW((Xelo::HysteresisFlood<Xelo::CNeighborhood3dDiffN6, u8>(small, in, t, t)), Xelo::CException);
    EXPECT_THROW((Xelo::HysteresisFlood<Xelo::CNeighborhood3dDiffN6, u8>(grey, in, t, t)), Xelo::CException);
}

// Progress and cancel, with steps of 64 pixels (the rows that hold them in
// the classifying and keeping passes): on the serpent (most of it reached by
// the flood from the stack) and on noise, compact (worked in the output) and
// padded (worked in a buffer). The uncancelled run starts once with its
// total, its steps add up to it, it asks once before the first and once
// after every Step, and finishes. Cancelled after its n-th question, for
// every n it reaches, it throws at the next one: the output is what it was
// then, nothing follows, and no more than one step of work (64 pixels and
// their neighbours) came between the question before and that one.
TEST(HysteresisFlood, ReportsStepsAndEndsAtTheQuestionThatCancels) {
    constexpr std::int64_t block = 64;
    struct StCase {
        const char* name;
        StShape shape;
        std::vector<u8> values;
        bool padded;
    };
    const StShape serpent{23, 19, 11}, noise{13, 11, 7};
    const StCase cases[] = {
        {"serpent, compact", serpent, Serpent(serpent), false},
        {"serpent, padded", serpent, Serpent(serpent), true},
        {"noise, compact", noise, Noise(13 * 11 * 7, 3), false},
        {"noise, padded", noise, Noise(13 * 11 * 7, 3), true},
    };
    using N = Xelo::CNeighborhood3dDiffN6;
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StShape s = c.shape;
        const auto want = Reference<N>(c.values, s, 100, 200);
        TELV::CImage in = c.padded ? Padded(TELV::IMAGE_GREY_8, s, 2) : TELV::CImage(TELV::IMAGE_GREY_8, SizeOf(s));
        TELV::CImage out = c.padded ? Padded(TELV::IMAGE_BINARY_FG, s, 2) : TELV::CImage(TELV::IMAGE_BINARY_FG, SizeOf(s));
        Fill(in, c.values);
        const auto low = [](u8 p) { return p >= 100; };
        const auto high = [](u8 p) { return p >= 200; };
        auto run = [&](telvtest::RecordingProgress& sink) {
            Fill(out, std::vector<u8>(c.values.size(), 0xFF));
            Xelo::HysteresisFlood<N, u8>(out, in, low, high, &sink, block);
        };
        telvtest::RecordingProgress all;
        run(all);
        EXPECT_EQ(Read<u8>(out), want);
        const std::int64_t n = s.x * s.y * s.z, rowsPerStep = block / s.x;
        const std::int64_t rowSteps = (s.y * s.z + rowsPerStep - 1) / rowsPerStep, pixelSteps = (n + block - 1) / block;
        ASSERT_EQ(all.Count("Start"), 1);
        EXPECT_EQ(all.Total(), 2 * rowSteps + 3 * pixelSteps);
        EXPECT_EQ(all.StepsDone(), all.Total());
        EXPECT_EQ(all.Checks(), all.Count("Step") + 1);
        EXPECT_LE(all.Checks(), all.Total() + 1);
        EXPECT_EQ(all.Ops().back(), "Finish");

        std::vector<u8> before, atCancel;
        std::string what;
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink, int k) {
                before.clear();
                atCancel.clear();
                sink.OnCheck([&](int q) {
                    if (q == k - 1) before = Read<u8>(out);
                    if (q == k) atCancel = Read<u8>(out);
                });
                what = "a cancelled run ended normally";
                try {
                    run(sink);
                } catch (const TELV::CException& e) {
                    what = e.what();
                }
            },
            [&](telvtest::RecordingProgress& sink, int k) {
                EXPECT_NE(what.find("The run was cancelled."), std::string::npos) << what;
                EXPECT_EQ(sink.Checks(), k);
                EXPECT_EQ(sink.Count("Finish"), 0);
                EXPECT_EQ(Read<u8>(out), atCancel) << "work done after the question that answered the cancel";
                if (k == 1 || c.padded) return;  // the buffer's work is not seen in a padded output
                std::int64_t changed = 0;
                for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != atCancel[i];
                EXPECT_LE(changed, block * (N::c_nNeighbors + 1)) << "more than a step of work between two questions";
            });
        EXPECT_EQ(cancelled, all.Checks());
    }
}

}  // namespace
