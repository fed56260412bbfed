// The walks around the linear distance map's line pass (initialisation,
// scaling, square root, extremes) ask the run every 2^22 pixels: on an
// image just above that size each asks once, and a run cancelled at any of
// its questions asks no more, reports nothing after it and leaves the map
// without its range, which only a finished map gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"
#include "ZarnBase/CProgressProxy.h"
#include "ZarnThresholdsDistances/LinearDistanceTransformation.h"

namespace lineardistancesteps {

using namespace TELV;

// 2048 x 2049: each walk asks once, before its last row.
const CSize c_size(2048, 2049);

bool HasRange(const CImage& map) {
    CValueVector range;
    return CZarnHeaderTools::GetMetaInfo(map, CZarnHeaderTools::c_sMetaMinMax, range);
}

TEST(LinearDistanceSteps, TheWalksAroundTheLinePassAskAndACancelEndsTheMap) {
    CImage binary(IMAGE_BINARY_FG, c_size);
    std::uint8_t* p = binary.Buffer().Ptr();
    for (std::int64_t i = 0; i < c_size.x * c_size.y; ++i) p[i] = i % 97 == 0 ? 0 : 1;
    telvtest::StreamCapture quiet(std::cout);
    auto run = [&](CImage& map, IProgress& sink) {
        CLinearDistanceTransformation t;
        static_cast<CProgressProxy&>(t.Progress()).SetParent(sink);
        t.CalculateDistanceMap(map, binary, 'x', true, false, false);
        static_cast<CProgressProxy&>(t.Progress()).RemoveParent();
    };
    CImage whole(IMAGE_GREY_F, c_size);
    telvtest::RecordingProgress all;
    run(whole, all);
    EXPECT_TRUE(HasRange(whole));
    // The line pass asks before its first step and after each.
    const int passQuestions = all.Count("Step") + 1;
    EXPECT_EQ(all.Checks(), passQuestions + 4) << "a question in each of the four walks";

    std::unique_ptr<CImage> map;
    const int cancelled = telvtest::CancelAtEveryCheck(
        [&](telvtest::RecordingProgress& sink) {
            map = std::make_unique<CImage>(IMAGE_GREY_F, c_size);
            run(*map, sink);
        },
        [&](telvtest::RecordingProgress& sink, int n) {
            EXPECT_EQ(sink.Checks(), n) << "asked again";
            EXPECT_EQ(sink.Reports(), sink.ReportsAtCancel()) << "reported after the cancel";
            EXPECT_FALSE(HasRange(*map)) << "the map was finished after the cancel";
        });
    EXPECT_EQ(cancelled, all.Checks());
}

}  // namespace lineardistancesteps
