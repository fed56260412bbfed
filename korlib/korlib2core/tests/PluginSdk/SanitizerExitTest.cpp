// The leak check that the sanitizer build runs at the end of every process:
// it must neither die nor report memory that a library loaded at run time
// still holds. Each case runs in a child process, whose exit is the check;
// outside the sanitizer build they are skipped.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../PluginTestUtil.h"
#include "telvtest/TestUtil.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Blocks the children hold until they end (an array: no destructor runs
// before the leak check).
void* g_kept[8192];

}  // namespace

// A block of dynamic TLS that begins 16 bytes into a page looked to the
// runtime's TLS bookkeeping like a block of an old C library with a header in
// front; the leak check then scanned a range read from that "header" and its
// tracer died at exit.
TEST(SanitizerExit, TheLeakCheckSurvivesDynamicTlsAtAPageStart) {
    if (!kSanitized) GTEST_SKIP() << "only the sanitizer build checks leaks at exit";
    const telvtest::CommandResult r = plugintest::RunChild("SanitizerExitChild.DynamicTlsAtAPageStart", {});
    EXPECT_TRUE(plugintest::ChildPassed(r));
    EXPECT_EQ(r.output.find("Tracer caught signal"), std::string::npos) << r.output;
}

TEST(SanitizerExitChild, DynamicTlsAtAPageStart) {
    PLUGIN_CHILD_ONLY();
    void* library = dlopen((plugintest::LibDir() + "/libtestplugExitCheckTls.so").c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    auto touch = reinterpret_cast<char* (*)()>(dlsym(library, "ExitCheckTouchTls"));
    ASSERT_NE(touch, nullptr);
    // Blocks of the TLS block's size class follow each other 32 bytes apart
    // (up or down): once the next one would begin 16 bytes into a page, the
    // TLS block is that one.
    std::uintptr_t previous = 0;
    for (void*& kept : g_kept) {
        void* block = std::malloc(8);
        kept = block;
        const auto at = reinterpret_cast<std::uintptr_t>(block);
        if (previous && ((at > previous && at % 4096 == 4096 - 32 + 16) || (at < previous && at % 4096 == 16 + 32)))
            break;
        previous = at;
    }
    char* byte = touch();
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(byte) % 4096, 16u) << "the TLS block did not land where the case needs it";
}

// A library from outside the project, unloaded before the check, took its
// globals with it: the block it held was reported as a leak of an unknown
// module (the graphics driver that Mesa unloads when the display closes).
TEST(SanitizerExit, BlocksHeldByAnUnloadedSystemLibraryAreNoLeak) {
    if (!kSanitized) GTEST_SKIP() << "only the sanitizer build checks leaks at exit";
    telvtest::TempDir outside;
    std::filesystem::copy_file(plugintest::LibDir() + "/libtestplugExitCheckHeld.so", outside.File("libheld.so"));
    const telvtest::CommandResult r = plugintest::RunChild(
        "SanitizerExitChild.SystemLibraryUnloaded", {"TELV_EXIT_CHECK_LIBRARY=" + outside.File("libheld.so")});
    EXPECT_TRUE(plugintest::ChildPassed(r));
    EXPECT_EQ(r.output.find("LeakSanitizer"), std::string::npos) << r.output;
}

TEST(SanitizerExitChild, SystemLibraryUnloaded) {
    PLUGIN_CHILD_ONLY();
    void* library = dlopen(std::getenv("TELV_EXIT_CHECK_LIBRARY"), RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    auto hold = reinterpret_cast<void (*)()>(dlsym(library, "ExitCheckHold"));
    ASSERT_NE(hold, nullptr);
    hold();
    EXPECT_EQ(dlclose(library), 0);
}
