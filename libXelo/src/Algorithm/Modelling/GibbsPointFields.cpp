// The Gibbs point fields of CRandomPointFields: checked parameters, a Strauss
// or pairwise-interaction density on the window, and one of the simulations.
#include <memory>

#include "Xelo/Algorithm/Modelling/Densities.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/RandomPointFields.h"
#include "Xelo/Algorithm/Modelling/Simulation.h"
#include "Xelo/Utils/CException.h"

// This has to be a macro: __LINE__ then gives the line of the throw, which a helper function could
// not. The path is a fixed literal, whichever file the macro is used in.
#define XELO_FIELDS_EXCEPTION(function) \
    ::Xelo::CException("libXelo/src/Algorithm/Modelling/RandomPointFields.cpp", (function), __LINE__)

namespace Xelo {

namespace {

// The checks both operations share (the interaction checks of the Strauss
// field come between the density and the edge treatment).
void CheckCommon(const char* function, unsigned long d, const TELV::CNumericVector<double>& size, double beta) {
    // The messages name StraussPointField for both operations; the function argument tells which
    // one was called.
    if (d != 2 && d != 3)
        throw XELO_FIELDS_EXCEPTION(function)(
            " CRandomPointFields::StraussPointField Function only implemented for dimension 2 and 3!");
    // Extra entries are allowed: a size of three values passes for d = 2.
    if (size.size() < d)
        throw XELO_FIELDS_EXCEPTION(function)(" CRandomPointFields::StraussPointField Dimension of size smaller than nDim!");
    if (beta <= 0.0)
        throw XELO_FIELDS_EXCEPTION(function)(" CRandomPointFields::StraussPointField No positive point density of cluster!");
}

void CheckSimulation(const char* function, enEdgeTreatment edge, enSimulation simulation, double pb, double pd,
                     double eps) {
    // NoEdgeTreatment is refused here although the densities themselves accept it.
    if (edge != PlusSampling && edge != Periodic)
        throw XELO_FIELDS_EXCEPTION(function)(" CRandomPointFields::StraussPointField No valid edge treatment!");
    if (simulation == GibbsSampler)
        throw XELO_FIELDS_EXCEPTION(function)(" CRandomPointFields::StraussPointField GibbsSampler not yet implemented!");
    // The probabilities and eps are checked for this simulation alone, as CouplingFromThePast does
    // not receive them. Together the checks confine pb and pd to 0 to 1, both ends included. The
    // sum is tested first, so pb = 1.2 with pd = -0.1 is reported as a sum above 1, while pb =
    // -0.1 with pd = 1.0 gets as far as the birth probability check.
    if (simulation == MetropolisHastingsSimulation) {
        if (pb + pd > 1.0)
            throw XELO_FIELDS_EXCEPTION(function)(
                " CRandomPointFields::StraussPointField Sum of Birth and death probability higher than 1!");
        if (eps <= 0.0)
            throw XELO_FIELDS_EXCEPTION(function)(" CRandomPointFields::StraussPointField Epsilon not positive!");
        if (pb < 0.0)
            throw XELO_FIELDS_EXCEPTION(function)(" CRandomPointFields::StraussPointField Birth probability not positive!");
        if (pd < 0.0)
            throw XELO_FIELDS_EXCEPTION(function)(" CRandomPointFields::StraussPointField Death probability not positive!");
    } else if (simulation != CouplingFromThePast) {
        throw XELO_FIELDS_EXCEPTION(function)(" CRandomPointFields::StraussPointField No valid simulation type!");
    }
}

// Whatever is not CouplingFromThePast runs as Metropolis-Hastings, so CheckSimulation must have
// refused the other values beforehand. The density is passed by reference to the base class, which
// keeps the virtual Papangelou and InteractionRange of the derived density in effect.
CMarkedPointField* Simulate(CDensity& density, enSimulation simulation, CRandomGenerator* random, double pb, double pd,
                            double eps, unsigned long steps, const char* prefix) {
    if (simulation == CouplingFromThePast) return CSimulation::CFTP(density, random);
    return CSimulation::MetropolisHastings(density, pb, pd, eps, steps, prefix, random);
}

}  // namespace

CMarkedPointField* CRandomPointFields::StraussPointField(unsigned long d, const TELV::CNumericVector<double>& size,
                                                         double beta, double gamma, double R, enEdgeTreatment edge,
                                                         enSimulation simulation, CRandomGenerator* random, double pb,
                                                         double pd, double eps, unsigned long steps,
                                                         const char* prefix) {
    constexpr char function[] = "Xelo::CRandomPointFields::StraussPointField";
    CheckCommon(function, d, size, beta);
    // CStrauss would refuse a bad radius or gamma as well, but checking here reports the error
    // under this operation's name and ahead of the edge and simulation errors.
    if (R <= 0.0)
        throw XELO_FIELDS_EXCEPTION(function)(" CRandomPointFields::StraussPointField No positive interaction radius!");
    if (gamma < 0.0 || gamma > 1.0)
        throw XELO_FIELDS_EXCEPTION(function)(" CRandomPointFields::StraussPointField Range for gamma is between 0 and 1!");
    CheckSimulation(function, edge, simulation, pb, pd, eps);
    const CObservationWindow window(d, size);
    // The density lives on the stack for the duration of the simulation; only the pointer to the
    // resulting field leaves this function.
    CStrauss density(window, edge, beta, gamma, R);
    return Simulate(density, simulation, random, pb, pd, eps, steps, prefix);
}

CMarkedPointField* CRandomPointFields::PairwiseInteractionPointField(
    unsigned long d, const TELV::CNumericVector<double>& size, double beta, const std::vector<double>& gammas,
    const std::vector<double>& radii, enEdgeTreatment edge, enSimulation simulation, CRandomGenerator* random,
    double pb, double pd, double eps, unsigned long steps, const char* prefix) {
    constexpr char function[] = "Xelo::CRandomPointFields::PairwiseInteractionPointField";
    CheckCommon(function, d, size, beta);
    // Gammas and radii are not looked at here. The CPairwiseInteraction constructor checks them,
    // so a wrong edge treatment or simulation is reported before a wrong radius, and errors in the
    // interaction carry the constructor's name.
    CheckSimulation(function, edge, simulation, pb, pd, eps);
    const CObservationWindow window(d, size);
    // One gamma and one radius give the same density as CStrauss, which is built from this class
    // with vectors of one element.
    CPairwiseInteraction density(window, edge, beta, gammas, radii);
    return Simulate(density, simulation, random, pb, pd, eps, steps, prefix);
}

}  // namespace Xelo
