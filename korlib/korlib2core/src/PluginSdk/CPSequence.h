// Runs single processing nodes one after another over one data stack.
#pragma once

#include <cstdint>

#include "korlib2core/PluginSdk/CPGraph.h"

namespace TELV {

// A caller puts values on the stack, runs a node that reads and writes stack
// positions, rearranges the stack for the next node and reads the results.
// The sequence uses the graph's data stack, infrastructure and debug level,
// not its node map. Positions 0 to 4 are the working positions: values handed
// to RunNode land there, and a node without positions of its own reads and
// writes them.
//
//   CPSequence seq(10);
//   seq.RunNode(increment, new CValueLong(7));   // position 0 holds 8 afterwards
//   seq.ShuffleStack(1, 0, -1);                  // swap positions 0 and 1
class CPSequence : public CPGraph {
public:
    // A stack size below 1: CException "Datastack must have size >= 1!". The
    // infrastructure is copied from the graph, when one is given.
    explicit CPSequence(std::int32_t stackSize = 10, CPGraph* graph = nullptr, std::int32_t debugLevel = 0);
    ~CPSequence() override;

    using CPGraph::Init;

    // Stores the non-null values at positions 0 to 4 (the stack owns them), makes
    // the node work on this sequence's stack (inputs and outputs 0 to 4 where
    // its lists are empty; its scratch area from the stack size, and never
    // below position 5) and executes it once. The node's failure passes
    // unchanged; values stored stay on the stack.
    void RunNode(CPNode& node, CValue* v0 = nullptr, CValue* v1 = nullptr, CValue* v2 = nullptr,
                 CValue* v3 = nullptr, CValue* v4 = nullptr);
    void RunNode(CPNode* node, CValue* v0 = nullptr, CValue* v1 = nullptr, CValue* v2 = nullptr,
                 CValue* v3 = nullptr, CValue* v4 = nullptr);
    // RunNode, then the node is deleted (also when it failed).
    void RunOwnNode(CPNode* node, CValue* v0 = nullptr, CValue* v1 = nullptr, CValue* v2 = nullptr,
                    CValue* v3 = nullptr, CValue* v4 = nullptr);

    // The value at the position; an empty position fails with the data
    // stack's CExNoData "Entry '%1' is missing or NULL.".
    CValue& StackEntry(std::int32_t position);
    const CValue& StackEntry(std::int32_t position) const;

    // The value at position j moves to the j-th target: the targets are first
    // and the further arguments up to (not including) the first negative one
    // (the first always counts; a negative first one also ends the list, so
    // ShuffleStack(-1) reads nothing further). Positions below the number of targets that
    // are no target end up empty; a value whose target is negative or beyond
    // the data stack is destroyed; of two values with the same target the
    // later wins. More targets than data-stack positions: CExBadParam, and
    // nothing moves.
    void ShuffleStack(std::int32_t first, ...);

private:
    // Does nothing.
    virtual void Init(const void* data, const CValueMap& params);
};

}  // namespace TELV
