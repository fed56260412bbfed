// The register of hard links is made on its first use, while values may
// already die on other threads (message payloads, timer data): the threads
// that destroy values must see the register made, never half of it. Run in a
// process of its own, so that the register does not exist before the test;
// the thread sanitizer build (scripts/tsan.sh) reports the unordered access
// as a race and the child fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "korlib2core/Value/Values.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

TEST(LinkRegisterThreads, FirstLinkWhileAnotherThreadDestroysValues) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    const auto r = telvtest::RunCommand("env TELV_LINK_CHILD=1 " + telvtest::ShellQuote(exe) +
                                        " --gtest_filter=LinkRegisterThreadsChild.*");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("SKIPPED"), std::string::npos) << r.output;
}

// Runs only inside the process started by the test above.
TEST(LinkRegisterThreadsChild, RegisterMadeWhileValuesDie) {
    if (!std::getenv("TELV_LINK_CHILD")) GTEST_SKIP() << "runs as the child of LinkRegisterThreads";
    // The destroying thread runs for a fixed time and shares no flag with
    // this one: nothing but the register itself orders the two.
    std::thread destroyer([] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) delete new CValueLong(1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto* target = new CValueLong(42);
    {
        CValueHardLink link(target);  // the first link makes the register
        EXPECT_EQ(Impl::HardLinkCount(target), 1u);
        delete target;
        EXPECT_FALSE(link.IsValid());
    }
    destroyer.join();
}
