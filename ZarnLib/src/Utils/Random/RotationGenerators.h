// Random rotations of 3-D space and random points in a box. A rotation draw is
// described by its direction vector (the rotated z axis) and the turn about it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZarnUtils/EulerRotation.h"
#include "ZarnUtils/PolarCoordinates.h"
#include "ZarnUtils/Random/RandomUniform.h"

namespace TELV {

// Rotation generators change state on a draw, so their draw is not const.
template <>
class IRandomGenerator<CEulerRotation> {
public:
    IRandomGenerator() = default;
    IRandomGenerator(const IRandomGenerator&) = default;
    IRandomGenerator& operator=(const IRandomGenerator&) { return *this; }
    virtual ~IRandomGenerator() = default;

    virtual CEulerRotation operator()() = 0;
    virtual bool IsValid() const = 0;

    unsigned char Rand8() const { return Impl::RandomSource8(); }
    unsigned int Rand32() const { return Impl::RandomSource32(); }
    unsigned long long Rand64() const { return Impl::RandomSource64(); }
    void RandBuffer(void* buffer, std::uint64_t bytes) const {
        Impl::RandomSourceFill(buffer, static_cast<std::size_t>(bytes));
    }
    void ReSeedThePseudoRandomGenerator(unsigned int) const {}
};

class IRotationGenerator : public IRandomGenerator<CEulerRotation> {
public:
    // A new generator of the same kind and parameters, owned by the caller.
    virtual IRotationGenerator* Clone() const = 0;
};

template <class T>
class CConstantValue;

template <>
class CConstantValue<CEulerRotation> : public IRandomGenerator<CEulerRotation> {
public:
    CConstantValue() = default;
    explicit CConstantValue(CEulerRotation r) : m_value(std::move(r)) {}
    CEulerRotation operator()() override { return m_value; }
    bool IsValid() const override { return true; }

private:
    CEulerRotation m_value;
};

class CFixRotation : public IRotationGenerator, public CConstantValue<CEulerRotation> {
public:
    CFixRotation() = default;
    // Throws CException "CFixRotation::CFixRotation: Invalid Rotation." unless r is orthonormal.
    explicit CFixRotation(CEulerRotation r);
    CEulerRotation operator()() override { return m_rotation; }
    bool IsValid() const override { return m_rotation.IsValid(); }
    IRotationGenerator* Clone() const override { return new CFixRotation(m_rotation); }

private:
    CEulerRotation m_rotation;
};

// Rotations uniform on SO(3).
class CIsotropicRotation : public IRotationGenerator {
public:
    CEulerRotation operator()() override;
    bool IsValid() const override { return m_uniform.IsValid(); }
    IRotationGenerator* Clone() const override { return new CIsotropicRotation(); }

private:
    CRandomUniform m_uniform;
};

// Axes concentrated about the plane perpendicular to the mean (beta > 1) or
// about the mean (beta < 1); beta = 1 is isotropic.
class CGirdleRotation : public IRotationGenerator {
public:
    static const CPolarCoordinates zaxis;
    // Both throw CException "Invalid Anisotropyparameter beta. b=%1" unless
    // beta >= DBL_MIN and finite.
    explicit CGirdleRotation(double beta = 1.0);
    CGirdleRotation(double beta, const CPolarCoordinates& mean);
    CEulerRotation operator()() override;
    bool IsValid() const override;
    IRotationGenerator* Clone() const override { return new CGirdleRotation(m_beta, m_mean); }

private:
    double m_beta;
    CRandomUniform m_uniform;
    CPolarCoordinates m_mean;
};

// Axes with the von Mises-Fisher distribution about a mean direction.
class CVonMisesFisher : public IRotationGenerator {
public:
    static const CPolarCoordinates zaxis;
    CVonMisesFisher(double kappa, const CPolarCoordinates& mean) : m_kappa(kappa), m_mean(mean) {}
    CEulerRotation operator()() override { return (*this)(m_kappa, m_mean); }
    CEulerRotation operator()(double kappa, const CPolarCoordinates& mean);
    // The combined distribution of kappa1 m1 + kappa2 m2.
    CEulerRotation operator()(const double& kappa1, const CPolarCoordinates& m1, const double& kappa2,
                              const CPolarCoordinates& m2);
    double GenerateTheta(double kappa) const;
    double GeneratePhi() const;
    bool IsValid() const override;
    IRotationGenerator* Clone() const override { return new CVonMisesFisher(m_kappa, m_mean); }

private:
    double m_kappa;
    CPolarCoordinates m_mean;
    CRandomUniform m_uniform;
};

// Axes with the Watson distribution: bipolar for kappa > 0, a girdle for
// kappa < 0, isotropic for kappa = 0.
class CWatsonRotation : public IRotationGenerator {
public:
    static const CPolarCoordinates xaxis;
    explicit CWatsonRotation(double kappa = 1.0, const CPolarCoordinates& mean = xaxis)
        : m_kappa(kappa), m_mean(mean) {}
    CEulerRotation operator()() override;
    bool IsValid() const override;
    IRotationGenerator* Clone() const override { return new CWatsonRotation(m_kappa, m_mean); }

private:
    double m_kappa;
    CPolarCoordinates m_mean;
    CRandomUniform m_uniform;
    CIsotropicRotation m_isotropic;
};

// One of n component generators, chosen by weight. Owns its components.
class CMixtureRotation : public IRotationGenerator {
public:
    explicit CMixtureRotation(std::uint64_t n);
    CMixtureRotation(const CMixtureRotation& o);
    CMixtureRotation& operator=(const CMixtureRotation& o);
    ~CMixtureRotation() override = default;

    // Takes ownership of generator. Adding more than n components throws
    // CException "Too many orientation generators: n=%1." (and deletes generator).
    void Add(IRotationGenerator* generator, double weight);
    // Throws CException "Non-existing orientation generator. Be sure to call
    // CMixtureRotation::Add n=%1 times!" when the chosen position is empty.
    CEulerRotation operator()() override;
    bool IsValid() const override;
    IRotationGenerator* Clone() const override { return new CMixtureRotation(*this); }

private:
    std::uint64_t m_n;
    std::uint64_t m_count = 0;
    std::vector<std::unique_ptr<IRotationGenerator>> m_generators;
    std::vector<double> m_weights;
    CRandomUniform m_uniform;
};

// Points uniform in a box.
class CUniformPoint {
public:
    CUniformPoint() : CUniformPoint(CTriple<double>(0, 0, 0), CTriple<double>(1, 1, 1)) {}
    explicit CUniformPoint(CTriple<double> upper) : CUniformPoint(CTriple<double>(0, 0, 0), upper) {}
    CUniformPoint(CTriple<double> lower, CTriple<double> upper) : m_lower(lower), m_upper(upper) {}
    bool IsValid() const;
    double volume() const;
    CTriple<double> operator()();

private:
    CTriple<double> m_lower;
    CTriple<double> m_upper;
    CRandomUniform m_uniform;
};

}  // namespace TELV
