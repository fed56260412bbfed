// What a failed save and a strange input must never do: a save that is
// killed half way or runs out of disk space leaves the old file as it was
// (and no temporary file behind, where the process lives to clean up);
// loaders refuse folders, FIFOs and devices before they open them, with the
// library's exception naming the file; a truncated multi-page TIFF is damage,
// not a shorter volume.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/CStackLoader.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::CountDifferences;
using formattest::Make;
using telvtest::ReadFile;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

namespace fs = std::filesystem;

// A temporary file of the target "name.XXXXXX" beside it, or "".
std::string TempBeside(const std::string& dir, const std::string& name) {
    for (const std::string& n : telvtest::NamesIn(dir))
        if (n.size() == name.size() + 7 && n.compare(0, name.size() + 1, name + ".") == 0) return dir + "/" + n;
    return std::string();
}

// Runs the body in a child process and returns its exit status (or 128 +
// the signal that ended it).
int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// 0 when the save failed with the library's exception, 1 when it did not
// fail, 2 for any other exception.
int FailsWithLibraryException(const std::function<void()>& save) {
    try {
        save();
    } catch (const CException&) {
        return 0;
    } catch (...) {
        return 2;
    }
    return 1;
}

using SaveFn = std::function<void(const std::string&, const CImage&)>;

struct StWriter {
    const char* name;
    const char* file;
    bool volume;  // a volume, else one slice
    SaveFn save;
};

std::vector<StWriter> Writers() {
    auto io = [](const std::string& f, const CImage& i) { CImageIO::Save(f.c_str(), i); };
    auto io2 = [](const std::string& f, const CImage& i) { CImageIo2::Save(f.c_str(), i); };
    return {
        {"dispatcher PEXA", "v.pexa", true, io},
        {"dispatcher PEXA gz", "v.pexa.gz", true, io},
        {"dispatcher TIFF", "v.tif", true, io},
        {"dispatcher PGM", "v.pgm", false, io},
        {"dispatcher BMP", "v.bmp", false, io},
        {"dispatcher KVX", "v.kvx", false, io},
        {"dispatcher JPEG", "v.jpg", false, io},
        {"saver PEXA", "s.pexa", true, [](const std::string& f, const CImage& i) { CImageIO::SavePexa(f.c_str(), i); }},
        {"saver TIFF", "s.tif", true, [](const std::string& f, const CImage& i) { CImageIO::SaveTif(f.c_str(), i); }},
        {"saver PGM", "s.pgm", false, [](const std::string& f, const CImage& i) { CImageIO::SavePxm(f.c_str(), i); }},
        {"FreeImage PNG", "f.png", false, io2},
        {"FreeImage TIFF", "f.tif", false, io2},
        {"FreeImage TIFF volume", "g.tif", true, io2},
        {"FreeImage GIF volume", "g.gif", true, io2},
        {"FreeImage PEXA", "f.pexa", true, io2},
    };
}

}  // namespace

// ---------------------------------------------------------------------------
// A full disk: the file size limit makes every write past it fail (EFBIG).

TEST(SaveSafety, FullDiskLeavesTheOldFileAndNoTemporary) {
    for (const StWriter& w : Writers()) {
        SCOPED_TRACE(w.name);
        TempDir dir;
        const std::string target = dir.File(w.file);
        auto small = Make(IMAGE_GREY_8, CSize(16, 16), 3);
        w.save(target, *small);
        const std::string good = ReadFile(target);
        ASSERT_FALSE(good.empty());
        auto big = w.volume ? Make(IMAGE_GREY_8, CSize(700, 700, 4), 5) : Make(IMAGE_GREY_8, CSize(700, 700), 5);
        const int result = InChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {64 * 1024, 64 * 1024};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 97;
            return FailsWithLibraryException([&] { w.save(target, *big); });
        });
        EXPECT_EQ(result, 0) << "0: the library's exception, 1: no failure, 2: another exception";
        EXPECT_TRUE(ReadFile(target) == good) << "the old file was changed";
        EXPECT_EQ(telvtest::NamesIn(dir.Path()), std::vector<std::string>{w.file});
    }
}

// ---------------------------------------------------------------------------
// A writer killed half way.

TEST(SaveSafety, WriterKilledMidSaveLeavesTheOldFile) {
    const SaveFn io = [](const std::string& f, const CImage& i) { CImageIO::Save(f.c_str(), i); };
    for (const char* file : {"k.pexa", "k.tif"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        const std::string target = dir.File(file);
        auto small = Make(IMAGE_GREY_8, CSize(32, 32, 3), 3);
        io(target, *small);
        const std::string good = ReadFile(target);
        auto big = Make(IMAGE_GREY_8, CSize(512, 512, 160), 7);

        bool killedMidWrite = false;
        for (int attempt = 0; attempt < 5 && !killedMidWrite; ++attempt) {
            // Killed once the new data is on its way; a save that ended
            // before it could be killed is tried again.
            const int status = telvtest::RunAndKillWhen(
                [&] { io(target, *big); },
                [&] {
                    const std::string temp = TempBeside(dir.Path(), file);
                    std::error_code ec;
                    return !temp.empty() && fs::file_size(temp, ec) > (1u << 20) && !ec;
                },
                std::chrono::seconds(30), false);
            if (telvtest::KilledBySigkill(status)) {
                killedMidWrite = true;
                EXPECT_TRUE(ReadFile(target) == good) << "the old file was changed";
                std::unique_ptr<CImage> back(CImageIO::Load(target.c_str()));
                EXPECT_EQ(CountDifferences(*back, *small), 0);
            } else {
                WriteFile(target, good);  // the save went through: the next attempt starts over
            }
            // A killed process cannot clean up: its stale temporary file
            // is all that is left, under a name no loader takes for the image.
            for (const std::string& n : telvtest::NamesIn(dir.Path()))
                if (n != file) fs::remove(dir.File(n));
        }
        EXPECT_TRUE(killedMidWrite);
        // The next save replaces the file in full.
        io(target, *big);
        std::unique_ptr<CImage> back(CImageIO::Load(target.c_str()));
        EXPECT_EQ(CountDifferences(*back, *big), 0);
    }
}

// ---------------------------------------------------------------------------
// What the replaced file keeps, and targets that are no regular file.

TEST(SaveSafety, ReplacedFileKeepsItsPermissionsAndLinks) {
    TempDir dir;
    auto img = Make(IMAGE_GREY_8, CSize(8, 8), 1);
    const std::string target = dir.File("p.pgm");
    CImageIO::Save(target.c_str(), *img);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "a new file: what a plain open would give";

    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    CImageIO::Save(target.c_str(), *img);
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A file that may not be written is not replaced (as it would not be
    // written in place); the superuser may write anything.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
        const std::string before = ReadFile(target);
        auto other = Make(IMAGE_GREY_8, CSize(8, 8), 2);
        EXPECT_TELV_THROW(CImageIO::Save(target.c_str(), *other), Io, "Could not open file '" + target + "' (Permission denied)!");
        EXPECT_TRUE(ReadFile(target) == before);
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    }

    // A link stays a link; the file it names is replaced.
    fs::create_directory(dir.File("real"));
    const std::string real = dir.File("real/r.tif");
    CImageIO::Save(real.c_str(), *img);
    fs::create_symlink("real/r.tif", dir.File("link.tif"));
    auto other = Make(IMAGE_GREY_8, CSize(8, 8), 2);
    CImageIO::Save(dir.File("link.tif").c_str(), *other);
    EXPECT_TRUE(fs::is_symlink(dir.File("link.tif")));
    std::unique_ptr<CImage> back(CImageIO::Load(real.c_str()));
    EXPECT_EQ(CountDifferences(*back, *other), 0);
    EXPECT_EQ(telvtest::NamesIn(dir.File("real")), std::vector<std::string>{"r.tif"});
}

TEST(SaveSafety, TargetsThatAreNoRegularFileAreRefused) {
    TempDir dir;
    auto img = Make(IMAGE_GREY_8, CSize(8, 8), 1);
    for (const char* name : {"d.pgm", "d.pexa", "d.tif", "d.png"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        fs::create_directory(path);
        const std::string text = "Could not open file '" + path + "': not a regular file!";
        if (std::string(name) == "d.png")
            EXPECT_TELV_THROW(CImageIo2::Save(path.c_str(), *img), Io, text);
        else
            EXPECT_TELV_THROW(CImageIO::Save(path.c_str(), *img), Io, text);
        EXPECT_TRUE(fs::is_directory(path));
        EXPECT_TRUE(fs::is_empty(path));
    }
    EXPECT_EQ(telvtest::NamesIn(dir.Path()), (std::vector<std::string>{"d.pexa", "d.pgm", "d.png", "d.tif"}));
}

// ---------------------------------------------------------------------------
// Loaders and names that are no regular file.

TEST(LoadSafety, FifosDevicesAndFoldersAreRefusedBeforeOpening) {
    TempDir dir;
    struct StLoader {
        const char* name;
        std::function<CImage*(const char*)> load;
    };
    const std::vector<StLoader> loaders = {
        {"dispatcher", [](const char* f) { return CImageIO::Load(f); }},
        {"FreeImage", [](const char* f) { return CImageIo2::Load(f); }},
    };
    const std::vector<std::string> extensions = {"pexa", "pexa.gz", "pgm", "bmp", "kvx", "jpg", "tif", "jp2", "png"};
    int made = 0;
    for (const std::string& ext : extensions) {
        const std::string fifo = dir.File("fifo." + ext);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::string folder = dir.File("folder." + ext);
        fs::create_directory(folder);
        const std::string device = dir.File("zero." + ext);
        fs::create_symlink("/dev/zero", device);
        for (const std::string& path : {fifo, folder, device})
            for (const StLoader& l : loaders) {
                // The dispatcher knows no PNG.
                if (ext == "png" && std::string(l.name) == "dispatcher") continue;
                SCOPED_TRACE(std::string(l.name) + " " + path);
                ++made;
                EXPECT_TELV_THROW(delete l.load(path.c_str()), Io,
                                  "Could not open file '" + path + "': not a regular file!");
            }
    }
    EXPECT_GT(made, 40);
    // The loaders of one format by name.
    const std::string fifo = dir.File("fifo.pgm");
    EXPECT_TELV_THROW(delete CImageIO::LoadPxm(fifo.c_str()), Io,
                      "Could not open file '" + fifo + "': not a regular file!");
    const std::string list = dir.File("list.txt");
    ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
    EXPECT_TELV_THROW(delete CStackLoader::LoadImagesFromTextFile(list.c_str()), Io,
                      "Could not open file '" + list + "': not a regular file!");
    const std::string tif = dir.File("zero.tif");
    EXPECT_TELV_THROW(delete CImageIO::LoadTif(tif.c_str()), Io,
                      "Could not open file '" + tif + "': not a regular file!");
}

// A multi-page TIFF cut off before its last page's directory, which the page
// before still points to.
TEST(LoadSafety, TruncatedMultiPageTiffIsDamaged) {
    TempDir dir;
    const std::string path = dir.File("t.tif");
    auto img = Make(IMAGE_GREY_8, CSize(16, 16, 4), 9);
    CImageIO::SaveTif(path.c_str(), *img);
    std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.compare(0, 2, "II"), 0);
    auto u32 = [&](size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](size_t at) {
        std::uint16_t v = 0;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    std::vector<std::uint32_t> directories;
    for (std::uint32_t off = u32(4); off != 0; off = u32(off + 2 + 12 * u16(off))) directories.push_back(off);
    ASSERT_EQ(directories.size(), 4u);
    // Cut at the last directory: the third page's link points past the end.
    bytes.resize(directories.back());
    WriteFile(path, bytes);

    EXPECT_TELV_THROW(delete CImageIO::Load(path.c_str()), Io,
                      "The TIFF file '" + path + "' is damaged: page 4 cannot be read!");
    EXPECT_TELV_THROW(delete CImageIo2::Load(path.c_str()), Io,
                      "The TIFF file '" + path + "' is damaged: page 4 cannot be read!");

    // A link past the end of a complete file is the same damage.
    bytes = ReadFile(path);
    const std::uint32_t third = directories[2];
    const std::uint32_t past = static_cast<std::uint32_t>(bytes.size() + 4096);
    std::memcpy(bytes.data() + third + 2 + 12 * u16(third), &past, 4);
    WriteFile(path, bytes);
    EXPECT_TELV_THROW(delete CImageIO::Load(path.c_str()), Io,
                      "The TIFF file '" + path + "' is damaged: page 4 cannot be read!");
}
