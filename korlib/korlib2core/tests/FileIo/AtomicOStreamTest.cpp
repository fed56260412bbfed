// The stream form of replacing a file: what is written reaches the target
// only at Close, every write failure is kept with its reason and leaves the
// old file as it was, and targets that are no regular file are refused
// before anything is opened.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CAtomicOStream.h"
#include "korlib2core/System/CException.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/FullDisk.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::NamesIn;
using telvtest::ReadFile;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

// Writes `lines` numbered lines of 50 bytes (many buffers' worth for large
// counts) and closes; the error text, or "" when the file was replaced.
std::string WriteLines(const std::string& path, int lines) {
    CAtomicOStream out(path);
    if (!out.is_open()) return out.Error();
    for (int i = 0; i < lines; ++i) out << "line " << i << std::string(40, '.') << '\n';
    return out.Close() ? std::string() : out.Error();
}

}  // namespace

TEST(AtomicOStream, WritesSeeksAndReplacesOnlyAtClose) {
    TempDir dir;
    const std::string target = dir.File("t.txt");
    WriteFile(target, "old");
    {
        CAtomicOStream out(target);
        ASSERT_TRUE(out.is_open()) << out.Error();
        out << "header" << 42;
        out.write(std::string(80000, 'y').data(), 80000);  // larger than the buffer
        EXPECT_EQ(static_cast<long long>(out.tellp()), 80008);
        out.seekp(0);
        out << "H";
        out.seekp(0, std::ios::end);
        out << "!";
        EXPECT_EQ(ReadFile(target), "old");
        // Destroyed without Close: dropped.
    }
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"t.txt"});

    CAtomicOStream out(target);
    out << "Header" << 42 << '\n';
    EXPECT_TRUE(out.Close()) << out.Error();
    EXPECT_TRUE(out.Close()) << "a second Close answers as the first";
    EXPECT_EQ(ReadFile(target), "Header42\n");
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"t.txt"});
}

TEST(AtomicOStream, RefusesTargetsThatAreNoRegularFileWithoutOpeningThem) {
    TempDir dir;
    const std::string fifo = dir.File("fifo.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.File("folder.csv"));
    const struct {
        std::string path, error;
    } cases[] = {
        {fifo, "Could not open file '" + fifo + "': not a regular file!"},
        {dir.File("folder.csv"), "Could not open file '" + dir.File("folder.csv") + "': not a regular file!"},
        {"/dev/null", "Could not open file '/dev/null': not a regular file!"},
        {dir.File("no/such.csv"), "Could not open file '" + dir.File("no/such.csv") + "' (No such file or directory)!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A FIFO opened for writing would wait for a reader for ever.
        const auto written = telvtest::WithinTime([path = c.path] { return WriteLines(path, 1); });
        ASSERT_TRUE(written.has_value()) << "hangs";
        EXPECT_EQ(*written, c.error);
        CAtomicOStream out(c.path);
        EXPECT_FALSE(out.is_open());
        EXPECT_TRUE(out.bad());
        EXPECT_TELV_THROW(out.Commit(), Io, c.error);
    }
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"fifo.csv", "folder.csv"}));

    // Asked to, devices are written as they are; a FIFO is still refused.
    const auto inPlace = [](const std::string& path) {
        CAtomicOStream out(path, CAtomicOStream::c_writeDevicesInPlace);
        out << std::string(100000, 'x');
        return out.Close() ? std::string("written") : out.Error();
    };
    EXPECT_EQ(inPlace("/dev/null"), "written");
    if (std::ifstream("/dev/full").good()) {
        EXPECT_EQ(inPlace("/dev/full"), "Error writing file '/dev/full' (No space left on device)!");
    }
    const auto written = telvtest::WithinTime([=] { return inPlace(fifo); });
    ASSERT_TRUE(written.has_value()) << "hangs";
    EXPECT_EQ(*written, "Could not open file '" + fifo + "': not a regular file!");
}

// A full disk, on a tmpfs of 1 MiB where the test may mount one, and
// through the file size limit everywhere.
TEST(AtomicOStream, AFullDiskIsReportedAndLeavesTheOldFile) {
    {
        telvtest::SmallDisk disk;
        if (disk.Mounted()) {
            const std::string target = disk.File("t.txt");
            WriteFile(target, "old");
            disk.Fill(8192);
            EXPECT_EQ(WriteLines(target, 8000), "Error writing file '" + target + "' (No space left on device)!");
            EXPECT_EQ(ReadFile(target), "old");
            disk.Unfill();
            EXPECT_EQ(NamesIn(disk.Path()), std::vector<std::string>{"t.txt"});
            EXPECT_EQ(WriteLines(target, 8000), "") << "room again";
            std::string expected;
            for (int i = 0; i < 8000; ++i) expected += "line " + std::to_string(i) + std::string(40, '.') + '\n';
            EXPECT_TRUE(ReadFile(target) == expected);
        } else {
            std::cout << "[ SKIPPED  ] tmpfs part: " << disk.Reason() << std::endl;
        }
    }
    TempDir dir;
    const std::string target = dir.File("t.txt");
    WriteFile(target, "old");
    const std::string report = telvtest::ReportOfChild([&] {
        struct rlimit limit {100000, 100000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
        return WriteLines(target, 8000);
    });
    EXPECT_EQ(report, "Error writing file '" + target + "' (File too large)!");
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"t.txt"});
}
