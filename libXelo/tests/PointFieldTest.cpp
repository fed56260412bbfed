// Observation windows, marked points, point fields and the edge treatment of
// the point-process code.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Xelo/Algorithm/Modelling/EdgeTreatment.h"
#include "Xelo/Algorithm/Modelling/MarkedPointField.h"
#include "Xelo/Algorithm/Modelling/ObservationWindow.h"
#include "XeloMessage.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

using Xelo::CEdgeTreatment;
using Xelo::CFloatInterval;
using Xelo::CMarkedPoint;
using Xelo::CMarkedPointField;
using Xelo::CObservationWindow;
using xelotest::XeloWhat;
using Vec = std::vector<double>;

namespace {

// Expected messages are compared as whole strings, so the spelling, the spacing and the parameter
// list inside each one are part of what is checked.
const char* const c_szCtorMax =
    "CObservationWindow::CObservationWindow(long nDim, std::vector<double> max) Vector of right coordinates for window "
    "too small!";
const char* const c_szCtorMinMaxRight =
    "CObservationWindow::CObservationWindow(long nDim, std::vector<double> min, std::vector<double> max) Vector of right "
    "coordinates for window too small!";
const char* const c_szScale = "CObservationWindow::Scale Factor not positive!";

// Gives one "[min,max:size]" group per axis, so a whole window compares as one string.
// std::to_string prints six decimals: differences below about 1e-6 do not show, and tests that
// need exact values compare the doubles directly.
std::string Bounds(const CObservationWindow& w) {
    std::string s;
    for (unsigned long i = 0; i < w.Dimension(); ++i)
        s += "[" + std::to_string(w.Min(i)) + "," + std::to_string(w.Max(i)) + ":" + std::to_string(w.Size(i)) + "]";
    return s;
}

// The caller receives a raw pointer and must hand it to a field or a smart pointer. Nothing in
// these tests deletes the mark itself; after SetMark it is left to the point.
CMarkedPoint* Marked(double x, double y, double mark) {
    auto* p = new CMarkedPoint(x, y);
    p->SetMark(new TELV::CValueDouble(mark));
    return p;
}

}  // namespace

// ---- intervals and windows -------------------------------------------------------------------

TEST(XeloObservationWindow, ConstructorsAndTheirChecks) {
    // Only min > max is refused. An interval of zero width, such as [1,1], is legal, and the
    // origin window below depends on that.
    EXPECT_EQ(XeloWhat([] { CFloatInterval(2.0, 1.0); }), "CFloatInterval Min > max!");
    EXPECT_NO_THROW(CFloatInterval(1.0, 1.0));

    // With a dimension alone, each axis is [0,0]: the volume is 0 and the origin is still inside
    // because both bounds are inclusive. The comparison has no tolerance, so even 1e-300 falls
    // outside.
    const CObservationWindow origin(3);
    EXPECT_EQ(origin.Volume(), 0.0);
    EXPECT_TRUE(origin.Inside(CMarkedPoint(0.0, 0.0, 0.0)));
    EXPECT_FALSE(origin.Inside(CMarkedPoint(0.0, 0.0, 1e-300)));
    // The default window has volume 1, the value of a product without factors, not 0 as for the
    // origin window above.
    EXPECT_EQ(CObservationWindow().Volume(), 1.0);

    // The window is built through a function so that a throwing constructor runs inside the try
    // block of the loop and not while the table is being set up.
    struct Case {
        std::function<CObservationWindow()> make;
        std::string expected;  // the bounds, or the message
    };
    // Surplus coordinates are ignored: dimension 2 with {1,2,3} uses 1 and 2. The right bounds are
    // checked for length before the left ones, so {0} with {1}, where both are short, reports the
    // right vector. Equal bounds on an axis pass and give size 0.
    const Case cases[] = {
        {[] { return CObservationWindow(2, 0.0); }, "[0.000000,0.000000:0.000000][0.000000,0.000000:0.000000]"},
        {[] { return CObservationWindow(2, -1.0); },
         "CObservationWindow::CObservationWindow(long nDim, double dMax Negative range of window!"},
        {[] { return CObservationWindow(2, Vec{1.0, 2.0, 3.0}); }, "[0.000000,1.000000:1.000000][0.000000,2.000000:2.000000]"},
        {[] { return CObservationWindow(3, Vec{1.0, 2.0}); }, c_szCtorMax},
        {[] { return CObservationWindow(2, Vec{1.0, -2.0}); },
         "CObservationWindow::CObservationWindow(long nDim, std::vector<double> max) Negative range of window!"},
        {[] { return CObservationWindow(2, Vec{0.0}, Vec{1.0}); }, c_szCtorMinMaxRight},
        {[] { return CObservationWindow(2, Vec{0.0}, Vec{1.0, 1.0}); },
         "CObservationWindow::CObservationWindow(long nDim, std::vector<double> min, std::vector<double> max) Vector of "
         "left coordinates for window too small!"},
        {[] { return CObservationWindow(2, Vec{1.0, 2.0}, Vec{1.0, 1.0}); },
         "CObservationWindow::CObservationWindow(long nDim, std::vector<double> min, std::vector<double> max) Left "
         "coordinate of window smaller than right one!"},
        {[] { return CObservationWindow(2, Vec{1.0, 0.0}, Vec{1.0, 1.0}); },
         "[1.000000,1.000000:0.000000][0.000000,1.000000:1.000000]"},
    };
    for (const Case& c : cases) {
        std::string got;
        try {
            got = Bounds(c.make());
        } catch (const Xelo::CException& e) {
            // A failed construction becomes its message, so one string comparison serves both
            // outcomes. A different exception type is not caught here and fails the test.
            got = xelotest::Message(e);
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(XeloObservationWindow, InsideTestsThePointsOwnAxes) {
    const CObservationWindow w(2, 1.0);
    EXPECT_TRUE(w.Inside(CMarkedPoint(1.0, 1.0)));
    EXPECT_TRUE(w.Inside(CMarkedPoint(0.0, 0.5)));
    EXPECT_FALSE(w.Inside(CMarkedPoint(1.0000001, 0.5)));
    // The unsigned argument is a number of coordinates, not a coordinate: this is a point with the
    // single value 0.
    EXPECT_TRUE(w.Inside(CMarkedPoint(1u)));  // fewer coordinates: its own axes only
    // The first axis already fails, which settles the answer before the third coordinate is
    // compared with an axis the window lacks. In the next case the first two axes pass, so the
    // third is looked up and throws.
    EXPECT_FALSE(w.Inside(CMarkedPoint(2.0, 0.5, 0.5)));
    EXPECT_THROW(w.Inside(CMarkedPoint(0.5, 0.5, 0.5)), std::out_of_range);
}

TEST(XeloObservationWindow, MovesAndFailedChangesLeaveItAlone) {
    CObservationWindow w(1, Vec{1.0}, Vec{2.0});
    // Extend moves the upper bound only: [1,2] extended by 0.5 becomes [1,2.5], and the size
    // follows from 1 to 1.5.
    w.Extend(0.5);
    EXPECT_EQ(Bounds(w), "[1.000000,2.500000:1.500000]");

    CObservationWindow s(1, Vec{1.0}, Vec{3.0});
    const CObservationWindow before(s);
    // Scaling multiplies both bounds, so it works from the origin and not from the centre of the
    // window: [1,3] times 2 is [2,6], and the size doubles as well.
    s.Scale(2.0);
    EXPECT_EQ(Bounds(s), "[2.000000,6.000000:4.000000]");
    EXPECT_EQ(Bounds(before), "[1.000000,3.000000:2.000000]");  // the copy is independent
    EXPECT_EQ(XeloWhat([&] { s.Scale(0.0); }), c_szScale);
    // NaN compares false with everything, so a plain "factor <= 0" test would let it through. The
    // window has to refuse it, and the bounds checked next must still be those of the successful
    // scaling.
    EXPECT_EQ(XeloWhat([&] { s.Scale(std::nan("")); }), c_szScale);
    EXPECT_EQ(Bounds(s), "[2.000000,6.000000:4.000000]");

    CObservationWindow two(2, 1.0);
    // The first factor is valid and the second is not. Axis 0 must still be [0,1] afterwards, so
    // no axis may be changed before the bad factor is found.
    EXPECT_EQ(XeloWhat([&] { two.Scale(Vec{2.0, -1.0}); }), c_szScale);
    EXPECT_EQ(Bounds(two), "[0.000000,1.000000:1.000000][0.000000,1.000000:1.000000]");
    // A short factor vector surfaces as std::out_of_range, while Translate has its own dimension
    // check and message. Callers that catch only the library exception see just the second.
    EXPECT_THROW(two.Scale(Vec{2.0}), std::out_of_range);
    EXPECT_EQ(XeloWhat([&] { two.Translate(Vec{1.0}); }), "CObservationWindow::Translate Vector of wrong dimension!");

    CObservationWindow t(1, Vec{1.0}, Vec{3.0});
    t.Translate(-1.0);
    EXPECT_EQ(Bounds(t), "[0.000000,2.000000:2.000000]");

    CObservationWindow target;
    // Assignment takes over the dimension too: the target ends with three axes of length 2, hence
    // the volume 2 * 2 * 2 = 8.
    target = CObservationWindow(3, 2.0);
    EXPECT_EQ(target.Size().size(), 3u);
    EXPECT_EQ(target.Volume(), 8.0);
}

TEST(XeloObservationWindow, SizeIndexAndInvertedCopies) {
    const CObservationWindow w(2, 1.0);
    // Valid axes are 0 and 1. The two invalid indices tried here end in different exception types,
    // and both are pinned.
    EXPECT_EQ(XeloWhat([&] { w.Size(3); }), "CObservationWindow::Size Dimension of window smaler than desired one !");
    EXPECT_THROW(w.Size(2), std::out_of_range);

    CObservationWindow inverted(1, 1.0);
    // Extend takes negative amounts without complaint: the upper bound becomes 1 - 2 = -1 while
    // the lower stays 0. Copying such a window throws, because the copy goes through the interval
    // check again.
    inverted.Extend(-2.0);  // upper bound below the lower one
    EXPECT_EQ(XeloWhat([&] { CObservationWindow copy(inverted); }), "CFloatInterval Min > max!");
}

// ---- marked points ---------------------------------------------------------------------------

TEST(XeloMarkedPoint, CopiesEqualityAndMultiplicity) {
    // A new point has no mark, shown by a null pointer, and counts once. The comparison with a
    // plain vector covers the coordinates only.
    const CMarkedPoint zero(3u);
    EXPECT_EQ(zero, (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(zero.Mark(), nullptr);
    EXPECT_EQ(zero.Multiplicity(), 1u);

    std::unique_ptr<CMarkedPoint> marked(Marked(1.0, 2.0, 2.5));
    const CMarkedPoint copy(*marked);
    // Copying a point must clone its mark. The original is destroyed before the copy's mark is
    // read, so a shared pointer value would dangle there.
    EXPECT_NE(copy.Mark(), marked->Mark());
    marked.reset();
    EXPECT_EQ(copy.Mark()->Double(), 2.5);

    struct Case {
        CMarkedPoint a, b;
        bool equal;
    };
    CMarkedPoint withMark(1.0, 2.0);
    withMark.SetMark(new TELV::CValueDouble(1.0));
    // Coordinates are compared exactly and must agree in number; a mark on just one side makes
    // points differ, in either order. Each table entry holds its own copy of withMark, so the
    // equal pair shows that marks are compared by value and not by address. A NaN coordinate makes
    // a point unequal even to one built the same way.
    const Case cases[] = {
        {CMarkedPoint(1.0, 2.0), CMarkedPoint(1.0, 2.0), true},
        {CMarkedPoint(1.0, 2.0), CMarkedPoint(1.0, 2.0000000001), false},
        {withMark, CMarkedPoint(1.0, 2.0), false},
        {CMarkedPoint(1.0, 2.0), withMark, false},
        {withMark, withMark, true},
        {CMarkedPoint(std::nan(""), 2.0), CMarkedPoint(std::nan(""), 2.0), false},
        {CMarkedPoint(1.0, 2.0), CMarkedPoint(1.0, 2.0, 0.0), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.a.Equal(c.b), c.equal);

    CMarkedPoint p(0.0, 0.0);
    p.SetMultiplicity(3);
    p.DecMultiplicity();
    EXPECT_EQ(p.Multiplicity(), 2u);
    // The count goes 3, 2, 1. One is the lowest value allowed, so the third call must throw and
    // leave the count at 1; removing the last copy is up to whoever holds the point.
    p.DecMultiplicity();
    try {
        p.DecMultiplicity();
        // Reached only when the call returns normally; without it the message check in the handler
        // could be skipped unnoticed.
        ADD_FAILURE() << "nothing thrown";
    } catch (const TELV::CException& e) {
        EXPECT_EQ(std::string(e.what()), "Multiplicity less than 1, use delete instead ");
    }
    EXPECT_EQ(p.Multiplicity(), 1u);
}

TEST(XeloMarkedPoint, ValueVectorFormCarriesCoordinatesOnly) {
    CMarkedPoint p(1.5, -2.0);
    // Vectorize hands over a new value vector that the caller must free.
    std::unique_ptr<TELV::CValueVector> v(p.Vectorize());
    ASSERT_EQ(v->Size(), 2u);
    EXPECT_EQ(v->Entry(TELV::CValue_Key(1), true)->Double(), -2.0);
    CMarkedPoint q(7.0, 7.0, 7.0);
    q.SetMultiplicity(4);
    // Devectorize replaces the coordinates as a whole, so three become two, but the multiplicity
    // of 4 stays as it was.
    q.Devectorize(v.get());
    EXPECT_EQ(q, (std::vector<double>{1.5, -2.0}));
    EXPECT_EQ(q.Multiplicity(), 4u);
    TELV::CValueVector empty;
    // An empty value vector is valid input and leaves a point without coordinates. Turning that
    // back gives a vector of size 0, not a null pointer.
    q.Devectorize(&empty);
    EXPECT_TRUE(q.empty());
    std::unique_ptr<TELV::CValueVector> none(q.Vectorize());
    EXPECT_EQ(none->Size(), 0u);

    const TELV::CValueString text("a text", TELV::CString::NPOS);
    EXPECT_EQ(Xelo::ValueToStdString(&text), "a text");
}

// ---- point fields ----------------------------------------------------------------------------

TEST(XeloMarkedPointField, NewFieldNeedsItsWindow) {
    CMarkedPointField f(2, 4, false);
    // The second constructor argument is the number of cells per axis, so two axes give 4 * 4 = 16
    // cells.
    EXPECT_EQ(f.NumberCells(), 16);
    EXPECT_EQ(f.Entries(), 0u);
    EXPECT_STREQ(f.Description(), " ");
    auto* p = new CMarkedPoint(0.5, 0.5);
    EXPECT_EQ(XeloWhat([&] { f.InsertPoint(p); }), "CMarkedPointField::InsertPoint Point not in window!");
    delete p;  // a refused point stays the caller's
    f.SetWindow(CObservationWindow(2, 1.0));
    auto* q = new CMarkedPoint(0.5, 0.5, 0.5);
    // The dimension must be compared before the window test: Inside would look up a third axis for
    // this point and throw std::out_of_range instead of this message.
    EXPECT_EQ(XeloWhat([&] { f.InsertPoint(q); }),
              "CMarkedPointField::InsertPoint Dimension of point not equal to dimension of process!");
    delete q;
    EXPECT_EQ(f.Entries(), 0u);
    EXPECT_EQ(f.NumberPoints(), 0u);
}

TEST(XeloMarkedPointField, CellsOfPoints) {
    struct Case {
        Vec point;
        unsigned short cell;
    };
    // Window [0,2]^2, P = 2; the upper faces belong to the last cell of their axis.
    const Case cases[] = {
        {{0.5, 1.5}, 2}, {{1.5, 0.5}, 1}, {{0.0, 0.0}, 0}, {{1.0, 1.0}, 3},
        {{2.0, 0.0}, 1}, {{0.0, 2.0}, 2}, {{2.0, 2.0}, 3},
    };
    // With cells of width 1 the number is column + 2 * row: (0.5,1.5) gives 0 + 2 * 1 = 2 and
    // (1.5,0.5) gives 1. At (2,2) plain division would give index 2 on both axes; each is held at
    // 1, hence cell 3.
    for (const Case& c : cases) {
        CMarkedPointField f(2, 2, false);
        f.SetWindow(CObservationWindow(2, 2.0));
        auto* p = new CMarkedPoint(c.point);
        f.InsertPoint(p);
        EXPECT_EQ(f.PointsCell(c.cell).size(), 1u) << c.point[0] << "," << c.point[1];
        // p is still read here because the field keeps the inserted point. After the deletion
        // below it must not be used any more.
        EXPECT_EQ(f.FindPoint(*p), 0);
        EXPECT_TRUE(f.Exists(CMarkedPoint(c.point)));
        f.DeletePoint(CMarkedPoint(c.point));
        EXPECT_EQ(f.Entries(), 0u);
    }
    // The upper corner of the cube is held at index 2 on each axis: 2 + 3 * (2 + 3 * 2) = 26, the
    // last of the 27 cells.
    EXPECT_EQ(CMarkedPointField::CellIndex({3.0, 3.0, 3.0}, CObservationWindow(3, 3.0), 3), 26);
}

TEST(XeloMarkedPointField, MergingAndRemovingCopies) {
    for (const bool simple : {false, true}) {
        CMarkedPointField f(2, 2, simple);
        f.SetWindow(CObservationWindow(2, 2.0));
        f.InsertPoint(new CMarkedPoint(1.0, 1.0));
        f.InsertPoint(new CMarkedPoint(1.0, 1.0));
        // With the flag false, equal points are merged into one entry with multiplicity 2; with
        // true, each insertion keeps its own entry. NumberPoints adds up multiplicities and is 2
        // both ways.
        EXPECT_EQ(f.Entries(), simple ? 2u : 1u);
        EXPECT_EQ(f.NumberPoints(), 2u);
        EXPECT_EQ(f.Simple(), simple);
    }
    CMarkedPointField f(2, 2, false);
    f.SetWindow(CObservationWindow(2, 2.0));
    f.InsertPoint(new CMarkedPoint(1.0, 1.0));
    f.InsertPoint(new CMarkedPoint(1.0, 1.0));
    f.DeletePoint(CMarkedPoint(0.3, 0.3));  // not stored: nothing happens
    EXPECT_EQ(f.NumberPoints(), 2u);
    // Deleting by value takes away one copy: the entry remains with its multiplicity lowered from
    // 2 to 1.
    f.DeletePoint(CMarkedPoint(1.0, 1.0));
    EXPECT_EQ(f.PointAt(0)->Multiplicity(), 1u);
    EXPECT_EQ(f.Entries(), 1u);
    EXPECT_EQ(f.NumberPoints(), 1u);

    // A marked point is a different point from an unmarked one at the same place.
    f.InsertPoint(Marked(1.0, 1.0, 3.0));
    EXPECT_EQ(f.Entries(), 2u);
}

TEST(XeloMarkedPointField, PositionsRunCellByCell) {
    CMarkedPointField f(2, 2, false);
    f.SetWindow(CObservationWindow(2, 2.0));
    f.InsertPoint(new CMarkedPoint(1.5, 1.5));  // cell 3
    f.InsertPoint(new CMarkedPoint(0.5, 0.5));  // cell 0
    f.InsertPoint(new CMarkedPoint(0.5, 1.5));  // cell 2
    f.InsertPoint(new CMarkedPoint(1.6, 1.6));  // cell 3
    const Vec expected[] = {{0.5, 0.5}, {0.5, 1.5}, {1.5, 1.5}, {1.6, 1.6}};
    // A position counts through the cells in ascending number and, inside a cell, in order of
    // insertion. Cell 0 supplies position 0, cell 1 is empty, cell 2 supplies 1 and cell 3
    // supplies 2 and 3.
    for (unsigned long i = 0; i < 4; ++i) EXPECT_EQ(*f.PointAt(i), expected[i]) << i;
    EXPECT_EQ(f.FindPoint(CMarkedPoint(1.6, 1.6)), 3);
    // Starts at a value that is no valid position, so the check below proves that Exists wrote the
    // result.
    unsigned long position = 99;
    EXPECT_TRUE(f.Exists(CMarkedPoint(1.5, 1.5), &position));
    EXPECT_EQ(position, 2u);
    EXPECT_EQ(XeloWhat([&] { f.PointAt(4); }), "CMarkedPointField::Index2Cell Number of points smaller than position!");
    // The unsigned long selects deletion by position. Later points move down by one, so positions
    // kept from before a deletion are no longer valid.
    f.DeletePoint(1ul);
    EXPECT_EQ(*f.PointAt(1), (Vec{1.5, 1.5}));
    EXPECT_EQ(XeloWhat([&] { f.PointsCell(4); }), "CMarkedPointField::PointsCell nInd bigger than number of Cells!");
    // Far outside the window the cell formula leaves the grid.
    EXPECT_THROW(f.FindPoint(CMarkedPoint(5.0, 5.0)), std::out_of_range);
    // Inside the window, a point that is not stored gives -1 and no exception.
    EXPECT_EQ(f.FindPoint(CMarkedPoint(1.9, 0.1)), -1);

    CMarkedPointField empty(2, 2, false);
    EXPECT_EQ(XeloWhat([&] { empty.PointAt(0); }), "CMarkedPointField::Index2Cell Point field empty!");
    // With a single cell, the empty field ends in std::out_of_range and not in the message seen
    // for four cells.
    CMarkedPointField single(2, 1, false);
    EXPECT_THROW(single.PointAt(0), std::out_of_range);
}

TEST(XeloMarkedPointField, FindCoordinatesDetachAndClear) {
    CMarkedPointField f(2, 2, false);
    f.SetWindow(CObservationWindow(2, 2.0));
    f.InsertPoint(Marked(0.5, 0.5, 1.0));
    EXPECT_EQ(f.FindCoordinates({0.5, 0.5}), 0);
    // FindPoint compares the mark as well, so the unmarked point is not found, while
    // FindCoordinates looks at the place alone.
    EXPECT_EQ(f.FindPoint(CMarkedPoint(0.5, 0.5)), -1);
    EXPECT_EQ(f.FindCoordinates({0.5, 0.6}), -1);

    for (int i = 0; i < 3; ++i) f.InsertPoint(new CMarkedPoint(1.5, 1.5));
    // Three equal insertions gave one entry with multiplicity 3. Detach returns a separate point
    // that the caller owns, still showing 3, while the field's entry drops to 2. Together with the
    // marked point, 1 + 2 = 3 points remain.
    std::unique_ptr<CMarkedPoint> detached(f.Detach(1));
    EXPECT_EQ(detached->Multiplicity(), 3u);
    EXPECT_EQ(f.PointAt(1)->Multiplicity(), 2u);
    EXPECT_EQ(f.NumberPoints(), 3u);

    f.ClearPoints();
    EXPECT_EQ(f.Entries(), 0u);
    EXPECT_EQ(f.NumberPoints(), 0u);
    EXPECT_EQ(f.NumberCells(), 4);
    // Clearing removes the points but keeps the cells and the window, so insertion works again
    // without another SetWindow.
    f.InsertPoint(new CMarkedPoint(0.1, 0.1));
    EXPECT_EQ(f.Entries(), 1u);
}

TEST(XeloMarkedPointField, DeleteInCellChecks) {
    // Makes DeletePointCell callable from the test through a using declaration and inherits the
    // constructors, with no behaviour of its own.
    struct Probe : CMarkedPointField {
        using CMarkedPointField::CMarkedPointField;
        using CMarkedPointField::DeletePointCell;
    };
    Probe f(2, 2, false);
    f.SetWindow(CObservationWindow(2, 2.0));
    f.InsertPoint(new CMarkedPoint(0.5, 0.5));
    // The arguments are cell number and position within that cell. Each refused call must leave
    // the stored point in place, which the last check confirms.
    EXPECT_EQ(XeloWhat([&] { f.DeletePointCell(4, 0); }),
              "CMarkedPointField::DeletePoint nInd bigger than number of Cells!");
    EXPECT_EQ(XeloWhat([&] { f.DeletePointCell(0, 1); }), "CMarkedPointField::DeletePoint nPos bigger than size of Cell!");
    EXPECT_THROW(f.DeletePointCell(1, 0), std::out_of_range);
    EXPECT_EQ(f.Entries(), 1u);
}

TEST(XeloMarkedPointField, EqualityIgnoresOrderAndSeesMultiplicityAndMarks) {
    auto make = [](const std::vector<Vec>& points) {
        CMarkedPointField f(2, 3, false);
        f.SetWindow(CObservationWindow(2, 3.0));
        for (const Vec& p : points) f.InsertPoint(new CMarkedPoint(p));
        return f;
    };
    // The repeated point merges, so this field holds three entries but four points.
    const CMarkedPointField a = make({{0.5, 0.5}, {2.5, 1.0}, {2.5, 1.0}, {1.0, 3.0}});
    EXPECT_TRUE(a.Equal(CMarkedPointField(a)));
    EXPECT_TRUE(a.Equal(make({{1.0, 3.0}, {2.5, 1.0}, {0.5, 0.5}, {2.5, 1.0}})));
    // Both fields have three entries and four points; only the place of the doubled point differs.
    // Comparing totals would not be enough, the multiplicity of each entry has to match.
    EXPECT_FALSE(a.Equal(make({{1.0, 3.0}, {2.5, 1.0}, {0.5, 0.5}, {0.5, 0.5}})));
    EXPECT_FALSE(a.Equal(make({{1.0, 3.0}, {2.5, 1.0}, {0.5, 0.5}})));
    CMarkedPointField marked = make({{0.5, 0.5}, {2.5, 1.0}, {2.5, 1.0}});
    marked.InsertPoint(Marked(1.0, 3.0, 2.0));
    EXPECT_FALSE(a.Equal(marked));
    EXPECT_TRUE(marked.Equal(CMarkedPointField(marked)));
    EXPECT_TRUE(make({}).Equal(make({})));

    // Built with another dimension, cell count and flag on purpose: assignment must replace the
    // grid too, giving 3 * 3 = 9 cells instead of 1.
    CMarkedPointField assigned(3, 1, true);
    assigned = a;
    EXPECT_TRUE(assigned.Equal(a));
    EXPECT_EQ(assigned.NumberCells(), 9);
}

TEST(XeloMarkedPointField, WindowScaleAndTranslate) {
    CMarkedPointField f(2, 1, false);
    f.SetWindow(CObservationWindow(2, 1.0));
    f.InsertPoint(new CMarkedPoint(1.0, 1.0));
    // The point (1,1) lies outside [0,0.5]^2. The new window is refused as a whole, and the old
    // one stays in force.
    EXPECT_EQ(XeloWhat([&] { f.SetWindow(CObservationWindow(2, 0.5)); }),
              "CMarkedPointField::SetWindow Not all points in new window! Delete points outside first");
    EXPECT_EQ(f.Window().Max(0), 1.0);
    EXPECT_EQ(XeloWhat([&] { f.SetWindow(CObservationWindow(3, 2.0)); }),
              "CMarkedPointField::SetWindow Window of wrong dimension!");
    // The points are tested first: a window with fewer axes than they have
    // coordinates cannot hold them.
    EXPECT_THROW(f.SetWindow(CObservationWindow(1, 2.0)), std::out_of_range);

    // Window and points scale together, axis by axis: (1,1) becomes (2,3) and the upper bound of
    // axis 1 becomes 3, so the point still lies on the upper corner.
    f.Scale(Vec{2.0, 3.0});
    EXPECT_EQ(*f.PointAt(0), (Vec{2.0, 3.0}));
    EXPECT_EQ(f.Window().Max(1), 3.0);
    EXPECT_EQ(XeloWhat([&] { f.Scale(0.0); }), "CMarkedPointField::Scale Factor not positive!");
    EXPECT_EQ(XeloWhat([&] { f.Scale(Vec{1.0, -1.0}); }), "CMarkedPointField::Scale Factor not positive!");
    // NaN passes the field's own check and is refused by the window, as the different prefix
    // shows. The point must be unchanged afterwards, so the window has to be scaled before any
    // point is touched.
    EXPECT_EQ(XeloWhat([&] { f.Scale(std::nan("")); }), "CObservationWindow::Scale Factor not positive!");
    EXPECT_THROW(f.Scale(Vec{1.0}), std::out_of_range);
    EXPECT_EQ(*f.PointAt(0), (Vec{2.0, 3.0}));
    EXPECT_EQ(XeloWhat([&] { f.Translate(Vec{1.0}); }), "CMarkedPointField::Translate Vector of wrong dimension!");

    CMarkedPointField g(2, 2, false);
    g.SetWindow(CObservationWindow(2, 1.0));
    g.InsertPoint(new CMarkedPoint(0.5, 0.5));
    g.Translate(1.0);
    EXPECT_EQ(*g.PointAt(0), (Vec{1.5, 1.5}));
    EXPECT_EQ(g.Window().Min(0), 1.0);
    EXPECT_EQ(g.Window().Max(1), 2.0);
    // Window and point moved by the same amount, so the point's cell number stays the same and the
    // lookup still reaches it.
    EXPECT_EQ(g.FindPoint(CMarkedPoint(1.5, 1.5)), 0);
}

TEST(XeloMarkedPointField, CellCountsBeyondSixteenBitsAreRefused) {
    // 256^2 and 300^2 cells would wrap the 16-bit cell numbers.
    const char* const message = "CMarkedPointField::CMarkedPointField Number of cells not between 1 and 65535!";
    // The limit applies to the total: 256 * 256 = 65536 is one too many and 41^3 = 68921 is over
    // as well. 255 and 40 per axis are the largest values that fit in two and three dimensions.
    EXPECT_EQ(XeloWhat([&] { CMarkedPointField(2, 256, false); }), message);
    EXPECT_EQ(XeloWhat([&] { CMarkedPointField(2, 300, false); }), message);
    EXPECT_EQ(XeloWhat([&] { CMarkedPointField(3, 41, false); }), message);
    EXPECT_EQ(XeloWhat([&] { CMarkedPointField(2, 0, false); }), message);
    EXPECT_EQ(CMarkedPointField(2, 255, false).NumberCells(), 65025);
    EXPECT_EQ(CMarkedPointField(3, 40, false).NumberCells(), 64000);
}

// ---- edge treatment --------------------------------------------------------------------------

TEST(XeloEdgeTreatment, Distances) {
    struct Case {
        Vec a, b, size;
        int edge;
        double squared;
    };
    // Periodic distance uses the shorter way round on each axis: a difference of 8 in a window of
    // 10 counts as 2, so (1,1) to (9,9) gives 4 + 4 = 8. A difference of 50 in 100 is the same
    // both ways. Mode 1 gives the same result as mode 0 and ignores the three-entry size; mode 3
    // gives 0 here.
    const Case cases[] = {
        {{0, 0}, {3, 4}, {}, 0, 25.0},
        {{0, 0}, {3, 4}, {1, 1, 1}, 1, 25.0},
        {{1, 1}, {9, 9}, {10, 10}, 2, 8.0},
        {{1, 1}, {4, 5}, {10, 10}, 2, 25.0},
        {{0, 0.5}, {50, 0.5}, {100, 1}, 2, 2500.0},
        {{0.2, 5, 1}, {9.9, 5, 9}, {10, 10, 10}, 2, 0.3 * 0.3 + 4.0},
        {{1, 2}, {7, 9}, {10, 10}, 3, 0.0},
    };
    for (const Case& c : cases) {
        const auto edge = static_cast<Xelo::enEdgeTreatment>(c.edge);
        // A tolerance is needed because values such as 9.9 - 0.2 are not exact in binary floating
        // point.
        EXPECT_NEAR(CEdgeTreatment::SquaredEuclideanDistance(c.a, c.b, c.size, edge), c.squared, 1e-12);
        EXPECT_NEAR(CEdgeTreatment::EuclideanDistance(c.a, c.b, c.size, edge), std::sqrt(c.squared), 1e-12);
    }
    const auto periodic = Xelo::Periodic;
    EXPECT_EQ(XeloWhat([&] { CEdgeTreatment::EuclideanDistance({0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, periodic); }),
              "EuclideanDistance Periodic boundary only implemented for dimension 2 and 3!");
    // The squared variant reports under the same prefix as the plain one. The window size is
    // checked against the points here, whereas points of unequal length are refused even without
    // edge treatment.
    EXPECT_EQ(XeloWhat([&] { CEdgeTreatment::SquaredEuclideanDistance({0, 0, 0}, {1, 1, 1}, {2, 2}, periodic); }),
              "EuclideanDistance Window size of wrong dimension!");
    EXPECT_EQ(XeloWhat([&] { CEdgeTreatment::EuclideanDistance({0, 0}, {1, 1, 1}, {}, Xelo::NoEdgeTreatment); }),
              "EuclideanDistance Points of different size!");
}

TEST(XeloEdgeTreatment, NeighbourTables) {
    using Table = std::vector<std::vector<std::int16_t>>;
    Table plain, periodic;
    CEdgeTreatment::CalculateNeighbourTable(&plain, 2, 3, Xelo::NoEdgeTreatment);
    CEdgeTreatment::CalculateNeighbourTable(&periodic, 2, 3, Xelo::Periodic);
    ASSERT_EQ(plain.size(), 9u);
    // A row lists the eight neighbours and then the cell itself. In two dimensions dx is the slow
    // index: 0, 3, 6 are the left column, 1 and 7 lie below and above, and 2, 5, 8 are the right
    // column.
    EXPECT_EQ(plain[4], (std::vector<std::int16_t>{0, 3, 6, 1, 7, 2, 5, 8, 4}));
    EXPECT_EQ(plain[0], (std::vector<std::int16_t>{-1, -1, -1, -1, 3, -1, 1, 4, 0}));
    // Where the plain table has -1 for a missing neighbour, the periodic one wraps: the diagonal
    // neighbour (-1,-1) of cell 0 becomes (2,2), which is 2 + 3 * 2 = 8.
    EXPECT_EQ(periodic[0], (std::vector<std::int16_t>{8, 2, 5, 6, 3, 7, 1, 4, 0}));
    EXPECT_EQ(plain[8], (std::vector<std::int16_t>{4, 7, -1, 5, -1, -1, -1, -1, 8}));

    Table one;
    CEdgeTreatment::CalculateNeighbourTable(&one, 3, 1, Xelo::Periodic);
    ASSERT_EQ(one.size(), 1u);
    // With one cell per axis each step wraps back to cell 0, so all 26 neighbours and the cell
    // itself are 0.
    EXPECT_EQ(one[0], std::vector<std::int16_t>(27, 0));

    // 3-D, P = 3: dz slowest, then dy, then dx.
    Table cube;
    CEdgeTreatment::CalculateNeighbourTable(&cube, 3, 3, Xelo::NoEdgeTreatment);
    ASSERT_EQ(cube.size(), 27u);
    std::vector<std::int16_t> centre;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx || dy || dz) centre.push_back(static_cast<std::int16_t>((1 + dx) + 3 * ((1 + dy) + 3 * (1 + dz))));
    // The loop skips the centre, which belongs at the end of the row: 1 + 3 * (1 + 3 * 1) = 13.
    centre.push_back(13);
    EXPECT_EQ(cube[13], centre);
    EXPECT_EQ(cube[0][0], -1);
    // Entry 25 is the last neighbour, the step (1,1,1), which leads from cell 0 to 1 + 3 + 9 = 13.
    // Entry 0 is the step (-1,-1,-1), which leaves the grid.
    EXPECT_EQ(cube[0][25], 13);

    Table four(3);
    EXPECT_EQ(XeloWhat([&] { CEdgeTreatment::CalculateNeighbourTable(&four, 4, 2, Xelo::Periodic); }),
              " CEdgeTreatment::CalculateNeighbourTable Only implemented for dimension 2 and 3");
    // The table is resized to 2^4 = 16 rows before the dimension is refused, so after this
    // exception the caller's earlier three rows are not preserved as they were.
    EXPECT_EQ(four.size(), 16u);
}
