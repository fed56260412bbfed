// Placing a cylinder mask on a picture of the image: one slice
// perpendicular to the cylinder's axis with the cylinder's cross-section as a
// translucent red disc, moved by the centre boxes or by dragging with the
// left button, sized by the radius slider or Ctrl+wheel (in "cylinder" mode;
// "slice" mode gives the mouse back to the slice panel), and whether the
// result keeps the image's size or is cut to the cylinder's bounding box.
//
//   TELV::CCylinderMaskDialog dlg(parent, nullptr, nullptr, iterator, nullptr, nullptr);
//   if (TELV::CDialogHook::Exec(dlg) == QDialog::Accepted)
//       use(dlg.AxisName(), dlg.Radius(), dlg.CenterS(), dlg.CenterT(), dlg.CropToBoundingBox());
//
// The "cylinderMaskParameters" plug-in ("cylindermaskdlg") answers these as
// "parameters" = {"axis", "radius", "s", "t", "crop"}.
#pragma once

#include <memory>
#include <string>

#include "korgui/CDialogPluginFrame.h"
#include "sectionkit/CPreviewDialog.h"
#include "wigpak_zarnparams/CylinderGeometry.h"
#include "wigpak_zarnparams/SliceDialogSupport.h"

class QComboBox;
class QPushButton;
class QSlider;
class QSpinBox;

namespace TELV {

class CDoubleSpinBox;
class CValueMap;

class CCylinderMaskDialog : public CPreviewDialog {
    Q_OBJECT
public:
    CCylinderMaskDialog(QWidget* parent, const char* name, const char* caption, SectionKit::CSliceIterator& iterator,
                        SectionKit::CFilterOperation* previewFilter, SectionKit::CFilterOperation* origViewFilter);
    ~CCylinderMaskDialog() override;

    double Radius() const { return m_dR; }
    double CenterS() const { return m_dS; }
    double CenterT() const { return m_dT; }
    std::string AxisName() const;
    bool CropToBoundingBox() const;
    // Applies stored parameters of the same axis; false (nothing changed)
    // for another axis or other value kinds.
    bool SetParameters(const CValueMap& parameters);
    // The hidden preview panel's display filter (a copy the dialog keeps).
    void SetPreviewFilterCopy(const SectionKit::CFilterOperation& filter);
    // Refuses a radius or centre its field cannot hold, with the range.
    void accept() override;

    bool eventFilter(QObject* object, QEvent* event) override;

    // For tests: the controls and the slice geometry.
    QSlider* RadiusSlider() const { return m_pRadiusSlider; }
    QSpinBox* RadiusSpinBox() const { return m_pRadiusSpin; }
    CDoubleSpinBox* CenterSBox() const { return m_pCenterS; }
    CDoubleSpinBox* CenterTBox() const { return m_pCenterT; }
    QPushButton* ModeButton() const { return m_pMode; }
    QComboBox* SizeChoice() const { return m_pSize; }
    bool CylinderMode() const { return m_bCylinderMode; }
    const zarn::StCylinderSlice& Geometry() const { return m_geometry; }

public Q_SLOTS:
    void UpdateLimits();
    void UpdateMask();
    void ToggleMode();

protected:
    void resizeEvent(QResizeEvent*) override {}

private:
    QSlider* m_pRadiusSlider = nullptr;
    QSpinBox* m_pRadiusSpin = nullptr;
    QComboBox* m_pSize = nullptr;
    int m_nMouseX = 0, m_nMouseY = 0;
    CDoubleSpinBox* m_pCenterS = nullptr;
    CDoubleSpinBox* m_pCenterT = nullptr;
    QPushButton* m_pMode = nullptr;
    bool m_bCylinderMode = false;
    double m_dR = 0, m_dS = 0, m_dT = 0;
    zarn::StCylinderSlice m_geometry;
    char m_cAxis = 'Z';
    std::unique_ptr<SectionKit::CFilterOperation> m_pPreviewCopy;
};

// The configuration plug-in of the cylinder-mask tool.
class CCylinderMaskDlgPlugin : public CDialogPluginFrame {
public:
    CCylinderMaskDlgPlugin() : CDialogPluginFrame(nullptr, "version 0.0.1") {}
    // The frame's set-up and "PluginName".
    void GetPluginSetup(CValueMap& setup) override;
    void GetData(CValueMap& data) override;
    bool TestParameters(const CValueMap& params) override;
};

}  // namespace TELV
