/*
 * Lays out both buttons between three equally expanding gaps and hands them back through the
 * reference parameters, so the caller can connect them.
 */
#include "sectionkit/DialogButtons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>
#include <QSpacerItem>

namespace SectionKit {

void AddOkCancelRow(QDialog* dialog, QBoxLayout* layout, QPushButton*& ok, QPushButton*& cancel) {
    auto* buttons = new QHBoxLayout;
    // Returns a new spacer per call: the row deletes each item it holds, so a shared one would be
    // deleted repeatedly.
    auto stretch = [] { return new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum); };
    ok = new QPushButton("&Ok", dialog);
    ok->setObjectName("okbtn");
    ok->setDefault(true);
    cancel = new QPushButton("&Cancel", dialog);
    cancel->setObjectName("cancelbtn");
    buttons->addItem(stretch());
    buttons->addWidget(ok);
    buttons->addItem(stretch());
    buttons->addWidget(cancel);
    buttons->addItem(stretch());
    layout->addLayout(buttons);
}

}  // namespace SectionKit
