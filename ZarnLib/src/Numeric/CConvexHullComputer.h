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
// Calling order: construct with d, add points (addPoint or the image
// loaders), compute, then read getA/getb, GetFacets, isInside, getVertices or
// paint the hull into an image. A computer is not copyable. A second compute
// replaces the facets and half-spaces of the first by the hull of the points
// added since; without new points it fails and keeps the old result.
//
// Images: a point made from a pixel holds the pixel's indices, (x, y) in two
// dimensions and (x, y, z) in three; the hull lives in index space. The image
// members support IMAGE_BINARY_FG, IMAGE_BINARY_BG, IMAGE_GREY_8,
// IMAGE_GREY_16 and IMAGE_GREY_32 and computers of dimension 2 and 3; a
// two-dimensional computer reads and paints one plane. Boxes that reach
// beyond the image are cut to it.
#pragma once

#include "ZarnNumeric/CFacet.h"
#include "ZarnNumeric/CMatrix.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

namespace TELV {

class CImage;
class IObject;

class CConvexHullComputer {
public:
    // Pixel indices; lower corner (x0, y0, z0), upper corner (x1, y1, z1).
    struct CBox {
        std::int32_t x0, y0, z0, x1, y1, z1;
    };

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
    // independent point per column. Each new facet faces away from the
    // centre of the simplex, which lies inside every hull of the run. A
    // finished hull must hold every point it was built from (see
    // CheckHoldsPoints); one that does not fails the run with "<n> of the
    // points lie outside the computed hull: the hull is not convex within the
    // tolerance.", its facets and half-spaces kept and the points outside in
    // the point list.
    void compute(const CMatrix<double>& start);

    // Every half-space holds x within eps; true before any compute.
    bool isInside(const CMatrix<double>& x) const;
    // The distinct vertices over all facets, in facet order (first three
    // coordinates compared, within 1e-6 except the last compared one).
    std::list<CMatrix<double>> getVertices();

    // No singular value of the edge matrix of P's columns has a magnitude
    // below eps.
    static bool areAffinelyIndependent(const CMatrix<double>& P);

    // Empties the point list and adds the points of the image's foreground
    // (pixels not 0; for IMAGE_BINARY_BG pixels equal to 0): per row only the
    // first and the last matching pixel, whose hull is the row's hull.
    // Returns the bounding box of the added points, both corners included;
    // without points (x extent, y extent, z extent, 0, 0, 0), the z extent 0
    // for a two-dimensional computer.
    CBox loadPointsFromImage(const CImage& image);
    // The same for the pixels equal to colour (0 or 1 for the binary types);
    // a colour above the pixel type's largest value means that value.
    CBox loadPointsFromImage(const CImage& image, std::size_t colour);
    // The pixels equal to colour (compared in the pixel type's width) in the
    // box from (x0, y0, z0) included to (x1, y1, z1) excluded; an upper
    // corner with a 0 in it means the image's extents.
    void loadPointsFromImageBox(const CImage& image, std::size_t colour, int x0, int y0, int z0, int x1, int y1,
                                int z1);
    // Sets every pixel of the box (corners included) that lies in the
    // computed hull to value; the other pixels keep theirs. Needs IMAGE_BINARY_FG,
    // IMAGE_GREY_8, IMAGE_GREY_16 or IMAGE_GREY_32 and a value that fits.
    void paintConvexHullToImage(CImage& image, CBox box, std::size_t value) const;
    void paintConvexHullToImage(CImage& image, CBox box) const;
    // The whole image, value 1.
    void paintConvexHullToImage(CImage& image) const;

protected:
    void getStartPoints(CMatrix<double>& M);
    void makeSimplex(const CMatrix<double>& start);
    void distributePoints(const std::list<CFacet*>& facets);
    void constructHorizon(CFacet* facet, const CMatrix<double>& p);
    void constructNewFacets(CMatrix<double>& p);
    void constructNewFacets(CFacetConnector* connector, CMatrix<double>& p);
    void deleteVisibleFacets();
    // The check of a finished run: every point of points (d coordinates
    // each) lies in the hull, that is above no facet by more than the
    // facet's allowance (eps and the rounding of its plane at the run's
    // largest coordinate). Otherwise the points outside go to the point list
    // in their order, the facets and half-spaces stay, and the call fails.
    void CheckHoldsPoints(const std::vector<double>& points);

    // Called, when set, once per run when its facets are built, before the
    // half-spaces are collected and the facets checked. A test puts a fault
    // into the finished facets through it to meet the run's own check.
    void (*m_facetsBuilt)(CConvexHullComputer& hull) = nullptr;

private:
    CConvexHullComputer();

    static bool isAbove(const CFacet* facet, const CMatrix<double>& p);
    // Whether a new facet must be flipped: the centre of the start simplex
    // lies above it; when the centre lies in its plane within eps (a start
    // simplex flat within rounding), the far vertex of the visible facet it
    // replaces lies above it. That vertex alone cannot tell the sides apart
    // when the visible facet lies in the new facet's plane.
    bool FacesInward(const CFacet* facet, const CMatrix<double>& reference) const;
    // How far a point of the run may lie above the facet and still count as
    // held by it once the hull is built: eps and the rounding of the facet's
    // plane and sums at the run's largest coordinate.
    double Allowance(const CFacet* facet) const;
    // What the facet's plane adds to that allowance: a thin facet's normal
    // is tilted by rounding far more than a well-shaped one's.
    double PlaneRounding(const CFacet* facet) const;
    // p lies above the facet by no more than its allowance.
    bool SeenWithinRounding(const CFacet* facet, const CMatrix<double>& p) const;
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
    // True when the ridges of the horizon form one closed boundary: every
    // face of a ridge that drops one of its vertices is shared by exactly two
    // ridges, and every ridge is reached from the first through such faces.
    // Facets that are flat within rounding can make the visible facets a
    // region pinched at a vertex or split in two; a cone over such a horizon
    // would leave hidden facets linked to facets that are about to be
    // deleted.
    bool HorizonIsClosed() const;

    // The run on packed points: the point list moves into one array of
    // coordinates and each facet keeps its outside set as such an array, in
    // the same order and with the same heights as the lists, so that every
    // choice and the result stay the same.
    // The steps of compute.
    CFacet* TakeFurthestPending(std::map<long long, CFacet*>& pending, CMatrix<double>& out);
    void CollectHalfSpaces();
    // Moves the point list, in its order, to the end of walk.
    void PackPoints(std::vector<double>& walk);
    // distributePoints for the points of walk, taken in their order; the
    // indices of the points that went to no facet into unassigned.
    void DistributePacked(const std::list<CFacet*>& facets, const std::vector<double>& walk,
                          std::vector<std::size_t>* unassigned = nullptr);
    // The points of walk at unassigned (points of visible facets seen only
    // within rounding that went to no new facet) that lie above a facet that
    // stays by more than its allowance: each goes to the first such facet of
    // the list, as distribution does, instead of being lost. The facets
    // whose outside sets were empty before into rescued. Runs on points that
    // are not all d x 1 (the list form) have no such step; the check of the
    // finished hull still holds for them.
    void RescuePacked(const std::vector<double>& walk, const std::vector<std::size_t>& unassigned,
                      std::vector<CFacet*>& rescued);
    // The facets of the list in groups of one hyperplane (normals within eps
    // of the group's first facet's, the first met in list order taken): the
    // group of each facet in list order, and each group's first facet.
    void PlanesOfFacets(std::vector<std::uint32_t>& planeOf, std::vector<const CFacet*>& firsts) const;
    // The points of points (d coordinates each) that lie above a facet of
    // the hull by more than its allowance, into outside in their order. The
    // points are split into boxes, and each box meets only the planes its
    // farthest corner can pass: the work grows with the points times the
    // planes near each, not times all planes.
    void PointsOutside(const std::vector<double>& points, std::vector<double>& outside) const;
    // The outside sets of the visible facets, in the order in which the
    // list form gathers them in the point list.
    // doubtful[i] tells whether point i of walk comes from a facet that p
    // lies above only within the rounding of its plane.
    void GatherPacked(std::vector<double>& walk, const CMatrix<double>& p, std::vector<bool>& doubtful);
    // After a failed step: the points return to the lists where the list
    // form would hold them.
    void UnpackAfterFailure();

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
    // The centre of the start simplex of the run: inside every hull the run
    // builds.
    std::vector<double> m_centre;
    // The largest coordinate magnitude among the points of the run.
    double m_reach = 0.0;
    // The groups of the facet list as CollectHalfSpaces found them (see
    // PlanesOfFacets); empty once the list changes.
    std::vector<std::uint32_t> m_planeOf;
    std::vector<const CFacet*> m_planeFirsts;
    // True while compute runs on packed points.
    bool m_packed = false;

    static const double eps;
};

// The horizon check of a step: true when the ridges (each a matrix of d rows
// whose d - 1 columns are its vertices) form one closed boundary: every face
// of a ridge that drops one of its vertices is shared by exactly two ridges,
// and every ridge is reached from the first through such faces. Vertices
// compare by their coordinates' values (-0 and 0 alike). True for no ridge,
// false for ridges of different shapes.
bool RidgesFormClosedBoundary(const std::vector<const CMatrix<double>*>& ridges);

class CConvexHullHelpers {
public:
    // The distinct vertices of the hull as plain vectors, in facet order;
    // coordinates but the last compared within 1e-8, the last exactly.
    static void GetVertices(std::list<std::vector<double>>& out, const CConvexHullComputer& hull);
};

}  // namespace TELV
