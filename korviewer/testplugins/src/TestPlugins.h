// Plug-ins of the main program's end-to-end runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QObject>
#include <QPointer>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"

class QVBoxLayout;

namespace TELV::TestPlugins {

// Appends one line to a trace file (opened for each line, so nothing is lost
// when the process ends abruptly).
void AppendTrace(const std::string& path, const std::string& line);
// Milliseconds since this process started.
long long ProcessUptimeMs();

// A daemon that records every message it receives, one line each
// ("<NAME> <payload summary>"), into the file "trace". Settings:
//   "trace"          the trace file (required)
//   "shutdown on"    an action: an ON_ACTION with it makes the probe send SHUTDOWN
//   "shutdown after" a message name: the first broadcast of it makes the probe
//                    send SHUTDOWN (after the screenshot, when one is asked for)
//   "dialog answer"  the button text with which every modal dialog is answered
//                    (through the dialog hook); each dialog is recorded
//   "flood action"   an action: the probe runs "flood tool" and sends one
//                    ADD_DOCUMENT per document of its output
//   "flood tool"     the tool's plug-in name; "flood count" its "count"
//   "send during"    an action: while handling it the probe sends ON_ACTION
//                    with "<action>:later" and records "SENT LATER"
//   "screenshot"     a PNG path: the main widget is grabbed before SHUTDOWN
//   "click after"    a message name: at its first broadcast the probe presses
//                    the button "click button" of the visible top-level window
//                    that has one (recorded as "CLICKED <text>"), after
//                    grabbing that window into "click screenshot" (a PNG path);
//                    with "click after count" n, at its n-th broadcast
//   "timeout ms"     records "TIMEOUT" and ends the event loop with 3 then
//   "trace freeing"  1: the probe's destructor records "FREED Probe" and
//                    whether the application object still exists
//   "sigterm in report" n: the n-th progress report that a thread other than
//                    the GUI thread sends is stopped while it is being sent
//                    (when it asks for its message id, the communication
//                    thread already found): once an earlier report has been
//                    broadcast, the probe records "SIGTERM IN REPORT", sends SIGTERM to its own process and holds the
//                    report until the program's shut-down has taken the
//                    run-time section ("tmp") out of the registry; then it
//                    records "REPORT GOES ON" and lets the report go on. (The
//                    probe puts a message-id factory of its own, which gives
//                    the ids of the one it replaces, in front of it.)
// On SHUTDOWN it writes a text without a line end to the standard output.
class CProbe : public CPluginBase {
public:
    CProbe();
    ~CProbe() override;
    void GetPluginSetup(CValueMap& setup) override;
    void Init(const void* data, const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;

private:
    class CHoldingIdFactory;
    void Record(const std::string& line);
    std::unique_ptr<CHoldingIdFactory> m_pIdFactory;
    std::string m_trace;
    std::string m_clickAfter, m_clickButton, m_clickScreenshot;
    std::string m_shutdownOn, m_shutdownAfter, m_floodAction, m_floodTool, m_sendDuring, m_screenshot;
    int m_floodCount = 0;
    int m_clickCount = 1;
    bool m_first = true;
    bool m_traceFreeing = false;
    void ShutDown();
};

// The GUI plug-in of the runs: a window that quits the application on
// SHUTDOWN (with or without data) and shows the widget of each NEW_VIEW. The
// window goes with the plug-in.
class CTestWindow : public CPluginBase {
public:
    CTestWindow();
    ~CTestWindow() override;
    void GetPluginSetup(CValueMap& setup) override;
    void Init(const void* data, const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;

private:
    QPointer<QWidget> m_pWindow;
    QVBoxLayout* m_pLayout = nullptr;
};

// A tool: GetData puts "count" (setting or run map, default 1) new documents
// {"label": "test", "content": a 64x48x16 grey ramp} as non-owning pointers
// under "output/documents/add/<i>"; whoever adopts them owns them.
class CMakeImage : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    void Init(const void* data, const CValueMap& params) override;
    bool TestParameters(const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;
    void GetData(CValueMap& data) override;

private:
    int m_count = 1;
    int m_size = 64;
};

// A janitor that adopts the documents of ADD_DOCUMENT (giving each an
// "index"), announces NEW_DOCUMENT and makes a view of each of the first
// "max views" documents with the "views" factories. Once "expect documents"
// are adopted it records "ADOPTED <n>" in "trace" and sends ON_ACTION "done action".
// With "trace freeing" 1 its destructor records "FREED Collector <n> documents"
// and whether the application object still exists.
class CCollector : public CPluginBase {
public:
    CCollector();
    ~CCollector() override;
    void GetPluginSetup(CValueMap& setup) override;
    void Init(const void* data, const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;

private:
    std::vector<std::unique_ptr<CValueMap>> m_documents;
    std::vector<std::unique_ptr<CPluginBase>> m_factories;
    std::vector<std::unique_ptr<CPluginBase>> m_views;
    std::string m_trace, m_doneAction;
    int m_expect = 0;
    int m_maxViews = 3;
    bool m_traceFreeing = false;
};

// A view factory for documents whose "content" holds an image.
class CViewFactory : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    void Init(const void* data, const CValueMap& params) override;
    bool TestParameters(const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;
    void GetData(CValueMap& data) override;

private:
    CValueMap* m_pDocument = nullptr;
};

// A view: a label with the document's label, index and image size.
class CView : public CPluginBase {
public:
    CView();
    ~CView() override;
    void GetPluginSetup(CValueMap& setup) override;
    void UpdateParameters(const CValueMap& params) override;
    void GetData(CValueMap& data) override;
    void DeleteData() override;

private:
    QPointer<QLabel> m_pLabel;
    CValueMap* m_pDocument = nullptr;
};

// A daemon that fails on purpose: "fault" is "null write", "divide",
// "throw" (a TELV::CException with an empty instance) or "throw std"; "when"
// is "init" or an action whose ON_ACTION triggers it.
class CFaulty : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    void Init(const void* data, const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;

private:
    void Fail();
    std::string m_fault, m_when;
};

}  // namespace TELV::TestPlugins
