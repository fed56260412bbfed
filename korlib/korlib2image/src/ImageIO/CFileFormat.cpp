/*
 * Opens, hands out and finishes the byte streams beneath the image formats, over a caller's stream
 * or over a named file. InStream and OutStream keep the stream they open in m_pIn or m_pOut, so
 * later calls get the same object. Named output goes through a CAtomicFile in m_pOutFile:
 * OutStream creates it, the format writes, and CommitOutput must come last because it closes the
 * stream before it commits the file. InputBytesLeft gives header readers a ceiling for announced
 * sizes without moving the read position.
 */
#include "korlib2image/ImageIO/CFileFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <ext/stdio_filebuf.h>

#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <ostream>
#include <typeinfo>

#include "korlib2image/ImageIO/GzStream.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValue_Key.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2image/ImageIO/FormatHelpers.h"

namespace TELV {

namespace {

// The largest 64-bit value, so no needed size can exceed it.
constexpr std::uint64_t c_unknownSize = std::numeric_limits<std::uint64_t>::max();
// Deflate cannot expand data by more than 1032:1; the slack covers headers.
constexpr std::uint64_t c_maxDeflateRatio = 1032;
constexpr std::uint64_t c_gzipSlack = 1 << 16;

// A plain input file read through a descriptor of its own (closed with the
// stream), which the readers of large bodies may also read at any offset
// (Impl::RegularFileDescriptor).
class CPlainFileInStream : public std::istream {
public:
    // The base is built before m_buffer exists, so it starts with a null buffer; rdbuf then
    // installs the real one and clears the error state that the null buffer set.
    explicit CPlainFileInStream(int fd) : std::istream(nullptr), m_buffer(fd, std::ios::in | std::ios::binary) {
        rdbuf(&m_buffer);
    }

private:
    __gnu_cxx::stdio_filebuf<char> m_buffer;
};

}  // namespace

CFileFormat::CFileFormat(std::iostream& stream, EnStreamDirection direction)
    : m_bOwnsStreams(false), m_eDirection(direction), m_bGzip(false), m_pIn(&stream), m_pOut(&stream) {}

CFileFormat::CFileFormat(const char* fileName, bool gz)
    : m_bOwnsStreams(true), m_eDirection(STREAM_INOUT), m_bGzip(gz), m_strFileName(fileName) {}

CFileFormat::CFileFormat(const char* fileName, int mode, bool gz)
    : m_bOwnsStreams(true), m_eDirection(STREAM_INOUT), m_bGzip(gz), m_strFileName(fileName) {
    // The destructor does not run for an object whose constructor throws, so the streams are
    // deleted here.
    try {
        // Bit 0 is tested first: mode 3 opens the input alone, and mode 0 opens nothing and leaves
        // the direction at STREAM_INOUT.
        if (mode & 1) {
            m_eDirection = STREAM_IN;
            InStream();
        } else if (mode & 2) {
            m_eDirection = STREAM_OUT;
            OutStream();
        }
    } catch (...) {
        delete m_pIn;
        delete m_pOut;
        throw;
    }
}

CFileFormat::~CFileFormat() {
    // The streams go in the body, before the members are destroyed, so the output stream is gone
    // by the time m_pOutFile is released.
    if (m_bOwnsStreams) {
        delete m_pIn;
        delete m_pOut;
    }
}

std::istream& CFileFormat::InStream() {
    if (!m_bOwnsStreams) {
        if (m_eDirection == STREAM_OUT) {
            m_pIn->clear();
            throw CException(TELV_EXLOC0("TELV::CFileFormat::InStream"), "No input stream!");
        }
        return *m_pIn;
    }
    if (m_pIn != nullptr) return *m_pIn;
    // One open, without blocking on a FIFO: the stream reads the descriptor
    // that was checked.
    CInputFile file(m_strFileName.c_str());
    file.RequireRegular(m_strFileName.c_str(), "TELV::CFileFormat::InStream");
    if (!file.IsOpen())
        m_pIn = new std::istream(nullptr);  // failed
    else if (m_bGzip)
        m_pIn = new gzifstream(file.Descriptor(), std::ios::in | std::ios::binary);  // a duplicate of it
    else if (const int fd = file.Release(); fd >= 0)
        m_pIn = new CPlainFileInStream(fd);
    else
        m_pIn = new std::istream(nullptr);  // failed
    // A stream over a null buffer starts out bad, so the branches marked as failed end in this
    // exception too.
    if (m_pIn->fail())
        throw CException(TELV_EXLOC0("TELV::CFileFormat::InStream"),
                         CString("Could not open file '%1'!").Arg(m_strFileName));
    return *m_pIn;
}

int CFileFormat::RegistryCompressionLevel() {
    if (!CRegistry::Exists()) return -2;
    CRegistry& registry = CRegistry::Obj();
    // Held until the return, because v points at the registry's own entry and is read after the
    // lookup.
    CCriticalSectionGuard guard(registry.RegistryLock());
    const CValue* v = registry.Entry(CValue_Key("main/globalsettings/IO/gz_compression_level"), false);
    // The exact type match is what makes the static_cast below valid; an entry of another type
    // counts as absent.
    if (v == nullptr || v->Type() != typeid(CValueLong)) return -2;
    const std::int32_t level = static_cast<const CValueLong*>(v)->Long();
    if (level > 9) return 9;
    if (level >= 0) return level;
    if (level == -1) return 7;
    return 0;
}

std::ostream& CFileFormat::OutStream() {
    if (!m_bOwnsStreams) {
        if (m_eDirection == STREAM_IN) {
            m_pOut->clear();
            throw CException(TELV_EXLOC0("TELV::CFileFormat::OutStream"), "No output stream!");
        }
        return *m_pOut;
    }
    if (m_pOut != nullptr) return *m_pOut;
    m_pOutFile = std::make_unique<CAtomicFile>(m_strFileName.c_str());
    // Not truncated again (see CAtomicFile).
    if (m_bGzip) {
        auto* gz = new gzofstream(m_pOutFile->Descriptor(), std::ios::out | std::ios::binary);
        m_pOut = gz;
        const int level = RegistryCompressionLevel();
        // Set before the first byte is written; -2 skips the call and so keeps zlib's default.
        if (level >= 0 && gz->is_open()) setcompression(*gz, level, 0);
    } else {
        // The in flag is what prevents the truncation: out alone would empty the file.
        m_pOut = new std::ofstream(m_pOutFile->TempPath(), std::ios::in | std::ios::out | std::ios::binary);
    }
    if (m_pOut->fail())
        throw CException(TELV_EXLOC0("TELV::CFileFormat::OutStream"),
                         CString("Could not open file '%1'!").Arg(m_strFileName));
    return *m_pOut;
}

void CFileFormat::CommitOutput() {
    if (m_pOut == nullptr) return;
    if (!m_bOwnsStreams) {
        m_pOut->flush();
        return;
    }
    // Null once a commit has been tried, so a second call does nothing.
    if (m_pOutFile == nullptr) return;
    if (m_bGzip) {
        // The cast relies on m_bGzip having chosen the stream type in OutStream. Closing comes
        // before the check of fail(), since the last buffered bytes are written only then and may
        // still fail.
        auto* gz = static_cast<gzofstream*>(m_pOut);
        if (gz->is_open()) gz->close();
    } else {
        static_cast<std::ofstream*>(m_pOut)->close();
    }
    if (m_pOut->fail()) {
        m_pOutFile.reset();
        throw CExIo(TELV_EXLOC0("TELV::CFileFormat::CommitOutput"),
                    CString("Error writing file '%1' (%2)!").Arg(m_strFileName).Arg("the stream failed"));
    }
    // Moved to a local so that the member is null afterwards even when Commit throws.
    std::unique_ptr<CAtomicFile> file = std::move(m_pOutFile);
    file->Commit();
}

std::uint64_t CFileFormat::InputBytesLeft() {
    // The bound covers the whole gzip file, whatever has been read already: 1000 bytes on disk
    // give 1000 * 1032 + 65536 = 1097536. The division tests for overflow before the
    // multiplication can wrap.
    if (m_bOwnsStreams && m_bGzip) {
        struct stat st;
        if (::stat(m_strFileName.c_str(), &st) != 0 || st.st_size < 0) return c_unknownSize;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size > (c_unknownSize - c_gzipSlack) / c_maxDeflateRatio) return c_unknownSize;
        return size * c_maxDeflateRatio + c_gzipSlack;
    }
    std::istream& in = InStream();
    if (!in.good()) return 0;
    const std::streampos pos = in.tellg();
    if (pos == std::streampos(-1)) {
        in.clear();
        return c_unknownSize;
    }
    // Measures by seeking to the end and back; the caller reads on from pos, so it must be
    // restored. At position 54 of a 1078-byte file the result is 1024.
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.clear();
    in.seekg(pos);
    if (end == std::streampos(-1) || in.fail()) {
        in.clear();
        in.seekg(pos);
        return c_unknownSize;
    }
    return end > pos ? static_cast<std::uint64_t>(end - pos) : 0;
}

std::uint8_t CFileFormat::Rotate(std::uint8_t value, bool) {
    return value;
}

std::int16_t CFileFormat::Rotate(std::int16_t value, bool swap) {
    if (!swap) return value;
    // Unsigned, so that the right shift brings in zeros and not copies of the sign bit: 0x1234
    // becomes 0x3412, and the outer cast drops the bits above 16.
    const auto u = static_cast<std::uint16_t>(value);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8) | (u << 8)));
}

float CFileFormat::Rotate(float value, bool swap) {
    if (!swap) return value;
    // Swapped as raw bytes through memcpy, which avoids reading a float through a pointer of
    // another type: 1.0f (0x3F800000) turns into the pattern 0x0000803F.
    unsigned char b[4];
    std::memcpy(b, &value, 4);
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
    float r;
    std::memcpy(&r, b, 4);
    return r;
}

}  // namespace TELV
