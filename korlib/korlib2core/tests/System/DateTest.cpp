// Dates, date-times, strftime formatting and the system clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CDateTime.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStrftime.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/TestUtil.h"

namespace datetest {

using namespace TELV;

namespace {

// Compares the stored fields as they are, in the order day, month, year, so it can also check
// dates that do not exist, such as 32.12.2015.
void ExpectDate(const CDate& d, int day, int month, int year) {
    EXPECT_EQ(d.Day(), day);
    EXPECT_EQ(d.Month(), month);
    EXPECT_EQ(d.Year(), year);
}

}  // namespace

TEST(DateTest, MonthLengthsAndLeapYears) {
    struct Case {
        int year;
        bool leap;
    } cases[] = {{1900, false}, {2000, true}, {2016, true}, {2015, false}, {2100, false}, {2400, true}, {1996, true}};
    // A century year is a leap year only if 400 divides it: 1900 and 2100 are not, 2000 and 2400
    // are.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(CDate::IsLeapYear(c.year), c.leap);
        EXPECT_EQ(CDate::MaxMonthdaysHelper(2, c.year), c.leap ? 29 : 28);
    }
    const int common[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(CDate::MaxMonthdaysHelper(m, 2015), common[m - 1]);
    // Months index the table from 1; slot 0 belongs to no month and holds 0.
    EXPECT_EQ(CDate::m_monthdays[0], 0);
}

// With carry, surplus days and months move into the next field: day 400 of January 2016 is 400 -
// 366 = day 34 of January 2017, so 3 February 2017. Without carry the day is clamped to its month,
// while the month is brought into 1 to 12 and the year is left alone: month 13 gives 1, month 24
// gives 12 and month -1 gives 11, all still in 2016.
TEST(DateTest, MakeValidByCarryAndByClamp) {
    struct Case {
        int day, month, year;
        bool carry;
        int eDay, eMonth, eYear;
    } cases[] = {
        {32, 1, 2016, true, 1, 2, 2016},     {0, 3, 2016, true, 29, 2, 2016},   {0, 3, 2015, true, 28, 2, 2015},
        {1, 13, 2015, true, 1, 1, 2016},     {1, 0, 2016, true, 1, 12, 2015},   {0, 1, 2016, true, 31, 12, 2015},
        {32, 12, 2015, true, 1, 1, 2016},    {31, 2, 2016, true, 2, 3, 2016},   {400, 1, 2016, true, 3, 2, 2017},
        {-30, 1, 2016, true, 1, 12, 2015},   {1, -11, 2016, true, 1, 1, 2015},  {31, 4, 2016, false, 30, 4, 2016},
        {1, 13, 2016, false, 1, 1, 2016},    {0, 5, 2016, false, 1, 5, 2016},   {30, 2, 2016, false, 29, 2, 2016},
        {5, 24, 2016, false, 5, 12, 2016},   {5, -1, 2016, false, 5, 11, 2016},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.day << "." << c.month << "." << c.year << " carry " << c.carry);
        // The false flag keeps the constructor from normalising, so the out-of-range fields reach
        // MakeValid unchanged.
        CDate d(c.day, c.month, c.year, false);
        d.MakeValid(c.carry);
        ExpectDate(d, c.eDay, c.eMonth, c.eYear);
    }
}

TEST(DateTest, ArithmeticFollowsTheAutoValidateFlag) {
    CDate a(31, 12, 2015, true);
    a.AddDays(1);
    ExpectDate(a, 1, 1, 2016);

    CDate b(31, 1, 2016, true);
    b.AddMonths(1);  // 31 February 2016 carried into March
    ExpectDate(b, 2, 3, 2016);

    // Without the flag, arithmetic leaves the raw sum in the field. Day 32 stays until MakeValid
    // is called, and no information is lost in between.
    CDate c(31, 12, 2015, false);
    c.AddDays(1);
    ExpectDate(c, 32, 12, 2015);
    c.MakeValid(true);
    ExpectDate(c, 1, 1, 2016);

    CDate d(29, 2, 2016, true);
    d.AddYears(1);  // years never normalise
    ExpectDate(d, 29, 2, 2017);
    d.SubtractYears(2);
    ExpectDate(d, 29, 2, 2015);

    CDate e(1, 3, 2016, true);
    e.SubtractDays(1);
    ExpectDate(e, 29, 2, 2016);
    // Month 2 - 14 = -12. Month 0 is December 2015, so -12 is December 2014; day 29 exists there
    // and stays.
    e.SubtractMonths(14);
    ExpectDate(e, 29, 12, 2014);

    CDate f(10, 5, 2016, true);
    // The setters follow the flag as well: day 40 of May less its 31 days is 9 June, and month 13
    // below becomes January of the next year.
    f.Day(40);
    ExpectDate(f, 9, 6, 2016);
    f.Month(13);
    ExpectDate(f, 9, 1, 2017);
    f.Year(1999);
    ExpectDate(f, 9, 1, 1999);
}

TEST(DateTest, DifferencesAndComparisons) {
    const CDate feb3(3, 2, 2016, true);
    EXPECT_TRUE(feb3 <= feb3);
    EXPECT_FALSE(feb3 < feb3);
    EXPECT_FALSE(feb3 > feb3);
    EXPECT_TRUE(CDate(2, 2, 2016, true) < feb3);
    EXPECT_TRUE(CDate(1, 3, 2015, true) < feb3);
    EXPECT_TRUE(CDate(1, 1, 2017, true) > feb3);
    EXPECT_TRUE(feb3 != CDate(3, 2, 2015, true));
    EXPECT_TRUE(feb3 == CDate(3, 2, 2016, false));  // the flag is not compared

    // Field-wise difference, always normalised.
    ExpectDate(CDate(10, 5, 2016, true) - CDate(3, 2, 2015, true), 7, 3, 1);
    // Day 0 of month 1 in year 0 is 31 December of year -1, so day -2 is the 29th.
    ExpectDate(CDate(3, 2, 2016, true) - CDate(5, 1, 2016, true), 29, 12, -1);  // day -2 month 1 year 0

    CDate g(10, 5, 2016, false);
    // Each field is subtracted on its own: 10 - 20 = -10, 5 - 1 = 4, 2016 - 0 = 2016. The
    // left-hand date's flag decides whether the result is normalised.
    g -= CDate(20, 1, 0, false);
    ExpectDate(g, -10, 4, 2016);  // no auto-validate: not normalised
}

TEST(DateTest, PackedForms) {
    const CDate d(3, 2, 2016, true);
    EXPECT_EQ(d.ToDword(), 132121091u);
    EXPECT_EQ(d.ToDword(), 2016u * 65536u + 2u * 256u + 3u);
    // The 16-bit form holds the years since 2000 above 4 bits of month and 5 bits of day: 16 * 512
    // + 2 * 32 + 3 = 8259. Seven bits remain for the year, hence the range 2000 to 2127.
    EXPECT_EQ(d.ToWord(), 8259);
    ExpectDate(CDate(132121091u), 3, 2, 2016);
    CDate w;
    w.FromWord(8259);
    ExpectDate(w, 3, 2, 2016);
    CDate x;
    x.FromDword(d.ToDword());
    EXPECT_TRUE(x == d);

    // Every representable year of the 16-bit form round-trips; the ends are refused.
    for (int year : {2000, 2001, 2099, 2127}) {
        CDate y(31, 12, year, true), back;
        back.FromWord(y.ToWord());
        EXPECT_TRUE(back == y) << year;
    }
    for (int year : {1999, 2128}) {
        CDate y(1, 1, year, true);
        try {
            // Must throw; the failure on the next line is reached only if it returns.
            y.ToWord();
            ADD_FAILURE() << "no exception for " << year;
        } catch (const CExNoData& e) {
            EXPECT_STREQ(e.what(),
                         (std::string("Year '") + std::to_string(year) +
                          "' is invalid! (Can only check between 2000 and 2127.)").c_str());
        }
        // A refused conversion leaves the date itself unchanged.
        ExpectDate(y, 1, 1, year);
    }
}

TEST(DateTest, TextForms) {
    const CDate d(3, 2, 2016, true);
    EXPECT_EQ(d.ToString('.'), CString("2016.02.03"));
    EXPECT_EQ(d.ToString('-'), CString("2016-02-03"));
    // The year is padded to four digits, so texts of dates in years 0 to 9999 sort in calendar
    // order.
    EXPECT_EQ(CDate(1, 1, 5, false).ToString('/'), CString("0005/01/01"));
    std::ostringstream os;
    os << d.ToStream('.');
    EXPECT_EQ(os.str(), "2016.02.03");

    struct Case {
        const char* text;
        int day, month, year;
    } cases[] = {
        {"2016.02.03", 3, 2, 2016},
        {"03.02.2016", 3, 2, 2016},
        // The third character '2' is a digit: "%04d.%02d.%02d" reads year 3,
        // month 2 and the two digits "20" as the day.
        {"3.2.2016", 20, 2, 3},
        {"2016.13.01", 1, 1, 2017},    // normalised after reading
        // Nothing read: the date 0.0.0 is normalised (month 0 is December of
        // the year before, day 0 the last day of November).
        {"", 30, 11, -1},
        {"ab", 30, 11, -1},
        {"31.04.2016", 1, 5, 2016},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The reader picks the field order from the text: "03.02.2016" has a separator as its
        // third character and is read day first, "2016.02.03" has a digit there and is read year
        // first. Values out of range are then carried, so 31.04.2016 becomes 1 May.
        const CDate r(c.text);
        ExpectDate(r, c.day, c.month, c.year);
    }
}

TEST(DateTest, VectorForm) {
    const CDate d(3, 2, 2016, true);
    CValueVector* v = d.Vectorize();
    ASSERT_EQ(v->Size(), 3u);
    // The entries run year, month, day, the reverse of the constructor's argument order.
    EXPECT_EQ(v->Entry(0, true)->Long(), 2016);
    EXPECT_EQ(v->Entry(1, true)->Long(), 2);
    EXPECT_EQ(v->Entry(2, true)->Long(), 3);
    EXPECT_TRUE(CDate(v, true) == d);
    v->SetEntry(2, new CValueLong(30));
    // The flag passed with the vector decides what happens to 30 February 2016: true carries it to
    // 1 March, as that February has 29 days, and false keeps it.
    ExpectDate(CDate(v, true), 1, 3, 2016);
    ExpectDate(CDate(v, false), 30, 2, 2016);
    delete v;
    CValueVector empty;
    CDate e;
    EXPECT_THROW(e.Devectorize(&empty), CExNoData);
}

TEST(DateTest, TodayIsTheLocalCalendarDate) {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    const CDate today(true, true);
    // The clock is read twice, once here and once by CDate. If midnight falls between the readings
    // the two days differ, and the test is skipped instead of failing.
    if (today.Day() != local.tm_mday) GTEST_SKIP() << "the date changed during the test";
    // The C library counts months from 0 and years from 1900, hence the two corrections.
    ExpectDate(today, local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    CDate s(1, 1, 2000, true);
    s.SetCurrentDate();
    EXPECT_TRUE(s == today);
}

TEST(DateTimeTest, HoursCarryIntoTheDate) {
    CDateTime dt(false);
    dt.Date() = CDate(31, 12, 2015, true);
    dt.Time() = CTime(23u, 30u, 0u, 0u);
    // 23:30 plus 45 minutes is 24:15, which leaves 00:15 and carries one day, here across the year
    // end as well.
    dt.AddMinutes(45);
    ExpectDate(dt.Date(), 1, 1, 2016);
    EXPECT_EQ(dt.Time().ToString(), CString("00:15:00.000"));

    dt.SubtractHours(1);
    ExpectDate(dt.Date(), 31, 12, 2015);
    EXPECT_EQ(dt.Time().ToString(), CString("23:15:00.000"));

    // 45 * 60 * 1000 ms is 45 minutes, so 23:15 lands exactly on 24:00, which must turn into 00:00
    // of the next day.
    dt.AddMilliseconds(45 * 60 * 1000);
    EXPECT_EQ(dt.Time().ToString(), CString("00:00:00.000"));
    ExpectDate(dt.Date(), 1, 1, 2016);
    dt.SubtractSeconds(1);
    EXPECT_EQ(dt.Time().ToString(), CString("23:59:59.000"));
    ExpectDate(dt.Date(), 31, 12, 2015);

    // Assignment normalises; copying does not.
    CDateTime raw(false);
    raw.Date() = CDate(28, 2, 2016, true);
    raw.Time() = CTime(26u, 0u, 0u, 0u);
    CDateTime copy(raw);
    EXPECT_EQ(copy.Time().Hour(), 26);
    CDateTime assigned(false);
    // 26:00 on 28 February becomes 02:00 on the 29th, since 2016 is a leap year. The copy above
    // still reads hour 26.
    assigned = raw;
    EXPECT_EQ(assigned.Time().Hour(), 2);
    ExpectDate(assigned.Date(), 29, 2, 2016);
}

TEST(DateTimeTest, ComparisonsAndVectorForm) {
    CDateTime a(false), b(false);
    a.Date() = CDate(3, 2, 2016, true);
    a.Time() = CTime(19u, 0u, 48u, 0u);
    b.Date() = CDate(4, 2, 2016, true);
    b.Time() = CTime(1u, 0u, 0u, 0u);
    // The date decides before the time: a has the later clock time, 19:00:48 against 01:00, but
    // the earlier day.
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_FALSE(a == b);

    CValueVector* v = a.Vectorize();
    ASSERT_EQ(v->Size(), 2u);
    // The vector form is nested: entry 0 is the date's own vector of three, entry 1 the time's
    // vector of four.
    EXPECT_EQ(v->Entry(0, true)->Vector()->Size(), 3u);
    EXPECT_EQ(v->Entry(1, true)->Vector()->Size(), 4u);
    CDateTime back(false);
    back.Devectorize(v);
    EXPECT_TRUE(back == a);
    delete v;
}

// ToUtc leaves the clock reading alone and appends the zone's bias, which is UTC minus local time.
// Zones east of Greenwich therefore get a minus sign: CET has a bias of -60 and prints "-01:00".
// For IST the bias is -330, of which only the 5 whole hours are printed.
TEST(DateTimeTest, ToUtcUsesTheStandardBiasWithItsOwnSign) {
    CDateTime dt(false);
    dt.Date() = CDate(3, 2, 2016, true);
    dt.Time() = CTime(19u, 0u, 48u, 0u);
    struct Case {
        const char* tz;
        const char* suffix;
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", "-01:00"},  // B = -60
        {"UTC0", "+00:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "+05:00"},      // B = 300
        {"IST-5:30", "-05:00"},                     // minutes of the offset are dropped
        {"NZST-12", "-12:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        telvtest::ScopedTz tz(c.tz);
        EXPECT_EQ(dt.ToUtc(), CString((std::string("2016-02-03T19-00-48") + c.suffix).c_str()));
    }
}

TEST(DateTimeTest, ToUtcBiasAgreesWithPython) {
    TELV_REQUIRE_PYTHON("time");
    telvtest::ScopedTz tz("America/Sao_Paulo");
    // Python's time.timezone is the standard offset in seconds west of UTC, without daylight
    // saving. It has the same sign as the bias, so dividing by 60 makes the two comparable.
    auto r = telvtest::RunPython("import time\nprint(time.timezone // 60)\n");
    // Checked first because the output is parsed as a number below; an error text would make stoi
    // throw.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Impl::LocalStandardBiasMinutes(), std::stoi(r.output));
}

TEST(StrftimeTest, WeekdayAndYearDayComeFromTheDate) {
    struct Case {
        int day, month, year;
        const char* format;
        const char* expected;
    } cases[] = {
        {1, 1, 2016, "%j", "001"},         {31, 12, 2016, "%j", "366"},      {31, 12, 2015, "%j", "365"},
        {1, 3, 2016, "%j", "061"},         {1, 3, 2015, "%j", "060"},        {3, 2, 2016, "%w", "3"},
        {3, 2, 2016, "%A", "Wednesday"},   {1, 1, 2000, "%a %w", "Sat 6"},   {29, 2, 2016, "%d.%m.%Y", "29.02.2016"},
        {3, 2, 2016, "%Y-%m-%dT%H-%M-%S", "2016-02-03T07-08-09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // strftime reads weekday and day of the year from their own fields and does not derive
        // them, so CStrftime has to work them out from the date. For 1 March 2016 that is 31 + 29
        // + 1 = 61, in 2015 one less.
        CStrftime f(c.format, CTime(7u, 8u, 9u, 0u), CDate(c.day, c.month, c.year, true));
        EXPECT_EQ(f.ToString(), CString(c.expected));
    }
}

TEST(StrftimeTest, NormalisesItsTimeAndDateAndLimitsTheLength) {
    // 25:00 becomes 01:00 without carrying into the date; the date carries.
    CStrftime f("%H:%M %d.%m.%Y", CTime(25u, 0u, 0u, 0u), CDate(32, 1, 2016, false));
    EXPECT_EQ(f.ToString(), CString("01:00 01.02.2016"));
    EXPECT_EQ(f.Time().Hour(), 1);
    EXPECT_EQ(f.Date().Month(), 2);

    // 127 characters are the longest result; one more yields an empty string and not a shortened
    // one.
    const std::string long127(127, 'x'), long128(128, 'x');
    EXPECT_EQ(CStrftime(long127.c_str(), CTime(), CDate(1, 1, 2016, true)).ToString(), CString(long127.c_str()));
    EXPECT_EQ(CStrftime(long128.c_str(), CTime(), CDate(1, 1, 2016, true)).ToString(), CString(""));

    CDateTime dt(false);
    dt.Date() = CDate(3, 2, 2016, true);
    dt.Time() = CTime(19u, 0u, 48u, 0u);
    CStrftime g("%Y%m%d-%H%M%S");
    // The given date-time replaces the formatter's own time and date, so streaming g afterwards
    // prints the same moment.
    EXPECT_EQ(g.ToString(dt), CString("20160203-190048"));
    std::ostringstream os;
    os << g;
    EXPECT_EQ(os.str(), "20160203-190048");
}

TEST(StrftimeTest, WeekdaysAndYearDaysAgreeWithPython) {
    TELV_REQUIRE_PYTHON("datetime");
    // Every 37th day from 1899 to 2130 (leap and century years included).
    auto r = telvtest::RunPython(
        "import datetime\n"
        "d = datetime.date(1899, 1, 1)\n"
        "while d.year < 2131:\n"
        "    print(d.day, d.month, d.year, d.strftime('%w %j'))\n"
        "    d += datetime.timedelta(days=37)\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    int day, month, year, n = 0;
    // Kept as text so that leading zeros, as in "001", take part in the comparison.
    std::string w, j;
    // Since 37 is no multiple of 7, successive samples move on by two weekdays and so pass through
    // all seven.
    while (in >> day >> month >> year >> w >> j) {
        CStrftime f("%w %j", CTime(), CDate(day, month, year, true));
        ASSERT_EQ(std::string(f.ToString().Str()), w + " " + j) << day << "." << month << "." << year;
        ++n;
    }
    // Guards against a loop that ended early: 232 years hold about 84,700 days, which makes
    // roughly 2,290 samples.
    EXPECT_GT(n, 2000);
}

TEST(SystemClockTest, SecondsAgreeWithPython) {
    TELV_REQUIRE_PYTHON("time");
    auto r = telvtest::RunPython("import time\nprint(int(time.time()))\n");
    ASSERT_EQ(r.exitCode, 0);
    const long long py = std::stoll(r.output);
    const long long ours = static_cast<long long>(GetSystemSeconds());
    // Python took its reading earlier, in another process, so a few seconds of difference are
    // allowed in either direction.
    EXPECT_LE(std::llabs(ours - py), 5);
}

}  // namespace datetest
