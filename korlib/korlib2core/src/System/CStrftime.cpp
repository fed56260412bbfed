#include "korlib2core/System/CStrftime.h"

#include <ctime>
#include <ostream>

#include "korlib2core/System/CDateTime.h"

namespace TELV {

const int CStrftime::m_SumMonthdays[11] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

CStrftime::CStrftime(const char* format) : m_format(format), m_time(true), m_date(true, true) {}

CStrftime::CStrftime(const char* format, const CTime& time, const CDate& date)
    : m_format(format), m_time(time), m_date(date) {}

int CStrftime::WeekDay(int day, int month, int year) {
    const int a = year - (14 - month) / 12;
    const int m = month + 12 * ((14 - month) / 12) - 2;
    int w = (day + a + a / 4 - a / 100 + a / 400 + 31 * m / 12) % 7;
    if (w < 0) w += 7;
    return w;
}

int CStrftime::YearDay(int day, int month, int year) {
    int yday = day - 1;
    if (month >= 2 && month <= 12) yday += m_SumMonthdays[month - 2];
    if (month > 2 && CDate::IsLeapYear(year)) ++yday;
    return yday;
}

CString CStrftime::ToString() const {
    m_time.MakeValid(nullptr);
    m_date.MakeValid(true);

    std::tm t{};
    t.tm_sec = m_time.Second();
    t.tm_min = m_time.Minute();
    t.tm_hour = m_time.Hour();
    t.tm_mday = m_date.Day();
    t.tm_mon = m_date.Month() - 1;
    t.tm_year = m_date.Year() - 1900;
    t.tm_wday = WeekDay(m_date.Day(), m_date.Month(), m_date.Year());
    t.tm_yday = YearDay(m_date.Day(), m_date.Month(), m_date.Year());
    t.tm_isdst = 0;

    char buf[128];
    const size_t n = std::strftime(buf, sizeof buf, m_format.Str(), &t);
    if (n == 0) return CString("");
    return CString(buf, n);
}

CString CStrftime::ToString(const CTime& time, const CDate& date) {
    m_time = time;
    m_date = date;
    return ToString();
}

CString CStrftime::ToString(const CDateTime& dateTime) { return ToString(dateTime.Time(), dateTime.Date()); }

std::ostream& operator<<(std::ostream& os, const CStrftime& f) { return os << f.ToString().Str(); }

}  // namespace TELV
