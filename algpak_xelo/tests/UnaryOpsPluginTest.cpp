// The tool "UnaryOps" and its per-pixel rules: results per type, operand
// clamping, attribute bookkeeping, history texts and the error paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "algpak_xelo/CUnaryOpsPlugin.h"
#include "algpak_xelo/PointOps/UnaryOperators.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
// Largest finite float. It is the expected pixel wherever a float result leaves the range, and
// histories print it as 3.40282e+38.
constexpr float FMAX = std::numeric_limits<float>::max();
const float INF = std::numeric_limits<float>::infinity();

using xelotest::History;
// Reads the stored range back as {low, high}. An image without "MINMAX" gives an empty vector, so
// a comparison with two numbers fails as a plain mismatch instead of reading absent entries.
std::vector<double> MinMax(const CImage& image) {
    CValueVector v;
    if (!CZarnHeaderTools::GetMetaInfo(image, "MINMAX", v)) return {};
    return {v.Entry(CValue_Key(0))->Double(), v.Entry(CValue_Key(1))->Double()};
}

// Prepares a tool but does not run it, so a test can still add parameters, call Test, or call
// Update and GetData separately. The image is moved into the runner; its label "scan" is what the
// output label is compared with.
CPluginRunner Runner(std::unique_ptr<CImage> image, const std::string& operation, double value = 0,
                     double value2 = 0) {
    CPluginRunner run(std::make_unique<Xelo::CUnaryOpsPlugin>());
    run.Init();
    run.SetImage(std::move(image), "scan");
    run.SetParameter("operation:string=" + operation);
    // std::to_string keeps six decimals, so 1.00000001 would arrive as 1.000000. Tests that depend
    // on finer digits, or on NaN, set a CValueDouble instead.
    run.SetParameter("value:double=" + std::to_string(value));
    run.SetParameter("value2:double=" + std::to_string(value2));
    return run;
}

// Builds a single row of v.size() pixels. The explicit height of 1 matters: the tool's check
// refuses an image made with a one-dimensional CSize. T has to be the pixel type that belongs to
// the given image type.
template <class T>
std::unique_ptr<CImage> Img(const IImage::CType& type, std::vector<T> v) {
    return MakeImage<T>(type, CSize(static_cast<std::int64_t>(v.size()), 1), v);
}

TEST(XeloUnaryOps, UnsignedOperationsAndHistories) {
    struct Case {
        std::string op;
        double value, value2;
        std::vector<u8> in, out;
        std::string history;
    };
    // The rows sit on the edges of the 8-bit range. With factor 3, 85 gives 255 and just fits,
    // while 86 gives 258 and is clamped. Divisor 2.9 is cut to 2, so 255 becomes 127 and 3 becomes
    // 1. Of two thresholds the lower is inclusive and the upper exclusive: 10 and 19 pass for
    // (10,20), 20 does not. Reversed thresholds select nothing.
    const std::vector<Case> cases = {
        {"Complement", 0, 0, {0, 10, 255}, {255, 245, 0}, "Complement"},
        {"AddVal", 10, 0, {0, 250, 255}, {10, 255, 255}, "AddValue(10)"},
        // An operand beyond the type's range is clamped to it, not wrapped.
        {"AddVal", 300, 0, {0, 1}, {255, 255}, "AddValue(255)"},
        {"SubVal", -1, 0, {5, 200}, {5, 200}, "SubValue(0)"},
        {"SubVal", 20, 0, {5, 200}, {0, 180}, "SubValue(20)"},
        {"MultVal", 3, 0, {10, 85, 86}, {30, 255, 255}, "MultValue(3)"},
        {"MultVal", 0, 0, {10, 255}, {0, 0}, "MultValue(0)"},
        {"DivVal", 2.9, 0, {255, 3}, {127, 1}, "DivValue(2)"},
        {"Threshold", 100, 0, {99, 100, 255}, {0, 1, 1}, "Threshold(100,255)"},
        {"TwoThresholds", 10, 20, {9, 10, 19, 20}, {0, 1, 1, 0}, "Threshold(10,20)"},
        {"TwoThresholds", 20, 10, {9, 15, 25}, {0, 0, 0}, "Threshold(20,10)"},
        {"TwoThresholds", 10, 700, {9, 10, 255}, {0, 1, 1}, "Threshold(10,255)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op + " " + std::to_string(c.value));
        auto run = Runner(Img<u8>(IMAGE_GREY_8, c.in), c.op, c.value, c.value2);
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(Pixels<u8>(run.Output()), c.out);
        EXPECT_EQ(History(run.Output()), c.history);
        EXPECT_EQ(run.OutputLabel(), "scan");
        // The search also matches "TwoThresholds", so both threshold operations are expected to
        // give a binary image and the others to keep the input type.
        const bool threshold = c.op.find("Threshold") != std::string::npos;
        EXPECT_TRUE(run.Output().Type() == (threshold ? IMAGE_BINARY_FG : IMAGE_GREY_8));
    }
}

TEST(XeloUnaryOps, WiderTypes) {
    // 70000 does not fit in 16 bits. Pixel 65535 lies below it and passes, although the history
    // shows the upper end as 65535, where an exclusive comparison would have dropped that pixel.
    auto run = Runner(Img<u16>(IMAGE_GREY_16, {10, 19, 20, 65535}), "TwoThresholds", 10, 70000);
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(Pixels<u8>(run.Output()), (std::vector<u8>{1, 1, 1, 1}));
    EXPECT_EQ(History(run.Output()), "Threshold(10,65535)");

    // 32767 * 2 = 65534 fits; 32768 * 2 = 65536 is one too many and saturates at 65535 instead of
    // wrapping to 0.
    auto mult = Runner(Img<u16>(IMAGE_GREY_16, {32767, 32768}), "MultVal", 2);
    ASSERT_TRUE(mult.Run());
    EXPECT_EQ(Pixels<u16>(mult.Output()), (std::vector<u16>{65534, 65535}));

    // The complement is taken against the largest value of the type: 4294967295 - 7 = 4294967288.
    auto comp = Runner(Img<u32>(IMAGE_GREY_32, {7}), "Complement");
    ASSERT_TRUE(comp.Run());
    EXPECT_EQ(Pixels<u32>(comp.Output()), (std::vector<u32>{4294967288u}));
}

TEST(XeloUnaryOps, LabelsAndDistances) {
    auto image = Img<u8>(IMAGE_GREY_8, {1, 2});
    // The label count moves with the pixels: 250 + 10 = 260, which is limited to 255, the largest
    // 8-bit label.
    CZarnHeaderTools::SetNumberOfLabels(*image, 250);
    auto add = Runner(std::move(image), "AddVal", 10);
    ASSERT_TRUE(add.Run());
    std::uint64_t n = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetNumberOfLabels(add.Output(), n));
    EXPECT_EQ(n, 255u);

    image = Img<u8>(IMAGE_GREY_8, {1, 2});
    // The maximum distance is complemented like a pixel, 255 - 40 = 215. The label count is set to
    // 1000, more than 8 bits can number, and is expected back as 255.
    CZarnHeaderTools::SetMaxDistance(*image, 40.0);
    CZarnHeaderTools::SetNumberOfLabels(*image, 1000);
    auto comp = Runner(std::move(image), "Complement");
    ASSERT_TRUE(comp.Run());
    double d = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetMaxDistance(comp.Output(), d));
    EXPECT_EQ(d, 215.0);
    ASSERT_TRUE(CZarnHeaderTools::GetNumberOfLabels(comp.Output(), n));
    EXPECT_EQ(n, 255u);

    // Thresholds carry neither.
    image = Img<u8>(IMAGE_GREY_8, {1, 2});
    CZarnHeaderTools::SetNumberOfLabels(*image, 9);
    auto thr = Runner(std::move(image), "Threshold", 2);
    ASSERT_TRUE(thr.Run());
    // Only the return value counts here; n still holds the number from the query before.
    EXPECT_FALSE(CZarnHeaderTools::GetNumberOfLabels(thr.Output(), n));
}

TEST(XeloUnaryOps, FloatRangeAndSigns) {
    auto image = Img<float>(IMAGE_GREY_F, {1, 3, 2});
    // A negative factor swaps the ends of the range: 1 * -2 = -2 and 3 * -2 = -6, so the result
    // has to store -6 first and -2 second.
    CValueVector range(new CValueDouble(1.0), new CValueDouble(3.0));
    CZarnHeaderTools::SetMetaInfo(*image, "MINMAX", range);
    auto mult = Runner(std::move(image), "MultVal", -2);
    ASSERT_TRUE(mult.Run());
    EXPECT_EQ(Pixels<float>(mult.Output()), (std::vector<float>{-2, -6, -4}));
    EXPECT_EQ(MinMax(mult.Output()), (std::vector<double>{-6, -2}));
    EXPECT_EQ(History(mult.Output()), "MultValue(-2)");

    // Without MINMAX the range comes from the pixels.
    auto comp = Runner(Img<float>(IMAGE_GREY_F, {0, 30, 100}), "Complement");
    ASSERT_TRUE(comp.Run());
    // For float the complement is low + high - pixel. With the range 0 to 100, the pixel 30
    // becomes 70.
    EXPECT_EQ(Pixels<float>(comp.Output()), (std::vector<float>{100, 70, 0}));
    EXPECT_EQ(MinMax(comp.Output()), (std::vector<double>{0, 100}));

    // 2e38 / 0.5 = 4e38 exceeds the largest float and is clamped to it, while 10 / 0.5 = 20 is
    // stored as it is.
    auto div = Runner(Img<float>(IMAGE_GREY_F, {2e38f, 10}), "DivVal", 0.5);
    ASSERT_TRUE(div.Run());
    EXPECT_EQ(Pixels<float>(div.Output()), (std::vector<float>{FMAX, 20}));

    // Dividing an infinity by a negative number keeps the quotient's sign.
    auto neg = Runner(Img<float>(IMAGE_GREY_F, {INF, -INF, 8}), "DivVal", -2);
    ASSERT_TRUE(neg.Run());
    EXPECT_EQ(Pixels<float>(neg.Output()), (std::vector<float>{-FMAX, FMAX, -4}));

    // A divisor of 0.7 is valid for float pixels. On an integer type the same parameter is cut to
    // 0 and refused, as the Failures test expects.
    auto small = Runner(Img<float>(IMAGE_GREY_F, {0.7f}), "DivVal", 0.7);
    ASSERT_TRUE(small.Run());
    EXPECT_FLOAT_EQ(Pixels<float>(small.Output())[0], 1.0f);

    auto thr = Runner(Img<float>(IMAGE_GREY_F, {0.4f, 0.5f}), "Threshold", 0.5);
    // The flag shows up as "method=Otsu" in the history, while the pixels are still split at the
    // given 0.5. It has to be set before Run.
    thr.SetParameter("Otsu=true");
    ASSERT_TRUE(thr.Run());
    EXPECT_EQ(Pixels<u8>(thr.Output()), (std::vector<u8>{0, 1}));
    EXPECT_EQ(History(thr.Output()), "Threshold(0.5,3.40282e+38,method=Otsu)");
}

// Complement of a float range that spans the float range: every finite
// value has a finite complement, formed exactly and rounded once.
TEST(XeloUnaryOps, FloatComplementOfTheWholeFloatRangeStaysFinite) {
    // Infinite pixels do not widen the range: the first row expects -FMAX to FMAX to be stored.
    // Its ends add up to 0, so each pixel just changes sign, infinities included. In the last row
    // pixel 1 becomes 1e10 because neighbouring floats are 1024 apart at that size.
    const struct {
        const char* name;
        std::vector<float> in, out;
        float lo, hi;  // the range the result stores
    } cases[] = {
        {"the whole float range", {-FMAX, FMAX, 0.0f, 1e38f, -2.5f, INF, -INF}, {FMAX, -FMAX, 0.0f, -1e38f, 2.5f, -INF, INF},
         -FMAX, FMAX},
        // (2^24 - 0.5) - 0.5 rounded twice in float gives 2^24; the
        // complement itself, 2^24 - 1, is a float.
        {"a sum rounded twice", {0.5f, -0.5f, 16777216.0f}, {16777215.0f, 16777216.0f, -0.5f}, -0.5f, 16777216.0f},
        // The sum of the ends is not a double: the maximum still goes to the
        // minimum, not to 0.
        {"ends far apart in magnitude", {1e-10f, 1e10f, 1.0f}, {1e10f, 1e-10f, 1e10f}, 1e-10f, 1e10f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto comp = Runner(Img<float>(IMAGE_GREY_F, c.in), "Complement");
        ASSERT_TRUE(comp.Run());
        EXPECT_EQ(Pixels<float>(comp.Output()), c.out);
        // Widening a float to double is exact, so the stored ends can be compared without a
        // tolerance.
        EXPECT_EQ(MinMax(comp.Output()), (std::vector<double>{c.lo, c.hi}));
    }
}

// Thresholds are compared with the number given, not with that number
// clamped or truncated into the pixel type; a NaN threshold is refused.
TEST(XeloUnaryOps, ThresholdsCompareThePixelsWithTheNumberGiven) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* op;
        double value, value2;
        // A double holds each 8-bit, 32-bit and float value used here exactly, so one row type
        // serves all the tables.
        std::vector<double> in;  // in the pixel type of the row
        std::vector<u8> out;
        // In the refused rows this field holds the name of the parameter that the error message
        // must mention.
        std::string history;
    };
    // Does what Runner does, but hands the thresholds over as doubles instead of text, so no digit
    // is lost and NaN arrives as NaN.
    auto run = [](std::unique_ptr<CImage> image, const Case& c) {
        CPluginRunner r(std::make_unique<Xelo::CUnaryOpsPlugin>());
        r.Init();
        r.SetImage(std::move(image), "scan");
        r.SetParameter("operation:string=" + std::string(c.op));
        r.SetParameter("value", new CValueDouble(c.value));
        r.SetParameter("value2", new CValueDouble(c.value2));
        return r;
    };
    // A failed ASSERT_TRUE leaves just this lambda, so the loops go on with their next row.
    auto check = [&](std::unique_ptr<CImage> image, const Case& c) {
        CPluginRunner r = run(std::move(image), c);
        ASSERT_TRUE(r.Run());
        EXPECT_EQ(Pixels<u8>(r.Output()), c.out);
        EXPECT_EQ(History(r.Output()), c.history);
    };
    // For whole-number pixels, comparing with 254.5 is the same as comparing with 255, and the
    // history prints that rounded-up number; likewise 2.9 prints as 3 and -7 as 0. A lower
    // threshold of 256 lies above all pixels and stays 256 in the text, so that the empty result
    // can be understood from the history.
    const std::vector<Case> bytes = {
        {"Threshold", 256, 0, {255, 255, 0}, {0, 0, 0}, "Threshold(256,255)"},
        {"Threshold", 1e9, 0, {255, 255}, {0, 0}, "Threshold(1e+09,255)"},
        {"Threshold", 254.5, 0, {254, 255}, {0, 1}, "Threshold(255,255)"},
        {"Threshold", 2.9, 0, {2, 3}, {0, 1}, "Threshold(3,255)"},
        {"Threshold", -7, 0, {0, 255}, {1, 1}, "Threshold(0,255)"},
        {"TwoThresholds", 256, 1e9, {255, 0}, {0, 0}, "Threshold(256,255)"},
        {"TwoThresholds", 9.5, 19.5, {9, 10, 19, 20}, {0, 1, 1, 0}, "Threshold(10,20)"},
        {"TwoThresholds", -3, 0.5, {0, 1}, {1, 0}, "Threshold(0,1)"},
        {"TwoThresholds", 3, -1, {0, 3, 255}, {0, 0, 0}, "Threshold(3,0)"},
    };
    for (const Case& c : bytes) {
        SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.value) + " on 8 bits");
        std::vector<u8> in(c.in.begin(), c.in.end());
        check(Img<u8>(IMAGE_GREY_8, in), c);
    }
    // 4294967295.5 is above the largest pixel, so nothing passes, and it prints with six
    // significant digits. 4294967294.5 lets just the maximum through. The last row shows that an
    // upper threshold equal to the type's maximum still excludes that maximum.
    const std::vector<Case> words = {
        {"Threshold", 4294967295.5, 0, {4294967295.0, 4294967294.0}, {0, 0}, "Threshold(4.29497e+09,4294967295)"},
        {"Threshold", 4294967294.5, 0, {4294967295.0, 4294967294.0}, {1, 0}, "Threshold(4294967295,4294967295)"},
        {"TwoThresholds", 4294967294.0, 4294967295.0, {4294967295.0, 4294967294.0}, {0, 1},
         "Threshold(4294967294,4294967295)"},
    };
    for (const Case& c : words) {
        SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.value) + " on 32 bits");
        std::vector<u32> in(c.in.begin(), c.in.end());
        check(Img<u32>(IMAGE_GREY_32, in), c);
    }
    // The next float after 1 is about 1.00000012, so 1.00000001 cannot be told from 1 once it is
    // rounded to float.
    const float above1 = std::nextafter(1.0f, 2.0f);
    // With 1e39 clamped to FMAX the pixel FMAX would pass, but it must not; infinity does pass,
    // since a single threshold has no upper limit in effect. For -1e39 the pixel -FMAX passes and
    // -infinity does not. The history shows the clamped ends.
    const std::vector<Case> floats = {
        // 1 + 1e-8 lies between the float 1 and the next float.
        {"Threshold", 1.00000001, 0, {1.0, above1}, {0, 1}, "Threshold(1,3.40282e+38)"},
        {"Threshold", 1e39, 0, {FMAX, INF, -INF}, {0, 1, 0}, "Threshold(3.40282e+38,3.40282e+38)"},
        {"Threshold", -1e39, 0, {-FMAX, -INF}, {1, 0}, "Threshold(-3.40282e+38,3.40282e+38)"},
        {"TwoThresholds", 0, 1.00000001, {1.0, above1}, {1, 0}, "Threshold(0,1)"},
    };
    for (const Case& c : floats) {
        SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.value) + " on float");
        std::vector<float> in(c.in.begin(), c.in.end());
        check(Img<float>(IMAGE_GREY_F, in), c);
    }

    // NaN lies neither above nor below a pixel: refused, naming the parameter.
    const Case refused[] = {{"Threshold", NaN, 0, {}, {}, "value"},
                            {"TwoThresholds", 1, NaN, {}, {}, "value2"},
                            {"TwoThresholds", NaN, 3, {}, {}, "value"}};
    // Each row runs on a float and on a 16-bit image, because the refusal must not depend on the
    // pixel type.
    for (const Case& c : refused)
        for (const bool isFloat : {false, true}) {
            SCOPED_TRACE(std::string(c.op) + " " + c.history + (isFloat ? " on float" : " on 16 bits"));
            CPluginRunner r = run(isFloat ? Img<float>(IMAGE_GREY_F, {1, 2}) : Img<u16>(IMAGE_GREY_16, {1, 2}), c);
            // Update accepts the NaN; the refusal is expected from GetData, which must leave no
            // output behind.
            r.Update();
            EXPECT_TELV_THROW(r.GetData(), Generic,
                              "The parameter '" + c.history + "' is NaN: a threshold must be a number.");
            EXPECT_EQ(r.OutputCount(), 0u);
        }
}

TEST(XeloUnaryOps, MultiplyVisitorBounds) {
    // The product -4e38 is clamped at the negative end and 4e38 at the positive end, while -2e38
    // is in range and stays exact.
    Xelo::visitors::COperationMultValue<float> m(-2.0f);
    EXPECT_EQ(m.Apply(2e38f), -FMAX);
    EXPECT_EQ(m.Apply(-2e38f), FMAX);
    EXPECT_EQ(m.Apply(1e38f), -2e38f);
    Xelo::visitors::COperationMultValue<u8> b(3);
    // The bound is the largest pixel whose product still fits: 255 / 3 = 85.
    EXPECT_EQ(b.m_highBound, 85);
    Xelo::visitors::COperationBinaryComplement bc;
    // Starting from 9, neither 0 nor 1, shows that the call writes its first argument. The second
    // is the source, where nonzero gives 0 and zero gives 1.
    u8 t = 9;
    bc(t, 255);
    EXPECT_EQ(t, 0);
    bc(t, 0);
    EXPECT_EQ(t, 1);
}

TEST(XeloUnaryOps, Failures) {
    // Binary images take the complement only.
    auto bin = Runner(Img<u8>(IMAGE_BINARY_FG, {0, 1}), "AddVal", 1);
    EXPECT_FALSE(bin.Test());
    bin.Update();
    EXPECT_TELV_THROW(bin.GetData(), Generic, "Only Complement is a well-defined unary operation on binary data!");
    EXPECT_NE(bin.Errors().find("UnaryOpsPlugin catches an TELV::CException "), std::string::npos);
    auto binc = Runner(Img<u8>(IMAGE_BINARY_FG, {0, 1}), "Complement");
    EXPECT_FALSE(binc.Test());  // judged with the operation of the last update: none yet
    // After this update the tool knows its operation, and the binary image that Test just refused
    // is processed.
    binc.Update();
    ASSERT_TRUE(binc.Run());
    EXPECT_EQ(Pixels<u8>(binc.Output()), (std::vector<u8>{1, 0}));
    EXPECT_TRUE(binc.Output().Type() == IMAGE_BINARY_FG);

    // Operation names are case sensitive. Test lets the wrong spelling pass; GetData is what
    // refuses it.
    auto unknown = Runner(Img<u8>(IMAGE_GREY_8, {1}), "complement");
    ASSERT_TRUE(unknown.Test());
    unknown.Update();
    EXPECT_TELV_THROW(unknown.GetData(), Generic, "Unknown operation selected.");
    EXPECT_EQ(unknown.OutputCount(), 0u);

    // For 8-bit pixels 0.7 is cut to 0, so the visitor's constructor reports a division by zero.
    auto zero = Runner(Img<u8>(IMAGE_GREY_8, {1}), "DivVal", 0.7);
    zero.Update();
    const telvtest::ThrownEx e = telvtest::Capture([&] { zero.GetData(); });
    EXPECT_TRUE(e.family);
    // The exception carries the tool as its function, while its text names the visitor's
    // constructor where the failure arose.
    EXPECT_EQ(e.function, "UnaryOpsPlugin");
    EXPECT_NE(e.what.find("division by 0"), std::string::npos);
    EXPECT_NE(e.what.find("Function 'Xelo::visitors::COperationDivValue<unsigned char,void>::COperationDivValue'"),
              std::string::npos)
        << e.what;
    EXPECT_NE(zero.Errors().find("UnaryOpsPlugin catches an Xelo::CException "), std::string::npos);

    // No focused document at all: refused, and GetData says so.
    CPluginRunner none(std::make_unique<Xelo::CUnaryOpsPlugin>());
    none.ClearInput();
    none.SetParameter("operation:string=Complement");
    EXPECT_FALSE(none.Test());
    none.Update();
    EXPECT_TELV_THROW(none.GetData(), Generic, "No focused document.");

    // A one-dimensional image is refused by the check.
    auto line = Runner(MakeImage<u8>(IMAGE_GREY_8, CSize(3), {1, 2, 3}), "Complement");
    // CSize(3) has one dimension, unlike the rows from Img with their height of 1.
    EXPECT_FALSE(line.Test());
}

}  // namespace
