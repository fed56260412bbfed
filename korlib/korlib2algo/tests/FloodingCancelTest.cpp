// The flooding core's questions to stop(): each step counts the pixels it
// visits and asks once per 65536 of them, counted on over the steps, never
// per pixel; when stop() answers true the step returns false at once. Each
// step runs on a 512 x 512 label image once to its end (the questions come
// exactly every 65536 visits, no pixel is visited after the last block) and
// once for every question with stop() answering true there (no pixel
// changes after it, no further question); the count also holds past 2^32
// visits.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "korlib2algo/Watershed/Flooding.h"

namespace floodingcancel {

using TELV::Algo::CWatershedFlooding;
using TELV::Algo::StWatershedPos;
using TELV::Algo::WatershedLabel;

struct N4 {
    static constexpr int dx[4] = {-1, 0, 0, 1};
    static constexpr int dy[4] = {0, -1, 1, 0};
    static constexpr int dz[4] = {0, 0, 0, 0};
};

constexpr std::int64_t c_nX = 512, c_nY = 512, c_nPixels = c_nX * c_nY;
constexpr std::uint64_t c_nStep = 65536;

// A label image with the flooding core over it.
struct StImage {
    std::vector<std::uint32_t> labels = std::vector<std::uint32_t>(std::size_t(c_nPixels), WatershedLabel::Init);
    CWatershedFlooding<N4> flood{reinterpret_cast<unsigned char*>(labels.data()), 4, 4 * c_nX, 0, c_nX, c_nY, 1};
    // The pixels whose state differs from the start (Init), plus those that
    // hold a label: each pixel a step visits adds at most one, a growth
    // also the pixels it labels as it queues them.
    std::int64_t Changed() const {
        std::int64_t n = 0;
        for (std::uint32_t v : labels) n += (v != WatershedLabel::Init) + WatershedLabel::IsLabel(v);
        return n;
    }
};

StWatershedPos At(std::uint64_t j) {
    return StWatershedPos{static_cast<std::int16_t>(j % c_nX), static_cast<std::int16_t>(j / c_nX), 0};
}

// One step of the core on a prepared image, under stop().
struct StStep {
    const char* name;
    std::uint64_t visits;  // of the whole step
    std::function<void(StImage&)> prepare;
    std::function<bool(StImage&, const std::function<bool()>&)> run;
};

std::vector<StStep> Steps() {
    // The whole image as one level, in raster order.
    const auto all = [](std::uint64_t j) { return At(j); };
    const auto maskAll = [](StImage& im) {
        for (auto& v : im.labels) v = WatershedLabel::Mask;
    };
    return {
        {"marking a level", std::uint64_t(c_nPixels), [](StImage&) {},
         [all](StImage& im, const std::function<bool()>& stop) { return im.flood.MarkLevel(0, c_nPixels, all, stop); }},
        // A masked image with a basin at its second pixel and the first one
        // queued next to it: the drain takes every other pixel out of the
        // queue once.
        {"draining the queue", std::uint64_t(c_nPixels - 1),
         [maskAll](StImage& im) {
             maskAll(im);
             im.labels[1] = 7;
             im.labels[0] = WatershedLabel::InQueue;
             im.flood.Queue().push_back(At(0));
         },
         [](StImage& im, const std::function<bool()>& stop) { return im.flood.DrainQueue(stop); }},
        {"growing a region", std::uint64_t(c_nPixels),
         [maskAll](StImage& im) {
             maskAll(im);
             im.labels[0] = 3;
             im.flood.Queue().push_back(At(0));
         },
         [](StImage& im, const std::function<bool()>& stop) { return im.flood.GrowFree(3, stop); }},
        {"walking a range", std::uint64_t(c_nPixels), [](StImage&) {},
         [](StImage& im, const std::function<bool()>& stop) {
             return im.flood.ForRange(0, c_nPixels, stop, [&](std::uint64_t j) {
                 im.labels[std::size_t(j)] = WatershedLabel::Mask;
                 return true;
             });
         }},
        {"walking the queue", std::uint64_t(c_nPixels),
         [](StImage& im) {
             for (std::int64_t j = 0; j < c_nPixels; ++j) im.flood.Queue().push_back(At(std::uint64_t(j)));
         },
         [](StImage& im, const std::function<bool()>& stop) {
             return im.flood.ForQueued(stop, [&](const StWatershedPos& p) {
                 im.flood.Label(p) = WatershedLabel::Mask;
                 return true;
             });
         }},
    };
}

// Where stop() was asked: the visits and the changed pixels at each question.
struct StQuestions {
    std::vector<std::uint64_t> visited;
    std::vector<std::int64_t> changed;
};

}  // namespace floodingcancel

using namespace floodingcancel;

TEST(FloodingCancel, EveryStepAsksEvery65536VisitsAndStopsAtTheQuestion) {
    for (const StStep& step : Steps()) {
        SCOPED_TRACE(step.name);
        StImage whole;
        step.prepare(whole);
        StQuestions q;
        const std::function<bool()> never = [&] {
            q.visited.push_back(whole.flood.Visited());
            if (q.visited.size() <= 64) q.changed.push_back(whole.Changed());  // a step asking too often stays fast
            return false;
        };
        ASSERT_TRUE(step.run(whole, never));
        EXPECT_EQ(whole.flood.Visited(), step.visits);
        ASSERT_EQ(q.visited.size(), step.visits / c_nStep);
        for (std::size_t i = 0; i < q.visited.size(); ++i) ASSERT_EQ(q.visited[i], (i + 1) * c_nStep) << i;
        const std::int64_t end = whole.Changed();

        // stop() answers true at question k: the step ends there.
        for (std::size_t k = 0; k < q.visited.size(); ++k) {
            StImage im;
            step.prepare(im);
            std::size_t asked = 0;
            const std::function<bool()> stop = [&] { return asked++ == k; };
            EXPECT_FALSE(step.run(im, stop)) << "question " << k + 1;
            EXPECT_EQ(asked, k + 1) << "asked again after answering true";
            EXPECT_EQ(im.flood.Visited(), q.visited[k]) << "visited on after question " << k + 1;
            EXPECT_EQ(im.Changed(), q.changed[k]) << "went on after question " << k + 1;
            if (q.visited[k] < step.visits) {
                EXPECT_LT(im.Changed(), end) << k;
            }
        }
    }
}

// Without stop() nothing is counted and nothing asked.
TEST(FloodingCancel, WithoutStopNothingIsCounted) {
    StImage im;
    EXPECT_TRUE(im.flood.MarkLevel(0, c_nPixels, [](std::uint64_t j) { return At(j); }));
    EXPECT_TRUE(im.flood.OpenRegions(0, c_nPixels, [](std::uint64_t j) { return At(j); },
                                     [](const StWatershedPos&) { return 1u; }));
    EXPECT_EQ(im.flood.Visited(), 0u);
    for (std::uint32_t v : im.labels) ASSERT_EQ(v, 1u);
}

// A level that opens regions asks within the regions' growth too, the
// count going on across the level's steps: questions at most every 65536
// visits and at least every 2 x 65536 (a block of the search for minima
// counted before the growth inside it).
TEST(FloodingCancel, OpeningRegionsAsksWithinTheirGrowth) {
    StImage im;
    const auto all = [](std::uint64_t j) { return At(j); };
    std::vector<std::uint64_t> at;
    const auto stop = [&] {
        at.push_back(im.flood.Visited());
        return false;
    };
    std::uint32_t next = 0;
    ASSERT_TRUE(im.flood.MarkLevel(0, c_nPixels, all, stop));
    ASSERT_TRUE(im.flood.OpenRegions(0, c_nPixels, all, [&](const StWatershedPos&) { return ++next; }, stop));
    EXPECT_EQ(next, 1u);
    EXPECT_EQ(im.flood.Visited(), 3u * c_nPixels);
    ASSERT_GE(at.size(), 3u * c_nPixels / (2 * c_nStep));
    ASSERT_LE(at.size(), 3u * c_nPixels / c_nStep);
    for (std::size_t i = 1; i < at.size(); ++i) {
        ASSERT_GE(at[i] - at[i - 1], c_nStep) << i;
        ASSERT_LE(at[i] - at[i - 1], 2 * c_nStep) << i;
    }
    EXPECT_LE(3u * c_nPixels - at.back(), 2 * c_nStep);
}

// Past 2^32 visits the questions keep coming every 65536 visits (a run of
// the 300 MB volume visits about 10^9 pixels; a larger one or a 16-bit one
// with many refused regions gets there).
TEST(FloodingCancel, TheCountGoesOnPast2To32Visits) {
    for (const std::uint64_t start : {(std::uint64_t(1) << 32) - 70000, (std::uint64_t(1) << 32) - 1}) {
        StImage im;
        im.flood.StartCountAt(start);
        std::vector<std::uint64_t> at;
        const auto stop = [&] {
            at.push_back(im.flood.Visited());
            return at.size() == 3;
        };
        EXPECT_FALSE(im.flood.MarkLevel(0, c_nPixels, [](std::uint64_t j) { return At(j); }, stop)) << start;
        EXPECT_EQ(at, (std::vector<std::uint64_t>{start + c_nStep, start + 2 * c_nStep, start + 3 * c_nStep})) << start;
    }
}
