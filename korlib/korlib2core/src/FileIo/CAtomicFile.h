// Replacing a file only once its new content is complete.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace TELV {

// A new file written beside the one it replaces: a temporary file in the
// target's folder (created exclusively under a random name, so its name
// cannot be pre-empted), written in full and renamed over the target in one
// step. Until Commit succeeds the target is never touched; a failure, an
// exception or a destructor without Commit removes the temporary file. A
// process killed half way leaves the target as it was (and, at worst, a
// stale "<name>.XXXXXX" beside it, which the next save of the same target
// removes: every temporary file carries a mark, every save holds a lock on
// its temporary file while it runs, and a save removes the marked temporary
// files of its target that are this user's and that nobody holds). The mark
// is an extended attribute, written, with the lock taken, before the file
// gets its name (the file is made unnamed, O_TMPFILE, and named then), so
// that no save killed at any moment leaves an unmarked file. Where the mark
// must be written later (a system that makes no unnamed files) or cannot be
// kept at all (ramfs, vfat, many network shares), the name carries it from
// the start: "<name>.partial-save-R" (".partial-save-R-<name>" with
// c_keepNameAsSuffix), R twelve random letters and digits, the file created
// exclusively and locked before a clean-up could take it for a killed
// save's. Every working name fits wherever the target's name does: where
// "<name>" would make it pass the folder's longest name (255 bytes), it
// holds only the start of the name (the end with c_keepNameAsSuffix), cut
// at a character's start. Where marks are kept, such a name counts as the mark only for an
// empty file (a save killed before it marked its file had written nothing).
//
// Flushing: when a file is replaced, its replacement is flushed to the disk
// before the rename and the folder after it, so that not even a crash of the
// system can leave the old content lost and the new one incomplete. A new
// name puts no file at risk: it is renamed into place unflushed and reaches
// the disk as any other written file does, without the save waiting for the
// disk.
//
// Options (bits, may be combined):
// c_keepNameAsSuffix: the temporary file is "<folder>/.tmpXXXXXX-<name>", so
//   it ends like the target and writers that choose the format by the name's
//   ending choose the same one.
// c_deferOpenFailure: when no temporary file can be made (or the target may
//   not be replaced), the constructor does not throw; Ready() is false and
//   TempPath() names a file inside a folder that does not exist, so the
//   writer's own open fails with the writer's own message.
//
//   CAtomicFile file("/data/vol.raw");     // CExIo when it cannot be created
//   std::ofstream out(file.TempPath(), std::ios::in | std::ios::out | std::ios::binary);
//   ...                                    // write, close
//   file.Commit();                         // CExIo on failure; old file intact
//
// The temporary file exists and is empty: writers open it for update (as
// above), or write through Descriptor() (a duplicate of it for libraries
// that take one), but do not open it again with truncation. ext4 marks a
// file truncated to nothing and writes all of it to the disk when it is
// closed, and the writer's close then waits for the disk.
//
// Writers that own no file of their own may use Write on the descriptor.
//
// The target: symbolic links are followed, so the file they name is
// replaced and the link stays. An existing target that is not a regular
// file (a folder, a FIFO, a device) is refused, and so is one that the
// process may not write (as writing in place would be). The new file gets the
// permission bits of the file it replaces; a new name gets newFileMode
// less the process's umask, as a plain open would.
//
// Errors (CExIo, %1 the target as given, %2 the operating system's reason):
// "Could not open file '%1' (%2)!" when the temporary file cannot be created
// or the existing target may not be written ("Could not open file '%1'!" for
// an empty name; the system's reason is also Error(), for a writer that
// gives its own message),
// "Could not open file '%1': not a regular file!" for a target that is none,
// "Error writing file '%1' (%2)!" when writing, flushing or renaming fails.
//
// One thread at a time; not copyable.
class CAtomicFile {
public:
    enum Option : unsigned { c_keepNameAsSuffix = 1u, c_deferOpenFailure = 2u };

    explicit CAtomicFile(const char* target, unsigned newFileMode = 0666, unsigned options = 0);
    ~CAtomicFile();

    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    // The name as given, and the file that will be replaced (links resolved).
    const std::string& Target() const { return m_target; }
    const std::string& ResolvedTarget() const { return m_resolved; }
    // False only when c_deferOpenFailure kept the constructor from throwing.
    bool Ready() const { return !m_bFailed; }
    // The system's error number of the last failure: why no temporary file
    // could be made (for the writer's own message, when c_deferOpenFailure
    // left the failure to it), or why writing, flushing or renaming failed;
    // 0 while nothing failed, or when the failure has no system's reason.
    int Error() const { return m_error; }
    // The temporary file; empty after Commit or Discard.
    const std::string& TempPath() const { return m_temp; }
    // The temporary file's descriptor, open for writing; -1 after Commit or
    // Discard.
    int Descriptor() const { return m_fd; }

    // Writes all bytes at the descriptor's position (retrying short writes).
    void Write(const void* data, size_t size);
    // When a file is replaced: asks the system to start writing what the
    // temporary file holds so far to the disk, without waiting for it, so
    // that a large save overlaps its writing with the disk's work and
    // Commit's flush waits for the rest only. A hint; errors show at Commit.
    // Nothing for a new name, which Commit does not flush.
    void StartWriteback();
    // Gives the temporary file the target's permissions and renames it over
    // the target; a replaced file's successor is flushed to the disk before,
    // and the folder after. Whatever was written by name to TempPath must be
    // closed by then.
    void Commit();
    // For a save of several files that replace theirs together: all of
    // Commit but the rename (the writer's file closed, the permissions set, a
    // replaced file's successor flushed to the disk), so that no file is
    // renamed before every one is complete on the disk. Commit then only
    // renames. Errors as Commit's.
    void PrepareCommit();
    // Before Commit, for a save that undoes it when a later file of the same
    // save fails: keeps the file that Commit replaces under a second name
    // beside it ("<name>.partial-save-R", ".partial-save-R-<name>" with
    // c_keepNameAsSuffix), marked and locked as a temporary file is, so that
    // the next save removes it should this one be killed. The name goes when
    // the save ends (the destructor, or Discard). True also for a new name,
    // which has nothing to keep; false when the system makes no second name
    // of a file (vfat): Undo then cannot put the old file back.
    bool KeepReplaced();
    // For a save of several files that a reader must not take for a whole
    // set while it is half replaced: Commit leaves the new file marked as a
    // save's until ReleaseMark, and for good when the save ends without it
    // (a later file of the save failed). Where the folder keeps marks.
    void HoldMarkAfterCommit() { m_bHoldMark = true; }
    void ReleaseMark();
    // Whether the file (links followed) carries the mark of a save: a
    // replaced file that KeepReplaced keeps, or a new file whose mark is
    // held. `marksKept` is set false where the folder keeps no marks (then
    // the answer is false and says nothing).
    static bool IsMarked(const std::string& path, bool& marksKept);
    // After Commit: puts back the file it replaced (kept by KeepReplaced), or
    // removes the new file of a new name if it still stands there. True when
    // the target is as it was before the save. A kept file that cannot be
    // put back stays under its second name, marked as a killed save's.
    bool Undo();
    // For a writer that puts a file of its own in place of the temporary
    // file (a library that writes a spool file and renames it over the name
    // it was given): creates the writer's file-to-be `path` beside the
    // temporary file, empty, marked and locked as the temporary file is, so
    // that a save killed after the writer's rename leaves a temporary file
    // that the next save removes. The writer opens it for writing (a
    // truncating open keeps the mark). A file of the same kind that a killed
    // save left under the name is removed first; false when the file cannot
    // be made (another file stands under the name): the writer makes its
    // own. When the save ends, the file is removed if it is still there
    // under its name (the writer failed before its rename).
    bool PrepareWriterFile(const std::string& path);
    // Removes the temporary file; the target stays as it was.
    void Discard();
    bool IsCommitted() const { return m_bCommitted; }
    // Whether the target existed when the temporary file was made.
    bool Replaces() const { return m_bReplacing; }

    // Removes what killed saves left in a folder for every target name that
    // isTarget accepts: the marked temporary files of such targets that no
    // save holds (as each save does for its own target). For writers that
    // choose new names on each save, whose targets are not written again.
    static void RemoveStaleTemporaries(const std::string& folder,
                                       const std::function<bool(const std::string& name)>& isTarget);
    // For writers whose targets are told by the form of their names rather
    // than named one by one: what a working name holds of its target's name
    // is the whole name, or, for a name too long for the working name's
    // form, its start or its end (cut at a character's start). isTarget is
    // asked with the whole name, and, where the working name is as long as
    // one of a cut name is, with the start or end it keeps as well: it
    // accepts a start or end only where one of its targets' names begins or
    // ends so.
    enum class EnNamePart { c_whole, c_start, c_end };
    using TargetTest = std::function<bool(const std::string& part, EnNamePart kind)>;
    static void RemoveStaleTemporaries(const std::string& folder, const TargetTest& isTarget);
    // Whether `entry`, a name in `folder`, is named as a temporary file that
    // carries the mark in its name ("<name>.partial-save-R" or
    // ".partial-save-R-<name>", the form where the folder keeps no marks) of
    // a target that isTarget accepts (as above).
    static bool IsNamedTemporaryOf(const std::string& folder, const std::string& entry, const TargetTest& isTarget);

    // The files beside `target` that saves of it (running or killed) have
    // made under their working names and marked as theirs: temporary files,
    // and the replaced files that KeepReplaced keeps (a second name of the
    // target's file until its rename). For a reader of files that are
    // replaced together, which must tell a set caught half replaced.
    struct StSaveFile {
        std::string path;
        unsigned long long dev = 0, ino = 0;
    };
    static std::vector<StSaveFile> FilesOfSaves(const std::string& target);

    // Creates the temporary file, lets the writer fill it by name and
    // commits; an exception of the writer removes the temporary file and
    // passes on.
    static void Replace(const char* target, const std::function<void(const std::string& tempPath)>& writer,
                        unsigned newFileMode = 0666);

    // Seams for the tests of what no test can bring about by timing: the
    // random part of the temporary files' names (given its length), the
    // lock call of the saves and of the clean-up (flock's arguments and
    // result), the link step that names an unnamed file (the file as
    // "/proc/self/fd/N" and its new name; linkat's result, with errno), the
    // commit's flush of the temporary file and its rename over the target
    // (fsync's and rename's arguments and results), and saves as on a
    // system that makes no unnamed files. Empty and false: the system's own.
    struct StSeams {
        std::function<std::string(size_t length)> randomPart;
        std::function<int(int fd, int operation)> lock;
        std::function<int(const char* from, const char* to)> link;
        std::function<int(int fd)> flush;
        std::function<int(const char* from, const char* to)> rename;
        bool noUnnamedFiles = false;
    };
    static StSeams& Seams();

private:
    [[noreturn]] void FailWrite(const char* function, int error);
    void ReleaseLock();
    void DropKept();
    // The reason no temporary file could be made, or "" when it was.
    std::string Open(unsigned newFileMode, unsigned options);

    std::string m_target;
    std::string m_resolved;
    std::string m_temp;
    int m_fd = -1;
    int m_lockFd = -1;
    int m_error = 0;
    std::string m_writerFile;  // PrepareWriterFile's
    int m_writerFd = -1;
    int m_commitFd = -1;  // the temporary file between PrepareCommit and Commit
    int m_heldFd = -1;    // the committed file whose mark is held
    bool m_bHoldMark = false;
    std::string m_kept;   // KeepReplaced's second name of the replaced file
    int m_keptFd = -1;
    bool m_bKeptMarked = false;
    unsigned long long m_newDev = 0, m_newIno = 0;  // the new file, once committed
    bool m_bNameAsSuffix = false;
    unsigned m_mode = 0;
    bool m_bCommitted = false;
    bool m_bFailed = false;
    bool m_bReplacing = false;
};

}  // namespace TELV
