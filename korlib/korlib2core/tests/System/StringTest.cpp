// CString: placeholders, number formatting, comparison, pieces, trimming,
// conversions and environment expansion.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "korlib2core/System/CString.h"
#include "telvtest/ExceptionMatchers.h"

using TELV::CString;

namespace {

using StringOp = std::function<void(CString&)>;

// One text and the operations run on it in order. They act on the same string, so the search
// position left by one Arg is where the next one starts.
struct ArgCase {
    const char* name;
    const char* text;
    std::vector<StringOp> ops;
    const char* expected;
};

}  // namespace

// Arg fills the next placeholder in text order and ignores which digit it carries, so a translated
// text that swaps %1 and %2 does not swap the arguments.
TEST(StringArg, FillsPlaceholdersInTextOrder) {
    // A placeholder is '%' and one digit from 1 to 9. In "%%1" the first '%' has no digit after
    // it, so the second one starts the placeholder and "%x" remains; "%10" is %1 followed by a
    // plain 0. The search goes on at the start of the inserted text, not behind it: "a %1 b %2"
    // with "%1" inserted looks unchanged, and the next argument then replaces the inserted "%1",
    // giving "a x b %2".
    const std::vector<ArgCase> cases = {
        {"two numbers", "Value %1 of %2", {[](CString& s) { s.Arg(3, 0); }, [](CString& s) { s.Arg(7, 0); }},
         "Value 3 of 7"},
        {"one of two", "Value %1 of %2", {[](CString& s) { s.Arg(3, 0); }}, "Value 3 of %2"},
        {"digits are not looked at", "%2 before %1",
         {[](CString& s) { s.Arg("a"); }, [](CString& s) { s.Arg("b"); }}, "a before b"},
        {"repeated digit", "Error reading %1 bytes from file: '%1'",
         {[](CString& s) { s.Arg(10); }, [](CString& s) { s.Arg("/tmp/x"); }},
         "Error reading 10 bytes from file: '/tmp/x'"},
        {"%0 is no placeholder", "%0 and %1", {[](CString& s) { s.Arg("x"); }}, "%0 and x"},
        {"%% then digit", "%%1", {[](CString& s) { s.Arg("x"); }}, "%x"},
        {"one digit only", "%10", {[](CString& s) { s.Arg("x"); }}, "x0"},
        {"inserted placeholder takes the next argument", "a %1 b %2",
         {[](CString& s) { s.Arg("%1"); }, [](CString& s) { s.Arg("x"); }}, "a x b %2"},
        {"NUL character inserts nothing", "a%1b%2",
         {[](CString& s) { s.Arg('\0'); }, [](CString& s) { s.Arg("c"); }}, "abc"},
        {"null text inserts nothing", "<%1>", {[](CString& s) { s.Arg(static_cast<const char*>(nullptr)); }}, "<>"},
        {"second text when the first is null", "<%1>", {[](CString& s) { s.Arg(nullptr, "B"); }}, "<B>"},
        {"first text when given", "<%1>", {[](CString& s) { s.Arg("A", "B"); }}, "<A>"},
        {"text up to its first NUL", "<%1>", {[](CString& s) { s.Arg(std::string("ab\0cd", 5)); }}, "<ab>"},
        {"CString argument", "<%1|%2>",
         {[](CString& s) { s.Arg(CString("x")); }, [](CString& s) { s.Arg(CString("y")); }}, "<x|y>"},
        {"empty insert", "%1%2", {[](CString& s) { s.Arg(""); }, [](CString& s) { s.Arg("y"); }}, "y"},
        {"characters", "%1%2", {[](CString& s) { s.Arg('q'); }, [](CString& s) { s.Arg((unsigned char)'r'); }},
         "qr"},
        {"Add between Arg calls", "a %1 b %2",
         {[](CString& s) { s.Arg("x"); }, [](CString& s) { s.Add(" %3"); }, [](CString& s) { s.Arg("y"); },
          [](CString& s) { s.Arg("z"); }},
         "a x b y z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CString s(c.text);
        for (const auto& op : c.ops) op(s);
        EXPECT_EQ(s.String(), std::string(c.expected));
    }
}

TEST(StringArg, MissingPlaceholderFailsAndLeavesTheText) {
    telvtest::ExpectExceptionTable({
        {"third argument", [] { CString("%1 %2").Arg(1).Arg(2).Arg(3); },
         {telvtest::ExKind::Generic, "No argument placeholder found!"}},
        {"final percent sign", [] { CString("100%").Arg("x"); },
         {telvtest::ExKind::Generic, "No argument placeholder found!"}},
        {"number into final percent sign", [] { CString("100%").Arg(5, 2); },
         {telvtest::ExKind::Generic, "No argument placeholder found!"}},
        {"double without placeholder", [] { CString("none").Arg(1.5); },
         {telvtest::ExKind::Generic, "No argument placeholder found!"}},
        {"empty text", [] { CString().Arg('c'); }, {telvtest::ExKind::Generic, "No argument placeholder found!"}},
        {"both texts null", [] { CString("%1").Arg(nullptr, nullptr); },
         {telvtest::ExKind::BadParam, "Both string parameters are missing!"}},
    });

    // The text is unchanged; later Args keep failing until the text is assigned anew.
    CString s("a %1");
    s.Arg("b");
    EXPECT_TELV_THROW(s.Arg("c"), Generic, "No argument placeholder found!");
    EXPECT_EQ(s.String(), "a b");
    // A search that finds no '%' leaves the position at the end of the text, here 3.
    EXPECT_EQ(s.GetArgPos(), s.Length());
    // Add lengthens the text but does not move the position. The appended piece begins at 3, just
    // where the search stopped, so its placeholder is found.
    s.Add(" %1");
    EXPECT_EQ(s.Arg("c").String(), "a b c");  // the search continues where it ended

    CString t("50%");
    EXPECT_TELV_THROW(t.Arg(1), Generic, "No argument placeholder found!");
    // Unlike a search without any '%', this one stops at the percent sign, at 2 and not at the
    // length 3: a digit appended later could still complete it.
    EXPECT_EQ(t.GetArgPos(), 2u);  // at the final '%'
    t = "x %1";
    EXPECT_EQ(t.Arg(1).String(), "x 1");
}

// Copying, assigning and Set all give a string whose search begins at the front, so one object can
// be used for several texts in turn. Otherwise placeholders lying before an old position would be
// missed.
TEST(StringArg, AssignmentRestartsTheSearch) {
    CString s("%1");
    s.Arg("a");
    CString copy(s);
    EXPECT_EQ(copy.GetArgPos(), 0u);
    s = "%1-%2";
    EXPECT_EQ(s.Arg(1).Arg(2).String(), "1-2");
    s.Set("%1");
    EXPECT_EQ(s.Arg(9).String(), "9");
}

namespace {

// One number sent through both Arg and Add. The two share a single expected text, because integer
// formatting must not differ between them.
struct NumberCase {
    const char* name;
    std::function<void(CString&)> arg;  // Arg into "<%1>"
    std::function<void(CString&)> add;  // Add onto "<"
    const char* expected;               // the inserted or appended text
};

// The template keeps the exact type of the value in both closures, so the overload for short,
// unsigned or 64-bit arguments is the one called. The value is captured by copy, since the
// closures run long after Num has returned.
template <class T>
NumberCase Num(const char* name, T value, int width, const char* expected) {
    return {name, [=](CString& s) { s.Arg(value, width); }, [=](CString& s) { s.Add(value, width); }, expected};
}

}  // namespace

// Widths up to 9 pad with zeros, and the sign counts as part of the width: -5 at width 3 is "-05".
// Zero, negative widths and widths from 10 on mean no padding. The width is a minimum, so 123456
// at width 3 is not cut.
TEST(StringNumbers, IntegerWidthsAndSignedness) {
    // Unsigned values are printed as signed ones of the same size: 65535 as unsigned short gives
    // -1, and 2147483648 as a 32-bit value gives -2147483648. The 64-bit types keep their full
    // range, so 5000000000 comes out whole.
    const std::vector<NumberCase> cases = {
        Num("int width 3", 5, 3, "005"),
        Num("negative width 3", -5, 3, "-05"),
        Num("width 0", 5, 0, "5"),
        Num("width 12 is plain", 5, 12, "5"),
        Num("width 10 is plain", 5, 10, "5"),
        Num("negative width is plain", 5, -4, "5"),
        Num("width 9", 42, 9, "000000042"),
        Num("wider than width", 123456, 3, "123456"),
        Num("short", static_cast<short>(-7), 3, "-07"),
        Num("unsigned short max is -1", static_cast<unsigned short>(65535), 0, "-1"),
        Num("unsigned int max is -1", std::numeric_limits<std::uint32_t>::max(), 0, "-1"),
        Num("unsigned int 2^31 is negative", 2147483648u, 0, "-2147483648"),
        Num("int32 min", std::numeric_limits<std::int32_t>::min(), 0, "-2147483648"),
        Num("long long beyond 32 bits", 5000000000LL, 2, "5000000000"),
        Num("long long width 0", 5000000000LL, 0, "5000000000"),
        Num("long long zero-padded", 42LL, 5, "00042"),
        Num("unsigned long long max is -1", std::numeric_limits<unsigned long long>::max(), 0, "-1"),
        Num("64-bit long is not cut", 5000000000L, 0, "5000000000"),
        Num("size_t", static_cast<size_t>(7), 0, "7"),
        Num("unsigned long 7", 7UL, 0, "7"),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The brackets make a stray blank or a missing character next to the number visible.
        CString viaArg("<%1>");
        c.arg(viaArg);
        EXPECT_EQ(viaArg.String(), std::string("<") + c.expected + ">");
        CString viaAdd("<");
        c.add(viaAdd);
        EXPECT_EQ(viaAdd.String(), std::string("<") + c.expected);
    }
}

// The second argument means significant digits in Arg, as in printf's %g, and decimals in Add, as
// in %f. So 3.14159 with 3 becomes "3.14" in one and "3.142" in the other.
TEST(StringNumbers, DoublesUseSignificantDigitsInArgAndDecimalsInAdd) {
    struct Case {
        double x;
        int p;
        const char* arg;
        const char* add;
    };
    // For p of 0, -1 and 10 both calls fall back to the printf default of six digits, while 9 is
    // still honoured: 0.000012345 needs exactly nine decimals in Add. Arg changes to exponent form
    // where %g does, so 1e6 becomes "1e+06".
    const std::vector<Case> cases = {
        {3.14159, 3, "3.14", "3.142"},
        {3.14159, 0, "3.14159", "3.141590"},
        {3.14159, 2, "3.1", "3.14"},
        {3.14159, 10, "3.14159", "3.141590"},
        {3.14159, -1, "3.14159", "3.141590"},
        {2.0, 0, "2", "2.000000"},
        {1e6, 0, "1e+06", "1000000.000000"},
        {0.000012345, 9, "1.2345e-05", "0.000012345"},
        {-0.5, 1, "-0.5", "-0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        SCOPED_TRACE(c.p);
        EXPECT_EQ(CString("%1").Arg(c.x, c.p).String(), c.arg);
        EXPECT_EQ(CString().Add(c.x, c.p).String(), c.add);
    }
    // operator+ formats a double as Add does without a precision, hence six decimals even for a
    // whole number.
    EXPECT_EQ((CString("v=") + 2.0).String(), "v=2.000000");
    EXPECT_EQ((CString("n=") + 12).String(), "n=12");
}

TEST(StringNumbers, PointersAndCharacters) {
    int anchor = 0;
    char expected[64];
    // The text of an address differs between platforms and runs, so the expected form is taken
    // from the C library here.
    std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(&anchor));
    EXPECT_EQ(CString("%1").Arg(static_cast<void*>(&anchor)).String(), expected);
    // An unsigned char is appended as a character, not as its number: 'b' does not become "98".
    EXPECT_EQ(CString().Add('a').Add(static_cast<unsigned char>('b')).String(), "ab");
    // Adding a number leaves every placeholder alone.
    EXPECT_EQ(CString("%1 ").Add(7UL, 0).Arg("x").String(), "x 7");
}

TEST(StringNumbers, FormattingIsSafeFromManyThreads) {
    // All number formatting shares one buffer; the class-wide lock must keep
    // concurrent users apart.
    constexpr int kThreads = 8;
    constexpr int kRounds = 3000;
    // One counter for each thread. A thread writes just its own element, so the vector needs no
    // lock.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t. The counters
        // are captured by reference, which holds since all threads are joined before the vector
        // goes away.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                // Text from another thread must be recognisable, so the number ranges do not
                // overlap. With t = 3 and i = 5 this is 30000000005, and the int below is 300005;
                // i stays under 3000, well short of the step of 100000.
                const long long big = 10000000000LL * t + i;
                CString s("%1:%2:%3");
                s.Arg(t * 100000 + i, 0).Arg(big, 0).Arg(i * 0.5, 0);
                CString a;
                a.Add(i, 6);
                char expected[128];
                // The expected text is built in a buffer on the thread's own stack, so it cannot
                // be disturbed by the shared buffer under test. The largest i * 0.5 is 1499.5,
                // which %g prints in full.
                std::snprintf(expected, sizeof expected, "%d:%lld:%g", t * 100000 + i, big, i * 0.5);
                char expectedAdd[16];
                std::snprintf(expectedAdd, sizeof expectedAdd, "%06d", i);
                // Failures are counted here and reported after the joins, so a broken lock gives
                // one message for each thread and not thousands.
                if (s.String() != expected || a.String() != expectedAdd) ++failures[t];
            }
        });
    }
    // Joining also orders the memory accesses: only after it may the counters be read here.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// The encoding tag is a label that the string carries along. New text resets it to ASCII, even if
// the string was tagged UTF-8 before, and Clear or assigning a null text sets it to NONE.
// Constructing from null still gives ASCII.
TEST(StringBasics, ConstructionAndEncodingTags) {
    struct Case {
        const char* name;
        // A function rather than a finished string, so the whole sequence of steps runs inside the
        // loop under the trace for its case.
        std::function<CString()> make;
        const char* text;
        CString::EnEncoding tag;
    };
    // Derived strings differ: Substr and StripWs drop the tag to ASCII, while copying, operator+
    // and Printf with a format keep it. A length is an upper limit, and a NUL inside it ends the
    // text earlier.
    const std::vector<Case> cases = {
        {"default", [] { return CString(); }, "", CString::ENC_ASCII},
        {"text", [] { return CString("abc"); }, "abc", CString::ENC_ASCII},
        {"null text", [] { return CString(static_cast<const char*>(nullptr)); }, "", CString::ENC_ASCII},
        {"utf8 tag", [] { return CString("abc", CString::ENC_UTF8); }, "abc", CString::ENC_UTF8},
        {"length cuts", [] { return CString("abcdef", 3); }, "abc", CString::ENC_ASCII},
        {"length stops at NUL", [] { return CString("ab\0cd", 5); }, "ab", CString::ENC_ASCII},
        {"NPOS length", [] { return CString("abcdef", CString::NPOS); }, "abcdef", CString::ENC_ASCII},
        {"null with length", [] { return CString(static_cast<const char*>(nullptr), size_t{4}); }, "",
         CString::ENC_ASCII},
        {"second text", [] { return CString(nullptr, "b"); }, "b", CString::ENC_ASCII},
        {"first text", [] { return CString("a", "b", CString::ENC_UTF8); }, "a", CString::ENC_UTF8},
        {"assign null", [] { CString s("x"); s = static_cast<const char*>(nullptr); return s; }, "",
         CString::ENC_NONE},
        {"assign text", [] { CString s(nullptr, CString::ENC_UTF8); s = "y"; return s; }, "y", CString::ENC_ASCII},
        {"assign std::string stops at NUL", [] { CString s; s = std::string("ab\0c", 4); return s; }, "ab",
         CString::ENC_ASCII},
        {"assign char", [] { CString s; s = 'z'; return s; }, "z", CString::ENC_ASCII},
        {"Set null", [] { CString s("x"); s.Set(nullptr); return s; }, "", CString::ENC_NONE},
        {"Set length", [] { CString s; s.Set("hello", 4); return s; }, "hell", CString::ENC_ASCII},
        {"SetUtf8 null", [] { CString s; s.SetUtf8(nullptr); return s; }, "", CString::ENC_UTF8},
        {"SetUtf8", [] { CString s; s.SetUtf8("\xc3\xa4"); return s; }, "\xc3\xa4", CString::ENC_UTF8},
        {"Clear", [] { CString s("x"); s.Clear(); return s; }, "", CString::ENC_NONE},
        {"Printf null", [] { CString s("x"); s.Printf(nullptr); return s; }, "", CString::ENC_NONE},
        {"Printf keeps tag", [] { CString s("x", CString::ENC_UTF8); s.Printf("%d", 4); return s; }, "4",
         CString::ENC_UTF8},
        {"copy keeps tag", [] { CString s("x", CString::ENC_UTF8); return CString(s); }, "x", CString::ENC_UTF8},
        {"Substr is ascii", [] { return CString("abc", CString::ENC_UTF8).Substr(1); }, "bc", CString::ENC_ASCII},
        {"StripWs is ascii", [] { CString s(" a ", CString::ENC_UTF8); s.StripWs(); return s; }, "a",
         CString::ENC_ASCII},
        {"operator+ keeps this tag", [] { return CString("a", CString::ENC_UTF8) + "b"; }, "ab",
         CString::ENC_UTF8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CString s = c.make();
        EXPECT_EQ(s.String(), std::string(c.text));
        EXPECT_EQ(s.GetEncoding(), c.tag);
    }
    // One null text is accepted as empty, but the two-text form stands for "the first that is
    // given". With both null there is nothing to choose, and it throws.
    EXPECT_TELV_THROW(CString(nullptr, nullptr), BadParam, "Both string parameters are missing!");
    EXPECT_TELV_THROW(CString("x").Add(nullptr, nullptr), BadParam, "Both string parameters are missing!");
}

TEST(StringBasics, AppendingTexts) {
    CString s("a");
    s.Add(CString(std::string("b\0x", 3)));  // up to the first NUL
    s.Add(std::string("c\0d", 3));           // the whole standard string
    s.Add("e", "f").Add(nullptr, "g").Add(static_cast<const char*>(nullptr));
    // The length limits the piece, so "hij" with 2 adds "hi". A null text adds nothing whatever
    // the length, and NPOS takes the text up to its end.
    s.Add("hij", 2).Add(static_cast<const char*>(nullptr), size_t{3}).Add("kl", CString::NPOS);
    s += static_cast<const char*>(nullptr);
    s += "m";
    // The length 12 has to be given, as the NUL in the middle would otherwise end the expected
    // string after "abc".
    EXPECT_EQ(s.String(), std::string("abc\0deghikl" "m", 12));
}

TEST(StringBasics, IndexingIsRangeChecked) {
    CString s("abc");
    // A const view, so that the read-only operator is checked beside the writable one. The indexes
    // below also vary in type: int, long and size_t.
    const CString& cs = s;
    EXPECT_EQ(s[0], 'a');
    EXPECT_EQ(cs[size_t{2}], 'c');
    s[1] = 'X';
    EXPECT_EQ(s.String(), "aXc");
    // The index equal to the length is refused too, unlike in std::string, where operator[] yields
    // the terminating NUL there. It follows that index 0 of an empty string throws.
    EXPECT_THROW(s[3], std::out_of_range);
    EXPECT_THROW(cs[-1], std::out_of_range);
    EXPECT_THROW(cs[size_t{3}], std::out_of_range);
    EXPECT_THROW(s[-1L], std::out_of_range);
    EXPECT_THROW(CString()[0], std::out_of_range);
}

// Put returns the number of characters copied, without the NUL. When a terminator is asked for, it
// uses one of the given bytes: "hello" into 3 bytes writes "he" and a NUL and returns 2. Without
// it three characters are written and the buffer is not terminated.
TEST(StringBasics, Put) {
    struct Case {
        const char* text;
        size_t size;
        bool terminate;
        size_t result;
        std::string written;  // the bytes written, NUL included
    };
    // Two edge cases: a size of 0 writes nothing at all, and an empty text writes a NUL even if no
    // terminator was asked for. Spare room is not filled up, so "hello" into 10 bytes touches just
    // 6.
    const std::vector<Case> cases = {
        {"hello", 3, true, 2, std::string("he\0", 3)},
        {"hello", 3, false, 3, "hel"},
        {"hello", 10, true, 5, std::string("hello\0", 6)},
        {"hello", 5, false, 5, "hello"},
        {"hello", 0, true, 0, ""},
        {"", 4, false, 0, std::string("\0", 1)},
        {"", 4, true, 0, std::string("\0", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.size);
        char buf[16];
        // Filled with a marker that none of the texts contains, so that the first byte after the
        // expected ones shows whether Put wrote too far.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(CString(c.text).Put(buf, c.size, c.terminate), c.result);
        EXPECT_EQ(std::string(buf, c.written.size()), c.written);
        EXPECT_EQ(buf[c.written.size()], '#');  // nothing beyond
    }
    EXPECT_TELV_THROW(CString("x").Put(nullptr, 4, true), BadParam, "Parameter 'pDst' is missing!");
}

TEST(StringCompare, TagsTakePartInEqualityButNotInOrder) {
    const CString ascii("abc");
    const CString utf("abc", CString::ENC_UTF8);
    EXPECT_FALSE(ascii == utf);
    EXPECT_TRUE(ascii != utf);
    // Neither string is less than the other although they are not equal. An ordered container
    // using this operator would therefore take the two as the same key, whatever their tags.
    EXPECT_FALSE(ascii < utf);
    EXPECT_FALSE(utf < ascii);
    EXPECT_TRUE(ascii == CString("abc"));
    EXPECT_TRUE(ascii == "abc");
    EXPECT_TRUE(utf == "abc");  // texts compare without tags
    EXPECT_TRUE(ascii == std::string("abc"));
    EXPECT_FALSE(ascii == std::string("abcd"));
    // A null text is neither equal nor unequal.
    EXPECT_FALSE(ascii == static_cast<const char*>(nullptr));
    // For a null text operator != is not the opposite of ==: both are false. Code that tests a
    // possibly null pointer cannot turn one into the other.
    EXPECT_FALSE(ascii != static_cast<const char*>(nullptr));
    EXPECT_TRUE(ascii != "abd");
    EXPECT_FALSE(ascii != "abc");
    // The other string is read up to its first NUL.
    EXPECT_TRUE(CString("ab").Equal(CString(std::string("ab\0z", 4))));
}

// The length is a condition, not a limit as in strncmp. The given text must be exactly that long,
// so "abc" with 2 fails although the first two characters agree, and null fails with any length.
TEST(StringCompare, EqualWithLength) {
    const CString s("abc");
    EXPECT_TRUE(s.Equal("abc"));
    EXPECT_TRUE(s.Equal("abc", 3));
    EXPECT_FALSE(s.Equal("abc", 2));
    EXPECT_FALSE(s.Equal("abcd", 3));  // p must still have this length
    EXPECT_FALSE(s.Equal("ab", 3));
    EXPECT_FALSE(s.Equal(nullptr, 3));
    EXPECT_FALSE(s.Equal("abcd"));
}

TEST(StringCompare, OrderIsBytewiseUnsigned) {
    EXPECT_TRUE(CString("a") < CString("b"));
    EXPECT_TRUE(CString("ab") < CString("abc"));  // a proper prefix is less
    // With plain signed characters 0xE4 would be negative and sort before 'z'; the comparison has
    // to treat bytes as unsigned.
    EXPECT_TRUE(CString("z") < CString("\xe4"));  // byte 0xE4 is above 'z'
    EXPECT_TRUE(CString("b") > CString("a"));
    EXPECT_FALSE(CString("a") > CString("a"));
    std::ostringstream os;
    // The NUL stops the output, not the construction: the trimming test shows that a CString made
    // from a std::string keeps the bytes behind a NUL.
    os << CString(std::string("ab\0cd", 5));
    EXPECT_EQ(os.str(), "ab");
}

// A null pattern is found at 0 whatever the start, and an empty one at the start offset itself.
// From the right, the offset is the last position where a match may begin: from 3, "bc" is found
// at 1, because the one at 4 starts too late. SIDE_BOTH gives the same answer here; a search from
// the left would give 4.
TEST(StringPieces, Find) {
    const CString s("abcabc");
    EXPECT_EQ(s.Find(static_cast<const char*>(nullptr), 3), 0u);
    EXPECT_EQ(s.Find("", 4), 4u);
    EXPECT_EQ(s.Find("bc"), 1u);
    EXPECT_EQ(s.Find("bc", 2), 4u);
    EXPECT_EQ(s.Find("bc", 5), CString::NPOS);
    EXPECT_EQ(s.Find("bc", CString::NPOS, CString::SIDE_RIGHT), 4u);
    EXPECT_EQ(s.Find("bc", 3, CString::SIDE_RIGHT), 1u);
    EXPECT_EQ(s.Find("bc", 3, CString::SIDE_BOTH), 1u);
    EXPECT_EQ(s.Find("x"), CString::NPOS);
    EXPECT_EQ(s.Find(CString("ca")), 2u);
    EXPECT_EQ(s.Find(CString("ab"), 5, CString::SIDE_RIGHT), 3u);
}

TEST(StringPieces, SubstrReplaceSplit) {
    EXPECT_EQ(CString("abcdef").Substr(2, 3).String(), "cde");
    // An offset equal to the length is still valid and gives an empty string. One further throws.
    EXPECT_EQ(CString("abcdef").Substr(6).String(), "");
    EXPECT_THROW(CString("abc").Substr(4), std::out_of_range);

    struct ReplaceCase {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    };
    // Replace goes from left to right and does not look at the inserted text again. "aaaa" has two
    // separate pairs and becomes "aa"; in "aXa" the new "aa" is not replaced once more, which
    // would not end. An empty search text changes nothing.
    for (const auto& c : std::vector<ReplaceCase>{{"aaaa", "aa", "a", "aa"},
                                                  {"aXa", "a", "aa", "aaXaa"},
                                                  {"abc", "", "x", "abc"},
                                                  {"abcabc", "bc", "", "aa"},
                                                  {"none", "z", "y", "none"}}) {
        SCOPED_TRACE(c.text);
        CString s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to).String(), c.expected);
    }

    struct SplitCase {
        const char* text;
        const char* delims;
        std::vector<std::string> parts;
    };
    // The delimiters are a set of characters, and runs of them count as one, so no empty pieces
    // arise: "a,,b," gives two parts. An empty set cuts the text into single characters, whereas a
    // null set gives no parts at all.
    for (const auto& c : std::vector<SplitCase>{{"a,,b,", ",", {"a", "b"}},
                                                {"", ",", {}},
                                                {"abc", "", {"a", "b", "c"}},
                                                {"abc", nullptr, {}},
                                                {",;a;b,,c;", ",;", {"a", "b", "c"}},
                                                {"word", " ", {"word"}},
                                                {"   ", " ", {}}}) {
        SCOPED_TRACE(c.text);
        const auto parts = CString(c.text, CString::ENC_UTF8).Split(c.delims);
        // Fatal, because the loop indexes both lists with the same counter.
        ASSERT_EQ(parts.size(), c.parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].String(), c.parts[i]);
            EXPECT_EQ(parts[i].GetEncoding(), CString::ENC_ASCII);
        }
    }
}

// Blank means bytes 0 to 32 and 128 to 255, which is what "not above 32" gives for a signed char.
// Only the ends are trimmed; the blank inside "a b" stays. On UTF-8 text this can remove whole
// letters at either end.
TEST(StringTrim, StripWsTreatsHighBytesAsBlank) {
    struct Case {
        // A std::string and not a character pointer, because one case begins with a NUL. That it
        // trims to "a" shows that the constructor keeps bytes behind a NUL.
        std::string text;
        std::string expected;
    };
    // Some literals are split because a hex escape takes in all hex digits that follow: "\x1fa"
    // would be read as one escape, not as a byte and the letter a.
    const std::vector<Case> cases = {
        {"\t a b \n", "a b"},
        {"  ", ""},
        {"", ""},
        {"x", "x"},
        {"\x01\x1f" "a\x7f", "a\x7f"},          // 127 is not blank
        {"\x80\xff" "a\xe4 ", "a"},             // bytes 128..255 are
        {"\xc3\xa4" "b" "\xc3\xa4", "b"},       // so UTF-8 letters at the ends go too
        {std::string("\0a\0", 3), "a"},
        {"\x21!", "\x21!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CString s(c.text);
        EXPECT_EQ(s.StripWs().String(), c.expected);
        EXPECT_EQ(s.GetArgPos(), 0u);
    }
}

TEST(StringTrim, StripAndCase) {
    EXPECT_EQ(CString("abcdef").Strip(2, CString::SIDE_LEFT).String(), "cdef");
    EXPECT_EQ(CString("abcdef").Strip(2, CString::SIDE_RIGHT).String(), "abcd");
    // With SIDE_BOTH the count applies to each end, so 2 takes four characters in all.
    EXPECT_EQ(CString("abcdef").Strip(2, CString::SIDE_BOTH).String(), "cd");
    // Taking more than there is from the right gives an empty string, but the same from the left
    // throws. Callers that strip on the left must check the length first.
    EXPECT_EQ(CString("abc").Strip(5, CString::SIDE_RIGHT).String(), "");
    EXPECT_EQ(CString("abc").Strip(3, CString::SIDE_BOTH).String(), "");
    EXPECT_THROW(CString("abc").Strip(4, CString::SIDE_LEFT), std::out_of_range);
    CString tagged("abc", CString::ENC_UTF8);
    EXPECT_EQ(tagged.Strip(1, CString::SIDE_LEFT).GetEncoding(), CString::ENC_ASCII);

    // Only the ASCII letters change. The bytes 0xC4 and 0xE4, an upper and lower case pair in
    // Latin-1, stay as they are in both directions.
    EXPECT_EQ(CString("aBc\xc4\xe4-Z").MakeLower().String(), "abc\xc4\xe4-z");
    EXPECT_EQ(CString("aBc\xc4\xe4-z").MakeUpper().String(), "ABC\xc4\xe4-Z");
    // Asking for the encoding that the string already carries does nothing and succeeds. A change
    // between the two is refused with an exception, even for text such as "x" that is the same in
    // both.
    EXPECT_EQ(CString("x").MakeAscii().String(), "x");
    EXPECT_EQ(CString("x", CString::ENC_UTF8).MakeUtf8().String(), "x");
    EXPECT_TELV_THROW(CString("x", CString::ENC_UTF8).MakeAscii(), Generic, "Function unavailable on this platform!");
    EXPECT_TELV_THROW(CString("x").MakeUtf8(), Generic, "Function unavailable on this platform!");
}

TEST(StringConvert, ToBool) {
    struct Case {
        const char* text;
        size_t off;
        bool expected;
    };
    // Only the start of the text at the offset is compared, without regard to case, so "trueish"
    // counts as true. Digits and words such as "yes" are not accepted.
    for (const auto& c : std::vector<Case>{{"TRUE", 0, true},
                                           {"True", 0, true},
                                           {"trueish", 0, true},
                                           {"FALSE", 0, false},
                                           {"falsehood", 0, false},
                                           {"x true", 2, true}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CString(c.text).ToBool(c.off), c.expected);
    }
    // Two kinds of failure: text that is neither word is a conversion error, while an offset not
    // below the length is a bad parameter. An empty string therefore fails with the default offset
    // already.
    telvtest::ExpectExceptionTable({
        {"1", [] { CString("1").ToBool(); }, {telvtest::ExKind::Generic, "Error during conversion!"}},
        {"yes", [] { CString("yes").ToBool(); }, {telvtest::ExKind::Generic, "Error during conversion!"}},
        {"fals", [] { CString("fals").ToBool(); }, {telvtest::ExKind::Generic, "Error during conversion!"}},
        {"tru", [] { CString("tru").ToBool(); }, {telvtest::ExKind::Generic, "Error during conversion!"}},
        {"NUL inside", [] { CString(std::string("fal\0se", 6)).ToBool(); },
         {telvtest::ExKind::Generic, "Error during conversion!"}},
        {"offset at end", [] { CString("true").ToBool(4); },
         {telvtest::ExKind::BadParam, "Parameter 'nOffset' is too big!"}},
        {"empty", [] { CString().ToBool(); }, {telvtest::ExKind::BadParam, "Parameter 'nOffset' is too big!"}},
    });
}

TEST(StringConvert, Numbers) {
    // Leading blanks are skipped and the number ends at the first character that does not fit, so
    // trailing text is no error.
    EXPECT_DOUBLE_EQ(CString(" 12abc").ToDouble(0), 12.0);
    EXPECT_DOUBLE_EQ(CString("x=2.5e3").ToDouble(2), 2500.0);
    EXPECT_FLOAT_EQ(CString("0.25").ToFloat(), 0.25f);
    EXPECT_EQ(CString("-42").ToLong(), -42);
    // 4294967297 is 2^32 + 1, of which only the 1 is left. 2147483648 is 2^31, which sets just the
    // sign bit and turns into the smallest value. Numbers that are too big thus wrap without an
    // error.
    EXPECT_EQ(CString("4294967297").ToLong(), 1);          // low 32 bits
    EXPECT_EQ(CString("2147483648").ToLong(), INT32_MIN);  // low 32 bits
    EXPECT_EQ(CString("a 77").ToLong(1), 77);
    // An offset at the end of the text is a conversion error here, not the bad parameter that
    // ToBool reports.
    telvtest::ExpectExceptionTable({
        {"ToLong of letters", [] { CString("abc").ToLong(0); }, {telvtest::ExKind::Generic, "Error during conversion!"}},
        {"ToDouble of letters", [] { CString("abc").ToDouble(0); },
         {telvtest::ExKind::Generic, "Error during conversion!"}},
        {"ToFloat at end", [] { CString("1.5").ToFloat(3); }, {telvtest::ExKind::Generic, "Error during conversion!"}},
        {"ToLong of empty", [] { CString().ToLong(); }, {telvtest::ExKind::Generic, "Error during conversion!"}},
    });
}

TEST(StringConvert, PrintfAndScanf) {
    CString s;
    EXPECT_EQ(s.Printf("%s-%03d", "a", 7).String(), "a-007");
    std::string big(10000, 'q');
    // Printf output is limited to 8191 characters. The longer text is cut without an exception, so
    // callers who need all of it must append instead.
    EXPECT_EQ(CString().Printf("%s", big.c_str()).Length(), 8191u);
    CString self("xy");
    // The arguments point into the string being written. This works only because the result is
    // complete before the old text is replaced.
    EXPECT_EQ(self.Printf("%s%s", self.c_str(), self.c_str()).String(), "xyxy");

    int a = 0, b = 0;
    EXPECT_EQ(CString("3 4").Scanf("%d %d", &a, &b), 2);
    EXPECT_EQ(a + b, 7);
    // The offset skips "id=" so that the format starts at the number. An offset at the end of the
    // text, as in the next check but one, simply yields 0.
    EXPECT_EQ(CString("id=19").Scanf(3, "%d", &a), 1);
    EXPECT_EQ(a, 19);
    EXPECT_EQ(CString("id").Scanf(2, "%d", &a), 0);
    EXPECT_EQ(CString("5").Scanf(nullptr), 0);
    // The C function sscanf returns EOF for empty input, but here the result is 0, so callers can
    // read it as a plain count of the values filled in. A null format gives 0 as well.
    EXPECT_EQ(CString("").Scanf("%d", &a), 0);
    EXPECT_EQ(CString("x").Scanf("%d", &a), 0);
}

TEST(StringEnvironment, UnwrapEnvVars) {
    ::setenv("TELV_TEST_HOME", "/u", 1);
    ::setenv("TELV_TEST_A", "1", 1);
    ::setenv("TELV_TEST_B", "two", 1);
    ::setenv("TELV_TEST_SELF", "%TELV_TEST_A%", 1);
    ::unsetenv("TELV_TEST_UNDEFINED");
    struct Case {
        const char* text;
        const char* expected;
    };
    // A name needs a percent sign on both sides. "%%" is passed over as a pair, so in
    // "a%%b%TELV_TEST_A%" its second sign does not open a name beginning with b. An undefined
    // variable is replaced by nothing, and an unclosed name stays as written.
    for (const auto& c : std::vector<Case>{
             {"%TELV_TEST_HOME%/x", "/u/x"},
             {"%TELV_TEST_A%-%TELV_TEST_B%", "1-two"},
             {"%%", "%%"},
             {"a%%b%TELV_TEST_A%", "a%%b1"},
             {"50% off", "50% off"},
             {"<%TELV_TEST_UNDEFINED%>", "<>"},
             {"%TELV_TEST_SELF%", "%TELV_TEST_A%"},  // a value is never expanded again
             {"", ""},
             {"%TELV_TEST_A", "%TELV_TEST_A"},
         }) {
        SCOPED_TRACE(c.text);
        CString s(c.text);
        EXPECT_EQ(s.UnwrapEnvVars().String(), c.expected);
    }
    // After the closing percent sign the text goes on with "%1", which the expansion leaves alone.
    // The result is "1%1", so a placeholder can still be filled afterwards.
    CString tagged("%TELV_TEST_A%%1", CString::ENC_UTF8);
    tagged.UnwrapEnvVars();
    EXPECT_EQ(tagged.GetEncoding(), CString::ENC_UTF8);
    EXPECT_EQ(tagged.Arg("z").String(), "1z");

    EXPECT_EQ(CString::GetEnv("TELV_TEST_B").String(), "two");
    EXPECT_EQ(CString::GetEnv("TELV_TEST_B").GetEncoding(), CString::ENC_ASCII);
    // An undefined variable and a null name both give an empty string. Their tags differ, NONE for
    // the first and ASCII for the second, so the tag tells the two apart where the text cannot.
    EXPECT_EQ(CString::GetEnv("TELV_TEST_UNDEFINED").GetEncoding(), CString::ENC_NONE);
    EXPECT_EQ(CString::GetEnv(nullptr).GetEncoding(), CString::ENC_ASCII);
    EXPECT_TRUE(CString::GetEnv(nullptr).IsEmpty());
}

TEST(StringSystem, FormatSystemErrorMessage) {
    const CString known = CString::FormatSystemErrorMessage(ENOENT);
    // Fatal, because the next check indexes the last character, and Length() - 1 would wrap around
    // on an empty string.
    ASSERT_FALSE(known.IsEmpty());
    // The message ends with a newline, which callers have to allow for when they put it into a
    // longer text.
    EXPECT_EQ(known[known.Length() - 1], '\n');
    EXPECT_NE(known.Find("No such file"), CString::NPOS);
    // Unknown codes give an empty string, not a substitute text. The second one is a value that
    // becomes -1 when narrowed to a 32-bit int.
    EXPECT_TRUE(CString::FormatSystemErrorMessage(987654).IsEmpty());
    EXPECT_TRUE(CString::FormatSystemErrorMessage(0xFFFFFFFFUL).IsEmpty());
}
