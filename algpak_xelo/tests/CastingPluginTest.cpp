// The tool "Cast": target types, histories, "MINMAX", which label and
// distance attributes survive, documents, and the error paths with their
// report lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "algpak_xelo/CCastingPlugin.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "CancelledRuns.h"
#include "telvtest/RecordingProgress.h"
#include "korlib2core/Value/CValuePointer.h"

namespace castingplugintest {

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// The two values a float source may hold that the range leaves out. The cast keeps NaN but turns
// infinity into the largest float.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// Prepares a tool after Init with the image and the target name stored but not yet taken in;
// Update does that. A null type leaves the parameter out, a null image gives a document without
// one, and without a label the output is called "CastingOp".
CPluginRunner Runner(std::unique_ptr<CImage> image, const char* type,
                     std::optional<std::string> label = std::string("scan")) {
    CPluginRunner run(std::make_unique<Xelo::CCastingPlugin>());
    run.Init();
    run.SetImage(std::move(image), std::move(label));
    if (type) run.SetParameter(std::string("type:string=") + type);
    return run;
}

// A missing "MINMAX" gives an empty vector. The tests use this to show that a cast to an integer
// type writes no range.
std::vector<double> MinMax(const CImage& image) {
    CValueVector v;
    if (!CZarnHeaderTools::GetMetaInfo(image, "MINMAX", v)) return {};
    std::vector<double> out;
    for (std::size_t i = 0; i < v.Size(); ++i) out.push_back(v.Entry(CValue_Key(i))->Double());
    return out;
}

using xelotest::History;

// Each block casts one small image and checks the values together with the history entry, which
// names source and target type, and the range, which is written for float targets.
TEST(CastingPlugin, ConvertsWithHistoryAndRange) {
    {
        auto run = Runner(MakeImage<u16>(IMAGE_GREY_16, CSize(2, 1), {300, 20}), "uint8");
        ASSERT_TRUE(run.Run());
        EXPECT_TRUE(run.Output().Type() == IMAGE_GREY_8);
        // Values too large for the target are limited and not wrapped: 300 becomes 255, where
        // keeping the low byte would give 44.
        EXPECT_EQ(Pixels<u8>(run.Output()), (std::vector<u8>{255, 20}));
        EXPECT_EQ(History(run.Output()), "Cast( gray16 -> gray8 )");
        EXPECT_TRUE(MinMax(run.Output()).empty());
        EXPECT_EQ(run.OutputLabel(), "scan");
    }
    {
        auto run = Runner(MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2), {0, 1, 1, 0}), "float", std::nullopt);
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(MinMax(run.Output()), (std::vector<double>{0.0, 1.0}));
        EXPECT_EQ(History(run.Output()), "Cast( mono -> grayfloat )");
        EXPECT_EQ(run.OutputLabel(), "CastingOp");
    }
    {
        // A binary source's range is (0, 1) whatever its bytes.
        auto run = Runner(MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2), {7}), "float");
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(MinMax(run.Output()), (std::vector<double>{0.0, 1.0}));
        // The pixels keep their byte value 7, outside the attached range (0, 1). The range of a
        // binary source is thus fixed and not measured.
        EXPECT_EQ(Pixels<float>(run.Output()), std::vector<float>(4, 7.0f));
    }
    {
        auto run = Runner(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 1), {5, 200, 17}), "float");
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(MinMax(run.Output()), (std::vector<double>{5.0, 200.0}));
        EXPECT_EQ(History(run.Output()), "Cast( gray8 -> grayfloat )");
    }
    {
        auto run = Runner(MakeImage<u32>(IMAGE_GREY_32, CSize(2, 1), {16777217u, 3}), "float");
        ASSERT_TRUE(run.Run());
        // A float has 24 significant bits, so 16777217 (2^24 + 1) becomes 16777216. The range
        // describes the converted pixels, not the source.
        EXPECT_EQ(MinMax(run.Output()), (std::vector<double>{3.0, 16777216.0}));
    }
    {
        auto run = Runner(MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {NaN, 2.5f, -1.0f, Inf}), "float");
        ASSERT_TRUE(run.Run());
        // Neither NaN nor infinity counts, so the maximum is 2.5 although the last pixel ends up
        // as the largest float.
        EXPECT_EQ(MinMax(run.Output()), (std::vector<double>{-1.0, 2.5}));
        const auto px = Pixels<float>(run.Output());
        EXPECT_TRUE(std::isnan(px[0]));
        // Even a cast from float to float changes pixels: infinity is replaced by the largest
        // finite value, so the result is not always a plain copy.
        EXPECT_EQ(px[3], std::numeric_limits<float>::max());
        EXPECT_EQ(History(run.Output()), "Cast( grayfloat -> grayfloat )");
    }
    {
        // Same type: a copy, history included; a volume with its own layout.
        auto src = MakeImage<u32>(IMAGE_GREY_32, CSize(3, 2, 2), {1, 2, 3, 4294967295u}, CSize(16, 4, 8));
        auto run = Runner(std::move(src), "uint32");
        ASSERT_TRUE(run.Run());
        // The source strides put y innermost (4 bytes), then z (8), then x (16). The comparison is
        // by pixel, so the output need not share that layout.
        EXPECT_EQ(Pixels<u32>(run.Output()), Pixels<u32>(*run.Image()));
        EXPECT_EQ(History(run.Output()), "Cast( gray32 -> gray32 )");
    }
}

// A label count survives between grey integer types if the target can hold it; float and binary
// types lose it on either side. A largest distance depends on the target's range alone, whatever
// the source type.
TEST(CastingPlugin, LabelsAndDistancesSurviveWhereTheyFit) {
    struct Case {
        const char* name;
        const IImage::CType* source;
        const char* target;
        std::int64_t labels;  // -1: none
        double distance;      // NaN: none
        bool keepsLabels, keepsDistance;
    };
    // NaN marks "no distance", since 0 or a negative number would look like a value.
    const double none = std::numeric_limits<double>::quiet_NaN();
    // The limits are inclusive: distance 65535 passes into 16 bits and 70000.5 does not, while 300
    // labels are too many for 8 bits. Just the size is tested, so 12.5 stays 12.5 beside 16-bit
    // pixels.
    const Case cases[] = {
        {"16 to 8, 300 labels", &IMAGE_GREY_16, "uint8", 300, none, false, false},
        {"16 to 8, 200 labels", &IMAGE_GREY_16, "uint8", 200, none, true, false},
        {"16 to 32", &IMAGE_GREY_16, "uint32", 65535, none, true, false},
        {"8 to float", &IMAGE_GREY_8, "float", 12, none, false, false},
        {"binary to 8", &IMAGE_BINARY_FG, "uint8", 1, none, false, false},
        {"float to 32", &IMAGE_GREY_F, "uint32", 5, none, false, false},
        {"32 to 16, distance 70000.5", &IMAGE_GREY_32, "uint16", -1, 70000.5, false, false},
        {"32 to float, distance 70000.5", &IMAGE_GREY_32, "float", -1, 70000.5, false, true},
        {"32 to 16, distance 65535", &IMAGE_GREY_32, "uint16", -1, 65535.0, false, true},
        {"float to 8, distance 3", &IMAGE_GREY_F, "uint8", -1, 3.0, false, true},
        {"16 to 16, both", &IMAGE_GREY_16, "uint16", 40, 12.5, true, true},
        {"float to float", &IMAGE_GREY_F, "float", 40, 12.5, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = std::make_unique<CImage>(*c.source, CSize(2, 2));
        std::memset(src->Buffer().Ptr(), 0, src->Buffer().Size());
        if (c.labels >= 0) CZarnHeaderTools::SetNumberOfLabels(*src, static_cast<std::uint64_t>(c.labels));
        // A NaN is not equal to itself, so this condition is false exactly for the cases without a
        // distance.
        if (c.distance == c.distance) CZarnHeaderTools::SetMaxDistance(*src, c.distance);
        CZarnHeaderTools::SetMetaInfo(*src, "Other", CValueDouble(1.0));
        CZarnHeaderTools::SetFeatures(*src, "Volume", CValueDouble(1.0));
        auto run = Runner(std::move(src), c.target);
        ASSERT_TRUE(run.Run());
        std::uint64_t labels = 0;
        EXPECT_EQ(CZarnHeaderTools::GetNumberOfLabels(run.Output(), labels), c.keepsLabels);
        if (c.keepsLabels) {
            EXPECT_EQ(static_cast<std::int64_t>(labels), c.labels);
        }
        double distance = 0;
        EXPECT_EQ(CZarnHeaderTools::GetMaxDistance(run.Output(), distance), c.keepsDistance);
        if (c.keepsDistance) {
            EXPECT_EQ(distance, c.distance);
        }
        std::string content;
        if (c.keepsDistance) {
            CZarnHeaderTools::GetContentType(run.Output(), content);
            // A distance that is kept brings its content type along, so that the output is still
            // recognised as a distance image.
            EXPECT_EQ(content, "Distances");
        }
        CValueDouble other(0.0);
        // The output's attributes are chosen one by one; other meta information and features of
        // the source are not carried over.
        EXPECT_FALSE(CZarnHeaderTools::GetMetaInfo(run.Output(), "Other", other));
        EXPECT_FALSE(CZarnHeaderTools::GetFeatures(run.Output(), "Volume", other));
    }
}

// Goes through the failures in the order a run can meet them. Unlike "BinaryOps", this tool
// accepts any name in Update and refuses an unknown one in GetData.
TEST(CastingPlugin, ErrorsAndTestParameters) {
    // Names are compared exactly, so "UINT8" and "Float" fail where "uint8" and "float" work.
    // TestParameters still accepts the image, as the target type is not part of its question.
    for (const char* type : {"bool", "UINT8", "", "Float"}) {
        SCOPED_TRACE(type);
        auto run = Runner(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1}), type);
        ASSERT_TRUE(run.Test());
        run.Update();
        run.ClearErrors();
        const auto t = telvtest::Capture([&] { run.GetData(); });
        EXPECT_EQ(t.what, "Unimplemented target type selected.");
        EXPECT_EQ(t.function, "CastingPlugin");
        // Just the line written on catching appears; there is no "WILL THROW" line as for most
        // failures of "BinaryOps".
        EXPECT_EQ(run.Errors(),
                  "CastingPlugin catches an TELV::CException \"CastingPlugin: Unimplemented target type selected.\"\n");
        EXPECT_EQ(run.OutputCount(), 0u);
        EXPECT_FALSE(run.Data().HasEntry("output"));
    }
    {
        // Without "parameters/type" the name stays empty; without "type" an earlier one stays.
        auto run = Runner(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1}), nullptr);
        run.Update();
        EXPECT_EQ(telvtest::Capture([&] { run.GetData(); }).what, "Unimplemented target type selected.");
        run.SetParameter("type=uint16");
        run.Update();
        run.ClearParameters();
        // Another parameter makes sure that a "parameters" map exists without "type", which is the
        // case in which the earlier name has to stay.
        run.SetParameter("other=1");
        run.Update();
        EXPECT_EQ(static_cast<Xelo::CCastingPlugin&>(run.Plugin()).TargetTypeName(), "uint16");
    }
    {
        // An unsupported source passes nothing: refused by TestParameters, and by GetData.
        auto run = Runner(std::make_unique<CImage>(IMAGE_GREY_D, CSize(2, 2)), "uint8");
        // TestParameters and GetData each check the pixel type, so a caller that skips the
        // question still gets an error and no output.
        EXPECT_FALSE(run.Test());
        run.Update();
        EXPECT_EQ(telvtest::Capture([&] { run.GetData(); }).what, "Data type not implemented");
    }
    {
        // A run without a document or without an image is an error, not a silent no-op.
        CPluginRunner run(std::make_unique<Xelo::CCastingPlugin>());
        run.SetParameter("type=uint8");
        run.Update();
        EXPECT_EQ(telvtest::Capture([&] { run.GetData(); }).what, "No focused document.");
        auto run2 = Runner(nullptr, "uint8");
        run2.Update();
        EXPECT_EQ(telvtest::Capture([&] { run2.GetData(); }).what, "Document contained no image.");
    }
    {
        // The number of dimensions counts, not the extents: five pixels in one dimension are
        // refused, while 5 x 1 x 1 with the same pixels is accepted.
        auto run = Runner(MakeImage<u8>(IMAGE_GREY_8, CSize(5), {1}), "uint8");
        EXPECT_FALSE(run.Test());
        auto ok = Runner(MakeImage<u8>(IMAGE_GREY_8, CSize(5, 1, 1), {1}), "uint8");
        EXPECT_TRUE(ok.Test());
        CPluginRunner empty(std::make_unique<Xelo::CCastingPlugin>());
        EXPECT_FALSE(empty.Test());
        empty.Data().SetEntry("input", new CValueString("x"));
        EXPECT_FALSE(empty.Test());
        // Missing or malformed input is refused without a report line, so asking whether the tool
        // fits leaves no messages behind.
        EXPECT_EQ(empty.Errors(), "");
    }
    {
        auto run = Runner(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1}), "uint8");
        run.Data().SetEntry("parameters", new CValueString("x"));
        EXPECT_TRUE(telvtest::Capture([&] { run.Update(); }).thrown);
    }
    Xelo::CCastingPlugin plugin;
    CValueMap setup;
    plugin.GetPluginSetup(setup);
    EXPECT_EQ(setup.Entry("Version")->String().String(), "version 1.0.0");
}

// A cast on the run's sink (under "progress"): a step per plane adding up to
// the planes, one Finish; cancelled after each question of that run in turn,
// the tool ends with the cancel there, asks no more and hands out no
// document.
TEST(CastingPlugin, EveryQuestionEndsTheRunWithoutADocument) {
    const CSize size(6, 5, 4);
    std::vector<u16> v(static_cast<std::size_t>(size.x * size.y * size.z));
    // Gives the 120 pixels different values; the largest, 119 * 97 = 11543, still fits into 16
    // bits.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<u16>(i * 97);
    // Builds a fresh run for each attempt, since a cancelled one cannot be used again as it is.
    // The data map holds only a pointer to the sink, so progress has to outlive the run.
    auto make = [&](telvtest::RecordingProgress& progress) {
        auto run = Runner(MakeImage<u16>(IMAGE_GREY_16, size, v), "float");
        run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&progress));
        return run;
    };
    telvtest::RecordingProgress all;
    {
        auto run = make(all);
        ASSERT_TRUE(run.Run()) << run.Errors();
        ASSERT_EQ(run.OutputCount(), 1u);
    }
    ASSERT_EQ(all.Count("Start"), 1);
    // One step for each of the 4 planes, so the total follows z and not the number of pixels.
    EXPECT_EQ(all.Total(), size.z);
    EXPECT_EQ(all.StepsDone(), all.Total());
    EXPECT_EQ(all.Count("Finish"), 1);
    // At least one chance to cancel per plane. The number counted in this undisturbed run then
    // tells the helper how many places it has to cancel at.
    ASSERT_GE(all.Checks(), size.z);
    xelotest::ExpectEveryQuestionCancelsTheRun(make, all.Checks());
}

}  // namespace

}  // namespace castingplugintest
