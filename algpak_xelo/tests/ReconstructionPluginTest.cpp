// The reconstruction tool by name: the five functions with their history
// texts, the two-image checks, an unknown function refused instead of an
// unwritten answer, and the impositions' documented small cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Algorithm/Geodesic/ExtremaImposition.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using u8 = std::uint8_t;
using V8 = std::vector<u8>;

using xelotest::History;
using xelotest::WhatOfRun;

// The focused image is the mask and the second one the marker. The function goes into the settings
// given to Init, while the neighborhood is a parameter of the run; a name the tool does not know
// therefore passes through here and shows up when the tool runs.
CPluginRunner Tool(const std::string& function, const std::string& neighborhood, std::unique_ptr<CImage> focused,
                   std::unique_ptr<CImage> second) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Reconstruction");
    CValueMap settings;
    settings.SetEntry(CValue_Key("Function"), new CValueString(function.c_str(), function.size()));
    run.Plugin().Init(nullptr, settings);
    run.SetImage(std::move(focused), std::string("scan"));
    run.SetParameter("Neighborhood", new CValueString(neighborhood.c_str(), neighborhood.size()));
    run.SetImageParameter("Image2", std::move(second));
    return run;
}

TEST(ReconstructionPlugin, FunctionsByNameWithTheirHistories) {
    const CSize s(3, 3);
    // The mask holds three pixels that touch only at their corners, and the marker holds just the
    // first of them. The result thus depends on whether the neighborhood connects diagonals.
    const V8 mask = {9, 0, 0, 0, 9, 0, 0, 0, 9}, marker = {9, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* neigh;
        V8 want;
        const char* history;
    };
    // With Neigh_6, a plane has four neighbours per pixel: the marker cannot cross a corner and
    // comes back unchanged. With Neigh_26 it has eight, and the 9 spreads down the diagonal until
    // the whole mask is restored. The history names the plane's form, N4 or N8.
    for (const Case& c : {Case{"Neigh_6", marker, "ReconDila(N4)"}, Case{"Neigh_26", mask, "ReconDila(N8)"}}) {
        CPluginRunner run = Tool("ReconstructionByDilation", c.neigh, MakeImage<u8>(IMAGE_GREY_8, s, mask),
                                 MakeImage<u8>(IMAGE_GREY_8, s, marker));
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(Pixels<u8>(run.Output()), c.want);
        EXPECT_EQ(History(run.Output()), c.history);
        EXPECT_EQ(run.OutputLabel(), "scan");
    }
    // The marker lies below the mask at the 0s and above it at the 9s. The self-dual function has
    // to raise the former and lower the latter, and both end at the mask's constant 5.
    CPluginRunner dual = Tool("ReconstructionSelfDual", "Neigh_14_2", MakeImage<float>(IMAGE_GREY_F, CSize(5, 1, 1), {5, 5, 5, 5, 5}),
                              MakeImage<float>(IMAGE_GREY_F, CSize(5, 1, 1), {0, 9, 0, 9, 0}));
    ASSERT_TRUE(dual.Run());
    EXPECT_EQ(Pixels<float>(dual.Output()), std::vector<float>(5, 5.f));
    EXPECT_EQ(History(dual.Output()), "ReconDual(N14_2)");
    EXPECT_NE(dual.AttributesText().find("MINMAX"), std::string::npos) << dual.AttributesText();
}

TEST(ReconstructionPlugin, RefusesMismatchesAndUnknownNames) {
    const CSize s(3, 3);
    // 3 x 3 against 3 x 2, with equal types. In this test each run breaks one condition and meets
    // the others, so the message tells which check answered.
    CPluginRunner sizes = Tool("ReconstructionByErosion", "Neigh_6", MakeImage<u8>(IMAGE_GREY_8, s, V8(9, 1)),
                               MakeImage<u8>(IMAGE_GREY_8, CSize(3, 2), V8(6, 1)));
    EXPECT_NE(WhatOfRun(sizes).find("Image sizes have to be equal"), std::string::npos);
    CPluginRunner types = Tool("ReconstructionByErosion", "Neigh_6", MakeImage<u8>(IMAGE_GREY_8, s, V8(9, 1)),
                               MakeImage<std::uint16_t>(IMAGE_GREY_16, s, std::vector<std::uint16_t>(9, 1)));
    EXPECT_NE(WhatOfRun(types).find("Image types not equal"), std::string::npos);
    // "Neigh_8" is refused although the image is a plane: eight neighbours are requested as
    // "Neigh_26", as in the test above.
    CPluginRunner neigh = Tool("ReconstructionByErosion", "Neigh_8", MakeImage<u8>(IMAGE_GREY_8, s, V8(9, 1)),
                               MakeImage<u8>(IMAGE_GREY_8, s, V8(9, 1)));
    EXPECT_NE(WhatOfRun(neigh).find("Neighborhood not supported"), std::string::npos);
    // Tool() has already called Init with this name without an exception, so the refusal comes
    // from the run.
    CPluginRunner unknown = Tool("ReconstructionByMagic", "Neigh_6", MakeImage<u8>(IMAGE_GREY_8, s, V8(9, 1)),
                                 MakeImage<u8>(IMAGE_GREY_8, s, V8(9, 1)));
    EXPECT_NE(WhatOfRun(unknown).find("Function not supported"), std::string::npos);
    // Reconstruction by dilation grows the marker underneath the mask, so the marker may not
    // exceed it; here it is 2 over a mask of 1.
    CPluginRunner order = Tool("ReconstructionByDilation", "Neigh_6", MakeImage<u8>(IMAGE_GREY_8, s, V8(9, 1)),
                               MakeImage<u8>(IMAGE_GREY_8, s, V8(9, 2)));
    EXPECT_NE(WhatOfRun(order).find("mask image has to be greater than marker image"), std::string::npos);
    CPluginRunner none = CPluginRunner::ByName("algpak_xelo::Reconstruction");
    CValueMap empty;
    // Unlike an unknown name, settings without a "Function" entry already fail in Init.
    EXPECT_THROW(none.Plugin().Init(nullptr, empty), TELV::CException);
}

TEST(ExtremaImposition, DocumentedLines) {
    const CSize s(5, 1, 1);
    using I = Xelo::CExtremaImposition<Xelo::CNeighborhood3dDiffN6>;
    auto grey = MakeImage<u8>(IMAGE_GREY_8, s, {3, 1, 4, 1, 5});
    auto marks = MakeImage<u8>(IMAGE_BINARY_FG, s, {0, 1, 0, 0, 0});
    CImage out(IMAGE_GREY_8, s);
    I::MinimaImposition<u8>(out, *grey, *marks);
    // The marked pixel becomes 0 and the others rise by one: 3, 4 and 5 give 4, 5 and 6. The
    // unmarked minimum at index 3 is filled up to 5, the level of the ridge between it and the
    // marked pixel, which leaves a single minimum.
    EXPECT_EQ(Pixels<u8>(out), (V8{4, 0, 5, 5, 6}));
    auto grey2 = MakeImage<u8>(IMAGE_GREY_8, s, {3, 2, 4, 2, 5});
    auto marks2 = MakeImage<u8>(IMAGE_BINARY_FG, s, {0, 0, 1, 0, 0});
    I::MaximaImposition<u8>(out, *grey2, *marks2);
    // The mirror image: the marked pixel becomes 255 and the others drop by one, then are cut to
    // what the marker can reach. The neighbours 2 give 1, and the ends 3 and 5 lie behind those,
    // so they are held at 1 too and no second maximum remains.
    EXPECT_EQ(Pixels<u8>(out), (V8{1, 1, 255, 1, 1}));
    auto none = MakeImage<u8>(IMAGE_BINARY_FG, s, V8(5, 0));
    I::MinimaImposition<u8>(out, *grey, *none);
    // With no marked pixel there is nothing to spread from, and the whole image stays at the top
    // value of the type.
    EXPECT_EQ(Pixels<u8>(out), V8(5, 255));
    auto wrong = MakeImage<u8>(IMAGE_BINARY_FG, s, V8(5, 255));  // 255 marks nothing
    I::MaximaImposition<u8>(out, *grey, *wrong);
    // The maxima end at the other extreme: without a valid mark the image stays 0. A mark has to
    // be 1, as in the two cases above.
    EXPECT_EQ(Pixels<u8>(out), V8(5, 0));
}

}  // namespace
