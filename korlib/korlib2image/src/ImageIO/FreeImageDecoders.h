// Decoders of a few formats whose FreeImage readers ask for a byte at a time
// (SGI), decode slowly (GIF) or read past their buffers (a kind of TIFF
// page), each making the bitmap FreeImage's reader makes of the same bytes:
// the same allocation, palette, scan lines and bytes in them (except where
// that reader is wrong, as said below). They decode
// only what they are sure of and return null for anything else (including
// every file FreeImage's reader refuses or reads at odd places), which the
// loader then hands to FreeImage's reader unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FIBITMAP;
struct tiff;
typedef struct tiff TIFF;

namespace TELV::Impl {

// An SGI file of 8-bit samples (verbatim or run-length coded, 1 to 4
// channels, no colour map) held in memory: FreeImage's SGI bitmap (8-bit
// grey with a grey palette, 32-bit for grey and alpha or RGBA, 24-bit RGB,
// the file's rows from the bottom scan line up); null where FreeImage's
// reader would refuse the file or read it otherwise than straight.
FIBITMAP* DecodeSgi(const unsigned char* file, std::size_t size);
// The header of such an SGI file (its first 512 bytes): false for any other
// (another magic, 16-bit samples, a colour map, a storage code FreeImage's
// reader reads its own way, a zero extent, more than 4 channels).
struct StSgiHeader {
    static constexpr std::size_t c_bytes = 512;
    std::uint64_t width = 0, height = 0, channels = 0;
    bool rle = false;
};
bool ReadSgiHeader(const unsigned char* header, std::size_t size, StSgiHeader& h);
// A file of fileSize bytes holds the row table (run-length files) or the
// samples (verbatim files) that the header announces.
bool SgiHeaderFits(const StSgiHeader& h, std::uint64_t fileSize);
// One run-length coded row of an SGI channel of `width` samples from offset
// `at` of the file in memory, as FreeImage's reader takes it, into `out`
// (samples `step` bytes apart; null: the row is only walked). False where
// the file ends before the row is full (the reader refuses the file).
bool SgiRleRow(const unsigned char* file, std::size_t size, std::size_t at, unsigned char* out, std::size_t step,
               std::size_t width);

// A 4-bit bitmap of a grey palette (FreeImage's reader keeps a grey PNG of
// 4 bits a pixel at its depth, the palette v x 17) widened to 8 bits: each
// pixel its palette entry's grey value, as PNG scales the samples and PIL
// reads them, under the identity ramp, with the bitmap's metadata and
// resolution. Null for any other bitmap (and where the allocation fails).
FIBITMAP* WidenGreyNibbles(FIBITMAP* dib);

// A PCX file of width 1 held in memory, of 8-bit samples in one plane
// (with the 256-colour palette at the end of the file) or three, verbatim
// or run-length coded, which FreeImage's reader refuses ("Parsing error")
// though it reads every wider one: the bitmap it makes of a wider file, 8
// bits with that palette or 24-bit RGB, the file's top row in the last scan
// line. Null for any other file and where the file ends before its rows.
FIBITMAP* DecodeNarrowPcx(const unsigned char* file, std::size_t size);

// Image `frame` (from 0) of a GIF file held in memory: FreeImage's GIF
// bitmap of that page with load flags 0 (the frame's own extents, 1, 4 or 8
// bits as the colour table's size gives them, the local or global colour
// table or a grey one, the indices masked to the depth, rows from the bottom
// scan line up, interlaced rows in their passes, the delay, disposal and
// transparency of the frame's own graphic control extension, and on the
// first frame only the file's animation and comment metadata and background
// colour); null where FreeImage's reader would refuse the file or
// where this decoder is not sure it reads the file as that reader does
// (a graphic control extension of another size than 4).
// Where that reader is wrong, the frame is decoded as the format says: an
// interlaced frame of 2 to 4 rows gets all its rows (the reader reads only
// the first), codes that go on after the code table is full use the
// full table (the reader writes past its table), and no string is lost at
// the end of the data. Pixel data that does not fill the frame is refused
// (null, with `cause` set to why, naming the row it leaves short; the
// reader leaves the rest at index 0): LZW data that ends (an end code or
// the last sub-block) before the frame is full, that breaks (a code beyond
// the table, a first code after a clear code that is no index), a minimum
// code size outside 1 to 8, and one of 1 whose codes outgrow 2 bits.
FIBITMAP* DecodeGif(const unsigned char* file, std::size_t size, std::size_t frame = 0,
                    std::string* cause = nullptr);

// The current directory of a TIFF file opened with libtiff, when it is a page
// of 8-bit grey (min-is-black or min-is-white) or 8-bit colour indices in
// strips whose directory has no SamplesPerPixel tag. FreeImage's reader
// takes the missing tag for more than one sample there (libtiff's default
// is one) and copies such pages as grey and alpha, pixel by pixel, reading a
// byte past its strip buffer at the end of every full strip. Here the strips
// are read with the reader's libtiff calls into its bitmap: 8 bits a pixel,
// its palette (the grey ramp, the inverted ramp, or the colour map with the
// high byte of 16-bit entries, where the reader's scaling gives v - 1 for
// the entries v * 256 of PIL), the file's top row in the last scan line; without
// the transparency table that the reader fills from neighbouring samples
// (nothing in the file is transparency). Null for any other page, which the
// caller hands to FreeImage; null with `failed` set where libtiff fails on a
// strip (the reader refuses the page then).
FIBITMAP* DecodeTiffPageWithoutSampleCount(TIFF* tif, bool& failed);

}  // namespace TELV::Impl
