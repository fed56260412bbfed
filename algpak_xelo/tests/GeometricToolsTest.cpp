// The geometric tools by name ("Crop", "AutoCrop", "Padding",
// "AxisPermutation", "Shrinking") on in-memory documents: sizes, pixels,
// histories, labels, attributes and the lines they write, their persistent
// parameters, and failures that leave as failures without an answer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "algpak_xelo/CAutoCropPlugin.h"
#include "algpak_xelo/CAxisPermutationPlugin.h"
#include "algpak_xelo/CCropPlugin.h"
#include "algpak_xelo/CShrinkPlugin.h"
#include "Xelo/Algorithm/Measurement/ObjectFeatures.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"

namespace geometrictoolstest {

namespace {

using namespace TELV;
using telvtest::At;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using u8 = std::uint8_t;
using u16 = std::uint16_t;

using xelotest::History;

// Gives the stored range as {minimum, maximum}, and an empty vector when the header has no such
// entry. Callers use the empty result to tell an image without a range from one whose range
// happens to be {0, 0}.
std::vector<double> MinMax(const CImage& image) {
    CValueVector v;
    if (!CZarnHeaderTools::GetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.c_str(), v)) return {};
    return {v.Entry(CValue_Key(0), true)->Double(), v.Entry(CValue_Key(1), true)->Double()};
}

// Returns 0 when the header holds no label count, so a stored count of 0 and a missing one look
// the same here. The tests therefore store counts above 0.
std::uint64_t Labels(const CImage& image) {
    std::uint64_t n = 0;
    return CZarnHeaderTools::GetNumberOfLabels(image, n) ? n : 0;
}

// Empty when the image has no spacing. The z value is dropped for images that are not 3-D, so a
// plane is compared with two numbers and a volume with three.
std::vector<double> Spacing(const CImage& image) {
    double x = -1, y = -1, z = -1;
    if (!CZarnHeaderTools::GetSpacing(image, x, y, z)) return {};
    return image.Size().Dim() == 3 ? std::vector<double>{x, y, z} : std::vector<double>{x, y};
}

// Stores each pair as a long value. Parameters set earlier stay in the runner, so a test that
// wants a map without some key must call ClearParameters first.
void Longs(CPluginRunner& run, std::initializer_list<std::pair<const char*, std::int32_t>> values) {
    for (const auto& [key, v] : values) run.SetParameter(key, new CValueLong(v));
}

// A GetData that must fail: the exception and the line written; no answer.
telvtest::ThrownEx Failing(CPluginRunner& run) {
    // Expects Update to have been called already. Clearing the errors first means that Errors()
    // afterwards holds what this GetData wrote and nothing from the earlier steps, which lets
    // callers compare the whole text for equality.
    run.ClearErrors();
    // The count is compared with its value before the call, not with zero, so the helper also
    // works on a runner that has already answered, as in the AutoCrop test that fails after a
    // successful run.
    const std::size_t before = run.OutputCount();
    const auto t = telvtest::Capture([&] { run.GetData(); });
    // EXPECT rather than ASSERT: gtest's fatal assertions return without a value and can't be used
    // in a function that returns one. The caller gets t even after a failed check.
    EXPECT_TRUE(t.family) << t.other;
    EXPECT_EQ(run.OutputCount(), before);
    return t;
}

// The standard-error line of a caught TELV exception.
std::string TelvLine(const char* tool, const telvtest::ThrownEx& t) {
    // Fits refusals raised as TELV::CException, whose line quotes t.formatted. Refusals that come
    // up from the Xelo library are logged with another class name and with t.what, so those tests
    // build their line by hand.
    return std::string(tool) + " catches an TELV::CException \"" + t.formatted + "\"\n";
}

// ---- Crop ---------------------------------------------------------------------------

CPluginRunner Crop(std::unique_ptr<CImage> image, std::optional<std::string> label = std::string("scan")) {
    // Sets the image and label but no box. The caller adds the six borders and then calls Run, or
    // Update and GetData in turn. A label of nullopt leaves the document without one.
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Crop");
    run.SetImage(std::move(image), label);
    return run;
}

// The parameters name the first and the last pixel kept, while the history writes a half-open box.
// Left 2 and right 5 become x from 2 to 6 and a width of 4; top 1 and bottom 3 become y from 1 to
// 4 and a height of 3.
TEST(CropTool, BoxesAndHistories) {
    // The six numbers are left, right, top, bottom, front and back in that order; want is the
    // expected output size.
    struct Case {
        CSize size;
        std::int32_t l, r, t, b, f, k;
        CSize want;
        std::string history;
    };
    // With all borders at 0 the box still holds one pixel, because the last index is inclusive: 0
    // to 0 + 1 on each axis.
    const Case cases[] = {
        {CSize(4, 4, 4), 0, 0, 0, 0, 0, 0, CSize(1, 1, 1), "Crop((0,0,0) -> (1,1,1))"},
        {CSize(8, 5, 3), 2, 5, 1, 3, 0, 0, CSize(4, 3, 1), "Crop((2,1,0) -> (6,4,1))"},
        {CSize(5, 6), 1, 2, 0, 4, 7, 9, CSize(2, 5), "Crop((1,0) -> (3,5))"},  // front/back ignored
        {CSize(5, 6), 0, 4, 0, 5, 0, 0, CSize(5, 6), "Crop((0,0) -> (5,6))"},  // right = width - 1
    };
    for (const Case& c : cases) {
        std::vector<u16> v;
        // Every pixel's value is its own index, so one pixel tells where the cut began. In the 8 x
        // 5 x 3 case the corner (2,1,0) holds 2 + 8 * 1 = 10.
        for (std::int64_t i = 0; i < c.size.x * c.size.y * c.size.z; ++i) v.push_back(static_cast<u16>(i));
        auto image = MakeImage<u16>(IMAGE_GREY_16, c.size, v);
        // An entry that is there beforehand shows that the crop appends to the history, separated
        // by a blank, and doesn't replace it.
        CZarnHeaderTools::AddToHistory(*image, "load");
        // Taken before the pointer is moved into the runner. Moving a unique_ptr doesn't relocate
        // the image, so the reference stays good while the runner holds the input.
        const CImage& in = *image;
        CPluginRunner run = Crop(std::move(image));
        Longs(run, {{"left", c.l}, {"right", c.r}, {"top", c.t}, {"bottom", c.b}, {"front", c.f}, {"back", c.k}});
        ASSERT_TRUE(run.Run());
        ASSERT_EQ(run.OutputCount(), 1u);
        const CImage& out = run.Output();
        EXPECT_EQ(out.Size(), c.want) << c.history;
        EXPECT_EQ(out.Type(), IMAGE_GREY_16);
        EXPECT_EQ(History(out), "load " + c.history);
        // A plane ignores front, so its slice index must be 0 here; using c.f would address slice
        // 7 of the 5 x 6 image. The values differ per pixel, so equality proves the corner.
        EXPECT_EQ(At<u16>(out, 0, 0, 0), At<u16>(in, c.l, c.t, c.size.Dim() == 3 ? c.f : 0));
        EXPECT_EQ(run.OutputLabel(), "scan");
        EXPECT_EQ(run.Errors(), "");
    }
}

// Bad boxes pass both Test and Update and are refused in GetData, where the box first meets the
// image size.
TEST(CropTool, FailuresAreReportedAndLeaveNoAnswer) {
    struct Case {
        std::int32_t l, r;
        std::string what;
    };
    // The image is 5 wide, so valid indices end at 4. Right 5 gives a box end of 6, past the edge.
    // Left 5 with right 2 gives a width of 3 - 5 = -2, which has its own message. Left 5 with
    // right 4 gives a width of 0 and falls under the boundary message.
    const Case cases[] = {{0, 5, "inconsistent boundary parameters"},  // right = width
                          {5, 2, "Cannot create an image with negative size!"},
                          {5, 4, "inconsistent boundary parameters"},
                          {0, 2000000000, "inconsistent boundary parameters"}};  // no huge output first
    for (const Case& c : cases) {
        CPluginRunner run = Crop(MakeImage<u8>(IMAGE_GREY_8, CSize(5, 5), {1}));
        Longs(run, {{"left", c.l}, {"right", c.r}, {"top", 0}, {"bottom", 1}});
        ASSERT_TRUE(run.Test());
        // Outside any capture on purpose: an exception at this point would end the test, so the
        // refusal has to come from the GetData inside Failing.
        run.Update();
        const auto t = Failing(run);
        EXPECT_EQ(t.what, c.what);
        EXPECT_EQ(run.Errors(), TelvLine("CropPlugin", t));
    }
    // Before the first parameters the box is empty: the extraction refuses it.
    CPluginRunner empty = Crop(MakeImage<u8>(IMAGE_GREY_8, CSize(5, 5), {1}));
    empty.Update();
    // ("parameters" is missing: the box stays (0,0,0)-(0,0,0).)
    EXPECT_EQ(Failing(empty).what, "inconsistent boundary parameters");
}

// The plugin keeps its box between updates. Borders that are given replace the first corner, and
// the second corner is raised by one on each update, whether or not its border was given again.
TEST(CropTool, BoxPersistsAndGrowsWithEveryUpdate) {
    Xelo::CCropPlugin* crop = nullptr;
    CPluginRunner run = Crop(MakeImage<u8>(IMAGE_GREY_8, CSize(9, 9, 9), {1}));
    // The runner hands out the plugin's base class; the cast is needed to read Box(), and the
    // check after it stops the test if the name led to another class.
    crop = dynamic_cast<Xelo::CCropPlugin*>(&run.Plugin());
    ASSERT_NE(crop, nullptr);
    Longs(run, {{"left", 1}, {"right", 3}, {"top", 1}, {"bottom", 3}, {"front", 1}, {"back", 3}});
    run.Update();
    // Each last index of 3 is stored as the exclusive end 3 + 1 = 4.
    EXPECT_EQ(crop->Box().Point1(), CPos(4, 4, 4));
    // A "right" of another kind is ignored; every corner of Point1 still moves up by one.
    run.ClearParameters();
    // Stored as a double, not a long. Had it been read, the end in x would be 2 + 1 = 3; instead
    // the old end 4 moves on to 5.
    run.SetParameter("right", new CValueDouble(2.0));
    run.SetParameter("top", new CValueLong(2));
    run.Update();
    // Only top was replaced, from 1 to 2. Left and front keep the 1 of the first update although
    // the parameter map no longer holds them.
    EXPECT_EQ(crop->Box().Point0(), CPos(1, 2, 1));
    EXPECT_EQ(crop->Box().Point1(), CPos(5, 5, 5));
    run.GetData();
    EXPECT_EQ(History(run.Output()), "Crop((1,2,1) -> (5,5,5))");
    // GetData changes nothing: a second answer is the same cut.
    run.GetData();
    ASSERT_EQ(run.OutputCount(), 2u);
    // The box (1,2,1) to (5,5,5) spans 4, 3 and 4 pixels. A GetData that moved the end again would
    // give 5 x 4 x 5 here.
    EXPECT_EQ(run.Output(1).Size(), CSize(4, 3, 4));
}

TEST(CropTool, LabelsAttributesAndFloatRange) {
    // No label: "CropOutput".
    CPluginRunner unnamed = Crop(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 3), {1}), std::nullopt);
    // Both borders are inclusive, so this keeps a 2 x 2 corner; front and back may be left out for
    // a plane.
    Longs(unnamed, {{"left", 0}, {"right", 1}, {"top", 0}, {"bottom", 1}});
    ASSERT_TRUE(unnamed.Run());
    EXPECT_EQ(unnamed.OutputLabel(), "CropOutput");

    // The cut-out's own range, label count and maximum distance.
    auto f = MakeImage<float>(IMAGE_GREY_F, CSize(4, 4, 2), {-100.0f});
    // The list {-100} fills the whole volume, since MakeImage repeats its values. These four
    // pixels are the ones that will be cut out, while the 1000 at (3,3,1) lies outside the cut in
    // every axis.
    At<float>(*f, 1, 1, 0) = 2.5f;
    At<float>(*f, 2, 1, 0) = 7.0f;
    At<float>(*f, 1, 2, 0) = 2.5f;
    At<float>(*f, 2, 2, 0) = 2.5f;
    At<float>(*f, 3, 3, 1) = 1000.0f;
    CZarnHeaderTools::SetNumberOfLabels(*f, 12);
    CZarnHeaderTools::SetMaxDistance(*f, 4.5);
    // The header range covers the whole input. If the crop merely copied it, the output would
    // report -100 to 1000 instead of the 2.5 to 7 that the cut holds.
    CZarnHeaderTools::SetMetaInfo(*f, CZarnHeaderTools::c_sMetaMinMax.c_str(),
                                  CValueVector(new CValueDouble(-100), new CValueDouble(1000)));
    CPluginRunner run = Crop(std::move(f));
    Longs(run, {{"left", 1}, {"right", 2}, {"top", 1}, {"bottom", 2}, {"front", 0}, {"back", 0}});
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(MinMax(run.Output()), (std::vector<double>{2.5, 7.0}));
    // The label count is taken over as it stands and isn't recomputed from the remaining pixels:
    // 12 stays 12 although the cut holds no such value.
    EXPECT_EQ(Labels(run.Output()), 12u);
    double d = 0;
    EXPECT_TRUE(CZarnHeaderTools::GetMaxDistance(run.Output(), d));
    EXPECT_EQ(d, 4.5);
}

// Covers what Test accepts by pixel type and dimension, and how the tool behaves when no image is
// there at all.
TEST(CropTool, TestParametersAndMissingInput) {
    struct Case {
        std::unique_ptr<CImage> image;
        bool accepted;
    };
    // Binary and float images with two or three dimensions pass. The one-dimensional image, the
    // boolean one and the RGB one are refused. The array isn't const because each image is moved
    // out of its case.
    Case cases[] = {{MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2), {1}), true},
                    {MakeImage<float>(IMAGE_GREY_F, CSize(2, 2, 2), {1}), true},
                    {MakeImage<u8>(IMAGE_GREY_8, CSize(4), {1}), false},
                    {MakeImage<u8>(IMAGE_BOOL, CSize(2, 2), {1}), false},
                    {std::make_unique<CImage>(IMAGE_RGB_8, CSize(2, 2)), false}};
    for (Case& c : cases) {
        CPluginRunner run = Crop(std::move(c.image));
        EXPECT_EQ(run.Test(), c.accepted);
    }
    // No focused document at all: refused, and a GetData answers nothing.
    CPluginRunner none = CPluginRunner::ByName("algpak_xelo::Crop");
    EXPECT_FALSE(none.Test());
    Longs(none, {{"left", 0}, {"right", 0}, {"top", 0}, {"bottom", 0}});
    none.Update();
    // A missing document isn't an error for GetData: it returns without a throw, an output or a
    // line, unlike a bad box, which throws and writes one.
    EXPECT_NO_THROW(none.GetData());
    EXPECT_EQ(none.OutputCount(), 0u);
    EXPECT_EQ(none.Errors(), "");
}

// ---- AutoCrop -----------------------------------------------------------------------

std::unique_ptr<CImage> Dot() {
    auto image = MakeImage<u8>(IMAGE_GREY_8, CSize(10, 10, 10), {0});
    // A single bright voxel with three different coordinates, so that a mix-up of axes would show
    // in the box and in the history.
    At<u8>(*image, 3, 4, 5) = 200;
    return image;
}

CPluginRunner AutoCrop(std::unique_ptr<CImage> image, std::int32_t distance, double threshold) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::AutoCrop");
    run.SetImage(std::move(image), "scan");
    // Both parameters are set here because Update refuses a map that lacks one of them; the last
    // part of RefusalsInTheirOrder builds its runner by hand for that reason.
    run.SetParameter("distance", new CValueLong(distance));
    run.SetParameter("min_grayvalue", new CValueDouble(threshold));
    return run;
}

// The found box is widened by the distance on all sides and then clipped to the image; the history
// gives the final box, half-open.
TEST(AutoCropTool, BoxesWidenedAndClamped) {
    struct Case {
        std::int32_t distance;
        double threshold;
        CSize size;
        std::string history;
    };
    // Distance 2 turns (3,4,5)->(4,5,6) into (1,2,3)->(6,7,8), which is 5 pixels long per axis.
    // Distance 50 would leave the image on both sides and is clipped to 0 and 10. The history
    // gives the threshold 100.9 as 100 for this 8-bit image.
    const Case cases[] = {{0, 100, CSize(1, 1, 1), "AutoCrop(mingray=100,disttoborder=0,(3,4,5)->(4,5,6))"},
                          {2, 100, CSize(5, 5, 5), "AutoCrop(mingray=100,disttoborder=2,(1,2,3)->(6,7,8))"},
                          {50, 100, CSize(10, 10, 10), "AutoCrop(mingray=100,disttoborder=50,(0,0,0)->(10,10,10))"},
                          {0, 100.9, CSize(1, 1, 1), "AutoCrop(mingray=100,disttoborder=0,(3,4,5)->(4,5,6))"},
                          {1, 199, CSize(3, 3, 3), "AutoCrop(mingray=199,disttoborder=1,(2,3,4)->(5,6,7))"}};
    for (const Case& c : cases) {
        CPluginRunner run = AutoCrop(Dot(), c.distance, c.threshold);
        ASSERT_TRUE(run.Run());
        ASSERT_EQ(run.OutputCount(), 1u);
        EXPECT_EQ(run.Output().Size(), c.size);
        EXPECT_EQ(History(run.Output()), c.history);
        EXPECT_EQ(run.OutputLabel(), "scan");
    }
    // 2-D images: the rectangle and its corner text.
    auto flat = MakeImage<u16>(IMAGE_GREY_16, CSize(6, 5), {0});
    // The two pixels are opposite extremes: x runs from 2 to 4 and y from 1 to 3, giving
    // (2,1)->(5,4). No object pixel lies at the box's own first corner, so the box must be joined
    // from both.
    At<u16>(*flat, 4, 1) = 9;
    At<u16>(*flat, 2, 3) = 9;
    CPluginRunner run = AutoCrop(std::move(flat), 0, 8);
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Output().Size(), CSize(3, 3));
    EXPECT_EQ(History(run.Output()), "AutoCrop(mingray=8,disttoborder=0,(2,1)->(5,4))");
    // Binary images: threshold 0, whatever is asked.
    auto bin = MakeImage<u8>(IMAGE_BINARY_FG, CSize(4, 4, 4), {0});
    // The threshold of 1000 asked for below would be refused on an 8-bit grey image as beyond 255.
    // On a binary image it is replaced by 0, so the voxel of 1 is found and the history says
    // mingray=0.
    At<u8>(*bin, 1, 2, 3) = 1;
    CPluginRunner b = AutoCrop(std::move(bin), 0, 1000);
    ASSERT_TRUE(b.Run());
    EXPECT_EQ(History(b.Output()), "AutoCrop(mingray=0,disttoborder=0,(1,2,3)->(2,3,4))");
}

// Object pixels lie above the number given, not above its nearest value of
// the pixel type: on float images 1 - 1e-8 and 0.1 keep the pixels of 1 and
// of 0.1f (both above those numbers), while 1 and 1 + 1e-8 leave a pixel of 1
// out; on 8 bits 2.9 keeps a pixel of 3. The history writes the threshold as
// before.
TEST(AutoCropTool, ObjectPixelsLieAboveTheNumberGiven) {
    // flt chooses a float image over an 8-bit one, pixel is the value of the one candidate voxel,
    // and found tells whether a box is expected.
    struct Case {
        bool flt;
        float pixel;
        double threshold;
        bool found;
    };
    // As a float, 0.1 is about 0.1000000015, a little more than the double 0.1. That's why this
    // pixel lies above 0.1 but not above its own value widened to double.
    const float tenth = 0.1f;
    // Floats just below 1 are about 6e-8 apart, so 1 - 1e-8 becomes exactly 1 when narrowed to
    // float. A comparison in the pixel type would then lose the pixel of 1; the first case catches
    // that.
    const Case cases[] = {{true, 1.0f, 1.0 - 1e-8, true}, {true, 1.0f, 1.0, false},     {true, 1.0f, 1.0 + 1e-8, false},
                          {true, tenth, 0.1, true},        {true, tenth, double(tenth), false},
                          {true, -2.0f, -2.0 - 1e-9, true}, {false, 3, 2.9, true},      {false, 3, 3.0, false},
                          {false, 255, 254.5, true}};
    for (const Case& c : cases) {
        // to_string writes six decimals, so the three cases around 1 carry the same trace text;
        // tell them apart by their expected result.
        SCOPED_TRACE(std::to_string(c.pixel) + " above " + std::to_string(c.threshold));
        std::unique_ptr<CImage> image;
        if (c.flt) {
            // The background of -5 lies below every float threshold in the table, the lowest being
            // just under -2, so the one voxel set next is the sole candidate.
            image = MakeImage<float>(IMAGE_GREY_F, CSize(4, 3, 2), {-5.0f});
            At<float>(*image, 2, 1, 1) = c.pixel;
        } else {
            image = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 3, 2), {0});
            At<u8>(*image, 2, 1, 1) = static_cast<u8>(c.pixel);
        }
        CPluginRunner run = AutoCrop(std::move(image), 0, c.threshold);
        bool found = false;
        // Finding nothing leaves Run as an exception, and found then keeps its false. Another
        // refusal, such as one about the value range, would also leave found false, so the message
        // is checked as well.
        try {
            found = run.Run() && run.OutputCount() == 1u;
        } catch (const TELV::CException& e) {
            EXPECT_NE(std::string(e.what()).find("No object found!"), std::string::npos) << e.what();
        }
        EXPECT_EQ(found, c.found);
        if (found) {
            // One voxel above the threshold and a distance of 0 give a box of exactly one pixel.
            EXPECT_EQ(run.Output().Size(), CSize(1, 1, 1));
        }
    }
    CPluginRunner text = AutoCrop(MakeImage<float>(IMAGE_GREY_F, CSize(2, 1), {0.0f, 1.0f}), 0, 1.0 - 1e-8);
    ASSERT_TRUE(text.Run());
    // The threshold 1 - 1e-8 is printed with rounding as 1, yet the pixel of value 1 at x = 1 was
    // kept. The text therefore can't be used to repeat the search exactly.
    EXPECT_EQ(History(text.Output()), "AutoCrop(mingray=1,disttoborder=0,(1,0)->(2,1))");
}

// Each case has one expected message, and where two things are wrong at once the message shows
// which check comes first. An RGB image with distance -1 reports the distance; with distance 0 it
// reports the type.
TEST(AutoCropTool, RefusalsInTheirOrder) {
    struct Case {
        std::unique_ptr<CImage> image;
        std::int32_t distance;
        double threshold;
        std::string what;
    };
    // Every comparison with NaN is false, so an image full of NaN must end as one without an
    // object instead of yielding a box.
    auto floats = MakeImage<float>(IMAGE_GREY_F, CSize(3, 3), {std::numeric_limits<float>::quiet_NaN()});
    // The type's largest value is itself allowed as a threshold: 255 passes the range check on 8
    // bits and then finds nothing above it, while 300, or 65535.5 on 16 bits, fails the check.
    // Infinity is refused with a message of its own, not as a range error.
    Case cases[] = {
        {Dot(), 0, 200, "No object found!"},  // equal to the threshold: no object
        {Dot(), 0, 300, "start grayvalue '300' must be lower than maximal grayvalue of datatype range '255'!"},
        {Dot(), 0, -1, "threshold '-1' must be greater than minimal grayvalue of datatype range '0'!"},
        {Dot(), 0, 255, "No object found!"},  // the bound itself is accepted
        {MakeImage<u16>(IMAGE_GREY_16, CSize(2, 2), {0}), 0, 65535.5,
         "start grayvalue '65535.5' must be lower than maximal grayvalue of datatype range '65535'!"},
        {MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {0}), 0, 1e39,
         "start grayvalue '1e+39' must be lower than maximal grayvalue of datatype range '3.40282e+38'!"},
        {MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {0}), 0, -1e39,
         "threshold '-1e+39' must be greater than minimal grayvalue of datatype range '-3.40282e+38'!"},
        {MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {0}), 0, std::numeric_limits<double>::infinity(),
         "'inf' is not a valid grayvalue."},
        {std::move(floats), 0, 0, "No object found!"},  // NaN is never above the threshold
        {Dot(), -2, 100, "Negative distances not supported by auto crop, distance was '-2'."},
        // The distance is checked before the pixel type.
        {std::make_unique<CImage>(IMAGE_RGB_8, CSize(2, 2)), -1, 0,
         "Negative distances not supported by auto crop, distance was '-1'."},
        {std::make_unique<CImage>(IMAGE_RGB_8, CSize(2, 2)), 0, 0, "unsupported image type"},
    };
    for (Case& c : cases) {
        CPluginRunner run = AutoCrop(std::move(c.image), c.distance, c.threshold);
        // Negative distances and impossible thresholds are accepted by Update; their checks run in
        // GetData, with the image at hand.
        run.Update();
        const auto t = Failing(run);
        EXPECT_EQ(t.what, c.what);
        // The exception carries the plugin's name as its function, the same name that opens the
        // line on standard error.
        EXPECT_EQ(t.function, "AutoCropPlugin");
        EXPECT_EQ(run.Errors(), TelvLine("AutoCropPlugin", t));
    }
    // Both parameters are required.
    CPluginRunner missing = CPluginRunner::ByName("algpak_xelo::AutoCrop");
    missing.SetImage(Dot());
    missing.SetParameter("distance", new CValueLong(3));
    // Here the exception leaves Update itself, so Failing, which calls GetData, can't be used.
    const auto t = telvtest::Capture([&] { missing.Update(); });
    EXPECT_EQ(t.what, "No entry found for key 'min_grayvalue'.");
    EXPECT_EQ(missing.Errors(), TelvLine("AutoCropPlugin", t));
}

// Contrasts with Crop: the float range stored in the output is that of the whole input, not that
// of the pixels cut out.
TEST(AutoCropTool, FloatRangeOfTheWholeInputAndKeptBox) {
    auto f = MakeImage<float>(IMAGE_GREY_F, CSize(5, 5, 5), {1.0f});
    // The -3 lies outside the box yet must become the lower bound. The NaN must not spoil the
    // computed range; the header holds none, so the tool has to find it from the pixels.
    At<float>(*f, 0, 0, 0) = -3.0f;
    At<float>(*f, 4, 4, 4) = 9.0f;
    At<float>(*f, 3, 4, 4) = 6.0f;
    At<float>(*f, 2, 2, 2) = std::numeric_limits<float>::quiet_NaN();
    CZarnHeaderTools::SetNumberOfLabels(*f, 3);
    CPluginRunner run = AutoCrop(std::move(f), 0, 5);
    ASSERT_TRUE(run.Run());
    // Above 5 lie the 6 at (3,4,4) and the 9 at (4,4,4), neighbours along x, hence 2 x 1 x 1.
    EXPECT_EQ(run.Output().Size(), CSize(2, 1, 1));
    EXPECT_EQ(MinMax(run.Output()), (std::vector<double>{-3.0, 9.0}));
    EXPECT_EQ(Labels(run.Output()), 3u);
    EXPECT_EQ(History(run.Output()), "AutoCrop(mingray=5,disttoborder=0,(3,4,4)->(5,5,5))");
    // A search that finds nothing keeps the last box.
    auto* tool = dynamic_cast<Xelo::CAutoCropPlugin*>(&run.Plugin());
    ASSERT_NE(tool, nullptr);
    // 100 is above the largest pixel, 9, so the coming search finds nothing. Code that reads Box()
    // after such a failure sees the result of the last successful search.
    run.SetParameter("min_grayvalue", new CValueDouble(100.0));
    run.Update();
    Failing(run);
    EXPECT_EQ(tool->Box().Point0(), CPos(3, 4, 4));
    EXPECT_EQ(tool->Box().Point1(), CPos(5, 5, 5));
}

// ---- Padding ------------------------------------------------------------------------

CPluginRunner Padding(std::unique_ptr<CImage> image, std::vector<std::int32_t> margins, double value) {
    // margins must hold six entries in the order lower and upper x, lower and upper y, lower and
    // upper z; the loop below reads exactly six without checking the size.
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Padding");
    run.SetImage(std::move(image), "scan");
    const char* keys[] = {"LowerX", "UpperX", "LowerY", "UpperY", "LowerZ", "UpperZ"};
    for (int i = 0; i < 6; ++i) run.SetParameter(keys[i], new CValueLong(margins[i]));
    // Passed as a double for every pixel type; the tool converts it to the type of the image, so
    // 3.7 is a legal request for a 16-bit image.
    run.SetParameter("Value", new CValueDouble(value));
    return run;
}

// Output size is the input size plus both margins per axis. A plane given a margin in z becomes a
// volume and needs a z spacing that the input didn't have.
TEST(PaddingTool, MarginsValuesAndHistories) {
    CPluginRunner run = Padding(MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4, 4), {1}), {1, 2, 0, 0, 0, 0}, 7);
    ASSERT_TRUE(run.Run());
    const CImage& out = run.Output();
    // Along x that makes 1 + 4 + 2 = 7: column 0 is margin, columns 1 to 4 are the copy, and
    // columns 5 and 6 are margin again.
    EXPECT_EQ(out.Size(), CSize(7, 4, 4));
    EXPECT_EQ(At<u8>(out, 0, 2, 3), 7);
    EXPECT_EQ(At<u8>(out, 5, 0, 0), 7);
    EXPECT_EQ(At<u8>(out, 6, 3, 1), 7);
    EXPECT_EQ(At<u8>(out, 1, 3, 1), 1);
    // Lower margins are written with a minus sign in front, which gives -0 for an empty one; the
    // history is compared as text, so the sign matters.
    EXPECT_EQ(History(out), "Pad((-1,-0,-0), (2,0,0), 7)");
    EXPECT_EQ(run.OutputLabel(), "scan");

    // An empty spacing vector means that the spacing isn't checked for that case, not that none is
    // expected.
    struct Case {
        std::unique_ptr<CImage> image;
        std::vector<std::int32_t> margins;
        double value;
        std::string history;
        std::vector<double> spacing;
        CSize size;
    };
    auto spaced = MakeImage<u8>(IMAGE_GREY_8, CSize(3, 2), {4});
    // For the new z axis the tool takes the mean of the other two: (2 + 4) / 2 = 3. The square
    // plane keeps 0.5, and a plane without spacing gets 1 on all three axes.
    CZarnHeaderTools::SetSpacing(*spaced, 2.0, 4.0, 0.0);
    auto square = MakeImage<u8>(IMAGE_GREY_8, CSize(3, 2), {4});
    CZarnHeaderTools::SetSpacing(*square, 0.5, 0.5, 0.0);
    // The last three cases show how the history writes the value: 3.7 as 3 for 16 bits, -1 as
    // 4294967295, which is -1 wrapped to 32 unsigned bits, and 2.5 unchanged for a float image.
    Case cases[] = {
        {MakeImage<u8>(IMAGE_GREY_8, CSize(3, 2), {4}), {1, 2, 0, 0, 0, 0}, 7, "Pad((-1,-0,-0), (2,0,0), 7)", {}, CSize(6, 2)},
        {MakeImage<u8>(IMAGE_GREY_8, CSize(3, 2), {4}), {0, 0, 1, 0, 1, 1}, 0, "Pad((-0,-1,-1), (0,0,1), 0)",
         {1, 1, 1}, CSize(3, 3, 3)},
        {std::move(spaced), {0, 0, 0, 0, 1, 1}, 0, "Pad((-0,-0,-1), (0,0,1), 0)", {2, 4, 3}, CSize(3, 2, 3)},
        {std::move(square), {0, 0, 0, 0, 0, 1}, 0, "Pad((-0,-0,-0), (0,0,1), 0)", {0.5, 0.5, 0.5}, CSize(3, 2, 2)},
        {MakeImage<u16>(IMAGE_GREY_16, CSize(2, 2), {4}), {1, 0, 0, 0, 0, 0}, 3.7, "Pad((-1,-0,-0), (0,0,0), 3)", {},
         CSize(3, 2)},
        {MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {4}), {1, 0, 0, 0, 0, 0}, -1, "Pad((-1,-0,-0), (0,0,0), 4294967295)",
         {}, CSize(3, 2)},
        {MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {4}), {1, 0, 0, 0, 0, 0}, 2.5, "Pad((-1,-0,-0), (0,0,0), 2.5)", {},
         CSize(3, 2)},
    };
    for (Case& c : cases) {
        // Must happen before the image is moved into the runner below.
        if (c.image->Type() == IMAGE_GREY_F)
            CZarnHeaderTools::SetMetaInfo(*c.image, CZarnHeaderTools::c_sMetaMinMax.c_str(),
                                          CValueVector(new CValueDouble(0), new CValueDouble(4)));
        CPluginRunner r = Padding(std::move(c.image), c.margins, c.value);
        ASSERT_TRUE(r.Run()) << c.history;
        EXPECT_EQ(History(r.Output()), c.history);
        EXPECT_EQ(r.Output().Size(), c.size) << c.history;
        if (!c.spacing.empty()) {
            EXPECT_EQ(Spacing(r.Output()), c.spacing) << c.history;
        }
    }
    // 3.7 fills a 16-bit image with 3.
    CPluginRunner sixteen = Padding(MakeImage<u16>(IMAGE_GREY_16, CSize(1, 1), {9}), {1, 0, 0, 0, 0, 0}, 3.7);
    ASSERT_TRUE(sixteen.Run());
    // 3.7 is cut to 3, not rounded to 4. The margin pixel comes first because the lower x margin
    // is in front of the copied 9.
    EXPECT_EQ(Pixels<u16>(sixteen.Output()), (std::vector<u16>{3, 9}));
}

TEST(PaddingTool, LabelCountsDistancesAndFloatRanges) {
    struct LabelCase {
        double value;
        std::uint64_t labels;
    };
    // The count follows the largest value now in the image: the value written
    // into the margins (-1 is written as 255 into an 8-bit image).
    for (const LabelCase c : {LabelCase{9, 9}, {0, 5}, {-1, 255}, {4.5, 5}}) {
        // The largest pixel is 5, equal to the stored count. A value of 9 raises the count to 9
        // and 0 leaves it at 5; 4.5 is written as 4, which doesn't exceed 5 either.
        auto image = MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1, 5});
        CZarnHeaderTools::SetNumberOfLabels(*image, 5);
        CZarnHeaderTools::SetMaxDistance(*image, 2.0);
        CPluginRunner run = Padding(std::move(image), {1, 0, 0, 0, 0, 0}, c.value);
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(Labels(run.Output()), c.labels) << c.value;
        double d = 0;
        ASSERT_TRUE(CZarnHeaderTools::GetMaxDistance(run.Output(), d));
        // The maximum distance is compared with the value as given, before its conversion to the
        // pixel type: 4.5 gives 4.5 and not 4, and -1 leaves the stored 2 although 255 is written.
        EXPECT_EQ(d, std::max(2.0, c.value));
    }
    // The stored range 0 to 100 is stretched just as far as the value needs: -5 moves the lower
    // end, 250 the upper one, and 50 lies inside and changes nothing.
    for (const auto& [value, range] : {std::pair<double, std::vector<double>>{-5, {-5, 100}},
                                       {50, {0, 100}},
                                       {250, {0, 250}}}) {
        auto f = MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {0, 100});
        CZarnHeaderTools::SetMetaInfo(*f, CZarnHeaderTools::c_sMetaMinMax.c_str(),
                                      CValueVector(new CValueDouble(0), new CValueDouble(100)));
        CPluginRunner run = Padding(std::move(f), {0, 1, 0, 0, 0, 0}, value);
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(MinMax(run.Output()), range);
    }
    // A float image without a stored range, or with one that holds an
    // infinity, gets the range of the padded image's finite pixels; the
    // value widens it only when it is finite.
    const float inf = std::numeric_limits<float>::infinity();
    // The pixels are 1, 3 and both infinities, so the finite range is 1 to 3. A value of 7 makes
    // it 1 to 7, -2 makes it -2 to 3, and -infinity leaves it alone. In the last case the stored
    // range is already finite and is kept.
    const struct {
        std::vector<double> stored;  // empty: none
        double value;
        std::vector<double> range;
    } cases[] = {
        {{}, 0, {0, 3}}, {{}, 7, {1, 7}}, {{-inf, 3}, -2, {-2, 3}}, {{1, inf}, 0, {0, 3}}, {{}, -inf, {1, 3}},
        {{1, 3}, -inf, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.stored) + " value " + std::to_string(c.value));
        auto f = MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {1, 3, inf, -inf});
        // Without this entry the tool sees no range at all, a different case from a stored range
        // that holds an infinity; both lead to the search over the pixels.
        if (!c.stored.empty())
            CZarnHeaderTools::SetMetaInfo(*f, CZarnHeaderTools::c_sMetaMinMax.c_str(),
                                          CValueVector(new CValueDouble(c.stored[0]), new CValueDouble(c.stored[1])));
        CPluginRunner bare = Padding(std::move(f), {1, 0, 0, 0, 0, 0}, c.value);
        ASSERT_TRUE(bare.Run());
        ASSERT_EQ(bare.OutputCount(), 1u);
        EXPECT_EQ(bare.Output().Size(), CSize(3, 2));
        EXPECT_EQ(MinMax(bare.Output()), c.range);
    }
}

TEST(PaddingTool, FailuresAndTheNegativeLowerMargin) {
    // Pad's refusals come back as the tool's exceptions after their line.
    struct Case {
        // message is the innermost text, without the function names wrapped around it.
        std::unique_ptr<CImage> image;
        std::vector<std::int32_t> margins;
        double value;
        std::string message;
    };
    // The value is checked even when all margins are 0, as the 300 shows. A negative upper margin
    // isn't refused for its sign but for its effect: 4 + 1 - 2 = 3 columns can't hold the 4 of the
    // input.
    Case cases[] = {
        {MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1}), {0, 0, 0, 0, 0, 0}, 300, "padding value '300' is too big"},
        {MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2), {1}), {1, 0, 0, 0, 0, 0}, 2,
         "padding value '2' is neither foreground nor background."},
        {MakeImage<u8>(IMAGE_GREY_8, CSize(4), {1}), {0, 0, 0, 0, 0, 0}, 0, "image dimension 1 not supported"},
        {MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4), {1}), {1, -2, 0, 0, 0, 0}, 0, "output image type too small"},
    };
    for (Case& c : cases) {
        CPluginRunner run = Padding(std::move(c.image), c.margins, c.value);
        ASSERT_TRUE(run.Test());  // the 1-D image passes
        run.Update();
        const auto t = Failing(run);
        EXPECT_EQ(t.function, "CPaddingPlugin");
        // The wrapped text names the function that failed, followed by a colon and a line break,
        // and then the reason. The search starts from the end, and the 2 skips those two
        // characters.
        EXPECT_EQ(t.what.substr(t.what.rfind(":\n") + 2), c.message);
        // The exception comes from the Xelo library, so the line names its class and quotes
        // t.what; TelvLine would build a different text.
        EXPECT_EQ(run.Errors(), "CPaddingPlugin catches an Xelo::CException \"" + t.what + "\"\n");
    }
    // A binary image accepts 0 and 1.
    for (double v : {0.0, 1.0}) {
        // Foreground and background are both legal fills for a binary image, while 2 was refused
        // in the table above.
        CPluginRunner run = Padding(MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2), {1}), {1, 1, 1, 1, 0, 0}, v);
        EXPECT_TRUE(run.Run());
        EXPECT_EQ(run.OutputCount(), 1u);
    }
    // A negative lower margin would place the copy before the first pixel:
    // refused before any image is made or written.
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<std::int32_t> margins(6, 2);
        // The even positions are the lower margins, so 0, 2 and 4 make LowerX, LowerY and LowerZ
        // negative in turn while the other five stay at 2. The total size still grows, so the size
        // check alone wouldn't refuse it.
        margins[2 * axis] = -1;
        auto image = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4, 4), {1});
        // A copy of the pixels, taken before the image goes to the runner, to show later that the
        // refused call left the input untouched.
        const std::vector<u8> before = Pixels<u8>(*image);
        CPluginRunner run = Padding(std::move(image), margins, 9);
        run.Update();
        const auto t = Failing(run);
        EXPECT_EQ(t.function, "CPaddingPlugin");
        // rfind with position 0 tests for a prefix; the rest of the message is left open.
        EXPECT_EQ(t.what.rfind("Negative lower margins are not supported", 0), 0u) << t.what;
        EXPECT_EQ(run.Errors(), TelvLine("CPaddingPlugin", t));
        EXPECT_EQ(Pixels<u8>(*run.Image()), before);
    }
    // A document without a label fails with the value model's error.
    CPluginRunner unnamed = CPluginRunner::ByName("algpak_xelo::Padding");
    // Unlike Crop, which falls back to a name of its own, padding needs the label. Without padding
    // parameters Update still passes, so the failure comes from GetData.
    unnamed.SetImage(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1}), std::nullopt);
    unnamed.Update();
    EXPECT_EQ(Failing(unnamed).what, "No entry found for key 'label'.");
}

TEST(PaddingTool, TestParametersReportsAndParameterReadErrors) {
    // TestParameters passes failures on after their line instead of answering false.
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Padding");
    run.SetImage(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1}));
    // Removing the content entry leaves a focused document without an image. Test then has no type
    // to judge and throws, whereas the RGB image below is judged and gives a plain false.
    TELV::UnwrapPointer<CValueMap>(run.Data().Entry(CValue_Path("input/documents/focused")))
        ->RemoveEntry(CValue_Key("content"));
    const auto t = telvtest::Capture([&] { run.Test(); });
    EXPECT_EQ(t.what, "No entry found for key 'content'.");
    EXPECT_EQ(run.Errors(), TelvLine("CPaddingPlugin", t));
    CPluginRunner rgb = CPluginRunner::ByName("algpak_xelo::Padding");
    rgb.SetImage(std::make_unique<CImage>(IMAGE_RGB_8, CSize(2, 2)));
    EXPECT_FALSE(rgb.Test());

    // A parameter map without "UpperY": the keys before it are taken, the
    // others keep their values, and one line is written.
    CPluginRunner p = Padding(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1}), {1, 1, 1, 1, 0, 0}, 5);
    p.Update();
    p.ClearParameters();
    // The keys are read in the order of the helper's list. LowerX, UpperX and LowerY are taken as
    // 2, 0 and 0; the reading stops at the missing UpperY, so the 3s given for z have no effect.
    Longs(p, {{"LowerX", 2}, {"UpperX", 0}, {"LowerY", 0}, {"LowerZ", 3}, {"UpperZ", 3}});
    p.SetParameter("Value", new CValueDouble(8));
    // Drops what the first update may have written, so the text compared next is that of the
    // second update.
    p.ClearErrors();
    p.Update();
    EXPECT_EQ(p.Errors(), "error in CPaddingPlugin::UpdateParameters() \n");
    p.GetData();
    // UpperY keeps its 1, both z margins their 0 and the value its 5 from the first update,
    // although an 8 was given. The tool stays usable after such a partly read map.
    EXPECT_EQ(History(p.Output()), "Pad((-2,-0,-0), (0,1,0), 5)");
}

// ---- AxisPermutation ----------------------------------------------------------------

CPluginRunner Permutation(std::unique_ptr<CImage> image, const char* name) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::AxisPermutation");
    run.SetImage(std::move(image), "vol");
    // A null name leaves the parameter out, which isn't the same as passing an empty string; the
    // failure test uses both.
    if (name) run.SetParameter("PermutationTypeS", new CValueString(name));
    return run;
}

// The permutation works on whole axes, so type, label count and label pass through unchanged while
// the size is rearranged.
TEST(AxisPermutationTool, PermutesWithHistoryLabelAndAttributes) {
    std::vector<u16> v;
    // Values 0 to 23 follow the pixel order, x fastest, so each value names its input position: 23
    // is the last pixel, (3,2,1).
    for (int i = 0; i < 24; ++i) v.push_back(static_cast<u16>(i));
    auto image = MakeImage<u16>(IMAGE_GREY_16, CSize(4, 3, 2), v);
    CZarnHeaderTools::AddToHistory(*image, "earlier");
    CZarnHeaderTools::SetNumberOfLabels(*image, 23);
    CPluginRunner run = Permutation(std::move(image), "CounterClockwiseZ");
    ASSERT_TRUE(run.Run());
    const CImage& out = run.Output();
    EXPECT_EQ(out.Type(), IMAGE_GREY_16);
    EXPECT_EQ(out.Size(), CSize(3, 4, 2));
    // The turn sends input (x, y) to output (2 - y, x) for this height of 3. Input (3,2,1) lands
    // on (0,3,1), and input (0,0,0), which holds 0, lands on (2,0,0).
    EXPECT_EQ(At<u16>(out, 0, 3, 1), 23);
    EXPECT_EQ(At<u16>(out, 2, 0, 0), 0);
    EXPECT_EQ(History(out), "earlier CounterClockwiseZ");
    EXPECT_EQ(Labels(out), 23u);
    EXPECT_EQ(run.OutputLabel(), "vol");

    // A float image keeps its range when it has one, and gets none otherwise.
    auto f = MakeImage<float>(IMAGE_GREY_F, CSize(2, 3), {1, 2});
    CZarnHeaderTools::SetMetaInfo(*f, CZarnHeaderTools::c_sMetaMinMax.c_str(),
                                  CValueVector(new CValueDouble(1), new CValueDouble(2)));
    CPluginRunner withRange = Permutation(std::move(f), "ReflectionXY");
    ASSERT_TRUE(withRange.Run());
    // A turn moves pixels without changing their values, so the stored range remains valid and is
    // copied over.
    EXPECT_EQ(MinMax(withRange.Output()), (std::vector<double>{1, 2}));
    CPluginRunner without = Permutation(MakeImage<float>(IMAGE_GREY_F, CSize(2, 3), {1, 2}), "ClockwiseZ");
    ASSERT_TRUE(without.Run());
    EXPECT_TRUE(MinMax(without.Output()).empty());
    EXPECT_EQ(History(without.Output()), "ClockwiseZ");
}

// Empty when the image holds no offset; as with the spacing, z is left out unless the image is
// 3-D.
std::vector<std::uint32_t> Offset(const CImage& image) {
    std::uint32_t x = 0, y = 0, z = 0;
    if (!CZarnHeaderTools::GetOffset(image, x, y, z)) return {};
    return image.Size().Dim() == 3 ? std::vector<std::uint32_t>{x, y, z} : std::vector<std::uint32_t>{x, y};
}

// Spacing and offset belong to their axes: a turn or an exchange gives each
// output axis those of the input axis it is.
TEST(AxisPermutationTool, SpacingAndOffsetTravelWithTheirAxes) {
    // The expected values are per output axis, in the order x, y, z.
    struct StCase {
        const char* name;
        CSize size;
        std::vector<double> spacing;
        std::vector<std::uint32_t> offset;
    };
    // The first letter names the axis that stays in place. A turn about z exchanges x and y, so
    // (1,2,3) becomes (2,1,3); about x it becomes (1,3,2) and about y (3,2,1). The offsets (5,6,7)
    // follow the same pattern.
    const std::vector<double> zs{2, 1, 3}, xs{1, 3, 2}, ys{3, 2, 1};
    const std::vector<std::uint32_t> zo{6, 5, 7}, xo{5, 7, 6}, yo{7, 6, 5};
    // Both directions of a turn and the reflection in the same plane exchange the same two axes,
    // so they share size, spacing and offset; only the pixel order tells them apart, and that
    // isn't checked here.
    const StCase cases[] = {
        {"CounterClockwiseZ", CSize(3, 4, 2), zs, zo}, {"ClockwiseZ", CSize(3, 4, 2), zs, zo},
        {"ReflectionXY", CSize(3, 4, 2), zs, zo},      {"CounterClockwiseX", CSize(4, 2, 3), xs, xo},
        {"ClockwiseX", CSize(4, 2, 3), xs, xo},        {"ReflectionYZ", CSize(4, 2, 3), xs, xo},
        {"CounterClockwiseY", CSize(2, 3, 4), ys, yo}, {"ClockwiseY", CSize(2, 3, 4), ys, yo},
        {"ReflectionXZ", CSize(2, 3, 4), ys, yo}};
    for (const StCase& c : cases) {
        // Three different lengths, spacings and offsets are needed: with equal ones, an exchange
        // left out would go unnoticed.
        auto image = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 3, 2), {1, 2, 3});
        CZarnHeaderTools::SetSpacing(*image, 1, 2, 3);
        CZarnHeaderTools::SetOffset(*image, 5, 6, 7);
        CPluginRunner run = Permutation(std::move(image), c.name);
        ASSERT_TRUE(run.Run()) << c.name;
        EXPECT_EQ(run.Output().Size(), c.size) << c.name;
        EXPECT_EQ(Spacing(run.Output()), c.spacing) << c.name;
        EXPECT_EQ(Offset(run.Output()), c.offset) << c.name;
        // The input keeps its own.
        EXPECT_EQ(Spacing(*run.Image()), (std::vector<double>{1, 2, 3})) << c.name;
    }
    // A plane turned or transposed: x and y exchange theirs.
    for (const char* name : {"CounterClockwiseZ", "ClockwiseZ", "ReflectionXY"}) {
        auto plane = MakeImage<float>(IMAGE_GREY_F, CSize(5, 3), {1});
        // No offset is set on this plane, so the output must not gain one; the empty result below
        // checks that.
        CZarnHeaderTools::SetSpacing(*plane, 0.5, 4, 0);
        CPluginRunner run = Permutation(std::move(plane), name);
        ASSERT_TRUE(run.Run()) << name;
        EXPECT_EQ(Spacing(run.Output()), (std::vector<double>{4, 0.5})) << name;
        EXPECT_TRUE(Offset(run.Output()).empty()) << name;
    }
    // Only the axes the input has an entry for get one.
    auto partial = MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2, 2), {1});
    CZarnHeaderTools::SetSpacing(*partial, 1, 2, 3);
    // The turn about y makes output x from input z and output z from input x. With the x entry
    // gone, the output has x = 3 and y = 2 but no z entry, and none is invented for it.
    partial->Attributes().Entry(CValue_Key(CZarnHeaderTools::c_sTagSpacing), true)->Map()->RemoveEntry(CValue_Key("x"));
    CPluginRunner run = Permutation(std::move(partial), "ClockwiseY");
    ASSERT_TRUE(run.Run());
    // Reads the attribute map directly, since the presence of single entries is the point and the
    // Spacing helper returns combined numbers.
    const CValueMap* spacing = run.Output().Attributes().Entry(CValue_Key(CZarnHeaderTools::c_sTagSpacing), true)->Map();
    EXPECT_FALSE(spacing->HasEntry(CValue_Key("z")));
    EXPECT_DOUBLE_EQ(spacing->Entry(CValue_Key("x"), true)->Double(), 3.0);
    EXPECT_DOUBLE_EQ(spacing->Entry(CValue_Key("y"), true)->Double(), 2.0);
}

TEST(AxisPermutationTool, FailuresAndNames) {
    // A 2-D image passes the test with a 3-D-only turn and fails in GetData.
    CPluginRunner flat = Permutation(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 2), {1}), "ClockwiseX");
    // Test looks at the image and not at the name of the permutation, so a turn about x on a plane
    // is found out only when GetData runs it.
    ASSERT_TRUE(flat.Test());
    flat.Update();
    auto t = Failing(flat);
    EXPECT_EQ(t.function, "AxisPermutationPlugin");
    EXPECT_NE(t.what.find("Xelo::CCoordinateAxisPermutation<unsigned char>::RotationClockwiseX"), std::string::npos);
    // The text after the last colon and line break is the bare reason; what comes before names the
    // failing library function, which the check above looks for.
    EXPECT_EQ(t.what.substr(t.what.rfind(":\n") + 2), "image dimension 2 not supported");
    EXPECT_EQ(flat.Errors(), "AxisPermutationPlugin catches an Xelo::CException \"" + t.what + "\"\n");

    // Names match exactly; none given at all is no name either.
    for (const char* name : {"counterclockwisez", "ClockwiseZ ", "", static_cast<const char*>(nullptr)}) {
        CPluginRunner run = Permutation(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 2), {1}), name);
        ASSERT_TRUE(run.Test());
        run.Update();
        t = Failing(run);
        // Upper and lower case and trailing blanks count. This refusal is a TELV exception, so
        // TelvLine fits here, while the failed turn above was logged as an Xelo one.
        EXPECT_EQ(t.what, "function is not supported in CCoordinateAxisPermutation!");
        EXPECT_EQ(run.Errors(), TelvLine("AxisPermutationPlugin", t));
    }
}

TEST(AxisPermutationTool, TestParametersAndParameterReads) {
    // Strides must ascend.
    auto odd = std::make_unique<CImage>(IMAGE_GREY_32, CSize(2, 2), CSize(16, 4, 0));
    // The last argument gives strides of 16 for x and 4 for y, which descend; the size and pixel
    // type are otherwise acceptable.
    EXPECT_FALSE(Permutation(std::move(odd), "ClockwiseZ").Test());
    EXPECT_FALSE(Permutation(MakeImage<u8>(IMAGE_BOOL, CSize(2, 2), {1}), "ClockwiseZ").Test());
    EXPECT_FALSE(Permutation(MakeImage<u8>(IMAGE_GREY_8, CSize(4), {1}), "ClockwiseZ").Test());
    EXPECT_TRUE(Permutation(MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2, 2), {1}), "ClockwiseZ").Test());

    CPluginRunner run = Permutation(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 2), {1}), "ReflectionXY");
    run.Update();
    // "parameters" without the name keeps it.
    run.ClearParameters();
    // Another key keeps the parameter map present and non-empty, so the case is really a map
    // without the name and not the absence of a map.
    run.SetParameter("Other", new CValueLong(1));
    run.Update();
    // A name of another kind: one line on the standard output, nothing thrown.
    run.ClearParameters();
    run.SetParameter("PermutationTypeS", new CValueLong(3));
    // The wrong type is swallowed inside Update and reported on standard output, where Padding
    // writes its similar line to standard error. The name from the first update is kept, as the
    // history below proves.
    const std::string out = telvtest::CaptureStdout([&] { run.Update(); });
    EXPECT_EQ(out, "error in AxisPermutationPlugin::UpdateParameters() \n");
    run.GetData();
    EXPECT_EQ(History(run.Output()), "ReflectionXY");
    // A name is cut to 100 characters.
    run.ClearParameters();
    // 10 + 95 = 105 characters, five more than are kept.
    run.SetParameter("PermutationTypeS", new CValueString(("ClockwiseZ" + std::string(95, 'x')).c_str()));
    run.Update();
    auto* tool = dynamic_cast<Xelo::CAxisPermutationPlugin*>(&run.Plugin());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->PermutationType().size(), 100u);
}

// ---- Shrinking ----------------------------------------------------------------------

CPluginRunner Shrinking(std::unique_ptr<CImage> image, std::int32_t fx, std::int32_t fy, std::int32_t fz) {
    // Sets all three factors, as Update needs them once any are given. For a plane the z factor
    // must still be present and non-zero, though it has no effect on the result.
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Shrinking");
    run.SetImage(std::move(image), "vol");
    Longs(run, {{"FactorX", fx}, {"FactorY", fy}, {"FactorZ", fz}});
    return run;
}

// Each output length is the input length divided by the factor with the remainder dropped, and the
// spacing is multiplied by the factor.
TEST(ShrinkTool, SizesHistoriesAndSpacing) {
    // 100 x 100 x 51 by 2: 50 x 50 x 25; the last plane is not read.
    auto vol = MakeImage<u16>(IMAGE_GREY_16, CSize(100, 100, 51), {10, 20});
    // 51 planes by 2 give 25 pairs, planes 0 to 49, and plane 50 is left over. Its 60000 would
    // raise the means if it were read.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) At<u16>(*vol, x, y, 50) = 60000;
    CZarnHeaderTools::SetSpacing(*vol, 0.5, 1.0, 2.0);
    CPluginRunner run = Shrinking(std::move(vol), 2, 2, 2);
    ASSERT_TRUE(run.Run());
    const CImage& out = run.Output();
    EXPECT_EQ(out.Size(), CSize(50, 50, 25));
    // The values 10 and 20 alternate along x, since each row has an even 100 pixels, so every 2 x
    // 2 x 2 block averages to 15.
    EXPECT_EQ(Pixels<u16>(out), std::vector<u16>(50 * 50 * 25, 15));
    EXPECT_EQ(History(out), "Shrink(2,2,2)");
    EXPECT_EQ(Spacing(out), (std::vector<double>{1.0, 2.0, 4.0}));
    EXPECT_EQ(run.OutputLabel(), "vol");

    CPluginRunner plain = Shrinking(MakeImage<u16>(IMAGE_GREY_16, CSize(4, 4, 4), {1}), 2, 2, 2);
    ASSERT_TRUE(plain.Run());
    // An input without spacing is treated as having 1 on each axis, so the output gets the factors
    // themselves.
    EXPECT_EQ(Spacing(plain.Output()), (std::vector<double>{2, 2, 2}));

    // 2-D: the history names x and y, and the z spacing is 0.
    CPluginRunner flat = Shrinking(MakeImage<u8>(IMAGE_GREY_8, CSize(7, 6), {1, 2, 3}), 3, 3, 1);
    ASSERT_TRUE(flat.Run());
    // 7 / 3 and 6 / 3 both give 2; the seventh column is dropped.
    EXPECT_EQ(flat.Output().Size(), CSize(2, 2));
    EXPECT_EQ(History(flat.Output()), "Shrink(3,3)");
    double x = 0, y = 0, z = -1;
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(flat.Output(), x, y, z));
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(y, 3.0);

    // Default factors: a copy.
    CPluginRunner def = CPluginRunner::ByName("algpak_xelo::Shrinking");
    def.SetImage(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 2, 2), {1, 2, 3, 4, 5}));
    // With no parameters at all the factors stay at 1 and the run succeeds. A map that holds some
    // of the factors but not all makes Update throw instead, as the last test of this tool shows.
    ASSERT_TRUE(def.Run());
    EXPECT_EQ(History(def.Output()), "Shrink(1,1,1)");
    EXPECT_EQ(Pixels<u8>(def.Output()), Pixels<u8>(*def.Image()));
}

TEST(ShrinkTool, LabelImagesTakeTheMedianAndFloatsTheirOwnRange) {
    auto labels = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 2, 1), {1, 9, 9, 9, 2, 2, 1, 9});
    // The label count in the header is what marks the image as one of labels and switches from
    // mean to median. Averaging labels would produce numbers that belong to no object or to a
    // wrong one.
    CZarnHeaderTools::SetNumberOfLabels(*labels, 9);
    CPluginRunner run = Shrinking(std::move(labels), 2, 2, 1);
    ASSERT_TRUE(run.Run());
    // Blocks {1,9,2,2} and {9,9,1,9}: medians 2 and 9 (means would give 4 and 7).
    EXPECT_EQ(Pixels<u8>(run.Output()), (std::vector<u8>{2, 9}));
    EXPECT_EQ(Labels(run.Output()), 9u);

    auto f = MakeImage<float>(IMAGE_GREY_F, CSize(4, 2), {1, 3, 100, 200, 1, 3, 100, 200});
    // The stored range of -7 to 7 deliberately disagrees with the pixels. The blocks {1,3,1,3} and
    // {100,200,100,200} average to 2 and 150, and the output's range must come from these.
    CZarnHeaderTools::SetMetaInfo(*f, CZarnHeaderTools::c_sMetaMinMax.c_str(),
                                  CValueVector(new CValueDouble(-7), new CValueDouble(7)));
    CPluginRunner fr = Shrinking(std::move(f), 2, 2, 1);
    ASSERT_TRUE(fr.Run());
    EXPECT_EQ(Pixels<float>(fr.Output()), (std::vector<float>{2, 150}));
    EXPECT_EQ(MinMax(fr.Output()), (std::vector<double>{2, 150}));
}

// A result without a pixel is refused with the size and the factors; an
// axis as long as its factor keeps one pixel.
TEST(ShrinkTool, ResultsWithoutPixelsAreRefused) {
    // A null message marks a case that succeeds and is then compared with shrunk; for refusals
    // shrunk isn't used.
    struct Case {
        CSize size;
        std::int32_t fx, fy, fz;
        const char* message;  // nullptr: the shrunk image, of the size below
        CSize shrunk;
    };
    // An axis is emptied when its length is below its factor: 1 / 2 and 3 / 4 give 0, while 2 / 2
    // gives 1. The hint about the plane appears for 4 x 6 x 1, where x and y keep 2 and 3, but not
    // for 16 x 1 x 1, where y is emptied too.
    const Case cases[] = {
        {CSize(1, 1, 1), 2, 2, 2,
         "Cannot shrink an image of 1 x 1 x 1 pixels by the factors 2 x 2 x 2: the result would have no pixel."},
        {CSize(1, 1), 2, 2, 2,
         "Cannot shrink an image of 1 x 1 pixels by the factors 2 x 2: the result would have no pixel."},
        {CSize(16, 1, 1), 2, 2, 2,
         "Cannot shrink an image of 16 x 1 x 1 pixels by the factors 2 x 2 x 2: the result would have no pixel."},
        {CSize(4, 4, 3), 1, 1, 4,
         "Cannot shrink an image of 4 x 4 x 3 pixels by the factors 1 x 1 x 4: the result would have no pixel."},
        // A volume of one slice that only its z factor empties.
        {CSize(4, 6, 1), 2, 2, 2,
         "Cannot shrink an image of 4 x 6 x 1 pixels by the factors 2 x 2 x 2: the result would have no pixel (the "
         "volume has one slice: a factor of 1 along z shrinks its plane)."},
        {CSize(4, 6, 1), 2, 2, 1, nullptr, CSize(2, 3, 1)},
        {CSize(16, 1, 1), 2, 1, 1, nullptr, CSize(8, 1, 1)},
        {CSize(2, 2, 2), 2, 2, 2, nullptr, CSize(1, 1, 1)},
        // The z factor of a 2-D image is not used.
        {CSize(2, 2), 2, 2, 5, nullptr, CSize(1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "shrinks");
        for (const IImage::CType* type :
             {&IMAGE_BINARY_FG, &IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32, &IMAGE_GREY_F}) {
            // The pixels aren't set because size and message alone are compared. Running all five
            // pixel types checks that the refusal doesn't depend on which typed shrinker would
            // have been chosen.
            CPluginRunner run = Shrinking(std::make_unique<CImage>(*type, c.size), c.fx, c.fy, c.fz);
            ASSERT_TRUE(run.Test());
            run.Update();
            if (c.message) {
                const auto t = Failing(run);
                EXPECT_EQ(t.function, "CShrinkPlugin");
                EXPECT_EQ(t.what, c.message);
                EXPECT_EQ(run.Errors(), TelvLine("CShrinkPlugin", t));
            } else {
                // Called without a capture, so an unexpected refusal fails the test directly.
                run.GetData();
                ASSERT_EQ(run.OutputCount(), 1u);
                EXPECT_EQ(run.Output().Size(), c.shrunk);
            }
        }
    }
}

// Negative and zero factors are treated differently: a negative one is replaced during Update with
// a warning, a zero one is kept and refused in GetData.
TEST(ShrinkTool, FactorsRefusedOrReset) {
    // A negative factor resets all three to 1 with a warning.
    CPluginRunner neg = Shrinking(MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4), {1, 2}), -2, 3, 4);
    neg.Update();
    EXPECT_EQ(neg.Errors(), "CShrinkPluginUpdateParameters(): Shrink does not accept negative parameters.\n");
    auto* tool = dynamic_cast<Xelo::CShrinkPlugin*>(&neg.Plugin());
    ASSERT_NE(tool, nullptr);
    // The factors as given would add up to -2 + 3 + 4 = 5, and resetting just the negative one
    // would give 8; the sum of 3 shows that the valid 3 and 4 were dropped too.
    EXPECT_EQ(tool->FactorX() + tool->FactorY() + tool->FactorZ(), 3);
    neg.GetData();
    // With all factors at 1 the tool still answers, with an unchanged copy.
    EXPECT_EQ(Pixels<u8>(neg.Output()), Pixels<u8>(*neg.Image()));

    // message is the innermost reason and function the library function that must be named in the
    // wrapped text.
    struct Case {
        std::unique_ptr<CImage> image;
        std::int32_t fx, fy, fz;
        std::string message;
        std::string function;
    };
    // In the first case x and z are both 0 and x is reported, so x is checked before z. The
    // function name also shows which pixel type's shrinker was picked.
    Case cases[] = {
        {MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4, 4), {1}), 0, 2, 0, "invalid factor X, is zero",
         "Xelo::CShrinker<struct Xelo::CShrinkByMean<unsigned char> >::CShrinker"},
        {MakeImage<u16>(IMAGE_GREY_16, CSize(4, 4, 4), {1}), 2, 2, 0, "invalid factor Z, is zero",
         "Xelo::CShrinker<struct Xelo::CShrinkByMean<unsigned short> >::CShrinker"},
        // 2-D images refuse a zero z factor as well.
        {MakeImage<float>(IMAGE_GREY_F, CSize(4, 4), {1}), 2, 2, 0, "invalid factor Z, is zero",
         "Xelo::CShrinker<struct Xelo::CShrinkByMean<float> >::CShrinker"},
        // A boolean image reaches the unsigned char shrinker, which refuses its element type.
        {MakeImage<u8>(IMAGE_BOOL, CSize(4, 4), {1}), 2, 2, 1, "Source image type mismatch.",
         "Xelo::CImageShrinker::Transform"},
    };
    for (Case& c : cases) {
        CPluginRunner run = Shrinking(std::move(c.image), c.fx, c.fy, c.fz);
        run.Update();
        const auto t = Failing(run);
        // The exception itself carries the plugin's name; the failing library function appears
        // inside the text and is looked for separately.
        EXPECT_EQ(t.function, "CShrinkPlugin");
        EXPECT_EQ(t.what.substr(t.what.rfind(":\n") + 2), c.message);
        EXPECT_NE(t.what.find("Function '" + c.function + "'"), std::string::npos) << t.what;
        EXPECT_EQ(run.Errors(), "CShrinkPlugin catches an Xelo::CException \"" + t.what + "\"\n");
    }
    // An RGB image is refused by the test and by GetData.
    CPluginRunner rgb = Shrinking(std::make_unique<CImage>(IMAGE_RGB_8, CSize(4, 4)), 2, 2, 1);
    EXPECT_FALSE(rgb.Test());
    rgb.Update();
    const auto t = Failing(rgb);
    // An unsupported type is refused before a shrinker is involved, so the exception is a TELV one
    // with a plain message and no wrapped function name.
    EXPECT_EQ(t.what, std::string("Image type ") + IMAGE_RGB_8.ToString() + " not supported.");
    EXPECT_EQ(rgb.Errors(), TelvLine("CShrinkPlugin", t));
    // All three factors are required; those before a missing one are taken.
    CPluginRunner part = CPluginRunner::ByName("algpak_xelo::Shrinking");
    part.SetImage(MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4), {1}));
    // FactorZ is missing, and the factors are stored one by one as they are read. After the
    // exception the tool therefore holds the new FactorY of 2, not the values it had before the
    // call.
    Longs(part, {{"FactorX", 4}, {"FactorY", 2}});
    const auto missing = telvtest::Capture([&] { part.Update(); });
    EXPECT_EQ(missing.what, "No entry found for key 'FactorZ'.");
    EXPECT_EQ(part.Errors(), TelvLine("CShrinkPlugin", missing));
    // The cast to a reference throws std::bad_cast if the plugin is of another class, so no null
    // check is needed.
    EXPECT_EQ(dynamic_cast<Xelo::CShrinkPlugin&>(part.Plugin()).FactorY(), 2);
}

}  // namespace

}  // namespace geometrictoolstest

namespace axisattributes {
namespace {

using namespace TELV;
using xelotest::CPluginRunner;

// The starting values of -1 aren't plausible spacings, so an axis that the call left unset would
// show up in the comparison.
std::vector<double> SpacingOf(const CImage& image) {
    double x = -1, y = -1, z = -1;
    if (!CZarnHeaderTools::GetSpacing(image, x, y, z)) return {};
    return image.Size().Dim() == 3 ? std::vector<double>{x, y, z} : std::vector<double>{x, y};
}

// Returns an empty vector for a missing offset, which then differs from any expected offset in the
// table.
std::vector<std::uint32_t> OffsetOf(const CImage& image) {
    std::uint32_t x = 0, y = 0, z = 0;
    if (!CZarnHeaderTools::GetOffset(image, x, y, z)) return {};
    return image.Size().Dim() == 3 ? std::vector<std::uint32_t>{x, y, z} : std::vector<std::uint32_t>{x, y};
}

// Labels 1 to 4 over a 6 x 5 (x 4) image, with spacing (1, 2, 3) and offset
// (5, 6, 7) on the axes it has.
std::unique_ptr<CImage> Spaced(bool volume) {
    // The plane has the same x and y lengths as the volume, so expected values for those two axes
    // carry over.
    const CSize size = volume ? CSize(6, 5, 4) : CSize(6, 5);
    std::vector<std::uint8_t> v(static_cast<std::size_t>(size.Elements()));
    // Since 7 leaves 3 when divided by 4, the values run 1, 4, 3, 2 and repeat. Label 3, which the
    // extraction cases ask for, and labels above 2.5, which the auto-crop needs, are therefore
    // spread over the image.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(1 + (i * 7) % 4);
    auto image = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, size, v);
    CZarnHeaderTools::SetSpacing(*image, 1, 2, 3);
    CZarnHeaderTools::SetOffset(*image, 5, 6, 7);
    return image;
}

// Every tool that keeps the input's attributes while it cuts, pads, shrinks,
// turns, stacks or changes the type of an image: each output axis has the
// spacing of the input axis it comes from (times the shrink factor), and
// the offset that the input gave that axis.
TEST(AxisAttributes, EachOutputAxisKeepsTheSpacingOfItsInputAxis) {
    // set adds the parameters of one case to a runner that already has its image; tool is the
    // registered name, and name is used in failure messages.
    struct StCase {
        const char* name;
        const char* tool;
        bool volume;
        std::function<void(CPluginRunner&)> set;
        std::vector<double> spacing;
        std::vector<std::uint32_t> offset;  // empty: not checked
    };
    auto longs = [](std::initializer_list<std::pair<const char*, std::int32_t>> list) {
        // The list is copied into a vector owned by the returned function. The array behind an
        // initializer_list ends with the call that made it, and the function runs much later, in
        // the loop.
        return [values = std::vector<std::pair<const char*, std::int32_t>>(list)](CPluginRunner& run) {
            for (const auto& [key, v] : values) run.SetParameter(key, new CValueLong(v));
        };
    };
    auto texts = [](std::vector<std::string> values) {
        // These parameters are single texts of the form key=value; an empty list sets none, for
        // tools that run on their defaults.
        return [values](CPluginRunner& run) {
            for (const std::string& p : values) run.SetParameter(p);
        };
    };
    auto turn = [](const char* name) {
        // Captures the bare pointer, which is fine for the string literals used below because they
        // last as long as the program.
        return [name](CPluginRunner& run) { run.SetParameter("PermutationTypeS", new CValueString(name)); };
    };
    // Expected values for tools that leave the axes in place: three numbers for a volume and two
    // for a plane.
    const std::vector<double> same3{1, 2, 3}, same2{1, 2};
    const std::vector<std::uint32_t> at3{5, 6, 7}, at2{5, 6};
    // The shrunk volume has spacing 1 * 2, 2 * 1 and 3 * 2. For the plane FactorZ 3 has no effect,
    // leaving 1 and 2 * 2 = 4. Appended planes form a volume whose new z spacing is the mean (1 +
    // 2) / 2 = 1.5, with a z offset of 0.
    const StCase cases[] = {
        {"crop", "algpak_xelo::Crop", true,
         longs({{"left", 1}, {"right", 4}, {"top", 1}, {"bottom", 3}, {"front", 1}, {"back", 3}}), same3, {}},
        {"crop of a plane", "algpak_xelo::Crop", false, longs({{"left", 1}, {"right", 4}, {"top", 1}, {"bottom", 3}}),
         same2, {}},
        {"auto-crop", "algpak_xelo::AutoCrop", true,
         [](CPluginRunner& run) {
             run.SetParameter("distance", new CValueLong(0));
             // Between labels 2 and 3, so the pixels of 3 and 4 count as object.
             run.SetParameter("min_grayvalue", new CValueDouble(2.5));
         },
         same3, {}},
        {"padding", "algpak_xelo::Padding", true,
         [](CPluginRunner& run) {
             const char* keys[] = {"LowerX", "UpperX", "LowerY", "UpperY", "LowerZ", "UpperZ"};
             // One pixel on every side of the volume; the margins change the size but not the
             // distance between pixels.
             for (const char* k : keys) run.SetParameter(k, new CValueLong(1));
             run.SetParameter("Value", new CValueDouble(0));
         },
         same3, {}},
        {"shrink", "algpak_xelo::Shrinking", true, longs({{"FactorX", 2}, {"FactorY", 1}, {"FactorZ", 2}}),
         {2, 2, 6}, {}},
        {"shrink of a plane", "algpak_xelo::Shrinking", false, longs({{"FactorX", 1}, {"FactorY", 2}, {"FactorZ", 3}}),
         {1, 4}, {}},
        {"label extraction", "algpak_xelo::Extraction", true, texts({"FilterLabel=3", "ResultSize=Bounding_Box"}),
         same3, {}},
        {"label extraction, whole image", "algpak_xelo::Extraction", true,
         texts({"FilterLabel=3", "ResultSize=Image_Size"}), same3, at3},
        {"restack", "algpak_xelo::restack", true, texts({}), same3, at3},
        {"restack of a plane", "algpak_xelo::restack", false, texts({}), same2, at2},
        {"convex hull", "algpak_xelo::ConvexHull", true, texts({"nModus=0"}), same3, at3},
        {"turn about x", "algpak_xelo::AxisPermutation", true, turn("ClockwiseX"), {1, 3, 2}, {5, 7, 6}},
        {"turn about y", "algpak_xelo::AxisPermutation", true, turn("CounterClockwiseY"), {3, 2, 1}, {7, 6, 5}},
        {"turn of a plane", "algpak_xelo::AxisPermutation", false, turn("ClockwiseZ"), {2, 1}, {6, 5}},
        {"append", "algpak_xelo::append", true,
         [](CPluginRunner& run) { run.SetImageParameter("secondimage", Spaced(true)); }, same3, at3},
        {"planes appended", "algpak_xelo::append", false,
         [](CPluginRunner& run) { run.SetImageParameter("secondimage", Spaced(false)); }, {1, 2, 1.5}, {5, 6, 0}},
        {"plane padded into a volume", "algpak_xelo::Padding", false,
         [](CPluginRunner& run) {
             // The margins in z turn the 6 x 5 plane into an 8 x 7 x 3 volume. The new axis takes
             // the mean of the x and y spacing, 1.5, and not the 3 that was passed for z when the
             // plane was made.
             const char* keys[] = {"LowerX", "UpperX", "LowerY", "UpperY", "LowerZ", "UpperZ"};
             for (const char* k : keys) run.SetParameter(k, new CValueLong(1));
             run.SetParameter("Value", new CValueDouble(0));
         },
         {1, 2, 1.5}, {}},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPluginRunner run = CPluginRunner::ByName(c.tool);
        // A fresh input for every case, because the runner takes ownership of the image.
        run.SetImage(Spaced(c.volume), std::string("scan"));
        c.set(run);
        ASSERT_TRUE(run.Run()) << run.Errors();
        // At least one output is enough here, and only the one that run.Output() returns is
        // examined.
        ASSERT_GE(run.OutputCount(), 1u);
        const CImage& out = run.Output();
        EXPECT_EQ(SpacingOf(out), c.spacing);
        if (!c.offset.empty()) {
            EXPECT_EQ(OffsetOf(out), c.offset);
        }
    }
}

}  // namespace
}  // namespace axisattributes

namespace turnedfeatures {
namespace {

using namespace TELV;

// The first map under map (depth first) that holds a "diameters" map.
const CValueMap* ObjectWithDiameters(const CValueMap& map) {
    // Asking with false gives a null pointer for a missing key instead of an exception. The
    // function returns the map that contains "diameters", not that inner map, and the pointer is
    // into the caller's data, so it is valid only while that map lives.
    const CValue* d = map.Entry(CValue_Key("diameters"), false);
    if (d != nullptr && d->GenericType() == CValue::VALTYPE_MAP) return &map;
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.Value()->GenericType() == CValue::VALTYPE_MAP)
            if (const CValueMap* found = ObjectWithDiameters(*it.Value()->Map())) return found;
    // Null means that neither this map nor any map nested in it qualifies; the recursion then goes
    // on with the next sibling.
    return nullptr;
}

// The diameter along axis a (directions 00, 01, 02 are x, y and z).
double AxisDiameter(const CValueMap& object, int a) {
    // Precondition: the object holds a "diameters" map, as one returned by ObjectWithDiameters
    // does.
    const CValueMap& diameters = *object.Entry(CValue_Key("diameters"), true)->Map();
    // Just the start of the key is compared, because the keys may go on after the direction's
    // number. With the fixed 0 in front, a must be a single digit.
    const std::string prefix = "direction 0" + std::to_string(a);
    for (auto it = diameters.begin(); it != diameters.end(); ++it)
        if (std::string(it.Key().ToString()).rfind(prefix, 0) == 0) return it.Value()->Double();
    // Reports a failure without ending the test; the -1 returned can't equal a real diameter, so
    // the comparison that called this fails as well.
    ADD_FAILURE() << "no " << prefix;
    return -1;
}

// A box object of 5 x 11 x 9 voxels, spacing (1, 1, 2.5): 5 x 11 x 22.5 long.
// Turned about x it is 5 x 22.5 x 11 long, and the object features of the
// turned label image measure it so.
TEST(TurnedLabelImage, ObjectFeaturesMeasureTheTurnedObject) {
    std::vector<std::uint8_t> v(9 * 15 * 13, 0);
    // The loops fill 5 voxels in x, 11 in y and 9 in z, and leave a border of two empty voxels on
    // every side. Three different counts make each axis recognisable after the turn.
    for (int z = 2; z < 11; ++z)
        for (int y = 2; y < 13; ++y)
            for (int x = 2; x < 7; ++x) v[x + 9 * (y + 15 * z)] = 1;
    auto labels = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(9, 15, 13), v);
    CZarnHeaderTools::SetNumberOfLabels(*labels, 1);
    // The coarse z spacing stretches the 9 voxels to 9 * 2.5 = 22.5. If the turn failed to
    // exchange the spacing, y would measure 9 and z 11 * 2.5 = 27.5.
    CZarnHeaderTools::SetSpacing(*labels, 1.0, 1.0, 2.5);
    CValueMap before;
    // Measured before the image is moved into the runner further down, since labels is null after
    // that.
    Xelo::CObjectFeatures::Calculate(*labels, before, false, false, Xelo::CObjectFeaturesCalculator::s_nStdNeighborhoodId);
    // Points into before, which is therefore kept alive to the end of the test; the same holds for
    // b and after.
    const CValueMap* a = ObjectWithDiameters(before);
    ASSERT_NE(a, nullptr);

    xelotest::CPluginRunner run = xelotest::CPluginRunner::ByName("algpak_xelo::AxisPermutation");
    run.SetImage(std::move(labels), "labels");
    run.SetParameter("PermutationTypeS", new CValueString("ClockwiseX"));
    ASSERT_TRUE(run.Run());
    CValueMap after;
    Xelo::CObjectFeatures::Calculate(run.Output(), after, false, false,
                                     Xelo::CObjectFeaturesCalculator::s_nStdNeighborhoodId);
    const CValueMap* b = ObjectWithDiameters(after);
    ASSERT_NE(b, nullptr);
    // The turn about x leaves x alone and exchanges the other two, so the turned y must equal the
    // old z and the turned z the old y.
    EXPECT_DOUBLE_EQ(AxisDiameter(*b, 0), AxisDiameter(*a, 0));
    EXPECT_DOUBLE_EQ(AxisDiameter(*b, 1), AxisDiameter(*a, 2));
    EXPECT_DOUBLE_EQ(AxisDiameter(*b, 2), AxisDiameter(*a, 1));
    // Fixed numbers in addition to the comparisons above, which would also hold if both
    // measurements ignored the spacing in the same way.
    EXPECT_DOUBLE_EQ(AxisDiameter(*b, 1), 22.5);
    EXPECT_DOUBLE_EQ(AxisDiameter(*b, 2), 11.0);
}

}  // namespace
}  // namespace turnedfeatures
