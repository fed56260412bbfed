// The watershed's one bar over its pixel sort and its flooding: one Start
// before the sort, positions that never go back, every piece of the sort
// moving the bar within the sort's part, the flooding's part after it, the
// bar full at the end. Cancelled at each question of a small run in turn
// (those of the sort included), the run answers 0, asks no more, reports
// nothing after that question and does not finish; cancelled in the sort it
// floods nothing. The bar moves evenly, and the sort's part is about its
// share of the time. The label initialisation of a large image asks too.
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
#include "ZarnBase/NeighborhoodTables.h"
#include "ZarnSegmentation/Watershed.h"
#include "ZarnSegmentation/WatershedImpl.h"
#include "ZarnSegmentation/WatershedTemplate.h"

namespace watershedbar {

using namespace TELV;
using telvtest::At;

struct StBlock {
    explicit StBlock(std::uint64_t elements) { Impl::SetPixelSortBlock(elements); }
    ~StBlock() { Impl::SetPixelSortBlock(0); }
};

struct StRun {
    const char* name;
    std::shared_ptr<CImage> input;
    std::int64_t sortPieces;
    std::function<std::uint32_t(CImage& labels, IProgress*)> flood;
    int (*sortReports)(const CImage& input) = nullptr;  // of the pixel sort alone
    // Percent of the bar one report may move it by: a fifth, or where the
    // levels are few, a level's share of the flooding.
    double most = 20.0;
};

// The bar moves evenly (EvenBar): besides the bound on one report, the run
// asks at most twice in a row without moving it (where the sort hands over
// to the flooding, and before its first level), and no more once it is full.
telvtest::StEvenBar Even(const StRun& r) {
    return {.most = r.most, .asksWhenFull = 0, .asksStanding = 2};
}

template <class T, int D>
int SortReports(const CImage& input) {
    telvtest::RecordingProgress sink;
    std::uint32_t maxSeed = 0;
    std::vector<std::int16_t> xs, ys, zs;
    std::vector<std::uint64_t> levelStart;
    CPointOperations::GetHistogramAndPixelSort<T, D>(maxSeed, xs, ys, zs, levelStart, input, &sink);
    return sink.Reports();
}

// Slabs at 1 in a background at 0 (8-bit, 3-D), pre-flooded by area.
StRun Slabs() {
    auto in = std::make_shared<CImage>(IMAGE_GREY_8, CSize(20, 16, 10));
    for (std::int64_t z = 0; z < 10; ++z)
        for (std::int64_t y = 0; y < 16; ++y)
            for (std::int64_t x = 0; x < 20; ++x) At<std::uint8_t>(*in, x, y, z) = ((x * 4 + y + z * 8) & 31) >= 24;
    StRun r{"8-bit slabs pre-flooded", in, CPointOperations::PixelSortPieces<std::uint8_t, 3>(*in), {},
            &SortReports<std::uint8_t, 3>};
    r.flood = [in](CImage& labels, IProgress* p) {
        StAreaParameter area;
        area.limit = 5;
        CWatershedTemplate<CNeighborhood3dDiffN6> w;
        return w.DoWatershed<std::uint8_t>(labels, *in, nullptr, area, p);
    };
    return r;
}

// Float noise (2-D), every minimum a basin: the radix sort.
StRun Noise() {
    auto in = std::make_shared<CImage>(IMAGE_GREY_F, CSize(40, 30));
    for (std::int64_t y = 0; y < 30; ++y)
        for (std::int64_t x = 0; x < 40; ++x) At<float>(*in, x, y) = float((x * 37 + y * 91) % 53) * 0.25f;
    StRun r{"float noise", in, CPointOperations::PixelSortPieces<float, 2>(*in), {}, &SortReports<float, 2>};
    r.flood = [in](CImage& labels, IProgress* p) {
        CWatershedTemplate<CNeighborhood2dDiffN4> w;
        return w.DoWatershed<float>(labels, *in, nullptr, CNoConstraint(), p);
    };
    return r;
}

std::int64_t Unlabelled(const CImage& labels) {
    std::int64_t n = 0;
    for (std::uint32_t v : telvtest::Pixels<std::uint32_t>(labels)) n += v > CWatershedInterface::c_nMaxLabel;
    return n;
}

TEST(WatershedBar, OneBarOverTheSortAndTheFloodingAndEveryQuestionEndsTheRun) {
    const StBlock block(64);
    for (const StRun& r : {Slabs(), Noise()}) {
        SCOPED_TRACE(r.name);
        const std::int64_t pixels = r.input->Size().Volume();
        const WatershedImpl::StBar parts = WatershedImpl::BarParts(r.sortPieces, *r.input);
        ASSERT_GT(parts.sort, 0);
        ASSERT_LT(parts.sort, parts.total);

        CImage whole(IMAGE_GREY_32, r.input->Size());
        telvtest::RecordingProgress all;
        all.RecordIsCanceled(true);
        ASSERT_GT(r.flood(whole, &all), 0u);
        EXPECT_EQ(Unlabelled(whole), 0);
        ASSERT_EQ(all.Count("Start"), 1);
        EXPECT_EQ(all.Total(), parts.total);
        EXPECT_EQ(all.Ops().back(), "Finish");
        std::int64_t last = 0;
        int inSort = 0, inFlooding = 0;
        bool started = false;
        for (const telvtest::ProgressCall& c : all.Calls()) {
            if (c.op == "Start") started = true;
            if (c.op != "Set") continue;
            EXPECT_TRUE(started) << "a report before the Start";
            EXPECT_GE(c.value, last) << "the bar went back";
            last = c.value;
            (c.value <= parts.sort ? inSort : inFlooding)++;
        }
        EXPECT_EQ(last, parts.total);
        // Every piece of the sort moves the bar (a radix pass that would
        // keep the order moves it once for all its blocks); so does the
        // flooding.
        EXPECT_LE(inSort, r.sortPieces);
        EXPECT_GT(inSort, r.sortPieces / 2);
        EXPECT_GT(inFlooding, 1);
        EXPECT_TRUE(telvtest::EvenBar(all, Even(r)));

        for (int n = 0; n < all.Checks(); ++n) {
            SCOPED_TRACE("cancelled at question " + std::to_string(n + 1));
            CImage part(IMAGE_GREY_32, r.input->Size());
            telvtest::RecordingProgress sink;
            sink.CancelAfterChecks(n);
            int reportsAt = -1;
            std::int64_t barAt = 0;
            sink.OnCheck([&](int k) {
                if (k == n + 1) {
                    reportsAt = sink.Reports();
                    barAt = sink.StepsDone();
                }
            });
            EXPECT_EQ(r.flood(part, &sink), 0u);
            ASSERT_EQ(sink.Checks(), n + 1) << "asked again";
            EXPECT_EQ(sink.Reports(), reportsAt) << "reported after the cancel";
            EXPECT_EQ(sink.Count("Finish"), 0);
            if (sink.Count("Start") == 1 && barAt < parts.sort) {
                EXPECT_EQ(Unlabelled(part), pixels) << "flooded after a cancel in the sort";
            }
        }
    }
}

// Two float levels of 65,000 pixels each (2-D): below the 65,536 pixels of
// a question, each level still asks two or three times as it is flooded, and
// each question moves the bar. The flooding's part has eleven positions, a
// level's five (its start and four per 65,536 pixels begun); those a level
// does not ask for come with the next level's start.
StRun TwoLevels() {
    const CSize size(500, 260);
    auto in = std::make_shared<CImage>(IMAGE_GREY_F, size);
    for (std::int64_t y = 0; y < size.y; ++y)
        for (std::int64_t x = 0; x < size.x; ++x) At<float>(*in, x, y) = y < size.y / 2 ? 1.0f : 2.0f;
    StRun r{"two float levels below 65,536 pixels", in, CPointOperations::PixelSortPieces<float, 2>(*in), {},
            &SortReports<float, 2>, 40.0};
    r.flood = [in](CImage& labels, IProgress* p) {
        CWatershedTemplate<CNeighborhood2dDiffN4> w;
        return w.DoWatershed<float>(labels, *in, nullptr, CNoConstraint(), p);
    };
    return r;
}

// An 8-bit ramp of four rows (2-D): a sort of few pieces beside the
// flooding's 256 levels.
StRun FewRows() {
    const CSize size(512, 4);
    auto in = std::make_shared<CImage>(IMAGE_GREY_8, size);
    for (std::int64_t y = 0; y < size.y; ++y)
        for (std::int64_t x = 0; x < size.x; ++x)
            At<std::uint8_t>(*in, x, y) = static_cast<std::uint8_t>((x * 7 + y * 64) & 255);
    StRun r{"8-bit, four rows", in, CPointOperations::PixelSortPieces<std::uint8_t, 2>(*in), {},
            &SortReports<std::uint8_t, 2>};
    r.flood = [in](CImage& labels, IProgress* p) {
        CWatershedTemplate<CNeighborhood2dDiffN4> w;
        return w.DoWatershed<std::uint8_t>(labels, *in, nullptr, CNoConstraint(), p);
    };
    return r;
}

// With the sort's default block the bar moves evenly too (a level below
// 65,536 pixels moves it at its questions), and the sort's part is about a
// seventh of the bar, as it takes about a seventh of the time, however few
// the pieces it counts itself (an 8-bit image of few rows).
TEST(WatershedBar, TheBarMovesEvenlyOverTheSortAndTheLevels) {
    for (const StRun& r : {Slabs(), Noise(), TwoLevels(), FewRows()}) {
        SCOPED_TRACE(r.name);
        CImage labels(IMAGE_GREY_32, r.input->Size());
        telvtest::RecordingProgress all;
        all.RecordIsCanceled(true);
        ASSERT_GT(r.flood(labels, &all), 0u);
        EXPECT_EQ(Unlabelled(labels), 0);
        EXPECT_TRUE(telvtest::EvenBar(all, Even(r)));
        // The bar where the sort ends: after as many reports as the sort
        // alone makes (each of its pieces moves the bar).
        const int sortReports = r.sortReports(*r.input);
        const std::vector<double> shown = all.Percents();
        ASSERT_GT(sortReports, 2);
        ASSERT_LT(std::size_t(sortReports), shown.size());
        EXPECT_GT(shown[std::size_t(sortReports) - 1], 10.0) << telvtest::PercentsText(shown, sortReports - 1);
        EXPECT_LT(shown[std::size_t(sortReports) - 1], 20.0) << telvtest::PercentsText(shown, sortReports - 1);
    }
}

// The label initialisation of a large image asks the run every 2^22 pixels
// (a small one never): cancelled at that question it writes no further row,
// asks no more, and neither sorts nor floods.
TEST(WatershedBar, TheLabelInitialisationOfALargeImageAsksOnTheWay) {
    const CSize size(2048, 2100);  // the question comes before row 2048
    CImage grey(IMAGE_GREY_8, size);
    CImage labels(IMAGE_GREY_32, size);
    telvtest::RecordingProgress sink;
    sink.CancelAfterChecks(1);  // the first question follows the checks
    CWatershedTemplate<CNeighborhood2dDiffN4> w;
    EXPECT_EQ(w.DoWatershed<std::uint8_t>(labels, grey, nullptr, CNoConstraint(), &sink), 0u);
    EXPECT_EQ(sink.Checks(), 2);
    EXPECT_EQ(sink.Count("Start"), 0);
    EXPECT_EQ(At<std::uint32_t>(labels, 2047, 2047), CWatershedInterface::c_nInit);
    EXPECT_EQ(At<std::uint32_t>(labels, 0, 2048), 0u) << "initialised after the cancel";
}

}  // namespace watershedbar
