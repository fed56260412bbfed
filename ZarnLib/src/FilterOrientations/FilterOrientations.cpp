/*
 * Smooths a 2-D or 3-D grey image with an elongated Gaussian turned into up to 255 directions and
 * keeps, per pixel, the largest response and the row number of the direction that gave it. Compute
 * drives the run: it pads and transforms the image once, multiplies that spectrum by one filter
 * after the other, transforms back and folds the response into two result images. Excluded pixels
 * get the index 255. Indices, directions and responses replace the members together at the end,
 * and the queries read them, returning false or 0 before that. FilterImageFourier, PadZeros and
 * AssignToMaximum offer the same steps on whole images.
 */
#include "ZarnFilterOrientations/FilterOrientations.h"

#include <fftw3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperationInstances.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2algo/Spectral/PlaneSweepFft.h"
#include "korlib2algo/Spectral/SpectralStatistics.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/HugePages.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Geometry/CBox.h"
#include "korlib2image/Image/CKorImageFactory.h"
#include "korlib2image/Image/CPixel.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "ZarnFilterOrientations/PointsOnSphere.h"
#include "ZarnNumeric/CMatrix.h"
#include "ZarnSegmentation/Otsu.h"
#include "ZarnSpectral/FourierTransformationImpl.h"
#include "ZarnSpectral/RegisterFftwClient.h"

namespace TELV {

namespace {

// Check the count of FFT clients when the library is unloaded (a report on
// the standard error stream while clients are left, never an exception).
CRegisterFftwClient g_fftwGuards[5];

using cfloat = std::complex<float>;
using Walk = Impl::VisitorHelper<0>;
using GreyTypes = PixelTypeSet<StPixelCase<IMAGE_GREY_8, std::uint8_t>, StPixelCase<IMAGE_GREY_16, std::uint16_t>,
                               StPixelCase<IMAGE_GREY_F, float>>;

// Since it never returns, functions with a result, such as ComputeThreshold, can end in a call of
// it, and no caller needs a branch after a failed check.
[[noreturn]] void Fail(const char* function, const char* message) { throw CException(TELV_EXLOC0(function), message); }

std::string TypeMessage(const char* pattern, const IImage& image) {
    // The std::string copies the text before the temporary CString dies at the end of this
    // statement. Callers pass c_str() of the result straight into Fail, and the string lives until
    // that call is over.
    return static_cast<const char*>(CString(pattern).Arg(image.Type().ToString()));
}

// Clamps before the cast because converting a double beyond the float range is undefined in C++:
// 1e39 becomes FLT_MAX. NaN fails both comparisons and passes through as NaN.
float SaturatedFloat(double v) {
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

// One plane (3-D) or the whole image (2-D) acquired, released with the holder.
CPos PlaneStart(const CSize& size, std::int64_t z) { return size.Dim() == 3 ? CPos(0, 0, z) : CPos(0, 0); }
// The end corner is inclusive, hence the -1: a 10 x 8 image ends at (9, 7). In 2-D the argument z
// has no effect.
CPos PlaneEnd(const CSize& size, std::int64_t z) {
    return size.Dim() == 3 ? CPos(size[0] - 1, size[1] - 1, z) : CPos(size[0] - 1, size[1] - 1);
}

// Access is either the const or the non-const access type, so one holder serves reading and
// writing. It stores a reference, so the access object has to outlive it: callers create the
// access before their plane loop and the holder inside it, which releases each plane before the
// next is acquired. Callers index from Ptr() with x and y alone, the plane itself being chosen by
// the acquired region.
template <class Access>
class CPlane {
public:
    CPlane(Access& access, const CSize& size, std::int64_t z, IImage::IAccess::EnMode mode)
        : m_access(access), m_held(access, PlaneStart(size, z), PlaneEnd(size, z), mode) {}
    CPlane(const CPlane&) = delete;
    CPlane& operator=(const CPlane&) = delete;
    auto* Ptr() { return m_access.Ptr(); }
    const CSize& Stride() const { return m_access.Stride(); }

private:
    Access& m_access;
    CHeldRegion m_held;
};

// Lets a single z loop serve both dimensions: a 2-D image counts as one plane with z = 0.
std::int64_t Planes(const CSize& size) { return size.Dim() == 3 ? size[2] : 1; }

// The orthonormal frame whose first column is the direction.
CMatrix<double>* ConstructBase(const double* u, int dim) {
    // Returns a new matrix that the caller has to delete; Covariance wraps it at once. Only the
    // first column is fixed by u. SetupDiag gives the remaining axes one common variance, so any
    // perpendicular pair leads to the same covariance and the second column may be chosen freely.
    const char* const function = "`anonymous-namespace'::ConstructBase";
    const char* const unit = "The vector describing the major axis of the Gaussian must be a unit vector.";
    if (dim == 3) {
        // The other columns are orthonormal to u only if u has length 1, so a length that is off
        // by more than 1e-6 is refused instead of being normalised.
        if (std::abs(std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) - 1.0) > 1e-6) Fail(function, unit);
        auto* r = new CMatrix<double>(3, 3);
        (*r)(0, 0) = u[0];
        (*r)(1, 0) = u[1];
        (*r)(2, 0) = u[2];
        double v[3];
        // Solves v . u = 0 by setting two components of v to 0.5 and dividing by the remaining
        // component of u, which must not be close to zero. A unit vector has a component of at
        // least 0.57 in magnitude, so the last branch is reached only with u[0] near 1 or -1. For
        // u = (0, 0, 1) the first branch gives (0.5, 0.5, 0).
        if (std::abs(u[2]) > 1e-6) {
            v[0] = 0.5, v[1] = 0.5, v[2] = (-0.0 - 0.5 * u[0] - 0.5 * u[1]) / u[2];
        } else if (std::abs(u[1]) > 1e-6) {
            v[0] = 0.5, v[1] = (-0.0 - 0.5 * u[0] - 0.5 * u[2]) / u[1], v[2] = 0.5;
        } else {
            v[0] = (-0.0 - 0.5 * u[1] - 0.5 * u[2]) / u[0], v[1] = 0.5, v[2] = 0.5;
        }
        // Two components are 0.5, so the length cannot be zero. v has to be normalised before the
        // cross product, which then has unit length as well: for u = (0, 0, 1), v becomes (0.707,
        // 0.707, 0) and the third column (-0.707, 0.707, 0).
        const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (double& c : v) c /= len;
        (*r)(0, 1) = v[0];
        (*r)(1, 1) = v[1];
        (*r)(2, 1) = v[2];
        (*r)(0, 2) = u[1] * v[2] - u[2] * v[1];
        (*r)(1, 2) = u[2] * v[0] - u[0] * v[2];
        (*r)(2, 2) = u[0] * v[1] - u[1] * v[0];
        return r;
    }
    if (std::abs(std::sqrt(u[0] * u[0] + u[1] * u[1]) - 1.0) > 1e-6) Fail(function, unit);
    auto* r = new CMatrix<double>(2, 2);
    // The second column is u turned by a quarter circle, with c and s as cosine and sine. The
    // cosine is not exactly zero in double, so u = (1, 0) gives (6.1e-17, 1).
    const double c = 6.123233995736766e-17, s = 1.0;
    (*r)(0, 0) = u[0];
    (*r)(1, 0) = u[1];
    (*r)(0, 1) = c * u[0] - s * u[1];
    (*r)(1, 1) = s * u[0] + c * u[1];
    return r;
}

// kappa = (i - h) / h per index of an axis (0 on an axis of extent 1).
std::vector<double> Kappa(std::int64_t n) {
    // Index n/2 is the zero frequency of a centred spectrum. An extent of 5 gives -1, -0.5, 0,
    // 0.5, 1; an extent of 4 gives -1, -0.5, 0, 0.5, so an even axis reaches -1 but not 1.
    std::vector<double> k(static_cast<std::size_t>(n));
    const double h = static_cast<double>(n / 2);
    for (std::int64_t i = 0; i < n; ++i) k[i] = h > 0 ? (static_cast<double>(i) - h) / h : 0.0;
    return k;
}

// Runs over the extents of indices and reads grey at the same coordinates, so grey has to be at
// least as large. The marker is written as one byte, which requires an 8-bit index image.
template <class T>
void MarkBelow(IImage& indices, const IImage& grey, double threshold, unsigned char marker) {
    std::unique_ptr<IImage::IAccess> ia(indices.CreateAccess(false));
    std::unique_ptr<const IImage::IAccess> ga(grey.CreateAccess(false));
    const CSize& n = indices.Size();
    for (std::int64_t z = 0; z < Planes(n); ++z) {
        CPlane<IImage::IAccess> ip(*ia, n, z, IImage::IAccess::MODE_READWRITE);
        CPlane<const IImage::IAccess> gp(*ga, grey.Size(), z, IImage::IAccess::MODE_READ);
        for (std::int64_t y = 0; y < n[1]; ++y)
            for (std::int64_t x = 0; x < n[0]; ++x) {
                // The pixel is copied out with memcpy, so its byte address need not be aligned for
                // T.
                T v;
                std::memcpy(&v, gp.Ptr() + x * gp.Stride()[0] + y * gp.Stride()[1], sizeof v);
                // The comparison is strict: a pixel equal to the threshold keeps its index, and so
                // does a NaN pixel, for which the comparison is false.
                if (threshold > static_cast<double>(v)) ip.Ptr()[x * ip.Stride()[0] + y * ip.Stride()[1]] = marker;
            }
    }
}

// Pixels of the mask are tested as single bytes; T only selects the function name in the error
// text. Where the mask is zero the index is replaced by the marker, elsewhere it stays. The caller
// has already checked that the sizes agree.
template <class T>
void typed_MaskOutOrientations(IImage& indices, const IImage& mask, unsigned char marker) {
    if (indices.Type() != IMAGE_GREY_8)
        Fail(std::is_same_v<T, bool> ? "`anonymous-namespace'::typed_MaskOutOrientations<bool>"
                                     : "`anonymous-namespace'::typed_MaskOutOrientations<unsigned char>",
             "Orientation indices must be stored in a uint8 image.");
    std::unique_ptr<IImage::IAccess> ia(indices.CreateAccess(false));
    std::unique_ptr<const IImage::IAccess> ma(mask.CreateAccess(false));
    const CSize& n = indices.Size();
    for (std::int64_t z = 0; z < Planes(n); ++z) {
        CPlane<IImage::IAccess> ip(*ia, n, z, IImage::IAccess::MODE_READWRITE);
        CPlane<const IImage::IAccess> mp(*ma, mask.Size(), z, IImage::IAccess::MODE_READ);
        for (std::int64_t y = 0; y < n[1]; ++y)
            for (std::int64_t x = 0; x < n[0]; ++x)
                if (mp.Ptr()[x * mp.Stride()[0] + y * mp.Stride()[1]] == 0)
                    ip.Ptr()[x * ip.Stride()[0] + y * ip.Stride()[1]] = marker;
    }
}

// Takes ownership of the raw pointer at once, so that an early return or an exception in a caller
// frees the image.
std::unique_ptr<IImage> NewImage(const IImage::CType& type, const CSize& size) {
    return std::unique_ptr<IImage>(CKorImageFactory::Obj().Create(type, size));
}


// The per-direction work of Compute on FFTW's half spectrum: the padded
// image is transformed as the Fourier transformation does it (centre pixel
// at the origin) and its half spectrum kept in FFTW's array layout (x
// slowest, last axis halved), which is what the inverse transform of the
// centred spectrum image reads back; per direction the filter times that spectrum
// is written into a second array of that layout, transformed back in place,
// and folded into the best response straight from the array. The values
// are those of FilterImageFourier followed by AssignToMaximum: the same
// filter, the multiplication visitor's arithmetic, the inverse transform
// scaled by 1/N (float) and read at the centring the inverse undoes.
class CFilterBank {
public:
    // The input is placed zero padded by `padding` on every side straight
    // into the transform array, as the Fourier transformation reads a padded
    // image (its centre pixel at the origin): padded coordinate c of an axis
    // of extent L at index (c - L/2) mod L.
    CFilterBank(const IImage& input, int padding) : m_dim(static_cast<int>(input.Size().Dim())), m_p(padding) {
        const CSize& n = input.Size();
        const std::int64_t p2 = 2 * std::int64_t(padding);
        // The last array axis is the one that gets halved, so a 2-D image is stored as (x, 1, y)
        // and shares the 3-D loops. A 100 x 60 image with padding 8 has the extents 116, 1 and 76.
        if (m_dim == 3) m_L[0] = n[0] + p2, m_L[1] = n[1] + p2, m_L[2] = n[2] + p2;
        else m_L[0] = n[0] + p2, m_L[1] = 1, m_L[2] = n[1] + p2;
        // The spectrum of real data is conjugate symmetric, so L/2 + 1 complex values describe a
        // row: 39 for an extent of 76. The transform works in place, so the real rows have the
        // same size of 78 floats, of which the first 76 hold pixels.
        m_nc = m_L[2] / 2 + 1;
        m_np = 2 * m_nc;
        const std::uint64_t complexCount = std::uint64_t(m_L[0] * m_L[1] * m_nc);
        m_spectrum = Allocate(complexCount);
        m_work = Allocate(complexCount);
        // This clearing is what creates the zero border, as Place writes the image's own pixels
        // and nothing else.
        std::memset(m_spectrum, 0, sizeof(float) * 2 * complexCount);
        // An unlisted pixel type would leave the array at zero without an error; Compute refuses
        // such types before it builds the bank.
        DispatchPixelTypeOr<GreyTypes>(
            input.Type(), [&](auto tag) { Place<typename decltype(tag)::type>(input); }, [] {});
        Algo::StSweepShape shape;
        shape.planes = m_L[0];
        shape.rows = m_L[1];
        shape.length = m_L[2];
        shape.rowFloats = m_np;
        shape.planeFloats = m_L[1] * m_np;
        {
            // The image already lies in the array when the transform object is built, so that
            // constructor has to leave the contents alone. The object is needed once and goes at
            // the end of the block.
            const Algo::CPlaneSweepFft forward(shape, m_spectrum);
            if (!forward.Made()) Fail("TELV::CFilterOrientations::Compute", "Error in memory allocation for FFT ");
            forward.Forward(m_spectrum);
        }
        // Built once for the work array and run again for each direction, so only the data changes
        // between directions, not the preparation.
        m_backward = std::make_unique<Algo::CPlaneSweepFft>(shape, m_work);
        if (!m_backward->Made()) Fail("TELV::CFilterOrientations::Compute", "Error in memory allocation for FFT ");
        // kappa of the centred position of every transform index, per axis.
        for (int a = 0; a < 3; ++a) {
            const std::int64_t L = m_L[a], count = a == 2 ? m_nc : L;
            const double h = static_cast<double>(L / 2);
            m_kappa[a].resize(std::size_t(count));
            for (std::int64_t k = 0; k < count; ++k) {
                // The transform keeps frequency zero at index 0, while the filter is defined on a
                // centred spectrum, so index k stands for the centred position (L/2 + k) mod L.
                // For L = 8 the positions 4, 5, 6, 7, 0 of the halved axis give 0, 0.25, 0.5,
                // 0.75, -1: with an even extent the last entry wraps to the negative end.
                const std::int64_t pos = (L / 2 + k) % L;
                m_kappa[a][std::size_t(k)] = h > 0 ? (static_cast<double>(pos) - h) / h : 0.0;
            }
        }
        // FFTW's transforms are unnormalised, so forward and backward together multiply by the
        // number of grid points. Assign applies this factor as it reads, which saves a pass over
        // the array.
        m_scale = 1.0f / static_cast<float>(m_L[0] * m_L[1] * m_L[2]);
    }
    ~CFilterBank() {
        // The backward transform was built on m_work, so it is destroyed before that array is
        // freed.
        m_backward.reset();
        fftwf_free(m_spectrum);
        fftwf_free(m_work);
    }
    CFilterBank(const CFilterBank&) = delete;
    CFilterBank& operator=(const CFilterBank&) = delete;

    // The filter response of one direction, left in the work array.
    void Filter(const IMatrix<double>& sigma) {
        // The matrix is taken as symmetric: further down the mixed terms are read from above the
        // diagonal and doubled. In 2-D the third row and column stay zero.
        double s[3][3] = {};
        for (int i = 0; i < m_dim; ++i)
            for (int j = 0; j < m_dim; ++j) s[i][j] = sigma(std::size_t(i), std::size_t(j));
        // Along the last array axis (z in 3-D, y in 2-D) q = A k^2 + B k + C.
        const int last = m_dim == 3 ? 2 : 1;
        const double A = s[last][last];
        const std::vector<double>& kl = m_kappa[2];
        std::vector<double> quad(kl.size()), h(kl.size());
        std::vector<float> hf(kl.size());
        // This factor depends on the direction but not on the row, so it is tabulated once per
        // call and shared by the rows.
        for (std::size_t i = 0; i < kl.size(); ++i) quad[i] = std::exp(-0.5 * A * kl[i] * kl[i]);
        const auto* in = reinterpret_cast<const cfloat*>(m_spectrum);
        auto* out = reinterpret_cast<cfloat*>(m_work);
        const visitors::CMult<cfloat, cfloat> mult;
        for (std::int64_t k0 = 0; k0 < m_L[0]; ++k0)
            for (std::int64_t k1 = 0; k1 < m_L[1]; ++k1) {
                // x is the slowest axis of the array and has the first kappa table. In 2-D the
                // middle axis has extent 1 and y runs along the halved axis, so it enters through
                // kl and not here.
                const double x = m_kappa[0][std::size_t(k0)], y = m_dim == 3 ? m_kappa[1][std::size_t(k1)] : 0.0;
                double B, C;
                if (m_dim == 3) {
                    B = 2.0 * (s[0][2] * x + s[1][2] * y);
                    C = s[0][0] * x * x + 2.0 * s[0][1] * x * y + s[1][1] * y * y;
                } else {
                    B = 2.0 * s[0][1] * x;
                    C = s[0][0] * x * x;
                }
                Row(kl, quad, A, B, C, h);
                // Counts complex values, not floats: each row occupies m_nc of them in both
                // arrays.
                const std::int64_t base = (k0 * m_L[1] + k1) * m_nc;
                for (std::int64_t k2 = 0; k2 < m_nc; ++k2) hf[std::size_t(k2)] = SaturatedFloat(h[std::size_t(k2)]);
                // The visitor's four products; with a finite spectrum none can
                // leave the float range (0 <= H <= 1), so a straight loop.
                bool finite = true;
                for (std::int64_t k2 = 0; k2 < m_nc; ++k2) {
                    const float re = in[base + k2].real(), im = in[base + k2].imag(), hr = hf[std::size_t(k2)];
                    // v - v is 0 for a finite value and NaN for an infinity or a NaN, so the flag
                    // drops at the first value that is not finite. The single & keeps the loop
                    // free of branches. A build that assumes finite arithmetic could remove the
                    // test.
                    finite &= (re - re == 0.0f) & (im - im == 0.0f);
                    // The products with 0.0f look idle but belong to the complex multiplication by
                    // (H, 0): they decide the sign of a result that is zero.
                    out[base + k2] = cfloat(hr * re - 0.0f * im, 0.0f * re + hr * im);
                }
                // Redoes the whole row through the visitor. This works because the source is a
                // separate array that the first loop has not touched.
                if (!finite)
                    for (std::int64_t k2 = 0; k2 < m_nc; ++k2) {
                        cfloat v(hf[std::size_t(k2)], 0.0f);
                        mult(v, in[base + k2]);
                        out[base + k2] = v;
                    }
            }
        // Overwrites the product with the response. m_spectrum stays intact, so the next direction
        // starts from the same spectrum; the response must be read by Assign before Filter is
        // called again.
        m_backward->Backward(m_work);
    }

    // AssignToMaximum from the work array: pixel (x, y, z) of the input reads
    // the response at (x + p, y + p, z + p) of the padded grid.
    void Assign(IImage& indices, IImage& best, int row) const {
        // Clamps the row number to what a byte can hold. Compute admits at most 255 directions, so
        // its rows end at 254 and do not meet the marker 255.
        const unsigned char index = row < 0 ? 0 : row > 255 ? 255 : static_cast<unsigned char>(row);
        const CSize& n = indices.Size();
        const std::int64_t nx = n[0], ny = n[1], nz = m_dim == 3 ? n[2] : 1;
        // Array offsets of the padded positions (the centring of the inverse undone).
        auto back = [](std::int64_t x, std::int64_t L) { return (x + (L + 1) / 2) % L; };
        std::vector<std::int64_t> ox(static_cast<std::size_t>(nx)), oy(static_cast<std::size_t>(ny)), oz(static_cast<std::size_t>(nz));
        // The tables hold offsets in floats, already multiplied by the size of a plane or row, so
        // the inner loop only adds them.
        for (std::int64_t x = 0; x < nx; ++x) ox[std::size_t(x)] = back(x + m_p, m_L[0]) * m_L[1] * m_np;
        if (m_dim == 3) {
            for (std::int64_t y = 0; y < ny; ++y) oy[std::size_t(y)] = back(y + m_p, m_L[1]) * m_np;
            for (std::int64_t z = 0; z < nz; ++z) oz[std::size_t(z)] = back(z + m_p, m_L[2]);
        } else {
            for (std::int64_t y = 0; y < ny; ++y) oy[std::size_t(y)] = back(y + m_p, m_L[2]);
            oz[0] = 0;
        }
        std::unique_ptr<IImage::IAccess> ia(indices.CreateAccess(false)), ba(best.CreateAccess(false));
        const CPos first = m_dim == 3 ? CPos(0, 0, 0) : CPos(0, 0);
        const CPos last = m_dim == 3 ? CPos(nx - 1, ny - 1, nz - 1) : CPos(nx - 1, ny - 1);
        const CHeldRegion heldIndices(*ia, first, last, IImage::IAccess::MODE_READWRITE);
        const CHeldRegion heldBest(*ba, first, last, IImage::IAccess::MODE_READWRITE);
        // Strides and pointers are taken once both regions are held, and the regions stay held
        // until the function ends.
        const std::int64_t is[3] = {ia->Stride()[0], ia->Stride()[1], m_dim == 3 ? ia->Stride()[2] : 0};
        const std::int64_t bs[3] = {ba->Stride()[0], ba->Stride()[1], m_dim == 3 ? ba->Stride()[2] : 0};
        unsigned char* ib = ia->Ptr();
        unsigned char* bb = ba->Ptr();
        // Blocks of 16 along the array's last axis, tiles of 16 along x.
        const std::int64_t nLast = m_dim == 3 ? nz : ny;
        // In the array, neighbours along the last axis are adjacent while neighbours in x lie a
        // whole plane apart. The images are addressed through strides of their own. Small blocks
        // limit how far both sides jump, so data already in the cache is used again; the order has
        // no effect on the result, since each pixel is visited once.
        for (std::int64_t l0 = 0; l0 < nLast; l0 += 16) {
            const std::int64_t l1 = std::min(nLast, l0 + 16);
            const std::int64_t nMid = m_dim == 3 ? ny : 1;
            for (std::int64_t t0 = 0; t0 < nx; t0 += 16) {
                const std::int64_t t1 = std::min(nx, t0 + 16);
                for (std::int64_t m = 0; m < nMid; ++m)
                    for (std::int64_t x = t0; x < t1; ++x) {
                        const float* src = m_work + ox[std::size_t(x)] + (m_dim == 3 ? oy[std::size_t(m)] : 0);
                        for (std::int64_t l = l0; l < l1; ++l) {
                            const std::int64_t y = m_dim == 3 ? m : l, z = m_dim == 3 ? l : 0;
                            // The normalisation left open by the backward transform is applied
                            // here, before the comparison, so that the stored response is in the
                            // units of the input.
                            const float r = m_scale * src[m_dim == 3 ? oz[std::size_t(l)] : oy[std::size_t(l)]];
                            unsigned char* bp = bb + x * bs[0] + y * bs[1] + z * bs[2];
                            float b;
                            std::memcpy(&b, bp, sizeof b);
                            // Strictly greater: on a tie the earlier direction stays, and a NaN
                            // response never wins. Index and response are written together, so the
                            // two images always describe the same direction.
                            if (r > b) {
                                ib[x * is[0] + y * is[1] + z * is[2]] = index;
                                std::memcpy(bp, &r, sizeof r);
                            }
                        }
                    }
            }
        }
    }

private:
    template <class T>
    void Place(const IImage& input) {
        const CSize& n = input.Size();
        const std::int64_t nx = n[0], ny = n[1], nz = m_dim == 3 ? n[2] : 1;
        // The remainder of a negative number is negative in C++, hence the added L and the second
        // remainder. With L = 9 and padding 2, pixel 0 gives -2, then 7, and pixel 2, the centre
        // of a 5-pixel axis, gives 0.
        auto index = [this](std::int64_t c, std::int64_t L) { return ((c + m_p - L / 2) % L + L) % L; };
        std::vector<std::int64_t> ix(static_cast<std::size_t>(nx)), iy(static_cast<std::size_t>(ny)),
            iz(static_cast<std::size_t>(nz));
        for (std::int64_t x = 0; x < nx; ++x) ix[std::size_t(x)] = index(x, m_L[0]) * m_L[1] * m_np;
        if (m_dim == 3) {
            for (std::int64_t y = 0; y < ny; ++y) iy[std::size_t(y)] = index(y, m_L[1]) * m_np;
            for (std::int64_t z = 0; z < nz; ++z) iz[std::size_t(z)] = index(z, m_L[2]);
        } else {
            for (std::int64_t y = 0; y < ny; ++y) iy[std::size_t(y)] = index(y, m_L[2]);
            iz[0] = 0;
        }
        std::unique_ptr<const IImage::IAccess> access(input.CreateAccess(false));
        for (std::int64_t z = 0; z < nz; ++z) {
            CPlane<const IImage::IAccess> plane(*access, n, z, IImage::IAccess::MODE_READ);
            const std::int64_t sx = plane.Stride()[0], sy = plane.Stride()[1];
            const unsigned char* base = plane.Ptr();
            for (std::int64_t y = 0; y < ny; ++y)
                for (std::int64_t x = 0; x < nx; ++x) {
                    T v;
                    std::memcpy(&v, base + x * sx + y * sy, sizeof v);
                    // The offsets of the axes add up to one float position. Integer pixels up to
                    // 16 bits convert to float exactly.
                    m_spectrum[ix[std::size_t(x)] + iy[std::size_t(y)] + iz[std::size_t(z)]] = static_cast<float>(v);
                }
        }
    }

    // Memory from fftwf_malloc has the alignment FFTW's vector code expects and has to be returned
    // with fftwf_free, as the destructor does. A null result becomes an exception.
    static float* Allocate(std::uint64_t complexCount) {
        auto* p = static_cast<float*>(fftwf_malloc(sizeof(float) * 2 * complexCount));
        if (p == nullptr) Fail("TELV::CFilterOrientations::Compute", "Error in memory allocation for FFT ");
        AdviseHugePages(p, sizeof(float) * 2 * complexCount, std::uint64_t(8) << 20);
        return p;
    }
    // exp(-(A k^2 + B k + C)/2) along a row of equally spaced k (but for a
    // wrapped last entry): exp(-C/2) quad(k) times a geometric sequence,
    // renewed every 64 steps and wherever the spacing changes.
    static void Row(const std::vector<double>& k, const std::vector<double>& quad, double A, double B, double C,
                    std::vector<double>& h) {
        const std::size_t n = k.size();
        // With each exponent below 300, the product of two factors stays within exp(-600) and
        // exp(600), inside the range of double. Larger values take the direct formula. The
        // condition is written as a negation so that NaN goes there too, and rows shorter than 2
        // do so because k[1] is read below.
        if (!(std::abs(0.5 * B) < 300.0 && std::abs(0.5 * C) < 300.0 && std::abs(0.5 * A) < 300.0) || n < 2) {
            for (std::size_t i = 0; i < n; ++i) h[i] = std::exp(-0.5 * (A * k[i] * k[i] + B * k[i] + C));
            return;
        }
        const double e = std::exp(-0.5 * C);
        const double step = k[1] - k[0];
        // Moving one step in k multiplies exp(-B k / 2) by this constant, which replaces an
        // exponential per entry by a multiplication.
        const double g = std::exp(-0.5 * B * step);
        double lin = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // At i = 0 the first test is true, so k[i - 1] is not read before the start. The
            // second test catches the jump from 0.75 to -1 at the end of an even axis. It compares
            // exactly, so a spacing that differs by rounding also triggers it; that costs an
            // exponential but does not harm the value.
            if (i % 64 == 0 || k[i] - k[i - 1] != step) lin = std::exp(-0.5 * B * k[i]);
            else lin *= g;
            h[i] = e * lin * quad[i];
        }
    }

    int m_dim;
    std::int64_t m_p;
    // Padded extents in array order: x, y, z in 3-D, but x, 1, y in 2-D.
    std::int64_t m_L[3];
    // Length of a row of the halved axis, in complex values and in floats.
    std::int64_t m_nc = 0, m_np = 0;
    // Holds the padded image while the constructor runs and its half spectrum afterwards; Filter
    // only reads it.
    float* m_spectrum = nullptr;
    // Belongs to the current direction: first filter times spectrum, then the unscaled response.
    float* m_work = nullptr;
    std::unique_ptr<Algo::CPlaneSweepFft> m_backward;
    std::vector<double> m_kappa[3];
    float m_scale = 1.0f;
};

}  // namespace

// ---------------------------------------------------------------- class

CFilterOrientations::CFilterOrientations(float sigmaMajor, float sigmaMinor, const char* name, const IObject* parent)
    : CAlgorithm(name, parent), m_dSigmaMajor(sigmaMajor), m_dSigmaMinor(sigmaMinor) {
    // The border is twice the larger sigma, rounded to the nearest integer: 4 gives 8, and 1.3
    // gives 2.6 + 0.5 = 3.1, cut to 3. It keeps the periodic transform from mixing opposite edges
    // of the image.
    const float m = sigmaMinor > sigmaMajor ? sigmaMinor : sigmaMajor;
    m_nPadding = static_cast<int>(m * 2.0f + 0.5f);
}

CFilterOrientations::~CFilterOrientations() {
    // The object owns all four. Deleting a null pointer does nothing, so an object that has not
    // run Compute needs no special case.
    delete m_pDiag;
    delete m_pDirections;
    delete m_pIndices;
    delete m_pBestResponse;
}

// The accepted range matches the ids that ResolutionIdToString names; a new resolution has to be
// added to both.
bool CFilterOrientations::IsValidResolutionId(int id) const { return id >= 0 && id <= 2; }

std::string CFilterOrientations::ResolutionIdToString(int id) {
    switch (id) {
        case 0: return "coarse";
        case 1: return "medium";
        case 2: return "fine";
        default: return "invalid";
    }
}

// ---------------------------------------------------------------- filter bank

void CFilterOrientations::SetupDiag(int dimension) {
    // The pointer is cleared between delete and new, so that a throwing allocation does not leave
    // a dangling pointer for the destructor. A reference to the old matrix is invalid after this
    // call.
    delete m_pDiag;
    m_pDiag = nullptr;
    auto* d = new CMatrix<double>(std::size_t(dimension), std::size_t(dimension));
    // The diagonal holds variances. The first entry belongs to the filter's long axis, matching
    // the first column of ConstructBase.
    m_pDiag = d;
    (*d)(0, 0) = m_dSigmaMajor * m_dSigmaMajor;
    (*d)(0, 1) = 0.0;
    (*d)(1, 0) = 0.0;
    (*d)(1, 1) = m_dSigmaMinor * m_dSigmaMinor;
    // The third axis repeats the minor variance, which makes the filter rotationally symmetric
    // about its direction.
    if (dimension == 3) {
        (*d)(0, 2) = (*d)(1, 2) = (*d)(2, 0) = (*d)(2, 1) = 0.0;
        (*d)(2, 2) = m_dSigmaMinor * m_dSigmaMinor;
    }
}

namespace {

// Sigma = R D R' of the direction.
std::unique_ptr<CMatrix<double>> Covariance(const double* u, int dim, const IMatrix<double>& diag) {
    std::unique_ptr<CMatrix<double>> r(ConstructBase(u, dim));
    // Copies R before it is transposed in place below, since both R and its transpose enter the
    // product. The result equals minor^2 I + (major^2 - minor^2) u u': with sigmas 4 and 1 and u =
    // (0, 0, 1) it is diag(1, 1, 16). A frequency kappa of 0.5 along u is then damped to exp(-2) =
    // 0.135, one across it only to exp(-0.125) = 0.88.
    auto sigma = std::make_unique<CMatrix<double>>(*r);
    *sigma *= diag;
    r->Transpose();
    *sigma *= *r;
    return sigma;
}

// exp(-q/2) along one row of the filter, q = kappa' S kappa. For fixed y and
// z, q = A kx^2 + B kx + C with kx = (x - h)/h, so the row is
// exp(-C/2) exp(-B/2 kx) exp(-A/2 kx^2): a table over x times a geometric
// sequence times a constant, one exponential per row instead of one per
// pixel (the product agrees with the direct exponential to about 1e-15
// relative). Rows whose factors could leave the double range are computed
// directly.
class CFilterRow {
public:
    // Prepares what the rows of one filter share: the matrix and the table of the quadratic term.
    // The vector kx is kept by reference and must outlive the object.
    CFilterRow(const double s[3][3], const std::vector<double>& kx, int dim) : m_kx(kx), m_dim(dim) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m_s[i][j] = s[i][j];
        m_quad.resize(kx.size());
        for (std::size_t x = 0; x < kx.size(); ++x) m_quad[x] = std::exp(-0.5 * s[0][0] * kx[x] * kx[x]);
        // The inverse of the spacing in kx. It is 0 for a single pixel, which sends Row to the
        // direct formula and avoids a division by zero.
        m_h = kx.size() > 1 ? static_cast<double>(kx.size() / 2) : 0.0;
    }
    // Fills h[x] for the row of (ky, kz).
    void Row(double ky, double kz, double* h) const {
        // Collects the terms linear in kx, and below the terms without it, for a symmetric matrix.
        // In 2-D everything with kz drops out.
        const double b = 2.0 * (m_s[0][1] * ky + (m_dim == 3 ? m_s[0][2] * kz : 0.0));
        double c = m_s[1][1] * ky * ky;
        if (m_dim == 3) c += 2.0 * m_s[1][2] * ky * kz + m_s[2][2] * kz * kz;
        const std::size_t n = m_kx.size();
        // The limit of 300 per exponent keeps the product of two factors inside the range of
        // double. A NaN makes the comparisons false and therefore also leads to the direct
        // formula.
        const bool safe = m_h > 0 && std::abs(0.5 * b) < 300.0 && std::abs(0.5 * c) < 300.0 &&
                          std::abs(0.5 * m_s[0][0]) < 300.0;
        if (!safe) {
            for (std::size_t x = 0; x < n; ++x) {
                const double a = m_kx[x];
                double q;
                if (m_dim == 3) {
                    // Multiplies the full quadratic form out, first the row vector times the
                    // matrix, then times the vector, and takes one exponential per pixel.
                    const double t0 = a * m_s[0][0] + ky * m_s[1][0] + kz * m_s[2][0];
                    const double t1 = a * m_s[0][1] + ky * m_s[1][1] + kz * m_s[2][1];
                    const double t2 = a * m_s[0][2] + ky * m_s[1][2] + kz * m_s[2][2];
                    q = t0 * a + t1 * ky + t2 * kz;
                } else {
                    const double t0 = a * m_s[0][0] + ky * m_s[1][0];
                    const double t1 = a * m_s[0][1] + ky * m_s[1][1];
                    q = t0 * a + t1 * ky;
                }
                h[x] = std::exp(-0.5 * q);
            }
            return;
        }
        // exp(-b/2 kx) = exp(b/2) g^x with g = exp(-b / (2 h)); renewed every
        // 16 steps to keep the product's rounding small.
        const double e = std::exp(-0.5 * c);
        const double g = std::exp(-0.5 * b / m_h);
        for (std::size_t x0 = 0; x0 < n; x0 += 16) {
            // Each block starts from a fresh exponential, so rounding errors build up over at most
            // 15 multiplications.
            double lin = std::exp(-0.5 * b * m_kx[x0]);
            const std::size_t end = std::min(n, x0 + 16);
            for (std::size_t x = x0; x < end; ++x, lin *= g) h[x] = e * lin * m_quad[x];
        }
    }

private:
    const std::vector<double>& m_kx;
    int m_dim;
    double m_s[3][3];
    double m_h = 0;
    std::vector<double> m_quad;
};

// The filter of one direction written into a complex image, (H, 0) per
// pixel; with a spectrum given, the product of the filter with the spectrum
// instead (the multiplication visitor's arithmetic, pixel by pixel).
void FillMask(IImage& target, const double* u, int dim, const IMatrix<double>& diag, const char* function,
              const IImage* spectrum = nullptr) {
    // The target has to be complex because pixels are written as pairs of floats. diag must
    // already have the dimension dim, which the callers ensure through SetupDiag.
    if (target.Type() != IMAGE_COMPLEX_F)
        Fail(function, TypeMessage("Type mismatch, expecting a complex image, but got image type '%1'.", target).c_str());
    const auto sigma = Covariance(u, dim, diag);
    double s[3][3] = {};
    for (int i = 0; i < dim; ++i)
        for (int j = 0; j < dim; ++j) s[i][j] = (*sigma)(std::size_t(i), std::size_t(j));
    const CSize& n = target.Size();
    // Both images are centred spectra, so the kappa tables run from the negative end with zero in
    // the middle, unlike the tables in the filter bank. In 2-D kz has a single entry.
    const auto kx = Kappa(n[0]), ky = Kappa(n[1]), kz = Kappa(dim == 3 ? n[2] : 1);
    const CFilterRow rows(s, kx, dim);
    std::vector<double> h(static_cast<std::size_t>(n[0]));
    std::vector<float> hf(static_cast<std::size_t>(n[0]));
    std::unique_ptr<IImage::IAccess> access(target.CreateAccess(false));
    // Null when only the filter itself is wanted; the loops below use this to tell the two modes
    // apart.
    std::unique_ptr<const IImage::IAccess> spectral(spectrum ? spectrum->CreateAccess(false) : nullptr);
    const visitors::CMult<cfloat, cfloat> mult;
    for (std::int64_t z = 0; z < (dim == 3 ? n[2] : 1); ++z) {
        CPlane<IImage::IAccess> plane(*access, n, z, IImage::IAccess::MODE_WRITE);
        std::unique_ptr<CPlane<const IImage::IAccess>> in;
        // Acquired with the extents of the target, so the spectrum has to have the same size;
        // FilterImageFourier checks that beforehand.
        if (spectral) in = std::make_unique<CPlane<const IImage::IAccess>>(*spectral, n, z, IImage::IAccess::MODE_READ);
        const std::int64_t sx = plane.Stride()[0], sy = plane.Stride()[1];
        const std::int64_t ix = in ? in->Stride()[0] : 0, iy = in ? in->Stride()[1] : 0;
        const std::int64_t nx = n[0], ny = n[1];
        for (std::int64_t y = 0; y < ny; ++y) {
            rows.Row(ky[std::size_t(y)], dim == 3 ? kz[std::size_t(z)] : 0.0, h.data());
            unsigned char* row = plane.Ptr() + y * sy;
            if (in) {
                const unsigned char* src = in->Ptr() + y * iy;
                for (std::int64_t x = 0; x < nx; ++x) hf[std::size_t(x)] = SaturatedFloat(h[std::size_t(x)]);
                // Only when the pixels of both rows lie next to each other can the rows be treated
                // as plain arrays.
                if (sx == sizeof(cfloat) && ix == sizeof(cfloat)) {
                    // Rows of adjacent pixels: a loop the compiler can vectorise.
                    const cfloat* b = reinterpret_cast<const cfloat*>(src);
                    cfloat* out = reinterpret_cast<cfloat*>(row);
                    bool finite = true;
                    for (std::int64_t x = 0; x < nx; ++x) {
                        const float re = b[x].real(), im = b[x].imag();
                        finite &= (re - re == 0.0f) & (im - im == 0.0f);
                        out[x] = cfloat(hf[std::size_t(x)] * re - 0.0f * im, 0.0f * re + hf[std::size_t(x)] * im);
                    }
                    // If a value was not finite, control falls through and the loop below writes
                    // the whole row again, leaving those values to the visitor.
                    if (finite) continue;
                }
                for (std::int64_t x = 0; x < nx; ++x) {
                    cfloat v(hf[std::size_t(x)], 0.0f), b;
                    std::memcpy(&b, src + x * ix, sizeof b);
                    if (std::isfinite(b.real()) && std::isfinite(b.imag())) {
                        // The visitor's four products, none of which can leave the
                        // float range here (0 <= H <= 1).
                        const float hr = v.real();
                        v = cfloat(hr * b.real() - 0.0f * b.imag(), 0.0f * b.real() + hr * b.imag());
                    } else {
                        mult(v, b);
                    }
                    std::memcpy(row + x * sx, &v, sizeof v);
                }
            } else {
                for (std::int64_t x = 0; x < nx; ++x) {
                    // Without a spectrum the pixel is the filter value itself, with an imaginary
                    // part of zero.
                    const cfloat v(SaturatedFloat(h[std::size_t(x)]), 0.0f);
                    std::memcpy(row + x * sx, &v, sizeof v);
                }
            }
        }
    }
}

}  // namespace

// Reads m_pDiag without creating it: SetupDiag(2) has to run first, or there is no matrix to
// dereference.
void CFilterOrientations::FillFilterMask2(IImage& target, const double* direction) {
    FillMask(target, direction, 2, *m_pDiag, "TELV::CFilterOrientations::FillFilterMask2");
}

// The 3-D counterpart, which needs SetupDiag(3) beforehand; a matrix left from a 2-D run has too
// few entries.
void CFilterOrientations::FillFilterMask3(IImage& target, const double* direction) {
    FillMask(target, direction, 3, *m_pDiag, "TELV::CFilterOrientations::FillFilterMask3");
}

void CFilterOrientations::FilterImageFourier(IImage& result, IImage& filter, const IImage& spectrum,
                                             const double* direction) {
    // Result and filter are both overwritten. Afterwards the filter image holds the product of
    // filter and spectrum, not the filter.
    const char* const function = "TELV::CFilterOrientations::FilterImageFourier";
    if (spectrum.Type() != IMAGE_COMPLEX_F || filter.Type() != IMAGE_COMPLEX_F || result.Type() != IMAGE_GREY_F)
        Fail(function, "Filtering in Fourier domain requires images of type GREY_F and COMPLEX_F.");
    const int dim = static_cast<int>(result.Size().Dim());
    if (dim != 2 && dim != 3) Fail(function, "This function filters 2D and 3D images, only.");
    // Rebuilt for the dimension at hand, so a matrix left by an earlier image of another dimension
    // is not reused.
    SetupDiag(dim);
    // The filter of FillFilterMask2/3 and its product with the spectrum, in
    // one pass over the images.
    if (!(filter.Size() == spectrum.Size())) Fail(function, "Filter and spectrum images must have the same size.");
    FillMask(filter, direction, dim, *m_pDiag,
             dim == 2 ? "TELV::CFilterOrientations::FillFilterMask2" : "TELV::CFilterOrientations::FillFilterMask3",
             &spectrum);
    // The response still has its padded extents; AssignToMaximum removes the border when it reads
    // it.
    m_FourierTransformation.InverseFft(result, filter, nullptr);
}

// ---------------------------------------------------------------- threshold

double CFilterOrientations::ComputeThreshold(const IImage& image, double factor) {
    // Finds Otsu's threshold and scales it by the factor. Integer and float images differ in what
    // gets scaled, as the branches show.
    const IImage::CType& type = image.Type();
    std::vector<std::uint64_t> histogram;
    // Integer images: one histogram bin per value.
    using IntegerTypes =
        PixelTypeSet<StPixelCase<IMAGE_GREY_8, std::uint8_t>, StPixelCase<IMAGE_GREY_16, std::uint16_t>>;
    if (IsPixelTypeIn<IntegerTypes>(type)) {
        CPointOperations ops;
        DispatchPixelType<IntegerTypes>(type, [&](auto tag) {
            using T = typename decltype(tag)::type;
            // One bin per possible value, 256 or 65536, so the bin number found is itself a grey
            // value and needs no conversion.
            visitors::CAnalyzerHistogram<T> h{std::size_t(1) << (8 * sizeof(T)), &histogram};
            Walk::VisitImageData<const T>(image, h, ops.Progress());
        });
        // The factor scales the whole grey value: a threshold of 100 with factor 1.05 becomes 105.
        return static_cast<double>(COtsu::CalculateThreshold(histogram)) * factor;
    }
    if (type == IMAGE_GREY_F) {
        // Float images take two passes, because the limits of the 256 bins are known only after
        // the extremes have been found.
        visitors::CAnalyzerMinMax<float> mm;
        {
            CPointOperations ops;
            Walk::VisitImageData<const float>(image, mm, ops.Progress());
        }
        const float lo = mm.m_min, hi = mm.m_max;
        visitors::CAnalyzerHistogram<float> h(histogram, lo, hi, 256);
        {
            CPointOperations ops;
            Walk::VisitImageData<const float>(image, h, ops.Progress());
        }
        const std::uint64_t t = COtsu::CalculateThreshold(histogram);
        const float fraction = static_cast<float>(t) / 256.0f;
        const float range = hi - lo;
        // The factor scales only the distance above the minimum. With lo = 10, hi = 74 and t = 64
        // the fraction is 0.25, and factor 1.05 gives 10 + 0.25 * 1.05 * 64 = 26.8. If all pixels
        // are equal the range is 0 and the result is lo.
        return static_cast<double>(fraction) * factor * static_cast<double>(range) + static_cast<double>(lo);
    }
    Fail("TELV::CFilterOrientations::ComputeThreshold",
         TypeMessage("Not implemented for this image type '%1'.", image).c_str());
}

// ---------------------------------------------------------------- assignment and queries

void CFilterOrientations::AssignToMaximum(IImage& indices, IImage& best, const IImage& response, int row) {
    // Same rule as in the filter bank, applied to a response image that still carries the border.
    // The row number is clamped to a byte.
    const unsigned char index = row < 0 ? 0 : row > 255 ? 255 : static_cast<unsigned char>(row);
    const std::int64_t p = m_nPadding;
    std::unique_ptr<IImage::IAccess> ia(indices.CreateAccess(false)), ba(best.CreateAccess(false));
    std::unique_ptr<const IImage::IAccess> ra(response.CreateAccess(false));
    const CSize& n = indices.Size();
    const bool three = n.Dim() == 3;
    const std::int64_t nx = n[0], ny = n[1];
    for (std::int64_t z = 0; z < Planes(n); ++z) {
        CPlane<IImage::IAccess> ip(*ia, n, z, IImage::IAccess::MODE_READWRITE);
        CPlane<IImage::IAccess> bp(*ba, best.Size(), z, IImage::IAccess::MODE_READWRITE);
        // Skips the border in z for a 3-D response; a 2-D response has only plane 0.
        CPlane<const IImage::IAccess> rp(*ra, response.Size(), three ? z + p : 0, IImage::IAccess::MODE_READ);
        const std::int64_t is[2] = {ip.Stride()[0], ip.Stride()[1]}, bs[2] = {bp.Stride()[0], bp.Stride()[1]},
                           rs[2] = {rp.Stride()[0], rp.Stride()[1]};
        for (std::int64_t y = 0; y < ny; ++y) {
            unsigned char* irow = ip.Ptr() + y * is[1];
            unsigned char* brow = bp.Ptr() + y * bs[1];
            // Starts p rows and p pixels into the response, so that x = 0 in all three rows is the
            // same image pixel.
            const unsigned char* rrow = rp.Ptr() + (y + p) * rs[1] + p * rs[0];
            for (std::int64_t x = 0; x < nx; ++x) {
                float r, b;
                std::memcpy(&r, rrow + x * rs[0], sizeof r);
                std::memcpy(&b, brow + x * bs[0], sizeof b);
                // A tie keeps the earlier direction. The best image therefore needs a starting
                // value below the expected responses before the first call.
                if (r > b) {
                    irow[x * is[0]] = index;
                    std::memcpy(brow + x * bs[0], &r, sizeof r);
                }
            }
        }
    }
}

bool CFilterOrientations::GetBestResponse(IImage& target) const {
    // Compute sets all three result pointers together, so testing two of them also covers
    // m_pBestResponse. Without a result the target stays untouched.
    if (m_pIndices == nullptr || m_pDirections == nullptr) return false;
    const char* const function = "TELV::CFilterOrientations::GetBestResponse";
    if (target.Type() != IMAGE_GREY_F)
        Fail(function, TypeMessage("Responses are stored in float images, but got type '%1'.", target).c_str());
    if (!(target.Size() == m_pBestResponse->Size()))
        Fail(function, "Buffer for responses must have same size as the original image.");
    visitors::CCopy<float> copy;
    CPointOperations ops;
    // Copies the responses of all pixels, including those whose index was masked out, because
    // masking changes the index image only.
    const IImage& source = *m_pBestResponse;
    Walk::VisitImageData<float, const float>(target, source, copy, ops.Progress());
    return true;
}

bool CFilterOrientations::BestOrientation(IMatrix<double>& vector, const CPos& position) const {
    // Without a result the method returns false and leaves the vector as it is, just as for a
    // masked pixel further down.
    if (m_pDirections == nullptr || m_pIndices == nullptr) return false;
    const char* const function = "TELV::CFilterOrientations::BestOrientation";
    if (vector.Cols() != 1) Fail(function, "Expecting a column vector.");
    // Columns of the direction table are coordinates, so their number is the dimension of the
    // analysed image.
    if (vector.Rows() != m_pDirections->Cols())
        Fail(function, CString("Vector (%1-dim) does not conform to image dimension (%2).")
                           .Arg(static_cast<long long>(vector.Rows()), 0)
                           .Arg(static_cast<long long>(m_pDirections->Cols()), 0));
    std::uint32_t k;
    {
        const IImage& indices = *m_pIndices;
        std::unique_ptr<const IImage::IAccess> access(indices.CreateAccess(true));
        CPixel pixel = access->Pixel(position);
        k = pixel.ChannelDWord(0);
    }
    // 255 marks an excluded pixel and is no row of the table, so it must be caught before the
    // lookup.
    if (k == 255) return false;
    for (std::size_t i = 0; i < m_pDirections->Cols(); ++i) vector(i, 0) = (*m_pDirections)(k, i);
    return true;
}

bool CFilterOrientations::GetOrientations(IImage& colatitude, IImage& longitude) const {
    if (m_pIndices == nullptr || m_pDirections == nullptr) return false;
    const char* const function = "TELV::CFilterOrientations::GetOrientations";
    if (colatitude.Type() != IMAGE_GREY_F)
        Fail(function, TypeMessage("Colatitude angles are stored in float images, but got type '%1'.", colatitude).c_str());
    if (longitude.Type() != IMAGE_GREY_F)
        Fail(function, TypeMessage("Longitude angles are stored in float images, but got type '%1'.", longitude).c_str());
    if (!(colatitude.Size() == longitude.Size())) Fail(function, "Angle buffers must have the same size.");
    // Beyond the analysed image the angle images are left as they are.
    const CSize& n = colatitude.Size();
    const CSize& ni = m_pIndices->Size();
    // Together with the check above, this makes all three images equal in size, so one set of
    // coordinates serves them in the loop.
    if (!(n == ni)) Fail(function, "Angle buffers must have the same size as the analysed image.");
    const bool three = m_pDirections->Cols() == 3;
    const IImage& indices = *m_pIndices;
    std::unique_ptr<const IImage::IAccess> ia(indices.CreateAccess(false));
    CAcquiredRegion ca(colatitude, IImage::IAccess::MODE_READWRITE), la(longitude, IImage::IAccess::MODE_READWRITE);
    const CSize &cs = ca->Stride(), &ls = la->Stride();
    for (std::int64_t z = 0; z < Planes(n); ++z) {
        CPlane<const IImage::IAccess> ip(*ia, ni, z, IImage::IAccess::MODE_READ);
        for (std::int64_t y = 0; y < n[1]; ++y)
            for (std::int64_t x = 0; x < n[0]; ++x) {
                const unsigned char k = ip.Ptr()[x * ip.Stride()[0] + y * ip.Stride()[1]];
                // Excluded pixels get -1 in both images, outside the range of a colatitude.
                // CEstimationBeta::testbeta skips pixels with a polar angle of -1, so the maps can
                // be handed to it directly.
                float c = -1.0f, l = -1.0f;
                if (k != 255) {
                    if (three) {
                        // Angles are in radians, from 0 to pi for the colatitude and -pi to pi for
                        // the longitude. Direction (0, 1, 0) gives 1.571 for both.
                        c = SaturatedFloat(std::acos((*m_pDirections)(k, 2)));
                        l = SaturatedFloat(std::atan2((*m_pDirections)(k, 1), (*m_pDirections)(k, 0)));
                    } else {
                        // In 2-D one angle to the x axis describes the direction, and the
                        // longitude keeps its -1 at every pixel.
                        c = SaturatedFloat(std::acos((*m_pDirections)(k, 0)));
                    }
                }
                const std::int64_t zo = n.Dim() == 3 ? z : 0;
                std::memcpy(ca->Ptr() + x * cs[0] + y * cs[1] + zo * cs[2], &c, sizeof c);
                std::memcpy(la->Ptr() + x * ls[0] + y * ls[1] + zo * ls[2], &l, sizeof l);
            }
    }
    return true;
}

long long CFilterOrientations::OrientationTensor(IMatrix<double>& tensor, const CBox& box) const {
    // Averages d d' over the unmasked pixels of the box and returns how many there were. The sign
    // of a direction cancels in the product, so d and -d count the same.
    if (m_pIndices == nullptr || m_pDirections == nullptr) return 0;
    const char* const function = "TELV::CFilterOrientations::OrientationTensor";
    if (m_pIndices->Type() != IMAGE_GREY_8)
        Fail(function, TypeMessage("Orientation indices should be stored in a 8bit image, but got type '%1'.", *m_pIndices).c_str());
    const std::size_t dim = m_pDirections->Cols();
    if (dim == 3 && (tensor.Rows() != 3 || tensor.Cols() != 3))
        Fail(function, CString("3D-orientation tensor must be a 3x3 matrix (but it is %1 x %2).")
                           .Arg(static_cast<long long>(tensor.Rows()), 0)
                           .Arg(static_cast<long long>(tensor.Cols()), 0));
    if (dim == 2 && (tensor.Rows() != 2 || tensor.Cols() != 2))
        Fail(function, CString("2D-orientation tensor must be a 2x2 matrix (but it is %1 x %2).")
                           .Arg(static_cast<long long>(tensor.Rows()), 0)
                           .Arg(static_cast<long long>(tensor.Cols()), 0));
    // Cleared before any early return below, so a box without usable pixels yields a zero tensor
    // and not old values.
    for (std::size_t i = 0; i < tensor.Rows(); ++i)
        for (std::size_t j = 0; j < tensor.Cols(); ++j) tensor(i, j) = 0.0;
    const CSize& n = m_pIndices->Size();
    const CPos p0 = box.Point0(), p1 = box.Point1();
    std::int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        const bool used = a < 2 || dim == 3;
        // The corners may come in any order. The upper limit is exclusive, and an axis without
        // extent still covers one layer: corners (2, 2) and (5, 2) select x = 2 to 4 and y = 2. In
        // 2-D the third axis runs from 0 to 1.
        lo[a] = used ? std::min(p0[a], p1[a]) : 0;
        hi[a] = used ? std::max(p0[a], p1[a]) : 0;
        const std::int64_t extent = a < int(n.Dim()) ? n[a] : 1;
        lo[a] = std::max<std::int64_t>(lo[a], 0);
        hi[a] = std::min<std::int64_t>(hi[a], extent);
        if (hi[a] <= lo[a]) hi[a] = lo[a] + 1;
    }
    // A box beyond the image visits nothing.
    for (int a = 0; a < 3; ++a)
        if (lo[a] >= (a < int(n.Dim()) ? n[a] : 1)) return 0;
    const IImage& indices = *m_pIndices;
    std::unique_ptr<const IImage::IAccess> access(indices.CreateAccess(false));
    long long count = 0;
    double sum[3][3] = {};
    std::vector<double> d(dim);
    for (std::int64_t z = lo[2]; z < hi[2]; ++z) {
        const CHeldRegion plane(*access, n.Dim() == 3 ? CPos(lo[0], lo[1], z) : CPos(lo[0], lo[1]),
                                n.Dim() == 3 ? CPos(hi[0] - 1, hi[1] - 1, z) : CPos(hi[0] - 1, hi[1] - 1),
                                IImage::IAccess::MODE_READ);
        const CSize& st = access->Stride();
        // Only the box is acquired, so pixel offsets count from its lower corner and not from the
        // image's origin.
        for (std::int64_t y = 0; y < hi[1] - lo[1]; ++y)
            for (std::int64_t x = 0; x < hi[0] - lo[0]; ++x) {
                const unsigned char k = access->Ptr()[x * st[0] + y * st[1]];
                if (k == 255) continue;
                for (std::size_t i = 0; i < dim; ++i) d[i] = (*m_pDirections)(k, i);
                // Summed in a plain array in double and copied to the tensor once, after the
                // loops.
                for (std::size_t i = 0; i < dim; ++i)
                    for (std::size_t j = 0; j < dim; ++j) sum[i][j] += d[i] * d[j];
                ++count;
            }
    }
    for (std::size_t i = 0; i < dim; ++i)
        for (std::size_t j = 0; j < dim; ++j) tensor(i, j) = sum[i][j];
    // Divides only if there was a pixel. For unit directions the trace of the mean is 1: half the
    // pixels along x and half along y give diag(0.5, 0.5).
    if (count > 0) tensor *= 1.0 / static_cast<double>(count);
    return count;
}

bool CFilterOrientations::OrientationHistogram(CValueMap& histogram) const {
    // Returns before the map is cleared, so without a result its earlier contents survive.
    if (m_pIndices == nullptr || m_pDirections == nullptr) return false;
    const char* const function = "TELV::CFilterOrientations::OrientationHistogram";
    if (m_pIndices->Type() != IMAGE_GREY_8)
        Fail(function, TypeMessage("Orientation indices should be stored in a 8bit image, but got type '%1'.", *m_pIndices).c_str());
    histogram.Clear();
    std::vector<std::uint64_t> counts;
    {
        // One bin for each value a byte can take, so bin i counts the pixels whose best direction
        // is row i.
        visitors::CAnalyzerHistogram<unsigned char> h{256, &counts};
        CPointOperations ops;
        const IImage& indices = *m_pIndices;
        Walk::VisitImageData<const unsigned char>(indices, h, ops.Progress());
    }
    // Rows end at 254, so 255 bins are enough for the lookups below.
    if (counts.size() < 255)
        Fail(function, CString("Histogram of orientations had only %1 entries.").Arg(static_cast<long long>(counts.size()), 0));
    // Each direction gets an entry, also with a count of 0. Masked pixels sit in bin 255, which no
    // row refers to, so the counts add up to the unmasked pixels only.
    for (std::size_t i = 0; i < m_pDirections->Rows(); ++i) {
        auto* entry = new CValueVector();
        // The coordinates come first and the count last: x, y, z, count in 3-D, so the count's
        // position depends on the dimension.
        entry->Resize(m_pDirections->Cols() + 1, true);
        for (std::size_t j = 0; j < m_pDirections->Cols(); ++j)
            entry->SetEntry(CValue_Key(static_cast<std::uint64_t>(j)), new CValueDouble((*m_pDirections)(i, j)));
        entry->SetEntry(CValue_Key(static_cast<std::uint64_t>(m_pDirections->Cols())),
                        new CValueLong(static_cast<std::int32_t>(counts[i])));
        histogram.SetEntry(CValue_Key(static_cast<int>(i)), entry);
    }
    return true;
}

// ---------------------------------------------------------------- masking and padding

void CFilterOrientations::MaskOutOrientations(IImage& indices, const IImage& grey, double threshold,
                                              unsigned char marker) {
    // Picks MarkBelow for the pixel type of the grey image. Sizes are not compared here; Compute
    // passes an index image made with the size of the input.
    DispatchPixelTypeOr<GreyTypes>(
        grey.Type(), [&](auto tag) { MarkBelow<typename decltype(tag)::type>(indices, grey, threshold, marker); },
        [&] {
            Fail("TELV::CFilterOrientations::MaskOutOrientations",
                 TypeMessage("Not implemented for this image type '%1'.", grey).c_str());
        });
}

void CFilterOrientations::MaskOutOrientations(IImage& indices, const IImage& mask, unsigned char marker) {
    const char* const function = "TELV::CFilterOrientations::MaskOutOrientations";
    // The typed loop runs over the index image and reads the mask at the same coordinates, so the
    // sizes must agree before it starts.
    if (!(mask.Size() == indices.Size())) Fail(function, "Mask and orientation images must have compatible sizes.");
    DispatchPixelTypeOr<PixelTypes::Masks>(
        mask.Type(),
        [&](auto tag) { typed_MaskOutOrientations<typename decltype(tag)::type>(indices, mask, marker); },
        [&] { Fail(function, "Mask image must be BINARY_FG or BOOL."); });
}

IImage* CFilterOrientations::PadZeros(const IImage& input) {
    // Returns a new image owned by the caller, larger by the padding on every side: 10 x 10 with
    // padding 8 becomes 26 x 26, and pixel (0, 0) moves to (8, 8).
    const CSize& n = input.Size();
    const std::int32_t p = m_nPadding;
    const CSize padded = n.Dim() == 2 ? CSize(std::int32_t(n[0]) + 2 * p, std::int32_t(n[1]) + 2 * p)
                                      : CSize(std::int32_t(n[0]) + 2 * p, std::int32_t(n[1]) + 2 * p,
                                              std::int32_t(n[2]) + 2 * p);
    std::unique_ptr<IImage> out = NewImage(input.Type(), padded);
    DispatchPixelTypeOr<GreyTypes>(
        input.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            {
                visitors::CInitializer<T> zero;
                // The whole image is set to zero first, since the copy below reaches only the
                // inner part.
                zero.m_value = T(0);
                CPointOperations ops;
                Walk::VisitImageData<T>(*out, zero, ops.Progress());
            }
            std::unique_ptr<IImage::IAccess> oa(out->CreateAccess(false));
            std::unique_ptr<const IImage::IAccess> ia(input.CreateAccess(false));
            for (std::int64_t z = 0; z < Planes(n); ++z) {
                // Acquired for reading as well as writing, because only the inner pixels are
                // replaced and the zero border in the same plane has to survive.
                CPlane<IImage::IAccess> op(*oa, padded, n.Dim() == 3 ? z + p : 0, IImage::IAccess::MODE_READWRITE);
                CPlane<const IImage::IAccess> ip(*ia, n, z, IImage::IAccess::MODE_READ);
                for (std::int64_t y = 0; y < n[1]; ++y)
                    for (std::int64_t x = 0; x < n[0]; ++x)
                        std::memcpy(op.Ptr() + (x + p) * op.Stride()[0] + (y + p) * op.Stride()[1],
                                    ip.Ptr() + x * ip.Stride()[0] + y * ip.Stride()[1], sizeof(T));
            }
        },
        [&] {
            Fail("TELV::CFilterOrientations::PadZeros", TypeMessage("Not implemented for this image type '%1'.", input).c_str());
        });
    // Ownership leaves the unique_ptr only here, so an exception before this point frees the
    // image.
    return out.release();
}

// ---------------------------------------------------------------- Compute

void CFilterOrientations::Compute(const IImage& input, EOrientationResolution resolution, const IImage* mask) {
    // The arguments are checked before anything is allocated. An invalid call throws and leaves
    // the results of an earlier run in place.
    const char* const function = "TELV::CFilterOrientations::Compute";
    const CSize& size = input.Size();
    const int dim = static_cast<int>(size.Dim());
    if (dim != 2 && dim != 3) Fail(function, "Only implemented for 2d and 3d images.");
    // The filter bank ignores unknown pixel types silently, so this check is what turns them into
    // an error.
    if (!IsPixelTypeIn<GreyTypes>(input.Type()))
        Fail(function, TypeMessage("Not implemented for this input image type '%1'.", input).c_str());
    if (mask != nullptr) {
        if (mask->Type() != IMAGE_BINARY_FG)
            Fail(function, TypeMessage("Mask image type is '%1' but IMAGE_MONO_BINARY.", *mask).c_str());
        if (!(mask->Size() == size))
            Fail(function, CString("Input image and mask image sizes do not match: '%1' vs '%2'.")
                               .Arg(size.ToString().c_str())
                               .Arg(mask->Size().ToString().c_str()));
    }
    if (!IsValidResolutionId(resolution))
        Fail(function, CString("Invalid resolution id '%1'.").Arg(static_cast<long long>(resolution), 0));
    std::unique_ptr<IMatrix<double>> directions(Impl::StPointsOnSphere::GetPoints(resolution, dim));
    const std::size_t n = directions->Rows();
    // An index is stored in one byte and 255 marks excluded pixels, which leaves the rows 0 to
    // 254.
    if (n > 255) Fail(function, CString("Internal error: Cannot store more than %1 directions.").Arg(255LL, 0));
    SetupDiag(dim);
    // What the run needs at its peak: the two half-spectrum arrays, the index
    // and best-response images (and room for a padded copy of the input). A run that cannot fit is
    // refused before anything is allocated.
    {
        std::uint64_t padded = 1, voxels = 1, half = 1;
        for (int a = 0; a < dim; ++a) {
            const std::uint64_t e = std::uint64_t(size[a]) + 2 * std::uint64_t(std::max(m_nPadding, 0));
            padded *= e;
            voxels *= std::uint64_t(size[a]);
            // Follows the array layout of the filter bank: only the last axis is halved, e/2 + 1
            // complex values for an extent e.
            half *= a == dim - 1 ? e / 2 + 1 : e;
        }
        const std::uint64_t pixelBytes = input.Type() == IMAGE_GREY_8 ? 1 : input.Type() == IMAGE_GREY_16 ? 2 : 4;
        // A complex value takes 8 bytes; the 5 is one index byte plus a 4-byte float per pixel. An
        // 8-bit image of 512^3 with padding 8 has padded extents of 528 and needs 147 MB + 1182 MB
        // + 671 MB, about 2.0 GB.
        const std::uint64_t bytes = padded * pixelBytes + 2 * half * 8 + voxels * 5;
        if (bytes > Algo::AvailableMemory()) Fail(function, "Error in memory allocation for FFT ");
    }
    IProgress& progress = Progress();
    // The count has to match the calls of step() below: seven before the loop, one per direction,
    // two after it.
    progress.Start(static_cast<int>(n) + 9, "Computing local orientations...");
    if (progress.IsCanceled()) return;
    // Advances the progress and tells whether to go on. A cancelled run returns before the members
    // are replaced, so the previous results stay available.
    auto step = [&progress] {
        progress.Step(1, nullptr);
        return !progress.IsCanceled();
    };
    // The zero padding (PadZeros) and the forward transform go straight into
    // the filter bank's half spectrum: the padded image and the centred
    // spectrum image would only be read back.
    auto bank = std::make_unique<CFilterBank>(input, m_nPadding);
    // Two steps in a row stand for the padding and the forward transform, both done by the bank's
    // constructor; further paired calls below likewise keep the announced total.
    if (!step()) return;
    if (!step()) return;
    std::unique_ptr<IImage> indices = NewImage(IMAGE_GREY_8, size);
    if (!step()) return;
    std::unique_ptr<IImage> best = NewImage(IMAGE_GREY_F, size);
    if (!step()) return;
    // The work of the filter image and the response image (FilterImageFourier
    // and AssignToMaximum per direction) is done on FFTW's half spectrum by
    // the filter bank: its two arrays stand for the two work images.
    if (!step()) return;
    if (!step()) return;
    {
        visitors::CInitializer<float> minusOne;
        // Has to happen before the first Assign, which only stores a response that is greater than
        // the value already there.
        minusOne.m_value = -1.0f;
        CPointOperations ops;
        Walk::VisitImageData<float>(*best, minusOne, ops.Progress());
    }
    if (!step()) return;
    for (std::size_t i = 0; i < n; ++i) {
        if (progress.IsCanceled()) return;
        double u[3] = {(*directions)(i, 0), (*directions)(i, 1), dim == 3 ? (*directions)(i, 2) : 0.0};
        SetupDiag(dim);
        // Assign has to follow directly, as the bank keeps one response at a time and the next
        // Filter overwrites it.
        bank->Filter(*Covariance(u, dim, *m_pDiag));
        if (progress.IsCanceled()) return;
        // The loop index is the row in the direction table, which is how the queries later find
        // the direction again.
        bank->Assign(*indices, *best, static_cast<int>(i));
        if (!step()) return;
    }
    // Frees both transform arrays before the masking, which no longer needs them.
    bank.reset();
    if (!step()) return;
    // Without a mask, pixels darker than 1.05 times the Otsu threshold are excluded; with a mask
    // only the mask decides. This comes after the loop because Assign would overwrite the marker.
    if (mask == nullptr) MaskOutOrientations(*indices, input, ComputeThreshold(input, 1.05), 255);
    else MaskOutOrientations(*indices, *mask, 255);
    if (!step()) return;
    // Everything that can fail or be cancelled is over, so the old results are deleted only now
    // and the new ones take their place together. Indices and directions must stay a pair, since
    // an index has meaning only for the table it was computed with.
    delete m_pIndices;
    delete m_pDirections;
    delete m_pBestResponse;
    m_pIndices = indices.release();
    m_pDirections = directions.release();
    m_pBestResponse = best.release();
    progress.Finish();
}

}  // namespace TELV
