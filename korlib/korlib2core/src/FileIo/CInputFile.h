// A named file opened for reading whole, shared by the readers of the value,
// graph and point-field files a user names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "korlib2core/FileIo/CReadOnceBuffer.h"

namespace TELV {

// Opens the name without blocking and looks at what was opened, not at what
// the name leads to before or after: a FIFO, folder or device that takes the
// file's place at any moment is refused, never waited on (a FIFO without a
// writer blocks a plain open for ever). Only a regular file stays open.
//
// A reader looks at the file's first bytes before it asks for all of them,
// so that a file that cannot be a document of its format is refused without
// being read; and the whole file is read only when it fits in the memory the
// system has available.
//
//   CInputFile file(name);
//   if (!file.IsOpen()) ...             // the reader's "cannot open" message
//   CheckFormat(file.Head());           // the format's own error, if any
//   std::unique_ptr<CReadOnceBuffer> bytes = file.ReadWhole();
//   if (!bytes) ...                     // file.ReadFailure(the reader's "read failed" message)
//
// Readers that hand the file to a library read it through Descriptor(), so
// that what the library reads is the file that was checked.
//
// One thread at a time; not copyable.
class CInputFile {
public:
    // The most bytes Head gives.
    static constexpr std::size_t c_nHeadBytes = 4096;

    explicit CInputFile(const char* path);
    ~CInputFile();
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    // False when the name could not be opened or led to something other than
    // a regular file.
    bool IsOpen() const { return m_fd >= 0; }
    // True when the name led to a folder, FIFO, device or socket (which was
    // closed again at once); false for a regular file and for a name that
    // could not be opened at all.
    bool NotRegular() const { return m_bNotRegular; }
    // CExIo "Could not open file '%1': not a regular file!" (as
    // RequireRegularFile gives it; %1 `path`, the name the object was made
    // with, the exception's function the one given) when NotRegular().
    void RequireRegular(const char* path, const char* function) const;
    // The length of the file that was opened.
    std::uint64_t Size() const { return m_nSize; }
    // The descriptor of the opened file (-1 when none), for readers that read
    // it through a library of their own; it stays the object's, and is read
    // at offsets (pread) here, so its file position is free to use.
    int Descriptor() const { return m_fd; }
    // Hands the descriptor over to the caller, who closes it; the object is
    // then closed (IsOpen() false).
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

    // The first bytes of the file (c_nHeadBytes, or the whole of a shorter
    // file), read once; empty when the file is not open or cannot be read.
    const std::string& Head();

    // The file's Size() bytes, followed by a NUL byte. Null, with nothing
    // allocated, when the file is not open, when it is larger than a buffer
    // can be or than the memory the system has available (FitsInMemory), or
    // when the memory cannot be had; null too when reading fails or the file
    // ends early. `alongside`: the bytes the reader will take besides the
    // buffer while it holds it (copies of the text it makes); the check asks
    // for them with the buffer.
    std::unique_ptr<CReadOnceBuffer> ReadWhole(std::uint64_t alongside = 0);

    // Whether the last ReadWhole gave nothing because the file (with what the
    // reader takes alongside it) is larger than the memory available.
    bool RefusedForSize() const { return m_bRefusedForSize; }
    // A reader's message for a file that ReadWhole gave nothing for, with the
    // cause added when that was for its size:
    //   "Reading from file 'a' failed! (the file is larger than the memory available: 8589934592 bytes)"
    // Otherwise the message as it is.
    std::string ReadFailure(const std::string& message) const;

    // Whether a buffer of that many bytes may be taken for a file: below the
    // memory the system reports available (or, when it reports nothing, its
    // physical memory). Small buffers are not asked about.
    static bool FitsInMemory(std::uint64_t bytes);
    // The bytes FitsInMemory compares with (0: the system tells nothing).
    static std::uint64_t AvailableMemory();

    // For tests: the available memory that the check takes instead of the
    // system's report, in KiB as the system gives it; 0 gives the system's
    // report back. Returns the figure set before.
    static std::uint64_t SetAvailableKiBForTest(std::uint64_t kib);

private:
    // Reads length bytes from the offset; false on an error or an early end.
    bool ReadAt(std::uint64_t offset, unsigned char* into, std::size_t length) const;

    int m_fd = -1;
    std::uint64_t m_nSize = 0;
    bool m_bNotRegular = false;
    bool m_bHeadRead = false;
    bool m_bRefusedForSize = false;
    std::uint64_t m_nRefusedAvailable = 0;  // the available bytes a refusal for size was measured against
    std::string m_head;
};

}  // namespace TELV
