// The cell writer, the lineariser and the table writer.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

#include "Xelo/Io/CsvOstream.h"
#include "Xelo/Utils/ValueHelper.h"
#include "korlib2core/Value/CValuePointer.h"
#include "XeloTestUtil.h"

namespace csvstreamtest {

namespace {

using namespace xelotest;
using Xelo::CCsvOStream;

// The tests cover three layers that write to a standard stream. The cell writer puts a delimiter
// before a cell unless it is at the start of its line, and it flattens maps and vectors into their
// leaves. The lineariser takes its columns from a reference map and then writes one row for each
// map it is given. The table writer adds an index to vectors and titles to maps. Messages about
// values that can't be written go to standard error, which two tests capture.
constexpr char v = CCsvOStream::s_cValueDelimiter;
constexpr char s = CCsvOStream::s_cStringDelimiter;

TEST(XeloCsvStream, CellsAndTheSeparatorRule) {
    std::ostringstream out;
    CCsvOStream csv(out, v, s);
    EXPECT_TRUE(csv.AtLineStart());
    csv << "a" << TELV::CValueLong(1) << TELV::CValueDouble(2.5) << std::endl;
    EXPECT_EQ(out.str(), "\"a\";1;2.5\n");
    EXPECT_TRUE(csv.AtLineStart());
    // A flush doesn't end the line, so the next cell still gets its delimiter.
    csv << std::string("b") << std::flush << TELV::CValueBool(true) << TELV::CValueBool(false);
    EXPECT_FALSE(csv.AtLineStart());
    // The second endl gives an empty line. Quotes, delimiters and line breaks inside a text are
    // written as they are, without doubling or escaping, and a null pointer becomes an empty
    // quoted cell.
    csv << std::endl << std::endl << std::string("a\"b") << std::string("x;y\nz") << static_cast<const char*>(nullptr)
        << std::endl;
    EXPECT_EQ(out.str(), "\"a\";1;2.5\n\"b\";1;0\n\n\"a\"b\";\"x;y\nz\";\"\"\n");
}

TEST(XeloCsvStream, NumberCells) {
    struct Case {
        double value;
        const char* text;
    };
    // Six significant digits in general form: 123456 fits and stays plain, while 1234567 switches
    // to an exponent. On the small side -0.0001 is still plain and 1e-5 isn't.
    const Case cases[] = {{2.5, "2.5"},          {1.0 / 3.0, "0.333333"}, {1234567.0, "1.23457e+06"},
                          {123456.0, "123456"},  {1e-5, "1e-05"},         {-0.0001, "-0.0001"},
                          {std::numeric_limits<double>::infinity(), "inf"}, {-1e300, "-1e+300"}};
    for (const Case& c : cases) {
        std::ostringstream out;
        CCsvOStream csv(out, v, s);
        csv << TELV::CValueDouble(c.value);
        EXPECT_EQ(out.str(), c.text);
    }
    std::ostringstream out;
    CCsvOStream csv(out, ',', '\'');
    // The smallest 32-bit value is spelled as a difference because 2147483648 doesn't fit an int.
    csv << TELV::CValueLong(-2147483647 - 1) << 42u << 7.25f << true << std::int64_t{-5} << "t";
    EXPECT_EQ(out.str(), "-2147483648,42,7.25,1,-5,'t'");
}

// A locale that writes numbers with ',' as the decimal point and '.' between
// groups of three digits.
struct CCommaNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character with value 3, not the digit: groups of three, repeated to the left.
    std::string do_grouping() const override { return "\3"; }
};

TEST(XeloCsvStream, NumbersAlwaysUseThePointWhateverTheLocale) {
    const std::locale comma(std::locale::classic(), new CCommaNumbers);
    const std::locale previous = std::locale::global(comma);
    std::ostringstream out;  // takes the global locale
    // With this locale, streaming 1234567 directly would give 1.234.567.
    out.imbue(comma);
    {
        CCsvOStream csv(out, v, s);
        csv << TELV::CValueDouble(1234.5) << TELV::CValueLong(1234567) << 2.5f;
        // Changed while the writer exists, and the next cell follows it: ten digits of
        // 1234.5678901 are 1234.567890, written without the final zero.
        out << std::setprecision(10);
        csv << TELV::CValueDouble(1234.5678901);  // the stream's precision is kept
    }
    Tree map(M({{"x", D(0.5)}}));
    // A second writer starts with its own line state. Its endl closes the line that the first one
    // left open.
    CCsvOStream csv(out, v, s);
    csv << std::endl << *map;
    std::locale::global(previous);
    EXPECT_EQ(out.str(), "1234.5;1234567;2.5;1234.56789\n0.5");
}

TEST(XeloCsvStream, TreesFlattenDepthFirstInKeyOrder) {
    // Key a comes first although it was added last. The leaves of b follow in its place, and the
    // names of the keys aren't written.
    Tree map(M({{"b", M({{"c", D(2.5)}, {"d", S("x")}})}, {"a", L(1)}}));
    std::ostringstream out;
    CCsvOStream csv(out, v, s);
    csv << *map << std::endl;
    EXPECT_EQ(out.str(), "1;2.5;\"x\"\n");

    // "a" before "b", "zz" after "b" but before "aaa", integer keys first.
    Tree order(M({{"aaa", L(4)}, {"zz", L(3)}, {"b", L(2)}, {"a", L(1)}, {"12", L(-2)}, {"3", L(-1)}}));
    std::ostringstream ordered;
    CCsvOStream(ordered, v, s) << *order;
    EXPECT_EQ(ordered.str(), "-1;-2;1;2;3;4");

    // The order is e, v, w. The empty map and the empty vector give neither a cell nor a
    // delimiter, so no gap appears at either end.
    Tree nested(M({{"v", V({L(1), V({L(2), L(3)}), M({{"k", S("t")}})})}, {"e", M({})}, {"w", V({})}}));
    std::ostringstream flat;
    CCsvOStream flatCsv(flat, v, s);
    flatCsv << *nested;
    EXPECT_EQ(flat.str(), "1;2;3;\"t\"");
    std::ostringstream empty;
    CCsvOStream emptyCsv(empty, v, s);
    emptyCsv << *Tree(M({})) << TELV::CValueVector();
    EXPECT_EQ(empty.str(), "");
    // Writing empty trees leaves the writer at the start of its line, so the next cell would get
    // no delimiter.
    EXPECT_TRUE(emptyCsv.AtLineStart());
}

TEST(XeloCsvStream, UnknownKindsAndNullElementsGoToStandardError) {
    int object = 0;
    Tree map(M({{"a", L(1)}, {"p", new TELV::CValuePointer<int>(&object)}, {"z", L(2)}}));
    std::ostringstream out;
    CCsvOStream csv(out, v, s);
    ::testing::internal::CaptureStderr();
    csv << *map;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "unknown type\n");
    // The pointer entry leaves no empty cell behind: 1 and 2 become neighbours.
    EXPECT_EQ(out.str(), "1;2");

    auto* vector = V({L(1)});
    // Setting index 2 of a vector with one element leaves a hole at index 1. The walk stops there,
    // so the 3 is never reached.
    vector->SetEntry(2, new TELV::CValueLong(3));  // slot 1 empty
    Tree withGap(M({{"v", vector}, {"w", L(9)}}));
    std::ostringstream gap;
    CCsvOStream gapCsv(gap, v, s);
    ::testing::internal::CaptureStderr();
    gapCsv << *withGap;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: could not get the iterator item!\n");
    EXPECT_EQ(gap.str(), "1;9");  // the walk over that vector ends; the map goes on
}

TEST(XeloCsvStream, TwoWritersOnOneStreamKeepTheirOwnLineStart) {
    std::ostringstream out;
    CCsvOStream first(out, v, s);
    CCsvOStream second(out, v, s);
    first << "a";
    second << "b";
    first << "c" << std::endl;
    // The second writer hasn't written yet and puts no delimiter before "b", although the stream
    // is in the middle of a line. The first one's endl doesn't reset the second one either.
    EXPECT_EQ(out.str(), "\"a\"\"b\";\"c\"\n");
    EXPECT_FALSE(second.AtLineStart());
}

// ---- lineariser ------------------------------------------------------------------------------

TEST(XeloCsvLineariser, HeaderAndRowsWithPrimaryKey) {
    Tree reference(M({{"id", L(1)}, {"a", M({{"x", D(2.0)}, {"y", D(3.0)}})}}));
    std::ostringstream out;
    {
        Xelo::CCsvOStreamValueMapLineariser table(*reference, out, "id", v, s);
        // The reference has no z, so the 9 is dropped.
        table << *Tree(M({{"id", L(7)}, {"a", M({{"x", D(1.5)}, {"y", D(2.5)}})}, {"z", L(9)}}));
        // A missing column leaves no empty cell. The 4 belongs to a/y but moves up next to the
        // key, giving 8;4.
        table << *Tree(M({{"id", L(8)}, {"a", M({{"y", L(4)}})}}));
        table << *Tree(M({{"a", M({{"x", D(0.5)}})}}));
    }
    EXPECT_EQ(out.str(), "\"id\";\"a/x\";\"a/y\"\n7;1.5;2.5\n8;4\n0.5\n");
    // The caller's reference keeps its primary key.
    EXPECT_TRUE(reference->HasEntry("id"));
}

TEST(XeloCsvLineariser, ReferenceEdgeCases) {
    // An empty reference: no header; every leaf, the primary key twice.
    std::ostringstream empty;
    {
        Xelo::CCsvOStreamValueMapLineariser table(*Tree(M({})), empty, "id", v, s);
        // The row leads with the key 7. With no columns to choose from, all leaves follow in key
        // order, a and then id, which gives 7;1;7.
        table << *Tree(M({{"id", L(7)}, {"a", L(1)}}));
    }
    EXPECT_EQ(empty.str(), "7;1;7\n");

    // A primary key the reference lacks: no title, rows still lead with it.
    std::ostringstream lacking;
    {
        Xelo::CCsvOStreamValueMapLineariser table(*Tree(M({{"a", L(1)}})), lacking, "id", v, s);
        table << *Tree(M({{"id", S("k")}, {"a", L(2)}}));
    }
    EXPECT_EQ(lacking.str(), "\"a\"\n\"k\";2\n");

    // A nested primary key given as a path with a leading '/'.
    std::ostringstream nested;
    {
        // The key column moves to the front and isn't repeated among the others. Its title loses
        // the leading slash.
        Xelo::CCsvOStreamValueMapLineariser table(*Tree(M({{"k", M({{"id", L(1)}, {"x", L(1)}})}})), nested,
                                                  "/k/id", v, s);
        table << *Tree(M({{"k", M({{"id", L(5)}, {"x", L(6)}})}}));
    }
    EXPECT_EQ(nested.str(), "\"k/id\";\"k/x\"\n5;6\n");

    // Vectors give indexed titles; texts and truth values are columns too.
    std::ostringstream vectors;
    {
        Xelo::CCsvOStreamValueMapLineariser table(*Tree(M({{"v", V({L(1), L(2)})}, {"t", S("x")}, {"b", B(true)}})),
                                                  vectors, v, s);
        // The reference vector has two elements and so two columns; the third element, 5, isn't
        // written.
        table << *Tree(M({{"v", V({L(3), L(4), L(5)})}, {"t", S("y")}, {"b", B(false)}}));
    }
    EXPECT_EQ(vectors.str(), "\"b\";\"t\";\"v/0\";\"v/1\"\n0;\"y\";3;4\n");
}

TEST(XeloCsvLineariser, RowsAndTablesOfDerivedMaps) {
    // Both writers must treat an object of this map class like an ordinary map, with titles and
    // one row.
    Xelo::CValueMapWithOperators sum(*Tree(M({{"a", L(1)}, {"b", D(2.0)}})), {});
    std::ostringstream out;
    {
        Xelo::CCsvOStreamValueMapLineariser rows(sum, out, v, s);
        rows << sum;
        Xelo::CCsvOStreamAsTable table(out, v, s, 1.0f, true);
        table << sum;
    }
    EXPECT_EQ(out.str(), "\"a\";\"b\"\n1;2\n\"a\";\"b\"\n1;2\n");
}

// ---- table writer ----------------------------------------------------------------------------

TEST(XeloCsvTable, VectorTables) {
    Tree holder(M({{"v", V({L(10), L(20), L(30)})}}));
    // Refers into the tree, so holder must outlive both tables.
    const TELV::CValueVector& vector = *holder->Entry("v")->Vector();
    std::ostringstream vertical;
    {
        // The factor scales the index: element 1 is labelled 1 * 0.5 = 0.5. Asking for a header
        // adds no title line to a vector.
        Xelo::CCsvOStreamAsTable table(vertical, v, s, 0.5f, true);
        table << vector;
    }
    EXPECT_EQ(vertical.str(), "0;10\n0.5;20\n1;30\n");
    std::ostringstream horizontal;
    {
        Xelo::CCsvOStreamAsTable table(horizontal, v, s, 0.5f, false);
        // Turns the table on its side: one line of indices, then one of values. No line break
        // follows the last line.
        table << Xelo::CCsvOStreamAsTable::Horizontal() << vector;
    }
    EXPECT_EQ(horizontal.str(), "0;0.5;1\n10;20;30");
    // The index is a single-precision product.
    std::ostringstream step;
    {
        Xelo::CCsvOStreamAsTable table(step, v, s, 0.1f, false);
        table << *Tree(M({{"v", V({L(1), L(1), L(1), L(1)})}}))->Entry("v");
    }
    EXPECT_EQ(step.str(), "0;1\n0.1;1\n0.2;1\n0.3;1\n");
}

TEST(XeloCsvTable, MapTablesWithAndWithoutHeader) {
    int object = 0;
    Tree map(M({{"b", M({{"x", L(1)}})}, {"p", new TELV::CValuePointer<int>(&object)}, {"a", D(0.25)}}));
    std::ostringstream out;
    ::testing::internal::CaptureStderr();
    {
        Xelo::CCsvOStreamAsTable table(out, v, s, 1.0f, true);
        // Each map brings its own title line, even when the columns are the same. The pointer
        // entry gets neither a title nor a cell, but one message per map.
        table << *map << *map;
        // A single value is written as a plain cell, without a title, an index or a line end.
        table << TELV::CValueString("cell");
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "unknown type\nunknown type\n");
    EXPECT_EQ(out.str(), "\"a\";\"b/x\"\n0.25;1\n\"a\";\"b/x\"\n0.25;1\n\"cell\"");
}

}  // namespace

}  // namespace csvstreamtest
