// CTmpPageFile: page contents, the split into files of at most 2^31 bytes,
// temporary files that leave nothing behind, and reported I/O errors.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "korlib2core/FileIo/CTmpPageFile.h"
#include "korlib2core/System/CException.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/TestUtil.h"

using TELV::CTmpPageFile;
using telvtest::ExKind;

namespace {

using telvtest::EntriesIn;
using telvtest::ScopedTmpDir;

// Open descriptors of this process on removed files below dir, with their modes.
std::vector<unsigned> DeletedFilesOpenIn(const std::string& dir) {
    std::vector<unsigned> modes;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return modes;
    while (const dirent* e = readdir(d)) {
        const std::string fd = std::string("/proc/self/fd/") + e->d_name;
        char target[4096];
        const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        const std::string t = target;
        if (t.rfind(dir + "/vb", 0) == 0 && t.find("(deleted)") != std::string::npos) {
            struct stat st;
            if (stat(fd.c_str(), &st) == 0) modes.push_back(st.st_mode & 0777);
        }
    }
    closedir(d);
    return modes;
}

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
    pf.PageIn(in.data(), 3);
    EXPECT_EQ(in, std::vector<unsigned char>(1000, 0));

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
        EXPECT_EQ(pf.BytesPerFile(), c.bytesPerFile);
        EXPECT_EQ(pf.NumberOfFiles(), c.files);
        EXPECT_EQ(DeletedFilesOpenIn(tmp.Path()).size(), c.files);
    }

    // Pages on both sides of the border between two files keep their bytes.
    CTmpPageFile pf(30000, 100000);
    auto a = Pattern(100000, 11);
    auto b = Pattern(100000, 12);
    pf.PageOut(a.data(), 21473);  // the last page of the first file
    pf.PageOut(b.data(), 21474);  // the first page of the second
    std::vector<unsigned char> in(100000);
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
        ASSERT_EQ(modes.size(), 1u);
        EXPECT_EQ(modes[0], 0600u);  // readable by the owner only
    }
    EXPECT_EQ(EntriesIn(tmp.Path()), 0u);
    EXPECT_TRUE(DeletedFilesOpenIn(tmp.Path()).empty());  // and closed with the object

    setenv("TMPDIR", "/no/such/folder", 1);
    EXPECT_TRUE(telvtest::Raises([] { CTmpPageFile p(1, 16); },
                                 {ExKind::Generic, "Could not create temporary file '/no/such/folder/vbXXXXXX.tmp'!",
                                  "TELV::CTmpPageFile::CTmpPageFile"}));
    EXPECT_NO_THROW(CTmpPageFile(0, 16));  // no pages, no files
}

// Paging errors are raised, not swallowed: a file size limit makes writes
// fail. A page whose write failed is never read back as zeros, as its old
// bytes or as a mix: it raises until a write of it succeeds. Each case runs in
// a child process (the limit is process-wide) and reports through a pipe.
TEST(PageFile, FailedWritesNeverReadBackAsData) {
    ScopedTmpDir tmp;
    struct Case {
        const char* name;
        bool writeEndFirst;  // the file already spans the failing page (a hole)
        bool writeOldFirst;  // the failing page held older bytes
    };
    for (const Case& c : std::vector<Case>{{"beyond the end of the file", false, false},
                                           {"in a hole of the file", true, false},
                                           {"over older bytes", true, true}}) {
        SCOPED_TRACE(c.name);
        const std::string childReport = telvtest::ReportOfChild([&] {
            std::string report;
            auto expectRaise = [&](const char* what, auto call, const std::string& text) {
                try {
                    call();
                    report += std::string(what) + ": nothing raised; ";
                } catch (const TELV::CExIo& e) {
                    if (e.what() != text) report += std::string(what) + ": raised '" + e.what() + "'; ";
                } catch (...) {
                    report += std::string(what) + ": wrong exception; ";
                }
            };
            try {
                CTmpPageFile pf(100, 4096);
                auto zero = Pattern(4096, 1), old = Pattern(4096, 2), fresh = Pattern(4096, 3);
                std::vector<unsigned char> in(4096);
                pf.PageOut(zero.data(), 0);
                if (c.writeEndFirst) pf.PageOut(zero.data(), 99);
                if (c.writeOldFirst) pf.PageOut(old.data(), 50);
                struct rlimit limit = {8192, RLIM_INFINITY};
                setrlimit(RLIMIT_FSIZE, &limit);
                expectRaise("page out", [&] { pf.PageOut(fresh.data(), 50); },
                            "Could not write page 50 to the page file!");
                expectRaise("page in", [&] { pf.PageIn(in.data(), 50); },
                            "Page 50 of the page file is incomplete: its last write failed!");
                pf.PageIn(in.data(), 0);  // other pages are untouched
                if (in != zero) report += "page 0 changed; ";
                limit.rlim_cur = RLIM_INFINITY;
                setrlimit(RLIMIT_FSIZE, &limit);
                pf.PageOut(fresh.data(), 50);  // a good write heals the page
                pf.PageIn(in.data(), 50);
                if (in != fresh) report += "page 50 not healed; ";
            } catch (const std::exception& e) {
                report += std::string("unexpected: ") + e.what();
            }
            return report;
        });
        EXPECT_EQ(childReport, "");
    }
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
                    auto out = Pattern(512, p * 100 + static_cast<unsigned>(round));
                    pf.PageOut(out.data(), p);
                    std::vector<unsigned char> in(512);
                    pf.PageIn(in.data(), p);
                    if (in != out) ++errors[static_cast<size_t>(t)];
                }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(errors, std::vector<int>(4, 0));
}
