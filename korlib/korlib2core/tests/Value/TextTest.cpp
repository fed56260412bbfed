// The text value format: the value grammar, the writer and the section reader.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueMapFifo.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "../ValueTreeTestUtil.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace {

std::string Canon(const CValue* v) {
    return v ? valuetest::Canonical(v) : std::string("<none>");
}

std::string D(double d) {
    CValueDouble v(d);
    return valuetest::Canonical(&v);
}

std::string S(const std::string& s) {
    CValueString v(CString(s.data(), s.size()));
    return valuetest::Canonical(&v);
}

std::string ToText(const CValue* value, bool strict = true) {
    CTextSerializer writer(strict);
    std::ostringstream out;
    writer.Serialize(value, out);
    return out.str();
}

std::unique_ptr<CValue> FromText(const std::string& text, bool ordered = false) {
    CTextSerializer reader(true, ordered);
    return valuetest::ReadTree(reader, text);
}

std::vector<std::string> KeysOf(const CValueMap* map) {
    std::vector<std::string> keys;
    for (auto it = map->begin(); it != map->end(); ++it) keys.emplace_back(it->first.ToString());
    return keys;
}

}  // namespace

TEST(TextValueGrammar, ValuesTheTextSuggests) {
    struct Case {
        std::string text;
        std::string canonical;
    };
    const std::vector<Case> cases = {
        {"1, 2, 3", "V[L1,L2,L3]"},
        {"5", "L5"},
        {"5.0", D(5.0)},
        {"-2.5", D(-2.5)},
        {".5", D(0.5)},
        {"1e5", "L100000"},
        {"+5", "L5"},
        {"0x1F", "L31"},
        {"0XfF", "L255"},
        {"0xFFFFFFFF", "L-1"},
        {"007", "L7"},
        {"1.2.3", S("1.2.3")},
        {"1-2", S("1-2")},
        {"0x0", S("0x0")},
        {"0xZZ", S("0xZZ")},
        {"- 5", S("- 5")},
        {"True", S("True")},
        {"TRUE", "B1"},
        {"true", "B1"},
        {"FALSE", "B0"},
        {"x", S("x")},
        {"  spaced out  ", S("spaced out")},
        {"\"a,b # c\"", S("a,b # c")},
        {"\"unclosed", S("unclosed")},
        {"5 # five", "L5"},
        {"# only a comment", "<none>"},
        {"   ", "<none>"},
        {"1, 2 # 3, 4", "V[L1,L2]"},
        {"1,2\n3", "V[L1,L2]"},
        {"{1, 2}, {3}", "V[V[L1,L2],V[L3]]"},
        {"{}", "V[]"},
        {"{ {1} }", "V[L1]"},
        {"a, \"b, c\", {d}", "V[" + S("a") + "," + S("b, c") + ",V[" + S("d") + "]]"},
        // Empty items between separators contribute nothing; later items stay.
        {"1,,2", "V[L1,L2]"},
        {", 5", "L5"},
        {"1, 2,", "V[L1,L2]"},
        // Numbers a long cannot hold stay doubles.
        {"1e-5", D(1e-5)},
        {"3e9", D(3e9)},
        {"1e20", D(1e20)},
        {"-2147483648", "L-2147483648"},
        {"2147483648", D(2147483648.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<CValue> value(CTextSerializer::DeserializeValue(c.text.c_str(), ','));
        EXPECT_EQ(Canon(value.get()), c.canonical);
    }
    EXPECT_EQ(CTextSerializer::DeserializeValue("", ','), nullptr);
    EXPECT_EQ(CTextSerializer::DeserializeValue(nullptr, ','), nullptr);
    std::unique_ptr<CValue> semicolons(CTextSerializer::DeserializeValue("1;2", ';'));
    EXPECT_EQ(Canon(semicolons.get()), "V[L1,L2]");
    std::unique_ptr<CValue> commaText(CTextSerializer::DeserializeValue("1,2", ';'));
    EXPECT_EQ(Canon(commaText.get()), S("1,2"));

    telvtest::ExpectExceptionTable({
        {"missing bracket", [] { CTextSerializer::DeserializeValue("{1, 2", ','); },
         {telvtest::ExKind::Io, "In string starting with '{1, 2...': Missing closing bracket for '{' at position 0!"}},
        {"missing bracket later", [] { CTextSerializer::DeserializeValue("abcdefgh, {x, \"}\"", ','); },
         {telvtest::ExKind::Io,
          "In string starting with 'abcdefgh, ...': Missing closing bracket for '{' at position 10!"}},
    });
}

TEST(TextValueGrammar, ValuesOfAGivenKind) {
    struct Case {
        const char* text;
        std::size_t length;
        CValue::EnValType type;
        std::string canonical;
    };
    const std::size_t all = CString::NPOS;
    const std::vector<Case> cases = {
        {"TRUE", all, CValue::VALTYPE_BOOL, "B1"},
        {"yes", all, CValue::VALTYPE_BOOL, "B0"},
        {"true!", all, CValue::VALTYPE_BOOL, "B0"},
        {"true!", 4, CValue::VALTYPE_BOOL, "B1"},
        {"010", all, CValue::VALTYPE_LONG, "L8"},
        {"0x1f", all, CValue::VALTYPE_LONG, "L31"},
        {"12abc", all, CValue::VALTYPE_LONG, "L12"},
        {" -3", all, CValue::VALTYPE_LONG, "L-3"},
        {"4294967295", all, CValue::VALTYPE_LONG, "L-1"},
        {"1.5e2x", all, CValue::VALTYPE_DOUBLE, D(150.0)},
        {"abc", all, CValue::VALTYPE_DOUBLE, D(0.0)},
        {"inf", all, CValue::VALTYPE_DOUBLE, D(0.0)},
        {"hello", 3, CValue::VALTYPE_STRING, S("hel")},
        {"1, 2", all, CValue::VALTYPE_NULL, "V[L1,L2]"},
        {"", all, CValue::VALTYPE_LONG, "<none>"},
        {"5", 0, CValue::VALTYPE_LONG, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<CValue> value(CTextSerializer::DeserializeValue(c.text, c.length, c.type));
        EXPECT_EQ(Canon(value.get()), c.canonical);
    }
    EXPECT_TELV_THROW(CTextSerializer::DeserializeValue("x", 1, CValue::VALTYPE_MAP), BadParam,
                      "An unsupported type was provided!");
}

TEST(TextSerializer, WorkedExampleAndItsReading) {
    CValueMap root;
    root.SetEntry("name", new CValueString("abc"));
    root.SetEntry("size", new CValueLong(5));
    root.SetEntry("sub/x", new CValueDouble(1.5));
    root.SetEntry("sub/list", new CValueVector(new CValueLong(1), new CValueLong(2)));
    const std::string text = ToText(&root);
    EXPECT_EQ(text,
              "[sub]\n"
              "{\n"
              "  x = 1.5\n"
              "  list = 1,2\n"
              "}\n"
              "name = \"abc\"\n"
              "size = 5\n");
    std::unique_ptr<CValue> back = FromText(text);
    EXPECT_TRUE(valuetest::SameTree(&root, back.get()));

    // The buffer form holds the same text.
    CTextSerializer writer;
    CBuffer buffer;
    EXPECT_TRUE(writer.Serialize(&root, buffer));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.Ptr()), buffer.Size()), text);
}

TEST(TextSerializer, SupportedKindsRoundTrip) {
    CValueMap root;
    root.SetEntry("yes", new CValueBool(true));
    root.SetEntry("no", new CValueBool(false));
    root.SetEntry("long", new CValueLong(-2147483647 - 1));
    root.SetEntry("whole", new CValueDouble(3.0));
    root.SetEntry("fraction", new CValueDouble(-0.12345678));  // eight significant digits are written
    root.SetEntry("tiny", new CValueDouble(1e-5));
    root.SetEntry("text", new CValueString("with = sign, comma # and hash"));
    root.SetEntry(12, new CValueLong(12));
    root.SetEntry("list", new CValueVector(new CValueDouble(2.5), new CValueString("s"),
                                           new CValueVector(new CValueLong(1), new CValueBool(true))));
    root.SetEntry("a/b/c", new CValueLong(3));  // nested sections
    root.SetEntry("a/x", new CValueString("inside"));
    std::unique_ptr<CValue> back = FromText(ToText(&root));
    EXPECT_TRUE(valuetest::SameTree(&root, back.get())) << ToText(&root);
    EXPECT_EQ(back->Type(), typeid(CValueMap));
}

TEST(TextSerializer, WriterForms) {
    struct Case {
        const char* name;
        std::function<CValue*()> make;
        std::string text;
    };
    CTime nine(9, 5, 0, 0);
    const std::vector<Case> cases = {
        {"root vector with a gap",
         [] { return new CValueVector(new CValueLong(1), nullptr, new CValueString("x")); }, "1,,\"x\"\n"},
        {"root scalar", [] { return new CValueDouble(2.0); }, "2.0\n"},
        {"double without point", [] { return new CValueDouble(1e20); }, "1e+20\n"},
        {"double precision", [] { return new CValueDouble(1.0 / 3.0); }, "0.33333333\n"},
        {"nested vector", [] { return new CValueVector(new CValueVector(new CValueLong(1), new CValueLong(2))); },
         "{ 1,2 }\n"},
        {"time value", [&] { return new CValuePointer<CTime>(&nine, 1); }, "9:5:0\n"},
        {"insertion-ordered map in key order",
         [] {
             auto* m = new CValueMapFifo();
             m->SetEntry("zz", new CValueLong(1));
             m->SetEntry("a", new CValueLong(2));
             return m;
         },
         "a = 2\nzz = 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CValue> value(c.make());
        EXPECT_EQ(ToText(value.get()), c.text);
    }
    // A time reads back as text; a whole double as a double.
    std::unique_ptr<CValue> time(CTextSerializer::DeserializeValue("9:5:0", ','));
    EXPECT_EQ(time->String(), "9:5:0");
    std::unique_ptr<CValue> whole(CTextSerializer::DeserializeValue("2.0", ','));
    EXPECT_EQ(whole->Double(), 2.0);
    EXPECT_EQ(whole->GenericType(), CValue::VALTYPE_DOUBLE);
}

TEST(TextSerializer, UnsupportedValues) {
    CValueVector withMap(new CValueLong(1), new CValueMap());
    float f = 1;
    CValuePointer<float> pointer(&f, 1);
    CValueMap withPointer;
    withPointer.SetEntry("p", new CValuePointer<float>(&f, 1));
    CTextSerializer strict;
    std::ostringstream out;
    telvtest::ExpectExceptionTable({
        {"map in a vector", [&] { strict.Serialize(&withMap, out); },
         {telvtest::ExKind::Io, "The type 'CValueMap' is not supported as nested element in 'CValueVectors'."}},
        {"pointer", [&] { strict.Serialize(&withPointer, out); },
         {telvtest::ExKind::Io, "Found unsupported value type: '.*CValuePointer<float>'!", "", true}},
        {"null", [&] { strict.Serialize(nullptr, out); },
         {telvtest::ExKind::BadParam, "Parameter 'pVal' is missing!"}},
        {"null, buffer form", [&] { CBuffer b; strict.Serialize(nullptr, b); },
         {telvtest::ExKind::BadParam, "Parameter 'pVal' is missing!"}},
    });
    // Not strict: a marker with the value's address.
    std::ostringstream address;
    address << static_cast<const void*>(withMap.Entry(CValue_Key(1)));
    EXPECT_EQ(ToText(&withMap, false), "1,[*Unsupported type! (Address: " + address.str() + ")*]\n\n");
}

TEST(TextSerializer, SectionReader) {
    // Sibling sections, with and without braces; a reopened section.
    std::unique_ptr<CValue> map = FromText(
        "# comment\n"
        "top = 1\n"
        "[a]\n"
        "x = 1\n"
        "[b] {\n"
        "  [c]\n"
        "  {\n"
        "    deep = \"yes\"\n"
        "  }\n"
        "}\n"
        "[a]\r\n"
        "y = 2, 3\n"
        "the/key = 4\n"
        "7 = seven\n"
        "noequals\n"
        " = nokey\n");
    const CValueMap* m = map->Map();
    EXPECT_EQ(m->EntryLong("top"), 1);
    EXPECT_EQ(m->EntryLong("a/x"), 1);
    EXPECT_EQ(Canon(m->Entry("a/y")), "V[L2,L3]");
    EXPECT_EQ(m->Entry("b/c/deep")->String(), "yes");
    const CValueMap* a = m->Entry("a")->Map();
    EXPECT_EQ(a->Entry(CValue_Key("the/key", true, true))->Long(), 4);
    EXPECT_EQ(a->Entry(CValue_Key(7))->String(), "seven");
    EXPECT_EQ(a->Size(), 4u);

    // The order-keeping reader builds insertion-ordered maps.
    std::unique_ptr<CValue> ordered = FromText("zz = 1\na = 2\n[s]\nq = 1\np = 2\n", true);
    EXPECT_EQ(KeysOf(ordered->Map()), (std::vector<std::string>{"zz", "a", "s"}));
    EXPECT_NE(dynamic_cast<const CValueMapFifo*>(ordered->Map()->Entry("s")), nullptr);
    EXPECT_EQ(KeysOf(ordered->Map()->Entry("s")->Map()), (std::vector<std::string>{"q", "p"}));

    // One line with an equals sign is a section text; quoted, it is a value.
    EXPECT_EQ(FromText("x = 1")->Map()->EntryLong("x"), 1);
    EXPECT_EQ(FromText("\"a = b\"")->String(), "a = b");

    auto what = [](const std::string& text) {
        try {
            FromText(text);
        } catch (const CException& e) {
            return std::string(e.what());
        }
        return std::string("<nothing thrown>");
    };
    EXPECT_EQ(what("}\n"), "Too many closing brackets '}' found!");
    EXPECT_EQ(what("[a]\n}\n"), "Too many closing brackets '}' found!");
    EXPECT_EQ(what("[a]\n{\n{\n"), "Multiple opening brackets '{' found!");
    EXPECT_EQ(what("[a]\n{\n}\n{\n"), "Multiple opening brackets '{' found!");
    EXPECT_EQ(what("x =\n"), "Invalid value provided!");
    EXPECT_EQ(what("x = 1\n[x]\n"), CString("A wrong type was assumed for '%1'. (Value key: 'x')")
                                        .Arg(Impl::TypeName(typeid(CValueLong))));
}

TEST(TextSerializer, ReaderEntryPoints) {
    CTextSerializer reader;
    CValue* value = nullptr;
    unsigned char byte = '5';
    EXPECT_TRUE(reader.Deserialize(&byte, 0, value));
    EXPECT_EQ(value, nullptr);
    CValueLong existing(1);
    CValue* into = &existing;
    EXPECT_TELV_THROW(reader.Deserialize(&byte, 1, into), Unimp, "CTextSerializer does not support multiple chunks!");

    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("a.txt"), "[s]\nv = 1;2\n");
    std::unique_ptr<CValueMap> map(CTextSerializer::DeserializeFile(dir.File("a.txt").c_str()));
    EXPECT_EQ(map->Entry("s/v")->String(), "1;2");
    CValueMap semicolons;
    CTextSerializer::DeserializeFile(dir.File("a.txt").c_str(), &semicolons, ';');
    EXPECT_EQ(Canon(semicolons.Entry("s/v")), "V[L1,L2]");
    EXPECT_TELV_THROW(CTextSerializer::DeserializeFile(dir.File("none.txt").c_str()), Io, "Could not open file!");

    // Through the shared helpers.
    std::unique_ptr<CValue> fromString(DeserializeString(new CTextSerializer(), "a = 1\nb = 2"));
    EXPECT_EQ(fromString->Map()->EntryLong("b"), 2);
}

// A zero byte is no part of a text: bytes that hold one before their last
// byte are refused, whatever surrounds it (a quoted string too), and the
// check of a file's first bytes gives the error of the whole bytes or none.
// A closing NUL, as a string stream written by the serializers' base writer
// ends with, is read as before.
TEST(TextSerializer, BytesWithAZeroByteBeforeTheirEndAreNoText) {
    const struct {
        std::string bytes;
        long zeroAt;  // -1: read
    } cases[] = {
        {"a = 1\n", -1},
        {std::string("a = 1\n\0", 7), -1},
        {std::string("5\0", 2), -1},
        {std::string("\0", 1), -1},
        {std::string("a\0b", 3), 1},
        {std::string("\0\0", 2), 0},
        {std::string("a = 1\n\0\0", 8), 6},
        {std::string("a = \"x\0y\"\nb = 2\n", 16), 6},
        {std::string("[s]\n{\nx = 1\n}\n") + std::string(5000, '\0'), 14},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        const std::string refusal =
            CString("Found a zero byte at position %1: the data is not text!").Arg(static_cast<long long>(c.zeroAt)).Str();
        CTextSerializer reader;
        const telvtest::ThrownEx whole = telvtest::Capture([&] {
            std::unique_ptr<CValue> read = valuetest::ReadTree(reader, c.bytes);
            if (c.bytes.size() > 2) {
                EXPECT_NE(read, nullptr);
            }
        });
        if (c.zeroAt < 0) {
            EXPECT_FALSE(whole.thrown) << whole.what << whole.other;
        } else {
            EXPECT_EQ(whole.kind, telvtest::ExKind::Io);
            EXPECT_EQ(whole.what, refusal);
        }
        for (std::size_t length = 0; length <= c.bytes.size(); ++length) {
            const telvtest::ThrownEx head = telvtest::Capture(
                [&] { CTextSerializer::CheckHead(reinterpret_cast<const unsigned char*>(c.bytes.data()), length); });
            const bool refused = c.zeroAt >= 0 && static_cast<std::size_t>(c.zeroAt) + 1 < length;
            ASSERT_EQ(head.thrown, refused) << length << " bytes";
            if (refused) {
                EXPECT_EQ(head.what, refusal) << length << " bytes";
            }
        }
    }

    // A text closed with a NUL in a string stream (as the base writer of the
    // serializers closes one) reads back.
    CValueMap tree;
    tree.SetEntry("a", new CValueLong(1));
    std::stringstream stream;
    SerializeStream(new CTextSerializer(), &tree, stream, true);
    stream << std::ends;
    std::unique_ptr<CValue> back(DeserializeStream(new CTextSerializer(), stream));
    EXPECT_EQ(back->Map()->EntryLong("a"), 1);
}
