/*
 * Mounts a file system on a fresh folder and takes both away again at the end. A failure does not
 * throw: it leaves the reason in m_reason, for the caller to report.
 */
#include "telvtest/ScratchMount.h"

#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace telvtest {

ScratchMount::ScratchMount(const char* prefix, const char* type, const std::string& options, const char* failed,
                           const char* after) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        m_reason = std::string("no folder to mount on: ") + std::strerror(errno);
        return;
    }
    // Set before the mount is tried, so the destructor removes the folder even if mounting fails.
    m_path = name.data();
    if (::mount(type, m_path.c_str(), type, MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        m_reason = failed + std::string(std::strerror(errno)) + after;
        return;
    }
    m_bMounted = true;
}

ScratchMount::~ScratchMount() {
    // Unmounting comes first, as a mount point cannot be removed; MNT_DETACH works even while
    // files are open there.
    if (m_bMounted) ::umount2(m_path.c_str(), MNT_DETACH);
    if (!m_path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

void ScratchMount::Refuse(const std::string& reason) {
    m_reason = reason;
    if (m_bMounted) ::umount2(m_path.c_str(), MNT_DETACH);
    m_bMounted = false;
}

}  // namespace telvtest
