// The convex hull of a finite point set in a space of dimension d (at most
// 255), by the Quickhull scheme: a start simplex of d + 1 randomly chosen
// affinely independent points, outside sets of points per facet, repeated
// processing of the furthest outside point through its horizon, and a cone of
// new facets.
//
// The result comes as the list of facets and as half-spaces, one unit outward
// normal and one offset per distinct facet hyperplane: the hull is the set of
// x with normal . x <= offset for every entry.
//
// Order is part of the behaviour: every insertion into one of the lists puts
// the new element at the front, and every walk goes from the front to the
// back.
//
// Calling order: construct with d, add points, compute, then read getA/getb,
// GetFacets, isInside or getVertices. A computer is not copyable. A second
// compute replaces the facets and half-spaces of the first by the hull of the
// points added since; without new points it fails and keeps the old result.
#pragma once

#include "Numeric/CFacet.h"
#include "Numeric/CMatrix.h"

#include <cstddef>
#include <list>
#include <vector>

namespace TELV {

class IObject;

class CConvexHullComputer {
public:
    // Empty lists; name and parent are not kept.
    explicit CConvexHullComputer(std::size_t dimension, const char* name = nullptr, const IObject* parent = nullptr);
    // d = the row count of the first point; the points are copied in their
    // order. An empty list is refused (it names no dimension).
    explicit CConvexHullComputer(const std::list<CMatrix<double>>& points, const char* name = nullptr,
                                 const IObject* parent = nullptr);
    CConvexHullComputer(const CConvexHullComputer&) = delete;
    CConvexHullComputer& operator=(const CConvexHullComputer&) = delete;
    // Destroys every facet.
    ~CConvexHullComputer();

    // Inserts a copy of p (d x 1) at the front of the point list.
    void addPoint(const CMatrix<double>& p);

    std::list<CMatrix<double>>& getPoints() { return m_points; }
    const std::list<CMatrix<double>>& getPoints() const { return m_points; }
    std::list<CMatrix<double>>& getA() { return m_A; }
    const std::list<CMatrix<double>>& getA() const { return m_A; }
    std::list<double>& getb() { return m_b; }
    const std::list<double>& getb() const { return m_b; }
    std::size_t getDimSpace() const { return m_dimSpace; }
    const std::list<CFacet*>& GetFacets() const { return m_facets; }

    // Takes d + 1 start points at random from the point list and runs the
    // algorithm.
    void compute();
    // Runs the algorithm from the given simplex: d x (d + 1), one affinely
    // independent point per column.
    void compute(const CMatrix<double>& start);

    // Every half-space holds x within eps; true before any compute.
    bool isInside(const CMatrix<double>& x) const;
    // The distinct vertices over all facets, in facet order (first three
    // coordinates compared, within 1e-6 except the last compared one).
    std::list<CMatrix<double>> getVertices();

    // No singular value of the edge matrix of P's columns has a magnitude
    // below eps.
    static bool areAffinelyIndependent(const CMatrix<double>& P);

protected:
    void getStartPoints(CMatrix<double>& M);
    void makeSimplex(const CMatrix<double>& start);
    void distributePoints(const std::list<CFacet*>& facets);
    void constructHorizon(CFacet* facet, const CMatrix<double>& p);
    void constructNewFacets(CMatrix<double>& p);
    void constructNewFacets(CFacetConnector* connector, CMatrix<double>& p);
    void deleteVisibleFacets();

private:
    CConvexHullComputer();

    static bool isAbove(const CFacet* facet, const CMatrix<double>& p);
    static bool isIn(const CMatrix<double>& M, const std::list<CMatrix<double>>& L);
    static bool isIn(const CFacet* facet, const std::list<CFacet*>& L);
    static bool isIn(std::size_t value, const std::vector<std::size_t>& values);
    static void printFacetList(const std::list<CFacet*>& facets);

    // Frees what a failed step leaves behind (connectors, facets not yet
    // handed to the facet list).
    void DiscardStep();
    // Frees every facet of the facet list.
    void DeleteFacets();
    // True when no choice of d + 1 points can pass the independence test
    // (all points within rounding of one hyperplane).
    bool PointsSpanNoSimplex() const;

    std::size_t m_dimSpace;
    std::list<CMatrix<double>> m_points;
    std::list<CFacet*> m_facets;
    std::list<CFacet*> m_visibleFacets;
    std::list<CFacetConnector*> m_horizon;
    std::list<CFacet*> m_newFacets;
    std::list<CMatrix<double>> m_A;
    std::list<double> m_b;
    // Counts the points processed, to mark the facets visible from each.
    unsigned long long m_step = 0;

    static const double eps;
};

class CConvexHullHelpers {
public:
    // The distinct vertices of the hull as plain vectors, in facet order;
    // coordinates but the last compared within 1e-8, the last exactly.
    static void GetVertices(std::list<std::vector<double>>& out, const CConvexHullComputer& hull);
};

}  // namespace TELV
