/*
 * Enciphers and deciphers a CBuffer in place with Blowfish in counter mode, using either a context
 * kept in the stage or a key given for one call. The keyed constructor and Init check the key
 * length and build the context; the member Encode and Decode reuse it and reload its counter from
 * the vector stored at the buffer's end. As those calls change the shared context, they hold the
 * library lock from setting the counter to the last byte. The static forms build their own context
 * on the stack and touch no stage.
 */
#include "korlib2core/DataPipeline/CCryptBfStage.h"

#include <tomcrypt.h>

#include <cstring>
#include <memory>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/CCriticalSection.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"

namespace TELV {

namespace {

constexpr std::size_t kIvSize = 8;
constexpr std::size_t kDigestSize = 16;

symmetric_CTR* Ctr(void* p) { return static_cast<symmetric_CTR*>(p); }

// MD5 over any length (the public helper takes 32-bit lengths).
void Md5(const unsigned char* data, std::size_t n, unsigned char* out) {
    hash_state st;
    md5_init(&st);
    constexpr std::size_t kChunk = std::size_t(1) << 30;
    // Pieces of at most 2^30 bytes fit an unsigned long even where that type has 32 bits. For n =
    // 2^31 + 5 the pieces are 2^30, 2^30 and 5 bytes; for n = 0 nothing is fed in and the result
    // is the digest of the empty message.
    for (std::size_t off = 0; off < n; off += kChunk)
        md5_process(&st, data + off, static_cast<unsigned long>(n - off < kChunk ? n - off : kChunk));
    md5_done(&st, out);
    Impl::SecureZero(&st, sizeof st);
}

// Compares without an early exit.
bool EqualDigest(const unsigned char* a, const unsigned char* b) {
    unsigned char diff = 0;
    // Differences gather in diff by OR, so all 16 bytes are visited wherever the first mismatch
    // lies.
    for (std::size_t i = 0; i < kDigestSize; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A counter-mode context on the stack that is ended and wiped on every way out.
struct CScopedCtr {
    symmetric_CTR ctr;
    // Set only once ctr_start has succeeded, so ctr_done is not called on a context that was never
    // set up. The wipe happens either way.
    bool started = false;
    ~CScopedCtr() {
        if (started) ctr_done(&ctr);
        Impl::SecureZero(&ctr, sizeof ctr);
    }
};

}  // namespace

CCryptBfStage::CCryptBfStage() = default;

CCryptBfStage::CCryptBfStage(const unsigned char* key, int keyLength, bool authenticate)
    : m_bAuthenticate(authenticate) {
    CheckKey(keyLength);
    InitContext(key, keyLength);
}

CCryptBfStage::~CCryptBfStage() { FreeContext(); }

// Only the lower bound is tested here, which also stops zero and negative lengths. The upper bound
// is left to ctr_start.
void CCryptBfStage::CheckKey(int keyLength) {
    if (keyLength < 8) throw CExBadParam(TELV_EXLOC0("TELV::CCryptBfStage::CheckKey"), "Invalid keysize!");
}

void CCryptBfStage::InitContext(const unsigned char* key, int keyLength) {
    // The old context goes first, so a failure further down leaves the stage without a key:
    // HasKey() turns false and Encode and Decode refuse to work.
    FreeContext();
    if (!key) throw CException(TELV_EXLOC0("TELV::CCryptBfStage::InitContext"), "Error initializing crypto context!");
    // This vector only serves to start the context. The member Encode and Decode replace it
    // through ctr_setiv before they process a byte.
    unsigned char iv[kIvSize];
    Impl::RandomBytes(iv, sizeof iv);
    auto ctr = std::make_unique<symmetric_CTR>();
    int rc;
    {
        CCriticalSectionGuard guard(m_libAccess);
        rc = ctr_start(Impl::CryptIndices().blowfish, iv, key, keyLength, 0, CTR_COUNTER_LITTLE_ENDIAN, ctr.get());
    }
    if (rc != CRYPT_OK) {
        Impl::SecureZero(ctr.get(), sizeof(symmetric_CTR));
        throw CException(TELV_EXLOC0("TELV::CCryptBfStage::InitContext"), "Error initializing crypto context!");
    }
    // Ownership passes to the stage only after success, so m_pCtr is either null or a started
    // context, which is what FreeContext relies on.
    m_pCtr = ctr.release();
}

void CCryptBfStage::FreeContext() {
    if (!m_pCtr) return;
    {
        CCriticalSectionGuard guard(m_libAccess);
        ctr_done(Ctr(m_pCtr));
    }
    // The structure holds the expanded key, so it is wiped before its memory is given back.
    Impl::SecureZero(m_pCtr, sizeof(symmetric_CTR));
    delete Ctr(m_pCtr);
    m_pCtr = nullptr;
}

void CCryptBfStage::Init(CValueMap* settings) {
    if (!settings) return;
    m_bAuthenticate = settings->GetBool("Authenticate", false);
    // The detached value must outlive the keying and the overwriting below, because key points
    // into its storage rather than at a copy.
    std::unique_ptr<CValue> value(settings->Detach("Key"));

    // When no usable value is found, key stays null and length 0, and CheckKey then rejects the
    // length.
    unsigned char* key = nullptr;
    std::size_t length = 0;
    if (value) {
        if (value->GenericType() == CValue::VALTYPE_STRING) {
            CString& text = value->String();
            key = reinterpret_cast<unsigned char*>(text.data());
            length = text.size();
        } else if (value->GenericType() == CValue::VALTYPE_POINTER &&
                   AreTypesEqual(value->ElementType(), typeid(unsigned char))) {
            key = UnwrapPointer<unsigned char>(value.get());
            length = key ? value->Pointer()->Size() : 0;
        }
    }
    // Longer keys fail in the cipher set-up anyway; never let a cast shorten them.
    const int keyLength = length > 4096 ? 4096 : static_cast<int>(length);
    // The cap matters on this path: a length of 2^32 + 16 cast straight to int would typically
    // pass as 16, while 4096 is refused by ctr_start.
    try {
        CheckKey(keyLength);
        InitContext(key, keyLength);
    } catch (const CException& e) {
        if (key && length) Impl::RandomBytes(key, length);
        throw CException(e);
    }
    // Uses the true length, not the capped keyLength, so the whole key is overwritten. The context
    // has its own key schedule by now and no longer needs these bytes.
    if (key && length) Impl::RandomBytes(key, length);
}

void CCryptBfStage::Encode(CBuffer* buffer) {
    if (!buffer) throw CExBadParam(TELV_EXLOC0("TELV::CCryptBfStage::Encode"), "Parameter 'pBuf' is missing!");
    if (!m_pCtr)
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptBfStage::Encode"), "Crypto context was not properly initialized!");
    if (buffer->IsEmpty()) return;

    CCriticalSectionGuard guard(m_libAccess);
    const std::size_t n = buffer->Size();
    // With authenticate, 100 data bytes give body = 116 and a buffer of 124: digest at offset 100,
    // vector at 116.
    const std::size_t body = n + (m_bAuthenticate ? kDigestSize : 0);
    buffer->ResizePreserving(body + kIvSize);
    // Fetched after the resize, so it is right even if the storage has moved.
    unsigned char* p = buffer->Ptr();
    unsigned char* iv = p + body;
    // A fresh vector per call keeps two messages under one key from sharing a keystream.
    Impl::RandomBytes(iv, kIvSize);
    // The digest must be taken before the encryption, which overwrites the plain data in place and
    // covers the digest too.
    if (m_bAuthenticate) Md5(p, n, p + n);
    // Without ctr_setiv the keystream would run on from the previous call, and a decoder starting
    // from the stored vector could not reproduce it.
    if (ctr_setiv(iv, kIvSize, Ctr(m_pCtr)) != CRYPT_OK || ctr_encrypt(p, p, body, Ctr(m_pCtr)) != CRYPT_OK)
        throw CExIo(TELV_EXLOC0("TELV::CCryptBfStage::Encode"), "Error during encryption!");
}

void CCryptBfStage::Decode(CBuffer* buffer) {
    if (!buffer) throw CExBadParam(TELV_EXLOC0("TELV::CCryptBfStage::Decode"), "Parameter 'pBuf' is missing!");
    if (!m_pCtr)
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptBfStage::Decode"), "Crypto context was not properly initialized!");
    if (buffer->IsEmpty()) return;
    const std::size_t n = buffer->Size();
    // The minimum is 8 bytes, or 24 with a digest.
    if (n < kIvSize || (m_bAuthenticate && n < kIvSize + kDigestSize))
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptBfStage::Decode"),
                          "Buffer is too small to hold meaningful data!");

    CCriticalSectionGuard guard(m_libAccess);
    unsigned char* p = buffer->Ptr();
    const std::size_t body = n - kIvSize;
    if (ctr_setiv(p + body, kIvSize, Ctr(m_pCtr)) != CRYPT_OK || ctr_decrypt(p, p, body, Ctr(m_pCtr)) != CRYPT_OK)
        throw CExIo(TELV_EXLOC0("TELV::CCryptBfStage::Decode"), "Error during decryption!");
    if (m_bAuthenticate) {
        // Reverses the layout of Encode: 124 bytes give body = 116 and plain = 100, with the
        // deciphered digest at offset 100.
        const std::size_t plain = body - kDigestSize;
        unsigned char digest[kDigestSize];
        Md5(p, plain, digest);
        if (!EqualDigest(digest, p + plain)) {
            // Rejected: wipe what was deciphered and hand back an empty buffer.
            Impl::SecureZero(p, n);
            buffer->Free();
            return;
        }
        buffer->ResizePreserving(plain);
    } else {
        buffer->ResizePreserving(body);
    }
}

void CCryptBfStage::Encode(CBuffer* buffer, const unsigned char* key, int keyLength) {
    if (!buffer) throw CExBadParam(TELV_EXLOC0("TELV::CCryptBfStage::Encode"), "Parameter 'pBuf* is missing!");
    if (buffer->IsEmpty()) return;
    CheckKey(keyLength);

    CCriticalSectionGuard guard(m_libAccess);
    const std::size_t n = buffer->Size();
    buffer->ResizePreserving(n + kIvSize);
    unsigned char* p = buffer->Ptr();
    // The vector has to be in place before ctr_start reads it. Only the first n bytes are
    // encrypted, so it stays in clear.
    Impl::RandomBytes(p + n, kIvSize);
    // Declared after the guard and so destroyed before it: the context is ended while the lock is
    // still held.
    CScopedCtr ctr;
    if (!key || ctr_start(Impl::CryptIndices().blowfish, p + n, key, keyLength, 0, CTR_COUNTER_LITTLE_ENDIAN,
                          &ctr.ctr) != CRYPT_OK)
        throw CExIo(TELV_EXLOC0("TELV::CCryptBfStage::Encode"), "Error during encryption!");
    ctr.started = true;
    if (ctr_encrypt(p, p, n, &ctr.ctr) != CRYPT_OK)
        throw CExIo(TELV_EXLOC0("TELV::CCryptBfStage::Encode"), "Error during encryption!");
}

void CCryptBfStage::Decode(CBuffer* buffer, const unsigned char* key, int keyLength) {
    if (!buffer) throw CExBadParam(TELV_EXLOC0("TELV::CCryptBfStage::Decode"), "Parameter 'pBuf* is missing!");
    if (buffer->IsEmpty()) return;
    if (buffer->Size() < kIvSize)
        throw CExBadParam(TELV_EXLOC0("TELV::CCryptBfStage::Decode"),
                          "Buffer is too small to hold an initial vector!");
    CheckKey(keyLength);

    CCriticalSectionGuard guard(m_libAccess);
    unsigned char* p = buffer->Ptr();
    const std::size_t body = buffer->Size() - kIvSize;
    CScopedCtr ctr;
    bool ok = key && ctr_start(Impl::CryptIndices().blowfish, p + body, key, keyLength, 0,
                               CTR_COUNTER_LITTLE_ENDIAN, &ctr.ctr) == CRYPT_OK;
    // Recorded before the decryption changes ok, so a context whose decryption fails is still
    // ended.
    ctr.started = ok;
    ok = ok && ctr_decrypt(p, p, body, &ctr.ctr) == CRYPT_OK;
    if (!ok) {
        buffer->Free();
        throw CExIo(TELV_EXLOC0("TELV::CCryptBfStage::Decode"), "Error during encryption!");
    }
    buffer->ResizePreserving(body);
}

}  // namespace TELV
