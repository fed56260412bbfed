// Choosing a sub-box of a volume (or a sub-rectangle of an image) in three
// orthogonal crop views: each a slice drawer with a range slider along each
// edge; the sliders of one axis follow each other in all views, slice
// sliders pick the slices shown, and labels report the old size, the new
// size with its memory in MB and the physical size.
//
//   zarn::CCropDialog dlg(parent, "crop", &image, true);   // at most 128 voxels per axis
//   if (TELV::CDialogHook::Exec(dlg) == QDialog::Accepted) {
//       TELV::CBox box = dlg.getBox();   // back corner exclusive
//   }
#pragma once

#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <QtCore/QList>

#include <memory>

#include "korlib2image/Geometry/CBox.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;

namespace TELV {
class CImage;
class CRangeSliderSpinboxed;
}  // namespace TELV

namespace SectionKit {
class CSliceDrawerWidget;
class CSliceIterator;
class CFilterOperation;
class CMemSliceIteratorXY;
class CMemSliceIteratorXZ;
class CMemSliceIteratorYZ;
}  // namespace SectionKit

namespace zarn {

// A slice drawer with a vertical range slider at its right edge and a
// horizontal one below it; the kept range is drawn as a rectangle.
class CCropWidget : public QWidget {
    Q_OBJECT
public:
    CCropWidget(QWidget* parent, const char* name, SectionKit::CSliceIterator* it, unsigned int verticalSize,
                unsigned int horizontalSize, bool verticalInverted, bool horizontalInverted);
    ~CCropWidget() override;

    virtual void SetRect() = 0;
    void DrawRect(int x1, int y1, int x2, int y2, const QString& s1, const QString& s2, const QString& s3,
                  const QString& s4);
    void SetFilter(SectionKit::CFilterOperation* filter);
    void Update();
    void SetSlice(int slice) { m_nSlice = slice; }
    int Slice() const { return m_nSlice; }
    void SetRectFilled(bool on) { m_bRectFilled = on; }
    bool RectFilled() const { return m_bRectFilled; }
    SectionKit::CSliceDrawerWidget* DrawerWidget() const { return m_pDrawer; }
    TELV::CRangeSliderSpinboxed* SliderHorizontal() const { return m_pHorizontal; }
    TELV::CRangeSliderSpinboxed* SliderVertical() const { return m_pVertical; }
    int VerticalLower() const { return m_nVLower; }
    int VerticalUpper() const { return m_nVUpper; }
    int HorizontalLower() const { return m_nHLower; }
    int HorizontalUpper() const { return m_nHUpper; }

public Q_SLOTS:
    void SlotZoomIn();
    void SlotZoomOut();
    void SlotVerticalRangeChanged(int lo, int hi);
    void SlotHorizontalRangeChanged(int lo, int hi);

protected:
    // The bounds of the two sliders as the plane widgets hand them out under
    // their axes' names, and the sliders moved to new bounds.
    unsigned long VLower() const { return static_cast<unsigned long>(m_nVLower); }
    unsigned long VUpper() const { return static_cast<unsigned long>(m_nVUpper); }
    unsigned long HLower() const { return static_cast<unsigned long>(m_nHLower); }
    unsigned long HUpper() const { return static_cast<unsigned long>(m_nHUpper); }
    void SetVRange(unsigned long lo, unsigned long hi) { MoveSlider(m_pVertical, m_nVLower, m_nVUpper, lo, hi); }
    void SetHRange(unsigned long lo, unsigned long hi) { MoveSlider(m_pHorizontal, m_nHLower, m_nHUpper, lo, hi); }
    // Moves the slider where the values differ from the stored bounds.
    static void MoveSlider(TELV::CRangeSliderSpinboxed* slider, int storedLo, int storedHi, unsigned long lo,
                           unsigned long hi);
    void SetPlaneRect();

    SectionKit::CSliceDrawerWidget* m_pDrawer = nullptr;
    QToolButton* m_pZoomIn = nullptr;
    QToolButton* m_pZoomOut = nullptr;
    SectionKit::CSliceIterator* m_pIterator = nullptr;
    TELV::CRangeSliderSpinboxed* m_pHorizontal = nullptr;
    TELV::CRangeSliderSpinboxed* m_pVertical = nullptr;
    int m_nSlice = 0;
    bool m_bRectFilled = true;
    int m_nVLower = 0, m_nVUpper = 0;
    int m_nHLower = 0, m_nHUpper = 0;
};

class CCropWidgetXY : public CCropWidget {
    Q_OBJECT
public:
    CCropWidgetXY(QWidget* parent, const char* name, SectionKit::CMemSliceIteratorXY* it);
    void SetRect() override { SetPlaneRect(); }
    unsigned long LowerX() const { return VLower(); }
    unsigned long UpperX() const { return VUpper(); }
    unsigned long LowerY() const { return HLower(); }
    unsigned long UpperY() const { return HUpper(); }
    void SetRangeX(unsigned long lo, unsigned long hi) { SetVRange(lo, hi); }
    void SetRangeY(unsigned long lo, unsigned long hi) { SetHRange(lo, hi); }
};

class CCropWidgetXZ : public CCropWidget {
    Q_OBJECT
public:
    CCropWidgetXZ(QWidget* parent, const char* name, SectionKit::CMemSliceIteratorXZ* it);
    void SetRect() override { SetPlaneRect(); }
    unsigned long LowerX() const { return VLower(); }
    unsigned long UpperX() const { return VUpper(); }
    unsigned long LowerZ() const { return HLower(); }
    unsigned long UpperZ() const { return HUpper(); }
    void SetRangeX(unsigned long lo, unsigned long hi) { SetVRange(lo, hi); }
    void SetRangeZ(unsigned long lo, unsigned long hi) { SetHRange(lo, hi); }
};

class CCropWidgetYZ : public CCropWidget {
    Q_OBJECT
public:
    CCropWidgetYZ(QWidget* parent, const char* name, SectionKit::CMemSliceIteratorYZ* it);
    void SetRect() override { SetPlaneRect(); }
    unsigned long LowerY() const { return VLower(); }
    unsigned long UpperY() const { return VUpper(); }
    unsigned long LowerZ() const { return HLower(); }
    unsigned long UpperZ() const { return HUpper(); }
    void SetRangeY(unsigned long lo, unsigned long hi) { SetVRange(lo, hi); }
    void SetRangeZ(unsigned long lo, unsigned long hi) { SetHRange(lo, hi); }
};

class CCropDialog : public QDialog {
    Q_OBJECT
public:
    CCropDialog(QWidget* parent, const char* name, SectionKit::CMemSliceIteratorXY& xy,
                SectionKit::CMemSliceIteratorXZ& xz, SectionKit::CMemSliceIteratorYZ& yz);
    CCropDialog(QWidget* parent, const char* name, TELV::CImage* image, bool limitSize);
    ~CCropDialog() override;

    TELV::CBox getBox() const { return m_box; }
    void SetFilter(const SectionKit::CFilterOperation* filter);
    void ChangeRangeX(int lo, int hi);
    void ChangeRangeY(int lo, int hi);
    void ChangeRangeZ(int lo, int hi);
    void Update();
    void SwitchTo2dMode();
    bool eventFilter(QObject* object, QEvent* event) override;
    // Refuses a text a field cannot hold, with its range.
    void accept() override;

    CCropWidgetXY* WidgetXY() const { return m_pXY; }
    CCropWidgetXZ* WidgetXZ() const { return m_pXZ; }
    CCropWidgetYZ* WidgetYZ() const { return m_pYZ; }
    QPushButton* OkButton() const { return m_pOk; }
    QLabel* OldSizeLabel() const { return m_pOldSize; }
    QLabel* NewSizeLabel() const { return m_pNewSize; }
    QLabel* PhysicalSizeLabel() const { return m_pPhysical; }
    QSlider* SliceSlider(int i) const { return m_sliders[i]; }  // 0 XY (z), 1 XZ (y), 2 YZ (x)

public Q_SLOTS:
    void SlotSliderChangedXY(int n);
    void SlotSliderChangedXZ(int n);
    void SlotSliderChangedYZ(int n);
    void SlotRangeChangedX(int lo, int hi);
    void SlotRangeChangedY(int lo, int hi);
    void SlotRangeChangedZ(int lo, int hi);

private:
    void Init();
    void ReadImageFacts();
    void BuildControls(QGroupBox* control, QGroupBox* gXZ, QGroupBox* gYZ);
    void ConnectRanges();
    void NameRangeFields();
    void FitNumberFields();
    void UpdateLabels();

    SectionKit::CMemSliceIteratorXY* m_pItXY = nullptr;
    SectionKit::CMemSliceIteratorXZ* m_pItXZ = nullptr;
    SectionKit::CMemSliceIteratorYZ* m_pItYZ = nullptr;
    bool m_bOwnsIterators = false;
    CCropWidgetXY* m_pXY = nullptr;
    CCropWidgetXZ* m_pXZ = nullptr;
    CCropWidgetYZ* m_pYZ = nullptr;
    QPushButton* m_pCancel = nullptr;
    QPushButton* m_pOk = nullptr;
    std::unique_ptr<SectionKit::CFilterOperation> m_pFilter;
    QSlider* m_sliders[3] = {};
    QSpinBox* m_spins[3] = {};
    QLabel* m_pOldSize = nullptr;
    QLabel* m_pNewSize = nullptr;
    QLabel* m_pPhysical = nullptr;
    unsigned short m_nBytesPerPixel = 1;
    bool m_b3d = true;
    int m_nSizeX = 0, m_nSizeY = 0, m_nSizeZ = 0;
    double m_dSpacingX = 1, m_dSpacingY = 1, m_dSpacingZ = 1;
    int m_x1 = 0, m_y1 = 0, m_z1 = 0, m_x2 = 0, m_y2 = 0, m_z2 = 0;
    int m_nSliceX = 0, m_nSliceY = 0, m_nSliceZ = 0;
    TELV::CBox m_box;
    QList<QWidget*> m_volumeOnly;
    bool m_bLimitSize = false;
};

}  // namespace zarn
