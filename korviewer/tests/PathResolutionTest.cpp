/*
 * Checks how parameter strings that start with a %NAME% prefix become usable paths, first one
 * string at a time and then over a whole value tree. Both ways in share an installation base that
 * is held between calls, so each independent check resets it first. An empty result from the
 * single-string call means that the text stays as it was.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestMain.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korviewer/PathResolution.h"

namespace pathresolutiontest {

using namespace TELV;
using namespace TELV::Viewer;

namespace {
// The pointer exists only so that the registration runs during static initialisation, before the
// tests start. Googletest owns the environment and deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new KorviewerTest::CoreStart);

// Without the reset a table row would be resolved against the base captured by an earlier row.
std::string Resolve(const std::string& text, const std::string& base) {
    Viewer::Impl::ResetInstallBaseForTest();
    return ResolveParameterString(text, base);
}
}  // namespace

// Prefixes are matched after trimming, at the start only and with their case. A base with or
// without a trailing slash gives the same path, and an empty base gives bin/.
TEST(PathResolution, PrefixTable) {
    struct Case {
        const char* text;
        const char* base;
        std::string expected;  // "" = unchanged
    } cases[] = {
        {"  %TELVDIR%/share/colors.ct  ", "", "share/colors.ct"},
        {"%TELVDIR%/lib/algpak_xelo", "/opt/prog", "/opt/prog/algpak_xelo"},
        {"%TELVDIR%/lib/algpak_xelo", "/opt/prog/", "/opt/prog/algpak_xelo"},
        {"%TELVDIR%/lib/algpak_xelo", "", "bin/algpak_xelo"},
        {"%TELVDIR%/lib/algpak_xelo::Gauss", "", "bin/algpak_xelo::Gauss"},
        {"%QTDIR%/bin/assistant", "", HelpViewerPath()},
        {"%QTDIR%/binaries", "", HelpViewerPath()},
        {"%TELVDIR%/share/zarn/help/book.adp", "", "doc/html/book.qhc"},
        {"%TELVDIR%/share/zarn/help/book.adp.old", "", "doc/html/book.qhc"},
        {"%TELVDIR%/share/zarn/other.txt", "", "share/zarn/other.txt"},
        {"%HOME%/data", "", ""},
        {"   ", "", ""},
        {"\t\n", "", ""},
        {"", "", ""},
        {" plain ", "", "plain"},
        {"\tplain", "", "plain"},
        {"%telvdir%/share/x", "", ""},
        {"x %TELVDIR%/share/x", "", ""},
        {"%TELVDIR%/lib", "", ""},
    };
    // The quotes in the message make blanks and tabs visible when a row fails.
    for (const Case& c : cases) EXPECT_EQ(Resolve(c.text, c.base), c.expected) << "'" << c.text << "' base '" << c.base << "'";
    // The table compares HelpViewerPath() with itself, so its content needs a check of its own.
    EXPECT_NE(HelpViewerPath().find("/assistant"), std::string::npos);
}

TEST(PathResolution, TheInstallationBaseIsCapturedOnce) {
    Viewer::Impl::ResetInstallBaseForTest();
    EXPECT_EQ(ResolveParameterString("%TELVDIR%/lib/a", "/first"), "/first/a");
    EXPECT_EQ(ResolveParameterString("%TELVDIR%/lib/a", "/second/"), "/first/a");
    // The capture happens on the first string resolved, whatever it is.
    Viewer::Impl::ResetInstallBaseForTest();
    EXPECT_EQ(ResolveParameterString("nothing to do", ""), "");
    // The empty base of the call before was captured too, so /later is ignored and the path starts
    // with bin.
    EXPECT_EQ(ResolveParameterString("%TELVDIR%/lib/a", "/later"), "bin/a");
    Viewer::Impl::ResetInstallBaseForTest();
}

TEST(PathResolution, TheTreeWalkReachesNestedStringsOnlyAndExpandsTheEnvironment) {
    // The last argument overwrites a value that the environment may already hold.
    setenv("KORVIEWER_TEST_ROOT", "/data/root", 1);
    Viewer::Impl::ResetInstallBaseForTest();
    CValueMap tree;
    tree.SetEntry("a", new CValueString(" %TELVDIR%/share/x.ct "));
    tree.SetEntry("env", new CValueString("%KORVIEWER_TEST_ROOT%/file"));
    tree.SetEntry("blanks", new CValueString("   "));
    tree.SetEntry("n", new CValueLong(5));
    tree.SetEntry("d", new CValueDouble(2.5));
    tree.SetEntry("b", new CValueBool(true));
    // The slash in the key makes a nested map, read back below through the entry "sub".
    tree.SetEntry("sub/inner", new CValueString("%TELVDIR%/lib/p "));
    // The pointers to the two containers are kept for the checks after the walk, which must
    // therefore change the strings inside these same objects.
    auto* list = new CValueVector();
    list->PushBack(new CValueString(" v0"));
    auto* inList = new CValueMap();
    inList->SetEntry("deep", new CValueString("%TELVDIR%/share/deep"));
    list->PushBack(inList);
    tree.SetEntry("list", list);

    ResolveParameterPaths(&tree, "/inst");
    EXPECT_EQ(tree.EntryString("a"), "share/x.ct");
    EXPECT_EQ(tree.EntryString("env"), "/data/root/file");
    // Blanks alone resolve to the empty "unchanged" result, so the entry keeps its three blanks
    // and is not emptied.
    EXPECT_EQ(tree.EntryString("blanks"), "   ");
    EXPECT_EQ(tree.EntryLong("n"), 5);
    EXPECT_DOUBLE_EQ(tree.Entry("d", true)->Double(), 2.5);
    EXPECT_TRUE(tree.EntryBool("b"));
    EXPECT_EQ(tree.Entry("sub", true)->Map()->EntryString("inner"), "/inst/p");
    EXPECT_EQ(list->Entry(CValue_Key(0), true)->String(), "v0");
    EXPECT_EQ(inList->EntryString("deep"), "share/deep");
    // Leaves no captured base behind for tests that run later in this process.
    Viewer::Impl::ResetInstallBaseForTest();
}

}  // namespace pathresolutiontest
