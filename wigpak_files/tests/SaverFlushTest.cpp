// What the image saver asks the disk for: a save to a new name is left to
// the system's writing back; a save over a file flushes its successor (and
// the folder) before and after the rename, once, and keeps the file's
// permissions. Every format, every name.
#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SessionTestUtil.h"

namespace saverflushtest {

using namespace filestest;
using namespace TELV;

namespace {

// The files and folders this process flushes while a test records them, and
// for each what the test noted at that moment.
std::vector<std::string>* g_pFlushed = nullptr;
std::vector<std::string>* g_pNotes = nullptr;
std::function<std::string()>* g_pNote = nullptr;

void Record(int fd) {
    if (g_pFlushed == nullptr) return;
    char path[PATH_MAX + 1] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, PATH_MAX);
    g_pFlushed->push_back(std::string(path, n > 0 ? static_cast<size_t>(n) : 0));
    g_pNotes->push_back(g_pNote != nullptr && *g_pNote ? (*g_pNote)() : std::string());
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
    std::vector<std::string> notes;  // what `note` gave at each flush
    std::function<std::string()> note;
    FlushRecorder() {
        g_pFlushed = &flushed;
        g_pNotes = &notes;
        g_pNote = &note;
    }
    ~FlushRecorder() {
        g_pFlushed = nullptr;
        g_pNotes = nullptr;
        g_pNote = nullptr;
    }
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

// A session save flushes each new image and attributes file once, then the
// session folder, and only then lets the session file name them (its
// replacement is flushed before its rename and the folder it is in after).
// What the session file holds is read at each flush: none of the new names
// may be in it yet. A plane (TIFF), a volume through the svif saver and a
// complex volume (PEXA); a first save and a save over it.
TEST(SessionSaverFlush, NewFilesAndTheirFolderAreFlushedBeforeTheSessionFileNamesThem) {
    telvtest::TempDir dir;
    CBoxes boxes;
    StSessionDocs set;
    set.Add(Grey16(6, 5, 0), "plane.tif");
    set.Add(Grey16(5, 4, 3), "head");
    auto* complex = new CImage(IMAGE_COMPLEX_F, CSize(3, 2, 2));
    std::fill_n(reinterpret_cast<float*>(complex->Access().Ptr()), 3 * 2 * 2 * 2, 1.5f);
    set.Add(complex, "fft");
    const std::string file = dir.File("s.xml");
    const std::string folder = dir.File("s");
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "a save over the session" : "a first save");
        std::unique_ptr<CPluginBase> saver = SessionSaverFor(set, file, ".svif");
        std::vector<std::string> flushed, notes;
        {
            FlushRecorder rec;
            rec.note = [&] { return std::filesystem::exists(file) ? telvtest::ReadFile(file) : std::string(); };
            testing::internal::CaptureStdout();
            CValueMap data;
            saver->GetData(data);
            testing::internal::GetCapturedStdout();
            flushed = rec.flushed;
            notes = rec.notes;
        }
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
        const std::vector<std::string> named = SessionFileNames(file);
        ASSERT_EQ(named.size(), 6u);
        const auto namesAny = [&](const std::string& text) {
            return std::any_of(named.begin(), named.end(), [&](const std::string& n) { return text.find(n) != std::string::npos; });
        };
        std::size_t last = 0;
        for (const std::string& name : named) {
            SCOPED_TRACE(name);
            const std::string path = folder + "/" + name;
            ASSERT_EQ(std::count(flushed.begin(), flushed.end(), path), 1) << "flushed once";
            const std::size_t at = static_cast<std::size_t>(std::find(flushed.begin(), flushed.end(), path) - flushed.begin());
            EXPECT_EQ(notes[at].find(name), std::string::npos) << "the session file named it before it was flushed";
            last = std::max(last, at);
        }
        // Then the folder, which holds their names.
        const auto folderAt = std::find(flushed.begin() + static_cast<std::ptrdiff_t>(last), flushed.end(), folder);
        ASSERT_NE(folderAt, flushed.end()) << "the session folder was not flushed after its new files";
        EXPECT_FALSE(namesAny(notes[static_cast<std::size_t>(folderAt - flushed.begin())]));
        // A replaced session file: its successor, then the folder it is in.
        std::vector<std::string> rest(folderAt + 1, flushed.end());
        if (replacing) {
            ASSERT_EQ(rest.size(), 2u);
            EXPECT_EQ(std::filesystem::path(rest[0]).parent_path(), dir.Path());
            EXPECT_NE(rest[0], file);
            EXPECT_FALSE(namesAny(notes[notes.size() - 2]));
            EXPECT_EQ(rest[1], dir.Path());
        } else {
            EXPECT_TRUE(rest.empty()) << rest.front();
        }
    }
}

}  // namespace saverflushtest
