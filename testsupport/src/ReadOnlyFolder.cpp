/*
 * Provides a folder that cannot be written to, even when the tests run as the superuser. The
 * folder's mode alone does not stop a process with the overriding capabilities, so NoWriteAccess
 * takes these from the calling thread for as long as it lives.
 */
#include "telvtest/ReadOnlyFolder.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace telvtest {

namespace {

// The calling thread's capability sets (the raw call: glibc has no wrapper,
// and it changes this thread only).
bool GetCaps(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
    // Version 3 spreads the capability bits over two 32-bit words, hence the array; pid 0 means
    // the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool SetCaps(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

// The capabilities by which the superuser writes where permissions forbid.
constexpr int c_overrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

}  // namespace

ReadOnlyFolder::ReadOnlyFolder() { Close(); }

// Runs before the members are destroyed: entries cannot be removed from a folder without write
// permission.
ReadOnlyFolder::~ReadOnlyFolder() { Open(); }

void ReadOnlyFolder::Open() { ::chmod(m_dir.Path().c_str(), 0755); }

void ReadOnlyFolder::Close() { ::chmod(m_dir.Path().c_str(), 0555); }

ReadOnlyFolder::NoWriteAccess::NoWriteAccess() {
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (!GetCaps(data)) {
        m_reason = std::string("the capabilities cannot be read: ") + std::strerror(errno);
        return;
    }
    unsigned long long dropped = 0;
    for (const int cap : c_overrides)
        if ((data[CAP_TO_INDEX(cap)].effective & CAP_TO_MASK(cap)) != 0) {
            dropped |= 1ull << cap;
            // Only the effective bit goes; the permitted one stays, which lets the destructor
            // raise it again. CAP_DAC_OVERRIDE is 1, so it is mask 2 in word 0.
            data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
        }
    if (dropped == 0) return;
    if (!SetCaps(data)) {
        m_reason = std::string("the superuser's overrides cannot be dropped: ") + std::strerror(errno);
        return;
    }
    m_dropped = dropped;
}

ReadOnlyFolder::NoWriteAccess::~NoWriteAccess() {
    if (m_dropped == 0) return;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // Read afresh, so that other capability changes made in the meantime are kept.
    if (!GetCaps(data)) return;
    for (const int cap : c_overrides)
        if ((m_dropped >> cap) & 1u) data[CAP_TO_INDEX(cap)].effective |= CAP_TO_MASK(cap);
    (void)SetCaps(data);
}

}  // namespace telvtest
