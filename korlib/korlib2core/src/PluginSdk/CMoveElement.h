// Processing node that moves one value along the data stack.
#pragma once

#include "korlib2core/PluginSdk/CPNode.h"

namespace TELV {

// Run takes the value at stack input 0 out of the data stack and stores it at
// stack output 0 (destroying what stood there); an empty input changes
// nothing. Without an output position it fails like SetStackOutput (the
// value taken is destroyed). Plug-in name "korlib2core::MoveElement".
class CMoveElement : public CPNode {
public:
    CMoveElement() = default;
    CMoveElement(const CMoveElement& other) = default;
    CMoveElement& operator=(const CMoveElement& other) = default;
    ~CMoveElement() override;

    void Run() override;
};

}  // namespace TELV
