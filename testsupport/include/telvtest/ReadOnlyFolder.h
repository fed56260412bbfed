// A folder in which this process may create no file, for the tests of what
// the savers say when they cannot write: a fresh folder without write
// permission. The tests run as root in CI, whom no permission stops: a
// scope of NoWriteAccess takes the superuser's power to override them off
// the calling thread until it ends, so that the save meets "Permission
// denied" as any user would.
#pragma once

#include <string>

#include "telvtest/TestUtil.h"

namespace telvtest {

class ReadOnlyFolder {
public:
    ReadOnlyFolder();
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    const std::string& Path() const { return m_dir.Path(); }
    std::string File(const std::string& name) const { return m_dir.File(name); }
    // Write permission on the folder, for putting files into it first.
    void Open();
    void Close();

    // While it lives, the permissions hold for the calling thread even for
    // the superuser. Held() is false where they could not be made to hold;
    // Reason() then says why, for GTEST_SKIP.
    class NoWriteAccess {
    public:
        NoWriteAccess();
        ~NoWriteAccess();
        NoWriteAccess(const NoWriteAccess&) = delete;
        NoWriteAccess& operator=(const NoWriteAccess&) = delete;
        bool Held() const { return m_reason.empty(); }
        const std::string& Reason() const { return m_reason; }

    private:
        unsigned long long m_dropped = 0;  // bit n: capability n, taken off
        std::string m_reason;
    };

private:
    TempDir m_dir;
};

}  // namespace telvtest
