#include "korlib2image/ImageIO/DirectRows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "korlib2image/ImageIO/FormatHelpers.h"

namespace TELV::Impl {

namespace {

template <class T>
T Swapped(T v) {
    if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(v));
    else return static_cast<T>(__builtin_bswap32(v));
}

// One row of one grey sample a pixel (T: the sample's unsigned type).
template <class T>
void GreyRow(unsigned char* out, std::int64_t step, const unsigned char* in, std::int64_t w, const StRowSource& f) {
    if (sizeof(T) == 1 && f.lut8 != nullptr) {
        for (std::int64_t x = 0; x < w; ++x) out[x * step] = f.lut8[in[x]];
        return;
    }
    if (!f.swapBytes && f.lut16 == nullptr && step == static_cast<std::int64_t>(sizeof(T))) {
        std::memcpy(out, in, static_cast<std::size_t>(w) * sizeof(T));
        return;
    }
    for (std::int64_t x = 0; x < w; ++x) {
        T v;
        std::memcpy(&v, in + x * static_cast<std::int64_t>(sizeof(T)), sizeof(T));
        if constexpr (sizeof(T) > 1) {
            if (f.swapBytes) v = Swapped(v);
            if constexpr (sizeof(T) == 2)
                if (f.lut16 != nullptr) v = f.lut16[v];
        }
        std::memcpy(out + x * step, &v, sizeof(T));
    }
}

// One row of interleaved 8-bit pixels of `Bytes` bytes into three planes.
template <int Bytes>
void Rgb8Row(unsigned char* const out[3], std::int64_t step, const unsigned char* in, std::int64_t w,
             const StRowSource& f) {
    const int o0 = f.order[0], o1 = f.order[1], o2 = f.order[2];
    unsigned char *r = out[0], *g = out[1], *b = out[2];
    if (f.lut8 != nullptr) {
        const std::uint8_t* t = f.lut8;
        for (std::int64_t x = 0; x < w; ++x, in += Bytes) {
            r[x * step] = t[in[o0]];
            g[x * step] = t[in[o1]];
            b[x * step] = t[in[o2]];
        }
        return;
    }
    if (step == 1) {
        for (std::int64_t x = 0; x < w; ++x, in += Bytes) {
            r[x] = in[o0];
            g[x] = in[o1];
            b[x] = in[o2];
        }
        return;
    }
    for (std::int64_t x = 0; x < w; ++x, in += Bytes) {
        r[x * step] = in[o0];
        g[x * step] = in[o1];
        b[x * step] = in[o2];
    }
}

void Rgb16Row(unsigned char* const out[3], std::int64_t step, const unsigned char* in, std::int64_t w,
              const StRowSource& f) {
    for (std::int64_t x = 0; x < w; ++x, in += 6)
        for (int k = 0; k < 3; ++k) {
            std::uint16_t v;
            std::memcpy(&v, in + 2 * f.order[k], 2);
            if (f.swapBytes) v = Swapped(v);
            if (f.lut16 != nullptr) v = f.lut16[v];
            std::memcpy(out[k] + x * step, &v, 2);
        }
}

void BitsRow(unsigned char* out, std::int64_t step, const unsigned char* in, std::int64_t w, bool invert) {
    const unsigned char one = invert ? 0 : 1, zero = invert ? 1 : 0;
    for (std::int64_t x = 0; x < w; ++x) out[x * step] = (in[x >> 3] & (0x80 >> (x & 7))) ? one : zero;
}

// The rows with the row function of the layout, chosen once.
template <class Row>
void EachRow(const StImageRows& to, const StRowSource& from, const unsigned char* src, std::size_t pitch,
             std::int64_t first, std::int64_t rows, const Row& row) {
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::int64_t y = from.bottomUp ? to.height - 1 - (first + r) : first + r;
        row(y * to.yStride, src + static_cast<std::size_t>(r) * pitch);
    }
}

}  // namespace

StImageRows ImageRows(IImage::IAccess& access, int channels, std::int64_t w, std::int64_t h, std::int64_t z) {
    StImageRows r;
    const CSize& s = access.Stride();
    r.channels = std::clamp(channels, 1, 3);
    for (int k = 0; k < r.channels; ++k) r.channel[k] = access.Channel(k).pData + z * s.z;
    r.width = w;
    r.height = h;
    r.xStride = s.x;
    r.yStride = s.y;
    return r;
}

StImageRows ChannelRows(IImage::IAccess& access, int k, std::int64_t w, std::int64_t h, std::int64_t z) {
    StImageRows r = ImageRows(access, 1, w, h, z);
    r.channel[0] = access.Channel(k).pData + z * access.Stride().z;
    return r;
}

std::uint64_t StRowSource::RowBytes(std::int64_t width) const {
    const auto w = static_cast<std::uint64_t>(width);
    switch (layout) {
        case EnRowLayout::Bits: return (w + 7) / 8;
        case EnRowLayout::Grey8: return w;
        case EnRowLayout::Grey16: return 2 * w;
        case EnRowLayout::Grey32: return 4 * w;
        case EnRowLayout::Rgb8: return static_cast<std::uint64_t>(pixelBytes) * w;
        case EnRowLayout::Rgb16: return 6 * w;
    }
    return 0;
}

void PutRows(const StImageRows& to, const StRowSource& from, const unsigned char* src, std::size_t pitch,
             std::int64_t first, std::int64_t rows) {
    const std::int64_t w = to.width, step = to.xStride;
    unsigned char* const c0 = to.channel[0];
    switch (from.layout) {
        case EnRowLayout::Bits:
            EachRow(to, from, src, pitch, first, rows,
                    [&](std::int64_t at, const unsigned char* in) { BitsRow(c0 + at, step, in, w, from.invert); });
            return;
        case EnRowLayout::Grey8:
            EachRow(to, from, src, pitch, first, rows, [&](std::int64_t at, const unsigned char* in) {
                GreyRow<std::uint8_t>(c0 + at, step, in, w, from);
            });
            return;
        case EnRowLayout::Grey16:
            EachRow(to, from, src, pitch, first, rows, [&](std::int64_t at, const unsigned char* in) {
                GreyRow<std::uint16_t>(c0 + at, step, in, w, from);
            });
            return;
        case EnRowLayout::Grey32:
            EachRow(to, from, src, pitch, first, rows, [&](std::int64_t at, const unsigned char* in) {
                GreyRow<std::uint32_t>(c0 + at, step, in, w, from);
            });
            return;
        case EnRowLayout::Rgb8:
        case EnRowLayout::Rgb16:
            break;
    }
    auto planes = [&](std::int64_t at, unsigned char* (&out)[3]) {
        for (int k = 0; k < 3; ++k) out[k] = to.channel[to.channels == 3 ? k : 0] + at;
    };
    if (from.layout == EnRowLayout::Rgb16) {
        EachRow(to, from, src, pitch, first, rows, [&](std::int64_t at, const unsigned char* in) {
            unsigned char* out[3];
            planes(at, out);
            Rgb16Row(out, step, in, w, from);
        });
    } else if (from.pixelBytes == 4) {
        EachRow(to, from, src, pitch, first, rows, [&](std::int64_t at, const unsigned char* in) {
            unsigned char* out[3];
            planes(at, out);
            Rgb8Row<4>(out, step, in, w, from);
        });
    } else {
        EachRow(to, from, src, pitch, first, rows, [&](std::int64_t at, const unsigned char* in) {
            unsigned char* out[3];
            planes(at, out);
            Rgb8Row<3>(out, step, in, w, from);
        });
    }
}

unsigned char* RowsInPlace(const StImageRows& to, const StRowSource& from, std::int64_t first) {
    std::int64_t bytes = 0;
    if (from.layout == EnRowLayout::Grey8) bytes = 1;
    else if (from.layout == EnRowLayout::Grey16) bytes = 2;
    else if (from.layout == EnRowLayout::Grey32) bytes = 4;
    if (bytes == 0 || from.bottomUp || from.swapBytes || from.lut8 != nullptr || from.lut16 != nullptr ||
        to.xStride != bytes || to.yStride != bytes * to.width)
        return nullptr;
    return to.channel[0] + first * to.yStride;
}

bool ReadRows(int fd, std::uint64_t offset, std::size_t pitch, const StImageRows& to, const StRowSource& from) {
    const std::uint64_t rowBytes = from.RowBytes(to.width);
    if (to.height <= 0 || to.width <= 0) return true;
    if (pitch < rowBytes) return false;
    // The bytes of all rows, the last without its padding.
    if (pitch == rowBytes) {
        if (unsigned char* place = RowsInPlace(to, from, 0))
            return PreadBytes(fd, place, rowBytes * static_cast<std::uint64_t>(to.height), offset);
    }
    // Rows of about 256 KiB a read (at least one), copied out of the buffer.
    const std::int64_t perRead = std::clamp<std::int64_t>(static_cast<std::int64_t>((std::size_t(1) << 18) / pitch),
                                                          1, to.height);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[perRead * pitch]);
    if (!buffer) return false;
    for (std::int64_t y = 0; y < to.height; y += perRead) {
        const std::int64_t rows = std::min(perRead, to.height - y);
        const std::uint64_t n = static_cast<std::uint64_t>(rows - 1) * pitch + rowBytes;
        if (!PreadBytes(fd, buffer.get(), n, offset + static_cast<std::uint64_t>(y) * pitch)) return false;
        PutRows(to, from, buffer.get(), pitch, y, rows);
    }
    return true;
}

}  // namespace TELV::Impl
