// Formatting of a date and a time with the strftime conversion specifiers.
#pragma once

#include <iosfwd>

#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/CTime.h"

namespace TELV {

class CDateTime;

// Holds a format, a time and a date. The day of the week and of the year are
// computed from the date itself (Gregorian rule), not by the C library.
class CStrftime {
public:
    // Cumulative month lengths of a common year up to the end of January .. November.
    static const int m_SumMonthdays[11];

    // The format with the current time and today's date.
    explicit CStrftime(const char* format);
    CStrftime(const char* format, const CTime& time, const CDate& date);
    CStrftime(const CStrftime& other) = default;
    CStrftime& operator=(const CStrftime& other) = default;

    // Normalises the stored time (hours into 0..23, no carry into the date) and
    // date, then formats; at most 127 characters, an empty text when the result
    // does not fit.
    CString ToString() const;
    CString ToString(const CTime& time, const CDate& date);
    CString ToString(const CDateTime& dateTime);

    const CString& Format() const { return m_format; }
    const CTime& Time() const { return m_time; }
    const CDate& Date() const { return m_date; }

    // 0 for Sunday.
    static int WeekDay(int day, int month, int year);
    // 0 for 1 January.
    static int YearDay(int day, int month, int year);

private:
    CString m_format;
    // Normalised by ToString, which is logically const.
    mutable CTime m_time;
    mutable CDate m_date;
};

std::ostream& operator<<(std::ostream& os, const CStrftime& f);

}  // namespace TELV
