// The application object: help text, parsing, validation texts, "-h",
// registration in the registry and PID files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../RuntimeTestUtil.h"
#include "korlib2core/System/CApplication.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/CSwitch.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValuePointer.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using telvtest::CoreTest;

namespace {

// argv built from texts.
struct Args {
    // The pointers lead into the buffers of texts, so texts must stay unchanged after
    // construction. A copied Args would still point into the strings of its source.
    explicit Args(std::vector<std::string> a) : texts(std::move(a)) {
        for (std::string& t : texts) ptrs.push_back(t.data());
        ptrs.push_back(nullptr);
    }
    // Leaves out the closing null pointer: {"prog", "-h"} gives 2 while ptrs holds 3 entries, as
    // main's argv does.
    int argc() const { return static_cast<int>(texts.size()); }
    char** argv() { return ptrs.data(); }
    std::vector<std::string> texts;
    std::vector<char*> ptrs;
};

std::vector<CSwitch> StandardSwitches() {
    std::vector<CSwitch> s;
    s.push_back(CSwitch("-i", true, true, CSwitch::ARG_ANY) << "Input " << "volume file.");
    // At 79 columns the table leaves 71 for the help beside "-output ". This text is longer, so
    // the golden file covers wrapping as well.
    s.push_back(CSwitch("-output", false, true, CSwitch::ARG_ANY)
                << "Where the results go: a directory that exists, or a new one that the program creates for you "
                   "with all of its parents; nothing is overwritten.");
    s.push_back(CSwitch("-v"));
    return s;
}

// The root's message of a failed construction, or "" when it succeeded.
std::string RootMessage(std::vector<std::string> args, std::vector<CSwitch> switches) {
    // Both parameters are copies: the constructor appends "-h" to the list it gets, and the
    // callers pass constant cases.
    Args a(std::move(args));
    // Google Test allows one stderr capture at a time, so the catch branch and the normal path
    // each have to end it before returning.
    testing::internal::CaptureStderr();
    try {
        CApplication app(a.argc(), a.argv(), switches);
    } catch (const CException& e) {
        testing::internal::GetCapturedStderr();
        // The wrapper has no message of its own: it carries its root's text.
        if (!e.HasEntry(CValue_Key("Root"))) return std::string("no root: ") + e.what();
        return e.what();
    }
    testing::internal::GetCapturedStderr();
    return "";
}

}  // namespace

TEST(Application, HelpTableGoldenText) {
    Args a({"prog", "-i", "in.raw"});
    std::vector<CSwitch> switches = StandardSwitches();
    CApplication app(a.argc(), a.argv(), switches);
    const std::string golden =
        telvtest::ReadFile(std::string(TELV_TEST_SOURCE_DIR) + "/golden/application_help.txt");
    // With an empty text, find would give npos, npos + 9 wraps round to 8, and substr(8) would
    // throw out_of_range instead of reporting a clear failure.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(std::string(app.GetHelpText()), golden);
    // Every table line is 79 characters long.
    const std::string table = golden.substr(golden.find("Options:\n") + 9);
    // Each step goes from one line start to the next; end - at leaves out the newline, so 79
    // counts the padding blanks but not the line end.
    for (std::size_t at = 0; at < table.size();) {
        const std::size_t end = table.find('\n', at);
        EXPECT_EQ(end - at, 79u);
        at = end + 1;
    }
    // The caller's list gained "-h".
    ASSERT_EQ(switches.size(), 4u);
    // "-h" is appended at the end of the list, although the syntax line prints it first.
    EXPECT_EQ(switches.back().Name(), "-h");
    EXPECT_EQ(switches.back().Help(), "Print out this help text.");
    EXPECT_FALSE(switches.back().IsRequired());
}

// The name column is as wide as the longest name plus one blank: "-output" gives 7 + 1 = 8, which
// leaves 79 - 8 = 71 for the help. So "x" is followed by 70 blanks, and 71 letters just fit.
TEST(Application, ColumnWidthsFollowTheLongestSwitch) {
    Args a({"prog"});
    std::vector<CSwitch> switches{CSwitch("-i") << "x", CSwitch("-output") << std::string(71, 'y').c_str()};
    CApplication app(a.argc(), a.argv(), switches);
    const std::string help = app.GetHelpText();
    EXPECT_NE(help.find("-i      x" + std::string(70, ' ') + "\n"), std::string::npos);
    EXPECT_NE(help.find("-output " + std::string(71, 'y') + "\n"), std::string::npos);  // fits exactly: one line
    EXPECT_NE(help.find("Syntax: prog [-h] [-i] [-output]\n\n"), std::string::npos);
}

TEST(Application, ParsingOfArguments) {
    // One switch of each kind: an integer argument, a free argument, an optional switch that will
    // be given without its argument, and a plain flag.
    std::vector<CSwitch> list{CSwitch("-n", false, true, CSwitch::ARG_INT), CSwitch("-a", false, true),
                              CSwitch("-v", false, true), CSwitch("-q")};
    {
        Args a({"prog"});
        // Every block parses with its own copy, since the constructor adds "-h" to the list and
        // the size check below counts from the untouched one.
        std::vector<CSwitch> l = list;
        CApplication app(a.argc(), a.argv(), l);
        EXPECT_FALSE(app.HasSwitch("-n"));
        EXPECT_EQ(l.size(), list.size() + 1);
        EXPECT_STREQ(app.GetSwitchArg("-n", "def"), "def");
        // A null default means that the switch has to be there: its absence then throws instead of
        // giving a fallback.
        EXPECT_TELV_THROW(app.GetSwitchArg("-n", nullptr), Generic, "The switch '-n' does not exist!");
        EXPECT_TELV_THROW(app.HasSwitch(nullptr), BadParam, "Parameter 'szSwitch' is missing!");
        EXPECT_TELV_THROW(app.GetSwitchArg(nullptr, "x"), BadParam, "Parameter 'szSwitch' is missing!");
    }
    {
        // "-q" takes no argument, so the "-v" after it is read as the next switch and not as its
        // value.
        Args a({"prog", "-n", "-5", "-a", "x", "-a", "y", "-q", "-v"});
        std::vector<CSwitch> l = list;
        CApplication app(a.argc(), a.argv(), l);
        EXPECT_STREQ(app.GetSwitchArg("-n", nullptr), "-5");  // "-5" is no switch
        EXPECT_STREQ(app.GetSwitchArg("-a", nullptr), "x");   // the first one counts
        // A switch that is present without an argument gives an empty text, even with a null
        // default; the default matters only for absent switches.
        EXPECT_STREQ(app.GetSwitchArg("-q", nullptr), "");
        EXPECT_STREQ(app.GetSwitchArg("-v", nullptr), "");    // optional, given last without argument
        EXPECT_TRUE(app.HasSwitch("-v"));
    }
    EXPECT_TELV_THROW(CSwitch(nullptr), BadParam, "Parameter 'szSwitch' is missing!");
}

TEST(Application, ValidationMessages) {
    telvtest::TempDir dir;
    const std::string file = dir.File("f.txt");
    // The same file serves as a good ARG_FILE argument and as a bad ARG_DIR one: a path that
    // exists but is no directory is refused.
    telvtest::WriteFile(file, "x");
    struct Case {
        std::vector<std::string> args;
        std::vector<CSwitch> switches;
        std::string root;
    };
    // An empty root means that construction must succeed. The type messages quote the argument and
    // not the switch name, as in '1.5' for "-n". "-5" passes the test for a leading '-' but counts
    // as a number, so alone it is a stray argument and not an unknown switch.
    const Case cases[] = {
        {{"prog", "x"}, {}, "Error parsing commandline options, the first switch does not start with a '-'."},
        {{"prog", "-a", "x", "y"}, {CSwitch("-a", false, true)}, "Error parsing commandline options at argument 'y'!"},
        {{"prog", "-5"}, {}, "Error parsing commandline options at argument '-5'!"},
        {{"prog"}, {CSwitch("-i", true, true)}, "The required switch '-i' is missing!"},
        {{"prog", "-i"}, {CSwitch("-i", true, true)}, "The switch '-i' requires an argument!"},
        {{"prog", "-i", "x", "-q"}, {CSwitch("-i", true, true)}, "Unknown switch '-q'!"},
        {{"prog", "-n", "1.5"}, {CSwitch("-n", false, true, CSwitch::ARG_INT)}, "The switch '1.5' is not an integer number!"},
        {{"prog", "-n", "-12"}, {CSwitch("-n", false, true, CSwitch::ARG_INT)}, ""},
        {{"prog", "-f", "abc"}, {CSwitch("-f", false, true, CSwitch::ARG_FLOAT)},
         "The switch 'abc' is not a floating-point number!"},
        {{"prog", "-f", "-0.5"}, {CSwitch("-f", false, true, CSwitch::ARG_FLOAT)}, ""},
        {{"prog", "-p", "300.1.1.1"}, {CSwitch("-p", false, true, CSwitch::ARG_IP)},
         "The switch '300.1.1.1' is not in an IP-address format!"},
        {{"prog", "-p", "10.0.0.1"}, {CSwitch("-p", false, true, CSwitch::ARG_IP)}, ""},
        {{"prog", "-r", dir.File("none")}, {CSwitch("-r", false, true, CSwitch::ARG_FILE)},
         "The file '" + dir.File("none") + "' does not exist!"},
        {{"prog", "-r", file}, {CSwitch("-r", false, true, CSwitch::ARG_FILE)}, ""},
        {{"prog", "-d", file}, {CSwitch("-d", false, true, CSwitch::ARG_DIR)},
         "The directory '" + file + "' does not exist!"},
        {{"prog", "-d", dir.Path()}, {CSwitch("-d", false, true, CSwitch::ARG_DIR)}, ""},
        // Optional switches are not checked for a missing argument.
        {{"prog", "-o"}, {CSwitch("-o", false, true)}, ""},
    };
    for (const Case& c : cases) {
        // Names the failing case by its last argument, as all cases share one check.
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(RootMessage(c.args, c.switches), c.root);
    }

    // The help goes to the standard error stream; the wrapper has no text of its own.
    Args a({"prog", "-q"});
    std::vector<CSwitch> none;
    testing::internal::CaptureStderr();
    // Capture takes the exception in, so the next line is reached and ends the stderr capture.
    const telvtest::ThrownEx t = telvtest::Capture([&] { CApplication app(a.argc(), a.argv(), none); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(t.family);
    EXPECT_EQ(t.kind, telvtest::ExKind::Generic);
    EXPECT_EQ(t.what, "Unknown switch '-q'!");
    // The list was empty, yet the help already names "-h": it is added before the arguments are
    // validated.
    EXPECT_NE(err.find("Syntax: prog [-h]"), std::string::npos);

    // argv itself is a valid pointer here, to an array with only the closing null, so it is the
    // count of 0 that gets refused.
    Args empty({});
    EXPECT_TELV_THROW(CApplication(0, empty.argv(), none), BadParam,
                      "Parameters 'argv' missing. (There should be at least one: The application's name)");
}

TEST(Application, HelpSwitchPrintsAndEndsTheProcessWithZero) {
    char exe[4096];
    // readlink writes no terminating zero, so one byte is kept free for the one set below.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    // Has to be set before the child starts, which inherits it; without it the child test would
    // skip itself.
    telvtest::ScopedEnv child("TELV_APPLICATION_CHILD", std::string("1"));
    const auto r = telvtest::RunCommand(telvtest::ShellQuote(exe) + " --gtest_filter=ApplicationChild.HelpExits");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // A skipped child would also exit with 0, so the help text is what proves that "-h" was
    // handled.
    EXPECT_NE(r.output.find("Syntax: prog [-h] -i <ARG>"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("-h Print out this help text."), std::string::npos) << r.output;
    // The child leaves out its required "-i": "-h" has to take effect before missing switches are
    // reported.
    EXPECT_EQ(r.output.find("The required switch"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("[  FAILED  ]"), std::string::npos) << r.output;
}

// Runs only inside the process started by the test above; "-h" ends it.
TEST(ApplicationChild, HelpExits) {
    // In a normal run the construction below would end the whole test program with exit code 0 and
    // drop the remaining tests.
    if (!std::getenv("TELV_APPLICATION_CHILD")) GTEST_SKIP() << "runs as the child of HelpSwitchPrintsAndEndsTheProcessWithZero";
    Args a({"prog", "-h"});
    std::vector<CSwitch> switches{CSwitch("-i", true, true)};
    CApplication app(a.argc(), a.argv(), switches);
    ADD_FAILURE() << "the process should have ended";
}

TEST_F(CoreTest, ApplicationIsListedInTheRegistryOncePerProcess) {
    KorInit(3);
    CRegistry& reg = CRegistry::Obj();
    Args a({"prog"});
    std::vector<CSwitch> none;
    {
        CApplication app(a.argc(), a.argv(), none);
        // The registry holds a pointer to the living object itself, not a copy, so the addresses
        // must match.
        EXPECT_EQ(UnwrapPointer<CApplication>(reg.Entry(CValue_Key("System/Proc/Application"))), &app);
        std::vector<CSwitch> more;
        EXPECT_TELV_THROW(CApplication(a.argc(), a.argv(), more), Generic,
                          "There must not be more than one CApplication class inside a process!");
        // The refused second construction must not take the first one's entry away while it
        // unwinds.
        EXPECT_EQ(UnwrapPointer<CApplication>(reg.Entry(CValue_Key("System/Proc/Application"))), &app);
    }
    // The destructor removes the entry; otherwise the registry would keep a dangling pointer and
    // refuse the next application.
    EXPECT_FALSE(reg.HasEntry(CValue_Key("System/Proc/Application")));
    // A construction that fails does not stay listed.
    Args bad({"prog", "x"});
    testing::internal::CaptureStderr();
    EXPECT_THROW(CApplication(bad.argc(), bad.argv(), none), CException);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(reg.HasEntry(CValue_Key("System/Proc/Application")));
    // Goes out of scope at the end of the test body, before TearDown stops the core with KorExit.
    CApplication again(a.argc(), a.argv(), none);
    EXPECT_TRUE(reg.HasEntry(CValue_Key("System/Proc/Application")));
}

TEST(Application, PidFile) {
    telvtest::TempDir dir;
    Args a({"prog"});
    std::vector<CSwitch> none;
    CApplication app(a.argc(), a.argv(), none);
    const std::string pid = dir.File("app.pid");
    EXPECT_TRUE(app.CreatePidFile(CString(pid.c_str())));
    // The file holds just the decimal digits, without a newline.
    EXPECT_EQ(telvtest::ReadFile(pid), std::to_string(getpid()));
    telvtest::WriteFile(pid, "someone else");
    // An existing file is never overwritten, whatever it contains: the call answers false and
    // leaves the content alone.
    EXPECT_FALSE(app.CreatePidFile(CString(pid.c_str())));
    EXPECT_EQ(telvtest::ReadFile(pid), "someone else");
    // Missing parent folders are not created; this too is answered with false and not with an
    // exception.
    EXPECT_FALSE(app.CreatePidFile(CString(dir.File("no-dir/app.pid").c_str())));
}
