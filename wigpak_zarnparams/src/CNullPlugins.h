// Two tools that do no work of their own: they carry an action of the tool
// box (whose configuration plug-in may still open a dialog). "nullplugin"
// keeps its action always enabled; "nullpluginimageavailable" only while the
// focused document holds an image of a common grey type.
#pragma once

#include "korlib2core/PluginSdk/CPluginBase.h"

namespace zarn {

class CNullPlugin : public TELV::CPluginBase {
public:
    void GetPluginSetup(TELV::CValueMap&) override {}
    using TELV::CPluginBase::Init;
    void Init(const void*, const TELV::CValueMap&) override {}
    void DeleteData() override {}
    void GetData(TELV::CValueMap&) override {}
    bool TestParameters(const TELV::CValueMap&) override { return true; }
    void UpdateParameters(const TELV::CValueMap&) override {}
};

class CNullPluginImageAvailable : public TELV::CPluginBase {
public:
    void GetPluginSetup(TELV::CValueMap&) override {}
    using TELV::CPluginBase::Init;
    void Init(const void*, const TELV::CValueMap&) override {}
    void DeleteData() override {}
    void GetData(TELV::CValueMap&) override {}
    // IsImageAvailable (DialogCommon.h).
    bool TestParameters(const TELV::CValueMap& params) override;
    void UpdateParameters(const TELV::CValueMap&) override {}
};

}  // namespace zarn
