// The file dialog of the stack loader for SkyScan reconstructions: the user
// picks the reconstruction log, and the stack loader gets the slice files it
// names, their spacing and the stack's kind as its parameters.
#pragma once

#include "korlib2core/PluginSdk/CPluginBase.h"

namespace TELV {

class CSkyScanLoaderDlg : public CPluginBase {
public:
    void GetPluginSetup(CValueMap&) override {}
    void Init(const void*, const CValueMap&) override {}
    using CPluginBase::Init;
    void UpdateParameters(const CValueMap&) override {}
    bool TestParameters(const CValueMap&) override { return true; }
    void GetData(CValueMap& result) override;
};

}  // namespace TELV
