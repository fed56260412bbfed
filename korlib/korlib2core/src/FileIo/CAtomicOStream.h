// A file written as a stream and replaced only once it is complete.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace TELV {

class CAtomicFile;

// An output stream over a CAtomicFile: what is written goes to a temporary
// file beside the target, and Close puts it in the target's place in one
// step. Until then, and after any failure, the target keeps its old content;
// a stream destroyed without Close removes its temporary file.
//
//   CAtomicOStream out("/data/table.csv");
//   if (!out.is_open()) ...                // out.Error(): why
//   out << ...;
//   if (!out.Close()) ...                  // out.Error(): why; old file intact
//
// Every write is checked: the first failure (a full disk, a file size limit,
// an I/O error) stops the writing, sets badbit and is kept as Error(); the
// stream never throws. The stream is seekable (seekp, tellp).
//
// Error() texts (%1 the target as given, %2 the operating system's reason):
// "Could not open file '%1'!", "Could not open file '%1': not a regular
// file!" (a folder, FIFO or device is never opened), "Error writing file
// '%1' (%2)!". Options: those of CAtomicFile, and c_writeDevicesInPlace:
// a target that is a character device (a terminal, /dev/null) is opened
// and written as it is, since there is no file to replace; FIFOs, folders
// and sockets stay refused.
class CAtomicOStream : public std::ostream {
public:
    enum Option : unsigned { c_writeDevicesInPlace = 0x100u };

    explicit CAtomicOStream(const std::string& target, unsigned options = 0);
    ~CAtomicOStream() override;

    CAtomicOStream(const CAtomicOStream&) = delete;
    CAtomicOStream& operator=(const CAtomicOStream&) = delete;

    // False when no temporary file could be made (or the target is refused).
    bool is_open() const;
    // Writes what is buffered, then replaces the target; true when it was
    // replaced. False: the target is unchanged and Error() says why. A
    // second call answers as the first.
    bool Close();
    // As Close, but a failure throws CExIo with the Error() text.
    void Commit();
    // Drops everything written; the target stays as it was.
    void Discard();
    // The first failure, or "".
    const std::string& Error() const;

private:
    class CBuf;
    std::unique_ptr<CBuf> m_pBuf;
};

}  // namespace TELV
