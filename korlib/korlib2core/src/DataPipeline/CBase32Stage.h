// Base32 text encoding stage (RFC 4648 alphabet, '=' padding, 80-character lines).
#pragma once

#include <array>

#include "korlib2core/DataPipeline/IPipelineStage.h"

namespace TELV {

class CBuffer;

// Encode: each full 5-byte group gives 8 characters; after every tenth full
// group (80 characters) a line feed follows, also when it ends the text; a
// final group of 1 to 4 bytes gives 8 characters padded with '=' and no line
// feed.
//
// Decode skips bytes below 20 and everything outside the upper-case alphabet
// (lower-case letters included), stops at the first '=' and drops leftover
// bits. Text with far fewer line breaks than its first line suggests can raise
// CException "Output buffer too small?!".
//
// A null buffer raises CExBadParam "Buffer pointer is NULL!"; an empty buffer
// stays empty; on failure the buffer keeps its content.
class CBase32Stage : public IPipelineStage {
public:
    CBase32Stage() = default;
    ~CBase32Stage() override;

    void Encode(CBuffer* buffer) override;
    void Decode(CBuffer* buffer) override;

    static const char m_encode[33];
    static const std::array<unsigned char, 256> m_decode;  // 5-bit value, 254 for '=', 255 outside
};

}  // namespace TELV
