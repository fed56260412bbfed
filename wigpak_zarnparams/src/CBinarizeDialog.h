// The threshold preview dialog: one slice of the image twice, as it is
// ("Original") and binarised between the thresholds ("Preview"), with a
// 256-class histogram of the slice or of the whole image on which the
// thresholds are marked, mean and standard deviation, the fraction of the
// histogram between the thresholds and a button that places the lower
// threshold at Otsu's threshold. The two-threshold form ("Binarization") has a
// lower and an upper threshold, the single-threshold form ("Threshold") only
// the upper one, labelled "Threshold:".
//
//   CBinarizeDialog dlg(nullptr, nullptr, iterator, true, typeid(std::uint8_t));
//   if (TELV::CDialogHook::Exec(dlg) == QDialog::Accepted) use(dlg.GetLowThreshold(), dlg.GetHighThreshold());
//   dlg.RethrowSlotException();   // a failure inside a slot rejected the dialog
//
// Float and 32-bit images need their grey-value range (SetFloatRange, and
// for 32-bit images SetIntegerRange after it) before they show anything.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "sectionkit/CPreviewDialog.h"
#include "wigpak_zarnparams/SliceDialogSupport.h"
#include "wigpak_zarnparams/ThresholdArithmetic.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace SectionKit {
class CBinarizationFilter;
class CHistogramWidget;
}  // namespace SectionKit

namespace zarn {

class CHistorizerSingleSlice;
namespace binarize {
class CHistorizerWholeImage;
}

class CBinarizeDialog : public TELV::CPreviewDialog {
    Q_OBJECT
public:
    CBinarizeDialog(QWidget* parent, const char* name, SectionKit::CSliceIterator& iterator, bool twoThresholds,
                    const std::type_info& pixelType);
    ~CBinarizeDialog() override;

    double GetLowThreshold() const;
    double GetHighThreshold() const;
    bool IsOtsuThreshold() const { return m_bOtsu; }
    void SetFloatRange(float minimum, float maximum, bool applyToSourceView);
    void SetIntegerRange(std::uint32_t minimum, std::uint32_t maximum);
    // Refuses a threshold its field cannot hold, and an upper threshold below
    // the lower one, with the range; the dialog stays open then.
    void accept() override;
    // Rethrows what a slot raised (it rejected the dialog then).
    void RethrowSlotException() { m_slots.Rethrow(); }

    // For tests: the controls by role.
    QSlider* LowSlider() const { return m_pLowSlider; }
    QSlider* HighSlider() const { return m_pHighSlider; }
    QSpinBox* LowSpinBox() const { return m_pLowSpin; }
    QSpinBox* HighSpinBox() const { return m_pHighSpin; }
    QCheckBox* LogBox() const { return m_pLogBox; }
    QCheckBox* WholeImageBox() const { return m_pWholeBox; }
    QPushButton* OtsuButton() const { return m_pOtsu; }
    QLabel* MeanLabel() const { return m_pMean; }
    QLabel* StdDevLabel() const { return m_pStdDev; }
    QLabel* AreaCaption() const { return m_pAreaCaption; }
    QLabel* AreaValue() const { return m_pAreaValue; }
    SectionKit::CHistogramWidget* Histogram() const { return m_pHistogram; }
    SectionKit::CBinarizationFilter* BinarizationFilter() const { return m_pFilter.get(); }

private slots:
    void SlotBoundsUpdate();
    void SlotChangeSlice(int slice);
    void SlotLogToggled();
    void SlotThreshToggled(bool on);
    void SlotBinarizeWholeImageToggled(bool on);
    void SlotLowSliderUpdate(int value);
    void SlotHighSliderUpdate(int value);
    void SlotCalculateOtsuThreshold();

private:
    void BoundsUpdate();
    void LowSliderUpdate(int value);
    void HighSliderUpdate(int value);
    void SliderUpdate(QSlider* slider, QSpinBox* spin, double threshold);
    void InsertLowThresholdControls();
    void InsertHighThresholdControls();
    void InsertStatisticsControls();
    void SetUpForDimension(bool twoDimensional);
    void AddRow(QWidget* left, QWidget* right);
    void UpdateAreaFraction();
    // The preview filter's bounds: the phase that Ok keeps.
    void SetPreviewBounds();
    // The count of every grey value of a 16-bit image: the whole image when
    // its box is ticked, else the current slice.
    std::vector<std::uint64_t> GreyLevelCounts16() const;
    // The same, kept until the slice or the box changes.
    const std::vector<std::uint64_t>& LevelCounts16() const;
    void UpdateSliceHistogram();
    void RefreshPreview();
    int CurrentSlice() const;
    StThresholdScale Scale(const QSlider* slider) const;
    const std::vector<std::uint32_t>* ShownCounts() const;

    std::unique_ptr<SectionKit::CBinarizationFilter> m_pFilter;
    std::uint16_t m_nBytesPerPixel = 1;
    SectionKit::CHistogramWidget* m_pHistogram = nullptr;
    std::unique_ptr<CHistorizerSingleSlice> m_pSliceHistogram;
    std::unique_ptr<binarize::CHistorizerWholeImage> m_pWholeHistogram;
    QSlider* m_pLowSlider = nullptr;
    QSlider* m_pHighSlider = nullptr;
    QSpinBox* m_pLowSpin = nullptr;
    QSpinBox* m_pHighSpin = nullptr;
    QLabel* m_pMean = nullptr;
    QLabel* m_pStdDev = nullptr;
    QCheckBox* m_pLogBox = nullptr;
    QCheckBox* m_pWholeBox = nullptr;
    QPushButton* m_pOtsu = nullptr;
    QLabel* m_pAreaCaption = nullptr;
    QLabel* m_pAreaValue = nullptr;
    QLabel* m_pHighCaption = nullptr;
    // Slider moves being handled: only those take the other threshold along.
    int m_nSliderMoves = 0;
    struct CSliderMove {
        explicit CSliderMove(int& n) : m_n(n) { ++m_n; }
        ~CSliderMove() { --m_n; }
        int& m_n;
    };
    QList<QWidget*> m_sliceControls;
    bool m_bTwoThresholds = true;
    std::int32_t m_nLargest = 0;
    std::uint32_t m_nDivisor = 1;
    bool m_bOtsu = false;
    mutable std::vector<std::uint64_t> m_levels16;
    mutable int m_nLevelsKey = -2;
    std::string m_sPixelType;
    CSlotExceptions m_slots;
};

}  // namespace zarn
