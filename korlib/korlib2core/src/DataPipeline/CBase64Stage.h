// Base64 text encoding stage (RFC 4648 alphabet, '=' padding).
#pragma once

#include <array>

#include "korlib2core/DataPipeline/IPipelineStage.h"

namespace TELV {

class CBuffer;
class CString;

// Encode replaces the bytes by their Base64 text. With line breaks, a line
// feed (byte 10) follows every twentieth full 3-byte group, that is after each
// 80 characters of full groups, also when it ends the text (input length a
// multiple of 60), and never after the padded final group. Without line
// breaks the text is one line. No terminator is added.
//
// Decode skips bytes below 20 (line feeds, carriage returns, tabs) and every
// byte outside the alphabet; '=' counts as padding. Counted characters that do
// not make whole groups of four raise CException "Invalid BASE64 character!";
// text with far fewer line breaks after a break at character 80 than the first
// line suggests can raise CException "Output buffer too small?!". The line
// break flag does not matter for decoding.
//
// A null buffer raises CExBadParam "Parameter 'pInBuf' is missing!"; an empty
// buffer stays empty; on failure the buffer keeps its content.
class CBase64Stage : public IPipelineStage {
public:
    explicit CBase64Stage(bool lineBreaks = false) : m_bLineBreaks(lineBreaks) {}
    ~CBase64Stage() override;

    void Encode(CBuffer* buffer) override;
    void Decode(CBuffer* buffer) override;

    bool LineBreaks() const { return m_bLineBreaks; }

    // The Base64 text of the buffer, without line breaks; the buffer is unchanged.
    static CString EncodeToString(const CBuffer& buffer);
    // Decodes the string's bytes into the output buffer.
    static void DecodeFromString(CBuffer& output, const CString& text);

    static const char m_encode[65];
    static const std::array<unsigned char, 256> m_decode;  // 6-bit value, 254 for '=', 255 outside

private:
    static void EncodeHelper(CBuffer& output, const CBuffer* input, bool lineBreaks);
    static void DecodeHelper(CBuffer& output, const CBuffer* input);

    bool m_bLineBreaks;
};

}  // namespace TELV
