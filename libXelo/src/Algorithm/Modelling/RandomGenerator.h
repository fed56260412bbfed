// Random numbers of the point-process code: uniform, normal, Poisson and
// discrete variates, and random chords, directions and rotations. Every draw
// starts from the core's 15-bit generator (0..32767), which has one state for
// all generator objects: building or resetting a generator reseeds it (the
// first value after that is mixed from the seed, the later ones are the
// generator's congruential sequence of the seed).
//
//   Xelo::CRandomGenerator random(17);       // reseeds the shared source
//   double u = random.RandomUniform();        // r / 32767, 0 and 1 included
//   unsigned n = random.RandomPoisson(3.0);
#pragma once

#include <cstdint>
#include <vector>

namespace Xelo {

class CRandomGenerator {
public:
    struct TDistribution {
        std::uint64_t m_nClasses = 0;
        std::vector<double> m_values;
        std::vector<double> m_probabilities;
    };

    // Stores the seed (0: the clock at each Reset), then Reset.
    explicit CRandomGenerator(std::uint32_t seed = 0);

    // Reseeds the shared source (kor_srand15_spread) and drops a cached normal variate.
    void Reset();

    // r / 32767, from 0.0 to 1.0 inclusive.
    double RandomUniform();
    // (r + 1) / 32767, never 0.
    double RandomUniform1();
    // Box-Muller, the second variate of a pair kept for the next call.
    double RandomNormal();
    // Poisson variate of mean lambda (0 for lambda <= 0).
    unsigned int RandomPoisson(double lambda);
    // A class value drawn with the class probabilities, which are normalised
    // in place when they do not sum to exactly 1.
    double RandomDiscrete(TDistribution& distribution);

    std::uint32_t Seed() const { return m_nSeed; }

private:
    // ln n!
    static double sum_log(int n);

    std::uint32_t m_nSeed;
    bool m_bHasCachedNormal = false;
    double m_dCachedNormal = 0.0;
};

class CRandomObjects {
public:
    explicit CRandomObjects(std::uint32_t seed);

    // Half-length of an isotropic random chord of the unit ball: sqrt(U).
    double RandomChord();
    // Half-length of an isotropic random chord of the unit disc: sqrt(1 - U^2).
    double RandomCircle();
    // A unit vector uniform on the sphere.
    void RandomOrientation(double* x, double* y, double* z);
    // Rotates the n points in place by one random rotation whose polar
    // direction is stretched by beta across the polar axis (beta 1: uniform).
    void RandomRotation0(int n, double* x, double* y, double* z, double beta);
    // A uniformly distributed random rotation.
    void RandomRotation(int n, double* x, double* y, double* z);

    CRandomGenerator& Generator() { return m_generator; }

private:
    CRandomGenerator m_generator;
    double m_dAnisotropy = 1.0;
};

}  // namespace Xelo
