/*
 * Plays one fixed run through a live workbench and writes what it sees to a trace. The workbench's
 * messages arrive in UpdateParameters, where m_stage decides which of them still count; a message
 * that starts a step moves the stage on at once and leaves the work to a single-shot timer, so it
 * runs from the event loop and not inside message delivery. Trigger fires the two menu items, the
 * views they open come back as ACTIVE_VIEW messages, and Drag ends the run through ShutDown. A
 * timer started in Init bounds the whole run.
 */
#include "wigpak_dorv_testplugins/CViewDriver.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QMouseEvent>
#include <QtOpenGLWidgets/QOpenGLWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QSlider>

#include <cstdio>
#include <fstream>

#include "korgui/CMainWidget.h"
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "sectionkit/CVodovOzeridWidget.h"
#include "telvtest/DriverSteps.h"
#include "wigpak_dorv/CDORVDisplayWidget.h"
#include "wigpak_workbench/WorkbenchMessages.h"

namespace WB = TELV::Workbench;

namespace TELV::DorvTest {

namespace {

using telvtest::FrameTitle;
using telvtest::MenuItem;
using telvtest::Setting;
using telvtest::SetupWidget;

std::string Text(const CValueMap& map, const char* key) { return telvtest::TextOrNone(map, key); }

std::string Matrix(const std::array<float, 16>& m) {
    std::string s;
    char buffer[32];
    for (float v : m) {
        std::snprintf(buffer, sizeof buffer, "%s%.3f", s.empty() ? "" : " ", v);
        s += buffer;
    }
    return s;
}

// Returns -1 for images of different size, which keeps that case apart from 0 for equal images.
// The comparison binds tighter than +=, so each differing pixel adds 1.
int Differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

}  // namespace

void CViewDriver::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("PluginName"), new CValueString("ViewDriver"));
}

// Opens, appends and closes for each line, so what was recorded is in the file even if the process
// dies at the next step.
void CViewDriver::Record(const std::string& line) { std::ofstream(m_trace, std::ios::app) << line << std::endl; }

void CViewDriver::Init(const void*, const CValueMap& params) {
    m_trace = Setting(params, "trace", "/dev/null");
    m_openAction = Setting(params, "open action", m_openAction);
    m_surfaceAction = Setting(params, "surface action", m_surfaceAction);
    m_shot = Setting(params, "screenshot", "");
    const CValue* timeout = params.Entry(CValue_Key("timeout ms"), false);
    // Runs from Init whatever the stage; exit(3) makes the event loop return 3, so a step whose
    // answer never comes can't hang the run.
    QTimer::singleShot(timeout ? timeout->Long() : 90000, qApp, [this] {
        Record("TIMEOUT");
        QCoreApplication::exit(3);
    });
}

// True means the menu item was found, not that the action ran: a disabled item is marked in the
// trace and still gives true.
bool CViewDriver::Trigger(const std::string& action) {
    QAction* item = MenuItem(action);
    Record("STEP " + action + " " + (item ? item->text().toStdString() : "<no menu item>") +
           (item && !item->isEnabled() ? " (disabled)" : ""));
    if (!item) return false;
    item->trigger();
    return true;
}

void CViewDriver::RecordView(const char* tag, CPluginBase* view) {
    CValueMap data;
    view->GetData(data);
    QWidget* widget = SetupWidget(view);
    Record(std::string(tag) + " frame=" + FrameTitle(widget) + " | caption=" + Text(data, "caption") +
           " | label=" + Text(data, "label") + " | description=" + Text(data, "description"));
    QWidget* main = CMainWidget::Get();
    if (auto* list = main ? main->findChild<QListWidget*>() : nullptr)
        for (int i = 0; i < list->count(); ++i) Record(std::string("NAVIGATOR ") + list->item(i)->text().toStdString());
}

void CViewDriver::Drag() {
    QWidget* main = CMainWidget::Get();
    auto* area = main ? main->findChild<QMdiArea*>() : nullptr;
    QMdiSubWindow* sub = area ? area->activeSubWindow() : nullptr;
    auto* widget = sub ? qobject_cast<Dorv::CDORVDisplayWidget*>(sub->widget()) : nullptr;
    if (!widget) {
        Record("DRAG no surface widget");
        ShutDown();
        return;
    }
    const QImage before = widget->grabFramebuffer();
    Record("ROTATION before " + Matrix(widget->Rotation()));
    // Half the width along the middle row: at 400 pixels wide from x 100 to x 300, in moves of 25.
    // Multiplying by i before dividing by 8 makes the last move land on end exactly.
    const QPoint start(widget->width() / 4, widget->height() / 2), end = start + QPoint(widget->width() / 2, 0);
    // sendEvent calls the handler before it returns, so values recorded after an event already
    // include its effect. button names what changed, held what is down: a move changes none, and a
    // release no longer holds the left one.
    const auto send = [widget](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    Record("PRESSED shown list " + std::to_string(widget->ShownList()));
    // Move in steps, as a hand would.
    for (int i = 1; i <= 8; ++i)
        send(QEvent::MouseMove, start + (end - start) * i / 8, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    Record("RELEASED shown list " + std::to_string(widget->ShownList()));
    Record("ROTATION after " + Matrix(widget->Rotation()));
    QTimer::singleShot(300, qApp, [this, widget, before] {
        const QImage after = widget->grabFramebuffer();
        Record("DRAG changed pixels " + std::to_string(Differing(before, after)) + " of " +
               std::to_string(after.width() * after.height()));
        if (!m_shot.empty()) {
            after.save(QString::fromStdString(m_shot + "-turned-view.png"), "PNG");
            CMainWidget::Get()->grab().save(QString::fromStdString(m_shot + "-turned.png"), "PNG");
        }
        ShutDown();
    });
}

void CViewDriver::ShutDown() {
    // Set first: no branch of UpdateParameters waits for 5, so messages that follow the shutdown
    // start no further step.
    m_stage = 5;
    Record("SENT SHUTDOWN");
    WB::SendMessage(WB::SHUTDOWN, nullptr);
}

void CViewDriver::UpdateParameters(const CValueMap& params) {
    const std::string name = WB::MessageName(params);
    if (name.empty()) return;
    const CValue* data = params.Entry(CValue_Key("data"), false);
    if (name == WB::UPDATE_CONTROLS && data && data->GenericType() == CValue::VALTYPE_MAP) {
        const CValueMap* controls = const_cast<CValue*>(data)->Map();
        const CValue* open = controls->Entry(CValue_Key(m_openAction.c_str()), false);
        const CValue* surface = controls->Entry(CValue_Key(m_surfaceAction.c_str()), false);
        if (surface && surface->Type() == typeid(CValueBool)) {
            m_surfaceEnabled = surface->Bool();
            Record(std::string("CONTROLS ") + m_surfaceAction + "=" + (m_surfaceEnabled ? "1" : "0"));
        }
        if (m_stage == 0 && open && open->Type() == typeid(CValueBool) && open->Bool()) {
            // Moved on before the timer fires, so a second update within the 300 ms doesn't open
            // the volume twice.
            m_stage = 1;
            QTimer::singleShot(300, qApp, [this] {
                if (!Trigger(m_openAction)) ShutDown();
            });
        }
        return;
    }
    if (name != WB::ACTIVE_VIEW || !data) return;
    auto* view = const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(data));
    if (!view) return;
    if (m_stage == 1) {
        m_stage = 2;
        QTimer::singleShot(600, qApp, [this, view] {
            RecordView("SLICE", view);
            // The middle slice, where the volume has something to show.
            if (auto* viewer = qobject_cast<SectionKit::CVodovOzeridWidget*>(SetupWidget(view))) {
                QSlider* slider = viewer->SliceSlider();
                // With a range of 0 to 15 this gives 8, the upper of the two middle slices.
                slider->setValue((slider->minimum() + slider->maximum() + 1) / 2);
                Record("SLICE shown " + std::to_string(slider->value()) + " of " + std::to_string(slider->minimum()) +
                       ".." + std::to_string(slider->maximum()));
                // Lets the pending repaint happen before the window is grabbed. An ACTIVE_VIEW
                // delivered meanwhile finds stage 2 and is ignored.
                QCoreApplication::processEvents();
            }
            if (!m_shot.empty()) CMainWidget::Get()->grab().save(QString::fromStdString(m_shot + "-slice.png"), "PNG");
            Record(std::string("SURFACE ENABLED ") + (m_surfaceEnabled ? "1" : "0"));
            // Must come before Trigger: if the new view is announced while the action still runs,
            // stage 2 would ignore it and the run would wait for the timeout.
            m_stage = 3;
            if (!Trigger(m_surfaceAction)) ShutDown();
        });
    } else if (m_stage == 3) {
        m_stage = 4;
        QTimer::singleShot(800, qApp, [this, view] {
            RecordView("SURFACE", view);
            if (!m_shot.empty()) CMainWidget::Get()->grab().save(QString::fromStdString(m_shot + "-surface.png"), "PNG");
            // Comes after the screenshot, which has to show the surface unturned.
            Drag();
        });
    }
}

}  // namespace TELV::DorvTest

TELV_PLUGIN_TABLE("", TELV_PLUGIN("ViewDriver", TELV::DorvTest::CViewDriver))
