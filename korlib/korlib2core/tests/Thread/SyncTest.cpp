// Critical sections, guards, events and mutexes, named ones across processes.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "korlib2core/Thread/CCriticalSection.h"
#include "korlib2core/Thread/CEvent.h"
#include "korlib2core/Thread/CMutex.h"
#include "korlib2core/Thread/SharedSegment.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using Clock = std::chrono::steady_clock;

namespace {

// The process id keeps test runs that go on at the same time apart, and the counter keeps calls
// within one process apart, whatever prefix they pass. In process 4711 a first call with "evt"
// gives "telvtest-evt-4711-0", and a following call with "mtx" gives "telvtest-mtx-4711-1".
std::string UniqueName(const char* what) {
    static std::atomic<int> counter{0};
    return std::string("telvtest-") + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// The cast cuts off fractions, so 59.9 ms counts as 59. Lower limits in the tests have to leave
// room for that.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Linux shows POSIX shared memory objects as files in /dev/shm. The made name is appended without
// a separator, so it has to bring its own leading slash. Any failure of stat counts as "not
// there".
bool ShmExists(const char* kind, const std::string& name) {
    struct stat st;
    return ::stat(("/dev/shm" + Impl::CSharedSegment::MakeShmName(kind, name.c_str())).c_str(), &st) == 0;
}

// Runs body in a child process and returns its exit code (-1 when it crashed).
template <class F>
int InChild(F body) {
    // The child works on a copy of everything the body captures, so what it writes there never
    // reaches the parent. Results come back only through the exit code or through a named object.
    pid_t pid = ::fork();
    // _exit skips static destructors, exit handlers and the flushing of stdio buffers, which
    // belong to the parent's test run. Objects local to the body are still destroyed, because the
    // body returns first.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit codes lie between 0 and 255, so -1 cannot be confused with a value the body returned.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CCriticalSection cs;
    cs.Enter();
    cs.Enter();
    // The attempt needs a thread of its own: the owner would simply enter once more. A successful
    // attempt is undone on that same thread, so asking does not change who holds the section.
    auto otherCanEnter = [&cs] {
        bool got = false;
        std::thread t([&] {
            got = cs.TryEnter();
            if (got) cs.Leave();
        });
        t.join();
        return got;
    };
    EXPECT_FALSE(otherCanEnter());
    cs.Leave();
    EXPECT_FALSE(otherCanEnter());  // entered twice: held until left twice
    cs.Leave();
    EXPECT_TRUE(otherCanEnter());
}

TEST(CriticalSection, GuardLeavesOnEveryWayOut) {
    CCriticalSection cs;
    try {
        CCriticalSectionGuard guard(cs);
        CCriticalSectionGuard nested(cs);
        // Unwinding destroys nested first and then guard. Both have to leave, because a single
        // missing Leave would keep the section with this thread and the TryEnter below would fail.
        throw 1;
    } catch (int) {
    }
    bool got = false;
    std::thread t([&] {
        got = cs.TryEnter();
        if (got) cs.Leave();
    });
    t.join();
    EXPECT_TRUE(got);

    // Many threads counting under the lock lose no increment.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // The counter is a plain long, so only the guard keeps two increments from
            // overlapping. Taking it anew in each pass makes the eight threads compete 160000
            // times in all.
            for (int k = 0; k < 20000; ++k) {
                CCriticalSectionGuard guard(cs);
                ++counter;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 8 * 20000);
}

TEST(Event, PollingAndZeroWaits) {
    // The first constructor argument selects automatic reset; false gives an event that stays set
    // until Reset.
    CEvent manual(false);
    // The same unsignalled state has two results: a wait that runs out gives SO_TIMEOUT, a poll
    // gives SO_NOT_SIGNALED.
    EXPECT_EQ(manual.Lock(0), CSyncObject::SO_TIMEOUT);
    EXPECT_EQ(manual.Test(), CSyncObject::SO_NOT_SIGNALED);
    manual.Set();
    EXPECT_EQ(manual.Test(), CSyncObject::SO_SIGNALED);
    EXPECT_EQ(manual.Test(), CSyncObject::SO_SIGNALED);
    EXPECT_EQ(manual.Lock(0), CSyncObject::SO_SIGNALED);
    EXPECT_EQ(manual.Lock(0), CSyncObject::SO_SIGNALED);  // stays signalled
    manual.Reset();
    EXPECT_EQ(manual.Test(), CSyncObject::SO_NOT_SIGNALED);

    CEvent automatic(true);
    automatic.Set();
    EXPECT_EQ(automatic.Test(), CSyncObject::SO_SIGNALED);
    EXPECT_EQ(automatic.Test(), CSyncObject::SO_NOT_SIGNALED);  // the poll consumed it
    automatic.Set();
    EXPECT_EQ(automatic.Lock(0), CSyncObject::SO_SIGNALED);
    EXPECT_EQ(automatic.Lock(0), CSyncObject::SO_TIMEOUT);
}

TEST(Event, TimedAndUnlimitedWaits) {
    CEvent e(true);
    auto start = Clock::now();
    // The limits are 5 ms under the wait, for rounding, and far above it, for a busy machine.
    EXPECT_EQ(e.Lock(60), CSyncObject::SO_TIMEOUT);
    const long long waited = MsSince(start);
    EXPECT_GE(waited, 55);
    EXPECT_LT(waited, 2000);

    std::thread setter([&] {
        // The sleep may begin before start is read again below, so the measured wait can be
        // shorter than 30 ms; the check asks for 20.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        e.Set();
    });
    start = Clock::now();
    EXPECT_EQ(e.Lock(-1), CSyncObject::SO_SIGNALED);
    EXPECT_GE(MsSince(start), 20);
    setter.join();
    EXPECT_EQ(e.Test(), CSyncObject::SO_NOT_SIGNALED);
}

TEST(Event, AutoResetReleasesOneWaiterManualReleasesAll) {
    for (bool autoReset : {true, false}) {
        SCOPED_TRACE(autoReset);
        CEvent e(autoReset);
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] {
                if (e.Lock(3000) == CSyncObject::SO_SIGNALED) ++released;
            });
        // Gives the three threads time to block in Lock, so that Set meets real waiters and not
        // threads that arrive later.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        e.Set();
        // Long enough for a waiter released by mistake to show up in the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(released.load(), autoReset ? 1 : 3);
        // Setting a signalled event again changes nothing, so release the
        // others one Set at a time.
        for (int round = 0; round < 100 && released.load() < 3; ++round) {
            // All rounds together take about 1 s, which after the 200 ms above still ends well
            // within the 3 s each waiter allows. Without that margin a timeout could pass for a
            // missing release.
            e.Set();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (auto& w : waiters) w.join();
        EXPECT_EQ(released.load(), 3);
    }
}

TEST(Event, ChainsRunOneWay) {
    CEvent first(false), second(false), third(false);
    first.Chain(&second);
    second.Chain(&third);
    EXPECT_EQ(first.GetChain(), &second);
    first.Set();
    EXPECT_EQ(first.Test(), CSyncObject::SO_SIGNALED);
    EXPECT_EQ(second.Test(), CSyncObject::SO_SIGNALED);
    EXPECT_EQ(third.Test(), CSyncObject::SO_SIGNALED);
    first.Reset();
    EXPECT_EQ(first.Test(), CSyncObject::SO_NOT_SIGNALED);
    EXPECT_EQ(second.Test(), CSyncObject::SO_NOT_SIGNALED);
    EXPECT_EQ(third.Test(), CSyncObject::SO_NOT_SIGNALED);
    // Setting the last link must not travel back to the events before it.
    third.Set();
    EXPECT_EQ(first.Test(), CSyncObject::SO_NOT_SIGNALED);
    EXPECT_EQ(second.Test(), CSyncObject::SO_NOT_SIGNALED);
    EXPECT_EQ(third.Test(), CSyncObject::SO_SIGNALED);
    second.Chain(nullptr);
    first.Set();
    // third is still signalled from its own Set. It is cleared first, so that only a link left
    // over from second could signal it again.
    third.Reset();
    first.Set();
    EXPECT_EQ(third.Test(), CSyncObject::SO_NOT_SIGNALED);  // the chain ends at second now
}

TEST(Event, NamedEventsAreOneObject) {
    const std::string name = UniqueName("evt");
    {
        // a has to be constructed before b, since the creator decides the reset mode.
        CEvent a(false, name.c_str());
        CEvent b(true, name.c_str());  // opens a's event: the first creator's mode holds
        ASSERT_TRUE(a.IsValid());
        ASSERT_TRUE(b.IsValid());
        CEvent other(false, (name + "-x").c_str());
        a.Set();
        // Two polls in a row tell the modes apart: had b's own argument counted, the first would
        // have consumed the signal.
        EXPECT_EQ(b.Test(), CSyncObject::SO_SIGNALED);
        EXPECT_EQ(b.Test(), CSyncObject::SO_SIGNALED);  // manual reset
        EXPECT_EQ(other.Test(), CSyncObject::SO_NOT_SIGNALED);
        b.Reset();
        EXPECT_EQ(a.Test(), CSyncObject::SO_NOT_SIGNALED);

        // Another process sets it.
        const int rc = InChild([&] {
            // The child's event is destroyed when the body returns. That must neither clear the
            // signal nor remove the name while a and b still use them, as the checks after it
            // show.
            CEvent child(false, name.c_str());
            child.Set();
            return child.IsValid() ? 0 : 1;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(a.Lock(2000), CSyncObject::SO_SIGNALED);
        EXPECT_TRUE(ShmExists("evt", name));
    }
    EXPECT_FALSE(ShmExists("evt", name));  // the last user removed the name
}

TEST(Event, FailedCreationWaitsReturnAtOnce) {
    const std::string tooLong(400, 'n');
    // A name of 400 characters exceeds the 255 that Linux allows for a file name. The constructor
    // does not throw, so IsValid is the only sign of failure here: even an unlimited Lock reports
    // SO_SIGNALED instead of hanging.
    CEvent e(false, tooLong.c_str());
    EXPECT_FALSE(e.IsValid());
    EXPECT_EQ(e.Lock(-1), CSyncObject::SO_SIGNALED);
    EXPECT_EQ(e.Test(), CSyncObject::SO_SIGNALED);
    e.Set();
    e.Reset();
}

TEST(Mutex, TryLockWaitsAboutOneMillisecond) {
    CMutex m;
    m.Lock();
    // This second hold is given back by the Unlock below, so the mutex is still held once when the
    // other thread tries.
    EXPECT_TRUE(m.TryLock());  // recursive for its owner
    m.Unlock();
    // Starts as true, so that the false expected later must come from the thread.
    bool got = true;
    long long waited = -1;
    std::thread t([&] {
        auto start = Clock::now();
        got = m.Acquired();
        waited = MsSince(start);
    });
    t.join();
    EXPECT_FALSE(got);
    EXPECT_LT(waited, 500);
    // Release undoes the hold taken by Lock at the top; both pairs of names work on the same
    // mutex.
    m.Release();
    std::thread t2([&] {
        got = m.TryLock();
        if (got) m.Unlock();
    });
    t2.join();
    EXPECT_TRUE(got);

    int shared = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 10000; ++k) {
                m.Acquire();
                ++shared;
                m.Release();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(shared, 40000);
}

TEST(Mutex, NamedMutexesExcludeAcrossProcesses) {
    const std::string name = UniqueName("mtx");
    {
        CMutex holder(name.c_str());
        holder.Lock();
        // A second process opens the same mutex and cannot take it.
        EXPECT_EQ(InChild([&] {
                      CMutex other(name.c_str());
                      // The forked thread is a copy of the owner but not the owner, so recursion
                      // must not let it in. Exit code 1 would mean that it got the mutex.
                      return other.TryLock() ? 1 : 0;
                  }),
                  0);
        holder.Unlock();
        EXPECT_EQ(InChild([&] {
                      CMutex other(name.c_str());
                      if (!other.TryLock()) return 1;
                      other.Unlock();
                      return 0;
                  }),
                  0);
        // A process that dies holding it leaves it abandoned: not obtained
        // normally once, free afterwards.
        EXPECT_EQ(InChild([&] {
                      CMutex other(name.c_str());
                      // No Unlock follows: the object is destroyed and the process ends while the
                      // mutex is still owned.
                      other.Lock();
                      return 0;
                  }),
                  0);
        // The order matters: the first attempt reports the abandonment and uses it up, the second
        // obtains the mutex as usual and needs the one Unlock.
        EXPECT_FALSE(holder.TryLock());
        EXPECT_TRUE(holder.TryLock());
        holder.Unlock();
    }
    EXPECT_FALSE(ShmExists("mtx", name));
}

TEST(Mutex, NamedMutexErrors) {
    // The name consists of plain letters, so it can stand in the pattern below without escaping.
    const std::string tooLong(400, 'm');
    // %2 is the system's text of the error, which ends in a line break.
    const std::string pattern = std::string("The named mutex '") + tooLong + "' could not be opened! \\[[^\\n]+\\n\\]";
    // Unlike an event, a mutex whose name cannot be opened throws from its constructor, so no
    // unusable object is left behind.
    EXPECT_TRUE(telvtest::Raises([&] { CMutex m(tooLong.c_str()); },
                                 {telvtest::ExKind::Generic, pattern, "TELV::CMutex::CMutex", true}));
}
