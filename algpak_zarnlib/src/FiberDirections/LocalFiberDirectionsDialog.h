// The configuration dialog of the fibre-direction tool: fibre radius and a
// cubic subfield size in the image's physical unit, shown again in pixels of
// the focused image, the region the analysis can evaluate, red marks on
// entries the analysis would refuse, and the binarisation (an Otsu factor or
// a mask image).
//
//   zarn::CLocalFiberDirectionsDialog dlg(nullptr, nullptr, true);
//   dlg.SetImageGeometry(0.5, 0.5, 0.5, CSize(100, 80, 60));
//   dlg.AddMaskImage("mask");
//   if (TELV::CDialogHook::Exec(dlg) == QDialog::Accepted) radius = dlg.FiberRadius();
//
// Two layers: the form (widgets, texts, layout, tab order, connections) and
// the dialog, which adds the state and the slot bodies.
#pragma once

#include <cstdint>

#include <QtWidgets/QDialog>

class QButtonGroup;
class QComboBox;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace TELV {
class CSize;
}

class CLocalFiberDirectionsDialog_skel : public QDialog {
public:
    // Without a name the dialog is called "CLocalFiberDirectionsDialog_skel".
    CLocalFiberDirectionsDialog_skel(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                                     Qt::WindowFlags flags = Qt::WindowFlags());
    ~CLocalFiberDirectionsDialog_skel() override;

    QGroupBox* select_radius_group;
    QLabel* radius_unit_label;
    QLineEdit* radius_edit;
    QLineEdit* radius_pixel_edit;
    QLabel* radius_pixel_label;
    QLabel* eval_from_label;
    QLineEdit* eval_area_from_edit;
    QLabel* eval_from_unit_label;
    QLabel* eval_to_label;
    QLineEdit* eval_area_to_edit;
    QLabel* eval_to_unit_label;
    QGroupBox* select_size_group;
    QLabel* sizex_label;
    QLineEdit* sizex_edit;
    QLabel* sizex_unit_label;
    QLineEdit* sizex_pixel_edit;
    QLabel* sizex_pixel_label;
    QLabel* sizey_label;
    QLineEdit* sizey_edit;
    QLabel* sizey_unit_label;
    QLineEdit* sizey_pixel_edit;
    QLabel* sizey_pixel_label;
    QLabel* sizez_label;
    QLineEdit* sizez_edit;
    QLabel* sizez_unit_label;
    QLineEdit* sizez_pixel_edit;
    QLabel* sizez_pixel_label;
    QFrame* line1;
    QLabel* stepsize_label;
    QLineEdit* stepsize_edit;
    QLabel* stepsize_unit_label;
    QGroupBox* advanced_box;
    QCheckBox* output_box;
    QGroupBox* binarizationBox;
    QButtonGroup* binarizationGroup;
    QRadioButton* radioOtsu;
    QLineEdit* offset_edit;
    QRadioButton* radioMask;
    QComboBox* comboMasks;
    QPushButton* OK_button;
    QPushButton* Cancel_button;

    virtual void sizex_edit_changed(const QString& text);
    virtual void activateSubfieldsSlot();
    virtual void radius_edit_changed(const QString& text);
    virtual void radio_otsu_toggled();
    // Sets every text through the translation function.
    virtual void languageChange();

protected:
    void changeEvent(QEvent* event) override;
};

namespace zarn {

class CLocalFiberDirectionsDialog : public CLocalFiberDirectionsDialog_skel {
public:
    CLocalFiberDirectionsDialog(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                                Qt::WindowFlags flags = Qt::WindowFlags());
    ~CLocalFiberDirectionsDialog() override;

    // Spacing and size of the focused image; a planar image counts one
    // plane of spacing 0.
    void SetImageGeometry(double sx, double sy, double sz, const TELV::CSize& size);
    void AddMaskImage(const QString& name);
    void SetLastValues(double radius, bool subfields, double subfieldSize, bool advanced, bool outputDirections,
                       double otsuFactor);

    // The pixel and physical subfield sizes from the fields (0 for a field
    // that does not parse); untouched when subfields are not selected.
    void SubfieldSizeInPixels(std::int64_t& x, std::int64_t& y, std::int64_t& z) const;
    void SubfieldSize(double& x, double& y, double& z) const;
    QString MaskImageName() const;
    double OtsuFactor() const;

    double FiberRadius() const { return m_dFiberRadius; }
    bool UseOtsu() const { return m_bUseOtsu; }
    bool UseSubfields() const;
    bool Advanced() const;
    bool OutputDirections() const;

    void sizex_edit_changed(const QString& text) override;
    void radius_edit_changed(const QString& text) override;
    void radio_otsu_toggled() override;

    // Recomputes every derived field, then marks the entries.
    void UpdateFields();
    void CheckInputs();

    // The refusal of the first entry the tool would refuse (empty when it
    // takes them all), with the range of the entry; field is set to the
    // entry's widget. Ok shows it and keeps the dialog open.
    QString Refusal(QWidget** field = nullptr) const;
    void accept() override;

private:
    double m_dSpacing[3] = {0, 0, 0};
    std::int32_t m_nExtent[3] = {0, 0, 0};
    int m_nDim = 3;
    double m_dSubfieldSize = 0;
    double m_dFiberRadius = 0;
    bool m_bUseOtsu = true;
};

}  // namespace zarn
