/*
 * Builds a strip of fixed height, with a sunken line above a row of buttons in a five-column grid,
 * and renews its texts when Qt reports a language change. The base class creates the widgets,
 * fills in their texts and then sets size and tab order; the derived constructor runs after that
 * and hides two of the buttons. No click is connected here, so the buttons do nothing until the
 * owner connects them through the public pointers.
 */
#include "wigpak_zarnparams/CDlgBottomWidget.h"

#include <QtCore/QEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QPushButton>

#include "wigpak_zarnparams/FormHelpers.h"

namespace zarn {

namespace {
// The parent owns the button, so nothing here deletes it. The fixed policy holds it at its size
// hint, which leaves spare width to the spacer in column 0.
QPushButton* Button(QWidget* parent, const char* name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}
}  // namespace

CDlgBottomWidget_skel::CDlgBottomWidget_skel(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : QWidget(parent, flags) {
    setObjectName(QString::fromLatin1(name ? name : "CDlgBottomWidget_skel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    CDlgBottomWidget_skelLayout = Form::Grid(this, "CDlgBottomWidget_skelLayout");

    line8 = new QFrame(this);
    line8->setObjectName(QStringLiteral("line8"));
    line8->setFrameShape(QFrame::HLine);
    line8->setFrameShadow(QFrame::Sunken);
    CDlgBottomWidget_skelLayout->addWidget(line8, 0, 0, 1, 5);

    // Made in their focus order (Ok, Cancel, Suggestion, Default): Qt 6.4's
    // setTabOrder does not move a widget in front of one made after it.
    CDlgBottomWidget_skelLayout->addItem(Form::HExpanding(236, 20), 1, 0);
    m_pOkButton = Button(this, "m_pOkButton");
    m_pOkButton->setCheckable(false);
    m_pOkButton->setAutoDefault(true);
    // The column sets the place on screen, whatever the order of creation: Suggestion 1, Default
    // 2, Ok 3, Cancel 4.
    CDlgBottomWidget_skelLayout->addWidget(m_pOkButton, 1, 3);
    m_pCancelButton = Button(this, "m_pCancelButton");
    CDlgBottomWidget_skelLayout->addWidget(m_pCancelButton, 1, 4);
    m_pSuggestionButton = Button(this, "m_pSuggestionButton");
    CDlgBottomWidget_skelLayout->addWidget(m_pSuggestionButton, 1, 1);
    m_pDefaultButton = Button(this, "m_pDefaultButton");
    CDlgBottomWidget_skelLayout->addWidget(m_pDefaultButton, 1, 2);

    // The texts come before the resize, because minimumSizeHint depends on how wide they make the
    // buttons.
    languageChange();
    resize(QSize(315, 54).expandedTo(minimumSizeHint()));

    setTabOrder(m_pOkButton, m_pCancelButton);
    setTabOrder(m_pCancelButton, m_pSuggestionButton);
    setTabOrder(m_pSuggestionButton, m_pDefaultButton);
}

CDlgBottomWidget_skel::~CDlgBottomWidget_skel() = default;

void CDlgBottomWidget_skel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) languageChange();
    QWidget::changeEvent(event);
}

// The accelerators are the texts' mnemonics (Alt+S, Alt+D, Alt+O, Alt+C); a
// shortcut set beside a mnemonic of the same key would make both ambiguous.
void CDlgBottomWidget_skel::languageChange() {
    const char* c = "CDlgBottomWidget_skel";
    setWindowTitle(Form::Tr(c, "Form4"));
    m_pSuggestionButton->setText(Form::Tr(c, "&Suggestion"));
    m_pDefaultButton->setText(Form::Tr(c, "&Default"));
    m_pOkButton->setText(Form::Tr(c, "&Ok"));
    m_pCancelButton->setText(Form::Tr(c, "&Cancel"));
}

CDlgBottomWidget::CDlgBottomWidget(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : CDlgBottomWidget_skel(parent, name, flags) {
    // A hidden widget takes no room in the grid, and an explicit hide() lasts when the parent is
    // shown, so each button needs its own show().
    m_pSuggestionButton->hide();
    m_pDefaultButton->hide();
}

}  // namespace zarn
