// What the image saver asks the disk for: a save to a new name is left to
// the system's writing back; a save over a file flushes its successor (and
// the folder) before and after the rename, once, and keeps the file's
// permissions. Every format, every name.
#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FilesTestUtil.h"

namespace saverflushtest {

using namespace filestest;
using namespace TELV;

namespace {

// The files and folders this process flushes while a test records them.
std::vector<std::string>* g_pFlushed = nullptr;

void Record(int fd) {
    if (g_pFlushed == nullptr) return;
    char path[PATH_MAX + 1] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, PATH_MAX);
    g_pFlushed->push_back(std::string(path, n > 0 ? static_cast<size_t>(n) : 0));
}

}  // namespace

extern "C" int fsync(int fd) {
    Record(fd);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
    Record(fd);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

struct FlushRecorder {
    std::vector<std::string> flushed;
    FlushRecorder() { g_pFlushed = &flushed; }
    ~FlushRecorder() { g_pFlushed = nullptr; }
};

CImage* Grey16(std::int64_t nx, std::int64_t ny, std::int64_t nz) {
    return Volume<std::uint16_t>(IMAGE_GREY_16, nx, ny, nz,
                                 [](auto x, auto y, auto z) { return std::uint16_t(x + 7 * y + 50 * z); });
}

}  // namespace

TEST(ImageSaverFlush, NewNamesAreNotFlushedAndReplacementsAreFlushedOnce) {
    const char* const names[] = {"v.pexa", "v.pexa.gz", "v.tif"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        telvtest::TempDir dir;
        const std::string path = dir.File(name);
        Doc doc(Grey16(9, 7, 5), "v");
        testing::internal::CaptureStdout();
        {
            FlushRecorder rec;
            ASSERT_TRUE(RunSaver("PexaSaver", doc, path));
            EXPECT_TRUE(rec.flushed.empty()) << rec.flushed.front();
        }
        ::chmod(path.c_str(), 0640);
        {
            FlushRecorder rec;
            ASSERT_TRUE(RunSaver("PexaSaver", doc, path));
            // The new file before its rename, then the folder.
            ASSERT_EQ(rec.flushed.size(), 2u);
            EXPECT_NE(rec.flushed[0], path);
            EXPECT_EQ(std::filesystem::path(rec.flushed[0]).parent_path(), dir.Path());
            EXPECT_EQ(rec.flushed[1], dir.Path());
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ModeOf(path), 0640u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no temporary file left";
        Loaded back = RunLoader("PexaLoader", path);
        ASSERT_TRUE(back);
        EXPECT_TRUE(SameBytes(*back.image, doc.Image()));
    }
}

}  // namespace saverflushtest
