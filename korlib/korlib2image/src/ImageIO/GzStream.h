// Standard streams over gzip-compressed files (zlib's gz file interface).
//
//   gzofstream out("vol.pexa.gz", std::ios::out | std::ios::binary);
//   setcompression(out, 9, 0);               // level 9, default strategy
//   out.write(data, n);
//   out.close();
//
//   gzifstream in("vol.pexa.gz", std::ios::in | std::ios::binary);
//   in.read(buffer, n);                      // plain files are passed through
//
// The streams cannot be positioned: every seek fails. Nothing throws; open,
// attach, close and setbuf report failure by a null result, the streams by
// their fail bit.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>

#include <zlib.h>

// A stream buffer over a zlib gz file handle, buffered through 512 bytes by
// default. Input and output are never open together.
class gzfilebuf : public std::streambuf {
public:
    gzfilebuf();
    ~gzfilebuf() override;

    gzfilebuf(const gzfilebuf&) = delete;
    gzfilebuf& operator=(const gzfilebuf&) = delete;

    // Opens the file by name (the destructor closes it). Fails when a file is
    // open already, for input together with output, and for mode combinations
    // without a zlib mode text (see open_mode). Returns this, or null.
    gzfilebuf* open(const char* name, std::ios_base::openmode mode);
    // The same over an open descriptor; the descriptor itself is never closed
    // here (the buffer works on a duplicate of it).
    gzfilebuf* attach(int fd, std::ios_base::openmode mode);
    // Flushes and closes; null when nothing was open or a step failed.
    gzfilebuf* close();
    bool is_open() const { return m_file != nullptr; }
    // gzsetparams of the open file; its result code (Z_STREAM_ERROR when
    // nothing is open).
    int setcompression(int level, int strategy = Z_DEFAULT_STRATEGY);

protected:
    // The zlib mode text of the open-mode bits: "r" for input, "w" or "a" for
    // output, with "b" appended for binary; false for an invalid combination.
    bool open_mode(std::ios_base::openmode mode, char* c_mode) const;

    int_type overflow(int_type c = traits_type::eof()) override;
    std::streamsize showmanyc() override;
    int_type underflow() override;
    std::streambuf* setbuf(char_type* p, std::streamsize n) override;
    int sync() override;
    // Large blocks go straight to gzread and gzwrite instead of through the
    // small buffer; the bytes are the same.
    std::streamsize xsgetn(char_type* s, std::streamsize n) override;
    std::streamsize xsputn(const char_type* s, std::streamsize n) override;

private:
    void enable_buffer();
    void disable_buffer();
    bool flush_put_area();

    gzFile m_file = nullptr;
    std::ios_base::openmode m_ioMode = std::ios_base::openmode(0);
    bool m_bOwnFile = false;
    char* m_pBuffer = nullptr;
    std::int64_t m_nBufferSize = 512;
    bool m_bOwnBuffer = true;
};

// A stream on a gzip file: Stream is std::istream (Direction in) or
// std::ostream (Direction out).
template <class Stream, std::ios_base::openmode Direction>
class TGzFileStream : public Stream {
public:
    TGzFileStream() : Stream(nullptr) { this->init(&m_buf); }
    explicit TGzFileStream(const char* name, std::ios_base::openmode mode = Direction) : TGzFileStream() {
        open(name, mode);
    }
    explicit TGzFileStream(int fd, std::ios_base::openmode mode = Direction) : TGzFileStream() { attach(fd, mode); }

    // The buffer's open or attach with the stream's direction added; the fail
    // bit on failure, a cleared state on success.
    void open(const char* name, std::ios_base::openmode mode = Direction) { Opened(m_buf.open(name, mode | Direction)); }
    void attach(int fd, std::ios_base::openmode mode = Direction) { Opened(m_buf.attach(fd, mode | Direction)); }
    // The buffer's close; the fail bit on failure.
    void close() {
        if (m_buf.close() == nullptr) this->setstate(std::ios_base::failbit);
    }
    bool is_open() const { return m_buf.is_open(); }
    gzfilebuf* rdbuf() const { return const_cast<gzfilebuf*>(&m_buf); }

private:
    void Opened(const gzfilebuf* result) {
        if (result == nullptr)
            this->setstate(std::ios_base::failbit);
        else
            this->clear();
    }

    gzfilebuf m_buf;
};

// Input stream over a gzip file (or a plain file, passed through unchanged).
class gzifstream : public TGzFileStream<std::istream, std::ios_base::in> {
public:
    using TGzFileStream::TGzFileStream;
};

// Output stream into a gzip file.
class gzofstream : public TGzFileStream<std::ostream, std::ios_base::out> {
public:
    using TGzFileStream::TGzFileStream;
};

// Sets the compression level and strategy of an output stream's file.
gzofstream& setcompression(gzofstream& stream, int level, int strategy = Z_DEFAULT_STRATEGY);
