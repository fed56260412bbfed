// The message-thread pool: clones of a prototype sharing its queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/CMessageThread.h"
#include "korlib2core/Messaging/CMessageThreadPool.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/CThread.h"
#include "korlib2core/Value/CValueLong.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace {

// What the workers of one test share.
struct StBoard {
    // Guards the fields below, which the worker threads and the test thread both use.
    std::mutex lock;
    // A multiset, so a message handled twice shows up as a count of 2 instead of disappearing.
    std::multiset<int> handled;                  // ids of handled messages
    std::map<std::uint64_t, int> perThread;      // system thread id -> messages handled
    std::set<const CMessageThread*> live;        // workers not yet destroyed
    std::set<const CMessageThread*> running;     // workers whose loop runs
    bool runningSiblingAtDeletion = false;       // a worker was deleted while another still ran

    // Takes the lock itself, so it must not be called by code that already holds it.
    std::size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return handled.size();
    }
    bool WaitForCount(std::size_t n, int ms = 5000) {
        return telvtest::WaitUntil([&] { return Count() >= n; }, ms, 2);
    }
};

// A worker that records which system thread handled which message and can
// clone itself.
class CWorker : public CMessageThread {
public:
    // The board is not owned and must outlive the workers, which still write to it in their
    // destructors. The tests therefore declare it before the pool.
    CWorker(StBoard* board, const char* name, int delayMs, int queueSize = 100)
        : CMessageThread(nullptr, nullptr, name, queueSize), m_pBoard(board), m_nDelay(delayMs) {
        std::lock_guard<std::mutex> g(m_pBoard->lock);
        m_pBoard->live.insert(this);
    }
    ~CWorker() override {
        {
            // Looks for running siblings before this worker stops. The block releases the lock
            // before Stop, because the ending loop calls OnFinish, which needs the same lock.
            std::lock_guard<std::mutex> g(m_pBoard->lock);
            for (const CMessageThread* other : m_pBoard->running)
                if (other != this) m_pBoard->runningSiblingAtDeletion = true;
        }
        Stop(true, true);
        std::lock_guard<std::mutex> g(m_pBoard->lock);
        m_pBoard->live.erase(this);
    }
    // The clone shares the board and the delay but starts with a queue and a name of its own; the
    // pool puts the prototype's queue in place and, if it has a name, renames the clone.
    CMessageThread* Clone() const override { return new CWorker(m_pBoard, "clone", m_nDelay); }

protected:
    void OnStartup() override {
        std::lock_guard<std::mutex> g(m_pBoard->lock);
        m_pBoard->running.insert(this);
    }
    void OnFinish() override {
        std::lock_guard<std::mutex> g(m_pBoard->lock);
        m_pBoard->running.erase(this);
    }
    int Handler(CMessage* message) override {
        // Sleeps before taking the lock, so slow handlers overlap. Under the lock they would run
        // one after another and the spreading could not be seen.
        if (m_nDelay > 0) CThread::Sleep(m_nDelay);
        // The handler has to free the payload. Deleting null does nothing, so messages without
        // payload need no check.
        delete message->Data();
        std::lock_guard<std::mutex> g(m_pBoard->lock);
        m_pBoard->handled.insert(message->Id());
        ++m_pBoard->perThread[CThread::GetCurId()];
        return 1;
    }

private:
    StBoard* m_pBoard;
    int m_nDelay;
};

// A thread that cannot clone itself (the base's Clone).
class CSingleton : public CMessageThread {
public:
    CSingleton() : CMessageThread(nullptr, nullptr, "single") {}
    // Stops here and not in the base, because Handler is no longer available once this destructor
    // has finished.
    ~CSingleton() override { Stop(true, true); }

protected:
    int Handler(CMessage* message) override {
        delete message->Data();
        return 1;
    }
};

}  // namespace

TEST(ThreadPoolTest, InitMakesNamedClonesThatShareThePrototypesQueue) {
    StBoard board;
    {
        // The inner block ends the pool's life, so the check after it sees whether the prototype
        // and its clones were deleted.
        CMessageThreadPool pool("Workers");
        auto* prototype = new CWorker(&board, "proto", 0);
        pool.Init(3, prototype);
        ASSERT_EQ(pool.Count(), 3);
        EXPECT_EQ(pool.Thread(0), prototype);
        const char* expected[] = {"Workers-Thread0", "Workers-Thread1", "Workers-Thread2"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pool.Thread(i)->GetInstance(), expected[i]);
            EXPECT_EQ(pool.Thread(i)->GetQueue(), prototype->GetQueue());
            EXPECT_FALSE(pool.Thread(i)->IsRunning());
        }
        // An index past the end gives null instead of an exception.
        EXPECT_EQ(pool.Thread(3), nullptr);
        EXPECT_FALSE(pool.IsRunning());
    }
    EXPECT_TRUE(board.live.empty());

    // Without a pool name the threads keep their own names.
    CMessageThreadPool unnamed;
    unnamed.Init(2, new CWorker(&board, "proto", 0));
    EXPECT_EQ(unnamed.Thread(0)->GetInstance(), "proto");
    EXPECT_EQ(unnamed.Thread(1)->GetInstance(), "clone");
}

TEST(ThreadPoolTest, RefusedCallsKeepThePoolAsItWas) {
    StBoard board;
    CMessageThreadPool pool("P");
    auto* prototype = new CWorker(&board, "proto", 0);
    pool.Init(2, prototype);

    // The pool refuses the bad arguments before it takes over the thread, so this worker stays
    // with the test and is deleted below.
    auto* spare = new CWorker(&board, "spare", 0);
    CMessage* early = new CMessage(5, nullptr);
    telvtest::ExpectExceptionTable({
        {"no threads", [&] { pool.Init(0, spare); },
         {telvtest::ExKind::BadParam, "Parameter 'nThreads' is missing!", "TELV::CMessageThreadPool::Init"}},
        {"negative count", [&] { pool.Init(-3, spare); }, {telvtest::ExKind::BadParam, "Parameter 'nThreads' is missing!"}},
        {"no prototype", [&] { pool.Init(2, nullptr); },
         {telvtest::ExKind::BadParam, "Parameter 'pSourceThread' is missing!"}},
        {"not running", [&] { pool.TakeMessage(early, CMessage::MM_ASYNC); },
         {telvtest::ExKind::Generic, "The pool threads are not running!", "TELV::CMessageThreadPool::TakeMessage"}},
    });
    delete early;  // a refused message stays the caller's
    delete spare;
    ASSERT_EQ(pool.Count(), 2);
    EXPECT_EQ(pool.Thread(0), prototype);

    // A prototype that cannot clone: the failure comes after entry 0 was stored.
    CMessageThreadPool single;
    auto* lonely = new CSingleton();
    EXPECT_TELV_THROW(single.Init(3, lonely), Unimp, "Cloning not implemented!");
    // Entry 0 is the prototype itself and is stored first; the clone for entry 1 then throws. The
    // pool is left with one thread, which it owns, so the test must not delete it.
    ASSERT_EQ(single.Count(), 1);
    EXPECT_EQ(single.Thread(0), lonely);
    single.Init(1, lonely);  // the same prototype again is kept, not deleted
    EXPECT_EQ(single.Thread(0), lonely);
}

TEST(ThreadPoolTest, MessagesAreSpreadOverTheThreadsAndEachIsHandledOnce) {
    StBoard board;
    CMessageThreadPool pool("Spread");
    // With 20 ms per message the 45 messages take about 900 ms on one thread and about 300 ms on
    // three, long enough for more than one thread to get work.
    pool.Init(3, new CWorker(&board, "proto", 20));
    pool.Start();
    pool.Start();  // a second start does nothing
    EXPECT_TRUE(pool.IsRunning());

    constexpr int kMessages = 45;
    for (int i = 0; i < kMessages; ++i) pool.TakeMessage(new CMessage(1000 + i, new CValueLong(i)));
    ASSERT_TRUE(board.WaitForCount(kMessages, 10000));
    {
        // The lock is confined to this block. If it were still held during the synchronous send
        // below, the handler would wait for the lock and the send for the handler.
        std::lock_guard<std::mutex> g(board.lock);
        for (int i = 0; i < kMessages; ++i) EXPECT_EQ(board.handled.count(1000 + i), 1u) << i;
        // With 20 ms per message the clones take their share.
        EXPECT_GE(board.perThread.size(), 2u);
    }

    // A synchronous send returns only after its message was handled.
    pool.TakeMessage(new CMessage(7, nullptr), CMessage::MM_SYNC);
    {
        std::lock_guard<std::mutex> g(board.lock);
        EXPECT_EQ(board.handled.count(7), 1u);
    }

    pool.Stop();
    pool.Stop();  // a second stop does nothing
    EXPECT_FALSE(pool.IsRunning());
    for (int i = 0; i < pool.Count(); ++i) EXPECT_FALSE(pool.Thread(i)->IsRunning());
    // The null message does not matter here, since the running state is checked before the message
    // is used.
    EXPECT_TELV_THROW(pool.TakeMessage(nullptr), Generic, "The pool threads are not running!");

    // Started again, it serves again.
    pool.Start();
    pool.TakeMessage(new CMessage(8, nullptr), CMessage::MM_SYNC);
    // The 45 messages plus the two synchronous ones make 47. No waiting is needed, because the
    // last send returned after its message was handled.
    EXPECT_EQ(board.Count(), static_cast<std::size_t>(kMessages + 2));
}

TEST(ThreadPoolTest, DestroyingARunningPoolStopsEveryThreadBeforeDeletingAny) {
    StBoard board;
    {
        CMessageThreadPool pool("Busy");
        pool.Init(4, new CWorker(&board, "proto", 5));
        pool.Start();
        for (int i = 0; i < 60; ++i) pool.TakeMessage(new CMessage(i, new CValueLong(i)));
        // Four threads at 5 ms need about 75 ms for 60 messages, so after 20 ms the pool is
        // destroyed with work still queued. The count is therefore checked only as an upper bound.
        CThread::Sleep(20);
    }
    EXPECT_FALSE(board.runningSiblingAtDeletion);
    EXPECT_TRUE(board.live.empty());
    EXPECT_LE(board.Count(), 60u);

    // A second Init replaces the threads the same way.
    CMessageThreadPool pool("Again");
    pool.Init(3, new CWorker(&board, "first", 1));
    pool.Start();
    for (int i = 0; i < 10; ++i) pool.TakeMessage(new CMessage(i, nullptr));
    auto* next = new CWorker(&board, "second", 0);
    // Init on a running pool stops and deletes the three old workers and leaves the new ones
    // stopped, so Start has to be called again before use.
    pool.Init(2, next);
    EXPECT_FALSE(board.runningSiblingAtDeletion);
    EXPECT_FALSE(pool.IsRunning());
    EXPECT_EQ(pool.Count(), 2);
    EXPECT_EQ(pool.Thread(0)->GetInstance(), "Again-Thread0");
    // Declared after the pool, so it is released before the pool is destroyed; the workers'
    // destructors need this lock.
    std::lock_guard<std::mutex> g(board.lock);
    EXPECT_EQ(board.live.size(), 2u);
}
