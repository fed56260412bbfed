// The pages of a TIFF file in the FreeImage loader (CImageIo2::Load). Each
// page goes one of three ways:
//
// - Read straight into the image (CTiffDirectPages): every page of the file
//   has the first page's layout, one grey sample of 8, 16 or 32 bits
//   (unsigned, or 32-bit floats, min-is-black) or three interleaved 8-bit RGB
//   samples (uncompressed or of a lossless codec), in strips, top row first,
//   of the header's extents. These are the pages whose samples
//   FreeImage's reader copies unchanged into its bitmap (RGB into its byte
//   order, which the loader undoes): here all of them, the first included,
//   skip the reader's strip buffer, its bitmap of the page, the page lock's
//   copy and the copy into the image. Uncompressed strips go from the file
//   into the image's rows by the loaders' reader of stored rows (DirectRows.h),
//   one read per run of adjacent strips (RGB through a small buffer into the
//   image's three planes); compressed ones are decoded by libtiff with the
//   calls the reader makes.
// - Decoded here into the reader's bitmap (CTiffPagesDecodedHere): 8-bit
//   grey or colour indices whose directory has no SamplesPerPixel tag, which
//   the reader takes for grey and alpha, reading past its strip buffer.
// - Every other page: FreeImage's page locks.
//
// On every way a page that libtiff or FreeImage's reader reports an error on
// is refused with that report as the cause (CTiffPageReports): the reader
// keeps zeros or garbage for a strip it could not decode, with a warning on
// the standard error only. A file whose strip table lacks strips that the
// rows need is refused before any page is read (CheckNoDataLost), and palette
// pages take the file's own colour map (ApplyFilePalette).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <FreeImage.h>

#include "korlib2image/Image/IImage.h"
#include "korlib2image/ImageIO/DirectRows.h"
#include "korlib2image/ImageIO/MappedBytes.h"
#include "korlib2image/ImageIO/Tiff3dHelper.h"

namespace TELV {

class CInputFile;

namespace Impl {

// The layout of a page as CTiffDirectPages reads it.
struct StTiffPageLayout {
    bool readable = false;  // one grey or three 8-bit RGB samples in strips, as CTiffDirectPages reads
    bool swapped = false;   // samples stored the other end first
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, format = 0, samples = 0, photometric = 0, compression = 0;
    std::int64_t rowsPerStrip = 0;
    std::vector<std::uint64_t> offsets;  // where the strips of an uncompressed page begin
    bool SameAs(const StTiffPageLayout& o) const {
        return width == o.width && height == o.height && bits == o.bits && format == o.format &&
               samples == o.samples && photometric == o.photometric;
    }
};

// The TIFF tags of one page that the loader looks at.
struct StTiffTags {
    int bits = -1, samples = -1, photometric = -1, unit = -1;
    int format = 1;          // SampleFormat (1 unsigned, 2 signed integers, 3 floats)
    bool samplesTag = true;  // the directory has a SamplesPerPixel tag
    bool tiled = false;
    bool hasX = false, hasY = false;
    double xn = 0, xd = 1, yn = 0, yd = 1;  // resolution n / d pixels per unit
    // Why libtiff has no data for a strip or tile of the page (a strip table
    // shorter than the rows need, which it drops) or for another tag the
    // pixels or colours need (libtiff's warning that it ignored the colour
    // map, say), or empty.
    std::string lostData;
    // The colour map of a palette page of up to 8 bits in 8-bit entries
    // (TiffPaletteEntry); empty for other pages.
    std::vector<RGBQUAD> palette;
    StTiffPageLayout layout;
};

// The tags of every page, read with libtiff (empty when it cannot open the
// file). `stopped` (may be null): why the walk ended before the last page
// of the chain (libtiff's message on a directory it cannot read, or a link
// to the next that is not in the file), empty where it reached the end.
std::vector<StTiffTags> TiffTagsOfFile(const CInputFile& file, const std::string& name,
                                       std::string* stopped = nullptr);

// A 16-bit colour map entry in 8 bits: the high byte, which is v for the
// v * 256 of PIL and the v * 257 of libtiff's tools alike; `wide` false (every
// entry of the map below 256): the entry as it is.
BYTE TiffPaletteEntry(std::uint16_t c, bool wide);

// What libtiff and FreeImage's readers report: called by their message
// handlers. libtiff's message of a handler's arguments (left unread), after
// the name of the function that reports it.
void NoteLibraryError(const std::string& text);
void NoteTiffWarning(const std::string& text);
std::string TiffMessage(const char* module, const char* format, va_list arguments);

// The reports of the libraries while one page is decoded: Start before, Check
// after (refuses page i of `pages` of the file `name` when there was one).
struct CTiffPageReports {
    static void Start();
    static void Check(const std::string& name, std::int64_t i, std::int64_t pages);
};

// "Could not load image: '<name>'. Possible data corruption." and the cause.
[[noreturn]] void RefuseCorruptPage(const std::string& name, const std::string& cause);
// The same for page i of `pages` whose strips libtiff failed on (a failed
// read says so whether or not libtiff's message reached the page reports).
[[noreturn]] void RefuseUndecodedPage(const std::string& name, std::int64_t i, std::int64_t pages);

// Refuses a file with a page whose strips or tiles are not all in the file.
void CheckNoDataLost(const std::string& name, const std::vector<StTiffTags>& fileTags);

// Refuses a file that another program cut, extended or rewrote since it was
// opened and its pages first walked (CheckTiffPagesForForeignReader found
// `walked` pages; `opened`: its stamp, taken before that walk): a walk now
// counts `pages` on the same descriptor, its size is not the size it was
// opened with, or its stamp is not `opened` (FileStampChange: a file
// rewritten in place with a file of the same layout and size, whose pages
// read before and after would make one volume of two pictures). A page that
// is not there any more is never the end of a shorter volume. `stopped`: why
// the walk that counted `pages` ended early (TiffTagsOfFile), which refuses
// the file whatever the count. An `opened` not taken (StFileStamp()) leaves
// the stamp out.
void CheckTiffUnchanged(const CInputFile& file, const std::string& name, const StFileStamp& opened,
                        std::int64_t walked, std::int64_t pages, const std::string& stopped = std::string());

// The pages of the chain of directories as the file holds it now, counted
// from its bytes (a count and a link a page): `stopped` says why a
// directory or its link is not in the file.
std::int64_t TiffPagesInFile(int fd, std::string& stopped);
// CheckTiffUnchanged with that count and the size, after the last page is
// read: a file cut or rewritten while its pages were read.
void CheckTiffStillWhole(const CInputFile& file, const std::string& name, const StFileStamp& opened,
                         std::int64_t walked);

// Called (when set) on the loader's thread at each moment of a TIFF file's
// load (by CImageIo2::Load and by LoadTiffFile) where another program might
// change the file, with the file's name: after the first walk over its
// pages, before each later page is read (`page` from 1), after the last
// page; the place where a test changes the file deterministically.
enum class EnTiffMoment { AfterWalk, BeforePage, AfterLastPage };
using TiffChangeSeam = void (*)(const char* name, EnTiffMoment moment, std::int64_t page);
void SetTiffChangeSeam(TiffChangeSeam seam);
void RunTiffChangeSeam(const std::string& name, EnTiffMoment moment, std::int64_t page = 0);
void RunTiffChangeSeam(const char* name, EnTiffMoment moment, std::int64_t page = 0);

// Page i's colour map (of the file) in place of the palette that FreeImage's
// reader made of it (c * 255 / 65535 rounded down, v - 1 for v * 256).
void ApplyFilePalette(FIBITMAP* page, const std::vector<StTiffTags>& fileTags, std::int64_t i);

// The 8-bit grey and colour index pages without a SamplesPerPixel tag, one
// after the other (see Impl::DecodeTiffPageWithoutSampleCount).
class CTiffPagesDecodedHere {
public:
    static bool Takes(const StTiffTags& t);
    static bool AnyOf(const std::vector<StTiffTags>& fileTags);
    CTiffPagesDecodedHere(const CInputFile& file, const std::string& name, const std::vector<StTiffTags>& fileTags);
    // Page i (asked for in order), or null where it is left to FreeImage;
    // null with `failed` set where libtiff fails on its strips. `header`:
    // the header-only load of the page (or null), whose metadata, ICC profile
    // and thumbnail the bitmap takes.
    FIBITMAP* Page(std::int64_t i, FIBITMAP* header, bool& failed);

private:
    CTiffOnDescriptor m_tiff;
    std::vector<bool> m_takes;  // by page
    std::int64_t m_page = 0;    // libtiff's current directory
};

// Every page of a file read straight into the image (see above).
class CTiffDirectPages {
public:
    // `header`: FreeImage's header-only load of the file, of w x h pixels
    // and the colour type `colourType`; `fileTags`: the tags of its pages
    // (TiffTagsOfFile), which the reader keeps a reference to.
    CTiffDirectPages(const CInputFile& file, const std::string& name, FIBITMAP* header,
                     FREE_IMAGE_COLOR_TYPE colourType, std::int64_t w, std::int64_t h,
                     const std::vector<StTiffTags>& fileTags);
    ~CTiffDirectPages();
    CTiffDirectPages(const CTiffDirectPages&) = delete;
    CTiffDirectPages& operator=(const CTiffDirectPages&) = delete;
    // Whether every page is read here; the pixel type they make.
    bool Usable() const { return m_type != nullptr; }
    const IImage::CType& Type() const { return *m_type; }
    // Page z (asked for in order, from 0) into the image's rows, with the
    // libraries' reports checked; refused when a strip cannot be read.
    void Read(std::int64_t z, IImage::IAccess& access);

    // The layout of libtiff's current directory.
    static StTiffPageLayout LayoutOf(TIFF* tif);

private:
    StRowSource Source(bool swap) const;
    bool ReadCompressed(std::int64_t z, const StImageRows& page);
    const CMappedSpan* Span();

    const CInputFile& m_file;
    std::string m_name;
    const std::vector<StTiffTags>& m_tags;
    std::unique_ptr<CTiffOnDescriptor> m_tiff;  // for compressed pages, opened at the first
    const IImage::CType* m_type = nullptr;
    std::int64_t m_width = 0, m_height = 0, m_pages = 0;
    int m_sampleBytes = 0;
    bool m_rgb = false;
    std::int64_t m_directory = 0;         // libtiff's current directory
    std::vector<unsigned char> m_buffer;  // rows on their way into the image
    // The strips of all pages of split rows (RGB), mapped at the first page
    // read (null where they are not).
    std::unique_ptr<CMappedSpan> m_span;
    bool m_spanTried = false;
};

}  // namespace Impl
}  // namespace TELV
