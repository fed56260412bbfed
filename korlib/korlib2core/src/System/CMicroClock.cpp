/*
 * Gives the local time of day by reading the calendar clock now and then and filling in the
 * milliseconds from a monotonic counter. Update takes a calendar reading and notes the counter
 * value at which that second began; Time measures from this reference and calls Update again once
 * more than a second has passed. Both use the same members under one lock. While the clock runs,
 * TimedOut re-arms itself through CTimeout, and Start calls it for the first arming.
 */
#include "korlib2core/System/CMicroClock.h"

#include <ctime>

#include "korlib2core/System/CException.h"

namespace TELV {

namespace {

std::atomic<CMicroClock*> g_pClock{nullptr};

class CSystemClockSource : public Impl::IClockSource {
public:
    std::uint64_t Frequency() const override { return 1000000000ull; }
    std::uint64_t Counter() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
    }
    void SystemTime(std::int64_t& seconds, int& milliseconds) const override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        seconds = ts.tv_sec;
        milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
    }
};

// localtime_r fills the tm given to it, so concurrent callers share no static buffer.
void LocalHms(std::int64_t seconds, int& h, int& m, int& s) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tmv{};
    localtime_r(&t, &tmv);
    h = tmv.tm_hour;
    m = tmv.tm_min;
    s = tmv.tm_sec;
}

}  // namespace

namespace Impl {

IClockSource::~IClockSource() = default;

std::shared_ptr<IClockSource> DefaultClockSource() {
    static std::shared_ptr<IClockSource> source = std::make_shared<CSystemClockSource>();
    return source;
}

void CreateMicroClock() {
    if (!g_pClock.load()) g_pClock.store(new CMicroClock);
}

void StartMicroClock() {
    if (CMicroClock* c = g_pClock.load()) c->Start();
}

void StopMicroClock() {
    if (CMicroClock* c = g_pClock.load()) c->Stop();
}

void DeleteMicroClock() { delete g_pClock.exchange(nullptr); }

CTime CurrentTimeOfDay() {
    if (CMicroClock* c = g_pClock.load()) return c->Time();
    std::int64_t sec = 0;
    int ms = 0;
    DefaultClockSource()->SystemTime(sec, ms);
    int h, m, s;
    LocalHms(sec, h, m, s);
    return CTime(static_cast<std::uint64_t>(h), static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(s),
                 static_cast<std::uint64_t>(ms));
}

}  // namespace Impl

CMicroClock::CMicroClock() : CMicroClock(Impl::DefaultClockSource()) {}

CMicroClock::CMicroClock(std::shared_ptr<Impl::IClockSource> source)
    : m_pSource(std::move(source)), m_nFrequency(m_pSource->Frequency()) {
    // Inverted once so that Time only multiplies: 1000000000 ticks per second give 1000000 per
    // millisecond and a factor of 0.000001. A frequency below 1000 gives 0 here, and the factor
    // stays 0 instead of dividing by zero.
    const std::uint64_t perMs = m_nFrequency / 1000;
    m_dMsPerTick = perMs ? 1.0 / static_cast<double>(perMs) : 0.0;
    std::lock_guard<std::mutex> g(m_lock);
    Update();
}

CMicroClock::~CMicroClock() {
    if (m_bRunning.load()) Stop();
    // Clears the global pointer only if it still names this object; for a separately built clock,
    // or after DeleteMicroClock has swapped the pointer out, nothing changes.
    CMicroClock* self = this;
    g_pClock.compare_exchange_strong(self, nullptr);
}

CMicroClock& CMicroClock::Obj() { return *g_pClock.load(); }

bool CMicroClock::Exists() { return g_pClock.load() != nullptr; }

void CMicroClock::Update() {
    m_pSource->SystemTime(m_nLastSeconds, m_nLastMilliseconds);
    int h, m, s;
    LocalHms(m_nLastSeconds, h, m, s);
    m_time = CTime(static_cast<std::uint64_t>(h), static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(s),
                   static_cast<std::uint64_t>(m_nLastMilliseconds));
    const std::uint64_t counter = m_pSource->Counter();
    // The counter value at which the current second began. At 1000000000 ticks per second, a
    // counter of 5000000000 and 250 ms give 4750000000; a reading at 5100000000 is then 350 ms
    // into the second.
    m_nReference = counter - static_cast<std::uint64_t>(m_nLastMilliseconds) * m_nFrequency / 1000;
}

CTime CMicroClock::Time() {
    std::lock_guard<std::mutex> g(m_lock);
    const std::uint64_t elapsed = m_pSource->Counter() - m_nReference;
    if (elapsed > m_nFrequency) {
        Update();
    } else {
        m_time.Millisecond(static_cast<int>(static_cast<double>(elapsed) * m_dMsPerTick));
    }
    // An elapsed time of exactly one second does not trigger Update and computes to 1000, so it is
    // held at 999.
    if (m_time.Millisecond() >= 1000) m_time.Millisecond(999);
    return m_time;
}

void CMicroClock::GetMuTime(unsigned& packed, unsigned short& microseconds) {
    packed = Time().ToDword();
    microseconds = 0;
}

void CMicroClock::Start(CTimeout* timer) {
    if (!timer && CTimeout::Exists()) timer = &CTimeout::Obj();
    // Timer and flag are set before the call because TimedOut arms a refresh only when it sees
    // both. With no timer the clock still counts as running but synchronises only when read.
    m_pTimer.store(timer);
    m_bRunning.store(true);
    TimedOut(0, -1, nullptr);
}

void CMicroClock::Stop() {
    // Cleared first, so that a TimedOut which begins after this arms nothing more.
    m_bRunning.store(false);
    CTimeout* timer = m_pTimer.load();
    if (!timer) return;
    // A refresh being armed on the timer thread right now holds the timer's
    // lock, so the second look finds its id once the first Cancel returns.
    std::int32_t id = m_nTimeoutId.load();
    if (id >= 0) timer->Cancel(id);
    else timer->IsActive(-1);  // only passes through the timer's lock
    const std::int32_t later = m_nTimeoutId.exchange(-1);
    if (later >= 0 && later != id) timer->Cancel(later);
}

void CMicroClock::TimedOut(std::int32_t /*messageId*/, std::int32_t /*timeoutId*/, CValue* /*payload*/) {
    try {
        CTimeout* timer = m_pTimer.load();
        if (m_bRunning.load() && timer) m_nTimeoutId.store(timer->SetMsecs(500, this, nullptr, -1));
        Time();
    } catch (const CException&) {
        // A failed refresh leaves the clock to synchronise when it is read.
    }
}

}  // namespace TELV
