// The tool frame with images: a tool plug-in loaded by name runs over every
// grey pixel type, refuses other types, and hands back a document with the
// source's attributes and its history; the line walks it is built on.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

// Loads a plug-in object by name and hands it to the caller as its CPluginBase.
std::unique_ptr<CPluginBase> Tool(const char* name) {
    std::unique_ptr<IPluginObject> object(GetPluginObject(nullptr, name, nullptr));
    auto* tool = dynamic_cast<CPluginBase*>(object.get());
    // An ASSERT cannot be used in a function that returns a value, so a failed cast is recorded
    // here and the caller gets null.
    EXPECT_NE(tool, nullptr) << name;
    // Ownership moves from the interface pointer to the pointer returned below; without the
    // release both would delete the object.
    object.release();
    return std::unique_ptr<CPluginBase>(tool);
}

// Sample i of a grey image (x fastest) gets the value i.
template <class T>
void FillRamp(CImage& image) {
    // Runs on across lines and planes, so the value is the sample's position in the whole image.
    std::int64_t next = 0;
    ForEachLineWritable<T>(image, [&](T* line, std::int64_t n, std::int64_t step, std::int64_t, std::int64_t) {
        // step is the distance between neighbouring samples, counted in samples of T, so the loop
        // also fits lines whose samples are not adjacent.
        for (std::int64_t i = 0; i < n; ++i) line[i * step] = static_cast<T>(next++);
    });
}

// Reads in the same order as FillRamp writes, so entry i of the result belongs to sample i.
template <class T>
std::vector<double> Samples(const CImage& image) {
    std::vector<double> out;
    ForEachLine<T>(image, [&](const T* line, std::int64_t n, std::int64_t step, std::int64_t, std::int64_t) {
        for (std::int64_t i = 0; i < n; ++i) out.push_back(static_cast<double>(line[i * step]));
    });
    return out;
}

// Input for one tool run. The maps hold the addresses of the members image and document, so the
// object must not be copied or moved. Members are destroyed in reverse order, so data goes before
// the document and the image it points to.
struct StDocRun {
    CImage image;
    CValueMap document;
    CValueMap data;
    explicit StDocRun(const IImage::CType& type) : image(type, CSize(5, 4, 3)) {
        document.SetEntry(CValue_Key("label"), new CValueString("ramp"));
        document.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(&image));
        // The path creates the nested maps that lead to the document.
        data.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&document));
        // Present even when empty, because Params() dereferences this entry without a check.
        data.SetEntry(CValue_Key("parameters"), new CValueMap());
    }
    CValueMap& Params() { return *data.Entry(CValue_Key("parameters"))->Map(); }
};

// Returns null if the tool added no document. Otherwise the caller owns the document while the
// result map still holds its address, so take it once per result and do not read that entry after
// the document is gone.
std::unique_ptr<CValueMap> TakeResult(CValueMap& result) {
    if (!result.HasEntry(CValue_Path("output/documents/add/0"))) return nullptr;
    return std::unique_ptr<CValueMap>(UnwrapPointer<CValueMap>(result.Entry(CValue_Path("output/documents/add/0"))));
}

}  // namespace

TEST(ToolFrame, ScaleRunsOverEveryGreyType) {
    for (const IImage::CType* type : {&IMAGE_GREY_8, &IMAGE_GREY_16, &IMAGE_GREY_32, &IMAGE_GREY_F}) {
        SCOPED_TRACE(type->ToString());
        StDocRun run(*type);
        // Turns the pixel type known at run time into a sample type known at compile time: the
        // lambda is instantiated for each grey type and reads it from the tag.
        DispatchPixelType<PixelTypes::Grey>(*type, [&](auto tag) { FillRamp<typename decltype(tag)::type>(run.image); });
        // History and spacing are set on the source before the run, so that the checks below can
        // tell copied attributes from new ones.
        CZarnHeaderTools::AddToHistory(run.image, "made");
        CZarnHeaderTools::SetSpacing(run.image, 2.0, 3.0, 4.0);
        run.Params().SetEntry(CValue_Key("factor"), new CValueDouble(2.0));
        run.Params().SetEntry(CValue_Key("offset"), new CValueDouble(1.0));

        std::unique_ptr<CPluginBase> tool = Tool("testplugTool::Scale");
        CValueMap setup;
        tool->GetPluginSetup(setup);
        EXPECT_EQ(setup.GetString(CValue_Key("Version")), CString("version 1.0.0"));
        ASSERT_TRUE(tool->TestParameters(run.data));
        // The parameters must reach the tool before GetData(), which is given nothing but the map
        // for the result.
        tool->UpdateParameters(run.data);
        CValueMap result;
        tool->GetData(result);
        std::unique_ptr<CValueMap> doc = TakeResult(result);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->GetString(CValue_Key("label")), CString("ramp scaled"));
        const CImage* out = UnwrapPointer<CImage>(doc->Entry(CValue_Key("content")));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->Type(), *type);
        EXPECT_EQ(out->Size(), run.image.Size());
        const std::vector<double> got = DispatchPixelType<PixelTypes::Grey>(
            *type, [&](auto tag) { return Samples<typename decltype(tag)::type>(*out); });
        ASSERT_EQ(got.size(), 60u);
        // The largest sample is 2 * 59 + 1 = 119, which fits 8 bits, so the overflow rule does not
        // come into play here.
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], 2.0 * i + 1.0) << i;
        std::string history;
        ASSERT_TRUE(CZarnHeaderTools::GetHistory(*out, history));
        // The tool appends its entry to the source's history. It lists overflow=clamp although the
        // test did not set it, so clamp is the default.
        EXPECT_EQ(history, "made scale(factor=2,offset=1,overflow=clamp)");
        double sx = 0, sy = 0, sz = 0;
        ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*out, sx, sy, sz));
        EXPECT_EQ(sz, 4.0) << "the source's attributes are copied";
        // The source is untouched.
        std::string sourceHistory;
        CZarnHeaderTools::GetHistory(run.image, sourceHistory);
        EXPECT_EQ(sourceHistory, "made");
    }
}

TEST(ToolFrame, ClampAndWrapOfEightBitResults) {
    for (const char* overflow : {"clamp", "wrap"}) {
        StDocRun run(IMAGE_GREY_8);
        FillRamp<std::uint8_t>(run.image);
        // The offset is left out; the 250 expected below shows that it defaults to 0.
        run.Params().SetEntry(CValue_Key("factor"), new CValueDouble(10.0));
        run.Params().SetEntry(CValue_Key("overflow"), new CValueString(overflow));
        std::unique_ptr<CPluginBase> tool = Tool("testplugTool::Scale");
        tool->UpdateParameters(run.data);
        CValueMap result;
        tool->GetData(result);
        std::unique_ptr<CValueMap> doc = TakeResult(result);
        ASSERT_NE(doc, nullptr);
        const std::vector<double> got = Samples<std::uint8_t>(*UnwrapPointer<CImage>(doc->Entry(CValue_Key("content"))));
        // 25 * 10 still fits 8 bits, so both rules agree.
        EXPECT_EQ(got[25], 250.0);
        // 30 * 10 = 300 does not fit: clamp stops at 255, wrap keeps 300 - 256 = 44.
        EXPECT_EQ(got[30], std::string(overflow) == "clamp" ? 255.0 : 44.0) << overflow;
    }
}

TEST(ToolFrame, OtherPixelTypesAndBadParametersAreRefused) {
    StDocRun rgb(IMAGE_RGB_8);
    std::unique_ptr<CPluginBase> tool = Tool("testplugTool::Scale");
    // The check answers false without throwing; the message comes from GetData() below.
    EXPECT_FALSE(tool->TestParameters(rgb.data));
    tool->UpdateParameters(rgb.data);
    CValueMap result;
    // GetData() refuses the type by itself, so a caller that ignores the answer of
    // TestParameters() still gets an error.
    EXPECT_TRUE(telvtest::Raises([&] { tool->GetData(result); },
                                 {telvtest::ExKind::Generic, "Image type IMAGE_RGB_8 not supported.", "ScalePlugin"}));
    // A failed run leaves no partial output in the caller's map, which is used again for the
    // failures below.
    EXPECT_FALSE(result.HasEntry(CValue_Key("output")));

    StDocRun grey(IMAGE_GREY_16);
    // Just above the upper limit of 1000.
    grey.Params().SetEntry(CValue_Key("factor"), new CValueDouble(1000.5));
    tool->UpdateParameters(grey.data);
    EXPECT_TRUE(telvtest::Raises(
        [&] { tool->GetData(result); },
        {telvtest::ExKind::Generic, "Parameter 'factor' is 1000.5, outside the range [-1000, 1000].", "ScalePlugin"}));
    // Back to a valid factor, so that the next failure can come from the overflow parameter alone.
    grey.Params().SetEntry(CValue_Key("factor"), new CValueDouble(1.0));
    grey.Params().SetEntry(CValue_Key("overflow"), new CValueString("saturate"));
    // The changed parameters are handed over again before the next run.
    tool->UpdateParameters(grey.data);
    EXPECT_TRUE(telvtest::Raises([&] { tool->GetData(result); },
                                 {telvtest::ExKind::Generic,
                                  "Parameter 'overflow' is 'saturate', which is none of clamp, wrap.", "ScalePlugin"}));
    EXPECT_FALSE(result.HasEntry(CValue_Key("output")));
}

TEST(ToolFrame, WrappedFailuresOfALoadedTool) {
    std::unique_ptr<CPluginBase> tool = Tool("testplugTool::Fail");
    CValueMap data, result;
    data.SetEntry(CValue_Path("parameters/what"), new CValueString("badparam"));
    EXPECT_TRUE(tool->TestParameters(data)) << "this tool needs no document";
    tool->UpdateParameters(data);
    // The source names the plug-in's entry point first and then the inner function that failed.
    EXPECT_TRUE(telvtest::Raises([&] { tool->GetData(result); },
                                 {telvtest::ExKind::Generic, "bad value", "FailPlugin::GetData -> TELV::Inner::Check"}));
    data.SetEntry(CValue_Path("parameters/what"), new CValueString("std"));
    tool->UpdateParameters(data);
    // A standard exception also arrives as a Generic one, with a prefix before its own text.
    EXPECT_TRUE(telvtest::Raises([&] { tool->GetData(result); },
                                 {telvtest::ExKind::Generic, "STL-EXCEPTION vector too long", "FailPlugin::GetData"}));
    CValueMap setup;
    tool->GetPluginSetup(setup);
    EXPECT_EQ(setup.GetString(CValue_Key("PluginName")), CString("Fail"));

    // The library's list and creator agree.
    std::unique_ptr<CValueVector> list(GetPluginList("testplugTool", nullptr));
    ASSERT_EQ(list->Size(), 3u);
    // The library name without a tool name is accepted too and yields a default plug-in.
    std::unique_ptr<IPluginObject> byDefault(GetPluginObject(nullptr, "testplugTool", nullptr));
    EXPECT_NE(dynamic_cast<CPluginBase*>(byDefault.get()), nullptr);
}

TEST(LineWalk, RegionsStepsAndChannels) {
    // A region walk sees the region's lines only, counted from its start.
    CImage image(IMAGE_GREY_16, CSize(6, 5, 4));
    // Sample (x, y, z) now holds x + 6 * y + 30 * z.
    FillRamp<std::uint16_t>(image);
    std::vector<double> seen;
    std::int64_t lines = 0;
    // Both corners are inclusive: columns 1 to 3, rows 2 and 3, planes 1 and 2, which makes four
    // lines of three samples.
    ForEachLine<std::uint16_t>(image, CPos(1, 2, 1), CPos(3, 3, 2),
                               [&](const std::uint16_t* line, std::int64_t n, std::int64_t step, std::int64_t y,
                                   std::int64_t z) {
                                   EXPECT_EQ(n, 3);
                                   // One sample, although it is two bytes wide: the step does not
                                   // count bytes.
                                   EXPECT_EQ(step, 1);
                                   // Two rows per plane, so y alternates between 0 and 1 and z
                                   // rises after each second line.
                                   EXPECT_EQ(y, lines % 2);
                                   EXPECT_EQ(z, lines / 2);
                                   ++lines;
                                   seen.push_back(line[0]);
                               });
    EXPECT_EQ(lines, 4);
    // The first samples are 43, 49, 73 and 79. The coordinates passed in start at 0, yet the
    // pointers lead to the region's place in the image.
    EXPECT_EQ(seen, (std::vector<double>{1 + 2 * 6 + 30, 1 + 3 * 6 + 30, 1 + 2 * 6 + 60, 1 + 3 * 6 + 60}));

    // An interleaved colour image: channel 1 steps over three samples.
    CImage rgb(IMAGE_RGB_8I, CSize(4, 2));
    ForEachLineWritable<std::uint8_t>(
        rgb, [&](std::uint8_t* line, std::int64_t n, std::int64_t step, std::int64_t y, std::int64_t) {
            EXPECT_EQ(step, 3);
            // The line pointer already starts at the chosen channel, so no channel offset is
            // added.
            for (std::int64_t i = 0; i < n; ++i) line[i * step] = static_cast<std::uint8_t>(10 * y + i);
        },
        1);
    std::unique_ptr<CImage::CAccess> access(rgb.CreateAccess(true));
    const CPixel p = access->Pixel(CPos(2, 1));
    // Row 1, column 2 was written as 10 * 1 + 2 = 12. Reading it through a pixel access confirms
    // that the walk reached channel 1 and not a neighbour.
    EXPECT_EQ(p.ChannelDWord(1), 12u);
}
