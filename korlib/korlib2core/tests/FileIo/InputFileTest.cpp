// The readers of value and graph files on files that must not stop the
// program or the user: files larger than the memory, files whose first bytes
// are no document, and a FIFO that takes the file's name while it is opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/PGraphHelpers.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CBinarySerializer.h"
#include "korlib2core/Value/CConfigSerializer.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CTextSerializer.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/FileRaces.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::ExKind;

namespace {

struct StReader {
    const char* name;
    std::function<void(const std::string&)> read;
    std::string cannotOpen;  // the reader's message for a file it cannot open; %1 the name
    std::string cannotRead;  // ... for a file it cannot read whole
    std::string document;    // a small document of the format
    // Whether a refusal for the file's size adds its cause to cannotRead.
    bool givesSizeCause;
    // A text format: every byte of the head tells (a zero byte is none of
    // its), not only the first.
    bool text = false;
    // The first bytes of a large file that is a document as far as its head
    // shows.
    std::string LargeHead() const {
        return text ? document + std::string(CInputFile::c_nHeadBytes, ' ') : document.substr(0, 8);
    }
};

std::string Named(std::string message, const std::string& name) {
    if (const auto at = message.find("%1"); at != std::string::npos) message.replace(at, 2, name);
    return message;
}

std::vector<StReader> Readers(CPGraph& graph) {
    const std::string xml = "<config><long id=\"a\">1</long></config>";
    return {
        {"DeserializeFile, XML", [](const std::string& n) { delete DeserializeFile(new CXmlSerializer2(), n.c_str(), true); },
         "Could not open file '%1'.", "Reading from file '%1' failed!", xml, true},
        // The map {"a": 1}.
        {"DeserializeFile, binary",
         [](const std::string& n) { delete DeserializeFile(new CBinarySerializer(), n.c_str(), true); },
         "Could not open file '%1'.", "Reading from file '%1' failed!",
         std::string("\xBB\xAA\xAD\x93\x01\0\0\0\x01\0\0\0a\x68\xA9\x97\x3B\x01\0\0\0", 21), true},
        {"DeserializeFile, text", [](const std::string& n) { delete DeserializeFile(new CTextSerializer(), n.c_str(), true); },
         "Could not open file '%1'.", "Reading from file '%1' failed!", "[a]\nb = 1\n", true, true},
        {"DeserializeFile, configuration",
         [](const std::string& n) { delete DeserializeFile(new CConfigSerializer(), n.c_str(), true); },
         "Could not open file '%1'.", "Reading from file '%1' failed!", "[a]\nb 1\n", true, true},
        {"CXmlSerializer2::DeserializeFile", [](const std::string& n) { delete CXmlSerializer2::DeserializeFile(n.c_str()); },
         "Could not open file '%1'!", "Could not open file '%1'!", xml, true},
        {"CTextSerializer::DeserializeFile", [](const std::string& n) { delete CTextSerializer::DeserializeFile(n.c_str()); },
         "Could not open file!", "Could not open file!", "[a]\nb=1\n", true, true},
        {"graph file", [&graph](const std::string& n) { Impl::DeserializeAsCPGraph(graph, n.c_str()); },
         "Could not open file \"%1\" for reading.", "Could not open file \"%1\" for reading.",
         "<graph><stack_in>3</stack_in><stack_out>3</stack_out></graph>", true},
    };
}

// The reader's call, its duration and the bytes it read.
struct StTimedRead {
    telvtest::ThrownEx thrown;
    double seconds = 0;
    std::uint64_t bytesRead = 0;
};

StTimedRead TimedRead(const StReader& reader, const std::string& file) {
    StTimedRead result;
    const std::uint64_t before = telvtest::BytesReadByProcess();
    const auto start = std::chrono::steady_clock::now();
    result.thrown = telvtest::Capture([&] { reader.read(file); });
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.bytesRead = telvtest::BytesReadByProcess() - before;
    return result;
}

constexpr std::uint64_t c_nMiB = std::uint64_t(1) << 20;

// A format whose reading runs out of memory, as a large tree does.
class COutOfMemorySerializer : public CSerializer {
public:
    using CSerializer::Deserialize;
    using CSerializer::Serialize;
    bool Serialize(const CValue*, CBuffer&) override { return true; }
    bool Deserialize(unsigned char*, std::size_t, CValue*&) override { throw std::bad_alloc(); }
};

}  // namespace

// A file larger than the memory of the machine (sparse: no room on the disk)
// that starts like a document: every reader gives its own error at once,
// without trying to take memory for it (std::bad_alloc used to end the
// workbench) and without reading it; the error says that the file is too
// large for the memory, and how much there is.
TEST(InputFile, FilesBeyondTheMemoryAreRefusedWithTheReadersOwnError) {
    telvtest::TempDir dir;
    CPGraph graph(4);
    const std::string file = dir.File("huge");
    const std::regex cause(" \\(the file is larger than the memory available: [1-9][0-9]* bytes\\)");
    for (const StReader& reader : Readers(graph)) {
        SCOPED_TRACE(reader.name);
        telvtest::MakeSparseFile(file, telvtest::SizeBeyondMemory(), reader.LargeHead());
        const StTimedRead run = TimedRead(reader, file);
        EXPECT_TRUE(run.thrown.family) << run.thrown.other;
        EXPECT_EQ(run.thrown.kind, ExKind::Io);
        const std::string refused = Named(reader.cannotRead, file);
        if (reader.givesSizeCause) {
            EXPECT_EQ(run.thrown.what.substr(0, refused.size()), refused);
            EXPECT_TRUE(std::regex_match(run.thrown.what.substr(std::min(refused.size(), run.thrown.what.size())), cause))
                << run.thrown.what;
        } else {
            EXPECT_EQ(run.thrown.what, refused);
        }
        EXPECT_LT(run.seconds, 5.0);
        EXPECT_LT(run.bytesRead, c_nMiB);
    }
}

// 3 GiB of zeros fit in the memory but are no document: the readers refuse
// them by their first bytes, with the error that a short file of zeros gets,
// instead of reading all of them first (the text formats read them whole,
// for seconds, and took them for a text).
TEST(InputFile, AFileOfZerosIsRefusedByItsFirstBytes) {
    telvtest::TempDir dir;
    CPGraph graph(4);
    const std::string file = dir.File("zeros");
    for (const StReader& reader : Readers(graph)) {
        SCOPED_TRACE(reader.name);
        telvtest::MakeSparseFile(file, 64);
        const telvtest::ThrownEx shortFile = telvtest::Capture([&] { reader.read(file); });
        ASSERT_TRUE(shortFile.family) << shortFile.other;

        telvtest::MakeSparseFile(file, std::uint64_t(3) << 30);
        const StTimedRead run = TimedRead(reader, file);
        EXPECT_TRUE(run.thrown.family) << run.thrown.other;
        EXPECT_EQ(run.thrown.kind, shortFile.kind);
        EXPECT_EQ(run.thrown.what, shortFile.what);
        EXPECT_LT(run.bytesRead, c_nMiB);
        EXPECT_LT(run.seconds, 5.0);
    }
}

// A FIFO renamed over the name between a check of the name and the open used
// to block the reader (and the GUI thread) for ever. Now each read gets
// either the document or the reader's "cannot open" error.
TEST(InputFile, AFifoSwappedInWhileTheFileIsOpenedNeverBlocksTheReader) {
    telvtest::TempDir dir;
    CPGraph graph(4);
    const std::string file = dir.File("swapped");
    for (const StReader& reader : Readers(graph)) {
        SCOPED_TRACE(reader.name);
        const std::string refused = Named(reader.cannotOpen, file);
        const telvtest::StFifoSwapRun run = telvtest::ReadWhileFifoSwapped(file, reader.document, [&] {
            const telvtest::ThrownEx thrown = telvtest::Capture([&] { reader.read(file); });
            if (!thrown.thrown) return std::string("read");
            return thrown.what == refused ? std::string("refused") : thrown.what + thrown.other;
        });
        EXPECT_FALSE(run.blocked) << "a read blocked on the FIFO";
        EXPECT_EQ(run.reads, 300);
        EXPECT_GE(run.swaps, run.reads);
        for (const std::string& outcome : run.outcomes)
            EXPECT_TRUE(outcome == "read" || outcome == "refused") << outcome;
    }
}

// Memory that runs out while the tree of a file is built is the reader's
// failure, not the program's end.
TEST(InputFile, MemoryRunningOutWhileAFileIsReadIsTheReadersError) {
    telvtest::TempDir dir;
    const std::string file = dir.File("tree");
    telvtest::WriteFile(file, "bytes");
    const telvtest::ThrownEx thrown =
        telvtest::Capture([&] { delete DeserializeFile(new COutOfMemorySerializer(), file.c_str(), true); });
    EXPECT_TRUE(thrown.family) << thrown.other;
    EXPECT_EQ(thrown.kind, ExKind::Io);
    EXPECT_EQ(thrown.what, "Could not deserialize contents of file '" + file + "'!");
}

// One object read again: a refusal for size is the last read's only. A read
// refused for the memory, then the same file read once the memory is there,
// then a read that fails for another cause (the file cut after it was
// opened): the later failure is no refusal for size and its message gets no
// cause.
TEST(InputFile, ARefusalForSizeIsForgottenByTheNextRead) {
    telvtest::TempDir dir;
    const std::string path = dir.File("again");
    const std::uint64_t size = 4 * c_nMiB;
    telvtest::MakeSparseFile(path, size, "head");
    CInputFile file(path.c_str());
    ASSERT_TRUE(file.IsOpen());
    const std::string message = "Reading from file 'again' failed!";
    struct StRead {
        const char* what;
        std::uint64_t availableKiB;
        std::uint64_t cutTo;  // the file's length before the read (0: as it is)
        bool given, refusedForSize;
    };
    const StRead reads[] = {
        {"less memory than the file", 1024, 0, false, true},
        {"enough memory", 1 << 30, 0, true, false},
        {"the file cut after its open", 1 << 30, 1024, false, false},
    };
    for (const StRead& r : reads) {
        SCOPED_TRACE(r.what);
        const std::uint64_t before = CInputFile::SetAvailableKiBForTest(r.availableKiB);
        if (r.cutTo != 0) telvtest::MakeSparseFile(path, r.cutTo, "head");
        const std::unique_ptr<CReadOnceBuffer> bytes = file.ReadWhole();
        CInputFile::SetAvailableKiBForTest(before);
        EXPECT_EQ(bytes != nullptr, r.given);
        EXPECT_EQ(file.RefusedForSize(), r.refusedForSize);
        if (r.refusedForSize)
            EXPECT_EQ(file.ReadFailure(message),
                      message + " (the file is larger than the memory available: 1048576 bytes)");
        else
            EXPECT_EQ(file.ReadFailure(message), message);
    }
}

// What the name leads to when the one open was made: a FIFO or a folder is
// refused with the readers' message, and a reader handed the descriptor
// reads the file that was checked even once another file takes the name (in
// blocking mode, as a plain open gives it).
TEST(InputFile, TheOpenedFileIsWhatIsChecked) {
    telvtest::TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, dir.Path()}) {
        SCOPED_TRACE(path);
        const CInputFile file(path.c_str());
        EXPECT_FALSE(file.IsOpen());
        EXPECT_TRUE(file.NotRegular());
        EXPECT_EQ(file.Descriptor(), -1);
        const telvtest::ThrownEx thrown = telvtest::Capture([&] { file.RequireRegular(path.c_str(), "TELV::Test"); });
        EXPECT_EQ(thrown.kind, ExKind::Io);
        EXPECT_EQ(thrown.what, "Could not open file '" + path + "': not a regular file!");
    }
    const CInputFile nowhere(dir.File("none").c_str());
    EXPECT_FALSE(nowhere.IsOpen());
    EXPECT_FALSE(nowhere.NotRegular());

    const std::string path = dir.File("file");
    telvtest::WriteFile(path, "first");
    CInputFile file(path.c_str());
    ASSERT_TRUE(file.IsOpen());
    EXPECT_FALSE(file.NotRegular());
    // The open that must not block on a FIFO leaves a file that blocks as
    // any other: a library handed the descriptor never sees EAGAIN. Read
    // only, and not passed on to programs the process starts.
    const int flags = ::fcntl(file.Descriptor(), F_GETFL);
    ASSERT_GE(flags, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    EXPECT_NE(::fcntl(file.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NO_THROW(file.RequireRegular(path.c_str(), "TELV::Test"));
    telvtest::WriteFile(path + ".new", "second!");
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
    char bytes[8] = {};
    EXPECT_EQ(::pread(file.Descriptor(), bytes, sizeof bytes, 0), 5);
    EXPECT_STREQ(bytes, "first");
    EXPECT_EQ(file.Size(), 5u);
}
