/*
 * Plug-ins with which a run of the viewer drives and observes itself. Messages arrive in
 * UpdateParameters: the probe traces each one and may answer with clicks, further messages or a
 * shut-down. Documents made by the image tool go out as ADD_DOCUMENT; the collector adopts and
 * numbers them, announces them and has a factory make a view, whose widget the test window then
 * shows. Init must come before the first message, since it reads the settings and creates the
 * window. The plug-ins share no state but the trace file, which one lock guards.
 */
#include "korviewer_testplugins/TestPlugins.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "korgui/CDialogHook.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_workbench/WorkbenchMessages.h"

namespace TELV::TestPlugins {

namespace WB = TELV::Workbench;

namespace {

// Guards the trace file across threads: besides the GUI thread, a sender held in CHoldingIdFactory
// and the ending bus thread write lines too.
std::mutex g_traceLock;

// A missing key gives an empty string, which the plug-ins take as "not asked for"; an optional
// setting therefore needs no check of its own in Init.
std::string StringSetting(const CValueMap& params, const char* key) {
    const CValue* v = params.Entry(key, false);
    return v ? std::string(v->String().Str()) : std::string();
}

int LongSetting(const CValueMap& params, const char* key, int fallback) {
    const CValue* v = params.Entry(key, false);
    return v ? v->Long() : fallback;
}

// " with application" or " without application".
std::string ApplicationState() {
    // instance() is null once the application object is destroyed, so a "FREED" line shows whether
    // the plug-in went before or after it.
    return QCoreApplication::instance() ? " with application" : " without application";
}

// The type is tested before the value is read, so a payload that is not a string gives an empty
// text instead of being converted.
std::string DataString(const CValueMap& envelope) {
    const CValue* data = envelope.Entry("data", false);
    if (!data || data->Type() != typeid(CValueString)) return {};
    return data->String().Str();
}

// A short text for a payload: a string itself, a document's label, a view's
// caption, a map's keys.
std::string Summary(const CValueMap& envelope) {
    const CValue* data = envelope.Entry("data", false);
    if (!data) return "-";
    if (data->Type() == typeid(CValueString)) return data->String().Str();
    if (data->Type() == typeid(CValuePointer<CValueMap>)) {
        const CValueMap* document = UnwrapPointer<CValueMap>(data);
        if (!document) return "<null>";
        const CValue* label = document->Entry("label", false);
        return label ? std::string(label->String().Str()) : std::string("<no label>");
    }
    if (data->Type() == typeid(CValuePointer<CPluginBase>)) {
        CPluginBase* view = const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(data));
        if (!view) return "<none>";
        CValueMap viewData;
        // The view is asked while the message is being handled, so it must already have its
        // document; otherwise a CView reports "no document".
        view->GetData(viewData);
        const CValue* caption = viewData.Entry("caption", false);
        return caption ? std::string(caption->String().Str()) : std::string("<view>");
    }
    if (const CValueMap* map = data->Map()) {
        std::string keys;
        // The comma goes in front of every key but the first: keys a and b give "{a,b}", an empty
        // map "{}".
        for (auto it = map->begin(); it != map->end(); ++it) keys += std::string(keys.empty() ? "" : ",") + it.Key().ToString();
        return "{" + keys + "}";
    }
    return "?";
}

// Holds the thread that makes it back from ending for the given time, then
// says so in the trace: its destructor runs among the thread's exit handlers.
struct StSlowExit {
    int milliseconds = 0;
    std::string trace;
    ~StSlowExit() {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        AppendTrace(trace, "BUS THREAD LEFT");
    }
};

// Qt's session bus thread (the X11 platform's accessibility bridge talks
// through it) takes the given time to end once told to: a program that ends
// without waiting for it never sees the last line.
bool SlowDownSessionBusExit(int milliseconds, const std::string& trace) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // A blocking queued call to the calling thread would deadlock, and the delay would land on the
    // wrong thread. False tells Init not to record "BUS THREAD SLOWED".
    if (!bus || bus->thread() == QThread::currentThread()) return false;
    return QMetaObject::invokeMethod(
        bus,
        [milliseconds, trace] {
            // Constructed when the bus thread first runs this line, so the destructor belongs to
            // that thread. The blocking call returns after both fields are set.
            thread_local StSlowExit slow;
            slow.milliseconds = milliseconds;
            slow.trace = trace;
        },
        Qt::BlockingQueuedConnection);
}

}  // namespace

void AppendTrace(const std::string& path, const std::string& line) {
    // Without a trace path nothing is written, so plug-ins can call this whether or not "trace"
    // was set.
    if (path.empty()) return;
    std::lock_guard<std::mutex> guard(g_traceLock);
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

// System uptime minus this process's start time, which is field 22 of /proc/self/stat in clock
// ticks since boot. With uptime 1000.50 s, start 100000 and 100 ticks per second, the result is
// 500 ms. It is -1 when the stat text has no closing parenthesis.
long long ProcessUptimeMs() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or parentheses, so
    // counting starts after the last ')'. Skipping ") " puts the reader at field 3, the process
    // state.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long start = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) start = std::stoull(field);
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0;
    uptimeFile >> uptime;
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    return static_cast<long long>((uptime - static_cast<double>(start) / hz) * 1000.0);
}

// ---------------------------------------------------------------------------
// CProbe

// The ids of the factory it stands in front of; the n-th id of a progress
// report asked for outside the GUI thread is held as "sigterm in report"
// describes.
class CProbe::CHoldingIdFactory : public CMessageIdFactory {
public:
    // The constructing thread is taken as the GUI thread, so the probe's Init must run there;
    // otherwise GUI requests would be counted as reports.
    CHoldingIdFactory(CMessageIdFactory& ids, int holdAt, std::string trace)
        : m_ids(ids), m_nHoldAt(holdAt), m_trace(std::move(trace)), m_gui(std::this_thread::get_id()) {}

    // The probe has had a progress report broadcast.
    void NoteReportBroadcast() { m_bReportBroadcast.store(true); }

    // Goes through GetId so that both ways of asking for an id are counted and can be held.
    std::int32_t operator[](const char* name) override { return GetId(name); }
    std::int32_t GetId(const char* name) override {
        // The counter moves only when the first two tests hold, so GUI requests and other names
        // don't count. With a hold at 2 the first report passes, the second is held and the third
        // passes, because equality is met once.
        if (std::this_thread::get_id() != m_gui && std::string(name) == WB::ACTIVITY_UPDATE && ++m_nReports == m_nHoldAt)
            HoldDuringShutDown();
        return m_ids.GetId(name);
    }
    bool HasId(const char* name) override { return m_ids.HasId(name); }
    CString GetKey(std::int32_t id, bool mustExist) override { return m_ids.GetKey(id, mustExist); }
    void CreateLink(const char* a, const char* b) override { m_ids.CreateLink(a, b); }
    void InsertMappings(const CValueMap& mappings, bool testBounds) override { m_ids.InsertMappings(mappings, testBounds); }

private:
    // Runs in the sending thread. Each wait gives up after 30000 sleeps of 1 ms, and the next step
    // then follows anyway, so the run can't hang here for ever.
    void HoldDuringShutDown() {
        // An earlier report reached the plug-ins first (its broadcast runs in
        // the GUI thread, which this thread does not hold up).
        for (int i = 0; i < 30000 && !m_bReportBroadcast.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        AppendTrace(m_trace, "SIGTERM IN REPORT");
        ::kill(::getpid(), SIGTERM);
        // The shut-down detaches the section after the communication thread
        // has stopped and before the plug-ins (and with them the tool box,
        // which waits for this thread) are freed. Asked as every sender asks
        // the registry; 30 s at most.
        for (int i = 0; i < 30000 && CRegistry::Obj().HasEntry(CValue_Key("tmp")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        AppendTrace(m_trace, "REPORT GOES ON");
    }

    // Not owned: the replaced factory must outlive this one, which forwards every request to it.
    CMessageIdFactory& m_ids;
    const int m_nHoldAt;
    const std::string m_trace;
    const std::thread::id m_gui;
    // Atomic because several threads may send reports at the same time.
    std::atomic<int> m_nReports{0};
    // Set in the GUI thread by the probe's UpdateParameters and polled by the held thread.
    std::atomic<bool> m_bReportBroadcast{false};
};

CProbe::CProbe() = default;

CProbe::~CProbe() {
    if (m_traceFreeing) Record("FREED Probe" + ApplicationState());
}

void CProbe::GetPluginSetup(CValueMap& setup) { setup.SetEntry("PluginName", new CValueString("Probe")); }

void CProbe::Record(const std::string& line) { AppendTrace(m_trace, line); }

// Reads all settings once. The dialog handler, the bus delay and the timer are set up here too, so
// they work before the first message arrives.
void CProbe::Init(const void*, const CValueMap& params) {
    m_trace = params.EntryString("trace").Str();
    m_shutdownOn = StringSetting(params, "shutdown on");
    m_shutdownAfter = StringSetting(params, "shutdown after");
    m_clickAfter = StringSetting(params, "click after");
    m_clickButton = StringSetting(params, "click button");
    m_clickCount = LongSetting(params, "click after count", 1);
    m_clickScreenshot = StringSetting(params, "click screenshot");
    m_floodAction = StringSetting(params, "flood action");
    m_floodTool = StringSetting(params, "flood tool");
    m_floodCount = LongSetting(params, "flood count", 1);
    m_sendDuring = StringSetting(params, "send during");
    m_screenshot = StringSetting(params, "screenshot");
    m_traceFreeing = LongSetting(params, "trace freeing", 0) != 0;
    if (const int holdAt = LongSetting(params, "sigterm in report", 0); holdAt > 0) {
        // The current factory is fetched before the registry entry is replaced; in the other order
        // the holding factory would wrap itself. The registry gets a plain pointer, while
        // m_pIdFactory keeps the ownership.
        m_pIdFactory = std::make_unique<CHoldingIdFactory>(WB::MessageIdFactory(), holdAt, m_trace);
        CRegistry::Obj().SetEntry(CValue_Path("tmp/messageidfactory"),
                                  new CValuePointer<CMessageIdFactory>(m_pIdFactory.get()));
    }
    const std::string answer = StringSetting(params, "dialog answer");
    if (!answer.empty()) {
        // The handler takes copies of the trace path and the answer, so it doesn't depend on the
        // probe still existing when a dialog opens.
        const std::string trace = m_trace;
        CDialogHook::SetHandler([trace, answer](QDialog& dialog) {
            QString text;
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) text = box->text();
            // Line breaks become the two characters \n, which keeps each dialog on one trace line.
            text.replace('\n', QStringLiteral("\\n"));
            AppendTrace(trace, "DIALOG " + dialog.windowTitle().toStdString() + " | " + text.toStdString());
            CDialogHook::PressButton(dialog, QString::fromStdString(answer));
            return dialog.result();
        });
    }
    const int slowBusExit = LongSetting(params, "slow bus thread exit ms", 0);
    if (slowBusExit > 0 && SlowDownSessionBusExit(slowBusExit, m_trace)) Record("BUS THREAD SLOWED");
    const int timeout = LongSetting(params, "timeout ms", 0);
    if (timeout > 0) {
        const std::string trace = m_trace;
        // With qApp as context the timer dies with the application. The path is copied, so the
        // probe may be gone when it fires.
        QTimer::singleShot(timeout, qApp, [trace] {
            AppendTrace(trace, "TIMEOUT");
            QCoreApplication::exit(3);
        });
    }
    Record("INIT");
}

// The message is traced before any reaction to it, so its line precedes "CLICKED" or "SENT
// SHUTDOWN". Clicks and "shutdown after" respond to any message name; the steps below them respond
// only to ON_ACTION with data.
void CProbe::UpdateParameters(const CValueMap& params) {
    if (m_first) {
        // The time is taken at the first message of any kind, so it covers everything from process
        // start to the first broadcast.
        m_first = false;
        Record("STARTUP_MS " + std::to_string(ProcessUptimeMs()));
    }
    const std::string name = WB::MessageName(params);
    // A last line without a line end: it must still reach the log at exit.
    if (name == WB::SHUTDOWN) std::cout << "probe: last words without a line end";
    Record((name.empty() ? std::string("<unknown id>") : name) + " " + Summary(params));
    // Releases a sender waiting in HoldDuringShutDown, after this report's own line has been
    // written.
    if (m_pIdFactory && name == WB::ACTIVITY_UPDATE) m_pIdFactory->NoteReportBroadcast();
    // Only matching messages count down. With a count of 2 the first leaves 1 and the second
    // reaches 0 and clicks.
    if (!m_clickAfter.empty() && name == m_clickAfter && --m_clickCount <= 0) {
        // Cleared before the click, because click() runs its handlers at once and they may bring
        // the same message in again.
        m_clickAfter.clear();
        const QString wanted = QString::fromStdString(m_clickButton);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) continue;
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
                // The whole text must match, mnemonic included: a button made as "&Continue" is
                // not found by "Continue".
                if (button->text() != wanted) continue;
                if (!m_clickScreenshot.empty()) window->grab().save(QString::fromStdString(m_clickScreenshot), "PNG");
                button->click();
                Record("CLICKED " + m_clickButton);
                // Leaves only the loop over buttons: one button per window is pressed, and the
                // other visible windows are still searched.
                break;
            }
        }
    }
    if (!m_shutdownAfter.empty() && name == m_shutdownAfter) {
        // Cleared so that a later broadcast of the same name doesn't send a second SHUTDOWN. The
        // return also skips the action steps for this message.
        m_shutdownAfter.clear();
        ShutDown();
        return;
    }
    if (!WB::IsMessageWithData(params, WB::ON_ACTION)) return;
    const std::string action = DataString(params);
    if (!m_sendDuring.empty() && action == m_sendDuring) {
        // The suffix keeps the new action from matching "send during" again. If the message were
        // delivered inside this call, its trace line would stand before "SENT LATER"; if queued,
        // after it.
        WB::SendMessage(WB::ON_ACTION, new CValueString((action + ":later").c_str()));
        Record("SENT LATER");
    }
    if (!m_floodAction.empty() && action == m_floodAction) {
        // The tool lives only for this block. Its documents survive it because the output holds
        // plain pointers to them.
        std::unique_ptr<CPluginBase> tool(GetNewPluginInstance(m_floodTool.c_str()));
        CValueMap settings;
        settings.SetEntry("count", new CValueLong(m_floodCount));
        tool->Init(nullptr, settings);
        CValueMap run;
        run.SetEntry("action", new CValueString(action.c_str()));
        tool->GetData(run);
        CValueVector* added = run.Entry("output/documents/add", true)->Vector();
        for (unsigned i = 0; i < added->Size(); ++i) {
            // From here the receiver of ADD_DOCUMENT has to take ownership; neither the probe nor
            // the run map frees the document.
            CValueMap* document = UnwrapPointer<CValueMap>(added->Entry(CValue_Key(static_cast<std::int32_t>(i)), true));
            WB::SendMessage(WB::ADD_DOCUMENT, WB::DocumentPayload(document));
        }
        Record("SENT ADD_DOCUMENT x" + std::to_string(added->Size()));
    }
    // Comes last, so when one action both floods and shuts down, all documents are sent before
    // SHUTDOWN.
    if (!m_shutdownOn.empty() && action == m_shutdownOn) ShutDown();
}

void CProbe::ShutDown() {
    if (!m_screenshot.empty())
        if (QWidget* main = CMainWidget::Get()) {
            // Lets pending layout and paint events run first, so the picture shows the views added
            // just before.
            QApplication::processEvents();
            main->grab().save(QString::fromStdString(m_screenshot), "PNG");
        }
    WB::SendMessage(WB::SHUTDOWN, nullptr);
    Record("SENT SHUTDOWN");
}

// ---------------------------------------------------------------------------
// CTestWindow

CTestWindow::CTestWindow() = default;

// The QPointer is null when Qt has already deleted the window, and deleting null does nothing.
// Deleting the window also deletes the view widgets placed in it.
CTestWindow::~CTestWindow() { delete m_pWindow.data(); }

void CTestWindow::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry("PluginName", new CValueString("TestWindow"));
    setup.SetEntry("WidgetPtr", new CValuePointer<QWidget>(m_pWindow.data()));
}

void CTestWindow::Init(const void*, const CValueMap& params) {
    m_pWindow = new QWidget();
    m_pWindow->setWindowTitle(QString::fromStdString(StringSetting(params, "title")));
    m_pLayout = new QVBoxLayout(m_pWindow);
    auto* label = new QLabel(QStringLiteral("korviewer test window"), m_pWindow);
    label->setObjectName(QStringLiteral("banner"));
    m_pLayout->addWidget(label);
}

void CTestWindow::UpdateParameters(const CValueMap& params) {
    // IsMessage is used here because the probe sends SHUTDOWN with a null payload, which the test
    // for a message with data is not meant for.
    if (WB::IsMessage(params, WB::SHUTDOWN)) {
        QCoreApplication::quit();
        return;
    }
    if (WB::IsMessageWithData(params, WB::NEW_VIEW)) {
        CPluginBase* view = UnwrapPointer<CPluginBase>(params.Entry("data", true));
        if (!view) return;
        CValueMap setup;
        view->GetPluginSetup(setup);
        if (QWidget* widget = UnwrapPointer<QWidget>(setup.Entry("WidgetPtr", true))) {
            // setParent() hides a widget, hence the show() below. The window now deletes the
            // widget as its child, and the view notices through its own QPointer. Stretch 1 gives
            // the view the spare height rather than the banner.
            widget->setParent(m_pWindow);
            m_pLayout->addWidget(widget, 1);
            widget->show();
        }
    }
}

// ---------------------------------------------------------------------------
// CMakeImage

void CMakeImage::GetPluginSetup(CValueMap& setup) { setup.SetEntry("PluginName", new CValueString("MakeImage")); }

void CMakeImage::Init(const void*, const CValueMap& params) {
    m_count = LongSetting(params, "count", 1);
    m_size = LongSetting(params, "size", 64);
}

bool CMakeImage::TestParameters(const CValueMap&) { return true; }

void CMakeImage::UpdateParameters(const CValueMap&) {}

// A "count" in the run map overrides the one from Init. The list is stored before it is filled, so
// a count of 0 still leaves an empty list for the caller to read.
void CMakeImage::GetData(CValueMap& data) {
    const int count = LongSetting(data, "count", m_count);
    auto* added = new CValueVector();
    data.SetEntry("output/documents/add", added);
    for (int i = 0; i < count; ++i) {
        // Integer division shrinks small sizes: size 2 gives 2x1x1, where the depth is raised from
        // 0 to 1. The height has no such floor, so the size must be at least 2.
        const std::int64_t nx = m_size, ny = m_size * 3 / 4, nz = m_size / 4 > 0 ? m_size / 4 : 1;
        auto image = std::make_unique<CImage>(IMAGE_GREY_8, CSize(nx, ny, nz));
        std::vector<unsigned char> pixels(static_cast<std::size_t>(nx * ny * nz));
        // x runs fastest, then y, then z: in a 64x48 slice, pixel (3, 2, 1) has index (48 + 2) *
        // 64 + 3 = 3203. Its value is 12 + 2 + 8 = 22; sums above 255 wrap round.
        for (std::int64_t z = 0; z < nz; ++z)
            for (std::int64_t y = 0; y < ny; ++y)
                for (std::int64_t x = 0; x < nx; ++x)
                    pixels[static_cast<std::size_t>((z * ny + y) * nx + x)] =
                        static_cast<unsigned char>((x * 4 + y + z * 8) & 0xff);
        // The corners name the first and the last pixel, hence the minus one on each axis.
        image->Import(CSize(0, 0, 0), CSize(nx - 1, ny - 1, nz - 1), 0, pixels.data());
        auto* document = new CValueMap();
        document->SetEntry("label", new CValueString("test"));
        // release() hands the image to the document, so whoever deletes the document frees the
        // image as well.
        document->SetEntry("content", new CValueOwnedPointer<CImage>(image.release()));
        added->PushBack(new CValuePointer<CValueMap>(document));
    }
}

// ---------------------------------------------------------------------------
// CCollector

CCollector::CCollector() = default;

// The body runs before the members are destroyed, so the count still covers all adopted documents.
// Members then go in reverse order of declaration: views, factories, documents. A view's plain
// document pointer thus stays valid for the view's whole life.
CCollector::~CCollector() {
    if (m_traceFreeing)
        AppendTrace(m_trace, "FREED Collector " + std::to_string(m_documents.size()) + " documents" + ApplicationState());
}

void CCollector::GetPluginSetup(CValueMap& setup) { setup.SetEntry("PluginName", new CValueString("Collector")); }

void CCollector::Init(const void*, const CValueMap& params) {
    m_trace = StringSetting(params, "trace");
    m_doneAction = StringSetting(params, "done action");
    // 0 switches the completion signal off: no "ADOPTED" line and no done action.
    m_expect = LongSetting(params, "expect documents", 0);
    m_maxViews = LongSetting(params, "max views", 3);
    m_traceFreeing = LongSetting(params, "trace freeing", 0) != 0;
    if (const CValue* views = params.Entry("views", false)) {
        const CValueVector* list = views->Vector();
        for (unsigned i = 0; i < list->Size(); ++i) {
            // Each entry of "views" serves twice: its "factory" names the plug-in, and the whole
            // map is that plug-in's settings. The order of the list is the order in which the
            // factories are asked.
            const CValueMap* entry = list->Entry(CValue_Key(static_cast<std::int32_t>(i)), true)->Map();
            std::unique_ptr<CPluginBase> factory(GetNewPluginInstance(entry->EntryString("factory").Str()));
            factory->Init(nullptr, *entry);
            m_factories.push_back(std::move(factory));
        }
    }
}

void CCollector::UpdateParameters(const CValueMap& params) {
    if (!WB::IsMessageWithData(params, WB::ADD_DOCUMENT)) return;
    CValueMap* document = UnwrapPointer<CValueMap>(params.Entry("data", true));
    if (!document) return;
    // Ownership is taken before anything else can fail. A document must therefore arrive in one
    // ADD_DOCUMENT only, or it would be freed twice.
    m_documents.emplace_back(document);
    if (!document->HasEntry("label")) document->SetEntry("label", new CValueString("Unnamed"));
    // Taken after the document was added, so the numbers start at 1. Label and index are set
    // before NEW_DOCUMENT, so receivers can rely on both.
    document->SetEntry("index", new CValueLong(static_cast<std::int32_t>(m_documents.size())));
    WB::SendMessage(WB::NEW_DOCUMENT, WB::DocumentPayload(document));
    // With the default of 3, documents 1 to 3 get a view. Later ones are still adopted, numbered
    // and announced.
    if (static_cast<int>(m_documents.size()) <= m_maxViews) {
        for (auto& factory : m_factories) {
            CValueMap ask;
            ask.SetEntry("document", WB::DocumentPayload(document));
            // TestParameters, UpdateParameters and GetData must be called in this order: the
            // factory remembers the document from the second call and makes the view in the third.
            // The first factory that delivers a view ends the search.
            if (!factory->TestParameters(ask)) continue;
            factory->UpdateParameters(ask);
            CValueMap made;
            factory->GetData(made);
            if (!made.HasEntry("view plugin")) continue;
            CPluginBase* view = UnwrapPointer<CPluginBase>(made.Entry("view plugin", true));
            m_views.emplace_back(view);
            // The view gets its document before NEW_VIEW goes out, so a receiver that asks for its
            // caption reads "test 1" and not "no document".
            view->UpdateParameters(ask);
            WB::SendMessage(WB::NEW_VIEW, WB::ViewPayload(view));
            break;
        }
    }
    // Equality makes this happen once, even if more documents follow. It comes after the
    // document's own messages, so the done action is sent last.
    if (m_expect > 0 && static_cast<int>(m_documents.size()) == m_expect) {
        AppendTrace(m_trace, "ADOPTED " + std::to_string(m_documents.size()));
        if (!m_doneAction.empty()) WB::SendMessage(WB::ON_ACTION, new CValueString(m_doneAction.c_str()));
    }
}

// ---------------------------------------------------------------------------
// CViewFactory and CView

void CViewFactory::GetPluginSetup(CValueMap& setup) { setup.SetEntry("PluginName", new CValueString("ViewFactory")); }

void CViewFactory::Init(const void*, const CValueMap&) {}

bool CViewFactory::TestParameters(const CValueMap& params) {
    const CValue* doc = params.Entry("document", false);
    const CValueMap* document = doc ? UnwrapPointer<CValueMap>(doc) : nullptr;
    const CValue* content = document ? document->Entry("content", false) : nullptr;
    // UnwrapPointer throws when the content holds another type; that only means the document is
    // not for this factory. A missing document, missing content or null image also gives false.
    try {
        return content && UnwrapPointer<CImage>(content) != nullptr;
    } catch (const CException&) {
        return false;  // some other content
    }
}

void CViewFactory::UpdateParameters(const CValueMap& params) {
    m_pDocument = UnwrapPointer<CValueMap>(params.Entry("document", true));
}

void CViewFactory::GetData(CValueMap& data) {
    // Without a document the "view plugin" entry stays absent, and the collector goes on to the
    // next factory.
    if (!m_pDocument) return;
    // The caller takes ownership of the view and must still pass it the document through
    // UpdateParameters.
    data.SetEntry("view plugin", new CValuePointer<CPluginBase>(new CView()));
}

CView::CView() {
    // Has no parent until the test window adopts it; up to then the view alone is responsible for
    // deleting it.
    m_pLabel = new QLabel();
    m_pLabel->setObjectName(QStringLiteral("testview"));
    m_pLabel->setAlignment(Qt::AlignCenter);
    m_pLabel->setMinimumSize(200, 80);
    m_pLabel->setStyleSheet(QStringLiteral("background: #d8e4f0; border: 1px solid #3050a0; font-size: 16px;"));
}

CView::~CView() { DeleteData(); }

// May be called more than once, here and from the destructor: the QPointer becomes null as soon as
// the label is deleted, whether by this view or by its window.
void CView::DeleteData() { delete m_pLabel.data(); }

void CView::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry("WidgetPtr", new CValuePointer<QWidget>(m_pLabel.data()));
    setup.SetEntry("PluginType", new CValueString("QtWidget"));
    setup.SetEntry("PluginSubType", new CValueString("TestView"));
}

void CView::UpdateParameters(const CValueMap& params) {
    if (!params.HasEntry("document")) return;
    m_pDocument = UnwrapPointer<CValueMap>(params.Entry("document", true));
    // The document is remembered even when the label is gone, so GetData can still give the
    // caption.
    if (!m_pDocument || !m_pLabel) return;
    // The content must be an image; CViewFactory::TestParameters has checked that before the view
    // was made. The text then reads like "test 1  (64 x 48 x 16)".
    const CImage* image = UnwrapPointer<CImage>(m_pDocument->Entry("content", true));
    m_pLabel->setText(QString("%1 %2  (%3 x %4 x %5)")
                          .arg(QString::fromLocal8Bit(m_pDocument->EntryString("label").Str()))
                          .arg(m_pDocument->EntryLong("index", 0))
                          .arg(image->Size().x)
                          .arg(image->Size().y)
                          .arg(image->Size().z));
}

void CView::GetData(CValueMap& data) {
    data.SetEntry("document", new CValuePointer<CValueMap>(m_pDocument));
    const std::string caption =
        m_pDocument ? std::string(m_pDocument->EntryString("label").Str()) + " " +
                          std::to_string(m_pDocument->EntryLong("index", 0))
                    : std::string("no document");
    data.SetEntry("caption", new CValueString(caption.c_str()));
    data.SetEntry("description", new CValueString("test view"));
    // The entry is present but holds a null pixmap, so a reader must test the pointer and not just
    // the key.
    data.SetEntry("icon", new CValuePointer<QPixmap>(nullptr));
}

// ---------------------------------------------------------------------------
// CFaulty

void CFaulty::GetPluginSetup(CValueMap& setup) { setup.SetEntry("PluginName", new CValueString("Faulty")); }

// An unknown or empty "fault" matches no branch and does nothing. The two throwing branches leave
// through the caller, Init or UpdateParameters, and reach the host program.
void CFaulty::Fail() {
    if (m_fault == "null write") {
        // volatile keeps the compiler from dropping the write or working it out beforehand, so the
        // failure happens at run time; the division below relies on the same.
        volatile int* volatile target = nullptr;
        *target = 42;
    } else if (m_fault == "divide") {
        volatile int zero = 0;
        volatile int result = 7 / zero;
        (void)result;
    } else if (m_fault == "throw") {
        throw CException("CFaulty::Fail", "deliberate failure", "");
    } else if (m_fault == "throw std") {
        throw std::out_of_range("deliberate range error");
    }
}

void CFaulty::Init(const void*, const CValueMap& params) {
    m_fault = StringSetting(params, "fault");
    m_when = StringSetting(params, "when");
    // Runs after both settings are read. An exception leaves Init itself, so the host meets it
    // while setting the plug-in up.
    if (m_when == "init") Fail();
}

void CFaulty::UpdateParameters(const CValueMap& params) {
    // The action must equal "when" exactly, and the fault strikes again at each such message the
    // process lives to see.
    if (WB::IsMessageWithData(params, WB::ON_ACTION) && DataString(params) == m_when) Fail();
}

}  // namespace TELV::TestPlugins

using namespace TELV::TestPlugins;
// These names are what GetNewPluginInstance takes, as in "flood tool" or a view entry's "factory".
// CView is not listed because CViewFactory::GetData creates it directly.
TELV_PLUGIN_TABLE("",
    TELV_PLUGIN("Probe", CProbe),
    TELV_PLUGIN("TestWindow", CTestWindow),
    TELV_PLUGIN("MakeImage", CMakeImage),
    TELV_PLUGIN("Collector", CCollector),
    TELV_PLUGIN("ViewFactory", CViewFactory),
    TELV_PLUGIN("Faulty", CFaulty))
