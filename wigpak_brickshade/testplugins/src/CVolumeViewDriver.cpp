/*
 * Plays a fixed script against the running workbench and writes what it sees to a trace file.
 * Workbench messages arrive in UpdateParameters, which moves m_stage forward and starts each step
 * from a single-shot timer, so the message handler returns before a menu item is triggered. The
 * last step, Inspect, records the volume view, takes pictures, makes the optional movies and then
 * calls ShutDown. A missing menu item or view widget leads to ShutDown early, and the timer set in
 * Init ends a run that gets stuck.
 */
#include "wigpak_brickshade_testplugins/CVolumeViewDriver.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolBox>
#include <QtWidgets/QToolButton>

#include <fstream>

#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "telvtest/DriverSteps.h"
#include "wigpak_brickshade/CBrickshade.h"
#include "wigpak_brickshade/CRenderWidget.h"
#include "wigpak_brickshade/Engines/CRenderEngine.h"
#include "wigpak_workbench/WorkbenchMessages.h"

namespace WB = TELV::Workbench;

namespace TELV::BrickshadeTest {

namespace {

using telvtest::FrameTitle;
using telvtest::MenuItem;
using telvtest::Setting;
using telvtest::SetupWidget;

std::string Text(const CValueMap& map, const char* key) { return telvtest::TextOrNone(map, key); }

// The workbench's activity dialog when it is shown.
QWidget* ShownActivityDialog() {
    // The dialog is matched by its meta-object name, so this plugin needs no header for its class.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (std::string(w->metaObject()->className()) == "TELV::Workbench::CActivityDialog" && w->isVisible())
            return w;
    return nullptr;
}

}  // namespace

void CVolumeViewDriver::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("PluginName"), new CValueString("VolumeViewDriver"));
}

void CVolumeViewDriver::Record(const std::string& line) {
    // The file is opened in append mode and closed again for each line, so earlier lines survive
    // if the process dies, and a second run with the same path adds to the first one's trace.
    std::ofstream(m_trace, std::ios::app) << line << std::endl;
}

void CVolumeViewDriver::Init(const void*, const CValueMap& params) {
    m_trace = Setting(params, "trace", "/dev/null");
    m_shot = Setting(params, "screenshot", "");
    m_movie = Setting(params, "movie", "");
    // The limit is 150 s when the setting is absent. It runs from Init on and ShutDown does not
    // cancel it, so it also covers a shutdown that hangs.
    const CValue* timeout = params.Entry(CValue_Key("timeout ms"), false);
    QTimer::singleShot(timeout ? timeout->Long() : 150000, qApp, [this] {
        Record("TIMEOUT");
        QCoreApplication::exit(3);
    });
}

bool CVolumeViewDriver::Trigger(const std::string& action) {
    QAction* item = MenuItem(action);
    // A disabled item is only marked in the trace and the result is still true; false means that
    // there is no such menu item. If nothing opens after a disabled item, the run ends through the
    // time limit.
    Record("STEP " + action + " " + (item ? item->text().toStdString() : "<no menu item>") +
           (item && !item->isEnabled() ? " (disabled)" : ""));
    if (!item) return false;
    item->trigger();
    return true;
}

void CVolumeViewDriver::ShutDown() {
    // No check in UpdateParameters matches stage 9, so messages that arrive during the shutdown
    // start no further step. It is set before sending, in case the message leads straight back
    // here.
    m_stage = 9;
    Record("SENT SHUTDOWN");
    WB::SendMessage(WB::SHUTDOWN, nullptr);
}

void CVolumeViewDriver::Inspect(CPluginBase* plugin) {
    CValueMap data;
    plugin->GetData(data);
    auto* view = qobject_cast<Kalo::CBrickshade*>(SetupWidget(plugin));
    // Written before the null check below, so the trace holds the plugin's data even when the view
    // widget has another type.
    Record("VOLUME frame=" + FrameTitle(view) + " | caption=" + Text(data, "caption") + " | label=" +
           Text(data, "label") + " | description=" + Text(data, "description"));
    if (QWidget* main = CMainWidget::Get())
        if (auto* list = main->findChild<QListWidget*>())
            for (int i = 0; i < list->count(); ++i) Record("NAVIGATOR " + list->item(i)->text().toStdString());
    if (!view) {
        Record("VOLUME no view widget");
        ShutDown();
        return;
    }
    Kalo::CRenderWidget* rw = view->RenderWidget();
    QToolBox* box = view->ControlToolBox();
    std::string pages;
    // Pages A, B and C give "A|B|C"; without a tool box the loop condition fails at once and the
    // list stays empty.
    for (int i = 0; box && i < box->count(); ++i) pages += (i ? "|" : "") + box->itemText(i).toStdString();
    Record("PAGES " + pages + (box && box->isVisible() ? " (shown)" : " (hidden)"));
    Record(std::string("ENGINE ") + (rw->Engine() ? "ready " + std::to_string(rw->Engine()->Ready()) : "none") +
           (rw->GlFailure().empty() ? "" : " failure " + rw->GlFailure()));
    // The window as the user first sees it, and the screen itself.
    telvtest::SaveShot(CMainWidget::Get(), m_shot + "-window.png");
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(QString::fromStdString(m_shot + "-screen.png"), "PNG");

    // Seen from the front, without the axes through the centre.
    for (QCheckBox* check : box ? box->findChildren<QCheckBox*>("AxisCheckBox") : QList<QCheckBox*>())
        check->setChecked(false);
    if (auto* xy = view->findChild<QPushButton*>("zaxisbtn")) xy->click();
    const QImage frame = rw->GrabFrame();
    // The halves are integers: a frame of 401 by 300 is sampled at (200, 150).
    const QRgb centre = frame.pixel(frame.width() / 2, frame.height() / 2);
    Record("CENTRE " + std::to_string(qRed(centre)) + " " + std::to_string(qGreen(centre)) + " " +
           std::to_string(qBlue(centre)) + " of " + std::to_string(frame.width()) + " " +
           std::to_string(frame.height()));
    frame.save(QString::fromStdString(m_shot + "-xy.png"), "PNG");

    // Turned and enlarged for a person to look at, with the transfer function page open.
    view->findChild<QPushButton*>("vresetbtn")->click();
    view->ZoomSpinBox()->setValue(300);
    if (box) box->setCurrentIndex(0);
    QCoreApplication::processEvents();
    // The delay lets the enlarged view be drawn before the pictures are taken. The callback holds
    // plain pointers to the view and its render widget, and its context is qApp, so the view has
    // to stay open until it has run.
    QTimer::singleShot(500, qApp, [this, view, rw] {
        telvtest::SaveShot(CMainWidget::Get(), m_shot + "-zoomed.png");
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(QString::fromStdString(m_shot + "-zoomed-screen.png"), "PNG");
        rw->GrabFrame().save(QString::fromStdString(m_shot + "-zoomed-view.png"), "PNG");
        view->ZoomSpinBox()->setValue(100);
        if (!m_movie.empty()) {
            const QString movie = QString::fromStdString(m_movie);
            // The chooser answers the file question in place of a user, so it must be set before
            // the click and cleared after it, or later dialogs would get the same answer. The
            // files are counted right after the click, which relies on the click returning only
            // when the movie is done.
            CFileDialog::SetChooser([movie](const CFileDialog::StRequest&) { return QStringList{movie}; });
            view->findChild<QToolButton*>("MovieBtn")->click();
            CFileDialog::ClearChooser();
            const QDir dir = QFileInfo(movie).dir();
            // Widget sizes are in device-independent pixels: 400 by 300 at a ratio of 2 is
            // recorded as 800 by 600.
            const QSize size = rw->size() * rw->devicePixelRatio();
            Record("MOVIE " + std::to_string(dir.entryList({"*.png"}, QDir::Files).size()) + " files, LZ " +
                   std::to_string(rw->LocalAngles()[2]) + ", frame " + std::to_string(size.width()) + " " +
                   std::to_string(size.height()));

            // A second movie, stopped with the activity dialog's cancel once
            // ten frames are written.
            const QString second = QFileInfo(movie).dir().filePath("second/volume.png");
            QDir().mkpath(QFileInfo(second).path());
            CFileDialog::SetChooser([second](const CFileDialog::StRequest&) { return QStringList{second}; });
            // The timer has to fire while the second click below is still running, so it depends
            // on events being processed during the recording. It is a local object that the
            // handler captures by reference, so both end with this block.
            QTimer press;
            press.setInterval(20);
            QObject::connect(&press, &QTimer::timeout, [this, &press, second] {
                // PNG files already in the directory count as well, so it has to be empty
                // beforehand for the cancel to come at the tenth frame.
                if (QDir(QFileInfo(second).path()).entryList({"*.png"}, QDir::Files).size() < 10) return;
                // Stopped first, so the handler acts once even if events are processed while it
                // takes the picture or clicks.
                press.stop();
                QWidget* dialog = ShownActivityDialog();
                auto* cancel = dialog ? dialog->findChild<QPushButton*>("cancel") : nullptr;
                if (!cancel) {
                    Record("CANCEL no activity dialog");
                    return;
                }
                auto* progress = dialog->findChild<QProgressBar*>("progress");
                auto* message = dialog->findChild<QLabel*>("message");
                Record("CANCEL pressed at \"" + (message ? message->text().toStdString() : std::string("?")) +
                       "\", progress " + (progress && progress->isVisible() ? std::to_string(progress->value()) : "-"));
                // The dialog over the main window, as the user sees it.
                if (QScreen* screen = QGuiApplication::primaryScreen())
                    screen->grabWindow(0).save(QString::fromStdString(m_shot + "-movie-activity.png"), "PNG");
                cancel->click();
            });
            press.start();
            view->findChild<QToolButton*>("MovieBtn")->click();
            // Still needed when the movie ended with fewer than ten files, because the handler has
            // then not stopped the timer itself.
            press.stop();
            CFileDialog::ClearChooser();
            Record("CANCELLED MOVIE " +
                   std::to_string(QDir(QFileInfo(second).path()).entryList({"*.png"}, QDir::Files).size()) + " files");
        }
        ShutDown();
    });
}

void CVolumeViewDriver::UpdateParameters(const CValueMap& params) {
    const std::string name = WB::MessageName(params);
    if (name.empty()) return;
    const CValue* data = params.Entry(CValue_Key("data"), false);
    if (name == WB::UPDATE_CONTROLS && data && data->GenericType() == CValue::VALTYPE_MAP) {
        const CValueMap* controls = const_cast<CValue*>(data)->Map();
        const CValue* open = controls->Entry(CValue_Key("open_image"), false);
        const CValue* volume = controls->Entry(CValue_Key("volume_view"), false);
        // The type is compared first, so an entry of another type is passed over instead of being
        // read as a bool.
        if (volume && volume->Type() == typeid(CValueBool))
            Record(std::string("CONTROLS volume_view=") + (volume->Bool() ? "1" : "0"));
        if (m_stage == 0 && open && open->Type() == typeid(CValueBool) && open->Bool()) {
            // The stage moves on before the timer starts; otherwise a second message within the
            // 300 ms would open the image twice.
            m_stage = 1;
            QTimer::singleShot(300, qApp, [this] {
                if (!Trigger("open_image")) ShutDown();
            });
        }
        return;
    }
    if (name != WB::ACTIVE_VIEW || !data) return;
    auto* view = const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(data));
    if (!view) return;
    // The first view to become active after the image was asked for counts as the opened one,
    // whatever its type. From stage 2 on, only a view whose widget is a CBrickshade advances the
    // script, so the earlier view becoming active again is ignored.
    if (m_stage == 1) {
        m_stage = 2;
        QTimer::singleShot(600, qApp, [this] {
            if (!Trigger("volume_view")) ShutDown();
        });
    } else if (m_stage == 2 && qobject_cast<Kalo::CBrickshade*>(SetupWidget(view))) {
        m_stage = 3;
        // The plugin pointer is kept for a second while the view settles and is drawn, so the view
        // must not be closed in that time.
        QTimer::singleShot(1000, qApp, [this, view] { Inspect(view); });
    }
}

}  // namespace TELV::BrickshadeTest

TELV_PLUGIN_TABLE("", TELV_PLUGIN("VolumeViewDriver", TELV::BrickshadeTest::CVolumeViewDriver))
