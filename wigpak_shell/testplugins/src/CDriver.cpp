/*
 * Drives a running workbench from inside as a small state machine and traces its steps and the
 * messages it sees. UpdateParameters watches the broadcasts and moves m_stage forward: the enabled
 * action starts the run, an active view leads to the screenshot and the follow-up step, and the
 * loss of the document or a further view leads to the end. Most of the work is deferred through
 * timers on the application object, so that it runs from the event loop and not inside a
 * broadcast. The timer callbacks capture this, so the driver has to outlive them.
 */
#include "wigpak_shell_testplugins/CDriver.h"

#include <fstream>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <QAbstractButton>
#include <QMessageBox>

#include "korgui/CDialogHook.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_workbench/WorkbenchMessages.h"

namespace WB = TELV::Workbench;

namespace TELV::ShellTest {

namespace {

std::string Setting(const CValueMap& params, const char* key, const std::string& fallback) {
    const CValue* v = params.Entry(CValue_Key(key), false);
    return v && v->Type() == typeid(CValueString) ? std::string(v->String().Str()) : fallback;
}

QAction* FindItem(QWidget* window, const QString& text) {
    if (!window) return nullptr;
    // Menu texts may carry a shortcut after a tab, so only the part before it is compared:
    // "&Close\tCtrl+W" is found as "&Close". The ampersand belongs to the text and must be given.
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text().section('\t', 0, 0) == text) return action;
    return nullptr;
}

QAction* FindItemByAction(QWidget* window, const std::string& action) {
    if (!window) return nullptr;
    // The data check passes over an action that has the right object name but carries no data.
    for (QAction* item : window->findChildren<QAction*>())
        if (item->objectName().toStdString() == action && item->data().isValid()) return item;
    return nullptr;
}

}  // namespace

void CDriver::GetPluginSetup(CValueMap& setup) { setup.SetEntry(CValue_Key("PluginName"), new CValueString("Driver")); }

void CDriver::Record(const std::string& line) {
    // The stream is a temporary, opened for appending and closed again per line, so earlier lines
    // are already in the file if the program ends abruptly.
    std::ofstream(m_trace, std::ios::app) << line << std::endl;
}

void CDriver::Init(const void*, const CValueMap& params) {
    m_trace = Setting(params, "trace", "/dev/null");
    // The member's initial value serves as the fallback, so a missing setting keeps the default
    // from the class.
    m_action = Setting(params, "action", m_action);
    m_via = Setting(params, "via", m_via);
    m_key = Setting(params, "key", m_key);
    m_closeItem = Setting(params, "close item", m_closeItem);
    m_shot = Setting(params, "screenshot", "");
    m_thenAction = Setting(params, "then action", "");
    m_dialogAnswer = Setting(params, "dialog answer", "");
    if (!m_dialogAnswer.empty())
        CDialogHook::SetHandler([this](QDialog& dialog) {
            QString text;
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) text = box->text();
            Record("DIALOG " + dialog.windowTitle().toStdString() + " | " + text.toStdString());
            for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
                if (button->text() == QString::fromStdString(m_dialogAnswer)) {
                    // A message box is answered with the code of its standard button, without a
                    // click. Other dialogs get a real click and report the result it left.
                    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) return static_cast<int>(box->standardButton(button));
                    button->click();
                    return dialog.result();
                }
            // No button has the wanted text. 0 equals both QMessageBox::NoButton and
            // QDialog::Rejected.
            return 0;
        });
    const CValue* close = params.Entry(CValue_Key("close window"), false);
    m_closeWindow = close && close->Bool();
    const CValue* timeout = params.Entry(CValue_Key("timeout ms"), false);
    QTimer::singleShot(timeout ? timeout->Long() : 60000, qApp, [this] {
        Record("TIMEOUT");
        QCoreApplication::exit(3);
    });
}

// Gives one line such as "windows=1 maximized=0 navigator=1 entry=labels close=enabled".
std::string CDriver::State() {
    QWidget* main = CMainWidget::Get();
    std::string s;
    if (!main) return "no main window";
    auto* area = main->findChild<QMdiArea*>();
    int windows = 0, maximized = 0;
    if (area)
        for (QMdiSubWindow* sub : area->subWindowList()) {
            ++windows;
            if (sub->isMaximized()) ++maximized;
        }
    auto* list = main->findChild<QListWidget*>();
    QAction* close = FindItem(main, QString::fromStdString(m_closeItem));
    s += "windows=" + std::to_string(windows) + " maximized=" + std::to_string(maximized);
    // -1 tells a missing list from an empty one, which gives 0.
    s += " navigator=" + std::to_string(list ? list->count() : -1);
    if (list && list->count() > 0) s += " entry=" + list->item(0)->text().toStdString();
    s += " close=" + std::string(close ? (close->isEnabled() ? "enabled" : "disabled") : "missing");
    return s;
}

void CDriver::Start() {
    // Set before the action is triggered, because an ACTIVE_VIEW that arrives in stage 0 is not
    // acted on.
    m_stage = 1;
    QWidget* main = CMainWidget::Get();
    if (m_via == "key") {
        Record("STEP key Ctrl+" + m_key);
        // Clearing bit 0x20 turns an ASCII letter into upper case, and its distance from 'A' is
        // added to Qt::Key_A: 'm' (0x6D) becomes 'M' (0x4D), 12 steps on, which is Key_M. The
        // setting must therefore begin with a letter.
        QTest::keyClick(main, static_cast<Qt::Key>(Qt::Key_A + (m_key[0] & ~0x20) - 'A'), Qt::ControlModifier);
    } else if (QAction* item = FindItemByAction(main, m_action)) {
        Record("STEP menu " + item->text().section('\t', 0, 0).toStdString());
        item->trigger();
    } else {
        Record("STEP no menu item for " + m_action);
        ShutDown();
    }
}

void CDriver::ViewShown() {
    m_stage = 2;
    Record("VIEW " + State());
    QWidget* main = CMainWidget::Get();
    if (!m_shot.empty()) main->grab().save(QString::fromStdString(m_shot + "-view.png"), "PNG");
    if (!m_thenAction.empty()) {
        // Stage 3 has to be in place before the trigger, since the messages it causes are judged
        // by the stage.
        m_stage = 3;
        QAction* item = FindItemByAction(main, m_thenAction);
        Record("STEP menu " + (item ? item->text().section('\t', 0, 0).toStdString() : "<none>"));
        if (item) item->trigger();
        else ShutDown();
        return;
    }
    if (!m_closeWindow) {
        ShutDown();
        return;
    }
    auto* area = main->findChild<QMdiArea*>();
    QMdiSubWindow* sub = area ? area->activeSubWindow() : nullptr;
    // The area may hold windows without an active one; the first in the list is then closed
    // instead.
    if (!sub && area && !area->subWindowList().isEmpty()) sub = area->subWindowList().first();
    if (!sub) {
        Record("STEP no window to close");
        ShutDown();
        return;
    }
    // INVALID_DOCUMENT counts only in stage 3 and may come while close() is still running, so the
    // stage changes first.
    m_stage = 3;
    Record("STEP close window");
    const bool closed = sub->close();
    Record(std::string("CLOSE answered ") + (closed ? "closed" : "kept open"));
}

void CDriver::ViewGone() {
    m_stage = 4;
    // Let the window frame go first: it is deleted from the event loop, which
    // on a busy machine (or under a sanitizer) can take longer than a moment.
    // Give it up to five seconds; the state recorded then is what is checked.
    WhenFrameGone(QDeadlineTimer(5000));
}

void CDriver::WhenFrameGone(QDeadlineTimer deadline) {
    QTimer::singleShot(200, qApp, [this, deadline] {
        QWidget* main = CMainWidget::Get();
        auto* area = main ? main->findChild<QMdiArea*>() : nullptr;
        if (area && !area->subWindowList().isEmpty() && !deadline.hasExpired()) {
            // The same deadline is handed on, so all rounds share one limit: 5000 ms at 200 ms a
            // round makes about 25 looks, after which the state is recorded even if a window is
            // left.
            WhenFrameGone(deadline);
            return;
        }
        Record("CLOSED " + State());
        if (!m_shot.empty() && main) main->grab().save(QString::fromStdString(m_shot + "-closed.png"), "PNG");
        ShutDown();
    });
}

void CDriver::ShutDown() {
    Record("SENT SHUTDOWN");
    WB::SendMessage(WB::SHUTDOWN, nullptr);
}

void CDriver::UpdateParameters(const CValueMap& params) {
    const std::string name = WB::MessageName(params);
    if (name.empty()) return;
    const CValue* data = params.Entry(CValue_Key("data"), false);
    std::string line = name;
    if (data && data->Type() == typeid(CValueString)) line += std::string(" ") + data->String().Str();
    if (data && data->GenericType() == CValue::VALTYPE_MAP) {
        const CValueMap* map = const_cast<CValue*>(data)->Map();
        for (auto it = map->begin(); it != map->end(); ++it)
            {
            line += std::string(" ") + it.Key().ToString();
            // Only bool entries show a value; others leave just their key in the line.
            if (it->second && it->second->Type() == typeid(CValueBool)) line += it->second->Bool() ? "=1" : "=0";
        }
    }
    Record(line);
    if (name == WB::UPDATE_CONTROLS && m_stage == 0 && data && data->GenericType() == CValue::VALTYPE_MAP) {
        const CValue* on = const_cast<CValue*>(data)->Map()->Entry(CValue_Key(m_action.c_str()), false);
        // Start from the event loop, after every plug-in has seen this message.
        if (on && on->Type() == typeid(CValueBool) && on->Bool()) QTimer::singleShot(300, qApp, [this] { Start(); });
    } else if (name == WB::ACTIVE_VIEW && m_stage == 1 && data && UnwrapPointer<CPluginBase>(data)) {
        // Leaving stage 1 at once keeps a second ACTIVE_VIEW within the 500 ms from scheduling
        // ViewShown again. A view pointer that unwraps to null does not get here.
        m_stage = 2;
        QTimer::singleShot(500, qApp, [this] { ViewShown(); });
    } else if (name == WB::INVALID_DOCUMENT && m_stage == 3) {
        ViewGone();
    } else if (name == WB::ACTIVE_VIEW && m_stage == 3 && data && UnwrapPointer<CPluginBase>(data)) {
        // A tool's new document got its view.
        m_stage = 4;
        QTimer::singleShot(300, qApp, [this] {
            Record("AFTER " + State());
            if (!m_shot.empty())
                if (QWidget* main = CMainWidget::Get()) main->grab().save(QString::fromStdString(m_shot + "-after.png"), "PNG");
            ShutDown();
        });
    }
}

}  // namespace TELV::ShellTest

TELV_PLUGIN_TABLE("", TELV_PLUGIN("Driver", TELV::ShellTest::CDriver))
