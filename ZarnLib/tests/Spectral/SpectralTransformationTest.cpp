// The spectral statistics: the three array readers, covariance and
// convolution (plain and periodic) against scipy.signal, Bartlett spectra,
// pair correlation and rotation means against numpy and the worked cases,
// the checks with their texts, progress totals, cancellation and the
// memory refusal.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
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
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "../Filter/NumpyPeer.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/TestUtil.h"
#include "ZarnSpectral/RegisterFftwClient.h"
#include "ZarnSpectral/SpectralTransformation.h"
#include "ZarnSpectral/SpectralTransformationImpl.h"

namespace spectraltransformationtest {

using namespace TELV;
using telvtest::At;

namespace {

// Lists the extents slowest axis first, as numpy shapes them: CSize(5, 4, 3) becomes {3, 4, 5}. It
// has to match the order in which AsDouble writes the pixels, otherwise numpy would lay the same
// numbers out along the wrong axes.
std::vector<int> Shape(const CSize& s) {
    std::vector<int> shape;
    for (int a = int(s.Dim()) - 1; a >= 0; --a) shape.push_back(int(s[a]));
    return shape;
}

// Draws one number per pixel with x running fastest, so an image is fixed by type, size, seed and
// scale. Float images are shifted down by a third of the scale to hold negative values as well;
// with the default 10, a draw of 0 gives about -3.33. For the integer types the scale must keep
// the product within the pixel type, because converting an out-of-range double to an integer is
// undefined; callers pass 200 for 8-bit and 60000 for 16-bit.
std::unique_ptr<CImage> Random(const IImage::CType& type, const CSize& size, std::uint32_t seed, double scale = 10.0) {
    zarntest::CLcg rng(seed);
    auto img = std::make_unique<CImage>(type, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                // The number is drawn before the type is looked at, so images of different types
                // with the same seed and size use the same sequence.
                const double v = rng.Next() * scale;
                if (type == IMAGE_GREY_F) At<float>(*img, x, y, z) = float(v - scale / 3);
                else if (type == IMAGE_GREY_8) At<std::uint8_t>(*img, x, y, z) = std::uint8_t(v);
                else if (type == IMAGE_GREY_16) At<std::uint16_t>(*img, x, y, z) = std::uint16_t(v);
                else At<std::uint8_t>(*img, x, y, z) = v > scale / 2 ? 1 : 0;
            }
    return img;
}

// The list holds a single value that stands for the whole image, whatever its size.
std::unique_ptr<CImage> Constant(const CSize& size, float v) {
    return telvtest::MakeImage<float>(IMAGE_GREY_F, size, {v});
}

// Flattens z, y, x with x fastest, the C order that goes with Shape. Types other than float and
// 16-bit fall into the last branch and are read as one byte, so a new pixel type wider than a byte
// needs a branch of its own here.
std::vector<double> AsDouble(const CImage& img) {
    std::vector<double> out;
    const CSize& s = img.Size();
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) {
                if (img.Type() == IMAGE_GREY_F) out.push_back(At<float>(img, x, y, z));
                else if (img.Type() == IMAGE_GREY_16) out.push_back(At<std::uint16_t>(img, x, y, z));
                else out.push_back(At<std::uint8_t>(img, x, y, z));
            }
    return out;
}

// The tolerance is a share of the largest expected magnitude, not of the single value. An FFT
// spreads its rounding error over the whole array, so a value near zero next to a peak of 50 is
// off by as much as the peak is: with relative 1e-5 both get 5e-4. The added 1e-12 keeps the bound
// above zero when the expected array is all zeros. The ASSERTs leave this helper alone; the
// calling check carries on after a failure.
void ExpectClose(const std::vector<double>& want, const std::vector<float>& got, double relative, const std::string& what) {
    ASSERT_EQ(want.size(), got.size()) << what;
    double top = 0;
    for (double w : want) top = std::max(top, std::abs(w));
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], relative * top + 1e-12) << what << " at " << i;
}

// Returns {min, max}, or an empty vector when the entry does not hold two values. Callers assert
// the size before they index the result.
std::vector<double> MinMax(const IImage& img) {
    CValueVector v;
    EXPECT_TRUE(CZarnHeaderTools::GetMetaInfo(img, "MINMAX", v));
    if (v.Size() != 2) return {};
    return {v.Entry(CValue_Key(0), true)->Double(), v.Entry(CValue_Key(1), true)->Double()};
}

// An empty result means that the image carries no mean of that name, which the cancellation test
// relies on. In that case step keeps the value the caller gave it.
std::vector<double> RotMean(const IImage& img, const char* name, double* step = nullptr) {
    CValueMap m;
    if (!CZarnHeaderTools::GetRotationMean(img, name, m)) return {};
    std::vector<double> out;
    const CValue* values = m.Entry("Values", true);
    for (std::size_t i = 0; i < values->Vector()->Size(); ++i)
        out.push_back(values->Vector()->Entry(CValue_Key(std::uint64_t(i)), true)->Double());
    if (step) *step = m.Entry("Step", true)->Double();
    return out;
}

// numpy: the normalised non-periodic covariance of a0 and a1 at the transform's lags (the centre of the result is lag 0).
const char* c_sNumpyCovariance = R"(
import scipy.signal
full = scipy.signal.correlate(a0, a1, mode='full', method='direct')
pairs = scipy.signal.correlate(np.ones_like(a0), np.ones_like(a1), mode='full', method='direct')
sl = tuple(slice(n - 1 - n // 2, n - 1 - n // 2 + n) for n in a0.shape)
out = full[sl] / pairs[sl])";

}  // namespace

// ---------------------------------------------------------------- readers

TEST(SpectralData, ThreeLayoutsOfTheWorkedCases) {
    // 5 x 4 image, value 1 + x + 10 y.
    std::vector<float> v;
    // y is the outer loop because the image buffer is filled with x fastest, while the transform
    // arrays checked below run the other way, with the last image axis fastest.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) v.push_back(float(1 + x + 10 * y));
    auto img = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(5, 4), v);
    // The dims are in the order x, y. The x axis is doubled, 2 * 5 = 10. The last axis is doubled
    // to 8 and then given room for the half spectrum of an in-place real transform: 2 * (8 / 2 +
    // 1) = 10 floats.
    const int dims[3] = {10, 10, 1};
    std::vector<float> a(100, -7.0f);
    Impl::GetPaddedData(a.data(), *img, dims);
    // The image values start at 1, so a zero can come from padding alone: 100 - 5 * 4 = 80. The
    // array was filled with -7 beforehand, so an element the reader skipped would be missing from
    // the count.
    int zeros = 0;
    for (int i = 0; i < 100; ++i) zeros += a[i] == 0.0f;
    EXPECT_EQ(zeros, 80);
    // Pixel n / 2 lands on index n, the middle of the doubled axis, so the image starts at n - n /
    // 2: 5 - 2 = 3 along x and 4 - 2 = 2 along y.
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 4; ++y) EXPECT_EQ(a[(x + 3) * 10 + (y + 2)], float(1 + x + 10 * y)) << x << "," << y;
    // Columns 8 and 9 are the two extra floats per row beyond the doubled extent of 8. They are
    // cleared along with the rest of the padding.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(a[x * 10 + 8] + a[x * 10 + 9], 0.0f);
    Impl::GetPaddedDataRe(a.data(), *img, dims);
    // In the wrapped layout pixel n / 2 sits at index 0 and the pixels before it wrap to the end
    // of the doubled axis. Pixel (0, 0) goes to x = 10 - 2 = 8 and y = 8 - 2 = 6, hence index 86;
    // pixel (4, 3) goes to (2, 1), hence index 21.
    EXPECT_EQ(a[0], 1 + 2 + 20.0f);   // (2, 2)
    EXPECT_EQ(a[86], 1.0f);           // (0, 0)
    EXPECT_EQ(a[21], 1 + 4 + 30.0f);  // (4, 3)
    // One axis of 5 and of 4 (2-D 5 x 1 needs dims (10, 4)): centred and wrapped.
    auto row = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(5, 1), {1, 2, 3, 4, 5});
    // A y extent of 1 doubles to 2 and needs 2 * (2 / 2 + 1) = 4 floats.
    const int rd[3] = {10, 4, 1};
    std::vector<float> b(40, -1.0f);
    Impl::GetPaddedData(b.data(), *row, rd);
    // The same offset n - n / 2 gives 1 - 0 = 1 along y, so the row of pixels is found in column
    // 1, and in x it covers 3 to 7.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(b[x * 4 + 1], (x >= 3 && x <= 7) ? float(x - 2) : 0.0f) << x;
    Impl::GetPaddedDataRe(b.data(), *row, rd);
    // The middle pixel, value 3, comes first, followed by the two after it; the two before it, 1
    // and 2, take the last places of the ten.
    const float wrapped[10] = {3, 4, 5, 0, 0, 0, 0, 0, 1, 2};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(b[x * 4 + 0], wrapped[x]) << x;
    // GetData leaves the last axis beyond the image alone.
    auto vol = Random(IMAGE_GREY_16, CSize(4, 3, 5), 9, 60000);
    // GetData does not double the axes. Only the last one is longer than the image, 2 * (5 / 2 +
    // 1) = 6 floats for 5 samples, which leaves one float per line that belongs to no pixel.
    const int vd[3] = {4, 3, 6};
    std::vector<float> c(72, -3.0f);
    Impl::GetData(c.data(), *vol, vd);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y) {
            for (int z = 0; z < 5; ++z) EXPECT_EQ(c[(x * 3 + y) * 6 + z], float(At<std::uint16_t>(*vol, x, y, z)));
            // Still the fill value: the spare float at the end of a line is not written, so code
            // that reads the array afterwards must not count on a zero there.
            EXPECT_EQ(c[(x * 3 + y) * 6 + 5], -3.0f);
        }
}

TEST(SpectralData, ValuesAndRefusals) {
    // bool bytes 0, 1, 255; unsigned 32-bit extremes; NaN.
    CImage b(IMAGE_BOOL, CSize(3, 1));
    // The bytes are written through unsigned char because a C++ bool cannot hold 255. The reader
    // has to treat a nonzero byte as true and not hand its number on.
    reinterpret_cast<unsigned char*>(b.Buffer().Ptr())[0] = 0;
    reinterpret_cast<unsigned char*>(b.Buffer().Ptr())[1] = 1;
    reinterpret_cast<unsigned char*>(b.Buffer().Ptr())[2] = 255;
    const int d3[3] = {3, 2, 1};
    std::vector<float> a(6, 9.0f);
    Impl::GetData(a.data(), b, d3);
    // With a last axis of 2 floats per line the three pixels lie at 0, 2 and 4. The byte 255
    // arrives as 1, not as 255.
    EXPECT_EQ((std::vector<float>{a[0], a[2], a[4]}), (std::vector<float>{0, 1, 1}));
    auto u = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(2, 1), {4294967295u, 2147483648u});
    Impl::GetData(a.data(), *u, d3);
    // 4294967295 has no float of its own and rounds to 2^32, while 2^31 is exact. A reader that
    // went through a signed 32-bit integer would deliver negative numbers for both.
    EXPECT_EQ(a[0], 4294967296.0f);
    EXPECT_EQ(a[2], 2147483648.0f);
    auto f = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(1, 1), {std::numeric_limits<float>::quiet_NaN()});
    Impl::GetData(a.data(), *f, d3);
    // NaN pixels are handed on as they are; the reader neither replaces nor refuses them. The dims
    // may also exceed the image on the first axis, here 3 for an extent of 1.
    EXPECT_TRUE(std::isnan(a[0]));

    auto img = Random(IMAGE_GREY_F, CSize(5, 4), 3);
    std::vector<float> untouched(200, 5.0f);
    // Against the 10 x 10 that a 5 x 4 image needs, bad1 is short on the last axis and bad2 on x.
    // For the 1-D line of 5, one has dims[0] = 10 and gets as far as the dimension check, whereas
    // bad2 with 9 is stopped by the size check before it.
    const int bad1[3] = {10, 8, 1}, bad2[3] = {9, 10, 1}, one[3] = {10, 1, 1};
    CImage line(IMAGE_GREY_F, CSize(5));
    CImage dbl(IMAGE_GREY_D, CSize(5, 4));
    // Large enough for a plain 5 x 4 image, 2 * (4 / 2 + 1) = 6 on the last axis, so the pixel
    // type is the one thing left to refuse.
    const int dx[3] = {5, 6, 1};
    telvtest::ExpectExceptionTable({
        {"padded, short last axis", [&] { Impl::GetPaddedData(untouched.data(), *img, bad1); }, {telvtest::ExKind::Generic, "Wrong array size "}},
        {"wrapped, short x", [&] { Impl::GetPaddedDataRe(untouched.data(), *img, bad2); }, {telvtest::ExKind::Generic, "Wrong array size "}},
        {"1-D plain", [&] { Impl::GetData(untouched.data(), line, one); }, {telvtest::ExKind::Generic, "Image dimension not supported "}},
        {"1-D padded, dims[0] = 2 nx", [&] { Impl::GetPaddedData(untouched.data(), line, one); }, {telvtest::ExKind::Generic, "Image dimension not supported "}},
        {"1-D padded, other dims[0]", [&] { Impl::GetPaddedData(untouched.data(), line, bad2); }, {telvtest::ExKind::Generic, "Wrong array size "}},
        {"double pixels", [&] { Impl::GetData(untouched.data(), dbl, dx); }, {telvtest::ExKind::Generic, "Wrong image type "}},
    });
    // The refusals come before the first write. One buffer serves all the rows of the table, so a
    // single stray write in any of them shows up here.
    for (float x : untouched) ASSERT_EQ(x, 5.0f);
}

// ---------------------------------------------------------------- products

TEST(SpectralProducts, CovarianceAndConvolutionEqualScipy) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    // Expressions are queued with Add during the loops, evaluated together by Run, and read back
    // by id. The comparisons therefore have to wait in checks until Run has returned.
    zarntest::CNumpyBatch batch;
    std::vector<std::function<void()>> checks;
    struct Case {
        CSize size;
        // When set, the same object is passed as both inputs, so that the products are also run on
        // two references to one image.
        bool self;
    };
    // The last two cross the blocks of 16 positions along the last axis (y
    // in 2-D, z in 3-D) in which images and arrays are copied.
    for (const Case& c : {Case{CSize(8, 6), false}, Case{CSize(7, 5), true}, Case{CSize(5, 4), false},
                          Case{CSize(6, 5, 4), false}, Case{CSize(5, 7, 3), true}, Case{CSize(4, 4, 4), false},
                          Case{CSize(6, 35), false}, Case{CSize(5, 4, 19), false}}) {
        auto a = Random(IMAGE_GREY_F, c.size, 11 + std::uint32_t(c.size.x));
        // The second image is 8-bit while the first is float, so one product also mixes two pixel
        // types. In the self case there is no second image, and second refers to a.
        auto b = c.self ? nullptr : Random(IMAGE_GREY_8, c.size, 5 + std::uint32_t(c.size.y), 200);
        CImage& second = c.self ? *a : *b;
        const std::vector<double> in0 = AsDouble(*a), in1 = AsDouble(second);
        struct Op {
            const char* name;
            std::function<void(CSpectralTransformation&, CImage&)> run;
            std::string numpy;
        };
        // The numpy texts fix where lag 0 lies. The full linear convolution is cut from n / 2, so
        // a kernel with its impulse at n / 2 gives the other image back. The periodic results
        // start with lag 0 at index 0 and are rolled by -(n / 2), which moves it to n - n / 2:
        // index 3 for n = 5, index 2 for n = 4. The periodic covariance is divided by the pixel
        // count, the periodic convolution is not. The lambdas hold references to the images of
        // this iteration and must run before it ends.
        const std::vector<Op> ops = {
            {"covariance", [&](CSpectralTransformation& st, CImage& r) { st.Covariance(r, *a, second); }, c_sNumpyCovariance},
            {"convolution", [&](CSpectralTransformation& st, CImage& r) { st.Convolution(r, *a, second); },
             "import scipy.signal\nfull = scipy.signal.convolve(a0, a1, mode='full', method='direct')\n"
             "out = full[tuple(slice(n // 2, n // 2 + n) for n in a0.shape)]"},
            {"periodic covariance", [&](CSpectralTransformation& st, CImage& r) { st.CovariancePeriodic(r, *a, second); },
             "c = np.fft.irfftn(np.fft.rfftn(a0) * np.conj(np.fft.rfftn(a1)), a0.shape)\n"
             "out = np.roll(c, [-(n // 2) for n in a0.shape], axis=tuple(range(a0.ndim))) / a0.size"},
            {"periodic convolution", [&](CSpectralTransformation& st, CImage& r) { st.ConvolutionPeriodic(r, *a, second); },
             "c = np.fft.irfftn(np.fft.rfftn(a0) * np.fft.rfftn(a1), a0.shape)\n"
             "out = np.roll(c, [-(n // 2) for n in a0.shape], axis=tuple(range(a0.ndim)))"},
        };
        for (const Op& op : ops) {
            CImage result(IMAGE_GREY_F, c.size);
            // A new object for each operation, so no result can depend on buffers or plans left by
            // the one before.
            CSpectralTransformation st;
            op.run(st, result);
            // Both inputs are handed over even in the self case, because the numpy texts name a0
            // and a1.
            const std::size_t id = batch.Add(op.numpy, {in0, in1}, Shape(c.size));
            const std::string what = std::string(op.name) + " " + c.size.ToString() + (c.self ? " self" : "");
            // Pixels and MINMAX are copied out now, since the result image is gone by the time the
            // checks run.
            const std::vector<float> got = telvtest::Pixels<float>(result);
            const std::vector<double> mm = MinMax(result);
            // Everything but the batch is captured by value. The batch is captured by reference,
            // which holds because it was declared before checks and outlives it.
            checks.push_back([&batch, id, got, mm, what] {
                ExpectClose(batch.Result(id), got, 1e-5, what);
                ASSERT_EQ(mm.size(), 2u) << what;
                // Compared exactly: a float widens to double without loss, so the stored extremes
                // must be those of the final pixels and not of some earlier stage of the
                // computation.
                EXPECT_EQ(mm[0], *std::min_element(got.begin(), got.end())) << what;
                EXPECT_EQ(mm[1], *std::max_element(got.begin(), got.end())) << what;
            });
        }
    }
    batch.Run();
    for (auto& check : checks) check();
    // The transformation objects lived inside the loop. With the last of them destroyed, the
    // client count must be back at zero.
    EXPECT_EQ(CRegisterFftwClient::Count(), 0);
}

TEST(SpectralProducts, WorkedCases) {
    CSpectralTransformation st;
    // A constant image: covariance v^2 everywhere, plain and periodic (the
    // periodic mean product divides by the N pairs of every lag).
    for (const CSize& size : {CSize(8, 8), CSize(5, 4), CSize(5, 5), CSize(4, 3, 5)}) {
        // The plain covariance divides each lag by its own number of overlapping pairs, so the
        // zero padding does not pull the values down towards the border. A constant 3 gives 9 at
        // the corner lags too.
        auto c = Constant(size, 3.0f);
        CImage r(IMAGE_GREY_F, size), p(IMAGE_GREY_F, size);
        st.Covariance(r, *c, *c);
        st.CovariancePeriodic(p, *c, *c);
        for (float v : telvtest::Pixels<float>(r)) ASSERT_NEAR(v, 9.0, 1e-4) << size.ToString();
        for (float v : telvtest::Pixels<float>(p)) ASSERT_NEAR(v, 9.0, 1e-4) << size.ToString();
    }
    // An impulse at x0: the plain autocovariance peaks at the centre, the
    // periodic one at ceil(n/2) for odd extents.
    CImage imp(IMAGE_GREY_F, CSize(5, 5)), r(IMAGE_GREY_F, CSize(5, 5));
    zarntest::Zero(imp);
    // Placed off the centre on purpose: a covariance depends on the lag between two pixels and not
    // on their position, so the peak must not follow the impulse.
    At<float>(imp, 1, 3) = 2.0f;
    st.CovariancePeriodic(r, imp, imp);
    // Lag 0 of the periodic result lies at 5 - 5 / 2 = 3 on both axes. The one nonzero product 2 *
    // 2 is divided by the 25 pixels, which gives 0.16.
    EXPECT_NEAR(At<float>(r, 3, 3), 4.0f / 25, 1e-6);
    // In the periodic layout for extent 5 this pixel is the lag (-1, -1), where the single impulse
    // meets nothing but zeros.
    EXPECT_NEAR(At<float>(r, 2, 2), 0.0f, 1e-6);
    st.Covariance(r, imp, imp);
    // The plain result has lag 0 at 5 / 2 = 2. All 25 pixels form a pair there, so the value is
    // the same 0.16.
    EXPECT_NEAR(At<float>(r, 2, 2), 4.0f / 25, 1e-6);
    // 5 x 4: pixel (0, 0) is the lag (-2, -2) over 3 x 2 pairs.
    auto a = Random(IMAGE_GREY_F, CSize(5, 4), 21);
    CImage c54(IMAGE_GREY_F, CSize(5, 4));
    st.Covariance(c54, *a, *a);
    // The expected value is summed straight from the pixels: x = 0 .. 2 meets x + 2 = 2 .. 4 and y
    // = 0 .. 1 meets y + 2 = 2 .. 3. The division is by these 6 pairs and not by the 20 pixels.
    double s = 0;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) s += double(At<float>(*a, x, y)) * At<float>(*a, x + 2, y + 2);
    EXPECT_NEAR(At<float>(c54, 0, 0), s / 6, 1e-4);
    // Convolution with a centred impulse gives b back; one step right shifts b
    // right, zeros entering (plain) or the last column wrapping (periodic).
    CImage k(IMAGE_GREY_F, CSize(5, 4)), out(IMAGE_GREY_F, CSize(5, 4));
    zarntest::Zero(k);
    // (5 / 2, 4 / 2) = (2, 2) is the origin of the kernel, also on the even axis.
    At<float>(k, 2, 2) = 1.0f;
    st.Convolution(out, k, *a);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_NEAR(At<float>(out, x, y), At<float>(*a, x, y), 1e-5);
    // The old impulse has to be cleared first; with both set, the result would be the sum of the
    // image and its shifted copy.
    At<float>(k, 2, 2) = 0.0f;
    At<float>(k, 3, 2) = 1.0f;
    st.Convolution(out, k, *a);
    for (int y = 0; y < 4; ++y) {
        EXPECT_NEAR(At<float>(out, 0, y), 0.0f, 1e-5);
        // The image moves by the distance of the impulse from (2, 2), here one column, so column 3
        // now shows column 2 of the input.
        EXPECT_NEAR(At<float>(out, 3, y), At<float>(*a, 2, y), 1e-5);
    }
    st.ConvolutionPeriodic(out, k, *a);
    for (int y = 0; y < 4; ++y) EXPECT_NEAR(At<float>(out, 0, y), At<float>(*a, 4, y), 1e-5);
    // The content type of a binary autocovariance.
    auto bin = Random(IMAGE_BINARY_FG, CSize(6, 6), 4);
    auto grey = Random(IMAGE_GREY_8, CSize(6, 6), 4, 100);
    CImage rb(IMAGE_GREY_F, CSize(6, 6)), rg(IMAGE_GREY_F, CSize(6, 6));
    st.Autocovariance(rb, *bin);
    st.Autocovariance(rg, *grey);
    std::string type;
    ASSERT_TRUE(CZarnHeaderTools::GetContentType(rb, type));
    EXPECT_EQ(type, "Autocovariance");
    EXPECT_FALSE(CZarnHeaderTools::GetContentType(rg, type));
}

// ---------------------------------------------------------------- Bartlett

TEST(Bartlett, ConstantImagesSizesAndAttributes) {
    CSpectralTransformation st;
    auto ones = Constant(CSize(8, 6), 1.0f);
    // Spacing, history and content type are set on the input to see which of them the new image
    // takes over: spacing and history are kept, while the content type is dropped, since a
    // spectrum is no labelled image.
    CZarnHeaderTools::SetSpacing(*ones, 0.5, 0.25, 0.0);
    CZarnHeaderTools::AddToHistory(*ones, "made");
    CZarnHeaderTools::SetContentType(*ones, "Labeled");
    // The caller owns the returned image, hence the unique_ptr.
    std::unique_ptr<IImage> bs(st.BartlettSpectrum(*ones));
    ASSERT_TRUE(bs);
    // Even extents lose one sample, 8 to 7 and 6 to 5, so that the covariance has as many negative
    // lags as positive ones and a true middle.
    ASSERT_EQ(bs->Size(), CSize(7, 5));
    const auto& img = dynamic_cast<const CImage&>(*bs);
    // The covariance of ones is 1 at all 35 lags. Its transform is 35 at frequency zero and 0
    // elsewhere, and the scaling by 1 / sqrt(35) leaves sqrt(35), about 5.916. Frequency zero lies
    // in the middle, (7 / 2, 5 / 2) = (3, 2).
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_NEAR(At<float>(img, x, y), (x == 3 && y == 2) ? std::sqrt(35.0) : 0.0, 1e-5) << x << "," << y;
    const std::vector<double> mm = MinMax(*bs);
    ASSERT_EQ(mm.size(), 2u);
    EXPECT_NEAR(mm[1], 5.916, 1e-3);
    EXPECT_NEAR(mm[0], 0.0, 1e-5);
    double sx = 0, sy = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(*bs, sx, sy));
    EXPECT_EQ(sx, 0.5);
    std::string text;
    EXPECT_FALSE(CZarnHeaderTools::GetContentType(*bs, text));
    ASSERT_TRUE(CZarnHeaderTools::GetHistory(*bs, text));
    EXPECT_NE(text.find("made"), std::string::npos);
    // Odd extents stay as they are, even ones shrink by one. An extent of 2 becomes 1, yet the
    // image remains three-dimensional.
    for (const auto& [in, want] : {std::pair{CSize(64, 64), CSize(63, 63)}, std::pair{CSize(65, 65), CSize(65, 65)},
                                   std::pair{CSize(6, 5, 2), CSize(5, 5, 1)}}) {
        auto r = Random(IMAGE_GREY_8, in, 2, 50);
        std::unique_ptr<IImage> out(st.BartlettSpectrum(*r));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->Size(), want);
    }
}

TEST(Bartlett, SpectraAndRotationMeansEqualNumpy) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    zarntest::CNumpyBatch batch;
    std::vector<std::function<void()>> checks;
    // Even, odd and mixed extents, because the cut to odd extents changes only the even axes.
    for (const CSize& size : {CSize(8, 6), CSize(9, 7), CSize(6, 5, 4), CSize(5, 5, 5)}) {
        auto img = Random(IMAGE_GREY_F, size, 31 + std::uint32_t(size.x));
        CSpectralTransformation st;
        std::unique_ptr<IImage> bs(st.BartlettSpectrum(*img));
        ASSERT_TRUE(bs);
        // Both calls store their result in the header of the input image, under different names,
        // so the two means can be read from the same image afterwards.
        st.BartlettSpectrumAndRotationMean(*img, -1.0f, 1.0f);
        st.AutocovarianceAndRotationMean(*img, -1.0f, 1.0f);
        double step = 0;
        const std::vector<double> bsMean = RotMean(*img, "BartlettSpectrum", &step), covMean = RotMean(*img, "Covariance");
        // Step: the largest frequency spacing 2 pi / m' (unit spacing), in float.
        std::int64_t mMin = size.x - 1 + size.x % 2;
        // The largest frequency spacing belongs to the shortest odd extent. For 8 x 6 the extents
        // are 7 and 5, so the step is 2 pi / 5, about 1.2566.
        for (int a = 1; a < int(size.Dim()); ++a) mMin = std::min<std::int64_t>(mMin, size[a] - 1 + size[a] % 2);
        // The cast through float is needed for an exact comparison, since the bin width is
        // computed in single precision and then stored as a double.
        EXPECT_EQ(step, double(float(6.283185307179586 / double(mMin))));
        const std::string cov = std::string(c_sNumpyCovariance) + "\nC = out\n";
        // Cuts the covariance to odd extents about lag 0 before transforming it. For n = 8 the
        // extent is 7 and the slice starts at 4 - 3 = 1, which drops lag -4 and keeps -3 .. 3. An
        // autocovariance over such a symmetric range has a real transform, so .real discards
        // nothing but rounding.
        const std::string odd =
            cov + "m = [n - 1 + n % 2 for n in C.shape]\n"
                  "Co = C[tuple(slice(n // 2 - k // 2, n // 2 - k // 2 + k) for n, k in zip(C.shape, m))]\n"
                  "F = np.fft.fftshift(np.fft.fftn(np.fft.ifftshift(Co))).real\n";
        // The image itself is scaled by 1 / sqrt(N). The rotation mean below averages the unscaled
        // F, so the two references differ by that factor.
        const std::size_t idImage = batch.Add(odd + "out = F / np.sqrt(F.size)", {AsDouble(*img), AsDouble(*img)}, Shape(size));
        // Rings of the frequency index (unit spacing: step 2 pi / m per axis).
        const std::size_t idBsMean = batch.Add(
            odd + "g = np.meshgrid(*[2 * np.pi / k * (np.arange(k) - k // 2) for k in F.shape], indexing='ij')\n"
                  "r = np.sqrt(sum(x * x for x in g)); w = max(2 * np.pi / k for k in F.shape)\n"
                  "R = np.sqrt(sum((k * k // 4) * (2 * np.pi / k) ** 2 for k in F.shape))\n"
                  "b = np.floor(r / np.float32(w) + 0.5).astype(int); nb = int(R / np.float32(w) + 0.5) + 1\n"
                  "cnt = np.bincount(b.ravel(), None, nb)\n"
                  "out = np.where(cnt > 0, np.bincount(b.ravel(), F.ravel(), nb) / np.maximum(cnt, 1), -1)",
            {AsDouble(*img), AsDouble(*img)}, Shape(size));
        // A pixel at distance r goes to ring floor(r + 0.5), so sqrt(2) counts to ring 1. The
        // number of rings follows from the half extents: for 8 x 6, sqrt(16 + 9) = 5 gives rings 0
        // .. 5, six in all. Rings without a pixel hold -1, the value passed to the calls above.
        const std::size_t idCovMean = batch.Add(
            cov + "g = np.meshgrid(*[np.arange(n) - n // 2 for n in C.shape], indexing='ij')\n"
                  "b = np.floor(np.sqrt(sum(x * x for x in g)) + 0.5).astype(int)\n"
                  "nb = int(np.sqrt(sum(n * n // 4 for n in C.shape)) + 0.5) + 1\n"
                  "cnt = np.bincount(b.ravel(), None, nb)\n"
                  "out = np.where(cnt > 0, np.bincount(b.ravel(), C.ravel(), nb) / np.maximum(cnt, 1), -1)",
            {AsDouble(*img), AsDouble(*img)}, Shape(size));
        const std::vector<float> got = telvtest::Pixels<float>(dynamic_cast<const CImage&>(*bs));
        const std::string what = size.ToString();
        checks.push_back([&batch, idImage, idBsMean, idCovMean, got, bsMean, covMean, what] {
            ExpectClose(batch.Result(idImage), got, 2e-5, "Bartlett " + what);
            // Narrowed to float to fit ExpectClose, whose size check also compares the number of
            // rings.
            std::vector<float> f1(bsMean.begin(), bsMean.end()), f2(covMean.begin(), covMean.end());
            ExpectClose(batch.Result(idBsMean), f1, 2e-5, "Bartlett rotation mean " + what);
            ExpectClose(batch.Result(idCovMean), f2, 2e-5, "covariance rotation mean " + what);
        });
    }
    batch.Run();
    for (auto& check : checks) check();
}

// ---------------------------------------------------------------- pair correlation

TEST(PairCorrelation, FormulaKernelsAndNumpy) {
    CSpectralTransformation st;
    auto ones = Constant(CSize(6, 5), 1.0f);
    CImage zero(IMAGE_GREY_F, CSize(6, 5)), r(IMAGE_GREY_F, CSize(6, 5));
    zarntest::Zero(zero);
    // The intensity equals the pixel count 6 * 5 = 30, so the factor N^2 / intensity^2 is 1 and
    // the covariance of ones passes through unchanged. With a zero kernel nothing is subtracted.
    st.PairCorrelation(r, *ones, zero, 30.0f);
    for (float v : telvtest::Pixels<float>(r)) ASSERT_NEAR(v, 1.0f, 1e-5);
    st.PairCorrelation(r, *ones, 30.0f);  // the kernel is 1 at the centre only
    // The default kernel takes 1 / intensity off the lag-0 pixel, which for 6 x 5 is (3, 2).
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_NEAR(At<float>(r, x, y), (x == 3 && y == 2) ? 1.0f - 1.0f / 30 : 1.0f, 1e-5);
    CImage b(IMAGE_BOOL, CSize(6, 5));
    // Here the bytes of a bool kernel count by their number: 255 takes off 255 / 30 and leaves
    // -7.5. GetData in the reader test turns the same byte into 1, so the two readers cannot be
    // swapped for one another.
    std::memset(b.Buffer().Ptr(), 255, b.Buffer().Size());
    st.PairCorrelation(r, *ones, b, 30.0f);
    EXPECT_NEAR(At<float>(r, 0, 0), 1.0f - 255.0f / 30, 1e-4);
    // Decided fault: a kernel without a reader is refused, the result untouched.
    CImage d(IMAGE_GREY_D, CSize(6, 5));
    // Cleared so that the loop below can tell whether the refused call wrote anything.
    std::memset(r.Buffer().Ptr(), 0, r.Buffer().Size());
    EXPECT_TELV_THROW(st.PairCorrelation(r, *ones, d, 30.0f), Generic, "Wrong image type ");
    for (float v : telvtest::Pixels<float>(r)) ASSERT_EQ(v, 0.0f);

    TELV_REQUIRE_PYTHON("numpy, scipy");
    zarntest::CNumpyBatch batch;
    std::vector<std::function<void()>> checks;
    for (const CSize& size : {CSize(9, 6), CSize(5, 6, 4)}) {
        auto p = Random(IMAGE_BINARY_FG, size, 7 + std::uint32_t(size.x));
        // With a scale of 5 the kernel holds small whole numbers, in a pixel type that differs
        // from that of the binary process image.
        auto k = Random(IMAGE_GREY_16, size, 3, 5);
        CImage out(IMAGE_GREY_F, size);
        st.PairCorrelation(out, *p, *k, 0.4f);
        // The reference rounds 0.4 to float as the call does. In double the intensity would differ
        // slightly, and its square divides the whole covariance term.
        const std::size_t id = batch.Add(std::string(c_sNumpyCovariance) + "\nrho = float(np.float32(0.4))\nout = out * a0.size ** 2 / rho ** 2 - a2 / rho",
                                         {AsDouble(*p), AsDouble(*p), AsDouble(*k)}, Shape(size));
        // The pixels are copied into the capture because out ends with this iteration, before the
        // batch has run.
        checks.push_back([&batch, id, got = telvtest::Pixels<float>(out), size] {
            ExpectClose(batch.Result(id), got, 1e-5, size.ToString());
        });
    }
    batch.Run();
    for (auto& check : checks) check();
}

// ---------------------------------------------------------------- rotation means

TEST(RotationMeans, WorkedCasesOfTheImageMean) {
    CSpectralTransformation st;
    // The raw pointer is kept to read the recorded calls while st is alive; the test does not
    // delete it itself.
    telvtest::RecordingProgress* rec = new telvtest::RecordingProgress;
    st.SetProgress(rec);
    auto ones = Constant(CSize(5, 5), 1.0f);
    double step = 0;
    st.Image2RotationMean(*ones, -1.0f, 1.0f);
    // Four rings: the half extents give sqrt(6 + 6) = 3.46, rounded to ring 3. The corners at
    // distance sqrt(8) = 2.83 fall into ring 3, so none stays empty.
    EXPECT_EQ(RotMean(*ones, "ImageData", &step), (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(step, 1.0);
    // One step per pixel and three more: 25 + 3 = 28.
    EXPECT_EQ(rec->Calls().front(), (telvtest::ProgressCall{"Start", 28, "Computing rotation mean... "}));
    EXPECT_EQ(rec->Count("Step"), 28);
    EXPECT_EQ(rec->Count("Finish"), 1);
    st.Image2RotationMean(*ones, -1.0f, 2.0f);  // replaces the map
    // With width 2 the corners come to 2.83 / 2 = 1.41 and fall into ring 1. The ring count comes
    // from 3.46 / 2 + 0.5 = 2.23, so ring 2 exists but gets no pixel and holds the inserted -1.
    EXPECT_EQ(RotMean(*ones, "ImageData", &step), (std::vector<double>{1, 1, -1}));
    EXPECT_EQ(step, 2.0);
    CZarnHeaderTools::SetSpacing(*ones, 2.0, 2.0, 0.0);
    st.Image2RotationMean(*ones, -1.0f, 1.0f);
    // A spacing of 2 doubles the distances and the ring width alike, so the rings stay the same
    // and the step alone changes.
    EXPECT_EQ(RotMean(*ones, "ImageData", &step), (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(step, 2.0);
    // f = 0.1 leaves bins 1 .. 9 empty.
    auto grey = Random(IMAGE_GREY_8, CSize(7, 6, 3), 8, 200);
    st.Image2RotationMean(*grey, -5.0f, 0.1f);
    const std::vector<double> fine = RotMean(*grey, "ImageData");
    // Stops the test before the indexing below if the rings came out too few.
    ASSERT_GT(fine.size(), 10u);
    // Ring 0 holds the centre pixel (7 / 2, 6 / 2, 3 / 2) = (3, 3, 1) and nothing else. The next
    // pixels lie at distance 1, which is ring 10 for a width of 0.1.
    EXPECT_EQ(fine[0], At<std::uint8_t>(*grey, 3, 3, 1));
    for (int b = 1; b <= 9; ++b) EXPECT_EQ(fine[b], -5.0) << b;
    // A spacing of 0 cannot give a bin width.
    CZarnHeaderTools::SetSpacing(*ones, 0.0, 0.0, 0.0);
    // The spacing is taken from the header, so this refusal depends on the image and not on the
    // arguments, which are valid here.
    EXPECT_TELV_THROW(st.Image2RotationMean(*ones, -1.0f, 1.0f), Generic, "Invalid parameter - spacing must be > 0 ");
    CImage dbl(IMAGE_GREY_D, CSize(5, 5));
    EXPECT_TELV_THROW(st.Image2RotationMean(dbl, -1.0f, 1.0f), Generic, "Wrong image type ");
}

// Extents whose halves differ on every axis (9, 6, 4: 4, 3, 2) and a spacing
// of its own per axis, so a centre taken from another axis' extent or a
// spacing applied to the wrong axis moves pixels into other rings; the
// spacings make no distance fall on a ring's edge. The image mean and the
// autocovariance mean against numpy's rings of the physical distance.
TEST(RotationMeans, DistinctExtentsAndSpacingsEqualNumpy) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    struct Case {
        CSize size;
        double sx, sy, sz;
        float factor;
    };
    const Case cases[] = {
        {CSize(9, 6), 1.5, 2.5, 0.0, 1.0f},
        {CSize(6, 9), 2.5, 1.0, 0.0, 0.5f},
        {CSize(9, 6, 4), 1.0, 1.5, 2.5, 1.0f},
        {CSize(4, 9, 6), 2.5, 1.0, 1.5, 0.5f},
    };
    // Rings of width max(spacing) * factor (in float) about n // 2 on each axis.
    const std::string rings =
        "def rings(V, s, f):\n"
        "    g = np.meshgrid(*[np.arange(n) - n // 2 for n in V.shape], indexing='ij')\n"
        "    r = np.sqrt(sum((x * x) * (si * si) for x, si in zip(g, s)))\n"
        "    w = float(np.float32(np.float32(max(s)) * np.float32(f)))\n"
        "    b = np.floor(r / w + 0.5).astype(int)\n"
        "    nb = int(np.sqrt(sum((n * n // 4) * si * si for n, si in zip(V.shape, s))) / w + 0.5) + 1\n"
        "    cnt = np.bincount(b.ravel(), None, nb)\n"
        "    return np.where(cnt > 0, np.bincount(b.ravel(), V.ravel(), nb) / np.maximum(cnt, 1), -1)\n";
    zarntest::CNumpyBatch batch;
    std::vector<std::function<void()>> checks;
    for (const Case& c : cases) {
        auto img = Random(IMAGE_GREY_F, c.size, 41 + std::uint32_t(c.size.x));
        // The spacing must be in the header before the two calls, which read their ring width and
        // distances from it.
        CZarnHeaderTools::SetSpacing(*img, c.sx, c.sy, c.sz);
        CSpectralTransformation st;
        st.Image2RotationMean(*img, -1.0f, c.factor);
        // Runs on the same image after the first mean. Neither call may change the pixels, because
        // both references are computed from AsDouble afterwards.
        st.AutocovarianceAndRotationMean(*img, -1.0f, c.factor);
        // numpy's axes run z, y, x.
        const std::string s = c.size.Dim() == 3 ? "s = [" + std::to_string(c.sz) + ", " + std::to_string(c.sy) + ", " +
                                                      std::to_string(c.sx) + "]\n"
                                                : "s = [" + std::to_string(c.sy) + ", " + std::to_string(c.sx) + "]\n";
        // std::to_string prints six decimals, which is exact for the factors and spacings of the
        // table; a value such as 1/3 would reach numpy rounded.
        const std::string f = "f = " + std::to_string(c.factor) + "\n";
        const std::size_t idImage = batch.Add(rings + s + f + "out = rings(a0, s, f)", {AsDouble(*img)}, Shape(c.size));
        // The same ring function is applied to the covariance. Its lags have the spacing of the
        // image and its lag 0 lies at n / 2, the centre that the rings use.
        const std::size_t idCov = batch.Add(std::string(c_sNumpyCovariance) + "\n" + rings + s + f + "out = rings(out, s, f)",
                                            {AsDouble(*img), AsDouble(*img)}, Shape(c.size));
        double step = 0;
        const std::vector<double> imageMean = RotMean(*img, "ImageData", &step), covMean = RotMean(*img, "Covariance");
        // The ring width is the largest spacing times the factor: 2.5 * 0.5 = 1.25 for the 6 x 9
        // case. The sz of 0 in the 2-D cases never wins the maximum.
        EXPECT_EQ(step, double(float(std::max({c.sx, c.sy, c.sz})) * c.factor)) << c.size.ToString();
        const std::string what = c.size.ToString();
        checks.push_back([&batch, idImage, idCov, imageMean, covMean, what] {
            // Sums of some ten float values of size 10 per ring: float rounding only.
            std::vector<float> f1(imageMean.begin(), imageMean.end()), f2(covMean.begin(), covMean.end());
            // A tighter bound than for the covariance, because no transform is involved in the
            // mean of the image itself.
            ExpectClose(batch.Result(idImage), f1, 1e-6, "image rotation mean " + what);
            // The covariance through single-precision FFTs, as in the Bartlett check above.
            ExpectClose(batch.Result(idCov), f2, 2e-5, "covariance rotation mean " + what);
        });
    }
    batch.Run();
    for (auto& check : checks) check();
}

// ---------------------------------------------------------------- checks, progress, memory

TEST(SpectralChecks, MessagesInTheirOrder) {
    CSpectralTransformation st;
    CImage f(IMAGE_GREY_F, CSize(6, 5)), g(IMAGE_GREY_F, CSize(6, 5)), other(IMAGE_GREY_F, CSize(5, 6));
    CImage cplx(IMAGE_COMPLEX_F, CSize(6, 5)), g8(IMAGE_GREY_8, CSize(6, 5)), rgb(IMAGE_RGB_8, CSize(6, 5));
    CImage line(IMAGE_GREY_F, CSize(6)), lineR(IMAGE_GREY_F, CSize(6)), dbl(IMAGE_GREY_D, CSize(6, 5));
    zarntest::Zero(f, g, g8, dbl);
    // NaN compares false with everything, so a check written as x <= 0 lets it pass. It therefore
    // has rows of its own beside those for 0, -1 and infinity.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    using telvtest::ExKind;
    auto E = [](const char* text) { return telvtest::ExpectEx{ExKind::Generic, text}; };
    // Where several checks could apply, the text shows which one comes first, so moving a check
    // can break a row here. Double input gives a different text for the plain and the periodic
    // covariance, because different code refuses it. The Bartlett rows delete the returned image,
    // which matters only if the call should fail to throw.
    telvtest::ExpectExceptionTable({
        {"two channels", [&] { st.Covariance(f, rgb, g); }, E("Input images must not have more than one channel.")},
        {"complex input", [&] { st.Convolution(f, g, cplx); }, E("Invalid input image type ")},
        {"result type", [&] { st.CovariancePeriodic(g8, f, g); }, E("Invalid result image type ")},
        {"input sizes", [&] { st.ConvolutionPeriodic(f, g, other); }, E("Size of input images must coincide ")},
        {"result size", [&] { st.Covariance(other, f, g); }, E("Wrong output image size - Image sizes must coincide ")},
        {"1-D", [&] { st.Covariance(lineR, line, line); }, E("Only two and three dimensional images.")},
        {"autocovariance channels", [&] { st.Autocovariance(f, rgb); }, E("Input image must not have more than one channel")},
        {"autocovariance result size", [&] { st.Autocovariance(other, f); }, E("Wrong output image size - Image sizes must coincide ")},
        {"factor 0", [&] { st.AutocovarianceAndRotationMean(f, 1.0f, 0.0f); }, E("Invalid input parameter ")},
        {"factor -1", [&] { st.Image2RotationMean(f, 1.0f, -1.0f); }, E("Invalid input parameter ")},
        {"inserted inf", [&] { st.BartlettSpectrumAndRotationMean(f, inf, 1.0f); }, E("Invalid input parameter ")},
        {"inserted NaN", [&] { st.CovarianceAndRotationMean(f, g, nan, 1.0f); }, E("Invalid input parameter ")},
        {"rotation mean sizes", [&] { st.CovarianceAndRotationMean(f, other, 0.0f, 1.0f); }, E("Size of input images must coincide ")},
        {"Bartlett 1-D", [&] { delete st.BartlettSpectrum(line); }, E("Only two and three dimensional images.")},
        {"Bartlett double", [&] { delete st.BartlettSpectrum(dbl); }, E("Wrong image type ")},
        {"covariance double", [&] { st.Covariance(f, dbl, dbl); }, E("Wrong image type ")},
        {"periodic double", [&] { st.CovariancePeriodic(f, dbl, dbl); }, E("Fourier transform not implemented for this image type.")},
        {"pair 1-D", [&] { st.PairCorrelation(lineR, line, line, 1.0f); }, E("Only two and three dimensional images ")},
        {"pair kernel size", [&] { st.PairCorrelation(f, g, other, 1.0f); }, E("Sizes of Process and Kernel images must coincide ")},
        {"pair result type", [&] { st.PairCorrelation(g8, g, f, 1.0f); }, E("Result image must be of type ::IMAGE_GREY_F ")},
        {"pair result size", [&] { st.PairCorrelation(other, g, 1.0f); }, E("Sizes of Result and Process images must coincide ")},
        {"intensity 0", [&] { st.PairCorrelation(f, g, 0.0f); }, E("Invalid input parameter - fIntensity out of range ")},
        {"intensity NaN", [&] { st.PairCorrelation(f, g, f, nan); }, E("Invalid input parameter - fIntensity out of range ")},
        {"RemoveCC type", [&] { CSpectralTransformation::RemoveCC(g8); }, E("Wrong image type ")},
    });
    // RemoveCC copies the lower neighbour along the first axis longer than 1.
    auto col = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(1, 5), {1, 2, 3, 4, 5});
    // The x extent is 1, so y is the first longer axis. The centre pixel, index 5 / 2 = 2, takes
    // the value 2 of its neighbour at index 1.
    CSpectralTransformation::RemoveCC(*col);
    EXPECT_EQ(At<float>(*col, 0, 2), 2.0f);
    std::vector<float> v(16);
    for (int i = 0; i < 16; ++i) v[i] = float(i);
    auto sq = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(4, 4), v);
    CSpectralTransformation::RemoveCC(*sq);
    // The centre (2, 2) held 10 and must now equal its left neighbour at (1, 2), which is 9.
    EXPECT_EQ(At<float>(*sq, 2, 2), At<float>(*sq, 1, 2));
}

TEST(SpectralChecks, ProgressTotalsCancellationAndClients) {
    auto img = Random(IMAGE_GREY_F, CSize(8, 6, 4), 5);
    CImage r(IMAGE_GREY_F, img->Size());
    struct Run {
        const char* caption;
        int total;
        std::function<void(CSpectralTransformation&)> call;
    };
    // The totals are part of what is checked: a changed number of steps in one of the operations
    // needs a changed number here. The Bartlett runs take 13 steps where the covariance takes 9,
    // and the image mean takes 192 pixels plus 3.
    const std::vector<Run> runs = {
        {"Computing (Auto)Covariance... ", 9, [&](CSpectralTransformation& st) { st.Autocovariance(r, *img); }},
        {"Computing Convolution... ", 9, [&](CSpectralTransformation& st) { st.Convolution(r, *img, *img); }},
        {"Computing Periodic Covariance... ", 9, [&](CSpectralTransformation& st) { st.CovariancePeriodic(r, *img, *img); }},
        {"Computing Periodic Convolution... ", 9, [&](CSpectralTransformation& st) { st.ConvolutionPeriodic(r, *img, *img); }},
        {"Computing (Auto)Covariance and Rotation Mean... ", 9, [&](CSpectralTransformation& st) { st.AutocovarianceAndRotationMean(*img, 0, 1); }},
        {"Computing Bartlett Spectrum... ", 13, [&](CSpectralTransformation& st) { delete st.BartlettSpectrum(*img); }},
        {"Computing Bartlett Spectrum and Rotation Mean... ", 13, [&](CSpectralTransformation& st) { st.BartlettSpectrumAndRotationMean(*img, 0, 1); }},
        {"Computing Paircorrelation... ", 9, [&](CSpectralTransformation& st) { st.PairCorrelation(r, *img, 2.0f); }},
        {"Computing rotation mean... ", 8 * 6 * 4 + 3, [&](CSpectralTransformation& st) { st.Image2RotationMean(*img, 0, 1); }},
    };
    for (const Run& run : runs) {
        CSpectralTransformation st;
        auto* rec = new telvtest::RecordingProgress;
        st.SetProgress(rec);
        // The object counts as a client from its construction on, before any transform has been
        // asked for.
        EXPECT_EQ(CRegisterFftwClient::Count(), 1);
        run.call(st);
        EXPECT_EQ(rec->Calls().front(), (telvtest::ProgressCall{"Start", run.total, run.caption}));
        // The steps made must add up to the announced total, so that a progress bar ends exactly
        // at its end.
        EXPECT_EQ(rec->Count("Step"), run.total) << run.caption;
        EXPECT_EQ(rec->Calls().back().op, "Finish") << run.caption;
    }
    EXPECT_EQ(CRegisterFftwClient::Count(), 0);
    // Cancelled after a few steps: no Finish, no image, no map, no MINMAX.
    for (int after : {0, 3, 8, 10}) {
        CSpectralTransformation st;
        auto* rec = new telvtest::RecordingProgress;
        st.SetProgress(rec);
        rec->CancelAfter(after);
        // Nothing has been written to this image yet, so a MINMAX entry found below could have
        // come only from the cancelled call.
        CImage fresh(IMAGE_GREY_F, CSize(8, 6, 4));
        auto in = Random(IMAGE_GREY_F, CSize(8, 6, 4), 6);
        // A cancelled call returns null instead of an image and does not throw. The four limits
        // all lie below the 13 steps of the spectrum.
        EXPECT_EQ(st.BartlettSpectrum(*in), nullptr) << after;
        st.BartlettSpectrumAndRotationMean(*in, 0, 1);
        EXPECT_TRUE(RotMean(*in, "BartlettSpectrum").empty()) << after;
        // The covariance alone takes 9 steps and would finish under a limit of 10. The expectation
        // below rests on the cancellation still being in force from the calls before it on the
        // same recorder.
        st.Autocovariance(fresh, *in);
        CValueVector mm;
        EXPECT_FALSE(CZarnHeaderTools::GetMetaInfo(fresh, "MINMAX", mm)) << after;
        EXPECT_EQ(rec->Count("Finish"), 0) << after;
    }
    EXPECT_EQ(CRegisterFftwClient::Count(), 0);
}

namespace {

// The child of the memory test: 0 when the refusal came before any work.
int RefuseBeyondMemory() {
    // The large images are made before the limit is set, so that what remains of the address space
    // is there for the transform alone.
    auto img = Random(IMAGE_GREY_F, CSize(128, 128, 128), 1);
    auto other = Random(IMAGE_GREY_F, CSize(128, 128, 128), 2);
    CImage result(IMAGE_GREY_F, CSize(128, 128, 128));
    std::memset(result.Buffer().Ptr(), 0, result.Buffer().Size());
    CImage small(IMAGE_GREY_F, CSize(8, 8)), smallR(IMAGE_GREY_F, CSize(8, 8));
    zarntest::Zero(small);
    // Finds the current size of the address space. The first word of a line is its key, and the
    // rest of the line is then read away into the same string. The number after VmSize is in kB,
    // hence the factor 1024 below.
    std::ifstream status("/proc/self/status");
    std::string key;
    std::uint64_t vm = 0;
    while (status >> key) {
        if (key == "VmSize:") status >> vm;
        std::getline(status, key);
    }
    rlimit lim{};
    // The process may grow by 100 MiB. One padded array takes 256 * 256 * 258 * 4 bytes, about
    // 64.5 MiB, so the first would still fit and the second would not. The refusal must
    // nevertheless come before any work is begun.
    lim.rlim_cur = lim.rlim_max = vm * 1024 + (std::uint64_t(100) << 20);
    setrlimit(RLIMIT_AS, &lim);
    CSpectralTransformation st;
    auto* rec = new telvtest::RecordingProgress;
    st.SetProgress(rec);
    const std::string what = telvtest::WhatOf([&] { st.Covariance(result, *img, *other); });
    bool untouched = true;
    for (float v : telvtest::Pixels<float>(result)) untouched = untouched && v == 0.0f;
    // The object must remain usable after a refusal. This small covariance is also the source of
    // the one Start counted below; a second one would mean that the refused call had begun its
    // work.
    st.Covariance(smallR, small, small);
    return what == "Error in memory allocation for FFT " && untouched && rec->Count("Start") == 1 ? 0 : 1;
}

}  // namespace

// The limit cannot be set in the test process itself: it would hold for the tests that follow, and
// an unprivileged process cannot raise a lowered hard limit again. The child reports through its
// exit code, 0 when the conditions in RefuseBeyondMemory hold.
TEST(SpectralChecks, BuffersBeyondMemoryAreRefusedBeforeAnyWork) {
    // In a child with an address-space limit: a 128^3 covariance of two
    // images needs three arrays of 256 x 256 x 258 floats.
    EXPECT_EXIT(std::exit(RefuseBeyondMemory()), ::testing::ExitedWithCode(0), "");
}

TEST(SpectralData, FunctionTextsNameTheElementTypeOfTheTemplateThatThrows) {
    // The per-type templates carry their element type in the function text;
    // the dispatchers in front of them do not.
    auto f = Random(IMAGE_GREY_F, CSize(5, 4), 3);
    auto s = Random(IMAGE_GREY_16, CSize(5, 4), 4);
    CImage line(IMAGE_BOOL, CSize(5)), dbl(IMAGE_GREY_D, CSize(5, 4));
    // One-dimensional images pass the choice by pixel type and are refused inside the per-type
    // template, which is what brings the element type into the function text.
    CImage line8(IMAGE_GREY_8, CSize(5)), lineF(IMAGE_GREY_F, CSize(5)), lineR(IMAGE_GREY_F, CSize(5));
    std::vector<float> buffer(200, 5.0f);
    // bad is too short on the last axis, and dx is large enough for 5 x 4, so the double image is
    // refused for its type, in the dispatcher.
    const int bad[3] = {10, 8, 1}, one[3] = {10, 1, 1}, dx[3] = {10, 10, 1};
    telvtest::RecordingProgress progress;
    using telvtest::ExKind;
    // Here the third text of a row is the function name. The last row passes zeros straight to the
    // implementation, below the parameter check of the public class, so that the ring width
    // becomes 0 and the template itself refuses it.
    telvtest::ExpectExceptionTable({
        {"centred float, short last axis", [&] { Impl::GetPaddedData(buffer.data(), *f, bad); },
         {ExKind::Generic, "Wrong array size ", "TELV::Impl::CGetPaddedData<float>::operator ()"}},
        {"wrapped unsigned short, short last axis", [&] { Impl::GetPaddedDataRe(buffer.data(), *s, bad); },
         {ExKind::Generic, "Wrong array size ", "TELV::Impl::CGetPaddedDataRe<unsigned short>::operator ()"}},
        {"plain 1-D bool", [&] { Impl::GetData(buffer.data(), line, one); },
         {ExKind::Generic, "Image dimension not supported ", "TELV::Impl::CGetData<bool>::operator ()"}},
        {"centred double", [&] { Impl::GetPaddedData(buffer.data(), dbl, dx); },
         {ExKind::Generic, "Wrong image type ", "TELV::Impl::GetPaddedData"}},
        {"pair correlation, unsigned short kernel", [&] { Impl::Cov2PairCorr(progress, lineR, buffer.data(), *s, 1.0f); },
         {ExKind::Generic, "Image dimension not supported ",
          "TELV::Impl::CCalculatePairCorrelation<unsigned short>::operator ()"}},
        {"pair correlation, float kernel", [&] { Impl::Cov2PairCorr(progress, lineR, buffer.data(), lineF, 1.0f); },
         {ExKind::Generic, "Image dimension not supported ", "TELV::Impl::CCalculatePairCorrelation<float>::operator ()"}},
        {"pair correlation, 8-bit kernel", [&] { Impl::Cov2PairCorr(progress, lineR, buffer.data(), line8, 1.0f); },
         {ExKind::Generic, "Image dimension not supported ",
          "TELV::Impl::CCalculatePairCorrelation<unsigned char>::operator ()"}},
        {"image rotation mean, no bin width", [&] { Impl::Image2RotMean(progress, *f, 0.0f, 0.0f); },
         {ExKind::Generic, "Invalid parameter - spacing must be > 0 ",
          "TELV::Impl::CCalculateRotationMean<float>::operator ()"}},
    });
    for (float x : buffer) ASSERT_EQ(x, 5.0f);
}

}  // namespace spectraltransformationtest
