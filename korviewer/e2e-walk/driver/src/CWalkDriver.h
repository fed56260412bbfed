// A daemon that walks the menus of a running workbench, one step after the
// other, and records what each step left behind. Settings:
//   "trace"       a file; one line per fact ("STEP", "CHOOSE", "DIALOG", "STATE")
//   "screenshot"  a PNG path prefix: "<prefix>-<nn>-<action>.png" after each step
//                 that started something (a disabled entry gets none)
//   "steps"       a vector of maps, run in order:
//                   "action"  the action whose menu item is triggered
//                   "files"   vector of paths that the file chooser answers, one
//                             per question; an exhausted list cancels
//                   "answers" vector of button texts that answer the dialogs of
//                             the step in order; without one a message box is
//                             answered with its default button, any other
//                             dialog is accepted; "check:<name>",
//                             "text:<name>=<value>", "combo:<name>=<text>" and
//                             "spin:<name>=<number>" fill a form's fields,
//                             "keys:<name>=<text>" types the text key by
//                             key over a line edit's or spin box's text
//                             ("KEYS n <name>=<shown>"),
//                             "label:<name>" records a label's text
//                             before the button; "shot:<name>" saves a
//                             picture of the dialog as
//                             "<prefix>-<nn>-<name>.png" ("SHOT n <path>");
//                             "sweep:<t1>|<t2>|..." types each text into each
//                             numeric field in turn and presses Ok, answering
//                             what that brings up with its default button
//                             ("SWEEP n <title> | <field>=<text> shown=<as
//                             typed> after=<after Ok> accepted=<0|1>
//                             refusal=<the message>"; pictures of the first
//                             text typed and of its refusal as
//                             "<prefix>-<nn>-sweep-typed.png" and
//                             "...-sweep-refusal.png"); "max+1" is one past
//                             the field's maximum; a text the dialog takes
//                             ends the sweep and the tool runs with it, the
//                             step runs again and the sweep goes on after
//                             it ("AGAIN n"; "SWEEP n <title> | done
//                             fields=<n>")
//   "timeout ms"  records "TIMEOUT" and ends the event loop with 3
// At its start the driver records the pace of the machine and build, the CPU
// time of a fixed voxel walk ("PACE us=<microseconds>"); after the last step
// "DONE ran=<ms> waited=<ms>": the time the GUI thread ran and waited for a
// CPU from the first step on.
// An action may also name what a user does besides picking a menu entry:
//   "key:<letter>"     presses Control and the letter in the main window
//   "post:<action>"    posts ON_ACTION for an action that has no menu entry
//   "close-main"       closes the main window as its title bar button does
//   "viewer:<button>"  clicks a tool button of the active slice viewer whose
//                      tooltip holds the text ("upper-right", "all four")
//   "item:<name>"      triggers the menu entry of that object name
//                      ("help assistant")
//   "wait:<ms>"        lets the step last at least that long
//   "page:<title>"     opens the page of that title of a visible tool box
//   "radio:<text>"     clicks the radio button of that text (the slice
//                      viewer's controls)
// A step may say "cancel" = true: at the first progress report of its tool
// run the driver records the activity dialog ("PROGRESS n tool=<name>
// bar=<0|1> value=<percent>"), clicks its cancel button and saves a
// screenshot ("<prefix>-<nn>-progress.png"); when the run has ended it records
// "CANCELLED n after=<ms from the click to the run's end> updates=<progress
// reports that still came> last=<the last percentage reported>
// waited=<ms>"; "after" leaves out the time the run's thread (the one that
// ran the most since the click) waited for a CPU, which "waited" reports;
// "cpu=<ms>" is the time that thread ran since the click (the GUI thread's
// from after the click and its picture) and "before=<ms>" what it ran from
// the run's start to the click: a loaded machine stretches neither. A run
// that ends between the report that asks for the click and the click
// records "ENDED n rest=<ms from that report> cpu=<ms its busiest thread
// ran since>".
// With "cancel with" = "escape" it presses Escape on the dialog instead of
// the button, with "close" it closes the dialog's window; then it records
// "ASKED n with=<button|escape|close> visible=<0|1>" (whether the dialog
// stayed up). With "cancel at ms" = t it cancels once the run has run t ms,
// reported or not; with "cancel at percent" = p at the first report of p %
// or more. After "waited" the "CANCELLED" line has "at=<ms from the run's
// start to the click> clicked=<the last percentage before it>", then "cpu"
// and "before". A step with "unless documents" = n is left out ("STEP n
// <action> skipped") while n documents are open.
// And a step may say "look" = true: after it, the driver records each slice
// drawer of the active viewer as the screen shows it ("DRAWER n <name>
// visible=<0|1> size=WxH max=<grey> mean=<grey>") and saves a screenshot of
// the whole screen. After each step the driver records the programs that the
// workbench started ("CHILD n <command line>").
// While a tool runs in its thread the driver measures the event loop (the
// longest pause between two ticks of a 20 ms timer, "RUN n gap=<ms>
// took=<ms> waited=<ms> back=<times the bar went back> cpu=<ms the busiest
// thread ran>"), and half a second into the run records the activity dialog
// ("ACTIVITY n visible=<0|1> text=<message>"), opens the File menu and records how long it took to show ("MENU n shown=<0|1> after
// <ms>ms waited=<ms>ms"), and saves a screenshot of the whole screen
// ("<prefix>-<nn>-running.png"). Pauses and the menu's time leave out the
// time the GUI thread waited for a CPU (the kernel's scheduler statistics),
// which "waited" reports: on a loaded machine they stay what the workbench
// itself made them.
// A step is over when no tool runs, no dialog is open, no message came for a
// while and a message of the driver's own, sent after the last one seen,
// came back with no other before it (every message that the step's action
// sent has been delivered, however late the bus runs); then the driver
// records the documents, the windows and the active window. After the last
// step it sends SHUTDOWN.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class QDialog;
class QWidget;

namespace TELV::WalkTest {

class CWalkDriver : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;

private:
    struct StStep {
        std::string action;
        std::deque<std::string> files, answers;
        bool look = false;
        bool cancel = false;
        std::string cancelWith;  // "", "escape" or "close"
        long cancelAtMs = 0;     // > 0: cancel this long into the run instead of at its first report
        int cancelAtPercent = 0;  // cancel at the first report of at least this percentage
        int unlessDocuments = -1;  // >= 0: left out when this many documents are open
    };
    using Clock = std::chrono::steady_clock;

    void Record(const std::string& line);
    void RunStep();
    void Poll();
    void Finish();
    void ShutDown();
    int Answer(QDialog& dialog);
    // The "sweep:" answer; true when a text closed the dialog before the end.
    // Where each dialog's sweep (by title) goes on, and the answers the step
    // runs again with ("AGAIN n").
    bool Sweep(QDialog& dialog, const QStringList& texts);
    std::map<std::string, std::size_t> m_swept;
    bool m_sweeping = false;
    QString m_sweepMessage;
    std::string m_sweepShot;  // "<prefix>-<nn>-sweep": the pictures of the first text typed and its refusal
    std::vector<std::string> m_again;
    int m_nAgain = 0;
    std::map<std::string, QString> m_sweepOriginal;  // "<title>#<field>": the field's text before the sweep
    std::set<std::string> m_crossed;  // dialogs whose fields were typed into across each other
    std::string m_sweepWindow;                       // the window whose document the sweep's tool runs on
    void RunAgain();                                 // the step again, once its menu entry is enabled
    Clock::time_point m_againAt;
    bool Gesture(const std::string& action);
    // The gestures of Gesture that take more than a line.
    void KeyGesture(const QString& a, const std::string& action, const std::string& n, QWidget* main);
    void MenuGesture(const QString& a, const std::string& action, const std::string& n, QWidget* main);
    void ViewerGesture(const QString& a, const std::string& action, const std::string& n, QWidget* main);
    void PageGesture(const QString& a, const std::string& action, const std::string& n, QWidget* main);
    void RadioGesture(const QString& a, const std::string& action, const std::string& n, QWidget* main);
    void Look(const std::string& n);
    void RunStarted();
    void RunTick();
    // Takes the pause since the last tick into the longest one.
    void TickGap(Clock::time_point now);
    void ScreenShot(const std::string& suffix);
    void CancelRun();

    std::string m_trace, m_shot;
    std::vector<StStep> m_steps;
    std::size_t m_current = 0;
    bool m_started = false, m_inStep = false, m_triggered = false;
    // The GUI thread's ns running and waiting for a CPU when the walk began.
    std::pair<std::int64_t, std::int64_t> m_walkStartNs{0, 0};
    int m_running = 0;  // tool runs between ACTIVITY_START and ACTIVITY_STOP
    int m_documents = 0;
    std::map<std::string, int> m_asked;  // questions of the current step and how often they came
    Clock::time_point m_stepStart, m_lastMessage, m_lastPoll;
    // The tool run being watched: its start, the last tick and the longest pause.
    Clock::time_point m_runStart, m_lastTick;
    long m_longestGap = 0;
    long m_waitedInRun = 0;        // ms the GUI thread waited for a CPU during the run
    std::int64_t m_lastWaitNs = 0;  // its run-queue wait at the last tick
    // The fence of the step's polls: on its way, no other message since it
    // left, and back with none (the bus delivered all that was sent before).
    bool m_fenceOut = false, m_fenceClean = false, m_busDrained = false;
    bool m_watching = false, m_runLooked = false;
    std::chrono::milliseconds m_minStep{0};
    // The cancel of a "cancel" step: asked for, and when the button was clicked.
    bool m_cancelAsked = false, m_cancelDone = false;
    Clock::time_point m_cancelAskedAt;  // the report that asked for the click
    Clock::time_point m_cancelAt;
    int m_nUpdatesAfterCancel = 0;  // progress reports that came after the click
    // Every thread's time running and waiting for a CPU (ns) at the run's
    // start, at the report that asked for the cancel, at the click (the
    // GUI thread's after the click and its picture) and at the run's last
    // tick (a thread that ended keeps its last sample).
    using ThreadTimes = std::map<long, std::pair<std::int64_t, std::int64_t>>;
    ThreadTimes m_threadsAtRunStart, m_threadsAtAsk, m_threadsAtCancel, m_threadsLast;
    int m_nLastPercent = -1;        // the step's last progress report
    int m_nClickedPercent = -1;     // the last report before the cancel click
    int m_nRunPercent = -1;         // the run's last report, and the times it went back
    int m_nBackwards = 0;
};

}  // namespace TELV::WalkTest
