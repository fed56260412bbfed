// Two-column key/value tables and multi-column tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZarnIo/CCsvOStream.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {

class CCsvOStreamColumnTable : private CCsvOStream {
public:
    // A map written as a key column and a value column.
    struct BindValueMap {
        const CValueMap* m_pValueMap = nullptr;  // not owned; null writes nothing
        std::string m_sKeyColumnTitle;
        std::string m_sValueColumnTitle;
        bool m_bNumericKeys = false;  // keys as numbers instead of quoted texts
        bool m_bSortByKey = false;    // rows by the numeric value of their keys
    };

    // Columns: each entry of the map is one column, a container of cells under
    // the indices 0, 1, 2, ...; the titles are written in vector order, the
    // cells in the map's key order.
    class CCsvBindColumns : public CValueMap {
    public:
        CCsvBindColumns();
        ~CCsvBindColumns() override;
        std::uint32_t m_nColumns = 0;  // titles to write (at most as many as held)
        std::uint32_t m_nRows = 0;     // rows to write
        std::vector<std::string> m_vColumnTitles;
    };

    CCsvOStreamColumnTable(std::ostream& stream, char valueDelimiter, char stringDelimiter);
    ~CCsvOStreamColumnTable() override;

    CCsvOStreamColumnTable& operator<<(const BindValueMap& table);
    // A column with fewer than m_nRows cells raises CExNoData.
    CCsvOStreamColumnTable& operator<<(const CCsvBindColumns& table);
    CCsvOStreamColumnTable& operator<<(std::ostream& (*manipulator)(std::ostream&));

private:
    CCsvOStream& CsvStream() { return *this; }
};

}  // namespace TELV
