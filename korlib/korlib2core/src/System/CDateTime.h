// A date together with a time of day, and the system clock in seconds.
#pragma once

#include <cstdint>

#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

// The date always validates itself; hour overflows of the time are carried
// into the date (MakeValid). Vector form: [date vector, time vector].
class CDateTime : public IVectorizable {
public:
    // The current date and time when now, else 0.0.0 and 00:00:00.000.
    explicit CDateTime(bool now = true);
    CDateTime(const CDate& date, const CTime& time);
    CDateTime(const CDateTime& other);
    // Copies date and time, then MakeValid.
    CDateTime& operator=(const CDateTime& other);
    ~CDateTime() override;

    CDate& Date() { return m_date; }
    const CDate& Date() const { return m_date; }
    CTime& Time() { return m_time; }
    const CTime& Time() const { return m_time; }

    CDateTime& AddHours(int n);
    CDateTime& SubtractHours(int n);
    CDateTime& AddMinutes(int n);
    CDateTime& SubtractMinutes(int n);
    CDateTime& AddSeconds(int n);
    CDateTime& SubtractSeconds(int n);
    CDateTime& AddMilliseconds(int n);
    CDateTime& SubtractMilliseconds(int n);

    // The time from the micro clock, then the date from the system calendar.
    CDateTime& SetCurrentTime();
    // Hours into 0..23, whole days carried into the date.
    CDateTime& MakeValid();

    CDateTime operator-(const CDateTime& other) const;
    CDateTime& operator-=(const CDateTime& other);
    bool operator==(const CDateTime& other) const;
    bool operator!=(const CDateTime& other) const { return !(*this == other); }
    bool operator<(const CDateTime& other) const;
    bool operator>(const CDateTime& other) const;

    // "2016-02-03T19-00-48" followed by the offset of the local standard time
    // zone: with the bias B = UTC - local standard time in minutes, "-hh:00"
    // with the hours of -B when B is negative, else "+hh:00" with the hours of B
    // (so Central European time gives "-01:00"). Daylight saving is ignored.
    CString ToUtc() const;

    CValueVector* Vectorize() const override;
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

private:
    CDate m_date;
    CTime m_time;
};

// The system clock as whole seconds since 1 January 1970 UTC.
std::uint64_t GetSystemSeconds();

namespace Impl {
// The bias of the local standard time zone in minutes (UTC minus local
// standard time, positive west of Greenwich), as ToUtc uses it.
int LocalStandardBiasMinutes();
}  // namespace Impl

}  // namespace TELV
