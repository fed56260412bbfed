// Small builders shared by the hand-written forms of this library: texts go
// through the application's translation with the form's class name as the
// context, widgets get the object names of the forms.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtGui/QFont>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>

#include "korgui/CTypedFields.h"

namespace zarn::Form {

// A text of the form's context (Latin-1 without an application object).
inline QString Tr(const char* context, const char* text) {
    if (QCoreApplication::instance() == nullptr) return QString::fromLatin1(text);
    return QCoreApplication::translate(context, text);
}

inline QGridLayout* Grid(QWidget* owner, const char* name) {
    auto* grid = new QGridLayout(owner);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setContentsMargins(11, 11, 11, 11);
    grid->setSpacing(6);
    return grid;
}

inline QLabel* Label(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A bold title label (Preferred horizontally, Fixed vertically).
inline QLabel* Title(QWidget* parent, const char* name) {
    QLabel* label = Label(parent, name);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// An integer spin box stepping by 1 that keeps what was typed (the dialog's
// Ok refuses a text it cannot hold).
inline QSpinBox* Spin(QWidget* parent, const char* name, int min, int max, int value) {
    auto* spin = new TELV::CTypedSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(min, max);
    spin->setSingleStep(1);
    spin->setValue(value);
    return spin;
}

inline QSpacerItem* HExpanding(int w = 20, int h = 20) {
    return new QSpacerItem(w, h, QSizePolicy::Expanding, QSizePolicy::Minimum);
}
inline QSpacerItem* VExpanding(int w = 20, int h = 20) {
    return new QSpacerItem(w, h, QSizePolicy::Minimum, QSizePolicy::Expanding);
}
inline QSpacerItem* VFixed(int w = 20, int h = 10) { return new QSpacerItem(w, h, QSizePolicy::Minimum, QSizePolicy::Fixed); }
inline QSpacerItem* HFixed(int w = 16, int h = 20) { return new QSpacerItem(w, h, QSizePolicy::Fixed, QSizePolicy::Minimum); }

}  // namespace zarn::Form
