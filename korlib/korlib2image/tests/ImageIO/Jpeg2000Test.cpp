// The JPEG-2000 reader: files made by opj_compress (JP2 and bare code
// streams, 8, 12 and 16 bits, RGB, four components), PGX files, the codec
// choice from the extension or the data, and the refusals and their texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageFormatJasper.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/FileRaces.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::U;
using telvtest::ReadFile;
using telvtest::RunCommand;
using telvtest::ShellQuote;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

// Sample i of a test picture of the given precision.
std::uint32_t Sample(int i, int bits, int k = 0) {
    // The multiplication is done in unsigned arithmetic and wraps, which spreads neighbouring i
    // over the whole range: Sample(1, 8) is 243 and Sample(0, 8, 1) is 7. A shift by 32 is
    // undefined, so 32 bits take 0u - 1u, a mask of all ones. After the shift by 7 a value has at
    // most 25 bits, so the 32-bit samples stay below 2^25.
    return static_cast<std::uint32_t>((i * 2654435761u + static_cast<std::uint32_t>(k) * 977u) >> 7) &
           ((bits >= 32 ? 0u : (1u << bits)) - 1u);
}

// A binary PGM (8 or 16 bits, big-endian) or PPM of the test picture.
std::string Pnm(int w, int h, int bits, int channels) {
    // The maximum value also fixes the width of a sample in the file: up to 255 one byte, above it
    // two. The test of bits > 8 below has to agree with that, or a reader would take the samples
    // apart wrongly.
    const int maxval = (1 << bits) - 1;
    std::string s = std::string(channels == 3 ? "P6" : "P5") + "\n" + std::to_string(w) + " " + std::to_string(h) +
                    "\n" + std::to_string(maxval) + "\n";
    // Samples go row by row with the channels of a pixel together, so pixel (x, y) is sample i = y
    // * w + x. The tests turn i back into i % w and i / w.
    for (int i = 0; i < w * h; ++i)
        for (int k = 0; k < channels; ++k) {
            const std::uint32_t v = Sample(i, bits, k);
            if (bits > 8) s.push_back(static_cast<char>(v >> 8));
            s.push_back(static_cast<char>(v & 0xFF));
        }
    return s;
}

// A PGX file: "PG ML|LM [+|-] bits w h", a line feed, the samples in
// (bits + 7) / 8 bytes each (opj_compress takes 4 bytes above 16 bits: wordBytes).
std::string Pgx(int w, int h, int bits, bool bigEndian, bool isSigned, const std::vector<std::uint32_t>& v,
                int wordBytes = 0) {
    // The sign stands directly before the bit count, as in "PG ML +8 2 2". One line feed ends the
    // header, and the samples start right after it.
    std::string s = std::string("PG ") + (bigEndian ? "ML" : "LM") + (isSigned ? " -" : " +") + std::to_string(bits) +
                    " " + std::to_string(w) + " " + std::to_string(h) + "\n";
    // 12 bits take 2 bytes and 20 bits take 3, unless the caller sets the word size.
    const int bytes = wordBytes ? wordBytes : (bits + 7) / 8;
    for (std::uint32_t x : v)
        for (int b = 0; b < bytes; ++b) {
            // For two bytes, big-endian order shifts by 8 and then 0, little-endian by 0 and then
            // 8. A signed sample is passed as its bit pattern in v and is not sign-extended: -2048
            // in 12 bits is 0x800 and is written as 00 08 in little-endian order.
            const int shift = 8 * (bigEndian ? bytes - 1 - b : b);
            s.push_back(static_cast<char>((x >> shift) & 0xFF));
        }
    return s;
}

// The caller owns the image. Nothing is caught here, so what the reader throws reaches the test,
// and the refusal tests build on that. A wrong IsValidType is recorded as a failure, but the read
// still goes on.
std::unique_ptr<CImage> Read(const std::string& path) {
    CImageFormatJasper f(path.c_str(), 1, false);
    EXPECT_TRUE(f.IsValidType());
    return std::unique_ptr<CImage>(f.Image());
}

// GoogleTest makes a new fixture object for each test, so each test has its own directory and
// names such as src.pgm can be used again in the next one.
class Jpeg2000Test : public ::testing::Test {
protected:
    void Compress(const std::string& in, const std::string& out, const std::string& options = "") {
        // Two resolution levels mean a single wavelet split, which fits pictures of only 7 or 8
        // rows. Without a rate or -I among the options the coding is lossless, and the tests that
        // compare with Sample depend on it.
        const auto r = RunCommand("opj_compress -i " + ShellQuote(in) + " -o " + ShellQuote(out) + " -n 2 " + options);
        // A fatal assertion leaves only this function. The calling test carries on and then meets
        // a missing or stale output file, so the first failure reported is the one to read.
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    TempDir dir;
};

}  // namespace

// The expected values are computed again with Sample instead of being taken from another decoder,
// so an error shared by two decoders could not hide.
TEST_F(Jpeg2000Test, LosslessFilesOfOpjCompressReadBackExactly) {
    TELV_REQUIRE_PROGRAM("opj_compress");
    // The expected type is held by pointer and compared by value. 12-bit files are expected in the
    // 16-bit grey type, since there is no case with a type of their own.
    struct Case {
        int bits, channels;
        const char* ext;
        const IImage::CType* type;
    } cases[] = {{8, 1, "jp2", &IMAGE_GREY_8},   {8, 1, "j2k", &IMAGE_GREY_8},  {12, 1, "jp2", &IMAGE_GREY_16},
                 {16, 1, "j2k", &IMAGE_GREY_16}, {8, 3, "jp2", &IMAGE_RGB_8},   {8, 3, "jpc", &IMAGE_RGB_8}};
    // Both sides are odd and they differ, so swapped axes or padded rows would show up as wrong
    // samples.
    const int w = 19, h = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels, " + c.ext);
        const std::string src = dir.File(c.channels == 3 ? "src.ppm" : "src.pgm");
        WriteFile(src, Pnm(w, h, c.bits, c.channels));
        // Cases with the same extension write to the same name, so each pass compresses its file
        // again before reading it.
        const std::string file = dir.File(std::string("x.") + c.ext);
        Compress(src, file);
        auto img = Read(file);
        ASSERT_EQ(img->Type(), *c.type);
        ASSERT_EQ(img->Size(), CSize(w, h));
        // Mismatches are counted and checked once, which gives one failure with a number instead
        // of a message for each pixel.
        int wrong = 0;
        for (int k = 0; k < c.channels; ++k)
            for (int i = 0; i < w * h; ++i) wrong += U(*img, k, i % w, i / w) != Sample(i, c.bits, k);
        EXPECT_EQ(wrong, 0);  // 12-bit samples unscaled, component k in channel k
    }
}

TEST_F(Jpeg2000Test, LossyFilesDecodeAsTheReferenceDecoderDoes) {
    TELV_REQUIRE_PROGRAM("opj_compress");
    TELV_REQUIRE_PROGRAM("opj_decompress");
    WriteFile(dir.File("src.pgm"), Pnm(40, 30, 8, 1));
    // -I selects the irreversible wavelet and -r 20 a compression ratio of 20, so the samples no
    // longer equal Sample and a reference decoding is needed.
    Compress(dir.File("src.pgm"), dir.File("lossy.jp2"), "-I -r 20");
    const auto r = RunCommand("opj_decompress -i " + ShellQuote(dir.File("lossy.jp2")) + " -o " +
                              ShellQuote(dir.File("ref.pgm")));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string ref = ReadFile(dir.File("ref.pgm"));
    // At 8 bits a grey sample is one byte, so the last 1200 bytes are the pixels. Counting from
    // the end avoids parsing the PGM header, which may hold a comment line.
    const std::string pixels = ref.substr(ref.size() - 40 * 30);
    auto img = Read(dir.File("lossy.jp2"));
    int wrong = 0;
    // char may be signed. Without the cast a byte such as 0xC8 would turn negative and never match
    // the unsigned sample.
    for (int i = 0; i < 40 * 30; ++i) wrong += U(*img, 0, i % 40, i / 40) != static_cast<unsigned char>(pixels[i]);
    EXPECT_EQ(wrong, 0);
}

TEST_F(Jpeg2000Test, CodecFromTheExtensionOrFromTheData) {
    TELV_REQUIRE_PROGRAM("opj_compress");
    WriteFile(dir.File("src.pgm"), Pnm(16, 8, 8, 1));
    Compress(dir.File("src.pgm"), dir.File("a.jp2"));
    Compress(dir.File("src.pgm"), dir.File("a.j2k"));
    // Unknown extensions: the signature box or the code stream marker decides.
    WriteFile(dir.File("b.jp2k"), ReadFile(dir.File("a.jp2")));
    WriteFile(dir.File("c.dat"), ReadFile(dir.File("a.j2k")));
    // b.jp2k holds boxes and c.dat a bare code stream, so both outcomes of looking at the data are
    // covered.
    for (const char* name : {"b.jp2k", "c.dat"}) EXPECT_EQ(Read(dir.File(name))->Size(), CSize(16, 8)) << name;
    // Through the dispatcher (jp2, jp2k).
    std::unique_ptr<CImage> viaIo(CImageIO::Load(dir.File("b.jp2k").c_str()));
    // Pixel (3, 2) of a picture 16 wide is sample 2 * 16 + 3 = 35.
    EXPECT_EQ(U(*viaIo, 0, 3, 2), Sample(2 * 16 + 3, 8));
    // A code stream under the JP2 extension is read as JP2 and fails.
    WriteFile(dir.File("d.jp2"), ReadFile(dir.File("a.j2k")));
    // The same bytes load as c.dat above, so the failure comes from the extension alone: a known
    // one takes precedence over what the data says.
    EXPECT_TRUE(telvtest::Raises([&] { Read(dir.File("d.jp2")); },
                                 {telvtest::ExKind::Generic, "Error while reading data", "CImageFormatJasper::ReadImage"}));
}

TEST_F(Jpeg2000Test, UnsupportedComponentLayoutsAreRefused) {
    TELV_REQUIRE_PROGRAM("opj_compress");
    // Four 8-bit components from a raw file.
    std::string raw;
    // The bytes run from 0 to 255 twice over 512 samples. Their values don't matter, as the
    // refusal concerns the layout.
    for (int i = 0; i < 16 * 8 * 4; ++i) raw.push_back(static_cast<char>(i));
    WriteFile(dir.File("four.raw"), raw);
    // A raw file has no header, so -F gives its layout: width 16, height 8, 4 components, 8 bits,
    // unsigned.
    Compress(dir.File("four.raw"), dir.File("four.j2k"), "-F 16,8,4,8,u");
    // One 20-bit component from a PGX file.
    std::vector<std::uint32_t> v20(16 * 8);
    for (size_t i = 0; i < v20.size(); ++i) v20[i] = Sample(static_cast<int>(i), 20);
    WriteFile(dir.File("opj.pgx"), Pgx(16, 8, 20, true, false, v20, 4));
    Compress(dir.File("opj.pgx"), dir.File("deep.j2k"));
    // The same samples in 3 bytes each, read directly as PGX. So the depth limit is checked on the
    // PGX path as well as after decoding a code stream, with the same text.
    WriteFile(dir.File("deep.pgx"), Pgx(16, 8, 20, true, false, v20));
    for (const char* name : {"four.j2k", "deep.j2k", "deep.pgx"})
        EXPECT_TRUE(telvtest::Raises([&] { Read(dir.File(name)); },
                                     {telvtest::ExKind::Generic, "Unsupported sample length",
                                      "CImageFormatJasper::ReadImage"}))
            << name;
}

TEST_F(Jpeg2000Test, PgxFilesOfEveryByteWidth) {
    std::vector<std::uint32_t> v(6);
    // These samples fit in 25 bits, so they test the byte order of four-byte words but not values
    // with the top bit set.
    for (size_t i = 0; i < v.size(); ++i) v[i] = Sample(static_cast<int>(i), 32);
    WriteFile(dir.File("w32.pgx"), Pgx(3, 2, 32, true, false, v));
    auto img = Read(dir.File("w32.pgx"));
    ASSERT_EQ(img->Type(), IMAGE_GREY_32);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(U(*img, 0, i % 3, i / 3), v[static_cast<size_t>(i)]);

    std::vector<std::uint32_t> s{0x7FF, 0x800, 0xFFF, 1};  // 12-bit signed: 2047, -2048, -1, 1
    // This file is also the little-endian one. The reader has to extend the sign from bit 11:
    // 0x800 becomes 0xF800 and 0xFFF becomes 0xFFFF, while 0x7FF stays as it is.
    WriteFile(dir.File("s12.pgx"), Pgx(2, 2, 12, false, true, s));
    auto sg = Read(dir.File("s12.pgx"));
    // A signed file still gives the ordinary 16-bit grey type, so negative samples appear as their
    // two's complement patterns.
    ASSERT_EQ(sg->Type(), IMAGE_GREY_16);
    EXPECT_EQ(U(*sg, 0, 0, 0), 0x07FFu);
    EXPECT_EQ(U(*sg, 0, 1, 0), 0xF800u);  // the low 16 bits of -2048
    EXPECT_EQ(U(*sg, 0, 0, 1), 0xFFFFu);
    // Data shorter than the header announces.
    WriteFile(dir.File("short.pgx"), Pgx(40, 40, 8, true, false, {1, 2, 3}));
    // The header promises 1600 one-byte samples and three follow.
    EXPECT_TELV_THROW(Read(dir.File("short.pgx")), Generic, "Error while reading data");
}

TEST_F(Jpeg2000Test, PgxFilesOfTheReferenceDecoderReadAsTheirCodeStream) {
    TELV_REQUIRE_PROGRAM("opj_compress");
    TELV_REQUIRE_PROGRAM("opj_decompress");
    const int w = 13, h = 7;
    // These depths cover one-byte samples, two-byte samples with unused high bits, and full
    // two-byte samples.
    for (int bits : {8, 12, 16}) {
        SCOPED_TRACE(bits);
        WriteFile(dir.File("src.pgm"), Pnm(w, h, bits, 1));
        Compress(dir.File("src.pgm"), dir.File("x.j2k"));
        const auto r = RunCommand("opj_decompress -i " + ShellQuote(dir.File("x.j2k")) + " -o " +
                                  ShellQuote(dir.File("x.pgx")));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // The decoder writes one file per component: x_0.pgx.
        auto pgx = Read(dir.File("x_0.pgx"));
        auto j2k = Read(dir.File("x.j2k"));
        ASSERT_EQ(pgx->Type(), j2k->Type());
        ASSERT_EQ(pgx->Size(), CSize(w, h));
        int wrong = 0;
        // Both images are checked against Sample and not only against each other, so an error
        // common to the two paths is caught too.
        for (int i = 0; i < w * h; ++i)
            wrong += U(*pgx, 0, i % w, i / w) != Sample(i, bits) || U(*j2k, 0, i % w, i / w) != Sample(i, bits);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(Jpeg2000Test, ReadingIntoTheCallersImageAndTheFixedTexts) {
    std::vector<std::uint32_t> v{10, 20, 30, 40};
    WriteFile(dir.File("g.pgx"), Pgx(2, 2, 8, true, false, v));
    // The size differs from the file's on purpose: the image is expected to take the file's 2 x 2,
    // whereas its type has to match beforehand.
    CImage target(IMAGE_GREY_8, CSize(7, 7));
    testing::internal::CaptureStdout();
    // The reader is a temporary that is gone after this statement, so the checks on target below
    // also show that the pixels outlive it.
    CImageFormatJasper(dir.File("g.pgx").c_str(), 1, false).GetImage(target);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Returning image...\n");
    EXPECT_EQ(target.Size(), CSize(2, 2));
    // Pixel (1, 1) is the fourth sample, 40.
    EXPECT_EQ(U(target, 0, 1, 1), 40u);

    // The file holds 8-bit grey, so a 16-bit target is refused instead of converted.
    CImage wrong(IMAGE_GREY_16, CSize(1, 1));
    const telvtest::ThrownEx t = telvtest::Capture([&] {
        CImageFormatJasper(dir.File("g.pgx").c_str(), 1, false).GetImage(wrong);
    });
    EXPECT_EQ(t.what, "Imagetype mismatch!");
    EXPECT_EQ(t.function, "CImageFormatJasper::ReadImage");
    EXPECT_EQ(t.formatted, "CImageFormatJasper::ReadImage: Imagetype mismatch!");  // no location record

    // The stream carries the bytes of a valid PGX file, so the refusal below is about reading from
    // a stream and not about the data. It comes only from Image(); construction and IsValidType
    // still succeed.
    std::stringstream s(ReadFile(dir.File("g.pgx")));
    CImageFormatJasper overStream(s, CFileFormat::STREAM_IN);
    EXPECT_TRUE(overStream.IsValidType());
    EXPECT_TELV_THROW(overStream.Image(), Generic, "Invalid jasper stream!");
    EXPECT_TRUE(telvtest::Raises(
        [&] { overStream.PutImage(target); },
        {telvtest::ExKind::Unimp,
         "Method 'CImageFormatJasper::PutImage' is not available in this class. (Reason: 'Operation not supported!')",
         "CImageFormatJasper::PutImage"}));
    EXPECT_TRUE(CImageFormatJasper::CanLoad(target));
    EXPECT_FALSE(CImageFormatJasper::CanSave(target));

    WriteFile(dir.File("junk.jp2"), "not a picture at all");
    EXPECT_TELV_THROW(Read(dir.File("junk.jp2")), Generic, "Error while reading data");
    // The same junk under an unknown extension takes the path where the data chooses the codec,
    // and has to end in the same text.
    WriteFile(dir.File("junk.bin"), "not a picture at all");
    EXPECT_TELV_THROW(Read(dir.File("junk.bin")), Generic, "Error while reading data");
    // Saving under a JPEG-2000 name fails in the writer and keeps an existing file.
    WriteFile(dir.File("keep.jp2"), "precious");
    EXPECT_TRUE(telvtest::Raises([&] { CImageIO::Save(dir.File("keep.jp2").c_str(), target); },
                                 {telvtest::ExKind::Unimp,
                                  "Method 'CImageFormatJasper::PutImage' is not available in this class. (Reason: "
                                  "'Operation not supported!')"}));
    // Checking the content, not just that the file exists, shows that the failed save did not
    // truncate it before the writer refused.
    EXPECT_EQ(ReadFile(dir.File("keep.jp2")), "precious");
}

// The reader opens a file once and reads it through that descriptor: the
// codec's choice from the data, the decoder and the PGX reader never open
// the name again.
TEST_F(Jpeg2000Test, EachFileIsOpenedOnce) {
    TELV_REQUIRE_PROGRAM("opj_compress");
    WriteFile(dir.File("src.pgm"), Pnm(16, 8, 8, 1));
    Compress(dir.File("src.pgm"), dir.File("a.jp2"));
    Compress(dir.File("src.pgm"), dir.File("a.j2k"));
    WriteFile(dir.File("b.dat"), ReadFile(dir.File("a.jp2")));  // the codec from the data
    std::vector<std::uint32_t> v(16 * 8);
    for (size_t i = 0; i < v.size(); ++i) v[i] = Sample(static_cast<int>(i), 8);
    WriteFile(dir.File("c.pgx"), Pgx(16, 8, 8, true, false, v));
    for (const char* name : {"a.jp2", "a.j2k", "b.dat", "c.pgx"}) {
        SCOPED_TRACE(name);
        // The counter starts after the file has been written, so it sees only what Read does:
        // construction, the type check and the decoding together may open the name once.
        telvtest::COpenCounter opens(dir.File(name));
        const std::unique_ptr<CImage> image = Read(dir.File(name));
        ASSERT_NE(image, nullptr);
        // The pixel shows that the single open led to a real decoding.
        EXPECT_EQ(U(*image, 0, 3, 2), Sample(2 * 16 + 3, 8));
        EXPECT_EQ(opens.Opens(), 1);
    }
}

namespace {

// Reads a big-endian number of at most 4 bytes; the caller keeps the range inside b. The cast to
// unsigned char matters: a negative char would be sign-extended and set all higher bits. FF 90
// gives 0xFF90.
std::uint32_t GetBe(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Overwrites four bytes in place, so the length of b and all offsets found earlier stay valid. 309
// is written as 00 00 01 35.
void PutBe32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i) & 0xFF);
}

// The tile-parts of a code stream starting at `start`: where each begins and
// how long it is, its tile.
struct StTilePart {
    // The length counts from the first byte of the tile-part's own marker, so at + length is where
    // the next one begins.
    std::size_t at = 0, length = 0;
    unsigned tile = 0;
};
std::vector<StTilePart> TileParts(const std::string& b, std::size_t start) {
    // The start marker FF 4F has no length field and is stepped over by hand. Each further segment
    // of the main header is its 2 marker bytes plus a length that includes the length field
    // itself, hence the steps of 2 + length up to the first FF 90.
    std::size_t at = start + 2;
    while (GetBe(b, at, 2) != 0xFF90) at += 2 + GetBe(b, at + 2, 2);
    std::vector<StTilePart> parts;
    // A tile-part header segment is 12 bytes long, and checking for them keeps the reads below
    // inside b. The loop ends at the first other marker, normally the end marker FF D9.
    while (at + 12 <= b.size() && GetBe(b, at, 2) == 0xFF90) {
        // Behind the marker and its length field, the tile index takes 2 bytes at offset 4 and the
        // tile-part's length 4 bytes at offset 6.
        parts.push_back({at, GetBe(b, at + 6, 4), GetBe(b, at + 4, 2)});
        at += parts.back().length;
    }
    return parts;
}

}  // namespace

// A code stream's tiles and tile-parts must cover the image its SIZ marker
// gives: the decoder leaves what the file lacks 0, so a file whose SIZ width
// was raised past its one tile, or from which a tile or a tile-part is gone,
// is refused naming what is missing, by the reader and by the FreeImage
// loader alike. Tiled files (of one or of several tile-parts a tile) load
// with their pixels.
TEST_F(Jpeg2000Test, FilesWhoseTilesDoNotCoverTheImageAreRefusedNamingWhatIsMissing) {
    TELV_REQUIRE_PROGRAM("opj_compress");
    // Neither side is a multiple of 16, so the tiled files have partial tiles at the right and
    // bottom edges: 53 needs 4 tiles across and 37 needs 3 down.
    const int w = 53, h = 37;
    WriteFile(dir.File("src.pgm"), Pnm(w, h, 8, 1));
    Compress(dir.File("src.pgm"), dir.File("one.j2k"));
    Compress(dir.File("src.pgm"), dir.File("one.jp2"));
    Compress(dir.File("src.pgm"), dir.File("tiled.j2k"), "-t 16,16");
    Compress(dir.File("src.pgm"), dir.File("tiled.jp2"), "-t 16,16");
    // -TP R starts a new tile-part for each resolution. With the two levels Compress asks for,
    // each tile gets two.
    Compress(dir.File("src.pgm"), dir.File("parts.j2k"), "-t 16,16 -TP R");
    auto viaFreeImage = [](const std::string& path) { return std::unique_ptr<CImage>(CImageIo2::Load(path.c_str())); };
    for (const char* name : {"one.j2k", "one.jp2", "tiled.j2k", "tiled.jp2", "parts.j2k"}) {
        SCOPED_TRACE(name);
        // The intact files come first, through both loaders, so that the coverage check is shown
        // not to refuse complete files.
        for (const bool reader : {true, false}) {
            const std::unique_ptr<CImage> img = reader ? Read(dir.File(name)) : viaFreeImage(dir.File(name));
            ASSERT_EQ(img->Size(), CSize(w, h));
            int wrong = 0;
            for (int i = 0; i < w * h; ++i) wrong += U(*img, 0, i % w, i / w) != Sample(i, 8);
            EXPECT_EQ(wrong, 0) << (reader ? "reader" : "FreeImage loader");
        }
    }

    const std::string one = ReadFile(dir.File("one.j2k")), oneJp2 = ReadFile(dir.File("one.jp2"));
    const std::string tiled = ReadFile(dir.File("tiled.j2k")), parts = ReadFile(dir.File("parts.j2k"));
    // siz is the offset of the SIZ marker. The image width follows the marker, the length and the
    // capabilities field, 2 bytes each, hence + 6. The tile width stays 53, so 309 needs 6 tiles
    // across, 65333 needs 1233 and 65589 needs 1238. As 65589 is 65536 + 53, a width cut to 16
    // bits would look like the true one. The string is taken by value, so the original stays whole
    // for other cases.
    auto wider = [](std::string b, std::size_t siz, std::uint32_t width) {
        PutBe32(b, siz + 6, width);
        return b;
    };
    // The search finds the start marker followed by SIZ, and + 2 moves on to SIZ itself. In the
    // image header box the type name is followed by the height and then the width, so the width
    // lies 4 bytes after the name.
    const std::size_t jp2Siz = oneJp2.find("\xff\x4f\xff\x51") + 2, ihdr = oneJp2.find("ihdr") + 4;
    std::string widerJp2 = wider(oneJp2, jp2Siz, 309);
    PutBe32(widerJp2, ihdr + 4, 309);  // the image header box says so too
    const std::vector<StTilePart> tiles = TileParts(tiled, 0), pieces = TileParts(parts, 0);
    ASSERT_EQ(tiles.size(), 12u);  // 4 x 3 tiles of 16 x 16
    // Two tile-parts for each of the 12 tiles.
    ASSERT_EQ(pieces.size(), 24u);
    // Erasing moves everything behind the gap, while the offsets come from the uncut file. To take
    // out several tiles, remove the last one first, as the case without tiles 0, 1 and 7 does.
    auto without = [](std::string b, const StTilePart& p) { return b.erase(p.at, p.length); };
    // Builds the middle of the message: n tiles in all, across in a row and so n / across rows,
    // the tile size and the image width. The height is 37 in all cases.
    auto grid = [](int n, int across, int tw, int th, int iw) {
        return " tiles of its grid of " + std::to_string(across) + " × " + std::to_string(n / across) + " (tiles of " +
               std::to_string(tw) + " × " + std::to_string(th) + " for an image of " + std::to_string(iw) + " × 37): ";
    };
    // The file is cut 5 bytes before the end of tile 11, so the tile is present but incomplete,
    // and the text has to give its length, its offset and the bytes left.
    const std::string last = "the JPEG 2000 code stream ends inside tile-part 0 of tile 11: " +
                              std::to_string(tiles[11].length) + " bytes from byte " + std::to_string(tiles[11].at) +
                              ", the file holds " + std::to_string(tiles[11].length - 5) + " of them";
    struct StCase {
        const char* name;
        std::string bytes;
        std::string missing;
    } cases[] = {
        {"wide309.j2k", wider(one, 2, 309),
         "the JPEG 2000 code stream holds 1 of the 6" + grid(6, 6, 53, 37, 309) + "tiles 1 to 5 are missing"},
        {"wide65333.j2k", wider(one, 2, 65333),
         "the JPEG 2000 code stream holds 1 of the 1233" + grid(1233, 1233, 53, 37, 65333) + "tiles 1 to 1232 are missing"},
        {"wide65589.j2k", wider(one, 2, 65589),
         "the JPEG 2000 code stream holds 1 of the 1238" + grid(1238, 1238, 53, 37, 65589) + "tiles 1 to 1237 are missing"},
        {"wide309.jp2", widerJp2,
         "the JPEG 2000 code stream holds 1 of the 6" + grid(6, 6, 53, 37, 309) + "tiles 1 to 5 are missing"},
        {"no-tile-5.j2k", without(tiled, tiles[5]),
         "the JPEG 2000 code stream holds 11 of the 12" + grid(12, 4, 16, 16, 53) + "tile 5 is missing"},
        {"no-tiles-0-1-7.j2k", without(without(without(tiled, tiles[7]), tiles[1]), tiles[0]),
         "the JPEG 2000 code stream holds 9 of the 12" + grid(12, 4, 16, 16, 53) + "tiles 0, 1, 7 are missing"},
        {"no-second-part-of-tile-3.j2k", without(parts, pieces[7]),
         "tile 3 of the JPEG 2000 code stream holds 1 of its 2 tile-parts"},
        {"cut-in-the-last-tile.j2k", tiled.substr(0, tiles[11].at + tiles[11].length - 5), last},
    };
    // With two tile-parts a tile in file order, entry 7 is the second of tile 3. The case above
    // names tile 3 in its text, so this guards it against another order of the tile-parts.
    ASSERT_EQ(pieces[7].tile, 3u);
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        WriteFile(path, c.bytes);
        EXPECT_TRUE(telvtest::Raises([&] { Read(path); },
                                     {telvtest::ExKind::Generic, "Error while reading data (" + c.missing + ")",
                                      "CImageFormatJasper::ReadImage"}));
        // Both loaders have to give the same reason, each inside its own sentence; only this one
        // names the path.
        EXPECT_TRUE(telvtest::Raises([&] { viaFreeImage(path); },
                                     {telvtest::ExKind::Io, "Could not load image: '" + path +
                                                                "'. Possible data corruption. (" + c.missing + ")"}));
    }
}
