/*
 * Pairs a date with a time of day and keeps the two consistent. Each add or subtract works on the
 * time alone and then calls MakeValid, which hands the date to the time so that whole days can
 * move across. Comparison and the vector form treat the halves separately, while ToUtc and
 * GetSystemSeconds draw on the C library's time zone and clock.
 */
#include "korlib2core/System/CDateTime.h"

#include <cstdio>
#include <ctime>

#include "korlib2core/System/CStrftime.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

CDateTime::CDateTime(bool now) : m_date(now, true), m_time(now) {}

CDateTime::CDateTime(const CDate& date, const CTime& time) : m_date(date), m_time(time) {
    // The date passed in may have auto-validation off; the date held here has it on.
    m_date.AutoValidate(true);
}

CDateTime::CDateTime(const CDateTime& other) = default;

CDateTime& CDateTime::operator=(const CDateTime& other) {
    m_date = other.m_date;
    m_time = other.m_time;
    // The assignment above copied the other date's flag as well, so it is set again before
    // MakeValid runs.
    m_date.AutoValidate(true);
    return MakeValid();
}

CDateTime::~CDateTime() = default;

CDateTime& CDateTime::MakeValid() {
    m_time.MakeValid(&m_date);
    return *this;
}

CDateTime& CDateTime::AddHours(int n) {
    m_time.AddHours(n);
    return MakeValid();
}

CDateTime& CDateTime::SubtractHours(int n) {
    m_time.SubtractHours(n);
    return MakeValid();
}

CDateTime& CDateTime::AddMinutes(int n) {
    m_time.AddMinutes(n);
    return MakeValid();
}

CDateTime& CDateTime::SubtractMinutes(int n) {
    m_time.SubtractMinutes(n);
    return MakeValid();
}

CDateTime& CDateTime::AddSeconds(int n) {
    m_time.AddSeconds(n);
    return MakeValid();
}

CDateTime& CDateTime::SubtractSeconds(int n) {
    m_time.SubtractSeconds(n);
    return MakeValid();
}

CDateTime& CDateTime::AddMilliseconds(int n) {
    m_time.AddMilliseconds(n);
    return MakeValid();
}

CDateTime& CDateTime::SubtractMilliseconds(int n) {
    m_time.SubtractMilliseconds(n);
    return MakeValid();
}

CDateTime& CDateTime::SetCurrentTime() {
    m_time.SetCurrentTime();
    m_date.SetCurrentDate();
    return *this;
}

CDateTime CDateTime::operator-(const CDateTime& other) const {
    CDateTime r(*this);
    r -= other;
    return r;
}

CDateTime& CDateTime::operator-=(const CDateTime& other) {
    // Both parts are subtracted separately; the date normalises itself, and MakeValid then settles
    // the time against it.
    m_time -= other.m_time;
    m_date -= other.m_date;
    return MakeValid();
}

bool CDateTime::operator==(const CDateTime& other) const {
    return m_time == other.m_time && m_date == other.m_date;
}

bool CDateTime::operator<(const CDateTime& other) const {
    // The time decides only between equal dates.
    if (m_date != other.m_date) return m_date < other.m_date;
    return m_time < other.m_time;
}

bool CDateTime::operator>(const CDateTime& other) const { return other < *this; }

namespace Impl {

int LocalStandardBiasMinutes() {
    // tzset loads the time zone settings that `timezone` reports.
    tzset();
    // glibc's `timezone`: seconds west of UTC of the standard (non-DST) time.
    return static_cast<int>(timezone / 60);
}

}  // namespace Impl

CString CDateTime::ToUtc() const {
    CString text = CStrftime("%Y-%m-%dT%H-%M-%S", m_time, m_date).ToString();
    const int bias = Impl::LocalStandardBiasMinutes();
    char buf[32];
    // The sign is written by hand and the number printed is not negative: bias -60 gives "-01:00",
    // bias 300 gives "+05:00".
    if (bias < 0)
        std::snprintf(buf, sizeof buf, "-%02d:00", -bias / 60);
    else
        std::snprintf(buf, sizeof buf, "+%02d:00", bias / 60);
    text.Add(buf);
    return text;
}

CValueVector* CDateTime::Vectorize() const {
    CValueVector* v = new CValueVector;
    v->PushBack(m_date.Vectorize());
    v->PushBack(m_time.Vectorize());
    return v;
}

void CDateTime::Devectorize(const CValueVector* vector) {
    // Both halves are decoded into copies, so an exception in the second leaves date and time
    // unchanged together.
    CDate d(m_date);
    CTime t(m_time);
    d.Devectorize(vector->Entry(0, true)->Vector());
    t.Devectorize(vector->Entry(1, true)->Vector());
    m_date = d;
    m_time = t;
}

std::uint64_t GetSystemSeconds() { return static_cast<std::uint64_t>(std::time(nullptr)); }

}  // namespace TELV
