// Where CInputFile decides: the memory check at the bytes the system has
// available (a small figure put in the system's place, and an ordinary large
// file with the system's own figure), and files that shrink between the open
// and the read, which end the read early instead of holding it for ever.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/FileIo/CReadOnceBuffer.h"
#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/PGraphHelpers.h"
#include "korlib2core/System/CSystemInfo.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CConfigSerializer.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "../RuntimeTestUtil.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/FileRaces.h"
#include "telvtest/TestUtil.h"

namespace inputfilelimitstest {

using namespace TELV;

namespace {

constexpr std::uint64_t c_nLimitMiB = std::uint64_t(1) << 20;

// The available memory (KiB, as the system reports it) that the memory check
// takes for the object's lifetime.
class CAvailableMemoryForTest {
public:
    explicit CAvailableMemoryForTest(std::uint64_t kib) : m_nBefore(CInputFile::SetAvailableKiBForTest(kib)) {}
    ~CAvailableMemoryForTest() { CInputFile::SetAvailableKiBForTest(m_nBefore); }
    CAvailableMemoryForTest(const CAvailableMemoryForTest&) = delete;
    CAvailableMemoryForTest& operator=(const CAvailableMemoryForTest&) = delete;

private:
    std::uint64_t m_nBefore;
};

// A small graph document; the zeros a sparse file adds after it end its text.
const char* const c_szLimitGraph =
    "<graph><stack_in>0</stack_in><stack_out>0</stack_out>"
    "<node id=\"0\" plugin=\"korlib2core::SimpleIncrement\"><stack_in>0</stack_in></node></graph>";

// What a read of a whole file gave.
struct StWholeRead {
    bool read = false;
    std::uint64_t length = 0;
    std::string head;      // the first bytes of the buffer (up to 16)
    bool endsInNul = false;
    std::string failure;   // ReadFailure("failed!") when nothing was read
};

StWholeRead ReadWholeOf(const std::string& path, std::uint64_t alongside = 0) {
    StWholeRead result;
    CInputFile file(path.c_str());
    if (!file.IsOpen()) return result;
    std::unique_ptr<CReadOnceBuffer> bytes = file.ReadWhole(alongside);
    if (!bytes) {
        EXPECT_EQ(file.RefusedForSize(), file.ReadFailure("failed!") != "failed!");
        result.failure = file.ReadFailure("failed!");
        return result;
    }
    EXPECT_FALSE(file.RefusedForSize());
    result.read = true;
    result.length = bytes->Length();
    const std::size_t shown = bytes->Length() < 16 ? bytes->Length() : 16;
    result.head.assign(reinterpret_cast<const char*>(bytes->Data()), shown);
    result.endsInNul = bytes->Data()[bytes->Length()] == 0;
    return result;
}

class InputFileLimits : public telvtest::CoreTest {
protected:
    void SetUp() override { KorInit(0); }
};

}  // namespace

// The check takes the system's figure as KiB: with 16 MiB available a buffer
// one byte short of them fits and one of all of them does not; a file whose
// buffer (its bytes and a NUL) is one byte short is read whole, one byte more
// is refused without being read; and the graph reader reads or refuses the
// same files.
TEST_F(InputFileLimits, TheMemoryCheckDecidesAtTheAvailableBytes) {
    const std::uint64_t kib = 16 * 1024;
    const std::uint64_t limit = kib * 1024;
    CAvailableMemoryForTest available(kib);

    struct StCase {
        std::uint64_t bytes;
        bool fits;
    };
    for (const StCase& c : std::vector<StCase>{{1, true},
                                               {CReadOnceBuffer::c_nReleaseStep - 1, true},
                                               {CReadOnceBuffer::c_nReleaseStep, true},
                                               {limit / 2, true},
                                               {limit - 1, true},
                                               {limit, false},
                                               {limit + 1, false},
                                               {limit * 1024, false},
                                               {UINT64_MAX, false}})
        EXPECT_EQ(CInputFile::FitsInMemory(c.bytes), c.fits) << c.bytes << " bytes";
    // Above the figure a system could report, every buffer fits.
    {
        CAvailableMemoryForTest all(UINT64_MAX / 512);
        EXPECT_TRUE(CInputFile::FitsInMemory(UINT64_MAX - 1));
    }

    EXPECT_EQ(CInputFile::AvailableMemory(), limit);

    telvtest::TempDir dir;
    const std::string file = dir.File("limit");
    const std::string tooLarge = "failed! (the file is larger than the memory available: 16777216 bytes)";
    for (const std::uint64_t size : {limit - 2, limit - 1, limit}) {
        SCOPED_TRACE(size);
        telvtest::MakeSparseFile(file, size, "abc");
        const StWholeRead whole = ReadWholeOf(file);
        EXPECT_EQ(whole.read, size == limit - 2);
        if (whole.read) {
            EXPECT_EQ(whole.length, size);
            EXPECT_EQ(whole.head, std::string("abc") + std::string(13, '\0'));
            EXPECT_TRUE(whole.endsInNul);
        } else {
            EXPECT_EQ(whole.failure, tooLarge);
        }
        // What the reader takes besides the buffer is asked for with it.
        for (const std::uint64_t alongside : {std::uint64_t(0), std::uint64_t(1), limit - size - 2, limit - size - 1,
                                              limit, UINT64_MAX - 1, UINT64_MAX}) {
            if (size + 1 > limit) break;
            const bool fits = alongside < limit && size + 1 + alongside < limit;
            const StWholeRead with = ReadWholeOf(file, alongside);
            EXPECT_EQ(with.read, fits) << alongside << " bytes alongside";
            if (!fits) {
                EXPECT_EQ(with.failure, tooLarge) << alongside << " bytes alongside";
            }
        }

        telvtest::MakeSparseFile(file, size, c_szLimitGraph);
        CPGraph graph(4);
        const telvtest::ThrownEx thrown = telvtest::Capture([&] { Impl::DeserializeAsCPGraph(graph, file.c_str()); });
        if (size == limit - 2) {
            EXPECT_FALSE(thrown.thrown) << thrown.what << thrown.other;
            EXPECT_EQ(graph.NodeCount(), 1u);
        } else {
            EXPECT_TRUE(thrown.family) << thrown.other;
            EXPECT_EQ(thrown.kind, telvtest::ExKind::Io);
            EXPECT_EQ(graph.NodeCount(), 0u);
        }
    }
}

// An ordinary large file, with the memory the system reports: 256 MiB (sparse)
// are read whole, by CInputFile and by the graph reader. Taking the report's
// KiB as bytes refused every file above a few tens of MB.
TEST_F(InputFileLimits, AFileOfAFewHundredMegabytesIsReadWhole) {
    const std::uint64_t size = std::uint64_t(256) * c_nLimitMiB;
    const std::uint64_t availableBytes = CSystemInfo::Obj().QueryFreeMem() * 1024;
    if (availableBytes < 4 * size)
        GTEST_SKIP() << "the machine has " << availableBytes / c_nLimitMiB << " MiB available, too few for "
                     << size / c_nLimitMiB << " MiB";
    telvtest::TempDir dir;
    const std::string file = dir.File("large");
    telvtest::MakeSparseFile(file, size, c_szLimitGraph);

    const StWholeRead whole = ReadWholeOf(file);
    ASSERT_TRUE(whole.read);
    EXPECT_EQ(whole.length, size);
    EXPECT_EQ(whole.head, std::string(c_szLimitGraph, 16));
    EXPECT_TRUE(whole.endsInNul);

    CPGraph graph(4);
    const telvtest::ThrownEx thrown = telvtest::Capture([&] { Impl::DeserializeAsCPGraph(graph, file.c_str()); });
    EXPECT_FALSE(thrown.thrown) << thrown.what << thrown.other;
    EXPECT_EQ(graph.NodeCount(), 1u);
}

namespace {

// What the reads of a file that shrank after the open gave.
struct StShrunkRead {
    bool hung = false;  // a read did not end in time (and ended once the file had its bytes again)
    std::string head;
    bool wholeRead = false;
    std::string failure;  // ReadFailure("failed!"): a short read is no refusal for size
};

// Opens the file of `size` bytes, reads its head before the shrink when
// `headFirst`, lets a thread cut the file to `shrinkTo` bytes, and then reads
// the rest (the head, when not read yet, and the whole file). A read that
// has not ended after 5 s is taken to hang: the file gets its length back
// (zeros) so that it can end, and the answer says so.
StShrunkRead ReadAfterShrink(const std::string& path, std::uint64_t size, std::uint64_t shrinkTo, bool headFirst) {
    telvtest::MakeSparseFile(path, size, std::string(64, 'h'));
    StShrunkRead result;
    CInputFile file(path.c_str());
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), size);
    if (headFirst) result.head = file.Head();
    std::thread cut([&] { EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(shrinkTo)), 0); });
    cut.join();

    std::future<void> reads = std::async(std::launch::async, [&] {
        if (!headFirst) result.head = file.Head();
        result.wholeRead = file.ReadWhole() != nullptr;
        result.failure = file.ReadFailure("failed!");
    });
    if (reads.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        result.hung = true;
        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    }
    reads.get();
    return result;
}

}  // namespace

// A file cut after the open ends at fewer bytes than its size: the reads meet
// the end early (a read of no bytes) and fail, instead of asking for the
// missing bytes for ever. The head read before the cut stays; one read after
// it holds what is still there when that covers the head, nothing otherwise.
TEST_F(InputFileLimits, AFileThatShrinksAfterTheOpenEndsTheReadEarly) {
    telvtest::TempDir dir;
    const std::string path = dir.File("shrinking");
    const std::uint64_t head = CInputFile::c_nHeadBytes;
    struct StCase {
        std::uint64_t size;
        std::uint64_t shrinkTo;
        bool headFirst;
        std::size_t headLength;  // of the head the reads gave
    };
    const std::uint64_t large = 3 * c_nLimitMiB;
    for (const StCase& c : std::vector<StCase>{{100, 0, false, 0},
                                               {100, 50, false, 0},
                                               {100, 99, false, 0},
                                               {100, 99, true, 100},
                                               {head + 1, head, false, head},
                                               {head + 1, head - 1, false, 0},
                                               {large, 0, false, 0},
                                               {large, 1, true, head},
                                               {large, head, false, head},
                                               {large, large / 2, false, head},
                                               {large, large - 1, true, head}}) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes cut to " + std::to_string(c.shrinkTo) +
                     (c.headFirst ? ", head read first" : ""));
        const StShrunkRead run = ReadAfterShrink(path, c.size, c.shrinkTo, c.headFirst);
        EXPECT_FALSE(run.hung) << "a read went on at the end of the file";
        EXPECT_FALSE(run.wholeRead);
        EXPECT_EQ(run.failure, "failed!");
        EXPECT_EQ(run.head.size(), c.headLength);
        if (!run.head.empty()) {
            EXPECT_EQ(run.head.substr(0, 64), std::string(64, 'h'));
        }
    }
}

namespace {

// A reader of value files, the first bytes of a document of its format (the
// rest of the file is zeros) and what the reader takes besides the file's
// bytes, as a multiple of them.
struct StValueReader {
    const char* name;
    std::function<void(const std::string&)> read;
    std::string head;
    std::uint64_t copies;
    std::string tooLarge;     // its refusal for size; %1 the name
    std::string readAndFailed;  // its error once the file was read; empty: none
};

std::string Named(std::string message, const std::string& name) {
    if (const auto at = message.find("%1"); at != std::string::npos) message.replace(at, 2, name);
    return message;
}

}  // namespace

// The text formats copy lines and items while they read: they ask for the
// memory of four copies besides the buffer (a file of a third of the memory
// took twice the file, and the kernel ended the program), the formats read
// in place for the buffer only. On both sides of each limit, with the
// refusal saying what the memory was.
TEST_F(InputFileLimits, EachFormatAsksForTheMemoryItsReadTakes) {
    const std::uint64_t kib = 16 * 1024;
    const std::uint64_t limit = kib * 1024;
    CAvailableMemoryForTest available(kib);
    const std::string cause = " (the file is larger than the memory available: 16777216 bytes)";
    const std::string xml = "<config><long id=\"a\">1</long></config>";
    // The text formats look at every byte of the head: the zeros come after it.
    const std::string blanks(CInputFile::c_nHeadBytes, ' ');
    const std::string zeroInText = "Found a zero byte at position 4102: the data is not text!";
    const std::string cannotDeserialize = "Could not deserialize contents of file '%1'!\n";
    const std::vector<StValueReader> readers{
        {"DeserializeFile, text", [](const std::string& n) { delete DeserializeFile(new CTextSerializer(), n.c_str(), true); },
         "a = 1\n" + blanks, 5, "Reading from file '%1' failed!", cannotDeserialize + zeroInText},
        {"DeserializeFile, configuration",
         [](const std::string& n) { delete DeserializeFile(new CConfigSerializer(), n.c_str(), true); }, "a 1\n" + blanks, 5,
         "Reading from file '%1' failed!",
         cannotDeserialize + "Found a zero byte at position 4100: the data is not a configuration text."},
        {"CTextSerializer::DeserializeFile", [](const std::string& n) { delete CTextSerializer::DeserializeFile(n.c_str()); },
         "a = 1\n" + blanks, 5, "Could not open file!", zeroInText},
        {"DeserializeFile, XML", [](const std::string& n) { delete DeserializeFile(new CXmlSerializer2(), n.c_str(), true); },
         xml, 1, "Reading from file '%1' failed!", ""},
        {"CXmlSerializer2::DeserializeFile", [](const std::string& n) { delete CXmlSerializer2::DeserializeFile(n.c_str()); },
         xml, 1, "Could not open file '%1'!", ""},
    };
    telvtest::TempDir dir;
    const std::string file = dir.File("value");
    for (const StValueReader& reader : readers) {
        // The largest file whose buffer (its bytes and a NUL) and copies fit.
        const std::uint64_t largest = (limit - 2) / reader.copies;
        for (const std::uint64_t size : {largest, largest + 1}) {
            SCOPED_TRACE(std::string(reader.name) + ", " + std::to_string(size) + " bytes");
            telvtest::MakeSparseFile(file, size, reader.head);
            const telvtest::ThrownEx thrown = telvtest::Capture([&] { reader.read(file); });
            if (size == largest) {
                EXPECT_EQ(thrown.what, Named(reader.readAndFailed, file)) << thrown.other;
            } else {
                EXPECT_EQ(thrown.kind, telvtest::ExKind::Io) << thrown.other;
                EXPECT_EQ(thrown.what, Named(reader.tooLarge, file) + cause);
            }
        }
    }
}

}  // namespace inputfilelimitstest
