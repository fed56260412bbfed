// Re-entrant in-process lock and its scope guard.
#pragma once

#include <mutex>

namespace TELV {

// A recursive lock: the thread that holds it may enter again and must leave
// as often as it entered. Not copyable.
class CCriticalSection {
public:
    CCriticalSection();
    virtual ~CCriticalSection();

    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    // Blocks until the calling thread holds the section.
    void Enter();
    // Gives one level of holding back.
    void Leave();
    // Takes the section when that is possible without waiting.
    bool TryEnter();

private:
    std::recursive_mutex m_cs;
};

// Enters the section at construction and leaves it in the destructor, so that
// every way out of a scope (exceptions included) releases the lock.
class CCriticalSectionGuard {
public:
    explicit CCriticalSectionGuard(CCriticalSection& lock);
    virtual ~CCriticalSectionGuard();

    CCriticalSectionGuard(const CCriticalSectionGuard&) = delete;
    CCriticalSectionGuard& operator=(const CCriticalSectionGuard&) = delete;

private:
    CCriticalSection* m_pSection;  // not owned
};

}  // namespace TELV
