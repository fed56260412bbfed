#include "korgui/CMainWidget.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace TELV {

namespace {
// A guarded pointer: once the main window is destroyed Get() answers null
// instead of a dangling address.
QPointer<QWidget>& MainWidget() {
    static QPointer<QWidget> widget;
    return widget;
}
} // namespace

void CMainWidget::Set(QWidget* widget) { MainWidget() = widget; }

QWidget* CMainWidget::Get() { return MainWidget().data(); }

} // namespace TELV
