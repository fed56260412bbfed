/*
 * Supplies what the cipher stages share: one-time registration with LibTomCrypt, random bytes,
 * wiping of memory, a CRC-32 and several message digests. The digest functions differ only in the
 * algorithm and size they give to one template, which runs init, process and done and then wipes
 * the state. The checksum can be continued over several blocks, while a digest covers a single
 * block per call.
 */
#include "korlib2core/DataPipeline/CCryptBase.h"

#include <tomcrypt.h>
#include <zlib.h>

#include <mutex>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRandom.h"
#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

// Constructed before the other static objects of the library, so any of them
// may use the cipher stages.
__attribute__((init_priority(200))) CCriticalSection CCryptBase::m_libAccess;

namespace Impl {

CCrc32Base::~CCrc32Base() = default;

// The bare table step, without the inversion that CRC-32 applies before and after. Callers invert
// the value themselves; the result can be passed in again to continue with the next block.
std::uint32_t CCrc32Base::Fold(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) crc = s_table[(crc ^ data[i]) & 255u] ^ (crc >> 8);
    return crc;
}

// Registers the algorithms on the first call, with call_once making concurrent first callers wait.
// An index of -1 means that registration failed; it stays so, since the block is not run again.
const StCryptIndices& CryptIndices() {
    static StCryptIndices indices{-1, -1, -1};
    static std::once_flag once;
    std::call_once(once, [] {
        // Sets LibTomMath as the big-number provider only if the program has not chosen one
        // already.
        if (ltc_mp.name == nullptr) ltc_mp = ltm_desc;
        indices.blowfish = register_cipher(&blowfish_desc);
        indices.sprng = register_prng(&sprng_desc);
        indices.sha1 = register_hash(&sha1_desc);
    });
    return indices;
}

// Prefers the CRandom object while it exists and otherwise asks the system source directly, so it
// also works before that object is created.
void RandomBytes(void* out, std::size_t n) {
    if (n == 0) return;
    if (CRandom::Exists()) {
        CRandom::Obj().Rand(out, n);
        return;
    }
    unsigned char* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        // The source may deliver fewer bytes than requested, so the loop continues with the rest.
        // Zero bytes means failure and must end the loop, which would otherwise never finish.
        const unsigned long got = rng_get_bytes(p, n, nullptr);
        if (got == 0)
            throw CException(TELV_EXLOC0("TELV::Impl::RandomBytes"), "The system random source failed!");
        p += got;
        n -= got;
    }
}

// zeromem writes through a volatile pointer, so the compiler cannot drop the wipe of memory that
// is not read again, as it may with memset.
void SecureZero(void* p, std::size_t n) {
    if (p && n) zeromem(p, n);
}

}  // namespace Impl

CCryptBase::~CCryptBase() = default;

// Start with crc 0 and pass the result back in for further blocks; "123456789" gives 0xCBF43926.
// Null data must return early, because zlib's crc32 answers a null pointer with 0 and would reset
// the running value.
void CCryptBase::ChecksumCrc32(std::uint32_t& crc, const unsigned char* data, std::uint32_t length) {
    // zlib's crc32 computes exactly ~Fold(~crc, data) over the same table, only faster.
    if (!data || length == 0) return;
    crc = static_cast<std::uint32_t>(::crc32(crc, data, length));
}

namespace {

template <int (*Init)(hash_state*), int (*Process)(hash_state*, const unsigned char*, unsigned long),
          int (*Done)(hash_state*, unsigned char*)>
void Digest(const char* function, std::size_t digestSize, CBuffer& digest, const unsigned char* data,
            std::uint32_t length) {
    if (!data || length == 0) throw CExBadParam(TELV_EXLOC0(function), "Invalid input parameter!");
    // The resize comes before data is read, so data must not point into digest unless the size
    // already matches.
    if (digest.Size() != digestSize) digest.Resize(digestSize);
    hash_state state;
    Init(&state);
    Process(&state, data, length);
    Done(&state, digest.Ptr());
    // The state can still hold parts of the input, so it is wiped before its stack memory is
    // reused.
    Impl::SecureZero(&state, sizeof state);
}

}  // namespace

// The size is in bytes and must match the algorithm, because the done function writes its full
// digest without knowing the buffer's size: 16 bytes for 128 bits.
void CCryptBase::HashMd5(CBuffer& digest, const unsigned char* data, std::uint32_t length) {
    Digest<md5_init, md5_process, md5_done>("TELV::CCryptBase::HashMd5", 16, digest, data, length);
}

void CCryptBase::HashRipemd128(CBuffer& digest, const unsigned char* data, std::uint32_t length) {
    Digest<rmd128_init, rmd128_process, rmd128_done>("TELV::CCryptBase::HashRipemd128", 16, digest, data, length);
}

void CCryptBase::HashRipemd160(CBuffer& digest, const unsigned char* data, std::uint32_t length) {
    Digest<rmd160_init, rmd160_process, rmd160_done>("TELV::CCryptBase::HashRipemd160", 20, digest, data, length);
}

void CCryptBase::HashSha1(CBuffer& digest, const unsigned char* data, std::uint32_t length) {
    Digest<sha1_init, sha1_process, sha1_done>("TELV::CCryptBase::HashSha1", 20, digest, data, length);
}

void CCryptBase::HashSha256(CBuffer& digest, const unsigned char* data, std::uint32_t length) {
    Digest<sha256_init, sha256_process, sha256_done>("TELV::CCryptBase::HashSha256", 32, digest, data, length);
}

// The longest digest here, 512 bits or 64 bytes.
void CCryptBase::HashWhirlpool(CBuffer& digest, const unsigned char* data, std::uint32_t length) {
    Digest<whirlpool_init, whirlpool_process, whirlpool_done>("TELV::CCryptBase::HashWhirlpool", 64, digest, data,
                                                              length);
}

}  // namespace TELV
