// The configuration format: header lines, sections, kinds that change on the
// way back, and the reader's line rules.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/Value/CConfigSerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueMapFifo.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "../ValueTreeTestUtil.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace {

const std::string kHeader =
    "##################################################\n"
    "##### created by korlib2core::CConfigSerializer   \n"
    "\n";

std::string ToConfig(const CValue* value) {
    CConfigSerializer writer;
    std::ostringstream out;
    writer.Serialize(value, out);
    return out.str();
}

std::unique_ptr<CValue> FromConfig(const std::string& text) {
    CConfigSerializer reader;
    return valuetest::ReadTree(reader, text);
}

}  // namespace

TEST(ConfigSerializer, HeaderLinesSectionsAndRoundTrip) {
    CValueMap map;
    map.SetEntry("count", new CValueLong(-5));
    map.SetEntry("ratio", new CValueDouble(0.25));
    map.SetEntry("host", new CValueString("example.org"));
    map.SetEntry("net/port", new CValueLong(80));
    map.SetEntry("net/name", new CValueString("two words"));
    const std::string text = ToConfig(&map);
    EXPECT_EQ(text, kHeader +
                        "host example.org\n"
                        "count -5\n"
                        "ratio 0.25\n"
                        "########### SECTION [net]\n"
                        "[net]\n"
                        "name two words\n"
                        "port 80\n");
    // Comment lines are skipped; longs, doubles with a fraction and plain
    // strings come back as they were.
    std::unique_ptr<CValue> back = FromConfig(text);
    EXPECT_TRUE(valuetest::SameTree(&map, back.get()));

    // The buffer form ends with one zero byte, which the reader ignores.
    CConfigSerializer writer;
    CBuffer buffer;
    EXPECT_TRUE(writer.Serialize(&map, buffer));
    ASSERT_EQ(buffer.Size(), text.size() + 1);
    EXPECT_EQ(buffer[text.size()], 0);
    CValue* read = nullptr;
    writer.Deserialize(buffer, read);
    std::unique_ptr<CValue> fromBuffer(read);
    EXPECT_TRUE(valuetest::SameTree(&map, fromBuffer.get()));
}

TEST(ConfigSerializer, WhatTheWriterRefuses) {
    auto with = [](CValue* value) {
        auto map = std::make_unique<CValueMap>();
        map->SetEntry("k", value);
        return map;
    };
    CConfigSerializer writer;
    std::ostringstream out;
    auto boolMap = with(new CValueBool(true));
    auto vectorMap = with(new CValueVector(new CValueLong(1)));
    auto nested = with(new CValueMap());
    nested->SetEntry("k/inner", new CValueMap());
    telvtest::ExpectExceptionTable({
        {"bool", [&] { writer.Serialize(boolMap.get(), out); },
         {telvtest::ExKind::BadParam, "Unsupported value type: '.*CValueBool'!", "", true}},
        {"vector", [&] { writer.Serialize(vectorMap.get(), out); },
         {telvtest::ExKind::BadParam, "Unsupported value type: '.*CValueVector'!", "", true}},
        {"map in a section", [&] { writer.Serialize(nested.get(), out); },
         {telvtest::ExKind::BadParam, "Unsupported value type: '.*CValueMap'!", "", true}},
        {"null", [&] { writer.Serialize(nullptr, out); }, {telvtest::ExKind::BadParam, "Parameter 'pVal' is missing!"}},
        {"null, buffer form", [&] { CBuffer b; writer.Serialize(nullptr, b); },
         {telvtest::ExKind::BadParam, "Parameter 'pVal' is missing!"}},
    });
    // A root that is no plain map gives the header lines only.
    CValueVector vector(new CValueLong(1));
    EXPECT_EQ(ToConfig(&vector), kHeader);
    Impl::CValueMapMeta meta;
    meta.SetEntry("a", new CValueLong(1));
    EXPECT_EQ(ToConfig(&meta), kHeader);
    // An insertion-ordered map is written like a plain one, in key order.
    CValueMapFifo fifo;
    fifo.SetEntry("zz", new CValueLong(1));
    fifo.SetEntry("a", new CValueLong(2));
    EXPECT_EQ(ToConfig(&fifo), kHeader + "a 2\nzz 1\n");
}

TEST(ConfigSerializer, ValuesComeBackThroughTheValueGrammar) {
    CValueMap map;
    map.SetEntry("whole", new CValueDouble(2.0));
    map.SetEntry("digits", new CValueString("12"));
    map.SetEntry("pair", new CValueString("a,b"));
    map.SetEntry("word", new CValueString("true"));
    std::unique_ptr<CValue> back = FromConfig(ToConfig(&map));
    const CValueMap* m = back->Map();
    EXPECT_EQ(valuetest::Canonical(m->Entry("whole")), "L2");
    EXPECT_EQ(valuetest::Canonical(m->Entry("digits")), "L12");
    EXPECT_EQ(m->Entry("pair")->Vector()->Size(), 2u);
    EXPECT_EQ(m->Entry("pair")->Vector()->Entry(CValue_Key(1))->String(), "b");
    EXPECT_TRUE(m->Entry("word")->Bool());
}

TEST(ConfigSerializer, ReaderLineRules) {
    std::unique_ptr<CValue> read = FromConfig(
        "  # a comment line\r\n"
        "spaced     7\n"
        "lonely\n"
        "blank \n"
        "tabbed 1\tsecond 2\n"
        "high 3\xe4third 4\n"
        "[]x 5\n"
        "[sec]\n"
        "a 1\n"
        "[sec]\n"
        "b 2\n"
        "[other] trailing\n"
        "c 3\n");
    const CValueMap* m = read->Map();
    EXPECT_EQ(m->EntryLong("spaced"), 7);
    EXPECT_EQ(m->Entry("lonely")->String(), "");
    EXPECT_EQ(m->Entry("blank")->String(), "");
    EXPECT_EQ(m->EntryLong("tabbed"), 1);
    EXPECT_EQ(m->EntryLong("second"), 2);  // a tab ends a line
    EXPECT_EQ(m->EntryLong("high"), 3);
    EXPECT_EQ(m->EntryLong("third"), 4);   // so does a byte from 0x80 up
    EXPECT_EQ(m->EntryLong("[]x"), 5);
    // A second section of the same name replaces the first; sections do not nest.
    EXPECT_FALSE(m->HasEntry(CValue_Key("sec/a")));
    EXPECT_EQ(m->EntryLong("sec/b"), 2);
    EXPECT_EQ(m->EntryLong("other/c"), 3);

    // Keys that would climb out of their section, or start at the root, are
    // taken as they are written: the section being filled cannot be replaced.
    std::unique_ptr<CValue> climbing = FromConfig("[sub]\n/sub 1\n../sub 2\na/../b 3\nx/y 4\n");
    const CValueMap* sub = climbing->Map()->Entry("sub")->Map();
    EXPECT_EQ(sub->Entry(CValue_Key("/sub", true, true))->Long(), 1);
    EXPECT_EQ(sub->Entry(CValue_Key("../sub", true, true))->Long(), 2);
    EXPECT_EQ(sub->Entry(CValue_Key("a/../b", true, true))->Long(), 3);
    EXPECT_EQ(sub->EntryLong("x/y"), 4);  // an ordinary path still nests
    EXPECT_EQ(climbing->Map()->Size(), 1u);

    CConfigSerializer reader;
    CValue* value = nullptr;
    unsigned char byte = 'x';
    EXPECT_TRUE(reader.Deserialize(&byte, 0, value));
    EXPECT_EQ(value, nullptr);
    CValueLong existing(1);
    CValue* into = &existing;
    EXPECT_TELV_THROW(reader.Deserialize(&byte, 1, into), Unimp, "CConfigSerializer does not support multiple chunks.");
    // A value of blanks only gives nothing, which the map refuses; the map read so far is lost.
    std::string blanks = "a 1\nb    \n";
    EXPECT_TELV_THROW(reader.Deserialize(reinterpret_cast<unsigned char*>(blanks.data()), blanks.size(), value),
                      BadParam, "Invalid value provided!");
    EXPECT_EQ(value, nullptr);
}

// A zero byte is no part of a configuration text: bytes that hold one before
// their last byte are refused (the map read so far with them), and the check
// of a file's first bytes gives the error of the whole bytes or none. The
// buffer form's closing zero byte is read as before, through the file helper
// too; two buffers in a row are refused.
TEST(ConfigSerializer, BytesWithAZeroByteBeforeTheirEndAreNoConfiguration) {
    CValueMap map;
    map.SetEntry("count", new CValueLong(5));
    CConfigSerializer writer;
    CBuffer buffer;
    writer.Serialize(&map, buffer);
    const std::string written(reinterpret_cast<const char*>(buffer.Ptr()), buffer.Size());
    ASSERT_EQ(written.back(), '\0');

    const struct {
        std::string bytes;
        long zeroAt;  // -1: read
    } cases[] = {
        {"a 1\n", -1},
        {written, -1},
        {std::string("\0", 1), -1},
        {written + written, static_cast<long>(written.size()) - 1},
        {std::string("a 1\0b 2\n", 8), 3},
        {std::string("\0\0", 2), 0},
        {std::string("# comment \0\na 1\n", 16), 10},
        {std::string("[s]\na 1\n") + std::string(5000, '\0'), 8},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        const std::string refusal = CString("Found a zero byte at position %1: the data is not a configuration text.")
                                        .Arg(static_cast<long long>(c.zeroAt))
                                        .Str();
        CConfigSerializer reader;
        std::string bytes = c.bytes;
        CValue* value = nullptr;
        const telvtest::ThrownEx whole = telvtest::Capture(
            [&] { reader.Deserialize(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), value); });
        std::unique_ptr<CValue> read(value);
        if (c.zeroAt < 0) {
            EXPECT_FALSE(whole.thrown) << whole.what << whole.other;
            EXPECT_NE(read, nullptr);
        } else {
            EXPECT_EQ(whole.kind, telvtest::ExKind::Io);
            EXPECT_EQ(whole.what, refusal);
            EXPECT_EQ(read, nullptr);
        }
        for (std::size_t length = 0; length <= c.bytes.size(); ++length) {
            const telvtest::ThrownEx head = telvtest::Capture(
                [&] { CConfigSerializer::CheckHead(reinterpret_cast<const unsigned char*>(c.bytes.data()), length); });
            const bool refused = c.zeroAt >= 0 && static_cast<std::size_t>(c.zeroAt) + 1 < length;
            ASSERT_EQ(head.thrown, refused) << length << " bytes";
            if (refused) {
                EXPECT_EQ(head.what, refusal) << length << " bytes";
            }
        }
    }

    // A file the file helper wrote in the buffer form reads back.
    telvtest::TempDir dir;
    const std::string file = dir.File("saved.cfg");
    SerializeFile(new CConfigSerializer(), &map, file.c_str(), true);
    EXPECT_EQ(telvtest::ReadFile(file), written);
    std::unique_ptr<CValue> back(DeserializeFile(new CConfigSerializer(), file.c_str(), true));
    EXPECT_TRUE(valuetest::SameTree(&map, back.get()));
}
