// The quit signals: each ends the event loop (a nested one with it) with
// 128 + its number and leaves the default action for the next one; without
// a signal the earlier handlers come back.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>

#include "korviewer/QuitOnSignals.h"
#include "telvtest/QtApp.h"

using TELV::Viewer::CQuitOnSignals;

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The dispositions of the quit signals, put back when it goes.
class CSavedQuitDispositions {
public:
    CSavedQuitDispositions() {
        for (int i = 0; i < 3; ++i) sigaction(kQuitSignals[i], nullptr, &m_saved[i]);
    }
    ~CSavedQuitDispositions() {
        for (int i = 0; i < 3; ++i) sigaction(kQuitSignals[i], &m_saved[i], nullptr);
    }

private:
    struct sigaction m_saved[3] {};
};

void (*QuitHandlerOf(int signo))(int) {
    struct sigaction current {};
    sigaction(signo, nullptr, &current);
    return current.sa_handler;
}

void IgnoredForTheTest(int) {}

}  // namespace

TEST(QuitOnSignals, EachSignalEndsTheLoopsWithItsNumberAndLeavesTheDefaultAction) {
    telvtest::OffscreenApp("korviewer_tests");
    for (int signo : kQuitSignals) {
        SCOPED_TRACE(signo);
        const CSavedQuitDispositions saved;
        testing::internal::CaptureStderr();
        int result = 0;
        bool nestedLeft = false;
        {
            const CQuitOnSignals quit;
            ASSERT_TRUE(quit.Installed());
            // The signal comes while a nested loop (a modal dialog's) runs.
            QTimer::singleShot(0, [signo, &nestedLeft] {
                QEventLoop nested;
                QTimer::singleShot(0, [signo] { kill(getpid(), signo); });
                QTimer::singleShot(5000, &nested, [&nested] { nested.exit(1); });
                nestedLeft = nested.exec() == 128 + signo;
            });
            QTimer::singleShot(8000, [] { QCoreApplication::exit(7); });  // a safety net only
            result = QCoreApplication::exec();
            // A second signal would take its ordinary course: the process ends.
            for (int s : kQuitSignals) EXPECT_EQ(QuitHandlerOf(s), SIG_DFL) << s;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 128 + signo);
        EXPECT_TRUE(nestedLeft);
        // The default action stays after the object has gone.
        EXPECT_EQ(QuitHandlerOf(signo), SIG_DFL);
        EXPECT_EQ(err.find("CTRL+C detected") != std::string::npos, signo == SIGINT) << err;
    }
}

TEST(QuitOnSignals, WithoutASignalTheEarlierHandlersComeBack) {
    telvtest::OffscreenApp("korviewer_tests");
    const CSavedQuitDispositions saved;
    struct sigaction mine {};
    mine.sa_handler = IgnoredForTheTest;
    sigemptyset(&mine.sa_mask);
    for (int s : kQuitSignals) sigaction(s, &mine, nullptr);
    {
        const CQuitOnSignals quit;
        for (int s : kQuitSignals) EXPECT_NE(QuitHandlerOf(s), IgnoredForTheTest) << s;
        QTimer::singleShot(0, [] { QCoreApplication::exit(5); });
        EXPECT_EQ(QCoreApplication::exec(), 5);
    }
    for (int s : kQuitSignals) EXPECT_EQ(QuitHandlerOf(s), IgnoredForTheTest) << s;
    // A signal now reaches the earlier handler, not a loop.
    kill(getpid(), SIGTERM);
    QCoreApplication::processEvents();
}
