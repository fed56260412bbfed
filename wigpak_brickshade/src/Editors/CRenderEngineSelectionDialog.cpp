/*
 * Lets the user pick a render engine and a classification in a modal dialog and returns both as
 * one value. The base class lays out and connects the widgets, while the derived class fills the
 * engine list and keeps the current choice in two members that the slots update. Engines travel
 * through the combo box as their display names and are mapped back to enum values on selection.
 * SelectRenderEngine drives the whole run: it constructs the dialog, brings the description up to
 * date by hand, executes it and reads the choice.
 */
#include "wigpak_brickshade/Editors/CRenderEngineSelectionDialog.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

#include "korgui/CDialogHook.h"
#include "wigpak_brickshade/Editors/FormHelpers.h"
#include "wigpak_brickshade/GlExtHelper.h"

CRenderEngineSelectionDialogBase::CRenderEngineSelectionDialogBase(QWidget* parent, const char* name)
    : QDialog(parent) {
    using namespace Kalo::Form;
    setObjectName(QString::fromLatin1(name ? name : "CRenderEngineSelectionDialogBase"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    CRenderEngineSelectionDialogBaseLayout = new QVBoxLayout(this);
    CRenderEngineSelectionDialogBaseLayout->setObjectName("CRenderEngineSelectionDialogBaseLayout");
    SetMarginSpacing(CRenderEngineSelectionDialogBaseLayout, 11, 6);

    textLabel1 = Label(this, "textLabel1");
    CRenderEngineSelectionDialogBaseLayout->addWidget(textLabel1);
    m_cboEngines = new QComboBox(this);
    m_cboEngines->setObjectName("m_cboEngines");
    m_cboEngines->setEditable(false);
    CRenderEngineSelectionDialogBaseLayout->addWidget(m_cboEngines);

    // The description stands at a fixed place inside its group.
    m_grpDescription = Group(this, "m_grpDescription");
    // The label has a fixed place and no layout, so the group is given its height: 31 above the
    // label, 130 for the label and 6 below, 167 together. A change to the label's geometry has to
    // be repeated here.
    m_grpDescription->setMinimumHeight(31 + 130 + 6);
    m_lblDescription = Label(m_grpDescription, "m_lblDescription");
    m_lblDescription->setGeometry(9, 31, 261, 130);
    // Plain text keeps a description from being read as markup should it contain such characters.
    m_lblDescription->setTextFormat(Qt::PlainText);
    m_lblDescription->setWordWrap(true);
    m_lblDescription->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    CRenderEngineSelectionDialogBaseLayout->addWidget(m_grpDescription);

    grpClassification = Group(this, "grpClassification");
    QVBoxLayout* classification = ColumnBox<QVBoxLayout>(grpClassification);
    btnPre = new QRadioButton(grpClassification);
    btnPre->setObjectName("btnPre");
    btnPost = new QRadioButton(grpClassification);
    btnPost->setObjectName("btnPost");
    // Not one group: the dialog's slots keep exactly one of them checked.
    btnPre->setAutoExclusive(false);
    btnPost->setAutoExclusive(false);
    classification->addWidget(btnPre);
    classification->addWidget(btnPost);
    CRenderEngineSelectionDialogBaseLayout->addWidget(grpClassification);
    CRenderEngineSelectionDialogBaseLayout->addItem(
        new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Expanding));

    layout2 = Box<QHBoxLayout>("layout2");
    layout2->addItem(new QSpacerItem(60, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_btnOk = Button(this, "m_btnOk");
    m_btnOk->setMinimumSize(100, 0);
    m_btnCancel = Button(this, "m_btnCancel");
    m_btnCancel->setMinimumSize(100, 0);
    layout2->addWidget(m_btnOk);
    layout2->addWidget(m_btnCancel);
    CRenderEngineSelectionDialogBaseLayout->addLayout(layout2);

    languageChange();
    InitialSize(this, QSize(308, 434));

    using Base = CRenderEngineSelectionDialogBase;
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    // Both combo box signals fire when the user picks an entry, even the current one, and not when
    // code changes the index. The two slots map the name separately, so neither relies on the
    // other having run.
    connect(m_cboEngines, &QComboBox::activated, this, &Base::SlotSetEngine);
    connect(m_cboEngines, &QComboBox::textActivated, this, &Base::SlotSetDescription);
    // Uses clicked rather than toggled, so setChecked from code does not reach the slots. The
    // derived constructor sets the buttons after this connection, and with toggled it would
    // overwrite CLASSIFICATION_PRE_MONO with another value.
    connect(btnPre, &QRadioButton::clicked, this, &Base::SlotPreClassificationClicked);
    connect(btnPost, &QRadioButton::clicked, this, &Base::SlotPostClassificationClicked);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CRenderEngineSelectionDialogBase::languageChange() {
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("CRenderEngineSelectionDialogBase", text);
    };
    setWindowTitle(tr("Select Render Engine"));
    textLabel1->setText(tr("Supported Engines:"));
    m_grpDescription->setTitle(tr("Description"));
    // Stands in until SlotSetDescription puts in the text of an engine.
    m_lblDescription->setText(tr("Description text"));
    grpClassification->setTitle(tr("Classification"));
    btnPre->setText(tr("Pre-Classification"));
    btnPost->setText(tr("Post-Classification"));
    m_btnOk->setText(tr("&Ok"));
    // Has to follow setText, which replaces the button's shortcut with the one marked by the
    // ampersand in the new text.
    m_btnOk->setShortcut(QKeySequence(tr("Alt+O")));
    m_btnCancel->setText(tr("&Cancel"));
    m_btnCancel->setShortcut(QKeySequence(tr("Alt+C")));
}

namespace Kalo {

CRenderEngineSelectionDialog::CRenderEngineSelectionDialog(QWidget* parent, const char* name,
                                                           EnClassification classification)
    : CRenderEngineSelectionDialogBase(parent, name), m_nClassification(classification) {
    setModal(true);
    const std::list<EnRenderEngine> engines = GetSupportedEngines();
    // Agrees with the combo box, which makes the first entry added to an empty list its current
    // one. With no supported engines, nothing is assigned here and the box stays empty.
    if (!engines.empty()) m_nEngine = engines.front();
    for (EnRenderEngine engine : engines)
        m_cboEngines->addItem(QString::fromStdString(CRenderEngineUtilities::MapEngineEnumToString(engine)));
    // CLASSIFICATION_PRE_MONO locks the choice by disabling the group, and
    // CLASSIFICATION_PRE_LABEL checks the same button but leaves it open. Other values show
    // post-classification. The buttons are merely set to match; m_nClassification keeps the value
    // passed in.
    if (classification == CLASSIFICATION_PRE_MONO) {
        btnPre->setChecked(true);
        btnPost->setChecked(false);
        grpClassification->setEnabled(false);
    } else if (classification == CLASSIFICATION_PRE_LABEL) {
        btnPre->setChecked(true);
        btnPost->setChecked(false);
    } else {
        btnPre->setChecked(false);
        btnPost->setChecked(true);
    }
}

// An engine without a case gives a null string, which leaves the description blank. A newly
// supported engine needs an entry here to be described.
QString CRenderEngineSelectionDialog::Description(EnRenderEngine engine) {
    switch (engine) {
    case RENDER_ENGINE_2D_3TS: return QStringLiteral("Renders the volume using 2D textures.");
    case RENDER_ENGINE_2D_3TS_TRI:
        return QStringLiteral("Renders the volume using 2D textures, but interpolates trilinear.");
    case RENDER_ENGINE_3D_T: return QStringLiteral("Renders the volume using 3D textures and pre classification.");
    case RENDER_ENGINE_3D_T_CG:
        return QStringLiteral("Renders the volume using 3D textures and applies the transfer function within a "
                              "fragment shader.");
    case RENDER_ENGINE_3D_T_CG_LIGHTING:
        return QStringLiteral("Renders the volume using 3D textures and applies the transfer function within a "
                              "fragment shader.This engine also supports per pixel lighting.");
    case RENDER_ENGINE_3D_T_CG_ISO_VALUE:
        return QStringLiteral("Renders the volume using 3D textures. This engine supports the direct rendering of "
                              "iso surfaces.");
    default: return QString();
    }
}

// Decides whether the classification group is usable for an engine; one not named here leaves it
// disabled.
bool CRenderEngineSelectionDialog::OffersClassification(EnRenderEngine engine) {
    return engine == RENDER_ENGINE_3D_T_CG || engine == RENDER_ENGINE_3D_T_CG_LIGHTING ||
           engine == RENDER_ENGINE_3D_T_CG_ISO_VALUE;
}

// Ignores the index and maps the shown name back, so MapStringToEnum must undo
// MapEngineEnumToString for each engine listed, or the stored engine differs from the one picked.
void CRenderEngineSelectionDialog::SlotSetEngine(int) {
    m_nEngine = CRenderEngineUtilities::MapStringToEnum(m_cboEngines->currentText().toStdString());
}

void CRenderEngineSelectionDialog::SlotSetDescription(const QString& sEngine) {
    const EnRenderEngine engine = CRenderEngineUtilities::MapStringToEnum(sEngine.toStdString());
    m_lblDescription->setText(Description(engine));
    // The check keeps a locked group locked whichever engine is picked. Opened with
    // CLASSIFICATION_PRE_LABEL, RENDER_ENGINE_3D_T_CG enables the group and RENDER_ENGINE_2D_3TS
    // disables it. The stored classification does not change with it.
    if (m_nClassification != CLASSIFICATION_PRE_MONO) grpClassification->setEnabled(OffersClassification(engine));
}

// With auto-exclusion off, a click on the checked button unchecks it, so the slot checks it again
// as well as clearing the other. It cannot turn CLASSIFICATION_PRE_MONO into
// CLASSIFICATION_PRE_LABEL by a click, because the group is disabled then.
void CRenderEngineSelectionDialog::SlotPreClassificationClicked() {
    btnPre->setChecked(true);
    btnPost->setChecked(false);
    m_nClassification = CLASSIFICATION_PRE_LABEL;
}

void CRenderEngineSelectionDialog::SlotPostClassificationClicked() {
    btnPre->setChecked(false);
    btnPost->setChecked(true);
    m_nClassification = CLASSIFICATION_POST;
}

// Refusing the event stops the window's close button from ending the dialog, which QDialog would
// otherwise treat as a rejection. Ok and Cancel still work through accept and reject.
void CRenderEngineSelectionDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

StEngineSelection CRenderEngineSelectionDialog::SelectRenderEngine(EnClassification classification) {
    CRenderEngineSelectionDialog dialog(nullptr, nullptr, classification);
    // Filling the combo box does not emit textActivated, so the slot is called directly; without
    // it the first engine would show the placeholder text and the classification group would not
    // suit that engine.
    dialog.SlotSetDescription(
        QString::fromStdString(CRenderEngineUtilities::MapEngineEnumToString(static_cast<unsigned>(dialog.m_nEngine))));
    if (TELV::CDialogHook::Exec(dialog) == QDialog::Accepted) return {dialog.GetEngine(), dialog.GetClassification()};
    // Whatever was picked is dropped unless the dialog was accepted. The engine is then one above
    // RENDER_ENGINE_AUTO_SELECT and the classification is CLASSIFICATION_POST, even if the dialog
    // was opened with another.
    return {RENDER_ENGINE_AUTO_SELECT + 1, CLASSIFICATION_POST};
}

}  // namespace Kalo
