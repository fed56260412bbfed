// Whole maps and vectors as small tables.
//
//   CCsvOStreamAsTable table(out, ';', '"', 1.0f);
//   table << featureMap;        // a header line of leaf paths, a line of values
//   table << profileVector;     // vertical: one line "i * scale;value" per element
//   table << CCsvOStreamAsTable::Horizontal() << vector;  // indices, then values (no line end)
#pragma once

#include "ZarnIo/CCsvOStreamValueMapLineariser.h"

namespace TELV {

class CCsvOStreamAsTable : protected CCsvOStreamValueMapLineariser {
public:
    struct Horizontal {};
    struct Vertical {};

    // The index of a vector element is written as index * indexScale.
    CCsvOStreamAsTable(std::ostream& stream, char valueDelimiter, char stringDelimiter, float indexScale);
    ~CCsvOStreamAsTable() override;

    CCsvOStreamAsTable& operator<<(const Horizontal&);
    CCsvOStreamAsTable& operator<<(const Vertical&);
    // Header line and value line, one column per scalar leaf.
    CCsvOStreamAsTable& operator<<(const CValueMap& map);
    // Vertical: a line per element (scaled index, the element's cells).
    // Horizontal: a line of scaled indices, then all elements' cells without
    // a line end.
    CCsvOStreamAsTable& operator<<(const CValueVector& vector);
    // A map or vector as above; any other value one cell without line end.
    CCsvOStreamAsTable& operator<<(const CValue& value);
    CCsvOStreamAsTable& operator<<(std::ostream& (*manipulator)(std::ostream&));
    CCsvOStream& CsvStream() { return *this; }

private:
    bool m_bHorizontal;
    float m_fIndexScale;
};

}  // namespace TELV
