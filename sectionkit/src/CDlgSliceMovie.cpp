/*
 * Builds the dialog that collects the target file and drawing options for recording a slice movie,
 * and reports file actions to the user. The base dialog creates the widgets, layouts and texts,
 * while the derived one adds the behaviour: the name comes from a file dialog, and the Start
 * button follows whether that name is empty. The report is independent of the dialog and works by
 * scope: its constructor announces the action in the main window's status bar, and its destructor
 * adds the outcome and also prints it.
 */
#include "sectionkit/CDlgSliceMovie.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStatusBar>

#include <iostream>

#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"

namespace SectionKit {

// Widgets are created without text, and languageChange fills them in near the end. Rows are
// stacked in the outer layout in the order in which they are added. A null name falls back to the
// class name.
CDlgSliceMovie_skel::CDlgSliceMovie_skel(QWidget* parent, const char* name, bool modal) : QDialog(parent) {
    setObjectName(QString::fromUtf8(name ? name : "CDlgSliceMovie_skel"));
    setModal(modal);
    setSizeGripEnabled(true);
    auto* base = new QVBoxLayout(this);
    base->setObjectName("CDlgSliceMovie_skelLayout");
    base->setContentsMargins(11, 11, 11, 11);
    base->setSpacing(6);

    auto* layout18 = new QHBoxLayout;
    layout18->setObjectName("layout18");
    textLabel4 = new QLabel(this);
    textLabel4->setObjectName("textLabel4");
    m_pFileNameLineEdit = new QLineEdit(this);
    m_pFileNameLineEdit->setObjectName("m_pFileNameLineEdit");
    m_pFileNameButton = new QPushButton(this);
    m_pFileNameButton->setObjectName("m_pFileNameButton");
    m_pFileNameButton->setFixedSize(25, 25);
    layout18->addWidget(textLabel4);
    layout18->addWidget(m_pFileNameLineEdit);
    layout18->addWidget(m_pFileNameButton);
    base->addLayout(layout18);

    auto* layout16 = new QHBoxLayout;
    layout16->setObjectName("layout16");
    m_pCompressionButton = new QPushButton(this);
    m_pCompressionButton->setObjectName("m_pCompressionButton");
    // The compression button and its label start disabled, and nothing in the two dialog classes'
    // constructors enables them.
    m_pCompressionButton->setEnabled(false);
    m_pCompressionLabel = new QLabel(this);
    m_pCompressionLabel->setObjectName("m_pCompressionLabel");
    m_pCompressionLabel->setEnabled(false);
    m_pCompressionLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    layout16->addWidget(m_pCompressionButton);
    layout16->addWidget(m_pCompressionLabel);
    base->addLayout(layout16);

    auto* layout4 = new QHBoxLayout;
    layout4->setObjectName("layout4");
    auto* layout2 = new QHBoxLayout;
    layout2->setObjectName("layout2");
    textLabel2 = new QLabel(this);
    textLabel2->setObjectName("textLabel2");
    m_pFrameDurationSpinBox = new QSpinBox(this);
    m_pFrameDurationSpinBox->setObjectName("m_pFrameDurationSpinBox");
    m_pFrameDurationSpinBox->setRange(1, 1000);
    m_pFrameDurationSpinBox->setValue(4);
    // Stepping up from 1000 continues at 1, and stepping down from 1 at 1000.
    m_pFrameDurationSpinBox->setWrapping(true);
    layout2->addWidget(textLabel2);
    layout2->addWidget(m_pFrameDurationSpinBox);
    layout4->addLayout(layout2);
    layout4->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pDrawAxisCheckBox = new QCheckBox(this);
    m_pDrawAxisCheckBox->setObjectName("m_pDrawAxisCheckBox");
    m_pDrawGridCheckBox = new QCheckBox(this);
    m_pDrawGridCheckBox->setObjectName("m_pDrawGridCheckBox");
    layout4->addWidget(m_pDrawAxisCheckBox);
    layout4->addWidget(m_pDrawGridCheckBox);
    base->addLayout(layout4);

    line2 = new QFrame(this);
    line2->setObjectName("line2");
    line2->setFrameShape(QFrame::HLine);
    line2->setFrameShadow(QFrame::Sunken);
    base->addWidget(line2);

    auto* layout1 = new QHBoxLayout;
    layout1->setObjectName("Layout1");
    layout1->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonOk = new QPushButton(this);
    buttonOk->setObjectName("buttonOk");
    // Stays disabled until a file name is set, as the dialog starts with an empty one.
    buttonOk->setEnabled(false);
    buttonOk->setAutoDefault(true);
    buttonOk->setDefault(true);
    buttonCancel = new QPushButton(this);
    buttonCancel->setObjectName("buttonCancel");
    buttonCancel->setAutoDefault(true);
    layout1->addWidget(buttonOk);
    layout1->addWidget(buttonCancel);
    base->addLayout(layout1);

    // The texts must be in place before the resize, because the minimum size hint depends on their
    // widths. expandedTo takes the larger value in each direction: a hint of 420 x 150 gives 420 x
    // 169.
    languageChange();
    resize(QSize(396, 169).expandedTo(minimumSizeHint()));
    connect(buttonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

CDlgSliceMovie_skel::~CDlgSliceMovie_skel() = default;

// Needs all widgets to exist. Calling it again also sets the compression label back to
// "<uncompressed>".
void CDlgSliceMovie_skel::languageChange() {
    setWindowTitle("Record slice movie ...");
    textLabel4->setText("Filename");
    m_pFileNameButton->setText("...");
    m_pCompressionButton->setText("Configure Compression");
    m_pCompressionLabel->setText("<uncompressed>");
    textLabel2->setText("Frameduration");
    m_pFrameDurationSpinBox->setSuffix("ms");
    m_pDrawAxisCheckBox->setText("Draw Axes");
    m_pDrawGridCheckBox->setText("Draw Grid");
    buttonOk->setText("Start");
    buttonCancel->setText("&Cancel");
}

CDlgSliceMovie_impl::CDlgSliceMovie_impl(QWidget* parent, const char* name, bool modal)
    : CDlgSliceMovie_skel(parent, name, modal) {
    // The duration keeps its starting value of 4 ms while the box is disabled.
    m_pFrameDurationSpinBox->setEnabled(false);
    // Read-only stops typing but not setText, so a name picked in the file dialog still emits
    // textChanged and reaches SlotFileNameChanged.
    m_pFileNameLineEdit->setReadOnly(true);
    connect(m_pFileNameButton, &QPushButton::clicked, this, &CDlgSliceMovie_impl::SlotSelectFile);
    connect(m_pFileNameLineEdit, &QLineEdit::textChanged, this, &CDlgSliceMovie_impl::SlotFileNameChanged);
}

CDlgSliceMovie_impl::~CDlgSliceMovie_impl() = default;

// The recording writes a video for a name with ".avi" and a numbered picture
// sequence otherwise; a name of neither type gets the pictures' ".png".
const char* const CDlgSliceMovie_impl::c_szFileTypes = "Image Sequence Basename (*.png *.bmp);;AVI Video (*.avi)";

void CDlgSliceMovie_impl::SlotSelectFile() {
    // The current name is passed in as the starting point.
    TELV::CFileDialog dlg(m_pFileNameLineEdit->text().toStdString(), c_szFileTypes,
                          TELV::CFileDialog::SAVE_OVERWRITE, this);
    // Cancelling the file dialog keeps the name chosen before, and with it the state of the Start
    // button.
    if (dlg.WasFileSelected()) m_pFileNameLineEdit->setText(QString::fromStdString(dlg.FilePath()));
}

void CDlgSliceMovie_impl::SlotFileNameChanged(const QString& text) {
    buttonOk->setEnabled(!text.isEmpty());
}

namespace {
// Returns null when the main widget is missing or is not a QMainWindow, so callers test the
// result. For a main window without a status bar, Qt creates one here.
QStatusBar* MainStatusBar() {
    auto* main = qobject_cast<QMainWindow*>(TELV::CMainWidget::Get());
    return main ? main->statusBar() : nullptr;
}
}  // namespace

CFileActionReport::CFileActionReport(const QString& function, const QString& fileName, bool loading) {
    // Passing all values in one arg call replaces the markers in a single pass, so a file name
    // that itself contains "%1" is left as it is.
    m_text = QStringLiteral("%1: %2 '%3' ... ").arg(function, loading ? "Loading" : "Saving", fileName);
    // Shown without a timeout, so the message stays until another one replaces it or it is
    // cleared.
    if (QStatusBar* bar = MainStatusBar()) bar->showMessage(m_text);
}

// The outcome is read only now, so m_bSuccess must be set before the object goes out of scope. A
// successful save could end as "Export: Saving 'a.png' ... ok".
CFileActionReport::~CFileActionReport() {
    m_text += m_bSuccess ? "ok" : "failed";
    std::cout << m_text.toStdString() << std::endl;
    // The status bar is looked up again because the main window may have changed or gone during
    // the action. The final text disappears after 5 seconds.
    if (QStatusBar* bar = MainStatusBar()) bar->showMessage(m_text, 5000);
}

}  // namespace SectionKit
