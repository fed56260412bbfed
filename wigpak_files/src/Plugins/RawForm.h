// The four-page dialog "Import Raw Image" of the raw volume loader.
//
// CRawForm_skel builds the widgets (object names as below; tests find them by
// name), connects them and declares the slots as virtual functions whose
// default bodies only warn. CRawForm forwards the slots to its loader, which
// reads and writes the widgets directly:
//
//   page 0 "Essential Info"  check box + entry + red "!" marker per value the
//                            user may fix (E1/widthFld/invWidth, E3/heightFld,
//                            E2/depthFld, localCheck/localMenu, E6/colorMenu,
//                            E4/headerFld), the signed/swap/ASCII check boxes,
//                            the data length and the preview (PreviewSlice);
//   page 1 "Orientation"     orientMenu and the 3-D navigator prevNavigator;
//   page 2 "Crop"            crop size and offset sliders with spin boxes and
//                            the memory requirement;
//   page 3 "Header Fields"   headerFieldsWidget.
#pragma once

#include <cstdint>

#include <QtCore/QString>
#include <QtWidgets/QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace SectionKit {
class CSliceDrawerWidget;
class CNavigator3dWidget;
}  // namespace SectionKit

namespace TELV {

class CHeaderFieldsWidget;
class CRawImageLoader;

class CRawForm_skel : public QDialog {
public:
    CRawForm_skel(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                  Qt::WindowFlags flags = Qt::WindowFlags());
    ~CRawForm_skel() override;

    QTabWidget* mainTab;
    QLabel* lblInstructions;
    QPushButton* btnPrev;
    QPushButton* btnNext;
    QPushButton* btnOpen;
    QPushButton* btnCancel;

    // Page 0.
    QGroupBox* groupBox1;
    QCheckBox* E1;
    QLineEdit* widthFld;
    QLabel* invWidth;
    QCheckBox* E3;
    QLineEdit* heightFld;
    QLabel* invHeight;
    QCheckBox* E2;
    QLineEdit* depthFld;
    QLabel* invDepth;
    QCheckBox* localCheck;
    QComboBox* localMenu;
    QGroupBox* groupBox3;
    QCheckBox* E6;
    QComboBox* colorMenu;
    QLabel* invType;
    QCheckBox* signedCheck;
    QLabel* invSigned;
    QCheckBox* swapEndianess;
    QCheckBox* asciiCheck;
    QLabel* invASCII;
    QGroupBox* groupBox2;
    QCheckBox* E4;
    QLineEdit* headerFld;
    QLabel* invOffset;
    QLabel* textLabel1_4;
    QLineEdit* dataFld;
    QGroupBox* groupBox4;
    SectionKit::CSliceDrawerWidget* PreviewSlice;
    QCheckBox* PreviewCheckBox;
    QToolButton* zoomDecreaseButton;
    QSpinBox* zoomSpinBox;
    QToolButton* zoomIncreaseButton;
    QToolButton* zoom100Button;
    QToolButton* fitPreviewButton;

    // Page 1.
    QGroupBox* groupBox13;
    QLabel* textLabelLocality;
    QComboBox* orientMenu;
    SectionKit::CNavigator3dWidget* prevNavigator;

    // Page 2.
    QGroupBox* groupBox8;
    QSlider* xCropSlider;
    QSlider* yCropSlider;
    QSlider* zCropSlider;
    QSpinBox* xCropSpin;
    QSpinBox* yCropSpin;
    QSpinBox* zCropSpin;
    QGroupBox* groupBox6;
    QSlider* xOffsetSlider;
    QSlider* yOffsetSlider;
    QSlider* zOffsetSlider;
    QSpinBox* xOffsetSpin;
    QSpinBox* yOffsetSpin;
    QSpinBox* zOffsetSpin;
    QGroupBox* groupBox8_2;
    QLabel* textLabelRequirement;
    QProgressBar* memoryBar;
    QLabel* memReqLabel;
    QLabel* freeMemLabel;

    // Page 3.
    CHeaderFieldsWidget* headerFieldsWidget;

    // Slots (virtual; the skeleton's bodies only warn).
    virtual void resetCropSizeMaxValues();
    virtual void guessAgain();
    virtual void reorientate();
    virtual void nextTab();
    virtual void updateCropSizeMaxValues();
    virtual void updateRequirements();
    virtual void prevTab();

protected:
    virtual void languageChange();

private:
    // The parts of the form, built in this order by the constructor.
    void BuildEssentialPage();
    void BuildPreviewBox(QWidget* page, QVBoxLayout* right);
    void BuildOrientationPage();
    void BuildCropPage();
    void BuildHeaderPage();
    void BuildButtons(QVBoxLayout* top);
    void ConnectControls();
    void SetTabOrder();
    static void NotImplemented(const char* slot);
};

class CRawForm : public CRawForm_skel {
public:
    CRawForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
             Qt::WindowFlags flags = Qt::WindowFlags());
    ~CRawForm() override;

    void SetLoader(CRawImageLoader* loader) { m_pLoader = loader; }
    CRawImageLoader* Loader() const { return m_pLoader; }
    const QString& Instruction(int page) const { return m_Instructions[page]; }

    void guessAgain() override;
    void reorientate() override;
    void prevTab() override;
    void nextTab() override;
    void updateCropSizeMaxValues() override;
    void resetCropSizeMaxValues() override;
    void updateRequirements() override;

    // "&Open": refuses the first text a field of any page cannot hold.
    void accept() override;
    // The header length the entry takes: up to the file's last byte.
    void SetHeaderLimit(std::int64_t fileSize);
    // The dimension and header entries that are enabled hold their texts.
    bool EntriesHoldTheirText() const;

private:
    // Runs a loader operation from a slot: a failure must not leave the
    // dialog's event loop; it is reported on the error stream and "&Open"
    // is disabled.
    template <class F>
    void Guarded(const char* slot, F&& call);

    CRawImageLoader* m_pLoader = nullptr;
    QString m_Instructions[4];
};

}  // namespace TELV
