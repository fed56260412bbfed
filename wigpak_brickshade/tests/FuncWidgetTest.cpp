// The function canvas: histogram bars against numpy's formula (empty bins
// and tiny histograms draw nothing), the grid, and the alpha-function
// widget's hatching.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include <QtGui/QImage>

#include "EditorTestUtil.h"
#include "telvtest/TestUtil.h"
#include "wigpak_brickshade/Editors/CFuncWidget.h"

namespace funcwidgettest {

using namespace Kalo;

namespace {

// A QRect built from two points includes both corners, so the plot is 256 x 256 pixels. Density d
// is column 16 + d, and a bar of length n ends at row 258 - n.
const QRect kPlot(QPoint(16, 3), QPoint(271, 258));

// Leaves a blank after the last count. Python's split() ignores it, so the same text serves as
// script input and as failure message.
std::string Join(const THistogram& h) {
    std::ostringstream s;
    for (std::uint32_t c : h) s << c << " ";
    return s.str();
}

TEST(FuncWidgetHistogram, BarLengthsAgreeWithNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    std::mt19937 random(121);
    std::vector<THistogram> histograms;
    // A volume of grey values with gaps, a binary volume (254 empty bins),
    // and histograms of other bin counts.
    THistogram grey(256);
    for (std::uint32_t& c : grey) c = random() % 3 == 0 ? 0 : random() % 100000;
    histograms.push_back(grey);
    THistogram binary(256, 0);
    binary[0] = 4000000, binary[1] = 12345;
    histograms.push_back(binary);
    // 512 bins give a step of 2: every second bin becomes a bar, but the scale still comes from
    // the largest count of all bins, skipped ones included.
    THistogram wide(512);
    for (std::uint32_t& c : wide) c = 1 + random() % 5000;
    histograms.push_back(wide);
    // With fewer than 256 bins the integer quotient is 0 and the step is raised to 1, so 100 bins
    // give 100 bars.
    THistogram narrow(100);
    for (std::uint32_t& c : narrow) c = random() % 70;
    histograms.push_back(narrow);
    histograms.push_back(THistogram{0, 2, 1, 0, 2});
    std::ostringstream arg;
    for (const THistogram& h : histograms) arg << Join(h) << ";";
    // The final ";" leaves an empty last piece, which [:-1] drops. Counts below 1 are replaced by
    // 1 before the logarithm and get length 0. A largest count of 1 would make the divisor ln 1 =
    // 0, so such histograms are left to the degenerate test.
    const auto result = telvtest::RunPython(R"(
import sys
import numpy as np
for text in sys.argv[1].split(";")[:-1]:
    c = np.array([int(v) for v in text.split()], dtype=np.float64)
    step = max(1, len(c) // 256)
    bars = c[::step][:256]
    scale = 256 * 0.95 / np.float32(np.log(c.max()))
    with np.errstate(divide="ignore"):
        lengths = np.where(bars >= 1, np.trunc(np.log(np.maximum(bars, 1)) * scale), 0)
    print(" ".join(str(int(v)) for v in lengths))
)",
                                            {arg.str()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    // The script prints one line per histogram in the order they were sent, so both sequences
    // advance together. Comparing whole vectors checks the number of bars as well as their
    // lengths.
    for (const THistogram& h : histograms) {
        std::string line;
        std::getline(lines, line);
        std::istringstream values(line);
        const std::vector<int> expected{std::istream_iterator<int>(values), std::istream_iterator<int>()};
        EXPECT_EQ(CFuncWidget::HistogramBarLengths(h, kPlot), expected) << Join(h);
    }
}

TEST(FuncWidgetHistogram, DegenerateHistogramsDrawNoBars) {
    struct Case {
        const char* name;
        THistogram h;
        // Expected number of entries, not of visible bars: 256 empty bins still answer 256
        // lengths, each 0.
        std::size_t bars;
    };
    const Case cases[] = {
        {"no bins", {}, 0},
        {"all empty", THistogram(256, 0), 256},
        {"largest count 1", THistogram(256, 1), 256},
        {"one voxel", [] { THistogram h(256, 0); h[9] = 1; return h; }(), 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> lengths = CFuncWidget::HistogramBarLengths(c.h, kPlot);
        EXPECT_EQ(lengths.size(), c.bars);
        for (int l : lengths) EXPECT_EQ(l, 0);
    }
    // The tallest bar reaches 95 % of the plot: 243 pixels.
    THistogram h(256, 0);
    // Count 7 is the maximum, so its length is ln 7 * 243.2 / ln 7, cut to 243. Count 1 is not
    // empty, but ln 1 = 0 gives it no length either.
    h[3] = 7, h[200] = 7, h[201] = 1;
    const std::vector<int> lengths = CFuncWidget::HistogramBarLengths(h, kPlot);
    EXPECT_EQ(lengths[3], 243);
    EXPECT_EQ(lengths[200], 243);
    EXPECT_EQ(lengths[201], 0);
}

class FuncWidgetPicture : public editortest::App {
protected:
    // Takes a range of reds instead of one exact colour, so the test does not depend on the
    // precise shade.
    static bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
    // The plot columns (densities) that hold a red pixel.
    static std::vector<int> RedColumns(const QImage& image) {
        // The inner loop stops at the first red pixel, so a density appears at most once and the
        // list is ascending, which makes it comparable with Range.
        std::vector<int> columns;
        for (int d = 0; d < 256; ++d)
            for (int y = kPlot.top(); y <= kPlot.bottom(); ++y)
                if (IsRed(image.pixel(kPlot.left() + d, y))) {
                    columns.push_back(d);
                    break;
                }
        return columns;
    }
    // Both ends are included: Range(0, 99) holds 100 densities.
    static std::vector<int> Range(int from, int to) {
        std::vector<int> r;
        for (int d = from; d <= to; ++d) r.push_back(d);
        return r;
    }
};

TEST_F(FuncWidgetPicture, GridAndHistogram) {
    CAlphaFuncWidget w(nullptr, "alpha");
    EXPECT_EQ(w.size(), QSize(275, 275));
    THistogram h(256, 0);
    h[0] = 100, h[100] = 10, h[255] = 100;  // the rest empty, as in a sparse volume
    // The widget gets a plain pointer, so h has to stay alive as long as the widget may paint.
    w.m_pHistogram = &h;
    const QImage image = w.grab().toImage();
    const QRgb black = qRgb(0, 0, 0);
    const QRgb grid = QColor(Qt::gray).rgb();
    const QRgb bars = QColor(Qt::darkGray).darker(250).rgb();
    // Frame one pixel outside the plot; long density ticks at multiples of
    // 16, short ones between; value ticks at the left.
    EXPECT_EQ(image.pixel(15, 2), grid);
    EXPECT_EQ(image.pixel(272, 259), grid);
    // Column 16 is density 0, whose long tick reaches row 268. Column 20 is density 4, whose short
    // tick ends at row 263.
    EXPECT_EQ(image.pixel(16, 268), grid);
    EXPECT_EQ(image.pixel(20, 263), grid);
    EXPECT_EQ(image.pixel(20, 264), black);
    // The value ticks run leftwards: the one at the bottom row reaches column 5, the one four rows
    // higher stops at column 10.
    EXPECT_EQ(image.pixel(5, 258), grid);
    EXPECT_EQ(image.pixel(10, 254), grid);
    EXPECT_EQ(image.pixel(9, 254), black);
    // Bars: the largest counts reach 243 pixels above the bottom, count 10
    // half of that; empty bins leave their column black.
    EXPECT_EQ(image.pixel(16, 258 - 243), bars);
    EXPECT_EQ(image.pixel(16, 258 - 244), black);
    EXPECT_EQ(image.pixel(271, 258 - 243), bars);
    // Repeats the bar formula with its float cast. ln 10 is half of ln 100, so 121.6 is cut to
    // 121: the top pixel lies at row 137 and row 136 is black.
    const int ten = static_cast<int>(std::log(10.0) * (256 * 0.95 / static_cast<float>(std::log(100.0))));
    EXPECT_EQ(image.pixel(116, 258 - ten), bars);
    EXPECT_EQ(image.pixel(116, 258 - ten - 1), black);
    // Density 1 is an empty bin beside a full one, so a bar wider than its column would show here.
    for (int y = kPlot.top(); y <= kPlot.bottom(); ++y) ASSERT_EQ(image.pixel(17, y), black) << y;
    editortest::Screenshot(w, "alphafuncwidget_histogram");
}

TEST_F(FuncWidgetPicture, AlphaFunctionHatching) {
    struct Case {
        const char* name;
        GLenum function;
        int threshold;
        std::vector<int> red;
    };
    // GL_LESS marks the densities below the threshold, so 100 gives 0 to 99 and 0 gives none.
    // GL_GREATER marks the threshold itself too: 128 gives 128 to 255.
    const Case cases[] = {
        {"a new widget marks nothing", GL_LESS, 0, {}},
        {"less than 256 hatches everything", GL_LESS, 256, Range(0, 255)},
        {"less than 100", GL_LESS, 100, Range(0, 99)},
        {"greater from 0 hatches everything", GL_GREATER, 0, Range(0, 255)},
        {"greater from 128", GL_GREATER, 128, Range(128, 255)},
        {"equal draws one line", GL_EQUAL, 100, {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new widget for each case keeps the function and threshold of the previous case out of
        // the picture.
        CAlphaFuncWidget w(nullptr, nullptr);
        w.m_eAlphaFunc = c.function;
        w.m_nThreshold = c.threshold;
        EXPECT_EQ(RedColumns(w.grab().toImage()), c.red);
    }
}

}  // namespace

}  // namespace funcwidgettest
