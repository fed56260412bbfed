// The full-disk tests of the savers: a small file system of its own (tmpfs,
// mounted for the test; the tests run as root in CI), filled up to a few
// bytes.
#pragma once

#include <cstdint>
#include <string>

#include "telvtest/ScratchMount.h"

namespace telvtest {

// A tmpfs of `bytes` mounted on a fresh folder until destruction. Mounted()
// is false where mounting is not allowed (not root, no mount namespace);
// Reason() then says why, for GTEST_SKIP.
class SmallDisk : public ScratchMount {
public:
    explicit SmallDisk(std::uint64_t bytes = 1 << 20);

    // Fills the disk with a file of its own until at most `leave` bytes are
    // free; Free() afterwards tells how much is.
    void Fill(std::uint64_t leave = 0);
    // Removes what Fill wrote.
    void Unfill();
    std::uint64_t Free() const;
};

// A full disk by injection, where no file system can be mounted: writes of
// this process beyond `bytes` into any regular file fail (EFBIG, SIGXFSZ
// ignored) until destruction. The limit holds for every thread, so the
// scope should hold only the save under test.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(std::uint64_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    std::uint64_t m_soft = 0;
    bool m_bSet = false;
    void (*m_oldHandler)(int) = nullptr;
};

}  // namespace telvtest
