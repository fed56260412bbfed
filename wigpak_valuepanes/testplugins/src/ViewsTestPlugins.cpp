/*
 * Drives the running workbench for the end-to-end test and writes what the window shows to a trace
 * file. CMakeDocument produces the probe documents that the steps ask for. CViewsDriver waits for
 * the first control update, checks the status line, then runs its steps one by one on timers,
 * recording the state after each, and finally asks for shutdown. The test compares trace lines by
 * prefix and exact text, so wording and spacing here are part of the contract with it.
 */
#include "wigpak_views_testplugins/ViewsTestPlugins.h"

#include <fstream>
#include <memory>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include "korgui/CMainWidget.h"
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_workbench/WorkbenchMessages.h"

namespace WB = TELV::Workbench;

namespace TELV::ViewsTest {

namespace {

// A value that is missing or not exactly a string gives the fallback.
std::string Setting(const CValueMap& params, const char* key, const std::string& fallback = "") {
    const CValue* v = params.Entry(CValue_Key(key), false);
    return v && v->Type() == typeid(CValueString) ? std::string(v->String().Str()) : fallback;
}

// Keeps a label's text on one trace line: "a", newline, "b", tab, "c" becomes "a|b c". The test's
// patterns count on the bars.
std::string OneLine(QString text) { return text.replace('\n', '|').replace('\t', ' ').toStdString(); }

// Matches the action's object name and requires valid data on the item; null tells RunStep to send
// a message instead.
QAction* MenuItem(QWidget* window, const std::string& action) {
    if (!window) return nullptr;
    for (QAction* item : window->findChildren<QAction*>())
        if (item->objectName().toStdString() == action && item->data().isValid()) return item;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// CMakeDocument

void CMakeDocument::GetPluginSetup(CValueMap& setup) { setup.SetEntry("PluginName", new CValueString("MakeDocument")); }

void CMakeDocument::Init(const void*, const CValueMap& params) {
    // GetData treats any kind other than "log" and "image" as "values".
    m_kind = Setting(params, "kind", "values");
    m_file = Setting(params, "file");
    m_requestView = Setting(params, "request view");
}

bool CMakeDocument::TestParameters(const CValueMap&) { return true; }

void CMakeDocument::UpdateParameters(const CValueMap&) {}

void CMakeDocument::GetData(CValueMap& data) {
    auto document = std::make_unique<CValueMap>();
    if (m_kind == "log") {
        std::ifstream in(m_file);
        std::stringstream text;
        text << in.rdbuf();
        // Takes what follows the last slash: "/tmp/korviewer.log" gives "korviewer.log". Without a
        // slash, npos + 1 wraps to 0 and the whole name is kept.
        const std::string name = m_file.substr(m_file.find_last_of('/') + 1);
        document->SetEntry("label", new CValueString(name.c_str()));
        document->SetEntry("content", new CValueString(text.str().c_str()));
    } else if (m_kind == "image") {
        auto image = std::make_unique<CImage>(IMAGE_GREY_8, CSize(32, 24, 8));
        image->Attributes().SetEntry(CValue_Path("Image/Creator"), new CValueString("views end-to-end run"));
        image->Attributes().SetEntry(CValue_Path("Image/Description"), new CValueString("a probe volume"));
        auto* spacing = new CValueVector();
        for (double s : {0.5, 0.5, 2.0}) spacing->PushBack(new CValueDouble(s));
        image->Attributes().SetEntry(CValue_Path("Image/Spacing"), spacing);
        // The expected tree has no such entry, which shows that the view leaves out attributes it
        // was not told to show.
        image->Attributes().SetEntry(CValue_Key("NotShown"), new CValueLong(1));
        document->SetEntry("label", new CValueString("probe"));
        document->SetEntry("content", new CValueOwnedPointer<CImage>(image.release()));
    } else {
        auto* content = new CValueMap();
        content->SetEntry(CValue_Key("Objects"), new CValueLong(42));
        content->SetEntry(CValue_Key("Volume fraction"), new CValueDouble(0.3125));
        auto* sub = new CValueMap();
        sub->SetEntry(CValue_Key("Method"), new CValueString("Otsu"));
        sub->SetEntry(CValue_Key("Threshold"), new CValueLong(117));
        content->SetEntry(CValue_Key("Segmentation"), sub);
        document->SetEntry("label", new CValueString("values"));
        document->SetEntry("content", new CValueOwnedPointer<CValueMap>(content));
    }
    // The same pointer goes into the add list and, if a view is requested, into the request, so
    // that both mean one document.
    CValueMap* made = document.release();
    auto* added = new CValueVector();
    added->PushBack(new CValuePointer<CValueMap>(made));
    data.SetEntry("output/documents/add", added);
    if (!m_requestView.empty()) {
        auto* request = new CValueMap();
        request->SetEntry("type", new CValueString(m_requestView.c_str()));
        request->SetEntry("document", new CValuePointer<CValueMap>(made));
        auto* create = new CValueVector();
        create->PushBack(request);
        data.SetEntry("output/views/create", create);
    }
}

// ---------------------------------------------------------------------------
// CViewsDriver

void CViewsDriver::GetPluginSetup(CValueMap& setup) { setup.SetEntry("PluginName", new CValueString("ViewsDriver")); }

// The stream is opened for appending and closed again for each line, so the trace is complete up
// to the last record even if the process ends abruptly.
void CViewsDriver::Record(const std::string& line) { std::ofstream(m_trace, std::ios::app) << line << std::endl; }

void CViewsDriver::Init(const void*, const CValueMap& params) {
    m_trace = Setting(params, "trace", "/dev/null");
    m_shot = Setting(params, "screenshot");
    if (const CValue* steps = params.Entry(CValue_Key("steps"), false); steps && steps->Vector())
        for (unsigned i = 0; i < steps->Vector()->Size(); ++i)
            m_steps.push_back(steps->Vector()->EntryString(CValue_Key(i)).Str());
    if (const CValue* wait = params.Entry(CValue_Key("wait ms"), false)) m_waitMs = wait->Long();
    const CValue* timeout = params.Entry(CValue_Key("timeout ms"), false);
    // The time limit runs from Init, not from the first step. By default it ends the run after 90
    // seconds, within the 150 the test passes to RunWorkbench, and exit code 3 fails the test's
    // check for 0. The timer hangs on the application object, so the driver must live as long as
    // the event loop.
    QTimer::singleShot(timeout ? timeout->Long() : 90000, qApp, [this] {
        Record("TIMEOUT");
        QCoreApplication::exit(3);
    });
}

void CViewsDriver::UpdateParameters(const CValueMap& params) {
    const std::string name = WB::MessageName(params);
    if (name.empty()) return;
    if (name == WB::NEW_VIEW || name == WB::ACTIVE_VIEW || name == WB::NEW_DOCUMENT) Record(name);
    // The first control update comes once the window and the tools exist.
    if (name == WB::UPDATE_CONTROLS && !m_started) {
        // Later control updates must not start a second chain of steps.
        m_started = true;
        QTimer::singleShot(500, qApp, [this] { CheckStatusLine(); });
    }
}

// Finds the status label by the start of its text, as it has to be told apart from other labels in
// the bar.
void CViewsDriver::CheckStatusLine() {
    QWidget* main = CMainWidget::Get();
    QStatusBar* bar = main ? main->findChild<QStatusBar*>() : nullptr;
    QLabel* line = nullptr;
    if (bar)
        for (QLabel* label : bar->findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral(" CPU Usage: "))) line = label;
    if (!line) {
        Record("STATUS none");
        // The steps run even without a status line; the trace then says so.
        RunStep(0);
        return;
    }
    // The label's text begins with a space, so the line reads "STATUS  CPU" with two spaces, the
    // prefix the test looks for.
    Record("STATUS " + line->text().toStdString());
    Record(std::string("STATUS VISIBLE ") + (line->isVisible() ? "1" : "0"));
    if (!m_shot.empty()) main->grab().save(QString::fromStdString(m_shot + "-status.png"), "PNG");
    // Overwrites the text to prove the refresh: if the record made 1600 ms later starts with " CPU
    // Usage: " again, the line was rewritten in between.
    line->setText(QStringLiteral("stale"));
    // Becomes null if the label is deleted during the wait, and "gone" is recorded instead of
    // reading a dead widget.
    QPointer<QLabel> watch(line);
    QTimer::singleShot(1600, qApp, [this, watch] {
        Record("STATUS TICK " + (watch ? watch->text().toStdString() : std::string("gone")));
        RunStep(0);
    });
}

// Runs one step and schedules the next, which starts after this step's state has been recorded. An
// index past the last step ends the run, so an empty step list shuts down at once.
void CViewsDriver::RunStep(std::size_t index) {
    if (index >= m_steps.size()) {
        ShutDown();
        return;
    }
    const std::string& action = m_steps[index];
    QWidget* main = CMainWidget::Get();
    if (QAction* item = MenuItem(main, action)) {
        // The text is cut at the first tab, where a menu text may carry its shortcut. The line is
        // written before the trigger, which might change the item's state.
        Record("STEP " + std::to_string(index) + " menu " + item->text().section('\t', 0, 0).toStdString() +
               " enabled=" + (item->isEnabled() ? "1" : "0"));
        item->trigger();
    } else {
        Record("STEP " + std::to_string(index) + " message " + action);
        WB::SendMessage(WB::ON_ACTION, new CValueString(action.c_str()));
    }
    // The wait gives the workbench's event loop time to react before the window is read.
    QTimer::singleShot(m_waitMs, qApp, [this, index] {
        RecordState(index);
        RunStep(index + 1);
    });
}

void CViewsDriver::RecordState(std::size_t index) {
    QWidget* main = CMainWidget::Get();
    const std::string tag = "STATE " + std::to_string(index) + " ";
    auto* area = main ? main->findChild<QMdiArea*>() : nullptr;
    std::string windows;
    int count = 0;
    // count++ is 0 for the first window, so the " | " separator goes only between titles.
    if (area)
        for (QMdiSubWindow* sub : area->subWindowList())
            windows += (count++ ? " | " : "") + (sub->widget() ? sub->widget()->windowTitle().toStdString() : "");
    Record(tag + "WINDOWS " + windows);
    if (auto* list = main ? main->findChild<QListWidget*>() : nullptr)
        Record(tag + "NAVIGATOR " + std::to_string(list->count()));
    QMdiSubWindow* active = area ? area->activeSubWindow() : nullptr;
    // No subwindow may be active, for instance when the main window lacks the focus; the last in
    // the list stands in for it.
    if (!active && area && !area->subWindowList().isEmpty()) active = area->subWindowList().last();
    if (active && active->widget()) {
        QWidget* view = active->widget();
        Record(tag + "ACTIVE " + view->windowTitle().toStdString());
        // The view may be the tree itself or a widget that contains it.
        auto* tree = qobject_cast<QTreeWidget*>(view);
        if (!tree) tree = view->findChild<QTreeWidget*>();
        if (tree) {
            std::string rows;
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                QTreeWidgetItem* item = tree->topLevelItem(i);
                rows += " " + item->text(0).toStdString() + "=" + item->text(1).toStdString() + ":" +
                        item->text(2).toStdString();
                // Children are written only for an opened row, so the trace also shows that the
                // first level was expanded. Deeper levels are left out: the spacing vector appears
                // as "Image/Spacing=:Vector" without its three numbers.
                for (int c = 0; c < item->childCount() && item->isExpanded(); ++c)
                    rows += " " + item->text(0).toStdString() + "/" + item->child(c)->text(0).toStdString() + "=" +
                            item->child(c)->text(1).toStdString() + ":" + item->child(c)->text(2).toStdString();
            }
            Record(tag + "TREE" + rows);
        }
        auto* text = qobject_cast<QTextEdit*>(view);
        if (!text) text = view->findChild<QTextEdit*>();
        if (text) {
            const QString plain = text->toPlainText();
            // Counts line breaks, so two lines without a final break give 1.
            Record(tag + "TEXT lines=" + std::to_string(plain.count('\n')) +
                   " readonly=" + (text->isReadOnly() ? "1" : "0") + " first=" + plain.section('\n', 0, 0).toStdString());
            for (const QString& line : plain.split('\n'))
                if (line.contains(QStringLiteral("Statusbar widget"))) Record(tag + "TEXT has " + line.toStdString());
        }
    }
    if (!m_shot.empty() && main)
        main->grab().save(QString::fromStdString(m_shot + "-" + std::to_string(index) + ".png"), "PNG");
    // Dialogs are windows of their own, which the grab of the main window does not contain, so
    // they are searched and saved separately. One left open is recorded again after later steps.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (!dialog || !dialog->isVisible() || dialog->objectName() != QStringLiteral("Form_SystemInfo")) continue;
        Record(tag + "DIALOG " + dialog->windowTitle().toStdString());
        for (const char* name : {"textLabelOsInfo", "textLabelCpuInfo", "textLabelMemInfo", "textLabelGpuInfo"})
            if (auto* label = dialog->findChild<QLabel*>(name))
                Record(tag + "DIALOG " + name + " " + OneLine(label->text()));
        if (!m_shot.empty())
            dialog->grab().save(QString::fromStdString(m_shot + "-" + std::to_string(index) + "-dialog.png"), "PNG");
    }
}

void CViewsDriver::ShutDown() {
    // Written before the message goes out, since the shutdown may leave no chance to record it.
    Record("SENT SHUTDOWN");
    WB::SendMessage(WB::SHUTDOWN, nullptr);
}

}  // namespace TELV::ViewsTest

// The test's parameter file names these plug-ins as wigpak_views_testplugins::MakeDocument and
// ::ViewsDriver, so the names must change together.
TELV_PLUGIN_TABLE("",
    TELV_PLUGIN("MakeDocument", TELV::ViewsTest::CMakeDocument),
    TELV_PLUGIN("ViewsDriver", TELV::ViewsTest::CViewsDriver))
