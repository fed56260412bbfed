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
//                             dialog is accepted
//   "timeout ms"  records "TIMEOUT" and ends the event loop with 3
// A step is over when no tool runs, no dialog is open and no message came for
// a while; then the driver records the documents, the windows and the active
// window. After the last step it sends SHUTDOWN.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"

class QDialog;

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
    };
    using Clock = std::chrono::steady_clock;

    void Record(const std::string& line);
    void RunStep();
    void Poll();
    void Finish();
    void ShutDown();
    int Answer(QDialog& dialog);

    std::string m_trace, m_shot;
    std::vector<StStep> m_steps;
    std::size_t m_current = 0;
    bool m_started = false, m_inStep = false, m_triggered = false;
    int m_running = 0;  // tool runs between ACTIVITY_START and ACTIVITY_STOP
    int m_documents = 0;
    std::map<std::string, int> m_asked;  // questions of the current step and how often they came
    Clock::time_point m_stepStart, m_lastMessage, m_lastPoll;
};

}  // namespace TELV::WalkTest
