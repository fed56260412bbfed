// The thinnings of the transformation library stop at the cancel check of
// their thinning loop: each reports its first scan as a step and then thins
// point by point, asking for cancel before its first point and every 65536
// points. Each runs once to its end and once with a sink that cancels after
// that first step; the cancelled run must remove no point (its output keeps
// the object as it was), take no further step and not finish. A thinning
// loop that did not ask would thin the ball here.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "ZarnBase/NeighborhoodTables.h"
#include "ZarnTransformation/EuclideanDistanceTransformation.h"
#include "ZarnTransformation/EuclideanSkeleton.h"
#include "ZarnTransformation/UltimateSkeleton.h"

using namespace TELV;
using telvtest::At;

namespace {

struct StThinning {
    const char* name;
    std::function<void(IProgress&, const IImage& sedt, const IImage& mark, IImage& out)> run;
};

std::vector<StThinning> Thinnings() {
    return {
        {"Euclidean skeleton, 26-neighbourhood",
         [](IProgress& p, const IImage& sedt, const IImage& mark, IImage& out) {
             CEuclideanSkeleton().EuclideanSkeleton<CNeighborhood3dDiffN26>(p, sedt, mark, out);
         }},
        {"Euclidean skeleton, 6-neighbourhood",
         [](IProgress& p, const IImage& sedt, const IImage& mark, IImage& out) {
             CEuclideanSkeleton().EuclideanSkeleton<CNeighborhood3dDiffN6>(p, sedt, mark, out);
         }},
        {"ultimate skeleton",
         [](IProgress& p, const IImage& sedt, const IImage& mark, IImage& out) {
             CUltimateSkeleton().UltimateSkeleton<CNeighborhood3dDiffN26>(p, sedt, mark, out);
         }},
    };
}

TEST(CancelPoints, TheThinningStopsAtItsFirstPointOnceCancelled) {
    const CSize size(15, 13, 11);
    CImage ball(IMAGE_BINARY_FG, size), sedt(IMAGE_GREY_32, size), none(IMAGE_BINARY_FG, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                At<std::uint8_t>(ball, x, y, z) = (x - 7) * (x - 7) + (y - 6) * (y - 6) + (z - 5) * (z - 5) <= 20;
                At<std::uint8_t>(none, x, y, z) = 0;
            }
    CEuclideanDistanceTransformation().SquaredEdt(sedt, ball, 0, true);
    const std::vector<std::uint8_t> input = telvtest::Pixels<std::uint8_t>(ball);
    for (const StThinning& t : Thinnings()) {
        SCOPED_TRACE(t.name);
        CImage whole(ball);
        telvtest::RecordingProgress all;
        t.run(all, sedt, none, whole);
        EXPECT_NE(telvtest::Pixels<std::uint8_t>(whole), input);
        EXPECT_EQ(all.Count("Step"), 1);
        EXPECT_EQ(all.Ops().back(), "Finish");

        CImage out(ball);
        telvtest::RecordingProgress cancelled;
        cancelled.CancelAfter(0);
        t.run(cancelled, sedt, none, out);
        EXPECT_EQ(cancelled.Count("Step"), 1);
        EXPECT_EQ(cancelled.Count("Finish"), 0);
        EXPECT_EQ(telvtest::Pixels<std::uint8_t>(out), input) << "the thinning went on after the cancel";
    }
}

}  // namespace
