/*
 * Draws the black canvas that the density editors share and, on top of it, the view of the alpha
 * test. A paint event hands its own drawing to PaintThrough as a function; PaintThrough fills an
 * off-screen image, draws grid and histogram first and calls the function last, so the editor's
 * marks lie over both. Drawing positions come from m_PlotRect and the margins, which must agree.
 * The histogram is read through its pointer at each paint, so its owner must keep it alive while
 * the widget uses it.
 */
#include "wigpak_brickshade/Editors/CFuncWidget.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QPainter>
#include <QtGui/QPixmap>

namespace Kalo {

CFuncWidget::CFuncWidget(QWidget* parent, const char* name)
    : QFrame(parent),
      m_GridPen(Qt::gray, 0, Qt::SolidLine),
      m_HistogramPen(QColor(Qt::darkGray).darker(250), 0, Qt::SolidLine),
      m_RedPen(Qt::red, 0, Qt::SolidLine),
      m_GreenPen(Qt::green, 0, Qt::SolidLine),
      m_BluePen(Qt::blue, 0, Qt::SolidLine),
      m_YellowPen(Qt::yellow, 0, Qt::SolidLine) {
    if (name) setObjectName(QString::fromLatin1(name));
    // With the margin of 15 the plot spans x 16..271 and y 3..258, both ends included.
    m_PlotRect.setCoords(m_nMarginX + 1, 3, m_nMarginX + 256, 258);
    setFixedSize(m_nMarginX + 260, m_nMarginY + 260);
    // Every paint covers the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CFuncWidget::DrawGrid(QPainter* painter) {
    if (!painter) return;
    const QRect& r = m_PlotRect;
    painter->setPen(m_GridPen);
    painter->setBrush(Qt::NoBrush);
    // One pixel outside the plot on every side; QPainter's outline of a w x h
    // rectangle covers w + 1 x h + 1 pixels.
    painter->drawRect(r.left() - 1, r.top() - 1, r.right() - r.left() + 2, r.bottom() - r.top() + 2);
    // Ticks stand every 4 densities, long ones every 16. Testing x itself works because the plot's
    // left edge, 16, is a multiple of 16; another margin would shift the long ticks off densities
    // 0, 16, 32.
    for (int x = r.left(); x < r.right(); x += 4)
        painter->drawLine(x, r.bottom() + 1, x, r.bottom() + (x % 16 == 0 ? 10 : 5));
    // The bottom row is 258, hence the offset of 2: 258 - 2 = 256 gives value 0 a long tick.
    for (int y = r.bottom(); y - 2 > r.top(); y -= 4)
        painter->drawLine(m_nMarginX - ((y - 2) % 16 == 0 ? 10 : 5), y, m_nMarginX, y);
}

std::vector<int> CFuncWidget::HistogramBarLengths(const THistogram& histogram, const QRect& plot) {
    const std::size_t n = histogram.size();
    const std::size_t columns = static_cast<std::size_t>(plot.right() - plot.left() + 1);
    // With more bins than columns only every step-th bin is drawn, and those between are skipped,
    // not summed: 4096 bins give step 16. The division rounds down, so 300 bins give step 1 and
    // the bins from 256 on are left out.
    const std::size_t step = std::max<std::size_t>(1, n / columns);
    std::vector<int> lengths;
    if (n == 0) return lengths;
    const std::uint32_t largest = *std::max_element(histogram.begin(), histogram.end());
    for (std::size_t bin = 0, x = 0; bin < n && x < columns; bin += step, ++x) lengths.push_back(0);
    if (largest < 2) return lengths;
    const float logLargest = static_cast<float>(std::log(static_cast<double>(largest)));
    // For a largest count of 1000 the scale is 243.2 / 6.908 = 35.2, so a count of 10 gets 81
    // pixels, the largest 243 and a count of 1 none, as ln 1 is 0.
    const double scale = (plot.bottom() - plot.top() + 1) * 0.95 / logLargest;
    std::size_t bin = 0;
    for (int& length : lengths) {
        const std::uint32_t count = histogram[bin];
        if (count > 0) length = static_cast<int>(std::trunc(std::log(static_cast<double>(count)) * scale));
        bin += step;
    }
    return lengths;
}

void CFuncWidget::DrawHistogram(QPainter* painter) {
    if (!painter || !m_pHistogram) return;
    painter->setPen(m_HistogramPen);
    int x = m_PlotRect.left();
    for (int length : HistogramBarLengths(*m_pHistogram, m_PlotRect)) {
        if (length > 0) painter->drawLine(x, m_PlotRect.bottom(), x, m_PlotRect.bottom() - length);
        ++x;
    }
}

void CFuncWidget::PaintThrough(QPixmap& pixmap, const std::function<void(QPainter&)>& drawOver) {
    if (pixmap.size() != size()) pixmap = QPixmap(size());
    {
        // The inner scope ends this painter before the image is copied onto the widget.
        QPainter p(&pixmap);
        p.fillRect(rect(), QBrush(Qt::black, Qt::SolidPattern));
        DrawGrid(&p);
        DrawHistogram(&p);
        drawOver(p);
    }
    QPainter(this).drawPixmap(0, 0, pixmap);
}

// ---------------------------------------------------------------------------

CAlphaFuncWidget::CAlphaFuncWidget(QWidget* parent, const char* name)
    : CFuncWidget(parent, name), m_LessBrush(Qt::red, Qt::BDiagPattern), m_GreaterBrush(Qt::red, Qt::FDiagPattern) {}

void CAlphaFuncWidget::HatchColumns(QPainter& p, int left, int width, int height, const QBrush& brush) const {
    if (width <= 0) return;
    // Outline and hatch cover exactly width x height pixels.
    p.setBrush(brush);
    p.drawRect(QRect(left, m_PlotRect.top(), width, height).adjusted(0, 0, -1, -1));
    p.setBrush(Qt::NoBrush);
}

void CAlphaFuncWidget::paintEvent(QPaintEvent*) {
    static QPixmap* pixmap = new QPixmap;  // one off-screen image for every alpha-function widget
    PaintThrough(*pixmap, [this](QPainter& p) {
        p.setPen(m_RedPen);
        const QRect& r = m_PlotRect;
        const int height = r.bottom() - r.top() + 1;
        // For threshold 100, less hatches densities 0..99 in 100 columns, and the last branch
        // hatches 100..255 in the remaining 156.
        if (m_eAlphaFunc == GL_LESS) {
            HatchColumns(p, r.left(), m_nThreshold, height, m_LessBrush);
        } else if (m_eAlphaFunc == GL_EQUAL) {
            p.drawLine(r.left() + m_nThreshold, r.top(), r.left() + m_nThreshold, r.bottom());
        } else {
            HatchColumns(p, r.left() + m_nThreshold, r.right() - r.left() + 1 - m_nThreshold, height, m_GreaterBrush);
        }
    });
}

}  // namespace Kalo
