// Small steps of the driver daemons that walk the program end to end from
// inside (the volume view and slice view runs): settings of the driver's
// parameter map, menu items by object name, a view's widget and its frame
// title, and screenshots.
#pragma once

#include <QtGui/QAction>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QWidget>

#include <string>
#include <typeinfo>

#include "korgui/CMainWidget.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"

namespace telvtest {

// The string under the key, or the fallback when there is none.
inline std::string Setting(const TELV::CValueMap& params, const char* key, const std::string& fallback) {
    const TELV::CValue* v = params.Entry(TELV::CValue_Key(key), false);
    return v && v->Type() == typeid(TELV::CValueString) ? std::string(v->String().Str()) : fallback;
}

// The string under the key, or "<none>" (for traces).
inline std::string TextOrNone(const TELV::CValueMap& map, const char* key) { return Setting(map, key, "<none>"); }

// The main window's menu item with this object name (items without data are
// menus and separators).
inline QAction* MenuItem(const std::string& action) {
    QWidget* main = TELV::CMainWidget::Get();
    if (!main) return nullptr;
    for (QAction* item : main->findChildren<QAction*>())
        if (item->objectName().toStdString() == action && item->data().isValid()) return item;
    return nullptr;
}

// The widget a view plug-in shows ("WidgetPtr" of its setup).
inline QWidget* SetupWidget(TELV::CPluginBase* view) {
    TELV::CValueMap setup;
    view->GetPluginSetup(setup);
    const TELV::CValue* w = setup.Entry(TELV::CValue_Key("WidgetPtr"), false);
    return w ? const_cast<QWidget*>(TELV::UnwrapPointer<QWidget>(w)) : nullptr;
}

// The title of the MDI window that holds the widget.
inline std::string FrameTitle(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) return sub->windowTitle().toStdString();
    return "<no frame>";
}

// A PNG of the widget as it is drawn now.
inline void SaveShot(QWidget* widget, const std::string& path) {
    if (widget) widget->grab().save(QString::fromStdString(path), "PNG");
}

}  // namespace telvtest
