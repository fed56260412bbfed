// Bytes taken from a file's mapping: the bytes themselves, a file that
// does not hold them, a file cut by someone else while they are used (a
// bus error inside the use, or a cut inside the last page without one), two
// threads of which one is cut, and bus errors outside any use, which end
// the process or reach the handler installed before, as they did.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "korlib2image/ImageIO/MappedBytes.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using Impl::EnMapped;

// (A named namespace: the test files are compiled in batches.)
namespace mappedbytes {
namespace {

constexpr std::size_t c_fileBytes = 3 << 20;

std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 11);
    return s;
}

// What a use does with the bytes: sums them, after cutting the file (by
// another descriptor, as another program would) to `cutTo` bytes, or not.
struct StUse {
    std::string path;
    long cutTo = -1;
    std::uint64_t n = 0, sum = 0;
};

void SumBytes(const unsigned char* bytes, void* arg) {
    auto& use = *static_cast<StUse*>(arg);
    if (use.cutTo >= 0) (void)::truncate(use.path.c_str(), use.cutTo);
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < use.n; ++i) sum += bytes[i] * (i % 251 + 1);
    use.sum = sum;
}

std::uint64_t Sum(const std::string& s, std::size_t from, std::size_t n) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(s[from + i]) * (i % 251 + 1);
    return sum;
}

TEST(MappedBytes, BytesComeFromTheFileAndAFileWithoutThemFails) {
    telvtest::TempDir dir;
    const std::string path = dir.File("bytes.bin"), bytes = Pattern(c_fileBytes);
    telvtest::WriteFile(path, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct StCase {
        std::uint64_t offset, n;
        EnMapped result;
    } const cases[] = {
        {0, c_fileBytes, EnMapped::Done},
        {4099, c_fileBytes - 4099, EnMapped::Done},          // from inside a page to the end
        {123457, 777777, EnMapped::Done},
        {c_fileBytes - 1, 1, EnMapped::Done},
        {c_fileBytes - 10, 11, EnMapped::Cut},               // one byte past the end, in the last page
        {c_fileBytes + 4096, 10, EnMapped::Cut},
        {1, UINT64_MAX, EnMapped::Cut},
        {5, 0, EnMapped::Unavailable},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + ", " + std::to_string(c.n) + " bytes");
        StUse use{path, -1, c.n};
        EXPECT_EQ(Impl::WithMappedBytes(fd, c.offset, c.n, &SumBytes, &use), c.result);
        if (c.result == EnMapped::Done) {
            EXPECT_EQ(use.sum, Sum(bytes, c.offset, c.n));
        }
    }
    ::close(fd);
    // A pipe cannot be mapped: the caller reads it otherwise.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    StUse use{path, -1, 10};
    EXPECT_EQ(Impl::WithMappedBytes(pipe[0], 0, 10, &SumBytes, &use), EnMapped::Unavailable);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

TEST(MappedBytes, AFileCutWhileItsBytesAreUsedFails) {
    telvtest::TempDir dir;
    const std::string bytes = Pattern(c_fileBytes);
    // Cut to nothing and to a page (bus errors on the lost pages), and inside
    // the last page the use reads (zeros, no bus error).
    for (const long cutTo : {0L, 4096L, static_cast<long>(c_fileBytes) - 5}) {
        SCOPED_TRACE("cut to " + std::to_string(cutTo));
        const std::string path = dir.File("cut" + std::to_string(cutTo) + ".bin");
        telvtest::WriteFile(path, bytes);
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        StUse use{path, cutTo, c_fileBytes};
        EXPECT_EQ(Impl::WithMappedBytes(fd, 0, c_fileBytes, &SumBytes, &use), EnMapped::Cut);
        // The next use of a file that holds the bytes goes through.
        StUse whole{path, -1, static_cast<std::uint64_t>(cutTo)};
        EXPECT_EQ(Impl::WithMappedBytes(fd, 0, whole.n, &SumBytes, &whole), cutTo > 0 ? EnMapped::Done
                                                                                         : EnMapped::Unavailable);
        ::close(fd);
    }
}

TEST(MappedBytes, AThreadWhoseFileIsCutFailsAndTheOtherGoesOn) {
    telvtest::TempDir dir;
    const std::string bytes = Pattern(c_fileBytes);
    std::vector<std::string> paths;
    for (int t = 0; t < 2; ++t) {
        paths.push_back(dir.File("thread" + std::to_string(t) + ".bin"));
        telvtest::WriteFile(paths.back(), bytes);
    }
    EnMapped results[2] = {EnMapped::Unavailable, EnMapped::Unavailable};
    std::uint64_t sums[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                telvtest::WriteFile(paths[t], bytes);
                const int fd = ::open(paths[t].c_str(), O_RDONLY);
                StUse use{paths[t], t == 0 ? 0 : -1, c_fileBytes};
                results[t] = Impl::WithMappedBytes(fd, 0, c_fileBytes, &SumBytes, &use);
                sums[t] = use.sum;
                ::close(fd);
                if (results[t] != (t == 0 ? EnMapped::Cut : EnMapped::Done)) return;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(results[0], EnMapped::Cut);
    EXPECT_EQ(results[1], EnMapped::Done);
    EXPECT_EQ(sums[1], Sum(bytes, 0, c_fileBytes));
}

// What a use does before it sums the bytes: sets the file's modification
// time (by its name, as a program that rewrites the file gives it its time).
struct StRetimedUse {
    StUse sum;
    timespec modified{};
};

void RetimeAndSum(const unsigned char* bytes, void* arg) {
    auto& use = *static_cast<StRetimedUse*>(arg);
    const timespec times[2] = {{0, UTIME_OMIT}, use.modified};
    (void)::utimensat(AT_FDCWD, use.sum.path.c_str(), times, 0);
    SumBytes(bytes, &use.sum);
}

// A file rewritten while its bytes are used, with the size it had: its
// modification time differs, in the same second only by its nanoseconds
// (two writes within one second), and the use fails; a use that leaves
// the time as it was goes through.
TEST(MappedBytes, AFileRetimedWhileItsBytesAreUsedFailsToTheNanosecond) {
    telvtest::TempDir dir;
    const std::string path = dir.File("retimed.bin"), bytes = Pattern(1 << 16);
    telvtest::WriteFile(path, bytes);
    const timespec before = {1700000000, 100000000};
    const struct {
        const char* name;
        timespec during;
        EnMapped result;
    } cases[] = {
        {"the same time", before, EnMapped::Done},
        {"the same second, other nanoseconds", {before.tv_sec, before.tv_nsec + 1}, EnMapped::Cut},
        {"the same nanoseconds, another second", {before.tv_sec + 1, before.tv_nsec}, EnMapped::Cut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const timespec times[2] = {{0, UTIME_OMIT}, before};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        if (st.st_mtim.tv_nsec != before.tv_nsec) GTEST_SKIP() << "the file system keeps no nanoseconds";
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        StRetimedUse use{{path, -1, bytes.size()}, c.during};
        EXPECT_EQ(Impl::WithMappedBytes(fd, 0, bytes.size(), &RetimeAndSum, &use), c.result);
        if (c.result == EnMapped::Done) {
            EXPECT_EQ(use.sum.sum, Sum(bytes, 0, bytes.size()));
        }
        ::close(fd);
    }
}

// How a bus error ends the process where no guard takes it: killed by the
// signal, or under a sanitizer by its report and exit (its handler came
// first).
bool EndedByBusError(int status) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // (AddressSanitizer exits with 1, ThreadSanitizer with 66.)
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 1 || WEXITSTATUS(status) == 66)) return true;
#endif
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

// Touches a mapping of a file cut to nothing, outside any use.
void TouchCutMapping(const std::string& path) {
    telvtest::WriteFile(path, Pattern(1 << 16));
    const int fd = ::open(path.c_str(), O_RDONLY);
    StUse use{path, -1, 100};
    // (The guard's handler is in place from here on.)
    if (Impl::WithMappedBytes(fd, 0, 100, &SumBytes, &use) != EnMapped::Done) _exit(3);
    auto* map = static_cast<volatile unsigned char*>(::mmap(nullptr, 1 << 16, PROT_READ, MAP_PRIVATE, fd, 0));
    if (map == MAP_FAILED) _exit(4);
    if (::truncate(path.c_str(), 0) != 0) _exit(5);
    // The process ends here without its destructors (a death test's child
    // makes a temporary folder of its own): the file and its folder go now,
    // the mapping stays, cut to nothing.
    ::unlink(path.c_str());
    ::rmdir(std::filesystem::path(path).parent_path().c_str());
    (void)map[8192];
    _exit(6);
}

extern "C" void ExitSeven(int) { _exit(7); }

TEST(MappedBytesDeathTest, BusErrorsOutsideAUseGoWhereTheyWentBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    telvtest::TempDir dir;
    const std::string path = dir.File("outside.bin");
    EXPECT_EXIT(TouchCutMapping(path), EndedByBusError, "");
    EXPECT_EXIT(
        {
            struct sigaction before {};
            before.sa_handler = &ExitSeven;
            sigemptyset(&before.sa_mask);
            sigaction(SIGBUS, &before, nullptr);
            TouchCutMapping(path);
        },
        testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace mappedbytes
