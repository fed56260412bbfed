// Compiled as its own translation unit, not in a batch of test files: its
// file helpers (Save, Load) share their names with those of other format tests.
// The PEXA volume format: exact bytes, round trips of every voxel type (plain
// and gzip), an independent python reader and writer, run-length coding,
// label-indexed bodies, and damaged or hostile files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/GzStream.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::Bytes;
using formattest::CountDifferences;
using formattest::ExtentOf;
using formattest::Make;
using formattest::SampleAt;
using formattest::U;
using telvtest::ReadFile;
using telvtest::RunPython;
using telvtest::TempDir;
using telvtest::WriteFile;
using ZH = CZarnHeaderTools;

namespace {

// The whole first line of a written file, compared byte for byte in WrittenBytes. Reading asks for
// less: the tests below load files whose first line is just "Xelo", while "Xel" is refused.
const std::string c_ident = "Xelo, Version 2.0, TELV::ImageFormatPexa3d";

// TELV_TEST_SOURCE_DIR has to be defined by the build as a string literal, so that the script is
// found whatever the working directory of the test is.
std::string RefScript() {
    return std::string(TELV_TEST_SOURCE_DIR) + "/pexa_ref.py";
}

// Runs the reference script in a process of its own: the interpreter comes first, then the script,
// then the caller's arguments in their order. Callers must check exitCode before they use the
// output.
telvtest::CommandResult Ref(const std::vector<std::string>& args) {
    std::vector<std::string> argv{telvtest::Python(), RefScript()};
    argv.insert(argv.end(), args.begin(), args.end());
    return telvtest::RunProgram(argv);
}

// The length test comes first because size() - 3 would wrap around for shorter names. A name that
// is nothing but ".gz" counts as plain.
bool IsGz(const std::string& name) {
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
}

// Mode 2 opens the file for writing, and the name alone decides about compression, as it does in
// Load. The format object is destroyed on return, so that callers can read the finished file right
// after the call.
void Save(const std::string& name, const CImage& img) {
    CImageFormatPexa3d out(name.c_str(), 2, IsGz(name));
    out.PutImage(img);
}

// Mode 1 opens the file for reading. Image() hands over a new image, which the unique_ptr owns
// from here on. A header that is cut short throws in the constructor, before Image() is reached.
std::unique_ptr<CImage> Load(const std::string& name) {
    CImageFormatPexa3d in(name.c_str(), 1, IsGz(name));
    return std::unique_ptr<CImage>(in.Image());
}

// The voxels in memory order (x fastest, then y, then z), each its pixel's bytes.
std::string Dump(const CImage& img) {
    // The python script gets these bytes as the neutral form of a volume. Since they are collected
    // pixel by pixel through the access object, padding at the end of the image's lines would not
    // get into them.
    const auto e = ExtentOf(img);
    const int b = img.Type().BytesPerPixel();
    std::unique_ptr<const IImage::IAccess> a(img.CreateAccess(true));
    std::string s;
    for (std::int64_t z = 0; z < e.d; ++z)
        for (std::int64_t y = 0; y < e.h; ++y)
            for (std::int64_t x = 0; x < e.w; ++x)
                s.append(reinterpret_cast<const char*>(SampleAt(*a, 0, x, y, z)), static_cast<size_t>(b));
    return s;
}

// The bytes of a file body in file order (x slowest, z fastest).
std::string FileOrder(const CImage& img) {
    // The same bytes as in Dump with the loops turned round: the voxel (x, y, z) lands at index (x
    // * h + y) * d + z. In a 2 x 3 x 2 volume (1, 0, 0) is thus voxel 6 here, but voxel 1 in Dump.
    // This is the expected body for types that are not run-length coded.
    const auto e = ExtentOf(img);
    const int b = img.Type().BytesPerPixel();
    std::unique_ptr<const IImage::IAccess> a(img.CreateAccess(true));
    std::string s;
    for (std::int64_t x = 0; x < e.w; ++x)
        for (std::int64_t y = 0; y < e.h; ++y)
            for (std::int64_t z = 0; z < e.d; ++z)
                s.append(reinterpret_cast<const char*>(SampleAt(*a, 0, x, y, z)), static_cast<size_t>(b));
    return s;
}

// Everything after the size line.
std::string Body(const std::string& file) {
    // Skips the first line whatever it begins with, then the lines that begin with '#'; the next
    // line is the size line, and what follows it is returned. The text must hold a complete header
    // with its line feeds. For a MONO file the result still begins with the line that gives the
    // count of run bytes.
    size_t pos = 0;
    for (;;) {
        const size_t end = file.find('\n', pos);
        // Both tests look at the start of the current line, so they must be made before pos moves
        // on to the next one.
        const bool comment = file[pos] == '#';
        const bool first = pos == 0;
        pos = end + 1;
        if (!first && !comment) return file.substr(pos);
    }
}

std::vector<std::string> HeaderLines(const std::string& file) {
    // Index 0 is the identification, the last entry is the size line, and the '#' lines lie in
    // between, without their line feeds. A small volume without texts gives three lines:
    // identification, type, size. The file must hold a complete header, as for Body.
    std::vector<std::string> lines;
    size_t pos = 0;
    for (;;) {
        const size_t end = file.find('\n', pos);
        lines.push_back(file.substr(pos, end - pos));
        pos = end + 1;
        if (lines.size() > 1 && lines.back()[0] != '#') return lines;
    }
}

// Pairs an image type with the name the header uses for it. The name need not be unique: two image
// types share MONO.
struct StTypeCase {
    const IImage::CType* type;
    const char* name;
};

// IMAGE_BOOL is written as MONO and comes back as IMAGE_BINARY_FG, so tests that compare types
// have to treat it apart. IMAGE_RGB_8I goes by the name RGB_8 in files; "RGB_8I" is not a name the
// format knows (see TypeTables).
const StTypeCase c_types[] = {
    {&IMAGE_BINARY_FG, "MONO"},    {&IMAGE_BOOL, "MONO"},       {&IMAGE_GREY_8, "GREY_8"},
    {&IMAGE_GREY_16, "GREY_16"},   {&IMAGE_GREY_32, "GREY_32"}, {&IMAGE_GREY_F, "GREY_F"},
    {&IMAGE_RGB_8I, "RGB_8"},      {&IMAGE_COMPLEX_F, "COMPLEX_F"},
};

// Binary voxels compare by being zero or not.
std::int64_t Differences(const CImage& a, const CImage& b) {
    // The type of `a` alone picks the way of comparing, so `b` may be of the other binary type, as
    // when an IMAGE_BOOL volume is compared with the IMAGE_BINARY_FG volume loaded from its file.
    if (a.Type().ColorModel() == "MONO") {
        const auto e = ExtentOf(a);
        // Different extents give -1 instead of a count. The callers expect 0, so this fails their
        // check too, and no voxel outside the smaller volume is touched.
        if (ExtentOf(b).w != e.w || ExtentOf(b).h != e.h || ExtentOf(b).d != e.d) return -1;
        std::unique_ptr<const IImage::IAccess> pa(a.CreateAccess(true));
        std::unique_ptr<const IImage::IAccess> pb(b.CreateAccess(true));
        std::int64_t n = 0;
        for (std::int64_t z = 0; z < e.d; ++z)
            for (std::int64_t y = 0; y < e.h; ++y)
                for (std::int64_t x = 0; x < e.w; ++x)
                    if ((*SampleAt(*pa, 0, x, y, z) != 0) != (*SampleAt(*pb, 0, x, y, z) != 0)) ++n;
        return n;
    }
    return CountDifferences(a, b);
}

}  // namespace

// Every voxel type, plain and compressed, volumes larger than one block of
// planes, single voxels and two-dimensional images: what is written reads
// back voxel for voxel, with its attributes.
TEST(Pexa, RoundTripOfEveryType) {
    TempDir dir;
    // (70, 100, 130) is read from plain files in several bands of rows.
    const CSize sizes[] = {CSize(70, 17, 9),  CSize(1, 1, 1),   CSize(3, 130, 1),
                           CSize(9, 5),       CSize(81, 3, 37), CSize(70, 100, 130)};
    // Counts through all the combinations and serves as the seed of the voxels and as part of the
    // file name, so that a file left by an earlier round cannot pass for the present one.
    int n = 0;
    for (const StTypeCase& t : c_types)
        for (const CSize& size : sizes)
            for (const char* ext : {".pexa", ".pexa.gz"}) {
                SCOPED_TRACE(std::string(t.name) + " " + size.ToString() + ext);
                auto img = Make(*t.type, size, static_cast<unsigned>(++n));
                ZH::SetCreator(*img, "creator text");
                ZH::SetDescription(*img, "a description");
                ZH::ReplaceHistory(*img, "step one step two");
                // These values are exact in binary, so the comparisons after loading can ask for
                // equality without a tolerance.
                ZH::SetSpacing(*img, 0.5, 0.25, 2.0);
                ZH::SetOffset(*img, 3, 4, 5);
                const std::string f = dir.File("v" + std::to_string(n) + ext);
                Save(f, *img);
                auto back = Load(f);
                // MONO does not record which of the two binary types was written; loading yields
                // IMAGE_BINARY_FG for both.
                const IImage::CType& expected = *t.type == IMAGE_BOOL ? IMAGE_BINARY_FG : *t.type;
                EXPECT_EQ(back->Type(), expected);
                // The file has three extents in every case, so an image of two dimensions comes
                // back as a volume one plane deep: (9, 5) becomes (9, 5, 1). The assertion guards
                // the use of the third extent after it.
                ASSERT_EQ(back->Size().Dim(), 3u);
                EXPECT_EQ(back->Size(), CSize(size.x, size.y, size.Dim() == 3 ? size.z : 1));
                EXPECT_EQ(Differences(*img, *back), 0);
                std::string text;
                EXPECT_TRUE(ZH::GetCreator(*back, text));
                EXPECT_EQ(text, "creator text");
                EXPECT_TRUE(ZH::GetDescription(*back, text));
                EXPECT_EQ(text, "a description");
                EXPECT_TRUE(ZH::GetHistory(*back, text));
                EXPECT_EQ(text, "step one step two");
                double sx = 0, sy = 0, sz = 0;
                EXPECT_TRUE(ZH::GetSpacing(*back, sx, sy, sz));
                // For images of two dimensions the test asks just that a spacing is present after
                // loading, not which values it has.
                if (size.Dim() == 3) {
                    EXPECT_EQ(sx, 0.5);
                    EXPECT_EQ(sy, 0.25);
                    EXPECT_EQ(sz, 2.0);
                }
                std::uint32_t ox = 0, oy = 0, oz = 0;
                EXPECT_TRUE(ZH::GetOffset(*back, ox, oy, oz));
                if (size.Dim() == 3) {
                    EXPECT_EQ(ox, 3u);
                    EXPECT_EQ(oy, 4u);
                    EXPECT_EQ(oz, 5u);
                }
                // The bytes of a compressed file cannot be compared directly, so the layout is
                // checked on the plain one.
                if (!IsGz(f)) {
                    const std::string bytes = ReadFile(f);
                    // The creator stands before the type line when there is one. Tests that look
                    // for the type at index 1 therefore use images without texts.
                    EXPECT_EQ(HeaderLines(bytes)[1], "# CREATOR: creator text");
                    // A MONO body is a count and run lengths, not one entry per voxel, so it
                    // cannot equal FileOrder; RunLengthBytes checks those bytes.
                    if (t.type->ColorModel() != "MONO") {
                        EXPECT_EQ(Body(bytes), FileOrder(*img));
                    }
                }
            }
}

// A volume larger than the caches, whose image lines are whole cache lines,
// is loaded with non-temporal stores, in bands of rows, with ragged ends in
// every direction.
TEST(Pexa, LargeVolumeRoundTrip) {
    TempDir dir;
    // A line has 288 * 2 = 576 bytes, which are nine cache lines of 64 bytes, and the whole volume
    // has 34,560,000 bytes. A much smaller size, or a width that leaves a line with a broken end,
    // would no longer reach the path this test is for.
    auto img = Make(IMAGE_GREY_16, CSize(288, 240, 250), 7);
    const std::string f = dir.File("large.pexa");
    Save(f, *img);
    auto back = Load(f);
    ASSERT_EQ(back->Size(), img->Size());
    EXPECT_EQ(Differences(*img, *back), 0);
}

// Large volumes from plain files go in blocks of four cache lines of x, each
// read in parts of its rows: blocks and parts with ragged ends, for each
// voxel width, from the page cache and from a file the page cache has
// dropped (its blocks are asked of the disk ahead of the reads). Lines of a
// multiple of 16 bytes are written past the caches (bytes through a small
// tile), others not; the same volumes from a stream go in blocks of one
// cache line of x.
TEST(Pexa, LargeVolumesAreReadInPartsOfRows) {
    // The widths are chosen by bytes per line: 272, 136, 68 and 34 voxels of 1, 2, 4 and 8 bytes
    // each make 272 bytes, a multiple of 16, while 260 and 130 make 260 bytes, which is not. Each
    // width also leaves a rest in the last block, as 272 = 256 + 16 planes for single bytes.
    TempDir dir;
    struct Case {
        const IImage::CType* type;
        CSize size;
    };
    // Blocks of 256, 128, 64 and 32 planes (of 64, 32, 16 and 8 from a
    // stream) with a ragged last block; rows in parts with a ragged last
    // part; z not a multiple of the register blocks.
    const Case cases[] = {
        {&IMAGE_GREY_8, CSize(272, 1001, 140)},  {&IMAGE_GREY_8, CSize(260, 1001, 140)},
        {&IMAGE_GREY_16, CSize(136, 1000, 140)}, {&IMAGE_GREY_16, CSize(130, 1000, 140)},
        {&IMAGE_GREY_F, CSize(68, 1003, 140)},   {&IMAGE_COMPLEX_F, CSize(34, 1003, 140)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type->BytesPerPixel()) + " bytes, " + c.size.ToString());
        // Every byte its own value (a packed image: its buffer is the voxels).
        CImage img(*c.type, c.size);
        // A linear congruential sequence; the unsigned product wraps modulo 2^32 by design. The
        // top byte is taken because the low bits repeat after a few steps (the lowest just
        // alternates), which could hide voxels that landed in the wrong place.
        std::uint32_t r = 11;
        for (std::uint64_t i = 0; i < img.Buffer().Size(); ++i) {
            r = r * 1664525u + 1013904223u;
            img.Buffer().Ptr()[i] = static_cast<unsigned char>(r >> 24);
        }
        const std::string f = dir.File("parts.pexa");
        Save(f, img);
        for (bool cached : {true, false}) {
            SCOPED_TRACE(cached ? "cached" : "dropped from the page cache");
            // Dirty pages are not dropped by POSIX_FADV_DONTNEED, so the file must be synced
            // first; a length of 0 means up to the end of the file. The advice is a hint: where
            // the system ignores it, the pass still checks the voxels, though from the cache.
            if (!cached) {
                const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                ::fdatasync(fd);
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
            auto back = Load(f);
            ASSERT_EQ(back->Size(), img.Size());
            // Must stop the test on a mismatch, since memcmp reads img's size from both buffers.
            ASSERT_EQ(back->Buffer().Size(), img.Buffer().Size());
            // The bytes are compared, not the values: random bytes read as floats can be NaN,
            // which is unequal even to itself.
            EXPECT_EQ(std::memcmp(back->Buffer().Ptr(), img.Buffer().Ptr(), img.Buffer().Size()), 0);
        }
        SCOPED_TRACE("from a stream");
        // The format object reads from this stream, so the stream is declared first and outlives
        // it.
        std::stringstream s(ReadFile(f));
        CImageFormatPexa3d in(s, CFileFormat::STREAM_IN);
        ASSERT_TRUE(in.IsValidType());
        std::unique_ptr<CImage> back(in.Image());
        ASSERT_EQ(back->Buffer().Size(), img.Buffer().Size());
        EXPECT_EQ(std::memcmp(back->Buffer().Ptr(), img.Buffer().Ptr(), img.Buffer().Size()), 0);
    }
}

// The bytes of a small grey volume, exactly.
TEST(Pexa, WrittenBytes) {
    TempDir dir;
    // Small enough to spell out all twelve voxels, with three different roles for the axes. Two
    // extents are equal, but each voxel's value names its own coordinates, so swapped axes would
    // still show.
    CImage img(IMAGE_GREY_16, CSize(2, 3, 2));
    std::unique_ptr<IImage::IAccess> a(img.CreateAccess(true));
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x) {
                // The high byte holds x and the low byte holds y and z: (1, 2, 1) gives 0x121. In
                // the file that is the last voxel, (1 * 3 + 2) * 2 + 1 = 11, stored low byte first
                // as 0x21 0x01.
                const std::uint16_t v = static_cast<std::uint16_t>(0x100 * x + 0x10 * y + z);
                std::memcpy(formattest::SampleAt(*a, 0, x, y, z), &v, 2);
            }
    // Ends the write access before the image is handed on to be saved.
    a.reset();
    // A spacing of 1 in every direction gets no header line (see SpacingLine), which keeps the
    // expected header down to three lines.
    ZH::SetSpacing(img, 1.0, 1.0, 1.0);
    Save(dir.File("g.pexa"), img);
    std::string body;
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 2; ++z) body += Bytes({0x10 * y + z, x});
    EXPECT_EQ(ReadFile(dir.File("g.pexa")), c_ident + "\n# TYPE: GREY_16\n2 3 2\n" + body);
}

// Texts with line breaks (a history typed into a dialog, a description pasted from elsewhere) stay on their
// header line, so the file reads back whole.
TEST(Pexa, LineBreaksInHeaderTextsKeepTheFileReadable) {
    // A text with its line feed left in would put "line two" on a line without '#', and the first
    // such line after the identification is where the extents are expected.
    TempDir dir;
    for (const char* ext : {".pexa", ".pexa.gz"}) {
        SCOPED_TRACE(ext);
        auto img = Make(IMAGE_GREY_8, CSize(5, 4, 3), 7);
        ZH::SetCreator(*img, "line one\nline two");
        ZH::SetDescription(*img, "a\r\nb");
        ZH::ReplaceHistory(*img, "Filter: Median\nThreshold: 12");
        const std::string f = dir.File(std::string("lb") + ext);
        Save(f, *img);
        auto back = Load(f);
        EXPECT_EQ(back->Size(), CSize(5, 4, 3));
        EXPECT_EQ(Differences(*img, *back), 0);
        std::string text;
        EXPECT_TRUE(ZH::GetCreator(*back, text));
        EXPECT_EQ(text, "line one line two");
        EXPECT_TRUE(ZH::GetDescription(*back, text));
        // Each of the two characters is replaced by a blank of its own, so "\r\n" leaves two
        // blanks and the text keeps its length.
        EXPECT_EQ(text, "a  b");
        EXPECT_TRUE(ZH::GetHistory(*back, text));
        EXPECT_EQ(text, "Filter: Median Threshold: 12");
    }
}

// Pins down how spacings are printed: few enough digits to read well, yet enough to give the same
// double again. 1/3 needs sixteen digits, 0.5 one. The form changes to an exponent for large and
// small values: 123456 is written out, 1234567 becomes 1.234567e+06, and 0.0001 is written out,
// 1e-6 is not.
TEST(Pexa, SpacingLine) {
    struct Case {
        double x, y, z;
        const char* line;  // null: no spacing line
    } cases[] = {
        {1, 1, 1, nullptr},
        {0, 0, 0, nullptr},
        {-2, -2, -2, nullptr},
        {0.5, 0.5, 0.5, "# SPACING: 0.5 0.5 0.5"},
        {2, 2, 2.5, "# SPACING: 2 2 2.5"},
        {1, 1, 2, "# SPACING: 1 1 2"},
        {1e-6, 1e-6, 2.5e-5, "# SPACING: 1e-06 1e-06 2.5e-05"},
        {0.0001, 123456, 1234567, "# SPACING: 0.0001 123456 1.234567e+06"},
        {1.0 / 3.0, 0.00001234567, 7, "# SPACING: 0.3333333333333333 1.234567e-05 7"},
        {1.23456789e-5, 2.5e-12, 1e-12, "# SPACING: 1.23456789e-05 2.5e-12 1e-12"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "none");
        CImage img(IMAGE_GREY_8, CSize(1, 1, 1));
        ZH::SetSpacing(img, c.x, c.y, c.z);
        Save(dir.File("s.pexa"), img);
        const auto lines = HeaderLines(ReadFile(dir.File("s.pexa")));
        if (c.line) {
            // Identification, type, spacing and size. With a line missing, the index below would
            // point at the size line, so the test stops here.
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_EQ(lines[2], c.line);
            // Read back as the same doubles.
            double sx = 0, sy = 0, sz = 0;
            auto back = Load(dir.File("s.pexa"));
            ZH::GetSpacing(*back, sx, sy, sz);
            // Equality is wanted, not nearness: saving a loaded volume again must not let its
            // spacing drift.
            EXPECT_EQ(sx, c.x);
            EXPECT_EQ(sy, c.y);
            EXPECT_EQ(sz, c.z);
        } else {
            // No spacing line was written for these values, and loading then gives 1. So the zeros
            // and the negative values do not survive the round trip; they come back as 1.
            ASSERT_EQ(lines.size(), 3u);
            double sx = 0, sy = 0, sz = 0;
            auto back = Load(dir.File("s.pexa"));
            ZH::GetSpacing(*back, sx, sy, sz);
            EXPECT_EQ(sx, 1.0);
            EXPECT_EQ(sz, 1.0);
        }
    }
}

TEST(Pexa, ReadsTheOlderIdentificationAndVoxelOrder) {
    TempDir dir;
    std::string body;
    // Each byte is its own position in the body, so a voxel's value tells which file byte it was
    // read from: (1, 2, 3) must hold (1 * 3 + 2) * 4 + 3 = 23.
    for (int i = 0; i < 24; ++i) body.push_back(static_cast<char>(i));
    WriteFile(dir.File("old.pexa"), "Vandrolix old header\n# TYPE: GREY_8\n2 3 4\n" + body);
    auto img = Load(dir.File("old.pexa"));
    EXPECT_EQ(img->Type(), IMAGE_GREY_8);
    EXPECT_EQ(img->Size(), CSize(2, 3, 4));
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 4; ++z) EXPECT_EQ(U(*img, 0, x, y, z), static_cast<std::uint32_t>((x * 3 + y) * 4 + z));
    double sx = 0, sy = 0, sz = 0;
    // Without a spacing or an offset line the loaded image still has both entries: 1 in each
    // direction for the spacing, 0 for the offset.
    EXPECT_TRUE(ZH::GetSpacing(*img, sx, sy, sz));
    EXPECT_EQ(sx + sy + sz, 3.0);
    // Starts from 9 so that a call that leaves the variables alone cannot pass for an offset of 0.
    std::uint32_t ox = 9, oy = 9, oz = 9;
    EXPECT_TRUE(ZH::GetOffset(*img, ox, oy, oz));
    EXPECT_EQ(ox + oy + oz, 0u);
}

// Header variants: what each makes of the type, and the texts.
TEST(Pexa, HeaderVariants) {
    // The type may be given by number or by name: 4 and GREY_F mean the same. Names are matched
    // with their case, a '#' line counts as an entry when a blank follows the '#', and lines with
    // unknown keys are passed over. Valid numbers end at 6, so 7 is refused.
    struct Case {
        const char* name;
        std::string header;         // everything before the body
        const IImage::CType* type;  // null: loading fails with "Can't load image type ..."
    } cases[] = {
        {"id", "Xelo\n# TYPE: 4\n1 1 1\n", &IMAGE_GREY_F},
        {"name", "Xelo\n# TYPE: GREY_F\n1 1 1\n", &IMAGE_GREY_F},
        {"small letters", "Xelo\n# TYPE: grey_f\n1 1 1\n", nullptr},
        {"no type", "Xelo\n1 1 1\n", nullptr},
        {"no blank after #", "Xelo\n#TYPE: GREY_8\n1 1 1\n", nullptr},
        {"comment", "Xelo\n# a comment\n# TYPE: GREY_8\n# WHATEVER: 3\n1 1 1\n", &IMAGE_GREY_8},
        {"extra blanks", "Xelo\n# TYPE:    GREY_16   \n  1   1 1\n", &IMAGE_GREY_16},
        {"id out of range", "Xelo\n# TYPE: 7\n1 1 1\n", nullptr},
        {"CR LF", "Xelo\r\n# TYPE: GREY_32\r\n# SPACING: 2 3 4\r\n1 1 1\r\n", &IMAGE_GREY_32},
        {"last type wins", "Xelo\n# TYPE: GREY_8\n# TYPE: GREY_16\n1 1 1\n", &IMAGE_GREY_16},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight zero bytes are enough for the single voxel of any type in the table. For the
        // narrower types some are left over, which shows that bytes after the last voxel do not
        // stop a plain file from loading.
        WriteFile(dir.File("h.pexa"), c.header + std::string(8, '\0'));
        if (c.type) {
            auto img = Load(dir.File("h.pexa"));
            EXPECT_EQ(img->Type(), *c.type);
            EXPECT_EQ(img->Size(), CSize(1, 1, 1));
        } else {
            EXPECT_TELV_THROW(Load(dir.File("h.pexa")), Generic, "Can't load image type 'IMAGE_UNKNOWN'!");
        }
    }
    // Texts keep extra blanks and a carriage return; numbers are not bothered.
    WriteFile(dir.File("t.pexa"),
              "Xelo\r\n# CREATOR:   me \r\n# TYPE: GREY_8\r\n# SPACING: 2 3 4\r\n# OFFSET: 1 2 3\r\n2 1 1\r\nab");
    auto img = Load(dir.File("t.pexa"));
    std::string text;
    ZH::GetCreator(*img, text);
    // The one blank after the colon belongs to the key; the other two, the one at the end and the
    // carriage return belong to the text.
    EXPECT_EQ(text, "  me \r");
    double sx, sy, sz;
    ZH::GetSpacing(*img, sx, sy, sz);
    EXPECT_EQ(sz, 4.0);
    std::uint32_t ox, oy, oz;
    ZH::GetOffset(*img, ox, oy, oz);
    EXPECT_EQ(oz, 3u);
    // Tells whether the body was taken to begin right after the line feed of "2 1 1\r\n". If it
    // began one byte early, at the line feed, this voxel would be 'a'.
    EXPECT_EQ(U(*img, 0, 1, 0, 0), static_cast<std::uint32_t>('b'));
}

TEST(Pexa, IdentificationLine) {
    TempDir dir;
    WriteFile(dir.File("x.pexa"), "Xelo\n# TYPE: GREY_8\n1 1 1\nA");
    EXPECT_EQ(U(*Load(dir.File("x.pexa")), 0, 0, 0, 0), static_cast<std::uint32_t>('A'));
    WriteFile(dir.File("y.pexa"), "Xel\n# TYPE: GREY_8\n1 1 1\nA");
    // An unknown first line is no error for the constructor: the object exists and says so through
    // IsValidType(). What throws is the attempt to get voxels, with one message from GetImage and
    // another from Image.
    CImageFormatPexa3d in(dir.File("y.pexa").c_str(), 1, false);
    EXPECT_FALSE(in.IsValidType());
    CImage img(IMAGE_GREY_8, CSize(1, 1, 1));
    EXPECT_TELV_THROW(in.GetImage(img), Generic, "IsValidType() failed!");
    EXPECT_TELV_THROW(CImageFormatPexa3d(dir.File("y.pexa").c_str(), 1, false).Image(), Generic,
                      "Can't load image type 'IMAGE_UNKNOWN'!");
    // The last header line must end with a line feed; the message of a
    // header cut short names the file.
    WriteFile(dir.File("z.pexa"), "Xelo\n# TYPE: GREY_8\n1 1 1");
    // Unlike an unknown first line, a header that ends too early throws in the constructor itself,
    // so no object is left to ask. The three files end after the size line's digits, before the
    // first byte, and within the second line.
    EXPECT_TELV_THROW(CImageFormatPexa3d(dir.File("z.pexa").c_str(), 1, false), Generic,
                      "Error reading file '" + dir.File("z.pexa") + "'!");
    WriteFile(dir.File("empty.pexa"), "");
    EXPECT_TELV_THROW(CImageFormatPexa3d(dir.File("empty.pexa").c_str(), 1, false), Generic,
                      "Error reading file '" + dir.File("empty.pexa") + "'!");
    WriteFile(dir.File("cut.pexa"), "Xelo\n# TY");
    EXPECT_TELV_THROW(CImageFormatPexa3d(dir.File("cut.pexa").c_str(), 1, false), Generic,
                      "Error reading file '" + dir.File("cut.pexa") + "'!");
}

TEST(Pexa, RunLengthBytes) {
    TempDir dir;
    // 2 x 1 x 2 with the voxels 0, 1, 1, 0 in voxel order.
    CImage img(IMAGE_BINARY_FG, CSize(2, 1, 2));
    // SetU takes x, y, z and then the value, after the plane index. z runs fastest in the file, so
    // these four calls are in file order.
    formattest::SetU(img, 0, 0, 0, 0, 0);
    formattest::SetU(img, 0, 0, 0, 1, 1);
    formattest::SetU(img, 0, 1, 0, 0, 7);  // not zero counts as 1
    formattest::SetU(img, 0, 1, 0, 1, 0);
    Save(dir.File("m.pexa"), img);
    // The runs take turns and the first one counts ones. The volume begins with a zero, so the
    // code is: no ones, one zero, two ones, one zero. The 4 in front is the number of run bytes,
    // not of voxels.
    EXPECT_EQ(Body(ReadFile(dir.File("m.pexa"))), "4\n" + Bytes({0, 1, 2, 1}));
    EXPECT_EQ(HeaderLines(ReadFile(dir.File("m.pexa")))[1], "# TYPE: MONO");
    auto back = Load(dir.File("m.pexa"));
    EXPECT_EQ(back->Type(), IMAGE_BINARY_FG);
    EXPECT_EQ(U(*back, 0, 0, 0, 0), 0u);
    EXPECT_EQ(U(*back, 0, 0, 0, 1), 1u);
    EXPECT_EQ(U(*back, 0, 1, 0, 0), 1u);
    EXPECT_EQ(U(*back, 0, 1, 0, 1), 0u);

    // A run length is one byte. A longer run is split by an empty run of the other value: 256 ones
    // are 255 ones, 0 zeros, 1 one. 1000 = 3 * 255 + 235 takes three full runs and a rest.
    struct Run {
        int n;
        std::string ones;   // a volume of n ones
        std::string zeros;  // a volume of n zeros: a leading empty run of ones
    } runs[] = {
        {1, Bytes({1}), Bytes({0, 1})},
        {255, Bytes({255}), Bytes({0, 255})},
        {256, Bytes({255, 0, 1}), Bytes({0, 255, 0, 1})},
        {510, Bytes({255, 0, 255}), Bytes({0, 255, 0, 255})},
        {511, Bytes({255, 0, 255, 0, 1}), Bytes({0, 255, 0, 255, 0, 1})},
        {1000, Bytes({255, 0, 255, 0, 255, 0, 235}), Bytes({0, 255, 0, 255, 0, 255, 0, 235})},
    };
    for (const Run& r : runs) {
        for (int value : {1, 0}) {
            SCOPED_TRACE(std::to_string(r.n) + (value ? " ones" : " zeros"));
            // Extents of 1 in x and z make the order in memory the same as the order in the file,
            // so the buffer can be filled directly, at one byte a voxel.
            CImage v(IMAGE_BINARY_FG, CSize(1, r.n, 1));
            std::memset(v.Buffer().Ptr(), value, static_cast<size_t>(r.n));
            Save(dir.File("r.pexa"), v);
            const std::string& code = value ? r.ones : r.zeros;
            EXPECT_EQ(Body(ReadFile(dir.File("r.pexa"))), std::to_string(code.size()) + "\n" + code);
            auto again = Load(dir.File("r.pexa"));
            EXPECT_EQ(Differences(v, *again), 0);
        }
    }
}

TEST(Pexa, BoolVolumesAreWrittenAsMono) {
    TempDir dir;
    auto img = Make(IMAGE_BOOL, CSize(4, 3, 2), 5);
    Save(dir.File("b.pexa"), *img);
    EXPECT_EQ(HeaderLines(ReadFile(dir.File("b.pexa")))[1], "# TYPE: MONO");
    auto back = Load(dir.File("b.pexa"));
    EXPECT_EQ(back->Type(), IMAGE_BINARY_FG);
    EXPECT_EQ(Differences(*img, *back), 0);
}

// Our files read by the independent python reader, and its files read by us.
TEST(Pexa, CrossCheckWithPythonReference) {
    TELV_REQUIRE_PYTHON("numpy");
    TempDir dir;
    struct Item {
        std::string label;
        const IImage::CType* type;
        std::unique_ptr<CImage> image;
        std::string theirs;
    };
    std::vector<Item> items;
    std::string commands;
    int n = 0;
    for (const StTypeCase& t : c_types) {
        // A file with a binary body loads as IMAGE_BINARY_FG, so the comparison of types at the
        // end would fail for IMAGE_BOOL.
        if (*t.type == IMAGE_BOOL) continue;
        for (const char* ext : {".pexa", ".pexa.gz"}) {
            ++n;
            // Runs longer than 255 in binary volumes.
            auto img = Make(*t.type, CSize(37, 11, 700), static_cast<unsigned>(n));
            if (t.type->ColorModel() == "MONO") {
                // The access lives in a block of its own so that it is released before the image
                // is saved.
                std::unique_ptr<IImage::IAccess> a(img->CreateAccess(true));
                // The value changes along z at 300 and 600 at most, and runs also go on from one
                // row into the next: at x = 0 the row y = 0 ends with 400 zeros and y = 1 begins
                // with 600, which makes a single run of 1000.
                for (int x = 0; x < 37; ++x)
                    for (int y = 0; y < 11; ++y)
                        for (int z = 0; z < 700; ++z) *SampleAt(*a, 0, x, y, z) = ((x + y + z / 300) % 3) == 0;
            }
            ZH::SetSpacing(*img, 0.5, 0.5, 3.0);
            const std::string ours = dir.File("ours" + std::to_string(n) + ext);
            const std::string dump = dir.File("dump" + std::to_string(n));
            const std::string theirs = dir.File("theirs" + std::to_string(n) + ext);
            Save(ours, *img);
            WriteFile(dump, Dump(*img));
            const int id = CImageFormatPexa3d::ImageTypeStringToId(t.name);
            // Three commands for each item, in this order; the results are later picked out by it.
            // One file collects the commands of all the items, so the interpreter is started once.
            // The fields are separated by tabs.
            commands += "check\t" + ours + "\t" + dump + "\n";
            commands += "header\t" + ours + "\n";
            commands += "write\t" + theirs + "\t" + dump + "\t" + std::to_string(id) + "\t37\t11\t700\t0.5\t0.5\t3\n";
            // The image is moved into the list, as it is needed again to compare with the file
            // python writes. Nothing may use `img` after this line.
            items.push_back({std::string(t.name) + ext, t.type, std::move(img), theirs});
        }
    }
    WriteFile(dir.File("commands"), commands);
    const auto r = Ref({"batch", dir.File("commands")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> outputs;
    size_t pos = 0;
    // Each command's output ends with a line "--"; the text before it is cut out and pos moves on
    // by the three characters of the separator. Text after the last separator is left out.
    for (size_t end; (end = r.output.find("--\n", pos)) != std::string::npos; pos = end + 3)
        outputs.push_back(r.output.substr(pos, end - pos));
    // The indices 3 * i to 3 * i + 2 below depend on this count.
    ASSERT_EQ(outputs.size(), 3 * items.size()) << r.output;
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].label);
        EXPECT_EQ(outputs[3 * i], "ok\n");
        EXPECT_NE(outputs[3 * i + 1].find("size (37, 11, 700)"), std::string::npos) << outputs[3 * i + 1];
        EXPECT_NE(outputs[3 * i + 1].find("spacing (0.5, 0.5, 3.0)"), std::string::npos) << outputs[3 * i + 1];
        // Stops the test here if the file was not written, as the next line loads it.
        ASSERT_EQ(outputs[3 * i + 2], "ok\n");
        auto back = Load(items[i].theirs);
        EXPECT_EQ(back->Type(), *items[i].type);
        EXPECT_EQ(Differences(*items[i].image, *back), 0);
    }
}

TEST(Pexa, TypeTables) {
    // With labels, the result is the narrowest grey type that holds them: 200 fits a byte (type
    // 1), 300 needs two (type 2), 70000 four (type 3). The type can thus be lowered or raised. A
    // count of 0 means the image is not indexed, and the type is returned as it is.
    EXPECT_EQ(CImageFormatPexa3d::ScaledIfIndexed(3, 200), 1);
    EXPECT_EQ(CImageFormatPexa3d::ScaledIfIndexed(1, 70000), 3);
    EXPECT_EQ(CImageFormatPexa3d::ScaledIfIndexed(2, 300), 2);
    EXPECT_EQ(CImageFormatPexa3d::ScaledIfIndexed(4, 0), 4);
    EXPECT_TELV_THROW(CImageFormatPexa3d::ScaledIfIndexed(4, 10), Generic, "Unsupported indexed type id!");
    // The values on both sides of each limit. Three bytes are not used: 65536 goes straight to
    // four.
    const std::uint32_t labels[] = {0, 255, 256, 65535, 65536, 0xFFFFFFFFu};
    const std::uint32_t bytes[] = {1, 1, 2, 2, 4, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(CImageFormatPexa3d::RequiredBytesForLabels(labels[i]), bytes[i]);
    // The seven ids convert to a name and back without loss. Type 0 is the one with a run-length
    // coded body, and the types 1 to 3 are those that can hold labels.
    for (int id = 0; id <= 6; ++id) {
        const CString name = CImageFormatPexa3d::ImageTypeIdToString(id);
        EXPECT_EQ(CImageFormatPexa3d::ImageTypeStringToId(name.c_str()), id);
        EXPECT_TRUE(CImageFormatPexa3d::IsValidImageTypeId(id));
        EXPECT_EQ(CImageFormatPexa3d::IsPackedFormat(id), id == 0);
        EXPECT_EQ(CImageFormatPexa3d::IsValidIndexedTypeId(id), id >= 1 && id <= 3);
    }
    EXPECT_TELV_THROW(CImageFormatPexa3d::ImageTypeIdToString(7), Generic, "Unsupported image type id!");
    EXPECT_TELV_THROW(CImageFormatPexa3d::ImageTypeIdToString(-1), Generic, "Unsupported image type id!");
    // An unknown name gives -1, while an unknown id throws; callers of the two functions have to
    // check in different ways.
    EXPECT_EQ(CImageFormatPexa3d::ImageTypeStringToId("RGB_8I"), -1);
    for (const IImage::CType* t : {&IMAGE_GREY_D, &IMAGE_RGB_8, &IMAGE_BINARY_BG, &IMAGE_RGBA_8I, &IMAGE_RGB_F})
        EXPECT_FALSE(CImageFormatPexa3d::IsValidImageType(*t)) << t->ToString();
}

TEST(Pexa, BytesPerPixelOfAFile) {
    TempDir dir;
    struct Case {
        const IImage::CType* type;
        std::uint16_t bytes;
    } cases[] = {{&IMAGE_BINARY_FG, 1}, {&IMAGE_GREY_16, 2}, {&IMAGE_GREY_F, 4}, {&IMAGE_RGB_8I, 3},
                 {&IMAGE_COMPLEX_F, 8}};
    // The size is that of a voxel in memory, so MONO gives 1 although its body is run-length
    // coded.
    for (const Case& c : cases) {
        CImage img(*c.type, CSize(2, 2, 2));
        std::memset(img.Buffer().Ptr(), 0, img.Buffer().Size());
        Save(dir.File("b.pexa"), img);
        EXPECT_EQ(CImageFormatPexa3d::GetBytesPerPixel(dir.File("b.pexa").c_str()), c.bytes);
    }
    WriteFile(dir.File("n.pexa"), "Xelo\n# TYPE: GREY_9\n1 1 1\n");
    EXPECT_TELV_THROW(CImageFormatPexa3d::GetBytesPerPixel(dir.File("n.pexa").c_str()), Generic,
                      "Can't load image type 'IMAGE_UNKNOWN'!");
    // Huge extents allocate nothing here.
    WriteFile(dir.File("big.pexa"), "Xelo\n# TYPE: GREY_32\n100000 100000 100000\n");
    // The header announces 10^15 voxels of four bytes and no body follows at all. The answer comes
    // from the type line, so neither matters.
    EXPECT_EQ(CImageFormatPexa3d::GetBytesPerPixel(dir.File("big.pexa").c_str()), 4);
}

TEST(Pexa, GetImageChecks) {
    TempDir dir;
    auto img = Make(IMAGE_GREY_16, CSize(3, 3, 3));
    Save(dir.File("c.pexa"), *img);
    {
        CImageFormatPexa3d in(dir.File("c.pexa").c_str(), 1, false);
        CImage wrong(IMAGE_GREY_8, CSize(1, 1, 1));
        // The refusals leave the object usable: the same `in` fills `right` further down, so the
        // checks must come before a byte of the body is read.
        EXPECT_TELV_THROW(in.GetImage(wrong), Generic, "Types do not match!");
        EXPECT_EQ(wrong.Size(), CSize(1, 1, 1));  // untouched
        // Has the sample type and colour model of the file's voxels and differs in its line
        // alignment, so it gets as far as the check for alignment instead of failing as another
        // type.
        const IImage::CType aligned(&typeid(std::uint16_t), "GREY", 1, 2, false, IImage::ALIGN_16, 0);
        CImage padded(aligned, CSize(1, 1, 1));
        EXPECT_TELV_THROW(in.GetImage(padded), Generic, "Images with alignment not supported!");
        // GetImage gives the image the size from the file: one pixel in two dimensions becomes 3 x
        // 3 x 3.
        CImage right(IMAGE_GREY_16, CSize(1, 1));
        in.GetImage(right);
        EXPECT_EQ(right.Size(), CSize(3, 3, 3));
        EXPECT_EQ(CountDifferences(*img, right), 0);
    }
    // A binary header fills IMAGE_BOOL volumes as well.
    auto bin = Make(IMAGE_BINARY_FG, CSize(4, 4, 4));
    Save(dir.File("m.pexa"), *bin);
    CImageFormatPexa3d in(dir.File("m.pexa").c_str(), 1, false);
    CImage b(IMAGE_BOOL, CSize(1, 1, 1));
    in.GetImage(b);
    EXPECT_EQ(Differences(*bin, b), 0);
}

TEST(Pexa, RefusedTypesWriteNothing) {
    TempDir dir;
    CImage img(IMAGE_GREY_D, CSize(2, 2, 2));
    {
        CImageFormatPexa3d out(dir.File("d.pexa").c_str(), 2, false);
        EXPECT_TELV_THROW(out.PutImage(img), Generic, "Can't save this image type!");
    }
    EXPECT_EQ(ReadFile(dir.File("d.pexa")), "");  // the object had created it
    // The dispatcher refuses before it creates (or empties) the file.
    WriteFile(dir.File("keep.pexa"), "old content");
    // Saving through the dispatcher must not cost the user an existing file, so the type has to be
    // checked before the file is opened; opening it for writing would already empty it.
    EXPECT_TELV_THROW(CImageIO::Save(dir.File("keep.pexa").c_str(), img), Generic, "Can't save this image type!");
    EXPECT_EQ(ReadFile(dir.File("keep.pexa")), "old content");
    EXPECT_TELV_THROW(CImageIO::Save(dir.File("new.pexa.gz").c_str(), img), Generic, "Can't save this image type!");
    EXPECT_FALSE(std::ifstream(dir.File("new.pexa.gz")).is_open());
}

namespace {

// Writes with a label count, as a loader of label images would.
class LabelWriter : public CImageFormatPexa3d {
public:
    // The label count goes into the header after the base class has opened the file and before
    // PutImage writes the header; set later, it would have no effect on the file.
    LabelWriter(const char* name, std::uint32_t labels) : CImageFormatPexa3d(name, 2, false) {
        Header().m_nLabels = labels;
    }
};

}  // namespace

TEST(Pexa, LabelIndexedBodies) {
    TempDir dir;
    auto img = Make(IMAGE_GREY_32, CSize(5, 4, 3), 11);
    // Matches the count handed to LabelWriter below: that one goes into the header, this entry is
    // what the writer of the body looks up.
    img->Attributes().SetEntry(CValue_Key("LABELS"), new CValueLong(300));
    {
        LabelWriter w(dir.File("l.pexa").c_str(), 300);
        w.PutImage(*img);
    }
    const std::string bytes = ReadFile(dir.File("l.pexa"));
    const auto lines = HeaderLines(bytes);
    EXPECT_EQ(lines[1], "# TYPE: GREY_16");
    EXPECT_EQ(lines[2], "# LABELS: 300");
    std::string low;
    const std::string full = FileOrder(*img);
    // 300 labels fit two bytes, so the file has GREY_16 voxels though the image has GREY_32. Of
    // each four bytes the first two, the low ones, are kept: 60 voxels shrink from 240 bytes to
    // 120.
    for (size_t i = 0; i < full.size(); i += 4) low += full.substr(i, 2);
    EXPECT_EQ(Body(bytes), low);
    auto back = Load(dir.File("l.pexa"));
    EXPECT_EQ(back->Type(), IMAGE_GREY_16);
    // Make's voxels are not limited to 300, so the upper half of a value is lost in the file; the
    // comparison has to drop it as well.
    EXPECT_EQ(U(*back, 0, 4, 3, 2), U(*img, 0, 4, 3, 2) & 0xFFFF);

    // The body writer alone, by the image's "LABELS" entry.
    struct Case {
        // The label count decides the width of a stored voxel, up to the width of the image's own:
        // 200 labels take one byte even from a GREY_32 image, 1000 take two. 70000 labels would
        // need four bytes, which a GREY_8 image does not have, so this is an error here and not a
        // wider type as in ScaledIfIndexed.
        const IImage::CType* type;
        CValue* labels;  // null: no entry
        const char* error;
        size_t bytesPerVoxel;
    } cases[] = {
        {&IMAGE_GREY_32, new CValueLong(200), nullptr, 1},
        {&IMAGE_GREY_16, new CValueLong(200), nullptr, 1},
        {&IMAGE_GREY_16, new CValueLong(1000), nullptr, 2},
        {&IMAGE_GREY_8, nullptr, "Not an indexed image!", 0},
        {&IMAGE_GREY_8, new CValueLong(0), "Invalid label number!", 0},
        {&IMAGE_GREY_8, new CValueLong(70000), "Label number too high for given bytes!", 0},
    };
    for (const Case& c : cases) {
        auto v = Make(*c.type, CSize(3, 2, 2), 3);
        if (c.labels) v->Attributes().SetEntry(CValue_Key("LABELS"), c.labels);
        std::stringstream s;
        if (c.error) {
            EXPECT_TELV_THROW(CImageFormatPexa3d::WriteIndexedBinaryData(s, *v), Generic, c.error);
        } else {
            CImageFormatPexa3d::WriteIndexedBinaryData(s, *v);
            // 3 * 2 * 2 = 12 voxels and nothing else: this function writes the body without a
            // header or a count.
            EXPECT_EQ(s.str().size(), 12 * c.bytesPerVoxel);
            EXPECT_EQ(static_cast<unsigned char>(s.str()[0]), U(*v, 0, 0, 0, 0) & 0xFF);
        }
    }
    std::stringstream bad;
    bad.setstate(std::ios::badbit);
    EXPECT_TELV_THROW(CImageFormatPexa3d::WriteIndexedBinaryData(bad, *img), Generic, "Stream is bad!");
    EXPECT_TELV_THROW(CImageFormatPexa3d::WritePackedBinaryData(bad, *img), Generic, "Stream is bad!");
}

// Damaged and hostile files give a clear error; sizes are checked before
// any image is allocated.
TEST(Pexa, DamagedAndHostileFiles) {
    TempDir dir;
    const std::string head8 = "Xelo\n# TYPE: GREY_8\n";
    const std::string mono = "Xelo\n# TYPE: MONO\n";
    // The bounds in numbers: "raw body short" has 7 bytes for 8 voxels. The product of the huge
    // extents, 6.4 * 10^28, is beyond 64 bits and must not wrap to a small size that passes. Three
    // run bytes cover at most 765 voxels, far from 10^15. The runs 3 and 2 cover 5 voxels of 8.
    struct Case {
        const char* name;
        std::string bytes;
        telvtest::ExKind kind;
        const char* what;
    } cases[] = {
        {"raw body short", head8 + "2 2 2\n1234567", telvtest::ExKind::Io,
         "The image size in the header exceeds the data in the file!"},
        {"huge extents", head8 + "4000000000 4000000000 4000000000\nxyz", telvtest::ExKind::Io,
         "The image size in the header exceeds the data in the file!"},
        {"zero extent", head8 + "0 5 5\n", telvtest::ExKind::Io, "Invalid image size in header!"},
        {"size line missing", head8 + "\n", telvtest::ExKind::Io, "Invalid image size in header!"},
        {"huge mono volume", mono + "100000 100000 100000\n3\n" + Bytes({0, 255, 0}), telvtest::ExKind::Io,
         "The image size in the header exceeds the data in the file!"},
        {"count beyond data", mono + "2 2 2\n1000\n" + Bytes({0, 8}), telvtest::ExKind::Io,
         "Unexpected end of file!"},
        {"runs too short", mono + "2 2 2\n2\n" + Bytes({3, 2}), telvtest::ExKind::Io,
         "The run-length data ends before the volume is complete!"},
        {"no count", mono + "2 2 2\nxy", telvtest::ExKind::Generic, "Stream failed while reading length of stream!"},
        {"count not ended", mono + "2 2 2\n2x" + Bytes({8, 0}), telvtest::ExKind::Generic,
         "Error while reading size of encoded data stream!"},
        {"count at the end", mono + "2 2 2\n2", telvtest::ExKind::Generic,
         "Stream failed while reading size of encoded data stream!"},
        {"empty count", mono + "2 2 2\n0\n", telvtest::ExKind::Io,
         "The run-length data ends before the volume is complete!"},
    };
    for (const Case& c : cases) {
        for (const char* ext : {".pexa", ".pexa.gz"}) {
            SCOPED_TRACE(std::string(c.name) + ext);
            const std::string f = dir.File(std::string("bad") + ext);
            if (IsGz(f)) {
                // Save cannot produce such contents, so they are compressed directly. The stream
                // is closed at the end of this block, before the file is loaded.
                gzofstream out(f.c_str(), std::ios::out | std::ios::binary);
                out.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
            } else {
                WriteFile(f, c.bytes);
            }
            const bool compressedRaw = IsGz(f) && std::string(c.name) == "raw body short";
            if (compressedRaw) {
                // The compressed size only bounds the data; the short body is found while reading.
                EXPECT_TRUE(telvtest::Raises([&] { Load(f); }, {telvtest::ExKind::Io, "Unexpected end of file!"}));
            } else {
                EXPECT_TRUE(telvtest::Raises([&] { Load(f); }, {c.kind, c.what}));
            }
        }
    }
    // A compressed file cut short.
    auto img = Make(IMAGE_GREY_16, CSize(64, 64, 64));
    Save(dir.File("cut.pexa.gz"), *img);
    std::string gz = ReadFile(dir.File("cut.pexa.gz"));
    // Half of the compressed data still begins with a complete header, so loading gets as far as
    // the voxels before the data runs out.
    WriteFile(dir.File("cut.pexa.gz"), gz.substr(0, gz.size() / 2));
    EXPECT_TELV_THROW(Load(dir.File("cut.pexa.gz")), Io, "Unexpected end of file!");
}

// Bytes after a complete run-length body are not voxels; the stream stands
// after the announced bytes.
TEST(Pexa, RunLengthBodyOnAStream) {
    std::stringstream s("Xelo\n# TYPE: MONO\n2 2 1\n4\n" + Bytes({1, 1, 9, 9}) + "rest");
    // The runs 1, 1, 9 give a one, a zero and ones for the rest: the volume of four voxels is full
    // within the third run, whose surplus is dropped. The fourth byte is passed over all the same,
    // because the count line announced it.
    CImageFormatPexa3d in(s, CFileFormat::STREAM_IN);
    EXPECT_TRUE(in.IsValidType());
    std::unique_ptr<CImage> img(in.Image());
    EXPECT_EQ(U(*img, 0, 0, 0, 0), 1u);
    EXPECT_EQ(U(*img, 0, 0, 1, 0), 0u);
    EXPECT_EQ(U(*img, 0, 1, 0, 0), 1u);
    EXPECT_EQ(U(*img, 0, 1, 1, 0), 1u);
    // If reading stopped where the volume was complete, the unused run byte would still be in
    // front of this word.
    std::string rest;
    s >> rest;
    EXPECT_EQ(rest, "rest");
    // A stream that holds something else: not valid, error flags cleared.
    std::stringstream other("P5\n1 1\n255\nx");
    CImageFormatPexa3d not_pexa(other, CFileFormat::STREAM_IN);
    EXPECT_FALSE(not_pexa.IsValidType());
    EXPECT_TRUE(other.good());
}
