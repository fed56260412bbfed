// The process-wide timeout service: a timer thread that sends a message to a
// target when a time of day has passed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>

#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/Thread/CCriticalSection.h"
#include "korlib2core/Thread/CEvent.h"
#include "korlib2core/Thread/CThread.h"

namespace TELV {

class CValue;
class CTimeout;

namespace Impl {
// The core's start and stop create and delete the process-wide timer.
void CreateTimeout();
void DeleteTimeout();
}  // namespace Impl

// A target that wants timeouts unpacked into TimedOut calls. Notify (called on
// the timer thread) calls TimedOut with (message id, timeout id, payload):
// (-35, id, payload) for the callback form, (message id, id, null) for the
// message form; then it deletes the message and its data (the payload is valid
// only during the call). A CException from TimedOut is passed on after that.
class ITimeoutCallback : public INotifiable {
public:
    ~ITimeoutCallback() override;

protected:
    void Notify(CMessage* message) override;
    virtual void TimedOut(std::int32_t messageId, std::int32_t timeoutId, CValue* payload) = 0;
};

// Timeouts end at times of day, not at absolute instants: an end earlier than
// the current time means the next day, unless it lies within the last hour
// (then it is due at once). A change of day is recognised by the hour going
// down. So timeouts reach at most 23 hours ahead.
//
// Delivery happens on the timer thread "Timeout" (priority above normal) while
// it holds the service's lock, within at most 250 ms after the end has passed;
// a target may set or cancel timeouts from its Notify (the lock is re-entrant)
// but must not wait for another thread that needs this service.
//
// Messages (priority 3): message form: the caller's message id with a long
// value holding the timeout's id; callback form: id -35 with a vector [timeout
// id, payload (when given)]. The target owns message and data.
class CTimeout : public CThread {
public:
    static constexpr std::int32_t MSGID_TIMEOUT_CALLBACK = -35;

    class CTimeoutEvent {
    public:
        CTimeoutEvent(CValue* payload, std::int32_t id, const CTime& end, bool nextDay, INotifiable* target,
                      bool messageForm);
        virtual ~CTimeoutEvent();
        CTimeoutEvent(const CTimeoutEvent&) = delete;
        CTimeoutEvent& operator=(const CTimeoutEvent&) = delete;

        // Builds the message and passes it to the target (or to the default
        // target when the event has none; without either the message is dropped).
        virtual void Fire(INotifiable* defaultTarget);

        CValue* m_pPayload;  // owned
        std::int32_t m_nId;
        CTime m_end;
        bool m_bNextDay;
        INotifiable* m_pTarget;  // not owned
        bool m_bMessageForm;
    };

    ~CTimeout() override;

    // The process-wide timer; it exists between the core's start and stop.
    static CTimeout& Obj();
    static bool Exists();

    void InitDefaults(INotifiable* target);

    // Callback form: the id of the timeout, or -1 when an id was given that is
    // not pending (the payload then stays the caller's). id -1: a new timeout.
    std::int32_t Set(const CTime& end, INotifiable* target, CValue* payload, std::int32_t id = -1);
    std::int32_t SetMsecs(unsigned milliseconds, INotifiable* target, CValue* payload, std::int32_t id = -1);
    std::int32_t SetSecs(unsigned seconds, INotifiable* target, CValue* payload, std::int32_t id = -1);
    // Message form. CExBadParam "Message Id must not be <0 (was: %1)!" for a
    // negative message id; an id that is not pending raises CException
    // "Creation of timeout event failed: Handle not found!" (Set) or
    // "Creation of timeout event failed: Out of memory!" (SetMsecs, SetSecs).
    std::int32_t Set(const CTime& end, INotifiable* target, std::int32_t messageId, std::int32_t id = -1);
    std::int32_t SetMsecs(unsigned milliseconds, INotifiable* target, std::int32_t messageId, std::int32_t id = -1);
    std::int32_t SetSecs(unsigned seconds, INotifiable* target, std::int32_t messageId, std::int32_t id = -1);

    // New end for a pending timeout (not normalised; the next-day mark stays).
    void Reset(std::int32_t id, const CTime& end);
    void ResetMsecs(std::int32_t id, unsigned milliseconds);
    void ResetSecs(std::int32_t id, unsigned seconds);
    // -1 cancels every pending timeout; other negative ids do nothing.
    void Cancel(std::int32_t id);
    bool IsActive(std::int32_t id);
    // The end of a pending timeout, or the current time of day.
    CTime EndTime(std::int32_t id);
    // Number of pending timeouts.
    std::size_t PendingCount();

    // Ends the process-wide timer thread.
    static void Shutdown();
    // Ends this timer's thread: sets the stop flag and wakes the thread for up
    // to 2 s; when the thread ended, the pending timeouts are deleted.
    void ShutdownInstance();

protected:
    using ClockFn = std::function<CTime()>;

    // A timer that reads the time of day from clock (the micro clock when
    // empty) and starts its thread at once when startThread is true. A
    // subclass passes false and calls Create once it is fully built, so that
    // the thread never meets a half-built object.
    CTimeout(ClockFn clock, bool startThread);

    // One pass of the thread under the lock: change of day, delivery of the
    // due timeouts, and the wait until the next pass in ms (-1: stop).
    int RunPass();
    bool _Run() override;

private:
    friend void Impl::CreateTimeout();

    CTimeout();
    CTime Now();
    std::int32_t AddTimeout(const CTime& end, INotifiable* target, CValue* payload, std::int32_t id, bool messageForm,
                        bool& notFound);
    void Insert(CTimeoutEvent* ev);
    std::list<CTimeoutEvent*>::iterator FindId(std::int32_t id);
    void DeleteAll();
    CTime SpanEnd(unsigned milliseconds);

    ClockFn m_clock;
    CTime m_now;
    std::int32_t m_nLastHour;
    CCriticalSection m_lock;
    std::list<CTimeoutEvent*> m_pending;
    std::int32_t m_nNextId = 1;
    INotifiable* m_pDefaultTarget = nullptr;
    std::atomic<bool> m_bStop{false};
    CEvent m_wakeUp{true};
};

}  // namespace TELV
