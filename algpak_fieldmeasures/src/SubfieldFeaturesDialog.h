// Asking the subfield edge length before the subfield features are measured:
// the size typed in physical units, shown for every axis in pixels (from the
// image's spacing) and as the step between subfields. The plug-in
// "SubfieldFeaturesDlg" answers "parameters" = {"subfield_size": the size}
// when the user accepts, and offers the size accepted last in the next run.
//
//   zarn::CSubfieldFeaturesDialog dlg;
//   dlg.SetSpacing(0.5, 0.5, 2.0, 3);
//   dlg.SetSubfieldSize(10);          // pixel fields: 20, 20, 5
//
// CSubfieldFeaturesDialog_skel is the form (fixed positions, texts, the
// connections among its widgets); CSubfieldFeaturesDialog adds the behaviour.
#pragma once

#include <QtWidgets/QDialog>

#include "korgui/CDialogPluginFrame.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace TELV {
class CImage;
class CValueMap;
}

class CSubfieldFeaturesDialog_skel : public QDialog {
    Q_OBJECT
public:
    explicit CSubfieldFeaturesDialog_skel(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                                          Qt::WindowFlags flags = {});
    ~CSubfieldFeaturesDialog_skel() override;

    QGroupBox* select_size_group;
    QLabel* textLabel3;
    QLineEdit* sizex_edit;
    QLabel* textLabel2;
    QLineEdit* sizex_pixel_edit;
    QLabel* textLabel4;
    QLabel* textLabel3_2;
    QLineEdit* sizey_edit;
    QLabel* textLabel2_2;
    QLineEdit* sizey_pixel_edit;
    QLabel* textLabel4_3;
    QLabel* textLabel3_3;
    QLineEdit* sizez_edit;
    QLabel* textLabel2_3;
    QLineEdit* sizez_pixel_edit;
    QLabel* textLabel4_2;
    QFrame* line1;
    QLabel* textLabel3_3_2;
    QLineEdit* stepsize_edit;
    QLabel* textLabel2_3_2;
    QPushButton* OK_button;
    QPushButton* Cancel_button;

protected slots:
    virtual void sizex_edit_changed(const QString& text);
    virtual void languageChange();

protected:
    void changeEvent(QEvent* event) override;
};

namespace zarn {

class CSubfieldFeaturesDialog : public CSubfieldFeaturesDialog_skel {
public:
    explicit CSubfieldFeaturesDialog(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                                     Qt::WindowFlags flags = {});
    ~CSubfieldFeaturesDialog() override;

    void SetSpacing(double x, double y, double z, int dimensions);
    void SetSubfieldSize(double size);
    void UpdateSizeFields();

    double m_dSpacing[3] = {0, 0, 0};
    int m_nDim = 3;
    double m_dSubfieldSize = 0;

    // The image the size is for (not owned; null: none): Ok takes the sizes
    // it offers (zarn::SubfieldSizeRange), as the tool's run does.
    void SetImage(const TELV::CImage* image) { m_pImage = image; }

    // Ok: a text that is not a size the image takes (an empty field, 0, a
    // negative size, one below a voxel or beyond the image's extent; without
    // an image any number greater than 0) is refused with a message that
    // names the range, and the dialog stays open with the text as typed.
    void accept() override;

protected:
    void sizex_edit_changed(const QString& text) override;

private:
    const TELV::CImage* m_pImage = nullptr;
};

class CSubfieldFeaturesDialogPlugin : public TELV::CDialogPluginFrame {
public:
    CSubfieldFeaturesDialogPlugin() = default;
    ~CSubfieldFeaturesDialogPlugin() override;
    void GetData(TELV::CValueMap& data) override;

    CSubfieldFeaturesDialog* Dialog() const { return m_pDialog; }

private:
    void Run(TELV::CValueMap& data);
    CSubfieldFeaturesDialog* m_pDialog = nullptr;
    bool m_bHasLastSize = false;
    double m_dLastSize = 0;
};

}  // namespace zarn
