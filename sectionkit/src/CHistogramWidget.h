// A small fixed-size widget (281 x 300) that plots a grey-value histogram in
// 256 columns, marks a lower and an upper bound with hatched areas and a
// bracket, and shows a grey ramp under the plot as the value axis.
//
//   SectionKit::CHistogramWidget* h = new SectionKit::CHistogramWidget(box, "histogram");
//   h->SetHistogram(&counts);          // the caller keeps the counts alive
//   h->SetBinValues(values);           // grey value of every column
//   connect(slider, &QSlider::valueChanged, h, ...SlotSetLowBounds...);
//   double grey = h->getBinValue(lowColumn);
//
// Histograms of more than 256 bins show every (bins / 256)-th bin, one per
// column; shorter ones one bin per column from the left.
#pragma once

#include <QtGui/QBrush>
#include <QtGui/QPen>
#include <QtWidgets/QFrame>

#include <cstdint>
#include <vector>

class QPainter;

namespace SectionKit {

class CHistogramWidget : public QFrame {
    Q_OBJECT

public:
    CHistogramWidget(QWidget* parent, const char* name);
    ~CHistogramWidget() override;

    // Stores the pointer (not owned); no repaint.
    void SetHistogram(const std::vector<unsigned int>* histogram);
    void SetBinValues(const std::vector<double>& values);
    // Bin value i; 0.0 when there is no such bin value.
    double getBinValue(unsigned char i) const;
    bool IsLogarithmic() const { return m_bLogarithmic; }
    unsigned char LowBound() const { return m_nLowBound; }
    unsigned char HighBound() const { return m_nHighBound; }

public Q_SLOTS:
    void SetLogarithmic(bool on);
    void SlotSetLowBounds(unsigned char bound);
    void SlotSetHighBounds(unsigned char bound);

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void DrawTickmarks(QPainter* painter);
    virtual void DrawHistogram(QPainter* painter);
    virtual void DrawBounds(QPainter* painter);

private:
    QPen m_framePen;
    QPen m_barPen;
    QBrush m_lowBrush;
    QBrush m_highBrush;
    int m_nPlotLeft = 16;
    int m_nPlotTop = 3;
    int m_nPlotRight = 271;
    int m_nPlotBottom = 258;
    std::uint8_t m_nLeftMargin = 15;
    std::uint8_t m_nBottomMargin = 40;
    const std::vector<unsigned int>* m_pHistogram = nullptr;
    std::vector<double> m_binValues;
    bool m_bLogarithmic = false;
    std::uint8_t m_nLowBound = 0;
    std::uint8_t m_nHighBound = 255;
};

}  // namespace SectionKit
