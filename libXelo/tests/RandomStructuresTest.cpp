// Random structures as images: grids and constant images, germ-grain
// balls (Boolean model coverage, numpy brute force), Poisson line fields and
// their cylinders, and the geometric bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PointFieldPeers.h"
#include "Xelo/Algorithm/Modelling/GermGrainModels.h"
#include "Xelo/Algorithm/Modelling/Grids.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/RandomFibreSystems.h"
#include "Xelo/Algorithm/Modelling/RandomGenerator.h"
#include "Xelo/Utils/Bodies.h"
#include "XeloMessage.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

namespace randomstructurestest {

using Xelo::CGermGrainModels;
using Xelo::CGrids;
using Xelo::CMarkedPoint;
using Xelo::CMarkedPointField;
using Xelo::CRandomFibreSystems;
using xelotest::XeloWhat;
using FieldPtr = std::unique_ptr<CMarkedPointField>;
using ImagePtr = std::unique_ptr<TELV::CImage>;

namespace {

// The double nearest to pi, written out because standard C++ before C++20 has no portable name for
// it. The test of the ball constants compares against it with EXPECT_EQ, so it needs full double
// precision.
constexpr double c_dPi = 3.141592653589793;

// Reads one pixel by adding strides to a byte pointer, so x * s.x and the other terms are byte
// offsets. T must match the image's pixel type and the position must lie inside the image: neither
// is checked here, and a wrong T would read neighbouring bytes.
template <class T = std::uint8_t>
T At(const TELV::CImage& im, std::int64_t x, std::int64_t y, std::int64_t z = 0) {
    const TELV::CSize& s = im.Stride();
    return *reinterpret_cast<const T*>(im.Buffer().Ptr() + x * s.x + y * s.y + z * s.z);
}

// Bytes in C order of (z, y, x).
std::vector<std::uint8_t> Bytes(const TELV::CImage& im) {
    std::vector<std::uint8_t> v;
    // x runs fastest, so a dump of the result can be reshaped to (nz, ny, nx) in numpy. Going
    // through At leaves out padding, should rows or slices have some.
    for (std::int64_t z = 0; z < im.Size().z; ++z)
        for (std::int64_t y = 0; y < im.Size().y; ++y)
            for (std::int64_t x = 0; x < im.Size().x; ++x) v.push_back(At(im, x, y, z));
    return v;
}

// Sums the pixel values and divides by the pixel count, so the result is a covered fraction only
// for one-byte images holding 0 and 1. Multiplied by the pixel count it gives the number of set
// pixels, which is how small images are checked.
double Fraction(const TELV::CImage& im) {
    double sum = 0;
    for (std::uint8_t b : Bytes(im)) sum += b;
    return sum / static_cast<double>(im.Size().x * im.Size().y * im.Size().z);
}

// EXPECT_TRUE does not stop the caller: after a failed read the test goes on with the values in s,
// which start at zero.
std::vector<double> Spacing(const TELV::CImage& im) {
    double s[3] = {0, 0, 0};
    EXPECT_TRUE(TELV::CZarnHeaderTools::GetSpacing(im, s[0], s[1], s[2]));
    return {s[0], s[1], s[2]};
}

// Builds an observed field whose dimension is the length of lo; hi and the points must have the
// same length. The points are created with new and not deleted here, so the field has to take them
// over.
FieldPtr Field(const std::vector<std::vector<double>>& points, const std::vector<double>& lo,
               const std::vector<double>& hi) {
    auto f = std::make_unique<CMarkedPointField>(lo.size(), 1, false);
    f->SetWindow(Xelo::CObservationWindow(lo.size(), lo, hi));
    for (const auto& p : points) f->InsertPoint(new CMarkedPoint(p));
    return f;
}

}  // namespace

TEST(XeloGrids, GridsAndConstants) {
    // The spacing 9 exceeds both sides, so the origin is the one grid point among 5 * 4 = 20
    // pixels: the fraction is 1/20, and times 20 it is 1.
    ImagePtr g(CGrids::Grid(2, TELV::CSize(5, 4), TELV::CSize(9, 9)));
    EXPECT_EQ(Fraction(*g) * 20, 1.0);
    EXPECT_EQ(At(*g, 0, 0), 1);
    ImagePtr g3(CGrids::Grid(3, TELV::CSize(7, 7, 7), TELV::CSize(3, 2, 4)));
    // A grid point needs a multiple of the spacing on all three axes: 6, 4, 4 are multiples of 3,
    // 2, 4, while z = 3 in the next check is not a multiple of 4.
    EXPECT_EQ(At(*g3, 6, 4, 4), 1);
    EXPECT_EQ(At(*g3, 6, 4, 3), 0);
    // The grid spacing doubles as the pixel spacing in the image header.
    EXPECT_EQ(Spacing(*g3), (std::vector<double>{3, 2, 4}));

    ImagePtr l(CGrids::LineGridOffset(2, TELV::CSize(12, 12), TELV::CSize(4, 4), TELV::CSize(1, 2)));
    // Lines are the pixels where at least one coordinate matches its offset modulo 4: x = 1, 5, 9
    // or y = 2, 6, 10. ASSERT stops at the first wrong pixel instead of reporting up to 144.
    for (std::int64_t x = 0; x < 12; ++x)
        for (std::int64_t y = 0; y < 12; ++y) ASSERT_EQ(At(*l, x, y), (x % 4 == 1 || y % 4 == 2) ? 1 : 0);
    // An offset beyond the size draws the congruent lines; a 3-D size in 2-D draws plane z = 0.
    ImagePtr far(CGrids::LineGridOffset(2, TELV::CSize(12, 12, 2), TELV::CSize(4, 4), TELV::CSize(9, 2)));
    // 9 modulo 4 is 1, so x = 5 lies on a line although the offset itself is below the image size;
    // y = 3 is on none, which makes x alone responsible for the 1.
    EXPECT_EQ(At(*far, 5, 3), 1);
    EXPECT_EQ(At(*far, 5, 3, 1), 0);
    ImagePtr l3(CGrids::LineGrid(3, TELV::CSize(8, 8, 8), TELV::CSize(3, 3, 3)));
    // In 3-D an axis-parallel line fixes two coordinates, so a pixel is set when at least two are
    // multiples of 3. (1, 1, 0) and (3, 1, 1) have just one such coordinate and stay 0.
    EXPECT_EQ(At(*l3, 3, 0, 0), 1);
    EXPECT_EQ(At(*l3, 3, 3, 3), 1);
    EXPECT_EQ(At(*l3, 1, 1, 0), 0);
    EXPECT_EQ(At(*l3, 3, 1, 1), 0);

    // One row of the conversion table: the pixel type, the double handed in and the pixel value
    // read back as double.
    struct Value {
        const TELV::IImage::CType* type;
        double value;
        double expected;
    };
    // Integer types round down and then wrap: 300.7 gives 300 - 256 = 44, -1.5 gives -2 + 256 =
    // 254 (cutting towards zero would give 255), and 70000.9 gives 70000 - 65536 = 4464. The
    // binary foreground type maps positive values to 1 and the rest to 0, so even 0.001 sets a
    // pixel. The float types keep the value, and the ones used are exact in binary.
    const Value values[] = {
        {&TELV::IMAGE_GREY_8, 300.7, 44},     {&TELV::IMAGE_GREY_8, -1.5, 254},  {&TELV::IMAGE_GREY_16, 65536, 0},
        {&TELV::IMAGE_GREY_16, 70000.9, 4464}, {&TELV::IMAGE_GREY_32, -1, 4294967295.0},
        {&TELV::IMAGE_BINARY_FG, 0, 0},        {&TELV::IMAGE_BINARY_FG, -3, 0}, {&TELV::IMAGE_BINARY_FG, 0.001, 1},
        {&TELV::IMAGE_BOOL, 2, 1},             {&TELV::IMAGE_GREY_F, 1.25, 1.25}, {&TELV::IMAGE_GREY_D, -7.5, -7.5},
    };
    // The window runs from (1, 1, 1) to (2, 3, 1) with both corners included. It is one slice
    // thick, so z = 0 and z = 2 must stay empty.
    for (const Value& v : values) {
        ImagePtr im(CGrids::ConstantSubwindow(3, *v.type, 0.5, TELV::CSize(4, 4, 3), TELV::CPos(1, 1, 1),
                                              TELV::CPos(2, 3, 1), v.value));
        double inside, outside;
        // The branches exist because At needs the C++ type that fits the image. They also probe
        // different places: inside at a corner or in the middle, outside one step beyond the
        // window in x, y or z or at the image's origin.
        if (*v.type == TELV::IMAGE_GREY_8 || *v.type == TELV::IMAGE_BINARY_FG) {
            inside = At(*im, 2, 3, 1), outside = At(*im, 2, 3, 2);
        } else if (*v.type == TELV::IMAGE_BOOL) {
            inside = At<bool>(*im, 2, 3, 1), outside = At<bool>(*im, 0, 0, 0);
        } else if (*v.type == TELV::IMAGE_GREY_16) {
            inside = At<std::uint16_t>(*im, 2, 3, 1), outside = At<std::uint16_t>(*im, 3, 3, 1);
        } else if (*v.type == TELV::IMAGE_GREY_32) {
            inside = At<std::uint32_t>(*im, 1, 1, 1), outside = At<std::uint32_t>(*im, 0, 1, 1);
        } else if (*v.type == TELV::IMAGE_GREY_F) {
            inside = At<float>(*im, 1, 2, 1), outside = At<float>(*im, 1, 2, 0);
        } else {
            inside = At<double>(*im, 1, 2, 1), outside = At<double>(*im, 1, 0, 1);
        }
        // An exact comparison works since the expected values, including 4294967295 and 1.25, have
        // exact double forms. The streamed input value tells which row failed.
        EXPECT_EQ(inside, v.expected) << v.value;
        EXPECT_EQ(outside, 0.0) << v.value;
        EXPECT_EQ(Spacing(*im), (std::vector<double>{0.5, 0.5, 0.5}));
    }
    // Equal corners are valid and mean a single pixel. Its value 9 over 9 pixels makes the
    // fraction 1, and times 9 the sum is 9 again.
    ImagePtr one(CGrids::ConstantSubwindow(2, TELV::IMAGE_GREY_8, 1, TELV::CSize(3, 3), TELV::CPos(1, 1), TELV::CPos(1, 1), 9));
    EXPECT_EQ(Fraction(*one) * 9, 9.0);
    // Constant takes no spacing and writes 1 on the three axes. A depth of one slice is accepted
    // in 3-D.
    ImagePtr slice(CGrids::Constant(3, TELV::IMAGE_GREY_16, TELV::CSize(3, 2, 1), 7));
    EXPECT_EQ((At<std::uint16_t>(*slice, 2, 1, 0)), 7);
    EXPECT_EQ(Spacing(*slice), (std::vector<double>{1, 1, 1}));

    // A call that has to be refused, with the full text it must be refused with.
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const TELV::CSize s2(4, 4), s3(4, 4, 4);
    // The texts are compared whole, so the leading and double blanks in them count. ImagePtr
    // around a call frees the image should the call return one after all. LineGrid reports under
    // the name LineGridOffset, and Constant reports its size and type errors under
    // ConstantSubwindow. Grid with nDim 2 refuses a 3-D size with a 2-D spacing, a mix that
    // LineGridOffset accepts above.
    const Case cases[] = {
        {[&] { ImagePtr(CGrids::Grid(2, TELV::CSize(0, 4), s2)); }, " CGrids::Grid No positive size!"},
        {[&] { ImagePtr(CGrids::Grid(3, TELV::CSize(4, 4, 0), s3)); }, " CGrids::Grid No positive size!"},
        {[&] { ImagePtr(CGrids::Grid(4, s3, s3)); }, "CGrids::Grid Function only implemented for dimension 2 and 3!"},
        {[&] { ImagePtr(CGrids::Grid(2, s2, TELV::CSize(0, 1))); }, "CGrids::Grid  No positive spacing!"},
        {[&] { ImagePtr(CGrids::Grid(3, s3, TELV::CSize(1, 1, 0))); }, "CGrids::Grid  No positive spacing!"},
        {[&] { ImagePtr(CGrids::Grid(2, s3, s2)); }, "CGrids::Grid Dimension of size or spacing too small!"},
        {[&] { ImagePtr(CGrids::LineGrid(2, TELV::CSize(4, -1), s2)); }, " CGrids::LineGridOffset No positive size!"},
        {[&] { ImagePtr(CGrids::LineGrid(1, s2, s2)); }, "CGrids::LineGridOffset Function only implemented for dimension 2 and 3!"},
        {[&] { ImagePtr(CGrids::LineGrid(3, s3, TELV::CSize(2, 2, 0))); }, "CGrids::LineGridOffset  No positive spacing!"},
        {[&] { ImagePtr(CGrids::LineGridOffset(3, s3, s3, s2)); },
         "CGrids::LineGridOffset Dimension of size, spacing or offset not of correct dimension!"},
        {[&] { ImagePtr(CGrids::Constant(1, TELV::IMAGE_GREY_8, s2, 1)); },
         "CBodies::Constant Function only implemented for dimension 2 and 3!"},
        {[&] { ImagePtr(CGrids::Constant(2, TELV::IMAGE_COMPLEX_F, s2, 1)); }, "CBodies::ConstantSubwindow  No valid image type!"},
        {[&] { ImagePtr(CGrids::Constant(2, TELV::IMAGE_GREY_8, TELV::CSize(0, 3), 1)); },
         " CBodies::ConstantSubwindow No positive size!"},
        {[&] { ImagePtr(CGrids::ConstantSubwindow(2, TELV::IMAGE_GREY_8, 0, s2, TELV::CPos(0, 0), TELV::CPos(1, 1), 1)); },
         "CBodies::ConstantSubwindow  No positive spacing!"},
        {[&] { ImagePtr(CGrids::ConstantSubwindow(3, TELV::IMAGE_GREY_8, 1, s2, TELV::CPos(0, 0, 0), TELV::CPos(1, 1, 0), 1)); },
         "CBodies::ConstantSubwindow Dimension of size too small!"},
        {[&] { ImagePtr(CGrids::ConstantSubwindow(2, TELV::IMAGE_GREY_8, 1, s2, TELV::CPos(2, 0), TELV::CPos(1, 1), 1)); },
         "CBodies::ConstantSubwindow Subwindow not included in image!"},
        {[&] { ImagePtr(CGrids::ConstantSubwindow(2, TELV::IMAGE_GREY_8, 1, s2, TELV::CPos(0, 0), TELV::CPos(4, 1), 1)); },
         "CBodies::ConstantSubwindow Subwindow not included in image!"},
    };
    for (const Case& c : cases) EXPECT_EQ(XeloWhat(c.call), c.message);
}

TEST(XeloGermGrainModels, BallsAndRefusals) {
    // Radius 0.5 around a point on pixel (3, 4) sets that pixel; radius 1 its
    // four edge neighbours as well.
    FieldPtr f = Field({{3, 4}}, {0, 0}, {10, 10});
    // The window of 10 maps onto 10 pixels, so window and pixel coordinates coincide here and the
    // point lands exactly on a pixel.
    ImagePtr half(CGermGrainModels::GermGrainModelBalls(*f, TELV::CSize(10, 10), 0.5));
    EXPECT_EQ(Fraction(*half) * 100, 1.0);
    EXPECT_EQ(At(*half, 3, 4), 1);
    ImagePtr one(CGermGrainModels::GermGrainModelBalls(*f, TELV::CSize(10, 10), 1.0));
    // The four edge neighbours are at distance exactly 1.0, so this count also fixes that the ball
    // includes its boundary. The diagonal ones at about 1.41 stay out.
    EXPECT_EQ(Fraction(*one) * 100, 5.0);
    // The spacing is the window's length over the pixel count, 10 / 10. For a 2-D field the z
    // entry is 0, unlike the grids, where Constant is checked with 1.
    EXPECT_EQ(Spacing(*one), (std::vector<double>{1, 1, 0}));
    // Drawing maps the points to pixel coordinates, and the field must come out unchanged since it
    // is used again further down.
    EXPECT_EQ((*f->PointAt(0))[0], 3.0);
    // A point on the upper face maps one step past the last pixel and still covers it.
    FieldPtr edge = Field({{5, 2}}, {0, 0}, {5, 5});
    // (5, 2) becomes (5 / 5 * 10, 2 / 5 * 10) = (10, 4). Pixel 9 is exactly one radius away, so it
    // depends on the boundary being included.
    ImagePtr e(CGermGrainModels::GermGrainModelBalls(*edge, TELV::CSize(10, 10), 1.0));
    EXPECT_EQ(At(*e, 9, 4), 1);
    // A window not starting at 0 is stretched onto the image.
    FieldPtr moved = Field({{12, 21, 30}}, {10, 20, 30}, {14, 22, 31});
    ImagePtr m(CGermGrainModels::GermGrainModelBalls(*moved, TELV::CSize(8, 4, 2), 0.5));
    // The point (12, 21, 30) becomes (2 / 4 * 8, 1 / 2 * 4, 0) = (4, 2, 0). The window's lengths
    // 4, 2, 1 over 8, 4, 2 pixels give the spacing 0.5 on the three axes.
    EXPECT_EQ(At(*m, 4, 2, 0), 1);
    EXPECT_EQ(Spacing(*m), (std::vector<double>{0.5, 0.5, 0.5}));
    // A field without points is no error and gives an empty image. The temporary field lives until
    // the end of this full expression, long enough for the call.
    ImagePtr none(CGermGrainModels::GermGrainModelBalls(*Field({}, {0, 0}, {1, 1}), TELV::CSize(6, 6), 1.0));
    EXPECT_EQ(Fraction(*none), 0.0);

    Xelo::CRandomGenerator g(1);
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // The arguments are nDim, size, spacing, density, radius and generator. The case with density
    // and radius both 0 fixes the order of the checks: density is reported first. For
    // GermGrainModelBalls the dimension comes from the field, so the field moved asks for a 3-D
    // size. The lambdas hold f, moved and g by reference and must run before these go out of
    // scope.
    const Case cases[] = {
        {[&] { ImagePtr(CGermGrainModels::BooleanModelBalls(4, TELV::CSize(4, 4, 4), 1, 1, 1, &g)); },
         " CGermGrainModels::BooleanModelBalls Function only implemented for dimension 2 or 3!"},
        {[&] { ImagePtr(CGermGrainModels::BooleanModelBalls(3, TELV::CSize(4, 4), 1, 1, 1, &g)); },
         " CGermGrainModels::BooleanModelBalls Dimension of size smaller than nDim!"},
        {[&] { ImagePtr(CGermGrainModels::BooleanModelBalls(2, TELV::CSize(4, 0), 1, 1, 1, &g)); },
         " CGermGrainModels::BooleanModelBalls No positive size!"},
        {[&] { ImagePtr(CGermGrainModels::BooleanModelBalls(2, TELV::CSize(4, 4), 1, 0, 0, &g)); },
         "CGermGrainModels::BooleanModelBalls No positive density!"},
        {[&] { ImagePtr(CGermGrainModels::BooleanModelBalls(2, TELV::CSize(4, 4), 1, 1, 0, &g)); },
         "CGermGrainModels::BooleanModelBalls No positive radius!"},
        {[&] { ImagePtr(CGermGrainModels::BooleanModelBalls(2, TELV::CSize(4, 4), 0, 1, 1, &g)); },
         "CGermGrainModels::BooleanModelBalls No positive spacing!"},
        {[&] { ImagePtr(CGermGrainModels::GermGrainModelBalls(*Field({{1}}, {0}, {2}), TELV::CSize(4, 4), 1)); },
         " CGermGrainModels::GermGrainModelBalls Function only implemented for dimension 2 or 3!"},
        {[&] { ImagePtr(CGermGrainModels::GermGrainModelBalls(*moved, TELV::CSize(4, 4), 1)); },
         " CGermGrainModels::GermGrainModelBalls Dimension of size smaller than nDim!"},
        {[&] { ImagePtr(CGermGrainModels::GermGrainModelBalls(*moved, TELV::CSize(4, 4, 0), 1)); },
         " CGermGrainModels::GermGrainModelBalls No positive size!"},
        {[&] { ImagePtr(CGermGrainModels::GermGrainModelBalls(*f, TELV::CSize(4, 4), 0)); },
         "CGermGrainModels::GermGrainModelBalls  No positive radius!"},
    };
    for (const Case& c : cases) EXPECT_EQ(XeloWhat(c.call), c.message);
}

// The Boolean model's volume fraction is 1 - exp(-lambda omega_d R^d): the
// mean fraction of several seeded models, enough of them that 0.01 is four
// standard errors or more (one model's fraction varies by 0.009 to 0.028
// between seeds in these windows).
TEST(XeloGermGrainModels, BooleanModelCoverage) {
    // Parameters of one coverage check; models is the number of seeded images averaged.
    struct Case {
        unsigned long d;
        TELV::CSize size;
        double spacing, density, radius;
        std::uint32_t seed;
        int models;
    };
    // The expected fractions spread from sparse to dense: for the first row 0.004 * pi * 25 =
    // 0.314, hence 1 - exp(-0.314) = 0.27, and for the last 0.05 * 4 pi / 3 * 8 = 1.68, hence
    // 0.81. If a row's size, density or radius changes, its model count has to be reconsidered, as
    // it sets the standard error against the tolerance 0.01.
    const Case cases[] = {
        {2, TELV::CSize(400, 400), 1.0, 0.004, 5.0, 1, 16},
        {2, TELV::CSize(300, 200), 0.5, 0.02, 3.0, 2, 96},
        {3, TELV::CSize(90, 90, 90), 1.0, 0.0006, 5.0, 3, 32},
        {3, TELV::CSize(60, 60, 60), 0.25, 0.05, 2.0, 4, 128},
    };
    for (const Case& c : cases) {
        double mean = 0.0;
        for (int k = 0; k < c.models; ++k) {
            // A generator of its own for every model keeps the images reproducible one by one. The
            // factor 1000 keeps the seeds of the rows apart as long as a row has no more than 1000
            // models.
            Xelo::CRandomGenerator g(c.seed * 1000 + std::uint32_t(k));
            ImagePtr im(CGermGrainModels::BooleanModelBalls(c.d, c.size, c.spacing, c.density, c.radius, &g));
            mean += Fraction(*im) / c.models;
            // The header does not depend on the random draw, so one look per row is enough; d - 1
            // is the last axis in use.
            if (k == 0) {
                EXPECT_EQ(Spacing(*im)[c.d - 1], c.spacing);
            }
        }
        // Volume of the unit ball in d dimensions: pi for the disc, 4 pi / 3 for the ball.
        const double omega = c.d == 2 ? c_dPi : 4.0 * c_dPi / 3.0;
        const double expected = 1.0 - std::exp(-c.density * omega * std::pow(c.radius, static_cast<double>(c.d)));
        EXPECT_NEAR(mean, expected, 0.01) << c.d << " " << c.seed;
    }
    // nDim 2 with a 3-D size draws into plane z = 0.
    Xelo::CRandomGenerator g(5);
    ImagePtr plane(CGermGrainModels::BooleanModelBalls(2, TELV::CSize(50, 50, 3), 1.0, 0.01, 4.0, &g));
    // Both upper planes are summed together; pixel values cannot be negative, so a sum of 0 means
    // that every pixel there is 0.
    double upper = 0;
    for (std::int64_t x = 0; x < 50; ++x)
        for (std::int64_t y = 0; y < 50; ++y) upper += At(*plane, x, y, 1) + At(*plane, x, y, 2);
    EXPECT_EQ(upper, 0.0);
    // Guards against an empty image passing the check above. The expected coverage of plane 0 is 1
    // - exp(-0.01 * pi * 16) = 0.39, and Fraction divides by three planes, so about 0.13 is
    // expected.
    EXPECT_GT(Fraction(*plane), 0.05);
}

// Balls and cylinders against numpy brute force over every pixel.
TEST(XeloGermGrainModels, BallsAndCylindersAgreeWithNumpy) {
    XELO_REQUIRE_PEER("numpy");
    telvtest::TempDir dir;
    // The fixed seed makes a mismatch repeatable. Balls and lines draw from the same generator in
    // turn, so adding a draw to the first part changes the lines as well.
    Xelo::CRandomGenerator g(17);
    std::vector<std::string> args;
    // Balls around random points of a window that does not start at 0.
    std::vector<std::vector<double>> points;
    // Scaled to the window [2, 8] x [-1, 3] x [0, 3] set below. A braced list is evaluated from
    // left to right, so the draws go to x, y, z in that order with any compiler.
    for (int i = 0; i < 40; ++i) points.push_back({2 + 6 * g.RandomUniform(), -1 + 4 * g.RandomUniform(), 3 * g.RandomUniform()});
    FieldPtr f = Field(points, {2, -1, 0}, {8, 3, 3});
    // The radius 3.3 is in pixels, not window units: the script maps the points to pixel
    // coordinates first and measures distances there. The window is stretched differently along
    // the axes, so the two would differ.
    ImagePtr balls(CGermGrainModels::GermGrainModelBalls(*f, TELV::CSize(45, 31, 22), 3.3));
    telvtest::WriteFile(dir.File("balls.txt"), xelotest::Rows(points));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Python reads it. The length must equal the size of Bytes, 45 * 31 * 22.
    std::ofstream(dir.File("balls.raw"), std::ios::binary).write(reinterpret_cast<const char*>(Bytes(*balls).data()), 45 * 31 * 22);

    // Cylinders of random lines, anisotropic spacing, one line of multiplicity 2.
    auto lines = std::make_unique<CMarkedPointField>(3, 1, false);
    // The field's points are line directions, which lie on the unit sphere, so this cube holds
    // them. Where a line runs in space is kept in its mark.
    lines->SetWindow(Xelo::CObservationWindow(3, std::vector<double>{-1, -1, -1}, std::vector<double>{1, 1, 1}));
    std::vector<std::vector<double>> rows;
    std::vector<double> radii;
    for (int i = 0; i < 12; ++i) {
        // A random vector from the cube, scaled to length 1 below. The directions are not spread
        // evenly over the sphere, which does not matter for comparing two ways of drawing the same
        // lines.
        double u[3] = {2 * g.RandomUniform() - 1, 2 * g.RandomUniform() - 1, 2 * g.RandomUniform() - 1};
        const double n = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (double& x : u) x /= n;
        // The ranges +-10, +-8, +-6 are close to half the image's extent, for example (30 - 1) *
        // 0.7 / 2 = 10.15 in x, so the lines pass through or near the image.
        double a[3] = {20 * g.RandomUniform() - 10, 16 * g.RandomUniform() - 8, 12 * g.RandomUniform() - 6};
        // Length of a along u. Taking t * u away moves a along the line to the point nearest the
        // origin, where a and u are perpendicular.
        const double t = a[0] * u[0] + a[1] * u[1] + a[2] * u[2];
        for (int k = 0; k < 3; ++k) a[k] -= t * u[k];  // the foot point
        auto* p = new CMarkedPoint(u[0], u[1], u[2]);
        // The mark carries the foot point as three doubles; DigitizeCylinders gets the line's
        // position from nowhere else.
        p->SetMark(new TELV::CValueVector(new TELV::CValueDouble(a[0]), new TELV::CValueDouble(a[1]),
                                          new TELV::CValueDouble(a[2])));
        lines->InsertPoint(p);
        const double r = 0.8 + 2 * g.RandomUniform();
        // Radii are matched to lines by position, so they are pushed in the order of insertion.
        // The same radius goes into the row for the script.
        radii.push_back(r);
        rows.push_back({u[0], u[1], u[2], a[0], a[1], a[2], r});
    }
    const std::vector<double> spacing{0.7, 0.6, 0.9};
    // Here radii and foot points are in the units of the spacing, with the origin at the image's
    // centre: the script places voxel i at (i - (n - 1) / 2) * spacing.
    ImagePtr cylinders(CRandomFibreSystems::DigitizeCylinders(TELV::CSize(30, 27, 14), spacing, *lines, radii));
    telvtest::WriteFile(dir.File("cylinders.txt"), xelotest::Rows(rows));
    std::ofstream(dir.File("cylinders.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes(*cylinders).data()), 30 * 27 * 14);
    EXPECT_EQ(Spacing(*cylinders), spacing);

    // Brute force over pixels times centres or lines. A voxel belongs to a cylinder if |d|^2 - (d
    // . u)^2 <= r^2, with d the vector from the foot point. Pixels whose squared distance is
    // within 1e-9 of the limit are left out, as rounding may decide them either way. Sizes,
    // spacing, window and ball radius are repeated in the script and must be changed together with
    // the C++ values.
    const auto result = telvtest::RunPython(R"(
import sys, numpy as np
d = sys.argv[1]
p = np.loadtxt(d + "/balls.txt")
lo, W, n = np.array([2.0, -1.0, 0.0]), np.array([6.0, 4.0, 3.0]), np.array([45, 31, 22])
c = (p - lo) / W * n
img = np.fromfile(d + "/balls.raw", np.uint8).reshape(22, 31, 45)
z, y, x = np.meshgrid(np.arange(22), np.arange(31), np.arange(45), indexing="ij")
grid = np.stack([x, y, z], -1).astype(float)
s2 = np.min(np.sum((grid[..., None, :] - c) ** 2, axis=-1), axis=-1)
want = s2 <= 3.3 ** 2
tie = np.abs(s2 - 3.3 ** 2) < 1e-9
print("ball mismatches", int(np.sum((img.astype(bool) != want) & ~tie)))
rows = np.loadtxt(d + "/cylinders.txt", ndmin=2)
sp, n = np.array([0.7, 0.6, 0.9]), np.array([30, 27, 14])
cen = (n - 1) * sp * 0.5
img = np.fromfile(d + "/cylinders.raw", np.uint8).reshape(14, 27, 30)
z, y, x = np.meshgrid(np.arange(14), np.arange(27), np.arange(30), indexing="ij")
pos = np.stack([x, y, z], -1) * sp - cen
want = np.zeros(img.shape, bool); tie = np.zeros(img.shape, bool)
for u0, u1, u2, a0, a1, a2, r in rows:
    u = np.array([u0, u1, u2]); dd = pos - np.array([a0, a1, a2])
    q = np.sum(dd * dd, -1) - np.sum(dd * u, -1) ** 2
    want |= q <= r * r; tie |= np.abs(q - r * r) < 1e-9
print("cylinder mismatches", int(np.sum((img.astype(bool) != want) & ~tie)), int(want.sum()))
)",
                                            {dir.Path()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("ball mismatches 0"), std::string::npos) << result.output;
    // The blank after the 0 ends the number; the count of covered voxels follows it and is there
    // to read in a failure.
    EXPECT_NE(result.output.find("cylinder mismatches 0 "), std::string::npos) << result.output;
}

TEST(XeloRandomFibreSystems, LinesAndCylinders) {
    // A line along z through the origin: the centre voxel and its 8 neighbours in every slice.
    for (double direction : {1.0, -1.0}) {
        // A line has no orientation, so the directions +z and -z must give the same image.
        auto lines = std::make_unique<CMarkedPointField>(3, 1, false);
        lines->SetWindow(Xelo::CObservationWindow(3, std::vector<double>{-1, -1, -1}, std::vector<double>{1, 1, 1}));
        auto* p = new CMarkedPoint(0.0, 0.0, direction);
        p->SetMark(new TELV::CValueVector(new TELV::CValueDouble(0), new TELV::CValueDouble(0), new TELV::CValueDouble(0)));
        lines->InsertPoint(p);
        for (const std::vector<double>& spacing : {std::vector<double>{1, 1, 1}, std::vector<double>{1, 1, 2}}) {
            // The centre is voxel (11 - 1) / 2 = 5. Diagonal neighbours have squared distance 2,
            // below 1.5^2 = 2.25, and the next voxels have 4. Doubling the z spacing changes
            // nothing since the line runs along z.
            ImagePtr im(CRandomFibreSystems::DigitizeCylinders(TELV::CSize(11, 11, 11), spacing, *lines, {1.5}));
            for (std::int64_t z = 0; z < 11; ++z)
                for (std::int64_t y = 0; y < 11; ++y)
                    for (std::int64_t x = 0; x < 11; ++x)
                        ASSERT_EQ(At(*im, x, y, z), (x - 5) * (x - 5) + (y - 5) * (y - 5) <= 2 ? 1 : 0);
        }
    }
    auto empty = std::make_unique<CMarkedPointField>(3, 1, false);
    // No lines and no radii agree in number, so the call passes and gives a zero image with the
    // spacing still written.
    ImagePtr none(CRandomFibreSystems::DigitizeCylinders(TELV::CSize(4, 4, 4), {1, 2, 3}, *empty, {}));
    EXPECT_EQ(Fraction(*none), 0.0);
    EXPECT_EQ(Spacing(*none), (std::vector<double>{1, 2, 3}));

    // Poisson lines: unit directions, foot points perpendicular within R.
    FieldPtr f(CRandomFibreSystems::IsotropicPoissonLineField(5.0, 2.0));
    ASSERT_TRUE(f);
    // The mean count is L pi R^2 = 2 * pi * 25 = 157 with a standard deviation of about 12.5. The
    // field is seeded from the clock, so the bound lies more than four deviations below the mean.
    EXPECT_GT(f->NumberPoints(), 100u);
    for (std::uint32_t i = 0; i < f->Entries(); ++i) {
        const CMarkedPoint& u = *f->PointAt(i);
        // The point itself is the direction and its mark the foot point, the same layout that
        // DigitizeCylinders reads.
        const TELV::CValueVector* foot = u.Mark()->Vector();
        const double a[3] = {foot->EntryDouble(0), foot->EntryDouble(1), foot->EntryDouble(2)};
        EXPECT_NEAR(u[0] * u[0] + u[1] * u[1] + u[2] * u[2], 1.0, 1e-12);
        EXPECT_NEAR(u[0] * a[0] + u[1] * a[1] + u[2] * a[2], 0.0, 1e-9);
        EXPECT_LE(std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]), 5.0 + 1e-12);
    }
    // No line: nullptr. The field is seeded from the clock, and a mean count
    // that is merely small (3e-12 for R = L = 1e-4) still gives one line
    // when the seed's first 15-bit draw is the largest, in one second of
    // 32768; a mean whose exp(-mean) is 1 in double (3e-18) gives none.
    EXPECT_EQ(CRandomFibreSystems::PoissonLineField(1e-6, 1e-6, 1.0), nullptr);

    struct Case {
        std::function<void()> call;
        const char* message;
    };
    auto two = std::make_unique<CMarkedPointField>(3, 1, false);
    two->SetWindow(Xelo::CObservationWindow(3, std::vector<double>{-1, -1, -1}, std::vector<double>{1, 1, 1}));
    // The first two points are equal and merge into one entry of multiplicity 2; the third differs
    // in x. That leaves 2 entries but 3 points, which the radius cases below rely on.
    for (int i = 0; i < 3; ++i) {
        auto* p = new CMarkedPoint(i == 2 ? 1.0 : 0.0, 0.0, 1.0);
        p->SetMark(new TELV::CValueVector(new TELV::CValueDouble(0), new TELV::CValueDouble(0), new TELV::CValueDouble(0)));
        two->InsertPoint(p);
    }
    ASSERT_EQ(two->Entries(), 2u);
    // The call with two radii also has a zero spacing, so it fixes that the radii are counted
    // before the spacing is looked at. The first argument of the line fields is the radius, the
    // second the length density.
    const Case cases[] = {
        {[] { FieldPtr(CRandomFibreSystems::PoissonLineField(1, 0, 1)); }, " CRandomPointField::PoissonPointField No positive length density!"},
        {[] { FieldPtr(CRandomFibreSystems::IsotropicPoissonLineField(1, -1)); },
         " CRandomPointField::PoissonPointField No positive length density!"},
        {[&] { ImagePtr(CRandomFibreSystems::DigitizeCylinders(TELV::CSize(4, 4), {1, 1, 1}, *two, {1, 1, 1})); },
         " CRandomFibreSystems::DigitizeCylinders Dimension of size smaller than 3!"},
        {[&] { ImagePtr(CRandomFibreSystems::DigitizeCylinders(TELV::CSize(4, 0, 4), {1, 1, 1}, *two, {1, 1, 1})); },
         " CRandomFibreSystems::DigitizeCylinders No positive size!"},
        // NumberPoints (3) counts the multiplicity.
        {[&] { ImagePtr(CRandomFibreSystems::DigitizeCylinders(TELV::CSize(4, 4, 4), {0, 1, 1}, *two, {1, 1})); },
         "CRandomFibreSystems::DigitizeCylinders Number of radii not equal to number of lines!"},
        {[&] { ImagePtr(CRandomFibreSystems::DigitizeCylinders(TELV::CSize(4, 4, 4), {1, 1, 0}, *two, {1, 1, 1})); },
         "CRandomFibreSystems::DigitizeCylinders  No positive spacing!"},
        {[] { CRandomFibreSystems::FibreSystem3d(TELV::CSize(4, 4, 4), 1, 2, {}, 3); },
         " CRandomFibreSystems::FibreSystem3d Implementation not yet completed"},
    };
    for (const Case& c : cases) EXPECT_EQ(XeloWhat(c.call), c.message);
    // The counterpart of the refusal: three radii for two entries are right, one for each unit of
    // multiplicity.
    EXPECT_NO_THROW(ImagePtr(CRandomFibreSystems::DigitizeCylinders(TELV::CSize(4, 4, 4), {1, 1, 1}, *two, {1, 1, 1})));
}

TEST(XeloBodies, PointsLinesAndBodies) {
    using namespace Xelo;
    EXPECT_EQ(XeloWhat([] { CPoint p(std::vector<double>{}); }), "CPoint must have at least dimension 1");
    EXPECT_EQ(CPoint(2.5).Dim(), 1u);
    // Equality includes the dimension: a missing third coordinate is not taken as 0.
    EXPECT_FALSE(CPoint(1, 2) == CPoint(1, 2, 0));
    CPoint nan(std::nan(""), 1.0);
    // NaN is unequal to itself, so this holds only because a point compared with the same object
    // counts as equal. The copy in the next line is compared by coordinates and differs.
    EXPECT_TRUE(nan == nan);
    EXPECT_FALSE(nan == CPoint(nan));
    CPoint a(5, 7);
    // operator- works in place: it subtracts from the left operand and returns a reference to it,
    // so a itself changes from (5, 7) to (4, 5).
    CPoint& back = a - CPoint(1, 2);
    EXPECT_EQ(&back, &a);
    EXPECT_EQ(std::as_const(a).Coord(), (std::vector<double>{4, 5}));
    EXPECT_EQ(XeloWhat([&] { a - CPoint(1, 2, 3); }), "point dimensions do not match (2 and 3)");
    EXPECT_EQ(a.ToString(), "<unimplemented CPoint::ToString()>");
    EXPECT_TRUE(a.IsValid());
    EXPECT_FALSE(static_cast<CGeometricObject&>(a).IsValid());

    EXPECT_EQ(XeloWhat([] { CLine l(CPoint(1, 2), CPoint(1, 2)); }),
              "start and end point are equal (<unimplemented CPoint::ToString()>)");
    EXPECT_EQ(XeloWhat([] { CLine l(CPoint(1, 2), CPoint(1, 2, 3)); }), "start and end point dimensions do not match (2 and 3)");
    CLine line(CPoint(1, 2), CPoint(3, 4));
    EXPECT_EQ(line.Dim(), 2u);
    EXPECT_TRUE(line.IsValid());
    EXPECT_EQ(line.Length(), 1.0);
    CLine none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.Length(), 0.0);
    CLine copy(none);
    EXPECT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.Length(), 1.0);
    line = none;
    EXPECT_FALSE(line.IsValid());
    EXPECT_EQ(line.Length(), 1.0);
    EXPECT_EQ(line.Dim(), 1u);

    // The number of sides sets the body's dimension, not the dimension of the lines: three 1-D
    // lines make a 3-D cuboid.
    const std::vector<CLine> sides{CLine(CPoint(0.0), CPoint(1.0)), CLine(CPoint(0.0), CPoint(2.0)), CLine(CPoint(0.0), CPoint(5.0))};
    CCuboid cuboid(sides);
    EXPECT_EQ(cuboid.Dim(), 3u);
    EXPECT_EQ(cuboid.Volume(), 1.0);
    EXPECT_EQ(cuboid.SetCovariance(), 1.0);
    EXPECT_FALSE(cuboid.IsInside(CPoint(0.5, 0.5, 0.5)));
    EXPECT_EQ(cuboid.Center().Coord(), (std::vector<double>{0, 0, 0}));
    // A cuboid is its own hull. After copying, the hull must be the copy and the centre an object
    // of its own; a reference into the source would dangle once the source is gone.
    EXPECT_EQ(&cuboid.HullCuboid(), &cuboid);
    EXPECT_TRUE(cuboid.IsValid());
    CCuboid twin(cuboid);
    EXPECT_EQ(&twin.HullCuboid(), &twin);
    EXPECT_NE(&twin.Center(), &cuboid.Center());
    EXPECT_EQ(XeloWhat([&] { CCuboid c(std::vector<CLine>(1)); }),
              "dimension 1 is invalid - a body must have at least dimension 2");
    EXPECT_EQ(XeloWhat([&] { CCuboid c(std::vector<CLine>{}); }),
              "dimension 0 is invalid - a body must have at least dimension 2");

    CCube cube(CPoint(0, 0), CPoint(1, 3));
    EXPECT_EQ(cube.Dim(), 2u);
    // The corners differ, yet they share x = 0, so the side along x would have no length. Corners
    // must differ on every axis.
    EXPECT_EQ(XeloWhat([] { CCube c(CPoint(0, 0), CPoint(0, 3)); }),
              "start and end point are equal (<unimplemented CPoint::ToString()>)");
    EXPECT_EQ(XeloWhat([] { CCube c(CPoint(1.0), CPoint(2.0)); }),
              "dimension 1 is invalid - a body must have at least dimension 2");
    EXPECT_EQ(XeloWhat([] { CCube c(CPoint(1, 1), CPoint(1, 1)); }),
              "start and end point are equal (<unimplemented CPoint::ToString()>)");
    EXPECT_EQ(XeloWhat([] { CCube c(CPoint(1, 1), CPoint(1, 1, 1)); }), "start and end point dimensions do not match (2 and 3)");

    // The unit ball's volume is pi^(d/2) / Gamma(d/2 + 1): pi^2 / 2 for d = 4 and pi^3 / 6 =
    // 5.16771 for d = 6. Dimension 0 is set to 0, where the formula would give 1.
    EXPECT_EQ(CBall::GetVolumeFormulaConstant(0), 0.0);
    EXPECT_EQ(CBall::GetVolumeFormulaConstant(1), 2.0);
    EXPECT_EQ(CBall::GetVolumeFormulaConstant(2), c_dPi);
    EXPECT_DOUBLE_EQ(CBall::GetVolumeFormulaConstant(3), 4 * c_dPi / 3);
    EXPECT_DOUBLE_EQ(CBall::GetVolumeFormulaConstant(4), c_dPi * c_dPi / 2);
    EXPECT_NEAR(CBall::GetVolumeFormulaConstant(6), 5.16771, 1e-5);

    // A concrete ball: the base class leaves Center, SetCovariance and IsInside to its subclasses.
    struct Ball : CBall {
        using CBall::CBall;
        const CPoint& Center() const override { return Centre(); }
        double SetCovariance() const override { return 0.0; }
        bool IsInside(const CPoint&) const override { return false; }
    };
    Ball ball(CPoint(1, 2, 3), 2.0);
    // 4 pi / 3 * 2^3 = 32 pi / 3.
    EXPECT_DOUBLE_EQ(ball.Volume(), 32 * c_dPi / 3);
    EXPECT_FALSE(ball.IsValid());
    // A ball's hull is a separate cuboid of the same dimension. The casts to void pointers allow
    // comparing the addresses of two different types.
    EXPECT_NE(static_cast<const void*>(&ball.HullCuboid()), static_cast<const void*>(&ball));
    EXPECT_EQ(ball.HullCuboid().Dim(), 3u);
    // A negative radius is accepted, and its sign survives the odd power: (-1)^3 * 4 pi / 3.
    EXPECT_LT(Ball(CPoint(0, 0, 0), -1.0).Volume(), 0.0);
    // With radius 0 the hull's opposite corners coincide, so the refusal carries the text of a
    // line with equal ends.
    EXPECT_EQ(XeloWhat([] { Ball b(CPoint(1, 2), 0.0); }), "start and end point are equal (<unimplemented CPoint::ToString()>)");
    EXPECT_EQ(XeloWhat([] { Ball b(CPoint(1.0), 1.0); }), "dimension 1 is invalid - a body must have at least dimension 2");
}

}  // namespace randomstructurestest
