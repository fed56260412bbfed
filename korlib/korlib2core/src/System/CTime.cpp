#include "korlib2core/System/CTime.h"

#include <cstdio>
#include <ostream>

#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CLogger.h"
#include "korlib2core/System/CMicroClock.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

// Floor division with a remainder in 0..divisor-1.
inline void FloorDivMod(std::int64_t value, std::int64_t divisor, std::int64_t& quotient, std::int64_t& remainder) {
    quotient = value / divisor;
    remainder = value % divisor;
    if (remainder < 0) {
        remainder += divisor;
        --quotient;
    }
}

}  // namespace

CTime::CTime(bool now) {
    if (now) *this = Impl::CurrentTimeOfDay();
}

CTime::CTime(std::uint64_t hours, std::uint64_t minutes, std::uint64_t seconds, std::uint64_t milliseconds)
    : m_nHours(static_cast<std::int32_t>(hours)),
      m_nMinutes(static_cast<std::int32_t>(minutes)),
      m_nSeconds(static_cast<std::int32_t>(seconds)),
      m_nMilliseconds(static_cast<std::int32_t>(milliseconds)) {}

CTime::CTime(unsigned int packed) { FromDword(packed); }

CTime::CTime(const CValueVector* vector) { Devectorize(vector); }

CTime::~CTime() = default;

void CTime::WrapBounds() {
    std::int64_t q, r;
    FloorDivMod(m_nMilliseconds, 1000, q, r);
    m_nMilliseconds = static_cast<std::int32_t>(r);
    FloorDivMod(static_cast<std::int64_t>(m_nSeconds) + q, 60, q, r);
    m_nSeconds = static_cast<std::int32_t>(r);
    FloorDivMod(static_cast<std::int64_t>(m_nMinutes) + q, 60, q, r);
    m_nMinutes = static_cast<std::int32_t>(r);
    m_nHours = static_cast<std::int32_t>(m_nHours + q);
}

CTime& CTime::AddMilliseconds(int n) {
    m_nMilliseconds += n;
    WrapBounds();
    return *this;
}

CTime& CTime::SubtractMilliseconds(int n) {
    m_nMilliseconds -= n;
    WrapBounds();
    return *this;
}

CTime& CTime::AddSeconds(int n) {
    m_nSeconds += n;
    WrapBounds();
    return *this;
}

CTime& CTime::SubtractSeconds(int n) {
    m_nSeconds -= n;
    WrapBounds();
    return *this;
}

CTime& CTime::AddMinutes(int n) {
    m_nMinutes += n;
    WrapBounds();
    return *this;
}

CTime& CTime::SubtractMinutes(int n) {
    m_nMinutes -= n;
    WrapBounds();
    return *this;
}

CTime& CTime::AddHours(int n) {
    m_nHours += n;
    return *this;
}

CTime& CTime::SubtractHours(int n) {
    m_nHours -= n;
    return *this;
}

CTime CTime::operator+(const CTime& other) const {
    CTime r(*this);
    r += other;
    return r;
}

CTime& CTime::operator+=(const CTime& other) {
    m_nHours += other.m_nHours;
    m_nMinutes += other.m_nMinutes;
    m_nSeconds += other.m_nSeconds;
    m_nMilliseconds += other.m_nMilliseconds;
    WrapBounds();
    return *this;
}

CTime CTime::operator-(const CTime& other) const {
    CTime r(*this);
    r -= other;
    return r;
}

CTime& CTime::operator-=(const CTime& other) {
    m_nHours -= other.m_nHours;
    m_nMinutes -= other.m_nMinutes;
    m_nSeconds -= other.m_nSeconds;
    m_nMilliseconds -= other.m_nMilliseconds;
    WrapBounds();
    return *this;
}

bool CTime::operator==(const CTime& other) const {
    return m_nHours == other.m_nHours && m_nMinutes == other.m_nMinutes && m_nSeconds == other.m_nSeconds &&
           m_nMilliseconds == other.m_nMilliseconds;
}

bool CTime::operator<(const CTime& other) const {
    if (m_nHours != other.m_nHours) return m_nHours < other.m_nHours;
    if (m_nMinutes != other.m_nMinutes) return m_nMinutes < other.m_nMinutes;
    if (m_nSeconds != other.m_nSeconds) return m_nSeconds < other.m_nSeconds;
    return m_nMilliseconds < other.m_nMilliseconds;
}

bool CTime::operator>(const CTime& other) const { return other < *this; }

CTime& CTime::MakeValid(CDate* date) {
    WrapBounds();
    std::int64_t days, hours;
    FloorDivMod(m_nHours, 24, days, hours);
    m_nHours = static_cast<std::int32_t>(hours);
    if (date && days != 0) date->AddDays(static_cast<int>(days));
    return *this;
}

CTime& CTime::SetCurrentTime() {
    *this = Impl::CurrentTimeOfDay();
    return *this;
}

std::int32_t CTime::ToMilliseconds() const {
    // 32-bit arithmetic as the interface promises (wraps like the stored fields would).
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nHours) * 3600000u +
                                     static_cast<std::uint32_t>(m_nMinutes) * 60000u +
                                     static_cast<std::uint32_t>(m_nSeconds) * 1000u +
                                     static_cast<std::uint32_t>(m_nMilliseconds));
}

std::int32_t CTime::ToSeconds() const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nHours) * 3600u +
                                     static_cast<std::uint32_t>(m_nMinutes) * 60u +
                                     static_cast<std::uint32_t>(m_nSeconds));
}

std::int32_t CTime::ToMinutes() const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nHours) * 60u + static_cast<std::uint32_t>(m_nMinutes));
}

unsigned int CTime::ToDword() const {
    return static_cast<unsigned int>(m_nMilliseconds) | (static_cast<unsigned int>(m_nSeconds) << 10) |
           (static_cast<unsigned int>(m_nMinutes) << 16) | (static_cast<unsigned int>(m_nHours) << 22);
}

CTime& CTime::FromDword(unsigned int packed) {
    m_nMilliseconds = static_cast<std::int32_t>(packed & 0x3FFu);
    m_nSeconds = static_cast<std::int32_t>((packed >> 10) & 0x3Fu);
    m_nMinutes = static_cast<std::int32_t>((packed >> 16) & 0x3Fu);
    m_nHours = static_cast<std::int32_t>(packed >> 22);
    WrapBounds();
    return *this;
}

CString CTime::ToString(char separator, char msSeparator) const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d%c%03d", m_nHours, separator, m_nMinutes, separator, m_nSeconds,
                  msSeparator, m_nMilliseconds);
    return CString(buf);
}

CString CTime::ToStringNoMsecs(char separator) const {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", m_nHours, separator, m_nMinutes, separator, m_nSeconds);
    return CString(buf);
}

CTime& CTime::FromString(const char* text) {
    if (text) {
        int h = m_nHours, m = m_nMinutes, s = m_nSeconds, ms = m_nMilliseconds;
        std::sscanf(text, "%02d:%02d:%02d.%03d", &h, &m, &s, &ms);
        m_nHours = h;
        m_nMinutes = m;
        m_nSeconds = s;
        m_nMilliseconds = ms;
    }
    WrapBounds();
    return *this;
}

bool CTime::LiesWithinInterval(const CTime& start, const CTime& end, bool wrapAround) const {
    if (wrapAround && start > end) return *this > start || *this < end;
    return start < *this && *this < end;
}

CValueVector* CTime::Vectorize() const {
    CValueVector* v = new CValueVector;
    v->PushBack(new CValueLong(m_nHours));
    v->PushBack(new CValueLong(m_nMinutes));
    v->PushBack(new CValueLong(m_nSeconds));
    v->PushBack(new CValueLong(m_nMilliseconds));
    return v;
}

void CTime::Devectorize(const CValueVector* vector) {
    const std::int32_t h = vector->Entry(0, true)->Long();
    const std::int32_t m = vector->Entry(1, true)->Long();
    const std::int32_t s = vector->Entry(2, true)->Long();
    const std::int32_t ms = vector->Entry(3, true)->Long();
    m_nHours = h;
    m_nMinutes = m;
    m_nSeconds = s;
    m_nMilliseconds = ms;
    WrapBounds();
}

std::ostream& operator<<(std::ostream& os, const CTime::COstreamOperator& op) {
    return os << op.pTime->ToString(op.cSeparator, op.cMsSeparator).Str();
}

std::ostream& operator<<(std::ostream& os, const CTime::COstreamOperatorNoMs& op) {
    return os << op.pTime->ToStringNoMsecs(op.cSeparator).Str();
}

CLogger& operator<<(CLogger& logger, const CTime::COstreamOperator& op) {
    return logger << op.pTime->ToString(op.cSeparator, op.cMsSeparator).Str();
}

CLogger& operator<<(CLogger& logger, const CTime::COstreamOperatorNoMs& op) {
    return logger << op.pTime->ToStringNoMsecs(op.cSeparator).Str();
}

}  // namespace TELV
