/*
 * Encrypts and decrypts one short message in a CBuffer as a single RSA-OAEP block, and creates,
 * exports and imports the key for it. The constructor either stores a fresh key pair or throws,
 * and SetKey replaces it only after a successful import, so the other methods can rely on m_pKey
 * being set. Both forms of Encode end in EncodeHelper, one with the stage's key and one with a
 * temporary key. Output is produced in a separate block and copied into the caller's buffer only
 * on success.
 */
#include "korlib2core/DataPipeline/CCryptRsaStage.h"

#include <tomcrypt.h>

#include <cstring>
#include <memory>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

namespace {

constexpr unsigned char kLabel[CCryptRsaStage::LABEL_SIZE] = {'k', 'o', 'r', 'l', 'i', 'b'};
constexpr std::size_t kMaxPlain = 4096;
constexpr std::size_t kMaxBlock = 4112;
constexpr std::size_t kExportArea = 1024;

rsa_key* Key(void* p) { return static_cast<rsa_key*>(p); }

// Frees a key that this file allocated.
void FreeKey(rsa_key* key) {
    // Two steps are needed: rsa_free releases the big numbers inside the key, delete the structure
    // around them.
    if (!key) return;
    rsa_free(key);
    delete key;
}

}  // namespace

CCryptRsaStage::CCryptRsaStage(int nBits) {
    if (nBits < 1024 || nBits > 4096)
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptRsaStage::CCryptRsaStage"),
                          "Invalid 'nBits' parameter: must be between 1024 and 4096!");
    // The library takes the size in whole bytes, so 1028 bits would otherwise be cut to 128 bytes
    // and quietly give a 1024-bit key.
    if (nBits % 8 != 0)
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptRsaStage::CCryptRsaStage"),
                          "Invalid 'nBits' parameter: must be divisible by 8 without remainder!");
    auto key = std::make_unique<rsa_key>();
    int rc;
    {
        CCriticalSectionGuard guard(m_libAccess);
        const Impl::StCryptIndices& idx = Impl::CryptIndices();
        prng_state unused;  // the system random source keeps no state
        // A negative index means the generator is not registered; it becomes an error code without
        // a call to rsa_make_key. The size is passed in bytes, so 2048 bits become 256.
        rc = idx.sprng < 0 ? CRYPT_INVALID_PRNG : rsa_make_key(&unused, idx.sprng, nBits / 8, 65537, key.get());
    }
    if (rc != CRYPT_OK)
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptRsaStage::CCryptRsaStage"), "Failed to create RSA key!");
    m_pKey = key.release();
}

CCryptRsaStage::~CCryptRsaStage() {
    CCriticalSectionGuard guard(m_libAccess);
    FreeKey(Key(m_pKey));
    m_pKey = nullptr;
}

const unsigned char* CCryptRsaStage::Label() { return kLabel; }

void CCryptRsaStage::ExportKeyHelper(CBuffer& output, bool publicOnly) {
    unsigned char area[kExportArea];
    // Goes in as the capacity of the area and comes back as the number of bytes written.
    unsigned long length = sizeof area;
    int rc;
    {
        CCriticalSectionGuard guard(m_libAccess);
        rc = rsa_export(area, &length, publicOnly ? PK_PUBLIC : PK_PRIVATE, Key(m_pKey));
    }
    if (rc != CRYPT_OK) {
        Impl::SecureZero(area, sizeof area);
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptRsaStage::ExportKeyHelper"), "Failed to export private key!");
    }
    output.Resize(length);
    std::memcpy(output.Ptr(), area, length);
    // The area may hold a private key, so it is wiped here as well as on the failure path.
    Impl::SecureZero(area, sizeof area);
}

void CCryptRsaStage::GetPublicKey(CBuffer& output) { ExportKeyHelper(output, true); }

void CCryptRsaStage::GetPrivateKey(CBuffer& output) { ExportKeyHelper(output, false); }

void CCryptRsaStage::SetKey(const CBuffer& key) {
    // The import goes into a separate key, so the current one is still untouched if it fails.
    auto imported = std::make_unique<rsa_key>();
    CCriticalSectionGuard guard(m_libAccess);
    Impl::CryptIndices();  // makes sure the big-number provider is installed
    if (key.IsEmpty() || rsa_import(key.Ptr(), key.Size(), imported.get()) != CRYPT_OK)
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptRsaStage::SetKey"), "Failed to import RSA key!");
    // The old key is released only now, with the lock still held from the import.
    FreeKey(Key(m_pKey));
    m_pKey = imported.release();
}

// Static and handed its key, so it serves both the stage's own key and a temporary one. The key
// must hold an rsa_key and stays owned by the caller.
void CCryptRsaStage::EncodeHelper(CBuffer* buffer, void* key) {
    if (!buffer)
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptRsaStage::EncodeHelper"), "Parameter 'pBuf' is missing!");
    // A coarse cap only. OAEP with SHA-1 takes the modulus size minus 2 * 20 + 2 bytes, so a
    // 4096-bit key holds 512 - 42 = 470 bytes; a longer message passes here and is refused by the
    // library.
    if (buffer->Size() > kMaxPlain)
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptRsaStage::EncodeHelper"), "Maximum allowed buffer size exceeded!");
    if (buffer->IsEmpty()) return;
    CBuffer block(kMaxBlock);
    unsigned long length = kMaxBlock;
    int rc;
    {
        CCriticalSectionGuard guard(m_libAccess);
        const Impl::StCryptIndices& idx = Impl::CryptIndices();
        prng_state unused;
        rc = rsa_encrypt_key_ex(buffer->Ptr(), buffer->Size(), block.Ptr(), &length, kLabel, sizeof kLabel, &unused,
                                idx.sprng, idx.sha1, LTC_PKCS_1_OAEP, Key(key));
    }
    if (rc != CRYPT_OK)
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptRsaStage::EncodeHelper"), "Error encrypting data!");
    // length now holds the real size of the block, for example 256 bytes for a 2048-bit key, so
    // the unused rest is cut off before the copy.
    block.ResizePreserving(length);
    buffer->Assign(block);
}

void CCryptRsaStage::Encode(CBuffer* buffer) { EncodeHelper(buffer, m_pKey); }

void CCryptRsaStage::Encode(CBuffer* buffer, const CBuffer& publicKey) {
    if (!buffer)
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptRsaStage::Encode"), "Parameter 'pBuf' is missing!");
    rsa_key key;
    int rc;
    {
        CCriticalSectionGuard guard(m_libAccess);
        Impl::CryptIndices();
        // The key is imported before EncodeHelper looks at the data, so an unreadable key raises
        // an error even for an empty buffer.
        rc = publicKey.IsEmpty() ? CRYPT_INVALID_ARG : rsa_import(publicKey.Ptr(), publicKey.Size(), &key);
    }
    if (rc != CRYPT_OK) throw CExBadParam(TELV_EXLOC0("TELV::CCryptRsaStage::Encode"), "Error encrypting data!");
    try {
        EncodeHelper(buffer, &key);
    } catch (...) {
        // The temporary key lives on the stack but its big numbers do not, so they are released
        // before the exception travels on. EncodeHelper has given up its own lock by then, hence
        // the new guard.
        CCriticalSectionGuard guard(m_libAccess);
        rsa_free(&key);
        throw;
    }
    CCriticalSectionGuard guard(m_libAccess);
    rsa_free(&key);
}

void CCryptRsaStage::Decode(CBuffer* buffer) {
    if (!buffer) throw CExBadParam(TELV_EXLOC0("TELV::CCryptRsaStage::Decode"), "Parameter 'pBuf' is missing!");
    if (buffer->Size() > kMaxBlock)
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptRsaStage::Decode"), "Maximum allowed buffer size exceeded!");
    if (buffer->IsEmpty()) return;
    CBuffer plain(kMaxPlain);
    unsigned long length = kMaxPlain;
    // The padding verdict arrives here, apart from the return code: rc can be CRYPT_OK while
    // status is 0, which means the block was rejected.
    int status = 0;
    int rc;
    {
        CCriticalSectionGuard guard(m_libAccess);
        // The size test separates two outcomes. With a 2048-bit key, a block of 255 bytes ends in
        // an exception, while 256 damaged bytes end in an emptied buffer.
        const Impl::StCryptIndices& idx = Impl::CryptIndices();
        // A block of another size than the modulus is no RSA block of this key.
        if (static_cast<unsigned long>(ltc_mp.unsigned_size(Key(m_pKey)->N)) != buffer->Size())
            rc = CRYPT_INVALID_ARG;
        else
            rc = rsa_decrypt_key_ex(buffer->Ptr(), buffer->Size(), plain.Ptr(), &length, kLabel, sizeof kLabel,
                                    idx.sha1, LTC_PKCS_1_OAEP, &status, Key(m_pKey));
    }
    // A block of the right size whose number is not below this key's modulus
    // (CRYPT_PK_INVALID_SIZE from the exponentiation) is no ciphertext of this
    // key, just like a block whose padding does not check out.
    if (rc == CRYPT_INVALID_PACKET || rc == CRYPT_PK_INVALID_SIZE || (rc == CRYPT_OK && status == 0)) {
        // Rejected: an empty buffer, no exception.
        Impl::SecureZero(plain.Ptr(), plain.Size());
        buffer->Free();
        return;
    }
    // Reached for a wrong block size, a key without its private part and other library errors; the
    // caller's buffer is still unchanged here.
    if (rc != CRYPT_OK) throw CExBadParam(TELV_EXLOC0("TELV::CCryptRsaStage::Decode"), "Failed to decrypt data!");
    plain.ResizePreserving(length);
    buffer->Assign(plain);
}

}  // namespace TELV
