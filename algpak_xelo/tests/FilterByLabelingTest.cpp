// The tool "FilterByLabeling" through the tool interface: particles and holes
// of binary images, label images, the parameter defaults, histories, label
// marks, a recorded label count below the labels present, and
// skimage.morphology's remove_small_objects / remove_small_holes on random
// volumes with the scipy structures.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ToolInputs.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "telvtest/XeloRawExchange.h"
#include "Xelo/Algorithm/Labeling/LabelingReconstruct.h"
#include "Xelo/Utils/NeighborhoodTables.h"
#include "algpak_xelo/NeighborhoodChoice.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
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

CPluginRunner Filter(std::unique_ptr<CImage> image, const std::string& neighborhood, std::int32_t minPixel,
                     bool onForeground = true, bool mark = true) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::FilterByLabeling");
    run.SetImage(std::move(image), std::string("pores"));
    run.SetParameter("Neighborhood", Str(neighborhood));
    run.SetParameter("MinPixel", new CValueLong(minPixel));
    run.SetParameter("OnForeground", new CValueBool(onForeground));
    run.SetParameter("markaslabelimage", new CValueBool(mark));
    return run;
}

// A 12x8 plane: a 5-pixel particle (row 0, x 0..4) and a 50-pixel block (x 2..11, y 3..7).
std::unique_ptr<CImage> Particles() {
    std::vector<u8> v(12 * 8, 0);
    for (int x = 0; x < 5; ++x) v[x] = 1;
    for (int y = 3; y < 8; ++y)
        for (int x = 2; x < 12; ++x) v[y * 12 + x] = 1;
    v[1 * 12 + 11] = 7;  // never labelled
    return MakeImage<u8>(IMAGE_BINARY_FG, CSize(12, 8), v);
}

TEST(FilterByLabelingTool, BinaryParticlesAndMinimumBounds) {
    struct Case {
        std::int32_t minPixel;
        int keptSmall, keptLarge;
        std::uint64_t labels;  // r + 1
    };
    // The labelling numbers the small particle 1 and the block 2.
    const Case cases[] = {{0, 1, 1, 3}, {5, 1, 1, 3}, {6, 0, 1, 3}, {50, 0, 1, 3}, {51, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minPixel);
        CPluginRunner run = Filter(Particles(), "Neigh_26", c.minPixel);
        ASSERT_TRUE(run.Run());
        const auto out = Pixels<u8>(run.Output());
        EXPECT_EQ(run.Output().Type(), IMAGE_BINARY_FG);
        EXPECT_EQ(out[0], c.keptSmall);
        EXPECT_EQ(out[3 * 12 + 2], c.keptLarge);
        EXPECT_EQ(out[1 * 12 + 11], 0);
        EXPECT_EQ(LabelCount(run.Output()), c.labels);
        EXPECT_EQ(History(run.Output()),
                  "FilterByLabeling(foreground,minsize=" + std::to_string(c.minPixel) + ",N=Neigh_26)");
        EXPECT_EQ(run.OutputLabel(), "pores");
    }
    // Unmarked: no label count.
    CPluginRunner plain = Filter(Particles(), "Neigh_6", 10, true, false);
    ASSERT_TRUE(plain.Run());
    std::uint64_t n = 0;
    EXPECT_FALSE(CZarnHeaderTools::GetNumberOfLabels(plain.Output(), n));
}

TEST(FilterByLabelingTool, HolesOnTheBackground) {
    // A 7x7 block of 1 with a one-pixel hole and a 2x2 hole; the outer background is large.
    std::vector<u8> v(11 * 11, 0);
    for (int y = 2; y < 9; ++y)
        for (int x = 2; x < 9; ++x) v[y * 11 + x] = 1;
    v[3 * 11 + 3] = 0;
    for (int y = 5; y < 7; ++y)
        for (int x = 5; x < 7; ++x) v[y * 11 + x] = 0;
    v[0] = 9;  // not background: becomes 1
    CPluginRunner run = Filter(MakeImage<u8>(IMAGE_BINARY_FG, CSize(11, 11), v), "Neigh_6", 2, false);
    ASSERT_TRUE(run.Run());
    const auto out = Pixels<u8>(run.Output());
    EXPECT_EQ(out[3 * 11 + 3], 1);  // filled
    EXPECT_EQ(out[5 * 11 + 5], 0);  // 4 pixels: kept
    EXPECT_EQ(out[1], 0);           // outer background kept
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[4 * 11 + 4], 1);
    EXPECT_EQ(History(run.Output()), "FilterByLabeling(background,minsize=2,N=Neigh_6)");
}

TEST(FilterByLabelingTool, LabelImagesKeepTheirNumbers) {
    // Labels 1, 2, 3 with 100, 5 and 100 pixels.
    std::vector<u16> v(205);
    for (int i = 0; i < 205; ++i) v[i] = i < 100 ? 1 : (i < 105 ? 2 : 3);
    struct Case {
        std::optional<std::uint64_t> recorded;
        std::int32_t minPixel;
        std::string history;
        std::uint64_t labels;
    };
    const Case cases[] = {
        {4, 10, "FilterByLabeling(#labelsbefore=4,minsize=10)<3>", 4},
        {std::nullopt, 10, "FilterByLabeling(#labelsbefore=4,minsize=10)<3>", 4},
        {9, 0, "FilterByLabeling(#labelsbefore=9,minsize=0)<9>", 10},
        // A recorded count below the largest label: the table still covers label 3.
        {2, 10, "FilterByLabeling(#labelsbefore=4,minsize=10)<3>", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history);
        auto image = MakeImage<u16>(IMAGE_GREY_16, CSize(41, 5), v);
        if (c.recorded) CZarnHeaderTools::SetNumberOfLabels(*image, *c.recorded);
        CPluginRunner run = Filter(std::move(image), "whatever", c.minPixel);
        ASSERT_TRUE(run.Run());
        const auto out = Pixels<u16>(run.Output());
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[102], c.minPixel > 5 ? 0 : 2);
        EXPECT_EQ(out[204], 3);
        EXPECT_EQ(History(run.Output()), c.history);
        EXPECT_EQ(LabelCount(run.Output()), c.labels);
    }
    // A recorded count that no 32-bit label reaches (a file's -1) is refused.
    auto absurd = MakeImage<u16>(IMAGE_GREY_16, CSize(41, 5), v);
    CZarnHeaderTools::SetNumberOfLabels(*absurd, ~std::uint64_t(0));  // stored as -1
    CPluginRunner run = Filter(std::move(absurd), "Neigh_6", 10);
    run.Update();
    EXPECT_EQ(xelotest::Failure([&] { run.GetData(); }),
              "FilterByLabelingPlugin|Recorded number of labels 18446744073709551615 is out of range.");
    EXPECT_EQ(run.OutputCount(), 0u);
}

// Labels near the top of the 32-bit range, far above the number of pixels:
// counted over the labels present (a table over every value up to the
// largest would need 48 GiB), with the results, the history and the label
// count of a table over all of them.
TEST(FilterByLabelingTool, LabelsNearTheTopOfTheTypeAreFilteredAsAnyOthers) {
    constexpr u32 top = 4294967295u;
    // Labels top - 2, top - 1, top with 100, 5 and 100 pixels, then background.
    std::vector<u32> v(41 * 6, 0);
    for (int i = 0; i < 205; ++i) v[i] = i < 100 ? top - 2 : (i < 105 ? top - 1 : top);
    struct Case {
        std::int32_t minPixel;
        std::string history;
        std::uint64_t labels;
    };
    // (A label count above 2^32 - 1 is not held by the image header's 32-bit
    // entry: those rows leave it unchecked.)
    for (const Case& c : {Case{10, "FilterByLabeling(#labelsbefore=4294967296,minsize=10)<4294967295>", 0},
                          Case{101, "FilterByLabeling(#labelsbefore=4294967296,minsize=101)<0>", 1u},
                          Case{0, "FilterByLabeling(#labelsbefore=4294967296,minsize=0)<4294967296>", 0}}) {
        SCOPED_TRACE(c.history);
        CPluginRunner run = Filter(MakeImage<u32>(IMAGE_GREY_32, CSize(41, 6), v), "Neigh_6", c.minPixel);
        ASSERT_TRUE(run.Run());
        const auto out = Pixels<u32>(run.Output());
        EXPECT_EQ(out[0], c.minPixel > 100 ? 0u : top - 2);
        EXPECT_EQ(out[102], c.minPixel > 5 ? 0u : top - 1);
        EXPECT_EQ(out[204], c.minPixel > 100 ? 0u : top);
        EXPECT_EQ(out[230], 0u);
        EXPECT_EQ(History(run.Output()), c.history);
        if (c.labels != 0) {
            EXPECT_EQ(LabelCount(run.Output()), c.labels);
        }
    }
    // Random label images: labels drawn from large values give the result of
    // the same image with the labels 1..12 in the same order.
    std::mt19937 rng(5);
    for (int draw = 0; draw < 20; ++draw) {
        std::vector<u32> large(10 * 9 * 7), small(large.size());
        const u32 base = top - 12u * (1u + rng() % 1000u);
        for (std::size_t i = 0; i < large.size(); ++i) {
            const u32 l = rng() % 3 == 0 ? 0u : 1u + rng() % 12u;
            small[i] = l;
            large[i] = l == 0 ? 0u : base + l * (1u + static_cast<u32>(draw));
        }
        const std::int32_t minimum = static_cast<std::int32_t>(rng() % 60);
        CPluginRunner a = Filter(MakeImage<u32>(IMAGE_GREY_32, CSize(10, 9, 7), small), "Neigh_6", minimum);
        CPluginRunner b = Filter(MakeImage<u32>(IMAGE_GREY_32, CSize(10, 9, 7), large), "Neigh_6", minimum);
        ASSERT_TRUE(a.Run());
        ASSERT_TRUE(b.Run());
        const auto want = Pixels<u32>(a.Output()), got = Pixels<u32>(b.Output());
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(got[i], want[i] == 0 ? 0u : base + want[i] * (1u + static_cast<u32>(draw))) << draw << " " << i;
    }
}

TEST(FilterByLabelingTool, ParameterDefaultsAndRefusals) {
    // A "parameters" map without "MinPixel" sets 2; one without "Neighborhood" changes nothing.
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::FilterByLabeling");
    run.SetImage(Particles(), std::string("p"));
    run.SetParameter("Neighborhood", Str("Neigh_26"));
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(History(run.Output()), "FilterByLabeling(foreground,minsize=2,N=Neigh_26)");
    run.ClearParameters();
    run.SetParameter("MinPixel", new CValueLong(99));
    EXPECT_ANY_THROW(run.Update());
    run.ClearOutputs();
    run.GetData();
    EXPECT_EQ(History(run.Output()), "FilterByLabeling(foreground,minsize=2,N=Neigh_26)");

    CPluginRunner bad = Filter(Particles(), "Neigh_8", 2);
    bad.Update();
    EXPECT_EQ(xelotest::Failure([&] { bad.GetData(); }), "FilterByLabelingPlugin|Neighborhood not supported");
    CPluginRunner flt = Filter(MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), std::vector<float>(4)), "Neigh_6", 2);
    EXPECT_FALSE(flt.Test());
    flt.Update();
    EXPECT_EQ(xelotest::Failure([&] { flt.GetData(); }),
              std::string("FilterByLabelingPlugin:Copy()|Image type ") + IMAGE_GREY_F.ToString() + " not supported.");
    EXPECT_EQ(flt.OutputCount(), 0u);
}

template <class N>
std::string Offsets() {
    std::string s;
    for (std::size_t k = 0; k < N::c_nNeighbors; ++k)
        s += (k ? ";" : "") + std::to_string(N::dx[k]) + "," + std::to_string(N::dy[k]) + "," + std::to_string(N::dz[k]);
    return s;
}

// The binary filter works on the runs of the phase; the library's labeling
// (label image, sizes by label) is the reference for the kept pixels and for
// the label count, whose numbers follow the labeling's raster order. Rows
// of one pixel, full rows and the other values (2) that belong to neither
// phase are among the cases.
TEST(FilterByLabelingTool, RunComponentsEqualTheLabeling) {
    std::mt19937 rng(2024);
    const char* names[4] = {"Neigh_6", "Neigh_14_1", "Neigh_14_2", "Neigh_26"};
    const CSize sizes[] = {CSize(17, 13, 9), CSize(1, 12, 7), CSize(40, 1, 1), CSize(23, 19)};
    int checked = 0;
    for (const CSize& size : sizes)
        for (int n = 0; n < 4; ++n)
            for (double p : {0.15, 0.5, 0.85})
                for (bool fg : {true, false})
                    for (std::int32_t minimum : {0, 3, 40}) {
                        SCOPED_TRACE(std::string(names[n]) + " " + size.ToString() + " p " + std::to_string(p) +
                                     (fg ? " fg" : " bg") + " min " + std::to_string(minimum));
                        std::bernoulli_distribution one(p);
                        const std::size_t count = std::size_t(size.x) * size.y * (size.Dim() == 3 ? size.z : 1);
                        std::vector<u8> v(count);
                        for (std::size_t i = 0; i < count; ++i) v[i] = i % 31 == 7 ? 2 : (one(rng) ? 1 : 0);
                        auto source = MakeImage<u8>(IMAGE_BINARY_FG, size, v);

                        CImage labels(IMAGE_GREY_32, size);
                        std::uint64_t components = 0;
                        Xelo::WithNeighborhood(n, size.Dim(), [&](auto tag) {
                            Xelo::CLabelingReconstruct<typename decltype(tag)::type> labeling;
                            components = labeling.DoLabeling(labels, *source, fg);
                        });
                        const std::vector<u32> label = Pixels<u32>(labels);
                        std::vector<std::uint64_t> pixels(components + 1, 0);
                        for (u32 l : label) ++pixels[l];
                        std::uint64_t kept = 0;
                        for (std::uint64_t l = 1; l <= components; ++l)
                            if (pixels[l] >= std::uint64_t(minimum)) kept = l;
                        std::vector<u8> want(count);
                        for (std::size_t i = 0; i < count; ++i)
                            want[i] = (label[i] != 0 && pixels[label[i]] >= std::uint64_t(minimum)) == fg;

                        CPluginRunner run = Filter(std::move(source), names[n], minimum, fg);
                        ASSERT_TRUE(run.Run());
                        EXPECT_EQ(Pixels<u8>(run.Output()), want);
                        EXPECT_EQ(LabelCount(run.Output()), kept + 1);
                        ++checked;
                    }
    EXPECT_EQ(checked, 4 * 4 * 3 * 2 * 3);
}

TEST(FilterByLabelingCrossCheck, AgreesWithScikitImage) {
    TELV_REQUIRE_PYTHON("numpy, scipy, skimage");
    xelotest::CRawExchange ex;
    std::mt19937 rng(111);
    const CSize vol(19, 15, 11), plane(31, 23);
    auto random = [&](const CSize& s, double p) {
        std::bernoulli_distribution one(p);
        std::vector<u8> v(s.x * s.y * (s.Dim() == 3 ? s.z : 1));
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = i % 97 == 5 ? 2 : (one(rng) ? 1 : 0);
        return MakeImage<u8>(IMAGE_BINARY_FG, s, v);
    };
    const std::pair<const char*, std::string> three[] = {
        {"Neigh_6", Offsets<Xelo::CNeighborhood3dDiffN6>()}, {"Neigh_14_1", Offsets<Xelo::CNeighborhood3dDiffN14_1>()},
        {"Neigh_14_2", Offsets<Xelo::CNeighborhood3dDiffN14_2>()}, {"Neigh_26", Offsets<Xelo::CNeighborhood3dDiffN26>()}};
    const std::pair<const char*, std::string> two[] = {
        {"Neigh_6", Offsets<Xelo::CNeighborhood2dDiffN4>()}, {"Neigh_14_1", Offsets<Xelo::CNeighborhood2dDiffN6_1>()},
        {"Neigh_14_2", Offsets<Xelo::CNeighborhood2dDiffN6_2>()}, {"Neigh_26", Offsets<Xelo::CNeighborhood2dDiffN8>()}};
    int lines = 0;
    for (int d = 0; d < 2; ++d) {
        const CSize size = d == 0 ? vol : plane;
        const std::string dims = "\t" + std::to_string(size.x) + "\t" + std::to_string(size.y) + "\t" +
                                 std::to_string(d == 0 ? size.z : 1) + "\t";
        for (const auto& [name, offsets] : d == 0 ? three : two)
            for (bool fg : {true, false}) {
                auto src = random(size, fg ? 0.3 : 0.7);
                const std::string in = ex.Write("in" + std::to_string(lines), *src);
                CPluginRunner run = Filter(std::move(src), name, 4);
                run.SetParameter("OnForeground", new CValueBool(fg));
                ASSERT_TRUE(run.Run());
                ex.Line(std::string("small\t") + (fg ? "fg" : "bg") + "\tu8\t4" + dims + in + "\t" +
                        ex.Write("out" + std::to_string(lines), run.Output()) + "\t" + offsets);
                ++lines;
            }
        // A label image: random labels 0..60 in runs.
        std::vector<u32> labels(size.x * size.y * (d == 0 ? size.z : 1));
        std::uniform_int_distribution<u32> pick(0, 60);
        for (std::size_t i = 0; i < labels.size(); i += 3) {
            const u32 l = pick(rng);
            for (std::size_t j = i; j < std::min(labels.size(), i + 1 + l % 5); ++j) labels[j] = l;
        }
        auto image = MakeImage<u32>(IMAGE_GREY_32, size, labels);
        const std::string in = ex.Write("lab" + std::to_string(d), *image);
        CPluginRunner run = Filter(std::move(image), "Neigh_6", 9);
        ASSERT_TRUE(run.Run());
        ex.Line("small\tlabels\tu32\t9" + dims + in + "\t" + ex.Write("labout" + std::to_string(d), run.Output()) + "\t-");
        ++lines;
    }
    const auto r = ex.RunScript(std::string(TELV_TEST_SOURCE_DIR) + "/crosscheck_label_tools.py");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("checked " + std::to_string(lines) + " results, 0 mismatches"), std::string::npos)
        << r.output;
}

}  // namespace
