// The tool "BinaryOps": parameter intake, the checks of GetData with their
// texts and report lines, output types and layouts, attributes, histories,
// labels and the error paths.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "algpak_xelo/CBinaryOpsPlugin.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// The bounds expected as an inverted range: a float result made only of NaN reports (FMAX, -FMAX),
// so its minimum lies above its maximum.
constexpr float FMAX = std::numeric_limits<float>::max();
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Prepares a tool that has been through Init, with a as the image of the focused document. Nothing
// is taken in yet: a test must call Update before GetData, or use Run. A null a gives a document
// without an image, and a label of nullopt gives one without a name, for which the tool falls back
// to "BinaryOp".
CPluginRunner Runner(std::unique_ptr<CImage> a, std::unique_ptr<CImage> b, const char* operation,
                     std::optional<std::string> label = std::string("scan")) {
    CPluginRunner run(std::make_unique<Xelo::CBinaryOpsPlugin>());
    run.Init();
    run.SetImage(std::move(a), std::move(label));
    // A null b or operation leaves its entry out altogether instead of storing an empty one, so
    // tests can tell a missing parameter from a bad one.
    if (b) run.SetImageParameter("Image2", std::move(b));
    if (operation) run.SetParameter(std::string("operation:string=") + operation);
    return run;
}

// Reads a range attribute as plain doubles. A missing attribute gives an empty vector, which can
// never equal an expected pair, so a comparison also proves that the attribute is there. Complex
// images carry a second range under "MINMAXIMAG".
std::vector<double> MinMax(const CImage& image, const char* name = "MINMAX") {
    CValueVector v;
    if (!CZarnHeaderTools::GetMetaInfo(image, name, v)) return {};
    std::vector<double> out;
    for (std::size_t i = 0; i < v.Size(); ++i) out.push_back(v.Entry(CValue_Key(i))->Double());
    return out;
}

using xelotest::History;

// Covers how the selection changes over several Updates of one tool: it starts at -1, is set by an
// exact name, stays when the name is absent and falls back to -1 when the name is wrong.
TEST(BinaryOpsPlugin, SetupAndParameterIntake) {
    Xelo::CBinaryOpsPlugin plugin;
    CValueMap setup;
    plugin.GetPluginSetup(setup);
    EXPECT_EQ(setup.Entry("Version")->String().String(), "version 1.0.0");
    EXPECT_EQ(setup.Size(), 1u);
    EXPECT_EQ(plugin.Operation(), -1);

    auto run = Runner(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1}), nullptr, "Max");
    run.Update();
    auto& p = static_cast<Xelo::CBinaryOpsPlugin&>(run.Plugin());
    EXPECT_EQ(p.Operation(), Xelo::CBinaryOpsPlugin::OP_MAX);
    // A map without "operation" keeps the selection.
    run.ClearParameters();
    // Clearing the parameters also removes the second image, so it is stored again; the new map
    // then differs from a full one only by the missing "operation".
    run.SetImageParameter("Image2", MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1}));
    run.Update();
    EXPECT_EQ(p.Operation(), Xelo::CBinaryOpsPlugin::OP_MAX);

    // The comparison is exact: wrong case, a trailing blank and an empty text are each refused. An
    // empty name is therefore not the same as an absent one, which would keep the selection.
    for (const char* bad : {"add", "Add ", ""}) {
        SCOPED_TRACE(bad);
        run.ClearErrors();
        run.SetParameter(std::string("operation:string=") + bad);
        const auto t = telvtest::Capture([&] { run.Update(); });
        EXPECT_EQ(t.what, "Unkown operation selected");
        EXPECT_EQ(t.function, "BinaryOpsPlugin");
        // A failure in Update leaves one report line. A failure in GetData usually adds a second
        // one, written where the tool catches its own exception, as GetDataErrors expects.
        EXPECT_EQ(run.Errors(), "WILL THROW from 'BinaryOpsPlugin' -- 'Unkown operation selected'\n");
        // The first round starts from OP_MAX, so this proves that a refused name drops the earlier
        // selection. A later GetData can then not run with an outdated operation.
        EXPECT_EQ(p.Operation(), -1);
    }
    // "parameters" that is no map.
    run.Data().SetEntry("parameters", new CValueString("x"));
    EXPECT_TRUE(telvtest::Capture([&] { run.Update(); }).thrown);
}

// TestParameters decides whether the tool is offered for the focused image alone: no case here has
// a second image, and a missing one is no reason to refuse.
TEST(BinaryOpsPlugin, TestParameters) {
    struct Case {
        const char* name;
        std::unique_ptr<CImage> image;
        const char* operation;
        bool expected;
    };
    std::vector<Case> cases;
    cases.push_back({"grey 8", MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1}), "Add", true});
    cases.push_back({"complex", std::make_unique<CImage>(IMAGE_COMPLEX_F, CSize(2, 2, 2)), "Add", true});
    // At least two dimensions are required; four pixels in a row are refused although the pixel
    // type is supported.
    cases.push_back({"one dimension", MakeImage<u8>(IMAGE_GREY_8, CSize(4), {1}), "Add", false});
    cases.push_back({"double", std::make_unique<CImage>(IMAGE_GREY_D, CSize(2, 2)), "Add", false});
    // The only answer here that depends on the operation: "Mask" reads the focused image as the
    // mask, so it must be binary, while the same grey image passes for "Add".
    cases.push_back({"mask on grey", MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1}), "Mask", false});
    cases.push_back({"mask on binary", MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2), {1}), "Mask", true});
    // With no operation selected the mask rule cannot apply, so the image is judged by type and
    // dimensions only.
    cases.push_back({"no operation yet", MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1}), nullptr, true});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Runner(std::move(c.image), nullptr, c.operation);
        // Update is what moves the operation from the parameters into the tool. Without it the
        // mask cases would be tested with no selection and "mask on grey" would pass.
        if (c.operation) run.Update();
        EXPECT_EQ(run.Test(), c.expected);
    }
    // Missing pieces of the input, and a document without "content" (reported).
    CPluginRunner run(std::make_unique<Xelo::CBinaryOpsPlugin>());
    // From here on the input is built up level by level: no "input", an empty one, a document
    // without "content", and an entry of the wrong kind. Each must give false and not an
    // exception.
    EXPECT_FALSE(run.Test());
    run.Data().SetEntry("input", new CValueMap());
    EXPECT_FALSE(run.Test());
    // The test stays the owner of the document; the entry "focused" merely points to it, so doc
    // has to live for as long as Test may look at it.
    auto doc = std::make_unique<CValueMap>();
    auto docs = new CValueMap();
    docs->SetEntry("focused", new CValuePointer<CValueMap>(doc.get()));
    auto input = new CValueMap();
    input->SetEntry("documents", docs);
    run.Data().SetEntry("input", input);
    run.ClearErrors();
    EXPECT_FALSE(run.Test());
    // The missing key is written to the report even though the caller just gets false, so the text
    // is searched for and not compared as a whole.
    EXPECT_NE(run.Errors().find("No entry found for key 'content'."), std::string::npos) << run.Errors();
    run.Data().SetEntry("input", new CValueString("not a map"));
    EXPECT_FALSE(run.Test());
}

// Each case passes Update and fails in GetData. The expected text also fixes which check answers,
// so changing the order of the checks in the tool can change the message for a pair that breaks
// several rules.
TEST(BinaryOpsPlugin, GetDataErrors) {
    struct Case {
        const char* name;
        std::unique_ptr<CImage> a, b;
        const char* operation;
        std::string what;
        std::string function;
        std::string errors;  // the expected report lines (a prefix where the text is long)
    };
    auto g8 = [] { return MakeImage<u8>(IMAGE_GREY_8, CSize(4, 3), {1}); };
    auto bin = [] { return MakeImage<u8>(IMAGE_BINARY_FG, CSize(4, 3), {1}); };
    // The two lines of a failure raised by the tool itself: the first is written when it throws,
    // the second when GetData catches the exception and passes it on.
    auto line = [](const std::string& m) {
        return "WILL THROW from 'BinaryOpsPlugin' -- '" + m + "'\nBinaryOpsPlugin catches an TELV::CException \"BinaryOpsPlugin: " + m + "\"\n";
    };
    std::vector<Case> cases;
    cases.push_back({"types differ", bin(), g8(), "And", "Images must be of the same type", "BinaryOpsPlugin",
                     line("Images must be of the same type")});
    // Equal types do not help here: "Mask" is exempt from the rule of the same type and has its
    // own, that the first image is binary.
    cases.push_back({"mask on grey", g8(), g8(), "Mask", "First mask input must be binary, second type is arbitrary.",
                     "BinaryOpsPlugin", line("First mask input must be binary, second type is arbitrary.")});
    cases.push_back({"sizes", g8(), MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4), {1}), "Add",
                     "Images must be of the same size", "BinaryOpsPlugin", line("Images must be of the same size")});
    cases.push_back({"binary div", bin(), bin(), "Div", "Only AND, OR and MASK implemented for binary images.",
                     "BinaryOpsPlugin", line("Only AND, OR and MASK implemented for binary images.")});
    cases.push_back({"double", std::make_unique<CImage>(IMAGE_GREY_D, CSize(4, 3)),
                     std::make_unique<CImage>(IMAGE_GREY_D, CSize(4, 3)), "Add", "Data type not implemented",
                     "BinaryOpsPlugin", line("Data type not implemented")});
    // This refusal carries the function name "BinaryOpsPlugin:8" and has no "WILL THROW" line, so
    // the helper for the two usual lines cannot be used.
    cases.push_back({"complex", std::make_unique<CImage>(IMAGE_COMPLEX_F, CSize(4, 3)),
                     std::make_unique<CImage>(IMAGE_COMPLEX_F, CSize(4, 3)), "Diff",
                     "Image type IMAGE_COMPLEX_F not supported.", "BinaryOpsPlugin:8",
                     "BinaryOpsPlugin catches an TELV::CException \"BinaryOpsPlugin:8: Image type IMAGE_COMPLEX_F not "
                     "supported.\"\n"});
    cases.push_back({"mask of double", bin(), std::make_unique<CImage>(IMAGE_GREY_D, CSize(4, 3)), "Mask",
                     "Mask not implemented for this datatype (double).", "BinaryOpsPlugin",
                     line("Mask not implemented for this datatype (double).")});
    // The message names the sample type and not the pixel type. Foreground binary images share
    // that sample type and can be masked, so the refusal must come from the pixel type.
    cases.push_back({"mask of inverse binary", bin(), MakeImage<u8>(IMAGE_BINARY_BG, CSize(4, 3), {1}), "Mask",
                     "Mask not implemented for this datatype (unsigned char).", "BinaryOpsPlugin",
                     line("Mask not implemented for this datatype (unsigned char).")});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Runner(std::move(c.a), std::move(c.b), c.operation);
        run.Update();
        // Drops whatever the preparation reported, so that the comparison below sees the lines of
        // GetData alone.
        run.ClearErrors();
        const auto t = telvtest::Capture([&] { run.GetData(); });
        EXPECT_TRUE(t.family);
        EXPECT_EQ(t.what, c.what);
        EXPECT_EQ(t.function, c.function);
        EXPECT_EQ(run.Errors(), c.errors);
        // A failed run must leave no trace: neither a document nor an "output" entry that a caller
        // could take for a result.
        EXPECT_EQ(run.OutputCount(), 0u);
        EXPECT_FALSE(run.Data().HasEntry("output"));
    }
}

// Runs GetData with the selection at -1. The failed Update puts it there, and the second Update,
// whose map has no "operation", leaves it there.
TEST(BinaryOpsPlugin, UnknownOperationOnGreyAndBinary) {
    for (bool binary : {false, true}) {
        auto run = Runner(MakeImage<u8>(binary ? IMAGE_BINARY_FG : IMAGE_GREY_8, CSize(3, 3), {1}),
                          MakeImage<u8>(binary ? IMAGE_BINARY_FG : IMAGE_GREY_8, CSize(3, 3), {1}), "add");
        EXPECT_TRUE(telvtest::Capture([&] { run.Update(); }).thrown);
        // The bad name has to go, or the next Update would throw again and GetData would never be
        // reached with a second image.
        run.ClearParameters();
        run.SetImageParameter("Image2", MakeImage<u8>(binary ? IMAGE_BINARY_FG : IMAGE_GREY_8, CSize(3, 3), {1}));
        run.Update();
        const auto t = telvtest::Capture([&] { run.GetData(); });
        // Binary images meet their own list of operations first, so they get the text of that list
        // even when no operation is selected.
        EXPECT_EQ(t.what, binary ? "Only AND, OR and MASK implemented for binary images." : "Unknown operation selected.");
    }
}

TEST(BinaryOpsPlugin, EngineErrorsLeaveAsCoreExceptions) {
    // Equal extents but different dimension counts pass the tool's size check
    // and fail in the engine.
    auto run = Runner(MakeImage<u8>(IMAGE_GREY_8, CSize(100, 80), {1}), MakeImage<u8>(IMAGE_GREY_8, CSize(100, 80, 1), {1}),
                      "Add");
    run.Update();
    run.ClearErrors();
    const auto t = telvtest::Capture([&] { run.GetData(); });
    EXPECT_TRUE(t.family);
    EXPECT_EQ(t.function, "BinaryOpsPlugin");
    // The engine's exception is wrapped: the text starts with the engine function, while the
    // reported function is the tool. The middle of the text is not fixed here, so just its start
    // and end are compared.
    EXPECT_NE(t.what.find("Function 'Xelo::CPointOperations::Combine'"), std::string::npos) << t.what;
    EXPECT_TRUE(t.what.ends_with("CImageOperations::Combine - Source images have different sizes.")) << t.what;
    EXPECT_TRUE(run.Errors().starts_with("WILL THROW from 'BinaryOpsPlugin' -- 'Function 'Xelo::CPointOperations::Combine'"))
        << run.Errors();
    EXPECT_NE(run.Errors().find("\nBinaryOpsPlugin catches an TELV::CException \"BinaryOpsPlugin: Function"),
              std::string::npos)
        << run.Errors();
    // The tool forgets document and second image after a failure too.
    run.ClearErrors();
    // A second GetData without an Update finds nothing to work on and returns quietly. If the
    // images were kept, the same engine error would appear again.
    run.GetData();
    EXPECT_EQ(run.Errors(), "");
    EXPECT_EQ(run.OutputCount(), 0u);
}

// Incomplete input is no error for this tool: GetData returns without output and without a report.
// "Cast" differs, as it throws when the document or its image is missing.
TEST(BinaryOpsPlugin, NothingToDo) {
    // No second image; no document; a document whose content holds no image.
    auto run = Runner(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 3), {1}), nullptr, "Add");
    run.Update();
    run.GetData();
    EXPECT_EQ(run.OutputCount(), 0u);
    EXPECT_FALSE(run.Data().HasEntry("output"));

    auto run2 = Runner(MakeImage<u8>(IMAGE_GREY_8, CSize(3, 3), {1}), MakeImage<u8>(IMAGE_GREY_8, CSize(3, 3), {1}), "Add");
    // Takes the document away after the second image was stored, so Update finds an operand B but
    // no A.
    run2.ClearInput();
    run2.Update();
    run2.GetData();
    EXPECT_EQ(run2.OutputCount(), 0u);

    auto run3 = Runner(nullptr, MakeImage<u8>(IMAGE_GREY_8, CSize(3, 3), {1}), "Add");
    run3.Update();
    run3.GetData();
    EXPECT_EQ(run3.OutputCount(), 0u);
    EXPECT_EQ(run3.Errors(), "");
}

TEST(BinaryOpsPlugin, BinaryImagesStayBinary) {
    struct Case {
        const char* op;
        std::vector<u8> expected;
    };
    // Pairs the values 0, 1 and 255 of A with 0 and 1 of B. The 255 matters, because it separates
    // operations that work on foreground or background from those that work on the byte itself.
    const std::vector<u8> a{0, 0, 1, 1, 255, 255};
    const std::vector<u8> b{0, 1, 0, 1, 0, 1};
    // Add and Sub give plain 0 or 1: 255 Add 0 is 1, and so is 255 Sub 0. Or and Max keep the
    // byte, so 255 with 1 stays 255, and Diff gives 254 for that pair. Mask returns B's value
    // where A is not 0, so A = 255 over B = 1 gives 1.
    const Case cases[] = {
        {"Add", {0, 1, 1, 1, 1, 1}},   {"Sub", {0, 0, 1, 0, 1, 0}},  {"And", {0, 0, 0, 1, 0, 1}},
        {"Min", {0, 0, 0, 1, 0, 1}},   {"Mult", {0, 0, 0, 1, 0, 1}}, {"Or", {0, 1, 1, 1, 255, 255}},
        {"Max", {0, 1, 1, 1, 255, 255}}, {"Diff", {0, 1, 1, 0, 255, 254}}, {"Mask", {0, 0, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        auto run = Runner(MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 2), a), MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 2), b),
                          c.op);
        ASSERT_TRUE(run.Run());
        ASSERT_EQ(run.OutputCount(), 1u);
        EXPECT_TRUE(run.Output().Type() == IMAGE_BINARY_FG);
        EXPECT_EQ(Pixels<u8>(run.Output()), c.expected);
        EXPECT_EQ(History(run.Output()), c.op);
    }
}

// Follows the result's type, layout, range and attributes for the two ways an output is formed: a
// new dense image for arithmetic, or one modelled on B for "Mask".
TEST(BinaryOpsPlugin, OutputTypesLayoutsAndMetaInformation) {
    // "Mult" of two 8-bit images: a dense float image with its range.
    auto a = MakeImage<u8>(IMAGE_GREY_8, CSize(5, 3, 2), {1, 2, 3, 255});
    auto b = MakeImage<u8>(IMAGE_GREY_8, CSize(5, 3, 2), {7, 255, 0});
    auto run = Runner(std::move(a), std::move(b), "Mult");
    ASSERT_TRUE(run.Run());
    CImage& out = run.Output();
    EXPECT_TRUE(out.Type() == IMAGE_GREY_F);
    // Dense float strides in bytes: 4 for a pixel, 5 * 4 = 20 for a row and 3 * 20 = 60 for a
    // plane.
    EXPECT_EQ(out.Stride().x, 4);
    EXPECT_EQ(out.Stride().y, 20);
    EXPECT_EQ(out.Stride().z, 60);
    const auto px = Pixels<float>(out);
    EXPECT_EQ(px[0], 7.0f);
    EXPECT_EQ(px[3], 255.0f * 7.0f);
    // The short value lists repeat over the 30 pixels, with periods 4 and 3. Pixel 7 is the first
    // to pair 255 with 255, which gives the maximum 65025; the zeros of B give the minimum.
    EXPECT_EQ(MinMax(out), (std::vector<double>{0.0, 65025.0}));
    EXPECT_EQ(run.OutputLabel(), "scan");

    // A float result of NaNs only.
    auto run2 = Runner(MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {NaN}), MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {1.0f}),
                       "Add", std::nullopt);
    ASSERT_TRUE(run2.Run());
    // NaN is left out of the range, and with no number to take in the bounds stay inverted. Code
    // that reads "MINMAX" must be ready for a minimum above the maximum.
    EXPECT_EQ(MinMax(run2.Output()), (std::vector<double>{FMAX, -FMAX}));
    EXPECT_EQ(run2.OutputLabel(), "BinaryOp");

    // "Mask" takes B's type, size, strides and attributes; complex results get both ranges.
    using C = std::complex<float>;
    auto mask = MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2), {0, 1, 1, 1});
    auto cb = MakeImage<C>(IMAGE_COMPLEX_F, CSize(2, 2), {C(3, -4), C(1, 5), C(3, -2), C(-1, 0)});
    CZarnHeaderTools::AddToHistory(*cb, "spectrum");
    CZarnHeaderTools::SetNumberOfLabels(*cb, 12);
    auto run3 = Runner(std::move(mask), std::move(cb), "Mask");
    ASSERT_TRUE(run3.Run());
    CImage& masked = run3.Output();
    EXPECT_TRUE(masked.Type() == IMAGE_COMPLEX_F);
    EXPECT_EQ(Pixels<C>(masked), (std::vector<C>{C(0, 0), C(1, 5), C(3, -2), C(-1, 0)}));
    // The ranges are taken after masking. The cleared first pixel counts as 0, so its imaginary
    // part -4 is gone and the imaginary range starts at -2, from the third pixel.
    EXPECT_EQ(MinMax(masked), (std::vector<double>{-1.0, 3.0}));
    EXPECT_EQ(MinMax(masked, "MINMAXIMAG"), (std::vector<double>{-2.0, 5.0}));
    // "Mask" continues the history of B, the image whose values survive; the other operations
    // continue the history of A.
    EXPECT_EQ(History(masked), "spectrum Mask");
    std::uint64_t labels = 0;
    EXPECT_TRUE(CZarnHeaderTools::GetNumberOfLabels(masked, labels));
    EXPECT_EQ(labels, 12u);

    // "Mask" of a float image with a strided layout: NaN and infinities under a clear mask become 0.
    const float Inf = std::numeric_limits<float>::infinity();
    // The strides put z innermost: 4 bytes along z, 8 along y and 16 along x. The mask is dense in
    // the usual order, so the tool has to match pixels by position and not by their offset in the
    // buffer.
    auto fb = MakeImage<float>(IMAGE_GREY_F, CSize(2, 2, 2), {-2.5f, NaN, Inf, 4.0f, 1.0f, -Inf, NaN, 2.0f},
                               CSize(16, 8, 4));
    auto run4 = Runner(MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 2, 2), {0, 0, 0, 255, 1, 0, 1, 1}), std::move(fb), "Mask");
    ASSERT_TRUE(run4.Run());
    EXPECT_EQ(run4.Output().Stride().x, 16);
    const auto fm = Pixels<float>(run4.Output());
    EXPECT_EQ(fm[0], 0.0f);
    // Clearing writes a positive zero and is no multiplication: -2.5 * 0 would give a negative
    // zero, and NaN * 0 would stay NaN.
    EXPECT_FALSE(std::signbit(fm[0]));
    EXPECT_EQ(fm[1], 0.0f);
    EXPECT_EQ(fm[2], 0.0f);
    EXPECT_EQ(fm[3], 4.0f);
    EXPECT_EQ(fm[5], 0.0f);
    EXPECT_TRUE(std::isnan(fm[6]));
    // The NaN under a set mask is kept in the image but left out of the range, which runs from the
    // cleared pixels' 0 to 4.
    EXPECT_EQ(MinMax(run4.Output()), (std::vector<double>{0.0, 4.0}));
}

TEST(BinaryOpsPlugin, HistoriesAndLabelAttributes) {
    // Gives a source its attributes. A negative count or a null history leaves that attribute out,
    // while a count of 0 is stored, since 0 labels is not the same as no count.
    auto withLabels = [](std::unique_ptr<CImage> img, std::int64_t labels, const char* history) {
        if (labels >= 0) CZarnHeaderTools::SetNumberOfLabels(*img, static_cast<std::uint64_t>(labels));
        if (history) CZarnHeaderTools::AddToHistory(*img, history);
        CZarnHeaderTools::SetMetaInfo(*img, "Other", CValueDouble(1.0));
        return img;
    };
    struct Case {
        const char* name;
        const IImage::CType* type;
        const char* op;
        std::int64_t la, lb;
        std::int64_t expected;  // -1: none
    };
    // Sub on grey images keeps A's count whether or not B has one; Add, Diff and Mult give none if
    // one side has none. The count is limited to what the pixel type can hold: 200 + 100 = 300
    // becomes 255 in 8 bits, as does the 300 of the Div case.
    const Case cases[] = {
        {"sub 16 keeps A", &IMAGE_GREY_16, "Sub", 10, 3, 10},
        {"sub 16 only A", &IMAGE_GREY_16, "Sub", 10, -1, 10},
        {"sub 8 only A", &IMAGE_GREY_8, "Sub", 10, -1, 10},
        {"add only A", &IMAGE_GREY_8, "Add", 10, -1, -1},
        {"diff only A", &IMAGE_GREY_32, "Diff", 10, -1, -1},
        {"add both", &IMAGE_GREY_8, "Add", 200, 100, 255},
        {"sub binary only A", &IMAGE_BINARY_FG, "Sub", 10, -1, -1},
        {"div 8", &IMAGE_GREY_8, "Div", 300, 0, 255},
        {"mult only B", &IMAGE_GREY_16, "Mult", -1, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = std::make_unique<CImage>(*c.type, CSize(2, 2));
        auto b = std::make_unique<CImage>(*c.type, CSize(2, 2));
        // Every byte of A is 1 and every byte of B is 0, so the Div case divides by zero
        // throughout and still has to deliver an output.
        std::memset(a->Buffer().Ptr(), 1, a->Buffer().Size());
        std::memset(b->Buffer().Ptr(), 0, b->Buffer().Size());
        auto run = Runner(withLabels(std::move(a), c.la, "loaded"), withLabels(std::move(b), c.lb, nullptr), c.op);
        ASSERT_TRUE(run.Run());
        std::uint64_t labels = 0;
        const bool has = CZarnHeaderTools::GetNumberOfLabels(run.Output(), labels);
        EXPECT_EQ(has, c.expected >= 0);
        if (has) {
            EXPECT_EQ(static_cast<std::int64_t>(labels), c.expected);
        }
        // Only A was given a history, and the operation's name is appended to it.
        EXPECT_EQ(History(run.Output()), std::string("loaded ") + c.op);
        // Meta information of the sources never reaches the output.
        CValueDouble other(0.0);
        EXPECT_FALSE(CZarnHeaderTools::GetMetaInfo(run.Output(), "Other", other));
    }
}

TEST(BinaryOpsPlugin, DataMapOfTheCellReconstruction) {
    // Init with data, then TestParameters, UpdateParameters and GetData with
    // one map, the second image as a non-owning pointer.
    auto mask = MakeImage<u8>(IMAGE_BINARY_FG, CSize(3, 1, 2), {1, 0, 1});
    auto grey = MakeImage<u16>(IMAGE_GREY_16, CSize(3, 1, 2), {40000, 7, 9});
    CPluginRunner run(std::make_unique<Xelo::CBinaryOpsPlugin>());
    run.SetImage(std::move(mask), std::nullopt);
    run.SetImageParameter("Image2", std::move(grey));
    // The name is given without the ":string" type mark here; both spellings must reach the tool.
    run.SetParameter("operation=Mask");
    run.Plugin().Init(nullptr, run.Data());
    ASSERT_TRUE(run.Run());
    // The three values repeat in both planes. The mask 1, 0, 1 keeps 40000 and 9 and clears the 7,
    // and the result takes the 16-bit type of the second image.
    EXPECT_EQ(Pixels<u16>(run.Output()), (std::vector<u16>{40000, 0, 9, 40000, 0, 9}));
    EXPECT_EQ(run.OutputLabel(), "BinaryOp");
    // Init with data clears the second image: nothing to do afterwards.
    run.Plugin().Init(nullptr, run.Data());
    // Without this, Update would find "Image2" in the map again and restore what Init has just
    // cleared.
    run.Data().RemoveEntry("parameters");
    run.Update();
    run.GetData();
    // The one output is that of the first run; the second GetData adds none.
    EXPECT_EQ(run.OutputCount(), 1u);
}

}  // namespace

// The image question offers B when ImageRefusal answers nothing: for every
// focused A the tool is offered for, every candidate B and every operation,
// a B it offers runs and one it refuses fails with exactly its refusal.
TEST(BinaryOpsPlugin, WhatIsOfferedRunsAndWhatIsRefusedFailsWithTheRefusal) {
    // Factories and not images, because each run takes over its operands and every combination
    // needs fresh ones.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<CImage>()>>> kinds = {
        {"binary", [] { return MakeImage<u8>(IMAGE_BINARY_FG, CSize(4, 3), {1}); }},
        {"grey 8", [] { return MakeImage<u8>(IMAGE_GREY_8, CSize(4, 3), {7}); }},
        {"grey 8 larger", [] { return MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4), {7}); }},
        {"grey 8, 3-D", [] { return MakeImage<u8>(IMAGE_GREY_8, CSize(4, 3, 2), {7}); }},
        {"grey 8, 3-D deeper", [] { return MakeImage<u8>(IMAGE_GREY_8, CSize(4, 3, 3), {7}); }},
        {"binary, 3-D deeper", [] { return MakeImage<u8>(IMAGE_BINARY_FG, CSize(4, 3, 3), {1}); }},
        {"grey 16", [] { return MakeImage<u16>(IMAGE_GREY_16, CSize(4, 3), {300}); }},
        {"grey 32", [] { return MakeImage<u32>(IMAGE_GREY_32, CSize(4, 3), {70000}); }},
        {"float", [] { return MakeImage<float>(IMAGE_GREY_F, CSize(4, 3), {1.5f}); }},
        {"complex", [] { return std::make_unique<CImage>(IMAGE_COMPLEX_F, CSize(4, 3)); }},
        {"inverse binary", [] { return MakeImage<u8>(IMAGE_BINARY_BG, CSize(4, 3), {1}); }},
        {"double", [] { return std::make_unique<CImage>(IMAGE_GREY_D, CSize(4, 3)); }},
    };
    std::size_t offered = 0, refused = 0;
    for (const auto& [aName, a] : kinds)
        for (const auto& [bName, b] : kinds)
            for (const char* operation : Xelo::CBinaryOpsPlugin::m_operationNames) {
                auto run = Runner(a(), b(), operation);
                // Asked before Update, so the operation has not been taken in yet. "Mask" on a
                // grey A therefore gets past this line, and its refusal is compared below like the
                // others.
                if (!run.Test()) continue;  // the tool is not offered for this A
                run.Update();
                SCOPED_TRACE(std::string(aName) + " with " + bName + " " + operation);
                // The run owns its images by now, so the refusal is asked about equal copies.
                const std::unique_ptr<CImage> focused = a(), candidate = b();
                const std::string refusal =
                    static_cast<const Xelo::CBinaryOpsPlugin&>(run.Plugin()).ImageRefusal("Image2", *focused, *candidate);
                // Volumes of another extent, along any axis, are never offered.
                const CSize &sa = focused->Size(), &sb = candidate->Size();
                if (sa.x != sb.x || sa.y != sb.y || sa.z != sb.z) {
                    // A 4 x 3 image and a 4 x 3 x 2 volume differ in z alone and must be refused
                    // too, for every operation including "Mask".
                    EXPECT_NE(refusal, "");
                }
                run.ClearErrors();
                const auto t = telvtest::Capture([&] { run.GetData(); });
                if (refusal.empty()) {
                    ++offered;
                    EXPECT_FALSE(t.thrown) << t.what;
                    EXPECT_EQ(run.OutputCount(), 1u);
                } else {
                    ++refused;
                    // The texts must match exactly, so the rules in ImageRefusal and the checks of
                    // GetData have to be changed together, including the order in which they are
                    // made.
                    EXPECT_EQ(t.what, refusal);
                    EXPECT_EQ(run.OutputCount(), 0u);
                }
            }
    // Both sides are reached (the pairs of one type and size run).
    EXPECT_GE(offered, 40u);
    // Without lower bounds the test would also pass if Test refused every A and the loops compared
    // nothing.
    EXPECT_GE(refused, 200u);
    // Other keys have no rule.
    Xelo::CBinaryOpsPlugin plugin;
    // The pair is binary and float, two different types, so the empty answer comes from the key
    // and not from a matching pair.
    EXPECT_EQ(plugin.ImageRefusal("lower", *kinds[0].second(), *kinds[8].second()), "");
}
