// A daemon that drives the views of a running workbench. Settings:
//   "trace"          a file; one line per step and per fact seen
//   "open action"    the action that opens the volume (default "open_image")
//   "surface action" the action that opens the surface view (default "surface_view")
//   "screenshot"     a PNG path prefix: "<prefix>-slice.png", "<prefix>-surface.png",
//                    "<prefix>-turned.png"
//   "timeout ms"     records "TIMEOUT" and ends the event loop with 3
// Steps: once the open action is enabled its menu item is triggered; the
// first active view is recorded ("SLICE ..."); the surface action's menu item
// is triggered; its view is recorded ("SURFACE ..."), dragged across with the
// left button ("DRAG ...") and the program is ended with SHUTDOWN.
#pragma once

#include <QtGui/QImage>

#include <string>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV::DorvTest {

class CViewDriver : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;

private:
    void Record(const std::string& line);
    bool Trigger(const std::string& action);
    void RecordView(const char* tag, CPluginBase* view);
    void Drag();
    void ShutDown();

    std::string m_trace, m_openAction = "open_image", m_surfaceAction = "surface_view", m_shot;
    int m_stage = 0;  // 0 waiting, 1 opening, 2 slice view shown, 3 surface asked, 4 surface shown
    bool m_surfaceEnabled = false;
};

}  // namespace TELV::DorvTest
