// The filter-based orientations: the direction sets, the filter step
// against numpy, known orientations of stripes and cylinders, the queries,
// masking, padding, the Otsu threshold, the checks with their texts,
// progress and cancellation.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Geometry/CBox.h"
#include "korlib2image/Image/CImage.h"
#include "../Filter/NumpyPeer.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/TestUtil.h"
#include "ZarnFilterOrientations/FilterOrientations.h"
#include "ZarnFilterOrientations/PointsOnSphere.h"
#include "ZarnNumeric/CMatrix.h"
#include "ZarnSpectral/FourierTransformation.h"
#include "ZarnSpectral/RegisterFftwClient.h"

using namespace TELV;
using telvtest::At;
using cfloat = std::complex<float>;

namespace TELV {
// Reaches the private steps of the analysis.
struct CFilterOrientationsTestAccess {
    static void Assign(CFilterOrientations& f, IImage& i, IImage& b, const IImage& r, int row) { f.AssignToMaximum(i, b, r, row); }
    // MaskOutOrientations has two overloads, told apart by their arguments. This one compares grey
    // values with a threshold, the one behind Mask reads a mask image. In both, the last argument
    // is the index written into pixels that lose their orientation.
    static void MaskBelow(CFilterOrientations& f, IImage& i, const IImage& g, double t, unsigned char m) {
        f.MaskOutOrientations(i, g, t, m);
    }
    static void Mask(CFilterOrientations& f, IImage& i, const IImage& m, unsigned char v) { f.MaskOutOrientations(i, m, v); }
    // Hands a new image to the caller, who must delete it. The tests put it into a unique_ptr.
    static IImage* Pad(CFilterOrientations& f, const IImage& in) { return f.PadZeros(in); }
    // Runs SetupDiag with the same dimension as the fill step chosen after it, so one object can
    // be used for 2-D and 3-D targets in turn. The direction u needs dim components.
    static void Fill(CFilterOrientations& f, IImage& target, const double* u, int dim) {
        f.SetupDiag(dim);
        if (dim == 2) f.FillFilterMask2(target, u);
        else f.FillFilterMask3(target, u);
    }
};
}  // namespace TELV

namespace {

using Access = CFilterOrientationsTestAccess;
using telvtest::ExKind;

// numpy lists the slowest axis first, while CSize starts with x. The axes are therefore reversed,
// and CSize(13, 11) becomes {11, 13}, which fits pixels written with x running fastest.
std::vector<int> Shape(const CSize& s) {
    std::vector<int> shape;
    for (int a = int(s.Dim()) - 1; a >= 0; --a) shape.push_back(int(s[a]));
    return shape;
}

// Angle in degrees between two axes, not two vectors: the absolute value makes u and -u the same
// direction, so the result lies in 0 to 90. The dot product is cut at 1 because rounding could
// push it slightly higher, and acos would then return NaN.
double AxisAngle(const double* a, const double* b) {
    double d = std::abs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
    return std::acos(std::min(d, 1.0)) * 180.0 / M_PI;
}

std::unique_ptr<CImage> Ones(const IImage::CType& type, const CSize& size) {
    auto img = std::make_unique<CImage>(type, size);
    std::memset(img->Buffer().Ptr(), 1, img->Buffer().Size());
    return img;
}

}  // namespace

TEST(PointsOnSphere, SetsOfEveryResolution) {
    std::unique_ptr<IMatrix<double>> c3(Impl::StPointsOnSphere::GetPoints(0, 3));
    ASSERT_EQ(c3->Rows(), 18u);
    ASSERT_EQ(c3->Cols(), 3u);
    EXPECT_EQ((*c3)(0, 2), 1.0);
    EXPECT_EQ((*c3)(17, 0), 0.836414);
    EXPECT_EQ((*c3)(17, 1), -0.293912);
    EXPECT_EQ((*c3)(17, 2), 0.46263);
    std::unique_ptr<IMatrix<double>> c2(Impl::StPointsOnSphere::GetPoints(0, 2));
    ASSERT_EQ(c2->Rows(), 18u);
    // The 18 coarse 2-D directions are 10 degrees apart, so row 9 points to 90 degrees. Its x
    // component is the double result of cos(pi / 2), a tiny number and not 0, and the comparison
    // is exact.
    EXPECT_EQ((*c2)(9, 0), 6.123233995736766e-17);
    EXPECT_EQ((*c2)(9, 1), 1.0);
    std::unique_ptr<IMatrix<double>> m2(Impl::StPointsOnSphere::GetPoints(1, 2));
    // The medium set spreads 50 directions over 180 degrees, so row 1 lies at 180 / 50 = 3.6
    // degrees.
    EXPECT_NEAR(std::atan2((*m2)(1, 1), (*m2)(1, 0)) * 180 / M_PI, 3.6, 1e-12);
    // 3-D: count, axes first, z >= 0, unit length, the given fourth rows, spread.
    struct Set {
        int resolution;
        std::size_t rows;
        // Expected values of row 3, compared exactly. A changed digit or a changed order of the
        // rows fails here, and the order matters because histograms and index images refer to
        // directions by row number.
        double row3[3];
        // Bounds in degrees for the smallest angle between two axes of the set. The lower bound
        // catches directions that are doubled or too close, the upper one a set whose closest pair
        // is wider than expected.
        double minAngle, maxAngle;
    };
    for (const Set& s : {Set{0, 18, {0.688157, -0.722334, 0.0683619}, 32.0, 32.3},
                         Set{1, 50, {-0.950906, -0.300597, 0.0736201}, 17.9, 18.3},
                         Set{2, 98, {0.112323, 0.210528, 0.971114}, 12.7, 14.0}}) {
        std::unique_ptr<IMatrix<double>> p(Impl::StPointsOnSphere::GetPoints(s.resolution, 3));
        ASSERT_EQ(p->Rows(), s.rows);
        const double axes[3][3] = {{0, 0, 1}, {6.12323e-17, 1, 6.12323e-17}, {1, 0, 6.12323e-17}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_EQ((*p)(r, c), axes[r][c]) << s.resolution;
        for (int c = 0; c < 3; ++c) EXPECT_EQ((*p)(3, c), s.row3[c]) << s.resolution;
        double smallest = 180;
        for (std::size_t i = 0; i < s.rows; ++i) {
            const double a[3] = {(*p)(i, 0), (*p)(i, 1), (*p)(i, 2)};
            // Opposite vectors describe the same orientation, so the sets stay on the half sphere
            // with z >= 0.
            EXPECT_GE(a[2], 0.0);
            // The 3-D components carry about six digits, so the length can only be 1 to within
            // about 1e-6.
            EXPECT_NEAR(std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]), 1.0, 1e-6) << s.resolution << " row " << i;
            // Visiting only j < i compares each pair once and never a direction with itself, which
            // would give an angle of 0.
            for (std::size_t j = 0; j < i; ++j) {
                const double b[3] = {(*p)(j, 0), (*p)(j, 1), (*p)(j, 2)};
                smallest = std::min(smallest, AxisAngle(a, b));
            }
        }
        EXPECT_GE(smallest, s.minAngle) << s.resolution;
        EXPECT_LE(smallest, s.maxAngle) << s.resolution;
    }
    // The delete frees the matrix if the expected exception does not come. When GetPoints throws,
    // there is nothing to delete.
    EXPECT_TELV_THROW(delete Impl::StPointsOnSphere::GetPoints(0, 1), Generic, "Unsupported dimension.");
    EXPECT_TELV_THROW(delete Impl::StPointsOnSphere::GetPoints(3, 3), Generic, "Unknown resolution level.");
    EXPECT_TELV_THROW(delete Impl::StPointsOnSphere::GetPoints(-1, 2), Generic, "Unknown resolution level.");
}

TEST(FilterOrientations, PaddingAndResolutionIds) {
    {
        // The inner scope ends the object's life before the count is read again. The constructor
        // raises the count to 1 and the destructor must bring it back to 0.
        CFilterOrientations client(1.0f, 1.0f);  // an FFT client while it lives
        EXPECT_EQ(CRegisterFftwClient::Count(), 1);
    }
    EXPECT_EQ(CRegisterFftwClient::Count(), 0);
    // The padding follows the larger of the two widths, whichever argument it is: trunc(2 * 3.0 +
    // 0.5) = 6 here, and trunc(2 * 1.2 + 0.5) = trunc(2.9) = 2 in the next line.
    EXPECT_EQ(CFilterOrientations(1.0f, 3.0f).Padding(), 6);
    EXPECT_EQ(CFilterOrientations(1.2f, 0.5f).Padding(), 2);
    CFilterOrientations f(1.0f, 1.0f);
    // An id outside the range gives a text and no exception, so it can be used while building an
    // error message.
    EXPECT_EQ(CFilterOrientations::ResolutionIdToString(-1), "invalid");
    EXPECT_EQ(CFilterOrientations::ResolutionIdToString(2), "fine");
    EXPECT_FALSE(f.IsValidResolutionId(3));
    EXPECT_TRUE(f.IsValidResolutionId(0));
}

TEST(FilterOrientations, FilterStepEqualsNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    zarntest::CNumpyBatch batch;
    // The comparisons wait in this list because the expected values exist only after batch.Run at
    // the end of the test. Until then each case just adds its numpy script to the batch.
    std::vector<std::function<void()>> checks;
    struct Case {
        CSize size;
        std::vector<double> u;
        float a, b;
    };
    const double s = std::sqrt(0.5);
    // Sides are odd and differ within each case, so swapped axes or a centre that is off by one
    // show up. The directions include a negative component, an oblique 3-D vector and a plain
    // axis.
    for (const Case& c : {Case{CSize(13, 11), {std::cos(0.5), std::sin(0.5)}, 3.0f, 1.0f},
                          Case{CSize(9, 15), {s, -s}, 2.0f, 0.5f},
                          Case{CSize(9, 7, 11), {0.137516, 0.661174, 0.737522}, 3.0f, 1.0f},
                          Case{CSize(7, 9, 5), {1.0, 0.0, 0.0}, 2.5f, 1.5f}}) {
        // The seed comes from the size, 13 * 7 + 11 = 102 for the first case, so each run sees the
        // same pixels.
        zarntest::CLcg rng(std::uint32_t(c.size.x * 7 + c.size.y));
        CImage img(IMAGE_GREY_F, c.size), spectrum(IMAGE_COMPLEX_F, c.size), filter(IMAGE_COMPLEX_F, c.size),
            result(IMAGE_GREY_F, c.size);
        // Each value goes into the image first, and the float that was stored is what numpy
        // receives. Pushing the random double itself would give both sides slightly different
        // inputs.
        std::vector<double> in;
        for (std::int64_t z = 0; z < c.size.z; ++z)
            for (std::int64_t y = 0; y < c.size.y; ++y)
                for (std::int64_t x = 0; x < c.size.x; ++x) in.push_back(At<float>(img, x, y, z) = float(rng.Next() * 100));
        CFourierTransformation ft;
        ft.Fft(spectrum, img, nullptr);
        const std::vector<cfloat> before = telvtest::Pixels<cfloat>(spectrum);
        CFilterOrientations fo(c.a, c.b);
        fo.FilterImageFourier(result, filter, spectrum, c.u.data());
        // The spectrum must come back unchanged, since one spectrum is filtered again and again,
        // once for each direction.
        EXPECT_EQ(telvtest::Pixels<cfloat>(spectrum), before);
        std::string uText;
        for (double v : c.u) uText += std::to_string(v) + ",";
        // S weights the frequencies by a squared along u and by b squared across it. With a > b
        // the filter falls off faster along u in the Fourier domain, which smooths the image over
        // a longer distance along u. Frequencies are (i - n // 2) / (n // 2), so 13 samples run
        // from -1 to 1. The index reversals bring numpy's axes into the x, y, z order of u, and
        // the shifts keep the zero frequency and the image origin at the centre.
        const std::string body =
            "u = np.array([" + uText + "])\n"
            "a, b = " + std::to_string(c.a) + ", " + std::to_string(c.b) + "\n"
            "S = a * a * np.outer(u, u) + b * b * (np.eye(len(u)) - np.outer(u, u))\n"
            "k = [(np.arange(n) - n // 2) / (n // 2) for n in a0.shape[::-1]]\n"
            "K = np.meshgrid(*k[::-1], indexing='ij')[::-1]\n"
            "q = sum(K[i] * S[i, j] * K[j] for i in range(len(u)) for j in range(len(u)))\n"
            "H = np.exp(-0.5 * q)\n"
            "X = np.fft.fftshift(np.fft.fftn(np.fft.ifftshift(a0)))\n"
            "out = np.fft.fftshift(np.fft.ifftn(np.fft.ifftshift(X * H))).real";
        const std::size_t id = batch.Add(body, {in}, Shape(c.size));
        const std::vector<float> got = telvtest::Pixels<float>(result);
        // The filter itself: 1 at the zero frequency.
        const std::vector<cfloat> filtered = telvtest::Pixels<cfloat>(filter);
        // Only the batch is captured by reference, as it outlives the loop. The result and the
        // size are locals of one iteration and must be copied, or the later call would read dead
        // objects.
        checks.push_back([&batch, id, got, size = c.size] {
            const std::vector<double> want = batch.Result(id);
            ASSERT_EQ(want.size(), got.size());
            double top = 0;
            // The tolerance is relative to the largest expected value, because the float transform
            // has an error that scales with the data and not with the single pixel.
            for (double w : want) top = std::max(top, std::abs(w));
            for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-5 * top) << size.ToString() << " at " << i;
        });
    }
    // The filter holds (1, 0) at the zero frequency, is isotropic for a = b,
    // and refuses a direction that is not a unit vector.
    CFilterOrientations iso(2.0f, 2.0f), fo(3.0f, 1.0f);
    CImage h1(IMAGE_COMPLEX_F, CSize(8, 8, 6)), h2(IMAGE_COMPLEX_F, CSize(8, 8, 6));
    const double z[3] = {0, 0, 1}, y[3] = {0, 1, 0}, x[3] = {1, 0, 0};
    Access::Fill(fo, h1, z, 3);
    // The zero frequency lies at half of each side, (4, 4, 3) for 8 x 8 x 6. The exponent is 0
    // there and exp(0) = 1, so filtering keeps the mean grey value.
    EXPECT_EQ(At<cfloat>(h1, 4, 4, 3), cfloat(1.0f, 0.0f));
    // With a = b the matrix S becomes a squared times the identity and u drops out, so two
    // different directions must give the same filter.
    Access::Fill(iso, h1, y, 3);
    Access::Fill(iso, h2, x, 3);
    const auto p1 = telvtest::Pixels<cfloat>(h1), p2 = telvtest::Pixels<cfloat>(h2);
    for (std::size_t i = 0; i < p1.size(); ++i) ASSERT_NEAR(p1[i].real(), p2[i].real(), 1e-6);
    // Only 1e-5 too long and already refused. The third case above has a length about 2e-7 off
    // because of its six digits and must pass, so the tolerance of the unit check has to lie
    // between the two.
    const double longer[3] = {0, 0, 1.00001};
    CImage grey(IMAGE_GREY_F, CSize(8, 8, 6)), line(IMAGE_GREY_F, CSize(8));
    telvtest::ExpectExceptionTable({
        {"not a unit vector", [&] { Access::Fill(fo, h1, longer, 3); },
         {ExKind::Generic, "The vector describing the major axis of the Gaussian must be a unit vector."}},
        {"float filter", [&] { Access::Fill(fo, grey, z, 3); },
         {ExKind::Generic, std::string("Type mismatch, expecting a complex image, but got image type '") + IMAGE_GREY_F.ToString() + "'."}},
        {"types", [&] { fo.FilterImageFourier(grey, grey, h1, z); },
         {ExKind::Generic, "Filtering in Fourier domain requires images of type GREY_F and COMPLEX_F."}},
        {"1-D", [&] { fo.FilterImageFourier(line, h1, h2, z); }, {ExKind::Generic, "This function filters 2D and 3D images, only."}},
    });
    // Run comes after the last Add and before the first check, as the checks fetch their results
    // by id.
    batch.Run();
    for (auto& check : checks) check();
}

namespace {

// Bright lines of 8-bit grey values along the angle a (radians) on a dark
// ground, one of them through the centre.
std::unique_ptr<CImage> Stripes(const CSize& size, double a, double period) {
    // Builds the image from the distance of each pixel to the nearest line. The brightest value is
    // 20 + 200 = 220, which fits into 8 bits.
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, size);
    for (std::int64_t y = 0; y < size.y; ++y)
        for (std::int64_t x = 0; x < size.x; ++x) {
            // Signed distance to the line through the centre, measured along the normal (-sin a,
            // cos a). It is 0 at pixel (size.x / 2, size.y / 2), so that pixel always lies on a
            // line.
            double across = -std::sin(a) * double(x - size.x / 2) + std::cos(a) * double(y - size.y / 2);
            // Folds the distance to the nearest line of the repeated pattern. With period 10 a
            // distance of 13 becomes 13 - 10 * round(1.3) = 3, and results stay within -5 to 5.
            across -= period * std::round(across / period);
            At<std::uint8_t>(*img, x, y) = std::uint8_t(20 + 200 * std::exp(-across * across / 4.5));
        }
    return img;
}

// Parallel cylinders of radius r along d on a square grid of spacing g
// (bright inside), and the mask of their inner voxels.
void Cylinders(const CSize& size, const double* d, double r, double g, CImage& img, CImage& mask) {
    const double c[3] = {size.x / 2.0, size.y / 2.0, size.z / 2.0};
    // Two unit vectors across d.
    double e1[3] = {d[1], -d[0], 0};
    // For d close to the z axis the first choice (d[1], -d[0], 0) shrinks towards zero, and
    // dividing by its length would fail. The x axis is far enough from d in that case.
    if (std::abs(d[2]) > 0.9) e1[0] = 1, e1[1] = 0, e1[2] = 0;
    // Removes the part along d. The first choice is already perpendicular, so this only changes
    // the x axis fallback.
    double dot = e1[0] * d[0] + e1[1] * d[1] + e1[2] * d[2];
    for (int i = 0; i < 3; ++i) e1[i] -= dot * d[i];
    double n1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    for (double& v : e1) v /= n1;
    // The cross product of d and e1 has unit length without further scaling, because d must be a
    // unit vector and e1 is one perpendicular to it.
    const double e2[3] = {d[1] * e1[2] - d[2] * e1[1], d[2] * e1[0] - d[0] * e1[2], d[0] * e1[1] - d[1] * e1[0]};
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                const double p[3] = {x - c[0], y - c[1], z - c[2]};
                double a = p[0] * e1[0] + p[1] * e1[1] + p[2] * e1[2], b = p[0] * e2[0] + p[1] * e2[1] + p[2] * e2[2];
                // Folding both cross coordinates moves every voxel to its nearest cylinder axis,
                // so one formula draws the whole grid.
                a -= g * std::round(a / g);
                b -= g * std::round(b / g);
                const double rr = std::sqrt(a * a + b * b);
                At<float>(img, x, y, z) = float(std::exp(-rr * rr / (r * r)) * 100 + 5);
                // The mask is narrower than the cylinder: for r = 2.5 it ends at 1.75 voxels,
                // where the grey value is still about 100 * exp(-0.49) + 5 = 66. Voxels on the
                // blurred flank between cylinders are left out.
                At<std::uint8_t>(mask, x, y, z) = rr < r * 0.7 ? 1 : 0;
            }
}

// Reads the histogram: entry i belongs to direction row i and holds the dim components of the
// direction, followed by the number of pixels assigned to it. The count therefore sits at index
// dim.
std::vector<long long> Counts(const CValueMap& m, std::size_t rows, std::size_t dim) {
    std::vector<long long> out;
    for (std::size_t i = 0; i < rows; ++i) {
        const CValue* e = m.Entry(CValue_Key(int(i)), true);
        // EXPECT is used since ASSERT returns without a value and would not compile in a function
        // that returns a vector.
        EXPECT_EQ(e->Vector()->Size(), dim + 1);
        out.push_back(e->Vector()->Entry(CValue_Key(std::uint64_t(dim)), true)->Long());
    }
    return out;
}

}  // namespace

TEST(FilterOrientations, StripesAndCylindersGetTheNearestDirection) {
    // 2-D lines at 30 degrees: row 3 of the coarse set. Without a mask the
    // dark ground (below Otsu x 1.05) has no orientation.
    auto stripes = Stripes(CSize(64, 64), M_PI / 6, 10.0);
    CFilterOrientations fo(12.0f, 1.0f);
    fo.Compute(*stripes, CFilterOrientations::COARSE);
    CValueMap hist;
    ASSERT_TRUE(fo.OrientationHistogram(hist));
    const auto counts = Counts(hist, 18, 2);
    long long total = 0;
    for (long long c : counts) total += c;
    long long dark = 0;
    // Repeats the threshold that Compute applies when it gets no mask. The comparison below is
    // strict, so a pixel equal to the threshold keeps its orientation, and each pixel is counted
    // either as dark or in exactly one histogram entry.
    const double threshold = CFilterOrientations::ComputeThreshold(*stripes, 1.05);
    for (std::uint8_t g : telvtest::Pixels<std::uint8_t>(*stripes)) dark += threshold > g;
    EXPECT_EQ(total + dark, 64 * 64);
    EXPECT_GT(counts[3], total / 2) << ::testing::PrintToString(counts);
    EXPECT_GT(total, 64 * 64 / 8);
    // For a 2-D image the colatitude image carries the angle in the plane, in radians. The
    // longitude has no meaning there and reads -1.
    CImage colat(IMAGE_GREY_F, CSize(64, 64)), longit(IMAGE_GREY_F, CSize(64, 64));
    ASSERT_TRUE(fo.GetOrientations(colat, longit));
    // Away from the border every oriented pixel has the lines' direction.
    long long inner = 0, right = 0;
    // A margin of 12 pixels leaves 40 x 40, away from the zero padding that weakens the response
    // near the border. Negative colatitudes mark pixels without orientation and are skipped.
    for (int y = 12; y < 52; ++y)
        for (int x = 12; x < 52; ++x)
            if (At<float>(colat, x, y) >= 0) ++inner, right += std::abs(At<float>(colat, x, y) - M_PI / 6) < 1e-6;
    EXPECT_GT(right, inner * 85 / 100) << right << " of " << inner;
    EXPECT_NEAR(At<float>(colat, 32, 32), M_PI / 6, 1e-6);
    EXPECT_EQ(At<float>(longit, 32, 32), -1.0f);
    CMatrix<double> t2(2, 2), v2(2, 1);
    // The box reaches beyond the image on all sides and must be cut to it. The return value is the
    // number of oriented pixels inside, so it equals the histogram total.
    EXPECT_EQ(fo.OrientationTensor(t2, CBox(-5, -5, 0, 70, 70, 0)), total);
    // The tensor is the mean of u times its transpose over the oriented pixels. Each term has
    // trace 1 for a unit vector, and so does the mean.
    EXPECT_NEAR(t2(0, 0) + t2(1, 1), 1.0, 1e-12);
    ASSERT_TRUE(fo.BestOrientation(v2, CPos(32, 32)));
    EXPECT_NEAR(v2(0, 0), std::cos(M_PI / 6), 1e-12);

    // 3-D cylinders along row 6 of the coarse set and along the y axis (row 1).
    for (int row : {6, 1}) {
        std::unique_ptr<IMatrix<double>> p(Impl::StPointsOnSphere::GetPoints(0, 3));
        const double d[3] = {(*p)(row, 0), (*p)(row, 1), (*p)(row, 2)};
        CImage img(IMAGE_GREY_F, CSize(32, 32, 32)), mask(IMAGE_BINARY_FG, CSize(32, 32, 32));
        Cylinders(img.Size(), d, 2.5, 10.0, img, mask);
        CFilterOrientations f3(3.0f, 1.0f);
        // A given mask takes the place of the Otsu threshold, so the voxels with an orientation
        // are known beforehand.
        f3.Compute(img, CFilterOrientations::COARSE, &mask);
        CValueMap h3;
        ASSERT_TRUE(f3.OrientationHistogram(h3));
        const auto c3 = Counts(h3, 18, 3);
        long long inside = 0, unassigned = 0;
        // The mask holds only 0 and 1, so its sum is the number of masked voxels.
        for (std::uint8_t m : telvtest::Pixels<std::uint8_t>(mask)) inside += m;
        long long sum = 0;
        for (long long c : c3) sum += c;
        unassigned = 32 * 32 * 32 - inside;
        // Amounts to sum == inside: every masked voxel has exactly one direction and no other
        // voxel has any.
        EXPECT_EQ(sum + unassigned, 32 * 32 * 32) << row;
        EXPECT_GT(c3[std::size_t(row)], inside * 8 / 10) << row;
        CMatrix<double> t(3, 3);
        EXPECT_EQ(f3.OrientationTensor(t, CBox(0, 0, 0, 32, 32, 32)), inside);
        // The product of d, tensor and d is the mean squared cosine between d and the assigned
        // directions. It would be 1 if every voxel had the direction d.
        double dtd = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) dtd += d[i] * t(i, j) * d[j];
        EXPECT_GT(dtd, 0.8) << row;
        CImage colat3(IMAGE_GREY_F, img.Size()), long3(IMAGE_GREY_F, img.Size());
        ASSERT_TRUE(f3.GetOrientations(colat3, long3));
        EXPECT_EQ(At<float>(colat3, 0, 0, 0), At<std::uint8_t>(mask, 0, 0, 0) ? At<float>(colat3, 0, 0, 0) : -1.0f);
    }
    EXPECT_EQ(CRegisterFftwClient::Count(), 1);  // fo is alive
}

TEST(FilterOrientations, ProgressCancellationAndKeptResults) {
    auto stripes = Stripes(CSize(24, 20), 0.0, 6.0);
    CFilterOrientations fo(2.0f, 1.0f);
    // The raw pointer is kept to read the calls later. The test never deletes it and does not
    // touch it again once another progress object has been set.
    auto* rec = new telvtest::RecordingProgress;
    fo.SetProgress(rec);
    CImage before(IMAGE_GREY_F, CSize(24, 20));
    // Without results the queries return false before they look at their arguments. The 8-bit
    // image and the row vector below would be errors after a Compute.
    EXPECT_FALSE(fo.GetBestResponse(before));  // no results yet, no type check either
    CImage g8(IMAGE_GREY_8, CSize(3, 3));
    EXPECT_FALSE(fo.GetBestResponse(g8));
    CMatrix<double> row(1, 3);
    EXPECT_FALSE(fo.BestOrientation(row, CPos(0, 0)));
    fo.Compute(*stripes, CFilterOrientations::COARSE);
    // The 18 coarse directions and 9 further steps make 27. The medium run further down announces
    // 50 + 9 = 59 in the same way.
    EXPECT_EQ(rec->Calls().front(), (telvtest::ProgressCall{"Start", 27, "Computing local orientations..."}));
    EXPECT_EQ(rec->Count("Step"), 27);
    EXPECT_EQ(rec->Count("Finish"), 1);
    CImage first(IMAGE_GREY_F, CSize(24, 20));
    ASSERT_TRUE(fo.GetBestResponse(first));
    // Cancelled in the loop: the earlier results stay, no Finish.
    auto* rec2 = new telvtest::RecordingProgress;
    fo.SetProgress(rec2);
    // Cancelling after 12 of the 59 steps falls among the directions, when part of the new
    // responses has already been calculated. None of them may reach the stored results.
    rec2->CancelAfter(12);
    auto other = Stripes(CSize(30, 30), 1.0, 5.0);
    fo.Compute(*other, CFilterOrientations::MEDIUM);
    EXPECT_EQ(rec2->Count("Finish"), 0);
    // Has the size of the first input, not of the cancelled one, so the query also shows that the
    // stored size was not replaced.
    CImage again(IMAGE_GREY_F, CSize(24, 20));
    ASSERT_TRUE(fo.GetBestResponse(again));
    EXPECT_EQ(telvtest::Pixels<float>(again), telvtest::Pixels<float>(first));
    // A mask that is 0 everywhere leaves every pixel without orientation;
    // a second input of another size replaces the results.
    auto* rec3 = new telvtest::RecordingProgress;
    fo.SetProgress(rec3);
    CImage none(IMAGE_BINARY_FG, CSize(30, 30));
    zarntest::Zero(none);
    fo.Compute(*other, CFilterOrientations::MEDIUM, &none);
    EXPECT_EQ(rec3->Count("Step"), 59);
    CValueMap h;
    ASSERT_TRUE(fo.OrientationHistogram(h));
    for (long long c : Counts(h, 50, 2)) EXPECT_EQ(c, 0);
    CMatrix<double> v(2, 1);
    // Marker values: a pixel without orientation makes BestOrientation return false, and the
    // vector must keep what it held.
    v(0, 0) = v(1, 0) = 7.0;
    EXPECT_FALSE(fo.BestOrientation(v, CPos(3, 3)));
    EXPECT_EQ(v(0, 0), 7.0);
    CImage resized(IMAGE_GREY_F, CSize(30, 30));
    EXPECT_TRUE(fo.GetBestResponse(resized));
}

TEST(FilterOrientations, ChecksAndTheirTexts) {
    CFilterOrientations fo(2.0f, 1.0f);
    CImage line(IMAGE_GREY_8, CSize(10)), g32(IMAGE_GREY_32, CSize(10, 10)), g8(IMAGE_GREY_8, CSize(10, 10));
    // The contents of smallMask are never set, which is fine because its size is refused before a
    // pixel is read.
    CImage boolMask(IMAGE_BOOL, CSize(10, 10)), smallMask(IMAGE_BINARY_FG, CSize(9, 10));
    zarntest::Zero(g8);
    std::memset(boolMask.Buffer().Ptr(), 1, boolMask.Buffer().Size());
    const auto E = [](const std::string& text) { return telvtest::ExpectEx{ExKind::Generic, text}; };
    telvtest::ExpectExceptionTable({
        {"1-D", [&] { fo.Compute(line, CFilterOrientations::COARSE); }, E("Only implemented for 2d and 3d images.")},
        {"32-bit", [&] { fo.Compute(g32, CFilterOrientations::COARSE); },
         E(std::string("Not implemented for this input image type '") + IMAGE_GREY_32.ToString() + "'.")},
        {"bool mask", [&] { fo.Compute(g8, CFilterOrientations::COARSE, &boolMask); },
         E(std::string("Mask image type is '") + IMAGE_BOOL.ToString() + "' but IMAGE_MONO_BINARY.")},
        {"mask size", [&] { fo.Compute(g8, CFilterOrientations::COARSE, &smallMask); },
         E("Input image and mask image sizes do not match: '" + g8.Size().ToString() + "' vs '" + smallMask.Size().ToString() + "'.")},
        {"resolution 3", [&] { fo.Compute(g8, CFilterOrientations::EOrientationResolution(3)); }, E("Invalid resolution id '3'.")},
    });
    // Queries on 3-D results.
    CImage vol(IMAGE_GREY_F, CSize(12, 12, 12)), mask(IMAGE_BINARY_FG, CSize(12, 12, 12));
    CImage center(IMAGE_BINARY_FG, CSize(12, 12, 12));
    // This mask is 0 everywhere. The last Compute of the test uses it to get results in which no
    // voxel has an orientation.
    zarntest::Zero(center);
    std::memset(mask.Buffer().Ptr(), 1, mask.Buffer().Size());
    zarntest::CLcg rng(4);
    for (std::int64_t i = 0; i < 12 * 12 * 12; ++i) reinterpret_cast<float*>(vol.Buffer().Ptr())[i] = float(rng.Next());
    fo.Compute(vol, CFilterOrientations::COARSE, &mask);
    CMatrix<double> col3(3, 1), col2(2, 1), row(1, 3), t31(3, 1), t(3, 3);
    // f2d has 12 * 144 = 1728 pixels, as many as 12 x 12 x 12. Its refusal shows that the shapes
    // are compared and not just the pixel counts.
    CImage f12(IMAGE_GREY_F, CSize(12, 12, 12)), f2d(IMAGE_GREY_F, CSize(12, 144)), u8(IMAGE_GREY_8, CSize(12, 12, 12));
    // Each call has one wrong argument where possible, since the first failing check decides the
    // text. The longitude case passes a valid colatitude image to get past the earlier check.
    telvtest::ExpectExceptionTable({
        {"row vector", [&] { fo.BestOrientation(row, CPos(1, 1, 1)); }, E("Expecting a column vector.")},
        {"2-row vector", [&] { fo.BestOrientation(col2, CPos(1, 1, 1)); }, E("Vector (2-dim) does not conform to image dimension (3).")},
        {"response type", [&] { fo.GetBestResponse(u8); }, E(std::string("Responses are stored in float images, but got type '") + IMAGE_GREY_8.ToString() + "'.")},
        {"response size", [&] { fo.GetBestResponse(f2d); }, E("Buffer for responses must have same size as the original image.")},
        {"colatitude type", [&] { fo.GetOrientations(u8, u8); },
         E(std::string("Colatitude angles are stored in float images, but got type '") + IMAGE_GREY_8.ToString() + "'.")},
        {"longitude type", [&] { fo.GetOrientations(f12, u8); },
         E(std::string("Longitude angles are stored in float images, but got type '") + IMAGE_GREY_8.ToString() + "'.")},
        {"angle sizes", [&] { fo.GetOrientations(f12, f2d); }, E("Angle buffers must have the same size.")},
        {"tensor shape", [&] { fo.OrientationTensor(t31, CBox(0, 0, 0, 1, 1, 1)); }, E("3D-orientation tensor must be a 3x3 matrix (but it is 3 x 1).")},
    });
    // A box whose corners agree visits one pixel.
    EXPECT_EQ(fo.OrientationTensor(t, CBox(3, 4, 5, 3, 4, 5)), 1);
    // With a single pixel in the box the tensor is v times its transpose, so t(0, 0) must be the
    // square of the first component.
    ASSERT_TRUE(fo.BestOrientation(col3, CPos(3, 4, 5)));
    EXPECT_NEAR(col3(0, 0) * col3(0, 0), t(0, 0), 1e-12);
    fo.Compute(vol, CFilterOrientations::COARSE, &center);
    // A box without oriented voxels returns 0 and a zero tensor instead of dividing by a count of
    // 0. The matrix still held the earlier result, so the zeros must have been written.
    EXPECT_EQ(fo.OrientationTensor(t, CBox(3, 4, 5, 3, 4, 5)), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t(i, i), 0.0);
}

TEST(FilterOrientations, AssignmentMaskingAndPadding) {
    CFilterOrientations fo(0.2f, 0.1f);  // padding 0
    ASSERT_EQ(fo.Padding(), 0);
    CImage idx(IMAGE_GREY_8, CSize(4, 1)), best(IMAGE_GREY_F, CSize(4, 1)), resp(IMAGE_GREY_F, CSize(4, 1));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memset(idx.Buffer().Ptr(), 9, 4);
    // Four pixels for four outcomes: 0.5 beats -1 and takes the new index, 2 against 2 is a tie
    // and keeps the old one, and a NaN on either side makes the comparison false, which also keeps
    // it.
    const float b0[4] = {-1, 2, nan, -1}, r0[4] = {0.5f, 2, 5, nan};
    std::memcpy(best.Buffer().Ptr(), b0, sizeof b0);
    std::memcpy(resp.Buffer().Ptr(), r0, sizeof r0);
    // Row 300 does not fit into an 8-bit index and is stored as 255. In the next call row -5
    // becomes 0, and the third pixel keeps its 9 because its best response is still NaN.
    Access::Assign(fo, idx, best, resp, 300);
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(idx), (std::vector<std::uint8_t>{255, 9, 9, 9}));
    Access::Assign(fo, idx, best, *telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4, 1), {1, 3, 1, 1}), -5);
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(idx), (std::vector<std::uint8_t>{0, 0, 9, 0}));
    // Threshold masking: equal keeps, below marks; other grey types refused.
    CImage idx2(IMAGE_GREY_8, CSize(3, 1));
    std::memset(idx2.Buffer().Ptr(), 4, 3);
    // The NaN pixel keeps index 4, as a comparison with NaN is never true.
    Access::MaskBelow(fo, idx2, *telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(3, 1), {2.0f, 1.999f, nan}), 2.0, 77);
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(idx2), (std::vector<std::uint8_t>{4, 77, 4}));
    CImage bool3(IMAGE_BOOL, CSize(3, 1)), fg(IMAGE_BINARY_FG, CSize(3, 1)), idx16(IMAGE_GREY_16, CSize(3, 1));
    std::memset(bool3.Buffer().Ptr(), 0, 3);
    // Any value other than 0 counts as foreground, so 1 and 255 both keep their index and only the
    // middle pixel is marked.
    const std::uint8_t fgv[3] = {1, 0, 255};
    std::memcpy(fg.Buffer().Ptr(), fgv, 3);
    Access::Mask(fo, idx2, fg, 255);
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(idx2), (std::vector<std::uint8_t>{4, 255, 4}));
    Access::Mask(fo, idx2, bool3, 200);
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(idx2), (std::vector<std::uint8_t>{200, 200, 200}));
    CImage g8(IMAGE_GREY_8, CSize(3, 1)), bg(IMAGE_BINARY_BG, CSize(3, 1)), wrongSize(IMAGE_BOOL, CSize(4, 1));
    const auto E = [](const std::string& text) { return telvtest::ExpectEx{ExKind::Generic, text}; };
    telvtest::ExpectExceptionTable({
        {"grey 32-bit", [&] { Access::MaskBelow(fo, idx2, *telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(3, 1), {1}), 1, 1); },
         E(std::string("Not implemented for this image type '") + IMAGE_GREY_32.ToString() + "'.")},
        {"mask 8-bit", [&] { Access::Mask(fo, idx2, g8, 1); }, E("Mask image must be BINARY_FG or BOOL.")},
        {"mask BG", [&] { Access::Mask(fo, idx2, bg, 1); }, E("Mask image must be BINARY_FG or BOOL.")},
        {"mask size before type", [&] { Access::Mask(fo, idx2, *telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 1), {1}), 1); },
         E("Mask and orientation images must have compatible sizes.")},
        {"16-bit indices", [&] { Access::Mask(fo, idx16, fg, 1); }, E("Orientation indices must be stored in a uint8 image.")},
    });
    // Padding: a frame of zeros around the input.
    CFilterOrientations p3(1.4f, 0.5f);  // trunc(2.8 + 0.5) = 3
    ASSERT_EQ(p3.Padding(), 3);
    std::vector<std::uint16_t> v;
    for (int i = 0; i < 70; ++i) v.push_back(std::uint16_t(i + 1));
    auto in16 = telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(10, 7), v);
    std::unique_ptr<IImage> padded(Access::Pad(p3, *in16));
    // The frame is added on both sides: 10 + 2 * 3 = 16 and 7 + 2 * 3 = 13. A 2-D image stays
    // flat, with no padding along z.
    ASSERT_EQ(padded->Size(), CSize(16, 13));
    const auto& pi = dynamic_cast<const CImage&>(*padded);
    long long sum = 0;
    for (std::uint16_t x : telvtest::Pixels<std::uint16_t>(pi)) sum += x;
    // The values 1 to 70 add up to 2485. They are unsigned, so an equal sum together with the two
    // corner pixels below leaves no room for a frame pixel other than 0.
    EXPECT_EQ(sum, 70 * 71 / 2);
    EXPECT_EQ(At<std::uint16_t>(pi, 3, 3), 1);
    // The last input pixel (9, 6) moves by the padding of 3 to (12, 9).
    EXPECT_EQ(At<std::uint16_t>(pi, 12, 9), 70);
    CFilterOrientations p2(1.0f, 0.2f);  // 2
    CImage vol(IMAGE_GREY_F, CSize(4, 4, 4));
    // The byte pattern gives every voxel the same nonzero float, so the input stands out from the
    // zero frame.
    std::memset(vol.Buffer().Ptr(), 0x3f, vol.Buffer().Size());
    std::unique_ptr<IImage> pv(Access::Pad(p2, vol));
    ASSERT_EQ(pv->Size(), CSize(8, 8, 8));
    const auto& pvi = dynamic_cast<const CImage&>(*pv);
    // With padding 2 the input fills slices 2 to 5 of 8. The slices below and above it must be 0
    // throughout.
    for (int z : {0, 1, 6, 7})
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(At<float>(pvi, x, y, z), 0.0f);
    EXPECT_EQ(At<float>(pvi, 2, 2, 2), At<float>(vol, 0, 0, 0));
    CImage same(IMAGE_GREY_8, CSize(5, 5));
    std::memset(same.Buffer().Ptr(), 3, 25);
    // Padding 0 still has to give a separate image: the unique_ptr deletes it, while the input
    // lives on the stack.
    std::unique_ptr<IImage> copy(Access::Pad(fo, same));
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(dynamic_cast<const CImage&>(*copy)), telvtest::Pixels<std::uint8_t>(same));
    for (const IImage::CType* t : {&IMAGE_GREY_32, &IMAGE_BINARY_FG, &IMAGE_COMPLEX_F}) {
        CImage bad(*t, CSize(3, 3));
        EXPECT_TELV_THROW(delete Access::Pad(p3, bad), Generic, std::string("Not implemented for this image type '") + t->ToString() + "'.");
    }
}

TEST(FilterOrientations, OtsuThresholdOfGreyImages) {
    // Two grey levels 10 and 200: the split is the first value of the upper class.
    std::vector<std::uint8_t> v(100, 10);
    for (int i = 50; i < 100; ++i) v[i] = 200;
    auto g8 = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(10, 10), v);
    const double t = CFilterOrientations::ComputeThreshold(*g8, 1.05);
    EXPECT_GT(t, 10 * 1.05);
    EXPECT_LE(t, 200 * 1.05);
    // The threshold is a whole grey level times the factor, so dividing by 1.05 must give an
    // integer back.
    EXPECT_EQ(t / 1.05, std::round(t / 1.05));
    // 16-bit: 65536 bins, the same split (the exhaustive scan stops after the last occupied bin).
    std::vector<std::uint16_t> w(v.begin(), v.end());
    const double t16 = CFilterOrientations::ComputeThreshold(*telvtest::MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(10, 10), w), 1.05);
    EXPECT_EQ(t16, t);
    // Float 0 .. 1: t / 256 x factor + 0.
    std::vector<float> f(100, 0.0f);
    for (int i = 50; i < 100; ++i) f[i] = 1.0f;
    const double tf = CFilterOrientations::ComputeThreshold(*telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(10, 10), f), 2.0);
    // The range 0 to 1 is split into 256 bins, so with factor 2 the threshold is t * 2 / 256 = t /
    // 128. Multiplied by 128 it must be a whole number.
    EXPECT_EQ(std::fmod(tf * 128.0, 1.0), 0.0);
    EXPECT_GT(tf, 0.0);
    EXPECT_TELV_THROW(CFilterOrientations::ComputeThreshold(*telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(2, 2), {1}), 1.0),
                      Generic, std::string("Not implemented for this image type '") + IMAGE_GREY_32.ToString() + "'.");
    // An image whose smallest and largest values are both 3 has no range to divide into bins, so
    // it is refused.
    EXPECT_TELV_THROW(CFilterOrientations::ComputeThreshold(*telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {3.0f}), 1.0),
                      Generic, "Value range is invalid (min value = 3 larger or equal to max value 3");
}

TEST(FilterOrientations, ComputeFoldsTheResponsesOfTheFilterStep) {
    // The best response of Compute equals the maximum over the directions of
    // FilterImageFourier on the padded spectrum, read at the padding offset.
    for (const CSize& size : {CSize(20, 17), CSize(11, 12, 9)}) {
        const int dim = int(size.Dim());
        zarntest::CLcg rng(std::uint32_t(size.x));
        CImage img(IMAGE_GREY_F, size), mask(IMAGE_BINARY_FG, size);
        // A full mask keeps the threshold out of play, so each pixel takes part in the comparison.
        std::memset(mask.Buffer().Ptr(), 1, mask.Buffer().Size());
        for (std::int64_t z = 0; z < size.z; ++z)
            for (std::int64_t y = 0; y < size.y; ++y)
                for (std::int64_t x = 0; x < size.x; ++x) At<float>(img, x, y, z) = float(rng.Next() * 50);
        CFilterOrientations fo(2.2f, 0.8f);
        fo.Compute(img, CFilterOrientations::COARSE, &mask);
        CImage got(IMAGE_GREY_F, size);
        ASSERT_TRUE(fo.GetBestResponse(got));
        // The padding is trunc(2 * 2.2 + 0.5) = 4, so 20 x 17 becomes 28 x 25. Spectrum, filter
        // and response all need this larger size.
        std::unique_ptr<IImage> padded(Access::Pad(fo, img));
        const CSize ps = padded->Size();
        CImage spectrum(IMAGE_COMPLEX_F, ps), filter(IMAGE_COMPLEX_F, ps), response(IMAGE_GREY_F, ps);
        CFourierTransformation ft;
        ft.Fft(spectrum, *padded, nullptr);
        std::unique_ptr<IMatrix<double>> dirs(Impl::StPointsOnSphere::GetPoints(0, dim));
        // The maximum starts at -1, and a pixel whose responses all lay lower would keep that
        // value.
        std::vector<float> best(std::size_t(size.x * size.y * size.z), -1.0f);
        const int p = fo.Padding();
        for (std::size_t i = 0; i < dirs->Rows(); ++i) {
            const double u[3] = {(*dirs)(i, 0), (*dirs)(i, 1), dim == 3 ? (*dirs)(i, 2) : 0.0};
            fo.FilterImageFourier(response, filter, spectrum, u);
            // k counts with x fastest, the same order in which Pixels lists the image, so both
            // vectors can be compared by index. The response is read at the padding offset, in z
            // only for 3-D.
            std::size_t k = 0;
            for (std::int64_t z = 0; z < size.z; ++z)
                for (std::int64_t y = 0; y < size.y; ++y)
                    for (std::int64_t x = 0; x < size.x; ++x, ++k)
                        best[k] = std::max(best[k], At<float>(response, x + p, y + p, dim == 3 ? z + p : 0));
        }
        const std::vector<float> g = telvtest::Pixels<float>(got);
        float top = 0;
        for (float v : best) top = std::max(top, std::abs(v));
        for (std::size_t k = 0; k < g.size(); ++k) ASSERT_NEAR(g[k], best[k], 1e-5f * top) << size.ToString() << " at " << k;
    }
}

namespace {

// The child of the memory test: 0 when the refusal came before any work.
int RefuseBeyondMemory() {
    CImage img(IMAGE_GREY_F, CSize(96, 96, 96)), mask(IMAGE_BINARY_FG, CSize(96, 96, 96));
    // Both images are allocated and written before the limit is set, so the memory left afterwards
    // is there for Compute alone.
    std::memset(img.Buffer().Ptr(), 0, img.Buffer().Size());
    std::memset(mask.Buffer().Ptr(), 1, mask.Buffer().Size());
    std::ifstream status("/proc/self/status");
    std::string key;
    std::uint64_t vm = 0;
    // Reads the first word of each line and drops the rest, using key as a scratch string. Only
    // the VmSize line has its number read, which is in kilobytes.
    while (status >> key) {
        if (key == "VmSize:") status >> vm;
        std::getline(status, key);
    }
    rlimit lim{};
    // Leaves 8 MiB above the present address space. The padding of 6 makes the volume 108 x 108 x
    // 108, and one complex float image of that size takes about 10 million bytes, more than is
    // left.
    lim.rlim_cur = lim.rlim_max = vm * 1024 + (std::uint64_t(8) << 20);
    setrlimit(RLIMIT_AS, &lim);
    CFilterOrientations fo(3.0f, 1.0f);
    auto* rec = new telvtest::RecordingProgress;
    fo.SetProgress(rec);
    const std::string what = telvtest::WhatOf([&] { fo.Compute(img, CFilterOrientations::COARSE, &mask); });
    // The text must match including its trailing blank. No Start call may have been recorded,
    // which shows that the refusal came before the progress began.
    return what == "Error in memory allocation for FFT " && rec->Count("Start") == 0 ? 0 : 1;
}

}  // namespace

TEST(FilterOrientations, RunsBeyondMemoryAreRefusedBeforeAnyWork) {
    // The limit holds for the whole process and a lowered hard limit cannot normally be raised
    // again, so the run needs a child process of its own. Its outcome comes back only through the
    // exit code.
    EXPECT_EXIT(std::exit(RefuseBeyondMemory()), ::testing::ExitedWithCode(0), "");
}
