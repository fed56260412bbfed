// The libjpeg data sources over standard streams and over a file's
// descriptor, the destination over standard streams, and the error manager
// of the JPEG format (which the FreeImage loader's direct JPEG reading shares,
// see RasterBodies.h).
//
// libjpeg is C: nothing may be thrown through its frames. A fatal error of
// the library ends in korlib_jpg_error, which lets the library print its
// message and jumps back (longjmp) to the guard that started the libjpeg call;
// the format throws its exception from there, in its own C++ frame. The
// source and the destination never throw from their callbacks: a stream that
// fails is recorded in the manager and reported after the libjpeg call.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>

#include <jpeglib.h>

namespace TELV::Impl {

// libjpeg's standard error manager with the fatal-error exit replaced.
struct StJpgErrorMgr {
    jpeg_error_mgr pub;  // first, so that the library's error pointer reaches the record
    std::jmp_buf jump;
};

// The fatal-error exit: prints the library's message (output_message) and
// jumps to the active guard.
extern "C" void korlib_jpg_error(j_common_ptr cinfo);

// Installs the standard error manager with korlib_jpg_error as its exit.
jpeg_error_mgr* InitJpgErrorMgr(StJpgErrorMgr& mgr);

// Runs step(arg) with the error manager's jump target set: true when the step
// ran through, false when libjpeg raised a fatal error inside it. The step
// must hold no objects with destructors while it calls libjpeg.
bool JpgGuarded(StJpgErrorMgr& mgr, void (*step)(void*), void* arg);

// A libjpeg data source reading a standard input stream (not owned) through a
// buffer of 8192 bytes.
class CJpgIoStreamIn {
public:
    static constexpr std::size_t BUFFER_SIZE = 8192;

    // CException "Error opening stream for input!" when the stream is bad.
    explicit CJpgIoStreamIn(std::istream& stream);
    ~CJpgIoStreamIn();
    CJpgIoStreamIn(const CJpgIoStreamIn&) = delete;
    CJpgIoStreamIn& operator=(const CJpgIoStreamIn&) = delete;

    // The manager to hang into the decompressor (cinfo.src).
    jpeg_source_mgr* Manager() { return &m_mgr; }

    // Nothing could be read at the start of the file.
    bool EmptyAtStart() const { return m_bEmptyAtStart; }

    // The callbacks. FillInputBuffer hands over what the stream delivers;
    // with nothing left it hands over an end-of-image marker (FF D9), and at
    // the very start of the file it also records EmptyAtStart.
    static void InitSource(j_decompress_ptr cinfo);
    static boolean FillInputBuffer(j_decompress_ptr cinfo);
    static void TermSource(j_decompress_ptr cinfo);

private:
    jpeg_source_mgr m_mgr;  // first member: the decompressor's source pointer reaches the object
    std::istream* m_pStream;
    JOCTET* m_pBuffer;
    bool m_bStartOfFile = true;
    bool m_bEmptyAtStart = false;
};

// A libjpeg data source reading a file through its descriptor (not owned; its
// position is left alone) at offsets of its own, a block of 64 KiB a read,
// and handing the file over in pieces of `piece` bytes (a divisor of the
// block; the last piece of the file may be shorter). How the data comes in
// pieces decides where libjpeg-turbo's Huffman decoder takes its fast path,
// and so, in damaged data, which bytes it reads and what it warns of: a
// reader that must decode as another libjpeg source does uses that source's
// pieces. At the end of the data it does what libjpeg's own file source
// does: nothing at the very start of the file is a fatal error
// (JERR_INPUT_EMPTY); nothing later warns JWRN_JPEG_EOF and hands over an
// end-of-image marker (FF D9), as often as asked; a skip walks the pieces, on
// through those markers past the end. A read that fails counts as the end
// of the file.
class CJpgDescriptorIn {
public:
    static constexpr std::size_t BLOCK_SIZE = 65536;

    CJpgDescriptorIn(int fd, std::size_t piece);
    ~CJpgDescriptorIn();
    CJpgDescriptorIn(const CJpgDescriptorIn&) = delete;
    CJpgDescriptorIn& operator=(const CJpgDescriptorIn&) = delete;

    jpeg_source_mgr* Manager() { return &m_mgr; }

    // The file offset of the next byte libjpeg takes (past the end: the
    // file's size).
    std::uint64_t Position() const;

    static void InitSource(j_decompress_ptr cinfo);
    static boolean FillInputBuffer(j_decompress_ptr cinfo);
    static void TermSource(j_decompress_ptr cinfo);

private:
    jpeg_source_mgr m_mgr;  // first member: the decompressor's source pointer reaches the object
    int m_fd;
    std::size_t m_piece;
    std::unique_ptr<JOCTET[]> m_block;
    std::uint64_t m_blockAt = 0;  // the file offset of the block
    std::size_t m_blockBytes = 0;  // the bytes in the block
    std::size_t m_handed = 0;      // of those, handed over
    bool m_bAtEnd = false;
    bool m_bStartOfFile = true;
};

// A libjpeg data destination writing a standard output stream (not owned)
// through a buffer of 8192 bytes.
class CJpgIoStreamOut {
public:
    static constexpr std::size_t BUFFER_SIZE = 8192;

    enum EnFailure { FAIL_NONE = 0, FAIL_EMPTY_BUFFER = 1, FAIL_TERMINATE = 2 };

    // CException "Error opening stream for output!" when the stream is bad.
    explicit CJpgIoStreamOut(std::ostream& stream);
    // Flushes the stream and frees the buffer.
    ~CJpgIoStreamOut();
    CJpgIoStreamOut(const CJpgIoStreamOut&) = delete;
    CJpgIoStreamOut& operator=(const CJpgIoStreamOut&) = delete;

    jpeg_destination_mgr* Manager() { return &m_mgr; }

    // The first stream failure seen by the callbacks.
    EnFailure Failure() const { return m_eFailure; }
    // Throws the exception of a recorded failure: "Output file write error ---
    // out of disk space?" or "Error writting jpeg file !".
    void ThrowIfFailed() const;

    static void InitDestination(j_compress_ptr cinfo);
    static boolean EmptyOutputBuffer(j_compress_ptr cinfo);
    static void TermDestination(j_compress_ptr cinfo);

private:
    jpeg_destination_mgr m_mgr;  // first member
    std::ostream* m_pStream;
    JOCTET* m_pBuffer;
    bool m_bOwnsStream = false;
    EnFailure m_eFailure = FAIL_NONE;
};

}  // namespace TELV::Impl
