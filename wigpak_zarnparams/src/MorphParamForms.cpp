/*
 * Builds the widgets, layouts and texts of three parameter forms: a 2-D and a 3-D element form,
 * and a dialog asking one line length. In the 2-D and 3-D forms a combo box picks the element kind
 * and a widget stack shows that kind's fields. The two are tied by position alone, so item n must
 * describe page n. Each constructor makes its widgets first, then calls languageChange to fill in
 * the texts, then sizes itself from them. A language change at run time goes through changeEvent
 * to the same languageChange, so the texts are set in one place.
 */
#include "wigpak_zarnparams/MorphParamForms.h"

#include <QtCore/QEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

#include "wigpak_zarnparams/FormHelpers.h"

#include <vector>

namespace zarn {

using namespace Form;

namespace {

// Makes one page, hands its grid back through the reference parameter and appends the page to the
// stack. The stack numbers pages in the order they are added, so the order of the Page calls
// decides which combo item shows which page.
QWidget* Page(QStackedWidget* stack, const char* name, const char* layoutName, QGridLayout*& layout) {
    auto* page = new QWidget(stack);
    page->setObjectName(QString::fromLatin1(name));
    layout = Grid(page, layoutName);
    stack->addWidget(page);
    return page;
}

// A page of size fields: the title over columns 0-3, a fixed gap, the value
// rows (label in column 1, field in column 2) centred by expanding spacers in
// columns 0 and 3, an expanding spacer below.
void SizePage(QGridLayout* layout, QLabel* title, const std::vector<std::pair<QLabel*, QWidget*>>& rows) {
    // The title spans all four grid columns, so its length does not widen the label or field
    // column alone.
    layout->addWidget(title, 0, 0, 1, 4);
    layout->addItem(VFixed(20, 10), 1, 1);
    int row = 2;
    // Value rows start at grid row 2, under the title and the gap. Two rows take 2 and 3 and leave
    // row at 4, where the expanding spacer below goes. The side spacers sit in row 2, the first
    // value row, and act on the whole columns 0 and 3.
    for (const auto& [label, field] : rows) {
        label->setBuddy(field);  // names the field in a refusal
        layout->addWidget(label, row, 1);
        layout->addWidget(field, row, 2);
        ++row;
    }
    layout->addItem(HExpanding(), 2, 0);
    layout->addItem(HExpanding(), 2, 3);
    layout->addItem(VExpanding(), row, 1);
}

// A row of a custom page, indented under its section heading.
void DirectionRow(QGridLayout* layout, int row, QLabel* label, QSpinBox* spin) {
    // The spacer holds column 0 open. The section headings start in column 0 and span three
    // columns, so they begin to the left of the direction labels in column 1.
    layout->addItem(HFixed(16, 20), row, 0);
    label->setBuddy(spin);
    layout->addWidget(label, row, 1);
    layout->addWidget(spin, row, 2);
}

// Shared by the kind and direction boxes. With editing off, the user can only pick a listed entry,
// so the current index stands for a kind or a direction and no typed text has to be parsed.
QComboBox* Combo(QWidget* parent, const char* name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(false);
    return combo;
}

// Both element forms give their stack this same object name, so a lookup by name has to start from
// the form concerned.
QStackedWidget* Stack(QWidget* parent) {
    auto* stack = new QStackedWidget(parent);
    stack->setObjectName(QStringLiteral("m_pWidgetStack"));
    return stack;
}

// Replaces the whole list, so the item order in the call defines the meaning of each index. When a
// cleared box gets its first item, Qt makes that item current. After the constructor's first fill
// the box therefore stands at index 0, the same as the page the stack shows at first.
void SetItems(QComboBox* combo, const char* context, std::initializer_list<const char*> items) {
    combo->clear();
    for (const char* item : items) combo->addItem(Tr(context, item));
}

}  // namespace

// ---------------------------------------------------------------- 2-D form

CMorphParam2DWidget_skel::CMorphParam2DWidget_skel(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : QWidget(parent, flags) {
    // A null name falls back to the class name, so the form has an object name even when the
    // caller gives none.
    setObjectName(QString::fromLatin1(name ? name : "CMorphParam2DWidget_skel"));
    // Maximum in both directions makes the size hint the upper limit: a surrounding layout may
    // shrink the form but not stretch it. The height-for-width flag is carried over because the
    // new policy object replaces the old one completely.
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(policy);
    CMorphParam2DWidget_skelLayout = Grid(this, "CMorphParam2DWidget_skelLayout");
    textLabel3 = Label(this, "textLabel3");
    CMorphParam2DWidget_skelLayout->addWidget(textLabel3, 0, 0);
    m_pStructElComboBox = Combo(this, "m_pStructElComboBox");
    CMorphParam2DWidget_skelLayout->addWidget(m_pStructElComboBox, 0, 1);
    m_pWidgetStack = Stack(this);
    CMorphParam2DWidget_skelLayout->addWidget(m_pWidgetStack, 1, 0, 1, 2);

    // Page 0, shown for "Square". The pages that follow are "Rectangle" at 1, "Line" at 2 and
    // "Custom" at 3. The number in a page's member name is one higher than its index, so choosing
    // "Line" (index 2) shows WStackPage_3.
    WStackPage = Page(m_pWidgetStack, "WStackPage", "WStackPageLayout", WStackPageLayout);
    m_pFilterSizeLabel_2 = Title(WStackPage, "m_pFilterSizeLabel_2");
    m_pFilterSizeLabel = Label(WStackPage, "m_pFilterSizeLabel");
    m_pSquareSizeSpinBox = Spin(WStackPage, "m_pSquareSizeSpinBox", 1, 1280, 3);
    SizePage(WStackPageLayout, m_pFilterSizeLabel_2, {{m_pFilterSizeLabel, m_pSquareSizeSpinBox}});

    WStackPage_2 = Page(m_pWidgetStack, "WStackPage_2", "WStackPageLayout_2", WStackPageLayout_2);
    m_pFilterSizeLabel_2_2 = Title(WStackPage_2, "m_pFilterSizeLabel_2_2");
    m_pFilterSizeLabel_3 = Label(WStackPage_2, "m_pFilterSizeLabel_3");
    m_pRectSizeXSpinBox = Spin(WStackPage_2, "m_pRectSizeXSpinBox", 1, 1280, 3);
    m_pFilterSizeLabel_3_2 = Label(WStackPage_2, "m_pFilterSizeLabel_3_2");
    m_pRectSizeYSpinBox = Spin(WStackPage_2, "m_pRectSizeYSpinBox", 1, 1280, 3);
    SizePage(WStackPageLayout_2, m_pFilterSizeLabel_2_2,
             {{m_pFilterSizeLabel_3, m_pRectSizeXSpinBox}, {m_pFilterSizeLabel_3_2, m_pRectSizeYSpinBox}});

    // The direction box takes the place of a spin box in the first value row. SizePage accepts
    // both because it takes its fields as plain QWidget pointers.
    WStackPage_3 = Page(m_pWidgetStack, "WStackPage_3", "WStackPageLayout_3", WStackPageLayout_3);
    m_pFilterSizeLabel_2_4 = Title(WStackPage_3, "m_pFilterSizeLabel_2_4");
    m_pFilterSizeLabel_5 = Label(WStackPage_3, "m_pFilterSizeLabel_5");
    m_pLineDirComboBox = Combo(WStackPage_3, "m_pLineDirComboBox");
    m_pFilterSizeLabel_5_2 = Label(WStackPage_3, "m_pFilterSizeLabel_5_2");
    m_pLineSizeSpinBox = Spin(WStackPage_3, "m_pLineSizeSpinBox", 1, 1280, 3);
    SizePage(WStackPageLayout_3, m_pFilterSizeLabel_2_4,
             {{m_pFilterSizeLabel_5, m_pLineDirComboBox}, {m_pFilterSizeLabel_5_2, m_pLineSizeSpinBox}});

    // The custom page places its rows by hand: headings in rows 1 and 4, directions in rows 2, 3,
    // 5 and 6, and the expanding spacer in row 7. A new direction would shift the rows after it.
    // Fields 0 to 3 follow the order of the line direction box, so field 2 and item 2 both mean
    // (1, 1).
    WStackPage_4 = Page(m_pWidgetStack, "WStackPage_4", "WStackPageLayout_4", WStackPageLayout_4);
    m_pFilterSizeLabel_2_5 = Title(WStackPage_4, "m_pFilterSizeLabel_2_5");
    WStackPageLayout_4->addWidget(m_pFilterSizeLabel_2_5, 0, 0, 1, 3);
    textLabel4 = Label(WStackPage_4, "textLabel4");
    WStackPageLayout_4->addWidget(textLabel4, 1, 0, 1, 3);
    m_pFilterSizeLabel_6 = Label(WStackPage_4, "m_pFilterSizeLabel_6");
    m_pCustomSpinBox_0 = Spin(WStackPage_4, "m_pCustomSpinBox_0", 1, 1280, 1);
    DirectionRow(WStackPageLayout_4, 2, m_pFilterSizeLabel_6, m_pCustomSpinBox_0);
    m_pFilterSizeLabel_6_2 = Label(WStackPage_4, "m_pFilterSizeLabel_6_2");
    m_pCustomSpinBox_1 = Spin(WStackPage_4, "m_pCustomSpinBox_1", 1, 1280, 1);
    DirectionRow(WStackPageLayout_4, 3, m_pFilterSizeLabel_6_2, m_pCustomSpinBox_1);
    textLabel4_2_2 = Label(WStackPage_4, "textLabel4_2_2");
    WStackPageLayout_4->addWidget(textLabel4_2_2, 4, 0, 1, 3);
    m_pFilterSizeLabel_6_3_2_3 = Label(WStackPage_4, "m_pFilterSizeLabel_6_3_2_3");
    m_pCustomSpinBox_2 = Spin(WStackPage_4, "m_pCustomSpinBox_2", 1, 1280, 1);
    DirectionRow(WStackPageLayout_4, 5, m_pFilterSizeLabel_6_3_2_3, m_pCustomSpinBox_2);
    m_pFilterSizeLabel_6_4_2_2 = Label(WStackPage_4, "m_pFilterSizeLabel_6_4_2_2");
    m_pCustomSpinBox_3 = Spin(WStackPage_4, "m_pCustomSpinBox_3", 1, 1280, 1);
    DirectionRow(WStackPageLayout_4, 6, m_pFilterSizeLabel_6_4_2_2, m_pCustomSpinBox_3);
    WStackPageLayout_4->addItem(VExpanding(), 7, 1);

    // Must run after the last widget is made, since it writes to the labels and boxes through
    // their members. It must also come before the resize, because the minimum size hint depends on
    // the texts.
    languageChange();
    // Takes the larger value separately for width and height. With a minimum hint of 340 x 200,
    // for example, the form opens at 340 x 283, so long translated texts are not cut off.
    resize(QSize(319, 283).expandedTo(minimumSizeHint()));
    // The activated signal comes from a choice made by the user, not from setCurrentIndex called
    // on the box. Code that sets the kind itself, such as when putting back saved values, has to
    // switch the stack page as well.
    connect(m_pStructElComboBox, &QComboBox::activated, m_pWidgetStack, &QStackedWidget::setCurrentIndex);
}

// Nothing is deleted by hand: the widgets hang below the form in Qt's parent tree and go with it.
CMorphParam2DWidget_skel::~CMorphParam2DWidget_skel() = default;

// Qt sends LanguageChange when a translator is installed or removed. The texts are renewed first,
// and the event then goes on to the base class, as events of other types do.
void CMorphParam2DWidget_skel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) languageChange();
    QWidget::changeEvent(event);
}

void CMorphParam2DWidget_skel::languageChange() {
    // The context is a fixed string and not taken from the object's actual class, so a derived
    // widget finds its texts under the same context.
    const char* c = "CMorphParam2DWidget_skel";
    setWindowTitle(Tr(c, "Form1"));
    textLabel3->setText(Tr(c, "2D Structured Element:"));
    SetItems(m_pStructElComboBox, c, {"Square", "Rectangle", "Line", "Custom"});
    m_pFilterSizeLabel_2->setText(Tr(c, "Square Parameters"));
    m_pFilterSizeLabel->setText(Tr(c, "Size:"));
    m_pFilterSizeLabel_2_2->setText(Tr(c, "Rectangle Parameters"));
    m_pFilterSizeLabel_3->setText(Tr(c, "Size X:"));
    m_pFilterSizeLabel_3_2->setText(Tr(c, "Size Y:"));
    m_pFilterSizeLabel_2_4->setText(Tr(c, "Line Parameters"));
    m_pFilterSizeLabel_5->setText(Tr(c, "Direction:"));
    // The leading numbers are part of the text and count from 1, while the box index counts from
    // 0: "3.  (1, 1)" has index 2.
    SetItems(m_pLineDirComboBox, c, {"1.  X (1, 0)", "2.  Y (0, 1)", "3.  (1, 1)", "4.  (1, -1)"});
    m_pFilterSizeLabel_5_2->setText(Tr(c, "Size:"));
    m_pFilterSizeLabel_2_5->setText(Tr(c, "Custom Structured Element"));
    textLabel4->setText(Tr(c, "Coordinate Directions"));
    m_pFilterSizeLabel_6->setText(Tr(c, "X (1, 0)"));
    m_pFilterSizeLabel_6_2->setText(Tr(c, "Y (0, 1)"));
    textLabel4_2_2->setText(Tr(c, "Diagonals"));
    m_pFilterSizeLabel_6_3_2_3->setText(Tr(c, "(1, 1)"));
    m_pFilterSizeLabel_6_4_2_2->setText(Tr(c, "(1, -1)"));
}

// ---------------------------------------------------------------- 3-D form

namespace {
// Object names of the custom rows' labels, in key order.
const char* const c_aCustomLabelNames3d[13] = {
    "m_pFilterSizeLabel_6",         "m_pFilterSizeLabel_6_2",     "m_pFilterSizeLabel_6_3",
    "m_pFilterSizeLabel_6_4",       "m_pFilterSizeLabel_6_2_2",   "m_pFilterSizeLabel_6_3_2",
    "m_pFilterSizeLabel_6_4_2",     "m_pFilterSizeLabel_6_2_2_2", "m_pFilterSizeLabel_6_3_2_2",
    "m_pFilterSizeLabel_6_3_2_3",   "m_pFilterSizeLabel_6_4_2_2", "m_pFilterSizeLabel_6_2_2_2_2",
    "m_pFilterSizeLabel_6_3_2_2_2"};
// Runs parallel to the name table above: entry k gives the text of the label whose field is
// m_pCustomSpinBox_k. Entry 9, "(1, 1, 1)", is thus the first row under "Space Diagonals".
// Reordering one table without the other and the spin box list would put a label beside the wrong
// length.
const char* const c_aCustomLabelTexts3d[13] = {"X (1, 0, 0)", "Y (0, 1, 0)", "Z (0, 0, 1)", "(1, 1, 0)",
                                               "(-1, 1, 0)",  "(1, 0, 1)",   "(-1, 0, 1)",  "(0, 1, 1)",
                                               "(0, -1, 1)",  "(1, 1, 1)",   "(-1, 1, 1)",  "(1, -1, 1)",
                                               "(-1, -1, 1)"};
}  // namespace

CMorphParam3DWidget_skel::CMorphParam3DWidget_skel(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : QWidget(parent, flags) {
    setObjectName(QString::fromLatin1(name ? name : "CMorphParam3DWidget_skel"));
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(policy);
    CMorphParam3DWidget_skelLayout = Grid(this, "CMorphParam3DWidget_skelLayout");
    textLabel3 = Label(this, "textLabel3");
    CMorphParam3DWidget_skelLayout->addWidget(textLabel3, 0, 0);
    m_pStructElComboBox = Combo(this, "m_pStructElComboBox");
    CMorphParam3DWidget_skelLayout->addWidget(m_pStructElComboBox, 0, 1);
    m_pWidgetStack = Stack(this);
    CMorphParam3DWidget_skelLayout->addWidget(m_pWidgetStack, 1, 0, 1, 2);

    WStackPage = Page(m_pWidgetStack, "WStackPage", "WStackPageLayout", WStackPageLayout);
    m_pFilterSizeLabel_2 = Title(WStackPage, "m_pFilterSizeLabel_2");
    m_pFilterSizeLabel = Label(WStackPage, "m_pFilterSizeLabel");
    m_pCubeSizeSpinBox = Spin(WStackPage, "m_pCubeSizeSpinBox", 1, 1280, 3);
    SizePage(WStackPageLayout, m_pFilterSizeLabel_2, {{m_pFilterSizeLabel, m_pCubeSizeSpinBox}});

    WStackPage_2 = Page(m_pWidgetStack, "WStackPage_2", "WStackPageLayout_2", WStackPageLayout_2);
    m_pFilterSizeLabel_2_2 = Title(WStackPage_2, "m_pFilterSizeLabel_2_2");
    m_pFilterSizeLabel_3 = Label(WStackPage_2, "m_pFilterSizeLabel_3");
    m_pCuboidSizeXSpinBox = Spin(WStackPage_2, "m_pCuboidSizeXSpinBox", 1, 1280, 3);
    m_pFilterSizeLabel_3_2 = Label(WStackPage_2, "m_pFilterSizeLabel_3_2");
    m_pCuboidSizeYSpinBox = Spin(WStackPage_2, "m_pCuboidSizeYSpinBox", 1, 1280, 3);
    m_pFilterSizeLabel_3_3 = Label(WStackPage_2, "m_pFilterSizeLabel_3_3");
    m_pCuboidSizeZSpinBox = Spin(WStackPage_2, "m_pCuboidSizeZSpinBox", 1, 1280, 3);
    SizePage(WStackPageLayout_2, m_pFilterSizeLabel_2_2,
             {{m_pFilterSizeLabel_3, m_pCuboidSizeXSpinBox},
              {m_pFilterSizeLabel_3_2, m_pCuboidSizeYSpinBox},
              {m_pFilterSizeLabel_3_3, m_pCuboidSizeZSpinBox}});

    WStackPage_3 = Page(m_pWidgetStack, "WStackPage_3", "WStackPageLayout_3", WStackPageLayout_3);
    m_pFilterSizeLabel_2_3 = Title(WStackPage_3, "m_pFilterSizeLabel_2_3");
    m_pFilterSizeLabel_4 = Label(WStackPage_3, "m_pFilterSizeLabel_4");
    // The ball field is created with 1, 16, 2, where the cube, cuboid and line sizes use 1, 1280,
    // 3, so a value that fits those fields need not fit here.
    m_pBallSizeSpinBox = Spin(WStackPage_3, "m_pBallSizeSpinBox", 1, 16, 2);
    SizePage(WStackPageLayout_3, m_pFilterSizeLabel_2_3, {{m_pFilterSizeLabel_4, m_pBallSizeSpinBox}});

    WStackPage_4 = Page(m_pWidgetStack, "WStackPage_4", "WStackPageLayout_4", WStackPageLayout_4);
    m_pFilterSizeLabel_2_4 = Title(WStackPage_4, "m_pFilterSizeLabel_2_4");
    m_pFilterSizeLabel_5 = Label(WStackPage_4, "m_pFilterSizeLabel_5");
    m_pLineDirComboBox = Combo(WStackPage_4, "m_pLineDirComboBox");
    // Keeps the box at least 120 pixels wide even when its entries need less.
    m_pLineDirComboBox->setMinimumWidth(120);
    m_pFilterSizeLabel_5_2 = Label(WStackPage_4, "m_pFilterSizeLabel_5_2");
    m_pLineSizeSpinBox = Spin(WStackPage_4, "m_pLineSizeSpinBox", 1, 1280, 3);
    SizePage(WStackPageLayout_4, m_pFilterSizeLabel_2_4,
             {{m_pFilterSizeLabel_5, m_pLineDirComboBox}, {m_pFilterSizeLabel_5_2, m_pLineSizeSpinBox}});

    WStackPage_5 = Page(m_pWidgetStack, "WStackPage_5", "WStackPageLayout_5", WStackPageLayout_5);
    m_pFilterSizeLabel_2_5 = Title(WStackPage_5, "m_pFilterSizeLabel_2_5");
    WStackPageLayout_5->addWidget(m_pFilterSizeLabel_2_5, 0, 0, 1, 3);
    textLabel4 = Label(WStackPage_5, "textLabel4");
    textLabel4_2 = Label(WStackPage_5, "textLabel4_2");
    textLabel4_2_2 = Label(WStackPage_5, "textLabel4_2_2");
    // Holds the addresses of the member pointers, not their values, because the spin boxes do not
    // exist yet. Writing through an entry in the loop sets the member itself. The order must stay
    // 0 to 12, as the loop index also picks the label and forms the object name.
    QSpinBox** spins[13] = {&m_pCustomSpinBox_0, &m_pCustomSpinBox_1, &m_pCustomSpinBox_2,  &m_pCustomSpinBox_3,
                            &m_pCustomSpinBox_4, &m_pCustomSpinBox_5, &m_pCustomSpinBox_6,  &m_pCustomSpinBox_7,
                            &m_pCustomSpinBox_8, &m_pCustomSpinBox_9, &m_pCustomSpinBox_10, &m_pCustomSpinBox_11,
                            &m_pCustomSpinBox_12};
    int row = 1;
    // Headings are inserted just before directions 0, 3 and 9 and use a row of their own.
    // Directions 0 to 2 land in rows 2 to 4, 3 to 8 in rows 6 to 11, and 9 to 12 in rows 13 to 16.
    // The row counter ends at 17, where the expanding spacer goes.
    for (int k = 0; k < 13; ++k) {
        if (k == 0) WStackPageLayout_5->addWidget(textLabel4, row++, 0, 1, 3);
        if (k == 3) WStackPageLayout_5->addWidget(textLabel4_2, row++, 0, 1, 3);
        if (k == 9) WStackPageLayout_5->addWidget(textLabel4_2_2, row++, 0, 1, 3);
        m_pCustomLabels[k] = Label(WStackPage_5, c_aCustomLabelNames3d[k]);
        *spins[k] = Spin(WStackPage_5, QStringLiteral("m_pCustomSpinBox_%1").arg(k).toLatin1().constData(), 1, 1280, 1);
        DirectionRow(WStackPageLayout_5, row++, m_pCustomLabels[k], *spins[k]);
    }
    WStackPageLayout_5->addItem(VExpanding(), row, 1);

    languageChange();
    resize(QSize(296, 530).expandedTo(minimumSizeHint()));
    connect(m_pStructElComboBox, &QComboBox::activated, m_pWidgetStack, &QStackedWidget::setCurrentIndex);
}

CMorphParam3DWidget_skel::~CMorphParam3DWidget_skel() = default;

void CMorphParam3DWidget_skel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) languageChange();
    QWidget::changeEvent(event);
}

void CMorphParam3DWidget_skel::languageChange() {
    const char* c = "CMorphParam3DWidget_skel";
    setWindowTitle(Tr(c, "Form2"));
    textLabel3->setText(Tr(c, "3D Struct. Element:"));
    SetItems(m_pStructElComboBox, c, {"Cube", "Cuboid", "Approx. Ball", "Line", "Custom"});
    m_pFilterSizeLabel_2->setText(Tr(c, "Cube Parameters"));
    m_pFilterSizeLabel->setText(Tr(c, "Size:"));
    m_pFilterSizeLabel_2_2->setText(Tr(c, "Cuboid Parameters"));
    m_pFilterSizeLabel_3->setText(Tr(c, "Size X:"));
    m_pFilterSizeLabel_3_2->setText(Tr(c, "Size Y:"));
    m_pFilterSizeLabel_3_3->setText(Tr(c, "Size Z:"));
    m_pFilterSizeLabel_2_3->setText(Tr(c, "Approximated Ball Parameters"));
    m_pFilterSizeLabel_4->setText(Tr(c, "Size:"));
    m_pFilterSizeLabel_2_4->setText(Tr(c, "Line Parameters"));
    m_pFilterSizeLabel_5->setText(Tr(c, "Direction:"));
    // Item k lies on the same line as custom direction k, though the sign may differ: item 4 reads
    // (1, -1, 0) and custom label 4 reads (-1, 1, 0). Opposite vectors describe one line, so the
    // two lists share one numbering.
    SetItems(m_pLineDirComboBox, c,
             {"1.  X (1, 0, 0)", "2.  Y (0, 1, 0)", "3.  Z (0, 0, 1)", "4.  (1, 1, 0)", "5.  (1, -1, 0)",
              "6.  (1, 0, 1)", "7.  (1, 0, -1)", "8.  (0, 1, 1)", "9.  (0, -1, 1)", "10.  (1, 1, 1)",
              "11.  (-1, 1, 1)", "12.  (1, -1, 1)", "13.  (-1, -1, 1)"});
    m_pFilterSizeLabel_5_2->setText(Tr(c, "Size:"));
    m_pFilterSizeLabel_2_5->setText(Tr(c, "Custom Structured Element"));
    textLabel4->setText(Tr(c, "Coordinate Directions"));
    textLabel4_2->setText(Tr(c, "Face Diagonals"));
    textLabel4_2_2->setText(Tr(c, "Space Diagonals"));
    // The labels live in an array, so one loop renews them all. The table keeps the untranslated
    // texts, and the translation is looked up again on each call.
    for (int k = 0; k < 13; ++k) m_pCustomLabels[k]->setText(Tr(c, c_aCustomLabelTexts3d[k]));
}

// ---------------------------------------------------------------- line dialog

CMorphParamLineDlg_skel::CMorphParamLineDlg_skel(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setObjectName(QString::fromLatin1(name ? name : "CMorphParamLineDlg_skel"));
    // Modality is the caller's choice, passed in separately from the window flags.
    setModal(modal);
    CMorphParamLineDlg_skelLayout = Grid(this, "CMorphParamLineDlg_skelLayout");
    // The buttons first: Qt 6.4's setTabOrder does not move a widget in front
    // of one made after it, and the focus order starts at the buttons.
    CMorphParamLineDlg_skelLayout->addItem(HExpanding(130, 20), 3, 0);
    pushButton1 = new QPushButton(this);
    pushButton1->setObjectName(QStringLiteral("pushButton1"));
    CMorphParamLineDlg_skelLayout->addWidget(pushButton1, 3, 1);
    pushButton2 = new QPushButton(this);
    pushButton2->setObjectName(QStringLiteral("pushButton2"));
    CMorphParamLineDlg_skelLayout->addWidget(pushButton2, 3, 2, 1, 2);
    textLabel1 = Label(this, "textLabel1");
    CMorphParamLineDlg_skelLayout->addWidget(textLabel1, 0, 0, 1, 2);
    textLabel2 = Label(this, "textLabel2");
    CMorphParamLineDlg_skelLayout->addWidget(textLabel2, 0, 2);
    CMorphParamLineDlg_skelLayout->addItem(HExpanding(), 0, 3);

    // Here the fields sit in a borderless frame instead of a stack page, since there is only one
    // kind of element. SizePage lays them out just as on the line pages of the other forms.
    frame4 = new QFrame(this);
    frame4->setObjectName(QStringLiteral("frame4"));
    frame4->setFrameShape(QFrame::NoFrame);
    frame4->setFrameShadow(QFrame::Plain);
    frame4Layout = Grid(frame4, "frame4Layout");
    m_pFilterSizeLabel_2_2_2 = Title(frame4, "m_pFilterSizeLabel_2_2_2");
    m_pFilterSizeLabel_3_2_2 = Label(frame4, "m_pFilterSizeLabel_3_2_2");
    m_pLineLenSpinBox = Spin(frame4, "m_pLineLenSpinBox", 1, 1280, 3);
    SizePage(frame4Layout, m_pFilterSizeLabel_2_2_2, {{m_pFilterSizeLabel_3_2_2, m_pLineLenSpinBox}});
    CMorphParamLineDlg_skelLayout->addWidget(frame4, 1, 0, 1, 4);

    line1 = new QFrame(this);
    line1->setObjectName(QStringLiteral("line1"));
    line1->setFrameShape(QFrame::HLine);
    line1->setFrameShadow(QFrame::Sunken);
    CMorphParamLineDlg_skelLayout->addWidget(line1, 2, 0, 1, 4);


    languageChange();
    resize(QSize(325, 239).expandedTo(minimumSizeHint()));
    // Both slots are virtual, and a connection through a member pointer still calls the override.
    // OK therefore runs the accept of the derived dialog, which can refuse the length and keep the
    // dialog open.
    connect(pushButton1, &QPushButton::clicked, this, &QDialog::accept);
    connect(pushButton2, &QPushButton::clicked, this, &QDialog::reject);
    // The two calls form a chain, OK to Cancel to the length field. Each call places its second
    // widget after its first, so they have to run in this order.
    setTabOrder(pushButton1, pushButton2);
    setTabOrder(pushButton2, m_pLineLenSpinBox);
}

CMorphParamLineDlg_skel::~CMorphParamLineDlg_skel() = default;

void CMorphParamLineDlg_skel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) languageChange();
    QDialog::changeEvent(event);
}

// The buttons' accelerators are their mnemonics (Alt+O, Alt+C).
void CMorphParamLineDlg_skel::languageChange() {
    // Serves all the texts of the dialog, including the button captions, whose ampersands mark the
    // mnemonic letters. A translation has to carry its own ampersand to keep a keyboard shortcut.
    const char* c = "CMorphParamLineDlg_skel";
    setWindowTitle(Tr(c, "Form1"));
    textLabel1->setText(Tr(c, "Structured Element:"));
    textLabel2->setText(Tr(c, "Line"));
    m_pFilterSizeLabel_2_2_2->setText(Tr(c, "Line Parameters"));
    m_pFilterSizeLabel_3_2_2->setText(Tr(c, "Line Length:"));
    pushButton1->setText(Tr(c, "&Ok"));
    pushButton2->setText(Tr(c, "&Cancel"));
}

}  // namespace zarn
