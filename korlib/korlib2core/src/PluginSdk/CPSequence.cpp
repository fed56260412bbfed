#include "korlib2core/PluginSdk/CPSequence.h"

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

namespace {

// Positions 0 to 4 take the values handed to RunNode.
const std::int64_t kWorkingPositions = 5;

std::int32_t CheckedStackSize(std::int32_t stackSize) {
    if (stackSize < 1)
        throw CException(TELV_EXLOC0("TELV::CPSequence::CPSequence"), "Datastack must have size >= 1!");
    return stackSize;
}

}  // namespace

CPSequence::CPSequence(std::int32_t stackSize, CPGraph* graph, std::int32_t debugLevel)
    : CPGraph(CheckedStackSize(stackSize)) {
    if (graph) SetInfrastructure(graph->GetInfrastructure());
    m_nDebugLevel = debugLevel;
}

CPSequence::~CPSequence() = default;

void CPSequence::Init(const void*, const CValueMap&) {}

void CPSequence::RunNode(CPNode& node, CValue* v0, CValue* v1, CValue* v2, CValue* v3, CValue* v4) {
    CValue* values[5] = {v0, v1, v2, v3, v4};
    CValueVector& stack = Datastack();
    for (int k = 0; k < 5; ++k) {
        if (!values[k]) continue;
        try {
            stack.SetEntry(CValue_Key(k), values[k]);
        } catch (...) {
            // The values not yet stored were handed over as well.
            for (int rest = k + 1; rest < 5; ++rest)
                if (values[rest] && !values[rest]->Owner()) delete values[rest];
            throw;
        }
    }
    node.Owner() = this;
    node.CommonData() = &stack;
    // A guarded run (a node with an exception handler) puts its outputs into
    // the scratch area first and empties it; that area lies above the stack
    // proper and above the working positions, never on the node's inputs.
    node.SetScratchBase(std::max<std::int64_t>(StackSize(), kWorkingPositions));
    if (node.StackInputsVec().empty()) node.StackInputsVec() = {0, 1, 2, 3, 4};
    if (node.StackOutputsVec().empty()) node.StackOutputsVec() = {0, 1, 2, 3, 4};
    node.Execute();
}

void CPSequence::RunNode(CPNode* node, CValue* v0, CValue* v1, CValue* v2, CValue* v3, CValue* v4) {
    if (!node) throw CExBadParam(TELV_EXLOC("TELV::CPSequence::RunNode", this), "Node parameter missing!");
    RunNode(*node, v0, v1, v2, v3, v4);
}

void CPSequence::RunOwnNode(CPNode* node, CValue* v0, CValue* v1, CValue* v2, CValue* v3, CValue* v4) {
    std::unique_ptr<CPNode> owned(node);
    RunNode(node, v0, v1, v2, v3, v4);
}

CValue& CPSequence::StackEntry(std::int32_t position) { return *Datastack().Entry(CValue_Key(position), true); }

const CValue& CPSequence::StackEntry(std::int32_t position) const {
    return *Datastack().Entry(CValue_Key(position), true);
}

void CPSequence::ShuffleStack(std::int32_t first, ...) {
    // A negative first target is also the end mark: nothing further is read.
    std::vector<std::int32_t> targets{first};
    if (first >= 0) {
        va_list rest;
        va_start(rest, first);
        for (;;) {
            const std::int32_t target = va_arg(rest, std::int32_t);
            if (target < 0) break;
            targets.push_back(target);
        }
        va_end(rest);
    }

    CValueVector& stack = Datastack();
    const std::size_t n = targets.size();
    const std::size_t size = stack.Size();
    if (n > size)
        throw CExBadParam(TELV_EXLOC("TELV::CPSequence::ShuffleStack", this),
                          CString("%1 target positions do not fit a data stack of %2 positions!")
                              .Arg(static_cast<unsigned long long>(n))
                              .Arg(static_cast<unsigned long long>(size))
                              .c_str());
    std::vector<std::unique_ptr<CValue>> taken(n);
    for (std::size_t j = 0; j < n; ++j) {
        taken[j].reset(stack.Detach(CValue_Key(static_cast<unsigned long long>(j))));
        const std::int32_t target = targets[j];
        if (target >= 0 && static_cast<std::size_t>(target) >= n) stack.RemoveEntry(CValue_Key(target));
    }
    for (std::size_t j = 0; j < n; ++j) {
        const std::int32_t target = targets[j];
        if (target < 0 || static_cast<std::size_t>(target) >= size) continue;
        if (taken[j]) stack.SetEntry(CValue_Key(target), taken[j].release());
        else stack.RemoveEntry(CValue_Key(target));
    }
    // What found no place is destroyed with the holders.
}

}  // namespace TELV
