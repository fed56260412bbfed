// Digital lines: planar decision lists, spatial projection merging, the line
// visitors and their clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <tuple>
#include <vector>

#include "ZarnUtils/CBresenhamVisitor.h"
#include "ZarnUtils/CLineEngines.h"
#include "telvtest/ExceptionMatchers.h"

using TELV::CBresenhamVisitor;
using TELV::CBresenhamVisitorSelect;
using TELV::Impl::CBresenhamVisitor1D;
using TELV::Impl::CBresenhamVisitor2D;
using TELV::Impl::CBresenhamVisitor3D;
using TELV::Impl::CVisitPoint;
using M = TELV::CTriple<long long>;

namespace {

// Reads the moves by index, without the state of a walk, so it works on a const engine. LastStep
// is the number of moves; zero gives an empty list.
template <typename E>
std::vector<M> MovesOf(const E& e) {
    std::vector<M> out;
    for (std::int64_t i = 0; i < e.LastStep(); ++i) out.push_back(e.Step(i));
    return out;
}

// Uses up the visitor; a second walk needs Reset first. The result holds positions, whereas
// MovesOf gives differences.
std::vector<M> Walk(CBresenhamVisitor& v) {
    std::vector<M> out;
    while (v.MorePoints()) out.push_back(v.NextPoint());
    return out;
}

// The same loop for the selecting visitor, taken by its own type so that the calls are resolved on
// V.
template <typename V>
std::vector<M> WalkSel(V& v) {
    std::vector<M> out;
    while (v.MorePoints()) out.push_back(v.NextPoint());
    return out;
}

// Adding up the moves gives the end of the line relative to its start. An empty list must give
// (0,0,0), which relies on a new triple being zero.
M Sum(const std::vector<M>& moves) {
    M s;
    for (const M& m : moves) s += m;
    return s;
}


const M X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);

}  // namespace

TEST(LineEngine2D, DecisionListsAndMovesOfTheWorkedExamples) {
    struct Case {
        // In this test and the next, nb 0 allows no diagonal moves and 9 allows them in every
        // direction. 3 allows them where dx and dy have the same sign, 6 where the signs differ.
        long long dx, dy, nb;
        // Decision values, one per move; an empty list means that they are not compared for this
        // row.
        std::vector<std::int64_t> nabla;
        std::vector<M> moves;
    };
    const M D(1, 1, 0);
    // For (5,2) with diagonals the first value is 2*2 - 5 = -1. A negative value gives X and adds
    // 4, any other gives the diagonal and subtracts 6: -1, 3, -3, 1, -5. Without diagonals (3,2)
    // takes 3 + 2 = 5 moves and has the same list, with Y in place of the diagonal. For (3,3) the
    // values alternate between 0 and -6, and 0 already counts as the Y side.
    const std::vector<Case> cases = {
        {5, 2, 9, {-1, 3, -3, 1, -5}, {X, D, X, D, X}},
        {3, 2, 0, {-1, 3, -3, 1, -5}, {X, Y, X, Y, X}},
        {3, 3, 0, {0, -6, 0, -6, 0, -6}, {Y, X, Y, X, Y, X}},
        {3, 3, 9, {}, {D, D, D}},
        {3, 2, 3, {}, {D, X, D}},
        {3, -2, 3, {}, {M(1, 0, 0), M(0, -1, 0), M(1, 0, 0), M(0, -1, 0), M(1, 0, 0)}},
        {3, -2, 6, {}, {M(1, -1, 0), M(1, 0, 0), M(1, -1, 0)}},
        {3, 2, 6, {}, {X, Y, X, Y, X}},
        {-3, -3, 9, {}, {M(-1, -1, 0), M(-1, -1, 0), M(-1, -1, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy << " nb " << c.nb);
        CBresenhamVisitor2D v(c.dx, c.dy, c.nb);
        if (!c.nabla.empty()) {
            EXPECT_EQ(v.Nabla(), c.nabla);
        }
        EXPECT_EQ(MovesOf(v), c.moves);
        // One past the last move is allowed and gives the zero move; only negative indexes are
        // tested as errors.
        EXPECT_EQ(v.Step(v.LastStep()), M(0, 0, 0));
    }
}

TEST(LineEngine2D, PropertiesOverAllDirections) {
    for (long long nb : {0LL, 3LL, 6LL, 9LL})
        for (long long dx = -6; dx <= 6; ++dx)
            for (long long dy = -6; dy <= 6; ++dy) {
                CBresenhamVisitor2D v(dx, dy, nb);
                const auto moves = MovesOf(v);
                EXPECT_EQ(Sum(moves), M(dx, dy, 0)) << dx << "," << dy << " nb " << nb;
                const long long ax = std::llabs(dx), ay = std::llabs(dy);
                // Zero counts as positive here. That does no harm, because with one component zero
                // both counts below are equal.
                const bool diag = nb == 9 || (nb == 3 && (dx < 0) == (dy < 0)) || (nb == 6 && (dx < 0) != (dy < 0));
                // A diagonal move advances both axes at once, so (5,2) takes 5 moves with
                // diagonals and 7 without.
                EXPECT_EQ(v.LastStep(), diag ? std::max(ax, ay) : ax + ay) << dx << "," << dy << " nb " << nb;
                // A negative component only flips the moves, not the decision list.
                EXPECT_EQ(v.Nabla(), CBresenhamVisitor2D(ax, ay, diag ? 9 : 0).Nabla());
            }
}

TEST(LineEngine, OneDimensionalPointAndFailures) {
    CBresenhamVisitor1D n(-4);
    EXPECT_EQ(MovesOf(n), std::vector<M>(4, M(-1, 0, 0)));
    // Engines made without arguments are lines of no moves, and asking for step 0 is no error.
    EXPECT_EQ(CBresenhamVisitor1D().LastStep(), 0);
    EXPECT_EQ(CBresenhamVisitor2D().Step(0), M(0, 0, 0));
    EXPECT_EQ(CBresenhamVisitor3D().Step(0), M(0, 0, 0));

    CVisitPoint p(M(4, 5, 6));
    EXPECT_EQ(p.Steps(), 1u);
    EXPECT_TRUE(p.MorePoints());
    EXPECT_EQ(p.NextPoint(), M(4, 5, 6));
    EXPECT_FALSE(p.MorePoints());
    // Past its single point the visitor returns (0,0,0) without an exception, a value that could
    // be a real position. Callers therefore have to ask MorePoints first; Reset makes the point
    // available again.
    EXPECT_EQ(p.NextPoint(), M(0, 0, 0));
    p.Reset();
    EXPECT_TRUE(p.MorePoints());

    using telvtest::ExKind;
    // Each row gives the action and the expected kind, text and method name. The texts are
    // compared exactly: for the visitor the constructor and Reset end theirs with a line break,
    // LastStep and Step do not.
    telvtest::ExpectExceptionTable({
        {"1-D negative step", [] { CBresenhamVisitor1D(3).Step(-1); },
         {ExKind::Generic, "Step i out of range", "TELV::Impl::CBresenhamVisitor1D::Step"}},
        {"2-D negative step", [] { CBresenhamVisitor2D(3, 1, 9).Step(-1); },
         {ExKind::Generic, "Step i out of range", "TELV::Impl::CBresenhamVisitor2D::Step"}},
        {"3-D negative step", [] { CBresenhamVisitor3D(3, 1, 1, 21).Step(-1); },
         {ExKind::Generic, "Step i out of range", "TELV::Impl::CBresenhamVisitor3D::Step"}},
        {"2-D from a triple with z", [] { CBresenhamVisitor2D(M(1, 1, 1), 9); },
         {ExKind::Generic, "invalid Dimension", "TELV::Impl::CBresenhamVisitor2D::CBresenhamVisitor2D"}},
        {"2-D neighbourhood", [] { CBresenhamVisitor2D(1, 1, 12); },
         {ExKind::Generic, "invalid neighborhood behavior, only 4, 6.1, 6.2 and 8 valid",
          "TELV::Impl::CBresenhamVisitor2D::Init"}},
        {"3-D neighbourhood", [] { CBresenhamVisitor3D(1, 1, 1, 9); },
         {ExKind::Generic, "invalid neighborhood behavior, only 6, 14.1, 14.2 and 26 valid",
          "TELV::Impl::CBresenhamVisitor3D::Init"}},
        {"diagonal case 8", [] { CBresenhamVisitor3D(M(1, 1, 1), 0, 8); },
         {ExKind::Generic, "invalid diagonal, only 0 till 7 valid", "TELV::Impl::CBresenhamVisitor3D::Init"}},
        {"diagonal case -1", [] { CBresenhamVisitor3D(M(1, 1, 1), 0, -1); },
         {ExKind::Generic, "invalid diagonal, only 0 till 7 valid", "TELV::Impl::CBresenhamVisitor3D::Init"}},
        {"visitor dimension 4", [] { CBresenhamVisitor(M(0, 0, 0), M(1, 1, 1), 4, 21, true); },
         {ExKind::Generic, "invalid dimension\n", "TELV::CBresenhamVisitor::CBresenhamVisitor"}},
        {"empty visitor LastStep", [] { CBresenhamVisitor().LastStep(); },
         {ExKind::Generic, "invalid dimension", "TELV::CBresenhamVisitor::LastStep"}},
        {"empty visitor Step", [] { CBresenhamVisitor().Step(0); },
         {ExKind::Generic, "invalid dimension", "TELV::CBresenhamVisitor::Step"}},
        {"empty visitor Reset", [] { CBresenhamVisitor().Reset(); },
         {ExKind::Generic, "invalid dimension\n", "TELV::CBresenhamVisitor::Reset"}},
    });
}

TEST(LineEngine3D, WorkedExamplesOfTheMerge) {
    struct Case {
        const char* name;
        M d;
        long long nb;       // neighbourhood id, or -1 for the case-driven set-up
        long long diagCase; // used when nb is -1
        std::vector<M> moves;
    };
    // The moves add up to d: for (3,2,1) under 21, (1,1,0) + (1,0,1) + (1,1,0). Id 12 moves along
    // one axis at a time, so (2,1,1) takes 4 moves. Under 15 the line (2,2,-1) joins x and y but
    // steps z alone, because its sign differs, which makes 3 moves. The order within a list is
    // part of the expectation.
    const std::vector<Case> cases = {
        {"N6 (2,1,1)", M(2, 1, 1), 12, 0, {X, Z, Y, X}},
        {"N26 (3,2,1)", M(3, 2, 1), 21, 0, {M(1, 1, 0), M(1, 0, 1), M(1, 1, 0)}},
        {"N26 (3,-2,1)", M(3, -2, 1), 21, 0, {M(1, -1, 0), M(1, 0, 1), M(1, -1, 0)}},
        {"N14.1 (2,2,-1)", M(2, 2, -1), 15, 0, {M(1, 1, 0), M(0, 0, -1), M(1, 1, 0)}},
        {"N14.2 (1,2,1)", M(1, 2, 1), 18, 0, {M(1, 1, 1), M(0, 1, 0)}},
        {"case 2 (3,2,1)", M(3, 2, 1), -1, 2, {X, Y, M(1, 1, 1), X}},
        {"case 4 (3,2,2)", M(3, 2, 2), -1, 4, {M(1, 1, 1), X, M(1, 1, 1)}},
        {"N26 (2,2,2)", M(2, 2, 2), 21, 0, {M(1, 1, 1), M(1, 1, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor with a third argument takes the diagonal case directly, and the 0 before
        // it is not used as a neighbourhood id.
        const CBresenhamVisitor3D v = c.nb >= 0 ? CBresenhamVisitor3D(c.d, c.nb) : CBresenhamVisitor3D(c.d, 0, c.diagCase);
        EXPECT_EQ(MovesOf(v), c.moves);
        // These lines must come from the merge rules themselves, without the completion.
        EXPECT_TRUE(v.MergedExactly());
    }
}

TEST(LineEngine3D, AxisOrderAndDiagonalCase) {
    struct Case {
        M d;
        long long nb;
        // Convert names the original axis, counted from 1, for each sorted component, and delta
        // holds the sizes without sign. (1,5,2) sorts to (5,2,1), taken from axes 2, 3, 1. Equal
        // sizes keep their order, as (2,2,-1) shows.
        M convert, delta;
        long long diagCase;
        // The diagonal case decides the count for equal deltas: (2,2,1) needs 2 moves in case 7,
        // where all axes can move together, but 3 in case 1, where the third moves alone.
        long long moves;
    };
    const std::vector<Case> cases = {
        {M(1, 5, 2), 21, M(2, 3, 1), M(5, 2, 1), 7, 5},
        {M(2, 2, -1), 15, M(1, 2, 3), M(2, 2, 1), 1, 3},
        {M(2, 2, 1), 15, M(1, 2, 3), M(2, 2, 1), 7, 2},
        {M(-2, 1, 1), 18, M(1, 2, 3), M(2, 1, 1), 0, 4},
    };
    for (const Case& c : cases) {
        const CBresenhamVisitor3D v(c.d, c.nb);
        EXPECT_EQ(v.Convert(), c.convert);
        EXPECT_EQ(v.Delta(), c.delta);
        EXPECT_EQ(v.DiagonalCase(), c.diagCase);
        EXPECT_EQ(v.LastStep(), c.moves);
    }
    // N14.2 with a sign code 3 steps like N6.
    EXPECT_EQ(MovesOf(CBresenhamVisitor3D(M(-2, 1, 1), 18)), MovesOf(CBresenhamVisitor3D(M(-2, 1, 1), 12)));
}

// Every direction in [-6, 6]^3 under every neighbourhood: the moves are unit
// moves of the neighbourhood, add up to the difference, and their number is
// the count of the diagonal case wherever the merge rules succeed. Lines the
// merge cannot finish are completed (counted separately so that a change in
// their number shows).
TEST(LineEngine3D, PropertiesOverAllDirections) {
    // Expected number of moves from the sorted sizes. Case 0 has no joint moves, so the sizes add
    // up. Case 1 joins p with q only: (2,2,1) gives 2 + 1 = 3. Case 7 can join all three, so the
    // largest, p, is enough. The value -1 for other cases can equal no real count, so an
    // unexpected case fails the test.
    auto count = [](const CBresenhamVisitor3D& v) {
        const M d = v.Delta();
        const long long p = d.x, q = d.y, r = d.z;
        switch (v.DiagonalCase()) {
            case 0: return p + q + r;
            case 1: return std::max(p, q) + r;
            case 3: return std::max(p + r, q);
            case 6: return (q < p && q < r) ? p + r - q : std::max({p, q, r});
            case 7: return p;
            default: return -1LL;
        }
    };
    // Reading a key that was never counted creates it with 0, which the checks after the loops
    // rely on.
    std::map<long long, int> completed;
    for (long long nb : {12LL, 15LL, 18LL, 21LL})
        for (long long x = -6; x <= 6; ++x)
            for (long long y = -6; y <= 6; ++y)
                for (long long z = -6; z <= 6; ++z) {
                    const CBresenhamVisitor3D v(x, y, z, nb);
                    const auto moves = MovesOf(v);
                    SCOPED_TRACE(::testing::Message() << "(" << x << "," << y << "," << z << ") nb " << nb);
                    // ASSERT ends the test at the first bad line; there are 4 * 13^3 = 8788 of
                    // them, and later messages would bury the first. The end point must be right
                    // whether or not the line was completed.
                    ASSERT_EQ(Sum(moves), M(x, y, z));
                    for (const M& m : moves) {
                        ASSERT_TRUE(std::llabs(m.x) <= 1 && std::llabs(m.y) <= 1 && std::llabs(m.z) <= 1);
                        // A zero move would leave the sum correct but visit a position twice.
                        ASSERT_NE(m, M(0, 0, 0));
                        if (nb == 12) {
                            ASSERT_EQ(std::llabs(m.x) + std::llabs(m.y) + std::llabs(m.z), 1);
                        }
                    }
                    // A completed line may have another number of moves, so the formula is applied
                    // only to the others.
                    if (v.MergedExactly()) {
                        ASSERT_EQ(v.LastStep(), count(v));
                    } else {
                        ++completed[nb];
                    }
                    if (nb == 12) {
                        ASSERT_TRUE(v.MergedExactly());
                    }
                    // With every diagonal allowed the longest component alone sets the length, for
                    // example 6 for (6,-3,2).
                    if (nb == 21) {
                        ASSERT_EQ(v.LastStep(), std::max({std::llabs(x), std::llabs(y), std::llabs(z)}));
                    }
                }
    EXPECT_EQ(completed[12], 0);
    EXPECT_EQ(completed[21], 0);
    // Only printed here; the next test holds these two numbers fixed.
    std::cout << "completed lines: N14.1 " << completed[15] << ", N14.2 " << completed[18] << "\n";
}

// How many lines each set-up leaves to the completion: the merge rules of the
// box cases decide it, so a rule that writes a wrong move (which the
// completion then repairs) changes the count.
TEST(LineEngine3D, MergeLeavesTheKnownNumberOfLinesToCompletion) {
    struct ByNeighbourhood { long long nb; int completed; };
    // Expected counts out of 13^3 = 2197 directions for each id. An intended change to the merge
    // rules has to update them.
    for (const ByNeighbourhood& c : std::vector<ByNeighbourhood>{{12, 0}, {15, 12}, {18, 20}, {21, 0}}) {
        int completed = 0;
        for (long long x = -6; x <= 6; ++x)
            for (long long y = -6; y <= 6; ++y)
                for (long long z = -6; z <= 6; ++z) completed += !CBresenhamVisitor3D(x, y, z, c.nb).MergedExactly();
        EXPECT_EQ(completed, c.completed) << "neighbourhood " << c.nb;
    }
    // Every box case over the directions in [0, 8]^3.
    const int byCase[8] = {0, 4, 42, 14, 90, 36, 20, 0};
    for (long long dc = 0; dc < 8; ++dc) {
        int completed = 0;
        for (long long x = 0; x <= 8; ++x)
            for (long long y = 0; y <= 8; ++y)
                for (long long z = 0; z <= 8; ++z) {
                    const CBresenhamVisitor3D v(M(x, y, z), 0, dc);
                    // Completed lines are included: the count may be above zero, but the end point
                    // must still be right.
                    ASSERT_EQ(Sum(MovesOf(v)), M(x, y, z)) << "case " << dc;
                    completed += !v.MergedExactly();
                }
        EXPECT_EQ(completed, byCase[dc]) << "box case " << dc;
    }
}

TEST(LineEngine3D, KnownShortOrRejectedDirectionsAreCompleted) {
    // diagCase is used only where nb is -1; in the other rows its -1 is a filler that is not
    // passed on.
    struct Case { M d; long long nb; long long diagCase; };
    for (const Case& c : std::vector<Case>{{M(-2, -1, 6), 15, -1}, {M(-5, -6, 2), 18, -1},
                                           {M(6, 3, 2), -1, 2}, {M(6, 5, 2), -1, 5}}) {
        const CBresenhamVisitor3D v = c.nb >= 0 ? CBresenhamVisitor3D(c.d, c.nb) : CBresenhamVisitor3D(c.d, 0, c.diagCase);
        EXPECT_EQ(Sum(MovesOf(v)), c.d);
        // Guards the choice of examples: if the merge handled one of these exactly, the completion
        // would no longer be tested by it.
        EXPECT_FALSE(v.MergedExactly());
    }
}

TEST(LineVisitor, WalksOfTheWorkedExamples) {
    // The last three arguments are the dimension, the neighbourhood and whether the two end points
    // are part of the walk.
    CBresenhamVisitor v(M(0, 0, 0), M(4, 2, 0), 2, 9, true);
    const std::vector<M> all = {M(0, 0, 0), M(1, 1, 0), M(2, 1, 0), M(3, 2, 0), M(4, 2, 0)};
    EXPECT_EQ(Walk(v), all);
    v.Reset();
    EXPECT_EQ(Walk(v), all);

    CBresenhamVisitor inner(M(0, 0, 0), M(4, 2, 0), 2, 9, false);
    const std::vector<M> mid(all.begin() + 1, all.end() - 1);
    // Asking twice gives the same point: TestNextPoint looks ahead without advancing, so the walk
    // after it is still whole.
    EXPECT_EQ(inner.TestNextPoint(), M(1, 1, 0));
    EXPECT_EQ(inner.TestNextPoint(), M(1, 1, 0));
    EXPECT_EQ(Walk(inner), mid);
    inner.Reset();
    EXPECT_EQ(Walk(inner), mid);

    // A line of no length still yields its one point, although empty() is true and Steps() is 0.
    // Both count moves and not points, so a loop has to go by MorePoints.
    CBresenhamVisitor same(M(2, 2, 2), M(2, 2, 2), 3, 21, true);
    EXPECT_EQ(Walk(same), std::vector<M>{M(2, 2, 2)});
    EXPECT_TRUE(same.empty());
    EXPECT_EQ(same.Steps(), 0u);

    CBresenhamVisitor sameEx(M(2, 2, 2), M(2, 2, 2), 3, 21, false);
    EXPECT_EQ(Walk(sameEx), std::vector<M>{});
    // Leaving out both ends takes 2 from the number of moves: 0 - 2 = -2 here, and 1 - 2 = -1 for
    // neighbouring points. Steps() returns the same value as unsigned, a huge number, so it is no
    // loop limit for such lines.
    EXPECT_EQ(sameEx.LastStep(), -2);
    EXPECT_EQ(sameEx.Steps(), static_cast<std::uint64_t>(-2));
    CBresenhamVisitor adjEx(M(2, 2, 2), M(3, 2, 2), 3, 21, false);
    EXPECT_EQ(Walk(adjEx), std::vector<M>{});
    EXPECT_EQ(adjEx.LastStep(), -1);

    // Dimension 2 ignores z: the walk stays in the start's plane.
    CBresenhamVisitor flat(M(0, 0, 5), M(3, 1, 9), 2, 9, true);
    for (const M& p : Walk(flat)) EXPECT_EQ(p.z, 5);

    M pos(0, 0, 0);
    CBresenhamVisitor diag(M(0, 0, 0), M(1, 1, 0), 2, 9, true);
    // This form of Step also keeps a running offset: the move (1,1,0) adds 1 for x and 512 for y,
    // giving 513, and pos is advanced by the same move.
    EXPECT_EQ(diag.Step(0, 1, 512, pos), 513);
    EXPECT_EQ(pos, M(1, 1, 0));

    // From a direction and a length (rounded half away from zero).
    CBresenhamVisitor dirLen(M(1, 1, 1), TELV::CTriple<double>(0.5, -0.25, 0.0), 5.0, 3, 21, true);
    const auto pts = Walk(dirLen);
    EXPECT_EQ(pts.back(), M(4, 0, 1));  // (1,1,1) + (2.5 -> 3, -1.25 -> -1, 0)

    // The case-driven form starts at the origin.
    CBresenhamVisitor byCase(M(3, 2, 2), 4);
    EXPECT_EQ(Walk(byCase).back(), M(3, 2, 2));
}

TEST(LineVisitor, SelectionClipsToTheFirstStretchInside) {
    // The line starts left of the image and ends right of it, so both ends have to be clipped.
    CBresenhamVisitorSelect s(M(-3, 1, 0), M(5, 1, 0), 2, 9, true);
    EXPECT_EQ(WalkSel(s), std::vector<M>{M(0, 0, 0)});  // before clipping: the origin alone
    s.SetImageSize(M(4, 4, 1));
    // Of x = -3..5 the part 0..3 lies inside the image: 4 points, so 3 moves.
    EXPECT_EQ(s.LastStep(), 3);
    EXPECT_EQ(WalkSel(s), (std::vector<M>{M(0, 1, 0), M(1, 1, 0), M(2, 1, 0), M(3, 1, 0)}));
    s.SetImageSize(M(100, 100, 1));  // no new clipping
    EXPECT_EQ(s.LastStep(), 3);
    EXPECT_EQ(WalkSel(s).size(), 4u);

    CBresenhamVisitorSelect never(M(-5, -5, 0), M(-1, -2, 0), 2, 9, true);
    never.SetImageSize(M(4, 4, 1));
    // A line that misses the image is marked empty, yet walking it still gives one point, the
    // line's own end outside the image. Ask empty() before using points of a selection.
    EXPECT_TRUE(never.empty());
    EXPECT_EQ(WalkSel(never), std::vector<M>{M(-1, -2, 0)});

    // A line that leaves and would re-enter is not followed further.
    CBresenhamVisitorSelect out(M(0, 0, 0), M(6, 0, 0), 1, 0, true);
    // In one dimension x = 0..6 is cut at the image width 3, so the walk ends at 2.
    out.SetImageSize(M(3, 1, 1));
    EXPECT_EQ(WalkSel(out).back(), M(2, 0, 0));
}

TEST(LineEngine, DiagnosticPrinters) {
    ::testing::internal::CaptureStdout();
    // Capturing has to start before the print and ends when the text is fetched. For (2,1) the
    // first decision value is 2*1 - 2 = 0, which gives the diagonal, and the next is -2, which
    // gives the x move.
    CBresenhamVisitor2D(2, 1, 9).PrintSteps();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "0. (1,1,0)\n1. (1,0,0)\n");

    ::testing::internal::CaptureStdout();
    // The closing line is the sum of the moves, so it must repeat the direction the engine was
    // built with.
    CBresenhamVisitor3D(M(2, 1, 1), 12).PrintMoves();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "4 Moves:\n(1,0,0)\n(0,0,1)\n(0,1,0)\n(1,0,0)\ncomplete = (2,1,1)\n");

    ::testing::internal::CaptureStdout();
    // The heading of a plane is printed even if it has no moves, as for YZ here.
    CBresenhamVisitor3D(M(1, 1, 0), 21).PrintProjMoves();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Moves in XY-plane:\n(1,1)\nMoves in YZ-plane:\nMoves in XZ-plane:\n(1,0)\n");
}
