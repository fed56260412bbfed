// CDir: opening and creating, listings, deletion (never through links), the
// existence tests and the working directory.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "korlib2core/FileIo/CDir.h"
#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/System/CException.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using TELV::CDir;
using TELV::CFile;
using TELV::CPath;
using telvtest::ExKind;

namespace {

// Keeps the order of the list, so comparing the result checks the sorting as well as the names.
std::vector<std::string> Texts(const CDir::PathList& list) {
    std::vector<std::string> out;
    for (const CPath& p : list) out.push_back(p.Path());
    return out;
}

// Builds a small tree below root:
//   b.txt, a.txt, d/ (e.txt, f/ (g.txt)), c/ (empty), link -> outside folder
void MakeTree(const std::string& root, const std::string& outside) {
    // b.txt is made before a.txt, so a listing in order of creation would not pass for a sorted
    // one.
    telvtest::WriteFile(root + "/b.txt", "b");
    telvtest::WriteFile(root + "/a.txt", "a");
    ASSERT_EQ(mkdir((root + "/d").c_str(), 0755), 0);
    telvtest::WriteFile(root + "/d/e.txt", "e");
    ASSERT_EQ(mkdir((root + "/d/f").c_str(), 0755), 0);
    telvtest::WriteFile(root + "/d/f/g.txt", "g");
    ASSERT_EQ(mkdir((root + "/c").c_str(), 0755), 0);
    // The link leads to a folder outside the tree, so a listing or deletion that followed it would
    // show up there. A failed ASSERT leaves only this function, not the test that called it.
    ASSERT_EQ(symlink(outside.c_str(), (root + "/link").c_str()), 0);
}

}  // namespace

TEST(Dir, OpeningCreatesOneLevel) {
    telvtest::TempDir tmp;
    const std::string fresh = tmp.File("fresh");
    // The constructor makes the directory when it is missing, but only the last level of the path.
    CDir created(fresh.c_str());
    EXPECT_TRUE(created.IsOpen());
    EXPECT_TRUE(CDir::IsDirectory(fresh.c_str()));
    EXPECT_STREQ(created.Path().Path(), fresh.c_str());

    CDir existing(fresh.c_str());  // an existing directory just opens
    EXPECT_TRUE(existing.IsOpen());

    const std::string deep = tmp.File("no/parent");
    const std::string file = tmp.File("plain.txt");
    telvtest::WriteFile(file, "x");
    // Opening fails with an Io exception, except for a null name, which is a bad parameter. An
    // object that was never opened has an empty path, hence the '' in its message, while the
    // static List reports a missing folder with the generic kind.
    telvtest::ExpectExceptionTable({
        {"missing parent", [&] { CDir d(deep.c_str()); }, {ExKind::Io, "Opening the file '" + deep + "' failed!"}},
        {"a file", [&] { CDir d(file.c_str()); }, {ExKind::Io, "Opening the file '" + file + "' failed!"}},
        {"null", [] { CDir d(nullptr); }, {ExKind::BadParam, "Invalid filename!"}},
        {"list without opening", [&] { CDir d; d.List(false); }, {ExKind::Io, "Directory '' not opened!"}},
        {"list a missing folder", [&] { CDir::List(deep.c_str(), false); },
         {ExKind::Generic, "Unable to list directory '" + deep + "'!"}},
    });
    // The failed constructor above must not have made the parent on its way.
    EXPECT_FALSE(CDir::Exists(tmp.File("no").c_str()));

    CDir later;
    EXPECT_FALSE(later.IsOpen());
    // Open answers false where the constructor throws, and a failed call leaves the object usable
    // for the next one.
    EXPECT_FALSE(later.Open(deep.c_str()));
    EXPECT_FALSE(later.Open(nullptr));
    EXPECT_TRUE(later.Open(tmp.File("second").c_str()));
    // A second Open is refused even for a directory that exists, and the object keeps the path it
    // had.
    EXPECT_FALSE(later.Open(fresh.c_str()));  // already open
    EXPECT_STREQ(later.Path().Name(), "second");
    later.Close();
    EXPECT_FALSE(later.IsOpen());
    // Close leaves the path in place, so the message still names the directory.
    EXPECT_TELV_THROW(later.List(false), Io, "Directory '" + tmp.File("second") + "' not opened!");
}

TEST(Dir, ExistenceTests) {
    telvtest::TempDir tmp;
    const std::string file = tmp.File("f.txt");
    telvtest::WriteFile(file, "x");
    struct Case {
        std::string name;
        bool exists, isDirectory;
    };
    // CDir::Exists asks for a directory, so an existing regular file gives false in both columns.
    // A slash at the end makes no difference.
    for (const Case& c : std::vector<Case>{{"/", true, true},
                                           {tmp.Path(), true, true},
                                           {tmp.Path() + "/", true, true},
                                           {file, false, false},
                                           {tmp.File("missing"), false, false},
                                           {"", false, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDir::Exists(c.name.c_str()), c.exists);
        EXPECT_EQ(CDir::IsDirectory(c.name.c_str()), c.isDirectory);
    }
    EXPECT_FALSE(CDir::IsDirectory(nullptr));
}

TEST(Dir, Create) {
    telvtest::TempDir tmp;
    const std::string fresh = tmp.File("new");
    EXPECT_TRUE(CDir::Create(fresh.c_str(), true));
    EXPECT_FALSE(CDir::Create(fresh.c_str(), true));   // exists
    // A directory that is already there is a failure for Create with either value of the second
    // argument.
    EXPECT_FALSE(CDir::Create(fresh.c_str(), false));  // exists
    EXPECT_TRUE(CDir::Create(tmp.File("other").c_str(), false));
    EXPECT_FALSE(CDir::Create(tmp.File("a/b/c").c_str(), false));  // parents are not made
    EXPECT_FALSE(CDir::Exists(tmp.File("a").c_str()));

    EXPECT_TRUE(CDir::CreateWithParents(tmp.File("a/b/c").c_str()));
    EXPECT_TRUE(CDir::IsDirectory(tmp.File("a/b/c").c_str()));
    // Unlike Create, this form counts an existing directory as success, so it can be called
    // without a test beforehand.
    EXPECT_TRUE(CDir::CreateWithParents(tmp.File("a/b/c").c_str()));  // already there
    telvtest::WriteFile(tmp.File("blocker"), "x");
    // A regular file stands where a parent would have to be, so the path cannot be made.
    EXPECT_FALSE(CDir::CreateWithParents(tmp.File("blocker/x").c_str()));
}

TEST(Dir, ListingsArePreOrderAndSorted) {
    telvtest::TempDir tmp;
    telvtest::TempDir outside;
    telvtest::WriteFile(outside.File("precious.txt"), "keep");
    const std::string r = tmp.File("tree");
    ASSERT_EQ(mkdir(r.c_str(), 0755), 0);
    MakeTree(r, outside.Path());
    // The file system takes this name, but CPath does not. The expected lists below leave it out:
    // one such entry is skipped and does not make the whole listing fail.
    telvtest::WriteFile(r + "/odd*name", "a name no path accepts");

    CDir dir(r.c_str());
    // Files, directories and links are sorted together by name, and the link appears as an entry
    // of its own.
    EXPECT_EQ(Texts(dir.List(false)),
              (std::vector<std::string>{r + "/a.txt", r + "/b.txt", r + "/c", r + "/d", r + "/link"}));
    // Recursive: each directory is followed by its contents; the link is not followed.
    const std::vector<std::string> all = {r + "/a.txt", r + "/b.txt", r + "/c",       r + "/d",
                                          r + "/d/e.txt", r + "/d/f", r + "/d/f/g.txt", r + "/link"};
    EXPECT_EQ(Texts(dir.List(true)), all);
    EXPECT_EQ(Texts(dir.List(true, true)), all);  // the second flag changes nothing
    // The slash at the end of the folder's name must not turn up doubled in the paths of the
    // entries.
    EXPECT_EQ(Texts(CDir::List((r + "/").c_str(), true)), all);

    // The same listing as python's os.walk gives, sorted, without following links.
    const auto py = telvtest::RunPython(
        "import os,sys\n"
        "def rec(d):\n"
        "    for n in sorted(os.listdir(d)):\n"
        "        if '*' in n: continue\n"
        "        p=os.path.join(d,n); print(p)\n"
        "        if os.path.isdir(p) and not os.path.islink(p): rec(p)\n"
        "rec(sys.argv[1])\n",
        {r});
    ASSERT_EQ(py.exitCode, 0) << py.output;
    // print ends each name with a newline, so the expected text is built the same way. The script
    // passes over names with '*' to match what the listing leaves out.
    std::string ours;
    for (const std::string& s : all) ours += s + "\n";
    EXPECT_EQ(py.output, ours);
}

TEST(Dir, DeleteNeverFollowsLinks) {
    telvtest::TempDir tmp;
    telvtest::TempDir outside;
    telvtest::WriteFile(outside.File("precious.txt"), "keep");
    const std::string r = tmp.File("tree");
    ASSERT_EQ(mkdir(r.c_str(), 0755), 0);
    MakeTree(r, outside.Path());

    CDir dir(r.c_str());
    // Without recursion a directory with contents is refused and the object stays open, so the
    // same object can be used for the recursive call below.
    EXPECT_FALSE(dir.Delete(false));  // not empty
    EXPECT_TRUE(dir.IsOpen());
    EXPECT_TRUE(CDir::Exists(r.c_str()));

    EXPECT_TRUE(dir.Delete(true));
    EXPECT_FALSE(dir.IsOpen());
    // CFile::Exists is asked because it sees entries of every kind, while CDir::Exists would also
    // be false if a regular file were left under the name.
    EXPECT_FALSE(CFile::Exists(r.c_str()));
    EXPECT_EQ(telvtest::ReadFile(outside.File("precious.txt")), "keep");

    // A link named directly is removed as a link.
    const std::string link = tmp.File("link");
    ASSERT_EQ(symlink(outside.Path().c_str(), link.c_str()), 0);
    EXPECT_TRUE(CDir::Delete(link.c_str(), true));
    // The folder behind the link still exists, so a link left in place would be found here.
    EXPECT_FALSE(CFile::Exists(link.c_str()));
    EXPECT_EQ(telvtest::ReadFile(outside.File("precious.txt")), "keep");

    // Static forms.
    const std::string empty = tmp.File("empty");
    ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
    EXPECT_TRUE(CDir::Delete(empty.c_str(), false));
    EXPECT_FALSE(CDir::Delete(empty.c_str(), false));  // gone
    const std::string file = tmp.File("file.txt");
    telvtest::WriteFile(file, "x");
    // Even the recursive form takes only directories and links to them, and leaves a regular file
    // where it is.
    EXPECT_FALSE(CDir::Delete(file.c_str(), true));  // not a directory
    EXPECT_TRUE(CFile::Exists(file.c_str()));
    const std::string full = tmp.File("full");
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    telvtest::WriteFile(full + "/x", "x");
    // The refusal must come before anything is removed, so the file inside is checked as well.
    EXPECT_FALSE(CDir::Delete(full.c_str(), false));
    EXPECT_TRUE(CFile::Exists((full + "/x").c_str()));

    // The constructor makes this directory, so there is something to delete.
    CDir opened(tmp.File("emptyobj").c_str());
    EXPECT_TRUE(opened.Delete(false));  // an empty directory goes without recursion
    EXPECT_FALSE(CFile::Exists(tmp.File("emptyobj").c_str()));
}

TEST(Dir, WorkingDirectory) {
    telvtest::TempDir tmp;
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    // The copy is needed because buf is filled again below, and the old directory has to be
    // restored at the end.
    const std::string old = buf;

    EXPECT_FALSE(CDir::ChangeDirectory(tmp.File("missing").c_str()));
    EXPECT_FALSE(CDir::ChangeDirectory(nullptr));
    ASSERT_TRUE(CDir::ChangeDirectory(tmp.Path().c_str()));
    // The expected path is read back from the system, not taken from tmp, because the temporary
    // folder may be reached through a link and getcwd gives the resolved path.
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    const std::string here = buf;
    EXPECT_EQ(std::string(CDir::Current().Path().Path()), here);
    // A relative path takes its folder from the working directory, so this has to run before the
    // change back.
    EXPECT_EQ(std::string(CPath("x.txt").DirPath()), here);
    EXPECT_STREQ(CDir::Root().Path().Path(), "/");
    EXPECT_TRUE(CDir::Root().IsOpen());
    ASSERT_TRUE(CDir::ChangeDirectory(old.c_str()));

    // The home directory of the account, as the password database names it.
    const passwd* pw = getpwuid(getuid());
    // An account may have no entry, or a home that does not exist; the check is then left out.
    if (pw && pw->pw_dir && CDir::IsDirectory(pw->pw_dir)) {
        const CDir home = CDir::Home();
        EXPECT_TRUE(home.IsOpen());
        // Both sides go through CPath, so a different spelling in the database, such as a slash at
        // the end, does not matter.
        EXPECT_STREQ(home.Path().Path(), CPath(pw->pw_dir).Path());
    }
}

// A backslash is an ordinary character of a name on this platform: files and
// directories with one in their names are single entries, never a folder
// followed by a name, and python sees the same names.
TEST(Dir, BackslashIsPartOfAName) {
    telvtest::TempDir tmp;
    {
        // The inner block ends the life of the file object, so the byte is written out before the
        // size is checked below.
        CFile file((tmp.Path() + "/a\\b.txt").c_str(), CFile::FM_WRITE, true);
        file << "x";
    }
    ASSERT_TRUE(CDir::Create((tmp.Path() + "/c\\d").c_str(), true));
    EXPECT_TRUE(CFile::Exists((tmp.Path() + "/c\\d").c_str()));
    // Had the backslash been taken as a separator, a folder "a" or "c" would have been made.
    EXPECT_FALSE(CFile::Exists(tmp.File("a").c_str()));
    EXPECT_FALSE(CDir::Exists(tmp.File("c").c_str()));

    const CDir::PathList list = CDir::List(tmp.Path().c_str(), true);
    // An ASSERT, since the lines below index the list. The listing is recursive, but the directory
    // is empty and adds nothing.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].Name(), "a\\b.txt");
    EXPECT_STREQ(list[1].Name(), "c\\d");
    // The folder part must end at the last slash, not at the backslash.
    for (const CPath& p : list) EXPECT_EQ(std::string(p.DirPath()), tmp.Path());
    EXPECT_EQ(CFile::Size((tmp.Path() + "/a\\b.txt").c_str()), 1u);

    const auto py = telvtest::RunPython("import os,sys\nprint(sorted(os.listdir(sys.argv[1])))\n", {tmp.Path()});
    ASSERT_EQ(py.exitCode, 0) << py.output;
    // Python prints a backslash in a quoted name as two, and each of these takes two in a C++
    // literal, so four here stand for one in the name.
    EXPECT_EQ(py.output, "['a\\\\b.txt', 'c\\\\d']\n");
}
