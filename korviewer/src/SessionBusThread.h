// Qt's session bus thread, ended before the program ends.
#pragma once

#include <chrono>

class QThread;

namespace TELV::Viewer {

// The X11 platform's accessibility bridge talks to the session bus through a
// thread of Qt's that runs until Qt's D-Bus library is torn down at exit.
// Qt's threads are detached: the wait at that teardown returns before the
// thread has let go of its thread data, and the leak check of the sanitizer
// build, which may come first, reports that data as lost. The viewer ends the
// thread itself once every application object is gone and waits until the
// thread's exit handlers have run.
class CSessionBusThread {
public:
    CSessionBusThread() = default;
    CSessionBusThread(const CSessionBusThread&) = delete;
    CSessionBusThread& operator=(const CSessionBusThread&) = delete;
    // End(), waiting at most kLimit.
    ~CSessionBusThread();

    static constexpr std::chrono::milliseconds kLimit{10000};

    // Finds the thread (starting it, as the bridge would) on the X11
    // platform; call while the application object exists.
    void Find();
    // Ends the thread found and waits, at most `limit`, until its exit
    // handlers have run. True when they have, or when there is no thread.
    // Nothing may talk to the session bus afterwards.
    bool End(std::chrono::milliseconds limit);

private:
    QThread* m_pThread = nullptr;
};

}  // namespace TELV::Viewer
