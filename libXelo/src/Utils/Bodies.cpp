/*
 * Builds points, lines, cuboids, cubes and balls and computes ball volumes. The VerifyDim helpers
 * run inside the base-class initialisers, so refused input throws before the object exists. A body
 * keeps a hulling cuboid: a ball makes a cube around itself, of which CBody stores a cuboid copy,
 * while a cuboid stores null and acts as its own hull. A cube is first split into one line per
 * axis and then built as a cuboid from these lines. Hull and centre are owned through raw pointers
 * that the destructors free.
 */
#include "Xelo/Utils/Bodies.h"

#include <cmath>
#include <memory>
#include <typeinfo>

#include "Xelo/Utils/CException.h"

namespace Xelo {

namespace {
constexpr double c_dPi = 3.141592653589793;
constexpr char c_szEqual[] = "start and end point are equal (%s)";
constexpr char c_szDimensions[] = "start and end point dimensions do not match (%d and %d)";
}  // namespace

CGeometricObject::~CGeometricObject() = default;

bool CGeometricObject::IsValid() { return false; }

// Points.

unsigned CPoint::VerifyDim(unsigned dimension) {
    if (dimension < 1) throw XELO_EXCEPTION("Xelo::CPoint::VerifyDim")("CPoint must have at least dimension 1");
    return dimension;
}

CPoint::CPoint(double x) : CGeometricObject(1), m_coordinates{x} {}
CPoint::CPoint(double x, double y) : CGeometricObject(2), m_coordinates{x, y} {}
CPoint::CPoint(double x, double y, double z) : CGeometricObject(3), m_coordinates{x, y, z} {}
CPoint::CPoint(const std::vector<double>& coordinates)
    : CGeometricObject(VerifyDim(static_cast<unsigned>(coordinates.size()))), m_coordinates(coordinates) {}
CPoint::CPoint(const CPoint& other) = default;

CPoint& CPoint::operator=(const CPoint& other) {
    if (this != &other) {
        m_coordinates = other.m_coordinates;
        ResetDim(other.Dim());
    }
    return *this;
}

// Coordinates are compared exactly, without a tolerance. A NaN coordinate makes two distinct
// objects unequal, but a point still equals itself through the address test.
bool CPoint::operator==(const CPoint& other) const {
    if (this == &other) return true;
    if (Dim() != other.Dim()) return false;
    for (std::size_t i = 0; i < m_coordinates.size(); ++i)
        if (!(m_coordinates[i] == other.m_coordinates[i])) return false;
    return true;
}

CPoint& CPoint::operator-(const CPoint& other) {
    if (Dim() != other.Dim())
        throw XELO_EXCEPTION("Xelo::CPoint::operator -")("point dimensions do not match (%d and %d)", Dim(), other.Dim());
    for (std::size_t i = 0; i < m_coordinates.size(); ++i) m_coordinates[i] -= other.m_coordinates[i];
    return *this;
}

std::string CPoint::ToString() const { return "<unimplemented CPoint::ToString()>"; }

bool CPoint::IsValid() const { return true; }

// Lines.

unsigned CLine::VerifyDim(const CPoint& start, const CPoint& end) {
    // The dimensions must be compared first: points of different dimension count as unequal, so
    // the second test would let them through.
    if (start.Dim() != end.Dim()) throw XELO_EXCEPTION("Xelo::CLine::VerifyDim")(c_szDimensions, start.Dim(), end.Dim());
    if (start == end) throw XELO_EXCEPTION("Xelo::CLine::VerifyDim")(c_szEqual, start.ToString().c_str());
    return start.Dim();
}

// Runs from 0 to 0 and is marked invalid; the checking constructor would refuse such a line. CCube
// needs it to create a vector of d lines before it assigns the real sides.
CLine::CLine() : CGeometricObject(1), m_start(0.0), m_end(0.0), m_dLength(0.0), m_bValid(false) {}

CLine::CLine(const CPoint& start, const CPoint& end)
    : CGeometricObject(VerifyDim(start, end)), m_start(start), m_end(end), m_dLength(0.0), m_bValid(true) {
    m_dLength = CalcLength();
}

CLine::CLine(const CLine& other)
    : CGeometricObject(other.Dim()), m_start(other.m_start), m_end(other.m_end), m_dLength(1.0), m_bValid(true) {}

CLine& CLine::operator=(const CLine& other) {
    if (this != &other) {
        m_start = other.m_start;
        m_end = other.m_end;
        ResetDim(other.Dim());
        m_bValid = other.m_bValid;
    }
    return *this;
}

double CLine::CalcLength() const { return 1.0; }

// Bodies.

unsigned CBody::VerifyDim(unsigned dimension) {
    if (dimension < 2)
        throw XELO_EXCEPTION("Xelo::CBody::VerifyDim")(
            "dimension %d is invalid - a body must have at least dimension 2", dimension);
    return dimension;
}

CCuboid* CBody::VerifyAndCreateCuboid(const CBody* body, const CCuboid* hull, unsigned dimension, bool self) {
    constexpr char function[] = "Xelo::CBody::VerifyAndCreateCuboid";
    if (!hull) throw XELO_EXCEPTION(function)("hulling cuboid ptr is NULL");
    // A cuboid under construction is the valid cuboid of its own dimension it becomes.
    if (self) return nullptr;
    if (!hull->IsValid()) throw XELO_EXCEPTION(function)("hulling cuboid is invalid");
    if (hull->Dim() != dimension)
        throw XELO_EXCEPTION(function)("given dimension and hulling cuboid dimension do not match (%d and %d)",
                                       dimension, hull->Dim());
    (void)body;
    // The recursion ends here: the copied cuboid is built through StSelf, gets a null hull and so
    // copies no further cuboid.
    return new CCuboid(*hull);
}

CBody::CBody(unsigned dimension, const CCuboid* hull) : CGeometricObject(VerifyDim(dimension)) {
    m_pHull = VerifyAndCreateCuboid(this, hull, dimension, false);
}

CBody::CBody(unsigned dimension, StSelf) : CGeometricObject(VerifyDim(dimension)) {
    // The cuboid part is not built yet; its address stands for the hull.
    m_pHull = VerifyAndCreateCuboid(this, static_cast<const CCuboid*>(static_cast<const void*>(this)), dimension, true);
}

CBody::~CBody() { delete m_pHull; }

// A null hull marks a cuboid, which is its own hull. The cast needs the finished object: while
// CBody's constructor runs, the dynamic type is not yet CCuboid and the cast would throw
// std::bad_cast.
const CCuboid& CBody::HullCuboid() const {
    return m_pHull ? *m_pHull : dynamic_cast<const CCuboid&>(*this);
}

bool CBody::IsValid() const { return false; }

// Cuboids and cubes.

CCuboid::CCuboid(const std::vector<CLine>& sides)
    : CBody(static_cast<unsigned>(sides.size()), StSelf{}), m_sides(sides) {
    m_pCenter = new CPoint(std::vector<double>(sides.size(), 0.0));
}

CCuboid::CCuboid(const CCuboid& other) : CBody(other.Dim(), StSelf{}), m_sides(other.m_sides) {
    // Each cuboid needs a centre of its own, because each destructor deletes its pointer; a shared
    // one would be freed twice.
    m_pCenter = new CPoint(*other.m_pCenter);
}

CCuboid::~CCuboid() { delete m_pCenter; }

unsigned CCube::VerifyDim(const CPoint& corner1, const CPoint& corner2) {
    if (corner1.Dim() != corner2.Dim())
        throw XELO_EXCEPTION("Xelo::CCube::VerifyDim")(c_szDimensions, corner1.Dim(), corner2.Dim());
    if (corner1 == corner2) throw XELO_EXCEPTION("Xelo::CCube::VerifyDim")(c_szEqual, corner1.ToString().c_str());
    return corner1.Dim();
}

// Turns two corners into one 1-D line per axis: (0, 0) and (2, 3) give 0 to 2 and 0 to 3. Corners
// that agree in just one coordinate pass VerifyDim, but the CLine for that axis then throws.
std::vector<CLine>* CCube::VerifyAndCreateSides(const CPoint& corner1, const CPoint& corner2) {
    const unsigned d = VerifyDim(corner1, corner2);
    auto sides = std::make_unique<std::vector<CLine>>(d);
    for (unsigned i = 0; i < d; ++i)
        (*sides)[i] = CLine(CPoint(corner1.Coord()[i]), CPoint(corner2.Coord()[i]));
    return sides.release();
}

CCube::CCube(const CPoint& corner1, const CPoint& corner2)
    : CCuboid(*std::unique_ptr<std::vector<CLine>>(VerifyAndCreateSides(corner1, corner2))) {}

CCube::CCube(const CCube& other) : CCuboid(other) {}

// Balls.

CCube* CBall::CreateHullCube(const CPoint& center, double radius) {
    // Centre (1, 2) with radius 3 gives the corners (-2, -1) and (4, 5). A radius of 0, or one too
    // small to change a coordinate, makes the bounds of an axis equal, and building the cube
    // throws.
    const unsigned d = center.Dim();
    std::vector<double> low(d), high(d);
    for (unsigned i = 0; i < d; ++i) {
        low[i] = center.Coord()[i] - radius;
        high[i] = radius + center.Coord()[i];
    }
    const CPoint lowPoint(low), highPoint(high);
    return new CCube(lowPoint, highPoint);
}

// The temporary cube lives until the base constructor has returned, which is long enough because
// CBody keeps a copy. A centre of dimension 1 throws, as a body needs at least two.
CBall::CBall(const CPoint& center, double radius)
    : CBody(center.Dim(), std::unique_ptr<CCube>(CreateHullCube(center, radius)).get()),
      m_center(center),
      m_dRadius(radius) {}

// Applies kappa(d) = kappa(d - 2) 2 pi / d, starting from 2 for odd d and from pi for even d. For
// d = 3 this is 2 * 2 pi / 3 = 4.18879, for d = 4 it is pi * 2 pi / 4 = 4.93480.
double CBall::GetVolumeFormulaConstant(unsigned d) {
    if (d == 0) return 0.0;
    double kappa = d % 2 == 1 ? 2.0 : c_dPi;
    for (unsigned k = d % 2 == 1 ? 3 : 4; k <= d; k += 2) kappa = kappa * 2.0 * c_dPi / static_cast<double>(k);
    return kappa;
}

// The constant is the volume of the unit ball, so it is scaled by the radius to the power d:
// radius 2 in 3 dimensions gives 4.18879 * 8 = 33.5103.
double CBall::Volume() const {
    return GetVolumeFormulaConstant(Dim()) * std::pow(m_dRadius, static_cast<double>(Dim()));
}

}  // namespace Xelo
