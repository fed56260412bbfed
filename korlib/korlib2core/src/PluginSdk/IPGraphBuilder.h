// The interface through which every graph reader builds a processing graph.
#pragma once

#include <cstdint>

namespace TELV {

class CPNode;
class CValue;
class CValueMap;

// Readers call PreInit first, then AddNode for each node, AddEdge for each
// edge followed by the condition operations for that edge (edge -1: the edge
// just added), and PostInit with the graph's own parameters last. Their entry
// points call Clear before they build.
class IPGraphBuilder {
public:
    virtual ~IPGraphBuilder();

    // The stack size; the second number is ignored. Does nothing here.
    virtual void PreInit(std::int32_t stackSize, std::int32_t unused);
    // The graph's own parameters, after every node and edge. Does nothing here.
    virtual void PostInit(const CValueMap& params);
    // The builder owns the node from the call on (also when the call fails).
    virtual void AddNode(std::int32_t id, CPNode* node, const CValueMap* params) = 0;
    // An unconditional edge; returns its id among the edges of from.
    virtual std::int32_t AddEdge(std::int32_t from, std::int32_t to) = 0;
    // A condition "graph parameter <comparison> value" on an edge of node
    // (edge -1: the node's most recent one). The builder owns the value.
    virtual void AddEdgeCondMap(std::int32_t node, const char* entry, const char* comparison, CValue* value,
                                bool yieldFalseIfNoData, std::int32_t edge) = 0;
    // A condition "data-stack position <comparison> value"; the builder owns the value.
    virtual void AddEdgeCondStack(std::int32_t node, std::int32_t position, const char* comparison, CValue* value,
                                  std::int32_t edge) = 0;
    virtual void RemoveNode(std::int32_t id) = 0;
    virtual void RemoveEdge(std::int32_t node, std::int32_t edge) = 0;
    virtual void Clear() = 0;
};

}  // namespace TELV
