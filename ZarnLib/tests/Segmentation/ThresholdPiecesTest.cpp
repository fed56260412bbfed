// The filtered way of the fast local thresholding in pieces: with a small
// piece of filter work each mean filter reports several steps and is asked
// after each, the image the same as with filters of one step each. The
// steps add up to the announced total, and cancelled at each of its
// questions in turn the run asks no more, reports nothing after that
// question, does not finish and writes no decision after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "ZarnSegmentation/FastLocalThresholdingImpl.h"

namespace thresholdpieces {

using namespace TELV;

template <class T>
std::unique_ptr<CImage> Ramp(const IImage::CType& type, const CSize& size) {
    std::vector<T> values;
    for (std::int64_t i = 0; i < size.Volume(); ++i) values.push_back(static_cast<T>((i * 7919) % 1013) * T(3));
    return telvtest::MakeImage<T>(type, size, values);
}

TEST(ThresholdPieces, TheMeanFiltersStepInPiecesWithTheSameImage) {
    struct StCase {
        const char* name;
        std::shared_ptr<CImage> in;
        int w;
        int type;
        std::int64_t work;  // window samples of a step, or
        int parts;          // if work is 0: a filter's work in this many steps, exactly
    } cases[] = {
        {"16-bit 3-D Niblack", Ramp<std::uint16_t>(IMAGE_GREY_16, CSize(13, 9, 7)), 2, 0, 600, 0},
        {"float 3-D Sauvola", Ramp<float>(IMAGE_GREY_F, CSize(11, 8, 6)), 1, 1, 600, 0},
        {"16-bit 2-D Sauvola", Ramp<std::uint16_t>(IMAGE_GREY_16, CSize(23, 17)), 3, 1, 600, 0},
        // The last piece ends where the filter does: its step is the filter's last.
        {"16-bit 3-D Niblack, steps that divide the work", Ramp<std::uint16_t>(IMAGE_GREY_16, CSize(13, 9, 7)), 2, 0, 0,
         6},
        {"16-bit 2-D Sauvola, steps that divide the work", Ramp<std::uint16_t>(IMAGE_GREY_16, CSize(23, 17)), 3, 1, 0,
         4},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CSize size = c.in->Size();
        // Each filter sums 2w + 2 samples per pixel and axis.
        const std::int64_t n = 2 * c.w + 2, filterWork = size.Volume() * n * std::int64_t(size.Dim());
        const std::int64_t work = c.work > 0 ? c.work : filterWork / c.parts;
        if (c.work == 0) {
            ASSERT_EQ(work * c.parts, filterWork);
        }
        const std::int64_t slices = size.Dim() == 3 ? size.z : 1;
        CImage whole(IMAGE_BINARY_FG, size);
        telvtest::RecordingProgress oneStep;
        ASSERT_TRUE(Impl::FastThresholdingBinarize(whole, *c.in, c.w, -0.2, c.type, false, &oneStep));
        ASSERT_EQ(oneStep.Total(), 3 + slices);

        CImage pieces(IMAGE_BINARY_FG, size);
        telvtest::RecordingProgress all;
        ASSERT_TRUE(Impl::FastThresholdingBinarize(pieces, *c.in, c.w, -0.2, c.type, false, &all, work));
        EXPECT_EQ(telvtest::Pixels<std::uint8_t>(pieces), telvtest::Pixels<std::uint8_t>(whole));
        const std::int64_t perFilter = (filterWork + work - 1) / work;
        ASSERT_GT(perFilter, 3);
        ASSERT_EQ(all.Count("Start"), 1);
        EXPECT_EQ(all.Total(), 1 + 2 * perFilter + slices);
        EXPECT_EQ(all.StepsDone(), all.Total());
        EXPECT_EQ(all.Count("Step"), all.Total());
        EXPECT_EQ(all.Checks(), all.Total() + 1);
        EXPECT_EQ(all.Ops().back(), "Finish");

        std::vector<std::uint8_t> atCancel;
        std::unique_ptr<CImage> out;
        bool ran = true;
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink, int n) {
                out = std::make_unique<CImage>(IMAGE_BINARY_FG, size);
                sink.OnCheck([&](int k) {
                    if (k == n) atCancel = telvtest::Pixels<std::uint8_t>(*out);
                });
                ran = Impl::FastThresholdingBinarize(*out, *c.in, c.w, -0.2, c.type, false, &sink, work);
            },
            [&](telvtest::RecordingProgress& sink, int n) {
                EXPECT_FALSE(ran);
                EXPECT_EQ(sink.Checks(), n) << "asked again";
                EXPECT_EQ(sink.Reports(), sink.ReportsAtCancel()) << "reported after the cancel";
                EXPECT_EQ(sink.Count("Finish"), 0);
                EXPECT_EQ(telvtest::Pixels<std::uint8_t>(*out), atCancel) << "decided after the cancel";
            });
        EXPECT_EQ(cancelled, all.Checks());
    }
}

}  // namespace thresholdpieces
