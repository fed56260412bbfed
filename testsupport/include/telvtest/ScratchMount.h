// A file system of the tests' own, mounted on a fresh folder of the
// temporary folder until destruction (the tests run as root in CI): the
// ground of SmallDisk (a full disk) and MarklessDisk (no extended
// attributes).
#pragma once

#include <string>

namespace telvtest {

class ScratchMount {
public:
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    // False where mounting is not allowed (not root, no mount namespace) or
    // the file system is not what the test needs; Reason() then says why,
    // for GTEST_SKIP.
    bool Mounted() const { return m_bMounted; }
    const std::string& Reason() const { return m_reason; }
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

protected:
    // Mounts `type` with `options` on a fresh folder <prefix>-XXXXXX. Where
    // the mount fails, Reason() is `failed` + the system's words + `after`.
    ScratchMount(const char* prefix, const char* type, const std::string& options, const char* failed,
                 const char* after);
    ~ScratchMount();
    // Takes the file system off again, for `reason`.
    void Refuse(const std::string& reason);

private:
    std::string m_path;
    std::string m_reason;
    bool m_bMounted = false;
};

}  // namespace telvtest
