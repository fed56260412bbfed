/*
 * Allocates a heap block for short lengths and an anonymous mapping for long ones; PassedTo drops
 * the mapping's consumed front pages, while the whole address range stays mapped until
 * destruction.
 */
#include "korlib2core/FileIo/CReadOnceBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace TELV {

namespace {

std::size_t PageSize() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

}  // namespace

CReadOnceBuffer::CReadOnceBuffer(std::size_t length) : m_nLength(length) {
    if (length >= c_nReleaseStep) {
        const std::size_t page = PageSize();
        // Rounds up with the NUL byte counted: with 4096-byte pages, a length of 1048576 takes 257
        // pages (1052672 bytes), not 256.
        const std::size_t bytes = (length + 1 + page - 1) / page * page;
        void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::bad_alloc();
        m_pData = static_cast<unsigned char*>(pages);
        m_nMapped = bytes;
        m_nNextRelease = reinterpret_cast<std::uintptr_t>(m_pData) + c_nReleaseStep;
    } else {
        m_pData = new unsigned char[length + 1];
    }
    m_pData[length] = 0;
}

CReadOnceBuffer::~CReadOnceBuffer() {
    if (m_nMapped)
        munmap(m_pData, m_nMapped);
    else
        delete[] m_pData;
}

bool CReadOnceBuffer::Holds(const unsigned char* position) const {
    const auto at = reinterpret_cast<std::uintptr_t>(position);
    const auto begin = reinterpret_cast<std::uintptr_t>(m_pData);
    // The end position, where the NUL byte lies, counts as held, so a parser that has finished can
    // still release pages.
    return at >= begin && at <= begin + m_nLength;
}

void CReadOnceBuffer::PassedTo(const unsigned char* position) {
    if (!m_nMapped || !Holds(position)) return;
    const std::size_t page = PageSize();
    // Rounded down, so the page containing the position stays readable.
    const std::size_t passed = static_cast<std::size_t>(position - m_pData) / page * page;
    if (passed < m_nReleased + c_nReleaseStep) return;
    // Giving pages back is only a saving: when the system refuses, they stay
    // and the next try comes a step later.
    if (madvise(m_pData + m_nReleased, passed - m_nReleased, MADV_DONTNEED) == 0) m_nReleased = passed;
    // Counted from passed even after a refusal; m_nReleased then stays, so the next try covers the
    // refused range too.
    m_nNextRelease = reinterpret_cast<std::uintptr_t>(m_pData) + passed + c_nReleaseStep;
}

}  // namespace TELV
