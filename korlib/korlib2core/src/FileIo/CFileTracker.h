// Keeps the files of a directory under a limit on their total size or number.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CPath.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/IObject.h"
#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {
class CValueMap;
namespace Impl {
class CCompressThread;
}
}  // namespace TELV

// The tracked paths of a file tracker and the rule that decides which of them
// are taken off. The front of the deque is taken off first; before every
// take-off the deque is sorted: sort mode 0 oldest last-write time first,
// 1 alphabetically by the upper-case path (byte order, a prefix first).
class ITrackingStrategy {
public:
    enum EnSortMode : std::int32_t { SM_OLD_FILES_FIRST = 0, SM_ALPHABETICALLY = 1 };

    explicit ITrackingStrategy(std::int32_t sortMode) : m_nSortMode(sortMode) {}
    virtual ~ITrackingStrategy();
    ITrackingStrategy(const ITrackingStrategy&) = delete;
    ITrackingStrategy& operator=(const ITrackingStrategy&) = delete;

    // Tracks the path at the back, then takes paths off the front while the
    // limit is exceeded; returns them in the order they were taken off.
    virtual std::deque<TELV::CPath> Add(const char* path) = 0;
    // Stops tracking the first path whose absolute text equals the argument's
    // (letter case counts); false when none does.
    virtual bool Remove(const char* path);

    // Sorts the whole deque by the sort mode. The keys (time stamps or
    // upper-case texts) are read once per sort. Another sort mode raises
    // CException "Unknown sort mode"; a time stamp that cannot be read raises
    // the file error.
    void Sort();
    const std::deque<TELV::CPath>& Files() const { return m_files; }
    std::int32_t SortMode() const { return m_nSortMode; }

protected:
    // The position of the first path with that absolute text, or end.
    std::deque<TELV::CPath>::iterator Find(const TELV::CPath& path);

    std::int32_t m_nSortMode;
    std::deque<TELV::CPath> m_files;
};

// Limits the total size (bytes) of the tracked files. Each file counts with
// the size it had when it was added: a file that grows afterwards neither
// makes the total wrap nor takes other files off with it. A file whose size
// changed is brought up to date by removing and adding it again (the
// tracker's Change with the same path twice).
class CSizeStrategy : public ITrackingStrategy {
public:
    CSizeStrategy(std::int32_t sortMode, std::uint64_t limit) : ITrackingStrategy(sortMode), m_nLimit(limit) {}
    ~CSizeStrategy() override;

    // The path is tracked first; a size that cannot be read then raises the
    // file error (the path stays tracked, counting 0).
    std::deque<TELV::CPath> Add(const char* path) override;
    bool Remove(const char* path) override;

    std::uint64_t Limit() const { return m_nLimit; }
    std::uint64_t Total() const { return m_nTotal; }

private:
    // Forgets one recorded size of the path and returns it (0 when none).
    std::uint64_t TakeSize(const std::string& path);

    std::uint64_t m_nLimit;
    std::uint64_t m_nTotal = 0;
    std::map<std::string, std::vector<std::uint64_t>> m_sizes;  // sizes as added, per path
};

// Limits the number of tracked paths. The limit is the parameter's 32-bit
// value sign-extended and compared as unsigned, so a negative limit never
// takes anything off.
class CNumFilesStrategy : public ITrackingStrategy {
public:
    CNumFilesStrategy(std::int32_t sortMode, std::int64_t limit) : ITrackingStrategy(sortMode), m_nLimit(limit) {}
    ~CNumFilesStrategy() override;

    std::deque<TELV::CPath> Add(const char* path) override;

    std::int64_t Limit() const { return m_nLimit; }

private:
    std::int64_t m_nLimit;
};

// What happens to the paths a tracking strategy took off.
class IHandlingStrategy {
public:
    IHandlingStrategy() = default;
    virtual ~IHandlingStrategy();
    IHandlingStrategy(const IHandlingStrategy&) = delete;
    IHandlingStrategy& operator=(const IHandlingStrategy&) = delete;
    virtual void Handle(std::deque<TELV::CPath> paths) = 0;
};

// Deletes each file; a failed delete is ignored.
class CDeleteStrategy : public IHandlingStrategy {
public:
    ~CDeleteStrategy() override;
    void Handle(std::deque<TELV::CPath> paths) override;
};

// Compresses each file with gzip beside itself ("<path>.gz", the original is
// deleted) and moves the compressed file into the destination directory, one
// file after the other; when Handle returns every compressed file of the call
// has been moved. A file whose extension is "gz" is left where it is. A path
// that no longer exists raises CExBadParam "The file %1 does not exist." and
// the rest of the call is not handled; a failed compression or move leaves
// the file where it was.
class CMoveNCompressStrategy : public IHandlingStrategy, public TELV::INotifiable {
public:
    // Creates the destination directory (one level) when it does not exist; a
    // failure is ignored.
    explicit CMoveNCompressStrategy(const char* destDir);
    // Waits for a compression under way.
    ~CMoveNCompressStrategy() override;

    void Handle(std::deque<TELV::CPath> paths) override;
    // Called by the compress thread: moves the compressed file ("NewFile" of
    // the payload map) into the destination directory. The message stays the
    // compress thread's.
    void Notify(TELV::CMessage* message) override;

    const TELV::CString& DestDir() const { return m_strDestDir; }

private:
    TELV::CString m_strDestDir;
    std::vector<TELV::INotifiable*> m_observers;  // this strategy only
    TELV::Impl::CCompressThread* m_pCompress = nullptr;  // owned
    TELV::CCriticalSection m_lock;
};

namespace TELV {

// Keeps one base directory's files under a limit. Every file it is told about
// joins the tracked paths; when they exceed the limit, paths are taken off
// the front of the sorted list and handed to the handling strategy (deleted,
// or gzipped and moved). Parameters (Init; every entry required):
//
//   "BaseDir"     string  an existing directory
//   "SelectMode"  string  "OldFilesFirst" | "Alphabetically"
//   "TrackMode"   string  "Size" (with "MaxSize", KiB) |
//                         "NumberOfFiles" (with "MaxFiles")
//   "HandleMode"  string  "Delete" | "MoveNCompress" (with "DestDir")
//
// Init takes in the base directory's current contents, recursively (a
// sub-directory counts like a file). One thread at a time; not copyable.
class CFileTracker : public IObject {
public:
    explicit CFileTracker(const char* name = nullptr);
    ~CFileTracker() override;
    CFileTracker(const CFileTracker&) = delete;
    CFileTracker& operator=(const CFileTracker&) = delete;

    // Null: CExBadParam "Parameter 'pParams' is missing!". Unknown texts:
    // CExBadParam "Invalid entry for 'SelectMode': %1", "Invalid entry for
    // 'TrackMode': %1", "Invalid entry for 'HandleMode' : %1"; a base
    // directory that does not exist: CExBadParam "Invalid path: '%1' does not
    // point to a valid (or accessible) directory!". Missing or mistyped
    // entries raise the value map's errors. A second Init forgets the paths
    // tracked so far (without handling them).
    virtual void Init(const CValueMap* parameters);
    // Tracks the path and handles what that takes off.
    virtual void Add(const char* path);
    // Stops tracking the second path, then does what Add does with the first.
    virtual void Change(const char* path, const char* oldPath);
    // Stops tracking the path; false when it was not tracked.
    virtual bool Remove(const char* path);
    // The tracked paths in their current order.
    const std::deque<CPath>& Files() const;

    const CString& BaseDir() const { return m_strBaseDir; }
    ITrackingStrategy* Tracking() const { return m_pTracking; }
    IHandlingStrategy* Handling() const { return m_pHandling; }

private:
    void CheckReady(const char* function) const;

    IHandlingStrategy* m_pHandling = nullptr;  // owned
    ITrackingStrategy* m_pTracking = nullptr;  // owned
    CString m_strBaseDir;
};

}  // namespace TELV
