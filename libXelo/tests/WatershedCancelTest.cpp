// The watershed's cancel points on binary data, where one grey level holds
// most of the volume: the run asks its sink after every slice of the
// initialisation and the sort, and within a level every 65536 voxels the
// flooding visits, and it reports its steps as it goes. For every question
// an uncancelled run asks, a run cancelled at that question must end there
// (no further question, no Finish, no result), with no more than one
// question's worth of voxels labelled after the question before it; the
// uncancelled run asks no more than its work allows and its steps add up to
// its total.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "Xelo/Algorithm/Segmentation/Watershed.h"
#include "Xelo/Utils/XeloConstants.h"

using namespace TELV;

namespace watershedcancel {

// 74 % background (one connected level of about 145,000 voxels) around boxes
// (5 x 5 x 2 voxels, 1024 of them), one at 0 and the other at 255. A low
// background is grown as one basin, from which the boxes are drained. With
// boxes at 0 and no constraint the boxes are the basins and the background
// is drained from them; with a least area the boxes are refused and the
// background and the boxes grow as one basin.
const CSize c_binarySize(256, 128, 6);

std::unique_ptr<CImage> Binary(bool lowBackground) {
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, c_binarySize);
    for (std::int64_t z = 0; z < c_binarySize.z; ++z)
        for (std::int64_t y = 0; y < c_binarySize.y; ++y)
            for (std::int64_t x = 0; x < c_binarySize.x; ++x) {
                const bool box = x % 8 >= 3 && y % 8 >= 3 && z % 3 != 0;
                telvtest::At<std::uint8_t>(*img, x, y, z) = box == lowBackground ? 255 : 0;
            }
    return img;
}

constexpr std::uint32_t c_init = Xelo::CWatershed<Xelo::CNeighborhood3dDiffN6>::LabelInit;
constexpr std::uint32_t c_mask = Xelo::CWatershed<Xelo::CNeighborhood3dDiffN6>::LabelMask;
constexpr std::uint32_t c_queued = Xelo::CWatershed<Xelo::CNeighborhood3dDiffN6>::LabelInQueue;

// A label image of the input's size that holds no label yet.
std::unique_ptr<CImage> Unlabelled() {
    auto img = std::make_unique<CImage>(IMAGE_GREY_32, c_binarySize);
    std::memset(img->Buffer().Ptr(), 0xFF, img->Buffer().Size());
    return img;
}

// The voxels that the flooding has marked, plus those that hold their basin
// or watershed label: every voxel a step visits adds one, a growth adds the
// voxels it labels as it queues them.
std::int64_t Settled(const CImage& labels) {
    const std::int64_t sx = labels.Stride().x, sy = labels.Stride().y, sz = labels.Stride().z;
    const unsigned char* base = const_cast<CImage&>(labels).Buffer().Ptr();
    std::int64_t n = 0;
    for (std::int64_t z = 0; z < c_binarySize.z; ++z)
        for (std::int64_t y = 0; y < c_binarySize.y; ++y)
            for (std::int64_t x = 0; x < c_binarySize.x; ++x) {
                std::uint32_t v;
                std::memcpy(&v, base + x * sx + y * sy + z * sz, sizeof v);
                n += (v != c_init) + (v != c_init && v != c_mask && v != c_queued);
            }
    return n;
}

struct StMode {
    const char* name;
    bool lowBackground;
    std::uint32_t basins;  // of the whole run
    // Runs the watershed on labels with the sink.
    std::uint32_t (*run)(CImage& labels, const CImage& input, IProgress* sink, std::uint32_t& result);
    // Questions once the bar is full: the one after the last step, and one
    // more where the last level grows regions refused earlier beyond its
    // share.
    int asksWhenFull = 1;
};

template <class K>
std::uint32_t Run(CImage& labels, const CImage& input, IProgress* sink, K constraint, std::uint32_t& result) {
    Xelo::CWatershed<Xelo::CNeighborhood3dDiffN6> ws;
    ws.SetProgress(sink);
    try {
        const std::uint32_t n = ws.DoWatershed<std::uint8_t>(labels, input, constraint);
        result = ws.Result();
        return n;
    } catch (...) {
        result = ws.Result();
        throw;
    }
}

const StMode c_modes[] = {
    {"background at 0, every minimum", true, 1,
     [](CImage& l, const CImage& in, IProgress* p, std::uint32_t& r) {
         return Run(l, in, p, Xelo::CNoConstraint(), r);
     }},
    // Every box is a basin.
    {"boxes at 0, every minimum", false, 32 * 16 * 2,
     [](CImage& l, const CImage& in, IProgress* p, std::uint32_t& r) {
         return Run(l, in, p, Xelo::CNoConstraint(), r);
     }},
    // The boxes (50 voxels, 99 additions) are refused: the one basin is
    // grown in one piece at the background's level.
    {"boxes at 0, least area 1000", false, 1,
     [](CImage& l, const CImage& in, IProgress* p, std::uint32_t& r) {
         Xelo::CAreaConstraint area;
         area.n = 1000;
         return Run(l, in, p, area, r);
     },
     2},
};

// What may settle between two questions: the 65536 voxels visited, and the
// voxels a growth labels as it queues them (its front across the slab).
constexpr std::int64_t c_perQuestion = 65536 + 8 * (256 + 128) * 6;

}  // namespace watershedcancel

using namespace watershedcancel;

TEST(WatershedCancel, EveryQuestionEndsTheRunThereAndTheStepsAddUp) {
    const std::int64_t voxels = c_binarySize.x * c_binarySize.y * c_binarySize.z;
    for (const StMode& mode : c_modes) {
        SCOPED_TRACE(mode.name);
        const auto input = Binary(mode.lowBackground);
        // Uncancelled: the settled voxels at every question.
        const auto wholeImage = Unlabelled();
        CImage& whole = *wholeImage;
        telvtest::RecordingProgress all;
        std::vector<std::int64_t> settledAt{0};
        all.OnCheck([&](int k) {
            if (k <= 1000) settledAt.push_back(Settled(whole));  // a run asking too often stays fast
        });
        std::uint32_t result = 0;
        all.RecordIsCanceled(true);
        ASSERT_EQ(mode.run(whole, *input, &all, result), mode.basins);
        EXPECT_EQ(result, mode.basins);
        EXPECT_EQ(Settled(whole), 2 * voxels);
        EXPECT_EQ(all.Ops().back(), "Finish");
        // Steps: a slice of the initialisation and of both sorting passes,
        // then three flooding units per voxel, 65536 units a step; they add
        // up to the total, and the bar never passes it on the way.
        const std::int64_t total = 3 * c_binarySize.z + 3 * voxels / 65536;
        EXPECT_EQ(all.Total(), total);
        EXPECT_EQ(all.StepsDone(), total);
        std::int64_t done = 0;
        for (const auto& c : all.Calls())
            if (c.op == "Step") {
                EXPECT_GT(c.value, 0);
                done += c.value;
                ASSERT_LE(done, total);
            }
        // The bar follows the flooding's visits: a question every 65536
        // voxels visited, a step every 65536 units, so that no report moves
        // it by more than two steps (the one large level included).
        EXPECT_TRUE(telvtest::EvenBar(all, {.most = 200.0 / double(total), .asksWhenFull = mode.asksWhenFull}));
        // Questions: one before the start, a step's, one per level that holds
        // voxels (two here) and one per 65536 voxels visited: every voxel is
        // visited three times (marked, reached, searched), the refused boxes
        // are grown once more; a question may come up to a block late, so
        // one may be missing. A step that visits without counting asks too
        // seldom, one that asks on every voxel too often.
        const std::int64_t before = 1 + 3 * c_binarySize.z + 2;
        EXPECT_GE(all.Checks(), before + 3 * voxels / 65536 - 1);
        ASSERT_LE(all.Checks(), before + 4 * voxels / 65536);
        // Within the one large level the flooding asks, so that never more
        // than a question's worth settles between two questions.
        for (std::size_t i = 1; i < settledAt.size(); ++i)
            ASSERT_LE(settledAt[i] - settledAt[i - 1], c_perQuestion) << "between questions " << i - 1 << " and " << i;
        const std::int64_t last = static_cast<std::int64_t>(settledAt.size()) - 1;
        EXPECT_LE(2 * voxels - settledAt[std::size_t(last)], c_perQuestion) << "after the last question";

        // Cancelled at every question of that run in turn.
        std::unique_ptr<CImage> labels;
        std::int64_t settledBefore = 0;  // settled at the last question answered false
        std::uint32_t got = 0;
        std::string what;
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink, int n) {
                labels = Unlabelled();
                settledBefore = 0;
                sink.OnCheck([&](int k) {
                    if (k == n - 1) settledBefore = Settled(*labels);
                });
                got = 12345;
                what = telvtest::WhatOf([&] { mode.run(*labels, *input, &sink, got); });
            },
            [&](telvtest::RecordingProgress& sink, int n) {
                EXPECT_EQ(what, "The run was cancelled.");
                ASSERT_EQ(sink.Checks(), n) << "the run went on after the question";
                EXPECT_EQ(sink.Count("Finish"), 0);
                EXPECT_EQ(got, 0u) << "a result of a cancelled run";
                ASSERT_LE(Settled(*labels) - settledBefore, c_perQuestion) << "flooded on after question " << n - 1;
            });
        EXPECT_EQ(cancelled, all.Checks());
    }
}
