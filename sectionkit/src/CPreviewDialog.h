// The modal dialog base with which parameter dialogs preview a filter: one
// slice of the image twice, side by side, on the left through the ordinary
// display filter ("Original"), on the right through the filter under test
// ("Preview"), with a slice slider and spin box, an "Information" and a
// "Control" area for the subclass, and "&Ok" / "&Cancel".
//
//   class CMyDialog : public TELV::CPreviewDialog {
//       CMyDialog(QWidget* p, SectionKit::CSliceIterator& it, SectionKit::CFilterOperation* preview)
//           : CPreviewDialog(p, "mydlg", "Threshold", it, preview, nullptr) { ... }
//   };
//
// The iterator and the preview filter stay the caller's. The original-view
// filter becomes the dialog's to delete once SetFilterOperation or SetMinMax
// with apply replaces it; the copies those two make are the dialog's and go
// with it (or when ResetOrigViewFilter hands the view a filter of the
// caller's).
#pragma once

#include <QtWidgets/QDialog>

class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QGridLayout;

namespace SectionKit {
class CSliceDrawerWidget;
class CSliceIterator;
class CFilterOperation;
}  // namespace SectionKit

namespace TELV {

class CPreviewDialog : public QDialog {
    Q_OBJECT
public:
    CPreviewDialog(QWidget* parent, const char* name, const QString& caption, SectionKit::CSliceIterator& iterator,
                   SectionKit::CFilterOperation* previewFilter, SectionKit::CFilterOperation* origViewFilter);
    ~CPreviewDialog() override;

    void SetFilterOperation(const SectionKit::CFilterOperation* filter);
    void SetMinMax(float min, float max, bool apply);
    float FMin() const { return m_fMin; }
    float FMax() const { return m_fMax; }
    bool RangeSet() const { return m_bRangeSet; }
    void Update();
    bool eventFilter(QObject* object, QEvent* event) override;

    SectionKit::CSliceDrawerWidget* OrigViewDrawer() const { return m_pOrigView; }
    SectionKit::CSliceDrawerWidget* PreviewDrawer() const { return m_pPreview; }
    SectionKit::CFilterOperation* OrigViewFilter() const { return m_pOrigViewFilter; }
    SectionKit::CFilterOperation* PreviewFilter() const { return m_pPreviewFilter; }
    QSlider* SliceSlider() const { return m_pSliceSlider; }
    QSpinBox* SliceSpinBox() const { return m_pSliceSpinBox; }
    QGroupBox* InformationGroup() const { return m_pInformation; }
    QGroupBox* ControlGroup() const { return m_pControl; }
    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }

protected:
    void ResetFilter(SectionKit::CFilterOperation* filter);
    void ResetOrigViewFilter(SectionKit::CFilterOperation* filter);
    void SetIterator(SectionKit::CSliceIterator* iterator);

protected Q_SLOTS:
    void DrawSlice(int n);
    void InsertSliceSlider(QGroupBox* box);

protected:
    SectionKit::CSliceDrawerWidget* m_pOrigView = nullptr;
    SectionKit::CSliceDrawerWidget* m_pPreview = nullptr;
    QGroupBox* m_pInformation = nullptr;
    QGroupBox* m_pControl = nullptr;
    QGridLayout* m_pControlLayout = nullptr;
    SectionKit::CSliceIterator* m_pIterator = nullptr;
    SectionKit::CFilterOperation* m_pOrigViewFilter = nullptr;
    bool m_bOwnsOrigViewFilter = false;  // a copy made here
    SectionKit::CFilterOperation* m_pPreviewFilter = nullptr;
    float m_fMin = 0.0f;
    float m_fMax = 1.0f;
    bool m_bRangeSet = false;
    QLabel* m_pSliceLabel = nullptr;
    QSlider* m_pSliceSlider = nullptr;
    QSpinBox* m_pSliceSpinBox = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
};

}  // namespace TELV
