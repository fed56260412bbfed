// Simulation of Gibbs point processes given by a density: the
// Metropolis-Hastings birth-death-move chain (Geyer and Møller) from a
// Poisson start, the hard-core replacement sampler LikeR, and dominated
// coupling from the past (Kendall and Møller), which gives an exact sample of
// a repulsive density (a pairwise-interaction or Strauss density).
//
// The order of the random draws is fixed, so a seeded generator reproduces a
// run. Progress lines go to standard output. Files are written into the
// current directory: MetropolisHastings saves a snapshot "<prefix>_<step>.xml"
// every 25000 steps, CFTP saves its result as "Strauss.xml"; both overwrite
// files of those names.
//
//   Xelo::CStrauss strauss(Xelo::CObservationWindow(2, 10.0), Xelo::Periodic, 1.0, 0.0, 0.5);
//   Xelo::CRandomGenerator random(4);
//   std::unique_ptr<Xelo::CMarkedPointField> f(Xelo::CSimulation::CFTP(strauss, &random));
#pragma once

namespace Xelo {

class CDensity;
class CMarkedPointField;
class CRandomGenerator;

namespace Impl {
// An index below count from a uniform draw; a draw of exactly 1 (which would
// name the entry past the last) is drawn again.
unsigned long DrawIndex(CRandomGenerator* random, unsigned long count);
// Whether a backward event of the dominating process with n points and mass
// betaV is a birth; a draw of exactly 1 that would choose a death while the
// process is empty is drawn again.
bool DrawBackwardBirth(CRandomGenerator* random, double n, double betaV);
}  // namespace Impl

class CSimulation {
public:
    // Steps of the chain between two snapshots.
    static constexpr unsigned long c_nSnapshotSteps = 25000;
    // Longest snapshot file name.
    static constexpr unsigned long c_nMaxSnapshotName = 99;

    // The chain with birth and death probabilities pb and pd (a move with
    // 1 - pb - pd, by up to eps per axis). Plus sampling (edge treatment 1)
    // runs on the density's window grown by 2R, which the density keeps, and
    // allows no moves. Null when no initial field could be made.
    static CMarkedPointField* MetropolisHastings(CDensity& density, double pb, double pd, double eps,
                                                 unsigned long steps, const char* prefix, CRandomGenerator* random);
    // n points per window volume in a band of R around the window, each
    // replaced 40 times by a point no closer than R to the others; the points
    // inside the window are kept.
    static CMarkedPointField* LikeR(unsigned long n, const CDensity& density, CRandomGenerator* random);
    // An exact sample; with plus sampling the density keeps its window grown by 2R.
    static CMarkedPointField* CFTP(CDensity& density, CRandomGenerator* random);

private:
    static void MetropolisHastingsUpdate(CMarkedPointField* field, const CDensity& density, double pb, double pd,
                                         double eps, CRandomGenerator* random);
};

}  // namespace Xelo
