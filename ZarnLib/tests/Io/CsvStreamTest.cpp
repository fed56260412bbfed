/*
 * Checks the exact text that the CSV streams write for cells, maps, vectors, records and key-value
 * tables. The tests build value trees with the helpers of CsvTestUtil.h, send them through a
 * stream over a std::ostringstream and compare the collected string, so quoting, delimiters and
 * line breaks count byte for byte. Column order comes from the key order of the maps, not from the
 * order of the SetEntry calls. Messages about unusual input go to stderr and are captured apart
 * from the CSV text. The line-end setting is a static member, so a test that changes it has to put
 * it back for the tests after it.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

#include "CsvTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CValueImage.h"
#include "ZarnIo/CCsvOStream.h"
#include "ZarnIo/CCsvOStreamAsTable.h"
#include "ZarnIo/CCsvOStreamColumnTable.h"
#include "ZarnIo/CCsvOStreamValueMapLineariser.h"
#include "korlib2core/Value/CValuePointer.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/StreamCapture.h"

using namespace TELV;
using zarntest::D;
using zarntest::ExampleMap;
using zarntest::L;
using zarntest::S;

namespace {

// The expected strings below spell out ';' and '"' literally, so they match only while these
// constants keep those values, which the first test checks.
const char V = CCsvOStream::s_cValueDelimiter;
const char Q = CCsvOStream::s_cStringDelimiter;

// Sets the line-end delimiter setting for the lifetime of the object.
class DelimiterAtNewLine {
public:
    // The setting is static and reaches beyond one stream. The destructor sets a fixed value
    // instead of a saved one, which fits because the tests start without the delimiter; with two
    // nested objects, the end of the inner one would already switch it off.
    DelimiterAtNewLine() { CCsvOStream::s_bDelimiterAtNewLine = CCsvOStream::eDelimiterAtNewLine; }
    ~DelimiterAtNewLine() { CCsvOStream::s_bDelimiterAtNewLine = CCsvOStream::eNoDelimiterAtNewLine; }
};

}  // namespace

TEST(CsvOStream, ConventionalDelimitersAndInitialSetting) {
    EXPECT_EQ(V, ';');
    EXPECT_EQ(Q, '"');
    // This also fails if an earlier test in the same process left the setting switched on.
    EXPECT_EQ(CCsvOStream::s_bDelimiterAtNewLine, CCsvOStream::eNoDelimiterAtNewLine);
    std::ostringstream out;
    // Delimiters given here hold for this stream alone; the static defaults stay as they are.
    CCsvOStream csv(out, '|', '\'');
    EXPECT_EQ(csv.ValueDelimiter(), '|');
    EXPECT_EQ(csv.StringDelimiter(), '\'');
    EXPECT_EQ(&csv.Stream(), &out);
}

TEST(CsvOStream, WritesTheExampleMapAsOneLineOfLeaves) {
    auto m = ExampleMap();
    std::ostringstream out;
    CCsvOStream csv(out, V, Q);
    // The tree is flattened in place: hist gives the two cells 4;5 and center the cells 1.5;2. The
    // line break comes from std::endl, not from writing the map.
    csv << *m << std::endl;
    EXPECT_EQ(out.str(), "12.5;4;5;\"pore\";3;1.5;2\n");
}

TEST(CsvOStream, CellsDelimitersAndLineEnds) {
    std::ostringstream out;
    CCsvOStream csv(out, V, Q);
    // Texts are written between the delimiters with a delimiter inside doubled,
    // a standard string up to its first NUL.
    csv << "a;b" << std::string("say \"hi\"") << std::string("cut\0off", 7) << std::endl;
    csv << CValueLong(-7) << CValueDouble(0.1) << CValueBool(true) << CValueBool(false) << std::endl;
    // Other manipulators go to the stream and keep the line going.
    csv << "x" << std::flush << "y" << std::endl;
    csv << std::endl;
    // A scalar given as a CValue is one cell.
    const CValue& text = CValueString("t");
    // The temporary unique_ptr lives until the end of the full expression, so the value still
    // exists while its cell is written.
    csv << text << *std::unique_ptr<CValue>(new CValueDouble(2.0)) << std::endl;
    EXPECT_EQ(out.str(),
              "\"a;b\";\"say \"\"hi\"\"\";\"cut\"\n"
              "-7;0.1;1;0\n"
              "\"x\";\"y\"\n"
              "\n"
              "\"t\";2\n");
}

TEST(CsvOStream, KeyOrderIsIntegersThenTextsByLengthThenBytes) {
    CValueMap m;
    // Each entry holds its own key as text, so the output line shows the traversal order directly.
    // "-1x" is no integer and sorts as a text of three characters, behind "aa" and "ab".
    for (const char* key : {"b", "aa", "10", "2", "B", "ab", "-1x", "0"}) m.SetEntry(key, S(key));
    std::ostringstream out;
    CCsvOStream csv(out, V, Q);
    csv << m << std::endl;
    EXPECT_EQ(out.str(), "\"0\";\"2\";\"10\";\"B\";\"b\";\"aa\";\"ab\";\"-1x\"\n");
}

TEST(CsvOStream, NumbersUseTheStreamsFormattingButAlwaysAPoint) {
    CValueMap m;
    m.SetEntry("a", D(1234.5));
    m.SetEntry("b", L(1234567));
    m.SetEntry("c", D(0.000123456789));
    m.SetEntry("d", new CValueBool(true));
    {
        std::ostringstream out;
        // With this locale a plain stream would write 1234.5 as 1.234,5 and 1234567 as 1.234.567.
        // Neither shows up in the cells, while the default precision of six digits still applies:
        // 0.000123456789 becomes 0.000123457.
        out.imbue(zarntest::CommaLocale());
        CCsvOStream csv(out, V, Q);
        csv << m << std::endl;
        EXPECT_EQ(out.str(), "1234.5;1234567;0.000123457;1\n");
    }
    {
        // A stream made while another process-wide locale is set.
        zarntest::GlobalLocale global(zarntest::CommaLocale());
        // A new stream takes the global locale when it is constructed, so the GlobalLocale object
        // has to come first. Precision and scientific notation set on the stream reach the doubles
        // but not the integer: 1234.5 lies exactly between 1.234e+03 and 1.235e+03 and goes to the
        // even digit.
        std::ostringstream out;
        out << std::setprecision(3) << std::scientific;
        CCsvOStream csv(out, V, Q);
        csv << m << std::endl;
        EXPECT_EQ(out.str(), "1.234e+03;1234567;1.235e-04;1\n");
    }
    {
        std::ostringstream out;
        out << std::boolalpha;
        CCsvOStream csv(out, V, Q);
        csv << CValueBool(true) << std::endl;
        EXPECT_EQ(out.str(), "true\n");
    }
}

TEST(CsvOStream, UnknownKindsAndMissingElementsGoToTheErrorStream) {
    CImage image(IMAGE_GREY_8, CSize(2, 2));
    CValueMap m;
    m.SetEntry("a", L(1));
    m.SetEntry("ptr", new CValuePointer<CImage>(&image));
    m.SetEntry("z", L(2));
    std::ostringstream out;
    CCsvOStream csv(out, V, Q);
    // The pointer entry is left out together with its delimiter, so the line reads 1;2 and not
    // 1;;2.
    EXPECT_EQ(telvtest::CaptureStderr([&] { csv << m << std::endl; }), "unknown type\n");
    EXPECT_EQ(out.str(), "1;2\n");

    CValueVector v;
    v.SetEntry(0, L(1));
    v.SetEntry(2, L(3));  // slot 1 stays empty
    std::ostringstream out2;
    CCsvOStream csv2(out2, V, Q);
    // Writing stops at the empty slot: the 3 behind it is lost, but the line is still ended by
    // std::endl.
    EXPECT_EQ(telvtest::CaptureStderr([&] { csv2 << v << std::endl; }), "Error: could not get the iterator item!\n");
    EXPECT_EQ(out2.str(), "1\n");
}

TEST(CsvOStream, DelimiterAtNewLineEndsEveryLineWithADelimiter) {
    DelimiterAtNewLine on;
    auto m = ExampleMap();
    std::ostringstream out;
    CCsvOStream csv(out, V, Q);
    // The second std::endl ends a line without cells, which then consists of a single ';'. The
    // table below follows the same setting for both its header line and its value line.
    csv << "a" << std::endl << std::endl;
    CCsvOStreamAsTable table(out, V, Q, 1.0f);
    CValueMap small;
    small.SetEntry("k", L(1));
    table << small;
    EXPECT_EQ(out.str(), "\"a\";\n;\n\"k\";\n1;\n");
}

TEST(CsvOStreamAsTable, MapsBecomeAHeaderLineAndAValueLine) {
    auto m = ExampleMap();
    std::ostringstream out;
    CCsvOStreamAsTable table(out, V, Q, 1.0f);
    // The table ends both of its lines itself, so no std::endl follows. Nested keys are joined
    // with '/', and vector elements use their index as the last part, as in "hist/1".
    table << *m;
    EXPECT_EQ(out.str(),
              "\"area\";\"hist/0\";\"hist/1\";\"name\";\"label\";\"center/x\";\"center/y\"\n"
              "12.5;4;5;\"pore\";3;1.5;2\n");

    std::ostringstream empty;
    CCsvOStreamAsTable t2(empty, V, Q, 1.0f);
    // Both lines are written even without entries, which leaves two bare line breaks.
    t2 << CValueMap();
    EXPECT_EQ(empty.str(), "\n\n");

    // Through the CValue operator as well.
    std::ostringstream viaValue;
    CCsvOStreamAsTable t3(viaValue, V, Q, 1.0f);
    t3 << static_cast<const CValue&>(*m);
    EXPECT_EQ(viaValue.str(), out.str());
}

TEST(CsvOStreamAsTable, VectorsVerticalAndHorizontal) {
    CValueVector v(L(7), L(8), L(9));
    std::ostringstream out;
    // The last argument is the step between index cells: element i gets i * 0.5, so three elements
    // give 0, 0.5 and 1.
    CCsvOStreamAsTable table(out, V, Q, 0.5f);
    table << v;
    EXPECT_EQ(out.str(), "0;7\n0.5;8\n1;9\n");

    std::ostringstream h;
    CCsvOStreamAsTable horizontal(h, V, Q, 2.0f);
    // In horizontal mode the table ends the index line but leaves the value line open, so the
    // caller has to add std::endl.
    horizontal << CCsvOStreamAsTable::Horizontal() << v << std::endl;
    EXPECT_EQ(h.str(), "0;2;4\n7;8;9\n");

    std::ostringstream e;
    CCsvOStreamAsTable t2(e, V, Q, 1.0f);
    // For an empty vector the only output is the line break after the index line. The mode stays
    // set on the table until another manipulator changes it, here to Vertical.
    t2 << CCsvOStreamAsTable::Horizontal() << CValueVector();
    EXPECT_EQ(e.str(), "\n");
    t2 << CCsvOStreamAsTable::Vertical() << CValueVector(S("a"));
    EXPECT_EQ(e.str(), "\n0;\"a\"\n");

    // Elements that are maps give all their leaves after the index.
    CValueVector rows;
    auto* r0 = new CValueMap();
    r0->SetEntry("x", L(1));
    r0->SetEntry("y", L(2));
    rows.PushBack(r0);
    std::ostringstream m;
    CCsvOStreamAsTable t3(m, V, Q, 1.0f);
    // The vertical vector ends its own row, so the 5 starts a new line and needs std::endl to
    // finish it.
    t3 << static_cast<const CValue&>(rows) << CValueLong(5) << std::endl;
    EXPECT_EQ(m.str(), "0;1;2\n5\n");
}

TEST(CsvOStreamValueMapLineariser, RowsFollowTheReferenceRecordWithItsPrimaryKey) {
    CValueMap reference;
    reference.SetEntry("label", L(0));
    reference.SetEntry("area", L(0));
    reference.SetEntry("center/x", L(0));
    auto m = ExampleMap();
    CValueMap withoutArea(*m);
    // The copy is independent of its source: the row for *m still holds 12.5 after this removal.
    withoutArea.RemoveEntry("area");

    std::ostringstream out;
    std::string err = telvtest::CaptureStderr([&] {
        // The constructor writes the header, with the primary key moved to the front: by key order
        // alone "area" would precede "label". A record without one of the columns gets a shorter
        // row and no empty cell, as in 3;1.5.
        CCsvOStreamValueMapLineariser table(reference, out, "label", V, Q);
        table << *m << withoutArea;
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(out.str(),
              "\"label\";\"area\";\"center/x\"\n"
              "3;12.5;1.5\n"
              "3;1.5\n");
    // The caller's reference record is left as it was.
    EXPECT_TRUE(reference.HasEntry("label"));
}

TEST(CsvOStreamValueMapLineariser, NestedPrimaryKeysAndEmptyReferences) {
    CValueMap reference;
    reference.SetEntry("id/num", L(0));
    reference.SetEntry("v", L(0));
    CValueMap record;
    record.SetEntry("v", D(0.5));
    record.SetEntry("id/num", L(17));
    record.SetEntry("extra", L(99));  // not in the reference: skipped
    std::ostringstream out;
    CCsvOStreamValueMapLineariser table(reference, out, "id/num", V, Q);
    table << record;
    EXPECT_EQ(out.str(), "\"id/num\";\"v\"\n17;0.5\n");

    // Without a reference record: no header, every scalar leaf of each record.
    std::ostringstream all;
    std::string err = telvtest::CaptureStderr([&] {
        // The temporary reference map is gone before the record is written in the next statement.
        // With an empty reference the key "v" causes no warning, and its value appears twice: once
        // in front as primary key and once among the leaves.
        CCsvOStreamValueMapLineariser free(CValueMap(), all, "v", V, Q);
        free << record;
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(all.str(), "0.5;0.5;17;99\n");
}

TEST(CsvOStreamValueMapLineariser, MissingPrimaryKeysAndBrokenTreesAreReported) {
    CValueMap reference;
    reference.SetEntry("a", L(0));
    auto* vec = new CValueVector();
    vec->SetEntry(0, L(1));
    // Slot 1 stays empty, so the vector has a hole between two values.
    vec->SetEntry(2, L(3));
    reference.SetEntry("vec", vec);
    std::ostringstream out;
    // Constructing the object is enough to produce the header and both messages. The header walk
    // reports the hole and goes on, so "vec/2" still gets a title under its own index.
    std::string err = telvtest::CaptureStderr([&] { CCsvOStreamValueMapLineariser table(reference, out, V, Q); });
    EXPECT_EQ(err,
              "warning: could not find primary key in reference object!\n"
              "Error: could not instantiate the TELV::CValueVector::item!\n");
    EXPECT_EQ(out.str(), "\"a\";\"vec/0\";\"vec/2\"\n");

    std::ostringstream out2;
    err = telvtest::CaptureStderr([&] {
        CCsvOStreamValueMapLineariser table(reference, out2, "nothere", V, Q);
        // Unlike the header walk, writing a record ends at the hole: the row is 0;1 and the value
        // of slot 2 is missing.
        table << reference;
    });
    EXPECT_EQ(err,
              "warning: could not find primary key in reference object!\n"
              "Error: could not instantiate the TELV::CValueVector::item!\n"
              "Error: could not get the iterator item!\n");
    EXPECT_EQ(out2.str(), "\"a\";\"vec/0\";\"vec/2\"\n0;1\n");
}

TEST(CsvOStreamColumnTable, KeyValueTablesInEveryMode) {
    CValueMap m;
    m.SetEntry("1", D(0.5));
    m.SetEntry("2", D(0.25));
    m.SetEntry("10", D(0.125));
    CCsvOStreamColumnTable::BindValueMap bind;
    bind.m_pValueMap = &m;
    bind.m_sKeyColumnTitle = "diameter";
    bind.m_sValueColumnTitle = "count";
    struct Case {
        bool numeric, sorted;
        const char* expected;
    };
    // The keys "1", "2" and "10" are already in numeric order in the map, so sorting changes
    // nothing here and the cases differ only in whether the key cells are quoted.
    for (const Case& c : {Case{true, true, "\"diameter\";\"count\"\n1;0.5\n2;0.25\n10;0.125\n"},
                          Case{false, false, "\"diameter\";\"count\"\n\"1\";0.5\n\"2\";0.25\n\"10\";0.125\n"},
                          Case{true, false, "\"diameter\";\"count\"\n1;0.5\n2;0.25\n10;0.125\n"}}) {
        bind.m_bNumericKeys = c.numeric;
        bind.m_bSortByKey = c.sorted;
        std::ostringstream out;
        CCsvOStreamColumnTable table(out, V, Q);
        table << bind;
        // The two flags are added to the failure message to show which case failed.
        EXPECT_EQ(out.str(), c.expected) << c.numeric << c.sorted;
    }

    // Text keys: the map's order differs from the numeric order.
    CValueMap t;
    t.SetEntry("1e2", L(3));
    t.SetEntry("2.5", L(1));
    t.SetEntry("10.0", L(2));
    bind.m_pValueMap = &t;
    bind.m_bSortByKey = false;
    bind.m_bNumericKeys = true;
    std::ostringstream unsorted, sorted;
    // Map order puts "1e2" before "2.5", as both have three characters, and "10.0" last. Numeric
    // mode converts the keys without reordering them, so "1e2" is written as 100.
    CCsvOStreamColumnTable(unsorted, V, Q) << bind;
    bind.m_bSortByKey = true;
    // Sorting compares the keys as numbers and also writes them as numbers, even with
    // m_bNumericKeys off.
    bind.m_bNumericKeys = false;
    CCsvOStreamColumnTable(sorted, V, Q) << bind;
    EXPECT_EQ(unsorted.str(), "\"diameter\";\"count\"\n100;3\n2.5;1\n10;2\n");
    EXPECT_EQ(sorted.str(), "\"diameter\";\"count\"\n2.5;1\n10;2\n100;3\n");

    // Without a map nothing is written, not even the titles.
    bind.m_pValueMap = nullptr;
    std::ostringstream none;
    CCsvOStreamColumnTable(none, V, Q) << bind;
    EXPECT_EQ(none.str(), "");
}

TEST(CsvOStreamColumnTable, MultiColumnTables) {
    CCsvOStreamColumnTable::CCsvBindColumns columns;
    columns.SetEntry("a", new CValueVector(L(1), L(2), L(3)));
    columns.SetEntry("bb", new CValueVector(D(0.5), S("x"), D(1.5)));
    // Titles come from this list and not from the keys "a" and "bb"; the keys only decide the
    // order of the columns.
    columns.m_vColumnTitles = {"first", "second", "unused"};
    columns.m_nColumns = 2;
    columns.m_nRows = 3;
    std::ostringstream out;
    CCsvOStreamColumnTable table(out, V, Q);
    table << columns;
    EXPECT_EQ(out.str(), "\"first\";\"second\"\n1;0.5\n2;\"x\"\n3;1.5\n");

    columns.m_nColumns = 7;  // only the titles held are written
    columns.m_nRows = 4;     // one row more than the columns hold
    std::ostringstream out2;
    CCsvOStreamColumnTable table2(out2, V, Q);
    // Rows count from 0, so the fourth row asks for entry 3 and throws. The three rows before it
    // stay in the stream, still with two cells each although three titles were written.
    EXPECT_TELV_THROW(table2 << columns, NoData, "Entry '3' is missing or NULL.");
    EXPECT_EQ(out2.str(), "\"first\";\"second\";\"unused\"\n1;0.5\n2;\"x\"\n3;1.5\n");
}
