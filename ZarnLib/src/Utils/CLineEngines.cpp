/*
 * Turns an integer displacement into the unit moves of a digital line in one, two or three
 * dimensions, which callers read by index through Step. The planar engine precomputes a list of
 * decision values whose signs choose between two moves. The spatial engine records signs and
 * magnitudes, may reorder the axes, builds planar lines for pairs of axes and merges them into one
 * list of moves. Signs, magnitudes and axis order must be set before the projections are built,
 * and the projections before the merge. The merge works on magnitudes in the reordered axes;
 * ConvertFrom restores axis and sign for each move written.
 */
#include "ZarnUtils/CLineEngines.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {
namespace Impl {

namespace {

// Being noreturn, it can close a function that returns a value, as in MergedLength. During the
// merge the exception also steers control: ComputeMoves catches it and falls back to the axis-only
// rules.
[[noreturn]] void Fail(const char* function, const char* message) {
    throw CException(TELV_EXLOC0(function), CString(message));
}

// Zero counts as positive. This agrees with the >= 0 tests that classify the octant in the spatial
// Init, so a zero component never gets a sign that contradicts its octant.
std::int64_t SignOf(std::int64_t v) { return v < 0 ? -1 : 1; }

constexpr const char* kMerge = "TELV::Impl::CBresenhamVisitor3D::ComputeMoves";

}  // namespace

// ---------------------------------------------------------------- CVisitPoint

Move CVisitPoint::NextPoint() {
    // State 0 means the point has not been handed out yet. Later calls do not fail but return the
    // zero move.
    if (m_State == 0) {
        m_State = 2;
        return m_Point;
    }
    return Move(0, 0, 0);
}

// -------------------------------------------------------- CBresenhamVisitor1D

CBresenhamVisitor1D::CBresenhamVisitor1D(std::int64_t n)
    : m_Move(n < 0 ? -1 : 1, 0, 0), m_Length(n < 0 ? -n : n) {}

// Every valid step is the same unit move, so just the direction and the length are stored. An
// index past the end gives the zero move, while a negative index throws; the planar and spatial
// Step keep the same contract, and the merge relies on it when it looks one step ahead.
Move CBresenhamVisitor1D::Step(std::int64_t i) const {
    if (i < 0) Fail("TELV::Impl::CBresenhamVisitor1D::Step", "Step i out of range");
    return i < m_Length ? m_Move : Move(0, 0, 0);
}

// -------------------------------------------------------- CBresenhamVisitor2D

CBresenhamVisitor2D::CBresenhamVisitor2D(std::int64_t dx, std::int64_t dy, std::int64_t neighborhood)
    : m_Neighborhood(neighborhood) {
    Init(dx, dy);
}

CBresenhamVisitor2D::CBresenhamVisitor2D(const Move& d, std::int64_t neighborhood)
    : m_Neighborhood(neighborhood) {
    // A planar line cannot carry a z component, so it is rejected rather than dropped silently.
    if (d.z != 0) Fail("TELV::Impl::CBresenhamVisitor2D::CBresenhamVisitor2D", "invalid Dimension");
    Init(d.x, d.y);
}

// Tells whether x and y may change in one move: 9 permits it for every direction, 3 when both
// signs agree, 6 when they differ, and 0 never. It reads the signs, so Init must set them first.
bool CBresenhamVisitor2D::DiagonalIn() const {
    switch (m_Neighborhood) {
        case 9: return true;
        case 3: return m_SignX * m_SignY == 1;
        case 6: return m_SignX * m_SignY == -1;
        default: return false;
    }
}

void CBresenhamVisitor2D::Init(std::int64_t dx, std::int64_t dy) {
    if (m_Neighborhood != 0 && m_Neighborhood != 3 && m_Neighborhood != 6 && m_Neighborhood != 9)
        Fail("TELV::Impl::CBresenhamVisitor2D::Init",
             "invalid neighborhood behavior, only 4, 6.1, 6.2 and 8 valid");
    m_SignX = SignOf(dx);
    m_SignY = SignOf(dy);
    const std::int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    // On a tie x is the major axis. The flag is kept as 0 or 1 because the moves below use it as a
    // factor: for x-major the main move is (signX, 0), otherwise (0, signY).
    m_XMajor = ax >= ay ? 1 : 0;
    m_MainMove = Move(m_XMajor * m_SignX, (1 - m_XMajor) * m_SignY, 0);
    // The second move is taken when the decision value is not negative. With diagonals it advances
    // both axes at once; without them it advances the minor axis alone, so the line needs major +
    // minor moves instead of major.
    if (DiagonalIn())
        m_SecondMove = Move(m_SignX, m_SignY, 0);
    else
        m_SecondMove = Move((1 - m_XMajor) * m_SignX, m_XMajor * m_SignY, 0);
    if (m_XMajor)
        FillNabla(ax, ay);
    else
        FillNabla(ay, ax);
}

// Fills one decision value per move; a negative value selects the main move, zero or more the
// second. Both arguments are magnitudes with major >= minor. A zero displacement leaves the list
// empty.
void CBresenhamVisitor2D::FillNabla(std::int64_t major, std::int64_t minor) {
    m_Nabla.clear();
    if (DiagonalIn()) {
        if (major == 0) return;
        m_Nabla.resize(static_cast<std::size_t>(major));
        // For major 5 and minor 2 the values are -1, 3, -3, 1, -5, which gives main, diagonal,
        // main, diagonal, main and so ends at (5, 2). The correction by 2 * major follows each
        // diagonal, because that move has already paid for one minor step.
        m_Nabla[0] = 2 * minor - major;
        for (std::size_t i = 1; i < m_Nabla.size(); ++i) {
            m_Nabla[i] = m_Nabla[i - 1] + 2 * minor;
            if (m_Nabla[i - 1] >= 0) m_Nabla[i] -= 2 * major;
        }
    } else {
        if (major + minor == 0) return;
        m_Nabla.resize(static_cast<std::size_t>(major + minor));
        // Each move advances one axis here, so a value is changed by either the minor or the major
        // term, not both. For major 3 and minor 1 the values are -2, 0, -6, -4: main, second,
        // main, main.
        m_Nabla[0] = minor - major;
        for (std::size_t i = 1; i < m_Nabla.size(); ++i)
            m_Nabla[i] = m_Nabla[i - 1] < 0 ? m_Nabla[i - 1] + 2 * minor : m_Nabla[i - 1] - 2 * major;
    }
}

Move CBresenhamVisitor2D::Step(std::int64_t i) const {
    if (i < 0) Fail("TELV::Impl::CBresenhamVisitor2D::Step", "Step i out of range");
    if (i >= LastStep()) return Move(0, 0, 0);
    return m_Nabla[static_cast<std::size_t>(i)] < 0 ? m_MainMove : m_SecondMove;
}

void CBresenhamVisitor2D::PrintSteps() const {
    for (std::int64_t i = 0; i < LastStep(); ++i) {
        const Move m = Step(i);
        std::cout << i << ". (" << m.x << "," << m.y << "," << m.z << ")\n";
    }
}

// -------------------------------------------------------- CBresenhamVisitor3D

CBresenhamVisitor3D::CBresenhamVisitor3D(std::int64_t dx, std::int64_t dy, std::int64_t dz,
                                         std::int64_t neighborhood)
    : m_Neighborhood(neighborhood) {
    Init(dx, dy, dz);
}

CBresenhamVisitor3D::CBresenhamVisitor3D(const Move& d, std::int64_t neighborhood)
    : m_Neighborhood(neighborhood) {
    Init(d.x, d.y, d.z);
}

// Takes the box case directly instead of deriving it from the neighborhood. m_DiagonalIn has to be
// set in the initialiser list, since this Init passes its argument no further and ComputeMoves
// reads the member.
CBresenhamVisitor3D::CBresenhamVisitor3D(const Move& d, std::int64_t neighborhood, std::int64_t diagonalCase)
    : m_Neighborhood(neighborhood), m_DiagonalIn(diagonalCase) {
    Init(d.x, d.y, d.z, diagonalCase);
}

// Resets the axis order to the identity as well. m_Convert holds axis numbers starting at 1,
// whereas m_Sign stays indexed by the real axis even after a reordering; m_Delta follows
// m_Convert.
void CBresenhamVisitor3D::SetSignsAndDelta(std::int64_t dx, std::int64_t dy, std::int64_t dz) {
    m_Sign[0] = SignOf(dx);
    m_Sign[1] = SignOf(dy);
    m_Sign[2] = SignOf(dz);
    m_Convert[0] = 1;
    m_Convert[1] = 2;
    m_Convert[2] = 3;
    m_Delta[0] = std::llabs(dx);
    m_Delta[1] = std::llabs(dy);
    m_Delta[2] = std::llabs(dz);
}

// Sorts the magnitudes in descending order and records where each came from. The three comparisons
// form an index into the table: magnitudes (2, 7, 5) give q = 1, hence the order 2, 3, 1 and
// m_Delta = (7, 5, 2). Rows 2 and 5 belong to contradictory comparisons and cannot be reached.
void CBresenhamVisitor3D::SortAxes() {
    const std::int64_t a[3] = {m_Delta[0], m_Delta[1], m_Delta[2]};  // still in caller order
    const int q = 4 * (a[0] >= a[1]) + 2 * (a[0] >= a[2]) + (a[1] >= a[2]);
    static const std::int64_t kOrder[8][3] = {{3, 2, 1}, {2, 3, 1}, {1, 2, 3}, {2, 1, 3},
                                              {3, 1, 2}, {1, 2, 3}, {1, 3, 2}, {1, 2, 3}};
    for (int k = 0; k < 3; ++k) {
        m_Convert[k] = kOrder[q][k];
        m_Delta[k] = a[m_Convert[k] - 1];
    }
}

// The projections are built from magnitudes, so their moves have no negative components. The box
// case decides which pairs of axes may move together: 9 allows diagonals in that plane, 0 forbids
// them. Cases 5 and 7 are merged from P12 and P13 alone, so P23 is left default there.
void CBresenhamVisitor3D::BuildProjections() {
    const std::int64_t p = m_Delta[0], q = m_Delta[1], r = m_Delta[2];
    std::int64_t n12 = 0, n13 = 0, n23 = 0;
    bool with23 = true;
    switch (m_DiagonalIn) {
        case 0: case 2: break;
        case 1: case 4: n12 = 9; break;
        case 3: case 6: n12 = 9; n23 = 9; break;
        default: n12 = 9; n13 = 9; with23 = false; break;  // 5 and 7
    }
    m_Proj12 = CBresenhamVisitor2D(p, q, n12);
    m_Proj13 = CBresenhamVisitor2D(p, r, n13);
    m_Proj23 = with23 ? CBresenhamVisitor2D(q, r, n23) : CBresenhamVisitor2D();
}

void CBresenhamVisitor3D::Init(std::int64_t dx, std::int64_t dy, std::int64_t dz) {
    if (m_Neighborhood != 12 && m_Neighborhood != 15 && m_Neighborhood != 18 && m_Neighborhood != 21)
        Fail("TELV::Impl::CBresenhamVisitor3D::Init",
             "invalid neighborhood behavior, only 6, 14.1, 14.2 and 26 valid");
    SetSignsAndDelta(dx, dy, dz);
    // The octant of the direction, with bit 4 for x, 2 for y and 1 for z. Octants w and 7 - w are
    // opposite and share a branch below, because which axes have equal signs is the same in both.
    const int w = 4 * (dx >= 0) + 2 * (dy >= 0) + (dz >= 0);
    // Applies a fixed axis order instead of sorting by size. It takes the magnitudes to be in
    // caller order still, so it can be applied only once after SetSignsAndDelta.
    auto order = [&](int a, int b, int c) {
        const std::int64_t mag[3] = {m_Delta[0], m_Delta[1], m_Delta[2]};
        m_Convert[0] = a; m_Convert[1] = b; m_Convert[2] = c;
        for (int k = 0; k < 3; ++k) m_Delta[k] = mag[m_Convert[k] - 1];
    };
    switch (m_Neighborhood) {
        case 21: SortAxes(); m_DiagonalIn = 7; break;
        case 12: m_DiagonalIn = 0; break;
        // With equal signs on all three axes every combination may move together, which is case 7.
        // Otherwise exactly two axes share a sign, and the order puts that pair first, because
        // case 1 allows diagonals in P12 alone. For (-3, 2, 4), w is 3, so z and y become the
        // first two axes.
        case 15:
            if (w == 0 || w == 7) { SortAxes(); m_DiagonalIn = 7; }
            else if (w == 1 || w == 6) { m_DiagonalIn = 1; }
            else if (w == 2 || w == 5) { order(1, 3, 2); m_DiagonalIn = 1; }
            else { order(3, 2, 1); m_DiagonalIn = 1; }
            break;
        // Cases 3 and 6 allow diagonals in P12 and P23, so the axis placed second is the one that
        // may pair with either of the others. Octants 3 and 4 get no diagonals at all.
        default:  // 18
            if (w == 0 || w == 7) { order(2, 1, 3); m_DiagonalIn = 6; }
            else if (w == 1 || w == 6) { m_DiagonalIn = 3; }
            else if (w == 2 || w == 5) { order(1, 3, 2); m_DiagonalIn = 3; }
            else { m_DiagonalIn = 0; }
            break;
    }
    ComputeMoves();
}

void CBresenhamVisitor3D::Init(std::int64_t dx, std::int64_t dy, std::int64_t dz, std::int64_t diagonalCase) {
    // The cast turns negative values into huge ones, so a single comparison rejects both ends of
    // the range.
    if (static_cast<std::uint64_t>(diagonalCase) > 7)
        Fail("TELV::Impl::CBresenhamVisitor3D::Init", "invalid diagonal, only 0 till 7 valid");
    SetSignsAndDelta(dx, dy, dz);
    // The merges for these cases expect descending magnitudes; case 7, for instance, takes its
    // length from the first axis. The other cases keep the caller's axis order.
    if (diagonalCase == 2 || diagonalCase == 5 || diagonalCase == 7) SortAxes();
    ComputeMoves();
}

// Maps a move from the reordered axes back to the real ones. With m_Convert = (2, 3, 1) and a
// negative y direction, (1, 1, 0) becomes (0, -1, 1). An m_Convert that is not a permutation of 1
// to 3 would leave an axis unset, so it is refused.
Move CBresenhamVisitor3D::ConvertFrom(const Move& t) const {
    const bool valid = m_Convert[0] >= 1 && m_Convert[0] <= 3 && m_Convert[1] >= 1 && m_Convert[1] <= 3 &&
                       m_Convert[2] >= 1 && m_Convert[2] <= 3 && m_Convert[0] != m_Convert[1] &&
                       m_Convert[0] != m_Convert[2] && m_Convert[1] != m_Convert[2];
    if (!valid)
        Fail("TELV::Impl::CBresenhamVisitor3D::ConvertFrom", "wrong value of m_Convert in CBresenhamVisitor3D");
    Move out;
    const long long tk[3] = {t.x, t.y, t.z};
    for (int k = 0; k < 3; ++k) {
        const int axis = static_cast<int>(m_Convert[k]) - 1;
        out[axis] = m_Sign[axis] * tk[k];
    }
    return out;
}

void CBresenhamVisitor3D::ComputeMoves() {
    // The merge of the projections; where its rules reject the direction the
    // line is stepped by the axis-only merge instead, whose rules accept every
    // direction. Either way the moves are completed to the end point.
    const std::int64_t diagonalCase = m_DiagonalIn;
    BuildProjections();
    m_MergedExactly = true;
    try {
        MergeProjections();
    } catch (const CException&) {
        // Case 0 is itself the fallback, so there is nothing left to try.
        if (diagonalCase == 0) throw;
        m_MergedExactly = false;
        // The projections and the merge both read the member, so it is switched for the retry and
        // put back on either way out.
        m_DiagonalIn = 0;
        try {
            BuildProjections();
            MergeProjections();
        } catch (...) {
            m_DiagonalIn = diagonalCase;
            throw;
        }
        m_DiagonalIn = diagonalCase;
        // Brings the projections back in line with the restored case. The moves keep the result of
        // the axis-only merge.
        BuildProjections();
    }
    CompleteMoves();
}

// Compares the sum of the merged moves with the requested displacement and appends unit moves
// along x, then y, then z for the difference. If (3, -1, 0) was asked for and the merge reached
// (2, -1, 0), one (1, 0, 0) is added. An overshoot is walked back in the same manner. Any appended
// move clears m_MergedExactly.
void CBresenhamVisitor3D::CompleteMoves() {
    long long rest[3];
    for (int k = 0; k < 3; ++k) {
        const int axis = static_cast<int>(m_Convert[k]) - 1;
        rest[axis] = m_Sign[axis] * m_Delta[k];
    }
    for (const Move& m : m_Moves) {
        rest[0] -= m.x;
        rest[1] -= m.y;
        rest[2] -= m.z;
    }
    for (int axis = 0; axis < 3; ++axis) {
        while (rest[axis] != 0) {
            Move m;
            m[axis] = rest[axis] > 0 ? 1 : -1;
            rest[axis] -= m[axis];
            m_Moves.push_back(m);
            m_MergedExactly = false;
        }
    }
}

// The length of the merged line in the box case: how many moves the three
// projections make together.
std::int64_t CBresenhamVisitor3D::MergedLength() const {
    const std::int64_t p = m_Delta[0], q = m_Delta[1], r = m_Delta[2];
    const std::int64_t mn = std::min({p, q, r});
    // Each shared move saves steps against the plain sum p + q + r. For (4, 2, 3), case 0 needs 9
    // moves, case 3 needs max(7, 2) = 7, and case 6 needs 4 + 3 - 2 = 5. In case 5 the axes are
    // sorted, so the minimum comes to max(p, q + r): (7, 5, 3) gives 8.
    switch (m_DiagonalIn) {
        case 0: return p + q + r;
        case 1: return std::max(p, q) + r;
        case 2: return p + q + r - 2 * mn;
        case 3: return std::max(p + r, q);
        case 4: return r - mn + std::max(p, q);
        case 5: return std::min({std::max(p + q, r), std::max(p + r, q), std::max(q + r, p)});
        case 6: return (q < p && q < r) ? p + r - q : std::max({p, q, r});
        case 7: return p;
        default: Fail(kMerge, "invalid box case");
    }
}

// The merge of the projections P12 (x, y), P13 (x, z) and P23 (y, z) into the
// moves of the line, each written converted to the line's axes. The box
// cases 7 and 5 read P12 and P13 step by step; the others walk a cursor per
// projection (its index, its current move, whether that must be read again)
// and classify the three current moves.
class CBresenhamVisitor3D::CProjectionMerge {
public:
    // Takes the length from m_Moves, so the list must have its final merged size before this
    // object is made.
    explicit CProjectionMerge(CBresenhamVisitor3D& line)
        : m_line(line), m_nLength(line.m_Moves.size()), m_dc(line.m_DiagonalIn), m_d36(m_dc == 3 || m_dc == 6) {}

    // Box case 7: the x axis moves at every step.
    void AlongFirstAxis() {
        // Both projections have the first axis as major and hold one move per step of it, so equal
        // indices belong together. Magnitudes (4, 2, 1) give (1,1,0), (1,0,1), (1,1,0), (1,0,0).
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(m_nLength); ++i) {
            const Move a = P12().Step(i), b = P13().Step(i);
            Write(Move(a.x, a.y, b.y));
        }
    }

    // Box case 5: y and z moving together become a step along y, then one
    // along x and z where the projections allow, else along z.
    void YAndZTogether() {
        // j counts projection steps and m_k written moves; they drift apart whenever a joint y and
        // z step has to be split.
        std::int64_t j = 0;
        while (m_k < m_nLength) {
            const Move a = P12().Step(j), b = P13().Step(j);
            if (a.y == 1 && b.y == 1) {
                Write(Move(1, 1, 0));
                // The split writes a second move, which may no longer fit into the merged length.
                // A z step dropped here is made up by CompleteMoves.
                if (m_k < m_nLength) {
                    const Move an = P12().Step(j + 1), bn = P13().Step(j + 1);
                    // The next step moves x alone, so the pending z step can ride on it without
                    // costing a move. For (4, 1, 1) the result is (1,0,0), (1,1,0), (1,0,1),
                    // (1,0,0), four moves in all.
                    if (an.y == 0 && bn.y == 0 && an.x != 0) {
                        Write(Move(1, 0, 1));
                        ++j;
                    } else {
                        Write(Move(0, 0, 1));
                    }
                }
            } else {
                Write(Move(a.x, a.y, b.y));
            }
            ++j;
        }
    }

    // Box case 2: P12 is read at every step.
    void ShortestAxisLeast() {
        while (m_k < m_nLength) {
            m_c12 = P12().Step(m_i12);
            if (m_r13) { m_c13 = P13().Step(m_i13); m_r13 = false; }
            if (m_r23) { m_c23 = P23().Step(m_i23); m_r23 = false; }
            const int g = Classify();
            switch (g) {
                case 0: case 2: Write(W12()); ++m_i12; Adv13(); break;
                case 3: case 9:
                    // A z step is due in P23 and P13. If the next moves complete x and y in all
                    // three projections, each has covered both its axes within two steps, so one
                    // body diagonal replaces three single moves and every cursor jumps by two.
                    if (Next12() == (g == 3 ? Y() : X()) && Next23() == X() && Next13() == X()) {
                        Write(Body());
                        m_i12 += 2; m_i13 += 2; m_i23 += 2;
                        m_r13 = m_r23 = true;
                    } else {
                        Fail(kMerge, "invalid situation in std case min, box case 2");
                    }
                    break;
                case 6: case 7: Write(W12()); ++m_i12; Adv23(); break;
                default: Fail(kMerge, "no valid situation");
            }
        }
    }

    // Box cases 0, 1, 3, 4 and 6.
    void General() {
        // A cursor is read again only when its flag is set, since a step may have replaced the
        // current move by a remaining half that must survive into the next round.
        while (m_k < m_nLength) {
            if (m_r12) { m_c12 = P12().Step(m_i12); m_r12 = false; }
            if (m_r13) { m_c13 = P13().Step(m_i13); m_r13 = false; }
            if (m_r23) { m_c23 = P23().Step(m_i23); m_r23 = false; }
            GeneralStep(Classify());
        }
    }

private:
    static Move X() { return Move(1, 0, 0); }
    static Move Y() { return Move(0, 1, 0); }
    static Move D() { return Move(1, 1, 0); }
    static Move Body() { return Move(1, 1, 1); }

    const CBresenhamVisitor2D& P12() const { return m_line.m_Proj12; }
    const CBresenhamVisitor2D& P13() const { return m_line.m_Proj13; }
    const CBresenhamVisitor2D& P23() const { return m_line.m_Proj23; }

    // The bounds-checked access throws if a rule tries to write beyond the merged length.
    void Write(const Move& t) { m_line.m_Moves.at(m_k) = m_line.ConvertFrom(t); ++m_k; }

    // Packs the three current moves into one number from 0 to 17: P12 weighs 0, 6 or 12, P23
    // weighs 0, 2 or 4, and P13 weighs 0 or 1. A diagonal in P12 with z steps in P23 and P13 gives
    // 12 + 2 + 1 = 15. P13 needs no diagonal class, because the cases that allow one are merged
    // without Classify. The zero move of an exhausted projection counts like X.
    int Classify() const {
        int g = 0;
        if (m_c12 == D()) g += 12; else if (m_c12 == Y()) g += 6;
        if (m_c23 == D()) g += 4; else if (m_c23 == Y()) g += 2;
        if (m_c13 == Y()) g += 1;
        return g;
    }
    // These lift a planar move into the three reordered axes: the second component of P13 and both
    // components of P23 land on different axes than in the plane.
    Move W12() const { return Move(m_c12.x, m_c12.y, 0); }
    Move W13() const { return Move(m_c13.x, 0, m_c13.y); }
    Move W23() const { return Move(0, m_c23.x, m_c23.y); }
    Move Next12() const { return P12().Step(m_i12 + 1); }
    Move Next13() const { return P13().Step(m_i13 + 1); }
    Move Next23() const { return P23().Step(m_i23 + 1); }
    void Adv12() { ++m_i12; m_r12 = true; }
    void Adv13() { ++m_i13; m_r13 = true; }
    void Adv23() { ++m_i23; m_r23 = true; }
    // The body diagonal: P12 advanced, P23 and P13 two steps on.
    void BodyJump() {
        Write(Body());
        Adv12();
        m_i23 += 2; m_r23 = true;
        m_i13 += 2; m_r13 = true;
    }

    // One move of the general merge from the class of the current moves.
    void GeneralStep(int g) {
        switch (g) {
            // A move may be written when the projections containing its axes agree on it, and just
            // those are advanced. Here P12 and P13 both step x, while P23 does not contain x and
            // waits.
            case 0: case 2: Write(W12()); Adv12(); Adv13(); break;
            case 4:
                if (!m_d36) Fail(kMerge, "invalid situation");
                Write(W12()); Adv12(); Adv13();
                break;
            case 3: case 9: Write(W23()); Adv23(); Adv13(); break;
            case 6: case 7: Write(W12()); Adv12(); Adv23(); break;
            case 11:
                if (!m_d36) Fail(kMerge, "invalid situation");
                Write(W23()); Adv12(); Adv23(); Adv13();
                break;
            case 12:
                if (m_dc == 0) Fail(kMerge, "invalid situation");
                Write(W12()); Adv12(); Adv23(); Adv13();
                break;
            case 15:
                if (m_dc == 0) Fail(kMerge, "invalid situation");
                // P23 and P13 both step z now and then their other axis, which together with the
                // diagonal of P12 makes a body diagonal. Without that follow-up the z step goes
                // first and the diagonal of P12 stays current.
                if (m_dc == 4 && Next23() == X() && Next13() == X()) BodyJump();
                else { Write(W23()); Adv23(); Adv13(); }
                break;
            case 5: AddCase5(); break;
            case 10:
                if (!m_d36) Fail(kMerge, "invalid situation");
                if (Next13() != Y()) Fail(kMerge, "invalid situation in add case special");
                // P13 has x now and z next, but z is used first. Moving the index without setting
                // the flag keeps x as the current move, and the next advance then passes both.
                // AddCase13 does the same with the roles of x and z exchanged.
                Write(W23()); Adv12(); Adv23(); ++m_i13;
                break;
            case 13: AddCase13(); break;
            case 14: AddCase14(); break;
            case 16: DiagonalCase16(); break;
            case 17: DiagonalCase17(); break;
            // Classes 1 and 8 end here. Their projections contradict each other in a circle: in
            // class 1, x comes before y, y before z and z before x, so no move can go first.
            default: Fail(kMerge, "no valid situation");
        }
    }

    // P12 steps x, P23 wants y and z together and P13 steps z. If P12 continues with a diagonal, z
    // goes alone and y is left for that diagonal; otherwise y and z move now and x stays pending
    // in P12.
    void AddCase5() {
        if (!m_d36) Fail(kMerge, "invalid situation");
        const Move n = Next12();
        if (n == X()) Fail(kMerge, "invalid situation in add case special");
        if (n == D()) {
            Write(W13());
            m_c23 = X();  // w23 becomes (0, 1, 0)
            Adv13();
        } else {
            Write(W23());
            ++m_i12;  // skip
            Adv23(); Adv13();
        }
    }

    void AddCase13() {
        if (m_dc == 0) Fail(kMerge, "invalid situation");
        if (Next13() != X()) Fail(kMerge, "invalid situation in add case special");
        if (m_dc == 4) {
            if (Next23() != Y()) Fail(kMerge, "invalid situation in add case special");
            BodyJump();
        } else {
            Write(W12()); Adv12(); Adv23(); ++m_i13;
        }
    }

    // P12 wants x and y together, P23 steps z and P13 steps x. If P23 continues with a diagonal, x
    // goes alone and y is saved for it. Otherwise x and y move now, joined by z in case 4.
    void AddCase14() {
        if (m_dc == 0) Fail(kMerge, "invalid situation");
        const Move n = Next23();
        if (n == Y()) Fail(kMerge, "invalid situation in add case special");
        if (n == D()) {
            Write(W13());
            m_c12 = Y();  // w12 becomes (0, 1, 0)
            Adv13();
        } else if (m_dc == 4) {
            if (Next13() != Y()) Fail(kMerge, "invalid situation in add case special");
            BodyJump();
        } else {
            Write(W12()); Adv12(); ++m_i23; Adv13();
        }
    }

    void DiagonalCase16() {
        if (m_dc == 3 || (m_dc == 6 && Next13() == X())) {
            Write(W12()); Adv12(); Adv13();
            // The y step of P23 has just been used. If its next move is a plain y step, that one
            // is spent instead and the diagonal stays current; otherwise the diagonal shrinks to
            // its z half.
            if (Next23() == X()) ++m_i23;
            else m_c23 = Y();  // w23 becomes (0, 0, 1)
        } else if (m_dc == 6) {
            Write(Body()); Adv12(); Adv23();
            m_i13 += 2; m_r13 = true;
        } else {
            Fail(kMerge, "invalid situation");
        }
    }

    void DiagonalCase17() {
        if (m_dc == 3 || (m_dc == 6 && Next13() == Y())) {
            Write(W23());
            // The mirror of class 16: here y and z moved, so P12 gives up a y step, taken from its
            // next move where possible, else from the current diagonal.
            if (Next12() == Y()) ++m_i12;
            else m_c12 = X();  // w12 becomes (1, 0, 0)
            Adv23(); Adv13();
        } else if (m_dc == 6) {
            Write(Body()); Adv12(); Adv23();
            m_i13 += 2; m_r13 = true;
        } else {
            Fail(kMerge, "invalid situation");
        }
    }

    CBresenhamVisitor3D& m_line;
    const std::size_t m_nLength;
    const std::int64_t m_dc;
    // True for the cases in which P23 may contain diagonals; the classes that need one are
    // rejected otherwise.
    const bool m_d36;
    std::size_t m_k = 0;
    std::int64_t m_i12 = 0, m_i13 = 0, m_i23 = 0;
    // These can differ from the projection's move at the cursor index, because some rules cut a
    // diagonal down to one half or move the index alone.
    Move m_c12, m_c13, m_c23;
    bool m_r12 = true, m_r13 = true, m_r23 = true;
};

void CBresenhamVisitor3D::MergeProjections() {
    // Sizing comes before the merge object is built, which reads its length from this list. The
    // list is assigned afresh, so a fallback run starts without moves from the rejected attempt.
    m_Moves.assign(static_cast<std::size_t>(MergedLength()), Move(0, 0, 0));
    CProjectionMerge merge(*this);
    switch (m_DiagonalIn) {
        case 7: merge.AlongFirstAxis(); break;
        case 5: merge.YAndZTogether(); break;
        case 2: merge.ShortestAxisLeast(); break;
        default: merge.General(); break;
    }
}

Move CBresenhamVisitor3D::Step(std::int64_t i) const {
    if (i < 0) Fail("TELV::Impl::CBresenhamVisitor3D::Step", "Step i out of range");
    if (i >= LastStep()) return Move(0, 0, 0);
    return m_Moves[static_cast<std::size_t>(i)];
}

// The printed sum equals the requested displacement once CompleteMoves has run.
void CBresenhamVisitor3D::PrintMoves() const {
    std::cout << m_Moves.size() << " Moves:\n";
    long long sx = 0, sy = 0, sz = 0;
    for (const Move& m : m_Moves) {
        std::cout << "(" << m.x << "," << m.y << "," << m.z << ")\n";
        sx += m.x; sy += m.y; sz += m.z;
    }
    std::cout << "complete = (" << sx << "," << sy << "," << sz << ")\n";
}

// Prints the moves as the merge sees them, in reordered axes and without signs, so the plane names
// match the real axes only when the order was left unchanged. After a fallback these are the
// projections of the requested case, not those the moves came from.
void CBresenhamVisitor3D::PrintProjMoves() const {
    auto print = [](const char* label, const CBresenhamVisitor2D& v) {
        std::cout << label << "\n";
        for (std::int64_t i = 0; i < v.LastStep(); ++i) {
            const Move m = v.Step(i);
            std::cout << "(" << m.x << "," << m.y << ")\n";
        }
    };
    print("Moves in XY-plane:", m_Proj12);
    print("Moves in YZ-plane:", m_Proj23);
    print("Moves in XZ-plane:", m_Proj13);
}

}  // namespace Impl
}  // namespace TELV
