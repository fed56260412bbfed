// Rows of pixels from a file or a buffer straight into an image's rows: the
// one reader of the loaders that take a format's stored rows into the image
// without a bitmap in between (raw PNM, SGI, BMP and Targa bodies, the
// strips of uncompressed TIFF pages). A source row is a run of samples as a
// file stores them: bits, one grey sample a pixel (8, 16 or 32 bits, or
// 32-bit floating point), or interleaved RGB(A); the image holds each
// channel in a plane of its own (or any strides its access gives). Rows may
// come bottom up (the file's first row is the image's last), samples in the
// other byte order, through a lookup table. The loops run over a sample type
// known at compile time, chosen once a call; nothing is cleared first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "korlib2image/Image/IImage.h"

namespace TELV::Impl {

// One slice of an image's pixels: sample (x, y) of channel k at
// channel[k] + x * xStride + y * yStride.
struct StImageRows {
    unsigned char* channel[3] = {nullptr, nullptr, nullptr};
    int channels = 1;
    std::int64_t width = 0, height = 0;
    std::int64_t xStride = 0, yStride = 0;
};

// Slice z (of w x h pixels) of an image's access: its first `channels`
// channels, or channel k alone (as one grey channel).
StImageRows ImageRows(IImage::IAccess& access, int channels, std::int64_t w, std::int64_t h, std::int64_t z);
StImageRows ChannelRows(IImage::IAccess& access, int k, std::int64_t w, std::int64_t h, std::int64_t z);

// Rows [y0, y0 + n) of the slice as a slice of their own (a strip of a
// TIFF page, say, for ReadRows).
StImageRows RowsOf(const StImageRows& rows, std::int64_t y0, std::int64_t n);

// How the samples of a source row are stored.
enum class EnRowLayout : std::uint8_t {
    Bits,     // 1 bit a pixel, the first pixel in the high bit: 1 or 0 (0 or 1 with `invert`) a sample
    Grey8,    // one sample a pixel, into the image's one channel
    Grey16,
    Grey32,   // unsigned integers or 32-bit floating point alike (the bytes are moved)
    Rgb8,     // `pixelBytes` (3 or 4) bytes a pixel; image channel k takes byte order[k]
    Rgb16,    // three 16-bit samples a pixel; channel k takes sample order[k]
    Index8,   // one byte a pixel, an index into `colours`: its red, green and blue into three channels
};

struct StRowSource {
    EnRowLayout layout = EnRowLayout::Grey8;
    bool bottomUp = false;   // source row 0 is the image's last row
    bool swapBytes = false;  // 16- and 32-bit samples stored the other end first
    bool invert = false;     // Bits
    int pixelBytes = 3;      // Rgb8
    int order[3] = {0, 1, 2};
    // Each sample mapped (after the swap): 256 entries for 8-bit layouts,
    // 65536 for 16-bit ones; null for none.
    const std::uint8_t* lut8 = nullptr;
    const std::uint16_t* lut16 = nullptr;
    // Index8: the colour of each of the 256 indices, red, green and blue in
    // bytes 0, 1 and 2 (byte 3 unused).
    const std::uint32_t* colours = nullptr;

    // The bytes of a row of `width` pixels, without padding.
    std::uint64_t RowBytes(std::int64_t width) const;
};

// Copies `rows` source rows (`pitch` bytes apart, at least RowBytes each)
// into the image's rows, the first being source row `first`: to image row
// first (top down) or height - 1 - first (bottom up) and on.
void PutRows(const StImageRows& to, const StRowSource& from, const unsigned char* src, std::size_t pitch,
             std::int64_t first, std::int64_t rows);

// The same for part of one source row: n pixels from x0 on (of Bits a
// multiple of 8), for decoders of run-length coded rows.
void PutPixels(const StImageRows& to, const StRowSource& from, const unsigned char* src, std::int64_t row,
               std::int64_t x0, std::int64_t n);
// One stored pixel n times, from x0 on, in an 8-bit layout (Grey8, Rgb8, Index8).
void FillPixels(const StImageRows& to, const StRowSource& from, const unsigned char* pixel, std::int64_t row,
                std::int64_t x0, std::int64_t n);

// Has the system give the memory of the rows (each channel's) its pages for
// writing in one call, before they are written: where the image's memory
// comes in 4 KiB pages, instead of a fault for each page as the rows are
// written. Changes no byte; a system that cannot leaves them to the faults.
void FaultInRows(const StImageRows& to);

// Where the bytes of source rows first, first + 1 ... can be read straight
// into the image, as they are stored: the address of image row `first`
// when the image's rows hold them unchanged (a grey layout without swap or
// table, top down, samples side by side and rows one after the other);
// null otherwise.
unsigned char* RowsInPlace(const StImageRows& to, const StRowSource& from, std::int64_t first);

// Reads the image's rows from the file (descriptor fd, which keeps its
// position): to.height rows of `pitch` bytes from `offset` on, the last
// needing only RowBytes. Straight into place where RowsInPlace allows
// (one read), otherwise through a buffer of a few rows (one copy). False
// where the file ends or fails first.
bool ReadRows(int fd, std::uint64_t offset, std::size_t pitch, const StImageRows& to, const StRowSource& from);
// The same through a buffer the caller keeps from call to call (grown as
// needed): for a reader that reads many runs of rows, as the pages of a stack.
bool ReadRows(int fd, std::uint64_t offset, std::size_t pitch, const StImageRows& to, const StRowSource& from,
              std::vector<unsigned char>& buffer);
// The same, never from the file's mapping: a read of about 256 KiB at a
// time into the buffer, which stays in the cache while its rows go into the
// image. For many pages of split rows in a row (an RGB stack), where the
// mapping's set-up and tear-down for each page cost more than the copy
// (one mapping of all pages' strips does not: see CTiffDirectPages::Read).
bool ReadRowsBuffered(int fd, std::uint64_t offset, std::size_t pitch, const StImageRows& to,
                      const StRowSource& from, std::vector<unsigned char>& buffer);

}  // namespace TELV::Impl
