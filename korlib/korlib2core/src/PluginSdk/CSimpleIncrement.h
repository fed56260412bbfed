// Processing node that counts its runs.
#pragma once

#include "korlib2core/PluginSdk/CPNode.h"

namespace TELV {

// NodeInit sets the parameter "Counter" to the long 0 (every Init restarts
// the count). Run increments the long at stack input 0 in place (when the
// node has an input and the position holds a value) and then "Counter".
// A value that is no long fails with the value model's errors.
// Plug-in name "korlib2core::SimpleIncrement".
class CSimpleIncrement : public CPNode {
public:
    CSimpleIncrement() = default;
    CSimpleIncrement(const CSimpleIncrement& other) = default;
    CSimpleIncrement& operator=(const CSimpleIncrement& other) = default;
    ~CSimpleIncrement() override;

    void NodeInit() override;
    void Run() override;
};

}  // namespace TELV
