// The clean-up of session saves: the marks and journals by which a save of a
// session file knows the files that a killed save of the same session file
// left, the staging folder each save writes its files in, the move of each
// file to its name in the session folder, and the removal, after a save, of
// what the session file it replaced named and of what killed saves left.
// The rules of what may go are stated at the head of SessionCleanUp.cpp.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace TELV {
class CValueMap;
}  // namespace TELV

namespace TELV::SessionCleanUp {

// The names of the entries of a folder.
std::set<std::string> NamesIn(const std::string& folder);

// The image and attributes files that the entries of a session map name.
std::set<std::string> FileNamesOf(const CValueMap& session);

// The image and attributes files that the session file names, when it is a
// readable session file (else none: nothing of another file is trusted).
std::set<std::string> NamesOfSession(const std::string& path);

// What the other session files of a folder read as: the names they give, or,
// with `unreadable`, that one of them cannot be read (cut short, being
// written, not to be opened) and may then name any file of the folder.
struct StSessionNames {
    std::set<std::string> names;
    bool unreadable = false;
};
StSessionNames NamesOfOtherSessions(const std::string& sessionFile, const std::string& folder);

// The session file's own name (its marks name it so).
std::string OwnerName(const std::string& sessionFile);

// Who a file or folder open on fd is: device and inode, then the handle the
// file system gives it or, without one, its birth time; "" when unknown.
std::string IdentityOf(int fd);
// The identity of a folder by its path ("" when it cannot be opened).
std::string FolderIdentity(const std::string& folder);

// Whether the files of the folder keep user extended attributes (marks).
bool FolderKeepsMarks(const std::string& folder);

// Marks the file or folder open on fd, to stand in the session folder under
// `name`, as written by a save of the session file `owner` into the folder
// `folderId`; nothing where the file system keeps no marks.
void MarkAsWrittenFor(int fd, const std::string& owner, const std::string& folderId, const std::string& name);

// The lock call of the saves (flock, or the one a test set).
int Lock(int fd, int operation);

// The names that the journals of the folder list, of saves that run or were
// killed: no save gives a file one of them.
std::set<std::string> NamesListedByJournals(const std::string& folder);

// Tells the test's placed call that a file of the save got its name `path`.
void Placed(const std::string& path);

// The journal of a save where the folder keeps no marks: ".session-save-
// XXXXXX", the name of its session file, then the names of the files it is
// about to write, each ended by a zero byte; then, as it goes, a record
// "/f/<inode>/<modification time in ns>/<name>" of each file it writes and
// of each file it replaces, before that file stands under its name, and the
// record "/s/<name>" of its staging folder. Held locked while the save runs.
class CSaveJournal {
public:
    CSaveJournal() = default;
    CSaveJournal(const CSaveJournal&) = delete;
    CSaveJournal& operator=(const CSaveJournal&) = delete;
    ~CSaveJournal() { End(); }

    // Creates the journal (exclusively, no link followed), locked before
    // its contents are written; without one (no room, say) a killed save's
    // files stay as where nothing marks them.
    void Begin(const std::string& folder, const std::string& owner, const std::vector<std::string>& names);
    const std::string& Path() const { return m_path; }
    // Records the file open on fd, which is to stand in the folder under
    // `name`, before it does; false when there is no journal or the record
    // could not be written (the file then stays if the save is killed).
    bool Record(const std::string& name, int fd);
    // Records the file of the folder under `name` (one this save replaces).
    bool Record(const std::string& folder, const std::string& name);
    // Records the staging folder of this save.
    bool RecordStage(const std::string& name);
    // Leaves the journal as a killed save's, for the next save to prove the
    // files it records by (what this save could not remove yet).
    void Leave();
    // Removes the journal: the save has ended.
    void End();

private:
    bool Append(const std::string& bytes);

    std::string m_path;
    int m_fd = -1;
};

// The staging folder of a save: ".session-stage-XXXXXX" in the session
// folder, held locked while the save runs and carrying its mark where the
// folder keeps marks. Each file of the save is written there, marked (or
// recorded in the journal) and then moved to its name in the session folder.
class CStage {
public:
    CStage() = default;
    CStage(const CStage&) = delete;
    CStage& operator=(const CStage&) = delete;
    ~CStage() { End(); }

    // Makes the staging folder; without one (no room for it, say) the save
    // writes its files under their names.
    void Begin(const std::string& folder, const std::string& owner, const std::string& folderId, bool marks);
    const std::string& Path() const { return m_path; }
    std::string Name() const { return m_path.substr(m_path.find_last_of('/') + 1); }
    // Empties and removes the staging folder.
    void End();

private:
    std::string m_path;
    int m_fd = -1;
};

// Moves a file of the save from its staging folder to its name in the
// session folder, never over another file; CException on failure.
void MoveIn(const std::string& from, const std::string& to);

// After the session file has been replaced: removes the files that the
// session file it replaced named (`replaced`) and that neither the new one
// (`session`) nor another session file of the folder (`others`) names, and
// what killed saves of this session file left.
void RemoveReplacedFiles(const std::string& folder, const std::set<std::string>& replaced, const CValueMap& session,
                         const StSessionNames& others, const std::string& owner, const std::string& folderId,
                         const std::string& ownJournal, const std::string& ownStage);

}  // namespace TELV::SessionCleanUp
