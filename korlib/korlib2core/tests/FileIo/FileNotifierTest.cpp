// The file change notifier: CRC and time-stamp polling, messages -71 to
// every observer, files that come and go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/FileIo/CFileChangeNotifier.h"
#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/Thread/CThread.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using Clock = std::chrono::steady_clock;

namespace {

// Keeps, for every message, its id, its payload vector and the files it names.
class CObserver : public INotifiable {
public:
    // One received message, flattened while it is handled, so tests can compare ids, priorities
    // and file lists without going back to the message.
    struct StNote {
        int id;
        int priority;
        const CValueVector* payload;  // for identity only
        std::vector<CFile*> files;
    };
    // The observer owns every message passed to Notify. The data is deleted first because it can
    // only be reached through its message, and deleting null data does nothing.
    ~CObserver() override {
        for (CMessage* m : m_messages) {
            delete m->Data();
            delete m;
        }
    }
    // Called by the notifier while the test body reads the results, so the note is built from
    // locals first and the lock is held only for the two appends. A message without data yields a
    // null payload and no files.
    void Notify(CMessage* message) override {
        StNote note{message->Id(), message->Priority(), nullptr, {}};
        if (const CValue* data = message->Data()) {
            note.payload = data->Vector();
            // Entries are copied in payload order with duplicates kept, which the check for a file
            // watched twice depends on.
            for (std::size_t i = 0; i < note.payload->Size(); ++i)
                note.files.push_back(UnwrapPointer<CFile>(note.payload->Entry(static_cast<int>(i))));
        }
        // This lock guards both vectors. Notes and Count take it too, so a reader never sees a
        // vector while it grows.
        std::lock_guard<std::mutex> g(m_lock);
        m_notes.push_back(note);
        m_messages.push_back(message);  // kept alive so payload identities stay distinct
    }
    // Returns a copy, so the caller can index it without the lock while further messages arrive.
    std::vector<StNote> Notes() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_notes;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_notes.size();
    }
    // Succeeds as soon as n or more notes exist, so it cannot show that there are no extra ones.
    // Tests that need an exact number sleep afterwards and compare Count.
    bool WaitForCount(std::size_t n, int ms = 5000) {
        return telvtest::WaitUntil([&] { return Count() >= n; }, ms, 5);
    }

private:
    std::mutex m_lock;
    std::vector<StNote> m_notes;
    std::vector<CMessage*> m_messages;
};

// Replaces the file's content at once (a reader never sees it half written).
void Rewrite(const std::string& path, const std::string& content) {
    // The new content goes to a sibling in the same directory, so the rename stays within one file
    // system, where it replaces the target in a single step.
    telvtest::WriteFile(path + ".new", content);
    // A fatal assertion returns only from this helper, and the calling test goes on.
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

// Sets the last-write time (UTC seconds since the epoch plus milliseconds).
void SetMtime(const std::string& path, std::time_t seconds, long milliseconds = 0) {
    // utimensat expects the access time in element 0 and the modification time in element 1. Only
    // the latter gets the milliseconds, so 1 becomes 1000000 ns. The value must stay below 1000,
    // because tv_nsec has to be less than one second.
    timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = 0;
    times[1].tv_sec = seconds;
    times[1].tv_nsec = milliseconds * 1000000L;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

// Takes one notifier through a change, a rewrite without change, removals while running, and a
// stop with a restart. The counts build on each other: first ends with three notes, second stays
// at one.
TEST(FileNotifierTest, ACrcNotifierReportsRewrittenFilesToEveryObserver) {
    telvtest::TempDir dir;
    const std::string pathA = dir.File("a.txt");
    const std::string pathB = dir.File("b.txt");
    telvtest::WriteFile(pathA, "alpha");
    telvtest::WriteFile(pathB, "beta");
    CFile a(pathA.c_str());
    CFile b(pathB.c_str());

    CFileChangeNotifier notifier;
    EXPECT_EQ(notifier.Strategy(), CFileChangeNotifier::NS_CRC32_POLLING);
    notifier.AddFile(&a);
    notifier.AddFile(&b);
    // The list keeps duplicates, so one change of this file must name it twice in the payload.
    notifier.AddFile(&a);  // watched twice
    CObserver first;
    CObserver second;
    notifier.AddObserver(&first);
    notifier.AddObserver(&second);
    ASSERT_TRUE(notifier.Start());

    // This comes right after Start and must still be noticed, so the notifier needs a reference
    // checksum taken before this line, not one first read in a later cycle.
    Rewrite(pathA, "alpha, rewritten");
    ASSERT_TRUE(first.WaitForCount(1));
    ASSERT_TRUE(second.WaitForCount(1));
    // Notes returns a temporary, and the element is copied out of it, so n1 and n2 stay valid for
    // the checks below.
    const auto n1 = first.Notes()[0];
    const auto n2 = second.Notes()[0];
    EXPECT_EQ(n1.id, CFileChangeNotifier::MSGID_FILES_CHANGED);
    EXPECT_EQ(n1.id, -71);
    EXPECT_EQ(n1.priority, CMessage::MP_NORMAL);
    // File a appears once per AddFile call, and the unchanged b is absent.
    EXPECT_EQ(n1.files, (std::vector<CFile*>{&a, &a}));
    EXPECT_EQ(n2.files, n1.files);
    EXPECT_NE(n1.payload, n2.payload);  // each observer has a payload of its own

    // The same content written again is no change.
    Rewrite(pathB, "beta");
    // A missing message cannot be waited for, so the test allows a fixed time for polling and then
    // checks that the count has not moved. The file was replaced, but its bytes and therefore its
    // checksum are the same.
    CThread::Sleep(400);
    EXPECT_EQ(first.Count(), 1u);

    // While running: one file leaves the watch list, one observer leaves.
    notifier.RemoveFile(&a);
    // A single RemoveFile drops both entries of a.
    EXPECT_FALSE(notifier.HasFile(&a));
    EXPECT_TRUE(notifier.HasFile(&b));
    notifier.RemoveObserver(&second);
    // The unwatched file is rewritten before the watched one. If a were still polled, it would
    // show up in the next note or cause an additional one.
    Rewrite(pathA, "not watched any more");
    Rewrite(pathB, "beta, changed");
    ASSERT_TRUE(first.WaitForCount(2));
    EXPECT_EQ(first.Notes()[1].files, (std::vector<CFile*>{&b}));
    // WaitForCount would also accept a surplus note, so this pause gives a late one time to arrive
    // before the exact comparison.
    CThread::Sleep(300);
    EXPECT_EQ(first.Count(), 2u);
    EXPECT_EQ(second.Count(), 1u);

    // Changes made while stopped, several of them, are reported once after
    // the restart.
    EXPECT_TRUE(notifier.Stop());
    // Stop returns true only when it ends a running notifier, so the second call returns false.
    EXPECT_FALSE(notifier.Stop());
    // Only the last content, "beta 2", is there when polling resumes. It is compared with "beta,
    // changed", the content seen before the stop, so three rewrites give one message.
    for (int i = 0; i < 3; ++i) Rewrite(pathB, "beta " + std::to_string(i));
    ASSERT_TRUE(notifier.Start());
    ASSERT_TRUE(first.WaitForCount(3));
    CThread::Sleep(300);
    EXPECT_EQ(first.Count(), 3u);
}

// Follows the reference checksum through changes nobody is told about and through a time when the
// file does not exist.
TEST(FileNotifierTest, FilesThatVanishOrChangeUnobservedAreHandledSoundly) {
    telvtest::TempDir dir;
    const std::string path = dir.File("log.txt");
    telvtest::WriteFile(path, "one");
    CFile file(path.c_str());
    CFileChangeNotifier notifier(CFileChangeNotifier::NS_CRC32_POLLING);
    notifier.AddFile(&file);
    Rewrite(path, "two");  // before the first cycle
    ASSERT_TRUE(notifier.Start());
    CThread::Sleep(300);  // detected without observers: the change is used up

    CObserver observer;
    notifier.AddObserver(&observer);
    // The observer joins after the change was detected. If detected changes were held back for
    // later observers, the message would arrive within this pause.
    CThread::Sleep(300);
    EXPECT_EQ(observer.Count(), 0u);

    // Deleted: skipped, the thread goes on; back with other content: reported.
    ASSERT_TRUE(CFile::Delete(path.c_str()));
    CThread::Sleep(300);
    // A watched file that cannot be read must neither end the polling nor count as a change.
    EXPECT_TRUE(notifier.IsRunning());
    EXPECT_EQ(observer.Count(), 0u);
    // The content differs from "two", the last one the notifier could read, so the return of the
    // file counts as a change.
    Rewrite(path, "three");
    ASSERT_TRUE(observer.WaitForCount(1));
    EXPECT_EQ(observer.Notes()[0].files, (std::vector<CFile*>{&file}));
    // Polling stops while the observer still exists. Locals are destroyed in reverse order, so the
    // observer would otherwise go before the notifier.
    EXPECT_TRUE(notifier.Stop());
}

// A time stamp counts as changed when it is later than the known one or falls on another day. An
// earlier time on the same day is ignored.
TEST(FileNotifierTest, TheTimestampStrategyReportsLaterTimesAndOtherDays) {
    telvtest::TempDir dir;
    const std::string path = dir.File("stamp.txt");
    telvtest::WriteFile(path, "x");
    // Noon (UTC) of yesterday as the starting point.
    const std::time_t now = std::time(nullptr);
    // Subtracting the remainder gives today's midnight, one day less gives yesterday's, and twelve
    // hours lead to noon. With now = 200000 this is 172800, then 86400, then 129600. From noon, an
    // hour can be subtracted without leaving the day, and every stamp used stays in the past.
    const std::time_t noon = now - now % 86400 - 86400 + 12 * 3600;
    // Set before AddFile, so that noon is the reference for the first step.
    SetMtime(path, noon);
    CFile file(path.c_str());
    CFileChangeNotifier notifier(CFileChangeNotifier::NS_TIMESTAMP_POLLING);
    notifier.AddFile(&file);
    CObserver observer;
    notifier.AddObserver(&observer);
    ASSERT_TRUE(notifier.Start());

    // One change of the modification time and whether it must produce a message.
    struct Step {
        const char* name;
        std::time_t seconds;
        long milliseconds;
        bool reported;
    };
    // The steps run in order against the same notifier, so each depends on the stamps before it.
    // 11:00 is earlier on the same day and is ignored, noon plus 1 ms is later and is reported,
    // 11:59 one day before is earlier but on another date and is reported, and its repetition
    // changes nothing.
    const Step steps[] = {
        {"earlier on the same day", noon - 3600, 0, false},
        {"one millisecond later", noon, 1, true},
        {"earlier, on the day before", noon - 86400 - 60, 0, true},
        {"the same time again", noon - 86400 - 60, 0, false},
    };
    // Running total over all steps, because the observer is never reset.
    std::size_t expected = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        SetMtime(path, s.seconds, s.milliseconds);
        if (s.reported) {
            ++expected;
            EXPECT_TRUE(observer.WaitForCount(expected, 4000));
        } else {
            // No message is expected here, so the whole pause must pass before the count means
            // anything.
            CThread::Sleep(1300);
        }
        EXPECT_EQ(observer.Count(), expected);
    }
    EXPECT_TRUE(notifier.Stop());
}

// Covers constructor refusals, the handling of null and duplicate arguments, and what Start and
// Stop return in the wrong state.
TEST(FileNotifierTest, StrategiesArgumentsAndStartingRules) {
    using telvtest::ExKind;
    // Each row holds a label, the code that must throw, and the expected kind and text, in some
    // rows also the throwing method. The casts produce values on both sides of the supported
    // strategies.
    telvtest::ExpectExceptionTable({
        {"file alteration monitoring", [] { CFileChangeNotifier n(CFileChangeNotifier::NS_FAM); },
         {ExKind::Unimp, "FAM (File Alternation Monitoring) not supported by your system!",
          "TELV::CFileChangeNotifier::CFileChangeNotifier"}},
        {"unknown strategy",
         [] { CFileChangeNotifier n(static_cast<CFileChangeNotifier::EnNotificationStrategy>(7)); },
         {ExKind::Generic, "Unknown notification strategy!", "TELV::CFileChangeNotifier::CFileChangeNotifier"}},
        {"negative strategy",
         [] { CFileChangeNotifier n(static_cast<CFileChangeNotifier::EnNotificationStrategy>(-1)); },
         {ExKind::Generic, "Unknown notification strategy!"}},
    });

    telvtest::TempDir dir;
    // The file is never created. Constructing the CFile is still fine, because a name alone does
    // not open anything.
    CFile missing(dir.File("missing.txt").c_str());
    for (auto strategy : {CFileChangeNotifier::NS_CRC32_POLLING, CFileChangeNotifier::NS_TIMESTAMP_POLLING}) {
        SCOPED_TRACE(strategy);
        CFileChangeNotifier notifier(strategy);
        // A file that cannot be read gives no reference value under either strategy, so AddFile
        // throws, and the file must not remain in the list.
        EXPECT_THROW(notifier.AddFile(&missing), CException);
        EXPECT_FALSE(notifier.HasFile(&missing));
        // Null files and observers are ignored without an exception and never become members of a
        // list.
        notifier.AddFile(nullptr);
        EXPECT_FALSE(notifier.HasFile(nullptr));
        notifier.RemoveFile(nullptr);
        notifier.AddObserver(nullptr);
        EXPECT_FALSE(notifier.HasObserver(nullptr));
        CObserver o;
        notifier.AddObserver(&o);
        notifier.AddObserver(&o);
        EXPECT_TRUE(notifier.HasObserver(&o));
        notifier.RemoveObserver(&o);  // every occurrence
        EXPECT_FALSE(notifier.HasObserver(&o));
        notifier.RemoveObserver(nullptr);

        // With no thread to wait for, Stop must return false at once, so the limit of 50 ms would
        // expose a needless wait.
        const auto start = Clock::now();
        EXPECT_FALSE(notifier.Stop());  // never started
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
    }

    // A second Start while running returns false and the thread then ends
    // after its current cycle.
    CFileChangeNotifier twice;
    // Neither files nor observers are needed for the thread to run.
    ASSERT_TRUE(twice.Start());
    EXPECT_FALSE(twice.Start());
    // The deadline bounds the loop, so a thread that does not end fails the check below instead of
    // hanging the test.
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (twice.IsRunning() && Clock::now() < end) CThread::Sleep(5);
    EXPECT_FALSE(twice.IsRunning());
}
