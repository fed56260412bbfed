// Mutex, optionally named and then shared between processes.
#pragma once

namespace TELV {

namespace Impl {
struct StMutexState;
class CSharedSegment;
}

// A recursive mutex. Without a name it is private to the process. With a name
// the constructor opens the mutex of that name, or creates it when none exists;
// named mutexes live in POSIX shared memory, so two processes that build a
// CMutex of the same name exclude each other. A failure to open raises
// CException "The named mutex '%1' could not be opened! [%2]", a failure to
// create "The named mutex '%1' could not be created! [%2]" (%1 the name, %2 the
// system's text of the error). A mutex whose owner died without releasing it
// is "abandoned": the next Lock or TryLock repairs it; TryLock then answers
// false (not obtained normally) and leaves it free. Not copyable; no virtual
// functions. The destructor closes the mutex without releasing ownership.
class CMutex {
public:
    explicit CMutex(const char* name = nullptr);
    ~CMutex();

    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // Waits without limit for ownership.
    void Lock();
    void Acquire() { Lock(); }
    // Gives ownership back.
    void Unlock();
    void Release() { Unlock(); }
    // Waits at most 1 millisecond; true only when ownership was obtained normally.
    bool TryLock();
    bool Acquired() { return TryLock(); }

private:
    Impl::StMutexState* m_pState = nullptr;
    Impl::CSharedSegment* m_pShared = nullptr;
};

}  // namespace TELV
