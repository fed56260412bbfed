// Walkers that hand out the points of a box or an image one by one:
// CWindowVisitor row by row, CDirectionalVisitor along lines parallel to one
// of the 26 unit directions, CDeltaVisitor along digital lines parallel to a
// real direction, wrapping around the image in the two other axes.
#pragma once

#include <cstdint>
#include <vector>

#include "ZarnBase/CTriple.h"

namespace TELV {
class CSize;

class CWindowVisitor {
public:
    using Point = CTriple<long long>;
    CWindowVisitor() = default;
    CWindowVisitor(const Point& start, const Point& end);

    bool MorePoints() const { return m_Current != m_Stop; }
    Point NextPoint();
    std::uint64_t Steps() const;
    bool empty() const { return Steps() == 0; }
    void SetImageSize(const Point& extents);
    void SetImageSize(const CSize& extents);

private:
    Point m_Start;
    Point m_End;
    Point m_Stop;
    Point m_Current;
};

class CDirectionalVisitor {
public:
    using Point = CTriple<long long>;
    CDirectionalVisitor(const Point& start, const Point& end, const Point& direction);

    bool MorePoints() const { return m_Current != m_Stop; }
    Point NextPoint();
    std::uint64_t Steps() const;
    bool empty() const { return Steps() == 0; }
    void SetDirection(const Point& direction);
    void SetImageSize(const Point& extents);
    void SetImageSize(const CSize& extents);

private:
    bool CheckDir_And_DefineFaces(const Point& direction);
    void FillBorderContours();
    void Initialize();
    Point NextBorderPoint();
    bool MoreBorderPoints() const { return m_Face.MorePoints(); }
    bool Inside(const Point& p) const;

    Point m_Start;
    Point m_End;
    Point m_Stop;
    Point m_Direction;
    Point m_Current;
    CWindowVisitor m_Face;
    std::vector<Point> m_Faces;
    bool m_XLow = false, m_YLow = false, m_ZLow = false;
    bool m_XHigh = false, m_YHigh = false, m_ZHigh = false;
};

class CDeltaVisitor {
public:
    using Point = CTriple<long long>;
    explicit CDeltaVisitor(const CTriple<double>& direction = CTriple<double>(1.0, 0.0, 0.0));

    bool MorePoints() const { return m_PointIndex != m_N[0]; }
    Point NextPoint();
    std::uint64_t Steps() const;
    bool empty() const { return Steps() == 0; }
    bool BorderPoint() const { return m_ReturnedBorder; }
    void SetDirection(const CTriple<double>& direction);
    // Extents below 1 are refused; a two-dimensional size (z extent 0) counts
    // as one plane.
    void SetImageSize(const Point& extents);
    void SetImageSize(const CSize& extents);

private:
    void Initialize();
    template <typename T>
    CTriple<T> Convert(const CTriple<T>& v) const;

    CTriple<double> m_Direction;
    std::int64_t m_S0 = 0;
    std::int64_t m_J = 0;
    std::int64_t m_K = 0;
    Point m_Origin;
    std::int64_t m_ReturnedIndex = 0;
    std::int64_t m_PointIndex = 0;
    std::int64_t m_MainAxis = 0;
    bool m_ReturnedBorder = true;
    bool m_NextBorder = true;
    std::vector<Point> m_Offsets;
    std::int64_t m_Size[3] = {0, 0, 0};
    std::int64_t m_N[3] = {0, 0, 0};
};

}  // namespace TELV
