// A polling thread that tells its observers which watched files changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>

#include "korlib2core/Thread/CCriticalSection.h"
#include "korlib2core/Thread/CThread.h"

namespace TELV {

class CFile;
class INotifiable;

namespace Impl {

// How a file change notifier recognises changes.
class INotification_Impl {
public:
    virtual ~INotification_Impl();
    virtual void AddFile(CFile* file) = 0;
    virtual void RemoveFile(CFile* file) = 0;
    virtual bool HasFile(CFile* file) = 0;
    // Waits one polling interval, then fills the list with the files that
    // changed since the last look, in watch-list order; true when any did.
    virtual bool Poll(std::list<CFile*>& changed) = 0;
};

}  // namespace Impl

// Watches file objects for changes. Its thread polls: each cycle waits one
// polling interval, looks at every watched file and, when some changed, sends
// every observer its own message with id -71 (MSGID_FILES_CHANGED, priority
// MP_NORMAL) whose payload is a vector of non-owning pointer values
// (CValuePointer<CFile>) to the changed files in watch-list order. Message and
// payload belong to the observer.
//
// Strategies: NS_CRC32_POLLING (the default) compares the CRC-32 of each
// file's whole content every 100 ms; NS_TIMESTAMP_POLLING compares the
// last-write time stamps every second (a change of date, or a later time of
// day, counts). Watched files are known by pointer: the caller owns them and
// keeps them alive while they are watched; a file added twice is watched
// twice.
//
// A watched file that cannot be read in a cycle (deleted, inaccessible) is
// skipped in that cycle and keeps its last known state, so it is reported
// once it can be read again and differs.
//
// Files and observers may also be added and removed while the thread runs:
// both lists have a lock, and an observer that RemoveObserver has returned
// for is not called again.
class CFileChangeNotifier : public CThread {
public:
    static constexpr std::int32_t MSGID_FILES_CHANGED = -71;

    enum EnNotificationStrategy : std::int32_t {
        NS_TIMESTAMP_POLLING = 0,
        NS_CRC32_POLLING = 1,
        NS_FAM = 2
    };

    // NS_FAM raises CExUnimp "FAM (File Alternation Monitoring) not supported
    // by your system!", any other value outside 0 and 1 CException "Unknown
    // notification strategy!".
    explicit CFileChangeNotifier(EnNotificationStrategy strategy = NS_CRC32_POLLING);
    // Ends the thread (after its polling cycle under way) first.
    ~CFileChangeNotifier() override;

    // Null is ignored. With the CRC strategy the file is read at once (a file
    // that cannot be read raises the file error and is not added); with the
    // time-stamp strategy its time stamp is read at once.
    void AddFile(CFile* file);
    // Removes every entry of the file.
    void RemoveFile(CFile* file);
    bool HasFile(CFile* file);

    // Appends (null ignored, no duplicate check).
    void AddObserver(INotifiable* observer);
    // Removes every occurrence.
    void RemoveObserver(INotifiable* observer);
    bool HasObserver(INotifiable* observer);

    // Starts the polling thread; the result of CThread::Create. A second Start
    // while running returns false and lets the running thread end after its
    // current cycle.
    bool Start();
    // Ends the thread after its current cycle and waits for it; false when it
    // was not running.
    bool Stop();

    EnNotificationStrategy Strategy() const { return m_eStrategy; }

protected:
    bool _Run() override;

private:
    Impl::INotification_Impl* m_pImpl;  // owned
    std::list<INotifiable*> m_observers;
    EnNotificationStrategy m_eStrategy;
    std::atomic<bool> m_bRunning{false};
    CCriticalSection m_observerLock;
};

}  // namespace TELV
