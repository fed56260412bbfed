// A time of day with millisecond resolution that also serves as a signed duration.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "korlib2core/System/CString.h"
#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

class CDate;
class CLogger;

// Hours, minutes, seconds and milliseconds held separately. The unit arithmetic
// carries milliseconds into seconds, seconds into minutes and minutes into hours,
// but never wraps the hours: 23:59:59.999 plus 1 ms is 24:00:00.000, and
// 00:00:00.000 minus 1 ms is -1:59:59.999. MakeValid brings the hours into 0..23
// and carries whole days into a date.
//
// Vector form: four longs [hours, minutes, seconds, milliseconds].
// Packed form: milliseconds in bits 0-9, seconds 10-15, minutes 16-21, hours 22-31.
class CTime : public IVectorizable {
public:
    // Objects that exist only to be streamed (ToStream, ToStreamNoMs).
    struct COstreamOperator {
        const CTime* pTime;
        char cSeparator;
        char cMsSeparator;
    };
    struct COstreamOperatorNoMs {
        const CTime* pTime;
        char cSeparator;
    };

    // The current time of day (micro clock) when now is true, else 00:00:00.000.
    explicit CTime(bool now = false);
    // The four values as they are (truncated to 32 bits), not normalised.
    CTime(std::uint64_t hours, std::uint64_t minutes, std::uint64_t seconds, std::uint64_t milliseconds);
    // From the packed form (normalised).
    explicit CTime(unsigned int packed);
    // From the vector form (normalised).
    explicit CTime(const CValueVector* vector);
    CTime(const CTime& other) = default;
    CTime& operator=(const CTime& other) = default;
    ~CTime() override;

    int Hour() const { return m_nHours; }
    int Hours() const { return m_nHours; }
    int Minute() const { return m_nMinutes; }
    int Minutes() const { return m_nMinutes; }
    int Second() const { return m_nSeconds; }
    int Seconds() const { return m_nSeconds; }
    int Millisecond() const { return m_nMilliseconds; }
    int Milliseconds() const { return m_nMilliseconds; }
    void Hour(int v) { m_nHours = v; }
    void Hours(int v) { m_nHours = v; }
    void Minute(int v) { m_nMinutes = v; }
    void Minutes(int v) { m_nMinutes = v; }
    void Second(int v) { m_nSeconds = v; }
    void Seconds(int v) { m_nSeconds = v; }
    void Millisecond(int v) { m_nMilliseconds = v; }
    void Milliseconds(int v) { m_nMilliseconds = v; }

    CTime& AddMilliseconds(int n);
    CTime& SubtractMilliseconds(int n);
    CTime& AddSeconds(int n);
    CTime& SubtractSeconds(int n);
    CTime& AddMinutes(int n);
    CTime& SubtractMinutes(int n);
    // Hours only; nothing is normalised.
    CTime& AddHours(int n);
    CTime& SubtractHours(int n);

    CTime operator+(const CTime& other) const;
    CTime& operator+=(const CTime& other);
    CTime operator-(const CTime& other) const;
    CTime& operator-=(const CTime& other);

    bool operator==(const CTime& other) const;
    bool operator!=(const CTime& other) const { return !(*this == other); }
    // Lexicographic on hours, minutes, seconds, milliseconds.
    bool operator<(const CTime& other) const;
    bool operator>(const CTime& other) const;

    // Normalises, then brings the hours into 0..23 and adds the whole days
    // carried (negative for a borrow) to the date when it is not null.
    CTime& MakeValid(CDate* date);
    // Copies the micro clock's current time of day.
    CTime& SetCurrentTime();

    std::int32_t ToMilliseconds() const;
    std::int32_t ToSeconds() const;
    std::int32_t ToMinutes() const;
    unsigned int ToDword() const;
    CTime& FromDword(unsigned int packed);

    // "09:05:03.007" with ':' and '.'.
    CString ToString(char separator = ':', char msSeparator = '.') const;
    // "09:05:03" with ':'.
    CString ToStringNoMsecs(char separator = ':') const;
    // Reads "%02d:%02d:%02d.%03d"; fields that cannot be read keep their values.
    CTime& FromString(const char* text);
    COstreamOperator ToStream(char separator = ':', char msSeparator = '.') const {
        return COstreamOperator{this, separator, msSeparator};
    }
    COstreamOperatorNoMs ToStreamNoMs(char separator = ':') const {
        return COstreamOperatorNoMs{this, separator};
    }

    // Both ends excluded. With wrapAround and start > end the interval passes
    // midnight: true when this > start or this < end. Otherwise start < this < end.
    bool LiesWithinInterval(const CTime& start, const CTime& end, bool wrapAround) const;

    CValueVector* Vectorize() const override;
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

protected:
    // Milliseconds into 0..999, seconds and minutes into 0..59 by floor division,
    // each carrying into the next unit; the hours stay as they are.
    void WrapBounds();

private:
    std::int32_t m_nHours = 0;
    std::int32_t m_nMinutes = 0;
    std::int32_t m_nSeconds = 0;
    std::int32_t m_nMilliseconds = 0;
};

std::ostream& operator<<(std::ostream& os, const CTime::COstreamOperator& op);
std::ostream& operator<<(std::ostream& os, const CTime::COstreamOperatorNoMs& op);
// The same texts, passed to the logger's operator<<(const char*).
CLogger& operator<<(CLogger& logger, const CTime::COstreamOperator& op);
CLogger& operator<<(CLogger& logger, const CTime::COstreamOperatorNoMs& op);

}  // namespace TELV
