// The multi-page TIFF file of a volume save (CImageIo2::Save), written page
// by page as each page's bitmap is made: libtiff on the save's own output,
// one directory a page, with the fields, codec, predictor and scan lines of
// FreeImage's multi-page TIFF writer, so that the file has the same bytes as
// the one FreeImage writes from its page cache. Only the page being written is
// held: FreeImage's writer keeps every encoded page in its cache until the
// file is written (in memory, or in a cache file beside the target).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <FreeImage.h>
#include <tiffio.h>

namespace TELV::Impl {

// FreeImage's I/O of an output, as libtiff's client handle.
struct StTiffClient {
    FreeImageIO* io;
    fi_handle handle;
    std::uint64_t shift = 0;  // ShiftOffsetsForTest
    std::uint64_t end = 0;    // the end of what libtiff wrote, at its offsets
    std::int64_t links = 0;   // the directory links libtiff wrote
    // Strips from the caller's rows in [gatherFrom, gatherTo) are gathered
    // into one run (runBytes at runAt, the client's offset) while they follow
    // one another in memory and in the file.
    const char* gatherFrom = nullptr;
    const char* gatherTo = nullptr;
    const char* runData = nullptr;
    std::uint64_t runAt = 0;
    std::uint64_t runBytes = 0;
};

// The bytes a classic TIFF file can hold (its offsets are 32 bits): 4 GiB,
// less the shift of ShiftOffsetsForTest.
std::uint64_t TiffFileRoom();

// The least number of bytes of the file of `pages` pages of width x height
// pixels of bitsPerPixel written with FreeImage's TIFF save flags, where
// they give the pages no codec (so that the size is known before writing):
// the header, the pages' bytes and the entries and strip tables of their
// directories. 0 where the flags give a codec.
std::uint64_t LeastUncompressedTiffBytes(unsigned bitsPerPixel, std::uint64_t width, std::uint64_t height,
                                         std::int64_t pages, int flags);

class CTiffPageWriter {
public:
    // Opens a classic TIFF file for writing on FreeImage's I/O of `handle`
    // (the position is the file's start). Opened() is false when libtiff
    // refuses; Reason() says why.
    CTiffPageWriter(FreeImageIO* io, fi_handle handle);
    ~CTiffPageWriter();
    CTiffPageWriter(const CTiffPageWriter&) = delete;
    CTiffPageWriter& operator=(const CTiffPageWriter&) = delete;

    bool Opened() const { return m_tif != nullptr; }
    // Whether libtiff refused a write because the file would pass 4 GiB.
    bool PassedTheSizeLimit() const { return m_passedTheLimit; }
    // Writes the bitmap as the next page, with FreeImage's TIFF save flags
    // (0: FreeImage's default codec per bit depth). False at the first
    // failure of libtiff; Reason() holds its message. With rows (a grey page
    // the flags give no codec): the page's pixels are the rowsHigh rows
    // there, top first, packed, written from there; the bitmap, of the
    // page's width and type, gives the fields only.
    bool WritePage(FIBITMAP* dib, int flags, const unsigned char* rows = nullptr, std::uint32_t rowsHigh = 0);
    // Ends the file. False when libtiff reported an error on the way.
    bool Close();
    // The number of pages whose directories the written file chains, read
    // back from the file through the same I/O (after Close); -1 when the file
    // cannot be read.
    std::int64_t CountPages();

    const std::string& Reason() const { return m_reason; }
    std::int64_t PagesWritten() const { return m_pages; }

private:
    static int OnError(TIFF*, void* self, const char* module, const char* format, va_list arguments);
    TIFF* Open(const char* mode);
    bool WriteRows(const unsigned char* rows, std::uint32_t height);
    bool EndPage();

    StTiffClient m_client;
    TIFF* m_tif = nullptr;
    std::int64_t m_pages = 0;
    int m_errors = 0;
    bool m_passedTheLimit = false;
    std::string m_reason;
};

// Test seam: the next multi-page save on this thread leaves out its page z
// without a word, as a library short of memory for its page cache does; -1
// leaves out none. LeftOutForTest(z) says (once) whether page z is the one.
void LeaveOutPageForTest(std::int64_t z);
bool LeftOutForTest(std::int64_t z);

// Test seam: in the next volume written on this thread, the write that links
// directory k (into the header for 0, else into directory k - 1) is reported
// done without reaching the file; -1 loses none.
void LoseDirectoryLinkForTest(std::int64_t k);

// Test seam: every volume written on this thread, until it is set back to
// 0, has libtiff see each offset past the header `bytes` further on (the
// file itself stays as dense as ever), so that libtiff's 4 GiB limit comes
// that much sooner; TiffFileRoom is as much less.
void ShiftOffsetsForTest(std::uint64_t bytes);

// Test seam: the system calls that the outputs of the saves on this thread
// have made (writes: write and pwrite; seeks: lseek); set to zero to count
// those of one save.
struct StSinkCalls {
    std::uint64_t writes = 0;
    std::uint64_t seeks = 0;
};
StSinkCalls& SinkCallsForTest();

// Test seam: every write of the saves' outputs on this thread, until it is
// set back to 0, is taken by the system only up to `bytes` bytes a call
// (as a file system, a pipe or a signal may cut a write short), the rest
// left for the next call.
void ShortWritesForTest(std::size_t bytes);

}  // namespace TELV::Impl
