// Random deviates of common distributions. Parameters are checked by IsValid
// (callers ask it before drawing); only the uniform bounds and the log-normal
// parameters are checked at construction. Uniform variates that feed a
// logarithm are drawn again when they are exactly 0.
#pragma once

#include <map>

#include "ZarnUtils/Random/RandomUniform.h"

namespace TELV {

// Box-Muller with the second deviate of each pair saved for the next draw.
class CRandomNormal : public IRandomGenerator<double> {
public:
    CRandomNormal() = default;
    CRandomNormal(double mu, double sigma) : m_sigma(sigma), m_mu(mu) {}
    // Copies mu and sigma only: the copy starts without a saved deviate.
    CRandomNormal(const CRandomNormal& o) : IRandomGenerator<double>(o), m_sigma(o.m_sigma), m_mu(o.m_mu) {}
    // Copies everything, the saved deviate included.
    CRandomNormal& operator=(const CRandomNormal& o);

    double operator()() const override { return (*this)(m_mu, m_sigma); }
    double operator()(double mu, double sigma) const;
    bool IsValid() const override;

private:
    double m_sigma = 1.0;
    double m_mu = 0.0;
    mutable double m_saved = 0.0;
    mutable bool m_hasSaved = false;
    CRandomUniform m_uniform;
};

// exp(z sigma + mu) for a standard normal z.
class CRandomLogNormal : public IRandomGenerator<double> {
public:
    CRandomLogNormal() = default;
    // Throws CException "Invalid parametrization: mu=%1, sigma=%2." unless both are finite.
    CRandomLogNormal(double mu, double sigma);
    CRandomLogNormal(const CRandomLogNormal&) = default;
    CRandomLogNormal& operator=(const CRandomLogNormal&) = default;

    // Parameters whose draws have the given expectation and standard deviation:
    // sigma^2 = ln(1 + S^2/E^2), mu = ln E - sigma^2 / 2.
    void SetLogNormalExpectationAndStDeviation(double expectation, double stdDeviation);
    double operator()() const override;
    bool IsValid() const override;
    double Mu() const { return m_mu; }
    double Sigma() const { return m_sigma; }

private:
    double m_mu = 0.0;
    double m_sigma = 1.0;
    CRandomNormal m_normal;
};

class CRandomExponential : public IRandomGenerator<double> {
public:
    CRandomExponential() = default;
    explicit CRandomExponential(double lambda) : m_lambda(lambda) {}
    double operator()() const override;
    bool IsValid() const override;

private:
    double m_lambda = 1.0;
    CRandomUniform m_uniform;
};

class CRandomRayleigh : public IRandomGenerator<double> {
public:
    CRandomRayleigh() = default;
    explicit CRandomRayleigh(double sigma) : m_sigma(sigma) {}
    double operator()() const override;
    bool IsValid() const override;

private:
    double m_sigma = 1.0;
    CRandomExponential m_exponential;
};

// Gamma(shape, rate), mean shape / rate. The default object draws Gamma(1, 1).
class CRandomGamma : public IRandomGenerator<double> {
public:
    CRandomGamma() = default;
    CRandomGamma(double shape, double rate) : m_uniform(0.0, 1.0), m_rate(rate), m_shape(shape) {}
    // NaN for a shape or rate that is not positive.
    double operator()() const override;
    bool IsValid() const override;

private:
    double snorm() const;
    double sgamma(double a) const;

    CRandomUniform m_uniform;
    double m_rate = 1.0;
    double m_shape = 1.0;
};

// Poisson counts: the multiplication method below a mean of 512, Atkinson's
// rejection method (logistic envelope) from 512 upward.
class CRandomPoisson : public IRandomGenerator<long long> {
public:
    CRandomPoisson() = default;
    explicit CRandomPoisson(double lambda) : m_lambda(lambda) {}
    long long operator()() const override { return (*this)(m_lambda); }
    long long operator()(double lambda) const;
    bool IsValid() const override;

private:
    double m_lambda = 1.0;
    CRandomUniform m_uniform;
};

// Values with given probabilities (a map value -> probability).
class CRandomDiscrete : public IRandomGenerator<double> {
public:
    CRandomDiscrete() = default;
    explicit CRandomDiscrete(const std::map<double, double>& distribution) : m_distribution(distribution) {}
    // Probabilities summing to more than 1 are scaled down for the draw; a walk
    // that passes the last entry (a sum below 1) stops at the last entry. An
    // empty distribution throws CException "Discrete distribution is empty.".
    double operator()() const override;
    bool IsValid() const override;

private:
    std::map<double, double> m_distribution;
    CRandomUniform m_uniform;
};

// sqrt(u): the chord length of a unit circle.
class CRandomChordlength : public IRandomGenerator<double> {
public:
    double operator()() const override;
    bool IsValid() const override { return m_uniform.IsValid(); }

private:
    CRandomUniform m_uniform;
};

// sqrt(1 - u^2).
class CRandomCircleDiameter : public IRandomGenerator<double> {
public:
    double operator()() const override;
    bool IsValid() const override { return m_uniform.IsValid(); }

private:
    CRandomUniform m_uniform;
};

// The angle to the first axis of a uniform planar direction after its first
// coordinate is multiplied by the pressing factor, in [0, pi].
class CPressedDirections {
public:
    CPressedDirections(double factor, double second) : m_factor(factor), m_second(second) {}
    double operator()() const;

private:
    double m_factor;
    double m_second;
    CRandomUniform m_uniform;
};

}  // namespace TELV
