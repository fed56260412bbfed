// A gathered file ends with the same bytes, and reads the same bytes back,
// as the same calls made on a descriptor directly; appends reach the file
// only when flushed; a failed flush fails every later call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CGatheredFile.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::ReadFile;
using telvtest::TempDir;

namespace {

std::uint64_t SizeOnDisk(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : ~0ull;
}

// The same calls on a plain descriptor, for comparison.
struct StPlain {
    int fd;
    std::uint64_t pos = 0;
    std::int64_t Write(const void* p, size_t n) {
        const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(pos));
        if (w > 0) pos += static_cast<std::uint64_t>(w);
        return w;
    }
    std::int64_t Read(void* p, size_t n) {
        const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(pos));
        if (r > 0) pos += static_cast<std::uint64_t>(r);
        return r;
    }
};

}  // namespace

// Random appends of every kind (small and medium copies, large pieces of
// the lent block, large pieces from elsewhere), links written back into earlier
// bytes (copied, lent and already flushed ones), reads across the flushed
// and the gathered part, writes a short and a long way past the end (whose
// gaps later writes may fill) and flushes at random; more
// pieces than one pwritev takes.
TEST(GatheredFile, EndsWithTheBytesOfTheSameCallsOnTheFile) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        const std::string pathA = dir.File("gathered"), pathB = dir.File("plain");
        const int fdA = ::open(pathA.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        const int fdB = ::open(pathB.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fdA, 0);
        ASSERT_GE(fdB, 0);

        std::mt19937 rng(seed);
        std::vector<char> lent(4 << 20);
        for (char& c : lent) c = static_cast<char>(rng());
        const std::vector<char> lentBefore = lent;
        std::vector<char> other(256 * 1024);

        CGatheredFile a(fdA);
        a.SetLent(lent.data(), lent.size());
        StPlain b{fdB};
        std::uint64_t end = 0, flushes = 0;
        for (int op = 0; op < 3000; ++op) {
            const unsigned kind = rng() % 100;
            if (kind < 45) {  // a small header, copied
                std::string bytes(1 + rng() % 300, '\0');
                for (char& c : bytes) c = static_cast<char>(rng());
                a.Seek(0, SEEK_END);
                b.pos = end;
                ASSERT_EQ(a.Write(bytes.data(), bytes.size()), static_cast<std::int64_t>(bytes.size()));
                ASSERT_EQ(b.Write(bytes.data(), bytes.size()), static_cast<std::int64_t>(bytes.size()));
            } else if (kind < 70) {  // a strip lying in the lent block
                const size_t n = 1 + rng() % (200 * 1024);
                const size_t from = rng() % (lent.size() - n);
                a.Seek(0, SEEK_END);
                b.pos = end;
                ASSERT_EQ(a.Write(lent.data() + from, n), static_cast<std::int64_t>(n));
                ASSERT_EQ(b.Write(lent.data() + from, n), static_cast<std::int64_t>(n));
            } else if (kind < 76) {  // a large block from elsewhere, or one just small enough to be copied
                const size_t n = kind < 73 ? CGatheredFile::c_copyBelow + rng() % (other.size() - CGatheredFile::c_copyBelow)
                                           : CGatheredFile::c_copyBelow / 2 + rng() % (CGatheredFile::c_copyBelow / 2);
                for (size_t i = 0; i < n; i += 97) other[i] = static_cast<char>(rng());
                a.Seek(0, SEEK_END);
                b.pos = end;
                ASSERT_EQ(a.Write(other.data(), n), static_cast<std::int64_t>(n));
                ASSERT_EQ(b.Write(other.data(), n), static_cast<std::int64_t>(n));
            } else if (kind < 88 && end > 8) {  // a link written back, maybe read first
                const std::uint64_t at = end > 4096 && rng() % 2 ? end - 1 - rng() % 4096 : rng() % (end - 4);
                const size_t n = static_cast<size_t>(std::min<std::uint64_t>(1 + rng() % 8, end - at));
                char got[8], want[8];
                ASSERT_EQ(a.Seek(static_cast<std::int64_t>(at), SEEK_SET), static_cast<std::int64_t>(at));
                b.pos = at;
                ASSERT_EQ(a.Read(got, n), b.Read(want, n));
                ASSERT_EQ(std::string(got, n), std::string(want, n)) << "at " << at;
                const std::uint32_t link = static_cast<std::uint32_t>(rng());
                a.Seek(static_cast<std::int64_t>(at), SEEK_SET);
                b.pos = at;
                ASSERT_EQ(a.Write(&link, n > 4 ? 4 : n), b.Write(&link, n > 4 ? 4 : n));
            } else if (kind < 95 && end > 0) {  // a longer read, across pieces
                const std::uint64_t at = rng() % end;
                std::vector<char> got(1 + rng() % 70000), want(got.size());
                a.Seek(static_cast<std::int64_t>(at), SEEK_SET);
                b.pos = at;
                const std::int64_t n = a.Read(got.data(), got.size());
                ASSERT_EQ(n, b.Read(want.data(), want.size()));
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, want.begin())) << n << " bytes read at " << at;
            } else if (kind < 97) {  // past the end, leaving a short or a long hole
                const std::uint64_t at = end + 1 + rng() % 5000 + (rng() % 4 == 0 ? CGatheredFile::c_copyBelow : 0);
                const char bytes[] = "past the end";
                a.Seek(static_cast<std::int64_t>(at), SEEK_SET);
                b.pos = at;
                ASSERT_EQ(a.Write(bytes, sizeof bytes), b.Write(bytes, sizeof bytes));
            } else {
                ASSERT_TRUE(a.Flush());
                ++flushes;
                EXPECT_EQ(a.Pending(), 0u);
                EXPECT_EQ(SizeOnDisk(fdA), a.Size());
            }
            end = SizeOnDisk(fdB);
            ASSERT_EQ(a.Size(), end);
        }
        ASSERT_TRUE(a.Flush());
        EXPECT_GT(flushes, 10u);
        ::close(fdA);
        ::close(fdB);
        EXPECT_TRUE(ReadFile(pathA) == ReadFile(pathB));
        EXPECT_TRUE(lent == lentBefore) << "the lent block was changed";
    }
}

// Appends stay in memory until a flush, or until one pwritev's worth of
// pieces is gathered; copies of any number fill blocks in turn.
TEST(GatheredFile, AppendsReachTheFileWhenFlushed) {
    TempDir dir;
    const std::string path = dir.File("f");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> lent(1 << 20, 'x');
    CGatheredFile file(fd);
    file.SetLent(lent.data(), lent.size());
    ASSERT_EQ(file.Write("II*\0", 4), 4);
    ASSERT_EQ(file.Write(lent.data(), lent.size()), static_cast<std::int64_t>(lent.size()));
    EXPECT_EQ(SizeOnDisk(fd), 0u);
    EXPECT_EQ(file.Pending(), 4u + lent.size());
    ASSERT_TRUE(file.Flush());
    EXPECT_EQ(SizeOnDisk(fd), 4u + lent.size());

    // Small appends: far more than one pwritev takes reach the file along
    // the way, in order.
    std::string want = ReadFile(path);
    for (int i = 0; i < 5000; ++i) {
        const std::string piece = std::to_string(i) + ",";
        ASSERT_EQ(file.Write(piece.data(), piece.size()), static_cast<std::int64_t>(piece.size()));
        want += piece;
    }
    EXPECT_GT(SizeOnDisk(fd), 4u + lent.size());
    EXPECT_LT(file.Pending(), 5000u * 2);
    // Copies of many times a copy block's size between two flushes.
    for (int i = 0; i < 40; ++i) {
        const std::string piece(CGatheredFile::c_copyBelow - 1 - i, static_cast<char>('a' + i % 26));
        ASSERT_EQ(file.Write(piece.data(), piece.size()), static_cast<std::int64_t>(piece.size()));
        want += piece;
    }
    ASSERT_TRUE(file.Flush());
    EXPECT_TRUE(ReadFile(path) == want);
    ASSERT_EQ(file.Write("end", 3), 3);
    want += "end";
    ASSERT_TRUE(file.Flush());
    ::close(fd);
    EXPECT_TRUE(ReadFile(path) == want);
}

// A full disk (the file size limit, in a child): the flush fails with the
// system's error, and so does every later call.
TEST(GatheredFile, AFailedFlushFailsEveryLaterCall) {
    TempDir dir;
    const std::string path = dir.File("full");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(97);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        std::vector<char> lent(256 * 1024, 'y');
        CGatheredFile file(fd);
        file.SetLent(lent.data(), lent.size());
        char byte = 0;
        int code = 0;
        if (file.Write(lent.data(), lent.size()) != static_cast<std::int64_t>(lent.size())) code |= 1;
        if (file.Flush() || errno != EFBIG || file.Error() != EFBIG) code |= 2;
        errno = 0;
        if (file.Write("z", 1) != -1 || errno != EFBIG) code |= 4;
        errno = 0;
        file.Seek(0, SEEK_SET);
        if (file.Read(&byte, 1) != -1 || errno != EFBIG) code |= 8;
        if (file.Flush()) code |= 16;
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
