/*
 * Implements events as a flag guarded by a pthread mutex and condition variable, in heap memory
 * for an unnamed event and in a shared segment for a named one. Setting changes the flag under the
 * mutex and wakes waiters; Lock and Test read it under the same mutex and, for auto-reset events,
 * clear it before unlocking, so that one signal goes to one caller. Set and Reset walk the chain
 * event by event and hold no lock across it, so a chain does not change state as one atomic step.
 */
#include "korlib2core/Thread/CEvent.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

#include "korlib2core/Thread/SharedSegment.h"

namespace TELV {

CSyncObject::~CSyncObject() = default;

namespace Impl {

struct StEventState {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int signaled;
    int autoReset;
};

namespace {

void InitEventState(StEventState* s, bool autoReset, bool shared) {
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    // When a holder dies, a robust mutex gives the next locker EOWNERDEAD instead of blocking it
    // for ever.
    pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    if (shared) pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(&s->mutex, &ma);
    pthread_mutexattr_destroy(&ma);

    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    // Must be the clock that DeadlineAfter reads, or timed waits would end at the wrong moment.
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    if (shared) pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
    pthread_cond_init(&s->cond, &ca);
    pthread_condattr_destroy(&ca);

    s->signaled = 0;
    s->autoReset = autoReset ? 1 : 0;
}

// Passes the reset mode to the creator of a shared segment.
thread_local bool t_autoResetForInit = false;

void InitSharedEvent(void* payload) {
    InitEventState(static_cast<StEventState*>(payload), t_autoResetForInit, true);
}

// Needs ms of zero or more. At 10.7 s on the clock, 2500 ms gives 12 s and 1200000000 ns, which
// the carry turns into 13 s and 200000000 ns. Both nanosecond parts are below one second, so one
// carry is enough.
timespec DeadlineAfter(std::int32_t ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_nsec -= 1000000000L;
        ts.tv_sec += 1;
    }
    return ts;
}

}  // namespace
}  // namespace Impl

CEvent::CEvent(bool autoReset, const char* name) {
    if (name) {
        Impl::CSharedSegment::EnResult result;
        int error = 0;
        // InitSharedEvent receives only the payload pointer, so the mode has to be stored before
        // Open is called.
        Impl::t_autoResetForInit = autoReset;
        m_pShared = Impl::CSharedSegment::Open("evt", name, sizeof(Impl::StEventState), &Impl::InitSharedEvent,
                                               result, error);
        // A failed creation is not reported: the event then stays invalid.
        if (m_pShared) m_pState = static_cast<Impl::StEventState*>(m_pShared->Payload());
    } else {
        m_pState = new Impl::StEventState;
        Impl::InitEventState(m_pState, autoReset, false);
    }
}

CEvent::~CEvent() {
    if (m_pShared) {
        delete m_pShared;
    } else if (m_pState) {
        pthread_cond_destroy(&m_pState->cond);
        pthread_mutex_destroy(&m_pState->mutex);
        delete m_pState;
    }
}

void CEvent::SetOne() {
    if (!m_pState) return;
    Impl::LockRobust(&m_pState->mutex);
    // The flag does not count: two calls with no wait between them release one auto-reset wait,
    // not two.
    m_pState->signaled = 1;
    if (m_pState->autoReset)
        pthread_cond_signal(&m_pState->cond);
    else
        pthread_cond_broadcast(&m_pState->cond);
    pthread_mutex_unlock(&m_pState->mutex);
}

void CEvent::ResetOne() {
    if (!m_pState) return;
    Impl::LockRobust(&m_pState->mutex);
    m_pState->signaled = 0;
    pthread_mutex_unlock(&m_pState->mutex);
}

void CEvent::Set() {
    // The next event is read before signalling: a released waiter may destroy
    // the event it waited on at once (a synchronous message send does).
    for (CEvent* e = this; e;) {
        CEvent* next = e->m_pNext;
        e->SetOne();
        e = next;
    }
}

void CEvent::Reset() {
    for (CEvent* e = this; e; e = e->m_pNext) e->ResetOne();
}

void CEvent::Chain(CEvent* next) { m_pNext = next; }

CSyncObject::EnState CEvent::Lock(std::int32_t milliseconds) {
    if (!m_pState) return SO_SIGNALED;
    Impl::LockRobust(&m_pState->mutex);
    if (milliseconds < 0) {
        while (!m_pState->signaled) {
            int r = pthread_cond_wait(&m_pState->cond, &m_pState->mutex);
            // The mutex is held again here, but its previous owner died. Unlocking it without this
            // call would make it permanently unusable.
            if (r == EOWNERDEAD) pthread_mutex_consistent(&m_pState->mutex);
            else if (r != 0) break;  // a failed wait counts as signalled
        }
    } else {
        const timespec deadline = Impl::DeadlineAfter(milliseconds);
        while (!m_pState->signaled) {
            int r = pthread_cond_timedwait(&m_pState->cond, &m_pState->mutex, &deadline);
            if (r == EOWNERDEAD) {
                pthread_mutex_consistent(&m_pState->mutex);
            } else if (r == ETIMEDOUT) {
                // The mutex is taken again before the timeout is returned, so a signal set in that
                // interval still counts as success.
                if (m_pState->signaled) break;
                pthread_mutex_unlock(&m_pState->mutex);
                return SO_TIMEOUT;
            } else if (r != 0) {
                break;
            }
        }
    }
    if (m_pState->autoReset) m_pState->signaled = 0;
    pthread_mutex_unlock(&m_pState->mutex);
    return SO_SIGNALED;
}

CSyncObject::EnState CEvent::Test() const {
    if (!m_pState) return SO_SIGNALED;
    Impl::LockRobust(&m_pState->mutex);
    bool signaled = m_pState->signaled != 0;
    if (signaled && m_pState->autoReset) m_pState->signaled = 0;
    pthread_mutex_unlock(&m_pState->mutex);
    return signaled ? SO_SIGNALED : SO_NOT_SIGNALED;
}

}  // namespace TELV
