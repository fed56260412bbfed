// A file system that keeps no user extended attributes (a ramfs, as vfat
// sticks and many network shares are), mounted for the tests of what the
// savers leave behind where no mark can be written on a file.
#pragma once

#include <string>

#include "telvtest/ScratchMount.h"

namespace telvtest {

// A ramfs mounted on a fresh folder until destruction. Mounted() is false
// where mounting is not allowed (not root) or where the file system keeps
// user extended attributes after all; Reason() then says why, for
// GTEST_SKIP.
class MarklessDisk : public ScratchMount {
public:
    MarklessDisk();
};

}  // namespace telvtest
