#include "korlib2core/FileIo/CFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CDate.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CTime.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

// Stream modes of EnMode 1..4; 'e' keeps the descriptor out of child processes.
const char* StreamMode(CFile::EnMode mode) {
    switch (mode) {
    case CFile::FM_READ: return "rbe";
    case CFile::FM_WRITE: return "wbe";
    case CFile::FM_READWRITE: return "wb+e";
    case CFile::FM_APPEND: return "abe";
    default: return nullptr;
    }
}

}  // namespace

CFile::CFile() = default;

CFile::CFile(const char* name) : m_path(name) {}

CFile::CFile(const char* name, EnMode mode, bool throwOnFailure) : m_eMode(mode), m_path(name) {
    if (mode == FM_NONE) throw CExBadParam(TELV_EXLOC0("TELV::CFile::CFile"), "Invalid access mode.");
    if (throwOnFailure && mode == FM_READ && !Exists(m_path.Path()))
        throw CExIo(TELV_EXLOC0("TELV::CFile::CFile"),
                    CString("File '%1' does not exist or is not accessible.").Arg(m_path.Path()));
    if (!Open(mode) && throwOnFailure)
        throw CExIo(TELV_EXLOC0("TELV::CFile::CFile"),
                    CString("Failed to open file '%1'!").Arg(m_path.Path()));
}

CFile::~CFile() {
    if (m_bOpen) Close();
}

bool CFile::Open(EnMode mode) {
    if (m_bOpen) throw CExIo(TELV_EXLOC0("TELV::CFile::Open"), "File already open!");
    m_eMode = mode;
    const char* streamMode = StreamMode(mode);
    if (!streamMode) throw CExBadParam(TELV_EXLOC0("TELV::CFile::Open"), "Invalid openmode!");
    m_pFile = std::fopen(m_path.Path(), streamMode);
    // A directory is no file, even where the system lets it be opened for reading.
    struct stat st;
    const bool directory = m_pFile && ::fstat(::fileno(m_pFile), &st) == 0 && S_ISDIR(st.st_mode);
    m_bOpen = m_pFile && !directory && !std::ferror(m_pFile);
    if (m_bOpen) {
        std::fseek(m_pFile, 0, SEEK_SET);
    } else if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    return m_bOpen;
}

bool CFile::Open(const char* name, EnMode mode) {
    if (m_bOpen) throw CExIo(TELV_EXLOC0("TELV::CFile::Open"), "File already open!");
    m_path = CPath(name);
    if ((mode & 1) != 0 && !Exists(m_path.Path())) return false;
    return Open(mode);
}

void CFile::Close() {
    if (m_pFile) std::fclose(m_pFile);
    m_pFile = nullptr;
    m_bOpen = false;
}

bool CFile::IsGood() const { return m_pFile && !std::ferror(m_pFile); }

bool CFile::AtEnd() const {
    if (!m_pFile) throw CExIo(TELV_EXLOC0("TELV::CFile::AtEnd"), "File not open!");
    return std::feof(m_pFile) != 0;
}

void CFile::CheckOpen(const char* function) const {
    if (!m_bOpen) throw CExIo(TELV_EXLOC0(function), "File not open!");
}

bool CFile::Seek(std::uint64_t offset, EnPos origin) {
    CheckOpen("TELV::CFile::Seek");
    int whence = SEEK_SET;
    if (origin == POS_CURRENT) whence = SEEK_CUR;
    else if (origin == POS_END) whence = SEEK_END;
    return fseeko(m_pFile, static_cast<off_t>(static_cast<std::int64_t>(offset)), whence) == 0;
}

std::uint64_t CFile::Tell() const {
    CheckOpen("TELV::CFile::Tell");
    return static_cast<std::uint64_t>(ftello(m_pFile));
}

size_t CFile::Read(unsigned char* destination, size_t count) {
    if (!IsGood()) throw CExIo(TELV_EXLOC0("TELV::CFile::Read"), "File I/O error!");
    return std::fread(destination, 1, count, m_pFile);
}

size_t CFile::Write(unsigned char* source, size_t count) {
    CheckOpen("TELV::CFile::Write");
    return std::fwrite(source, 1, count, m_pFile);
}

bool CFile::Flush() {
    if (!m_pFile) return true;
    return std::fflush(m_pFile) == 0;
}

std::uint64_t CFile::Read(CBuffer& buffer, bool nullTerminate) {
    if (!IsGood()) throw CExIo(TELV_EXLOC0("TELV::CFile::Read"), "File I/O error!");
    const std::uint64_t size = Size(m_path.Path());
    const std::uint64_t total = size + (nullTerminate ? 1 : 0);
    if (total > 4294967295ull) return 0;
    buffer.Free();
    buffer.Resize(total, 1);
    if (nullTerminate) buffer.Ptr()[size] = 0;
    if (size == 0) return 0;
    return std::fread(buffer.Ptr(), 1, size, m_pFile);
}

bool CFile::Get(char& ch) {
    if (!m_pFile) return false;
    const int c = std::fgetc(m_pFile);
    if (c == EOF) return false;
    ch = static_cast<char>(c);
    return true;
}

std::uint64_t CFile::Get(char* buffer, std::uint64_t n, char delimiter) {
    if (!buffer || n == 0) return 0;
    std::uint64_t stored = 0;
    if (m_pFile) {
        while (stored + 1 < n) {
            const int c = std::fgetc(m_pFile);
            if (c == EOF || static_cast<char>(c) == delimiter) break;
            buffer[stored++] = static_cast<char>(c);
        }
    }
    buffer[stored] = 0;
    return stored;
}

void CFile::Get(char* buffer, int n) {
    if (!m_pFile || !buffer || n <= 0 || !std::fgets(buffer, n, m_pFile))
        throw CExIo(TELV_EXLOC0("TELV::CFile::Get"),
                    CString("Error reading %1 bytes from file: '%1'").Arg(n).Arg(m_path.Path()));
}

bool CFile::GetLine(char* buffer, std::uint64_t n) {
    if (!buffer || n == 0) return false;
    const int limit = static_cast<int>(std::min<std::uint64_t>(n, INT_MAX));
    if (!m_pFile || !std::fgets(buffer, limit, m_pFile)) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

CFile& CFile::WriteText(const char* text, size_t length) {
    CheckOpen("TELV::CFile::operator<<");
    if (length) std::fwrite(text, 1, length, m_pFile);
    return *this;
}

CFile& CFile::operator<<(char c) { return WriteText(&c, 1); }
CFile& CFile::operator<<(unsigned char c) { return WriteText(reinterpret_cast<const char*>(&c), 1); }
CFile& CFile::operator<<(const char* text) { return WriteText(text, text ? std::strlen(text) : 0); }
CFile& CFile::operator<<(const unsigned char* text) {
    return *this << reinterpret_cast<const char*>(text);
}
CFile& CFile::operator<<(const std::string& text) { return WriteText(text.data(), text.size()); }

#define TELV_FILE_FORMAT(type, format)                                 \
    CFile& CFile::operator<<(type v) {                                 \
        char text[30];                                                 \
        const int n = std::snprintf(text, sizeof text, format, v);     \
        return WriteText(text, n > 0 ? static_cast<size_t>(n) : 0);    \
    }
TELV_FILE_FORMAT(short, "%hi")
TELV_FILE_FORMAT(int, "%i")
TELV_FILE_FORMAT(long, "%li")
TELV_FILE_FORMAT(long long, "%lli")
TELV_FILE_FORMAT(unsigned short, "%hu")
TELV_FILE_FORMAT(unsigned int, "%u")
TELV_FILE_FORMAT(unsigned long, "%lu")
TELV_FILE_FORMAT(unsigned long long, "%llu")
#undef TELV_FILE_FORMAT

// ---- name-based helpers ----

bool CFile::Exists(const char* name) {
    if (!name || !*name) return false;
    struct stat st;
    return ::stat(name, &st) == 0;
}

bool CFile::Delete(const char* name) {
    if (!name || !*name) return false;
    return ::unlink(name) == 0;
}

bool CFile::Move(const char* from, const char* to) {
    if (!from || !to) return false;
    return std::rename(from, to) == 0;
}

std::uint64_t CFile::Size(const char* name) {
    struct stat st;
    if (!name || ::stat(name, &st) != 0)
        throw CExIo(TELV_EXLOC0("TELV::CFile::Size"),
                    CString("Can't get the size of the file: %1").Arg(name));
    return static_cast<std::uint64_t>(st.st_size);
}

bool CFile::Copy(const char* source, const char* destination) {
    CFile in(source, FM_READ, true);
    // Opening the destination for writing would empty a source that is the
    // same file: refuse before anything is truncated.
    struct stat a, b;
    if (::stat(in.m_path.Path(), &a) == 0 && ::stat(CPath(destination).Path(), &b) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return false;
    CFile out(destination, FM_WRITE, true);
    unsigned char piece[2048];
    for (;;) {
        const size_t got = in.Read(piece, sizeof piece);
        if (got == 0) return true;
        if (out.Write(piece, got) < got) return false;
    }
}

CString CFile::TmpDirectory() {
    const char* env = std::getenv("TMPDIR");
    if (env && *env) return CString(env);
    return CString("/tmp");
}

CString CFile::GetTmpFileName(const char* prefix, const char* directory) {
    std::vector<CString> candidates;
    if (directory && *directory) {
        CString dir(directory, 259);
        candidates.push_back(dir);
    }
    candidates.push_back(TmpDirectory());
    for (const CString& dir : candidates) {
        std::string pattern = dir.String();
        if (pattern.empty() || pattern.back() != '/') pattern += '/';
        pattern += prefix ? prefix : "";
        pattern += "XXXXXX.tmp";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);  // mode 0600
        if (fd >= 0) {
            ::close(fd);
            return CString(name.data());
        }
    }
    return CString("");
}

CString CFile::FindFileInDirs(const char* name, const CValueVector& directories) {
    if (CPath::IsAbsolute(name)) return Exists(name) ? CString(name) : CString("");
    for (CValue* entry : directories) {
        if (!entry) continue;
        const CValue& value = *entry;
        CString candidate("%1%2%3");
        candidate.Arg(value.String()).Arg(CPath::Delimiter()).Arg(name);
        candidate.UnwrapEnvVars();
        if (!candidate.empty() && Exists(candidate)) return CString(CPath(candidate).Path());
    }
    return CString("");
}

// ---- on the object's own path ----

bool CFile::Delete() {
    if (m_bOpen) Close();
    return Delete(m_path.Path());
}

bool CFile::Move(const char* target) {
    if (!target) return false;
    CPath parsed(target);
    if (!Move(m_path.Path(), target)) return false;
    m_path = parsed;
    return true;
}

std::uint32_t CFile::GetChecksum() {
    const bool wasOpen = m_bOpen;
    std::uint64_t position = 0;
    std::unique_ptr<unsigned char[]> work;
    try {
        if (wasOpen) {
            position = Tell();
            GoFront();
        } else {
            Open(FM_READ);
        }
        std::uint64_t remaining = Size(m_path.Path());
        const size_t workSize = static_cast<size_t>(std::min<std::uint64_t>(remaining, 50000));
        work.reset(new unsigned char[workSize ? workSize : 1]);
        uLong crc = crc32(0L, Z_NULL, 0);
        while (remaining > 0) {
            const size_t want = static_cast<size_t>(std::min<std::uint64_t>(remaining, 50000));
            const size_t got = Read(work.get(), want);
            crc = crc32(crc, work.get(), static_cast<uInt>(got));
            if (got < want) break;
            remaining -= got;
        }
        work.reset();
        if (wasOpen) Seek(position, POS_BEGIN);
        else Close();
        return static_cast<std::uint32_t>(crc);
    } catch (const CException& ex) {
        work.reset();
        if (!wasOpen) Close();
        throw CException(TELV_EXLOC0("TELV::CFile::GetChecksum"), ex, nullptr);
    }
}

void CFile::GetDateTime(CDate& date, CTime& time) const {
    const int fd = ::open(m_path.Path(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw CExIo(TELV_EXLOC0("TELV::CFile::GetDateTime"), "Can't open the file!");
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        throw CExIo(TELV_EXLOC0("TELV::CFile::GetDateTime"),
                    CString("Can't read the file: %1 timestamp!").Arg(m_path.Path()));
    }
    struct tm utc;
    const time_t seconds = st.st_mtim.tv_sec;
    if (!gmtime_r(&seconds, &utc)) {
        ::close(fd);
        throw CExIo(TELV_EXLOC0("TELV::CFile::GetDateTime"), "Can't convert filetime to systemtime!");
    }
    ::close(fd);
    time.Hour(utc.tm_hour);
    time.Minute(utc.tm_min);
    time.Second(utc.tm_sec);
    time.Millisecond(static_cast<int>(st.st_mtim.tv_nsec / 1000000));
    date.Day(static_cast<unsigned int>(utc.tm_mday));
    date.Month(static_cast<unsigned int>(utc.tm_mon + 1));
    date.Year(static_cast<unsigned int>(utc.tm_year + 1900));
}

}  // namespace TELV
