/*
 * Passes bytes between a standard stream and a gz file handle of zlib through one small buffer
 * that serves as get area or put area, depending on the open mode. Opening sets up the buffer,
 * underflow refills it with gzread, and overflow empties it with gzwrite. Flushing runs through
 * overflow as well: sync and flush_put_area call it with the end-of-file value. Large blocks
 * bypass the buffer, but only after what it already holds has been used, so the byte order stays
 * intact. Closing must flush the put area before the handle goes.
 */
#include "korlib2image/ImageIO/GzStream.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

using std::ios_base;

// gzread and gzwrite take unsigned counts; larger blocks go in pieces.
constexpr std::streamsize c_maxGzChunk = 1 << 30;

}  // namespace

// ---------------------------------------------------------------------------
// gzfilebuf

gzfilebuf::gzfilebuf() {
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
}

gzfilebuf::~gzfilebuf() {
    sync();
    // An attached buffer works on a duplicate of the caller's descriptor, so
    // closing releases zlib's state and finishes the stream without touching
    // the caller's descriptor.
    if (m_file != nullptr) close();
    // close has already released a buffer made by open or attach; this call is for one that setbuf
    // allocated while no file was open. A buffer supplied by the caller is not deleted.
    disable_buffer();
}

// The accepted sets, binary aside, are in ("r"), out or out with trunc ("w"), and out with app
// ("a"). Append together with trunc is refused, as is trunc or app without out, and c_mode is then
// left untouched. The longest text is two characters and its terminator, so the callers' six bytes
// suffice.
bool gzfilebuf::open_mode(ios_base::openmode mode, char* c_mode) const {
    const bool in = (mode & ios_base::in) != 0;
    const bool out = (mode & ios_base::out) != 0;
    const bool trunc = (mode & ios_base::trunc) != 0;
    const bool app = (mode & ios_base::app) != 0;
    const char* text = nullptr;
    if (in && !out && !trunc && !app)
        text = "r";
    else if (out && !in) {
        if (app && !trunc)
            text = "a";
        else if (!app)
            text = "w";
    }
    if (text == nullptr) return false;
    std::strcpy(c_mode, text);
    if (mode & ios_base::binary) std::strcat(c_mode, "b");
    return true;
}

gzfilebuf* gzfilebuf::open(const char* name, ios_base::openmode mode) {
    if (is_open()) return nullptr;
    if ((mode & ios_base::in) && (mode & ios_base::out)) return nullptr;
    char c_mode[6] = {0};
    if (!open_mode(mode, c_mode)) return nullptr;
    if (name == nullptr) return nullptr;
    m_file = gzopen(name, c_mode);
    if (m_file == nullptr) return nullptr;
    enable_buffer();
    m_ioMode = mode;
    m_bOwnFile = true;
    return this;
}

gzfilebuf* gzfilebuf::attach(int fd, ios_base::openmode mode) {
    if (is_open()) return nullptr;
    if ((mode & ios_base::in) && (mode & ios_base::out)) return nullptr;
    char c_mode[6] = {0};
    if (!open_mode(mode, c_mode)) return nullptr;
    // gzclose closes the descriptor it was given, so zlib gets a duplicate. Both descriptors share
    // one file offset: reading or writing here also moves the caller's position, and zlib reads
    // ahead of what it has delivered.
    const int own = ::dup(fd);
    if (own < 0) return nullptr;
    m_file = gzdopen(own, c_mode);
    // On failure gzdopen has not taken over the duplicate, which would stay open unless closed
    // here.
    if (m_file == nullptr) {
        ::close(own);
        return nullptr;
    }
    enable_buffer();
    m_ioMode = mode;
    m_bOwnFile = false;
    return this;
}

gzfilebuf* gzfilebuf::close() {
    if (!is_open()) return nullptr;
    gzfilebuf* result = this;
    // A failed flush only changes the result; the handle is still closed and the buffer reset, so
    // the object can be opened again.
    if (sync() == -1) result = nullptr;
    if (gzclose(m_file) < 0) result = nullptr;
    m_file = nullptr;
    m_bOwnFile = false;
    disable_buffer();
    return result;
}

int gzfilebuf::setcompression(int level, int strategy) {
    if (!is_open()) return Z_STREAM_ERROR;
    return gzsetparams(m_file, level, strategy);
}

void gzfilebuf::enable_buffer() {
    if (m_bOwnBuffer && m_pBuffer == nullptr) {
        if (m_nBufferSize > 0) {
            m_pBuffer = new char[static_cast<size_t>(m_nBufferSize)];
            setg(m_pBuffer, m_pBuffer, m_pBuffer);
            // The put area ends one byte before the buffer does, which leaves overflow room for
            // the character that did not fit. With 512 bytes, 511 fill the area and the 512th goes
            // to epptr, so a single gzwrite takes all 512.
            setp(m_pBuffer, m_pBuffer + (m_nBufferSize - 1));
        } else {
            // Unbuffered output; reads through a single byte.
            m_nBufferSize = 1;
            m_pBuffer = new char[1];
            setg(m_pBuffer, m_pBuffer, m_pBuffer);
            setp(nullptr, nullptr);
        }
    } else {
        setg(m_pBuffer, m_pBuffer, m_pBuffer);
        if (m_pBuffer != nullptr)
            setp(m_pBuffer, m_pBuffer + (m_nBufferSize - 1));
        else
            setp(nullptr, nullptr);
    }
}

void gzfilebuf::disable_buffer() {
    if (m_bOwnBuffer && m_pBuffer != nullptr) {
        // An unbuffered object stays unbuffered at the next enable_buffer.
        if (pbase() == nullptr) m_nBufferSize = 0;
        delete[] m_pBuffer;
        m_pBuffer = nullptr;
        setg(nullptr, nullptr, nullptr);
        setp(nullptr, nullptr);
    } else {
        setg(m_pBuffer, m_pBuffer, m_pBuffer);
        if (m_pBuffer != nullptr)
            setp(m_pBuffer, m_pBuffer + (m_nBufferSize - 1));
        else
            setp(nullptr, nullptr);
    }
}

gzfilebuf::int_type gzfilebuf::underflow() {
    if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!is_open() || !(m_ioMode & ios_base::in) || m_pBuffer == nullptr) return traits_type::eof();
    const int n = gzread(m_file, m_pBuffer, static_cast<unsigned>(m_nBufferSize));
    // The end of the data (0) and a read error (-1) both appear to the stream as end of file.
    if (n <= 0) {
        setg(m_pBuffer, m_pBuffer, m_pBuffer);
        return traits_type::eof();
    }
    setg(m_pBuffer, m_pBuffer, m_pBuffer + n);
    return traits_type::to_int_type(*gptr());
}

// Called with a character when the put area is full, or with eof to flush only. The area is
// emptied only after gzwrite has taken the whole count; on failure the pointers keep their values.
// On an input file nothing is pending, so a flush succeeds without touching zlib.
gzfilebuf::int_type gzfilebuf::overflow(int_type c) {
    const bool isEof = traits_type::eq_int_type(c, traits_type::eof());
    if (pbase() != nullptr) {
        // The area is [pbase, epptr], the byte at epptr kept free for c.
        if (pptr() < pbase() || pptr() > epptr()) return traits_type::eof();
        char* end = pptr();
        if (!isEof) *end++ = traits_type::to_char_type(c);
        const std::ptrdiff_t bytes = end - pbase();
        if (bytes > 0) {
            if (!is_open() || !(m_ioMode & ios_base::out)) return traits_type::eof();
            if (gzwrite(m_file, pbase(), static_cast<unsigned>(bytes)) != bytes) return traits_type::eof();
            setp(pbase(), epptr());
        }
    } else if (!isEof) {
        if (!is_open() || !(m_ioMode & ios_base::out)) return traits_type::eof();
        const char ch = traits_type::to_char_type(c);
        if (gzwrite(m_file, &ch, 1) != 1) return traits_type::eof();
    }
    // A successful flush must not return eof, which would read as failure, so not_eof substitutes
    // another value.
    return isEof ? traits_type::not_eof(c) : c;
}

int gzfilebuf::sync() {
    // This hands the pending bytes to zlib but does not call gzflush, so compressed data may stay
    // in zlib's own buffers until they fill or the file is closed.
    return traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof()) ? -1 : 0;
}

std::streamsize gzfilebuf::showmanyc() {
    if (!is_open() || !(m_ioMode & ios_base::in)) return -1;
    if (gptr() != nullptr && gptr() < egptr()) return egptr() - gptr();
    // 0 means that nothing is known about further input: the next read may still deliver bytes or
    // meet the end.
    return 0;
}

std::streambuf* gzfilebuf::setbuf(char_type* p, std::streamsize n) {
    // Pending output has to leave through the old buffer first, since the calls below reset the
    // put area.
    if (sync() == -1) return nullptr;
    // A negative size describes no buffer either.
    if (p == nullptr || n <= 0) {
        disable_buffer();
        m_bOwnBuffer = true;
        m_pBuffer = nullptr;
        m_nBufferSize = 0;
        enable_buffer();
    } else {
        disable_buffer();
        m_pBuffer = p;
        m_nBufferSize = n;
        m_bOwnBuffer = false;
        enable_buffer();
    }
    return this;
}

bool gzfilebuf::flush_put_area() {
    if (pbase() == nullptr || pptr() == pbase()) return true;
    return !traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof());
}

std::streamsize gzfilebuf::xsgetn(char_type* s, std::streamsize n) {
    std::streamsize done = 0;
    // What the get area holds first.
    if (gptr() != nullptr && gptr() < egptr()) {
        const std::streamsize k = std::min<std::streamsize>(n, egptr() - gptr());
        std::memcpy(s, gptr(), static_cast<size_t>(k));
        gbump(static_cast<int>(k));
        done = k;
    }
    if (is_open() && (m_ioMode & ios_base::in) && m_pBuffer != nullptr) {
        // Only a remainder at least as large as the buffer is read directly. With 100 bytes held
        // in a 512-byte buffer, a request for 1000 copies 100 and reads 900 straight into s; a
        // request for 300 copies 100 and leaves 200 to the base class, which refills the buffer
        // through underflow.
        while (n - done >= m_nBufferSize) {
            const std::streamsize want = std::min(n - done, c_maxGzChunk);
            const int got = gzread(m_file, s + done, static_cast<unsigned>(want));
            if (got <= 0) return done;
            done += got;
            // gzread returns fewer bytes than asked only at the end of the data or on an error, so
            // another attempt is pointless.
            if (got < want) return done;
        }
    }
    if (done < n) done += std::streambuf::xsgetn(s + done, n - done);
    return done;
}

std::streamsize gzfilebuf::xsputn(const char_type* s, std::streamsize n) {
    if (n < m_nBufferSize || !is_open() || !(m_ioMode & ios_base::out)) return std::streambuf::xsputn(s, n);
    // Earlier small writes may still wait in the put area; written after this block, they would
    // land out of order in the file.
    if (!flush_put_area()) return 0;
    std::streamsize done = 0;
    while (done < n) {
        const std::streamsize want = std::min(n - done, c_maxGzChunk);
        const int put = gzwrite(m_file, s + done, static_cast<unsigned>(want));
        if (put <= 0) return done;
        done += put;
    }
    return done;
}

gzofstream& setcompression(gzofstream& stream, int level, int strategy) {
    // The result code is dropped here and the stream's state does not change; a caller who needs
    // it calls the buffer's own setcompression.
    stream.rdbuf()->setcompression(level, strategy);
    return stream;
}
