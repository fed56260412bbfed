// zlib compression stage: a 4-byte length field followed by one zlib stream.
#pragma once

#include <cstdint>

#include "korlib2core/DataPipeline/IPipelineStage.h"

namespace TELV {

class CBuffer;

// Byte format: offset 0, 4 bytes: length of the uncompressed data (unsigned
// 32-bit, little-endian); offset 4: one zlib stream (RFC 1950) of the data at
// the stage's level.
//
// Encode failures raise CExIo "Error in zlib compressor!"; decode failures
// CExIo "Error (%1) in zlib decompressor." with zlib's error number (-3
// damaged data, -5 more data than the length field says, -4 out of memory).
// A buffer too short for the length field, a length field that the stream
// cannot possibly fill, and a stream that ends before the announced length are
// damaged data (-3): nothing is allocated from an implausible length field.
// A null buffer raises CExBadParam "Buffer pointer is NULL!"; an empty buffer
// stays empty; on failure the buffer keeps its content. Inputs of 4 GiB or
// more raise CExBadParam "Maximum allowed buffer size exceeded!".
class CCompressStage : public IPipelineStage {
public:
    enum EnCompressionLevel : std::int32_t {
        CL_DEFAULT = -1,  // zlib's default (6)
        CL_NONE = 0,      // stored blocks
        CL_FASTEST = 1,
        CL_BEST = 9       // 2 to 8 are accepted as numbers
    };

    explicit CCompressStage(EnCompressionLevel level = CL_DEFAULT) : m_eLevel(level) {}
    CCompressStage(const CCompressStage& other) = default;
    CCompressStage& operator=(const CCompressStage& other) = default;
    ~CCompressStage() override;

    void Encode(CBuffer* buffer) override;
    void Decode(CBuffer* buffer) override;

    EnCompressionLevel Level() const { return m_eLevel; }

private:
    EnCompressionLevel m_eLevel;
};

}  // namespace TELV
