// The long runs of the segmentation library stop at their inner cancel
// checks: the watershed in its pixel sort and every 65536 pixels of a
// level's flooding (the free
// flooding and the pre-floodings whose lakes are kept, on 8-bit, 16-bit and
// float input), the local thresholds before every slice. Each runs once to its
// end and once with a sink that cancels after its first progress report; the
// cancelled run must stop there (inside the one plateau level for the
// watershed, so pixels of that level stay unlabelled), say so (0 regions, no
// Finish) and leave its output as far as it got. A check left out would let
// the run finish the level or the image here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "ZarnBase/CProgressProxy.h"
#include "ZarnBase/NeighborhoodTables.h"
#include "ZarnSegmentation/LocalThresholding.h"
#include "ZarnSegmentation/Watershed.h"
#include "ZarnSegmentation/WatershedImpl.h"
#include "ZarnSegmentation/WatershedTemplate.h"

using namespace TELV;
using telvtest::At;

namespace {

// One flat level of 40000 pixels: its flooding visits them twice (marking,
// then growing the one new region), so the 65536th visit falls inside the
// growth of the region.
const CSize c_plateau(40, 40, 25);

template <class T>
std::unique_ptr<CImage> Plateau(const IImage::CType& type) {
    auto img = std::make_unique<CImage>(type, c_plateau);
    for (std::int64_t z = 0; z < c_plateau.z; ++z)
        for (std::int64_t y = 0; y < c_plateau.y; ++y)
            for (std::int64_t x = 0; x < c_plateau.x; ++x) At<T>(*img, x, y, z) = T(0);
    return img;
}

struct StFlood {
    const char* name;
    int sortReports;  // the reports of the sort (one per piece of its work)
    // Floods a plateau into labels; the answer of the flooding.
    std::function<std::uint32_t(CImage& labels, IProgress* progress)> run;
};

template <class T, class R>
std::function<std::uint32_t(CImage&, IProgress*)> Flood(const IImage::CType& type, R record) {
    return [type, record](CImage& labels, IProgress* progress) mutable {
        auto in = Plateau<T>(type);
        CWatershedTemplate<CNeighborhood3dDiffN6> flood;
        return flood.template DoWatershed<T>(labels, *in, nullptr, record, progress);
    };
}

// The reports of the sort of a plateau: one per piece of its work.
template <class T>
int Pieces(const IImage::CType& type) {
    return static_cast<int>(CPointOperations::PixelSortPieces<T, 3>(*Plateau<T>(type)));
}

std::vector<StFlood> Floods() {
    StAreaParameter area;
    area.limit = 1;
    StVolumeParameter volume;
    volume.limit = 0.5;
    return {
        {"every minimum a basin, 8-bit", Pieces<std::uint8_t>(IMAGE_GREY_8), Flood<std::uint8_t>(IMAGE_GREY_8, CNoConstraint())},
        {"every minimum a basin, 16-bit", Pieces<std::uint16_t>(IMAGE_GREY_16), Flood<std::uint16_t>(IMAGE_GREY_16, CNoConstraint())},
        {"every minimum a basin, float", Pieces<float>(IMAGE_GREY_F), Flood<float>(IMAGE_GREY_F, CNoConstraint())},
        {"pre-flooded by area, 8-bit", Pieces<std::uint8_t>(IMAGE_GREY_8), Flood<std::uint8_t>(IMAGE_GREY_8, area)},
        {"pre-flooded by area, float", Pieces<float>(IMAGE_GREY_F), Flood<float>(IMAGE_GREY_F, area)},
        {"pre-flooded by volume, 16-bit", Pieces<std::uint16_t>(IMAGE_GREY_16), Flood<std::uint16_t>(IMAGE_GREY_16, volume)},
    };
}

std::int64_t Unlabelled(const CImage& labels) {
    std::int64_t n = 0;
    for (std::uint32_t v : telvtest::Pixels<std::uint32_t>(labels)) n += v > CWatershedInterface::c_nMaxLabel;
    return n;
}

TEST(CancelPoints, TheWatershedStopsWithinTheLevelItFloods) {
    for (const StFlood& f : Floods()) {
        SCOPED_TRACE(f.name);
        CImage whole(IMAGE_GREY_32, c_plateau);
        telvtest::RecordingProgress all;
        EXPECT_EQ(f.run(whole, &all), 1u);
        EXPECT_EQ(Unlabelled(whole), 0);
        EXPECT_EQ(all.Ops().back(), "Finish");

        // Cancelled once the first level is announced (after the sort's
        // reports on the run's one bar): the run stops while it floods that
        // level.
        CImage labels(IMAGE_GREY_32, c_plateau);
        telvtest::RecordingProgress cancelled;
        cancelled.CancelAfterReports(f.sortReports);
        EXPECT_EQ(f.run(labels, &cancelled), 0u);
        EXPECT_EQ(cancelled.Count("Finish"), 0);
        EXPECT_EQ(cancelled.Count("Set"), f.sortReports + 1);
        EXPECT_GT(Unlabelled(labels), 0) << "the level was flooded to its end";
        EXPECT_LT(Unlabelled(labels), c_plateau.x * c_plateau.y * c_plateau.z);

        // Cancelled while the pixels are sorted (the run asks twice before
        // the sort, whose walk then asks before every row): the flooding
        // never starts.
        CImage unsorted(IMAGE_GREY_32, c_plateau);
        telvtest::RecordingProgress sorting;
        sorting.CancelAfterChecks(3);
        EXPECT_EQ(f.run(unsorted, &sorting), 0u);
        EXPECT_EQ(sorting.Count("Finish"), 0);
        EXPECT_LE(sorting.Reports(), 1) << "the sort went on to its end";
        EXPECT_EQ(Unlabelled(unsorted), c_plateau.x * c_plateau.y * c_plateau.z);
    }
}

// The local thresholds of the library: a report per slice; cancelled after
// the first, the run stops before the next slice with the slices before it
// decided and the rest as they were.
TEST(CancelPoints, TheLocalThresholdStopsBeforeTheNextSlice) {
    const CSize size(24, 18, 12);
    CImage grey(IMAGE_GREY_8, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x)
                At<std::uint8_t>(grey, x, y, z) = static_cast<std::uint8_t>((x * 11 + y * 5 + z * 3) & 0xff);
    for (const auto rule : {CLocalThresholding::NIBLACK, CLocalThresholding::SAUVOLA}) {
        SCOPED_TRACE(rule == CLocalThresholding::NIBLACK ? "Niblack" : "Sauvola");
        auto threshold = [&](telvtest::RecordingProgress& sink) {
            CImage out(IMAGE_BINARY_FG, size);
            for (std::int64_t z = 0; z < size.z; ++z)
                for (std::int64_t y = 0; y < size.y; ++y)
                    for (std::int64_t x = 0; x < size.x; ++x) At<std::uint8_t>(out, x, y, z) = 7;
            CLocalThresholding lt;
            lt.SetParameters(2, 0.2, rule);
            static_cast<CProgressProxy&>(lt.Progress()).SetParent(sink);
            lt.Binarize(out, grey);
            static_cast<CProgressProxy&>(lt.Progress()).RemoveParent();
            return telvtest::Pixels<std::uint8_t>(out);
        };
        telvtest::RecordingProgress all;
        for (std::uint8_t v : threshold(all)) ASSERT_LE(v, 1);
        ASSERT_EQ(all.Count("Set"), size.z);
        telvtest::RecordingProgress cancelled;
        cancelled.CancelAfterReports(0);
        const std::vector<std::uint8_t> part = threshold(cancelled);
        EXPECT_EQ(cancelled.Count("Set"), 1);
        const std::size_t slice = static_cast<std::size_t>(size.x * size.y);
        for (std::size_t i = 0; i < part.size(); ++i)
            if (i < slice)
                ASSERT_LE(part[i], 1) << i;
            else
                ASSERT_EQ(part[i], 7) << "the run went on at pixel " << i;
    }
}

// A binary float image (a 2-D strip of 4096 x 32, so that the sort asks
// few times): 75 % background in one connected level around 4 x 4 boxes.
// Cancelled at every question that an uncancelled run asks, in turn, the
// run answers 0 regions without finishing and, once sorted, without asking
// again, and no more than one question's
// worth of pixels (65536 visits, plus the pixels a growth labels as it
// queues them) changes after the question before; a run cancelled before
// its flooding starts leaves every label as it was. The uncancelled run asks
// about once per 65536 of its visits (three per pixel: marked, reached,
// searched).
const CSize c_strip(4096, 32);

std::int64_t Changed(const CImage& labels) {
    const std::int64_t sx = labels.Stride().x, sy = labels.Stride().y;
    const unsigned char* base = const_cast<CImage&>(labels).Buffer().Ptr();
    std::int64_t n = 0;
    for (std::int64_t y = 0; y < c_strip.y; ++y)
        for (std::int64_t x = 0; x < c_strip.x; ++x) {
            std::uint32_t v;
            std::memcpy(&v, base + x * sx + y * sy, sizeof v);
            n += (v != CWatershedInterface::c_nInit) + (v <= CWatershedInterface::c_nMaxLabel);
        }
    return n;
}

TEST(CancelPoints, EveryQuestionOfTheWatershedEndsItThere) {
    const std::int64_t pixels = c_strip.x * c_strip.y;
    struct StMode {
        const char* name;
        bool lowBackground;
        bool area;
    } modes[] = {{"background at 0, every minimum", true, false},
                 {"boxes at 0, every minimum", false, false},
                 {"boxes at 0, least area", false, true}};
    for (const StMode& mode : modes) {
        SCOPED_TRACE(mode.name);
        CImage grey(IMAGE_GREY_F, c_strip);
        for (std::int64_t y = 0; y < c_strip.y; ++y)
            for (std::int64_t x = 0; x < c_strip.x; ++x)
                At<float>(grey, x, y) = (x % 8 >= 4 && y % 8 >= 4) == mode.lowBackground ? 1.0f : 0.0f;
        auto run = [&](CImage& labels, IProgress* progress) {
            CWatershedTemplate<CNeighborhood2dDiffN4> flood;
            if (!mode.area) return flood.DoWatershed<float>(labels, grey, nullptr, CNoConstraint(), progress);
            StAreaParameter area;
            area.limit = 100;  // a box counts 31
            return flood.DoWatershed<float>(labels, grey, nullptr, area, progress);
        };
        auto fresh = [&] {
            auto labels = std::make_unique<CImage>(IMAGE_GREY_32, c_strip);
            std::memset(labels->Buffer().Ptr(), 0xFF, labels->Buffer().Size());
            return labels;
        };
        auto whole = fresh();
        telvtest::RecordingProgress all;
        std::vector<std::int64_t> changedAt{0};
        int floodingFrom = -1;  // the first question after the flooding's Start
        all.OnCheck([&](int k) {
            if (k <= 1000) changedAt.push_back(Changed(*whole));  // a run asking too often stays fast
            if (floodingFrom < 0 && all.Count("Start") > 0) floodingFrom = k;
        });
        const std::uint32_t regions = run(*whole, &all);
        EXPECT_EQ(regions, mode.lowBackground || mode.area ? 1u : 512u * 4u);
        EXPECT_EQ(Changed(*whole), 2 * pixels);
        EXPECT_EQ(all.Ops().back(), "Finish");
        const std::int64_t front = 4 * c_strip.y, perQuestion = 65536 + front;
        for (std::size_t i = 1; i < changedAt.size(); ++i)
            ASSERT_LE(changedAt[i] - changedAt[i - 1], perQuestion) << "between questions " << i - 1 << " and " << i;
        EXPECT_LE(2 * pixels - changedAt.back(), perQuestion);
        // The questions outside the flooding: two before the sort, the sort's
        // (its walk's rows and end, its three passes and one after them), one
        // after it, one per level (two) and the last one.
        const int outside = 2 + int(c_strip.y) + 1 + 4 + 1 + 2 + 1;
        EXPECT_GE(all.Checks(), outside + 3 * pixels / 65536 - 1);
        ASSERT_LE(all.Checks(), outside + 4 * pixels / 65536);
        ASSERT_GT(floodingFrom, 0);

        std::unique_ptr<CImage> labels;
        std::int64_t before = 0;
        std::uint32_t regionsOfCancelled = 0;
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink, int n) {
                labels = fresh();
                before = 0;
                sink.OnCheck([&](int k) {
                    if (k == n - 1) before = Changed(*labels);
                });
                regionsOfCancelled = run(*labels, &sink);
            },
            [&](telvtest::RecordingProgress& sink, int n) {
                EXPECT_EQ(regionsOfCancelled, 0u);
                EXPECT_EQ(sink.Count("Finish"), 0);
                // From the sort's end on nothing asks again on its way out (the
                // sort's walks may).
                if (n >= floodingFrom - 1) {
                    ASSERT_EQ(sink.Checks(), n) << "asked again after the question";
                }
                const std::int64_t changed = Changed(*labels);
                ASSERT_LE(changed - before, perQuestion) << "flooded on after question " << n - 1;
                if (n < floodingFrom) {
                    ASSERT_EQ(changed, 0) << "flooded after a cancel in the sort";
                }
            });
        EXPECT_EQ(cancelled, all.Checks());
    }
}

}  // namespace
