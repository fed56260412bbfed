// The watershed's bar within a level: on binary data one level holds most of
// the image, and its flooding moves the bar at every question it asks (every
// 65536 pixels of its work) inside the level's share, so that the bar does
// not stand still while that level is flooded; the positions add up to the
// total and never go back. For every question of the flooding in an
// uncancelled run, a run cancelled there ends at it (no further question or
// report, no Finish).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "ZarnBase/NeighborhoodTables.h"
#include "ZarnSegmentation/Watershed.h"
#include "ZarnSegmentation/WatershedImpl.h"
#include "ZarnSegmentation/WatershedTemplate.h"

using namespace TELV;
using telvtest::At;

namespace watershedlevelprogress {

// Thin slabs at 1 in a background at 0: the background is one level of
// about 153,000 voxels (two pieces of 65536 and a part).
const CSize c_size(64, 64, 40);

std::unique_ptr<CImage> Slabs() {
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, c_size);
    for (std::int64_t z = 0; z < c_size.z; ++z)
        for (std::int64_t y = 0; y < c_size.y; ++y)
            for (std::int64_t x = 0; x < c_size.x; ++x)
                At<std::uint8_t>(*img, x, y, z) = ((x * 4 + y + z * 8) & 255) >= 240 ? 1 : 0;
    return img;
}

std::uint32_t Preflood(CImage& labels, IProgress* progress) {
    auto in = Slabs();
    StAreaParameter area;
    area.limit = 29;
    CWatershedTemplate<CNeighborhood3dDiffN6> flood;
    return flood.DoWatershed<std::uint8_t>(labels, *in, nullptr, area, progress);
}

TEST(WatershedLevelProgress, TheBarMovesWithinALevelAndEveryQuestionEndsTheRun) {
    CImage labels(IMAGE_GREY_32, c_size);
    telvtest::RecordingProgress all;
    all.RecordIsCanceled(true);
    ASSERT_GT(Preflood(labels, &all), 0u);
    EXPECT_EQ(all.Ops().back(), "Finish");
    EXPECT_EQ(all.StepsDone(), all.Total());
    // From the flooding's Start on: every question that is not the level's
    // own first one is followed by a report that moves the bar, except where
    // the level's share is used up; positions never go back.
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.Calls().size(); ++i)
        if (all.Calls()[i].op == "Start") start = i;
    std::int64_t last = -1;
    int sets = 0, questions = 0, longestSilence = 0, silence = 0;
    for (std::size_t i = start; i < all.Calls().size(); ++i) {
        const telvtest::ProgressCall& c = all.Calls()[i];
        if (c.op == "IsCanceled") {
            ++questions;
            longestSilence = std::max(longestSilence, ++silence);
        } else if (c.op == "Set") {
            EXPECT_GE(c.value, last);
            last = c.value;
            ++sets;
            silence = 0;
        }
    }
    EXPECT_GT(sets, 2);
    // The big level's questions: one before it and one per piece of 65536
    // pixels of its work; the bar moves at each while the level's share
    // lasts (it holds four questions a piece).
    EXPECT_LE(longestSilence, 3);
    const int checks = all.Checks();

    // The questions of the flooding (those of the sort before it are the
    // sort's own).
    int beforeFlooding = 0;
    for (std::size_t i = 0; i < start; ++i) beforeFlooding += all.Calls()[i].op == "IsCanceled";

    // Every question of the big level, then
    // every 64th (those of the empty levels are alike; a run costs 20 ms),
    // and the last ones.
    for (int n = beforeFlooding; n < checks; n += (n - beforeFlooding < 24 || n + 3 >= checks) ? 1 : 64) {
        SCOPED_TRACE("cancelled at question " + std::to_string(n + 1));
        CImage part(IMAGE_GREY_32, c_size);
        telvtest::RecordingProgress cancel;
        cancel.CancelAfterChecks(n);
        int reportsAt = -1;
        cancel.OnCheck([&](int k) {
            if (k == n + 1) reportsAt = cancel.Reports();
        });
        EXPECT_EQ(Preflood(part, &cancel), 0u);
        EXPECT_EQ(cancel.Checks(), n + 1);
        EXPECT_EQ(cancel.Reports(), reportsAt);
        EXPECT_EQ(cancel.Count("Finish"), 0);
    }
}

}  // namespace watershedlevelprogress
