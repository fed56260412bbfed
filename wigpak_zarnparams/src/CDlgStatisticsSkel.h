// The form of the statistics dialog: the histogram of an image with its
// bounds and counts, a logarithmic-scale switch, the minimum, maximum, mean
// and standard deviation, an export button and "&Ok". The form shows
// placeholders; the dialog derived from it fills in the values and overrides
// ToggleLogScale and CsvExport, whose own versions here only warn.
#pragma once

#include <QtWidgets/QDialog>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace SectionKit {
class CHistogramWidget;
}

namespace zarn {

class CDlgStatisticsSkel : public QDialog {
    Q_OBJECT
public:
    explicit CDlgStatisticsSkel(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                                Qt::WindowFlags flags = {});
    ~CDlgStatisticsSkel() override;

    QGroupBox* grpHist;
    QLabel* lblMaxCount;
    QLabel* lblMinCount;
    SectionKit::CHistogramWidget* wdgtHist;
    QLabel* lblLeftBound;
    QLabel* lblRightBound;
    QCheckBox* chckLogScale;
    QGroupBox* grpInfo;
    QLabel* lblMin;
    QLabel* lblMinValue;
    QLabel* lblMax;
    QLabel* lblMaxValue;
    QLabel* lblMean;
    QLabel* lblMeanValue;
    QLabel* lblStdDev;
    QLabel* lblStdDevValue;
    // The NaN and infinite values of a float image, which the figures above
    // leave out; the row shows for float images only.
    QLabel* lblNotFinite;
    QLabel* lblNotFiniteValue;
    QLabel* lblImageType;
    QLabel* lblInfo;
    QPushButton* btnExport;
    QPushButton* btnOk;

protected:
    QVBoxLayout* CDlgStatisticsSkelLayout;
    QHBoxLayout* layout21;
    QHBoxLayout* layout17;
    QGridLayout* layout8;
    QVBoxLayout* layout7;
    QHBoxLayout* layout19;
    QGridLayout* layout15;
    void changeEvent(QEvent* event) override;

protected slots:
    virtual void ToggleLogScale(bool on);
    virtual void CsvExport();
    virtual void languageChange();
};

}  // namespace zarn
