/*
 * Draws random point patterns in a box with one corner at the origin and hands them over as raw
 * pointers the caller must delete. The Poisson routine places its points directly and also
 * supplies the parents of the hard-core and cluster models, while sequential inhibition proposes
 * its own candidates. With plus sampling a model is built in an enlarged box and the points
 * outside the requested box are deleted last, so that neighbours beyond the border still act on
 * those inside. With periodic edges the box keeps its size and opposite faces are joined.
 */
#include "Xelo/Algorithm/Modelling/RandomPointFields.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Xelo/Algorithm/Measurement/PointFieldStatistics.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/RandomGenerator.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {

namespace {

constexpr char c_szPoisson[] = "Xelo::CRandomPointFields::PoissonPointField";
constexpr char c_szSsi[] = "Xelo::CRandomPointFields::SsiPointField";
constexpr char c_szHardCore[] = "Xelo::CRandomPointFields::MaternHardCorePointField";
constexpr char c_szCluster[] = "Xelo::CRandomPointFields::MaternClusterPointField";

using FieldPtr = std::unique_ptr<CMarkedPointField>;

// The first d entries of the size vector.
std::vector<double> Head(const TELV::CNumericVector<double>& size, unsigned long d) {
    return std::vector<double>(size.begin(), size.begin() + static_cast<long>(d));
}

void CheckPoisson(unsigned long d, const TELV::CNumericVector<double>& size, double lambda) {
    if (d == 0) throw XELO_EXCEPTION(c_szPoisson)(" CRandomPointFields::PoissonPointField Dimension=0!");
    if (size.size() < d)
        throw XELO_EXCEPTION(c_szPoisson)(" CRandomPointFields::PoissonPointField Dimension of size smaller than nDim!");
    if (lambda <= 0.0) throw XELO_EXCEPTION(c_szPoisson)(" CRandomPointFields::PoissonPointField No positive density!");
}

// Draws the number of points first, with mean lambda times the volume, so lambda 0.5 in a 10 x 10
// window gives 50 on average. The arguments must have passed CheckPoisson.
CMarkedPointField* Poisson(unsigned long d, const TELV::CNumericVector<double>& size, double lambda,
                           CRandomGenerator* random, unsigned short parts) {
    const CObservationWindow window(d, size);
    const auto n = static_cast<long>(random->RandomPoisson(lambda * window.Volume()));
    FieldPtr field(new CMarkedPointField(d, parts, true));
    field->SetWindow(window);
    field->SetDescription("Poisson point field");
    std::vector<double> x(d);
    for (long i = 0; i < n; ++i) {
        for (unsigned long k = 0; k < d; ++k) x[k] = random->RandomUniform() * size[k];
        auto point = std::make_unique<CMarkedPoint>(x);
        field->InsertPoint(point.get());
        point.release();
    }
    return field.release();
}

// The pointer is released after InsertPoint has returned: until then a throw frees the point here,
// afterwards the field owns it.
void Insert(CMarkedPointField& field, const std::vector<double>& x) {
    auto point = std::make_unique<CMarkedPoint>(x);
    field.InsertPoint(point.get());
    point.release();
}

// Flags every point outside the window, then removes the flagged points.
void DeleteOutside(CMarkedPointField& field, const CObservationWindow& window, std::vector<bool>& flags) {
    flags.resize(field.Entries(), false);
    unsigned long position = 0;
    for (const auto& cell : field.Points())
        for (const CMarkedPoint* p : cell) {
            if (!window.Inside(*p)) flags[position] = true;
            ++position;
        }
    field.DeleteFlagged(flags);
}

// The hard-core thinning of the type II model: of every pair of entries
// closer than r the one with the larger mark is flagged (on equal marks the
// later entry). The rule is a property of each pair, so the pairs are found
// through a grid of cells at least r wide instead of comparing every pair.
class CHardCoreThinning {
public:
    // Sorts the point indices by grid cell so that Flag need only search neighbouring cells.
    // points, marks and size are held by reference and must outlive the object. extent has at most
    // three entries, and coordinates are expected in [0, extent[k]].
    CHardCoreThinning(const std::vector<const CMarkedPoint*>& points, const std::vector<double>& marks,
                      const std::vector<double>& extent, double r, bool periodic, const std::vector<double>& size)
        : m_points(points), m_marks(marks), m_r(r), m_periodic(periodic), m_size(size), m_d(extent.size()) {
        const std::size_t n = points.size();
        // Cells per axis: as many as keep the side at least r (with a margin
        // far above rounding), at most about four cells per point in all.
        const double budget = std::max<double>(1.0, 4.0 * static_cast<double>(n));
        for (std::size_t k = 0; k < m_d; ++k) {
            // With cells at least r wide, two points closer than r lie in the same or in adjacent
            // cells, so one ring of neighbours is enough. Extent 10 and r 0.8 give 12 cells of
            // about 0.83.
            double g = std::floor(extent[k] / (r * (1.0 + 1e-9)));
            // Keeps a tiny r from asking for a huge grid: 100 points in two dimensions may have
            // 400 cells, about 20 per axis. Fewer cells are wider, so one ring still suffices.
            g = std::min(g, std::ceil(std::pow(budget, 1.0 / static_cast<double>(m_d))));
            // An axis shorter than r becomes a single cell, and so does a NaN quotient, for which
            // g == g is false and the cast to long would be undefined.
            m_cells[k] = g < 1.0 || !(g == g) ? 1 : static_cast<long>(g);
            m_scale[k] = extent[k] > 0.0 ? static_cast<double>(m_cells[k]) / extent[k] : 0.0;
        }
        long total = 1;
        for (std::size_t k = 0; k < m_d; ++k) total *= m_cells[k];
        m_start.assign(static_cast<std::size_t>(total) + 1, 0);
        m_cellOf.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            m_cellOf[i] = CellOf(*points[i]);
            // Counted one slot to the right, so that the running sum below turns counts into first
            // positions. Three points in cells 1, 0, 1 of a two-cell grid give 0, 1, 2 and, once
            // summed, 0, 1, 3.
            ++m_start[static_cast<std::size_t>(m_cellOf[i]) + 1];
        }
        for (std::size_t c = 1; c < m_start.size(); ++c) m_start[c] += m_start[c - 1];
        // Each point goes to the running start of its cell; afterwards every
        // start has moved to the next cell's, and one shift puts them back.
        m_members.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            m_members[static_cast<std::size_t>(m_start[static_cast<std::size_t>(m_cellOf[i])]++)] = static_cast<long>(i);
        // Runs downwards because each slot takes the old value of its left neighbour. In the
        // example above the filling leaves 1, 3, 3, and the shift restores 0, 1, 3 with members 1,
        // 0, 2.
        for (std::size_t c = m_start.size() - 1; c > 0; --c) m_start[c] = m_start[c - 1];
        m_start[0] = 0;
    }

    // Needs one flag per point and clears none. A flagged point still takes part in other pairs:
    // if marks 0.1, 0.2, 0.3 belong to points in a row that are close to their direct neighbours
    // alone, the second falls to the first and the third to the second. The result therefore does
    // not depend on the order in which pairs are met.
    void Flag(std::vector<bool>& flags) const {
        const std::size_t n = m_points.size();
        long around[27];
        for (std::size_t i = 0; i < n; ++i) {
            const int count = Around(m_cellOf[i], around);
            for (int c = 0; c < count; ++c)
                for (long m = m_start[around[c]]; m < m_start[around[c] + 1]; ++m) {
                    const auto j = static_cast<std::size_t>(m_members[static_cast<std::size_t>(m)]);
                    // Both points of a pair find each other, so taking j < i alone handles the
                    // pair once and makes i the later entry, the one flagged on equal marks.
                    if (j >= i) continue;
                    if (!(Distance(*m_points[i], *m_points[j]) < m_r)) continue;
                    if (m_marks[j] > m_marks[i])
                        flags[j] = true;
                    else
                        flags[i] = true;
                }
        }
    }

private:
    // Numbers the cells with the first axis running fastest: in a 12 x 12 grid the position (1, 2)
    // is 1 + 2 * 12 = 25. Around takes the number apart again and must use the same order.
    long CellOf(const CMarkedPoint& p) const {
        long cell = 0, weight = 1;
        for (std::size_t k = 0; k < m_d; ++k) {
            long c = static_cast<long>(std::floor(p[k] * m_scale[k]));
            // A coordinate on the upper face lands one cell too far, for instance in 12 of 12
            // cells, and is held in the last one, 11.
            c = std::clamp(c, 0L, m_cells[k] - 1);
            cell += c * weight;
            weight *= m_cells[k];
        }
        return cell;
    }

    // The cells around a cell (itself included), each once.
    int Around(long cell, long* out) const {
        long c[3] = {0, 0, 0};
        long rest = cell;
        for (std::size_t k = 0; k < m_d; ++k) {
            c[k] = rest % m_cells[k];
            rest /= m_cells[k];
        }
        long axes[3][3];
        int counts[3] = {1, 1, 1};
        for (std::size_t k = 0; k < 3; ++k) {
            axes[k][0] = 0;
            if (k >= m_d) continue;
            counts[k] = 0;
            for (long o = -1; o <= 1; ++o) {
                long v = c[k] + o;
                if (v < 0 || v >= m_cells[k]) {
                    if (!m_periodic) continue;
                    // The cell count is added first because % of a negative number is not positive
                    // in C++: of 12 cells, -1 becomes 11 and 12 becomes 0.
                    v = (v + m_cells[k]) % m_cells[k];
                }
                // With one or two cells on a periodic axis, the steps -1 and +1 wrap to the same
                // cell, whose points would otherwise be compared twice.
                bool seen = false;
                for (int i = 0; i < counts[k]; ++i) seen = seen || axes[k][i] == v;
                if (!seen) axes[k][counts[k]++] = v;
            }
        }
        int count = 0;
        const long w1 = m_cells[0], w2 = m_cells[0] * m_cells[1];
        for (int z = 0; z < counts[2]; ++z)
            for (int y = 0; y < counts[1]; ++y)
                for (int x = 0; x < counts[0]; ++x) out[count++] = axes[0][x] + axes[1][y] * w1 + axes[2][z] * w2;
        return count;
    }

    double Distance(const CMarkedPoint& a, const CMarkedPoint& b) const {
        double sum = 0.0;
        if (m_periodic)
            for (std::size_t k = 0; k < m_d; ++k) sum += CEdgeTreatment::PeriodicSquare(a[k], b[k], m_size[k]);
        else
            for (std::size_t k = 0; k < m_d; ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
        return std::sqrt(sum);
    }

    const std::vector<const CMarkedPoint*>& m_points;
    const std::vector<double>& m_marks;
    double m_r;
    bool m_periodic;
    const std::vector<double>& m_size;
    std::size_t m_d;
    long m_cells[3] = {1, 1, 1};
    double m_scale[3] = {0, 0, 0};
    std::vector<long> m_cellOf;
    // m_members holds point indices grouped by cell; those of cell c stand from m_start[c] up to,
    // but not including, m_start[c + 1].
    std::vector<long> m_start;
    std::vector<long> m_members;
};

}  // namespace

CMarkedPointField* CRandomPointFields::PoissonPointField(unsigned long d, const TELV::CNumericVector<double>& size,
                                                        double lambda, CRandomGenerator* random) {
    CheckPoisson(d, size, lambda);
    return Poisson(d, size, lambda, random, 1);
}

CMarkedPointField* CRandomPointFields::PoissonPointField(unsigned long d, const TELV::CNumericVector<double>& size,
                                                        double lambda, CRandomGenerator* random, unsigned short parts) {
    CheckPoisson(d, size, lambda);
    if (parts == 0)
        throw XELO_EXCEPTION(c_szPoisson)(" CRandomPointFields::PoissonPointField Number of parts not positive !");
    return Poisson(d, size, lambda, random, parts);
}

// Proposes uniform candidates and keeps one if no point kept so far is closer than r. It stops
// after maxTrials rejections in a row or when the count reaches the whole part of limit. Unlike in
// the hard-core thinning, a later candidate cannot remove an earlier point.
CMarkedPointField* CRandomPointFields::SsiPointField(unsigned long d, const TELV::CNumericVector<double>& size, double r,
                                                    unsigned long maxTrials, enEdgeTreatment edge,
                                                    CRandomGenerator* random) {
    if (d == 0) throw XELO_EXCEPTION(c_szSsi)(" CRandomPointFields::SsiPointField Dimension=0!");
    if (size.size() < d)
        throw XELO_EXCEPTION(c_szSsi)(" CRandomPointFields::SsiPointField Dimension of size smaller than nDim!");
    if (r <= 0.0) throw XELO_EXCEPTION(c_szSsi)(" CRandomPointFields::SsiPointField No positive hard core distance!");
    if (maxTrials == 0) throw XELO_EXCEPTION(c_szSsi)(" CRandomPointFields::SsiPointField Maxtrials = 0!");
    if (edge != PlusSampling && edge != Periodic)
        throw XELO_EXCEPTION(c_szSsi)(" CRandomPointFields::SSIPointField No valid edge treatment!");
    const bool plus = edge == PlusSampling;
    const CObservationWindow window(d, size);
    std::vector<double> lo(d), hi(d);
    for (unsigned long k = 0; k < d; ++k) {
        // Plus sampling works in [-r, L + r] on each axis, so that points just outside the window
        // can block places inside it. A side of 10 with r 1 runs from -1 to 11.
        lo[k] = plus ? -r : 0.0;
        hi[k] = plus ? size[k] + r : size[k];
    }
    const CObservationWindow simulation = plus ? CObservationWindow(d, lo, hi) : window;
    const double limit = simulation.Volume() / (CPointFieldStatistics::VolBall(static_cast<long>(d)) *
                                                std::pow(r, static_cast<double>(d)));
    const auto M = static_cast<std::uint64_t>(limit);
    FieldPtr field(new CMarkedPointField(d, 1, true));
    field->SetWindow(simulation);
    const enEdgeTreatment distanceEdge = plus ? NoEdgeTreatment : Periodic;
    const std::vector<double> noSize;
    const std::vector<double>& distanceSize = plus ? noSize : size;
    std::vector<double> x(d);
    unsigned long trials = 0;
    while (field->NumberPoints() < M) {
        // trials returns to 0 after an acceptance. With maxTrials 3, two failures followed by a
        // success leave three fresh attempts.
        if (trials >= maxTrials) break;
        // U (2r + L) - r can round one step past L + r for U = 1: such a
        // candidate is held on the window's face.
        for (unsigned long k = 0; k < d; ++k)
            x[k] = plus ? std::min(random->RandomUniform() * (2.0 * r + size[k]) - r, hi[k])
                        : random->RandomUniform() * size[k];
        ++trials;
        bool rejected = false;
        const auto& cell = field->Points()[0];
        for (const CMarkedPoint* p : cell)
            if (CEdgeTreatment::EuclideanDistance(*p, x, distanceSize, distanceEdge) < r) {
                rejected = true;
                break;
            }
        if (rejected) continue;
        Insert(*field, x);
        trials = 0;
    }
    if (plus) {
        field->SetDescription("Ssi point field");
        std::vector<bool> flags;
        DeleteOutside(*field, window, flags);
        field->SetWindow(window);
    }
    return field.release();
}

// Draws a denser Poisson field, then one mark per point, and thins by the marks. With plus
// sampling the parents fill [0, L + 2r] and are shifted by -r after the thinning.
CMarkedPointField* CRandomPointFields::MaternHardCorePointField(unsigned long d, const TELV::CNumericVector<double>& size,
                                                               double lambda, double r, enEdgeTreatment edge,
                                                               CRandomGenerator* random) {
    if (d == 0) throw XELO_EXCEPTION(c_szHardCore)(" CRandomPointFields::MaternHardCorePointField Dimension=0!");
    if (size.size() < d)
        throw XELO_EXCEPTION(c_szHardCore)(
            " CRandomPointFields::MaternHardCorePointField Dimension of size smaller than nDim!");
    if (r <= 0.0)
        throw XELO_EXCEPTION(c_szHardCore)(" CRandomPointFields::MaternHardCorePointField No positive hard core distance!");
    if (lambda <= 0.0)
        throw XELO_EXCEPTION(c_szHardCore)(" CRandomPointFields::MaternHardCorePointField No positive point density!");
    const double v = CPointFieldStatistics::VolBall(static_cast<long>(d)) * std::pow(r, static_cast<double>(d));
    // Thinning cannot reach 1 / v however dense the parents are, and from there on the logarithm
    // below would get an argument of 0 or less.
    if (lambda >= 1.0 / v)
        throw XELO_EXCEPTION(c_szHardCore)(" CRandomPointFields::MaternHardCorePointField Intensity not reachable!");
    if (edge != PlusSampling && edge != Periodic)
        throw XELO_EXCEPTION(c_szHardCore)(" CRandomPointFields::MaternHardCorePointField No valid edge treatment!");
    const bool plus = edge == PlusSampling;
    // Parents of intensity p leave (1 - exp(-p v)) / v after thinning; this is that relation
    // solved for p. With lambda 0.2 and v 2 it is -ln(0.6) / 2, about 0.255.
    const double parentIntensity = -std::log(1.0 - lambda * v) / v;
    TELV::CNumericVector<double> parentSize(size);
    if (plus) {
        // Drops entries past the dimension, then adds a margin of r per side, which is as far as
        // one point can act on another.
        parentSize.assign(size.begin(), size.begin() + static_cast<long>(d));
        for (double& L : parentSize) L += 2.0 * r;
    }
    FieldPtr field(PoissonPointField(d, parentSize, parentIntensity, random));
    const std::size_t n = field->Entries();
    std::vector<const CMarkedPoint*> points(n);
    std::vector<double> marks(n);
    // The birth marks, one per entry in entry order; they decide the
    // thinning only and are kept beside the points, so the result carries none.
    for (std::size_t k = 0; k < n; ++k) {
        points[k] = field->PointAt(k);
        marks[k] = random->RandomUniform();
    }
    // The periodic distance refuses other dimensions and size vectors at the
    // first pair, before any thinning.
    if (!plus && n >= 2) CEdgeTreatment::EuclideanDistance(*points[1], *points[0], size, Periodic);
    std::vector<bool> flags(n, false);
    const std::vector<double> extent = Head(parentSize, d);
    if (d <= 3) {
        CHardCoreThinning(points, marks, extent, r, !plus, size).Flag(flags);
    } else {
        // The grid has room for three axes; beyond that all pairs are compared, with the same rule
        // for the marks as in Flag.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (CEdgeTreatment::EuclideanDistance(*points[i], *points[j], {}, NoEdgeTreatment) < r) {
                    if (marks[j] > marks[i])
                        flags[j] = true;
                    else
                        flags[i] = true;
                }
    }
    const CObservationWindow window(d, size);
    // Comes after the thinning, so a point in the margin has already been able to remove one
    // inside. With r 0.8 and side 10, a parent at 0.5 moves to -0.3 and is dropped, one at 2.0
    // moves to 1.2 and may stay.
    if (plus)
        for (std::size_t k = 0; k < n; ++k) {
            if (flags[k]) continue;
            CMarkedPoint* p = field->PointAt(k);
            for (double& x : *p) x -= r;
            if (!window.Inside(*p)) flags[k] = true;
        }
    field->DeleteFlagged(flags);
    if (plus) field->SetWindow(window);
    field->SetDescription("MaternHardCorePointField");
    return field.release();
}

// Scatters children around Poisson parents, which are not part of the result themselves. lambda /
// mu parents with mu children each give lambda on average: lambda 0.5 and mu 5 mean 0.1 parents
// per unit volume.
CMarkedPointField* CRandomPointFields::MaternClusterPointField(unsigned long d, const TELV::CNumericVector<double>& size,
                                                              double lambda, double mu, double R, enEdgeTreatment edge,
                                                              CRandomGenerator* random) {
    if (d == 0) throw XELO_EXCEPTION(c_szCluster)(" CRandomPointFields::MaternClusterPointField Dimension=0!");
    if (size.size() < d)
        throw XELO_EXCEPTION(c_szCluster)(
            " CRandomPointFields::MaternClusterPointField Dimension of size smaller than nDim!");
    if (lambda <= 0.0)
        throw XELO_EXCEPTION(c_szCluster)(" CRandomPointFields::MaternClusterPointField No positive point density!");
    if (mu <= 0.0)
        throw XELO_EXCEPTION(c_szCluster)(
            " CRandomPointFields::MaternClusterPointField No positive point density of cluster!");
    if (R <= 0.0)
        throw XELO_EXCEPTION(c_szCluster)(" CRandomPointFields::MaternClusterPointField No positive radius of cluster!");
    if (edge != PlusSampling && edge != Periodic)
        throw XELO_EXCEPTION(c_szCluster)(" CRandomPointFields::MaternClusterPointField No valid edge treatment!");
    const bool plus = edge == PlusSampling;
    TELV::CNumericVector<double> parentSize(size);
    if (plus) {
        parentSize.assign(size.begin(), size.begin() + static_cast<long>(d));
        for (double& L : parentSize) L += 2.0 * R;
    }
    FieldPtr parents(PoissonPointField(d, parentSize, lambda / mu, random));
    std::vector<unsigned int> children(parents->NumberPoints());
    // The child counts are drawn for all parents before the first offset; mixing the two would
    // change the field a seed gives.
    for (unsigned int& c : children) c = random->RandomPoisson(mu);

    const CObservationWindow window(d, size);
    FieldPtr field(new CMarkedPointField(d, 1, true));
    if (plus) {
        std::vector<double> lo(d), hi(d);
        for (unsigned long k = 0; k < d; ++k) {
            // Parents drawn in [0, L + 2R] are shifted by -R below and so reach R beyond the
            // window; their children reach R further.
            lo[k] = -2.0 * R;
            hi[k] = size[k] + 2.0 * R;
        }
        field->SetWindow(CObservationWindow(d, lo, hi));
    } else {
        field->SetWindow(window);
    }
    std::vector<double> offset(d), x(d);
    for (std::size_t k = 0; k < children.size(); ++k) {
        const CMarkedPoint& parent = *parents->PointAt(k);
        for (unsigned int c = 0; c < children[k]; ++c) {
            double length2;
            // Offsets are uniform in the cube of half-side R and redrawn until they fall in the
            // ball, which leaves them uniform there. With R 1, the offset (0.8, 0.8) has length
            // 1.13 and is redrawn, so the number of draws per child varies.
            do {
                length2 = 0.0;
                for (unsigned long i = 0; i < d; ++i) {
                    offset[i] = (random->RandomUniform() - 0.5) * 2.0 * R;
                    length2 += offset[i] * offset[i];
                }
            } while (std::sqrt(length2) > R);
            for (unsigned long i = 0; i < d; ++i) {
                if (plus) {
                    x[i] = parent[i] + offset[i] - R;
                } else {
                    x[i] = parent[i] + offset[i];
                    // A child beyond one face re-enters at the opposite one: with length 10, -0.3
                    // becomes 9.7 and 10.4 becomes 0.4. One step is enough while R is at most the
                    // length.
                    if (x[i] < 0.0) x[i] += size[i];
                    if (x[i] > size[i]) x[i] -= size[i];
                }
            }
            Insert(*field, x);
        }
    }
    parents.reset();
    if (plus) {
        std::vector<bool> flags;
        DeleteOutside(*field, window, flags);
        field->SetWindow(window);
    }
    field->SetDescription("Matern cluster point field");
    return field.release();
}

}  // namespace Xelo
