// Helpers of the editor-page tests: the application, mouse gestures sent
// straight to a widget, signal recordings read as plain values, and
// screenshots into the build folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QMetaType>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "telvtest/QtApp.h"
#include "wigpak_brickshade/Editors/TransferFunction.h"

// The tables the editor pages hand on in their signals.
Q_DECLARE_METATYPE(const Kalo::TTable*)

namespace editortest {

class App : public ::testing::Test {
protected:
    void SetUp() override { telvtest::OffscreenApp("wigpak_brickshade_tests"); }
};

// A move with buttons held (QTest's moves carry no buttons).
inline void Move(QWidget* w, QPoint pos, Qt::MouseButtons held = Qt::LeftButton) {
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), w->mapToGlobal(QPointF(pos)), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void Press(QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(w, button, Qt::NoModifier, pos);
}

inline void Release(QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseRelease(w, button, Qt::NoModifier, pos);
}

// The first argument of every call the spy recorded.
template <class T>
std::vector<T> Firsts(const QSignalSpy& spy) {
    std::vector<T> out;
    for (const QList<QVariant>& call : spy) out.push_back(call.at(0).value<T>());
    return out;
}

// The given widgets in the order the focus chain meets them, starting at
// the first (other widgets of the chain are passed over).
inline std::vector<QWidget*> FocusOrder(const std::vector<QWidget*>& widgets) {
    std::vector<QWidget*> order;
    QWidget* w = widgets.front();
    for (std::size_t steps = 0; order.size() < widgets.size() && steps < 1000; ++steps, w = w->nextInFocusChain())
        if (std::find(widgets.begin(), widgets.end(), w) != widgets.end() &&
            std::find(order.begin(), order.end(), w) == order.end())
            order.push_back(w);
    return order;
}

// Saves a picture of the widget as <build>/wigpak_brickshade/screenshots/<name>.png.
inline QString Screenshot(QWidget& widget, const QString& name) {
    QDir().mkpath(QStringLiteral("screenshots"));
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("screenshots/%1.png").arg(name));
    widget.grab().save(path);
    return path;
}

}  // namespace editortest
