// Writing a file in few large system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace TELV {

// A file position over a descriptor that gathers what is appended at the
// file's end and writes it out with one pwritev for many pieces: a writer
// that appends a large block, goes back a few bytes to link it and appends
// a small header, page after page (as TIFF writers do), then costs the
// system a few large writes instead of thousands of small ones, each of
// which started and ended in the middle of a cached page.
//
// What is kept until Flush:
// - a piece that lies inside the lent block (SetLent) is written out from
//   where it lies, so the caller must leave that memory unchanged until the
//   next Flush;
// - other pieces under c_copyBelow bytes are copied;
// - a gap of less than c_copyBelow bytes left by a write past the end is
//   gathered as the zeros the file would read there;
// - anything else (a large piece from elsewhere, a write that does not
//   continue at or near the end, a read or write reaching into what is
//   written already) flushes first and goes to the file at once.
// Reads and writes that lie wholly within the gathered bytes are served
// there (writes only into copied pieces; one that would change lent memory
// flushes and writes to the file instead). The file's bytes at the end are
// exactly those of the same calls made on the descriptor directly.
//
// Errors: Read, Write and Flush return -1 (false for Flush) with errno set;
// after a failed Flush every call fails with the same error, and Error()
// tells it. Nothing is written by the destructor: bytes not flushed are lost.
//
// One thread; the descriptor stays the caller's, and nobody else may write
// to it while this object is in use.
class CGatheredFile {
public:
    static constexpr size_t c_copyBelow = 64 * 1024;

    // fd: open for reading and writing; the position starts at 0.
    explicit CGatheredFile(int fd);

    CGatheredFile(const CGatheredFile&) = delete;
    CGatheredFile& operator=(const CGatheredFile&) = delete;

    // The block whose pieces may be written out from where they lie.
    void SetLent(const void* data, size_t bytes);

    std::int64_t Read(void* data, size_t bytes);
    std::int64_t Write(const void* data, size_t bytes);
    // whence: SEEK_SET, SEEK_CUR or SEEK_END; the new position, or -1
    // (EINVAL) for a negative one.
    std::int64_t Seek(std::int64_t offset, int whence);
    std::uint64_t Size() const { return m_end; }
    std::uint64_t Position() const { return m_pos; }

    // Writes out what is gathered; false (errno set) when that failed.
    bool Flush();
    // The system's error of the first failed flush, or 0.
    int Error() const { return m_error; }
    // Bytes gathered and not yet written.
    std::uint64_t Pending() const { return m_end - m_flushedEnd; }

private:
    struct StPiece {
        std::uint64_t offset;
        const char* data;
        size_t size;
        bool owned;
    };

    // The piece holding file offset `at` (which lies in the gathered range).
    size_t PieceAt(std::uint64_t at) const;
    // A copy of data, or bytes zeros for nullptr.
    char* CopyOf(const void* data, size_t bytes);
    std::int64_t WriteThrough(const void* data, size_t bytes);

    int m_fd;
    const char* m_lentBegin = nullptr;
    const char* m_lentEnd = nullptr;
    std::uint64_t m_pos = 0;
    std::uint64_t m_end = 0;
    // Everything before this offset is in the file; the pieces cover the
    // rest up to m_end, in order and without gaps.
    std::uint64_t m_flushedEnd = 0;
    std::vector<StPiece> m_pieces;
    // Copies of small pieces: blocks that are filled in turn; a flush drops
    // all but the first.
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_block = 0;
    size_t m_blockUsed = 0;
    int m_error = 0;
};

}  // namespace TELV
