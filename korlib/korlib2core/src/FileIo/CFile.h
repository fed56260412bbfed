// The core library's file: a byte device over a buffered standard I/O stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "korlib2core/FileIo/CPath.h"
#include "korlib2core/FileIo/IIoDevice.h"
#include "korlib2core/System/CString.h"

namespace TELV {

class CBuffer;
class CDate;
class CTime;
class CValueVector;

// A file named by a CPath (made absolute when the object is built), read and
// written through a buffered stdio stream in binary mode. Existence, sizes,
// deletion and time stamps go to the operating system directly.
//
// Errors: CExBadParam for a bad mode argument, CExIo for everything that
// concerns the file itself. The name-based queries (Exists, Delete, Move) and
// Open report failure by returning false.
//
// One thread at a time; not copyable. The destructor closes an open file.
class CFile : public IIoDevice {
public:
    enum EnMode : std::int32_t {
        FM_NONE = 0,       // no mode; Open refuses it
        FM_READ = 1,       // "rb": an existing file
        FM_WRITE = 2,      // "wb": created or truncated
        FM_READWRITE = 3,  // "wb+": created or truncated, read and write
        FM_APPEND = 4      // "ab": written at the end, created when missing
    };
    enum EnPos : std::int32_t { POS_BEGIN = 0, POS_CURRENT = 1, POS_END = 2 };

    // Empty path, FM_NONE, closed.
    CFile();
    // The path parsed from the name (CPath's failures apply), FM_NONE, closed.
    explicit CFile(const char* name);
    // Parses the path, records the mode and opens the file. FM_NONE raises
    // CExBadParam "Invalid access mode.". With throwOnFailure, FM_READ of a
    // missing file raises CExIo "File '%1' does not exist or is not
    // accessible." and a failed open CExIo "Failed to open file '%1'!" (%1 the
    // absolute path); without it the object stays closed (IsOpen, IsGood).
    CFile(const char* name, EnMode mode, bool throwOnFailure = true);
    ~CFile() override;

    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens the path with the mode. An open file raises CExIo "File already
    // open!"; a mode outside 1..4 CExBadParam "Invalid openmode!". True when
    // the stream was opened without error; the position is then the start.
    bool Open(EnMode mode);
    // Replaces the path by the parsed name first. FM_READ and FM_READWRITE
    // of a missing file give false without an attempt.
    bool Open(const char* name, EnMode mode);
    // Closes the stream; nothing for a closed file.
    void Close();

    bool IsOpen() const { return m_bOpen; }
    // A stream exists and shows no error.
    bool IsGood() const;
    // The end-of-file indicator; CExIo "File not open!" without a stream.
    bool AtEnd() const;
    FILE* Handle() const { return m_pFile; }
    EnMode Mode() const { return m_eMode; }

    // CExIo "File not open!" on a closed file. The offset is taken as a signed
    // 64-bit number, so negative offsets from POS_CURRENT and POS_END work.
    bool Seek(std::uint64_t offset, EnPos origin);
    std::uint64_t Tell() const;
    bool GoFront() { return Seek(0, POS_BEGIN); }
    bool GoEnd() { return Seek(0, POS_END); }

    // Reads up to count bytes; no stream or a stream in error raises CExIo
    // "File I/O error!".
    size_t Read(unsigned char* destination, size_t count) override;
    // Writes count bytes and returns the number written; a closed file raises
    // CExIo "File not open!".
    size_t Write(unsigned char* source, size_t count) override;
    // True without a stream; otherwise whether flushing succeeded.
    bool Flush() override;
    // Does nothing.
    void Sync() {}

    // Reads the whole file (its size by name) from the current position into
    // the buffer, freed and allocated afresh to the size, plus a zero byte when
    // nullTerminate is set. Returns the number of bytes read; 0 and the buffer
    // untouched when the size (plus the terminator) exceeds 4,294,967,295.
    // No stream or a stream in error raises CExIo "File I/O error!".
    std::uint64_t Read(CBuffer& buffer, bool nullTerminate);

    // One character; false (ch unchanged) at the end of the file or on error.
    bool Get(char& ch);
    // Characters until the delimiter is read (consumed, not stored), n-1
    // characters are stored or the file ends; NUL-terminated. n is at least 1.
    // Returns the number of characters stored.
    std::uint64_t Get(char* buffer, std::uint64_t n, char delimiter);
    // One line: at most n-1 characters, its line feed included when it fits,
    // NUL-terminated. When nothing can be read raises CExIo "Error reading %1
    // bytes from file: '%1'" (n, then the path).
    void Get(char* buffer, int n);
    // The same line read without an exception: false when nothing was read
    // (the buffer then holds the empty text).
    bool GetLine(char* buffer, std::uint64_t n);

    // Text output; the file must be open (CExIo "File not open!" otherwise).
    CFile& operator<<(char c);
    CFile& operator<<(unsigned char c);
    CFile& operator<<(const char* text);
    CFile& operator<<(const unsigned char* text);
    CFile& operator<<(const std::string& text);
    CFile& operator<<(short v);           // "%hi"
    CFile& operator<<(int v);             // "%i"
    CFile& operator<<(long v);            // "%li"
    CFile& operator<<(long long v);       // "%lli"
    CFile& operator<<(unsigned short v);  // "%hu"
    CFile& operator<<(unsigned int v);    // "%u"
    CFile& operator<<(unsigned long v);   // "%lu"
    CFile& operator<<(unsigned long long v);  // "%llu"

    // ---- name-based helpers ----
    // False for null or empty; true when the name exists (file or directory).
    static bool Exists(const char* name);
    // False for null or empty; otherwise whether the file was deleted.
    static bool Delete(const char* name);
    // Renames (moves) the file; whether that succeeded.
    static bool Move(const char* from, const char* to);
    // The size in bytes; CExIo "Can't get the size of the file: %1" (the name
    // as given) when it cannot be queried.
    static std::uint64_t Size(const char* name);
    // Copies in pieces of 2048 bytes; false when a piece could not be written
    // whole, or when both names are the same file (which is left untouched).
    static bool Copy(const char* source, const char* destination);
    // Creates a new, empty file (mode 0600) whose name begins with the prefix
    // and ends with ".tmp" in the directory (at most 259 characters of it),
    // or in the system's temporary directory ($TMPDIR, else /tmp) when the
    // directory is null, empty or unusable; returns its name. The empty text
    // when no file could be created.
    static CString GetTmpFileName(const char* prefix, const char* directory);
    // The temporary directory of the system: $TMPDIR when set, else /tmp.
    static CString TmpDirectory();
    // An absolute name: itself when it exists, else empty. A relative name:
    // the absolute path of the first "<dir>/<name>" (with %NAME% references
    // expanded) that exists, taking the directories (string values) in
    // order; the empty text when none does.
    static CString FindFileInDirs(const char* name, const CValueVector& directories);

    // ---- the same on the object's own path ----
    bool Exists() const { return Exists(m_path.Path()); }
    std::uint64_t Size() const { return Size(m_path.Path()); }
    // Closes an open file first.
    bool Delete();
    // Renames the file; on success the path becomes the parsed target.
    bool Move(const char* target);

    CPath Path() const { return m_path; }
    const char* Name() const { return m_path.Name(); }
    const char* Root() const { return m_path.Root(); }
    const char* Extension(bool first = false) const { return m_path.Extension(first); }

    // The CRC-32 of the whole file (the standard one, zlib's), reading at most
    // 50,000 bytes at a time; an open file keeps its position. A failure is
    // raised as a CException whose root is the cause.
    std::uint32_t GetChecksum();
    // The last-write time in UTC: the time (hour, minute, second, millisecond)
    // and the date (day, month, year).
    void GetDateTime(CDate& date, CTime& time) const;

private:
    void CheckOpen(const char* function) const;
    CFile& WriteText(const char* text, size_t length);

    bool m_bOpen = false;
    EnMode m_eMode = FM_NONE;
    FILE* m_pFile = nullptr;
    CPath m_path;
};

}  // namespace TELV
