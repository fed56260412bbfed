// XTEA cipher stage with a clear length and CRC-32 trailer.
#pragma once

#include <cstdint>

#include "korlib2core/DataPipeline/CCryptBase.h"

namespace TELV {

class CBuffer;

// XTEA (Needham and Wheeler: 64-bit blocks, 128-bit key, 32 cycles, delta
// 0x9E3779B9) in electronic-codebook mode. A block is read as two 32-bit
// little-endian words and written back the same way.
//
// Byte format of Encode (n the data length, m = n rounded up to a multiple of 8):
//   0      m  ciphertext of the data followed by zero bytes up to m
//   m      4  n, unsigned 32-bit little-endian, in clear
//   m + 4  4  CRC-32 of the n data bytes, unsigned 32-bit little-endian, in clear
//
// This is a weak legacy format (ECB, unauthenticated, length and checksum in
// clear); use the Blowfish stage for anything new.
//
// Decode raises CExIo "Data checksum mismatch! (Are you using the right
// encryption key?)" when the checksum of the deciphered data differs, and also
// when the trailer does not fit the buffer; a buffer of fewer than 8 bytes
// raises CExBadParam "Buffer is too small to hold meaningful data!". A null
// buffer raises CExBadParam "Buffer pointer is NULL!"; an empty buffer stays
// empty.
class CCryptXteaStage : public CCryptBase {
public:
    // The key as 16 bytes (four little-endian words), as four words, or word by word.
    explicit CCryptXteaStage(const unsigned char* key16);
    explicit CCryptXteaStage(const std::uint32_t* key4);
    CCryptXteaStage(std::uint32_t k0, std::uint32_t k1, std::uint32_t k2, std::uint32_t k3);
    ~CCryptXteaStage() override;

    void Encode(CBuffer* buffer) override;
    void Decode(CBuffer* buffer) override;

    const std::uint32_t* Key() const { return m_key; }

protected:
    // One XTEA block operation in place (block: two words; key: four words).
    static void Encipher(std::uint32_t* block, const std::uint32_t* key);
    static void Decipher(std::uint32_t* block, const std::uint32_t* key);

private:
    std::uint32_t m_key[4];
};

}  // namespace TELV
