// The common canvas of the renderer's editors: a fixed 275 x 275 frame with
// a 256 x 256 plot area over the densities 0..255 of the 8-bit volume, a tick
// grid along both axes and, when given one, the density histogram drawn
// logarithmically behind the function. The transfer-function widget, the
// iso-intervals widget and the alpha-function widget derive from it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QtCore/QRect>
#include <QtGui/QBrush>
#include <QtGui/QPen>
#include <QtWidgets/QFrame>

#include "wigpak_brickshade/Editors/GlEnums.h"

class QPainter;
class QPixmap;

namespace Kalo {

using THistogram = std::vector<std::uint32_t>;

class CFuncWidget : public QFrame {
public:
    CFuncWidget(QWidget* parent, const char* name);

    // Frame and ticks; nothing for a null painter.
    virtual void DrawGrid(QPainter* painter);
    // Histogram bars; nothing for a null painter or histogram.
    virtual void DrawHistogram(QPainter* painter);

    // The length of the bar of every bin drawn, in plot pixels, bin 0 first
    // (at most one bar per plot column). A bar of count c has the length
    // trunc(ln c * 256 * 0.95 / ln m), m the largest count, so the tallest
    // reaches 95 % of the plot. An empty bin has no bar, and nor has any bin
    // while the largest count is below 2 (its logarithm would not be
    // positive).
    static std::vector<int> HistogramBarLengths(const THistogram& histogram, const QRect& plot);

    const QRect& PlotRect() const { return m_PlotRect; }

    // The density histogram, not owned; the widget does not repaint when it
    // changes.
    const THistogram* m_pHistogram = nullptr;

protected:
    // The paint scheme of the editors: into the off-screen image (made or
    // resized to the widget's size), a black fill, the grid, the histogram
    // and then what the editor draws over them; the image is then copied
    // onto the widget.
    void PaintThrough(QPixmap& pixmap, const std::function<void(QPainter&)>& drawOver);

    std::uint8_t m_nMarginX = 15;
    std::uint8_t m_nMarginY = 15;
    QPen m_GridPen;
    QPen m_HistogramPen;
    QPen m_RedPen;
    QPen m_GreenPen;
    QPen m_BluePen;
    QPen m_YellowPen;
    // Density d lies at x = left + d, a value v (0..255) at y = bottom - v.
    QRect m_PlotRect;
};

// The alpha-test setting of the iso-surface page: the densities below the
// threshold hatched (less), one line at it (equal), or the densities from it
// on hatched (anything else).
class CAlphaFuncWidget : public CFuncWidget {
public:
    CAlphaFuncWidget(QWidget* parent, const char* name);

    int m_nThreshold = 0;          // plot pixels, 0..256
    GLenum m_eAlphaFunc = GL_LESS;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void HatchColumns(QPainter& p, int left, int width, int height, const QBrush& brush) const;

    QBrush m_LessBrush;
    QBrush m_GreaterBrush;
};

}  // namespace Kalo
