// CRC-32 and the digests: zlib and hashlib as oracles, published vectors for
// the two digests python lacks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2core/DataPipeline/CCryptBase.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "telvtest/TestUtil.h"
#include "telvtest/Bytes.h"

using namespace TELV;

namespace {

using HashFn = void (*)(CBuffer&, const unsigned char*, std::uint32_t);

struct StDigest {
    const char* name;  // hashlib's name
    HashFn fn;
    size_t size;
};

const StDigest kDigests[] = {
    {"md5", &CCryptBase::HashMd5, 16},         {"ripemd128", &CCryptBase::HashRipemd128, 16},
    {"ripemd160", &CCryptBase::HashRipemd160, 20}, {"sha1", &CCryptBase::HashSha1, 20},
    {"sha256", &CCryptBase::HashSha256, 32},   {"whirlpool", &CCryptBase::HashWhirlpool, 64},
};

std::string Digest(HashFn fn, const std::string& s) {
    CBuffer out(3);  // any size: the helper resizes it
    fn(out, telvtest::U(s), static_cast<std::uint32_t>(s.size()));
    return telvtest::Hex(out);
}

}  // namespace

TEST(HashTest, Crc32CheckValueAndContinuation) {
    const std::string digits = "123456789";
    std::uint32_t crc = 0;
    CCryptBase::ChecksumCrc32(crc, telvtest::U(digits), 9);
    EXPECT_EQ(crc, 0xCBF43926u);
    std::uint32_t part = 0;
    CCryptBase::ChecksumCrc32(part, telvtest::U(digits), 4);
    CCryptBase::ChecksumCrc32(part, telvtest::U(digits) + 4, 5);
    EXPECT_EQ(part, 0xCBF43926u);
    std::uint32_t none = 0x12345678u;
    CCryptBase::ChecksumCrc32(none, telvtest::U(digits), 0);
    EXPECT_EQ(none, 0x12345678u);
}

// The fast path must give exactly the table fold of the specified algorithm:
// complement, fold byte by byte through the 0xEDB88320 table, complement.
TEST(HashTest, Crc32EqualsTheTableFold) {
    const auto& t = Impl::CCrc32Base::Table();
    EXPECT_EQ(t[1], 0x77073096u);
    EXPECT_EQ(t[128], 0xEDB88320u);
    EXPECT_EQ(t[255], 0x2D02EF8Du);
    for (size_t n : {1u, 3u, 16u, 17u, 255u, 4096u, 100003u}) {
        const std::string s = telvtest::RandomBytes(n, static_cast<unsigned>(n));
        for (std::uint32_t start : {0u, 0xFFFFFFFFu, 0xCBF43926u}) {
            std::uint32_t fast = start;
            CCryptBase::ChecksumCrc32(fast, telvtest::U(s), static_cast<std::uint32_t>(n));
            const std::uint32_t slow = ~Impl::CCrc32Base::Fold(~start, telvtest::U(s), n);
            EXPECT_EQ(fast, slow) << n << " " << start;
        }
    }
}

TEST(HashTest, Crc32AgainstPythonZlib) {
    TELV_REQUIRE_PYTHON("zlib");
    telvtest::TempDir dir;
    const std::string s = telvtest::RandomBytes(70001, 3);
    telvtest::WriteFile(dir.File("d.bin"), s);
    const auto r = telvtest::RunPython("import sys, zlib\nprint(zlib.crc32(open(sys.argv[1], 'rb').read()))\n",
                                       {dir.File("d.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::uint32_t crc = 0;
    CCryptBase::ChecksumCrc32(crc, telvtest::U(s), static_cast<std::uint32_t>(s.size()));
    EXPECT_EQ(std::to_string(crc) + "\n", r.output);
}

TEST(HashTest, DigestsAgainstHashlib) {
    TELV_REQUIRE_PYTHON("hashlib");
    std::vector<std::string> inputs = {"a", "abc", "message digest", std::string(1, '\0'), telvtest::RandomBytes(55, 1),
                                       telvtest::RandomBytes(56, 2), telvtest::RandomBytes(64, 3), telvtest::RandomBytes(1000, 4),
                                       telvtest::RandomBytes(100000, 5)};
    telvtest::TempDir dir;
    for (size_t i = 0; i < inputs.size(); ++i) telvtest::WriteFile(dir.File(std::to_string(i)), inputs[i]);
    const auto r = telvtest::RunPython(
        "import hashlib, sys\n"
        "for i in range(int(sys.argv[2])):\n"
        "    d = open(sys.argv[1] + '/' + str(i), 'rb').read()\n"
        "    print(*[hashlib.new(n, d).hexdigest() for n in ('md5', 'ripemd160', 'sha1', 'sha256')])\n",
        {dir.Path(), std::to_string(inputs.size())});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream expected(r.output);
    for (const auto& s : inputs) {
        std::string md5, rmd160, sha1, sha256;
        ASSERT_TRUE(bool(expected >> md5 >> rmd160 >> sha1 >> sha256));
        EXPECT_EQ(Digest(&CCryptBase::HashMd5, s), md5);
        EXPECT_EQ(Digest(&CCryptBase::HashRipemd160, s), rmd160);
        EXPECT_EQ(Digest(&CCryptBase::HashSha1, s), sha1);
        EXPECT_EQ(Digest(&CCryptBase::HashSha256, s), sha256);
    }
}

// Published test vectors (RIPEMD-128 by its authors, Whirlpool of the NESSIE set).
TEST(HashTest, Ripemd128AndWhirlpoolVectors) {
    const std::string eighty = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    const struct {
        std::string in;
        const char* rmd128;
        const char* whirlpool;
    } cases[] = {
        {"a", "86be7afa339d0fc7cfc785e72f578d33",
         "8aca2602792aec6f11a67206531fb7d7f0dff59413145e6973c45001d0087b42"
         "d11bc645413aeff63a42391a39145a591a92200d560195e53b478584fdae231a"},
        {"abc", "c14a12199c66e4ba84636b0f69144c77",
         "4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c"
         "7181eebdb6c57e277d0e34957114cbd6c797fc9d95d8b582d225292076d4eef5"},
        {"message digest", "9e327b3d6e523062afc1132d7df9d1b8",
         "378c84a4126e2dc6e56dcc7458377aac838d00032230f53ce1f5700c0ffb4d3b"
         "8421557659ef55c106b4b52ac5a4aaa692ed920052838f3362e86dbd37a8903e"},
        {"abcdefghijklmnopqrstuvwxyz", "fd2aa607f71dc8f510714922b371834e",
         "f1d754662636ffe92c82ebb9212a484a8d38631ead4238f5442ee13b8054e41b"
         "08bf2a9251c30b6a0b8aae86177ab4a6f68f673e7207865d5d9819a3dba4eb3b"},
        {eighty, "3f45ef194732c2dbb2c4a2c769795fa3",
         "466ef18babb0154d25b9d38a6414f5c08784372bccb204d6549c4afadb601429"
         "4d5bd8df2a6c44e538cd047b2681a51a2c60481e88c5a20b2c2a80cf3a9a083b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Digest(&CCryptBase::HashRipemd128, c.in), c.rmd128) << c.in;
        EXPECT_EQ(Digest(&CCryptBase::HashWhirlpool, c.in), c.whirlpool) << c.in;
    }
}

TEST(HashTest, DigestSizesAndInvalidInput) {
    const std::string abc = "abc";
    for (const auto& d : kDigests) {
        SCOPED_TRACE(d.name);
        for (size_t before : {0u, 1u, 16u, 64u, 200u}) {
            CBuffer out(before);
            d.fn(out, telvtest::U(abc), 3);
            EXPECT_EQ(out.Size(), d.size);
        }
        CBuffer out;
        for (auto call : {+[](HashFn f, CBuffer& o) { f(o, nullptr, 3); },
                          +[](HashFn f, CBuffer& o) { f(o, reinterpret_cast<const unsigned char*>("x"), 0); }}) {
            try {
                call(d.fn, out);
                ADD_FAILURE();
            } catch (const CExBadParam& e) {
                EXPECT_STREQ(e.what(), "Invalid input parameter!");
            }
        }
    }
    EXPECT_EQ(Digest(&CCryptBase::HashMd5, "abc"), "900150983cd24fb0d6963f7d28e17f72");
}
