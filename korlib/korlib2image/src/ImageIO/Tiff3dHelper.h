// Multi-page TIFF volumes: the helpers behind CImageIO::LoadTif, which reads
// through libtiff, and CImageIO::SaveTif, which writes the pages itself in
// libtiff's layout (the files are those of libtiff's scan-line writer).
//
// A volume of depth d is a TIFF file of d pages, page z holding slice z; a
// file of one page is a 2-D image. Pages are read and written as
//
//   pixel type        samples  bits  photometric      sample format
//   IMAGE_BINARY_FG   1        1     0 or 1           unsigned (read only)
//   IMAGE_GREY_8      1        8     1 (0 inverts)    unsigned
//   IMAGE_GREY_16     1        16    1 (0 inverts)    unsigned
//   IMAGE_GREY_32     1        32    1 (0 inverts)    unsigned
//   IMAGE_GREY_F      1        32    1 (0 inverts)    IEEE float
//   IMAGE_RGB_8I      3        8     2, chunky        unsigned
//   IMAGE_RGB_8       3        8     2, planar (read) / written chunky
//   palette pages (photometric 3, 8 bits) read as IMAGE_RGB_8I.
//
// Only the spacing and the description travel with the file: the x and y
// spacing times 100 as XResolution / YResolution with ResolutionUnit 3
// (centimetre). Reading multiplies the resolutions by the unit's factor
// (1, 0.0254 for inch, 0.01 for cm) and takes the z spacing as the diagonal
// of the x-y pixel, so a file written here gives back x and y to float
// precision:
//
//   CImageIO::SaveTif("vol.tif", img);          // spacing (0.5, 0.25, 2)
//   std::unique_ptr<CImage> back(CImageIO::LoadTif("vol.tif"));
//   // spacing (0.5, 0.25, 0.559...)
//
// Every page must have the pixel type, the width and the height of the first
// ("Tiff file contains layers of different types!" / "... sizes!"); the
// readers never write beyond their buffers or beyond a page's slice.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "korlib2image/Image/IImage.h"
#include "korlib2image/ImageIO/FormatHelpers.h"

struct tiff;
typedef struct tiff TIFF;

namespace TELV {

class CImage;

namespace Impl {

// libtiff on a descriptor that stays the caller's: it reads at offsets of its
// own (the descriptor's file position is left alone), so that several of
// these may read one file one after the other; small reads (the directory
// walks) come through a read buffer. Get() is null when libtiff cannot open
// the file. Not copyable.
class CTiffOnDescriptor {
public:
    CTiffOnDescriptor(int fd, const char* name, const char* mode);
    ~CTiffOnDescriptor();
    CTiffOnDescriptor(const CTiffOnDescriptor&) = delete;
    CTiffOnDescriptor& operator=(const CTiffOnDescriptor&) = delete;
    TIFF* Get() const { return m_tif; }

private:
    friend struct StTiffProcs;
    int m_fd;
    CDescriptorReadBuffer m_bytes;
    std::uint64_t m_size = UINT64_MAX;  // the file's size, once asked for
    TIFF* m_tif = nullptr;
};

// What the system tells of an opened file that shows another program writing
// it in place: which file it is, its size, and its modification and
// status-change times to the nanosecond. A write gives the file the time of
// the clock's last tick (1 to 10 ms apart), unless the file system gives a
// change that follows a stat a time of its own (as newer Linux file systems
// do): elsewhere a write in the tick of the file's last change before the
// stamp leaves the times as they were.
struct StFileStamp {
    bool taken = false;  // fstat answered
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedS = 0, modifiedNs = 0, changedS = 0, changedNs = 0;
};
// The stamp of the file behind descriptor fd.
StFileStamp FileStampOf(int fd);
// What differs from the stamp `opened` in the stamp `now` that changes the
// file's bytes, in words for the cause of a refusal: "N bytes now, M when it
// was opened", "it is another file now (...)", "its modification time is S.N
// now, S.N when it was opened"; empty where nothing does (or either stamp was
// not taken). The status-change time is not among them: a new link, mode,
// owner, access time or extended attribute moves it and leaves the bytes (see
// StatusChange and CheckReadAgainWhereStatusChanged).
std::string FileStampChange(const StFileStamp& opened, const StFileStamp& now);
// "its status-change time is S.N now, S.N when it was opened" where that time
// alone differs (FileStampChange tells nothing); empty otherwise.
std::string StatusChange(const StFileStamp& opened, const StFileStamp& now);
// Whether two loads of a file gave the same image: the same pixel type,
// extents, pixels (byte for byte) and attributes.
bool SameImage(const CImage& a, const CImage& b);
// A load of the file behind `file` (its stamp `opened`, taken before its
// first read) that gave `image`: where the file's status-change time alone
// moved meanwhile (StatusChange), the bytes the load read may have been
// rewritten by a program that put the modification time back, or only the
// metadata changed. The file is then read once more through the same
// descriptor (`again`, with the change seams quiet) and refused as "Could not
// load image: '<name>'. Possible data corruption. (the file changed while it
// was read: its status-change time is ...)" where that gives another image;
// the image stands where it gives the same, and where the second read finds
// no memory for its image ("Not enough memory ..."). Any other refusal of the
// second read stands as it is.
void CheckReadAgainWhereStatusChanged(int fd, const char* name, const char* function, const StFileStamp& opened,
                                      const CImage& image, const std::function<std::unique_ptr<CImage>()>& again);

// Element type of the per-type templates for one bit of a bilevel page.
struct StTiffBit {};

// The pixel type of the current directory (IMAGE_UNKNOWN when not readable);
// throws "unsupported TIFF RGB format." and "palette color tiff with
// bits-per-sample not 8bit is not supported (yet).".
IImage::CType GetCurrentType(TIFF* tif);
// Photometric of the current directory is 3 (palette).
bool IsTiffImageRgbPalette(TIFF* tif);
// Description and spacing of the current directory into the image.
void ReadImageAttributes(TIFF* tif, CImage& image);
// Whether the saver writes images of this type (the table above).
bool IsTiffWritableType(const IImage::CType& type);

// Reads every page by strips (T: StTiffBit, uint8_t, uint16_t, uint32_t,
// float); invert for min-is-white files.
template <class T>
void ReadTiffImage(TIFF* tif, CImage& image, bool invert);
// Reads every page through libtiff's RGBA raster, top row first.
void ReadTiffImageRgb(TIFF* tif, CImage& image);
// Reads every 8-bit palette page by scanlines into interleaved RGB.
void ReadTiffImageRgbPaletteAsInterleaved(TIFF* tif, CImage& image);

// The number of pages, counted from the current (first) directory on, which
// stays current. A page whose directory cannot be read (a truncated file whose
// last directory points past its end, a broken chain) is damage, never the end
// of a shorter volume: CExIo "The TIFF file '%1' is damaged: page %2 cannot
// be read!" (%2 counts from 1).
std::int64_t CountTiffPages(TIFF* tif, const char* fileName, const char* function);
// Whether the current directory, which libtiff takes for the last, is the
// last in the file: its link to a next directory is there, and zero. libtiff
// takes a link it cannot read (a file cut inside it) for the end of the
// chain without a word, which makes a cut stack look whole and shorter.
bool TiffChainEndsHere(TIFF* tif);
// The same check on a named file for readers that do not use libtiff
// themselves (FreeImage); a file libtiff cannot open passes, for the
// reader's own error. It also refuses, with CExIo, two page layouts that
// FreeImage's reader never decodes and on which its build aborts the
// process: samples of fewer than 8 bits in separate planes ("The TIFF file
// '%1' cannot be read: page %2 holds samples of fewer than 8 bits in separate
// planes!"), and grey pixels of several 1-bit samples ("The TIFF file '%1'
// cannot be read: page %2 holds grey pixels of several 1-bit samples!");
// and tiles in separate planes, which it refuses ("... page %2 holds tiles
// in separate planes!").
// fd: the file's descriptor, fileName the name for the messages.
// In the same walk it looks for the first page whose strips or tiles begin
// inside the file header or run over the page's directory (a damaged file)
// and returns the message to refuse it with ("The TIFF file '%1' is damaged:
// the data of page %2 begins at byte %3, inside the file header!", or "...,
// over the page's directory!"), or empty: the caller refuses the file with
// it (CExIo) after the checks it makes in between.
// It refuses too a page whose SamplesPerPixel does not fit its photometric
// interpretation, which the reader copies past its strip buffer ("The TIFF
// file '%1' cannot be read: page %2 holds SamplesPerPixel 2 with
// PhotometricInterpretation 2 (RGB), which has three samples a pixel!", or
// "... PhotometricInterpretation 1 (min-is-black) and no ExtraSamples!" for
// grey of two samples without an ExtraSamples tag).
// `pages` (may be null): the number of pages walked, for the caller to tell
// a file that changes under it from the file checked here.
[[nodiscard]] std::string CheckTiffPagesForForeignReader(int fd, const char* fileName, const char* function,
                                                         std::int64_t* pages = nullptr);

// The whole load and save (CImageIO::LoadTif and CImageIO::SaveTif). A load
// of a file that another program wrote in place while its pages were read
// (FileStampChange between the open and the last page) is refused: "Could
// not load image: '%1'. Possible data corruption. (the file changed while it
// was read: <what changed>)". Saving
// writes a temporary file beside the target and renames it over the target
// once complete (CAtomicFile).
CImage* LoadTiffFile(const char* fileName);
void SaveTiffFile(const char* fileName, const CImage& image);

}  // namespace Impl
}  // namespace TELV
