// The tools "Constant", "append" and "markaslabelimage".
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algpak_xelo/CAppendPlugin.h"
#include "algpak_xelo/CConstantImagePlugin.h"
#include "algpak_xelo/CMarkAsLabelImagePlugin.h"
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
using cf = std::complex<float>;

using xelotest::History;

// Drives three image tools through CPluginRunner and compares pixels, history text, label and
// header values with fixed expectations. The Constant and Append helpers only load a runner and
// hand it back unrun, so each test chooses between Run, Test and Update. A refusal shows up in one
// of three ways, and the tests keep them apart: Test returns false, Run throws with an exact
// message, or Run succeeds and leaves no output document.
CPluginRunner Constant(long dim, long x, long y, long z, const std::string& type, const std::string& value) {
    CPluginRunner run(std::make_unique<Xelo::CConstantImagePlugin>());
    run.Init();
    run.ClearInput();
    run.SetParameter("dim", new CValueLong(dim));
    run.SetParameter("sizex", new CValueLong(x));
    run.SetParameter("sizey", new CValueLong(y));
    run.SetParameter("sizez", new CValueLong(z));
    run.SetParameter("type", new CValueString(type.c_str()));
    // The value travels as text, so one parameter serves integers, floats and complex pairs such
    // as "(1.5,-2)".
    run.SetParameter("value", new CValueString(value.c_str()));
    return run;
}

TEST(XeloConstant, ImagesAndHistories) {
    auto run = Constant(3, 10, 20, 30, "gray8", "7");
    ASSERT_TRUE(run.Run());
    const CImage& out = run.Output();
    EXPECT_EQ(out.Size(), CSize(10, 20, 30));
    EXPECT_TRUE(out.Type() == IMAGE_GREY_8);
    // 10 * 20 * 30 gives the 6000 pixels.
    EXPECT_EQ(Pixels<u8>(out), std::vector<u8>(6000, 7));
    EXPECT_EQ(History(out), "ConstImage(size=(10,20,30),type=gray8,value=7)");
    EXPECT_EQ(run.OutputLabel(), "constantImage");
    double sx = 0, sy = 0, sz = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(out, sx, sy, sz));
    // A spacing of 1 along each axis adds up to 3.0.
    EXPECT_EQ(sx + sy + sz, 3.0);

    struct Case {
        long dim;
        std::string type, value, history;
    };
    // The history prints the value as stored, not the text that was passed. In gray8, 300 wraps to
    // 300 - 256 = 44 and -1 to 255. A leading blank is skipped, text after the number is dropped
    // ("2.5abc" gives 2.5), and a lone real number becomes a complex one with imaginary part 0.
    const std::vector<Case> cases = {
        {2, "gray8", "300", "ConstImage(size=(2,1),type=gray8,value=44)"},
        {2, "gray8", "-1", "ConstImage(size=(2,1),type=gray8,value=255)"},
        {2, "mono", "1", "ConstImage(size=(2,1),type=mono,value=1)"},
        {2, "gray16", "65535", "ConstImage(size=(2,1),type=gray16,value=65535)"},
        {2, "gray32", " 4000000000", "ConstImage(size=(2,1),type=gray32,value=4000000000)"},
        {2, "grayf", "2.5abc", "ConstImage(size=(2,1),type=grayf,value=2.5)"},
        {2, "complex", "(1.5,-2)", "ConstImage(size=(2,1),type=complex,value=(1.5,-2))"},
        {2, "complex", "3", "ConstImage(size=(2,1),type=complex,value=(3,0))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " " + c.value);
        // The z size of 5 must have no effect: with dim 2 both the history and the image size hold
        // just (2,1).
        auto r = Constant(c.dim, 2, 1, 5, c.type, c.value);
        ASSERT_TRUE(r.Run());
        EXPECT_EQ(History(r.Output()), c.history);
        EXPECT_EQ(r.Output().Size().Dim(), 2u);
    }
    auto cx = Constant(2, 2, 1, 1, "complex", "(1.5,-2)");
    ASSERT_TRUE(cx.Run());
    EXPECT_EQ(Pixels<cf>(cx.Output()), (std::vector<cf>{cf(1.5f, -2.f), cf(1.5f, -2.f)}));

    // The complex fill is repeated on a volume, where 2 * 3 * 4 = 24 pixels must all hold the
    // pair.
    auto vol = Constant(3, 2, 3, 4, "complex", "(1.5,-2)");
    ASSERT_TRUE(vol.Run());
    EXPECT_EQ(Pixels<cf>(vol.Output()), std::vector<cf>(24, cf(1.5f, -2.f)));

    // Two runs give two independent documents.
    ASSERT_TRUE(run.Run());
    // The runner keeps the document of the first run at index 0 and adds the second at index 1,
    // hence the comparison of addresses.
    ASSERT_EQ(run.OutputCount(), 2u);
    EXPECT_NE(&run.Output(0), &run.Output(1));
}

TEST(XeloConstant, RefusedParameters) {
    auto dim = Constant(4, 2, 2, 2, "gray8", "1");
    EXPECT_TELV_THROW(dim.Run(), Generic, "Image dimension 4 not supported, supported are only 2 and 3.");
    // Type names are case-sensitive: "gray8" is accepted above, "Gray8" is not.
    auto type = Constant(3, 2, 2, 2, "Gray8", "1");
    EXPECT_TELV_THROW(type.Run(), Generic, "Unsupported image type 'Gray8'.");
    // The exception leaves Run and its text is also recorded in the runner's error output.
    EXPECT_NE(type.Errors().find("ConstantImagePlugin catches an TELV::CException "), std::string::npos);
    auto empty = Constant(3, 2, 2, 2, "", "1");
    EXPECT_TELV_THROW(empty.Run(), Generic, "Unsupported image type ''.");
    // A value text that is no number of the type is refused rather than filled with garbage.
    for (const char* t : {"gray8", "gray16", "grayf"}) {
        // Unlike "2.5abc", "abc" has no leading number to fall back on.
        auto word = Constant(3, 2, 2, 2, t, "abc");
        EXPECT_TELV_THROW(word.Run(), Generic,
                          std::string("The value 'abc' is not a number of the type '") + t + "'.");
    }
    struct Bad {
        const char* type;
        const char* value;
    };
    // Range checks differ by type. gray16 refuses -3 and 70000, which lies above 65535, while
    // gray8 wraps such values. Empty text and a blank followed by a letter fail because no digits
    // are found.
    for (const Bad& b : {Bad{"gray16", "-3"}, Bad{"gray16", "70000"}, Bad{"gray32", ""}, Bad{"mono", " x1"}}) {
        auto bad = Constant(3, 2, 2, 2, b.type, b.value);
        EXPECT_TELV_THROW(bad.Run(), Generic,
                          std::string("The value '") + b.value + "' is not a number of the type '" + b.type + "'.");
    }

    // An incomplete or mistyped parameter map changes nothing.
    auto keep = Constant(2, 3, 1, 1, "gray8", "5");
    // This update makes the plugin take over the valid 3 x 1 settings, which the faulty map below
    // must leave in force.
    keep.Update();
    keep.ClearParameters();
    keep.SetParameter("dim", new CValueLong(3));
    keep.SetParameter("sizex", new CValueLong(9));
    keep.SetParameter("sizey", new CValueLong(9));
    keep.SetParameter("sizez", new CValueLong(9));
    keep.SetParameter("type", new CValueString("gray8"));
    // The one mistyped entry: a number where text is expected. It voids the whole map, so the
    // sizes of 9 are ignored too and the output stays 3 x 1.
    keep.SetParameter("value", new CValueLong(5));
    ASSERT_TRUE(keep.Run());
    EXPECT_EQ(keep.Output().Size(), CSize(3, 1));
    // The construction state fails on the empty type.
    CPluginRunner fresh(std::make_unique<Xelo::CConstantImagePlugin>());
    // No parameter is set here, so the type is still empty and Run fails with the same message as
    // an explicit empty type.
    fresh.ClearInput();
    EXPECT_TELV_THROW(fresh.Run(), Generic, "Unsupported image type ''.");
}

// The first image becomes the input document labelled "stack", the second goes in as a parameter.
// Both pointers are moved from, so header values must be set before the call.
CPluginRunner Append(std::unique_ptr<CImage> a, std::unique_ptr<CImage> b) {
    CPluginRunner run(std::make_unique<Xelo::CAppendPlugin>());
    run.SetImage(std::move(a), "stack");
    run.SetImageParameter("secondimage", std::move(b));
    return run;
}

TEST(XeloAppend, StacksAlongZ) {
    // The first image holds 0 to 11 and the second 100 to 103, so swapped or misplaced slices
    // would show in the pixels.
    std::vector<u16> a(2 * 2 * 3), b(2 * 2);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<u16>(i);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<u16>(100 + i);
    auto ia = MakeImage<u16>(IMAGE_GREY_16, CSize(2, 2, 3), a);
    // A 2-D image counts as one slice: 3 + 1 gives the depth of 4 expected below.
    auto ib = MakeImage<u16>(IMAGE_GREY_16, CSize(2, 2), b);
    CZarnHeaderTools::AddToHistory(*ia, "scanned");
    CZarnHeaderTools::SetNumberOfLabels(*ia, 5);
    CZarnHeaderTools::SetNumberOfLabels(*ib, 9);
    // The second image has the larger distance and label count, so merely keeping the first
    // image's header would fail the checks.
    CZarnHeaderTools::SetMaxDistance(*ia, 3.5);
    CZarnHeaderTools::SetMaxDistance(*ib, 7.0);
    auto run = Append(std::move(ia), std::move(ib));
    ASSERT_TRUE(run.Run());
    const CImage& out = run.Output();
    EXPECT_EQ(out.Size(), CSize(2, 2, 4));
    // Pixels are stored with z varying slowest, so stacking along z is plain concatenation of the
    // two buffers.
    std::vector<u16> expect = a;
    expect.insert(expect.end(), b.begin(), b.end());
    EXPECT_EQ(Pixels<u16>(out), expect);
    // The first image's history is kept and the tool's entry follows it.
    EXPECT_EQ(History(out), "scanned append");
    EXPECT_EQ(run.OutputLabel(), "stack");
    std::uint64_t n = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetNumberOfLabels(out, n));
    EXPECT_EQ(n, 9u);  // the stack holds the labels of both images
    double d = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetMaxDistance(out, d));
    EXPECT_EQ(d, 7.0);

    // Two 2-D images give a volume of depth 2. MINMAX must span both inputs: {1, 2} and {-3, 9}
    // give -3 at key 0 and 9 at key 1.
    auto f = Append(MakeImage<float>(IMAGE_GREY_F, CSize(2, 1), {1, 2}), MakeImage<float>(IMAGE_GREY_F, CSize(2, 1), {-3, 9}));
    ASSERT_TRUE(f.Run());
    CValueVector mm;
    ASSERT_TRUE(CZarnHeaderTools::GetMetaInfo(f.Output(), "MINMAX", mm));
    EXPECT_EQ(mm.Entry(CValue_Key(0))->Double(), -3.0);
    EXPECT_EQ(mm.Entry(CValue_Key(1))->Double(), 9.0);
    EXPECT_EQ(f.Output().Size(), CSize(2, 1, 2));
}

TEST(XeloAppend, MismatchesAndRefusals) {
    auto types = Append(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1, 2, 3, 4}),
                        MakeImage<u16>(IMAGE_GREY_16, CSize(2, 2), {1, 2, 3, 4}));
    // Differing pixel types are no error: Run succeeds, but there is neither a document nor an
    // error text.
    ASSERT_TRUE(types.Run());
    EXPECT_EQ(types.OutputCount(), 0u);
    EXPECT_EQ(types.Errors(), "");
    // Here the types agree and only the y extents differ (2 against 1), which throws instead of
    // passing silently.
    auto sizes = Append(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2, 2), std::vector<u8>(8)),
                        MakeImage<u8>(IMAGE_GREY_8, CSize(2, 1, 2), std::vector<u8>(4)));
    EXPECT_TELV_THROW(sizes.Run(), Generic, "Image to append must have same size in X and Y direction.");
    // 1-D images are turned away by Test already.
    auto line = Append(MakeImage<u8>(IMAGE_GREY_8, CSize(2), {1, 2}), MakeImage<u8>(IMAGE_GREY_8, CSize(2), {1, 2}));
    EXPECT_FALSE(line.Test());
    CPluginRunner none(std::make_unique<Xelo::CAppendPlugin>());
    none.SetImage(MakeImage<u8>(IMAGE_GREY_8, CSize(2, 2), {1, 2, 3, 4}));
    EXPECT_TELV_THROW(none.Run(), Generic, "No image to append was given.");
}

TEST(XeloMarkAsLabel, MarksInPlaceOnce) {
    struct Case {
        std::unique_ptr<CImage> image;
        std::uint64_t labels;
    };
    // Case owns its image through a unique_ptr and cannot be copied, so the vector is filled by
    // push_back rather than from a braced list.
    std::vector<Case> cases;
    // The label count is the largest pixel value, not the number of distinct values: {4000, 3}
    // gives 4000.
    cases.push_back({MakeImage<u16>(IMAGE_GREY_16, CSize(2, 1), {4000, 3}), 4000});
    cases.push_back({MakeImage<u8>(IMAGE_GREY_8, CSize(2, 1), {0, 0}), 0});
    // A fractional maximum is cut, not rounded: 12.9 gives 12.
    cases.push_back({MakeImage<float>(IMAGE_GREY_F, CSize(2, 1), {12.9f, 1}), 12});
    // A negative maximum is no huge count.
    cases.push_back({MakeImage<float>(IMAGE_GREY_F, CSize(2, 1), {-1.0f, -5}), 0});
    // A maximum of 1e12 is capped at 2147483647, the largest signed 32-bit value.
    cases.push_back({MakeImage<float>(IMAGE_GREY_F, CSize(1, 1), {1e12f}), 2147483647u});
    for (Case& c : cases) {
        SCOPED_TRACE(c.labels);
        CPluginRunner run(std::make_unique<Xelo::CMarkAsLabelImagePlugin>());
        run.SetImage(std::move(c.image), "labels");
        ASSERT_TRUE(run.Test());
        run.Update();
        CValueMap result;
        run.Plugin().GetData(result);
        // 99 matches no expected count, so a value left unwritten would be noticed.
        std::uint64_t n = 99;
        // The tool marks the input itself, so the header is read from the runner's image; c.image
        // is null after the move.
        ASSERT_TRUE(CZarnHeaderTools::GetNumberOfLabels(*run.Image(), n));
        EXPECT_EQ(n, c.labels);
        EXPECT_EQ(History(*run.Image()), "markaslabelimage<" + std::to_string(c.labels) + ">");
        ASSERT_TRUE(result.HasEntry("output/documents/update/0"));
        // Pointers are compared: the reported update must be the very document that was put in,
        // not a copy.
        EXPECT_EQ(UnwrapPointer<CValueMap>(result.Entry("output/documents/update/0")),
                  UnwrapPointer<CValueMap>(run.Data().Entry("input/documents/focused")));
        // A second run changes nothing and reports no update.
        CValueMap again;
        // The label count is already set now, so a repeated call must neither extend the history
        // nor list the document again.
        run.Plugin().GetData(again);
        EXPECT_FALSE(again.HasEntry("output"));
        EXPECT_EQ(History(*run.Image()), "markaslabelimage<" + std::to_string(c.labels) + ">");
    }
    CPluginRunner bin(std::make_unique<Xelo::CMarkAsLabelImagePlugin>());
    bin.SetImage(MakeImage<u8>(IMAGE_BINARY_FG, CSize(2, 1), {0, 1}));
    EXPECT_FALSE(bin.Test());
    CPluginRunner none(std::make_unique<Xelo::CMarkAsLabelImagePlugin>());
    // Without an input document Test answers false quietly, with no error text.
    none.ClearInput();
    EXPECT_FALSE(none.Test());
    EXPECT_EQ(none.Errors(), "");
    // For a binary image the maximum is 1 even though its only pixel is 0.
    EXPECT_EQ(Xelo::CMarkAsLabelImagePlugin::GetMaximum(*MakeImage<u8>(IMAGE_BINARY_FG, CSize(1, 1), {0})), 1);
}

}  // namespace
