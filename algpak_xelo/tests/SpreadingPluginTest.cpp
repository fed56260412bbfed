// The tool "Spreading" and its visitors: characteristics, ranges, bounds,
// equalisation, histories and refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "algpak_xelo/CSpreadingPlugin.h"
#include "RefusalProbe.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Utils/CException.h"
#include "algpak_xelo/PointOps/EqualizeOperators.h"
#include "algpak_xelo/PointOps/SpreadOperators.h"

namespace {

using namespace TELV;
using xelotest::CPluginRunner;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

using xelotest::History;

using xelotest::Failure;

// Tests the spreading tool end to end through a runner and its lookup-table classes directly. This
// helper creates the plugin, names the function through Init(), then sets the image, output type
// and optional characteristic; without a characteristic the tool's own default applies. Tests that
// expect pixels call Run() and compare values and history, while tests that expect a refusal call
// Update() and then GetData() to catch the message. Most expected pixels are small enough to work
// out by hand, and fractions are cut off, not rounded.
CPluginRunner Runner(const char* function, std::unique_ptr<CImage> image, const char* output,
                     const char* characteristic = nullptr) {
    CPluginRunner run(std::make_unique<Xelo::CSpreadingPlugin>());
    CValueMap settings;
    settings.SetEntry(CValue_Key("Function"), new CValueString(function));
    run.Plugin().Init(nullptr, settings);
    run.SetImage(std::move(image), "Sample");
    run.SetParameter("OutputType", new CValueString(output));
    if (characteristic) run.SetParameter("Characteristic", new CValueString(characteristic));
    return run;
}

// One pixel per value in a single line, so expected vectors match the input index by index. T must
// be the pixel type that belongs to the given image type.
template <class T>
std::unique_ptr<CImage> Row(const IImage::CType& type, std::vector<T> values) {
    return telvtest::MakeImage<T>(type, CSize(static_cast<std::int64_t>(values.size()), 1), values);
}

TEST(SpreadingPlugin, InitNamesTheFunction) {
    Xelo::CSpreadingPlugin tool;
    struct StRow {
        const char* name;
        const char* failure;
    };
    // Names are case-sensitive, so "convert" is refused although "Convert" works. The message
    // shows at most ten characters of the name, which cuts "Equalization" to "Equalizati". One
    // tool is initialised again for every row, and Function() is read after the loop, so the
    // "Spread" row must stay last.
    const StRow rows[] = {{"convert", "SpreadingPlugin|Unknown Function specified 'convert'"},
                          {"Equalization", "SpreadingPlugin|Unknown Function specified 'Equalizati'"},
                          {"Spread", ""}};
    for (const StRow& r : rows) {
        CValueMap settings;
        settings.SetEntry(CValue_Key("Function"), new CValueString(r.name));
        EXPECT_EQ(Failure([&] { tool.Init(nullptr, settings); }), r.failure);
    }
    EXPECT_EQ(tool.Function(), Xelo::CSpreadingPlugin::Spread);
    CValueMap none;
    EXPECT_EQ(Failure([&] { tool.Init(nullptr, none); }), "SpreadingPlugin|No Function specified ");
}

TEST(SpreadingPlugin, CharacteristicsRangesAndHistories) {
    {
        auto run = Runner("Convert", Row<u8>(IMAGE_GREY_8, {0, 1, 254, 255}), "uint8");
        ASSERT_TRUE(run.Run()) << run.Errors();
        EXPECT_EQ(telvtest::Pixels<u8>(run.Output()), (std::vector<u8>{0, 1, 254, 255}));
        EXPECT_EQ(History(run.Output()), "Convert(uint8(0,255)->uint8)");
    }
    {
        // Convert maps the full range of one type onto the other: 65535 / 255 = 257, so 100
        // becomes 25700.
        auto run = Runner("Convert", Row<u8>(IMAGE_GREY_8, {0, 1, 100, 255}), "uint16");
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(telvtest::Pixels<u16>(run.Output()), (std::vector<u16>{0, 257, 25700, 65535}));
    }
    {
        // The way back divides by 257 and cuts off: 256 / 257 is below 1 and gives 0, and 65534 /
        // 257 = 254.996 gives 254.
        auto run = Runner("Convert", Row<u16>(IMAGE_GREY_16, {256, 257, 65534, 65535}), "uint8");
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(telvtest::Pixels<u8>(run.Output()), (std::vector<u8>{0, 1, 254, 255}));
        EXPECT_EQ(History(run.Output()), "Convert(uint16(0,65535)->uint8)");
    }
    {
        // Naming a characteristic changes the history: it then also lists the output range and the
        // characteristic.
        auto run = Runner("Convert", Row<u8>(IMAGE_GREY_8, {1}), "uint16", "Square");
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(History(run.Output()), "Convert(uint8(0,255)->uint16(0,65535), Square)");
    }
    {
        // Spread takes its input range from the pixels, here 100 to 1000. The factor is 900 / 255
        // = 3.52941, and 550 gives 450 / 3.52941 = 127.5, cut to 127.
        auto image = Row<u16>(IMAGE_GREY_16, {100, 550, 1000});
        auto run = Runner("Spread", std::move(image), "uint8");
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(History(run.Output()), "Spread(uint16(100,1000)->uint8(0,255), Linear(3.52941))");
        EXPECT_EQ(telvtest::Pixels<u8>(run.Output()), (std::vector<u8>{0, 127, 255}));
    }
    struct StCurve {
        const char* characteristic;
        std::vector<u8> in, want;
    };
    // Every input holds 0 and 255, so the range found in the image is the full one and only the
    // curve shapes the result. Square is x * x / 255: 16 gives 256 / 255, cut to 1, while 15 gives
    // 0. Root is sqrt(x * 255): 4 gives 31.9, cut to 31. The logarithm values fit 255 * ln(1 + (e
    // - 1) * x / 255): 128 gives 158.6, cut to 158.
    const StCurve curves[] = {
        {"Square", {0, 15, 16, 128, 254, 255}, {0, 0, 1, 64, 253, 255}},
        {"Root", {0, 1, 4, 64, 254, 255}, {0, 15, 31, 127, 254, 255}},
        {"Logarithm", {0, 1, 2, 10, 128, 254, 255}, {0, 1, 3, 16, 158, 254, 255}},
    };
    for (const StCurve& c : curves) {
        auto run = Runner("Spread", Row<u8>(IMAGE_GREY_8, c.in), "uint8", c.characteristic);
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(telvtest::Pixels<u8>(run.Output()), c.want) << c.characteristic;
    }
    // Minimum and maximum are both 9, so the range has no width; the result must be 0 throughout.
    auto constant = Runner("Spread", Row<u8>(IMAGE_GREY_8, {9, 9, 9}), "uint16");
    ASSERT_TRUE(constant.Run());
    EXPECT_EQ(telvtest::Pixels<u16>(constant.Output()), (std::vector<u16>{0, 0, 0}));
    auto mono = Runner("Spread", Row<u8>(IMAGE_BINARY_FG, {0, 1}), "uint8");
    ASSERT_TRUE(mono.Run());
    // rfind with position 0 matches only at the start, so the rest of the history is left open.
    EXPECT_EQ(History(mono.Output()).rfind("Spread(mono(0,1)->uint8", 0), 0u) << History(mono.Output());
    EXPECT_EQ(mono.OutputLabel(), "Sample");
}

TEST(SpreadingPlugin, BoundsAndRefusals) {
    // Both bounds are cut to 10, which is why 10.7 as minimum and 10.2 as maximum are not refused
    // as reversed. Equal bounds then act as a threshold: values up to 10 become 0 and larger ones
    // 255.
    auto bounded = Runner("Convert", Row<u8>(IMAGE_GREY_8, {9, 10, 11, 200}), "uint8");
    bounded.SetParameter("use_min_max", new CValueBool(true));
    bounded.SetParameter("min", new CValueDouble(10.7));
    bounded.SetParameter("max", new CValueDouble(10.2));
    ASSERT_TRUE(bounded.Run()) << bounded.Errors();
    EXPECT_EQ(telvtest::Pixels<u8>(bounded.Output()), (std::vector<u8>{0, 0, 255, 255}));

    struct StRow {
        const IImage::CType* type;
        double min, max;
        const char* message;
    };
    // The start value is checked against the type's range before the end value: with 300 and 400
    // both are too large for 8 bits, and the message names 300. The second row lies within the
    // 16-bit range and fails only because the bounds are reversed.
    const StRow rows[] = {
        {&IMAGE_GREY_8, 300, 400, "start grayvalue '300' must be lower/equal than maximal grayvalue of datatype range '255'!"},
        {&IMAGE_GREY_16, 20, 10, "start grayvalue '20' must be lower than end grayvalue '10'!"},
        {&IMAGE_GREY_8, -1, 10, "start grayvalue '-1' must be greater/equal than minimal grayvalue of datatype range '0'!"},
        {&IMAGE_GREY_8, 1, 256, "end grayvalue '256' must be lower/equal than maximal grayvalue of datatype range '255'!"},
    };
    for (const StRow& r : rows) {
        auto run = Runner("Spread", std::make_unique<CImage>(*r.type, CSize(3, 3)), "uint8");
        run.SetParameter("use_min_max", new CValueBool(true));
        run.SetParameter("min", new CValueDouble(r.min));
        run.SetParameter("max", new CValueDouble(r.max));
        run.Update();
        EXPECT_EQ(Failure([&] { run.GetData(); }), std::string("SpreadingPlugin|") + r.message);
        // A refused range must not leave an output image behind.
        EXPECT_EQ(run.OutputCount(), 0u);
    }
    // The input test does not look at the output type, so an unsupported one comes to light only
    // in GetData().
    auto floatOut = Runner("Convert", Row<u8>(IMAGE_GREY_8, {1}), "float");
    EXPECT_TRUE(floatOut.Test());
    floatOut.Update();
    EXPECT_EQ(Failure([&] { floatOut.GetData(); }), "SpreadingPlugin|Output type not supported");
    // Here the input test already says no, and GetData() must refuse as well when it is called
    // regardless.
    auto eq32 = Runner("Equalize", Row<u32>(IMAGE_GREY_32, {1}), "uint8");
    EXPECT_FALSE(eq32.Test());
    eq32.Update();
    EXPECT_EQ(Failure([&] { eq32.GetData(); }), "SpreadingPlugin|Unknown function");
    auto cplx = Runner("Spread", std::make_unique<CImage>(IMAGE_COMPLEX_F, CSize(2, 2)), "uint8");
    cplx.Update();
    EXPECT_EQ(Failure([&] { cplx.GetData(); }), "SpreadingPlugin|Image type not supported");
}

TEST(SpreadingPlugin, Equalisation) {
    std::vector<u8> hundred(100);
    // The even values 0 to 198, once each, so the cumulative count rises by one per pixel and
    // reaches 100 at the last.
    for (std::size_t i = 0; i < 100; ++i) hundred[i] = static_cast<u8>(i * 2);
    auto run = Runner("Equalize", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(10, 10), hundred), "uint8");
    ASSERT_TRUE(run.Run());
    // The last pixel would map to 100 * (255 / 100), which falls just below 255 in double
    // arithmetic and is cut to 254.
    EXPECT_EQ(telvtest::Pixels<u8>(run.Output()).back(), 254);
    EXPECT_EQ(History(run.Output()), "Equalize(uint8)");
    // A uniform image goes to the top of the output range here, whereas Spread sends one to 0.
    auto sevens = Runner("Equalize", telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(7, 7), {7}), "uint16");
    ASSERT_TRUE(sevens.Run());
    // 49 * (65535 / 49) falls just below 65535 in double arithmetic.
    EXPECT_EQ(telvtest::Pixels<u16>(sevens.Output()), std::vector<u16>(49, 65534));
    EXPECT_EQ(History(sevens.Output()), "Equalize(unit16)");
    auto wide = Runner("Equalize", telvtest::MakeImage<u16>(IMAGE_GREY_16, CSize(7, 7), {7}), "uint16");
    ASSERT_TRUE(wide.Run());
    EXPECT_EQ(History(wide.Output()), "Equalize(uint16)");

    std::vector<std::uint64_t> hist(256, 0);
    // The count equals the 7 x 7 x 1 pixels of the size passed below. Entries under 7 have a
    // cumulative count of 0 and stay 0; at 7 all 49 pixels are counted and the table reaches 255.
    hist[7] = 49;
    Xelo::visitors::CTransformEqualize<u8, u8> table(hist, CSize(7, 7, 1));
    EXPECT_EQ(table.m_table[6], 0);
    EXPECT_EQ(table.m_table[7], 255);
    // One entry fewer than the 256 values an 8-bit pixel can take, which the constructor must
    // reject.
    std::vector<std::uint64_t> short255(255, 0);
    try {
        Xelo::visitors::CTransformEqualize<u8, u8> bad(short255, CSize(7, 7, 1));
        ADD_FAILURE();
    } catch (const Xelo::CException& e) {
        EXPECT_NE(std::string(e.what()).find("Histogram vector has wrong size"), std::string::npos);
    }
    try {
        // The bounds are reversed, so the constructor itself has to throw; reaching the next line
        // is the failure.
        Xelo::visitors::CTransformSpread<u8, u32> bad(200, 100);
        ADD_FAILURE();
    } catch (const Xelo::CException& e) {
        const std::string text = e.what();
        // The text spells out namespace, class and template arguments, so renaming the class or
        // testing other pixel types changes what must be matched.
        EXPECT_NE(text.find("Function 'Xelo::visitors::CTransformSpread<unsigned char,unsigned int>::CTransformSpread'"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(":\nSecond parameter has to be greater than first 200 and 100"), std::string::npos) << text;
    }
    // 65535 / 255 is exactly 257 in double, so the factor can be compared without tolerance.
    Xelo::visitors::CTransformSpread<u16, u8> exact(0, 255);
    EXPECT_EQ(exact.m_factor, 257.0);
}

// TestParameters answers false for what its check throws and writes one line
// for the two kinds it reports; anything else passes without a line.
TEST(SpreadingPlugin, TestParametersReportsCaughtExceptions) {
    xelotest::ExpectCaughtExceptionsReported<Xelo::CSpreadingPlugin>("Spreading");
}

}  // namespace
