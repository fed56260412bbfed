#pragma once

// Checks shared by the XML readers that sit on RapidXML.

#include <cstddef>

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

// How many of a document's first bytes already decide that its parse fails:
// up to and including the first byte after a UTF-8 byte-order mark and white
// space that does not open an element ('<'), a NUL (the end of the text)
// included. 0 when the bytes given decide nothing. A reader that parses just
// these bytes meets the error that the whole document would give it, without
// reading the rest of the file.
std::size_t XmlFailingPrefix(const char* head, std::size_t length);

}  // namespace Impl
}  // namespace TELV
