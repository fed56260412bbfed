// The central GUI communication thread: relaying, broadcast order, failures
// during a broadcast and a full queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include "TestMain.h"
#include "korgui/CDialogHook.h"
#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korviewer/CCentralGuiCommThread.h"
#include "korviewer/FaultTranslation.h"
#include "korviewer/ViewerDialogs.h"
#include "telvtest/QtApp.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QtTest/QTest>

using namespace TELV;

// The deliberate faults below are undefined behaviour that the sanitizers
// stop at; the sanitizer build leaves them out.
#if defined(__SANITIZE_ADDRESS__)
// The font configuration library keeps a few blocks for the process's life
// once a message box has laid out its text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// GTEST_SKIP returns from the enclosing function, so the macro has to stand in the test body
// itself, ahead of the death test, and not in a helper.
#define SKIP_DELIBERATE_FAULTS() GTEST_SKIP() << "deliberate faults are left to the plain build"
#else
#define SKIP_DELIBERATE_FAULTS() (void)0
#endif

namespace {

// Registered during static initialization so that it is in place before the tests run. googletest
// takes ownership of the environment, which is why nothing here deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new KorviewerTest::CoreStart);

// Widgets without a display (the dialogs are answered through the hook).
QApplication& App() { return telvtest::OffscreenApp("korviewer_tests"); }

// One delivery: which plug-in saw which message (and its "data" as text).
struct StSeen {
    std::string plugin;
    int id;
    // Tells a message without a "data" entry from one whose data is not a string or is empty; the
    // text in data is empty in all these cases.
    bool hasData;
    std::string data;
    bool operator==(const StSeen& o) const {
        return plugin == o.plugin && id == o.id && hasData == o.hasData && data == o.data;
    }
};

// Filled by the recorders and read by the test bodies without a lock, so the plug-ins have to be
// called on the thread that pumps the events. It outlives a single test, hence the clear in SetUp.
std::vector<StSeen> g_seen;

// A top-level plug-in that records what it receives; it can fail, sleep or
// send a message while it handles one.
class CRecorder : public CPluginBase {
public:
    explicit CRecorder(std::string name, bool named = true) : m_name(std::move(name)), m_named(named) {}
    void GetPluginSetup(CValueMap& setup) override {
        // An unnamed recorder leaves the entry out of its setup but still records under m_name, so
        // a test can identify it although the error text shows "<unnamed>".
        if (m_named) setup.SetEntry("PluginName", new CValueString(m_name.c_str()));
    }
    void UpdateParameters(const CValueMap& params) override {
        const int id = params.EntryLong("id", 0);
        const CValue* data = params.Entry("data", false);
        // Recording comes before the failure, so the plug-in that throws is itself in g_seen. The
        // type is checked first because String() is only wanted for string values.
        g_seen.push_back({m_name, id, data != nullptr, data && data->GenericType() == CValue::VALTYPE_STRING ? std::string(data->String().Str()) : std::string()});
        // An empty std::function would throw when called, hence the second half of the condition.
        // A throw here also skips the send step below.
        if (id == failOn && fail) fail();
        if (id == sendOn && send) send();
    }
    int failOn = -1;
    std::function<void()> fail;
    int sendOn = -1;
    std::function<void()> send;

private:
    std::string m_name;
    bool m_named;
};

int Id(const char* name) { return CMessageIdFactory::Obj().GetId(name); }

// Returns a new heap object for each call. The tests pass it straight to TakeMessage and do not
// delete it afterwards.
CMessage* Message(const char* name, const char* data = nullptr) {
    return new CMessage(Id(name), data ? new CValueString(data) : nullptr, CMessage::MP_NORMAL);
}

// Runs this thread's Qt events until the condition holds, which is what lets the relayed messages
// reach the plug-ins. The condition is tested before the deadline, so one that already holds
// succeeds without pumping, and one met in the last slice still counts. False means the time ran
// out.
bool PumpUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class CommThread : public ::testing::Test {
protected:
    void SetUp() override {
        // Widgets and posted events need the application object, so it comes before everything
        // else.
        App();
        g_seen.clear();
        m_dialogs.clear();
        CRegistry& registry = CRegistry::Obj();
        // The tests add plug-ins to this vector through the kept pointer after it has been put
        // into the registry. The fixture does not delete it; TearDown removes the whole "tmp"
        // entry instead.
        m_plugins = new CValueVector();
        registry.SetEntry("tmp/plugins", m_plugins);
        registry.SetEntry("tmp/messageidfactory", new CValuePointer<CMessageIdFactory>(&CMessageIdFactory::Obj()));
    }
    void TearDown() override {
        // The order matters: the thread is stopped and deleted while the plug-ins are still in the
        // registry, and only then is the registry entry removed. Tests that never create a thread
        // leave the pointer null.
        if (m_thread) {
            m_thread->Stop(true, true);
            delete m_thread;
        }
        QCoreApplication::processEvents();
        // Handlers capture the fixture or locals of the test body by reference, so none may stay
        // installed for the next test.
        CDialogHook::ClearHandler();
        CRegistry::Obj().RemoveEntry(CValue_Key("tmp"));
    }
    // The order of the calls is the order in which the tests expect the plug-ins to receive a
    // message. The returned pointer is for setting failOn, sendOn and their actions before
    // messages flow.
    CRecorder* Add(const std::string& name, bool named = true) {
        auto* plugin = new CRecorder(name, named);
        m_plugins->PushBack(new CValueOwnedPointer<CPluginBase>(plugin));
        return plugin;
    }
    // Returns the concrete type so that a test can reach the members of a derived thread, while
    // m_thread keeps the base pointer for TearDown. With start false the thread exists but does
    // not relay yet.
    template <class T = CCentralGuiCommThread>
    T* StartThread(bool start = true) {
        auto* thread = new T();
        m_thread = thread;
        if (start) m_thread->Start();
        return thread;
    }
    // Every dialog is recorded and answered with that button.
    void AnswerDialogs(const QString& button) {
        // The button is captured by value because the handler runs long after this call has
        // returned. Dialogs that are not message boxes are answered too, but not recorded.
        CDialogHook::SetHandler([this, button](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                m_dialogs.push_back(dialog.windowTitle().toStdString() + " | " + box->text().toStdString());
            CDialogHook::PressButton(dialog, button);
            return dialog.result();
        });
    }
    std::vector<StSeen> SeenBy(const std::string& plugin) const {
        std::vector<StSeen> out;
        for (const StSeen& s : g_seen)
            if (s.plugin == plugin) out.push_back(s);
        return out;
    }

    CValueVector* m_plugins = nullptr;
    CCentralGuiCommThread* m_thread = nullptr;
    std::vector<std::string> m_dialogs;
};

}  // namespace

TEST_F(CommThread, RelaysEveryMessageToEveryPluginInCreationAndPostingOrder) {
    Add("A");
    Add("B");
    Add("C");
    StartThread();
    constexpr int kMessages = 40;
    // Odd messages carry their own number as text and even ones carry nothing, so both the order
    // and the absence of a payload can be checked afterwards.
    for (int i = 0; i < kMessages; ++i)
        m_thread->TakeMessage(i % 2 ? Message("TEST_ORDER", std::to_string(i).c_str()) : Message("TEST_EMPTY"),
                              CMessage::MM_ASYNC);
    ASSERT_TRUE(PumpUntil([] { return g_seen.size() == 3 * kMessages; }));
    for (int i = 0; i < kMessages; ++i)
        for (int p = 0; p < 3; ++p) {
            // Each message takes three consecutive places, one per plug-in. For i = 5 and p = 1
            // this is entry 16: plug-in B with the text "5".
            const StSeen& s = g_seen[static_cast<std::size_t>(3 * i + p)];
            EXPECT_EQ(s.plugin, std::string(1, static_cast<char>('A' + p)));
            EXPECT_EQ(s.id, Id(i % 2 ? "TEST_ORDER" : "TEST_EMPTY"));
            EXPECT_EQ(s.hasData, i % 2 == 1);  // no payload: the map holds "id" only
            if (i % 2) {
                EXPECT_EQ(s.data, std::to_string(i));
            }
        }
}

TEST_F(CommThread, AMessageSentDuringABroadcastIsBroadcastAfterIt) {
    CRecorder* first = Add("A");
    CRecorder* second = Add("B");
    Add("C");
    StartThread();
    first->sendOn = Id("TEST_FIRST");
    // Sent from inside A's handling, while B and C still have to see the first message. If the
    // second one were broadcast at once, its records would stand before C's record of the first.
    first->send = [this] { m_thread->TakeMessage(Message("TEST_SECOND"), CMessage::MM_ASYNC); };
    // Give the second message time to be relayed while the first broadcast runs.
    second->sendOn = Id("TEST_FIRST");
    second->send = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
    m_thread->TakeMessage(Message("TEST_FIRST"), CMessage::MM_ASYNC);
    ASSERT_TRUE(PumpUntil([] { return g_seen.size() == 6; }));
    const int a = Id("TEST_FIRST"), b = Id("TEST_SECOND");
    // Six records in two complete rounds; an interleaved broadcast would give the same count but
    // another order, so the whole sequence is compared.
    EXPECT_EQ(g_seen, (std::vector<StSeen>{{"A", a, false, ""}, {"B", a, false, ""}, {"C", a, false, ""},
                                           {"A", b, false, ""}, {"B", b, false, ""}, {"C", b, false, ""}}));
}

TEST_F(CommThread, AFailingPluginEndsTheBroadcastAndTheUserContinues) {
    // The cases vary the third CException argument, the plug-in's name and the exception type.
    // With an empty argument the text in brackets shows the plug-in, as in "-> B"; with "op7" it
    // shows that instead, while the "Error in:" line still names B. Exceptions of other types give
    // no such line.
    struct Case {
        std::function<void()> fail;
        bool named;
        std::string detail;  // the saved error's formatted text in the dialog
        std::string errorLine;
    } cases[] = {
        {[] { throw CException("COp::Run", "bad input", ""); }, true,
         "CCentralGuiCommThread::customEvent -> COp::Run: (GUICommunicationThread -> B) bad input",
         "Error in: B bad input\n"},
        {[] { throw CException("COp::Run", "bad input", "op7"); }, true,
         "CCentralGuiCommThread::customEvent -> COp::Run: (GUICommunicationThread -> op7) bad input",
         "Error in: B bad input\n"},
        {[] { throw CException("COp::Run", "bad input", ""); }, false,
         "CCentralGuiCommThread::customEvent -> COp::Run: (GUICommunicationThread -> <unnamed>) bad input",
         "Error in: <unnamed> bad input\n"},
        {[] { throw std::out_of_range("index 9"); }, true,
         "CCentralGuiCommThread::customEvent: (B) STL-EXCEPTION index 9", ""},
        {[] { throw 42; }, false, "CCentralGuiCommThread::customEvent: (<unnamed>) UNKNOWN EXCEPTION!", ""},
    };
    for (const Case& c : cases) {
        // The framework sets the fixture up once per test, so each case rebuilds it by hand.
        // TearDown deletes the thread but leaves the pointer as it was; clearing it prevents a
        // second delete should no new thread be made.
        TearDown();
        m_thread = nullptr;
        SetUp();
        Add("A");
        CRecorder* failing = Add("B", c.named);
        Add("C");
        failing->failOn = Id("TEST_FAIL");
        failing->fail = c.fail;
        AnswerDialogs("&Continue");
        StartThread();
        testing::internal::CaptureStderr();
        m_thread->TakeMessage(Message("TEST_FAIL"), CMessage::MM_ASYNC);
        m_thread->TakeMessage(Message("TEST_AFTER"), CMessage::MM_ASYNC);
        // Five records: two for the failing message, which stops at B, and three for the next. The
        // result is kept rather than asserted at once, because the assertion would leave the
        // function with stderr still captured.
        const bool done = PumpUntil([] { return g_seen.size() == 5; });
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(done) << c.detail;
        const int f = Id("TEST_FAIL"), n = Id("TEST_AFTER");
        // A and B saw the failing message, C did not; the next one reaches all.
        EXPECT_EQ(g_seen, (std::vector<StSeen>{{"A", f, false, ""}, {"B", f, false, ""}, {"A", n, false, ""},
                                               {"B", n, false, ""}, {"C", n, false, ""}}))
            << c.detail;
        const std::string text = "Critical plugin error occured.\n\n" + c.detail +
                                 "\n\nPress 'Continue' to continue ZARN (at own risk, please save your results and "
                                 "restart ZARN) or\npress 'Exit' to exit ZARN.";
        // An assertion and not an expectation, since the next line reads the first element.
        ASSERT_EQ(m_dialogs.size(), 1u);
        EXPECT_EQ(m_dialogs[0], "FATAL ERROR | " + text);
        // Checks the order on stderr as well: the plug-in line where there is one, then the
        // dialog's text, then the user's choice.
        EXPECT_EQ(err, c.errorLine + text + "\nUser continued ZARN\n");
    }
}

TEST_F(CommThread, ExitInTheErrorDialogEndsTheEventLoop) {
    Add("A")->failOn = Id("TEST_FAIL");
    g_seen.clear();
    // Fetches the recorder back through the vector's first entry. The downcast holds because Add
    // puts nothing but CRecorder objects into it.
    CRecorder* plugin = static_cast<CRecorder*>(UnwrapPointer<CPluginBase>(m_plugins->Entry(CValue_Key(0), true)));
    plugin->fail = [] { throw CException("X", "y", ""); };
    AnswerDialogs("&Exit");
    StartThread();
    // Sent from a timer so that the error dialog comes up inside exec(). Asking the application to
    // exit before its loop runs would not end the later exec().
    QTimer::singleShot(0, [this] { m_thread->TakeMessage(Message("TEST_FAIL"), CMessage::MM_ASYNC); });
    // Code 7 differs from the expected 0, so a loop that ends only through this timer fails the
    // test instead of hanging it.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(7); });  // a safety net only
    testing::internal::CaptureStderr();
    const int result = QCoreApplication::exec();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_NE(err.find("User exits ZARN\n"), std::string::npos) << err;
    EXPECT_EQ(m_dialogs.size(), 1u);
}

TEST_F(CommThread, EventsOfOtherTypesAreIgnored) {
    Add("A");
    StartThread();
    // postEvent takes ownership of the event, so each has to come from the heap.
    QCoreApplication::postEvent(m_thread, new QEvent(static_cast<QEvent::Type>(7778)));
    QCoreApplication::postEvent(m_thread, new QEvent(static_cast<QEvent::Type>(7777)));  // no map with it
    QCoreApplication::postEvent(m_thread, new CCommRelayEvent(nullptr));
    QCoreApplication::processEvents();
    // An ordinary message afterwards proves that the thread still relays. As it must be the only
    // record, it also shows that none of the three events reached the plug-in.
    m_thread->TakeMessage(Message("TEST_AFTER"), CMessage::MM_ASYNC);
    ASSERT_TRUE(PumpUntil([] { return !g_seen.empty(); }));
    EXPECT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].id, Id("TEST_AFTER"));
}

namespace {
// Holds the first message in the relay until released, so the queue fills.
class CHeldThread : public CCentralGuiCommThread {
public:
    // Released first, since Stop could otherwise wait for a Handler that is itself waiting. The
    // stop belongs in this destructor because Handler uses the lock and condition below, which are
    // gone once it has finished. After TearDown or a test has stopped the thread, this is a
    // repeated Stop.
    ~CHeldThread() override {
        Release();
        Stop(true, true);
    }
    void Release() {
        std::lock_guard<std::mutex> g(m_lock);
        // Set under the lock so that a Handler between its check and its wait cannot miss the
        // wake-up. The flag is never reset, so later messages pass without waiting.
        m_bReleased = true;
        m_cv.notify_all();
    }
    // Atomic because the test polls it without taking the lock. Once true, one message has reached
    // Handler.
    std::atomic<bool> holding{false};

protected:
    int Handler(CMessage* message) override {
        {
            std::unique_lock<std::mutex> g(m_lock);
            holding = true;
            // The predicate covers spurious wake-ups and a Release that came before the wait.
            m_cv.wait(g, [this] { return m_bReleased; });
        }
        return CCentralGuiCommThread::Handler(message);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_bReleased = false;
};
}  // namespace

TEST_F(CommThread, AFullQueueHoldsTheSenderBackAndDropsNothing) {
    Add("A");
    auto* thread = StartThread<CHeldThread>();
    // Has to exceed the queue's size plus what the held thread has already taken out; otherwise
    // the sender would finish and never wait.
    constexpr int kMessages = 2500;
    std::atomic<int> sent{0};
    // The sender needs its own thread: TakeMessage blocks when the queue is full, and this thread
    // must stay free to release the relay and pump the events.
    std::thread sender([&] {
        for (int i = 0; i < kMessages; ++i) {
            thread->TakeMessage(Message("TEST_FLOOD", std::to_string(i).c_str()), CMessage::MM_ASYNC);
            ++sent;
        }
    });
    // The sent count rises only after TakeMessage has returned, so it counts accepted messages.
    // The pause that follows gives the sender time to run into the full queue.
    ASSERT_TRUE(PumpUntil([&] { return thread->holding.load() && sent.load() >= CCentralGuiCommThread::kQueueSize; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The queue is full and the sender waits for room instead of dropping.
    EXPECT_LE(thread->GetQueue()->Count(), CCentralGuiCommThread::kQueueSize);
    EXPECT_LT(sent.load(), kMessages);
    thread->Release();
    ASSERT_TRUE(PumpUntil([] { return g_seen.size() == kMessages; }, 30000)) << g_seen.size();
    // Joined after all records are in, when no call of the sender can still be waiting for room.
    sender.join();
    for (int i = 0; i < kMessages; ++i) EXPECT_EQ(g_seen[static_cast<std::size_t>(i)].data, std::to_string(i));
}

TEST_F(CommThread, MessagesSentBeforeTheStartAreAllDeliveredAfterIt) {
    Add("A");
    StartThread(false);
    constexpr int kMessages = 1500;  // more than the queue's size
    // These calls come from the same thread that later calls Start, so TakeMessage must not wait
    // for room here: nobody else could make any.
    for (int i = 0; i < kMessages; ++i)
        m_thread->TakeMessage(Message("TEST_EARLY", std::to_string(i).c_str()), CMessage::MM_ASYNC);
    // Gives an early delivery the chance to show itself before the check that nothing has arrived.
    QCoreApplication::processEvents();
    EXPECT_TRUE(g_seen.empty());
    m_thread->Start();
    ASSERT_TRUE(PumpUntil([] { return g_seen.size() == kMessages; }, 30000)) << g_seen.size();
    EXPECT_EQ(g_seen.front().data, "0");
    EXPECT_EQ(g_seen.back().data, std::to_string(kMessages - 1));
}

TEST_F(CommThread, StopDiscardsWhatIsStillQueued) {
    Add("A");
    auto* thread = StartThread<CHeldThread>();
    for (int i = 0; i < 20; ++i) thread->TakeMessage(Message("TEST_LATE"), CMessage::MM_ASYNC);
    ASSERT_TRUE(PumpUntil([&] { return thread->holding.load(); }));
    // Stop runs in a second thread because this one has to call Release while Stop is under way.
    // The short sleep lets Stop begin first.
    std::thread stopper([&] { thread->Stop(true, true); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    thread->Release();
    stopper.join();
    QCoreApplication::processEvents();
    // The held message may or may not still get through, so both zero and one are accepted; the
    // other 19 must not arrive.
    EXPECT_LE(g_seen.size(), 1u);
}

TEST(CommThreadDeathTest, ANullWriteInAPluginBecomesTheCriticalErrorDialogAndTheProgramGoesOn) {
    SKIP_DELIBERATE_FAULTS();
    // The threadsafe style runs the test program anew for the child instead of continuing a fork
    // of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child builds its own registry entries, as this test has no fixture. The plug-ins run in
    // the child's main thread while it pumps, so the expected text names the main thread's
    // translator. _Exit skips destructors and static cleanup, and the brackets in the pattern are
    // escaped because it is a regular expression.
    EXPECT_EXIT(
        {
            App();
            Viewer::InstallTranslator(Viewer::kMainThreadFunction);
            CRegistry& registry = CRegistry::Obj();
            auto* plugins = new CValueVector();
            registry.SetEntry("tmp/plugins", plugins);
            auto* a = new CRecorder("A");
            auto* b = new CRecorder("B");
            auto* c = new CRecorder("C");
            for (CRecorder* p : {a, b, c}) plugins->PushBack(new CValueOwnedPointer<CPluginBase>(p));
            b->failOn = Id("TEST_FAULT");
            b->fail = [] {
                // Both the pointer and its target are volatile, so the compiler can neither see
                // the null value nor drop the write.
                volatile int* volatile target = nullptr;
                *target = 5;
            };
            std::string dialog;
            CDialogHook::SetHandler([&dialog](QDialog& d) {
                dialog = qobject_cast<QMessageBox*>(&d)->text().toStdString();
                CDialogHook::PressButton(d, "&Continue");
                return d.result();
            });
            CCentralGuiCommThread thread;
            thread.Start();
            thread.TakeMessage(Message("TEST_FAULT"), CMessage::MM_ASYNC);
            thread.TakeMessage(Message("TEST_AFTER"), CMessage::MM_ASYNC);
            const bool done = PumpUntil([] { return g_seen.size() == 5; });
            thread.Stop(true, true);
            std::cerr << "done=" << done << " seen=" << g_seen.size() << " dialog=[" << dialog << "]" << std::endl;
            std::_Exit(done ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "done=1 seen=5 dialog=\\[Critical plugin error occured.\n\nCCentralGuiCommThread::customEvent -> KorViewer: "
        "main\\(\\) or Janitor Plugin: \\(GUICommunicationThread -> B\\) Windows system exception: "
        "EXCEPTION_ACCESS_VIOLATION\n");
}

TEST_F(CommThread, EscapeSelectsNoButtonOfThePluginErrorBox) {
    bool escapeClickedNothing = false;
    std::vector<std::string> buttons;
    CDialogHook::SetHandler([&](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        for (QAbstractButton* b : box->buttons()) buttons.push_back(b->text().toStdString());
        // The hook stands in for the dialog's own loop, so the box has to be shown here before it
        // can receive a key.
        box->show();
        QTest::keyClick(box, Qt::Key_Escape);
        // Read before the button is pressed below, because that press sets the clicked button and
        // ends the dialog.
        escapeClickedNothing = box->clickedButton() == nullptr && box->isVisible();
        CDialogHook::PressButton(dialog, "&Continue");
        return dialog.result();
    });
    // Continue gives 0. The handler presses it only after the Escape check, so the call can
    // return.
    EXPECT_EQ(Viewer::ShowCriticalPluginErrorBox("text"), 0);
    EXPECT_TRUE(escapeClickedNothing);
    EXPECT_EQ(buttons, (std::vector<std::string>{"&Continue", "&Exit"}));
}
