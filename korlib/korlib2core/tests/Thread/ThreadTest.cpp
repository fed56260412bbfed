// Thread objects: start gate, joining, termination, priorities, registry listing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/CEvent.h"
#include "korlib2core/Thread/CThread.h"
#include "korlib2core/Thread/ThreadRegistry.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace {

// A thread whose body is a function.
class CFnThread : public CThread {
public:
    explicit CFnThread(std::function<void(CFnThread&)> body, EnPriority priority = TP_NORMAL, const char* name = nullptr)
        : CThread(priority, name), m_body(std::move(body)) {}
    ~CFnThread() override { Wait(); }
    bool CallBaseRun() { return CThread::_Run(); }
    using CThread::ThreadState;

protected:
    bool _Run() override {
        m_body(*this);
        return true;
    }

private:
    std::function<void(CFnThread&)> m_body;
};

// Records what the threads write into the registry listing.
struct RegistryLog {
    struct Entry {
        CThread* thread;
        std::uint64_t id;
        bool store;
    };
    std::mutex m;
    std::vector<Entry> entries;

    bool Listed(std::uint64_t id) {
        std::lock_guard<std::mutex> g(m);
        bool listed = false;
        for (auto& e : entries)
            if (e.id == id) listed = e.store;
        return listed;
    }
    int Count(std::uint64_t id, bool store) {
        std::lock_guard<std::mutex> g(m);
        int n = 0;
        for (auto& e : entries) n += (e.id == id && e.store == store) ? 1 : 0;
        return n;
    }
};

RegistryLog* g_log = nullptr;

void RecordingWriter(CThread* thread, std::uint64_t id, bool store) {
    std::lock_guard<std::mutex> g(g_log->m);
    g_log->entries.push_back({thread, id, store});
}

class ThreadRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log = &log;
        m_previous = Impl::SetThreadRegistryWriter(&RecordingWriter);
    }
    void TearDown() override {
        Impl::SetThreadRegistryWriter(m_previous);
        g_log = nullptr;
    }
    RegistryLog log;
    Impl::FnThreadRegistryWriter m_previous = nullptr;
};

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reports a stack overflow where a cancelled thread unwinds
// (google/sanitizers issue 1399); the cancellation tests run in the other builds.
constexpr bool kCancellationMisreported = true;
#else
constexpr bool kCancellationMisreported = false;
#endif

bool WaitUntil(const std::function<bool()>& condition, int ms = 3000) { return telvtest::WaitUntil(condition, ms); }

// Whether the thread of the system id sleeps in a futex wait (as a join
// does), from the kernel's view of its current system call.
bool SleepsInFutexWait(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return (in >> number) && number == SYS_futex;
}

// Sets the event once the thread of the given system id is blocked in a
// join (or after five seconds, so that a failure cannot hang the test): a
// thread released this way is still running when the join begins.
std::thread ReleaseWhenJoining(CEvent& release, pid_t joiner) {
    return std::thread([&release, joiner] {
        WaitUntil([joiner] { return SleepsInFutexWait(joiner); }, 5000);
        release.Set();
    });
}

}  // namespace

TEST(ThreadTest, CreateTwiceWaitAndCreateAgain) {
    CEvent release(false);
    std::atomic<int> runs{0};
    CFnThread t([&](CFnThread&) {
        ++runs;
        release.Lock(-1);
    });
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.ThreadState(), CThread::TS_STOPPED);
    ASSERT_TRUE(t.Create());
    EXPECT_TRUE(t.IsRunning());
    EXPECT_EQ(t.ThreadState(), CThread::TS_RUNNING);
    EXPECT_FALSE(t.Create());
    const std::uint64_t firstId = t.GetId();
    EXPECT_NE(firstId, 0u);
    EXPECT_NE(firstId, CThread::GetCurId());
    // The thread is released only once this one waits for it: a thread that
    // has ended by itself before Wait gives false.
    const pid_t self = static_cast<pid_t>(CThread::GetCurId());
    std::thread releaser = ReleaseWhenJoining(release, self);
    EXPECT_TRUE(t.Wait());  // waits for the end of a running thread
    releaser.join();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_FALSE(t.Wait());

    release.Reset();
    ASSERT_TRUE(t.Create());
    EXPECT_NE(t.GetId(), firstId);
    releaser = ReleaseWhenJoining(release, self);
    EXPECT_TRUE(t.Wait());
    releaser.join();
    EXPECT_EQ(runs.load(), 2);
    // A run that ended by itself before the Wait: false, and the thread is
    // released all the same.
    release.Set();
    ASSERT_TRUE(t.Create());
    ASSERT_TRUE(WaitUntil([&] { return !t.IsRunning(); }));
    EXPECT_FALSE(t.Wait());
    EXPECT_EQ(runs.load(), 3);
}

TEST(ThreadTest, WaitOnANeverCreatedThread) {
    CFnThread t([](CFnThread&) {});
    EXPECT_FALSE(t.Wait());
    EXPECT_FALSE(t.Terminate());
    EXPECT_EQ(t.GetId(), 0u);
}

TEST(ThreadTest, AThreadThatEndedByItselfIsStopped) {
    CFnThread t([](CFnThread&) {});
    ASSERT_TRUE(t.Create());
    ASSERT_TRUE(WaitUntil([&] { return !t.IsRunning(); }));
    EXPECT_FALSE(t.Wait());
    // And it can be started again right away, also without a Wait in between.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(t.Create());
        ASSERT_TRUE(WaitUntil([&] { return !t.IsRunning(); }));
    }
}

TEST(ThreadTest, CurrentIdInsideEqualsTheObjectsId) {
    std::atomic<std::uint64_t> inside{0};
    CFnThread t([&](CFnThread&) { inside = CThread::GetCurId(); });
    ASSERT_TRUE(t.Create());
    const std::uint64_t id = t.GetId();
    t.Wait();
    EXPECT_EQ(inside.load(), id);
    EXPECT_EQ(CThread::GetCurId(), static_cast<std::uint64_t>(getpid()));  // the test runs on the main thread
}

TEST_F(ThreadRegistryTest, RunningStateAndListingPrecedeTheBody) {
    for (int i = 0; i < 50; ++i) {
        std::atomic<bool> listedAtStart{false}, runningAtStart{false};
        CFnThread t([&](CFnThread& self) {
            listedAtStart = log.Listed(CThread::GetCurId());
            runningAtStart = self.IsRunning();
        });
        ASSERT_TRUE(t.Create());
        const std::uint64_t id = t.GetId();
        ASSERT_TRUE(WaitUntil([&] { return !t.IsRunning(); }));
        EXPECT_TRUE(listedAtStart.load());
        EXPECT_TRUE(runningAtStart.load());
        // The end of the thread cleared its entry.
        EXPECT_FALSE(log.Listed(id));
        EXPECT_EQ(log.Count(id, true), 1);
        EXPECT_EQ(log.Count(id, false), 1);
    }
}

TEST_F(ThreadRegistryTest, RenamingARunningThreadStoresItsEntryAgain) {
    CEvent release(false);
    CFnThread t([&](CFnThread&) { release.Lock(-1); }, CThread::TP_NORMAL, "first");
    t.SetInstance("before start");
    ASSERT_TRUE(t.Create());
    const std::uint64_t id = t.GetId();
    EXPECT_EQ(log.Count(id, true), 1);
    t.SetInstance("renamed");
    EXPECT_EQ(t.GetInstance(), CString("renamed"));
    EXPECT_EQ(log.Count(id, true), 2);
    release.Set();
    t.Wait();
    EXPECT_FALSE(log.Listed(id));
}

TEST_F(ThreadRegistryTest, TerminateEndsABlockedThreadAndClearsItsEntry) {
    if (kCancellationMisreported) GTEST_SKIP() << "the address sanitizer misreports cancelled threads";
    std::atomic<bool> unwound{false};
    CFnThread t([&](CFnThread&) {
        struct StUnwound {
            std::atomic<bool>& flag;
            ~StUnwound() { flag = true; }
        } guard{unwound};  // the cancellation unwinds the body's stack
        for (;;) CThread::Sleep(1000);
    });
    ASSERT_TRUE(t.Create());
    const std::uint64_t id = t.GetId();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(t.Terminate());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(t.IsRunning());
    EXPECT_TRUE(unwound.load());
    EXPECT_FALSE(log.Listed(id));
    EXPECT_FALSE(t.Terminate());
    EXPECT_FALSE(t.Wait());
}

TEST(ThreadTest, DestroyingARunningThreadTerminatesIt) {
    if (kCancellationMisreported) GTEST_SKIP() << "the address sanitizer misreports cancelled threads";
    struct CSleeper : public CThread {
        std::atomic<bool> inBody{false};
        bool _Run() override {
            inBody = true;
            for (;;) CThread::Sleep(1000);
        }
    };
    const auto start = std::chrono::steady_clock::now();
    {
        CSleeper s;
        ASSERT_TRUE(s.Create());
        // Only a thread that has entered its body may lose its object: before
        // that the body's class must still exist to be called.
        ASSERT_TRUE(WaitUntil([&] { return s.inBody.load(); }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(ThreadTest, BaseBodyIsAPureVirtualCall) {
    CFnThread t([](CFnThread&) {});
    try {
        t.CallBaseRun();
        ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
        EXPECT_STREQ(e.what(), "Pure virtual function call!");
        EXPECT_STREQ(e.Entry("Function")->String().Str(), "TELV::CThread::_Run");
    }
}

TEST(ThreadTest, InterfacesByName) {
    CFnThread t([](CFnThread&) {});
    EXPECT_TRUE(t.TestInterface("CThread"));
    EXPECT_TRUE(t.TestInterface("IPluginObject"));
    EXPECT_FALSE(t.TestInterface("CMessageThread"));
    EXPECT_FALSE(t.TestInterface("cthread"));
}

TEST(ThreadTest, DispatchMethodCallByName) {
    CEvent release(false);
    CFnThread t([&](CFnThread&) { release.Lock(-1); });
    CValueVector in, out;
    auto resultOf = [&](const char* method) {
        out.Clear();
        EXPECT_TRUE(t.DispatchMethodCall(method, &in, &out)) << method;
        return out.Entry(0, true)->Bool();
    };
    EXPECT_FALSE(resultOf("IsRunning"));
    EXPECT_TRUE(resultOf("Create"));
    EXPECT_TRUE(resultOf("IsRunning"));
    EXPECT_FALSE(resultOf("Create"));

    in.PushBack(new CValueString("via call"));
    out.Clear();
    EXPECT_TRUE(t.DispatchMethodCall("SetInstance", &in, &out));
    EXPECT_EQ(t.GetInstance(), CString("via call"));
    EXPECT_EQ(out.Size(), 0u);

    in.Clear();
    in.PushBack(new CValueLong(20));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(t.DispatchMethodCall("Sleep", &in, &out));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));

    std::thread releaser([&] {
        CThread::Sleep(30);
        release.Set();
    });
    EXPECT_TRUE(resultOf("Wait"));
    releaser.join();
    EXPECT_FALSE(resultOf("Terminate"));

    out.Clear();
    out.PushBack(new CValueLong(5));
    EXPECT_FALSE(t.DispatchMethodCall("Run", &in, &out));
    EXPECT_FALSE(t.DispatchMethodCall("isrunning", &in, &out));
    ASSERT_EQ(out.Size(), 1u);
    EXPECT_EQ(out.Entry(0, true)->Long(), 5);
}

TEST(ThreadTest, PrioritiesMapToNiceValues) {
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    auto clamp = [](int n) { return n > 19 ? 19 : n; };
    struct Case {
        int priority;
        int expected;
    } cases[] = {
        {CThread::TP_NORMAL, base},
        {7, base},
        {-1, base},
        {CThread::TP_BELOW_NORMAL, clamp(base + 5)},
        {CThread::TP_IDLE, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.priority);
        std::atomic<int> seen{-100};
        CFnThread t([&](CFnThread&) {
            errno = 0;
            seen = getpriority(PRIO_PROCESS, 0);
        }, static_cast<CThread::EnPriority>(c.priority));
        ASSERT_TRUE(t.Create());
        t.Wait();
        EXPECT_EQ(seen.load(), c.expected);
        EXPECT_EQ(CThread::NiceValueFor(static_cast<CThread::EnPriority>(c.priority)), c.expected);
    }
    // Raising needs privileges: either it happened or the thread kept the normal value.
    std::atomic<int> seen{-100};
    CFnThread high([&](CFnThread&) { seen = getpriority(PRIO_PROCESS, 0); }, CThread::TP_ABOVE_NORMAL);
    ASSERT_TRUE(high.Create());
    high.Wait();
    EXPECT_TRUE(seen.load() == base || seen.load() == base - 5) << seen.load();
}
