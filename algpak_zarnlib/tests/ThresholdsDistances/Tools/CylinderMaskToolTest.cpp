// The cylinder-mask tool: the mask against numpy for every axis, the crop of a
// 300 x 300 x 40 volume, the refusals (no axis or radius yet, non-finite
// values, a crop beyond the image), the kept attributes and "MINMAX".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../../../../ZarnLib/tests/Filter/NumpyPeer.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "ZarnUtils/CylinderMask.h"
#include "algpak_zarnlib/ThresholdsDistances/Tools/CylinderMaskPlugin.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValuePointer.h"
#include "telvtest/RecordingProgress.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using xelotest::Failure;
using xelotest::History;

namespace {

// Sixteen-bit test pixels that count from 1 to 1000 and start over: index 999 holds 1000 and index
// 1000 holds 1 again. No pixel is 0, so each 0 in a result comes from the mask, and neighbours
// differ, so a shifted crop is noticed.
std::unique_ptr<CImage> Ones16(const CSize& size) {
    std::vector<std::uint16_t> v;
    for (std::uint64_t i = 0; i < size.Volume(); ++i) v.push_back(static_cast<std::uint16_t>(1 + i % 1000));
    return MakeImage<std::uint16_t>(IMAGE_GREY_16, size, v);
}

// Prepares a tool with all five parameters set but does not run it; the caller decides between Run
// and Update. The centre (s, t) lies in the plane across the axis: (y, z) for X, (x, z) for Y and
// (x, y) for Z.
CPluginRunner Cylinder(std::unique_ptr<CImage> image, const char* axis, double s, double t, double r, bool crop) {
    CPluginRunner run(std::make_unique<CCylinderMaskPlugin>());
    run.SetImage(std::move(image), std::nullopt);
    run.SetParameter("axis", new CValueString(axis));
    run.SetParameter("s", new CValueDouble(s));
    run.SetParameter("t", new CValueDouble(t));
    run.SetParameter("radius", new CValueDouble(r));
    run.SetParameter("crop", new CValueBool(crop));
    return run;
}

// Widens 16-bit pixels to the doubles that numpy results come back in. This loses nothing, so the
// masks can be compared for exact equality.
std::vector<double> AsDouble(const CImage& img) {
    std::vector<double> out;
    for (std::uint16_t v : Pixels<std::uint16_t>(img)) out.push_back(v);
    return out;
}

}  // namespace

// Without crop: the input's pixels inside (j - s)^2 + (i - t)^2 < r^2 of each
// cross-section, 0 outside, as numpy computes it.
TEST(CylinderMaskTool, MaskEqualsNumpyForEveryAxis) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    const CSize size(13, 11, 9);
    // The last index of None, first or middle, stretches the flat mask along the cylinder axis of
    // the (z, y, x) array. The rows "x" and "yes" expect the Z mask: a text that does not start
    // with a capital X or Y is taken as Z. The "yes" cylinder also reaches past the image edge,
    // which is allowed without a crop.
    const struct {
        const char* axis;
        double s, t, r;
        const char* numpy;  // j along the first in-plane axis, i along the second
    } cases[] = {
        {"X", 5.2, 4.0, 3.7, "j, i = np.meshgrid(np.arange(11), np.arange(9))\nm = ((j - s) ** 2 + (i - t) ** 2 < r * r)[:, :, None]"},
        {"Y", 6.0, 3.5, 4.0, "j, i = np.meshgrid(np.arange(13), np.arange(9))\nm = ((j - s) ** 2 + (i - t) ** 2 < r * r)[:, None, :]"},
        {"Z", 6.0, 5.0, 4.5, "j, i = np.meshgrid(np.arange(13), np.arange(11))\nm = ((j - s) ** 2 + (i - t) ** 2 < r * r)[None, :, :]"},
        {"x", 6.0, 5.0, 4.5, "j, i = np.meshgrid(np.arange(13), np.arange(11))\nm = ((j - s) ** 2 + (i - t) ** 2 < r * r)[None, :, :]"},
        {"yes", 2.0, 9.0, 5.0, "j, i = np.meshgrid(np.arange(13), np.arange(11))\nm = ((j - s) ** 2 + (i - t) ** 2 < r * r)[None, :, :]"},
    };
    zarntest::CNumpyBatch batch;
    std::vector<std::pair<std::size_t, std::vector<double>>> jobs;
    for (const auto& c : cases) {
        CPluginRunner run = Cylinder(Ones16(size), c.axis, c.s, c.t, c.r, false);
        ASSERT_TRUE(run.Run()) << c.axis;
        EXPECT_TRUE(run.Output().Size() == size);
        const std::string body = "s, t, r = " + std::to_string(c.s) + ", " + std::to_string(c.t) + ", " +
                                 std::to_string(c.r) + "\n" + c.numpy + "\nout = np.where(m, a0, 0)";
        // The input is built a second time because the first one was moved into the runner. Ones16
        // depends only on the size, so both are equal.
        jobs.push_back({batch.Add(body, {AsDouble(*Ones16(size))}, {9, 11, 13}), AsDouble(run.Output())});
    }
    batch.Run();
    // Jobs and cases share their index. That holds because each pass of the loop above adds
    // exactly one job or leaves the test.
    for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(jobs[i].second, batch.Result(jobs[i].first)) << cases[i].axis;
}

TEST(CylinderMaskTool, CropOfAVolume) {
    // The crop is the square around the circle, 2 * 50 + 1 = 101 pixels wide, and the 40 slices
    // along the axis all stay.
    CPluginRunner run = Cylinder(Ones16(CSize(300, 300, 40)), "Z", 100, 120, 50, true);
    ASSERT_TRUE(run.Run());
    const CImage& out = run.Output();
    ASSERT_TRUE(out.Size() == CSize(101, 101, 40)) << out.Size().ToString();
    EXPECT_EQ(History(out), "cylinderMask(axis=Z, s=100, t=120, radius=50, cropped)");
    EXPECT_EQ(run.OutputLabel(), "");
    // Region x 50 .. 150, y 70 .. 170; the cylinder centred at (50, 50).
    auto in = Ones16(CSize(300, 300, 40));
    std::size_t wrong = 0;
    // Steps of 13 check the slices 0, 13, 26 and 39, which include the first and the last, without
    // comparing the whole volume.
    for (std::int64_t z = 0; z < 40; z += 13)
        for (std::int64_t y = 0; y < 101; ++y)
            for (std::int64_t x = 0; x < 101; ++x) {
                // The comparison is strict, so a pixel exactly one radius away is outside: at x =
                // 0, y = 50 the sum is 2500 and the expected value is 0.
                const bool inside = (x - 50.0) * (x - 50.0) + (y - 50.0) * (y - 50.0) < 2500.0;
                const std::uint16_t want = inside ? telvtest::At<std::uint16_t>(*in, x + 50, y + 70, z) : 0;
                wrong += telvtest::At<std::uint16_t>(out, x, y, z) != want;
            }
    EXPECT_EQ(wrong, 0u);
    CValueMap record;
    ASSERT_TRUE(CZarnHeaderTools::GetMetaInfo(out, CCylinderMask::c_sParameters, record));
    // The stored record gives the centre in the coordinates of the cropped image, 100 - 50 = 50,
    // while the history line above keeps the centre as it was requested.
    EXPECT_EQ(record.Entry(CValue_Key("s"))->Double(), 50.0);
    // A second cropped run bringing only the radius centres at (radius, radius).
    auto& plugin = static_cast<CCylinderMaskPlugin&>(run.Plugin());
    // The plugin's own centre has moved along with the crop. The next run depends on this, since
    // it sets neither s nor t.
    EXPECT_EQ(plugin.S(), 50.0);
    EXPECT_EQ(plugin.T(), 50.0);
    // Axis, centre and crop flag stay from the first run when the parameters are cleared; only the
    // radius is new. The second result is 2 * 20 + 1 = 41 pixels wide and is stored as a further
    // output beside the first.
    run.ClearParameters();
    run.SetParameter("radius", new CValueDouble(20));
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Output(1).Size() == CSize(41, 41, 40));
    EXPECT_EQ(History(run.Output(1)), "cylinderMask(axis=Z, s=50, t=50, radius=20, cropped)");
}

TEST(CylinderMaskTool, Refusals) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // No axis or no radius yet.
    for (const char* given : {"none", "axis", "radius"}) {
        CPluginRunner run(std::make_unique<CCylinderMaskPlugin>());
        run.SetImage(Ones16(CSize(8, 8)));
        if (std::string(given) == "axis") run.SetParameter("axis", new CValueString("Z"));
        if (std::string(given) == "radius") run.SetParameter("radius", new CValueDouble(3));
        EXPECT_EQ(Failure([&] { run.Run(); }),
                  "CylinderMaskPlugin|No cylinder axis and radius specified: parameters \"axis\" and \"radius\" are "
                  "needed.")
            << given;
        // rfind with position 0 tests for a prefix: the error text has to begin with this
        // sentence, whatever follows it.
        EXPECT_EQ(run.Errors().rfind("Plugin CylinderMask catched exception: ", 0), 0u) << run.Errors();
    }
    // Each row has a single bad value. NaN needs a row of its own because every ordering
    // comparison with it is false, so a test such as r < 0 would let it pass.
    const struct {
        double s, t, r;
        std::string want;
    } bad[] = {
        {nan, 1, 2, "CylinderMaskPlugin|Invalid cylinder (s=nan, t=1, radius=2): centre and radius must be finite, the radius not negative."},
        {1, inf, 2, "CylinderMaskPlugin|Invalid cylinder (s=1, t=inf, radius=2): centre and radius must be finite, the radius not negative."},
        {1, 1, -inf, "CylinderMaskPlugin|Invalid cylinder (s=1, t=1, radius=-inf): centre and radius must be finite, the radius not negative."},
        {1, 1, -2, "CylinderMaskPlugin|Invalid cylinder (s=1, t=1, radius=-2): centre and radius must be finite, the radius not negative."},
    };
    for (const auto& b : bad) {
        CPluginRunner run = Cylinder(Ones16(CSize(8, 8)), "Z", b.s, b.t, b.r, true);
        EXPECT_EQ(Failure([&] { run.Run(); }), b.want);
        // A refused run must not leave an output behind, not even an empty one.
        EXPECT_EQ(run.OutputCount(), 0u);
    }
    // A crop reaching beyond the image: the extraction's boundary error.
    CPluginRunner run = Cylinder(Ones16(CSize(20, 20, 4)), "Z", 3, 10, 5, true);
    const std::string failure = Failure([&] { run.Run(); });
    EXPECT_NE(failure.find("Inconsistent boundary parameters"), std::string::npos) << failure;
    EXPECT_EQ(run.Errors().rfind("Plugin CylinderMask catched exception: ", 0), 0u) << run.Errors();
    EXPECT_EQ(run.OutputCount(), 0u);
}

TEST(CylinderMaskTool, AttributesAndFloatRange) {
    // A labelled 16-bit image keeps its label count and maximal distance; a
    // float image gets "MINMAX" with the zeros of the mask.
    auto labels = Ones16(CSize(10, 10));
    // Neither number can be derived from the pixels, so finding them again in the output shows
    // that the attributes were carried over and not computed anew from the masked image.
    CZarnHeaderTools::SetNumberOfLabels(*labels, 7);
    CZarnHeaderTools::SetMaxDistance(*labels, 4.5);
    CPluginRunner run = Cylinder(std::move(labels), "Z", 5, 5, 3, false);
    ASSERT_TRUE(run.Run());
    std::uint64_t n = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetNumberOfLabels(run.Output(), n));
    EXPECT_EQ(n, 7u);
    double d = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetMaxDistance(run.Output(), d));
    EXPECT_EQ(d, 4.5);

    // The given values contain no 0, so the expected minimum of 0 can only come from masked
    // pixels. Around x = 4, z = 0.5 with radius 2 the mask keeps x from 3 to 5, since 1 + 0.25 < 4
    // but 4 + 0.25 is not.
    auto f = MakeImage<float>(IMAGE_GREY_F, CSize(9, 9, 2), {2.5f, 3.0f, 9.0f});
    telvtest::StreamCapture quiet(std::cout);
    CPluginRunner frun = Cylinder(std::move(f), "Y", 4, 0.5, 2, false);
    ASSERT_TRUE(frun.Run());
    CValueVector range;
    ASSERT_TRUE(CZarnHeaderTools::GetMetaInfo(frun.Output(), CZarnHeaderTools::c_sMetaMinMax.c_str(), range));
    EXPECT_EQ(range.Entry(CValue_Key(0))->Double(), 0.0);
    EXPECT_EQ(range.Entry(CValue_Key(1))->Double(), 9.0);

    // TestParameters: 2-D binary of any extents yes, 1-D no.
    CPluginRunner test(std::make_unique<CCylinderMaskPlugin>());
    test.SetImage(std::make_unique<CImage>(IMAGE_BINARY_FG, CSize(1, 1)));
    EXPECT_TRUE(test.Test());
    test.SetImage(std::make_unique<CImage>(IMAGE_GREY_8, CSize(5)));
    EXPECT_FALSE(test.Test());
}

// The parameters are declared (the keys the cylinder dialog answers, in its
// order), each taken only with its kind; an axis or radius given once stays
// given, an empty axis text and entries of other kinds change nothing.
TEST(CylinderMaskTool, DeclaredParametersAndWhatAnUpdateTakes) {
    CCylinderMaskPlugin tool;
    std::vector<std::string> keys;
    for (const TELV::CToolParamBase* p : tool.Parameters()) keys.push_back(p->Key());
    // The order is compared as well as the names, so moving a declaration in the plugin fails
    // here.
    EXPECT_EQ(keys, (std::vector<std::string>{"axis", "radius", "s", "t", "crop"}));

    CPluginRunner run = Cylinder(Ones16(CSize(12, 12)), "Xray", 5, 6, 3, false);
    // Takes over the parameters without running the tool, so the getters can be checked on their
    // own. Only the first letter of "Xray" is kept.
    run.Update();
    auto& plugin = static_cast<CCylinderMaskPlugin&>(run.Plugin());
    EXPECT_EQ(plugin.Axis(), 'X');
    run.ClearParameters();
    run.SetParameter("axis", new CValueString(""));
    // A whole number is not converted for a parameter that expects a double: the radius stays 3
    // and does not become 4. The text "7" for s and the number 1 for crop are ignored in the same
    // way.
    run.SetParameter("radius", new CValueLong(4));
    run.SetParameter("s", new CValueString("7"));
    run.SetParameter("crop", new CValueDouble(1));
    run.Update();
    EXPECT_EQ(plugin.Axis(), 'X');
    EXPECT_EQ(plugin.Radius(), 3.0);
    EXPECT_EQ(plugin.S(), 5.0);
    EXPECT_EQ(plugin.T(), 6.0);
    EXPECT_FALSE(plugin.Crop());
    // Both were given by the first update: the run needs nothing more.
    run.ClearParameters();
    run.SetParameter("axis", new CValueString("Z"));
    ASSERT_TRUE(run.Run());
    // The radius and the centre come from the first update and the axis from this one. With the
    // crop flag still off, the history has no "cropped" at its end.
    EXPECT_EQ(History(run.Output()), "cylinderMask(axis=Z, s=5, t=6, radius=3)");
}

// The tool hands its sink to the masking: one step per slice, and cancelled
// at any of its questions it ends there with the cancel and no document.
TEST(CylinderMaskTool, StopsAtEachQuestionWithoutADocument) {
    // Runs the tool once with the given sink and returns the failure text, empty on success,
    // together with the number of outputs. The runner lives only inside the lambda, so the sink,
    // passed as a bare pointer, outlives it.
    auto runWith = [](telvtest::RecordingProgress& rec) {
        CPluginRunner run = Cylinder(Ones16(CSize(8, 6, 4)), "Z", 3, 3, 2, false);
        run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&rec));
        std::string what;
        try {
            if (!run.Run()) what = "failed";
        } catch (const CException& e) {
            what = e.what();
        }
        return std::make_pair(what, run.OutputCount());
    };
    telvtest::RecordingProgress whole;
    const auto ran = runWith(whole);
    EXPECT_EQ(ran.first, "");
    EXPECT_EQ(ran.second, 1u);
    EXPECT_EQ(whole.Total(), 4);
    EXPECT_EQ(whole.StepsDone(), 4);
    // Four slices give four steps and five questions, one more than there are steps. This has to
    // hold before the cancel runs below, which expect the same count.
    ASSERT_EQ(whole.Checks(), 5);
    // Carries the outcome of each cancelled run from the first callback, which runs the tool, to
    // the second, which checks it.
    std::pair<std::string, std::size_t> cancelled;
    const int cancelledRuns = telvtest::CancelAtEveryCheck(
        [&](telvtest::RecordingProgress& rec) { cancelled = runWith(rec); },
        [&](telvtest::RecordingProgress& rec, int n) {
            EXPECT_NE(cancelled.first.find("The run was cancelled."), std::string::npos) << cancelled.first;
            EXPECT_EQ(cancelled.second, 0u);
            // The count of questions equals the number of the one that was cancelled, so the tool
            // asked nothing more after it.
            EXPECT_EQ(rec.Checks(), n);
        });
    EXPECT_EQ(cancelledRuns, 5);
}
