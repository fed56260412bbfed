/*
 * Finds a local axis for each foreground pixel of an 8-bit grey image from the second derivatives
 * of its smoothed copy, and sums these axes into orientation tensors. compute checks the input,
 * then runs compute_hessian, which fills the smoothed image and the derivative images, and
 * compute_directions, which turns them into angle maps with an SVD per pixel. The maps stay
 * members of the object: get lends them, release gives them away, and OrientationTensor reads them
 * back through SumTensor. Negative markers in the maps tell pixels without a direction from real
 * angles, and both the writing and the summing code depend on them.
 */
#include "ZarnFilterOrientations/HessianOrientations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Geometry/CBox.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageExtraction.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"
#include "ZarnFilter/CPartialDerivatives.h"
#include "ZarnFilter/CYoungVanVliet.h"
#include "ZarnFilterOrientations/FilterOrientations.h"
#include "ZarnNumeric/CMatrix.h"
#include "ZarnNumeric/CNumeric.h"

namespace TELV {

// Factor applied to the Otsu threshold of the smoothed image: an Otsu value of 80 puts the
// foreground above 100.
const double CHessianOrientations::m_fDefaultOtsuFactor = 1.25;

namespace {

constexpr double kPi = 3.14159265358979323846;
// About -4.14, below the range -pi to pi of atan2, so it cannot be mistaken for an angle. An
// azimuth could not use -1 as its marker, since -1 is a valid value there.
const float kNoAngle = static_cast<float>(-(kPi + 1.0));
// acos yields 0 to pi, so -1 is free to mark a missing colatitude.
const float kNoTheta = -1.0f;

// Being noreturn lets functions with a result, such as OrientationTensor, end in a call to it
// without a return statement.
[[noreturn]] void Fail(const char* function, const char* message) { throw CException(TELV_EXLOC0(function), message); }

// Whole planes of one image, acquired one z at a time and released with the holder.
template <class Image, class Access>
class CPlaneReader {
public:
    explicit CPlaneReader(Image& image) : m_image(image), m_access(image.CreateAccess(false)) {}
    CPlaneReader(const CPlaneReader&) = delete;
    CPlaneReader& operator=(const CPlaneReader&) = delete;
    // Releases the plane held so far before asking for the next, so a reader holds at most one.
    // The strides are read again after each change of region, and At may be used only after the
    // first Take.
    void Take(std::int64_t z, IImage::IAccess::EnMode mode) {
        m_held.reset();
        const CSize& n = m_image.Size();
        if (n.Dim() == 3) m_held.emplace(*m_access, CPos(0, 0, z), CPos(n[0] - 1, n[1] - 1, z), mode);
        else m_held.emplace(*m_access, CPos(0, 0), CPos(n[0] - 1, n[1] - 1), mode);
        m_sx = m_access->Stride()[0];
        m_sy = m_access->Stride()[1];
    }
    // x and y count from the corner of the held plane and the strides are in bytes. z does not
    // enter, because the pointer already refers to the plane taken last.
    auto* At(std::int64_t x, std::int64_t y) const { return m_access->Ptr() + x * m_sx + y * m_sy; }

private:
    Image& m_image;
    std::unique_ptr<Access> m_access;
    // Declared after m_access and therefore destroyed before it: the region must end while its
    // access still exists.
    std::optional<CHeldRegion> m_held;  // the plane taken last
    std::int64_t m_sx = 0, m_sy = 0;
};
using CReader = CPlaneReader<const IImage, const IImage::IAccess>;
using CWriter = CPlaneReader<IImage, IImage::IAccess>;

// Copying the bytes avoids reading a float through a byte pointer, which the aliasing and
// alignment rules do not allow in general.
inline float ReadFloat(const unsigned char* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void WriteFloat(unsigned char* p, float v) { std::memcpy(p, &v, sizeof v); }

// Writes the range into the header of the map itself, so the const getters that call this still
// change the image they hand out.
void SetMinMax(CImage& map, double lo, double hi) {
    CValueVector minMax(new CValueDouble(lo), new CValueDouble(hi));
    CZarnHeaderTools::SetMetaInfo(map, CZarnHeaderTools::c_sMetaMinMax.c_str(), minMax);
}

std::string SizeMessage(const char* pattern, std::size_t rows, std::size_t cols) {
    return static_cast<const char*>(
        CString(pattern).Arg(static_cast<long long>(rows), 0).Arg(static_cast<long long>(cols), 0));
}

// Adds v (x) v (x) v (x) v of a unit axis to the tensor.
void AddFourthPower(CTensorRank4& t, const double* v, int d) {
    // Adds d^4 products, 16 in 2-D and 81 in 3-D. The sign of v cancels in a product of four
    // factors, so v and -v contribute the same.
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < d; ++j)
            for (int k = 0; k < d; ++k)
                for (int l = 0; l < d; ++l) t(i, j, k, l) += ((v[i] * v[j]) * v[k]) * v[l];
}

// The sums of v v' (and of the fourth powers) over the clipped box.
std::int64_t SumTensor(IMatrix<double>& tensor, const CBox& box, bool normalize, const CImage& first,
                       const CImage* second, CTensorRank4* fourth) {
    const int d = static_cast<int>(first.Size().Dim());
    const char* const function = "TELV::CHessianOrientations::OrientationTensor";
    if (tensor.Rows() != static_cast<std::size_t>(d) || tensor.Cols() != static_cast<std::size_t>(d))
        Fail(function, SizeMessage(d == 3 ? "3D-orientation tensor must be a 3x3 matrix (but it is %1 x %2)."
                                          : "2D-orientation tensor must be a 2x2 matrix (but it is %1 x %2).",
                                   tensor.Rows(), tensor.Cols())
                           .c_str());
    // Extents above d are accepted; the entries beyond d receive no terms. Unlike the matrix
    // below, this tensor is not cleared, so the terms are added to what the caller left in it.
    if (fourth != nullptr)
        for (int a = 0; a < 4; ++a)
            if (fourth->Extent(a) < d) Fail(function, "The fourth-order tensor is smaller than the image dimension.");
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < d; ++j) tensor(i, j) = 0.0;

    const CSize& n = first.Size();
    const CPos p0 = box.Point0(), p1 = box.Point1();
    // The defaults give a 2-D image one pass through the z loop, with z = 0.
    std::int64_t lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    // The corners may come in either order, and the upper end is exclusive. On an axis of 100
    // pixels, corners 120 and 90 give lo = 90 and hi = 100, hence 10 positions.
    for (int a = 0; a < d; ++a) {
        lo[a] = std::max<std::int64_t>(std::min<std::int64_t>(p0[a], p1[a]), 0);
        hi[a] = std::min<std::int64_t>(std::max<std::int64_t>(p0[a], p1[a]), n[a]);
    }
    double sum[3][3] = {};
    std::int64_t count = 0;
    // A box wholly beyond the far edge (or wholly at negative coordinates)
    // asks for a region whose start lies beyond its end: the image access
    // refuses it. Boxes that are merely empty visit nothing.
    std::int64_t last[3] = {0, 0, 0};
    bool inverted = false;
    for (int a = 0; a < d; ++a) {
        // Tells a box outside the image from an empty one. With 100 pixels, corners 120 and 150
        // give lo = 120 and last = 99, which is inverted; corners 50 and 50 give lo = last = 50,
        // which is not, and the later test finds hi = lo and counts nothing.
        last[a] = std::min<std::int64_t>(std::max<std::int64_t>(p0[a], p1[a]), n[a] - 1);
        inverted = inverted || last[a] < lo[a];
    }
    if (inverted) {
        // The access raises its own refusal of the inverted region first.
        std::unique_ptr<const IImage::IAccess> fa(first.CreateAccess(false));
        {
            const CHeldRegion refused(*fa, d == 3 ? CPos(lo[0], lo[1], lo[2]) : CPos(lo[0], lo[1]),
                                      d == 3 ? CPos(last[0], last[1], last[2]) : CPos(last[0], last[1]),
                                      IImage::IAccess::MODE_READ);
        }
        // Reached when the access did not throw by itself, so an inverted box ends in an exception
        // either way and never returns a count.
        Fail(function, "The box lies outside the image.");
    }
    bool empty = false;
    // One axis without extent is enough to skip the loops; otherwise the region requested below
    // would end before it starts.
    for (int a = 0; a < d; ++a) empty = empty || hi[a] <= lo[a];
    if (!empty) {
        std::unique_ptr<const IImage::IAccess> fa(first.CreateAccess(false));
        // Stays null for a 2-D image, whose direction is held in a single map.
        std::unique_ptr<const IImage::IAccess> sa(second != nullptr ? second->CreateAccess(false) : nullptr);
        for (std::int64_t z = lo[2]; z < hi[2]; ++z) {
            const CPos from = d == 3 ? CPos(lo[0], lo[1], z) : CPos(lo[0], lo[1]);
            const CPos to = d == 3 ? CPos(hi[0] - 1, hi[1] - 1, z) : CPos(hi[0] - 1, hi[1] - 1);
            const CHeldRegion firstPlane(*fa, from, to, IImage::IAccess::MODE_READ);
            std::optional<CHeldRegion> secondPlane;
            if (sa) secondPlane.emplace(*sa, from, to, IImage::IAccess::MODE_READ);
            const std::int64_t fx = fa->Stride()[0], fy = fa->Stride()[1];
            const std::int64_t sx = sa ? sa->Stride()[0] : 0, sy = sa ? sa->Stride()[1] : 0;
            // x and y are offsets from the lower corner of the box, because the held region starts
            // there and not at the image origin.
            for (std::int64_t y = 0; y < hi[1] - lo[1]; ++y)
                for (std::int64_t x = 0; x < hi[0] - lo[0]; ++x) {
                    const float a = ReadFloat(fa->Ptr() + x * fx + y * fy);
                    // Skips both background markers, -1 and about -4.14, and also NaN, for which
                    // every comparison is false. Rewriting it as a < 0 would let NaN into the
                    // sums.
                    if (!(a >= 0.0f)) continue;
                    double v[3];
                    if (d == 2) {
                        v[0] = std::cos(a);
                        v[1] = std::sin(a);
                    } else {
                        // Colatitude a and azimuth phi back to a unit vector. The second map needs
                        // no test of its own, since compute_directions writes both markers
                        // together.
                        const float phi = ReadFloat(sa->Ptr() + x * sx + y * sy);
                        const float st = std::sin(a);
                        v[0] = std::cos(phi) * st;
                        v[1] = std::sin(phi) * st;
                        v[2] = std::cos(a);
                    }
                    if (fourth != nullptr) AddFourthPower(*fourth, v, d);
                    // The product is the same for v and -v, so the axes need no common sense of
                    // direction. Angles 0 and pi/2 in 2-D add diag(1, 0) and diag(0, 1), which
                    // normalize to diag(0.5, 0.5).
                    for (int i = 0; i < d; ++i)
                        for (int j = 0; j < d; ++j) sum[i][j] += v[i] * v[j];
                    ++count;
                }
        }
    }
    // With no oriented pixel the scale stays 1, which avoids a division by zero and leaves a zero
    // matrix; the returned count of 0 tells this case apart. Without normalize the result is the
    // plain sum.
    const double scale = normalize && count >= 1 ? 1.0 / static_cast<double>(count) : 1.0;
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < d; ++j) tensor(i, j) = sum[i][j] * scale;
    // Divides the whole tensor, including anything it held before this call.
    if (normalize && count >= 1 && fourth != nullptr) *fourth /= static_cast<double>(count);
    return count;
}

}  // namespace

CTensorRank4::CTensorRank4(std::int64_t d1, std::int64_t d2, std::int64_t d3, std::int64_t d4) : m_n{d1, d2, d3, d4} {
    // Checked before the product is converted to an unsigned size, where a negative extent would
    // turn into a huge allocation.
    if (d1 < 1 || d2 < 1 || d3 < 1 || d4 < 1)
        Fail("TELV::CTensorRank4::CTensorRank4", "All dimensions must have strictly positive size.");
    m_data.assign(static_cast<std::size_t>(d1 * d2 * d3 * d4), 0.0);
}

CTensorRank4::~CTensorRank4() = default;

CTensorRank4& CTensorRank4::operator+=(const CTensorRank4& other) {
    // Equal extents make the flat data arrays correspond entry by entry, so one loop over them is
    // enough.
    for (int a = 0; a < 4; ++a)
        if (other.m_n[a] != m_n[a]) Fail("TELV::CTensorRank4::operator+=", "Tensors must have equal extents.");
    for (std::size_t i = 0; i < m_data.size(); ++i) m_data[i] += other.m_data[i];
    return *this;
}

CTensorRank4& CTensorRank4::operator/=(double divisor) {
    for (double& v : m_data) v /= divisor;
    return *this;
}

CHessianOrientations::CHessianOrientations(double otsuFactor, const char* name, const IObject* parent)
    : CAlgorithm(name, parent), m_dOtsuFactor(otsuFactor) {}

// Copies sizes, threshold and factor but not the image pointers. Each object deletes its own
// images in free_buffers, so a pointer held by two objects would be deleted twice.
CHessianOrientations::CHessianOrientations(const CHessianOrientations& other)
    : CAlgorithm(other),
      m_nWidth(other.m_nWidth),
      m_nHeight(other.m_nHeight),
      m_nDepth(other.m_nDepth),
      m_dThreshold(other.m_dThreshold),
      m_dOtsuFactor(other.m_dOtsuFactor) {}

CHessianOrientations::~CHessianOrientations() { free_buffers(); }

// Resetting each pointer matters as much as the delete: the getters and compute_directions test
// for null to learn whether results exist. Pointers lent by get become invalid here.
void CHessianOrientations::free_buffers() {
    for (CImage** p : {&m_pSmoothed, &m_pDxx, &m_pDyy, &m_pDzz, &m_pDxy, &m_pDxz, &m_pDyz, &m_pPhi, &m_pTheta}) {
        delete *p;
        *p = nullptr;
    }
    m_nWidth = m_nHeight = m_nDepth = 0;
}

void CHessianOrientations::compute(const IImage& image, double sigma, const IImage* mask, eEVSelect select) {
    const char* const function = "TELV::CHessianOrientations::compute";
    // All checks come before compute_hessian, which begins by freeing the buffers, so a refused
    // input leaves the earlier results untouched.
    if (image.Type() != IMAGE_GREY_8) Fail(function, "Implemented for images of type GREY_8, only.");
    if (mask != nullptr && mask->Type() != IMAGE_BINARY_FG) Fail(function, "Mask image must be of type BINARY_FG.");
    const std::uint64_t dim = image.Size().Dim();
    if (dim != 2 && dim != 3) Fail(function, "Only implemented for 2d and 3d images.");
    // The mask is read at the image's voxel positions: one of another size is refused.
    if (mask != nullptr && !(mask->Size() == image.Size()))
        Fail(function, "Mask image and input image must be equally large.");
    // The order is fixed: the second step reads the smoothed image and derivatives that the first
    // one stores.
    compute_hessian(image, sigma);
    compute_directions(mask, select);
}

void CHessianOrientations::compute_hessian(const IImage& image, double sigma) {
    free_buffers();
    const CSize& n = image.Size();
    m_nWidth = static_cast<std::int32_t>(n[0]);
    m_nHeight = static_cast<std::int32_t>(n.Dim() > 1 ? n[1] : 1);
    m_nDepth = static_cast<std::int32_t>(n.Dim() > 2 ? n[2] : 1);
    m_pSmoothed = new CImage(IMAGE_GREY_F, n);
    // Smoothing comes first because second derivatives amplify noise; sigma thereby sets the scale
    // of the structures that respond. The float target keeps fractions that an 8-bit image would
    // lose.
    CYoungVanVliet(sigma, nullptr, nullptr).gauss(*m_pSmoothed, image);
    const bool three = n.Dim() == 3;
    // An allocation that throws leaves its pointer null, as free_buffers set it, so the test below
    // catches a throw and a null result alike and releases the clones already made.
    try {
        m_pDxx = CImageExtraction::Clone(*m_pSmoothed);
        m_pDyy = CImageExtraction::Clone(*m_pSmoothed);
        m_pDxy = CImageExtraction::Clone(*m_pSmoothed);
        if (three) {
            m_pDzz = CImageExtraction::Clone(*m_pSmoothed);
            m_pDxz = CImageExtraction::Clone(*m_pSmoothed);
            m_pDyz = CImageExtraction::Clone(*m_pSmoothed);
        }
    } catch (const std::bad_alloc&) {
    }
    if (m_pDxx == nullptr || m_pDyy == nullptr || m_pDxy == nullptr ||
        (three && (m_pDzz == nullptr || m_pDxz == nullptr || m_pDyz == nullptr))) {
        free_buffers();
        Fail("TELV::CHessianOrientations::compute_hessian", "Insufficient memory. Try a smaller image.");
    }
    // Each clone of the smoothed image is replaced in place by one second derivative; the three
    // numbers are the orders in x, y and z. The mixed ones are computed once, as the Hessian is
    // symmetric.
    CPartialDerivatives().Derivative(*m_pDxx, 2, 0, 0);
    CPartialDerivatives().Derivative(*m_pDyy, 0, 2, 0);
    CPartialDerivatives().Derivative(*m_pDxy, 1, 1, 0);
    if (three) {
        CPartialDerivatives().Derivative(*m_pDzz, 0, 0, 2);
        CPartialDerivatives().Derivative(*m_pDxz, 1, 0, 1);
        CPartialDerivatives().Derivative(*m_pDyz, 0, 1, 1);
    }
}

void CHessianOrientations::compute_directions(const IImage* mask, eEVSelect select) {
    if (m_pSmoothed == nullptr) Fail("TELV::CHessianOrientations::compute_directions", "Hessian must be computed, first.");
    const CSize& n = m_pSmoothed->Size();
    const int d = static_cast<int>(n.Dim());
    // Only the angle maps are replaced, while the derivatives stay, so directions can be derived
    // again with another mask or selection. Both pointers are null before the allocation, so a
    // throw leaves none dangling.
    delete m_pTheta;
    delete m_pPhi;
    m_pTheta = m_pPhi = nullptr;
    m_pTheta = new CImage(IMAGE_GREY_F, n);
    if (d == 3) m_pPhi = new CImage(IMAGE_GREY_F, n);
    if (d != 2 && d != 3) return;
    // Relies on the SVD listing the largest singular value first. For a symmetric matrix these
    // values are the magnitudes of the eigenvalues: of -9, -8 and 0.5, the smallest selects 0.5,
    // not -9. Along a fibre the grey value hardly curves, so that column follows its axis.
    const int column = static_cast<int>(select) == eSmallestEV ? d - 1 : 0;
    // With a mask the threshold is neither computed nor used, and m_dThreshold keeps its earlier
    // value.
    if (mask == nullptr) m_dThreshold = CFilterOrientations::ComputeThreshold(*m_pSmoothed, m_dOtsuFactor);
    const double threshold = m_dThreshold;

    CReader smoothed(*m_pSmoothed), dxx(*m_pDxx), dyy(*m_pDyy), dxy(*m_pDxy);
    std::unique_ptr<CReader> dzz, dxz, dyz, maskPlane;
    if (d == 3) {
        dzz = std::make_unique<CReader>(*m_pDzz);
        dxz = std::make_unique<CReader>(*m_pDxz);
        dyz = std::make_unique<CReader>(*m_pDyz);
    }
    if (mask != nullptr) maskPlane = std::make_unique<CReader>(*mask);
    CWriter first(*m_pTheta);
    std::unique_ptr<CWriter> second(d == 3 ? new CWriter(*m_pPhi) : nullptr);

    CMatrix<double> H(d, d), U(d, d), W(d, 1), V(d, d);
    const IImage::IAccess::EnMode write = IImage::IAccess::MODE_READWRITE;
    const IImage::IAccess::EnMode read = IImage::IAccess::MODE_READ;
    // All images advance together, one plane each, so At(x, y) refers to the same pixel in every
    // reader and writer.
    for (std::int64_t z = 0; z < m_nDepth; ++z) {
        smoothed.Take(z, read);
        dxx.Take(z, read);
        dyy.Take(z, read);
        dxy.Take(z, read);
        if (d == 3) {
            dzz->Take(z, read);
            dxz->Take(z, read);
            dyz->Take(z, read);
            second->Take(z, write);
        }
        if (maskPlane) maskPlane->Take(z, read);
        first.Take(z, write);
        for (std::int64_t y = 0; y < m_nHeight; ++y)
            for (std::int64_t x = 0; x < m_nWidth; ++x) {
                // A mask decides alone, whatever the grey value. Without one the comparison is
                // strict, so a pixel equal to the threshold is background.
                const bool foreground = maskPlane ? *maskPlane->At(x, y) != 0
                                                  : static_cast<double>(ReadFloat(smoothed.At(x, y))) > threshold;
                bool found = false;
                double c[3] = {0.0, 0.0, 0.0};
                if (foreground) {
                    // Every entry of H is set again for each foreground pixel, so nothing carries
                    // over from the pixel before.
                    H(0, 0) = ReadFloat(dxx.At(x, y));
                    H(1, 1) = ReadFloat(dyy.At(x, y));
                    H(0, 1) = H(1, 0) = ReadFloat(dxy.At(x, y));
                    if (d == 3) {
                        H(2, 2) = ReadFloat(dzz->At(x, y));
                        H(0, 2) = H(2, 0) = ReadFloat(dxz->At(x, y));
                        H(1, 2) = H(2, 1) = ReadFloat(dyz->At(x, y));
                    }
                    // If the decomposition fails, found stays false and the pixel gets the
                    // background marker instead of stopping the run.
                    if (CNumeric::Svd(H, U, W, V, true)) {
                        double len = 0.0;
                        for (int i = 0; i < d; ++i) {
                            c[i] = U(i, column);
                            len += c[i] * c[i];
                        }
                        len = std::sqrt(len);
                        // A zero or non-finite axis gives no direction rather than NaN angles.
                        if (len > 0.0 && std::isfinite(len)) {
                            for (int i = 0; i < d; ++i) c[i] /= len;
                            // An axis has no sign, so the half with a non-negative last component
                            // is chosen. In 2-D, (0.6, -0.8) becomes (-0.6, 0.8), an angle of
                            // about 2.21; in 3-D the colatitude stays within 0 to pi/2.
                            if (c[d - 1] < 0.0)
                                for (int i = 0; i < d; ++i) c[i] = -c[i];
                            found = true;
                        }
                    }
                }
                if (d == 2) {
                    WriteFloat(first.At(x, y), found ? static_cast<float>(std::atan2(c[1], c[0])) : kNoAngle);
                } else if (found) {
                    WriteFloat(second->At(x, y), static_cast<float>(std::atan2(c[1], c[0])));
                    // Rounding can lift the component just above 1, where acos returns NaN. No
                    // lower limit is needed, since the flip above has removed negative values.
                    WriteFloat(first.At(x, y), static_cast<float>(std::acos(std::min(c[2], 1.0))));
                } else {
                    WriteFloat(second->At(x, y), kNoAngle);
                    WriteFloat(first.At(x, y), kNoTheta);
                }
            }
    }
}

// Lends the map: the object keeps ownership, and the pointer is valid until the next compute or
// the end of the object.
void CHessianOrientations::get(const IImage*& angle) const {
    const char* const function = "TELV::CHessianOrientations::get";
    if (m_pTheta == nullptr)
        Fail(function,
             "Unable to access direction maps prior to computing the Hessian. Call CHessianOrientations::Compute() first.");
    if (m_pTheta->Size().Dim() != 2)
        Fail(function, "Unable to retrieve 2d direction map. Use overloaded 3d interface function.");
    SetMinMax(*m_pTheta, -1.0, kPi);
    angle = m_pTheta;
}

void CHessianOrientations::get(const IImage*& theta, const IImage*& phi) const {
    const char* const function = "TELV::CHessianOrientations::get";
    if (m_pTheta == nullptr)
        Fail(function,
             "Unable to access direction maps prior to computing the Hessian. Call CHessianOrientations::Compute() first!");
    // A 2-D result has no azimuth map to hand out.
    if (m_pPhi == nullptr) Fail(function, "Unable to retrieve 3d direction maps. Use overloaded 2d interface function.");
    SetMinMax(*m_pTheta, -1.0, kPi);
    // The lower end is the background marker, so the stated range covers marked pixels as well as
    // angles.
    SetMinMax(*m_pPhi, -(kPi + 1.0), kPi);
    theta = m_pTheta;
    phi = m_pPhi;
}

// get runs first and throws if there is no 2-D map, in which case nothing changes hands. Clearing
// the pointer then passes ownership to the caller, who must delete the image; later calls to get
// or OrientationTensor fail until directions are computed again.
void CHessianOrientations::release(const IImage*& angle) {
    get(angle);
    m_pTheta = nullptr;
    m_pPhi = nullptr;
}

// Hands over both maps in the same way, and the caller must delete each of them.
void CHessianOrientations::release(const IImage*& theta, const IImage*& phi) {
    get(theta, phi);
    m_pTheta = nullptr;
    m_pPhi = nullptr;
}

std::int64_t CHessianOrientations::OrientationTensor(IMatrix<double>& tensor, const CBox& box, bool normalize,
                                                     CTensorRank4* fourth) const {
    const char* const message = "Orientation maps must be created, first. Unable to compute tensor.";
    const char* const function = "TELV::CHessianOrientations::OrientationTensor";
    // Tested first because the dimension is read from the smoothed image. That image outlives a
    // release, so the maps are tested separately below.
    if (m_pSmoothed == nullptr) Fail(function, message);
    const std::uint64_t d = m_pSmoothed->Size().Dim();
    if (d == 2 && m_pTheta != nullptr) return SumTensor(tensor, box, normalize, *m_pTheta, nullptr, fourth);
    if (d == 3 && m_pTheta != nullptr && m_pPhi != nullptr)
        return SumTensor(tensor, box, normalize, *m_pTheta, m_pPhi, fourth);
    Fail(function, message);
}

}  // namespace TELV
