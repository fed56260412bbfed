// What the volume savers of the Save menu (raw, AVS, REK, Gravik, svif and
// the image saver's TIFF and PEXA files) say when a save fails for a reason
// of the system's at any of its steps (a folder that may not be written, a
// full disk, a disk that fails the flush or the rename of the new file):
// each its own words followed by the system's, and the files saved before
// stay as they were, with nothing of the failed save beside them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "FilesTestUtil.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "telvtest/FullDisk.h"
#include "telvtest/ReadOnlyFolder.h"

namespace saverfailurestest {

using namespace filestest;
using namespace TELV;

namespace {

namespace fs = std::filesystem;

// A volume that no compression shrinks much (a gzip stream, the Gravik
// runs): larger than the room a full disk leaves.
CImage* NoisyVolume(const IImage::CType& type, std::uint32_t seed) {
    std::uint32_t state = seed;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 16;
    };
    if (type == IMAGE_GREY_8)
        return Volume<std::uint8_t>(type, 48, 48, 24, [&](auto, auto, auto) { return std::uint8_t(next()); });
    return Volume<std::uint16_t>(type, 48, 48, 24, [&](auto, auto, auto) { return std::uint16_t(next()); });
}

// One save: the saver's function text and its message for the target's
// path and the system's reason.
struct StSaver {
    const char* saver;
    const char* file;
    std::vector<std::string> companions;
    const IImage::CType* type;
    const char* function;
    std::function<std::string(const std::string& path, const std::string& reason)> message;
};

std::string CouldNotSave(const std::string& path, const std::string& reason) {
    return "Could not save image '" + path + "' (" + reason + ").";
}

// The image saver's wrapping of the atomic file's words.
std::string CouldNotOpen(const std::string& path, const std::string& reason) {
    return "Could not save image '" + path + "' (Could not open file '" + path + "' (" + reason + ")!).";
}

// The svif saver's wrapping of its writer's words.
std::string CouldNotWrite(const std::string& path, const std::string& reason) {
    return "Could not save image '" + path + "' (Could not write the file (" + reason + ").).";
}

// The raw saver's wrapping of its writers' words.
std::function<std::string(const std::string&, const std::string&)> Why(const char* words) {
    return [words](const std::string& path, const std::string& reason) {
        return "Could not save image '" + path + "'\nWhy: " + words + " (" + reason + ")";
    };
}

// The TIFF writer's words, with the atomic file's.
std::string CouldNotWriteTiff(const std::string& path, const std::string& reason) {
    return "Could not save image '" + path + "' (Failed writing image data. (Error writing file '" + path + "' (" +
           reason + ")!)).";
}

// The image saver's wrapping of its writers' words.
std::function<std::string(const std::string&, const std::string&)> Because(const char* words) {
    return [words](const std::string& path, const std::string& reason) {
        return "Could not save image '" + path + "' (" + words + " (" + reason + ")).";
    };
}

constexpr const char* c_pexaDiskFull = "Error writing to file, not enough disc space available?";
constexpr const char* c_diskFull = "Some error occured during writing, maybe you're out of disk space?.";
constexpr const char* c_headerDiskFull =
    "Some error occured during writing of header file, maybe you're out of disk space?.";

struct StRun {
    Raised raised;
    bool answered = false;
};

StRun Save(const StSaver& s, Doc& doc, const std::string& path) {
    StRun run;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.raised = Catch([&] { run.answered = RunSaver(s.saver, doc, path); });
    std::cout.clear();
    std::cerr.clear();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return run;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The files a save left in its folder: the target's and its companions'
// names and bytes.
struct StKept {
    std::vector<std::string> names, bytes;
};

StKept Kept(const StSaver& s, const std::string& folder) {
    StKept kept;
    kept.names = s.companions;
    kept.names.push_back(s.file);
    for (const std::string& name : kept.names) kept.bytes.push_back(telvtest::ReadFile(folder + "/" + name));
    return kept;
}

// A save that failed: not answered, with the saver's function and message,
// and in its folder the files kept from before as they were, nothing else.
void ExpectFailed(const StRun& run, const StSaver& s, const std::string& message, const std::string& folder,
                  const StKept& kept) {
    EXPECT_FALSE(run.answered);
    EXPECT_EQ(run.raised.function, s.function);
    EXPECT_EQ(run.raised.what, message);
    EXPECT_EQ(telvtest::NamesIn(folder), Sorted(kept.names));
    for (size_t n = 0; n < kept.names.size(); ++n)
        EXPECT_TRUE(telvtest::ReadFile(folder + "/" + kept.names[n]) == kept.bytes[n]) << kept.names[n] << " changed";
}

}  // namespace

// Onto a full disk, every saver: a small tmpfs filled up to `room` bytes (No space left
// on device), or, where none can be mounted, a file size limit of as many
// bytes (File too large). `room` leaves the raw saver's header in place and
// not its data, or not even the header.
TEST(SaverFailures, AFullDiskIsNamedAfterEachSaversOwnWords) {
    struct StRow {
        StSaver s;
        std::uint64_t room;
    };
    const std::vector<StRow> rows = {
        {{"RawImageSaver", "v.raw", {}, &IMAGE_GREY_16, "RawImage Save Error", Why(c_diskFull)}, 8192},
        {{"RawImageSaver", "v.rec", {"v.fld"}, &IMAGE_GREY_16, "RawImage Save Error", Why(c_diskFull)}, 8192},
        {{"RawImageSaver", "v.rec", {"v.fld"}, &IMAGE_GREY_8, "RawImage Save Error", Why(c_headerDiskFull)}, 0},
        {{"RekSaver", "v.rek", {}, &IMAGE_GREY_16, "RekSaver Error", CouldNotSave}, 8192},
        {{"RekSaver", "v.rek.gz", {}, &IMAGE_GREY_16, "RekSaver Error", CouldNotSave}, 8192},
        {{"GVKSaver", "v.gvk", {}, &IMAGE_GREY_8, "Gravik Save Error", CouldNotSave}, 8192},
        {{"SvifSaver", "v.svif", {}, &IMAGE_GREY_8, "SVIF Save Error", CouldNotWrite}, 8192},
        {{"SvifSaver", "v.svif.gz", {}, &IMAGE_GREY_8, "SVIF Save Error", CouldNotWrite}, 8192},
        {{"PexaSaver", "v.tif", {}, &IMAGE_GREY_16, "ImageSave", CouldNotWriteTiff}, 8192},
        {{"PexaSaver", "v.pexa", {}, &IMAGE_GREY_8, "ImageSave", Because(c_pexaDiskFull)}, 8192},
        {{"PexaSaver", "v.pexa.gz", {}, &IMAGE_GREY_8, "ImageSave", Because(c_pexaDiskFull)}, 8192},
    };
    telvtest::SmallDisk disk(2 << 20);
    telvtest::TempDir dir;
    for (const bool tmpfs : {true, false}) {
        if (tmpfs && !disk.Mounted()) {
            std::cout << "[ SKIPPED  ] full tmpfs: " << disk.Reason() << std::endl;
            continue;
        }
        const std::string reason = tmpfs ? "No space left on device" : "File too large";
        for (const StRow& row : rows) {
            SCOPED_TRACE(std::string(tmpfs ? "full tmpfs, " : "file size limit, ") + row.s.saver + " " + row.s.file +
                         ", room " + std::to_string(row.room));
            const std::string folder = (tmpfs ? disk.Path() : dir.Path()) + "/case";
            fs::remove_all(folder);
            ASSERT_TRUE(fs::create_directory(folder));
            const std::string path = folder + "/" + row.s.file;
            Doc old(NoisyVolume(*row.s.type, 1), "old");
            ASSERT_TRUE(Save(row.s, old, path).answered);
            const StKept kept = Kept(row.s, folder);

            Doc fresh(NoisyVolume(*row.s.type, 2), "new");
            StRun run;
            {
                std::optional<telvtest::ScopedFileSizeLimit> limit;
                if (tmpfs)
                    disk.Fill(row.room);
                else
                    limit.emplace(row.room);
                run = Save(row.s, fresh, path);
            }
            disk.Unfill();
            ExpectFailed(run, row.s, row.s.message(path, reason), folder, kept);
            fs::remove_all(folder);
        }
    }
}

// Into a folder in which no file may be made (for the superuser too): each
// saver's words for a file it cannot create, with "Permission denied" (the
// image saver's TIFF and PEXA files and the svif saver's too); the files
// saved there before stay.
TEST(SaverFailures, AFolderThatMayNotBeWrittenIsNamedAsTheCause) {
    const std::vector<StSaver> savers = {
        {"RawImageSaver", "v.raw", {}, &IMAGE_GREY_16, "RawImage Save Error", Why("Unable to open file for writing.")},
        {"RawImageSaver", "v.rec", {"v.fld"}, &IMAGE_GREY_16, "RawImage Save Error",
         Why("Unable to open header file for writing.")},
        {"RekSaver", "v.rek", {}, &IMAGE_GREY_16, "RekSaver Error", CouldNotSave},
        {"RekSaver", "v.rek.gz", {}, &IMAGE_GREY_16, "RekSaver Error", CouldNotSave},
        {"GVKSaver", "v.gvk", {}, &IMAGE_GREY_8, "Gravik Save Error", CouldNotSave},
        {"PexaSaver", "v.tif", {}, &IMAGE_GREY_16, "ImageSave", CouldNotOpen},
        {"PexaSaver", "v.pexa", {}, &IMAGE_GREY_8, "ImageSave", CouldNotOpen},
        {"PexaSaver", "v.pexa.gz", {}, &IMAGE_GREY_8, "ImageSave", CouldNotOpen},
        {"SvifSaver", "v.svif", {}, &IMAGE_GREY_8, "SVIF Save Error", CouldNotWrite},
        {"SvifSaver", "v.svif.gz", {}, &IMAGE_GREY_8, "SVIF Save Error", CouldNotWrite},
    };
    for (const bool existing : {false, true})
        for (const StSaver& s : savers) {
            SCOPED_TRACE(std::string(s.saver) + " " + s.file + (existing ? " over a file saved before" : " new"));
            telvtest::ReadOnlyFolder folder;
            const std::string path = folder.File(s.file);
            StKept kept;
            if (existing) {
                folder.Open();
                Doc old(NoisyVolume(*s.type, 1), "old");
                ASSERT_TRUE(Save(s, old, path).answered);
                folder.Close();
                kept = Kept(s, folder.Path());
            }
            Doc fresh(NoisyVolume(*s.type, 2), "new");
            StRun run;
            {
                telvtest::ReadOnlyFolder::NoWriteAccess scope;
                if (!scope.Held()) GTEST_SKIP() << scope.Reason();
                run = Save(s, fresh, path);
            }
            ExpectFailed(run, s, s.message(path, "Permission denied"), folder.Path(), kept);
        }
}

// The last steps of every saver's save, through the atomic file's seams: the
// flush of the replacement (an I/O error of the disk) and its rename over
// the target (a quota), over a file saved before and, for the rename, onto a
// new name. Each saver's words for a failed write (the raw and the image
// saver give the atomic file's), with the system's reason; the files saved
// before stay, and nothing of the failed save is left beside them.
TEST(SaverFailures, AFailedFlushOrRenameOfTheNewFileIsNamedAfterEachSaversOwnWords) {
    // The atomic file's words, as the raw and the image saver wrap them.
    const auto why = [](const std::string& path, const std::string& reason) {
        return "Could not save image '" + path + "'\nWhy: Error writing file '" + path + "' (" + reason + ")!";
    };
    const auto image = [](const std::string& path, const std::string& reason) {
        return "Could not save image '" + path + "' (Error writing file '" + path + "' (" + reason + ")!).";
    };
    const std::vector<StSaver> savers = {
        {"RawImageSaver", "v.raw", {}, &IMAGE_GREY_16, "RawImage Save Error", why},
        {"RawImageSaver", "v.rec", {"v.fld"}, &IMAGE_GREY_16, "RawImage Save Error", why},
        {"RekSaver", "v.rek", {}, &IMAGE_GREY_16, "RekSaver Error", CouldNotSave},
        {"RekSaver", "v.rek.gz", {}, &IMAGE_GREY_16, "RekSaver Error", CouldNotSave},
        {"GVKSaver", "v.gvk", {}, &IMAGE_GREY_8, "Gravik Save Error", CouldNotSave},
        {"SvifSaver", "v.svif", {}, &IMAGE_GREY_8, "SVIF Save Error", CouldNotWrite},
        {"SvifSaver", "v.svif.gz", {}, &IMAGE_GREY_8, "SVIF Save Error", CouldNotWrite},
        {"PexaSaver", "v.tif", {}, &IMAGE_GREY_16, "ImageSave", image},
        {"PexaSaver", "v.pexa", {}, &IMAGE_GREY_8, "ImageSave", image},
        {"PexaSaver", "v.pexa.gz", {}, &IMAGE_GREY_8, "ImageSave", image},
    };
    struct StStep {
        const char* name;
        bool flush;  // else the rename
        bool existing;
        int error;
    };
    const StStep steps[] = {
        {"flush", true, true, EIO},
        {"rename", false, true, EDQUOT},
        {"rename", false, false, EDQUOT},
    };
    struct StSeamsReset {
        ~StSeamsReset() { CAtomicFile::Seams() = CAtomicFile::StSeams{}; }
    } reset;
    telvtest::TempDir dir;
    for (const StStep& step : steps)
        for (const StSaver& s : savers) {
            SCOPED_TRACE(std::string(s.saver) + " " + s.file + ", the " + step.name + " fails" +
                         (step.existing ? " over a file saved before" : " for a new name"));
            const std::string folder = dir.Path() + "/case";
            fs::remove_all(folder);
            ASSERT_TRUE(fs::create_directory(folder));
            const std::string path = folder + "/" + s.file;
            StKept kept;
            if (step.existing) {
                Doc old(NoisyVolume(*s.type, 1), "old");
                ASSERT_TRUE(Save(s, old, path).answered);
                kept = Kept(s, folder);
            }
            int calls = 0;
            if (step.flush) {
                CAtomicFile::Seams().flush = [&](int) {
                    ++calls;
                    errno = step.error;
                    return -1;
                };
            } else {
                CAtomicFile::Seams().rename = [&](const char*, const char*) {
                    ++calls;
                    errno = step.error;
                    return -1;
                };
            }
            Doc fresh(NoisyVolume(*s.type, 2), "new");
            const StRun run = Save(s, fresh, path);
            CAtomicFile::Seams() = CAtomicFile::StSeams{};
            EXPECT_EQ(calls, 1);
            ExpectFailed(run, s, s.message(path, std::strerror(step.error)), folder, kept);
            fs::remove_all(folder);
        }
}

}  // namespace saverfailurestest
