#include "korlib2core/System/CRandom.h"

#include <atomic>
#include <fcntl.h>
#include <tomcrypt.h>
#include <unistd.h>

#include "korlib2core/System/CException.h"

namespace TELV {

namespace {

std::atomic<CRandom*> g_pRandom{nullptr};
// The 15-bit generator: its 32-bit state in the low half, and in bit 32 a
// flag that the state is a seed given to kor_srand15_spread whose first value
// is not drawn yet.
constexpr std::uint64_t c_rand15Fresh = std::uint64_t(1) << 32;
std::atomic<std::uint64_t> g_rand15State{1};

// The first value after kor_srand15_spread. The congruential step maps
// neighbouring seeds to neighbouring states, so its first result is nearly
// the same small number for every small seed (41, 45, 48 for the seeds 1, 2,
// 3); the first value is taken from a mix of the seed instead (the finaliser
// of MurmurHash3), and every later value is the congruential sequence's own.
std::int32_t FirstAfterSeed(std::uint32_t seed) {
    std::uint32_t h = seed ^ 0x9E3779B9u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return static_cast<std::int32_t>(h >> 17);
}

prng_state* State(void* p) { return static_cast<prng_state*>(p); }

// Bytes from the system random source (the kernel's generator).
bool SystemRandomBytes(unsigned char* out, size_t n) {
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, out + got, n - got);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    close(fd);
    return got == n;
}

}  // namespace

namespace Impl {

void CreateRandom() {
    if (!g_pRandom.load()) {
        CRandom* r = new CRandom;
        g_pRandom.store(r);
    }
}

void DeleteRandom() { delete g_pRandom.exchange(nullptr); }

void ReseedRandom(const unsigned char* seed, std::size_t length) {
    CRandom* r = new CRandom(seed, length);
    delete g_pRandom.exchange(r);
}

}  // namespace Impl

CRandom::CRandom() : m_pState(new prng_state) {
    int err = fortuna_start(State(m_pState));
    if (err != CRYPT_OK) {
        delete State(m_pState);
        throw CException(TELV_EXLOC0("TELV::CRandom::CRandom"),
                         CString("(Libtomcrypt:) Could not initialize PRNG: %1").Arg(error_to_string(err)));
    }
    unsigned char entropy[26];
    err = SystemRandomBytes(entropy, sizeof entropy) ? fortuna_add_entropy(entropy, sizeof entropy, State(m_pState))
                                                      : CRYPT_ERROR_READPRNG;
    if (err != CRYPT_OK) {
        fortuna_done(State(m_pState));
        delete State(m_pState);
        throw CException(TELV_EXLOC0("TELV::CRandom::CRandom"),
                         CString("(Libtomcrypt:) Error adding entropy to PRNG: %1").Arg(error_to_string(err)));
    }
    err = fortuna_ready(State(m_pState));
    if (err != CRYPT_OK) {
        fortuna_done(State(m_pState));
        delete State(m_pState);
        throw CException(TELV_EXLOC0("TELV::CRandom::CRandom"),
                         CString("(Libtomcrypt: ) Error readying PRNG: %1").Arg(error_to_string(err)));
    }
    if (!g_pRandom.load()) kor_srand15(Rand32());
}

CRandom::CRandom(const unsigned char* seed, std::size_t length) : m_pState(new prng_state) {
    // The library aborts on missing arguments; refuse them here instead.
    int err = (seed && length > 0) ? fortuna_start(State(m_pState)) : CRYPT_INVALID_ARG;
    if (err == CRYPT_OK) {
        err = fortuna_add_entropy(seed, static_cast<unsigned long>(length), State(m_pState));
        if (err == CRYPT_OK) err = fortuna_ready(State(m_pState));
        if (err != CRYPT_OK) fortuna_done(State(m_pState));
    }
    if (err != CRYPT_OK) {
        delete State(m_pState);
        throw CException(TELV_EXLOC0("TELV::CRandom::CRandom"), "Error initializing generator!");
    }
}

CRandom::~CRandom() {
    fortuna_done(State(m_pState));
    delete State(m_pState);
    CRandom* self = this;
    g_pRandom.compare_exchange_strong(self, nullptr);
}

CRandom& CRandom::Obj() { return *g_pRandom.load(); }

bool CRandom::Exists() { return g_pRandom.load() != nullptr; }

void CRandom::Rand(void* out, std::size_t length) const {
    std::lock_guard<std::mutex> g(m_lock);
    unsigned char* p = static_cast<unsigned char*>(out);
    while (length > 0) {
        // Fortuna limits one read; draw in pieces.
        const unsigned long piece = length > 4096 ? 4096ul : static_cast<unsigned long>(length);
        const unsigned long got = fortuna_read(p, piece, State(m_pState));
        if (got == 0) break;
        p += got;
        length -= got;
    }
}

std::uint8_t CRandom::Rand8() const {
    std::uint8_t b = 0;
    Rand(&b, 1);
    return b;
}

std::uint32_t CRandom::Rand32() const {
    unsigned char b[4] = {};
    Rand(b, 4);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint64_t CRandom::Rand64() const {
    unsigned char b[8] = {};
    Rand(b, 8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

bool CRandom::Rand1() const { return (Rand8() & 1u) != 0; }

std::int32_t CRandom::Rand(std::int32_t min, std::int32_t max) const {
    if (max < min) throw CExBadParam(TELV_EXLOC0("TELV::CRandom::Rand"), "Max limit must be higher than min!");
    if (min == max) return max;
    const std::uint32_t r = Rand32();
    const std::uint32_t width = static_cast<std::uint32_t>(max) - static_cast<std::uint32_t>(min) + 1u;
    if (width == 0) return static_cast<std::int32_t>(r);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(min) + r % width);
}

std::int32_t kor_rand() {
    const std::int32_t r = static_cast<std::int32_t>(CRandom::Obj().Rand32());
    if (r < 0 && r != INT32_MIN) return -r;
    return r;
}

void kor_srand15(std::uint32_t seed) { g_rand15State.store(seed); }

void kor_srand15_spread(std::uint32_t seed) { g_rand15State.store(seed | c_rand15Fresh); }

std::int32_t kor_rand15() {
    // Linear congruential step (multiplier 214013, increment 2531011); bits 16..30
    // of the new state are the result, except for the first value after
    // kor_srand15_spread.
    std::uint64_t s = g_rand15State.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = static_cast<std::uint32_t>(s) * 214013u + 2531011u;
    } while (!g_rand15State.compare_exchange_weak(s, next, std::memory_order_relaxed));
    if (s & c_rand15Fresh) return FirstAfterSeed(static_cast<std::uint32_t>(s));
    return static_cast<std::int32_t>((next >> 16) & 0x7FFFu);
}

}  // namespace TELV
