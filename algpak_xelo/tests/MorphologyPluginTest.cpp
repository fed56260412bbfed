// The tool "Morphology": the element settings and their refusals, histories,
// labels and carried attributes, the composed operations and the label-wise
// erosion, and the library operations against scipy.ndimage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "algpak_xelo/CMorphologyPlugin.h"
#include "RefusalProbe.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "telvtest/XeloRawExchange.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/StreamCapture.h"
#include "Xelo/Utils/CException.h"
#include "telvtest/PixelImages.h"
#include "Xelo/Utils/EEdgeTreatment.h"

namespace {

using namespace TELV;
using xelotest::CPluginRunner;
using u8 = std::uint8_t;

// {"StructElement": lengths, "Description": text, "2dImage": flag}; a null
// lengths list leaves the vector out.
CValueMap* Element(std::optional<std::vector<int>> lengths, const char* description = nullptr, int flat = 0) {
    auto* map = new CValueMap();
    if (lengths) {
        // The lengths go in as integer values in the order given, so the first entry is the length
        // along x, the second along y and the third along z.
        auto* v = new CValueVector();
        for (int l : *lengths) v->PushBack(new CValueLong(l));
        map->SetEntry(CValue_Key("StructElement"), v);
    }
    // The entry is left out for a null description, not stored as an empty text. The plugin then
    // answers "no description", which ElementSettingsAndRefusals checks.
    if (description) map->SetEntry(CValue_Key("Description"), new CValueString(description));
    // A flat of 0 leaves the key out altogether, so these tests set "2dImage" only with a non-zero
    // value.
    if (flat) map->SetEntry(CValue_Key("2dImage"), new CValueLong(flat));
    return map;
}

// Returns a runner that is set up but not yet run, so each test chooses between Run() and the
// single steps Test(), Update() and GetData(). The function name goes in through Init, ahead of
// the image and the element.
CPluginRunner Runner(std::unique_ptr<CImage> image, const char* function, CValueMap* element,
                     std::optional<std::string> label = std::string("Sample")) {
    CPluginRunner run(std::make_unique<Xelo::CMorphologyPlugin>());
    CValueMap settings;
    settings.SetEntry(CValue_Key("FunctionTypeS"), new CValueString(function));
    run.Plugin().Init(nullptr, settings);
    run.SetImage(std::move(image), std::move(label));
    // A null element leaves "StructElement" unset, which the refusal case at the end of
    // ElementSettingsAndRefusals relies on.
    if (element) run.SetParameter("StructElement", element);
    return run;
}

using xelotest::History;

using xelotest::Failure;

// Each row pairs an element with the failure text that Update() must give, where an empty text
// means that the element is accepted. The texts have the form "plugin|message".
TEST(MorphologyPlugin, ElementSettingsAndRefusals) {
    // The 3d and the 2d message differ in one word only, so the rows also show which of the two
    // checks "2dImage" selects.
    const char* c3d = "MorphologyPlugin|This is not a valid structure element for 3d images! \n Please set at least one "
                      "element greater than 1.";
    const char* c2d = "MorphologyPlugin|This is not a valid structure element for 2d images! \n Please set at least one "
                      "element greater than 1.";
    struct StRow {
        CValueMap* element;
        std::string failure;
    };
    std::vector<StRow> rows;
    rows.push_back({Element(std::nullopt), c3d});
    rows.push_back({Element(std::nullopt, nullptr, 1), c2d});
    // The 5 in second place does not save this element: a length of -1 in front of it is enough
    // for the refusal.
    rows.push_back({Element(std::vector<int>{-1, 5}), c3d});
    // This row and the next differ only in the second length. With -1 there the flat element is
    // refused, with 3 it is accepted, so the -5 in fifth place plays no part for a 2d element.
    rows.push_back({Element(std::vector<int>{3, -1, 0, 0, -5}, nullptr, 1), c2d});
    rows.push_back({Element(std::vector<int>{3, 3, 0, 0, -5}, nullptr, 1), ""});
    // One entry more than the 13 that m_nLength is read for here, with the indices 0 to 12. The
    // count is refused although each single length of 3 would do.
    rows.push_back({Element(std::vector<int>(14, 3)), "MorphologyPlugin|The structure element has more than 13 entries."});
    rows.push_back({Element(std::vector<int>{5, 5, 5}), ""});
    for (StRow& r : rows) {
        // A fresh runner for each row keeps a refused element from affecting the next row. The
        // refusal has to come from Update(), as GetData() is not called here.
        auto run = Runner(telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4, 4), {1}), "erosion", r.element);
        EXPECT_EQ(Failure([&] { run.Update(); }), r.failure);
    }
    auto cuboid = Runner(telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4, 4), {1}), "erosion",
                         Element(std::vector<int>{5, 5, 5}));
    cuboid.Update();
    const auto& e = static_cast<Xelo::CMorphologyPlugin&>(cuboid.Plugin()).Element();
    // Three lengths were given, so index 2 holds the last of them, while index 3 and the last
    // index 12 must read 0 and not some leftover value.
    EXPECT_EQ(e.m_nLength[2], 5);
    EXPECT_EQ(e.m_nLength[3], 0);
    EXPECT_EQ(e.m_nLength[12], 0);
    EXPECT_EQ(e.m_sDescription, "no description");
    // "parameters" without "StructElement".
    auto empty = Runner(telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4, 4), {1}), "erosion", nullptr);
    empty.SetParameter("other", new CValueLong(1));
    EXPECT_EQ(Failure([&] { empty.Update(); }), "MorphologyPlugin|No valid data for morphology operations");
}

// The history is the function name followed by the bracketed part of the description: "Square (5)
// " with "erosion" gives "erosion(5)", and without a description the name stands alone. The rest
// of the test covers a function name that is not known, a float image and a bool image.
TEST(MorphologyPlugin, HistoriesLabelsAttributesAndUnknownFunctions) {
    struct StRow {
        const char* function;
        // Null leaves the "Description" entry out of the element.
        const char* description;
        const char* history;
        // True if the number of labels in the source header must be found in the result header
        // too.
        bool carries;
    };
    // Erosion, dilation and label-wise erosion carry the label count over; the gradient,
    // mid-range, Laplacian and half-opening rows must drop it. "x (1)" has no blank after the
    // bracket and gives the same form of history as the others.
    const StRow rows[] = {
        {"erosion", "Square (5) ", "erosion(5) ", true},     {"erosion", nullptr, "erosion", true},
        {"dilation", "Cube (3) ", "dilation(3) ", true},     {"morphgradient", "Cube (3) ", "morphgradient(3) ", false},
        {"midrange", "Cube (3) ", "midrange(3) ", false},    {"labelw-erosion", "Cube (3) ", "labelw-erosion(3) ", true},
        {"morphlaplace", nullptr, "morphlaplace", false},    {"halfopening", "x (1)", "halfopening(1)", false},
    };
    for (const StRow& r : rows) {
        auto image = telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(6, 6, 6), {1, 9, 4, 7});
        // The source needs the attribute before the run, otherwise a row with carries false would
        // pass without proving anything.
        CZarnHeaderTools::SetNumberOfLabels(*image, 9);
        auto run = Runner(std::move(image), r.function, Element(std::vector<int>{3, 3, 3}, r.description));
        ASSERT_TRUE(run.Run()) << r.function << run.Errors();
        ASSERT_EQ(run.OutputCount(), 1u);
        EXPECT_EQ(History(run.Output()), r.history);
        EXPECT_EQ(run.OutputLabel(), "Sample");
        std::uint64_t labels = 0;
        // Only the presence of the attribute is compared, through the returned flag; the count
        // read into labels is not looked at.
        EXPECT_EQ(CZarnHeaderTools::GetNumberOfLabels(run.Output(), labels), r.carries) << r.function;
    }
    // Function names are case-sensitive: "Erosion" is not "erosion". The name passes Test() and
    // Update() and is refused only in GetData().
    auto unknown = Runner(telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4, 4), {1}), "Erosion",
                          Element(std::vector<int>{3, 3, 3}), std::nullopt);
    ASSERT_TRUE(unknown.Test());
    unknown.Update();
    const std::string failure = Failure([&] { unknown.GetData(); });
    // Only the start and the end part of the message are compared, so the text between them may
    // change without breaking the test.
    EXPECT_EQ(failure.rfind("MorphologyPlugin|Function 'CMorphologyPlugin::GetData'", 0), 0u) << failure;
    EXPECT_NE(failure.find(":\nfunction 'Erosion' is not supported in CMorphologyPlugin!"), std::string::npos);
    // The exception reaches the caller, leaves no output behind and is also noted in the error
    // stream.
    EXPECT_EQ(unknown.OutputCount(), 0u);
    EXPECT_NE(unknown.Errors().find("MorphologyPlugin catches an Xelo::CException \""), std::string::npos);
    // Without a string label the result's label is empty; float results carry their range.
    auto flt = Runner(telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(5, 5, 5), {1.5f, -2.0f, 8.0f}), "dilation",
                      Element(std::vector<int>{3}), std::nullopt);
    // Test() answers false for this float image, yet Update() and GetData() still deliver a
    // result: the answer does not block the later steps.
    EXPECT_FALSE(flt.Test());
    flt.Update();
    flt.GetData();
    ASSERT_EQ(flt.OutputCount(), 1u);
    EXPECT_EQ(flt.OutputLabel(), "");
    CValueVector mm;
    ASSERT_TRUE(CZarnHeaderTools::GetMetaInfo(flt.Output(), "MINMAX", mm));
    // The range of the result: every -2 lies beside a larger value.
    EXPECT_DOUBLE_EQ(mm.Entry(CValue_Key(std::size_t(0)))->Double(), 1.5);
    // Dilation picks values that already occur in the image, so the upper end stays 8 while the
    // lower end rises from -2 to 1.5.
    EXPECT_DOUBLE_EQ(mm.Entry(CValue_Key(std::size_t(1)))->Double(), 8.0);
    // A bool image passes the test but is refused by the copy.
    auto flag = Runner(std::make_unique<CImage>(IMAGE_BOOL, CSize(4, 4, 4)), "erosion", Element(std::vector<int>{3}));
    EXPECT_TRUE(flag.Test());
    flag.Update();
    const telvtest::ThrownEx e = telvtest::Capture([&] { flag.GetData(); });
    // The exception names the copy step and not the erosion, which shows that the image type is
    // refused before any filtering.
    EXPECT_EQ(e.function, "MorphologyPlugin:Copy()");
    EXPECT_EQ(e.what.rfind("Image type ", 0), 0u);
    EXPECT_NE(e.what.find(" not supported."), std::string::npos);
}

TEST(MorphologyOperations, LabelwiseErosionAndCombinations) {
    const int rde = Xelo::ReflectiveDoubledEdge;
    Xelo::CStructElement x3;
    // All lengths are cleared first, so that x3 is a plain line of three pixels along x whatever
    // the constructor puts in.
    for (auto& l : x3.m_nLength) l = 0;
    x3.m_nLength[0] = 3;
    struct StRow {
        std::vector<u8> in;
        int length;
        std::vector<u8> want;
    };
    // A pixel keeps its value only if the whole element around it holds that value, otherwise it
    // becomes 0. In 1 1 1 2 2 2 the two pixels at the border see both labels and are cleared,
    // while the outer pixels see their own value mirrored and stay. Length 2 covers the pixel and
    // its left neighbour: in 4 4 7 7 3 the first 7 sees a 4 and goes, the second sees a 7 and
    // stays although a 3 follows it.
    const StRow rows[] = {{{0, 0, 5, 5, 5, 0, 0}, 3, {0, 0, 0, 5, 0, 0, 0}},
                          {{1, 1, 1, 2, 2, 2}, 3, {1, 1, 0, 0, 2, 2}},
                          {{5, 5, 5, 0}, 3, {5, 5, 0, 0}},
                          {{4, 4, 7, 7, 3}, 2, {4, 4, 0, 7, 0}}};
    for (const StRow& r : rows) {
        auto image = telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(static_cast<std::int64_t>(r.in.size()), 1, 1), r.in);
        // Works on a copy, because x3 with its length of 3 is needed again after the loop.
        Xelo::CStructElement e = x3;
        e.m_nLength[0] = r.length;
        Xelo::MorphLabelwiseErosion(*image, e, rde);
        EXPECT_EQ(telvtest::Pixels<u8>(*image), r.want);
    }
    // NaN differs from everything, itself included.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The NaN at index 3 is within reach of the pixels 2, 3 and 4, which all become 0. Pixel 1
    // sees 2 2 2 and keeps its value.
    auto f = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(6, 1, 1), {2, 2, 2, nan, 2, 2});
    Xelo::MorphLabelwiseErosion(*f, x3, rde);
    EXPECT_EQ(telvtest::Pixels<float>(*f)[1], 2.0f);
    EXPECT_EQ(telvtest::Pixels<float>(*f)[2], 0.0f);
    EXPECT_EQ(telvtest::Pixels<float>(*f)[3], 0.0f);
    EXPECT_EQ(telvtest::Pixels<float>(*f)[4], 0.0f);
    // Laplacian wraps: 100 with dilation 120 and erosion 50 gives 226; the mid-range truncates.
    auto lap = telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(3, 1, 1), {50, 100, 120});
    // Dilation plus erosion minus twice the pixel: 120 + 50 - 200 = -30, which is 226 in eight
    // bits. The result is neither clamped to 0 nor shifted.
    Xelo::MorphLaplace(*lap, x3, rde);
    EXPECT_EQ(telvtest::Pixels<u8>(*lap)[1], 226);
    auto mid = telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(2, 1, 1), {3, 4});
    // Both pixels see a 3 and a 4, so the mean of smallest and largest is 3.5. It is cut to 3 in
    // eight bits and kept as 3.5 in the float image below.
    Xelo::MorphMidRange(*mid, x3, rde);
    EXPECT_EQ(telvtest::Pixels<u8>(*mid), (std::vector<u8>{3, 3}));
    auto midf = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2, 1, 1), {3, 4});
    Xelo::MorphMidRange(*midf, x3, rde);
    EXPECT_EQ(telvtest::Pixels<float>(*midf), (std::vector<float>{3.5f, 3.5f}));
    auto inner = telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(4, 1, 1), {9, 3, 3, 9});
    // The inner gradient is the pixel minus its erosion: a 9 beside a 3 gives 9 - 3 = 6, while a 3
    // is already the minimum and gives 0.
    Xelo::MorphGradientInner(*inner, x3, rde);
    EXPECT_EQ(telvtest::Pixels<u8>(*inner), (std::vector<u8>{6, 0, 0, 6}));
    auto outer = telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(4, 1, 1), {9, 3, 3, 9});
    // The outer gradient is the dilation minus the pixel, so the same row gives the opposite
    // picture: 0 for each 9 and 9 - 3 = 6 for each 3.
    Xelo::MorphGradientOuter(*outer, x3, rde);
    EXPECT_EQ(telvtest::Pixels<u8>(*outer), (std::vector<u8>{0, 6, 6, 0}));
    CImage flag(IMAGE_BOOL, CSize(3, 1, 1));
    // Label-wise erosion refuses the bool type under its own name, while the Laplacian fails in
    // the shared copy step, so the two report different functions.
    EXPECT_EQ(telvtest::Capture([&] { Xelo::MorphLabelwiseErosion(flag, x3, rde); }).function,
              "MorphologyPlugin:MorphLabelwiseErosion()");
    EXPECT_EQ(telvtest::Capture([&] { Xelo::MorphLaplace(flag, x3, rde); }).function, "MorphologyPlugin:Copy()");
}

// Cuboid elements against scipy.ndimage grey morphology with mode 'reflect'
// (the mirror with the edge pixel repeated) on random volumes of every grey type.
TEST(MorphologyCrossCheck, CuboidFunctionsMatchScipy) {
    // A fixed seed gives the same volumes in each run, so a mismatch can be repeated.
    std::mt19937 rng(77);
    xelotest::CRawExchange ex;
    const char* functions[] = {"erosion", "dilation", "opening", "closure", "morphgradient", "morphgradinner",
                               "morphgradouter", "whitetophat", "blacktophat"};
    struct StType {
        const IImage::CType* type;
        const char* dtype;
    };
    const StType types[] = {{&IMAGE_GREY_8, "uint8"}, {&IMAGE_GREY_16, "uint16"}, {&IMAGE_GREY_32, "uint32"},
                            {&IMAGE_GREY_F, "float32"}};
    // Numbers the 4 * 9 * 2 = 72 cases, so that each one gets its own pair of raw files. The
    // script reads them only after the last case and needs them all intact.
    int index = 0;
    for (const StType& t : types)
        for (const char* fn : functions)
            for (int dim : {2, 3}) {
                const CSize size = dim == 3 ? CSize(12, 10, 8) : CSize(15, 11);
                // A 2-D size is given without z, so the factor 1 is put in by hand: 15 * 11 = 165
                // pixels against 12 * 10 * 8 = 960 voxels.
                const std::size_t count = static_cast<std::size_t>(size.x * size.y * (dim == 3 ? size.z : 1));
                std::unique_ptr<CImage> image;
                std::uniform_int_distribution<std::uint32_t> d(0, 60000);
                if (*t.type == IMAGE_GREY_8) {
                    std::vector<u8> v(count);
                    for (auto& x : v) x = static_cast<u8>(d(rng) % 256);
                    image = telvtest::MakeImage<u8>(*t.type, size, v);
                } else if (*t.type == IMAGE_GREY_16) {
                    std::vector<std::uint16_t> v(count);
                    for (auto& x : v) x = static_cast<std::uint16_t>(d(rng));
                    image = telvtest::MakeImage<std::uint16_t>(*t.type, size, v);
                } else if (*t.type == IMAGE_GREY_32) {
                    std::vector<std::uint32_t> v(count);
                    // The products reach 60000 * 7001 = 420060000, which needs far more than 16
                    // bits and still fits into 32 without wrapping.
                    for (auto& x : v) x = d(rng) * 7001u;
                    image = telvtest::MakeImage<std::uint32_t>(*t.type, size, v);
                } else {
                    std::vector<float> v(count);
                    // Gives fractions and both signs, from -3000 to about 5571.
                    for (auto& x : v) x = static_cast<float>(d(rng)) / 7.0f - 3000.0f;
                    image = telvtest::MakeImage<float>(*t.type, size, v);
                }
                const std::string tag = std::to_string(index++);
                // The source has to be written before the image is moved into the runner below.
                const std::string in = ex.Write("in" + tag, *image);
                // (3, 5, 3): x 3, y 5, z 3 (a 2-D image takes x and y).
                auto run = Runner(std::move(image), fn, Element(std::vector<int>{3, 5, dim == 3 ? 3 : 0}));
                run.Update();
                ASSERT_NO_THROW(run.GetData()) << fn << run.Errors();
                const std::string out = ex.Path("out" + tag);
                run.SaveOutputRaw(out);
                // One line for each case with the fields in the order function, dtype, x, y, z,
                // dimension, source file and result file. A 2-D image is listed with z 1, and the
                // dimension field tells it from a volume.
                ex.Line(std::string(fn) + "|" + t.dtype + "|" + std::to_string(size.x) + "|" +
                        std::to_string(size.y) + "|" + std::to_string(dim == 3 ? size.z : 1) + "|" +
                        std::to_string(dim) + "|" + in + "|" + out);
            }
    // All cases are compared in this single call. Its exit code decides the test, and the script's
    // output is shown if it is not 0.
    auto r = ex.RunScript(std::string(TELV_TEST_SOURCE_DIR) + "/crosscheck_morphology.py");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// TestParameters answers false for what its check throws and writes one line
// for the two kinds it reports; anything else passes without a line.
TEST(MorphologyPlugin, TestParametersReportsCaughtExceptions) {
    xelotest::ExpectCaughtExceptionsReported<Xelo::CMorphologyPlugin>("Morphology");
}

}  // namespace
