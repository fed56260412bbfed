// The PxM family: header reading, the P5 scaling, the written bytes, and
// agreement with ImageMagick in both directions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageFormatPxm.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

namespace pxmtest {

using namespace TELV;
using formattest::Bytes;
using formattest::CountDifferences;
using formattest::Make;
using formattest::SetU;
using formattest::U;
using telvtest::ReadFile;
using telvtest::RunCommand;
using telvtest::ShellQuote;
using telvtest::TempDir;
using telvtest::WriteFile;

namespace {

// Both helpers are bound to the PxM format class here, so the tests can compare whole files as
// strings in memory, without touching the disk.
const auto ToBytes = &formattest::ToBytes<CImageFormatPxm>;
const auto FromBytes = &formattest::FromBytes<CImageFormatPxm>;

}  // namespace

// Samples are multiplied by 255 / maxval, or by 65535 / maxval when maxval is above 255, and
// truncated. With maxval 100 the factor is 2.55: 1 becomes 2 and 2 becomes 5.
TEST(Pxm, BinaryGreyMapScaling) {
    struct Case {
        int maxval;
        std::string samples;  // as stored (two bytes each above 255)
        // Follows from maxval alone: up to 255 a sample is one byte and the image has 8 bits,
        // above that two bytes and 16 bits.
        const IImage::CType* type;
        std::uint32_t expected[3];
    } cases[] = {
        {255, Bytes({0, 7, 255}), &IMAGE_GREY_8, {0, 7, 255}},
        {100, Bytes({1, 2, 100}), &IMAGE_GREY_8, {2, 5, 255}},
        {1, Bytes({0, 1, 1}), &IMAGE_GREY_8, {0, 255, 255}},
        {1023, Bytes({0, 0, 1, 0, 0xFF, 0x03}), &IMAGE_GREY_16, {0, 64, 65535}},
        // The factor is a single-precision number: the top sample misses 65535.
        {4095, Bytes({0, 0, 1, 0, 0xFF, 0x0F}), &IMAGE_GREY_16, {0, 16, 65534}},
        {65535, Bytes({0x34, 0x12, 0, 0, 0xFF, 0xFF}), &IMAGE_GREY_16, {0x1234, 0, 65535}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxval);
        // One newline ends the header and the samples start at the very next byte. Two-byte
        // samples have the low byte first: FF 03 is 1023.
        auto img = FromBytes("P5\n3 1\n" + std::to_string(c.maxval) + "\n" + c.samples);
        EXPECT_EQ(img->Type(), *c.type);
        EXPECT_EQ(img->Size(), CSize(3, 1));
        for (int x = 0; x < 3; ++x) EXPECT_EQ(U(*img, 0, x, 0), c.expected[x]) << x;
    }
}

// The numbers come in as written, even where maxval is below the full range: 15 of 15 stays 15 and
// does not become 255. Maxval still chooses the width, so 1000 gives a 16-bit image.
TEST(Pxm, AsciiMapsAreNotScaled) {
    auto grey = FromBytes("P2\n# a comment\n3 2\n15\n0 1 15\n7\n8 9\n");
    EXPECT_EQ(grey->Type(), IMAGE_GREY_8);
    const std::uint32_t want[] = {0, 1, 15, 7, 8, 9};
    // The second row of the image is spread over two text lines, 7 and then 8 9, so line ends in
    // the data carry no meaning.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(U(*grey, 0, i % 3, i / 3), want[i]);
    auto wide = FromBytes("P2\n2 1\n1000\n999 1000\n");
    EXPECT_EQ(wide->Type(), IMAGE_GREY_16);
    EXPECT_EQ(U(*wide, 0, 1, 0), 1000u);
    // P1 has no maxval line; the pixels follow the size directly.
    auto bits = FromBytes("P1\n3 1\n1 0 1\n");
    EXPECT_EQ(bits->Type(), IMAGE_BINARY_FG);
    EXPECT_EQ(U(*bits, 0, 0, 0), 1u);
    EXPECT_EQ(U(*bits, 0, 1, 0), 0u);
}

// A and B as the first two pixels show that the data starts right behind the header, whatever
// blank lines, comments or tabs came before. One byte too many or too few taken by the header
// would shift them.
TEST(Pxm, HeaderLines) {
    struct Case {
        const char* name;
        std::string bytes;
        int w, h;
    } cases[] = {
        {"plain", "P5\n2 1\n255\nAB", 2, 1},
        {"comments", "P5\n# after magic\n2 1\n   # indented comment\n255\nAB", 2, 1},
        {"empty lines and CR", "\n  \r\nP5\r\n\t2\t 1\r\n255\nAB", 2, 1},
        {"magic line rest ignored", "P5 7 7 7\n2 1\n255\nAB", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = FromBytes(c.bytes);
        EXPECT_EQ(img->Size(), CSize(c.w, c.h));
        EXPECT_EQ(U(*img, 0, 0, 0), static_cast<std::uint32_t>('A'));
        EXPECT_EQ(U(*img, 0, 1, 0), static_cast<std::uint32_t>('B'));
    }
    struct Bad {
        const char* name;
        std::string bytes;
    } unrecognised[] = {{"no P", "X5\n1 1\n255\nA"}, {"digit 7", "P7\n1 1\n255\nA"}, {"empty", ""},
                        {"only comments", "# x\n"}, {"P8", "P8"}};
    for (const Bad& b : unrecognised) {
        SCOPED_TRACE(b.name);
        std::stringstream s(b.bytes);
        // An unknown magic does not make the constructor throw. It leaves an object whose
        // IsValidType is false, and only the attempt to get an image from it fails.
        CImageFormatPxm f(s, CFileFormat::STREAM_IN);
        EXPECT_FALSE(f.IsValidType());
        EXPECT_TRUE(s.good());  // error flags cleared
        // The two ways to get an image fail with different messages. The blank at the end of this
        // one is part of the text compared.
        EXPECT_TELV_THROW(f.Image(), Generic, "Unknown/unsupported PGM type id='0'! ");
        CImage img(IMAGE_GREY_8, CSize(1, 1));
        EXPECT_TELV_THROW(f.GetImage(img), Generic, "Could not determine image type!");
    }
    // Unlike an unknown magic, a bad size is refused in the constructor. In the second header the
    // height is missing: the 255 on the next line is not taken for it.
    for (const char* bytes : {"P5\n0 1\n255\n", "P5\n3\n255\n", "P5\n-4 2\n255\n", "P4\n5 -1\n"}) {
        std::stringstream s(bytes);
        EXPECT_TELV_THROW(CImageFormatPxm(s, CFileFormat::STREAM_IN), Generic, "Invalid image size in header!");
    }
    // The P5 scale factor divides by maxval, so 0 or less has to be stopped before any sample is
    // read. The error is of kind Io here, while a bad size gives Generic.
    for (const char* bytes : {"P5\n2 2\n0\nABCD", "P5\n2 2\n-3\nABCD"}) {
        std::stringstream s(bytes);
        EXPECT_TELV_THROW(CImageFormatPxm(s, CFileFormat::STREAM_IN), Io, "Invalid maximum value in header!");
    }
    // Maps that are not scaled read whatever their maxval says.
    EXPECT_EQ(U(*FromBytes("P2\n2 1\n0\n3 4\n"), 0, 1, 0), 4u);
    EXPECT_EQ(U(*FromBytes("P6\n1 1\n0\nabc"), 2, 0, 0), static_cast<std::uint32_t>('c'));
}

// IsValidType only says that the magic is known. A P6 file with 16-bit samples and an ASCII P3
// file both pass it and are refused when the image is asked for.
TEST(Pxm, TypesAndRefusals) {
    std::stringstream deep("P6\n1 1\n65535\nabcdef");
    CImageFormatPxm six(deep, CFileFormat::STREAM_IN);
    EXPECT_TRUE(six.IsValidType());
    EXPECT_TELV_THROW(six.Image(), Generic, "Types do not match!");
    std::stringstream ascii("P3\n1 1\n255\n1 2 3\n");
    CImageFormatPxm three(ascii, CFileFormat::STREAM_IN);
    EXPECT_TRUE(three.IsValidType());
    EXPECT_TELV_THROW(three.Image(), Generic, "Not yet implemented!");
    std::stringstream grey("P5\n2 1\n255\nAB");
    CImageFormatPxm five(grey, CFileFormat::STREAM_IN);
    CImage wrong(IMAGE_GREY_16, CSize(2, 1));
    // GetImage fills an image of the caller's and does not convert: an 8-bit file does not go into
    // a 16-bit image, even though the sizes agree.
    EXPECT_TELV_THROW(five.GetImage(wrong), Generic, "Types do not match!");
    CImage d(IMAGE_GREY_D, CSize(2, 2));
    std::stringstream out;
    CImageFormatPxm w(out, CFileFormat::STREAM_OUT);
    EXPECT_TELV_THROW(w.PutImage(d), Generic, "The image type is not supported by this format!");
    // The type is checked before the header is written, so a refused image leaves no partial
    // output behind.
    EXPECT_EQ(out.str(), "");
}

// The size in the header is held against the data that is there. P4 at 10 x 3 needs 2 bytes a row,
// 6 in all, and has 4; P6 at 2 x 2 needs 12 and has 9. A size of 100000 x 100000 gives a count
// beyond 32 bits and must end in the same error.
TEST(Pxm, ShortData) {
    struct Case {
        std::string bytes;
        telvtest::ExKind kind;
        const char* what;
    } cases[] = {
        {"P4\n10 3\n" + Bytes({1, 2, 3, 4}), telvtest::ExKind::Io,
         "The image size in the header exceeds the data in the file!"},
        {"P5\n4 4\n255\nabc", telvtest::ExKind::Io, "The image size in the header exceeds the data in the file!"},
        {"P5\n100000 100000\n255\nabc", telvtest::ExKind::Io, "The image size in the header exceeds the data in the file!"},
        {"P6\n2 2\n255\n123456789", telvtest::ExKind::Io, "The image size in the header exceeds the data in the file!"},
        // P3 data is never read, also when the header claims far more than the file holds.
        {"P3\n30000 20000\n255\n1 2 3\n", telvtest::ExKind::Generic, "Not yet implemented!"},
        {"P2\n3 2\n255\n1 2 3 4 x 6\n", telvtest::ExKind::Io, "Read failed!"},
    };
    for (const Case& c : cases) {
        std::stringstream s(c.bytes);
        // Built outside the checked call, since the header alone is valid in all these cases; the
        // error has to come from reading the pixels.
        CImageFormatPxm f(s, CFileFormat::STREAM_IN);
        // The delete frees the image in case a read succeeds against expectation.
        EXPECT_TRUE(telvtest::Raises([&] { delete f.Image(); }, {c.kind, c.what})) << c.bytes;
    }
}

TEST(Pxm, WrittenBytes) {
    // P4: width 10 gives two bytes per row, the spare bits 0.
    CImage bits(IMAGE_BINARY_FG, CSize(10, 2));
    // Clears all pixels first, because only three are set below and the written bytes are compared
    // in full.
    std::memset(bits.Buffer().Ptr(), 0, bits.Buffer().Size());
    SetU(bits, 0, 0, 0, 0, 1);
    SetU(bits, 0, 9, 0, 0, 1);
    SetU(bits, 0, 8, 1, 0, 255);  // not zero: a set bit
    // The leftmost pixel is the highest bit. Pixel 0 gives 80 in the first byte of row 0, pixel 9
    // gives 40 in the second; in row 1 pixel 8 is the top bit of the second byte, 80.
    EXPECT_EQ(ToBytes(bits), "P4\n10 2\n" + Bytes({0x80, 0x40, 0x00, 0x80}));
    // Spare bits are ignored when read.
    auto back = FromBytes("P4\n10 2\n" + Bytes({0x80, 0x7F, 0x00, 0x80}));
    // In row 0 the second byte is 7F: its top bit, pixel 8, is clear, the next one, pixel 9, is
    // set, and the six below lie beyond the width of 10.
    EXPECT_EQ(U(*back, 0, 9, 0), 1u);
    EXPECT_EQ(U(*back, 0, 8, 1), 1u);
    EXPECT_EQ(U(*back, 0, 7, 1), 0u);

    CImage inverse(IMAGE_BINARY_BG, CSize(3, 1));
    // A pixel takes one byte in memory. Three non-zero pixels give the bits 111 and five spare
    // zeros, E0, so this type is written with the same sense as the other binary type and not
    // inverted.
    std::memset(inverse.Buffer().Ptr(), 1, 3);
    EXPECT_EQ(ToBytes(inverse), "P4\n3 1\n" + Bytes({0xE0}));

    CImage wide(IMAGE_GREY_16, CSize(2, 1));
    SetU(wide, 0, 0, 0, 0, 0x1234);
    SetU(wide, 0, 1, 0, 0, 0xABCD);
    EXPECT_EQ(ToBytes(wide), "P5\n2 1\n65535\n" + Bytes({0x34, 0x12, 0xCD, 0xAB}));  // little-endian

    CImage colour(IMAGE_RGB_8, CSize(2, 1));
    // In memory the channels are separate planes, in the file they alternate pixel by pixel: 0,
    // 10, 20 for the first pixel, then 1, 11, 21.
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < 2; ++x) SetU(colour, k, x, 0, 0, static_cast<std::uint32_t>(10 * k + x));
    EXPECT_EQ(ToBytes(colour), "P6\n2 1\n255\n" + Bytes({0, 10, 20, 1, 11, 21}));

    // A volume is refused before anything is written, unless the caller
    // asks for its first slice.
    auto volume = Make(IMAGE_GREY_8, CSize(3, 2, 4), 3);
    {
        std::stringstream s;
        CImageFormatPxm f(s, CFileFormat::STREAM_OUT);
        EXPECT_TELV_THROW(f.PutImage(*volume), Generic, "The selected file format cannot store 3D images.");
        EXPECT_EQ(s.str(), "");
    }
    // CanSave has to agree with PutImage, which has just refused the same volume.
    EXPECT_FALSE(CImageFormatPxm::CanSave(*volume));
    std::stringstream firstOnly;
    {
        CImageFormatPxm f(firstOnly, CFileFormat::STREAM_OUT);
        // Must be set before PutImage, which otherwise refuses the volume as above.
        f.SetFirstSliceOnly(true);
        f.PutImage(*volume);
    }
    const std::string v = firstOnly.str();
    // Just one slice of 3 x 2 bytes follows the header, though the volume has four.
    EXPECT_EQ(v.size(), std::string("P5\n3 2\n255\n").size() + 6);
    auto first = FromBytes(v);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(U(*first, 0, x, y), U(*volume, 0, x, y, 0));
}

TEST(Pxm, RoundTrips) {
    TempDir dir;
    struct Case {
        const IImage::CType* type;
        const IImage::CType* back;
        const char* ext;
    } cases[] = {{&IMAGE_BINARY_FG, &IMAGE_BINARY_FG, "pbm"},
                 {&IMAGE_GREY_8, &IMAGE_GREY_8, "pgm"},
                 {&IMAGE_GREY_16, &IMAGE_GREY_16, "pgm"},
                 {&IMAGE_RGB_8, &IMAGE_RGB_8, "ppm"}};
    // A width of 13 is no multiple of 8, so the rows of the P4 file end in three spare bits that
    // must not come back as pixels.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->ToString());
        auto img = Make(*c.type, CSize(13, 7), 21);
        const std::string f = dir.File(std::string("r.") + c.ext);
        {
            // The inner block destroys the writer before the same file is opened for reading, so
            // nothing can still be waiting in its buffers.
            CImageFormatPxm out(f.c_str(), 2, false);
            out.PutImage(*img);
        }
        CImageFormatPxm in(f.c_str(), 1, false);
        ASSERT_TRUE(in.IsValidType());
        std::unique_ptr<CImage> back(in.Image());
        EXPECT_EQ(back->Type(), *c.back);
        EXPECT_EQ(CountDifferences(*img, *back), 0);
    }
}

TEST(Pxm, ImageMagickReadsOurFiles) {
    TELV_REQUIRE_PROGRAM("convert");
    TempDir dir;
    struct Case {
        const IImage::CType* type;
        const char* ext;
        const char* raw;  // ImageMagick's raw output format
    } cases[] = {{&IMAGE_GREY_8, "pgm", "gray"}, {&IMAGE_RGB_8, "ppm", "rgb"}, {&IMAGE_BINARY_FG, "pbm", "gray"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        auto img = Make(*c.type, CSize(11, 6), 8);
        const std::string f = dir.File(std::string("o.") + c.ext);
        CImageIO::Save(f.c_str(), *img);
        const auto r = RunCommand("convert " + ShellQuote(f) + " -depth 8 " + c.raw + ":" + ShellQuote(dir.File("o.raw")));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string raw = ReadFile(dir.File("o.raw"));
        const int channels = c.type->ColorChannels();
        // Has to hold before the loops below, which index into the raw data without further
        // checks.
        ASSERT_EQ(raw.size(), static_cast<size_t>(11 * 6 * channels));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 11; ++x)
                for (int k = 0; k < channels; ++k) {
                    std::uint32_t want = U(*img, k, x, y);
                    if (*c.type == IMAGE_BINARY_FG) want = want ? 0 : 255;  // a set bit is black
                    // The raw data alternates channels pixel by pixel. The cast matters where char
                    // is signed: a byte of 200 would otherwise compare as -56.
                    EXPECT_EQ(static_cast<unsigned char>(raw[(y * 11 + x) * channels + k]), want) << x << "," << y;
                }
    }
}

TEST(Pxm, WeReadImageMagickFiles) {
    TELV_REQUIRE_PROGRAM("convert");
    TempDir dir;
    std::string grey;
    // The values go up in steps of 6 to 39 * 6 = 234, so none wraps round. None lies right at the
    // 50% threshold either: 126 is clearly dark and 132 clearly light, whatever way the limit is
    // rounded.
    for (int i = 0; i < 8 * 5; ++i) grey.push_back(static_cast<char>(i * 6));
    WriteFile(dir.File("g.raw"), grey);
    std::string rgb;
    // The largest value is 119 * 2 + 1 = 239, so each of the 120 bytes is different and a swapped
    // channel or pixel shows up.
    for (int i = 0; i < 8 * 5 * 3; ++i) rgb.push_back(static_cast<char>(i * 2 + 1));
    WriteFile(dir.File("c.raw"), rgb);
    const std::string g = ShellQuote(dir.File("g.raw")), c = ShellQuote(dir.File("c.raw"));
    // Each command lacks its output file, which the loop appends. The option "-compress none"
    // makes ImageMagick write the ASCII forms P2 and P1 in place of P5 and P4.
    struct Case {
        const char* file;
        std::string command;
        const IImage::CType* type;
    } cases[] = {
        {"p5.pgm", "convert -size 8x5 -depth 8 gray:" + g, &IMAGE_GREY_8},
        {"p2.pgm", "convert -size 8x5 -depth 8 gray:" + g + " -compress none", &IMAGE_GREY_8},
        {"p6.ppm", "convert -size 8x5 -depth 8 rgb:" + c, &IMAGE_RGB_8},
        {"p4.pbm", "convert -size 8x5 -depth 8 gray:" + g + " -threshold 50%", &IMAGE_BINARY_FG},
        {"p1.pbm", "convert -size 8x5 -depth 8 gray:" + g + " -threshold 50% -compress none", &IMAGE_BINARY_FG},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        const std::string f = dir.File(k.file);
        const auto r = RunCommand(k.command + " " + ShellQuote(f));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::unique_ptr<CImage> img(CImageIO::Load(f.c_str()));
        ASSERT_EQ(img->Type(), *k.type);
        ASSERT_EQ(img->Size(), CSize(8, 5));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 8; ++x) {
                // Index of the pixel in the raw input, rows top down; for RGB it is multiplied by
                // 3, as the channels of a pixel stand together there.
                const int i = y * 8 + x;
                if (*k.type == IMAGE_RGB_8) {
                    for (int ch = 0; ch < 3; ++ch)
                        EXPECT_EQ(U(*img, ch, x, y), static_cast<unsigned char>(rgb[i * 3 + ch]));
                } else if (*k.type == IMAGE_BINARY_FG) {
                    // Black (dark) pixels are set bits.
                    EXPECT_EQ(U(*img, 0, x, y), static_cast<unsigned char>(grey[i]) < 128 ? 1u : 0u) << i;
                } else {
                    EXPECT_EQ(U(*img, 0, x, y), static_cast<unsigned char>(grey[i]));
                }
            }
    }
}

// Netpbm stores 16-bit samples most significant byte first, this format
// least significant first: an ImageMagick file reads byte-swapped, and ours
// reads byte-swapped in ImageMagick.
TEST(Pxm, SixteenBitSamplesAreLittleEndian) {
    TELV_REQUIRE_PROGRAM("convert");
    TempDir dir;
    const std::string raw = Bytes({0x12, 0x34, 0x00, 0xFF, 0xAB, 0x01});  // big-endian samples
    WriteFile(dir.File("w.raw"), raw);
    const auto r = RunCommand("convert -endian MSB -size 3x1 -depth 16 gray:" + ShellQuote(dir.File("w.raw")) + " " +
                              ShellQuote(dir.File("w.pgm")));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::unique_ptr<CImage> img(CImageIO::Load(dir.File("w.pgm").c_str()));
    // The two-byte reading depends on a 16-bit maxval. At 65535 the scale factor is 1, so the
    // values below show the swapped bytes and nothing else.
    ASSERT_EQ(img->Type(), IMAGE_GREY_16);
    // The file holds 12 34 and the first byte is taken as the low one, which gives 0x3412.
    EXPECT_EQ(U(*img, 0, 0, 0), 0x3412u);
    EXPECT_EQ(U(*img, 0, 1, 0), 0xFF00u);
    EXPECT_EQ(U(*img, 0, 2, 0), 0x01ABu);
    // Writing puts the low byte first again, so 0x3412 goes out as 12 34. The two swaps cancel,
    // and the saved file has the sample bytes of the one that was loaded.
    CImageIO::Save(dir.File("ours.pgm").c_str(), *img);
    const auto back = RunCommand("convert " + ShellQuote(dir.File("ours.pgm")) + " -endian MSB -depth 16 gray:" +
                                 ShellQuote(dir.File("back.raw")));
    ASSERT_EQ(back.exitCode, 0) << back.output;
    // ImageMagick takes our bytes most significant first again: the values it
    // sees are the ones it wrote.
    EXPECT_EQ(ReadFile(dir.File("back.raw")), raw);
}

}  // namespace pxmtest
