/*
 * Makes a temporary file beside the target in the constructor, leaves the writing to the caller by
 * name, and renames it over the target in Commit. Two flags carry the state between them: the
 * destructor removes a temporary that was made but not committed.
 */
#include "wigpak_files/Common/SafeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV::Files {

namespace {
mode_t DefaultMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}
}  // namespace

CSafeFile::CSafeFile(const std::string& target) : m_target(target) {
    const std::size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string suffix = "-" + name;
    std::string pattern = dir + ".tmp" + "XXXXXX" + suffix;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // A target that ends in '/' has no name and takes the failure path too. mkstemps needs the
    // suffix length to find the X's in front of it.
    const int fd = name.empty() ? -1 : mkstemps(buffer.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        m_temp = dir + ".no-such-folder-for-saving/" + name;
        return;
    }
    // An existing target keeps its permissions; a new file gets the usual ones.
    struct stat st {};
    // mkstemps creates the file for its owner alone, hence the explicit mode.
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : DefaultMode();
    (void)fchmod(fd, mode);
    ::close(fd);
    m_temp.assign(buffer.data());
    m_bReady = true;
}

CSafeFile::~CSafeFile() {
    if (m_bReady && !m_bCommitted) ::unlink(m_temp.c_str());
}

void CSafeFile::Commit() {
    // A failed rename leaves m_bCommitted false, so the destructor still removes the temporary.
    if (!m_bReady || std::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        throw CExIo("TELV::Files::CSafeFile::Commit", CString("Could not replace file '%1'.").Arg(m_target).c_str(),
                    nullptr);
    }
    m_bCommitted = true;
}

}  // namespace TELV::Files
