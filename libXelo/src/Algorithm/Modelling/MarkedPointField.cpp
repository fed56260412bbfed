/*
 * Stores points in a grid of P cells per axis over the observation window, so that a lookup by
 * point searches only the cell its coordinates fall in. The cells hold raw pointers that the field
 * owns. Insertion checks the point, computes its cell and either merges it into an equal entry or
 * appends it. m_nEntries counts stored objects and m_nNumberPoints counts copies, so each
 * insertion or deletion has to keep both in step. A position numbers the entries cell after cell,
 * and Index2Cell and Position convert between it and a cell with an index.
 */
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"

#include <cmath>
#include <memory>

#include "Xelo/Algorithm/Modelling/CheckedAccess.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {

namespace {

// P^dimension, or c_nMaxCells + 1 once it exceeds the limit.
unsigned long CellCount(unsigned long dimension, unsigned long P) {
    unsigned long n = 1;
    for (unsigned long i = 0; i < dimension; ++i) {
        n *= P;
        // Stopping at the first excess keeps n from overflowing for high dimensions. Two axes with
        // P = 255 give 65025 cells and pass; P = 256 gives 65536 and exceeds the 65535 named in
        // the constructor's message.
        if (n > CMarkedPointField::c_nMaxCells) return CMarkedPointField::c_nMaxCells + 1;
    }
    return n;
}

}  // namespace

CMarkedPointField::CMarkedPointField(unsigned long dimension, unsigned short P, bool surelySimple)
    : m_nDimension(dimension), m_nParts(P), m_nCells(0), m_bSurelySimple(surelySimple), m_window(dimension) {
    // The cell numbers are 16-bit: a larger grid would wrap them.
    if (P < 1 || CellCount(dimension, P) > c_nMaxCells)
        throw XELO_EXCEPTION("Xelo::CMarkedPointField::CMarkedPointField")(
            "CMarkedPointField::CMarkedPointField Number of cells not between 1 and 65535!");
    // The narrowing loses nothing, as the test above has bounded the count.
    m_nCells = static_cast<unsigned short>(CellCount(dimension, P));
    m_cells.resize(m_nCells);
}

CMarkedPointField::CMarkedPointField(const CMarkedPointField& other)
    : m_nDimension(other.m_nDimension),
      m_nParts(other.m_nParts),
      m_nCells(other.m_nCells),
      m_bSurelySimple(other.m_bSurelySimple),
      m_sDescription(other.m_sDescription),
      m_window(other.m_window) {
    // The destructor does not run for an object whose constructor throws, so the points copied so
    // far are deleted here.
    try {
        CopyPoints(other);
    } catch (...) {
        DeleteAll();
        throw;
    }
}

CMarkedPointField& CMarkedPointField::operator=(const CMarkedPointField& other) {
    // Without this test, self-assignment would delete the points it is about to copy.
    if (this == &other) return *this;
    DeleteAll();
    m_nDimension = other.m_nDimension;
    m_nParts = other.m_nParts;
    m_nCells = other.m_nCells;
    m_bSurelySimple = other.m_bSurelySimple;
    m_sDescription = other.m_sDescription;
    m_window = other.m_window;
    CopyPoints(other);
    return *this;
}

CMarkedPointField::~CMarkedPointField() { DeleteAll(); }

void CMarkedPointField::CopyPoints(const CMarkedPointField& other) {
    // Clearing drops the pointers without deleting the points, so callers make sure no owned
    // points are left in the cells.
    m_cells.clear();
    m_cells.resize(other.m_cells.size());
    for (std::size_t c = 0; c < other.m_cells.size(); ++c) {
        // With the room reserved, push_back cannot fail after release() has given up the copy.
        // Cell order is kept, so positions mean the same in both fields.
        m_cells[c].reserve(other.m_cells[c].size());
        for (const CMarkedPoint* p : other.m_cells[c]) {
            auto copy = std::make_unique<CMarkedPoint>(*p);
            m_cells[c].push_back(copy.release());
        }
    }
    m_nEntries = other.m_nEntries;
    m_nNumberPoints = other.m_nNumberPoints;
}

// Keeps the empty cells, so the field can take new points at once.
void CMarkedPointField::DeletePoints() {
    for (Cell& cell : m_cells) {
        for (CMarkedPoint* p : cell) delete p;
        cell.clear();
    }
    m_nEntries = 0;
    m_nNumberPoints = 0;
}

// Removes the cells as well, so it suits only destruction or a following CopyPoints.
void CMarkedPointField::DeleteAll() {
    DeletePoints();
    m_cells.clear();
}

void CMarkedPointField::ClearPoints() {
    if (m_nEntries == 0) return;
    DeletePoints();
}

// Flags refer to positions as they were before the call; position therefore advances for deleted
// entries too. A flag takes away one copy, not the whole entry. For entries A (multiplicity 1) and
// B (multiplicity 3), both flagged, A is deleted and B drops to 2, so the entries go from 2 to 1
// and the points from 4 to 2. Entries beyond the end of flags stay.
void CMarkedPointField::DeleteFlagged(const std::vector<bool>& flags) {
    std::size_t position = 0;
    for (Cell& cell : m_cells) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < cell.size(); ++i, ++position) {
            CMarkedPoint* p = cell[i];
            if (position < flags.size() && flags[position]) {
                --m_nNumberPoints;
                if (p->Multiplicity() == 1) {
                    delete p;
                    --m_nEntries;
                    continue;
                }
                p->DecMultiplicity();
            }
            // Moves kept entries down within the cell; kept never passes i, so no unread entry is
            // overwritten.
            cell[kept++] = p;
        }
        cell.resize(kept);
    }
}

// Numbers the cells with the first axis running fastest: each axis contributes its cell index
// times P to the power of the axis number. With P = 4, a 2-D point in column 1 and row 2 gets 1 +
// 2 * 4 = 9.
unsigned short CMarkedPointField::CellIndex(const std::vector<double>& x, const CObservationWindow& window,
                                            unsigned short P) {
    if (P == 1) return 0;
    unsigned short cell = 0;
    unsigned short weight = 1;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Relative place along the axis, scaled to P. On an axis from 0 to 10 with P = 4, 6.0
        // gives 2.4 and so index 2, while 10.0 gives 4 and is moved to 3 below.
        const double q = std::floor((x[i] - Impl::At(window.SurroundingCuboid(), i)->Min()) / Impl::At(window.Size(), i) * P);
        // A coordinate on a zero-width axis (0/0) sits in its first cell;
        // far-off locations keep a cell number past the grid.
        long c = std::isnan(q) ? 0 : q < -65536.0 ? -65536 : q > 65536.0 ? 65536 : static_cast<long>(q);
        if (c == P) c = P - 1;  // the upper face belongs to the last cell
        cell = static_cast<unsigned short>(cell + static_cast<unsigned short>(c * weight));
        weight = static_cast<unsigned short>(weight * P);
    }
    return cell;
}

unsigned short CMarkedPointField::IndexCell(const CMarkedPoint& point) const {
    if (m_nParts == 1) return 0;
    return CellIndex(point, m_window, m_nParts);
}

// Reverses Index2Cell. With cells of 2, 0 and 3 entries, index 1 in cell 2 is position 3.
unsigned long CMarkedPointField::Position(unsigned short cell, unsigned long indexInCell) const {
    unsigned long position = indexInCell;
    for (unsigned short c = 0; c < cell; ++c) position += m_cells[c].size();
    return position;
}

const CMarkedPointField::Cell& CMarkedPointField::PointsCell(unsigned short cell) const {
    if (cell > m_nCells - 1)
        throw XELO_EXCEPTION("Xelo::CMarkedPointField::PointsCell")(
            "CMarkedPointField::PointsCell nInd bigger than number of Cells!");
    return Impl::At(m_cells, cell);
}

unsigned short CMarkedPointField::Index2Cell(unsigned long position, unsigned long* indexInCell) const {
    // With no entries the subtraction wraps to 4294967295, so this test lets nearly any position
    // through; with several cells, the empty-field test below then throws.
    if (position > static_cast<std::uint32_t>(m_nEntries - 1u))
        throw XELO_EXCEPTION("Xelo::CMarkedPointField::Index2Cell")(
            "CMarkedPointField::Index2Cell Number of points smaller than position!");
    if (m_nCells == 1) {
        *indexInCell = position;
        return 0;
    }
    if (m_nNumberPoints == 0)
        throw XELO_EXCEPTION("Xelo::CMarkedPointField::Index2Cell")("CMarkedPointField::Index2Cell Point field empty!");
    unsigned long before = 0;
    for (unsigned short c = 0; c < m_nCells; ++c) {
        const unsigned long length = m_cells[c].size();
        // Empty cells are passed over, because adding a length of 0 cannot exceed the position.
        // The last cell takes whatever remains.
        if (before + length > position || c == m_nCells - 1) {
            *indexInCell = position - before;
            return c;
        }
        before += length;
    }
    *indexInCell = position;
    return 0;
}

// The field keeps ownership. Changing coordinates through the pointer does not move the point to
// another cell, so a later lookup may search the wrong one.
CMarkedPoint* CMarkedPointField::PointAt(unsigned long position) const {
    unsigned long index = 0;
    const unsigned short cell = Index2Cell(position, &index);
    return Impl::At(Impl::At(m_cells, cell), index);
}

void CMarkedPointField::CheckInsert(const CMarkedPoint& point) const {
    if (point.size() != m_nDimension)
        throw XELO_EXCEPTION("Xelo::CMarkedPointField::InsertPoint")(
            "CMarkedPointField::InsertPoint Dimension of point not equal to dimension of process!");
    if (!m_window.Inside(point))
        throw XELO_EXCEPTION("Xelo::CMarkedPointField::InsertPoint")("CMarkedPointField::InsertPoint Point not in window!");
}

// If a check throws, the caller still owns the point. After success the pointer must not be used
// any more, since a merge deletes the object.
void CMarkedPointField::InsertPoint(CMarkedPoint* point) {
    CheckInsert(*point);
    InsertPointCell(IndexCell(*point), point);
}

void CMarkedPointField::InsertPointCopies(CMarkedPoint* point) {
    CheckInsert(*point);
    // Held in 64 bits so that the sum below cannot wrap: 4294967290 points plus 10 copies is seen
    // as too many.
    const std::uint64_t copies = point->Multiplicity();
    if (copies < 1 || m_nNumberPoints + copies > UINT32_MAX)
        throw XELO_EXCEPTION("Xelo::CMarkedPointField::InsertPoint")(
            "CMarkedPointField::InsertPoint Multiplicity of point not between 1 and the field's capacity!");
    InsertPointCell(IndexCell(*point), point, true);
}

void CMarkedPointField::InsertPointCell(unsigned short cell, CMarkedPoint* point, bool allCopies) {
    Cell& target = Impl::At(m_cells, cell);
    const std::uint32_t copies = allCopies ? point->Multiplicity() : 1;
    unsigned long index = 0;
    // Equality covers coordinates and mark, so points at one place with different marks stay
    // separate entries. A field marked surely simple skips the search, which saves time but stores
    // equal points separately.
    if (!m_bSurelySimple && ExistsCell(cell, *point, &index)) {
        CMarkedPoint* stored = target[index];
        // Merging 3 copies into an entry of multiplicity 2 gives 5; m_nNumberPoints grows by 3 and
        // m_nEntries stays.
        stored->SetMultiplicity(stored->Multiplicity() + copies);
        m_nNumberPoints += copies;
        delete point;
        return;
    }
    target.push_back(point);
    ++m_nEntries;
    m_nNumberPoints += copies;
}

void CMarkedPointField::DeletePointCell(unsigned short cell, unsigned long index) {
    if (cell > m_nCells - 1)
        throw XELO_EXCEPTION("Xelo::CMarkedPointField::DeletePointCell")(
            "CMarkedPointField::DeletePoint nInd bigger than number of Cells!");
    Cell& target = Impl::At(m_cells, cell);
    // Has to come before the next test, where size() - 1 would wrap for an empty cell.
    if (target.empty()) Impl::ThrowSubscript();
    if (index > target.size() - 1)
        throw XELO_EXCEPTION("Xelo::CMarkedPointField::DeletePointCell")(
            "CMarkedPointField::DeletePoint nPos bigger than size of Cell!");
    CMarkedPoint* p = target[index];
    // The last copy removes the entry, which shifts later positions down by one. With more copies
    // only the count drops and positions stay valid.
    if (p->Multiplicity() == 1) {
        delete p;
        target.erase(target.begin() + static_cast<long>(index));
        --m_nEntries;
    } else {
        p->DecMultiplicity();
    }
    --m_nNumberPoints;
}

void CMarkedPointField::DeletePoint(unsigned long position) {
    unsigned long index = 0;
    const unsigned short cell = Index2Cell(position, &index);
    DeletePointCell(cell, index);
}

void CMarkedPointField::DeletePoint(const CMarkedPoint& point) {
    const unsigned short cell = IndexCell(point);
    unsigned long index = 0;
    // A point that is not found leaves the field unchanged.
    if (ExistsCell(cell, point, &index)) DeletePointCell(cell, index);
}

CMarkedPoint* CMarkedPointField::Detach(unsigned long position) {
    // Copied before the deletion, which may free the stored object. The unique_ptr frees the copy
    // if DeletePoint throws; otherwise the caller owns it.
    auto copy = std::make_unique<CMarkedPoint>(*PointAt(position));
    DeletePoint(position);
    return copy.release();
}

// Returns the first match in this one cell and leaves indexInCell untouched when there is none.
bool CMarkedPointField::ExistsCell(unsigned short cell, const CMarkedPoint& point, unsigned long* indexInCell) const {
    const Cell& target = Impl::At(m_cells, cell);
    for (std::size_t i = 0; i < target.size(); ++i)
        if (target[i]->Equal(point)) {
            if (indexInCell) *indexInCell = i;
            return true;
        }
    return false;
}

long CMarkedPointField::FindPoint(const CMarkedPoint& point) const {
    const unsigned short cell = IndexCell(point);
    unsigned long index = 0;
    if (!ExistsCell(cell, point, &index)) return -1;
    return static_cast<long>(Position(cell, index));
}

// Ignores marks and walks through all cells, so it does not depend on the window. The result is
// the first match in position order, counting entries rather than copies.
long CMarkedPointField::FindCoordinates(const std::vector<double>& coordinates) const {
    unsigned long position = 0;
    for (const Cell& cell : m_cells)
        for (const CMarkedPoint* p : cell) {
            if (p->EqualCoordinates(coordinates)) return static_cast<long>(position);
            ++position;
        }
    return -1;
}

bool CMarkedPointField::Exists(const CMarkedPoint& point) const {
    unsigned long index = 0;
    return ExistsCell(IndexCell(point), point, &index);
}

bool CMarkedPointField::Exists(const CMarkedPoint& point, unsigned long* position) const {
    const unsigned short cell = IndexCell(point);
    unsigned long index = 0;
    if (!ExistsCell(cell, point, &index)) return false;
    if (position) *position = Position(cell, index);
    return true;
}

// The order of entries, the window and the number of cells do not have to agree, because each
// point of the other field is looked up through this field's own cells. Equal entry counts make
// the search in one direction enough, as long as neither field holds equal points in separate
// entries.
bool CMarkedPointField::Equal(const CMarkedPointField& other) const {
    if (m_nNumberPoints != other.m_nNumberPoints || m_nEntries != other.m_nEntries ||
        m_nDimension != other.m_nDimension)
        return false;
    if (m_nEntries == 0) return true;
    for (const Cell& cell : other.m_cells)
        for (const CMarkedPoint* p : cell) {
            const unsigned short own = IndexCell(*p);
            unsigned long index = 0;
            if (!ExistsCell(own, *p, &index)) return false;
            const CMarkedPoint* stored = m_cells[own][index];
            if (stored->Multiplicity() != p->Multiplicity()) return false;
            if (!stored->EqualMark(*p)) return false;
        }
    return true;
}

// Looks only at multiplicities; an empty field counts as simple.
bool CMarkedPointField::Simple() const {
    for (const Cell& cell : m_cells)
        for (const CMarkedPoint* p : cell)
            if (p->Multiplicity() > 1) return false;
    return true;
}

void CMarkedPointField::SetWindow(const CObservationWindow& window) {
    if (m_nEntries > 0 && m_nCells > 0) {
        bool allInside = true;
        for (const Cell& cell : m_cells)
            for (const CMarkedPoint* p : cell)
                if (!window.Inside(*p)) allInside = false;
        if (!allInside)
            throw XELO_EXCEPTION("Xelo::CMarkedPointField::SetWindow")(
                "CMarkedPointField::SetWindow Not all points in new window! Delete points outside first");
    }
    if (window.Dimension() != m_nDimension)
        throw XELO_EXCEPTION("Xelo::CMarkedPointField::SetWindow")("CMarkedPointField::SetWindow Window of wrong dimension!");
    m_window = window;
}

void CMarkedPointField::Scale(double factor) {
    if (factor <= 0.0)
        throw XELO_EXCEPTION("Xelo::CMarkedPointField::Scale")("CMarkedPointField::Scale Factor not positive!");
    // Window and points get the same factor, so the points are left in their present cells.
    m_window.Scale(factor);
    for (Cell& cell : m_cells)
        for (CMarkedPoint* p : cell)
            for (double& x : *p) x *= factor;
}

void CMarkedPointField::Scale(const std::vector<double>& factors) {
    // All factors are tested before anything is scaled, so a refused vector leaves the field
    // unchanged. The unchecked factors[i] below relies on this loop and on CheckInsert admitting
    // only points with m_nDimension coordinates.
    for (unsigned long i = 0; i < m_nDimension; ++i)
        if (Impl::At(factors, i) <= 0.0)
            throw XELO_EXCEPTION("Xelo::CMarkedPointField::Scale")("CMarkedPointField::Scale Factor not positive!");
    m_window.Scale(factors);
    for (Cell& cell : m_cells)
        for (CMarkedPoint* p : cell)
            for (std::size_t i = 0; i < p->size(); ++i) (*p)[i] *= factors[i];
}

// Adds the same amount to every coordinate and moves the window along, so points keep their place
// relative to it.
void CMarkedPointField::Translate(double shift) {
    m_window.Translate(shift);
    for (Cell& cell : m_cells)
        for (CMarkedPoint* p : cell)
            for (double& x : *p) x += shift;
}

void CMarkedPointField::Translate(const std::vector<double>& shift) {
    // Tested before the window moves; a mismatch would otherwise leave window and points out of
    // step or read past the end of shift.
    if (shift.size() != m_nDimension)
        throw XELO_EXCEPTION("Xelo::CMarkedPointField::Translate")(
            "CMarkedPointField::Translate Vector of wrong dimension!");
    m_window.Translate(shift);
    for (Cell& cell : m_cells)
        for (CMarkedPoint* p : cell)
            for (std::size_t i = 0; i < p->size(); ++i) (*p)[i] += shift[i];
}

}  // namespace Xelo
