// The second-order statistics of the Fourier classes: covariance and
// convolution (plain and periodic) against scipy.signal at the lag layout,
// Bartlett spectra, pair correlations and rotation means against numpy
// re-implementations, the cases with known answers and every refusal in the
// order the checks run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Algorithm/FFT/Fft2d.h"
#include "Xelo/Algorithm/FFT/Fft3d.h"
#include "FftTestSupport.h"

namespace fftstatisticstest {

namespace {

using namespace TELV;
using namespace ffttest;
using ffttest::Thrown;  // before any other test file's Thrown
using telvtest::MakeImage;
using telvtest::Pixels;
using F3 = Xelo::CFastFourierTransformation;
using F2 = Xelo::CFastFourierTransformation2d;
using Op = void (*)(CImage&, const CImage&, const CImage&);

// Grey values from 0 to 6, the same for the same seed on every run, so a mismatch can be repeated.
std::unique_ptr<CImage> Bytes(const CSize& size, unsigned seed) {
    std::vector<std::uint8_t> v(size.Elements());
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng() % 7);
    return MakeImage<std::uint8_t>(IMAGE_GREY_8, size, v);
}

std::unique_ptr<CImage> Binary(const CSize& size, unsigned seed, int percent = 30) {
    return MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size, RandomBinary(size.Elements(), seed, percent));
}

// An 8-bit and a float image of the same extents (inputs of two types).
TEST(CovarianceCrossCheck, EqualsScipyAtTheLagLayout) {
    // Each case writes inputs and result to the exchange, and the Python script computes its own
    // answer from the same inputs. Python is consulted once, after all cases have been added.
    TELV_REQUIRE_PYTHON("numpy, scipy");
    xelotest::CExchange ex("crosscheck_fft.py");
    // The 3-D and the 2-D function of one operation share the signature Op, so the loop can choose
    // between them by the dimension of the case.
    struct Kind {
        const char* name;
        Op op3, op2;
    };
    // The name is sent to the script and selects its formula there; it has to match the functions
    // beside it.
    const std::vector<Kind> kinds = {{"plain", F3::Covariance3d, F2::Covariance2d},
                                     {"periodic", F3::Covariance3dperiodic, F2::Covariance2dperiodic},
                                     {"convplain", F3::Convolution3d, F2::Convolution2d},
                                     {"convperiodic", F3::Convolution3dperiodic, F2::Convolution2dperiodic}};
    // 126 and 252 along x give rows of 64 and 128 complex values, which the
    // engine pads (as it pads planes) to keep column walks off one cache set.
    const std::vector<std::pair<int, CSize>> sizes = {{3, CSize(8, 6, 5)}, {3, CSize(16, 16, 16)}, {3, CSize(5, 3, 4)},
                                                      {3, CSize(126, 3, 2)}, {2, CSize(8, 6)},    {2, CSize(7, 5)},
                                                      {2, CSize(6, 4, 1)},   {2, CSize(126, 5)}};
    // Two seeds are used up per case, so no two inputs in the 4 x 8 cases share one. Inserting a
    // case changes the data of those behind it.
    unsigned seed = 20;
    for (const Kind& kind : kinds)
        for (const auto& [d, size] : sizes) {
            // One operand is bytes and the other floats, which makes each call convert two
            // different pixel types.
            auto a = Bytes(size, seed++);
            auto b = FloatImage(size, seed++);
            CImage out(IMAGE_GREY_F, size);
            (d == 3 ? kind.op3 : kind.op2)(out, *a, *b);
            // Tab-separated fields in the order the script reads them: command, shape, operation,
            // first input, second input, result. The bytes are sent as floats, so the script
            // handles one number format.
            ex.Line(std::string("cov\t") + Shape(d, size) + "\t" + kind.name + "\t" + ex.Write(AsFloats(*a)) + "\t" +
                    ex.Write(Pixels<float>(*b)) + "\t" + ex.Write(Pixels<float>(out)));
        }
    // The line end in front belongs to the expected text: "10 mismatches" also contains "0
    // mismatches", but not at the start of a row.
    ex.ExpectSummary("\n0 mismatches");
}

TEST(Covariance, KnownCases) {
    const CSize size(5, 4, 3);
    auto a = FloatImage(size, 31);
    const std::vector<float> x = Pixels<float>(*a);
    // A kernel with 1 at its centre index returns the image; one step further
    // along x shifts it by +1, filling with 0 (plain) or wrapping (periodic).
    std::vector<float> impulse(size.Elements(), 0.f), step(size.Elements(), 0.f);
    // The centre index is n / 2 rounded down along each axis, here (2, 2, 1), which is element 2 +
    // 5 * (2 + 4 * 1) = 32. The shifted kernel has its 1 at element 33. A centre off by one would
    // show up as a shifted image.
    impulse[2 + 5 * (2 + 4 * 1)] = 1.f;
    step[3 + 5 * (2 + 4 * 1)] = 1.f;
    auto k0 = MakeImage<float>(IMAGE_GREY_F, size, impulse), k1 = MakeImage<float>(IMAGE_GREY_F, size, step);
    std::vector<float> shifted(x.size()), wrapped(x.size());
    for (std::int64_t z = 0; z < 3; ++z)
        for (std::int64_t y = 0; y < 4; ++y)
            for (std::int64_t i = 0; i < 5; ++i) {
                const std::size_t at = static_cast<std::size_t>(i + 5 * (y + 4 * z));
                // The expected result takes the left neighbour. At i = 0 there is none, so the
                // plain operation gives 0.
                shifted[at] = i == 0 ? 0.f : x[at - 1];
                // (i + 4) % 5 is i - 1 with wrap-around, written without a negative operand: i = 0
                // takes its value from 4, i = 3 from 2.
                wrapped[at] = x[static_cast<std::size_t>((i + 4) % 5 + 5 * (y + 4 * z))];
            }
    // The kernel is a borrowed pointer; k0 and k1 have to outlive the table.
    struct Row {
        const char* name;
        Op op;
        const CImage* kernel;
        std::vector<float> expected;
    };
    const std::vector<Row> rows = {{"plain impulse", F3::Convolution3d, k0.get(), x},
                                   {"periodic impulse", F3::Convolution3dperiodic, k0.get(), x},
                                   {"plain step", F3::Convolution3d, k1.get(), shifted},
                                   {"periodic step", F3::Convolution3dperiodic, k1.get(), wrapped}};
    for (const Row& row : rows) {
        CImage out(IMAGE_GREY_F, size);
        row.op(out, *a, *row.kernel);
        // The way through the transforms rounds, so the result is compared within a tolerance and
        // not for equality.
        EXPECT_LT(MaxAbsDiff(Pixels<float>(out), row.expected), 1e-5f) << row.name;
    }
    // A constant v: the plain covariance is v^2 at every lag, the periodic one N v^2.
    auto c = MakeImage<float>(IMAGE_GREY_F, size, {1.5f});
    CImage plain(IMAGE_GREY_F, size), periodic(IMAGE_GREY_F, size);
    F3::Covariance3d(plain, *c, *c);
    F3::Covariance3dperiodic(periodic, *c, *c);
    EXPECT_LT(MaxAbsDiff(Pixels<float>(plain), std::vector<float>(60, 2.25f)), 1e-5f);
    EXPECT_LT(MaxAbsDiff(Pixels<float>(periodic), std::vector<float>(60, 135.f)), 1e-3f);
}

// The autocovariance is the covariance with itself; only a binary 3-D input
// marks its result "Autocovariance".
TEST(Covariance, AutocovarianceAndItsContentType) {
    const CSize size(6, 5, 4);
    auto bin = Binary(size, 40);
    auto grey = Bytes(size, 41);
    CImage autoBin(IMAGE_GREY_F, size), covBin(IMAGE_GREY_F, size), autoGrey(IMAGE_GREY_F, size);
    F3::Autocovariance3d(autoBin, *bin);
    F3::Covariance3d(covBin, *bin, *bin);
    // Exact equality is intended: both calls must do the same arithmetic, not merely arrive at
    // close values.
    EXPECT_EQ(Pixels<float>(autoBin), Pixels<float>(covBin));
    EXPECT_EQ(Text(autoBin, "Image/ContentType"), "Autocovariance");
    // A grey input must leave the result's attribute alone, so a value set beforehand has to
    // survive the call.
    CZarnHeaderTools::SetContentType(autoGrey, "Kept");
    F3::Autocovariance3d(autoGrey, *grey);
    EXPECT_EQ(Text(autoGrey, "Image/ContentType"), "Kept");
    auto flatBin = Binary(CSize(6, 5), 42);
    CImage flat(IMAGE_GREY_F, CSize(6, 5));
    F2::Autocovariance2d(flat, *flatBin);
    EXPECT_EQ(Text(flat, "Image/ContentType"), "<none>");
}

TEST(Covariance, RefusalsInCheckOrder) {
    const CSize s(4, 3, 2);
    // The images differ from a valid argument in one respect each: type, depth or number of
    // dimensions. Combining them makes a call fail at a chosen check.
    CImage f(IMAGE_GREY_F, s), g8(IMAGE_GREY_8, s), other(IMAGE_GREY_F, CSize(4, 3, 3)), depth1(IMAGE_GREY_F, CSize(4, 3, 1));
    CImage flat(IMAGE_GREY_F, CSize(4, 3)), c(IMAGE_COMPLEX_F, s), g16(IMAGE_GREY_16, s);
    const std::string k = "Xelo::CFastFourierTransformation::", k2 = "Xelo::CFastFourierTransformation2d::";
    // Filled with 7 so that a write before the refusal would be seen in the comparison at the end
    // of the test.
    auto resultF = MakeImage<float>(IMAGE_GREY_F, s, {7.f});
    // Each entry gives a name, the call, the function that must be reported and the exact message,
    // trailing blank included; the wording differs slightly between functions. The autocovariance
    // with a 16-bit result is reported by Covariance3d, because that type check happens in the
    // function it hands over to.
    ExpectRefusals({
        {"depth 1 in 3-D", [&] { F3::Covariance3d(depth1, depth1, depth1); }, k + "Covariance3d", "Only three dimensional images."},
        {"2-D in 3-D", [&] { F3::Convolution3dperiodic(flat, flat, flat); }, k + "Convolution3dperiodic", "Only three dimensional images."},
        {"3-D in 2-D", [&] { F2::Covariance2d(f, f, f); }, k2 + "Covariance2d", "Only two dimensional images."},
        {"inputs differ", [&] { F3::Covariance3d(f, f, other); }, k + "Covariance3d", "Image sizes must coincide "},
        {"cov result size", [&] { F3::Covariance3d(other, f, g8); }, k + "Covariance3d",
         "Wrong result image size - image sizes must coincide"},
        {"periodic cov result size", [&] { F3::Covariance3dperiodic(other, f, g8); }, k + "Covariance3dperiodic",
         "Wrong result image size - image sizes must coincide"},
        {"autocov result size", [&] { F3::Autocovariance3d(other, f); }, k + "Autocovariance3d",
         "Wrong result image size - image sizes must coincide "},
        {"conv result size", [&] { F3::Convolution3d(other, f, f); }, k + "Convolution3d", "Wrong result image size "},
        {"periodic result type", [&] { F3::Covariance3dperiodic(g8, f, f); }, k + "Covariance3dperiodic",
         "Result image must be of type ::IMAGE_GREY_F "},
        // Floats are not written through the strides of a narrower result.
        {"plain result type", [&] { F3::Covariance3d(g8, f, f); }, k + "Covariance3d", "Result image must be of type ::IMAGE_GREY_F "},
        {"autocov result type", [&] { F3::Autocovariance3d(g16, f); }, k + "Covariance3d", "Result image must be of type ::IMAGE_GREY_F "},
        {"complex input", [&] { F3::Convolution3d(*resultF, f, c); }, k + "Convolution3d", "Wrong image type "},
    });
    // The complex operand is refused before the first pixel of the result is written: all 4 * 3 *
    // 2 = 24 values are still 7.
    EXPECT_EQ(Pixels<float>(*resultF), std::vector<float>(24, 7.f));
}

// Bartlett spectra of 64^3 (63^3, centre 31) and of odd and mixed extents:
// numpy's transform of the reduced covariance, the direct route equal to
// the route through the autocovariance, "MINMAX" and the spacing.
TEST(BartlettCrossCheck, EqualsNumpyAndTheDirectRouteEqualsTheCovarianceRoute) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    xelotest::CExchange ex("crosscheck_fft.py");
    struct Row {
        int d;
        CSize size, reduced;
    };
    // The reduced extents are odd: an even axis loses one element, an odd one stays. So 64 becomes
    // 63, (9, 6, 2) becomes (9, 5, 1), and a centre element exists along each axis.
    const std::vector<Row> rows = {{3, CSize(64, 64, 64), CSize(63, 63, 63)},
                                   {3, CSize(9, 6, 2), CSize(9, 5, 1)},
                                   {2, CSize(12, 7), CSize(11, 7)},
                                   {2, CSize(8, 5, 1), CSize(7, 5)}};
    unsigned seed = 50;
    for (const Row& row : rows) {
        auto bin = Binary(row.size, seed++, 20);
        // The spectra start with the full extents and are resized by the calls; the covariance
        // keeps its size.
        CImage cov(IMAGE_GREY_F, row.size), viaCov(IMAGE_GREY_F, row.size), direct(IMAGE_GREY_F, row.size);
        if (row.d == 3) {
            // The order matters: with a binary input this call marks its result "Autocovariance",
            // and BartlettSpectrumFromCovariance3d refuses an image without that mark.
            F3::Autocovariance3d(cov, *bin);
            F3::BartlettSpectrumFromCovariance3d(viaCov, cov);
            F3::BartlettSpectrum3d(direct, *bin);
        } else {
            F2::Autocovariance2d(cov, *bin);
            F2::BartlettSpectrumFromCovariance2d(viaCov, cov);
            F2::BartlettSpectrum2d(direct, *bin);
        }
        // Stops the test here if the extents are wrong, since the comparisons below pair the
        // elements of both spectra one by one.
        ASSERT_TRUE(viaCov.Size() == row.reduced) << viaCov.Size().ToString();
        ASSERT_TRUE(direct.Size() == row.reduced);
        const std::vector<float> a = Pixels<float>(viaCov), b = Pixels<float>(direct);
        // The largest magnitude of the spectrum turns the tolerance into a relative one; spectra
        // of different extents differ much in height.
        float top = 0;
        for (float v : a) top = std::max(top, std::abs(v));
        EXPECT_LT(MaxAbsDiff(a, b), 1e-4f * top) << row.size.ToString();
        EXPECT_EQ(Text(direct, "Image/ContentType"), "SpectralData");
        const std::vector<double> mm = Doubles(direct, "MetaInfo/MINMAX");
        ASSERT_EQ(mm.size(), 2u);
        // "MINMAX" is the range of the unscaled spectrum.
        const float lo = *std::min_element(b.begin(), b.end()), hi = *std::max_element(b.begin(), b.end());
        // The stored pixels are the spectrum divided by the square root of the element count. For
        // (9, 5, 1) that is the root of 45, about 6.71, so a stored maximum of 2 belongs to about
        // 13.4 in "MINMAX".
        const double root = std::sqrt(static_cast<double>(row.reduced.Elements()));
        EXPECT_NEAR(mm[0], lo * root, 1e-4 * std::abs(hi * root));
        EXPECT_NEAR(mm[1], hi * root, 1e-4 * std::abs(hi * root));
        // The covariance goes out with its full extents and the spectrum with the reduced ones;
        // the shape field names the full size.
        ex.Line("bartlett\t" + Shape(row.d, row.size) + "\t" + ex.Write(Pixels<float>(cov)) + "\t" + ex.Write(a) + "\t" +
                std::to_string(mm[0]) + "\t" + std::to_string(mm[1]));
    }
    ex.ExpectSummary("\n0 mismatches");
}

TEST(Bartlett, CentreMirrorAndSpacing) {
    auto bin = Binary(CSize(8, 6, 5), 60);
    CZarnHeaderTools::SetSpacing(*bin, 0.5, 0.5, 1.0);
    CZarnHeaderTools::SetContentType(*bin, "Binary");
    // The result may start with any extents, here a single pixel; the call resizes it to the
    // reduced size.
    CImage out(IMAGE_GREY_F, CSize(1, 1, 1));
    F3::BartlettSpectrum3d(out, *bin);
    ASSERT_TRUE(out.Size() == CSize(7, 5, 5));
    // Point mirror through the centre (3, 2, 2).
    for (std::int64_t z = 0; z < 5; ++z)
        for (std::int64_t y = 0; y < 5; ++y)
            for (std::int64_t x = 0; x < 7; ++x)
                EXPECT_NEAR(telvtest::At<float>(out, x, y, z), telvtest::At<float>(out, 6 - x, 4 - y, 4 - z), 1e-5f);
    const double pi2 = 6.283185307179586;
    const std::vector<double> s = Spacing(out);
    ASSERT_EQ(s.size(), 3u);
    // The frequency step is 2 pi divided by the reduced extent in length units: 7 * 0.5 = 3.5
    // along x, 5 * 0.5 = 2.5 along y and 5 * 1 = 5 along z. Using the input's 8 and 6 pixels
    // instead would give too small a step on the even axes.
    EXPECT_NEAR(s[0], pi2 / 3.5, 1e-12);
    EXPECT_NEAR(s[1], pi2 / 2.5, 1e-12);
    EXPECT_NEAR(s[2], pi2 / 5.0, 1e-12);
    EXPECT_EQ(Text(out, "Image/ContentType"), "SpectralData");
    // Without a spacing the frequency step is 2 pi / R; 2-D writes z = 0.
    auto flat = Binary(CSize(6, 5), 61);
    CImage out2(IMAGE_GREY_F, CSize(6, 5));
    F2::BartlettSpectrum2d(out2, *flat);
    // Both steps are 2 pi / 5, as the x extent 6 is reduced to 5 and the y extent 5 is kept.
    EXPECT_EQ(Spacing(out2), (std::vector<double>{pi2 / 5, pi2 / 5, 0}));
}

TEST(Bartlett, RefusalsInCheckOrder) {
    const CSize s(4, 3, 2);
    CImage f(IMAGE_GREY_F, s), g8(IMAGE_GREY_8, s), bin(IMAGE_BINARY_FG, s), other(IMAGE_GREY_F, CSize(4, 3, 3));
    // "cov" gets past the content type check, so it can reach the later check of the result type.
    // "wrongType" carries a mark, but another one, and must be refused like an image with none.
    CImage flatBin(IMAGE_BINARY_FG, CSize(4, 3)), flatF(IMAGE_GREY_F, CSize(4, 3)), cov(IMAGE_GREY_F, s);
    CZarnHeaderTools::SetContentType(cov, "Autocovariance");
    CImage wrongType(IMAGE_GREY_F, s);
    CZarnHeaderTools::SetContentType(wrongType, "Labeled");
    const std::string k = "Xelo::CFastFourierTransformation::", k2 = "Xelo::CFastFourierTransformation2d::";
    const std::string fc = k + "BartlettSpectrumFromCovariance3d";
    CImage g8cov(IMAGE_GREY_8, s);
    // Where two arguments are wrong, the message shows which check runs first: in the first entry
    // the extents differ and the input is 8-bit, and the extents are reported.
    ExpectRefusals({
        {"cov sizes first", [&] { F3::BartlettSpectrumFromCovariance3d(other, g8); }, fc, "Image sizes must coincide "},
        {"cov type", [&] { F3::BartlettSpectrumFromCovariance3d(f, g8); }, fc, "Invalid input image "},
        {"cov dimension", [&] { F3::BartlettSpectrumFromCovariance3d(flatF, flatF); }, fc, "Only three dimensional images."},
        {"cov without content type", [&] { F3::BartlettSpectrumFromCovariance3d(f, f); }, fc,
         "Invalid input image - input image must contain autocovariance data."},
        {"cov other content type", [&] { F3::BartlettSpectrumFromCovariance3d(f, wrongType); }, fc,
         "Invalid input image - input image must contain autocovariance data."},
        {"cov float result only", [&] { F3::BartlettSpectrumFromCovariance3d(g8cov, cov); }, fc,
         "Output image must be of type ::IMAGE_GREY_F "},
        {"direct type", [&] { F3::BartlettSpectrum3d(f, g8); }, k + "BartlettSpectrum3d", "Invalid input image "},
        {"direct dimension", [&] { F3::BartlettSpectrum3d(f, flatBin); }, k + "BartlettSpectrum3d", "Only three dimensional images."},
        {"direct float result only", [&] { F3::BartlettSpectrum3d(g8, bin); }, k + "BartlettSpectrum3d",
         "Output image must be of type ::IMAGE_GREY_F "},
        {"2d dimension", [&] { F2::BartlettSpectrum2d(f, bin); }, k2 + "BartlettSpectrum2d", "Only two dimensional images."},
    });
    // 2-D asks for no content type.
    CImage out(IMAGE_GREY_F, CSize(4, 3));
    EXPECT_EQ(Thrown([&] { F2::BartlettSpectrumFromCovariance2d(out, flatF); }).message, "<nothing thrown>");
    // 4 is even and becomes 3, while 3 stays, so the result shrinks although the call was given
    // matching extents.
    EXPECT_TRUE(out.Size() == CSize(3, 3));
}

TEST(PairCorrelationCrossCheck, EqualsNumpy) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    xelotest::CExchange ex("crosscheck_fft.py");
    struct Row {
        int d;
        CSize size;
        bool standard;
    };
    // The flag chooses between the variant without a kernel argument and the one that takes a
    // kernel. The second entry has depth 1 and still goes to the 3-D function, which accepts it.
    const std::vector<Row> rows = {{3, CSize(8, 6, 5), true}, {3, CSize(7, 5, 1), false}, {2, CSize(9, 8), true},
                                   {2, CSize(6, 5), false}};
    unsigned seed = 70;
    for (const Row& row : rows) {
        auto process = Binary(row.size, seed++, 15);
        std::vector<float> kernel(row.size.Elements(), 0.f);
        // The variant without a kernel corresponds to a single 1 at the centre index, and this is
        // what the script receives, so one formula serves both. For (8, 6, 5) the index is 4 + 8 *
        // (3 + 6 * 2) = 124. The other variant gets random weights and uses up another seed.
        if (row.standard) kernel[row.size.x / 2 + row.size.x * (row.size.y / 2 + row.size.y * (row.size.z / 2))] = 1.f;
        else kernel = RandomFloats(kernel.size(), seed++, 0.f, 2.f);
        auto k = MakeImage<float>(IMAGE_GREY_F, row.size, kernel);
        // The parameter is the sum over the process, that is, its number of points when the pixels
        // are 0 and 1.
        float p = 0;
        for (float v : AsFloats(*process)) p += v;
        CImage out(IMAGE_GREY_F, row.size);
        if (row.d == 3) row.standard ? F3::PairCorrelation3d(out, *process, p) : F3::PairCorrelation3d0(out, *process, *k, p);
        else row.standard ? F2::PairCorrelation2d(out, *process, p) : F2::PairCorrelation2d0(out, *process, *k, p);
        if (row.standard) {
            const CSize& s = row.size;
            // The centre element is lag zero, where each point would meet itself. These pairs are
            // taken out, so the value must vanish up to rounding.
            EXPECT_NEAR(telvtest::At<float>(out, s.x / 2, s.y / 2, s.z / 2), 0.f, 1e-3f) << "self pairs removed";
        }
        ex.Line("pair\t" + Shape(row.d, row.size) + "\t" + ex.Write(AsFloats(*process)) + "\t" + ex.Write(kernel) + "\t" +
                std::to_string(p) + "\t" + ex.Write(Pixels<float>(out)));
    }
    ex.ExpectSummary("\n0 mismatches");
}

TEST(PairCorrelation, SinglePointAndRefusals) {
    const CSize s(5, 4, 3);
    std::vector<std::uint8_t> one(s.Elements(), 0);
    // Element 17 is the pixel (2, 3, 0), as 2 + 5 * 3 = 17. A lone point has no partner but
    // itself, so the whole correlation has to be 0 and not just its centre.
    one[17] = 1;
    auto point = MakeImage<std::uint8_t>(IMAGE_BINARY_FG, s, one);
    CImage out(IMAGE_GREY_F, s);
    F3::PairCorrelation3d(out, *point, 1.0f);
    EXPECT_LT(MaxAbsDiff(Pixels<float>(out), std::vector<float>(60, 0.f)), 1e-4f);

    CImage f(IMAGE_GREY_F, s), g8(IMAGE_GREY_8, s), flat(IMAGE_GREY_F, CSize(5, 4)), big(IMAGE_GREY_F, CSize(5, 4, 4));
    CImage boolKernel(IMAGE_BOOL, s), c(IMAGE_COMPLEX_F, s);
    auto untouched = MakeImage<float>(IMAGE_GREY_F, s, {7.f});
    const std::string k = "Xelo::CFastFourierTransformation::";
    // Not-a-number compares false with everything, so a check that merely asks for p <= 0 would
    // let it through; infinity is larger than 0 and needs its own refusal as well.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // The dimension is checked before the parameter, and the parameter is reported by the variant
    // without a kernel under its own name. The entries with "untouched" fail at pixel types, after
    // extents and result type have been accepted.
    ExpectRefusals({
        {"dimension", [&] { F3::PairCorrelation3d(f, flat, 1.f); }, k + "PairCorrelation3d", "Only three dimensional images."},
        {"p zero", [&] { F3::PairCorrelation3d(f, g8, 0.f); }, k + "PairCorrelation3d", "Invalid input parameter "},
        {"p negative", [&] { F3::PairCorrelation3d(f, g8, -2.f); }, k + "PairCorrelation3d", "Invalid input parameter "},
        {"p infinite", [&] { F3::PairCorrelation3d(f, g8, inf); }, k + "PairCorrelation3d", "Invalid input parameter "},
        {"p not a number", [&] { F3::PairCorrelation3d(f, g8, nan); }, k + "PairCorrelation3d", "Invalid input parameter "},
        {"kernel size", [&] { F3::PairCorrelation3d0(f, g8, big, 1.f); }, k + "PairCorrelation3d0",
         "Sizes of Process and Kernel must coincide "},
        {"result type", [&] { F3::PairCorrelation3d0(g8, g8, f, 1.f); }, k + "PairCorrelation3d0",
         "Result image must be of type ::IMAGE_GREY_F "},
        // A result of other extents would be written past its end.
        {"result size", [&] { F3::PairCorrelation3d0(big, g8, f, 1.f); }, k + "PairCorrelation3d0", "Wrong result image size "},
        {"process type", [&] { F3::PairCorrelation3d0(*untouched, c, f, 1.f); }, k + "PairCorrelation3d0", "Wrong image type "},
        {"bool kernel", [&] { F3::PairCorrelation3d0(*untouched, g8, boolKernel, 1.f); }, k + "PairCorrelation3d0",
         "Invalid kernel image type "},
        {"2d dimension", [&] { F2::PairCorrelation2d(f, f, 1.f); }, "Xelo::CFastFourierTransformation2d::PairCorrelation2d",
         "Only two dimensional images."},
    });
    EXPECT_EQ(Pixels<float>(*untouched), std::vector<float>(60, 7.f));
    // A 3-D process of depth 1 is accepted here.
    CImage thin(IMAGE_GREY_F, CSize(5, 4, 1)), thinOut(IMAGE_GREY_F, CSize(5, 4, 1));
    // The buffer is cleared first because the call needs a process with exactly one point,
    // matching the parameter 1.
    thin.Buffer().Set(0);
    telvtest::At<float>(thin, 1, 1, 0) = 1.f;
    EXPECT_EQ(Thrown([&] { F3::PairCorrelation3d(thinOut, thin, 1.f); }).message, "<nothing thrown>");
}

// Rotation means against numpy's bincount: the image's grey values (with and
// without spacing), the autocovariance and the Bartlett spectrum, whose
// frequency step is that of the transform's own extents (n - 1 along an even axis).
TEST(RotationMeanCrossCheck, EqualsNumpyBincount) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    xelotest::CExchange ex("crosscheck_fft.py");
    // An empty spacing means that none is set on the image, which is a different case from setting
    // (1, 1, 1). The factor scales the width of the bins.
    struct Row {
        int d;
        const char* kind;
        CSize size;
        std::vector<double> spacing;
        float factor;
    };
    const std::vector<Row> rows = {
        {3, "image", CSize(8, 6, 5), {}, 1.f},          {3, "image", CSize(9, 7, 6), {2, 1, 1.5}, 1.f},
        {2, "image", CSize(12, 9), {0.5, 1.0, 0}, 2.f}, {3, "covariance", CSize(8, 6, 5), {1, 2, 1}, 1.f},
        {2, "covariance", CSize(9, 8), {}, 1.5f},       {3, "bartlett", CSize(12, 10, 8), {}, 1.f},
        {3, "bartlett", CSize(9, 8, 7), {1, 0.6, 1}, 1.f}, {2, "bartlett", CSize(16, 11), {}, 1.f}};
    unsigned seed = 80;
    for (const Row& row : rows) {
        const std::string kind = row.kind;
        // The grey value means take a float image; the covariance and Bartlett cases need a binary
        // one, as the Bartlett route refuses other input.
        std::unique_ptr<CImage> input = kind == "image" ? FloatImage(row.size, seed) : Binary(row.size, seed, 25);
        ++seed;
        if (!row.spacing.empty()) CZarnHeaderTools::SetSpacing(*input, row.spacing[0], row.spacing[1], row.spacing[2]);
        CImage out(IMAGE_GREY_F, row.size);
        // This number fills the bins that no pixel falls into. The script gets it too and has to
        // put it in the same places.
        const float inserted = -3.f;
        if (kind == "image") (row.d == 3 ? F3::Image2RotMean3d : F2::Image2RotMean2d)(out, *input, inserted, row.factor);
        else if (kind == "covariance")
            (row.d == 3 ? F3::Autocovariance2RotMean3d : F2::Autocovariance2RotMean2d)(out, *input, inserted, row.factor);
        else (row.d == 3 ? F3::BartlettSpectrum2RotMean3d : F2::BartlettSpectrum2RotMean2d)(out, *input, inserted, row.factor);
        const std::vector<float> means = Pixels<float>(out);
        // The record holds the same numbers.
        const char* record = kind == "image" ? "RotationMeans/ImageData/Values"
                             : kind == "covariance" ? "RotationMeans/Covariance/Values"
                                                    : "RotationMeans/BartlettSpectrum/Values";
        // The record is kept in the attributes of the input, not of the result; the calls
        // therefore change the image they read.
        const std::vector<double> values = Doubles(*input, record);
        ASSERT_EQ(values.size(), means.size()) << kind;
        // The record holds doubles and the image floats. Converted back to float they must be
        // equal, without tolerance.
        for (std::size_t i = 0; i < means.size(); ++i) EXPECT_EQ(static_cast<float>(values[i]), means[i]);
        const std::vector<double> sp = row.spacing.empty() ? std::vector<double>{1, 1, 1} : row.spacing;
        // The flag before the spacing tells the script whether one was set at all; without it the
        // three numbers sent are merely 1. The means come last, after factor and inserted value.
        ex.Line("rotmean\t" + Shape(row.d, row.size) + "\t" + kind + "\t" + ex.Write(AsFloats(*input)) + "\t" +
                (row.spacing.empty() ? "0" : "1") + "\t" + std::to_string(sp[0]) + "\t" + std::to_string(sp[1]) + "\t" +
                std::to_string(sp[2]) + "\t" + std::to_string(row.factor) + "\t" + std::to_string(inserted) + "\t" +
                ex.Write(means));
    }
    ex.ExpectSummary("\n0 mismatches");
}

TEST(RotationMean, BinsRecordsAndSpacing) {
    // A single pixel: one bin holding its value.
    auto one = MakeImage<float>(IMAGE_GREY_F, CSize(1, 1, 1), {4.5f});
    CImage out(IMAGE_GREY_F, CSize(1, 1, 1));
    F3::Image2RotMean3d(out, *one, 0.f, 1.f);
    EXPECT_EQ(Pixels<float>(out), std::vector<float>{4.5f});
    // 5^3, unit spacing: five bins, the last one empty (inserted value).
    auto cube = MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(5, 5, 5), {10});
    // The result is as large as the input but is shrunk to one value per bin, here 5 x 1 x 1.
    CImage means(IMAGE_GREY_F, CSize(5, 5, 5));
    F3::Image2RotMean3d(means, *cube, -1.f, 1.f);
    // The farthest corner lies at (2, 2, 2) from the centre, a distance of about 3.46, so nothing
    // reaches the fifth bin and it takes the inserted -1.
    EXPECT_EQ(Pixels<float>(means), (std::vector<float>{10.f, 10.f, 10.f, 10.f, -1.f}));
    EXPECT_TRUE(means.Size() == CSize(5, 1, 1));
    // Spacing (2, 1, 1), factor 1: step 2, result spacing (2, 1, 1); the record's scalars.
    CZarnHeaderTools::SetSpacing(*cube, 2, 1, 1);
    // "means" still has the extents 5 x 1 x 1 from the call before. The image variant resizes its
    // result and accepts this; the autocovariance variant insists on matching extents.
    F3::Image2RotMean3d(means, *cube, -1.f, 1.f);
    EXPECT_EQ(Spacing(means), (std::vector<double>{2, 1, 1}));
    EXPECT_EQ(Doubles(*cube, "RotationMeans/ImageData/Values").size(), means.Size().x + 0u);
    const TELV::CValue* step = cube->Attributes().Entry("RotationMeans/ImageData/Step");
    // The pointer is null when the entry does not exist, so the test has to stop here before
    // reading through it.
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->Double(), 2.0);
    EXPECT_EQ(cube->Attributes().Entry("RotationMeans/ImageData/Inserted Value")->Double(), -1.0);
    EXPECT_EQ(cube->Attributes().Entry("RotationMeans/ImageData/Digitization Factor")->Double(), 1.0);
    // Another kind joins the record; the same kind again replaces it.
    auto bin = Binary(CSize(5, 5, 5), 90);
    CZarnHeaderTools::SetSpacing(*bin, 1, 1, 1);
    CImage m1(IMAGE_GREY_F, CSize(5, 5, 5)), m2(IMAGE_GREY_F, CSize(5, 5, 5));
    F3::Image2RotMean3d(m1, *bin, 0.f, 1.f);
    // The factor 2 doubles the bin width, which leaves three values instead of the five of the
    // grey value record. The different counts show below that neither record overwrote the other.
    F3::Autocovariance2RotMean3d(m2, *bin, 0.f, 2.f);
    EXPECT_EQ(Doubles(*bin, "RotationMeans/ImageData/Values").size(), 5u);
    EXPECT_EQ(Doubles(*bin, "RotationMeans/Covariance/Values").size(), 3u);
    // A new image is needed because m2 was shrunk to three values and would now be refused for its
    // size. The factor 1 brings the count back to five, so the old values cannot be mistaken for
    // the new ones.
    F3::Autocovariance2RotMean3d(*std::make_unique<CImage>(IMAGE_GREY_F, CSize(5, 5, 5)), *bin, 0.f, 1.f);
    EXPECT_EQ(Doubles(*bin, "RotationMeans/Covariance/Values").size(), 5u);
    // 2-D: B x 1 and spacing (step, 1, 0).
    auto flat = FloatImage(CSize(6, 4), 91);
    CImage flatOut(IMAGE_GREY_F, CSize(6, 4));
    F2::Image2RotMean2d(flatOut, *flat, 0.f, 1.f);
    EXPECT_TRUE(flatOut.Size() == CSize(5, 1));
    EXPECT_EQ(Spacing(flatOut), (std::vector<double>{1, 1, 0}));
    // The Bartlett mean: "MINMAX" is the range of the values, inserted ones included.
    auto b = Binary(CSize(8, 8, 8), 92);
    CImage bm(IMAGE_GREY_F, CSize(8, 8, 8));
    // The factor 0.5 makes the bins narrower, so that some may stay empty and take -100. That
    // number then counts for the minimum in "MINMAX" like any other value.
    F3::BartlettSpectrum2RotMean3d(bm, *b, -100.f, 0.5f);
    const std::vector<float> v = Pixels<float>(bm);
    EXPECT_EQ(Doubles(bm, "MetaInfo/MINMAX"),
              (std::vector<double>{*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())}));
    EXPECT_EQ(Text(bm, "Image/ContentType"), "SpectralData");
}

TEST(RotationMean, RefusalsInCheckOrder) {
    const CSize s(4, 3, 2);
    // As in the other refusal tests, each image departs from a valid one in a single respect, and
    // the calls combine them to reach one check after another.
    CImage f(IMAGE_GREY_F, s), g8(IMAGE_GREY_8, s), flat(IMAGE_GREY_F, CSize(4, 3)), boolImage(IMAGE_BOOL, s);
    CImage bin(IMAGE_BINARY_FG, s), other(IMAGE_GREY_F, CSize(4, 3, 3)), c(IMAGE_COMPLEX_F, s), depth1(IMAGE_BINARY_FG, CSize(4, 3, 1));
    // An extent of 0 gives an image of the right type and dimension but without pixels, for which
    // no centre or bin exists.
    CImage empty(IMAGE_GREY_F, CSize(0, 3, 2));
    const std::string k = "Xelo::CFastFourierTransformation::", k2 = "Xelo::CFastFourierTransformation2d::";
    // A factor of 0 or below is refused because it gives no usable bin width. For grey value means
    // the reported function is an inner helper, while the Bartlett variant reports itself. The 2-D
    // mean refuses a depth of 1, unlike the 2-D covariance, which takes such images.
    ExpectRefusals({
        {"image dimension", [&] { F3::Image2RotMean3d(f, flat, 0, 1); }, k + "Image2RotMean3d", "Only three dimensional images."},
        {"image result", [&] { F3::Image2RotMean3d(g8, f, 0, 1); }, k + "Image2RotMean3d", "Result image must be of type ::IMAGE_GREY_F "},
        {"image bool", [&] { F3::Image2RotMean3d(f, boolImage, 0, 1); }, k + "Image2RotMean3d", "Wrong input image type "},
        {"image without pixels", [&] { F3::Image2RotMean3d(f, empty, 0, 1); }, k + "Image2RotMean3d", "Invalid input image "},
        {"image factor 0", [&] { F3::Image2RotMean3d(f, g8, 0, 0); }, "`anonymous-namespace'::preprotmean",
         "Invalid parameter - spacing must be > 0 "},
        {"image factor negative", [&] { F2::Image2RotMean2d(f, flat, 0, -1); }, "`anonymous-namespace'::preprotmean2d",
         "Invalid parameter - spacing must be > 0 "},
        {"image complex", [&] { CImage r(IMAGE_GREY_F, s); F3::Image2RotMean3d(r, c, 0, 1); }, k + "Image2RotMean3d", "Invalid input image type "},
        {"2d image depth 1", [&] { F2::Image2RotMean2d(f, depth1, 0, 1); }, k2 + "Image2RotMean2d", "Only two dimensional images."},
        {"cov depth 1", [&] { F3::Covariance2RotMean3d(f, depth1, depth1, 0, 1); }, k + "Covariance2RotMean3d",
         "Only three dimensional images."},
        {"cov sizes", [&] { F3::Covariance2RotMean3d(f, f, other, 0, 1); }, k + "Covariance2RotMean3d", "Image sizes must coincide "},
        {"cov result", [&] { F3::Covariance2RotMean3d(g8, f, f, 0, 1); }, k + "Covariance2RotMean3d",
         "Output image must be of type ::IMAGE_GREY_F "},
        {"autocov size", [&] { F3::Autocovariance2RotMean3d(other, f, 0, 1); }, k + "Autocovariance2RotMean3d",
         "Wrong result image size - image sizes must coincide "},
        {"bartlett result first", [&] { F3::BartlettSpectrum2RotMean3d(g8, g8, 0, 1); }, k + "BartlettSpectrum2RotMean3d",
         "Output image must be of type ::IMAGE_GREY_F "},
        {"bartlett input", [&] { F3::BartlettSpectrum2RotMean3d(f, g8, 0, 1); }, k + "BartlettSpectrum2RotMean3d", "Invalid input image "},
        {"bartlett dimension", [&] { F3::BartlettSpectrum2RotMean3d(f, depth1, 0, 1); }, k + "BartlettSpectrum2RotMean3d",
         "Only three dimensional images."},
        {"bartlett factor", [&] { F3::BartlettSpectrum2RotMean3d(f, bin, 0, 0); }, k + "BartlettSpectrum2RotMean3d",
         "Invalid parameter - spacing must be > 0 "},
    });
    // A type outside the served ones is refused after the result was resized and cleared.
    auto result = MakeImage<float>(IMAGE_GREY_F, s, {7.f});
    EXPECT_EQ(Thrown([&] { F3::Image2RotMean3d(*result, c, 0, 1); }).message, "Invalid input image type ");
    // The three bins were already laid out from the extents 4 x 3 x 2 when the pixel type was
    // found to be unusable.
    EXPECT_TRUE(result->Size() == CSize(3, 1, 1));
    EXPECT_EQ(Pixels<float>(*result), std::vector<float>(3, 0.f));
    // The record is left out on a refusal, so the input image does not claim means that were never
    // computed.
    EXPECT_EQ(c.Attributes().Entry("RotationMeans"), nullptr);
}

}  // namespace

}  // namespace fftstatisticstest
