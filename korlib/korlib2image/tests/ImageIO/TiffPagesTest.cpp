// TIFF pages through the FreeImage loader: pages that libtiff or FreeImage's
// reader cannot decode are refused with the library's message on every way a
// page is read (FreeImage's page locks, the pages read straight into the
// image, the pages without a SamplesPerPixel tag) and through the loaders
// above it, also when libtiff's messages go elsewhere; palette pages come in
// with their colour map's values; pages stored lowest bit first read as the
// same pages in the usual order; pages that differ from the first, and files
// that change while they load, are refused naming the difference.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../FormatTestUtil.h"
#include "../TiffFixture.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/CStackLoader.h"
#include "korlib2image/ImageIO/LoadImageFile.h"
#include "korlib2image/ImageIO/MappedBytes.h"
#include "korlib2image/ImageIO/Tiff3dHelper.h"
#include "korlib2image/ImageIO/TiffPages.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

namespace tiffpages {

using namespace TELV;
using formattest::U;
using telvtest::TempDir;

namespace {

// One page of a fixture, written with libtiff.
struct StPage {
    std::uint32_t w = 16, h = 12;
    std::uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, compression = COMPRESSION_NONE;
    std::uint32_t rowsPerStrip = 3;
    int sampleFormat = -1;               // -1: no tag
    std::vector<std::uint16_t> colours{};  // palette pages: red, green, blue entries
    std::string data{};                  // the page's bytes; empty: a pattern of the seed
    unsigned seed = 1;
    std::string make{}, model{};  // the camera's tags (none where empty)
    bool dng = false;         // a DNGVersion tag (1.4.0.0)
};

std::string Pattern(std::size_t n, unsigned seed) {
    std::string b(n, '\0');
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<char>((i * 2654435761u + seed * 40503u) >> 13);
    return b;
}

// Writes the pages (classic TIFF, little-endian) and returns the file's bytes.
std::string WriteTiff(const std::string& path, const std::vector<StPage>& pages) {
    std::vector<formattest::StTiffPage> fixture;
    for (const StPage& p : pages) {
        formattest::StTiffPage f;
        f.w = p.w, f.h = p.h, f.bits = p.bits, f.samples = p.samples, f.photometric = p.photometric;
        f.compression = p.compression, f.rowsPerStrip = p.rowsPerStrip, f.sampleFormat = p.sampleFormat;
        f.colormap = p.colours, f.make = p.make, f.model = p.model, f.dng = p.dng;
        const std::size_t line = (static_cast<std::size_t>(p.w) * p.bits * p.samples + 7) / 8;
        f.data = p.data.empty() ? Pattern(line * p.h, p.seed) : p.data;
        EXPECT_EQ(f.data.size(), line * p.h);
        fixture.push_back(f);
    }
    return formattest::WriteTiffPages(path, fixture, "wl");
}

// Directory entries of a classic little-endian file, changed in place.
struct CEntries {
    std::string& f;
    std::uint32_t Get(std::size_t at, int n) const {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= std::uint32_t(static_cast<unsigned char>(f[at + i])) << 8 * i;
        return v;
    }
    void Put(std::size_t at, int n, std::uint32_t v) {
        for (int i = 0; i < n; ++i) f[at + i] = static_cast<char>(v >> 8 * i);
    }
    std::size_t Directory(int page) const {
        std::size_t ifd = Get(4, 4);
        for (int p = 0; p < page; ++p) ifd = Get(ifd + 2 + 12 * Get(ifd, 2), 4);
        return ifd;
    }
    // The entry of `tag` on `page`, 0 when there is none.
    std::size_t Entry(int page, int tag) const {
        const std::size_t ifd = Directory(page);
        for (std::uint32_t i = 0; i < Get(ifd, 2); ++i)
            if (Get(ifd + 2 + 12 * i, 2) == static_cast<std::uint32_t>(tag)) return ifd + 2 + 12 * i;
        return 0;
    }
    int ElementSize(std::size_t entry) const { return Get(entry + 2, 2) == TIFF_SHORT ? 2 : 4; }
    std::size_t Element(std::size_t entry, std::uint32_t k) const {
        const int size = ElementSize(entry);
        const std::uint32_t count = Get(entry + 4, 4);
        return (count * size <= 4 ? entry + 8 : Get(entry + 8, 4)) + k * size;
    }
    std::uint32_t Value(int page, int tag, std::uint32_t k = 0) const {
        const std::size_t e = Entry(page, tag);
        return Get(Element(e, k), ElementSize(e));
    }
    void SetValue(int page, int tag, std::uint32_t v, std::uint32_t k = 0) {
        const std::size_t e = Entry(page, tag);
        ASSERT_NE(e, 0u) << "no tag " << tag;
        Put(Element(e, k), ElementSize(e), v);
    }
    void SetCount(int page, int tag, std::uint32_t n) { Put(Entry(page, tag) + 4, 4, n); }
    // Removes the entry of `tag` from every directory (the entries after it
    // and the offset of the next directory move up).
    void Remove(int tag) {
        for (std::size_t ifd = Get(4, 4); ifd != 0;) {
            const std::uint32_t n = Get(ifd, 2);
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::size_t e = ifd + 2 + 12 * i;
                if (Get(e, 2) != static_cast<std::uint32_t>(tag)) continue;
                const std::size_t end = ifd + 2 + 12 * n + 4;
                f.replace(e, end - e, f.substr(e + 12, end - e - 12) + std::string(12, '\0'));
                Put(ifd, 2, n - 1);
                break;
            }
            ifd = Get(ifd + 2 + 12 * Get(ifd, 2), 4);
        }
    }
};

std::unique_ptr<CValueVector> Names(const std::vector<std::string>& files) {
    auto v = std::make_unique<CValueVector>();
    for (const auto& f : files) v->PushBack(new CValueString(f.c_str()));
    return v;
}

}  // namespace

// Each kind of page that cannot be decoded, as the first page, a later one
// and the only one, of 8- and 16-bit grey and RGB (read straight into the
// image), 8-bit min-is-white and colour indices (through FreeImage's page
// locks, or decoded here without the tag), with and without a
// SamplesPerPixel tag: refused with the library's message by the FreeImage
// loader, by LoadImageFile (which does not hand the file on to the other
// loader) and by the slice-stack loader.
TEST(TiffPages, PagesThatCannotBeDecodedAreRefusedWithTheLibrarysMessage) {
    struct Damage {
        const char* name;
        std::uint16_t compression;                  // of the damaged page as written
        void (*apply)(CEntries& e, int page);
        const char* cause;
    };
    const Damage damages[] = {
        {"JPEG 2000 codec", COMPRESSION_NONE, [](CEntries& e, int p) { e.SetValue(p, TIFFTAG_COMPRESSION, 34712); },
         "Compression scheme 34712 strip decoding is not implemented"},
        {"unknown codec", COMPRESSION_NONE, [](CEntries& e, int p) { e.SetValue(p, TIFFTAG_COMPRESSION, 65535); },
         "Compression scheme 65535 strip decoding is not implemented"},
        {"LZW over raw data", COMPRESSION_NONE,
         [](CEntries& e, int p) { e.SetValue(p, TIFFTAG_COMPRESSION, COMPRESSION_LZW); },
         "Using code not yet in table"},
        {"Deflate over raw data", COMPRESSION_NONE,
         [](CEntries& e, int p) { e.SetValue(p, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE); },
         "ZIPDecode: Decoding error at scanline 0"},
        {"fewer strips than the rows need", COMPRESSION_NONE,
         [](CEntries& e, int p) {
             e.SetCount(p, TIFFTAG_STRIPOFFSETS, 3);
             e.SetCount(p, TIFFTAG_STRIPBYTECOUNTS, 3);
         },
         "TIFFFetchStripThing: Incorrect count for \"StripOffsets\"; tag ignored"},
        {"RowsPerStrip below the strips'", COMPRESSION_NONE,
         [](CEntries& e, int p) { e.SetValue(p, TIFFTAG_ROWSPERSTRIP, 2); },
         "TIFFFetchStripThing: Incorrect count for \"StripOffsets\"; tag ignored"},
        {"short LZW strip", COMPRESSION_LZW,
         [](CEntries& e, int p) {
             e.SetValue(p, TIFFTAG_STRIPBYTECOUNTS, e.Value(p, TIFFTAG_STRIPBYTECOUNTS, 1) / 2, 1);
         },
         "LZWDecode: Strip 1 not terminated with EOI code"},
        {"RowsPerStrip above the LZW strips'", COMPRESSION_LZW,
         [](CEntries& e, int p) { e.SetValue(p, TIFFTAG_ROWSPERSTRIP, 6); }, "LZWDecode: Not enough data at scanline"},
    };
    struct Kind {
        const char* name;
        std::uint16_t bits, photometric, samples;
    } kinds[] = {{"8-bit grey", 8, PHOTOMETRIC_MINISBLACK, 1},
                 {"16-bit grey", 16, PHOTOMETRIC_MINISBLACK, 1},
                 {"8-bit min-is-white", 8, PHOTOMETRIC_MINISWHITE, 1},
                 {"8-bit colour indices", 8, PHOTOMETRIC_PALETTE, 1},
                 {"RGB", 8, PHOTOMETRIC_RGB, 3}};
    std::vector<std::uint16_t> colours(3 * 256);
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<std::uint16_t>((i * 97 % 256) * 257);
    struct Place {
        const char* name;
        int pages, damaged;
    } places[] = {{"single page", 1, 0}, {"first of 3", 3, 0}, {"second of 3", 3, 1}};
    TempDir dir;
    const std::string path = dir.File("damaged.tif"), good = dir.File("good.tif");
    for (const Kind& kind : kinds)
        for (const bool samplesTag : {true, false})
            for (const Place& place : places)
                for (const Damage& damage : damages) {
                    SCOPED_TRACE(std::string(kind.name) + (samplesTag ? "" : ", no SamplesPerPixel") + ", " +
                                 place.name + ": " + damage.name);
                    if (kind.samples == 3 && !samplesTag) continue;  // (three samples need the tag)
                    StPage page{.bits = kind.bits, .samples = kind.samples, .photometric = kind.photometric};
                    if (kind.photometric == PHOTOMETRIC_PALETTE) page.colours = colours;
                    std::vector<StPage> pages(static_cast<std::size_t>(place.pages), page);
                    for (std::size_t i = 0; i < pages.size(); ++i) pages[i].seed = static_cast<unsigned>(3 * i + 1);
                    pages[static_cast<std::size_t>(place.damaged)].compression = damage.compression;
                    std::string bytes = WriteTiff(path, pages);
                    CEntries entries{bytes};
                    damage.apply(entries, place.damaged);
                    if (!samplesTag) entries.Remove(TIFFTAG_SAMPLESPERPIXEL);
                    telvtest::WriteFile(path, bytes);
                    bytes = WriteTiff(good, {page});
                    if (!samplesTag) CEntries{bytes}.Remove(TIFFTAG_SAMPLESPERPIXEL);
                    telvtest::WriteFile(good, bytes);

                    const std::string where =
                        place.pages > 1 ? " on page " + std::to_string(place.damaged + 1) : std::string();
                    const std::string refusal =
                        "Could not load image: '" + path + "'. Possible data corruption. (the image library" + where +
                        ": ";
                    const telvtest::ThrownEx e =
                        telvtest::Capture([&] { delete CImageIo2::Load(path.c_str(), StImgLoadCfg()); });
                    EXPECT_EQ(e.kind, telvtest::ExKind::Io) << e.what;
                    EXPECT_EQ(e.what.rfind(refusal, 0), 0u) << e.what;
                    EXPECT_NE(e.what.find(damage.cause), std::string::npos) << e.what;
                    const telvtest::ThrownEx f = telvtest::Capture(
                        [&] { delete LoadImageFile(path.c_str(), StImgLoadCfg(), "TiffPagesTest", nullptr); });
                    EXPECT_EQ(f.what, e.what);
                    // The good slice first, the damaged file second.
                    const telvtest::ThrownEx g =
                        telvtest::Capture([&] { delete CStackLoader::LoadImages(Names({good, path}).get()); });
                    EXPECT_EQ(g.what.rfind("Could not load given file '" + path + "'", 0), 0u) << g.what;
                    EXPECT_NE(g.formatted.find(refusal), std::string::npos) << g.formatted;
                    EXPECT_NE(g.formatted.find(damage.cause), std::string::npos) << g.formatted;
                }
}

}  // namespace tiffpages

namespace tiffpages {
namespace {

// A colour map of 2^bits entries of the 8-bit values `v` (red, green, blue,
// each 2^bits long), stored as v * scale (256 as PIL writes it, 257 as
// libtiff's tools do).
std::vector<std::uint16_t> Stored(const std::vector<unsigned>& v, unsigned scale) {
    std::vector<std::uint16_t> map(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) map[i] = static_cast<std::uint16_t>(v[i] * scale);
    return map;
}

}  // namespace

// Palette pages of 4 and 8 bits, grey and colour, whose 16-bit entries are
// v * 256 or v * 257, in files of two pages with palettes of their own:
// every pixel is the 8-bit value v of its palette entry, through FreeImage's
// page locks (with a SamplesPerPixel tag) and through the pages decoded here
// (8 bits without the tag). The 8-bit grey palettes hold every v from 0 to
// 255. A 4-bit grey palette is refused, as the loader takes grey palettes of
// 1 and 8 bits only.
TEST(TiffPages, PaletteEntriesOfBothScalingsGiveTheirValues) {
    TempDir dir;
    const std::string path = dir.File("palette.tif");
    for (const unsigned scale : {256u, 257u})
        for (const std::uint16_t bits : {std::uint16_t(8), std::uint16_t(4)})
            for (const bool grey : {true, false})
                for (const bool samplesTag : {true, false}) {
                    SCOPED_TRACE("v * " + std::to_string(scale) + ", " + std::to_string(bits) + " bits, " +
                                 (grey ? "grey" : "colour") + (samplesTag ? "" : ", no SamplesPerPixel"));
                    const unsigned n = 1u << bits;
                    // 16 x 16 pixels: every index of 8 bits once, of 4 bits 16 times.
                    std::vector<StPage> pages(2);
                    std::vector<std::vector<unsigned>> values(2);
                    for (unsigned z = 0; z < 2; ++z) {
                        std::vector<unsigned>& v = values[z];
                        v.resize(3 * n);
                        for (unsigned i = 0; i < n; ++i) {
                            const unsigned grey8 =
                                bits == 8 ? (z == 0 ? 255 - i : (i * 151 + 7) % 256) : (i * 17 + 255 * z) % 256;
                            v[i] = grey8;
                            v[n + i] = grey ? grey8 : (i * 37 + 11 + z) % 256;
                            v[2 * n + i] = grey ? grey8 : (i * 101 + 200 * z) % 256;
                        }
                        StPage& p = pages[z];
                        p.w = 16, p.h = 16, p.bits = bits, p.photometric = PHOTOMETRIC_PALETTE, p.rowsPerStrip = 5;
                        p.colours = Stored(v, scale);
                        for (unsigned y = 0; y < 16; ++y)
                            for (unsigned x = 0; x < 16; x += 8 / bits) {
                                const unsigned index = (y * 16 + x + z * 5) % n;
                                p.data += static_cast<char>(bits == 8 ? index : index << 4 | (index + 1) % n);
                            }
                    }
                    std::string bytes = WriteTiff(path, pages);
                    if (!samplesTag) CEntries{bytes}.Remove(TIFFTAG_SAMPLESPERPIXEL);
                    telvtest::WriteFile(path, bytes);
                    std::unique_ptr<CImage> img;
                    const telvtest::ThrownEx e =
                        telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str(), StImgLoadCfg())); });
                    if (grey && bits == 4) {
                        EXPECT_EQ(e.what, "The given colordepth is not supported.");
                        continue;
                    }
                    ASSERT_NE(img, nullptr) << e.what;
                    ASSERT_EQ(img->Type(), grey ? IMAGE_GREY_8 : IMAGE_RGB_8);
                    ASSERT_EQ(img->Size(), CSize(16, 16, 2));
                    std::int64_t wrong = 0;
                    for (unsigned z = 0; z < 2; ++z)
                        for (unsigned y = 0; y < 16; ++y)
                            for (unsigned x = 0; x < 16; ++x) {
                                const unsigned index = (y * 16 + x + z * 5) % n;
                                for (int k = 0; k < (grey ? 1 : 3); ++k)
                                    wrong += U(*img, k, x, y, z) != values[z][k * n + index];
                            }
                    EXPECT_EQ(wrong, 0);
                }
}

}  // namespace tiffpages

namespace tiffpages {

// Stacks of 32-bit pages of one sample format load with their samples (after
// the first page read straight into the image); a page that differs from
// the first in its sample format only (floats after unsigned integers or
// the other way round) is refused as of another type, never read as the
// first page's samples.
TEST(TiffPages, PagesDifferingInSampleFormatOnlyAreRefused) {
    TempDir dir;
    const std::string path = dir.File("formats.tif");
    auto page = [](int format, unsigned seed) {
        return StPage{.w = 9, .h = 7, .bits = 32, .rowsPerStrip = 2, .sampleFormat = format, .seed = seed};
    };
    for (const int format : {SAMPLEFORMAT_UINT, SAMPLEFORMAT_IEEEFP}) {
        SCOPED_TRACE(format);
        std::vector<StPage> pages;
        for (unsigned z = 0; z < 3; ++z) {
            pages.push_back(page(format, z + 1));
            if (format == SAMPLEFORMAT_IEEEFP) {
                std::vector<float> v(9 * 7);
                for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i) * 0.25f - static_cast<float>(z);
                pages.back().data.assign(reinterpret_cast<const char*>(v.data()), v.size() * 4);
            }
        }
        WriteTiff(path, pages);
        std::unique_ptr<CImage> img;
        const telvtest::ThrownEx e =
            telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str(), StImgLoadCfg())); });
        ASSERT_NE(img, nullptr) << e.what;
        ASSERT_EQ(img->Type(), format == SAMPLEFORMAT_UINT ? IMAGE_GREY_32 : IMAGE_GREY_F);
        std::unique_ptr<const IImage::IAccess> a(img->CreateAccess(true));
        std::int64_t wrong = 0;
        for (unsigned z = 0; z < 3; ++z)
            for (unsigned y = 0; y < 7; ++y)
                for (unsigned x = 0; x < 9; ++x) {
                    const std::string& data = pages[z].data.empty() ? Pattern(9 * 7 * 4, z + 1) : pages[z].data;
                    wrong += std::memcmp(formattest::SampleAt(*a, 0, x, y, z), data.data() + (y * 9 + x) * 4, 4) != 0;
                }
        EXPECT_EQ(wrong, 0);
    }
    for (const auto& [first, later] : {std::pair{SAMPLEFORMAT_UINT, SAMPLEFORMAT_IEEEFP},
                                       std::pair{SAMPLEFORMAT_IEEEFP, SAMPLEFORMAT_UINT}}) {
        SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(later));
        WriteTiff(path, {page(first, 1), page(first, 2), page(later, 3)});
        const telvtest::ThrownEx e = telvtest::Capture([&] { delete CImageIo2::Load(path.c_str(), StImgLoadCfg()); });
        EXPECT_EQ(e.what, "Cannot load image: Type mismatch in slice 2.");
    }
}

// Pages of another size: the loader names the page as a user counts it and
// both sizes; the slice-stack loader likewise for its slices.
TEST(TiffPages, PagesOfAnotherSizeAreRefusedNamingBothSizes) {
    TempDir dir;
    const std::string path = dir.File("sizes.tif"), small = dir.File("small.tif"), large = dir.File("large.tif");
    const StPage a{.w = 53, .h = 37, .rowsPerStrip = 37}, b{.w = 60, .h = 40, .rowsPerStrip = 40};
    WriteTiff(path, {a, b});
    EXPECT_EQ(telvtest::Capture([&] { delete CImageIo2::Load(path.c_str(), StImgLoadCfg()); }).what,
              "Cannot load image: X/Y size mismatch: page 2 is 60 × 40, page 1 53 × 37.");
    WriteTiff(path, {b, b, a});
    EXPECT_EQ(telvtest::Capture([&] { delete CImageIo2::Load(path.c_str(), StImgLoadCfg()); }).what,
              "Cannot load image: X/Y size mismatch: page 3 is 53 × 37, page 1 60 × 40.");
    WriteTiff(small, {a});
    WriteTiff(large, {b});
    EXPECT_EQ(telvtest::Capture([&] { delete CStackLoader::LoadImages(Names({small, small, large}).get()); }).what,
              "Image size '(60,40)' of '" + large +
                  "' does not match reference size '(53,37)': slice 3 is 60 × 40, slice 1 53 × 37.");
}

}  // namespace tiffpages

namespace tiffpages {
namespace {

struct StLayout {
    std::uint16_t bits = 8, samples = 1, format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
    std::uint16_t predictor = 1;
    std::uint32_t w = 37, h = 23, rowsPerStrip = 0;  // 0: one strip a page
    bool bigEndian = false, stripsBackwards = false;  // strips written last first: no two adjacent
};

// Writes `pages` pages of the layout, every byte of every page different.
void WriteLayout(const std::string& path, const StLayout& l, int pages) {
    std::vector<formattest::StTiffPage> fixture;
    for (int z = 0; z < pages; ++z) {
        formattest::StTiffPage f;
        f.w = l.w, f.h = l.h, f.bits = l.bits, f.samples = l.samples;
        f.photometric = l.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        f.sampleFormat = l.format, f.compression = l.compression, f.predictor = l.predictor;
        f.rowsPerStrip = l.rowsPerStrip, f.stripsBackwards = l.stripsBackwards;
        const std::size_t line = static_cast<std::size_t>(l.w) * l.samples * l.bits / 8;
        f.data = Pattern(line * l.h, static_cast<unsigned>(z + 11));
        if (l.format == SAMPLEFORMAT_IEEEFP)
            for (std::size_t i = 0; i + 4 <= f.data.size(); i += 4) {
                const float v = static_cast<float>(i % 1013) * 0.5f - static_cast<float>(z * 100);
                std::memcpy(&f.data[i], &v, 4);
            }
        fixture.push_back(f);
    }
    ASSERT_FALSE(formattest::WriteTiffPages(path, fixture, l.bigEndian ? "wb" : "wl").empty());
}

// Voxels of the image that differ from FreeImage's own bitmaps of the file's
// pages (its page locks: how the loader read every page before), -1 when
// FreeImage gives none.
std::int64_t DifferencesFromFreeImage(const std::string& path, const CImage& img) {
    FIMULTIBITMAP* multi = FreeImage_OpenMultiBitmap(FIF_TIFF, path.c_str(), FALSE, TRUE, FALSE, 0);
    if (multi == nullptr) return -1;
    const int pages = FreeImage_GetPageCount(multi);
    const CSize& s = img.Size();
    const std::int64_t depth = s.Dim() >= 3 ? s.z : 1;
    std::unique_ptr<const IImage::IAccess> a(img.CreateAccess(true));
    const int channels = img.Type().ColorChannels(), bytes = img.Type().BytesPerChannel();
    std::int64_t differ = pages == depth ? 0 : -1;
    for (int z = 0; z < pages && differ >= 0; ++z) {
        FIBITMAP* page = FreeImage_LockPage(multi, z);
        if (page == nullptr) {
            differ = -1;
            break;
        }
        const unsigned step = FreeImage_GetBPP(page) / 8;
        for (std::int64_t y = 0; y < s.y; ++y) {
            const BYTE* line = FreeImage_GetScanLine(page, static_cast<int>(s.y - 1 - y));
            for (std::int64_t x = 0; x < s.x; ++x)
                for (int k = 0; k < channels; ++k) {
                    // FreeImage's 24-bit pixels hold blue, green, red.
                    const BYTE* theirs = channels == 3 ? line + x * step + (2 - k) : line + x * step;
                    differ += std::memcmp(formattest::SampleAt(*a, k, x, y, z), theirs,
                                          static_cast<std::size_t>(bytes)) != 0;
                }
        }
        FreeImage_UnlockPage(multi, page, FALSE);
    }
    FreeImage_CloseMultiBitmap(multi, 0);
    return differ;
}

}  // namespace

// Grey pages of 8, 16 and 32 bits and of 32-bit floats and interleaved RGB
// pages of 8 bits, little- and big-endian, single pages and stacks, in one
// strip a page, strips of several rows (the last one shorter), strips that
// do not follow each other in the file, compressed (with a predictor too),
// and RGB pages larger than the reader's buffer: the loader reads them into
// the image (see TiffPages.h), samples equal to FreeImage's own bitmaps of
// the pages.
TEST(TiffPages, PagesReadStraightInGiveFreeImagesSamples) {
    const struct {
        const char* name;
        StLayout layout;
        const IImage::CType& type;
    } cases[] = {
        {"8-bit grey", {}, IMAGE_GREY_8},
        {"8-bit grey, strips of 5 rows", {.rowsPerStrip = 5}, IMAGE_GREY_8},
        {"8-bit grey, strips backwards", {.rowsPerStrip = 4, .stripsBackwards = true}, IMAGE_GREY_8},
        {"16-bit grey", {.bits = 16, .rowsPerStrip = 7}, IMAGE_GREY_16},
        {"16-bit grey, big-endian", {.bits = 16, .rowsPerStrip = 6, .bigEndian = true}, IMAGE_GREY_16},
        {"16-bit grey, Deflate with predictor",
         {.bits = 16, .compression = COMPRESSION_ADOBE_DEFLATE, .predictor = 2, .rowsPerStrip = 5},
         IMAGE_GREY_16},
        {"32-bit grey, big-endian", {.bits = 32, .bigEndian = true}, IMAGE_GREY_32},
        {"32-bit floats", {.bits = 32, .format = SAMPLEFORMAT_IEEEFP, .rowsPerStrip = 3}, IMAGE_GREY_F},
        {"32-bit floats, big-endian", {.bits = 32, .format = SAMPLEFORMAT_IEEEFP, .bigEndian = true}, IMAGE_GREY_F},
        {"RGB", {.samples = 3}, IMAGE_RGB_8},
        {"RGB, strips of 5 rows backwards", {.samples = 3, .rowsPerStrip = 5, .stripsBackwards = true}, IMAGE_RGB_8},
        {"RGB, LZW", {.samples = 3, .compression = COMPRESSION_LZW, .rowsPerStrip = 8}, IMAGE_RGB_8},
        {"RGB, one pixel wide", {.samples = 3, .w = 1, .h = 9, .rowsPerStrip = 2}, IMAGE_RGB_8},
        {"RGB, larger than the buffer", {.samples = 3, .w = 601, .h = 230}, IMAGE_RGB_8},
    };
    TempDir dir;
    const std::string path = dir.File("pages.tif");
    for (const auto& c : cases)
        for (const int pages : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pages) + " pages");
            WriteLayout(path, c.layout, pages);
            std::unique_ptr<CImage> img;
            const telvtest::ThrownEx e =
                telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str(), StImgLoadCfg())); });
            ASSERT_NE(img, nullptr) << e.what;
            EXPECT_EQ(img->Type(), c.type);
            EXPECT_EQ(img->Size(), pages > 1 ? CSize(c.layout.w, c.layout.h, pages) : CSize(c.layout.w, c.layout.h));
            EXPECT_EQ(DifferencesFromFreeImage(path, *img), 0);
        }
}

namespace {

// The load-moment seam of one load: counts the uses of mapped bytes, and at
// use `cutAt` (counted from 1; 0: none) cuts the file to `cutTo` bytes.
struct StMappedUses {
    std::string path;
    int uses = 0, cutAt = 0;
    off_t cutTo = 0;
};
StMappedUses g_mappedUses;

void CountMappedUses(Impl::EnLoadMoment moment) {
    if (moment != Impl::EnLoadMoment::BytesMapped) return;
    if (++g_mappedUses.uses == g_mappedUses.cutAt) (void)::truncate(g_mappedUses.path.c_str(), g_mappedUses.cutTo);
}

struct StMappedUsesSeam {
    StMappedUsesSeam() { Impl::SetLoadMomentSeam(&CountMappedUses); }
    ~StMappedUsesSeam() { Impl::SetLoadMomentSeam(nullptr); }
};

}  // namespace

// RGB stacks of more than 1 MiB of uncompressed strips are split into the
// planes from one mapping of all their pages' strips, a use of it for each
// run of strips that follow each other: samples equal to FreeImage's, with
// one strip a page, strips of a few rows, strips written last first. A file
// cut to half under the mapping (at its second use) is refused naming the
// page, never a crash or an image of zeros.
TEST(TiffPages, RgbStacksSplitFromOneMappingGiveFreeImagesSamples) {
    const struct {
        const char* name;
        StLayout layout;
        int uses;              // of the mapping, for the 3 pages
        const char* cutCause;  // of the refusal after the cut
    } cases[] = {
        {"one strip a page", {.samples = 3, .w = 601, .h = 230}, 3, "page 2: strip 1 of 1 "},
        {"strips of 7 rows", {.samples = 3, .w = 601, .h = 230, .rowsPerStrip = 7}, 3, "page 2: strip 1 of 33 "},
        {"strips of 9 rows backwards",
         {.samples = 3, .w = 601, .h = 230, .rowsPerStrip = 9, .stripsBackwards = true},
         3 * 26,
         "page 1: strip 2 of 26 "},
    };
    TempDir dir;
    const std::string path = dir.File("rgb stack.tif");
    const StMappedUsesSeam seam;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteLayout(path, c.layout, 3);
        g_mappedUses = StMappedUses{path};
        std::unique_ptr<CImage> img;
        telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str(), StImgLoadCfg())); });
        ASSERT_NE(img, nullptr) << e.what;
        EXPECT_EQ(img->Type(), IMAGE_RGB_8);
        EXPECT_EQ(img->Size(), CSize(c.layout.w, c.layout.h, 3));
        EXPECT_EQ(DifferencesFromFreeImage(path, *img), 0);
        EXPECT_EQ(g_mappedUses.uses, c.uses);
        img.reset();

        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        g_mappedUses = StMappedUses{path, 0, 2, st.st_size / 2};
        e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str(), StImgLoadCfg())); });
        EXPECT_EQ(img, nullptr);
        EXPECT_EQ(g_mappedUses.uses, 2);
        EXPECT_EQ(e.what.rfind("Could not load image: '" + path + "'. Possible data corruption. (" + c.cutCause, 0), 0u)
            << e.what;
    }
}

}  // namespace tiffpages

namespace tiffpages {

// The checks before the image library reads a TIFF, in one walk over its
// pages: a page of a layout the library cannot read is refused naming it,
// and a directory that cannot be read is told first, even after such a page.
TEST(TiffPages, ADamagedDirectoryIsToldBeforeALayoutOfAnEarlierPage) {
    TempDir dir;
    const std::string path = dir.File("walk.tif");
    const StPage grey{.w = 16, .h = 4}, bits{.w = 16, .h = 4, .bits = 1, .samples = 2};
    std::string bytes = WriteTiff(path, {grey, bits, grey, grey});
    EXPECT_EQ(telvtest::Capture([&] { delete CImageIo2::Load(path.c_str(), StImgLoadCfg()); }).what,
              "The TIFF file '" + path + "' cannot be read: page 2 holds grey pixels of several 1-bit samples!");
    // The third page's link to the fourth points past the end of the file.
    CEntries entries{bytes};
    const std::size_t third = entries.Directory(2);
    entries.Put(third + 2 + 12 * entries.Get(third, 2), 4, static_cast<std::uint32_t>(bytes.size() + 4096));
    telvtest::WriteFile(path, bytes);
    EXPECT_EQ(telvtest::Capture([&] { delete CImageIo2::Load(path.c_str(), StImgLoadCfg()); }).what,
              "The TIFF file '" + path + "' is damaged: page 4 cannot be read!");
}

// Camera raw files are TIFF files too: the image library's detection sends
// those its raw reader takes there, the others to the TIFF reader, and the
// loader follows it (the raw reader reads the file here one column narrower
// than the TIFF reader).
TEST(TiffPages, TiffFilesOfCamerasGoWhereTheImageLibrarysDetectionSendsThem) {
    struct StCase {
        const char* name;
        StPage page;
        FREE_IMAGE_FORMAT format;
    };
    const StPage plain{.w = 64, .h = 48, .bits = 16, .rowsPerStrip = 48};
    StPage dng = plain, camera = plain, dngCamera = plain;
    dng.dng = true;
    camera.make = "NIKON CORPORATION";
    camera.model = "NIKON D70";
    dngCamera.dng = true;
    dngCamera.make = "Canon";
    dngCamera.model = "Canon EOS 5D";
    const StCase cases[] = {
        {"plain", plain, FIF_TIFF},
        {"dng-version", dng, FIF_TIFF},
        {"raw-camera-make-and-model", camera, FIF_RAW},
        {"dng-version-make-and-model", dngCamera, FIF_TIFF},
    };
    TempDir dir;
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".tif");
        WriteTiff(path, {c.page});
        ASSERT_EQ(FreeImage_GetFileType(path.c_str(), 0), c.format);
        std::unique_ptr<CImage> img;
        const telvtest::ThrownEx e =
            telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str(), StImgLoadCfg())); });
        ASSERT_NE(img, nullptr) << e.what;
        if (c.format == FIF_TIFF) {
            EXPECT_EQ(img->Size(), CSize(64, 48));
            EXPECT_EQ(DifferencesFromFreeImage(path, *img), 0);
            continue;
        }
        FIBITMAP* dib = FreeImage_Load(FIF_RAW, path.c_str(), 0);
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(img->Size().x, static_cast<std::int64_t>(FreeImage_GetWidth(dib)));
        EXPECT_EQ(img->Size().y, static_cast<std::int64_t>(FreeImage_GetHeight(dib)));
        EXPECT_NE(img->Size().x, 64);
        FreeImage_Unload(dib);
    }
}

}  // namespace tiffpages

namespace tiffpages {
namespace {

// What the seam writes over the file (in place) while the loader is between
// its first walk over the pages and their reads, and how often it ran.
std::string g_changedBytes;
int g_seamRuns = 0;
bool g_seamWrites = true;

void ChangeTheFile(const char* name, Impl::EnTiffMoment moment, std::int64_t) {
    if (moment != Impl::EnTiffMoment::AfterWalk) return;
    ++g_seamRuns;
    if (g_seamWrites) telvtest::WriteFile(name, g_changedBytes);
}

// The file's modification and status-change times as the loader's refusals
// give them (seconds and nanoseconds).
struct StTimes {
    std::string modified, changed;
};
StTimes TimesOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    auto text = [](const timespec& t) {
        char b[48];
        std::snprintf(b, sizeof b, "%lld.%09ld", static_cast<long long>(t.tv_sec), static_cast<long>(t.tv_nsec));
        return std::string(b);
    };
    return {text(st.st_mtim), text(st.st_ctim)};
}

struct StSeam {
    StSeam() { Impl::SetTiffChangeSeam(&ChangeTheFile); }
    ~StSeam() { Impl::SetTiffChangeSeam(nullptr); }
};

// A stack of 64 pages of the kind (every page of other bytes).
std::vector<StPage> Stack(const StPage& page) {
    std::vector<StPage> pages(64, page);
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i].seed = static_cast<unsigned>(7 * i + 2);
    return pages;
}

// The kinds of stacks, one for each way their pages are read: straight into
// the image, through FreeImage's page locks, decoded here (no
// SamplesPerPixel tag).
struct StStackKind {
    const char* name;
    StPage page;
    bool samplesTag;
};
const StStackKind c_stackKinds[] = {
    {"8-bit grey", {}, true},
    {"8-bit min-is-white", {.photometric = PHOTOMETRIC_MINISWHITE}, true},
    {"8-bit min-is-white without SamplesPerPixel", {.photometric = PHOTOMETRIC_MINISWHITE}, false},
    {"8-bit RGB", {.samples = 3, .photometric = PHOTOMETRIC_RGB}, true},
};

std::string StackBytes(const std::string& path, const StStackKind& kind) {
    std::string bytes = WriteTiff(path, Stack(kind.page));
    if (!kind.samplesTag) CEntries{bytes}.Remove(TIFFTAG_SAMPLESPERPIXEL);
    telvtest::WriteFile(path, bytes);
    return bytes;
}

}  // namespace

// A 64-page stack that another program cuts, shortens by a directory link,
// extends or rewrites with another page count after the loader's first walk
// over its pages and before it reads them (the seam between the two): never
// a shorter volume, always refused saying how the file changed; written over
// with its own bytes, refused by its modification time. Where the seam
// writes nothing, it loads whole.
TEST(TiffPages, AStackThatChangesWhileItLoadsIsRefused) {
    TempDir dir;
    const std::string path = dir.File("stack.tif"), other = dir.File("other.tif");
    const StSeam seam;
    for (const StStackKind& kind : c_stackKinds) {
        SCOPED_TRACE(kind.name);
        const std::string bytes = StackBytes(path, kind);
        // Page 30's first strip, cut after 10 bytes: pages 30 to 64 have no directory.
        std::string unlinked = bytes;
        CEntries links{unlinked};
        const std::size_t cut = links.Value(29, TIFFTAG_STRIPOFFSETS) + 10, page30 = links.Directory(29);
        const std::size_t page25 = links.Directory(24);
        links.Put(page25 + 2 + 12 * links.Get(page25, 2), 4, 0);
        std::vector<StPage> more = Stack(kind.page);
        more.push_back(more.front());
        std::string longer = WriteTiff(other, more);
        if (!kind.samplesTag) CEntries{longer}.Remove(TIFFTAG_SAMPLESPERPIXEL);
        const std::string size = std::to_string(bytes.size());
        const struct {
            const char* name;
            std::string changed;
            std::string cause;
        } changes[] = {
            {"cut in page 30's strips", bytes.substr(0, cut),
             "page 30 of 64 cannot be read now (TIFFFetchDirectory: Can not read TIFF directory count; "
             "TIFFReadDirectory: Failed to read directory at offset " + std::to_string(page30) + ")"},
            {"page 25 made the last", unlinked, "page 26 of 64 cannot be read now"},
            {"extended", bytes + std::string(100, '\0'),
             std::to_string(bytes.size() + 100) + " bytes now, " + size + " when it was opened"},
            {"rewritten with 65 pages", longer, "65 pages now, 64 when it was opened"},
        };
        for (const auto& c : changes) {
            SCOPED_TRACE(c.name);
            telvtest::WriteFile(path, bytes);
            g_changedBytes = c.changed;
            const int runs = g_seamRuns;
            const telvtest::ThrownEx e =
                telvtest::Capture([&] { delete CImageIo2::Load(path.c_str(), StImgLoadCfg()); });
            EXPECT_EQ(g_seamRuns, runs + 1);
            EXPECT_EQ(e.kind, telvtest::ExKind::Io) << e.what;
            EXPECT_EQ(e.what, "Could not load image: '" + path +
                                  "'. Possible data corruption. (the file changed while it was read: " + c.cause + ")");
        }
        // Written over with its own bytes: in the middle of a load no other
        // rewrite looks more alike, and it is refused by its modification
        // time as one with other pages would be.
        telvtest::WriteFile(path, bytes);
        formattest::LetTheClockPass(path);
        const StTimes opened = TimesOf(path);
        g_changedBytes = bytes;
        int runs = g_seamRuns;
        telvtest::ThrownEx e = telvtest::Capture([&] { delete CImageIo2::Load(path.c_str(), StImgLoadCfg()); });
        EXPECT_EQ(g_seamRuns, runs + 1);
        EXPECT_EQ(e.kind, telvtest::ExKind::Io) << e.what;
        EXPECT_EQ(e.what, "Could not load image: '" + path +
                              "'. Possible data corruption. (the file changed while it was read: its modification "
                              "time is " + TimesOf(path).modified + " now, " + opened.modified + " when it was opened)");
        // The seam without a write: the stack loads whole.
        g_seamWrites = false;
        runs = g_seamRuns;
        std::unique_ptr<CImage> img;
        e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str(), StImgLoadCfg())); });
        g_seamWrites = true;
        EXPECT_EQ(g_seamRuns, runs + 1);
        ASSERT_NE(img, nullptr) << e.what;
        EXPECT_EQ(img->Size(), CSize(16, 12, 64));
    }
}

// The same stacks, loaded in three threads while a fourth cuts the file and
// writes the rest back, again and again, for a second: every load is
// refused or gives the whole stack as the file holds it.
TEST(TiffPages, StacksCutAndRestoredWhileTheyLoadNeverComeInShort) {
    TempDir dir;
    for (const StStackKind& kind : c_stackKinds) {
        SCOPED_TRACE(kind.name);
        const std::string path = dir.File("stack.tif");
        const std::string bytes = StackBytes(path, kind);
        const std::unique_ptr<CImage> whole(CImageIo2::Load(path.c_str(), StImgLoadCfg()));
        ASSERT_EQ(whole->Size(), CSize(16, 12, 64));
        // Each loader compares with a copy of its own: an image keeps a list
        // of its accesses, which two threads must not change at once.
        std::vector<std::unique_ptr<CImage>> copies;
        for (int t = 0; t < 3; ++t) copies.emplace_back(CImageIo2::Load(path.c_str(), StImgLoadCfg()));
        for (const auto& copy : copies) ASSERT_EQ(formattest::CountDifferences(*copy, *whole), 0);
        std::atomic<bool> stop{false};
        std::atomic<int> loaded{0}, refused{0}, wrong{0};
        std::thread cutter([&] {
            const int fd = ::open(path.c_str(), O_WRONLY);
            if (fd < 0) return;
            for (std::size_t k = 1; !stop.load(); ++k) {
                const std::size_t cut = (k * 7919) % bytes.size();
                bool ok = ::ftruncate(fd, static_cast<off_t>(cut)) == 0;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                ok = ok && ::pwrite(fd, bytes.data() + cut, bytes.size() - cut, static_cast<off_t>(cut)) ==
                               static_cast<ssize_t>(bytes.size() - cut);
                if (!ok) ++wrong;
                std::this_thread::sleep_for(std::chrono::microseconds(1500));
            }
            ::close(fd);
        });
        std::vector<std::thread> loaders;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        for (int t = 0; t < 3; ++t)
            loaders.emplace_back([&, t] {
                const CImage& expected = *copies[static_cast<std::size_t>(t)];
                while (std::chrono::steady_clock::now() < end) {
                    std::unique_ptr<CImage> img;
                    const telvtest::ThrownEx e =
                        telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str(), StImgLoadCfg())); });
                    if (img == nullptr) {
                        ++refused;
                        if (!e.family) ++wrong;  // a refusal is a CException
                    } else if (img->Size() != expected.Size() || formattest::CountDifferences(*img, expected) != 0) {
                        ++wrong;
                    } else {
                        ++loaded;
                    }
                }
            });
        for (std::thread& t : loaders) t.join();
        stop = true;
        cutter.join();
        EXPECT_EQ(wrong.load(), 0) << kind.name << ": " << loaded.load() << " loaded, " << refused.load() << " refused";
        EXPECT_GT(loaded.load() + refused.load(), 0);
    }
}

namespace {

// The moment at which the second seam changes the file, what it writes, and
// the moments it saw.
struct StMomentChange {
    Impl::EnTiffMoment moment = Impl::EnTiffMoment::AfterWalk;
    std::int64_t page = 0;
    std::string bytes;
    std::vector<std::pair<Impl::EnTiffMoment, std::int64_t>> seen;
};
StMomentChange g_momentChange;

void ChangeAtTheMoment(const char* name, Impl::EnTiffMoment moment, std::int64_t page) {
    g_momentChange.seen.emplace_back(moment, page);
    if (moment == g_momentChange.moment && page == g_momentChange.page) telvtest::WriteFile(name, g_momentChange.bytes);
}

struct StMomentSeam {
    StMomentSeam() { Impl::SetTiffChangeSeam(&ChangeAtTheMoment); }
    ~StMomentSeam() { Impl::SetTiffChangeSeam(nullptr); }
};

}  // namespace

// The stacks changed at each moment of their load (after the first walk,
// before the second, the 33rd and the last page is read, after the last):
// a stack that lost exactly its last page with its size kept (the link of
// page 63 zeroed), one cut inside that link (and page 63's strip table
// after it), one extended. Every load is
// refused; after the walk and after the last page with the change named,
// in between by the change checks or by the read that meets the change.
// Unchanged, a stack loads whole and the seam sees every moment in order.
TEST(TiffPages, AStackChangedAtAnyMomentOfItsLoadIsRefused) {
    using Impl::EnTiffMoment;
    TempDir dir;
    const std::string path = dir.File("stack.tif");
    const StMomentSeam seam;
    for (const StStackKind& kind : c_stackKinds) {
        SCOPED_TRACE(kind.name);
        const std::string bytes = StackBytes(path, kind);
        const std::string size = std::to_string(bytes.size());
        std::string unlinked = bytes;
        CEntries links{unlinked};
        const std::size_t link63 = links.Directory(62) + 2 + 12 * links.Get(links.Directory(62), 2);
        links.Put(link63, 4, 0);
        const struct {
            const char* name;
            std::string changed;
            std::string afterWalk, afterLastPage;  // the causes
        } changes[] = {
            {"page 64 unlinked", unlinked, "page 64 of 64 cannot be read now", "page 64 of 64 cannot be read now"},
            {"cut inside page 63's link", bytes.substr(0, link63 + 2),
             // (Page 63's strip table comes after its link, and before it
             // the bits of an RGB page's three samples.)
             kind.page.samples == 3
                 ? "page 63 of 64 cannot be read now (TIFFReadDirectory: IO error during reading of \"BitsPerSample\")"
                 : "page 63 of 64 cannot be read now (TIFFFetchStripThing: IO error during reading of \"StripOffsets\")",
             std::to_string(link63 + 2) + " bytes now, " + size + " when it was opened"},
            {"extended", bytes + std::string(100, '\0'),
             std::to_string(bytes.size() + 100) + " bytes now, " + size + " when it was opened",
             std::to_string(bytes.size() + 100) + " bytes now, " + size + " when it was opened"},
        };
        const struct {
            EnTiffMoment moment;
            std::int64_t page;
        } moments[] = {{EnTiffMoment::AfterWalk, 0},  {EnTiffMoment::BeforePage, 1}, {EnTiffMoment::BeforePage, 32},
                       {EnTiffMoment::BeforePage, 63}, {EnTiffMoment::AfterLastPage, 0}};
        const std::string refusal = "Could not load image: '" + path + "'. Possible data corruption. (";
        for (const auto& c : changes)
            for (const auto& m : moments) {
                SCOPED_TRACE(std::string(c.name) + " at moment " + std::to_string(static_cast<int>(m.moment)) +
                             ", page " + std::to_string(m.page));
                telvtest::WriteFile(path, bytes);
                g_momentChange = StMomentChange{m.moment, m.page, c.changed, {}};
                const telvtest::ThrownEx e =
                    telvtest::Capture([&] { delete CImageIo2::Load(path.c_str(), StImgLoadCfg()); });
                EXPECT_EQ(e.kind, telvtest::ExKind::Io) << e.what;
                EXPECT_EQ(e.what.rfind(refusal, 0), 0u) << e.what;
                const std::string changed = refusal + "the file changed while it was read: ";
                if (m.moment == EnTiffMoment::AfterWalk) {
                    EXPECT_EQ(e.what, changed + c.afterWalk + ")");
                }
                if (m.moment == EnTiffMoment::AfterLastPage) {
                    EXPECT_EQ(e.what, changed + c.afterLastPage + ")");
                }
            }
        telvtest::WriteFile(path, bytes);
        g_momentChange = StMomentChange{EnTiffMoment::AfterWalk, -1, bytes, {}};
        std::unique_ptr<CImage> img;
        const telvtest::ThrownEx e = telvtest::Capture([&] { img.reset(CImageIo2::Load(path.c_str(), StImgLoadCfg())); });
        ASSERT_NE(img, nullptr) << e.what;
        EXPECT_EQ(img->Size(), CSize(16, 12, 64));
        std::vector<std::pair<EnTiffMoment, std::int64_t>> expected{{EnTiffMoment::AfterWalk, 0}};
        for (std::int64_t i = 1; i < 64; ++i) expected.emplace_back(EnTiffMoment::BeforePage, i);
        expected.emplace_back(EnTiffMoment::AfterLastPage, 0);
        EXPECT_EQ(g_momentChange.seen, expected);
    }
}

namespace {

// What the rewriting seam does at its moment: writes `bytes` over the file in
// place (where `write`), and puts its modification time back where
// `timeKept`; `runs`: how often it reached the moment.
struct StRewrite {
    Impl::EnTiffMoment moment = Impl::EnTiffMoment::AfterWalk;
    std::int64_t page = 0;
    std::string bytes;
    bool write = false, timeKept = false;
    int runs = 0;
};
StRewrite g_rewrite;

void RewriteAtTheMoment(const char* name, Impl::EnTiffMoment moment, std::int64_t page) {
    StRewrite& r = g_rewrite;
    if (moment != r.moment || page != r.page) return;
    ++r.runs;
    if (!r.write) return;
    struct stat st {};
    ASSERT_EQ(::stat(name, &st), 0);
    telvtest::WriteFile(name, r.bytes);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (r.timeKept) {
        ASSERT_EQ(::utimensat(AT_FDCWD, name, times, 0), 0);
    }
}

struct StRewriteSeam {
    StRewriteSeam() { Impl::SetTiffChangeSeam(&RewriteAtTheMoment); }
    ~StRewriteSeam() { Impl::SetTiffChangeSeam(nullptr); }
};

}  // namespace

// The stacks rewritten in place with a stack of the same layout and size and
// other pages, with their own bytes, or with other pages and the old
// modification time put back, at each moment of a load through either
// loader (the FreeImage loader on each of its ways, the 3-D TIFF loader):
// never a volume of pages of both, refused naming the time that changed.
// With the modification time put back only the bytes tell the change: a
// rewrite before any page's bytes were read may give the other stack whole
// (what the file holds from then on) instead. Where the seam writes nothing
// the stack loads whole.
TEST(TiffPages, AStackRewrittenInPlaceWhileItLoadsIsRefused) {
    using Impl::EnTiffMoment;
    TempDir dir;
    const std::string path = dir.File("stack.tif"), otherPath = dir.File("other.tif");
    const struct {
        const char* name;
        CImage* (*load)(const char*);
    } loaders[] = {{"CImageIo2::Load", [](const char* p) { return CImageIo2::Load(p, StImgLoadCfg()); }},
                   {"CImageIO::LoadTif", [](const char* p) { return CImageIO::LoadTif(p); }}};
    const struct {
        EnTiffMoment moment;
        std::int64_t page;
    } moments[] = {{EnTiffMoment::AfterWalk, 0},  {EnTiffMoment::BeforePage, 1}, {EnTiffMoment::BeforePage, 32},
                   {EnTiffMoment::BeforePage, 63}, {EnTiffMoment::AfterLastPage, 0}};
    const StRewriteSeam seam;
    for (const StStackKind& kind : c_stackKinds) {
        SCOPED_TRACE(kind.name);
        std::vector<StPage> otherPages = Stack(kind.page);
        for (StPage& p : otherPages) p.seed += 1000;
        std::string other = WriteTiff(otherPath, otherPages);
        if (!kind.samplesTag) CEntries{other}.Remove(TIFFTAG_SAMPLESPERPIXEL);
        telvtest::WriteFile(otherPath, other);
        const std::string bytes = StackBytes(path, kind);
        ASSERT_EQ(other.size(), bytes.size());
        ASSERT_NE(other, bytes);
        const struct {
            const char* name;
            const std::string& bytes;
            bool write, timeKept;
            const char* time;  // the time named, or null: loads whole
        } changes[] = {
            {"another stack", other, true, false, "modification"},
            {"its own bytes", bytes, true, false, "modification"},
            {"another stack, the modification time put back", other, true, true, "status-change"},
            {"nothing written", bytes, false, false, nullptr},
        };
        for (const auto& loader : loaders) {
            g_rewrite = StRewrite{};
            std::unique_ptr<CImage> whole, otherWhole;
            telvtest::ThrownEx e = telvtest::Capture([&] { whole.reset(loader.load(path.c_str())); });
            ASSERT_NE(whole, nullptr) << loader.name << ": " << e.what;
            e = telvtest::Capture([&] { otherWhole.reset(loader.load(otherPath.c_str())); });
            ASSERT_NE(otherWhole, nullptr) << loader.name << ": " << e.what;
            ASSERT_NE(formattest::CountDifferences(*whole, *otherWhole), 0);
            for (const auto& c : changes)
                for (const auto& m : moments) {
                    SCOPED_TRACE(std::string(loader.name) + ", " + c.name + " at moment " +
                                 std::to_string(static_cast<int>(m.moment)) + ", page " + std::to_string(m.page));
                    telvtest::WriteFile(path, bytes);
                    formattest::LetTheClockPass(path);
                    const StTimes opened = TimesOf(path);
                    g_rewrite = StRewrite{m.moment, m.page, c.bytes, c.write, c.timeKept, 0};
                    std::unique_ptr<CImage> img;
                    e = telvtest::Capture([&] { img.reset(loader.load(path.c_str())); });
                    const StTimes now = TimesOf(path);
                    EXPECT_EQ(g_rewrite.runs, 1);
                    if (c.time == nullptr) {
                        ASSERT_NE(img, nullptr) << e.what;
                        EXPECT_EQ(formattest::CountDifferences(*img, *whole), 0);
                        continue;
                    }
                    if (img && c.timeKept && m.moment == EnTiffMoment::AfterWalk) {
                        EXPECT_EQ(formattest::CountDifferences(*img, *otherWhole), 0);
                        continue;
                    }
                    EXPECT_EQ(img, nullptr);
                    EXPECT_EQ(e.kind, telvtest::ExKind::Io) << e.what;
                    const bool modified = std::string(c.time) == "modification";
                    EXPECT_EQ(e.what, "Could not load image: '" + path +
                                          "'. Possible data corruption. (the file changed while it was read: its " +
                                          c.time + " time is " + (modified ? now.modified : now.changed) + " now, " +
                                          (modified ? opened.modified : opened.changed) + " when it was opened)");
                }
        }
    }
}

}  // namespace tiffpages

namespace tiffpages {
namespace {

unsigned char BitsReversed(unsigned char b) {
    unsigned char r = 0;
    for (int i = 0; i < 8; ++i)
        if ((b & (1u << i)) != 0) r = static_cast<unsigned char>(r | 0x80u >> i);
    return r;
}

}  // namespace

// Pages of FillOrder 2 (the bits of every stored byte lowest first, as fax
// software and some scanners write them) next to the same pages in the
// usual order, on every way the FreeImage loader reads a page (straight into
// the image: grey of 8 and 16 bits and RGB, stored and compressed; FreeImage's
// page locks: min-is-white, 1-bit; decoded here: no SamplesPerPixel tag) and
// through the 3-D TIFF loader: the stored bytes are the samples' bits
// reversed, and each loader gives the same image from both files.
TEST(TiffPages, PagesOfEitherFillOrderGiveTheirSamples) {
    const struct {
        const char* name;
        std::uint16_t bits, samples, photometric, compression;
        bool samplesTag;
    } kinds[] = {
        {"8-bit grey", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, true},
        {"8-bit grey, LZW", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, true},
        {"16-bit grey", 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, true},
        {"RGB", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, true},
        {"RGB, PackBits", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, true},
        {"8-bit min-is-white", 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, true},
        {"1-bit", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, true},
        {"8-bit grey without SamplesPerPixel", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false},
        {"8-bit min-is-white without SamplesPerPixel, Deflate", 8, 1, PHOTOMETRIC_MINISWHITE,
         COMPRESSION_ADOBE_DEFLATE, false},
    };
    TempDir dir;
    const std::string usual = dir.File("msb-first.tif"), reversed = dir.File("lsb-first.tif");
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::vector<formattest::StTiffPage> pages(2);
        for (std::size_t z = 0; z < pages.size(); ++z) {
            formattest::StTiffPage& f = pages[z];
            f.w = 16, f.h = 12, f.bits = kind.bits, f.samples = kind.samples, f.photometric = kind.photometric;
            f.compression = kind.compression, f.rowsPerStrip = 5;
            f.data = Pattern(std::size_t(16) * kind.samples * kind.bits / 8 * 12, static_cast<unsigned>(5 * z + 3));
        }
        std::string msbFirst = formattest::WriteTiffPages(usual, pages, "wl");
        for (formattest::StTiffPage& f : pages) f.fillOrder = FILLORDER_LSB2MSB;
        std::string lsbFirst = formattest::WriteTiffPages(reversed, pages, "wl");
        ASSERT_FALSE(msbFirst.empty());
        ASSERT_FALSE(lsbFirst.empty());
        if (!kind.samplesTag) {
            CEntries{msbFirst}.Remove(TIFFTAG_SAMPLESPERPIXEL);
            CEntries{lsbFirst}.Remove(TIFFTAG_SAMPLESPERPIXEL);
            telvtest::WriteFile(usual, msbFirst);
            telvtest::WriteFile(reversed, lsbFirst);
        }
        CEntries stored{lsbFirst};
        EXPECT_EQ(stored.Value(1, TIFFTAG_FILLORDER), FILLORDER_LSB2MSB);
        if (kind.compression == COMPRESSION_NONE) {
            const std::size_t at = stored.Value(1, TIFFTAG_STRIPOFFSETS);
            const std::string& data = pages[1].data;
            std::int64_t notReversed = 0;
            for (std::size_t i = 0; i < 5 * data.size() / 12; ++i)
                notReversed += static_cast<unsigned char>(lsbFirst[at + i]) !=
                               BitsReversed(static_cast<unsigned char>(data[i]));
            EXPECT_EQ(notReversed, 0);
        }
        std::unique_ptr<CImage> a, b;
        telvtest::ThrownEx e = telvtest::Capture([&] { a.reset(CImageIo2::Load(usual.c_str(), StImgLoadCfg())); });
        ASSERT_NE(a, nullptr) << e.what;
        e = telvtest::Capture([&] { b.reset(CImageIo2::Load(reversed.c_str(), StImgLoadCfg())); });
        ASSERT_NE(b, nullptr) << e.what;
        EXPECT_EQ(b->Type(), a->Type());
        ASSERT_EQ(b->Size(), CSize(16, 12, 2));
        EXPECT_EQ(formattest::CountDifferences(*b, *a), 0);
        if (kind.bits == 8 && kind.samples == 1 && kind.photometric == PHOTOMETRIC_MINISBLACK) {
            std::int64_t wrong = 0;
            for (int z = 0; z < 2; ++z)
                for (int y = 0; y < 12; ++y)
                    for (int x = 0; x < 16; ++x)
                        wrong += U(*b, 0, x, y, z) != static_cast<unsigned char>(pages[z].data[y * 16 + x]);
            EXPECT_EQ(wrong, 0);
        }
        e = telvtest::Capture([&] { a.reset(CImageIO::LoadTif(usual.c_str())); });
        ASSERT_NE(a, nullptr) << e.what;
        e = telvtest::Capture([&] { b.reset(CImageIO::LoadTif(reversed.c_str())); });
        ASSERT_NE(b, nullptr) << e.what;
        EXPECT_EQ(b->Type(), a->Type());
        ASSERT_EQ(b->Size(), CSize(16, 12, 2));
        EXPECT_EQ(formattest::CountDifferences(*b, *a), 0);
    }
}

}  // namespace tiffpages

namespace tiffpages {
namespace {

void SilentTiffHandler(const char*, const char*, va_list) {}

// libtiff's error handler replaced by one that keeps every message to
// itself (as a plug-in of the process may set its own), for a scope.
struct StTiffErrorsElsewhere {
    TIFFErrorHandler before = TIFFSetErrorHandler(&SilentTiffHandler);
    ~StTiffErrorsElsewhere() { TIFFSetErrorHandler(before); }
};

}  // namespace

// Compressed pages whose strips libtiff cannot decode, while libtiff's
// messages go to another handler than the loader's: on each way a page is
// read (straight into the image, decoded here without a SamplesPerPixel
// tag, FreeImage's page locks), as the only page, the first or a later one,
// the failed decode alone refuses the page, never a page of what the decoder
// left in the image.
TEST(TiffPages, PagesThatCannotBeDecodedAreRefusedWhenLibtiffsMessageGoesElsewhere) {
    const struct {
        const char* name;
        std::uint16_t samples, photometric;
        bool samplesTag;
        const char* imageLibrarys;  // FreeImage's reader's own report, or null
    } kinds[] = {
        {"8-bit grey", 1, PHOTOMETRIC_MINISBLACK, true, nullptr},
        {"RGB", 3, PHOTOMETRIC_RGB, true, nullptr},
        {"8-bit grey without SamplesPerPixel", 1, PHOTOMETRIC_MINISBLACK, false, nullptr},
        {"8-bit min-is-white without SamplesPerPixel", 1, PHOTOMETRIC_MINISWHITE, false, nullptr},
        {"8-bit min-is-white", 1, PHOTOMETRIC_MINISWHITE, true,
         "Warning: parsing error. Image may be incomplete or contain invalid data !"},
    };
    const struct {
        const char* name;
        std::uint16_t codec;
    } codecs[] = {{"LZW", COMPRESSION_LZW}, {"Deflate", COMPRESSION_ADOBE_DEFLATE}, {"PackBits", COMPRESSION_PACKBITS}};
    struct Place {
        const char* name;
        int pages, damaged;
    } places[] = {{"single page", 1, 0}, {"first of 3", 3, 0}, {"second of 3", 3, 1}};
    TempDir dir;
    const std::string path = dir.File("damaged.tif");
    for (const auto& kind : kinds)
        for (const auto& codec : codecs)
            for (const Place& place : places) {
                SCOPED_TRACE(std::string(kind.name) + ", " + codec.name + " over raw data, " + place.name);
                StPage page{.samples = kind.samples, .photometric = kind.photometric};
                std::vector<StPage> pages(static_cast<std::size_t>(place.pages), page);
                for (std::size_t i = 0; i < pages.size(); ++i) pages[i].seed = static_cast<unsigned>(3 * i + 1);
                std::string bytes = WriteTiff(path, pages);
                CEntries entries{bytes};
                entries.SetValue(place.damaged, TIFFTAG_COMPRESSION, codec.codec);
                if (!kind.samplesTag) entries.Remove(TIFFTAG_SAMPLESPERPIXEL);
                telvtest::WriteFile(path, bytes);
                telvtest::ThrownEx e;
                {
                    const StTiffErrorsElsewhere elsewhere;
                    e = telvtest::Capture([&] { delete CImageIo2::Load(path.c_str(), StImgLoadCfg()); });
                }
                const std::string named = place.pages > 1 ? "page " + std::to_string(place.damaged + 1) : "";
                const std::string cause =
                    kind.imageLibrarys != nullptr
                        ? "the image library" + (named.empty() ? "" : " on " + named) + ": " + kind.imageLibrarys
                        : (named.empty() ? "" : named + ": ") + "libtiff cannot decode its strips";
                EXPECT_EQ(e.kind, telvtest::ExKind::Io) << e.what;
                EXPECT_EQ(e.what, "Could not load image: '" + path + "'. Possible data corruption. (" + cause + ")");
            }
}

// A load whose file's status-change time alone moved reads the file once
// more and keeps its image where the second read gives the same one (or
// finds no memory for it); another image is refused naming the
// status-change time, another refusal stands, and a file whose stamp did not
// move is not read again.
TEST(TiffPages, AStatusChangeAloneHasTheFileReadAgainAndComparesTheImages) {
    TempDir dir;
    const std::string path = dir.File("read-again.tif");
    telvtest::WriteFile(path, "II*");
    std::unique_ptr<CImage> first(new CImage(IMAGE_GREY_8, CSize(4, 3)));
    std::memset(first->Buffer().Ptr(), 7, first->Buffer().Size());
    using Again = std::function<std::unique_ptr<CImage>()>;
    const Again same = [&] {
        std::unique_ptr<CImage> b(new CImage(IMAGE_GREY_8, CSize(4, 3)));
        std::memset(b->Buffer().Ptr(), 7, b->Buffer().Size());
        return b;
    };
    const Again otherPixel = [&] {
        std::unique_ptr<CImage> b = same();
        static_cast<unsigned char*>(b->Buffer().Ptr())[11] = 8;
        return b;
    };
    const Again otherSize = [] { return std::unique_ptr<CImage>(new CImage(IMAGE_GREY_8, CSize(3, 4))); };
    const Again noMemory = []() -> std::unique_ptr<CImage> {
        throw CExIo(TELV_EXLOC0("test"), "Not enough memory for the image!");
    };
    const Again refused = []() -> std::unique_ptr<CImage> {
        throw CExIo(TELV_EXLOC0("test"), "Could not load image: 'x'. Possible data corruption.");
    };
    const struct {
        const char* name;
        bool statusChanged;
        const Again& again;
        const char* refusal;  // how the refusal begins, or null
    } rows[] = {
        {"the same image", true, same, nullptr},
        {"another pixel", true, otherPixel, "Could not load image: '"},
        {"other extents", true, otherSize, "Could not load image: '"},
        {"no memory for a second image", true, noMemory, nullptr},
        {"the second read refused", true, refused, "Could not load image: 'x'. Possible data corruption."},
        {"no status change: not read again", false, refused, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        formattest::LetTheClockPass(path);
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const Impl::StFileStamp opened = Impl::FileStampOf(fd);
        if (row.statusChanged) {
            ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        }
        const Impl::StFileStamp now = Impl::FileStampOf(fd);
        EXPECT_EQ(Impl::FileStampChange(opened, now), "");
        EXPECT_EQ(Impl::StatusChange(opened, now).empty(), !row.statusChanged);
        int reads = 0;
        const telvtest::ThrownEx e = telvtest::Capture([&] {
            Impl::CheckReadAgainWhereStatusChanged(fd, path.c_str(), "test", opened, *first, [&] {
                ++reads;
                return row.again();
            });
        });
        ::close(fd);
        EXPECT_EQ(reads, row.statusChanged ? 1 : 0);
        if (row.refusal == nullptr) {
            EXPECT_FALSE(e.thrown) << e.what;
        } else {
            EXPECT_EQ(e.what.rfind(row.refusal, 0), 0u) << e.what;
            if (std::string(row.refusal) == "Could not load image: '") {
                EXPECT_EQ(e.what, "Could not load image: '" + path +
                                      "'. Possible data corruption. (the file changed while it was read: " +
                                      Impl::StatusChange(opened, now) + ")");
            }
        }
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    }
}

// A file's stamp tells a file retimed within the same second, by its
// nanoseconds alone, from the file as it was opened, naming its times; the
// same stamp twice tells nothing.
TEST(TiffPages, AStampTellsAFileRetimedByItsNanosecondsAlone) {
    TempDir dir;
    const std::string path = dir.File("stamped.tif");
    telvtest::WriteFile(path, "II*");
    auto retime = [&](long ns) {
        const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, ns}};
        return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    };
    ASSERT_TRUE(retime(100000000));
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const Impl::StFileStamp opened = Impl::FileStampOf(fd);
    ASSERT_TRUE(opened.taken);
    if (opened.modifiedNs != 100000000) {
        ::close(fd);
        GTEST_SKIP() << "the file system keeps no nanoseconds";
    }
    EXPECT_EQ(Impl::FileStampChange(opened, Impl::FileStampOf(fd)), "");
    ASSERT_TRUE(retime(100000001));
    EXPECT_EQ(Impl::FileStampChange(opened, Impl::FileStampOf(fd)),
              "its modification time is 1700000000.100000001 now, 1700000000.100000000 when it was opened");
    ::close(fd);
}

}  // namespace tiffpages
