// Bytes of a file read through a read-only mapping of the page cache: for
// readers that rearrange the bytes anyway (interleaved samples split into
// planes), which thereby take them from the cache in one pass instead of a
// copy into a buffer and a second pass over it.
//
// A mapped file that another program cuts shorter faults on the next access
// to its lost pages (SIGBUS). Each use of the mapping runs under the bus
// error guard (korlib2core/System/BusErrorGuard.h), which turns such a
// fault, within its own mapping and on its own thread, into a failed read;
// the file's size and modification time are checked before and after (a cut
// inside the last page reads as zeros, without a fault; a file cut and
// written back has its size again).
#pragma once

#include <cstddef>
#include <cstdint>

namespace TELV::Impl {

enum class EnMapped {
    Done,         // the bytes were mapped and used
    Cut,          // the file does not hold the bytes, or ended inside them while they were used
    Unavailable,  // the system would not map them (read them otherwise)
};

// Maps bytes [offset, offset + n) of descriptor fd and calls use(bytes, arg)
// on them. `use` must not throw or leave objects with destructors behind:
// after a fault it is left by a jump, not by a return.
EnMapped WithMappedBytes(int fd, std::uint64_t offset, std::uint64_t n,
                         void (*use)(const unsigned char* bytes, void* arg), void* arg);

// One mapping of bytes [offset, offset + n) of a file that several uses
// take their bytes from (the pages of a stack, say): mapped once, with the
// page cache's large pages where the file's offsets allow, instead of a
// mapping and its removal for each use. Each use runs as WithMappedBytes
// runs its one: under the bus error guard, the file's size and modification
// time (those of the mapping's start) checked before and after.
class CMappedSpan {
public:
    CMappedSpan(int fd, std::uint64_t offset, std::uint64_t n);
    ~CMappedSpan();
    CMappedSpan(const CMappedSpan&) = delete;
    CMappedSpan& operator=(const CMappedSpan&) = delete;
    // Whether the system mapped the bytes (else read them otherwise).
    bool Mapped() const { return m_map != nullptr; }
    // Whether bytes [offset, offset + n) are in the span.
    bool Holds(std::uint64_t offset, std::uint64_t n) const;
    // use(bytes, arg) on bytes [offset, offset + n) of the file, which the
    // span holds; Unavailable when it does not hold them or is not mapped.
    EnMapped Use(std::uint64_t offset, std::uint64_t n, void (*use)(const unsigned char* bytes, void* arg),
                 void* arg) const;

private:
    bool FileHolds(std::uint64_t offset, std::uint64_t n) const;

    int m_fd = -1;
    void* m_map = nullptr;
    std::size_t m_length = 0;
    std::uint64_t m_start = 0;           // the file offset of the mapping's first byte
    std::uint64_t m_from = 0, m_to = 0;  // the bytes asked for
    std::int64_t m_mtimeSec = 0, m_mtimeNsec = 0;
};

// Moments of a load at which a test may change the file under the loader:
// a seam, none set in the program.
enum class EnLoadMoment {
    HeaderWalked,  // the format is known and its headers walked; nothing decoded
    BodyStarts,    // the header bitmap is read; the pixels come next
    BytesMapped,   // bytes of the file are mapped, not yet used
    BytesUsed,     // mapped bytes were used, not yet checked
    PageRead,      // a page of a multi-page file is read, the next one not yet
};
using LoadMomentSeam = void (*)(EnLoadMoment moment);
void SetLoadMomentSeam(LoadMomentSeam seam);
void RunLoadMomentSeam(EnLoadMoment moment);
// While one lives, the load moment and TIFF change seams of its thread are
// not run: a file read once more to compare (see
// CheckReadAgainWhereStatusChanged) is read without a test's change.
struct StQuietSeams {
    StQuietSeams();
    ~StQuietSeams();
    StQuietSeams(const StQuietSeams&) = delete;
    StQuietSeams& operator=(const StQuietSeams&) = delete;
};
bool SeamsQuiet();

// The bytes the FreeImage loader's loads on this thread took from their
// files (CImageIo2.cpp): into the memory copy that the image library then
// decodes from, and through the descriptor to the image library's readers.
// For tests, which set it to {} before a load.
struct StLoadReads {
    std::uint64_t copied = 0, throughDescriptor = 0;
};
StLoadReads& LoadReadsForTest();

}  // namespace TELV::Impl
