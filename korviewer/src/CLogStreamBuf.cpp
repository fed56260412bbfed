/*
 * Collects the characters written to a stream and passes them to a logger as texts. overflow and
 * xsputn feed Put one character at a time, while a full buffer, a line end or a flush leads to
 * HandOver. The buffer's lock is taken before the logger's.
 */
#include "korviewer/CLogStreamBuf.h"

#include "korlib2core/System/CLogger.h"
#include "korlib2core/Thread/CCriticalSection.h"

namespace TELV {

CLogStreamBuf::CLogStreamBuf(CLogger* logger, int dataType, std::size_t size)
    : m_pLogger(logger), m_nDataType(dataType), m_nSize(size) {
    if (m_nSize > 0) m_buffer.assign(m_nSize + 1, '\0');
    setp(nullptr, nullptr);  // every write comes through the virtual operations
}

CLogStreamBuf::~CLogStreamBuf() = default;

std::size_t CLogStreamBuf::Pending() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_nCount;
}

void CLogStreamBuf::HandOver() {
    if (m_nCount == 0) return;
    const std::size_t n = m_nCount;
    // Cleared before the logger is called, so a text whose writing throws is not sent twice.
    // Without a logger the text is dropped.
    m_nCount = 0;
    m_buffer[n] = '\0';
    if (!m_pLogger) return;
    // Held over all the calls below, so that no other holder of this lock can change the data type
    // in between.
    CCriticalSectionGuard guard(m_pLogger->Lock());
    m_pLogger->SetDataType(static_cast<CLogger::EnLogdataType>(m_nDataType));
    *m_pLogger << m_buffer.data();
    *m_pLogger << notype;
}

void CLogStreamBuf::Put(char c) {
    if (m_nSize == 0) {
        if (!m_pLogger) return;
        const char text[2] = {c, '\0'};
        CCriticalSectionGuard guard(m_pLogger->Lock());
        m_pLogger->SetDataType(static_cast<CLogger::EnLogdataType>(m_nDataType));
        *m_pLogger << text;
        *m_pLogger << notype;
        return;
    }
    // With size 100, a line of 250 characters and its line end goes out as 100, 100 and 51
    // characters.
    if (m_nCount == m_nSize) HandOver();
    m_buffer[m_nCount++] = c;
    // A complete line goes to the logger at once, flushed or not.
    if (c == '\n') HandOver();
}

CLogStreamBuf::int_type CLogStreamBuf::overflow(int_type c) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        HandOver();
        // Any value other than eof tells the stream that the operation succeeded.
        return 0;
    }
    Put(traits_type::to_char_type(c));
    return 0;
}

int CLogStreamBuf::sync() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    HandOver();
    return 0;
}

std::streamsize CLogStreamBuf::xsputn(const char* text, std::streamsize count) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The lock spans the whole text, so other threads cannot split it, though they can write
    // between two separate insertions.
    for (std::streamsize i = 0; i < count; ++i) Put(text[i]);
    return count;
}

}  // namespace TELV
