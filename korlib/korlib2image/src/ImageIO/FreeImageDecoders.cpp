#include "korlib2image/ImageIO/FreeImageDecoders.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace TELV::Impl {

namespace {

std::uint32_t Be16(const unsigned char* p) {
    return std::uint32_t(p[0]) << 8 | p[1];
}

std::uint32_t Be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// One run-length coded row of an SGI channel as FreeImage's reader takes it,
// from `at` on: a count byte (zero bytes before it skipped), its low seven
// bits the run's length, the high bit set for as many literal bytes, clear
// for one value repeated; 0x80 alone starts literal bytes that run to the
// row's end (the reader's count goes below zero). The rest of a run longer
// than the row is dropped. `out` is the first sample of the row, `step`
// the bytes between two samples. False where the file ends before the row
// is full (the reader refuses the file).
bool SgiRleRow(const unsigned char* file, std::size_t size, std::size_t at, unsigned char* out, std::size_t step,
               std::size_t width) {
    std::size_t k = 0;
    while (k < width) {
        while (at < size && file[at] == 0) ++at;
        if (at >= size) return false;
        const unsigned count = file[at++];
        const std::size_t left = width - k;
        const std::size_t n = count == 0x80 ? left : std::min<std::size_t>(count & 0x7F, left);
        if (count & 0x80) {
            if (n > size - at) return false;
            for (std::size_t i = 0; i < n; ++i) out[(k + i) * step] = file[at + i];
            at += n;
        } else {
            if (at >= size) return false;
            const unsigned char v = file[at++];
            for (std::size_t i = 0; i < n; ++i) out[(k + i) * step] = v;
        }
        k += n;
    }
    return true;
}

}  // namespace

FIBITMAP* DecodeSgi(const unsigned char* file, std::size_t size) {
    constexpr std::size_t c_header = 512;
    if (file == nullptr || size < c_header || Be16(file) != 474) return nullptr;
    const unsigned storage = file[2], bpc = file[3];
    // 16-bit samples and colour maps are refused by the reader; a storage
    // code other than 0 and 1 it reads as verbatim: left to it.
    if (bpc != 1 || Be32(file + 104) != 0 || storage > 1) return nullptr;
    const bool rle = storage == 1;
    const std::uint32_t dim = Be16(file + 4);
    const std::size_t width = Be16(file + 6);
    const std::size_t height = dim < 2 ? 1 : Be16(file + 8);
    const std::size_t zsize = dim < 3 ? 1 : Be16(file + 10);
    if (width == 0 || height == 0 || zsize < 1 || zsize > 4) return nullptr;
    const std::size_t rows = height * zsize;
    // The offsets of the rows and their lengths (which the reader reads and
    // drops), or the samples, one channel after the other.
    if (rle ? rows * 8 > size - c_header : rows * width > size - c_header) return nullptr;

    static constexpr int c_bits[] = {0, 8, 32, 24, 32};
    FIBITMAP* dib = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), c_bits[zsize]);
    if (dib == nullptr) return nullptr;
    if (zsize == 1) {
        RGBQUAD* palette = FreeImage_GetPalette(dib);
        for (int i = 0; i < 256; ++i) {
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
            palette[i].rgbReserved = 0;
        }
    }
    // Where channel i goes in a pixel, and the bytes of a pixel: red, green,
    // blue and alpha in FreeImage's order; grey alone, or grey and alpha as
    // RGBA (the grey copied into green and blue below).
    std::size_t at[4] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE, FI_RGBA_ALPHA};
    std::size_t step = zsize;
    if (zsize < 3) at[0] = 0;
    if (zsize == 2) {
        at[1] = 3;
        step = 4;
    }
    const std::size_t pitch = FreeImage_GetPitch(dib);
    BYTE* bits = FreeImage_GetBits(dib);
    for (std::size_t i = 0; i < zsize; ++i) {
        for (std::size_t j = 0; j < height; ++j) {
            unsigned char* out = bits + j * pitch + at[i];
            const std::size_t row = i * height + j;
            if (!rle) {
                const unsigned char* in = file + c_header + row * width;
                if (step == 1) std::memcpy(out, in, width);
                else
                    for (std::size_t k = 0; k < width; ++k) out[k * step] = in[k];
                continue;
            }
            // An offset below zero is a seek the reader's handle refuses
            // (the reader then reads on from where it was): left to it.
            const std::uint32_t offset = Be32(file + c_header + 4 * row);
            if (offset > 0x7FFFFFFFu || !SgiRleRow(file, size, offset, out, step, width)) {
                FreeImage_Unload(dib);
                return nullptr;
            }
        }
    }
    if (zsize == 2) {
        for (std::size_t j = 0; j < height; ++j) {
            BYTE* p = bits + j * pitch;
            for (std::size_t k = 0; k < width; ++k, p += 4) p[2] = p[1] = p[0];
        }
    }
    return dib;
}

FIBITMAP* DecodeTiffPageWithoutSampleCount(TIFF* tif, bool& failed) {
    failed = false;
    // The tags as the reader asks for them: a tag that is missing leaves its
    // value as it was.
    std::uint16_t samples = 0, bits = 0, photometric = 0;
    std::uint32_t width = 0, height = 0, rowsPerStrip = UINT32_MAX;
    if (tif == nullptr || TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) ||
        !TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) || bits != 8 ||
        !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || TIFFIsTiled(tif))
        return nullptr;
    if (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE &&
        photometric != PHOTOMETRIC_PALETTE)
        return nullptr;
    std::uint16_t* colourMap[3] = {nullptr, nullptr, nullptr};
    if (photometric == PHOTOMETRIC_PALETTE &&
        (!TIFFGetField(tif, TIFFTAG_COLORMAP, &colourMap[0], &colourMap[1], &colourMap[2]) ||
         colourMap[0] == nullptr || colourMap[1] == nullptr || colourMap[2] == nullptr))
        return nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // (One sample a pixel, whichever the planar configuration: the reader's
    // rows of separate planes are the same bytes.)
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX || rowsPerStrip == 0 ||
        TIFFScanlineSize64(tif) != width)
        return nullptr;
    const std::uint64_t perStrip = std::min(rowsPerStrip, height);
    if (TIFFStripSize64(tif) < perStrip * width) return nullptr;

    FIBITMAP* dib = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8, FI_RGBA_RED_MASK,
                                       FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    std::vector<unsigned char> strip;
    try {
        strip.resize(static_cast<std::size_t>(perStrip * width));
    } catch (const std::bad_alloc&) {
        if (dib != nullptr) FreeImage_Unload(dib);
        dib = nullptr;
    }
    if (dib == nullptr) {
        failed = true;  // the reader's allocations fail alike
        return nullptr;
    }
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    if (photometric == PHOTOMETRIC_PALETTE) {
        // 16-bit entries scaled to 8 bits, unless every entry fits in 8 bits.
        bool wide = false;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 256; ++i) wide = wide || colourMap[k][i] >= 256;
        auto entry = [wide](std::uint16_t v) { return static_cast<BYTE>(wide ? v * 255L / 65535 : v); };
        for (int i = 0; i < 256; ++i) {
            palette[i].rgbRed = entry(colourMap[0][i]);
            palette[i].rgbGreen = entry(colourMap[1][i]);
            palette[i].rgbBlue = entry(colourMap[2][i]);
        }
    } else {
        for (int i = 0; i < 256; ++i)
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue =
                static_cast<BYTE>(photometric == PHOTOMETRIC_MINISWHITE ? 255 - i : i);
    }
    for (std::uint64_t y = 0; y < height; y += perStrip) {
        const std::uint64_t rows = std::min<std::uint64_t>(perStrip, height - y);
        const auto bytes = static_cast<tmsize_t>(rows * width);
        if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, static_cast<std::uint32_t>(y), 0), strip.data(), bytes) ==
            -1) {
            FreeImage_Unload(dib);
            failed = true;
            return nullptr;
        }
        for (std::uint64_t l = 0; l < rows; ++l)
            std::memcpy(FreeImage_GetScanLine(dib, static_cast<int>(height - 1 - (y + l))), strip.data() + l * width,
                        width);
    }
    return dib;
}

}  // namespace TELV::Impl
