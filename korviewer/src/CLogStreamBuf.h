// A write-only stream buffer that hands what a standard stream receives to a
// logger: the main program puts one under the standard output, error and log
// streams so that everything written there ends up in the process's log.
#pragma once

#include <cstddef>
#include <mutex>
#include <streambuf>
#include <vector>

namespace TELV {

class CLogger;

// Characters are collected in a buffer of the given size and handed to the
// logger as one text when the buffer is full and another character arrives
// (so a long line reaches the logger in pieces of at most `size`
// characters), at each line end and at every flush of the stream: a line
// reaches the logger with its line end whether the stream was flushed or
// not (the file logger writes it through to its file). Each hand-over sets
// the logger's data type to this buffer's, writes the text and ends the type
// (TELV::notype); it adds no line end. Size 0: every character is handed
// over on its own.
//
// Any number of threads may write to the stream at once: every operation
// holds the buffer's own lock, and the stream's inline put area is never
// used, so no write bypasses it. Destruction does not flush.
class CLogStreamBuf : public std::basic_streambuf<char> {
public:
    CLogStreamBuf(CLogger* logger, int dataType, std::size_t size);
    ~CLogStreamBuf() override;

    CLogStreamBuf(const CLogStreamBuf&) = delete;
    CLogStreamBuf& operator=(const CLogStreamBuf&) = delete;

    // Characters waiting for the next hand-over.
    std::size_t Pending() const;

protected:
    // Returns 0, as does sync.
    int_type overflow(int_type c) override;
    int sync() override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    void HandOver();  // lock held
    void Put(char c);  // lock held

    CLogger* m_pLogger;  // not owned
    int m_nDataType;
    std::size_t m_nSize;
    std::vector<char> m_buffer;  // size + 1: room for the terminating zero
    std::size_t m_nCount = 0;
    mutable std::recursive_mutex m_lock;
};

}  // namespace TELV
