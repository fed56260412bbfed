// The iso-intervals editor: clicks add, select and remove intervals with the
// limits of their gaps; the page's controls keep minimum below maximum.
#include <gtest/gtest.h>

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include "EditorTestUtil.h"
#include "wigpak_brickshade/Editors/CIsoIntervalsDialog.h"

// QSignalSpy keeps signal arguments as QVariant. The page test reads the interval list back with
// value(), which needs this type to be known to the meta-type system.
Q_DECLARE_METATYPE(std::vector<Kalo::TInterval>)

namespace isointervalstest {

using namespace Kalo;

namespace {

// Widget column of density 0; density d is drawn and clicked at kLeft + d.
constexpr int kLeft = 16;

// The row is an arbitrary one inside the plot. A negative density gives a point left of it: -10 is
// column 6.
QPoint Density(int d) { return {kLeft + d, 100}; }

// Every signal of the widget, in order, as text.
class Recorder {
public:
    // The lambdas hold the address of this recorder, so it must neither move nor die while the
    // widget can still send signals.
    explicit Recorder(CIsoIntervalsWidget& w) {
        QObject::connect(&w, &CIsoIntervalsWidget::SignalInitControls, [this](int a, int b, int c, int d) {
            log.push_back("init " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                          std::to_string(d));
        });
        QObject::connect(&w, &CIsoIntervalsWidget::SignalDisableControls, [this] { log.push_back("disable"); });
        QObject::connect(&w, &CIsoIntervalsWidget::SignalIntervalsChanged,
                         [this](std::vector<TInterval> list) { log.push_back("list " + Text(list)); });
    }
    // A star marks the selected interval. An empty list becomes "()", so a list signal without
    // intervals can be told from no signal at all.
    static std::string Text(const std::vector<TInterval>& list) {
        std::string s;
        for (const TInterval& i : list)
            s += "(" + std::to_string(i.nLow) + "," + std::to_string(i.nHigh) + (i.bSelected ? "*" : "") + ")";
        return s.empty() ? "()" : s;
    }
    std::vector<std::string> log;
};

class IsoIntervals : public editortest::App {};

struct ClickCase {
    const char* name;
    std::vector<std::pair<int, Qt::MouseButton>> before;  // clicks that set the scene
    std::pair<int, Qt::MouseButton> click;
    std::vector<std::string> announced;
    std::string list;
};

TEST_F(IsoIntervals, ClicksAndWhatTheyAnnounce) {
    const auto L = Qt::LeftButton;
    const auto R = Qt::RightButton;
    // The init numbers are the lower and upper limit of the gap, then the bounds of the selected
    // interval. With 100 present, a click at 50 may grow within 0 to 99, one short of its
    // neighbour. Once 100 is removed, the lower limit for 200 falls from 101 to 51. Selecting an
    // existing interval sends init without a list.
    const ClickCase cases[] = {
        {"first click", {}, {100, L}, {"init 0 255 100 100", "list (100,100*)"}, "(100,100*)"},
        {"a second click sorts and selects the new one", {{100, L}}, {50, L},
         {"init 0 99 50 50", "list (50,50*)(100,100)"}, "(50,50*)(100,100)"},
        {"a third click at the end", {{100, L}, {50, L}}, {200, L},
         {"init 101 255 200 200", "list (50,50)(100,100)(200,200*)"}, "(50,50)(100,100)(200,200*)"},
        {"a click inside an interval only selects it", {{100, L}, {50, L}}, {100, L}, {"init 51 255 100 100"},
         "(50,50)(100,100*)"},
        {"a right click on the only interval", {{100, L}}, {100, R}, {"disable", "list ()"}, "()"},
        {"a right click on the selected one selects the first", {{50, L}, {100, L}, {200, L}}, {200, R},
         {"init 0 99 50 50", "list (50,50*)(100,100)"}, "(50,50*)(100,100)"},
        {"a right click on another one announces the grown gap", {{50, L}, {100, L}, {200, L}}, {100, R},
         {"init 51 255 200 200", "list (50,50)(200,200*)"}, "(50,50)(200,200*)"},
        {"a right click on nothing removes nothing", {{50, L}, {100, L}}, {70, R},
         {"init 51 255 100 100", "list (50,50)(100,100*)"}, "(50,50)(100,100*)"},
        {"a press left of the plot counts as density 0", {}, {-10, L}, {"init 0 255 0 0", "list (0,0*)"}, "(0,0*)"},
        {"other buttons do nothing", {{100, L}}, {100, Qt::MiddleButton}, {}, "(100,100*)"},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        CIsoIntervalsWidget w;
        for (auto [d, button] : c.before) editortest::Press(&w, Density(d), button);
        // Attached after the preparing clicks, so the log holds just what the click under test
        // announces.
        Recorder r(w);
        editortest::Press(&w, Density(c.click.first), c.click.second);
        EXPECT_EQ(r.log, c.announced);
        EXPECT_EQ(Recorder::Text(w.Intervals()), c.list);
    }
}

TEST_F(IsoIntervals, CurrentBoundsGoToTheFirstSelectedInterval) {
    CIsoIntervalsWidget w;
    Recorder r(w);
    w.SlotSetCurrentMinValue(10);  // nothing selected: nothing changes, the list is still sent
    editortest::Press(&w, Density(100));
    editortest::Press(&w, Density(150));
    // The click at 150 moved the selection there. This one brings it back to 100, so the two
    // bounds that follow change the first interval and leave 150 alone.
    editortest::Press(&w, Density(100));
    w.SlotSetCurrentMinValue(90);
    w.SlotSetCurrentMaxValue(120);
    // The first entry comes from the slot call made before any click, when there was no interval
    // to change.
    EXPECT_EQ(r.log.front(), "list ()");
    EXPECT_EQ(r.log.back(), "list (90,120*)(150,150)");
}

TEST_F(IsoIntervals, PageControlsFollowTheSelection) {
    CIsoIntervalsDialog page;
    EXPECT_EQ(page.objectName(), "CIsoIntervalsDialogBase");
    EXPECT_EQ(page.windowTitle(), "Form1");
    EXPECT_EQ(page.m_IntervalControlsGroup->title(), "Interval Adjustment");
    // Without an interval there is nothing to adjust, so the controls start disabled; the first
    // click below enables them.
    EXPECT_FALSE(page.m_IntervalControlsGroup->isEnabled());
    QSignalSpy lists(&page, &CIsoIntervalsDialog::SignalIntervalsChanged);
    // The clicks go to the canvas inside the page, and the checks then look at the controls and at
    // the list the page passes on.
    CIsoIntervalsWidget& w = *page.m_IsoIntervalsWidget;

    editortest::Press(&w, Density(100));
    EXPECT_TRUE(page.m_IntervalControlsGroup->isEnabled());
    EXPECT_EQ(page.m_sliderMinValue->maximum(), 255);
    EXPECT_EQ(page.m_spinBoxMaxValue->value(), 100);
    ASSERT_FALSE(lists.isEmpty());
    EXPECT_EQ(Recorder::Text(lists.last().at(0).value<std::vector<TInterval>>()), "(100,100*)");

    editortest::Press(&w, Density(50));
    // The controls settle on the new interval and its gap; the intervals
    // are as clicked, whatever the controls sent on their way.
    for (QWidget* c : std::initializer_list<QWidget*>{page.m_sliderMinValue, page.m_sliderMaxValue})
        EXPECT_EQ(static_cast<QSlider*>(c)->maximum(), 99);
    EXPECT_EQ(page.m_spinBoxMinValue->maximum(), 99);
    EXPECT_EQ(page.m_sliderMinValue->value(), 50);
    EXPECT_EQ(page.m_sliderMaxValue->value(), 50);
    EXPECT_EQ(Recorder::Text(w.Intervals()), "(50,50*)(100,100)");

    // Moving the maximum up widens the selected interval; moving the minimum
    // above the maximum puts it on the maximum.
    page.m_sliderMaxValue->setValue(80);
    // The maximum is 80 by now, so the requested 90 is cut to 80 and slider, spin box, widget and
    // the sent list have to agree on it.
    page.m_sliderMinValue->setValue(90);
    EXPECT_EQ(page.m_sliderMinValue->value(), 80);
    EXPECT_EQ(page.m_spinBoxMinValue->value(), 80);
    EXPECT_EQ(page.CurrentMin(), 80);
    EXPECT_EQ(Recorder::Text(w.Intervals()), "(80,80*)(100,100)");
    EXPECT_EQ(Recorder::Text(lists.last().at(0).value<std::vector<TInterval>>()), "(80,80*)(100,100)");

    // The spin box drives the interval just as the slider does; 60 is below the maximum and is
    // taken as it is.
    page.m_spinBoxMinValue->setValue(60);
    EXPECT_EQ(Recorder::Text(w.Intervals()), "(60,80*)(100,100)");

    // Removing every interval disables the controls again.
    editortest::Press(&w, Density(100), Qt::RightButton);
    // Density 70 is neither bound of (60,80) but lies inside it, which is enough for the click to
    // remove the interval.
    editortest::Press(&w, Density(70), Qt::RightButton);
    EXPECT_FALSE(page.m_IntervalControlsGroup->isEnabled());
    EXPECT_EQ(Recorder::Text(lists.last().at(0).value<std::vector<TInterval>>()), "()");
    editortest::Screenshot(page, "isointervals_empty");
}

TEST_F(IsoIntervals, Picture) {
    CIsoIntervalsDialog page;
    CIsoIntervalsWidget& w = *page.m_IsoIntervalsWidget;
    THistogram h(256);
    // Counts run from 10 to 209 with no empty bin, so each density has a bar and the intervals are
    // tested on top of a full histogram.
    for (int i = 0; i < 256; ++i) h[i] = 10 + (i * 37) % 200;
    w.m_pHistogram = &h;
    editortest::Press(&w, Density(7));
    // The click leaves (7,7) selected, so moving the maximum changes this interval. The same
    // pattern widens the one at 120 further down.
    page.m_sliderMaxValue->setValue(8);  // (7, 8): one pixel wide
    editortest::Press(&w, Density(120));
    page.m_sliderMaxValue->setValue(160);
    editortest::Press(&w, Density(200));  // selected, a single line
    const QImage image = w.grab().toImage();
    // Scans one column from the top and answers the first strongly red pixel with little blue:
    // with much green it is yellow, otherwise red. Greys have equal red and blue and so cannot
    // match.
    const auto coloured = [&](int x) {
        for (int y = 3; y <= 258; ++y) {
            const QRgb c = image.pixel(x, y);
            if (qRed(c) > 200 && qBlue(c) < 60) return qGreen(c) > 200 ? 'Y' : 'R';
        }
        return '.';
    };
    // Samples the columns on both sides of each edge. The upper bound is not painted: (120,160)
    // colours 120 to 159. An interval with equal bounds still gets a line, yellow here because 200
    // is the selected one.
    std::string columns;
    for (int x : {kLeft + 6, kLeft + 7, kLeft + 8, kLeft + 119, kLeft + 120, kLeft + 159, kLeft + 160, kLeft + 200,
                  kLeft + 201})
        columns += coloured(x);
    EXPECT_EQ(columns, ".R..RR.Y.");  // (7,8) one column, (120,160) forty, 200 a line
    editortest::Screenshot(page, "isointervals");
}

}  // namespace

}  // namespace isointervalstest
