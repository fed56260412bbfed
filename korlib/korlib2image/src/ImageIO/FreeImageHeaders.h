// The page extents that an image file announces in its own headers, read
// without FreeImage: several of FreeImage's readers (GIF, IFF, MNG, XBM, DDS,
// SGI, JPEG-2000, PICT) ignore the header-only load flag and allocate, clear
// and decode whatever their header announces, and the multi-page formats
// (GIF, TIFF, ICO) decode every page when it is locked. The loader checks
// these extents against the file's size before FreeImage reads anything.
// The structures some readers walk without looking at the end of the file or
// at their own buffers (MNG and JNG chunks, Photoshop sections and rows, XBM
// values, XPM rows, PICT opcodes and rows, PNM, Sun raster and HDR headers,
// Targa and PCX run-length packets, IFF ByteRun1 bodies, icon bitmap
// headers, the EXR header, offset tables and chunks) are walked here the way
// those readers walk them.
// The formats that store their pixels as they are (BMP, Targa, Sun raster,
// raw PNM, PFM, KOALA, icons, DDS, SGI, Photoshop, uncompressed TIFF) must
// hold them all (a TIFF file every strip or tile it names, a DDS file its
// DXT blocks), and
// the run-length coded ones at least their shortest coding: their readers
// take a cut file without a word and leave the missing pixels as their
// buffers held them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace TELV {
class CInputFile;
}

namespace TELV::Impl {

// What one file announces: the largest page in bytes of decoded pixels, and
// how many of its bytes the file must hold at least (the pixels of a format
// that stores them uncompressed; 0 when they may be compressed).
struct StAnnouncedPages {
    std::uint64_t largestPageBytes = 0;
    std::uint64_t storedBytes = 0;
    // A header or structure that the format's reader would act on without
    // checking, to the point of reading or writing past its buffers or of
    // never returning: an icon bitmap of a bit count other than 1, 4, 8, 16,
    // 24 or 32; an MNG or JNG file that does not start with its
    // header chunk or ends before a closing chunk; the cases of each walk in
    // FreeImageHeaders.cpp.
    bool damaged = false;
    // What storedBytes counts ("the header and pixels"), named in the
    // refusal of a file shorter than that with both sizes; and why a damaged
    // file is damaged. Empty: the plain messages.
    std::string stored;
    std::string cause;
};

// The pages of a file of the FreeImage format fif (a FREE_IMAGE_FORMAT
// number). All zero for formats whose readers look at the header first, for
// fixed-size formats, and where the file's headers give no extents (the
// reader then fails on its own). Counts that overflow saturate.
StAnnouncedPages AnnouncedPages(int fif, const std::string& path);
// The same for a file opened and checked (read through its descriptor);
// path: its name, for the messages.
StAnnouncedPages AnnouncedPages(int fif, const CInputFile& file, const std::string& path);

// Whether a GIF file ends right after a block, before its trailer: every
// image descriptor, colour table, extension and image data block there,
// each run of sub-blocks with its terminator, at least one image, and no
// byte after the last block (the file lacks only its closing byte).
bool GifLacksOnlyItsTrailer(const CInputFile& file);

// The header of a PNM file (P1 to P6) as netpbm reads it: after the magic
// number, blanks and comments (from '#' to the end of the line) before each
// number; a number is decimal digits, ended by the one character after it
// (a comment that starts there included, wherever it starts). The width,
// the height and (but for bitmaps, P1 and P4) the maximum sample value.
struct StPnmHeader {
    int kind = 0;  // the magic number's digit
    std::uint64_t width = 0, height = 0, maxValue = 1;
    std::uint64_t dataAt = 0;  // the first byte after the header
    // FreeImage's reader reads the same numbers and (raw forms) its rows
    // from dataAt, or (text forms) no digit before dataAt. It reads a
    // comment right after a number, or one that ends in a carriage return,
    // otherwise: the following characters up to the next digit are skipped,
    // those digits taken for the next number.
    bool readAlike = true;
};
// False where the stream (read from its start) holds no PNM magic number.
// True otherwise, with `cause` set where netpbm refuses the header: a number
// that is not a positive whole number ('-1', '+5', '0', a character other
// than a digit), one above the largest int, the file ending before it;
// each cause names its field (width, height, maxval).
bool ReadPnmHeader(std::istream& in, StPnmHeader& header, std::string& cause);

// What a JPEG 2000 file (a code stream, FF 4F FF 51, or a JP2 file and its
// code stream box) lacks of the image its SIZ marker gives: the tiles of the
// grid that no tile-part of the file names, the tile-parts a tile's own
// count says it has and the file does not hold, a tile-part that runs past
// the end of the code stream ("the JPEG 2000 code stream holds 1 of the 6
// tiles of its grid of 6 x 1 ...: tiles 1 to 5 are missing"). The decoders
// leave such tiles 0 without a word. Empty where nothing is missing, and
// where the file's headers cannot be walked (its decoder refuses those).
// The file is read through its descriptor fd.
std::string J2kTilesMissing(int fd, std::uint64_t fileSize);

// Throws CExIo "The image size in the header exceeds the data in the file!"
// (location: function) when a page of the file announces more than
// maxExpansion bytes of pixels per byte of the file, or when the file is
// shorter than the pixels it stores uncompressed (followed by " (<stored>
// need N bytes, the file holds M)" where the walk names what it counted);
// and CExIo "Could not load image: '%1'. Possible data corruption." (%1 the
// path, followed by " (<cause>)" where the walk names one) for a damaged
// header. The file is read through its descriptor.
void CheckAnnouncedPages(int fif, const CInputFile& file, const std::string& path, std::uint64_t fileSize,
                         std::uint64_t maxExpansion, const char* function);

}  // namespace TELV::Impl
