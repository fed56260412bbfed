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
//   if (!bytes) ...                     // the reader's "read failed" message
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
    // The length of the file that was opened.
    std::uint64_t Size() const { return m_nSize; }

    // The first bytes of the file (c_nHeadBytes, or the whole of a shorter
    // file), read once; empty when the file is not open or cannot be read.
    const std::string& Head();

    // The file's Size() bytes, followed by a NUL byte. Null, with nothing
    // allocated, when the file is not open, when it is larger than a buffer
    // can be or than the memory the system has available (FitsInMemory), or
    // when the memory cannot be had; null too when reading fails or the file
    // ends early.
    std::unique_ptr<CReadOnceBuffer> ReadWhole();

    // Whether a buffer of that many bytes may be taken for a file: below the
    // memory the system reports available (or, when it reports nothing, its
    // physical memory). Small buffers are not asked about.
    static bool FitsInMemory(std::uint64_t bytes);

private:
    // Reads length bytes from the offset; false on an error or an early end.
    bool ReadAt(std::uint64_t offset, unsigned char* into, std::size_t length) const;

    int m_fd = -1;
    std::uint64_t m_nSize = 0;
    bool m_bHeadRead = false;
    std::string m_head;
};

}  // namespace TELV
