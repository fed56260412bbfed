// CFile: modes and their refusals, state queries, positions, reading lines,
// characters and whole files, formatted output, the name-based helpers,
// checksums and time stamps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using TELV::CBuffer;
using TELV::CFile;
using TELV::CString;
using telvtest::ExKind;

namespace {

// The standard fixes the output of mt19937 for a given seed, so the same arguments give the same
// bytes in every run. All values from 0 to 255 can occur, including null bytes.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// The CRC-32 of a file as python's zlib computes it.
std::string PythonCrc(const std::string& path) {
    // The path is passed as an argument and not pasted into the script, so it needs no quoting.
    // The format gives eight upper-case digits, the same form Hex produces.
    const auto r = telvtest::RunPython("import sys,zlib\nprint('%08X' % zlib.crc32(open(sys.argv[1],'rb').read()))",
                                       {path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Cuts off the line end that print adds after the eight digits.
    return r.output.substr(0, 8);
}

// Pads with leading zeros, so a checksum of 0 becomes "00000000" and can be compared as text.
// Eight digits and the terminator fit easily into the 16 characters.
std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

}  // namespace

// Every refusal is checked by exception kind and exact text. The last part shows the quiet
// variant, in which a failed open leaves a usable but closed object.
TEST(File, RefusedModesAndStates) {
    telvtest::TempDir dir;
    const std::string missing = dir.File("missing.bin");
    const std::string there = dir.File("there.bin");
    telvtest::WriteFile(there, "abc");
    // The parent folders do not exist, so even a mode that creates files must fail.
    const std::string noDir = dir.File("no/such/dir/f.bin");

    // The constructor's last argument silences only failures to open a file. An invalid mode
    // throws with false as well: FM_NONE has its own text in the constructor, while other unknown
    // values get the text that Open uses. Using an object that is not open throws an I/O error in
    // each row that tries it.
    telvtest::ExpectExceptionTable({
        {"no mode", [&] { CFile f(there.c_str(), CFile::FM_NONE, true); },
         {ExKind::BadParam, "Invalid access mode."}},
        {"no mode, even without throwing on failure", [&] { CFile f(there.c_str(), CFile::FM_NONE, false); },
         {ExKind::BadParam, "Invalid access mode."}},
        {"mode 5", [&] { CFile f(there.c_str()); f.Open(static_cast<CFile::EnMode>(5)); },
         {ExKind::BadParam, "Invalid openmode!"}},
        {"mode 0 to Open", [&] { CFile f(there.c_str()); f.Open(CFile::FM_NONE); },
         {ExKind::BadParam, "Invalid openmode!"}},
        {"mode 7 to the constructor", [&] { CFile f(there.c_str(), static_cast<CFile::EnMode>(7), false); },
         {ExKind::BadParam, "Invalid openmode!"}},
        {"open twice", [&] { CFile f(there.c_str(), CFile::FM_READ, true); f.Open(CFile::FM_READ); },
         {ExKind::Io, "File already open!"}},
        {"open twice by name", [&] { CFile f(there.c_str(), CFile::FM_READ, true); f.Open(there.c_str(), CFile::FM_READ); },
         {ExKind::Io, "File already open!"}},
        {"read a missing file", [&] { CFile f(missing.c_str(), CFile::FM_READ, true); },
         {ExKind::Io, "File '" + missing + "' does not exist or is not accessible."}},
        {"write into a missing folder", [&] { CFile f(noDir.c_str(), CFile::FM_WRITE, true); },
         {ExKind::Io, "Failed to open file '" + noDir + "'!"}},
        {"read a directory", [&] { CFile f(dir.Path().c_str(), CFile::FM_READ, true); },
         {ExKind::Io, "Failed to open file '" + dir.Path() + "'!"}},
        {"read a closed file", [&] { CFile f(missing.c_str(), CFile::FM_READ, false); unsigned char b[4]; f.Read(b, 4); },
         {ExKind::Io, "File I/O error!"}},
        {"read a closed file into a buffer", [&] { CFile f(there.c_str()); CBuffer b; f.Read(b, true); },
         {ExKind::Io, "File I/O error!"}},
        {"seek on a closed file", [&] { CFile f(there.c_str()); f.Seek(0, CFile::POS_BEGIN); },
         {ExKind::Io, "File not open!"}},
        {"front of a closed file", [&] { CFile f(there.c_str()); f.GoFront(); }, {ExKind::Io, "File not open!"}},
        {"end of a closed file", [&] { CFile f(there.c_str()); f.GoEnd(); }, {ExKind::Io, "File not open!"}},
        {"tell on a closed file", [&] { CFile f(there.c_str()); f.Tell(); }, {ExKind::Io, "File not open!"}},
        {"end test on a closed file", [&] { CFile f(there.c_str()); f.AtEnd(); }, {ExKind::Io, "File not open!"}},
        {"write to a closed file", [&] { CFile f(there.c_str()); unsigned char b = 1; f.Write(&b, 1); },
         {ExKind::Io, "File not open!"}},
        {"output to a closed file", [&] { CFile f(there.c_str()); f << 5; }, {ExKind::Io, "File not open!"}},
        {"size of a missing file", [&] { CFile::Size("missing-rel.bin"); },
         {ExKind::Io, "Can't get the size of the file: missing-rel.bin"}},
        {"null name", [] { CFile f(nullptr); }, {ExKind::BadParam, "Invalid filename!"}},
    });

    // Without throwing, an unopenable file leaves a closed object.
    CFile closed(missing.c_str(), CFile::FM_READ, false);
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_FALSE(closed.IsGood());
    EXPECT_EQ(closed.Handle(), nullptr);
    // The requested mode is kept even though the open failed.
    EXPECT_EQ(closed.Mode(), CFile::FM_READ);
    // The failed attempts to read must not have created the file.
    EXPECT_FALSE(CFile::Exists(missing.c_str()));
}

// Opening a missing file for reading and writing depends on the route: Open with a name returns
// false and creates nothing, while the constructor creates the file.
TEST(File, OpeningCreatesOrRefusesByMode) {
    telvtest::TempDir dir;
    const std::string name = dir.File("new.bin");

    CFile byName;
    EXPECT_FALSE(byName.Open(name.c_str(), CFile::FM_READWRITE));  // missing: no attempt
    // A missing file gives false here, whereas the constructor with its last argument true throws
    // for the same mode.
    EXPECT_FALSE(byName.Open(name.c_str(), CFile::FM_READ));
    EXPECT_FALSE(CFile::Exists(name.c_str()));
    EXPECT_STREQ(byName.Path().Path(), name.c_str());  // the path was replaced all the same

    {
        CFile created(name.c_str(), CFile::FM_READWRITE, true);  // the constructor creates it
        EXPECT_TRUE(created.IsOpen());
        EXPECT_TRUE(created.IsGood());
        unsigned char bytes[] = {'h', 'e', 'l', 'l', 'o'};
        EXPECT_EQ(created.Write(bytes, 5), 5u);
        // After the write the position is 5, at the end of the data, so reading back needs a
        // return to the front first.
        EXPECT_TRUE(created.GoFront());
        unsigned char back[8] = {};
        // Eight bytes are requested and only five exist. A short read is no error: the count tells
        // how much of the array is valid, and the end test is true afterwards.
        EXPECT_EQ(created.Read(back, 8), 5u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 5), "hello");
        EXPECT_TRUE(created.AtEnd());
    }
    // The block above ended the life of the object, which closed the file, so the data can now be
    // read through another path.
    EXPECT_EQ(telvtest::ReadFile(name), "hello");

    {
        // Append mode keeps the existing five bytes and writes behind them.
        CFile append(name.c_str(), CFile::FM_APPEND, true);
        append << " world";
    }
    EXPECT_EQ(telvtest::ReadFile(name), "hello world");

    EXPECT_TRUE(byName.Open(name.c_str(), CFile::FM_WRITE));  // truncates
    byName.Close();
    byName.Close();  // a closed file: nothing happens
    EXPECT_EQ(telvtest::ReadFile(name), "");
}

// Seeks from all three origins on one open file, where every character read moves the start of the
// next relative seek.
TEST(File, SeekAndTell) {
    telvtest::TempDir dir;
    const std::string name = dir.File("s.bin");
    telvtest::WriteFile(name, "0123456789");
    CFile f(name.c_str(), CFile::FM_READ, true);
    char c = 0;
    struct Step {
        std::int64_t offset;
        CFile::EnPos origin;
        std::uint64_t position;
        char next;
    };
    // Get advances by one, which the relative steps must include: after '3' at 3 the position is
    // 4, and 4 + 2 = 6. After '6' it is 7, and 7 - 4 = 3. From the end, 10 - 1 = 9 and 10 - 10 =
    // 0.
    for (const Step& s : std::vector<Step>{{3, CFile::POS_BEGIN, 3, '3'},
                                           {2, CFile::POS_CURRENT, 6, '6'},
                                           {-4, CFile::POS_CURRENT, 3, '3'},
                                           {-1, CFile::POS_END, 9, '9'},
                                           {-10, CFile::POS_END, 0, '0'}}) {
        SCOPED_TRACE(s.offset);
        // The parameter is unsigned, so a negative offset arrives wrapped around: -4 is passed as
        // 2^64 - 4 and must act as four bytes back.
        EXPECT_TRUE(f.Seek(static_cast<std::uint64_t>(s.offset), s.origin));
        EXPECT_EQ(f.Tell(), s.position);
        ASSERT_TRUE(f.Get(c));
        EXPECT_EQ(c, s.next);
    }
    // The last Get left the position at 1, so 20 bytes back would lie before the file. Seek
    // reports this with false and does not throw.
    EXPECT_FALSE(f.Seek(static_cast<std::uint64_t>(-20), CFile::POS_CURRENT));  // before the start
    EXPECT_TRUE(f.GoEnd());
    EXPECT_EQ(f.Tell(), 10u);
    // The last byte is at position 9, so a read at 10 finds nothing and returns false.
    EXPECT_FALSE(f.Get(c));
    EXPECT_TRUE(f.AtEnd());
}

// Reading a whole file sets the buffer to the size of the file, plus one byte for a terminator if
// the second argument is true. The return value counts only bytes that came from the file.
TEST(File, WholeFileIntoBuffer) {
    telvtest::TempDir dir;
    const std::string name = dir.File("five.bin");
    // The length is given explicitly, because a string built from the literal alone would end at
    // the embedded null byte.
    telvtest::WriteFile(name, std::string("ab\0de", 5));
    CFile f(name.c_str(), CFile::FM_READ, true);

    // Deliberately too small, so the read has to enlarge it to 5 + 1 = 6 bytes.
    CBuffer b(3);
    EXPECT_EQ(f.Read(b, true), 5u);
    ASSERT_EQ(b.Size(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Ptr()), 6), std::string("ab\0de\0", 6));

    ASSERT_TRUE(f.Seek(2, CFile::POS_BEGIN));  // not at the start: fewer bytes, full size
    CBuffer c;
    // From position 2 only 5 - 2 = 3 bytes are left, yet the buffer takes the full file size of 5.
    // Callers must go by the returned count, so only the first three bytes are compared.
    EXPECT_EQ(f.Read(c, false), 3u);
    EXPECT_EQ(c.Size(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.Ptr()), 3), std::string("\0de", 3));

    const std::string empty = dir.File("empty.bin");
    telvtest::WriteFile(empty, "");
    CFile e(empty.c_str(), CFile::FM_READ, true);
    // Here the buffer has to shrink from 4 bytes to 1, which holds just the terminator.
    CBuffer d(4);
    EXPECT_EQ(e.Read(d, true), 0u);
    ASSERT_EQ(d.Size(), 1u);
    EXPECT_EQ(d.Ptr()[0], 0);
}

// The first part covers Get with a delimiter, the second Get and GetLine without one. They differ
// in what happens to the stop character and at the end of the file.
TEST(File, CharactersAndLines) {
    telvtest::TempDir dir;
    // n is the capacity handed to Get including the terminator, so at most n - 1 characters are
    // stored. next is an int so that EOF stays distinct from every character.
    struct Case {
        std::string content;
        std::uint64_t n;
        std::string stored;
        int next;  // the character read after the call, or EOF
    };
    // A delimiter that is reached is consumed but not stored: "ab;cd" stores "ab" and leaves 'c'
    // next. The limit can strike first: with n = 4, "abc;" fills up after three characters, so ';'
    // is still unread. A leading delimiter and an empty file both store an empty string.
    for (const Case& c : std::vector<Case>{{"ab;cd", 10, "ab", 'c'},
                                           {"abc", 10, "abc", EOF},
                                           {"abcdef", 3, "ab", 'c'},
                                           {";x", 10, "", 'x'},
                                           {"abc;", 4, "abc", ';'},
                                           {"", 10, "", EOF}}) {
        SCOPED_TRACE(c.content);
        const std::string name = dir.File("get.txt");
        telvtest::WriteFile(name, c.content);
        CFile f(name.c_str(), CFile::FM_READ, true);
        char buf[16];
        // The filling makes a missing terminator visible, as the compared string would then run on
        // into the Z characters.
        std::memset(buf, 'Z', sizeof buf);
        // The count covers the stored characters only, neither the delimiter nor the terminator.
        EXPECT_EQ(f.Get(buf, c.n, ';'), c.stored.size());
        EXPECT_EQ(std::string(buf), c.stored);
        char ch = 0;
        if (c.next == EOF) {
            EXPECT_FALSE(f.Get(ch));
        } else {
            ASSERT_TRUE(f.Get(ch));
            EXPECT_EQ(ch, static_cast<char>(c.next));
        }
    }

    const std::string name = dir.File("lines.txt");
    telvtest::WriteFile(name, "first line\nsecond\nlast");
    CFile f(name.c_str(), CFile::FM_READ, true);
    char line[32];
    // Unlike the variant with a delimiter argument, this one keeps the line end in the result.
    f.Get(line, 32);
    EXPECT_STREQ(line, "first line\n");
    // The rest of the line is not dropped: with "sec" taken from "second", the next read starts at
    // "ond".
    f.Get(line, 4);  // at most n - 1 characters
    EXPECT_STREQ(line, "sec");
    EXPECT_TRUE(f.GetLine(line, 32));
    EXPECT_STREQ(line, "ond\n");
    // The last line has no line end and still counts as a successful read.
    EXPECT_TRUE(f.GetLine(line, 32));
    EXPECT_STREQ(line, "last");
    EXPECT_FALSE(f.GetLine(line, 32));  // reports nothing
    EXPECT_STREQ(line, "");
    // At the end of the file Get throws where GetLine only returns false. The text names the
    // requested size of 32, not the number of bytes found.
    EXPECT_TELV_THROW(f.Get(line, 32), Io, "Error reading 32 bytes from file: '" + name + "'");
    // A further read fails in the same way, and this check also covers the method named in the
    // exception.
    EXPECT_TRUE(telvtest::Raises([&] { f.Get(line, 32); },
                                 {ExKind::Io, "Error reading 32 bytes from file: '" + name + "'", "TELV::CFile::Get"}));
}

// Each row writes to a freshly truncated file and compares the raw bytes, so any added separator
// or line end would show.
TEST(File, FormattedOutput) {
    telvtest::TempDir dir;
    const std::string name = dir.File("out.txt");
    struct Case {
        std::function<void(CFile&)> write;
        std::string text;
    };
    // Character types are written as characters, so unsigned char 65 gives "A", while short types
    // are written as numbers. The smallest int is spelled -2147483647 - 1 because 2147483648 does
    // not fit into an int, and minus binds tighter than <<, so a single value is written. A null
    // string writes nothing.
    const std::vector<Case> cases = {
        {[](CFile& f) { f << static_cast<short>(-5); }, "-5"},
        {[](CFile& f) { f << static_cast<unsigned char>(65); }, "A"},
        {[](CFile& f) { f << 'z'; }, "z"},
        {[](CFile& f) { f << static_cast<unsigned short>(65535); }, "65535"},
        {[](CFile& f) { f << -2147483647 - 1; }, "-2147483648"},
        {[](CFile& f) { f << 4294967295u; }, "4294967295"},
        {[](CFile& f) { f << -9223372036854775807L; }, "-9223372036854775807"},
        {[](CFile& f) { f << 18446744073709551615UL; }, "18446744073709551615"},
        {[](CFile& f) { f << static_cast<std::int32_t>(42); }, "42"},
        {[](CFile& f) { f << "text"; }, "text"},
        {[](CFile& f) { f << reinterpret_cast<const unsigned char*>("bytes"); }, "bytes"},
        {[](CFile& f) { f << std::string("std\nstring"); }, "std\nstring"},
        {[](CFile& f) { f << static_cast<const char*>(nullptr); }, ""},
        {[](CFile& f) { f << "a" << 1 << 'b' << 2u; }, "a1b2"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        {
            // The object lives only in this block, so the file is closed before its content is
            // read back.
            CFile f(name.c_str(), CFile::FM_WRITE, true);
            cases[i].write(f);
        }
        EXPECT_EQ(telvtest::ReadFile(name), cases[i].text);
    }
}

// Covers the static helpers first and then their counterparts on an open object, where the stored
// path and the stream have to follow the file.
TEST(File, NameBasedHelpers) {
    telvtest::TempDir dir;
    const std::string a = dir.File("a.bin");
    const std::string b = dir.File("b.bin");
    telvtest::WriteFile(a, "12345");

    // Null and empty names give false instead of an exception, unlike the constructor, which
    // refuses null.
    EXPECT_FALSE(CFile::Exists(nullptr));
    EXPECT_FALSE(CFile::Exists(""));
    EXPECT_FALSE(CFile::Delete(nullptr));
    EXPECT_FALSE(CFile::Delete(""));
    EXPECT_TRUE(CFile::Exists(a.c_str()));
    EXPECT_TRUE(CFile::Exists(dir.Path().c_str()));  // directories exist too
    EXPECT_EQ(CFile::Size(a.c_str()), 5u);
    EXPECT_FALSE(CFile::Delete(dir.Path().c_str()));  // not a file

    EXPECT_TRUE(CFile::Move(a.c_str(), b.c_str()));
    EXPECT_FALSE(CFile::Exists(a.c_str()));
    // The source has already been moved away, so a second move reports failure by its return
    // value.
    EXPECT_FALSE(CFile::Move(a.c_str(), b.c_str()));
    EXPECT_TRUE(CFile::Delete(b.c_str()));
    EXPECT_FALSE(CFile::Delete(b.c_str()));

    // The same on an object: Move follows the file, Delete closes first.
    telvtest::WriteFile(a, "xyz");
    CFile f(a.c_str(), CFile::FM_READ, true);
    EXPECT_TRUE(f.Exists());
    EXPECT_EQ(f.Size(), 3u);
    EXPECT_STREQ(f.Name(), "a.bin");
    EXPECT_STREQ(f.Extension(false), "bin");
    EXPECT_STREQ(f.Root(), "/");
    // A successful move updates the stored path. The later Delete relies on this, since it must
    // remove b and not the old name.
    EXPECT_TRUE(f.Move(b.c_str()));
    EXPECT_STREQ(f.Path().Path(), b.c_str());
    EXPECT_TRUE(f.IsOpen());  // the open stream stays
    EXPECT_TRUE(f.Delete());
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(CFile::Exists(b.c_str()));
    // After a failed move the object must not claim the new name.
    EXPECT_FALSE(f.Move(a.c_str()));  // gone: the path stays
    EXPECT_STREQ(f.Path().Path(), b.c_str());
}

// Copy replaces the destination completely. It returns false when both names mean the same file,
// and throws when one of them cannot be opened.
TEST(File, Copy) {
    telvtest::TempDir dir;
    const std::string src = dir.File("src.bin");
    const std::string dst = dir.File("dst.bin");
    const std::string content = RandomBytes(5000, 1);
    telvtest::WriteFile(src, content);

    EXPECT_TRUE(CFile::Copy(src.c_str(), dst.c_str()));
    EXPECT_EQ(telvtest::ReadFile(dst), content);

    // With 9000 old bytes against 5000 new ones, a copy that only overwrote the beginning would
    // leave 4000 old bytes behind.
    telvtest::WriteFile(dst, RandomBytes(9000, 2));  // a longer destination is replaced whole
    EXPECT_TRUE(CFile::Copy(src.c_str(), dst.c_str()));
    EXPECT_EQ(telvtest::ReadFile(dst), content);

    // Copying a file onto itself must not empty it.
    EXPECT_FALSE(CFile::Copy(src.c_str(), src.c_str()));
    // This name differs as text but leads to the same file, so comparing the two strings would not
    // be enough to notice it.
    EXPECT_FALSE(CFile::Copy(src.c_str(), (dir.Path() + "/./src.bin").c_str()));
    // Opening the destination for writing would truncate the source, so the refusal must come
    // before that.
    EXPECT_EQ(telvtest::ReadFile(src), content);

    const std::string empty = dir.File("empty.bin");
    telvtest::WriteFile(empty, "");
    // An empty source is a valid copy and must clear the old content of the destination.
    EXPECT_TRUE(CFile::Copy(empty.c_str(), dst.c_str()));
    EXPECT_EQ(telvtest::ReadFile(dst), "");

    const std::string missing = dir.File("missing.bin");
    const std::string badDst = dir.File("none/dst.bin");
    EXPECT_TELV_THROW(CFile::Copy(missing.c_str(), dst.c_str()), Io,
                      "File '" + missing + "' does not exist or is not accessible.");
    EXPECT_TELV_THROW(CFile::Copy(src.c_str(), badDst.c_str()), Io, "Failed to open file '" + badDst + "'!");
}

// GetTmpFileName creates the file as well as naming it. It uses the given directory if that exists
// and otherwise the one from TMPDIR.
TEST(File, TemporaryNames) {
    telvtest::TempDir tmp;
    telvtest::TempDir other;
    telvtest::ScopedEnv tmpEnv("TMPDIR", tmp.Path());

    struct Case {
        const char* directory;
        std::string expectedDir;
    };
    // Null, empty and nonexistent directories all fall back to TMPDIR, and only an existing one is
    // used as given.
    for (const Case& c : std::vector<Case>{{nullptr, tmp.Path()},
                                           {"", tmp.Path()},
                                           {other.Path().c_str(), other.Path()},
                                           {"/no/such/folder", tmp.Path()}}) {
        SCOPED_TRACE(c.directory ? c.directory : "(null)");
        // The file from the first call still exists during the second, so equal arguments must
        // lead to another name.
        const CString a = CFile::GetTmpFileName("vb", c.directory);
        const CString b = CFile::GetTmpFileName("vb", c.directory);
        EXPECT_NE(std::string(a), std::string(b));
        const TELV::CPath p(a.c_str());
        EXPECT_EQ(std::string(p.DirPath()), c.expectedDir);
        // With a start position of 0, rfind can only match at the very beginning, so this tests
        // the prefix.
        EXPECT_EQ(std::string(p.Name()).rfind("vb", 0), 0u);
        EXPECT_STREQ(p.Extension(false), "tmp");
        struct stat st;
        ASSERT_EQ(stat(a.c_str(), &st), 0);  // created, so nobody else can take the name
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // Only the owner may read and write the file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        CFile::Delete(a.c_str());
        CFile::Delete(b.c_str());
    }

    // With no directory argument and an unusable TMPDIR there is nowhere left to create the file,
    // and the result is an empty string, not an exception.
    setenv("TMPDIR", "/no/such/tmp", 1);
    EXPECT_EQ(std::string(CFile::GetTmpFileName("vb", nullptr)), "");
}

// The directories are tried for a relative name, and entries may refer to environment variables.
TEST(File, FindFileInDirs) {
    telvtest::TempDir one;
    telvtest::TempDir two;
    telvtest::WriteFile(two.File("lib.txt"), "x");
    telvtest::WriteFile(one.File("other.txt"), "y");
    telvtest::ScopedEnv env("TELV_FILETEST_DIR", two.Path());

    TELV::CValueVector dirs;
    dirs.PushBack(new TELV::CValueString(one.Path().c_str()));
    // The name between percent signs is replaced by the value of the variable, so this entry
    // stands for the second folder.
    dirs.PushBack(new TELV::CValueString("%TELV_FILETEST_DIR%"));
    // The first folder lacks this file, so the search has to go on to the expanded entry.
    EXPECT_EQ(std::string(CFile::FindFileInDirs("lib.txt", dirs)), two.File("lib.txt"));
    EXPECT_EQ(std::string(CFile::FindFileInDirs("other.txt", dirs)), one.File("other.txt"));
    // A file that is found nowhere gives an empty string, which callers must check for.
    EXPECT_EQ(std::string(CFile::FindFileInDirs("none.txt", dirs)), "");

    // An absolute name is taken as it is; the directories are not looked at.
    EXPECT_EQ(std::string(CFile::FindFileInDirs(two.File("lib.txt").c_str(), dirs)), two.File("lib.txt"));
    EXPECT_EQ(std::string(CFile::FindFileInDirs("/no/such/lib.txt", dirs)), "");

    // Entries have to be string values. A number raises a type error and is not skipped, and the
    // pattern leaves the rest of the message open.
    TELV::CValueVector mixed;
    mixed.PushBack(new TELV::CValueLong(5));
    EXPECT_TRUE(telvtest::Raises([&] { CFile::FindFileInDirs("lib.txt", mixed); },
                                 {ExKind::BadType, "A wrong type was assumed for .*", "", true}));
}

// GetChecksum covers the whole file whatever the state of the object, and leaves that state as it
// found it.
TEST(File, Checksums) {
    telvtest::TempDir dir;
    struct Case {
        std::string content;
        std::string crc;  // empty: ask python
    };
    // The two short contents have known results: the CRC-32 of nothing is 0, and CBF43926 is the
    // usual check value for the digits 1 to 9. The larger random contents are compared with zlib.
    for (const Case& c : std::vector<Case>{{"", "00000000"},
                                           {"123456789", "CBF43926"},
                                           {RandomBytes(50000, 3), ""},
                                           {RandomBytes(50001, 4), ""},
                                           {RandomBytes(123457, 5), ""}}) {
        SCOPED_TRACE(c.content.size());
        const std::string name = dir.File("crc.bin");
        telvtest::WriteFile(name, c.content);
        const std::string expected = c.crc.empty() ? PythonCrc(name) : c.crc;

        // A closed object is opened for the calculation and must be closed again afterwards.
        CFile closed(name.c_str());
        EXPECT_EQ(Hex(closed.GetChecksum()), expected);
        EXPECT_FALSE(closed.IsOpen());

        CFile open(name.c_str(), CFile::FM_READ, true);
        // A position inside the file shows two things: the sum must not start there, and the
        // position must be restored. For nine bytes this is 3, for the empty file 0.
        const std::uint64_t at = c.content.size() / 3;
        ASSERT_TRUE(open.Seek(at, CFile::POS_BEGIN));
        EXPECT_EQ(Hex(open.GetChecksum()), expected);
        EXPECT_TRUE(open.IsOpen());
        EXPECT_EQ(open.Tell(), at);
    }

    // A failure comes back as a CException whose root is the cause.
    CFile gone(dir.File("gone.bin").c_str());
    // The file does not exist, so determining its size fails first. That error must remain visible
    // as the root inside the exception that GetChecksum passes on.
    const std::string text = telvtest::FormattedWhatOf([&] { gone.GetChecksum(); });
    EXPECT_NE(text.find("Root Exception"), std::string::npos) << text;
    EXPECT_NE(text.find("Can't get the size of the file"), std::string::npos) << text;
}

// The stamp is set to a known instant and read back through GetDateTime, which splits it into a
// date and a time of day.
TEST(File, TimeStampInUtc) {
    telvtest::TempDir dir;
    const std::string name = dir.File("stamp.bin");
    telvtest::WriteFile(name, "x");
    // 2016-02-03 19:00:55.123 UTC
    const struct timespec times[2] = {{1454526055, 123000000}, {1454526055, 123000000}};
    // 1454526055 seconds are 16834 full days and 68455 seconds, which is 19 * 3600 + 55 and so
    // 19:00:55.
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);

    CFile f(name.c_str());
    TELV::CDate date;
    TELV::CTime time;
    // Both results must be in UTC. A conversion to local time would shift the hour, and near
    // midnight the date, on machines in another time zone.
    f.GetDateTime(date, time);
    EXPECT_EQ(date.Year(), 2016);
    EXPECT_EQ(date.Month(), 2);
    EXPECT_EQ(date.Day(), 3);
    EXPECT_EQ(time.Hour(), 19);
    EXPECT_EQ(time.Minute(), 0);
    EXPECT_EQ(time.Second(), 55);
    // 123000000 ns divided by 1000000 gives 123, so the part below one second is not lost.
    EXPECT_EQ(time.Millisecond(), 123);

    CFile missing(dir.File("missing.bin").c_str());
    // A missing file throws, so date and time cannot be mistaken for a fresh result.
    EXPECT_TELV_THROW(missing.GetDateTime(date, time), Io, "Can't open the file!");
}
