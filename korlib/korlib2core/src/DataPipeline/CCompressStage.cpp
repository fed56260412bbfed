/*
 * Compresses a buffer with zlib and restores it, keeping the original length in front of the
 * stream. Decode relies on that length to size its output in one allocation, so it first tests
 * whether the stream could produce so much and afterwards whether it really did. Both directions
 * work on a local result and replace the caller's buffer only after every check has passed.
 */
#include "korlib2core/DataPipeline/CCompressStage.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

namespace {

// Deflate cannot expand more than 1032:1 (a 258-byte match per two bits).
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Reports zlib's own codes and also the damage that Decode detects itself, which it passes as
// Z_DATA_ERROR.
[[noreturn]] void ThrowInflate(int code) {
    throw CExIo(TELV_EXLOC0("TELV::CCompressStage::Decode"),
                CString("Error (%1) in zlib decompressor.").Arg(code));
}

}  // namespace

CCompressStage::~CCompressStage() = default;

void CCompressStage::Encode(CBuffer* buffer) {
    if (!buffer) throw CExBadParam(TELV_EXLOC0("TELV::CCompressStage::Encode"), "Buffer pointer is NULL!");
    if (buffer->IsEmpty()) return;
    const std::uint64_t n = buffer->Size();
    // The length field has 32 bits; a larger size would be cut off there and could not be
    // restored.
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw CExBadParam(TELV_EXLOC0("TELV::CCompressStage::Encode"), "Maximum allowed buffer size exceeded!");

    // The classic bound (n * 1.001 rounded, + 16, in single precision), never
    // below zlib's own bound.
    const std::uint64_t classic = static_cast<std::uint64_t>(static_cast<float>(n) * 1.001f + 0.5f) + 16;
    // For 1000 bytes the classic formula gives 1001 + 16 = 1017. Taking the larger bound means
    // that compress2 cannot run out of room.
    const std::uint64_t bound = std::max<std::uint64_t>(classic, compressBound(static_cast<uLong>(n)));
    CBuffer result(4 + bound);
    // Goes in as the space available after the length field and comes back as the actual stream
    // length.
    uLongf streamLen = static_cast<uLongf>(bound);
    const int rc = compress2(result.Ptr() + 4, &streamLen, buffer->Ptr(), static_cast<uLong>(n), m_eLevel);
    if (rc != Z_OK) throw CExIo(TELV_EXLOC0("TELV::CCompressStage::Encode"), "Error in zlib compressor!");
    unsigned char* p = result.Ptr();
    // Written byte by byte, so the layout does not depend on the machine's byte order: 1000 is
    // stored as E8 03 00 00.
    p[0] = static_cast<unsigned char>(n);
    p[1] = static_cast<unsigned char>(n >> 8);
    p[2] = static_cast<unsigned char>(n >> 16);
    p[3] = static_cast<unsigned char>(n >> 24);
    result.ResizePreserving(4 + streamLen);
    buffer->Assign(result);
}

void CCompressStage::Decode(CBuffer* buffer) {
    if (!buffer) throw CExBadParam(TELV_EXLOC0("TELV::CCompressStage::Decode"), "Buffer pointer is NULL!");
    if (buffer->IsEmpty()) return;
    const std::uint64_t n = buffer->Size();
    if (n < 4) ThrowInflate(Z_DATA_ERROR);
    const unsigned char* p = buffer->Ptr();
    const std::uint64_t length = std::uint64_t(p[0]) | (std::uint64_t(p[1]) << 8) | (std::uint64_t(p[2]) << 16) |
                                 (std::uint64_t(p[3]) << 24);
    // The limit grows with the stream: 10 stream bytes allow at most 10 * 1032 + 1024 = 11344
    // bytes. The constant part leaves slack for very short streams.
    const std::uint64_t streamLen = n - 4;
    // A length that the stream cannot possibly produce is damaged data; do not
    // allocate it.
    if (length > streamLen * kMaxInflateRatio + 1024) ThrowInflate(Z_DATA_ERROR);

    CBuffer result(length);
    uLongf outLen = static_cast<uLongf>(length);
    // zlib wants a non-null destination even for an empty result.
    unsigned char dummy = 0;
    unsigned char* dst = length ? result.Ptr() : &dummy;
    const int rc = uncompress(dst, &outLen, p + 4, static_cast<uLong>(streamLen));
    if (rc != Z_OK) ThrowInflate(rc);
    // A stream that ends early still returns Z_OK with a smaller outLen. Without this test the
    // tail of the result would be passed off as data.
    if (outLen != length) ThrowInflate(Z_DATA_ERROR);
    buffer->Assign(result);
}

}  // namespace TELV
