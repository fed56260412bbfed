/*
 * Makes writes fail for lack of room in two ways: a small tmpfs that can be filled up, and a file
 * size limit on the process. Fill takes up the space through one filler file and Unfill deletes
 * it, so the same mount can go from full to usable again. The limit needs no mount and lasts as
 * long as its object.
 */
#include "telvtest/FullDisk.h"

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace telvtest {

namespace {
constexpr const char* c_fillName = ".filler";
}

SmallDisk::SmallDisk(std::uint64_t bytes)
    : ScratchMount("telvdisk", "tmpfs", "size=" + std::to_string(bytes) + ",mode=0755",
                   "cannot mount a small tmpfs here (", "); the full disk is tested through the file size limit instead") {}

std::uint64_t SmallDisk::Free() const {
    struct statvfs st {};
    if (::statvfs(Path().c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

void SmallDisk::Fill(std::uint64_t leave) {
    const int fd = ::open(File(c_fillName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::vector<char> block(4096, 'f');
    // The free space is read anew after each write, as tmpfs takes whole pages. Free gives 0 when
    // it cannot tell, which ends the loop at once.
    for (std::uint64_t free = Free(); free > leave; free = Free()) {
        const std::uint64_t n = std::min<std::uint64_t>(block.size(), free - leave);
        if (::write(fd, block.data(), static_cast<size_t>(n)) <= 0) break;
    }
    ::close(fd);
}

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t bytes) {
    // With the signal ignored, a write past the limit fails with EFBIG and does not end the
    // process.
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
    m_soft = limit.rlim_cur;
    limit.rlim_cur = bytes;
    m_bSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    struct rlimit limit {};
    if (m_bSet && ::getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = m_soft;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::signal(SIGXFSZ, m_oldHandler);
}

void SmallDisk::Unfill() { ::unlink(File(c_fillName).c_str()); }

}  // namespace telvtest
