// The facets of a convex hull and the ridges on the horizon of a new point.
//
// CFacet: a face of dimension d - 1 (a simplex with d vertices) that bounds a
// hull, with the links to its neighbouring facets and its outside set, the
// points above it that still wait to be processed.
//
// CFacetConnector: a ridge (a face of dimension d - 2) on the horizon of a new
// point: the visible facet that will be deleted, the hidden facet beyond the
// ridge that stays, the new facet built on the ridge and the visible facet's
// far vertex, which tells which side of the new facet is inside.
//
// Facets are created with new and owned by the hull computer; neighbour and
// connector pointers never own.
#pragma once

#include "ZarnNumeric/CFace.h"
#include "ZarnNumeric/CMatrix.h"

#include <cstddef>
#include <list>
#include <vector>

namespace TELV {

class CConvexHullComputer;

class CFacet : public CFace {
public:
    // Absolute tolerance of the facet tests.
    static constexpr double eps = 1e-12;

    // The face (d, d - 1) with zero matrices, no neighbour slots, empty
    // outside set.
    explicit CFacet(std::size_t d);
    // The facet through the d columns of a d x d matrix: the normal is the
    // right singular vector of the smallest singular value of the edge
    // matrix; its orientation is whatever the decomposition delivers.
    explicit CFacet(const CMatrix<double>& points);
    // The facet through the vertices of a (d - 2)-dimensional face followed
    // by p; its neighbour slot d - 1 is the one across the ridge.
    CFacet(const CFace* ridge, const CMatrix<double>& p);
    CFacet(const CFacet& other) = default;
    CFacet& operator=(const CFacet& other) = default;
    ~CFacet() = default;

    // Links other into the slot of the one vertex of this facet that other
    // lacks; nothing happens when other has every vertex. Fewer common
    // vertices than d - 1: both facets are printed and the call fails.
    void addNeighbour(CFacet* other);
    // Inserts a copy of p at the front of the outside set.
    void addToOutsideSet(const CMatrix<double>& p);
    std::list<CMatrix<double>> getOutsideSet() const { return m_outsideSet; }
    std::vector<CFacet*> getNeighbours() const { return m_neighbours; }
    // The first outside point of greatest height among those more than eps
    // above the facet; false (out untouched) when there is none.
    bool getFurthest(CMatrix<double>& out) const;
    // Swaps inside and outside (normal and offset times -1).
    void flipDirection();
    // Writes the facet to the standard output stream.
    void print() const;

private:
    friend class CConvexHullComputer;

    // (normal . p) in the summation order of the matrix product.
    double Height(const double* p) const;

    std::vector<CFacet*> m_neighbours;
    std::list<CMatrix<double>> m_outsideSet;

    // Bookkeeping of the hull computer (not copied meaningfully): the
    // facet's place in the facet list, its order key there, and the step in
    // which it was found visible.
    struct StHullState {
        std::list<CFacet*>::iterator where{};
        bool listed = false;
        long long order = 0;
        unsigned long long visibleStep = 0;
        // While the computer runs on packed points: the outside set as d
        // coordinates per point in order of arrival (the list's front is the
        // back here), and the place and height of its furthest point.
        std::vector<double> packed;
        std::size_t furthestAt = 0;
        double furthestHeight = 0.0;
    } m_hull;
};

class CFacetConnector : public CFace {
public:
    // The face (d, d - 2), d = vertices' row count, with vertices (d x (d - 1))
    // and the reference point; no constructed facet yet.
    CFacetConnector(CFacet* visible, CFacet* hidden, const CMatrix<double>& vertices,
                    const CMatrix<double>& referencePoint);
    CFacetConnector(const CFacetConnector& other) = default;
    CFacetConnector& operator=(const CFacetConnector& other) = default;
    ~CFacetConnector() = default;

    CFacet* getVisibleFacet() const { return m_pVisibleFacet; }
    CFacet* getHiddenFacet() const { return m_pHiddenFacet; }
    CFacet* getConstructedFacet() const { return m_pConstructedFacet; }
    void setConstructedFacet(CFacet* facet) { m_pConstructedFacet = facet; }
    CMatrix<double> getReferencePoint() const { return m_referencePoint; }
    // Every column of M is a vertex of the ridge (true for no columns).
    bool hasVertices(const CMatrix<double>& M) const;

private:
    friend class CConvexHullComputer;

    CFacet* m_pVisibleFacet;
    CFacet* m_pHiddenFacet;
    CFacet* m_pConstructedFacet;
    CMatrix<double> m_referencePoint;
};

}  // namespace TELV
