// The CSV writers of the library.
//
// The dialect of every CSV file the system writes: cells separated by the
// value delimiter ';', strings enclosed in '"' and never escaped or doubled,
// numbers as a text stream writes them (six significant digits for
// floating-point numbers, always with '.', whatever the process's locale),
// truth values as 1 and 0, no delimiter before the first or after the last
// cell of a line, value trees flattened depth first in the core's key order
// (integer keys first, then text keys by length, then by bytes), tables of one
// file separated by empty lines.
//
//   std::ofstream file(path);
//   Xelo::CCsvHeader header(file, Xelo::CCsvOStream::s_cValueDelimiter,
//                           Xelo::CCsvOStream::s_cStringDelimiter);
//   header.AddVersionInformation();
//   header.AddImageAttributes(image);
//   header.Finish();                                  // "# ZARN-CSV 5 lines" ...
//   Xelo::CCsvOStreamValueMapLineariser table(reference, file, "object", ';', '"');
//   table << row1 << row2;                            // one line per map
//
// The writers never end a line by themselves unless a table form says so; a
// line ends with std::endl sent through a writer, which also marks that
// writer as being at the start of a line. Each writer keeps its own flag, so
// two writers on one stream separate their cells independently.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"

namespace Xelo {

class CCsvOStreamValueMapLineariser;
class CCsvOStreamAsTable;
class CCsvHeader;
class CCsvOStreamImage;
class CCsvOStreamColumnTable;
class CFeaturesToCsv;

// The cell writer.
class CCsvOStream {
public:
    using Manipulator = std::ostream& (*)(std::ostream&);

    static constexpr char s_cValueDelimiter = ';';
    static constexpr char s_cStringDelimiter = '"';

    // Writes nothing; the stream must outlive the writer.
    CCsvOStream(std::ostream& stream, char valueDelimiter, char stringDelimiter);

    char ValueDelimiter() const { return m_cValueDelimiter; }
    char StringDelimiter() const { return m_cStringDelimiter; }
    std::ostream& Stream() const { return *m_pStream; }
    // True after construction and after std::endl through this writer, until
    // the next cell.
    bool AtLineStart() const { return m_bAtLineStart; }

    // Passed to the stream; std::endl also marks the start of a line.
    CCsvOStream& operator<<(Manipulator manipulator);
    // String cells (a null text gives an empty string cell).
    CCsvOStream& operator<<(const std::string& text);
    CCsvOStream& operator<<(const char* text);
    // Number cells of the values.
    CCsvOStream& operator<<(const TELV::CValueLong& value);
    CCsvOStream& operator<<(const TELV::CValueDouble& value);
    CCsvOStream& operator<<(const TELV::CValueBool& value);
    // Every leaf of the tree as cells of the current line.
    CCsvOStream& operator<<(const TELV::CValueMap& map);
    CCsvOStream& operator<<(const TELV::CValueVector& vector);
    CCsvOStream& operator<<(const TELV::CValue& value);
    // Number cells of plain numbers: integers in decimal, floating-point
    // numbers as the stream's double inserter writes them, bool as 1 or 0.
    template <class T>
        requires std::is_arithmetic_v<T>
    CCsvOStream& operator<<(T value) {
        if constexpr (std::is_same_v<T, bool>)
            PutBoolCell(value);
        else if constexpr (std::is_floating_point_v<T>)
            PutDoubleCell(static_cast<double>(value));
        else if constexpr (std::is_signed_v<T>)
            PutIntegerCell(static_cast<long long>(value));
        else
            PutUnsignedCell(static_cast<unsigned long long>(value));
        return *this;
    }

    // The separator rule: nothing before the first cell of a line, the value
    // delimiter before every other cell.
    void Separate();
    void PutIntegerCell(long long value);
    void PutUnsignedCell(unsigned long long value);
    void PutDoubleCell(double value);
    void PutBoolCell(bool value);
    // For cells or line ends written to the stream directly.
    void SetAtLineStart(bool atLineStart) { m_bAtLineStart = atLineStart; }

protected:
    friend class CCsvOStreamValueMapLineariser;
    friend class CCsvOStreamAsTable;
    friend class CCsvHeader;
    friend class CCsvOStreamImage;
    friend class CCsvOStreamColumnTable;
    friend class CFeaturesToCsv;

    // One value of any kind: numbers and strings as cells, maps and vectors
    // flattened; other kinds write "unknown type" to the standard error
    // stream and nothing here. The path is only handed down.
    void putToStream(const TELV::CValue& value, const std::string& path);
    void putStringToStream(const char* text);
    // Depth-first flattening; a null entry ends the walk over its container
    // (reported on the standard error stream).
    void recursiveOutput(const TELV::CValueMap& map, const std::string& prefix);
    void recursiveOutput(const TELV::CValueVector& vector, const std::string& prefix);

private:
    template <class Format>
    void PutNumberCell(const Format& format);
    void PutStringCell(const char* text, std::size_t length);

    std::ostream* m_pStream;  // not owned
    char m_cValueDelimiter;
    char m_cStringDelimiter;
    bool m_bAtLineStart;
};

// One table row per value map; the columns are the leaves of a reference map
// (its paths are the header row), optionally led by a primary-key column.
// Rows are not padded: a leaf the row lacks leaves no empty cell.
class CCsvOStreamValueMapLineariser {
public:
    // Writes the header row (unless the reference is empty) and a line end.
    CCsvOStreamValueMapLineariser(const TELV::CValueMap& reference, std::ostream& stream,
                                  const std::string& primaryKey, char valueDelimiter, char stringDelimiter);
    CCsvOStreamValueMapLineariser(const TELV::CValueMap& reference, std::ostream& stream, char valueDelimiter,
                                  char stringDelimiter);
    ~CCsvOStreamValueMapLineariser();
    CCsvOStreamValueMapLineariser(const CCsvOStreamValueMapLineariser&) = delete;
    CCsvOStreamValueMapLineariser& operator=(const CCsvOStreamValueMapLineariser&) = delete;

    CCsvOStream& CsvStream() { return m_CsvStream; }
    CCsvOStreamValueMapLineariser& operator<<(CCsvOStream::Manipulator manipulator);
    // One row: the primary key's value, the row's leaves that the reference
    // has, a line end.
    CCsvOStreamValueMapLineariser& operator<<(const TELV::CValueMap& row);

protected:
    friend class CCsvOStreamAsTable;

    void createTableHeader();
    void removePrimaryKey();
    void createTableHeaderRec(const TELV::CValue& value, const std::string& path);
    void recursiveOutput(const TELV::CValue& value, const std::string& path);
    // The same over the entries of a map given as a map (also of a class
    // derived from the value map).
    void HeaderOfMap(const TELV::CValueMap& map, const std::string& path);
    void OutputOfMap(const TELV::CValueMap& map, const std::string& path);

    CCsvOStream m_CsvStream;
    std::unique_ptr<TELV::CValueMap> m_pReference;  // null for an empty reference
    std::string m_sPrimaryKey;

private:
    // Whether the reference has an entry at the path, remembered per path.
    bool InReference(const std::string& path);
    std::unordered_map<std::string, bool> m_InReference;
};

// A map as one row (optionally after its own header row); a vector as a
// table of index (times the index step) and value, vertical (one line per
// element) or horizontal (a line of indices, then the values without a line
// end).
class CCsvOStreamAsTable {
public:
    struct Horizontal {};
    struct Vertical {};

    CCsvOStreamAsTable(std::ostream& stream, char valueDelimiter, char stringDelimiter, float indexStep,
                       bool header);
    ~CCsvOStreamAsTable();
    CCsvOStreamAsTable(const CCsvOStreamAsTable&) = delete;
    CCsvOStreamAsTable& operator=(const CCsvOStreamAsTable&) = delete;

    CCsvOStream& CsvStream() { return m_Lineariser.CsvStream(); }
    CCsvOStreamAsTable& operator<<(Horizontal);
    CCsvOStreamAsTable& operator<<(Vertical);
    CCsvOStreamAsTable& operator<<(CCsvOStream::Manipulator manipulator);
    CCsvOStreamAsTable& operator<<(const TELV::CValueMap& map);
    CCsvOStreamAsTable& operator<<(const TELV::CValueVector& vector);
    // Maps and vectors as tables, any other value as one cell.
    CCsvOStreamAsTable& operator<<(const TELV::CValue& value);

private:
    void WriteMap(const TELV::CValueMap& map);
    void WriteVector(const TELV::CValueVector& vector);

    CCsvOStreamValueMapLineariser m_Lineariser;
    bool m_bHorizontal;
    float m_fIndexStep;
    bool m_bHeader;
};

// The comment block that opens a CSV feature file: "# ZARN-CSV N lines"
// (N counts this line too), then "# key: value" lines, written by Finish.
class CCsvHeader {
public:
    CCsvHeader(std::ostream& stream, char valueDelimiter, char stringDelimiter);
    // Discards lines that were not written.
    ~CCsvHeader();

    CCsvOStream& CsvStream() { return m_CsvStream; }
    CCsvHeader& operator<<(CCsvOStream::Manipulator manipulator);

    void AddHeaderLine(const std::string& key, const std::string& value);
    // Six significant digits, as a text stream writes a double.
    void AddHeaderLine(const std::string& key, double value);
    void AddHeaderLine(const std::string& key, int value);
    template <class T>
        requires std::is_integral_v<T> && (!std::is_same_v<T, int>)
    void AddHeaderLine(const std::string& key, T value) {
        AddIntegerLine(key, std::is_signed_v<T> ? std::to_string(static_cast<long long>(value))
                                                : std::to_string(static_cast<unsigned long long>(value)));
    }
    // One line of the map's scalar entries in key order: "key"=number; or
    // "key"="text"; (with the writer's delimiters).
    void AddMap(const std::string& name, const TELV::CValueMap& map);
    // "Version" (from the registry's "main/application" and "main/version",
    // when present), "Build" (the library's build date and time) and
    // "Date/Time" (now, as YYYY.MM.DD hh:mm:ss.mmm).
    void AddVersionInformation();
    // "Creator", "Description", "Content Type", "History" (when present and
    // not empty), "Spacing" (when present), "Size", "No. Of Labels" (when
    // present).
    void AddImageAttributes(const TELV::CImage& image);
    // Writes the block and empties the collection.
    void Finish();

private:
    void AddIntegerLine(const std::string& key, const std::string& digits);

    CCsvOStream m_CsvStream;
    std::list<std::string> m_HeaderLines;
};

// An image as CSV: optionally a line with the leaves of its "Image"
// attribute map, then one line with its pixel values (z outermost, x
// innermost).
class CCsvOStreamImage {
public:
    struct All {};
    struct ImageData {};
    struct NoImageData {};
    struct ImageAttributes {};
    struct NoImageAttributes {};
    struct IncludeBackgroundVoxel {};
    struct NoBackgroundVoxel {};

    CCsvOStreamImage(std::ostream& stream, char valueDelimiter, char stringDelimiter);

    CCsvOStream& CsvStream() { return m_CsvStream; }
    CCsvOStreamImage& operator<<(All);
    CCsvOStreamImage& operator<<(ImageData);
    CCsvOStreamImage& operator<<(NoImageData);
    CCsvOStreamImage& operator<<(ImageAttributes);
    CCsvOStreamImage& operator<<(NoImageAttributes);
    CCsvOStreamImage& operator<<(IncludeBackgroundVoxel);
    CCsvOStreamImage& operator<<(NoBackgroundVoxel);
    // Pixel types: BINARY_FG, GREY_8, GREY_16, GREY_32, GREY_F and COMPLEX_F
    // ("(re,im)" followed by the value delimiter); any other throws
    // Xelo::CException "image type '<name>' not supported.".
    CCsvOStreamImage& operator<<(const TELV::CImage& image);

private:
    CCsvOStream m_CsvStream;
    bool m_bImageData;
    bool m_bImageAttributes;
    bool m_bIncludeBackground;
};

// Column-oriented tables.
class CCsvOStreamColumnTable {
public:
    // A map written as a two-column table of keys and values.
    struct BindValueMap {
        const TELV::CValueMap* m_pMap = nullptr;  // not owned; null writes nothing
        std::string m_sKeyTitle;
        std::string m_sValueTitle;
        bool m_bNumericKeys = false;  // keys written as the numbers their texts read
        bool m_bSorted = false;       // rows in ascending numeric key order
    };

    // Named columns of equal length; the map holds column i as a value
    // vector under the integer key i.
    class CCsvBindColumns : public TELV::CValueMap {
    public:
        CCsvBindColumns();

        // Appends a column of bool, char, short, int, unsigned char, unsigned
        // short, unsigned int, float or double elements; the row count
        // becomes the column's length.
        template <class T>
        void AddColumn(const std::vector<T>& elements, const std::string& title);

        int ColumnCount() const { return m_nColumns; }
        int RowCount() const { return m_nRows; }
        const std::vector<std::string>& Titles() const { return m_Titles; }

    private:
        void AddColumnVector(TELV::CValueVector* column, std::size_t rows, const std::string& title);

        int m_nColumns;
        int m_nRows;
        std::vector<std::string> m_Titles;
    };

    CCsvOStreamColumnTable(std::ostream& stream, char valueDelimiter, char stringDelimiter);

    CCsvOStreamColumnTable& operator<<(CCsvOStream::Manipulator manipulator);
    // Title line, then one line per entry: key cell and value cell(s).
    CCsvOStreamColumnTable& operator<<(const BindValueMap& table);
    // Title line, then RowCount() lines; a short column fails with the value
    // model's missing-entry exception.
    CCsvOStreamColumnTable& operator<<(const CCsvBindColumns& columns);

private:
    CCsvOStream& CsvStream() { return m_CsvStream; }

    CCsvOStream m_CsvStream;
};

template <class T>
void CCsvOStreamColumnTable::CCsvBindColumns::AddColumn(const std::vector<T>& elements, const std::string& title) {
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, char> || std::is_same_v<T, short> ||
                      std::is_same_v<T, int> || std::is_same_v<T, unsigned char> ||
                      std::is_same_v<T, unsigned short> || std::is_same_v<T, unsigned int> ||
                      std::is_same_v<T, float> || std::is_same_v<T, double>,
                  "CCsvBindColumns::AddColumn takes bool, char, short, int, unsigned char, unsigned short, "
                  "unsigned int, float or double elements");
    auto column = std::make_unique<TELV::CValueVector>(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        TELV::CValue* cell;
        if constexpr (std::is_same_v<T, bool>)
            cell = new TELV::CValueBool(elements[i] != 0);
        else if constexpr (std::is_floating_point_v<T>)
            cell = new TELV::CValueDouble(static_cast<double>(elements[i]));
        else
            cell = new TELV::CValueLong(static_cast<std::int32_t>(elements[i]));
        column->SetEntry(TELV::CValue_Key(static_cast<unsigned long long>(i)), cell);
    }
    AddColumnVector(column.release(), elements.size(), title);
}

}  // namespace Xelo
