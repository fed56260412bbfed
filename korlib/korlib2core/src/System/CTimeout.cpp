/*
 * Keeps a list of pending timeouts and delivers each one as a message once its time of day has
 * passed. The Set and Reset methods work out an end, put the event into m_pending in due order and
 * set m_wakeUp; the thread in _Run calls RunPass, which takes due events out, fires them and tells
 * how long to sleep. m_lock guards the list, the id counter and the default target; it is
 * re-entrant, so these methods call each other while holding it. CreateTimeout must have run
 * before Obj is called, since Obj dereferences g_pTimeout.
 */
#include "korlib2core/System/CTimeout.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CMicroClock.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

// Null until CreateTimeout and again from DeleteTimeout on. A timer built by a subclass is not
// stored here.
std::atomic<CTimeout*> g_pTimeout{nullptr};

constexpr std::int32_t kMaxId = 99999;
// Longest sleep between two passes in ms; it bounds how late a change of day or an end in the next
// minute is noticed.
constexpr int kMaxWait = 250;

// Order of the pending list: without the next-day mark first, then by end.
bool Before(const CTimeout::CTimeoutEvent& a, const CTimeout::CTimeoutEvent& b) {
    // At 22:00 an end of 23:00 today must come before 06:00 tomorrow, although 06:00 is the
    // smaller time of day.
    if (a.m_bNextDay != b.m_bNextDay) return !a.m_bNextDay;
    return a.m_end < b.m_end;
}

}  // namespace

namespace Impl {

void CreateTimeout() {
    if (!g_pTimeout.load()) g_pTimeout.store(new CTimeout);
}

// The pointer is emptied before the destructor runs, so Exists is already false while the thread
// is being stopped.
void DeleteTimeout() { delete g_pTimeout.exchange(nullptr); }

}  // namespace Impl

// ---------------------------------------------------------------------------
// ITimeoutCallback

ITimeoutCallback::~ITimeoutCallback() = default;

void ITimeoutCallback::Notify(CMessage* message) {
    if (!message) return;
    // Both pointers and the id are fetched first because the message is gone after dispose, which
    // deletes data and message separately. The kind of the data tells the two forms apart: a long
    // is the timeout id of the message form, a vector is the callback form. Other data, or none,
    // is reported with timeout id -1.
    CValue* data = message->Data();
    const std::int32_t id = message->Id();
    auto dispose = [&] {
        delete data;
        delete message;
    };
    try {
        if (data && data->GenericType() == CValue::VALTYPE_LONG) {
            TimedOut(id, data->Long(), nullptr);
        } else if (data && data->GenericType() == CValue::VALTYPE_VECTOR) {
            CValueVector* v = data->Vector();
            const std::int32_t timeoutId = v->Entry(0, true)->Long();
            TimedOut(id, timeoutId, v->Size() < 2 ? nullptr : v->Entry(1));
        } else {
            TimedOut(id, -1, nullptr);
        }
    } catch (const CException& e) {
        // The message is released before the exception leaves. What is thrown is a plain
        // CException, even when TimedOut threw a derived class.
        CException copy(e);
        dispose();
        throw copy;
    } catch (...) {
        dispose();
        throw;
    }
    dispose();
}

// ---------------------------------------------------------------------------
// CTimeoutEvent

CTimeout::CTimeoutEvent::CTimeoutEvent(CValue* payload, std::int32_t id, const CTime& end, bool nextDay,
                                       INotifiable* target, bool messageForm)
    : m_pPayload(payload), m_nId(id), m_end(end), m_bNextDay(nextDay), m_pTarget(target), m_bMessageForm(messageForm) {}

CTimeout::CTimeoutEvent::~CTimeoutEvent() { delete m_pPayload; }

void CTimeout::CTimeoutEvent::Fire(INotifiable* defaultTarget) {
    CMessage* message;
    if (m_bMessageForm) {
        // In message form the payload is the long that holds the caller's message id; it stays
        // with the event and is deleted with it.
        const std::int32_t messageId = m_pPayload ? m_pPayload->Long() : 0;
        message = new CMessage(messageId, new CValueLong(m_nId), CMessage::MP_IMMEDIATE);
    } else {
        CValueVector* v = new CValueVector;
        v->PushBack(new CValueLong(m_nId));
        if (m_pPayload) {
            v->PushBack(m_pPayload);
            // The vector now holds the payload, so the event must let go of it or its destructor
            // would delete it a second time.
            m_pPayload = nullptr;
        }
        message = new CMessage(MSGID_TIMEOUT_CALLBACK, v, CMessage::MP_IMMEDIATE);
    }
    INotifiable* target = m_pTarget ? m_pTarget : defaultTarget;
    if (!target) {
        delete message->Data();
        delete message;
        return;
    }
    target->Notify(message);
}

// ---------------------------------------------------------------------------
// CTimeout

CTimeout::CTimeout() : CTimeout(ClockFn{}, true) {}

CTimeout::CTimeout(ClockFn clock, bool startThread) : CThread(TP_ABOVE_NORMAL, "Timeout"), m_clock(std::move(clock)) {
    // The last hour needs a real value before the thread starts, because the first RunPass already
    // compares the current hour with it.
    m_now = Now();
    m_nLastHour = m_now.Hour();
    if (startThread) Create();
}

CTimeout::~CTimeout() {
    ShutdownInstance();
    // Reached when the thread did not end within the two seconds that ShutdownInstance waits.
    if (IsRunning()) Terminate();
    DeleteAll();
    CTimeout* self = this;
    // Clears the global pointer only if it still names this object, so destroying another timer
    // leaves the process-wide one in place.
    g_pTimeout.compare_exchange_strong(self, nullptr);
}

CTimeout& CTimeout::Obj() { return *g_pTimeout.load(); }

bool CTimeout::Exists() { return g_pTimeout.load() != nullptr; }

CTime CTimeout::Now() { return m_clock ? m_clock() : Impl::CurrentTimeOfDay(); }

void CTimeout::InitDefaults(INotifiable* target) {
    CCriticalSectionGuard g(m_lock);
    // The default target is looked up when a timeout fires, so a change here also applies to
    // timeouts already pending without a target of their own.
    m_pDefaultTarget = target;
}

std::list<CTimeout::CTimeoutEvent*>::iterator CTimeout::FindId(std::int32_t id) {
    return std::find_if(m_pending.begin(), m_pending.end(), [id](const CTimeoutEvent* e) { return e->m_nId == id; });
}

void CTimeout::Insert(CTimeoutEvent* ev) {
    // Inserts before the first event that is due later, so events with equal ends keep the order
    // in which they were added.
    auto it = std::find_if(m_pending.begin(), m_pending.end(), [ev](const CTimeoutEvent* e) { return Before(*ev, *e); });
    m_pending.insert(it, ev);
}

void CTimeout::DeleteAll() {
    CCriticalSectionGuard g(m_lock);
    for (CTimeoutEvent* e : m_pending) delete e;
    m_pending.clear();
}

CTime CTimeout::SpanEnd(unsigned milliseconds) {
    CTime end = Now();
    // The span is split so that both parts fit an int, which a large unsigned count of ms would
    // not. At 10:00:00.000, 90500 ms become 1 minute and 30500 ms, giving 10:01:30.500. The day
    // carried past midnight is dropped; AddTimeout recognises it by the end being earlier than
    // now.
    end.AddMinutes(static_cast<int>(milliseconds / 60000u));
    end.AddMilliseconds(static_cast<int>(milliseconds % 60000u));
    end.MakeValid(nullptr);
    return end;
}

std::int32_t CTimeout::AddTimeout(const CTime& end, INotifiable* target, CValue* payload, std::int32_t id,
                              bool messageForm, bool& notFound) {
    CCriticalSectionGuard g(m_lock);
    const CTime now = Now();
    m_now = now;

    // An end earlier than now lies on the next day, unless it lies within the last hour.
    bool nextDay = false;
    // At 22:00 an end of 06:00 is outside 21:00 to 22:00 and gets the next-day mark. At 00:30 the
    // hour before starts at 23:30, so the interval passes midnight and an end of 00:10 counts as
    // just missed. This also covers a span of 0 ms, whose end can be slightly behind the clock
    // read here.
    if (end < now) {
        CTime h(now);
        h.AddHours(-1);
        h.MakeValid(nullptr);
        nextDay = !end.LiesWithinInterval(h, now, true);
    }

    std::int32_t newId;
    // New ids run from 1 to 99999 and then start at 1 again, which leaves -1 free as the request
    // for a new timeout.
    if (id == -1) {
        newId = m_nNextId;
        m_nNextId = (m_nNextId >= kMaxId) ? 1 : m_nNextId + 1;
    } else {
        auto it = FindId(id);
        if (it == m_pending.end()) {
            // Nothing has been stored or deleted yet, so the payload still belongs to the caller.
            notFound = true;
            return -1;
        }
        // Replacing a timeout deletes the old event with its payload and keeps the id for the new
        // one.
        delete *it;
        m_pending.erase(it);
        newId = id;
    }

    CTime stored(end);
    stored.MakeValid(nullptr);
    Insert(new CTimeoutEvent(payload, newId, stored, nextDay, target, messageForm));
    // The thread may be asleep on a wait worked out before this event existed.
    m_wakeUp.Set();
    return newId;
}

std::int32_t CTimeout::Set(const CTime& end, INotifiable* target, CValue* payload, std::int32_t id) {
    bool notFound = false;
    return AddTimeout(end, target, payload, id, false, notFound);
}

std::int32_t CTimeout::SetMsecs(unsigned milliseconds, INotifiable* target, CValue* payload, std::int32_t id) {
    // The lock is held from reading the clock to inserting, so waiting for a running delivery
    // cannot age the end.
    CCriticalSectionGuard g(m_lock);
    return Set(SpanEnd(milliseconds), target, payload, id);
}

std::int32_t CTimeout::SetSecs(unsigned seconds, INotifiable* target, CValue* payload, std::int32_t id) {
    CCriticalSectionGuard g(m_lock);
    CTime end = Now();
    end.AddMinutes(static_cast<int>(seconds / 60u));
    end.AddSeconds(static_cast<int>(seconds % 60u));
    end.MakeValid(nullptr);
    return Set(end, target, payload, id);
}

std::int32_t CTimeout::Set(const CTime& end, INotifiable* target, std::int32_t messageId, std::int32_t id) {
    if (messageId < 0)
        throw CExBadParam(TELV_EXLOC("TELV::CTimeout::Set", this),
                          CString("Message Id must not be <0 (was: %1)!").Arg(messageId));
    CCriticalSectionGuard g(m_lock);
    // The id is checked before the value for the message id is allocated, because AddTimeout does
    // not take the payload when the id is missing. The lock stays held in between, so the id
    // cannot vanish and notFound stays false.
    if (id != -1 && FindId(id) == m_pending.end())
        throw CException(TELV_EXLOC("TELV::CTimeout::Set", this), "Creation of timeout event failed: Handle not found!");
    bool notFound = false;
    return AddTimeout(end, target, new CValueLong(messageId), id, true, notFound);
}

std::int32_t CTimeout::SetMsecs(unsigned milliseconds, INotifiable* target, std::int32_t messageId, std::int32_t id) {
    if (messageId < 0)
        throw CExBadParam(TELV_EXLOC("TELV::CTimeout::SetMsecs", this),
                          CString("Message Id must not be <0 (was: %1)!").Arg(messageId));
    CCriticalSectionGuard g(m_lock);
    if (id != -1 && FindId(id) == m_pending.end())
        throw CException(TELV_EXLOC("TELV::CTimeout::SetMsecs", this),
                         "Creation of timeout event failed: Out of memory!");
    bool notFound = false;
    return AddTimeout(SpanEnd(milliseconds), target, new CValueLong(messageId), id, true, notFound);
}

std::int32_t CTimeout::SetSecs(unsigned seconds, INotifiable* target, std::int32_t messageId, std::int32_t id) {
    if (messageId < 0)
        throw CExBadParam(TELV_EXLOC("TELV::CTimeout::SetSecs", this),
                          CString("Message Id must not be <0 (was: %1)!").Arg(messageId));
    CCriticalSectionGuard g(m_lock);
    if (id != -1 && FindId(id) == m_pending.end())
        throw CException(TELV_EXLOC("TELV::CTimeout::SetSecs", this),
                         "Creation of timeout event failed: Out of memory!");
    CTime end = Now();
    end.AddMinutes(static_cast<int>(seconds / 60u));
    end.AddSeconds(static_cast<int>(seconds % 60u));
    end.MakeValid(nullptr);
    bool notFound = false;
    return AddTimeout(end, target, new CValueLong(messageId), id, true, notFound);
}

void CTimeout::Reset(std::int32_t id, const CTime& end) {
    CCriticalSectionGuard g(m_lock);
    if (id < 0) return;
    auto it = FindId(id);
    if (it == m_pending.end()) return;
    CTimeoutEvent* ev = *it;
    // The place in the list depends on the end, so the event is taken out and inserted again;
    // changing the end in place would break the order that RunPass relies on.
    m_pending.erase(it);
    ev->m_end = end;
    Insert(ev);
    m_wakeUp.Set();
}

void CTimeout::ResetMsecs(std::int32_t id, unsigned milliseconds) {
    CCriticalSectionGuard g(m_lock);
    Reset(id, SpanEnd(milliseconds));
}

void CTimeout::ResetSecs(std::int32_t id, unsigned seconds) {
    CCriticalSectionGuard g(m_lock);
    CTime end = Now();
    end.AddMinutes(static_cast<int>(seconds / 60u));
    end.AddSeconds(static_cast<int>(seconds % 60u));
    end.MakeValid(nullptr);
    Reset(id, end);
}

void CTimeout::Cancel(std::int32_t id) {
    CCriticalSectionGuard g(m_lock);
    if (id == -1) {
        DeleteAll();
        return;
    }
    if (id < 0) return;
    auto it = FindId(id);
    if (it == m_pending.end()) return;
    // Delivery runs under the same lock, so once this returns the cancelled event cannot fire any
    // more. A target that cancels the timeout it is just receiving finds nothing, as that event
    // has already left the list.
    delete *it;
    m_pending.erase(it);
}

bool CTimeout::IsActive(std::int32_t id) {
    CCriticalSectionGuard g(m_lock);
    if (id < 0) return false;
    return FindId(id) != m_pending.end();
}

CTime CTimeout::EndTime(std::int32_t id) {
    CCriticalSectionGuard g(m_lock);
    if (id >= 0) {
        auto it = FindId(id);
        if (it != m_pending.end()) return (*it)->m_end;
    }
    return Now();
}

std::size_t CTimeout::PendingCount() {
    CCriticalSectionGuard g(m_lock);
    return m_pending.size();
}

int CTimeout::RunPass() {
    CCriticalSectionGuard g(m_lock);
    const CTime now = Now();
    m_now = now;

    // Delivers one timeout taken out of the list; a failing target does not
    // stop the delivery of the others.
    auto deliver = [this](CTimeoutEvent* ev) {
        // The event is already out of the list, so a target that calls Cancel(-1) cannot delete it
        // while it fires. It is deleted here when the delivery ends, also after an exception.
        std::unique_ptr<CTimeoutEvent> owned(ev);
        try {
            owned->Fire(m_pDefaultTarget);
        } catch (const CException&) {
        } catch (const std::exception&) {
        }
    };

    if (!m_pending.empty() && now.Hour() < m_nLastHour) {
        // A new day: first the last hour's timeouts that came due just before
        // midnight, then every next-day mark is cleared.
        const std::int32_t lastHour = m_nLastHour;
        // With the last pass at 23:59:59.900 and this one at 00:00:00.100, an end of 23:59:59.950
        // would look almost a day away, so the old hour's events are delivered by their hour. The
        // target may change the list, so the scan starts afresh after each delivery instead of
        // using the iterator again.
        for (bool again = true; again;) {
            again = false;
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                if ((*it)->m_end.Hour() != lastHour) continue;
                CTimeoutEvent* ev = *it;
                m_pending.erase(it);
                deliver(ev);
                if (m_bStop.load()) return -1;
                again = true;
                break;
            }
        }
        for (CTimeoutEvent* e : m_pending) e->m_bNextDay = false;
        // Clearing the marks can break the order: 00:10 set just after midnight stands before
        // 00:05 marked yesterday. The due loop below stops at the first event that is not due, so
        // the list must be sorted again.
        std::list<CTimeoutEvent*> sorted;
        for (CTimeoutEvent* e : m_pending) {
            auto pos = std::find_if(sorted.begin(), sorted.end(), [e](const CTimeoutEvent* o) { return Before(*e, *o); });
            sorted.insert(pos, e);
        }
        m_pending.swap(sorted);
    }
    // Tracked on every pass, also while nothing is pending, so that a timeout
    // set after a quiet night does not take its morning for a change of day.
    m_nLastHour = now.Hour();

    int wait = kMaxWait;
    for (bool again = true; again;) {
        again = false;
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            CTimeoutEvent* ev = *it;
            if (ev->m_end < now) {
                // Its time of day is earlier than now, but it belongs to tomorrow and must wait
                // for the change of day.
                if (ev->m_bNextDay) continue;
                m_pending.erase(it);
                deliver(ev);
                if (m_bStop.load()) return -1;
                again = true;
                break;
            }
            // An exact wait is worked out only within the current minute: an end 120 ms ahead
            // gives 120, one 3 s ahead is cut to 250. An end equal to now gives 0, since an event
            // is due only when its end is strictly earlier.
            if (ev->m_end.Hour() == now.Hour() && ev->m_end.Minute() == now.Minute()) {
                const int w = (ev->m_end.Second() - now.Second()) * 1000 + ev->m_end.Millisecond() - now.Millisecond();
                wait = std::min(w, kMaxWait);
            }
            // The list is in due order, so nothing behind this event can be due.
            break;
        }
    }
    return wait;
}

bool CTimeout::_Run() {
    while (!m_bStop.load()) {
        int wait = RunPass();
        if (wait < 0 || m_bStop.load()) break;
        // A wait of 0 becomes a full 250 ms sleep, which keeps the thread from spinning; setting a
        // timeout wakes it sooner.
        if (wait <= 0) wait = kMaxWait;
        m_wakeUp.Lock(wait);
    }
    return true;
}

void CTimeout::Shutdown() {
    // Stops the thread but leaves the object in place until DeleteTimeout.
    if (CTimeout* t = g_pTimeout.load()) t->ShutdownInstance();
}

void CTimeout::ShutdownInstance() {
    const auto start = std::chrono::steady_clock::now();
    while (IsRunning() && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        m_bStop.store(true);
        m_wakeUp.Set();
        CThread::Sleep(1);
    }
    // Also sets the flag when the loop was not entered because no thread was running.
    m_bStop.store(true);
    // The events are deleted only when the thread has ended, as a running pass may still be using
    // them.
    if (!IsRunning()) {
        Wait();
        DeleteAll();
    }
}

}  // namespace TELV
