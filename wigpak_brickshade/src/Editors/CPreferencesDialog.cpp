/*
 * Builds the two-tab preferences page, with drawing options and colour buttons on one tab and the
 * list of OpenGL extensions on the other. The base class creates, captions and connects the
 * widgets; the derived class fills in the engine name and the extensions, then passes widget
 * changes on as signals. Start states are set before the connections exist and are therefore not
 * announced. The captions are written by a separate method that needs the finished widgets and
 * also clears the engine name, which fixes the order of construction.
 */
#include "wigpak_brickshade/Editors/CPreferencesDialog.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include "wigpak_brickshade/Editors/FormHelpers.h"
#include "wigpak_brickshade/GlExtHelper.h"

namespace {

// The check state is set while the box has no connections, so the starting value triggers no slot.
QCheckBox* CheckBox(QWidget* parent, const char* name, bool checked) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(checked);
    return box;
}

}  // namespace

// Connects widgets to slots that have no body in this class. They resolve to the derived overrides
// when a signal fires, so nothing after the connections may toggle a box or click a button while
// this constructor is still running.
CPreferencesDialogBase::CPreferencesDialogBase(QWidget* parent, const char* name) : QDialog(parent) {
    using namespace Kalo::Form;
    setObjectName(QString::fromLatin1(name ? name : "CPreferencesDialogBase"));
    setModal(false);
    CPreferencesDialogBaseLayout = new QVBoxLayout(this);
    CPreferencesDialogBaseLayout->setObjectName("CPreferencesDialogBaseLayout");
    SetMarginSpacing(CPreferencesDialogBaseLayout, 11, 6);

    tabWidget2 = new QTabWidget(this);
    tabWidget2->setObjectName("tabWidget2");
    tabWidget2->setTabPosition(QTabWidget::South);
    tabWidget2->setTabShape(QTabWidget::Rounded);
    CPreferencesDialogBaseLayout->addWidget(tabWidget2);

    tab = new QWidget(tabWidget2);
    tab->setObjectName("tab");
    tabLayout = new QGridLayout(tab);
    tabLayout->setObjectName("tabLayout");
    SetMarginSpacing(tabLayout, 11, 6);
    // A grid of two columns. The other check boxes span both, while row 2 puts a fixed spacer 40
    // wide in column 0 and checkBox6_2 in column 1, which indents it below the bounding box option
    // it depends on.
    layout4 = new QGridLayout;
    layout4->setObjectName("layout4");
    SetMarginSpacing(layout4, 0, 6);
    AxisCheckBox = CheckBox(tab, "AxisCheckBox", true);
    layout4->addWidget(AxisCheckBox, 0, 0, 1, 2);
    BboxCheckBox = CheckBox(tab, "BboxCheckBox", true);
    layout4->addWidget(BboxCheckBox, 1, 0, 1, 2);
    layout4->addItem(new QSpacerItem(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 2, 0);
    // Starts checked and enabled, in agreement with BboxCheckBox starting checked. If that box
    // started unchecked, this one would have to be disabled here, since the connection below acts
    // on changes and not on the initial state.
    checkBox6_2 = CheckBox(tab, "checkBox6_2", true);
    layout4->addWidget(checkBox6_2, 2, 1);
    checkBox4 = CheckBox(tab, "checkBox4", false);
    layout4->addWidget(checkBox4, 3, 0, 1, 2);
    checkBox5 = CheckBox(tab, "checkBox5", false);
    layout4->addWidget(checkBox5, 4, 0, 1, 2);
    checkBoxProgressiveRefinement = CheckBox(tab, "checkBoxProgressiveRefinement", false);
    layout4->addWidget(checkBoxProgressiveRefinement, 5, 0, 1, 2);
    tabLayout->addLayout(layout4, 0, 0);
    m_btnBGColor = Button(tab, "m_btnBGColor");
    tabLayout->addWidget(m_btnBGColor, 1, 0);
    m_btnBBoxColor = Button(tab, "m_btnBBoxColor");
    tabLayout->addWidget(m_btnBBoxColor, 2, 0);
    m_btnLabelColor = Button(tab, "m_btnLabelColor");
    tabLayout->addWidget(m_btnLabelColor, 3, 0);
    tabLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), 4, 0);
    layout3 = Box<QHBoxLayout>("layout3");
    textLabel1_2 = Label(tab, "textLabel1_2");
    lblEngine = Label(tab, "lblEngine");
    lblEngine->setMinimumWidth(160);
    layout3->addWidget(textLabel1_2);
    layout3->addWidget(lblEngine);
    tabLayout->addLayout(layout3, 5, 0);
    // The expanding spacer in the last row takes the spare height and keeps the rows above it
    // together.
    tabLayout->addItem(new QSpacerItem(20, 120, QSizePolicy::Minimum, QSizePolicy::Expanding), 6, 0);
    // Added without a title; languageChange supplies it, finding the tab by its page widget.
    tabWidget2->addTab(tab, QString());

    tab_2 = new QWidget(tabWidget2);
    tab_2->setObjectName("tab_2");
    tabLayout_2 = new QVBoxLayout(tab_2);
    tabLayout_2->setObjectName("tabLayout_2");
    SetMarginSpacing(tabLayout_2, 11, 6);
    textLabel1 = Label(tab_2, "textLabel1");
    tabLayout_2->addWidget(textLabel1);
    ExtensionListView = new QTreeWidget(tab_2);
    ExtensionListView->setObjectName("ExtensionListView");
    ExtensionListView->setColumnCount(1);
    // The list is flat, so the room for expand arrows at the left is dropped.
    ExtensionListView->setRootIsDecorated(false);
    tabLayout_2->addWidget(ExtensionListView);
    tabWidget2->addTab(tab_2, QString());

    // Needs both pages already added to the tab widget, because the titles are set through
    // indexOf, which gives -1 for a page it does not hold.
    languageChange();
    InitialSize(this, QSize(307, 507));

    using Base = CPreferencesDialogBase;
    connect(BboxCheckBox, &QCheckBox::toggled, this, &Base::SlotBboxToggled);
    connect(checkBox4, &QCheckBox::toggled, this, &Base::SlotDrawRedGreen);
    connect(checkBox5, &QCheckBox::toggled, this, &Base::SlotDrawProxyGeometry);
    connect(AxisCheckBox, &QCheckBox::toggled, this, &Base::SlotDrawAxisToggled);
    connect(checkBoxProgressiveRefinement, &QCheckBox::toggled, this, &Base::SlotProgressiveRenderingToggled);
    connect(m_btnBGColor, &QPushButton::clicked, this, &Base::SlotSetBackgroundColor);
    // Greys out the scale option while the bounding box is off. Disabling does not uncheck it, so
    // switching the bounding box off sends SignalBboxToggled(false) and no SignalDrawScaleToggled;
    // a listener has to combine the two states itself.
    connect(BboxCheckBox, &QCheckBox::toggled, checkBox6_2, &QWidget::setEnabled);
    connect(checkBox6_2, &QCheckBox::toggled, this, &Base::SlotDrawScale);
    connect(m_btnBBoxColor, &QPushButton::clicked, this, &Base::SlotSetBBoxColor);
    connect(m_btnLabelColor, &QPushButton::clicked, this, &Base::SlotSetLabelColor);

    // The tab widget comes first as it was made first; ordering it against
    // its own pages' widgets would cut them out of the focus chain.
    TabOrder({AxisCheckBox, BboxCheckBox, checkBox6_2, checkBox4, checkBox5, checkBoxProgressiveRefinement, m_btnBGColor,
              m_btnBBoxColor, m_btnLabelColor, ExtensionListView});
}

// Can run again to renew the captions, as it sets texts on existing widgets and creates none.
void CPreferencesDialogBase::languageChange() {
    const auto tr = [](const char* text) { return QCoreApplication::translate("CPreferencesDialogBase", text); };
    setWindowTitle(tr("Preferences"));
    AxisCheckBox->setText(tr("Draw axis"));
    BboxCheckBox->setText(tr("Draw bounding-box"));
    checkBox6_2->setText(tr("Draw scale"));
    checkBox4->setText(tr("Draw red-green pseudo 3d goggle mode."));
    checkBox5->setText(tr("Draw proxy geometry"));
    checkBoxProgressiveRefinement->setText(tr("Enable progressive refinement"));
    m_btnBGColor->setText(tr("Set Background Color"));
    m_btnBBoxColor->setText(tr("Set Boundingbox Color"));
    m_btnLabelColor->setText(tr("Set Label Color"));
    textLabel1_2->setText(tr("Current Engine:"));
    // Empties the engine label, so the name has to be written after this has run. The
    // CPreferencesDialog constructor does so once the base constructor is done.
    lblEngine->setText(QString());
    // Asking for the index by page keeps title and page matched even if the tabs are reordered.
    tabWidget2->setTabText(tabWidget2->indexOf(tab), tr("Rendering"));
    textLabel1->setText(tr("Supported OpenGL extensions:"));
    ExtensionListView->setHeaderLabels({tr("Name")});
    tabWidget2->setTabText(tabWidget2->indexOf(tab_2), tr("Extensions"));
}

namespace Kalo {

CPreferencesDialog::CPreferencesDialog(QWidget* parent, const char* name, const char* engine)
    : CPreferencesDialogBase(parent, name) {
    // A null engine is shown as empty text. The name is read as Latin-1, so UTF-8 characters
    // beyond ASCII would come out wrong.
    lblEngine->setText(QString::fromLatin1(engine ? engine : ""));
    // Passing the tree to the item's constructor appends the item and gives the tree ownership, so
    // the pointer need not be kept. The list is filled once here and does not follow later
    // changes.
    for (const QString& extension : GetExtensionList())
        new QTreeWidgetItem(ExtensionListView, QStringList{extension});
}

// The relays below pass the new state on unchanged. They hang on toggled, which also fires when
// code calls setChecked with a different state, so an owner that sets a box from its own state
// gets the signal back.
void CPreferencesDialog::SlotBboxToggled(bool on) { emit SignalBboxToggled(on); }
void CPreferencesDialog::SlotDrawScale(bool on) { emit SignalDrawScaleToggled(on); }
void CPreferencesDialog::SlotDrawAxisToggled(bool on) { emit SignalDrawAxisToggled(on); }
void CPreferencesDialog::SlotDrawRedGreen(bool on) { emit SignalDrawRedGreen(on); }
void CPreferencesDialog::SlotDrawProxyGeometry(bool on) { emit SignalDrawProxyGeometry(on); }
void CPreferencesDialog::SlotProgressiveRenderingToggled(bool on) { emit SignalProgressiveRenderingToggled(on); }
// The colour signals carry no value: the page neither shows nor stores a colour, and choosing one
// is left to the listener.
void CPreferencesDialog::SlotSetBackgroundColor() { emit SignalSetBackgroundColor(); }
void CPreferencesDialog::SlotSetBBoxColor() { emit SignalSetBBoxColor(); }
void CPreferencesDialog::SlotSetLabelColor() { emit SignalSetLabelColor(); }
void CPreferencesDialog::SlotDownSampleToggled(bool on) { emit SignalDownSampleToggled(on); }
void CPreferencesDialog::SlotCompressedTexturesToggled(bool on) { emit SignalCompressedTexturesToggled(on); }

}  // namespace Kalo
