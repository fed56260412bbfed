/*
 * Builds a modeless dialog with a transfer-function tab and an iso-surface tab, and gives both the
 * same borrowed histogram pointer. The base class constructor creates the widgets, layouts, texts
 * and connections; the derived class supplies the behaviour. Apply rebuilds the curve widget's
 * table and passes it to the transfer-function page, which emits it to its listeners, while Close
 * rejects the dialog. The pages have to exist before a histogram can be set, which the order of
 * construction ensures.
 */
#include "wigpak_brickshade/Editors/CRenderManagerDialog.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include "wigpak_brickshade/Editors/CIsoSurfacePage.h"
#include "wigpak_brickshade/Editors/CTransferFuncPage.h"
#include "wigpak_brickshade/Editors/CTransferFuncWidget.h"
#include "wigpak_brickshade/Editors/FormHelpers.h"

CRenderManagerDialogBase::CRenderManagerDialogBase(QWidget* parent, const char* name) : QDialog(parent) {
    using namespace Kalo::Form;
    setObjectName(QString::fromLatin1(name ? name : "CRenderManagerDialogBase"));
    setModal(false);
    setSizeGripEnabled(true);
    CRenderManagerDialogBaseLayout = new QGridLayout(this);
    CRenderManagerDialogBaseLayout->setObjectName("CRenderManagerDialogBaseLayout");
    SetMarginSpacing(CRenderManagerDialogBaseLayout, 11, 6);

    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName("tabWidget");
    tabWidget->setTabPosition(QTabWidget::South);
    Widget8 = new QWidget(tabWidget);
    Widget8->setObjectName("Widget8");
    Widget8Layout = new QHBoxLayout(Widget8);
    Widget8Layout->setObjectName("Widget8Layout");
    SetMarginSpacing(Widget8Layout, 11, 6);
    m_TransferFuncPage = new Kalo::CTransferFuncPage(Widget8, "m_TransferFuncPage");
    m_TransferFuncPage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    Widget8Layout->addWidget(m_TransferFuncPage);
    // The title stays empty here; languageChange fills it in.
    tabWidget->addTab(Widget8, QString());
    Widget9 = new QWidget(tabWidget);
    Widget9->setObjectName("Widget9");
    Widget9Layout = new QVBoxLayout(Widget9);
    Widget9Layout->setObjectName("Widget9Layout");
    SetMarginSpacing(Widget9Layout, 11, 6);
    m_IsoSurfacePage = new Kalo::CIsoSurfacePage(Widget9, "m_IsoSurfacePage");
    Widget9Layout->addWidget(m_IsoSurfacePage);
    tabWidget->addTab(Widget9, QString());
    CRenderManagerDialogBaseLayout->addWidget(tabWidget, 0, 0, 1, 4);

    checkBox47 = new QCheckBox(this);
    checkBox47->setObjectName("checkBox47");
    checkBox47->setChecked(true);
    CRenderManagerDialogBaseLayout->addWidget(checkBox47, 1, 0);
    CRenderManagerDialogBaseLayout->addItem(new QSpacerItem(250, 20, QSizePolicy::Expanding, QSizePolicy::Minimum),
                                            1, 1);
    buttonOk = Button(this, "buttonOk");
    buttonOk->setAutoDefault(true);
    buttonOk->setDefault(true);
    CRenderManagerDialogBaseLayout->addWidget(buttonOk, 1, 2);
    buttonCancel = Button(this, "buttonCancel");
    buttonCancel->setAutoDefault(true);
    CRenderManagerDialogBaseLayout->addWidget(buttonCancel, 1, 3);

    // Has to wait until the widgets exist, since it dereferences them. During this constructor the
    // call reaches the base version, even if a derived class overrides it.
    languageChange();
    InitialSize(this, QSize(423, 397));

    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // SlotApplyBtn is pure virtual here, but the connection calls it virtually, so a click reaches
    // the derived class's version.
    connect(buttonOk, &QPushButton::clicked, this, &CRenderManagerDialogBase::SlotApplyBtn);
}

void CRenderManagerDialogBase::languageChange() {
    const auto tr = [](const char* text) { return QCoreApplication::translate("CRenderManagerDialogBase", text); };
    setWindowTitle(tr("Render manager"));
    // Looking the tab up by its page keeps the titles right if the tabs are reordered.
    tabWidget->setTabText(tabWidget->indexOf(Widget8), tr("Transfer function"));
    tabWidget->setTabText(tabWidget->indexOf(Widget9), tr("Iso surface"));
    checkBox47->setText(tr("Auto &update"));
    // Has to follow setText, which replaces a button's shortcut with the one its ampersand gives,
    // or with none.
    checkBox47->setShortcut(QKeySequence(tr("Alt+U")));
    buttonOk->setText(tr("&Apply"));
    buttonOk->setShortcut(QKeySequence(tr("Alt+A")));
    buttonCancel->setText(tr("&Close"));
    buttonCancel->setShortcut(QKeySequence(tr("Alt+C")));
}

namespace Kalo {

CRenderManagerDialog::CRenderManagerDialog(QWidget* parent, const char* name) : CRenderManagerDialogBase(parent, name) {
    SetHistogram(nullptr);
}

// The dialog, the transfer-function page's curve widget and the iso-surface page's widget each
// keep the bare pointer. The histogram must therefore outlive them or be replaced through this
// method before it is freed.
void CRenderManagerDialog::SetHistogram(const THistogram* histogram) {
    m_pHistogram = histogram;
    m_TransferFuncPage->SetHistogram(histogram);
    m_IsoSurfacePage->m_AlphaFuncWidget->m_pHistogram = histogram;
}

void CRenderManagerDialog::SlotApplyBtn() {
    CTransferFuncWidget* widget = m_TransferFuncPage->m_TransferFuncWidget;
    // The page's slot only forwards the pointer, so without this step listeners would get the
    // table as it was last built.
    widget->UpdateTable();
    m_TransferFuncPage->SlotFunctionChange(&widget->m_Table);
}

}  // namespace Kalo
