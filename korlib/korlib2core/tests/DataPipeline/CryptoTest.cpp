// The cipher stages: XTEA (published vector, byte layout), Blowfish in counter
// mode against python3-cryptography's Blowfish keystream, RSA-OAEP with the
// system's label against python3-cryptography, and every error text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "korlib2core/DataPipeline/CCryptBfStage.h"
#include "korlib2core/DataPipeline/CCryptRsaStage.h"
#include "korlib2core/DataPipeline/CCryptXteaStage.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "telvtest/TestUtil.h"
#include "telvtest/Bytes.h"

namespace cryptotest {

using namespace TELV;

namespace {

// Catches the base class and then tests for Ex, so an exception of the wrong kind is reported
// along with its message. Kinds derived from Ex pass as well; with CException as Ex the text alone
// decides.
template <class Ex, class F>
void ExpectThrowText(F&& f, const char* text) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const CException& e) {
        EXPECT_NE(dynamic_cast<const Ex*>(&e), nullptr) << "wrong kind for: " << e.what();
        EXPECT_STREQ(e.what(), text);
    }
}

// Exposes the block operations.
class CXteaProbe : public CCryptXteaStage {
public:
    using CCryptXteaStage::CCryptXteaStage;
    using CCryptXteaStage::Decipher;
    using CCryptXteaStage::Encipher;
};

// Python helpers: Blowfish counter mode with a little-endian 64-bit counter
// built from ECB, and RSA-OAEP(SHA-1, label "korlib") on PKCS #1 DER keys.
const char* kPythonCrypto = R"(
import hashlib, sys, warnings
warnings.simplefilter('ignore')
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

def keystream(key, iv, n):
    enc = Cipher(algorithms.Blowfish(key), modes.ECB()).encryptor()
    ctr = int.from_bytes(iv, 'little')
    out = b''
    while len(out) < n:
        out += enc.update(ctr.to_bytes(8, 'little'))
        ctr = (ctr + 1) % (1 << 64)
    return out[:n]

def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))

OAEP = padding.OAEP(mgf=padding.MGF1(hashes.SHA1()), algorithm=hashes.SHA1(), label=b'korlib')
cmd = sys.argv[1]
if cmd == 'bf-decode':          # key, ciphertext || [digest] || iv, auth flag
    key, blob, auth = bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3]), sys.argv[4] == '1'
    iv, body = blob[-8:], blob[:-8]
    plain = xor(body, keystream(key, iv, len(body)))
    if auth:
        plain, digest = plain[:-16], plain[-16:]
        assert digest == hashlib.md5(plain).digest(), 'digest'
    print(plain.hex())
elif cmd == 'bf-encode':        # key, iv, data: ciphertext || iv
    key, iv, data = (bytes.fromhex(a) for a in sys.argv[2:5])
    print((xor(data, keystream(key, iv, len(data))) + iv).hex())
elif cmd == 'rsa-decrypt':      # private DER, block
    k = serialization.load_der_private_key(bytes.fromhex(sys.argv[2]), None)
    print(k.decrypt(bytes.fromhex(sys.argv[3]), OAEP).hex())
elif cmd == 'rsa-encrypt':      # public DER, message
    k = serialization.load_der_public_key(bytes.fromhex(sys.argv[2]))
    print(k.key_size, k.encrypt(bytes.fromhex(sys.argv[3]), OAEP).hex())
elif cmd == 'rsa-keygen':       # private PKCS1 DER, block of the message under it
    k = rsa.generate_private_key(public_exponent=65537, key_size=1024)
    der = k.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.TraditionalOpenSSL,
                          serialization.NoEncryption())
    print(der.hex(), k.public_key().encrypt(bytes.fromhex(sys.argv[2]), OAEP).hex())
)";

// Runs one command of the script and returns its output without the line end, so that it compares
// directly with a hex string. A failed run is recorded with the script's output but does not stop
// the calling test.
std::string Py(const std::vector<std::string>& args) {
    const auto r = telvtest::RunPython(kPythonCrypto, args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Serves as the XTEA key and as the 16-byte Blowfish key; the tests pass the length separately, so
// the two must stay in step.
const std::string kKey = "0123456789abcdef";  // 16 key bytes

}  // namespace

// ---------------------------------------------------------------- XTEA

TEST(CryptoTest, XteaPublishedVector) {
    // Key 00 01 .. 0f and plain text "ABCDEFGH" read as big-endian words.
    const std::uint32_t key[4] = {0x00010203u, 0x04050607u, 0x08090a0bu, 0x0c0d0e0fu};
    std::uint32_t block[2] = {0x41424344u, 0x45464748u};
    // Works in place: block now holds the cipher text, and Decipher below has to bring back the
    // two plain words from it.
    CXteaProbe::Encipher(block, key);
    EXPECT_EQ(block[0], 0x497df3d0u);
    EXPECT_EQ(block[1], 0x72612cb5u);
    CXteaProbe::Decipher(block, key);
    EXPECT_EQ(block[0], 0x41424344u);
    EXPECT_EQ(block[1], 0x45464748u);
}

TEST(CryptoTest, XteaLayoutAndConstructors) {
    // Each group of four bytes is one key word with its low byte first: 78 56 34 12 becomes
    // 0x12345678.
    const unsigned char bytes[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0x78, 0x56, 0x34, 0x12};
    const std::uint32_t words[4] = {1, 2, 3, 0x12345678u};
    CCryptXteaStage fromBytes(bytes), fromArray(words), fromWords(1, 2, 3, 0x12345678u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fromBytes.Key()[i], words[i]);
        EXPECT_EQ(fromArray.Key()[i], words[i]);
        EXPECT_EQ(fromWords.Key()[i], words[i]);
    }

    CBuffer b = telvtest::BufferOf("abc");
    fromBytes.Encode(&b);
    // The 3 bytes are filled up to one 8-byte block, and an 8-byte trailer follows.
    ASSERT_EQ(b.Size(), 16u);
    // Block 0 is "abc" and five zero bytes, enciphered word by word (little-endian).
    std::uint32_t block[2] = {0x00636261u, 0};
    // Replaces the plain words by the expected cipher words, using the key as words while the
    // stage was given it as bytes.
    CXteaProbe::Encipher(block, words);
    std::uint32_t got[2];
    // Copying the bytes avoids reading words through a pointer that may not be aligned for them.
    std::memcpy(got, b.Ptr(), 8);
    EXPECT_EQ(got[0], block[0]);
    EXPECT_EQ(got[1], block[1]);
    const unsigned char* t = b.Ptr() + 8;
    // The trailer is not enciphered: the data length comes first, then the checksum of the plain
    // data. The last byte is made unsigned before its shift, since a value from 0x80 up shifted by
    // 24 does not fit an int.
    EXPECT_EQ(t[0] | (t[1] << 8) | (t[2] << 16) | (unsigned(t[3]) << 24), 3u);
    const unsigned crcAbc = 0x352441C2u;  // CRC-32 of "abc"
    EXPECT_EQ(t[4] | (t[5] << 8) | (t[6] << 16) | (unsigned(t[7]) << 24), crcAbc);

    // A stage built from the word array must read what the one built from bytes wrote.
    CCryptXteaStage(words).Decode(&b);
    EXPECT_EQ(telvtest::BytesOf(b), "abc");
}

TEST(CryptoTest, XteaRoundTripsAndRejects) {
    CCryptXteaStage stage(telvtest::U(kKey)), other(1, 2, 3, 4);
    // 41 sizes take each remainder of the 8-byte block at least five times, including whole blocks
    // that need no filling.
    for (size_t n = 1; n <= 41; ++n) {
        const std::string s = telvtest::RandomBytes(n, static_cast<unsigned>(n));
        CBuffer b = telvtest::BufferOf(s);
        stage.Encode(&b);
        // Rounds up to whole blocks and adds the trailer: 1 and 8 bytes both give 16, 9 bytes give
        // 24.
        EXPECT_EQ(b.Size(), (n + 7) / 8 * 8 + 8);
        // Copied before Decode, which replaces the cipher text in b with the plain text.
        CBuffer wrong(b);
        stage.Decode(&b);
        EXPECT_EQ(telvtest::BytesOf(b), s);
        ExpectThrowText<CExIo>([&] { other.Decode(&wrong); },
                               "Data checksum mismatch! (Are you using the right encryption key?)");
    }
    // A trailer claiming more data than the buffer holds, and a buffer too short for a trailer.
    CBuffer claim = telvtest::BufferOf(std::string("\x40\0\0\0\0\0\0\0", 8));
    ExpectThrowText<CExIo>([&] { stage.Decode(&claim); },
                           "Data checksum mismatch! (Are you using the right encryption key?)");
    // One byte less than a trailer, so there is no length field to judge and the error is a
    // different one.
    CBuffer tiny = telvtest::BufferOf("1234567");
    ExpectThrowText<CExBadParam>([&] { stage.Decode(&tiny); }, "Buffer is too small to hold meaningful data!");
    ExpectThrowText<CExBadParam>([&] { stage.Encode(nullptr); }, "Buffer pointer is NULL!");
    ExpectThrowText<CExBadParam>([&] { stage.Decode(nullptr); }, "Buffer pointer is NULL!");
}

// ---------------------------------------------------------------- Blowfish

TEST(CryptoTest, BlowfishMatchesPythonKeystream) {
    TELV_REQUIRE_PYTHON("cryptography");
    for (bool auth : {false, true}) {
        CCryptBfStage stage(telvtest::U(kKey), 16, auth);
        // Less than one 8-byte block, exactly one, one and a part, and twelve and a half: the
        // keystream is cut off where the data ends, without padding.
        for (size_t n : {1u, 8u, 13u, 100u}) {
            const std::string s = telvtest::RandomBytes(n, static_cast<unsigned>(n + auth));
            CBuffer b = telvtest::BufferOf(s);
            stage.Encode(&b);
            // The initial vector adds 8 bytes and the digest 16, so 13 bytes become 21 or, with
            // authentication, 37.
            ASSERT_EQ(b.Size(), n + (auth ? 24u : 8u));
            // The script takes the vector from the last 8 bytes and, when auth is set, an MD5
            // digest of the plain text from the end of what it deciphers, so this checks the
            // layout as well as the cipher.
            EXPECT_EQ(Py({"bf-decode", telvtest::Hex(kKey), telvtest::Hex(telvtest::BytesOf(b)), auth ? "1" : "0"}), telvtest::Hex(s)) << n << auth;
        }
    }
}

// Initial vectors chosen so that the little-endian counter carries across
// bytes and wraps around 2^64 inside the message.
TEST(CryptoTest, BlowfishCounterCarriesAndWraps) {
    TELV_REQUIRE_PYTHON("cryptography");
    // 45 bytes use six counter values, enough for each starting vector below to reach its carry.
    const std::string data = telvtest::RandomBytes(45, 77);
    // Read with the low byte first: the first vector is 2^64 - 2 and wraps to 0 at the third
    // block; the second is 255 and carries into byte 1 after one block; the third carries through
    // two bytes and stops in the third, which is 0; the last starts at 0.
    for (const char* iv : {"feffffffffffffff", "ff00000000000000", "ffff00ffffffff7f", "0000000000000000"}) {
        const std::string blob = telvtest::Unhex(Py({"bf-encode", telvtest::Hex(kKey), iv, telvtest::Hex(data)}));
        CBuffer b = telvtest::BufferOf(blob);
        // The static form takes the key with each call and expects cipher text followed by the
        // vector, with no digest.
        CCryptBfStage::Decode(&b, telvtest::U(kKey), 16);
        EXPECT_EQ(telvtest::BytesOf(b), data) << iv;
        // The stage form reads the same layout when it carries no digest.
        CBuffer c = telvtest::BufferOf(blob);
        CCryptBfStage(telvtest::U(kKey), 16, false).Decode(&c);
        EXPECT_EQ(telvtest::BytesOf(c), data) << iv;
    }
}

TEST(CryptoTest, BlowfishFreshVectorEveryCall) {
    CCryptBfStage stage(telvtest::U(kKey), 16, true);
    const std::string s = telvtest::RandomBytes(50, 1);
    CBuffer a = telvtest::BufferOf(s), b = telvtest::BufferOf(s);
    stage.Encode(&a);
    stage.Encode(&b);
    // 50 bytes of data, 16 of digest and 8 of initial vector.
    EXPECT_EQ(a.Size(), 74u);
    // Same stage, key and text: the difference comes from the vector drawn for each call.
    // Repeating one would repeat the keystream, and the XOR of two cipher texts would give the XOR
    // of their plain texts.
    EXPECT_NE(telvtest::BytesOf(a), telvtest::BytesOf(b));
    stage.Decode(&a);
    stage.Decode(&b);
    EXPECT_EQ(telvtest::BytesOf(a), s);
    EXPECT_EQ(telvtest::BytesOf(b), s);
}

// A failed authentication empties the buffer and returns normally; without
// authentication a wrong key gives garbage of the plain length.
TEST(CryptoTest, BlowfishWrongKey) {
    const std::string s = telvtest::RandomBytes(64, 5);
    const std::string otherKey = "fedcba9876543210";
    {
        CBuffer b = telvtest::BufferOf(s);
        CCryptBfStage(telvtest::U(kKey), 16, true).Encode(&b);
        // A caller cannot rely on an exception to notice a wrong key; it has to look for an empty
        // buffer.
        EXPECT_NO_THROW(CCryptBfStage(telvtest::U(otherKey), 16, true).Decode(&b));
        EXPECT_TRUE(b.IsEmpty());
    }
    {
        CBuffer b = telvtest::BufferOf(s);
        CCryptBfStage(telvtest::U(kKey), 16, true).Encode(&b);
        // Byte 3 lies in the cipher text of the data. In counter mode the flip changes just the
        // same bit of the plain text, so it is the digest that gives it away.
        b.Ptr()[3] ^= 0x01;  // one flipped bit of the data
        CCryptBfStage(telvtest::U(kKey), 16, true).Decode(&b);
        EXPECT_TRUE(b.IsEmpty());
    }
    {
        CBuffer b = telvtest::BufferOf(s);
        CCryptBfStage(telvtest::U(kKey), 16, false).Encode(&b);
        CCryptBfStage(telvtest::U(otherKey), 16, false).Decode(&b);
        // The 8 bytes of the vector are gone again, but without a digest nothing tells the caller
        // that the content is wrong.
        EXPECT_EQ(b.Size(), s.size());
        EXPECT_NE(telvtest::BytesOf(b), s);
    }
}

TEST(CryptoTest, BlowfishKeySizes) {
    // One string of 57 bytes serves all the sizes here, as the calls use only the length they are
    // given.
    const std::string key57(57, 'k');
    ExpectThrowText<CExBadParam>([&] { CCryptBfStage(telvtest::U(key57), 7, false); }, "Invalid keysize!");
    // 57 bytes pass the first size check and fail when the cipher is set up, hence the other
    // exception and text.
    ExpectThrowText<CException>([&] { CCryptBfStage(telvtest::U(key57), 57, false); }, "Error initializing crypto context!");
    // 56 bytes, 448 bits, is the longest key Blowfish takes.
    CCryptBfStage longest(telvtest::U(key57), 56, true);
    CBuffer b = telvtest::BufferOf("payload");
    longest.Encode(&b);
    longest.Decode(&b);
    EXPECT_EQ(telvtest::BytesOf(b), "payload");
    // The static form refuses a long key only when the cipher is set up.
    CBuffer c = telvtest::BufferOf("payload");
    ExpectThrowText<CExIo>([&] { CCryptBfStage::Encode(&c, telvtest::U(key57), 57); }, "Error during encryption!");
    ExpectThrowText<CExBadParam>([&] { CCryptBfStage::Encode(&c, telvtest::U(key57), 7); }, "Invalid keysize!");
}

TEST(CryptoTest, BlowfishErrors) {
    // Building a stage without a key is allowed; the error is raised when it is used.
    CCryptBfStage noKey;
    CBuffer b = telvtest::BufferOf("x");
    ExpectThrowText<CExBadParam>([&] { noKey.Encode(&b); }, "Crypto context was not properly initialized!");
    ExpectThrowText<CExBadParam>([&] { noKey.Decode(&b); }, "Crypto context was not properly initialized!");
    CCryptBfStage plain(telvtest::U(kKey), 16, false), auth(telvtest::U(kKey), 16, true);
    ExpectThrowText<CExBadParam>([&] { plain.Encode(nullptr); }, "Parameter 'pBuf' is missing!");
    ExpectThrowText<CExBadParam>([&] { plain.Decode(nullptr); }, "Parameter 'pBuf' is missing!");
    // One byte short of the 8-byte initial vector.
    CBuffer seven = telvtest::BufferOf("1234567");
    ExpectThrowText<CExBadParam>([&] { plain.Decode(&seven); }, "Buffer is too small to hold meaningful data!");
    // With authentication at least 24 bytes are needed, 16 for the digest and 8 for the vector; 23
    // is one short.
    CBuffer twentyThree = telvtest::BufferOf(std::string(23, 'x'));
    ExpectThrowText<CExBadParam>([&] { auth.Decode(&twentyThree); }, "Buffer is too small to hold meaningful data!");
    ExpectThrowText<CExBadParam>([&] { CCryptBfStage::Encode(nullptr, telvtest::U(kKey), 16); },
                                 "Parameter 'pBuf* is missing!");
    ExpectThrowText<CExBadParam>([&] { CCryptBfStage::Decode(nullptr, telvtest::U(kKey), 16); },
                                 "Parameter 'pBuf* is missing!");
    // seven is still 7 bytes long after the refused call above; the static form words the same
    // shortage differently.
    ExpectThrowText<CExBadParam>([&] { CCryptBfStage::Decode(&seven, telvtest::U(kKey), 16); },
                                 "Buffer is too small to hold an initial vector!");
    CBuffer empty;
    // No vector or digest is added to an empty buffer, and Decode takes it back although it is
    // shorter than a vector.
    plain.Encode(&empty);
    CCryptBfStage::Encode(&empty, telvtest::U(kKey), 16);
    CCryptBfStage::Decode(&empty, telvtest::U(kKey), 16);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(CryptoTest, BlowfishInitFromSettings) {
    const std::string s = telvtest::RandomBytes(30, 9);
    CBuffer reference = telvtest::BufferOf(s);
    // Packed once with authentication: if Init sets up a wrong key below, Decode empties its copy
    // and the comparison fails.
    CCryptBfStage(telvtest::U(kKey), 16, true).Encode(&reference);

    {   // A string key; the entry is taken out of the map.
        CValueMap settings;
        settings.SetEntry("Key", new CValueString(kKey.c_str()));
        settings.SetEntry("Authenticate", new CValueBool(true));
        CCryptBfStage stage;
        stage.Init(&settings);
        // Init consumes the key, so the same map cannot set up a second stage unless the entry is
        // put back.
        EXPECT_FALSE(settings.HasEntry("Key"));
        EXPECT_TRUE(stage.Authenticate());
        CBuffer b(reference);
        stage.Decode(&b);
        EXPECT_EQ(telvtest::BytesOf(b), s);
    }
    {   // A pointer over bytes: the bytes pointed to are overwritten afterwards.
        unsigned char key[16];
        // Init overwrites the bytes it is pointed to, so it gets a local copy; kKey has to keep
        // its value for the other tests.
        std::memcpy(key, kKey.data(), 16);
        CValueMap settings;
        settings.SetEntry("Key", new CValuePointer<unsigned char>(key, 16));
        settings.SetEntry("Authenticate", new CValueBool(true));
        CCryptBfStage stage;
        stage.Init(&settings);
        // The stage must have taken what it needs from the key by now, as Decode below still works
        // after the bytes have changed.
        EXPECT_NE(std::memcmp(key, kKey.data(), 16), 0);
        CBuffer b(reference);
        stage.Decode(&b);
        EXPECT_EQ(telvtest::BytesOf(b), s);
    }
    {   // A missing key is the map's error; a key of another kind supplies no key.
        CValueMap settings;
        CCryptBfStage stage;
        ExpectThrowText<CExNoData>([&] { stage.Init(&settings); }, "No entry found for key 'Key'.");
        // A number gives no key bytes, so Init ends with the key size error. The checks after the
        // catch pin the state left behind: the entry is gone even though Init threw, and the stage
        // has no key.
        settings.SetEntry("Key", new CValueLong(12345678));
        try {
            stage.Init(&settings);
            ADD_FAILURE();
        } catch (const CException& e) {
            EXPECT_STREQ(e.what(), "Invalid keysize!");
        }
        EXPECT_FALSE(settings.HasEntry("Key"));
        EXPECT_FALSE(stage.HasKey());
        stage.Init(nullptr);  // nothing
    }
}

TEST(CryptoTest, BlowfishStagesOnSeveralThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never reallocates under them; each thread
    // writes its own element alone and needs no lock.
    std::vector<int> failures(6, 0);
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([t, &failures] {
            CCryptBfStage stage(telvtest::U(kKey), 16, (t % 2) == 0);
            for (int i = 0; i < 200; ++i) {
                // Sizes run from 1 to 300, so no message is empty. i stays below 200, which keeps
                // the seeds of different threads apart: thread 1 uses 1000 to 1199, thread 2
                // starts at 2000.
                const std::string s = telvtest::RandomBytes(1 + (i * 37) % 300, static_cast<unsigned>(t * 1000 + i));
                CBuffer b = telvtest::BufferOf(s);
                stage.Encode(&b);
                stage.Decode(&b);
                // Mismatches are counted here and checked once the threads have ended.
                if (telvtest::BytesOf(b) != s) ++failures[t];
            }
        });
    }
    // Joining comes before the counts are read; otherwise the threads could still be writing them.
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

// ---------------------------------------------------------------- RSA

TEST(CryptoTest, RsaSizesAndLimits) {
    // 1000 is divisible by 8 and fails on the range alone, as does 4104 below; 1028 lies in the
    // range and fails on the remainder of 4.
    ExpectThrowText<CExBadParam>([] { CCryptRsaStage(1000); },
                                 "Invalid 'nBits' parameter: must be between 1024 and 4096!");
    ExpectThrowText<CExBadParam>([] { CCryptRsaStage(4104); },
                                 "Invalid 'nBits' parameter: must be between 1024 and 4096!");
    ExpectThrowText<CExBadParam>([] { CCryptRsaStage(1028); },
                                 "Invalid 'nBits' parameter: must be divisible by 8 without remainder!");
    CCryptRsaStage rsa(1024);
    // The longest message for this key: OAEP with SHA-1 takes two digests of 20 bytes and 2 more
    // from the 128-byte block, and 128 - 42 = 86.
    const std::string m86 = telvtest::RandomBytes(86, 1);
    CBuffer b = telvtest::BufferOf(m86);
    rsa.Encode(&b);
    // A block has the size of the modulus, however short the message is.
    EXPECT_EQ(b.Size(), 128u);
    rsa.Decode(&b);
    EXPECT_EQ(telvtest::BytesOf(b), m86);

    CBuffer m87 = telvtest::BufferOf(telvtest::RandomBytes(87, 2));
    const std::string before = telvtest::BytesOf(m87);
    // One byte over the limit is refused whole rather than split into two blocks, and the buffer
    // keeps the plain text.
    ExpectThrowText<CExBadParam>([&] { rsa.Encode(&m87); }, "Error encrypting data!");
    EXPECT_EQ(telvtest::BytesOf(m87), before);
    // Far too long for the key as well, but the size check answers first with its own text.
    CBuffer big(4097);
    ExpectThrowText<CExBadParam>([&] { rsa.Encode(&big); }, "Maximum allowed buffer size exceeded!");
    CBuffer bigBlock(4113);
    ExpectThrowText<CExBadParam>([&] { rsa.Decode(&bigBlock); }, "Maximum allowed buffer size exceeded!");
    ExpectThrowText<CExBadParam>([&] { rsa.Encode(nullptr); }, "Parameter 'pBuf' is missing!");
    ExpectThrowText<CExBadParam>([&] { rsa.Decode(nullptr); }, "Parameter 'pBuf' is missing!");
    // A block for this key has 128 bytes. Another size throws, unlike a block of the right size
    // that fails the padding check and comes back empty.
    CBuffer wrongSize = telvtest::BufferOf(telvtest::RandomBytes(100, 3));
    ExpectThrowText<CExBadParam>([&] { rsa.Decode(&wrongSize); }, "Failed to decrypt data!");
}

TEST(CryptoTest, RsaKeysExportImportAndTampering) {
    // Two stages with key pairs of their own, so a block made for one must not open with the
    // other.
    CCryptRsaStage owner(1024), stranger(1024);
    CBuffer publicKey, privateKey;
    owner.GetPublicKey(publicKey);
    owner.GetPrivateKey(privateKey);
    EXPECT_EQ(publicKey.Ptr()[0], 0x30);  // a DER sequence
    EXPECT_LT(publicKey.Size(), privateKey.Size());

    const std::string secret = telvtest::RandomBytes(16, 4);
    CBuffer block = telvtest::BufferOf(secret);
    // The static form needs just the exported public key, as a sender without a stage would have
    // it.
    CCryptRsaStage::Encode(&block, publicKey);
    ASSERT_EQ(block.Size(), 128u);
    // Each attempt gets its own copy, because a failed Decode empties the buffer it is given;
    // block itself is kept for the owner at the end.
    CBuffer forStranger(block);
    stranger.Decode(&forStranger);
    EXPECT_TRUE(forStranger.IsEmpty());  // the padding does not check out: empty, no exception
    CBuffer tampered(block);
    // A single changed bit scrambles the whole decrypted number, so the padding check fails and
    // not just one byte of the message.
    tampered.Ptr()[60] ^= 0x80;
    owner.Decode(&tampered);
    EXPECT_TRUE(tampered.IsEmpty());
    CBuffer aboveModulus(128);
    aboveModulus.Set(0xFF);  // a number above every 1024-bit modulus
    owner.Decode(&aboveModulus);
    EXPECT_TRUE(aboveModulus.IsEmpty());
    owner.Decode(&block);
    EXPECT_EQ(telvtest::BytesOf(block), secret);

    // A stage keyed with only the public key encrypts but cannot decrypt.
    CCryptRsaStage publicOnly(1024);
    // Replaces the whole pair the constructor made. With no private half left, Decode throws; it
    // does not return an empty buffer as it does for a block that fails the padding check.
    publicOnly.SetKey(publicKey);
    CBuffer c = telvtest::BufferOf(secret);
    publicOnly.Encode(&c);
    CBuffer c2(c);
    ExpectThrowText<CExBadParam>([&] { publicOnly.Decode(&c2); }, "Failed to decrypt data!");
    // After taking over the owner's private key the stranger can open c, which was encrypted with
    // the matching public key.
    stranger.SetKey(privateKey);
    stranger.Decode(&c);
    EXPECT_EQ(telvtest::BytesOf(c), secret);

    CBuffer garbage = telvtest::BufferOf("not a key");
    ExpectThrowText<CExBadParam>([&] { stranger.SetKey(garbage); }, "Failed to import RSA key!");
    CBuffer d = telvtest::BufferOf(secret);
    // The static form reports an unreadable key as an encryption error, while SetKey names the
    // import; the plain text stays in the buffer.
    ExpectThrowText<CExBadParam>([&] { CCryptRsaStage::Encode(&d, garbage); }, "Error encrypting data!");
    EXPECT_EQ(telvtest::BytesOf(d), secret);
}

TEST(CryptoTest, RsaLargePrivateKeyExceedsTheExportArea) {
    CCryptRsaStage big(2048);
    CBuffer publicKey, privateKey;
    big.GetPublicKey(publicKey);
    // The modulus alone fills 256 bytes and the DER wrapping adds more. The public key can still
    // be exported at this size, the private key cannot.
    EXPECT_GT(publicKey.Size(), 256u);
    ExpectThrowText<CExBadParam>([&] { big.GetPrivateKey(privateKey); }, "Failed to export private key!");
}

TEST(CryptoTest, RsaInteroperatesWithPython) {
    TELV_REQUIRE_PYTHON("cryptography");
    CCryptRsaStage rsa(1024);
    CBuffer publicKey, privateKey;
    rsa.GetPublicKey(publicKey);
    rsa.GetPrivateKey(privateKey);
    const std::string message = telvtest::RandomBytes(40, 6);

    // Ours -> python, with our exported private key.
    CBuffer block = telvtest::BufferOf(message);
    rsa.Encode(&block);
    // The script loads our exported key as DER and decrypts with SHA-1 and the label "korlib", so
    // key format, digest and label must all agree with ours.
    EXPECT_EQ(Py({"rsa-decrypt", telvtest::Hex(telvtest::BytesOf(privateKey)), telvtest::Hex(telvtest::BytesOf(block))}), telvtest::Hex(message));

    // Python -> ours, with our exported public key.
    const std::string out = Py({"rsa-encrypt", telvtest::Hex(telvtest::BytesOf(publicKey)), telvtest::Hex(message)});
    // The script prints the key size it read, a blank and the block. This confirms the imported
    // size and makes it certain that the hex text starts at character 5.
    ASSERT_EQ(out.substr(0, 5), "1024 ");
    CBuffer fromPython = telvtest::BufferOf(telvtest::Unhex(out.substr(5)));
    rsa.Decode(&fromPython);
    EXPECT_EQ(telvtest::BytesOf(fromPython), message);

    // A key python made, imported here.
    const std::string gen = Py({"rsa-keygen", telvtest::Hex(message)});
    // The script prints the private key and a block encrypted under it, split by one blank;
    // without the blank neither part could be cut out.
    const size_t space = gen.find(' ');
    ASSERT_NE(space, std::string::npos);
    CBuffer der = telvtest::BufferOf(telvtest::Unhex(gen.substr(0, space)));
    // From here on rsa works with Python's key pair; the pair it was built with is no longer used.
    rsa.SetKey(der);
    CBuffer theirs = telvtest::BufferOf(telvtest::Unhex(gen.substr(space + 1)));
    rsa.Decode(&theirs);
    EXPECT_EQ(telvtest::BytesOf(theirs), message);
    CBuffer again = telvtest::BufferOf(message);
    rsa.Encode(&again);
    // The other direction with the imported key: Python opens our block with its own copy of the
    // private key, which shows that SetKey took over the public half correctly too.
    EXPECT_EQ(Py({"rsa-decrypt", gen.substr(0, space), telvtest::Hex(telvtest::BytesOf(again))}), telvtest::Hex(message));
}

}  // namespace cryptotest
