#pragma once

// Checks shared by the XML readers that sit on RapidXML.

namespace TELV {
namespace Impl {

// RapidXML's report of a syntax error: one line on the console logger with a
// short excerpt of the text (never the rest of the document), then a
// CException "Rapidxml parse error: <what>".
[[noreturn]] void RaiseRapidxmlParseError(const char* what, const char* where);

// True when the elements of the text nest deeper than limit. RapidXML parses
// nested elements recursively, so a reader refuses such a document before
// parsing it. The scan follows the parser's view of the text: comments, CDATA
// sections, processing instructions and the document type do not nest;
// quoted attribute values may hold any character.
bool XmlNestedDeeperThan(const char* text, int limit);

}  // namespace Impl
}  // namespace TELV
