// A daemon that drives a running workbench. Settings:
//   "trace"        a file; one line per step ("STEP ...") and per fact seen
//   "action"       the action to start once the menu enables it (default "make_image")
//   "via"          "menu" (trigger the menu item) or "key" (Ctrl + "key" through QTest::keyClick)
//   "key"          the key letter for "via" = "key" (default "M")
//   "close item"   the text of the menu item whose enabled state is recorded (default "&Close")
//   "screenshot"   a PNG path prefix: "<prefix>-view.png" once the view is active,
//                  "<prefix>-closed.png" after its window was closed
//   "close window" bool: after the first screenshot close the view's MDI window
//   "then action"  an action whose menu item is triggered after the first screenshot
//                  (instead of "close window"); with "then action" = "quit" the
//                  program is expected to end by itself
//   "dialog answer" the button text with which every dialog of the dialog hook is
//                  answered; each is recorded as "DIALOG <title> | <text>"
//   "timeout ms"   records "TIMEOUT" and ends the event loop with 3
// After the last step the driver sends SHUTDOWN.
#pragma once

#include <string>

#include <QDeadlineTimer>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV::ShellTest {

class CDriver : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;

private:
    void Record(const std::string& line);
    void Start();
    void ViewShown();
    void ViewGone();
    void WhenFrameGone(QDeadlineTimer deadline);
    void ShutDown();
    std::string State();

    std::string m_trace, m_action = "make_image", m_via = "menu", m_key = "M", m_closeItem = "&Close", m_shot;
    std::string m_thenAction, m_dialogAnswer;
    bool m_closeWindow = false;
    int m_stage = 0;  // 0 waiting for the action, 1 started, 2 view shown, 3 window closed, 4 done
};

}  // namespace TELV::ShellTest
