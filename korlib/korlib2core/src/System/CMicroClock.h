// The process-wide source of the current time of day with millisecond steps.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "korlib2core/System/CTimeout.h"
#include "korlib2core/System/CTime.h"

namespace TELV {

class CMicroClock;

namespace Impl {

// Where the clock reads its two clocks from. The default reads the monotonic
// counter (CLOCK_MONOTONIC, nanoseconds) and the system calendar clock
// (CLOCK_REALTIME); tests substitute their own.
class IClockSource {
public:
    virtual ~IClockSource();
    // Counter ticks per second.
    virtual std::uint64_t Frequency() const = 0;
    virtual std::uint64_t Counter() const = 0;
    // The system clock: seconds since 1970 (UTC) and milliseconds.
    virtual void SystemTime(std::int64_t& seconds, int& milliseconds) const = 0;
};

std::shared_ptr<IClockSource> DefaultClockSource();

// The core's start and stop create, start, stop and delete the process-wide clock.
void CreateMicroClock();
void StartMicroClock();
void StopMicroClock();
void DeleteMicroClock();

// The current time of day: the process-wide micro clock when it exists,
// otherwise read directly from the system clock.
CTime CurrentTimeOfDay();

}  // namespace Impl

// Hours, minutes and seconds come from the system calendar clock (local time);
// the milliseconds within the current second are interpolated from the counter,
// so successive readings within a second advance smoothly. The clock
// resynchronises with the system clock on the first reading after a full
// second of counter time; while started, a refresh timeout makes a reading
// happen at least every 500 ms.
class CMicroClock : public ITimeoutCallback {
public:
    CMicroClock();
    explicit CMicroClock(std::shared_ptr<Impl::IClockSource> source);
    ~CMicroClock() override;

    // The process-wide clock; it exists between the core's start and stop.
    static CMicroClock& Obj();
    static bool Exists();

    // The current time of day. Readings are serialised; each caller gets its own copy.
    CTime Time();
    // Time() in the packed layout of CTime; microseconds are always 0.
    void GetMuTime(unsigned& packed, unsigned short& microseconds);

    bool IsRunning() const { return m_bRunning.load(); }
    // The id of the pending refresh timeout, -1 for none.
    std::int32_t PendingTimeoutId() const { return m_nTimeoutId.load(); }

protected:
    // Sets running and arms the first refresh timeout with the given timer
    // (null: the process-wide one).
    void Start(CTimeout* timer = nullptr);
    // Clears running and cancels a pending refresh timeout.
    void Stop();
    // Arms the next refresh (500 ms) while running, then reads the time once.
    void TimedOut(std::int32_t messageId, std::int32_t timeoutId, CValue* payload) override;

private:
    friend void Impl::StartMicroClock();
    friend void Impl::StopMicroClock();

    void Update();  // synchronises with the system clock; lock held

    std::shared_ptr<Impl::IClockSource> m_pSource;
    std::uint64_t m_nFrequency;
    double m_dMsPerTick;
    std::uint64_t m_nReference = 0;
    std::atomic<bool> m_bRunning{false};
    std::atomic<std::int32_t> m_nTimeoutId{-1};
    std::atomic<CTimeout*> m_pTimer{nullptr};
    CTime m_time;
    std::int64_t m_nLastSeconds = 0;
    int m_nLastMilliseconds = 0;
    std::mutex m_lock;
};

}  // namespace TELV
