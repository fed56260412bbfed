// CPath: absolute form, name, directory, root and extension under the rules of
// this platform, checked against python's os.path; refusals and conversions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "korlib2core/FileIo/CPath.h"
#include "korlib2core/System/CException.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using TELV::CPath;

namespace {

// Runs the test body in a folder of its own and restores the working directory.
class PathTest : public ::testing::Test {
protected:
    // The old directory has to be read before the chdir, or TearDown would have nothing to go back
    // to. The second getcwd is not redundant: it returns the folder's name with symbolic links
    // resolved, which can differ from m_dir.Path(). A failed assertion here also keeps the test
    // body from running.
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        m_old = buf;
        ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        m_cwd = buf;
    }
    // Runs before m_dir is destroyed, so the process has left the folder by then. m_old came from
    // getcwd and is absolute, so this works even after a test has changed the directory again.
    void TearDown() override { ASSERT_EQ(chdir(m_old.c_str()), 0); }

    telvtest::TempDir m_dir;
    std::string m_old;
    // The working directory as getcwd reports it; the expected absolute paths are built from this,
    // not from m_dir.Path().
    std::string m_cwd;
};

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // Six characters of escape and the terminating zero need seven bytes.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

// The parts of a path agree with os.path.abspath, basename and dirname for
// relative and absolute names, "." and ".." steps, runs of slashes, trailing
// slashes, backslashes (ordinary characters here) and unusual names.
TEST_F(PathTest, PartsAgreeWithPythonOsPath) {
    // An entry must be neither empty nor contain one of * ? | < > in its absolute form, because
    // the constructor throws for these (see RefusedNames) and the loop below expects a path for
    // every entry.
    const std::vector<std::string> inputs = {
        "file.txt",        "a/b/c.raw",        "./x",              "a/./b",         "a/../b",
        "../up.txt",       "../../..",         "a//b///c",         "dir/",          "dir/sub/",
        ".",               "..",               "/",                "///",           "/usr/bin/python3",
        "/a/b/../../..",   "/a/./b/.",         "/tmp//x.tar.gz",   "a\\b\\c.txt",   "a/b\\c.txt",
        "\\\\server\\x",   "C:\\data\\x.raw",  "C:",               "name with blanks.txt",
        "dots...",         "...",              ".hidden",          "/x/.hidden/y",  "trailing.",
        "a/b/..",          "/..",              "/../x",            "~user/file",    "%HOME%/x",
        "\xc3\xa4\xc3\xb6/\xc3\xbc.dat"};

    // The working directory travels with the names, so that python resolves relative ones from the
    // same folder as CPath does.
    std::string json = "{\"cwd\": " + JsonString(m_cwd) + ", \"inputs\": [";
    for (size_t i = 0; i < inputs.size(); ++i) json += (i ? ", " : "") + JsonString(inputs[i]);
    json += "]}";
    telvtest::WriteFile(m_dir.File("cases.json"), json);

    const std::string script = R"PY(
import json, os, sys
data = json.load(open(sys.argv[1], encoding='utf-8'))
os.chdir(data['cwd'])
out = []
for name in data['inputs']:
    p = os.path.abspath(name)
    # POSIX lets a leading "//" stand apart; on Linux it is "/", as here.
    if p.startswith('//') and not p.startswith('///'):
        p = p[1:]
    out.append([p, os.path.basename(p), os.path.dirname(p)])
json.dump(out, open(sys.argv[2], 'w', encoding='utf-8'))
)PY";
    const auto r = telvtest::RunPython(script, {m_dir.File("cases.json"), m_dir.File("out.json")});
    // Fatal, because without a successful run there is no result to compare with.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string out = telvtest::ReadFile(m_dir.File("out.json"));

    // Builds the same JSON text from our parts and compares the whole.
    std::string ours = "[";
    for (size_t i = 0; i < inputs.size(); ++i) {
        const CPath p(inputs[i].c_str());
        // The order path, name, directory must match the list the script appends; "a/../b" gives
        // m_cwd + "/b", "b" and m_cwd. The explicit std::string is needed since two character
        // pointers cannot be added.
        ours += (i ? ", " : "") + std::string("[") + JsonString(p.Path()) + ", " + JsonString(p.Name()) + ", " +
                JsonString(p.DirPath()) + "]";
        EXPECT_STREQ(p.Root(), "/") << inputs[i];
        // Source keeps the text as it was given, "a/../b" for instance, while Path holds the
        // normalized form.
        EXPECT_STREQ(p.Source(), inputs[i].c_str());
        EXPECT_TRUE(p.IsAbsolute()) << inputs[i];
    }
    ours += "]";
    // python escapes non-ASCII text; compare through python to stay independent of that.
    telvtest::WriteFile(m_dir.File("ours.json"), ours);
    // Both files are parsed before comparing, so escapes and spacing do not matter. zip stops at
    // the shorter list, hence the separate check of the lengths.
    const auto cmp = telvtest::RunPython(
        "import json,sys\n"
        "a=json.load(open(sys.argv[1],encoding='utf-8'));b=json.load(open(sys.argv[2],encoding='utf-8'))\n"
        "bad=[(x,y) for x,y in zip(a,b) if x!=y]\n"
        "print(bad);sys.exit(1 if bad or len(a)!=len(b) else 0)\n",
        {m_dir.File("ours.json"), m_dir.File("out.json")});
    EXPECT_EQ(cmp.exitCode, 0) << "ours vs python (mismatches as [ours, python]): " << cmp.output;
}

TEST_F(PathTest, Extensions) {
    struct Case {
        const char* name;
        const char* first;
        const char* last;
    };
    // With true the extension starts after the first dot of the name, with false after the last.
    // Dots in directories do not count: "dir.d/file" has none. A missing extension is an empty
    // string, not null.
    for (const Case& c : std::vector<Case>{{"x.tar.gz", "tar.gz", "gz"},
                                           {"volume.raw", "raw", "raw"},
                                           {"noext", "", ""},
                                           {".hidden", "hidden", "hidden"},
                                           {"trailing.", "", ""},
                                           {"dir.d/file", "", ""},
                                           {"dir.d/a.b.c", "b.c", "c"},
                                           {"/", "", ""}}) {
        SCOPED_TRACE(c.name);
        const CPath p(c.name);
        EXPECT_STREQ(p.Extension(true), c.first);
        EXPECT_STREQ(p.Extension(false), c.last);
    }
    // The extension points into the name.
    const CPath p("x.tar.gz");
    // Compares addresses, not text: the result is the name's own characters after "x.", not a
    // copy.
    EXPECT_EQ(p.Extension(true), p.Name() + 2);
}

TEST_F(PathTest, RefusedNames) {
    const std::string cwd = m_cwd;
    // The messages quote the absolute form, not the argument: "/a/../<b" is reported as '/<b', and
    // "a*b" with the working directory in front. Null and empty names raise different kinds of
    // exception.
    telvtest::ExpectExceptionTable({
        {"null", [] { CPath p(nullptr); }, {telvtest::ExKind::BadParam, "Invalid filename!"}},
        {"empty", [] { CPath p(""); }, {telvtest::ExKind::Io, "Error normalizing path string ''!"}},
        {"star", [] { CPath p("a*b"); }, {telvtest::ExKind::BadParam, "The string '" + cwd + "/a*b' is not valid!"}},
        {"question mark", [] { CPath p("/x/y?"); }, {telvtest::ExKind::BadParam, "The string '/x/y?' is not valid!"}},
        {"bar", [] { CPath p("/p|q"); }, {telvtest::ExKind::BadParam, "The string '/p|q' is not valid!"}},
        {"less", [] { CPath p("/a/../<b"); }, {telvtest::ExKind::BadParam, "The string '/<b' is not valid!"}},
        {"greater", [] { CPath p("/>"); }, {telvtest::ExKind::BadParam, "The string '/>' is not valid!"}},
    });
    // A forbidden character removed by ".." does not count: the absolute form is tested.
    EXPECT_STREQ(CPath("/a*/../b").Path(), "/b");
}

TEST_F(PathTest, StaticsAndComparison) {
    EXPECT_EQ(CPath::Delimiter(), '/');
    EXPECT_EQ(CPath::CurDrive(), '/');
    EXPECT_EQ(std::string(CPath::CurWorkingDir()), m_cwd);

    struct Case {
        const char* text;
        bool absolute;
    };
    // The static test looks at the text alone and answers false for null and empty, where the
    // constructor throws. Only a leading slash counts; drive letters and backslashes do not.
    for (const Case& c : std::vector<Case>{{nullptr, false},
                                           {"", false},
                                           {"/", true},
                                           {"/a", true},
                                           {"a/b", false},
                                           {"\\a", false},
                                           {"C:\\x", false},
                                           {"./a", false}}) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(CPath::IsAbsolute(c.text), c.absolute);
    }

    // Equality goes by the absolute forms, not by the source texts; none of these files has to
    // exist.
    EXPECT_TRUE(CPath("a/../b") == CPath("b"));
    EXPECT_TRUE(CPath("b") == CPath((m_cwd + "/b").c_str()));
    EXPECT_FALSE(CPath("Data") == CPath("data"));  // letter case counts
    EXPECT_TRUE(CPath("x") != CPath("y"));

    // A path is a value.
    CPath a("one/two.txt");
    // The copy is taken before a is overwritten and must keep the old name afterwards.
    CPath b = a;
    a = CPath("three");
    EXPECT_STREQ(b.Name(), "two.txt");
    EXPECT_STREQ(a.Name(), "three");

    // Only default construction gives an empty path, as CPath("") throws. Its parts are empty
    // strings, not null.
    const CPath empty;
    EXPECT_STREQ(empty.Path(), "");
    EXPECT_STREQ(empty.Name(), "");
    EXPECT_FALSE(empty.IsAbsolute());
}

TEST_F(PathTest, ConversionBetweenConventions) {
    // The name is made absolute when it is parsed, so even "x/y" counts as an absolute path here
    // and cannot become a Windows one.
    CPath p("x/y");
    EXPECT_EQ(p.Platform(), CPath::PF_POSIX);
    EXPECT_TRUE(p.CanConvert(CPath::PF_POSIX));
    EXPECT_FALSE(p.CanConvert(CPath::PF_WINDOWS));
    p.Convert(CPath::PF_POSIX);  // its own convention: nothing happens
    EXPECT_STREQ(p.Path(), (m_cwd + "/x/y").c_str());
    // Convert throws in the case for which CanConvert answered false above.
    EXPECT_TELV_THROW(p.Convert(CPath::PF_WINDOWS), BadParam,
                      "The current path cannot be converted to the selected target!");
    // Only the empty path is relative; it converts to anything.
    CPath empty;
    EXPECT_TRUE(empty.CanConvert(CPath::PF_WINDOWS));
    EXPECT_NO_THROW(empty.Convert(CPath::PF_WINDOWS));
}

// A relative name follows the working directory of the moment it is parsed.
TEST_F(PathTest, RelativeNamesFollowTheWorkingDirectory) {
    ASSERT_EQ(mkdir(m_dir.File("sub").c_str(), 0755), 0);
    // Must be parsed before the chdir: the same text then yields two different paths.
    const CPath before("f.txt");
    ASSERT_EQ(chdir("sub"), 0);
    const CPath after("f.txt");
    EXPECT_EQ(std::string(before.DirPath()), m_cwd);
    EXPECT_EQ(std::string(after.DirPath()), m_cwd + "/sub");
    // From inside sub, the ".." step leads back to m_cwd, so this is the path that before has held
    // all along.
    EXPECT_STREQ(CPath("../f.txt").Path(), before.Path());
}
