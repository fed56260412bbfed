// Start and stop of the core library: state words, singletons, the registry's
// "System" section, thread listings, failed starts and the stop's clean-up.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>

#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/Messaging/CSocketCheckThread.h"
#include "../RuntimeTestUtil.h"
#include "korlib2core/System/CDbgData.h"
#include "korlib2core/System/CMicroClock.h"
#include "korlib2core/System/CRandom.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/CTimeout.h"
#include "korlib2core/System/IGuardedObject.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Thread/CEvent.h"
#include "korlib2core/Thread/CThread.h"
#include "korlib2core/Thread/CThreadWatchdog.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "telvtest/ExceptionMatchers.h"

namespace korinittest {

using namespace TELV;
using telvtest::CoreTest;
using telvtest::ScopedEnv;

namespace {

// Whether every service singleton exists (true) or none does (false); any
// other mixture fails the test.
void ExpectSingletons(bool present, bool registry) {
    // The registry is the one singleton that also depends on the chosen modules, so it has its own
    // flag. CMessageIdFactory is probed through Obj(), which throws while the object is missing,
    // whereas the watchdog's Obj() returns a null pointer.
    EXPECT_EQ(CThreadWatchdog::Obj() != nullptr, present);
    EXPECT_EQ(CMicroClock::Exists(), present);
    EXPECT_EQ(CRandom::Exists(), present);
    EXPECT_EQ(CSocketCheckThread::Exists(), present);
    EXPECT_EQ(CTimeout::Exists(), present);
    EXPECT_EQ(CRegistry::Exists(), present && registry);
    EXPECT_EQ(Impl::TemporaryGraphStorage() != nullptr, present);
    if (present) {
        EXPECT_NO_THROW(CMessageIdFactory::Obj());
    } else {
        EXPECT_TELV_THROW(CMessageIdFactory::Obj(), Generic, "Global CMessageIdFactory object is not available!");
    }
}

// The ids listed under "System/Proc/Threads".
std::set<unsigned long long> ListedThreads() {
    std::set<unsigned long long> ids;
    // Needs a start with registry. The thread ids are the keys of the map, and collecting them in
    // a set makes comparisons independent of their order.
    const CValue* threads = CRegistry::Obj().Entry(CValue_Key("System/Proc/Threads"));
    for (const auto& e : *threads->Map()) ids.insert(static_cast<unsigned long long>(e.first.ToLong()));
    return ids;
}

// A thread that stays in _Run until m_go is set, so that a test can inspect the listing while the
// thread is certainly still running.
class CGate : public CThread {
public:
    CGate() : CThread(TP_NORMAL, "gate") {}
    // Opens the gate before waiting, otherwise Wait would block on a thread that nobody releases.
    // Waiting here also keeps m_go alive until the thread has finished with it, even when a failed
    // assertion leaves the test early.
    ~CGate() override {
        m_go.Set();
        Wait();
    }
    CEvent m_go{false};

protected:
    bool _Run() override {
        m_go.Lock(-1);
        return true;
    }
};

// Counts destructor calls in a counter owned by the test, which must outlive the objects.
class CTracked : public IGuardedObject {
public:
    CTracked(const char* name, std::atomic<int>& deleted) : IGuardedObject(name), m_deleted(deleted) {}
    ~CTracked() override { ++m_deleted; }
    std::atomic<int>& m_deleted;
};

}  // namespace

TEST_F(CoreTest, StateWordsAndModuleMasksOfEachStartVariant) {
    struct Case {
        const char* name;
        int modules;
        Impl::EnStartFault fault;
        std::int32_t state;
        std::int32_t mask;
        bool registry;
    };
    // Either of the two lowest module bits brings the registry, so 1, 2, 3 and -1 have it while 0
    // and 4 do not. A start without registry lacks 0x0400 in the state word (0xFB04), and failed
    // cryptography lacks 0x0800 (0xF704) but still counts as started. A failed start leaves state
    // 1 and mask 0, although 3 was asked for.
    const Case cases[] = {
        {"full start", 3, Impl::EnStartFault::None, 0xFF04, 3, true},
        {"everything", -1, Impl::EnStartFault::None, 0xFF04, -1, true},
        {"registry bit 1 only", 1, Impl::EnStartFault::None, 0xFF04, 1, true},
        {"registry bit 2 only", 2, Impl::EnStartFault::None, 0xFF04, 2, true},
        {"no registry", 0, Impl::EnStartFault::None, 0xFB04, 0, false},
        {"higher bits select no registry", 4, Impl::EnStartFault::None, 0xFB04, 4, false},
        {"cryptography failed", 3, Impl::EnStartFault::Crypto, 0xF704, 3, true},
        {"singletons failed", 3, Impl::EnStartFault::Singletons, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round has to begin stopped, because KorInit does nothing on a started library and
        // would leave the previous round's state to be checked.
        ASSERT_EQ(KorState(), 0);
        Impl::SetStartFaultForTest(c.fault);
        // KorInit reports a failure on standard output and in the state word instead of throwing,
        // so the text is captured.
        testing::internal::CaptureStdout();
        KorInit(c.modules);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(static_cast<std::int32_t>(KorState()), c.state);
        EXPECT_EQ(static_cast<std::int32_t>(KorlibModules()), c.mask);
        const bool started = c.state >= 3;
        ExpectSingletons(started, c.registry);
        if (started) EXPECT_EQ(out, "");
        else EXPECT_NE(out.find("Injected failure of the singletons!"), std::string::npos) << out;
        // Lifted before the second KorInit below, which must succeed after the injected failure.
        Impl::SetStartFaultForTest(Impl::EnStartFault::None);
        KorExit();
        if (started) {
            EXPECT_EQ(KorState(), 0);
        } else {
            EXPECT_EQ(KorState(), 1);  // a failed start is not stopped ...
            KorInit(3);                // ... but tried again in full
            EXPECT_EQ(KorState(), 0xFF04);
            KorExit();
        }
        EXPECT_EQ(KorlibModules(), 0);
        ExpectSingletons(false, false);
    }
}

TEST_F(CoreTest, SecondStartAndRepeatedStopsChangeNothing) {
    KorExit();  // before any start
    EXPECT_EQ(KorState(), 0);
    KorInit(3);
    CRegistry* registry = &CRegistry::Obj();
    CTimeout* timer = &CTimeout::Obj();
    // Neither call takes effect: with 0 the registry would be missing, with -1 the mask would read
    // -1. The saved addresses show that the singletons were not rebuilt either.
    KorInit(0);
    KorInit(-1);
    EXPECT_EQ(KorState(), 0xFF04);
    EXPECT_EQ(KorlibModules(), 3);
    EXPECT_EQ(&CRegistry::Obj(), registry);
    EXPECT_EQ(&CTimeout::Obj(), timer);
    KorExit();
    KorExit();
    EXPECT_EQ(KorState(), 0);
    EXPECT_EQ(KorlibModules(), 0);
}

TEST_F(CoreTest, SystemSectionHoldsTheInformationMapsAndExactlyTheTwoServiceThreads) {
    KorInit(3);
    const CValue* system = CRegistry::Obj().Entry(CValue_Key("System"));
    std::vector<std::string> keys;
    for (const auto& e : *system->Map()) keys.push_back(e.first.ToString());
    // The expected order has shorter keys first and sorts equal lengths alphabetically.
    // "GuardedObjects" is absent because no tracked object has been created yet.
    EXPECT_EQ(keys, (std::vector<std::string>{"Os", "Cpu", "Net", "Proc", "User"}));  // key order

    const unsigned long long timerId = CTimeout::Obj().GetId();
    const unsigned long long checkId = CSocketCheckThread::Obj().GetId();
    EXPECT_EQ(ListedThreads(), (std::set<unsigned long long>{timerId, checkId}));
    const CValueMap* threads = CRegistry::Obj().Entry(CValue_Key("System/Proc/Threads"))->Map();
    // The entries point at the running service objects themselves, so the addresses must match.
    EXPECT_EQ(UnwrapPointer<CThread>(threads->Entry(CValue_Key(timerId), true)), &CTimeout::Obj());
    EXPECT_EQ(UnwrapPointer<CThread>(threads->Entry(CValue_Key(checkId), true)), &CSocketCheckThread::Obj());
    // The start also records the process id in the debug data.
    EXPECT_EQ(static_cast<pid_t>(CDbgData::m_process), getpid());

    // A restart builds new service threads, listed under their new ids.
    KorExit();
    KorInit(3);
    EXPECT_EQ(ListedThreads(), (std::set<unsigned long long>{static_cast<unsigned long long>(CTimeout::Obj().GetId()),
                                                             static_cast<unsigned long long>(
                                                                 CSocketCheckThread::Obj().GetId())}));
    EXPECT_NE(CSocketCheckThread::Obj().GetId(), checkId);
}

TEST_F(CoreTest, ThreadsStartedLaterAreListedWhileTheyRun) {
    KorInit(3);
    const std::size_t before = ListedThreads().size();
    {
        CGate gate;
        ASSERT_TRUE(gate.Create());
        const unsigned long long id = gate.GetId();
        // The entry must exist as soon as Create returns, with no waiting here. Likewise it must
        // be gone once Wait returns.
        EXPECT_EQ(ListedThreads().count(id), 1u);
        EXPECT_EQ(ListedThreads().size(), before + 1);
        gate.m_go.Set();
        gate.Wait();
        EXPECT_EQ(ListedThreads().count(id), 0u);
    }
    // Without the registry nothing is listed, and a thread still runs.
    KorExit();
    KorInit(0);
    // Never released explicitly: the destructor opens the gate and waits for the thread.
    CGate gate;
    EXPECT_TRUE(gate.Create());
}

TEST_F(CoreTest, DataDirectoryIsCreatedWithItsParents) {
    struct stat st {};
    // Makes sure the parent directory is missing, so that the start has to create more than the
    // last level.
    ASSERT_NE(stat((m_dir.Path() + "/share").c_str(), &st), 0);
    KorInit(3);
    ASSERT_EQ(KorState(), 0xFF04);
    // The registry publishes the same path that DataDir() computes.
    EXPECT_EQ(std::string(CRegistry::Obj().Entry(CValue_Key("System/User/AppData"))->String().c_str()), DataDir());
    ASSERT_EQ(stat(DataDir().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(CoreTest, FailedStartFreesWhatItCreatedAndALaterStartSucceeds) {
    // The data directory cannot be made below a regular file.
    const std::string file = m_dir.File("plain");
    telvtest::WriteFile(file, "x");
    {
        // The path runs through a regular file, so creating the directory fails. The variable is
        // changed for this block only, and the start after it uses the former setting.
        ScopedEnv xdg("XDG_DATA_HOME", file + "/below");
        testing::internal::CaptureStdout();
        KorInit(3);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("TELV::KorInit: Could not create directory for registry settings!"), std::string::npos)
            << out;
        EXPECT_EQ(KorState(), 1);
        EXPECT_EQ(KorlibModules(), 0);
        ExpectSingletons(false, false);
        // Stopping after a failed start does nothing and leaves state 1, from which the next
        // KorInit starts in full.
        KorExit();
        EXPECT_EQ(KorState(), 1);
    }
    KorInit(3);
    EXPECT_EQ(KorState(), 0xFF04);
    EXPECT_EQ(ListedThreads().size(), 2u);
}

TEST_F(CoreTest, BrokenPipesDoNotEndTheProcessWhileStarted) {
    struct sigaction dfl {};
    // Sets the default action, which ends the process, whatever the test runner had installed.
    // Both the change made by the start and its undoing by the stop thus become visible.
    dfl.sa_handler = SIG_DFL;
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGPIPE, &dfl, &old), 0);
    KorInit(3);
    struct sigaction now {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With no reader left, the write below raises SIGPIPE. Without the ignored signal the whole
    // test program would end there.
    close(fds[0]);
    EXPECT_EQ(write(fds[1], "x", 1), -1);  // EPIPE, no signal
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
    KorExit();
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);  // restored by the stop
    // Comes after KorExit, which puts back the default action set above. Only then can the
    // runner's own action be reinstated.
    sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(CoreTest, StopDeletesTrackedObjectsNobodyDeleted) {
    KorInit(3);
    std::atomic<int> deleted{0};
    new CTracked("first", deleted);
    new CTracked("second", deleted);
    EXPECT_EQ(IGuardedObject::GetNumberOfObjects(), 2u);
    // Stopping inside the test matters: the objects hold a reference to the local counter, which
    // is gone when the test body ends.
    KorExit();
    EXPECT_EQ(deleted.load(), 2);
}

TEST_F(CoreTest, VersionText) {
    EXPECT_EQ(std::string(GetKorlibVersion().c_str()), "korlib SVN: 5755");
    // The version text must carry the same encoding as a CString made from a plain literal.
    EXPECT_EQ(GetKorlibVersion().GetEncoding(), CString("x").GetEncoding());
}

TEST_F(CoreTest, AllocationTableExistsAfterEveryStart) {
    Impl::SetStartFaultForTest(Impl::EnStartFault::Singletons);
    testing::internal::CaptureStdout();
    KorInit(3);
    testing::internal::GetCapturedStdout();
    // Unlike the singletons, the table and its companion object remain after a failed start, and
    // the table is empty.
    EXPECT_NE(Impl::g_pMallocInfoMap, nullptr);
    EXPECT_NE(Impl::g_pMallocInfoMapCs, nullptr);
    EXPECT_TRUE(Impl::g_pMallocInfoMap->empty());
}

}  // namespace korinittest
