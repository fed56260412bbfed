// The table writers of the feature I/O library: lineariser, as-table output
// and column tables.
#include <algorithm>
#include <iostream>
#include <locale>
#include <sstream>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ZarnIo/CCsvOStreamAsTable.h"
#include "ZarnIo/CCsvOStreamColumnTable.h"
#include "ZarnIo/CCsvOStreamValueMapLineariser.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

bool IsExactly(const CValue& value, const std::type_info& type) {
    return AreTypesEqual(value.Type(), type);
}

// These are the types that putToStream writes as a single cell, so a header title chosen by this
// test stands for exactly one value cell.
bool IsScalar(const CValue& value) {
    return IsExactly(value, typeid(CValueLong)) || IsExactly(value, typeid(CValueDouble)) ||
           IsExactly(value, typeid(CValueBool)) || IsExactly(value, typeid(CValueString));
}

// A key for a leaf path: the path without its leading '/', so that it is
// looked up from the map it is asked of (not from the root of its tree).
CValue_Key PathKey(const std::string& path) {
    return CValue_Key(Impl::HeaderPath(path));
}

// CCsvOStreamAsTable passes this as its reference. Being empty, it makes the lineariser
// constructor skip both the clone and the header line. As a function-local static it is built on
// first use, independent of the initialization order of other globals.
const CValueMap& EmptyMap() {
    static const CValueMap empty;
    return empty;
}

}  // namespace

// ------------------------------------------------------------------ lineariser

CCsvOStreamValueMapLineariser::CCsvOStreamValueMapLineariser(const CValueMap& reference, std::ostream& stream,
                                                             const std::string& primaryKey, char valueDelimiter,
                                                             char stringDelimiter)
    : CCsvOStream(stream, valueDelimiter, stringDelimiter), m_sPrimaryKey(primaryKey) {
    // With an empty reference m_pReference stays null, which later means that no leaf is filtered
    // out. Otherwise the header line is written during construction, so the stream has to be ready
    // for output by then.
    if (!reference.IsEmpty()) {
        m_pReference.reset(static_cast<CValueMap*>(reference.Clone(CValue::TF_REFERENCE)));
        createTableHeader();
    }
}

CCsvOStreamValueMapLineariser::CCsvOStreamValueMapLineariser(const CValueMap& reference, std::ostream& stream,
                                                             char valueDelimiter, char stringDelimiter)
    : CCsvOStreamValueMapLineariser(reference, stream, std::string(), valueDelimiter, stringDelimiter) {}

CCsvOStreamValueMapLineariser::~CCsvOStreamValueMapLineariser() = default;

void CCsvOStreamValueMapLineariser::removePrimaryKey() {
    if (!m_sPrimaryKey.empty() && m_pReference) {
        const CValue_Key key = PathKey(m_sPrimaryKey);
        // The key's title is written first and its entry leaves the clone, which has two effects:
        // the header walk does not list it again, and the leaf filter in recursiveOutput rejects
        // it, so a record's key value is not written twice.
        if (m_pReference->HasEntry(key) && m_pReference->RemoveEntry(key)) {
            putStringToStream(Impl::HeaderPath(m_sPrimaryKey).c_str());
            return;
        }
    }
    std::cerr << "warning: could not find primary key in reference object!" << std::endl;
}

void CCsvOStreamValueMapLineariser::createTableHeader() {
    if (!m_pReference) return;
    // This has to precede the walk over the reference. For a reference with a, z and id and the
    // primary key "id", the header line becomes "id";"a";"z".
    removePrimaryKey();
    createTableHeaderMap(*m_pReference, std::string());
    endLine();
}

void CCsvOStreamValueMapLineariser::createTableHeaderMap(const CValueMap& map, const std::string& path) {
    for (auto it = map.begin(); it != map.end(); ++it) {
        const CValue* child = it.Value();
        if (!child) {
            std::cerr << "Error: could not get the iterator item!" << std::endl;
            continue;
        }
        // Paths grow with a leading slash at each level, and it is dropped when the title is
        // written. A map b holding c therefore gives the column "b/c".
        createTableHeaderRec(*child, path + "/" + it.Key().ToString());
    }
}

void CCsvOStreamValueMapLineariser::createTableHeaderRec(const CValue& value, const std::string& path) {
    if (IsExactly(value, typeid(CValueMap))) {
        const CValueMap* map = value.Map();
        if (!map) {
            std::cerr << "Error: could not instantiate the object map!" << std::endl;
            return;
        }
        createTableHeaderMap(*map, path);
    } else if (IsExactly(value, typeid(CValueVector))) {
        const CValueVector* vector = value.Vector();
        if (!vector) return;
        // A vector takes one or more columns per element, depending on the element's own leaves: v
        // with two numbers gives "v/0" and "v/1". An empty vector gives none.
        for (size_t i = 0; i < vector->size(); ++i) {
            const CValue* child = (*vector)[i];
            if (!child) {
                std::cerr << "Error: could not instantiate the TELV::CValueVector::item!" << std::endl;
                continue;
            }
            createTableHeaderRec(*child, path + "/" + std::to_string(i));
        }
    } else if (IsScalar(value)) {
        putStringToStream(Impl::HeaderPath(path).c_str());
    }
}

void CCsvOStreamValueMapLineariser::recursiveOutputMap(const CValueMap& map, const std::string& path) {
    for (auto it = map.begin(); it != map.end(); ++it) {
        const CValue* child = it.Value();
        if (!child) {
            std::cerr << "Error: could not get the iterator item!" << std::endl;
            return;
        }
        recursiveOutput(*child, path + "/" + it.Key().ToString());
    }
}

void CCsvOStreamValueMapLineariser::recursiveOutput(const CValue& value, const std::string& path) {
    if (IsExactly(value, typeid(CValueMap))) {
        const CValueMap* map = value.Map();
        if (!map) {
            std::cerr << "Error: could not instantiate the object map!" << std::endl;
            return;
        }
        recursiveOutputMap(*map, path);
    } else if (IsExactly(value, typeid(CValueVector))) {
        const CValueVector* vector = value.Vector();
        if (!vector) {
            std::cerr << "Error: could not instantiate the object vector!" << std::endl;
            return;
        }
        for (size_t i = 0; i < vector->size(); ++i) {
            const CValue* child = (*vector)[i];
            if (!child) {
                std::cerr << "Error: could not get the iterator item!" << std::endl;
                return;
            }
            recursiveOutput(*child, path + "/" + std::to_string(i));
        }
    } else if (!path.empty() && (!m_pReference || m_pReference->HasEntry(PathKey(path)))) {
        // Only leaves known to the reference arrive here, so a record's extra entries are dropped
        // without a message and add no unannounced column. Without a reference each scalar leaf is
        // written. The lookup uses the whole path, such as "b/c", not just the last key.
        putToStream(value, path);
    }
}

CCsvOStreamValueMapLineariser& CCsvOStreamValueMapLineariser::operator<<(const CValueMap& record) {
    if (!m_sPrimaryKey.empty()) {
        const CValue_Key key = PathKey(m_sPrimaryKey);
        if (record.HasEntry(key)) {
            const CValue* value = record.Entry(key);
            // The primary value is written directly, ahead of the walk, because the filter no
            // longer knows its path. With the primary key "id", a record of a = 1, z = 2 and id =
            // 7 gives 7;1;2.
            if (value) putToStream(*value, m_sPrimaryKey);
        }
    }
    recursiveOutputMap(record, std::string());
    endLine();
    return *this;
}

CCsvOStreamValueMapLineariser& CCsvOStreamValueMapLineariser::operator<<(
    std::ostream& (*manipulator)(std::ostream&)) {
    applyManipulator(manipulator);
    return *this;
}

// ------------------------------------------------------------------ as table

CCsvOStreamAsTable::CCsvOStreamAsTable(std::ostream& stream, char valueDelimiter, char stringDelimiter,
                                       float indexScale)
    : CCsvOStreamValueMapLineariser(EmptyMap(), stream, valueDelimiter, stringDelimiter),
      m_bHorizontal(false),
      m_fIndexScale(indexScale) {}

CCsvOStreamAsTable::~CCsvOStreamAsTable() = default;

CCsvOStreamAsTable& CCsvOStreamAsTable::operator<<(const Horizontal&) {
    // The choice stays in force for later vectors until the other tag is sent.
    m_bHorizontal = true;
    return *this;
}

CCsvOStreamAsTable& CCsvOStreamAsTable::operator<<(const Vertical&) {
    m_bHorizontal = false;
    return *this;
}

CCsvOStreamAsTable& CCsvOStreamAsTable::operator<<(const CValueMap& map) {
    // Titles and values come from two walks over the same map in the same order, which keeps them
    // aligned. A map with a = 1 and b holding c = 2 gives "a";"b/c" and then 1;2.
    createTableHeaderMap(map, std::string());
    endLine();
    recursiveOutputMap(map, std::string());
    endLine();
    return *this;
}

CCsvOStreamAsTable& CCsvOStreamAsTable::operator<<(const CValueVector& vector) {
    if (m_bHorizontal) {
        for (size_t i = 0; i < vector.size(); ++i) putNumber(static_cast<float>(i) * m_fIndexScale);
        endLine();
        // The qualified name is needed because the lineariser's own recursiveOutput hides the base
        // overloads for maps and vectors.
        CCsvOStream::recursiveOutput(vector, std::string());
        return *this;
    }
    for (size_t i = 0; i < vector.size(); ++i) {
        const CValue* element = vector[i];
        if (!element) {
            std::cerr << "Error: could not get the iterator item!" << std::endl;
            return *this;
        }
        // The same three elements written vertically give 0;10 then 0.5;20 then 1;30. An element
        // that is itself a container puts all its leaves after the index. A null element stops the
        // output, with the earlier lines already written.
        putNumber(static_cast<float>(i) * m_fIndexScale);
        putToStream(*element, std::string());
        endLine();
    }
    return *this;
}

CCsvOStreamAsTable& CCsvOStreamAsTable::operator<<(const CValue& value) {
    // Dereferencing gives the static type CValueMap, which selects the map overload; passing the
    // value on as it is would call this operator again without end.
    if (IsExactly(value, typeid(CValueMap)))
        return *this << *value.Map();
    if (IsExactly(value, typeid(CValueVector)))
        return *this << *value.Vector();
    putToStream(value, std::string());
    return *this;
}

CCsvOStreamAsTable& CCsvOStreamAsTable::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    applyManipulator(manipulator);
    return *this;
}

// ------------------------------------------------------------------ column tables

CCsvOStreamColumnTable::CCsvBindColumns::CCsvBindColumns() = default;
CCsvOStreamColumnTable::CCsvBindColumns::~CCsvBindColumns() = default;

CCsvOStreamColumnTable::CCsvOStreamColumnTable(std::ostream& stream, char valueDelimiter, char stringDelimiter)
    : CCsvOStream(stream, valueDelimiter, stringDelimiter) {}

CCsvOStreamColumnTable::~CCsvOStreamColumnTable() = default;

CCsvOStreamColumnTable& CCsvOStreamColumnTable::operator<<(const BindValueMap& table) {
    // A null map writes nothing, not even the titles, whereas an empty map still gets its title
    // line.
    if (!table.m_pValueMap) return *this;
    putStringToStream(table.m_sKeyColumnTitle.c_str());
    putStringToStream(table.m_sValueColumnTitle.c_str());
    endLine();

    // The value pointer is borrowed from the map, so rows are valid only while the map is
    // unchanged; they do not outlive this call.
    struct Row {
        double key;
        std::string text;
        const CValue* value;
    };
    std::vector<Row> rows;
    for (auto it = table.m_pValueMap->begin(); it != table.m_pValueMap->end(); ++it) {
        Row row{0.0, it.Key().ToString(), it.Value()};
        if (table.m_bNumericKeys || table.m_bSortByKey) {
            std::istringstream in(row.text);
            // Parsing in the classic locale makes "2.5" read as 2.5 whatever the global locale is.
            in.imbue(std::locale::classic());
            double key = 0.0;
            in >> key;
            // A text that is no number, such as "abc", gets the key 0, and so does one that
            // overflows a double. Trailing characters are ignored, so "12mm" counts as 12.
            row.key = in.fail() ? 0.0 : key;
        }
        rows.push_back(std::move(row));
    }
    // The map's order puts the text key "10" before "2.5" because it is shorter; sorting by number
    // gives 2.5, then 10. std::sort is not stable, so rows with equal keys, including several that
    // parsed to 0, may come out in any order.
    if (table.m_bSortByKey)
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    for (const Row& row : rows) {
        // Sorting alone also selects number cells for the keys, so the column shows the very
        // values that determined the order.
        if (table.m_bNumericKeys || table.m_bSortByKey)
            putNumber(row.key);
        else
            putStringToStream(row.text.c_str());
        // A row without a value keeps its key cell and its line. A container as value spreads over
        // as many cells as it has leaves.
        if (row.value) putToStream(*row.value, std::string());
        endLine();
    }
    return *this;
}

CCsvOStreamColumnTable& CCsvOStreamColumnTable::operator<<(const CCsvBindColumns& table) {
    // The smaller number wins, so a column count above the number of titles held does not index
    // past the vector. The limit concerns titles only; the rows below take a cell from each entry
    // of the map.
    const size_t titles = std::min<size_t>(table.m_nColumns, table.m_vColumnTitles.size());
    for (size_t i = 0; i < titles; ++i) putStringToStream(table.m_vColumnTitles[i].c_str());
    endLine();
    // The data is stored by column but written by row, so each pass takes cell r from every
    // column: columns {1, 2} and {3, 4} give 1;3 and then 2;4.
    for (std::uint32_t r = 0; r < table.m_nRows; ++r) {
        for (auto it = table.begin(); it != table.end(); ++it) {
            const CValue* column = it.Value();
            // The cast accepts any container type as a column. It yields null for a null entry as
            // well, so a missing column raises the same exception as a scalar one.
            const auto* container = dynamic_cast<const CValueContainerBase*>(column);
            if (!container) throw CExBadType(TELV_EXLOC0("TELV::CCsvOStreamColumnTable::operator<<"), column);
            // The row number serves as the key, so a column needs cells under 0 to m_nRows - 1.
            // Output is not buffered here: when a column runs short, the titles, earlier rows and
            // the first cells of this row are already on the stream.
            const CValue* cell = container->Entry(CValue_Key(r), true);
            putToStream(*cell, std::string());
        }
        endLine();
    }
    return *this;
}

CCsvOStreamColumnTable& CCsvOStreamColumnTable::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    applyManipulator(manipulator);
    return *this;
}

}  // namespace TELV
