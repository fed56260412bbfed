// The binary value format: bytes, round trips, pipeline stages, codecs and
// the reader's defences against damaged or hostile data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/DataPipeline/CBase64Stage.h"
#include "korlib2core/DataPipeline/CCompressStage.h"
#include "korlib2core/DataPipeline/CCryptBfStage.h"
#include "korlib2core/FileIo/CReadOnceBuffer.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueMapFifo.h"
#include "korlib2core/Value/CValueNull.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "../ValueTreeTestUtil.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"
#include "telvtest/Bytes.h"

using namespace TELV;

namespace {

// A failed Serialize is recorded by EXPECT_TRUE but doesn't stop the helper, so the caller still
// gets whatever the buffer holds. Taking the serializer from outside lets a test write through its
// own pipeline stages, or use one serializer for several values.
std::string Write(const CValue* value, CBinarySerializer& serializer) {
    CBuffer buffer;
    EXPECT_TRUE(serializer.Serialize(value, buffer));
    return telvtest::BytesOf(buffer);
}

// Uses a new serializer without stages for each call, so the result is the bare record and no
// state carries over from an earlier write.
std::string Write(const CValue* value) {
    CBinarySerializer serializer;
    return Write(value, serializer);
}

// The bytes are taken by value and moved on, so the reader works on a string of its own and the
// caller's bytes stay as they were. Stages, if there are any, must already be on the serializer.
std::unique_ptr<CValue> Read(std::string bytes, CBinarySerializer& serializer) {
    return valuetest::ReadTree(serializer, std::move(bytes));
}

std::unique_ptr<CValue> Read(const std::string& bytes) {
    CBinarySerializer serializer;
    return Read(bytes, serializer);
}


// A tree that holds every kind the binary format carries.
std::unique_ptr<CValueMap> EveryKindTree() {
    auto root = std::make_unique<CValueMap>();
    root->SetEntry("flag", new CValueBool(true));
    root->SetEntry("off", new CValueBool(false));
    root->SetEntry("count", new CValueLong(-123456));
    // The upper end of the 32-bit range in which a long is stored: the record of a CValueLong has
    // four bytes for the number.
    root->SetEntry("max", new CValueLong(std::numeric_limits<std::int32_t>::max()));
    root->SetEntry("ratio", new CValueDouble(0.1));
    root->SetEntry("tiny", new CValueDouble(-2.5e-300));
    root->SetEntry("inf", new CValueDouble(std::numeric_limits<double>::infinity()));
    root->SetEntry("nan", new CValueDouble(std::numeric_limits<double>::quiet_NaN()));
    // The length 7 has to be given, as the text has a zero byte in second place and would end
    // after "a" without it. The other characters are a byte above 127, a line feed, a quote and an
    // angle bracket.
    root->SetEntry("text", new CValueString(CString("a\0b\xff\n\"<", 7)));
    root->SetEntry("empty", new CValueString());
    root->SetEntry(7, new CValueLong(7));
    root->SetEntry(CValue_Key(-1), new CValueLong(-1));  // 18446744073709551615 as a key text

    auto* vector = new CValueVector();
    vector->SetEntry(CValue_Key(0), new CValueLong(1));
    // Setting index 3 right after index 0 leaves 1 and 2 as holes. The round trip test looks at
    // index 1 to see that a hole doesn't come back as an entry.
    vector->SetEntry(CValue_Key(3), new CValueString("after a gap"));
    auto* inner = new CValueVector();
    inner->PushBack(new CValueBool(false));
    vector->SetEntry(CValue_Key(4), inner);
    root->SetEntry("list", vector);

    auto* sub = new CValueMap();
    sub->SetEntry("deeper", new CValueMap());
    sub->SetEntry("z", new CValueLong(26));
    root->SetEntry("sub", sub);

    // Has to run before the meta data is set below, since the entry "u16" comes from here. The
    // round trip test also looks up the array keys "u8" to "f64".
    valuetest::AddArraysOfEveryElementType(*root);
    root->SetEntry("nothing", new CValueOwnedPointer<Impl::CValueNull>(nullptr, 0));
    root->SetEntry("nodata", new CValuePointer<float>(nullptr, 0));

    // Meta data on values (containers below), a meta map with a sub-map.
    CValue* count = root->Entry("count");
    count->Meta().SetEntry("unit", new CValueString("mm"));
    count->Meta().SetEntry("val/min", new CValueLong(0));
    root->Entry("u16")->Meta().SetEntry("scale", new CValueDouble(0.5));
    // The map "sub/deeper" is chosen because it is empty. Meta data on a non-empty container would
    // come back on its last element, and the comparison of the trees after a round trip would
    // fail.
    root->Entry("sub/deeper")->Meta().SetEntry("empty", new CValueBool(true));
    return root;
}

// Passes a codec's work on to the default codec, so that kinds of the tests
// can be registered and removed again.
class CForwardingCodec : public IBsPlugin {
public:
    std::size_t DoCalcSize(CBinarySerializer* s, const CValue* v) override { return m_default.DoCalcSize(s, v); }
    CValue* DoReadData(CBinarySerializer* s, unsigned char*& cursor, const unsigned char* end,
                       const CValue* prototype) override {
        // The cursor is passed on by reference, so the default codec's advance reaches the
        // serializer, which continues with the next record from there.
        return m_default.DoReadData(s, cursor, end, prototype);
    }
    void DoStoreData(CBinarySerializer* s, unsigned char*& cursor, const CValue* v) override {
        m_default.DoStoreData(s, cursor, v);
    }

private:
    // An instance of its own, apart from the one that GetDefaultPlugin returns. Kinds registered
    // with the forwarding codec can therefore be removed together with it, without touching the
    // built-in kinds.
    CBinarySerializer::CDefaultBsPlugin m_default;
};

// A value kind that no codec handles.
class COddValue : public CValue {
public:
    // The type handed to the base class is the one that the error messages in WritingFailures
    // name.
    COddValue() : CValue(&typeid(COddValue)) {}
    CValue* Clone(EnTfOwnership) const override { return new COddValue(); }
    CValue& Copy(const CValue&, EnTfOwnership, bool) override { return *this; }
    // Not even equal to itself, so a tree holding such a value can't be used in a comparison that
    // is expected to succeed.
    bool Equal(const CValue&) const override { return false; }
    // WritingFailures relies on the default codec refusing this kind, both when it works out a
    // size and when it stores.
    EnValType GenericType() const override { return static_cast<EnValType>(42); }
};

// CPointCodec copies arrays of this struct as raw memory and counts 12 bytes per element, three
// floats of four bytes without padding. A change to the members needs a change to the 12 in all
// its methods.
struct Point3 {
    float x, y, z;
};

// A library's own codec for its own pointer kind: a count, then x, y, z per
// element.
class CPointCodec : public IBsPlugin {
public:
    // Must give exactly the number of bytes by which DoStoreData moves the cursor: two points make
    // 4 + 24 = 28. The kind id in front of the record isn't counted, since the codec neither
    // writes nor reads it.
    std::size_t DoCalcSize(CBinarySerializer*, const CValue* v) override { return 4 + 12 * v->Pointer()->Size(); }
    CValue* DoReadData(CBinarySerializer*, unsigned char*& cursor, const unsigned char* end, const CValue*) override {
        std::uint32_t n;
        std::memcpy(&n, cursor, 4);
        cursor += 4;
        // Compares the count with the bytes left before anything is allocated, so a false count
        // costs no memory. The 12ull makes the product 64 bits wide: a count of 4294967295 gives
        // 51539607540, where 32 bits would wrap to a small number and pass.
        if (static_cast<std::size_t>(end - cursor) < 12ull * n) throw CExIo(TELV_EXLOC0("test"), "short");
        // One element has to be made with plain new and other counts with new[], because the
        // owning value releases a count of 1 as a single object. A count of 0 gives an array
        // without elements.
        Point3* points = n == 1 ? new Point3 : new Point3[n];
        std::memcpy(points, cursor, 12ull * n);
        cursor += 12ull * n;
        return new CValueOwnedPointer<Point3>(points, n);
    }
    void DoStoreData(CBinarySerializer*, unsigned char*& cursor, const CValue* v) override {
        // The count has four bytes in the record, whatever the width of Size(), and DoReadData
        // reads it back with the same width.
        const std::uint32_t n = static_cast<std::uint32_t>(v->Pointer()->Size());
        std::memcpy(cursor, &n, 4);
        std::memcpy(cursor + 4, v->VoidPointer(), 12ull * n);
        cursor += 4 + 12ull * n;
    }
};

// Puts the bytes into a file and lets value_record.py decode them independently of the C++ reader.
// The stages are named in the order in which they were applied when writing. A script that fails
// is reported with its output, and that output is still returned, so the caller's comparison fails
// too.
std::string PythonCanonical(const std::string& bytes, const std::vector<std::string>& stages) {
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("record.bin"), bytes);
    std::vector<std::string> args{dir.File("record.bin")};
    args.insert(args.end(), stages.begin(), stages.end());
    const std::string script = telvtest::ReadFile(std::string(TELV_TEST_SOURCE_DIR) + "/value_record.py");
    const auto result = telvtest::RunPython(script, args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

}  // namespace

TEST(BinarySerializer, WritesTheDocumentedBytes) {
    CValueMap map;
    map.SetEntry("a", new CValueLong(1));
    CValueVector vector;
    vector.SetEntry(CValue_Key(0), new CValueBool(true));
    // Makes room for a second element without setting it. The hole counts as an element and is
    // written as a null record, which is an id with nothing after it.
    vector.Resize(2);
    struct Case {
        const char* name;
        const CValue* value;
        const char* hex;
    };
    const CValueLong five(5);
    const CValueString abc("abc");
    // Each record begins with a four-byte kind id, and numbers have their low byte first, so 5 is
    // 05 00 00 00. A map adds its count, then for each entry the key as length and characters,
    // without an id, and the value's record: 4 + 4 + (4 + 1) + 8 = 21 bytes for a=1.
    const Case cases[] = {
        {"long 5", &five, "68 A9 97 3B 05 00 00 00"},
        {"string abc", &abc, "A9 B2 BE 9E 03 00 00 00 61 62 63"},
        {"map a=1", &map, "BB AA AD 93 01 00 00 00 01 00 00 00 61 68 A9 97 3B 01 00 00 00"},
        {"vector [true, hole]", &vector, "5B 48 6E 1B 02 00 00 00 92 36 81 55 01 4F FC CB 25"},
    };
    CBinarySerializer serializer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Write(c.value, serializer);
        // Both sides go through Hex, so the spaces and upper case letters of the table don't
        // matter, and a mismatch prints as readable hex instead of raw bytes.
        EXPECT_EQ(valuetest::Hex(bytes.data(), bytes.size()), valuetest::Hex(telvtest::Unhex(c.hex).data(), telvtest::Unhex(c.hex).size()));
        // The size has to be exact, not just large enough.
        EXPECT_EQ(serializer.CalcSize(c.value), bytes.size());
    }
}

TEST(BinarySerializer, PythonReadsWhatWeWrite) {
    TELV_REQUIRE_PYTHON("zlib");
    std::unique_ptr<CValueMap> tree = EveryKindTree();
    const std::string expected = valuetest::Canonical(tree.get()) + "\n0\n";
    EXPECT_EQ(PythonCanonical(Write(tree.get()), {}), expected);

    CValueLong five(5);
    EXPECT_EQ(PythonCanonical(Write(&five), {}), "L5\n0\n");

    // Compressed, then Base64 text.
    CBinarySerializer staged;
    // Stages work in the order they are added when writing: the record is compressed first and the
    // result is turned into text. The other way round, the output would be binary and the check of
    // its characters would fail.
    staged.AddPipelineStage(new CCompressStage());
    staged.AddPipelineStage(new CBase64Stage(true));
    const std::string text = Write(tree.get(), staged);
    // The result npos means that no character lies outside the Base64 alphabet, the padding sign
    // and the line feed.
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\n"),
              std::string::npos);
    EXPECT_EQ(PythonCanonical(text, {"zlib", "base64"}), expected);
}

TEST(BinarySerializer, PythonReadsCompressedAndEncipheredFiles) {
    TELV_REQUIRE_PYTHON("zlib, cryptography");
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::unique_ptr<CValueMap> tree = EveryKindTree();
    const std::string expected = valuetest::Canonical(tree.get()) + "\n0\n";
    // The setting changes the bytes written, so the script is told about it through the end of the
    // stage name, ":0" or ":1".
    for (bool authenticate : {false, true}) {
        SCOPED_TRACE(authenticate);
        CBinarySerializer serializer;
        serializer.AddPipelineStage(new CCompressStage());
        // Enciphering comes after compressing, since enciphered bytes have no patterns left to
        // compress.
        serializer.AddPipelineStage(new CCryptBfStage(key, 16, authenticate));
        const std::string bytes = Write(tree.get(), serializer);
        // The script gets the key as 32 hex digits inside the stage name, so both sides work with
        // the same 16 bytes.
        const std::string stage = std::string("bf:") + valuetest::Hex(key, 16) + (authenticate ? ":1" : ":0");
        EXPECT_EQ(PythonCanonical(bytes, {"zlib", stage}), expected);
        // And back through the same stages, in reverse order.
        std::unique_ptr<CValue> back = Read(bytes, serializer);
        EXPECT_TRUE(valuetest::SameTree(tree.get(), back.get()));
    }
}

TEST(BinarySerializer, EveryKindRoundTripsAndSizesAreExact) {
    std::unique_ptr<CValueMap> tree = EveryKindTree();
    CBinarySerializer serializer;
    const std::string bytes = Write(tree.get(), serializer);
    EXPECT_EQ(serializer.CalcSize(tree.get()), bytes.size());
    // Read by a new serializer, so nothing the writer may have kept can help the reader.
    std::unique_ptr<CValue> back = Read(bytes);
    // Has to be an ASSERT, because the lines below use the tree and would follow a null pointer.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Type(), typeid(CValueMap));

    EXPECT_TRUE(valuetest::SameTree(tree.get(), back.get()));

    // Pointers come back owning, of the plain class; holes stay holes.
    for (const char* key : {"u8", "i8", "u16", "i16", "u32", "i32", "f32", "f64", "nothing"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(back->Map()->Entry(key)->Pointer()->IsOwned());
    }
    EXPECT_EQ(back->Map()->Entry("nothing")->Pointer()->Size(), 0u);
    EXPECT_FALSE(back->Map()->Entry("list")->Vector()->HasEntry(CValue_Key(1)));
    EXPECT_EQ(back->Map()->Entry("count")->Meta().Entry("val/min")->Long(), 0);

    // Sizes of smaller trees as well: every subtree.
    for (auto it = tree->begin(); it != tree->end(); ++it) {
        SCOPED_TRACE(it->first.ToString());
        // The size includes a value's meta data: the entry "count" has a meta map, and the bytes
        // it is compared with hold that record too.
        EXPECT_EQ(serializer.CalcSize(it->second), Write(it->second).size());
    }

    // An insertion-ordered map is written in its own order and read as a plain map.
    CValueMapFifo fifo;
    // The keys go in against their alphabetical order, so a writer that sorted them would put "a"
    // first and be caught at the end of the test.
    fifo.SetEntry("b", new CValueLong(2));
    fifo.SetEntry("a", new CValueLong(1));
    std::unique_ptr<CValue> plain = Read(Write(&fifo));
    EXPECT_EQ(plain->Type(), typeid(CValueMap));
    EXPECT_EQ(plain->Map()->EntryLong("b"), 2);
    // The first key's text begins at offset 12, behind the map's id, its count and the length of
    // the key, four bytes each.
    EXPECT_EQ(Write(&fifo).substr(12, 1), "b");
}

TEST(BinarySerializer, MetaRecordsFollowTheirValue) {
    CValueLong plain(5);
    // Four bytes of id and four of number.
    EXPECT_EQ(Write(&plain).size(), 8u);
    plain.Meta();  // an empty meta map writes nothing
    EXPECT_EQ(Write(&plain).size(), 8u);

    CValueLong annotated(5);
    annotated.Meta().SetEntry("u", new CValueString("x"));
    // The whole is 30 bytes: 8 for the long, 8 for the meta map's id and count, 5 for the key and
    // 9 for the string. The key has no kind id, unlike the string value after it.
    const std::string bytes = Write(&annotated);
    // long record, then "MetaMap" id, one entry "u" holding the string "x".
    EXPECT_EQ(valuetest::Hex(bytes.data(), bytes.size()),
              "68a9973b05000000" "0eb6e03b" "01000000" "01000000" "75" "a9b2be9e" "01000000" "78");
    std::unique_ptr<CValue> back = Read(bytes);
    EXPECT_EQ(back->Long(), 5);
    EXPECT_EQ(back->Meta().Size(), 1u);
    EXPECT_EQ(back->Meta().Entry("u")->String(), "x");

    // A meta record after a null value is read and dropped; trailing bytes are ignored.
    std::string nullWithMeta = telvtest::Unhex("4F FC CB 25 0E B6 E0 3B 00 00 00 00 FF FF");
    EXPECT_EQ(Read(nullWithMeta), nullptr);
    EXPECT_EQ(Read(bytes + "junk")->Long(), 5);
}

TEST(BinarySerializer, AMetaRecordBelongsToTheValueReadJustBeforeIt) {
    // A container's meta record comes after its last element's record, and the
    // reader gives a meta record to the value it has just read: the meta data
    // of a non-empty container arrives on its last element. An empty
    // container keeps its own.
    CValueMap root;
    root.SetEntry("a", new CValueLong(1));
    // The second entry is what makes the test tell: "bb" is written last and receives the root's
    // meta data, while "a" has to stay without any.
    root.SetEntry("bb", new CValueLong(2));
    root.Meta().SetEntry("of", new CValueString("root"));
    std::unique_ptr<CValue> back = Read(Write(&root));
    EXPECT_EQ(back->Meta().Size(), 0u);
    EXPECT_EQ(back->Map()->Entry("bb")->Meta().Entry("of")->String(), "root");
    EXPECT_EQ(back->Map()->Entry("a")->Meta().Size(), 0u);

    CValueVector empty;
    empty.Meta().SetEntry("of", new CValueString("empty"));
    std::unique_ptr<CValue> emptyBack = Read(Write(&empty));
    EXPECT_EQ(emptyBack->Meta().Entry("of")->String(), "empty");

    // The comparison needs Python, but the rest of the test doesn't, so a missing interpreter or
    // module skips just this part.
    if (telvtest::PeerPresent(telvtest::PythonHas("zlib"), "python module zlib")) {
        // The expected text comes from the tree read back, not from the one written, because the
        // script also gives the meta data to the value before it.
        EXPECT_EQ(PythonCanonical(Write(&root), {}), valuetest::Canonical(back.get()) + "\n0\n");
    }

    // The null entry of a map is written (as a null record) and dropped on reading.
    CValueMap withNull;
    // The file holds two entries here, but the tree read from it has one. A count in a map's
    // record can therefore be larger than the size of the map it produces.
    withNull.SetEntry("null", new Impl::CValueNull());
    withNull.SetEntry("x", new CValueLong(1));
    std::unique_ptr<CValue> nullBack = Read(Write(&withNull));
    EXPECT_EQ(nullBack->Map()->Size(), 1u);
    EXPECT_FALSE(nullBack->Map()->HasEntry(CValue_Key("null")));
}

TEST(BinarySerializer, KeysAreReparsedOnReading) {
    CValueMap map;
    // With both flags set, the key keeps its text as it stands: "12" is no index and "a/b" no
    // path. The flags aren't part of the record, so the reader parses the plain text again and
    // arrives at the number 12 and at a map "a" with an entry "b".
    map.SetEntry(CValue_Key("12", true, true), new CValueLong(1));
    map.SetEntry(CValue_Key("a/b", true, true), new CValueLong(2));
    ASSERT_EQ(map.Size(), 2u);
    std::unique_ptr<CValue> back = Read(Write(&map));
    const CValueMap* read = back->Map();
    EXPECT_EQ(read->Size(), 2u);
    EXPECT_EQ(read->Entry(CValue_Key(12))->Long(), 1);
    ASSERT_TRUE(read->Entry("a") != nullptr);
    EXPECT_EQ(read->Entry("a")->Map()->EntryLong("b"), 2);

    // Key texts that would climb out of their map or start at the root stay one key.
    CValueMap outer;
    auto* inner = new CValueMap();
    // Taken as paths, these keys would put their values outside the map being read. The comparison
    // with the outer map shows that they stay in "inner" under their full text.
    inner->SetEntry(CValue_Key("../x", true, true), new CValueLong(3));
    inner->SetEntry(CValue_Key("/x", true, true), new CValueLong(4));
    outer.SetEntry("inner", inner);
    std::unique_ptr<CValue> climbing = Read(Write(&outer));
    EXPECT_TRUE(valuetest::SameTree(&outer, climbing.get()));
}

namespace {

// A table as the measurements store it: one map per object with the same
// feature names, nested maps among them.
std::unique_ptr<CValueMap> ObjectTable(int objects) {
    auto table = std::make_unique<CValueMap>();
    for (int i = 1; i <= objects; ++i) {
        auto* object = new CValueMap();
        object->SetEntry("volume", new CValueDouble(i * 1.5));
        object->SetEntry("surface area", new CValueDouble(i * 0.25));
        object->SetEntry("status", new CValueString("ok"));
        auto* center = new CValueMap();
        center->SetEntry("x", new CValueDouble(i));
        center->SetEntry("y", new CValueLong(-i));
        object->SetEntry("center", center);
        // Each object has a key of its own, while the feature names inside repeat from object to
        // object. That gives the reader both many different keys and keys worth sharing.
        table->SetEntry(CValue_Key(std::string("object ") + std::to_string(i)), object);
    }
    return table;
}

// The point codec, watching the first byte it was given: at its first read
// and again at its last (the first byte is the low byte of a count of 2).
class CFrontWatchingCodec : public CPointCodec {
public:
    CValue* DoReadData(CBinarySerializer* s, unsigned char*& cursor, const unsigned char* end,
                       const CValue* prototype) override {
        // The first call notes the address and the byte found there. Each later call looks at that
        // address again, so after the read the second value is from the last call. The address
        // lies in the reader's input and may be used just while that read is running.
        if (s_nReads++ == 0) {
            s_pFront = cursor;
            s_nFrontAtFirst = *cursor;
        } else {
            s_nFrontAtLast = *s_pFront;
        }
        return CPointCodec::DoReadData(s, cursor, end, prototype);
    }
    // These are static so that the test can look at them after the codec has been removed. Nothing
    // sets them back, so the expected count of two reads holds for a single file read with this
    // codec.
    static inline int s_nReads = 0;
    static inline const unsigned char* s_pFront = nullptr;
    static inline unsigned s_nFrontAtFirst = 0;
    // Starts at a value other than the expected 0, so that a 0 can come only from a second read
    // that really took place.
    static inline unsigned s_nFrontAtLast = 99;
};

// The text of the key under which a map holds the entry.
const char* KeyTextOf(const CValueMap& map, const char* key) {
    // Goes through the entries because the stored key is needed, not the value a lookup would
    // give. Callers compare the address of the text returned, which is of use while the map
    // exists; a key that isn't found gives null.
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.Key() == CValue_Key(key)) return it.Key().ToString();
    return nullptr;
}

}  // namespace

TEST(BinarySerializer, KeysThatRepeatFromMapToMapShareOneText) {
    // More different keys than the reader keeps: the ones beyond still read right.
    const int objects = static_cast<int>(5000);
    std::unique_ptr<CValueMap> table = ObjectTable(objects);
    std::unique_ptr<CValue> back = Read(Write(table.get()));
    ASSERT_TRUE(back);
    EXPECT_TRUE(valuetest::SameTree(table.get(), back.get()));
    const CValueMap& read = *back->Map();
    const CValueMap& first = *read.Entry("object 1")->Map();
    const CValueMap& last = *read.Entry(CValue_Key(std::string("object ") + std::to_string(objects)))->Map();
    for (const char* key : {"volume", "surface area", "status", "center"}) {
        SCOPED_TRACE(key);
        // Without this check, a key missing from both maps would give null twice, and the
        // comparison below would pass.
        ASSERT_NE(KeyTextOf(first, key), nullptr);
        // These are char pointers, so EXPECT_EQ compares addresses and not characters. Equal
        // addresses mean that both maps use one and the same text.
        EXPECT_EQ(KeyTextOf(first, key), KeyTextOf(last, key));
    }
    EXPECT_EQ(KeyTextOf(*first.Entry("center")->Map(), "x"), KeyTextOf(*last.Entry("center")->Map(), "x"));
    // The tree outlives the reader and what it kept.
    std::unique_ptr<CValue> again;
    {
        CBinarySerializer reader;
        // The reader is destroyed at the end of this block, so the shared key texts have to be
        // kept alive by the tree itself when it is compared below.
        again = Read(Write(table.get()), reader);
    }
    EXPECT_TRUE(valuetest::SameTree(table.get(), again.get()));
}

TEST(BinarySerializer, ALentBufferGivesBackThePagesTheReadHasPassed) {
    std::unique_ptr<CValueMap> table = ObjectTable(40000);
    const std::string bytes = Write(table.get());
    // Makes the lower bound further down worth checking. With more than four steps of data, the
    // size less two steps still asks for more than two steps to have been given back.
    ASSERT_GT(bytes.size(), 4 * CReadOnceBuffer::c_nReleaseStep);

    CReadOnceBuffer input(bytes.size());
    std::memcpy(input.Data(), bytes.data(), bytes.size());
    // The byte just behind the lent length can be read and is zero.
    EXPECT_EQ(input.Data()[bytes.size()], 0);
    CBinarySerializer reader;
    // Tells the reader which buffer its input lies in, so it can report how far it has got. This
    // has to happen before Deserialize, which is given a bare pointer and a length.
    reader.ReadFrom(&input);
    // Has to be null on the way in, as Deserialize refuses to read into an existing value.
    CValue* value = nullptr;
    ASSERT_TRUE(reader.Deserialize(input.Data(), input.Length(), value));
    std::unique_ptr<CValue> back(value);
    EXPECT_TRUE(valuetest::SameTree(table.get(), back.get()));
    // All but the last step went back while the tree was being built.
    EXPECT_GE(input.Released(), bytes.size() - 2 * CReadOnceBuffer::c_nReleaseStep);
    // Space behind the data must not be counted as given back.
    EXPECT_LE(input.Released(), bytes.size());

    // Bytes the stages replace are not the lent ones: nothing goes back, and
    // the tree reads right.
    CBinarySerializer packer;
    packer.AddPipelineStage(new CCompressStage());
    const std::string packed = Write(table.get(), packer);
    // Two steps longer than the packed data, so this is a buffer that could give pages back. A
    // small one keeps its bytes in any case, and the expected 0 would then prove nothing.
    CReadOnceBuffer packedInput(packed.size() + 2 * CReadOnceBuffer::c_nReleaseStep);
    std::memcpy(packedInput.Data(), packed.data(), packed.size());
    CBinarySerializer unpacker;
    unpacker.AddPipelineStage(new CCompressStage());
    unpacker.ReadFrom(&packedInput);
    value = nullptr;
    ASSERT_TRUE(unpacker.Deserialize(packedInput.Data(), packed.size(), value));
    std::unique_ptr<CValue> unpacked(value);
    EXPECT_TRUE(valuetest::SameTree(table.get(), unpacked.get()));
    // The reader walks through the unpacked bytes, which lie in another block, so its position
    // says nothing about the lent buffer.
    EXPECT_EQ(packedInput.Released(), 0u);

    // A small buffer is an ordinary block and keeps its bytes.
    CReadOnceBuffer small(100);
    // Reports the whole buffer as read, and still nothing is given back.
    small.PassedTo(small.Data() + 100);
    EXPECT_EQ(small.Released(), 0u);

    // A file read whole goes the same way and gives the same tree: a codec
    // that reads first near the front of the file and last near its end sees
    // the front given back (zeros) by then.
    auto* codec = new CFrontWatchingCodec();
    // The codec is added first and the kind is then registered with it; RemovePlugin later takes
    // both away again.
    CBinarySerializer::AddPlugin(codec);
    ASSERT_EQ(CBinarySerializer::RegisterType("pointer:point3", new CValuePointer<Point3>(nullptr, 0), codec),
              CValue_Register::ADD_OK);
    Point3 points[2] = {{1, 2, 3}, {4, 5, 6}};
    // The key sorts before the "object ..." keys, and the other one sorts after them. The two
    // point arrays thus lie at the front and at the end of the file, with the whole table between
    // them.
    table->SetEntry("a", new CValuePointer<Point3>(points, 2));
    table->SetEntry("read after every object", new CValuePointer<Point3>(points, 1));
    telvtest::TempDir dir;
    const std::string file = dir.File("table.bin");
    SerializeFile(new CBinarySerializer(), table.get(), file.c_str(), true);
    std::unique_ptr<CValue> fromFile(DeserializeFile(new CBinarySerializer(), file.c_str(), true));
    CBinarySerializer::RemovePlugin(codec);
    EXPECT_EQ(CFrontWatchingCodec::s_nReads, 2);
    // The low byte of the count of the array "a", which holds two points.
    EXPECT_EQ(CFrontWatchingCodec::s_nFrontAtFirst, 2u);
    // The same address reads as zero by the time of the last array, which shows that its page was
    // given back during the read.
    EXPECT_EQ(CFrontWatchingCodec::s_nFrontAtLast, 0u);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->Map()->Size(), table->Size());
    EXPECT_EQ(UnwrapPointer<Point3>(fromFile->Map()->Entry("read after every object"))[0].z, 3.0f);
    // The two point arrays are taken out of both trees, which leaves the plain table for the
    // comparison.
    table->RemoveEntry("a");
    table->RemoveEntry("read after every object");
    fromFile->Map()->RemoveEntry("a");
    fromFile->Map()->RemoveEntry("read after every object");
    EXPECT_TRUE(valuetest::SameTree(table.get(), fromFile.get()));
}

TEST(BinarySerializer, PointerEdges) {
    unsigned short two[2] = {513, 65535};
    CValuePointer<unsigned short> shorts(two, 2);
    std::unique_ptr<CValue> back = Read(Write(&shorts));
    EXPECT_TRUE(back->Pointer()->IsOwned());
    EXPECT_EQ(back->Pointer()->Size(), 2u);
    EXPECT_EQ(UnwrapPointer<unsigned short>(back.get())[1], 65535);

    CValuePointer<float> empty(nullptr, 0);
    // An array without elements is an id and a count of 0, and no data pointer is needed to write
    // it.
    EXPECT_EQ(valuetest::Hex(Write(&empty).data(), 8), "462524ef00000000");
    EXPECT_EQ(Read(Write(&empty))->Pointer()->Size(), 0u);

    // One element is one object (the owning value releases it as such).
    double one = 2.0;
    CValuePointer<double> single(&one, 1);
    std::unique_ptr<CValue> singleBack = Read(Write(&single));
    EXPECT_EQ(*UnwrapPointer<double>(singleBack.get()), 2.0);

    // Null elements: the count is written, no element bytes; read back with count 0.
    Impl::CValueNull nulls[3];
    CValuePointer<Impl::CValueNull> nullPointer(nulls, 3);
    EXPECT_EQ(valuetest::Hex(Write(&nullPointer).data(), 8), "7f83807d03000000");
    EXPECT_EQ(Write(&nullPointer).size(), 8u);
    std::unique_ptr<CValue> nullBack = Read(Write(&nullPointer));
    EXPECT_TRUE(nullBack->Pointer()->IsOwned());
    EXPECT_EQ(nullBack->Pointer()->Size(), 0u);
}

TEST(BinarySerializer, WritingFailures) {
    CBinarySerializer serializer;
    CBuffer buffer;
    // An unregistered class.
    COddValue odd;
    // The same value is refused in three ways in this test: NoData while its class isn't
    // registered, BadParam when it is registered without a codec, and Io when its codec can't
    // handle it.
    EXPECT_TELV_THROW(serializer.Serialize(&odd, buffer), NoData,
                      CString("Value '%1' is not registered!").Arg(Impl::TypeName(typeid(COddValue))));

    // Registered without codec.
    CValue_Register::Obj().Add("test:nocodec", new COddValue());
    EXPECT_TELV_THROW(serializer.CalcSize(&odd), BadParam,
                      CString("Unable to serialize a value of type '%1'!").Arg(Impl::TypeName(typeid(COddValue))));
    // Removed again before the same class is registered under another key, this time with a codec.
    CValue_Register::Obj().Delete(Impl::StValueHash::FromKey("test:nocodec"));

    // With the default codec: a kind it does not handle, a pointer element it does not know.
    auto* codec = new CForwardingCodec();
    CBinarySerializer::AddPlugin(codec);
    ASSERT_EQ(CBinarySerializer::RegisterType("test:odd", new COddValue(), codec), CValue_Register::ADD_OK);
    ASSERT_EQ(CBinarySerializer::RegisterType("pointer:test64", new CValuePointer<std::uint64_t>(nullptr, 0), codec),
              CValue_Register::ADD_OK);
    std::uint64_t wide[2] = {1, 2};
    CValuePointer<std::uint64_t> widePointer(wide, 2);
    EXPECT_TELV_THROW(serializer.CalcSize(&odd), Io,
                      CString("Unable to serialize a value of type '%1'!").Arg(Impl::TypeName(typeid(COddValue))));
    EXPECT_TELV_THROW(serializer.CalcSize(&widePointer), Io,
                      CString("Unsupported pointer elements found: '%1'!").Arg(Impl::TypeName(typeid(std::uint64_t))));
    unsigned char scratch[64];
    unsigned char* cursor = scratch;
    // Calls the codec directly, because Serialize would stop earlier: sizing the value already
    // fails, with another message.
    EXPECT_TELV_THROW(codec->DoStoreData(&serializer, cursor, &odd), Io,
                      CString("Value type '%1' is not supported for serialization!")
                          .Arg(Impl::TypeName(typeid(COddValue))));
    // A record of that pointer kind cannot be read either.
    std::string record = telvtest::Unhex("00 00 00 00 02 00 00 00");
    // Writes the id of the kind over the four zero bytes at the front. The count of 2 behind them
    // stays, so the reader gets as far as making the array.
    Impl::StValueHash::FromKey("pointer:test64").Insert(reinterpret_cast<unsigned char*>(record.data()));
    EXPECT_TELV_THROW(Read(record), Io, "Could not allocate memory for CValuePointer data.");
    std::string oddRecord(4, '\0');
    Impl::StValueHash::FromKey("test:odd").Insert(reinterpret_cast<unsigned char*>(oddRecord.data()));
    EXPECT_TELV_THROW(Read(oddRecord), Io, "Value type unsupported - cannot deserialize.");

    // A failed Serialize leaves the buffer empty.
    CValueMap map;
    map.SetEntry("ok", new CValueLong(1));
    map.SetEntry("bad", new COddValue());
    // Puts three bytes into the buffer first, so that its being empty afterwards is the work of
    // the failed Serialize and not its earlier state.
    buffer.Copy(reinterpret_cast<const unsigned char*>("old"), 3, 0);
    EXPECT_TELV_THROW(serializer.Serialize(&map, buffer), Io,
                      CString("Unable to serialize a value of type '%1'!").Arg(Impl::TypeName(typeid(COddValue))));
    EXPECT_EQ(buffer.Size(), 0u);

    // Removing the codec also removes the kinds registered with it, and the three checks below
    // depend on that. Other tests would otherwise find these kinds still in the shared register.
    CBinarySerializer::RemovePlugin(codec);
    EXPECT_FALSE(CValue_Register::Obj().Knows("test:odd"));
    EXPECT_FALSE(CValue_Register::Obj().Knows("pointer:test64"));
    EXPECT_EQ(CBinarySerializer::GetPluginForValueId(Impl::StValueHash::FromKey("test:odd")), nullptr);
}

TEST(BinarySerializer, ReadingRefusals) {
    CBinarySerializer serializer;
    CValue* value = nullptr;
    unsigned char byte = 0;
    // No bytes at all are a successful read without a value, not an error. A caller therefore has
    // to look at the value as well as at the result.
    EXPECT_TRUE(serializer.Deserialize(&byte, 0, value));
    EXPECT_EQ(value, nullptr);

    CValueLong existing(1);
    CValue* into = &existing;
    std::string five = Write(&existing);
    EXPECT_TELV_THROW(serializer.Deserialize(reinterpret_cast<unsigned char*>(five.data()), five.size(), into), Io,
                      "Deserializing into an existing value is not yet implemented.");
    // An id that is complete but unknown gives BadParam, while data that ends too early gives Io
    // in the cases below.
    EXPECT_TELV_THROW_IN_CHILD(Read(telvtest::Unhex("00 00 00 00")), BadParam, "Unknown value type - can not be deserialized!");
    // The cuts below move on through the record: inside the id, inside the number, inside the
    // characters of a string, and inside the string's length.
    EXPECT_TELV_THROW_IN_CHILD(Read(telvtest::Unhex("68 A9 97")), Io, "Corrupt Data: ReadData() exceeds data boundaries!");
    EXPECT_TELV_THROW_IN_CHILD(Read(telvtest::Unhex("68 A9 97 3B 05 00")), Io, "Corrupt data: Input exceeds data boundaries!");
    EXPECT_TELV_THROW_IN_CHILD(Read(telvtest::Unhex("A9 B2 BE 9E 03 00 00 00 61 62")), Io,
                      "Corrupt data: String input exceeds data boundaries!");
    EXPECT_TELV_THROW_IN_CHILD(Read(telvtest::Unhex("A9 B2 BE 9E 03 00")), Io, "Corrupt data: String input exceeds data boundaries!");
    unsigned char tooShort[2] = {0, 0};
    unsigned char* cursor = tooShort;
    CString text;
    // The helper needs four bytes for the length alone, so two bytes have to be refused before the
    // length is read.
    EXPECT_TELV_THROW(CBinarySerializer::ReadStringHelper(cursor, tooShort + 2, text), Io,
                      "Corrupt data: String input exceeds data boundaries!");
}

TEST(BinarySerializer, EveryCutOfARecordFailsCleanly) {
    std::unique_ptr<CValueMap> tree = EveryKindTree();
    const std::string bytes = Write(tree.get());
    for (std::size_t n = 1; n < bytes.size(); ++n) {  // 0 bytes are no value, by definition
        // Copies the first n bytes into a string of their own, so the rest of the record doesn't
        // follow in memory, where a read past the end would find valid data.
        std::string cut = bytes.substr(0, n);
        CBinarySerializer serializer;
        CValue* value = nullptr;
        try {
            serializer.Deserialize(reinterpret_cast<unsigned char*>(cut.data()), cut.size(), value);
            ADD_FAILURE() << "a record cut after " << n << " bytes was read";
            delete value;
        } catch (const CException& e) {
            // A failed read leaves the caller's pointer null, so the caller has nothing to
            // release; what was built up to then is the reader's to clean up.
            EXPECT_EQ(value, nullptr);
            const auto kind = e.ExType();
            EXPECT_TRUE(kind == CException::EXTYPE_IO || kind == CException::EXTYPE_BADPARAM) << n;
        }
    }
}

// Each hostile read runs in a child process of its own: a check that is
// missing shows as a failed expectation naming the signal, not as a crash of
// the whole test program.
TEST(BinarySerializer, HostileCountsAndNestingAreRefusedBeforeAllocating) {
    const char* corrupt = "Corrupt data: Input exceeds data boundaries!";
    // Counts far beyond the data: a vector, a map, a pointer array, a string.
    EXPECT_TELV_THROW_IN_CHILD(Read(telvtest::Unhex("5B 48 6E 1B FF FF FF FF 92 36 81 55 01")), Io, corrupt);
    // A count of 4294967295 entries stands against five bytes of data. The reader has to compare
    // the two before it reserves room, and the same holds for the other kinds here.
    EXPECT_TELV_THROW_IN_CHILD(Read(telvtest::Unhex("BB AA AD 93 FF FF FF FF 01 00 00 00 61")), Io, corrupt);
    EXPECT_TELV_THROW_IN_CHILD(Read(telvtest::Unhex("FA F0 1B C5 FF FF FF 3F 00 00 00 00 00 00 00 00")), Io, corrupt);
    EXPECT_TELV_THROW_IN_CHILD(Read(telvtest::Unhex("A9 B2 BE 9E FF FF FF FF 61")), Io, "Corrupt data: String input exceeds data boundaries!");

    // A key whose path names a huge vector index.
    CValueMap map;
    // The flags let the path be written as a plain key text. On reading it is parsed as index
    // 2000000000 of a vector "v", so a record of a few bytes would ask for two billion elements.
    map.SetEntry(CValue_Key("v/2000000000", true, true), new CValueLong(1));
    EXPECT_TELV_THROW_IN_CHILD(Read(Write(&map)), Io, "The index v/2000000000 is too large for the data read!");
    map.Clear();
    map.SetEntry(CValue_Key("v/3", true, true), new CValueLong(1));
    std::unique_ptr<CValue> small = Read(Write(&map));
    // A small gap is allowed: index 3 gives a vector of four elements, of which the first three
    // are holes.
    EXPECT_EQ(small->Map()->Entry("v")->Vector()->Size(), 4u);

    // Vectors nested 1000 deep.
    std::string deep;
    // Each header is a vector with one element, and that element is the next header. Eight bytes
    // of input thus add one level, and an unlimited reader that calls itself for each level could
    // run out of stack.
    for (int i = 0; i < 1000; ++i) deep += telvtest::Unhex("5B 48 6E 1B 01 00 00 00");
    deep += telvtest::Unhex("4F FC CB 25");
    EXPECT_TELV_THROW_IN_CHILD(Read(deep), Io, "Corrupt data: Values are nested deeper than 256 levels!");
    // 200 levels are fine, and the depth counts again from the top for the next read.
    std::string fine;
    for (int i = 0; i < 200; ++i) fine += telvtest::Unhex("5B 48 6E 1B 01 00 00 00");
    fine += telvtest::Unhex("4F FC CB 25");
    // One serializer serves both reads on purpose. If the depth weren't taken back after the
    // first, the second would start at 200 and pass the limit of 256.
    CBinarySerializer serializer;
    EXPECT_TRUE(Read(fine, serializer));
    EXPECT_TRUE(Read(fine, serializer));
}

TEST(BinarySerializer, LibrariesBringTheirOwnCodecs) {
    auto* codec = new CPointCodec();
    CBinarySerializer::AddPlugin(codec);
    EXPECT_EQ(CBinarySerializer::RegisterType("pointer:point3", new CValuePointer<Point3>(nullptr, 0), codec),
              CValue_Register::ADD_OK);
    // A key that is taken refuses another class as well, even when it comes with the same codec.
    EXPECT_EQ(CBinarySerializer::RegisterType("pointer:point3", new CValueOwnedPointer<Point3>(nullptr, 0), codec),
              CValue_Register::ADD_TYPE_EXISTS);
    // A key that is taken keeps its codec.
    EXPECT_EQ(CBinarySerializer::RegisterType("long", new CValueLong(0), codec), CValue_Register::ADD_TYPE_EXISTS);
    EXPECT_EQ(CBinarySerializer::GetPluginForValueId(Impl::StValueHash::FromKey("long")),
              CBinarySerializer::GetDefaultPlugin());
    EXPECT_EQ(CBinarySerializer::GetPluginForValueId(Impl::StValueHash::FromKey("pointer:point3")), codec);

    Point3 points[2] = {{1, 2, 3}, {4, 5, 6}};
    CValueMap map;
    // The value only refers to the array on the stack, but the one read back owns a copy that the
    // codec made.
    map.SetEntry("points", new CValuePointer<Point3>(points, 2));
    map.SetEntry("n", new CValueLong(2));
    std::unique_ptr<CValue> back = Read(Write(&map));
    const CValue* read = back->Map()->Entry("points");
    ASSERT_EQ(read->Pointer()->Size(), 2u);
    EXPECT_TRUE(read->Pointer()->IsOwned());
    EXPECT_EQ(UnwrapPointer<Point3>(read)[1].z, 6.0f);

    CBinarySerializer::RemovePlugin(codec);
    EXPECT_FALSE(CValue_Register::Obj().Knows("pointer:point3"));
    EXPECT_EQ(CBinarySerializer::GetPluginForValueId(Impl::StValueHash::FromKey("pointer:point3")), nullptr);
    // Without the registration the class is as unknown as any other, and writing fails before a
    // codec is looked for.
    EXPECT_TELV_THROW(Write(&map), NoData,
                      CString("Value '%1' is not registered!").Arg(Impl::TypeName(typeid(CValuePointer<Point3>))));
    CBinarySerializer::RemovePlugin(codec);  // no longer listed: nothing happens
}

TEST(BinarySerializer, SizeHelpers) {
    struct Case {
        unsigned long long unsignedValue;
        bool unsignedFits;
        long long signedValue;
        bool signedFits;
    };
    // The two halves of a row are independent tests of the two overloads. The rows stand on both
    // sides of each limit: 4294967295 fits unsigned and 4294967296 doesn't, while signed values
    // fit from -2147483648 to 2147483647.
    const Case cases[] = {
        {0, true, 0, true},
        {4294967295ull, true, 2147483647ll, true},
        {4294967296ull, false, 2147483648ll, false},
        {~0ull, false, -2147483648ll, true},
        {1ull << 40, false, -2147483649ll, false},
    };
    for (const Case& c : cases) {
        // The type of the argument picks the overload, so the members of Case have to stay
        // unsigned and signed.
        EXPECT_EQ(CBinarySerializer::FitsIn32bit(c.unsignedValue), c.unsignedFits) << c.unsignedValue;
        EXPECT_EQ(CBinarySerializer::FitsIn32bit(c.signedValue), c.signedFits) << c.signedValue;
    }
    // Four bytes of length and three characters, with no closing zero.
    EXPECT_EQ(CBinarySerializer::CalcStringSizeHelper(CString("abc")), 7u);
    unsigned char out[16];
    unsigned char* cursor = out;
    CBinarySerializer::StoreStringHelper(cursor, CString("hey"));
    EXPECT_EQ(cursor - out, 7);
    // Storing has moved the cursor behind the text, so it goes back to the start before the same
    // bytes are read.
    cursor = out;
    CString text;
    // The end is set exactly behind the seven bytes written, so a text that just fits must be
    // accepted.
    CBinarySerializer::ReadStringHelper(cursor, out + 7, text);
    EXPECT_EQ(text, "hey");
    EXPECT_EQ(cursor - out, 7);
}
