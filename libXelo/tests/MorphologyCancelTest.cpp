// The cancel points of the line morphology: a pass reports a step, and asks
// its sink, after every 2^20 pixels of lines it has filtered. For every
// question an uncancelled erosion asks, a run cancelled at that question must
// end there (no further question, no line filtered after it); the uncancelled
// run asks no more than its work allows and its steps add up to its total.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "Xelo/Algorithm/Morphology/LinePass.h"
#include "Xelo/Algorithm/Morphology/Morphology.h"
#include "Xelo/Algorithm/Morphology/StructElement.h"

using namespace TELV;

namespace morphcancel {

// 1,105,920 voxels: two steps per pass (a whole block of 2^20 and a part),
// slabs of 16 voxels as the thresholded ramp of the workbench makes.
const CSize c_size(128, 96, 90);

std::unique_ptr<CImage> Slabs(const IImage::CType& type) {
    auto img = std::make_unique<CImage>(type, c_size);
    std::uint8_t* p = img->Buffer().Ptr();
    for (std::int64_t z = 0; z < c_size.z; ++z)
        for (std::int64_t y = 0; y < c_size.y; ++y)
            for (std::int64_t x = 0; x < c_size.x; ++x) {
                const int g = static_cast<int>((x * 4 + y + z * 8) & 255);
                *p++ = type == IMAGE_BINARY_FG ? (g >= 128 ? 1 : 0) : static_cast<std::uint8_t>(g);
            }
    return img;
}

Xelo::CStructElement Lines3() {
    Xelo::CStructElement e;
    for (int k = 0; k < Xelo::CStructElement::c_nDirections; ++k) e.m_nLength[k] = k < 3 ? 3 : 1;
    e.m_sDescription = "3-voxel lines along x, y, z";
    return e;
}

const int c_edge = 6;  // reflective double edge

TEST(MorphologyCancel, ErosionOfBinarySlabsAtEveryQuestion) {
    for (const IImage::CType* type : {&IMAGE_BINARY_FG, &IMAGE_GREY_8}) {
        SCOPED_TRACE(type->ToString());
        const bool binary = *type == IMAGE_BINARY_FG;
        auto plain = Slabs(*type);
        Xelo::CMorphology().Erosion(*plain, Lines3(), c_edge);

        auto full = Slabs(*type);
        telvtest::RecordingProgress rec;
        Xelo::CMorphology reporting;
        reporting.SetProgress(&rec);
        reporting.Erosion(*full, Lines3(), c_edge);
        EXPECT_EQ(telvtest::BufferByteVector(*full), telvtest::BufferByteVector(*plain));
        // Three passes of two steps; a question at the start and at each step.
        const std::int64_t steps = 3 * Xelo::CLineSteps::StepsOfPass(c_size.x * c_size.y * c_size.z);
        ASSERT_EQ(steps, 6);
        EXPECT_EQ(rec.Total(), steps);
        EXPECT_EQ(rec.StepsDone(), steps);
        EXPECT_EQ(rec.Count("Finish"), 1);
        EXPECT_LE(rec.Checks(), steps + 1);
        // Every step of the binary passes is asked within its block of lines
        // (the grey passes go over whole rows at once and step at their end).
        if (binary) {
            EXPECT_EQ(rec.Count("Step"), steps);
        }
        const int questions = rec.Checks();

        std::unique_ptr<CImage> img;
        std::vector<std::uint8_t> atQuestion;
        std::string what;
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& cancel, int n) {
                img = Slabs(*type);
                atQuestion.clear();
                cancel.OnCheck([&](int k) {
                    if (k == n) atQuestion = telvtest::BufferByteVector(*img);
                });
                Xelo::CMorphology m;
                m.SetProgress(&cancel);
                what = "not cancelled";
                try {
                    m.Erosion(*img, Lines3(), c_edge);
                } catch (const TELV::CException& e) {
                    what = e.what();
                }
            },
            [&](telvtest::RecordingProgress& cancel, int n) {
                EXPECT_NE(what.find("The run was cancelled."), std::string::npos) << what;
                EXPECT_EQ(cancel.Checks(), n);  // ends at the question
                EXPECT_EQ(cancel.Count("Finish"), 0);
                EXPECT_EQ(telvtest::BufferByteVector(*img), atQuestion);  // nothing filtered after it
            });
        EXPECT_EQ(cancelled, questions);
    }
}

// A pass steps once per block of pixels whatever the lengths of its lines:
// a line longer than a block gives all its blocks at once.
TEST(MorphologyCancel, LineStepsAddUpOverLinesOfAnyLength) {
    struct Case {
        std::vector<std::int64_t> lines;
        int steps;
    };
    const std::int64_t B = Xelo::CLineSteps::c_nPixels;
    const Case cases[] = {{{1}, 1},           {{B}, 1},         {{B - 1, 1}, 1}, {{B, 1}, 2},
                          {{3 * B + 5}, 4},   {{B / 2, B / 2, B / 2}, 2}, {{}, 0}};
    for (const Case& c : cases) {
        telvtest::RecordingProgress rec;
        std::int64_t pixels = 0;
        {
            Xelo::CRunSteps run(&rec, 0, "", "test");
            Xelo::CLineSteps steps(&run);
            for (std::int64_t n : c.lines) {
                steps.LineDone(n);
                pixels += n;
            }
            steps.PassDone();
        }
        EXPECT_EQ(rec.StepsDone(), c.steps) << pixels;
        EXPECT_EQ(rec.StepsDone(), Xelo::CLineSteps::StepsOfPass(pixels)) << pixels;
    }
}

}  // namespace morphcancel
