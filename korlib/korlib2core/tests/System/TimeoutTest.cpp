// The timeout service, driven by an injected clock and by single passes.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CTimeout.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

// A time of day that the test sets.
struct FakeClock {
    // Guards now, so that a thread reading the clock cannot see a time that is half set.
    std::mutex m;
    CTime now;
    void Set(int h, int mi, int s, int ms) {
        std::lock_guard<std::mutex> g(m);
        // The casts turn a negative argument into a huge unsigned value, so only times from 0:00
        // upwards may be passed.
        now = CTime(static_cast<std::uint64_t>(h), static_cast<std::uint64_t>(mi), static_cast<std::uint64_t>(s),
                    static_cast<std::uint64_t>(ms));
    }
    CTime Get() {
        std::lock_guard<std::mutex> g(m);
        return now;
    }
};

class CTestTimeout : public CTimeout {
public:
    // The clock function keeps the bare pointer, so the FakeClock has to outlive the timer. A null
    // pointer yields an empty function, with which the service runs on the real time of day.
    CTestTimeout(FakeClock* clock, bool startThread)
        : CTimeout(clock ? ClockFn([clock] { return clock->Get(); }) : ClockFn(), startThread) {}
    using CTimeout::RunPass;
};

// Counts destructions, to see that payloads are deleted exactly when they should be.
struct CTrackedLong : public CValueLong {
    // The counter belongs to the test and is written to in the destructor, so it must live longer
    // than the last tracked value.
    CTrackedLong(int v, int* deletions) : CValueLong(v), m_pDeletions(deletions) {}
    ~CTrackedLong() override { ++*m_pDeletions; }
    int* m_pDeletions;
};

// Holds what is left of a message after it has been deleted. The data is owned here, so a
// delivered payload lives as long as this record.
struct Received {
    int id;
    int priority;
    std::unique_ptr<CValue> data;
};

class CRecordingTarget : public INotifiable {
public:
    // The receiver owns both the message and its data, and deleting the one does not delete the
    // other. Id, priority and data have to be taken out before the message goes.
    void Notify(CMessage* message) override {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_received.push_back(Received{message->Id(), message->Priority(), std::unique_ptr<CValue>(message->Data())});
        }
        delete message;
        // Called after the inner block has released the lock, so a woken waiter does not run
        // straight into a held mutex.
        m_cv.notify_all();
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_received.size();
    }
    // Message ids delivered so far.
    std::vector<int> Ids() {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<int> ids;
        for (auto& r : m_received) ids.push_back(r.id);
        return ids;
    }
    // The timeout ids carried by message-form deliveries.
    std::vector<int> TimeoutIds() {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<int> ids;
        for (auto& r : m_received) ids.push_back(r.data->GenericType() == CValue::VALTYPE_LONG ? r.data->Long() : -999);
        return ids;
    }
    bool WaitFor(size_t n, int ms) {
        std::unique_lock<std::mutex> lk(m_lock);
        // The condition is checked before the first wait, so a delivery that came earlier is not
        // missed. The result is false if fewer than n messages arrived in time.
        return m_cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return m_received.size() >= n; });
    }
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Received> m_received;
};

class TimeoutTest : public ::testing::Test {
protected:
    FakeClock clock;
    // Declared after the clock it points to, and therefore destroyed before it. No thread is
    // started: passes happen only where a test calls RunPass, which makes the results independent
    // of real time.
    CTestTimeout timer{&clock, false};
    CRecordingTarget target;

    // A pass at the given time of day; returns the wait it computed.
    int PassAt(int h, int m, int s, int ms) {
        clock.Set(h, m, s, ms);
        return timer.RunPass();
    }
};

}  // namespace

// Two ids are in play: the caller's message id (7) becomes the id of the message, while the id
// returned by SetMsecs travels as its data.
TEST_F(TimeoutTest, MessageFormIsDeliveredOnceItsEndHasPassed) {
    clock.Set(10, 0, 0, 0);
    const int id = timer.SetMsecs(500, &target, 7);
    EXPECT_GT(id, 0);
    EXPECT_TRUE(timer.IsActive(id));
    EXPECT_EQ(timer.EndTime(id).ToString(), CString("10:00:00.500"));

    EXPECT_EQ(PassAt(10, 0, 0, 400), 100);  // same minute: the wait shrinks
    EXPECT_EQ(target.Count(), 0u);
    PassAt(10, 0, 0, 500);  // due only when strictly later
    EXPECT_EQ(target.Count(), 0u);
    PassAt(10, 0, 0, 501);
    // An assertion that ends the test, because the next lines index the first received message.
    ASSERT_EQ(target.Count(), 1u);
    EXPECT_EQ(target.m_received[0].id, 7);
    EXPECT_EQ(target.m_received[0].priority, CMessage::MP_IMMEDIATE);
    EXPECT_EQ(target.m_received[0].data->Long(), id);
    EXPECT_FALSE(timer.IsActive(id));
    PassAt(10, 0, 1, 0);
    EXPECT_EQ(target.Count(), 1u);  // never twice
}

TEST_F(TimeoutTest, WaitsAtMost250MsAndLessOnlyWithinTheMinute) {
    EXPECT_EQ(PassAt(10, 0, 0, 0), 250);  // nothing pending
    clock.Set(10, 0, 0, 0);
    timer.SetMsecs(1000, &target, 1);
    EXPECT_EQ(PassAt(10, 0, 0, 0), 250);
    EXPECT_EQ(PassAt(10, 0, 0, 900), 100);
    // Empties the list, so that the earlier end cannot influence the wait computed next.
    timer.Cancel(-1);
    clock.Set(10, 0, 59, 990);
    timer.SetMsecs(30, &target, 1);  // ends in the next minute
    // Only 25 ms are left until 10:01:00.020, but an end in another minute does not shorten the
    // wait.
    EXPECT_EQ(PassAt(10, 0, 59, 995), 250);
}

// An end is a bare time of day, so 23:59:59 plus 2 s is stored as 00:00:01, which looks long past
// until midnight. It must stay pending through the two passes before midnight and fire only after
// its end on the new day.
TEST_F(TimeoutTest, TimeoutsPassMidnightEveryNight) {
    for (int night = 0; night < 3; ++night) {
        SCOPED_TRACE(night);
        clock.Set(23, 59, 59, 0);
        const int id = timer.SetSecs(2, &target, 11);
        EXPECT_EQ(timer.EndTime(id).ToString(), CString("00:00:01.000"));
        PassAt(23, 59, 59, 0);
        PassAt(23, 59, 59, 999);
        PassAt(0, 0, 0, 200);
        PassAt(0, 0, 1, 0);
        EXPECT_EQ(target.Count(), static_cast<size_t>(night));
        PassAt(0, 0, 1, 1);
        EXPECT_EQ(target.Count(), static_cast<size_t>(night + 1));
        // These passes move the hour of the last pass up to 23 again, so the next midnight is once
        // more seen as a change of day.
        PassAt(12, 0, 0, 0);
        PassAt(23, 0, 0, 0);
    }
}

TEST_F(TimeoutTest, LastHourBeforeMidnightIsDeliveredAtTheChangeOfDay) {
    PassAt(23, 59, 0, 0);
    clock.Set(23, 59, 59, 800);
    timer.SetMsecs(150, &target, 3);  // ends 23:59:59.950
    PassAt(23, 59, 59, 900);
    EXPECT_EQ(target.Count(), 0u);
    // Compared as times of day, 00:00:00.100 is earlier than the end at 23:59:59.950. It is the
    // change of day that has to deliver what was left over from the evening.
    PassAt(0, 0, 0, 100);  // the clock jumped over the end and over midnight
    EXPECT_EQ(target.Ids(), std::vector<int>{3});
}

// An end that lies less than an hour before now counts as just missed; one further back means
// tomorrow. At 10:00, 09:30 is due at once and 08:30 is not. A span of 23 h 30 min also ends at
// 09:30, whereas 23 h end at 09:00, exactly one hour back, and so wait for the next day.
TEST_F(TimeoutTest, EndsEarlierThanNowWithinTheLastHourAreDueAtOnce) {
    struct Case {
        const char* what;
        int endH, endM;       // a given end time (-1: use span)
        unsigned spanMs;
        bool dueAtOnce;
        int dueH, dueM;       // when not at once: the time of day it is due (the next day)
    } cases[] = {
        {"end 09:30 within the last hour", 9, 30, 0, true, 0, 0},
        {"end 08:30 is tomorrow", 8, 30, 0, false, 8, 30},
        {"span 23:30 is within the last hour", -1, 0, (23u * 60u + 30u) * 60000u, true, 0, 0},
        {"span of exactly 23 hours", -1, 0, 23u * 3600000u, false, 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row gets its own clock, timer and target, so neither the hour of the last pass nor
        // a delivery carries over to the next row.
        FakeClock fc;
        CTestTimeout t(&fc, false);
        CRecordingTarget r;
        fc.Set(10, 0, 0, 0);
        // Sets the hour of the last pass to 10 before anything is pending, so that the following
        // pass is not mistaken for a change of day.
        t.RunPass();
        if (c.endH >= 0)
            t.Set(CTime(static_cast<std::uint64_t>(c.endH), static_cast<std::uint64_t>(c.endM), 0u, 0u), &r, 1);
        else
            t.SetMsecs(c.spanMs, &r, 1);
        fc.Set(10, 0, 0, 1);
        t.RunPass();
        if (c.dueAtOnce) {
            EXPECT_EQ(r.Count(), 1u);
            continue;
        }
        EXPECT_EQ(r.Count(), 0u);
        // Walks the clock through the day so that the pass after midnight finds a smaller hour
        // than the one before it. Only then does the end count as one of today.
        for (int h : {12, 18, 23}) {
            fc.Set(h, 0, 0, 0);
            t.RunPass();
        }
        fc.Set(0, 0, 0, 100);
        t.RunPass();
        // Exactly at the end nothing is due yet; the pass one millisecond later delivers.
        fc.Set(c.dueH, c.dueM, 0, 0);
        t.RunPass();
        EXPECT_EQ(r.Count(), 0u);
        fc.Set(c.dueH, c.dueM, 0, 1);
        t.RunPass();
        EXPECT_EQ(r.Count(), 1u);
    }
}

TEST_F(TimeoutTest, AQuietNightIsNoChangeOfDay) {
    // The hour of the last pass follows the clock also while nothing is
    // pending; otherwise a timeout set for tomorrow morning after a quiet night
    // would be taken for one of today and delivered at once.
    clock.Set(10, 0, 0, 0);
    timer.SetMsecs(100, &target, 1);
    PassAt(10, 0, 0, 200);
    ASSERT_EQ(target.Count(), 1u);
    // If the hour were still 10 from the last delivery, the pass at 9:00 would look like a new
    // day. With these passes it is 8, and 9 follows it normally.
    for (int h : {15, 23, 3, 8}) PassAt(h, 0, 0, 0);
    clock.Set(9, 0, 0, 0);
    // Exactly one hour back, which is just far enough to mean the next day.
    const int id = timer.Set(CTime(8u, 0u, 0u, 0u), &target, 2);  // tomorrow 08:00
    PassAt(9, 0, 0, 100);
    EXPECT_EQ(target.Count(), 1u);
    EXPECT_TRUE(timer.IsActive(id));
}

// Due timeouts go out by end time, and those with the same end keep the order in which they were
// set. One late pass delivers all of them.
TEST_F(TimeoutTest, EqualEndsAreDeliveredInTheOrderSet) {
    clock.Set(10, 0, 0, 0);
    const CTime end(10u, 0u, 1u, 0u);
    timer.Set(end, &target, 1);
    timer.Set(CTime(10u, 0u, 0u, 500u), &target, 2);
    timer.Set(end, &target, 3);
    timer.Set(end, &target, 4);
    PassAt(10, 0, 2, 0);
    EXPECT_EQ(target.Ids(), (std::vector<int>{2, 1, 3, 4}));
}

TEST_F(TimeoutTest, CallbackFormCarriesItsPayloadAndCanBeReplaced) {
    static int deletions;  // outlives the fixture's target, which owns a delivered payload
    // A static keeps its value if the test is run again in the same process, so it is reset here.
    deletions = 0;
    clock.Set(10, 0, 0, 0);
    const int id = timer.SetMsecs(100, &target, new CTrackedLong(1, &deletions));
    // Passing a pending id replaces end and payload under the same id instead of adding a second
    // timeout. The service deletes the payload it held.
    const int same = timer.SetMsecs(300, &target, new CTrackedLong(2, &deletions), id);
    EXPECT_EQ(same, id);
    EXPECT_EQ(deletions, 1);  // the replaced payload
    EXPECT_EQ(timer.PendingCount(), 1u);

    // When the call returns -1, the payload still belongs to the caller, hence the delete below.
    auto* orphan = new CTrackedLong(3, &deletions);
    EXPECT_EQ(timer.SetMsecs(100, &target, orphan, id + 1000), -1);  // not pending: nothing set
    EXPECT_EQ(deletions, 1);
    delete orphan;

    // Later than the first end (.100) but earlier than the new one (.300), so silence here shows
    // that the old end is gone.
    PassAt(10, 0, 0, 200);
    EXPECT_EQ(target.Count(), 0u);
    PassAt(10, 0, 0, 301);
    ASSERT_EQ(target.Count(), 1u);
    const Received& r = target.m_received[0];
    // The callback form has a fixed message id; the timeout id comes first in the data vector and
    // the payload second.
    EXPECT_EQ(r.id, -35);
    const CValueVector* v = r.data->Vector();
    ASSERT_EQ(v->Size(), 2u);
    EXPECT_EQ(v->Entry(0, true)->Long(), id);
    EXPECT_EQ(v->Entry(1, true)->Long(), 2);

    // Without a payload the vector has one entry.
    timer.SetMsecs(0, &target, static_cast<CValue*>(nullptr));
    // A span of zero ends at the current time, and an end has to be passed, so the clock moves on
    // before the delivery is expected.
    PassAt(10, 0, 1, 0);
    ASSERT_EQ(target.Count(), 2u);
    EXPECT_EQ(target.m_received[1].data->Vector()->Size(), 1u);
}

TEST_F(TimeoutTest, CancelResetAndQueries) {
    clock.Set(10, 0, 0, 0);
    const int a = timer.SetSecs(10, &target, 1);
    const int b = timer.SetSecs(20, &target, 2);
    // Only -1 means all timeouts, and only for Cancel; IsActive(-1) below is simply false.
    timer.Cancel(-5);  // other negative ids do nothing
    EXPECT_EQ(timer.PendingCount(), 2u);
    timer.Cancel(a);
    EXPECT_FALSE(timer.IsActive(a));
    EXPECT_TRUE(timer.IsActive(b));
    EXPECT_FALSE(timer.IsActive(-1));

    timer.Reset(b, CTime(10u, 0u, 1u, 0u));
    EXPECT_EQ(timer.EndTime(b).ToString(), CString("10:00:01.000"));
    // ResetSecs counts from the current time and not from the previous end: 10:00:00 plus 5 s,
    // although the end was 10:00:01.
    timer.ResetSecs(b, 5);
    EXPECT_EQ(timer.EndTime(b).ToString(), CString("10:00:05.000"));
    timer.Reset(b + 1, CTime(1u, 0u, 0u, 0u));  // not pending: nothing happens
    timer.Reset(-1, CTime(1u, 0u, 0u, 0u));

    // A time that differs from all ends set so far, so the answer for the cancelled id cannot be a
    // stored one.
    clock.Set(11, 22, 33, 444);
    EXPECT_EQ(timer.EndTime(a).ToString(), CString("11:22:33.444"));  // not pending: now

    timer.SetSecs(1, &target, 3);
    timer.Cancel(-1);
    EXPECT_EQ(timer.PendingCount(), 0u);
    EXPECT_FALSE(timer.IsActive(b));
}

// Whether an end means tomorrow is decided when the timeout is set. Reset changes the time alone,
// so 09:00 is not taken as just missed at 10:00, but waits for the pass after midnight like the
// 08:00 it replaces.
TEST_F(TimeoutTest, ResetKeepsTheNextDayMark) {
    clock.Set(10, 0, 0, 0);
    const int id = timer.Set(CTime(8u, 0u, 0u, 0u), &target, 1);  // tomorrow
    timer.Reset(id, CTime(9u, 0u, 0u, 0u));
    PassAt(10, 0, 0, 100);
    EXPECT_EQ(target.Count(), 0u);
    PassAt(0, 0, 0, 100);
    PassAt(9, 0, 0, 1);
    EXPECT_EQ(target.Count(), 1u);
}

TEST_F(TimeoutTest, IdsWrapAfter99999) {
    clock.Set(10, 0, 0, 0);
    int last = 0;
    for (int i = 1; i <= 99999; ++i) {
        last = timer.SetSecs(60, &target, 1);
        ASSERT_EQ(last, i);
        // Keeps the pending list short; cancelling does not restart the numbering. At the end only
        // 99901 to 99999 are pending, so id 1 is free to be used again.
        if (i % 100 == 0) timer.Cancel(-1);
    }
    EXPECT_EQ(timer.SetSecs(60, &target, 1), 1);
}

// The message form reports an id that is not pending by an exception, where the callback form
// returns -1. Set and the two span forms word that same failure differently, and the texts are
// compared exactly.
TEST_F(TimeoutTest, ErrorsOfTheMessageForm) {
    clock.Set(10, 0, 0, 0);
    using telvtest::ExKind;
    telvtest::ExpectExceptionTable({
        {"Set, negative id", [&] { timer.Set(CTime(11u, 0u, 0u, 0u), &target, -1); },
         {ExKind::BadParam, "Message Id must not be <0 (was: -1)!", "TELV::CTimeout::Set"}},
        {"SetMsecs, negative id", [&] { timer.SetMsecs(10, &target, -7); },
         {ExKind::BadParam, "Message Id must not be <0 (was: -7)!", "TELV::CTimeout::SetMsecs"}},
        {"SetSecs, negative id", [&] { timer.SetSecs(10, &target, -2); },
         {ExKind::BadParam, "Message Id must not be <0 (was: -2)!", "TELV::CTimeout::SetSecs"}},
        {"Set, no handle", [&] { timer.Set(CTime(11u, 0u, 0u, 0u), &target, 1, 4711); },
         {ExKind::Generic, "Creation of timeout event failed: Handle not found!", "TELV::CTimeout::Set"}},
        {"SetMsecs, no memory", [&] { timer.SetMsecs(10, &target, 1, 4711); },
         {ExKind::Generic, "Creation of timeout event failed: Out of memory!", "TELV::CTimeout::SetMsecs"}},
        {"SetSecs, no memory", [&] { timer.SetSecs(10, &target, 1, 4711); },
         {ExKind::Generic, "Creation of timeout event failed: Out of memory!", "TELV::CTimeout::SetSecs"}},
    });
    // None of the rejected calls may leave an entry behind.
    EXPECT_EQ(timer.PendingCount(), 0u);
}

TEST_F(TimeoutTest, DefaultTargetAndFailingTargets) {
    struct CThrowingTarget : INotifiable {
        void Notify(CMessage* m) override {
            // The target already owns message and data when it throws, so it has to delete them
            // first.
            delete m->Data();
            delete m;
            throw CException(TELV_EXLOC0("test"), "target failed");
        }
    } thrower;
    clock.Set(10, 0, 0, 0);
    timer.SetMsecs(10, nullptr, 1);  // no default target yet: dropped
    timer.SetMsecs(20, &thrower, 2);
    // Ends after the throwing target's timeout, so its delivery shows that one failing target does
    // not stop the rest of the pass.
    timer.SetMsecs(30, &target, 3);
    PassAt(10, 0, 0, 100);
    EXPECT_EQ(target.Ids(), std::vector<int>{3});
    // From here on a null target stands for this one.
    timer.InitDefaults(&target);
    timer.SetMsecs(10, nullptr, 4);
    PassAt(10, 0, 1, 0);
    EXPECT_EQ(target.Ids(), (std::vector<int>{3, 4}));
}

TEST_F(TimeoutTest, TargetsMaySetTimeoutsFromTheirNotify) {
    struct CChainingTarget : INotifiable {
        CTestTimeout* timer;
        int count = 0;
        // Setting a timeout from inside Notify means that the pass has to cope with its pending
        // list changing while it delivers.
        void Notify(CMessage* m) override {
            delete m->Data();
            delete m;
            // An end a moment ago lies within the last hour: due at once.
            if (++count < 3) timer->Set(CTime(9u, 59u, 59u, 0u), this, 9);
        }
    } chain;
    chain.timer = &timer;
    clock.Set(10, 0, 0, 0);
    timer.Set(CTime(9u, 59u, 59u, 0u), &chain, 9);
    PassAt(10, 0, 0, 1);
    EXPECT_EQ(chain.count, 3);  // each new one was due at once within the same pass
    EXPECT_EQ(timer.PendingCount(), 0u);
}

namespace {

// Implements just the unpacked side: the inherited Notify takes the message apart and calls
// TimedOut with the ids and the payload.
class CCallbackRecorder : public ITimeoutCallback {
public:
    struct Call {
        int messageId, timeoutId;
        bool hasPayload;
        int payload;
    };
    std::vector<Call> calls;
    bool fail = false;
    using ITimeoutCallback::Notify;

protected:
    void TimedOut(std::int32_t messageId, std::int32_t timeoutId, CValue* payload) override {
        if (fail) throw CExIo(TELV_EXLOC0("test"), "callback failed");
        // Copies the number out of the payload instead of keeping the pointer, so the record does
        // not depend on how long the payload lives.
        calls.push_back({messageId, timeoutId, payload != nullptr, payload ? payload->Long() : 0});
    }
};

}  // namespace

// A long as data is the timeout id itself; a vector holds the id and, if it has a second entry,
// the payload. Other data, or none, still leads to a call, with -1 as timeout id.
TEST(TimeoutCallbackTest, NotifyUnpacksBothForms) {
    CCallbackRecorder rec;
    INotifiable& n = rec;
    n.Notify(new CMessage(7, new CValueLong(12), CMessage::MP_IMMEDIATE));
    n.Notify(new CMessage(-35, new CValueVector(new CValueLong(13)), CMessage::MP_IMMEDIATE));
    n.Notify(new CMessage(-35, new CValueVector(new CValueLong(14), new CValueLong(99)), CMessage::MP_IMMEDIATE));
    n.Notify(new CMessage(5, new CValueString("other"), CMessage::MP_IMMEDIATE));
    n.Notify(new CMessage(6, nullptr, CMessage::MP_IMMEDIATE));
    ASSERT_EQ(rec.calls.size(), 5u);
    EXPECT_EQ(rec.calls[0].messageId, 7);
    EXPECT_EQ(rec.calls[0].timeoutId, 12);
    EXPECT_FALSE(rec.calls[0].hasPayload);
    EXPECT_EQ(rec.calls[1].timeoutId, 13);
    EXPECT_FALSE(rec.calls[1].hasPayload);
    EXPECT_EQ(rec.calls[2].timeoutId, 14);
    EXPECT_TRUE(rec.calls[2].hasPayload);
    EXPECT_EQ(rec.calls[2].payload, 99);
    EXPECT_EQ(rec.calls[3].timeoutId, -1);
    EXPECT_EQ(rec.calls[4].timeoutId, -1);

    // An exception from TimedOut comes out of Notify with its text intact but without its derived
    // type, so callers can catch it as CException and not as CExIo.
    rec.fail = true;
    try {
        n.Notify(new CMessage(7, new CValueLong(1), CMessage::MP_IMMEDIATE));
        ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
        EXPECT_STREQ(e.what(), "callback failed");
        EXPECT_EQ(dynamic_cast<const CExIo*>(&e), nullptr);  // a plain copy is passed on
    }
}

TEST(TimeoutThreadTest, TheTimerThreadDeliversInRealTime) {
    // The real time of day. The thread starts after the test class is fully
    // built (the service's own constructor starts it at once, which only a
    // class without subclasses may do).
    CTestTimeout timer(nullptr, false);
    ASSERT_TRUE(timer.Create());
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_EQ(timer.GetInstance(), CString("Timeout"));
    EXPECT_EQ(timer.GetPriority(), CThread::TP_ABOVE_NORMAL);
    CRecordingTarget target;
    const auto start = std::chrono::steady_clock::now();
    timer.SetMsecs(150, &target, 42);
    // Returns as soon as the message is there; the 3 s are just the limit for giving up.
    ASSERT_TRUE(target.WaitFor(1, 3000));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The start is taken on the steady clock and the timer works with the time of day, so 10 ms of
    // slack are left below the 150.
    EXPECT_GE(elapsed.count(), 140);
    EXPECT_LE(elapsed.count(), 2000);  // within a pass or so; the exact bounds are tested with an injected clock
    EXPECT_EQ(target.Ids(), std::vector<int>{42});

    timer.SetSecs(600, &target, 43);
    // Stops the thread while a timeout is still pending, and drops that timeout. This has to
    // happen before the end of the test, because target is destroyed before timer and the thread
    // must not reach it afterwards.
    timer.ShutdownInstance();
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(timer.PendingCount(), 0u);
}
