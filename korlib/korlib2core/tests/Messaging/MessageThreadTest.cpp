// Message threads, their priority queue, transports and notification chains.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korlib2core/Messaging/CLocalTransport.h"
#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/CMessageThread.h"
#include "korlib2core/Messaging/CNotifyChain.h"
#include "korlib2core/Messaging/CTea.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/IExceptionHandler.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using Clock = std::chrono::steady_clock;

namespace {

// Atomic because payloads are deleted on message threads as well as on the test's own thread. The
// count runs on from test to test, so each test compares it with a value taken shortly before.
std::atomic<int> g_payloadsDeleted{0};

// A payload that counts its destructions.
struct CTrackedLong : public CValueLong {
    explicit CTrackedLong(int v) : CValueLong(v) {}
    ~CTrackedLong() override { ++g_payloadsDeleted; }
};

// Messages are counted apart from payloads, since destroying one does not destroy the other.
std::atomic<int> g_messagesDeleted{0};

struct CTrackedMessage : public CMessage {
    CTrackedMessage(int id, CValue* data, EnPriority p) : CMessage(id, data, p) {}
    ~CTrackedMessage() override { ++g_messagesDeleted; }
};

// Each call creates two heap objects. The message goes to the queue that takes it, and the payload
// is freed by the handler or by the queue when it drops or purges the message.
CMessage* Msg(int id, int priority = CMessage::MP_NORMAL, int payload = 0) {
    return new CMessage(id, new CTrackedLong(payload), static_cast<CMessage::EnPriority>(priority));
}

// Records every handled message id; the result of the handler can be chosen per id.
class CRecordingThread : public CMessageThread {
public:
    // The queue size is only a default: a "MaxQueueSize" entry in the parameters takes precedence
    // over it.
    explicit CRecordingThread(const CValueMap* params = nullptr, int queueSize = 20)
        : CMessageThread(nullptr, params, "recorder", queueSize) {}
    // The thread must be stopped here and not in a base destructor. By then the id list, its lock
    // and onMessage would be gone, and the virtual Handler would no longer lead to this class,
    // while the thread might still be handling a message.
    ~CRecordingThread() override { Stop(true, true); }

    // Returns a copy made under the lock, so the caller can walk through it while the thread goes
    // on recording.
    std::vector<int> Ids() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_ids;
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_ids.size();
    }
    bool WaitForCount(size_t n, int ms = 3000) {
        return telvtest::WaitUntil([&] { return Count() >= n; }, ms);
    }
    bool WaitForEnd(int ms = 3000) {
        return telvtest::WaitUntil([&] { return !IsRunning(); }, ms);
    }

    // Handler reads this without a lock, so it has to be set before Start.
    std::function<int(CMessage*)> onMessage;  // optional; the default returns 1
    std::atomic<int> runResult{-1};           // 1 true, 0 false

protected:
    int Handler(CMessage* message) override {
        {
            // The lock is released before onMessage runs, so a slow handler does not hold up Ids
            // or Count. The id is recorded first, which means that a count of n tells that the
            // n-th message has begun, not that its handler has returned.
            std::lock_guard<std::mutex> g(m_lock);
            m_ids.push_back(message->Id());
        }
        std::unique_ptr<CValue> payload(message->Data());  // the handler owns it, also when it fails
        return onMessage ? onMessage(message) : 1;
    }
    bool _Run() override {
        const bool r = CMessageThread::_Run();
        // Stored while _Run is still on the thread, so a test that has waited for the end of the
        // thread finds the final value. It stays -1 as long as the loop runs.
        runResult = r ? 1 : 0;
        return r;
    }

private:
    std::mutex m_lock;
    std::vector<int> m_ids;
};

// Keeps a copy of every exception it is given.
class CRecordingHandler : public IExceptionHandler {
public:
    // Called on the thread that failed while the test reads from its own, hence the lock. The
    // exception is copied because the reference need not outlive the call.
    void Handle(const CException& e) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_seen.emplace_back(e);
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_seen.size();
    }
    CException At(size_t i) {
        std::lock_guard<std::mutex> g(m_lock);
        return m_seen.at(i);
    }

private:
    std::mutex m_lock;
    std::vector<CException> m_seen;
};

// The priorities in the order of the ids handled (id = 100 * priority + sequence).
std::vector<int> PrioritiesOf(const std::vector<int>& ids) {
    std::vector<int> p;
    // Integer division drops the sequence number: 203 gives priority 2. This works as long as a
    // priority has fewer than 100 messages.
    for (int id : ids) p.push_back(id / 100);
    return p;
}

}  // namespace

// A round serves up to four messages of priority 0, two of priority 1 and one of priority 2, and
// an empty list gives up its turns. With 6, 3 and 2 messages waiting, the first round is 0 0 0 0 1
// 1 2 and the rest is 0 0 1 2.
TEST(PriorityQueueTest, WeightedOrderWithWhateverArrivalOrder) {
    // Six messages of priority 0, three of 1, two of 2, arriving in different orders.
    const std::vector<int> expected = {0, 0, 0, 0, 1, 1, 2, 0, 0, 1, 2};
    const std::vector<std::vector<int>> arrivals = {
        {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2},
        {2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0},
        {0, 1, 2, 0, 1, 2, 0, 1, 0, 0, 0},
        {0, 0, 0, 0, 1, 1, 2, 0, 0, 1, 2},
    };
    for (const auto& arrival : arrivals) {
        CMessageThread::CPriorityQueue q(20);
        int seq[3] = {0, 0, 0};
        // The id carries both the priority and the position within it: the third message of
        // priority 1 becomes 102.
        for (int p : arrival) q.Push(new CMessage(100 * p + seq[p]++, nullptr, static_cast<CMessage::EnPriority>(p)));
        EXPECT_EQ(q.Count(), 11);
        std::vector<int> ids;
        while (!q.IsEmpty()) {
            CMessage* m = q.Pop();
            ids.push_back(m->Id());
            delete m;
        }
        EXPECT_EQ(PrioritiesOf(ids), expected);
        // Each priority in arrival order.
        int last[3] = {-1, -1, -1};
        for (int id : ids) {
            // id % 100 is the arrival number within the priority. It has to rise strictly, so the
            // weighting may mix the lists but never reorder one of them.
            EXPECT_GT(id % 100, last[id / 100]);
            last[id / 100] = id % 100;
        }
    }
}

TEST(PriorityQueueTest, UnderSteadyLoadTheListsAreServed4To2To1) {
    CMessageThread::CPriorityQueue q(1000);
    // With 70 messages in each list, none runs empty during the 70 pops below; the busiest gives
    // up only 40. An empty list would distort the shares.
    for (int i = 0; i < 70; ++i)
        for (int p = 0; p < 3; ++p) q.Push(new CMessage(p, nullptr, static_cast<CMessage::EnPriority>(p)));
    int served[3] = {0, 0, 0};
    for (int i = 0; i < 70; ++i) {
        CMessage* m = q.Pop();
        ++served[m->Id()];
        delete m;
    }
    // 70 pops are ten rounds of seven, which gives 10 * 4, 10 * 2 and 10 * 1.
    EXPECT_EQ(served[0], 40);
    EXPECT_EQ(served[1], 20);
    EXPECT_EQ(served[2], 10);
    q.Purge();
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_EQ(q.Count(), 0);
}

TEST(PriorityQueueTest, ImmediateMessagesGoFirstAndAreNeverRefused) {
    CMessageThread::CPriorityQueue q(20);
    // This fills the queue to its limit. One more message of an ordinary priority would have to
    // wait and then be dropped, but the immediate ones below pass.
    for (int i = 0; i < 20; ++i) q.Push(new CMessage(i, nullptr, CMessage::MP_HIGH));
    q.Push(new CMessage(99, nullptr, CMessage::MP_IMMEDIATE));
    q.Push(new CMessage(98, nullptr, CMessage::MP_IMMEDIATE));
    EXPECT_EQ(q.Count(), 20);  // immediate messages are not counted
    CMessage* m = q.Pop();
    // Immediate messages overtake the 20 older ones but keep their arrival order among themselves:
    // 99 comes before 98.
    EXPECT_EQ(m->Id(), 99);
    delete m;
    m = q.Pop();
    EXPECT_EQ(m->Id(), 98);
    delete m;
    q.Purge();

    try {
        // Pop does not wait for a message. On an empty queue it throws, so callers check IsEmpty
        // first.
        q.Pop();
        ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
        EXPECT_STREQ(e.what(), "Message is missing!?");
    }
}

TEST(PriorityQueueTest, AFullQueueDropsAfterTenMilliseconds) {
    // A limit of 0 refuses each ordinary message from the start, while a limit of 2 does so once
    // two messages are waiting.
    struct Case {
        int maxSize;
        int preload;
    } cases[] = {{0, 0}, {2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxSize);
        CMessageThread::CPriorityQueue q(c.maxSize);
        for (int i = 0; i < c.preload; ++i) q.Push(Msg(i, CMessage::MP_NORMAL));
        for (int p = 0; p < 3; ++p) {
            const int deletedBefore = g_payloadsDeleted.load(), messagesBefore = g_messagesDeleted.load();
            const auto start = Clock::now();
            q.Push(new CTrackedMessage(50 + p, new CTrackedLong(1), static_cast<CMessage::EnPriority>(p)));
            const auto waited = Clock::now() - start;
            // The wait is about 10 ms; 9 allows for the rounding of timers.
            EXPECT_GE(waited, std::chrono::milliseconds(9));
            // Push owns the message from the moment of the call. When no room turns up it deletes
            // the payload and the message, so the caller must not touch either of them after Push.
            EXPECT_EQ(g_payloadsDeleted.load(), deletedBefore + 1);
            EXPECT_EQ(g_messagesDeleted.load(), messagesBefore + 1);
        }
        q.Push(new CMessage(77, nullptr, CMessage::MP_IMMEDIATE));
        // IsEmpty takes immediate messages into account although Count does not. With a limit of
        // 0, the queue is not empty here while its count is 0.
        EXPECT_FALSE(q.IsEmpty());
        EXPECT_EQ(q.Count(), c.preload);
        const int before = g_payloadsDeleted.load();
        q.Purge();
        // Purge frees the payloads along with the messages. The immediate message has no payload,
        // so only the preloaded ones add to the count.
        EXPECT_EQ(g_payloadsDeleted.load(), before + c.preload);
    }
}

TEST(PriorityQueueTest, AWaitingPushTakesRoomThatFreesUp) {
    CMessageThread::CPriorityQueue q(1);
    q.Push(new CMessage(1, nullptr, CMessage::MP_NORMAL));
    // The push waits about 10 ms for room: the taker is running before it
    // starts (a thread's start can take longer than that on a busy machine)
    // and takes the first message while it waits.
    std::atomic<bool> running{false};
    std::thread taker([&] {
        running = true;
        // Gives the push below time to find the queue full and start waiting, while staying well
        // under its 10 ms limit.
        CThread::Sleep(2);
        delete q.Pop();
    });
    while (!running) std::this_thread::yield();
    q.Push(new CMessage(2, nullptr, CMessage::MP_NORMAL));
    taker.join();
    // One message is left, and it is the second: the push neither dropped it nor let the queue
    // grow beyond 1.
    ASSERT_EQ(q.Count(), 1);
    CMessage* m = q.Pop();
    EXPECT_EQ(m->Id(), 2);
    delete m;
}

TEST(MessageThreadTest, QueuedMessagesAreHandledByPriority) {
    CRecordingThread t;
    const int priorities[] = {2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    int seq[3] = {0, 0, 0};
    // Everything is queued before Start, so the loop finds all eleven messages waiting. If they
    // arrived while it ran, the order would depend on timing.
    for (int p : priorities) t.TakeMessage(Msg(100 * p + seq[p]++, p), CMessage::MM_ASYNC);
    t.Start();
    ASSERT_TRUE(t.WaitForCount(11));
    EXPECT_EQ(PrioritiesOf(t.Ids()), (std::vector<int>{0, 0, 0, 0, 1, 1, 2, 0, 0, 1, 2}));
}

TEST(MessageThreadTest, AnImmediateMessageIsHandledNext) {
    CRecordingThread t;
    // These fill the queue to its default limit of 20. The immediate message is still accepted and
    // overtakes all of them.
    for (int i = 0; i < 20; ++i) t.TakeMessage(Msg(i, CMessage::MP_HIGH));
    t.TakeMessage(Msg(999, CMessage::MP_IMMEDIATE));
    t.Start();
    ASSERT_TRUE(t.WaitForCount(21));
    EXPECT_EQ(t.Ids().front(), 999);
}

TEST(MessageThreadTest, HandlerResultsEndTheThread) {
    struct Case {
        const char* what;
        int endId;
        int endResult;
        int runResult;
    } cases[] = {
        {"result 0 ends normally", 5, 0, 1},
        {"result -1 ends as failed", 5, -1, 0},
        {"id -1 ends even with result 1", -1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRecordingThread t;
        // A result of 1 keeps the loop going, so only the message with endId can end the thread.
        // The id -1 ends it whatever the handler returns.
        t.onMessage = [&](CMessage* m) { return m->Id() == c.endId ? c.endResult : 1; };
        t.TakeMessage(Msg(1));
        t.TakeMessage(Msg(c.endId));
        t.TakeMessage(Msg(7));
        t.TakeMessage(Msg(8));
        const int deletedBefore = g_payloadsDeleted.load();
        t.Start();
        ASSERT_TRUE(t.WaitForEnd());
        // The messages 7 and 8 were already queued, but the loop ends without passing them to the
        // handler.
        EXPECT_EQ(t.Ids(), (std::vector<int>{1, c.endId}));
        EXPECT_EQ(t.runResult.load(), c.runResult);
        // The two messages still queued were deleted with their payloads (and
        // the handler deleted the two it handled).
        EXPECT_EQ(g_payloadsDeleted.load(), deletedBefore + 4);
        EXPECT_TRUE(t.GetQueue()->IsEmpty());
    }
}

TEST(MessageThreadTest, ASynchronousSendReturnsAfterTheMessageIsGone) {
    CRecordingThread t;
    std::atomic<bool> handlerDone{false};
    t.onMessage = [&](CMessage*) {
        CThread::Sleep(40);
        handlerDone = true;
        return 1;
    };
    t.Start();
    const int before = g_messagesDeleted.load();
    const auto start = Clock::now();
    // The sender is held until the message is destroyed, since its destructor sets the event the
    // sender waits for. A handler that never returned would block the sender as well.
    t.TakeMessage(new CTrackedMessage(3, nullptr, CMessage::MP_NORMAL), CMessage::MM_SYNC);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(39));
    EXPECT_TRUE(handlerDone.load());
    // The destructor of the derived class counts before the base destructor sets the event, so the
    // count is already up to date when the sender wakes.
    EXPECT_EQ(g_messagesDeleted.load(), before + 1);
}

TEST(MessageThreadTest, ASynchronousSendThatIsDroppedReturnsAtOnce) {
    CValueMap params;
    // This limit wins over the 20 passed by the constructor's default, so each ordinary message is
    // refused.
    params.SetEntry("MaxQueueSize", new CValueLong(0));
    CRecordingThread t(&params);
    EXPECT_EQ(t.GetQueue()->MaxSize(), 0);
    t.Start();
    const auto start = Clock::now();
    // The full queue deletes the message after about 10 ms, and that deletion sets the event. The
    // sender is thus released even though no handler saw the message.
    t.TakeMessage(Msg(1, CMessage::MP_NORMAL), CMessage::MM_SYNC);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    t.TakeMessage(Msg(2, CMessage::MP_IMMEDIATE), CMessage::MM_SYNC);  // never refused
    // The ids can be read without waiting because the second send was synchronous. The dropped
    // message 1 never reached the handler.
    EXPECT_EQ(t.Ids(), std::vector<int>{2});
}

TEST(MessageThreadTest, StopOnAStoppedThreadOnlyPurges) {
    CRecordingThread t;
    t.TakeMessage(Msg(1));
    t.TakeMessage(Msg(2, CMessage::MP_IMMEDIATE));
    const int before = g_payloadsDeleted.load();
    // With no thread running there is nothing to wait for, but the purge still clears both
    // ordinary and immediate messages together with their payloads.
    t.Stop(true, true);
    EXPECT_EQ(g_payloadsDeleted.load(), before + 2);
    EXPECT_TRUE(t.GetQueue()->IsEmpty());
    EXPECT_FALSE(t.IsRunning());
    // It can be started afterwards.
    t.Start();
    t.TakeMessage(Msg(3));
    ASSERT_TRUE(t.WaitForCount(1));
    // Only the message sent after the restart is handled; the purged ones do not come back.
    EXPECT_EQ(t.Ids(), std::vector<int>{3});
}

TEST(MessageThreadTest, StopEndsARunningThreadAndPurges) {
    CRecordingThread t;
    std::atomic<bool> entered{false};
    t.onMessage = [&](CMessage* m) {
        // Keeps the thread inside its handler long enough for Stop to be called while message 2 is
        // still queued.
        if (m->Id() == 1) {
            entered = true;
            CThread::Sleep(50);
        }
        return 1;
    };
    t.Start();
    t.TakeMessage(Msg(1));
    t.TakeMessage(Msg(2));
    while (!entered.load()) CThread::Sleep(1);
    t.Stop(true, true);
    // Checked without polling: Stop returns only once the thread has ended.
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.Ids(), std::vector<int>{1});  // the stop flag keeps message 2 from its handler
    EXPECT_TRUE(t.GetQueue()->IsEmpty());
}

TEST(MessageThreadTest, SingleStepModeHandlesOnePassThenBlocks) {
    CRecordingThread t;
    t.SetReceiveMode(CMessageThread::RM_SINGLE_STEP);
    for (int i = 1; i <= 3; ++i) t.TakeMessage(Msg(i));
    t.Start();
    ASSERT_TRUE(t.WaitForCount(3));
    // One pass empties the whole queue, here three messages, and the mode then goes to blocked by
    // itself. It is read as soon as the third message is recorded, so the switch must not wait
    // until that handler has returned.
    EXPECT_EQ(t.GetReceiveMode(), CMessageThread::RM_BLOCKED);
    // The pass after the first one ran out (the transport waits 300 ms); the
    // one after that waits for the receive event.
    CThread::Sleep(450);
    // A blocked thread still accepts messages into its queue; it just does not handle them.
    t.TakeMessage(Msg(4));
    t.TakeMessage(Msg(5));
    CThread::Sleep(400);
    EXPECT_EQ(t.Count(), 3u);
    // Changing the mode has to wake the blocked thread. The messages 4 and 5 are then handled
    // without another send.
    t.SetReceiveMode(CMessageThread::RM_CONTINUOUS);
    ASSERT_TRUE(t.WaitForCount(5));
    EXPECT_EQ(t.Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(MessageThreadTest, ExceptionsReachTheHandlerWrapped) {
    // Declared before the thread so that it outlives it: the parameters pass only a pointer, which
    // the thread uses until it has stopped.
    CRecordingHandler handler;
    CValueMap params;
    params.SetEntry("ExceptionHandler", new CValuePointer<IExceptionHandler>(&handler));
    params.SetEntry("InstanceName", new CValueString("worker"));
    CRecordingThread t(&params);
    EXPECT_EQ(t.GetExceptionHandler(), &handler);
    EXPECT_EQ(t.GetInstance(), CString("worker"));
    t.onMessage = [](CMessage* m) -> int {
        if (m->Id() == 2 || m->Id() == -1) throw CExIo(TELV_EXLOC0("TestHandler"), "boom");
        return 1;
    };
    t.Start();
    t.TakeMessage(Msg(1));
    t.TakeMessage(Msg(2));
    t.TakeMessage(Msg(3));
    // Message 3 is handled although message 2 threw, so a failing handler does not end the loop.
    // It also means that the report about message 2 has been made by now, because one thread
    // handles the messages in turn.
    ASSERT_TRUE(t.WaitForCount(3));
    ASSERT_EQ(handler.Count(), 1u);
    const CException e = handler.At(0);
    EXPECT_EQ(telvtest::EntryText(e, "Function"), "TELV::CMessageThread::_Run");
    EXPECT_EQ(telvtest::EntryText(e, "Instance"), "worker");
    EXPECT_STREQ(e.what(), "boom");
    // The text starts with the wrapping function, then gives the instance in brackets and the
    // message, and ends with the place where the exception was first thrown.
    EXPECT_EQ(std::string(e.FormattedWhat()),
              "TELV::CMessageThread::_Run: (worker) boom (Root Exception: TestHandler: )");

    // A failing message with id -1 still ends the thread.
    t.TakeMessage(Msg(-1));
    ASSERT_TRUE(t.WaitForEnd());
    EXPECT_EQ(handler.Count(), 2u);
    // The thread counts as ended normally: the id -1 decides the end, and the exception is only
    // reported.
    EXPECT_EQ(t.runResult.load(), 1);
}

TEST(MessageThreadTest, DefaultHandlerAndSendOnlyThreads) {
    CMessageThread plain;  // built without parameters: no handler
    EXPECT_EQ(plain.GetExceptionHandler(), nullptr);
    // Even an empty map makes a difference to a null pointer: Init then runs and sets up a
    // handler.
    CValueMap empty;
    CMessageThread withParams(nullptr, &empty);
    EXPECT_NE(withParams.GetExceptionHandler(), nullptr);  // a console handler of its own

    CRecordingHandler handler;
    plain.SetExceptionHandler(&handler);
    plain.Start();
    // This class has no handler for messages of its own, so handling one raises an exception on
    // the thread, which the recording handler receives.
    plain.TakeMessage(Msg(1));
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (handler.Count() < 1 && Clock::now() < end) CThread::Sleep(1);
    ASSERT_EQ(handler.Count(), 1u);
    EXPECT_NE(std::string(handler.At(0).FormattedWhat()).find("No handler available! This message thread is send-only!"),
              std::string::npos);
    // The thread is stopped before its handler is taken away, since it could still be reporting an
    // exception.
    plain.Stop(true, true);
    // `handler` was declared after `plain` and is destroyed before it, so the pointer must be
    // cleared before the test ends.
    plain.SetExceptionHandler(nullptr);

    try {
        plain.Clone();
        ADD_FAILURE() << "no exception";
    } catch (const CExUnimp& e) {
        EXPECT_STREQ(e.what(), "Cloning not implemented!");
    }
    EXPECT_TRUE(plain.TestInterface("CMessageThread"));
    EXPECT_TRUE(plain.TestInterface("CThread"));
    EXPECT_FALSE(plain.TestInterface("CTransport"));

    plain.SetTransport(nullptr);
    try {
        // A missing transport is accepted by the setter and noticed only here, before a thread is
        // started.
        plain.Start();
        ADD_FAILURE() << "no exception";
    } catch (const CExUnimp& e) {
        EXPECT_STREQ(e.what(), "No valid CTransport available. Message processing is unavailable.");
    }
}

TEST(MessageThreadTest, ThrowExceptionReportsFromOutsideTheLoop) {
    // The using-declaration makes the base method public in this struct so that the test can call
    // it directly.
    struct CReporter : public CMessageThread {
        using CMessageThread::ThrowException;
    } t;
    // Despite its name, the method does not throw to its caller. It passes the exception to the
    // handler, and without a handler the exception is dropped.
    t.ThrowException(CException(TELV_EXLOC0("X"), "ignored without a handler"));
    CRecordingHandler handler;
    t.SetExceptionHandler(&handler);
    t.SetInstance("reporter");
    t.ThrowException(CExIo(TELV_EXLOC0("Transport"), "lost"));
    ASSERT_EQ(handler.Count(), 1u);
    EXPECT_EQ(telvtest::EntryText(handler.At(0), "Function"), "TELV::CMessageThread::ThrowException");
    EXPECT_EQ(telvtest::EntryText(handler.At(0), "Instance"), "reporter");
    EXPECT_STREQ(handler.At(0).what(), "lost");
    t.SetExceptionHandler(nullptr);
}

TEST(MessageThreadTest, KeepAliveMessagesWhileIdle) {
    // An idle pass lasts up to the transport's 300 ms wait, so with a timeout
    // of 200 ms a keep-alive goes out every 200 to 500 ms.
    CValueMap params;
    params.SetEntry("SendKeepaliveTimeout", new CValueLong(200));
    CRecordingThread t(&params);
    EXPECT_EQ(t.SendKeepaliveTimeout(), 200);
    t.Start();
    CThread::Sleep(1300);
    const std::vector<int> idle = t.Ids();
    for (int id : idle) EXPECT_EQ(id, CMessageThread::MSGID_KEEPALIVE);
    // At one message every 200 to 500 ms, 1300 ms hold at least two (1300 / 500 = 2.6) and at most
    // six (1300 / 200 = 6.5). The upper limit of 7 leaves one to spare.
    EXPECT_GE(idle.size(), 2u);
    EXPECT_LE(idle.size(), 7u);

    // Sends in between push the next keep-alive back by a full timeout.
    const size_t before = t.Count();
    // The sends cover about 400 ms, twice the timeout, with gaps of about 25 ms. If they did not
    // restart the timeout, keep-alives would fall due in between.
    for (int i = 0; i < 16; ++i) {
        t.TakeMessage(Msg(1));
        CThread::Sleep(25);
    }
    std::vector<int> busy = t.Ids();
    // Cuts off the ids from the idle phase, so that only those recorded since the sends began are
    // counted.
    busy.erase(busy.begin(), busy.begin() + static_cast<long>(before));
    int keepalives = 0;
    for (int id : busy) keepalives += id == CMessageThread::MSGID_KEEPALIVE ? 1 : 0;
    EXPECT_LE(keepalives, 1);  // at most one that was already due when the sends began
}

TEST(LocalTransportTest, ConnectDeliversIntoTheNamedThread) {
    CRecordingThread receiver;
    receiver.Start();
    CThread::Sleep(20);  // let the receiver sit in its transport's wait

    CValueMap params;
    // The receiving thread is named by an address in vector form that carries its pointer, so the
    // receiver has to outlive the sender's use of it.
    params.SetEntry("Connect", CTea(CTea::THREAD, &receiver).Vectorize());
    CMessageThread sender(nullptr, &params);
    // The transport now belongs to the receiver's side. Messages given to the sender go into the
    // receiver's queue, and the sender itself is never started.
    EXPECT_EQ(sender.GetTransport()->GetOwner(), &receiver);
    EXPECT_TRUE(sender.GetTransport()->IsConnectedSend());

    const auto start = Clock::now();
    sender.TakeMessage(Msg(42));
    ASSERT_TRUE(receiver.WaitForCount(1));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(150));  // woken at once, not after 300 ms
    EXPECT_EQ(receiver.Ids(), std::vector<int>{42});
}

TEST(LocalTransportTest, ConnectErrors) {
    CRecordingThread someThread;
    struct Case {
        // A function builds the vector anew for each case, because the parameter map takes it
        // over.
        std::function<CValueVector*()> form;
        const char* text;
    } cases[] = {
        {[] { return CTea(CTea::PROCESS, 77u).Vectorize(); }, "Key 'Connect' does not hold correct CTea type!"},
        {[] { return CTea(CTea::INET, 16777343u, 80).Vectorize(); }, "Key 'Connect' does not hold correct CTea type!"},
        {[] { return CTea(CTea::THREAD, static_cast<CMessageThread*>(nullptr)).Vectorize(); },
         "'Connect' thread is missing!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CValueMap params;
        params.SetEntry("Connect", c.form());
        // A fresh transport for each case keeps a failed Init from affecting the next one. The
        // first two cases fail on the address type; the third has the right type but a null
        // thread.
        CLocalTransport transport;
        try {
            transport.Init(&params);
            ADD_FAILURE() << "no exception";
        } catch (const CExBadParam& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(LocalTransportTest, SendToTransportForwardsEveryMessage) {
    CRecordingThread receiver;
    receiver.Start();
    CValueMap params;
    // The sender uses the receiver's own transport through a plain pointer, so the receiver is
    // declared first and destroyed last.
    params.SetEntry("SendToTransport", new CValuePointer<CTransport>(receiver.GetTransport()));
    CMessageThread sender(nullptr, &params);
    sender.TakeMessage(Msg(5));
    sender.TakeMessage(Msg(6, CMessage::MP_IMMEDIATE));
    ASSERT_TRUE(receiver.WaitForCount(2));
    // Nothing stays behind in the sender's queue; both the ordinary and the immediate message went
    // straight to the receiver.
    EXPECT_EQ(sender.GetQueue()->Count(), 0);

    static CValueLong notATransport(1);
    CValueMap wrong;
    // The pointer value carries the type it was made with, so a pointer to something other than a
    // transport is refused and not reinterpreted.
    wrong.SetEntry("SendToTransport", new CValuePointer<CValueLong>(&notATransport));
    CLocalTransport t;
    EXPECT_THROW(t.Init(&wrong), CExBadParam);
}

TEST(LocalTransportTest, AnIdleReceiveWaitsAbout300Ms) {
    CLocalTransport t;
    const auto start = Clock::now();
    t.Receive();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The lower limit allows for timer rounding, the upper one for a busy machine.
    EXPECT_GE(waited, 290);
    EXPECT_LE(waited, 800);
    // Shutdown sets the event that Receive waits for, so a thread sitting in an idle receive does
    // not have to wait out its 300 ms.
    t.Shutdown();
    const auto again = Clock::now();
    t.Receive();  // the event was set: returns at once
    EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(100));
}

TEST(MessageThreadTest, ManySendersLoseNothing) {
    // The limit is far above the 2000 messages sent, so none can be dropped for lack of room.
    CRecordingThread t(nullptr, 100000);
    t.Start();
    constexpr int kSenders = 4, kEach = 500;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            // i % 4 runs through the priority values 0 to 3. Each 50th message, ten per sender, is
            // sent synchronously, so senders also block while others keep pushing.
            for (int i = 0; i < kEach; ++i)
                t.TakeMessage(Msg(s * 1000 + i, i % 4), i % 50 == 0 ? CMessage::MM_SYNC : CMessage::MM_ASYNC);
        });
    for (auto& th : senders) th.join();
    ASSERT_TRUE(t.WaitForCount(kSenders * kEach, 10000));
    // Per sender and priority, arrival order is kept.
    std::vector<int> last(kSenders * 4, -1);
    for (int id : t.Ids()) {
        // Id 2007 splits into sender 2 and sequence 7, which has priority 3 and so uses slot 2 * 4
        // + 3 = 11. The split works because each sender sends fewer than 1000 messages.
        const int s = id / 1000, i = id % 1000, slot = s * 4 + i % 4;
        EXPECT_GT(i, last[slot]);
        last[slot] = i;
    }
}

namespace {

class CCopyCollector : public INotifiable {
public:
    explicit CCopyCollector(const char* name, bool fail = false) : m_name(name), m_fail(fail) {}
    // The receiver owns the message it is given and has to free both it and its payload. The
    // failing variant throws only after that, so nothing leaks.
    void Notify(CMessage* m) override {
        log->push_back(m_name + ":" + std::to_string(m->Id()) + ":" +
                       (m->Data() ? std::to_string(m->Data()->Long()) : std::string("-")));
        // Kept only to compare addresses; the object is deleted two steps later, so these pointers
        // must never be followed.
        payloads.push_back(m->Data());
        priorities.push_back(m->Priority());
        delete m->Data();
        delete m;
        if (m_fail) throw CExIo(TELV_EXLOC0("Receiver"), "receiver failed");
    }
    // Shared by several collectors to show the order among them. It has to be set before the first
    // Notify, which uses it without a check.
    std::vector<std::string>* log = nullptr;
    std::vector<const void*> payloads;
    std::vector<int> priorities;

private:
    std::string m_name;
    bool m_fail;
};

}  // namespace

TEST(NotifyChainTest, EveryReceiverGetsItsOwnCopy) {
    std::vector<std::string> log;
    CCopyCollector a("A"), b("B");
    a.log = b.log = &log;
    CNotifyChain chain;
    chain.Add(&a);
    // Adding a receiver twice is allowed, and it is then notified twice.
    chain.Add(&a);
    chain.Add(&b);
    const int before = g_payloadsDeleted.load();
    CValue* original = new CTrackedLong(9);
    chain.Notify(new CMessage(12, original, CMessage::MP_LOW));
    EXPECT_EQ(log, (std::vector<std::string>{"A:12:9", "A:12:9", "B:12:9"}));
    // Four payloads are destroyed but only one is counted. The copies come from the cloning
    // inherited from CValueLong and are not of the counting type.
    EXPECT_EQ(g_payloadsDeleted.load(), before + 1);  // the original payload
    // Copies, not the original (which lives until every receiver has had its copy).
    for (const void* p : a.payloads) EXPECT_NE(p, original);
    EXPECT_EQ(b.priorities[0], CMessage::MP_LOW);

    log.clear();
    chain.Remove(&a);
    // Remove takes out one entry per call, so the receiver that was added twice is still in the
    // chain once.
    EXPECT_EQ(chain.Size(), 2u);
    chain.Notify(new CMessage(13, nullptr, CMessage::MP_NORMAL));
    EXPECT_EQ(log, (std::vector<std::string>{"A:13:-", "B:13:-"}));

    log.clear();
    chain.AddFront(&b);
    // The chain is now B, A, B: the new entry comes first and the existing ones keep their order.
    chain.Notify(new CMessage(14, new CValueLong(1), CMessage::MP_NORMAL));
    EXPECT_EQ(log, (std::vector<std::string>{"B:14:1", "A:14:1", "B:14:1"}));
}

TEST(NotifyChainTest, AFailingReceiverStopsTheRest) {
    std::vector<std::string> log;
    CCopyCollector a("A"), bad("X", true), b("B");
    a.log = bad.log = b.log = &log;
    CNotifyChain chain;
    chain.Add(&a);
    chain.Add(&bad);
    chain.Add(&b);
    const int before = g_payloadsDeleted.load();
    try {
        chain.Notify(new CMessage(3, new CTrackedLong(1), CMessage::MP_NORMAL));
        ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
        // The chain wraps the receiver's exception: the function named is its own, the text stays
        // the receiver's, and the first exception is kept under "Root".
        EXPECT_EQ(telvtest::EntryText(e, "Function"), "TELV::CNotifyChain::Notify");
        EXPECT_STREQ(e.what(), "receiver failed");
        EXPECT_TRUE(e.HasEntry("Root"));
    }
    // B is never called. A has already had its copy, so a caller who catches the exception must
    // expect that some receivers were notified.
    EXPECT_EQ(log, (std::vector<std::string>{"A:3:1", "X:3:1"}));
    // The original payload is freed on the failing path too, so the caller must not delete it
    // after an exception.
    EXPECT_EQ(g_payloadsDeleted.load(), before + 1);
}
