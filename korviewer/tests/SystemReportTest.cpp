/*
 * Checks the text block that describes the program, its user and the machine, and how its values
 * are gathered. A record of fixed values pins the whole text, and short memory texts pin the
 * parsing. The last test reads the real machine and the registry, so it compares exact text only
 * where the registry decides it.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "TestMain.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korviewer/SystemReport.h"

namespace systemreporttest {

using namespace TELV;
using namespace TELV::Viewer;

namespace {
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new KorviewerTest::CoreStart);

// Memory amounts are held in bytes, while the report prints whole kB.
StReportInputs FixedInputs() {
    StReportInputs in;
    in.application = "ZARN";
    in.version = "2.1";
    in.title = "Volume workbench";
    in.buildDate = "Feb  3 2016";
    in.buildTime = "19:11:04";
    in.korlibVersion = "korlib SVN: 5755";
    in.date = "03.02.2016";
    in.time = "19:12:00.125";
    in.user = "anna";
    // The ull suffix keeps the product in 64 bits: 16777216 * 1024 is 2^34, too large for 32.
    in.memory.physical = 16777216ull * 1024;
    // The 1023 bytes on top show that the report rounds down: it still prints 33554432kB.
    in.memory.paging = 33554432ull * 1024 + 1023;
    in.memory.virtualTotal = 137438953472ull * 1024;
    in.memory.extended = 1000ull * 1024;
    return in;
}
}  // namespace

TEST(SystemReport, LinesInOrderWithTheirLabels) {
    std::ostringstream out;
    WriteSystemReport(out, FixedInputs());
    EXPECT_EQ(out.str(),
              "application/mode:     ZARN 2.1\n"
              "application title:    Volume workbench\n"
              "build date/time:      Feb  3 2016 19:11:04\n"
              "version info:         korlib v3 5755\n"
              "system date/time:     03.02.2016 19:12:00.125\n"
              "user logged in:       anna\n"
              "operating system:     linux, 64bit, little endian\n"
              "Physical memory:      16777216kB\n"
              "Paging file:          33554432kB\n"
              "Virtual memory:       137438953472kB\n"
              "Extended memory:      1000kB\n"
              "\n");
}

// The first text has no MemAvailable line, so the extended amount stays unset and its report line
// is left out.
TEST(SystemReport, WithoutTheExtendedQueryThreeMemoryLines) {
    StReportInputs in = FixedInputs();
    // The second argument is the virtual total in bytes: 8192 is printed as 8kB.
    in.memory = ParseMemInfo("MemTotal:       2048 kB\nMemFree: 10 kB\nCommitLimit:    4096 kB\n", 8192);
    std::ostringstream out;
    WriteSystemReport(out, in);
    const std::string text = out.str();
    EXPECT_NE(text.find("Physical memory:      2048kB\nPaging file:          4096kB\nVirtual memory:       8kB\n\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Extended memory:"), std::string::npos);

    const StMemoryStatus full = ParseMemInfo("MemTotal: 10 kB\nMemAvailable:   7 kB\nCommitLimit: 20 kB\n", 1 << 20);
    // Stops the test here if the value is missing, since the next line dereferences it.
    ASSERT_TRUE(full.extended.has_value());
    EXPECT_EQ(*full.extended, 7u * 1024);
    EXPECT_EQ(full.physical, 10u * 1024);
}

TEST(SystemReport, RegistryDefaultsAndThisMachine) {
    CRegistry& registry = CRegistry::Obj();
    // Entries left under "main" would hide the defaults checked below.
    registry.RemoveEntry(CValue_Key("main"));
    StReportInputs in = CollectReportInputs();
    EXPECT_EQ(in.application, "ZARN");
    EXPECT_EQ(in.version, "");
    EXPECT_EQ(in.title, "");
    std::ostringstream out;
    WriteSystemReport(out, in);
    // The two lines take 28 and 23 characters, 51 together. The blank after ZARN stays although
    // the version is empty.
    EXPECT_EQ(out.str().substr(0, 51), "application/mode:     ZARN \napplication title:    \n");
    // These values differ between machines, so they are only checked for being present.
    EXPECT_GT(in.memory.physical, 0u);
    EXPECT_GT(in.memory.paging, 0u);
    EXPECT_FALSE(in.user.empty());

    // A non-string entry counts as missing.
    registry.SetEntry("main/application", new CValueLong(3));
    registry.SetEntry("main/version", new CValueString("9.9"));
    in = CollectReportInputs();
    EXPECT_EQ(in.application, "ZARN");
    EXPECT_EQ(in.version, "9.9");
    // The registry is one object for the whole process, so the entries must not reach later tests.
    registry.RemoveEntry(CValue_Key("main"));
}

}  // namespace systemreporttest
