// The Gauss and partial-derivative tools' work: scipy and finite-difference
// oracles, attributes of the result, refusals before any image is made, and
// the pixel-type dispatch of Copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "MeasurementToolsTestUtil.h"
#include "algpak_zarnlib/MeasurementTools/FilterDrivers.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"

namespace filterdriverstest {

using namespace TELV;

namespace {

// Runs the Gauss filter, the partial derivative and the typed copy on small generated images and
// checks both pixels and header attributes of the results. For the numerical checks, input and
// output are written as raw files, and a Python oracle answers with a few words that the test
// parses. The small helpers read history and value range back from the header, or turn a thrown
// exception into a string, so that refusals can be compared like ordinary values.
std::string History(const CImage& image) {
    std::string h;
    CZarnHeaderTools::GetHistory(image, h);
    return h;
}

// A missing attribute is reported without stopping the test, and an entry count other than 2 gives
// an empty vector. Callers must therefore assert the size before they index the result.
std::vector<double> MinMax(const CImage& image) {
    CValueVector v;
    EXPECT_TRUE(CZarnHeaderTools::GetMetaInfo(image, "MINMAX", v));
    if (v.size() != 2) return {};
    return {v.Entry(0)->Double(), v.Entry(1)->Double()};
}

// "function: message" of what the call throws.
template <class F>
std::string Refusal(F&& f) {
    // The capture lasts as long as the call and keeps its trace out of the test log.
    telvtest::StreamCapture trace(std::cout);
    try {
        f();
    } catch (const CException& e) {
        return e.FormattedWhat();
    }
    // The text doubles as an expected value where a call has to succeed. Exceptions of other types
    // are not caught and reach the test framework.
    return "(nothing thrown)";
}

bool EndsWith(const std::string& s, const std::string& tail) {
    // The length test must come first: for a shorter s the unsigned subtraction would wrap around,
    // and compare would throw out_of_range.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(GaussFilterWork, MatchesScipyInTheInteriorAndKeepsSpacing) {
    TELV_REQUIRE_PYTHON("numpy,scipy");
    telvtest::TempDir dir;
    const CSize size(32, 28, 24);
    std::mt19937 rng(102);
    std::uniform_int_distribution<int> any(0, 60000);
    std::vector<std::uint16_t> v(size.Volume());
    for (auto& e : v) e = static_cast<std::uint16_t>(any(rng));
    auto src = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, size, v);
    // The spacing differs in z on purpose. The oracle is given sigma 1.5 and the extents but no
    // spacing, so the filter has to count sigma in pixels along every axis.
    CZarnHeaderTools::SetSpacing(*src, 0.5, 0.5, 2.0);
    CZarnHeaderTools::AddToHistory(*src, "loaded");
    std::unique_ptr<CImage> out;
    {
        telvtest::StreamCapture trace(std::cout);
        out = zarn::GaussFiltered(*src, 1.5);
    }
    // The source has 16-bit pixels, yet the result must be float, since smoothing yields
    // fractions.
    ASSERT_TRUE(out->Type() == IMAGE_GREY_F);
    EXPECT_EQ(out->Size().ToString(), "(32,28,24)");
    double sx = 0, sy = 0, sz = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*out, sx, sy, sz));
    EXPECT_EQ(sx, 0.5);
    EXPECT_EQ(sy, 0.5);
    EXPECT_EQ(sz, 2.0);
    const std::string history = History(*out);
    EXPECT_NE(history.find("loaded"), std::string::npos) << history;
    // The earlier entry must survive and the new one must follow it at the very end.
    EXPECT_TRUE(EndsWith(history, "gaussian(sigma=1.5)")) << history;

    const std::string in = dir.File("in.raw"), ours = dir.File("ours.raw");
    mtools::WriteRaw(in, v);
    mtools::WriteRaw(ours, telvtest::Pixels<float>(*out));
    const std::vector<std::string> w = mtools::Words(mtools::Oracle(
        {"gauss", "uint16", std::to_string(size.x), std::to_string(size.y), std::to_string(size.z), in, "1.5", ours}));
    ASSERT_EQ(w.size(), 3u);
    // The limit is absolute, 0.02 on values that run up to 60000.
    EXPECT_LT(std::stod(w[0]), 0.02);
    const std::vector<double> mm = MinMax(*out);
    ASSERT_EQ(mm.size(), 2u);
    // The comparison is exact, so the oracle has to print its numbers with enough digits to be
    // parsed back to the same double.
    EXPECT_EQ(mm[0], std::stod(w[1]));
    EXPECT_EQ(mm[1], std::stod(w[2]));
}

TEST(GaussFilterWork, SourceWithoutSpacingGetsUnitSpacingAndHistories) {
    auto src = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(5, 5, 5), {1.0f, 4.0f});
    // Sigma appears in its shortest form, 1 and not 1.000000. The source has no history of its
    // own, so this entry must be the entire text.
    for (const auto& [sigma, text] : {std::pair{1.0, "gaussian(sigma=1)"}, std::pair{0.25, "gaussian(sigma=0.25)"}}) {
        telvtest::StreamCapture trace(std::cout);
        std::unique_ptr<CImage> out = zarn::GaussFiltered(*src, sigma);
        double sx = 0, sy = 0, sz = 0;
        ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*out, sx, sy, sz));
        EXPECT_EQ(sx + sy + sz, 3.0);
        EXPECT_EQ(History(*out), text);
    }
}

TEST(GaussFilterWork, RefusesBeforeAnyImageIsMade) {
    auto volume = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 4, 4), {1});
    auto plane = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 4), {1});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In each row a single thing is wrong: the plane comes with a valid sigma, and the bad sigmas
    // come with a proper volume. Infinity is greater than 0, and NaN compares false with
    // everything, so a plain "sigma <= 0" test would let both through.
    const struct {
        const CImage* image;
        double sigma;
        const char* text;
    } cases[] = {
        {plane.get(), 1.0, "GaussFilterPlugin: Gauss filter only supports 3d images, current image is 2d."},
        {volume.get(), 0.0, "GaussFilterPlugin: Sigma must be a finite number greater than 0, but is 0."},
        {volume.get(), -1.5, "GaussFilterPlugin: Sigma must be a finite number greater than 0, but is -1.5."},
        {volume.get(), nan, "GaussFilterPlugin: Sigma must be a finite number greater than 0, but is nan."},
        {volume.get(), inf, "GaussFilterPlugin: Sigma must be a finite number greater than 0, but is inf."},
    };
    for (const auto& c : cases) EXPECT_EQ(Refusal([&] { zarn::GaussFiltered(*c.image, c.sigma); }), c.text);
}

TEST(PartialDerivativeWork, OrdersPerAxisAgainstFiniteDifferences) {
    TELV_REQUIRE_PYTHON("numpy");
    telvtest::TempDir dir;
    const CSize size(12, 10, 9);
    std::mt19937 rng(103);
    std::uniform_real_distribution<float> any(-10.0f, 10.0f);
    std::vector<float> v(size.Volume());
    for (auto& e : v) e = any(rng);
    // No spacing is set on this source, and the derivative must accept it all the same.
    auto src = telvtest::MakeImage<float>(IMAGE_GREY_F, size, v);
    const std::string in = dir.File("in.raw"), ours = dir.File("ours.raw");
    mtools::WriteRaw(in, v);
    // Covers single, repeated and mixed orders on the three axes. The last entry asks for no
    // derivative at all.
    const int orders[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, 2, 1}, {1, 1, 1}, {3, 0, 2}, {0, 0, 0}};
    for (const auto& o : orders) {
        SCOPED_TRACE(std::to_string(o[0]) + "," + std::to_string(o[1]) + "," + std::to_string(o[2]));
        std::unique_ptr<CImage> out;
        {
            telvtest::StreamCapture trace(std::cout);
            out = zarn::PartialDerivativeOf(*src, o[0], o[1], o[2]);
        }
        ASSERT_TRUE(out->Type() == IMAGE_GREY_F);
        const std::vector<float> px = telvtest::Pixels<float>(*out);
        // The same file is overwritten in each round. That works because the oracle runs and
        // answers before the next round begins.
        mtools::WriteRaw(ours, px);
        const std::vector<std::string> w = mtools::Words(mtools::Oracle(
            {"deriv", std::to_string(size.x), std::to_string(size.y), std::to_string(size.z), in,
             std::to_string(o[0]), std::to_string(o[1]), std::to_string(o[2]), ours}));
        ASSERT_EQ(w.size(), 2u);
        // The tolerance grows with the second word the oracle returns but never drops below 1e-5.
        // If that word is 50, a deviation of 5e-4 is accepted.
        EXPECT_LE(std::stod(w[0]), 1e-5 * std::max(1.0, std::stod(w[1])));
        const std::vector<double> mm = MinMax(*out);
        ASSERT_EQ(mm.size(), 2u);
        // Float pixels widen to double without loss, so the stored range can be compared exactly
        // with the extremes of the actual pixels.
        EXPECT_EQ(mm[0], *std::min_element(px.begin(), px.end()));
        EXPECT_EQ(mm[1], *std::max_element(px.begin(), px.end()));
        EXPECT_EQ(History(*out), "partderiv(" + std::to_string(o[0]) + "," + std::to_string(o[1]) + "," +
                                     std::to_string(o[2]) + ")");
    }
}

TEST(PartialDerivativeWork, IsotropyAndOrderRefusals) {
    // Both lambdas return an owning pointer. In the calls below that temporary lives until the end
    // of the full expression, so the dereferenced image outlasts the derivative call.
    auto volume = [](double sx, double sy, double sz) {
        auto img = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4, 4, 4), {1.0f});
        CZarnHeaderTools::SetSpacing(*img, sx, sy, sz);
        return img;
    };
    auto plane = [](double sx, double sy, double sz) {
        auto img = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4, 4), {1.0f});
        CZarnHeaderTools::SetSpacing(*img, sx, sy, sz);
        return img;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string iso = "PartialDerivativePlugin: Only isotropic pixels are supported, but spacing is ";
    EXPECT_EQ(Refusal([&] { zarn::PartialDerivativeOf(*volume(1, 1, 2), 1, 1, 1); }), iso + "(1.000000,1.000000,2.000000).");
    EXPECT_EQ(Refusal([&] { zarn::PartialDerivativeOf(*volume(1, 2, 2), 1, 1, 1); }), iso + "(1.000000,2.000000,2.000000).");
    // NaN is not equal to itself, so three NaN spacings count as different from one another.
    EXPECT_EQ(Refusal([&] { zarn::PartialDerivativeOf(*volume(nan, nan, nan), 1, 1, 1); }), iso + "(nan,nan,nan).");
    // For a plane, the message lists the two spacings within it and leaves out z.
    EXPECT_EQ(Refusal([&] { zarn::PartialDerivativeOf(*plane(1, 2, 1), 1, 1, 1); }), iso + "(1.000000,2.000000).");
    // A 2-D image whose z spacing differs is isotropic in its plane.
    EXPECT_EQ(Refusal([&] { zarn::PartialDerivativeOf(*plane(2, 2, 7), 1, 0, 0); }), "(nothing thrown)");
    // The spacing is isotropic here, so the negative order must be the cause. The orders add up to
    // 1, so a check of their sum would miss it.
    EXPECT_EQ(Refusal([&] { zarn::PartialDerivativeOf(*volume(1, 1, 1), -1, 0, 2); }),
              "PartialDerivativePlugin: Derivative orders must not be negative, but are (-1,0,2).");
}

TEST(PartialDerivativeWork, CopyDispatchesOverThePixelTypes) {
    // The sample supplies the pixel type T and its value is ignored. The image type is passed
    // separately because 8-bit pixels serve both a grey and a binary type.
    auto check = [](auto sample, const IImage::CType& type) {
        using T = decltype(sample);
        auto src = telvtest::MakeImage<T>(type, CSize(5, 3, 2), {T(1), T(0), T(7)});
        CImage dst(type, CSize(5, 3, 2));
        {
            telvtest::StreamCapture trace(std::cout);
            zarn::Copy(dst, *src);
        }
        EXPECT_EQ(telvtest::Pixels<T>(dst), telvtest::Pixels<T>(*src)) << type.ToString();
    };
    check(float(), IMAGE_GREY_F);
    check(std::uint32_t(), IMAGE_GREY_32);
    check(std::uint16_t(), IMAGE_GREY_16);
    check(std::uint8_t(), IMAGE_GREY_8);
    check(std::uint8_t(), IMAGE_BINARY_FG);
    // Source and target agree in type and size, so the pixel type is the one thing left to refuse.
    // Of the binary types, foreground is copied and background is not.
    for (const IImage::CType* type : {&IMAGE_GREY_D, &IMAGE_RGB_8, &IMAGE_BINARY_BG}) {
        CImage src(*type, CSize(2, 2, 2)), dst(*type, CSize(2, 2, 2));
        EXPECT_EQ(Refusal([&] { zarn::Copy(dst, src); }),
                  std::string("Copy: Image type ") + type->ToString() + " not supported.");
    }
}

}  // namespace

}  // namespace filterdriverstest
