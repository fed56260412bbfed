#include "korlib2core/PluginSdk/CRapidxmlGraphParser.h"

#include "rapidxml.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CPNode.h"
#include "korlib2core/PluginSdk/IPGraphBuilder.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStreamLogger.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CRapidxmlValueParser.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/ValueReadHelpers.h"
#include "korlib2core/Value/XmlTextChecks.h"

namespace TELV {
namespace Impl {

namespace {

using Node = CRapidxmlGraphParser::Node;
using Attr = rapidxml::xml_attribute<char>;

const char* const kParse = "TELV::Impl::CRapidxmlGraphParser::Parse";
const char* const kCollect = "TELV::Impl::CRapidxmlGraphParser::CollectSubgraphs";
const char* const kRecurse = "TELV::Impl::CRapidxmlGraphParser::RecurseTree";
const char* const kAddParam = "TELV::Impl::CRapidxmlGraphParser::AddParam";

// Vectors grow up to the index an id names; ids may exceed the size of the
// document by this much.
constexpr std::size_t kIndexSlack = 4096;

bool NameIs(const Node* node, const char* name) {
    const std::size_t length = std::strlen(name);
    return node->name_size() == length && std::memcmp(node->name(), name, length) == 0;
}

std::string NameOf(const Node* node) { return std::string(node->name(), node->name_size()); }

Attr* Attribute(Node* node, const char* name) { return node->first_attribute(name, std::strlen(name), true); }

bool AttributeIs(const Attr* attribute, const char* text) {
    const std::size_t length = std::strlen(text);
    return attribute->value_size() == length && std::memcmp(attribute->value(), text, length) == 0;
}

// The decimal integer at the start of the text: leading blanks and a sign
// are allowed, a text without leading digits gives 0; numbers beyond the
// 32-bit range are clamped to it.
std::int32_t ReadNumber(const char* text) {
    const long long number = std::strtoll(text, nullptr, 10);
    if (number > INT32_MAX) return INT32_MAX;
    if (number < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(number);
}

// The element's text read by its "datatype" attribute; null for an empty text.
CValue* ReadTypedText(Node* element) {
    if (element->value_size() == 0) return nullptr;
    Attr* type = Attribute(element, "datatype");
    const CValue::EnValType kind = type ? CValue::StringToValType(type->value()) : CValue::VALTYPE_NULL;
    return CTextSerializer::DeserializeValue(element->value(), element->value_size(), kind);
}

}  // namespace

CRapidxmlGraphParser::CRapidxmlGraphParser() = default;

CRapidxmlGraphParser::~CRapidxmlGraphParser() { ReleaseStorage(); }

void CRapidxmlGraphParser::Parse(IPGraphBuilder& builder, char* text) {
    if (!text) throw CExBadParam(TELV_EXLOC0(kParse), "Parameter 'szText' is missing!");
    const std::size_t length = std::strlen(text);
    if (XmlNestedDeeperThan(text, MAX_NESTING))
        throw CExIo(TELV_EXLOC0(kParse),
                    CString("The graph document is nested deeper than %1 levels!").Arg(MAX_NESTING));
    auto document = std::make_unique<rapidxml::xml_document<char>>();
    try {
        document->parse<0>(text);
    } catch (const rapidxml::parse_error& e) {
        RaiseRapidxmlParseError(e.what(), e.where<char>());
    }
    m_valueParser = std::make_unique<CRapidxmlValueParser>(std::string(), 0, length + kIndexSlack);

    Node* top = document->first_node();
    while (top && top->type() != rapidxml::node_element) top = top->next_sibling();
    try {
        if (!top) throw CExIo(TELV_EXLOC0(kParse), "No valid graph data found in file!");
        if (NameIs(top, "graphmap"))
            ReadGraph(builder, CollectSubgraphs(top));
        else if (NameIs(top, "graph"))
            ReadGraph(builder, top);
        else
            throw CExIo(TELV_EXLOC0(kParse),
                        CString("The graph must have a '<graph>' or '<graphmap>' tag as topmost element (was: '%1' "
                                "instead)!")
                            .Arg(NameOf(top)));
    } catch (...) {
        ReleaseStorage();
        throw;
    }
    ReleaseStorage();
}

Node* CRapidxmlGraphParser::CollectSubgraphs(Node* graphmap) {
    CValueMap* storage = TemporaryGraphStorage();
    if (!storage)
        throw CExIo(TELV_EXLOC0(kCollect),
                    "Could not put <graph> into temporary storage! Did you properly call KorInit()?");
    Node* main = nullptr;
    std::map<CValue_Key, Node*> remembered;
    for (Node* child = graphmap->first_node(); child; child = child->next_sibling()) {
        if (child->type() != rapidxml::node_element || !NameIs(child, "graph"))
            throw CExIo(TELV_EXLOC0(kCollect),
                        CString("A <graphmap> tag may only contain <graph> subtags (was: '%1')!").Arg(NameOf(child)));
        Attr* id = Attribute(child, "id");
        if (!id) throw CExIo(TELV_EXLOC0(kCollect), "A <graph> tag inside a <graphmap> is missing the 'id' attribute!");
        if (AttributeIs(id, "main") || AttributeIs(id, "Main")) {
            main = child;
            continue;
        }
        const CValue_Key key(std::string(id->value(), id->value_size()).c_str(), true, true);
        if (remembered.count(key) != 0) continue;
        remembered.emplace(key, child);
        // Whatever runs out of memory below, the storage ends as it began:
        // the lists have room before the storage changes, the new graph is
        // owned until the storage holds it, and the entry is listed for
        // removal as soon as it stands there.
        m_savedEntries.reserve(m_savedEntries.size() + 1);
        m_storedKeys.reserve(m_storedKeys.size() + 1);
        std::unique_ptr<CPGraph> graph(new CPGraph(50));
        auto entry = std::make_unique<CValueOwnedPointer<CPGraph>>(graph.get());
        graph.release();
        // An entry of an enclosing read (or of anyone else) is put back when
        // this read ends.
        if (storage->HasEntry(key)) m_savedEntries.emplace_back(key, storage->Detach(key));
        storage->SetEntry(key, entry.release());  // destroyed by a store that fails
        m_storedKeys.push_back(key);
    }
    for (const auto& entry : remembered) ReadGraph(*UnwrapPointer<CPGraph>(storage->Entry(entry.first, true)), entry.second);
    if (!main) throw CExIo(TELV_EXLOC0(kCollect), "The 'main' graph is missing from the <graphmap>!");
    return main;
}

void CRapidxmlGraphParser::ReadGraph(IPGraphBuilder& builder, Node* graph) {
    try {
        builder.PreInit(0, 0);
        CValueMap params;
        for (Node* child = graph->first_node(); child && child->type() == rapidxml::node_element;
             child = child->next_sibling())
            AddParam(params, child);
        RecurseTree(builder, graph);
        builder.PostInit(params);
    } catch (const CException& e) {
        throw CException(e);
    }
}

void CRapidxmlGraphParser::RecurseTree(IPGraphBuilder& builder, Node* graph) {
    for (Node* child = graph->first_node(); child; child = child->next_sibling()) {
        if (child->type() != rapidxml::node_element) continue;
        if (NameIs(child, "node"))
            ReadNode(builder, child);
        else if (NameIs(child, "edge"))
            ReadEdge(builder, child);
    }
}

// A <node>: its plug-in created with the node's attributes and parameters; a
// graph node that names a sub-graph of the same document becomes that graph.
void CRapidxmlGraphParser::ReadNode(IPGraphBuilder& builder, Node* child) {
    Attr* idAttribute = Attribute(child, "id");
    if (!idAttribute) throw CExIo(TELV_EXLOC0(kRecurse), "Required 'id' attribute is missing from a <node>!");
    const std::int32_t id = ReadNumber(idAttribute->value());
    Attr* pluginAttribute = Attribute(child, "plugin");
    if (!pluginAttribute)
        throw CExIo(TELV_EXLOC0(kRecurse),
                    CString("Required 'plugin' attribute is missing from the <node>: '%1'!").Arg(id));
    const std::string plugin(pluginAttribute->value(), pluginAttribute->value_size());

    CValueMap params;
    params.SetEntry(CValue_Key("plugin"), new CValueString(plugin.c_str()));
    CRapidxmlValueParser::ParseAttributes(&params, child);
    for (Node* p = child->first_node(); p && p->type() == rapidxml::node_element; p = p->next_sibling())
        AddParam(params, p);

    std::unique_ptr<IPluginObject> object(GetPluginObject(nullptr, plugin.c_str(), nullptr));
    CPNode* created = dynamic_cast<CPNode*>(object.get());
    if (!created)
        throw CException(TELV_EXLOC0(kRecurse),
                         CString("The plugin '%1' is not a processing node!").Arg(plugin));
    object.release();
    std::unique_ptr<CPNode> node(created);

    // A graph that names a sub-graph of the same document becomes that sub-graph.
    CPGraph* substituted = nullptr;
    std::unique_ptr<CValueMap> saved;
    CValueMap* storage = TemporaryGraphStorage();
    if (node->Type() == CPNode::OBJTYPE_GRAPH && storage) {
        const CValue_Key sourceKey(params.HasEntry(CValue_Key("GraphSource")) ? "GraphSource"
                                                                               : "graph_source");
        const CValue* source = params.Entry(sourceKey);
        if (source && source->GenericType() == CValue::VALTYPE_STRING) {
            const CValue_Key key(source->String().c_str(), true, true);
            CValue* entry = key.IsValid() ? storage->Entry(key) : nullptr;
            if (entry) {
                CPGraph* graph = UnwrapPointer<CPGraph>(entry);
                CValuePointerBase* pointer = entry->Pointer();
                if (!graph || !pointer->IsOwned())
                    throw CExIo(TELV_EXLOC0(kRecurse),
                                CString("The <graph> '%1' is used by more than one <node>!")
                                    .Arg(source->String()));
                // A graph never becomes a node of itself or of a graph inside it.
                for (const CPGraph* g = dynamic_cast<const CPGraph*>(&builder); g; g = g->Owner())
                    if (g == graph)
                        throw CExIo(TELV_EXLOC0(kRecurse),
                                    CString("The <graph> '%1' cannot be a node inside itself!")
                                        .Arg(source->String()));
                node.reset(graph);
                pointer->Release();
                graph->Parameters().SetEntry(CValue_Key("_ExternalFile"), new CValueBool(false));
                saved = std::make_unique<CValueMap>(graph->Parameters());
                substituted = graph;
            }
        }
    }
    builder.AddNode(id, node.release(), &params);
    if (substituted) {
        substituted->Parameters().RemoveEntry(CValue_Key("GraphSource"));
        substituted->Parameters().RemoveEntry(CValue_Key("graph_source"));
        substituted->Init(saved.get());
    }
}

// An <edge> with its <if_map> and <if_stack> conditions.
void CRapidxmlGraphParser::ReadEdge(IPGraphBuilder& builder, Node* child) {
    Attr* fromAttribute = Attribute(child, "from");
    if (!fromAttribute)
        throw CExIo(TELV_EXLOC0(kRecurse), "Required 'from' attribute is missing from an <edge>!");
    Attr* toAttribute = Attribute(child, "to");
    if (!toAttribute) throw CExIo(TELV_EXLOC0(kRecurse), "Required 'to' attribute is missing from an <edge>!");
    const std::int32_t from = ReadNumber(fromAttribute->value());
    const std::int32_t to = ReadNumber(toAttribute->value());
    if (to < 0) throw CExIo(TELV_EXLOC0(kRecurse), "Invalid 'to'-node: Id must be non-negative!");
    builder.AddEdge(from, to);
    for (Node* c = child->first_node(); c && c->type() == rapidxml::node_element; c = c->next_sibling()) {
        const bool onMap = NameIs(c, "if_map") || NameIs(c, "IfMap");
        const bool onStack = NameIs(c, "if_stack") || NameIs(c, "IfStack");
        if (!onMap && !onStack) continue;
        Attr* comparison = Attribute(c, "comparison");
        if (!comparison)
            throw CExIo(TELV_EXLOC0(kRecurse), "Required 'comparison' attribute is missing from an <edge> node!");
        if (onMap) {
            bool yield = true;
            Attr* yieldAttribute = Attribute(c, "yield_false_if_no_data");
            if (!yieldAttribute) yieldAttribute = Attribute(c, "YieldFalseIfNoData");
            if (!yieldAttribute) yieldAttribute = Attribute(c, "yfind");
            if (yieldAttribute) {
                if (AttributeIs(yieldAttribute, "true"))
                    yield = true;
                else if (AttributeIs(yieldAttribute, "false"))
                    yield = false;
                else
                    throw CExIo(TELV_EXLOC0(kRecurse),
                                "Invalid value for 'yield_false_if_no_data' attribute in <if_map> (must be "
                                "either 'true' or 'false')!");
            }
            Attr* entry = Attribute(c, "entry");
            if (!entry)
                throw CExIo(TELV_EXLOC0(kRecurse), "Required 'entry' attribute is missing from an <if_map> node!");
            builder.AddEdgeCondMap(from, entry->value(), comparison->value(), ReadTypedText(c), yield, -1);
        } else {
            Attr* pos = Attribute(c, "pos");
            if (!pos)
                throw CExIo(TELV_EXLOC0(kRecurse), "Required 'pos' attribute is missing from an <if_stack> node!");
            builder.AddEdgeCondStack(from, ReadNumber(pos->value()), comparison->value(), ReadTypedText(c), -1);
        }
    }
}

void CRapidxmlGraphParser::AddParam(CValueMap& params, Node* element) {
    if (NameIs(element, "param")) {
        Attr* name = Attribute(element, "name");
        if (!name) throw CExIo(TELV_EXLOC0(kAddParam), "Required 'name' attribute is missing from a <param>!");
        std::unique_ptr<CValue> value(ReadTypedText(element));
        if (!value) return;
        const CValue_Key key(std::string(name->value(), name->value_size()));
        StoreReadValue(&params, key, value.release(), 0);  // destroyed by a store that fails
        return;
    }
    const bool in = NameIs(element, "stack_in") || NameIs(element, "StackIn");
    const bool out = NameIs(element, "stack_out") || NameIs(element, "StackOut");
    if (in || out) {
        std::unique_ptr<CValue> value;
        if (element->value_size() > 0) {
            value.reset(CTextSerializer::DeserializeValue(element->value(), element->value_size(), CValue::VALTYPE_NULL));
        } else {
            std::unique_ptr<CValueVector> list(new CValueVector());
            m_valueParser->ParseChildren(list.get(), element);
            value = std::move(list);
        }
        const CValue_Key key(in ? "stack_in" : "stack_out");
        if (params.HasEntry(key))
            throw CExIo(TELV_EXLOC0(kAddParam),
                        in ? "Only one <stack_in> allowed per <node>!" : "Only one <stack_out> allowed per <node>!");
        if (value) params.SetEntry(key, value.release());
        return;
    }
    if (NameIs(element, "node") || NameIs(element, "edge")) return;
    m_valueParser->ParseElement(&params, element, nullptr);
}

void CRapidxmlGraphParser::ReleaseStorage() {
    CValueMap* storage = TemporaryGraphStorage();
    if (storage) {
        // Removing an entry that still owns its graph destroys the graph;
        // entries whose graph a node took only refer to it.
        for (const CValue_Key& key : m_storedKeys) storage->RemoveEntry(key);
        for (auto& saved : m_savedEntries) storage->SetEntry(saved.first, saved.second);
    } else {
        for (auto& saved : m_savedEntries) delete saved.second;
    }
    m_storedKeys.clear();
    m_savedEntries.clear();
}

}  // namespace Impl
}  // namespace TELV
