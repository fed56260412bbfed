// The reader of the graph XML format.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <vector>


#include "korlib2core/Value/CValue_Key.h"

namespace rapidxml {
template <class Ch>
class xml_node;
}  // namespace rapidxml

namespace TELV {

class CPGraph;
class CValue;
class CValueMap;
class IPGraphBuilder;

namespace Impl {

class CRapidxmlValueParser;

// Builds a processing graph from graph XML through a builder.
//
//   <graphmap>
//     <graph id="1"> ... a sub-graph ... </graph>
//     <graph id="main">
//       <vector id="stack_in" size="1"><long>0</long></vector>
//       <node id="0" plugin="korlib2core::Graph" ui:label="inner">
//         <stack_in>0</stack_in>
//         <string id="GraphSource">1</string>
//       </node>
//       <node id="1" plugin="korlib2core::MoveElement">
//         <param name="Size" datatype="long">0x10</param>
//       </node>
//       <edge from="0" to="1">
//         <if_stack datatype="bool" pos="4" comparison="equal">true</if_stack>
//         <if_map entry="Mode" comparison="notequal" yield_false_if_no_data="false">a</if_map>
//       </edge>
//     </graph>
//   </graphmap>
//
// The top element is <graphmap> (sub-graphs and the graph "main" or "Main")
// or a single <graph>. Parameters of a graph or node are <param>, <stack_in>
// / <StackIn>, <stack_out> / <StackOut> and elements of the XML value format;
// they are read up to the first non-blank text. A node whose plug-in is a
// graph and whose "GraphSource" (else "graph_source") names a sub-graph of the
// same <graphmap> becomes that sub-graph. Attributes of a <node> other than
// "id", "type" and "size" go into the meta map of its parameters ("ui:label"
// is the meta entry "label" of the meta map "ui").
//
// Sub-graphs live in the process-wide temporary graph storage while the
// document is read; the entries a read makes are removed when it ends (an
// entry of an enclosing read under the same id is put back), so that no read
// finds the sub-graphs of another one.
//
// Failures (CExIo unless said otherwise) carry the exact texts of the format:
// "No valid graph data found in file!", "The graph must have a '<graph>' or
// '<graphmap>' tag as topmost element (was: '%1' instead)!", the texts on
// missing attributes, "Only one <stack_in> allowed per <node>!" and so on.
// A parse error of the text raises CException "Rapidxml parse error: %1".
class CRapidxmlGraphParser {
public:
    using Node = rapidxml::xml_node<char>;

    // Deepest element nesting a document may have.
    static constexpr int MAX_NESTING = 256;

    CRapidxmlGraphParser();
    ~CRapidxmlGraphParser();
    CRapidxmlGraphParser(const CRapidxmlGraphParser&) = delete;
    CRapidxmlGraphParser& operator=(const CRapidxmlGraphParser&) = delete;

    // Parses the zero-terminated writable text (in place: the text is
    // modified) and builds the graph of its top element into the builder.
    void Parse(IPGraphBuilder& builder, char* text);

    // Stores and reads the sub-graphs of a <graphmap>; returns the main
    // <graph> element.
    Node* CollectSubgraphs(Node* graphmap);
    // PreInit (0, 0), the graph's own parameters, its nodes and edges, PostInit.
    void ReadGraph(IPGraphBuilder& builder, Node* graph);
    // The <node> and <edge> children of a <graph>.
    void RecurseTree(IPGraphBuilder& builder, Node* graph);
    void ReadNode(IPGraphBuilder& builder, Node* child);
    void ReadEdge(IPGraphBuilder& builder, Node* child);
    // Adds what one parameter element says to the map.
    void AddParam(CValueMap& params, Node* element);

private:
    // The entries this read made in the temporary graph storage, and the
    // values that stood there before (put back when the read ends).
    void ReleaseStorage();

    std::unique_ptr<CRapidxmlValueParser> m_valueParser;
    std::vector<CValue_Key> m_storedKeys;
    std::vector<std::pair<CValue_Key, CValue*>> m_savedEntries;
};

}  // namespace Impl
}  // namespace TELV
