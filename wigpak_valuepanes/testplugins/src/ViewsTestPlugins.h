// Plug-ins of the views' end-to-end run.
#pragma once

#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV::ViewsTest {

// A tool whose GetData adds one document under "output/documents/add/0",
// by its setting "kind":
//   "values"  label "values", content a map of a few results
//   "log"     label = the file name of "file", content = that file's text
//   "image"   label "probe", content a 32x24x8 grey image with "Image"
//             attributes (creator, description, spacing)
// With "request view" = a view type, the answer also asks for a view of that
// type of the new document under "output/views/create".
class CMakeDocument : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    void Init(const void* data, const CValueMap& params) override;
    bool TestParameters(const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;
    void GetData(CValueMap& data) override;

private:
    std::string m_kind, m_file, m_requestView;
};

// A daemon that drives the workbench once it has started. Settings:
//   "trace"       a file; one line per step and per fact seen
//   "screenshot"  a PNG path prefix
//   "steps"       a vector of action names; each is started through its menu
//                 item when it has one, else sent as ON_ACTION
//   "wait ms"     the time each step is given (default 1500)
//   "timeout ms"  records "TIMEOUT" and ends the event loop with 3
// First it records the status line ("STATUS <text>"), writes "stale" into
// it and records it again after a tick ("STATUS TICK <text>"). After each
// step it records the windows of the workspace, the active view's tree rows
// or text, and the visible system information dialog; then SHUTDOWN.
class CViewsDriver : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    void Init(const void* data, const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;

private:
    void Record(const std::string& line);
    void CheckStatusLine();
    void RunStep(std::size_t index);
    void RecordState(std::size_t index);
    void ShutDown();

    std::string m_trace, m_shot;
    std::vector<std::string> m_steps;
    int m_waitMs = 1500;
    bool m_started = false;
};

}  // namespace TELV::ViewsTest
