/*
 * Shows a message when constructed and completes it with the outcome when destroyed, so an early
 * return or an exception reports "failed" unless success was set before.
 */
#include "algpak_zarnlib/FiberDirections/FileStatusLine.h"

#include <iostream>

#include <QtWidgets/QMainWindow>
#include <QtWidgets/QStatusBar>

#include "korgui/CMainWidget.h"

namespace {

// Null when the main widget is not a QMainWindow; the callers then skip the status bar.
QStatusBar* MainStatusBar() {
    auto* window = qobject_cast<QMainWindow*>(TELV::CMainWidget::Get());
    return window != nullptr ? window->statusBar() : nullptr;
}

}  // namespace

CFileStatusLine::CFileStatusLine(bool saving, const std::string& action, const std::string& path)
    : m_text(action + ": " + (saving ? "Saving" : "Loading") + " '" + path + "' ... ") {
    if (QStatusBar* bar = MainStatusBar()) bar->showMessage(QString::fromStdString(m_text));
}

CFileStatusLine::~CFileStatusLine() {
    const std::string line = m_text + (m_bSuccess ? "ok" : "failed");
    std::cout << line << std::endl;
    if (QStatusBar* bar = MainStatusBar()) bar->showMessage(QString::fromStdString(line), 5000);
}
