/*
 * Draws random rotations and box points from uniform numbers. The directional generators pick an
 * angle to the mean direction, by inverting a distribution or by rejection, then a uniform azimuth
 * about it, and turn the result from the z axis onto the mean. CMixtureRotation instead picks one
 * component by weight and forwards the draw to it. Some constructors throw on bad parameters;
 * elsewhere IsValid reports them, and the draws do not call it. The order of the uniform draws
 * decides which rotation a given random sequence yields.
 */
#include "ZarnUtils/Random/RotationGenerators.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

const CPolarCoordinates CGirdleRotation::zaxis(0.0, 0.0, 1.0);
const CPolarCoordinates CVonMisesFisher::zaxis(0.0, 0.0, 1.0);
const CPolarCoordinates CWatsonRotation::xaxis(1.0, 0.0, 0.0);

// ---- fixed, isotropic ----
CFixRotation::CFixRotation(CEulerRotation r) : m_rotation(std::move(r)) {
    if (!m_rotation.IsValid()) {
        throw CException(TELV_EXLOC0("TELV::CFixRotation::CFixRotation"),
                         "CFixRotation::CFixRotation: Invalid Rotation.");
    }
}

CEulerRotation CIsotropicRotation::operator()() {
    const double phi = kTwoPi * m_uniform();
    // The cosine is uniform, not the angle, because equal steps in height cut equal areas from the
    // sphere; a uniform theta would crowd the poles.
    const double theta = std::acos(2.0 * m_uniform() - 1.0);
    const double psi = kTwoPi * m_uniform();
    return CEulerRotation(phi, theta, psi);
}

// ---- girdle ----
namespace {
void CheckBeta(double beta) {
    // The negated comparison refuses NaN as well as zero and negative values.
    if (!(beta >= DBL_MIN) || !std::isfinite(beta)) {
        throw CException(TELV_EXLOC0("TELV::CGirdleRotation::CGirdleRotation"),
                         CString("Invalid Anisotropyparameter beta. b=%1").Arg(beta, 0));
    }
}
}  // namespace

CGirdleRotation::CGirdleRotation(double beta) : m_beta(beta), m_mean(zaxis) { CheckBeta(beta); }

CGirdleRotation::CGirdleRotation(double beta, const CPolarCoordinates& mean) : m_beta(beta), m_mean(mean) {
    CheckBeta(beta);
}

bool CGirdleRotation::IsValid() const { return m_beta >= DBL_MIN && std::isfinite(m_beta); }

CEulerRotation CGirdleRotation::operator()() {
    double x = 2.0 * m_uniform() - 1.0;
    if (std::fabs(m_beta - 1.0) > DBL_EPSILON) {
        // Keeps -1, 0 and 1 in place and shifts the cosines between them. For x = 0.5, beta = 2
        // gives 0.5 / sqrt(3.25) = 0.277, nearer the equator, and beta = 0.5 gives 0.5 /
        // sqrt(0.4375) = 0.756, nearer the pole. At beta = 1 the root is 1, so the step can be
        // skipped.
        x = x / std::sqrt(x * x - m_beta * m_beta * x * x + m_beta * m_beta);
    }
    // Rounding may carry x a step beyond [-1, 1]; the arc cosine needs it inside.
    const double theta = std::acos(std::clamp(x, -1.0, 1.0));
    const double phi = kTwoPi * m_uniform();
    const double psi = kTwoPi * m_uniform();
    const CEulerRotation r(phi, theta, psi);
    if (m_mean == zaxis) return r;
    // r0 carries the z axis onto the mean, so applying it to the direction of r moves the whole
    // distribution there.
    const CEulerRotation r0(m_mean, 0.0);
    const CTriple<double> w = r0.rotateVector(r.getDirectionVector());
    return CEulerRotation(CPolarCoordinates(w.x, w.y, w.z), phi);
}

// ---- von Mises-Fisher ----
CEulerRotation CVonMisesFisher::operator()(double kappa, const CPolarCoordinates& mean) {
    // Inverts the distribution of h = (1 - cos theta) / 2, the squared sine of half the angle. For
    // kappa = 1 and u = 0.5, c = 0.135, h = 0.283 and theta = 1.12 rad. A u near 1 lands near the
    // mean, u = 0 opposite it. kappa must be positive, as it divides the logarithm.
    const double c = std::exp(-2.0 * kappa);
    // For u = 0 the quotient is 1 up to rounding; a step above it would make
    // the arc sine NaN, so it is held at 1 (NaN from invalid kappa stays NaN).
    double h = -std::log((1.0 - c) * m_uniform() + c) / (2.0 * kappa);
    // For a large kappa c underflows to 0, and u = 0 then gives an infinite h, which this also
    // brings to 1.
    if (h > 1.0) h = 1.0;
    const double theta = 2.0 * std::asin(std::sqrt(h));
    const double phi = kTwoPi * m_uniform();
    const double psi = kTwoPi * m_uniform();
    const CPolarCoordinates d(theta, phi);
    if (mean == zaxis) return CEulerRotation(d, psi);
    const CEulerRotation r0(mean, 0.0);
    const CTriple<double> w = r0.rotateVector(d.ConvertToCartesianRepresentation());
    return CEulerRotation(CPolarCoordinates(w.x, w.y, w.z), psi);
}

CEulerRotation CVonMisesFisher::operator()(const double& kappa1, const CPolarCoordinates& m1, const double& kappa2,
                                           const CPolarCoordinates& m2) {
    const CTriple<double> a = m1.ConvertToCartesianRepresentation();
    const CTriple<double> b = m2.ConvertToCartesianRepresentation();
    const CTriple<double> s(kappa1 * a.x + kappa2 * b.x, kappa1 * a.y + kappa2 * b.y, kappa1 * a.z + kappa2 * b.z);
    // Multiplying the two densities adds their kappa-scaled means, so the length of the sum is the
    // new kappa and its direction the new mean. With kappa1 = 3 along x and kappa2 = 4 along y,
    // kappa is 5 and the mean (0.6, 0.8, 0).
    const double kappa = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    return (*this)(kappa, CPolarCoordinates(s.x / kappa, s.y / kappa, s.z / kappa));
}

double CVonMisesFisher::GenerateTheta(double kappa) const {
    const double u = m_uniform();
    // The same distribution as in operator(), solved for the cosine with u and 1 - u exchanged:
    // here u = 0 gives theta = 0.
    return std::acos(std::log(1.0 - u * (1.0 - std::exp(-2.0 * kappa))) / kappa + 1.0);
}

double CVonMisesFisher::GeneratePhi() const { return kTwoPi * m_uniform(); }

bool CVonMisesFisher::IsValid() const { return std::isfinite(m_kappa) && m_kappa > 0.0; }

// ---- Watson ----
bool CWatsonRotation::IsValid() const { return std::isfinite(m_kappa); }

CEulerRotation CWatsonRotation::operator()() {
    double s = 0.0;
    if (m_kappa > 0.0) {
        const double c = 1.0 / (std::exp(m_kappa) - 1.0);
        for (;;) {
            const double u = m_uniform();
            const double v = m_uniform();
            // Proposes a cosine s in [0, 1) with density proportional to exp(kappa * s) by
            // inversion: u = 0 gives 0, and u towards 1 gives s towards 1.
            s = std::log(u / c + 1.0) / m_kappa;
            // The ratio of the wanted exp(kappa * s * s) to the proposal is at most 1, since s * s
            // <= s on this range.
            if (v <= std::exp(m_kappa * s * s - m_kappa * s)) break;
        }
    } else if (m_kappa < 0.0) {
        const double c1 = std::sqrt(-m_kappa);
        const double c2 = std::atan(c1);
        for (;;) {
            const double u = m_uniform();
            const double v = m_uniform();
            // Proposes s with density proportional to 1 / (1 - kappa * s * s). For kappa = -4 and
            // u = 0.5, c1 = 2, c2 = 1.107 and s = 0.309; then t = -0.382 and the proposal is kept
            // with probability 0.943.
            s = std::tan(u * c2) / c1;
            const double t = m_kappa * s * s;
            if (v <= (1.0 - t) * std::exp(t)) break;
        }
    } else {
        // Both formulas above divide by a term that is 0 at kappa = 0. A NaN kappa also ends up
        // here.
        return m_isotropic();
    }
    const double theta = std::acos(s);
    const double w = m_uniform();
    CMatrix<double> a(3, 1);
    a(0, 0) = std::cos(kTwoPi * w) * std::sin(theta);
    a(1, 0) = std::sin(kTwoPi * w) * std::sin(theta);
    a(2, 0) = s;
    const CTriple<double> m = m_mean.ConvertToCartesianRepresentation();
    const double t0 = std::acos(m.z);
    const double p0 = std::atan2(m.y, m.x);
    // The columns are the axes of a frame whose third axis is the mean, so a, given relative to z,
    // is carried to the mean. For the mean (1, 0, 0), t0 is 90 degrees, p0 is 0 and the third
    // column is (1, 0, 0).
    CMatrix<double> frame(3, 3);
    frame(0, 0) = std::cos(t0) * std::cos(p0);
    frame(0, 1) = -std::sin(p0);
    frame(0, 2) = std::sin(t0) * std::cos(p0);
    frame(1, 0) = std::cos(t0) * std::sin(p0);
    frame(1, 1) = std::cos(p0);
    frame(1, 2) = std::sin(t0) * std::sin(p0);
    frame(2, 0) = -std::sin(t0);
    frame(2, 1) = 0.0;
    frame(2, 2) = std::cos(t0);
    const double psi = kTwoPi * m_uniform();
    frame *= a;
    return CEulerRotation(CPolarCoordinates(frame(0, 0), frame(1, 0), frame(2, 0)), psi);
}

// ---- mixture ----
CMixtureRotation::CMixtureRotation(std::uint64_t n) : m_n(n), m_generators(n), m_weights(n, 0.0) {}

CMixtureRotation::CMixtureRotation(const CMixtureRotation& o)
    : IRotationGenerator(o), m_n(o.m_n), m_generators(o.m_n), m_weights(o.m_n, 0.0), m_uniform(o.m_uniform) {
    // m_count starts at 0 and is counted up by Add; cloning gives the copy its own components.
    for (std::uint64_t i = 0; i < o.m_n; ++i)
        if (o.m_generators[i]) Add(o.m_generators[i]->Clone(), o.m_weights[i]);
}

CMixtureRotation& CMixtureRotation::operator=(const CMixtureRotation& o) {
    if (this != &o) {
        // Copying first means that a Clone that throws leaves this object as it was.
        CMixtureRotation copy(o);
        m_n = copy.m_n;
        m_count = copy.m_count;
        m_generators = std::move(copy.m_generators);
        m_weights = std::move(copy.m_weights);
        m_uniform = copy.m_uniform;
    }
    return *this;
}

void CMixtureRotation::Add(IRotationGenerator* generator, double weight) {
    // Ownership is taken before the capacity check, so that the throw below frees the generator.
    std::unique_ptr<IRotationGenerator> owned(generator);
    if (m_count >= m_n) {
        throw CException(TELV_EXLOC0("TELV::CMixtureRotation::Add"),
                         CString("Too many orientation generators: n=%1.").Arg(static_cast<unsigned long long>(m_n)));
    }
    m_generators[m_count] = std::move(owned);
    m_weights[m_count] = weight;
    ++m_count;
}

bool CMixtureRotation::IsValid() const {
    if (m_n == 0 || m_generators.size() != m_n || m_weights.size() != m_n) return false;
    double sum = 0.0;
    for (double w : m_weights) sum += w;
    // Compared without a tolerance, over all n weights; positions not yet filled count as 0.
    return sum == 1.0;
}

CEulerRotation CMixtureRotation::operator()() {
    std::vector<double> prefix(m_n);
    double c = 0.0;
    // Weights 0.2, 0.3, 0.5 give the sums 0.2, 0.5, 1.0; u = 0.4 passes the first and stops at
    // position 1.
    for (std::uint64_t i = 0; i < m_n; ++i) prefix[i] = c += m_weights[i];
    const double u = m_uniform();
    // Weights summing below 1 leave u past the last sum: the last position is taken.
    std::uint64_t i = 0;
    while (i + 1 < m_n && prefix[i] < u) ++i;
    // m_n is tested first because with no positions m_generators[0] does not exist.
    if (m_n == 0 || !m_generators[i]) {
        throw CException(TELV_EXLOC0("TELV::CMixtureRotation::operator ()"),
                         CString("Non-existing orientation generator. Be sure to call CMixtureRotation::Add n=%1 times!")
                             .Arg(static_cast<unsigned long long>(m_n)));
    }
    return (*m_generators[i])();
}

// ---- uniform point ----
bool CUniformPoint::IsValid() const {
    return m_upper.x >= m_lower.x && m_upper.y >= m_lower.y && m_upper.z >= m_lower.z;
}

double CUniformPoint::volume() const {
    return (m_upper.y - m_lower.y) * (m_upper.x - m_lower.x) * (m_upper.z - m_lower.z);
}

CTriple<double> CUniformPoint::operator()() {
    // Drawn in the order z, y, x; another order would assign the same random numbers to different
    // coordinates.
    const double z = m_lower.z + m_uniform() * (m_upper.z - m_lower.z);
    const double y = m_lower.y + m_uniform() * (m_upper.y - m_lower.y);
    const double x = m_lower.x + m_uniform() * (m_upper.x - m_lower.x);
    return CTriple<double>(x, y, z);
}

}  // namespace TELV
