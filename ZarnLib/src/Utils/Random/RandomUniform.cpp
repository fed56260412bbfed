/*
 * Turns 32-bit draws from the process-wide CRandom object into numbers on the interval held by
 * m_fStart and m_fEnd. Single draws take a word through Rand32, while Fill requests random bytes
 * straight into the caller's array and converts them there. The generator keeps no random state of
 * its own, so copies draw from the same source.
 */
#include "ZarnUtils/Random/RandomUniform.h"

#include <cstring>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRandom.h"
#include "korlib2core/System/CString.h"

namespace TELV {

namespace Impl {
std::uint8_t RandomSource8() { return CRandom::Obj().Rand8(); }
std::uint32_t RandomSource32() { return CRandom::Obj().Rand32(); }
std::uint64_t RandomSource64() { return CRandom::Obj().Rand64(); }
void RandomSourceFill(void* buffer, std::size_t bytes) {
    if (bytes > 0) CRandom::Obj().Rand(buffer, bytes);
}
}  // namespace Impl

namespace {
constexpr double kTwoPowMinus32 = 1.0 / 4294967296.0;

inline std::uint32_t LittleEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
}  // namespace

CRandomUniform::CRandomUniform(double start, double end) : m_fStart(start), m_fEnd(end) {
    // Written as a negation so that a NaN bound is refused too; equal bounds are accepted.
    if (!(end >= start)) {
        throw CException(TELV_EXLOC0("TELV::CRandomUniform::CRandomUniform"),
                         CString("m_fEnd=%1 is smaller than m_fStart=%2.").Arg(end, 0).Arg(start, 0));
    }
}

double CRandomUniform::operator()() const {
    const std::uint32_t r = Rand32();
    // For start 2 and end 4, r = 2^31 scales to 0.5 and gives 3.
    return (m_fEnd - m_fStart) * (double(r) * kTwoPowMinus32) + m_fStart;
}

double CRandomUniform::NonZero() const {
    std::uint32_t r = 0;
    while ((r = Rand32()) == 0) {
    }
    return (m_fEnd - m_fStart) * (double(r) * kTwoPowMinus32) + m_fStart;
}

void CRandomUniform::operator()(double* out, std::uint64_t count) const { Fill(out, count); }

void CRandomUniform::operator()(float* out, std::uint64_t count) const { Fill(out, count); }

// Each value is made from the first four of its own random bytes.
template <class V>
void CRandomUniform::Fill(V* out, std::uint64_t count) const {
    if (count == 0) return;
    RandBuffer(out, count * sizeof(V));
    const double w = m_fEnd - m_fStart;
    for (std::uint64_t i = 0; i < count; ++i) {
        unsigned char b[sizeof(V)];
        // The bytes must be copied out before out[i] is overwritten; for double the last four of
        // the eight go unused.
        std::memcpy(b, out + i, sizeof b);
        out[i] = static_cast<V>(w * (double(LittleEndian32(b)) * kTwoPowMinus32) + m_fStart);
    }
}

}  // namespace TELV
