// The base of every image file format: a file name or a caller's stream.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>

#include "korlib2core/System/CString.h"

namespace TELV {

class CAtomicFile;

// Holds either a file name, for which it opens the input or the output stream
// on first use (plain, or gzip-compressed through gzifstream/gzofstream) and
// deletes what it opened, or a stream that the caller owns and keeps.
//
// A named file is never written in place: the output goes to a temporary
// file beside it (CAtomicFile) that CommitOutput, called by every format at
// the end of a successful PutImage, renames over the file. A failed or
// abandoned save leaves an existing file as it was.
//
//   CFileFormat f("vol.pexa.gz", 1, true);   // opens the gzip input at once
//   std::istream& in = f.InStream();         // (protected, for the formats)
//
// Every gzip file that a format writes gets the compression level of the
// registry entry "main/globalsettings/IO/gz_compression_level" (a long: above
// 9 gives 9, -1 gives 7, below -1 gives 0; without the entry zlib's 6).
class CFileFormat {
public:
    // Which side of a caller's stream may be used.
    enum EnStreamDirection : std::int32_t {
        STREAM_IN = 0,    // input: OutStream refuses
        STREAM_OUT = 1,   // output: InStream refuses
        STREAM_INOUT = 2  // both sides
    };

    // Over a caller's stream; the stream is never deleted here.
    CFileFormat(std::iostream& stream, EnStreamDirection direction);
    // From a file name; nothing is opened yet.
    CFileFormat(const char* fileName, bool gz);
    // From a file name with a mode: bit 0 (1) opens the input at once, else
    // bit 1 (2) opens the output at once (the temporary file beside it).
    // An opening failure leaves the constructor with InStream's or
    // OutStream's exception.
    CFileFormat(const char* fileName, int mode, bool gz);
    virtual ~CFileFormat();

    CFileFormat(const CFileFormat&) = delete;
    CFileFormat& operator=(const CFileFormat&) = delete;

    // Whether a concrete format recognised its header.
    bool IsValidType() const { return m_bValidType; }

    // The compression level that the registry asks for, as used for gzip
    // output; -2 when the registry holds no long under the key (zlib's
    // default then stays).
    static int RegistryCompressionLevel();

protected:
    const char* Filename() const { return m_strFileName.c_str(); }
    bool IsGzip() const { return m_bGzip; }
    bool OwnsStreams() const { return m_bOwnsStreams; }

    // The input stream. Over a caller's stream of direction STREAM_OUT:
    // clears the stream's error flags and throws "No input stream!". Owning:
    // opens the file on first use (shared access; gzifstream for gzip, else a
    // stream over a descriptor of its own, which the readers of large bodies
    // may also read at any offset: Impl::RegularFileDescriptor) and
    // throws "Could not open file '%1'!" when that fails, CExIo "Could not
    // open file '%1': not a regular file!" (before any attempt to open it)
    // for a folder, FIFO or device; a failed stream stays stored and is
    // returned by later calls without a new attempt.
    std::istream& InStream();
    // The output stream, likewise: "No output stream!" for a caller's stream
    // of direction STREAM_IN; CExIo "Could not open file '%1'!" when the
    // temporary file cannot be created (CAtomicFile's errors).
    std::ostream& OutStream();
    // Ends a successful write. Owning: closes the output and renames the
    // temporary file over the named file; CExIo "Error writing file '%1'
    // (%2)!" when closing, flushing or renaming fails (the old file stays).
    // Over a caller's stream: flushes it. Nothing when no output was opened.
    void CommitOutput();

    // How many more bytes the input can deliver at most: the exact rest of a
    // plain file or of a seekable caller's stream, a bound for a gzip file
    // (deflate expands at most 1032-fold), UINT64_MAX when nothing is known.
    // Header readers check the sizes a file announces against it before
    // they allocate.
    std::uint64_t InputBytesLeft();

    // The value with its bytes reversed when swap is true; the 8-bit form
    // returns its input unchanged.
    static std::uint8_t Rotate(std::uint8_t value, bool swap);
    static std::int16_t Rotate(std::int16_t value, bool swap);
    static float Rotate(float value, bool swap);

    bool m_bValidType = false;

private:
    bool m_bOwnsStreams;
    EnStreamDirection m_eDirection;
    bool m_bGzip;
    std::istream* m_pIn = nullptr;
    std::ostream* m_pOut = nullptr;
    std::unique_ptr<CAtomicFile> m_pOutFile;  // the temporary file of an owned output
    CString m_strFileName;
};

}  // namespace TELV
