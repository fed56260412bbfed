// The hysteresis tool: connectivity in 2-D and 3-D, equal thresholds, the
// range and order refusals, exact thresholds for 32-bit and float images,
// the document it works on after a refused threshold, and a cross-check
// against skimage.filters.apply_hysteresis_threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algpak_xelo/CHysteresisPlugin.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"
#include "CancelledRuns.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/ExceptionMatchers.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValue_Key.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using u8 = std::uint8_t;
using u32 = std::uint32_t;
using V8 = std::vector<u8>;

using xelotest::History;
using xelotest::WhatOfRun;

CPluginRunner Tool(std::unique_ptr<CImage> image, double low, double high) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Hysteresis");
    run.SetImage(std::move(image), std::string("scan"));
    run.SetParameter("LowThreshold", new CValueDouble(low));
    run.SetParameter("HighThreshold", new CValueDouble(high));
    return run;
}

TEST(HysteresisPlugin, ConnectsThroughTheFaceNeighboursByName) {
    // Row of 2-D pixels: 200 joins the 10-run next to it; the diagonal 50 stays apart under N4.
    auto img = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 3), {200, 10, 0, 0, 0, 0, 50, 0, 9, 0, 0, 0});
    CPluginRunner run = Tool(std::move(img), 10.0, 200.0);
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(Pixels<u8>(run.Output()), (V8{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(run.Output().Type(), IMAGE_BINARY_FG);
    EXPECT_EQ(History(run.Output()), "Hysteresis-Binarization (10.0,200.0)");
    EXPECT_EQ(run.OutputLabel(), "scan");

    std::vector<u8> v(27, 0);
    v[0] = 250;
    v[1] = 20;   // (1,0,0): face neighbour, joined
    v[13] = 20;  // (1,1,1): only a corner away from (0,0,0) through nothing: stays 0
    CPluginRunner vol = Tool(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 3, 3), v), 10.0, 200.0);
    ASSERT_TRUE(vol.Run());
    std::vector<u8> want(27, 0);
    want[0] = want[1] = 1;
    EXPECT_EQ(Pixels<u8>(vol.Output()), want);

    CPluginRunner equal = Tool(MakeImage<u8>(IMAGE_GREY_8, CSize(4, 1), {99, 100, 101, 0}), 100.0, 100.0);
    ASSERT_TRUE(equal.Run());
    EXPECT_EQ(Pixels<u8>(equal.Output()), (V8{0, 1, 1, 0}));
}

TEST(HysteresisPlugin, RangeAndOrderRefusals) {
    auto g16 = MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(2, 2), {1, 2, 3, 4});
    CPluginRunner a = Tool(std::move(g16), -1.0, 5.0);
    EXPECT_NE(WhatOfRun(a).find("Lower threshold '-1' is smaller then data type minimum '0'."), std::string::npos);
    CPluginRunner b = Tool(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1, 2, 3, 4}), 10.0, 300.0);
    EXPECT_NE(WhatOfRun(b).find("Higher threshold '300' is bigger then data type maximum '255'."), std::string::npos);
    CPluginRunner c = Tool(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1, 2, 3, 4}), 20.0, 10.0);
    EXPECT_NE(WhatOfRun(c).find("Lower threshold '20' is bigger then higher threshold '10'."), std::string::npos);
    CImage rgb(IMAGE_BINARY_FG, CSize(2, 2));
    CImage out(IMAGE_BINARY_FG, CSize(2, 2));
    try {
        Xelo::CHysteresisPlugin::Binarize(out, rgb, 0.0, 1.0);
        ADD_FAILURE();
    } catch (const TELV::CException& e) {
        EXPECT_NE(std::string(e.what()).find("Data type 'IMAGE_BINARY_FG' not (yet) implemented."), std::string::npos);
    }
}

// Thresholds are kept exactly: the largest 32-bit value is a valid higher
// threshold, 2^24 + 1 is not rounded, and float images in [0, 1] work.
TEST(HysteresisPlugin, ThresholdsStayExact) {
    const u32 top = std::numeric_limits<u32>::max();
    CPluginRunner a = Tool(MakeImage<u32>(IMAGE_GREY_32, CSize(3, 1), {top, top - 1, 16777216u}), 16777217.0, double(top));
    ASSERT_TRUE(a.Run());
    EXPECT_EQ(Pixels<u8>(a.Output()), (V8{1, 1, 0}));
    CPluginRunner f = Tool(MakeImage<float>(IMAGE_GREY_F, CSize(4, 1), {0.95f, 0.3f, 0.1f, 0.5f}), 0.2, 0.9);
    ASSERT_TRUE(f.Run());
    EXPECT_EQ(Pixels<u8>(f.Output()), (V8{1, 1, 0, 0}));
    EXPECT_EQ(History(f.Output()), "Hysteresis-Binarization (0.2,0.9)");
}

// The pixels are compared with the numbers given, on both paths (equal
// thresholds: one threshold image; different ones: the flood): a fractional
// threshold on integer pixels is reached from the next whole number on, one
// just above 1 on float pixels from the next float, a NaN is refused naming
// its parameter, and thresholds outside the type are refused as before.
struct StThresholdCase {
    const char* what;
    TELV::IImage::CType type;
    std::vector<double> values;  // one row of pixels
    double low, high;
    V8 want;              // the output, when the run succeeds
    const char* refusal;  // else a part of the message
};

std::unique_ptr<CImage> RowImage(const TELV::IImage::CType& type, const std::vector<double>& v) {
    const CSize size(static_cast<std::int64_t>(v.size()), 1);
    auto as = [&](auto zero) {
        using T = decltype(zero);
        std::vector<T> p;
        for (double x : v) p.push_back(static_cast<T>(x));
        return MakeImage<T>(type, size, p);
    };
    if (type == IMAGE_GREY_8) return as(u8(0));
    if (type == IMAGE_GREY_16) return as(std::uint16_t(0));
    if (type == IMAGE_GREY_32) return as(u32(0));
    return as(0.0f);
}

TEST(HysteresisPlugin, PixelsAreComparedWithTheNumbersGiven) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double above1 = static_cast<double>(std::nextafter(1.0f, 2.0f));
    const double top32 = std::numeric_limits<u32>::max();
    const std::vector<double> all255(64, 255.0);
    const StThresholdCase cases[] = {
        {"u8 2.9 equal", IMAGE_GREY_8, {2, 3, 4, 2}, 2.9, 2.9, {0, 1, 1, 0}, nullptr},
        {"u8 2.9 flood", IMAGE_GREY_8, {2, 3, 9, 0, 3, 2}, 2.9, 8.5, {0, 1, 1, 0, 0, 0}, nullptr},
        {"u16 2.9 flood", IMAGE_GREY_16, {3, 2, 7, 3}, 2.9, 6.1, {0, 0, 1, 1}, nullptr},
        {"u16 6.1 high reaches from 7", IMAGE_GREY_16, {6, 0, 7}, 2.0, 6.1, {0, 0, 1}, nullptr},
        {"u32 2.9 equal", IMAGE_GREY_32, {2, 3, top32}, 2.9, 2.9, {0, 1, 1}, nullptr},
        {"u32 high just below the top", IMAGE_GREY_32, {top32 - 1, 0, top32}, 1.0, top32 - 0.5, {0, 0, 1}, nullptr},
        {"u8 whole numbers as ever", IMAGE_GREY_8, {9, 10, 200, 0, 255}, 10.0, 200.0, {0, 1, 1, 0, 1}, nullptr},
        {"float 1 + 1e-8 equal", IMAGE_GREY_F, {1.0, above1, 0.5}, 1.0 + 1e-8, 1.0 + 1e-8, {0, 1, 0}, nullptr},
        {"float 1 + 1e-8 flood", IMAGE_GREY_F, {1.0, above1, 2.0}, 1.0 + 1e-8, 2.0, {0, 1, 1}, nullptr},
        {"float high 1 + 1e-8", IMAGE_GREY_F, {1.0, 0.0, above1}, 0.25, 1.0 + 1e-8, {0, 0, 1}, nullptr},
        {"u8 all 255, 256", IMAGE_GREY_8, all255, 256.0, 256.0, {},
         "Higher threshold '256' is bigger then data type maximum '255'."},
        {"u8 all 255, 1e9", IMAGE_GREY_8, all255, 10.0, 1e9, {},
         "Higher threshold '1e+09' is bigger then data type maximum '255'."},
        {"u8 negative", IMAGE_GREY_8, {1, 2}, -0.5, 1.0, {}, "Lower threshold '-0.5' is smaller then data type minimum '0'."},
        {"u32 negative", IMAGE_GREY_32, {1, 2}, -1e-9, 1.0, {}, "Lower threshold '-1e-09' is smaller then"},
        {"u8 NaN low", IMAGE_GREY_8, {1, 2}, nan, 1.0, {}, "The parameter 'LowThreshold' is NaN: a threshold must be a number."},
        {"u16 NaN high", IMAGE_GREY_16, {1, 2}, 1.0, nan, {}, "The parameter 'HighThreshold' is NaN: a threshold must be a number."},
        {"float NaN low", IMAGE_GREY_F, {1, 2}, nan, 1.0, {}, "The parameter 'LowThreshold' is NaN"},
        {"float NaN both", IMAGE_GREY_F, {1, 2}, nan, nan, {}, "The parameter 'LowThreshold' is NaN"},
    };
    for (const StThresholdCase& c : cases) {
        SCOPED_TRACE(c.what);
        CPluginRunner run = Tool(RowImage(c.type, c.values), c.low, c.high);
        if (c.refusal != nullptr) {
            EXPECT_NE(WhatOfRun(run).find(c.refusal), std::string::npos) << WhatOfRun(run);
            continue;
        }
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(Pixels<u8>(run.Output()), c.want);
    }
}

// A threshold of the wrong kind is refused with a message; the tool never
// goes on with the previous document and thresholds.
TEST(HysteresisPlugin, RefusedThresholdDoesNotLeaveAStaleDocument) {
    CPluginRunner run = Tool(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 1), {5, 50}), 1.0, 40.0);
    ASSERT_TRUE(run.Run());
    run.SetImage(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 1), {0, 0, 0}), std::string("second"));
    run.SetParameter("LowThreshold", new CValueLong(3));
    EXPECT_NE(WhatOfRun(run).find("LowThreshold must be a floating-point value"), std::string::npos);
    CPluginRunner missing = CPluginRunner::ByName("algpak_xelo::Hysteresis");
    missing.SetImage(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 1), {5, 50}));
    missing.SetParameter("HighThreshold", new CValueDouble(3.0));
    EXPECT_NE(WhatOfRun(missing).find("No parameter for low threshold specified"), std::string::npos);
}

TEST(HysteresisPlugin, AgreesWithSkimage) {
    TELV_REQUIRE_PYTHON("numpy, skimage");
    std::mt19937 rng(22107);
    std::uniform_int_distribution<int> d(0, 255);
    const CSize size(31, 23, 13);
    std::vector<u8> v(31 * 23 * 13);
    for (auto& p : v) p = static_cast<u8>(d(rng));
    CPluginRunner run = Tool(MakeImage<u8>(IMAGE_GREY_8, size, v), 150.0, 240.0);
    ASSERT_TRUE(run.Run());
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("in"), std::string(v.begin(), v.end()));
    const auto out = Pixels<u8>(run.Output());
    telvtest::WriteFile(dir.File("out"), std::string(out.begin(), out.end()));
    // skimage thresholds strictly above; integer thresholds minus one half are the same sets.
    const auto r = telvtest::RunPython(
        "import sys, numpy as np\n"
        "from skimage.filters import apply_hysteresis_threshold\n"
        "v = np.fromfile(sys.argv[1], np.uint8).reshape(13, 23, 31)\n"
        "o = np.fromfile(sys.argv[2], np.uint8).reshape(13, 23, 31)\n"
        "w = apply_hysteresis_threshold(v, 149.5, 239.5).astype(np.uint8)\n"
        "print('set', int(w.sum()), 'differ', int((w != o).sum()))\n",
        {dir.File("in"), dir.File("out")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("differ 0"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("set 0 "), std::string::npos) << r.output;
}



// The tool hands its run's sink (under "progress") to the flood: the steps
// add up to the total and the run finishes; cancelled after each question of
// that run in turn, it ends with the cancel there and hands out no document.
TEST(HysteresisPlugin, EveryQuestionEndsTheRunWithoutADocument) {
    const CSize size(12, 10, 6);
    V8 v(std::size_t(size.x * size.y * size.z));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<u8>((i * 37) % 251);
    auto make = [&](telvtest::RecordingProgress& progress) {
        CPluginRunner run = Tool(MakeImage<u8>(IMAGE_GREY_8, size, v), 64.0, 192.0);
        run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&progress));
        return run;
    };
    telvtest::RecordingProgress all;
    {
        CPluginRunner run = make(all);
        ASSERT_TRUE(run.Run());
        ASSERT_EQ(run.OutputCount(), 1u);
    }
    ASSERT_EQ(all.Count("Start"), 1);
    EXPECT_EQ(all.StepsDone(), all.Total());
    EXPECT_EQ(all.Count("Finish"), 1);
    ASSERT_GE(all.Checks(), 2);
    xelotest::ExpectEveryQuestionCancelsTheRun(make, all.Checks());
}

}  // namespace
