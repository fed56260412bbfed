// Keys (parsing, order, equality, vector form) and paths (parsing, building,
// joining).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korlib2core/Value/Values.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

// Makes a string so that comparisons look at the characters. ToString() itself gives a pointer,
// and comparing two of those compares addresses, which the sharing test below does on purpose.
std::string Text(const CValue_Key& key) {
    return key.ToString();
}

// Shows each step as text, integer steps included, so that a whole path can be compared at once.
std::vector<std::string> Texts(const CValue_Path& path) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < path.Size(); ++i) out.push_back(path.Key(i).ToString());
    return out;
}

}  // namespace

TEST(KeyParsing, TextsBecomeIntegerOrTextKeys) {
    struct Case {
        const char* text;
        bool valid, numeric, path;
        unsigned long long number;  // integer keys
        const char* shown;          // ToString of a borrowing key
    };
    // Digits alone make an integer key, read as a signed 32-bit number and widened to 64 bits.
    // 4294967297 is 2^32 + 1 and leaves 1; 4294967295 has all 32 bits set, which is -1, and widens
    // to 64 set bits. A sign, a space or a letter makes a text key. 2147483647 is the number of
    // the invalid key, so its digits give an invalid key, and the empty text gives the same one.
    const Case cases[] = {
        {"12", true, true, false, 12, "12"},
        {"00", true, true, false, 0, "0"},
        {"007", true, true, false, 7, "7"},
        {"4294967297", true, true, false, 1, "1"},            // 32-bit wrap
        {"4294967295", true, true, false, ~0ull, "18446744073709551615"},  // -1 sign-extended
        {"12a", true, false, false, 0, "12a"},
        {"1a", true, false, false, 0, "1a"},
        {"-1", true, false, false, 0, "-1"},
        {" 1", true, false, false, 0, " 1"},
        {"a/b", true, false, true, 0, "a/b"},
        {"/abs", true, false, true, 0, "/abs"},
        {"..", true, false, false, 0, ".."},
        {"2147483647", false, true, false, 0x7FFFFFFF, "2147483647"},
        {"", false, true, false, 0x7FFFFFFF, "2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CValue_Key key(c.text);
        EXPECT_EQ(key.IsValid(), c.valid);
        EXPECT_EQ(key.IsNumeric(), c.numeric);
        EXPECT_EQ(key.IsPath(), c.path);
        // ToLong throws for a text key, so the number is compared for integer rows and the 0 in
        // the text rows is a filler.
        if (c.numeric) {
            EXPECT_EQ(key.ToLong(), c.number);
        }
        EXPECT_EQ(Text(key), c.shown);
    }
    // A null text gives an invalid key and no exception, unlike CValue_Path, which refuses null.
    EXPECT_FALSE(CValue_Key(static_cast<const char*>(nullptr)).IsValid());
    EXPECT_FALSE(CValue_Key(2147483647).IsValid());
    EXPECT_EQ(CValue_Key("12a").Length(), 3u);
}

TEST(KeyParsing, CopiedDigitsKeepTheirText) {
    // A key made from a CString, or with true as second argument, copies the characters and shows
    // them as written. A key that borrows its text keeps just the number 7 and makes new digits
    // from it.
    EXPECT_EQ(Text(CValue_Key(CString("007"))), "007");
    EXPECT_EQ(Text(CValue_Key("007", true)), "007");
    EXPECT_EQ(Text(CValue_Key("007")), "7");
    // A copy of a key drops the digits text of an integer key.
    const CValue_Key copied(CString("007"));
    EXPECT_EQ(Text(CValue_Key(copied)), "7");
    // Integer keys are equal by number, so keys with different texts, "007" and "7", can still be
    // equal.
    EXPECT_EQ(CValue_Key(CString("007")), CValue_Key(7));
}

TEST(KeyParsing, NoPathFlagAndCopies) {
    EXPECT_TRUE(CValue_Key("a/b").IsPath());
    // With the third argument set, the slash is an ordinary character and the key is not taken for
    // a path.
    EXPECT_FALSE(CValue_Key("a/b", true, true).IsPath());
    // A copy owns its text: the borrowed buffer may change afterwards.
    char buffer[] = "name";
    const CValue_Key borrowed(buffer);
    const CValue_Key copy(borrowed);
    // The new text has the same four characters as "name", so it fits the buffer and the length
    // still holds. The borrowed key shows the change: such a key depends on its buffer staying
    // alive and unchanged.
    std::strcpy(buffer, "zzzz");
    EXPECT_EQ(Text(copy), "name");
    EXPECT_EQ(Text(borrowed), "zzzz");
}

TEST(KeyCopies, CopiesOfAnOwningKeyShareItsTextAndOutliveIt) {
    // Held by pointer so that the first owner can be destroyed while its copies live on.
    auto original = std::make_unique<CValue_Key>(std::string("surface area"));
    const CValue_Key copy(*original);
    CValue_Key assigned(1);
    assigned = copy;
    CValue_Key moved{CValue_Key(*original)};
    // These compare addresses, not characters: copying hands on the same text and allocates no
    // second one.
    EXPECT_EQ(copy.ToString(), original->ToString());  // one text for all of them
    EXPECT_EQ(assigned.ToString(), original->ToString());
    // From here on the text is kept alive by the copies alone. Dropping one more copy must not
    // free it for the other three.
    original.reset();
    { const CValue_Key dropped(copy); }
    for (const CValue_Key* key : {&copy, static_cast<const CValue_Key*>(&assigned), static_cast<const CValue_Key*>(&moved)}) {
        EXPECT_EQ(Text(*key), "surface area");
        EXPECT_EQ(key->Length(), 12u);
        EXPECT_EQ(*key, CValue_Key("surface area"));
    }
    // Giving a key a new text leaves the others with the shared one.
    assigned = CValue_Key(std::string("volume"));
    EXPECT_EQ(Text(assigned), "volume");
    EXPECT_EQ(Text(copy), "surface area");

    // Keys shared between threads: every copy and every drop is counted.
    const CValue_Key shared(std::string("diameters mean"));
    std::vector<std::thread> threads;
    // Each of the 80,000 rounds makes two copies, assigns one and drops both, while the threads
    // share nothing but the text. If a count were lost between threads, the text could be freed
    // too early or not at all; the reads after the join would meet a freed text.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                CValue_Key a(shared);
                CValue_Key b(a);
                a = b;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(Text(shared), "diameters mean");
    const CValue_Key last(shared);
    EXPECT_EQ(Text(last), "diameters mean");
}

TEST(KeyOrder, IntegersFirstUnsignedThenTextsByLengthAndBytes) {
    // -1 compares as the largest 64-bit number and so follows 10. Among texts the shorter comes
    // first, so "\xe4" precedes "aa". Bytes compare as unsigned: B (0x42), a (0x61), b (0x62),
    // 0xe4; as signed characters 0xe4 would come before "B".
    std::vector<CValue_Key> keys = {CValue_Key(10),  CValue_Key("b"), CValue_Key(2),  CValue_Key("aa"),
                                    CValue_Key("B"), CValue_Key(-1),  CValue_Key(5),  CValue_Key("\xe4"),
                                    CValue_Key("a"), CValue_Key(0),   CValue_Key("ab")};
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> order;
    for (const auto& k : keys) order.push_back(k.ToString());
    const std::vector<std::string> expected = {"0", "2",  "5",  "10", "18446744073709551615", "B",
                                               "a", "b",  "\xe4", "aa", "ab"};
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(CValue_Key(5) < CValue_Key(-1));
    EXPECT_FALSE(CValue_Key(-1) < CValue_Key(5));
    // A key must not be less than itself; std::sort and ordered containers rely on such a strict
    // order.
    EXPECT_FALSE(CValue_Key("x") < CValue_Key("x"));
}

TEST(KeyEquality, KindsNumbersAndTexts) {
    EXPECT_EQ(CValue_Key("12"), CValue_Key(12));
    EXPECT_TRUE(CValue_Key(12) == "12");
    EXPECT_TRUE(CValue_Key(5) == "5");
    EXPECT_TRUE(CValue_Key("a") == "a");
    EXPECT_FALSE(CValue_Key("a") == "A");
    // "12a" is a text key as a whole; its leading digits do not make it equal to 12.
    EXPECT_FALSE(CValue_Key("12a") == CValue_Key(12));
    EXPECT_TRUE(CValue_Key(0) == 0);
    EXPECT_FALSE(CValue_Key(0) == CValue_Key(CValue_Key::INVALID_KEY));
    EXPECT_TRUE(CValue_Key("x") != CValue_Key("y"));
    // Small integer types widen by their own sign: the unsigned char stays 200, and the char -1
    // becomes the same key as the int -1.
    EXPECT_TRUE(CValue_Key(static_cast<unsigned char>(200)) == CValue_Key(200));
    EXPECT_TRUE(CValue_Key(static_cast<char>(-1)) == CValue_Key(-1));
}

TEST(KeyNumbers, NegativeAndUnsigned) {
    // The same 32 set bits give two different keys: the int -1 is sign-extended to 64 bits, while
    // the unsigned 4294967295 below keeps its value. The digits "4294967295" as text end up as the
    // first of the two.
    EXPECT_EQ(Text(CValue_Key(-1)), "18446744073709551615");
    EXPECT_EQ(CValue_Key(4294967295u).ToLong(), 4294967295ull);
    EXPECT_EQ(Text(CValue_Key(123)), "123");
    EXPECT_EQ(CValue_Key(123).Length(), 3u);
    EXPECT_TELV_THROW(CValue_Key("x").ToLong(), BadParam, "No numeric representation of key 'x' available!");
}

TEST(KeyVectorForm, RoundTrips) {
    struct Case {
        CValue_Key key;
        // What entry 0 of the vector form holds: the value of an integer key, or the text length
        // of a text key.
        std::int32_t number;
        bool numeric;
    };
    // Entry 1 tells the kind and entry 2 exists for text keys alone: "abc" becomes 3, false, "abc"
    // and 7 becomes 7, true. No entry says that "p/q" is a path, so reading it back has to find
    // that out from the text.
    const Case cases[] = {{CValue_Key("abc"), 3, false}, {CValue_Key(7), 7, true}, {CValue_Key("p/q"), 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.ToString());
        // Vectorize gives a new vector that the caller has to delete.
        std::unique_ptr<CValueVector> v(c.key.Vectorize());
        EXPECT_EQ(v->EntryLong(0), c.number);
        EXPECT_EQ(v->EntryBool(1), c.numeric);
        EXPECT_EQ(v->Size(), c.numeric ? 2u : 3u);
        if (!c.numeric) {
            EXPECT_EQ(std::string(v->EntryString(2)), c.key.ToString());
        }
        const CValue_Key back(v.get());
        EXPECT_EQ(back, c.key);
        EXPECT_EQ(back.IsPath(), c.key.IsPath());
    }
}

TEST(KeyVectorForm, ShortTextIsNotOverRead) {
    CValueVector v;
    // The vector claims 50 characters but carries two. The length entry must not be trusted beyond
    // the real end of the text, so the key becomes "ab".
    v.PushBack(new CValueLong(50));
    v.PushBack(new CValueBool(false));
    v.PushBack(new CValueString("ab"));
    const CValue_Key key(&v);
    EXPECT_EQ(Text(key), "ab");
    // A vector without the kind entry is refused with the index of what is missing, and no key is
    // made from the number alone.
    CValueVector broken;
    broken.PushBack(new CValueLong(1));
    EXPECT_TELV_THROW(CValue_Key{&broken}, NoData, "Entry '1' is missing or NULL.");
}

TEST(PathParsing, StepsAndAbsoluteness) {
    struct Case {
        const char* text;
        bool absolute;
        std::vector<std::string> steps;
    };
    // A leading slash sets the absolute flag and adds no step. The empty text is a valid relative
    // path without steps, ".." is kept as a step and not resolved, and "007" keeps its digits as a
    // copied key does.
    const Case cases[] = {
        {"output/documents/add/0", false, {"output", "documents", "add", "0"}},
        {"/a/b", true, {"a", "b"}},
        {"a", false, {"a"}},
        {"", false, {}},
        {"../x", false, {"..", "x"}},
        {"007/x", false, {"007", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CValue_Path path(c.text);
        EXPECT_EQ(path.IsAbsolute(), c.absolute);
        EXPECT_EQ(Texts(path), c.steps);
    }
    const CValue_Path numbered("output/documents/add/0");
    // Steps are parsed like single keys, so "0" becomes an integer key and "add" a text key.
    EXPECT_TRUE(numbered.Key(3).IsNumeric());
    EXPECT_FALSE(numbered.Key(2).IsNumeric());
    const CValue_Path copy(CValue_Path("/a/b"));
    EXPECT_TRUE(copy.IsAbsolute());
    EXPECT_EQ(Texts(copy), (std::vector<std::string>{"a", "b"}));
}

TEST(PathParsing, Errors) {
    using telvtest::ExKind;
    // The position is the zero-based index of the second slash: 2 in "a//b", 3 in "/a//b", 1 in
    // "//a". A slash alone counts as a trailing delimiter, so there is no path for the bare root,
    // while the empty text is accepted.
    telvtest::ExpectExceptionTable({
        {"null", [] { CValue_Path p(static_cast<const char*>(nullptr)); },
         {ExKind::BadParam, "Input string is NULL.", "TELV::CValue_Path::ParseString"}},
        {"double delimiter", [] { CValue_Path p("a//b"); },
         {ExKind::BadParam, "Missing key at position '2' in the path. ('a//b')", "TELV::CValue_Path::ParseString"}},
        {"double delimiter after root", [] { CValue_Path p("/a//b"); },
         {ExKind::BadParam, "Missing key at position '3' in the path. ('/a//b')"}},
        {"trailing delimiter", [] { CValue_Path p("a/"); },
         {ExKind::BadParam, "Last path character must not be a delimiter. ('a/')", "TELV::CValue_Path::ParseString"}},
        {"root alone", [] { CValue_Path p("/"); },
         {ExKind::BadParam, "Last path character must not be a delimiter. ('/')"}},
        {"leading double", [] { CValue_Path p("//a"); },
         {ExKind::BadParam, "Missing key at position '1' in the path. ('//a')"}},
    });
}

TEST(PathBuilding, SetAddAndKeys) {
    // The constructor leaves out invalid keys, so unused arguments take no place in the path.
    CValue_Path path(CValue_Key("x"), CValue_Key(CValue_Key::INVALID_KEY), CValue_Key(3));
    EXPECT_EQ(Texts(path), (std::vector<std::string>{"x", "3"}));
    // A path key is split when it is added: one call adds two steps.
    path.Add(CValue_Key("p/q"));
    EXPECT_EQ(Texts(path), (std::vector<std::string>{"x", "3", "p", "q"}));
    EXPECT_FALSE(path.HasKey(-1));
    // Positions run from 0 to Size() - 1, here 3, so the size itself is already outside. Key
    // throws for it where HasKey answers false.
    EXPECT_FALSE(path.HasKey(path.Size()));
    EXPECT_TRUE(path.HasKey(0));
    EXPECT_TELV_THROW(path.Key(4), BadParam, "No key at position 4 in the path.");

    // A path holding the invalid key cannot be appended; the keys before it stay.
    CValue_Path withInvalid;
    withInvalid.Add(CValue_Key("k"));
    // Adding a single invalid key is accepted here; the refusal comes when this path is appended
    // to another one.
    withInvalid.Add(CValue_Key(CValue_Key::INVALID_KEY));
    withInvalid.Add(CValue_Key("m"));
    CValue_Path target("t");
    EXPECT_TELV_THROW(target.Add(withInvalid), BadParam, "Cannot add invalid key to a path!");
    // Appending goes key by key without undoing: "k" is in before the invalid key throws, and "m"
    // is not reached. A caller that catches the exception holds a partly extended path.
    EXPECT_EQ(Texts(target), (std::vector<std::string>{"t", "k"}));

    // An absolute path's text with a leading '/' does not make the receiver absolute.
    CValue_Path relative("r");
    relative.Add(CValue_Key("/s/t"));
    EXPECT_FALSE(relative.IsAbsolute());
    EXPECT_EQ(Texts(relative), (std::vector<std::string>{"r", "s", "t"}));
}

TEST(PathBuilding, ToKey) {
    // The steps are joined with slashes but without the leading one, so the key "a/b" no longer
    // tells that the path was absolute.
    const CValue_Key joined = CValue_Path("/a/b").ToKey();
    EXPECT_FALSE(joined.IsNumeric());
    EXPECT_TRUE(joined.IsPath());
    EXPECT_EQ(Text(joined), "a/b");
    // A single step keeps its kind: "42" comes back as an integer key, not as text.
    const CValue_Key single = CValue_Path("42").ToKey();
    EXPECT_TRUE(single.IsNumeric());
    EXPECT_EQ(single.ToLong(), 42u);
    // Without steps there is nothing to join, and the result is the invalid key, not an empty text
    // or an exception.
    EXPECT_FALSE(CValue_Path().ToKey().IsValid());
    EXPECT_FALSE(CValue_Path("").ToKey().IsValid());
}
