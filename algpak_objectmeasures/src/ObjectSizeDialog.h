// The dialog in which the user sets the limits of the object-size filter and
// sees their effect at once: one slice of the label image as it is
// ("Original") and with the failing objects removed ("Filtered"), volume,
// border-type and sphericity limits, the physical volumes of the volume
// limits and the numbers of removed and remaining objects.
//
//   zarn::CObjectSizeFilter* filter = new zarn::CObjectSizeFilter(&labels);   // in the filtered preview's chain
//   zarn::CObjectSizeDialog dlg(nullptr, "Object Filter...", true);
//   dlg.SetFilter(filter);
//   if (TELV::CDialogHook::Exec(dlg) == QDialog::Accepted) use(dlg.Parameters());
//
// CObjectSizeDialog_skel is the form (widgets, texts, ranges, defaults and
// the connections among its own widgets); CObjectSizeDialog adds the
// behaviour. CObjectSizeFilter is the display filter of the filtered preview.
#pragma once

#include <QtWidgets/QDialog>

#include <memory>

#include "algpak_objectmeasures/ObjectSizeAlgorithm.h"
#include "sectionkit/CFilterOperation.h"

class QButtonGroup;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace TELV {
class CImage;
}
namespace SectionKit {
class CSliceDrawerWidget;
}

namespace zarn {

// Removes the objects that fail the current limits from a slice of labels.
class CObjectSizeFilter : public SectionKit::CFilterOperation {
public:
    explicit CObjectSizeFilter(const TELV::CImage* labels);
    ~CObjectSizeFilter() override;

    void ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) override;
    void ApplyFilter(SectionKit::CSliceIterator*) override {}
    SectionKit::CFilterOperation* Clone() const override;

    std::uint32_t GetMinVolume() const { return m_pAlgorithm->MinObjectVolume(); }
    std::uint32_t GetMaxVolume() const { return m_pAlgorithm->MaxObjectVolume(); }
    double GetVoxelVolume() const { return m_pAlgorithm->VoxelVolume(); }
    void SetParameters(const StObjectSizeParameters& parameters) { m_pAlgorithm->SetParameters(parameters); }
    std::uint32_t GetNoOfRemovedObjects() const { return m_pAlgorithm->NumberOfRemovedObjects(); }
    std::uint32_t GetNoOfRemainingObjects() const { return m_pAlgorithm->NumberOfRemainingObjects(); }

private:
    explicit CObjectSizeFilter(const CObjectSizeAlgotithm& algorithm);
    std::unique_ptr<CObjectSizeAlgotithm> m_pAlgorithm;
};

class CObjectSizeDialog_skel : public QDialog {
    Q_OBJECT
public:
    explicit CObjectSizeDialog_skel(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                                    Qt::WindowFlags flags = {});
    ~CObjectSizeDialog_skel() override;

    QGroupBox* groupBox3;
    SectionKit::CSliceDrawerWidget* originalSlice;
    QGroupBox* groupBox3_2;
    SectionKit::CSliceDrawerWidget* filteredSlice;
    QGroupBox* groupBox3_3_2;
    QTabWidget* tabSelectMethod;
    QWidget* tab;
    QLabel* textLabel1;
    QLabel* textLabelPhysical;
    QSlider* minVolumeSlider;
    QSpinBox* spinBoxMinVolume;
    QLineEdit* lineEditMinVolPhyiscal;
    QLabel* textLabel1_2;
    QSlider* maxVolumeSlider;
    QSpinBox* spinBoxMaxVolume;
    QLineEdit* lineEditMaxVolPhyiscal;
    QWidget* tab_2;
    QWidget* grpBorderBox;
    QButtonGroup* grpBorder;
    QRadioButton* radObjectsAll;
    QRadioButton* radObjectsBorder;
    QRadioButton* radObjectsNonBorder;
    QRadioButton* radObjectsNonBorder_2;
    QWidget* TabPage;
    QLabel* textLabel1_4;
    QSlider* sliderMinSphericity;
    QLineEdit* lineEditMinSphericity;
    QLabel* textLabel1_2_2;
    QSlider* sliderMaxSphericity;
    QLineEdit* lineEditMaxSphericity;
    QLabel* textLabel1_3;
    QSlider* SliceSlider;
    QSpinBox* spinBoxSlice;
    QLabel* textLabelNoOfRemovedObjects;
    QLineEdit* lineEditNoOfRemovedObjects;
    QLabel* textLabelNoOfRemainingObjects;
    QLineEdit* lineEditNoOfRemainingObjects;
    QPushButton* pushButtonOk;
    QPushButton* pushButtonCancel;

public slots:
    virtual void VolumeChangedSignal();
    virtual void SliderMovedSignal(int slice);
    virtual void ObjectTypeChangedSignal(int id);
    virtual void SliderMinSphericityChangedSignal(int value);
    virtual void SliderMaxSphericityChangedSignal(int value);
    virtual void EditMinSphericityChangedSignal(const QString& text);
    virtual void EditMaxSphericityChangedSignal(const QString& text);

protected slots:
    virtual void languageChange();

protected:
    void changeEvent(QEvent* event) override;
};

class CObjectSizeDialog : public CObjectSizeDialog_skel {
    Q_OBJECT
public:
    CObjectSizeDialog(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                      Qt::WindowFlags flags = {});
    ~CObjectSizeDialog() override;

    void SetFilter(CObjectSizeFilter* filter);
    void UpdateFilter();
    const StObjectSizeParameters& Parameters() const { return m_parameters; }
    bool eventFilter(QObject* object, QEvent* event) override;
    // Refuses a volume or slice its field cannot hold, with the range.
    void accept() override;

public slots:
    void VolumeChangedSignal() override;
    void SliderMovedSignal(int slice) override;
    void ObjectTypeChangedSignal(int id) override;
    void SliderMinSphericityChangedSignal(int value) override;
    void SliderMaxSphericityChangedSignal(int value) override;
    void EditMinSphericityChangedSignal(const QString& text) override;
    void EditMaxSphericityChangedSignal(const QString& text) override;
    void OriginalImageMoveSignal(float x, float y);
    void FilteredImageMoveSignal(float x, float y);

private:
    CObjectSizeFilter* m_pFilter = nullptr;
    StObjectSizeParameters m_parameters;
};

}  // namespace zarn
