// The Voronoi and the linear distance-transform tools: maps against scipy
// (with spacing, padded for the embedded edge treatment), the exact selection
// texts, the cylinder of a masked input, the answer documents, histories and
// error lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "../../../../ZarnLib/tests/Filter/NumpyPeer.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "ZarnUtils/CylinderMask.h"
#include "algpak_zarnlib/ThresholdsDistances/Tools/LinearDistanceTransformationPlugin.h"
#include "algpak_zarnlib/ThresholdsDistances/Tools/VoronoiEdtPlugin.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"

namespace distancetoolstest {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using xelotest::Failure;
using xelotest::History;

namespace {

// Runs the Voronoi and the linear distance tools through the plug-in runner and holds their float
// maps against independent references. A seeded generator makes the binary inputs, so a test can
// rebuild the very image it handed to a tool and feed it to the reference. The Voronoi tests
// collect one scipy job per run, execute the batch once and compare afterwards; the linear test
// computes its reference by brute force. Sizes run x, y, z here, while numpy shapes and samplings
// run z, y, x, so a change of size or spacing must be mirrored in the Python texts.
const CSize c_size(15, 12, 9);
const double c_spacing[3] = {0.5, 1.0, 1.5};

// The draws are taken in x, y, z order from a generator seeded here, so equal arguments give equal
// images. The tests depend on this, because the first image is moved into the runner and a second
// one is built for the reference. p is the share of 0 voxels: 0.2 leaves about four in five at 1.
std::unique_ptr<CImage> Binary(std::uint32_t seed, double p = 0.2) {
    zarntest::CLcg rng(seed);
    auto img = std::make_unique<CImage>(IMAGE_BINARY_FG, c_size);
    for (std::int64_t z = 0; z < c_size.z; ++z)
        for (std::int64_t y = 0; y < c_size.y; ++y)
            for (std::int64_t x = 0; x < c_size.x; ++x)
                telvtest::At<std::uint8_t>(*img, x, y, z) = rng.Next() < p ? 0 : 1;
    CZarnHeaderTools::SetSpacing(*img, c_spacing[0], c_spacing[1], c_spacing[2]);
    return img;
}

std::vector<double> AsDouble(const CImage& img) {
    std::vector<double> out;
    for (std::uint8_t v : Pixels<std::uint8_t>(img)) out.push_back(v);
    return out;
}

// An image without the entry gives an empty vector, which cannot equal the two-element
// expectation, so missing metadata fails the comparison instead of passing unnoticed.
std::vector<double> MinMax(const CImage& img) {
    CValueVector v;
    std::vector<double> out;
    if (CZarnHeaderTools::GetMetaInfo(img, CZarnHeaderTools::c_sMetaMinMax.c_str(), v))
        for (std::size_t i = 0; i < v.Size(); ++i) out.push_back(v.Entry(CValue_Key(i))->Double());
    return out;
}

// Counts voxels outside the tolerance. Different lengths return the larger length, which is at
// least 1, so they can never look like a match.
std::size_t Mismatches(const std::vector<float>& got, const std::vector<double>& want) {
    if (got.size() != want.size()) return std::max(got.size(), want.size());
    std::size_t bad = 0;
    // The tolerance is absolute up to a distance of 1 and relative above it: 1e-5 for a wanted
    // 0.5, but 4e-5 for a wanted 4, since float maps lose absolute precision as values grow.
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::fabs(got[i] - want[i]) > 1e-5 * std::max(1.0, want[i])) ++bad;
    return bad;
}

// Takes over the image and hands back a runner that has not run yet. All four settings are
// written, so no test that uses this helper rests on the tool's defaults.
CPluginRunner Voronoi(std::unique_ptr<CImage> in, const char* on, const char* edge, const char* exact, bool cylinder) {
    CPluginRunner run(std::make_unique<CVoronoiEdtPlugin>());
    run.SetImage(std::move(in), std::nullopt);
    run.SetParameter("ComputeOn", new CValueString(on));
    run.SetParameter("EdgeTreatment", new CValueString(edge));
    run.SetParameter("exact_or_squared", new CValueString(exact));
    run.SetParameter("use cylindrical mask", new CValueBool(cylinder));
    return run;
}

// This is c_spacing reversed, because numpy's first axis is z. The two must change together.
const char* const c_sampling = "sampling=(1.5, 1.0, 0.5)";

}  // namespace

// Only the exact texts select: "foreground", "embedded", "exact values".
TEST(VoronoiEdtTool, SelectionTextsAndScipy) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    // Each row holds the raw setting texts and the history they must lead to. A text that misses
    // its exact wording falls to the other choice: "Foreground" measures the background, "EMB"
    // gives NET and "exact" gives squared. The cylinder note follows the switch, even though
    // Binary records no cylinder; the map then still covers the whole box.
    const struct {
        const char *on, *edge, *exact;
        bool cylinder;
        const char* history;
    } cases[] = {
        {"background", "", "exact values", true, "EdtVoronoi(exact,bg,NET,on cylindrical mask)"},
        {"foreground", "embedded", "exact values", false, "EdtVoronoi(exact,fg,EMB)"},
        {"foreground", "", "exact", false, "EdtVoronoi(squared,fg,NET)"},
        {"Foreground", "EMB", "exact values", true, "EdtVoronoi(exact,bg,NET,on cylindrical mask)"},
        {"bg", "embedded", "squared", false, "EdtVoronoi(squared,bg,EMB)"},
    };
    // Jobs are queued with the id that Add returns and evaluated together by Run, so results may
    // be asked for only after that call.
    zarntest::CNumpyBatch batch;
    std::vector<std::pair<std::size_t, std::vector<float>>> jobs;
    telvtest::StreamCapture quiet(std::cout);
    for (const auto& c : cases) {
        CPluginRunner run = Voronoi(Binary(3), c.on, c.edge, c.exact, c.cylinder);
        ASSERT_TRUE(run.Run());
        const CImage& out = run.Output();
        EXPECT_EQ(History(out), c.history);
        EXPECT_EQ(run.OutputLabel(), "EdtVoronoi");
        const std::vector<float> got = Pixels<float>(out);
        // Exact equality is meant: the recorded range must be the smallest and largest voxel of
        // the map itself, and widening float to double changes no value.
        EXPECT_EQ(MinMax(out), (std::vector<double>{*std::min_element(got.begin(), got.end()),
                                                     *std::max_element(got.begin(), got.end())}));
        double d;
        EXPECT_FALSE(CZarnHeaderTools::GetMaxDistance(out, d));
        const std::string hist = c.history;
        // The reference settings are read back from the expected history, not from the setting
        // texts. For the row "Foreground", "EMB" this gives bg and NET, so scipy computes what the
        // tool should have understood.
        const bool fg = hist.find(",fg,") != std::string::npos, emb = hist.find("EMB") != std::string::npos,
                   squared = hist.find("squared") != std::string::npos;
        // scipy measures from each true voxel to the nearest false one, so m must be true on the
        // measured phase: the voxels that are not 0 for the foreground, those that are not 1 for
        // the background.
        std::string body = std::string("m = ") + (fg ? "a0 != 0" : "a0 != 1") + "\n";
        // Padding adds a ring of false voxels, which act as sites just outside the image, and the
        // slice cuts the ring off again. A measured voxel at x = 0 therefore gets at most 0.5, the
        // x spacing. Without padding the border contributes no site.
        body += emb ? std::string("d = scipy.ndimage.distance_transform_edt(np.pad(m, 1), ") + c_sampling + ")[1:-1, 1:-1, 1:-1]\n"
                    : std::string("d = scipy.ndimage.distance_transform_edt(m, ") + c_sampling + ")\n";
        body += squared ? "out = d ** 2" : "out = d";
        // The shape is z, y, x, matching the x-fastest voxel order. One job is pushed per case, so
        // jobs[i] and cases[i] belong together in the loop below.
        jobs.push_back({batch.Add(body, {AsDouble(*Binary(3))}, {9, 12, 15}), got});
    }
    batch.Run();
    for (std::size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(Mismatches(jobs[i].second, batch.Result(jobs[i].first)), 0u) << cases[i].history;
}

// A recorded cylinder: 0 outside; inside, the map of a working copy whose
// outside holds the sites when embedded and the measured phase otherwise (the
// wall is the border).
TEST(VoronoiEdtTool, CylinderOfTheInput) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    zarntest::CNumpyBatch batch;
    struct StJob {
        std::size_t id;
        std::vector<float> got;
        std::string what;
    };
    std::vector<StJob> jobs;
    telvtest::StreamCapture quiet(std::cout);
    for (bool fg : {true, false})
        for (bool emb : {true, false}) {
            auto in = Binary(11, 0.1);
            // The axis passes through the middle of the 15 by 12 slice, at (14 / 2, 11 / 2). With
            // radius 5 the cylinder stays clear of the image border, so each slice has voxels
            // outside it on all sides.
            CCylinderMask().SetCylinderParameters(*in, CString("Z"), 7.0, 5.5, 5.0);
            CPluginRunner run = Voronoi(std::move(in), fg ? "foreground" : "background", emb ? "embedded" : "", "exact values", true);
            ASSERT_TRUE(run.Run());
            CValueMap record;
            // The input carries the cylinder record, but the map must not hand it on.
            EXPECT_FALSE(CZarnHeaderTools::GetMetaInfo(run.Output(), CCylinderMask::c_sParameters, record));
            // site is the voxel value distances are measured to, other the value of the measured
            // phase. Filling the outside with site makes the wall a source of distance; filling it
            // with other keeps it from adding any.
            const std::string site = fg ? "0" : "1", other = fg ? "1" : "0";
            // The test is strict: in row 5 the voxel x = 3 gives 16 + 0.25 and is inside, x = 2
            // gives 25 + 0.25 and is outside. The product with ones repeats the disc over the nine
            // slices.
            std::string body = "j, i = np.meshgrid(np.arange(15), np.arange(12))\n"
                               "inside = ((j - 7.0) ** 2 + (i - 5.5) ** 2 < 25.0)[None, :, :] * np.ones((9, 1, 1), bool)\n"
                               "w = np.where(inside, a0, " + (emb ? site : other) + ")\n" +
                               "m = " + (fg ? "w != 0" : "w != 1") + "\n";
            body += emb ? std::string("d = scipy.ndimage.distance_transform_edt(np.pad(m, 1), ") + c_sampling + ")[1:-1, 1:-1, 1:-1]\n"
                        : std::string("d = scipy.ndimage.distance_transform_edt(m, ") + c_sampling + ")\n";
            body += "out = np.where(inside, d, 0)";
            jobs.push_back({batch.Add(body, {AsDouble(*Binary(11, 0.1))}, {9, 12, 15}), Pixels<float>(run.Output()),
                            std::string(fg ? "fg" : "bg") + (emb ? " emb" : " net")});
        }
    batch.Run();
    for (const StJob& j : jobs) EXPECT_EQ(Mismatches(j.got, batch.Result(j.id)), 0u) << j.what;
}

TEST(VoronoiEdtTool, TestParametersLabelAndErrorLine) {
    CPluginRunner grey(std::make_unique<CVoronoiEdtPlugin>());
    grey.SetImage(std::make_unique<CImage>(IMAGE_GREY_8, CSize(4, 4)));
    EXPECT_FALSE(grey.Test());
    // An extent of 65535 is the transform's error, written and passed on.
    CPluginRunner big(std::make_unique<CVoronoiEdtPlugin>());
    // The limit is exclusive: an extent equal to the 65535 named in the message is already
    // refused.
    auto img = std::make_unique<CImage>(IMAGE_BINARY_FG, CSize(65535, 2));
    std::memset(img->Buffer().Ptr(), 1, img->Buffer().Size());
    big.SetImage(std::move(img), std::string("wide"));
    telvtest::StreamCapture quiet(std::cout);
    EXPECT_EQ(Failure([&] { big.Run(); }),
              "TELV::CEdtVoronoi::CalculateDistanceMap|Binary image exceeds size in direction '0' with value '65535' (max is '65535').");
    // rfind with position 0 tests for a prefix, so the text that follows the heading is left open.
    EXPECT_EQ(big.Errors().rfind("VoronoiEdtPlugin caught an TELV::CException: ", 0), 0u) << big.Errors();
    EXPECT_EQ(big.OutputCount(), 0u);
}

TEST(LinearDtTool, DirectionsHistoriesAndLabels) {
    // The first letter decides, in either case: y and z pick their axis, and everything else, the
    // empty text included, ends at x. The remaining settings are left out, so the histories also
    // pin the defaults exact, bg and NET.
    const struct {
        const char* direction;
        char want;
    } directions[] = {{"Y", 'y'}, {"Yonder", 'y'}, {"zebra", 'z'}, {"Z", 'z'}, {"x", 'x'},
                      {"w", 'x'},  {"a", 'x'},      {"1", 'x'},     {"", 'x'}};
    telvtest::StreamCapture quiet(std::cout);
    for (const auto& d : directions) {
        CPluginRunner run(std::make_unique<CLinearDistanceTransformationPlugin>());
        run.SetImage(Binary(5), std::string("scan"));
        run.SetParameter("direction", new CValueString(d.direction));
        ASSERT_TRUE(run.Run()) << d.direction;
        EXPECT_EQ(History(run.Output()), std::string("LinearDt(") + d.want + ",exact,bg,NET)") << d.direction;
        EXPECT_EQ(run.OutputLabel(), "scan");
    }
    // Every setting, a label of its own, and a wrongly typed entry ignored.
    CPluginRunner run(std::make_unique<CLinearDistanceTransformationPlugin>());
    run.SetImage(Binary(5), std::nullopt);
    run.SetParameter("direction", new CValueString("z"));
    run.SetParameter("compute on foreground", new CValueBool(true));
    run.SetParameter("embedded edge treatment", new CValueBool(true));
    run.SetParameter("compute exact values", new CValueBool(false));
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(History(run.Output()), "LinearDt(z,squared,fg,EMB)");
    EXPECT_EQ(run.OutputLabel(), "Voronoi EDT");
    // Exact is the default, so a history that still says squared shows that the text "true" leaves
    // the earlier false in force and does not reset the setting. The second run adds a second
    // output, hence index 1 below.
    run.SetParameter("compute exact values", new CValueString("true"));
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(History(run.Output(1)), "LinearDt(z,squared,fg,EMB)");
    // The map is the transform's: along z with spacing 1.5, squared.
    const std::vector<float> got = Pixels<float>(run.Output(1));
    auto in = Binary(5);
    std::size_t bad = 0;
    for (std::int64_t y = 0; y < c_size.y; ++y)
        for (std::int64_t x = 0; x < c_size.x; ++x)
            for (std::int64_t z = 0; z < c_size.z; ++z) {
                // Nearest 0 along z, the outside counting as 0.
                std::int64_t best = std::min(z + 1, c_size.z - z);
                // The start value covers the embedded border, with sites at z = -1 and z = 9. For
                // z = 2 it is min(3, 7) = 3, which gives (3 * 1.5)^2 = 20.25 unless a nearer 0 is
                // found. A voxel that is 0 itself finds k == z and ends at 0.
                for (std::int64_t k = 0; k < c_size.z; ++k)
                    if (telvtest::At<std::uint8_t>(*in, x, y, k) == 0) best = std::min(best, std::abs(k - z));
                const double want = (best * 1.5) * (best * 1.5);
                bad += std::fabs(got[static_cast<std::size_t>((z * c_size.y + y) * c_size.x + x)] - want) > 1e-4;
            }
    EXPECT_EQ(bad, 0u);
    CPluginRunner grey(std::make_unique<CLinearDistanceTransformationPlugin>());
    grey.SetImage(std::make_unique<CImage>(IMAGE_GREY_8, CSize(4, 4)));
    EXPECT_FALSE(grey.Test());
}

TEST(LinearDtTool, AnswerReplacesOutputAndErrorLine) {
    CPluginRunner run(std::make_unique<CLinearDistanceTransformationPlugin>());
    run.SetImage(Binary(8));
    ASSERT_TRUE(run.Test());
    run.Update();
    CValueMap& data = run.Data();
    // Test, Update and GetData are called one by one so that a foreign entry can be planted under
    // "output" before the tool answers.
    data.SetEntry(CValue_Path("output/views/create"), new CValueString("other tool"));
    {
        telvtest::StreamCapture quiet(std::cout);
        run.Plugin().GetData(data);
    }
    EXPECT_FALSE(data.Entry(CValue_Key("output"))->Map()->HasEntry(CValue_Key("views")));
    // The test owns the document now and frees it; removing "output" next keeps the data from
    // holding a pointer to freed memory.
    delete UnwrapPointer<CValueMap>(data.Entry(CValue_Path("output/documents/add/0")));  // adopted
    data.RemoveEntry(CValue_Key("output"));

    CPluginRunner big(std::make_unique<CLinearDistanceTransformationPlugin>());
    // Here y has the long extent, so the message must name direction '1', where the Voronoi test,
    // long in x, expects '0'.
    auto img = std::make_unique<CImage>(IMAGE_BINARY_FG, CSize(2, 65535));
    std::memset(img->Buffer().Ptr(), 1, img->Buffer().Size());
    big.SetImage(std::move(img));
    EXPECT_EQ(Failure([&] { big.Run(); }),
              "CLinearDistanceTransformation::CalculateDistanceMap|Binary image exceeds size in direction '1' with value "
              "'65535' (max is '65535').");
    EXPECT_EQ(big.Errors().rfind("LinearDistanceTransformationPlugin caught an TELV::CException: ", 0), 0u)
        << big.Errors();
}

}  // namespace distancetoolstest
