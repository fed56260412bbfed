/*
 * Estimates a shape parameter beta from a set of directions given as polar angles and azimuths.
 * testbeta reads both images through ReadAll, drops the marked pixels and hands the rest to
 * computeEstimate. There principalAxis finds the axis of the distribution and, unless the type is
 * imposed, classifies it; the directions are then measured against that axis and Newton's method
 * solves for beta. Evenly spread directions give 1, clustering around the axis gives less and
 * clustering around the plane across it gives more.
 */
#include "ZarnFilterOrientations/EstimationBeta.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/LineWalk.h"
#include "korlib2image/Image/CImage.h"
#include "ZarnNumeric/CNumeric.h"

namespace TELV {

namespace {

const char* const kComputeEstimate = "TELV::CEstimationBeta::computeEstimate";

// All pixels of an 8-bit or float image as floats, in (x, y, z) order of
// the given extents, through one access over the whole image.
std::vector<float> ReadAll(const IImage& image) {
    // Only these two types are decoded below, one byte or one float per pixel.
    if (image.Type() != IMAGE_GREY_8 && image.Type() != IMAGE_GREY_F)
        throw CException(TELV_EXLOC0("TELV::CEstimationBeta::readPixel"), "Implmented for FLOAT-data, only.");
    const CSize& n = image.Size();
    const std::int64_t X = n[0], Y = n.Dim() > 1 ? n[1] : 1, Z = n.Dim() > 2 ? n[2] : 1;
    std::vector<float> values(static_cast<std::size_t>(X * Y * Z));
    // An empty image has no last pixel, so it must return before the corner to is computed as
    // extent - 1.
    if (values.empty()) return values;
    const CPos from = n.Dim() == 3 ? CPos(0, 0, 0) : n.Dim() == 2 ? CPos(0, 0) : CPos(0);
    CPos to = from;
    for (std::uint64_t a = 0; a < n.Dim(); ++a) to[a] = n[a] - 1;
    CAcquiredRegion access(image, from, to, IImage::IAccess::MODE_READ);
    const CSize& s = access->Stride();
    const std::int64_t sx = s[0], sy = n.Dim() > 1 ? s[1] : 0, sz = n.Dim() > 2 ? s[2] : 0;
    const bool bytes = image.Type() == IMAGE_GREY_8;
    std::size_t i = 0;
    // z runs fastest. testbeta pairs two images by this running index, so the order matters only
    // in being the same for both.
    for (std::int64_t x = 0; x < X; ++x)
        for (std::int64_t y = 0; y < Y; ++y)
            for (std::int64_t z = 0; z < Z; ++z) {
                const unsigned char* p = access->Ptr() + x * sx + y * sy + z * sz;
                if (bytes) {
                    values[i++] = static_cast<float>(*p);
                } else {
                    float v;
                    std::memcpy(&v, p, sizeof v);
                    values[i++] = v;
                }
            }
    return values;
}

}  // namespace

CEstimationBeta::CEstimationBeta(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}

CEstimationBeta::~CEstimationBeta() = default;

double CEstimationBeta::sum(const double* a, const double* b, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}
double CEstimationBeta::min(double a, double b) { return a > b ? b : a; }
double CEstimationBeta::max(double a, double b) { return b > a ? b : a; }
// Ties go to the lowest index: (1, 1, 2) gives 0. indMax does likewise.
int CEstimationBeta::indMin(double a, double b, double c) {
    const double m = min(min(a, b), c);
    return m == a ? 0 : m == b ? 1 : 2;
}
int CEstimationBeta::indMax(double a, double b, double c) {
    const double m = max(max(a, b), c);
    return m == a ? 0 : m == b ? 1 : 2;
}
// Swaps columns i and j. principalAxis applies it to U along with each swap in W, so that a
// singular value and its vector keep the same index.
void CEstimationBeta::change(CMatrix<double>& m, int i, int j) {
    for (std::size_t r = 0; r < m.Rows(); ++r) std::swap(m(r, i), m(r, j));
}

// Opens an access for a single pixel, where ReadAll uses one for the whole image. Coordinates
// beyond the image's dimension are ignored.
float CEstimationBeta::readPixel(const IImage& image, int x, int y, int z) {
    if (image.Type() != IMAGE_GREY_8 && image.Type() != IMAGE_GREY_F)
        throw CException(TELV_EXLOC0("TELV::CEstimationBeta::readPixel"), "Implmented for FLOAT-data, only.");
    const CSize& n = image.Size();
    const CPos at = n.Dim() == 3 ? CPos(x, y, z) : n.Dim() == 2 ? CPos(x, y) : CPos(x);
    CAcquiredRegion access(image, at, at, IImage::IAccess::MODE_READ);
    float v;
    if (image.Type() == IMAGE_GREY_8) v = static_cast<float>(*access->Ptr());
    else std::memcpy(&v, access->Ptr(), sizeof v);
    return v;
}

// Decomposes the 3x3 matrix of summed coordinate products. A direction and its opposite contribute
// the same, so the data count as axes without a sign. The type is read when imposed and
// overwritten otherwise.
void CEstimationBeta::principalAxis(const double* x, const double* y, const double* z, EDistributionType* type, double* axis,
                                    int n, bool imposed) {
    CMatrix<double> M(3, 3), U(3, 3), W(3, 1), V(3, 3);
    M(0, 0) = sum(x, x, n);
    M(2, 0) = M(0, 2) = sum(z, x, n);
    M(1, 0) = M(0, 1) = sum(y, x, n);
    M(1, 1) = sum(y, y, n);
    M(2, 1) = M(1, 2) = sum(z, y, n);
    M(2, 2) = sum(z, z, n);
    CNumeric::Svd(M, U, W, V, false);
    // Largest value to the front, then smallest to the back, which leaves the middle one at index
    // 1. V is not reordered, as it is not used afterwards.
    int k = indMax(W(0, 0), W(1, 0), W(2, 0));
    change(U, 0, k);
    std::swap(W(0, 0), W(k, 0));
    k = indMin(W(0, 0), W(1, 0), W(2, 0));
    change(U, 2, k);
    std::swap(W(2, 0), W(k, 0));
    // For unit vectors the matrix has trace n, so these three shares add up to 1.
    const double e0 = W(0, 0) / n, e1 = W(1, 0) / n, e2 = W(2, 0) / n;
    if (!imposed) {
        // The order of the tests matters: (0.42, 0.295, 0.285) meets both conditions and counts as
        // major. (0.4, 0.35, 0.25) is middle, as e1 is too large for major and e1 + e2 is 0.6;
        // (0.45, 0.45, 0.1) falls through to minor.
        if (e0 > 0.39 && e1 < 0.3) *type = DT_MAJOR_AXIS;
        else if (std::abs(e1 + e2 - 0.6) < 0.02) *type = DT_MIDDLE_AXIS;
        else *type = DT_MINOR_AXIS;
    }
    int column = -1;
    switch (*type) {
        case DT_MINOR_AXIS: column = 2; break;
        case DT_MAJOR_AXIS: column = 0; break;
        case DT_MIDDLE_AXIS: column = 1; break;
        default: break;
    }
    if (column >= 0)
        for (int i = 0; i < 3; ++i) axis[i] = -U(i, column);
}

// Angles are in radians. Unless the type is imposed, it is an output too, and it selects both the
// axis and the starting value of the iteration.
double CEstimationBeta::computeEstimate(const std::vector<double>& theta, const std::vector<double>& phi,
                                        EDistributionType& type, bool imposed) {
    if (theta.empty()) throw CException(TELV_EXLOC0(kComputeEstimate), "No directions to estimate from.");
    if (phi.size() != theta.size())
        throw CException(TELV_EXLOC0(kComputeEstimate), "Polar angles and azimuths must be equally many.");
    // The count is passed on as int, so it has to fit before the cast.
    if (theta.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw CException(TELV_EXLOC0(kComputeEstimate), "Too many directions.");
    const int n = static_cast<int>(theta.size());
    std::vector<double> x(n), y(n), z(n);
    for (int i = 0; i < n; ++i) {
        const double st = std::sin(theta[i]);
        x[i] = std::cos(phi[i]) * st;
        y[i] = std::sin(phi[i]) * st;
        z[i] = std::cos(theta[i]);
    }
    double axis[3] = {0.0, 0.0, 0.0};
    principalAxis(x.data(), y.data(), z.data(), &type, axis, n, imposed);
    // The sign of a singular vector is arbitrary. Making the largest component positive settles
    // it: (0.1, -0.9, 0.4) becomes (-0.1, 0.9, -0.4).
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs(axis[i]) > std::abs(axis[k])) k = i;
    if (axis[k] < 0)
        for (double& a : axis) a = -a;
    const double ta = std::acos(axis[2]), pa = std::atan2(axis[1], axis[0]);
    // Rotates the principal axis onto z. The last row is the axis itself, so rz is the projection
    // of a direction on it.
    const double R[3][3] = {{std::cos(ta) * std::cos(pa), std::cos(ta) * std::sin(pa), -std::sin(ta)},
                            {-std::sin(pa), std::cos(pa), 0.0},
                            {std::sin(ta) * std::cos(pa), std::sin(ta) * std::sin(pa), std::cos(ta)}};
    // The polar angles are measured from the principal axis: the squared
    // cosine and sine of each rotated direction's angle to z.
    std::vector<double> c(n), s(n);
    double S = 0.0;
    for (int i = 0; i < n; ++i) {
        const double rx = R[0][0] * x[i] + R[0][1] * y[i] + R[0][2] * z[i];
        const double ry = R[1][0] * x[i] + R[1][1] * y[i] + R[1][2] * z[i];
        const double rz = R[2][0] * x[i] + R[2][1] * y[i] + R[2][2] * z[i];
        const double len2 = rx * rx + ry * ry + rz * rz;
        c[i] = rz * rz / len2;
        s[i] = (rx * rx + ry * ry) / len2;
        S += c[i] / s[i];  // 1 / tan^2
    }
    // Starting value for Newton's method. If all directions lie 30 degrees from the axis, each
    // adds 3 to S and the start is 1/3, near the solution 0.408.
    double beta = type == DT_MAJOR_AXIS ? std::sqrt(n / (3.0 * S)) : 1.0;
    // No starting value is negative, so -1 guarantees a first step.
    double previous = -1.0;
    for (int step = 1; std::abs(previous - beta) > 1e-12 && step < 1000; ++step) {
        previous = beta;
        const double b2 = beta * beta;
        double f = 0.0, g = 0.0;
        for (int i = 0; i < n; ++i) {
            // As c + s = 1, this equals b2 * c + s. The solution makes the sum f zero, and g is
            // its derivative with respect to beta. With a single angle, beta squared is s / (2c):
            // 0.5 at 45 degrees.
            const double d = (b2 - 1.0) * c[i] + 1.0;
            f += (b2 * c[i] - 0.5 * s[i]) / d;
            g += c[i] * (3.0 * beta) * s[i] / (d * d);
        }
        // A vanishing derivative would make the step unbounded, so beta becomes 0 instead. The
        // next round then leaves it at 0 and the loop ends.
        if (std::abs(g) > 1e-12) beta = beta - f / g;
        else beta = 0.0;
    }
    // f depends on beta only through its square, so a negative solution stands for the same result
    // as its positive counterpart.
    return std::abs(beta);
}

double CEstimationBeta::testbeta(CImage* theta, CImage* phi, EDistributionType* type, bool imposed) {
    const std::vector<float> t = ReadAll(*theta);
    // Equal sizes keep p[i] within range for every index of t.
    if (!(phi->Size() == theta->Size()))
        throw CException(TELV_EXLOC0("TELV::CEstimationBeta::testbeta"),
                         "Polar-angle and azimuth images must be equally large.");
    const std::vector<float> p = ReadAll(*phi);
    std::vector<double> th, ph;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // A polar angle of -1 marks a pixel without a direction, and its azimuth is dropped with
        // it. Floats next to -1 differ from it by more than the tolerance, so only -1 itself
        // matches; 8-bit images cannot hold it. If nothing remains, computeEstimate throws.
        if (std::abs(t[i] + 1.0f) <= 1e-12f) continue;
        th.push_back(t[i]);
        ph.push_back(p[i]);
    }
    return computeEstimate(th, ph, *type, imposed);
}

}  // namespace TELV
