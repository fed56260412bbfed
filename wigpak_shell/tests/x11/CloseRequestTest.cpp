// The main window on the X display: the window manager's close button (a
// WM_DELETE_WINDOW request through the X server) while a tool runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>

#include "SendCloseRequest.h"
#include "WorkbenchBus.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "telvtest/RequireDisplay.h"
#include "wigpak_shell/CMainWindow.h"
#include "wigpak_workbench/CActivityDialogPlugin.h"
#include "wigpak_workbench/CToolboxPlugin.h"

using namespace WorkbenchTests;
using namespace TELV::Shell;

namespace {

// A tool that runs until its run is cancelled (as a long filter does).
class CUntilCancelledTool : public CPluginBase {
public:
    void GetPluginSetup(CValueMap&) override {}
    using CPluginBase::Init;
    void Init(const void*, const CValueMap&) override {}
    void DeleteData() override {}
    void UpdateParameters(const CValueMap&) override {}
    void GetData(CValueMap& data) override {
        IProgress* progress = UnwrapPointer<IProgress>(data.Entry(CValue_Key("progress"), true));
        while (!progress->IsCanceled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        cancelled = true;
    }
    std::atomic<bool> cancelled{false};
};

// Cancels the run and waits for its thread when a case ends, also when one of
// its assertions fails.
struct StopRun {
    WB::CToolThread& thread;
    ~StopRun() {
        WB::CToolThread::CancelAll();
        thread.Wait();
    }
};

// Lets the application and the bus run for up to ms milliseconds, until
// `done` holds; answers whether it did.
template <class Done>
bool RunUntil(Bus& bus, int ms, Done done) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        bus.Pump();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace

// The close button of the main window while a tool runs asks the quit
// question with the tool named, also while the run's activity dialog (modal)
// blocks the window: Yes cancels the run and quits, No lets it run on. Only
// one question comes without the dialog (the window's own close event), and
// another modal dialog keeps the request from the window as before.
TEST(MainWindowOnX11, TheCloseButtonWhileAToolRunsAsksToCancelTheRun) {
    TELV_REQUIRE_DISPLAY(QGuiApplication::platformName() == QLatin1String("xcb"));
    enum class Blocker { ActivityDialog, None, OtherDialog };
    struct Case {
        const char* how;
        Blocker blocker;
        int answer;
    };
    const Case cases[] = {{"activity dialog open, No", Blocker::ActivityDialog, QMessageBox::No},
                          {"activity dialog open, Yes", Blocker::ActivityDialog, QMessageBox::Yes},
                          {"no dialog, Yes", Blocker::None, QMessageBox::Yes},
                          {"another modal dialog open", Blocker::OtherDialog, QMessageBox::Yes}};
    const std::string question = "Are you sure you want to quit " + CMainWindow::ApplicationName() +
                                 "?\n\nA tool is still running: Granulometry. Yes cancels the run and quits; "
                                 "No lets it run on.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Bus bus;
        CMainWindow main;
        bus.Add(&main);
        main.Init(nullptr, CValueMap());
        bus.Pump();
        CUntilCancelledTool tool;
        WB::CToolThread thread(&tool, "granulometry");
        thread.SetName("Granulometry");
        ASSERT_TRUE(thread.Create());
        StopRun stop{thread};
        for (int i = 0; i < 500 && WB::CToolThread::RunningNames().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(WB::CToolThread::RunningNames(), std::vector<std::string>{"Granulometry"});
        bus.dialogAnswer = c.answer;
        QMainWindow* window = main.Window();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

        // Both over the main window, as the workbench shows its activity dialog.
        WB::CActivityDialog activity(window, nullptr, true, "Please wait", nullptr);
        QDialog other(window);
        other.setWindowTitle(QStringLiteral("Options"));
        other.setModal(true);
        QDialog* blocker = c.blocker == Blocker::ActivityDialog ? &activity
                           : c.blocker == Blocker::OtherDialog  ? static_cast<QDialog*>(&other)
                                                                : nullptr;
        if (blocker) {
            blocker->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(blocker));
            ASSERT_EQ(QApplication::activeModalWidget(), blocker);
        }

        ASSERT_TRUE(ShellX11Tests::SendCloseRequest(window->winId()));
        // A dropped request gives nothing to wait for: half a second for it.
        const int wait = c.blocker == Blocker::OtherDialog ? 500 : 5000;
        const bool asked = RunUntil(bus, wait, [&] { return !bus.dialogs.empty(); });
        // Long enough for a second question or a late one to come.
        RunUntil(bus, 300, [] { return false; });
        if (c.blocker == Blocker::OtherDialog) {
            EXPECT_FALSE(asked);
            EXPECT_TRUE(bus.dialogs.empty());
            EXPECT_TRUE(window->isVisible());
            EXPECT_FALSE(main.Quitting());
        } else {
            ASSERT_TRUE(asked) << "the close button did nothing";
            ASSERT_EQ(bus.dialogs.size(), 1u);
            EXPECT_EQ(bus.dialogs[0].title, "Really Quit?");
            EXPECT_EQ(bus.dialogs[0].text, question);
        }
        if (c.answer == QMessageBox::No || c.blocker == Blocker::OtherDialog) {
            EXPECT_FALSE(tool.cancelled);
            EXPECT_TRUE(thread.IsRunning());
            EXPECT_FALSE(main.Quitting());
            EXPECT_TRUE(window->isVisible());
        } else {
            // With the dialog the quit action ends the application; without,
            // the window's own close event closes it.
            if (c.blocker == Blocker::ActivityDialog) EXPECT_TRUE(main.Quitting());
            else EXPECT_FALSE(window->isVisible());
            for (int i = 0; i < 2500 && !tool.cancelled; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_TRUE(tool.cancelled) << "the run goes on after the Yes";
        }
        if (blocker) blocker->hide();
        bus.Pump();
        window->hide();
    }
}
