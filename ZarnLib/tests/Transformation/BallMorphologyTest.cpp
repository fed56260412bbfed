// Ball morphology: dilations against scipy's edt(~x, sampling) < r, the
// erosions as their duals, the opening as the dilation of the reflected
// erosion, the spacing cases, radius images with and without "MINMAX", and
// the caller's input restored on every exit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../Filter/NumpyPeer.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"
#include "ZarnTransformation/AdaptableMorphology.h"

using namespace TELV;
using telvtest::At;
using telvtest::Pixels;

namespace {

std::unique_ptr<CImage> Blobs(const CSize& size, std::uint32_t seed, double threshold) {
    zarntest::CLcg rng(seed);
    auto img = std::make_unique<CImage>(IMAGE_BINARY_FG, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                const double r = std::sin(0.7 * double(x)) + std::cos(0.5 * double(y)) + std::sin(0.9 * double(z + x));
                At<std::uint8_t>(*img, x, y, z) = (r > threshold) != (rng.Next() < 0.05) ? 1 : 0;
            }
    return img;
}

std::vector<double> AsDouble(const CImage& img) {
    std::vector<double> out;
    for (std::uint8_t v : Pixels<std::uint8_t>(img)) out.push_back(v);
    return out;
}

std::vector<int> Shape(const CSize& s) {
    if (s.Dim() == 3) return {int(s.z), int(s.y), int(s.x)};
    return {int(s.y), int(s.x)};
}

std::string Sampling(const CSize& s, const double sp[3]) {
    auto f = [](double v) { return std::to_string(v); };
    if (s.Dim() == 3) return "(" + f(sp[2]) + "," + f(sp[1]) + "," + f(sp[0]) + ")";
    return "(" + f(sp[1]) + "," + f(sp[0]) + ")";
}

}  // namespace

TEST(BallMorphology, AgreesWithScipyDistanceThresholds) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    telvtest::StreamCapture quiet(std::cout);
    struct {
        CSize size;
        double sp[3];
        float r;
        double threshold;  // of the blobs: lower is more foreground
    } cases[] = {{CSize(24, 19), {1, 1, 1}, 2.5f, 0.8},       {CSize(14, 13, 11), {1, 1, 1}, 2.2f, -0.5},
                 {CSize(15, 12, 9), {0.5, 0.5, 1.5}, 1.7f, 0.0}, {CSize(17, 16), {1, 2, 1}, 3.0f, -0.8},
                 {CSize(16, 14, 10), {1, 1, 1}, 1.5f, 1.2}};
    zarntest::CNumpyBatch batch;
    struct StJob {
        std::size_t id;
        std::vector<std::uint8_t> got;
        std::string what;
    };
    std::vector<StJob> jobs;
    const char* const edt = "scipy.ndimage.distance_transform_edt";
    for (auto& c : cases) {
        auto in = Blobs(c.size, 7, c.threshold);
        CZarnHeaderTools::SetSpacing(*in, c.sp[0], c.sp[1], c.sp[2]);
        const std::string s = Sampling(c.size, c.sp), r = std::to_string(c.r);
        // scipy: distances to the nearest foreground (dilation) or background (erosion) pixel.
        const std::string dil = std::string("(") + edt + "(a0 == 0, sampling=" + s + ") < " + r + ")";
        const std::string ero = std::string("~(") + edt + "(a0 != 0, sampling=" + s + ") < " + r + ")";
        const std::string refEro = std::string("e = ~(") + edt + "(a0 != 0, sampling=" + s + ") < " + r + ")\n";
        // scipy leaves the distances of an image without zeros undefined: an
        // empty erosion opens to nothing, a full dilation closes to everything.
        const std::string open = refEro + "out = (" + edt + "(~e, sampling=" + s + ") < " + r +
                                 ") if e.any() else np.zeros(e.shape)";
        const std::string close = std::string("dd = ") + edt + "(a0 == 0, sampling=" + s + ") < " + r +
                                  "\nout = ~(" + edt + "(dd, sampling=" + s + ") < " + r +
                                  ") if not dd.all() else np.ones(dd.shape)";
        const std::string before = telvtest::BufferBytes(*in);
        CSphericalMorphology m;
        auto run = [&](const char* name, void (CSphericalMorphology::*op)(IImage&, IImage&, float),
                       const std::string& oracle, const IImage::CType& type) {
            CImage out(type, c.size);
            (m.*op)(out, *in, c.r);
            jobs.push_back({batch.Add(oracle, {AsDouble(*in)}, Shape(c.size)), Pixels<std::uint8_t>(out),
                            c.size.ToString() + " " + name});
            EXPECT_EQ(telvtest::BufferBytes(*in), before) << name << " changed its input";
        };
        run("Dilate", &CSphericalMorphology::Dilate, "out = " + dil, IMAGE_GREY_8);
        run("ReflectedDilation", &CSphericalMorphology::ReflectedDilation, "out = " + dil, IMAGE_BINARY_FG);
        run("Erode", &CSphericalMorphology::Erode, "out = " + ero, IMAGE_BINARY_FG);
        run("ReflectedErosion", &CSphericalMorphology::ReflectedErosion, "out = " + ero, IMAGE_BINARY_BG);
        run("Opening", &CSphericalMorphology::Opening, open, IMAGE_BINARY_FG);
        run("Closing", &CSphericalMorphology::Closing, close, IMAGE_BINARY_FG);
    }
    batch.Run();
    for (const StJob& j : jobs) {
        const std::vector<double> want = batch.Result(j.id);
        ASSERT_EQ(j.got.size(), want.size()) << j.what;
        std::size_t bad = 0;
        for (std::size_t i = 0; i < want.size(); ++i) bad += double(j.got[i]) != want[i];
        EXPECT_EQ(bad, 0u) << j.what;
    }
}

// Radius 0, 1 and 1.5, spacing cases, and per-pixel radii.
TEST(BallMorphology, RadiiAndSpacingCases) {
    telvtest::StreamCapture quiet(std::cout);
    auto dot = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(9, 9, 9), {0});
    At<std::uint8_t>(*dot, 4, 4, 4) = 1;
    CImage out(IMAGE_BINARY_FG, CSize(9, 9, 9));
    CSphericalMorphology m;
    auto count = [&] {
        int n = 0;
        for (std::uint8_t v : Pixels<std::uint8_t>(out)) n += v;
        return n;
    };
    m.Dilate(out, *dot, 0.0f);
    EXPECT_EQ(count(), 0);
    m.Erode(out, *dot, 0.0f);
    EXPECT_EQ(count(), 9 * 9 * 9);
    m.Opening(out, *dot, 0.0f);
    EXPECT_EQ(count(), 0);
    m.Closing(out, *dot, 0.0f);
    EXPECT_EQ(count(), 9 * 9 * 9);
    m.Dilate(out, *dot, 1.0f);
    EXPECT_EQ(Pixels<std::uint8_t>(out), Pixels<std::uint8_t>(*dot));
    m.Dilate(out, *dot, 1.5f);  // squared distances 1 and 2, not the corners at 3
    EXPECT_EQ(count(), 1 + 6 + 12);
    // Spacing 0.5, radius 2: three pixels along an axis, not four.
    CZarnHeaderTools::SetSpacing(*dot, 0.5, 0.5, 0.5);
    m.Dilate(out, *dot, 2.0f);
    EXPECT_EQ(At<std::uint8_t>(out, 7, 4, 4), 1);
    EXPECT_EQ(At<std::uint8_t>(out, 8, 4, 4), 0);
    // Spacing (1, 1, 2), radius 2.5: two pixels along x and y, one along z.
    CZarnHeaderTools::SetSpacing(*dot, 1.0, 1.0, 2.0);
    m.Dilate(out, *dot, 2.5f);
    EXPECT_EQ(At<std::uint8_t>(out, 6, 4, 4), 1);
    EXPECT_EQ(At<std::uint8_t>(out, 7, 4, 4), 0);
    EXPECT_EQ(At<std::uint8_t>(out, 4, 4, 5), 1);
    EXPECT_EQ(At<std::uint8_t>(out, 4, 4, 6), 0);
    // All foreground stays under the erosions: the border is no background.
    auto full = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(6, 5), {1});
    CImage o2(IMAGE_BINARY_FG, CSize(6, 5));
    m.Erode(o2, *full, 3.0f);
    EXPECT_EQ(Pixels<std::uint8_t>(o2), Pixels<std::uint8_t>(*full));

    // Own radii: the pixel at x = 1 (radius 2) reaches x = 2; the one at x = 6 (radius 0) vanishes.
    auto line = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(9, 1), {0, 1, 0, 0, 0, 0, 1, 0, 0});
    auto radii = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(9, 1), {0, 2, 0, 0, 0, 0, 0, 0, 0});
    CImage o1(IMAGE_GREY_8, CSize(9, 1));
    CAdaptableMorphology a;
    a.Dilate(o1, *line, *radii);
    EXPECT_EQ(Pixels<std::uint8_t>(o1), (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 0, 0, 0, 0}));
    // Reflected: each pixel tests its own radius against its distance to the foreground.
    auto own = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(9, 1), {1.5f, 0, 2.5f, 0, 0, 1.2f, 0, 1.1f, 0});
    a.ReflectedDilation(o1, *line, *own);
    EXPECT_EQ(Pixels<std::uint8_t>(o1), (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 1, 0, 1, 0}));
    // MINMAX is taken at its word: the same result as the scan when it is true.
    CValueVector mm;
    mm.PushBack(new CValueDouble(0.0));
    mm.PushBack(new CValueDouble(2.5));
    CZarnHeaderTools::SetMetaInfo(*own, "MINMAX", mm);
    CImage o1b(IMAGE_GREY_8, CSize(9, 1));
    a.ReflectedDilation(o1b, *line, *own);
    EXPECT_EQ(Pixels<std::uint8_t>(o1b), Pixels<std::uint8_t>(o1));
    // A stored range with NaN or an infinity at an end is not taken: the
    // largest finite radius is, as without one.
    const double inf = HUGE_VAL, nan = std::nan("");
    for (const auto& stored : {std::make_pair(-inf, inf), std::make_pair(0.0, inf), std::make_pair(nan, 2.5)}) {
        CValueVector odd;
        odd.PushBack(new CValueDouble(stored.first));
        odd.PushBack(new CValueDouble(stored.second));
        CZarnHeaderTools::SetMetaInfo(*radii, "MINMAX", odd);
        CImage o1c(IMAGE_GREY_8, CSize(9, 1));
        a.Dilate(o1c, *line, *radii);
        EXPECT_EQ(Pixels<std::uint8_t>(o1c), (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 0, 0, 0, 0}))
            << stored.first << " " << stored.second;
    }
}

TEST(BallMorphology, FailuresPassAndTheInputIsRestored) {
    telvtest::StreamCapture quiet(std::cout);
    auto in = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(6, 5), {0, 1, 1});
    const std::string before = telvtest::BufferBytes(*in);
    auto grey = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(6, 5), {0, 1});
    CImage o8(IMAGE_GREY_8, CSize(6, 5)), of(IMAGE_GREY_F, CSize(6, 5)), ob(IMAGE_BINARY_FG, CSize(6, 5));
    CImage small(IMAGE_BINARY_FG, CSize(5, 5));
    CSphericalMorphology m;
    // An 8-bit output of an erosion is refused before the input is complemented.
    EXPECT_EQ(telvtest::WhatOf([&] { m.Erode(o8, *in, 2.0f); }),
              "input image: Pixel type 'bool' and image type 'IMAGE_GREY_8' do not match -- unregistered image type?.");
    EXPECT_EQ(telvtest::BufferBytes(*in), before);
    // A failure after the complement (sizes found by the initialisation walk): the input comes back.
    EXPECT_THROW(m.Opening(small, *in, 2.0f), CException);
    EXPECT_EQ(telvtest::BufferBytes(*in), before);
    EXPECT_THROW(m.ReflectedErosion(small, *in, 2.0f), CException);
    EXPECT_EQ(telvtest::BufferBytes(*in), before);
    // An 8-bit input passes the first walk of Dilate and fails in the distance transform.
    EXPECT_EQ(telvtest::WhatOf([&] { m.Dilate(o8, *grey, 2.0f); }),
              "Binary image is not of type 'IMAGE_MONO_BINARY' but 'IMAGE_GREY_8'.");
    // A float output is refused by the thresholding walk.
    EXPECT_THROW(m.Dilate(of, *in, 2.0f), CException);
    // A radius image of another type: the scan of the radius image.
    auto r8 = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(6, 5), {1});
    CAdaptableMorphology a;
    EXPECT_THROW(a.Dilate(ob, *in, *r8), CException);
}
