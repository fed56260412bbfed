// The operations of the Fourier classes for both dimensions: see FftOperations.h.
#include "Xelo/Algorithm/FFT/FftOperations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include "korlib2algo/Spectral/SpectralStatistics.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace Xelo::Impl {

namespace {

using TELV::CImage;
using TELV::CSize;
using TELV::CZarnHeaderTools;

const char* const c_sNoMemory = "Error in memory allocation for FFT ";
const char* const c_sResultFloat = "Result image must be of type ::IMAGE_GREY_F ";
const char* const c_sOutputFloat = "Output image must be of type ::IMAGE_GREY_F ";

bool IsFloat(const CImage& image) { return image.Type() == TELV::IMAGE_GREY_F; }

// Dimension rules: the transforms and spectra take exactly the family's
// dimension; the covariance family takes 3-D images of more than one slice
// (3-D) or any image of one slice (2-D).
bool HasRank(const StFamily& f, const CImage& image) {
    return image.Size().Dim() == static_cast<std::uint64_t>(f.rank);
}
// A 3-D image of one slice counts as 2-D here, so a 4 x 4 x 1 image passes for rank 2 and is
// refused for rank 3. HasRank, by contrast, looks only at the number of dimensions.
bool IsCovarianceInput(const StFamily& f, const CImage& image) {
    if (f.rank == 3) return image.Size().Dim() == 3 && image.Size().z != 1;
    return image.Size().Dim() == 2 || image.Size().z == 1;
}

// The grid of an image as the family transforms it (z is 1 in 2-D).
StGrid GridOf(const CImage& image) { return StGrid::Of(image); }

// Index of the zero lag or zero frequency in a centred image. The division rounds down, so both n
// = 4 and n = 5 give 2. Even extents therefore have one more index before the centre than after
// it.
std::int64_t Centre(std::int64_t n) { return n / 2; }

void CheckLoadable(const StFamily& f, const char* fn, const CImage& image) {
    if (!IsLoadableType(image.Type())) XELO_FFT_FAIL(f, fn, "Wrong image type ");
}

// A float image of the family's shape with the given extents.
CSize ShapeOf(const StFamily& f, std::int64_t x, std::int64_t y, std::int64_t z) {
    return f.rank == 3 ? CSize(x, y, z) : CSize(x, y);
}

// The buffer is cleared after the resize, so samples that no later step writes read as zero.
void Resize(CImage& image, const CSize& size) {
    image.Resize(size, CSize(0, 0, 0));
    image.Buffer().Set(0);
}

// Positions are byte offsets, with the x stride added to the row's address. The value is narrowed
// to float whatever T is, so the image must be IMAGE_GREY_F; callers check that or create the
// image so.
template <class T>
void StoreFloat(CImage& image, std::int64_t x, std::int64_t y, std::int64_t z, T v) {
    StoreSample<float>(RowBytes(image, y, z) + x * image.Stride().x, static_cast<float>(v));
}
float LoadFloat(const CImage& image, std::int64_t x, std::int64_t y, std::int64_t z) {
    return LoadSample<float>(RowBytes(image, y, z) + x * image.Stride().x);
}

// ---------------------------------------------------------------- spectra

struct StQuantity {
    int id;
    bool doubleLog;  // the log power in double precision
    float s1, s2;
    int e = 0;  // the spectrum's values are 2^-e of the image's (LoadExponent)
    // With n = 4 samples, s1 is 0.5 and s2 is 0.25. The coefficient 3 + 4i then has p = 25, a
    // power of 6.25 and a magnitude of 2.5. An id outside 0 to 3 falls through to the phase, so
    // callers check the range themselves.
    float operator()(float re, float im) const {
        const float p = re * re + im * im;
        if (e != 0) return Scaled(p, re, im);
        switch (id) {
            case 0: return p * s2;
            case 1: return doubleLog ? static_cast<float>(std::log(1.0 + static_cast<double>(p * s2)))
                                     : std::log(1.0f + p * s2);
            case 2: return std::sqrt(p) * s1;
            case 3: return std::log(1.0f + std::sqrt(p) * s1);
            default: return std::atan2(im * s1, re * s1);
        }
    }
    // The same of a spectrum loaded at 2^-e: the power (magnitude) taken back
    // by 2^2e (2^e) in double, then as above where float holds it; a
    // logarithm of a power float cannot hold is taken in double.
    float Scaled(float p, float re, float im) const {
        // The largest finite float, held as a double. A larger w would not fit the cast to float,
        // so the logarithm is taken before narrowing.
        constexpr double top = 3.4028234663852886e38;
        switch (id) {
            case 0: return ScaledBack(p * s2, 2 * e);
            case 1: {
                // Both parts carry 2^-e, so their squares carry 2^-2e. With e = 3 an image value
                // of 8 arrives as 1, its square is 1, and 2^6 brings it back to 64.
                const double w = std::ldexp(static_cast<double>(p * s2), 2 * e);
                if (w > top) return static_cast<float>(std::log(1.0 + w));
                const float pw = static_cast<float>(w);
                return doubleLog ? static_cast<float>(std::log(1.0 + static_cast<double>(pw))) : std::log(1.0f + pw);
            }
            // A magnitude is linear in the loaded values, so one factor of 2^e restores it where
            // the power needs two.
            case 2: return ScaledBack(std::sqrt(p) * s1, e);
            case 3: {
                const double w = std::ldexp(static_cast<double>(std::sqrt(p) * s1), e);
                if (w > top) return static_cast<float>(std::log(1.0 + w));
                return std::log(1.0f + static_cast<float>(w));
            }
            // Both parts share the same positive factor, which cancels in the angle, so nothing is
            // scaled back.
            default: return std::atan2(im * s1, re * s1);
        }
    }
};

// Scales for a transform that is not normalised itself: 1/sqrt(n) for magnitudes and 1/n for
// powers, n being the number of samples in the whole grid, not in the half spectrum.
StQuantity QuantityOf(const StGrid& g, int id, bool doubleLog, int e = 0) {
    const float n = static_cast<float>(g.Count());
    return StQuantity{id, doubleLog, 1.0f / std::sqrt(n), 1.0f / n, e};
}

// ---------------------------------------------------------- rotation means

struct StBins {
    double step = 1.0;
    double s2[3] = {1.0, 1.0, 1.0};  // squared spacings
    std::int64_t count = 0;
    TELV::Algo::CRadialBins rings;  // the binning shared with the Zarn spectral library

    void Add(double r, float value, std::int32_t weight) { rings.Add(r, value, weight); }
};

// Rounds the extent to the nearest bin and adds one for bin 0: an extent of 10 at step 4 gives
// 2.5, rounded to 3, so 4 bins.
std::int64_t BinCount(double extent, double step) {
    const double b = std::trunc(extent / step + 0.5) + 1.0;
    // The comparison is also false for NaN and infinity. Those and huge counts become 2^62, which
    // keeps the conversion to a 64-bit integer defined.
    return b < 4.0e18 ? static_cast<std::int64_t>(b) : std::int64_t(4) << 60;
}

// Shapes the result as a line of count samples along x and empties the rings. It comes after step
// and count are set and before the first Add.
void StartBins(const StFamily& f, CImage& result, StBins& bins) {
    Resize(result, ShapeOf(f, bins.count, 1, 1));
    bins.rings.Reset(static_cast<std::size_t>(bins.count), bins.step);
}

// Bin width and count over the grid of the analysed image.
StBins SetUpBins(const StFamily& f, CImage& result, const CImage& analysed, float factor) {
    StBins bins;
    double s[3] = {1.0, 1.0, 1.0};
    bins.step = factor;
    double z = 1.0;
    // In 2-D the z spacing is read into the local z, which nothing uses, so it cannot widen the
    // step.
    if (CZarnHeaderTools::GetSpacing(analysed, s[0], s[1], f.rank == 3 ? s[2] : z)) {
        if (f.rank == 2) s[2] = 1.0;
        const double top = f.rank == 3 ? std::max({s[0], s[1], s[2]}) : std::max(s[0], s[1]);
        bins.step = static_cast<double>(factor) * top;
    }
    // Written as a negation so that NaN is refused along with zero and negative steps; a later
    // division by the step relies on this.
    if (!(bins.step > 0))
        FailAs(f, f.rank == 3 ? "`anonymous-namespace'::preprotmean" : "`anonymous-namespace'::preprotmean2d",
               __LINE__, "Invalid parameter - spacing must be > 0 ");
    const std::int64_t ext[3] = {analysed.Size().x, analysed.Size().y, f.rank == 3 ? analysed.Size().z : 1};
    double q = 0;
    for (int a = 0; a < f.rank; ++a) {
        bins.s2[a] = s[a] * s[a];
        // Squared reach of the grid along one axis, in integer arithmetic. An extent of 8 gives 4
        // * 8 / 2 = 16, exactly 4 squared; an extent of 5 gives 2 * 5 / 2 = 5, a little above the
        // 2 squared that occurs. The sum is thus never below the squared distance to the farthest
        // corner.
        q += static_cast<double>(((ext[a] / 2) * ext[a]) / 2) * bins.s2[a];
    }
    if (f.rank == 2) bins.s2[2] = 0.0;
    bins.count = BinCount(std::sqrt(q), bins.step);
    StartBins(f, result, bins);
    return bins;
}

// Squared distances of the grid offsets from the centre along one axis.
std::vector<double> AxisTerms(std::int64_t n, double s2) {
    std::vector<double> t(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(i - Centre(n));
        t[i] = d * d * s2;
    }
    return t;
}

// Walks the grid (x fastest), value(x, y, z) into the bins.
template <class V>
void Accumulate(StBins& bins, const StGrid& g, V&& value) {
    // The squared terms are tabulated per axis, which leaves one addition and one square root for
    // each pixel. The tables need the squared spacings in bins.s2 to be set already.
    const auto tx = AxisTerms(g.n[0], bins.s2[0]), ty = AxisTerms(g.n[1], bins.s2[1]),
               tz = AxisTerms(g.n[2], bins.s2[2]);
    for (std::int64_t z = 0; z < g.n[2]; ++z)
        for (std::int64_t y = 0; y < g.n[1]; ++y) {
            const double yz = ty[y] + tz[z];
            for (std::int64_t x = 0; x < g.n[0]; ++x) bins.Add(std::sqrt(tx[x] + yz), value(x, y, z), 1);
        }
}

// The caller owns the returned vector. Both callers hold it in a unique_ptr and pass it on by
// reference.
TELV::CValueVector* MinMax(double lo, double hi) {
    return new TELV::CValueVector(new TELV::CValueDouble(lo), new TELV::CValueDouble(hi));
}

// Bin means (scaled, empty bins inserted) into the result, the record onto
// the analysed image, the result spacing (step, 1, 1); returns {min, max}.
std::pair<float, float> FinishBins(const StFamily& f, const StBins& bins, CImage& result, CImage& analysed,
                                   const char* kind, float inserted, float factor, float scale = 1.0f,
                                   bool scaled = false) {
    auto* values = new TELV::CValueVector(static_cast<std::size_t>(bins.count));
    TELV::CValueMap record;
    record.SetEntry("Values", values);
    float lo = 0, hi = 0;
    // Start of the range in scaled mode: the scaled mean of bin 0, or 0 if that bin is empty. In
    // the other mode the loop starts the range from whatever bin 0 holds, the inserted value
    // included.
    if (scaled && bins.rings.Hits(0)) lo = hi = bins.rings.Sum(0) / static_cast<float>(bins.rings.Hits(0)) * scale;
    for (std::int64_t b = 0; b < bins.count; ++b) {
        float mean = inserted;
        if (bins.rings.Hits(std::size_t(b))) {
            mean = bins.rings.Sum(std::size_t(b)) / static_cast<float>(bins.rings.Hits(std::size_t(b)));
            // Only real means are scaled. The inserted value goes into empty bins exactly as the
            // caller gave it.
            if (scaled) mean *= scale;
        }
        if (b == 0 && !scaled) lo = hi = mean;
        // Inserted values take part in the range too, so an extreme one shows up in the returned
        // minimum or maximum.
        lo = std::min(lo, mean), hi = std::max(hi, mean);
        values->SetEntry(static_cast<long long>(b), new TELV::CValueDouble(mean));
        StoreFloat(result, b, 0, 0, mean);
    }
    record.SetEntry("Inserted Value", new TELV::CValueDouble(inserted));
    record.SetEntry("Digitization Factor", new TELV::CValueDouble(factor));
    record.SetEntry("Step", new TELV::CValueDouble(bins.step));
    // The record goes to the analysed image, not to the result, which is why the callers take that
    // image as non-const.
    CZarnHeaderTools::SetRotationMean(analysed, kind, record);
    // Along x one sample of the result is one bin, so its spacing is the bin width. This replaces
    // a spacing set on the result earlier, such as the frequency step in RotMeanBartlett.
    CZarnHeaderTools::SetSpacing(result, bins.step, 1.0, f.rank == 3 ? 1.0 : 0.0);
    return {lo, hi};
}

// ------------------------------------------------------------- covariance

// The covariance estimate (sum over the overlap divided by the number of
// pixel pairs) of a correlation over twice the extents, at index k of the
// n-grid; calls f(x, y, z, value) for every index.
template <class F>
void ForEachCovariance(const CCorrelation& c, const StGrid& n, F&& f) {
    const std::int64_t origin[3] = {Centre(n.n[0]), Centre(n.n[1]), Centre(n.n[2])};
    std::vector<double> w[3];
    for (int a = 0; a < 3; ++a) {
        w[a].resize(static_cast<std::size_t>(n.n[a]));
        for (std::int64_t k = 0; k < n.n[a]; ++k)
            w[a][k] = static_cast<double>(n.n[a] - std::abs(origin[a] - k)) / static_cast<double>(n.n[a]);
    }
    const float N = static_cast<float>(n.n[1]) * static_cast<float>(n.n[0]) * static_cast<float>(n.n[2]);
    const int back = c.BackExponent();
    c.ForEachOffset(n, origin, [&](std::int64_t x, std::int64_t y, std::int64_t z, float v) {
        // N times the three weights is the number of overlapping pixel pairs. The division is done
        // on the scaled-down value and the power of two restored afterwards, which keeps the
        // intermediate small.
        f(x, y, z, ScaledBack(v / (N * static_cast<float>(w[0][x] * w[1][y] * w[2][z])), back));
    });
}

// ---------------------------------------------------------------- Bartlett

// The half spectrum of the autocovariance reduced to odd extents, zero lag
// at index 0.
struct StReduced {
    StGrid R;
    std::int64_t e[3] = {0, 0, 0};
    CFftBuffer buffer;
    int exponent = 0;  // the buffer holds 2^-exponent of the spectrum (LoadExponent)
};

// Fills the buffer either from an image that already holds covariances or from the autocovariance
// of the input computed here, then transforms it in place. With fromCovariance the samples are
// read as float without a type check, so the caller must have made sure of the type.
StReduced ReducedSpectrum(const StFamily& f, const char* fn, const CImage& input, bool fromCovariance) {
    StReduced out;
    const StGrid n = GridOf(input);
    for (int a = 0; a < 3; ++a) {
        out.e[a] = n.n[a] % 2 == 0 ? 1 : 0;
        out.R.n[a] = n.n[a] - out.e[a];
    }
    const StGrid padded = n.Doubled();
    // The correlation and the reduced buffer exist at the same time, so their memory is asked for
    // together, before either is allocated.
    RequireMemory(f, fn, out.R.BufferBytes() + (fromCovariance ? 0 : CCorrelation::BytesNeeded(padded, true)));
    std::unique_ptr<CCorrelation> corr;
    if (!fromCovariance) corr = std::make_unique<CCorrelation>(f, fn, input, input, padded, true);
    out.buffer = AllocateBuffer(f, fn, out.R);
    // The plan is bound to the buffer here but runs only at the end, after the samples have been
    // placed.
    const CFftPlan plan(f, fn, CFftPlan::FORWARD, out.R, out.buffer.Get());
    // Each table gives the centred index that belongs to a transform index. Index 0 maps to the
    // centre, so for an extent of 3 the entries are 1, 2, 0.
    const auto tx = ShiftTable(out.R.n[0]), ty = ShiftTable(out.R.n[1]), tz = ShiftTable(out.R.n[2]);
    // Rows lie P floats apart, not R.n[0], because the half spectrum that replaces each row in
    // place needs more room than the real samples.
    const std::int64_t P = out.R.RowFloats();
    float* buf = out.buffer.Get();
    if (fromCovariance) {
        const std::int64_t sx = input.Stride().x;
        out.exponent = LoadExponent(input, out.R.Count());
        const double scale = std::ldexp(1.0, -out.exponent);
        for (std::int64_t z = 0; z < out.R.n[2]; ++z)
            for (std::int64_t y = 0; y < out.R.n[1]; ++y) {
                const unsigned char* src = RowBytes(input, out.e[1] + ty[y], out.e[2] + tz[z]);
                float* dst = buf + P * (y + out.R.n[1] * z);
                for (std::int64_t x = 0; x < out.R.n[0]; ++x) {
                    const float v = LoadSample<float>(src + (out.e[0] + tx[x]) * sx);
                    // The scaling is done in double and narrowed once. With exponent 0 the sample
                    // is stored unchanged.
                    dst[x] = out.exponent == 0 ? v : static_cast<float>(static_cast<double>(v) * scale);
                }
            }
    } else {
        // Covariance index k sits at reduced position r with e + t(r) = k.
        std::vector<std::int64_t> inv[3];
        const std::vector<std::int64_t>* t[3] = {&tx, &ty, &tz};
        for (int a = 0; a < 3; ++a) {
            // -1 marks an index that the reduction drops. For n = 4, e is 1 and the table 1, 2, 0,
            // so indices 2, 3 and 1 get positions 0, 1 and 2, while index 0 keeps -1.
            inv[a].assign(static_cast<std::size_t>(n.n[a]), -1);
            for (std::int64_t r = 0; r < out.R.n[a]; ++r) inv[a][out.e[a] + (*t[a])[r]] = r;
        }
        ForEachCovariance(*corr, n, [&](std::int64_t x, std::int64_t y, std::int64_t z, float v) {
            const std::int64_t rx = inv[0][x], ry = inv[1][y], rz = inv[2][z];
            // Each kept index has its own position, so every sample of the reduced grid is written
            // once. The values arrive already scaled back, which is why the exponent stays 0 on
            // this path.
            if (rx >= 0 && ry >= 0 && rz >= 0) buf[rx + P * (ry + out.R.n[1] * rz)] = v;
        });
    }
    plan.Execute();
    return out;
}

}  // namespace

// ============================================================ transforms

namespace {

// The image, its centre moved to the origin, transformed in a sweep buffer
// of its grid: forward for a real image, backward for a centred complex
// spectrum.
// The sweep lives on with the buffer, for the tail steps of the writing
// that follows (tail: its slices).
struct StTransformed {
    CFftBuffer buffer;
    std::unique_ptr<CSweepFft> fft;
    int exponent = 0;  // the buffer holds 2^-exponent of the transform (LoadExponent)
};

// tail has to agree with the number of tail steps taken by the code that writes the result:
// Forward and Spectrum pass CentredWriteSteps, Inverse the number of slices.
StTransformed Transformed(const StFamily& f, const char* fn, const CImage& input, bool forward, std::int64_t tail) {
    const StGrid g = GridOf(input);
    RequireMemory(f, fn, StLayout::Of(g).Bytes(g));
    StTransformed t;
    t.buffer = AllocateSweepBuffer(f, fn, g);
    t.fft = std::make_unique<CSweepFft>(f, fn, g, t.buffer.Get(), g.n[1] + g.n[2], tail);
    if (forward) {
        t.exponent = ForwardCentred(f, fn, *t.fft, t.buffer.Get(), input);
    } else {
        t.exponent = BackwardCentred(*t.fft, t.buffer.Get(), input);
    }
    return t;
}

// The input's attributes, its spacing taken to the other domain and (3-D) the history word.
void TakeAttributes(const StFamily& f, CImage& result, const CImage& input, const char* history) {
    CZarnHeaderTools::SetAttributes(result, input.Attributes());
    ConvertSpacing(result, input, GridOf(input).n, f.rank);
    if (f.rank == 3) CZarnHeaderTools::AddToHistory(result, history);
}

}  // namespace

// The first failed check decides the message: a wrong dimension is reported before anything else
// in 2-D, but last in 3-D. The pixels are written before the attributes, and the returned range
// comes from the writer.
std::vector<float> Forward(const StFamily& f, const char* fn, const CImage& input, CImage& result) {
    if (f.rank == 2 && !HasRank(f, input))
        XELO_FFT_FAIL(f, fn, "Invalid input image: only 2-dimensional images allowed");
    if (!IsTransformInputType(input.Type())) XELO_FFT_FAIL(f, fn, "Invalid input image type ");
    if (result.Type() != TELV::IMAGE_COMPLEX_F) XELO_FFT_FAIL(f, fn, "Invalid result image type ");
    if (!(input.Size() == result.Size())) XELO_FFT_FAIL(f, fn, "Image sizes must coincide ");
    if (f.rank == 3 && !HasRank(f, input)) XELO_FFT_FAIL(f, fn, f.onlyDimension);
    const StTransformed t = Transformed(f, fn, input, true, CentredWriteSteps(GridOf(input)));
    // The writer gets the exponent so that it can undo the scaling made on loading, and the sweep
    // so that it can run the tail steps.
    std::vector<float> range = WriteCentredComplex(result, t.buffer.Get(), t.fft.get(), t.exponent);
    TakeAttributes(f, result, input, "FFT");
    return range;
}

// Counterpart of Forward, with the types swapped: a centred complex spectrum in, a float image of
// equal size out. ConvertSpacing is used in both directions, since it takes a spacing to the other
// domain.
std::vector<float> Inverse(const StFamily& f, const char* fn, const CImage& input, CImage& result) {
    if (f.rank == 2 && !HasRank(f, input))
        XELO_FFT_FAIL(f, fn, "Invalid input image: only 2-dimensional images allowed ");
    if (input.Type() != TELV::IMAGE_COMPLEX_F) XELO_FFT_FAIL(f, fn, "Invalid input image type ");
    if (!IsFloat(result)) XELO_FFT_FAIL(f, fn, "Invalid result image type ");
    if (!(input.Size() == result.Size())) XELO_FFT_FAIL(f, fn, "Image sizes must coincide ");
    if (f.rank == 3 && !HasRank(f, input)) XELO_FFT_FAIL(f, fn, f.onlyDimension);
    const StTransformed t = Transformed(f, fn, input, false, GridOf(input).n[2]);
    std::vector<float> range = WriteUncentredReal(result, t.buffer.Get(), t.fft.get(), t.exponent);
    TakeAttributes(f, result, input, "InverseFFT");
    return range;
}

// =============================================================== spectra

void SpectrumFrontEnd(const StFamily& f, const char* fn, CImage& result, const CImage& input, int id) {
    if (!IsTransformInputType(input.Type())) XELO_FFT_FAIL(f, fn, "Invalid input image type ");
    if (!IsFloat(result)) XELO_FFT_FAIL(f, fn, "Invalid result image type ");
    if (!(input.Size() == result.Size())) XELO_FFT_FAIL(f, fn, "Image sizes must coincide ");
    if (!HasRank(f, input)) XELO_FFT_FAIL(f, fn, f.onlyDimension);
    Spectrum(f, f.rank == 3 ? "Fft2RealImage3d" : "Fft2RealImage2d", result, input, id);
}

// Transforms the real input, evaluates the quantity on the stored half spectrum, and fills the
// remaining columns by symmetry. The second pass reads what the first wrote, so their order is
// fixed.
void Spectrum(const StFamily& f, const char* fn, CImage& result, const CImage& input, int id) {
    if (!HasRank(f, input)) XELO_FFT_FAIL(f, fn, f.onlyDimension);
    if (!IsTransformInputType(input.Type())) XELO_FFT_FAIL(f, fn, "Invalid input image type ");
    if (!IsFloat(result)) XELO_FFT_FAIL(f, fn, "Invalid result image type ");
    if (!(input.Size() == result.Size())) XELO_FFT_FAIL(f, fn, "Image sizes must coincide ");
    const StGrid g = GridOf(input);
    const StTransformed t = Transformed(f, fn, input, true, CentredWriteSteps(g));
    const CSweepFft& steps = *t.fft;
    CZarnHeaderTools::SetAttributes(result, input.Attributes());
    if (id < 0 || id > 4) XELO_FFT_FAIL(f, fn, "Invalid parameter ");
    AdviseResult(result);
    const StQuantity q = QuantityOf(g, id, f.rank == 2, t.exponent);
    const std::int64_t nx = g.n[0], ny = g.n[1], nz = g.n[2], H = g.HalfX(), sx = result.Stride().x;
    const auto tx = ShiftTable(nx), ty = ShiftTable(ny), tz = ShiftTable(nz);
    const float* buf = t.buffer.Get();
    const StLayout l = StLayout::Of(g);
    for (std::int64_t z = 0; z < nz; ++z) {
        for (std::int64_t y = 0; y < ny; ++y) {
            // The start of a row comes from the layout, since the sweep buffer need not keep its
            // rows at the plain y + ny * z position.
            const float* src = buf + l.At(y, z);
            unsigned char* dst = RowBytes(result, ty[y], tz[z]);
            // The parts are interleaved, real then imaginary. The tables put zero frequency at the
            // centre: for nx = 4, k = 0, 1, 2 land in columns 2, 3 and 0.
            for (std::int64_t k = 0; k < H; ++k) StoreSample<float>(dst + tx[k] * sx, q(src[2 * k], src[2 * k + 1]));
        }
        steps.TailStep();
    }
    // The rest mirrors through the centre: the same value, the phase negated.
    const std::int64_t cx = Centre(nx), cy = Centre(ny), cz = Centre(nz), x0 = nx % 2 == 0 ? 1 : 0;
    // The spectrum of a real image has conjugate values at opposite frequencies. Power and
    // magnitude are equal there, while the angle changes sign.
    const float sign = id == 4 ? -1.0f : 1.0f;
    // For nx of 1 or 2 the half spectrum already covers every column, so the loop and its tail
    // steps are skipped.
    for (std::int64_t z = 0; z < nz && x0 < cx; ++z) {
        for (std::int64_t y = 0; y < ny; ++y) {
            unsigned char* dst = RowBytes(result, y, z);
            // The modulus folds the unpaired index of an even axis onto itself. For ny = 4, row 0
            // mirrors to 0 and row 1 to 3; for ny = 5, row 0 mirrors to 4. The columns read lie
            // right of the centre and are not written in this pass.
            const unsigned char* mirror = RowBytes(result, (2 * cy - y + ny) % ny, (2 * cz - z + nz) % nz);
            for (std::int64_t x = x0; x < cx; ++x)
                StoreSample<float>(dst + x * sx, sign * LoadSample<float>(mirror + (2 * cx - x) * sx));
        }
        steps.TailStep();
    }
}

// Evaluates the same quantities on an existing complex image, pixel by pixel, without a transform
// or mirroring. The logarithm of the power is taken in double for both ranks, whereas Spectrum
// does so only in 2-D.
void ComplexToReal(const StFamily& f, const char* fn, CImage& result, const CImage& input, int id) {
    if (!HasRank(f, input)) XELO_FFT_FAIL(f, fn, f.onlyDimension);
    if (input.Type() != TELV::IMAGE_COMPLEX_F) XELO_FFT_FAIL(f, fn, "Wrong input image type ");
    if (!IsFloat(result)) XELO_FFT_FAIL(f, fn, "Wrong output image type ");
    if (!(input.Size() == result.Size())) XELO_FFT_FAIL(f, fn, "Image sizes must coincide ");
    if (id < 0 || id > 4) XELO_FFT_FAIL(f, fn, "Invalid parameter ");
    const StGrid g = GridOf(input);
    const StQuantity q = QuantityOf(g, id, true);
    // Parts of 2^62 and more would overflow the squared magnitude in float:
    // they are taken at 2^-64 and the quantity back in double.
    constexpr int e = 64;
    const StQuantity large = QuantityOf(g, id, true, e);
    // Two parts below 2^62 give a sum of squares below 2^125, which float still holds.
    const float limit = std::ldexp(1.0f, 62), down = std::ldexp(1.0f, -e);
    const std::int64_t si = input.Stride().x, so = result.Stride().x;
    for (std::int64_t z = 0; z < g.n[2]; ++z)
        for (std::int64_t y = 0; y < g.n[1]; ++y) {
            const unsigned char* src = RowBytes(input, y, z);
            unsigned char* dst = RowBytes(result, y, z);
            for (std::int64_t x = 0; x < g.n[0]; ++x) {
                float c[2];
                std::memcpy(c, src + x * si, sizeof c);
                // NaN and infinity fail these comparisons and take the scaled path.
                const bool plain = std::fabs(c[0]) < limit && std::fabs(c[1]) < limit;
                StoreSample<float>(dst + x * so, plain ? q(c[0], c[1]) : large(c[0] * down, c[1] * down));
            }
        }
}

// Component 0 selects the real part, any other value the imaginary part. The caller owns the
// returned image. It has the size of the input, but no attributes are copied to it.
CImage* ComplexComponent(const StFamily& f, const char* fn, const CImage& input, int component) {
    if (input.Type() != TELV::IMAGE_COMPLEX_F) XELO_FFT_FAIL(f, fn, "Wrong input image type ");
    auto out = std::make_unique<CImage>(TELV::IMAGE_GREY_F, input.Size());
    // In 2-D only the first slice is copied below, so any further slices stay zero.
    if (f.rank == 2) out->Buffer().Set(0);
    const std::size_t offset = component == 0 ? 0 : sizeof(float);
    const std::int64_t nz = f.rank == 2 ? 1 : input.Size().z;
    const std::int64_t si = input.Stride().x, so = out->Stride().x;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < input.Size().y; ++y) {
            const unsigned char* src = RowBytes(input, y, z) + offset;
            unsigned char* dst = RowBytes(*out, y, z);
            for (std::int64_t x = 0; x < input.Size().x; ++x) std::memcpy(dst + x * so, src + x * si, sizeof(float));
        }
    return out.release();
}

// Replaces the central sample, where a centred spectrum has its zero frequency, by its lower
// neighbour along x, or along y or z when the axes before have extent 1. An image of a single
// pixel is left as it is. The 2-D family also prints the value before and after.
void RemoveCentralComponent(const StFamily& f, const char* fn, CImage& image) {
    if (f.rank == 2 && !HasRank(f, image)) XELO_FFT_FAIL(f, fn, f.onlyDimension);
    if (!IsFloat(image)) XELO_FFT_FAIL(f, fn, "Wrong image type ");
    const StGrid g = GridOf(image);
    const std::int64_t cx = Centre(g.n[0]), cy = Centre(g.n[1]), cz = Centre(g.n[2]);
    // An extent of at least 2 puts the centre at index 1 or higher, so the neighbour at centre - 1
    // exists.
    if (g.n[0] >= 2) {
        if (f.rank == 2) std::cout << "central pixel before = " << LoadFloat(image, cx, cy, cz) << std::endl;
        StoreFloat(image, cx, cy, cz, LoadFloat(image, cx - 1, cy, cz));
        if (f.rank == 2) std::cout << "central pixel after = " << LoadFloat(image, cx, cy, cz) << std::endl;
    } else if (g.n[1] >= 2) {
        StoreFloat(image, cx, cy, cz, LoadFloat(image, cx, cy - 1, cz));
    } else if (f.rank == 3 && g.n[2] >= 2) {
        StoreFloat(image, cx, cy, cz, LoadFloat(image, cx, cy, cz - 1));
    }
}

// ============================================================ covariance

void Covariance(const StFamily& f, const char* fn, CImage& result, const CImage& a, const CImage& b,
                EnCovariance kind) {
    const bool convolution = kind == CONVOLUTION || kind == CONVOLUTION_PERIODIC;
    const bool periodic = kind == COVARIANCE_PERIODIC || kind == CONVOLUTION_PERIODIC;
    if (!IsCovarianceInput(f, a)) XELO_FFT_FAIL(f, fn, f.onlyDimension);
    if (!(a.Size() == b.Size())) XELO_FFT_FAIL(f, fn, "Image sizes must coincide ");
    if (!(a.Size() == result.Size()))
        XELO_FFT_FAIL(f, fn, convolution ? "Wrong result image size " : "Wrong result image size - image sizes must coincide");
    if (!IsFloat(result)) XELO_FFT_FAIL(f, fn, c_sResultFloat);
    CheckLoadable(f, fn, a);
    CheckLoadable(f, fn, b);
    const StGrid n = GridOf(a);
    const StGrid g = periodic ? n : n.Doubled();
    // The test compares addresses, not pixels: the cheaper case applies only when the same image
    // object is passed twice, as Autocovariance does.
    RequireMemory(f, fn, CCorrelation::BytesNeeded(g, &a == &b));
    const CCorrelation c(f, fn, a, b, g, !convolution, n.n[2]);
    const std::int64_t sx = result.Stride().x;
    if (kind == COVARIANCE) {
        AdviseResult(result);
        ForEachCovariance(c, n, [&](std::int64_t x, std::int64_t y, std::int64_t z, float v) {
            StoreSample<float>(RowBytes(result, y, z) + x * sx, v);
        });
        return;
    }
    // In a convolution the indices add up. Two points at the centre 2 of n = 4 meet at raw index 4
    // and must land on result index 2, so the origin is -2. A correlation takes differences, where
    // the centre itself is the zero lag.
    const std::int64_t sign = convolution ? -1 : 1;
    const std::int64_t origin[3] = {sign * Centre(n.n[0]), sign * Centre(n.n[1]), sign * Centre(n.n[2])};
    c.WriteOffsets(result, n, origin);
}

// The sizes are checked here to report under the caller's name; the remaining checks report as
// Covariance3d or Covariance2d.
void Autocovariance(const StFamily& f, const char* fn, CImage& result, const CImage& a) {
    if (!IsCovarianceInput(f, a)) XELO_FFT_FAIL(f, fn, f.onlyDimension);
    if (!(a.Size() == result.Size()))
        XELO_FFT_FAIL(f, fn, "Wrong result image size - image sizes must coincide ");
    Covariance(f, f.rank == 3 ? "Covariance3d" : "Covariance2d", result, a, a, COVARIANCE);
    // Bartlett accepts a 3-D covariance image only with this content type, so without the mark the
    // result could not be passed on to it.
    if (f.rank == 3 && a.Type() == TELV::IMAGE_BINARY_FG)
        CZarnHeaderTools::SetContentType(result, CZarnHeaderTools::c_sContentTypeAutocovariance.c_str(), 0);
}

// ============================================================== Bartlett

void Bartlett(const StFamily& f, const char* fn, CImage& result, const CImage& input, bool fromCovariance) {
    if (fromCovariance) {
        if (!(result.Size() == input.Size())) XELO_FFT_FAIL(f, fn, "Image sizes must coincide ");
        if (!IsFloat(input)) XELO_FFT_FAIL(f, fn, "Invalid input image ");
    } else if (input.Type() != TELV::IMAGE_BINARY_FG) {
        XELO_FFT_FAIL(f, fn, "Invalid input image ");
    }
    if (!IsCovarianceInput(f, input)) XELO_FFT_FAIL(f, fn, f.onlyDimension);
    // The content type is required only in 3-D, matching Autocovariance, which sets it only there.
    if (fromCovariance && f.rank == 3) {
        std::string type;
        if (!CZarnHeaderTools::GetContentType(input, type) || type != CZarnHeaderTools::c_sContentTypeAutocovariance)
            XELO_FFT_FAIL(f, fn, "Invalid input image - input image must contain autocovariance data.");
    }
    if (!IsFloat(result)) XELO_FFT_FAIL(f, fn, c_sOutputFloat);
    const StReduced s = ReducedSpectrum(f, fn, input, fromCovariance);
    const StGrid& R = s.R;
    Resize(result, ShapeOf(f, R.n[0], R.n[1], R.n[2]));
    CZarnHeaderTools::SetAttributes(result, input.Attributes());
    // Real parts of the half spectrum, centred and scaled; the range is that
    // of the unscaled values. The rest mirrors through the centre.
    const float b = std::sqrt(static_cast<float>(R.Count()));
    // The stride is read after the resize, since it has to describe the new buffer.
    const std::int64_t H = R.HalfX(), sx = result.Stride().x;
    const auto tx = ShiftTable(R.n[0]), ty = ShiftTable(R.n[1]), tz = ShiftTable(R.n[2]);
    const float* buf = s.buffer.Get();
    const int e = s.exponent;
    // The range starts from the zero-frequency value, a real member of the data, so no artificial
    // 0 enters it.
    float lo = ScaledBack(buf[0], e), hi = lo;
    for (std::int64_t z = 0; z < R.n[2]; ++z)
        for (std::int64_t y = 0; y < R.n[1]; ++y) {
            const float* src = buf + 2 * H * (y + R.n[1] * z);
            unsigned char* dst = RowBytes(result, ty[y], tz[z]);
            for (std::int64_t k = 0; k < H; ++k) {
                // An autocovariance is symmetric about its zero lag, and the odd extents keep it
                // so. Its spectrum is therefore real, and the imaginary parts are not read.
                const float v = ScaledBack(src[2 * k], e);
                lo = std::min(lo, v), hi = std::max(hi, v);
                // Starts again from the loaded value instead of v: dividing by b first lets a
                // result fit into float even where the unscaled v does not.
                StoreSample<float>(dst + tx[k] * sx, e == 0 ? v / b : ScaledBack(src[2 * k] / b, e));
            }
        }
    const std::int64_t m = Centre(R.n[0]);
    for (std::int64_t z = 0; z < R.n[2] && m > 0; ++z)
        for (std::int64_t y = 0; y < R.n[1]; ++y) {
            unsigned char* dst = RowBytes(result, y, z);
            // All extents are odd, so the mirror index is simply R - 1 - i, with no wrap. For 5
            // rows, 0 pairs with 4 and 2 with itself. The source columns lie right of the centre
            // and were filled by the first pass.
            const unsigned char* mirror = RowBytes(result, R.n[1] - 1 - y, R.n[2] - 1 - z);
            for (std::int64_t x = 0; x < m; ++x)
                StoreSample<float>(dst + x * sx, LoadSample<float>(mirror + (R.n[0] - 1 - x) * sx));
        }
    ConvertSpacing(result, input, R.n, f.rank);
    const std::unique_ptr<TELV::CValueVector> minmax(MinMax(lo, hi));
    CZarnHeaderTools::SetMetaInfo(result, CZarnHeaderTools::c_sMetaMinMax.c_str(), *minmax);
    CZarnHeaderTools::SetContentType(result, CZarnHeaderTools::c_sContentTypeSpectral.c_str(), 0);
}

// ======================================================= pair correlation

void PairCorrelationStandard(const StFamily& f, const char* fn, const char* fn0, CImage& result,
                             const CImage& process, float p) {
    if (f.rank == 3 ? process.Size().Dim() != 3 : !IsCovarianceInput(f, process))
        XELO_FFT_FAIL(f, fn, f.onlyDimension);
    // p divides the result, once plain and once squared. The negated comparison refuses NaN as
    // well as zero and negative values.
    if (!std::isfinite(p) || !(p > 0)) XELO_FFT_FAIL(f, fn, "Invalid input parameter ");
    CImage kernel(TELV::IMAGE_GREY_F, process.Size());
    kernel.Buffer().Set(0);
    StoreFloat(kernel, Centre(process.Size().x), Centre(process.Size().y), Centre(process.Size().z), 1.0f);
    PairCorrelation(f, fn0, result, process, kernel, p);
}

// Correlates the process with itself on doubled extents, then combines each lag with the kernel
// sample at the same index. The process is loaded once, and the kernel is only read pixel by
// pixel, never transformed.
void PairCorrelation(const StFamily& f, const char* fn, CImage& result, const CImage& process,
                     const CImage& kernel, float p) {
    using KernelTypes = TELV::PixelTypeSet<
        TELV::StPixelCase<TELV::IMAGE_BINARY_FG, std::uint8_t>, TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>,
        TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>, TELV::StPixelCase<TELV::IMAGE_GREY_32, std::uint32_t>,
        TELV::StPixelCase<TELV::IMAGE_GREY_F, float>>;
    if (f.rank == 3 ? process.Size().Dim() != 3 : !IsCovarianceInput(f, process))
        XELO_FFT_FAIL(f, fn, f.onlyDimension);
    if (!(process.Size() == kernel.Size())) XELO_FFT_FAIL(f, fn, "Sizes of Process and Kernel must coincide ");
    if (!IsFloat(result)) XELO_FFT_FAIL(f, fn, c_sResultFloat);
    if (!(process.Size() == result.Size())) XELO_FFT_FAIL(f, fn, "Wrong result image size ");
    CheckLoadable(f, fn, process);
    const StGrid n = GridOf(process);
    const StGrid g = n.Doubled();
    RequireMemory(f, fn, CCorrelation::BytesNeeded(g, true));
    const CCorrelation c(f, fn, process, process, g, true);
    const float p2 = p * p;
    const double N = static_cast<double>(n.Count());
    const std::int64_t origin[3] = {Centre(n.n[0]), Centre(n.n[1]), Centre(n.n[2])};
    const std::int64_t sx = result.Stride().x, kx = kernel.Stride().x;
    // The kernel type is resolved once around the whole loop, so the pixel loop reads K directly.
    // Types outside KernelTypes end in the failure branch.
    TELV::DispatchPixelTypeOr<KernelTypes>(
        kernel.Type(),
        [&](auto tag) {
            using K = typename decltype(tag)::type;
            c.ForEachOffset(n, origin, [&](std::int64_t x, std::int64_t y, std::int64_t z, float scaled) {
                const float C = ScaledBack(scaled, c.BackExponent());
                const std::int64_t k[3] = {x, y, z};
                const double w = Window(n.n, k);
                const float kp = static_cast<float>(LoadSample<K>(RowBytes(kernel, y, z) + x * kx)) / p;
                // With p = 0.5, C = 0.5 and w = 1 the first term is 0.5 / 0.25 = 2. A kernel
                // sample of 1 gives kp = 2 and a result of 0; a kernel sample of 0 with N = 16
                // gives 32. The work is done in double and narrowed on storing.
                const double v = (static_cast<double>(C) / (static_cast<double>(p2) * w) - kp) * N;
                StoreSample<float>(RowBytes(result, y, z) + x * sx, static_cast<float>(v));
            });
        },
        [&] { XELO_FFT_FAIL(f, fn, "Invalid kernel image type "); });
}

// ======================================================== rotation means

void RotMeanImage(const StFamily& f, const char* fn, CImage& result, CImage& input, float inserted, float factor) {
    using MeanTypes = TELV::PixelTypeSet<
        TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>, TELV::StPixelCase<TELV::IMAGE_BINARY_FG, std::uint8_t>,
        TELV::StPixelCase<TELV::IMAGE_BINARY_BG, std::uint8_t>, TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>,
        TELV::StPixelCase<TELV::IMAGE_GREY_32, std::uint32_t>, TELV::StPixelCase<TELV::IMAGE_GREY_F, float>,
        TELV::StPixelCase<TELV::IMAGE_GREY_D, double>>;
    if (!HasRank(f, input)) XELO_FFT_FAIL(f, fn, f.onlyDimension);
    if (!IsFloat(result)) XELO_FFT_FAIL(f, fn, c_sResultFloat);
    if (input.Type() == TELV::IMAGE_BOOL) XELO_FFT_FAIL(f, fn, "Wrong input image type ");
    if (!input.Buffer().Ptr()) XELO_FFT_FAIL(f, fn, "Invalid input image ");
    StBins bins = SetUpBins(f, result, input, factor);
    TELV::DispatchPixelTypeOr<MeanTypes>(
        input.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            const std::int64_t sx = input.Stride().x;
            Accumulate(bins, GridOf(input), [&](std::int64_t x, std::int64_t y, std::int64_t z) {
                // Samples are narrowed to float before they are summed, so a 32-bit value such as
                // 16777217 enters as 16777216.
                return static_cast<float>(LoadSample<T>(RowBytes(input, y, z) + x * sx));
            });
        },
        [&] { XELO_FFT_FAIL(f, fn, "Invalid input image type "); });
    FinishBins(f, bins, result, input, "ImageData", inserted, factor);
}

// The correlation is computed before SetUpBins resizes the result. Bin width and spacing come from
// the first image, which also receives the record; the second is only read.
void RotMeanCovariance(const StFamily& f, const char* fn, CImage& result, CImage& first, const CImage& second,
                       float inserted, float factor) {
    if (!IsCovarianceInput(f, first)) XELO_FFT_FAIL(f, fn, f.onlyDimension);
    if (!(first.Size() == second.Size())) XELO_FFT_FAIL(f, fn, "Image sizes must coincide ");
    if (!IsFloat(result)) XELO_FFT_FAIL(f, fn, c_sOutputFloat);
    CheckLoadable(f, fn, first);
    CheckLoadable(f, fn, second);
    const StGrid n = GridOf(first);
    const StGrid g = n.Doubled();
    RequireMemory(f, fn, CCorrelation::BytesNeeded(g, &first == &second));
    const CCorrelation c(f, fn, first, second, g, true);
    StBins bins = SetUpBins(f, result, first, factor);
    // The covariance estimate at every index, then its distance from the centre.
    std::vector<float> cov(static_cast<std::size_t>(n.Count()));
    ForEachCovariance(c, n, [&](std::int64_t x, std::int64_t y, std::int64_t z, float v) {
        // Values are stored by index with x fastest, so Accumulate can walk them in its own order.
        // For extents 4 x 3 x 1, the index (1, 2, 0) goes to 1 + 4 * 2 = 9.
        cov[static_cast<std::size_t>(x + n.n[0] * (y + n.n[1] * z))] = v;
    });
    Accumulate(bins, n, [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        return cov[static_cast<std::size_t>(x + n.n[0] * (y + n.n[1] * z))];
    });
    FinishBins(f, bins, result, first, "Covariance", inserted, factor);
}

// The result has to match the input's size on entry, although it is then resized to a line of
// bins. Passing the same object twice selects the single-image case of the memory estimate.
void RotMeanAutocovariance(const StFamily& f, const char* fn, const char* covarianceFn, CImage& result,
                           CImage& input, float inserted, float factor) {
    if (!IsCovarianceInput(f, input)) XELO_FFT_FAIL(f, fn, f.onlyDimension);
    if (!(input.Size() == result.Size()))
        XELO_FFT_FAIL(f, fn, "Wrong result image size - image sizes must coincide ");
    RotMeanCovariance(f, covarianceFn, result, input, input, inserted, factor);
}

// Bins the half spectrum directly, without building the centred image that Bartlett writes. The
// spectrum is computed from the image, not from covariances, so its exponent is 0 and the buffer
// is read without scaling back.
void RotMeanBartlett(const StFamily& f, const char* fn, CImage& result, CImage& input, float inserted,
                     float factor) {
    if (!IsFloat(result)) XELO_FFT_FAIL(f, fn, c_sOutputFloat);
    if (input.Type() != TELV::IMAGE_BINARY_FG) XELO_FFT_FAIL(f, fn, "Invalid input image ");
    if (!IsCovarianceInput(f, input)) XELO_FFT_FAIL(f, fn, f.onlyDimension);
    const StReduced s = ReducedSpectrum(f, fn, input, false);
    const StGrid& R = s.R;
    CZarnHeaderTools::SetAttributes(result, input.Attributes());
    // The frequency step of the transform's own (reduced) extents.
    ConvertSpacing(result, input, R.n, f.rank);
    double d[3] = {1.0, 1.0, 1.0};
    // Reads back the frequency step that ConvertSpacing has just put on the result, so the
    // conversion must come first.
    CZarnHeaderTools::GetSpacing(result, d[0], d[1], d[2]);
    if (f.rank == 2) d[2] = 0.0;
    StBins bins;
    const float top = f.rank == 3 ? std::max({static_cast<float>(d[0]), static_cast<float>(d[1]),
                                              static_cast<float>(d[2])})
                                  : std::max(static_cast<float>(d[0]), static_cast<float>(d[1]));
    // The product is formed in float and then widened, unlike in SetUpBins. Computing it in double
    // could shift the bin edges slightly.
    bins.step = static_cast<double>(factor * top);
    if (!(bins.step > 0)) XELO_FFT_FAIL(f, fn, "Invalid parameter - spacing must be > 0 ");
    double q = 0;
    for (int a = 0; a < 3; ++a) {
        bins.s2[a] = d[a] * d[a];
        // Squared half extent, rounded down: an extent of 5 gives 25 / 4 = 6, above the 2 squared
        // that occurs, and an extent of 1 gives 0. The bins therefore reach past the farthest
        // frequency.
        q += static_cast<double>((R.n[a] * R.n[a]) / 4) * bins.s2[a];
    }
    bins.count = BinCount(std::sqrt(q), bins.step);
    StartBins(f, result, bins);
    // Half spectrum along x: kx = 0 once, kx > 0 twice (for its conjugate).
    const std::int64_t H = R.HalfX();
    std::vector<double> fy(static_cast<std::size_t>(R.n[1])), fz(static_cast<std::size_t>(R.n[2]));
    const auto ty = ShiftTable(R.n[1]), tz = ShiftTable(R.n[2]);
    // Signed frequency of each stored row, squared. For 5 rows the table runs 2, 3, 4, 0, 1, which
    // less the centre 2 gives 0, 1, 2, -2, -1.
    for (std::int64_t k = 0; k < R.n[1]; ++k) fy[k] = std::pow(static_cast<double>(ty[k] - Centre(R.n[1])), 2) * bins.s2[1];
    for (std::int64_t k = 0; k < R.n[2]; ++k) fz[k] = std::pow(static_cast<double>(tz[k] - Centre(R.n[2])), 2) * bins.s2[2];
    const float* buf = s.buffer.Get();
    for (std::int64_t z = 0; z < R.n[2]; ++z)
        for (std::int64_t y = 0; y < R.n[1]; ++y) {
            const float* src = buf + 2 * H * (y + R.n[1] * z);
            const double yz = fy[y] + fz[z];
            for (std::int64_t k = 0; k < H; ++k) {
                const double r = std::sqrt(static_cast<double>(k * k) * bins.s2[0] + yz);
                if (k == 0) bins.Add(r, src[0], 1);
                else bins.Add(r, 2.0f * src[2 * k], 2);
            }
        }
    const float g = 1.0f / std::sqrt(static_cast<float>(R.Count()));
    // The same 1/sqrt(count) scale as in Bartlett, applied to the means. The range returned is
    // that of the scaled means, whereas Bartlett records the range before scaling.
    const auto [lo, hi] = FinishBins(f, bins, result, input, "BartlettSpectrum", inserted, factor, g, true);
    const std::unique_ptr<TELV::CValueVector> minmax(MinMax(lo, hi));
    CZarnHeaderTools::SetMetaInfo(result, CZarnHeaderTools::c_sMetaMinMax.c_str(), *minmax);
    CZarnHeaderTools::SetContentType(result, CZarnHeaderTools::c_sContentTypeSpectral.c_str(), 0);
}

}  // namespace Xelo::Impl
