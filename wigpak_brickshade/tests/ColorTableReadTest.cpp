// Reading colour-table files that are no colour tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/FileRaces.h"
#include "telvtest/TestUtil.h"
#include "wigpak_brickshade/Editors/ColorTableFile.h"

// A file larger than the memory (sparse: no room on the disk) is refused
// with the file helper's reading error, which the page reports as it does
// any unreadable table, instead of an allocation failure that ended the
// workbench.
TEST(ColorTableRead, AFileBeyondTheMemoryGivesTheReadingError) {
    telvtest::TempDir dir;
    const std::string path = dir.File("huge.ct");
    telvtest::MakeSparseFile(path, telvtest::SizeBeyondMemory(), "<config>");
    const telvtest::ThrownEx thrown = telvtest::Capture([&] { Kalo::ReadColorTable(path); });
    EXPECT_TRUE(thrown.family) << thrown.other;
    EXPECT_EQ(thrown.kind, telvtest::ExKind::Io);
    // With the cause: the file is larger than the memory available (so many bytes).
    const std::string refused = "Reading from file '" + path + "' failed! (the file is larger than the memory available: ";
    EXPECT_EQ(thrown.what.substr(0, refused.size()), refused);
    EXPECT_GT(thrown.what.size(), refused.size() + 7);
    EXPECT_EQ(thrown.what.substr(thrown.what.size() - std::min<std::size_t>(thrown.what.size(), 7)), " bytes)");
}
