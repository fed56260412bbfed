// The zlib stage: its byte format against python's zlib and struct, the
// levels, and the decompressor's error numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "korlib2core/DataPipeline/CCompressStage.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"
#include "telvtest/TestUtil.h"
#include "telvtest/Bytes.h"

using namespace TELV;

namespace {

// Text with enough repetition to compress differently at different levels.
std::string SampleText(size_t n, unsigned seed) {
    // The 7 in the modulus below is the number of these words; a word added here is picked only
    // when that number grows too. Taking the generator's raw output instead of a library
    // distribution gives the same text on every platform.
    static const char* words[] = {"volume ", "voxel ", "slice ", "image ", "filter ", "label ", "\n"};
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < n) s += words[gen() % 7];
    // The last word usually overshoots, so the text is cut to exactly n bytes.
    s.resize(n);
    return s;
}

// Returns the message of the CExIo that Decode raises. A successful decode returns "no error",
// which matches none of the expected messages, and another kind of exception escapes to the test
// framework.
std::string DecompressError(const std::string& bytes) {
    CCompressStage stage;
    CBuffer b = telvtest::BufferOf(bytes);
    try {
        stage.Decode(&b);
    } catch (const CExIo& e) {
        EXPECT_EQ(telvtest::BytesOf(b), bytes) << "the buffer must keep its content";
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(CompressTest, ThousandZerosAgainstPython) {
    TELV_REQUIRE_PYTHON("zlib");
    CCompressStage stage;
    CBuffer b(1000);
    b.Set(0);
    stage.Encode(&b);
    // Stops the test before the comparison below could read past a shorter buffer.
    ASSERT_GE(b.Size(), 6u);
    // 1000 is 0x3E8, so the little-endian length field is E8 03 00 00; 78 9C is the zlib header at
    // the default level.
    const unsigned char head[6] = {0xE8, 0x03, 0x00, 0x00, 0x78, 0x9C};
    EXPECT_EQ(std::memcmp(b.Ptr(), head, 6), 0);

    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("z.bin"), telvtest::BytesOf(b));
    const auto r = telvtest::RunPython(
        "import struct, sys, zlib\n"
        "b = open(sys.argv[1], 'rb').read()\n"
        "n, = struct.unpack('<I', b[:4])\n"
        "d = zlib.decompress(b[4:])\n"
        "print(n, len(d), d == bytes(1000))\n",
        {dir.File("z.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "1000 1000 True\n");

    // b still holds the packed form, as Python read a copy from the file.
    stage.Decode(&b);
    ASSERT_EQ(b.Size(), 1000u);
    for (size_t i = 0; i < b.Size(); ++i) ASSERT_EQ(b.Ptr()[i], 0);
}

// Same zlib underneath: for every level our stream is byte for byte python's
// zlib.compress at that level, and what python packs we unpack.
TEST(CompressTest, LevelsMatchPythonByteForByte) {
    TELV_REQUIRE_PYTHON("zlib");
    const std::string text = SampleText(20000, 5);
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("plain.txt"), text);
    // -1 asks zlib for its default level and 0 stores without compressing.
    const int levels[] = {-1, 0, 1, 2, 5, 8, 9};
    std::string args;
    // The levels travel as one argument, which the script splits; it names its files by appending
    // the level, as in "py-1" and "py9".
    for (int level : levels) args += std::to_string(level) + " ";
    const auto r = telvtest::RunPython(
        "import struct, sys, zlib\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "for lv in sys.argv[3].split():\n"
        "    open(sys.argv[2] + lv, 'wb').write(struct.pack('<I', len(d)) + zlib.compress(d, int(lv)))\n",
        {dir.File("plain.txt"), dir.File("py"), args});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (int level : levels) {
        SCOPED_TRACE(level);
        const std::string fromPython = telvtest::ReadFile(dir.File("py" + std::to_string(level)));
        CCompressStage stage(static_cast<CCompressStage::EnCompressionLevel>(level));
        CBuffer b = telvtest::BufferOf(text);
        stage.Encode(&b);
        EXPECT_EQ(telvtest::BytesOf(b), fromPython);
        CBuffer p = telvtest::BufferOf(fromPython);
        stage.Decode(&p);
        EXPECT_EQ(telvtest::BytesOf(p), text);
    }
}

TEST(CompressTest, LevelsChangeTheSize) {
    const std::string text = SampleText(50000, 6);
    // Checks the round trip first, then packs a fresh copy, because the decoded buffer no longer
    // has the packed size.
    auto size = [&](CCompressStage::EnCompressionLevel level) {
        CCompressStage stage(level);
        CBuffer b = telvtest::BufferOf(text);
        stage.Encode(&b);
        stage.Decode(&b);
        EXPECT_EQ(telvtest::BytesOf(b), text);
        CBuffer c = telvtest::BufferOf(text);
        stage.Encode(&c);
        return c.Size();
    };
    // Nothing shrinks at this level, so the length field, zlib header and block headers come on
    // top of the text.
    EXPECT_GT(size(CCompressStage::CL_NONE), text.size());  // stored blocks
    EXPECT_LT(size(CCompressStage::CL_FASTEST), text.size() / 2);
    // Not a strict comparison: a higher level may find nothing more to save.
    EXPECT_LE(size(CCompressStage::CL_BEST), size(CCompressStage::CL_DEFAULT));
    EXPECT_EQ(CCompressStage().Level(), CCompressStage::CL_DEFAULT);
}

TEST(CompressTest, IncompressibleInputFitsTheOutputBound) {
    std::mt19937 gen(1);
    // 65537 is just above 65535, the most a stored deflate block can hold, so random data of that
    // size needs more than one block and more overhead.
    for (size_t n : {1u, 2u, 100u, 65537u, 300000u}) {
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(gen());
        CCompressStage stage(CCompressStage::CL_BEST);
        CBuffer b = telvtest::BufferOf(s);
        stage.Encode(&b);
        stage.Decode(&b);
        EXPECT_EQ(telvtest::BytesOf(b), s) << n;
    }
}

TEST(CompressTest, DecompressorErrors) {
    CCompressStage stage;
    CBuffer good = telvtest::BufferOf(SampleText(5000, 7));
    stage.Encode(&good);
    const std::string packed = telvtest::BytesOf(good);

    // Stream cut short: damaged data.
    EXPECT_EQ(DecompressError(packed.substr(0, packed.size() / 2)), "Error (-3) in zlib decompressor.");
    // Length field smaller than the inflated data.
    std::string shorter = packed;
    // 5000 is 0x1388, so the low byte goes from 0x88 to 0x87 without a borrow and announces 4999
    // bytes, one too few for the stream.
    shorter[0] = static_cast<char>(static_cast<unsigned char>(shorter[0]) - 1);
    EXPECT_EQ(DecompressError(shorter), "Error (-5) in zlib decompressor.");
    // Length field larger than the stream holds: the stream ends early.
    std::string longer = packed;
    // Raising the second byte from 0x13 to 0x14 adds 256, so 5256 bytes are announced and the
    // stream ends after 5000.
    longer[1] = static_cast<char>(static_cast<unsigned char>(longer[1]) + 1);
    EXPECT_EQ(DecompressError(longer), "Error (-3) in zlib decompressor.");
    // Garbage after the length field.
    EXPECT_EQ(DecompressError(std::string("\x10\0\0\0garbage!", 12)), "Error (-3) in zlib decompressor.");
    // Too short for the length field.
    EXPECT_EQ(DecompressError(std::string("\x01\x02", 2)), "Error (-3) in zlib decompressor.");
    // A length of 4 GiB - 1 announced by a few bytes is refused before anything is allocated.
    EXPECT_EQ(DecompressError(std::string("\xff\xff\xff\xff\x78\x9c\x03\x00", 8)),
              "Error (-3) in zlib decompressor.");
}

TEST(CompressTest, NullEmptyAndBadLevel) {
    CCompressStage stage;
    for (bool encode : {true, false}) {
        try {
            encode ? stage.Encode(nullptr) : stage.Decode(nullptr);
            ADD_FAILURE();
        } catch (const CExBadParam& e) {
            EXPECT_STREQ(e.what(), "Buffer pointer is NULL!");
        }
    }
    CBuffer empty;
    // An empty buffer gets not even a length field, which is why Decode must accept empty input
    // although it refuses two bytes.
    stage.Encode(&empty);
    EXPECT_TRUE(empty.IsEmpty());
    stage.Decode(&empty);
    EXPECT_TRUE(empty.IsEmpty());

    // The constructor accepts a level outside zlib's range of -1 to 9; the error comes with the
    // first Encode, which leaves the data as it was.
    CCompressStage bad(static_cast<CCompressStage::EnCompressionLevel>(42));
    CBuffer b = telvtest::BufferOf("data");
    try {
        bad.Encode(&b);
        ADD_FAILURE();
    } catch (const CExIo& e) {
        EXPECT_STREQ(e.what(), "Error in zlib compressor!");
    }
    EXPECT_EQ(telvtest::BytesOf(b), "data");
}
