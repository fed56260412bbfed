// Realisations of classic point-process models in the window
// [0, L_0] x ... x [0, L_(d-1)]: the Poisson field, simple sequential
// inhibition, the Matérn hard-core field of type II and the Matérn cluster
// field. Each call returns a new field that the caller owns. The order of the
// random draws is fixed, so a seeded generator reproduces a field.
//
//   Xelo::CRandomGenerator random(5);
//   std::unique_ptr<Xelo::CMarkedPointField> f(Xelo::CRandomPointFields::MaternHardCorePointField(
//       2, TELV::CNumericVector<double>{10.0, 10.0}, 0.5, 0.8, Xelo::Periodic, &random));
#pragma once

#include <cstdint>
#include <vector>

#include "Xelo/Algorithm/Modelling/EdgeTreatment.h"
#include "korlib2image/Image/CNumericVector.h"

namespace Xelo {

class CMarkedPointField;
class CRandomGenerator;

// How a Gibbs point field is simulated: 0 the Metropolis-Hastings chain,
// 1 coupling from the past, 2 a Gibbs sampler (not available).
enum enSimulation : std::int32_t {
    MetropolisHastingsSimulation = 0,
    CouplingFromThePast = 1,
    GibbsSampler = 2,
};

class CRandomPointFields {
public:
    // Poisson number of points of mean lambda |W|, each uniform in W.
    static CMarkedPointField* PoissonPointField(unsigned long d, const TELV::CNumericVector<double>& size, double lambda,
                                                CRandomGenerator* random);
    // The same in a field of `parts` parts per direction.
    static CMarkedPointField* PoissonPointField(unsigned long d, const TELV::CNumericVector<double>& size, double lambda,
                                                CRandomGenerator* random, unsigned short parts);
    // Random sequential insertion with hard-core distance r until maxTrials
    // consecutive candidates failed or the window is full.
    static CMarkedPointField* SsiPointField(unsigned long d, const TELV::CNumericVector<double>& size, double r,
                                            unsigned long maxTrials, enEdgeTreatment edge, CRandomGenerator* random);
    // A Poisson field thinned by random birth marks: of every pair closer
    // than r the younger point goes.
    static CMarkedPointField* MaternHardCorePointField(unsigned long d, const TELV::CNumericVector<double>& size,
                                                       double lambda, double r, enEdgeTreatment edge,
                                                       CRandomGenerator* random);
    // Poisson parents of intensity lambda / mu, each with a Poisson(mu)
    // number of children uniform in the ball of radius R around it.
    static CMarkedPointField* MaternClusterPointField(unsigned long d, const TELV::CNumericVector<double>& size,
                                                      double lambda, double mu, double R, enEdgeTreatment edge,
                                                      CRandomGenerator* random);

    // Gibbs fields in [0, L_0] x ... (d 2 or 3) with plus sampling (edge 1)
    // or periodic edges (2). pb, pd, eps, steps and prefix drive the
    // Metropolis-Hastings chain (simulation 0) and are ignored by coupling
    // from the past (1); see CSimulation for the files either writes.
    static CMarkedPointField* StraussPointField(unsigned long d, const TELV::CNumericVector<double>& size, double beta,
                                                double gamma, double R, enEdgeTreatment edge, enSimulation simulation,
                                                CRandomGenerator* random, double pb, double pd, double eps,
                                                unsigned long steps, const char* prefix);
    static CMarkedPointField* PairwiseInteractionPointField(unsigned long d, const TELV::CNumericVector<double>& size,
                                                            double beta, const std::vector<double>& gammas,
                                                            const std::vector<double>& radii, enEdgeTreatment edge,
                                                            enSimulation simulation, CRandomGenerator* random,
                                                            double pb, double pd, double eps, unsigned long steps,
                                                            const char* prefix);
};

}  // namespace Xelo
