// The multi-page TIFF file of a volume save (CImageIo2::Save), written page
// by page as each page's bitmap is made: libtiff on the save's own output,
// one directory a page, with the fields, codec, predictor and scan lines of
// FreeImage's multi-page TIFF writer, so that the file has the same bytes as
// the one FreeImage writes from its page cache. Only the page being written is
// held: FreeImage's writer keeps every encoded page in its cache until the
// file is written (in memory, or in a cache file beside the target).
#pragma once

#include <cstdint>
#include <string>

#include <FreeImage.h>
#include <tiffio.h>

namespace TELV::Impl {

// FreeImage's I/O of an output, as libtiff's client handle.
struct StTiffClient {
    FreeImageIO* io;
    fi_handle handle;
};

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
    // Writes the bitmap as the next page, with FreeImage's TIFF save flags
    // (0: FreeImage's default codec per bit depth). False at the first
    // failure of libtiff; Reason() holds its message.
    bool WritePage(FIBITMAP* dib, int flags);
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

    StTiffClient m_client;
    TIFF* m_tif = nullptr;
    std::int64_t m_pages = 0;
    int m_errors = 0;
    std::string m_reason;
};

// Test seam: the next multi-page save on this thread leaves out its page z
// without a word, as a library short of memory for its page cache does; -1
// leaves out none. LeftOutForTest(z) says (once) whether page z is the one.
void LeaveOutPageForTest(std::int64_t z);
bool LeftOutForTest(std::int64_t z);

}  // namespace TELV::Impl
