// CTmpPageFile: page contents, the split into files of at most 2^31 bytes,
// temporary files that leave nothing behind, and reported I/O errors.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FileIo/CTmpPageFile.h"
#include "System/CException.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using TELV::CTmpPageFile;
using telvtest::ExKind;

namespace {

// Points TMPDIR at a fresh folder for the test's lifetime.
class ScopedTmpDir {
public:
    // The members are built before this body runs, so the fresh folder exists when its path goes
    // into TMPDIR. A page file must be created after this object, both to find the folder and to
    // be destroyed before it.
    ScopedTmpDir() {
        // A null result means that TMPDIR was not set, which differs from being set to an empty
        // text; m_had keeps the two apart for the destructor.
        const char* old = std::getenv("TMPDIR");
        m_had = old != nullptr;
        // The text is copied before setenv, because that call may invalidate the pointer getenv
        // returned.
        if (old) m_old = old;
        setenv("TMPDIR", m_dir.Path().c_str(), 1);
    }
    // Restores the variable while the folder still exists: m_dir is destroyed only after this
    // body. A TMPDIR that was not set before is removed again, not left empty.
    ~ScopedTmpDir() {
        if (m_had) setenv("TMPDIR", m_old.c_str(), 1);
        else unsetenv("TMPDIR");
    }
    const std::string& Path() const { return m_dir.Path(); }

private:
    telvtest::TempDir m_dir;
    bool m_had = false;
    std::string m_old;
};

// Hidden entries count too; only "." and ".." are left out. A folder that cannot be opened gives
// 0, the same as an empty one.
size_t EntriesIn(const std::string& dir) {
    size_t n = 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    while (const dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    closedir(d);
    return n;
}

// Open descriptors of this process on removed files below dir, with their modes.
std::vector<unsigned> DeletedFilesOpenIn(const std::string& dir) {
    std::vector<unsigned> modes;
    // Linux shows each open descriptor here as a symbolic link to its file, and the link's text
    // ends in "(deleted)" once the file's name is gone. That is how files without a folder entry
    // can still be counted.
    DIR* d = opendir("/proc/self/fd");
    if (!d) return modes;
    while (const dirent* e = readdir(d)) {
        const std::string fd = std::string("/proc/self/fd/") + e->d_name;
        char target[4096];
        // readlink writes no terminating NUL, so one byte of the buffer is kept free for it.
        // Entries that are no links, such as "." and "..", fail here and are skipped.
        const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        const std::string t = target;
        if (t.rfind(dir + "/vb", 0) == 0 && t.find("(deleted)") != std::string::npos) {
            struct stat st;
            // stat follows the /proc link to the open file itself, so this works although its name
            // is gone. The mask keeps just the permission bits.
            if (stat(fd.c_str(), &st) == 0) modes.push_back(st.st_mode & 0777);
        }
    }
    closedir(d);
    return modes;
}

// The i >> 8 term is needed because i * 131 alone repeats every 256 bytes. With seed 1, byte 0 is
// 7, byte 1 is 138 and byte 256 is 8, so data shifted by a whole block is noticed. Just the seed's
// low 8 bits matter.
std::vector<unsigned char> Pattern(size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return v;
}

}  // namespace

TEST(PageFile, PageContents) {
    ScopedTmpDir tmp;
    CTmpPageFile pf(10, 1000);
    EXPECT_EQ(pf.PageSize(), 1000u);
    EXPECT_EQ(pf.NumberOfPages(), 10u);

    // Never paged out: zeros, whatever the destination held.
    std::vector<unsigned char> in(1000, 0xEE);
    pf.PageIn(in.data(), 7);
    EXPECT_EQ(in, std::vector<unsigned char>(1000, 0));

    auto first = Pattern(1000, 1);
    auto second = Pattern(1000, 2);
    auto other = Pattern(1000, 3);
    pf.PageOut(first.data(), 4);
    pf.PageOut(other.data(), 5);
    pf.PageIn(in.data(), 4);
    EXPECT_EQ(in, first);
    pf.PageOut(second.data(), 4);  // the last PageOut counts
    pf.PageIn(in.data(), 4);
    EXPECT_EQ(in, second);
    pf.PageIn(in.data(), 5);  // neighbours are untouched
    EXPECT_EQ(in, other);
    // Page 3 was never written although pages behind it were, so it must still read as zeros.
    pf.PageIn(in.data(), 3);
    EXPECT_EQ(in, std::vector<unsigned char>(1000, 0));

    // Pages count from 0, so 10 is the first bad index of 10 pages. A page size of exactly 2^31 is
    // valid and is used in the next test; 2147483649 is one byte more.
    telvtest::ExpectExceptionTable({
        {"page in beyond the end", [&] { pf.PageIn(in.data(), 10); },
         {ExKind::BadParam, "Page 10 is out of range (the page file holds 10 pages)!"}},
        {"page out beyond the end", [&] { pf.PageOut(in.data(), 99); },
         {ExKind::BadParam, "Page 99 is out of range (the page file holds 10 pages)!"}},
        {"page size 0", [] { CTmpPageFile p(1, 0); },
         {ExKind::BadParam, "Invalid page size 0 (must lie between 1 and 2147483648)!"}},
        {"page size above 2^31", [] { CTmpPageFile p(1, 2147483649u); },
         {ExKind::BadParam, "Invalid page size 2147483649 (must lie between 1 and 2147483648)!"}},
    });
}

TEST(PageFile, FilesHoldWholePagesOfAtMostTwoGiB) {
    ScopedTmpDir tmp;
    struct Case {
        std::uint32_t pages, pageSize, bytesPerFile;
        size_t files;
    };
    // A file holds as many whole pages as fit in 2^31 bytes. For 100000-byte pages that is 21474,
    // or 2147400000 bytes, so page count 21474 needs one file and 21475 needs two. Pages of 131072
    // bytes divide 2^31 evenly into 16384, so 16385 pages spill into a second file.
    for (const Case& c : std::vector<Case>{{30000, 100000, 2147400000u, 2},
                                           {21474, 100000, 2147400000u, 1},
                                           {21475, 100000, 2147400000u, 2},
                                           {0, 100000, 2147400000u, 0},
                                           {3, 2147483648u, 2147483648u, 3},
                                           {4096, 131072, 2147483648u, 1},
                                           {16385, 131072, 2147483648u, 2},
                                           {5, 1, 2147483648u, 1}}) {
        SCOPED_TRACE(std::to_string(c.pages) + " x " + std::to_string(c.pageSize));
        CTmpPageFile pf(c.pages, c.pageSize);
        // The file size follows from the page size alone, so it is reported even for 0 pages,
        // where no file exists.
        EXPECT_EQ(pf.BytesPerFile(), c.bytesPerFile);
        EXPECT_EQ(pf.NumberOfFiles(), c.files);
        // Each round's page file is closed at the end of the round, so the count holds just the
        // current one's files.
        EXPECT_EQ(DeletedFilesOpenIn(tmp.Path()).size(), c.files);
    }

    // Pages on both sides of the border between two files keep their bytes.
    CTmpPageFile pf(30000, 100000);
    auto a = Pattern(100000, 11);
    auto b = Pattern(100000, 12);
    pf.PageOut(a.data(), 21473);  // the last page of the first file
    pf.PageOut(b.data(), 21474);  // the first page of the second
    std::vector<unsigned char> in(100000);
    // Both pages are written before either is read, so a write that landed on the other page's
    // place would show.
    pf.PageIn(in.data(), 21473);
    EXPECT_EQ(in, a);
    pf.PageIn(in.data(), 21474);
    EXPECT_EQ(in, b);
}

TEST(PageFile, TemporaryFilesLeaveNothingBehind) {
    ScopedTmpDir tmp;
    {
        CTmpPageFile pf(64, 4096);
        auto page = Pattern(4096, 5);
        for (std::uint32_t i = 0; i < 64; ++i) pf.PageOut(page.data(), i);
        EXPECT_EQ(EntriesIn(tmp.Path()), 0u);  // removed from the folder while in use
        const auto modes = DeletedFilesOpenIn(tmp.Path());
        // Stops the test here when the count is wrong, since the next line reads the first
        // element.
        ASSERT_EQ(modes.size(), 1u);
        EXPECT_EQ(modes[0], 0600u);  // readable by the owner only
    }
    EXPECT_EQ(EntriesIn(tmp.Path()), 0u);
    EXPECT_TRUE(DeletedFilesOpenIn(tmp.Path()).empty());  // and closed with the object

    // From here on temporary files cannot be created. The destructor of tmp still restores the
    // value from before the test.
    setenv("TMPDIR", "/no/such/folder", 1);
    EXPECT_TRUE(telvtest::Raises([] { CTmpPageFile p(1, 16); },
                                 {ExKind::Generic, "Could not create temporary file '/no/such/folder/vbXXXXXX.tmp'!",
                                  "TELV::CTmpPageFile::CTmpPageFile"}));
    // TMPDIR still names the missing folder, so this passes only if no file creation is attempted.
    EXPECT_NO_THROW(CTmpPageFile(0, 16));  // no pages, no files
}

// Paging errors are raised, not swallowed: a file size limit makes writes fail.
TEST(PageFile, IoErrorsAreRaised) {
    ScopedTmpDir tmp;
    // The limit is set in a child process because it applies to the whole process, and a lowered
    // hard limit cannot be raised again without privileges. The child reports through its exit
    // code.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets
        // the write fail with an error that the page file can raise.
        signal(SIGXFSZ, SIG_IGN);
        int code = 0;
        try {
            CTmpPageFile pf(100, 4096);
            std::vector<unsigned char> page(4096, 7);
            pf.PageOut(page.data(), 0);  // below the limit
            // Page 0 takes bytes 0 to 4095 and fits under 8192, while page 50 would start at 50 *
            // 4096 = 204800, far beyond.
            struct rlimit limit = {8192, 8192};
            setrlimit(RLIMIT_FSIZE, &limit);
            try {
                pf.PageOut(page.data(), 50);
                code = 10;  // nothing raised
            } catch (const TELV::CExIo& e) {
                code = std::string(e.what()) == "Could not write page 50 to the page file!" ? 0 : 11;
            }
            // Runs only after the expected write error, so that an earlier failure code is not
            // overwritten.
            if (code == 0) {
                // Page 50 was marked written but its bytes never arrived: reading it fails loudly.
                try {
                    pf.PageIn(page.data(), 50);
                    code = 12;
                } catch (const TELV::CExIo& e) {
                    code = std::string(e.what()) == "Could not read page 50 from the page file!" ? 0 : 13;
                }
            }
        } catch (...) {
            code = 14;
        }
        // _exit leaves without running the destructor of tmp, so the child does not remove the
        // folder the parent still uses, and it does not go on with the test runner's work.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 nothing raised, 11/13 wrong text, 12 stale read, 14 other failure";
}

// Page-ins and page-outs of different threads on the same files.
TEST(PageFile, ConcurrentPaging) {
    ScopedTmpDir tmp;
    CTmpPageFile pf(256, 512);
    std::vector<std::thread> threads;
    std::vector<int> errors(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (std::uint32_t p = static_cast<std::uint32_t>(t); p < 256; p += 4) {
                    // The round is part of the seed, so a page left over from the round before
                    // does not pass as the new one.
                    auto out = Pattern(512, p * 100 + static_cast<unsigned>(round));
                    pf.PageOut(out.data(), p);
                    std::vector<unsigned char> in(512);
                    pf.PageIn(in.data(), p);
                    // Each thread writes just its own counter, so no lock is needed; the counters
                    // are read after the joins.
                    if (in != out) ++errors[static_cast<size_t>(t)];
                }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(errors, std::vector<int>(4, 0));
}
