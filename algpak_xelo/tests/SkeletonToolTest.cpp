// The tool "Skeleton": the skeleton equals Xelo::CSkeleton::Thin's for each
// neighbourhood, type and branching level, the pinned history texts, and the
// refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ToolInputs.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "Xelo/Algorithm/Transformation/Skeleton.h"
#include "Xelo/Algorithm/Transformation/SkeletonAnalyzer.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using xelotest::History;
using xelotest::Str;
using u8 = std::uint8_t;

// A solid block with a bar sticking out, inside a margin.
std::unique_ptr<CImage> Block() {
    // The solid part covers x and y from 1 to 7 and z from 1 to 6, so at least one layer of zeros
    // remains on each side of the 12 x 9 x 8 volume.
    const int X = 12, Y = 9, Z = 8;
    std::vector<u8> v(X * Y * Z, 0);
    for (int z = 1; z < 7; ++z)
        for (int y = 1; y < 8; ++y)
            for (int x = 1; x < 8; ++x) v[(z * Y + y) * X + x] = 1;
    // The bar adds three voxels at y = 4, z = 4, the first at index (4 * 9 + 4) * 12 + 8 = 488,
    // and ends one voxel before the border.
    for (int x = 8; x < 11; ++x) v[(4 * Y + 4) * X + x] = 1;
    return MakeImage<u8>(IMAGE_BINARY_FG, CSize(X, Y, Z), v);
}

CPluginRunner Skeleton(std::unique_ptr<CImage> image, const std::string& type, const std::string& branching,
                       const std::string& neighborhood) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Skeleton");
    run.SetImage(std::move(image), std::string("bone"));
    run.SetParameter("SkeletonType", Str(type));
    run.SetParameter("BranchingFactor", Str(branching));
    run.SetParameter("Neighborhood", Str(neighborhood));
    return run;
}

TEST(SkeletonTool, EqualsThinningWithThePinnedHistories) {
    struct Case {
        const char *type, *branching, *neighborhood;
        int id;
        bool surface;
        unsigned level;
        const char* history;
    };
    // Each row pairs the tool's texts with the numbers Thin takes. The match is exact: "Axis" with
    // a capital falls back to surface thinning, and an empty branching text gives medium, level 1.
    const Case cases[] = {
        {"axis", "low", "Neigh_14_1", 3, false, 0, "Skeleton(N14-1,axis,low)"},
        {"Axis", "", "Neigh_26", 9, true, 1, "Skeleton(N26,surface,medium)"},
        {"surface", "high", "Neigh_6", 0, true, 2, "Skeleton(N6,surface,high)"},
        {"axis", "medium", "Neigh_14_2", 6, false, 1, "Skeleton(N14-2,axis,medium)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history);
        auto input = Block();
        CImage expected(IMAGE_BINARY_FG, input->Size(), CSize(0, 0, 0));
        // The reference is computed first because the input is moved into the runner just after.
        Xelo::CSkeleton().Thin(expected, *input, c.id, c.surface, c.level);
        CPluginRunner run = Skeleton(std::move(input), c.type, c.branching, c.neighborhood);
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(Pixels<u8>(run.Output()), Pixels<u8>(expected));
        const std::string h = History(run.Output());
        // Only the end of the history is compared, so earlier entries do not matter.
        EXPECT_EQ(h.substr(h.size() - std::string(c.history).size()), c.history);
        EXPECT_EQ(run.OutputLabel(), "bone");
    }
}

TEST(SkeletonTool, Refusals) {
    // With no parameters set, Test and Update still pass; the missing neighbourhood is refused
    // only when the data is requested, and no document is left behind.
    CPluginRunner fresh = CPluginRunner::ByName("algpak_xelo::Skeleton");
    fresh.SetImage(Block());
    ASSERT_TRUE(fresh.Test());
    fresh.Update();
    EXPECT_EQ(xelotest::Failure([&] { fresh.GetData(); }), "SkeletonPlugin|Neighborhood not supported");
    EXPECT_EQ(fresh.OutputCount(), 0u);

    // The whole neighbourhood name must match; beginning with the valid "Neigh_26" is not enough.
    CPluginRunner cut = Skeleton(Block(), "axis", "low", "Neigh_26_and_more");
    cut.Update();
    EXPECT_EQ(xelotest::Failure([&] { cut.GetData(); }), "SkeletonPlugin|Neighborhood not supported");

    // The parameters are valid here, so it is the grey pixel type that makes Test refuse.
    CPluginRunner grey = Skeleton(MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4, 4), std::vector<u8>(64, 1)), "axis", "low",
                                  "Neigh_26");
    EXPECT_FALSE(grey.Test());

    // A map holding just one of the three parameters makes Update itself throw, unlike the wholly
    // unset case above.
    CPluginRunner missing = CPluginRunner::ByName("algpak_xelo::Skeleton");
    missing.SetImage(Block());
    missing.SetParameter("SkeletonType", Str("axis"));
    EXPECT_ANY_THROW(missing.Update());
}

}  // namespace

namespace {

// No parameter is set, in line with the empty plugin setup checked at the end of the next test.
CPluginRunner Analyze(std::unique_ptr<CImage> image) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::SkeletonAnalyze");
    run.SetImage(std::move(image), std::string("skeleton"));
    return run;
}

TEST(SkeletonAnalyzeTool, ClassesOfTheAnalyzerAndTheirNames) {
    // An arc of five voxels: inner points (class 2) and two end points (class 3).
    std::vector<u8> v(7 * 5 * 5, 0);
    // The arc runs along x at y = 2, z = 2, taking indices 84 + 1 to 84 + 5, clear of the border.
    for (int x = 1; x < 6; ++x) v[(2 * 5 + 2) * 7 + x] = 1;
    auto arc = MakeImage<u8>(IMAGE_BINARY_FG, CSize(7, 5, 5), v);
    CImage expected(IMAGE_GREY_8, arc->Size(), CSize(0, 0, 0));
    Xelo::CSkeletonAnalyzer analyzer;
    // The direct analysis works on a copy, so the tool receives the arc unchanged.
    CImage copy(*arc);
    analyzer.Analyze(expected, copy);
    // Classify rewrites the result of Analyze in place, so it has to come second.
    analyzer.Classify(expected);

    CPluginRunner run = Analyze(std::move(arc));
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(Pixels<u8>(run.Output()), Pixels<u8>(expected));
    CValueMap semantic;
    ASSERT_TRUE(CZarnHeaderTools::GetSemanticInfo(run.Output(), semantic));
    // Only classes that occur in the image are named, here 2 and 3.
    EXPECT_EQ(semantic.Size(), 2u);
    ASSERT_TRUE(semantic.HasEntry("class 2"));
    // The trailing blank belongs to the stored name.
    EXPECT_EQ(semantic.Entry("class 2")->String().String(), "inner point of arc ");
    EXPECT_EQ(semantic.Entry("class 3")->String().String(), "edge point of arc ");
    std::uint64_t highest = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetMaxLabel(run.Output(), highest));
    // The highest label is the largest class present, 3 for the end points.
    EXPECT_EQ(highest, 3u);
    // "SkeletonAnalyzer" has 16 characters, hence the offset from the end.
    EXPECT_EQ(History(run.Output()).substr(History(run.Output()).size() - 16), "SkeletonAnalyzer");
    EXPECT_EQ(run.OutputLabel(), "skeleton");
    CValueMap setup;
    run.Plugin().GetPluginSetup(setup);
    EXPECT_EQ(setup.Size(), 0u);
}

TEST(SkeletonAnalyzeTool, EmptySkeletonAndGreyImages) {
    // With no foreground voxel the run still succeeds and yields an empty name table.
    CPluginRunner empty = Analyze(MakeImage<u8>(IMAGE_BINARY_FG, CSize(4, 4, 4), std::vector<u8>(64, 0)));
    ASSERT_TRUE(empty.Run());
    CValueMap semantic;
    ASSERT_TRUE(CZarnHeaderTools::GetSemanticInfo(empty.Output(), semantic));
    EXPECT_EQ(semantic.Size(), 0u);
    // Starting at 7 shows that the 0 checked below was really written.
    std::uint64_t highest = 7;
    ASSERT_TRUE(CZarnHeaderTools::GetMaxLabel(empty.Output(), highest));
    EXPECT_EQ(highest, 0u);
    // As with the thinning tool, grey images are turned away by Test.
    EXPECT_FALSE(Analyze(MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4, 4), std::vector<u8>(64, 1))).Test());
}

}  // namespace
