// The Gauss filter of the filter library stops at the cancel check before
// each slab of lines: it reports the conversion to float as its first step
// and then filters axis by axis, slab by slab. Both of its ways (the sampled
// kernel below sigma 2.5, the recursion from there on), in 2-D and 3-D, run
// once to their end and once with a sink that cancels after the first step;
// the cancelled run must throw "The filter was cancelled." before its first
// slab, take no further step and not finish. A slab loop that did not ask
// would filter the whole image here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "ZarnBase/CProgressProxy.h"
#include "ZarnFilter/CYoungVanVliet.h"

using namespace TELV;
using telvtest::At;

namespace {

TEST(CancelPoints, TheGaussFilterStopsBeforeItsFirstSlab) {
    struct StCase {
        const char* name;
        double sigma;
        CSize size;
    };
    const StCase cases[] = {
        {"sampled, 3-D", 1.5, CSize(20, 16, 12)},
        {"recursive, 3-D", 3.0, CSize(20, 16, 12)},
        {"sampled, 2-D", 1.0, CSize(40, 30)},
        {"recursive, 2-D", 4.0, CSize(40, 30)},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        CImage in(IMAGE_GREY_8, c.size);
        const std::int64_t nz = c.size.Dim() >= 3 ? c.size.z : 1;
        for (std::int64_t z = 0; z < nz; ++z)
            for (std::int64_t y = 0; y < c.size.y; ++y)
                for (std::int64_t x = 0; x < c.size.x; ++x)
                    At<std::uint8_t>(in, x, y, z) = static_cast<std::uint8_t>(((x / 4 + y / 3 + z / 2) % 2) * 200);
        auto filter = [&](telvtest::RecordingProgress& sink, CImage& out) {
            CYoungVanVliet gauss(c.sigma);
            static_cast<CProgressProxy&>(gauss.Progress()).SetParent(sink);
            try {
                gauss.gauss(out, in);
            } catch (...) {
                static_cast<CProgressProxy&>(gauss.Progress()).RemoveParent();
                throw;
            }
            static_cast<CProgressProxy&>(gauss.Progress()).RemoveParent();
        };
        CImage whole(IMAGE_GREY_F, c.size);
        telvtest::RecordingProgress all;
        ASSERT_NO_THROW(filter(all, whole));
        EXPECT_EQ(all.Count("Step"), static_cast<int>(c.size.Dim()) + 1);
        EXPECT_EQ(all.Ops().back(), "Finish");

        CImage out(IMAGE_GREY_F, c.size);
        telvtest::RecordingProgress cancelled;
        cancelled.CancelAfter(0);
        try {
            filter(cancelled, out);
            ADD_FAILURE() << "the filter went on to its end";
        } catch (const CException& e) {
            EXPECT_NE(std::string(e.what()).find("The filter was cancelled."), std::string::npos) << e.what();
        }
        EXPECT_EQ(cancelled.Count("Step"), 1);
        EXPECT_EQ(cancelled.Count("Finish"), 0);
        // What was written is the conversion of the input, unfiltered.
        std::int64_t filtered = 0;
        for (std::int64_t z = 0; z < nz; ++z)
            for (std::int64_t y = 0; y < c.size.y; ++y)
                for (std::int64_t x = 0; x < c.size.x; ++x)
                    filtered += At<float>(out, x, y, z) != static_cast<float>(At<std::uint8_t>(in, x, y, z));
        EXPECT_EQ(filtered, 0);
    }
}

}  // namespace
