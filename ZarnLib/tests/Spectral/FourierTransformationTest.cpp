// The Fourier transformation: centred spectra against numpy's
// fftshift(fftn(ifftshift(x))), round trips for odd and even extents, the
// conversions of Complex2Real against numpy, the checks and their texts, the
// progress run, and the client count with two transforming threads.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "../Filter/NumpyPeer.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"
#include "ZarnBase/CProgressProxy.h"
#include "ZarnSpectral/FourierTransformation.h"
#include "ZarnSpectral/FourierTransformationImpl.h"
#include "ZarnSpectral/RegisterFftwClient.h"

using namespace TELV;
using telvtest::At;
using cfloat = std::complex<float>;

namespace {

// numpy lists the slowest axis first, so the axes are taken from the highest down: (6, 5, 7)
// becomes {7, 5, 6}, and a line gives a single entry.
std::vector<int> Shape(const CSize& s) {
    std::vector<int> shape;
    for (int a = int(s.Dim()) - 1; a >= 0; --a) shape.push_back(int(s[a]));
    return shape;
}

// Values from -3 up to about 7: both signs occur and the mean is not zero, so the centre
// coefficient is large as well. The seed makes the image repeatable.
std::unique_ptr<CImage> RandomFloat(const CSize& size, std::uint32_t seed) {
    zarntest::CLcg rng(seed);
    auto img = std::make_unique<CImage>(IMAGE_GREY_F, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) At<float>(*img, x, y, z) = float(rng.Next() * 10.0 - 3.0);
    return img;
}

// Widening a float to double is exact, so numpy transforms the same numbers as the code under
// test.
std::vector<double> AsDouble(const CImage& img) {
    std::vector<double> out;
    for (float v : telvtest::Pixels<float>(img)) out.push_back(v);
    return out;
}

}  // namespace

TEST(Fft, CentredSpectrumEqualsNumpyAndRoundTrips) {
    zarntest::CNumpyBatch batch;
    // Comparisons wait here until the batch has run and its results can be read.
    std::vector<std::function<void()>> checks;
    for (const CSize& size : {CSize(8), CSize(7), CSize(5, 7), CSize(8, 6), CSize(6, 5, 7), CSize(4, 6, 8),
                              CSize(5, 5, 5), CSize(6, 6), CSize(4, 3, 1), CSize(37, 18, 10), CSize(20, 33),
                              CSize(21)}) {
        auto in = RandomFloat(size, 3 + std::uint32_t(size.x));
        CImage spectrum(IMAGE_COMPLEX_F, size), back(IMAGE_GREY_F, size);
        CFourierTransformation ft;
        // The entry 42 must disappear: Fft has to replace the contents with its four values, not
        // append to them. The second vector starts empty and must end with two.
        std::vector<float> minMax{42.0f}, backMinMax;
        ft.Fft(spectrum, *in, &minMax);
        // The round trip gives the input back without a factor. As the forward result is compared
        // with numpy's unscaled fftn below, the division by the number of pixels belongs to the
        // inverse.
        ft.InverseFft(back, spectrum, &backMinMax);
        const std::vector<float> orig = telvtest::Pixels<float>(*in), round = telvtest::Pixels<float>(back);
        for (std::size_t i = 0; i < orig.size(); ++i) ASSERT_NEAR(round[i], orig[i], 1e-4) << size.ToString() << " at " << i;
        ASSERT_EQ(backMinMax.size(), 2u);
        EXPECT_EQ(backMinMax[0], *std::min_element(round.begin(), round.end()));
        EXPECT_EQ(backMinMax[1], *std::max_element(round.begin(), round.end()));
        // Real and imaginary part are stacked on a new last axis, so the flat result holds them in
        // pairs: pixel i has its real part at 2i and its imaginary part at 2i + 1.
        const std::size_t id = batch.Add(
            "s = np.fft.fftshift(np.fft.fftn(np.fft.ifftshift(a0)))\nout = np.stack([s.real, s.imag], axis=-1)",
            {AsDouble(*in)}, Shape(size));
        // Spectrum, size and extremes are captured by value, since the images of this pass no
        // longer exist when the check runs.
        checks.push_back([&batch, id, size, minMax, got = telvtest::Pixels<cfloat>(spectrum)] {
            const std::vector<double> want = batch.Result(id);
            ASSERT_EQ(want.size(), 2 * got.size()) << size.ToString();
            // The coefficients can grow with the number of pixels N, and the tolerance grows with
            // them: 0.0008 for the 8-pixel line and 0.666 for the 6660 voxels of (37, 18, 10).
            const double tol = 1e-5 * double(got.size()) * 10.0;
            // Start values far outside the data: no coefficient here can exceed about 7 * 6660, so
            // the first pixel replaces all four.
            float reMin = 1e30f, reMax = -1e30f, imMin = 1e30f, imMax = -1e30f;
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_NEAR(got[i].real(), want[2 * i], tol) << size.ToString() << " at " << i;
                ASSERT_NEAR(got[i].imag(), want[2 * i + 1], tol) << size.ToString() << " at " << i;
                reMin = std::min(reMin, got[i].real());
                reMax = std::max(reMax, got[i].real());
                imMin = std::min(imMin, got[i].imag());
                imMax = std::max(imMax, got[i].imag());
            }
            // Equality without a tolerance works because both sides pick from the same stored
            // floats. The order is real minimum, real maximum, imaginary minimum, imaginary
            // maximum.
            EXPECT_EQ(minMax, (std::vector<float>{reMin, reMax, imMin, imMax})) << size.ToString();
        });
    }
    batch.Run();
    for (auto& check : checks) check();
}

// The inverse of any complex image, Hermitian or not, is the real inverse of
// the spectrum built from the half of its highest axis (z in 3-D, y in 2-D):
// numpy's irfftn over that axis. Extents odd and even, planes of odd length,
// column blocks filled in part; spectra and results with gaps between
// samples, rows and planes give the packed result bit for bit.
TEST(InverseFft, AnyComplexImageEqualsNumpyAlongTheHighestAxis) {
    zarntest::CNumpyBatch batch;
    std::vector<std::function<void()>> checks;
    for (const CSize& size : {CSize(8), CSize(7), CSize(6, 5), CSize(5, 8), CSize(7, 7), CSize(5, 3, 4),
                              CSize(6, 5, 7), CSize(4, 6, 8), CSize(7, 4, 6), CSize(37, 18, 10), CSize(3, 9, 1)}) {
        zarntest::CLcg rng(7 + std::uint32_t(size.x * size.y));
        std::vector<cfloat> values;
        std::vector<double> re, im;
        for (std::int64_t i = 0; i < size.x * size.y * size.z; ++i) {
            // The parts are drawn independently, so the spectrum has no Hermitian symmetry and the
            // result depends on which half is read. The lists for numpy take the stored floats,
            // not the doubles that were drawn, so both sides start from equal numbers.
            values.emplace_back(float(rng.Next() * 10.0 - 3.0), float(rng.Next() * 8.0 - 4.0));
            re.push_back(values.back().real());
            im.push_back(values.back().imag());
        }
        // Runs one inverse with a chosen layout on either side and returns the pixels packed, so
        // results from different layouts can be compared directly. Strides of 0 stand for the
        // packed layout; mm may be null when the extremes are not wanted.
        auto inverse = [&](const CSize& spectrumStride, const CSize& resultStride, std::vector<float>* mm) {
            auto s = telvtest::MakeImage(IMAGE_COMPLEX_F, size, values, spectrumStride);
            CImage back(IMAGE_GREY_F, size, resultStride);
            CFourierTransformation().InverseFft(back, *s, mm);
            return telvtest::Pixels<float>(back);
        };
        std::vector<float> minMax;
        const std::vector<float> got = inverse(CSize(0, 0, 0), CSize(0, 0, 0), &minMax);
        // The reported extremes must be those of the real result, exactly, as they come from the
        // same floats.
        ASSERT_EQ(minMax, (std::vector<float>{*std::min_element(got.begin(), got.end()),
                                              *std::max_element(got.begin(), got.end())}))
            << size.ToString();
        // Strides are in bytes. A complex sample takes 8 and a float 4, so 16 and 8 leave a gap
        // after each sample. For (5, 3, 4) the spectrum gets 16, 16 * 5 + 24 = 104 and 104 * 3 + 8
        // = 320, the result 8, 44 and 144. Code that assumed dense rows or planes would read or
        // write in the gaps.
        const CSize gappedSpectrum(16, 16 * size.x + 24, (16 * size.x + 24) * size.y + 8);
        const CSize gappedResult(8, 8 * size.x + 4, (8 * size.x + 4) * size.y + 12);
        EXPECT_EQ(inverse(gappedSpectrum, gappedResult, nullptr), got) << size.ToString();
        const int d = int(size.Dim());
        // irfftn treats the last axis in the list as the halved one. Listing the axes backwards
        // puts axis 0 last, which is z in 3-D and y in 2-D.
        const std::string axes = d == 3 ? "(2, 1, 0)" : d == 2 ? "(1, 0)" : "(0,)";
        // The lengths follow the order of the axes and cannot be left out: extents of 6 and 7 both
        // keep 4 planes in the half (6 // 2 + 1 and 7 // 2 + 1), so numpy could not tell them
        // apart and would take the even one.
        const std::string lengths = d == 3   ? "(a0.shape[2], a0.shape[1], a0.shape[0])"
                                    : d == 2 ? "(a0.shape[1], a0.shape[0])"
                                             : "(a0.shape[0],)";
        // The shift comes before the cut: once the zero frequency is at index 0, the first
        // shape[0] // 2 + 1 planes are the half from zero frequency upwards. Cutting the centred
        // array would keep other frequencies.
        const std::size_t id = batch.Add(
            "a = np.fft.ifftshift(a0 + 1j * a1)\n"
            "h = a[: a.shape[0] // 2 + 1]\n"
            "out = np.fft.fftshift(np.fft.irfftn(h, s=" + lengths + ", axes=" + axes + "))",
            {re, im}, Shape(size));
        checks.push_back([&batch, id, size, got] {
            const std::vector<double> want = batch.Result(id);
            ASSERT_EQ(want.size(), got.size()) << size.ToString();
            // A fixed tolerance is enough here, unlike in the forward test: the inverse divides by
            // the number of pixels, so the values do not grow with the image.
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], want[i], 2e-5) << size.ToString() << " at " << i;
        });
    }
    batch.Run();
    for (auto& check : checks) check();
}

// Cancelled at each check of a 3-D inverse (before the copy, after it, after
// the transform): the steps made so far, then Finish; the result and the
// min/max vector stay as they were.
TEST(InverseFft, CancelledRunsLeaveTheResultUntouched) {
    const CSize size(10, 9, 7);
    auto cube = RandomFloat(size, 5);
    CImage spectrum(IMAGE_COMPLEX_F, size);
    CFourierTransformation ft;
    ft.Fft(spectrum, *cube, nullptr);
    telvtest::RecordingProgress rec;
    // Attached after the forward transform, so the recorder sees just the inverse runs.
    static_cast<CProgressProxy&>(ft.Progress()).SetParent(rec);
    // cancelAfter is the argument for the recorder's CancelAfter, with -1 for a run that is not
    // stopped that way; steps is the number of Step reports expected before Finish.
    struct Case {
        bool canceled;  // from the start
        int cancelAfter;
        std::size_t steps;
    };
    // The flag is looked at after 0, 1 and 3 steps but not after 2: cancelAfter 1 still lets a
    // third step through. A full run makes 5, so the last two steps follow the final check.
    for (const Case& c : {Case{true, -1, 0}, Case{false, 0, 1}, Case{false, 1, 3}, Case{false, -1, 5}}) {
        // One recorder serves all the cases, so the old calls and both cancel settings have to be
        // replaced before each run.
        rec.Clear();
        rec.SetCanceled(c.canceled);
        rec.CancelAfter(c.cancelAfter);
        CImage back(IMAGE_GREY_F, size);
        zarntest::Zero(back);
        // One entry, where a finished inverse leaves two, so a touched vector shows by its length
        // as well as by its value.
        std::vector<float> kept{5.0f};
        ft.InverseFft(back, spectrum, &kept);
        std::vector<std::string> ops{"Start"};
        ops.insert(ops.end(), c.steps, "Step");
        ops.push_back("Finish");
        EXPECT_EQ(rec.Ops(), ops) << c.steps;
        EXPECT_EQ(rec.Calls().front().caption, "Computing inverse Fourier transformation...");
        // The uncancelled case must produce the cube again; the checks for an untouched result
        // below do not apply to it.
        if (c.steps == 5) {
            const std::vector<float> orig = telvtest::Pixels<float>(*cube), got = telvtest::Pixels<float>(back);
            for (std::size_t i = 0; i < orig.size(); ++i) ASSERT_NEAR(got[i], orig[i], 1e-4) << i;
            continue;
        }
        EXPECT_EQ(kept, std::vector<float>{5.0f}) << c.steps;
        for (float v : telvtest::Pixels<float>(back)) ASSERT_EQ(v, 0.0f) << c.steps;
    }
}

TEST(Fft, ImpulsesConstantsAndPixelTypes) {
    CFourierTransformation ft;
    CImage centre(IMAGE_GREY_8, CSize(8)), origin(IMAGE_GREY_8, CSize(8)), s(IMAGE_COMPLEX_F, CSize(8));
    zarntest::Zero(centre, origin);
    // The transform takes index 4, the extent 8 halved, as its origin. An impulse there has no
    // phase, so all the coefficients are exactly 1.
    At<std::uint8_t>(centre, 4) = 1;
    At<std::uint8_t>(origin, 0) = 1;
    ft.Fft(s, centre, nullptr);
    for (int p = 0; p < 8; ++p) EXPECT_EQ(At<cfloat>(s, p), cfloat(1.0f, 0.0f)) << p;
    ft.Fft(s, origin, nullptr);
    // An impulse at index 0 lies 4 samples from the origin, which gives the phase 2 pi (p - 4) 4 /
    // 8 = pi (p - 4): the sign alternates, with +1 at p = 4 and -1 at p = 5. Computed factors
    // enter here, hence the tolerance.
    for (int p = 0; p < 8; ++p) EXPECT_NEAR(At<cfloat>(s, p).real(), (p - 4) % 2 == 0 ? 1.0 : -1.0, 1e-6) << p;
    // A constant v gives v N at the centre; bool, 16- and 32-bit pixels read by value.
    CImage b(IMAGE_BOOL, CSize(4, 6, 2)), w(IMAGE_GREY_32, CSize(4, 6, 2)), c(IMAGE_COMPLEX_F, CSize(4, 6, 2));
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 4; ++x) {
                At<bool>(b, x, y, z) = true;
                At<std::uint32_t>(w, x, y, z) = 70000;
            }
    std::vector<float> mm;
    ft.Fft(c, b, &mm);
    // N is 4 * 6 * 2 = 48, and the centre (2, 3, 1) is the extents halved. A true pixel has to
    // count as 1.
    EXPECT_EQ(At<cfloat>(c, 2, 3, 1), cfloat(48.0f, 0.0f));
    // Entry 1 is the largest real part, which for a constant image is the centre coefficient.
    EXPECT_EQ(mm[1], 48.0f);
    ft.Fft(c, w, &mm);
    // 70000 does not fit into 16 bits (it would wrap to 4464), so a narrowed read would show. The
    // product 3,360,000 is below 2^24 and thus exact in a float, which allows the comparison for
    // equality.
    EXPECT_EQ(At<cfloat>(c, 2, 3, 1), cfloat(70000.0f * 48.0f, 0.0f));
    EXPECT_NEAR(std::abs(At<cfloat>(c, 1, 3, 1)), 0.0, 1e-2);
    std::string history;
    // The transform also has to leave a mark of itself in the history of the result's header.
    ASSERT_TRUE(CZarnHeaderTools::GetHistory(c, history));
    EXPECT_NE(history.find("FFT"), std::string::npos);
}

// Every accepted pixel type reads as its value, and images whose rows and
// planes lie apart (input or spectrum) give the spectrum of packed ones: the
// same floats go in, so the spectra are equal bit for bit.
TEST(Fft, PixelTypesAndStridedImagesGiveTheSpectrumOfTheirValues) {
    const CSize size(9, 6, 5);
    zarntest::CLcg rng(11);
    std::vector<float> values, bits;
    for (std::int64_t i = 0; i < size.x * size.y * size.z; ++i) {
        // Whole numbers from 0 to 249 fit the 8-bit type and are exact in a float, so the same
        // list can fill all the integer images and the float reference.
        values.push_back(float(int(rng.Next() * 250.0)));
        bits.push_back(rng.Next() < 0.3 ? 1.0f : 0.0f);
    }
    // Uses a new transformation for each call, so no plan or setting is carried from one case to
    // the next. The stride applies to the spectrum; the default of 0 means packed.
    auto spectrumOf = [&](const IImage& in, const CSize& stride = CSize(0, 0, 0)) {
        CImage s(IMAGE_COMPLEX_F, size, stride);
        CFourierTransformation().Fft(s, in, nullptr);
        return telvtest::Pixels<cfloat>(s);
    };
    const auto want = spectrumOf(*telvtest::MakeImage(IMAGE_GREY_F, size, values));
    const auto wantBits = spectrumOf(*telvtest::MakeImage(IMAGE_GREY_F, size, bits));
    // The second argument supplies a type and its value is not used: as(values, std::uint8_t())
    // copies the floats into a vector of bytes.
    auto as = [](const std::vector<float>& v, auto t) {
        return std::vector<decltype(t)>(v.begin(), v.end());
    };
    // Bytes again: 8 per 4-byte float, rows of 8 * 9 + 12 = 84 and planes of 84 * 6 + 4 = 508. The
    // spectrum case below uses 16, 152 and 944 for its 8-byte samples.
    const CSize gaps(8, 8 * 9 + 12, (8 * 9 + 12) * 6 + 4);
    struct Case {
        const char* name;
        std::unique_ptr<CImage> in;
        CSize spectrumStride;
        // A reference to one of the two spectra above, which outlive the table; the bool case has
        // its own because its pixels are 0 and 1.
        const std::vector<cfloat>& want;
    } cases[] = {
        {"8-bit", telvtest::MakeImage(IMAGE_GREY_8, size, as(values, std::uint8_t())), CSize(0, 0, 0), want},
        {"16-bit", telvtest::MakeImage(IMAGE_GREY_16, size, as(values, std::uint16_t())), CSize(0, 0, 0), want},
        {"32-bit", telvtest::MakeImage(IMAGE_GREY_32, size, as(values, std::uint32_t())), CSize(0, 0, 0), want},
        {"bool", telvtest::MakeImage(IMAGE_BOOL, size, as(bits, bool())), CSize(0, 0, 0), wantBits},
        {"float with gaps", telvtest::MakeImage(IMAGE_GREY_F, size, values, gaps), CSize(0, 0, 0), want},
        {"spectrum with gaps", telvtest::MakeImage(IMAGE_GREY_F, size, values),
         CSize(16, 16 * 9 + 8, (16 * 9 + 8) * 6 + 32), want},
    };
    for (const Case& c : cases) EXPECT_EQ(spectrumOf(*c.in, c.spectrumStride), c.want) << c.name;
}

TEST(Fft, SpacingBecomesTheAngularFrequencyStepAndBack) {
    CImage img(IMAGE_GREY_F, CSize(64, 32)), s(IMAGE_COMPLEX_F, CSize(64, 32)), back(IMAGE_GREY_F, CSize(64, 32));
    zarntest::Zero(img);
    CFourierTransformation ft;
    ft.Fft(s, img, nullptr);
    double sx = 0, sy = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(s, sx, sy));
    EXPECT_DOUBLE_EQ(sx, 1.0);  // no spacing: unit steps
    // The conversion alone, and its inverse.
    CZarnHeaderTools::SetSpacing(img, 1.0, 1.0, 0.0);
    // Works in place on the header: with a spacing of 1 the step becomes 2 pi over the extent,
    // about 0.098 for 64 pixels and 0.196 for 32. The extents differ so that swapped axes would
    // show.
    Impl::spacing(img);
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(img, sx, sy));
    EXPECT_DOUBLE_EQ(sx, 2 * M_PI / 64);
    EXPECT_DOUBLE_EQ(sy, 2 * M_PI / 32);
    // The second conversion must undo the first. The tolerance covers the rounding of the two
    // computations.
    Impl::spacingI(img);
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(img, sx, sy));
    EXPECT_NEAR(sx, 1.0, 1e-12);
    EXPECT_NEAR(sy, 1.0, 1e-12);
    // The inverse transform converts, then the spectrum's own spacing is merged in.
    CZarnHeaderTools::SetSpacing(s, 0.25, 0.5, 0);
    // The exact 0.25 and 0.5 show that the merge comes last: the spacing set on the spectrum
    // replaces the converted one in the result.
    ft.InverseFft(back, s, nullptr);
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(back, sx, sy));
    EXPECT_EQ(sx, 0.25);
    EXPECT_EQ(sy, 0.5);
    // An input spacing is merged into the spectrum after the conversion.
    CImage cube(IMAGE_GREY_F, CSize(4, 4, 4)), cs(IMAGE_COMPLEX_F, CSize(4, 4, 4));
    zarntest::Zero(cube);
    CZarnHeaderTools::SetSpacing(cube, 0.5, 0.5, 0.5);
    // As for the inverse, the merged spacing wins: the spectrum of a cube with 0.5 on each axis
    // reports 0.5 on z and not a frequency step.
    ft.Fft(cs, cube, nullptr);
    double sz = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(cs, sx, sy, sz));
    EXPECT_EQ(sz, 0.5);
}

TEST(Fft, ChecksInOrderAndNothingWritten) {
    CFourierTransformation ft;
    CImage grey(IMAGE_GREY_F, CSize(4, 4)), cplx(IMAGE_COMPLEX_F, CSize(4, 4)), other(IMAGE_COMPLEX_F, CSize(4, 5));
    CImage g16(IMAGE_GREY_16, CSize(4, 4)), dbl(IMAGE_GREY_D, CSize(4, 4)), rgb(IMAGE_RGB_8, CSize(4, 4));
    zarntest::Zero(grey, cplx, other, g16, dbl, rgb);
    // Passed to the transform calls below and compared afterwards, so a refused call must not
    // clear or fill the vector.
    std::vector<float> mm{1.0f, 2.0f};
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* what;
    } cases[] = {
        {"channels", [&] { ft.Fft(cplx, rgb, &mm); }, "Input image must not have more than one channel."},
        {"input", [&] { ft.Fft(cplx, cplx, &mm); }, "Invalid input image type"},
        {"result", [&] { ft.Fft(g16, grey, &mm); }, "Invalid result image type"},
        {"sizes", [&] { ft.Fft(other, grey, &mm); }, "Image sizes must coincide"},
        {"double", [&] { ft.Fft(cplx, dbl, &mm); }, "Fourier transform not implemented for this image type."},
        {"inverse input", [&] { ft.InverseFft(grey, grey, &mm); }, "Invalid input image type "},
        {"inverse result", [&] { ft.InverseFft(g16, cplx, &mm); }, "Invalid result image type "},
        {"inverse sizes", [&] { ft.InverseFft(grey, other, &mm); }, "Image sizes must coincide "},
        {"conversion id", [&] { CFourierTransformation::Complex2Real(grey, cplx, CFourierTransformation::EnFunctionId(7)); },
         "Unknown transformation function of complex imagex requested."},
    };
    // The whole text is compared, with its trailing blanks: the inverse's messages end in a space
    // where the forward ones do not. The double case has valid sizes and result, so it gets past
    // those checks and is refused for its pixel type.
    for (const Case& c : cases) EXPECT_EQ(telvtest::WhatOf(c.run), c.what) << c.name;
    EXPECT_EQ(mm, (std::vector<float>{1.0f, 2.0f}));
    // grey is the result image of the inverse input, inverse sizes and conversion id cases, so it
    // must still be zero after them.
    for (float v : telvtest::Pixels<float>(grey)) EXPECT_EQ(v, 0.0f);
}

TEST(Fft, ProgressAndCancellation) {
    CFourierTransformation ft;
    telvtest::RecordingProgress rec;
    // The transformation reports to its own proxy; setting a parent passes the reports on to the
    // recorder.
    static_cast<CProgressProxy&>(ft.Progress()).SetParent(rec);
    auto in = RandomFloat(CSize(6, 4), 1);
    CImage s(IMAGE_COMPLEX_F, CSize(6, 4));
    ft.Fft(s, *in, nullptr);
    // The sequence for a full run: five steps between Start and Finish. The cancelled runs below
    // stop at a prefix of it.
    EXPECT_EQ(rec.Ops(), (std::vector<std::string>{"Start", "Step", "Step", "Step", "Step", "Step", "Finish"}));
    EXPECT_EQ(rec.Calls().front().caption, "Computing Fourier transformation...");
    rec.Clear();
    // Stops the next run part of the way. It must still report Finish, or the caller's bar would
    // stay open.
    rec.CancelAfter(1);
    CImage untouched(IMAGE_COMPLEX_F, CSize(6, 4));
    zarntest::Zero(untouched);
    std::vector<float> mm{5.0f};
    ft.Fft(untouched, *in, &mm);
    EXPECT_EQ(rec.Ops().back(), "Finish");
    EXPECT_EQ(mm, std::vector<float>{5.0f});
    for (cfloat v : telvtest::Pixels<cfloat>(untouched)) ASSERT_EQ(v, cfloat(0.0f, 0.0f));
    // Cancelled at each check (before the copy, after the copy, after the
    // transform) of a 3-D run: the steps made so far, then Finish; the
    // spectrum and the min/max vector stay as they were.
    auto cube = RandomFloat(CSize(10, 9, 7), 2);
    struct Case {
        bool canceled;  // from the start
        int cancelAfter;
        std::size_t steps;
    };
    // The same three stops as for the inverse, after 0, 1 and 3 steps. The uncancelled sequence
    // has been compared above.
    for (const Case& c : {Case{true, -1, 0}, Case{false, 0, 1}, Case{false, 1, 3}}) {
        rec.Clear();
        rec.SetCanceled(c.canceled);
        rec.CancelAfter(c.cancelAfter);
        // A new zeroed image for each case, so a write by one cancelled run cannot hide behind an
        // earlier one.
        CImage spectrum(IMAGE_COMPLEX_F, CSize(10, 9, 7));
        zarntest::Zero(spectrum);
        std::vector<float> kept{5.0f};
        ft.Fft(spectrum, *cube, &kept);
        std::vector<std::string> ops{"Start"};
        ops.insert(ops.end(), c.steps, "Step");
        ops.push_back("Finish");
        EXPECT_EQ(rec.Ops(), ops) << c.steps;
        EXPECT_EQ(kept, std::vector<float>{5.0f}) << c.steps;
        for (cfloat v : telvtest::Pixels<cfloat>(spectrum)) ASSERT_EQ(v, cfloat(0.0f, 0.0f)) << c.steps;
    }
}

TEST(Complex2Real, EveryConversionAgainstNumpy) {
    const CSize size(6, 5, 4);
    auto in = RandomFloat(size, 9);
    CImage spectrum(IMAGE_COMPLEX_F, size), out(IMAGE_GREY_F, size);
    CFourierTransformation().Fft(spectrum, *in, nullptr);
    // Repeats the centred transform in numpy and defines N and spread for the lines that follow.
    // spread maps the smallest value to log(1) = 0 and the largest to 1, so the logarithmic
    // results lie between 0 and 1 whatever the size of the spectrum.
    const std::string prelude = "s = np.fft.fftshift(np.fft.fftn(np.fft.ifftshift(a0)))\nN = s.size\n"
                                "def spread(v):\n    return np.log(v - v.min() + 1) / np.log(v.max() - v.min() + 1)\n";
    struct Case {
        CFourierTransformation::EnFunctionId id;
        const char* numpy;
        double tol;
    } cases[] = {
        {CFourierTransformation::FID_REAL_PART, "out = s.real", 1e-3},
        {CFourierTransformation::FID_IMAGINARY_PART, "out = s.imag", 1e-3},
        {CFourierTransformation::FID_POWER_SPECTRUM, "out = abs(s)**2 / N", 1e-2},
        {CFourierTransformation::FID_LOG_POWER_SPECTRUM, "out = spread(abs(s)**2 / N)", 1e-5},
        {CFourierTransformation::FID_MAGNITUDE, "out = abs(s)", 1e-3},
        {CFourierTransformation::FID_LOG_MAGNITUDE, "out = spread(abs(s))", 1e-5},
        {CFourierTransformation::FID_PHASE, "out = np.angle(s)", 1e-4},
    };
    zarntest::CNumpyBatch batch;
    std::vector<std::function<void()>> checks;
    for (const Case& c : cases) {
        // out is reused by all the conversions, so its pixels are copied into the check right
        // after the call.
        CFourierTransformation::Complex2Real(out, spectrum, c.id);
        const std::size_t id = batch.Add(prelude + c.numpy, {AsDouble(*in)}, Shape(size));
        checks.push_back([&batch, &c, id, got = telvtest::Pixels<float>(out)] {
            const std::vector<double> want = batch.Result(id);
            ASSERT_EQ(want.size(), got.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                // At plus or minus pi the angle is the same but its sign hangs on the sign of a
                // tiny imaginary part: 3.14159 on one side and -3.14159 on the other would both be
                // right. Such pixels are skipped.
                if (c.id == CFourierTransformation::FID_PHASE && std::abs(std::abs(want[i]) - M_PI) < 1e-3) continue;
                // The tolerance is absolute up to a magnitude of 1 and relative above it: for a
                // wanted 500 and 1e-3 the limit is 0.5.
                ASSERT_NEAR(got[i], want[i], c.tol * std::max(1.0, std::abs(want[i]))) << "id " << c.id << " at " << i;
            }
        });
    }
    batch.Run();
    for (auto& check : checks) check();
    // The log power spectrum is spread also when the spectrum holds zeros.
    CImage constant(IMAGE_GREY_F, CSize(4, 4)), cs(IMAGE_COMPLEX_F, CSize(4, 4)), log(IMAGE_GREY_F, CSize(4, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) At<float>(constant, x, y) = 2.0f;
    CFourierTransformation().Fft(cs, constant, nullptr);
    CFourierTransformation::Complex2Real(log, cs, CFourierTransformation::FID_LOG_POWER_SPECTRUM);
    // The constant 2 on 16 pixels gives 32 at the centre and a power of 32 * 32 / 16 = 64; the
    // other pixels are 0 but for rounding. The spread is then log(65) / log(65) = 1 here and
    // log(1) / log(65) = 0 elsewhere.
    EXPECT_FLOAT_EQ(At<float>(log, 2, 2), 1.0f);
    EXPECT_NEAR(At<float>(log, 0, 0), 0.0f, 1e-6);
    CImage one(IMAGE_COMPLEX_F, CSize(3)), r(IMAGE_GREY_F, CSize(3));
    // Samples that can be worked out by hand: 3 + 4i has magnitude 5, -1 has phase pi (its
    // imaginary part is +0, which picks the positive sign) and -i has phase -pi / 2.
    At<cfloat>(one, 0) = cfloat(3, 4);
    At<cfloat>(one, 1) = cfloat(-1, 0);
    At<cfloat>(one, 2) = cfloat(0, -1);
    CFourierTransformation::Complex2Real(r, one, CFourierTransformation::FID_MAGNITUDE);
    EXPECT_EQ(At<float>(r, 0), 5.0f);
    CFourierTransformation::Complex2Real(r, one, CFourierTransformation::FID_PHASE);
    EXPECT_FLOAT_EQ(At<float>(r, 1), float(M_PI));
    EXPECT_FLOAT_EQ(At<float>(r, 2), float(-M_PI / 2));
}

TEST(FftwClients, CountsReleasesAndReportsLeftovers) {
    // The count belongs to the whole process, so the test compares with the number found at its
    // start and not with 0.
    const std::int64_t before = CRegisterFftwClient::Count();
    {
        CFourierTransformation a, b;
        // Each transformation object holds one registration from construction to destruction; the
        // inner scope ends both.
        EXPECT_EQ(CRegisterFftwClient::Count(), before + 2);
    }
    EXPECT_EQ(CRegisterFftwClient::Count(), before);
    // The refusal can be tested only when nobody is registered. With a client present, Release
    // would take away a registration that belongs to someone else.
    if (before == 0) {
        EXPECT_EQ(telvtest::WhatOf([] { CRegisterFftwClient::Release(); }), "Currently no FFTW clients registered.");
    }
    // Adds a registration that no object owns, so it stays until Release is called by hand.
    CRegisterFftwClient::Lock();
    {
        // The capture has to exist before the guard goes out of scope, because the warning is
        // written while the guard ends and the extra registration is still held.
        telvtest::StreamCapture err(std::cerr);
        { CRegisterFftwClient guard; }
        EXPECT_EQ(err.Text(), "Not all FFTW clients have been deregistered, which will cause memory leaks.\n");
    }
    // Gives back the registration taken by Lock. The same guard then ends without a word, and the
    // count is back where the test found it.
    CRegisterFftwClient::Release();
    telvtest::StreamCapture err(std::cerr);
    { CRegisterFftwClient guard; }
    EXPECT_EQ(err.Text(), "");
}

// Two clients on two threads plan, transform and clean up at once; run under
// scripts/tsan.sh this is where a missing planner lock shows.
TEST(FftwClients, TwoThreadsTransformAtOnce) {
    auto in = RandomFloat(CSize(12, 10, 6), 4);
    CImage ref(IMAGE_COMPLEX_F, CSize(12, 10, 6));
    // Computed before the threads start, so both compare with a result made without any
    // competition.
    CFourierTransformation().Fft(ref, *in, nullptr);
    const std::vector<cfloat> want = telvtest::Pixels<cfloat>(ref);
    // One element per thread, so the two do not write to the same object; the test reads them
    // after both joins.
    bool same[2] = {true, true};
    // Each thread reads its own copy: an image takes no locks, and reading
    // one registers an access object with it.
    const CImage copies[2] = {CImage(*in), CImage(*in)};
    // The transformation is made anew in each round, so registering, planning and cleaning up keep
    // overlapping with the other thread's work and do not happen just once at the start.
    auto work = [&](int k) {
        for (int i = 0; i < 20; ++i) {
            CFourierTransformation ft;
            CImage s(IMAGE_COMPLEX_F, CSize(12, 10, 6));
            ft.Fft(s, copies[k], nullptr);
            // Compared bit for bit: the same input and extents must give the same spectrum
            // whatever the other thread is doing.
            if (telvtest::Pixels<cfloat>(s) != want) same[k] = false;
        }
    };
    std::thread t0(work, 0), t1(work, 1);
    // Both joins must come before the results are read and before the images and flags that the
    // lambda refers to go out of scope.
    t0.join();
    t1.join();
    EXPECT_TRUE(same[0]);
    EXPECT_TRUE(same[1]);
}
