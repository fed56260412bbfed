// Programs started with their arguments as a list, and shell lines whose
// words are quoted once: a checkout or temporary folder whose path holds
// blanks, quotes or '$' reaches the program as one argument.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "telvtest/TestUtil.h"

namespace {

// The words a shell would split, glob, expand or end a command at.
const std::vector<std::string>& AwkwardWords() {
    static const std::vector<std::string> words = {
        "a b", "it's", "$HOME", "*", "a;b", "", "-n", "two\nlines", "back\\slash", "\"dq\"", "`true`", "x | y", "  ",
    };
    return words;
}

// What the printing script below writes for the words.
std::string Printed(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += "<" + w + ">";
    return out;
}

const char* const kPrintArgs = "for a; do printf '<%s>' \"$a\"; done";

}  // namespace

TEST(RunProgram, ArgumentsArriveUnchanged) {
    std::vector<std::string> argv{"sh", "-c", kPrintArgs, "sh"};
    argv.insert(argv.end(), AwkwardWords().begin(), AwkwardWords().end());
    const telvtest::CommandResult r = telvtest::RunProgram(argv);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, Printed(AwkwardWords()));
}

// A program in a folder whose path holds blanks, a quote and a '$', started
// directly and through a shell line of quoted words.
TEST(RunProgram, ProgramInAFolderWithBlanksAndQuotes) {
    telvtest::TempDir dir;
    const std::string folder = dir.File("My Projects/it's $x; (1)");
    std::filesystem::create_directories(folder);
    const std::string program = folder + "/print args";
    telvtest::WriteFile(program, std::string("#!/bin/sh\n") + kPrintArgs + "\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);

    const std::vector<std::string> argv{program, "arg one", folder};
    const std::string expected = Printed({"arg one", folder});
    const telvtest::CommandResult direct = telvtest::RunProgram(argv);
    EXPECT_EQ(direct.exitCode, 0);
    EXPECT_EQ(direct.output, expected);

    const telvtest::CommandResult line = telvtest::RunCommand(telvtest::ShellLine(argv) + " | cat");
    EXPECT_EQ(line.exitCode, 0);
    EXPECT_EQ(line.output, expected);

    EXPECT_EQ(telvtest::RunShell(telvtest::ShellLine(argv) + " > " + telvtest::ShellQuote(folder + "/out")), 0);
    EXPECT_EQ(telvtest::ReadFile(folder + "/out"), expected);
}

TEST(RunProgram, ExitCodeOutputAndFailures) {
    struct Case {
        std::vector<std::string> argv;
        int exitCode;
        std::string output;
    } cases[] = {
        {{"sh", "-c", "echo out; echo err >&2; exit 3"}, 3, "out\nerr\n"},
        {{"true"}, 0, ""},
        {{"sh", "-c", "kill -9 $$"}, -1, ""},
        {{"/nonexistent folder/no program"}, 127, "/nonexistent folder/no program: No such file or directory\n"},
        {{"no-such-program-of-the-suite"}, 127, "no-such-program-of-the-suite: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const telvtest::CommandResult r = telvtest::RunProgram(c.argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.argv[0];
        EXPECT_EQ(r.output, c.output) << c.argv[0];
    }
}

// Each word comes back from the shell as it went in.
TEST(ShellQuote, WordsSurviveTheShell) {
    for (const std::string& w : AwkwardWords()) {
        const telvtest::CommandResult r = telvtest::RunCommand("printf '<%s>' " + telvtest::ShellQuote(w));
        EXPECT_EQ(r.output, Printed({w})) << w;
    }
    const telvtest::CommandResult all = telvtest::RunCommand(telvtest::ShellLine({"sh", "-c", kPrintArgs, "sh"}) + " " +
                                                             telvtest::ShellLine(AwkwardWords()));
    EXPECT_EQ(all.output, Printed(AwkwardWords()));
}
