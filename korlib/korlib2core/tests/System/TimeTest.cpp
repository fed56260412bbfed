// Times of day and durations.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CStringLogger.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

using namespace TELV;

namespace {

// The fields are signed and unchecked, so a table row can hold -1 hours, or 1000 milliseconds as
// input that still has to be carried.
struct Hmsm {
    int h, m, s, ms;
};

// Compares field by field instead of using operator==, so a failure shows which field is off and
// by how much.
void ExpectTime(const CTime& t, Hmsm e) {
    EXPECT_EQ(t.Hour(), e.h);
    EXPECT_EQ(t.Minute(), e.m);
    EXPECT_EQ(t.Second(), e.s);
    EXPECT_EQ(t.Millisecond(), e.ms);
}

// Goes through the setters, whose int arguments let a row start from negative hours.
CTime T(int h, int m, int s, int ms) {
    CTime t;
    t.Hour(h);
    t.Minute(m);
    t.Second(s);
    t.Millisecond(ms);
    return t;
}

}  // namespace

// Milliseconds, seconds and minutes end up in their normal ranges, and the hours take whatever is
// left, below 0 or above 23. One millisecond before 0:00:00.000 is therefore -1 h 59 min 59.999 s:
// -3600000 + 3599999 = -1 ms.
TEST(TimeTest, UnitArithmeticCarriesButNeverWrapsHours) {
    struct Case {
        const char* what;
        Hmsm start;
        char unit;  // 'x' ms, 's', 'm', 'h'
        int amount;
        Hmsm expected;
    } cases[] = {
        {"ms into seconds", {0, 0, 59, 999}, 'x', 1, {0, 1, 0, 0}},
        {"end of day passes 24", {23, 59, 59, 999}, 'x', 1, {24, 0, 0, 0}},
        {"borrow below zero", {0, 0, 0, 0}, 'x', -1, {-1, 59, 59, 999}},
        {"minus 61 minutes", {0, 30, 0, 0}, 'm', -61, {-1, 29, 0, 0}},
        {"minus an hour of minutes", {10, 0, 0, 0}, 'm', -60, {9, 0, 0, 0}},
        {"seconds carry into hours", {1, 59, 30, 0}, 's', 3630, {3, 0, 0, 0}},
        {"large negative ms", {5, 0, 0, 0}, 'x', -3600001, {3, 59, 59, 999}},
        {"hours are not normalised", {23, 10, 0, 0}, 'h', 5, {28, 10, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTime t = T(c.start.h, c.start.m, c.start.s, c.start.ms);
        switch (c.unit) {
            case 'x': t.AddMilliseconds(c.amount); break;
            case 's': t.AddSeconds(c.amount); break;
            case 'm': t.AddMinutes(c.amount); break;
            case 'h': t.AddHours(c.amount); break;
        }
        ExpectTime(t, c.expected);
        // Subtracting the negated amount is the same operation.
        CTime u = T(c.start.h, c.start.m, c.start.s, c.start.ms);
        switch (c.unit) {
            case 'x': u.SubtractMilliseconds(-c.amount); break;
            case 's': u.SubtractSeconds(-c.amount); break;
            case 'm': u.SubtractMinutes(-c.amount); break;
            case 'h': u.SubtractHours(-c.amount); break;
        }
        EXPECT_TRUE(u == t);
    }
}

// Carries run from the smallest field upwards. In a + b, 400 + 700 ms give 100 and carry 1, 30 +
// 40 + 1 s give 11 and carry 1, 20 + 50 + 1 min give 11 and carry 1, and 10 + 1 + 1 is 12 h.
TEST(TimeTest, OperatorsAddAndSubtractFieldwise) {
    const CTime a = T(10, 20, 30, 400), b = T(1, 50, 40, 700);
    ExpectTime(a + b, {12, 11, 11, 100});
    ExpectTime(a - b, {8, 29, 49, 700});
    // The difference is -8:29:49.700, held as -9 h plus 30 min 10.300 s, because only the hours
    // may carry the sign.
    ExpectTime(b - a, {-9, 30, 10, 300});
    CTime c(a);
    c += b;
    c -= b;
    EXPECT_TRUE(c == a);
    EXPECT_FALSE(c != a);
    // A difference turned into whole seconds.
    EXPECT_EQ((T(10, 0, 5, 0) - T(9, 59, 0, 0)).ToSeconds(), 65);
}

// The hours are brought into 0 to 23, and the days taken out go to the date, rounded downwards.
// For -25 that means two days back, since -25 + 48 = 23, while -24 is exactly one day back at hour
// 0.
TEST(TimeTest, MakeValidCarriesDaysIntoTheDate) {
    struct Case {
        Hmsm in;
        Hmsm out;
        int dayShift;
    } cases[] = {
        {{24, 0, 0, 0}, {0, 0, 0, 0}, 1},
        {{25, 30, 0, 0}, {1, 30, 0, 0}, 1},
        {{-1, 0, 0, 0}, {23, 0, 0, 0}, -1},
        {{-24, 0, 0, 0}, {0, 0, 0, 0}, -1},
        {{-25, 0, 0, 0}, {23, 0, 0, 0}, -2},
        {{49, 0, 0, 0}, {1, 0, 0, 0}, 2},
        {{12, 0, 0, 0}, {12, 0, 0, 0}, 0},
        {{23, 59, 59, 1000}, {0, 0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        // The input hour is enough to name a row, because no two rows share it.
        SCOPED_TRACE(c.in.h);
        CDate date(15, 6, 2016, true);
        CTime t = T(c.in.h, c.in.m, c.in.s, c.in.ms);
        t.MakeValid(&date);
        ExpectTime(t, c.out);
        CDate expected(15, 6, 2016, true);
        expected.AddDays(c.dayShift);
        EXPECT_TRUE(date == expected) << date.ToString('.').Str();
        CTime u = T(c.in.h, c.in.m, c.in.s, c.in.ms);
        u.MakeValid(nullptr);  // without a date the days are dropped
        ExpectTime(u, c.out);
    }
}

TEST(TimeTest, ComparisonsAreLexicographic) {
    EXPECT_TRUE(T(9, 59, 59, 999) < T(10, 0, 0, 0));
    EXPECT_TRUE(T(10, 0, 0, 1) > T(10, 0, 0, 0));
    EXPECT_FALSE(T(10, 0, 0, 0) < T(10, 0, 0, 0));
    EXPECT_FALSE(T(10, 0, 0, 0) > T(10, 0, 0, 0));
    // One minute before zero is stored as -1:59. The hours decide first, and as the lower fields
    // count upwards from there, the field order agrees with the order of the durations.
    EXPECT_TRUE(T(-1, 59, 0, 0) < T(0, 0, 0, 0));
}

// Conversions to coarser units cut off the rest and do not round: the 999 ms are lost in ToSeconds
// and the 31.999 s in ToMinutes.
TEST(TimeTest, ConversionsToUnits) {
    const CTime t = T(13, 59, 31, 999);
    EXPECT_EQ(t.ToMilliseconds(), 13 * 3600000 + 59 * 60000 + 31 * 1000 + 999);
    EXPECT_EQ(t.ToSeconds(), 13 * 3600 + 59 * 60 + 31);
    EXPECT_EQ(t.ToMinutes(), 13 * 60 + 59);
    EXPECT_EQ(T(-1, 59, 59, 999).ToMilliseconds(), -1);
}

TEST(TimeTest, PackedFormRoundTrips) {
    // 1023 is the largest hour that fits the ten bits left for it above bit 22.
    const Hmsm times[] = {{13, 59, 31, 999}, {0, 0, 0, 0}, {23, 59, 59, 999}, {1023, 1, 2, 3}, {9, 5, 3, 7}};
    for (const auto& e : times) {
        const CTime t = T(e.h, e.m, e.s, e.ms);
        const unsigned packed = t.ToDword();
        // Milliseconds take bits 0 to 9, seconds 10 to 15, minutes 16 to 21 and hours 22 to 31.
        // 9:05:03.007 packs to 7 + 3072 + 327680 + 37748736 = 38079495. The casts come before the
        // shifts because 1023 << 22 does not fit a signed int.
        EXPECT_EQ(packed, static_cast<unsigned>(e.ms) | (static_cast<unsigned>(e.s) << 10) |
                              (static_cast<unsigned>(e.m) << 16) | (static_cast<unsigned>(e.h) << 22));
        ExpectTime(CTime(packed), e);
        CTime u;
        u.FromDword(packed);
        EXPECT_TRUE(u == t);
    }
    // Unpacking normalises: 1000 ms in the packed field carry into the seconds.
    ExpectTime(CTime(1000u | (59u << 10)), {0, 1, 0, 0});
}

// Hours, minutes and seconds are padded to two digits and milliseconds to three. The width is a
// minimum, so 123 hours are written in full.
TEST(TimeTest, TextForms) {
    const CTime t = T(9, 5, 3, 7);
    EXPECT_EQ(t.ToString(':', '.'), CString("09:05:03.007"));
    EXPECT_EQ(t.ToString('-', ','), CString("09-05-03,007"));
    EXPECT_EQ(t.ToStringNoMsecs(':'), CString("09:05:03"));
    EXPECT_EQ(T(123, 0, 0, 0).ToString(), CString("123:00:00.000"));
    std::ostringstream os;
    os << t.ToStream(':', '.') << '|' << t.ToStreamNoMs('-');
    EXPECT_EQ(os.str(), "09:05:03.007|09-05-03");
}

TEST(TimeTest, StreamsIntoLoggers) {
    CStringLogger logger;
    const CTime t = T(9, 5, 3, 7);
    const CDate d(3, 2, 2016, true);
    logger << t.ToStream(':', '.') << "|" << t.ToStreamNoMs('-') << "|" << d.ToStream('.');
    EXPECT_EQ(std::string(logger.GetString().Str()), "09:05:03.007|09-05-03|2016.02.03");
}

// The last field is a count of milliseconds and not a decimal fraction, so "9.5" means 9 s and 5
// ms, not 500 ms.
TEST(TimeTest, ReadsTextWithScanfRules) {
    struct Case {
        const char* text;
        Hmsm expected;
    } cases[] = {
        {"7:3:9.5", {7, 3, 9, 5}},
        {"09:05:03.007", {9, 5, 3, 7}},
        {"12:34", {12, 34, 1, 2}},         // unread fields keep their values
        {"", {11, 22, 1, 2}},              // nothing read
        {"10:75:00.000", {11, 15, 0, 0}},  // read, then normalised
        {"1:2:3.4567", {1, 2, 3, 456}},    // three digits of milliseconds at most
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each row starts again from 11:22:01.002, which makes fields that the text did not reach
        // recognisable in the result.
        CTime t = T(11, 22, 1, 2);
        t.FromString(c.text);
        ExpectTime(t, c.expected);
    }
}

// The wrap flag matters only when the start is later than the end. With it, 22:00 to 2:00 contains
// 23:30 and 1:00; without it, that interval contains nothing. For 8:00 to 17:00 both settings give
// the same answer.
TEST(TimeTest, IntervalsExcludeTheirEndsAndMayPassMidnight) {
    struct Case {
        Hmsm start, end, probe;
        bool wrap, within;
    } cases[] = {
        {{22, 0, 0, 0}, {2, 0, 0, 0}, {23, 30, 0, 0}, true, true},
        {{22, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}, true, true},
        {{22, 0, 0, 0}, {2, 0, 0, 0}, {22, 0, 0, 0}, true, false},
        {{22, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}, true, false},
        {{22, 0, 0, 0}, {2, 0, 0, 0}, {12, 0, 0, 0}, true, false},
        {{22, 0, 0, 0}, {2, 0, 0, 0}, {23, 30, 0, 0}, false, false},
        {{22, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}, false, false},
        {{8, 0, 0, 0}, {17, 0, 0, 0}, {8, 0, 0, 1}, false, true},
        {{8, 0, 0, 0}, {17, 0, 0, 0}, {8, 0, 0, 1}, true, true},
        {{8, 0, 0, 0}, {17, 0, 0, 0}, {8, 0, 0, 0}, false, false},
        {{8, 0, 0, 0}, {17, 0, 0, 0}, {8, 0, 0, 0}, true, false},
        {{8, 0, 0, 0}, {17, 0, 0, 0}, {16, 59, 59, 999}, true, true},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        const CTime probe = T(c.probe.h, c.probe.m, c.probe.s, c.probe.ms);
        EXPECT_EQ(probe.LiesWithinInterval(T(c.start.h, c.start.m, c.start.s, c.start.ms),
                                           T(c.end.h, c.end.m, c.end.s, c.end.ms), c.wrap),
                  c.within);
    }
}

TEST(TimeTest, VectorForm) {
    const CTime t = T(13, 59, 31, 999);
    // The caller owns the returned vector and deletes it below. Its entries run from hours at
    // index 0 to milliseconds at index 3.
    CValueVector* v = t.Vectorize();
    ASSERT_EQ(v->Size(), 4u);
    EXPECT_EQ(v->Entry(0, true)->Long(), 13);
    EXPECT_EQ(v->Entry(3, true)->Long(), 999);
    const CTime back(v);
    EXPECT_TRUE(back == t);

    // Devectorize normalises.
    v->SetEntry(3, new CValueLong(1500));
    // 31 s and 1500 ms become 32 s and 500 ms.
    ExpectTime(CTime(v), {13, 59, 32, 500});
    delete v;

    CValueVector shortVector;
    shortVector.PushBack(new CValueLong(1));
    shortVector.PushBack(new CValueLong(2));
    shortVector.PushBack(new CValueLong(3));
    CTime target = T(4, 5, 6, 7);
    EXPECT_THROW(target.Devectorize(&shortVector), CExNoData);
    // The failed call must leave the target as it was, without taking over the first three
    // entries.
    ExpectTime(target, {4, 5, 6, 7});

    // With a fourth entry the length is right, so now the type of that entry is what fails.
    shortVector.PushBack(new CValueString("x"));
    EXPECT_THROW(target.Devectorize(&shortVector), CExBadType);
}

// Unlike the packed and the vector form, this constructor carries nothing: 61 minutes and 70
// seconds stay as given.
TEST(TimeTest, FourValueConstructorTakesValuesAsTheyAre) {
    ExpectTime(CTime(25u, 61u, 70u, 1234u), {25, 61, 70, 1234});
    ExpectTime(CTime(false), {0, 0, 0, 0});
}

TEST(TimeTest, CurrentTimeIsALocalTimeOfDay) {
    const CTime now(true);
    EXPECT_GE(now.Hour(), 0);
    EXPECT_LE(now.Hour(), 23);
    EXPECT_LE(now.Millisecond(), 999);
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // Within a few seconds of the C library's local time (allowing for a minute change).
    const int a = now.ToSeconds(), b = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const int diff = std::abs(a - b);
    // The two clocks are read one after the other, so midnight may fall between them. 23:59:59
    // against 0:00:00 differs by 86399 s, hence the second bound of 86400 - 2.
    EXPECT_TRUE(diff <= 2 || diff >= 86398) << a << " vs " << b;
}
