// The tool "Watershed" by name: the modes from "sType", the composite
// runner's call, histories, result types, the refusals in their order, and
// voxels that no basin reached.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ToolInputs.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "algpak_xelo/CWatershedPlugin.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Algorithm/Segmentation/Watershed.h"
#include "Xelo/Utils/XeloConstants.h"
#include "CancelledRuns.h"
#include "telvtest/RecordingProgress.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using V8 = std::vector<u8>;

using xelotest::History;
using xelotest::LabelCount;
using xelotest::Str;
using telvtest::WhatOf;

// Init with "sType" (none when empty), the image, "Neighborhood" and, when given, "nParameter".
CPluginRunner Watershed(const std::string& type, std::unique_ptr<CImage> image, const std::string& neighborhood,
                        std::optional<std::int32_t> n = std::nullopt) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Watershed");
    CValueMap settings;
    if (!type.empty()) settings.SetEntry(CValue_Key("sType"), Str(type));
    run.Plugin().Init(nullptr, settings);
    run.SetImage(std::move(image), std::string("cells"));
    run.SetParameter("Neighborhood", Str(neighborhood));
    if (n) run.SetParameter("nParameter", new CValueLong(*n));
    return run;
}

// Isolated minima (0) on a checkerboard of 1: n basins under N4.
std::unique_ptr<CImage> Minima(std::int64_t w, std::int64_t h, std::int64_t n) {
    return xelotest::Checkerboard(IMAGE_GREY_8, w, h, n, 1, 0);
}

// Two basins of 3x3x3 in a 3-D volume, separated by a ridge, and a one-voxel pit.
std::unique_ptr<CImage> TwoBasins() {
    const std::int64_t X = 9, Y = 4, Z = 4;
    V8 v(X * Y * Z, 50);
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y)
            for (std::int64_t x = 0; x < X; ++x) {
                u8 g = static_cast<u8>(std::abs(int(x) - 2) * 10 + 5);
                if (x >= 5) g = static_cast<u8>(std::abs(int(x) - 7) * 10 + 8);
                if (x == 4) g = 60;
                v[(z * Y + y) * X + x] = g;
            }
    v[(3 * Y + 3) * X + 0] = 1;  // a pit in the corner of the first basin
    return MakeImage<u8>(IMAGE_GREY_8, CSize(X, Y, Z), v);
}

TEST(WatershedTool, CompositeRunnersCallAndModes) {
    // The composite cell reconstruction's call: area mode, N14_1, its threshold.
    CPluginRunner area = Watershed("NoOfVoxel", TwoBasins(), "Neigh_14_1", 3);
    ASSERT_TRUE(area.Run());
    EXPECT_EQ(area.Output().Type(), IMAGE_GREY_8);
    EXPECT_EQ(History(area.Output()), "Wsh(N14_1,area=3)<2>");
    EXPECT_EQ(LabelCount(area.Output()), 3u);
    EXPECT_EQ(area.OutputLabel(), "cells");
    const V8 a = Pixels<u8>(area.Output());
    EXPECT_EQ(a[0], a[1]);  // the pit is flooded from its basin
    EXPECT_EQ(a[4], 0);     // the ridge is a watershed line

    CPluginRunner normal = Watershed("Normal", TwoBasins(), "Neigh_14_1");
    ASSERT_TRUE(normal.Run());
    EXPECT_EQ(History(normal.Output()), "Wsh(N14_1)<3>");

    // Modes by exact text; any other text is the plain mode and reads no "nParameter".
    for (const std::string& type : {std::string("normal"), std::string("Area"), std::string()}) {
        CPluginRunner other = Watershed(type, TwoBasins(), "Neigh_6");
        ASSERT_TRUE(other.Run()) << type;
        EXPECT_EQ(History(other.Output()), "Wsh(N6)<3>");
    }
    CPluginRunner height = Watershed("MinGreyValue", TwoBasins(), "Neigh_6", 7);
    ASSERT_TRUE(height.Run());
    EXPECT_EQ(History(height.Output()), "Wsh(N6,height=7)<2>");  // the basins start above 7; the pit is flooded
    EXPECT_EQ(Pixels<u8>(height.Output())[0], Pixels<u8>(height.Output())[1]);
    CPluginRunner depth = Watershed("MinDepth", TwoBasins(), "Neigh_26", -1);
    ASSERT_TRUE(depth.Run());
    // n + 1 wraps to 0: a region counts as deep once it holds any lower voxel,
    // so the pit alone is refused and taken into the basin around it.
    EXPECT_EQ(History(depth.Output()), "Wsh(N26,depth=4294967295)<2>");

    // A 2-D image with "Neigh_26" uses N8.
    CPluginRunner two = Watershed("", MakeImage<u8>(IMAGE_GREY_8, CSize(3, 1), {0, 1, 0}), "Neigh_26");
    ASSERT_TRUE(two.Run());
    EXPECT_EQ(History(two.Output()), "Wsh(N8)<2>");
    EXPECT_EQ(Pixels<u8>(two.Output()), (V8{1, 0, 2}));
}

TEST(WatershedTool, ResultTypeFollowsTheBasinCount) {
    struct Case {
        std::int64_t w, h, n;
        const IImage::CType* type;
    };
    const Case cases[] = {{32, 16, 254, &IMAGE_GREY_8},
                          {32, 16, 255, &IMAGE_GREY_16},
                          {510, 257, 65535, &IMAGE_GREY_32}};
    for (const Case& c : cases) {
        CPluginRunner run = Watershed("", Minima(c.w, c.h, c.n), "Neigh_6");
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.Output().Type(), *c.type);
        EXPECT_EQ(LabelCount(run.Output()), std::uint64_t(c.n + 1));
        EXPECT_EQ(History(run.Output()), "Wsh(N4)<" + std::to_string(c.n) + ">");
    }
    CPluginRunner flat = Watershed("Normal", MakeImage<u16>(IMAGE_GREY_16, CSize(3, 2, 2), std::vector<u16>(12, 900)),
                                   "Neigh_6");
    ASSERT_TRUE(flat.Run());
    EXPECT_EQ(Pixels<u8>(flat.Output()), V8(12, 1));
    EXPECT_EQ(History(flat.Output()), "Wsh(N6)<1>");
}

// Voxels that no basin reached are handed out as 0: as 254 (the 32-bit mark's
// low byte) they would be a label outside "No. of Labels", or a real basin's.
TEST(WatershedTool, UnreachedVoxelsAreNoLabel) {
    CPluginRunner none = Watershed("MinGreyValue", MakeImage<u8>(IMAGE_GREY_8, CSize(4, 2), {3, 7, 5, 7, 3, 3, 6, 7}),
                                   "Neigh_6", 7);
    ASSERT_TRUE(none.Run());
    EXPECT_EQ(none.Output().Type(), IMAGE_GREY_8);
    EXPECT_EQ(Pixels<u8>(none.Output()), V8(8, 0));
    EXPECT_EQ(LabelCount(none.Output()), 1u);
    EXPECT_EQ(History(none.Output()), "Wsh(N4,height=7)<0>");
}

TEST(WatershedTool, RefusalsInTheirOrder) {
    // Mode 1 without "nParameter": the missing-entry failure, reported.
    CPluginRunner noN = Watershed("NoOfVoxel", TwoBasins(), "Neigh_6");
    EXPECT_NE(WhatOf([&] { noN.Update(); }).find("No entry found for key 'nParameter'."), std::string::npos);
    EXPECT_NE(noN.Errors().find("WatershedPlugin catches an TELV::CException \""), std::string::npos);

    // No "Neighborhood": nothing changes, and after a fresh Init the name is empty.
    CPluginRunner noName = CPluginRunner::ByName("algpak_xelo::Watershed");
    noName.Plugin().Init(nullptr, CValueMap());
    noName.SetImage(TwoBasins());
    noName.SetParameter("nParameter", new CValueLong(4));
    EXPECT_EQ(WhatOf([&] { noName.Run(); }), "Neighborhood not supported");

    CPluginRunner oneD = Watershed("", MakeImage<u8>(IMAGE_GREY_8, CSize(5), V8(5, 1)), "Neigh_6");
    EXPECT_FALSE(oneD.Test());
    oneD.Update();
    EXPECT_EQ(WhatOf([&] { oneD.GetData(); }), "Image Dimension not supported");

    CPluginRunner g32 = Watershed("", MakeImage<u32>(IMAGE_GREY_32, CSize(2, 2, 2), std::vector<u32>(8, 1)), "Neigh_6");
    EXPECT_FALSE(g32.Test());
    g32.Update();
    EXPECT_EQ(WhatOf([&] { g32.GetData(); }), "Image type not supported");
    CPluginRunner g32bad = Watershed("", MakeImage<float>(IMAGE_GREY_F, CSize(2, 2, 2), std::vector<float>(8, 1)),
                                     "Neigh_5");
    g32bad.Update();
    EXPECT_EQ(WhatOf([&] { g32bad.GetData(); }), "Neighborhood not supported");

    CPluginRunner wide = Watershed("", std::make_unique<CImage>(IMAGE_GREY_8, CSize(32767, 2)), "Neigh_6");
    const std::string w = WhatOf([&] { wide.Run(); });
    EXPECT_NE(w.find("one image size is too big (max is 32767)"), std::string::npos) << w;
    EXPECT_NE(wide.Errors().find("WatershedPlugin catches an Xelo::CException \""), std::string::npos);
    EXPECT_EQ(wide.OutputCount(), 0u);

    CPluginRunner nodoc = Watershed("", TwoBasins(), "Neigh_6");
    nodoc.ClearInput();
    nodoc.Update();
    EXPECT_EQ(WhatOf([&] { nodoc.GetData(); }), "No focused document.");

    // "sType" that is not a text: Init fails with the value's accessor.
    CPluginRunner badType = CPluginRunner::ByName("algpak_xelo::Watershed");
    CValueMap settings;
    settings.SetEntry(CValue_Key("sType"), new CValueLong(1));
    EXPECT_THROW(badType.Plugin().Init(nullptr, settings), TELV::CException);
}

TEST(WatershedTool, DeleteDataReturnsToThePlainMode) {
    CPluginRunner run = Watershed("NoOfVoxel", TwoBasins(), "Neigh_6", 3);
    ASSERT_TRUE(run.Run());
    auto& tool = dynamic_cast<Xelo::CWatershedPlugin&>(run.Plugin());
    EXPECT_EQ(tool.Mode(), 1);
    EXPECT_EQ(tool.Parameter(), 3);
    tool.DeleteData();
    EXPECT_EQ(tool.Mode(), 0);
    EXPECT_EQ(tool.Parameter(), 10);
    // The document is forgotten too until the next UpdateParameters.
    EXPECT_EQ(WhatOf([&] { run.GetData(); }), "No focused document.");
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(History(run.Output(1)), "Wsh(N6)<3>");
}

}  // namespace

// Cancelled at each question of an uncancelled run in turn (on the run's
// sink under "progress"), the tool ends with the cancel there and hands out
// no document, also after the flooding (while the unreached voxels are
// cleared and the labels handed out).
TEST(WatershedTool, EveryQuestionEndsTheRunWithoutADocument) {
    const CSize size(64, 64, 8);
    V8 v(std::size_t(size.x * size.y * size.z));
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x)
                v[std::size_t((z * size.y + y) * size.x + x)] = x % 8 >= 4 && y % 8 >= 4 && z % 4 != 0 ? 0 : 255;
    auto make = [&](telvtest::RecordingProgress& progress) {
        CPluginRunner run = Watershed("NoOfVoxel", MakeImage<u8>(IMAGE_GREY_8, size, v), "Neigh_6", 100);
        run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&progress));
        return run;
    };
    telvtest::RecordingProgress all;
    {
        CPluginRunner run = make(all);
        ASSERT_TRUE(run.Run()) << run.Errors();
        ASSERT_EQ(run.OutputCount(), 1u);
        EXPECT_EQ(LabelCount(run.Output()), 2u);  // the boxes (95 additions) are refused: one basin
    }
    // The watershed's questions, then the tool's: one after the flooding,
    // one per slice of the clearing of unreached voxels, one before the
    // labels are handed out.
    telvtest::RecordingProgress algorithm;
    {
        CImage labels(IMAGE_GREY_32, size);
        Xelo::CWatershed<Xelo::CNeighborhood3dDiffN6> ws;
        ws.SetProgress(&algorithm);
        Xelo::CAreaConstraint area;
        area.n = 100;
        auto in = MakeImage<u8>(IMAGE_GREY_8, size, v);
        ASSERT_EQ(ws.DoWatershed<u8>(labels, *in, area), 1u);
    }
    EXPECT_EQ(all.Checks(), algorithm.Checks() + 1 + size.z + 1);
    xelotest::ExpectEveryQuestionCancelsTheRun(make, all.Checks());
}
