/*
 * Smooths a grey image with a Gaussian, writing a float result of the same size. The gauss method
 * checks its arguments, converts the input into the output image, and then filters that output in
 * place, axis by axis, through ForEachSlab. Small sigmas use Sampled, a direct convolution with a
 * normalised kernel; from c_dRecursiveFrom on, Recursive runs a third-order recursion forward and
 * backward with the weights from Coefficients. Both work on blocks of m interleaved lines and
 * write into padding around the block, so the padding passed to ForEachSlab must match what they
 * touch.
 */
#include "ZarnFilter/CYoungVanVliet.h"

#include <cmath>
#include <complex>
#include <memory>

#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "ZarnFilter/SlabPasses.h"

namespace TELV {

namespace {

const char* const c_sGauss = "TELV::CYoungVanVliet::gauss";

// Below this sigma the sampled Gaussian is used.
constexpr double c_dRecursiveFrom = 2.5;

// Poles of the third-order filter for sigma 2 (van Vliet, Young and Verbeek).
const std::complex<double> c_Poles[3] = {{1.41650, 1.00829}, {1.41650, -1.00829}, {1.86543, 0.0}};

// Raises each pole to the power 1/q and returns the variance of the forward and backward passes
// together. A larger q moves the poles towards 1 and widens the filter. At q = 1 the poles are
// unchanged and the sum is about 4, the square of sigma 2. The imaginary parts of the conjugate
// pair cancel, so the real part is enough.
double VarianceOfScaledPoles(double q, std::complex<double> d[3]) {
    double v = 0.0;
    for (int i = 0; i < 3; ++i) {
        d[i] = std::polar(std::pow(std::abs(c_Poles[i]), 1.0 / q), std::arg(c_Poles[i]) / q);
        v += (2.0 * d[i] / ((d[i] - 1.0) * (d[i] - 1.0))).real();
    }
    return v;
}

// The first and last position of an image of dimension d (1 to 3) and
// extents ext.
void Corners(int d, const std::int64_t ext[3], CPos& first, CPos& last) {
    // Both corners are inclusive, and each position gets as many coordinates as the image has
    // dimensions.
    if (d == 1) {
        first = CPos(0);
        last = CPos(ext[0] - 1);
    } else if (d == 2) {
        first = CPos(0, 0);
        last = CPos(ext[0] - 1, ext[1] - 1);
    } else {
        first = CPos(0, 0, 0);
        last = CPos(ext[0] - 1, ext[1] - 1, ext[2] - 1);
    }
}

// Casts the samples without scaling them. Input and output strides are in bytes and may differ;
// axes the image lacks have extent 1, so their loops run once.
template <class T>
void ConvertToFloat(const IImage& in, unsigned char* out, const std::int64_t ext[3], const std::int64_t ostr[3]) {
    const int d = in.Size().Dim();
    CPos first, last;
    Corners(d, ext, first, last);
    CAcquiredRegion a(in, first, last, IImage::IAccess::MODE_READ);
    const CSize s = a->Stride();
    const std::int64_t is[3] = {s[0], d >= 2 ? s[1] : 0, d >= 3 ? s[2] : 0};
    const unsigned char* base = a->Ptr();
    for (std::int64_t z = 0; z < ext[2]; ++z)
        for (std::int64_t y = 0; y < ext[1]; ++y) {
            const unsigned char* src = base + y * is[1] + z * is[2];
            unsigned char* dst = out + y * ostr[1] + z * ostr[2];
            for (std::int64_t x = 0; x < ext[0]; ++x)
                *reinterpret_cast<float*>(dst + x * ostr[0]) =
                    static_cast<float>(*reinterpret_cast<const T*>(src + x * is[0]));
        }
}

// The line is continued by its last sample for tail cells past its end, so
// that the anti-causal pass starts from the settled causal response of that
// continuation (the edge is repeated as by scipy's 'nearest').
void Recursive(double* buf, std::int64_t n, std::int64_t m, const double c[4], std::int64_t tail) {
    // The four weights sum to 1, so a constant line passes through unchanged. That is also why
    // repeating a border sample as filter history acts like an endless constant continuation.
    const double B = c[0], b1 = c[1], b2 = c[2], b3 = c[3];
    for (std::int64_t k = 0; k < tail; ++k)
        for (std::int64_t j = 0; j < m; ++j) buf[(n + k) * m + j] = buf[(n - 1) * m + j];
    // From here on n includes the tail, so the caller must provide 3 rows before the block and
    // tail + 3 rows after the original end.
    n += tail;
    // Causal pass; the line is taken as continued by its first sample.
    for (std::int64_t k = 1; k <= 3; ++k)
        for (std::int64_t j = 0; j < m; ++j) buf[-k * m + j] = buf[j];
    // Works in place and must run upwards: w1, w2 and w3 are rows already filtered, while w still
    // holds the input.
    for (std::int64_t i = 0; i < n; ++i) {
        double* w = buf + i * m;
        const double *w1 = w - m, *w2 = w - 2 * m, *w3 = w - 3 * m;
        for (std::int64_t j = 0; j < m; ++j) w[j] = B * w[j] + b1 * w1[j] + b2 * w2[j] + b3 * w3[j];
    }
    // Anti-causal pass, continued by the last causal output.
    double* const after = buf + n * m;
    for (std::int64_t k = 0; k < 3; ++k)
        for (std::int64_t j = 0; j < m; ++j) after[k * m + j] = buf[(n - 1) * m + j];
    // Runs downwards for the same reason, starting inside the tail, so the real samples are
    // reached only after the recursion has passed over the continuation.
    for (std::int64_t i = n - 1; i >= 0; --i) {
        double* w = buf + i * m;
        const double *w1 = w + m, *w2 = w + 2 * m, *w3 = w + 3 * m;
        for (std::int64_t j = 0; j < m; ++j) w[j] = B * w[j] + b1 * w1[j] + b2 * w2[j] + b3 * w3[j];
    }
}

// The kernel has 2r + 1 weights and the block needs r padding rows on each side. The padding
// copies only the first and last sample, so r may exceed n.
void Sampled(double* buf, std::int64_t n, std::int64_t m, const std::vector<double>& kernel, std::vector<double>& line) {
    const std::int64_t r = static_cast<std::int64_t>(kernel.size() / 2);
    for (std::int64_t k = 1; k <= r; ++k)
        for (std::int64_t j = 0; j < m; ++j) {
            buf[-k * m + j] = buf[j];
            buf[(n - 1 + k) * m + j] = buf[(n - 1) * m + j];
        }
    // Sums go to a separate array because later rows still read the unfiltered earlier ones.
    line.assign(static_cast<std::size_t>(n * m), 0.0);
    for (std::int64_t i = 0; i < n; ++i) {
        double* out = line.data() + i * m;
        for (std::int64_t k = -r; k <= r; ++k) {
            const double w = kernel[static_cast<std::size_t>(k + r)];
            const double* in = buf + (i + k) * m;
            for (std::int64_t j = 0; j < m; ++j) out[j] += w * in[j];
        }
    }
    std::copy(line.begin(), line.end(), buf);
}

}  // namespace

// Sigma is stored as given; gauss rejects a negative or non-finite value.
CYoungVanVliet::CYoungVanVliet(double sigma, const char* name, const IObject* parent)
    : CAlgorithm(name, parent), m_dSigma(sigma) {}

CYoungVanVliet::~CYoungVanVliet() = default;

// Finds the scale q by bisection, which works because the variance grows with q, then multiplies
// out the three scaled poles into recursion weights.
void CYoungVanVliet::Coefficients(double sigma, double c[4]) {
    // Scale the poles (d -> d^(1/q)) until the variance is sigma^2.
    std::complex<double> d[3];
    double lo = 0.01, hi = 1000.0;
    for (int it = 0; it < 200; ++it) {
        const double q = 0.5 * (lo + hi);
        if (VarianceOfScaledPoles(q, d) < sigma * sigma) lo = q;
        else hi = q;
    }
    // The last trial in the loop need not be the final midpoint, so the poles are computed once
    // more.
    VarianceOfScaledPoles(0.5 * (lo + hi), d);
    // (1 - z/d0)(1 - z/d1)(1 - z/d2) = 1 + a1 z + a2 z^2 + a3 z^3
    const std::complex<double> e0 = 1.0 / d[0], e1 = 1.0 / d[1], e2 = 1.0 / d[2];
    const double a1 = -(e0 + e1 + e2).real();
    const double a2 = (e0 * e1 + e0 * e2 + e1 * e2).real();
    const double a3 = -(e0 * e1 * e2).real();
    // This weight makes the sum of all four equal to 1, which keeps the mean level in each pass.
    c[0] = 1.0 + a1 + a2 + a3;
    c[1] = -a1;
    c[2] = -a2;
    c[3] = -a3;
}

void CYoungVanVliet::gauss(IImage& out, const IImage& in) {
    const double sigma = m_dSigma;
    if (!std::isfinite(sigma) || sigma < 0.0)
        throw CException(TELV_EXLOC0(c_sGauss),
                         CString("Invalid sigma '%1': it must be finite and not negative.").Arg(sigma, 0).c_str());
    if (out.Type() != IMAGE_GREY_F)
        throw CException(TELV_EXLOC0(c_sGauss), "Invalid output image type, must be TELV::IMAGE_GREY_F.");
    if (!(out.Size() == in.Size())) throw CException(TELV_EXLOC0(c_sGauss), "Image sizes must coincide.");
    const int d = in.Size().Dim();
    if (d < 1 || d > 3)
        throw CException(TELV_EXLOC0(c_sGauss), CString("Image dimension %1 not supported.").Arg(d, 0).c_str());
    std::int64_t ext[3] = {1, 1, 1};
    for (int a = 0; a < d; ++a) ext[a] = in.Size()[a];
    // The input type is checked before the output is opened.
    DispatchPixelType<PixelTypes::Grey>(in.Type(), [](auto) {}, c_sGauss);
    CPos first, last;
    Corners(d, ext, first, last);
    // Read access is needed as well, since the axis passes read back the converted samples and
    // each other's results.
    CAcquiredRegion oa(out, first, last, IImage::IAccess::MODE_READWRITE);
    const CSize s = oa->Stride();
    Impl::StAxisPass img{oa->Ptr(), {ext[0], ext[1], ext[2]}, {s[0], d >= 2 ? s[1] : 0, d >= 3 ? s[2] : 0}};
    // One step for the conversion and one per axis; a cancel is seen
    // before every slab of lines.
    IProgress& progress = Progress();
    progress.Start(d + 1, "Gauss filter ...");
    // A cancel throws after the conversion, so the output may then hold unfiltered or partly
    // filtered samples.
    const auto poll = [&] {
        if (progress.IsCanceled()) throw CException(TELV_EXLOC0(c_sGauss), "The filter was cancelled.");
    };
    DispatchPixelType<PixelTypes::Grey>(in.Type(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        ConvertToFloat<T>(in, img.base, img.extent, img.stride);
    }, c_sGauss);
    progress.Step(1, nullptr);
    // Sigma 0 leaves the plain converted input; the kernel formula below would divide by zero.
    if (sigma == 0.0) {
        progress.Finish();
        return;
    }
    std::vector<double> work, line;
    if (sigma < c_dRecursiveFrom) {
        // The kernel reaches about four sigmas, rounded: sigma 1 gives r = 4 and 9 weights. Below
        // sigma 0.125 r is 0, and the single weight 1 changes nothing.
        const std::int64_t r = static_cast<std::int64_t>(4.0 * sigma + 0.5);
        std::vector<double> kernel(static_cast<std::size_t>(2 * r + 1));
        double sum = 0.0;
        for (std::int64_t k = -r; k <= r; ++k) sum += kernel[std::size_t(k + r)] = std::exp(-0.5 * k * k / (sigma * sigma));
        // Division by the sum makes up for the cut-off ends, so a constant image keeps its value.
        for (double& w : kernel) w /= sum;
        for (int a = 0; a < d; ++a) {
            // An axis of one sample would only average copies of itself, so it is skipped, but its
            // progress step still counts.
            if (ext[a] > 1)
                Impl::ForEachSlab(img, a, r, work, [&](double* buf, std::int64_t n, std::int64_t m) {
                    poll();
                    Sampled(buf, n, m, kernel, line);
                });
            progress.Step(1, nullptr);
        }
        progress.Finish();
        return;
    }
    double c[4];
    Coefficients(sigma, c);
    // Sigma 4 gives a tail of 27 samples; the 3 added to the padding below hold the starting
    // history of the backward pass.
    const std::int64_t tail = static_cast<std::int64_t>(6.0 * sigma) + 3;
    for (int a = 0; a < d; ++a) {
        if (ext[a] > 1)
            Impl::ForEachSlab(img, a, tail + 3, work, [&](double* buf, std::int64_t n, std::int64_t m) {
                poll();
                Recursive(buf, n, m, c, tail);
            });
        progress.Step(1, nullptr);
    }
    progress.Finish();
}

}  // namespace TELV
