#pragma once

#include <QtWidgets/QWidget>

class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSpacerItem;
class QVBoxLayout;

namespace TELV {

class CImage;
class CNoNewLinesTextEdit;

// Shows and edits the creator, description, history and pixel spacing of an
// image. The spacing is held in metres and shown in one of the units "m",
// "mm", "um", "nm"; changing the spacing of an image that carries computed
// features asks whether to drop them, and every spacing change is recorded
// in the image's history ("ChangeSpacing(old->new)").
//
// A broken unit configuration is reported by throwing a std::string
// ("Error configuring dialog: Unit string mismatch.", "Invalid unit selected.").
// A widget serves one image: a 2-D image disables the z field for good.
class CHeaderFieldsWidget : public QWidget {
    Q_OBJECT
public:
    explicit CHeaderFieldsWidget(QWidget* parent = nullptr, const char* name = nullptr,
                                 Qt::WindowFlags flags = Qt::WindowFlags());
    ~CHeaderFieldsWidget() override;

    void ReadAttributesFromImage(const CImage& image);
    // False when the user declined to drop computed features (the spacing is
    // then not written; creator, history and description are).
    bool WriteAttributesToImage(CImage& image);
    // Proposes a spacing in metres, shown in "m".
    void SetSpacings(double x, double y, double z);

    bool eventFilter(QObject* watched, QEvent* e) override;

    // The children, named as in the form.
    QGroupBox* groupBox1;
    QLabel* textLabel1;
    QLineEdit* xSpacingLine;
    QLabel* textLabel1_3;
    QLineEdit* ySpacingLine;
    QLabel* textLabel1_3_2;
    QLineEdit* zSpacingLine;
    QComboBox* comboUnit;
    QGroupBox* groupBox2;
    QLabel* textLabel2;
    QLineEdit* creatorLine;
    QLabel* textLabel2_2;
    CNoNewLinesTextEdit* descriptionText;
    QLabel* textLabel2_2_2;
    CNoNewLinesTextEdit* historyText;

    int UnitIndex() const { return m_nUnitIndex; }
    bool HasSpacing() const { return m_bHasSpacing; }

public Q_SLOTS:
    virtual void onComboUnitTextChanged(const QString& sText);
    void SetUnit(QString newUnit);
    void SetTextX(double fValue);
    void SetTextY(double fValue);
    void SetTextZ(double fValue);

protected Q_SLOTS:
    virtual void languageChange();

protected:
    QVBoxLayout* CHeaderFieldsWidgetLayout;
    QHBoxLayout* groupBox1Layout;
    QVBoxLayout* groupBox2Layout;
    QHBoxLayout* layout2;
    QSpacerItem* spacer;

private:
    int m_nUnitIndex = -1;
    double m_dSpacingX = -1.0;
    double m_dSpacingY = -1.0;
    double m_dSpacingZ = -1.0;
    bool m_bHasSpacing = false;
};

} // namespace TELV
