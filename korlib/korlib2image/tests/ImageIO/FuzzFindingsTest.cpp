// Files the fuzzers found, kept as cases: each must be refused from its
// headers with the loader's exception, before a reader allocates what the
// file announces. (The same files, or the ones they were cut from, are in
// the fuzz targets' seed folders.)
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include <FreeImage.h>
#include <tiffio.h>

#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/KillMidWrite.h"
#include "../FormatTestUtil.h"
#include "../LoadInChild.h"
#include "FreeImageSaved.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace {

// The text of the library's exception that loading the file raises inside a
// child process whose address space is limited to 1 GiB (no limit with
// limitMemory false), "loaded", or how the child ended.
std::string LoadInSmallProcess(const std::string& path, bool limitMemory = true) {
    const std::string report = formattest::LoadInChild(path, 0, limitMemory);
    return report.rfind("loaded ", 0) == 0 ? "loaded" : report;
}

// As LoadInSmallProcess without the memory limit, with a deadline: a load
// that has not ended after 5 s is ended by SIGALRM ("... (signal 14)"). A
// loaded image reports "loaded W x H".
std::string LoadWithDeadline(const std::string& path) { return formattest::LoadInChild(path, 5, false); }

// A PNG-style chunk: big-endian length, type, data, CRC of type and data.
std::string Chunk(const char* type, const std::string& data, bool rightCrc = true) {
    auto put32 = [](std::string& s, std::uint32_t v) {
        for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    };
    const std::string typed = std::string(type, 4) + data;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : typed) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    std::string c;
    put32(c, static_cast<std::uint32_t>(data.size()));
    c += typed;
    put32(c, rightCrc ? ~crc : 0);
    return c;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

TEST(FuzzFindings, CutHeadersThatAnnounceHugeImagesAreRefused) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    struct Case {
        const char* name;
        std::string bytes;
    };
    // FreeImage's DDS reader takes a header cut short as it comes and
    // allocates the 65535 x 65535 pixels it announces, whatever the name.
    const std::string dds = std::string("DDS |\0\0\0\x0f\x10\0\0\xff\xff\0\0\xff\xff\0\0\xfc\xff\x03\0", 24) +
                            std::string(52, '\0') + std::string(" \0\0\0A\0\0\0\0\0\0\0", 12);
    // An icon directory of 256 entries in a file of 356 bytes: the reader
    // reads the whole directory, and the entries past the end of the file
    // send it to image headers that are not there.
    const std::string ico = FromHex(
        "0000010000011500fefeffb0fce800ff010044000000010101017fff00000001017fff004f445900009a4c2300560031"
        "3043004578002f06b032840c4ae4834040001400fe000400010000000200000000010300010000000400000001010300"
        "0100000003000000020103000100000000000000003d0103000100000002000000530103000100000001000000bc0201"
        "002f0000002e0100006a01000048000000010000004800000001000000506167652035000054454c5651584651414141"
        "486963323731713757524742670000007002000028010300010000000200000029010300020001070000010000003d01"
        "030001000101fffffff70404000000020000005301030001000000010000000000000048000000010000004800000001"
        "00000050616765445900009a4c2300560031304300457800006300000001fefeffb0fc01ffe800000044000001010101"
        "7fff00000001017fff004f4459e1000c00000000");
    const Case cases[] = {{"cut.png", dds}, {"cut.dds", dds}, {"short.ico", ico}};
    telvtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        telvtest::WriteFile(path, c.bytes);
        ASSERT_TRUE(CImageIo2::CanLoad(path.c_str()));
        EXPECT_EQ(LoadInSmallProcess(path), "The image size in the header exceeds the data in the file!");
    }
}

// FreeImage's TIFF reader aborts the whole process on pages whose samples
// have fewer than 8 bits and lie in separate planes, and on grey pixels of
// several 1-bit samples: such files are refused before it sees them, on
// whichever page the layout stands. Neighbouring layouts that it reads
// still load.
TEST(FuzzFindings, TiffLayoutsThatAbortFreeImageAreRefusedBeforeIt) {
    struct Page {
        std::uint16_t bits, samples, planar;
        int photometric;  // -1: no tag
    };
    const std::string separate = "samples of fewer than 8 bits in separate planes";
    const std::string oneBit = "grey pixels of several 1-bit samples";
    struct Case {
        const char* name;
        std::vector<Page> pages;
        int badPage;  // 0: the file loads
        std::string layout;
    } cases[] = {
        {"bits1-separate.tif", {{1, 1, PLANARCONFIG_SEPARATE, PHOTOMETRIC_MINISBLACK}}, 1, separate},
        {"bits4-separate.tif", {{4, 2, PLANARCONFIG_SEPARATE, PHOTOMETRIC_MINISBLACK}}, 1, separate},
        {"second-page.tif",
         {{1, 1, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISBLACK}, {1, 1, PLANARCONFIG_SEPARATE, PHOTOMETRIC_MINISBLACK}},
         2,
         separate},
        {"bits1x8-grey.tif", {{1, 8, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISWHITE}}, 1, oneBit},
        {"bits1x16-untagged.tif", {{1, 16, PLANARCONFIG_CONTIG, -1}}, 1, oneBit},
        {"bits1-contig.tif",
         {{1, 1, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISBLACK}, {1, 1, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISBLACK}},
         0,
         ""},
        {"bits8-separate.tif", {{8, 1, PLANARCONFIG_SEPARATE, PHOTOMETRIC_MINISBLACK}}, 0, ""},
        {"bits4x2-grey.tif", {{4, 2, PLANARCONFIG_CONTIG, PHOTOMETRIC_MINISBLACK}}, 0, ""},
    };
    telvtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        for (size_t p = 0; p < c.pages.size(); ++p) {
            const Page& page = c.pages[p];
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 3u);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bits);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.samples);
            if (page.samples > 1) {
                std::vector<std::uint16_t> extra(page.samples - 1u, EXTRASAMPLE_UNSPECIFIED);
                TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra.size()), extra.data());
            }
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, page.planar);
            if (page.photometric >= 0) TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric);
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 3u);
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(p), static_cast<std::uint16_t>(c.pages.size()));
            unsigned char row[16] = {0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a,
                                     0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a};
            const std::uint16_t planes = page.planar == PLANARCONFIG_SEPARATE ? page.samples : 1;
            for (std::uint16_t s = 0; s < planes; ++s)
                for (std::uint32_t y = 0; y < 3; ++y) ASSERT_EQ(TIFFWriteScanline(tif, row, y, s), 1);
            ASSERT_TRUE(TIFFWriteDirectory(tif));
        }
        TIFFClose(tif);
        const std::string expected = c.badPage == 0 ? "loaded"
                                                    : "The TIFF file '" + path + "' cannot be read: page " +
                                                          std::to_string(c.badPage) + " holds " + c.layout + "!";
        EXPECT_EQ(LoadInSmallProcess(path, false), expected);
    }
}

// FreeImage's icon reader writes past its row buffers for a bitmap of more
// than 8 bits per pixel other than 16, 24 or 32, and reads those of fewer
// other than 1 and 4 into a bitmap of 8: such icons are refused before it
// reads them. Icons of the usual bit counts, 4 and 16 among them, are read.
TEST(FuzzFindings, IconsOfBitCountsTheReaderOverrunsAreRefused) {
    // One 8 x 8 entry: bitmap header, palette (up to 8 bits), XOR and AND masks.
    auto icon = [](std::uint16_t bits) {
        auto put16 = [](std::string& s, std::uint32_t v) {
            s.push_back(static_cast<char>(v & 0xFF));
            s.push_back(static_cast<char>(v >> 8 & 0xFF));
        };
        auto put32 = [&](std::string& s, std::uint32_t v) {
            put16(s, v & 0xFFFF);
            put16(s, v >> 16);
        };
        const std::uint32_t colours = bits >= 1 && bits <= 8 ? 1u << bits : 0u;
        const std::uint32_t xorBytes = (8u * bits + 31) / 32 * 4 * 8, andBytes = 4 * 8;
        std::string image;
        put32(image, 40);
        put32(image, 8);
        put32(image, 16);  // both masks
        put16(image, 1);
        put16(image, bits);
        put32(image, 0);
        put32(image, xorBytes + andBytes);
        for (int i = 0; i < 4; ++i) put32(image, 0);
        image += std::string(colours * 4, '\x40') + std::string(xorBytes + andBytes, '\0');
        std::string file;
        put16(file, 0);
        put16(file, 1);
        put16(file, 1);
        file += std::string("\x08\x08\x00\x00", 4);
        put16(file, 1);
        put16(file, bits);
        put32(file, static_cast<std::uint32_t>(image.size()));
        put32(file, 22);
        return file + image;
    };
    telvtest::TempDir dir;
    for (const std::uint16_t bits : {12, 38, 40, 64, 0, 2, 3, 5, 15, 17, 1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const std::string path = dir.File("bits" + std::to_string(bits) + ".ico");
        telvtest::WriteFile(path, icon(bits));
        const bool refused = bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32;
        // (The reader makes a bitmap of 4-bit grey indices and of 16-bit
        // colour of those, which are no pixel type of the loader's.)
        const bool read = bits == 4 || bits == 16;
        EXPECT_EQ(LoadInSmallProcess(path, false),
                  refused ? "Could not load image: '" + path +
                                "'. Possible data corruption. (the bit count of an icon's bitmap is none of 1, 4, 8, "
                                "16, 24 and 32)"
                  : read  ? std::string("The given colordepth is not supported.")
                          : std::string("loaded"));
    }
}

// FreeImage's MNG and JNG reader walks the chunks until a closing one and
// never looks for the end of the file: past the last chunk it takes a
// zero-length chunk with a CRC of 0 (and no chunk with data before it) again
// and again and the load never returns, whatever the file is called. Files
// without their header chunk first, with a chunk past the end or without a
// closing chunk are refused from their chunks before the reader sees them,
// as are chunks whose fields it would read past their data; sound MNG and
// JNG files load.
TEST(FuzzFindings, MngAndJngFilesTheReaderNeverFinishesAreRefused) {
    const std::string mng("\x8aMNG\r\n\x1a\n", 8), jng("\x8bJNG\r\n\x1a\n", 8);
    std::string fuzzed = mng + std::string(41, '\0');
    fuzzed.replace(12, 3, "\xff\x3b\x71");
    // MHDR: frame 2 x 2, 1 tick a second, the rest 0.
    const std::string mhdr = Chunk("MHDR", std::string("\0\0\0\x02\0\0\0\x02\0\0\0\x01", 12) + std::string(16, '\0'));
    // A 2 x 2 grey PNG's chunks: rows "0 10 20", "0 30 40" stored (deflate
    // level 0).
    const std::string raw("\0\x0a\x14\0\x1e\x28", 6);
    std::uint32_t a = 1, b = 0;
    for (const char ch : raw) {
        a = (a + static_cast<unsigned char>(ch)) % 65521;
        b = (b + a) % 65521;
    }
    const std::uint32_t adler = b << 16 | a;
    std::string zlib = std::string("\x78\x01\x01\x06\x00\xf9\xff", 7) + raw;
    for (int i = 3; i >= 0; --i) zlib.push_back(static_cast<char>(adler >> (8 * i) & 0xFF));
    const std::string png = Chunk("IHDR", std::string("\0\0\0\x02\0\0\0\x02\x08\0\0\0\0", 13)) +
                            Chunk("IDAT", zlib) + Chunk("IEND", "");
    const std::string mend = Chunk("MEND", "");

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case refused[] = {
        {"zeros.png", mng + std::string(12, '\0')},
        {"zeros.tif", mng + std::string(12, '\0')},
        {"zeros.mng", mng + std::string(12, '\0')},
        {"zeros.jng", jng + std::string(12, '\0')},
        {"jzeros.png", jng + std::string(12, '\0')},
        {"fuzzed.mng", fuzzed},
        {"zero-header.mng", mng + Chunk("MHDR", "", false) + Chunk("TERM", "", false)},
        {"signature.mng", mng},
        {"no-header.mng", mng + mend},
        {"jng-header-mng.mng", mng + Chunk("JHDR", std::string(16, '\x01'))},
        // A sound header, then a chunk and the end of the file.
        {"unclosed.mng", mng + mhdr + Chunk("TERM", "")},
        {"cut-head.mng", mng + mhdr + std::string("\0\0\0", 3)},
        {"unclosed.jng", jng + Chunk("JHDR", std::string("\0\0\0\x02\0\0\0\x02\x08\x08\x08\0\0\0\0\0", 16)) +
                             Chunk("JSEP", "")},
        // Fields the reader takes whatever the chunk's length.
        {"short-phys.mng", mng + mhdr + Chunk("abcd", "x") + Chunk("pHYs", "") + mend},
        {"short-bkgd.mng", mng + mhdr + Chunk("bKGD", std::string("\0\x01", 2)) + mend},
        {"text-without-nul.mng", mng + mhdr + Chunk("tEXt", "Title") + mend},
    };
    telvtest::TempDir dir;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        telvtest::WriteFile(path, c.bytes);
        ASSERT_TRUE(CImageIo2::CanLoad(path.c_str()));
        EXPECT_EQ(LoadWithDeadline(path), "Could not load image: '" + path + "'. Possible data corruption.");
    }
    // A chunk that runs past the end of the file is refused for its size.
    const std::string past = dir.File("past.mng");
    telvtest::WriteFile(past, mng + mhdr + Chunk("IDAT", std::string(64, 'x')).substr(0, 40));
    EXPECT_EQ(LoadWithDeadline(past), "The image size in the header exceeds the data in the file!");

    // Sound files: an MNG of one embedded PNG (with the chunks the reader
    // reads fields of), and a JNG as the library writes it.
    const std::string sound = dir.File("sound.mng");
    telvtest::WriteFile(sound, mng + mhdr + Chunk("pHYs", std::string("\0\0\x0b\x13\0\0\x0b\x13\x01", 9)) +
                                   Chunk("tEXt", std::string("Title\0two", 9)) + png + mend);
    EXPECT_EQ(LoadWithDeadline(sound), "loaded 2 x 2");
    CImage grey(IMAGE_GREY_8, CSize(5, 3));
    for (int i = 0; i < 15; ++i) grey.Buffer().Ptr()[i] = static_cast<unsigned char>(i * 16);
    const std::string written = dir.File("written.jng");
    CImageIo2::Save(written.c_str(), grey);
    EXPECT_EQ(LoadWithDeadline(written), "loaded 5 x 3");
}

namespace {

std::string Be(std::uint64_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return s;
}

// A Photoshop file of one 8-bit grey channel of 5 x 3 pixels: run-length
// rows of one literal packet each (unless the rows are given), the image
// resources as given.
std::string Psd(const std::string& resources, std::uint32_t channels = 1, std::uint32_t height = 3,
                const std::string& rows = "") {
    std::string f = "8BPS" + Be(1, 2) + std::string(6, '\0') + Be(channels, 2) + Be(height, 4) + Be(5, 4) + Be(8, 2) +
                    Be(1, 2);
    f += Be(0, 4);                                     // colour mode data
    f += Be(resources.size(), 4) + resources;          // image resources
    f += Be(0, 4);                                     // layer and mask information
    f += Be(1, 2);                                     // run-length rows
    if (!rows.empty()) return f + rows;
    for (int r = 0; r < 3; ++r) f += Be(6, 2);
    for (int r = 0; r < 3; ++r) f += std::string("\x04", 1) + std::string(5, static_cast<char>(40 * r + 10));
    return f;
}

// An image resource: "8BIM", its id, an empty name and the data (padded to
// an even length).
std::string Resource(std::uint32_t id, const std::string& data, std::uint32_t size = ~0u) {
    return "8BIM" + Be(id, 2) + std::string(2, '\0') + Be(size == ~0u ? data.size() : size, 4) + data +
           (data.size() % 2 ? std::string(1, '\0') : "");
}

// A raw thumbnail of w x h pixels of 24 bits in rows of rowBytes, holding
// `stored` bytes of rows.
std::string Thumbnail(std::uint32_t w, std::uint32_t h, std::uint32_t rowBytes, std::uint32_t stored) {
    return Be(0, 4) + Be(w, 4) + Be(h, 4) + Be(rowBytes, 4) + Be(rowBytes * h, 4) + Be(rowBytes * h, 4) + Be(24, 2) +
           Be(1, 2) + std::string(stored, '\x55');
}

// A Sun raster header: w x h pixels of the depth, standard type, the colour
// map's type and length.
std::string Ras(std::uint32_t w, std::uint32_t h, std::uint32_t depth, std::uint32_t mapType, std::uint32_t mapLength) {
    return Be(0x59A66A95u, 4) + Be(w, 4) + Be(h, 4) + Be(depth, 4) + Be(0, 4) + Be(1, 4) + Be(mapType, 4) +
           Be(mapLength, 4);
}

// A version 2 PICT of one DirectBits map of 5 x 3 pixels of 32 bits in 3
// planes, with the rows as given (each: its length byte and packets) or
// one literal packet of the 15 plane bytes a row.
std::string Pict(const std::string& rows = "") {
    std::string f = std::string(512, '\0') + Be(0, 2) + Be(0, 2) + Be(0, 2) + Be(3, 2) + Be(5, 2);
    f += Be(0x0011, 2) + Be(0x02FF, 2) + Be(0x0C00, 2) + Be(0xFFFE, 2) + std::string(22, '\0');
    f += Be(0x0001, 2) + Be(10, 2) + Be(0, 2) + Be(0, 2) + Be(3, 2) + Be(5, 2);          // clip region
    f += Be(0x009A, 2) + Be(0xFF, 4) + Be(0x8014, 2) + Be(0, 2) + Be(0, 2) + Be(3, 2) + Be(5, 2);
    f += Be(0, 2) + Be(4, 2) + Be(0, 4) + Be(0x480000, 4) + Be(0x480000, 4) + Be(16, 2) + Be(32, 2) + Be(3, 2) +
         Be(8, 2) + Be(0, 4) + Be(0, 4) + Be(0, 4);                                       // pixel map
    f += Be(0, 2) + Be(0, 2) + Be(3, 2) + Be(5, 2) + Be(0, 2) + Be(0, 2) + Be(3, 2) + Be(5, 2) + Be(0x40, 2);
    if (rows.empty()) {
        for (int r = 0; r < 3; ++r) f += std::string("\x10\x0e", 2) + std::string(15, static_cast<char>(0x30 + r));
    } else {
        f += rows;
    }
    if (f.size() % 2) f += '\0';
    return f + Be(0x00FF, 2);
}

// A version 2 PICT of one packed 8-bit pixel map of 5 x 3 pixels whose
// colour table holds `colours` entries (raw rows of 5 bytes).
std::string PictWithColours(std::uint32_t colours) {
    std::string f = Pict().substr(0, 564);  // file header, version, header opcode, clip region
    f += Be(0x0098, 2) + Be(0x8005, 2) + Be(0, 2) + Be(0, 2) + Be(3, 2) + Be(5, 2);
    f += Be(0, 2) + Be(0, 2) + Be(0, 4) + Be(0x480000, 4) + Be(0x480000, 4) + Be(0, 2) + Be(8, 2) + Be(1, 2) +
         Be(8, 2) + Be(0, 4) + Be(0, 4) + Be(0, 4);
    f += Be(0, 4) + Be(0x8000, 2) + Be(colours - 1, 2);
    for (std::uint32_t c = 0; c < colours; ++c) f += Be(0, 2) + Be(0xFFFF, 2) + Be(0xFFFF, 2) + Be(0xFFFF, 2);
    f += Be(0, 2) + Be(0, 2) + Be(3, 2) + Be(5, 2) + Be(0, 2) + Be(0, 2) + Be(3, 2) + Be(5, 2) + Be(0, 2);
    for (int r = 0; r < 3; ++r) f += std::string("\x05\x04\x10\x10\x10\x10\x10", 7);
    if (f.size() % 2) f += '\0';
    return f + Be(0x00FF, 2);
}

}  // namespace

// The readers of Photoshop, XBM, PNM, Sun raster, PICT and IFF files read what the file announces
// without looking at what it holds: run-length rows and thumbnails past
// their data (a crash), a text bitmap cut before its last value (the read
// never ends), a PNM width that wraps round to a negative number (rows of
// four thousand million pixels written into a bitmap one pixel wide), Sun
// rasters of 65536 pixels or more in a row or column (16-bit counters that
// never reach the end) or with a colour map for a bitmap without palette,
// PICT pixel maps whose packed rows unpack past their row or whose colour
// table holds more than the reader's 256 entries, an IFF FORM
// shorter than its type (a count that wraps: the reader seeks for ever). Such
// files are refused before the readers see them, every cut of a sound file
// included; the sound files load.
TEST(FuzzFindings, FilesWhoseStructuresTheReadersOverrunAreRefused) {
    const std::string resolution =
        Resource(1005, std::string("\0\x48\0\0\0\x01\0\x01\0\x48\0\0\0\x01\0\x01", 16));
    const std::string psd = Psd(resolution);
    const std::string xbm = "#define t_width 12\n#define t_height 2\nstatic char t_bits[] = {\n"
                            "  0x12, 0x34, 0x56, 0x78 };\n";
    const std::string corrupt = "Possible data corruption.", size = "The image size in the header exceeds the data in the file!";
    const std::string int32 = " does not fit the reader's int)";
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;  // "corrupt" (": cause" after it where one is given), "size" or "loaded W x H"
    };
    std::vector<Case> cases = {
        {"sound.psd", psd, "loaded 5 x 3"},
        {"thumbnail.psd", Psd(resolution + Resource(1036, Thumbnail(2, 2, 8, 16))), "loaded 5 x 3"},
        {"channels.psd", Psd(resolution, 0x7f01), "corrupt"},
        {"negative-width.psd", std::string(psd).replace(18, 4, "\xff\xff\xff\xff"), "corrupt"},
        {"rows.psd", Psd(resolution, 1, 255), "size"},
        // A literal packet of 128 bytes with one behind it in its row.
        {"literal.psd", Psd(resolution, 1, 3, Be(2, 2) + Be(6, 2) + Be(6, 2) + "\x7f\x41" + std::string(12, '\x04')),
         "corrupt: the PSD's PackBits data ends at row 0 of 3 (inside a packet): its runs give 0 of the row's 5 bytes"},
        // A row that repeats past its 5 pixels and goes on.
        {"overlong-row.psd",
         Psd(resolution, 1, 3,
             Be(6, 2) + Be(2, 2) + Be(2, 2) + std::string("\xf0\x07\x04\x01\x02\x03", 6) + "\xfc\x01\xfc\x01"),
         "corrupt: the PSD's PackBits data overruns row 0 of 3: its runs give 17 bytes or more for a row of 5"},
        {"thumbnail-rows.psd", Psd(resolution + Resource(1036, Thumbnail(2, 200, 8, 16))), "corrupt"},
        {"thumbnail-cut.psd", Psd(resolution + Resource(1036, std::string(2, '\0'))), "corrupt"},
        {"resource-past-the-end.psd", Psd(Resource(1039, "abcd", 4000)), "size"},
        {"sound.xbm", xbm, "loaded 12 x 2"},
        // A height that wraps to a negative number, and a buffer size that
        // wraps back to 1.6 GB of values the file does not hold (the fuzzer's
        // file).
        {"wrapped-height.xbm", "#definewidth 60000\n#define x_height 60006066556PP\nstatic char= {0x00};\n", "size"},
        {"long-line.xbm", "#define t_width 8\n#define t_height 1\n/*" + std::string(600, '*') + "*/\nstatic char t_bits[] = {0x01};\n",
         "corrupt"},
        {"wrapped-width.pbm", "P4\n5" + std::string(63, '9') + " 1\n" + std::string(8, '\0'),
         "int width (5" + std::string(19, '9') + "...)"},
        {"negative-height.pgm", "P5\n4 4294967295\n255\n" + std::string(8, '\0'), "int height (4294967295)"},
        {"sound.pgm", "P5\n# a comment\n2 2\n255\n" + std::string("\x01\x02\x03\x04", 4), "loaded 2 x 2"},
        {"sound.ras", Ras(4, 2, 8, 0, 0) + std::string(8, '\x20'), "loaded 4 x 2"},
        // Uncompressed bit planes of 7 rows in a BODY of 3, the file ending
        // with the FORM: the reader read on past the end.
        {"short-body.lbm", formattest::Ilbm(3),
         size + " (the header and pixels: " + std::to_string(formattest::Ilbm(3).size() + 4 * 16) +
             " bytes needed, the file holds " + std::to_string(formattest::Ilbm(3).size()) + ")"},
        {"sound.lbm", formattest::Ilbm(7), "loaded 13 x 7"},
        {"cut.lbm", formattest::Ilbm(7).substr(0, 500),
         size + " (the IFF FORM chunk: " + std::to_string(formattest::Ilbm(7).size()) + " bytes needed, the file holds 500)"},
        {"wide.ras", Ras(65537, 1, 24, 0, 0) + std::string(64, '\x20'), "corrupt"},
        {"tall.ras", Ras(1, 70000, 8, 0, 0) + std::string(64, '\x20'), "corrupt"},
        // A header cut short: the reader takes what was not read as it
        // finds it (the fuzzer's file of 24 bytes read 65539 rows for ever).
        {"cut-header.ras", Ras(5, 65539, 24, 0, 0).substr(0, 24), "size"},
        {"palette-of-24-bits.ras", Ras(2, 2, 24, 1, 6) + std::string(6 + 12, '\x20'), "corrupt"},
        // An IFF FORM shorter than its own type: the reader's count of what
        // remains wraps before the first chunk and it seeks on for ever.
        {"empty-form.lbm", "FORM" + Be(0, 4) + "ILBM" + std::string("\x01\x00\x2a\x44\0\0\0\x14\xff\x65\0\x01\x7f\xff\x4f\xe8\x44", 17),
         "size"},
        {"sound.pict", Pict(), "loaded 5 x 3"},
        {"colours-256.pict", PictWithColours(256), "loaded 5 x 3"},
        // 300 colours into the reader's table of 256 on its stack.
        {"colours-300.pict", PictWithColours(300), "corrupt"},
        // Two runs of 20 bytes into a row buffer of 20.
        {"overlong-row.pict", Pict(std::string("\x04\xed\x01\xed\x02", 5) + std::string(2 * 17, '\x10')), "corrupt"},
        {"cut-rows.pict", Pict().substr(0, Pict().size() - 12), "size"},
        // A JPEG opcode of 100 bytes in a file that ends after 10.
        {"jpeg-past-the-end.pict", Pict().substr(0, 552) + Be(0x8200, 2) + Be(100, 4) + std::string(10, '\0'), "size"},
    };
    // Every cut of the sound Photoshop file after its resources, and of the
    // text bitmap after its declaration.
    for (std::size_t n = psd.size() - 30; n < psd.size(); ++n)
        cases.push_back({"cut.psd", psd.substr(0, n), "size"});
    for (std::size_t n = xbm.find('{') + 2; n < xbm.size() - 3; ++n)
        cases.push_back({"cut.xbm", xbm.substr(0, n), "xbm"});
    telvtest::TempDir dir;
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.bytes.size()) + " bytes");
        const std::string path = dir.File(std::to_string(i++) + "-" + c.name);
        telvtest::WriteFile(path, c.bytes);
        // (A cut text bitmap names how far its values go: its text is
        // matched up to there.)
        if (c.expected == "xbm") {
            const std::string got = LoadWithDeadline(path);
            EXPECT_EQ(got.rfind("Could not load image: '" + path + "'. " + corrupt +
                                    " (the X bitmap ends inside its values, after ",
                                0),
                      0u)
                << got;
            EXPECT_NE(got.find(" of its 4 bytes of pixels)"), std::string::npos) << got;
            continue;
        }
        const std::string expected = c.expected == "corrupt" ? "Could not load image: '" + path + "'. " + corrupt
                                     : c.expected.rfind("corrupt: ", 0) == 0
                                         ? "Could not load image: '" + path + "'. " + corrupt + " (" +
                                               c.expected.substr(9) + ")"
                                     : c.expected.rfind("int ", 0) == 0
                                         ? "Could not load image: '" + path + "'. " + corrupt + " (the PNM header's " +
                                               c.expected.substr(4) + int32
                                     : c.expected == "size"  ? size
                                                             : c.expected;
        EXPECT_EQ(LoadWithDeadline(path), expected);
    }
    // A Photoshop file as the library writes it (in colour: FreeImage writes
    // the palette length of a grey one in the wrong byte order).
    CImage rgb(IMAGE_RGB_8, CSize(5, 3));
    for (int k = 0; k < 45; ++k) rgb.Buffer().Ptr()[k] = static_cast<unsigned char>(k * 5);
    const std::string written = dir.File("written.psd");
    // (In a child: FreeImage's Photoshop writer loses a buffer of every
    // file it writes, which the leak checker would count against the test.)
    EXPECT_EQ(telvtest::ReportOfChild([&] {
                  CImageIo2::Save(written.c_str(), rgb);
                  return std::string("saved");
              }),
              "saved");
    EXPECT_EQ(LoadWithDeadline(written), "loaded 5 x 3");
}

// FreeImage's EXR reader reads through a stream that never reports the end
// of the file: a header cut anywhere (the signature and version alone, say)
// keeps it reading the same attribute for ever, whatever the file is
// called. The raw PNM readers read extents that wrap round in an int (a
// 12 KB bitmap loaded as 826,015,743 x 4 pixels, 3.6 GB) and read rows the
// file does not hold for minutes. Such files are refused before the readers
// see them, within the deadline and the memory limit; the sound files load.
TEST(FuzzFindings, ExrHeadersThatHangAndPnmFilesThatSwellAreRefused) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    auto load = [](const std::string& path) { return formattest::LoadInChild(path, 5, true); };
    telvtest::TempDir dir;
    const std::string corrupt = "'. Possible data corruption. (";
    const std::string size = "The image size in the header exceeds the data in the file! (";
    auto pad = [](std::string s, std::size_t n) { return s + std::string(n - s.size(), '\x55'); };
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;  // the text after "<path>" + corrupt, after size, or "loaded W x H"
    } cases[] = {
        {"signature.png", std::string("\x76\x2f\x31\x01\x02\x00\x00\x00", 8), "the file ends inside the EXR header)"},
        {"one-name.exr", std::string("\x76\x2f\x31\x01\x02\x00\x00\x00", 8) + "channels", "the file ends inside the EXR header)"},
        {"wrapped.pbm", pad("P4\n5120983039 4\n", 12340), "the PNM header's width (5120983039) does not fit the reader's int)"},
        {"wide.pbm", pad("P4\n2000000000 15\n", 61440), "the header and pixels: 3750000017 bytes needed, the file holds 61440)"},
        {"wide.pgm", pad("P5\n2000000000 15\n255\n", 61440), "the header and pixels: 30000000021 bytes needed, the file holds 61440)"},
        {"square.pbm", pad("P4\n60000 60000\n", 61440), "the header and pixels: 450000015 bytes needed, the file holds 61440)"},
        {"square.pgm", pad("P5\n60000 60000\n255\n", 61440), "the header and pixels: 3600000019 bytes needed, the file holds 61440)"},
        {"sound.pbm", pad("P4\n13 2\n", 8 + 4), "loaded 13 x 2"},
        {"deep.pgm", pad("P5\n3 2\n65535\n", 13 + 12), "loaded 3 x 2"},
        {"cut-deep.pgm", pad("P5\n3 2\n65535\n", 13 + 11), "the header and pixels: 25 bytes needed, the file holds 24)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        telvtest::WriteFile(path, c.bytes);
        const std::string report = load(path);
        if (c.expected.rfind("loaded", 0) == 0)
            EXPECT_EQ(report, c.expected);
        else if (c.expected.find("needed") != std::string::npos)
            EXPECT_EQ(report, size + c.expected);
        else
            EXPECT_EQ(report, "Could not load image: '" + path + corrupt + c.expected);
    }
}

// FreeImage's readers of the formats that store their pixels as they are
// take a cut file without a word and leave the missing pixels zero (or as
// their buffers held them): a truncated download looked whole. Such files
// are refused, naming the bytes the pixels need and the bytes the file
// holds; whole files load.
TEST(FuzzFindings, CutFilesOfUncompressedFormatsAreRefusedNamingBothSizes) {
    // 29 x 29 pixels of 24 bits as FreeImage writes them.
    auto saved = [](FREE_IMAGE_FORMAT fif) {
        FIBITMAP* b = FreeImage_Allocate(29, 29, 24);
        for (unsigned y = 0; y < 29; ++y) {
            BYTE* line = FreeImage_GetScanLine(b, static_cast<int>(y));
            for (unsigned x = 0; x < 29 * 3; ++x) line[x] = static_cast<BYTE>(x * 7 + y * 13 + 1);
        }
        std::string out = freeimagesaved::SavedToMemory(fif, b);
        FreeImage_Unload(b);
        return out;
    };
    const std::string bmp = saved(FIF_BMP), tga = saved(FIF_TARGA), ppm = saved(FIF_PPMRAW);
    ASSERT_EQ(bmp.size(), 54u + 88 * 29);
    ASSERT_EQ(tga.size(), 18u + 87 * 29 + 26);  // the pixels, then the footer
    struct Case {
        const char* name;
        std::string whole;
        std::size_t needed;  // header and pixels
        std::vector<std::size_t> cuts;
    };
    auto percents = [](std::size_t n) { return std::vector<std::size_t>{n * 30 / 100, n * 60 / 100, n * 90 / 100, n - 1}; };
    auto cutsOf = [&](std::size_t n, std::vector<std::size_t> more) {
        for (const std::size_t k : percents(n)) more.push_back(k);
        return more;
    };
    const std::string tif = formattest::TiffDirectoryFirst(29, 29, 8, 1);
    const std::string dds = formattest::DdsFile(29, 29, ""), dxt1 = formattest::DdsFile(28, 28, "DXT1"),
                      dxt5 = formattest::DdsFile(28, 28, "DXT5");
    // SGI of one 8-bit channel of 13 x 7 stored verbatim after its 512-byte header.
    std::string sgi = formattest::Bytes({0x01, 0xDA, 0, 1, 0, 2, 0, 13, 0, 7, 0, 1, 0, 0, 0, 0, 0, 0, 0, 255});
    sgi.resize(512, '\0');
    sgi += std::string(13 * 7, '\x2a');
    const std::string pict = formattest::PictFile(6);
    ASSERT_EQ(tif.size(), 154u + 29 * 29);
    const std::string ras = Ras(4, 2, 8, 0, 0) + std::string(8, '\x20');
    std::string koala("\x00\x60", 2);
    for (int i = 0; i < 10001; ++i) koala.push_back(static_cast<char>(i));
    const Case cases[] = {
        {"cut.bmp", bmp, bmp.size(), percents(bmp.size())},
        {"cut.tga", tga, tga.size() - 26, percents(tga.size() - 26)},
        {"cut.ppm", ppm, ppm.size(), percents(ppm.size())},
        {"cut.ras", ras, ras.size(), {32, 39}},
        {"cut.koa", koala, koala.size(), {4, 5000}},
        // Four strips after the directory and its tables (154 bytes), the
        // last of 5 rows; also one byte short of the first strip's end.
        {"cut.tif", tif, tif.size(), cutsOf(tif.size(), {154 + 8 * 29 - 1})},
        // The reader takes the 7 x 7 blocks of 4 x 4 pixels inside 29 x 29.
        {"cut.dds", dds, dds.size(), percents(dds.size())},
        {"cut-dxt1.dds", dxt1, 128 + 7 * 7 * 8, percents(128 + 7 * 7 * 8)},
        {"cut-dxt5.dds", dxt5, 128 + 7 * 7 * 16, percents(128 + 7 * 7 * 16)},
        {"cut.sgi", sgi, sgi.size(), percents(sgi.size())},
        // 7 rows of 6 bytes stored as they are, each after a count byte,
        // after the colour table; a pad byte and the closing opcode after them.
        {"cut.pct", pict, pict.size() - 3, {pict.size() - 3 - 7 * 7 + 1, pict.size() - 3 - 4 * 7, pict.size() - 4}},
    };
    telvtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        telvtest::WriteFile(path, c.whole);
        EXPECT_EQ(LoadWithDeadline(path).rfind("loaded ", 0), 0u);
        for (const std::size_t n : c.cuts) {
            telvtest::WriteFile(path, c.whole.substr(0, n));
            EXPECT_EQ(LoadWithDeadline(path), "The image size in the header exceeds the data in the file! (the header and pixels: " +
                                                  std::to_string(c.needed) + " bytes needed, the file holds " +
                                                  std::to_string(n) + ")");
        }
    }
}

namespace {

std::string Le32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return s;
}

std::string ExrAttribute(const std::string& name, const std::string& type, const std::string& value) {
    return name + '\0' + type + '\0' + Le32(static_cast<std::uint32_t>(value.size())) + value;
}

// An uncompressed OpenEXR file of one 32-bit float channel "Y" of 2 x 2
// pixels: scan lines, tiles of 2 x 2 (levels: 0 one level, 1 mipmap levels
// rounded down, which add a tile of 1 x 1), or a file of two scan-line
// parts.
std::string Exr(const std::string& kind, int levels = 0) {
    const bool tiled = kind == "tiled", parts = kind == "parts";
    auto f32 = [](float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        return Le32(u);
    };
    const std::string box = Le32(0) + Le32(0) + Le32(1) + Le32(1);
    std::string header = ExrAttribute("channels", "chlist", std::string("Y\0", 2) + Le32(2) + std::string(4, '\0') +
                                                                Le32(1) + Le32(1) + std::string(1, '\0')) +
                         ExrAttribute("compression", "compression", std::string(1, '\0')) +
                         ExrAttribute("dataWindow", "box2i", box) + ExrAttribute("displayWindow", "box2i", box) +
                         ExrAttribute("lineOrder", "lineOrder", std::string(1, '\0')) +
                         ExrAttribute("pixelAspectRatio", "float", f32(1)) +
                         ExrAttribute("screenWindowCenter", "v2f", f32(0) + f32(0)) +
                         ExrAttribute("screenWindowWidth", "float", f32(1));
    if (tiled) header += ExrAttribute("tiles", "tiledesc", Le32(2) + Le32(2) + std::string(1, static_cast<char>(levels)));
    std::vector<std::string> chunks;  // (part,) coordinates, size, samples
    if (tiled) {
        chunks.push_back(Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(16) + f32(0.25f) + f32(0.5f) + f32(0.75f) + f32(1));
        if (levels == 1) chunks.push_back(Le32(0) + Le32(0) + Le32(1) + Le32(1) + Le32(4) + f32(0.5f));
    } else {
        for (int y = 0; y < 2; ++y) chunks.push_back(Le32(y) + Le32(8) + f32(0.25f + y * 0.5f) + f32(0.5f + y * 0.5f));
    }
    std::string headers;
    std::uint32_t version = 2 | (tiled ? 0x200 : 0);
    if (parts) {
        version |= 0x1000;
        for (const char* name : {"left", "right"})
            headers += header + ExrAttribute("name", "string", name) + ExrAttribute("type", "string", "scanlineimage") +
                       ExrAttribute("chunkCount", "int", Le32(2)) + '\0';
        headers += '\0';
    } else {
        headers = header + '\0';
    }
    const std::size_t perPart = chunks.size(), partCount = parts ? 2 : 1;
    std::size_t at = 8 + headers.size() + 8 * perPart * partCount;
    std::string table, data;
    for (std::size_t p = 0; p < partCount; ++p)
        for (const std::string& c : chunks) {
            const std::string chunk = (parts ? Le32(static_cast<std::uint32_t>(p)) : "") + c;
            table += Le32(static_cast<std::uint32_t>(at)) + Le32(0);
            data += chunk;
            at += chunk.size();
        }
    return std::string("\x76\x2f\x31\x01", 4) + Le32(version) + headers + table + data;
}

// Where the headers of a file made by Exr(kind, levels) end (the offset
// tables begin).
std::size_t ExrHeadersEnd(const std::string& exr, const std::string& kind) {
    std::size_t at = 8;
    for (int header = 0; header < (kind == "parts" ? 3 : 1); ++header) {
        while (exr[at] != '\0') {
            const std::size_t typeEnd = exr.find('\0', exr.find('\0', at) + 1);
            std::uint32_t size = 0;
            for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(exr[typeEnd + 1 + i]);
            at = typeEnd + 1 + 4 + size;
        }
        ++at;
        if (kind == "parts" && header == 1) {
            ++at;
            break;
        }
    }
    return at;
}

// The one refusal that the file made by Exr(kind, levels) gets when cut to
// n bytes, read from its own layout (every size field in it is the size of
// what follows): a cut inside the version, or inside a name, a type name, a
// size field, a channel list or a header's terminator, ends inside the
// header; a cut inside any other attribute's value names the attribute;
// then the offset tables, then each chunk's head and data are needed.
std::string ExrCutRefusal(const std::string& exr, const std::string& kind, std::size_t n, const std::string& path) {
    const std::string corrupt = "Could not load image: '" + path + "'. Possible data corruption. (";
    auto shortOf = [&](const char* what, std::size_t needed) {
        return "The image size in the header exceeds the data in the file! (" + std::string(what) + ": " +
               std::to_string(needed) + " bytes needed, the file holds " + std::to_string(n) + ")";
    };
    auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(exr[at + i]);
        return v;
    };
    const std::string endsInside = corrupt + "the file ends inside the EXR header)";
    if (n < 8) return corrupt + "the file ends inside the EXR version)";
    const bool parts = kind == "parts", tiled = kind == "tiled";
    std::size_t at = 8;
    // The headers (and for parts the empty one that ends them).
    for (int header = 0; header < (parts ? 3 : 1); ++header) {
        for (;;) {
            if (n <= at) return endsInside;
            const std::size_t nameEnd = exr.find('\0', at);
            if (nameEnd == at) {
                ++at;
                break;
            }
            const std::size_t typeEnd = exr.find('\0', nameEnd + 1), value = typeEnd + 1 + 4;
            const std::string name = exr.substr(at, nameEnd - at), type = exr.substr(nameEnd + 1, typeEnd - nameEnd - 1);
            const std::size_t end = value + le32(typeEnd + 1);
            if (n < value) return endsInside;
            if (n < end) return type == "chlist" ? endsInside : corrupt + "the EXR attribute '" + name + "' runs past the end of the file)";
            at = end;
        }
        if (parts && header == 1) {
            if (n <= at) return endsInside;
            ++at;
            break;
        }
    }
    // The offset tables: as many entries as there are chunks, which start
    // right after them.
    const std::size_t tablesEnd = le32(at), head = (parts ? 4 : 0) + (tiled ? 16 : 4) + 4;
    if (n < tablesEnd) return shortOf("the EXR header and offset tables", tablesEnd);
    std::size_t needed = tablesEnd;
    for (std::size_t entry = at; entry < tablesEnd; entry += 8) {
        const std::size_t chunk = le32(entry);
        if (n < chunk + head) return shortOf("the EXR pixel chunks", std::max(needed, chunk + head));
        needed = std::max<std::size_t>(needed, chunk + head + le32(chunk + head - 4));
    }
    return needed > n ? shortOf("the EXR pixel chunks", needed) : "whole";
}

}  // namespace

// The walk of an EXR file follows the reader through scan-line, tiled
// (one level and mipmap levels) and multi-part files: each loads whole, and
// each of its cuts (every third byte through the headers, then every 17th,
// and every byte of the offset tables and the chunks' heads) is refused
// before the reader sees it, for the one cause its length calls for; so
// are files whose structures the reader would read past the end of the
// file or take on a guess.
TEST(FuzzFindings, ExrFilesAreWalkedAsTheReaderReadsThem) {
    telvtest::TempDir dir;
    const std::string path = dir.File("walk.exr");
    for (const auto& [kind, levels] : std::vector<std::pair<std::string, int>>{{"lines", 0}, {"tiled", 0}, {"tiled", 1}, {"parts", 0}}) {
        SCOPED_TRACE(kind + " " + std::to_string(levels));
        const std::string exr = Exr(kind, levels);
        telvtest::WriteFile(path, exr);
        EXPECT_EQ(LoadWithDeadline(path), "loaded 2 x 2");
        std::set<std::size_t> cuts;
        for (std::size_t n = 4; n < exr.size(); n += n < 120 ? 3 : 17) cuts.insert(n);
        for (std::size_t n = ExrHeadersEnd(exr, kind) - 1; n < exr.size(); ++n) cuts.insert(n);
        for (const std::size_t n : cuts) {
            telvtest::WriteFile(path, exr.substr(0, n));
            EXPECT_EQ(LoadWithDeadline(path), ExrCutRefusal(exr, kind, n, path)) << n << " bytes";
        }
    }
    const std::string lines = Exr("lines"), corrupt = "Could not load image: '" + path + "'. Possible data corruption. (";
    std::string zeroOffset = lines;
    zeroOffset.replace(lines.size() - 2 * 16 - 16, 8, std::string(8, '\0'));
    std::string longName = lines;
    longName.insert(8, ExrAttribute(std::string(300, 'n'), "string", "x"));
    const std::pair<std::string, std::string> refused[] = {
        {zeroOffset, "an offset of the EXR chunk table points outside the chunks)"},
        {longName, "an EXR name is longer than 255 characters)"},
        {lines.substr(0, 8) + ExrAttribute("comment", "string", "x").substr(0, 15) + Le32(4000) + "x" + '\0',
         "the EXR attribute 'comment' runs past the end of the file)"},
        {std::string("\x76\x2f\x31\x01\x02\x08\0\0", 8) + '\0', "the EXR file holds deep data)"},
    };
    for (const auto& [bytes, cause] : refused) {
        SCOPED_TRACE(cause);
        telvtest::WriteFile(path, bytes);
        EXPECT_EQ(LoadWithDeadline(path), corrupt + cause);
    }
}
