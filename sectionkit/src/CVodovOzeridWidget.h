// The three-view slice viewer: XY, XZ and YZ slice drawers and a 3-D
// navigator in two splitter columns, a tool bar for layout, slice navigation
// and zoom, and a control box ("Info", "Settings", "Slice Show", "View
// Filter") that the embedding code places.
//
//   SectionKit::CVodovOzeridWidget viewer(parent, "viewer");
//   viewer.DrawImage(&image);          // the image outlives the viewer's use of it
//   layout->addWidget(viewer.GetControlBox());
//
// The viewer owns the three iterators, the one display filter the drawers
// share, the slice-show timer and the last colour-table dialog.
#pragma once

#include <QtWidgets/QToolBox>
#include <QtWidgets/QWidget>

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>
#include <utility>

#include "korlib2core/Thread/CCriticalSection.h"
#include "korlib2image/Geometry/CSize.h"
#include "sectionkit/CSliceDrawerWidget.h"

class QButtonGroup;
class QFrame;
class QLabel;
class QLCDNumber;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QSplitter;
class QTimer;
class QToolBox;
class QToolButton;
class QGroupBox;

namespace TELV {
class CImage;
class CValueMap;
}

namespace SectionKit {

class CNavigator3dWidget;
class CSliceIterator;
class CFilterOperation;
class CChangeColorTableDialog;

class CVodovOzeridWidget : public QWidget {
    Q_OBJECT
public:
    CVodovOzeridWidget(QWidget* parent, const char* name);
    ~CVodovOzeridWidget() override;

    // Stops the slice show, closes, and with alsoDelete deletes the viewer later.
    bool close(bool alsoDelete);
    void DrawImage(TELV::CImage* image);
    CSliceDrawerWidget* GetActiveWidget();
    QToolBox* GetControlBox() const { return m_pControlBox; }
    QWidget* GetToolBar() const { return m_pToolBar; }
    CSliceDrawerWidget* GetSliceWidgetXY() const { return m_pXY; }
    CSliceDrawerWidget* GetSliceWidgetXZ() const { return m_pXZ; }
    CSliceDrawerWidget* GetSliceWidgetYZ() const { return m_pYZ; }
    CNavigator3dWidget* GetNavigator() const { return m_pNavigator; }
    static CFilterOperation* CreateViewFilterWrtImageType(const TELV::CImage& image);
    // Whether a 16- or 32-bit image holds values of 0..4095 only, some above
    // 255.
    static bool FitsTwelveBits(const TELV::CImage& image);
    // The display filter of a float image from its own finite values: the
    // window of the stored range (minimum, maximum) when there is one, else
    // from the smallest to the largest value; grey by rank when that window
    // would show half the image within its darkest or brightest sixteenth
    // (a table of features of different scales, a spectrum). Null when it
    // has no finite value or its pixels are not in memory.
    static CFilterOperation* FloatFilterOfValues(const TELV::CImage& image,
                                                 const std::pair<float, float>* stored = nullptr);
    // The display filter of 16- or 32-bit data that plain grey would show
    // half within its darkest or brightest sixteenth: the window from the
    // smallest to the largest value, or grey by rank when that window would
    // too. Null for other data, other pixel types, and pixels not in memory.
    static CFilterOperation* IntegerFilterOfValues(const TELV::CImage& image);
    void GetSettings(TELV::CValueMap& map) const;
    void SetSettings(const TELV::CValueMap& map);

    // For tests and embedding code: the controls by role.
    QSlider* SliceSlider() const { return m_pSlider; }
    QLCDNumber* SliceDisplay() const { return m_pSliceDisplay; }
    QSpinBox* ZoomBox() const { return m_pZoomBox; }
    QToolButton* ViewButton(int i) const { return m_viewButtons[i]; }
    QToolButton* AutoUpdateButton() const { return m_pAutoUpdate; }
    QLabel* InfoValue(const QString& caption) const;
    QLabel* InfoCaption(const QString& caption) const;
    QGroupBox* ColorViewGroup() const { return m_pColorViewBox; }
    QGroupBox* FourierViewGroup() const { return m_pFourierBox; }
    QButtonGroup* ColorViewButtons() const { return m_pColorView; }
    QButtonGroup* FourierViewButtons() const { return m_pFourierView; }
    QPushButton* MaterialButton() const { return m_pMaterialBtn; }
    QLabel* ViewFilterLabel() const { return m_pViewFilterLabel; }
    QLabel* ColorTableLabel() const { return m_pColorTableName; }
    QGroupBox* SliceShowGroup() const { return m_pSliceShowGroup; }
    QPushButton* SliceShowButton() const { return m_pSliceShowBtn; }
    CFilterOperation* DisplayFilter() const { return m_pFilter.get(); }
    int ColorViewSelection() const { return m_nColorView; }
    bool Is3d() const { return m_b3d; }
    QFrame* ViewFrame(int i) const { return m_frames[i]; }
    QSplitter* MainSplitter() const { return m_pSplitter; }

public Q_SLOTS:
    void SlotLoadSettings();
    void SlotSaveSettings();

protected Q_SLOTS:
    void SlotFirstSlice();
    void SlotLastSlice();
    void SlotPrevSlice();
    void SlotNextSlice();
    void SlotPPrevSlice();
    void SlotNNextSlice();
    void SlotSliceChanged(int n);
    void SlotSliceShow(bool on);
    void SlotEnableZoomControls(bool on);
    void SlotSetZoomValue(int v);
    void SlotUpdateAll();
    void SlotDrawHelpLines();
    void SlotInversionBtn();
    void SlotLabelFilterBtn();
    void SlotSaveSliceMovie();

public Q_SLOTS:  // reachable by name and from tests
    void SlotULBToggled(bool on);
    void SlotLLBToggled(bool on);
    void SlotURBToggled(bool on);
    void SlotLRBToggled(bool on);
    void SlotALLBToggled(bool on);
    void SlotFocusChange();
    void SlotFocusChange(QMouseEvent* event);
    void SlotFromDiskBtnClicked();
    void SlotSliceShowTimeout();
    void SlotResetFilter();
    void SlotResetWindow();
    void SlotResetZoom();
    void SlotShowEntireSlice();
    void SlotMousePosChange(float u, float v, const SectionKit::StVoxelValue value);
    void SlotBgColorBtn();
    void SlotSaveOneSlice();
    void SlotDisconnectBtn(bool on);
    void SlotViewToggleBtn(bool on);
    void SlotChangeColorTableBtn();
    void SlotChangedColorView(int id);
    void SlotChangedFourierView(int id);

public:
    void ToggleToView2d3d(bool is3d);
    CSliceIterator* GetIteratorXY() const { return m_pItXY.get(); }
    CSliceIterator* GetIteratorXZ() const { return m_pItXZ.get(); }
    CSliceIterator* GetIteratorYZ() const { return m_pItYZ.get(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetUpViewFilter(const TELV::CImage& image, bool& stop);
    void UseFilter(CFilterOperation* filter);
    void RedrawAll();
    void ShowLayout(int which);
    void ConnectSlider(bool sliderMoved);
    void SetWait(bool on);

    CSliceDrawerWidget* m_pXY = nullptr;
    CSliceDrawerWidget* m_pXZ = nullptr;
    CSliceDrawerWidget* m_pYZ = nullptr;
    CNavigator3dWidget* m_pNavigator = nullptr;
    std::unique_ptr<CSliceIterator> m_pItXY, m_pItXZ, m_pItYZ;
    std::unique_ptr<CFilterOperation> m_pFilter;
    std::unique_ptr<CChangeColorTableDialog> m_pColorDialog;
    QTimer* m_pTimer = nullptr;
    bool m_bForward = true;
    CSliceDrawerWidget* m_pLastActive = nullptr;
    bool m_b3d = true;
    QList<int> m_savedSizes;
    int m_nColorView = 0;
    // The "Color View..." entry the user picked, and for which image (its
    // address, type and size): shown again when that image is drawn anew.
    int m_nChosenColorView = -1;
    const TELV::CImage* m_pChosenFor = nullptr;
    TELV::CSize m_chosenSize;
    float m_fReMin = 0, m_fReMax = 0, m_fImMin = 0, m_fImMax = 0;
    QString m_discFile;
    TELV::CCriticalSection m_focusLock;
    bool m_bImageShown = false;
    bool m_bSliderLive = true;

    QWidget* m_pToolBar = nullptr;
    QToolButton* m_viewButtons[5] = {};
    QButtonGroup* m_pViewGroup = nullptr;
    QLCDNumber* m_pSliceDisplay = nullptr;
    QSlider* m_pSlider = nullptr;
    QSpinBox* m_pZoomBox = nullptr;
    QToolButton* m_pAutoUpdate = nullptr;
    QList<QWidget*> m_hidden2d;
    QList<QWidget*> m_disabled2d;
    QList<QWidget*> m_zoomGroup;
    QSplitter* m_pSplitter = nullptr;
    QSplitter* m_pLeft = nullptr;
    QSplitter* m_pRight = nullptr;
    QFrame* m_frames[4] = {};  // XY, YZ, XZ, navigator
    // The embedding code may place the control box elsewhere (a dock of its
    // own); the viewer still owns it.
    QPointer<QToolBox> m_pControlBox;
    QList<QPair<QLabel*, QLabel*>> m_info;
    QPushButton* m_pResetWindowBtn = nullptr;
    QPushButton* m_pSaveSliceBtn = nullptr;
    QPushButton* m_pDrawScaleBtn = nullptr;
    QGroupBox* m_pSliceShowGroup = nullptr;
    QSpinBox* m_pDelay = nullptr;
    QPushButton* m_pSliceShowBtn = nullptr;
    QLabel* m_pViewFilterLabel = nullptr;
    QPushButton* m_pMaterialBtn = nullptr;
    QGroupBox* m_pColorViewBox = nullptr;
    QButtonGroup* m_pColorView = nullptr;
    QGroupBox* m_pFourierBox = nullptr;
    QButtonGroup* m_pFourierView = nullptr;
    QLabel* m_pColorTableName = nullptr;
    QPushButton* m_pChangeColorTableBtn = nullptr;
    QWidget* m_pColorTableGroup = nullptr;
};

}  // namespace SectionKit
