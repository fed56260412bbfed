// The cancel points of the 3-D object features: inside each object's work,
// a step after every plane of its box in the pass over its cells and in the
// pass over its bounds, each asked for. On a binary image (the background
// and one object, each the whole image's box) and on a few labels:
// uncancelled, the steps add up to the total, no two reports go without a
// question between them and the run asks once per step and once more at
// most; cancelled after its n-th question, for every n an uncancelled run
// reaches, it ends there with "The run was cancelled.", reports nothing
// after it and leaves no features on the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "Xelo/Algorithm/Measurement/ObjectFeatures.h"

using namespace TELV;

namespace objectfeaturescancel {

const CSize c_size(23, 17, 11);

std::unique_ptr<CImage> Binary() {
    auto img = std::make_unique<CImage>(IMAGE_BINARY_FG, c_size);
    for (std::int64_t z = 0; z < c_size.z; ++z)
        for (std::int64_t y = 0; y < c_size.y; ++y)
            for (std::int64_t x = 0; x < c_size.x; ++x)
                telvtest::At<std::uint8_t>(*img, x, y, z) = ((x * 4 + y + z * 8) & 31) >= 16 ? 1 : 0;
    // Marked as the tool marks it: labels 0 and 1.
    CZarnHeaderTools::SetNumberOfLabels(*img, 2);
    return img;
}

// Four boxes, each its own label, of different heights.
std::unique_ptr<CImage> Labels() {
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, c_size);
    for (std::int64_t z = 0; z < c_size.z; ++z)
        for (std::int64_t y = 0; y < c_size.y; ++y)
            for (std::int64_t x = 0; x < c_size.x; ++x) {
                const int l = 1 + static_cast<int>(x / 12) + 2 * static_cast<int>(y / 9);
                const bool on = x % 12 != 0 && y % 9 != 0 && z > 0 && z < 3 + 2 * l;
                telvtest::At<std::uint8_t>(*img, x, y, z) = on ? static_cast<std::uint8_t>(l) : 0;
            }
    CZarnHeaderTools::SetNumberOfLabels(*img, 5);
    return img;
}

struct StCase {
    const char* name;
    std::function<std::unique_ptr<CImage>()> make;
};

const StCase c_cases[] = {{"binary", &Binary}, {"labels", &Labels}};

bool HasFeatures(const CImage& img) {
    return img.Attributes().Entry(CValue_Path(Xelo::CObjectFeatures::s_szTagObjectFeaturesInImageAttributes), false) !=
           nullptr;
}

TEST(ObjectFeaturesCancel, StepsInsideEachObjectAndEveryQuestionEndsTheRun) {
    for (const StCase& c : c_cases) {
        SCOPED_TRACE(c.name);
        telvtest::RecordingProgress whole;
        whole.RecordIsCanceled(true);
        auto img = c.make();
        ASSERT_NO_THROW(Xelo::CObjectFeatures::Calculate(*img, true, true, 3, &whole));
        ASSERT_TRUE(HasFeatures(*img));
        ASSERT_EQ(whole.Count("Start"), 1);
        EXPECT_EQ(whole.StepsDone(), whole.Total()) << "the steps do not add up to the total";
        const int steps = whole.Count("Step");
        // Two passes over every plane of the boxes: more steps than objects.
        EXPECT_GE(steps, 2 * static_cast<int>(c_size.z));
        EXPECT_LE(whole.MostStepsWithoutAQuestion(), 1) << "two reports without a question between them";
        EXPECT_LE(whole.Checks(), steps + 1) << "more questions than steps";
        const int checks = whole.Checks();

        std::unique_ptr<CImage> cut;
        bool cancelled = false;
        const int cancelledRuns = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink) {
                cut = c.make();
                cancelled = false;
                try {
                    Xelo::CObjectFeatures::Calculate(*cut, true, true, 3, &sink);
                } catch (const TELV::CException& e) {
                    cancelled = std::string(e.what()).find("The run was cancelled.") != std::string::npos;
                }
            },
            [&](telvtest::RecordingProgress& sink, int n) {
                EXPECT_TRUE(cancelled) << "the measurement ran to its end";
                EXPECT_EQ(sink.Checks(), n) << "the run asked again after the cancel";
                EXPECT_EQ(sink.Reports(), sink.ReportsAtCancel()) << "work was reported after the cancel";
                EXPECT_FALSE(HasFeatures(*cut)) << "a cancelled measurement left its features";
                EXPECT_EQ(sink.Count("Finish"), 0);
            });
        EXPECT_EQ(cancelledRuns, checks) << "a cancelled run ended before the question meant to cancel it";
    }
}

}  // namespace objectfeaturescancel
