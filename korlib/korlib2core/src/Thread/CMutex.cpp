#include "korlib2core/Thread/CMutex.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/SharedSegment.h"

namespace TELV {

namespace Impl {

struct StMutexState {
    pthread_mutex_t mutex;
};

namespace {

void InitMutexState(StMutexState* s, bool shared) {
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    if (shared) pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(&s->mutex, &ma);
    pthread_mutexattr_destroy(&ma);
}

void InitSharedMutex(void* payload) { InitMutexState(static_cast<StMutexState*>(payload), true); }

}  // namespace
}  // namespace Impl

CMutex::CMutex(const char* name) {
    if (!name) {
        m_pState = new Impl::StMutexState;
        Impl::InitMutexState(m_pState, false);
        return;
    }
    Impl::CSharedSegment::EnResult result;
    int error = 0;
    m_pShared = Impl::CSharedSegment::Open("mtx", name, sizeof(Impl::StMutexState), &Impl::InitSharedMutex, result,
                                           error);
    if (!m_pShared) {
        const char* text = result == Impl::CSharedSegment::RES_CREATE_FAILED
                               ? "The named mutex '%1' could not be created! [%2]"
                               : "The named mutex '%1' could not be opened! [%2]";
        throw CException(TELV_EXLOC0("TELV::CMutex::CMutex"),
                         CString(text).Arg(name).Arg(CString::FormatSystemErrorMessage(static_cast<unsigned long>(error))));
    }
    m_pState = static_cast<Impl::StMutexState*>(m_pShared->Payload());
}

CMutex::~CMutex() {
    // Closing does not release ownership. A mutex that a thread of this process
    // still holds stays in memory (the system keeps it on that thread's list of
    // robust mutexes): the next user finds it abandoned once the thread ends.
    const bool held = m_pState && Impl::HeldByThreadOfThisProcess(&m_pState->mutex);
    if (m_pShared) {
        if (held) m_pShared->KeepMappingOnClose();
        delete m_pShared;
    } else if (m_pState && !held) {
        pthread_mutex_destroy(&m_pState->mutex);
        delete m_pState;
    }
}

void CMutex::Lock() {
    if (!m_pState) return;
    // An abandoned mutex is repaired and then held by the caller.
    Impl::LockRobust(&m_pState->mutex);
}

void CMutex::Unlock() {
    if (!m_pState) return;
    pthread_mutex_unlock(&m_pState->mutex);
}

bool CMutex::TryLock() {
    if (!m_pState) return false;
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not know pthread_mutex_clocklock and would miss
    // the acquisition; the real-time wait of one millisecond is the same here.
    constexpr clockid_t clock = CLOCK_REALTIME;
#else
    constexpr clockid_t clock = CLOCK_MONOTONIC;
#endif
    timespec ts;
    clock_gettime(clock, &ts);
    ts.tv_nsec += 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_nsec -= 1000000000L;
        ts.tv_sec += 1;
    }
#if defined(__SANITIZE_THREAD__)
    int r = pthread_mutex_timedlock(&m_pState->mutex, &ts);
#else
    int r = pthread_mutex_clocklock(&m_pState->mutex, clock, &ts);
#endif
    if (r == 0) return true;
    if (r == EOWNERDEAD) {
        // Abandoned by a dead owner: not obtained normally. Repair it and leave it free.
        pthread_mutex_consistent(&m_pState->mutex);
        pthread_mutex_unlock(&m_pState->mutex);
    }
    return false;
}

}  // namespace TELV
