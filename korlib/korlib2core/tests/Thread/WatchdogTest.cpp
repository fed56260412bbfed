// The fault watchdog: reports of processor faults of watched threads.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/CEvent.h"
#include "korlib2core/Thread/CThread.h"
#include "korlib2core/Thread/CThreadWatchdog.h"
#include "korlib2core/Value/CValueVector.h"

namespace watchdogtest {

using namespace TELV;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Only the tests that raise real faults ask for this flag. Those that call the handlers directly
// run in every build.
constexpr bool kSanitized = true;  // the sanitizers own the fault signals
#else
constexpr bool kSanitized = false;
#endif

class CFnThread : public CThread {
public:
    explicit CFnThread(std::function<void()> body) : m_body(std::move(body)) {}
    // The wait has to happen here and not in the base class: by the time the base destructor runs,
    // m_body is already destroyed, and the thread may still be executing it.
    ~CFnThread() override { Wait(); }

protected:
    bool _Run() override {
        m_body();
        return true;
    }

private:
    std::function<void()> m_body;
};

// Holds copies of the values, because the message they come from is deleted before a test looks at
// them.
struct Report {
    int id;
    int priority;
    int kind;  // element 0 of the payload
    bool secondEmpty;
};

class CReportTarget : public INotifiable {
public:
    // The receiver owns the message and its payload. Everything needed is read first, then the
    // payload is deleted before the message, through which it is reached.
    void Notify(CMessage* m) override {
        const CValueVector* v = m->Data() ? m->Data()->Vector() : nullptr;
        // Without a vector payload kind is -1 and secondEmpty is false, so a missing payload
        // cannot pass for one whose second element is empty.
        Report r{m->Id(), m->Priority(), v ? v->Entry(0, true)->Long() : -1, v ? v->Entry(1) == nullptr : false};
        delete m->Data();
        delete m;
        std::lock_guard<std::mutex> g(lock);
        reports.push_back(r);
    }
    // Guards reports while threads add to it. The tests read the list without it, after waiting
    // for the reporting thread to end.
    std::mutex lock;
    std::vector<Report> reports;
};

// The singleton for the tests.
class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Remembers whether this fixture made the singleton, so that TearDown leaves one that
        // existed before alone.
        m_created = CThreadWatchdog::Obj() == nullptr;
        if (m_created) Impl::CreateThreadWatchdog();
        ASSERT_NE(CThreadWatchdog::Obj(), nullptr);
    }
    void TearDown() override {
        if (m_created) Impl::DeleteThreadWatchdog();
    }

    // Runs body on a new thread that is recorded for target before body starts.
    void RunWatched(INotifiable* target, const std::function<void()>& body) {
        // The gate holds the body back until the target is recorded. AddThread comes after Create,
        // so without the gate the body could fault before anyone was registered to hear of it.
        CEvent go(false);
        CFnThread t([&] {
            go.Lock(-1);
            body();
        });
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(t.Create());
        if (target) CThreadWatchdog::Obj()->AddThread(t, target);
        go.Set();
        // The thread uses go and body by reference, so it has to end before this function returns.
        t.Wait();
    }

    bool m_created = false;
};

// Deep enough to exhaust any thread stack; the flag keeps the compiler from
// proving the recursion endless.
volatile bool g_keepRecursing = true;
// Each call must really take up stack: noinline keeps the calls separate, the volatile array
// occupies at least 512 bytes, and reading it after the inner call rules out turning the recursion
// into a loop. A stack of 8 MiB, for example, is used up after at most 16384 calls.
__attribute__((noinline)) int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (!g_keepRecursing) return frame[0];
    return Recurse(depth + 1) + frame[0];
}

}  // namespace

TEST_F(WatchdogTest, NotifyHandlerReportsToTheRecordedTarget) {
    CReportTarget target, other;
    // The handler is called directly with a fault code, without a real fault. It turns 0xC0000005
    // into the access violation kind that arrives as element 0.
    RunWatched(&target, [] { CThreadWatchdog::_NotifyHandler(0xC0000005u, nullptr); });
    ASSERT_EQ(target.reports.size(), 1u);
    EXPECT_EQ(target.reports[0].id, -15);
    EXPECT_EQ(target.reports[0].priority, 1);
    EXPECT_EQ(target.reports[0].kind, CExSystem::SYSEX_ACCESS_VIOLATION);
    EXPECT_TRUE(target.reports[0].secondEmpty);  // the thread id is not carried

    // A thread without a target: nothing happens.
    RunWatched(nullptr, [] { CThreadWatchdog::_NotifyHandler(0xC0000094u, nullptr); });
    // Still the one report from before: a thread without a target must not fall back to the target
    // of an earlier thread.
    EXPECT_EQ(target.reports.size(), 1u);
    EXPECT_EQ(other.reports.size(), 0u);
}

TEST_F(WatchdogTest, AnIdKeepsItsFirstTarget) {
    CReportTarget first, second;
    CEvent go(false);
    CFnThread t([&] {
        go.Lock(-1);
        CThreadWatchdog::_NotifyHandler(0xC000001Du, nullptr);
    });
    ASSERT_TRUE(t.Create());
    CThreadWatchdog::Obj()->AddThread(t, &first);
    // Adding the same thread again neither replaces the first target nor adds a second one. Both
    // calls come before go.Set, so the report sees the final state.
    CThreadWatchdog::Obj()->AddThread(t, &second);
    EXPECT_EQ(CThreadWatchdog::TargetOf(t.GetId()), &first);
    go.Set();
    t.Wait();
    ASSERT_EQ(first.reports.size(), 1u);
    EXPECT_EQ(first.reports[0].kind, CExSystem::SYSEX_ILLEGAL_INSTRUCTION);
    EXPECT_TRUE(second.reports.empty());
}

TEST_F(WatchdogTest, ExceptionHandlerThrowsASystemException) {
    try {
        // Runs on the test's own thread, which was never added: throwing needs no target, and the
        // exception carries the id of the thread that called the handler.
        CThreadWatchdog::_ExceptionHandler(0xC0000094u, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const CExSystem& e) {
        EXPECT_EQ(e.GetSysExType(), CExSystem::SYSEX_DIVISION_BY_ZERO);
        EXPECT_EQ(e.GetThreadId(), CThread::GetCurId());
        EXPECT_STREQ(e.FormattedWhat(), "Division by zero!");
    }
}

TEST_F(WatchdogTest, GuardedTurnsFaultsIntoExceptionsAndReports) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers handle the fault signals themselves";
    struct Case {
        const char* what;
        std::function<void()> fault;
        CExSystem::EnSysExType kind;
    } cases[] = {
        {"null write",
         [] {
             // The pointer itself is volatile as well, so the compiler has to load it and cannot
             // drop or replace a write it could otherwise prove to be null.
             volatile int* volatile p = nullptr;
             *p = 1;
         },
         CExSystem::SYSEX_ACCESS_VIOLATION},
        {"integer division by zero",
         [] {
             // A volatile divisor keeps the division from being worked out during compilation, so
             // that it happens at run time.
             volatile int zero = 0;
             volatile int r = 7 / zero;
             (void)r;
         },
         CExSystem::SYSEX_DIVISION_BY_ZERO},
        {"illegal instruction", [] { __builtin_trap(); }, CExSystem::SYSEX_ILLEGAL_INSTRUCTION},
        {"stack overflow", [] { (void)Recurse(0); }, CExSystem::SYSEX_STACK_OVERFLOW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new target and a new thread, so the report count below starts from
        // zero.
        CReportTarget target;
        std::atomic<int> caught{-1};
        std::atomic<bool> afterwards{false};
        RunWatched(&target, [&] {
            // With TR_NOTIFY a fault does both: it sends a report to the target and still comes
            // out of Guarded as an exception.
            CThreadWatchdog::InstallTranslator(CThreadWatchdog::TR_NOTIFY);
            try {
                CThreadWatchdog::Guarded(c.fault);
            } catch (const CExSystem& e) {
                caught = e.GetSysExType();
            }
            // The thread goes on normally, and a second fault is caught as well.
            try {
                // Shows that the first fault left the thread fit for another. Were the fault
                // signal still blocked, Linux would end the process here instead of calling a
                // handler.
                CThreadWatchdog::Guarded(c.fault);
            } catch (const CExSystem&) {
                afterwards = true;
            }
        });
        EXPECT_EQ(caught.load(), c.kind);
        EXPECT_TRUE(afterwards.load());
        // One report for each of the two faults.
        ASSERT_EQ(target.reports.size(), 2u);
        EXPECT_EQ(target.reports[0].id, -15);
        EXPECT_EQ(target.reports[0].kind, c.kind);
    }
}

TEST_F(WatchdogTest, ThrowingTranslatorSendsNoReport) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers handle the fault signals themselves";
    CReportTarget target;
    std::atomic<int> caught{-1};
    // The target is recorded although no report is expected; otherwise an empty list would say
    // nothing about the translator.
    RunWatched(&target, [&] {
        CThreadWatchdog::InstallTranslator(CThreadWatchdog::TR_THROW);
        EXPECT_EQ(CThreadWatchdog::CurrentTranslator(), CThreadWatchdog::TR_THROW);
        try {
            CThreadWatchdog::Guarded([] {
                volatile int* volatile p = nullptr;
                *p = 1;
            });
        } catch (const CExSystem& e) {
            caught = e.GetSysExType();
        }
        // Work without a fault passes through, and so do ordinary exceptions.
        int ran = 0;
        // The work runs on the calling thread and is finished when Guarded returns, so a plain int
        // is enough.
        CThreadWatchdog::Guarded([&] { ran = 1; });
        EXPECT_EQ(ran, 1);
        // An exception thrown by the work itself keeps its type and is not turned into a
        // CExSystem.
        EXPECT_THROW(CThreadWatchdog::Guarded([] { throw CExIo(TELV_EXLOC0("test"), "io"); }), CExIo);
    });
    EXPECT_EQ(caught.load(), CExSystem::SYSEX_ACCESS_VIOLATION);
    EXPECT_TRUE(target.reports.empty());
}

}  // namespace watchdogtest
