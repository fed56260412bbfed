// Helpers of the image file format tests: images filled with reproducible
// samples, voxel-by-voxel comparison, byte strings of files.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CFileFormat.h"
#include "telvtest/TestUtil.h"

namespace formattest {

// Waits until the clock that times the changes of files has passed the
// file's last change, so that a change made from now on gets another time
// on file systems that give the time of the clock's last tick.
inline void LetTheClockPass(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    for (int i = 0; i < 1000; ++i) {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the clock did not pass the file's last change";
}


using TELV::CImage;
using TELV::CPos;
using TELV::CSize;
using TELV::IImage;

// The low `bytes` bytes of v, least significant first (Le) or most
// significant first (Be), as a file stores a number.
inline std::string Le(std::uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return s;
}
inline std::string Be(std::uint64_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
    return s;
}

struct StExtent {
    std::int64_t w, h, d;
};

inline StExtent ExtentOf(const IImage& img) {
    const CSize& s = img.Size();
    return {s.x, s.Dim() >= 2 ? s.y : 1, s.Dim() >= 3 ? s.z : 1};
}

// The address of the sample of channel k at (x, y, z).
inline unsigned char* SampleAt(IImage::IAccess& a, int k, std::int64_t x, std::int64_t y, std::int64_t z) {
    const CSize& s = a.Stride();
    return a.Channel(k).pData + x * s.x + y * s.y + z * s.z;
}
inline const unsigned char* SampleAt(const IImage::IAccess& a, int k, std::int64_t x, std::int64_t y,
                                     std::int64_t z) {
    const CSize& s = a.Stride();
    return a.Channel(k).pData + x * s.x + y * s.y + z * s.z;
}

// Every sample gets random bytes; binary types get 0 or 1; float samples are
// drawn as numbers (no NaN), so that images compare by value too.
inline void Fill(CImage& img, unsigned seed) {
    std::mt19937 rng(seed);
    const IImage::CType& t = img.Type();
    const StExtent e = ExtentOf(img);
    std::unique_ptr<IImage::IAccess> a(img.CreateAccess(true));
    const int bpc = t.BytesPerChannel();
    const bool binary = t.ColorModel().compare(0, 4, "MONO") == 0;
    const bool isFloat = t.CppTypeInfo() == typeid(float) || t.CppTypeInfo() == typeid(std::complex<float>);
    std::uniform_real_distribution<float> real(-1000.0f, 1000.0f);
    for (int k = 0; k < t.ColorChannels(); ++k)
        for (std::int64_t z = 0; z < e.d; ++z)
            for (std::int64_t y = 0; y < e.h; ++y)
                for (std::int64_t x = 0; x < e.w; ++x) {
                    unsigned char* p = SampleAt(*a, k, x, y, z);
                    if (binary) {
                        *p = static_cast<unsigned char>(rng() & 1);
                    } else if (isFloat) {
                        for (int f = 0; f < bpc / 4; ++f) {
                            const float v = real(rng);
                            std::memcpy(p + 4 * f, &v, 4);
                        }
                    } else {
                        for (int b = 0; b < bpc; ++b) p[b] = static_cast<unsigned char>(rng());
                    }
                }
}

inline std::unique_ptr<CImage> Make(const IImage::CType& type, const CSize& size, unsigned seed = 1) {
    auto img = std::make_unique<CImage>(type, size);
    Fill(*img, seed);
    return img;
}

// Number of samples that differ (every channel, every voxel of the extents).
inline std::int64_t CountDifferences(const IImage& a, const IImage& b) {
    const StExtent e = ExtentOf(a);
    const StExtent f = ExtentOf(b);
    if (e.w != f.w || e.h != f.h || e.d != f.d) return -1;
    std::unique_ptr<const IImage::IAccess> pa(a.CreateAccess(true));
    std::unique_ptr<const IImage::IAccess> pb(b.CreateAccess(true));
    const int bpc = a.Type().BytesPerChannel();
    std::int64_t n = 0;
    for (int k = 0; k < a.Type().ColorChannels(); ++k)
        for (std::int64_t z = 0; z < e.d; ++z)
            for (std::int64_t y = 0; y < e.h; ++y)
                for (std::int64_t x = 0; x < e.w; ++x)
                    if (std::memcmp(SampleAt(*pa, k, x, y, z), SampleAt(*pb, k, x, y, z), static_cast<size_t>(bpc)) !=
                        0)
                        ++n;
    return n;
}

// One sample as an unsigned number (up to 4 bytes).
inline std::uint32_t U(const IImage& img, int k, std::int64_t x, std::int64_t y, std::int64_t z = 0) {
    std::unique_ptr<const IImage::IAccess> a(img.CreateAccess(true));
    std::uint32_t v = 0;
    std::memcpy(&v, SampleAt(*a, k, x, y, z), std::min<size_t>(4, img.Type().BytesPerChannel()));
    return v;
}

inline void SetU(CImage& img, int k, std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t v) {
    std::unique_ptr<IImage::IAccess> a(img.CreateAccess(true));
    std::memcpy(SampleAt(*a, k, x, y, z), &v, std::min<size_t>(4, img.Type().BytesPerChannel()));
}

inline std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

inline std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h.push_back(digits[c >> 4]);
        h.push_back(digits[c & 15]);
        h.push_back(' ');
    }
    return h;
}

// A little-endian TIFF file of w x h 8-bit grey pixels whose directory
// comes first, before its strips of rowsPerStrip rows (the last one may be
// shorter): uncompressed (compression 1) or PackBits (32773, every row one
// run of literal bytes; w at most 128). Without samplesTag the directory has
// no SamplesPerPixel tag (its default is 1), as PIL writes grey files.
inline std::string TiffDirectoryFirst(unsigned w, unsigned h, unsigned rowsPerStrip, unsigned compression,
                                      bool samplesTag = true) {
    auto le = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
        return s;
    };
    std::vector<std::string> strips;
    for (unsigned y = 0; y < h; ++y) {
        if (y % rowsPerStrip == 0) strips.emplace_back();
        if (compression == 32773) strips.back().push_back(static_cast<char>(w - 1));
        for (unsigned x = 0; x < w; ++x) strips.back().push_back(static_cast<char>(x * 7 + y * 13 + 1));
    }
    const auto n = static_cast<std::uint32_t>(strips.size());
    // Header, directory of 9 entries (or 8), then the tables of offsets and counts.
    const std::uint32_t entries = samplesTag ? 9 : 8;
    const std::uint32_t tables = 8 + 2 + entries * 12 + 4, first = tables + 8 * n;
    auto entry = [&](int tag, int type, std::uint32_t count, std::uint32_t value) {
        return le(tag, 2) + le(type, 2) + le(count, 4) + le(value, 4);
    };
    std::string offsets, counts, data;
    for (const std::string& strip : strips) {
        offsets += le(first + static_cast<std::uint32_t>(data.size()), 4);
        counts += le(static_cast<std::uint32_t>(strip.size()), 4);
        data += strip;
    }
    return std::string("II*\0", 4) + le(8, 4) + le(entries, 2) + entry(256, 4, 1, w) + entry(257, 4, 1, h) +
           entry(258, 3, 1, 8) + entry(259, 3, 1, compression) + entry(262, 3, 1, 1) +
           // (One strip's offset and count stand in their entries.)
           entry(273, 4, n, n == 1 ? first : tables) + (samplesTag ? entry(277, 3, 1, 1) : std::string()) +
           entry(278, 4, 1, rowsPerStrip) +
           entry(279, 4, n, n == 1 ? static_cast<std::uint32_t>(data.size()) : tables + 4 * n) + le(0, 4) + offsets +
           counts + data;
}

// A DDS file of w x h pixels: 32-bit pixels stored as they are (fourCc
// empty), or blocks of 4 x 4 pixels of "DXT1" (8 bytes a block), "DXT3" or
// "DXT5" (16), as many as cover the pixels.
inline std::string DdsFile(unsigned w, unsigned h, const std::string& fourCc) {
    auto le = [](std::uint32_t v) {
        std::string s;
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
        return s;
    };
    const std::uint32_t blocks = (w + 3) / 4 * ((h + 3) / 4);
    const std::uint32_t bytes = fourCc.empty() ? w * h * 4 : blocks * (fourCc == "DXT1" ? 8 : 16);
    // Header size, flags (with the pitch or the linear size), extents, the
    // pitch or linear size, depth, mipmap count, reserved words.
    std::string f = "DDS " + le(124) + le(fourCc.empty() ? 0x100F : 0x81007) + le(h) + le(w) +
                    le(fourCc.empty() ? w * 4 : bytes) + le(0) + le(0) + std::string(44, '\0');
    // The pixel format: RGB with alpha and its masks, or the four-character code.
    if (fourCc.empty())
        f += le(32) + le(0x41) + le(0) + le(32) + le(0xFF0000) + le(0xFF00) + le(0xFF) + le(0xFF000000u);
    else
        f += le(32) + le(0x4) + fourCc + std::string(20, '\0');
    f += le(0x1000) + std::string(16, '\0');
    for (std::uint32_t i = 0; i < bytes; ++i) f.push_back(static_cast<char>(i * 5 + 1));
    return f;
}

// An IFF ILBM file of 13 x 7 pixels in 8 bit planes stored as they are
// (rows of 2 bytes a plane), with its colour map; the BODY holds the first
// bodyRows rows (7 for all).
inline std::string Ilbm(unsigned bodyRows) {
    auto be = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
        return s;
    };
    std::string cmap;
    for (int i = 0; i < 256; ++i) cmap += std::string(3, static_cast<char>(i));
    std::string body;
    for (unsigned y = 0; y < bodyRows; ++y)
        for (unsigned plane = 0; plane < 8; ++plane) body += std::string(1, static_cast<char>(y * 8 + plane)) + '\0';
    // BMHD: extents, position, planes, masking, compression, pad, transparent
    // colour, aspect, page extents.
    const std::string chunks = "ILBM" + std::string("BMHD") + be(20, 4) + be(13, 2) + be(7, 2) + be(0, 4) +
                               std::string("\x08\0\0\0", 4) + be(0, 2) + std::string("\x01\x01", 2) + be(13, 2) +
                               be(7, 2) + "CMAP" + be(static_cast<std::uint32_t>(cmap.size()), 4) + cmap + "BODY" +
                               be(static_cast<std::uint32_t>(body.size()), 4) + body;
    return "FORM" + be(static_cast<std::uint32_t>(chunks.size()), 4) + chunks;
}

// A PICT file of w x 7 pixels of 8-bit indices with a grey colour table:
// rows of w bytes (w even, at least 8) packed as a run of 4 and the rest as
// they are, or for narrower rows the rows as they are, each after the count
// byte that FreeImage's reader reads first.
inline std::string PictFile(unsigned w) {
    auto be = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
        return s;
    };
    const unsigned rowBytes = w + (w & 1);
    const std::string frame = be(0, 2) + be(0, 2) + be(7, 2) + be(w, 2);
    std::string f = std::string(512, '\0') + be(0, 2) + frame + be(0x0011, 2) + be(0x02FF, 2);
    f += be(0x0C00, 2) + be(0xFFFE, 2) + be(0, 2) + be(72 << 16, 4) + be(72 << 16, 4) + frame + be(0, 4);
    // The pixel map: row bytes (top bit: a map), bounds, version, packing,
    // packed size, resolutions, pixel type and size, components, and so on.
    f += be(0x0098, 2) + be(0x8000 | rowBytes, 2) + frame + be(0, 2) + be(0, 2) + be(0, 4) + be(72 << 16, 4) +
         be(72 << 16, 4) + be(0, 2) + be(8, 2) + be(1, 2) + be(8, 2) + be(0, 4) + be(0, 4) + be(0, 4);
    f += be(0, 4) + be(0, 2) + be(255, 2);
    for (std::uint32_t i = 0; i < 256; ++i) f += be(i, 2) + be(i * 257, 2) + be(i * 257, 2) + be(i * 257, 2);
    f += frame + frame + be(0, 2);
    for (unsigned y = 0; y < 7; ++y) {
        std::string row;
        if (rowBytes < 8) {
            for (unsigned x = 0; x < rowBytes; ++x) row.push_back(static_cast<char>(x * 7 + y * 13 + 1));
        } else {
            row = std::string(1, '\xfd') + static_cast<char>(y * 13 + 1) + static_cast<char>(rowBytes - 4 - 1);
            for (unsigned x = 4; x < rowBytes; ++x) row.push_back(static_cast<char>(x * 7 + y * 13 + 1));
        }
        f += static_cast<char>(rowBytes < 8 ? rowBytes : row.size()) + row;
    }
    if (f.size() % 2 != 0) f += '\0';
    return f + be(0x00FF, 2);
}

// Round trips through a format object over a memory stream: the bytes the
// format writes for an image, and the image it reads from bytes (a test
// failure when the format does not take the bytes for its own).
template <class Format>
std::string ToBytes(const TELV::CImage& image) {
    std::stringstream s;
    Format f(s, TELV::CFileFormat::STREAM_OUT);
    f.PutImage(image);
    return s.str();
}

template <class Format>
std::unique_ptr<TELV::CImage> FromBytes(const std::string& bytes) {
    std::stringstream s(bytes);
    Format f(s, TELV::CFileFormat::STREAM_IN);
    EXPECT_TRUE(f.IsValidType());
    return std::unique_ptr<TELV::CImage>(f.Image());
}

}  // namespace formattest
