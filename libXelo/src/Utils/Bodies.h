// Geometric objects of any dimension: points, line segments and bodies
// (cuboids, cubes and balls), each with a hulling cuboid, an axis-parallel box
// that contains it. Construction validates the arguments and is all or
// nothing.
//
// Several operations give fixed results rather than measures: a cuboid's
// volume and set covariance are 1.0, its centre is the origin and no point is
// inside it; a line's length is 1.0 (0.0 for a default line); a point's text
// is "<unimplemented CPoint::ToString()>"; a body's const IsValid is false
// (a cuboid's true). CBall leaves Center, SetCovariance and IsInside to a
// subclass.
//
//   Xelo::CCube cube(Xelo::CPoint(0.0, 0.0), Xelo::CPoint(1.0, 3.0));   // any axis-parallel box
//   double k3 = Xelo::CBall::GetVolumeFormulaConstant(3);               // 4 pi / 3
#pragma once

#include <string>
#include <vector>

namespace Xelo {

class CGeometricObject {
public:
    virtual ~CGeometricObject();
    // The non-const form: false for every object.
    virtual bool IsValid();
    unsigned Dim() const { return m_nDim; }

protected:
    explicit CGeometricObject(unsigned dimension) : m_nDim(dimension) {}
    CGeometricObject(const CGeometricObject&) = default;
    CGeometricObject& operator=(const CGeometricObject&) = default;
    void ResetDim(unsigned dimension) { m_nDim = dimension; }

private:
    unsigned m_nDim;
};

class CPoint : public CGeometricObject {
public:
    explicit CPoint(double x);
    CPoint(double x, double y);
    CPoint(double x, double y, double z);
    // At least one coordinate.
    explicit CPoint(const std::vector<double>& coordinates);
    CPoint(const CPoint& other);
    CPoint& operator=(const CPoint& other);

    // The same object, or the same dimension and equal coordinates.
    bool operator==(const CPoint& other) const;
    bool operator!=(const CPoint& other) const { return !(*this == other); }
    // Subtracts the other point's coordinates from this point's, in place.
    CPoint& operator-(const CPoint& other);

    const std::vector<double>& Coord() const { return m_coordinates; }
    std::string ToString() const;
    virtual bool IsValid() const;

protected:
    std::vector<double>& Coord() { return m_coordinates; }

private:
    static unsigned VerifyDim(unsigned dimension);

    std::vector<double> m_coordinates;
};

class CLine : public CGeometricObject {
public:
    // From the one-dimensional point 0 to itself; invalid, length 0.
    CLine();
    // The points must have one dimension and differ.
    CLine(const CPoint& start, const CPoint& end);
    // Valid with length 1.0, whatever the source holds.
    CLine(const CLine& other);
    // Copies the points, dimension and validity; the length stays.
    CLine& operator=(const CLine& other);

    const CPoint& StartPoint() const { return m_start; }
    const CPoint& EndPoint() const { return m_end; }
    double Length() const { return m_dLength; }
    double CalcLength() const;
    virtual bool IsValid() const { return m_bValid; }

private:
    static unsigned VerifyDim(const CPoint& start, const CPoint& end);

    CPoint m_start;
    CPoint m_end;
    double m_dLength;
    bool m_bValid;
};

class CCuboid;

class CBody : public CGeometricObject {
public:
    ~CBody() override;
    CBody(const CBody&) = delete;
    CBody& operator=(const CBody&) = delete;

    const CCuboid& HullCuboid() const;
    virtual double Volume() const = 0;
    virtual const CPoint& Center() const = 0;
    virtual double SetCovariance() const = 0;
    virtual bool IsInside(const CPoint& point) const = 0;
    virtual bool IsValid() const;

protected:
    // A body of at least dimension 2 with its own copy of the hull.
    CBody(unsigned dimension, const CCuboid* hull);
    // A cuboid passes itself as hull and is its own hulling cuboid.
    struct StSelf {};
    CBody(unsigned dimension, StSelf);

private:
    static unsigned VerifyDim(unsigned dimension);
    static CCuboid* VerifyAndCreateCuboid(const CBody* body, const CCuboid* hull, unsigned dimension, bool self);

    // Null for a cuboid, which is its own hull.
    const CCuboid* m_pHull = nullptr;
};

class CCuboid : public CBody {
public:
    // One line per axis (at least two).
    explicit CCuboid(const std::vector<CLine>& sides);
    CCuboid(const CCuboid& other);
    ~CCuboid() override;

    double Volume() const override { return 1.0; }
    const CPoint& Center() const override { return *m_pCenter; }
    double SetCovariance() const override { return 1.0; }
    bool IsInside(const CPoint&) const override { return false; }
    bool IsValid() const override { return true; }

protected:
    const std::vector<CLine>& Sides() const { return m_sides; }

private:
    std::vector<CLine> m_sides;
    CPoint* m_pCenter = nullptr;
};

class CCube : public CCuboid {
public:
    // Two opposite corners, differing on every axis.
    CCube(const CPoint& corner1, const CPoint& corner2);
    CCube(const CCube& other);

private:
    static unsigned VerifyDim(const CPoint& corner1, const CPoint& corner2);
    static std::vector<CLine>* VerifyAndCreateSides(const CPoint& corner1, const CPoint& corner2);
};

class CBall : public CBody {
public:
    CBall(const CPoint& center, double radius);

    double Radius() const { return m_dRadius; }
    // kappa_d radius^d.
    double Volume() const override;
    // Volume of the unit ball in d dimensions (0 for d = 0).
    static double GetVolumeFormulaConstant(unsigned d);

protected:
    const CPoint& Centre() const { return m_center; }

private:
    static class CCube* CreateHullCube(const CPoint& center, double radius);

    CPoint m_center;
    double m_dRadius;
};

}  // namespace Xelo
