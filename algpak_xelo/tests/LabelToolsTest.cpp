// The label-image tools "countneighbors", "LabelToVisualization" and
// "removewatersheds" through the tool interface: known small cases, the
// refusals in their order and texts, histories and label marks, and a
// numpy/scipy re-expression of each on random volumes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ToolInputs.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "telvtest/XeloRawExchange.h"
#include "Xelo/Utils/NeighborhoodTables.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using xelotest::History;
using xelotest::LabelCount;
using xelotest::Str;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// An empty name leaves the parameter unset rather than setting an empty text, which lets the
// refusal test reach the state before a parameter was ever given.
CPluginRunner CountNeighbors(std::unique_ptr<CImage> image, const std::string& neighborhood,
                             const std::string& relation) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::countneighbors");
    run.SetImage(std::move(image), std::string("grains"));
    if (!neighborhood.empty()) run.SetParameter("Neighborhood", Str(neighborhood));
    if (!relation.empty()) run.SetParameter("relation", Str(relation));
    return run;
}

// ---------------------------------------------------------------- countneighbors

TEST(CountNeighborsTool, InnerPixelOverN4ForEveryRelation) {
    // Centre 5 with N4 neighbours 3 (left), 5 (up), 7 (down), 7 (right).
    const std::vector<u8> v = {0, 5, 0,  //
                               3, 5, 7,  //
                               0, 7, 0};
    // The pixel is the left operand and counts itself: "lower" finds the two 7s, "lowerequal" adds
    // the upper 5 and the centre, "greater" finds only the 3. "countvalues" counts the distinct
    // values 3, 5 and 7.
    const std::pair<const char*, int> cases[] = {{"equal", 2},      {"notequal", 3}, {"lower", 2},
                                                 {"lowerequal", 4}, {"greater", 1},  {"greaterequal", 3},
                                                 {"countvalues", 3}};
    for (const auto& [relation, want] : cases) {
        SCOPED_TRACE(relation);
        CPluginRunner run = CountNeighbors(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 3), v), "Neigh_6", relation);
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.Output().Type(), IMAGE_GREY_8);
        // Index 4 is the centre of the 3 x 3 image, the one pixel here with all four neighbours.
        EXPECT_EQ(Pixels<u8>(run.Output())[4], want);
        // The parameter keeps its 3-D name while the history gives the neighbourhood really used:
        // on a 2-D image Neigh_6 becomes N4.
        EXPECT_EQ(History(run.Output()), std::string("PixelCount(N4,") + relation + ")");
        EXPECT_EQ(run.OutputLabel(), "grains");
    }
}

TEST(CountNeighborsTool, ConstantVolumeCountsAndSinglePixel) {
    // N26 "equal" on a constant 4x4x4 volume: 8 at corners, 12 on edges, 18 on faces, 27 inside.
    for (const char* relation : {"equal", "lowerequal", "greaterequal", "notequal", "lower", "greater", "countvalues"}) {
        SCOPED_TRACE(relation);
        CPluginRunner run =
            CountNeighbors(MakeImage<u16>(IMAGE_GREY_16, CSize(4, 4, 4), std::vector<u16>(64, 900)), "Neigh_26", relation);
        ASSERT_TRUE(run.Run());
        const auto out = Pixels<u8>(run.Output());
        const std::string r = relation;
        // These relations hold between a pixel and itself, so on a constant image they count every
        // position of the 3 x 3 x 3 block that lies inside the volume: 2 x 2 x 2 = 8 at a corner,
        // 2 x 2 x 3 = 12 on an edge, 2 x 3 x 3 = 18 on a face. The others find nothing.
        const bool reflexive = r == "equal" || r == "lowerequal" || r == "greaterequal";
        // x runs fastest, then y, then z, with four pixels to a row and four rows to a slice.
        const auto at = [&](int x, int y, int z) { return out[(z * 4 + y) * 4 + x]; };
        if (reflexive) {
            EXPECT_EQ(at(0, 0, 0), 8);
            EXPECT_EQ(at(1, 0, 0), 12);
            EXPECT_EQ(at(1, 1, 0), 18);
            EXPECT_EQ(at(1, 2, 2), 27);
        } else if (r == "countvalues") {
            // Positions outside the volume must not add a value of their own; otherwise border
            // pixels would show 2 here.
            EXPECT_EQ(std::vector<u8>(64, 1), out);
        } else {
            EXPECT_EQ(std::vector<u8>(64, 0), out);
        }
        EXPECT_EQ(History(run.Output()), "PixelCount(N26," + r + ")");
    }
    // A single pixel: itself for the reflexive relations, no neighbour otherwise.
    for (const auto& [relation, want] : std::vector<std::pair<std::string, int>>{
             {"equal", 1}, {"greaterequal", 1}, {"greater", 0}, {"countvalues", 0}}) {
        CPluginRunner run = CountNeighbors(MakeImage<u8>(IMAGE_GREY_8, CSize(1, 1, 1), {7}), "Neigh_6", relation);
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(Pixels<u8>(run.Output())[0], want) << relation;
    }
}

TEST(CountNeighborsTool, WideUnsignedValuesAndBinarySources) {
    // 2^31 next to 1 compares as a large unsigned number.
    CPluginRunner wide = CountNeighbors(MakeImage<u32>(IMAGE_GREY_32, CSize(2, 1), {0x80000000u, 1u}), "Neigh_26", "greater");
    ASSERT_TRUE(wide.Run());
    EXPECT_EQ(Pixels<u8>(wide.Output()), (std::vector<u8>{1, 0}));
    EXPECT_EQ(History(wide.Output()), "PixelCount(N8,greater)");
    // A binary source counts like 8-bit grey.
    CPluginRunner binary = CountNeighbors(MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 1), {1, 1, 0}), "Neigh_6", "equal");
    ASSERT_TRUE(binary.Run());
    // The first two pixels count themselves and each other; the last has an unequal neighbour and
    // counts itself alone.
    EXPECT_EQ(Pixels<u8>(binary.Output()), (std::vector<u8>{2, 2, 1}));
}

TEST(CountNeighborsTool, RefusalsInTheirOrder) {
    struct Case {
        const char* name;
        std::unique_ptr<CImage> image;
        std::string neighborhood, relation, want;
    };
    // The cases are pushed one at a time because each owns its image through a unique_ptr; a
    // vector's initializer list would have to copy them.
    std::vector<Case> cases;
    // Neighbourhood and relation are both missing here, and the neighbourhood is the one reported,
    // so it is checked before the relation.
    cases.push_back({"never set, 3-D", MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2, 2), std::vector<u8>(8)), "", "",
                     "Neighborhood not supported"});
    cases.push_back({"never set, 2-D: two blanks", MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), std::vector<u8>(4)), "", "",
                     "Neighborhood  not supported"});
    // Even a 2-D image is addressed by the 3-D names, so Neigh_8 is refused although an N8
    // neighbourhood exists under Neigh_26.
    cases.push_back({"2-D name", MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), std::vector<u8>(4)), "Neigh_8", "equal",
                     "Neighborhood Neigh_8 not supported"});
    // The float image would be refused as well, so this case shows that the relation is checked
    // before the pixel type.
    cases.push_back({"relation", MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), std::vector<float>(4)), "Neigh_26",
                     "similar", "Unsupported relation type similar."});
    cases.push_back({"float", MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), std::vector<float>(4)), "Neigh_26", "equal",
                     std::string("Unsupported image type ") + IMAGE_GREY_F.ToString() + "."});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPluginRunner run = CountNeighbors(std::move(c.image), c.neighborhood, c.relation);
        // Test is held to an answer only for the pixel type, where it has to say no. For the
        // parameter cases its answer is left open and the run itself has to refuse.
        EXPECT_FALSE(run.Test() && c.want.rfind("Unsupported image", 0) == 0);
        run.Update();
        // Failure joins the name of the failing function and the message with a bar, so both are
        // pinned by one comparison.
        EXPECT_EQ(xelotest::Failure([&] { run.GetData(); }), "CountNeighbors|" + c.want);
        EXPECT_EQ(run.OutputCount(), 0u);
    }
    // The distinct count names its own function; a 1-D image is refused by dimension first.
    CPluginRunner distinct = CountNeighbors(MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), std::vector<float>(4)),
                                            "Neigh_6", "countvalues");
    distinct.Update();
    EXPECT_EQ(xelotest::Failure([&] { distinct.GetData(); }),
              std::string("CountNumberOfDifferectGrayvalues|Unsupported image type ") + IMAGE_GREY_F.ToString() + ".");
    CPluginRunner oneD = CountNeighbors(MakeImage<u8>(IMAGE_GREY_8, CSize(4), std::vector<u8>(4)), "Neigh_6", "equal");
    // The dimension is already refused by Test, and a run that goes ahead regardless still has to
    // fail with a message of its own.
    EXPECT_FALSE(oneD.Test());
    oneD.Update();
    EXPECT_EQ(xelotest::Failure([&] { oneD.GetData(); }), "CountNeighbors|Image Dimension 1 not supported");
}

// ---------------------------------------------------------------- LabelToVisualization

CPluginRunner Visualize(std::unique_ptr<CImage> image, std::optional<std::int32_t> n) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::LabelToVisualization");
    run.SetImage(std::move(image), std::string("cells"));
    // Without a number the parameter stays unset, so that the tool's own default can be observed.
    if (n) run.SetParameter("OutputLabels", new CValueLong(*n));
    return run;
}

TEST(LabelToVisualizationTool, GreyLevelsOfLabels) {
    struct Case {
        std::int32_t n;
        std::vector<u32> labels;
        std::vector<u8> want;
    };
    // Label 0 stays 0; any other label L becomes (L mod n + 1) * (255 div n). For n = 10 the step
    // is 25: 9 gives 10 * 25 = 250, 10 starts again at 25, and 65537 gives 8 * 25 = 200. The
    // largest product is n * (255 div n), which cannot exceed 255.
    const Case cases[] = {
        {10, {0, 1, 9, 10, 11, 65537}, {0, 50, 250, 25, 50, 200}},
        {1, {0, 1, 2, 70000, 3, 4}, {0, 255, 255, 255, 255, 255}},
        {255, {0, 254, 255, 1, 2, 510}, {0, 255, 1, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        auto image = MakeImage<u32>(IMAGE_GREY_32, CSize(3, 2), c.labels);
        // The source carries a label count on purpose: the result holds grey levels, not labels,
        // and the check below shows that the mark is not passed on.
        CZarnHeaderTools::SetNumberOfLabels(*image, 70001);
        CPluginRunner run = Visualize(std::move(image), c.n);
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.Output().Type(), IMAGE_GREY_8);
        EXPECT_EQ(Pixels<u8>(run.Output()), c.want);
        EXPECT_EQ(History(run.Output()), "Prepare label image for visualization");
        std::uint64_t labels = 0;
        EXPECT_FALSE(CZarnHeaderTools::GetNumberOfLabels(run.Output(), labels));
        EXPECT_EQ(run.OutputLabel(), "cells");
    }
}

TEST(LabelToVisualizationTool, CountsOutOfRangeAreRefusedInsideTheUpdate) {
    for (std::int32_t bad : {0, 256, -3}) {
        SCOPED_TRACE(bad);
        CPluginRunner run = Visualize(MakeImage<u16>(IMAGE_GREY_16, CSize(2, 1), {0, 12}), 20);
        // This first update accepts the count of 20, which gives the refused values below
        // something to fall back to.
        run.Update();
        run.SetParameter("OutputLabels", new CValueLong(bad));
        // Errors are cleared so that the message searched for can only come from the update with
        // the bad count.
        run.ClearErrors();
        // A bad count is reported through the error text and must not leave Update as an
        // exception.
        EXPECT_NO_THROW(run.Update());
        EXPECT_NE(run.Errors().find("error in LabelToVisualizationPlugin::UpdateParameters() "), std::string::npos)
            << run.Errors();
        // The last accepted count stays: 255 div 20 = 12, label 12 -> 12 * 13.
        run.GetData();
        EXPECT_EQ(Pixels<u8>(run.Output()), (std::vector<u8>{0, 156}));
    }
    // Without any count the default of 10 maps label 12 to 75.
    CPluginRunner fresh = Visualize(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 1), {0, 12}), std::nullopt);
    // With the default of 10, label 12 gives (2 + 1) * 25 = 75.
    ASSERT_TRUE(fresh.Run());
    EXPECT_EQ(Pixels<u8>(fresh.Output()), (std::vector<u8>{0, 75}));
}

TEST(LabelToVisualizationTool, CountsGivenToInitAreCheckedBeforeUse) {
    // Init takes the count untested; a count of 0 never reaches the division: the next
    // update refuses it (the last accepted count, 10, stays), or the run refuses it.
    CPluginRunner run = Visualize(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 1), {0, 12}), std::nullopt);
    CValueMap zero, three;
    zero.SetEntry(CValue_Key("OutputLabels"), new CValueLong(0));
    three.SetEntry(CValue_Key("OutputLabels"), new CValueLong(3));
    // Init runs after the image was set and puts the 0 directly into the plugin, past the check
    // that a parameter goes through in Update.
    run.Plugin().Init(nullptr, zero);
    run.ClearErrors();
    run.Update();
    EXPECT_NE(run.Errors().find("error in LabelToVisualizationPlugin::UpdateParameters() "), std::string::npos);
    run.GetData();
    EXPECT_EQ(Pixels<u8>(run.Output()), (std::vector<u8>{0, 75}));
    // The output of the accepted run is removed here; otherwise the later check for no outputs
    // would count it.
    run.ClearOutputs();

    // This time no Update stands between Init and the run, so the run itself has to catch the 0
    // before dividing by it.
    run.Plugin().Init(nullptr, zero);
    EXPECT_EQ(xelotest::Failure([&] { run.GetData(); }),
              "LabelToVisualizationPlugin|Number of output labels must be between 1 and 255.");
    EXPECT_EQ(run.OutputCount(), 0u);
    // The same plugin has to recover after a refused run: with 3 the step is 85, and label 12
    // gives (0 + 1) * 85.
    run.Plugin().Init(nullptr, three);
    run.GetData();
    EXPECT_EQ(Pixels<u8>(run.Output()), (std::vector<u8>{0, 85}));
}

TEST(LabelToVisualizationTool, RefusedImages) {
    CPluginRunner binary = Visualize(MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 1), {0, 1}), 10);
    // Test and the run are both asked, because a run can be started without heeding Test.
    EXPECT_FALSE(binary.Test());
    binary.Update();
    EXPECT_EQ(xelotest::Failure([&] { binary.GetData(); }),
              "LabelToVisualizationPlugin|Image type not supported (need GREY_16 or GREY_32).");
    // The pixel type is acceptable here, so it is the single dimension that has to be refused.
    CPluginRunner line = Visualize(MakeImage<u16>(IMAGE_GREY_16, CSize(4), std::vector<u16>(4)), 10);
    line.Update();
    EXPECT_EQ(xelotest::Failure([&] { line.GetData(); }),
              "LabelToVisualizationPlugin|Implemented for 2d and 3d images, only.");
    EXPECT_EQ(line.OutputCount(), 0u);
}

// ---------------------------------------------------------------- removewatersheds

TEST(RemoveWatershedsTool, LinesJoinTheHighestBasin) {
    // Basins 3 and 7 with a line of 0 between them, and a wide zero region on the right.
    const std::vector<u16> v = {3, 0, 7, 0, 0, 0, 0,  //
                                3, 0, 7, 0, 0, 0, 0,  //
                                3, 0, 7, 0, 0, 0, 0};
    auto image = MakeImage<u16>(IMAGE_GREY_16, CSize(7, 3), v);
    // The count of 8 has to reach the result unchanged, even though the zero lines between the
    // basins are filled.
    CZarnHeaderTools::SetNumberOfLabels(*image, 8);
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::removewatersheds");
    run.SetImage(std::move(image), std::string("basins"));
    ASSERT_TRUE(run.Run());
    // A zero pixel takes the highest label around it, so the line between 3 and 7 becomes 7.
    // Neighbours are read from the source and not from the result: the basin grows by one column
    // into the zero region, and the next column stays 0.
    const std::vector<u16> want = {3, 7, 7, 7, 0, 0, 0,  //
                                   3, 7, 7, 7, 0, 0, 0,  //
                                   3, 7, 7, 7, 0, 0, 0};
    EXPECT_EQ(Pixels<u16>(run.Output()), want);
    EXPECT_EQ(run.Output().Type(), IMAGE_GREY_16);
    EXPECT_EQ(History(run.Output()), "removeWatersheds");
    EXPECT_EQ(LabelCount(run.Output()), 8u);
    EXPECT_EQ(run.OutputLabel(), "basins");
}

TEST(RemoveWatershedsTool, LabelMarksLabelTextAndBoolImages) {
    // No label count on the source: none on the result; a label that is no text gives "".
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::removewatersheds");
    // The image is set with no label text, which has to come out as an empty label and not as a
    // failure.
    run.SetImage(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 1), {0, 5, 0}), std::nullopt);
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(Pixels<u8>(run.Output()), (std::vector<u8>{5, 5, 5}));
    std::uint64_t labels = 0;
    EXPECT_FALSE(CZarnHeaderTools::GetNumberOfLabels(run.Output(), labels));
    EXPECT_EQ(run.OutputLabel(), "");

    CPluginRunner boolean = CPluginRunner::ByName("algpak_xelo::removewatersheds");
    boolean.SetImage(std::make_unique<CImage>(IMAGE_BOOL, CSize(3, 3), CSize(0, 0, 0)));
    // Test accepts the bool image; the refusal comes from the run, where the pixel type is
    // dispatched.
    EXPECT_TRUE(boolean.Test());
    boolean.Update();
    EXPECT_EQ(xelotest::Failure([&] { boolean.GetData(); }),
              std::string("RemoveWatershedsPlugin:Copy()|Image type ") + IMAGE_BOOL.ToString() + " not supported.");
    EXPECT_EQ(boolean.OutputCount(), 0u);
}

// ---------------------------------------------------------------- against numpy and scipy

template <class N>
std::string Offsets() {
    // The text has the form "dx,dy,dz;dx,dy,dz". It is made from the library's own tables, so the
    // script is told the offsets and needs no neighbourhood list of its own.
    std::string s;
    for (std::size_t k = 0; k < N::c_nNeighbors; ++k)
        s += (k ? ";" : "") + std::to_string(N::dx[k]) + "," + std::to_string(N::dy[k]) + "," + std::to_string(N::dz[k]);
    return s;
}

template <class T>
std::unique_ptr<CImage> RandomLabels(std::mt19937& rng, const CSize& size, std::uint32_t top, double zeros) {
    // top has to fit into T, because the cast below would otherwise wrap some labels, possibly to
    // 0, and shift the share of zeros.
    std::uniform_int_distribution<std::uint32_t> d(1, top);
    std::bernoulli_distribution zero(zeros);
    // Extents below 1 are raised to 1, so that a 2-D size still gives its full number of pixels.
    const std::int64_t n = size.x * std::max<std::int64_t>(size.y, 1) * std::max<std::int64_t>(size.z, 1);
    std::vector<T> v(n);
    for (auto& x : v) x = zero(rng) ? 0 : static_cast<T>(d(rng));
    return MakeImage<T>(telvtest::PixelTypeOf<T>(), size, v);
}

std::string Dims(const CSize& s) {
    // Three extents are written for a 2-D size too, with 1 for z, so the lines keep the same
    // number of fields. The tabs at both ends are included, and callers must not add their own
    // there.
    return "\t" + std::to_string(s.x) + "\t" + std::to_string(s.y) + "\t" + std::to_string(s.Dim() == 3 ? s.z : 1) + "\t";
}

TEST(LabelToolsCrossCheck, AgreeWithNumpyAndScipy) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    xelotest::CRawExchange ex;
    // The seed is fixed, and the images are drawn from the one generator in turn, so inserting a
    // draw changes all the later images.
    std::mt19937 rng(64);
    // Rows longer than 32 pixels: the counts run in vector blocks with an overlapping last block.
    const CSize vol(45, 7, 5), plane(70, 9);
    const auto src3 = RandomLabels<u16>(rng, vol, 4, 0.2);
    const auto src2 = RandomLabels<u32>(rng, plane, 3, 0.2);
    const std::string f3 = ex.Write("src3", *src3), f2 = ex.Write("src2", *src2);
    const std::pair<const char*, std::string> three[] = {
        {"Neigh_6", Offsets<Xelo::CNeighborhood3dDiffN6>()}, {"Neigh_14_1", Offsets<Xelo::CNeighborhood3dDiffN14_1>()},
        {"Neigh_14_2", Offsets<Xelo::CNeighborhood3dDiffN14_2>()}, {"Neigh_26", Offsets<Xelo::CNeighborhood3dDiffN26>()}};
    // The four parameter names are the same as for volumes, but on a plane they stand for the 2-D
    // neighbourhoods N4, N6_1, N6_2 and N8. The offsets sent to the script have to follow that
    // mapping.
    const std::pair<const char*, std::string> two[] = {
        {"Neigh_6", Offsets<Xelo::CNeighborhood2dDiffN4>()}, {"Neigh_14_1", Offsets<Xelo::CNeighborhood2dDiffN6_1>()},
        {"Neigh_14_2", Offsets<Xelo::CNeighborhood2dDiffN6_2>()}, {"Neigh_26", Offsets<Xelo::CNeighborhood2dDiffN8>()}};
    int lines = 0;
    for (const char* relation :
         {"equal", "notequal", "lower", "lowerequal", "greater", "greaterequal", "countvalues"}) {
        // The loop picks one of two arrays by a conditional expression, which works because they
        // have the same length. An entry added to just one of them would stop this from compiling.
        for (int d = 0; d < 2; ++d)
            for (const auto& [name, offsets] : d == 0 ? three : two) {
                // The runner takes ownership of its image, so it is given a copy; the source is
                // used again for the other neighbourhoods and relations.
                CPluginRunner run = CountNeighbors(std::make_unique<CImage>(d == 0 ? *src3 : *src2), name, relation);
                ASSERT_TRUE(run.Run()) << name << " " << relation;
                // The running number makes the file name unique, so no result overwrites an
                // earlier one before the script reads them.
                const std::string out = ex.Write("count" + std::to_string(lines), run.Output());
                // The fields are kind, relation, pixel type, three extents, source file, result
                // file and offsets, separated by tabs. The script depends on this order.
                ex.Line(std::string("count\t") + relation + (d == 0 ? "\tu16" : "\tu32") + Dims(d == 0 ? vol : plane) +
                        (d == 0 ? f3 : f2) + "\t" + out + "\t" + offsets);
                ++lines;
            }
    }
    for (std::int32_t n : {1, 7, 10, 255}) {
        // Labels up to 100000 lie beyond 16 bits and far above each n, so the wrap-around of the
        // grey levels is exercised throughout.
        const auto labels = RandomLabels<u32>(rng, vol, 100000, 0.3);
        CPluginRunner run = Visualize(std::make_unique<CImage>(*labels), n);
        ASSERT_TRUE(run.Run());
        ex.Line("vis\tu32\t" + std::to_string(n) + Dims(vol) + ex.Write("vis" + std::to_string(n), *labels) + "\t" +
                ex.Write("visout" + std::to_string(n), run.Output()));
        ++lines;
    }
    for (int d = 0; d < 2; ++d) {
        const CSize size = d == 0 ? vol : plane;
        // With six zeros in ten pixels, many zero pixels touch several labels and the choice of
        // the highest one matters.
        const auto labels = RandomLabels<u8>(rng, size, 200, 0.6);
        CPluginRunner run = CPluginRunner::ByName("algpak_xelo::removewatersheds");
        run.SetImage(std::make_unique<CImage>(*labels));
        ASSERT_TRUE(run.Run());
        ex.Line("rmws\tu8" + Dims(size) + ex.Write("ws" + std::to_string(d), *labels) + "\t" +
                ex.Write("wsout" + std::to_string(d), run.Output()));
        ++lines;
    }
    const auto r = ex.RunScript(std::string(TELV_TEST_SOURCE_DIR) + "/crosscheck_label_tools.py");
    // The exit code alone would not reveal lines the script passed over, so its summary also has
    // to name the number sent: 7 relations x 2 images x 4 neighbourhoods, 4 visualizations and 2
    // removals, 62 in all.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("checked " + std::to_string(lines) + " results, 0 mismatches"), std::string::npos)
        << r.output;
}

// One-slice volumes (X x Y x 1) and thin ones: a 3-D neighbourhood reaches
// into slices that a one-slice volume lacks, so no row of it is interior.
// Rows of 33 pixels and more run the block loop, shorter ones the pixel loop.
TEST(LabelToolsCrossCheck, OneSliceAndThinVolumesCountLikeNumpy) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    xelotest::CRawExchange ex;
    std::mt19937 rng(154);
    // Widths 32, 33 and 34 lie on both sides of the switch to the block loop, and 64 and 70 need
    // more than one block. Single rows, a single pixel and volumes of two to four slices cover the
    // cases where most or all pixels touch a border.
    const CSize shapes[] = {CSize(33, 3, 1),  CSize(40, 36, 1), CSize(45, 2, 1), CSize(64, 5, 1),
                            CSize(70, 3, 1),  CSize(1, 1, 1),   CSize(2, 40, 1), CSize(3, 3, 1),
                            CSize(32, 4, 1),  CSize(34, 1, 1),  CSize(40, 36, 2), CSize(33, 3, 2),
                            CSize(35, 4, 3),  CSize(70, 3, 3),  CSize(5, 5, 2),   CSize(40, 1, 4)};
    const std::pair<const char*, std::string> three[] = {
        {"Neigh_6", Offsets<Xelo::CNeighborhood3dDiffN6>()}, {"Neigh_14_1", Offsets<Xelo::CNeighborhood3dDiffN14_1>()},
        {"Neigh_14_2", Offsets<Xelo::CNeighborhood3dDiffN14_2>()}, {"Neigh_26", Offsets<Xelo::CNeighborhood3dDiffN26>()}};
    int lines = 0;
    for (const CSize& shape : shapes)
        for (int wide = 0; wide < 2; ++wide) {
            // Few values, so that every relation holds for some neighbours and not for others.
            const auto src = wide ? RandomLabels<u16>(rng, shape, 3, 0.3) : RandomLabels<u8>(rng, shape, 2, 0.3);
            const std::string f = ex.Write("thin" + std::to_string(lines), *src);
            for (const char* relation :
                 {"equal", "notequal", "lower", "lowerequal", "greater", "greaterequal", "countvalues"})
                for (const auto& [name, offsets] : three) {
                    CPluginRunner run = CountNeighbors(std::make_unique<CImage>(*src), name, relation);
                    ASSERT_TRUE(run.Run()) << name << " " << relation;
                    // The extents are checked before the result is written, because the line sent
                    // to the script describes source and result by the one shape.
                    ASSERT_EQ(run.Output().Size(), shape);
                    const std::string out = ex.Write("thincount" + std::to_string(lines), run.Output());
                    ex.Line(std::string("count\t") + relation + (wide ? "\tu16" : "\tu8") + Dims(shape) + f + "\t" +
                            out + "\t" + offsets);
                    ++lines;
                }
        }
    const auto r = ex.RunScript(std::string(TELV_TEST_SOURCE_DIR) + "/crosscheck_label_tools.py");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // 16 shapes x 2 pixel types x 7 relations x 4 neighbourhoods make 896 results that the script
    // has to confirm.
    EXPECT_NE(r.output.find("checked " + std::to_string(lines) + " results, 0 mismatches"), std::string::npos)
        << r.output;
}

}  // namespace
