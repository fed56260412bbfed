// The tool "Spectral": the power spectrum of a real image and of the FFT
// tool's complex output against numpy, the library's routines for the other
// operations, the tests of the operations' inputs, histories, "MINMAX",
// labels, and the refusals (an unknown operation among them).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ToolInputs.h"
#include "ToolResults.h"
#include "XeloPluginRunner.h"
#include "XeloRawExchange.h"
#include "Xelo/Algorithm/FFT/Fft2d.h"
#include "Xelo/Algorithm/FFT/Fft3d.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"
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
using xelotest::Str;
using u8 = std::uint8_t;

// Builds a runner for the spectral tool with image, label and operation already set, and checks
// the tool's results and refusals through it. Pixel results are compared with an outside numpy
// script or with direct calls of the library routines; refusals are read from Test() or from the
// text of the exception that GetData() throws. The helper ends with an Update(), so a test that
// adds a second image afterwards has to update again before it computes. Expected images are
// computed before their inputs are moved into a runner.
CPluginRunner Spectral(std::unique_ptr<CImage> image, const std::string& operation,
                       std::optional<std::string> label = std::string("scan")) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Spectral");
    run.SetImage(std::move(image), label);
    run.SetParameter("operation", Str(operation));
    // The input tests read the operation of the last update.
    run.Update();
    return run;
}

// The generator starts from the same seed on each call, so equal arguments give equal pixels
// within one build. A different top gives different values, which is how a second image is made to
// differ from the first. A size that is not three-dimensional counts as one slice.
std::unique_ptr<CImage> Noise(const CSize& size, IImage::CType const& type = IMAGE_GREY_8, int top = 255) {
    std::mt19937 rng(102);
    std::uniform_int_distribution<int> g(0, top);
    std::vector<u8> v(size.x * size.y * (size.Dim() == 3 ? size.z : 1));
    for (auto& x : v) x = static_cast<u8>(g(rng));
    return MakeImage<u8>(type, size, v);
}

// Gives two values, or an empty vector when the image has no "MINMAX" entry. A size of 2 therefore
// proves only that the entry is there, not that its numbers are right.
std::vector<double> MinMax(const CImage& image) {
    CValueVector v;
    if (!CZarnHeaderTools::GetMetaInfo(image, "MINMAX", v)) return {};
    return {v.Entry(CValue_Key(0))->Double(), v.Entry(CValue_Key(1))->Double()};
}

TEST(SpectralTool, PowerSpectrumOfRealAndTransformedImagesAgreesWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    xelotest::CRawExchange ex;
    // Serves as both file name suffix and count of result lines. Each size writes two lines, so
    // the names end in 0 and then 2, and the final count is 4.
    int lines = 0;
    for (const CSize& size : {CSize(9, 8), CSize(6, 7, 5)}) {
        auto input = Noise(size);
        const std::string in = ex.Write("in" + std::to_string(lines), *input);
        const std::string dims = " " + std::to_string(size.x) + " " + std::to_string(size.y) + " " +
                                 std::to_string(size.Dim() == 3 ? size.z : 1) + " ";
        CPluginRunner direct = Spectral(std::make_unique<CImage>(*input), "powerspectrum");
        ASSERT_TRUE(direct.Run());
        EXPECT_EQ(direct.Output().Type(), IMAGE_GREY_F);
        EXPECT_EQ(MinMax(direct.Output()).size(), 2u);
        ex.Line("power" + dims + in + " " + ex.Write("direct" + std::to_string(lines), direct.Output()));

        CPluginRunner fft = CPluginRunner::ByName("algpak_xelo::FFT");
        fft.SetImage(std::make_unique<CImage>(*input));
        fft.SetParameter("direction", new CValueLong(1));
        ASSERT_TRUE(fft.Run());
        // The transformed image is complex, yet its line below names the original real input, so
        // both routes are held to the same numpy reference.
        CPluginRunner viaFft = Spectral(std::make_unique<CImage>(fft.Output()), "powerspectrum");
        ASSERT_TRUE(viaFft.Run());
        ex.Line("power" + dims + in + " " + ex.Write("viafft" + std::to_string(lines), viaFft.Output()));
        const std::string h = History(viaFft.Output());
        // The word and its trailing space make 14 characters. Only the end is compared, because
        // the history may begin with earlier steps. A history shorter than 14 would make substr
        // throw.
        EXPECT_EQ(h.substr(h.size() - 14), "powerspectrum ");
        lines += 2;
    }
    const auto r = ex.RunScript(std::string(TELV_TEST_SOURCE_DIR) + "/crosscheck_spectral.py");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The count is matched as well as the exit code, so a script that skipped lines and still
    // ended with 0 would fail here.
    EXPECT_NE(r.output.find("checked " + std::to_string(lines) + " results, 0 mismatches"), std::string::npos)
        << r.output;
}

TEST(SpectralTool, OperationsEqualTheLibraryRoutines) {
    auto input = Noise(CSize(7, 6, 5));
    CImage expected(IMAGE_GREY_F, input->Size(), CSize(0, 0, 0));
    Xelo::CFastFourierTransformation::Autocovariance3d(expected, *input);
    // Without an input label the tool is expected to label its output with the operation's name,
    // as checked below.
    CPluginRunner cov = Spectral(std::make_unique<CImage>(*input), "autocovariance", std::nullopt);
    ASSERT_TRUE(cov.Run());
    // Compared without tolerance: the tool must hand out the routine's floats unchanged.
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
    // Has to come before the move of the second image below, which leaves the pointer empty.
    Xelo::CFastFourierTransformation::Covariance3dperiodic(cexpected, *input, *second);
    CPluginRunner pair = Spectral(std::make_unique<CImage>(*input), "covarianceperiodic");
    pair.SetImageParameter("Image2", std::move(second));
    pair.Update();
    ASSERT_TRUE(pair.Run());
    EXPECT_EQ(Pixels<float>(pair.Output()), Pixels<float>(cexpected));
}

TEST(SpectralTool, Refusals) {
    CPluginRunner none = Spectral(Noise(CSize(4, 4)), "covariance");
    // The missing second image does not fail the input test; it is reported only when the data are
    // computed.
    ASSERT_TRUE(none.Test());
    none.Update();
    EXPECT_EQ(xelotest::Failure([&] { none.GetData(); }), "SpectralPlugin|No second image specified ");
    CPluginRunner sizes = Spectral(Noise(CSize(4, 4)), "convolution");
    sizes.SetImageParameter("Image2", Noise(CSize(4, 5)));
    sizes.Update();
    EXPECT_EQ(xelotest::Failure([&] { sizes.GetData(); }), "SpectralPlugin|Images must have the same size ");
    // An unknown operation is refused rather than handing out an unwritten image.
    CPluginRunner unknown = Spectral(Noise(CSize(4, 4)), "sharpen");
    // With a second image of matching size in place, the operation's name is the only thing left
    // to refuse.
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

}  // namespace
