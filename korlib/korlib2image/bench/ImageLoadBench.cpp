// Opening image files through CImageIo2::Load (the workbench's path), next to
// a python peer reading the same file into memory in the same run
// (image_load_peer.py beside this file: PIL's Image.open(p).load(), with a
// copy where PIL maps the file (an 8-bit PGM); PIL's convert("RGB") for the
// pictures of a palette, which the loader expands into RGB too; numpy for
// 16-bit PGM and PPM,
// which PIL reads a sample at a time; tifffile for the TIFF files): PGM and
// PPM of 8 and 16 bits, PBM, BMP grey and RGB and 32-bit bit fields, Targa
// plain and run-length coded, SGI grey and RGB and grey run-length coded,
// PCX RGB and grey, Photoshop RGB planes as they are and in PackBits rows,
// BMP of RLE8 rows, PNG, GIF, JPEG (baseline RGB, progressive
// grey and RGB), the files the image library decodes whole (a run-length
// Photoshop plane, PNG with a gamma, an icon of one size (a PNG inside,
// and a BMP) and one of
// several, CMYK JPEG; PCX of a palette stored without run-length
// coding and of 16 colours in 4 planes of odd width, which the loader
// decodes itself from the file read once; a grey PNG of 4 bits a pixel,
// which it widens), grey JPEG 2000 code streams of one tile and of 16 tiles
// (lossless), pictures of a palette (PNG, PCX, Targa plain and run-length
// coded), Sun raster of 8-bit grey and 24-bit colour, TIFF pages of 8, 16 and
// 32-bit float samples and RGB, grey and RGB stacks, a compressed stack, and
// CImageIO::LoadTif on the grey stacks for comparison. Each row runs
// alternating pairs (ours, then the peer; TELV_BENCH_PAIRS, at least five)
// with the file in the page cache, and reports ours_ms and peer_ms (median,
// _min, _max) and ours_per_peer_min, _median and _max (< 1: ours is faster).
//
// Every row runs twice: BM_Load/<file> with the allocators warm (ours in
// this process, the file loaded before), BM_LoadFresh/<file> in fresh
// memory: both sides in a process of their own with
// MALLOC_MMAP_THRESHOLD_=131072, as in a fresh process or while earlier
// images stay open (each large allocation new pages from the kernel), each
// timing its second load.
//
// The files are small by default (256 x 256, 8 pages), so that a run is
// quick; TELV_BENCH_FULL=1 takes the sizes of the speed checks (2048 x 2048,
// the PGM also 4096 x 4096, stacks of 250 pages of 1024 x 1024 16-bit and
// 100 pages of RGB and compressed pages):
//
//   TELV_BENCH_FULL=1 taskset -c 3 bench_korlib2image_ImageLoadBench
//   bench_korlib2image_ImageLoadBench --benchmark_filter=Pgm
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "telvtest/PeerBench.h"

#include "BenchFiles.h"

using namespace TELV;

namespace {

bool Full() {
    const char* v = std::getenv("TELV_BENCH_FULL");
    return v != nullptr && *v != '\0' && *v != '0';
}

std::int64_t Edge() { return Full() ? 2048 : 256; }

std::string Be(std::uint32_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return s;
}

// Smooth ramps with noise: what a photograph or a slice of a scan looks like
// to a compressor.
std::uint32_t Sample(int k, std::int64_t x, std::int64_t y, std::uint32_t max, std::mt19937& rng) {
    const std::uint32_t smooth = static_cast<std::uint32_t>((x * 3 + y * 5 + k * 77) % 4096) * (max / 4096 + 1) / 16;
    return std::min<std::uint32_t>(max, smooth + (rng() & (max > 255 ? 255 : 15)));
}

std::string Pnm(int channels, std::int64_t w, std::int64_t h, std::uint32_t max) {
    std::mt19937 rng(1);
    std::string f = std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(w) + " " + std::to_string(h) +
                    "\n" + std::to_string(max) + "\n";
    const int bytes = max > 255 ? 2 : 1;
    f.reserve(f.size() + static_cast<std::size_t>(w * h * channels * bytes));
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            for (int k = 0; k < channels; ++k) f += Be(Sample(k, x, y, max, rng), bytes);
    return f;
}

std::string Pbm(std::int64_t w, std::int64_t h) {
    std::mt19937 rng(2);
    std::string f = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (std::int64_t i = 0; i < (w + 7) / 8 * h; ++i) f.push_back(static_cast<char>(rng()));
    return f;
}

// One or three 8-bit channels stored as they are after the 512-byte header.
std::string Sgi(std::int64_t w, std::int64_t h, int channels) {
    std::mt19937 rng(3);
    std::string f = Be(474, 2) + std::string("\0\1", 2) + Be(channels == 1 ? 2 : 3, 2) +
                    Be(static_cast<std::uint32_t>(w), 2) + Be(static_cast<std::uint32_t>(h), 2) +
                    Be(static_cast<std::uint32_t>(channels), 2) + Be(0, 4) + Be(255, 4);
    f.resize(512, '\0');
    for (int k = 0; k < channels; ++k)
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x) f.push_back(static_cast<char>(Sample(k, x, y, 255, rng)));
    return f;
}

std::string Le(std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return s;
}

// A Sun raster of 8-bit grey (no colour map) or 24-bit colour (blue, green,
// red), stored as it is (type 1), rows of even width.
std::string SunRaster(std::int64_t w, std::int64_t h, int channels) {
    std::mt19937 rng(8);
    const auto bytes = static_cast<std::uint32_t>(w * h * channels);
    std::string f = Be(0x59A66A95, 4) + Be(static_cast<std::uint32_t>(w), 4) + Be(static_cast<std::uint32_t>(h), 4) +
                    Be(8 * static_cast<std::uint32_t>(channels), 4) + Be(bytes, 4) + Be(1, 4) + Be(0, 4) + Be(0, 4);
    f.reserve(f.size() + bytes);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            for (int k = channels - 1; k >= 0; --k) f.push_back(static_cast<char>(Sample(k, x, y, 255, rng)));
    return f;
}

// Photoshop: three 8-bit RGB planes stored as they are, no colour data,
// resources or layers.
std::string Psd(std::int64_t w, std::int64_t h) {
    std::mt19937 rng(5);
    std::string f = "8BPS" + Be(1, 2) + std::string(6, '\0') + Be(3, 2) + Be(static_cast<std::uint32_t>(h), 4) +
                    Be(static_cast<std::uint32_t>(w), 4) + Be(8, 2) + Be(3, 2) + Be(0, 4) + Be(0, 4) + Be(0, 4) +
                    Be(0, 2);
    for (int k = 0; k < 3; ++k)
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x) f.push_back(static_cast<char>(Sample(k, x, y, 255, rng)));
    return f;
}

// Photoshop: one 8-bit grey plane in PackBits runs (literal runs of noise,
// repeat runs in every fourth row), no colour data, resources or layers.
std::string RleGreyPsd(std::int64_t w, std::int64_t h) {
    std::mt19937 rng(7);
    std::vector<std::string> rows;
    for (std::int64_t y = 0; y < h; ++y) {
        std::string r;
        for (std::int64_t x = 0; x < w; x += 128) {
            const std::int64_t n = std::min<std::int64_t>(128, w - x);
            if (y % 4 == 0) {
                r += static_cast<char>(257 - n);
                r += static_cast<char>(Sample(0, x, y, 255, rng));
            } else {
                r += static_cast<char>(n - 1);
                for (std::int64_t i = 0; i < n; ++i) r += static_cast<char>(Sample(0, x + i, y, 255, rng));
            }
        }
        rows.push_back(r);
    }
    std::string f = "8BPS" + Be(1, 2) + std::string(6, '\0') + Be(1, 2) + Be(static_cast<std::uint32_t>(h), 4) +
                    Be(static_cast<std::uint32_t>(w), 4) + Be(8, 2) + Be(1, 2) + Be(0, 4) + Be(0, 4) + Be(0, 4) +
                    Be(1, 2);
    for (const std::string& r : rows) f += Be(static_cast<std::uint32_t>(r.size()), 2);
    for (const std::string& r : rows) f += r;
    return f;
}

// The samples of a row in runs as the formats' writers code them: runs of
// three or more equal samples repeated, the others as they are, at most
// `most` samples a code. put(true, n, p) writes a repeat of p[0], put(false,
// n, p) n samples as they are.
template <class Put>
void Runs(const std::vector<unsigned char>& row, std::size_t most, Put put) {
    std::size_t x = 0;
    while (x < row.size()) {
        std::size_t same = 1;
        while (x + same < row.size() && row[x + same] == row[x] && same < most) ++same;
        if (same >= 3) {
            put(true, same, row.data() + x);
            x += same;
            continue;
        }
        std::size_t n = 0;
        while (x + n < row.size() && n < most &&
               !(x + n + 2 < row.size() && row[x + n] == row[x + n + 1] && row[x + n] == row[x + n + 2]))
            ++n;
        put(false, n, row.data() + x);
        x += n;
    }
}

std::vector<unsigned char> Row(int k, std::int64_t y, std::int64_t w, std::mt19937& rng) {
    std::vector<unsigned char> row(static_cast<std::size_t>(w));
    for (std::int64_t x = 0; x < w; ++x) row[static_cast<std::size_t>(x)] = static_cast<unsigned char>(Sample(k, x, y, 255, rng));
    return row;
}

// SGI of one 8-bit channel, run-length coded (rows bottom up, each ended by
// a zero count), with its tables of row offsets and lengths.
std::string RleSgi(std::int64_t w, std::int64_t h) {
    std::mt19937 rng(3);
    std::string f = Be(474, 2) + std::string("\1\1", 2) + Be(2, 2) + Be(static_cast<std::uint32_t>(w), 2) +
                    Be(static_cast<std::uint32_t>(h), 2) + Be(1, 2) + Be(0, 4) + Be(255, 4);
    f.resize(512, '\0');
    std::string offsets, lengths, rows;
    const std::size_t start = 512 + 8 * static_cast<std::size_t>(h);
    for (std::int64_t y = 0; y < h; ++y) {
        std::string coded;
        Runs(Row(0, h - 1 - y, w, rng), 127, [&](bool repeat, std::size_t n, const unsigned char* p) {
            coded += static_cast<char>(repeat ? n : 0x80 | n);
            coded.append(reinterpret_cast<const char*>(p), repeat ? 1 : n);
        });
        coded += '\0';
        offsets += Be(static_cast<std::uint32_t>(start + rows.size()), 4);
        lengths += Be(static_cast<std::uint32_t>(coded.size()), 4);
        rows += coded;
    }
    return f + offsets + lengths + rows;
}

// Photoshop: three 8-bit RGB planes in PackBits rows, with the table of the
// rows' lengths.
std::string RlePsd(std::int64_t w, std::int64_t h) {
    std::mt19937 rng(5);
    std::string f = "8BPS" + Be(1, 2) + std::string(6, '\0') + Be(3, 2) + Be(static_cast<std::uint32_t>(h), 4) +
                    Be(static_cast<std::uint32_t>(w), 4) + Be(8, 2) + Be(3, 2) + Be(0, 4) + Be(0, 4) + Be(0, 4) +
                    Be(1, 2);
    std::string table, rows;
    for (int k = 0; k < 3; ++k)
        for (std::int64_t y = 0; y < h; ++y) {
            std::string coded;
            Runs(Row(k, y, w, rng), 128, [&](bool repeat, std::size_t n, const unsigned char* p) {
                coded += static_cast<char>(repeat ? 257 - n : n - 1);
                coded.append(reinterpret_cast<const char*>(p), repeat ? 1 : n);
            });
            table += Be(static_cast<std::uint32_t>(coded.size()), 2);
            rows += coded;
        }
    return f + table + rows;
}

// A BMP of 8-bit indices (a grey palette) in RLE8 rows, bottom up, each
// ended by its end-of-line code, the last one by the end of the bitmap
// too, as ImageMagick writes them.
std::string Rle8Bmp(std::int64_t w, std::int64_t h) {
    std::mt19937 rng(7);
    std::string palette, rows;
    for (int i = 0; i < 256; ++i) palette += std::string(3, static_cast<char>(i)) + '\0';
    for (std::int64_t y = 0; y < h; ++y) {
        Runs(Row(0, h - 1 - y, w, rng), 255, [&](bool repeat, std::size_t n, const unsigned char* p) {
            if (repeat || n < 3) {
                for (std::size_t i = 0; i < (repeat ? 1 : n); ++i)
                    rows += std::string(1, static_cast<char>(repeat ? n : 1)) + static_cast<char>(p[i]);
                return;
            }
            rows += std::string(1, '\0') + static_cast<char>(n);
            rows.append(reinterpret_cast<const char*>(p), n);
            if (n % 2 != 0) rows += '\0';
        });
        rows += std::string("\0\0", 2);
    }
    rows += std::string("\0\1", 2);
    const std::uint32_t offset = 14 + 40 + 1024;
    return "BM" + Le(offset + static_cast<std::uint32_t>(rows.size()), 4) + Le(0, 4) + Le(offset, 4) + Le(40, 4) +
           Le(static_cast<std::uint32_t>(w), 4) + Le(static_cast<std::uint32_t>(h), 4) + Le(1, 2) + Le(8, 2) +
           Le(1, 4) + Le(static_cast<std::uint32_t>(rows.size()), 4) + Le(2835, 4) + Le(2835, 4) + Le(256, 4) +
           Le(0, 4) + palette + rows;
}

// A 32-bit BMP of bit fields (BI_BITFIELDS after the 40-byte header): red,
// green and blue in bytes 2, 1 and 0 of each pixel, the fourth byte unused;
// rows bottom up.
std::string BitfieldBmp(std::int64_t w, std::int64_t h) {
    std::mt19937 rng(6);
    const std::uint32_t bytes = static_cast<std::uint32_t>(4 * w * h), offset = 14 + 40 + 12;
    std::string f = "BM" + Le(offset + bytes, 4) + Le(0, 4) + Le(offset, 4) + Le(40, 4) +
                    Le(static_cast<std::uint32_t>(w), 4) + Le(static_cast<std::uint32_t>(h), 4) + Le(1, 2) +
                    Le(32, 2) + Le(3, 4) + Le(bytes, 4) + Le(2835, 4) + Le(2835, 4) + Le(0, 4) + Le(0, 4) +
                    Le(0xFF0000, 4) + Le(0xFF00, 4) + Le(0xFF, 4);
    f.reserve(f.size() + bytes);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            const std::uint32_t r = Sample(0, x, y, 255, rng), g = Sample(1, x, y, 255, rng), b = Sample(2, x, y, 255, rng);
            f += Le(b | g << 8 | r << 16, 4);
        }
    return f;
}

std::unique_ptr<CImage> Picture(const IImage::CType& type, const CSize& size) {
    auto img = std::make_unique<CImage>(type, size);
    std::mt19937 rng(4);
    const std::uint32_t max = type.BytesPerChannel() == 2 ? 65535 : 255;
    const std::int64_t depth = size.Dim() >= 3 ? size.z : 1;
    std::unique_ptr<IImage::IAccess> a(img->CreateAccess(true));
    const CSize& s = a->Stride();
    for (int k = 0; k < type.ColorChannels(); ++k)
        for (std::int64_t z = 0; z < depth; ++z)
            for (std::int64_t y = 0; y < size.y; ++y)
                for (std::int64_t x = 0; x < size.x; ++x) {
                    unsigned char* p = a->Channel(k).pData + x * s.x + y * s.y + z * s.z;
                    const std::uint32_t v = Sample(k, x + z, y, max, rng);
                    if (max > 255) {
                        const std::uint16_t w = static_cast<std::uint16_t>(v);
                        std::memcpy(p, &w, 2);
                    } else {
                        *p = static_cast<unsigned char>(v);
                    }
                }
    return img;
}

std::string PeerScript() {
#ifdef KORLIB2IMAGE_BENCH_DIR
    return std::string(KORLIB2IMAGE_BENCH_DIR) + "/image_load_peer.py";
#else
    return "image_load_peer.py";
#endif
}

struct StFile {
    std::string name;  // also the file's name
    std::string peer;  // the peer's kind (image_load_peer.py)
    std::function<void(const std::string&)> write;
    bool loadTif = false;  // also a row of CImageIO::LoadTif
};

std::string PeerCommand(const std::string& arguments) {
    std::string command = telvtest::ShellQuote(PeerScript());
    command += " ";
    command += arguments;
    command += " </dev/null 2>/dev/null";
    return telvbench::PythonCommand(command);
}

std::vector<StFile> Files() {
    const std::int64_t n = Edge();
    auto bytes = [](std::function<std::string()> make) {
        return [make](const std::string& path) {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            const std::string b = make();
            if (f == nullptr || std::fwrite(b.data(), 1, b.size(), f) != b.size()) std::abort();
            std::fclose(f);
        };
    };
    auto saved = [n](const IImage::CType& type, std::int32_t flags = -1) {
        return [n, &type, flags](const std::string& path) {
            CImageIo2::Save(path.c_str(), *Picture(type, CSize(n, n)), StImgSaveCfg(IMGFMT_AUTO, IMGMETA_NONE, flags));
        };
    };
    // Files python writes; without python the row is skipped.
    auto python = [](const std::string& arguments) {
        return [arguments](const std::string& path) {
            (void)std::system(PeerCommand(arguments.substr(0, arguments.find(' ')) + " " + telvtest::ShellQuote(path) +
                                          arguments.substr(arguments.find(' ')))
                                  .c_str());
        };
    };
    const std::int64_t pages = Full() ? 250 : 8, pageEdge = Full() ? 1024 : 256, fewPages = Full() ? 100 : 8;
    const std::string edge = std::to_string(n), stack = std::to_string(fewPages) + " " + std::to_string(pageEdge);
    constexpr std::int32_t c_targaRle = 2;  // TARGA_SAVE_RLE
    std::vector<StFile> files = {
        {"grey8.pgm", "pil", bytes([n] { return Pnm(1, n, n, 255); })},
        {"grey16.pgm", "pnm16", bytes([n] { return Pnm(1, n, n, 65535); })},
        {"rgb8.ppm", "pil", bytes([n] { return Pnm(3, n, n, 255); })},
        {"rgb16.ppm", "pnm16", bytes([n] { return Pnm(3, n, n, 65535); })},
        {"bits.pbm", "pil", bytes([n] { return Pbm(n, n); })},
        {"grey.bmp", "pil", saved(IMAGE_GREY_8)},
        {"rgb.bmp", "pil", saved(IMAGE_RGB_8)},
        {"rgb.tga", "pil", saved(IMAGE_RGB_8)},
        {"rle.tga", "pil", saved(IMAGE_RGB_8, c_targaRle)},
        {"grey.sgi", "pil", bytes([n] { return Sgi(n, n, 1); })},
        {"rgb.sgi", "pil", bytes([n] { return Sgi(n, n, 3); })},
        {"rgb.pcx", "pil", python("write-pil " + edge)},
        {"grey.pcx", "pil", python("write-pil " + edge + " grey")},
        {"rgb.psd", "pil", bytes([n] { return Psd(n, n); })},
        {"rle.sgi", "pil", bytes([n] { return RleSgi(n, n); })},
        {"rle.psd", "pil", bytes([n] { return RlePsd(n, n); })},
        {"rle8.bmp", "pil", bytes([n] { return Rle8Bmp(n, n); })},
        {"bitfields.bmp", "pil", bytes([n] { return BitfieldBmp(n, n); })},
        {"grey8.png", "pil", saved(IMAGE_GREY_8)},
        {"grey8.gif", "pil", saved(IMAGE_GREY_8)},
        // Files the image library decodes whole (from the file read once).
        {"rle-grey.psd", "pil", bytes([n] { return RleGreyPsd(n, n); })},
        {"gamma.png", "pil", python("write-pil " + edge + " gamma")},
        // Pictures of a palette, which the loader expands into RGB (PIL too,
        // converting them), and Sun rasters.
        {"palette.png", "pil-rgb", python("write-pil " + edge + " palette")},
        {"palette.pcx", "pil-rgb", python("write-pil " + edge + " palette")},
        {"palette.tga", "pil-rgb", python("write-pil " + edge + " palette")},
        {"rle-palette.tga", "pil-rgb", python("write-pil " + edge + " palette rle")},
        {"grey.ras", "pil", bytes([n] { return SunRaster(n, n, 1); })},
        {"rgb.ras", "pil", bytes([n] { return SunRaster(n, n, 3); })},
        // PCX the loader decodes itself: 8-bit indices of a colour palette
        // stored as they are (which PIL does not read: numpy reads the
        // bytes), 16 colours in 4 planes of odd width.
        {"plain-palette.pcx", "raw", python("write-pcx " + edge + " plain")},
        {"odd-16-colours.pcx", "pil", python("write-pcx " + edge + " planes")},
        {"rgb.ico", "pil", python("write-pil " + edge)},
        // (The same icon with a BMP inside.)
        {"bmp.ico", "pil", python("write-pil " + edge + " bmp")},
        {"sizes.ico", "pil", python("write-pil " + edge + " sizes")},
        {"grey4.png", "pil", python("write-pil " + edge + " grey grey4")},
        {"grey.j2k", "pil", python("write-pil " + edge + " grey")},
        {"tiled.j2k", "pil", python("write-pil " + edge + " grey tiles")},
        {"cmyk.jpg", "pil", python("write-pil " + edge + " cmyk")},
        {"rgb.jpg", "pil", saved(IMAGE_RGB_8)},
        // (PIL's progressive files of quality 90: libjpeg's own scans.)
        {"grey-progressive.jpg", "pil", python("write-pil " + edge + " grey progressive")},
        {"rgb-progressive.jpg", "pil", python("write-pil " + edge + " progressive")},
        {"grey8.tif", "tifffile", python("write-tifffile u8 1 " + edge)},
        {"grey16.tif", "tifffile", python("write-tifffile u16 1 " + edge)},
        {"saved16.tif", "tifffile", saved(IMAGE_GREY_16)},
        {"float.tif", "tifffile", python("write-tifffile f32 1 " + edge)},
        {"rgb.tif", "tifffile", python("write-tifffile rgb 1 " + edge)},
        {"pages.tif", "tifffile",
         [pages, pageEdge](const std::string& path) {
             CImageIO::SaveTif(path.c_str(), *Picture(IMAGE_GREY_16, CSize(pageEdge, pageEdge, pages)));
         },
         true},
        // The same volume as tifffile writes it (a strip a page, the
        // directories after the pixels).
        {"pages-tifffile.tif", "tifffile",
         python("write-pages " + std::to_string(pages) + " " + std::to_string(pageEdge)), true},
        {"rgb-pages.tif", "tifffile", python("write-tifffile rgb-pages " + stack)},
        {"zlib-pages.tif", "tifffile", python("write-tifffile zlib-pages " + stack)},
    };
    if (Full()) files.insert(files.begin() + 1, {"grey8-4096.pgm", "pil", bytes([] { return Pnm(1, 4096, 4096, 255); })});
    return files;
}

struct Fixture {
    imagebench::CScratchDir scratch{"imageloadbench"};
    std::vector<StFile> files = Files();

    std::string Path(const StFile& f) const { return scratch.path + "/" + f.name; }
    Fixture() {
        for (const StFile& f : files) f.write(Path(f));
    }
};

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

// This program's own path, for the loads in processes of their own.
std::string& Self() {
    static std::string self;
    return self;
}

constexpr const char* c_freshMemory = "MALLOC_MMAP_THRESHOLD_=131072 ";

double PeerSeconds(const StFile& f, bool fresh) {
    return imagebench::PeerSeconds((fresh ? c_freshMemory : "") +
                                   PeerCommand(f.peer + " " + telvtest::ShellQuote(TheFixture().Path(f))));
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::unique_ptr<CImage> LoadOnce(const std::string& path, bool tif) {
    return std::unique_ptr<CImage>(tif ? CImageIO::LoadTif(path.c_str()) : CImageIo2::Load(path.c_str()));
}

// The pairs of one file; with `tif`, CImageIO::LoadTif in place of
// CImageIo2::Load; `fresh`: both sides in processes of their own in fresh
// memory.
void RunPairs(benchmark::State& state, const StFile& f, bool tif, bool fresh) {
    const std::string path = TheFixture().Path(f);
    auto ours = [&] {
        if (fresh)
            return imagebench::PeerSeconds(c_freshMemory + std::string("'") + Self() + "' --load-twice '" + path +
                                           "'" + (tif ? " tif" : "") + " </dev/null 2>/dev/null");
        return imagebench::Seconds([&] {
            std::unique_ptr<CImage> img = LoadOnce(path, tif);
            benchmark::DoNotOptimize(img.get());
        });
    };
    for (auto _ : state) {
        if (!std::filesystem::exists(path)) {
            state.SkipWithError("the file could not be written (python3 with PIL, tifffile and numpy is needed)");
            return;
        }
        // The file into the page cache, the code into memory.
        if (ours() < 0) {
            state.SkipWithError("the load failed");
            return;
        }
        if (PeerSeconds(f, fresh) < 0) {
            state.SkipWithError("python3 with PIL, tifffile and numpy is needed");
            return;
        }
        std::vector<double> mine, theirs;
        imagebench::CRatios ratios;
        for (int i = 0; i < imagebench::Pairs(); ++i) {
            const double o = ours(), t = PeerSeconds(f, fresh);
            if (o <= 0 || t <= 0) {
                state.SkipWithError(o <= 0 ? "the load failed" : "the peer failed");
                return;
            }
            mine.push_back(o);
            theirs.push_back(t);
            ratios.Add(o / t);
        }
        state.SetIterationTime(Median(mine));
        state.counters["ours_ms"] = Median(mine) * 1000;
        state.counters["ours_ms_min"] = *std::min_element(mine.begin(), mine.end()) * 1000;
        state.counters["ours_ms_max"] = *std::max_element(mine.begin(), mine.end()) * 1000;
        state.counters["peer_ms"] = Median(theirs) * 1000;
        state.counters["peer_ms_min"] = *std::min_element(theirs.begin(), theirs.end()) * 1000;
        state.counters["peer_ms_max"] = *std::max_element(theirs.begin(), theirs.end()) * 1000;
        ratios.Report(state.counters, "ours_per_peer");
        state.SetBytesProcessed(static_cast<std::int64_t>(std::filesystem::file_size(path)));
    }
    state.SetLabel(f.name + " vs " + f.peer + (fresh ? ", fresh memory" : ""));
}

void Register() {
    const std::vector<StFile>& files = TheFixture().files;
    for (const bool fresh : {false, true})
        for (const StFile& f : files) {
            std::string row = f.name;
            std::replace(row.begin(), row.end(), '.', '_');
            const std::string pass = fresh ? "Fresh/" : "/";
            benchmark::RegisterBenchmark(("BM_Load" + pass + row).c_str(),
                                         [&f, fresh](benchmark::State& s) { RunPairs(s, f, false, fresh); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            if (f.loadTif)
                benchmark::RegisterBenchmark(("BM_LoadTif" + pass + row).c_str(),
                                             [&f, fresh](benchmark::State& s) { RunPairs(s, f, true, fresh); })
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
        }
}

}  // namespace

int main(int argc, char** argv) {
    // A load in a process of its own: once untimed, once timed; prints the
    // seconds of the timed one (as the peer does).
    if (argc >= 3 && std::strcmp(argv[1], "--load-twice") == 0) {
        const bool tif = argc >= 4 && std::strcmp(argv[3], "tif") == 0;
        LoadOnce(argv[2], tif).reset();
        const double seconds = imagebench::Seconds([&] {
            std::unique_ptr<CImage> img = LoadOnce(argv[2], tif);
            benchmark::DoNotOptimize(img.get());
        });
        std::printf("%.9f\n", seconds);
        return 0;
    }
    {
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        Self() = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string(argv[0]);
    }
    benchmark::Initialize(&argc, argv);
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

namespace {

// The RGB stack of the speed checks beside tifffile's imread in the same
// run, both sides in fresh processes: 64 pages of 1024 x 1024 RGB as
// tifffile writes them (with TELV_BENCH_FULL; 8 pages of 256 x 256
// otherwise).
void BM_LoadRgbStack(benchmark::State& state) {
    static const StFile f{"rgb-stack.tif", "tifffile", nullptr};
    const std::string path = TheFixture().Path(f);
    if (!std::filesystem::exists(path)) {
        const std::string arguments = Full() ? " rgb-pages 64 1024" : " rgb-pages 8 256";
        (void)std::system(PeerCommand("write-tifffile " + telvtest::ShellQuote(path) + arguments).c_str());
    }
    RunPairs(state, f, false, true);
}
BENCHMARK(BM_LoadRgbStack)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
