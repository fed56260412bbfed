// The shell library: main window (size, menus, shortcuts, controls, quit),
// containers, buttons, about dialog and the failure wrapping of broadcasts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QAction>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolBox>

#include "WorkbenchBus.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "wigpak_shell/CAboutDialog.h"
#include "wigpak_shell/CContainers.h"
#include "wigpak_shell/CMainWindow.h"
#include "wigpak_workbench/CActivityDialogPlugin.h"
#include "wigpak_workbench/CToolboxPlugin.h"
#include "korlib2core/PluginSdk/IProgress.h"

using namespace WorkbenchTests;
using namespace TELV::Shell;

namespace {

// Builds one entry for a menu or a button panel. The optional keys are left out when not wanted,
// rather than set to an empty or false value, so that the code under test meets them as missing.
CValueMap* Item(const char* text, const char* action, const char* shortcut = nullptr, bool on = false) {
    auto* m = new CValueMap();
    m->SetEntry(CValue_Key("text"), new CValueString(text));
    m->SetEntry(CValue_Key("action"), new CValueString(action));
    if (shortcut) m->SetEntry(CValue_Key("shortcut"), new CValueString(shortcut));
    if (on) m->SetEntry(CValue_Key("initially_on"), new CValueBool(true));
    return m;
}

// Builds a menu entry, which has "menu" where an item has "action". It can stand among the items
// of another Menu and then gives a submenu. The position in the list becomes the integer key,
// starting at 0.
CValueMap* Menu(const char* text, std::vector<CValue*> items) {
    auto* m = new CValueMap();
    m->SetEntry(CValue_Key("text"), new CValueString(text));
    auto* v = new CValueVector();
    for (std::size_t i = 0; i < items.size(); ++i) v->SetEntry(CValue_Key(static_cast<int>(i)), items[i]);
    m->SetEntry(CValue_Key("menu"), v);
    return m;
}

CValueVector* Vector(std::vector<CValue*> items) {
    auto* v = new CValueVector();
    for (std::size_t i = 0; i < items.size(); ++i) v->SetEntry(CValue_Key(static_cast<int>(i)), items[i]);
    return v;
}

// Shapes a parameter map as UpdateParameters receives it in a broadcast: the numeric message id
// under "id" and the payload under "data". With a null payload there is no "data" entry at all.
// The payload is handed over to the map, so each call needs a fresh one.
CValueMap Envelope(const char* name, CValue* payload) {
    CValueMap envelope;
    envelope.SetEntry(CValue_Key("id"), new CValueLong(WB::MessageId(name)));
    if (payload) envelope.SetEntry(CValue_Key("data"), payload);
    return envelope;
}

CValueMap* Controls(std::vector<std::pair<const char*, bool>> states) {
    auto* m = new CValueMap();
    for (auto& [k, v] : states) m->SetEntry(CValue_Key(k), new CValueBool(v));
    return m;
}

// Compares whole lines, so the full stop at the end of a log text matters.
bool Logged(const Bus& bus, const std::string& line) {
    return std::find(bus.logger.lines.begin(), bus.logger.lines.end(), line) != bus.logger.lines.end();
}

// Lists only the actions that open a menu, so a separator in the menu bar does not show up.
QStringList MenuTitles(QMainWindow* w) {
    QStringList titles;
    for (QAction* a : w->menuBar()->actions())
        if (a->menu()) titles << a->menu()->title();
    return titles;
}

}  // namespace

TEST(ShellFactory, CreatesItsClassesByExactName) {
    for (const char* name : {"wigpak_shell::MainWindow", "wigpak_shell::TabContainer", "wigpak_shell::Toolbox",
                             "wigpak_shell::Buttons", "wigpak_shell::DocumentRemover", "wigpak_shell::ViewRemover"}) {
        std::unique_ptr<CPluginBase> p(GetNewPluginInstance(name));
        EXPECT_NE(p, nullptr) << name;
    }
    // Names are case-sensitive, and an unknown one throws instead of giving null. The delete would
    // run only if an object came back after all.
    EXPECT_THROW(delete GetNewPluginInstance("wigpak_shell::mainwindow"), CException);
}

TEST(MainWindow, WithoutSettingsIsAnEmptyWindowWithTheHelpMenuAndAsksForSetups) {
    Bus bus;
    CRecorder recorder;
    bus.Add(&recorder);
    CMainWindow main;
    main.Init(nullptr, CValueMap());
    QMainWindow* w = main.Window();
    EXPECT_EQ(w->objectName(), "CMainWindow");
    // Only lower bounds are checked, so a larger window passes as well.
    EXPECT_GE(w->width(), 609);
    EXPECT_GE(w->height(), 563);
    EXPECT_EQ(MenuTitles(w), QStringList{"&Help"});
    QStringList help;
    for (QAction* a : main.HelpMenu()->actions()) help << a->text();
    EXPECT_EQ(help, (QStringList{"Help Assistant", "About"}));
    // Pump() gives the names of the messages posted since the last call, so this comparison also
    // shows that Init posted nothing else.
    EXPECT_EQ(bus.Pump(), std::vector<std::string>{"REQUEST_SETUPS"}) << "no UPDATE_CONTROLS without initially_on";
    EXPECT_EQ(recorder.seen.back(), "REQUEST_SETUPS {dummy}");
    CValueMap setup;
    main.GetPluginSetup(setup);
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"), true)), w);
    EXPECT_EQ(std::string(setup.Entry(CValue_Key("PluginSubType"), true)->String().Str()), "MainWindow");
}

TEST(MainWindow, MenusShortcutsAndControls) {
    Bus bus;
    CRecorder recorder;
    bus.Add(&recorder);
    CMainWindow main;
    CValueMap params;
    params.SetEntry(CValue_Key("plugin"), new CValueString("main"));
    params.SetEntry(CValue_Key("title"), new CValueString("Title"));
    // One menu bar covers the special cases: two items that differ only in the case of their
    // shortcut, a shortcut text longer than one letter, one outside ASCII, "-" entries both in a
    // menu and in the bar, a nested menu, and the action "open" used by two items.
    params.SetEntry(CValue_Key("menubar"),
                    Vector({Menu("&File", {Item("Open", "open", "o"), Item("Open again", "open2", "O"),
                                           new CValueString("-"), Item("Save", "save", "save", true),
                                           Item("Umlaut", "uml", "\xe4"),
                                           Menu("More", {Item("Deep", "deep", "d"), Item("Twice", "open")})}),
                            new CValueString("-"),
                            Menu("&Help", {Item("Manual", "manual")})}));
    // The window itself listens on the bus here, so the messages its Init posts also come back to
    // it when they are pumped.
    bus.Add(&main);
    main.Init(nullptr, params);
    QMainWindow* w = main.Window();
    EXPECT_EQ(w->windowTitle(), "Title");
    EXPECT_EQ(MenuTitles(w), (QStringList{"&File", "&Help"}));
    // The configured help menu gets a separator, "Help Assistant" and "About".
    QStringList help;
    for (QAction* a : main.HelpMenu()->actions()) help << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(help, (QStringList{"Manual", "-", "Help Assistant", "About"}));

    EXPECT_TRUE(Logged(bus, "Shortcut for \"open\" will be set to CTRL+o."));
    // "o" was bound to "open" just before, so "O" for another action is refused. The refusal is
    // only logged, and the menu item is still built.
    EXPECT_TRUE(Logged(bus, "Unable to set shortcut for open2"));
    // The log shows the whole text, yet the key is the first letter: Ctrl+S posts "save" further
    // down.
    EXPECT_TRUE(Logged(bus, "Shortcut for \"save\" will be set to CTRL+save."));
    EXPECT_TRUE(Logged(bus, "Unable to set shortcut for uml"));
    EXPECT_TRUE(Logged(bus, "Shortcut for \"deep\" will be set to CTRL+d."));

    // Initially only "save" is on, and the start-up UPDATE_CONTROLS says so.
    EXPECT_FALSE(main.ActionItem("deep")->isEnabled());
    EXPECT_TRUE(main.ActionItem("save")->isEnabled());
    // The start-up message is posted before the request for the setups and names only the items
    // that are on, so "open" and "deep" do not appear in it as 0.
    EXPECT_EQ(bus.Pump(), (std::vector<std::string>{"UPDATE_CONTROLS", "REQUEST_SETUPS"}));
    EXPECT_EQ(recorder.seen[0], "UPDATE_CONTROLS {save=1}");

    // UPDATE_CONTROLS reaches nested items; of two items with one action the last built.
    main.UpdateParameters(Envelope(WB::UPDATE_CONTROLS, Controls({{"deep", true}, {"open", true}, {"nothing", true}})));
    // The message also named "nothing", an action without an item. Such a name must be passed over
    // without a failure, because controls are broadcast to every listener and not just to this
    // window.
    EXPECT_TRUE(main.ActionItem("deep")->isEnabled());
    EXPECT_EQ(main.ActionItem("open")->text(), "Twice");
    EXPECT_TRUE(main.ActionItem("open")->isEnabled());
    main.UpdateParameters(Envelope(WB::TOGGLE_CONTROLS, Controls({{"save", true}})));
    // TOGGLE_CONTROLS sets the check mark, whereas UPDATE_CONTROLS sets whether the item is
    // enabled. The payload has the same form for both.
    EXPECT_TRUE(main.ActionItem("save")->isChecked());

    // A menu item posts its action; Ctrl+key posts the bound one.
    main.ActionItem("deep")->trigger();
    // This depends on "deep" having been enabled above: QAction::trigger() does nothing on a
    // disabled action.
    EXPECT_EQ(bus.Pump(), std::vector<std::string>{"ON_ACTION"});
    EXPECT_EQ(recorder.seen.back(), "ON_ACTION deep");
    w->show();
    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(bus.Pump(), std::vector<std::string>{"ON_ACTION"});
    EXPECT_EQ(recorder.seen.back(), "ON_ACTION save");
    QTest::keyClick(w, Qt::Key_X, Qt::ControlModifier);  // unbound
    EXPECT_TRUE(bus.Pump().empty());
    // Inside a dialog the key belongs to the dialog.
    QDialog dialog(w);
    auto* edit = new QLineEdit(&dialog);
    dialog.show();
    // The dialog has the main window as its parent, so the line edit lies below that window in the
    // object tree. Ctrl+S is bound to "save", and still nothing may be posted from here.
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(bus.Pump().empty());
}

TEST(MainWindow, QuitAndCloseNameTheUnsavedDocumentsUntilTheyGo) {
    Bus bus;
    CMainWindow main;
    main.Init(nullptr, CValueMap());
    bus.Pump();
    // The window keeps plain pointers to these maps. The test can therefore change a document in
    // place and see the change without announcing it again.
    CValueMap computed, loaded;
    computed.SetEntry(CValue_Key("label"), new CValueString("labels"));
    loaded.SetEntry(CValue_Key("label"), new CValueString("blobs.tif"));
    // Only this document has a true flag under "is_saved". The other has no such entry at all and
    // counts as unsaved for that reason.
    loaded.SetEntry(CValue_Path("is_saved/image"), new CValueBool(true));
    main.UpdateParameters(Envelope(WB::NEW_DOCUMENT, WB::DocumentPayload(&computed)));
    main.UpdateParameters(Envelope(WB::NEW_DOCUMENT, WB::DocumentPayload(&loaded)));
    EXPECT_EQ(main.UnsavedDocuments(), (std::vector<std::string>{"labels"}));
    const std::string plain = "Are you sure you want to quit " + CMainWindow::ApplicationName() + "?";
    bus.dialogAnswer = QMessageBox::No;
    main.UpdateParameters(Envelope(WB::ON_ACTION, new CValueString("quit")));
    main.Window()->show();
    EXPECT_FALSE(main.Window()->close());
    // One dialog comes from the quit action and one from close(). Both must put the same question,
    // since both end the application.
    ASSERT_EQ(bus.dialogs.size(), 2u);
    for (const auto& dialog : bus.dialogs) {
        EXPECT_EQ(dialog.title, "Really Quit?");
        EXPECT_EQ(dialog.text, plain + "\n\nThis document has not been saved:\n    labels");
    }
    // Saved later, or gone: the plain question again.
    computed.SetEntry(CValue_Path("is_saved/image"), new CValueBool(true));
    // No message was sent after the flag changed, so the saved state is read at the time of the
    // question and not kept from NEW_DOCUMENT.
    EXPECT_TRUE(main.UnsavedDocuments().empty());
    // Makes the document unsaved again. Otherwise the plain question below could come from the
    // flag and would not show that INVALID_DOCUMENT removes the document.
    computed.SetEntry(CValue_Path("is_saved/image"), new CValueBool(false));
    main.UpdateParameters(Envelope(WB::INVALID_DOCUMENT, WB::DocumentPayload(&computed)));
    main.UpdateParameters(Envelope(WB::ON_ACTION, new CValueString("quit")));
    ASSERT_EQ(bus.dialogs.size(), 3u);
    EXPECT_EQ(bus.dialogs[2].text, plain);
    EXPECT_FALSE(main.Quitting());
    // Hidden rather than closed, because close() would ask once more and be answered with No.
    main.Window()->hide();
}

namespace {
// A tool that runs until its run is cancelled (as a long filter does).
class CUntilCancelledTool : public CPluginBase {
public:
    void GetPluginSetup(CValueMap&) override {}
    using CPluginBase::Init;
    void Init(const void*, const CValueMap&) override {}
    void DeleteData() override {}
    void UpdateParameters(const CValueMap&) override {}
    // Looks for the cancel every 2 ms and returns only when it has come. A test that never cancels
    // the run would therefore wait for its thread without end.
    void GetData(CValueMap& data) override {
        IProgress* progress = UnwrapPointer<IProgress>(data.Entry(CValue_Key("progress"), true));
        while (!progress->IsCanceled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        cancelled = true;
    }
    // Atomic because the run sets it in the tool's thread while the test reads it in its own.
    std::atomic<bool> cancelled{false};
};
}  // namespace

// Quitting while a tool runs (the quit action, Ctrl+Q, or the window's close)
// says that it runs: Yes cancels the run and quits, No lets it run on and
// keeps the window. With the keyboard in the activity dialog that the run
// shows, Ctrl+Q still posts the quit action (other shortcuts stay the
// dialog's).
TEST(MainWindow, QuittingWhileAToolRunsAsksToCancelTheRun) {
    struct Case {
        const char* how;
        bool close;  // the window's close, else the quit action
        int answer;
    };
    // Pairs both ways of quitting with both answers. Each round has its own bus, window and tool,
    // so a window that is already quitting cannot influence the next case.
    const Case cases[] = {{"quit action, No", false, QMessageBox::No},
                          {"window's close, No", true, QMessageBox::No},
                          {"quit action, Yes", false, QMessageBox::Yes},
                          {"window's close, Yes", true, QMessageBox::Yes}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Bus bus;
        CMainWindow main;
        main.Init(nullptr, CValueMap());
        bus.Pump();
        CUntilCancelledTool tool;
        WB::CToolThread thread(&tool, "granulometry");
        // This name appears in RunningNames() and in the question, not the lower-case text given
        // to the constructor.
        thread.SetName("Granulometry");
        ASSERT_TRUE(thread.Create());
        // The run may not be listed yet when Create() returns. Up to 500 rounds of 2 ms give it
        // about a second, and the check after the loop decides.
        for (int i = 0; i < 500 && WB::CToolThread::RunningNames().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(WB::CToolThread::RunningNames(), std::vector<std::string>{"Granulometry"});
        bus.dialogAnswer = c.answer;
        main.Window()->show();
        bool closed = false;
        if (c.close) closed = main.Window()->close();
        else main.UpdateParameters(Envelope(WB::ON_ACTION, new CValueString("quit")));
        ASSERT_EQ(bus.dialogs.size(), 1u);
        EXPECT_EQ(bus.dialogs[0].title, "Really Quit?");
        EXPECT_EQ(bus.dialogs[0].text, "Are you sure you want to quit " + CMainWindow::ApplicationName() +
                                           "?\n\nA tool is still running: Granulometry. Yes cancels the run and "
                                           "quits; No lets it run on.");
        if (c.answer == QMessageBox::No) {
            // Leaves time for an unwanted cancel to take effect: the tool looks every 2 ms, so 50
            // ms cover many looks.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(tool.cancelled);
            EXPECT_TRUE(thread.IsRunning());
            EXPECT_FALSE(main.Quitting());
            EXPECT_FALSE(closed);
            // After a No the tool still runs, and without this cancel the Wait() below would not
            // return.
            WB::CToolThread::CancelAll();
        } else {
            // The two ways report a Yes differently: close() returns true, while the quit action
            // sets the quitting flag.
            EXPECT_TRUE(c.close ? closed : main.Quitting());
            // The cancel reaches the tool's thread with a delay, so the test allows 2500 rounds of
            // 2 ms, about five seconds, before it takes the cancel as missing.
            for (int i = 0; i < 2500 && !tool.cancelled; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_TRUE(tool.cancelled) << "the run goes on after the Yes";
            WB::CToolThread::CancelAll();  // (so that a failure here does not hang)
        }
        // The thread uses the tool by pointer, so it must have ended before both go out of scope
        // at the end of the round.
        thread.Wait();
        EXPECT_TRUE(tool.cancelled);
        // Takes out what the run and the window have posted before the bus of this round goes
        // away.
        bus.Pump();
        main.Window()->hide();
    }

    // Ctrl+Q in the activity dialog posts the quit action; Ctrl+S there
    // stays the dialog's.
    Bus bus;
    CRecorder recorder;
    bus.Add(&recorder);
    CMainWindow main;
    CValueMap params;
    params.SetEntry(CValue_Key("menubar"),
                    Vector({Menu("&File", {Item("Save", "save", "s"), Item("Quit", "quit", "q")})}));
    main.Init(nullptr, params);
    bus.Pump();
    main.Window()->show();
    WB::CActivityDialog activity(nullptr, nullptr, true, "Please wait", nullptr);
    activity.show();
    QPushButton* cancel = activity.findChild<QPushButton*>("cancel");
    ASSERT_NE(cancel, nullptr);
    // "save" is bound to this key by the menu bar above. The empty bus thus shows that the dialog
    // kept the key, not that the key had no action.
    QTest::keyClick(cancel, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(bus.Pump().empty());
    QTest::keyClick(cancel, Qt::Key_Q, Qt::ControlModifier);
    // The key only posts the action. The question itself would follow when the message reaches the
    // window, which is not on the bus here, so no dialog opens.
    EXPECT_EQ(bus.Pump(), std::vector<std::string>{"ON_ACTION"});
    EXPECT_EQ(recorder.seen.back(), "ON_ACTION quit");
    activity.hide();
    main.Window()->hide();
}

TEST(MainWindow, QuitIsAskedThroughTheDialogHookAndShutdownIsNot) {
    Bus bus;
    CMainWindow main;
    main.Init(nullptr, CValueMap());
    bus.Pump();
    bus.dialogAnswer = QMessageBox::No;
    main.UpdateParameters(Envelope(WB::ON_ACTION, new CValueString("quit")));
    ASSERT_EQ(bus.dialogs.size(), 1u);
    EXPECT_EQ(bus.dialogs[0].title, "Really Quit?");
    EXPECT_EQ(bus.dialogs[0].text, "Are you sure you want to quit " + CMainWindow::ApplicationName() + "?");
    EXPECT_FALSE(main.Quitting());
    // Closing the window asks too; No keeps it open.
    main.Window()->show();
    EXPECT_FALSE(main.Window()->close());
    EXPECT_EQ(bus.dialogs.size(), 2u);
    main.UpdateParameters(Envelope(WB::ON_ACTION, new CValueString("other")));
    // Still two dialogs: an action other than "quit" must not ask.
    EXPECT_EQ(bus.dialogs.size(), 2u);
    bus.dialogAnswer = QMessageBox::Yes;
    main.UpdateParameters(Envelope(WB::ON_ACTION, new CValueString("quit")));
    EXPECT_TRUE(main.Quitting());

    // A second window is needed because the first is already quitting, so its flag could not show
    // what SHUTDOWN does.
    CMainWindow other;
    other.Init(nullptr, CValueMap());
    bus.Pump();
    CValueMap shutdown;  // no "data"
    shutdown.SetEntry(CValue_Key("id"), new CValueLong(WB::MessageId(WB::SHUTDOWN)));
    other.UpdateParameters(shutdown);
    EXPECT_TRUE(other.Quitting());
    // The three are the quit action and the close answered with No, and the quit action answered
    // with Yes. SHUTDOWN has added none.
    EXPECT_EQ(bus.dialogs.size(), 3u);
}

TEST(MainWindow, ChildrenAreEmbeddedAndTheirFailuresWrapped) {
    Bus bus;
    CMainWindow main;
    CValueMap params;
    // This text turns up as the window's name in the wrapped failure below, in front of "::".
    params.SetEntry(CValue_Key("plugin"), new CValueString("main"));
    // The pointer is kept beside the map that holds the entry, so that the test can look after
    // Init at what the window wrote into it.
    auto* central = new CValueMap();
    central->SetEntry(CValue_Key("plugin"), new CValueString("wigpak_workbench::Workspace"));
    params.SetEntry(CValue_Key("central widget"), central);
    auto* dock = new CValueMap();
    dock->SetEntry(CValue_Key("plugin"), new CValueString("wigpak_workbench::Navigator"));
    dock->SetEntry(CValue_Key("docking edge"), new CValueString("center"));
    dock->SetEntry(CValue_Key("caption"), new CValueString("Views"));
    auto* buttons = new CValueMap();
    buttons->SetEntry(CValue_Key("plugin"), new CValueString("wigpak_shell::Buttons"));
    buttons->SetEntry(CValue_Key("docking edge"), new CValueString("left"));
    params.SetEntry(CValue_Key("dock windows"), Vector({dock, buttons}));
    auto* status = new CValueMap();
    status->SetEntry(CValue_Key("plugin"), new CValueString("wigpak_workbench::ViewStack"));
    params.SetEntry(CValue_Key("statusbar"), Vector({status}));
    main.Init(nullptr, params);
    EXPECT_TRUE(Logged(bus, "Statusbar widget wigpak_workbench::ViewStack loaded."));
    EXPECT_NE(main.Window()->statusBar()->findChild<QStackedWidget*>(), nullptr);
    // The entry maps received "parent" and "name".
    EXPECT_EQ(std::string(central->Entry(CValue_Key("name"), true)->String().Str()), "wigpak_workbench::Workspace");
    EXPECT_TRUE(Logged(bus, "Central widget wigpak_workbench::Workspace loaded."));
    EXPECT_TRUE(Logged(bus, "Dockwindow wigpak_workbench::Navigator loaded."));
    auto docks = main.Window()->findChildren<QDockWidget*>();
    ASSERT_EQ(docks.size(), 2);
    // The docks are found in the order of the "dock windows" entry: the navigator first, the
    // button panel second.
    EXPECT_EQ(docks[0]->windowTitle(), "Views");
    EXPECT_TRUE(docks[0]->isFloating()) << "an unknown edge starts torn off";
    // The button panel turns to a column at a vertical edge.
    auto* box = main.Window()->findChild<GroupBoxReorientable*>();
    ASSERT_NE(box, nullptr);
    // Emits Qt's own signal by hand, as if the dock had been moved to the left edge. The window
    // has to pass the change on to the panel inside.
    emit docks[1]->dockLocationChanged(Qt::LeftDockWidgetArea);
    EXPECT_EQ(box->Orientation(), Qt::Vertical);

    // A view payload of the wrong type fails in the navigator and is wrapped.
    try {
        // The child expects a pointer to a view under "data" and gets a string. Its exception must
        // leave the window in wrapped form, with the container's function in front.
        main.UpdateParameters(Envelope(WB::NEW_VIEW, new CValueString("no view")));
        ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
        // rfind with position 0 can match only at the very start, so this is a prefix test. What
        // follows the arrow is the inner function, which the test leaves open.
        EXPECT_EQ(std::string(e.Entry("Function")->String().Str()).rfind("CMainWindow::UpdateParameters -> ", 0), 0u)
            << e.FormattedWhat();
        EXPECT_EQ(std::string(e.Entry("Instance")->String().Str()).rfind("main::", 0), 0u);
    }

    // A child entry without "plugin" fails with the map's missing-entry text.
    CMainWindow broken;
    CValueMap bad;
    bad.SetEntry(CValue_Key("central widget"), new CValueMap());
    try {
        broken.Init(nullptr, bad);
        ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
        EXPECT_NE(std::string(e.what()).find("No entry found for key 'plugin'."), std::string::npos) << e.what();
    }
}

TEST(BroadcastFailures, NameTheChildAndTheContainer) {
    // The child only supplies the name "kid". The failures come from the lambdas passed to
    // ServeChild, which stand in for a failing broadcast.
    struct CThrower : CPluginBase {
        void GetPluginSetup(CValueMap& s) override { s.SetEntry(CValue_Key("PluginName"), new CValueString("kid")); }
    } child;
    try {
        ServeChild("CTabContainer::UpdateParameters", "tabs", &child, [] { throw std::runtime_error("bad"); });
    } catch (const CException& e) {
        EXPECT_EQ(std::string(e.Entry("What")->String().Str()), "STL-EXCEPTION bad");
        // For a standard exception the instance is the child's name alone, without the container's
        // name in front.
        EXPECT_EQ(std::string(e.Entry("Instance")->String().Str()), "kid");
    }
    try {
        // The inner instance is empty, so the child's name takes its place and gives "box::kid". A
        // filled one is kept instead: a window named "main" around this box would turn "box::kid"
        // into "main::box::kid", so the path grows with each container.
        ServeChild("CToolBox::UpdateParameters", "box", &child, [] { throw CException("Inner::F", "oops", ""); });
    } catch (const CException& e) {
        EXPECT_EQ(std::string(e.Entry("Function")->String().Str()), "CToolBox::UpdateParameters -> Inner::F");
        EXPECT_EQ(std::string(e.Entry("Instance")->String().Str()), "box::kid");
    }
    try {
        // An int is neither a CException nor a std::exception and so reaches the last handler,
        // which can only give a fixed text.
        ServeChild("CMainWindow::UpdateParameters", "main", &child, [] { throw 5; });
    } catch (const CException& e) {
        EXPECT_EQ(std::string(e.Entry("What")->String().Str()), "UNKNOWN EXCEPTION! Someone has done mischief!");
    }
}

TEST(Containers, TabsAndToolBoxPagesFromPlugins) {
    Bus bus;
    // Both containers are used through their common base class and read the same settings, even
    // the key "tabs" for the toolbox. One set of expectations therefore serves for both.
    for (const char* kind : {"tabs", "toolbox"}) {
        std::unique_ptr<CPageContainer> c;
        if (std::string(kind) == "tabs") c = std::make_unique<CTabContainer>();
        else c = std::make_unique<CToolBox>();
        CValueMap params;
        params.SetEntry(CValue_Key("name"), new CValueString(kind));
        auto* nav = new CValueMap();
        nav->SetEntry(CValue_Key("plugin"), new CValueString("wigpak_workbench::Navigator"));
        auto* stack = new CValueMap();
        stack->SetEntry(CValue_Key("plugin"), new CValueString("wigpak_workbench::ViewStack"));
        stack->SetEntry(CValue_Key("label"), new CValueString("Stack"));
        auto* missing = new CValueMap();
        missing->SetEntry(CValue_Key("plugin"), new CValueString("wigpak_shell::NoSuchPage"));
        // The unknown plug-in comes last on purpose, so that two pages are already built when Init
        // throws.
        params.SetEntry(CValue_Key("tabs"), Vector({nav, stack, missing}));
        EXPECT_THROW(c->Init(nullptr, params), CException) << "an unknown page ends Init";
        EXPECT_EQ(c->PageCount(), 2u) << "the pages before it stay";
        EXPECT_TRUE(Logged(bus, "Tab wigpak_workbench::Navigator loaded."));
        if (auto* tabs = qobject_cast<QTabWidget*>(c->PageWidget())) {
            // Without a "label" the plug-in's name becomes the title of the page.
            EXPECT_EQ(tabs->tabText(0), "wigpak_workbench::Navigator");
            EXPECT_EQ(tabs->tabText(1), "Stack");
        } else {
            auto* box = qobject_cast<QToolBox*>(c->PageWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->itemText(1), "Stack");
        }
        CValueMap setup;
        c->GetPluginSetup(setup);
        // The toolbox reports the same subtype as the tabs, so the subtype cannot tell the two
        // apart.
        EXPECT_EQ(std::string(setup.Entry(CValue_Key("PluginSubType"), true)->String().Str()), "TabDisplay");
    }
}

TEST(Buttons, PostActionsFollowControlsAndRefuseARepeatedAction) {
    Bus bus;
    CRecorder recorder;
    bus.Add(&recorder);
    CButtons panel;
    CValueMap params;
    params.SetEntry(CValue_Key("name"), new CValueString("panel"));
    auto* a = Item("Make", "make", nullptr, true);
    auto* b = Item("Close", "close");
    params.SetEntry(CValue_Key("buttons"), Vector({a, b}));
    panel.Init(nullptr, params);
    EXPECT_TRUE(panel.Button("make")->isEnabled());
    EXPECT_FALSE(panel.Button("close")->isEnabled());
    // "other" has no button in this panel and must be passed over. "make" is not named in the
    // message.
    panel.UpdateParameters(Envelope(WB::UPDATE_CONTROLS, Controls({{"close", true}, {"other", false}})));
    EXPECT_TRUE(panel.Button("close")->isEnabled());
    panel.UpdateParameters(Envelope(WB::TOGGLE_CONTROLS, Controls({{"close", false}})));
    // The toggle message carried false for "close". The button must stay enabled, because only
    // UPDATE_CONTROLS decides that.
    EXPECT_TRUE(panel.Button("close")->isEnabled());
    // This needs the button enabled by the message above, since click() does nothing on a disabled
    // button.
    panel.Button("close")->click();
    EXPECT_EQ(bus.Pump(), std::vector<std::string>{"ON_ACTION"});
    EXPECT_EQ(recorder.seen.back(), "ON_ACTION close");
    CValueMap setup;
    panel.GetPluginSetup(setup);
    EXPECT_TRUE(setup.Entry(CValue_Key("supports reorientation on re-docking"), true)->Bool());

    CButtons twice;
    CValueMap again;
    again.SetEntry(CValue_Key("name"), new CValueString("twice"));
    again.SetEntry(CValue_Key("buttons"), Vector({Item("A", "same"), Item("B", "same")}));
    try {
        twice.Init(nullptr, again);
        ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
        EXPECT_EQ(std::string(e.Entry("What")->String().Str()), "Action same already defined.");
        EXPECT_EQ(std::string(e.Entry("Function")->String().Str()), "CButtons::Init");
    }
    // The first button with the action was registered before the second one was refused, and it
    // stays after the exception.
    EXPECT_NE(twice.Button("same"), nullptr);
}

TEST(AboutDialog, ShowsApplicationVersionBuildAndPluginPages) {
    // The registry is shared by the whole process. The entries set here are removed at the end so
    // that later tests do not see them.
    CRegistry& registry = CRegistry::Obj();
    registry.SetEntry(CValue_Path("main/application"), new CValueString("Demo"));
    registry.SetEntry(CValue_Path("main/version"), new CValueString("2.1"));
    // The path checks two things at once: "%HOME%" is replaced by the environment variable, and a
    // file that cannot be read leads to a text in the box instead of a failure.
    registry.SetEntry(CValue_Path("main/thirdparty-license"), new CValueString("%HOME%/no/such/licence.txt"));
    // The constructor itself prints the version line, so the capture has to begin before the
    // dialog is built.
    testing::internal::CaptureStdout();
    CAboutDialog dialog(nullptr, "aboutdialog", true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dialog.windowTitle(), "About Demo");
    EXPECT_TRUE(dialog.m_VersionLabel->text().startsWith("Version: Demo 2.1, build: "));
    EXPECT_TRUE(dialog.m_VersionLabel->text().contains(", linux64"));
    EXPECT_EQ(out.rfind("version info: Demo 2.1, build: ", 0), 0u) << out;
    EXPECT_TRUE(dialog.m_ThirdpartyBox->toPlainText().startsWith(
        "Unable to read license texts from \"" + QString::fromLocal8Bit(qgetenv("HOME")) + "/no/such/licence.txt\"."));
    EXPECT_GE(dialog.width(), 542);
    EXPECT_GE(dialog.height(), 650);
    EXPECT_EQ(dialog.m_TabWidget->count(), 3);

    CValueMap setups;
    auto* first = new CValueMap();
    first->SetEntry(CValue_Key("PluginName"), new CValueString("MainWindow"));
    first->SetEntry(CValue_Key("Version"), new CValueString("version 1.0.0"));
    setups.SetEntry(CValue_Key(0), first);
    // A setup without any entries: its line on the page is then just the index, "1".
    setups.SetEntry(CValue_Key(1), new CValueMap());
    dialog.AddPluginPage(&setups);
    dialog.AddPluginPage(nullptr);
    dialog.AddPluginPage(&setups);
    // Three pages from the start plus two: the call with null adds none, while the same setups
    // given twice add a page each time.
    ASSERT_EQ(dialog.m_TabWidget->count(), 5);
    // The first three pages have the indices 0 to 2, so the first added one is at 3.
    EXPECT_EQ(dialog.m_TabWidget->tabText(3), "Plugins (experimental)");
    auto* page = qobject_cast<QTextEdit*>(dialog.m_TabWidget->widget(3));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->toPlainText(), "0 -- 'MainWindow' version 1.0.0\n1\n");
    dialog.m_TabWidget->setCurrentIndex(0);
    dialog.grab().save("shell_about_dialog.png", "PNG");  // for a person to look at
    registry.RemoveEntry(CValue_Path("main/application"));
    registry.RemoveEntry(CValue_Path("main/version"));
    registry.RemoveEntry(CValue_Path("main/thirdparty-license"));
}

TEST(MainWindow, HelpWithoutTheHelpViewerSaysSoClearly) {
    Bus bus;
    CMainWindow main;
    CValueMap params;
    // With a path that cannot exist, the outcome does not depend on whether a help viewer is
    // installed on the machine.
    params.SetEntry(CValue_Key("HelpAssistantPath"), new CValueString("/no/such/dir/assistant"));
    main.Init(nullptr, params);
    QAction* assistant = nullptr;
    for (QAction* a : main.HelpMenu()->actions())
        if (a->text() == "Help Assistant") assistant = a;
    ASSERT_NE(assistant, nullptr);
    assistant->trigger();
    ASSERT_EQ(bus.dialogs.size(), 1u);
    EXPECT_EQ(bus.dialogs[0].title, "Help Assistant");
    // Only this sentence is required; the dialog may say more around it.
    EXPECT_NE(bus.dialogs[0].text.find("The help viewer (Qt Assistant) is not installed."), std::string::npos);
    // Nothing was pumped after Init, so its REQUEST_SETUPS is still waiting and must be the only
    // message.
    EXPECT_TRUE(bus.Pump() == std::vector<std::string>{"REQUEST_SETUPS"}) << "help posts no action";
}
