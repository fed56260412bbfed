// The tools "Cooccurrence" and "Tortuosity" through the tool interface: the
// matrices and features equal those of Xelo::CCooccurrence called directly,
// the tortuosity features equal Xelo::CGeometricTortuosity's and are measured
// once per image, the view request, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ToolInputs.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "Xelo/Algorithm/Measurement/GeometricTortuosity.h"
#include "Xelo/Utils/Cooccurrence.h"
#include "algpak_xelo/CGeometricTortuosityPlugin.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using xelotest::History;
using xelotest::Str;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// The named feature map of an image, or null when it has none.
std::unique_ptr<CValueMap> Features(const CImage& image, const char* name) {
    // The map must exist before the lookup, which fills it in place. A failed lookup drops it, so
    // null stays distinct from an empty map.
    auto m = std::make_unique<CValueMap>();
    if (!CZarnHeaderTools::GetFeatures(image, name, *m)) return nullptr;
    return m;
}

// Whether two feature maps hold equal entries (both missing counts as equal).
bool SameFeatures(const std::unique_ptr<CValueMap>& a, const CValueMap* b) {
    // Only when both pointers are set may the next line follow them. With one missing the answer
    // is false, with both missing true.
    if (!a || !b) return !a && !b;
    return a->Equal(*b);
}

TEST(CooccurrenceTool, MatricesAndFeaturesOfTheAlgorithm) {
    std::mt19937 rng(105);
    std::uniform_int_distribution<int> g(0, 255);
    for (const CSize& size : {CSize(9, 7, 5), CSize(12, 10)}) {
        std::vector<u8> v(size.x * size.y * (size.Dim() == 3 ? size.z : 1));
        // Integer division leaves eight grey values, 0 to 224 in steps of 32: 105 becomes 3 * 32 =
        // 96. With so few values, equal pairs of neighbours are frequent.
        for (auto& x : v) x = static_cast<u8>(g(rng) / 32 * 32);
        auto image = MakeImage<u8>(IMAGE_GREY_8, size, v);
        CImage* expected = nullptr;
        // The direct call has to come before the run, since the image is moved into the runner
        // below and is null afterwards. The matrix comes back through the null pointer, and the
        // test then owns it.
        Xelo::CCooccurrence(expected, *image, false);
        std::unique_ptr<CImage> own(expected);

        CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Cooccurrence");
        run.SetImage(std::move(image), std::string("texture"));
        ASSERT_TRUE(run.Run());
        const CImage& out = run.Output();
        EXPECT_EQ(out.Type(), IMAGE_GREY_32);
        EXPECT_EQ(out.Size().x, own->Size().x);
        EXPECT_EQ(Pixels<u32>(out), Pixels<u32>(*own));
        const auto want = Features(*own, "Haralick");
        // Without this check two missing maps would count as equal, and the next comparison would
        // pass on nothing.
        ASSERT_NE(want, nullptr);
        EXPECT_TRUE(SameFeatures(Features(out, "Haralick"), want.get()));
        // The 12 characters of the tool's name must end the history. A shorter history would wrap
        // the unsigned subtraction and make substr throw.
        EXPECT_EQ(History(out).substr(History(out).size() - 12), "Cooccurrence");
        EXPECT_EQ(run.OutputLabel(), "texture");
    }
}

TEST(CooccurrenceTool, LabelLevelsRefusalsAndUpdates) {
    // With "bUseLabels" a label image of 300 labels gets 300 levels.
    std::vector<u16> v(6 * 5);
    // The largest value is 29 * 9 = 261, so a height of 300 cannot come from the pixels, only from
    // the number of labels in the header.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<u16>(i * 9);
    auto labels = MakeImage<u16>(IMAGE_GREY_16, CSize(6, 5), v);
    CZarnHeaderTools::SetNumberOfLabels(*labels, 300);
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Cooccurrence");
    run.SetImage(std::move(labels), std::string("l"));
    run.SetParameter("bUseLabels", new CValueBool(true));
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Output().Size().y, 300);
    // A flag that is no bool is ignored.
    run.ClearParameters();
    // Read as a flag, a long 0 would mean false; the height of 300 below shows that it was not
    // taken so.
    run.SetParameter("bUseLabels", new CValueLong(0));
    run.ClearOutputs();
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Output().Size().y, 300);

    // A binary image is refused by the test; a 32-bit one by the algorithm as well.
    CPluginRunner binary = CPluginRunner::ByName("algpak_xelo::Cooccurrence");
    binary.SetImage(std::make_unique<CImage>(IMAGE_BINARY_FG, CSize(3, 3), CSize(0, 0, 0)));
    EXPECT_FALSE(binary.Test());
    CPluginRunner refused = CPluginRunner::ByName("algpak_xelo::Cooccurrence");
    refused.SetImage(std::make_unique<CImage>(IMAGE_GREY_32, CSize(3, 3), CSize(0, 0, 0)));
    EXPECT_FALSE(refused.Test());
    // Update runs although the test refused the image, and it stands outside the failure capture:
    // the exception has to come from GetData alone.
    refused.Update();
    const std::string failure = xelotest::Failure([&] { refused.GetData(); });
    EXPECT_EQ(failure.rfind("CCooccurrencePlugin|", 0), 0u) << failure;
    EXPECT_NE(failure.find("input image type not supported"), std::string::npos) << failure;
    EXPECT_EQ(refused.OutputCount(), 0u);
}

// Equal sizes and seeds give equal pixels, so a test can build the same image twice, once for the
// direct call and once for the runner. Each pixel is 1 with a probability of 0.7.
std::unique_ptr<CImage> Pores(const CSize& size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution pore(0.7);
    std::vector<u8> v(size.x * size.y * (size.Dim() == 3 ? size.z : 1));
    for (auto& x : v) x = pore(rng) ? 1 : 0;
    return MakeImage<u8>(IMAGE_BINARY_FG, size, v);
}

TEST(TortuosityTool, MeasuresOnceIntoTheFeaturesAndAsksForTheView) {
    for (const CSize& size : {CSize(10, 9, 8), CSize(16, 12)}) {
        auto expected = Pores(size, 7);
        CValueMap want;
        // The runner gets no parameters, so the triple 3, 4, 5 has to agree with what the tool
        // uses by itself.
        Xelo::CGeometricTortuosity().CGetTortuosityData(*expected, Xelo::CTriple<int>(3, 4, 5), want);

        CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Tortuosity");
        run.SetImage(Pores(size, 7), std::string("rock"));
        // GetData straight on the runner's map, so that the view request stays readable.
        ASSERT_TRUE(run.Test());
        run.Update();
        run.Plugin().GetData(run.Data());
        EXPECT_EQ(run.Data().Entry("output/documents/add"), nullptr);
        EXPECT_GT(want.Size(), 0u);
        EXPECT_TRUE(SameFeatures(Features(*run.Image(), "Geometric Tortuosity"), &want));
        EXPECT_NE(run.Image()->Attributes().Entry(Xelo::CGeometricTortuosityPlugin::FeaturePath()), nullptr);
        const CValue* type = run.Data().Entry("output/views/create/0/type");
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->String().String(), "ImageAttributesView");
        // Pointers are compared, not contents: the view has to show the very document that was
        // focused.
        EXPECT_EQ(UnwrapPointer<CValueMap>(run.Data().Entry("output/views/create/0/document")),
                  UnwrapPointer<CValueMap>(run.Data().Entry("input/documents/focused")));

        // A second run measures nothing: a marker placed in the entry survives.
        CValueMap marker;
        marker.SetEntry("kept", new CValueLong(1));
        // The marker takes the place of the measured features under the same name, so a new
        // measurement stored there would no longer equal it.
        CZarnHeaderTools::SetFeatures(*run.Image(), "Geometric Tortuosity", marker);
        ASSERT_TRUE(run.Run());
        EXPECT_TRUE(SameFeatures(Features(*run.Image(), "Geometric Tortuosity"), &marker));
    }
}

TEST(TortuosityTool, GreyAndOneDimensionalImages) {
    CPluginRunner grey = CPluginRunner::ByName("algpak_xelo::Tortuosity");
    grey.SetImage(MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4), std::vector<u8>(16, 1)));
    EXPECT_FALSE(grey.Test());
    grey.Update();
    // An empty text means that nothing was thrown: a grey image fails the test, yet GetData ends
    // quietly, without a view and without features.
    EXPECT_EQ(xelotest::Failure([&] { grey.GetData(); }), "");
    EXPECT_EQ(grey.Data().Entry("output/views/create"), nullptr);
    EXPECT_EQ(Features(*grey.Image(), "Geometric Tortuosity"), nullptr);

    CPluginRunner line = CPluginRunner::ByName("algpak_xelo::Tortuosity");
    // The pixel type is the one accepted above, so the refusal rests on the single dimension.
    line.SetImage(MakeImage<u8>(IMAGE_BINARY_FG, CSize(4), std::vector<u8>(4, 1)));
    EXPECT_FALSE(line.Test());
}

}  // namespace
