/*
 * Converts between bytes and Base64 text, for whole buffers in place and for strings through two
 * static functions. All paths run through EncodeHelper and DecodeHelper, which read one buffer and
 * fill another. The callers hand them a local result and pass it on only after the helper has
 * returned, so a decoding error cannot leave a half-written buffer behind.
 */
#include "korlib2core/DataPipeline/CBase64Stage.h"

#include <cstring>

#include "korlib2core/DataPipeline/TextCodecHelpers.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

namespace {

constexpr char kAlphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Built at compile time from kAlphabet, which must stay identical to m_encode or decoding would no
// longer reverse encoding.
constexpr auto kDecode = Impl::MakeDecodeTable(kAlphabet);
constexpr size_t kGroupsPerLine = 20;  // 20 groups of 4 characters: 80 characters

[[noreturn]] void ThrowTooSmall() {
    throw CException(TELV_EXLOC0("TELV::CBase64Stage::DecodeHelper"), "Output buffer too small?!");
}

}  // namespace

const char CBase64Stage::m_encode[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const std::array<unsigned char, 256> CBase64Stage::m_decode = kDecode;

CBase64Stage::~CBase64Stage() = default;

// The input pointer is taken before output is resized, so input and output must be different
// buffers.
void CBase64Stage::EncodeHelper(CBuffer& output, const CBuffer* input, bool lineBreaks) {
    const unsigned char* in = input->Ptr();
    const size_t n = input->Size();
    const size_t full = n / 3, rem = n % 3;
    const size_t breaks = lineBreaks ? full / kGroupsPerLine : 0;
    // Exact size, since the writes below are unchecked. With line breaks, 61 bytes give 20 full
    // groups and 1 byte left: 4 * 21 + 1 = 85 characters, that is 80, a line feed and the padded
    // group.
    const size_t total = 4 * (full + (rem ? 1 : 0)) + breaks;
    output.Resize(total);
    // EncodeToString passes empty buffers on to this point, whereas Encode returns earlier for
    // them.
    if (total == 0) return;
    unsigned char* out = output.Ptr();
    const char* A = m_encode;
    size_t i = 0;
    for (size_t g = 1; g <= full; ++g, i += 3) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        *out++ = A[(v >> 18) & 63];
        *out++ = A[(v >> 12) & 63];
        *out++ = A[(v >> 6) & 63];
        *out++ = A[v & 63];
        // Counting groups from 1 puts the break after the 20th group and not before the first.
        if (lineBreaks && g % kGroupsPerLine == 0) *out++ = '\n';
    }
    if (rem) {
        // The missing low bytes are zero. The single byte 0x66 gives the indices 25 and 32, so the
        // text is "Zg==".
        const unsigned v = (unsigned(in[i]) << 16) | (rem == 2 ? unsigned(in[i + 1]) << 8 : 0u);
        *out++ = A[(v >> 18) & 63];
        *out++ = A[(v >> 12) & 63];
        *out++ = rem == 2 ? A[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
}

void CBase64Stage::DecodeHelper(CBuffer& output, const CBuffer* input) {
    const unsigned char* in = input->Ptr();
    const std::uint64_t n = input->Size();
    // Four characters carry at most 3 bytes. The character count is an estimate, hence the check
    // before each group is written.
    const std::uint64_t capacity = Impl::EstimateTextChars(in, n) * 3 / 4;
    output.Resize(capacity);
    unsigned char* out = output.Ptr();
    std::uint64_t written = 0;
    int bytesPerGroup = 3;  // lowered by every '=' read
    unsigned counted = 0;
    std::uint32_t acc = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const unsigned char c = in[i];
        if (c < 20) continue;
        unsigned char v = m_decode[c];
        if (v == 255) continue;
        // Padding fills its place in the group with zero bits and lowers the bytes to emit. For
        // "Zg==" the count drops from 3 to 1, and only 0x66 of the bytes 0x66, 0, 0 is written.
        if (v == 254) {
            --bytesPerGroup;
            v = 0;
        }
        acc = (acc << 6) | v;
        if (++counted < 4) continue;
        const unsigned char bytes[3] = {static_cast<unsigned char>(acc >> 16), static_cast<unsigned char>(acc >> 8),
                                        static_cast<unsigned char>(acc)};
        const int emit = bytesPerGroup >= 3 ? 3 : (bytesPerGroup == 2 ? 2 : 1);
        // Tested for the whole group before its first byte is stored, so nothing is written past
        // the capacity.
        if (written + static_cast<std::uint64_t>(emit) > capacity) ThrowTooSmall();
        for (int b = 0; b < emit; ++b) out[written++] = bytes[b];
        counted = 0;
        acc = 0;
    }
    // A group is complete only with four counted characters, padding included: "Zg==" decodes, but
    // "Zg" alone ends with 2 counted and raises this error.
    if (counted != 0)
        throw CException(TELV_EXLOC0("TELV::CBase64Stage::DecodeHelper"), "Invalid BASE64 character!");
    output.ResizePreserving(written);
}

void CBase64Stage::Encode(CBuffer* buffer) {
    if (!buffer)
        throw CExBadParam(TELV_EXLOC0("TELV::CBase64Stage::Encode"), "Parameter 'pInBuf' is missing!");
    if (buffer->IsEmpty()) return;
    CBuffer result;
    EncodeHelper(result, buffer, m_bLineBreaks);
    buffer->Assign(result);
}

void CBase64Stage::Decode(CBuffer* buffer) {
    if (!buffer)
        throw CExBadParam(TELV_EXLOC0("TELV::CBase64Stage::Decode"), "Parameter 'pInBuf' is missing!");
    if (buffer->IsEmpty()) return;
    CBuffer result;
    DecodeHelper(result, buffer);
    buffer->Assign(result);
}

CString CBase64Stage::EncodeToString(const CBuffer& buffer) {
    CBuffer text;
    EncodeHelper(text, &buffer, false);
    // The length is passed explicitly because the encoded text has no terminating zero.
    return CString(reinterpret_cast<const char*>(text.Ptr()), text.Size());
}

void CBase64Stage::DecodeFromString(CBuffer& output, const CString& text) {
    // The cast only satisfies the constructor's pointer type; DecodeHelper takes the buffer as
    // const and just reads the characters.
    CBuffer view(reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), text.size());
    // Decoding into a local buffer keeps the old content of output if the text is invalid.
    CBuffer result;
    DecodeHelper(result, &view);
    output.Assign(result);
}

}  // namespace TELV
