// The cancel points of the geodesic reconstruction, on the hole filling of a
// grey ramp whose wrapped bands are holes: the queue then takes several
// times the image's pixels. The raster passes report a step per slice; the
// queue, under a Start of its own, reports a step at every 65536 pixels
// taken (its bar follows the pixels taken, so it moves there too, however
// long the queue runs). For every question an uncancelled run asks, a run
// cancelled at that question ends there, with nothing written after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/RecordingProgress.h"
#include "Xelo/Algorithm/Geodesic/ExtremaTransformation.h"
#include "Xelo/Algorithm/Geodesic/Reconstruction.h"

using namespace TELV;

namespace reconstructioncancel {

const CSize c_size(64, 48, 24);

std::unique_ptr<CImage> Ramp() {
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, c_size);
    std::uint8_t* p = img->Buffer().Ptr();
    for (std::int64_t z = 0; z < c_size.z; ++z)
        for (std::int64_t y = 0; y < c_size.y; ++y)
            for (std::int64_t x = 0; x < c_size.x; ++x) *p++ = static_cast<std::uint8_t>((x * 4 + y + z * 8) & 255);
    return img;
}

std::vector<std::uint8_t> Bytes(const CImage& img) {
    const std::uint8_t* p = img.Buffer().Ptr();
    return std::vector<std::uint8_t>(p, p + img.Buffer().Size());
}

using Fill = Xelo::CRegionalExtrema<Xelo::CNeighborhood3dDiffN6>;

TEST(ReconstructionCancel, TheQueueReportsAndStopsAtEveryQuestion) {
    auto in = Ramp();
    CImage plain(IMAGE_GREY_8, c_size);
    Fill::FillHoles<std::uint8_t>(plain, *in, nullptr);

    CImage out(IMAGE_GREY_8, c_size);
    telvtest::RecordingProgress rec;
    Fill::FillHoles<std::uint8_t>(out, *in, &rec);
    ASSERT_EQ(Bytes(out), Bytes(plain));
    // Two bars: the raster passes, then the queue; each ends full.
    ASSERT_EQ(rec.Count("Start"), 2);
    EXPECT_EQ(rec.Total(), 1 << 20);
    EXPECT_EQ(rec.StepsDone(), rec.Total());
    EXPECT_EQ(rec.Ops().back(), "Finish");
    std::size_t second = 0;
    for (std::size_t i = 0; i < rec.Calls().size(); ++i)
        if (rec.Calls()[i].op == "Start") second = i;
    std::int64_t raster = 0;
    int queueSteps = 0;
    for (std::size_t i = 0; i < rec.Calls().size(); ++i)
        if (rec.Calls()[i].op == "Step") {
            if (i < second) raster += rec.Calls()[i].value;
            else ++queueSteps;
        }
    EXPECT_EQ(raster, 2 * c_size.z);
    // The questions: the raster bar's start and slices, the queue bar's
    // start, one per 65536 pixels taken and the last step. Every one of the
    // queue's questions came with a step (the bar moved at each).
    const int queueQuestions = rec.Checks() - static_cast<int>(2 * c_size.z + 1) - 1;
    ASSERT_GE(queueQuestions, 4) << "the fixture's queue is too short to show its steps";
    EXPECT_EQ(queueSteps, queueQuestions);
    const int questions = rec.Checks();

    std::unique_ptr<CImage> part;
    std::vector<std::uint8_t> atQuestion;
    std::string what;
    const int cancelled = telvtest::CancelAtEveryCheck(
        [&](telvtest::RecordingProgress& cancel, int n) {
            part = std::make_unique<CImage>(IMAGE_GREY_8, c_size);
            std::memset(part->Buffer().Ptr(), 0, part->Buffer().Size());
            atQuestion.clear();
            cancel.OnCheck([&](int k) {
                if (k == n) atQuestion = Bytes(*part);
            });
            what = "not cancelled";
            try {
                Fill::FillHoles<std::uint8_t>(*part, *in, &cancel);
            } catch (const TELV::CException& e) {
                what = e.what();
            }
        },
        [&](telvtest::RecordingProgress& cancel, int n) {
            EXPECT_NE(what.find("The run was cancelled."), std::string::npos) << what;
            EXPECT_EQ(cancel.Checks(), n);
            EXPECT_EQ(cancel.Count("Finish"), 0);
            EXPECT_EQ(Bytes(*part), atQuestion);
        });
    EXPECT_EQ(cancelled, questions);
}

}  // namespace reconstructioncancel
