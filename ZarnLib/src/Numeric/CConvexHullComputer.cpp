#include "ZarnNumeric/CConvexHullComputer.h"

#include "ZarnNumeric/CNumeric.h"
#include "ZarnNumeric/helpers/NearGrid.h"
#include "ZarnNumeric/helpers/NumericError.h"
#include "korlib2core/System/CRandom.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <type_traits>
#include <unordered_set>

namespace TELV {

// Constant-initialised from the facet tolerance.
const double CConvexHullComputer::eps = CFacet::eps;

namespace {

// normal . p, summed from the first element on, as the matrix product does.
inline double Dot(const double* a, const double* p, std::size_t d) {
    double sum = 0.0;
    for (std::size_t k = 0; k < d; ++k) sum += p[k] * a[k];
    return sum;
}

}  // namespace

CConvexHullComputer::CConvexHullComputer() : m_dimSpace(0) {}

CConvexHullComputer::CConvexHullComputer(std::size_t dimension, const char*, const IObject*) : m_dimSpace(dimension) {}

CConvexHullComputer::CConvexHullComputer(const std::list<CMatrix<double>>& points, const char*, const IObject*)
    : m_dimSpace(0), m_points(points) {
    if (points.empty())
        ZARN_NUMERIC_THROW("TELV::CConvexHullComputer::CConvexHullComputer",
                           CString("An empty point list names no dimension of the space."));
    m_dimSpace = points.front().Rows();
}

CConvexHullComputer::~CConvexHullComputer() {
    DiscardStep();
    DeleteFacets();
}

void CConvexHullComputer::DeleteFacets() {
    m_planeOf.clear();
    m_planeFirsts.clear();
    for (CFacet* facet : m_facets) delete facet;
    m_facets.clear();
    m_visibleFacets.clear();
}

void CConvexHullComputer::DiscardStep() {
    for (CFacetConnector* connector : m_horizon) delete connector;
    m_horizon.clear();
    for (CFacet* facet : m_newFacets)
        if (!facet->m_hull.listed) delete facet;
    m_newFacets.clear();
    m_visibleFacets.clear();
}

void CConvexHullComputer::addPoint(const CMatrix<double>& p) { m_points.push_front(p); }

void CConvexHullComputer::compute() {
    CMatrix<double> start(m_dimSpace, m_dimSpace + 1);
    getStartPoints(start);
    compute(start);
}

bool CConvexHullComputer::isAbove(const CFacet* facet, const CMatrix<double>& p) {
    const CMatrix<double>& A = facet->m_A;
    const std::size_t d = A.Cols();
    const double height = (p.Rows() == d && p.Cols() == 1) ? Dot(A.Data(), p.Data(), d) : (A * p)(0, 0);
    return height > facet->m_b(0, 0) + eps;
}

double CConvexHullComputer::Allowance(const CFacet* facet) const {
    const double* a = facet->m_A.Data();
    double norm = 0.0;
    for (std::size_t i = 0; i < facet->m_A.Cols(); ++i) norm += std::fabs(a[i]);
    return eps + 64.0 * DBL_EPSILON * (norm * m_reach + std::fabs(facet->m_b(0, 0)));
}

double CConvexHullComputer::PlaneRounding(const CFacet* facet) const {
    // The plane's normal is the null vector of the edge matrix M; rounding
    // tilts it by about the rounding of the edges over the smallest nonzero
    // singular value of M, and a point at distance r from the facet moves by
    // r times the tilt. The ratio of the largest to that singular value is at
    // most |M|^(d - 1) / sqrt(det(M M^T)) (Frobenius norm), which needs no
    // decomposition.
    const std::size_t d = m_dimSpace;
    const CMatrix<double>& P = facet->m_vertices;
    if (d < 2 || P.Rows() != d || P.Cols() != d) return 0.0;
    const std::size_t m = d - 1;
    // The plane and space need no heap.
    std::array<double, 9> edgesSmall{};
    std::array<double, 4> gramSmall{};
    std::vector<double> edgesLarge, gramLarge;
    if (d > 3) {
        edgesLarge.resize(m * d);
        gramLarge.resize(m * m);
    }
    double* const edges = d > 3 ? edgesLarge.data() : edgesSmall.data();
    double* const gram = d > 3 ? gramLarge.data() : gramSmall.data();
    double frobenius2 = 0.0;
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t k = 0; k < d; ++k) {
            // Row k, column i + 1 (the matrix is stored by rows).
            const double e = P.Data()[k * d + i + 1] - P.Data()[k * d];
            edges[i * d + k] = e;
            frobenius2 += e * e;
        }
    if (!(frobenius2 > 0.0)) return HUGE_VAL;
    // The Gram matrix of the edges, scaled by |M|^2, and its determinant by
    // elimination (it is symmetric positive semidefinite).
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j) gram[i * m + j] = Dot(&edges[i * d], &edges[j * d], d) / frobenius2;
    double det = 1.0;
    for (std::size_t c = 0; c < m; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < m; ++r)
            if (std::fabs(gram[r * m + c]) > std::fabs(gram[pivot * m + c])) pivot = r;
        if (!(std::fabs(gram[pivot * m + c]) > 0.0)) return HUGE_VAL;
        if (pivot != c)
            for (std::size_t k = 0; k < m; ++k) std::swap(gram[c * m + k], gram[pivot * m + k]);
        det *= gram[c * m + c];
        for (std::size_t r = c + 1; r < m; ++r) {
            const double factor = gram[r * m + c] / gram[c * m + c];
            for (std::size_t k = c; k < m; ++k) gram[r * m + k] -= factor * gram[c * m + k];
        }
    }
    det = std::fabs(det);
    if (!(det > 0.0)) return HUGE_VAL;
    const double condition = 1.0 / std::sqrt(det);
    const double reach = 2.0 * m_reach * std::sqrt(static_cast<double>(d));
    return 64.0 * DBL_EPSILON * condition * reach;
}

bool CConvexHullComputer::SeenWithinRounding(const CFacet* facet, const CMatrix<double>& p) const {
    const std::size_t d = m_dimSpace;
    if (p.Rows() != d || p.Cols() != 1) return false;
    const double height = Dot(facet->m_A.Data(), p.Data(), d) - facet->m_b(0, 0);
    return height <= Allowance(facet) || height <= Allowance(facet) + PlaneRounding(facet);
}

bool CConvexHullComputer::FacesInward(const CFacet* facet, const CMatrix<double>& reference) const {
    const CMatrix<double>& A = facet->m_A;
    const std::size_t d = A.Cols();
    if (m_centre.size() == d) {
        const double height = Dot(A.Data(), m_centre.data(), d) - facet->m_b(0, 0);
        if (std::fabs(height) > eps) return height > 0.0;
    }
    return isAbove(facet, reference);
}

bool CConvexHullComputer::isIn(const CMatrix<double>& M, const std::list<CMatrix<double>>& L) {
    const std::size_t rows = M.Rows();
    const std::size_t cols = M.Cols();
    for (const CMatrix<double>& candidate : L) {
        bool equal = true;
        for (std::size_t i = 0; i < rows && equal; ++i)
            for (std::size_t j = 0; j < cols && equal; ++j)
                if (!(std::fabs(M(i, j) - candidate(i, j)) <= eps)) equal = false;
        if (equal) return true;
    }
    return false;
}

bool CConvexHullComputer::isIn(const CFacet* facet, const std::list<CFacet*>& L) {
    return std::find(L.begin(), L.end(), facet) != L.end();
}

bool CConvexHullComputer::isIn(std::size_t value, const std::vector<std::size_t>& values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

bool CConvexHullComputer::areAffinelyIndependent(const CMatrix<double>& P) {
    const std::size_t d = P.Rows();
    const std::size_t k = P.Cols();
    if (k == 0) return true;
    CMatrix<double> D(d, k - 1);
    for (std::size_t j = 1; j < k; ++j)
        for (std::size_t r = 0; r < d; ++r) D(r, j - 1) = P(r, j) - P(r, 0);
    CMatrix<double> U(d, k - 1), W(k - 1, 1), V(k - 1, k - 1);
    // Without convergence W stays 0: the points count as dependent.
    CNumeric::Svd(D, U, W, V, false);
    for (std::size_t i = 0; i + 1 < k; ++i)
        if (std::fabs(W(i, 0)) < eps) return false;
    return true;
}

bool CConvexHullComputer::PointsSpanNoSimplex() const {
    const std::size_t d = m_dimSpace;
    const std::size_t n = m_points.size();
    if (d == 0 || n == 0) return false;
    std::vector<double> centre(d, 0.0);
    for (const CMatrix<double>& p : m_points) {
        if (p.Rows() != d || p.Cols() != 1) return false;
        for (std::size_t k = 0; k < d; ++k) centre[k] += p.Data()[k];
    }
    for (double& c : centre) c /= static_cast<double>(n);
    CMatrix<double> scatter(d, d);
    double scale = 0.0;
    for (const CMatrix<double>& p : m_points) {
        const double* x = p.Data();
        for (std::size_t i = 0; i < d; ++i) {
            const double di = x[i] - centre[i];
            scale = std::max(scale, std::fabs(di));
            for (std::size_t j = 0; j < d; ++j) scatter.Data()[i * d + j] += di * (x[j] - centre[j]);
        }
    }
    CMatrix<double> U(d, d), W(d, 1), V(d, d);
    if (!CNumeric::Svd(scatter, U, W, V, true)) return false;
    // The direction of least spread and the largest distance of a point from
    // the hyperplane through the centre across it.
    double farthest = 0.0;
    for (const CMatrix<double>& p : m_points) {
        double distance = 0.0;
        for (std::size_t k = 0; k < d; ++k) distance += (p.Data()[k] - centre[k]) * V.Data()[k * d + (d - 1)];
        farthest = std::max(farthest, std::fabs(distance));
    }
    // Within this distance of one hyperplane, every edge matrix of d + 1
    // points has a singular value below eps (or is flat within rounding).
    const double limit = std::max(eps / (4.0 * std::sqrt(static_cast<double>(d))), 64.0 * DBL_EPSILON * scale);
    return farthest <= limit;
}

void CConvexHullComputer::getStartPoints(CMatrix<double>& M) {
    const std::size_t d = m_dimSpace;
    const std::size_t N = m_points.size();
    const std::uint32_t attempts = static_cast<std::uint32_t>(10u * static_cast<std::uint32_t>(N));
    for (std::uint32_t counter = 1; counter < attempts; ++counter) {
        if (N < d + 1)
            ZARN_NUMERIC_THROW(
                "TELV::CConvexHullComputer::getStartPoints",
                CString("Will not be able to find any affinely independentpoints. Pointset contains only %1 points.")
                    .Arg(N));
        // Selection sampling of d + 1 indices in increasing order.
        std::size_t need = d + 1;
        std::size_t column = 0;
        auto it = m_points.begin();
        for (std::size_t i = 0; need > 0; ++i, ++it) {
            const std::int32_t r = kor_rand15();  // 0 .. 32767
            if (static_cast<double>(need) > static_cast<double>(r) * (1.0 / 32768.0) * static_cast<double>(N - i)) {
                const CMatrix<double>& p = *it;
                for (std::size_t row = 0; row < d; ++row) M(row, column) = p(row, 0);
                ++column;
                --need;
            }
        }
        if (areAffinelyIndependent(M)) return;
        // A set flat within rounding fails every further attempt as well.
        if (counter == 100 && PointsSpanNoSimplex()) break;
    }
    ZARN_NUMERIC_THROW("TELV::CConvexHullComputer::getStartPoints",
                       CString("Could not find any affinely independent points. Maybe your data form an affine subspace."));
}

void CConvexHullComputer::makeSimplex(const CMatrix<double>& start) {
    const std::size_t d = m_dimSpace;
    m_planeOf.clear();
    m_planeFirsts.clear();
    for (std::size_t i = 0; i <= d; ++i) {
        CFacet* F = new CFacet(start.GetWithoutCol(i));
        m_facets.push_front(F);
        F->m_hull.where = m_facets.begin();
        F->m_hull.listed = true;
        if (isAbove(F, start.GetCol(i))) F->flipDirection();
        for (CFacet* g : m_facets) {
            g->addNeighbour(F);
            F->addNeighbour(g);
        }
    }
}

void CConvexHullComputer::distributePoints(const std::list<CFacet*>& facets) {
    // Each point goes to the first facet of the list that it lies above, at
    // the front of that facet's outside set. One walk over the points that
    // tries the facets in list order gives the same sets in the same order as
    // one walk over the points per facet, and touches each point once.
    struct StTarget {
        CFacet* facet;
        const double* normal;
        double limit;
    };
    std::vector<StTarget> targets;
    targets.reserve(facets.size());
    for (CFacet* f : facets) targets.push_back(StTarget{f, f->m_A.Data(), f->m_b(0, 0) + eps});
    const std::size_t d = m_dimSpace;
    for (auto it = m_points.begin(); it != m_points.end();) {
        const auto next = std::next(it);
        const CMatrix<double>& p = *it;
        const bool plain = p.Rows() == d && p.Cols() == 1;
        for (const StTarget& target : targets) {
            const bool above = (plain && target.facet->m_A.Cols() == d) ? Dot(target.normal, p.Data(), d) > target.limit
                                                                        : isAbove(target.facet, p);
            if (above) {
                std::list<CMatrix<double>>& outside = target.facet->m_outsideSet;
                outside.splice(outside.begin(), m_points, it);
                break;
            }
        }
        it = next;
    }
    m_points.clear();
}

void CConvexHullComputer::constructHorizon(CFacet* facet, const CMatrix<double>& p) {
    // Depth-first search over the facets visible from p, with an explicit
    // stack in place of recursion; the visiting order is that of the
    // recursive search.
    struct StFrame {
        CFacet* F;
        std::vector<CFacet*> neighbours;
        std::size_t slot;
        std::size_t outsideCount;
    };
    const unsigned long long step = ++m_step;

    std::vector<StFrame> stack;
    // Packed outside sets stay with their facets until the horizon is known.
    std::size_t packedHeld = 0;
    auto enter = [&](CFacet* F) {
        m_visibleFacets.push_front(F);
        F->m_hull.visibleStep = step;
        const std::size_t packed = m_dimSpace > 0 ? F->m_hull.packed.size() / m_dimSpace : 0;
        packedHeld += packed;
        const std::size_t held = F->m_outsideSet.size() + packed;
        m_points.splice(m_points.begin(), F->m_outsideSet);
        stack.push_back(StFrame{F, F->m_neighbours, 0, held});
    };
    enter(facet);
    while (!stack.empty()) {
        StFrame& frame = stack.back();
        if (frame.slot == frame.neighbours.size()) {
            stack.pop_back();
            continue;
        }
        const std::size_t n = frame.slot++;
        CFacet* F = frame.F;
        CFacet* G = frame.neighbours[n];
        if (!G) {
            std::cerr << "constructHorizon() WARNING: NULL neighbor facet found: " << static_cast<const void*>(F)
                      << ", n#" << n << " of " << frame.neighbours.size() << "\n";
            std::cerr << "#outsideset: " << frame.outsideCount << ", #points: " << m_points.size() + packedHeld << ",\np=\n"
                      << p << std::endl;
            continue;
        }
        // A facet seen only within the rounding of its plane stays: taken in,
        // it can pinch the seen region or split it in two.
        if (isAbove(G, p) && (G->m_hull.visibleStep == step || !SeenWithinRounding(G, p))) {
            if (G->m_hull.visibleStep != step) enter(G);  // invalidates frame
            continue;
        }
        if (F->hasVertex(p))
            ZARN_NUMERIC_THROW(
                "TELV::CConvexHullComputer::constructHorizon",
                CString("Trying to construct new Facets with a point that is already inside the convex hull."));
        const CMatrix<double>& vertices = F->m_vertices;
        m_horizon.push_front(new CFacetConnector(F, G, vertices.GetWithoutCol(n), vertices.GetCol(n)));
    }
}

namespace {

// A key of a double whose order is that of the numbers (-0 and 0 one key,
// every NaN one key above all numbers).
inline std::int64_t OrderKey(double x) {
    if (x == 0.0) x = 0.0;
    if (std::isnan(x)) return INT64_MAX;
    std::int64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits ^ ((bits >> 63) & INT64_MAX);
}

}  // namespace

bool CConvexHullComputer::HorizonIsClosed() const {
    std::vector<const CMatrix<double>*> ridges;
    ridges.reserve(m_horizon.size());
    for (const CFacetConnector* ridge : m_horizon) ridges.push_back(&ridge->m_vertices);
    return RidgesFormClosedBoundary(ridges);
}

bool RidgesFormClosedBoundary(const std::vector<const CMatrix<double>*>& ridges) {
    // Each face of a ridge as the keys of its vertices in sorted order, with
    // the ridge that holds it; sorted, equal faces lie together.
    if (ridges.empty()) return true;
    const std::size_t rows = ridges.front()->Rows(), cols = ridges.front()->Cols();
    for (const CMatrix<double>* ridge : ridges)
        if (ridge->Rows() != rows || ridge->Cols() != cols) return false;
    const std::size_t length = cols > 0 ? (cols - 1) * rows : 0;
    const std::size_t faceCount = ridges.size() * cols;
    std::vector<std::int64_t> keys(faceCount * length);
    std::vector<std::size_t> holder(faceCount), column(cols);
    auto columnBefore = [&](const std::int64_t* all, std::size_t i, std::size_t j) {
        return std::lexicographical_compare(all + i * rows, all + (i + 1) * rows, all + j * rows, all + (j + 1) * rows);
    };
    std::vector<std::int64_t> vertexKeys(cols * rows);
    for (std::size_t r = 0; r < ridges.size(); ++r) {
        // The vertices are the columns of a matrix stored by rows.
        const double* R = ridges[r]->Data();
        for (std::size_t c = 0; c < cols; ++c)
            for (std::size_t i = 0; i < rows; ++i) vertexKeys[c * rows + i] = OrderKey(R[i * cols + c]);
        for (std::size_t k = 0; k < cols; ++k) {
            const std::size_t face = r * cols + k;
            std::size_t n = 0;
            for (std::size_t c = 0; c < cols; ++c)
                if (c != k) column[n++] = c;
            std::sort(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(n),
                      [&](std::size_t i, std::size_t j) { return columnBefore(vertexKeys.data(), i, j); });
            std::int64_t* key = keys.data() + face * length;
            for (std::size_t m = 0; m < n; ++m)
                std::copy_n(vertexKeys.data() + column[m] * rows, rows, key + m * rows);
            holder[face] = r;
        }
    }
    std::vector<std::size_t> order(faceCount);
    for (std::size_t f = 0; f < faceCount; ++f) order[f] = f;
    auto faceBefore = [&](std::size_t a, std::size_t b) {
        return std::lexicographical_compare(keys.data() + a * length, keys.data() + (a + 1) * length,
                                            keys.data() + b * length, keys.data() + (b + 1) * length);
    };
    std::sort(order.begin(), order.end(), faceBefore);
    // Every face is held by exactly two ridges: the face's partner is the
    // other one.
    std::vector<std::size_t> partner(faceCount);
    for (std::size_t at = 0; at < faceCount;) {
        std::size_t end = at + 1;
        while (end < faceCount && !faceBefore(order[at], order[end])) ++end;
        if (end - at != 2) return false;
        partner[order[at]] = holder[order[at + 1]];
        partner[order[at + 1]] = holder[order[at]];
        at = end;
    }
    std::vector<char> reached(ridges.size(), 0);
    std::vector<std::size_t> open{0};
    reached[0] = 1;
    std::size_t count = 1;
    while (!open.empty()) {
        const std::size_t r = open.back();
        open.pop_back();
        for (std::size_t k = 0; k < cols; ++k) {
            const std::size_t next = partner[r * cols + k];
            if (!reached[next]) {
                reached[next] = 1;
                ++count;
                open.push_back(next);
            }
        }
    }
    return count == ridges.size();
}

void CConvexHullComputer::constructNewFacets(CMatrix<double>& p) {
    if (m_horizon.empty())
        ZARN_NUMERIC_THROW("TELV::CConvexHullComputer::constructNewFacets",
                           CString("The point sees every facet: the hull has no horizon."));
    if (!HorizonIsClosed())
        ZARN_NUMERIC_THROW("TELV::CConvexHullComputer::constructNewFacets",
                           CString("The facets seen from a point do not form one region with a closed boundary: the "
                                   "hull is not convex within the tolerance."));
    CFacetConnector* first = m_horizon.front();
    m_newFacets.clear();
    constructNewFacets(first, p);
    for (CFacetConnector* connector : m_horizon) delete connector;
    m_horizon.clear();
}

void CConvexHullComputer::constructNewFacets(CFacetConnector* connector, CMatrix<double>& p) {
    // The cone of new facets over the horizon, linked ridge by ridge; an
    // explicit stack stands in for the recursion and keeps its order.
    struct StFrame {
        CFacetConnector* cn;
        CFacet* f;
        CMatrix<double> R;
        std::size_t k;
        CMatrix<double> S;
        std::list<CFacetConnector*>::iterator it;
    };
    std::vector<StFrame> stack;
    auto build = [&](CFacetConnector* cn) {
        CFacet* f = new CFacet(cn, p);
        m_newFacets.push_front(f);
        if (FacesInward(f, cn->m_referencePoint)) f->flipDirection();
        cn->setConstructedFacet(f);
        CFacet* h = cn->getHiddenFacet();
        h->addNeighbour(f);
        f->addNeighbour(h);
        StFrame frame{cn, f, cn->m_vertices, 0, CMatrix<double>(), m_horizon.begin()};
        if (frame.R.Cols() > 0) frame.S = frame.R.GetWithoutCol(0);
        stack.push_back(std::move(frame));
    };
    build(connector);
    while (!stack.empty()) {
        StFrame& frame = stack.back();
        if (frame.k >= frame.R.Cols()) {
            stack.pop_back();
            continue;
        }
        if (frame.it == m_horizon.end()) {
            if (++frame.k < frame.R.Cols()) {
                frame.S = frame.R.GetWithoutCol(frame.k);
                frame.it = m_horizon.begin();
            }
            continue;
        }
        CFacetConnector* cm = *frame.it;
        ++frame.it;
        if (cm == frame.cn || !cm->hasVertices(frame.S)) continue;
        if (CFacet* g = cm->getConstructedFacet()) {
            g->addNeighbour(frame.f);
            frame.f->addNeighbour(g);
        } else {
            build(cm);  // invalidates frame
        }
    }
}

void CConvexHullComputer::deleteVisibleFacets() {
    m_planeOf.clear();
    m_planeFirsts.clear();
    for (CFacet* v : m_visibleFacets) {
        if (v->m_hull.listed) {
            m_facets.erase(v->m_hull.where);
            v->m_hull.listed = false;
        }
        m_newFacets.remove(v);
        delete v;
    }
    m_visibleFacets.clear();
}

// The first pending facet with a point outside, its furthest point into out;
// the facets before it leave the pending map. Null when none is left.
CFacet* CConvexHullComputer::TakeFurthestPending(std::map<long long, CFacet*>& pending, CMatrix<double>& out) {
    const std::size_t d = m_dimSpace;
    for (auto it = pending.begin(); it != pending.end();) {
        if (m_packed) {
            // Every packed point lies above its facet: a set that is not
            // empty has a furthest point.
            const CFacet::StHullState& state = it->second->m_hull;
            if (!state.packed.empty()) {
                std::copy_n(state.packed.data() + state.furthestAt * d, d, out.Data());
                return it->second;
            }
        } else if (it->second->getFurthest(out)) {
            return it->second;
        }
        it = pending.erase(it);
    }
    return nullptr;
}

void CConvexHullComputer::compute(const CMatrix<double>& start) {
    // A new run replaces the facets of an earlier one.
    DiscardStep();
    DeleteFacets();

    // The facets that entered the facet list with points waiting, by order
    // key; keys grow smaller towards the front of the list. An outside set is
    // filled before its facet enters the list and only emptied when the facet
    // is deleted, so the first facet of the list with a furthest point is the
    // first entry here.
    std::map<long long, CFacet*> pending;
    long long nextKey = 0;
    const std::size_t d = m_dimSpace;
    m_packed = d > 0 && std::all_of(m_points.begin(), m_points.end(),
                                    [d](const CMatrix<double>& p) { return p.Rows() == d && p.Cols() == 1; });
    std::vector<double> walk;
    // The points of the run, for the check of the finished hull.
    std::vector<double> packedPoints;
    std::list<CMatrix<double>> listedPoints;
    std::vector<std::size_t> unassigned;
    std::vector<bool> doubtful;
    std::vector<CFacet*> rescued;
    m_reach = 0.0;
    m_centre.assign(d, 0.0);
    if (start.Rows() == d && start.Cols() == d + 1) {
        for (std::size_t c = 0; c <= d; ++c)
            for (std::size_t r = 0; r < d; ++r) m_centre[r] += start(r, c);
        for (double& x : m_centre) x /= static_cast<double>(d + 1);
    }
    try {
        makeSimplex(start);
        if (m_packed) {
            // The packed points stay as they are for the check; later steps
            // gather into walk.
            PackPoints(packedPoints);
            for (double x : packedPoints) m_reach = std::max(m_reach, std::fabs(x));
            DistributePacked(m_facets, packedPoints);
        } else {
            listedPoints = m_points;
            for (const CMatrix<double>& q : listedPoints)
                for (std::size_t i = 0; i < q.Rows() * q.Cols(); ++i) m_reach = std::max(m_reach, std::fabs(q.Data()[i]));
            distributePoints(m_facets);
        }
        {
            // The simplex's facets, keyed in list order.
            long long key = -static_cast<long long>(m_facets.size());
            nextKey = key;
            for (CFacet* f : m_facets) {
                f->m_hull.order = key++;
                if (!f->m_outsideSet.empty() || !f->m_hull.packed.empty()) pending.emplace(f->m_hull.order, f);
            }
        }
        CMatrix<double> out(m_dimSpace, 1);
        for (;;) {
            out = CMatrix<double>(m_dimSpace, 1);
            CFacet* const f = TakeFurthestPending(pending, out);
            if (!f) break;
            constructHorizon(f, out);
            constructNewFacets(out);
            if (m_packed) {
                GatherPacked(walk, out, doubtful);
                DistributePacked(m_newFacets, walk, &unassigned);
                // A point beyond a facet that p truly sees lies above a new
                // facet or inside the new hull; only the points of facets
                // seen within rounding can lie beyond a facet that stays.
                unassigned.erase(std::remove_if(unassigned.begin(), unassigned.end(),
                                                [&](std::size_t i) { return !doubtful[i]; }),
                                 unassigned.end());
                RescuePacked(walk, unassigned, rescued);
            } else {
                distributePoints(m_newFacets);
            }
            // The new facets go to the front of the facet list in their order.
            long long key = nextKey - static_cast<long long>(m_newFacets.size());
            nextKey = key;
            auto position = m_facets.begin();
            for (CFacet* g : m_newFacets) {
                position = std::next(m_facets.insert(position, g));
                g->m_hull.where = std::prev(position);
                g->m_hull.listed = true;
                g->m_hull.order = key++;
                if (!g->m_outsideSet.empty() || !g->m_hull.packed.empty()) pending.emplace(g->m_hull.order, g);
            }
            for (CFacet* v : m_visibleFacets) pending.erase(v->m_hull.order);
            for (CFacet* h : rescued) pending.emplace(h->m_hull.order, h);
            deleteVisibleFacets();
        }
    } catch (...) {
        if (m_packed) UnpackAfterFailure();
        m_packed = false;
        DiscardStep();
        throw;
    }
    m_packed = false;
    if (m_facetsBuilt) m_facetsBuilt(*this);
    CollectHalfSpaces();
    // The hull must hold every point it was built from.
    if (packedPoints.empty() && !listedPoints.empty()) {
        packedPoints.clear();
        for (const CMatrix<double>& q : listedPoints) {
            if (q.Rows() != d || q.Cols() != 1) continue;
            packedPoints.insert(packedPoints.end(), q.Data(), q.Data() + d);
        }
    }
    CheckHoldsPoints(packedPoints);
}

void CConvexHullComputer::CheckHoldsPoints(const std::vector<double>& points) {
    const std::size_t d = m_dimSpace;
    std::vector<double> outside;
    PointsOutside(points, outside);
    if (outside.empty()) return;
    const std::size_t count = outside.size() / d;
    CMatrix<double> q(d, 1);
    for (std::size_t j = count; j-- > 0;) {
        std::copy_n(outside.data() + j * d, d, q.Data());
        m_points.push_front(q);
    }
    ZARN_NUMERIC_THROW("TELV::CConvexHullComputer::compute",
                       CString("%1 of the points lie outside the computed hull: the hull is not convex within the "
                               "tolerance.")
                           .Arg(count));
}

// One half-space per distinct facet hyperplane; of facets in one hyperplane
// the first met contributes.
void CConvexHullComputer::CollectHalfSpaces() {
    m_A.clear();
    m_b.clear();
    PlanesOfFacets(m_planeOf, m_planeFirsts);
    for (const CFacet* f : m_planeFirsts) {
        m_A.push_front(f->m_A);
        m_b.push_front(f->m_b(0, 0));
    }
}

void CConvexHullComputer::PackPoints(std::vector<double>& walk) {
    const std::size_t d = m_dimSpace;
    walk.clear();
    walk.reserve(m_points.size() * d);
    for (const CMatrix<double>& p : m_points) walk.insert(walk.end(), p.Data(), p.Data() + d);
    m_points.clear();
}

namespace {

// Sends every point of walk (D coordinates each, or d when D is 0) to the
// first target whose limit its height exceeds. target[i] is the target's
// index or -1, height[i] the height there.
template <std::size_t D>
void AssignTargets(const std::vector<double>& normals, const std::vector<double>& limits, const std::vector<double>& walk,
                   std::size_t dynamicD, std::vector<std::int32_t>& target, std::vector<double>& height) {
    const std::size_t d = D != 0 ? D : dynamicD;
    const std::size_t count = walk.size() / d;
    const std::size_t targets = limits.size();
    target.resize(count);
    height.resize(count);
    const double* a0 = normals.data();
    const double* lim = limits.data();
    for (std::size_t i = 0; i < count; ++i) {
        const double* p = walk.data() + i * d;
        std::int32_t hit = -1;
        double h = 0.0;
        for (std::size_t t = 0; t < targets; ++t) {
            const double* a = a0 + t * d;
            // normal . p, summed from the first element on, as the matrix
            // product and the facet's own height do.
            double sum = 0.0;
            for (std::size_t k = 0; k < d; ++k) sum += p[k] * a[k];
            if (sum > lim[t]) {
                hit = static_cast<std::int32_t>(t);
                h = sum;
                break;
            }
        }
        target[i] = hit;
        height[i] = h;
    }
}

}  // namespace

void CConvexHullComputer::DistributePacked(const std::list<CFacet*>& facets, const std::vector<double>& walk,
                                           std::vector<std::size_t>* unassigned) {
    const std::size_t d = m_dimSpace;
    std::vector<CFacet*> order(facets.begin(), facets.end());
    std::vector<double> normals;
    std::vector<double> limits;
    normals.reserve(order.size() * d);
    limits.reserve(order.size());
    for (CFacet* f : order) {
        normals.insert(normals.end(), f->m_A.Data(), f->m_A.Data() + d);
        limits.push_back(f->m_b(0, 0) + eps);
    }
    std::vector<std::int32_t> target;
    std::vector<double> height;
    if (d == 3)
        AssignTargets<3>(normals, limits, walk, d, target, height);
    else if (d == 2)
        AssignTargets<2>(normals, limits, walk, d, target, height);
    else
        AssignTargets<0>(normals, limits, walk, d, target, height);

    std::vector<std::size_t> counts(order.size(), 0);
    for (std::int32_t t : target)
        if (t >= 0) ++counts[static_cast<std::size_t>(t)];
    for (std::size_t t = 0; t < order.size(); ++t) {
        CFacet::StHullState& state = order[t]->m_hull;
        if (state.packed.empty()) state.furthestHeight = -HUGE_VAL;
        state.packed.reserve(state.packed.size() + counts[t] * d);
    }
    // A point joins its set at the list's front, that is the array's back.
    // The furthest point is the first of greatest height from the list's
    // front: the last one in the array.
    if (unassigned) unassigned->clear();
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] < 0) {
            if (unassigned) unassigned->push_back(i);
            continue;
        }
        CFacet::StHullState& state = order[static_cast<std::size_t>(target[i])]->m_hull;
        const std::size_t at = state.packed.size() / d;
        state.packed.insert(state.packed.end(), walk.data() + i * d, walk.data() + (i + 1) * d);
        if (height[i] >= state.furthestHeight) {
            state.furthestHeight = height[i];
            state.furthestAt = at;
        }
    }
}

void CConvexHullComputer::RescuePacked(const std::vector<double>& walk, const std::vector<std::size_t>& unassigned,
                                       std::vector<CFacet*>& rescued) {
    rescued.clear();
    if (unassigned.empty()) return;
    const std::size_t d = m_dimSpace;
    std::vector<CFacet*> hidden;
    std::vector<double> limits;
    for (CFacet* f : m_facets) {
        if (f->m_hull.visibleStep == m_step) continue;
        hidden.push_back(f);
        limits.push_back(f->m_b(0, 0) + Allowance(f));
    }
    // The rounding of a facet's plane, found only for facets a point comes
    // near.
    std::vector<double> planeRounding(hidden.size(), -1.0);
    for (std::size_t i : unassigned) {
        const double* p = walk.data() + i * d;
        for (std::size_t t = 0; t < hidden.size(); ++t) {
            CFacet* f = hidden[t];
            const double height = Dot(f->m_A.Data(), p, d);
            if (!(height > limits[t])) continue;
            if (planeRounding[t] < 0.0) planeRounding[t] = PlaneRounding(f);
            if (!(height > limits[t] + planeRounding[t])) continue;
            CFacet::StHullState& state = f->m_hull;
            if (state.packed.empty()) {
                state.furthestHeight = -HUGE_VAL;
                rescued.push_back(f);
            }
            const std::size_t at = state.packed.size() / d;
            state.packed.insert(state.packed.end(), p, p + d);
            if (height >= state.furthestHeight) {
                state.furthestHeight = height;
                state.furthestAt = at;
            }
            break;
        }
    }
}

void CConvexHullComputer::PlanesOfFacets(std::vector<std::uint32_t>& planeOf, std::vector<const CFacet*>& firsts) const {
    const std::size_t d = m_dimSpace;
    planeOf.clear();
    firsts.clear();
    planeOf.reserve(m_facets.size());
    Impl::CNearGrid grid(std::min<std::size_t>(d, 3), eps);
    for (const CFacet* f : m_facets) {
        const double* a = f->m_A.Data();
        std::size_t found = firsts.size();
        grid.AnyNear(a, [&](std::size_t index) {
            // Normals are all 1 x d.
            const double* b = firsts[index]->m_A.Data();
            for (std::size_t i = 0; i < d; ++i)
                if (!(std::fabs(a[i] - b[i]) <= eps)) return false;
            found = index;
            return true;
        });
        if (found == firsts.size()) {
            grid.Insert(a, firsts.size());
            firsts.push_back(f);
        }
        planeOf.push_back(static_cast<std::uint32_t>(found));
    }
}

void CConvexHullComputer::PointsOutside(const std::vector<double>& points, std::vector<double>& outside) const {
    outside.clear();
    const std::size_t d = m_dimSpace;
    if (d == 0 || points.empty() || m_facets.empty()) return;
    const std::size_t count = points.size() / d;
    std::vector<double> mean(d, 0.0), lo(points.begin(), points.begin() + d), hi(lo);
    for (std::size_t j = 0; j < count; ++j)
        for (std::size_t k = 0; k < d; ++k) {
            const double x = points[j * d + k];
            mean[k] += x;
            lo[k] = std::min(lo[k], x);
            hi[k] = std::max(hi[k], x);
        }
    for (double& x : mean) x /= static_cast<double>(count);
    // The points' bounding box, when every facet's plane clears its
    // farthest corner, holds them all inside the hull (a box-shaped object).
    bool boxInside = true;
    for (auto it = m_facets.begin(); it != m_facets.end() && boxInside; ++it) {
        const CFacet* f = *it;
        const double* a = f->m_A.Data();
        double corner = 0.0, norm = 0.0;
        for (std::size_t k = 0; k < d; ++k) {
            corner += a[k] > 0.0 ? a[k] * hi[k] : a[k] * lo[k];
            norm += std::fabs(a[k]);
        }
        const double b = f->m_b(0, 0);
        const double rounding = 8.0 * static_cast<double>(d + 1) * DBL_EPSILON * (norm * m_reach + std::fabs(b));
        boxInside = corner - b + rounding <= Allowance(f);
    }
    if (boxInside) return;
    // The reach of the points tried: a direct call may pass points beyond
    // those of the run.
    double reach = m_reach;
    for (double x : points) reach = std::max(reach, std::fabs(x));
    // The facets in groups of one hyperplane, those of the half-spaces, each
    // group tried through its first facet: a point far enough below that
    // facet lies below every facet of the group, and only points near the
    // hyperplane meet the group's facets one by one.
    std::vector<std::uint32_t> ownPlanes;
    std::vector<const CFacet*> ownFirsts;
    const std::vector<std::uint32_t>* planeOf = &m_planeOf;
    std::size_t groupCount = m_planeFirsts.size();
    if (m_planeOf.size() != m_facets.size()) {
        PlanesOfFacets(ownPlanes, ownFirsts);
        planeOf = &ownPlanes;
        groupCount = ownFirsts.size();
    }
    // Group t holds the members groupStart[t] .. groupStart[t + 1] - 1, in
    // list order.
    std::vector<std::size_t> groupStart(groupCount + 1, 0);
    for (std::uint32_t t : *planeOf) ++groupStart[t + 1];
    for (std::size_t t = 0; t < groupCount; ++t) groupStart[t + 1] += groupStart[t];
    const std::size_t facetCount = m_facets.size();
    std::vector<double> memberNormals(facetCount * d), memberLimits(facetCount);
    std::vector<double> memberOffsets(facetCount), memberAllowances(facetCount);
    std::vector<double> memberRounding(facetCount, -1.0);
    std::vector<const CFacet*> members(facetCount);
    // A ball about the points' mean that every facet's plane clears: its
    // points need no facet.
    double radius = HUGE_VAL;
    {
        std::vector<std::size_t> next(groupStart.begin(), groupStart.end() - 1);
        auto plane = planeOf->begin();
        for (const CFacet* f : m_facets) {
            const std::size_t at = next[*plane++]++;
            const double* a = f->m_A.Data();
            const double b = f->m_b(0, 0);
            const double allowance = Allowance(f);
            members[at] = f;
            std::copy_n(a, d, memberNormals.data() + at * d);
            memberLimits[at] = b + allowance;
            memberOffsets[at] = b;
            memberAllowances[at] = allowance;
            double norm = 0.0;
            for (std::size_t k = 0; k < d; ++k) norm += a[k] * a[k];
            radius = std::min(radius, (b - Dot(a, mean.data(), d)) / std::sqrt(norm));
        }
    }
    radius -= 1e-9 * (m_reach + 1.0);
    const double radius2 = radius > 0.0 ? radius * radius : -1.0;
    // Per group its first facet's plane and the height beyond which a point
    // needs the group's facets, (d + 1) numbers: that height lies below the
    // plane by how far above it a point within reach can be while it lies
    // above another facet of the group beyond its allowance, plus the
    // rounding of the sums. A box of points whose farthest corner lies no
    // higher than cut[t] holds no point beyond that height (the rounding of
    // the corner's sum and of the points' sums taken off).
    const std::size_t stride = d + 1;
    std::vector<double> planes(groupCount * stride), cut(groupCount);
    // The octant of each group's normal in three dimensions: bit k set when
    // coordinate k is positive.
    std::vector<std::uint8_t> octant(d == 3 ? groupCount : 0);
    for (std::size_t t = 0; t < groupCount; ++t) {
        // The group's first member is its first facet.
        const std::size_t head = groupStart[t];
        const double* a = memberNormals.data() + head * d;
        const double b = memberOffsets[head];
        double margin = -HUGE_VAL, norm = 0.0;
        for (std::size_t k = 0; k < d; ++k) norm += std::fabs(a[k]);
        for (std::size_t i = head; i < groupStart[t + 1]; ++i) {
            double spread = std::fabs(memberOffsets[i] - b) - memberAllowances[i];
            for (std::size_t k = 0; k < d; ++k) spread += std::fabs(memberNormals[i * d + k] - a[k]) * reach;
            margin = std::max(margin, spread);
        }
        const double rounding = 8.0 * static_cast<double>(d + 1) * DBL_EPSILON * (norm * reach + std::fabs(b));
        const double limit = b - (margin + rounding);
        std::copy_n(a, d, planes.data() + t * stride);
        planes[t * stride + d] = limit;
        cut[t] = limit - (rounding + 8.0 * static_cast<double>(d + 1) * DBL_EPSILON * std::fabs(limit));
        if (d == 3) octant[t] = static_cast<std::uint8_t>((a[0] > 0.0) | (a[1] > 0.0) << 1 | (a[2] > 0.0) << 2);
    }
    // Whether the point lies above a member of group t beyond its allowance.
    auto aboveMember = [&](std::size_t t, const double* p) {
        for (std::size_t i = groupStart[t]; i < groupStart[t + 1]; ++i) {
            const double height = Dot(memberNormals.data() + i * d, p, d);
            if (!(height > memberLimits[i])) continue;
            if (memberRounding[i] < 0.0) memberRounding[i] = PlaneRounding(members[i]);
            if (height > memberLimits[i] + memberRounding[i]) return true;
        }
        return false;
    };
    auto sweep = [&](auto dimension) {
        constexpr std::size_t D = decltype(dimension)::value;
        const std::size_t dd = D != 0 ? D : d;
        const std::size_t ss = dd + 1;
        // The points outside the ball are split into boxes, each along its
        // longest side at its middle, until a box holds few points. A box
        // meets only those of its parent's groups whose first plane its
        // farthest corner can pass; a box that meets none holds its points
        // inside the hull, and the points of a small box try only the groups
        // it meets. The outcome per point is that of trying every group.
        constexpr std::size_t c_leaf = 16;
        constexpr int c_depth = 60;
        std::vector<std::size_t> index;
        index.reserve(count);
        for (std::size_t j = 0; j < count; ++j) {
            const double* p = points.data() + j * dd;
            double distance2 = 0.0;
            for (std::size_t k = 0; k < dd; ++k) distance2 += (p[k] - mean[k]) * (p[k] - mean[k]);
            if (!(distance2 < radius2)) index.push_back(j);
        }
        std::vector<char> found(count, 0);
        std::size_t foundCount = 0;
        std::vector<std::uint32_t> pool(groupCount);
        for (std::size_t t = 0; t < groupCount; ++t) pool[t] = static_cast<std::uint32_t>(t);
        // The boxes of the nodes on the path, two corners per depth.
        std::vector<double> corners(2 * dd * (c_depth + 1));
        // A small box's groups' planes one after another.
        std::vector<double> met;
        // normal . p, summed from the first element on.
        auto height = [dd](const double* a, const double* p) {
            if constexpr (D == 3) {
                return p[0] * a[0] + p[1] * a[1] + p[2] * a[2];
            } else {
                double sum = 0.0;
                for (std::size_t k = 0; k < dd; ++k) sum += p[k] * a[k];
                return sum;
            }
        };
        auto visit = [&](auto& self, std::size_t begin, std::size_t end, std::size_t from, std::size_t to,
                         int depth) -> void {
            double* const lo = corners.data() + 2 * dd * static_cast<std::size_t>(depth);
            double* const hi = lo + dd;
            if constexpr (D == 3) {
                const double* q = points.data() + index[begin] * 3;
                double x0 = q[0], x1 = q[0], y0 = q[1], y1 = q[1], z0 = q[2], z1 = q[2];
                for (std::size_t i = begin + 1; i < end; ++i) {
                    const double* p = points.data() + index[i] * 3;
                    x0 = std::min(x0, p[0]);
                    x1 = std::max(x1, p[0]);
                    y0 = std::min(y0, p[1]);
                    y1 = std::max(y1, p[1]);
                    z0 = std::min(z0, p[2]);
                    z1 = std::max(z1, p[2]);
                }
                lo[0] = x0, lo[1] = y0, lo[2] = z0, hi[0] = x1, hi[1] = y1, hi[2] = z1;
            } else {
                std::copy_n(points.data() + index[begin] * dd, dd, lo);
                std::copy_n(lo, dd, hi);
                for (std::size_t i = begin + 1; i < end; ++i) {
                    const double* p = points.data() + index[i] * dd;
                    for (std::size_t k = 0; k < dd; ++k) {
                        lo[k] = std::min(lo[k], p[k]);
                        hi[k] = std::max(hi[k], p[k]);
                    }
                }
            }
            // The groups of the parent that the box's farthest corner passes
            // (the corner of the normal's octant) go after the parent's.
            const std::size_t mark = pool.size();
            pool.resize(mark + (to - from));
            std::size_t kept = mark;
            if constexpr (D == 3) {
                double octantCorner[8][3];
                for (int o = 0; o < 8; ++o)
                    for (int k = 0; k < 3; ++k) octantCorner[o][k] = (o >> k) & 1 ? hi[k] : lo[k];
                for (std::size_t i = from; i < to; ++i) {
                    const std::uint32_t t = pool[i];
                    const double* a = planes.data() + static_cast<std::size_t>(t) * ss;
                    const double* c = octantCorner[octant[t]];
                    const double corner = a[0] * c[0] + a[1] * c[1] + a[2] * c[2];
                    pool[kept] = t;
                    kept += !(corner <= cut[t]);
                }
            } else {
                for (std::size_t i = from; i < to; ++i) {
                    const std::uint32_t t = pool[i];
                    const double* a = planes.data() + static_cast<std::size_t>(t) * ss;
                    double corner = 0.0;
                    for (std::size_t k = 0; k < dd; ++k) corner += a[k] > 0.0 ? a[k] * hi[k] : a[k] * lo[k];
                    pool[kept] = t;
                    kept += !(corner <= cut[t]);
                }
            }
            pool.resize(kept);
            const std::size_t first = mark, last = pool.size();
            if (first == last) return;
            if (end - begin > c_leaf && depth < c_depth) {
                std::size_t axis = 0;
                for (std::size_t k = 1; k < dd; ++k)
                    if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
                const double middle = lo[axis] + (hi[axis] - lo[axis]) / 2.0;
                const auto split = std::partition(index.begin() + static_cast<std::ptrdiff_t>(begin),
                                                  index.begin() + static_cast<std::ptrdiff_t>(end),
                                                  [&](std::size_t j) { return points[j * dd + axis] < middle; });
                const std::size_t at = static_cast<std::size_t>(split - index.begin());
                if (at > begin && at < end) {
                    self(self, begin, at, first, last, depth + 1);
                    self(self, at, end, first, last, depth + 1);
                    pool.resize(mark);
                    return;
                }
            }
            // Each point against the box's groups: a count of the planes it
            // passes first, without a branch per plane.
            const std::size_t planeCount = last - first;
            met.resize(planeCount * ss);
            for (std::size_t c = 0; c < planeCount; ++c)
                std::copy_n(planes.data() + static_cast<std::size_t>(pool[first + c]) * ss, ss, met.data() + c * ss);
            for (std::size_t i = begin; i < end; ++i) {
                const std::size_t j = index[i];
                const double* p = points.data() + j * dd;
                std::size_t passed = 0;
                const double* a = met.data();
                for (std::size_t c = 0; c < planeCount; ++c, a += ss) passed += height(a, p) > a[dd];
                if (passed == 0) continue;
                a = met.data();
                for (std::size_t c = 0; c < planeCount; ++c, a += ss)
                    if (height(a, p) > a[dd] && aboveMember(pool[first + c], p)) {
                        found[j] = 1;
                        ++foundCount;
                        break;
                    }
            }
            pool.resize(mark);
        };
        if (!index.empty()) visit(visit, 0, index.size(), 0, pool.size(), 0);
        if (foundCount == 0) return;
        for (std::size_t j = 0; j < count; ++j)
            if (found[j]) outside.insert(outside.end(), points.data() + j * dd, points.data() + (j + 1) * dd);
    };
    if (d == 3)
        sweep(std::integral_constant<std::size_t, 3>());
    else if (d == 2)
        sweep(std::integral_constant<std::size_t, 2>());
    else
        sweep(std::integral_constant<std::size_t, 0>());
}

void CConvexHullComputer::GatherPacked(std::vector<double>& walk, const CMatrix<double>& p,
                                       std::vector<bool>& doubtful) {
    // The list form moves each visible facet's set, in list order, to the
    // front of the point list as the search enters it: the last facet
    // entered comes first.
    const std::size_t d = m_dimSpace;
    walk.clear();
    doubtful.clear();
    for (CFacet* v : m_visibleFacets) {
        std::vector<double>& packed = v->m_hull.packed;
        // A facet p lies above only within the rounding of its plane.
        bool near = false;
        if (!packed.empty()) {
            const double height = Dot(v->m_A.Data(), p.Data(), d) - v->m_b(0, 0);
            near = height <= Allowance(v) || height <= Allowance(v) + PlaneRounding(v);
        }
        doubtful.insert(doubtful.end(), packed.size() / d, near);
        for (std::size_t j = packed.size() / d; j-- > 0;)
            walk.insert(walk.end(), packed.data() + j * d, packed.data() + (j + 1) * d);
        std::vector<double>().swap(packed);
    }
}

void CConvexHullComputer::UnpackAfterFailure() {
    const std::size_t d = m_dimSpace;
    auto unpack = [d](std::vector<double>& packed, std::list<CMatrix<double>>& into) {
        CMatrix<double> p(d, 1);
        for (std::size_t j = packed.size() / d; j-- > 0;) {
            std::copy_n(packed.data() + j * d, d, p.Data());
            into.push_back(p);
        }
        std::vector<double>().swap(packed);
    };
    // The visible facets' sets are in the point list already, the other
    // facets keep theirs.
    std::list<CMatrix<double>> gathered;
    for (CFacet* v : m_visibleFacets) unpack(v->m_hull.packed, gathered);
    m_points.splice(m_points.begin(), gathered);
    for (CFacet* f : m_facets) unpack(f->m_hull.packed, f->m_outsideSet);
    for (CFacet* f : m_newFacets) std::vector<double>().swap(f->m_hull.packed);
}

bool CConvexHullComputer::isInside(const CMatrix<double>& x) const {
    auto b = m_b.begin();
    for (auto a = m_A.begin(); a != m_A.end() && b != m_b.end(); ++a, ++b) {
        const std::size_t d = a->Cols();
        double sum = 0.0;
        if (x.Rows() == d && x.Cols() == 1) {
            sum = Dot(a->Data(), x.Data(), d);
        } else {
            for (std::size_t k = 0; k < d; ++k) sum += x(k, 0) * (*a)(0, k);
        }
        if (sum - *b > eps) return false;
    }
    return true;
}

namespace {

// The key order of the vertex list: x decides beyond 1e-6; in the plane y
// decides exactly; in space y decides beyond 1e-6, else z exactly.
struct StVertexKey {
    double x, y, z;
};

bool KeyBefore(const StVertexKey& a, const StVertexKey& b, std::size_t d) {
    if (std::fabs(a.x - b.x) > 1e-6) return a.x < b.x;
    if (d == 2) return a.y < b.y;
    if (std::fabs(a.y - b.y) > 1e-6) return a.y < b.y;
    return a.z < b.z;
}

bool KeyEqual(const StVertexKey& a, const StVertexKey& b, std::size_t d) {
    return !KeyBefore(a, b, d) && !KeyBefore(b, a, d);
}

}  // namespace

std::list<CMatrix<double>> CConvexHullComputer::getVertices() {
    std::list<CMatrix<double>> result;
    const std::size_t d = m_dimSpace;
    std::vector<StVertexKey> keys;
    Impl::CNearGrid grid(d == 2 ? 1 : 2, 1e-6);
    for (const CFacet* f : m_facets) {
        const CMatrix<double>& V = f->m_vertices;
        for (std::size_t c = 0; c < V.Cols(); ++c) {
            const StVertexKey key{V(0, c), V(1, c), d >= 3 ? V(2, c) : 0.0};
            const double coords[3] = {key.x, key.y, key.z};
            if (grid.AnyNear(coords, [&](std::size_t index) { return KeyEqual(key, keys[index], d); })) continue;
            grid.Insert(coords, keys.size());
            keys.push_back(key);
            result.push_back(V.GetCol(c));
        }
    }
    return result;
}

void CConvexHullComputer::printFacetList(const std::list<CFacet*>& facets) {
    for (const CFacet* f : facets) {
        f->print();
        std::cout << "Address: " << static_cast<const void*>(f) << std::endl;
        std::cout << f->m_neighbours.size() << " neighbours: " << std::endl;
        for (const CFacet* n : f->m_neighbours) std::cout << static_cast<const void*>(n) << std::endl;
        std::cout << f->m_outsideSet.size() << " members in outsideSet: " << std::endl;
        for (const CMatrix<double>& p : f->m_outsideSet) std::cout << p << std::endl;
    }
    std::cout << std::endl << std::endl;
}

void CConvexHullHelpers::GetVertices(std::list<std::vector<double>>& out, const CConvexHullComputer& hull) {
    out.clear();
    const std::size_t d = hull.getDimSpace();
    // Lexicographic: positions but the last decide beyond 1e-8, the last exactly.
    auto before = [d](const std::vector<double>& a, const std::vector<double>& b) {
        for (std::size_t i = 0; i + 1 < d; ++i)
            if (std::fabs(a[i] - b[i]) > 1e-8) return a[i] < b[i];
        return d > 0 && a[d - 1] < b[d - 1];
    };
    std::vector<const std::vector<double>*> kept;
    Impl::CNearGrid grid(d == 0 ? 0 : std::min<std::size_t>(d - 1, 3), 1e-8);
    for (const CFacet* f : hull.GetFacets()) {
        const CMatrix<double>& V = f->getVertices();
        for (std::size_t c = 0; c < V.Cols(); ++c) {
            std::vector<double> vertex(d);
            for (std::size_t i = 0; i < d; ++i) vertex[i] = V(i, c);
            const bool known = grid.AnyNear(vertex.data(), [&](std::size_t index) {
                const std::vector<double>& other = *kept[index];
                return !before(vertex, other) && !before(other, vertex);
            });
            if (known) continue;
            out.push_back(std::move(vertex));
            grid.Insert(out.back().data(), kept.size());
            kept.push_back(&out.back());
        }
    }
}

}  // namespace TELV
