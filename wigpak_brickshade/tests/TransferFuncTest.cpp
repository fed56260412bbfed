// The transfer function: sampling (against numpy's interpolation), the
// mouse rules of the curve editor, the page's signals, and colour-table
// files (round trip, read by python's XML parser, bad files refused).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <random>
#include <sstream>

#include <QtCore/QFileInfo>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

#include "EditorTestUtil.h"
#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueMap.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/FullDisk.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"
#include "wigpak_brickshade/Editors/CTransferFuncPage.h"
#include "wigpak_brickshade/Editors/CTransferFuncWidget.h"
#include "wigpak_brickshade/Editors/ColorTableFile.h"

// Lets the blend mode travel in a QVariant, which is how QSignalSpy stores signal arguments and
// how they are read back below. The macro specialises a Qt template, so it has to stand outside
// the namespaces.
Q_DECLARE_METATYPE(Kalo::EnBlendMode)

namespace transferfunctest {

using namespace Kalo;
using editortest::Firsts;

namespace {

constexpr int kLeft = 16, kTop = 3;  // the plot's top-left corner in the widget

// Turns plot coordinates into widget coordinates: At(100, 155) is the widget pixel (116, 158). In
// the plot x is the density and y runs downwards, so y 255 is the bottom and stands for byte 0.
QPoint At(int x, int y) { return {kLeft + x, kTop + y}; }

// The bytes of one channel of a table.
std::vector<int> ChannelOf(const TTable& table, int channel) {
    // A table holds four bytes for each of the 256 densities. ChannelByte() gives the channel's
    // place within such a group, so the loop steps through the table in fours from there.
    std::vector<int> out;
    for (int i = 0; i < 256; ++i) out.push_back(table[4 * i + ChannelByte(channel)]);
    return out;
}

CTransferFunction WithRed(const TCtrlPoints& red) {
    CTransferFunction f;
    // The default end points have to go first, or they would mix with the points given. Add() then
    // puts the points in through the ordering rule, while the other three channels keep their
    // default curves.
    f.Points(CHANNEL_RED).clear();
    for (const TCtrlPoint& p : red) f.Add(p, CHANNEL_RED);
    return f;
}

// ---------------------------------------------------------------------------
// Sampling

TEST(TransferFunctionSampling, EdgeCases) {
    struct Case {
        const char* name;
        TCtrlPoints red;
        std::vector<std::pair<int, int>> expected;  // density, red byte
    };
    // A byte is 255 - y, interpolated and cut to a whole number. With the knee at 128, density 64
    // gives 255 * 64 / 128 = 127.5, so 127. On the flat line y 128 gives 127 everywhere.
    const Case cases[] = {
        {"defaults are the identity", {{0, 255}, {255, 0}}, {{0, 0}, {1, 1}, {64, 64}, {200, 200}, {255, 255}}},
        {"a knee at 128", {{0, 255}, {128, 0}, {255, 0}}, {{64, 127}, {128, 255}, {200, 255}, {0, 0}}},
        {"points one density apart", {{0, 255}, {1, 0}, {255, 0}}, {{0, 0}, {1, 255}, {2, 255}}},
        // The later of two points at x 100 gives the byte there and ends and
        // starts the segments on both sides.
        {"equal x, the later counts", {{0, 255}, {100, 0}, {100, 155}, {255, 0}},
         {{100, 100}, {50, 50}, {178, 178}}},
        {"flat line", {{0, 128}, {255, 128}}, {{0, 127}, {77, 127}, {255, 127}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTable table;
        WithRed(c.red).Sample(table);
        const std::vector<int> red = ChannelOf(table, CHANNEL_RED);
        for (auto [density, byte] : c.expected) EXPECT_EQ(red[density], byte) << "density " << density;
        // The channels that were not set must still come out as the identity, which shows that
        // sampling red writes into no other channel's bytes.
        for (int channel : {CHANNEL_GREEN, CHANNEL_BLUE, CHANNEL_ALPHA})
            for (int i = 0; i < 256; ++i) ASSERT_EQ(ChannelOf(table, channel)[i], i);
    }
}

TEST(TransferFunctionSampling, AgreesWithNumpyInterpolation) {
    TELV_REQUIRE_PYTHON("numpy");
    // Random channels with end points, interior points in any order and
    // some repeated densities; numpy gets them as added and keeps the last
    // point of each density (the rule of equal x).
    std::mt19937 random(72);
    // The seed is fixed and mt19937 yields the same numbers on every platform, so a failing list
    // comes back on the next run.
    std::vector<TCtrlPoints> channels;
    std::ostringstream args;
    for (int k = 0; k < 12; ++k) {
        CTransferFunction f;
        // A reference into the function itself: the list grows and is reordered with each Add()
        // below, and the loop reads its current size and contents through it.
        TCtrlPoints& points = f.Points(CHANNEL_ALPHA);
        points = {{0, static_cast<int>(random() % 256)}, {255, static_cast<int>(random() % 256)}};
        const int n = 1 + static_cast<int>(random() % 12);
        for (int j = 0; j < n; ++j) {
            // In every third channel, from the second interior point on, the density is copied
            // from a point already in the list. The j > 0 condition also keeps the modulus above
            // zero: before the first Add() the list has two points, and size() - 2 would be 0.
            const int x = (k % 3 == 0 && j > 0) ? points[2 + (random() % (points.size() - 2))].x
                                                 : static_cast<int>(random() % 256);
            f.Add({x, static_cast<int>(random() % 256)}, CHANNEL_ALPHA);
        }
        channels.push_back(points);
        for (const TCtrlPoint& p : points) args << p.x << "," << p.y << " ";
        // A semicolon follows the last channel too, so the script's split() yields an empty piece
        // at the end, which its [:-1] drops.
        args << ";";
    }
    // The script prints one line of 256 numbers per channel. It flips y to 255 - y before
    // interpolating and truncates afterwards, the same order of steps as the sampling, so that
    // fractions such as 127.5 end on the same byte.
    const auto result = telvtest::RunPython(R"(
import sys
import numpy as np
for channel in sys.argv[1].split(";")[:-1]:
    last = {}
    for p in channel.split():
        x, y = map(int, p.split(","))
        last[x] = y
    xs = np.array(sorted(last), dtype=float)
    ys = np.array([last[x] for x in sorted(last)], dtype=float)
    print(" ".join(str(int(v)) for v in np.trunc(np.interp(np.arange(256), xs, 255 - ys))))
)",
                                            {args.str()});
    // Without a clean exit the lines below would be missing or incomplete, so the test stops here
    // and shows what python printed.
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    for (const TCtrlPoints& points : channels) {
        TTable table(1024);
        // Samples the stored list directly, without a CTransferFunction around it. The table is
        // created with its full 256 * 4 = 1024 bytes beforehand.
        SampleChannel(points, ChannelByte(CHANNEL_ALPHA), table);
        std::string line;
        // The output lines come in the order in which the channels were passed, so one line is
        // taken per channel.
        std::getline(lines, line);
        std::istringstream values(line);
        std::vector<int> expected{std::istream_iterator<int>(values), std::istream_iterator<int>()};
        EXPECT_EQ(ChannelOf(table, CHANNEL_ALPHA), expected);
    }
}

TEST(TransferFunctionSampling, InsertionKeepsTheOrderOfEqualDensities) {
    CTransferFunction f;
    TCtrlPoints& red = f.Points(CHANNEL_RED);
    // Starting from the default ends (0, 255) and (255, 0), a new point lands behind the points of
    // its own density: (100, 3) after (100, 1), and (255, 4) even after the right end point.
    for (TCtrlPoint p : {TCtrlPoint{100, 1}, TCtrlPoint{50, 2}, TCtrlPoint{100, 3}, TCtrlPoint{255, 4}})
        f.Add(p, CHANNEL_RED);
    EXPECT_EQ(red, (TCtrlPoints{{0, 255}, {50, 2}, {100, 1}, {100, 3}, {255, 0}, {255, 4}}));
}

// The ordering rule, written out as the step-by-step insertion sort: from
// the third point on, each point moves left past points of greater x, never
// before the first point.
TCtrlPoints InsertionSorted(TCtrlPoints points) {
    // Starting at 2 and never going below slot 1 leaves the first point where it is, even if it is
    // not the smallest. Densities 5, 9, 3 become 5, 3, 9: the 3 passes the 9 and stops before the
    // 5.
    for (std::size_t i = 2; i < points.size(); ++i) {
        const TCtrlPoint p = points[i];
        std::size_t j = i;
        // The comparison is strict, so a point stops behind one of equal density and the order of
        // equals is kept.
        for (; j > 1 && points[j - 1].x > p.x; --j) points[j] = points[j - 1];
        points[j] = p;
    }
    return points;
}

TEST(TransferFunctionSampling, SortingFollowsTheInsertionRule) {
    std::mt19937 random(20261219);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // Few distinct densities, so that many points share one; y tells
        // equal points apart. Some lists start unsorted or with a first point
        // that is not the smallest.
        const int n = static_cast<int>(random() % 40);
        const int densities = 1 + static_cast<int>(random() % 12);
        TCtrlPoints points;
        for (int i = 0; i < n; ++i)
            points.push_back({static_cast<int>(random() % densities) * 20, static_cast<int>(random() % 256)});
        TCtrlPoints sorted = points;
        SortPoints(sorted);
        EXPECT_EQ(sorted, InsertionSorted(points));

        // Adding a list at once gives what adding its points one by one gives.
        CTransferFunction one, all;
        // The point at 120 lies on the grid of multiples of 20 used for the random densities, so
        // added points can also tie with one that was there before.
        one.Points(CHANNEL_GREEN) = {{0, 255}, {120, 4}, {255, 0}};
        all.Points(CHANNEL_GREEN) = one.Points(CHANNEL_GREEN);
        for (const TCtrlPoint& p : points) one.Add(p, CHANNEL_GREEN);
        // The overload for a whole list has to give the same order as the single calls, ties
        // included, although it may sort just once.
        all.Add(points, CHANNEL_GREEN);
        EXPECT_TRUE(one == all);
    }
    // A refused point ends the list: the points before it stay, sorted.
    CTransferFunction f;
    // The added list holds 300 in third place. (90, 1) and (10, 2) are taken and end up sorted
    // between the ends, 300 throws, and (5, 4) behind it is never reached.
    f.Points(CHANNEL_RED) = {{0, 255}, {255, 0}};
    telvtest::CaptureStderr([&] {
        EXPECT_ANY_THROW(f.Add(TCtrlPoints{{90, 1}, {10, 2}, {300, 3}, {5, 4}}, CHANNEL_RED));
    });
    EXPECT_EQ(f.Points(CHANNEL_RED), (TCtrlPoints{{0, 255}, {10, 2}, {90, 1}, {255, 0}}));
}

// A colour table of 100,000 control points in random order loads in well
// under a second (the insertion sort after every point took seconds).
TEST(TransferFunctionSampling, ManyControlPointsLoadQuickly) {
    std::mt19937 random(7);
    CTransferFunction big;
    TCtrlPoints& red = big.Points(CHANNEL_RED);
    red = {{0, 255}};
    for (int i = 0; i < 100000; ++i)
        red.push_back({1 + static_cast<int>(random() % 254), static_cast<int>(random() % 256)});
    red.push_back({255, 0});
    TTable table(1024);
    // The points were written straight into the list, so they reach the map unsorted and the
    // loading has to do the sorting. The zero-filled table just completes the map, since the
    // points are read from their own entry.
    const std::unique_ptr<TELV::CValueMap> map = ColorTableToMap(big, table);

    const auto start = std::chrono::steady_clock::now();
    // Moving points one by one would take about n * n / 4 steps for random order, some 2.5 billion
    // for 100,000 points, so a quadratic sort would show in this time.
    const CTransferFunction loaded = ControlPointsFromMap(*map);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
    // Ascending x, points of equal x in file order (ordered by x and position).
    std::vector<std::pair<int, std::size_t>> order;
    // Begins at 1 because the first point keeps its place. Pairing the density with the position
    // makes each key unique, so the plain std::sort gives the order a stable sort would give.
    for (std::size_t i = 1; i < red.size(); ++i) order.push_back({red[i].x, i});
    std::sort(order.begin(), order.end());
    TCtrlPoints expected{red[0]};
    for (const auto& [x, i] : order) expected.push_back(red[i]);
    EXPECT_EQ(loaded.Points(CHANNEL_RED), expected);
    // A channel the test did not fill comes back from the map with its two default end points.
    EXPECT_EQ(loaded.Points(CHANNEL_BLUE), (TCtrlPoints{{0, 255}, {255, 0}}));
}

// ---------------------------------------------------------------------------
// The widget's operations and errors

class TransferFuncWidget : public editortest::App {};

TEST_F(TransferFuncWidget, RefusedCallsChangeNothing) {
    CTransferFuncWidget w;
    w.SetChannelMode(CHANNEL_GREEN);
    // A copy, taken after the channel was chosen, to compare with once all the refused calls are
    // done.
    const CTransferFunction before = w.Function();
    telvtest::ExpectExceptionTable({
        {"points of no channel", [&] { w.GetCtrlPoint(3); },
         {telvtest::ExKind::Generic, "Invalid channel.", "CTransferFuncWidget::GetCtrlPoint"}},
        {"current channel none", [&] { w.SetChannelMode(16); },
         {telvtest::ExKind::Generic, "Unknown channel", "CTransferFuncWidget::SetChannelMode"}},
        {"point of no channel", [&] { w.SetCtrlPoint({5, 5}, 0); },
         {telvtest::ExKind::Generic, "Unsupported channel mode", "CTransferFuncWidget::SetCtrlPoint"}},
    });
    // The failed SetChannelMode(16) must leave the earlier choice in force instead of clearing it.
    EXPECT_EQ(w.ChannelMode(), CHANNEL_GREEN);
    struct OutOfRange {
        TCtrlPoint p;
        const char* line;
    };
    // One value just past the upper end of the density and one just below the lower end of the
    // height.
    for (const OutOfRange& c : {OutOfRange{{256, 0}, "(256,0)"}, OutOfRange{{0, -1}, "(0,-1)"}}) {
        const std::string err = telvtest::CaptureStderr([&] {
            EXPECT_TELV_THROW(w.SetCtrlPoint(c.p, CHANNEL_RED), Generic, "Point out of bounds.");
        });
        // The coordinates appear only in the line on the error stream; the exception text leaves
        // them out.
        EXPECT_EQ(err, std::string("CTransferFuncWidget::SetCtrlPoint: Point out of bounds: ") + c.line + "\n");
        EXPECT_TRUE(w.isEnabled());  // enabled again after the failed insertion
    }
    EXPECT_TRUE(w.Function() == before);
}

// One gesture on the widget: a press, moves with the button held, a release.
struct Step {
    enum Kind { PRESS, MOVE, RELEASE } kind;
    QPoint pos;
    // Used by presses and releases; the replay below sends moves without it.
    Qt::MouseButton button = Qt::LeftButton;
};

// A case replays its steps on a fresh widget. When changes is 0, the table must also be byte for
// byte the same, even if the points have moved.
struct MouseCase {
    const char* name;
    TCtrlPoints start;  // red channel before
    std::vector<Step> steps;
    TCtrlPoints expected;
    int changes;  // SignalChange emissions
};

TEST_F(TransferFuncWidget, MouseEditingRules) {
    using S = Step;
    // On this line y is 255 - x, so At(100, 155) lies exactly on the curve.
    const TCtrlPoints diag{{0, 255}, {255, 0}};
    const TCtrlPoints flat{{0, 128}, {255, 128}};
    // Two interior points, so that a drag can run into an interior neighbour on one side and an
    // end point on the other.
    const TCtrlPoints three{{0, 255}, {100, 155}, {150, 100}, {255, 0}};
    // The counts follow from when the signal is sent. A left press adds or picks silently and the
    // release sends; a right press that deletes sends at once, and its release sends again, which
    // makes 2. A left press without a release therefore counts 0, even after a move.
    const MouseCase cases[] = {
        // Adding: within 3 pixels of the line through the press's neighbours.
        {"press on the curve adds a point", diag, {{S::PRESS, At(100, 155)}, {S::RELEASE, At(100, 155)}},
         {{0, 255}, {100, 155}, {255, 0}}, 1},
        {"3 pixels below a flat curve adds", flat, {{S::PRESS, At(100, 131)}, {S::RELEASE, At(100, 131)}},
         {{0, 128}, {100, 131}, {255, 128}}, 1},
        {"4 pixels above a flat curve does not", flat, {{S::PRESS, At(100, 124)}, {S::RELEASE, At(100, 124)}}, flat, 1},
        // Near the line through its neighbours, outside the pick square of
        // the point already at that density.
        {"a density already taken adds nothing", {{0, 255}, {100, 50}, {255, 0}}, {{S::PRESS, At(100, 155)}},
         {{0, 255}, {100, 50}, {255, 0}}, 0},
        {"a new point is not dragged by the same press", diag,
         {{S::PRESS, At(100, 155)}, {S::MOVE, At(120, 40)}, {S::RELEASE, At(120, 40)}},
         {{0, 255}, {100, 155}, {255, 0}}, 1},
        // Picking, seen through a right press that deletes what it picks:
        // the pick square reaches 9 pixels right of and below a point, 6 left and above.
        {"8 right picks", three, {{S::PRESS, At(100, 155) + QPoint(8, 0), Qt::RightButton}},
         {{0, 255}, {150, 100}, {255, 0}}, 1},
        {"9 right and 9 below picks", three, {{S::PRESS, At(100, 155) + QPoint(9, 9), Qt::RightButton}},
         {{0, 255}, {150, 100}, {255, 0}}, 1},
        {"10 right misses", three, {{S::PRESS, At(100, 155) + QPoint(10, 0), Qt::RightButton}}, three, 0},
        {"6 left and above picks", three, {{S::PRESS, At(100, 155) + QPoint(-6, -6), Qt::RightButton}},
         {{0, 255}, {150, 100}, {255, 0}}, 1},
        {"7 left misses", three, {{S::PRESS, At(100, 155) + QPoint(-7, 0), Qt::RightButton}}, three, 0},
        {"right press on an end point keeps it", three, {{S::PRESS, At(0, 255), Qt::RightButton}}, three, 0},
        {"right press and release emit twice", three,
         {{S::PRESS, At(150, 100), Qt::RightButton}, {S::RELEASE, At(150, 100), Qt::RightButton}},
         {{0, 255}, {100, 155}, {255, 0}}, 2},
        // Dragging.
        {"drag an interior point", three,
         {{S::PRESS, At(100, 155)}, {S::MOVE, At(120, 50)}, {S::RELEASE, At(120, 50)}},
         {{0, 255}, {120, 50}, {150, 100}, {255, 0}}, 1},
        {"drag stops 2 pixels before the right neighbour", three,
         {{S::PRESS, At(100, 155)}, {S::MOVE, At(140, 10)}, {S::MOVE, At(149, 20)}, {S::MOVE, At(148, 30)},
          {S::MOVE, At(149, 40)}, {S::RELEASE, At(149, 40)}},
         {{0, 255}, {148, 30}, {150, 100}, {255, 0}}, 1},
        {"drag stops 2 pixels after the left neighbour", three,
         {{S::PRESS, At(100, 155)}, {S::MOVE, At(1, 10)}, {S::MOVE, At(2, 11)}, {S::RELEASE, At(2, 11)}},
         {{0, 255}, {2, 11}, {150, 100}, {255, 0}}, 1},
        {"a drag is held inside the plot", three,
         {{S::PRESS, At(150, 100)}, {S::MOVE, At(200, -40)}, {S::RELEASE, At(200, -40)}},
         {{0, 255}, {100, 155}, {200, 0}, {255, 0}}, 1},
        {"end points move only vertically", three,
         {{S::PRESS, At(0, 255)}, {S::MOVE, At(60, 97)}, {S::RELEASE, At(60, 97)},
          {S::PRESS, At(255, 0)}, {S::MOVE, At(200, 300)}, {S::RELEASE, At(200, 300)}},
         {{0, 97}, {100, 155}, {150, 100}, {255, 255}}, 2},
        {"the table is not rebuilt while dragging", three, {{S::PRESS, At(100, 155)}, {S::MOVE, At(120, 50)}},
         {{0, 255}, {120, 50}, {150, 100}, {255, 0}}, 0},
        // Every release emits, of any button, with or without a change.
        {"releases of every button", three,
         {{S::RELEASE, At(30, 30)}, {S::RELEASE, At(30, 30), Qt::RightButton},
          {S::RELEASE, At(30, 30), Qt::MiddleButton}},
         three, 3},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTransferFuncWidget w;
        // GetCtrlPoint() returns a reference, so this replaces the list without the range checks
        // or sorting of SetCtrlPoint(). The case has to supply a valid, ordered list.
        w.GetCtrlPoint(CHANNEL_RED) = c.start;
        // Writing through the reference does not touch the table. Without this call the copy below
        // would belong to the default curve instead of the starting points.
        w.UpdateTable();
        const TTable before = w.m_Table;
        // Watched only from here on, so nothing the preparation may send gets into the count.
        QSignalSpy changes(&w, &CTransferFuncWidget::SignalChange);
        for (const Step& s : c.steps) {
            if (s.kind == Step::PRESS) editortest::Press(&w, s.pos, s.button);
            // A move to a forbidden density is dropped as a whole, height included. With the right
            // neighbour at 150, (148, 30) is taken and the following (149, 40) changes nothing, so
            // the point ends at (148, 30). Heights are clamped instead: dragging to (200, -40)
            // gives (200, 0). An end point takes only the height, so (60, 97) moves the left one
            // to (0, 97).
            if (s.kind == Step::MOVE) editortest::Move(&w, s.pos);
            if (s.kind == Step::RELEASE) editortest::Release(&w, s.pos, s.button);
        }
        EXPECT_EQ(w.GetCtrlPoint(CHANNEL_RED), c.expected);
        EXPECT_EQ(changes.count(), c.changes);
        // The signal carries the address of the widget's own table, not a copy. A receiver that
        // keeps the pointer sees later changes and must not outlive the widget.
        for (const QList<QVariant>& call : changes) EXPECT_EQ(call.at(0).value<const TTable*>(), &w.m_Table);
        if (c.changes == 0) {
            EXPECT_EQ(w.m_Table, before);
        }
        // The other channels are never touched by the mouse.
        for (int channel : {CHANNEL_GREEN, CHANNEL_BLUE, CHANNEL_ALPHA})
            EXPECT_EQ(w.GetCtrlPoint(channel), (TCtrlPoints{{0, 255}, {255, 0}}));
    }
}

TEST_F(TransferFuncWidget, ReleaseSamplesTheEditedChannelOnly) {
    CTransferFuncWidget w;
    w.SetChannelMode(CHANNEL_ALPHA);
    // The first press and release only create the point on the curve, since a new point cannot be
    // dragged by the press that made it. The second press picks it up for the move to the top.
    editortest::Press(&w, At(128, 127));
    editortest::Release(&w, At(128, 127));
    editortest::Press(&w, At(128, 127));
    editortest::Move(&w, At(128, 0));
    editortest::Release(&w, At(128, 0));
    EXPECT_EQ(w.GetCtrlPoint(CHANNEL_ALPHA), (TCtrlPoints{{0, 255}, {128, 0}, {255, 0}}));
    // With (128, 0) as the knee, density 64 lies halfway up: 127.5, cut to 127. Beyond 128 the
    // curve stays at 255, while the red byte at 200 is still the untouched 200.
    EXPECT_EQ(ChannelOf(w.m_Table, CHANNEL_ALPHA)[64], 127);
    EXPECT_EQ(ChannelOf(w.m_Table, CHANNEL_ALPHA)[200], 255);
    EXPECT_EQ(ChannelOf(w.m_Table, CHANNEL_RED)[200], 200);
}

// ---------------------------------------------------------------------------
// The page

class TransferFuncPage : public editortest::App {};

TEST_F(TransferFuncPage, FormAsDesigned) {
    CTransferFuncPage page;
    EXPECT_EQ(page.objectName(), "CTransferFuncPageBase");
    EXPECT_EQ(page.windowTitle(), "Form2");
    EXPECT_EQ(page.m_TransferFuncWidget->size(), QSize(275, 275));
    EXPECT_TRUE(page.checkBox48->isChecked());
    EXPECT_EQ(page.buttonGroup19->title(), "Channels");
    QStringList items;
    // These texts are more than labels: the blend mode is chosen by comparing the activated text,
    // as BlendControls shows, so renaming an item without its comparison ends in an exception.
    for (int i = 0; i < page.BlendModeBox->count(); ++i) items << page.BlendModeBox->itemText(i);
    EXPECT_EQ(items, (QStringList{"normal", "MIP", "X-Ray"}));
    EXPECT_EQ(page.BlendSlider->minimum(), 1);
    EXPECT_EQ(page.BlendSlider->maximum(), 100);
    EXPECT_EQ(page.BlendSlider->value(), 1);
    EXPECT_EQ(page.m_LoadTableButton->text(), "Load table");
    EXPECT_EQ(page.m_SaveTableButton->text(), "Save table");
    // The expected order serves both as the set of widgets to follow and as the result, so a
    // widget that is skipped or visited out of turn makes the lists differ.
    const std::vector<QWidget*> tabOrder{page.checkBox48, page.checkBox49,      page.checkBox50,
                                         page.checkBox51, page.BlendModeBox,     page.BlendSlider,
                                         page.m_pResetBtn, page.m_LoadTableButton, page.m_SaveTableButton};
    EXPECT_EQ(editortest::FocusOrder(tabOrder), tabOrder);
    // A name given to the constructor takes the place of the default object name.
    CTransferFuncPage named(nullptr, "rendermanager page");
    EXPECT_EQ(named.objectName(), "rendermanager page");
}

TEST_F(TransferFuncPage, ResetSendsTheTableTwice) {
    CTransferFuncPage page;
    // Flattens red to byte 255 at every density, so that the 77 at density 77 further down can
    // only come from the restored default curve.
    page.m_TransferFuncWidget->GetCtrlPoint(CHANNEL_RED) = {{0, 0}, {255, 0}};
    QSignalSpy functions(&page, &CTransferFuncPage::SignalFunctionChange);
    QTest::mouseClick(page.m_pResetBtn, Qt::LeftButton);
    const std::vector<const TTable*> sent = Firsts<const TTable*>(functions);
    // Both signals carry the same pointer, so a receiver gets the address of one table twice, not
    // an old and a new one.
    EXPECT_EQ(sent, (std::vector<const TTable*>{&page.m_TransferFuncWidget->m_Table,
                                                 &page.m_TransferFuncWidget->m_Table}));
    EXPECT_EQ(ChannelOf(page.m_TransferFuncWidget->m_Table, CHANNEL_RED)[77], 77);
}

TEST_F(TransferFuncPage, BlendControls) {
    CTransferFuncPage page;
    QSignalSpy modes(&page, &CTransferFuncPage::SignalBlendChange);
    QSignalSpy scales(&page, &CTransferFuncPage::SignalBlendScaleChange);
    QSignalSpy functions(&page, &CTransferFuncPage::SignalFunctionChange);
    // Emitted directly, because textActivated stands for a choice by the user and is not sent when
    // the index is set from code.
    for (const char* text : {"MIP", "X-Ray", "normal"}) emit page.BlendModeBox->textActivated(text);
    EXPECT_EQ(Firsts<EnBlendMode>(modes), (std::vector<EnBlendMode>{BLEND_MIP, BLEND_XRAY, BLEND_NORMAL}));
    // The trailing blank is enough to miss: the texts compare exactly. The exception comes out of
    // the emit because the slot runs as a direct call inside it.
    EXPECT_TELV_THROW(emit page.BlendModeBox->textActivated("normal "), Generic, "Unknown blend mode selected.");

    // The slider starts at 1, so it has to leave that value first; setValue(1) at the beginning
    // would change nothing and send nothing.
    page.BlendSlider->setValue(100);
    page.BlendSlider->setValue(1);
    page.BlendSlider->setValue(50);
    // The scale is 1 - value / 100: 100 gives 0, 1 gives 0.99 and 50 gives 0.5. The middle value
    // is computed in double and then narrowed, since the floats are compared exactly.
    EXPECT_EQ(Firsts<float>(scales), (std::vector<float>{0.0f, static_cast<float>(1 - 1 / 100.0), 0.5f}));
    EXPECT_EQ(functions.count(), 3);  // each scale change also sends the table
    // Values outside 1..100 are ignored.
    for (int v : {0, 101}) QMetaObject::invokeMethod(&page, "SlotBlendSlider", Qt::DirectConnection, Q_ARG(int, v));
    // The slot was called by name because the slider limits its own value to 1..100 and could not
    // deliver 0 or 101 itself.
    EXPECT_EQ(scales.count(), 3);
    EXPECT_EQ(functions.count(), 3);
}

TEST_F(TransferFuncPage, ChannelBoxesChooseTheEditedChannel) {
    CTransferFuncPage page;
    page.show();
    // Red comes last because its box is checked from the start: once another box has been chosen,
    // clicking it is a real change.
    const std::pair<QCheckBox*, int> boxes[] = {{page.checkBox49, CHANNEL_GREEN}, {page.checkBox50, CHANNEL_BLUE},
                                                {page.checkBox51, CHANNEL_ALPHA}, {page.checkBox48, CHANNEL_RED}};
    for (auto [box, channel] : boxes) {
        // A check box reacts only on its indicator and label, not over its whole width, so the
        // click goes near the left edge at half height.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
        EXPECT_TRUE(box->isChecked());
        EXPECT_EQ(page.m_TransferFuncWidget->ChannelMode(), channel);
    }
    // An id without a channel is reported by an exception, and the channel chosen last stays the
    // edited one.
    EXPECT_TELV_THROW(emit page.m_ChannelButtons->idClicked(4), Generic, "Unknown channel button pressed");
    EXPECT_EQ(page.m_TransferFuncWidget->ChannelMode(), CHANNEL_RED);
}

// ---------------------------------------------------------------------------
// Colour-table files through the page's buttons

// A started core with its registry in a temporary folder (the file dialog
// keeps its folders there), a scripted file chooser and a recorder of the
// message boxes, which it answers with their default button.
class ColorTableFiles : public editortest::App {
protected:
    // The members, and with them XDG_DATA_HOME, are set up before SetUp() runs, so KorInit()
    // already finds the temporary folder.
    void SetUp() override {
        editortest::App::SetUp();
        TELV::KorInit(3);
        TELV::CFileDialog::ResetFirstUseForTest();
        // Each request takes one prepared answer from the front of the queue. With the queue empty
        // the chooser returns an empty list, which the page treats as a cancelled dialog.
        TELV::CFileDialog::SetChooser([this](const TELV::CFileDialog::StRequest& r) {
            requests.push_back(r);
            if (answers.empty()) return QStringList();
            QStringList a{answers.front()};
            answers.pop_front();
            return a;
        });
        // Every dialog is recorded, message boxes as "title | text" and others by their title. A
        // dialog that is not a message box is rejected; a message box gets its default button, or
        // Ok if it has none. Nothing waits for a user, which would hang the test.
        TELV::CDialogHook::SetHandler([this](QDialog& dlg) {
            auto* box = qobject_cast<QMessageBox*>(&dlg);
            boxes.push_back(box ? box->windowTitle() + " | " + box->text() : dlg.windowTitle());
            if (!box) return static_cast<int>(QDialog::Rejected);
            return static_cast<int>(box->defaultButton() ? box->standardButton(box->defaultButton())
                                                         : QMessageBox::Ok);
        });
    }
    void TearDown() override {
        // Both hooks hold lambdas that capture this fixture, so they have to be removed before it
        // is destroyed. The core is shut down last.
        TELV::CDialogHook::ClearHandler();
        TELV::CFileDialog::ClearChooser();
        TELV::KorExit();
    }
    void Save(CTransferFuncPage& page, const std::string& path) {
        // The answer must be queued before the click: the slot runs inside mouseClick(), so the
        // dialog is answered and the file dealt with by the time the call returns.
        answers.push_back(QString::fromStdString(path));
        QTest::mouseClick(page.m_SaveTableButton, Qt::LeftButton);
    }
    void Load(CTransferFuncPage& page, const std::string& path) {
        answers.push_back(QString::fromStdString(path));
        QTest::mouseClick(page.m_LoadTableButton, Qt::LeftButton);
    }
    // Curves that differ in all channels and hold the awkward cases: two red points at density 40,
    // whose order matters, and an alpha step from 90 to 91. Every channel runs from density 0 to
    // 255, as loading demands.
    static void Customise(CTransferFuncWidget& w) {
        w.GetCtrlPoint(CHANNEL_RED) = {{0, 200}, {40, 10}, {40, 60}, {255, 0}};
        w.GetCtrlPoint(CHANNEL_GREEN) = {{0, 255}, {128, 0}, {255, 30}};
        w.GetCtrlPoint(CHANNEL_BLUE) = {{0, 0}, {255, 255}};
        w.GetCtrlPoint(CHANNEL_ALPHA) = {{0, 255}, {10, 250}, {90, 90}, {91, 20}, {255, 0}};
        w.UpdateTable();
    }

    // Declared before the environment setting that uses its path. Destruction runs the other way
    // round, so the variable is reset before the folder goes.
    telvtest::TempDir m_dir;
    telvtest::ScopedEnv m_xdg{"XDG_DATA_HOME", m_dir.Path() + "/xdg"};
    std::deque<QString> answers;
    std::vector<TELV::CFileDialog::StRequest> requests;
    std::vector<QString> boxes;
};

TEST_F(ColorTableFiles, SaveThenLoadGivesTheSamePoints) {
    const std::string path = m_dir.File("mine.ct");
    CTransferFuncPage page;
    Customise(*page.m_TransferFuncWidget);
    const CTransferFunction saved = page.m_TransferFuncWidget->Function();
    const TTable table = page.m_TransferFuncWidget->m_Table;
    QSignalSpy functions(&page, &CTransferFuncPage::SignalFunctionChange);
    Save(page, path);
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, TELV::CFileDialog::StRequest::SAVE);
    EXPECT_TRUE(requests[0].start.endsWith("table.ct"));
    EXPECT_EQ(requests[0].filter, "Colortable (*.ct)");
    EXPECT_EQ(functions.count(), 0);  // saving sends nothing

    CTransferFuncPage other;
    // Blue is chosen to differ from red, which a new page edits, so that a load that resets the
    // channel would be noticed.
    other.m_TransferFuncWidget->SetChannelMode(CHANNEL_BLUE);
    QSignalSpy loaded(&other, &CTransferFuncPage::SignalFunctionChange);
    Load(other, path);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].kind, TELV::CFileDialog::StRequest::OPEN_ONE);
    EXPECT_EQ(requests[1].filter, "Colortable (*.ct)");
    // Compares the points of all channels, including the order of the two red points at density
    // 40. The table is then compared separately, because it is rebuilt from the points and not
    // taken over.
    EXPECT_TRUE(other.m_TransferFuncWidget->Function() == saved);
    EXPECT_EQ(other.m_TransferFuncWidget->m_Table, table);
    EXPECT_EQ(other.m_TransferFuncWidget->ChannelMode(), CHANNEL_BLUE);  // the edited channel stays
    EXPECT_EQ(Firsts<const TTable*>(loaded), std::vector<const TTable*>{&other.m_TransferFuncWidget->m_Table});
    // The file did not exist before, so not even an overwrite question may have come up.
    EXPECT_TRUE(boxes.empty());
    editortest::Screenshot(other, "transferfuncpage_loaded");
}

TEST_F(ColorTableFiles, PythonReadsTheFile) {
    TELV_REQUIRE_PYTHON("xml.etree.ElementTree");
    const std::string path = m_dir.File("py.ct");
    CTransferFuncPage page;
    Customise(*page.m_TransferFuncWidget);
    Save(page, path);
    // Reads the file with an independent parser and prints id and version, the number of table
    // rows and whether each has four numbers, then the rows, then one line of points per channel.
    const auto result = telvtest::RunPython(R"(
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.find("string[@id='id']").text, root.find("string[@id='version']").text)
table = root.find("vector[@id='colortable']")
rows = [[int(v.text) for v in entry.findall("long")] for entry in table.findall("vector")]
print(len(rows), all(len(r) == 4 for r in rows))
print(" ".join(",".join(map(str, r)) for r in rows))
for key in ("red_channel", "green_channel", "blue_channel", "alpha_channel"):
    channel = root.find("map[@id='controlpoints']/vector[@id='%s']" % key)
    print(" ".join("%s,%s" % tuple(v.text for v in p.findall("long")) for p in channel.findall("vector")))
)",
                                            {path});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::ostringstream expected;
    expected << "graphics:TransferFunction 1.0\n256 True\n";
    const TTable& t = page.m_TransferFuncWidget->m_Table;
    // The bytes are written in the order in which they lie in the table. The casts matter because
    // a stream prints a byte type as a character.
    for (int i = 0; i < 256; ++i)
        expected << (i ? " " : "") << int(t[4 * i]) << "," << int(t[4 * i + 1]) << "," << int(t[4 * i + 2]) << ","
                 << int(t[4 * i + 3]);
    expected << "\n";
    // c_Channels has to run red, green, blue, alpha, like the keys in the script, or the lines of
    // points would be compared crosswise.
    for (int channel : CTransferFunction::c_Channels) {
        bool first = true;
        for (const TCtrlPoint& p : page.m_TransferFuncWidget->GetCtrlPoint(channel))
            expected << (first ? "" : " ") << p.x << "," << p.y, first = false;
        expected << "\n";
    }
    EXPECT_EQ(result.output, expected.str());
    // Blue, green, red, alpha: density 0 has blue 255 (its blue curve starts
    // at the top), red 55 and green 0.
    EXPECT_EQ(result.output.substr(result.output.find("True\n") + 5, 9), "255,0,55,");
}

TEST_F(ColorTableFiles, TheColourTableVectorIsNotRead) {
    const std::string path = m_dir.File("edited.ct");
    CTransferFuncPage page;
    Save(page, path);
    std::string text = telvtest::ReadFile(path);
    // The page was saved with its default curves, whose points hold just 0 and 255, so the first 7
    // in the file is a table entry: the blue byte of density 7.
    const std::size_t at = text.find("<long>7</long>");
    ASSERT_NE(at, std::string::npos);
    // 14 is the length of the replaced element, which is 6 for the opening tag, 1 for the digit
    // and 7 for the closing tag.
    text.replace(at, 14, "<long>99</long>");
    telvtest::WriteFile(path, text);
    CTransferFuncPage other;
    // Gives blue a falling curve, where density 7 has 255 - 7 = 248. The 7 expected below thus
    // proves both that the file was loaded and that the edited 99 was ignored.
    Customise(*other.m_TransferFuncWidget);
    Load(other, path);
    EXPECT_EQ(ChannelOf(other.m_TransferFuncWidget->m_Table, CHANNEL_BLUE)[7], 7);
}

TEST_F(ColorTableFiles, CancelledDialogsChangeNothing) {
    CTransferFuncPage page;
    Customise(*page.m_TransferFuncWidget);
    const CTransferFunction before = page.m_TransferFuncWidget->Function();
    QSignalSpy functions(&page, &CTransferFuncPage::SignalFunctionChange);
    QTest::mouseClick(page.m_LoadTableButton, Qt::LeftButton);  // the chooser answers nothing
    QTest::mouseClick(page.m_SaveTableButton, Qt::LeftButton);
    // Two requests show that both buttons did ask, so the unchanged points are due to the
    // cancelling and not to dead buttons.
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_TRUE(page.m_TransferFuncWidget->Function() == before);
    EXPECT_EQ(functions.count(), 0);
    // Only names with .ct count, as the folder may hold the registry data as well.
    for (const std::string& name : telvtest::NamesIn(m_dir.Path())) EXPECT_EQ(name.find(".ct"), std::string::npos);
}

TEST_F(ColorTableFiles, BadFilesAreRefusedAndThePointsStay) {
    CTransferFuncPage good;
    Customise(*good.m_TransferFuncWidget);
    const std::string goodPath = m_dir.File("good.ct");
    Save(good, goodPath);
    const std::string text = telvtest::ReadFile(goodPath);
    // Replaces the first occurrence from the control points on.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        // The type id is searched from the start of the file, everything else from the control
        // points on. Otherwise a number such as 40 would be found in the colour table first, which
        // loading ignores, and the file would still be good.
        const std::size_t at = t.find(from, from.find("graphics:") == 0 ? 0 : t.find("controlpoints"));
        // A pattern that is not found must fail the test, since the case would otherwise run with
        // an unchanged, valid file.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    const std::string pointsOpen = "<map id=\"controlpoints\">";
    const std::size_t pointsAt = text.find(pointsOpen);
    const std::size_t innerAt = pointsAt + pointsOpen.size();
    // The points are vectors, so the first closing map tag after the opening one ends the whole
    // block; the 6 added below is the length of that tag.
    const std::size_t pointsEnd = text.find("</map>", pointsAt);
    const std::string withoutPoints = text.substr(0, pointsAt) + text.substr(pointsEnd + 6);
    // The control points brought in by an external entity.
    const std::string declaration = text.substr(0, text.find("<config"));
    // The inner part of the map wrapped in a root element of its own, so that the external file is
    // a well-formed document.
    const std::string pointsDoc = declaration + "<config>" + text.substr(innerAt, pointsEnd - innerAt) + "</config>\n";
    const auto withEntity = [&](const std::string& reference) {
        // Puts a document type with the entity pts before the root element and writes the
        // reference &pts; where the points stood. The file then has its points only if the parser
        // fetches the referenced one.
        return declaration + "<!DOCTYPE config [ <!ENTITY pts SYSTEM \"" + reference + "\"> ]>\n" +
               text.substr(declaration.size(), innerAt - declaration.size()) + "&pts;" + text.substr(pointsEnd);
    };
    // The same content is written inside and outside the folder of the table, so the place of the
    // file is all that can decide between reading and refusing.
    telvtest::TempDir outside;
    telvtest::WriteFile(outside.File("points.xml"), pointsDoc);
    telvtest::WriteFile(m_dir.File("points.xml"), pointsDoc);
    // The last part of the path, from which a case builds the relative reference that climbs out
    // of the folder.
    const std::string outsideName = outside.Path().substr(outside.Path().rfind('/') + 1);
    {
        // Shows first that an entity works at all. Without this, the refusals of the outside ones
        // could just as well mean that entities are never read.
        SCOPED_TRACE("an entity inside the folder is read");
        telvtest::WriteFile(m_dir.File("entity.ct"), withEntity("points.xml"));
        CTransferFuncPage page;
        Load(page, m_dir.File("entity.ct"));
        EXPECT_TRUE(page.m_TransferFuncWidget->Function() == good.m_TransferFuncWidget->Function());
    }
    const std::string redChannel = text.substr(text.find("<vector id=\"red_channel\""));
    // Runs from the red channel's opening tag to the end of its first point; 9 is the length of
    // the closing tag. One case swaps this piece for the opening tag alone, so that the channel
    // starts at density 40.
    const std::string firstRedPoint = redChannel.substr(0, redChannel.find("</vector>") + 9);
    // The red channel's last point (255, 0) moved to density 254: the first
    // 255 of the channel is that point's density.
    std::string shortRed = text;
    // Red holds the heights 200, 10 and 60 before its last point, so the first 255 after the
    // channel's tag is the density to change.
    const std::size_t redRightAt = shortRed.find("<long>255</long>", shortRed.find("<vector id=\"red_channel\""));
    EXPECT_NE(redRightAt, std::string::npos);
    if (redRightAt != std::string::npos) shortRed.replace(redRightAt, 16, "<long>254</long>");

    // Every refusal shows one box. The failures of reading (printed on the
    // standard error stream after "TELV-EXCEPTION:") show their reason in
    // the page's "Error..." box; the version check and the missing control
    // points show their own boxes and print nothing.
    struct Case {
        const char* name;
        std::string content;
        // For failures of reading with a reason that is not pinned down, this is just the title
        // part, and the reason is checked against the printed text instead.
        std::string box;  // the start of the box's "title | text"
        bool printed;
    };
    const std::string failed = "Error... | ";
    // The out-of-range case matches two lines with their indentation, so it depends on how the
    // file is laid out: it finds the red point (40, 10) and raises its height to 300. A missing
    // channel is made by renaming its key, which leaves the document well formed.
    const Case cases[] = {
        {"truncated", text.substr(0, text.size() / 2), failed, true},
        {"empty", "", failed, true},
        {"not a map", "<?xml version=\"1.0\"?><config type=\"vector\"><long>1</long></config>",
         failed + "The file '" + m_dir.File("bad.ct") + "' holds no colortable.", true},
        {"another type", replaced("graphics:TransferFunction", "image:attributes"),
         "Format error of ZARN colortable | Failed to load " + m_dir.File("bad.ct") +
             ": not a ZARN colortable file, but of type 'image:attributes'.", false},
        {"no control points", withoutPoints,
         "Error... | The loaded colortable has no control points points", false},
        {"a channel missing", replaced("\"green_channel\"", "\"grey_channel\""), failed, true},
        {"a point out of range", replaced("<long>40</long>\n        <long>10</long>",
                                          "<long>40</long>\n        <long>300</long>"),
         failed, true},
        {"a point of text", replaced("<long>40</long>", "<string>40</string>"), failed, true},
        {"a channel without its left end", replaced(firstRedPoint, firstRedPoint.substr(0, firstRedPoint.find(">") + 1)),
         failed, true},
        {"a channel that ends before density 255", shortRed,
         failed + "The channel 'red_channel' of the colortable does not run from density 0 to density 255.", true},
        {"an entity outside the folder", withEntity("../" + outsideName + "/points.xml"), failed, true},
        {"an entity by absolute path", withEntity(outside.File("points.xml")), failed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.File("bad.ct");
        telvtest::WriteFile(path, c.content);
        CTransferFuncPage page;
        // A red curve that neither the defaults nor the good file contain, so a load that replaced
        // or reset the points before failing would be seen.
        page.m_TransferFuncWidget->GetCtrlPoint(CHANNEL_RED) = {{0, 0}, {77, 5}, {255, 255}};
        page.m_TransferFuncWidget->UpdateTable();
        const CTransferFunction before = page.m_TransferFuncWidget->Function();
        const TTable table = page.m_TransferFuncWidget->m_Table;
        QSignalSpy functions(&page, &CTransferFuncPage::SignalFunctionChange);
        // The recorder belongs to the fixture and still holds the boxes of the case before.
        boxes.clear();
        const std::string err = telvtest::CaptureStderr([&] { Load(page, path); });
        EXPECT_TRUE(page.m_TransferFuncWidget->Function() == before);
        EXPECT_EQ(page.m_TransferFuncWidget->m_Table, table);
        EXPECT_EQ(functions.count(), 0);
        // Exactly one box: a failure reported twice is an error too. It is fatal because boxes[0]
        // is read next.
        ASSERT_EQ(boxes.size(), 1u) << err;
        EXPECT_TRUE(boxes[0].startsWith(QString::fromStdString(c.box))) << boxes[0].toStdString();
        // Checked in both directions, so a case that should only show its box also fails when it
        // prints an exception.
        EXPECT_EQ(err.find("TELV-EXCEPTION:") != std::string::npos, c.printed) << err;
        if (c.printed) {
            // The box names the reason that was printed.
            const std::string reason = boxes[0].mid(static_cast<int>(failed.size())).toStdString();
            // An empty reason would be found in any output, so the search below means something
            // only together with this check.
            EXPECT_FALSE(reason.empty());
            EXPECT_NE(err.find(reason), std::string::npos) << err << "\nbox: " << reason;
        }
    }
}

TEST_F(ColorTableFiles, ASaveThatCannotBeWrittenIsReported) {
    // A folder of that name: the overwrite question is answered yes, and the
    // save itself refuses to replace a folder.
    CTransferFuncPage page;
    const std::string path = m_dir.File("folder.ct");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path)));
    boxes.clear();
    // Failures of saving are printed on standard output, while those of loading are captured from
    // the error stream above.
    const std::string out = telvtest::CaptureStdout([&] { Save(page, path); });
    // Searching backwards from position 0 can match only at the start, so the output has to begin
    // with this text.
    EXPECT_EQ(out.rfind("TELV-EXCEPTION:", 0), 0u) << out;
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path)).isDir());
    // Overwrite?, then the failure with the file's name.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].startsWith("Overwrite File | ")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[1].startsWith("Error... | ")) << boxes[1].toStdString();
    EXPECT_TRUE(boxes[1].contains(QString::fromStdString(path))) << boxes[1].toStdString();
}

// A save on a full disk: the failure is printed and shown, nothing leaves the slot
// (an exception there ends the program), and the table saved before is
// still there, byte for byte. A table of many points writes in many pieces,
// so the disk fills in the middle of it. On a small tmpfs where the test may
// mount one, and through the file size limit everywhere.
TEST_F(ColorTableFiles, AFullDiskIsReportedAndTheOldTableStays) {
    CTransferFuncPage page;
    CTransferFuncWidget& w = *page.m_TransferFuncWidget;
    for (const EnChannel c : {CHANNEL_RED, CHANNEL_GREEN, CHANNEL_BLUE, CHANNEL_ALPHA}) {
        TCtrlPoints points;
        // A point at every density, in ascending order, as the list is stored without sorting. The
        // heights jump by 37 modulo 256 and are shifted by the channel's value.
        for (int x = 0; x <= 255; ++x) points.push_back({x, (x * 37 + static_cast<int>(c)) % 256});
        w.GetCtrlPoint(c) = points;
    }
    w.UpdateTable();
    telvtest::SmallDisk disk;
    // The path doubles as the mark of the case: below, a folder equal to disk.Path() means the
    // full disk, any other the size limit.
    const struct {
        const char* name;
        std::string folder;
    } cases[] = {{"full tmpfs", disk.Path()}, {"file size limit", m_dir.File("limited")}};
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_dir.File("limited"))));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the tmpfs case is passed over where nothing could be mounted; the size limit still
        // runs, so the test keeps its meaning there.
        if (c.folder == disk.Path() && !disk.Mounted()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": " << disk.Reason() << std::endl;
            continue;
        }
        const std::string path = c.folder + "/big.ct";
        // The first save happens with room enough and provides the old table that has to survive.
        Save(page, path);
        const std::string old = telvtest::ReadFile(path);
        // Makes sure that the file is far larger than the 16384 bytes allowed later, so the write
        // breaks off in the middle and not at the very end.
        ASSERT_GT(old.size(), 60000u);
        // Changes the table, so that old and new file can be told apart. The value differs between
        // the cases because the second one starts from the points the first left behind: with 99
        // again, its two files would be equal and the last comparison would fail.
        w.GetCtrlPoint(CHANNEL_RED)[1].y = c.folder == disk.Path() ? 99 : 98;
        w.UpdateTable();
        std::string out;
        boxes.clear();
        {
            // Engaged only in the second case. Its destructor lifts the limit at the end of the
            // block, before the checks and before the save that has to succeed.
            std::optional<telvtest::ScopedFileSizeLimit> limit;
            if (c.folder == disk.Path())
                disk.Fill(8192);
            else
                limit.emplace(16384);
            EXPECT_NO_THROW(out = telvtest::CaptureStdout([&] { Save(page, path); }));
        }
        disk.Unfill();
        EXPECT_EQ(out.rfind("TELV-EXCEPTION:", 0), 0u) << out;
        // The system's texts for ENOSPC and EFBIG, so the message has to carry the real cause and
        // not just say that the save failed.
        const char* reason = c.folder == disk.Path() ? "No space left on device" : "File too large";
        EXPECT_NE(out.find(reason), std::string::npos) << out;
        // The user is told, with the cause: overwrite?, then the failure.
        ASSERT_EQ(boxes.size(), 2u);
        // The whole text is compared, path and cause included. The first box is the overwrite
        // question, answered by its default button.
        EXPECT_EQ(boxes[1], QString::fromStdString("Error... | Error writing file '" + path + "' (" + reason + ")!"));
        // Compared as a truth value, so that a failure does not print two files of more than
        // 60,000 bytes.
        EXPECT_TRUE(telvtest::ReadFile(path) == old) << "the old table is intact";
        // The folder must hold the table and nothing else, so whatever a broken save wrote beside
        // it has to be gone.
        EXPECT_EQ(telvtest::NamesIn(c.folder), std::vector<std::string>{"big.ct"}) << "no temporary file left";
        // With room again the same save goes through, without an error box.
        boxes.clear();
        Save(page, path);
        // The file now holds the changed red point, which shows that the failed attempt left
        // nothing behind that blocks a later save.
        EXPECT_TRUE(telvtest::ReadFile(path) != old) << "saved again";
        for (const QString& box : boxes) EXPECT_TRUE(box.startsWith("Overwrite File | ")) << box.toStdString();
    }
}

}  // namespace

}  // namespace transferfunctest
