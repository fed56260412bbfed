// Random numbers: a Fortuna generator seeded from the system's random source,
// and a small 15-bit generator in the manner of the C library's rand().
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace TELV {

class CRandom;

namespace Impl {
// The core's start and stop create and delete the process-wide instance.
void CreateRandom();
void DeleteRandom();
// Replaces the process-wide instance by one seeded with the given bytes, so
// that a run draws a known sequence (statistical tests). Only while no other
// thread draws from the process-wide instance.
void ReseedRandom(const unsigned char* seed, std::size_t length);
}  // namespace Impl

// Fortuna (LibTomCrypt). The process-wide instance exists from the core's start
// to its stop (Obj). Draws are serialised by one lock per generator, so several
// threads may draw from the same instance.
class CRandom {
public:
    // 26 bytes from the system random source as entropy. When no process-wide
    // instance exists yet, it also seeds the 15-bit generator (kor_srand15)
    // with 32 bits drawn from itself.
    CRandom();
    // The given bytes as the only entropy; the 15-bit generator is left alone.
    // Two generators built from the same bytes produce the same sequence.
    CRandom(const unsigned char* seed, std::size_t length);
    virtual ~CRandom();

    CRandom(const CRandom&) = delete;
    CRandom& operator=(const CRandom&) = delete;

    // The process-wide instance; it exists only between the core's start and stop.
    static CRandom& Obj();
    // Whether the process-wide instance exists.
    static bool Exists();

    // 1, 4 or 8 bytes as an unsigned integer (little-endian byte order).
    std::uint8_t Rand8() const;
    std::uint32_t Rand32() const;
    std::uint64_t Rand64() const;
    // The lowest bit of one byte.
    bool Rand1() const;
    // Fills length bytes at out.
    void Rand(void* out, std::size_t length) const;
    // min..max inclusive: min + (4 drawn bytes as unsigned) mod (max - min + 1),
    // the raw draw for the full 32-bit range, max without drawing when min equals
    // max. CExBadParam "Max limit must be higher than min!" when max < min.
    std::int32_t Rand(std::int32_t min, std::int32_t max) const;

private:
    friend void Impl::CreateRandom();
    friend void Impl::DeleteRandom();

    void* m_pState;             // the generator's state (prng_state), owned
    mutable std::mutex m_lock;  // serialises the draws
};

// 4 bytes from the process-wide instance as a signed 32-bit integer, made
// non-negative by negation (-2147483648 stays as it is).
std::int32_t kor_rand();

// A 15-bit generator (0..32767) with one state per process, for code that
// expects the range and the seeding of the C library's rand()/srand(). Not
// cryptographic; reproducible for a given seed. Safe to call from several threads.
// The sequence is the congruential one: s = s * 214013 + 2531011, bits 16..30
// of s (so neighbouring small seeds start with nearly the same small value).
void kor_srand15(std::uint32_t seed);
// Seeds as kor_srand15, except that the first value drawn after it comes from
// a mix of the seed, so that neighbouring seeds start far apart; from the
// second value on the sequence is the congruential one of the seed.
void kor_srand15_spread(std::uint32_t seed);
std::int32_t kor_rand15();
constexpr std::int32_t KOR_RAND15_MAX = 32767;

}  // namespace TELV
