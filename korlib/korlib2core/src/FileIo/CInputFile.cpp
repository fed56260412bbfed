#include "korlib2core/FileIo/CInputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

#include "korlib2core/FileIo/CReadOnceBuffer.h"
#include "korlib2core/FileIo/RegularFile.h"
#include "korlib2core/System/CSystemInfo.h"

namespace TELV {

namespace {

std::uint64_t PhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

// The figure a test put in the place of the system's report (KiB; 0: none).
std::atomic<std::uint64_t> g_availableKiBForTest{0};

}  // namespace

CInputFile::CInputFile(const char* path) {
    if (path == nullptr || *path == '\0') return;
    // O_NONBLOCK: opening a FIFO for reading returns at once, writer or not.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    const bool measured = ::fstat(fd, &st) == 0;
    if (!measured || !S_ISREG(st.st_mode) || st.st_size < 0) {
        m_bNotRegular = measured && !S_ISREG(st.st_mode);
        ::close(fd);
        return;
    }
    // A regular file reads as it would have without the flag; cleared all
    // the same, so that nothing below depends on that.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_nSize = static_cast<std::uint64_t>(st.st_size);
}

void CInputFile::RequireRegular(const char* path, const char* function) const {
    if (m_bNotRegular) ThrowNotRegularFile(path, function);
}

CInputFile::~CInputFile() {
    if (m_fd >= 0) ::close(m_fd);
}

const std::string& CInputFile::Head() {
    if (m_bHeadRead || m_fd < 0) return m_head;
    m_bHeadRead = true;
    const std::size_t length = m_nSize < c_nHeadBytes ? static_cast<std::size_t>(m_nSize) : c_nHeadBytes;
    m_head.resize(length);
    if (length > 0 && !ReadAt(0, reinterpret_cast<unsigned char*>(m_head.data()), length)) m_head.clear();
    return m_head;
}

std::unique_ptr<CReadOnceBuffer> CInputFile::ReadWhole(std::uint64_t alongside) {
    m_bRefusedForSize = false;
    if (m_fd < 0) return nullptr;
    // The buffer holds one byte more than the file.
    const std::uint64_t buffer = m_nSize + 1;
    const std::uint64_t needed = alongside > UINT64_MAX - buffer ? UINT64_MAX : buffer + alongside;
    if (m_nSize >= SIZE_MAX || !FitsInMemory(needed)) {
        m_bRefusedForSize = true;
        m_nRefusedAvailable = AvailableMemory();
        return nullptr;
    }
    const auto length = static_cast<std::size_t>(m_nSize);
    std::unique_ptr<CReadOnceBuffer> bytes;
    try {
        bytes = std::make_unique<CReadOnceBuffer>(length);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!ReadAt(0, bytes->Data(), length)) return nullptr;
    return bytes;
}

std::string CInputFile::ReadFailure(const std::string& message) const {
    if (!m_bRefusedForSize) return message;
    return message + " (the file is larger than the memory available: " + std::to_string(m_nRefusedAvailable) +
           " bytes)";
}

bool CInputFile::FitsInMemory(std::uint64_t bytes) {
    // Below this a buffer is an ordinary block; asking costs more than it.
    if (bytes < CReadOnceBuffer::c_nReleaseStep) return true;
    const std::uint64_t available = AvailableMemory();
    return available == 0 || bytes < available;
}

std::uint64_t CInputFile::AvailableMemory() {
    // The system reports KiB.
    const std::uint64_t injected = g_availableKiBForTest.load(std::memory_order_relaxed);
    const std::uint64_t kib = injected != 0 ? injected : CSystemInfo::Obj().QueryFreeMem();
    if (kib == 0) return PhysicalMemory();
    return kib > UINT64_MAX / 1024 ? UINT64_MAX : kib * 1024;
}

std::uint64_t CInputFile::SetAvailableKiBForTest(std::uint64_t kib) {
    return g_availableKiBForTest.exchange(kib, std::memory_order_relaxed);
}

bool CInputFile::ReadAt(std::uint64_t offset, unsigned char* into, std::size_t length) const {
    return ReadUpTo(m_fd, into, length, offset) == length;
}

}  // namespace TELV
