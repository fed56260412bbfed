#include "telvtest/MarklessDisk.h"

#include <stdlib.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace telvtest {

MarklessDisk::MarklessDisk() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/telvramfs-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        m_reason = std::string("no folder to mount on: ") + std::strerror(errno);
        return;
    }
    m_path = name.data();
    if (::mount("ramfs", m_path.c_str(), "ramfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
        m_reason = std::string("cannot mount a ramfs here (") + std::strerror(errno) +
                   "; mounting needs the superuser): the saves on a file system without user extended "
                   "attributes are not tested";
        return;
    }
    m_bMounted = true;
    if (::setxattr(m_path.c_str(), "user.telv.probe", "1", 1, 0) == 0 || (errno != ENOTSUP && errno != EOPNOTSUPP)) {
        m_reason = "this kernel's ramfs keeps user extended attributes: no file system without them to test on";
        ::umount2(m_path.c_str(), MNT_DETACH);
        m_bMounted = false;
    }
}

MarklessDisk::~MarklessDisk() {
    if (m_bMounted) ::umount2(m_path.c_str(), MNT_DETACH);
    if (!m_path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

}  // namespace telvtest
