// A processing graph: processing nodes under integer ids joined by directed
// edges with conditions. A graph is itself a node, so graphs nest.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "korlib2core/PluginSdk/CPNode.h"
#include "korlib2core/PluginSdk/IPGraphBuilder.h"
#include "korlib2core/PluginSdk/PGraphElements.h"
#include "korlib2core/PluginSdk/StGraphInfrastructure.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

// Structure. Nodes are owned by the graph; each has an element with an
// active flag and its outgoing edges (ids 0, 1, 2, ... per node, wrapping
// after 9999 and skipping ids in use). An edge never leads from a node to
// itself; its target need not exist. The data stack has 2 x stack size
// positions: the stack proper, then the nodes' scratch area. Graphs are
// filled by readers through IPGraphBuilder and are not copied.
//
// Running (Run with a count). Nodes run in ascending id order; a node runs
// when it is active (the start nodes, or node 0, become active when a run
// starts afresh; a fired edge makes its target active). After a node ran, its
// edges are tested: the run continues at the smallest of id + 1 and the
// targets of the fired edges, so an edge to an earlier node jumps back. The
// run ends when it passes the highest id.
//
// As a node of another graph, a graph takes its inputs from the outer data
// stack ("StackInputSources", copied into its own stack at its "StackIn"
// positions at the start of a run) and hands its results back at the end
// (from its "StackOut" positions, moved to "StackOutputTargets").
//
// Node parameters linked to graph parameters: a top-level node parameter
// whose meta map holds "read_from" = name gets a copy of the graph parameter
// name at every fresh run (and the node's NodeInit runs again).
//
// A failure while a node runs or its edges are tested becomes CException
// "(In Node '%1'): %2" (the node id, the failure's formatted text), and the
// run is reset.
//
// Graph parameters: "StackSize", "DebugCollector"/"ResultCollector" (pointer
// values of IDebugCollector/IResultCollector), "SkipEmptyOutputNodes",
// "PluginGraph" (a description map to build from), "GraphSource" (else
// "graph_source": a graph file to load), "StackInputSources",
// "StackOutputTargets", "ProgressText".
class CPGraph : public CPNode, public IPGraphBuilder {
public:
    typedef std::map<std::int32_t, Impl::StPGraphElement> NodeMap;

    explicit CPGraph(std::int32_t stackSize = 0);
    CPGraph(const CPGraph&) = delete;
    CPGraph& operator=(const CPGraph&) = delete;
    ~CPGraph() override;

    // ---- node slots ----
    // "pluginType" "generic"; "parameters" {"GraphSource": "", "SkipEmptyOutputNodes": false};
    // "inputs" {}; "outputs" {}.
    void GetPluginSetup(CValueMap& setup) override;
    // The graph's own initialisation (see the class comment for the keys);
    // then the node initialisation, or building from "PluginGraph".
    void Init(const CValueMap* params) override;
    // Sets up the exchange with an outer graph, and loads a graph source.
    void NodeInit() override;
    EnObjType Type() const override;
    // A whole run: starts the progress with "ProgressText" (else "Busy ..."),
    // Run (-1), finishes the progress.
    void Run() override;
    // Passes to the debug collector when level is at most the graph's own level.
    void AddDebugData(std::int32_t level, const CValue& value, const char* name) override;
    // Passes to the result collector; without one an owned value is destroyed.
    void AddResultData(CValue* value, bool owned, const char* name) override;
    // Does nothing.
    virtual void UpdateParameters(const CValueMap& params);

    // Vector form: "vectype" "PGraph" and "stacksize" (the data stack's
    // number of positions); 0 the node part, 1 pairs of node id and element,
    // 2 the input sources, 3 the output targets, 4 the start nodes. The data
    // stack's values are not part of it.
    CValueVector* Vectorize() const override;
    // Clears the graph and rebuilds it from the form; the nodes' Init does not run.
    void Devectorize(const CValueVector* vector) override;
    using CPNode::Devectorize;

    // ---- builder ----
    // Sets the stack size and grows the data stack to 2 x stack size when it is smaller.
    void PreInit(std::int32_t stackSize, std::int32_t unused) override;
    // The node initialisation of the graph itself with these parameters.
    void PostInit(const CValueMap& params) override;
    // Errors: CExBadParam "Node parameter missing!", "Invalid node Id: Must be
    // non-negative!" (the node is deleted). A node under an id that holds one
    // already replaces (and deletes) it, keeping the edges.
    void AddNode(std::int32_t id, CPNode* node, const CValueMap* params) override;
    // Errors: "'From'-node does not exist!", "Invalid 'To' position: Must be
    // non-negative!", "Invalid 'To' position: Must not be the same as 'From' position!".
    std::int32_t AddEdge(std::int32_t from, std::int32_t to) override;
    void AddEdgeCondMap(std::int32_t node, const char* entry, const char* comparison, CValue* value,
                        bool yieldFalseIfNoData, std::int32_t edge) override;
    void AddEdgeCondStack(std::int32_t node, std::int32_t position, const char* comparison, CValue* value,
                          std::int32_t edge) override;
    // Deletes the node and its edges; an id without node changes nothing.
    void RemoveNode(std::int32_t id) override;
    void RemoveEdge(std::int32_t node, std::int32_t edge) override;
    // Removes every node and the graph's parameters; the data stack, stack
    // size, position lists, start nodes, infrastructure and flags stay.
    void Clear() override;

    // A general condition on the node's most recent edge from a map with
    // "Comparison", "Operand1/Type", "Operand1/Value", "Operand2/Type",
    // "Operand2/Value" (types "CONST", "STACK", "PARAM"); the values are copied.
    void AddEdgeCondition(std::int32_t node, const CValueMap& description);

    // ---- lookup ----
    // CExBadParam "Index '%1' is unavailable!" for an id without node.
    CPNode* Node(std::int32_t id);
    NodeMap::const_iterator NodesBegin() const { return m_nodes.begin(); }
    NodeMap::const_iterator NodesEnd() const { return m_nodes.end(); }
    NodeMap::iterator NodesBegin() { return m_nodes.begin(); }
    NodeMap::iterator NodesEnd() { return m_nodes.end(); }
    std::int32_t MaxNodeId() const { return m_nMaxNodeId; }
    std::size_t NodeCount() const { return m_nodes.size(); }
    CValueVector& Datastack() { return m_datastack; }
    const CValueVector& Datastack() const { return m_datastack; }
    std::int64_t StackSize() const { return m_nStackSize; }
    std::vector<std::int32_t>& StackInputSourcesVec() { return m_stackInputSources; }
    std::vector<std::int32_t>& StackOutputTargetsVec() { return m_stackOutputTargets; }
    // The position lists, owner and data stack of a node of the graph.
    static std::vector<std::int32_t>& StackInputsVec(CPNode& node) { return node.StackInputsVec(); }
    static std::vector<std::int32_t>& StackOutputsVec(CPNode& node) { return node.StackOutputsVec(); }
    static CPGraph*& Owner(CPNode& node) { return node.Owner(); }
    static CValueVector*& CommonData(CPNode& node) { return node.CommonData(); }
    using CPNode::StackInputsVec;
    using CPNode::StackOutputsVec;
    using CPNode::Owner;
    using CPNode::CommonData;

    const StGraphInfrastructure& GetInfrastructure() const { return m_infrastructure; }
    void SetInfrastructure(const StGraphInfrastructure& infrastructure) { m_infrastructure = infrastructure; }
    // Makes the progress the parent of the graph's own (top-level mode).
    void SetProgress(IProgress* progress);
    void SetStartNodes(const std::vector<std::int32_t>& ids) { m_startNodes = ids; }
    const std::vector<std::int32_t>& StartNodes() const { return m_startNodes; }
    bool SkipEmptyOutputNodes() const { return m_bSkipEmptyOutputNodes; }
    // Copies the infrastructure in and builds the graph from a graph file.
    void ReadFromXml(const char* fileName, const StGraphInfrastructure& infrastructure);

    // ---- running ----
    // Runs or continues the graph for at most count node executions
    // (negative: unlimited); true when the run reached its end.
    bool Run(std::int32_t count);
    bool Step() { return Run(1); }
    std::int32_t NextStep() const { return m_nStep.load(); }
    void ResetSteps() { m_nStep.store(0); }
    // Asks the run to stop before its next node (and a running sub-graph first).
    void Break();
    // Stores the value (owned from then on) at the position of the graph's
    // stack input index in its own data stack. An index that is not a stack
    // input: CExBadParam "Index '%1' is not available. (<StackIn> of the
    // graph must have at least '%2' element(s)!)" (the value is destroyed).
    void SetStackInput(std::int32_t index, CValue* value);
    // The value at the position of the graph's stack output index, taken out
    // (take; the caller owns it) or lent; null for an invalid index or an
    // empty position.
    CValue* GetStackOutput(std::int32_t index, bool take);

protected:
    // The next step after node id ran: the smallest of id + 1 and the targets
    // of its fired edges that lead to existing nodes (which become active).
    std::int32_t TestEdgeConditions(std::int32_t id);

private:
    Impl::StPGraphElement& ElementWithNode(std::int32_t id, const char* function);
    Impl::StPGraphEdge& EdgeForCondition(std::int32_t node, std::int32_t edge, const char* function,
                                         const char* missingEdgeText);
    bool ConditionHolds(const Impl::StPGraphEdgeCondition& condition);
    const CValue* ResolveOperand(std::int32_t type, const CValue* value, bool& valid);
    void LinkParameters();
    void LoadGraphSource(const CString& key);

    StGraphInfrastructure m_infrastructure;
    NodeMap m_nodes;
    std::int32_t m_nMaxNodeId = -1;
    CValueVector m_datastack;
    std::int64_t m_nStackSize = 0;
    std::vector<std::int32_t> m_stackInputSources;
    std::vector<std::int32_t> m_stackOutputTargets;
    std::atomic<bool> m_bBreakRequested{false};
    std::atomic<std::int32_t> m_nStep{0};
    bool m_bSkipEmptyOutputNodes = false;
    std::vector<std::int32_t> m_startNodes;
    int m_nSourceDepth = 0;
};

}  // namespace TELV
