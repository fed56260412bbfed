// The cancel points of the connected-component labelling: a step per slice
// (or slice pair) of each pass, asked for before its work. Uncancelled, the
// steps add up to the total the run starts with and it asks once per step
// and once more at most. Cancelled after its n-th question, for every n an
// uncancelled run reaches, the labelling ends at the next question with
// "The labelling was cancelled.", reports nothing after it and writes no
// pixel of the label image after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/RecordingProgress.h"
#include "Xelo/Algorithm/Labeling/LabelingReconstruct.h"

using namespace TELV;

namespace labelcancel {

// Slabs of the thresholded ramp, with rows and slices that are not a
// multiple of the slice pairs and block rows.
CImage Slabs(const CSize& size) {
    CImage img(IMAGE_BINARY_FG, size);
    std::uint8_t* p = img.Buffer().Ptr();
    const std::int64_t nz = size.Dim() >= 3 ? size.z : 1;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) *p++ = ((x * 4 + y + z * 8) & 31) >= 16 ? 1 : 0;
    return img;
}

std::vector<std::uint8_t> Bytes(const CImage& img) {
    const std::uint8_t* p = img.Buffer().Ptr();
    return std::vector<std::uint8_t>(p, p + img.Buffer().Size());
}

struct StCase {
    const char* name;
    CSize size;
    std::uint32_t (*label)(CImage&, const CImage&, IProgress*);
};

template <class N>
std::uint32_t Label(CImage& out, const CImage& in, IProgress* progress) {
    return Xelo::CLabelingReconstruct<N>().DoLabeling(out, in, true, progress);
}

const StCase c_cases[] = {
    {"N26", CSize(37, 21, 13), &Label<Xelo::CNeighborhood3dDiffN26>},
    {"N6", CSize(37, 21, 13), &Label<Xelo::CNeighborhood3dDiffN6>},
    {"N8", CSize(37, 21), &Label<Xelo::CNeighborhood2dDiffN8>},
};

TEST(LabelingCancel, StepsAddUpAndEveryQuestionEndsTheRun) {
    for (const StCase& c : c_cases) {
        SCOPED_TRACE(c.name);
        const CImage in = Slabs(c.size);
        CImage plainOut(IMAGE_GREY_32, c.size);
        const std::uint32_t n = c.label(plainOut, in, nullptr);
        ASSERT_GT(n, 1u);

        telvtest::RecordingProgress whole;
        whole.RecordIsCanceled(true);
        CImage out(IMAGE_GREY_32, c.size);
        EXPECT_EQ(c.label(out, in, &whole), n);
        EXPECT_EQ(Bytes(out), Bytes(plainOut));
        ASSERT_EQ(whole.Count("Start"), 1);
        EXPECT_EQ(whole.StepsDone(), whole.Total()) << "the steps do not add up to the total";
        const int steps = whole.Count("Step");
        EXPECT_GE(steps, c.size.Dim() >= 3 ? (c.size.z + 1) / 2 : 1);
        EXPECT_LE(whole.Checks(), steps + 1) << "more questions than steps";
        // Every step is asked for: no two reports without a question between.
        EXPECT_LE(whole.MostStepsWithoutAQuestion(), 1) << "two steps without a question between them";
        const int checks = whole.Checks();
        ASSERT_GT(checks, 0);

        std::unique_ptr<CImage> cut;
        std::vector<std::uint8_t> atCancel;
        bool cancelled = false;
        const int cancelledRuns = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink, int k) {
                cut = std::make_unique<CImage>(IMAGE_GREY_32, c.size);
                atCancel.clear();
                sink.OnCheck([&](int i) {
                    if (i == k) atCancel = Bytes(*cut);
                });
                cancelled = false;
                try {
                    c.label(*cut, in, &sink);
                } catch (const TELV::CException& e) {
                    cancelled = std::string(e.what()).find("The labelling was cancelled.") != std::string::npos;
                }
            },
            [&](telvtest::RecordingProgress& sink, int k) {
                EXPECT_TRUE(cancelled) << "the labelling ran to its end";
                EXPECT_EQ(sink.Checks(), k) << "the run asked again after the cancel";
                EXPECT_EQ(sink.Reports(), sink.ReportsAtCancel()) << "work was reported after the cancel";
                EXPECT_EQ(Bytes(*cut), atCancel) << "pixels were written after the cancel";
            });
        EXPECT_EQ(cancelledRuns, checks) << "a cancelled run ended before the question meant to cancel it";
    }
}

}  // namespace labelcancel
