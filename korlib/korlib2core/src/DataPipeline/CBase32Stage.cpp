/*
 * Converts a buffer's bytes to Base32 text and back. Encode regroups 5 bytes as eight 5-bit
 * indices into the alphabet, and Decode collects 5-bit values in an accumulator until a byte is
 * complete. Both read the caller's buffer, build a separate result and assign it as the last step,
 * which is why an exception leaves the caller's data untouched.
 */
#include "korlib2core/DataPipeline/CBase32Stage.h"

#include "korlib2core/DataPipeline/TextCodecHelpers.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"

namespace TELV {

namespace {

// Must stay identical to m_encode: the decode table is built from this copy, while Encode reads
// the other.
constexpr char kAlphabet[33] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr size_t kGroupsPerLine = 10;  // 10 groups of 8 characters: 80 characters

}  // namespace

const char CBase32Stage::m_encode[33] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
const std::array<unsigned char, 256> CBase32Stage::m_decode = Impl::MakeDecodeTable(kAlphabet);

CBase32Stage::~CBase32Stage() = default;

void CBase32Stage::Encode(CBuffer* buffer) {
    if (!buffer) throw CExBadParam(TELV_EXLOC0("TELV::CBase32Stage::Encode"), "Buffer pointer is NULL!");
    if (buffer->IsEmpty()) return;
    const unsigned char* in = buffer->Ptr();
    const size_t n = buffer->Size();
    const size_t full = n / 5, rem = n % 5;
    // Exact output size, because the loops below write without checking. For 52 bytes: 10 full
    // groups and 2 bytes left give 8 * 11 + 1 = 89 characters, line feed included.
    const size_t total = 8 * (full + (rem ? 1 : 0)) + full / kGroupsPerLine;
    CBuffer result(total);
    unsigned char* out = result.Ptr();
    size_t i = 0;
    for (size_t g = 1; g <= full; ++g, i += 5) {
        // A group has 40 bits, so the bytes are widened to 64 bits before shifting.
        const std::uint64_t v = (std::uint64_t(in[i]) << 32) | (std::uint64_t(in[i + 1]) << 24) |
                                (std::uint64_t(in[i + 2]) << 16) | (std::uint64_t(in[i + 3]) << 8) | in[i + 4];
        for (int k = 7; k >= 0; --k) *out++ = m_encode[(v >> (5 * k)) & 31];
        if (g % kGroupsPerLine == 0) *out++ = '\n';
    }
    if (rem) {
        std::uint64_t v = 0;
        // Missing bytes count as zero, which keeps the real bits in the positions of a full group.
        // The single byte 0x66 gives the indices 12 and 24, so the text is "MY======".
        for (size_t k = 0; k < 5; ++k) v = (v << 8) | (k < rem ? in[i + k] : 0u);
        // 1, 2, 3, 4 bytes carry 2, 4, 5, 7 characters.
        static constexpr int kChars[5] = {0, 2, 4, 5, 7};
        const int used = kChars[rem];
        for (int k = 0; k < 8; ++k) *out++ = k < used ? m_encode[(v >> (5 * (7 - k))) & 31] : '=';
    }
    buffer->Assign(result);
}

void CBase32Stage::Decode(CBuffer* buffer) {
    if (!buffer) throw CExBadParam(TELV_EXLOC0("TELV::CBase32Stage::Decode"), "Buffer pointer is NULL!");
    if (buffer->IsEmpty()) return;
    const unsigned char* in = buffer->Ptr();
    const std::uint64_t n = buffer->Size();
    const std::uint64_t capacity = Impl::EstimateTextChars(in, n) * 5 / 8;
    CBuffer result(capacity);
    unsigned char* out = result.Ptr();
    std::uint64_t written = 0;
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const unsigned char c = in[i];
        if (c < 20) continue;
        const unsigned char v = m_decode[c];
        if (v == 254) break;
        if (v == 255) continue;
        acc = ((acc << 5) | v) & 0x1FFF;  // at most 12 bits are ever pending
        bits += 5;
        // For "MY", 12 and 24 make acc 408 with 10 bits; 408 >> 2 is 102, the byte 0x66. The 2
        // bits left over never become a byte. The cast drops higher bits that were already
        // written.
        if (bits >= 8) {
            if (written >= capacity)
                throw CException(TELV_EXLOC0("TELV::CBase32Stage::Decode"), "Output buffer too small?!");
            bits -= 8;
            out[written++] = static_cast<unsigned char>(acc >> bits);
        }
    }
    // The capacity is only an estimate, so the result is cut to the bytes really written.
    result.ResizePreserving(written);
    buffer->Assign(result);
}

}  // namespace TELV
