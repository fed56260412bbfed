// The cancel points of the convexify run inside each object's work: a step
// once its points are loaded, once its hull is computed and per plane of its
// box painted, each asked for. On a binary volume (one object, the whole
// box), a label volume of boxes of different heights and a label plane:
// uncancelled, the steps add up to the total, no two reports go without a
// question and the run asks once per step and once more at most, and the
// hulls are those of a run without a sink; cancelled after its n-th
// question, for every n an uncancelled run reaches, it answers 0 there and
// paints and reports nothing after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "ZarnNumeric/CConvexHullComputer.h"
#include "algpak_zarnlib/Topology/ConvexifyObjects.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"

using namespace TELV;
using telvtest::At;

namespace convexifycancel {

std::unique_ptr<CImage> Binary() {
    const CSize size(23, 17, 11);
    auto img = std::make_unique<CImage>(IMAGE_BINARY_FG, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x)
                At<std::uint8_t>(*img, x, y, z) = ((x * 4 + y + z * 8) & 31) >= 16 ? 1 : 0;
    return img;
}

// Four L-shaped objects of different heights (each has a hull to fill).
std::unique_ptr<CImage> Labels(bool plane) {
    const CSize size = plane ? CSize(23, 17) : CSize(23, 17, 11);
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, size);
    const std::int64_t nz = plane ? 1 : size.z;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                const int l = 1 + static_cast<int>(x / 12) + 2 * static_cast<int>(y / 9);
                const std::int64_t lx = x % 12, ly = y % 9;
                const bool inL = lx > 0 && ly > 0 && (lx < 3 || ly < 3);
                const bool on = inL && (plane || (z > 0 && z < 3 + 2 * l));
                At<std::uint8_t>(*img, x, y, z) = on ? static_cast<std::uint8_t>(l) : 0;
            }
    CZarnHeaderTools::SetNumberOfLabels(*img, 5);
    return img;
}

std::vector<std::uint8_t> Bytes(const CImage& img) {
    const std::uint8_t* p = img.Buffer().Ptr();
    return std::vector<std::uint8_t>(p, p + img.Buffer().Size());
}

struct StCase {
    const char* name;
    std::function<std::unique_ptr<CImage>()> make;
};

TEST(ConvexifyCancel, StepsInsideEachObjectAndEveryQuestionEndsTheRun) {
    telvtest::StreamCapture quiet(std::cerr);
    const StCase cases[] = {{"binary", &Binary},
                            {"labels", [] { return Labels(false); }},
                            {"label plane", [] { return Labels(true); }}};
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = c.make();
        CImage plain(in->Type(), in->Size());
        const std::uint32_t count = zarn::ConvexifyLabeledObjects(*in, plain, "");
        ASSERT_GT(count, 1u);
        ASSERT_NE(Bytes(plain), Bytes(*in)) << "the fixture has no hull to fill";
        if (in->Type() == IMAGE_BINARY_FG) {
            // The hull painted over the whole box at once.
            CImage whole(in->Type(), in->Size());
            std::copy_n(in->Buffer().Ptr(), in->Buffer().Size(), whole.Buffer().Ptr());
            const CSize& s = in->Size();
            CConvexHullComputer hull(3);
            hull.loadPointsFromImageBox(*in, 1, 0, 0, 0, int(s.x), int(s.y), int(s.z));
            hull.compute();
            hull.paintConvexHullToImage(whole, CConvexHullComputer::CBox{0, 0, 0, int(s.x), int(s.y), int(s.z)}, 1);
            EXPECT_EQ(Bytes(plain), Bytes(whole)) << "the planes painted one by one differ from the whole box";
        }

        telvtest::RecordingProgress whole;
        whole.RecordIsCanceled(true);
        CImage out(in->Type(), in->Size());
        EXPECT_EQ(zarn::ConvexifyLabeledObjects(*in, out, "", &whole), count);
        EXPECT_EQ(Bytes(out), Bytes(plain));
        ASSERT_EQ(whole.Count("Start"), 1);
        EXPECT_EQ(whole.StepsDone(), whole.Total()) << "the steps do not add up to the total";
        const int steps = whole.Count("Step");
        // Two steps and a plane's each per object: more than one per object.
        const std::int64_t objects = count - 1;
        EXPECT_GE(steps, 3 * objects);
        if (in->Size().Dim() == 3) {
            EXPECT_GE(steps, objects * 2 + in->Size().z - 2);
        }
        EXPECT_LE(whole.MostStepsWithoutAQuestion(), 1) << "two reports without a question between them";
        EXPECT_LE(whole.Checks(), steps + 1) << "more questions than steps";
        const int checks = whole.Checks();

        std::unique_ptr<CImage> cut;
        std::vector<std::uint8_t> atCancel;
        std::uint32_t painted = 0;
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink, int n) {
                cut = std::make_unique<CImage>(in->Type(), in->Size());
                atCancel.clear();
                sink.OnCheck([&](int k) {
                    if (k == n) atCancel = Bytes(*cut);
                });
                painted = zarn::ConvexifyLabeledObjects(*in, *cut, "", &sink);
            },
            [&](telvtest::RecordingProgress& sink, int n) {
                EXPECT_EQ(painted, 0u) << "the run went on to its end";
                EXPECT_EQ(sink.Checks(), n) << "the run asked again after the cancel";
                EXPECT_EQ(sink.Reports(), sink.ReportsAtCancel()) << "work was reported after the cancel";
                EXPECT_EQ(Bytes(*cut), atCancel) << "pixels were painted after the cancel";
                EXPECT_EQ(sink.Count("Finish"), 0);
            });
        EXPECT_EQ(cancelled, checks);
    }
}

}  // namespace convexifycancel
