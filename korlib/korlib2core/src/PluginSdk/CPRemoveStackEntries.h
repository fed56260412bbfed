// Processing node that empties data-stack positions.
#pragma once

#include "korlib2core/PluginSdk/CPNode.h"

namespace TELV {

// Run removes (destroys) the entries at the node's output positions; empty
// positions and positions beyond the data stack stay as they are.
// Plug-in name "korlib2core::RemoveStackEntries" (or "CRemoveStackEntries").
class CPRemoveStackEntries : public CPNode {
public:
    CPRemoveStackEntries() = default;
    CPRemoveStackEntries(const CPRemoveStackEntries& other) = default;
    CPRemoveStackEntries& operator=(const CPRemoveStackEntries& other) = default;
    ~CPRemoveStackEntries() override;

    // Writes nothing.
    void GetPluginSetup(CValueMap& setup) override;
    void Run() override;
};

}  // namespace TELV
