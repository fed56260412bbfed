// The reader of the XML value format over RapidXML's element tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "rapidxml.hpp"

#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValue.h"

namespace TELV {

class CValueContainerBase;

namespace Impl {

// What the external entities of one document have expanded to so far, over
// every entity file they pull in.
struct StEntityBudget {
    int files = 0;
    std::uint64_t bytes = 0;
};

// Builds values from the elements of an XML value document. A parser object
// serves one Parse; the graph reader also uses ParseElement, ParseChildren and
// ParseAttributes for the value parts of its files.
class CRapidxmlValueParser {
public:
    using Node = rapidxml::xml_node<char>;

    // Deepest element nesting a document may have.
    static constexpr int MAX_NESTING = 256;

    // documentFolder: where external entity files are looked for (empty: the
    // current directory); entityDepth: how many entity files deep this
    // document lies; indexLimit: the largest vector index an id may name
    // (0: the size of the parsed text); budget: what the entities of the
    // outermost document have used (null: this document is the outermost).
    explicit CRapidxmlValueParser(const std::string& documentFolder = std::string(), int entityDepth = 0,
                                  std::size_t indexLimit = 0, StEntityBudget* budget = nullptr);

    // Parses the zero-terminated text in place and returns the root container
    // (a CValueMap or a CValueVector), owned by the caller.
    CValue* Parse(char* text);
    // Parses every child node of the element into the container, in order.
    void ParseChildren(CValueContainerBase* container, Node* element);
    // Creates the value of one node and stores it in the container; index is
    // the running index of a vector container (null for a map).
    void ParseElement(CValueContainerBase* container, Node* node, std::int64_t* index);
    // Copies the element's attributes, except "id", "type" and "size", into
    // the value's meta data.
    static void ParseAttributes(CValue* value, Node* element);
    // The content of the external entity that a map or vector element
    // references (kind: the element's kind); owned by the caller.
    CValue* LoadEntity(CValue::EnValType kind, const char* reference);

    // "t"/"T" true, "f"/"F" false; otherwise CExIo.
    static CValue* CreateBool(const char* text, std::size_t length);
    // A double when the whole text reads as one (or is one of the spellings of
    // infinities and NaN); null otherwise. Length 0: up to the terminating zero.
    static CValue* CreateDouble(const char* text, std::size_t length);

private:
    void ReadEntities(const char* doctype, std::size_t length);
    CValue* CreateBinary(Node* element);
    CValue* CreateTypedVector(const std::string& name, Node* element);

    std::map<CString, CString> m_entities;  // entity name -> file name
    std::string m_strFolder;
    int m_nEntityDepth;
    std::size_t m_nIndexLimit;
    StEntityBudget m_ownBudget;
    StEntityBudget* m_pBudget;
};

}  // namespace Impl
}  // namespace TELV
