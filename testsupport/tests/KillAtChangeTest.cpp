// The traced kill of the crash-safety tests: the child dies just before the
// change it was told, and only changes to files under the folder (and
// renames and removals anywhere) count.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "telvtest/KillMidWrite.h"
#include "telvtest/TestUtil.h"

namespace {

// Three writes to a file of the folder, one to the standard error stream
// (not counted), a rename, a removal.
void Work(const std::string& dir) {
    const int fd = ::open((dir + "/a").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (const char* piece : {"one ", "two ", "three"}) {
        if (::write(fd, piece, std::char_traits<char>::length(piece)) < 0) ::_exit(5);
        if (::write(2, "", 0) < 0) ::_exit(5);
    }
    ::close(fd);
    std::rename((dir + "/a").c_str(), (dir + "/b").c_str());
    ::unlink((dir + "/b").c_str());
}

}  // namespace

TEST(KillAtChange, TheChildDiesJustBeforeTheChangeItWasToldAndTheCountOmitsOtherFiles) {
    telvtest::TempDir dir;
    const telvtest::StChangeRun whole = telvtest::RunAndKillAtChange([&] { Work(dir.Path()); }, 0, dir.Path());
    if (!whole.traced) GTEST_SKIP() << whole.reason;
    ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.status;
    EXPECT_EQ(whole.changes, 5u);
    EXPECT_TRUE(telvtest::NamesIn(dir.Path()).empty());

    struct Case {
        std::uint64_t at;
        std::vector<std::string> names;
        std::string content;  // of the file left
    };
    const Case cases[] = {{1, {"a"}, ""}, {3, {"a"}, "one two "}, {4, {"a"}, "one two three"}, {5, {"b"}, "one two three"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        for (const std::string& name : telvtest::NamesIn(dir.Path())) ::unlink((dir.Path() + "/" + name).c_str());
        const telvtest::StChangeRun run = telvtest::RunAndKillAtChange([&] { Work(dir.Path()); }, c.at, dir.Path());
        EXPECT_TRUE(telvtest::KilledBySigkill(run.status)) << run.status;
        EXPECT_EQ(run.changes, c.at);
        EXPECT_EQ(telvtest::NamesIn(dir.Path()), c.names);
        EXPECT_EQ(telvtest::ReadFile(dir.File(c.names.front())), c.content);
    }
}
