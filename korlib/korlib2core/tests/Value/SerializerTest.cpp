// The serializer base: piece protocol, file/stream/string helpers with their
// messages and disposal rules, and the raw format.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CRawSerializer.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/FullDisk.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/ReadOnlyFolder.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace {

// Counts across all CPieceSerializer objects and lives outside them, so it can still be read once
// a serializer is gone.
int g_destroyed = 0;

// Writes "piece0piece1..." in as many pieces as asked; reads the bytes into a
// string value after as many calls as asked, or throws when told to.
class CPieceSerializer : public CSerializer {
public:
    // The defaults give a working serializer with one piece and one read call. Tests that want a
    // failure set the third argument for reading or the fourth for writing.
    explicit CPieceSerializer(int pieces = 1, int readCalls = 1, bool failRead = false, bool failWrite = false)
        : m_nPieces(pieces), m_nReadCalls(readCalls), m_bFailRead(failRead), m_bFailWrite(failWrite) {}
    ~CPieceSerializer() override { ++g_destroyed; }

    using CSerializer::Deserialize;
    using CSerializer::Serialize;

    // Returns false while more pieces follow and true with the last one. With three pieces the
    // calls give piece0, piece1 and piece2 and return false, false, true. The count then goes back
    // to 0, so the same object can write another value.
    bool Serialize(const CValue*, CBuffer& buffer) override {
        if (m_bFailWrite) throw CExBadParam(TELV_EXLOC0("test::Serialize"), "cannot write this");
        const std::string piece = "piece" + std::to_string(m_nWritten++);
        // Every piece is put at offset 0 of the buffer, so the caller must write the buffer out
        // before it asks for the next piece.
        buffer.Copy(reinterpret_cast<const unsigned char*>(piece.data()), piece.size(), 0);
        if (m_nWritten == m_nPieces) {
            m_nWritten = 0;
            return true;
        }
        return false;
    }
    // Returns false until the call number reaches m_nReadCalls and sets the value only on that
    // call. Unlike the write count, m_nCalls is not reset, so once it has completed, each further
    // call completes at once.
    bool Deserialize(unsigned char* data, std::size_t length, CValue*& value) override {
        if (m_bFailRead) throw CExNoData(TELV_EXLOC0("test::Deserialize"), "cannot read this");
        seenLength = length;
        if (++m_nCalls < m_nReadCalls) return false;
        // Made from address and length, so the bytes need no terminating NUL. The new value
        // belongs to the caller, and whatever value pointed to before is ignored.
        value = new CValueString(CString(reinterpret_cast<const char*>(data), length));
        return true;
    }

    std::size_t seenLength = 0;

private:
    int m_nPieces;
    int m_nReadCalls;
    bool m_bFailRead;
    bool m_bFailWrite;
    int m_nWritten = 0;
    int m_nCalls = 0;
};

// The "What" text of the exception's root.
std::string RootWhat(const std::function<void()>& action) {
    // Tells three outcomes apart: the root's text, "<no root>" for an exception that wraps no
    // other, and "<nothing thrown>". Exceptions that are not a CException pass through to the
    // caller.
    try {
        action();
    } catch (const CException& e) {
        if (!e.HasEntry(CValue_Key("Root"))) return "<no root>";
        return e.Entry(CValue_Key("Root"))->Map()->Entry(CValue_Key("What"), true)->String().String();
    }
    return "<nothing thrown>";
}

// A stream buffer that refuses every write.
class CFullBuffer : public std::streambuf {
protected:
    // Both functions are needed: single characters reach the buffer through overflow, blocks
    // through xsputn. Returning eof or a count of 0 makes the stream using it go bad.
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

}  // namespace

// Each row expects an exception before any value is written or read. The serializers made with new
// are handed over: through the true flag in the file and SerializeStream calls, and without a flag
// in DeserializeString and DeserializeStream, which delete theirs in any case.
TEST(SerializeHelpers, RefusalsAndTheirMessages) {
    telvtest::TempDir dir;
    const std::string missing = dir.File("nothere.bin");
    const std::string empty = dir.File("empty.bin");
    telvtest::WriteFile(empty, "");
    const std::string noFolder = dir.File("no/such/folder.bin");
    telvtest::ReadOnlyFolder readOnly;
    const std::string notWritable = readOnly.File("x.bin");
    CValueLong value(5);
    std::istringstream badIn;
    // Sets the state by hand, so the refusal must come from a look at the stream's state. emptyIn
    // below is in a good state but has no bytes, and gets a message of its own.
    badIn.setstate(std::ios::badbit);
    std::ostringstream badOut;
    badOut.setstate(std::ios::failbit);
    std::istringstream emptyIn;

    using telvtest::ExKind;
    // A failed open for writing gives the system's reason in brackets, while a failed open for
    // reading names only the file. A folder given as a file to read is reported like a missing
    // one.
    telvtest::ExpectExceptionTable({
        {"SerializeFile serializer", [&] { SerializeFile(nullptr, &value, "x", true); },
         {ExKind::BadParam, "Serializer is missing!", "TELV::SerializeFile"}},
        {"SerializeFile value", [&] { SerializeFile(new CPieceSerializer(), nullptr, "x", true); },
         {ExKind::BadParam, "Value is missing!"}},
        {"SerializeFile empty name", [&] { SerializeFile(new CPieceSerializer(), &value, "", true); },
         {ExKind::BadParam, "Filename is missing!"}},
        {"SerializeFile null name", [&] { SerializeFile(new CPieceSerializer(), &value, nullptr, true); },
         {ExKind::BadParam, "Filename is missing!"}},
        {"SerializeFile no folder", [&] { SerializeFile(new CPieceSerializer(), &value, noFolder.c_str(), true); },
         {ExKind::Io, "Could not open file '" + noFolder + "' (No such file or directory)!"}},
        {"SerializeFile folder not writable",
         [&] {
             // Lives to the end of this lambda, so only this save runs under it and the other rows
             // are not affected.
             telvtest::ReadOnlyFolder::NoWriteAccess scope;
             SerializeFile(new CPieceSerializer(), &value, notWritable.c_str(), true);
         },
         {ExKind::Io, "Could not open file '" + notWritable + "' (Permission denied)!"}},
        {"DeserializeFile serializer", [&] { DeserializeFile(nullptr, "x", true); },
         {ExKind::BadParam, "Serializer is missing!", "TELV::DeserializeFile"}},
        {"DeserializeFile name", [&] { DeserializeFile(new CPieceSerializer(), "", true); },
         {ExKind::BadParam, "Filename is missing!"}},
        {"DeserializeFile missing", [&] { DeserializeFile(new CPieceSerializer(), missing.c_str(), true); },
         {ExKind::Io, "Could not open file '" + missing + "'."}},
        {"DeserializeFile folder", [&] { DeserializeFile(new CPieceSerializer(), dir.Path().c_str(), true); },
         {ExKind::Io, "Could not open file '" + dir.Path() + "'."}},
        {"DeserializeFile empty", [&] { DeserializeFile(new CPieceSerializer(), empty.c_str(), true); },
         {ExKind::Io, "Can't deserialize empty file!"}},
        {"SerializeStream serializer", [&] { std::ostringstream s; SerializeStream(nullptr, &value, s, true); },
         {ExKind::BadParam, "Serializer is missing!"}},
        {"SerializeStream value", [&] { std::ostringstream s; SerializeStream(new CPieceSerializer(), nullptr, s, true); },
         {ExKind::BadParam, "Value is missing!"}},
        {"SerializeStream failed stream", [&] { SerializeStream(new CPieceSerializer(), &value, badOut, true); },
         {ExKind::Io, "Stream is not writable!"}},
        {"DeserializeString serializer", [&] { DeserializeString(nullptr, "abc"); },
         {ExKind::BadParam, "Serializer is missing!"}},
        {"DeserializeString empty", [&] { DeserializeString(new CPieceSerializer(), ""); },
         {ExKind::BadParam, "String is missing!"}},
        {"DeserializeString null", [&] { DeserializeString(new CPieceSerializer(), nullptr); },
         {ExKind::BadParam, "String is missing!"}},
        {"DeserializeStream serializer", [&] { std::istringstream s("x"); DeserializeStream(nullptr, s); },
         {ExKind::BadParam, "Serializer is missing!"}},
        {"DeserializeStream bad stream", [&] { DeserializeStream(new CPieceSerializer(), badIn); },
         {ExKind::Io, "Stream is not readable!"}},
        {"DeserializeStream empty", [&] { DeserializeStream(new CPieceSerializer(), emptyIn); },
         {ExKind::Io, "Stream is empty!"}},
        {"base class direct read", [&] { CPieceSerializer s; s.DirectFileDeserialize("x"); },
         {ExKind::Unimp, "Not implemented in baseclass!"}},
    });
}

// The helper's own text comes first, then a line break and the serializer's text. The kind changes
// on the way: the serializer throws BadParam or NoData, the caller gets Io.
TEST(SerializeHelpers, SerializerFailuresAreWrappedWithTheirCause) {
    telvtest::TempDir dir;
    const std::string file = dir.File("data.txt");
    telvtest::WriteFile(file, "content");
    CValueLong value(1);
    using telvtest::ExKind;
    telvtest::ExpectExceptionTable({
        {"file read", [&] { DeserializeFile(new CPieceSerializer(1, 1, true), file.c_str(), true); },
         {ExKind::Io, "Could not deserialize contents of file '" + file + "'!\ncannot read this"}},
        {"file write", [&] { SerializeFile(new CPieceSerializer(1, 1, false, true), &value, file.c_str(), true); },
         {ExKind::Io, "Could not serialize CValue to file '" + file + "'!\ncannot write this"}},
        {"string read", [&] { DeserializeString(new CPieceSerializer(1, 1, true), "abc"); },
         {ExKind::Io, "Could not deserialize contents of string!\ncannot read this"}},
        {"stream read", [&] { std::istringstream s("abc"); DeserializeStream(new CPieceSerializer(1, 1, true), s); },
         {ExKind::Io, "Could not deserialize contents of stream!\ncannot read this"}},
        {"stream write",
         [&] { std::ostringstream s; SerializeStream(new CPieceSerializer(1, 1, false, true), &value, s, true); },
         {ExKind::Io, "Could not serialize CValue to stream!\ncannot write this"}},
    });
    // The read below needs a file with content, since an empty one is refused with a message of
    // its own and the serializer's failure would not show.
    telvtest::WriteFile(file, "content");  // the failed write above emptied it
    EXPECT_EQ(RootWhat([&] { DeserializeFile(new CPieceSerializer(1, 1, true), file.c_str(), true); }),
              "cannot read this");

    // A stream that stops taking bytes while the value is written.
    CFullBuffer full;
    std::ostream refusing(&full);
    EXPECT_TELV_THROW(SerializeStream(new CPieceSerializer(), &value, refusing, true), Io,
                      "Writing to stream failed.");
    // /dev/full opens normally but refuses each write for lack of space. It exists on some systems
    // only, so the check is left out where it can't be opened.
    if (std::ifstream("/dev/full").good()) {
        // 200000 pieces make about 2 MB (piece0 has 6 bytes, piece199999 has 11). That is far more
        // than a stream buffer usually holds, so the failure comes during the writing and not only
        // at closing.
        EXPECT_EQ(RootWhat([&] { SerializeFile(new CPieceSerializer(200000), &value, "/dev/full", true); }),
                  "Writing to file '/dev/full' failed!");
    }
}

TEST(SerializeHelpers, SerializersAreDisposedOfAsTold) {
    telvtest::TempDir dir;
    const std::string file = dir.File("d.txt");
    CValueLong value(1);
    // The call gets the serializer as a plain pointer; deleted says whether the helper must have
    // destroyed it by the time it returns or throws.
    struct Case {
        const char* name;
        std::function<void(CSerializer*)> call;
        bool deleted;
    };
    // A flag of false or true must hold on success and on failure alike. The string and stream
    // readers have no flag and delete the serializer. Values that were read belong to the caller,
    // so the lambdas delete them.
    const std::vector<Case> cases = {
        {"SerializeFile kept", [&](CSerializer* s) { SerializeFile(s, &value, file.c_str(), false); }, false},
        {"SerializeFile deleted", [&](CSerializer* s) { SerializeFile(s, &value, file.c_str(), true); }, true},
        {"SerializeFile failing, kept", [&](CSerializer* s) { SerializeFile(s, nullptr, file.c_str(), false); }, false},
        {"SerializeFile failing, deleted", [&](CSerializer* s) { SerializeFile(s, nullptr, file.c_str(), true); }, true},
        {"DeserializeFile kept", [&](CSerializer* s) { delete DeserializeFile(s, file.c_str(), false); }, false},
        {"DeserializeFile deleted", [&](CSerializer* s) { delete DeserializeFile(s, file.c_str(), true); }, true},
        {"DeserializeFile failing, deleted", [&](CSerializer* s) { DeserializeFile(s, "", true); }, true},
        {"SerializeStream kept", [&](CSerializer* s) { std::ostringstream o; SerializeStream(s, &value, o, false); }, false},
        {"SerializeStream failing, deleted", [&](CSerializer* s) { std::ostringstream o; SerializeStream(s, nullptr, o, true); }, true},
        {"DeserializeString", [&](CSerializer* s) { delete DeserializeString(s, "abc"); }, true},
        {"DeserializeString failing", [&](CSerializer* s) { DeserializeString(s, ""); }, true},
        {"DeserializeStream", [&](CSerializer* s) { std::istringstream i("abc"); delete DeserializeStream(s, i); }, true},
        {"DeserializeStream failing", [&](CSerializer* s) { std::istringstream i; DeserializeStream(s, i); }, true},
    };
    telvtest::WriteFile(file, "abc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* serializer = new CPieceSerializer();
        // Set to 0 for each case, because the delete at the end of a kept case also counts.
        g_destroyed = 0;
        // The failing cases throw on purpose. Their messages are tested above; here only the
        // disposal matters.
        try {
            c.call(serializer);
        } catch (const CException&) {
        }
        // An exact count: 0 instead of 1 would be a leak, 2 a double destruction.
        EXPECT_EQ(g_destroyed, c.deleted ? 1 : 0);
        if (!c.deleted) delete serializer;
        // The writing cases leave "piece0" in the file, so each case starts again from the same
        // content.
        telvtest::WriteFile(file, "abc");
    }
}

TEST(SerializeHelpers, PiecesAreWrittenAndReadCallsRepeated) {
    telvtest::TempDir dir;
    const std::string file = dir.File("pieces.txt");
    CValueLong value(1);
    SerializeFile(new CPieceSerializer(3), &value, file.c_str(), true);
    EXPECT_EQ(telvtest::ReadFile(file), "piece0piece1piece2");

    // The reader is called until it reports completion, with the file's bytes.
    CPieceSerializer reader(1, 3);
    std::unique_ptr<CValue> read(DeserializeFile(&reader, file.c_str(), false));
    EXPECT_EQ(read->String(), "piece0piece1piece2");
    // Three pieces of 6 bytes make 18: the last call still gets the whole file and not just a
    // remainder.
    EXPECT_EQ(reader.seenLength, 18u);

    // Only an exact std::stringstream gets a terminating NUL.
    CPieceSerializer writer(2);
    std::stringstream both;
    writer.Serialize(&value, both);
    // 13 bytes instead of 12, so code that takes the bytes from a std::stringstream has to allow
    // for the extra one. The NUL is added as a char because a string literal would end at it.
    EXPECT_EQ(both.str(), std::string("piece0piece1") + '\0');
    std::ostringstream out;
    writer.Serialize(&value, out);
    EXPECT_EQ(out.str(), "piece0piece1");
    std::ofstream(dir.File("s.txt")) << "";
    {
        // The inner block closes the file, and with it flushes the buffered bytes, before the
        // content is read back.
        std::ofstream fileOut(dir.File("s.txt"), std::ios::binary);
        writer.Serialize(&value, fileOut);
    }
    EXPECT_EQ(telvtest::ReadFile(dir.File("s.txt")), "piece0piece1");

    // The non-virtual reading forms.
    CPieceSerializer once;
    char text[] = "xyz";
    // This form returns the value directly. The length of 3 leaves out the NUL of the array.
    std::unique_ptr<CValue> single(once.Deserialize(text, 3));
    EXPECT_EQ(single->String(), "xyz");
}

// Entries from the file win over those of the target, entries missing from the file stay, and
// nested maps are merged in the same way: a goes from 100 to 1, keep stays 7, and sub ends up with
// both x and y.
TEST(SerializeHelpers, ReadingIntoATargetMergesAndReturnsIt) {
    telvtest::TempDir dir;
    const std::string file = dir.File("map.bin");
    CValueMap written;
    written.SetEntry("a", new CValueLong(1));
    written.SetEntry("sub/x", new CValueLong(10));
    SerializeFile(new CBinarySerializer(), &written, file.c_str(), true);

    CValueMap target;
    target.SetEntry("a", new CValueLong(100));
    target.SetEntry("keep", new CValueLong(7));
    target.SetEntry("sub/y", new CValueLong(20));
    CValue* result = DeserializeFile(new CBinarySerializer(), file.c_str(), true, &target);
    // The result is the target itself and no new object. Here it is on the stack, so the result
    // must not be deleted as one read without a target is.
    EXPECT_EQ(result, &target);
    EXPECT_EQ(target.EntryLong("a"), 1);
    EXPECT_EQ(target.EntryLong("keep"), 7);
    EXPECT_EQ(target.EntryLong("sub/x"), 10);
    EXPECT_EQ(target.EntryLong("sub/y"), 20);

    // A failing read leaves the target as it was.
    telvtest::WriteFile(file, "\x01\x02\x03");
    EXPECT_TELV_THROW(DeserializeFile(new CBinarySerializer(), file.c_str(), true, &target), Io,
                      "Could not deserialize contents of file '" + file +
                          "'!\nCorrupt Data: ReadData() exceeds data boundaries!");
    // The three entries are a, keep and sub; x and y are inside sub and don't count here.
    EXPECT_EQ(target.Size(), 3u);

    // Strings and streams with a target.
    CBinarySerializer binary;
    CBuffer bytes;
    binary.Serialize(&written, bytes);
    // Built with an explicit size, because binary data may hold zero bytes that would otherwise
    // end the string.
    std::istringstream in(std::string(reinterpret_cast<const char*>(bytes.Ptr()), bytes.Size()));
    CValueMap second;
    EXPECT_EQ(DeserializeStream(new CBinarySerializer(), in, &second), &second);
    EXPECT_EQ(second.EntryLong("sub/x"), 10);
}

TEST(SerializeHelpers, StreamsAreReadFromTheirBeginning) {
    std::istringstream in("0123456789");
    // Moves the read position to the middle. All ten characters still arrive, so a caller can't
    // use the position to skip a header.
    in.seekg(5);
    std::unique_ptr<CValue> read(DeserializeStream(new CPieceSerializer(), in));
    EXPECT_EQ(read->String(), "0123456789");

    std::unique_ptr<CValue> text(DeserializeString(new CPieceSerializer(), "hello"));
    EXPECT_EQ(text->String(), "hello");
}

TEST(RawSerializer, WritesTheBareBytesAndReadsThemAsChars) {
    int numbers[3] = {1, -2, 0x01020304};
    CValuePointer<int> pointer(numbers, 3);
    CRawSerializer raw;
    CBuffer bytes;
    EXPECT_TRUE(raw.Serialize(&pointer, bytes));
    ASSERT_EQ(bytes.Size(), 12u);
    // The bytes are compared as they lie in memory: 3 ints of 4 bytes make 12. No byte order is
    // fixed, so raw data written on one machine may read differently on another.
    EXPECT_EQ(std::memcmp(bytes.Ptr(), numbers, 12), 0);

    // Must start as null, since the raw reader refuses to fill a pointer that already has a value.
    CValue* read = nullptr;
    EXPECT_TRUE(raw.Deserialize(bytes.Ptr(), bytes.Size(), read));
    std::unique_ptr<CValue> owned(read);
    // The raw format stores neither type nor count, so three ints come back as 12 chars and the
    // reader has to know what they were. The new value owns its bytes.
    ASSERT_EQ(read->ElementType(), typeid(char));
    EXPECT_TRUE(read->Pointer()->IsOwned());
    EXPECT_EQ(read->Pointer()->Size(), 12u);
    EXPECT_EQ(std::memcmp(read->VoidPointer(), numbers, 12), 0);

    // One byte is one object, zero bytes no value, a null value an empty piece.
    unsigned char one = 0x7F;
    CValue* single = nullptr;
    raw.Deserialize(&one, 1, single);
    std::unique_ptr<CValue> singleOwned(single);
    EXPECT_EQ(single->Pointer()->Size(), 1u);
    CValue* none = nullptr;
    // True means only that the read is complete. With a length of 0 the pointer stays null, so
    // callers must check it before use.
    EXPECT_TRUE(raw.Deserialize(&one, 0, none));
    EXPECT_EQ(none, nullptr);
    // Puts a byte into the buffer first, so that the size of 0 below shows that a null value
    // empties it.
    bytes.Copy(&one, 1, 0);
    EXPECT_TRUE(raw.Serialize(nullptr, bytes));
    EXPECT_EQ(bytes.Size(), 0u);
}

TEST(RawSerializer, RefusalsAndTheFileHelpers) {
    telvtest::TempDir dir;
    CRawSerializer raw;
    CBuffer bytes;
    CValueLong notPointer(5);
    unsigned char data[4] = {9, 8, 7, 6};
    // Any value that is not null will do. The refusal also means that raw data can't be merged
    // into a target.
    CValue* existing = &notPointer;
    std::ostringstream out;
    // The stream row passes a value that is no pointer and still gets the Unimp message, so the
    // stream is refused before the value is looked at.
    telvtest::ExpectExceptionTable({
        {"not a pointer", [&] { raw.Serialize(&notPointer, bytes); },
         {telvtest::ExKind::BadParam, "Input value must be a pointer type!"}},
        {"result not null", [&] { raw.Deserialize(data, 4, existing); },
         {telvtest::ExKind::BadParam, "Value pointer must be NULL!"}},
        {"to a stream", [&] { raw.Serialize(&notPointer, out); },
         {telvtest::ExKind::Unimp, "CRawSerializer does not support serialize to stream!"}},
    });

    CValuePointer<unsigned char> pointer(data, 4);
    const std::string file = dir.File("raw.bin");
    SerializeFile(new CRawSerializer(), &pointer, file.c_str(), true);
    EXPECT_EQ(telvtest::ReadFile(file), std::string("\x09\x08\x07\x06", 4));
    std::unique_ptr<CValue> read(DeserializeFile(new CRawSerializer(), file.c_str(), true));
    EXPECT_EQ(read->Pointer()->Size(), 4u);
    EXPECT_EQ(std::memcmp(read->VoidPointer(), data, 4), 0);

    // The helper wraps the failure in an exception of its own, so the serializer's text is looked
    // up at the root.
    EXPECT_EQ(RootWhat([&] { SerializeStream(new CRawSerializer(), &pointer, out, true); }),
              "CRawSerializer does not support serialize to stream!");
}

// A settings file is replaced only once it is written whole: a save killed
// half way, or stopped by a full disk, leaves the old file as it was.
TEST(SerializeHelpers, SerializeFileReplacesTheFileOnlyWhenItIsComplete) {
    telvtest::TempDir dir;
    const std::string file = dir.File("settings.xml");
    CValueMap small;
    small.SetEntry(CValue_Key("kept"), new CValueString("old"));
    SerializeFile(new CXmlSerializer2(false, false), &small, file.c_str(), true);
    // 40000 texts of 18 characters make at least 720000 bytes even without keys and tags, far
    // above the limit of 100000 bytes used below.
    CValueMap large;
    for (int i = 0; i < 40000; ++i)
        large.SetEntry(CValue_Key(("entry " + std::to_string(i)).c_str()), new CValueString("some settings text"));
    // Turns the outcome into text: empty for success, otherwise the message of the root exception.
    const auto save = [&](const std::string& path) {
        const std::string what =
            RootWhat([&] { SerializeFile(new CXmlSerializer2(false, false), &large, path.c_str(), true); });
        return what == "<nothing thrown>" ? std::string() : what;
    };
    telvtest::ExpectKilledSavesKeepTheOldFile(file, [&] { return save(file); });

    // Writes the small map again so that the next part starts from known content, and keeps its
    // bytes for the comparisons below.
    SerializeFile(new CXmlSerializer2(false, false), &small, file.c_str(), true);
    const std::string old = telvtest::ReadFile(file);
    {
        // The limit holds only inside this block, so the later steps can write files of any size
        // again.
        telvtest::ScopedFileSizeLimit limit(100000);
        // The message names the file the caller asked for, together with the system's reason.
        EXPECT_EQ(save(file), "Error writing file '" + file + "' (File too large)!");
    }
    EXPECT_EQ(telvtest::ReadFile(file), old);
    // The failed save must leave no partly written file beside the old one.
    EXPECT_EQ(telvtest::NamesIn(dir.Path()), std::vector<std::string>{"settings.xml"});
    telvtest::SmallDisk disk;
    // Comes after the part with the size limit, so that part still runs where no small disk can be
    // mounted.
    if (!disk.Mounted()) GTEST_SKIP() << "full tmpfs: " << disk.Reason();
    const std::string onDisk = disk.File("settings.xml");
    // The old file has to be written before the disk is filled, while there is still room for it.
    telvtest::WriteFile(onDisk, old);
    disk.Fill(8192);
    EXPECT_EQ(save(onDisk), "Error writing file '" + onDisk + "' (No space left on device)!");
    disk.Unfill();
    EXPECT_EQ(telvtest::ReadFile(onDisk), old);
    EXPECT_EQ(telvtest::NamesIn(disk.Path()), std::vector<std::string>{"settings.xml"});
}
