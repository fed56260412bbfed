// A file system that keeps no user extended attributes (a ramfs, as vfat
// sticks and many network shares are), mounted for the tests of what the
// savers leave behind where no mark can be written on a file.
#pragma once

#include <string>

namespace telvtest {

// A ramfs mounted on a fresh folder until destruction. Mounted() is false
// where mounting is not allowed (not root) or where the file system keeps
// user extended attributes after all; Reason() then says why, for
// GTEST_SKIP.
class MarklessDisk {
public:
    MarklessDisk();
    ~MarklessDisk();
    MarklessDisk(const MarklessDisk&) = delete;
    MarklessDisk& operator=(const MarklessDisk&) = delete;

    bool Mounted() const { return m_bMounted; }
    const std::string& Reason() const { return m_reason; }
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    std::string m_reason;
    bool m_bMounted = false;
};

}  // namespace telvtest
