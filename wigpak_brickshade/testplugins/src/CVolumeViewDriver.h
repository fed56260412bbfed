// A daemon that drives the volume view of a running workbench. Settings:
//   "trace"       a file; one line per step and per fact seen
//   "screenshot"  a PNG path prefix for the pictures of the window and view
//   "movie"       the path the movie's file question is answered with
//   "timeout ms"  records "TIMEOUT" and ends the event loop with 3
// Steps: once "open_image" is enabled its menu item is triggered; when the
// slice view is active, "volume_view" is triggered; the volume view is
// recorded ("VOLUME ..."), turned to the XY preset without axes, its centre
// pixel recorded ("CENTRE r g b of w h"), screenshots taken, the movie button
// clicked ("MOVIE ...") and the program ended with SHUTDOWN.
#pragma once

#include <string>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV::BrickshadeTest {

class CVolumeViewDriver : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;

private:
    void Record(const std::string& line);
    bool Trigger(const std::string& action);
    void Inspect(CPluginBase* view);
    void ShutDown();

    std::string m_trace, m_shot, m_movie;
    int m_stage = 0;  // 0 waiting, 1 opening, 2 volume view asked, 3 volume view shown
};

}  // namespace TELV::BrickshadeTest
