/*
 * Turns uniform variates into deviates of other distributions by inversion, by transforming pairs
 * or by rejection. Most classes draw from their own m_uniform; CRandomRayleigh builds on an
 * exponential generator, and CRandomPoisson also uses kor_rand15 for large means. IsValid is not
 * called while drawing, so parameters have to be checked beforehand.
 */
#include "ZarnUtils/Random/RandomDistributions.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRandom.h"

namespace TELV {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

// ---- normal ----
CRandomNormal& CRandomNormal::operator=(const CRandomNormal& o) {
    m_sigma = o.m_sigma;
    m_mu = o.m_mu;
    m_saved = o.m_saved;
    m_hasSaved = o.m_hasSaved;
    m_uniform = o.m_uniform;
    return *this;
}

double CRandomNormal::operator()(double mu, double sigma) const {
    // The saved deviate is a standard one and gets the mu and sigma of the call that uses it, so
    // parameters may change between the two draws of a pair. This const method changes m_saved and
    // m_hasSaved, so threads sharing an object need a lock.
    if (m_hasSaved) {
        const double z = m_saved;
        m_hasSaved = false;
        m_saved = 0.0;
        return z * sigma + mu;
    }
    const double u1 = m_uniform();
    const double u2 = m_uniform.NonZero();  // ln 0 would give an infinite deviate
    const double phi = kTwoPi * u1;
    const double rho = std::sqrt(-2.0 * std::log(u2));
    m_saved = rho * std::sin(phi);
    m_hasSaved = true;
    return rho * std::cos(phi) * sigma + mu;
}

bool CRandomNormal::IsValid() const {
    return std::isfinite(m_mu) && std::isfinite(m_sigma) && m_sigma >= DBL_MIN;
}

// ---- exponential, Rayleigh ----
double CRandomExponential::operator()() const { return std::log(m_uniform.NonZero()) * (-1.0 / m_lambda); }

bool CRandomExponential::IsValid() const { return m_lambda > DBL_MIN && std::isfinite(m_lambda); }

// Relies on m_exponential keeping its default rate of 1, because m_sigma alone sets the scale.
double CRandomRayleigh::operator()() const { return std::sqrt(2.0 * m_exponential()) * m_sigma; }

bool CRandomRayleigh::IsValid() const { return m_sigma >= DBL_MIN && std::isfinite(m_sigma); }

// ---- gamma ----
double CRandomGamma::snorm() const {
    // Drops the sine partner of the pair, so no deviate is carried over between calls.
    const double u1 = m_uniform();
    const double u2 = m_uniform.NonZero();
    return std::sqrt(-2.0 * std::log(u2)) * std::cos(kTwoPi * u1);
}

// Marsaglia and Tsang's squeeze method; shapes below 1 by the boost
// Gamma(a) = Gamma(a + 1) * U^(1/a).
double CRandomGamma::sgamma(double a) const {
    if (!(a > 0.0) || !std::isfinite(a)) return kNaN;
    double boost = 1.0;
    // For a = 0.5 the factor is U^2 and the loop below runs with shape 1.5.
    if (a < 1.0) {
        boost = std::pow(m_uniform.NonZero(), 1.0 / a);
        a += 1.0;
    }
    const double d = a - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    for (;;) {
        double x, v;
        // v must be positive before it is cubed, since log(v) is taken below and the result is a
        // multiple of v.
        do {
            x = snorm();
            v = 1.0 + c * x;
        } while (v <= 0.0);
        v = v * v * v;
        const double u = m_uniform.NonZero();
        // A cheap test that accepts most candidates without a logarithm; the exact test follows
        // for the rest.
        if (u < 1.0 - 0.0331 * x * x * x * x) return d * v * boost;
        if (std::log(u) < 0.5 * x * x + d * (1.0 - v + std::log(v))) return d * v * boost;
    }
}

double CRandomGamma::operator()() const {
    if (!(m_rate > 0.0) || !std::isfinite(m_rate)) return kNaN;
    return sgamma(m_shape) / m_rate;
}

bool CRandomGamma::IsValid() const { return std::isfinite(m_shape) && std::isfinite(m_rate); }

// ---- Poisson ----
long long CRandomPoisson::operator()(double lambda) const {
    if (lambda < 512.0) {
        // Multiplies uniforms until the product is no longer above exp(-lambda). For lambda = 1
        // the limit is about 0.368, and draws 0.9, 0.5, 0.6 give 0.9, 0.45, 0.27, so the count is
        // 2. Below a mean of 512 the limit stays above 1e-223, well within the range of a double.
        const double a = std::exp(-lambda);
        double b = m_uniform();
        if (a >= b || std::fabs(a - 1.0) < DBL_EPSILON) return 0;
        long long n = 0;
        do {
            b *= m_uniform();
            ++n;
        } while (b > a);
        return n;
    }
    // NaN also arrives here, because it fails the comparison with 512.
    if (!std::isfinite(lambda)) return std::numeric_limits<long long>::max();
    const double c = 0.767 - 3.36 / lambda;
    const double beta = std::numbers::pi / std::sqrt(3.0 * lambda);
    const double alpha = beta * lambda;
    const double k = std::log(c) - lambda - std::log(beta);
    const double logLambda = std::log(lambda);
    for (;;) {
        // Strictly inside (0, 1): one draw of the core's 15-bit generator.
        const double w = (double(kor_rand15()) + 1.0) / (32767.0 + 2.0);
        // A logistic deviate centred on alpha / beta = lambda: w = 0.5 gives x = lambda.
        const double x = (alpha - std::log((1.0 - w) / w)) / beta;
        // Keeps n from going negative; the cast below then rounds x to the nearest count.
        if (x <= -0.5) continue;
        const long long n = static_cast<long long>(x + 0.5);
        const double v = m_uniform.NonZero();
        const double y = alpha - beta * x;
        const double t = 1.0 + std::exp(y);
        // Compared as logarithms, with lgamma(n + 1) for ln n!, because lambda^n and n! would
        // overflow at these means.
        if (y + std::log(v / (t * t)) <= k + double(n) * logLambda - std::lgamma(double(n) + 1.0)) return n;
    }
}

bool CRandomPoisson::IsValid() const { return std::isfinite(m_lambda) && m_lambda >= DBL_MIN; }

// ---- discrete ----
double CRandomDiscrete::operator()() const {
    if (m_distribution.empty()) {
        throw CException(TELV_EXLOC0("TELV::CRandomDiscrete::operator()"), "Discrete distribution is empty.");
    }
    double sum = 0.0;
    for (const auto& e : m_distribution) sum += e.second;
    // Weights 0.5 and 1.5 sum to 2 and are halved, so the running sums are 0.25 and 1; u = 0.3
    // then picks the second value.
    const double scale = sum - 1.0 > DBL_EPSILON ? 1.0 / sum : 1.0;
    const double u = m_uniform();
    auto it = m_distribution.begin();
    double c = it->second * scale;
    while (c < u) {
        auto next = std::next(it);
        if (next == m_distribution.end()) break;  // probabilities summing below 1
        it = next;
        c += it->second * scale;
    }
    return it->first;
}

bool CRandomDiscrete::IsValid() const {
    if (m_distribution.empty()) return false;
    double sum = 0.0;
    for (const auto& e : m_distribution) sum += e.second;
    // The tolerance is a single DBL_EPSILON, so a sum that rounding moves further from 1 counts as
    // invalid, although operator() can still draw from it.
    return std::fabs(1.0 - sum) < DBL_EPSILON;
}

// ---- geometric quantities ----
double CRandomChordlength::operator()() const { return std::sqrt(m_uniform()); }

double CRandomCircleDiameter::operator()() const {
    const double u = m_uniform();
    return std::sqrt(1.0 - u * u);
}

double CPressedDirections::operator()() const {
    for (;;) {
        const double alpha = (2.0 * m_uniform() - 1.0) * std::numbers::pi;
        const double c = std::cos(alpha) * m_factor;
        const double s = std::sin(alpha);
        const double theta = std::acos(c / std::sqrt(s * s + c * c));
        // A factor of 0 together with a zero sine gives 0 / 0, and that draw is repeated. m_factor
        // must be finite, as otherwise each draw is NaN and the loop does not end.
        if (!std::isnan(theta)) return theta;
    }
}

}  // namespace TELV
