// SIGTERM, SIGINT and SIGHUP end the workbench the way its last window
// closing does: the event loop returns and the program shuts down in order
// (the shut-down banner, the registry stored, the plug-ins freed, the log
// closed).
#pragma once

namespace TELV::Viewer {

// While it exists, SIGTERM, SIGINT and SIGHUP end the GUI thread's event
// loops (a modal dialog's too) with the exit code 128 + the signal's number.
// The handler itself only writes the signal's number into a pipe, which is
// all a handler may safely do; a socket notifier on the other end of the
// pipe ends the loop in the GUI thread. A SIGINT is then reported as
// "CTRL+C detected" on the standard error stream (in the log once the
// streams are redirected). The first of these signals also gives all three
// their default action back, so that a second one ends the process at once,
// should the shut-down hang. Destruction puts the earlier handlers back
// (those that no signal replaced). Make it in the GUI thread while the
// application object exists, right before its event loop runs: a signal that
// comes earlier or later takes its ordinary course.
class CQuitOnSignals {
public:
    CQuitOnSignals();
    ~CQuitOnSignals();
    CQuitOnSignals(const CQuitOnSignals&) = delete;
    CQuitOnSignals& operator=(const CQuitOnSignals&) = delete;

    // Whether the handlers are in place (false when no pipe could be made:
    // the signals then keep their ordinary course).
    bool Installed() const;

private:
    struct StState;
    StState* m_pState;
};

}  // namespace TELV::Viewer
