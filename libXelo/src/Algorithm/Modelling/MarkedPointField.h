// A finite set of marked points of one dimension inside an observation
// window. The window is cut into P parts per axis and every point is filed in
// the cell that contains it, so that searches by point touch one cell.
// Coincident points merge into one stored object whose multiplicity counts
// the copies, unless the field was promised to be simple.
//
//   Xelo::CMarkedPointField field(2, 4, false);                  // 16 cells
//   field.SetWindow(Xelo::CObservationWindow(2, 10.0));
//   field.InsertPoint(new Xelo::CMarkedPoint(1.0, 2.0));          // the field owns it
//   for (unsigned long i = 0; i < field.Entries(); ++i) field.PointAt(i);
//
// Positions number the stored points cell by cell, in storage order within a
// cell. A coordinate on the upper face of the window belongs to the last
// cell of its axis.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Xelo/Algorithm/Modelling/MarkedPoint.h"
#include "Xelo/Algorithm/Modelling/ObservationWindow.h"

namespace Xelo {

class CMarkedPointField {
public:
    using Cell = std::vector<CMarkedPoint*>;

    // Largest number of cells (P^dimension) a field can hold.
    static constexpr unsigned long c_nMaxCells = 65535;

    // An empty field with the window [0,0]^dimension. P must be at least 1
    // and P^dimension at most 65535.
    CMarkedPointField(unsigned long dimension, unsigned short P, bool surelySimple);
    CMarkedPointField(const CMarkedPointField& other);
    CMarkedPointField& operator=(const CMarkedPointField& other);
    ~CMarkedPointField();

    unsigned long Dimension() const { return m_nDimension; }
    std::uint32_t NumberPoints() const { return m_nNumberPoints; }
    std::uint32_t Entries() const { return m_nEntries; }
    unsigned short PartsPerDirection() const { return m_nParts; }
    unsigned short NumberCells() const { return m_nCells; }
    bool SurelySimple() const { return m_bSurelySimple; }

    const char* Description() const { return m_sDescription.c_str(); }
    void SetDescription(const char* description) { m_sDescription = description ? description : ""; }

    const CObservationWindow& Window() const { return m_window; }
    // Every stored point must lie in the new window, which must have the
    // field's dimension; points keep their cells.
    void SetWindow(const CObservationWindow& window);

    const std::vector<Cell>& Points() const { return m_cells; }
    const Cell& PointsCell(unsigned short cell) const;

    CMarkedPoint* PointAt(unsigned long position) const;

    // Takes the point over (also when it merges into an equal stored one); a
    // point refused by the checks stays the caller's.
    void InsertPoint(CMarkedPoint* point);
    // As InsertPoint, but the point stands for as many copies as its
    // multiplicity says, and NumberPoints counts them all (a field read back
    // from its value-map form).
    void InsertPointCopies(CMarkedPoint* point);
    // Removes one copy of the entry at the position.
    void DeletePoint(unsigned long position);
    // Removes one copy of the stored point equal to the argument, if any.
    void DeletePoint(const CMarkedPoint& point);
    // A copy of the entry (with its multiplicity), then one copy removed.
    CMarkedPoint* Detach(unsigned long position);
    void ClearPoints();
    // Removes one copy of every entry whose position is flagged, as deleting
    // them one by one from the last to the first does, in one pass.
    void DeleteFlagged(const std::vector<bool>& flags);

    // Position of the stored point equal to the argument (its own cell only), or -1.
    long FindPoint(const CMarkedPoint& point) const;
    // Position of the first entry with these coordinates (marks ignored), or -1.
    long FindCoordinates(const std::vector<double>& coordinates) const;
    bool Exists(const CMarkedPoint& point) const;
    bool Exists(const CMarkedPoint& point, unsigned long* position) const;

    // Same points with the same multiplicities and marks.
    bool Equal(const CMarkedPointField& other) const;
    // No stored point has a multiplicity above 1.
    bool Simple() const;

    void Scale(double factor);
    void Scale(const std::vector<double>& factors);
    void Translate(double shift);
    void Translate(const std::vector<double>& shift);

    // The cell of a location: floor((x - min) / L * P) per axis, the upper
    // face clamped to the last cell, axis 0 fastest, in 16-bit arithmetic.
    static unsigned short CellIndex(const std::vector<double>& x, const CObservationWindow& window, unsigned short P);

protected:
    unsigned short IndexCell(const CMarkedPoint& point) const;
    unsigned short Index2Cell(unsigned long position, unsigned long* indexInCell) const;
    void InsertPointCell(unsigned short cell, CMarkedPoint* point, bool allCopies = false);
    void DeletePointCell(unsigned short cell, unsigned long index);
    bool ExistsCell(unsigned short cell, const CMarkedPoint& point, unsigned long* indexInCell) const;

private:
    void CheckInsert(const CMarkedPoint& point) const;
    void CopyPoints(const CMarkedPointField& other);
    void DeletePoints();
    void DeleteAll();
    // Position of the entry at the index of the cell.
    unsigned long Position(unsigned short cell, unsigned long indexInCell) const;

    unsigned long m_nDimension;
    std::uint32_t m_nNumberPoints = 0;
    std::uint32_t m_nEntries = 0;
    unsigned short m_nParts;
    unsigned short m_nCells;
    bool m_bSurelySimple;
    std::string m_sDescription = " ";
    CObservationWindow m_window;
    std::vector<Cell> m_cells;
};

}  // namespace Xelo
