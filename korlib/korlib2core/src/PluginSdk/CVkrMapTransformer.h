// Turns a Vakaro graph map into the execution plan of a processing graph.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "korlib2core/Value/CValueVector.h"

namespace TELV {

class CValueMap;

namespace Impl {

// A Vakaro graph map is a dataflow: "Nodes" (node maps with "PluginPath",
// "inputs", "outputs", "parameters", "ui", "Graph") and "Connections" (maps
// with "StartNode", "StartNodePin", "EndNode", "EndNodePin"). The transformer
// orders the processing nodes (a depth-first search toward unprocessed
// sources), gives every value that flows along connections a data-stack
// position (a position is reused once its last reader has run), turns the
// input and output ports into the graph's "stack_in" and "stack_out", a
// "Vakaro::Merge" into one position shared by its two sources and its output,
// and a "Vakaro::Switch" into a "conditional_edge" on the nodes it feeds.
//
// The plan (a new map owned by the caller):
//   "Nodes"      plan node maps in the order in which they run:
//                  "index"        position in the Vakaro "Nodes"
//                  "stack_in"     the position each input pin reads (-1: unconnected)
//                  "stack_out"    the position each output pin writes (meta "merge" = true
//                                 on the sources of a merge)
//                  "dependencies" ascending plan positions of the nodes whose results it needs
//                  "conditional_edge" {"stack_pos", "compare_to"} on nodes fed by a switch
//   "stack_in"   entry j holds j (graph input j is position j), meta "ui" of its port
//   "stack_out"  entry k holds the position of graph output k (-1: unconnected)
//
// Where object identity would order things (the live output pins, the
// connections of a pin, the switches), the order of creation is used, so the
// same map always gives the same plan.
//
// The pins of the virtual nodes follow from their kind: an input port has
// output pin 0, an output port input pin 0, a merge inputs 0 and 1 and output
// 0, a switch one output fewer than inputs (a map may list more). A node
// without "inputs" or "outputs" has no such pins.
//
// Failures: CExBadParam "Wrong connection: StartId or EndId does not exist",
// "Graph contains parameter pin connections which are not supported in
// CPGraph."; CExUnimp "Found a merge node, which is connected to a virtual
// node (switch, merge, branch, input port). This is not supported!", "Switch
// node found without a conditional input. This is not supported...", "Found a
// switch node, which is connected to a virtual node (switch, merge, branch,
// input port, etc). This is not supported!"; and the refusals of maps outside
// what a processing graph can express: negative pin numbers, cycles, merges
// with an unconnected input, values read from pins that hold no position.
// A second connection into an input pin replaces the first.
class CVkrMapTransformer {
public:
    struct StNodeInfo;
    struct StOutputPin;
    struct StConnection;

    // Orders pointers by the serial number their objects got at creation.
    struct ByCreation {
        template <class T>
        bool operator()(const T* a, const T* b) const {
            return a->serial < b->serial;
        }
    };

    struct StInputPin {
        StConnection* connection = nullptr;  // owned
        StNodeInfo* node = nullptr;
        std::int32_t index = 0;
        ~StInputPin();
    };

    struct StOutputPin {
        std::set<StConnection*, ByCreation> connections;  // not owned
        StNodeInfo* node = nullptr;
        bool releasable = true;
        std::int32_t index = 0;
        StOutputPin* partner = nullptr;
        StOutputPin* mergeOutput = nullptr;
        std::uint64_t serial = 0;
    };

    struct StConnection {
        StOutputPin* from = nullptr;
        StInputPin* to = nullptr;
        StNodeInfo* fromNode = nullptr;
        StNodeInfo* toNode = nullptr;
        std::uint64_t serial = 0;
    };

    enum EnNodeKind { KIND_PROCESSING, KIND_INPUT_PORT, KIND_OUTPUT_PORT, KIND_MERGE, KIND_SWITCH };

    struct StNodeInfo {
        std::int32_t index = 0;
        EnNodeKind kind = KIND_PROCESSING;
        std::vector<std::unique_ptr<StInputPin>> inputs;
        std::vector<std::unique_ptr<StOutputPin>> outputs;
        std::set<std::int32_t> dependencies;
    };

    struct StSwitchCondition {
        std::int32_t position = 0;
        std::set<std::int32_t> targets;
        bool inverted = false;
    };

    CVkrMapTransformer();
    ~CVkrMapTransformer();
    CVkrMapTransformer(const CVkrMapTransformer&) = delete;
    CVkrMapTransformer& operator=(const CVkrMapTransformer&) = delete;

    // The conversion (once per transformer): a new plan owned by the caller.
    CValueMap* TransformVkrMap(const CValueMap& map);

    // Builds the nodes, pins and connections.
    void InitializeGraph(const CValueVector& nodes, const CValueVector& connections);
    // The node to process next.
    StNodeInfo* SelectNextNode();
    // Processes a processing node: its new plan node map (owned by the caller).
    CValueMap* ExecuteNode(StNodeInfo* node);
    // Processes a "Vakaro::Merge" node.
    void ExecuteMerge(StNodeInfo* node, CValueVector& planNodes);
    // Processes a "Vakaro::Switch" node.
    void ExecuteSwitch(StNodeInfo* node, bool inverted);

private:
    void OutputPortStep(StNodeInfo* node, CValueVector& stackOut);
    void MoveToDone(StNodeInfo* node);
    bool IsPending(const StNodeInfo* node) const;
    std::int32_t PositionOf(StOutputPin* pin, const char* function) const;
    void Use(std::int32_t position);
    void Release(std::int32_t position);
    const CValueMap& VkrNode(std::int32_t index) const;

    std::map<std::int32_t, StNodeInfo*> m_pendingNodes;
    std::set<const StNodeInfo*> m_doneNodes;
    std::map<StOutputPin*, std::int32_t, ByCreation> m_liveSlots;
    CValueVector m_usedSlots;
    std::map<std::int32_t, std::int32_t> m_outputPortIndex;
    std::vector<StConnection*> m_workStack;
    std::map<std::int32_t, std::int32_t> m_planPosition;
    std::vector<std::unique_ptr<StSwitchCondition>> m_switchConditions;  // in creation order

    std::vector<std::unique_ptr<StNodeInfo>> m_nodes;  // every node, by position
    const CValueVector* m_pVkrNodes = nullptr;
    std::uint64_t m_nSerial = 0;
};

}  // namespace Impl
}  // namespace TELV
