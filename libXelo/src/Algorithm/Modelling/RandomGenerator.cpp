#include "Xelo/Algorithm/Modelling/RandomGenerator.h"

#include <cmath>
#include <ctime>

#include "korlib2core/System/CRandom.h"

namespace Xelo {

namespace {
constexpr double c_dTwoPi = 6.283185307179586;
constexpr double c_dPi = 3.141592653589793;
constexpr double c_dMax = 32767.0;

double Raw() { return static_cast<double>(TELV::kor_rand15()); }
}  // namespace

CRandomGenerator::CRandomGenerator(std::uint32_t seed) : m_nSeed(seed) { Reset(); }

void CRandomGenerator::Reset() {
    const std::uint32_t seed = m_nSeed != 0 ? m_nSeed : static_cast<std::uint32_t>(std::time(nullptr));
    // The first value after this seeding is mixed from the seed: the plain
    // congruential step starts every small seed with nearly the same small
    // value (so the first Poisson count of a seeded field came out short).
    TELV::kor_srand15_spread(seed);
    m_bHasCachedNormal = false;
    m_dCachedNormal = 0.0;
}

double CRandomGenerator::RandomUniform() { return Raw() / c_dMax; }

double CRandomGenerator::RandomUniform1() { return (Raw() + 1.0) / c_dMax; }

double CRandomGenerator::RandomNormal() {
    if (m_bHasCachedNormal) {
        m_bHasCachedNormal = false;
        const double cached = m_dCachedNormal;
        m_dCachedNormal = 0.0;
        return cached;
    }
    const double r1 = Raw();
    double r2 = Raw();
    // ln 0 has no finite radius: that draw is taken again.
    while (r2 == 0.0) r2 = Raw();
    const double theta = c_dTwoPi * r1 / c_dMax;
    const double rho = std::sqrt(-2.0 * std::log(r2 / c_dMax));
    m_dCachedNormal = rho * std::sin(theta);
    m_bHasCachedNormal = true;
    return rho * std::cos(theta);
}

double CRandomGenerator::sum_log(int n) {
    double s = 0.0;
    for (int i = 2; i <= n; ++i) s += std::log(static_cast<double>(i));
    return s;
}

unsigned int CRandomGenerator::RandomPoisson(double lambda) {
    if (lambda < 512.0) {
        // The multiplication method with factors (r + 1) / 32768 in (0, 1]: a
        // factor of 0 would end the product early and cut the long counts
        // (r / 32767 gives a variance of 3.6 times the mean at lambda 511).
        const double L = std::exp(-lambda);
        double p = (Raw() + 1.0) / 32768.0;
        if (L >= p || L == 1.0) return 0;
        unsigned int k = 0;
        while (p > L) {
            ++k;
            p *= (Raw() + 1.0) / 32768.0;
        }
        return k;
    }
    // Atkinson's rejection method PA with a logistic envelope.
    const double beta = c_dPi / std::sqrt(3.0 * lambda);
    const double alpha = beta * lambda;
    const double gamma = 0.767 - 3.36 / lambda;
    const double K = std::log(gamma) - lambda - std::log(beta);
    const double logLambda = std::log(lambda);
    for (;;) {
        const double u = RandomUniform1();
        // u of 1 or more gives no finite candidate: start again.
        if (u >= 1.0) continue;
        const double X = (alpha - std::log((1.0 - u) / u)) / beta;
        if (X <= -0.5) continue;
        const int n = static_cast<int>(X + 0.5);
        const double v = RandomUniform();
        const double y = alpha - beta * X;
        const double e = 1.0 + std::exp(y);
        if (y + std::log(v / (e * e)) <= K + n * logLambda - sum_log(n)) return static_cast<unsigned int>(n);
    }
}

double CRandomGenerator::RandomDiscrete(TDistribution& distribution) {
    const std::size_t m = static_cast<std::size_t>(distribution.m_nClasses);
    std::vector<double>& q = distribution.m_probabilities;
    double s = 0.0;
    for (std::size_t i = 0; i < m; ++i) s += q[i];
    if (s != 1.0)
        for (std::size_t i = 0; i < m; ++i) q[i] /= s;
    const double u = RandomUniform();
    std::size_t j = 0;
    double t = q[0];
    // Rounding can leave the running sum below u: the walk ends at the last class.
    while (u > t && j + 1 < m) {
        ++j;
        t += q[j];
    }
    return distribution.m_values[j];
}

CRandomObjects::CRandomObjects(std::uint32_t seed) : m_generator(seed) {}

double CRandomObjects::RandomChord() { return std::sqrt(m_generator.RandomUniform()); }

double CRandomObjects::RandomCircle() {
    const double u = m_generator.RandomUniform();
    return std::sqrt(1.0 - u * u);
}

void CRandomObjects::RandomOrientation(double* x, double* y, double* z) {
    const double phi = c_dTwoPi * m_generator.RandomUniform();
    const double zz = 2.0 * m_generator.RandomUniform() - 1.0;
    const double s = std::sqrt(1.0 - zz * zz);
    *x = s * std::cos(phi);
    *y = s * std::sin(phi);
    *z = zz;
}

void CRandomObjects::RandomRotation0(int n, double* x, double* y, double* z, double beta) {
    const double phi = c_dTwoPi * m_generator.RandomUniform();
    double ct = 2.0 * m_generator.RandomUniform() - 1.0;
    double st = std::sqrt(1.0 - ct * ct);
    const double psi = c_dTwoPi * m_generator.RandomUniform();
    if (beta != 1.0) {
        const double e = std::sqrt(ct * ct + beta * beta * st * st);
        ct = ct / e;
        st = beta * st / e;
    }
    const double cphi = std::cos(phi), sphi = std::sin(phi), cpsi = std::cos(psi), spsi = std::sin(psi);
    const double m[3][3] = {
        {cpsi * cphi - ct * sphi * spsi, cpsi * sphi + ct * cphi * spsi, st * spsi},
        {-spsi * cphi - ct * sphi * cpsi, -spsi * sphi + ct * cphi * cpsi, st * cpsi},
        {st * sphi, -st * cphi, ct},
    };
    for (int i = 0; i < n; ++i) {
        const double px = x[i], py = y[i], pz = z[i];
        x[i] = m[0][0] * px + m[0][1] * py + m[0][2] * pz;
        y[i] = m[1][0] * px + m[1][1] * py + m[1][2] * pz;
        z[i] = m[2][0] * px + m[2][1] * py + m[2][2] * pz;
    }
}

void CRandomObjects::RandomRotation(int n, double* x, double* y, double* z) {
    RandomRotation0(n, x, y, z, m_dAnisotropy);
}

}  // namespace Xelo
