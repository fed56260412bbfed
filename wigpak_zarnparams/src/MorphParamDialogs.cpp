/*
 * Lets the user choose a structuring element in a 2-D, 3-D or line dialog and turns the choice
 * into a value map. A plug-in's Init creates the dialogs, UpdateParameters looks at the focused
 * image to choose between 2-D and 3-D, and GetData runs the dialog and clones its result into the
 * caller's map. The 2-D and 3-D widgets keep a saved copy of their controls, written on OK and
 * read back on Cancel. Sizes travel outwards: a page change refits the stack, the widget resizes
 * and signals it, and the dialog fixes its own size to match.
 */
#include "wigpak_zarnparams/MorphParamDialogs.h"

#include <cstdint>
#include <cstdio>
#include <iostream>

#include <QtGui/QResizeEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>

#include "Xelo/Algorithm/Morphology/StructElement.h"
#include "korgui/CDialogHook.h"
#include "korgui/CTypedFields.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_zarnparams/CDlgBottomWidget.h"
#include "wigpak_zarnparams/DialogCommon.h"

using namespace TELV;

namespace zarn {

namespace {

// Takes over lengths by storing it in the new map, which the caller must in turn hand to an owner.
// The flag is kept as a number, 1 for a flat element and 0 for a spatial one.
CValueMap* StructElementMap(CValueVector* lengths, const std::string& description, bool flat) {
    auto* inner = new CValueMap();
    inner->SetEntry(CValue_Key("StructElement"), lengths);
    inner->SetEntry(CValue_Key("Description"), new CValueString(description.c_str()));
    inner->SetEntry(CValue_Key("2dImage"), new CValueLong(flat ? 1 : 0));
    return inner;
}

// Reads every control into the saved copy: combo boxes by index, spin boxes
// by value.
void Store(const std::vector<QWidget*>& controls, std::vector<int>& saved) {
    // The copy is positional, and Restore pairs entry i with control i. A control that is neither
    // combo box nor spin box would be skipped here and shift all later entries, so Controls() may
    // list those two kinds only.
    saved.clear();
    for (QWidget* w : controls) {
        if (auto* combo = qobject_cast<QComboBox*>(w)) saved.push_back(combo->currentIndex());
        else if (auto* spin = qobject_cast<QSpinBox*>(w)) saved.push_back(spin->value());
    }
}

// Entry 0 has to be the combo box that selects the kind, and its entries must follow the order of
// the stack's pages, because its index is also used as the page number. An empty copy changes
// nothing.
void Restore(const std::vector<QWidget*>& controls, const std::vector<int>& saved, QStackedWidget* stack) {
    for (std::size_t i = 0; i < controls.size() && i < saved.size(); ++i) {
        if (auto* combo = qobject_cast<QComboBox*>(controls[i])) combo->setCurrentIndex(saved[i]);
        else if (auto* spin = qobject_cast<QSpinBox*>(controls[i])) spin->setValue(saved[i]);
    }
    // Setting the kind from code does not raise its page; do it here.
    if (!saved.empty()) stack->setCurrentIndex(saved[0]);
}

// The stack takes its current width and the height of the page's contents.
// A page that was never shown has no laid-out children yet, so the height
// comes from its layout.
void FitStack(QStackedWidget* stack, QWidget* page) {
    // QStackedWidget reports index -1 when its last page goes, and widget(-1) is null.
    if (page == nullptr) return;
    int height = page->childrenRect().bottom();
    if (page->layout()) height = page->layout()->sizeHint().height();
    stack->setFixedSize(stack->width(), height);
}

// A negative value would wrap to a huge length, so the spin boxes handed in need ranges that start
// at 0 or above.
std::uint64_t U(const QSpinBox* spin) { return static_cast<std::uint64_t>(spin->value()); }

}  // namespace

// The result nests the same key twice: the outer "StructElement" holds the map with description
// and flag, and the "StructElement" inside that one holds the lengths. count must not exceed the
// lengths the element has. The caller owns the returned map.
CValueMap* NewStructElementMap(const Xelo::CStructElement& element, int count) {
    auto* lengths = new CValueVector();
    for (int k = 0; k < count; ++k)
        lengths->SetEntry(CValue_Key(k), new CValueLong(static_cast<std::int32_t>(static_cast<std::uint32_t>(element.m_nLength[k]))));
    auto* result = new CValueMap();
    result->SetEntry(CValue_Key("StructElement"), StructElementMap(lengths, element.m_sDescription, element.m_b2d));
    return result;
}

// ------------------------------------------------------------- 2-D widget

CMorphParam2DWidget::CMorphParam2DWidget(QWidget* parent, const char* name) : CMorphParam2DWidget_skel(parent, name) {
    // Pages differ in height, so each change of page refits the stack. This also runs when
    // restoreSettings raises another page.
    connect(m_pWidgetStack, &QStackedWidget::currentChanged, this,
            [this](int index) { resizeWidgetStack(m_pWidgetStack->widget(index)); });
    // Saves the initial values, so that a Cancel before any OK has something to go back to; with
    // an empty copy the edits would stay.
    storeSettings();
}

CMorphParam2DWidget::~CMorphParam2DWidget() = default;

// The order is the layout of m_saved: entry 0 is the kind, entry 1 the square size, entries 6 to 9
// the custom lengths. The kind must stay first for Restore.
std::vector<QWidget*> CMorphParam2DWidget::Controls() const {
    return {m_pStructElComboBox, m_pSquareSizeSpinBox, m_pRectSizeXSpinBox, m_pRectSizeYSpinBox, m_pLineDirComboBox,
            m_pLineSizeSpinBox,  m_pCustomSpinBox_0,   m_pCustomSpinBox_1,  m_pCustomSpinBox_2, m_pCustomSpinBox_3};
}

void CMorphParam2DWidget::storeSettings() { Store(Controls(), m_saved); }
void CMorphParam2DWidget::restoreSettings() { Restore(Controls(), m_saved, m_pWidgetStack); }

// Rebuilds the map from the controls as they stand now, not from the saved copy. The case numbers
// are the positions in the kind combo box, so reordering its entries means reordering the cases
// and the pages.
void CMorphParam2DWidget::createResultMap() {
    if (m_pResult) m_pResult->Clear();
    else m_pResult = std::make_unique<CValueMap>();
    Xelo::CStructElement element;
    int count = Xelo::CStructElement::c_nDirections;
    switch (m_pStructElComboBox->currentIndex()) {
    case 0: element.SetStructElementSquare(U(m_pSquareSizeSpinBox)); break;
    case 1: element.SetStructElementRectangle(U(m_pRectSizeXSpinBox), U(m_pRectSizeYSpinBox)); break;
    case 2:
        // The combo position is passed on as the direction number, so the order of its entries
        // carries meaning.
        element.SetStructElementLine2d(static_cast<std::uint64_t>(m_pLineDirComboBox->currentIndex()), U(m_pLineSizeSpinBox));
        break;
    case 3: {
        const std::uint64_t lengths[4] = {U(m_pCustomSpinBox_0), U(m_pCustomSpinBox_1), U(m_pCustomSpinBox_2),
                                          U(m_pCustomSpinBox_3)};
        element.SetStructElementCustom2d(lengths);
        // Just the four lengths typed in are written for a custom element; the other kinds write
        // c_nDirections of them.
        count = 4;
        break;
    }
    // Also reached when nothing is selected (index -1). The key is still set, with an empty map,
    // so a reader finds the entry but no lengths.
    default:
        std::clog << "CMorphParam2DWidget::createResultMap(): unrecognised structured element" << std::endl;
        m_pResult->SetEntry(CValue_Key("StructElement"), new CValueMap());
        return;
    }
    // NewStructElementMap returns a wrapper around the entry wanted here. The entry is detached
    // before the wrapper is freed at the end of the scope, so that m_pResult is not left holding a
    // deleted map.
    std::unique_ptr<CValueMap> built(NewStructElementMap(element, count));
    m_pResult->SetEntry(CValue_Key("StructElement"), built->Detach(CValue_Key("StructElement")));
}

// The map stays owned by the widget and is cleared and refilled by the next call; clone it to keep
// it.
CValueMap* CMorphParam2DWidget::resultMap() {
    createResultMap();
    return m_pResult.get();
}

// The stack has to be fitted first, since adjustSize takes the widget's size from its contents. If
// the size changes, resizeEvent passes it on to the dialog.
void CMorphParam2DWidget::resizeWidgetStack(QWidget* page) {
    FitStack(m_pWidgetStack, page);
    adjustSize();
}

void CMorphParam2DWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit resized(event->size().width(), event->size().height());
}

// The page that was current when the base class finished building raised no signal this class was
// connected to, so its height is fitted here, when the widget appears.
void CMorphParam2DWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QWidget* page = m_pWidgetStack->currentWidget()) resizeWidgetStack(page);
}

// ------------------------------------------------------------- 3-D widget

CMorphParam3DWidget::CMorphParam3DWidget(QWidget* parent, const char* name) : CMorphParam3DWidget_skel(parent, name) {
    connect(m_pWidgetStack, &QStackedWidget::currentChanged, this,
            [this](int index) { resizeWidgetStack(m_pWidgetStack->widget(index)); });
    storeSettings();
}

CMorphParam3DWidget::~CMorphParam3DWidget() = default;

// Entry 0 is the kind, entry 6 the line direction and entries 8 to 20 the thirteen custom lengths,
// 21 in all. Store and Restore rely on this order staying the same between calls.
std::vector<QWidget*> CMorphParam3DWidget::Controls() const {
    return {m_pStructElComboBox,  m_pCubeSizeSpinBox,   m_pCuboidSizeXSpinBox, m_pCuboidSizeYSpinBox,
            m_pCuboidSizeZSpinBox, m_pBallSizeSpinBox,  m_pLineDirComboBox,    m_pLineSizeSpinBox,
            m_pCustomSpinBox_0,    m_pCustomSpinBox_1,  m_pCustomSpinBox_2,    m_pCustomSpinBox_3,
            m_pCustomSpinBox_4,    m_pCustomSpinBox_5,  m_pCustomSpinBox_6,    m_pCustomSpinBox_7,
            m_pCustomSpinBox_8,    m_pCustomSpinBox_9,  m_pCustomSpinBox_10,   m_pCustomSpinBox_11,
            m_pCustomSpinBox_12};
}

void CMorphParam3DWidget::storeSettings() { Store(Controls(), m_saved); }
void CMorphParam3DWidget::restoreSettings() { Restore(Controls(), m_saved, m_pWidgetStack); }

// Works as in the 2-D widget, with the cases again following the combo box positions: cube,
// cuboid, ball, line, custom.
void CMorphParam3DWidget::createResultMap() {
    if (m_pResult) m_pResult->Clear();
    else m_pResult = std::make_unique<CValueMap>();
    Xelo::CStructElement element;
    switch (m_pStructElComboBox->currentIndex()) {
    case 0: element.SetStructElementCube(U(m_pCubeSizeSpinBox)); break;
    case 1: element.SetStructElementCuboid(U(m_pCuboidSizeXSpinBox), U(m_pCuboidSizeYSpinBox), U(m_pCuboidSizeZSpinBox)); break;
    case 2: element.SetStructElementBall(U(m_pBallSizeSpinBox)); break;
    case 3:
        element.SetStructElementLine3d(static_cast<std::uint64_t>(m_pLineDirComboBox->currentIndex()), U(m_pLineSizeSpinBox));
        break;
    case 4: {
        // The position in this array is the index of the length in the element, so spin box k must
        // stand at place k.
        const QSpinBox* spins[13] = {m_pCustomSpinBox_0, m_pCustomSpinBox_1, m_pCustomSpinBox_2,  m_pCustomSpinBox_3,
                                     m_pCustomSpinBox_4, m_pCustomSpinBox_5, m_pCustomSpinBox_6,  m_pCustomSpinBox_7,
                                     m_pCustomSpinBox_8, m_pCustomSpinBox_9, m_pCustomSpinBox_10, m_pCustomSpinBox_11,
                                     m_pCustomSpinBox_12};
        std::uint64_t lengths[13];
        for (int k = 0; k < 13; ++k) lengths[k] = U(spins[k]);
        element.SetStructElementCustom3d(lengths);
        break;
    }
    default:
        std::clog << "CMorphParam3DWidget::createResultMap(): unrecognised structured element" << std::endl;
        // As in 2-D, an unknown kind leaves an empty map under the key instead of no entry.
        m_pResult->SetEntry(CValue_Key("StructElement"), new CValueMap());
        return;
    }
    // Unlike the 2-D custom element, each kind here writes the full c_nDirections lengths.
    std::unique_ptr<CValueMap> built(NewStructElementMap(element, Xelo::CStructElement::c_nDirections));
    m_pResult->SetEntry(CValue_Key("StructElement"), built->Detach(CValue_Key("StructElement")));
}

CValueMap* CMorphParam3DWidget::resultMap() {
    createResultMap();
    return m_pResult.get();
}

void CMorphParam3DWidget::resizeWidgetStack(QWidget* page) {
    FitStack(m_pWidgetStack, page);
    adjustSize();
}

void CMorphParam3DWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit resized(event->size().width(), event->size().height());
}

void CMorphParam3DWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QWidget* page = m_pWidgetStack->currentWidget()) resizeWidgetStack(page);
}

// ------------------------------------------------------------- dialogs

namespace {
// Shared by the 2-D and 3-D dialogs. widget and bar are references to the dialog's members and are
// filled before any signal is connected, because adjustSize reads the bar's height. Both are
// children of the dialog, and Qt deletes them with it.
template <class Dialog, class Widget>
void BuildDialog(Dialog* dialog, Widget*& widget, CDlgBottomWidget*& bar, const char* name, bool modal) {
    if (name) dialog->setObjectName(QString::fromLatin1(name));
    dialog->setModal(modal);
    widget = new Widget(dialog);
    bar = new CDlgBottomWidget(dialog);
    // Margin 0 and no spacing (the spacing of a top-level grid without
    // margin): the dialog is fixed at the widget's height plus the bar's, so
    // any spacing between them would shrink the widget at every resize.
    auto* grid = new QGridLayout(dialog);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(widget, 0, 0);
    grid->addWidget(bar, 1, 0);
    // This is the dialog's own adjustSize(width, height), which hides the QWidget function of that
    // name.
    QObject::connect(widget, &Widget::resized, dialog, &Dialog::adjustSize);
    // Connected to the dialogs' own accept and reject, so the buttons pass through the field check
    // and the saving or restoring of settings.
    QObject::connect(bar->m_pOkButton, &QPushButton::clicked, dialog, &Dialog::accept);
    QObject::connect(bar->m_pCancelButton, &QPushButton::clicked, dialog, &Dialog::reject);
}
}  // namespace

CMorphParam2DDlg::CMorphParam2DDlg(QWidget* parent, const char* name, bool modal) : QDialog(parent) {
    BuildDialog(this, m_pWidget, m_pBar, name, modal);
}

// The widget sets the width and the bar adds to the height: a widget of 300 x 200 over a bar of 40
// fixes the dialog at 300 x 240.
void CMorphParam2DDlg::adjustSize(int width, int height) { setFixedSize(width, height + m_pBar->height()); }
void CMorphParam2DDlg::accept() {
    // A size the field cannot hold is refused with its range; the dialog
    // stays open with the text as typed and nothing runs.
    if (!AcceptTypedFields(*this)) return;
    QDialog::accept();
    // Reached only when the fields were accepted, so these values become what a later Cancel
    // returns to.
    m_pWidget->storeSettings();
}
// Escape and closing the window arrive here as well, as in any QDialog. The dialog is hidden
// first, so the fields do not visibly jump back.
void CMorphParam2DDlg::reject() {
    QDialog::reject();
    m_pWidget->restoreSettings();
}
CValueMap* CMorphParam2DDlg::resultMap() { return m_pWidget->resultMap(); }

CMorphParam3DDlg::CMorphParam3DDlg(QWidget* parent, const char* name, bool modal) : QDialog(parent) {
    BuildDialog(this, m_pWidget, m_pBar, name, modal);
}

// Follows the same rule as the 2-D dialog: the widget's size plus the height of the bar.
void CMorphParam3DDlg::adjustSize(int width, int height) { setFixedSize(width, height + m_pBar->height()); }
void CMorphParam3DDlg::accept() {
    // A size the field cannot hold is refused with its range; the dialog
    // stays open with the text as typed and nothing runs.
    if (!AcceptTypedFields(*this)) return;
    QDialog::accept();
    m_pWidget->storeSettings();
}
// Brings back the values of the last OK, or the initial ones if there was none, along with the
// matching page.
void CMorphParam3DDlg::reject() {
    QDialog::reject();
    m_pWidget->restoreSettings();
}
CValueMap* CMorphParam3DDlg::resultMap() { return m_pWidget->resultMap(); }

// ------------------------------------------------------------- plug-in

namespace {
// Runs a dialog through the dialog hook; true when it ended accepted.
bool RunDialog(QDialog& dialog) {
    // show() delivers the show event at once, so the 2-D and 3-D pages are already fitted when the
    // hook receives the dialog.
    dialog.show();
    return TELV::CDialogHook::Exec(dialog) == QDialog::Accepted;
}
}  // namespace

// Adds the 2-D dialog to what the base class reports; the 3-D one is not entered here.
void CMorphParamDlgPlugin::GetPluginSetup(CValueMap& setup) {
    CDialogPluginFrame::GetPluginSetup(setup);
    setup.SetEntry(CValue_Key("WidgetPtr-0"), new CValuePointer<QWidget>(Dialog2d()));
}

// Starts from nothing at each call: earlier dialogs are dropped before new ones are made, so
// pointers to the old ones must not be kept. Both dialogs exist before the captions are read, and
// a missing or mistyped caption leaves that title as it was.
void CMorphParamDlgPlugin::Init(const void*, const CValueMap& params) {
    DeleteData();
    CMorphParam3DDlg* dialog3d = KeepDialog(std::make_unique<CMorphParam3DDlg>(nullptr, nullptr, true));
    CMorphParam2DDlg* dialog2d = KeepDialog(std::make_unique<CMorphParam2DDlg>(nullptr, nullptr, true));
    const CValue* dialog = params.Entry(CValue_Key("dialog"), false);
    if (!IsMap(dialog)) return;
    const CValue* caption3d = dialog->Map()->Entry(CValue_Key("caption3d"), false);
    if (IsString(caption3d)) dialog3d->setWindowTitle(ToQString(caption3d->String()));
    const CValue* caption2d = dialog->Map()->Entry(CValue_Key("caption2d"), false);
    if (IsString(caption2d)) dialog2d->setWindowTitle(ToQString(caption2d->String()));
}

// Without a focused image, or when an exception is caught, m_b3d keeps its earlier value, and
// GetData opens the same kind of dialog as before.
void CMorphParamDlgPlugin::UpdateParameters(const CValueMap& params) {
    try {
        if (const CImage* image = FocusedImageOf(params)) m_b3d = !IsTwoDimensional(*image);
    } catch (...) {
        std::clog << "Exception in CMorphParamDlgPlugin::UpdateParameters(...)" << std::endl;
    }
}

// Cancel returns before data is touched, so a missing "parameters" entry tells the caller that the
// user backed out.
void CMorphParamDlgPlugin::GetData(CValueMap& data) {
    CValueMap* result = nullptr;
    if (m_b3d) {
        CMorphParam3DDlg* dialog = Dialog3d();
        if (!dialog || !RunDialog(*dialog)) return;
        // A hook may answer OK without pressing the button.
        dialog->paramWidget()->storeSettings();
        result = dialog->resultMap();
    } else {
        CMorphParam2DDlg* dialog = Dialog2d();
        if (!dialog || !RunDialog(*dialog)) return;
        dialog->paramWidget()->storeSettings();
        result = dialog->resultMap();
    }
    // result still belongs to the widget, which clears it when it is next asked; the caller
    // therefore gets a copy of its own.
    data.SetEntry(CValue_Key("parameters"), result->Clone(CValue::TF_NONE));
}

// ------------------------------------------------------------- line dialog

CMorphParamLineDlg::CMorphParamLineDlg(QWidget* parent, const char* name)
    : CMorphParamLineDlg_skel(parent, name, true) {}

CMorphParamLineDlg::~CMorphParamLineDlg() = default;

// The base class closes the dialog only if the typed length was accepted; otherwise it stays open.
void CMorphParamLineDlg::accept() {
    if (AcceptTypedFields(*this)) CMorphParamLineDlg_skel::accept();
}

// One length serves all directions, and the lengths are written directly without a CStructElement.
// A 2-D length of 5 gives 5 in entries 0 to 3, 0 in entries 4 to 12, and the text "LineEl2d (5)";
// in 3-D all 13 entries are 5.
void CMorphParamLineDlg::createResultMap() {
    if (m_pResult) m_pResult->Clear();
    else m_pResult = std::make_unique<CValueMap>();
    const int length = m_pLineLenSpinBox->value();
    const int n = m_b3d ? 13 : 4;
    auto* lengths = new CValueVector();
    for (int k = 0; k < n; ++k) lengths->SetEntry(CValue_Key(k), new CValueLong(length));
    if (!m_b3d)
        for (int k = 4; k < 13; ++k) lengths->SetEntry(CValue_Key(k), new CValueLong(0));
    // Ample for the longest case: 10 characters of text, up to 11 for an int with its sign, the
    // bracket and the end mark.
    char description[64];
    std::snprintf(description, sizeof description, m_b3d ? "LineEl3d (%ld)" : "LineEl2d (%ld)", static_cast<long>(length));
    m_pResult->SetEntry(CValue_Key("StructElement"), StructElementMap(lengths, description, !m_b3d));
}

// The dialog keeps ownership, and the next call refills the same map.
CValueMap* CMorphParamLineDlg::resultMap() {
    createResultMap();
    return m_pResult.get();
}

// The line plug-in has a single dialog and reads its title from "caption", not from the separate
// 2-D and 3-D keys.
void CMorphParamLineDlgPlugin::Init(const void*, const CValueMap& params) {
    DeleteData();
    CMorphParamLineDlg* line = KeepDialog(std::make_unique<CMorphParamLineDlg>(nullptr, nullptr));
    const CValue* dialog = params.Entry(CValue_Key("dialog"), false);
    if (!IsMap(dialog)) return;
    const CValue* caption = dialog->Map()->Entry(CValue_Key("caption"), false);
    if (IsString(caption)) line->setWindowTitle(ToQString(caption->String()));
}

// Call after Init, as there is no dialog to inform before it. The dimension goes straight to the
// dialog and has to arrive before GetData, since the number of lengths filled depends on it.
void CMorphParamLineDlgPlugin::UpdateParameters(const CValueMap& params) {
    CMorphParamLineDlg* dialog = Dialog();
    if (!dialog) return;
    try {
        if (const CImage* image = FocusedImageOf(params)) dialog->setImage3d(!IsTwoDimensional(*image));
    } catch (...) {
        std::clog << "Exception in CMorphParamLineDlgPlugin::UpdateParameters(...)" << std::endl;
    }
}

// The length is read from the spin box after the dialog has ended, and the caller receives a
// clone. On Cancel data stays unchanged.
void CMorphParamLineDlgPlugin::GetData(CValueMap& data) {
    CMorphParamLineDlg* dialog = Dialog();
    if (!dialog || !RunDialog(*dialog)) return;
    data.SetEntry(CValue_Key("parameters"), dialog->resultMap()->Clone(CValue::TF_NONE));
}

}  // namespace zarn
