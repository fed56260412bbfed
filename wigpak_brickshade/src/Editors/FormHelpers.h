// Small builders shared by the editor forms, so that each form states only
// its own widgets, names, ranges and places.
#pragma once

#include <initializer_list>

#include <QtCore/QSize>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include "korgui/CTypedFields.h"

namespace Kalo::Form {

inline void SetMarginSpacing(QLayout* layout, int margin, int spacing) {
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
}

// A group box's column: a vertical layout (margin 11, spacing 6) holding one
// inner layout of type L, aligned to the top; returns the inner layout.
template <class L>
L* ColumnBox(QGroupBox* group) {
    auto* column = new QVBoxLayout(group);
    SetMarginSpacing(column, 11, 6);
    column->setAlignment(Qt::AlignTop);
    auto* inner = new L;
    inner->setSpacing(6);
    inner->setContentsMargins(0, 0, 0, 0);
    column->addLayout(inner);
    column->setAlignment(inner, Qt::AlignTop);
    return inner;
}

// A layout of type L without margin and with spacing 6, named.
template <class L>
L* Box(const char* name) {
    auto* box = new L;
    box->setObjectName(QString::fromLatin1(name));
    SetMarginSpacing(box, 0, 6);
    return box;
}

inline QGroupBox* Group(QWidget* parent, const char* name) {
    auto* g = new QGroupBox(parent);
    g->setObjectName(QString::fromLatin1(name));
    return g;
}

inline QLabel* Label(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

inline QPushButton* Button(QWidget* parent, const char* name) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

inline QSlider* Slider(QWidget* parent, const char* name, int minimum, int maximum, int value) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(minimum, maximum);
    s->setValue(value);
    return s;
}

// A field of a live page that keeps what was typed: its value takes effect on
// Enter or when it loses the focus. A text it cannot hold (a fraction, a sign
// below the range, digits past it, letters) stays as typed, is shown in red
// with the range in the tooltip, and changes nothing.
inline void ShowWhetherHeld(TELV::CTypedSpinBox* spin) {
    QString text = spin->text();
    int pos = 0;
    const bool held = static_cast<const QAbstractSpinBox*>(spin)->validate(text, pos) == QValidator::Acceptable;
    const bool refusing = spin->property("refusing").toBool();
    if (held) {
        if (!refusing) return;
        spin->setStyleSheet(QString());
        spin->setToolTip(spin->property("plainToolTip").toString());
        spin->setProperty("refusing", false);
        return;
    }
    if (!refusing) spin->setProperty("plainToolTip", spin->toolTip());
    spin->setProperty("refusing", true);
    spin->setStyleSheet(QStringLiteral("QSpinBox { color: rgb(200, 0, 0); }"));
    spin->setToolTip(TELV::InvalidValueText(spin->property("caption").toString(), spin->cleanText(),
                                            QString::number(spin->minimum()), QString::number(spin->maximum())));
}

inline TELV::CTypedSpinBox* LiveSpinBox(QWidget* parent, const char* name, const QString& caption) {
    auto* s = new TELV::CTypedSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setKeyboardTracking(false);
    s->setProperty("caption", caption);
    // The editor's own signal: the spin box's reports only values taken.
    QObject::connect(s->findChild<QLineEdit*>(), &QLineEdit::textChanged, s, [s] { ShowWhetherHeld(s); });
    return s;
}

inline QSpinBox* SpinBox(QWidget* parent, const char* name, int minimum, int maximum, int value) {
    auto* s = LiveSpinBox(parent, name, QString::fromLatin1(name));
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(minimum, maximum);
    s->setValue(value);
    return s;
}

// The form's first size: the given one, enlarged to the minimum size hint
// where that is larger.
inline void InitialSize(QWidget* form, const QSize& size) { form->resize(size.expandedTo(form->minimumSizeHint())); }

inline void TabOrder(std::initializer_list<QWidget*> widgets) {
    QWidget* previous = nullptr;
    for (QWidget* w : widgets) {
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

}  // namespace Kalo::Form
