// The micro clock, with substituted counter and system clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korlib2core/Messaging/INotifiable.h"
#include "korlib2core/System/CMicroClock.h"
#include "korlib2core/System/CTimeout.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace {

// Stands in for both clocks that the micro clock reads. The fields are public so that a test can
// move the counter and the system time independently. At the stated frequency one millisecond is
// 1,000,000 ticks.
class CFakeSource : public Impl::IClockSource {
public:
    std::uint64_t Frequency() const override { return 1000000000ull; }
    std::uint64_t Counter() const override { return counter; }
    void SystemTime(std::int64_t& seconds, int& milliseconds) const override {
        seconds = systemSeconds;
        milliseconds = systemMs;
    }
    // Starts well above zero, so a correct time can come only from the difference to the clock's
    // reference, not from the counter's absolute value.
    std::uint64_t counter = 7000000000ull;
    std::int64_t systemSeconds = 0;
    int systemMs = 0;
};

// UTC seconds of a date and time.
std::int64_t Utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // timegm takes the fields as UTC whatever time zone is set, so the result does not change
    // inside a ScopedTz.
    return static_cast<std::int64_t>(timegm(&t));
}

class CTestClock : public CMicroClock {
public:
    using CMicroClock::CMicroClock;
    using CMicroClock::Start;
    using CMicroClock::Stop;
};

class CTestTimeout : public CTimeout {
public:
    // The callable reads through the pointer on each call, so a test moves the time by assigning
    // to its own variable, which must outlive the timer. RunPass then handles due timeouts on the
    // calling thread.
    explicit CTestTimeout(CTime* now) : CTimeout([now] { return *now; }, false) {}
    using CTimeout::RunPass;
};

}  // namespace

TEST(MicroClockTest, MillisecondsAreInterpolatedWithinASecond) {
    telvtest::ScopedTz utc("UTC0");
    auto src = std::make_shared<CFakeSource>();
    src->systemSeconds = Utc(2016, 2, 3, 13, 59, 31);
    src->systemMs = 250;
    CTestClock clock(src);
    EXPECT_EQ(clock.Time().ToString(), CString("13:59:31.250"));
    src->counter += 300000000ull;  // 300 ms later
    EXPECT_EQ(clock.Time().ToString(), CString("13:59:31.550"));
    // The system clock is not consulted within the second.
    src->systemSeconds += 5;
    src->counter += 100000000ull;
    // 550 ms plus 100,000,000 ticks gives 650 ms, still in second 31. Had the system clock been
    // read, the reading would show second 36.
    EXPECT_EQ(clock.Time().ToString(), CString("13:59:31.650"));
}

TEST(MicroClockTest, OneFullSecondGives999ThenResynchronises) {
    telvtest::ScopedTz utc("UTC0");
    auto src = std::make_shared<CFakeSource>();
    src->systemSeconds = Utc(2016, 2, 3, 13, 59, 31);
    src->systemMs = 0;
    CTestClock clock(src);
    src->counter += 1000000000ull;  // exactly one second's worth of ticks after the reference
    // The limit is inclusive: a full second of ticks still belongs to the old reference, and the
    // milliseconds are held at 999 instead of reaching 1000.
    EXPECT_EQ(clock.Time().ToString(), CString("13:59:31.999"));
    // One tick beyond the full second makes the clock read the system time again, so the next
    // reading is the 32.002 set here.
    src->counter += 1;
    src->systemSeconds += 1;
    src->systemMs = 2;
    EXPECT_EQ(clock.Time().ToString(), CString("13:59:32.002"));
    // The new reference is the start of that second: 10 ms of counter time later.
    src->counter += 10000000ull;
    EXPECT_EQ(clock.Time().ToString(), CString("13:59:32.012"));
}

TEST(MicroClockTest, PackedReadingHasNoMicroseconds) {
    telvtest::ScopedTz utc("UTC0");
    auto src = std::make_shared<CFakeSource>();
    src->systemSeconds = Utc(2016, 2, 3, 13, 59, 31);
    src->systemMs = 999;
    CTestClock clock(src);
    unsigned packed = 0;
    // A value other than zero, so that the check below proves that GetMuTime wrote to it.
    unsigned short micro = 77;
    clock.GetMuTime(packed, micro);
    EXPECT_EQ(packed, CTime(13u, 59u, 31u, 999u).ToDword());
    EXPECT_EQ(micro, 0);
}

TEST(MicroClockTest, LocalTimeOfTheSystemClock) {
    auto src = std::make_shared<CFakeSource>();
    src->systemSeconds = Utc(2016, 7, 1, 12, 0, 0);
    // The zone applies only inside the lambda, so the clock is both built and read there. In July
    // the rule adds two hours to UTC, turning 12:00 into 14:00.
    const CTime t = [&] {
        telvtest::ScopedTz cet("CET-1CEST,M3.5.0,M10.5.0/3");
        CTestClock clock(src);
        return clock.Time();
    }();
    EXPECT_EQ(t.Hour(), 14);  // summer time in Central Europe
}

TEST(MicroClockTest, StartArmsARefreshAndStopLeavesNonePending) {
    CTime now(10u, 0u, 0u, 0u);
    CTestTimeout timer(&now);
    auto src = std::make_shared<CFakeSource>();
    CTestClock clock(src);
    clock.Start(&timer);
    EXPECT_TRUE(clock.IsRunning());
    const int first = clock.PendingTimeoutId();
    // Ids are zero or greater; -1 means that nothing is pending, as after Stop.
    ASSERT_GE(first, 0);
    EXPECT_TRUE(timer.IsActive(first));
    EXPECT_EQ(timer.EndTime(first).ToString(), CString("10:00:00.500"));

    // The refresh re-arms itself every 500 ms.
    now = CTime(10u, 0u, 0u, 501u);
    // The time is 1 ms past the deadline of 10:00:00.500, so this pass fires the refresh, which
    // arms its successor under a new id. The old one is used up, leaving exactly one pending.
    timer.RunPass();
    const int second = clock.PendingTimeoutId();
    EXPECT_NE(second, first);
    EXPECT_TRUE(timer.IsActive(second));
    EXPECT_FALSE(timer.IsActive(first));
    EXPECT_EQ(timer.PendingCount(), 1u);

    clock.Stop();
    EXPECT_FALSE(clock.IsRunning());
    EXPECT_EQ(timer.PendingCount(), 0u);
    EXPECT_EQ(clock.PendingTimeoutId(), -1);
}

TEST(MicroClockTest, ReadingsFromSeveralThreadsAreWholeAndAdvance) {
    CTestClock clock;  // the real clocks
    std::vector<std::thread> threads;
    // Atomic because all four threads count into it; it is checked once, after they have been
    // joined.
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            int last = -1;
            for (int i = 0; i < 20000; ++i) {
                const CTime r = clock.Time();
                if (r.Millisecond() < 0 || r.Millisecond() > 999 || r.Hour() < 0 || r.Hour() > 23) ++bad;
                // Milliseconds since midnight. A fall of less than half a day (43,200,000 ms)
                // counts as going backwards, while the wrap at midnight, from 86,399,999 to 0, is
                // larger and is let through.
                const int ms = r.ToMilliseconds();
                // Never backwards, except across midnight.
                if (last >= 0 && ms < last && last - ms < 43200000) ++bad;
                last = ms;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);

    // Agrees with the system clock's local time of day.
    const CTime t = clock.Time();
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    const int sys = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + static_cast<int>(ts.tv_nsec / 1000000);
    const int diff = std::abs(sys - t.ToMilliseconds());
    // The second condition covers readings on either side of midnight: 86,399,990 against 5
    // differs by 86,399,985, which is really 20 ms or less of elapsed time around the wrap.
    EXPECT_TRUE(diff < 50 || diff > 86400000 - 50) << diff;
}
