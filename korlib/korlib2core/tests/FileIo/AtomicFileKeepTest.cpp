// The replaced file kept under a second name while a save of several files
// runs (KeepReplaced), and put back when a later file of the save fails
// (Undo); and the working names of saves of names as long as the folder
// takes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/System/CException.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::NamesIn;
using telvtest::ReadFile;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

struct StSeamsReset {
    ~StSeamsReset() { CAtomicFile::Seams() = CAtomicFile::StSeams{}; }
};

// The names in the folder other than `name`.
std::vector<std::string> OthersThan(const std::string& folder, const std::string& name) {
    std::vector<std::string> others;
    for (const std::string& entry : NamesIn(folder))
        if (entry != name) others.push_back(entry);
    return others;
}

// Another program puts a file of its own under `path` (written beside it and
// renamed over it, as editors and savers do).
void PutOwnFile(const std::string& path, const std::string& text) {
    WriteFile(path + ".theirs", text);
    ASSERT_EQ(std::rename((path + ".theirs").c_str(), path.c_str()), 0);
}

void Save(CAtomicFile& file, const std::string& text) {
    file.Write(text.data(), text.size());
    file.Commit();
}

}  // namespace

// A new name has nothing to keep: KeepReplaced is true, and Undo removes the
// new file, unless another program's file stands under the name by then.
TEST(AtomicFileKeep, ANewNameHasNothingToKeepAndUndoRemovesOnlyItsOwnFile) {
    for (const bool theirsSince : {false, true}) {
        SCOPED_TRACE(theirsSince ? "another program's file under the name after the commit" : "the name untouched");
        TempDir dir;
        const std::string target = dir.File("a.bin");
        CAtomicFile file(target.c_str(), 0666, CAtomicFile::c_keepNameAsSuffix);
        EXPECT_TRUE(file.KeepReplaced());
        Save(file, "new");
        if (theirsSince) PutOwnFile(target, "theirs");
        EXPECT_EQ(file.Undo(), !theirsSince);
        EXPECT_EQ(NamesIn(dir.Path()), theirsSince ? std::vector<std::string>{"a.bin"} : std::vector<std::string>{});
        if (theirsSince) { EXPECT_EQ(ReadFile(target), "theirs"); }
    }
}

// A replaced file kept under a second name: the name holds the old content
// until the save ends and goes then; Undo puts the old file back, without the
// mark of a working file, but never over a file another program put under the
// name since, and never a file another program put under the second name. The
// clean-up of another process (a second workbench saving the same file) that
// runs while the old file is kept leaves it: Undo still puts it back.
TEST(AtomicFileKeep, TheKeptFileComesBackOnlyOverThisSavesOwnFile) {
    enum class EnMeddle { NONE, NO_UNDO, TARGET, SECOND_NAME, CLEANUP_ELSEWHERE };
    struct StCase {
        const char* what;
        EnMeddle meddle;
        bool undone;
        const char* target;       // what the target holds at the end
        std::size_t othersLeft;   // files beside it once the save has ended
    };
    const StCase cases[] = {
        {"undone", EnMeddle::NONE, true, "old", 0},
        {"not undone: the kept name goes with the save", EnMeddle::NO_UNDO, false, "new", 0},
        {"another program's file under the name", EnMeddle::TARGET, false, "theirs", 1},
        {"another program's file under the second name", EnMeddle::SECOND_NAME, false, "new", 1},
        {"another process's clean-up while the old file is kept", EnMeddle::CLEANUP_ELSEWHERE, true, "old", 0},
    };
    for (const unsigned options : {0u, unsigned(CAtomicFile::c_keepNameAsSuffix)})
        for (const StCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (options ? ", name kept as suffix" : ""));
            TempDir dir;
            const std::string target = dir.File("a.bin");
            WriteFile(target, "old");
            std::string second;
            // The other process, started before this save (it knows nothing
            // of it): on a byte from the pipe, the clean-up of a.bin's
            // killed saves.
            int go[2] = {-1, -1};
            pid_t other = -1;
            if (c.meddle == EnMeddle::CLEANUP_ELSEWHERE) {
                ASSERT_EQ(::pipe(go), 0);
                other = ::fork();
                ASSERT_GE(other, 0);
                if (other == 0) {
                    char byte = 0;
                    ::close(go[1]);
                    if (::read(go[0], &byte, 1) != 1) ::_exit(2);
                    CAtomicFile::RemoveStaleTemporaries(dir.Path(), [](const std::string& part) { return part == "a.bin"; });
                    ::_exit(0);
                }
                ::close(go[0]);
            }
            {
                CAtomicFile file(target.c_str(), 0666, options);
                file.Write("new", 3);
                file.PrepareCommit();
                ASSERT_TRUE(file.KeepReplaced());
                if (other > 0) {
                    ASSERT_EQ(::write(go[1], "g", 1), 1);
                    ::close(go[1]);
                    int status = 0;
                    ASSERT_EQ(::waitpid(other, &status, 0), other);
                    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                }
                const std::vector<std::string> others = OthersThan(dir.Path(), "a.bin");
                ASSERT_EQ(others.size(), 2u) << "the temporary file and the second name";
                for (const std::string& name : others)
                    if (dir.File(name) != file.TempPath()) second = dir.File(name);
                ASSERT_FALSE(second.empty());
                EXPECT_EQ(ReadFile(second), "old");
                file.Commit();
                EXPECT_EQ(ReadFile(target), "new");
                EXPECT_EQ(ReadFile(second), "old") << "the old file is kept until the save ends";
                if (c.meddle == EnMeddle::TARGET) PutOwnFile(target, "theirs");
                if (c.meddle == EnMeddle::SECOND_NAME) PutOwnFile(second, "intruder");
                if (c.meddle != EnMeddle::NO_UNDO) { EXPECT_EQ(file.Undo(), c.undone); }
            }
            EXPECT_EQ(ReadFile(target), c.target);
            char mark[8];
            EXPECT_LT(::getxattr(target.c_str(), "user.telv.partial-save", mark, sizeof mark), 0)
                << "the file under the name carries a working file's mark";
            EXPECT_EQ(OthersThan(dir.Path(), "a.bin").size(), c.othersLeft);
            if (c.meddle == EnMeddle::SECOND_NAME) { EXPECT_EQ(ReadFile(second), "intruder"); }
            if (c.meddle == EnMeddle::TARGET) { EXPECT_EQ(ReadFile(second), "old") << "the old file is lost"; }
            // The next save of the target leaves nothing of this one's.
            CAtomicFile next(target.c_str(), 0666, options);
            Save(next, "next");
            const std::vector<std::string> left = OthersThan(dir.Path(), "a.bin");
            EXPECT_EQ(left.size(), c.meddle == EnMeddle::SECOND_NAME ? 1u : 0u);
        }
}

// The first second name drawn is taken (by a file of the user's that merely
// looks like one): another random part is drawn and the user's file stays.
// After the commit there is nothing to keep: false, and no second name.
TEST(AtomicFileKeep, ATakenSecondNameIsPassedOverAndNothingIsKeptAfterTheCommit) {
    StSeamsReset reset;
    for (const unsigned options : {0u, unsigned(CAtomicFile::c_keepNameAsSuffix)}) {
        SCOPED_TRACE(options ? "name kept as suffix" : "name first");
        TempDir dir;
        const std::string target = dir.File("a.bin");
        WriteFile(target, "old");
        const std::string taken = options ? ".partial-save-AAAAAAAAAAAA-a.bin" : "a.bin.partial-save-AAAAAAAAAAAA";
        WriteFile(dir.File(taken), "the user's");
        int drawn = 0;
        CAtomicFile::Seams().randomPart = [&](size_t length) {
            if (length != 12) return std::string(length, 'T');
            return std::string(length, drawn++ == 0 ? 'A' : 'B');
        };
        {
            CAtomicFile file(target.c_str(), 0666, options);
            file.Write("new", 3);
            EXPECT_TRUE(file.KeepReplaced());
            EXPECT_EQ(drawn, 2);
            const std::string second = options ? ".partial-save-BBBBBBBBBBBB-a.bin" : "a.bin.partial-save-BBBBBBBBBBBB";
            EXPECT_EQ(ReadFile(dir.File(second)), "old");
            EXPECT_EQ(ReadFile(dir.File(taken)), "the user's");
            file.Commit();
        }
        CAtomicFile::Seams() = CAtomicFile::StSeams{};
        EXPECT_EQ(OthersThan(dir.Path(), "a.bin"), std::vector<std::string>{taken});

        CAtomicFile again(target.c_str(), 0666, options);
        again.Write("newer", 5);
        again.Commit();
        EXPECT_FALSE(again.KeepReplaced()) << "after the commit";
        EXPECT_FALSE(again.Undo()) << "nothing was kept to put back";
        EXPECT_EQ(ReadFile(target), "newer");
        EXPECT_EQ(OthersThan(dir.Path(), "a.bin"), std::vector<std::string>{taken}) << "a second name made after the commit";
    }
}

// Targets whose names take 240 to 255 bytes (the longest a folder takes):
// every working name of their saves fits, cut at a character's start (a
// name of two-byte characters), the name kept as suffix still ends as the
// target does; the save, the kept file and a killed save's leftover that the
// next save removes all work as for a short name. 256 bytes are refused
// before anything is made.
TEST(AtomicFileKeep, WorkingNamesOfTheLongestNamesFit) {
    StSeamsReset reset;
    const auto validUtf8 = [](const std::string& s) {
        for (size_t i = 0; i < s.size();) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            if (n == 0 || i + n > s.size()) return false;
            for (size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
            i += n;
        }
        return true;
    };
    for (const bool unnamed : {true, false})
        for (const unsigned options : {0u, unsigned(CAtomicFile::c_keepNameAsSuffix)})
            for (const bool wide : {false, true})
                for (const size_t length : {240u, 245u, 251u, 254u, 255u}) {
                    const std::string ending = ".vol.bin";
                    // "ä" is two bytes: an odd room cuts between them.
                    std::string stem;
                    while (stem.size() + ending.size() < length) stem += wide && stem.size() + ending.size() + 2 <= length ? "\xC3\xA4" : "n";
                    const std::string name = stem + ending;
                    SCOPED_TRACE(std::to_string(name.size()) + " bytes" + (wide ? " of two-byte characters" : "") +
                                 (options ? ", name kept as suffix" : "") + (unnamed ? "" : ", made by name"));
                    ASSERT_EQ(name.size(), length);
                    CAtomicFile::Seams().noUnnamedFiles = !unnamed;
                    TempDir dir;
                    const std::string target = dir.File(name);
                    for (const char* text : {"first", "second"}) {
                        CAtomicFile file(target.c_str(), 0666, options);
                        const std::string temp = std::filesystem::path(file.TempPath()).filename().string();
                        EXPECT_LE(temp.size(), 255u);
                        EXPECT_TRUE(validUtf8(temp)) << temp;
                        if (options) { EXPECT_EQ(temp.substr(temp.size() - ending.size()), ending) << temp; }
                        file.Write(text, std::char_traits<char>::length(text));
                        ASSERT_TRUE(file.KeepReplaced());
                        for (const std::string& other : OthersThan(dir.Path(), name)) {
                            EXPECT_LE(other.size(), 255u);
                            EXPECT_TRUE(validUtf8(other)) << other;
                        }
                        file.Commit();
                        EXPECT_EQ(ReadFile(target), text);
                    }
                    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{name});

                    // A save killed with its working files made is cleaned up
                    // by the next.
                    const int status = telvtest::RunAndKillWhen(
                        [&] {
                            CAtomicFile file(target.c_str(), 0666, options);
                            file.Write("killed", 6);
                            (void)file.KeepReplaced();
                            ::kill(::getpid(), SIGKILL);
                        },
                        [] { return false; });
                    ASSERT_TRUE(telvtest::KilledBySigkill(status)) << status;
                    EXPECT_EQ(OthersThan(dir.Path(), name).size(), 2u) << "the killed save's files";
                    EXPECT_EQ(ReadFile(target), "second");
                    CAtomicFile next(target.c_str(), 0666, options);
                    Save(next, "next");
                    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{name});
                }
    CAtomicFile::Seams() = CAtomicFile::StSeams{};

    TempDir dir;
    const std::string tooLong = dir.File(std::string(252, 'n') + ".bin");
    try {
        CAtomicFile file(tooLong.c_str(), 0666, CAtomicFile::c_keepNameAsSuffix);
        ADD_FAILURE() << "a name of 256 bytes was taken";
    } catch (const CException& e) {
        EXPECT_NE(std::string(e.what()).find("(File name too long)"), std::string::npos) << e.what();
    }
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{});
}

// The clean-up of a writer whose targets are told by the form of their names
// (RemoveStaleTemporaries with a test of what a working name holds): the
// working files a killed save of a long name left hold that name cut to fit,
// and the test is asked with the kept start or end only where the name was
// cut, never with a part that is not the name's. Accepting the name's start
// and end takes every file the killed save left; accepting whole names only
// leaves the cut ones. The forms named with the mark are told so too.
TEST(AtomicFileKeep, TheCleanUpOfTargetsToldByTheirFormKnowsTheCutNames) {
    StSeamsReset reset;
    using EnNamePart = CAtomicFile::EnNamePart;
    for (const bool unnamed : {true, false})
        for (const unsigned options : {0u, unsigned(CAtomicFile::c_keepNameAsSuffix)})
            for (const size_t length : {200u, 229u, 240u, 244u, 251u, 255u}) {
                std::string name;
                while (name.size() + 4 < length) name += name.size() % 5 == 2 && name.size() + 6 <= length ? "\xC3\xA4" : "c";
                name += ".bin";
                SCOPED_TRACE(std::to_string(name.size()) + " bytes" + (options ? ", name kept as suffix" : "") +
                             (unnamed ? "" : ", made by name"));
                ASSERT_EQ(name.size(), length);
                CAtomicFile::Seams().noUnnamedFiles = !unnamed;
                TempDir dir;
                const std::string target = dir.File(name);
                {
                    CAtomicFile file(target.c_str(), 0666, options);
                    Save(file, "saved");
                }
                const int status = telvtest::RunAndKillWhen(
                    [&] {
                        CAtomicFile file(target.c_str(), 0666, options);
                        file.Write("killed", 6);
                        (void)file.KeepReplaced();
                        ::kill(::getpid(), SIGKILL);
                    },
                    [] { return false; });
                ASSERT_TRUE(telvtest::KilledBySigkill(status)) << status;
                const std::vector<std::string> left = OthersThan(dir.Path(), name);
                ASSERT_EQ(left.size(), 2u) << "the killed save's files";
                bool cut = false;
                for (const std::string& entry : left) cut = cut || entry.find(name) == std::string::npos;

                // What the test is asked.
                bool askedCut = false;
                const auto isTheName = [&](const std::string& part, EnNamePart kind) {
                    switch (kind) {
                    case EnNamePart::c_whole:
                        return part == name;
                    case EnNamePart::c_start:
                        askedCut = true;
                        return part.size() < name.size() && name.compare(0, part.size(), part) == 0;
                    case EnNamePart::c_end:
                        askedCut = true;
                        return part.size() < name.size() && name.compare(name.size() - part.size(), part.size(), part) == 0;
                    }
                    return false;
                };
                for (const std::string& entry : left) {
                    const bool named = entry.find("partial-save-") != std::string::npos;
                    EXPECT_EQ(CAtomicFile::IsNamedTemporaryOf(dir.Path(), entry, isTheName), named) << entry;
                    EXPECT_FALSE(CAtomicFile::IsNamedTemporaryOf(dir.Path(), entry, [](const std::string&, EnNamePart) { return false; }));
                }
                EXPECT_EQ(askedCut, cut);

                // Whole names only: the cut ones stay.
                CAtomicFile::RemoveStaleTemporaries(dir.Path(), [&](const std::string& part) { return part == name; });
                size_t staying = 0;
                for (const std::string& entry : left) staying += entry.find(name) == std::string::npos;
                EXPECT_EQ(OthersThan(dir.Path(), name).size(), staying);
                if (length >= 244) { EXPECT_GT(staying, 0u) << "no working name was cut"; }
                // Another name's start or end: nothing goes.
                const std::string other = "x" + name.substr(1, name.size() - 2) + "x";
                CAtomicFile::RemoveStaleTemporaries(dir.Path(), [&](const std::string& part, EnNamePart kind) {
                    return kind == EnNamePart::c_whole ? part == other
                                                       : part.size() < other.size() && other.find(part) != std::string::npos &&
                                                             (kind == EnNamePart::c_start ? other.compare(0, part.size(), part) == 0
                                                                                          : other.compare(other.size() - part.size(), part.size(), part) == 0);
                });
                EXPECT_EQ(OthersThan(dir.Path(), name).size(), staying);
                // The name's start and end: all of them.
                CAtomicFile::RemoveStaleTemporaries(dir.Path(), isTheName);
                EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{name});
                EXPECT_EQ(ReadFile(target), "saved");
            }
}

// Which names are working names of a save of 05-notes.tif (a short name, kept
// whole in every form) and of a 250-byte name (cut to its start or its end to
// fit): only a form with the whole name, or with the start or end of the long
// one cut as a save cuts it (up to the three bytes a cut backs off to a
// character's start). A short start or end of a name is no cut working name:
// a file of the user's named so is not taken for one.
TEST(AtomicFileKeep, WhichNamesAreWorkingNamesOfATarget) {
    using EnNamePart = CAtomicFile::EnNamePart;
    std::string longName(246, 'l');
    longName += ".tif";
    const std::vector<std::string> targets = {"05-notes.tif", longName};
    const auto isTarget = [&](const std::string& part, EnNamePart kind) {
        for (const std::string& name : targets) {
            if (kind == EnNamePart::c_whole && part == name) return true;
            if (part.size() >= name.size()) continue;
            if (kind == EnNamePart::c_start && name.compare(0, part.size(), part) == 0) return true;
            if (kind == EnNamePart::c_end && name.compare(name.size() - part.size(), part.size(), part) == 0) return true;
        }
        return false;
    };
    const std::string r = "ABCDEFGHIJKL";
    // Cut to fit 255 bytes: the start keeps 229 bytes, the end 228.
    struct StCase {
        std::string entry;
        bool working;
    };
    const StCase cases[] = {
        {"05-notes.tif.partial-save-" + r, true},
        {".partial-save-" + r + "-05-notes.tif", true},
        {"05.partial-save-" + r, false},
        {"05-notes.partial-save-" + r, false},
        {".partial-save-" + r + "-.tif", false},
        {".partial-save-" + r + "-notes.tif", false},
        {"05-notes.tif.partial-save-" + r.substr(1), false},
        {"05-notes.tif.partial-save-" + r + ".bak", false},
        {"06-notes.tif.partial-save-" + r, false},
        {longName.substr(0, 229) + ".partial-save-" + r, true},
        {longName.substr(0, 226) + ".partial-save-" + r, true},
        {longName.substr(0, 225) + ".partial-save-" + r, false},
        {".partial-save-" + r + "-" + longName.substr(250 - 228), true},
        {".partial-save-" + r + "-" + longName.substr(250 - 225), true},
        {".partial-save-" + r + "-" + longName.substr(250 - 224), false},
    };
    TempDir dir;
    for (const StCase& c : cases)
        EXPECT_EQ(CAtomicFile::IsNamedTemporaryOf(dir.Path(), c.entry, isTarget), c.working) << c.entry;
}
