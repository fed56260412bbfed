/*
 * Keeps day, month and year as three plain integers and converts them to and from packed words,
 * text and a vector. Changes to day or month are stored first and may leave the calendar range;
 * AutoValid then runs MakeValid(true) if the flag is on. MakeValid does all the carrying, with
 * MaxMonthdaysHelper supplying the month lengths. With the flag off, the fields stay as set until
 * MakeValid is called.
 */
#include "korlib2core/System/CDate.h"

#include <cstdio>
#include <ctime>
#include <ostream>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CLogger.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

const int CDate::m_monthdays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool CDate::IsLeapYear(int year) { return (year % 400 == 0) || (year % 4 == 0 && year % 100 != 0); }

int CDate::MaxMonthdaysHelper(int month, int year) {
    // A month out of range has length 0, so MakeValid brings the month into 1..12 before it asks.
    if (month < 1 || month > 12) return 0;
    if (month == 2 && IsLeapYear(year)) return 29;
    return m_monthdays[month];
}

namespace {

void LocalToday(int& day, int& month, int& year) {
    std::time_t t = std::time(nullptr);
    std::tm tmv{};
    localtime_r(&t, &tmv);
    day = tmv.tm_mday;
    month = tmv.tm_mon + 1;
    year = tmv.tm_year + 1900;
}

}  // namespace

CDate::CDate(bool now, bool autoValidate) : m_bAutoValidate(autoValidate) {
    // Without now the fields stay 0.0.0, as nothing normalises here. The first validated change
    // carries from there: MakeValid(true) on 0.0.0 gives 30 November of year -1.
    if (now) LocalToday(m_nDay, m_nMonth, m_nYear);
}

CDate::CDate(int day, int month, int year, bool autoValidate)
    : m_nDay(day), m_nMonth(month), m_nYear(year), m_bAutoValidate(autoValidate) {}

CDate::CDate(unsigned int packed) : m_bAutoValidate(true) {
    m_nDay = static_cast<std::int32_t>(packed & 0xFFu);
    m_nMonth = static_cast<std::int32_t>((packed >> 8) & 0xFFu);
    m_nYear = static_cast<std::int32_t>(packed >> 16);
    MakeValid(true);
}

CDate::CDate(const char* text) : m_bAutoValidate(true) { FromString(text); }

CDate::CDate(const CValueVector* vector, bool autoValidate) : m_bAutoValidate(false) {
    // The flag is still off, so Devectorize stores the raw values and the carry runs once, below.
    Devectorize(vector);
    m_bAutoValidate = autoValidate;
    if (autoValidate) MakeValid(true);
}

CDate::~CDate() = default;

void CDate::Day(unsigned int day) {
    // The day is checked against the month held at this moment, so the order of the setters
    // matters: Day(31) on 2016.02.01 gives 2016.03.02.
    m_nDay = static_cast<std::int32_t>(day);
    AutoValid();
}

void CDate::Month(unsigned int month) {
    m_nMonth = static_cast<std::int32_t>(month);
    AutoValid();
}

void CDate::Year(unsigned int year) { m_nYear = static_cast<std::int32_t>(year); }

CDate& CDate::AddDays(int n) {
    m_nDay += n;
    AutoValid();
    return *this;
}

CDate& CDate::SubtractDays(int n) {
    m_nDay -= n;
    AutoValid();
    return *this;
}

CDate& CDate::AddMonths(int n) {
    // The day is kept and then carried: 31 January 2016 plus one month is 31 February, which
    // becomes 2 March.
    m_nMonth += n;
    AutoValid();
    return *this;
}

CDate& CDate::SubtractMonths(int n) {
    m_nMonth -= n;
    AutoValid();
    return *this;
}

CDate& CDate::AddYears(int n) {
    m_nYear += n;
    return *this;
}

CDate& CDate::SubtractYears(int n) {
    m_nYear -= n;
    return *this;
}

CDate CDate::operator-(const CDate& other) const {
    // The result holds differences, not a day count: 2016.05.10 minus 2015.02.15 is 1 year, 3
    // months and -5 days; the borrow adds the 28 days of February in year 1 and leaves 0001.02.23.
    CDate r(*this);
    r.m_nDay -= other.m_nDay;
    r.m_nMonth -= other.m_nMonth;
    r.m_nYear -= other.m_nYear;
    r.MakeValid(true);
    return r;
}

CDate& CDate::operator-=(const CDate& other) {
    m_nDay -= other.m_nDay;
    m_nMonth -= other.m_nMonth;
    m_nYear -= other.m_nYear;
    AutoValid();
    return *this;
}

bool CDate::operator==(const CDate& other) const {
    return m_nDay == other.m_nDay && m_nMonth == other.m_nMonth && m_nYear == other.m_nYear;
}

bool CDate::operator<(const CDate& other) const {
    if (m_nYear != other.m_nYear) return m_nYear < other.m_nYear;
    if (m_nMonth != other.m_nMonth) return m_nMonth < other.m_nMonth;
    return m_nDay < other.m_nDay;
}

bool CDate::operator>(const CDate& other) const { return other < *this; }

bool CDate::operator<=(const CDate& other) const { return !(other < *this); }

CDate& CDate::MakeValid(bool carry) {
    if (carry) {
        // Months come first, because the day loops look up lengths by month.
        while (m_nMonth < 1) {
            m_nMonth += 12;
            --m_nYear;
        }
        while (m_nMonth > 12) {
            m_nMonth -= 12;
            ++m_nYear;
        }
        while (m_nDay < 1) {
            // Borrows the length of the preceding month: day 0 of March 2016 becomes 29 February.
            if (--m_nMonth < 1) {
                m_nMonth = 12;
                --m_nYear;
            }
            m_nDay += MaxMonthdaysHelper(m_nMonth, m_nYear);
        }
        // The length is looked up anew after each carry, since month and year have moved on.
        for (int len = MaxMonthdaysHelper(m_nMonth, m_nYear); m_nDay > len; len = MaxMonthdaysHelper(m_nMonth, m_nYear)) {
            m_nDay -= len;
            if (++m_nMonth > 12) {
                m_nMonth = 1;
                ++m_nYear;
            }
        }
    } else {
        // The remainder keeps the sign of the month, hence the correction: -1 becomes 11, while 0
        // and 12 both end as 12. The year is left alone, so month 14 is February of the same year.
        int m = m_nMonth % 12;
        if (m < 0) m += 12;
        m_nMonth = (m == 0) ? 12 : m;
        const int len = MaxMonthdaysHelper(m_nMonth, m_nYear);
        if (m_nDay < 1) m_nDay = 1;
        else if (m_nDay > len) m_nDay = len;
    }
    return *this;
}

CDate& CDate::SetCurrentDate() {
    LocalToday(m_nDay, m_nMonth, m_nYear);
    AutoValid();
    return *this;
}

unsigned int CDate::ToDword() const {
    return (static_cast<unsigned int>(m_nYear & 0xFFFF) << 16) | ((static_cast<unsigned int>(m_nMonth) & 0xFFu) << 8) |
           (static_cast<unsigned int>(m_nDay) & 0xFFu);
}

CDate& CDate::FromDword(unsigned int packed) {
    m_nDay = static_cast<std::int32_t>(packed & 0xFFu);
    m_nMonth = static_cast<std::int32_t>((packed >> 8) & 0xFFu);
    m_nYear = static_cast<std::int32_t>(packed >> 16);
    AutoValid();
    return *this;
}

unsigned short CDate::ToWord() const {
    if (m_nYear < 2000 || m_nYear > 2127)
        throw CExNoData(TELV_EXLOC0("TELV::CDate::ToWord"),
                        CString("Year '%1' is invalid! (Can only check between 2000 and 2127.)").Arg(m_nYear));
    // The year offset has 7 bits, hence the range of 128 years. 2016.02.03 gives 16 * 512 + 2 * 32
    // + 3 = 8259.
    return static_cast<unsigned short>(((m_nYear - 2000) << 9) | ((m_nMonth & 0xF) << 5) | (m_nDay & 0x1F));
}

CDate& CDate::FromWord(unsigned short packed) {
    m_nDay = packed & 0x1F;
    m_nMonth = (packed >> 5) & 0xF;
    m_nYear = 2000 + (packed >> 9);
    AutoValid();
    return *this;
}

CString CDate::ToString(char separator) const {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d", m_nYear, separator, m_nMonth, separator, m_nDay);
    return CString(buf);
}

CDate& CDate::FromString(const char* text) {
    if (!text) text = "";
    // Fields that sscanf does not reach keep their present values: from "2016-02-03" only the year
    // is taken, as the format expects dots.
    int d = m_nDay, m = m_nMonth, y = m_nYear;
    const bool yearFirst = text[0] && text[1] && text[2] >= '0' && text[2] <= '9';
    if (yearFirst)
        std::sscanf(text, "%04d.%02d.%02d", &y, &m, &d);
    else
        std::sscanf(text, "%02d.%02d.%04d", &d, &m, &y);
    m_nDay = d;
    m_nMonth = m;
    m_nYear = y;
    AutoValid();
    return *this;
}

CValueVector* CDate::Vectorize() const {
    CValueVector* v = new CValueVector;
    v->PushBack(new CValueLong(m_nYear));
    v->PushBack(new CValueLong(m_nMonth));
    v->PushBack(new CValueLong(m_nDay));
    return v;
}

void CDate::Devectorize(const CValueVector* vector) {
    // All three entries are read before a field changes, so an exception from a read leaves the
    // date as it was.
    const std::int32_t y = vector->Entry(0, true)->Long();
    const std::int32_t m = vector->Entry(1, true)->Long();
    const std::int32_t d = vector->Entry(2, true)->Long();
    m_nYear = y;
    m_nMonth = m;
    m_nDay = d;
    AutoValid();
}

std::ostream& operator<<(std::ostream& os, const CDate::COstreamOperator& op) {
    return os << op.pDate->ToString(op.cSeparator).Str();
}

CLogger& operator<<(CLogger& logger, const CDate::COstreamOperator& op) {
    return logger << op.pDate->ToString(op.cSeparator).Str();
}

}  // namespace TELV
