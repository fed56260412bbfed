// The gzip file streams: mode texts, buffering, round trips, and agreement
// with zcat and python's gzip module.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "korlib2image/ImageIO/GzStream.h"
#include "telvtest/TestUtil.h"

namespace {

using std::ios;
using telvtest::ReadFile;
using telvtest::RunCommand;
using telvtest::RunPython;
using telvtest::ShellQuote;
using telvtest::TempDir;
using telvtest::WriteFile;

// Exposes the protected parts that the tests look at.
class ProbeBuf : public gzfilebuf {
public:
    using gzfilebuf::open_mode;
    using gzfilebuf::overflow;
    // Characters written but not yet handed on by overflow or sync; it is 0 as well when there is
    // no put area, since both pointers are then null.
    std::ptrdiff_t Pending() const { return pptr() - pbase(); }
    bool HasPutArea() const { return pbase() != nullptr; }
    // Measured from eback and not from gptr, so characters already read still count and the result
    // is the size of the whole area.
    std::ptrdiff_t GetAreaSize() const { return egptr() - eback(); }
};

// The standard fixes the sequence of mt19937, so a seed gives the same text on every run. The
// remainder of 7 picks the letters a to g.
std::string Noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    // Compressible but not trivial: small alphabet.
    for (char& c : s) c = static_cast<char>('a' + rng() % 7);
    return s;
}

// Words with numbers: text on which every compression level gives other data.
std::string Words(size_t count, unsigned seed) {
    // The table's length must match the rng() % 10 below: a shorter table would be read past its
    // end, a longer one never used in full.
    static const char* words[] = {"alpha", "beta", "gamma", "delta", "voxel", "image", "slice", "volume", "pexa", "grey"};
    std::mt19937 rng(seed);
    std::string s;
    for (size_t i = 0; i < count; ++i) s += std::string(words[rng() % 10]) + std::to_string(rng() % 100) + ' ';
    return s;
}

// The exit code is dropped here; a failed run shows up as a text that differs from what the caller
// expects.
std::string Zcat(const std::string& file) {
    return RunCommand("zcat " + ShellQuote(file)).output;
}

// The rows pin down the rules: binary only adds the b, trunc is already implied by "w", app needs
// out without trunc, and in goes with nothing but binary.
TEST(GzStream, ModeTexts) {
    struct Case {
        ios::openmode mode;
        const char* text;  // null: invalid
    } cases[] = {
        {ios::in, "r"},
        {ios::in | ios::binary, "rb"},
        {ios::out, "w"},
        {ios::out | ios::binary, "wb"},
        {ios::out | ios::trunc, "w"},
        {ios::out | ios::app, "a"},
        {ios::out | ios::app | ios::binary, "ab"},
        {ios::out | ios::trunc | ios::app, nullptr},
        {ios::in | ios::out, nullptr},
        {ios::in | ios::app, nullptr},
        {ios::in | ios::trunc, nullptr},
        {ios::binary, nullptr},
    };
    for (const Case& c : cases) {
        ProbeBuf b;
        // Starts as a text that no row expects, so an open_mode that returns true without filling
        // it in is noticed.
        char text[8] = "?";
        const bool ok = b.open_mode(c.mode, text);
        SCOPED_TRACE(c.text ? c.text : "invalid");
        EXPECT_EQ(ok, c.text != nullptr);
        if (c.text) {
            EXPECT_STREQ(text, c.text);
        }
    }
}

TEST(GzStream, InvalidModesFailToOpen) {
    TempDir dir;
    const std::string f = dir.File("x.gz");
    for (ios::openmode m : {ios::in | ios::out, ios::in | ios::app, ios::out | ios::trunc | ios::app}) {
        gzfilebuf b;
        EXPECT_EQ(b.open(f.c_str(), m), nullptr);
        EXPECT_FALSE(b.is_open());
    }
    gzifstream in;
    in.open(dir.File("missing.gz").c_str());
    EXPECT_TRUE(in.fail());
    // A second open of an open buffer fails.
    gzfilebuf b;
    // This first open must succeed, so that the same call on the next line can fail only because
    // the buffer is open already.
    ASSERT_NE(b.open(f.c_str(), ios::out), nullptr);
    EXPECT_EQ(b.open(f.c_str(), ios::out), nullptr);
}

TEST(GzStream, WrittenFilesDecompressWithZcat) {
    TELV_REQUIRE_PROGRAM("zcat");
    TempDir dir;
    // Small pieces through the 512-byte buffer, then one block that bypasses it.
    const std::string small = Noise(5000, 1), big = Noise(3 << 20, 2);
    const std::string f = dir.File("a.gz");
    {
        // The block ends the stream's life before zcat runs: the destructor has to write what is
        // still buffered and the gzip trailer.
        gzofstream out(f.c_str(), ios::out | ios::binary);
        ASSERT_TRUE(out.is_open());
        // 5000 is 135 pieces of 37 and a last one of 5, which is why the length is capped by what
        // remains.
        for (size_t i = 0; i < small.size(); i += 37) out.write(small.data() + i, std::min<size_t>(37, small.size() - i));
        out.write(big.data(), static_cast<std::streamsize>(big.size()));
        // One buffered character after the large block: it comes out last only if the small and
        // the direct writes keep their order.
        out << 'Z';
        ASSERT_TRUE(out.good());
    }
    EXPECT_EQ(Zcat(f), small + big + "Z");
    EXPECT_EQ(ReadFile(f).substr(0, 2), std::string("\x1f\x8b"));
}

TEST(GzStream, ReadsPythonGzipAndPlainFiles) {
    TempDir dir;
    const std::string data = Noise(200000, 3);
    WriteFile(dir.File("plain.txt"), data);
    const auto r = RunPython(
        "import gzip,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "open(sys.argv[2],'wb').write(gzip.compress(d,9))\n",
        {dir.File("plain.txt"), dir.File("py.gz")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The same reads must give the same data from both files: compressed input is unpacked, input
    // without a gzip header is passed through unchanged.
    for (const char* name : {"py.gz", "plain.txt"}) {
        gzifstream in(dir.File(name).c_str(), ios::in | ios::binary);
        ASSERT_TRUE(in.is_open()) << name;
        // Mixed small and large reads.
        std::string got(data.size(), '\0');
        in.read(&got[0], 100);
        in.read(&got[100], 1);
        in.read(&got[101], static_cast<std::streamsize>(data.size() - 101));
        // gcount covers the last read alone: 200000 - 101 = 199899 characters.
        EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(data.size() - 101)) << name;
        EXPECT_EQ(got, data) << name;
        // The reads above ask for exactly what is there and so do not set eofbit; it takes this
        // further read to meet the end.
        EXPECT_EQ(in.get(), EOF) << name;
        EXPECT_TRUE(in.eof()) << name;
    }
}

TEST(GzStream, AppendWritesASecondMember) {
    TELV_REQUIRE_PROGRAM("zcat");
    TempDir dir;
    const std::string f = dir.File("m.gz");
    {
        gzofstream out(f.c_str(), ios::out);
        out << "first,";
    }
    // Taken after the first stream is closed, so it is the offset at which the appended member has
    // to begin.
    const size_t firstSize = ReadFile(f).size();
    {
        gzofstream out(f.c_str(), ios::out | ios::app);
        out << "second";
    }
    const std::string bytes = ReadFile(f);
    EXPECT_GT(bytes.size(), firstSize);
    // The gzip magic bytes again at that offset show a new member; zcat joins the members'
    // contents.
    EXPECT_EQ(bytes.substr(firstSize, 2), std::string("\x1f\x8b"));
    EXPECT_EQ(Zcat(f), "first,second");
}

TEST(GzStream, DefaultBufferCollects511Characters) {
    TempDir dir;
    ProbeBuf b;
    ASSERT_NE(b.open(dir.File("b.gz").c_str(), ios::out), nullptr);
    for (int i = 0; i < 511; ++i) b.sputc('x');
    EXPECT_EQ(b.Pending(), 511);
    // sputc finds the put area full and calls overflow, which empties it.
    b.sputc('y');  // the 512th goes out together with the others
    EXPECT_EQ(b.Pending(), 0);
    b.sputc('z');
    EXPECT_EQ(b.Pending(), 1);
    // Closing must still write the pending 'z', which makes 513 characters in the file.
    ASSERT_NE(b.close(), nullptr);
    gzifstream in(dir.File("b.gz").c_str());
    // Stream buffer iterators skip no whitespace. The extra parentheses keep the line from being
    // parsed as a function declaration.
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, std::string(511, 'x') + "yz");
}

TEST(GzStream, UnbufferedAfterSetbufWithoutBuffer) {
    TempDir dir;
    {
        ProbeBuf b;
        ASSERT_NE(b.open(dir.File("u.gz").c_str(), ios::out), nullptr);
        ASSERT_NE(b.pubsetbuf(nullptr, 0), nullptr);
        EXPECT_FALSE(b.HasPutArea());
        b.sputn("hello", 5);
        // Checked again after the write, because a buffer could also be set up on first use.
        EXPECT_FALSE(b.HasPutArea());
    }
    ProbeBuf r;
    ASSERT_NE(r.open(dir.File("u.gz").c_str(), ios::in), nullptr);
    ASSERT_NE(r.pubsetbuf(nullptr, 0), nullptr);
    // sgetc only peeks, so the 'h' is still there for the loop below, which collects the whole
    // word.
    EXPECT_EQ(r.sgetc(), 'h');
    EXPECT_EQ(r.GetAreaSize(), 1);  // reads come through a single byte
    std::string s;
    for (int c; (c = r.sbumpc()) != EOF;) s.push_back(static_cast<char>(c));
    EXPECT_EQ(s, "hello");
    // A caller's buffer of a negative size is no buffer: unbuffered as well.
    char spare[8];
    ProbeBuf n;
    ASSERT_NE(n.open(dir.File("n.gz").c_str(), ios::out), nullptr);
    // The pointer is valid here, so the size alone has to decide.
    ASSERT_NE(n.pubsetbuf(spare, -4), nullptr);
    EXPECT_FALSE(n.HasPutArea());
    n.sputn("xy", 2);
    EXPECT_NE(n.close(), nullptr);
    gzifstream back(dir.File("n.gz").c_str(), ios::in);
    std::string read;
    back >> read;
    EXPECT_EQ(read, "xy");
}

TEST(GzStream, CallerBufferIsUsed) {
    TempDir dir;
    // Declared outside the block because the stream buffer keeps using this memory until it is
    // destroyed.
    std::vector<char> mine(64);
    {
        ProbeBuf b;
        ASSERT_NE(b.open(dir.File("c.gz").c_str(), ios::out), nullptr);
        ASSERT_NE(b.pubsetbuf(mine.data(), 64), nullptr);
        b.sputn("abc", 3);
        // Looks into the caller's array before anything is flushed: the characters must be there
        // already, and still pending.
        EXPECT_EQ(std::string(mine.data(), 3), "abc");
        EXPECT_EQ(b.Pending(), 3);
    }
    gzifstream in(dir.File("c.gz").c_str());
    std::string s;
    in >> s;
    EXPECT_EQ(s, "abc");
}

TEST(GzStream, InputBufferRefusesToWrite) {
    TempDir dir;
    {
        gzofstream out(dir.File("i.gz").c_str());
        out << "data";
    }
    ProbeBuf b;
    ASSERT_NE(b.open(dir.File("i.gz").c_str(), ios::in), nullptr);
    b.sputc('q');  // lands in the put area only
    // EOF as the argument adds no character and only asks for a flush, which a buffer opened for
    // reading must refuse; sync meets the same pending 'q'.
    EXPECT_EQ(b.overflow(EOF), EOF);
    EXPECT_EQ(b.pubsync(), -1);
}

TEST(GzStream, CloseTwiceAndSeeking) {
    TempDir dir;
    gzofstream out(dir.File("t.gz").c_str());
    out << "x";
    // tellp reports the missing position by its value and leaves the stream good, so the fail()
    // check after the first close still speaks for the close alone.
    EXPECT_EQ(out.tellp(), std::streampos(-1));
    out.close();
    EXPECT_FALSE(out.fail());
    out.close();
    EXPECT_TRUE(out.fail());
    gzifstream in(dir.File("t.gz").c_str());
    // Unlike tellp, seekg sets failbit when the buffer cannot seek.
    in.seekg(0);
    EXPECT_TRUE(in.fail());
}

TEST(GzStream, AttachedDescriptorStaysOpen) {
    TELV_REQUIRE_PROGRAM("zcat");
    TempDir dir;
    const std::string f = dir.File("fd.gz");
    const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    {
        gzofstream out(fd, ios::out | ios::binary);
        ASSERT_TRUE(out.is_open());
        out << "through a descriptor";
    }
    // fcntl gives -1 for a closed descriptor, so this fails if the stream's destructor closed it.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);  // still the caller's
    ::close(fd);
    EXPECT_EQ(Zcat(f), "through a descriptor");
}

// The stream is compressed at the level asked for: the deflate data equals
// what python's zlib makes at that level (and not what the default level 6
// makes); level 0 stores the data.
TEST(GzStream, SetCompressionChangesTheLevel) {
    TempDir dir;
    const std::string data = Words(40000, 9);
    WriteFile(dir.File("raw"), data);
    // Level 6 cannot be added to this list: the script requires the data to differ from that of
    // level 6.
    for (int level : {0, 1, 4, 9}) {
        const std::string f = dir.File("l" + std::to_string(level) + ".gz");
        {
            gzofstream out(f.c_str(), ios::out | ios::binary);
            // Set before the first write, so that all of the data is compressed at this level.
            setcompression(out, level, 0);
            out.write(data.data(), static_cast<std::streamsize>(data.size()));
        }
        // The slice g[10:-8] cuts off the 10-byte gzip header and the 8-byte trailer of checksum
        // and length. Window bits of -15 make zlib give raw deflate data, which can be compared
        // with the rest byte by byte. Stored data is recognised by size: the file is then larger
        // than its input.
        const auto r = RunPython(
            "import sys,zlib,gzip\n"
            "d=open(sys.argv[1],'rb').read(); g=open(sys.argv[2],'rb').read(); lv=int(sys.argv[3])\n"
            "assert gzip.decompress(g)==d, 'content'\n"
            "def body(l):\n"
            "  c=zlib.compressobj(l,zlib.DEFLATED,-15); return c.compress(d)+c.flush()\n"
            "if lv==0: print('stored' if len(g)>len(d) else 'compressed')\n"
            "else: print('same' if g[10:-8]==body(lv) and body(lv)!=body(6) else 'differs')\n",
            {dir.File("raw"), f, std::to_string(level)});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output, level == 0 ? "stored\n" : "same\n") << "level " << level;
    }
    gzfilebuf closed;
    // Without an open file there is no stream to change, and the call reports that by its return
    // value.
    EXPECT_EQ(closed.setcompression(9, 0), Z_STREAM_ERROR);
}

}  // namespace
