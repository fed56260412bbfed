// The file-format base: caller's streams and their directions, owned streams
// opened on first use, the registry's gzip level, byte-order helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "korlib2image/ImageIO/CFileFormat.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Key.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::ReadFile;
using telvtest::RunPython;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

// Inherits the base's constructors and republishes the members the tests call, so they can be
// reached from outside. The tests use three constructor forms: a caller's stream with a direction,
// a name with a mode and a gzip flag, and a name with just the gzip flag, which opens nothing
// until a stream is asked for.
class Probe : public CFileFormat {
public:
    using CFileFormat::CFileFormat;
    using CFileFormat::InputBytesLeft;
    using CFileFormat::InStream;
    using CFileFormat::CommitOutput;
    using CFileFormat::OutStream;
    using CFileFormat::Rotate;
};

const char* c_levelKey = "main/globalsettings/IO/gz_compression_level";

// A started core whose per-user folder lies in a temporary folder.
class FileFormatRegistry : public ::testing::Test {
protected:
    // The members are built before SetUp runs, so XDG_DATA_HOME already names the temporary folder
    // when the core starts. A failed assertion here keeps the test body from running.
    void SetUp() override {
        KorInit(3);
        ASSERT_TRUE(CRegistry::Exists());
    }
    // Runs before the members are destroyed: the core shuts down while the variable and its folder
    // still exist.
    void TearDown() override {
        KorExit();
    }
    // Removes the old entry first, so null leaves the key absent and the default level applies.
    // The pointer is handed to the registry and not deleted here; pass a new object on each call.
    void SetLevel(CValue* v) {
        CRegistry::Obj().RemoveEntry(CValue_Key(c_levelKey));
        if (v) CRegistry::Obj().SetEntry(CValue_Key(c_levelKey), v);
    }
    // Writes text through a gzip output of a new object.
    void WriteGz(const std::string& file, const std::string& data) {
        // Mode 2 opens the output in the constructor, so the level has to be set before this call.
        // Without CommitOutput nothing would appear under the given name.
        Probe p(file.c_str(), 2, true);
        p.OutStream().write(data.data(), static_cast<std::streamsize>(data.size()));
        p.CommitOutput();
    }

    TempDir m_dir;
    // Must stay below m_dir: its initializer uses that member, and members are built in the order
    // of their declaration.
    telvtest::ScopedEnv m_xdg{"XDG_DATA_HOME", m_dir.File("data")};
};

// Varied but compressible text, so that zlib levels give different bytes. The fixed seed repeats
// it from run to run.
std::string Words(size_t count) {
    static const char* words[] = {"alpha", "beta", "gamma", "delta", "voxel", "image", "slice", "volume", "pexa", "grey"};
    std::mt19937 rng(5);
    std::string s;
    for (size_t i = 0; i < count; ++i) s += std::string(words[rng() % 10]) + std::to_string(rng() % 100) + ' ';
    return s;
}

// Whether a gzip file holds the data compressed at the zlib level (checked by
// python: the same deflate data as zlib makes at that level, other data than
// the default level 6 makes; level 0 stores the data).
std::string CheckLevel(const std::string& raw, const std::string& gz, int level) {
    // The slice g[10:-8] drops a gzip header of 10 bytes and the trailer of 8 (checksum and
    // length), leaving the raw deflate data that window bits of -15 also produce. It fits only a
    // header without optional fields such as a file name. Level 0 is judged by size: stored data
    // plus framing is longer than the input.
    const auto r = RunPython(
        "import sys,zlib,gzip\n"
        "d=open(sys.argv[1],'rb').read(); g=open(sys.argv[2],'rb').read(); lv=int(sys.argv[3])\n"
        "if gzip.decompress(g)!=d: print('content differs'); sys.exit(0)\n"
        "def body(l):\n"
        "  c=zlib.compressobj(l,zlib.DEFLATED,-15); return c.compress(d)+c.flush()\n"
        "if lv==0: print('ok' if len(g)>len(d) else 'not stored')\n"
        "elif body(lv)!=g[10:-8]: print('other level')\n"
        "elif lv!=6 and body(6)==body(lv): print('level not distinguishable')\n"
        "else: print('ok')\n",
        {raw, gz, std::to_string(level)});
    // The script reports mismatches by printing and still exits with 0, so a pass is exactly "ok"
    // and a newline; a crash gets its own prefix.
    return r.exitCode == 0 ? r.output : "python failed: " + r.output;
}

}  // namespace

TEST(FileFormat, CallerStreamDirections) {
    struct Case {
        CFileFormat::EnStreamDirection dir;
        bool in, out;
    } cases[] = {{CFileFormat::STREAM_IN, true, false},
                 {CFileFormat::STREAM_OUT, false, true},
                 {CFileFormat::STREAM_INOUT, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.dir));
        std::stringstream s("abc");
        // Set beforehand so that the later good() checks prove the flags were cleared, not merely
        // never set.
        s.setstate(std::ios::failbit);
        Probe p(s, c.dir);
        EXPECT_FALSE(p.IsValidType());
        if (c.in) {
            // Compares addresses: the caller's own stream comes back, not a wrapper. The cast is
            // needed because a stringstream holds its input and output bases as separate
            // subobjects.
            EXPECT_EQ(&p.InStream(), static_cast<std::istream*>(&s));
        } else {
            EXPECT_TELV_THROW(p.InStream(), Generic, "No input stream!");
            EXPECT_TRUE(s.good());  // the flags were cleared for the caller
        }
        // Set again, since the input half may have cleared it.
        s.setstate(std::ios::failbit);
        if (c.out) {
            EXPECT_EQ(&p.OutStream(), static_cast<std::ostream*>(&s));
        } else {
            EXPECT_TELV_THROW(p.OutStream(), Generic, "No output stream!");
            EXPECT_TRUE(s.good());
        }
    }
}

TEST(FileFormat, CallerStreamSurvivesTheObject) {
    std::stringstream s;
    {
        Probe p(s, CFileFormat::STREAM_INOUT);
        p.OutStream() << "one ";
    }
    // Continues right behind the text written through the object, so its destructor neither closed
    // nor rewound the stream.
    s << "two";
    EXPECT_EQ(s.str(), "one two");
}

TEST(FileFormat, OwnedStreamsOpenOnFirstUse) {
    TempDir dir;
    const std::string f = dir.File("f.bin");
    {
        Probe p(f.c_str(), 0, false);  // mode 0 opens nothing
        EXPECT_FALSE(std::ifstream(f).is_open());
    }
    {
        Probe p(f.c_str(), 2, false);  // opens the output at once, beside the file
        EXPECT_FALSE(std::ifstream(f).is_open());
        p.OutStream() << "payload";
        p.CommitOutput();
    }
    EXPECT_EQ(ReadFile(f), "payload");
    {
        // Without the commit the file stays as it was and nothing is left over.
        Probe p(f.c_str(), 2, false);
        p.OutStream() << "half";
        // The flush pushes the bytes out of the stream's buffer, so the unchanged file below shows
        // they went elsewhere and not that they were still waiting.
        p.OutStream().flush();
        EXPECT_EQ(ReadFile(f), "payload");
    }
    EXPECT_EQ(ReadFile(f), "payload");
    // One entry, the file itself: the uncommitted output was removed with its object.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
    {
        Probe p(f.c_str(), 1, false);
        std::string s;
        p.InStream() >> s;
        EXPECT_EQ(s, "payload");
        EXPECT_EQ(&p.InStream(), &p.InStream());
    }
    // Both sides of a name-only object are separate streams.
    Probe both(f.c_str(), false);
    std::string s;
    both.InStream() >> s;
    EXPECT_EQ(s, "payload");
    // Opening the output here does not disturb the file being read, as it is written beside it.
    // The casts let two unrelated pointer types be compared.
    EXPECT_NE(static_cast<void*>(&both.InStream()), static_cast<void*>(&both.OutStream()));
}

TEST(FileFormat, OpeningFailures) {
    TempDir dir;
    const std::string missing = dir.File("missing.bin");
    EXPECT_TELV_THROW(Probe(missing.c_str(), 1, false), Generic, "Could not open file '" + missing + "'!");
    EXPECT_TELV_THROW(Probe(missing.c_str(), 1, true), Generic, "Could not open file '" + missing + "'!");
    const std::string noDir = dir.File("no/such/dir/out.bin");
    // A failed output throws Io with the system's reason, while a failed input throws Generic
    // without one. The message names the requested file, not the one written beside it.
    EXPECT_TELV_THROW(Probe(noDir.c_str(), 2, false), Io, "Could not open file '" + noDir + "' (No such file or directory)!");
    EXPECT_TELV_THROW(Probe(noDir.c_str(), 2, true), Io, "Could not open file '" + noDir + "' (No such file or directory)!");
    // The failed stream stays: a second request returns it without a new attempt.
    Probe p(missing.c_str(), false);
    EXPECT_TELV_THROW(p.InStream(), Generic, "Could not open file '" + missing + "'!");
    // With the file present a new attempt would succeed, so a stream still failed below proves
    // there was none.
    WriteFile(missing, "now it exists");
    EXPECT_TRUE(p.InStream().fail());
}

TEST(FileFormat, Rotate) {
    EXPECT_EQ(Probe::Rotate(std::int16_t(0x1234), true), std::int16_t(0x3412));
    EXPECT_EQ(Probe::Rotate(std::int16_t(0x1234), false), std::int16_t(0x1234));
    EXPECT_EQ(Probe::Rotate(std::uint8_t(0xAB), true), 0xAB);
    EXPECT_EQ(Probe::Rotate(std::uint8_t(0xAB), false), 0xAB);
    // 1.0f is 0x3F800000, stored as 00 00 80 3F on a little-endian host, which the expected bytes
    // assume; swapped it reads 3F 80 00 00. The bytes are compared because as a float the result
    // is a tiny subnormal.
    const float swapped = Probe::Rotate(1.0f, true);
    unsigned char b[4];
    std::memcpy(b, &swapped, 4);
    EXPECT_EQ(b[0], 0x3F);
    EXPECT_EQ(b[1], 0x80);
    EXPECT_EQ(b[2], 0x00);
    EXPECT_EQ(b[3], 0x00);
    EXPECT_EQ(Probe::Rotate(1.0f, false), 1.0f);
    EXPECT_EQ(Probe::Rotate(swapped, true), 1.0f);
}

TEST(FileFormat, InputBytesLeft) {
    TempDir dir;
    const std::string f = dir.File("n.bin");
    WriteFile(f, std::string(1000, 'x'));
    Probe plain(f.c_str(), 1, false);
    EXPECT_EQ(plain.InputBytesLeft(), 1000u);
    plain.InStream().ignore(250);
    EXPECT_EQ(plain.InputBytesLeft(), 750u);
    EXPECT_EQ(plain.InStream().tellg(), std::streampos(250));  // position kept

    std::stringstream s(std::string(64, 'y'));
    Probe caller(s, CFileFormat::STREAM_IN);
    EXPECT_EQ(caller.InputBytesLeft(), 64u);

    // A compressed file: a bound from the compressed size, never below the
    // real content.
    Probe gz(f.c_str(), 1, true);
    EXPECT_GE(gz.InputBytesLeft(), 1000u);
    EXPECT_LE(gz.InputBytesLeft(), 1000u * 1032 + 65536);
}

// Values above 9 are cut to 9, so 12 gives 9. Negative ones are not simply cut to 0: -1 gives 7,
// while -5 gives 0. An entry of another type than long counts as absent and gives 6, even the
// double 3.0 and the string "3".
TEST_F(FileFormatRegistry, CompressionLevelFromTheRegistry) {
    struct Case {
        const char* name;
        CValue* value;  // null: no entry
        int expected;
    } cases[] = {
        {"absent", nullptr, 6},
        {"12", new CValueLong(12), 9},
        {"9", new CValueLong(9), 9},
        {"4", new CValueLong(4), 4},
        {"0", new CValueLong(0), 0},
        {"-1", new CValueLong(-1), 7},
        {"-5", new CValueLong(-5), 0},
        {"double", new CValueDouble(3.0), 6},
        {"string", new CValueString("3"), 6},
    };
    const std::string data = Words(30000);
    WriteFile(m_dir.File("raw"), data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the previous case's entry, and must come before WriteGz, which opens its output
        // at once.
        SetLevel(c.value);
        const std::string f = m_dir.File(std::string("l_") + c.name + ".gz");
        WriteGz(f, data);
        EXPECT_EQ(CheckLevel(m_dir.File("raw"), f, c.expected), "ok\n");
    }
}

TEST_F(FileFormatRegistry, LevelIsReadWhenTheOutputOpens) {
    const std::string data = Words(30000);
    WriteFile(m_dir.File("raw"), data);
    // Three different levels mark three moments: 1 at construction, 9 at opening and 2 before the
    // commit. The level found in the file tells which moment counted.
    SetLevel(new CValueLong(1));
    {
        Probe p(m_dir.File("a.gz").c_str(), true);  // nothing opened yet
        SetLevel(new CValueLong(9));
        p.OutStream() << data;  // opens now: level 9
        SetLevel(new CValueLong(2));  // too late for this object
        p.CommitOutput();
    }
    EXPECT_EQ(CheckLevel(m_dir.File("raw"), m_dir.File("a.gz"), 9), "ok\n");
    WriteGz(m_dir.File("b.gz"), data);  // the next object takes the change
    EXPECT_EQ(CheckLevel(m_dir.File("raw"), m_dir.File("b.gz"), 2), "ok\n");
}
