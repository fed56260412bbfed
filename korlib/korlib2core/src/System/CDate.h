// A calendar date with Gregorian month lengths.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "korlib2core/System/CString.h"
#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

class CLogger;

// Day, month and year, and a flag that asks for MakeValid(true) after every
// change of day or month (years never normalise: 29 February stays 29 February
// when a year is added).
//
// Forms: vector [year, month, day]; packed 32-bit (year << 16 | month << 8 |
// day); packed 16-bit ((year - 2000) << 9 | month << 5 | day, years 2000..2127);
// text "2016.02.03" with the separator '.'.
class CDate : public IVectorizable {
public:
    struct COstreamOperator {
        const CDate* pDate;
        char cSeparator;
    };

    // Month lengths of a common year, indexed by month (entry 0 is 0).
    static const int m_monthdays[13];

    // Today's local date when now, else 0.0.0.
    explicit CDate(bool now = false, bool autoValidate = true);
    // The values as they are, not normalised.
    CDate(int day, int month, int year, bool autoValidate = true);
    // From the 32-bit packed form; auto-validate on, then MakeValid(true).
    explicit CDate(unsigned int packed);
    // All fields 0, auto-validate on, then FromString.
    explicit CDate(const char* text);
    // From the vector form; MakeValid(true) when autoValidate.
    CDate(const CValueVector* vector, bool autoValidate);
    CDate(const CDate& other) = default;
    CDate& operator=(const CDate& other) = default;
    ~CDate() override;

    int Day() const { return m_nDay; }
    int Month() const { return m_nMonth; }
    int Year() const { return m_nYear; }
    void Day(unsigned int day);
    void Month(unsigned int month);
    void Year(unsigned int year);
    bool AutoValidate() const { return m_bAutoValidate; }
    void AutoValidate(bool on) { m_bAutoValidate = on; }

    CDate& AddDays(int n);
    CDate& SubtractDays(int n);
    CDate& AddMonths(int n);
    CDate& SubtractMonths(int n);
    CDate& AddYears(int n);
    CDate& SubtractYears(int n);

    // Field-wise difference, always followed by MakeValid(true).
    CDate operator-(const CDate& other) const;
    // Field-wise difference; MakeValid(true) only with auto-validate.
    CDate& operator-=(const CDate& other);

    bool operator==(const CDate& other) const;
    bool operator!=(const CDate& other) const { return !(*this == other); }
    bool operator<(const CDate& other) const;
    bool operator>(const CDate& other) const;
    bool operator<=(const CDate& other) const;

    // carry true: months and days are carried into years and months;
    // carry false: the month is taken modulo 12 and the day clamped.
    CDate& MakeValid(bool carry = true);
    CDate& SetCurrentDate();

    unsigned int ToDword() const;
    CDate& FromDword(unsigned int packed);
    // CExNoData "Year '%1' is invalid! (Can only check between 2000 and 2127.)".
    unsigned short ToWord() const;
    CDate& FromWord(unsigned short packed);

    CString ToString(char separator = '.') const;
    // "YYYY.MM.DD" when the third character is a digit, else "DD.MM.YYYY".
    CDate& FromString(const char* text);
    COstreamOperator ToStream(char separator = '.') const { return COstreamOperator{this, separator}; }

    CValueVector* Vectorize() const override;
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

    // Length of a month of a year (February 29 in leap years).
    static int MaxMonthdaysHelper(int month, int year);
    static bool IsLeapYear(int year);

private:
    void AutoValid() {
        if (m_bAutoValidate) MakeValid(true);
    }

    std::int32_t m_nDay = 0;
    std::int32_t m_nMonth = 0;
    std::int32_t m_nYear = 0;
    bool m_bAutoValidate = true;
};

std::ostream& operator<<(std::ostream& os, const CDate::COstreamOperator& op);
// The same text, passed to the logger's operator<<(const char*).
CLogger& operator<<(CLogger& logger, const CDate::COstreamOperator& op);

}  // namespace TELV
