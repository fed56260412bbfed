// The centred transforms and spectra of the Fourier classes: numpy's
// fftshift(fftn(ifftshift(x))) and its spectra on odd and even extents, the
// round trip, the accepted pixel types, the spacing carried between the
// domains, the complex components, the removal of the central component and
// every refusal in the order the checks run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/StreamCapture.h"
#include "Xelo/Algorithm/FFT/Fft2d.h"
#include "Xelo/Algorithm/FFT/Fft3d.h"
#include "FftTestSupport.h"

namespace ffttransformtest {

namespace {

using namespace TELV;
using namespace ffttest;
using ffttest::Thrown;  // before any other test file's Thrown
using telvtest::MakeImage;
using telvtest::Pixels;
using F3 = Xelo::CFastFourierTransformation;
using F2 = Xelo::CFastFourierTransformation2d;

// One dimension's transform and spectrum functions.
struct StApi {
    // Goes out as the first field of Shape, so the cross-check script can tell a 2-D line from a
    // 3-D one.
    int d;
    // Takes the input first and the result second, and returns the range {lowest real, highest
    // real, lowest imaginary, highest imaginary} of the spectrum it wrote.
    std::vector<float> (*forward)(const CImage&, CImage&);
    std::vector<float> (*inverse)(const CImage&, CImage&);
    // The result comes first here, the reverse of forward and inverse. The index doubles as the
    // function id handed to complexToReal, so the order of the five entries must match
    // EnFunctionId; the first test relies on it, and on phase being entry 4.
    void (*spectrum[5])(CImage&, const CImage&);
    // The id is a plain int because the two classes have separate enums; the lambdas below cast it
    // to the enum of their own class. They capture nothing, which is what lets them convert to
    // this function pointer.
    void (*complexToReal)(CImage&, const CImage&, int);
};

const StApi c_api3 = {3, F3::Fft3d, F3::InverseFft3d,
                      {F3::PowerSpectrum3d, F3::LogPowerSpectrum3d, F3::Magnitude3d, F3::LogMagnitude3d, F3::Phase3d},
                      [](CImage& r, const CImage& i, int id) { F3::Complex2Real3d(r, i, F3::EnFunctionId(id)); }};
const StApi c_api2 = {2, F2::Fft2d, F2::InverseFft2d,
                      {F2::PowerSpectrum2d, F2::LogPowerSpectrum2d, F2::Magnitude2d, F2::LogMagnitude2d, F2::Phase2d},
                      [](CImage& r, const CImage& i, int id) { F2::Complex2Real2d(r, i, F2::EnFunctionId(id)); }};

// Each case is checked twice: inside the library (range, round trip, direct spectra against those
// taken from the complex pixels) and by the script, which gets the same pixels through the
// manifest lines.
TEST(FftCrossCheck, TransformsAndSpectraEqualNumpyOnOddAndEvenExtents) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    xelotest::CExchange ex("crosscheck_fft.py");
    // 127 and 126 along x give rows of 64 complex values, which the transform
    // buffers pad to keep column walks off one cache set.
    const std::vector<std::pair<const StApi*, CSize>> cases = {
        {&c_api3, CSize(8, 6, 5)}, {&c_api3, CSize(16, 16, 16)}, {&c_api3, CSize(5, 7, 3)},
        {&c_api3, CSize(4, 3, 1)}, {&c_api3, CSize(127, 3, 2)},  {&c_api2, CSize(8, 6)},
        {&c_api2, CSize(7, 5)},    {&c_api2, CSize(16, 16)},     {&c_api2, CSize(1, 6)},
        {&c_api2, CSize(126, 3)}};
    // Raised for each case, so that no two cases share a random sequence and a failure can be
    // reproduced from its position in the table.
    unsigned seed = 1;
    for (const auto& [api, size] : cases) {
        const auto input = FloatImage(size, seed++);
        CImage spectrum(IMAGE_COMPLEX_F, size), back(IMAGE_GREY_F, size);
        const std::vector<float> range = api->forward(*input, spectrum);
        // The tolerance below is met without a division here, so the factor 1/N of the round trip
        // lies inside the transform pair.
        api->inverse(spectrum, back);
        const std::vector<float> x = Pixels<float>(*input);
        const std::vector<cf> X = Pixels<cf>(spectrum);
        // The ranges are those of the pixels written.
        float lo = X[0].real(), hi = lo, ilo = X[0].imag(), ihi = ilo;
        // The comma operators make the four updates one loop body. Starting from pixel 0 instead
        // of from zero keeps the extremes right when a component has one sign throughout.
        for (const cf& c : X) lo = std::min(lo, c.real()), hi = std::max(hi, c.real()), ilo = std::min(ilo, c.imag()),
                              ihi = std::max(ihi, c.imag());
        // Compared without tolerance: both sides are minima and maxima of the same stored floats,
        // so a range taken before a last scaling or rounding would show up.
        EXPECT_EQ(range, (std::vector<float>{lo, hi, ilo, ihi})) << size.ToString();
        // MaxAbsDiff answers 1e30 when the lengths differ, so a result of the wrong size fails
        // here too.
        EXPECT_LT(MaxAbsDiff(Pixels<float>(back), x), 1e-5f) << "round trip " << size.ToString();
        const std::string shape = Shape(api->d, size);
        ex.Line("fft\t" + shape + "\t" + ex.Write(x) + "\t" + ex.Write(X));
        // The inverse gets the spectrum computed above as its input, so the script can judge it
        // apart from the forward line.
        ex.Line("ifft\t" + shape + "\t" + ex.Write(X) + "\t" + ex.Write(Pixels<float>(back)));
        // The line grows by one field per pass of the loop, in the order of the ids 0 to 4, and is
        // sent only once it is complete.
        std::string line = "spectra\t" + shape + "\t" + ex.Write(x);
        for (int id = 0; id < 5; ++id) {
            CImage s(IMAGE_GREY_F, size), fromComplex(IMAGE_GREY_F, size);
            // Starts from the real image and does its own transform, while complexToReal below
            // starts from the spectrum already computed; the two routes have to agree.
            api->spectrum[id](s, *input);
            line += "\t" + ex.Write(Pixels<float>(s));
            // The same quantity taken pixel by pixel from the complex spectrum.
            api->complexToReal(fromComplex, spectrum, id);
            const std::vector<float> a = Pixels<float>(s), b = Pixels<float>(fromComplex);
            for (std::size_t i = 0; i < a.size(); ++i) {
                // Rounding can turn the sign of a tiny imaginary part, so one route may give
                // 3.14159 and the other -3.14159: a difference of 6.28 for the same angle. Only id
                // 4 holds angles; the other quantities are compared at such values as well.
                if (id == 4 && std::abs(std::abs(a[i]) - 3.14159f) < 1e-3f) continue;  // +-pi are one angle
                // The tolerance is absolute up to magnitude 1 and relative above it: 0.01 may be
                // off by 1e-4, 200 by 0.02. A failure ends the whole test, so the script's summary
                // is then not asked for.
                ASSERT_NEAR(a[i], b[i], 1e-4f * std::max(1.0f, std::abs(a[i]))) << size.ToString() << " id " << id;
            }
        }
        ex.Line(line);
    }
    // Has to follow the last Line call, since the summary covers the lines sent. With the newline
    // in front, the expected text does not occur within "10 mismatches".
    ex.ExpectSummary("\n0 mismatches");
}

// Images with gaps between samples, rows or planes are read through their
// strides: they transform, and correlate, exactly as their packed copies.
TEST(Fft, ImagesWithGapsGiveWhatTheirPackedCopiesGive) {
    // The parity of x and y is swapped between the two sizes, so both the even and the odd centre
    // shift are read through strides on each of these axes.
    for (const CSize& size : {CSize(6, 5, 4), CSize(7, 4, 3)}) {
        const auto packed = FloatImage(size, 70);
        const auto other = FloatImage(size, 71);
        const std::vector<float> values = Pixels<float>(*packed);
        CImage spectrum(IMAGE_COMPLEX_F, size), back(IMAGE_GREY_F, size), cov(IMAGE_GREY_F, size);
        F3::Fft3d(*packed, spectrum);
        F3::InverseFft3d(spectrum, back);
        F3::Covariance3dperiodic(cov, *packed, *other);
        const std::vector<cf> spectrumValues = Pixels<cf>(spectrum);
        // Gaps after every sample, and gaps after rows and planes only.
        const CSize sampleGaps(8, 8 * size.x + 12, (8 * size.x + 12) * size.y + 4);
        // Strides are in bytes, per sample, row and plane. For 6 x 5 x 4 a float takes 4, a row 4
        // * 6 + 8 = 32 instead of 24, and a plane 32 * 5 + 16 = 176 instead of 120.
        const CSize rowGaps(4, 4 * size.x + 8, (4 * size.x + 8) * size.y + 16);
        // A complex float takes 8 bytes, so a stride of 16 leaves a gap of one sample after each
        // value; the rows and planes get 8 bytes more.
        const CSize complexGaps(16, 16 * size.x + 8, (16 * size.x + 8) * size.y + 8);
        for (const CSize& gaps : {sampleGaps, rowGaps}) {
            const auto gapped = MakeImage<float>(IMAGE_GREY_F, size, values, gaps);
            CImage s(IMAGE_COMPLEX_F, size), c(IMAGE_GREY_F, size), c2(IMAGE_GREY_F, size);
            F3::Fft3d(*gapped, s);
            F3::Covariance3dperiodic(c, *gapped, *other);
            // The gapped image is passed once as the first and once as the second operand, because
            // each operand is read through its own strides.
            F3::Covariance3dperiodic(c2, *other, *gapped);
            // Exact equality is intended: the values are the same and only their place in memory
            // differs, so even a small deviation means that the layout has influenced the result.
            EXPECT_EQ(Pixels<cf>(s), spectrumValues) << size.ToString() << " gaps " << gaps.ToString();
            EXPECT_EQ(Pixels<float>(c), Pixels<float>(cov)) << size.ToString() << " gaps " << gaps.ToString();
            // Swapping the operands of a covariance mirrors the result, so the swapped call needs
            // a reference of its own and can't be held against cov.
            CImage packedReverse(IMAGE_GREY_F, size);
            F3::Covariance3dperiodic(packedReverse, *other, *packed);
            EXPECT_EQ(Pixels<float>(c2), Pixels<float>(packedReverse)) << size.ToString();
        }
        // Built from the packed spectrum's pixels, so that back, the inverse of that spectrum,
        // serves as the reference for the gapped one.
        const auto gappedSpectrum = MakeImage<cf>(IMAGE_COMPLEX_F, size, spectrumValues, complexGaps);
        CImage b(IMAGE_GREY_F, size);
        F3::InverseFft3d(*gappedSpectrum, b);
        EXPECT_EQ(Pixels<float>(b), Pixels<float>(back)) << size.ToString();
    }
}

// Every accepted pixel type transforms as its values; a bool counts 1
// whatever byte stands for true, a double is rounded to float.
TEST(Fft, AcceptedPixelTypesTransformTheirValues) {
    const CSize size(5, 4, 3);
    // Small whole numbers are held exactly by all the pixel types below and by float, which is why
    // the spectra can be compared without tolerance. The list is shorter than the image; the
    // comparison needs only that the inputs are filled from it in the same way.
    const std::vector<std::uint8_t> small = {0, 1, 7, 3, 0, 2, 9, 1, 1, 0, 4, 5};
    std::vector<float> values(small.begin(), small.end());
    auto reference = MakeImage<float>(IMAGE_GREY_F, size, values);
    CImage expected(IMAGE_COMPLEX_F, size);
    F3::Fft3d(*reference, expected);
    std::vector<std::unique_ptr<CImage>> inputs;
    inputs.push_back(MakeImage<std::uint8_t>(IMAGE_GREY_8, size, small));
    inputs.push_back(MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size, small));
    inputs.push_back(MakeImage<std::uint8_t>(IMAGE_BINARY_BG, size, small));
    // The braces build the vector from an iterator range, which converts each byte to the wider
    // element type.
    inputs.push_back(MakeImage<std::uint16_t>(IMAGE_GREY_16, size, {small.begin(), small.end()}));
    inputs.push_back(MakeImage<std::uint32_t>(IMAGE_GREY_32, size, {small.begin(), small.end()}));
    inputs.push_back(MakeImage<double>(IMAGE_GREY_D, size, {values.begin(), values.end()}));
    for (const auto& input : inputs) {
        CImage out(IMAGE_COMPLEX_F, size);
        F3::Fft3d(*input, out);
        EXPECT_EQ(Pixels<cf>(out), Pixels<cf>(expected)) << input->Type().ToString();
    }
    // Bools stored as bytes 0 and 255 count 0 and 1.
    std::vector<std::uint8_t> bytes(small.size());
    std::vector<float> ones(small.size());
    for (std::size_t i = 0; i < small.size(); ++i) bytes[i] = small[i] ? 255 : 0, ones[i] = small[i] ? 1.f : 0.f;
    auto boolImage = MakeImage<std::uint8_t>(IMAGE_BOOL, size, bytes);
    // If the bool bytes were read as numbers, the first spectrum would come out 255 times as large
    // as this one.
    auto onesImage = MakeImage<float>(IMAGE_GREY_F, size, ones);
    CImage a(IMAGE_COMPLEX_F, size), b(IMAGE_COMPLEX_F, size);
    F3::Fft3d(*boolImage, a);
    F3::Fft3d(*onesImage, b);
    EXPECT_EQ(Pixels<cf>(a), Pixels<cf>(b));
}

// A constant c gives c N at the centre and 0 elsewhere, and the range {0, c N, 0, 0}.
TEST(Fft, ConstantImage) {
    for (const CSize& size : {CSize(4, 6, 5), CSize(3, 3, 3)}) {
        // A single value fills the whole image; the tests below use the same short form.
        auto input = MakeImage<float>(IMAGE_GREY_F, size, {2.5f});
        CImage out(IMAGE_COMPLEX_F, size);
        const std::vector<float> range = F3::Fft3d(*input, out);
        const float total = 2.5f * static_cast<float>(size.Elements());
        // The centre is n / 2 in integer division: (2, 3, 2) for 4 x 6 x 5, where the total is 2.5
        // * 60 = 150, and (1, 1, 1) for 3 x 3 x 3, where it is 67.5.
        EXPECT_NEAR(telvtest::At<cf>(out, size.x / 2, size.y / 2, size.z / 2).real(), total, 1e-4f);
        float rest = 0;
        for (const cf& c : Pixels<cf>(out)) rest += std::abs(c);
        // The sum includes the centre. As the centre alone already gives the total, this leaves
        // room for no more than rounding in the remaining pixels, without a check of each one.
        EXPECT_NEAR(rest, total, 1e-3f);
        ASSERT_EQ(range.size(), 4u);
        EXPECT_NEAR(range[0], 0.f, 1e-4f);
        EXPECT_NEAR(range[1], total, 1e-4f);
        EXPECT_NEAR(range[2], 0.f, 1e-4f);
        EXPECT_NEAR(range[3], 0.f, 1e-4f);
    }
}

// A transform carries 2 pi / (n s) of the input's spacing s (1 where there
// is none), and the inverse converts back. The 2-D class writes z = 0 and no
// history; the 3-D class appends "FFT" and "InverseFFT".
TEST(Fft, SpacingGoesToTheFrequencyDomainAndBack) {
    const double pi2 = 6.283185307179586;
    struct Row {
        const StApi* api;
        CSize size;
        std::vector<double> spacing;  // empty: none
        std::vector<double> frequency;
        std::vector<double> back;
        std::string history;
    };
    // In the first row 8 * 0.5 = 4, 6 * 2 = 12 and 5 * 1 = 5 are the divisors of 2 pi. The way
    // back applies the same formula: 2 pi / (8 * 2 pi / 4) = 0.5. Without a spacing the inverse
    // still writes one, namely 1.
    const std::vector<Row> rows = {
        {&c_api3, CSize(8, 6, 5), {0.5, 2.0, 1.0}, {pi2 / 4, pi2 / 12, pi2 / 5}, {0.5, 2.0, 1.0}, "FFT InverseFFT"},
        {&c_api3, CSize(8, 6, 5), {}, {pi2 / 8, pi2 / 6, pi2 / 5}, {1, 1, 1}, "FFT InverseFFT"},
        {&c_api2, CSize(8, 6), {0.25, 3.0, 0.0}, {pi2 / 2, pi2 / 18, 0}, {0.25, 3.0, 0}, "<none>"},
        {&c_api2, CSize(7, 5), {}, {pi2 / 7, pi2 / 5, 0}, {1, 1, 0}, "<none>"},
    };
    for (const Row& row : rows) {
        auto input = FloatImage(row.size, 3);
        if (!row.spacing.empty()) CZarnHeaderTools::SetSpacing(*input, row.spacing[0], row.spacing[1], row.spacing[2]);
        CImage spectrum(IMAGE_COMPLEX_F, row.size), back(IMAGE_GREY_F, row.size);
        CZarnHeaderTools::SetSpacing(spectrum, 9, 9, 9);  // replaced
        row.api->forward(*input, spectrum);
        const std::vector<double> f = Spacing(spectrum);
        // Spacing returns an empty vector when the image has none, so the test must stop here
        // before the loop indexes three elements.
        ASSERT_EQ(f.size(), 3u);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(f[a], row.frequency[a], 1e-12) << row.size.ToString() << " axis " << a;
        row.api->inverse(spectrum, back);
        const std::vector<double> s = Spacing(back);
        ASSERT_EQ(s.size(), 3u);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(s[a], row.back[a], 1e-12) << row.size.ToString() << " axis " << a;
        std::string history;
        EXPECT_EQ(CZarnHeaderTools::GetHistory(back, history) ? history : std::string("<none>"), row.history);
    }
}

// Many rows break more than one rule at once, and the message expected is that of the rule checked
// first. Fft3d(g8, f2), for instance, has a wrong result type and also a wrong size. Reordering
// the checks in the classes therefore fails here.
TEST(Fft, TransformRefusalsInCheckOrder) {
    const CSize s3(4, 3, 2), s2(4, 3);
    CImage g8(IMAGE_GREY_8, s3), c3(IMAGE_COMPLEX_F, s3), f3(IMAGE_GREY_F, s3), cOther(IMAGE_COMPLEX_F, CSize(4, 3, 3));
    CImage g2(IMAGE_GREY_8, s2), c2(IMAGE_COMPLEX_F, s2), f2(IMAGE_GREY_F, s2), rgb(IMAGE_RGB_8, s3);
    const std::string fft3 = "Xelo::CFastFourierTransformation::Fft3d", inv3 = "Xelo::CFastFourierTransformation::InverseFft3d";
    const std::string fft2 = "Xelo::CFastFourierTransformation2d::Fft2d", inv2 = "Xelo::CFastFourierTransformation2d::InverseFft2d";
    // Messages are compared whole, so the trailing blanks count. The lambdas hold references to
    // the images above and run inside this call, while those images still exist.
    ExpectRefusals({
        {"3d input type first", [&] { F3::Fft3d(c3, f2); }, fft3, "Invalid input image type "},
        {"3d colour input", [&] { F3::Fft3d(rgb, c3); }, fft3, "Invalid input image type "},
        {"3d result type", [&] { F3::Fft3d(g8, f2); }, fft3, "Invalid result image type "},
        {"3d sizes", [&] { F3::Fft3d(g8, cOther); }, fft3, "Image sizes must coincide "},
        {"3d dimension last", [&] { F3::Fft3d(g2, c2); }, fft3, "Only three dimensional images."},
        {"3d inverse input", [&] { F3::InverseFft3d(f3, g2); }, inv3, "Invalid input image type "},
        {"3d inverse result", [&] { F3::InverseFft3d(c3, c3); }, inv3, "Invalid result image type "},
        {"3d inverse sizes", [&] { F3::InverseFft3d(cOther, f3); }, inv3, "Image sizes must coincide "},
        {"3d inverse dimension", [&] { F3::InverseFft3d(c2, f2); }, inv3, "Only three dimensional images."},
        {"2d dimension first", [&] { F2::Fft2d(c3, f2); }, fft2, "Invalid input image: only 2-dimensional images allowed"},
        {"2d input type", [&] { F2::Fft2d(c2, f2); }, fft2, "Invalid input image type "},
        {"2d result type", [&] { F2::Fft2d(g2, f2); }, fft2, "Invalid result image type "},
        {"2d sizes", [&] { CImage r(IMAGE_COMPLEX_F, CSize(4, 4)); F2::Fft2d(g2, r); }, fft2, "Image sizes must coincide "},
        {"2d inverse dimension first", [&] { F2::InverseFft2d(g8, g8); }, inv2,
         "Invalid input image: only 2-dimensional images allowed "},
        {"2d inverse input", [&] { F2::InverseFft2d(f2, f2); }, inv2, "Invalid input image type "},
        {"2d inverse result", [&] { F2::InverseFft2d(c2, c2); }, inv2, "Invalid result image type "},
    });
    // The file named is that of the class.
    try {
        // The same call as in the row "2d dimension first", which already requires that it throws;
        // here only the text of what() matters.
        F2::Fft2d(c3, f2);
    } catch (const Xelo::CException& e) {
        EXPECT_NE(std::string(e.what()).find("libXelo/src/Algorithm/FFT/Fft2d"), std::string::npos);
    }
}

TEST(Spectra, RefusalsInCheckOrder) {
    const CSize s3(4, 3, 2), s2(4, 3);
    // g8small has one plane more than s3, and fWide below is one pixel wider along x; each differs
    // from s3 in a single extent, so that the size check is what refuses them.
    CImage g8(IMAGE_GREY_8, s3), c3(IMAGE_COMPLEX_F, s3), f3(IMAGE_GREY_F, s3), g8small(IMAGE_GREY_8, CSize(4, 3, 3));
    CImage g2(IMAGE_GREY_8, s2), f2(IMAGE_GREY_F, s2), c2(IMAGE_COMPLEX_F, s2), fWide(IMAGE_GREY_F, CSize(5, 3, 2));
    CImage g16(IMAGE_GREY_16, s3);
    const std::string c = "Xelo::CFastFourierTransformation::", c2d = "Xelo::CFastFourierTransformation2d::";
    // These functions take the result first, so in Phase3d(f3, c3) the complex c3 is the refused
    // input. The ids 5 and -1 lie just outside the valid 0 to 4 and come with otherwise valid
    // images, as the id is checked last. A delete in the component rows would run only if nothing
    // were thrown.
    ExpectRefusals({
        // Front ends: input type, result type, sizes, dimension.
        {"front input", [&] { F3::Phase3d(f3, c3); }, c + "Phase3d", "Invalid input image type "},
        {"front result", [&] { F3::PowerSpectrum3d(g16, g8); }, c + "PowerSpectrum3d", "Invalid result image type "},
        {"front sizes", [&] { F3::Magnitude3d(f3, g8small); }, c + "Magnitude3d", "Image sizes must coincide "},
        {"front dimension last", [&] { F3::LogMagnitude3d(f2, g2); }, c + "LogMagnitude3d", "Only three dimensional images."},
        {"2d front dimension", [&] { F2::LogPowerSpectrum2d(f3, g8); }, c2d + "LogPowerSpectrum2d", "Only two dimensional images."},
        // The spectrum itself: dimension first.
        {"spectrum dimension first", [&] { F3::Fft2RealImage3d(g2, c2, F3::PHASE); }, c + "Fft2RealImage3d",
         "Only three dimensional images."},
        {"spectrum input", [&] { F3::Fft2RealImage3d(f3, c3, F3::PHASE); }, c + "Fft2RealImage3d", "Invalid input image type "},
        {"spectrum result", [&] { F3::Fft2RealImage3d(g8, g8, F3::PHASE); }, c + "Fft2RealImage3d", "Invalid result image type "},
        {"spectrum sizes", [&] { F3::Fft2RealImage3d(fWide, g8, F3::PHASE); }, c + "Fft2RealImage3d", "Image sizes must coincide "},
        {"spectrum id", [&] { F3::Fft2RealImage3d(f3, g8, F3::EnFunctionId(5)); }, c + "Fft2RealImage3d", "Invalid parameter "},
        {"2d spectrum id", [&] { F2::Fft2RealImage2d(f2, g2, F2::EnFunctionId(-1)); }, c2d + "Fft2RealImage2d", "Invalid parameter "},
        // Complex to real: dimension, input, output, sizes, id.
        {"c2r dimension", [&] { F3::Complex2Real3d(f2, c2, F3::POWER_SPECTRUM); }, c + "Complex2Real3d", "Only three dimensional images."},
        {"c2r input", [&] { F3::Complex2Real3d(f3, f3, F3::POWER_SPECTRUM); }, c + "Complex2Real3d", "Wrong input image type "},
        {"c2r output", [&] { F3::Complex2Real3d(c3, c3, F3::POWER_SPECTRUM); }, c + "Complex2Real3d", "Wrong output image type "},
        {"c2r result smaller than input", [&] { F3::Complex2Real3d(f3, CImage(IMAGE_COMPLEX_F, CSize(9, 3, 2)), F3::PHASE); },
         c + "Complex2Real3d", "Image sizes must coincide "},
        {"c2r id", [&] { F3::Complex2Real3d(f3, c3, F3::EnFunctionId(5)); }, c + "Complex2Real3d", "Invalid parameter "},
        {"2d c2r dimension", [&] { F2::Complex2Real2d(f3, c3, F2::PHASE); }, c2d + "Complex2Real2d", "Only two dimensional images."},
        // Components of a non-complex image would read past its pixels.
        {"component of a float image", [&] { delete F3::GetComplexComponent(f3, F3::REAL_PART); }, c + "GetComplexComponent",
         "Wrong input image type "},
        {"2d component", [&] { delete F2::GetComplexComponent2d(f2, F2::IMAGINARY_PART); }, c2d + "GetComplexComponent2d",
         "Wrong input image type "},
        {"remove cc type", [&] { F3::RemoveCC(g8); }, c + "RemoveCC", "Wrong image type "},
        {"2d remove cc dimension first", [&] { F2::RemoveCC2d(g8); }, c2d + "RemoveCC2d", "Only two dimensional images."},
        {"2d remove cc type", [&] { F2::RemoveCC2d(g2); }, c2d + "RemoveCC2d", "Wrong image type "},
    });
}

// A refused id comes after the transform: the result has the input's
// attributes, its pixels are unchanged. Every other refusal leaves the result alone.
TEST(Spectra, RefusedIdLeavesPixelsButCopiesAttributes) {
    auto input = FloatImage(CSize(4, 3, 2), 5);
    CZarnHeaderTools::SetSpacing(*input, 0.5, 0.5, 2);
    // The 7s mark the 4 * 3 * 2 = 24 pixels, so that a write before the refusal would be seen.
    auto result = MakeImage<float>(IMAGE_GREY_F, CSize(4, 3, 2), {7.f});
    EXPECT_EQ(Thrown([&] { F3::Fft2RealImage3d(*result, *input, F3::EnFunctionId(7)); }).message, "Invalid parameter ");
    EXPECT_EQ(Pixels<float>(*result), std::vector<float>(24, 7.f));
    EXPECT_EQ(Spacing(*result), (std::vector<double>{0.5, 0.5, 2}));
    auto other = MakeImage<float>(IMAGE_GREY_F, CSize(4, 3, 2), {7.f});
    CImage bad(IMAGE_COMPLEX_F, CSize(4, 3, 2));
    EXPECT_EQ(Thrown([&] { F3::Fft2RealImage3d(*other, bad, F3::PHASE); }).message, "Invalid input image type ");
    EXPECT_TRUE(Spacing(*other).empty());
}

// The spectra keep the input's attributes as they are.
TEST(Spectra, KeepTheInputsAttributes) {
    auto input = FloatImage(CSize(4, 3, 2), 6);
    CZarnHeaderTools::SetSpacing(*input, 0.5, 0.25, 2);
    CImage result(IMAGE_GREY_F, CSize(4, 3, 2));
    F3::Magnitude3d(result, *input);
    // The transforms would have turned 0.5 along x into 2 pi / (4 * 0.5); the real spectra must
    // leave it as it is.
    EXPECT_EQ(Spacing(result), (std::vector<double>{0.5, 0.25, 2}));
}

TEST(Spectra, ComplexComponents) {
    const CSize size(3, 2, 2);
    std::vector<cf> values;
    // The real parts run from 0 to 11 and the imaginary parts from -0.5 to -11.5. No two of these
    // numbers are equal, so a swapped component or a shifted pixel can't go unnoticed.
    for (int i = 0; i < 12; ++i) values.emplace_back(float(i), float(-i) - 0.5f);
    auto input = MakeImage<cf>(IMAGE_COMPLEX_F, size, values);
    CZarnHeaderTools::SetSpacing(*input, 2, 2, 2);
    // Component 0 is the real part; both 1 and 2 are expected to give the imaginary part.
    for (int component : {0, 1, 2}) {
        // The caller owns the returned image, hence the unique_ptr. It is a new float image of the
        // same size that does not take over the spacing set above.
        std::unique_ptr<CImage> part(F3::GetComplexComponent(*input, F3::ComplComponent(component)));
        ASSERT_EQ(part->Type(), IMAGE_GREY_F);
        ASSERT_TRUE(part->Size() == size);
        EXPECT_TRUE(Spacing(*part).empty());
        std::vector<float> expected;
        for (const cf& c : values) expected.push_back(component == 0 ? c.real() : c.imag());
        EXPECT_EQ(Pixels<float>(*part), expected) << component;
    }
    // Six pixels, so the first six of the twelve values are used, as the expected list shows.
    auto flat = MakeImage<cf>(IMAGE_COMPLEX_F, CSize(3, 2), values);
    std::unique_ptr<CImage> imag(F2::GetComplexComponent2d(*flat, F2::IMAGINARY_PART));
    EXPECT_EQ(Pixels<float>(*imag), (std::vector<float>{-0.5f, -1.5f, -2.5f, -3.5f, -4.5f, -5.5f}));
}

// The central value becomes its neighbour at x - 1, else y - 1, else z - 1;
// the 2-D twin reports the values before and after (only along x).
TEST(Spectra, RemoveCentralComponent) {
    struct Row {
        CSize size;
        std::int64_t cx, cy, cz, sx, sy, sz;  // centre and source
    };
    // The extents of 1 force the choice of axis: with nx = 1 there is no x - 1 and the source
    // moves along y, and with ny = 1 as well it moves along z.
    const std::vector<Row> rows = {
        {CSize(4, 3, 3), 2, 1, 1, 1, 1, 1},
        {CSize(1, 5, 2), 0, 2, 1, 0, 1, 1},
        {CSize(1, 1, 4), 0, 0, 2, 0, 0, 1},
    };
    for (const Row& row : rows) {
        auto image = MakeImage<float>(IMAGE_GREY_F, row.size, RandomFloats(row.size.Elements(), 9));
        std::vector<float> expected = Pixels<float>(*image);
        // Pixels come out with x running fastest. In the first row the centre (2, 1, 1) is 2 + 4 *
        // (1 + 3 * 1) = 18 and its source is 17.
        const auto at = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
            return static_cast<std::size_t>(x + row.size.x * (y + row.size.y * z));
        };
        expected[at(row.cx, row.cy, row.cz)] = expected[at(row.sx, row.sy, row.sz)];
        EXPECT_EQ(telvtest::CaptureStdout([&] { F3::RemoveCC(*image); }), "");
        EXPECT_EQ(Pixels<float>(*image), expected) << row.size.ToString();
        // The source pixel is not altered by the first call, so a second one copies the same value
        // again.
        F3::RemoveCC(*image);
        EXPECT_EQ(Pixels<float>(*image), expected) << "twice";
    }
    // A single pixel has no neighbour on any axis and must keep its value.
    auto one = MakeImage<float>(IMAGE_GREY_F, CSize(1, 1, 1), {3.f});
    F3::RemoveCC(*one);
    EXPECT_EQ(Pixels<float>(*one), std::vector<float>{3.f});

    // The centre of 3 x 2 is (1, 1), index 4 with the value 6; its left neighbour, index 3, holds
    // 5. These are the two numbers printed.
    auto flat = MakeImage<float>(IMAGE_GREY_F, CSize(3, 2), {1.f, 2.5f, 4.f, 5.f, 6.f, 7.f});
    EXPECT_EQ(telvtest::CaptureStdout([&] { F2::RemoveCC2d(*flat); }),
              "central pixel before = 6\ncentral pixel after = 5\n");
    EXPECT_EQ(Pixels<float>(*flat), (std::vector<float>{1.f, 2.5f, 4.f, 5.f, 5.f, 7.f}));
    // With nx = 1 the value is taken from y - 1, so 2 becomes 1, and nothing is printed.
    auto column = MakeImage<float>(IMAGE_GREY_F, CSize(1, 3), {1.f, 2.f, 3.f});
    EXPECT_EQ(telvtest::CaptureStdout([&] { F2::RemoveCC2d(*column); }), "");
    EXPECT_EQ(Pixels<float>(*column), (std::vector<float>{1.f, 1.f, 3.f}));
}

// The phase of a real image is odd about the centre; with nx = 4 the centre
// lies at 2 and the log power of a constant is ln(1 + N a^2) there.
TEST(Spectra, ConstantAndPhaseSymmetry) {
    const CSize size(4, 5, 3);
    auto constant = MakeImage<float>(IMAGE_GREY_F, size, {1.5f});
    CImage lp(IMAGE_GREY_F, size), mag(IMAGE_GREY_F, size);
    F3::LogPowerSpectrum3d(lp, *constant);
    F3::Magnitude3d(mag, *constant);
    const float N = 60.f;
    // The power is divided by N: the centre sums to 60 * 1.5 = 90, and 90 * 90 / 60 = 135 = N *
    // 2.25, which gives ln(136). The magnitude below is the root of the same 135.
    EXPECT_NEAR(telvtest::At<float>(lp, 2, 2, 1), std::log(1.f + N * 2.25f), 1e-5f);
    EXPECT_NEAR(telvtest::At<float>(mag, 2, 2, 1), std::sqrt(N) * 1.5f, 1e-4f);
    // Away from the centre the power is 0, and the 1 added inside the logarithm turns that into 0
    // instead of minus infinity.
    EXPECT_NEAR(telvtest::At<float>(lp, 0, 0, 0), 0.f, 1e-5f);
    auto input = FloatImage(size, 12);
    CImage phase(IMAGE_GREY_F, size);
    F3::Phase3d(phase, *input);
    for (std::int64_t z = 0; z < 3; ++z)
        for (std::int64_t y = 0; y < 5; ++y)
            for (std::int64_t x = 0; x < 4; ++x) {
                const float p = telvtest::At<float>(phase, x, y, z);
                // The mirror of x about the centre c = n / 2 is 2c - x, wrapped into the extent.
                // For y, 0 goes to 4; for z, 0 goes to 2. Along the even x, 1 goes to 3, while 0
                // has no partner and maps to itself.
                const float q = telvtest::At<float>(phase, (4 - x) % 4, (4 - y + 5) % 5, (2 - z + 3) % 3);
                // A pixel that is its own mirror has a real value, so its phase is 0 or pi. For
                // pi, p = -q can't hold as numbers although the angles agree, so such pixels are
                // left out.
                if (std::abs(std::abs(p) - 3.14159265f) > 1e-3f) {
                    EXPECT_NEAR(p, -q, 1e-4f) << x << y << z;
                }
            }
}

}  // namespace

}  // namespace ffttransformtest
