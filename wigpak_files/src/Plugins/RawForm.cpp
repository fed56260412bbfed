/*
 * Builds the raw import dialog and turns its signals into calls on a loader. CRawForm_skel creates
 * the tab pages and the button row, fills in the texts and then connects the controls; its own
 * slots merely log a warning. CRawForm supplies the working slots: a changed entry leads to a new
 * guess, a changed crop size to new memory figures, and a change of page or orientation to
 * reorientate(). While no loader is set, the loader calls are skipped. Exceptions from the loader
 * end in Guarded(), which disables the Open button, and accept() checks the typed texts on all
 * pages before the dialog closes.
 */
#include "wigpak_files/Plugins/RawForm.h"

#include <algorithm>
#include <iostream>

#include <QtCore/QCoreApplication>
#include <QtGui/QIntValidator>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "korgui/CHeaderFieldsWidget.h"
#include "korgui/CTypedFields.h"
#include "korlib2core/System/CException.h"
#include "sectionkit/CNavigator3dWidget.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "wigpak_files/Plugins/RawImageLoader.h"

namespace TELV {

namespace {

// Both form classes translate through this one context, so a text in CRawForm is looked up under
// "CRawForm_skel" too. Without a translation Qt returns the source text.
QString Tr(const char* text) { return QCoreApplication::translate("CRawForm_skel", text); }

const char* const c_szMarker = "<p align=\"center\"><b>!</b></p>";

// Makes a red mark for the column beside an entry. It starts hidden, and the rich text format is
// needed because the marker text is HTML.
QLabel* Marker(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    label->setText(c_szMarker);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    label->setPalette(palette);
    label->setStyleSheet("color: rgb(255, 0, 0);");
    label->setFixedWidth(16);
    label->hide();
    return label;
}

// Returns the widget under its own type, so that creating, naming and assigning to a member fit in
// one expression.
template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// The icons of the zoom buttons: a magnifier with a sign, "1:1" and a frame.
QIcon ZoomIcon(int kind) {
    QPixmap pixmap(20, 20);
    // A new pixmap has undefined content, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(40, 40, 40), 2);
    p.setPen(pen);
    // Kinds 0 and 1 share the lens, the handle and a horizontal stroke, which alone reads as a
    // minus. Kind 1 adds the vertical stroke that makes it a plus.
    if (kind == 0 || kind == 1) {
        p.drawEllipse(QRectF(2, 2, 11, 11));
        p.drawLine(QPointF(12, 12), QPointF(18, 18));
        p.drawLine(QPointF(5, 7.5), QPointF(10, 7.5));
        if (kind == 1) p.drawLine(QPointF(7.5, 5), QPointF(7.5, 10));
    } else if (kind == 2) {
        QFont font = p.font();
        font.setPixelSize(10);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, "1:1");
    } else {
        p.drawRect(QRectF(3, 3, 14, 14));
        p.drawLine(QPointF(6, 10), QPointF(14, 10));
        p.drawLine(QPointF(10, 6), QPointF(10, 14));
    }
    return QIcon(pixmap);
}

}  // namespace

// ---------------------------------------------------------------------------
CRawForm_skel::CRawForm_skel(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setObjectName(name != nullptr ? name : "CRawForm_skel");
    setModal(modal);
    setMinimumSize(852, 616);

    auto* top = new QVBoxLayout(this);
    mainTab = Named(new QTabWidget(this), "mainTab");
    top->addWidget(mainTab, 1);

    // The order of the page builders fixes the tab indices, on which languageChange() and the
    // instruction texts of CRawForm rely.
    BuildEssentialPage();
    BuildOrientationPage();
    BuildCropPage();
    BuildHeaderPage();
    BuildButtons(top);
    // Needs the widgets of all builders, since it sets their texts through the members.
    languageChange();
    // Connecting comes after building and labelling, so signals sent while the form is being
    // filled, such as the tab change for the first page added, reach no slot.
    ConnectControls();
    SetTabOrder();
}

// Page 0, the essential information: dimensions, image and data type,
// header size, and the preview with its zoom controls.
void CRawForm_skel::BuildEssentialPage() {
    auto* page0 = new QWidget(mainTab);
    page0->setObjectName("tab");
    auto* page0Layout = new QHBoxLayout(page0);
    auto* left = new QVBoxLayout();
    auto* right = new QVBoxLayout();
    // The stretch factors 0 and 1 give spare width to the right column, which holds the preview.
    page0Layout->addLayout(left, 0);
    page0Layout->addLayout(right, 1);

    groupBox1 = Named(new QGroupBox(page0), "groupBox1");
    auto* dims = new QGridLayout(groupBox1);
    // The entries keep what was typed: a text the check does not accept stays
    // in the field, is not guessed from, and "&Open" refuses it with the range.
    auto row = [&](QGridLayout* grid, int r, QCheckBox*& check, const char* checkName, QLineEdit*& field,
                   const char* fieldName, QLabel*& marker, const char* markerName, QWidget* box) {
        // The check box, field and marker parameters are references to the form's members, so each
        // call of row() creates the widgets and also sets the members.
        check = Named(new QCheckBox(box), checkName);
        field = Named(new QLineEdit(box), fieldName);
        // Zero is no valid dimension, so the range starts at 1; its top is the largest 32-bit int.
        field->setValidator(new TKeepTyped<QIntValidator>(1, 2147483647, field));
        // Starts disabled to match the unticked check box. ConnectControls() ties the two together
        // from then on.
        field->setEnabled(false);
        grid->addWidget(check, r, 0);
        grid->addWidget(field, r, 1);
        if (markerName != nullptr) {
            marker = Marker(box, markerName);
            grid->addWidget(marker, r, 2);
        }
    };
    // The numbers of the check boxes do not follow the rows: E3 belongs to the height and E2 to
    // the depth. The gates in ConnectControls() must keep the same pairs.
    row(dims, 0, E1, "E1", widthFld, "widthFld", invWidth, "invWidth", groupBox1);
    row(dims, 1, E3, "E3", heightFld, "heightFld", invHeight, "invHeight", groupBox1);
    row(dims, 2, E2, "E2", depthFld, "depthFld", invDepth, "invDepth", groupBox1);
    localCheck = Named(new QCheckBox(groupBox1), "localCheck");
    localMenu = Named(new QComboBox(groupBox1), "localMenu");
    // Only the number of items matters here. languageChange() fills in the texts by index, so both
    // places must agree on two entries.
    localMenu->addItem(QString());
    localMenu->addItem(QString());
    localMenu->setEnabled(false);
    widthFld->setProperty("caption", QStringLiteral("X"));
    heightFld->setProperty("caption", QStringLiteral("Y"));
    depthFld->setProperty("caption", QStringLiteral("Z"));
    dims->addWidget(localCheck, 3, 0);
    dims->addWidget(localMenu, 3, 1);
    left->addWidget(groupBox1);

    groupBox3 = Named(new QGroupBox(page0), "groupBox3");
    auto* types = new QGridLayout(groupBox3);
    E6 = Named(new QCheckBox(groupBox3), "E6");
    colorMenu = Named(new QComboBox(groupBox3), "colorMenu");
    // Five empty items, one for each name in the colors table of languageChange().
    for (int i = 0; i < 5; ++i) colorMenu->addItem(QString());
    colorMenu->setEnabled(false);
    invType = Marker(groupBox3, "invType");
    types->addWidget(E6, 0, 0);
    types->addWidget(colorMenu, 0, 1);
    types->addWidget(invType, 0, 2);
    signedCheck = Named(new QCheckBox(groupBox3), "signedCheck");
    invSigned = Marker(groupBox3, "invSigned");
    // The box spans the first two columns, which keeps its marker in column 2 below the marker of
    // the color menu.
    types->addWidget(signedCheck, 1, 0, 1, 2);
    types->addWidget(invSigned, 1, 2);
    swapEndianess = Named(new QCheckBox(groupBox3), "swapEndianess");
    types->addWidget(swapEndianess, 2, 0, 1, 2);
    asciiCheck = Named(new QCheckBox(groupBox3), "asciiCheck");
    invASCII = Marker(groupBox3, "invASCII");
    types->addWidget(asciiCheck, 3, 0, 1, 2);
    types->addWidget(invASCII, 3, 2);
    left->addWidget(groupBox3);
    left->addStretch(1);

    groupBox2 = Named(new QGroupBox(page0), "groupBox2");
    auto* range = new QGridLayout(groupBox2);
    E4 = Named(new QCheckBox(groupBox2), "E4");
    headerFld = Named(new QLineEdit(groupBox2), "headerFld");
    // Unlike a dimension, a header length may be 0. SetHeaderLimit() later fetches this validator
    // from the field to lower its top.
    headerFld->setValidator(new TKeepTyped<QIntValidator>(0, 2147483647, headerFld));
    headerFld->setProperty("caption", QStringLiteral("Header Length"));
    headerFld->setEnabled(false);
    invOffset = Marker(groupBox2, "invOffset");
    textLabel1_4 = Named(new QLabel(groupBox2), "textLabel1_4");
    dataFld = Named(new QLineEdit(groupBox2), "dataFld");
    // No check box is tied to this field in ConnectControls(), so ticking one never opens it for
    // typing.
    dataFld->setEnabled(false);
    range->addWidget(E4, 0, 0);
    range->addWidget(headerFld, 0, 1);
    range->addWidget(invOffset, 0, 2);
    range->addWidget(textLabel1_4, 1, 0);
    range->addWidget(dataFld, 1, 1);
    right->addWidget(groupBox2);

    BuildPreviewBox(page0, right);
    mainTab->addTab(page0, QString());
}

// The preview of page 0: the slice, the preview switch and the zoom controls.
void CRawForm_skel::BuildPreviewBox(QWidget* page, QVBoxLayout* right) {
    groupBox4 = Named(new QGroupBox(page), "groupBox4");
    auto* preview = new QVBoxLayout(groupBox4);
    PreviewSlice = new SectionKit::CSliceDrawerWidget(groupBox4, "PreviewSlice");
    PreviewSlice->setObjectName("PreviewSlice");
    PreviewSlice->setMinimumSize(256, 256);
    preview->addWidget(PreviewSlice, 1);
    auto* controls = new QHBoxLayout();
    PreviewCheckBox = Named(new QCheckBox(groupBox4), "PreviewCheckBox");
    // Ticked before the connections exist, so this starts no guess. The zoom controls are enabled
    // by default and therefore already agree with it.
    PreviewCheckBox->setChecked(true);
    controls->addWidget(PreviewCheckBox);
    controls->addStretch(1);
    // Each call also appends its button to the row, so the order of the calls below is the order
    // on screen, with the zoom spin box added between the first two buttons.
    auto tool = [&](const char* objectName, int icon) {
        auto* b = Named(new QToolButton(groupBox4), objectName);
        b->setIcon(ZoomIcon(icon));
        controls->addWidget(b);
        return b;
    };
    zoomDecreaseButton = tool("zoomDecreaseButton", 0);
    zoomSpinBox = Named(new CTypedSpinBox(groupBox4), "zoomSpinBox");
    zoomSpinBox->setProperty("caption", QStringLiteral("Zoom"));
    // The range must come before the value: with a spin box's default top of 99, the 100 would be
    // cut to 99.
    zoomSpinBox->setRange(1, 9999);
    zoomSpinBox->setValue(100);
    controls->addWidget(zoomSpinBox);
    zoomIncreaseButton = tool("zoomIncreaseButton", 1);
    zoom100Button = tool("zoom100Button", 2);
    fitPreviewButton = tool("fitPreviewButton", 3);
    preview->addLayout(controls);
    right->addWidget(groupBox4, 1);
}

// Page 1: the orientation menu and the navigator.
void CRawForm_skel::BuildOrientationPage() {
    auto* page1 = new QWidget(mainTab);
    page1->setObjectName("tab_2");
    auto* page1Layout = new QVBoxLayout(page1);
    groupBox13 = Named(new QGroupBox(page1), "groupBox13");
    auto* orient = new QGridLayout(groupBox13);
    textLabelLocality = Named(new QLabel(groupBox13), "textLabelLocality");
    orientMenu = Named(new QComboBox(groupBox13), "orientMenu");
    // Six empty items for the orientations named in languageChange(). The index chosen here is
    // what CRawForm::reorientate() passes to the loader.
    for (int i = 0; i < 6; ++i) orientMenu->addItem(QString());
    prevNavigator = new SectionKit::CNavigator3dWidget(groupBox13, "prevNavigator");
    prevNavigator->setObjectName("prevNavigator");
    prevNavigator->setMinimumSize(300, 300);
    orient->addWidget(textLabelLocality, 0, 0);
    orient->addWidget(orientMenu, 0, 1);
    // The empty third column takes the spare width, so the menu does not stretch, while the
    // navigator spans all three columns.
    orient->setColumnStretch(2, 1);
    orient->addWidget(prevNavigator, 1, 0, 1, 3);
    orient->setRowStretch(1, 1);
    page1Layout->addWidget(groupBox13);
    mainTab->addTab(page1, QString());
}

// Page 2: crop sizes and offsets (a slider and a spin box per axis) and the
// memory requirement.
void CRawForm_skel::BuildCropPage() {
    auto* page2 = new QWidget(mainTab);
    page2->setObjectName("TabPage");
    auto* page2Layout = new QVBoxLayout(page2);
    auto sliderRows = [&](QGroupBox* box, const char* what, QSlider** sliders, QSpinBox** spins,
                          const char* const* names, int minimum, int maximum) {
        // Fills one group with a row per axis. The names alternate between slider and spin box, so
        // axis i uses names[2 * i] and names[2 * i + 1]; for i = 1 these are "yCropSlider" and
        // "yCropSpin".
        auto* grid = new QGridLayout(box);
        static const char* const axes[3] = {"X:", "Y:", "Z:"};
        for (int i = 0; i < 3; ++i) {
            auto* label = new QLabel(axes[i], box);
            sliders[i] = Named(new QSlider(Qt::Horizontal, box), names[2 * i]);
            sliders[i]->setMinimum(minimum);
            sliders[i]->setMaximum(maximum);
            spins[i] = Named(new CTypedSpinBox(box), names[2 * i + 1]);
            // chopped(1) takes the colon off the axis label, so "Size" and "X:" give the caption
            // "Size X".
            spins[i]->setProperty("caption", QStringLiteral("%1 %2").arg(what, QString(axes[i]).chopped(1)));
            spins[i]->setMinimum(minimum);
            spins[i]->setMaximum(maximum);
            spins[i]->setValue(minimum);  // writes the text: a spin box never shown has none
            grid->addWidget(label, i, 0);
            grid->addWidget(sliders[i], i, 1);
            grid->addWidget(spins[i], i, 2);
        }
        grid->setColumnStretch(1, 1);
    };
    groupBox8 = Named(new QGroupBox(page2), "groupBox8");
    QSlider* crop[3];
    QSpinBox* cropSpin[3];
    static const char* const cropNames[6] = {"xCropSlider", "xCropSpin", "yCropSlider", "yCropSpin",
                                             "zCropSlider", "zCropSpin"};
    // Minimum and maximum are both 1, so a size has a single possible value until
    // updateCropSizeMaxValues() raises the limit. A size never falls below 1.
    sliderRows(groupBox8, "Size", crop, cropSpin, cropNames, 1, 1);
    // The local arrays serve the loop only. The widgets belong to the group box, and the members
    // keep plain pointers to them.
    xCropSlider = crop[0], yCropSlider = crop[1], zCropSlider = crop[2];
    xCropSpin = cropSpin[0], yCropSpin = cropSpin[1], zCropSpin = cropSpin[2];
    page2Layout->addWidget(groupBox8);
    groupBox6 = Named(new QGroupBox(page2), "groupBox6");
    QSlider* offset[3];
    QSpinBox* offsetSpin[3];
    static const char* const offsetNames[6] = {"xOffsetSlider", "xOffsetSpin", "yOffsetSlider", "yOffsetSpin",
                                               "zOffsetSlider", "zOffsetSpin"};
    // Offsets count from 0. With a maximum of 0 they cannot move until the limit is raised.
    sliderRows(groupBox6, "Offset", offset, offsetSpin, offsetNames, 0, 0);
    xOffsetSlider = offset[0], yOffsetSlider = offset[1], zOffsetSlider = offset[2];
    xOffsetSpin = offsetSpin[0], yOffsetSpin = offsetSpin[1], zOffsetSpin = offsetSpin[2];
    page2Layout->addWidget(groupBox6);
    groupBox8_2 = Named(new QGroupBox(page2), "groupBox8_2");
    auto* memory = new QGridLayout(groupBox8_2);
    textLabelRequirement = Named(new QLabel(groupBox8_2), "textLabelRequirement");
    memoryBar = Named(new QProgressBar(groupBox8_2), "memoryBar");
    memoryBar->setValue(0);
    memoryBar->setAlignment(Qt::AlignCenter);
    memoryBar->setTextVisible(false);
    memReqLabel = Named(new QLabel(groupBox8_2), "memReqLabel");
    freeMemLabel = Named(new QLabel(groupBox8_2), "freeMemLabel");
    memory->addWidget(textLabelRequirement, 0, 0);
    memory->addWidget(memoryBar, 0, 1);
    memory->addWidget(memReqLabel, 1, 0, 1, 2);
    memory->addWidget(freeMemLabel, 2, 0, 1, 2);
    page2Layout->addWidget(groupBox8_2);
    page2Layout->addStretch(1);
    mainTab->addTab(page2, QString());
}

// Page 3: the header fields.
void CRawForm_skel::BuildHeaderPage() {
    auto* page3 = new QWidget(mainTab);
    page3->setObjectName("TabPage_2");
    auto* page3Layout = new QVBoxLayout(page3);
    headerFieldsWidget = new CHeaderFieldsWidget(page3, "headerFieldsWidget");
    headerFieldsWidget->setObjectName("headerFieldsWidget");
    page3Layout->addWidget(headerFieldsWidget);
    // The stretch below the widget keeps the fields at the top of the page.
    page3Layout->addStretch(1);
    mainTab->addTab(page3, QString());
}

// The instructions and the buttons below the pages.
void CRawForm_skel::BuildButtons(QVBoxLayout* top) {
    auto* bottom = new QHBoxLayout();
    lblInstructions = Named(new QLabel(this), "lblInstructions");
    lblInstructions->setMinimumWidth(250);
    lblInstructions->setWordWrap(true);
    bottom->addWidget(lblInstructions, 1);
    bottom->addStretch(0);
    btnPrev = Named(new QPushButton(this), "btnPrev");
    btnNext = Named(new QPushButton(this), "btnNext");
    btnOpen = Named(new QPushButton(this), "btnOpen");
    btnCancel = Named(new QPushButton(this), "btnCancel");
    // Push buttons in a dialog are auto-default, so Enter would press the focused one. Turning
    // that off for these three and making Open the default sends Enter to Open from the page
    // buttons as well; Cancel keeps the usual behaviour.
    btnPrev->setAutoDefault(false);
    btnNext->setAutoDefault(false);
    btnOpen->setAutoDefault(false);
    btnOpen->setDefault(true);
    for (QPushButton* b : {btnPrev, btnNext, btnOpen, btnCancel}) bottom->addWidget(b);
    top->addLayout(bottom);
}

// The connections, in the form's order: the check boxes enable their
// entries before the guess reads which entries are enabled.
void CRawForm_skel::ConnectControls() {
    QSlider* const crop[3] = {xCropSlider, yCropSlider, zCropSlider};
    QSpinBox* const cropSpin[3] = {xCropSpin, yCropSpin, zCropSpin};
    QSlider* const offset[3] = {xOffsetSlider, yOffsetSlider, zOffsetSlider};
    QSpinBox* const offsetSpin[3] = {xOffsetSpin, yOffsetSpin, zOffsetSpin};
    // Pairs each check box with the entry it enables. Qt calls slots in the order of connection,
    // so ticking E1 first enables widthFld and then runs the guess connected by the next loop.
    const std::pair<QCheckBox*, QWidget*> gates[] = {{E1, widthFld}, {E3, heightFld}, {E2, depthFld},
                                                     {E4, headerFld}, {localCheck, localMenu}, {E6, colorMenu}};
    for (const auto& [check, entry] : gates) connect(check, &QCheckBox::toggled, entry, &QWidget::setEnabled);
    for (QCheckBox* check : {E1, E2, E3, E4, E6, localCheck, asciiCheck, signedCheck, swapEndianess, PreviewCheckBox})
        connect(check, &QCheckBox::toggled, this, [this] { guessAgain(); });
    // activated is sent for a choice by the user, not when code sets the index, so a menu set by
    // the program starts no new guess.
    for (QComboBox* combo : {colorMenu, localMenu})
        connect(combo, &QComboBox::activated, this, [this] { guessAgain(); });
    // textChanged is sent for texts set by code as well as for typing, so filling one of these
    // fields from the program also runs guessAgain().
    for (QLineEdit* field : {widthFld, heightFld, depthFld, headerFld})
        connect(field, &QLineEdit::textChanged, this, [this] { guessAgain(); });
    connect(orientMenu, &QComboBox::activated, this, [this] { reorientate(); });
    // A page change shares the slot of the orientation menu, because that slot also updates the
    // page buttons and the instructions.
    connect(mainTab, &QTabWidget::currentChanged, this, [this] { reorientate(); });
    for (int i = 0; i < 3; ++i) {
        // Slider and spin box drive each other. The loop ends because setValue() with the present
        // value sends no signal: moving the slider to 5 sets the spin box to 5, which finds the
        // slider already there.
        connect(offset[i], &QSlider::valueChanged, offsetSpin[i], &QSpinBox::setValue);
        connect(offsetSpin[i], &QSpinBox::valueChanged, offset[i], &QSlider::setValue);
        connect(crop[i], &QSlider::valueChanged, cropSpin[i], &QSpinBox::setValue);
        connect(cropSpin[i], &QSpinBox::valueChanged, crop[i], &QSlider::setValue);
        // A new offset changes how large the crop may be. If the lower limit cuts the crop
        // slider's value, its own valueChanged then updates the memory figures too.
        connect(offset[i], &QSlider::valueChanged, this, [this] { updateCropSizeMaxValues(); });
        connect(crop[i], &QSlider::valueChanged, this, [this] { updateRequirements(); });
    }
    connect(btnNext, &QPushButton::clicked, this, [this] { nextTab(); });
    connect(btnPrev, &QPushButton::clicked, this, [this] { prevTab(); });
    // accept() is virtual in QDialog, so the click reaches CRawForm::accept() and its checks.
    connect(btnOpen, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The list type is spelled out because the widgets have different classes, from which no
    // common element type would be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{zoom100Button, fitPreviewButton, PreviewSlice,
                                                      zoomDecreaseButton, zoomIncreaseButton, zoomSpinBox})
        connect(PreviewCheckBox, &QCheckBox::toggled, w, &QWidget::setEnabled);
    connect(zoom100Button, &QToolButton::clicked, PreviewSlice, &SectionKit::CSliceDrawerWidget::SlotZoom100Percent);
    connect(fitPreviewButton, &QToolButton::clicked, PreviewSlice,
            &SectionKit::CSliceDrawerWidget::SlotShowEntireSlice);
    connect(zoomIncreaseButton, &QToolButton::clicked, PreviewSlice,
            &SectionKit::CSliceDrawerWidget::SlotZoomIncrease10Percent);
    connect(zoomDecreaseButton, &QToolButton::clicked, PreviewSlice,
            &SectionKit::CSliceDrawerWidget::SlotZoomDecrease10Percent);
    connect(zoomSpinBox, &QSpinBox::valueChanged, PreviewSlice, &SectionKit::CSliceDrawerWidget::SlotSetZoomPercent);
    // Carries a zoom changed in the preview back to the spin box. The spin box answers only if its
    // value really changed, which keeps the two from signalling each other without end.
    connect(PreviewSlice, &SectionKit::CSliceDrawerWidget::ZoomSignalPercent, zoomSpinBox, &QSpinBox::setValue);
}

// Tab order: page 0 in reading order, the zoom controls, the orientation,
// offsets, crop sizes and the buttons.
void CRawForm_skel::SetTabOrder() {
    QWidget* order[] = {E1, widthFld, E3, heightFld, E2, depthFld, localCheck, localMenu, E6, colorMenu,
                        signedCheck, swapEndianess, asciiCheck, E4, headerFld, dataFld, PreviewCheckBox,
                        zoomDecreaseButton, zoomSpinBox, zoomIncreaseButton, zoom100Button, fitPreviewButton,
                        orientMenu, xOffsetSlider, xOffsetSpin, yOffsetSlider, yOffsetSpin, zOffsetSlider,
                        zOffsetSpin, xCropSlider, xCropSpin, yCropSlider, yCropSpin, zCropSlider, zCropSpin,
                        btnPrev, btnNext, btnOpen, btnCancel};
    // Links neighbours pairwise from front to back, which is how Qt builds a chain. The 39 widgets
    // need 38 links, and the i + 1 in the condition stops before the last one, which has no
    // successor.
    for (std::size_t i = 0; i + 1 < sizeof order / sizeof order[0]; ++i) setTabOrder(order[i], order[i + 1]);
}


CRawForm_skel::~CRawForm_skel() = default;

// Replaces texts only and keeps the items, so a repeated call leaves the menu selections as they
// are. The tab numbers and item indices must match the order used by the builders.
void CRawForm_skel::languageChange() {
    setWindowTitle(Tr("Import Raw Image"));
    mainTab->setTabText(0, Tr("Essential Info"));
    mainTab->setTabText(1, Tr("Orientation"));
    mainTab->setTabText(2, Tr("Crop"));
    mainTab->setTabText(3, Tr("Header Fields"));
    groupBox1->setTitle(Tr("Dimensions"));
    E1->setText(Tr("X:"));
    E3->setText(Tr("Y:"));
    E2->setText(Tr("Z:"));
    localCheck->setText(Tr("Order:"));
    localMenu->setItemText(0, Tr("WHD"));
    localMenu->setItemText(1, Tr("DHW"));
    groupBox3->setTitle(Tr("Image And Data Type"));
    E6->setText(Tr("Color Type:"));
    // The position in this table is the item index of colorMenu, so reordering the names changes
    // what an index means to code that reads the menu.
    static const char* const colors[5] = {"Mono", "Gray (8-Bit)", "Gray (16-Bit)", "Gray (32-Bit)", "Gray (float)"};
    for (int i = 0; i < 5; ++i) colorMenu->setItemText(i, Tr(colors[i]));
    signedCheck->setText(Tr("Treat Data As Signed Data"));
    swapEndianess->setText(Tr("Swap Data Endianness"));
    asciiCheck->setText(Tr("Treat Data As ASCII"));
    groupBox2->setTitle(Tr("Data Range"));
    E4->setText(Tr("Header Length:"));
    textLabel1_4->setText(Tr("Data Length:"));
    groupBox4->setTitle(Tr("Preview"));
    PreviewCheckBox->setText(Tr("Show Preview"));
    PreviewCheckBox->setToolTip(Tr("Enable/Disable Preview"));
    zoomDecreaseButton->setToolTip(Tr("Zoom out by 10% (CTRL+MINUS or CTRL+MOUSEWHEEL_DOWN)"));
    zoomSpinBox->setSuffix(Tr("%"));
    zoomSpinBox->setToolTip(Tr("Change zooming factor"));
    zoomIncreaseButton->setToolTip(Tr("Zoom in by 10% (CTRL+PLUS or CTRL+MOUSEWHEEL_UP)"));
    zoom100Button->setToolTip(Tr("Set zoom to 100% (COMMA)"));
    fitPreviewButton->setToolTip(Tr("Zoom to fit the current slice (DOT)"));
    groupBox13->setTitle(Tr("Orientation of Raw Data"));
    textLabelLocality->setText(Tr("Original Locality:"));
    static const char* const orientations[6] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"};
    // Item i gets the i-th axis order, so index 0 is "XYZ" and index 5 is "ZYX". reorientate()
    // hands on the index, not the text.
    for (int i = 0; i < 6; ++i) orientMenu->setItemText(i, Tr(orientations[i]));
    groupBox8->setTitle(Tr("Size"));
    groupBox6->setTitle(Tr("Offset"));
    groupBox8_2->setTitle(Tr("Memory"));
    textLabelRequirement->setText(Tr("Requirement:"));
    // Starting texts; a repeated call puts them back over any figures shown in these labels.
    memReqLabel->setText(Tr("Image will require 0 KB of memory.\nMax Crop Size: 100 x 100 x 100"));
    freeMemLabel->setText(Tr("Free Memory: 0 Bytes"));
    btnPrev->setText(Tr("<< &Prev"));
    // Must follow setText(), which derives a shortcut from the ampersand and overwrites an earlier
    // one. The same holds for the three buttons below.
    btnPrev->setShortcut(QKeySequence(Tr("Alt+P")));
    btnNext->setText(Tr("&Next >>"));
    btnNext->setShortcut(QKeySequence(Tr("Alt+N")));
    btnOpen->setText(Tr("&Open"));
    btnOpen->setShortcut(QKeySequence(Tr("Alt+O")));
    btnCancel->setText(Tr("&Cancel"));
    btnCancel->setShortcut(QKeySequence(Tr("Alt+C")));
}

void CRawForm_skel::NotImplemented(const char* slot) {
    qWarning("CRawForm_skel::%s(): Not implemented yet", slot);
}

// These base slots keep the skeleton usable without a loader: a call that ends here logs the
// slot's name and changes nothing.
void CRawForm_skel::resetCropSizeMaxValues() { NotImplemented("resetCropSizeMaxValues"); }
void CRawForm_skel::guessAgain() { NotImplemented("guessAgain"); }
void CRawForm_skel::reorientate() { NotImplemented("reorientate"); }
void CRawForm_skel::nextTab() { NotImplemented("nextTab"); }
void CRawForm_skel::updateCropSizeMaxValues() { NotImplemented("updateCropSizeMaxValues"); }
void CRawForm_skel::updateRequirements() { NotImplemented("updateRequirements"); }
void CRawForm_skel::prevTab() { NotImplemented("prevTab"); }

// ---------------------------------------------------------------------------
CRawForm::CRawForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : CRawForm_skel(parent, name, modal, flags) {
    // The index is the tab index, so the texts must stay in page order.
    m_Instructions[0] = Tr("Fill in known parameters, step by step, until the desired image can be seen in \"Preview\".");
    m_Instructions[1] = Tr("If needed, change the locality of the original data.");
    m_Instructions[2] = Tr("If desired, change the offset and size of the imported data to fit memory restrictions.");
    m_Instructions[3] = Tr("Fill in known meta-data to be saved in the imported image.");
    // The state of page 0 is set by hand, because the form opens on it without a tab change that
    // would run reorientate(). Next stays enabled, as more pages follow.
    lblInstructions->setText(m_Instructions[0]);
    btnPrev->setEnabled(false);
}

CRawForm::~CRawForm() = default;

// Runs a slot's work and stops its exceptions here, since Qt does not support exceptions passing
// through its event handling. The failure goes to the error stream with the slot's name, and Open
// is disabled. An exception that is neither CException nor std::exception is not caught.
template <class F>
void CRawForm::Guarded(const char* slot, F&& call) {
    try {
        call();
    } catch (const CException& e) {
        std::cerr << "CRawForm::" << slot << ": " << e.what() << std::endl;
        btnOpen->setEnabled(false);
    } catch (const std::exception& e) {
        std::cerr << "CRawForm::" << slot << ": " << e.what() << std::endl;
        btnOpen->setEnabled(false);
    }
}

// An empty refusal means that the texts fit. Just the dimension and data range groups are looked
// at; accept() covers whole pages.
bool CRawForm::EntriesHoldTheirText() const {
    return TypedFieldRefusal(*groupBox1).isEmpty() && TypedFieldRefusal(*groupBox2).isEmpty();
}

void CRawForm::SetHeaderLimit(std::int64_t fileSize) {
    auto* check = const_cast<QIntValidator*>(qobject_cast<const QIntValidator*>(headerFld->validator()));
    // The cast gives null when the field has no integer validator; the limit then stays as it is.
    if (check == nullptr) return;
    // The header must leave at least one byte of data: 1000 bytes allow up to 999. An empty file
    // gives -1, which is raised to 0, and a size beyond the int range is held at 2147483647 before
    // the cast. The text already in the field is not altered.
    check->setTop(static_cast<int>(std::clamp<std::int64_t>(fileSize - 1, 0, 2147483647)));
}

void CRawForm::guessAgain() {
    if (m_pLoader == nullptr) return;
    // A text being typed that no entry can hold is neither guessed from nor
    // replaced; "&Open" stays available to name the range.
    if (!EntriesHoldTheirText()) {
        btnOpen->setEnabled(true);
        return;
    }
    // The loader reads the form itself, so no values are passed.
    Guarded("guessAgain", [this] { m_pLoader->GuessFromForm(); });
}

void CRawForm::accept() {
    // Every page's fields, the hidden ones included: the first text a field
    // cannot hold is refused with its range on its own page, the form stays
    // open and nothing is imported.
    for (int i = 0; i < mainTab->count(); ++i) {
        QWidget* field = nullptr;
        // The pages are checked in tab order and the first refusal ends the search, so the user
        // sees one message at a time.
        const QString refusal = TypedFieldRefusal(*mainTab->widget(i), &field);
        if (refusal.isEmpty()) continue;
        // The page is brought to the front before the refusal is shown, so that its field is
        // visible. The tab change also runs reorientate(), which keeps the page buttons and
        // instructions in step.
        mainTab->setCurrentIndex(i);
        ShowRefusal(*this, refusal, field);
        return;
    }
    QDialog::accept();
}

void CRawForm::reorientate() {
    const int page = mainTab->currentIndex();
    // With four pages, Prev is off on page 0 and Next is off on page 3.
    btnPrev->setEnabled(page > 0);
    btnNext->setEnabled(page < mainTab->count() - 1);
    // The bounds match the four instruction texts; currentIndex() would be -1 for a tab widget
    // without pages.
    if (page >= 0 && page < 4) lblInstructions->setText(m_Instructions[page]);
    // Runs after a plain page change too, in which case the loader receives the orientation it was
    // last given by the menu.
    if (m_pLoader != nullptr)
        Guarded("reorientate", [this] { m_pLoader->SetLocality(static_cast<unsigned int>(orientMenu->currentIndex())); });
}

void CRawForm::prevTab() {
    // Does nothing on the first page. Otherwise the tab change signal leads to reorientate(), so
    // the buttons need no update here.
    if (mainTab->currentIndex() > 0) mainTab->setCurrentIndex(mainTab->currentIndex() - 1);
}

void CRawForm::nextTab() {
    // The mirror of prevTab(): it stops at the last page and leaves the buttons to reorientate().
    if (mainTab->currentIndex() < mainTab->count() - 1) mainTab->setCurrentIndex(mainTab->currentIndex() + 1);
}

void CRawForm::updateCropSizeMaxValues() {
    QSlider* offsets[3] = {xOffsetSlider, yOffsetSlider, zOffsetSlider};
    QSlider* crops[3] = {xCropSlider, yCropSlider, zCropSlider};
    QSpinBox* spins[3] = {xCropSpin, yCropSpin, zCropSpin};
    for (int i = 0; i < 3; ++i) {
        // Offset and size together may not pass the end of the axis. With an offset maximum of 99,
        // offset 0 allows a size of 100 and offset 30 allows 70. At offset 99 the result is 1,
        // which is also the smallest size.
        const int maximum = offsets[i]->maximum() + 1 - offsets[i]->value();
        if (maximum != crops[i]->maximum()) {
            // Lowering the maximum cuts a larger value down to it, and the slider's signal passes
            // that on to the spin box. Raising it leaves the chosen size alone;
            // resetCropSizeMaxValues() is the one that grows it.
            crops[i]->setMaximum(maximum);
            spins[i]->setMaximum(maximum);
        }
    }
}

// The limits have to be renewed first, because each slider is then moved to its maximum. This
// selects the largest crop the present offsets allow, and the linked spin boxes follow.
void CRawForm::resetCropSizeMaxValues() {
    updateCropSizeMaxValues();
    for (QSlider* s : {xCropSlider, yCropSlider, zCropSlider}) s->setValue(s->maximum());
}

void CRawForm::updateRequirements() {
    if (m_pLoader == nullptr) return;
    Guarded("updateRequirements", [this] {
        // The sliders stand for the spin boxes too, since the two are linked. Their values are at
        // least 1, so the cast to unsigned does not change them.
        m_pLoader->UpdateMemoryRequirements(static_cast<unsigned>(xCropSlider->value()),
                                            static_cast<unsigned>(yCropSlider->value()),
                                            static_cast<unsigned>(zCropSlider->value()));
    });
}

}  // namespace TELV
