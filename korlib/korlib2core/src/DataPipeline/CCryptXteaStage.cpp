/*
 * Enciphers a buffer in independent 8-byte blocks with XTEA and appends a clear 8-byte trailer
 * holding the data length and the CRC-32 of the plain data. Encode pads, checksums, enciphers and
 * then writes the trailer; Decode reads the trailer first, deciphers, and cuts the buffer to the
 * stored length only if the checksum agrees. Words are read and written in little-endian order, so
 * the format is the same on every machine. The key words are set by the constructors and only read
 * by Encode and Decode.
 */
#include "korlib2core/DataPipeline/CCryptXteaStage.h"

#include <cstring>
#include <limits>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"

namespace TELV {

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 32;

std::uint32_t LoadLe32(const unsigned char* p) {
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would not
    // fit after a shift by 24. The bytes 01 02 00 00 give 513.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

void StoreLe32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

CCryptXteaStage::CCryptXteaStage(const unsigned char* key16) {
    if (!key16) throw CExBadParam(TELV_EXLOC0("TELV::CCryptXteaStage::CCryptXteaStage"), "Invalid input parameter!");
    // Reads exactly 16 bytes, word i from offset 4 * i.
    for (int i = 0; i < 4; ++i) m_key[i] = LoadLe32(key16 + 4 * i);
}

CCryptXteaStage::CCryptXteaStage(const std::uint32_t* key4) {
    if (!key4) throw CExBadParam(TELV_EXLOC0("TELV::CCryptXteaStage::CCryptXteaStage"), "Invalid input parameter!");
    for (int i = 0; i < 4; ++i) m_key[i] = key4[i];
}

CCryptXteaStage::CCryptXteaStage(std::uint32_t k0, std::uint32_t k1, std::uint32_t k2, std::uint32_t k3)
    : m_key{k0, k1, k2, k3} {}

CCryptXteaStage::~CCryptXteaStage() { Impl::SecureZero(m_key, sizeof m_key); }

// Each cycle changes v0 with the old sum and v1 with the new one, and bits of sum pick the key
// word: the first cycle uses k[0], then k[3]. The additions rely on unsigned wrapping modulo 2^32.
void CCryptXteaStage::Encipher(std::uint32_t* v, const std::uint32_t* k) {
    std::uint32_t v0 = v[0], v1 = v[1], sum = 0;
    for (int i = 0; i < kCycles; ++i) {
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
        sum += kDelta;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
    }
    v[0] = v0;
    v[1] = v1;
}

void CCryptXteaStage::Decipher(std::uint32_t* v, const std::uint32_t* k) {
    // Starts from the sum Encipher ends with, 32 * kDelta modulo 2^32 = 0xC6EF3720, and undoes the
    // steps in reverse order until sum is back at 0.
    std::uint32_t v0 = v[0], v1 = v[1], sum = kDelta * static_cast<std::uint32_t>(kCycles);
    for (int i = 0; i < kCycles; ++i) {
        v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
        sum -= kDelta;
        v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
    }
    v[0] = v0;
    v[1] = v1;
}

void CCryptXteaStage::Encode(CBuffer* buffer) {
    if (!buffer) throw CExBadParam(TELV_EXLOC0("TELV::CCryptXteaStage::Encode"), "Buffer pointer is NULL!");
    if (buffer->IsEmpty()) return;
    const std::uint64_t n = buffer->Size();
    // The length must fit the 32-bit trailer field.
    if (n > std::numeric_limits<std::uint32_t>::max() - 8)
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptXteaStage::Encode"), "Maximum allowed buffer size exceeded!");
    // Rounds up to whole blocks: 13 bytes give m = 16 and a buffer of 24, and 16 bytes give the
    // same sizes.
    const std::uint64_t m = (n + 7) / 8 * 8;
    buffer->ResizePreserving(m + 8);
    unsigned char* p = buffer->Ptr();
    std::memset(p + n, 0, m - n);
    std::uint32_t crc = 0;
    // Taken before the blocks are overwritten, and over the n data bytes only, without the
    // padding.
    ChecksumCrc32(crc, p, static_cast<std::uint32_t>(n));
    for (std::uint64_t off = 0; off < m; off += 8) {
        std::uint32_t block[2] = {LoadLe32(p + off), LoadLe32(p + off + 4)};
        Encipher(block, m_key);
        StoreLe32(p + off, block[0]);
        StoreLe32(p + off + 4, block[1]);
    }
    StoreLe32(p + m, static_cast<std::uint32_t>(n));
    StoreLe32(p + m + 4, crc);
}

void CCryptXteaStage::Decode(CBuffer* buffer) {
    if (!buffer) throw CExBadParam(TELV_EXLOC0("TELV::CCryptXteaStage::Decode"), "Buffer pointer is NULL!");
    if (buffer->IsEmpty()) return;
    const std::uint64_t size = buffer->Size();
    if (size < 8)
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptXteaStage::Decode"),
                          "Buffer is too small to hold meaningful data!");
    unsigned char* p = buffer->Ptr();
    const std::uint32_t stored = LoadLe32(p + size - 4);
    const std::uint64_t n = LoadLe32(p + size - 8);
    // Computed in 64 bits: a stored length of 0xFFFFFFFF gives m = 2^32, whereas 32-bit arithmetic
    // would wrap to 0 and pass the next test.
    const std::uint64_t m = (n + 7) / 8 * 8;
    // Keeps the loop below from running into the trailer or past the end when the stored length is
    // wrong.
    if (m > size - 8)
        throw CExIo(TELV_EXLOC0("TELV::CCryptXteaStage::Decode"),
                    "Data checksum mismatch! (Are you using the right encryption key?)");
    for (std::uint64_t off = 0; off < m; off += 8) {
        std::uint32_t block[2] = {LoadLe32(p + off), LoadLe32(p + off + 4)};
        Decipher(block, m_key);
        StoreLe32(p + off, block[0]);
        StoreLe32(p + off + 4, block[1]);
    }
    std::uint32_t crc = 0;
    ChecksumCrc32(crc, p, static_cast<std::uint32_t>(n));
    if (crc != stored)
        throw CExIo(TELV_EXLOC0("TELV::CCryptXteaStage::Decode"),
                    "Data checksum mismatch! (Are you using the right encryption key?)");
    // Drops the padding and the trailer together.
    buffer->ResizePreserving(n);
}

}  // namespace TELV
