// Turns a processing graph into a Vakaro graph map.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace TELV {

class CPGraph;
class CPNode;
class CValue;
class CValueMap;
class CValueVector;

namespace Impl {

struct StPGraphEdge;

// Stack positions become pins and connections: every node's stack inputs are
// connected to whichever node last wrote that position, the graph's
// "stack_in" and "stack_out" become input and output port nodes (nodes 0, 1,
// ... in that order), a position written by two outputs marked "merge"
// becomes a "Vakaro::Merge" node, and conditional edges become
// "Vakaro::Switch" nodes. Sub-graphs become "korlib2core::Graph" nodes with
// their own map under "Graph". Only graphs that run as chains are covered:
// every node has one unconditional edge, or only conditional edges of the
// form <if_stack datatype="bool" pos="p" comparison="equal">true</if_stack>.
//
// Failures: CExUnimp "Only one condition per edge is supported for
// transformation to vkr format.", "Only one unconditional edge per node is
// supported for transformation to vkr format.", "conditional edge is not
// supported it must be of the form: <if_stack datatype="bool"
// pos="some_pos" comparison="equal">true</if_stack>"; CException "Error
// during conversion!" for a "LinkNode" or a condition position that is not a
// decimal number; and refusals of what no chain can express (cycles of
// edges, stack lists that give no positions, links to ports that do not exist).
class CPGraphToVkrTransformer {
public:
    // A node position in "Nodes" and an output pin; (-1, -1) when empty.
    struct StProducer {
        std::int32_t node = -1;
        std::int32_t pin = -1;
    };
    typedef std::map<std::int32_t, StProducer> ProducerMap;

    CPGraphToVkrTransformer();
    ~CPGraphToVkrTransformer();
    CPGraphToVkrTransformer(const CPGraphToVkrTransformer&) = delete;
    CPGraphToVkrTransformer& operator=(const CPGraphToVkrTransformer&) = delete;

    // The conversion (once per transformer): the map, owned by the caller.
    CValueMap* TransformToVkrMap(CPGraph& graph);

    // Connects the chain of elements that starts at the element.
    void WalkChain(ProducerMap producers, std::int32_t element);
    // The connections into the element; its outputs become producers.
    void ConnectElement(std::int32_t element, ProducerMap& producers);
    // An output marked "merge": the first writer of a position is its
    // producer, every later one is joined to it by a merge node.
    void AddMergedOutput(std::int32_t element, std::int32_t pin, ProducerMap& producers);
    // The conditional edges of the element as switch nodes, one walk per branch.
    void EmitSwitches(std::int32_t element, ProducerMap& producers);

private:
    struct StBranch {
        std::unique_ptr<CValue> position;  // the condition's stack position, a string
        std::unique_ptr<CValue> compare;   // the boolean compared with
        std::int32_t target = 0;
    };

    // The steps of TransformToVkrMap: the graph's ports, its parameters, and
    // per element its node map and its edges.
    void AddPorts(const CValueMap& params);
    void CopyGraphParameters(const CValueMap& params);
    void AddElement(std::int32_t element, CPNode& node, std::int32_t outputPortCount);
    void AddEdges(std::int32_t element, const std::map<std::int32_t, StPGraphEdge*>& edges);

    void Connect(const StProducer& from, std::int32_t endNode, std::int32_t endPin);
    std::int32_t NodePosition(std::int32_t element) const;

    std::unique_ptr<CValueMap> m_result;
    CValueVector* m_pNodes = nullptr;
    CValueVector* m_pConnections = nullptr;
    std::map<std::int32_t, std::unique_ptr<CValueVector>> m_stackInputs;
    std::map<std::int32_t, std::unique_ptr<CValueVector>> m_stackOutputs;
    std::map<std::int32_t, std::int32_t> m_nodePosition;
    std::int32_t m_nInputPortCount = 0;
    ProducerMap m_initialProducers;
    std::unique_ptr<CValueVector> m_graphInputs;
    std::unique_ptr<CValueVector> m_graphOutputs;
    std::map<std::int32_t, std::int32_t> m_successor;
    std::map<std::int32_t, std::vector<StBranch>> m_branches;
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> m_mergeWriters;
};

}  // namespace Impl
}  // namespace TELV
