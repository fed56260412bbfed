// The watershed's pixel sort on its caller's bar: one Start with the count of
// pieces the sort announces beforehand (PixelSortPieces), a report after
// every piece (a row of a walk, the end of a walk, a block of the sizing of
// the lists, of a radix pass or of the final listing) whose position never
// goes back and ends at that count, then Finish. The sort asks within the
// sizing of its lists, and the radix sort of 32-bit and float input within
// its passes and its final listing too: with a small block these ask
// several times on a small image, before every block but the first. Cancelled at each
// of its questions in turn, the sort answers 0 levels, asks no more, reports
// nothing after that question and does not finish. A block size does not
// change the result.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"

using namespace TELV;

namespace sortprogress {

struct StBarLists {
    std::uint32_t maxSeed = 0;
    std::vector<std::int16_t> xs, ys, zs;
    std::vector<std::uint64_t> starts;
    bool operator==(const StBarLists& o) const {
        return maxSeed == o.maxSeed && xs == o.xs && ys == o.ys && zs == o.zs && starts == o.starts;
    }
};

struct StBarCase {
    std::string name;
    bool radix;
    std::function<std::int64_t()> pieces;
    std::function<std::int32_t(StBarLists&, IProgress*)> sort;
};

// Restores the default block on every way out.
struct StBlock {
    explicit StBlock(std::uint64_t elements) { Impl::SetPixelSortBlock(elements); }
    ~StBlock() { Impl::SetPixelSortBlock(0); }
};

template <class T, int N>
StBarCase Case(const CSize& size, bool seeded) {
    const std::int64_t nx = size.x, ny = size.y, nz = N == 3 ? size.z : 1;
    std::vector<T> values;
    std::vector<std::uint8_t> seeds;
    for (std::int64_t i = 0; i < nx * ny * nz; ++i) {
        if constexpr (std::is_same_v<T, float>)
            values.push_back(static_cast<float>((i * 53) % 97) * 0.5f - 7.0f);
        else
            values.push_back(static_cast<T>((i * 2654435761u) >> (sizeof(T) == 1 ? 24 : 16)));
        seeds.push_back(i % 11 == 0 ? std::uint8_t(1 + i % 3) : std::uint8_t(0));
    }
    std::shared_ptr<CImage> grey = telvtest::MakeImage<T>(telvtest::PixelTypeOf<T>(), size, values);
    std::shared_ptr<CImage> seedImage = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, size, seeds);
    StBarCase c;
    c.name = std::string(telvtest::PixelTypeOf<T>().ToString()) + " " + size.ToString() + (seeded ? " seeded" : "");
    c.radix = sizeof(T) == 4;
    c.pieces = [grey] { return CPointOperations::PixelSortPieces<T, N>(*grey); };
    c.sort = [grey, seedImage, seeded](StBarLists& l, IProgress* p) {
        return seeded ? CPointOperations::GetHistogramAndPixelSort<T, N>(l.maxSeed, l.xs, l.ys, l.zs, l.starts, *grey,
                                                                          *seedImage, p)
                      : CPointOperations::GetHistogramAndPixelSort<T, N>(l.maxSeed, l.xs, l.ys, l.zs, l.starts, *grey, p);
    };
    return c;
}

std::vector<StBarCase> Cases() {
    std::vector<StBarCase> cases;
    for (bool seeded : {false, true}) {
        cases.push_back(Case<std::uint8_t, 3>(CSize(12, 7, 5), seeded));
        cases.push_back(Case<std::uint16_t, 2>(CSize(30, 9), seeded));
        cases.push_back(Case<std::uint32_t, 2>(CSize(30, 9), seeded));
        cases.push_back(Case<float, 3>(CSize(12, 7, 5), seeded));
    }
    return cases;
}

// The positions reported with Set, in order.
std::vector<std::int64_t> Positions(const telvtest::RecordingProgress& rec) {
    std::vector<std::int64_t> out;
    for (const telvtest::ProgressCall& c : rec.Calls())
        if (c.op == "Set") out.push_back(c.value);
    return out;
}


TEST(SortProgress, OneBarOfPiecesThatEndsFullAndAsksWithinTheRadixPasses) {
    for (const StBarCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        StBarLists plain;
        telvtest::RecordingProgress large;
        const std::int32_t levels = c.sort(plain, &large);
        ASSERT_GT(levels, 0);

        const StBlock block(16);
        StBarLists small;
        telvtest::RecordingProgress rec;
        rec.RecordIsCanceled(true);
        EXPECT_EQ(c.sort(small, &rec), levels);
        EXPECT_TRUE(small == plain) << "the block size changed the sort";
        ASSERT_EQ(rec.Count("Start"), 1);
        EXPECT_EQ(rec.Calls().front().op, "Start");
        EXPECT_EQ(rec.Total(), c.pieces());
        EXPECT_EQ(rec.Count("Step"), 0);
        const std::vector<std::int64_t> at = Positions(rec);
        ASSERT_GT(at.size(), 2u);
        for (std::size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i], at[i - 1]) << "report " << i;
        EXPECT_EQ(at.back(), rec.Total());
        EXPECT_EQ(rec.Count("Finish"), 1);
        EXPECT_EQ(rec.Ops().back(), "Finish");
        EXPECT_TRUE(telvtest::EvenBar(rec, {.asksWhenFull = 0, .asksStanding = 2}));
        // At least 245 pixels in blocks of 16: the sizing of the lists asks 15
        // times more, and so do, in the radix sort, the counting of each pass
        // and the final listing.
        EXPECT_GE(rec.Checks(), large.Checks() + (c.radix ? 5 : 1) * 15);
        // A question before every piece, but where a walk ends and the lists
        // are sized, where a pass turns from counting to placing, where the
        // listing begins and at the end (the bar made full): no more than
        // five reports follow a report directly.
        int adjacent = 0;
        for (std::size_t i = 1; i < rec.Calls().size(); ++i)
            adjacent += rec.Calls()[i].op == "Set" && rec.Calls()[i - 1].op == "Set";
        EXPECT_LE(adjacent, 5);
    }
}

TEST(SortProgress, EveryQuestionEndsTheSortWithoutAFurtherQuestionOrReport) {
    const StBlock block(16);
    for (const StBarCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        StBarLists whole;
        telvtest::RecordingProgress all;
        ASSERT_GT(c.sort(whole, &all), 0);
        for (int n = 0; n < all.Checks(); ++n) {
            SCOPED_TRACE("cancelled at question " + std::to_string(n + 1));
            StBarLists part;
            telvtest::RecordingProgress sink;
            sink.CancelAfterChecks(n);
            int reportsAt = -1;
            sink.OnCheck([&](int k) {
                if (k == n + 1) reportsAt = sink.Reports();
            });
            EXPECT_EQ(c.sort(part, &sink), 0);
            ASSERT_EQ(sink.Checks(), n + 1);
            EXPECT_EQ(sink.Reports(), reportsAt);
            EXPECT_EQ(sink.Count("Finish"), 0);
        }
    }
}

}  // namespace sortprogress
