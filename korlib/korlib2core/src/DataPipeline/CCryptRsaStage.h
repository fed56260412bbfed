// RSA stage with OAEP padding for short messages such as keys.
#pragma once

#include <cstddef>

#include "korlib2core/DataPipeline/CCryptBase.h"

namespace TELV {

class CBuffer;

// RSA-OAEP (PKCS #1 v2) with SHA-1 as hash and mask generator and a fixed
// 6-byte label (Label()), public exponent 65537. Keys are exported and
// imported in the PKCS #1 DER forms RSAPublicKey and RSAPrivateKey. The
// output of Encode is one RSA block of the modulus' size; a 1024-bit key takes
// at most 86 bytes (modulus bytes minus 42).
//
// *********************************************************************
// WARNING: A FAILED PADDING CHECK IS NOT AN EXCEPTION.
// When Decode meets a block of the modulus' size that is no valid ciphertext
// of the stage's key (its OAEP padding does not check out, or its number is
// not below the modulus: wrong key, corrupted or tampered block), the buffer
// is EMPTIED (size 0) and Decode RETURNS NORMALLY. Every caller must treat an empty result of a non-empty
// input as a failure, never as an empty message.
// *********************************************************************
//
// Errors: a null buffer raises CExBadParam "Parameter 'pBuf' is missing!";
// more than 4096 bytes to encode (4112 to decode) CExBadParam "Maximum allowed
// buffer size exceeded!"; an encryption failure (also a message that is too
// long) CExBadParam "Error encrypting data!"; a decryption failure (no private
// key, a block that is not of the modulus' size) CExBadParam "Failed to
// decrypt data!". An empty buffer stays empty; RSA failures leave the buffer
// as it was. Every call into the cryptography library holds
// CCryptBase::m_libAccess. Not copyable (it owns its key).
class CCryptRsaStage : public CCryptBase {
public:
    // Generates a key pair of nBits (1024 to 4096, a multiple of 8) from the
    // system random source. Out of range: CExBadParam "Invalid 'nBits'
    // parameter: must be between 1024 and 4096!"; not a multiple of 8:
    // CExBadParam "Invalid 'nBits' parameter: must be divisible by 8 without
    // remainder!"; generation failure: CExBadParam "Failed to create RSA key!".
    explicit CCryptRsaStage(int nBits);
    ~CCryptRsaStage() override;

    CCryptRsaStage(const CCryptRsaStage&) = delete;
    CCryptRsaStage& operator=(const CCryptRsaStage&) = delete;

    // Export in DER through a work area of 1024 bytes; the output is
    // reallocated to the exported length. Any failure, including a DER form
    // longer than 1024 bytes (private keys of 2048 bits and more), raises
    // CExBadParam "Failed to export private key!".
    void GetPublicKey(CBuffer& output);
    void GetPrivateKey(CBuffer& output);
    // Imports a DER key (public or private); failure: CExBadParam "Failed to
    // import RSA key!" and the stage keeps its key.
    void SetKey(const CBuffer& key);

    // Encrypts with the stage's key.
    void Encode(CBuffer* buffer) override;
    // Decrypts with the stage's key, which must be a private key.
    void Decode(CBuffer* buffer) override;
    // Encrypts with a public key given in DER (an unreadable key raises
    // CExBadParam "Error encrypting data!").
    static void Encode(CBuffer* buffer, const CBuffer& publicKey);

    // The six label bytes of every encryption and decryption of the system.
    static const unsigned char* Label();
    static constexpr std::size_t LABEL_SIZE = 6;

private:
    void ExportKeyHelper(CBuffer& output, bool publicOnly);
    static void EncodeHelper(CBuffer* buffer, void* key);

    void* m_pKey = nullptr;  // rsa_key, owned
};

}  // namespace TELV
