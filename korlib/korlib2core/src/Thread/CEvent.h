// Waitable events, optionally chained and optionally named.
#pragma once

#include <cstdint>
#include <string>

#include "korlib2core/Thread/CSyncObject.h"

namespace TELV {

namespace Impl {
struct StEventState;
class CSharedSegment;
}

// An event, created not signalled.
//
// Auto-reset events reset themselves when a wait succeeds (one Set releases one
// wait); manual-reset events stay signalled until Reset. A null name gives a
// private event. With a name, every event of that name on the machine is the
// same object: named events live in POSIX shared memory, so they also work
// between processes (the reset mode of the first creator holds). A failed
// creation is not reported; waits on such an event return SO_SIGNALED at once.
//
// Set and Reset act on this event and then on every event along the chain
// (Chain). An event must outlive every event whose chain names it, and a chain
// must never lead back to an event already on it. Not copyable.
class CEvent : public CSyncObject {
public:
    explicit CEvent(bool autoReset = false, const char* name = nullptr);
    ~CEvent() override;

    // Signals this event, then every event along the chain.
    void Set();
    // Resets this event, then every event along the chain.
    void Reset();
    // Sets the next event of the chain (null ends it); not owned.
    void Chain(CEvent* next);
    CEvent* GetChain() const { return m_pNext; }

    // Waits until the event is signalled or the time is up; a negative time
    // (-1) waits without limit. SO_TIMEOUT when the time ran out, otherwise
    // SO_SIGNALED. A successful wait on an auto-reset event resets it.
    EnState Lock(std::int32_t milliseconds = -1);
    // Polls without waiting: SO_SIGNALED or SO_NOT_SIGNALED. Polling a
    // signalled auto-reset event consumes the signal like a wait.
    EnState Test() const;

    // False when the system object could not be created.
    bool IsValid() const { return m_pState != nullptr; }

private:
    void SetOne();
    void ResetOne();

    Impl::StEventState* m_pState = nullptr;    // the event's state (own memory or shared segment)
    Impl::CSharedSegment* m_pShared = nullptr; // the shared segment of a named event
    CEvent* m_pNext = nullptr;                 // chain, not owned
};

}  // namespace TELV
