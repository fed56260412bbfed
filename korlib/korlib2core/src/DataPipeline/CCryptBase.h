// Base of the cipher stages and home of the checksum and digest helpers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "korlib2core/DataPipeline/IPipelineStage.h"

namespace TELV {

class CBuffer;
class CCriticalSection;

namespace Impl {

constexpr std::array<std::uint32_t, 256> MakeCrc32Table(std::uint32_t polynomial) {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (polynomial ^ (c >> 1)) : (c >> 1);
        t[i] = c;
    }
    return t;
}

// The CRC-32 of IEEE 802.3 (zlib, PNG, gzip): the reflected polynomial
// 0xEDB88320 and its standard 256-entry table, built at compile time, so the
// table exists before anything can ask for it.
class CCrc32Base {
public:
    static constexpr std::uint32_t POLYNOMIAL = 0xEDB88320u;

    CCrc32Base() = default;
    virtual ~CCrc32Base();

    static const std::array<std::uint32_t, 256>& Table() { return s_table; }
    // Folds the bytes into a running register value (no complementing):
    // crc = table[(crc ^ byte) & 255] ^ (crc >> 8).
    static std::uint32_t Fold(std::uint32_t crc, const unsigned char* data, std::size_t length);

private:
    static constexpr std::array<std::uint32_t, 256> s_table = MakeCrc32Table(POLYNOMIAL);
};

}  // namespace Impl

// The cipher stages derive from this class; Encode and Decode stay abstract.
// Every call of a cipher stage into the cryptography library (LibTomCrypt)
// holds m_libAccess, one process-wide re-entrant lock.
class CCryptBase : public IPipelineStage {
public:
    CCryptBase() = default;
    CCryptBase(const CCryptBase&) = default;
    CCryptBase& operator=(const CCryptBase&) = default;
    ~CCryptBase() override;

    // Continues the CRC-32 in crc: complement, fold in every byte, complement.
    // Starting from 0 this is the standard CRC-32; calling again with the
    // previous result continues it over more data. Thread-safe.
    static void ChecksumCrc32(std::uint32_t& crc, const unsigned char* data, std::uint32_t length);

    // Digests. A null pointer or a length of 0 raises CExBadParam "Invalid
    // input parameter!". The output is reallocated when its size is not the
    // digest size (16, 16, 20, 20, 32, 64 bytes) and receives the digest.
    static void HashMd5(CBuffer& digest, const unsigned char* data, std::uint32_t length);
    static void HashRipemd128(CBuffer& digest, const unsigned char* data, std::uint32_t length);
    static void HashRipemd160(CBuffer& digest, const unsigned char* data, std::uint32_t length);
    static void HashSha1(CBuffer& digest, const unsigned char* data, std::uint32_t length);
    static void HashSha256(CBuffer& digest, const unsigned char* data, std::uint32_t length);
    static void HashWhirlpool(CBuffer& digest, const unsigned char* data, std::uint32_t length);

    // Serialises the stages' use of the cryptography library.
    static CCriticalSection m_libAccess;
};

namespace Impl {

// Indices of the algorithms the cipher stages use, registered with the
// cryptography library on first use (the core's start registers the same
// ones; registering twice is harmless). Also installs LibTomMath as the
// big-number provider when none is set. Call with CCryptBase::m_libAccess held.
struct StCryptIndices {
    int blowfish;
    int sha1;
    int sprng;
};
const StCryptIndices& CryptIndices();

// Fills n bytes from the process-wide random generator (CRandom), or from
// the system random source while no generator exists (before the core's start).
void RandomBytes(void* out, std::size_t n);

// Overwrites memory in a way the compiler keeps.
void SecureZero(void* p, std::size_t n);

}  // namespace Impl

}  // namespace TELV
