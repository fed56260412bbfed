#include "korlib2core/PluginSdk/PGraphHelpers.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <locale>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/FileIo/CReadOnceBuffer.h"
#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CPGraphToVkrTransformer.h"
#include "korlib2core/PluginSdk/CPNode.h"
#include "korlib2core/PluginSdk/CRapidxmlGraphParser.h"
#include "korlib2core/PluginSdk/CVkrMapTransformer.h"
#include "korlib2core/PluginSdk/IPGraphBuilder.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "korlib2core/Value/XmlTextChecks.h"

namespace TELV {

namespace {

const char* const kDeserialize = "TELV::Impl::DeserializeAsCPGraph";
const char* const kWrite = "TELV::Impl::WriteToCPGraphXml";

const CValue* Get(const CValueContainerBase& container, const CValue_Key& key, bool required = false) {
    return container.Entry(key, required);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Two decimal digits at the position of the text (0 to 99); -1 otherwise.
int TwoDigits(const std::string& text, std::size_t at) {
    if (at + 2 > text.size() || !IsDigit(text[at]) || !IsDigit(text[at + 1])) return -1;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

// Text for an attribute value or element text of the graph XML.
std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c; break;
        }
    }
    return out;
}

// The reading of a Vakaro graph file: its root value as a map.
CValueMap* ReadValueFileAsMap(const char* fileName) {
    std::unique_ptr<CValue> root(DeserializeFile(new CXmlSerializer2(false, false, nullptr), fileName, true, nullptr));
    if (!root) throw CExNoData(TELV_EXLOC0("TELV::DeserializeGraph"), CString("The file '%1' holds no value!").Arg(fileName));
    root->Map();  // a root of another kind raises CExBadType
    return static_cast<CValueMap*>(root.release());
}

}  // namespace

namespace Impl {

const CValue* SubEntry(const CValueMap& map, const char* first, const char* second) {
    const CValue* outer = map.Entry(CValue_Key(first, false, true));
    if (!outer || outer->GenericType() != CValue::VALTYPE_MAP) return nullptr;
    return outer->Map()->Entry(CValue_Key(second, false, true));
}

bool IsVkrFileName(const char* fileName) {
    if (!fileName) return false;
    const std::size_t length = std::strlen(fileName);
    return length >= 4 && std::strcmp(fileName + length - 4, ".vkr") == 0;
}

// ---- graph XML reading ----

void DeserializeAsCPGraph(IPGraphBuilder& builder, const char* fileName) {
    builder.Clear();
    const char* name = fileName ? fileName : "";
    const auto cannotOpen = [name] {
        return CExIo(TELV_EXLOC0(kDeserialize), CString("Could not open file \"%1\" for reading.").Arg(name));
    };
    const auto parseFailed = [name](const char* message) {
        return CString("Could not parse contents of file '%1': '%2'").Arg(name).Arg(message);
    };
    // A FIFO, folder or device is refused, whenever it takes the file's
    // place: a FIFO without a writer would block a plain open for ever.
    CInputFile file(name);
    if (!file.IsOpen()) throw cannotOpen();
    if (file.Size() == 0) throw CExIo(TELV_EXLOC0(kDeserialize), "File is empty");
    try {
        // A file that does not start as a document is not read further: the
        // parse of its first bytes fails as that of the whole would.
        const std::string& head = file.Head();
        if (const std::size_t failing = XmlFailingPrefix(head.data(), head.size())) {
            std::string prefix(head, 0, failing);
            CRapidxmlGraphParser().Parse(builder, prefix.data());
        }
    } catch (const CException& e) {
        throw CExIo(TELV_EXLOC0(kDeserialize), e, parseFailed(e.what()));
    } catch (const std::bad_alloc& e) {
        builder.Clear();
        throw CExIo(TELV_EXLOC0(kDeserialize), parseFailed(e.what()));
    }
    // The file's bytes and a NUL byte, read once; nothing is taken for a file
    // larger than the memory there is, and the message then says so.
    std::unique_ptr<CReadOnceBuffer> text = file.ReadWhole();
    if (!text) throw CExIo(TELV_EXLOC0(kDeserialize), file.ReadFailure(cannotOpen().what()).c_str());
    try {
        CRapidxmlGraphParser().Parse(builder, reinterpret_cast<char*>(text->Data()));
    } catch (const CException& e) {
        throw CExIo(TELV_EXLOC0(kDeserialize), e, parseFailed(e.what()));
    } catch (const std::bad_alloc& e) {
        builder.Clear();
        throw CExIo(TELV_EXLOC0(kDeserialize), parseFailed(e.what()));
    }
}

void DeserializeAsCPGraph(IPGraphBuilder& builder, const CBuffer& buffer) {
    builder.Clear();
    if (buffer.Size() == 0 || !buffer.Ptr()) throw CExBadParam(TELV_EXLOC0(kDeserialize), "Invalid buffer argument");
    std::vector<char> copy;
    char* text = nullptr;
    if (buffer[buffer.Size() - 1] != 0) {
        copy.assign(buffer.Ptr(), buffer.Ptr() + buffer.Size());
        copy.push_back('\0');
        text = copy.data();
    } else {
        text = const_cast<char*>(reinterpret_cast<const char*>(buffer.Ptr()));
    }
    try {
        CRapidxmlGraphParser().Parse(builder, text);
    } catch (const CException& e) {
        throw CExIo(TELV_EXLOC0(kDeserialize), e, "Could not parse buffer");
    }
}

// ---- description maps ----

void DeserializeAsCPGraph(IPGraphBuilder& builder, const CValueMap* map) {
    if (!map) throw CExBadParam(TELV_EXLOC0(kDeserialize), "Parameter 'pMap' is missing!");
    const CValueMap* description = map;
    if (const CValue* inner = Get(*map, CValue_Key("PluginGraph")))
        description = inner->Map();
    else if (const CValue* other = Get(*map, CValue_Key("plugin_graph")))
        description = other->Map();

    builder.Clear();
    CValueMap params;
    for (const auto& entry : *description) {
        const std::string key = entry.first.ToString();
        const CValue* value = entry.second;
        if (StartsWith(key, "Node_") && key.size() == 7) {
            const int id = TwoDigits(key, 5);
            if (id < 0) throw CExIo(TELV_EXLOC0(kDeserialize), "Subnode has invalid index (must be between 0 and 99).");
            const CValueMap* node = value->Map();
            const CString& plugin = Get(*node, CValue_Key("Plugin"), true)->String();
            std::unique_ptr<IPluginObject> object(GetPluginObject(nullptr, plugin.c_str(), nullptr));
            CPNode* created = dynamic_cast<CPNode*>(object.get());
            if (!created)
                throw CException(TELV_EXLOC0(kDeserialize),
                                 CString("The plugin '%1' is not a processing node!").Arg(plugin));
            object.release();
            builder.AddNode(id, created, nullptr);
            CValueMap nodeParams;
            for (const auto& p : *node) {
                const std::string name = p.first.ToString();
                if (name == "StackIn" || name == "stack_in")
                    nodeParams.SetEntry(CValue_Key("stack_in"), p.second->Clone(CValue::TF_NONE));
                else if (name == "StackOut" || name == "stack_out")
                    nodeParams.SetEntry(CValue_Key("stack_out"), p.second->Clone(CValue::TF_NONE));
                else if (StartsWith(name, "Param_"))
                    nodeParams.SetEntry(CValue_Key(name.substr(6)), p.second->Clone(CValue::TF_NONE));
            }
            created->Init(&nodeParams);
        } else if (StartsWith(key, "Edge_") && key.size() == 11) {
            const int from = TwoDigits(key, 5);
            if (from < 0)
                throw CExIo(TELV_EXLOC0(kDeserialize), "'From'-Node has invalid index (must be between 0 and 99).");
            const int to = TwoDigits(key, 9);
            if (to < 0) throw CExIo(TELV_EXLOC0(kDeserialize), "'To'-Node has invalid index (must be between 0 and 99).");
            const std::int32_t edge = builder.AddEdge(from, to);
            for (const auto& c : *value->Map()) {
                const std::string name = c.first.ToString();
                const CValueVector* condition = nullptr;
                if ((StartsWith(name, "IfStack_") && name.size() == 10 && TwoDigits(name, 8) >= 0) ||
                    (StartsWith(name, "IfMap_") && name.size() > 6))
                    condition = c.second->Vector();
                else
                    throw CExIo(TELV_EXLOC0(kDeserialize), "Invalid edge condition type");
                const CString& comparison = Get(*condition, CValue_Key(0), true)->String();
                CValue* constant = Get(*condition, CValue_Key(1), true)->Clone(CValue::TF_NONE);
                if (name[2] == 'S') {
                    builder.AddEdgeCondStack(from, TwoDigits(name, 8), comparison.c_str(), constant, edge);
                } else {
                    const CValue* yield = Get(*condition, CValue_Key(2));
                    bool yieldFalse = true;
                    if (yield) {
                        try {
                            yieldFalse = yield->Bool();
                        } catch (...) {
                            delete constant;
                            throw;
                        }
                    }
                    builder.AddEdgeCondMap(from, name.substr(6).c_str(), comparison.c_str(), constant, yieldFalse, edge);
                }
            }
        } else if (key == "Stacksize" || key == "stacksize") {
            builder.PreInit(value->Long(), 0);
        } else if (key == "StackIn" || key == "stack_in") {
            params.SetEntry(CValue_Key("stack_in"), value->Clone(CValue::TF_NONE));
        } else if (key == "StackOut" || key == "stack_out") {
            params.SetEntry(CValue_Key("stack_out"), value->Clone(CValue::TF_NONE));
        } else if (StartsWith(key, "Param_")) {
            params.SetEntry(CValue_Key(key.substr(6)), value->Clone(CValue::TF_NONE));
        } else {
            throw CExIo(TELV_EXLOC0(kDeserialize), "Invalid entry found (must obey specs)");
        }
    }
    builder.PostInit(params);
}

// ---- graph XML writing ----

namespace {

// The plan's node i.
const CValueMap& PlanNode(const CValueVector& planNodes, std::size_t i) {
    return *Get(planNodes, CValue_Key(static_cast<unsigned int>(i)), true)->Map();
}

// The indices of the nodes the plan's node i depends on.
std::vector<std::int32_t> Dependencies(const CValueVector& planNodes, std::size_t i) {
    const CValueVector& list = *Get(PlanNode(planNodes, i), CValue_Key("dependencies"), true)->Vector();
    std::vector<std::int32_t> result;
    for (unsigned int k = 0; k < list.Size(); ++k) result.push_back(Get(list, CValue_Key(k), true)->Long());
    return result;
}

// The stack lists "stack_in" and "stack_out" of the map that has them.
void WriteStackLists(std::ostream& own, CXmlSerializer2& values, const CValueMap& map, int indent) {
    for (const char* key : {"stack_in", "stack_out"}) {
        const CValue* list = Get(map, CValue_Key(key));
        if (list && list->GenericType() == CValue::VALTYPE_VECTOR)
            values.SerializeSingleValue(own, CValue_Key(key), list, indent);
    }
}

// Node i: its plug-in, place, label and tooltip, its stack lists and
// parameters; a sub-graph it holds is numbered on and written to subgraphs.
void WriteNode(std::ostream& own, std::ostream& subgraphs, CXmlSerializer2& values, std::size_t i, const CValueMap& pn,
               const CValueMap& vn, int& counter) {
    auto text = [&vn](const char* first, const char* second) {
        const CValue* v = second ? SubEntry(vn, first, second) : vn.Entry(CValue_Key(first));
        return v && v->GenericType() == CValue::VALTYPE_STRING ? v->String().String() : std::string();
    };
    auto coordinate = [&vn](std::ostream& os, const char* key) {
        const CValue* v = SubEntry(vn, "ui", key);
        if (v && v->GenericType() == CValue::VALTYPE_LONG)
            os << v->Long();
        else if (v && v->GenericType() == CValue::VALTYPE_DOUBLE)
            os << v->Double();
        else
            os << 0;
    };
    own << "    <node id=\"" << i << "\" plugin=\"" << Escaped(text("PluginPath", nullptr)) << "\" ui:pos-x=\"";
    coordinate(own, "pos-x");
    own << "\" ui:pos-y=\"";
    coordinate(own, "pos-y");
    own << "\" ui:label=\"" << Escaped(text("ui", "label")) << "\" ui:tooltip=\"" << Escaped(text("ui", "tooltip"))
        << "\">";
    WriteStackLists(own, values, pn, 3);
    if (const CValue* parameters = Get(vn, CValue_Key("parameters"))) {
        for (const auto& p : *parameters->Map()) values.SerializeSingleValue(own, p.first, p.second, 3);
    }
    own << '\n';
    if (const CValue* graph = Get(vn, CValue_Key("Graph"))) {
        const CValueMap& subMap = *graph->Map();
        ++counter;
        own << "      <string id=\"GraphSource\">" << counter << "</string>\n";
        std::unique_ptr<CValueMap> subPlan(CVkrMapTransformer().TransformVkrMap(subMap));
        WriteToCPGraphXml(&subMap, subPlan.get(), subgraphs, &counter);
    }
    own << "    </node>\n";
}

// The edges: a node follows the first of its dependencies that is still
// open (the frontier), else the node placed last; a node fed by a switch
// follows the node placed last, under the switch's condition.
void WriteEdges(std::ostream& own, const CValueVector& planNodes) {
    const std::size_t count = planNodes.Size();
    std::vector<bool> placed(count, false);
    std::set<std::int32_t> frontier;
    std::int32_t last = 0;
    std::size_t remaining = 0;
    if (count > 0) {
        placed[0] = true;
        frontier.insert(0);
        remaining = count - 1;
    }
    auto ready = [&](std::size_t i, std::vector<std::int32_t>& deps) {
        deps = Dependencies(planNodes, i);
        for (std::int32_t d : deps)
            if (d < 0 || static_cast<std::size_t>(d) >= count || !placed[static_cast<std::size_t>(d)]) return false;
        return true;
    };
    bool progress = true;
    while (remaining > 0 && progress) {
        progress = false;
        std::vector<std::int32_t> deps;
        for (std::size_t i = 1; i < count; ++i) {
            if (placed[i] || PlanNode(planNodes, i).HasEntry(CValue_Key("conditional_edge")) || !ready(i, deps))
                continue;
            std::int32_t source = last;
            for (std::int32_t d : deps) {
                if (frontier.count(d) != 0) {
                    source = d;
                    break;
                }
            }
            placed[i] = true;
            frontier.erase(source);
            frontier.insert(static_cast<std::int32_t>(i));
            own << "    <edge from=\"" << source << "\" to=\"" << i << "\"></edge>\n";
            --remaining;
            last = static_cast<std::int32_t>(i);
            progress = true;
        }
        frontier.erase(last);
        for (std::size_t j = 1; j < count; ++j) {
            if (placed[j] || !PlanNode(planNodes, j).HasEntry(CValue_Key("conditional_edge")) || !ready(j, deps))
                continue;
            const CValueMap& condition = *Get(PlanNode(planNodes, j), CValue_Key("conditional_edge"), true)->Map();
            own << "    <edge from=\"" << last << "\" to=\"" << j << "\">\n";
            own << "      <if_stack datatype=\"bool\" pos=\"" << condition.GetLong(CValue_Key("stack_pos"), 0)
                << "\" comparison=\"equal\">" << (condition.GetBool(CValue_Key("compare_to"), true) ? "true" : "false")
                << "</if_stack>\n";
            own << "    </edge>\n";
            placed[j] = true;
            --remaining;
            frontier.insert(static_cast<std::int32_t>(j));
            progress = true;
        }
    }
}

// Writes the graph and hands it (sub-graphs first) to out.
void WriteGraph(const CValueMap& map, const CValueMap& plan, std::ostream& out, int& counter) {
    const int number = counter;
    const bool top = number == 0;
    if (top) out << "<graphmap>\n";

    std::ostringstream own;
    std::ostringstream subgraphs;
    own.imbue(std::locale::classic());
    CXmlSerializer2 values(true, false);
    const CValueVector& planNodes = *Get(plan, CValue_Key("Nodes"), true)->Vector();
    const CValueVector& vkrNodes = *Get(map, CValue_Key("Nodes"), true)->Vector();
    const std::size_t count = planNodes.Size();
    if (count > 0 && !Dependencies(planNodes, 0).empty())
        throw CExUnimp(TELV_EXLOC0(kWrite), "Node 0 is not free of dependencies. This is not supported!");

    // The graph with its stack lists.
    own << "  <graph id=\"";
    if (top)
        own << "main";
    else
        own << number;
    own << "\">";
    WriteStackLists(own, values, plan, 2);
    own << '\n';

    // The nodes.
    for (std::size_t i = 0; i < count; ++i) {
        const CValueMap& pn = PlanNode(planNodes, i);
        const std::int32_t index = pn.GetLong(CValue_Key("index"), 0);
        WriteNode(own, subgraphs, values, i, pn, *Get(vkrNodes, CValue_Key(index), true)->Map(), counter);
    }

    // The graph's own parameters and comment.
    if (top) {
        const CValue* parameters = Get(map, CValue_Key("parameters"));
        if (parameters && parameters->GenericType() == CValue::VALTYPE_MAP)
            for (const auto& p : *parameters->Map()) values.SerializeSingleValue(own, p.first, p.second, 2);
    }
    if (const CValue* comment = Get(map, CValue_Key("Comment")))
        values.SerializeSingleValue(own, CValue_Key("Comment"), comment, 1);
    own << '\n';

    WriteEdges(own, planNodes);
    own << "  </graph>\n\n";

    out << subgraphs.str() << own.str();
    if (top) out << "</graphmap>\n";
}

}  // namespace

void WriteToCPGraphXml(const CValueMap* map, const CValueMap* plan, std::ostream& out, int* counter) {
    if (!map || !plan || !plan->HasEntry(CValue_Key("Nodes"))) return;
    int local = 0;
    try {
        WriteGraph(*map, *plan, out, counter ? *counter : local);
    } catch (const CException& e) {
        std::cerr << "Exception caught at PluginSdk/PGraphHelpers.cpp:" << __LINE__ << ": " << e.FormattedWhat()
                  << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "Exception caught at PluginSdk/PGraphHelpers.cpp:" << __LINE__ << ": " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Exception caught at PluginSdk/PGraphHelpers.cpp:" << __LINE__ << ": unknown exception"
                  << std::endl;
    }
}

}  // namespace Impl

// ---- entry points ----

void DeserializeGraph(IPGraphBuilder& builder, const CValueMap* map) {
    if (!map) throw CExBadParam(TELV_EXLOC0("TELV::DeserializeGraph"), "Parameter 'pMap' is missing!");
    if (!map->HasEntry(CValue_Key("Nodes"))) {
        Impl::DeserializeAsCPGraph(builder, map);
        return;
    }
    std::unique_ptr<CValueMap> plan(Impl::CVkrMapTransformer().TransformVkrMap(*map));
    std::ostringstream text;
    int counter = 0;
    Impl::WriteToCPGraphXml(map, plan.get(), text, &counter);
    const std::string xml = text.str();
    CBuffer buffer(xml.size() + 1);
    std::memcpy(buffer.Ptr(), xml.c_str(), xml.size() + 1);
    DeserializeGraph(builder, buffer);
}

void DeserializeGraph(IPGraphBuilder& builder, const char* fileName) {
    if (Impl::IsVkrFileName(fileName)) {
        std::unique_ptr<CValueMap> map(ReadValueFileAsMap(fileName));
        DeserializeGraph(builder, map.get());
        return;
    }
    Impl::DeserializeAsCPGraph(builder, fileName);
}

void DeserializeGraph(IPGraphBuilder& builder, const CBuffer& buffer) {
    try {
        const char* data = reinterpret_cast<const char*>(buffer.Ptr());
        const std::string text = data ? std::string(data, strnlen(data, buffer.Size())) : std::string();
        std::unique_ptr<CValue> root(DeserializeString(new CXmlSerializer2(false, false), text.c_str(), nullptr));
        if (!root) throw CExNoData(TELV_EXLOC0("TELV::DeserializeGraph"), "The document holds no value!");
        DeserializeGraph(builder, static_cast<const CValueMap*>(root->Map()));
        return;
    } catch (const CException&) {
        // Not a value document that describes a graph: graph XML then.
    }
    Impl::DeserializeAsCPGraph(builder, buffer);
}

void DeserializeGraphString(IPGraphBuilder& builder, const char* text) {
    const CBuffer view(reinterpret_cast<unsigned char*>(const_cast<char*>(text ? text : "")), text ? std::strlen(text) : 0);
    DeserializeGraph(builder, view);
}

void ExportVkrMapToCPGraphXml(const CValueMap* map, std::ostream& out) {
    if (!map || !map->HasEntry(CValue_Key("Nodes"))) return;
    std::unique_ptr<CValueMap> plan(Impl::CVkrMapTransformer().TransformVkrMap(*map));
    int counter = 0;
    Impl::WriteToCPGraphXml(map, plan.get(), out, &counter);
}

CValueMap* CPGraphTransformToVkrMap(CPGraph& graph) { return Impl::CPGraphToVkrTransformer().TransformToVkrMap(graph); }

CValueMap* DeserializeToVkrMap(const char* fileName) {
    CString name(fileName ? fileName : "");
    name.UnwrapEnvVars();
    if (Impl::IsVkrFileName(name.c_str())) return ReadValueFileAsMap(name.c_str());
    try {
        CPGraph graph(25);
        DeserializeGraph(graph, name.c_str());
        return CPGraphTransformToVkrMap(graph);
    } catch (const CException& first) {
        try {
            return ReadValueFileAsMap(name.c_str());
        } catch (const CException&) {
            throw CException(first);
        }
    }
}

}  // namespace TELV
