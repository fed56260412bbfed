/*
 * Turns XML text into a value tree and provides the reading operations of the XML serializer on
 * top of that. Parse lets rapidxml work in place on the text, collects the entity definitions of
 * the doctype, and then ParseChildren and ParseElement call each other down the element tree. Each
 * value is stored in its container first and gets its meta entries from ParseAttributes
 * afterwards. A container that consists of an entity reference goes through LoadEntity to a new
 * CXmlSerializer2 and so to another parser, one entity level deeper but charging the same budget.
 * The nodes point into the text, which must therefore stay alive and unmoved while Parse runs.
 */
#include "korlib2core/Value/CRapidxmlValueParser.h"

#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "korlib2core/DataPipeline/CBase64Stage.h"
#include "korlib2core/DataPipeline/CDataPipeline.h"
#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/FileIo/CReadOnceBuffer.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStreamLogger.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2core/Value/CValue_Register.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "korlib2core/Value/ValueReadHelpers.h"
#include "korlib2core/Value/XmlTextChecks.h"

namespace TELV {
namespace Impl {

namespace {

using rapidxml::node_cdata;
using rapidxml::node_data;
using rapidxml::node_doctype;
using rapidxml::node_element;

// Vectors grow up to the index an id names; ids may exceed the size of the
// document by this much.
constexpr std::size_t kIndexSlack = 4096;

// The lengths are compared first, so "configuration" does not pass for "config" and memcmp stays
// within both texts.
bool NameIs(const CRapidxmlValueParser::Node* node, const char* name) {
    const std::size_t length = std::strlen(name);
    return node->name_size() == length && std::memcmp(node->name(), name, length) == 0;
}

rapidxml::xml_attribute<char>* Attribute(CRapidxmlValueParser::Node* node, const char* name) {
    return node->first_attribute(name, std::strlen(name), true);
}

std::string Stripped(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks is answered here, because the subtraction below needs two valid
    // positions.
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The value of an attribute text.
CValue* MakeAttributeValue(const std::string& text) {
    // The forms are tried from narrow to wide: empty text, comma list, bool, long, double and,
    // when nothing else fits, string.
    if (text.empty()) return new CValueString();
    if (text.find(',') != std::string::npos) {
        std::unique_ptr<CValueVector> vector(new CValueVector());
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = text.find(',', start);
            const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // Recurses one level only, since a piece holds no comma. "1,,x" becomes a vector of
            // the long 1, an empty string and the string x, and a trailing comma adds an empty
            // string.
            vector->PushBack(MakeAttributeValue(piece));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        return vector.release();
    }
    // Only the copy is lowered, so a text that turns out to be a string keeps its case. The whole
    // word must match here, unlike in CreateBool.
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "true") return new CValueBool(true);
    if (lower == "false") return new CValueBool(false);
    {
        std::istringstream in(text);
        in.imbue(std::locale::classic());
        std::int32_t number = 0;
        in >> number;
        // Extraction must succeed and use up the text. "2.5" stops at the point and 3000000000
        // does not fit 32 bits, so both go on to the double.
        if (!in.fail() && in.peek() == std::char_traits<char>::eof()) return new CValueLong(number);
    }
    if (CValue* number = CRapidxmlValueParser::CreateDouble(text.c_str(), text.size())) return number;
    return new CValueString(CString(text.data(), text.size()));
}

// Splits the text of a vec_* element at white space into its items.
std::vector<std::string> Items(const char* text, std::size_t length) {
    // Runs of blanks count as one separator, so no empty items arise. A zero byte separates as
    // well, because strchr also finds the terminator of its list.
    std::vector<std::string> items;
    std::size_t i = 0;
    while (i < length) {
        while (i < length && std::strchr(" \t\r\n", text[i])) ++i;
        const std::size_t start = i;
        while (i < length && !std::strchr(" \t\r\n", text[i])) ++i;
        if (i > start) items.emplace_back(text + start, i - start);
    }
    return items;
}

// True when the path lies inside the folder (both made canonical, so links
// cannot lead out of it).
bool IsInside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    std::error_code ec;
    // Resolves links in the part of the path that exists and accepts a remainder that does not. An
    // error in either resolution counts as outside.
    const std::filesystem::path base = std::filesystem::weakly_canonical(folder, ec);
    if (ec) return false;
    const std::filesystem::path full = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    auto b = base.begin();
    auto f = full.begin();
    // Compared component by component, because a plain text prefix would take /data/docs2 for a
    // path inside /data/docs.
    for (; b != base.end(); ++b, ++f) {
        if (b->empty() && std::next(b) == base.end()) break;  // a trailing separator
        if (f == full.end() || *b != *f) return false;
    }
    // Something must remain after the folder's own components: for the folder /a/b, the path
    // /a/b/c.xml passes and /a/b itself does not.
    return f != full.end();
}

}  // namespace

// Without a budget from the caller the parser counts in its own one. LoadEntity passes that same
// pointer on, so a single count covers the document and all the entity files below it.
CRapidxmlValueParser::CRapidxmlValueParser(const std::string& documentFolder, int entityDepth, std::size_t indexLimit,
                                           StEntityBudget* budget)
    : m_strFolder(documentFolder),
      m_nEntityDepth(entityDepth),
      m_nIndexLimit(indexLimit),
      m_pBudget(budget ? budget : &m_ownBudget) {}

// The text must end with a zero byte and is modified by the parse. The caller owns the returned
// tree.
CValue* CRapidxmlValueParser::Parse(char* text) {
    // A limit of 0 asks for one derived from the text: 1000 characters give 5096. It has to be
    // taken before the parse, which writes terminators into the text.
    if (m_nIndexLimit == 0) m_nIndexLimit = std::strlen(text) + kIndexSlack;
    // Must come before the parse, because rapidxml and later ParseElement recurse once per level
    // and a deep enough document would exhaust the stack.
    if (XmlNestedDeeperThan(text, MAX_NESTING))
        throw CExIo(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::Parse"),
                    CString("The XML document is nested deeper than %1 levels!").Arg(MAX_NESTING));
    // A rapidxml document carries a large memory pool inside the object. On the heap it does not
    // add to the stack use of entity files that are parsed within one another.
    auto document = std::make_unique<rapidxml::xml_document<char>>();
    try {
        // The doctype flag is what makes rapidxml keep a doctype node; without it ReadEntities
        // would have nothing to read. The other flag condenses runs of white space in text to one
        // blank.
        document->parse<rapidxml::parse_doctype_node | rapidxml::parse_normalize_whitespace>(text);
    } catch (const rapidxml::parse_error& e) {
        RaiseRapidxmlParseError(e.what(), e.where<char>());
    }

    // The XML declaration produces no node with these flags, so a doctype that follows it is still
    // the first node.
    Node* node = document->first_node();
    if (node && node->type() == node_doctype) {
        ReadEntities(node->value(), node->value_size());
        node = node->next_sibling();
    }
    if (!node || node->type() != node_element || !NameIs(node, "config"))
        throw CExIo(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::Parse"),
                    CString("The XML structure must have a '<config>' tag as topmost element (was: '%1' instead)!")
                        .Arg(node ? std::string(node->name(), node->name_size()) : std::string()));

    std::unique_ptr<CValue> root;
    rapidxml::xml_attribute<char>* type = Attribute(node, "type");
    // Without a type attribute the root is a map.
    const std::string typeText = type ? std::string(type->value(), type->value_size()) : std::string("map");
    if (typeText == "map")
        root.reset(new CValueMap());
    else if (typeText == "vector")
        root.reset(new CValueVector());
    else
        throw CExIo(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::Parse"),
                    CString("Invalid 'type' attribute for '<config>' node: '%1'!").Arg(typeText));
    try {
        ParseChildren(static_cast<CValueContainerBase*>(root.get()), node);
    } catch (const CException& e) {
        // The copy is a plain CException even when a derived type was caught. Deserialize wraps
        // whatever comes out of the parser in a CExIo.
        throw CException(e);
    }
    return root.release();
}

void CRapidxmlValueParser::ReadEntities(const char* doctype, std::size_t length) {
    const std::string text(doctype, length);
    std::size_t pos = 0;
    // For !ENTITY net SYSTEM "net.xml" the name is the trimmed text between the two keywords, net,
    // and the file is what lies between SYSTEM and the next '>', without its double quotes. The 7
    // and 6 below are the keyword lengths.
    while ((pos = text.find("!ENTITY", pos)) != std::string::npos) {
        const std::size_t system = text.find("SYSTEM", pos);
        const std::size_t close = system == std::string::npos ? std::string::npos : text.find('>', system);
        if (close == std::string::npos)
            throw CExIo(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::Parse"), "Invalid entity definition found!");
        const std::string name = Stripped(text.substr(pos + 7, system - pos - 7));
        std::string file = Stripped(text.substr(system + 6, close - system - 6));
        if (!file.empty() && file.front() == '"') file.erase(0, 1);
        if (!file.empty() && file.back() == '"') file.pop_back();
        m_entities.emplace(CString(name), CString(file));  // the first definition wins
        pos = close + 1;
    }
}

void CRapidxmlValueParser::ParseChildren(CValueContainerBase* container, Node* element) {
    // One counter for all children of this element: it holds the index the next vector item
    // without an id will get. Children of a map get no counter.
    std::int64_t index = 0;
    const bool vector = container->GenericType() == CValue::VALTYPE_VECTOR;
    for (Node* child = element->first_node(); child; child = child->next_sibling())
        ParseElement(container, child, vector ? &index : nullptr);
}

// Adds what one node describes to the container. The index is the vector's running counter, or
// null for a map.
void CRapidxmlValueParser::ParseElement(CValueContainerBase* container, Node* node, std::int64_t* index) {
    CValue* value = nullptr;  // owned here until it is stored
    try {
        if (node->type() == node_data || node->type() == node_cdata) {
            // Text directly inside a map is skipped, as it has no key to be stored under.
            if (container->GenericType() != CValue::VALTYPE_VECTOR) return;
            // A text list inside a vector: its items are appended.
            CValueVector* vector = container->Vector();
            // No length is passed, so this relies on the zero byte rapidxml writes behind each
            // value it parses.
            std::unique_ptr<CValue> items(CTextSerializer::DeserializeValue(node->value(), ','));
            if (items && items->GenericType() == CValue::VALTYPE_VECTOR) {
                CValueVector* list = items->Vector();
                // Each item is detached before it is appended, so that the temporary list does not
                // destroy what the target now owns.
                for (unsigned int i = 0; i < list->Size(); ++i) vector->PushBack(list->Detach(CValue_Key(i)));
            } else if (items) {
                vector->PushBack(items.release());
            }
            // Elements after the text continue behind its items: one element followed by the text
            // "1,2" puts the items at 1 and 2, and the next element goes to 3.
            if (index) *index = vector->Size();
            return;
        }
        if (node->type() != node_element) return;

        const std::string name(node->name(), node->name_size());
        const char* text = node->value();
        const std::size_t length = node->value_size();
        // A tag that no branch takes leaves the value null and still reaches the store below. Only
        // unknown names starting with vec_ are refused, by CreateTypedVector.
        if (name == "string") {
            value = new CValueString(CString(text, length));
        } else if (name == "long") {
            value = new CValueLong(ReadAutoBaseLong(text, length));
        } else if (name == "double") {
            value = CreateDouble(text, length);
            // Text that is no number gives 0.0 and no error, while an unreadable bool throws.
            if (!value) value = new CValueDouble(0.0);
        } else if (name == "bool") {
            value = CreateBool(text, length);
        } else if (name == "map" || name == "vector") {
            const CValue::EnValType kind = name == "map" ? CValue::VALTYPE_MAP : CValue::VALTYPE_VECTOR;
            // rapidxml leaves entities it does not know as they are written, so a map element
            // holding just a reference to net has the value "&net;".
            if (length >= 2 && text[0] == '&' && text[length - 1] == ';') {
                value = LoadEntity(kind, std::string(text, length).c_str());
            } else {
                value = kind == CValue::VALTYPE_MAP ? static_cast<CValue*>(new CValueMap())
                                                    : static_cast<CValue*>(new CValueVector());
                // The children are read while this container is still owned here, so a failure
                // deep inside destroys the partly filled subtree on the way out.
                ParseChildren(static_cast<CValueContainerBase*>(value), node);
            }
        } else if (name.compare(0, 4, "vec_") == 0) {
            value = CreateTypedVector(name, node);
        } else if (name == "binary") {
            value = CreateBinary(node);
        }

        // Store the value (also an empty one, which a map refuses).
        rapidxml::xml_attribute<char>* id = Attribute(node, "id");
        // Keeps the pointer for the attributes below. The value variable is cleared before each
        // store, because a failing store destroys the value itself and the catch blocks would
        // otherwise delete it a second time.
        CValue* stored = value;
        if (container->GenericType() == CValue::VALTYPE_VECTOR) {
            if (!id) {
                // ParseChildren passes a counter for every vector, so this guards against other
                // ways of calling.
                if (!index) throw CException(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::ParseElement"),
                                             "Internal parser error");
                value = nullptr;
                StoreReadValue(container, CValue_Key(static_cast<long long>(*index)), stored, m_nIndexLimit);
                ++*index;
            } else {
                const CValue_Key key{CString(id->value(), id->value_size())};
                value = nullptr;
                StoreReadValue(container, key, stored, m_nIndexLimit);
                // Items without an id continue after the last numeric one: after id 5 the next
                // goes to 6. An id that is not numeric leaves the counter alone.
                if (index && key.IsNumeric()) *index = static_cast<std::int64_t>(key.ToLong()) + 1;
            }
        } else {
            if (!id)
                throw CExIo(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::ParseElement"),
                            CString("Required 'id' attribute is missing for node '%1'!").Arg(name));
            const CValue_Key key{CString(id->value(), id->value_size())};
            value = nullptr;
            StoreReadValue(container, key, stored, m_nIndexLimit);
        }
        // The container owns the value by now, so when an attribute fails the value goes away with
        // its container and not through the catch blocks.
        if (stored) ParseAttributes(stored, node);
    } catch (const CException& e) {
        delete value;
        throw CException(e);
    } catch (...) {
        delete value;  // memory that ran out, say
        throw;
    }
}

void CRapidxmlValueParser::ParseAttributes(CValue* value, Node* element) {
    for (rapidxml::xml_attribute<char>* attribute = element->first_attribute(); attribute;
         attribute = attribute->next_attribute()) {
        const std::string name(attribute->name(), attribute->name_size());
        // These names steer the parsing and are kept out of the meta map; every other attribute
        // becomes a meta entry.
        if (name == "id" || name == "type" || name == "size") continue;
        // Owned here until a store takes it (a store that fails destroys it).
        std::unique_ptr<CValue> entry(MakeAttributeValue(std::string(attribute->value(), attribute->value_size())));
        CValueMap& meta = value->Meta();
        // Split at the first colon: a:b:c gives the outer key a and the inner text b:c.
        const std::size_t colon = name.find(':');
        if (colon == std::string::npos) {
            const CValue_Key key{CString(name)};
            StoreReadValue(&meta, key, entry.release(), 0);
            continue;
        }
        // a:b is the entry b of the meta sub-map a.
        const CValue_Key outer{CString(name.substr(0, colon))};
        const CValue_Key inner(name.c_str() + colon + 1, true, true);
        // The outer key must name a single entry, since the sub-map is looked up and created
        // directly under it.
        if (!outer.IsValid() || !inner.IsValid() || outer.IsPath())
            throw CExBadParam(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::ParseAttributes"),
                              "Invalid key provided!");
        // An existing sub-map is reused, so a:b and a:c end up side by side in one map.
        CValue* sub = meta.Entry(outer);
        if (!sub) {
            sub = new CValueMap();
            meta.SetEntry(outer, sub);
        }
        StoreReadValue(sub->Map(), inner, entry.release(), 0);
    }
}

// Only the first letter decides: "t", "True" and "tx" are all true. Empty text and digits such as
// 1 throw. The items of vec_bool follow the same rule.
CValue* CRapidxmlValueParser::CreateBool(const char* text, std::size_t length) {
    if (length > 0 && (text[0] == 't' || text[0] == 'T')) return new CValueBool(true);
    if (length > 0 && (text[0] == 'f' || text[0] == 'F')) return new CValueBool(false);
    throw CExIo(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::CreateBool"),
                CString("<bool> values must be either 'true' or 'false' (was: '%1')!").Arg(std::string(text, length)));
}

CValue* CRapidxmlValueParser::CreateDouble(const char* text, std::size_t length) {
    // A length of 0 means that the text is zero-terminated and its length is to be measured.
    if (length == 0) length = std::strlen(text);
    const std::string whole(text, length);
    {
        std::istringstream in(whole);
        in.imbue(std::locale::classic());
        double number = 0.0;
        in >> number;
        // The number must use up the text, so "1.5x" is not cut down to 1.5.
        if (!in.fail() && in.peek() == std::char_traits<char>::eof()) return new CValueDouble(number);
    }
    // The spellings are compared exactly and with their case: "inf" is accepted, "INF" is not.
    if (whole == "inf" || whole == "+inf" || whole == "infinity" || whole == "+infinity" || whole == "1.#INF")
        return new CValueDouble(std::numeric_limits<double>::infinity());
    if (whole == "-inf" || whole == "-infinity" || whole == "-1.#INF")
        return new CValueDouble(-std::numeric_limits<double>::infinity());
    if (whole == "nan" || whole == "1.#QNAN") return new CValueDouble(std::numeric_limits<double>::quiet_NaN());
    // Null tells the caller that the text is no number: MakeAttributeValue then makes a string of
    // it, ParseElement a 0.0.
    return nullptr;
}

CValue* CRapidxmlValueParser::CreateTypedVector(const std::string& name, Node* element) {
    enum { BOOL, LONG, DOUBLE, STRING } kind;
    if (name == "vec_bool") kind = BOOL;
    else if (name == "vec_long") kind = LONG;
    else if (name == "vec_double") kind = DOUBLE;
    else if (name == "vec_string") kind = STRING;
    else
        throw CExIo(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::ParseElement"),
                    CString("Invalid tag found: '%1'!").Arg(name));
    std::unique_ptr<CValueVector> vector(new CValueVector());
    // When an item throws, the vector and the items already in it are destroyed by the smart
    // pointer.
    for (const std::string& item : Items(element->value(), element->value_size())) {
        switch (kind) {
            case BOOL:
                vector->PushBack(CreateBool(item.data(), item.size()));
                break;
            case LONG:
                vector->PushBack(new CValueLong(ReadAutoBaseLong(item.data(), item.size())));
                break;
            case DOUBLE: {
                double number = 0.0;
                // An item without a readable number still takes its place as 0.0, so the items
                // after it keep their positions.
                if (!ReadLeadingNumber(item.data(), item.size(), number)) number = 0.0;
                vector->PushBack(new CValueDouble(number));
                break;
            }
            case STRING:
                // The text was split at white space, so "a b" gives two strings and no item can
                // contain a blank.
                vector->PushBack(new CValueString(CString(item.data(), item.size())));
                break;
        }
    }
    return vector.release();
}

// Builds the value from the registered kind that the type attribute names. The element text is
// decoded from Base64 and then taken either as raw bytes or as a payload for the codec of that
// kind.
CValue* CRapidxmlValueParser::CreateBinary(Node* element) {
    rapidxml::xml_attribute<char>* typeAttribute = Attribute(element, "type");
    if (!typeAttribute)
        throw CException(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::ParseElement"),
                         "<binary> tag must include a 'type' attribute!");
    const std::string type(typeAttribute->value(), typeAttribute->value_size());
    CValue_Register& reg = CValue_Register::Obj();
    if (!reg.Knows(type.c_str()))
        throw CException(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::ParseElement"),
                         CString("Unsupported datatype for <binary> tag: '%1'!").Arg(type));
    const CValue* prototype = reg.KeyToValue(type.c_str());
    // A clone, so that filling the value does not touch the prototype shared through the register.
    std::unique_ptr<CValue> value(prototype->Clone(CValue::TF_NONE));
    // Set before any block is handed over, because the blocks allocated below are left to the
    // value.
    if (value->GenericType() == CValue::VALTYPE_POINTER) value->Pointer()->MakeOwned();
    // An empty element gives the clone as it stands, without decoding.
    if (element->value_size() == 0) return value.release();

    CBuffer data;
    data.Copy(reinterpret_cast<const unsigned char*>(element->value()), element->value_size(), 0);
    CDataPipeline base64(new CBase64Stage(false));
    base64.Run(false, &data);

    // Byte arrays without the codec's length prefix are the raw bytes themselves.
    const std::type_info& element_type = value->ElementType();
    const bool bytes = value->GenericType() == CValue::VALTYPE_POINTER &&
                       (element_type == typeid(char) || element_type == typeid(unsigned char));
    // The size check keeps the reads of p[0] to p[3] within the data.
    if (bytes && data.Size() >= 4) {
        const unsigned char* p = data.Ptr();
        const std::uint32_t prefix = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24);
        // A prefix counts only when it equals the number of bytes behind it. Nine bytes starting
        // with 5, 0, 0, 0 match 9 - 4 and go to the codec; the five raw bytes "hello" give a huge
        // number instead of 1 and are copied as they are.
        if (prefix != data.Size() - 4) {
            const std::size_t count = data.Size();
            if (element_type == typeid(char)) {
                // The bytes are copied because data frees its own at the end of the method. The
                // two branches differ only in element type, which must match the pointer class in
                // the cast.
                char* block = new char[count];
                std::memcpy(block, p, count);
                static_cast<CValuePointer<char>*>(value->Pointer())->SetPointer(block, count);
            } else {
                unsigned char* block = new unsigned char[count];
                std::memcpy(block, p, count);
                static_cast<CValuePointer<unsigned char>*>(value->Pointer())->SetPointer(block, count);
            }
            return value.release();
        }
    }

    IBsPlugin* codec = CBinarySerializer::GetPluginForValueId(reg.ValueToId(*prototype));
    if (!codec)
        throw CException(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::ParseElement"),
                         CString("Unsupported datatype for <binary> tag: '%1'!").Arg(type));
    // The codec reads a bare payload here: the type id that starts a binary record is not in the
    // data, since the type attribute has already named the kind. The serializer serves as the
    // context DoReadData requires.
    CBinarySerializer context;
    unsigned char* cursor = data.Ptr();
    std::unique_ptr<CValue> read(codec->DoReadData(&context, cursor, data.Ptr() + data.Size(), prototype));
    // A type can be registered and have a codec and still be no pointer kind; its result is
    // refused here.
    if (!read || read->GenericType() != CValue::VALTYPE_POINTER)
        throw CExIo(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::ParseElement"),
                    CString("Invalid value type returned during deserialization ('%1')! Must be a pointer!")
                        .Arg(read ? TypeName(read->Type()) : std::string("null")));
    value->Copy(*read, CValue::TF_TRANSFER, true);
    return value.release();
}

CValue* CRapidxmlValueParser::LoadEntity(CValue::EnValType kind, const char* reference) {
    const std::string text(reference);
    // Drops the leading '&' and the closing ';', so "&net;" looks up net.
    const std::string name = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
    auto it = m_entities.find(CString(name));
    if (it == m_entities.end())
        throw CExIo(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::LoadEntity"),
                    CString("The entity is unknown: '%1'!").Arg(name));
    // Ends the descent when entity files refer to each other in a circle.
    if (m_nEntityDepth >= CXmlSerializer2::MAX_ENTITY_DEPTH)
        throw CExIo(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::LoadEntity"),
                    CString("External entities are nested deeper than %1 levels!")
                        .Arg(CXmlSerializer2::MAX_ENTITY_DEPTH));

    // Only files inside the document's own folder, named by relative paths.
    const std::filesystem::path file(it->second.Str());
    // Normalizing moves any climb to the front: sub/../../x.xml becomes ../x.xml, which the test
    // for ".." below then catches.
    const std::filesystem::path normal = file.lexically_normal();
    // A document without a known folder has its entities looked up in the current directory.
    const std::filesystem::path folder =
        m_strFolder.empty() ? std::filesystem::current_path() : std::filesystem::path(m_strFolder);
    const std::filesystem::path full = folder / normal;
    // The root tests cover forms that are not absolute, such as a Windows path with a drive but no
    // leading separator. IsInside comes last and also catches links that lead out of the folder.
    if (file.empty() || file.is_absolute() || file.has_root_name() || file.has_root_directory() ||
        (!normal.empty() && *normal.begin() == "..") || !IsInside(folder, full))
        throw CExIo(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::LoadEntity"),
                    CString("The external entity '%1' must name a file inside the folder of its document!")
                        .Arg(it->second));

    // Every reference counts, also of a file read before: entity files that
    // name each other several times would otherwise multiply.
    if (m_pBudget->files >= CXmlSerializer2::MAX_ENTITY_FILES)
        throw CExIo(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::LoadEntity"),
                    CString("The external entities of the document expand to more than %1 files!")
                        .Arg(CXmlSerializer2::MAX_ENTITY_FILES));
    ++m_pBudget->files;
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(full, sizeError);
    if (!sizeError) {  // a file that cannot be read fails in the file helper
        // Subtracting avoids an overflow that adding the two sizes could cause. It cannot wrap,
        // because this test keeps the running total at or below the maximum.
        if (size > CXmlSerializer2::MAX_ENTITY_BYTES - m_pBudget->bytes)
            throw CExIo(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::LoadEntity"),
                        CString("The external entities of the document expand to more than %1 bytes!")
                            .Arg(static_cast<long long>(CXmlSerializer2::MAX_ENTITY_BYTES)));
        m_pBudget->bytes += size;
    }

    auto* serializer = new CXmlSerializer2();
    // Depth and budget must be set before the file is read, since the nested Deserialize hands
    // both to its parser.
    serializer->SetEntityDepth(m_nEntityDepth + 1);
    serializer->SetEntityBudget(m_pBudget);
    std::unique_ptr<CValue> loaded(TELV::DeserializeFile(serializer, full.string().c_str(), true, nullptr));
    // The root of the entity file must be of the same kind as the referring element: a vector
    // element cannot take in a file whose config is a map.
    if (!loaded || loaded->GenericType() != kind)
        throw CExIo(TELV_EXLOC0("TELV::Impl::CRapidxmlValueParser::LoadEntity"),
                    "External entity type must match destination container type!");
    return loaded.release();
}

}  // namespace Impl

// ---------------------------------------------------------------------------
// The reading operations of the XML serializer

bool CXmlSerializer2::Deserialize(unsigned char* data, std::size_t size, CValue*& value) {
    if (!data) throw CExBadParam(TELV_EXLOC("TELV::CXmlSerializer2::Deserialize", this), "Memory location is missing!");
    if (size == 0) throw CExBadParam(TELV_EXLOC("TELV::CXmlSerializer2::Deserialize", this), "Parameter 'size' is missing!");
    if (value)
        throw CExUnimp(TELV_EXLOC("TELV::CXmlSerializer2::Deserialize", this),
                       "CXmlSerializer does not support multiple chunks!");
    // Parsed in place when the bytes end with a zero byte, else on a copy.
    std::unique_ptr<char[]> copy;
    char* text = reinterpret_cast<char*>(data);
    // The size was checked above, so the last byte exists. When it is zero the parse modifies the
    // caller's bytes; otherwise 10 bytes are copied into 11 and the last is set to zero.
    if (data[size - 1] != 0) {
        copy.reset(new char[size + 1]);
        std::memcpy(copy.get(), data, size);
        copy[size] = 0;
        text = copy.get();
    }
    try {
        Impl::CRapidxmlValueParser parser(m_strDocumentFolder, m_nEntityDepth, size + 4096, m_pEntityBudget);
        // Assigned only when the parse succeeds, so the caller's pointer is still null after an
        // error.
        value = parser.Parse(text);
    } catch (const CException& e) {
        throw CExIo(TELV_EXLOC("TELV::CXmlSerializer2::Deserialize", this), e, "Could not parse buffer!");
    }
    return true;
}

void CXmlSerializer2::CheckHead(const unsigned char* head, std::size_t length) {
    // A head usually breaks off in the middle of the document and would fail as incomplete. Only a
    // prefix that is already wrong by itself is parsed, to raise the same error as a full read; 0
    // means there is none.
    const std::size_t failing = Impl::XmlFailingPrefix(reinterpret_cast<const char*>(head), length);
    if (failing == 0) return;
    std::string prefix(reinterpret_cast<const char*>(head), failing);
    // With its own zero byte the prefix is parsed in place in this copy, and the head stays
    // unchanged.
    prefix.push_back('\0');
    CValue* value = nullptr;
    Deserialize(reinterpret_cast<unsigned char*>(prefix.data()), prefix.size(), value);
    delete value;  // not reached: the parse of the prefix fails
}

bool CXmlSerializer2::SupportsDirectFileDeserialize() {
    return false;
}

// Checks the head, reads the whole file and parses it in its own buffer. The caller owns the
// returned map.
CValueMap* CXmlSerializer2::DeserializeFile(const char* fileName) {
    if (!fileName || !*fileName)
        throw CExBadParam(TELV_EXLOC0("TELV::CXmlSerializer2::DeserializeFile"), "File name parameter is missing!");
    const auto cannotOpen = [fileName] {
        return CExIo(TELV_EXLOC0("TELV::CXmlSerializer2::DeserializeFile"),
                     CString("Could not open file '%1'!").Arg(fileName));
    };
    CInputFile file(fileName);
    if (!file.IsOpen()) throw cannotOpen();
    CXmlSerializer2 reader;
    const auto readerFailed = [](const CException& e) {
        return CException(TELV_EXLOC0("TELV::CXmlSerializer2::DeserializeFile"), e, nullptr);
    };
    // A file that does not start as a document is not read further.
    try {
        const std::string& head = file.Head();
        reader.CheckHead(reinterpret_cast<const unsigned char*>(head.data()), head.size());
    } catch (const CException& e) {
        throw readerFailed(e);
    }
    std::unique_ptr<CReadOnceBuffer> text = file.ReadWhole();
    if (!text)
        throw CExIo(TELV_EXLOC0("TELV::CXmlSerializer2::DeserializeFile"),
                    file.ReadFailure(CString("Could not open file '%1'!").Arg(fileName).Str()).c_str());

    CValue* value = nullptr;
    try {
        // Entity names are resolved against this folder, so it must be set before the parse. A
        // bare file name has no parent path and gets ".".
        const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
        reader.SetDocumentFolder(folder.empty() ? "." : folder.string().c_str());
        // With its NUL byte, so that the text is parsed in place.
        reader.Deserialize(text->Data(), text->Length() + 1, value);
    } catch (const CException& e) {
        throw readerFailed(e);
    } catch (const std::bad_alloc&) {
        throw cannotOpen();
    }
    // The rapidxml nodes that pointed into the text ended with Parse, so the buffer can go before
    // the root is examined.
    text.reset();
    std::unique_ptr<CValue> owned(value);
    try {
        // Ownership is given up only after Map has succeeded; for a vector root it throws and the
        // tree is still owned here.
        CValueMap* map = owned->Map();
        owned.release();
        return map;
    } catch (const CException& e) {
        // The type name is taken before the value is destroyed, because the message below needs
        // it.
        const std::string type = Impl::TypeName(owned->Type());
        owned.reset();
        throw CExIo(TELV_EXLOC0("TELV::CXmlSerializer2::DeserializeFile"), e,
                    CString("Could not initialize the CValueMap - the CValue has type '%1'!").Arg(type));
    }
}

CValue* CXmlSerializer2::DirectFileDeserialize(const char* fileName) {
    if (!fileName || !*fileName)
        throw CExBadParam(TELV_EXLOC("TELV::CXmlSerializer2::DirectFileDeserialize", this), "File name is missing!");
    std::unique_ptr<CValue> value(TELV::DeserializeFile(new CXmlSerializer2(), fileName, true, nullptr));
    // The smart pointer lets go only after the conversion, so a root that is not a map is
    // destroyed when Map throws.
    CValueMap* map = value->Map();
    value.release();
    return map;
}

}  // namespace TELV
