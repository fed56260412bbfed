// The tools "UnaryComplexOps" and "UnaryComplexConjugate": rules, ranges,
// texts, and a numpy recomputation of all four operations on a random image.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algpak_xelo/CUnaryComplexOpsPlugin.h"
#include "telvtest/XeloPluginRunner.h"
#include "telvtest/XeloRawExchange.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"

namespace complextoolstest {

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using cf = std::complex<float>;
// The largest finite float, which the tests expect wherever a sum runs past the float range, in
// place of infinity.
constexpr float FMAX = std::numeric_limits<float>::max();

// Stores the range as two doubles, lower limit first. Both entries must be CValueDouble, because
// the plugin refuses a vector that holds another kind of number, as the Failures test shows.
void SetRange(CImage& image, const char* name, double a, double b) {
    CValueVector v(new CValueDouble(a), new CValueDouble(b));
    CZarnHeaderTools::SetMetaInfo(image, name, v);
}
// An absent entry gives an empty vector, so comparing with an empty vector asserts that no range
// was written. A stored entry must hold at least two values.
std::vector<double> Range(const CImage& image, const char* name) {
    CValueVector v;
    if (!CZarnHeaderTools::GetMetaInfo(image, name, v)) return {};
    return {v.Entry(CValue_Key(0))->Double(), v.Entry(CValue_Key(1))->Double()};
}

// The image is one row high but still 2-D, since the tool's Test refuses a 1-D image. The ranges
// are passed in rather than taken from the pixels, so a test can tell a result range derived from
// the header from one that was measured.
std::unique_ptr<CImage> Complex(std::vector<cf> v, double r0, double r1, double i0, double i1) {
    auto image = MakeImage<cf>(IMAGE_COMPLEX_F, CSize(static_cast<std::int64_t>(v.size()), 1), v);
    SetRange(*image, "MINMAX", r0, r1);
    SetRange(*image, "MINMAXIMAG", i0, i1);
    return image;
}

// Both constants are set for every operation, because the plugin demands them even where the
// operation does not use them.
CPluginRunner Ops(std::unique_ptr<CImage> image, const std::string& op, double re = 0, double im = 0) {
    CPluginRunner run(std::make_unique<Xelo::CUnaryComplexOpsPlugin>());
    run.SetImage(std::move(image), "spectrum");
    run.SetParameter("operation:string=" + op);
    run.SetParameter("value", new CValueDouble(re));
    run.SetParameter("value2", new CValueDouble(im));
    return run;
}

TEST(XeloComplexOps, Operations) {
    // The complement is minimum plus maximum minus the value, for each part on its own range. Real
    // 10 becomes 0 + 10 - 10 = 0 and imaginary 1 becomes -1 + 1 - 1 = -1. The mapping sends each
    // range onto itself, so both ranges stay.
    auto comp = Ops(Complex({cf(10, 1), cf(0, -1)}, 0, 10, -1, 1), "Complement");
    ASSERT_TRUE(comp.Run());
    EXPECT_EQ(Pixels<cf>(comp.Output()), (std::vector<cf>{cf(0, -1), cf(10, 1)}));
    EXPECT_EQ(Range(comp.Output(), "MINMAX"), (std::vector<double>{0, 10}));
    EXPECT_EQ(Range(comp.Output(), "MINMAXIMAG"), (std::vector<double>{-1, 1}));
    EXPECT_EQ(comp.OutputLabel(), "spectrum");

    // 3e38 + 1e38 is beyond the float range and must saturate at FMAX. The imaginary range moves
    // with the constant: 0..3 minus 2 gives -2..1.
    auto add = Ops(Complex({cf(2, 3), cf(3e38f, 0)}, 0, 3e38, 0, 3), "AddVal", 1e38, -2);
    ASSERT_TRUE(add.Run());
    EXPECT_EQ(Pixels<cf>(add.Output()), (std::vector<cf>{cf(2 + 1e38f, 1), cf(FMAX, -2)}));
    EXPECT_EQ(Range(add.Output(), "MINMAXIMAG"), (std::vector<double>{-2, 1}));

    // Subtracting a negative constant can overflow upwards too: 1e38 + 3e38 saturates.
    auto sub = Ops(Complex({cf(1e38f, 0)}, 0, 1, 0, 1), "SubVal", -3e38, 0);
    ASSERT_TRUE(sub.Run());
    EXPECT_EQ(Pixels<cf>(sub.Output()), (std::vector<cf>{cf(FMAX, 0)}));
}

TEST(XeloComplexOps, Failures) {
    struct Case {
        std::string op;
        std::string text;
    };
    // Operation names are case-sensitive, so "complement" counts as unknown. The two threshold
    // names are recognised but end in texts of their own.
    for (const Case& c : std::vector<Case>{{"complement", "Unknown operation requested."},
                                           {"MultVal", "Unknown operation requested."},
                                           {"Threshold", "Complex threshold not yet implemented."},
                                           {"TwoThresholds", "Complex two-threshold not yet implemented."}}) {
        auto run = Ops(Complex({cf(1, 1)}, 0, 1, 0, 1), c.op);
        // Test and Update accept these names; the refusal comes only when GetData runs.
        ASSERT_TRUE(run.Test());
        run.Update();
        const telvtest::ThrownEx e = telvtest::Capture([&] { run.GetData(); });
        EXPECT_EQ(e.function, "UnaryComplexOpsPlugin") << c.op;
        EXPECT_NE(e.what.find(c.text), std::string::npos) << e.what;
        // The exception is both written to the error report and passed on to the caller, and no
        // output document is left behind.
        EXPECT_NE(run.Errors().find("UnaryComplexOpsPlugin catches an Xelo::CException "), std::string::npos);
        EXPECT_EQ(run.OutputCount(), 0u);
    }
    // The constant is required, even by the complement; the operation is stored first.
    CPluginRunner noValue(std::make_unique<Xelo::CUnaryComplexOpsPlugin>());
    noValue.SetImage(Complex({cf(1, 1)}, 0, 1, 0, 1));
    noValue.SetParameter("operation:string=Complement");
    EXPECT_TELV_THROW(noValue.Update(), Generic, "Real parameter value missing.");
    EXPECT_EQ(static_cast<Xelo::CUnaryComplexOpsPlugin&>(noValue.Plugin()).Operation(), 0);
    // With the real constant present, Update gets as far as the check for the imaginary one.
    noValue.SetParameter("value", new CValueDouble(1));
    EXPECT_TELV_THROW(noValue.Update(), Generic, "Imaginary parameter value missing.");

    // Ranges: missing, wrong size, wrong kind.
    auto image = MakeImage<cf>(IMAGE_COMPLEX_F, CSize(1, 1), {cf(1, 1)});
    auto missing = Ops(std::move(image), "Complement");
    missing.Update();
    EXPECT_NE(telvtest::Capture([&] { missing.GetData(); }).what.find("Missing METAINFO: MetaMinMax"),
              std::string::npos);
    // Complex() has already stored a valid MINMAX; the second SetMetaInfo replaces it with three
    // entries.
    auto three = Complex({cf(1, 1)}, 0, 1, 0, 1);
    CValueVector v3(new CValueDouble(0), new CValueDouble(1), new CValueDouble(2));
    CZarnHeaderTools::SetMetaInfo(*three, "MINMAX", v3);
    auto wrongSize = Ops(std::move(three), "Complement");
    wrongSize.Update();
    EXPECT_NE(telvtest::Capture([&] { wrongSize.GetData(); })
                  .what.find("Unexpected value vector size in METAINFO: MetaMinMax"),
              std::string::npos);
    // One integer entry is enough for a refusal, even though its value could be read as a number.
    auto longs = Complex({cf(1, 1)}, 0, 1, 0, 1);
    CValueVector vl(new CValueLong(0), new CValueDouble(1));
    CZarnHeaderTools::SetMetaInfo(*longs, "MINMAX", vl);
    auto wrongKind = Ops(std::move(longs), "Complement");
    wrongKind.Update();
    EXPECT_NE(telvtest::Capture([&] { wrongKind.GetData(); })
                  .what.find("Unexpected value type in METAINFO: MetaMinMax"),
              std::string::npos);

    // Test returns false, but Update still succeeds, so GetData has to check the pixel type
    // itself.
    auto grey = Ops(MakeImage<float>(IMAGE_GREY_F, CSize(1, 1), {1}), "Complement");
    EXPECT_FALSE(grey.Test());
    grey.Update();
    EXPECT_TELV_THROW(grey.GetData(), Generic, "Need complex input.");
    // CSize(2) makes a 1-D image, unlike the two-by-one images from Complex().
    auto line = Ops(MakeImage<cf>(IMAGE_COMPLEX_F, CSize(2), {cf(1, 1), cf(2, 2)}), "Complement");
    EXPECT_FALSE(line.Test());
}

// Negation turns the imaginary range around, so the limits must be swapped as well: -3..5 becomes
// -5..3. The real range is untouched.
TEST(XeloComplexConjugate, NegatesImaginaryParts) {
    CPluginRunner run(std::make_unique<Xelo::CUnaryComplexConjugatePlugin>());
    run.SetImage(Complex({cf(1, 2), cf(3, 0)}, 0, 10, -3, 5), std::nullopt);
    ASSERT_TRUE(run.Run());
    const std::vector<cf> out = Pixels<cf>(run.Output());
    EXPECT_EQ(out, (std::vector<cf>{cf(1, -2), cf(3, 0)}));
    // The vector comparison above treats -0 and 0 as equal, so only the sign bit shows that the
    // zero was negated.
    EXPECT_TRUE(std::signbit(out[1].imag()));
    EXPECT_EQ(Range(run.Output(), "MINMAX"), (std::vector<double>{0, 10}));
    EXPECT_EQ(Range(run.Output(), "MINMAXIMAG"), (std::vector<double>{-5, 3}));
    EXPECT_EQ(run.OutputLabel(), "ComplexConjugate");

    run.SetParameter("anything=1");
    run.Update();
    EXPECT_NE(run.Errors().find("Warning: UnaryComplexConjugatePlugin takes no parameters. Ignoring parameters."),
              std::string::npos);

    // A source with an imaginary range only: no half-empty real range on the result.
    auto image = MakeImage<cf>(IMAGE_COMPLEX_F, CSize(1, 1), {cf(1, 1)});
    SetRange(*image, "MINMAXIMAG", -1, 2);
    CPluginRunner partial(std::make_unique<Xelo::CUnaryComplexConjugatePlugin>());
    partial.SetImage(std::move(image));
    ASSERT_TRUE(partial.Run());
    EXPECT_EQ(Range(partial.Output(), "MINMAX"), std::vector<double>{});
    EXPECT_EQ(Range(partial.Output(), "MINMAXIMAG"), (std::vector<double>{-2, 1}));
}

TEST(XeloComplexOps, AgreeWithNumpy) {
    // The fixed seed gives the same pixels on every run.
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> d(-1e3f, 1e3f);
    const CSize size(31, 17, 5);
    std::vector<cf> v(31 * 17 * 5);
    for (cf& c : v) c = cf(d(rng), d(rng));
    // Two extreme pixels reach the saturation in both later operations: AddVal takes the first
    // real part to 5e38, and SubVal takes the second imaginary part to 3e38 + 2e38.
    v[0] = cf(3e38f, -3e38f);
    v[1] = cf(-3e38f, 3e38f);
    xelotest::CRawExchange ex;
    auto source = MakeImage<cf>(IMAGE_COMPLEX_F, size, v);
    SetRange(*source, "MINMAX", -1000, 1000);
    SetRange(*source, "MINMAXIMAG", -500, 800);
    // The input is written before source is moved into the conjugate run below.
    const std::string in = ex.Write("in", *source);
    struct Op {
        std::string name;
        double re, im;
    };
    int n = 0;
    for (const Op& op : std::vector<Op>{{"Complement", 0, 0}, {"AddVal", 2e38, -7.5}, {"SubVal", 12.25, -2e38}}) {
        // The runner takes over its image, so each operation gets a fresh copy of the same pixels,
        // with the same ranges as the written input.
        auto run = Ops(MakeImage<cf>(IMAGE_COMPLEX_F, size, v), op.name, op.re, op.im);
        SetRange(*run.Image(), "MINMAX", -1000, 1000);
        SetRange(*run.Image(), "MINMAXIMAG", -500, 800);
        ASSERT_TRUE(run.Run());
        const std::string out = ex.Write("out" + std::to_string(n++), run.Output());
        // One tab-separated line per result: kind, operation, two constants, four range limits,
        // input and output.
        ex.Line("complex\t" + op.name + "\t" + std::to_string(op.re) + "\t" + std::to_string(op.im) +
                "\t-1000\t1000\t-500\t800\t" + in + "\t" + out);
    }
    CPluginRunner conj(std::make_unique<Xelo::CUnaryComplexConjugatePlugin>());
    conj.SetImage(std::move(source));
    ASSERT_TRUE(conj.Run());
    // Zeros fill the constant and range columns, which keeps this line at the same ten fields as
    // the others.
    ex.Line("complex\tConjugate\t0\t0\t0\t0\t0\t0\t" + in + "\t" + ex.Write("conj", conj.Output()));
    // The script runs once, after all four lines are written; its output is shown if the exit code
    // is not 0.
    const auto r = ex.RunScript(std::string(TELV_TEST_SOURCE_DIR) + "/crosscheck_unary.py");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace

}  // namespace complextoolstest
