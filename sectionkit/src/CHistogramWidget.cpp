/*
 * Builds the plot picture off screen and copies it to the widget. The setters store state; those
 * for the bounds and the logarithmic switch also repaint at once, while new counts wait for the
 * next paint. Each paint redraws everything into one pixmap that all instances use, so its content
 * has no meaning between paints. The drawing methods share fixed plot corners, x 16 to 271 and y 3
 * to 258, which give 256 columns and 256 rows.
 */
#include "sectionkit/CHistogramWidget.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>
#include <cmath>

namespace SectionKit {

namespace {

// The off-screen picture shared by every histogram widget (they all have the
// same size). Made at the first paint and never destroyed: widgets may be
// painted until the application object goes, and a pixmap must not outlive it
// as a static object would.
QPixmap& SharedPixmap(const QSize& size) {
    static QPixmap* pixmap = nullptr;
    // A change of size replaces the pixmap, so a reference from an earlier call must not be kept.
    if (pixmap == nullptr || pixmap->size() != size) {
        delete pixmap;
        pixmap = new QPixmap(size);
    }
    return *pixmap;
}

}  // namespace

CHistogramWidget::CHistogramWidget(QWidget* parent, const char* name)
    : QFrame(parent),
      m_framePen(Qt::gray, 0, Qt::SolidLine),
      m_barPen(Qt::black, 0, Qt::SolidLine),
      m_lowBrush(Qt::red, Qt::BDiagPattern),
      m_highBrush(Qt::blue, Qt::FDiagPattern) {
    setObjectName(QString::fromUtf8(name ? name : ""));
    setFixedSize(m_nLeftMargin + 266, m_nBottomMargin + 260);
    // paintEvent covers the whole widget, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CHistogramWidget::~CHistogramWidget() = default;

// The counts are read again at each paint, so the vector must live until another pointer or null
// is set.
void CHistogramWidget::SetHistogram(const std::vector<unsigned int>* histogram) {
    m_pHistogram = histogram;
}

void CHistogramWidget::SetBinValues(const std::vector<double>& values) {
    m_binValues = values;
}

double CHistogramWidget::getBinValue(unsigned char i) const {
    return i < m_binValues.size() ? m_binValues[i] : 0.0;
}

void CHistogramWidget::SetLogarithmic(bool on) {
    m_bLogarithmic = on;
    repaint();
}

void CHistogramWidget::SlotSetLowBounds(unsigned char bound) {
    m_nLowBound = bound;
    repaint();
}

void CHistogramWidget::SlotSetHighBounds(unsigned char bound) {
    m_nHighBound = bound;
    repaint();
}

void CHistogramWidget::paintEvent(QPaintEvent*) {
    QPixmap& pixmap = SharedPixmap(size());
    {
        // This painter has to end before the pixmap is drawn to the widget, hence the inner block.
        // The bounds come last so that their hatching lies over the bars.
        QPainter p(&pixmap);
        p.fillRect(rect(), Qt::white);
        DrawTickmarks(&p);
        DrawHistogram(&p);
        DrawBounds(&p);
    }
    QPainter w(this);
    w.drawPixmap(0, 0, pixmap);
}

void CHistogramWidget::DrawTickmarks(QPainter* p) {
    const int L = m_nPlotLeft, T = m_nPlotTop, R = m_nPlotRight, B = m_nPlotBottom, M = m_nLeftMargin;
    p->setPen(m_framePen);
    p->setBrush(Qt::NoBrush);
    p->drawRect(L - 1, T - 1, R - L + 3 - 1, B - T + 3 - 1);
    // Column 0 is at x = 16, so the long ticks mark columns 0, 16, 32 and so on.
    for (int x = L; x < R; x += 4) p->drawLine(x, B + 1, x, x % 16 == 0 ? B + 10 : B + 5);
    for (int y = B; y - 2 > T; y -= 4) p->drawLine(y % 16 == 2 ? M - 10 : M - 5, y, M, y);
    for (int i = 0; i <= R - L; ++i) {
        p->setPen(QColor(std::min(i, 255), std::min(i, 255), std::min(i, 255)));
        p->drawLine(L + i, B + 18, L + i, B + 32);
    }
    p->setPen(m_framePen);
    const int xl = M + m_nLowBound, xh = M + m_nHighBound;
    p->drawLine(xl, B + 25, xh, B + 25);
    p->drawLine(xl, B + 15, xl, B + 35);
    p->drawLine(xh, B + 15, xh, B + 35);
    p->drawLine(xl, B + 15, xl + 4, B + 15);
    p->drawLine(xl, B + 35, xl + 4, B + 35);
    p->drawLine(xh, B + 15, xh + 4, B + 15);
    p->drawLine(xh, B + 35, xh + 4, B + 35);
}

void CHistogramWidget::DrawHistogram(QPainter* p) {
    if (m_pHistogram == nullptr || m_pHistogram->empty()) return;
    const std::vector<unsigned int>& h = *m_pHistogram;
    const int L = m_nPlotLeft, T = m_nPlotTop, R = m_nPlotRight, B = m_nPlotBottom;
    p->setPen(m_barPen);
    // The logarithm of a count of 0 is drawn as 0, like a count of 1.
    auto height = [this](unsigned int count) {
        return m_bLogarithmic ? (count > 0 ? std::log(static_cast<float>(count)) : 0.0f) : static_cast<float>(count);
    };
    const float maximum = height(*std::max_element(h.begin(), h.end()));
    // Also reached in logarithmic mode when no count exceeds 1; the division below needs a
    // positive maximum.
    if (!(maximum > 0.0f)) return;  // nothing to draw above the base line
    // The highest count takes 95% of the 256 rows, 243 pixels. With a maximum of 1000, a count of
    // 10 is 2 pixels high, or 81 in logarithmic mode.
    const double scale = (B - T + 1) * 0.95 / maximum;
    // 1024 bins give a step of 4; fewer than 512 give 1.
    const std::size_t step = std::max<std::size_t>(1, h.size() / std::size_t(R - L + 1));
    std::size_t k = 0;
    for (int x = L; k < h.size() && x <= R; ++x, k += step)
        p->drawLine(x, B, x, B - static_cast<int>(height(h[k]) * scale));
}

namespace {

// A rectangle covering exactly w x h pixels, outline included (an empty one
// draws nothing).
void DrawArea(QPainter* p, int x, int y, int w, int h) {
    // drawRect's outline reaches one pixel past the given width and height.
    if (w > 0 && h > 0) p->drawRect(x, y, w - 1, h - 1);
}

}  // namespace

void CHistogramWidget::DrawBounds(QPainter* p) {
    const int L = m_nPlotLeft, T = m_nPlotTop, R = m_nPlotRight, B = m_nPlotBottom;
    p->setPen(QPen(Qt::darkRed, 0));
    p->setBrush(m_lowBrush);
    DrawArea(p, L, T, m_nLowBound, B - T + 1);
    p->setPen(QPen(Qt::darkBlue, 0));
    p->setBrush(m_highBrush);
    // The high bound's own column is hatched, the low bound's is not: bounds 50 and 200 hatch
    // columns 0 to 49 and 200 to 255.
    DrawArea(p, L + m_nHighBound, T, R - m_nHighBound - L + 1, B - T + 1);
}

}  // namespace SectionKit
