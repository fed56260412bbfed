// The FreeImage loader's refusals of files that the image library would
// misread, each with the exact cause: BMP info headers of the versions the
// library does not read, block-compressed DDS files of extents that are no
// whole blocks (each extent, each block format), true-colour Targa files
// that carry a colour map,
// TIFF files of signed integer samples, and TIFF strips placed over the
// file header or over the page's own directory. Beside each refusal, the
// neighbouring form that the library reads right loads (and 16-colour PCX
// files of 4 planes and odd width, whose last column the library loses,
// load as the loader decodes them).
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "../LoadInChild.h"
#include "telvtest/TestUtil.h"

// (A named namespace: the test files are compiled in batches.)
namespace loaderrefusals {
namespace {

using formattest::Bytes;

std::string Le(std::uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return s;
}

// "Could not load image: '<path>'. " and the cause of a file the library
// would misread.
std::string Misread(const std::string& path, const std::string& cause) {
    return "Could not load image: '" + path + "'. " + cause;
}

// A 24-bit BMP of 5 x 3 pixels whose info header has `infoSize` bytes: the
// 12 of OS/2 1.x (16-bit extents), or 40 and more (the fields after the
// first 40 zero).
std::string Bmp(std::uint32_t infoSize) {
    std::string rows;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 15; ++x) rows.push_back(static_cast<char>(x * 11 + y * 7 + 1));
        rows += std::string(1, '\0');  // rows padded to 16 bytes
    }
    const std::uint64_t offset = 14 + infoSize;
    std::string info;
    if (infoSize == 12) {
        info = Le(12, 4) + Le(5, 2) + Le(3, 2) + Le(1, 2) + Le(24, 2);
    } else {
        info = Le(infoSize, 4) + Le(5, 4) + Le(3, 4) + Le(1, 2) + Le(24, 2) + Le(0, 4) + Le(rows.size(), 4) +
               Le(2835, 4) + Le(2835, 4) + Le(0, 4) + Le(0, 4);
        info.resize(infoSize, '\0');
    }
    return "BM" + Le(offset + rows.size(), 4) + Le(0, 4) + Le(offset, 4) + info + rows;
}

// A 16-colour PCX of 4 one-bit planes from column xmin to xmax (inclusive)
// and 2 rows, stored as they are (encoding 0): bytes per line of the
// width's bits, rounded up to even.
std::string Pcx16(unsigned xmin, unsigned xmax) {
    const unsigned w = xmax - xmin + 1, perLine = ((w + 7) / 8 + 1) / 2 * 2;
    std::string palette;
    // (Colours: a grey palette of 4 bits is no pixel type of the loader's.)
    for (int i = 0; i < 16; ++i)
        palette += Bytes({i * 17, 255 - i * 17, i * 5});
    std::string f = std::string("\x0a\x05\x00\x01", 4) + Le(xmin, 2) + Le(0, 2) + Le(xmax, 2) + Le(1, 2) + Le(72, 2) +
                    Le(72, 2) + palette + std::string(1, '\0') + "\x04" + Le(perLine, 2) + Le(1, 2) +
                    std::string(58, '\0');
    for (unsigned i = 0; i < 2 * 4 * perLine; ++i) f.push_back(static_cast<char>(i * 29 + 3));
    return f;
}

// A Targa of 4 x 2 24-bit pixels of image type 2 (stored as they are) or 10
// (run-length: one raw packet a row), with a colour map of `mapLength`
// 24-bit entries (map type 1) or without one (0).
std::string Tga(int type, unsigned mapLength) {
    std::string f = std::string(1, '\0') + static_cast<char>(mapLength > 0 ? 1 : 0) + static_cast<char>(type) +
                    Le(0, 2) + Le(mapLength, 2) + static_cast<char>(mapLength > 0 ? 24 : 0) + Le(0, 2) + Le(0, 2) +
                    Le(4, 2) + Le(2, 2) + "\x18\x20";
    for (unsigned i = 0; i < 3 * mapLength; ++i) f.push_back(static_cast<char>(i * 3 + 2));
    for (int y = 0; y < 2; ++y) {
        if (type == 10) f.push_back('\x03');
        for (int i = 0; i < 12; ++i) f.push_back(static_cast<char>(i * 13 + y * 5 + 1));
    }
    return f;
}

// One page of Tiff(): grey samples of `bits` bits, of the sample format
// given (0: no SampleFormat tag).
struct StTiffPage {
    unsigned bits = 8;
    unsigned sampleFormat = 0;
};

// A little-endian TIFF file of 4 x 3 pixels a page, each page's one strip
// first and its directory after it (as the image library writes them). The
// strip of page `moved` (counted from 1; 0 none) is named at byte `stripAt`
// instead (counted from the page's directory with fromDirectory, negative
// before it), with the byte count `count` (0: the strip's bytes).
std::string Tiff(const std::vector<StTiffPage>& pages, int moved = 0, long long stripAt = 0, std::uint32_t count = 0,
                 bool fromDirectory = false) {
    std::string f = std::string("II*\0", 4) + Le(0, 4);
    std::size_t nextOffsetAt = 4;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const StTiffPage& page = pages[p];
        const std::uint32_t bytes = 4 * 3 * page.bits / 8;
        const std::size_t stripStart = f.size();
        for (std::uint32_t i = 0; i < bytes; ++i) f.push_back(static_cast<char>(i * 37 + p * 11 + 5));
        if (f.size() % 2) f.push_back('\0');
        const std::size_t directory = f.size();
        f.replace(nextOffsetAt, 4, Le(directory, 4));
        std::uint64_t at = stripStart;
        std::uint32_t n = bytes;
        if (static_cast<int>(p + 1) == moved) {
            at = fromDirectory ? static_cast<std::uint64_t>(static_cast<long long>(directory) + stripAt)
                               : static_cast<std::uint64_t>(stripAt);
            if (count > 0) n = count;
        }
        auto entry = [](int tag, int type, std::uint32_t value) {
            return Le(tag, 2) + Le(type, 2) + Le(1, 4) + Le(value, 4);
        };
        std::string entries = entry(256, 4, 4) + entry(257, 4, 3) + entry(258, 3, page.bits) + entry(259, 3, 1) +
                              entry(262, 3, 1) + entry(273, 4, static_cast<std::uint32_t>(at)) + entry(277, 3, 1) +
                              entry(278, 4, 3) + entry(279, 4, n);
        int count16 = 9;
        if (page.sampleFormat > 0) {
            entries += entry(339, 3, page.sampleFormat);
            ++count16;
        }
        f += Le(count16, 2) + entries;
        nextOffsetAt = f.size();
        f += Le(0, 4);
    }
    return f;
}

// Where the directory of page `page` (from 1) of such a file begins.
std::uint32_t DirectoryOf(const std::string& tiff, int page) {
    auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(tiff[at + static_cast<std::size_t>(i)]);
        return v;
    };
    std::uint32_t at = le32(4);
    for (int p = 1; p < page; ++p) {
        const std::uint32_t n = static_cast<unsigned char>(tiff[at]) | static_cast<unsigned char>(tiff[at + 1]) << 8;
        at = le32(at + 2 + 12 * n);
    }
    return at;
}

struct StCase {
    std::string name;
    std::string bytes;
    // The load's answer, "%1" for the path.
    std::string expected;
};

std::string Substituted(std::string text, const std::string& path) {
    for (std::size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + path.size()))
        text.replace(at, 2, path);
    return text;
}

}  // namespace
}  // namespace loaderrefusals

// Each file the image library would read wrong is refused naming why, every
// form of it; its neighbours that the library reads right load.
TEST(LoaderRefusals, FilesTheImageLibraryWouldMisreadAreRefusedWithTheCause) {
    using namespace loaderrefusals;
    std::vector<StCase> cases;

    // BMP: the info headers of Windows 3 (40 bytes) and OS/2 1.x (12) are
    // read; the later versions are refused naming their size.
    cases.push_back({"bmp-40", Bmp(40), "loaded 5 x 3"});
    cases.push_back({"bmp-12", Bmp(12), "loaded 5 x 3"});
    for (const std::uint32_t size : {52u, 56u, 64u, 108u, 124u})
        cases.push_back({"bmp-" + std::to_string(size), Bmp(size),
                         Misread("%1", "The image library reads BMP files whose info header has 40 bytes (or the 12 "
                                       "of OS/2 1.x) only; this one has " +
                                           std::to_string(size) +
                                           " (the version 4 and 5 headers are those ImageMagick and GIMP write): "
                                           "convert it to PNG, or to BMP with the 40-byte header (ImageMagick: "
                                           "BMP3:).")});

    // DDS of blocks of 4 x 4: the width, the height or both no multiple of
    // 4 are refused in each block format; whole blocks, and pixels stored
    // as they are in any extents, load.
    for (const char* form : {"DXT1", "DXT3", "DXT5"}) {
        cases.push_back({std::string(form) + "-12x8", formattest::DdsFile(12, 8, form), "loaded 12 x 8"});
        for (const auto& [w, h] : std::vector<std::pair<unsigned, unsigned>>{{13, 8}, {12, 7}, {13, 7}, {4, 1}, {2, 4}})
            cases.push_back({std::string(form) + "-" + std::to_string(w) + "x" + std::to_string(h),
                             formattest::DdsFile(w, h, form),
                             Misread("%1", "The image library reads a block-compressed (DXT) DDS file only in whole "
                                           "blocks of 4 x 4 pixels and misplaces the pixels of one of " +
                                               std::to_string(w) + " x " + std::to_string(h) +
                                               ": convert it to PNG or TIFF, or save it uncompressed.")});
    }
    cases.push_back({"dds-13x7", formattest::DdsFile(13, 7, ""), "loaded 13 x 7"});

    // 16-colour PCX of 4 planes: an even width loads; an odd one, from
    // column 0 or not, too (decoded by the loader).
    cases.push_back({"pcx-38", Pcx16(0, 37), "loaded 38 x 2"});
    cases.push_back({"pcx-37", Pcx16(0, 36), "loaded 37 x 2"});
    cases.push_back({"pcx-37-from-1", Pcx16(1, 37), "loaded 37 x 2"});
    cases.push_back({"pcx-1", Pcx16(0, 0), "loaded 1 x 2"});

    // True-colour Targa with a colour map, stored as they are and in runs.
    const std::string tgaMap = Misread("%1", "The image library misplaces the pixels of a true-colour Targa that "
                                             "carries a colour map: save it without the colour map.");
    for (const int type : {2, 10}) {
        const std::string t = "tga-" + std::to_string(type);
        cases.push_back({t, Tga(type, 0), "loaded 4 x 2"});
        cases.push_back({t + "-map-1", Tga(type, 1), tgaMap});
        cases.push_back({t + "-map-5", Tga(type, 5), tgaMap});
    }

    // TIFF of signed integer samples of each width: refused, with the image
    // library's type of them; unsigned samples load.
    const std::string signedCause = " (signed integer samples, TIFF SampleFormat 2: store them unsigned)";
    const std::pair<unsigned, int> signedTypes[] = {{8, FIT_BITMAP}, {16, FIT_INT16}, {32, FIT_INT32}};
    for (const auto& [bits, type] : signedTypes) {
        const std::string t = "tiff-" + std::to_string(bits);
        cases.push_back({t + "-unsigned", Tiff({{bits, 1}}), "loaded 4 x 3"});
        cases.push_back({t + "-signed", Tiff({{bits, 2}}),
                         "The given image type (" + std::to_string(type) + ") is not supported." + signedCause});
    }
    // (The first page decides: signed samples on a first page of two.)
    cases.push_back({"tiff-16-signed-first-of-two", Tiff({{16, 2}, {16, 2}}),
                     "The given image type (" + std::to_string(FIT_INT16) + ") is not supported." + signedCause});

    // TIFF strips: one that begins inside the file header, one that holds
    // the first byte of its page's directory or begins at the directory
    // itself, on the first page and on a later one, is refused; one that ends
    // right before the directory loads.
    const auto placed = [](int page, std::uint64_t at, const char* where) {
        return "The TIFF file '%1' is damaged: the data of page " + std::to_string(page) + " begins at byte " +
               std::to_string(at) + ", " + where + "!";
    };
    const std::vector<StTiffPage> one = {{}}, two = {{}, {}};
    for (const std::uint64_t at : {0u, 1u, 7u})
        cases.push_back({"strip-at-" + std::to_string(at), Tiff(one, 1, static_cast<long long>(at)),
                         placed(1, at, "inside the file header")});
    const std::uint32_t d1 = DirectoryOf(Tiff(one), 1), d2 = DirectoryOf(Tiff(two), 2);
    ASSERT_EQ(d1, 8u + 12u);
    cases.push_back({"strip-ends-before-the-directory", Tiff(one, 1, -12, 12, true), "loaded 4 x 3"});
    cases.push_back({"strip-over-the-directory", Tiff(one, 1, -11, 12, true),
                     placed(1, d1 - 11, "over the page's directory")});
    cases.push_back({"strip-count-into-the-directory", Tiff(one, 1, -12, 13, true),
                     placed(1, d1 - 12, "over the page's directory")});
    cases.push_back({"strip-at-the-directory", Tiff(one, 1, 0, 12, true), placed(1, d1, "over the page's directory")});
    cases.push_back({"page-2-strip-at-its-directory", Tiff(two, 2, 0, 12, true),
                     placed(2, d2, "over the page's directory")});
    cases.push_back({"page-2-strip-over-its-directory", Tiff(two, 2, -1, 12, true),
                     placed(2, d2 - 1, "over the page's directory")});
    // A page that cannot be read is told before the strip of an earlier
    // page in the header: the first page's strip at byte 1, the second
    // page's directory past the end of the file.
    std::string unreadable = Tiff(one, 1, 1);
    unreadable.replace(DirectoryOf(unreadable, 1) + 2 + 9 * 12, 4, Le(1u << 20, 4));
    cases.push_back({"strip-in-the-header-and-page-2-unreadable", unreadable,
                     "The TIFF file '%1' is damaged: page 2 cannot be read!"});
    cases.push_back({"two-pages", Tiff(two), "loaded 4 x 3 x 2"});

    telvtest::TempDir dir;
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name + ".img");
        telvtest::WriteFile(path, c.bytes);
        EXPECT_EQ(formattest::LoadInChild(path, 10, false), Substituted(c.expected, path));
    }
}
