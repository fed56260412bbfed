// The tool "Spectral": the power spectrum of a real image and of the FFT
// tool's complex output against numpy, the library's routines for the other
// operations, the tests of the operations' inputs, histories, "MINMAX",
// labels, and the refusals (an unknown operation among them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ToolInputs.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "telvtest/XeloRawExchange.h"
#include "Xelo/Algorithm/FFT/Fft2d.h"
#include "Xelo/Algorithm/FFT/Fft3d.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"
#include "CancelledRuns.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/ExceptionMatchers.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueMap.h"

namespace spectralplugintest {

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using xelotest::History;
using xelotest::Str;
using u8 = std::uint8_t;

CPluginRunner Spectral(std::unique_ptr<CImage> image, const std::string& operation,
                       std::optional<std::string> label = std::string("scan")) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Spectral");
    run.SetImage(std::move(image), label);
    run.SetParameter("operation", Str(operation));
    // The input tests read the operation of the last update.
    run.Update();
    return run;
}

std::unique_ptr<CImage> Noise(const CSize& size, IImage::CType const& type = IMAGE_GREY_8, int top = 255) {
    std::mt19937 rng(102);
    std::uniform_int_distribution<int> g(0, top);
    std::vector<u8> v(size.x * size.y * (size.Dim() == 3 ? size.z : 1));
    for (auto& x : v) x = static_cast<u8>(g(rng));
    return MakeImage<u8>(type, size, v);
}

std::vector<double> MinMax(const CImage& image) {
    CValueVector v;
    if (!CZarnHeaderTools::GetMetaInfo(image, "MINMAX", v)) return {};
    return {v.Entry(CValue_Key(0))->Double(), v.Entry(CValue_Key(1))->Double()};
}

TEST(SpectralPlugin, PowerSpectrumOfRealAndTransformedImagesAgreesWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    xelotest::CRawExchange ex;
    int lines = 0;
    for (const CSize& size : {CSize(9, 8), CSize(6, 7, 5)}) {
        auto input = Noise(size);
        const std::string in = ex.Write("in" + std::to_string(lines), *input);
        const std::string dims = "\t" + std::to_string(size.x) + "\t" + std::to_string(size.y) + "\t" +
                                 std::to_string(size.Dim() == 3 ? size.z : 1) + "\t";
        CPluginRunner direct = Spectral(std::make_unique<CImage>(*input), "powerspectrum");
        ASSERT_TRUE(direct.Run());
        EXPECT_EQ(direct.Output().Type(), IMAGE_GREY_F);
        EXPECT_EQ(MinMax(direct.Output()).size(), 2u);
        ex.Line("power" + dims + in + "\t" + ex.Write("direct" + std::to_string(lines), direct.Output()));

        CPluginRunner fft = CPluginRunner::ByName("algpak_xelo::FFT");
        fft.SetImage(std::make_unique<CImage>(*input));
        fft.SetParameter("direction", new CValueLong(1));
        ASSERT_TRUE(fft.Run());
        CPluginRunner viaFft = Spectral(std::make_unique<CImage>(fft.Output()), "powerspectrum");
        ASSERT_TRUE(viaFft.Run());
        ex.Line("power" + dims + in + "\t" + ex.Write("viafft" + std::to_string(lines), viaFft.Output()));
        const std::string h = History(viaFft.Output());
        EXPECT_EQ(h.substr(h.size() - 14), "powerspectrum ");
        lines += 2;
    }
    const auto r = ex.RunScript(std::string(TELV_TEST_SOURCE_DIR) + "/crosscheck_spectral.py");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("checked " + std::to_string(lines) + " results, 0 mismatches"), std::string::npos)
        << r.output;
}

TEST(SpectralPlugin, OperationsEqualTheLibraryRoutines) {
    auto input = Noise(CSize(7, 6, 5));
    CImage expected(IMAGE_GREY_F, input->Size(), CSize(0, 0, 0));
    Xelo::CFastFourierTransformation::Autocovariance3d(expected, *input);
    CPluginRunner cov = Spectral(std::make_unique<CImage>(*input), "autocovariance", std::nullopt);
    ASSERT_TRUE(cov.Run());
    EXPECT_EQ(Pixels<float>(cov.Output()), Pixels<float>(expected));
    EXPECT_EQ(cov.OutputLabel(), "autocovariance");

    // "cov2bartlettsp" accepts the autocovariance result, not the plain image; "bartlettsp" a binary image.
    EXPECT_TRUE(Spectral(std::make_unique<CImage>(cov.Output()), "cov2bartlettsp").Test());
    EXPECT_FALSE(Spectral(std::make_unique<CImage>(*input), "cov2bartlettsp").Test());
    EXPECT_FALSE(Spectral(std::make_unique<CImage>(*input), "bartlettsp").Test());
    EXPECT_TRUE(Spectral(Noise(CSize(6, 6), IMAGE_BINARY_FG, 1), "bartlettsp").Test());

    // Covariance with a second image.
    auto second = Noise(CSize(7, 6, 5), IMAGE_GREY_8, 9);
    CImage cexpected(IMAGE_GREY_F, input->Size(), CSize(0, 0, 0));
    Xelo::CFastFourierTransformation::Covariance3dperiodic(cexpected, *input, *second);
    CPluginRunner pair = Spectral(std::make_unique<CImage>(*input), "covarianceperiodic");
    pair.SetImageParameter("Image2", std::move(second));
    pair.Update();
    ASSERT_TRUE(pair.Run());
    EXPECT_EQ(Pixels<float>(pair.Output()), Pixels<float>(cexpected));
}

// Bartlett spectra, the removal of the central component and the plain
// (non-periodic) covariance and convolution, in 2-D and 3-D, through the tool
// and by the library's routines called directly.
TEST(SpectralPlugin, BartlettRemoveCcAndPlainConvolutionEqualTheLibrary) {
    using F3 = Xelo::CFastFourierTransformation;
    using F2 = Xelo::CFastFourierTransformation2d;
    struct Case {
        const char* op;
        bool three;
    };
    for (const Case& c : {Case{"bartlettsp", false}, Case{"bartlettsp", true}, Case{"cov2bartlettsp", false},
                          Case{"cov2bartlettsp", true}, Case{"removecc", false}, Case{"removecc", true},
                          Case{"convolution", false}, Case{"convolution", true}, Case{"covariance", false},
                          Case{"covariance", true}}) {
        const std::string op = c.op;
        SCOPED_TRACE(op + (c.three ? " 3-D" : " 2-D"));
        const CSize size = c.three ? CSize(8, 7, 6) : CSize(10, 9);
        // The input each operation asks for.
        std::unique_ptr<CImage> input;
        if (op == "bartlettsp") {
            input = Noise(size, IMAGE_BINARY_FG, 1);
        } else if (op == "cov2bartlettsp") {
            // The tool's own autocovariance: the routine refuses an image
            // without the content type "Autocovariance", which must survive.
            auto binary = Noise(size, IMAGE_BINARY_FG, 1);
            CPluginRunner cov = Spectral(std::move(binary), "autocovariance");
            ASSERT_TRUE(cov.Run());
            input = std::make_unique<CImage>(cov.Output());
        } else if (op == "removecc") {
            CPluginRunner power = Spectral(Noise(size), "powerspectrum");
            ASSERT_TRUE(power.Run());
            input = std::make_unique<CImage>(power.Output());
        } else {
            input = Noise(size);
        }
        auto second = Noise(size, IMAGE_GREY_8, 7);

        auto expected = std::make_unique<CImage>(IMAGE_GREY_F, size, CSize(0, 0, 0));
        const CImage copy(*input);
        if (op == "bartlettsp") {
            c.three ? F3::BartlettSpectrum3d(*expected, copy) : F2::BartlettSpectrum2d(*expected, copy);
        } else if (op == "cov2bartlettsp") {
            c.three ? F3::BartlettSpectrumFromCovariance3d(*expected, copy)
                    : F2::BartlettSpectrumFromCovariance2d(*expected, copy);
        } else if (op == "removecc") {
            expected = std::make_unique<CImage>(copy);
            c.three ? F3::RemoveCC(*expected) : F2::RemoveCC2d(*expected);
        } else if (op == "convolution") {
            c.three ? F3::Convolution3d(*expected, copy, *second) : F2::Convolution2d(*expected, copy, *second);
        } else {
            c.three ? F3::Covariance3d(*expected, copy, *second) : F2::Covariance2d(*expected, copy, *second);
        }

        CPluginRunner run = Spectral(std::move(input), op);
        run.SetImageParameter("Image2", std::move(second));
        run.Update();
        ASSERT_TRUE(run.Run());
        const CImage& out = run.Output();
        EXPECT_EQ(out.Type(), IMAGE_GREY_F);
        EXPECT_EQ(out.Size(), expected->Size());
        const std::vector<float> got = Pixels<float>(out), want = Pixels<float>(*expected);
        EXPECT_EQ(got, want);
        const std::string h = History(out);
        EXPECT_EQ(h.substr(h.size() - op.size() - 1), op + " ");
        ASSERT_FALSE(got.empty());
        const auto [lo, hi] = std::minmax_element(got.begin(), got.end());
        EXPECT_EQ(MinMax(out), (std::vector<double>{*lo, *hi}));
        if (op == "removecc") {
            // Only the central value changed: it became its neighbour at x - 1.
            const std::vector<float> before = Pixels<float>(copy);
            const std::int64_t nz = c.three ? size.z : 1;
            const std::int64_t centre = size.x / 2 + size.x * (size.y / 2 + size.y * (nz / 2));
            for (std::size_t i = 0; i < got.size(); ++i)
                EXPECT_EQ(got[i], static_cast<std::int64_t>(i) == centre ? before[centre - 1] : before[i]) << i;
        }
        if (op == "bartlettsp") {
            // Odd extents: one less along the even axes.
            EXPECT_EQ(out.Size().x, size.x - 1);
            EXPECT_EQ(out.Size().y, size.y);
        }
    }
}

TEST(SpectralPlugin, Refusals) {
    CPluginRunner none = Spectral(Noise(CSize(4, 4)), "covariance");
    ASSERT_TRUE(none.Test());
    none.Update();
    EXPECT_EQ(xelotest::Failure([&] { none.GetData(); }), "SpectralPlugin|No second image specified ");
    CPluginRunner sizes = Spectral(Noise(CSize(4, 4)), "convolution");
    sizes.SetImageParameter("Image2", Noise(CSize(4, 5)));
    sizes.Update();
    EXPECT_EQ(xelotest::Failure([&] { sizes.GetData(); }), "SpectralPlugin|Images must have the same size ");
    // An unknown operation is refused rather than handing out an unwritten image.
    CPluginRunner unknown = Spectral(Noise(CSize(4, 4)), "sharpen");
    unknown.SetImageParameter("Image2", Noise(CSize(4, 4)));
    unknown.Update();
    EXPECT_EQ(xelotest::Failure([&] { unknown.GetData(); }), "SpectralPlugin|Unknown operation 'sharpen' ");
    EXPECT_EQ(unknown.OutputCount(), 0u);
    // Complex images only for the spectra and the extraction; "removecc" needs float.
    auto complex = std::make_unique<CImage>(IMAGE_COMPLEX_F, CSize(4, 4), CSize(0, 0, 0));
    EXPECT_FALSE(Spectral(std::make_unique<CImage>(*complex), "autocovariance").Test());
    EXPECT_TRUE(Spectral(std::make_unique<CImage>(*complex), "extractimag").Test());
    EXPECT_FALSE(Spectral(Noise(CSize(4, 4)), "extractreal").Test());
    EXPECT_FALSE(Spectral(Noise(CSize(4, 4)), "removecc").Test());
    EXPECT_FALSE(Spectral(MakeImage<u8>(IMAGE_GREY_8, CSize(4), std::vector<u8>(4)), "powerspectrum").Test());
    CPluginRunner real = Spectral(std::move(complex), "extractreal");
    ASSERT_TRUE(real.Run());
    EXPECT_EQ(real.Output().Type(), IMAGE_GREY_F);
}

// A transform takes every pixel into every value: an image holding NaN or an
// infinity is refused with the count of such pixels, by the FFT tool and by
// the spectral operations that transform; those that work pixel by pixel on
// a transformed (complex) image still run.
TEST(SpectralPlugin, TransformsRefuseNonFinitePixels) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::string refusal = "pixel(s) that are NaN or infinite; the Fourier transform takes finite values only.";
    using C = std::complex<float>;
    struct Case {
        const char* tool;       // "FFT" or a spectral operation
        std::int32_t direction;  // of the FFT tool
        bool complex;
        std::vector<float> odd;  // the odd values written into the image
        const char* refused;     // "" : runs
    };
    const Case cases[] = {
        {"FFT", 1, false, {nan}, "1 "},          {"FFT", 1, false, {inf, -inf, nan}, "3 "},
        {"FFT", -1, true, {inf}, "1 "},          {"FFT", 1, false, {}, ""},
        {"powerspectrum", 0, false, {nan}, "1 "}, {"autocovariance", 0, false, {-inf, inf}, "2 "},
        {"logmagnitude", 0, false, {inf}, "1 "}, {"phase", 0, false, {-inf}, "1 "},
        {"powerspectrum", 0, true, {nan}, ""},   {"extractreal", 0, true, {inf}, ""},
        {"removecc", 0, false, {nan}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + std::to_string(c.direction) + " " + std::to_string(c.odd.size()));
        std::unique_ptr<CImage> image;
        if (c.complex) {
            std::vector<C> v(8 * 8 * 4, C(1, 2));
            for (std::size_t i = 0; i < c.odd.size(); ++i) v[5 + 7 * i] = C(1, c.odd[i]);
            image = MakeImage<C>(IMAGE_COMPLEX_F, CSize(8, 8, 4), v);
        } else {
            std::vector<float> v(8 * 8 * 4);
            for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 13);
            for (std::size_t i = 0; i < c.odd.size(); ++i) v[5 + 7 * i] = c.odd[i];
            image = MakeImage<float>(IMAGE_GREY_F, CSize(8, 8, 4), v);
        }
        const bool fft = std::string(c.tool) == "FFT";
        CPluginRunner run = CPluginRunner::ByName(fft ? "algpak_xelo::FFT" : "algpak_xelo::Spectral");
        run.SetImage(std::move(image), "scan");
        if (fft)
            run.SetParameter("direction", new CValueLong(c.direction));
        else
            run.SetParameter("operation", Str(c.tool));
        // The test reads the operation of the last update.
        run.Update();
        ASSERT_TRUE(run.Test());
        run.Update();
        const std::string failure = xelotest::Failure([&] { run.GetData(); });
        if (*c.refused) {
            EXPECT_NE(failure.find("The image holds " + std::string(c.refused) + refusal), std::string::npos)
                << failure;
            EXPECT_EQ(run.OutputCount(), 0u);
        } else {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(run.OutputCount(), 1u);
        }
    }
}

// Values near the top of the float range: the transforms' sums would
// overflow in float (FLT_MAX - FLT_MAX giving inf - inf = NaN) where the
// results are finite. A volume times 2^50 (its transform's bound beyond the
// float's) gives exactly the results of the volume times 2^50 (2^100 for
// powers and covariances), and alternating +-FLT_MAX gives inf only at the
// one frequency whose power float cannot hold.
TEST(SpectralPlugin, ValuesNearTheTopOfTheFloatRangeGiveTheirExactResults) {
    constexpr float fmax = std::numeric_limits<float>::max();
    auto run = [](std::unique_ptr<CImage> image, const std::string& tool) {
        const bool fft = tool == "FFT";
        CPluginRunner r = CPluginRunner::ByName(fft ? "algpak_xelo::FFT" : "algpak_xelo::Spectral");
        r.SetImage(std::move(image), "scan");
        if (fft) r.SetParameter("direction", new CValueLong(1));
        else r.SetParameter("operation", Str(tool));
        r.Update();
        EXPECT_TRUE(r.Test()) << tool;
        r.Update();
        EXPECT_EQ(xelotest::Failure([&] { r.GetData(); }), "") << tool;
        return r;
    };
    // The values of a float or complex result, both parts of a complex one.
    auto values = [](const CImage& image) {
        std::vector<double> out;
        if (image.Type() == IMAGE_COMPLEX_F) {
            for (const std::complex<float>& c : Pixels<std::complex<float>>(image)) {
                out.push_back(c.real());
                out.push_back(c.imag());
            }
        } else {
            for (const float v : Pixels<float>(image)) out.push_back(v);
        }
        return out;
    };

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> g(-100.0f, 100.0f);
    std::vector<float> plain(6 * 7 * 5);
    for (float& v : plain) v = g(rng);
    std::vector<float> large(plain);
    for (float& v : large) v = std::ldexp(v, 50);
    struct Case {
        const char* tool;
        int degree;  // the result scales with the values to this power
    };
    for (const Case& c : {Case{"FFT", 1}, Case{"powerspectrum", 2}, Case{"magnitude", 1}, Case{"phase", 0},
                          Case{"autocovariance", 2}}) {
        SCOPED_TRACE(c.tool);
        CPluginRunner a = run(MakeImage<float>(IMAGE_GREY_F, CSize(6, 7, 5), plain), c.tool);
        CPluginRunner b = run(MakeImage<float>(IMAGE_GREY_F, CSize(6, 7, 5), large), c.tool);
        if (a.OutputCount() != 1 || b.OutputCount() != 1) continue;
        const std::vector<double> want = values(a.Output()), got = values(b.Output());
        ASSERT_EQ(got.size(), want.size());
        std::size_t off = 0;
        for (std::size_t i = 0; i < want.size(); ++i) off += got[i] == std::ldexp(want[i], 50 * c.degree) ? 0 : 1;
        EXPECT_EQ(off, 0u) << "of " << want.size() << " values differ from the plain volume's times 2^"
                           << 50 * c.degree;
    }
    // The Bartlett spectrum of an autocovariance near the top of the float
    // range (positive values at 2^57: covariances near 1e38, whose
    // transform's sums leave the float range): that of the plain volume's,
    // taken back by 2^114.
    {
        auto bartlett = [&](const std::vector<float>& v) {
            CPluginRunner cov = run(MakeImage<float>(IMAGE_GREY_F, CSize(6, 7, 5), v), "autocovariance");
            EXPECT_EQ(cov.OutputCount(), 1u);
            if (cov.OutputCount() != 1) return std::vector<float>();
            // (The tool marks the autocovariance of binary volumes only.)
            auto covariance = std::make_unique<CImage>(cov.Output());
            CZarnHeaderTools::SetContentType(*covariance, CZarnHeaderTools::c_sContentTypeAutocovariance.c_str(), 0);
            CPluginRunner b = run(std::move(covariance), "cov2bartlettsp");
            return b.OutputCount() == 1 ? Pixels<float>(b.Output()) : std::vector<float>();
        };
        std::uniform_real_distribution<float> positive(50.0f, 100.0f);
        std::vector<float> base(plain.size()), top(plain.size());
        for (std::size_t i = 0; i < base.size(); ++i) top[i] = std::ldexp(base[i] = positive(rng), 57);
        const std::vector<float> want = bartlett(base), got = bartlett(top);
        ASSERT_EQ(got.size(), want.size());
        ASSERT_FALSE(want.empty());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], std::ldexp(want[i], 114)) << i;

        // A covariance of one power of two everywhere whose spectrum at 0
        // (the sum of the covariance over the odd grid the spectrum takes)
        // lies beyond float, while the Bartlett spectrum there, that over
        // the root of the grid's count, is a float; every other frequency
        // gives 0.
        CPluginRunner cov = run(MakeImage<float>(IMAGE_GREY_F, CSize(3, 4, 3), std::vector<float>(36, 1.0f)),
                                "autocovariance");
        ASSERT_EQ(cov.OutputCount(), 1u);
        auto flat = std::make_unique<CImage>(cov.Output());
        CZarnHeaderTools::SetContentType(*flat, CZarnHeaderTools::c_sContentTypeAutocovariance.c_str(), 0);
        const CSize n = flat->Size();
        const std::int64_t count = (n.x - 1 + n.x % 2) * (n.y - 1 + n.y % 2) * (n.z - 1 + n.z % 2);
        const float root = std::sqrt(static_cast<float>(count));
        const float c = std::ldexp(1.0f, std::ilogb(fmax / root) - 1);
        ASSERT_GT(static_cast<double>(c) * static_cast<double>(count), static_cast<double>(fmax));
        for (std::int64_t z = 0; z < n.z; ++z)
            for (std::int64_t y = 0; y < n.y; ++y)
                for (std::int64_t x = 0; x < n.x; ++x) telvtest::At<float>(*flat, x, y, z) = c;
        CPluginRunner flatRun = run(std::move(flat), "cov2bartlettsp");
        ASSERT_EQ(flatRun.OutputCount(), 1u);
        const std::vector<float> spectrum = Pixels<float>(flatRun.Output());
        ASSERT_EQ(spectrum.size(), static_cast<std::size_t>(count));
        const float top0 = std::ldexp(static_cast<float>(count) / root, std::ilogb(c));
        EXPECT_EQ(*std::max_element(spectrum.begin(), spectrum.end()), top0);
        EXPECT_EQ(std::count_if(spectrum.begin(), spectrum.end(), [&](float v) { return !(std::fabs(v) <= 1e-6f * top0); }),
                  1);
    }
    // The inverse transform of a spectrum whose parts reach 2^116 and more
    // (its sums beyond the float range): that of the spectrum at 2^-116,
    // taken back.
    // The same of a spectrum of 8 x 2 x 2 whose parts are 0 but at x = 7 in
    // every row, the last of the half spectrum the transform takes, where
    // they are 2^11 and 2^10 (2^127 and 2^126 scaled): their sums along y
    // and z pass the float range.
    {
        CPluginRunner forward = run(MakeImage<float>(IMAGE_GREY_F, CSize(6, 7, 5), plain), "FFT");
        ASSERT_EQ(forward.OutputCount(), 1u);
        std::vector<std::complex<float>> late(8 * 2 * 2, {0.0f, 0.0f});
        for (std::size_t row = 0; row < 4; ++row) late[row * 8 + 7] = {2048.0f, 1024.0f};
        const struct {
            const char* name;
            CImage spectrum;
        } spectra[] = {
            {"a volume's transform", forward.Output()},
            {"large parts only in the second half of the rows",
             *MakeImage<std::complex<float>>(IMAGE_COMPLEX_F, CSize(8, 2, 2), late)},
        };
        for (const auto& k : spectra) {
            SCOPED_TRACE(k.name);
            auto inverse = [&](double scale) {
                auto spectrum = std::make_unique<CImage>(k.spectrum);
                const CSize n = spectrum->Size();
                for (std::int64_t z = 0; z < n.z; ++z)
                    for (std::int64_t y = 0; y < n.y; ++y)
                        for (std::int64_t x = 0; x < n.x; ++x) {
                            std::complex<float>& c = telvtest::At<std::complex<float>>(*spectrum, x, y, z);
                            c = {static_cast<float>(c.real() * scale), static_cast<float>(c.imag() * scale)};
                        }
                CPluginRunner r = CPluginRunner::ByName("algpak_xelo::FFT");
                r.SetImage(std::move(spectrum), "scan");
                r.SetParameter("direction", new CValueLong(-1));
                r.Update();
                EXPECT_EQ(xelotest::Failure([&] { r.GetData(); }), "");
                return r.OutputCount() == 1 ? Pixels<float>(r.Output()) : std::vector<float>();
            };
            const std::vector<float> want = inverse(1.0), got = inverse(std::ldexp(1.0, 116));
            ASSERT_EQ(got.size(), want.size());
            ASSERT_FALSE(want.empty());
            for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], std::ldexp(want[i], 116)) << i;
        }
    }
    // The logarithms of powers float cannot hold are taken in double.
    {
        CPluginRunner a = run(MakeImage<float>(IMAGE_GREY_F, CSize(6, 7, 5), plain), "powerspectrum");
        std::vector<float> huge(plain);
        for (float& v : huge) v = std::ldexp(v, 100);
        CPluginRunner b = run(MakeImage<float>(IMAGE_GREY_F, CSize(6, 7, 5), huge), "logpowerspectrum");
        if (a.OutputCount() == 1 && b.OutputCount() == 1) {
            const std::vector<float> power = Pixels<float>(a.Output()), log = Pixels<float>(b.Output());
            ASSERT_EQ(log.size(), power.size());
            for (std::size_t i = 0; i < power.size(); ++i) {
                const double want = std::log(1.0 + std::ldexp(static_cast<double>(power[i]), 200));
                EXPECT_NEAR(log[i], want, 1e-6 * want) << i;
            }
        }
    }

    // The spectra of a complex volume (the FFT tool's answer) whose parts
    // reach 2^100 and more, or lie between 2^62 (where their squares leave
    // float) and 2^100 (about 1e30): those of the volume at 2^-100 (2^-80),
    // taken back.
    {
        std::vector<std::complex<float>> c(8 * 2 * 2);
        for (std::size_t i = 0; i < c.size(); ++i) c[i] = {g(rng), g(rng)};
        // Parts of at least 1 in magnitude, so that 2^80 of them lie above 2^62.
        for (auto& x : c)
            x = {std::copysign(1.0f + std::fabs(x.real()), x.real()), std::copysign(1.0f + std::fabs(x.imag()), x.imag())};
        for (const int shift : {100, 80}) {
            std::vector<std::complex<float>> up(c);
            for (auto& x : up) x = {std::ldexp(x.real(), shift), std::ldexp(x.imag(), shift)};
            for (const Case& k : {Case{"powerspectrum", 2}, Case{"magnitude", 1}, Case{"phase", 0}}) {
                SCOPED_TRACE(std::string(k.tool) + " of a complex volume at 2^" + std::to_string(shift));
                CPluginRunner a = run(MakeImage<std::complex<float>>(IMAGE_COMPLEX_F, CSize(8, 2, 2), c), k.tool);
                CPluginRunner b = run(MakeImage<std::complex<float>>(IMAGE_COMPLEX_F, CSize(8, 2, 2), up), k.tool);
                if (a.OutputCount() != 1 || b.OutputCount() != 1) continue;
                const std::vector<float> want = Pixels<float>(a.Output()), got = Pixels<float>(b.Output());
                ASSERT_EQ(got.size(), want.size());
                for (std::size_t i = 0; i < want.size(); ++i) {
                    const double exact = std::ldexp(static_cast<double>(want[i]), shift * k.degree);
                    if (exact > fmax) EXPECT_TRUE(std::isinf(got[i])) << i;
                    else EXPECT_EQ(got[i], static_cast<float>(exact)) << i;
                }
            }
        }
    }

    // Alternating +-FLT_MAX: all the power lies at the highest frequency
    // (8 FLT_MAX^2 there, beyond float), none elsewhere; the transform there
    // is 8 FLT_MAX (inf), the magnitude sqrt(8) FLT_MAX (inf); the
    // autocovariance at lag k is (-1)^k FLT_MAX^2.
    // (The autocovariance takes volumes of more than one slice: 8 x 2 x 2,
    // alternating along x.)
    std::vector<float> alternating(8 * 2 * 2);
    for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 == 0 ? fmax : -fmax;
    for (const char* tool : {"powerspectrum", "magnitude", "logpowerspectrum", "FFT", "autocovariance"}) {
        SCOPED_TRACE(tool);
        const bool covariance = std::string(tool) == "autocovariance";
        const CSize size = covariance ? CSize(8, 2, 2) : CSize(8, 1, 1);
        CPluginRunner r = run(MakeImage<float>(IMAGE_GREY_F, size,
                                               std::vector<float>(alternating.begin(),
                                                                  alternating.begin() + size.Elements())),
                              tool);
        if (r.OutputCount() != 1) continue;
        const std::vector<double> v = values(r.Output());
        std::size_t nan = 0, inf = 0;
        for (const double x : v) {
            nan += std::isnan(x) ? 1 : 0;
            inf += std::isinf(x) ? 1 : 0;
        }
        EXPECT_EQ(nan, 0u);
        const std::string t = tool;
        if (t == "logpowerspectrum") {
            EXPECT_EQ(inf, 0u);
            EXPECT_NEAR(v[0], std::log(8.0) + 2 * std::log(static_cast<double>(fmax)), 1e-4);
        } else if (t == "autocovariance") {
            EXPECT_EQ(inf, v.size());
        } else {
            // The highest frequency sits at the centred result's first voxel.
            EXPECT_EQ(inf, 1u);
            EXPECT_TRUE(std::isinf(v[0]));
        }
        if (t != "autocovariance") {
            for (std::size_t i = t == "FFT" ? 2 : 1; i < v.size(); ++i) {
                EXPECT_LE(std::fabs(v[i]), 1e-30 * fmax) << i;
            }
        }
    }
}

// The power spectrum and the autocovariance on the run's sink (under
// "progress"): the transform's steps add up to its total, and the pass over
// the result that follows it (its range) asks once per slice; cancelled
// after each question of that run in turn, the tool ends with the cancel
// there, asks no more and hands out no document.
TEST(SpectralPlugin, EveryQuestionEndsTheRunWithoutADocument) {
    const CSize size(8, 6, 5);
    for (const char* operation : {"powerspectrum", "autocovariance"}) {
        SCOPED_TRACE(operation);
        auto make = [&](telvtest::RecordingProgress& progress) {
            CPluginRunner run = Spectral(Noise(size), operation);
            run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&progress));
            return run;
        };
        telvtest::RecordingProgress all;
        all.RecordIsCanceled(true);
        {
            CPluginRunner run = make(all);
            ASSERT_TRUE(run.Run()) << run.Errors();
            ASSERT_EQ(run.OutputCount(), 1u);
        }
        ASSERT_EQ(all.Count("Start"), 1);
        EXPECT_EQ(all.StepsDone(), all.Total());
        ASSERT_EQ(all.Count("Finish"), 1);
        const auto ops = all.Ops();
        const auto finish = std::find(ops.begin(), ops.end(), "Finish");
        EXPECT_GE(std::count(finish, ops.end(), "IsCanceled"), size.z) << "the pass over the result asks nothing";
        xelotest::ExpectEveryQuestionCancelsTheRun(make, all.Checks());
    }
}

}  // namespace

}  // namespace spectralplugintest
