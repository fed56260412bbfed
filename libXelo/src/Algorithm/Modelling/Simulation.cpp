/*
 * Simulates interacting point patterns by three routes: a Metropolis-Hastings chain that proposes
 * one change per step, repeated replacement of points under a hard-core distance, and coupling
 * from the past, which runs two processes over the same stored events until they agree. With plus
 * sampling the chain and the coupling enlarge the density's window, work in a box from the origin,
 * then shift the points back and drop those outside the requested window. The caller owns the
 * returned field. Progress goes to standard output, and the chain and the coupling also save
 * fields to files.
 */
#include "Xelo/Algorithm/Modelling/Simulation.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Xelo/Algorithm/Modelling/Densities.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/RandomGenerator.h"
#include "Xelo/Algorithm/Modelling/RandomPointFields.h"
#include "Xelo/Io/MarkedPointFieldIO.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {

namespace Impl {

// Picks a position below count uniformly; count 5 and u 0.93 give 4. A draw of exactly 1 would
// give count itself, one past the end, and is repeated. count must be positive, so callers make
// sure the field has entries.
unsigned long DrawIndex(CRandomGenerator* random, unsigned long count) {
    double u = random->RandomUniform();
    while (u >= 1.0) u = random->RandomUniform();
    return static_cast<unsigned long>(std::floor(u * static_cast<double>(count)));
}

// The next backward event is a birth with probability betaV / (n + betaV): n 30 and betaV 10 give
// 0.25. An empty process has no point to lose; its ratio is 1 for positive betaV, and since a draw
// of exactly 1 is repeated, n = 0 always yields a birth.
bool DrawBackwardBirth(CRandomGenerator* random, double n, double betaV) {
    double u = random->RandomUniform();
    while (n == 0.0 && !(betaV / (n + betaV) > u)) u = random->RandomUniform();
    return betaV / (n + betaV) > u;
}

}  // namespace Impl

namespace {

using Impl::DrawIndex;
using FieldPtr = std::unique_ptr<CMarkedPointField>;

// The entry at the position taken out of the field as one copy.
CMarkedPoint* TakeOne(CMarkedPointField& field, unsigned long position) {
    CMarkedPoint* point = field.Detach(position);
    point->SetMultiplicity(1);
    return point;
}

// Moves every point of the working field into a new one-part, surely simple
// field with the window W.
CMarkedPointField* MoveInto(CMarkedPointField& working, const CObservationWindow& W) {
    FieldPtr result(new CMarkedPointField(working.Dimension(), 1, true));
    result->SetWindow(W);
    // Going down from the end, a removal leaves the positions still to be visited unchanged. The
    // index is signed so that it can reach -1, where an empty field starts and the loop ends at
    // once.
    for (long j = static_cast<long>(working.Entries()) - 1; j >= 0; --j) {
        std::unique_ptr<CMarkedPoint> p(TakeOne(working, static_cast<unsigned long>(j)));
        result->InsertPoint(p.get());
        p.release();
    }
    return result.release();
}

// Deletes, from the last position to the first, the points outside W.
void KeepInside(CMarkedPointField& field, const CObservationWindow& W) {
    for (long j = static_cast<long>(field.Entries()) - 1; j >= 0; --j)
        if (!W.Inside(*field.PointAt(static_cast<unsigned long>(j)))) field.DeletePoint(static_cast<unsigned long>(j));
}

// Leaves the caller's pointer null on success; if InsertPoint throws, the caller still owns the
// point.
void Insert(CMarkedPointField& field, std::unique_ptr<CMarkedPoint>& point) {
    field.InsertPoint(point.get());
    point.release();
}

}  // namespace

// One step of the chain: u picks a birth below pb, a death below pb + pd and a move otherwise, so
// pb 0.4 and pd 0.4 leave 0.2 for moves. The acceptance ratios need no cap at 1, because comparing
// them with a uniform draw has the same effect.
void CSimulation::MetropolisHastingsUpdate(CMarkedPointField* field, const CDensity& density, double pb, double pd,
                                           double eps, CRandomGenerator* random) {
    const std::vector<double> L = density.Size();
    const unsigned int d = static_cast<unsigned int>(field->Dimension());
    const double u = random->RandomUniform();
    if (pb > u) {
        // Birth.
        auto p = std::make_unique<CMarkedPoint>(d);
        for (unsigned int i = 0; i < d; ++i) (*p)[i] = random->RandomUniform() * L[i];
        const double n = static_cast<double>(field->NumberPoints());
        const double V = field->Window().Volume();
        const double lambda = density.Papangelou(*field, *p);
        // n + 1 is the count after the birth. With V 100, lambda 0.5, n 49 and pb equal to pd, the
        // ratio is 1.
        const double a = V * lambda / (n + 1.0) * pd / pb;
        if (a > random->RandomUniform()) Insert(*field, p);
    } else if (pb + pd > u) {
        // Death.
        if (field->NumberPoints() == 0) return;
        const unsigned long j = DrawIndex(random, field->Entries());
        const CMarkedPoint& q = *field->PointAt(j);
        const double n = static_cast<double>(field->NumberPoints());
        const double V = field->Window().VolumeCuboid();
        const double lambda = density.Papangelou(*field, q);
        const double r = V * lambda / n * pd / pb;
        // The inverse of a birth ratio, where n already counts the point to be deleted. A ratio of
        // 0 cannot be inverted and counts as 1 instead.
        const double a = r == 0.0 ? 1.0 : 1.0 / r;
        if (a > random->RandomUniform()) field->DeletePoint(j);
    } else {
        // Move: a periodic step of up to eps per axis.
        if (field->NumberPoints() == 0) return;
        // The old point leaves the field before either intensity is computed, so it does not act
        // on its own replacement. One of the two goes back below, which keeps the number of
        // points.
        std::unique_ptr<CMarkedPoint> o(TakeOne(*field, DrawIndex(random, field->Entries())));
        auto p = std::make_unique<CMarkedPoint>(d);
        const CObservationWindow& window = field->Window();
        for (unsigned int i = 0; i < d; ++i) {
            double x = random->RandomUniform() * 2.0 * eps + (*o)[i] - eps;
            // In a window from 0 to 10, a point at 9.8 moved by 0.4 reaches 10.2 and re-enters at
            // 0.2. One wrap is enough while eps is at most the window's length.
            if (x < window.Min(i)) x += window.Size(i);
            if (x > window.Max(i)) x -= window.Size(i);
            (*p)[i] = x;
        }
        const double lambdaOld = density.Papangelou(*field, *o);
        const double a = lambdaOld == 0.0 ? 1.0 : density.Papangelou(*field, *p) / lambdaOld;
        if (a > random->RandomUniform())
            Insert(*field, p);
        else
            Insert(*field, o);
    }
}

// Runs the chain for the given number of steps from a Poisson field. With plus sampling the
// density is changed by ExtendWindow and not set back before the return.
CMarkedPointField* CSimulation::MetropolisHastings(CDensity& density, double pb, double pd, double eps,
                                                   unsigned long steps, const char* prefix, CRandomGenerator* random) {
    constexpr char function[] = "Xelo::CSimulation::MetropolisHastings";
    // Moves wrap around the window as with periodic edges, so plus sampling requires births and
    // deaths to take up the whole probability.
    if (density.EdgeTreatment() == PlusSampling && pb + pd < 1.0)
        throw XELO_EXCEPTION(function)(
            " CSimulation::MetropolisHastings Movement of points only supported for periodic boundary conditions!");
    // Copied before ExtendWindow, because the result is cut back to the requested size at the end.
    const std::vector<double> L0 = density.Size();
    const double R = density.InteractionRange();
    if (density.EdgeTreatment() == PlusSampling) density.ExtendWindow(2.0 * R);
    const unsigned long d = density.Dimension();
    TELV::CNumericVector<double> L;
    L.assign(density.Size().begin(), density.Size().end());
    FieldPtr field(CRandomPointFields::PoissonPointField(d, L, density.Intensity(), random, density.Parts()));
    if (!field) return nullptr;
    std::cout << "poisson" << field->NumberPoints() << std::endl;
    std::vector<char> name(c_nMaxSnapshotName + 1);
    for (unsigned long i = 0; i < steps; ++i) {
        // Saved before the update, so the snapshot numbered 0 is the Poisson start.
        if (i % c_nSnapshotSteps == 0) {
            const int length = std::snprintf(name.data(), name.size(), "%s_%ld.xml", prefix ? prefix : "(null)",
                                             static_cast<long>(i));
            // snprintf returns the length the full name would have had, so a truncated name is
            // caught before anything is saved under it.
            if (length < 0 || static_cast<unsigned long>(length) > c_nMaxSnapshotName)
                throw XELO_EXCEPTION(function)(
                    " CSimulation::MetropolisHastings Snapshot file name longer than %lu characters!",
                    c_nMaxSnapshotName);
            CMarkedPointFieldIO::Save(name.data(), *field);
            std::cout << "Step " << i << " " << field->NumberPoints() << std::endl;
        }
        MetropolisHastingsUpdate(field.get(), density, pb, pd, eps, random);
    }
    const CObservationWindow W(d, L0);
    if (density.EdgeTreatment() == PlusSampling) {
        // Turns the surplus of 2R per axis into a margin of R on either side. With length 10 and R
        // 1, a point at 5 becomes 4 and stays, one at 0.5 becomes -0.5 and is dropped.
        field->Translate(-R);
        KeepInside(*field, W);
    }
    return MoveInto(*field, W);
}

// Places M uniform points, then 40 * M times replaces a random one by a point at least R from the
// others. Initial points may be closer than that until they are replaced. M is fixed for the
// enlarged box, so the number left in W varies. In dimensions other than two and three the field
// stays empty.
CMarkedPointField* CSimulation::LikeR(unsigned long n, const CDensity& density, CRandomGenerator* random) {
    const CObservationWindow& W = density.Window();
    const unsigned long d = W.Dimension();
    const double V = W.Volume();
    const double R = density.InteractionRange();
    std::cout << "R " << R << std::endl;
    std::vector<double> E(d), m(d);
    for (unsigned long i = 0; i < d; ++i) {
        E[i] = W.Size(i) + 2.0 * R;
        m[i] = W.Min(i);
    }
    FieldPtr field(new CMarkedPointField(d, 1, false));
    CObservationWindow band(W);
    band.Extend(2.0 * R);
    field->SetWindow(band);
    if (d == 2 || d == 3) {
        double product = static_cast<double>(n) / V;
        for (unsigned long i = 0; i < d; ++i) product *= E[i];
        // Carries the density n / V over to the larger box: 100 points in a 10 x 10 window with R
        // 1 give 144, so M is 145. The added 1 also keeps M positive, which DrawIndex needs.
        const auto M = static_cast<unsigned long>(std::floor(product)) + 1;
        for (unsigned long k = 0; k < M; ++k) {
            // The initial points draw the last axis first.
            auto p = std::make_unique<CMarkedPoint>(static_cast<unsigned int>(d));
            for (long i = static_cast<long>(d) - 1; i >= 0; --i)
                (*p)[static_cast<unsigned long>(i)] = random->RandomUniform() * E[static_cast<unsigned long>(i)] +
                                                      m[static_cast<unsigned long>(i)];
            Insert(*field, p);
        }
        std::cout << field->NumberPoints() << " points created." << std::endl;
        const double R2 = R * R;
        std::vector<double> x(d);
        for (unsigned long i = 0; i < 40 * M; ++i) {
            if (i % 100 == 0) std::cout << " i= " << i << std::endl;
            field->DeletePoint(DrawIndex(random, field->Entries()));
            for (;;) {
                for (unsigned long k = 0; k < d; ++k) x[k] = random->RandomUniform() * E[k] + m[k];
                // Drawn before the distances are known, so a candidate costs d + 1 draws whatever
                // its fate.
                const double a = random->RandomUniform();
                double accept = 1.0;
                bool dropped = false;
                for (unsigned long j = 0; j < field->Entries() && !dropped; ++j) {
                    const CMarkedPoint& q = *field->PointAt(j);
                    double s = 0.0;
                    for (unsigned long k = 0; k < d; ++k) s += (x[k] - q[k]) * (x[k] - q[k]);
                    if (R2 > s) accept *= 0.0;
                    // A candidate within the hard core of a point is never
                    // kept, also when the acceptance draw is exactly 0.
                    if (a > accept || accept == 0.0) dropped = true;
                }
                if (!dropped && !(a > accept)) break;
            }
            auto p = std::make_unique<CMarkedPoint>(x);
            Insert(*field, p);
        }
    }
    field->Translate(-R);
    KeepInside(*field, W);
    field->SetWindow(W);
    return field.release();
}

namespace {

// The backward events of the dominating process D of coupling from the past,
// slot 0 nearest to time 0: each with its mark, its place and whether it is a
// birth backward in time (a death forward).
struct CBackwardEvents {
    CMarkedPointField& D;
    CRandomGenerator* random;
    double betaV;
    unsigned long d;
    const std::vector<double>& a;
    double w;
    std::vector<double> marks, xs, ys, zs;
    std::vector<bool> kinds;

    // Keeps the slots already filled, which the longer runs in CFTP depend on.
    void Grow(std::size_t T) {
        marks.resize(T, 0.0);
        xs.resize(T, 0.0);
        ys.resize(T, 0.0);
        zs.resize(T, 0.0);
        kinds.resize(T, false);
    }

    // The mark of slot k, then one backward event of D into it; D0, when
    // given, loses the points D loses.
    void Draw(std::size_t k, CMarkedPointField* D0) {
        marks[k] = random->RandomUniform();
        double c[3] = {0.0, 0.0, 0.0};
        // The death branch can draw an index without a check, because an empty D always gets a
        // birth.
        if (Impl::DrawBackwardBirth(random, static_cast<double>(D.NumberPoints()), betaV)) {
            kinds[k] = true;
            auto p = std::make_unique<CMarkedPoint>(static_cast<unsigned int>(d));
            for (unsigned long i = 0; i < d; ++i) (*p)[i] = c[i] = random->RandomUniform() * (2.0 * w + a[i]);
            Insert(D, p);
        } else {
            kinds[k] = false;
            std::unique_ptr<CMarkedPoint> o(TakeOne(D, DrawIndex(random, D.Entries())));
            for (unsigned long i = 0; i < d; ++i) c[i] = (*o)[i];
            // D0 receives none of the births, so it runs empty once the points D started with have
            // gone.
            if (D0) D0->DeletePoint(*o);
        }
        xs[k] = c[0];
        ys[k] = c[1];
        zs[k] = c[2];
    }
};

// The T events run forward from the empty lower and the dominating upper
// process; whether the two met (upper is then the sample).
bool Coalesced(CDensity& density, double beta, const CBackwardEvents& ev, std::size_t T,
               const CObservationWindow& simulated, CMarkedPointField& upper) {
    const unsigned long d = ev.d;
    CMarkedPointField lower(d, density.Parts(), true);
    lower.SetWindow(simulated);
    // The highest slot is the oldest event, so this runs from the past to time 0. Testing before
    // the decrement lets the unsigned index stop after slot 0.
    for (std::size_t k = T; k-- > 0;) {
        CMarkedPoint p(static_cast<unsigned int>(d));
        const double c[3] = {ev.xs[k], ev.ys[k], ev.zs[k]};
        for (unsigned long i = 0; i < d; ++i) p[i] = c[i];
        if (ev.kinds[k]) {
            lower.DeletePoint(p);
            upper.DeletePoint(p);
        } else {
            // The cross-over rule: lower accepts by the intensity given
            // upper, upper by the one given lower.
            const double F = density.Papangelou(upper, p) / beta;
            const double H = density.Papangelou(lower, p) / beta;
            if (F > ev.marks[k]) {
                auto q = std::make_unique<CMarkedPoint>(p);
                Insert(lower, q);
            }
            if (H > ev.marks[k]) {
                auto q = std::make_unique<CMarkedPoint>(p);
                Insert(upper, q);
            }
        }
    }
    std::cout << "check if ready " << T << std::endl;
    return lower.Equal(upper);
}

}  // namespace

// Follows a Poisson field D backwards, then runs the recorded events forward and doubles the past
// until lower and upper agree. Events and marks are reused in each longer run, because fresh ones
// would bias the sample.
CMarkedPointField* CSimulation::CFTP(CDensity& density, CRandomGenerator* random) {
    constexpr char function[] = "Xelo::CSimulation::CFTP";
    const std::vector<double> a = density.Size();
    double w;
    if (density.EdgeTreatment() == PlusSampling) {
        w = density.InteractionRange();
        density.ExtendWindow(2.0 * w);
    } else if (density.EdgeTreatment() == Periodic) {
        w = 0.0;
    } else {
        throw XELO_EXCEPTION(function)(" CSimulation::CFTP No valid edgetreatment!");
    }
    const unsigned long d = density.Dimension();
    TELV::CNumericVector<double> e;
    for (unsigned long i = 0; i < d; ++i) e.push_back(a[i] + 2.0 * w);
    const double beta = density.Intensity();
    FieldPtr D(CRandomPointFields::PoissonPointField(d, e, beta, random, density.Parts()));
    if (!D) throw XELO_EXCEPTION(function)(" CRandomPointFields::StraussPointField No Poisson field generated!");
    std::cout << "poisson" << D->NumberPoints() << std::endl;

    // The events of the dominating process, 0 nearest to time 0.
    CBackwardEvents events{*D, random, D->Window().Volume() * beta, d, a, w, {}, {}, {}, {}, {}};
    std::size_t T = 0;
    {
        // T ends as the number of events needed to empty the copy. If D starts empty, T is 0, both
        // processes are empty and the first check succeeds, so the doubling does not start from 0.
        CMarkedPointField D0(*D);
        while (D0.NumberPoints() > 0) {
            events.Grow(T + 1);
            events.Draw(T, &D0);
            ++T;
        }
    }
    std::cout << "Simulated D first time" << std::endl;

    const CObservationWindow simulated(d, std::vector<double>(e.begin(), e.end()));
    FieldPtr upper;
    for (;;) {
        // Coalesced alters its upper process, so each round gets a new copy; D itself stays at the
        // state before the oldest event.
        upper.reset(new CMarkedPointField(*D));
        if (Coalesced(density, beta, events, T, simulated, *upper)) break;
        const std::size_t old = T;
        T = 2 * T;
        upper.reset();
        std::cout << "Steps " << T << std::endl;
        events.Grow(T);
        std::cout << "start simulation D " << T << std::endl;
        // Going from 50 to 100 events fills slots 50 to 99 and leaves 0 to 49 as they were.
        for (std::size_t k = old; k < T; ++k) events.Draw(k, nullptr);
        std::cout << "Simulated D" << T << std::endl;
    }
    std::cout << "ready" << std::endl;
    // events still refers to this field, so Draw must not be called from here on.
    D.reset();

    const CObservationWindow W(d, a);
    if (density.EdgeTreatment() == PlusSampling) {
        upper->Translate(-w);
        KeepInside(*upper, W);
    }
    FieldPtr result(MoveInto(*upper, W));
    result->SetDescription("Strauss point field");
    CMarkedPointFieldIO::Save("Strauss.xml", *result);
    return result.release();
}

}  // namespace Xelo
