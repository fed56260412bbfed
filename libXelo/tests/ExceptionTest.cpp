// The library's exception: location header, printf and value forms of the
// call operator, copies, and the guards of what and assignment.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Xelo/Utils/CException.h"

namespace {

using Xelo::CException;

// Equals, character for character, the text of what() on the exception that Location() builds. The
// tests below append only their own tail to it, so a change to one of the two needs the same
// change in the other.
const std::string c_sHeader = "Function 'Xelo::Foo'\n in File 'src/Foo.cpp'\n at Line 42:\n";

CException Location() { return CException("src/Foo.cpp", "Xelo::Foo", 42); }

TEST(XeloException, LocationHeaderForms) {
    struct Case {
        std::string file, function;
        std::int32_t line;
        std::string expected;
    };
    // Empty names still keep their quotes, and the line number is printed as a signed value down
    // to the int32 minimum; no line value is treated as "unknown".
    const Case cases[] = {
        {"src/Foo.cpp", "Xelo::Foo", 42, c_sHeader},
        {"a.cpp", "f", 0, "Function 'f'\n in File 'a.cpp'\n at Line 0:\n"},
        {"a.cpp", "f", -17, "Function 'f'\n in File 'a.cpp'\n at Line -17:\n"},
        {"", "", 2147483647, "Function ''\n in File ''\n at Line 2147483647:\n"},
        {"x", "g", std::numeric_limits<std::int32_t>::min(), "Function 'g'\n in File 'x'\n at Line -2147483648:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(CException(c.file, c.function, c.line).what(), c.expected);
        // A message given after std::string names is appended as it is, so "%d" survives. The next
        // check passes C strings and further arguments, which selects the formatting constructor:
        // "n=%d;%s" with 5 and "x" becomes "n=5;x".
        EXPECT_EQ(CException(c.file, c.function, c.line, "msg %d").what(), c.expected + "msg %d");
        EXPECT_EQ(CException(c.file.c_str(), c.function.c_str(), c.line, "n=%d;%s", 5, "x").what(),
                  c.expected + "n=5;x");
    }
}

TEST(XeloException, CallOperatorAppendsToACopy) {
    const CException location = Location();
    // The call operator works on a const object and returns a new exception. If it changed its
    // source, b would also contain "size 3 too small" and the last check on location would fail.
    const CException a = location("size %d too small", 3);
    const CException b = location("other");
    EXPECT_EQ(std::string(a.what()), c_sHeader + "size 3 too small");
    EXPECT_EQ(std::string(b.what()), c_sHeader + "other");
    EXPECT_EQ(std::string(location.what()), c_sHeader);
    // Chains append piece by piece; every piece is a format.
    const CException chained = location("image sizes differ ")("(%s", "1,2")(")")("%%");
    // "(%s" with "1,2" gives "(1,2", then ")" closes it, and "%%" is expanded to a single percent
    // sign even though no argument follows.
    EXPECT_EQ(std::string(chained.what()), c_sHeader + "image sizes differ (1,2)%");
    // Empty, null and no format: an equal copy.
    const char* empty = "";
    EXPECT_EQ(std::string(location(empty).what()), c_sHeader);
    // The cast gives the null the type const char*, so that overload resolution picks the format
    // form among the operator's overloads.
    EXPECT_EQ(std::string(location(static_cast<const char*>(nullptr)).what()), c_sHeader);
    EXPECT_EQ(std::string(location().what()), c_sHeader);
}

TEST(XeloException, ExpansionsAreCutAt2047Characters) {
    const std::string long3000(3000, 'q');
    // The limit counts the expanded message alone: the header stays whole and 2047 of the 3000
    // characters follow it.
    const CException e = Location()("%s", long3000.c_str());
    EXPECT_EQ(std::string(e.what()), c_sHeader + std::string(2047, 'q'));
    // Each call has its own limit, so the total may grow past it: two calls leave 2 * 2047 = 4094
    // characters after the header.
    const CException twice = e("%s", long3000.c_str());
    EXPECT_EQ(std::string(twice.what()).size(), c_sHeader.size() + 2 * 2047);
    // The exact boundary: 2047 characters pass without loss. The temporary string lives until the
    // end of the full expression, so its c_str() stays valid during the call.
    const CException exact = Location()("%s", std::string(2047, 'r').c_str());
    EXPECT_EQ(std::string(exact.what()), c_sHeader + std::string(2047, 'r'));
    const CException formatting("f", "g", 1, "%s", long3000.c_str());
    EXPECT_EQ(std::string(formatting.what()), "Function 'g'\n in File 'f'\n at Line 1:\n" + std::string(2047, 'q'));
    // The string constructor appends its message unchanged, whatever its length.
    EXPECT_EQ(std::string(CException("f", "g", 1, long3000).what()),
              "Function 'g'\n in File 'f'\n at Line 1:\n" + long3000);
}

TEST(XeloException, ValueFormsAppendTextsLiterally) {
    // One const source serves every case; the final check of this test proves that none of the
    // calls changed it.
    const CException l = Location();
    struct Case {
        CException e;
        std::string tail;
    };
    // Small unsigned types print as numbers, so 65 gives "65" and not "A". Floating values keep
    // six significant digits, so 1234567.0 becomes 1.23457e+06. Of a string only the first word
    // arrives: leading blanks are skipped and the text ends at the next blank, so a text of blanks
    // adds nothing.
    const Case cases[] = {
        {l(-7), "-7"},
        {l(2147483647), "2147483647"},
        {l(4294967295u), "4294967295"},
        {l(std::uint64_t{18446744073709551615ull}), "18446744073709551615"},
        {l(std::int64_t{-9000000000}), "-9000000000"},
        {l(static_cast<unsigned char>(65)), "65"},
        {l(static_cast<unsigned char>(200))(" and ")(static_cast<unsigned char>(100)), "200 and 100"},
        {l(static_cast<unsigned short>(65535)), "65535"},
        {l(0.5), "0.5"},
        {l(255.0), "255"},
        {l(1234567.0), "1.23457e+06"},
        {l(4294967295.0), "4.29497e+09"},
        {l(0.0001), "0.0001"},
        {l(0.00001), "1e-05"},
        {l(2.5f), "2.5"},
        {l(std::string("(12,34,5)")), "(12,34,5)"},
        {l(std::string("two words")), "two"},
        {l(std::string("  leading blanks")), "leading"},
        {l(std::string("")), ""},
        {l(std::string(" \t ")), ""},
        // Never a format: percent signs stay as they are.
        {l(std::string("50%")), "50%"},
        {l(std::string("%s%n%d")), "%s%n%d"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(c.e.what()), c_sHeader + c.tail);
    EXPECT_EQ(std::string(l.what()), c_sHeader);
}

TEST(XeloException, CopiesAreIndependentValues) {
    CException a = Location()("first");
    CException b("b.cpp", "Xelo::Bar", 7);
    // The right side is a complete new exception built from b before the assignment replaces b, so
    // the header of b is kept and "second" follows it.
    b = b("second");
    a = b;
    EXPECT_STREQ(a.what(), b.what());
    // Growing b after the assignment shows that a holds its own text; c below is checked the same
    // way, by overwriting its source a.
    b = b(" more");
    EXPECT_EQ(std::string(a.what()), "Function 'Xelo::Bar'\n in File 'b.cpp'\n at Line 7:\nsecond");
    const CException c(a);
    a = Location();
    EXPECT_EQ(std::string(c.what()), "Function 'Xelo::Bar'\n in File 'b.cpp'\n at Line 7:\nsecond");
}

TEST(XeloException, CaughtAsStandardException) {
    try {
        throw XELO_EXCEPTION("Xelo::sliceindex")("Invalid index ");
    } catch (const std::exception& e) {
        const std::string text = e.what();
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        EXPECT_EQ(text.rfind("Function 'Xelo::sliceindex'\n in File '", 0), 0u);
        // The directory in front of the file name depends on how the build passes the path, so
        // only the end of the path is compared.
        EXPECT_NE(text.find("ExceptionTest.cpp'\n at Line "), std::string::npos);
        // The tail is 16 characters: colon, newline and the 14 of "Invalid index ", including its
        // trailing blank.
        EXPECT_EQ(text.substr(text.size() - 16), ":\nInvalid index ");
    }
}

// Calls FillMessage from a derived class. It starts with "old text" so that a refill which
// appended instead of replacing would be noticed.
class CRefilledException : public CException {
public:
    CRefilledException() : CException("a", "b", 1, "old text") {}
    void Refill() { FillMessage("c.cpp", "Xelo::C", 3); }
};

TEST(XeloException, FillMessageReplacesTheWholeText) {
    CRefilledException e;
    e.Refill();
    EXPECT_EQ(std::string(e.what()), "Function 'Xelo::C'\n in File 'c.cpp'\n at Line 3:\n");
}

// EXPECT_DEATH runs the statement in a child process and matches its error output against a
// regular expression, hence the escaped parentheses. A null text selects the "unknown exception"
// wording, which has no "()" after the function name.
TEST(XeloExceptionDeathTest, GuardTexts) {
    EXPECT_DEATH(Xelo::Impl::AbortFromGuard("what", "boom"),
                 "CRITICAL! 'Xelo::CException::what\\(\\)' catched std::exception! 'boom'");
    EXPECT_DEATH(Xelo::Impl::AbortFromGuard("operator =", "bad"),
                 "CRITICAL! 'Xelo::CException::operator =\\(\\)' catched std::exception! 'bad'");
    EXPECT_DEATH(Xelo::Impl::AbortFromGuard("what", nullptr),
                 "CRITICAL! 'Xelo::CException::what' catched unknown exception!");
}

#if !defined(__SANITIZE_ADDRESS__)
// An assignment that cannot get memory aborts with the guard's line.
TEST(XeloExceptionDeathTest, AssignmentWithoutMemoryAborts) {
    // A text of 256 * 2^20 characters, allocated before the limit is lowered, so that only the
    // copy can run out of memory.
    const CException big("f", "g", 1, std::string(std::size_t{256} << 20, 'm'));
    // The limit is lowered inside the death statement and therefore affects only the child
    // process. target has to exist before that, and getrlimit comes first so that the hard limit
    // is passed back unchanged. Memory already mapped stays usable; new large allocations fail.
    EXPECT_DEATH(
        {
            CException target("f", "g", 1);
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = 64u << 20;  // far below what the copy needs
            setrlimit(RLIMIT_AS, &limit);
            target = big;
        },
        "CRITICAL! 'Xelo::CException::operator =\\(\\)' catched std::exception! 'std::bad_alloc'");
}
#endif

}  // namespace
