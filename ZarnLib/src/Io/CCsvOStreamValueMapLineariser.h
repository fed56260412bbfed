// Writes record maps as rows of one table, with a header derived from a
// reference record and an optional primary-key column.
//
//   CCsvOStreamValueMapLineariser table(firstObject, out, "object", ';', '"');
//   // header line: "object";"area";"center/x";...  (written at construction)
//   for (each object map) table << objectMap;   // one row each
//
// The header names each scalar leaf of the reference record by its path
// ("center/x" for the entry x nested in center). A row holds the primary key's
// value first, then the record's leaves that the reference record also has,
// in the record's own key order; a leaf the record lacks produces no cell
// (later cells shift left), a leaf the reference lacks is skipped.
#pragma once

#include <memory>
#include <string>

#include "ZarnIo/CCsvOStream.h"

namespace TELV {

class CCsvOStreamValueMapLineariser : protected CCsvOStream {
public:
    // An empty reference map keeps no reference record: then no header is
    // written and every scalar leaf of each record is. Otherwise the primary
    // key is taken out of a copy of the reference (its text becomes the first
    // header cell; "warning: could not find primary key in reference
    // object!" on the standard error when it is missing or empty) and the
    // header line is written.
    CCsvOStreamValueMapLineariser(const CValueMap& reference, std::ostream& stream, const std::string& primaryKey,
                                  char valueDelimiter, char stringDelimiter);
    CCsvOStreamValueMapLineariser(const CValueMap& reference, std::ostream& stream, char valueDelimiter,
                                  char stringDelimiter);
    ~CCsvOStreamValueMapLineariser() override;

    // One data row for the record.
    CCsvOStreamValueMapLineariser& operator<<(const CValueMap& record);
    CCsvOStreamValueMapLineariser& operator<<(std::ostream& (*manipulator)(std::ostream&));
    CCsvOStream& CsvStream() { return *this; }

protected:
    void removePrimaryKey();
    // Primary-key cell, header cells of the reference record and a line end.
    void createTableHeader();
    void createTableHeaderRec(const CValue& value, const std::string& path);
    void createTableHeaderMap(const CValueMap& map, const std::string& path);
    void recursiveOutput(const CValue& value, const std::string& path);
    void recursiveOutputMap(const CValueMap& map, const std::string& path);

    std::unique_ptr<CValueMap> m_pReference;
    std::string m_sPrimaryKey;
};

}  // namespace TELV
