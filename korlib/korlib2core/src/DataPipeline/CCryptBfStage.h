// Blowfish stage in counter mode with a fresh initial vector per call and an
// optional MD5 digest carried along.
#pragma once

#include "korlib2core/DataPipeline/CCryptBase.h"

namespace TELV {

class CBuffer;
class CValueMap;

// Byte format of Encode (n the data length):
//   0            n   counter-mode ciphertext of the data
//   n            16  (only with authenticate) ciphertext of the MD5 digest of the data
//   n or n + 16  8   initial vector, in clear
// The static Encode and Decode with an explicit key use the same format
// without the digest.
//
// Counter mode: the initial vector is the first counter block; the keystream
// is the Blowfish encryption of the counter, the counter plus one, and so on,
// the counter being the 8 bytes read as one little-endian 64-bit number
// (wrapping modulo 2^64). Keys are 8 to 56 bytes.
//
// *********************************************************************
// WARNING: A FAILED AUTHENTICATION IS NOT AN EXCEPTION.
// With authenticate set, Decode compares the carried digest with the MD5 of
// the deciphered data; when they differ (wrong key, corrupted or tampered
// data) the buffer is EMPTIED (size 0) and Decode RETURNS NORMALLY.
// An empty result of a non-empty input therefore means "rejected", never
// "empty message": every caller must check buffer->IsEmpty() after Decode
// and treat it as a failure. Without authenticate, a wrong key yields
// garbage of the plain length, silently.
// MD5 under counter mode is a legacy integrity check, not a MAC: it detects
// accidents and a wrong key, but an attacker who knows the plain text can
// forge a matching digest.
// *********************************************************************
//
// Other errors: a null buffer raises CExBadParam "Parameter 'pBuf' is
// missing!" (the static forms: "Parameter 'pBuf* is missing!"); a stage
// without a key CExBadParam "Crypto context was not properly initialized!";
// a buffer too short for the trailer CExBadParam "Buffer is too small to hold
// meaningful data!"; library failures CExIo "Error during encryption!" or
// "Error during decryption!". An empty buffer stays empty.
//
// The context is owned (not copyable). Every call into the cryptography
// library holds CCryptBase::m_libAccess.
class CCryptBfStage : public CCryptBase {
public:
    // No key: Encode and Decode refuse to work until Init gives one.
    CCryptBfStage();
    // A key of fewer than 8 bytes raises CExBadParam "Invalid keysize!"; a key
    // the cipher refuses (more than 56 bytes) CException "Error initializing
    // crypto context!".
    CCryptBfStage(const unsigned char* key, int keyLength, bool authenticate);
    ~CCryptBfStage() override;

    CCryptBfStage(const CCryptBfStage&) = delete;
    CCryptBfStage& operator=(const CCryptBfStage&) = delete;

    // Keys the stage from settings: "Authenticate" (bool, default false) and
    // "Key", which is taken out of the map (missing: the map's CExNoData): a
    // string supplies its bytes, a pointer value over unsigned bytes the array
    // it points to; anything else supplies no key. The key bytes are then
    // overwritten with random bytes (also the bytes a pointer value points to)
    // and the value is deleted, also when keying fails; a keying failure is
    // raised again as a plain CException. A null map does nothing.
    void Init(CValueMap* settings);

    void Encode(CBuffer* buffer) override;
    void Decode(CBuffer* buffer) override;

    // One-off use of a key, without digest. Decode of fewer than 8 bytes raises
    // CExBadParam "Buffer is too small to hold an initial vector!"; a library
    // failure while decoding empties the buffer and raises CExIo "Error during
    // encryption!".
    static void Encode(CBuffer* buffer, const unsigned char* key, int keyLength);
    static void Decode(CBuffer* buffer, const unsigned char* key, int keyLength);

    bool HasKey() const { return m_pCtr != nullptr; }
    bool Authenticate() const { return m_bAuthenticate; }

private:
    static void CheckKey(int keyLength);
    void InitContext(const unsigned char* key, int keyLength);
    void FreeContext();

    void* m_pCtr = nullptr;  // symmetric_CTR, owned
    bool m_bAuthenticate = false;
};

}  // namespace TELV
