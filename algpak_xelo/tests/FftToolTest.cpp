// The tool "FFT": forward and inverse transforms in 2-D and 3-D equal the
// library's transforms, one history entry each, the spacing taken to the
// frequency domain, the value ranges, labels, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "Xelo/Algorithm/FFT/Fft2d.h"
#include "Xelo/Algorithm/FFT/Fft3d.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using xelotest::History;
using C = std::complex<float>;
using u8 = std::uint8_t;

// An empty direction leaves the parameter unset, which differs from passing 0; an empty label lets
// the tool choose its default output label.
CPluginRunner Fft(std::unique_ptr<CImage> image, std::optional<std::int32_t> direction,
                  std::optional<std::string> label = std::string("scan")) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::FFT");
    run.SetImage(std::move(image), label);
    if (direction) run.SetParameter("direction", new CValueLong(*direction));
    return run;
}

// The fixed seed makes each call with the same size return the same pixels. The z size enters the
// pixel count for volumes only.
std::unique_ptr<CImage> Noise(const CSize& size) {
    std::mt19937 rng(101);
    std::uniform_int_distribution<int> g(0, 255);
    std::vector<u8> v(size.x * size.y * (size.Dim() == 3 ? size.z : 1));
    for (auto& x : v) x = static_cast<u8>(g(rng));
    auto image = MakeImage<u8>(IMAGE_GREY_8, size, v);
    // An earlier entry lets the tests see that the tool appends to the history instead of
    // replacing it.
    CZarnHeaderTools::AddToHistory(*image, "Load");
    CZarnHeaderTools::SetSpacing(*image, 0.5, 2.0, size.Dim() == 3 ? 4.0 : 0.0);
    return image;
}

// Returns the two numbers of a range entry, or an empty vector if the image has no such entry, so
// comparing with a filled vector also checks that the entry exists.
std::vector<double> Meta(const CImage& image, const char* name) {
    CValueVector v;
    if (!CZarnHeaderTools::GetMetaInfo(image, name, v)) return {};
    return {v.Entry(CValue_Key(0))->Double(), v.Entry(CValue_Key(1))->Double()};
}

TEST(FftTool, ForwardAndInverseEqualTheLibraryWithOneHistoryEntry) {
    for (const CSize& size : {CSize(8, 6), CSize(6, 5, 4)}) {
        const bool three = size.Dim() == 3;
        SCOPED_TRACE(three ? "3-D" : "2-D");
        auto input = Noise(size);
        // The reference spectrum comes from calling the library directly. The returned range holds
        // minimum and maximum of the real part at 0 and 1, and of the imaginary part at 2 and 3.
        CImage expected(IMAGE_COMPLEX_F, size, CSize(0, 0, 0));
        const auto range = three ? Xelo::CFastFourierTransformation::Fft3d(*input, expected)
                                 : Xelo::CFastFourierTransformation2d::Fft2d(*input, expected);

        // The tool gets a copy, because the input is still needed as the reference for the way
        // back.
        CPluginRunner forward = Fft(std::make_unique<CImage>(*input), 1);
        ASSERT_TRUE(forward.Run());
        const CImage& spectrum = forward.Output();
        EXPECT_EQ(spectrum.Type(), IMAGE_COMPLEX_F);
        // Compared without a tolerance: the tool has to deliver exactly the library's values.
        EXPECT_EQ(Pixels<C>(spectrum), Pixels<C>(expected));
        // A copy of the input with one entry added by hand; equal histories then prove that the
        // tool wrote exactly one. It gains the inverse's entry further down.
        CImage once(*input);
        CZarnHeaderTools::AddToHistory(once, "FFT");
        EXPECT_EQ(History(spectrum), History(once));
        EXPECT_EQ(Meta(spectrum, "MINMAX"), (std::vector<double>{range[0], range[1]}));
        EXPECT_EQ(Meta(spectrum, "MINMAXIMAG"), (std::vector<double>{range[2], range[3]}));
        double sx = 0, sy = 0, sz = 0;
        ASSERT_TRUE(CZarnHeaderTools::GetSpacing(spectrum, sx, sy, sz));
        // The frequency step is 2 pi / (pixels * spacing). For the 8 x 6 plane that is 2 pi / (8 *
        // 0.5) = 1.571 in x and 2 pi / (6 * 2.0) = 0.524 in y.
        EXPECT_NEAR(sx, 2 * M_PI / (size.x * 0.5), 1e-9);
        EXPECT_NEAR(sy, 2 * M_PI / (size.y * 2.0), 1e-9);
        EXPECT_EQ(forward.OutputLabel(), "scan");

        // Back: a float image equal to the input, with the input's spacing and one more entry.
        CPluginRunner back = Fft(std::make_unique<CImage>(spectrum), -1, std::nullopt);
        ASSERT_TRUE(back.Run());
        const CImage& image = back.Output();
        EXPECT_EQ(image.Type(), IMAGE_GREY_F);
        const auto values = Pixels<float>(image);
        const auto original = Pixels<u8>(*input);
        // The tolerance absorbs float rounding. The check also covers scaling, since an inverse
        // without the division by the number of pixels would return values too large by that
        // factor.
        for (std::size_t i = 0; i < values.size(); ++i) ASSERT_NEAR(values[i], original[i], 1e-3) << i;
        CZarnHeaderTools::AddToHistory(once, "InverseFFT");
        EXPECT_EQ(History(image), History(once));
        // The spectrum had an imaginary range; the real result must not carry it over.
        EXPECT_TRUE(Meta(image, "MINMAXIMAG").empty());
        EXPECT_NEAR(Meta(image, "MINMAX")[1], *std::max_element(original.begin(), original.end()), 1e-3);
        ASSERT_TRUE(CZarnHeaderTools::GetSpacing(image, sx, sy, sz));
        // The same formula applied to the spectrum's spacing leads back: 2 pi / (8 * 1.571) = 0.5.
        EXPECT_NEAR(sx, 0.5, 1e-6);
        EXPECT_EQ(back.OutputLabel(), "IFFTOutput") << back.Errors();
    }
}

TEST(FftTool, DirectionsAndRefusals) {
    // A fresh tool passes the test on a real image but refuses to run.
    CPluginRunner fresh = Fft(Noise(CSize(4, 4)), std::nullopt, std::nullopt);
    EXPECT_TRUE(fresh.Test());
    // Update() accepts the absent direction; the refusal comes from GetData(), and no output is
    // left behind.
    fresh.Update();
    EXPECT_EQ(xelotest::Failure([&] { fresh.GetData(); }),
              "CFFTPlugin|Invalid FFTPlugin Parameter: >0 --> forward, <0 --> inverse, ==0 --> undefined!");
    EXPECT_EQ(fresh.OutputCount(), 0u);

    CPluginRunner unlabelled = Fft(Noise(CSize(4, 4)), 1, std::nullopt);
    ASSERT_TRUE(unlabelled.Run());
    EXPECT_EQ(unlabelled.OutputLabel(), "FFTOutput");

    // Complex forward, real inverse and 1-D images fail the test (with the direction of the last update).
    auto complex = std::make_unique<CImage>(IMAGE_COMPLEX_F, CSize(4, 4), CSize(0, 0, 0));
    // Update() has to come first, since it hands the direction to the tool and Test() judges the
    // image against it.
    const auto tested = [](CPluginRunner run) {
        run.Update();
        return run.Test();
    };
    EXPECT_FALSE(tested(Fft(std::make_unique<CImage>(*complex), 1)));
    EXPECT_TRUE(tested(Fft(std::make_unique<CImage>(*complex), -1)));
    CPluginRunner real = Fft(Noise(CSize(4, 4)), -1);
    real.Update();
    EXPECT_FALSE(real.Test());
    // GetData() refuses the real image by itself, with its own message, even after Test() has
    // already said no.
    real.Update();
    EXPECT_EQ(xelotest::Failure([&] { real.GetData(); }), "CFFTPlugin|Need complex input for inverse DFT.");
    EXPECT_FALSE(tested(Fft(MakeImage<u8>(IMAGE_GREY_8, CSize(4), std::vector<u8>(4)), 1)));

    // Parameters without "direction" are refused; the direction stays.
    CPluginRunner missing = Fft(Noise(CSize(4, 4)), 1);
    // The first Update() stores direction 1. The second throws for lack of the parameter, and the
    // complex output of GetData() shows that the stored 1 still applies.
    missing.Update();
    missing.ClearParameters();
    missing.SetParameter("other", new CValueLong(1));
    EXPECT_ANY_THROW(missing.Update());
    missing.GetData();
    EXPECT_EQ(missing.Output().Type(), IMAGE_COMPLEX_F);

    // Without a focused document nothing is written and nothing raised.
    CPluginRunner none = CPluginRunner::ByName("algpak_xelo::FFT");
    none.ClearInput();
    none.SetParameter("direction", new CValueLong(1));
    none.Update();
    // An empty string from Failure means that nothing was thrown.
    EXPECT_EQ(xelotest::Failure([&] { none.GetData(); }), "");
    EXPECT_EQ(none.OutputCount(), 0u);
}

}  // namespace
