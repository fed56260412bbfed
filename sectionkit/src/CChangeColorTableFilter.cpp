/*
 * Turns slices of 1, 2 or 4 byte values into slices with three components of the same width per
 * pixel, coloured by a table type. SetPalette builds the colours for types 1 to 5 once, at
 * construction; the other types are computed straight from the value. ApplyFilter picks the
 * instantiation for the pixel width, ApplyColourTable copies the slice into the scratch buffer and
 * triples its length, and ColourTable writes the components back. The palette is scaled to the
 * width given at construction, so ApplyFilter must be called with that same width for types 1 to
 * 5.
 */
#include "sectionkit/CChangeColorTableFilter.h"

#include <algorithm>
#include <cstring>

#include "korlib2core/System/CException.h"

namespace SectionKit {

using TELV::CException;

namespace {

template <class T>
struct StRgb {
    T r, g, b;
};

// The low w bytes of each palette entry of colour c.
template <class T>
inline StRgb<T> PaletteColour(const std::vector<std::uint32_t>& palette, std::size_t c) {
    return {static_cast<T>(palette[3 * c]), static_cast<T>(palette[3 * c + 1]), static_cast<T>(palette[3 * c + 2])};
}

// The colour number of value v for the ramp tables: trunc(v * 1 / (R / K)).
inline std::size_t RampColour(double v, double range, std::size_t k) {
    // Divides the value range into k equal steps. For 8-bit rainbow, k is 252 and a step is 256 /
    // 252 = 1.016, so value 128 gets colour 126 and value 255 gets 251. Callers cap the result at
    // k - 1, so that rounding cannot index past the palette.
    return static_cast<std::size_t>(v * 1.0 / (range / static_cast<double>(k)));
}

// One pass over n values of width sizeof(T) read from `in`, three
// components written per value to `out`.
template <class T>
void ColourTable(const unsigned char* in, unsigned char* out, std::size_t n, const std::vector<std::uint32_t>& palette,
                 unsigned char type) {
    // The count of values T can hold, not the largest value, so the top value falls inside the
    // last ramp step.
    constexpr double c_range = sizeof(T) == 1 ? 256.0 : sizeof(T) == 2 ? 65536.0 : 4294967296.0;
    const std::size_t k = palette.size() / 3;
    auto load = [in](std::size_t i) {
        T v;
        std::memcpy(&v, in + i * sizeof(T), sizeof(T));
        return v;
    };
    auto store = [out](std::size_t i, StRgb<T> c) {
        const T rgb[3] = {c.r, c.g, c.b};
        std::memcpy(out + 3 * i * sizeof(T), rgb, sizeof rgb);
    };
    // The grey tables: plain loops over typed pointers (the buffers are
    // vector storage, suitably aligned for T).
    const T* src = reinterpret_cast<const T*>(in);
    T* dst = reinterpret_cast<T*>(out);
    auto grey = [&](auto level) {
        for (std::size_t i = 0; i < n; ++i) {
            const T g = level(src[i]);
            dst[3 * i] = g;
            dst[3 * i + 1] = g;
            dst[3 * i + 2] = g;
        }
    };
    // Keeps the value in one component and sets the other two to zero: 0 is red, 1 green, 2 blue.
    auto single = [&](int channel) {
        for (std::size_t i = 0; i < n; ++i) {
            dst[3 * i] = channel == 0 ? src[i] : T(0);
            dst[3 * i + 1] = channel == 1 ? src[i] : T(0);
            dst[3 * i + 2] = channel == 2 ? src[i] : T(0);
        }
    };
    switch (type) {
        case 0: grey([](T v) { return v; }); return;
        case 6: single(0); return;
        case 7: single(1); return;
        case 8: single(2); return;
        case 9:
            if constexpr (sizeof(T) == 1) {
                grey([](T v) { return v; });
            } else if constexpr (sizeof(T) == 2) {
                // Stretches 12-bit data to 16 bits: 4095 becomes 65520, and from 4096 on the
                // result is held at 65535. The product is formed in 32 bits so that it cannot wrap
                // before the comparison.
                grey([](T v) { return static_cast<T>(std::min<std::uint32_t>(std::uint32_t(v) * 16u, 65535u)); });
            } else {
                // The 32-bit stretch maps 4095 exactly to the largest value. Anything above is
                // capped first, because converting a double beyond the range of T is undefined.
                grey([](T v) {
                    const double s = double(v) * 4294967295.0 / 4095.0;
                    return s >= 4294967295.0 ? T(4294967295u) : static_cast<T>(s);
                });
            }
            return;
        default:
            break;
    }
    if (k == 0) return;  // no table: the pixels stay black
    // Label tables: zero is the background and stays black, other labels repeat through the
    // palette. With the 125 colours of type 2, labels 1 and 126 look alike, and label 125 takes
    // colour 0, which is a dark grey and not black.
    if (type == 1 || type == 2) {
        if constexpr (sizeof(T) <= 2) {
            // A lookup table of colour numbers indexed by the value.
            std::vector<std::uint32_t> lut(std::size_t(1) << (8 * sizeof(T)));
            for (std::size_t v = 0; v < lut.size(); ++v) lut[v] = static_cast<std::uint32_t>(v % k);
            for (std::size_t i = 0; i < n; ++i) {
                const T v = load(i);
                store(i, v == 0 ? StRgb<T>{0, 0, 0} : PaletteColour<T>(palette, lut[v]));
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const T v = load(i);
                store(i, v == 0 ? StRgb<T>{0, 0, 0} : PaletteColour<T>(palette, v % k));
            }
        }
        return;
    }
    // Ramps (types 3, 4, 5).
    if constexpr (sizeof(T) <= 2) {
        // The table has 256 or 65536 entries and is rebuilt on each call, which replaces a
        // floating-point division per pixel by a lookup. For 32-bit values it would need 2^32
        // entries, so that branch computes each pixel.
        std::vector<std::uint32_t> lut(std::size_t(1) << (8 * sizeof(T)));
        for (std::size_t v = 0; v < lut.size(); ++v)
            lut[v] = static_cast<std::uint32_t>(std::min(RampColour(double(v), c_range, k), k - 1));
        for (std::size_t i = 0; i < n; ++i) store(i, PaletteColour<T>(palette, lut[load(i)]));
    } else {
        for (std::size_t i = 0; i < n; ++i)
            store(i, PaletteColour<T>(palette, std::min(RampColour(double(load(i)), c_range, k), k - 1)));
    }
}

template <class T>
void ApplyColourTable(std::vector<unsigned char>& slice, std::vector<unsigned char>& scratch,
                      const std::vector<std::uint32_t>& palette, unsigned char type) {
    const std::size_t n = slice.size() / sizeof(T);
    if (scratch.size() != slice.size()) scratch.resize(slice.size());
    // The input has to be copied out, because three components are written per value into the same
    // vector and would overwrite values not yet read. The scratch vector is resized only when the
    // slice size changes, so slices of one size reuse its memory.
    std::memcpy(scratch.data(), slice.data(), slice.size());
    slice.resize(slice.size() * 3, 0);
    if (type >= 10)
        throw CException(TELV_EXLOC0("ChangeColorTableFilter"), "Color table not yet supported");
    ColourTable<T>(scratch.data(), slice.data(), n, palette, type);
}

}  // namespace

CChangeColorTableFilter::CChangeColorTableFilter() {
    m_palette.reserve(3072);
}

CChangeColorTableFilter::CChangeColorTableFilter(unsigned char type, unsigned char bytesPerPixel) : m_nType(type) {
    m_palette.reserve(3072);
    SetPalette(type, bytesPerPixel);
}

CChangeColorTableFilter::CChangeColorTableFilter(const CChangeColorTableFilter& other) = default;
CChangeColorTableFilter::~CChangeColorTableFilter() = default;

CFilterOperation* CChangeColorTableFilter::Clone() const {
    // The caller owns the copy, which has its own palette and scratch buffer.
    return new CChangeColorTableFilter(*this);
}

// Types outside 1 to 5 return early and leave m_palette as it was, before the width is looked at.
// The palette is built in a local vector and moved in at the end, so an exception also leaves the
// old one in place. m_nType is not touched here.
void CChangeColorTableFilter::SetPalette(unsigned short type, unsigned char bytesPerPixel) {
    if (type < 1 || type > 5) return;
    if (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 4)
        throw CException(TELV_EXLOC0("CChangeColorTableFilter::SetPalette"), "invalid bpp");
    const int w = bytesPerPixel;
    std::vector<std::uint32_t> p;
    auto add = [&p](std::uint32_t r, std::uint32_t g, std::uint32_t b) { p.insert(p.end(), {r, g, b}); };
    if (type == 1) {
        const std::uint32_t h = w == 1 ? 127u : w == 2 ? 32767u : 2147483647u;
        const std::uint32_t f = w == 1 ? 255u : w == 2 ? 65535u : 4294967295u;
        add(h, 0, 0), add(0, h, 0), add(0, 0, h), add(h, h, 0), add(h, 0, h), add(0, h, h);
        add(f, 0, 0), add(0, f, 0), add(0, 0, f), add(f, f, 0), add(f, 0, f), add(0, f, f);
    } else if (type == 2) {
        // Five levels per component, evenly spaced and ending at the largest value of the width:
        // 51, 102, 153, 204, 255 for one byte. The 32-bit start and step are chosen so that start
        // + 4 * step is exactly 4294967295.
        const std::uint32_t start = w == 1 ? 51u : w == 2 ? 13107u : 859045887u;
        const std::uint32_t step = w == 1 ? 51u : w == 2 ? 13107u : 858980352u;
        std::uint32_t c[5];
        for (std::uint32_t m = 0; m < 5; ++m) c[m] = start + m * step;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j)
                for (int k = 0; k < 5; ++k) add(c[k], c[j], c[i]);
    } else {
        // Here s is the rise per step and n the number of steps in a ramp. One byte gives 4 ramps
        // of 64 steps, 256 colours, or for type 5 6 ramps of 42 steps, 252 colours.
        std::uint32_t s = 16777216u, n = 256;
        if (w == 2) s = 256, n = 256;
        if (w == 1) s = type == 5 ? 6u : 4u, n = type == 5 ? 42u : 64u;
        // PaletteColour keeps only the low bytes, so top reads as full intensity at each width:
        // for 8-bit rainbow 256 * 6 - 1 = 1535, whose low byte is 255. With s = 16777216 the
        // product wraps to 0 and the subtraction gives 4294967295.
        const std::uint32_t top = 256u * s - 1u;  // 32-bit arithmetic
        const int ramps = type == 5 ? 6 : 4;
        for (int r = 0; r < ramps; ++r)
            for (std::uint32_t u = 0; u < n; ++u) {
                // Within a ramp a rises while b falls. For one byte and type 3, a runs 3, 7, up to
                // 255 and b runs from 255 down to 3, so value 0 is (0, 3, 255), blue, and value
                // 255 is (255, 3, 0), red.
                const std::uint32_t a = s * (u + 1) - 1u;
                const std::uint32_t b = s * (n - u) - 1u;
                const std::uint32_t rows3[4][3] = {{0, a, top}, {0, top, b}, {a, top, 0}, {top, b, 0}};
                const std::uint32_t rows4[4][3] = {{top, a, 0}, {b, top, 0}, {0, top, a}, {0, b, top}};
                const std::uint32_t rows5[6][3] = {{top, a, 0}, {b, top, 0}, {0, top, a},
                                                   {0, b, top}, {a, 0, top}, {top, 0, b}};
                const std::uint32_t* c = type == 3 ? rows3[r] : type == 4 ? rows4[r] : rows5[r];
                add(c[0], c[1], c[2]);
            }
    }
    m_palette = std::move(p);
}

// Works in place and leaves the slice three times as long; a second call on the same slice would
// take the components for pixels. Other widths leave the slice unchanged and at its old length.
// The calls share m_scratch without a lock, so one filter object must not serve two threads at
// once.
void CChangeColorTableFilter::ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) {
    switch (bytesPerPixel) {
        case 1: ApplyColorTableFilter8(slice, m_scratch, bytesPerPixel, m_palette, m_nType); break;
        case 2: ApplyColorTableFilter16(slice, m_scratch, bytesPerPixel, m_palette, m_nType); break;
        case 4: ApplyColorTableFilter32(slice, m_scratch, bytesPerPixel, m_palette, m_nType); break;
        default: break;
    }
}

void CChangeColorTableFilter::ApplyFilter(CSliceIterator* iterator) {
    ApplyToEverySlice(iterator);
}

// The unnamed width argument is ignored in this and the two functions below; the template type
// alone fixes how the bytes are read.
void CChangeColorTableFilter::ApplyColorTableFilter8(std::vector<unsigned char>& slice,
                                                     std::vector<unsigned char>& scratch, unsigned short,
                                                     const std::vector<std::uint32_t>& palette, unsigned char type) {
    ApplyColourTable<std::uint8_t>(slice, scratch, palette, type);
}

void CChangeColorTableFilter::ApplyColorTableFilter16(std::vector<unsigned char>& slice,
                                                      std::vector<unsigned char>& scratch, unsigned short,
                                                      const std::vector<std::uint32_t>& palette, unsigned char type) {
    ApplyColourTable<std::uint16_t>(slice, scratch, palette, type);
}

void CChangeColorTableFilter::ApplyColorTableFilter32(std::vector<unsigned char>& slice,
                                                      std::vector<unsigned char>& scratch, unsigned short,
                                                      const std::vector<std::uint32_t>& palette, unsigned char type) {
    ApplyColourTable<std::uint32_t>(slice, scratch, palette, type);
}

}  // namespace SectionKit
