// The header block of the feature files.
//
// A header collects lines "# <label>: <value>" in memory and writes them, with
// a first line announcing the file kind and the number of header lines, when
// it is finished:
//
//   # ZARN-CSV 4 lines
//   # Version: <application> <version>
//   # Build: Mar  4 2025:12:00:00
//   # Date/Time: 2025.03.04 12:34:56.789
//
// The table follows on the same stream (CCsvOStream and its table writers).
// A reader skips the announced number of lines. Values are taken verbatim:
// a value text holding a line break makes the count disagree with the physical
// lines, so line breaks inside a header line are written as blanks. Texts
// inside the string delimiter have that delimiter doubled ("a""b").
//
// Numbers in value texts are formatted when the line is added, as a fresh
// stream in the classic locale formats them (6 significant digits).
#pragma once

#include <list>
#include <ostream>
#include <string>
#include <vector>

#include "ZarnIo/CCsvOStream.h"

namespace TELV {

class CImage;
class CValueMap;

class CCsvHeader : private CCsvOStream {
public:
    CCsvHeader(std::ostream& stream, char valueDelimiter, char stringDelimiter);
    // Discards the lines not yet written.
    ~CCsvHeader() override;

    void AddHeaderLine(const std::string& label, const std::string& text);
    void AddHeaderLine(const std::string& label, double value);
    void AddHeaderLine(const std::string& label, int value);
    // One line describing the map's top-level scalar entries as
    // "key"=value; (texts "key"="text";), in key order; nothing recurses.
    void AddMap(const std::string& label, const CValueMap& map);
    // "Version" (when the registry's "main/application" holds a text),
    // "Build" (the library's build stamp) and "Date/Time" (now).
    void AddVersionInformation();
    // "Creator", "Description", "Content Type", "History" (each when present
    // and not empty), "Spacing" (when present), "Size" and "No. Of Labels"
    // (when present).
    void AddImageAttributes(const CImage& image);
    // Writes "# ZARN-CSV <count> lines" and every collected line, and empties
    // the collection.
    void Finish();

    CCsvOStream& CsvStream() { return *this; }
    CCsvHeader& operator<<(std::ostream& (*manipulator)(std::ostream&));

private:
    // Number lists joined by ", ".
    void AddHeaderLine(const std::string& label, const std::vector<double>& values);
    void AddHeaderLine(const std::string& label, const std::vector<int>& values);

    std::list<std::string> m_lines;
};

}  // namespace TELV
