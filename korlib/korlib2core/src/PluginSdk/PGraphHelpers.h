// Reading processing graphs from graph XML, description maps and Vakaro graph
// maps, writing graph XML from Vakaro maps, and turning graphs into Vakaro maps.
//
//   CPGraph graph(25);
//   DeserializeGraph(graph, "pipeline.vkr");           // a Vakaro graph file
//   DeserializeGraph(graph, "pipeline.xml");           // graph XML
//   DeserializeGraphString(graph, text);               // value document or graph XML
//   CValueMap* vkr = CPGraphTransformToVkrMap(graph);  // and back
#pragma once

#include <iosfwd>

namespace TELV {

class CBuffer;
class CValue;
class CPGraph;
class CValueMap;
class IPGraphBuilder;

// A Vakaro graph map (a map with "Nodes") is converted into an execution
// plan, written as graph XML and read from that; any other map is a graph
// description map. A null map raises CExBadParam.
void DeserializeGraph(IPGraphBuilder& builder, const CValueMap* map);
// A name that ends in ".vkr" (case-sensitive) is read as a Vakaro graph file
// (an XML value document whose root map is the graph map); any other file as
// graph XML. No %NAME% references are expanded here.
void DeserializeGraph(IPGraphBuilder& builder, const char* fileName);
// The buffer's text as an XML value document (a description map or a Vakaro
// map); when that fails in any way, as graph XML. Only the failure of the
// second reading reaches the caller.
void DeserializeGraph(IPGraphBuilder& builder, const CBuffer& buffer);
// The same for a zero-terminated text, which stays unchanged.
void DeserializeGraphString(IPGraphBuilder& builder, const char* text);

// Writes the graph XML of a Vakaro graph map; a map without "Nodes" writes nothing.
void ExportVkrMapToCPGraphXml(const CValueMap* map, std::ostream& out);

// The Vakaro graph map of a processing graph, owned by the caller.
CValueMap* CPGraphTransformToVkrMap(CPGraph& graph);
// The Vakaro graph map of a file, owned by the caller; %NAME% references in
// the name are expanded. A ".vkr" file is read as it stands; any other file is
// read as a graph (with stack size 25) and converted, and when that fails, read
// as an XML value document. When both fail the first failure is raised.
CValueMap* DeserializeToVkrMap(const char* fileName);

namespace Impl {

// Graph XML from a file. Errors: CExIo "Could not open file "%1" for
// reading." (followed by " (the file is larger than the memory available: N
// bytes)", N the memory available, for a file refused for its size), CExIo
// "File is empty", CExIo "Could not parse contents of file '%1': '%2'" (the
// reader's failure as root; '%2' is "std::bad_alloc" when memory ran out, and
// the builder is then cleared).
void DeserializeAsCPGraph(IPGraphBuilder& builder, const char* fileName);
// Graph XML in a buffer. A buffer ending in a zero byte is parsed in place
// (and modified); otherwise a copy is parsed. Errors: CExBadParam "Invalid
// buffer argument", CExIo "Could not parse buffer" (the reader's failure as root).
void DeserializeAsCPGraph(IPGraphBuilder& builder, const CBuffer& buffer);
// A graph description map (or its "PluginGraph", else "plugin_graph" map):
//   "Node_NN"       {"Plugin": name, "StackIn"/"stack_in", "StackOut"/"stack_out", "Param_<name>"}
//   "Edge_SSxxTT"   an edge from node SS to node TT (the two characters
//                   between them are free, e.g. "Edge_03->07"), with
//                   conditions "IfStack_PP" [comparison, constant] on stack
//                   position PP and "IfMap_<entry>" [comparison, constant,
//                   yield-false-if-no-data] on the graph parameter <entry>
//   "Stacksize"/"stacksize", "StackIn"/"stack_in", "StackOut"/"stack_out", "Param_<name>"
// Entries are visited in the map's key order. Errors (CExIo): "Subnode has
// invalid index (must be between 0 and 99).", "'From'-Node has invalid index
// (must be between 0 and 99).", "'To'-Node has invalid index (must be between
// 0 and 99).", "Invalid edge condition type", "Invalid entry found (must obey specs)".
void DeserializeAsCPGraph(IPGraphBuilder& builder, const CValueMap* map);

// Writes the graph XML of a Vakaro map and its execution plan; counter must
// point at 0 for a top-level call (it numbers the sub-graphs). Failures are
// reported on the standard error stream ("Exception caught at ...") and end
// the writing; what was written stays.
void WriteToCPGraphXml(const CValueMap* map, const CValueMap* plan, std::ostream& out, int* counter);

// True for a name of four characters or more that ends in ".vkr".
bool IsVkrFileName(const char* fileName);

// The entry second of the map under first, or null when either is missing
// (or first holds no map).
const CValue* SubEntry(const CValueMap& map, const char* first, const char* second);

}  // namespace Impl
}  // namespace TELV
