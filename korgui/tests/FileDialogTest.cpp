// The file dialog: remembered folders and recent files in the registry,
// completion of missing extensions, the read, write, overwrite and ASCII
// questions, the real QFileDialog driven through QTest, and the folders kept
// across a restart of the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "KorguiTestUtil.h"
#include "korgui/CFileDialog.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using korguitest::CScriptedAnswers;
using korguitest::CScriptedChooser;

namespace {

// Gives "<missing>" for an absent entry, so a test can tell it from an entry that holds an empty
// string: after one opened file lastimage1 is "", while a slot nobody wrote reads "<missing>".
std::string Reg(const char* key) {
    const CValue* v = static_cast<const CRegistry&>(CRegistry::Obj()).Entry(CValue_Key(key), false);
    if (!v) return "<missing>";
    return v->String().c_str();
}

// Puts a remembered folder or recent file in place directly, as if an earlier dialog had left it
// there.
void SetReg(const char* key, const std::string& text) { CRegistry::Obj().SetEntry(CValue_Key(key), new CValueString(text.c_str())); }

// Makes a file of one byte, or cuts an existing one down to it, and returns its path in the form
// the scripted chooser takes. The folder must exist already, since the result of open is not
// looked at; callers make it with Dir first.
QString Touch(const std::string& path) {
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return QString::fromStdString(path);
}

// Base for the tests that need the registry and a temporary folder. The extension tests are plain
// tests because they use neither, and the test without a core must stay off this fixture since it
// requires that no registry exists.
class FileDialogTest : public korguitest::CoreFixture {
protected:
    // Creates missing parents too, so a nested name such as "r/x" works in one call, and a folder
    // that exists already is no error.
    std::string Dir(const std::string& sub) {
        QDir().mkpath(QString::fromStdString(m_dir.File(sub)));
        return m_dir.File(sub);
    }
};

} // namespace

TEST(FileDialogExtension, MissingExtensionByTypeList) {
    struct Case {
        const char* name;
        const char* list;
        const char* missing;  // nullptr: "Malformed type list"
    };
    // The comparison ignores case, and a name that ends in none of the listed extensions is given
    // the first one: "image.jpg" against png, bmp and xpm lacks ".png". "vol.gz" ends in neither
    // ".pexa" nor ".pexa.gz", so it lacks ".pexa", although ".gz" is the tail of a listed
    // extension.
    const Case cases[] = {
        {"image", "Images (*.png *.bmp *.xpm)", ".png"},
        {"image.jpg", "Images (*.png *.bmp *.xpm)", ".png"},
        {"Image.BMP", "Images (*.png *.bmp *.xpm)", ""},
        {"shot.xpm", "Images (*.png *.bmp *.xpm)", ""},
        {"clip", "Video Files (*.avi)", ".avi"},
        {"clip.avi", "Video Files (*.avi)", ""},
        {"vol.pexa.gz", "(*.pexa *.pexa.gz)", ""},
        {"VOL.PEXA.GZ", "(*.pexa *.pexa.gz)", ""},
        {"vol.gz", "(*.pexa *.pexa.gz)", ".pexa"},
        {"vol.pexa", "(*.pexa *.pexa.gz)", ""},
        {"a.rek.gz", "Volumes (*.rek.gz)", ""},
        // A double extension inside the name is not its extension.
        {"x.pexa.gz.raw", "Raw data (*.raw)", ""},
        {"X.PEXA.GZ.RAW", "Raw data (*.raw)", ""},
        {"x.svif.gz.tif", "Images (*.tif *.png)", ""},
        {"x.pexa.gz.bak", "(*.pexa *.pexa.gz)", ".pexa"},
        {"x.pexa.gz.raw", "(*.pexa *.pexa.gz)", ".pexa"},
        {"x.pexa.gzip", "(*.pexa *.pexa.gz)", ".pexa"},
        {"x.raw.pexa.gz", "(*.pexa *.pexa.gz)", ""},
        {"x.pexa.gz.pexa.gz", "Volumes (*.pexa.gz)", ""},
        {"x.txt", "All Files (*)", nullptr},
        {"x", "All Files (*)", nullptr},
        {"x", "Text", nullptr},
        {"x.txt", "*.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.list);
        if (c.missing) {
            EXPECT_EQ(CFileDialog::GetMissingExtension(c.name, c.list), c.missing);
            std::string name = c.name;
            // ValidateFileExtension changes the name in place and must agree with
            // GetMissingExtension: "vol.gz" becomes "vol.gz.pexa", and a name that lacks nothing
            // stays as it is.
            CFileDialog::ValidateFileExtension(name, c.list);
            EXPECT_EQ(name, std::string(c.name) + c.missing);
        } else {
            EXPECT_TELV_THROW(CFileDialog::GetMissingExtension(c.name, c.list), Generic, "Malformed type list");
        }
    }
}

TEST(FileDialogExtension, AsciiTestQuietAndWithItsWarning) {
    // The last argument is false here, so a warning would be allowed; an empty name and a name
    // with a space still count as ASCII and raise none.
    EXPECT_TRUE(CFileDialog::IsFilenameAscii("", nullptr, false));
    EXPECT_TRUE(CFileDialog::IsFilenameAscii("/tmp/plain name.png", nullptr, false));
    // Quiet call: no answers are scripted yet, so a box shown here would have nobody to answer it.
    EXPECT_FALSE(CFileDialog::IsFilenameAscii(QString::fromUtf8("/tmp/caf\xc3\xa9.png"), nullptr, true));
    CScriptedAnswers answers({"OK"});
    EXPECT_FALSE(CFileDialog::IsFilenameAscii(QString::fromUtf8("/tmp/caf\xc3\xa9.png"), nullptr, false));
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].title, "Not an ASCII filename");
    EXPECT_EQ(answers.seen[0].text,
              QString::fromUtf8("Not an ASCII filename, it contains special (unicode) characters.\nNon-ASCII filenames "
                                "are not supported (yet), please change the name of the file: /tmp/caf\xc3\xa9.png"));
}

TEST_F(FileDialogTest, OpenRemembersTheFolderAndTheRecentFiles) {
    const std::string d = Dir("images");
    const QString a = Touch(d + "/A.PNG");
    // Each inner list is what one opening of the dialog returns, in order. Once the lists are used
    // up, a further opening counts as cancelled, which later tests rely on.
    CScriptedChooser chooser({{a}});
    CFileDialog dlg;
    ASSERT_TRUE(dlg.GetOpenFileName("Images (*.png)", CFileDialog::UseWorkingDir));
    ASSERT_EQ(chooser.requests.size(), 1u);
    // UseWorkingDir asks for the remembered folder; with none in the registry yet, the home
    // directory is the fallback.
    EXPECT_EQ(chooser.requests[0].start, QDir::homePath());
    EXPECT_EQ(chooser.requests[0].caption, "Choose a file...");
    EXPECT_EQ(chooser.requests[0].objectName, "opendialog");
    EXPECT_EQ(chooser.requests[0].filter, "Images (*.png)");
    EXPECT_EQ(chooser.requests[0].kind, CFileDialog::StRequest::OPEN_ONE);
    EXPECT_EQ(dlg.FilePath(), a.toStdString());
    // The flag picks the case of the answer, not the spelling on disk: false gives lower case,
    // true upper case.
    EXPECT_EQ(dlg.FileExtension(false), "png");
    EXPECT_EQ(dlg.FileExtension(true), "PNG");
    EXPECT_FALSE(dlg.WasFileSelected());  // only the dialog-running constructors set it
    EXPECT_EQ(Reg("main/globalsettings/IO/loadingdir"), d);
    EXPECT_EQ(Reg("main/globalsettings/IO/lastimage0"), a.toStdString());
    // The first entry writes all four slots, so the unused ones hold empty strings and are no
    // longer missing.
    EXPECT_EQ(Reg("main/globalsettings/IO/lastimage1"), "");
    EXPECT_EQ(Reg("main/globalsettings/IO/lastimage2"), "");
    EXPECT_EQ(Reg("main/globalsettings/IO/lastimage3"), "");

    // The next open dialog starts in that folder; the recent list shifts and
    // keeps duplicates.
    chooser.Push({a});
    CFileDialog second;
    ASSERT_TRUE(second.GetOpenFileName("", CFileDialog::UseWorkingDir));
    EXPECT_EQ(chooser.requests[1].start, QString::fromStdString(d));
    EXPECT_EQ(Reg("main/globalsettings/IO/lastimage0"), a.toStdString());
    EXPECT_EQ(Reg("main/globalsettings/IO/lastimage1"), a.toStdString());
    EXPECT_EQ(Reg("main/globalsettings/IO/lastimage2"), "");

    // A start directory that is not the marker goes unchanged to the dialog,
    // also an empty one.
    const std::string empty;
    chooser.Push({a});
    ASSERT_TRUE(second.GetOpenFileName("", empty));
    // A loading folder is remembered by now, yet the empty start stays empty: the lookup belongs
    // to the marker, not to an empty string.
    EXPECT_EQ(chooser.requests[2].start, QString());
    chooser.Push({a});
    ASSERT_TRUE(second.GetOpenFileName("", "/somewhere/else"));
    EXPECT_EQ(chooser.requests[3].start, "/somewhere/else");
}

TEST_F(FileDialogTest, CancelKeepsEarlierResults) {
    const std::string d = Dir("c");
    const QString a = Touch(d + "/vol.PEXA.gz");
    // One answer for the first call; the three calls after it find the list used up and are
    // cancelled.
    CScriptedChooser chooser({{a}});
    CFileDialog dlg;
    ASSERT_TRUE(dlg.GetOpenFileName("", CFileDialog::UseWorkingDir));
    // ".pexa.gz" counts as one extension, not as "gz".
    EXPECT_EQ(dlg.FileExtension(false), "pexa.gz");
    EXPECT_FALSE(dlg.GetOpenFileName("", CFileDialog::UseWorkingDir));
    EXPECT_EQ(dlg.GetOpenFileNames("", CFileDialog::UseWorkingDir), 0);
    EXPECT_FALSE(dlg.GetSaveFileName("x", "", CFileDialog::SAVE_OVERWRITE));
    // A cancelled call must not clear the path or extension of the last success, whether it was
    // for one file, several files or a save.
    EXPECT_EQ(dlg.FilePath(), a.toStdString());
    EXPECT_EQ(dlg.FileExtension(true), "PEXA.GZ");
    // Dialog-running constructors keep their answer.
    CFileDialog cancelledOpen("Images (*.png)", nullptr);
    // Here the constructor itself ran the dialog, so the flag tells the caller whether it ended
    // with a file. It stays false above for GetOpenFileName even after a success.
    EXPECT_FALSE(cancelledOpen.WasFileSelected());
    EXPECT_EQ(cancelledOpen.FilePath(), "");
    chooser.Push({a});
    CFileDialog openedAtOnce("", nullptr);
    EXPECT_TRUE(openedAtOnce.WasFileSelected());
}

TEST_F(FileDialogTest, UnreadableAndNonAsciiChoicesReopenTheDialog) {
    const std::string d = Dir("r");
    const QString good = Touch(d + "/good.png");
    const QString missing = QString::fromStdString(d + "/missing.png");
    const QString accented = Touch(d + "/caf\xc3\xa9.png");
    // (A plain name in a folder whose name is not plain: the whole path counts.)
    const QString inFolder = Touch(Dir("r/Ordner mit \xc3\xa4") + "/bild.png");
    // Three refused names, then a good one: four openings but three boxes. The accented file and
    // the one in the accented folder do exist, so they pass the read test and meet the ASCII
    // warning alone.
    CScriptedChooser chooser({{missing}, {accented}, {inFolder}, {good}});
    // "Cancel" answers the read box of the missing file and does not end the call; it gives up
    // that name and the dialog opens again. The two "OK" belong to the ASCII warnings.
    CScriptedAnswers answers({"Cancel", "OK", "OK"});
    CFileDialog dlg;
    ASSERT_TRUE(dlg.GetOpenFileName("", "/start"));
    EXPECT_EQ(dlg.FilePath(), good.toStdString());
    ASSERT_EQ(chooser.requests.size(), 4u);
    for (const auto& r : chooser.requests) EXPECT_EQ(r.start, "/start");  // reopened at the same place
    ASSERT_EQ(answers.seen.size(), 3u);
    EXPECT_EQ(answers.seen[0].title, "Unable to read file");
    EXPECT_EQ(answers.seen[0].text, "Cannot read file. Please check permissions:\n" + missing);
    EXPECT_EQ(answers.seen[1].title, "Not an ASCII filename");
    EXPECT_EQ(answers.seen[2].title, "Not an ASCII filename");
    EXPECT_TRUE(answers.seen[2].text.endsWith("please change the name of the file: " + inFolder)) << answers.seen[2].text.toStdString();
    EXPECT_EQ(answers.unexpected, 0);
    EXPECT_EQ(answers.unknownButton, 0);
}

TEST_F(FileDialogTest, RetryTestsTheFileAgain) {
    const std::string d = Dir("retry");
    const std::string late = d + "/late.png";
    int boxes = 0;
    // A handler of its own instead of scripted answers, because the file has to appear between the
    // first test and the press of Retry. The file is absent at first, so exactly one box comes up
    // and the second test succeeds.
    CDialogHook::SetHandler([&](QDialog& box) {
        ++boxes;
        Touch(late);  // the user fixes the problem, then presses Retry
        EXPECT_TRUE(CDialogHook::PressButton(box, "Retry"));
        return box.result();
    });
    EXPECT_TRUE(CFileDialog::IsFileReadable(QString::fromStdString(late), nullptr, false));
    EXPECT_EQ(boxes, 1);
    CDialogHook::ClearHandler();
    // Quiet tests show nothing.
    EXPECT_FALSE(CFileDialog::IsFileReadable(QString::fromStdString(d + "/nothing"), nullptr, true));
    EXPECT_FALSE(CFileDialog::IsFileWritable(QString::fromStdString(d + "/no/such/dir/x"), nullptr, true));
    // A name that does not exist is writable when it can be created, and is
    // removed again.
    const QString fresh = QString::fromStdString(d + "/fresh.txt");
    // The write test has to create the file to find out, so it must also remove it; otherwise a
    // mere question would leave an empty file behind.
    EXPECT_TRUE(CFileDialog::IsFileWritable(fresh, nullptr, true));
    EXPECT_FALSE(QFileInfo::exists(fresh));
    CScriptedAnswers answers({"Cancel"});
    EXPECT_FALSE(CFileDialog::IsFileWritable(QString::fromStdString(d + "/no/x"), nullptr, false));
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].title, "Unable to write file");
    // Unlike the read box, the write box ends with the system's reason in brackets. Here the
    // parent folder "no" is missing, hence "No such file or directory".
    EXPECT_EQ(answers.seen[0].text,
              QString::fromStdString("Cannot write file. Please check permissions:\n" + d + "/no/x (No such file or directory)"));
}

// A disk mounted read-only: the write box names that cause, for a new name
// and for an existing file, and nothing is left on it. Run in a child with a
// mount namespace of its own (as root, or in a user namespace where the
// system lets a user make one), where a read-only tmpfs is mounted.
TEST_F(FileDialogTest, AWriteToAReadOnlyDiskSaysSo) {
    const std::string d = Dir("readonly");
    // A change of mount namespace holds for the calling process, so a child makes it and the test
    // program keeps its own view of the disk. The child reports by exit code: 0 for success, 1 for
    // a wrong result, 77 when the system does not allow the set-up.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Every path through this block ends in _exit. Returning instead would let the child run the
    // rest of the test program and the fixture's clean-up on the folder it shares with the parent.
    if (pid == 0) {
        // Read before unshare: inside a new user namespace without a mapping these calls no longer
        // give the caller's real ids, which the maps below need.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        // A mount namespace alone needs privileges. Without them a user namespace is made along
        // with it, in which the process may mount.
        if (::unshare(CLONE_NEWNS) != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
            // The kernel expects an id map in a single write, so a short write counts as failure
            // and is not continued.
            const auto put = [](const char* file, const std::string& text) {
                const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
                const bool done = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                if (fd >= 0) ::close(fd);
                return done;
            };
            (void)put("/proc/self/setgroups", "deny");
            // Maps root inside to the caller outside, for example "0 1000 1" for user 1000. An
            // unprivileged process may write gid_map only after setgroups has been denied, so the
            // line above has to come first.
            if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
                ::_exit(77);
        }
        // Mounts are made private first, since on a shared tree the tmpfs could spread to the
        // parent's namespace. The tmpfs starts out writable because a file must still be put on
        // it.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", d.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(77);
        {
            // The unnamed stream closes the file at the end of this statement. A file still open
            // for writing would make the read-only remount below fail as busy.
            std::ofstream(d + "/existing.raw") << "kept";
        }
        if (::mount(nullptr, d.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) ::_exit(77);
        // Failures are counted and printed to stderr, because a failed expectation recorded in the
        // child would not reach the parent's test result.
        int failed = 0;
        // The two names take different ways to the same error: the new one cannot be created, the
        // existing one cannot be opened for writing.
        for (const char* name : {"new.raw", "existing.raw"}) {
            CScriptedAnswers answers({"Cancel"});
            const std::string path = d + "/" + name;
            const bool writable = CFileDialog::IsFileWritable(QString::fromStdString(path), nullptr, false);
            const QString want =
                QString::fromStdString("Cannot write file. Please check permissions:\n" + path + " (Read-only file system)");
            // The number of boxes is tested before the first is read, so a run that showed no box
            // is reported and does not index an empty list.
            if (writable || answers.seen.size() != 1 || answers.seen[0].text != want) {
                std::cerr << name << ": writable " << writable << ", "
                          << (answers.seen.empty() ? std::string("no box") : answers.seen[0].text.toStdString()) << std::endl;
                ++failed;
            }
        }
        // The folder must hold exactly the file put there before the remount: nothing created by
        // the write test, nothing removed by it.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(d)) names.push_back(entry.path().filename().string());
        if (names != std::vector<std::string>{"existing.raw"}) ++failed;
        ::_exit(failed == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit code and must fail the test here, not pass for a skip.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the boxes of the read-only disk (its lines above)";
    // Outside the child's namespace the folder was never touched.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(d + "/existing.raw")));
}

TEST_F(FileDialogTest, OpenSeveralFiles) {
    const std::string d = Dir("many");
    // Deliberately not in alphabetical order: the paths must come back in the order of the
    // selection, b, a, c.
    const QString a = Touch(d + "/b.tif"), b = Touch(d + "/a.tif"), c = Touch(d + "/c.tif");
    // A value set beforehand shows that opening several files leaves the recent list alone: slot 0
    // keeps it and slot 1 is never written.
    SetReg("main/globalsettings/IO/lastimage0", "/kept");
    CScriptedChooser chooser({{a, b, c}});
    CFileDialog dlg;
    EXPECT_EQ(dlg.GetOpenFileNames("TIFF (*.tif)", CFileDialog::UseWorkingDir), 3);
    EXPECT_EQ(chooser.requests[0].caption, "Select one or more files...");
    EXPECT_EQ(chooser.requests[0].objectName, "opendialog");
    EXPECT_EQ(chooser.requests[0].kind, CFileDialog::StRequest::OPEN_MANY);
    EXPECT_EQ(dlg.FilePaths(), (std::vector<std::string>{a.toStdString(), b.toStdString(), c.toStdString()}));
    EXPECT_EQ(dlg.FilePathsAsQStringList(), (QStringList{a, b, c}));
    // The vector is made for the caller, who has to delete it.
    std::unique_ptr<CValueVector> v(dlg.FilePathsAsValueVector());
    ASSERT_EQ(v->Size(), 3u);
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(v->Entry(CValue_Key(i), true)->String().c_str()), dlg.FilePaths()[i]);
    EXPECT_EQ(dlg.FileExtension(false), "tif");
    EXPECT_EQ(Reg("main/globalsettings/IO/loadingdir"), d);
    EXPECT_EQ(Reg("main/globalsettings/IO/lastimage0"), "/kept");
    EXPECT_EQ(Reg("main/globalsettings/IO/lastimage1"), "<missing>");
    // One unreadable file makes the whole selection anew.
    CScriptedAnswers answers({"Cancel"});
    // The first file is readable and the second is not. The readable one must not survive from the
    // refused selection, so the result below holds c alone.
    chooser.Push({a, QString::fromStdString(d + "/gone.tif")});
    chooser.Push({c});
    EXPECT_EQ(dlg.GetOpenFileNames("", CFileDialog::UseWorkingDir), 1);
    EXPECT_EQ(dlg.FilePaths(), std::vector<std::string>{c.toStdString()});
    std::unique_ptr<CValueVector> none(CFileDialog().FilePathsAsValueVector());
    // With nothing chosen the caller gets an empty vector, not a null pointer.
    EXPECT_EQ(none->Size(), 0u);
}

TEST_F(FileDialogTest, SaveProposesAndCompletesTheName) {
    const std::string d = Dir("save");
    // No saving folder is set, so the save dialog falls back to the loading folder.
    SetReg("main/globalsettings/IO/loadingdir", d);
    CScriptedChooser chooser({{QString::fromStdString(d + "/shot")}});
    CScriptedAnswers answers({"Yes"});
    CFileDialog dlg;
    ASSERT_TRUE(dlg.GetSaveFileName("", "Images (*.png *.bmp *.xpm)", CFileDialog::SAVE_OVERWRITE));
    // An empty proposal becomes "Untitled" with the first extension of the type list, here ".png".
    EXPECT_EQ(chooser.requests[0].start, QString::fromStdString(d + "/Untitled.png"));
    EXPECT_EQ(chooser.requests[0].caption, "Specify a filename...");
    EXPECT_EQ(chooser.requests[0].objectName, "savedialog");
    EXPECT_EQ(chooser.requests[0].kind, CFileDialog::StRequest::SAVE);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].title, "Wrong filetype specified.");
    EXPECT_EQ(answers.seen[0].text, "Append extension '.png'?");
    EXPECT_EQ(dlg.FilePath(), d + "/shot.png");
    EXPECT_EQ(dlg.FileExtension(true), "PNG");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(d + "/shot.png")));  // the dialog writes nothing
    EXPECT_EQ(Reg("main/globalsettings/IO/savingdir"), d);
    // A saved name enters the same recent list as opened files, and with the appended extension,
    // not as it was typed.
    EXPECT_EQ(Reg("main/globalsettings/IO/lastimage0"), d + "/shot.png");

    // The saving folder comes first now; x.bmp is proposed as it is.
    chooser.Push({QString::fromStdString(d + "/x.bmp")});
    ASSERT_TRUE(dlg.GetSaveFileName("x.bmp", "Images (*.png *.bmp *.xpm)", CFileDialog::SAVE_OVERWRITE));
    EXPECT_EQ(chooser.requests[1].start, QString::fromStdString(d + "/x.bmp"));
    // An absolute name in an existing folder is the start path itself.
    chooser.Push({QString::fromStdString(d + "/y.png")});
    ASSERT_TRUE(dlg.GetSaveFileName(m_dir.File("y.png"), "Images (*.png)", CFileDialog::SAVE_OVERWRITE));
    // The proposed file lies in the parent of the remembered folder, so the start shows that an
    // absolute name overrides that folder.
    EXPECT_EQ(chooser.requests[2].start, QString::fromStdString(m_dir.File("y.png")));
    // No: the dialog comes back; Cancel: false.
    answers.Push("No");
    answers.Push("Cancel");
    // The same name twice: "No" to the extension question reopens the dialog, and "Cancel" at the
    // second question ends the call. With the three earlier openings that makes five, and the path
    // keeps y.png from the last success.
    chooser.Push({QString::fromStdString(d + "/again")});
    chooser.Push({QString::fromStdString(d + "/again")});
    EXPECT_FALSE(dlg.GetSaveFileName("", "Images (*.png)", CFileDialog::SAVE_OVERWRITE));
    EXPECT_EQ(chooser.requests.size(), 5u);
    EXPECT_EQ(dlg.FilePath(), d + "/y.png");
    EXPECT_EQ(answers.unexpected, 0);
}

TEST_F(FileDialogTest, SaveTypeListsAndDoubleExtensions) {
    const std::string d = Dir("types");
    CScriptedChooser chooser;
    CScriptedAnswers answers;
    CFileDialog dlg;
    // Refused before the dialog opens.
    EXPECT_TELV_THROW(dlg.GetSaveFileName("x", "All Files (*)", CFileDialog::SAVE_OVERWRITE), Generic,
                      "Malformed type list");
    // The type list is already needed to build the proposed name, so a bad one is noticed before
    // the user sees a dialog.
    EXPECT_TRUE(chooser.requests.empty());
    // An empty type list asks nothing about the name.
    chooser.Push({QString::fromStdString(d + "/any.name")});
    ASSERT_TRUE(dlg.GetSaveFileName("x", "", CFileDialog::SAVE_OVERWRITE));
    EXPECT_EQ(dlg.FileExtension(false), "name");
    chooser.Push({QString::fromStdString(d + "/vol.pexa.gz")});
    ASSERT_TRUE(dlg.GetSaveFileName("vol", "(*.pexa *.pexa.gz)", CFileDialog::SAVE_OVERWRITE));
    // "vol" is proposed with the first extension, ".pexa", but the user's "vol.pexa.gz" matches
    // the second and is taken without a question.
    EXPECT_EQ(chooser.requests.back().start.endsWith("/vol.pexa"), true);
    EXPECT_TRUE(answers.seen.empty());
    answers.Push("Yes");
    chooser.Push({QString::fromStdString(d + "/vol.gz")});
    ASSERT_TRUE(dlg.GetSaveFileName("vol", "(*.pexa *.pexa.gz)", CFileDialog::SAVE_OVERWRITE));
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text, "Append extension '.pexa'?");
    EXPECT_EQ(dlg.FilePath(), d + "/vol.gz.pexa");
    // The raw data of a PEXA volume, named after it: saved as typed.
    chooser.Push({QString::fromStdString(d + "/x.pexa.gz.raw")});
    ASSERT_TRUE(dlg.GetSaveFileName("x.pexa.gz", "Raw data (*.raw)", CFileDialog::SAVE_OVERWRITE));
    EXPECT_EQ(answers.seen.size(), 1u) << "asked: " << answers.seen.back().text.toStdString();
    EXPECT_EQ(dlg.FilePath(), d + "/x.pexa.gz.raw");
    EXPECT_EQ(dlg.FileExtension(false), "raw");
    // A chosen name that breaks the type list throws after the dialog.
    chooser.Push({QString::fromStdString(d + "/q")});
    // "a.txt" already ends in a listed extension, so the proposal raises nothing and the dialog
    // opens. The chosen "q" needs an extension appended, and this list begins with "*", which
    // yields none.
    EXPECT_TELV_THROW(dlg.GetSaveFileName("a.txt", "All (*) Text (*.txt)", CFileDialog::SAVE_OVERWRITE), Generic,
                      "Malformed type list");
}

TEST_F(FileDialogTest, ExistingFilesAreConfirmedInTheirMode) {
    const std::string d = Dir("exist");
    const QString existing = Touch(d + "/data.csv");
    CScriptedChooser chooser({{existing}, {existing}});
    // "Yes" goes to the append question and "Cancel" to the overwrite question. The mode changes
    // title and wording, while the file on disk is the same.
    CScriptedAnswers answers({"Yes", "Cancel"});
    CFileDialog dlg;
    ASSERT_TRUE(dlg.GetSaveFileName("data.csv", "CSV (*.csv)", CFileDialog::SAVE_APPEND));
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].title, "Append File");
    EXPECT_EQ(answers.seen[0].text, "Append\n'" + existing + "'?");
    EXPECT_TRUE(QFileInfo::exists(existing));  // never truncated or removed
    EXPECT_FALSE(dlg.GetSaveFileName("data.csv", "CSV (*.csv)", CFileDialog::SAVE_OVERWRITE));
    EXPECT_EQ(answers.seen[1].title, "Overwrite File");
    EXPECT_EQ(answers.seen[1].text, "Overwrite\n'" + existing + "'?");
    // An unwritable choice (its folder is missing) reopens the dialog after the
    // write box.
    const QString unwritable = QString::fromStdString(d + "/gone/out.csv");
    const QString ok = QString::fromStdString(d + "/out.csv");
    chooser.Push({unwritable});
    chooser.Push({ok});
    // Cancel has two meanings. At the overwrite question it ends the whole call, as above; at the
    // write box it gives up this one name, and the dialog opens again for the next.
    answers.Push("Cancel");
    ASSERT_TRUE(dlg.GetSaveFileName("out.csv", "CSV (*.csv)", CFileDialog::SAVE_OVERWRITE));
    EXPECT_EQ(answers.seen.back().title, "Unable to write file");
    EXPECT_EQ(dlg.FilePath(), ok.toStdString());
    // A non-ASCII name comes back after the warning.
    chooser.Push({QString::fromUtf8((d + "/\xc3\xbc.csv").c_str())});
    chooser.Push({ok});
    answers.Push("OK");
    ASSERT_TRUE(dlg.GetSaveFileName("out.csv", "CSV (*.csv)", CFileDialog::SAVE_OVERWRITE));
    EXPECT_EQ(answers.seen.back().title, "Not an ASCII filename");
    // After No to the overwrite question the write and ASCII tests still run.
    const QString accentedExisting = Touch(d + "/\xc3\xa9t\xc3\xa9.csv");
    chooser.Push({accentedExisting});
    chooser.Push({ok});
    answers.Push("No");
    answers.Push("OK");
    // The list of boxes grows over the whole test, so the two boxes of this call are counted from
    // here.
    const std::size_t before = answers.seen.size();
    ASSERT_TRUE(dlg.GetSaveFileName("out.csv", "CSV (*.csv)", CFileDialog::SAVE_OVERWRITE));
    // Two boxes for a name already declined: "No" does not cut the later tests short. The second
    // choice, out.csv, does not exist and asks nothing.
    ASSERT_EQ(answers.seen.size(), before + 2);
    EXPECT_EQ(answers.seen[before].title, "Overwrite File");
    EXPECT_EQ(answers.seen[before + 1].title, "Not an ASCII filename");
    EXPECT_EQ(answers.unexpected, 0);
}

TEST_F(FileDialogTest, SavingFolderOfAnEarlierRunIsForgottenAtFirstUse) {
    const std::string loading = Dir("loading"), saving = Dir("saving");
    SetReg("main/globalsettings/IO/savingdir", saving);
    CScriptedChooser chooser;
    CFileDialog dlg;
    // No answers are scripted in this test, so each call is cancelled; what counts is the start
    // folder it asked for. The first use in a run removes the stored saving folder, and with no
    // loading folder set the home directory remains.
    EXPECT_FALSE(dlg.GetSaveFileName("n", "", CFileDialog::SAVE_OVERWRITE));
    EXPECT_EQ(chooser.requests[0].start, QDir::homePath() + "/n");
    EXPECT_EQ(Reg("main/globalsettings/IO/savingdir"), "<missing>");
    // Within the run a saving folder is kept and is the open dialogs' second choice.
    SetReg("main/globalsettings/IO/savingdir", saving);
    EXPECT_FALSE(dlg.GetOpenFileName("", CFileDialog::UseWorkingDir));
    EXPECT_EQ(chooser.requests[1].start, QString::fromStdString(saving));
    SetReg("main/globalsettings/IO/loadingdir", loading);
    EXPECT_FALSE(dlg.GetOpenFileName("", CFileDialog::UseWorkingDir));
    EXPECT_EQ(chooser.requests[2].start, QString::fromStdString(loading));
    // A remembered folder that no longer exists is passed over.
    SetReg("main/globalsettings/IO/loadingdir", loading + "/vanished");
    EXPECT_FALSE(dlg.GetOpenFileName("", CFileDialog::UseWorkingDir));
    // The vanished loading folder is skipped, not replaced by its parent: the next candidate, the
    // saving folder, is used.
    EXPECT_EQ(chooser.requests[3].start, QString::fromStdString(saving));
}

TEST_F(FileDialogTest, RealQtFileDialogDrivenByKeys) {
    const std::string d = Dir("real");
    const QString file = Touch(d + "/picked.png");
    // The dialog starts in this folder, so the bare name typed below is enough to find the file.
    SetReg("main/globalsettings/IO/loadingdir", d);
    bool sawDialog = false;
    // No scripted chooser here: the real QFileDialog is built and reaches the handler in place of
    // its event loop.
    CDialogHook::SetHandler([&](QDialog& dlg) {
        auto* fd = qobject_cast<QFileDialog*>(&dlg);
        EXPECT_NE(fd, nullptr);
        // An ASSERT cannot be used in a lambda that returns a value, so a null pointer is caught
        // by hand and answered as a cancel.
        if (!fd) return int(QDialog::Rejected);
        sawDialog = true;
        EXPECT_EQ(fd->objectName(), "opendialog");
        EXPECT_EQ(fd->windowTitle(), "Choose a file...");
        // A native dialog would have no Qt line edit to find and type into.
        EXPECT_TRUE(fd->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(fd->directory().absolutePath(), QString::fromStdString(d));
        fd->resize(640, 400);
        fd->show();
        // The object name that Qt's own file dialog gives its name field.
        auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
        EXPECT_NE(edit, nullptr);
        if (!edit) return int(QDialog::Rejected);
        QTest::keyClicks(edit, "picked.png");
        korguitest::SaveScreenshot(*fd, "file_dialog");
        // Return accepts the typed name through the dialog's own logic, so the result read next is
        // what a user's key press would leave.
        QTest::keyClick(edit, Qt::Key_Return);
        return fd->result();
    });
    CFileDialog dlg;
    ASSERT_TRUE(dlg.GetOpenFileName("Images (*.png)", CFileDialog::UseWorkingDir));
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(dlg.FilePath(), file.toStdString());
    EXPECT_EQ(Reg("main/globalsettings/IO/lastimage0"), file.toStdString());
}

// Two runs of the program in two processes: the first chooses a file and
// stores the registry, the second restores it and finds the file offered.
TEST(FileDialogRestart, ChosenFileIsOfferedAgainAfterARestart) {
    telvtest::TempDir dir;
    QDir().mkpath(QString::fromStdString(dir.File("pics")));
    Touch(dir.File("pics/first.png"));
    // The order matters: the second process reads what the first stored. Both share the temporary
    // folder, which lives until the loop is done.
    for (const char* step : {"store", "restore"}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Moves the user data directory into the temporary folder, so that the stored registry
        // does not land among the user's own data.
        env.insert("XDG_DATA_HOME", QString::fromStdString(dir.File("xdg")));
        env.insert("KORGUI_RESTART_STEP", step);
        env.insert("KORGUI_RESTART_DIR", QString::fromStdString(dir.Path()));
        child.setProcessEnvironment(env);
        child.setStandardInputFile(QProcess::nullDevice());
        // Starts this same test program again, limited to the one step below. That test is
        // disabled in normal runs, so it needs the extra flag to run at all.
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=FileDialogRestart.DISABLED_Step"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << step << "\n" << out.toStdString();
        // The exit code alone is not enough: a filter that matches no test also ends with 0.
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    }
}

// The child's half of the restart test. It depends on the environment set by the parent, hence the
// DISABLED_ prefix that keeps it out of a normal run.
TEST(FileDialogRestart, DISABLED_Step) {
    // getenv gives null for an unset variable, from which a std::string must not be built; an
    // empty step then fails the assertion below.
    const std::string step = std::getenv("KORGUI_RESTART_STEP") ? std::getenv("KORGUI_RESTART_STEP") : "";
    const std::string dir = std::getenv("KORGUI_RESTART_DIR") ? std::getenv("KORGUI_RESTART_DIR") : "";
    ASSERT_FALSE(step.empty());
    KorInit(3);
    const std::string file = dir + "/pics/first.png";
    if (step == "store") {
        // The two files lie in different folders, "pics" and its parent, so the restore step can
        // tell the loading folder from the saving folder.
        CScriptedChooser chooser({{QString::fromStdString(file)}, {QString::fromStdString(dir + "/out.png")}});
        CFileDialog dlg;
        ASSERT_TRUE(dlg.GetOpenFileName("", CFileDialog::UseWorkingDir));
        ASSERT_TRUE(dlg.GetSaveFileName("out", "", CFileDialog::SAVE_OVERWRITE));
        EXPECT_EQ(Reg("main/globalsettings/IO/savingdir"), dir);
        ASSERT_TRUE(CRegistry::Obj().ToStorage("korguitest"));
    } else {
        ASSERT_TRUE(CRegistry::Obj().FromStorage("korguitest"));
        // The save came last, so out.png is in slot 0 and the opened file has moved to slot 1.
        EXPECT_EQ(Reg("main/globalsettings/IO/lastimage0"), dir + "/out.png");
        EXPECT_EQ(Reg("main/globalsettings/IO/lastimage1"), file);
        CScriptedChooser chooser;
        CFileDialog dlg;
        // Cancelled for want of an answer, but it does two things first: it records the start
        // folder, and as the first use in this process it drops the earlier saving folder.
        EXPECT_FALSE(dlg.GetOpenFileName("", CFileDialog::UseWorkingDir));
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_EQ(chooser.requests[0].start, QString::fromStdString(dir + "/pics"));
        // The saving folder of the earlier run is gone.
        EXPECT_EQ(Reg("main/globalsettings/IO/savingdir"), "<missing>");
    }
    KorExit();
}

// ---------------------------------------------------------------------------
// The file-name line widget.

#include <QtWidgets/QPushButton>

#include "korgui/CFileLineWidget.h"

TEST_F(FileDialogTest, FileLineWidgetModes) {
    const std::string d = Dir("line");
    const QString a = Touch(d + "/a.png"), b = Touch(d + "/b.png");
    CFileLineWidget open("initial.png", "Images (*.png)", CFileLineWidget::OPEN_FILE, nullptr, "fileline");
    EXPECT_EQ(open.objectName(), "fileline");
    EXPECT_EQ(open.filename(), "initial.png");
    EXPECT_EQ(open.BrowseButton()->text(), "...");
    open.setFilename("other.png");
    EXPECT_EQ(open.filename(), "other.png");

    // Set up after the first widget: chooser and answers serve whichever widget is clicked, so the
    // later ones share them.
    CScriptedChooser chooser;
    CScriptedAnswers answers;
    // Cancel in every mode leaves the text.
    QTest::mouseClick(open.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(open.filename(), "other.png");
    chooser.Push({a});
    QTest::mouseClick(open.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(open.filename(), a);
    EXPECT_EQ(chooser.requests.back().kind, CFileDialog::StRequest::OPEN_ONE);

    CFileLineWidget many("", "", CFileLineWidget::OPEN_MULTIPLE_FILES);
    QTest::mouseClick(many.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(many.filename(), "");
    chooser.Push({a, b});
    QTest::mouseClick(many.BrowseButton(), Qt::LeftButton);
    // Several files are joined by a comma without a space, in the order of selection.
    EXPECT_EQ(many.filename(), a + "," + b);

    // Save: Untitled.png proposed in the remembered folder; an existing file
    // is confirmed with the overwrite wording.
    CFileLineWidget save("", "Images (*.png *.bmp *.xpm)", CFileLineWidget::SAVE_FILE);
    chooser.Push({a});
    answers.Push("Yes");
    QTest::mouseClick(save.BrowseButton(), Qt::LeftButton);
    // The folder comes from the files opened through the other widgets: the remembered folder is
    // shared through the registry, not kept by each widget.
    EXPECT_EQ(chooser.requests.back().start, QString::fromStdString(d + "/Untitled.png"));
    EXPECT_EQ(save.filename(), a);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].title, "Overwrite File");
    QTest::mouseClick(save.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(save.filename(), a);  // cancelled
    EXPECT_EQ(answers.unexpected, 0);
}

TEST_F(FileDialogTest, FileLineWidgetBadInput) {
    const std::string d = Dir("bad");
    // A chosen file that is missing: the read box; Cancel reopens the dialog,
    // whose cancel leaves the text as it was.
    CFileLineWidget open("keep.png", "", CFileLineWidget::OPEN_FILE);
    // One answer, the missing file. After "Cancel" at the read box the dialog opens a second time,
    // finds no answer and is cancelled, which makes the two requests counted below.
    CScriptedChooser chooser({{QString::fromStdString(d + "/missing.png")}});
    CScriptedAnswers answers({"Cancel"});
    QTest::mouseClick(open.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(open.filename(), "keep.png");
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].text, QString::fromStdString("Cannot read file. Please check permissions:\n" + d + "/missing.png"));
    EXPECT_EQ(chooser.requests.size(), 2u);
    // A typed name is taken unchecked.
    open.LineEdit()->clear();
    // The field was cleared first because the keys add to the text in it. No box appears for the
    // missing file, since the tests belong to the browse button.
    QTest::keyClicks(open.LineEdit(), "/no/such/file");
    EXPECT_EQ(open.filename(), "/no/such/file");
    // A type list no extension can be chosen from: shown as a warning, the
    // text stays and nothing reaches the event loop.
    CFileLineWidget save("x", "All Files (*)", CFileLineWidget::SAVE_FILE);
    // Answers the warning that the widget shows for the exception thrown by the dialog.
    answers.Push("OK");
    QTest::mouseClick(save.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(save.filename(), "x");
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[1].title, "File selection failed");
    EXPECT_TRUE(answers.seen[1].text.contains("Malformed type list")) << answers.seen[1].text.toStdString();

    QWidget panel;
    auto* layout = new QVBoxLayout(&panel);
    // The layout hands both widgets to the panel, which deletes them when it goes out of scope.
    layout->addWidget(new CFileLineWidget("/data/foam/volume.pexa.gz", "", CFileLineWidget::OPEN_FILE));
    layout->addWidget(new CFileLineWidget("", "", CFileLineWidget::SAVE_FILE));
    panel.resize(360, 80);
    panel.show();
    // A window not yet exposed may not be painted, and the screenshot could come out blank.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    korguitest::SaveScreenshot(panel, "file_line");
}

TEST(FileDialogWithoutCore, RegistryErrorInsteadOfACrash) {
    ASSERT_FALSE(CRegistry::Exists());
    // A valid answer lies ready, so the empty list of requests below proves that the error came
    // before the dialog, at the lookup of the folder.
    CScriptedChooser chooser({{"/etc/hostname"}});
    CFileDialog dlg;
    EXPECT_TELV_THROW(dlg.GetOpenFileName("", CFileDialog::UseWorkingDir), BadParam,
                      "Subsection 'System' of the registry is not available!");
    EXPECT_TRUE(chooser.requests.empty());
    EXPECT_EQ(dlg.FilePath(), "");
}

// Whether the chosen name is an existing file that the user agreed to
// replace: only a Yes to the question about the name finally chosen counts,
// run after run of one dialog object (a savers' dialog passes it on as
// "overwrite existing").
TEST_F(FileDialogTest, TheOverwriteIsConfirmedOnlyByAYesForTheNameChosen) {
    const std::string d = Dir("confirm");
    const QString existing = Touch(d + "/s1.xml");
    const QString accented = Touch(d + "/\xc3\xa9t\xc3\xa9.xml");
    const QString fresh = QString::fromStdString(d + "/s2.xml");
    // One call of the save dialog: a name for each opening, an answer for each box, then whether a
    // file was chosen and whether its replacement was agreed to.
    struct Row {
        const char* what;
        std::vector<QString> chosen;
        std::vector<const char*> answers;
        bool chose;
        bool confirmed;
    };
    // The order of the rows is part of the test. Rows that expect no confirmation follow rows that
    // got one, so a flag left over from the previous run would show.
    const Row rows[] = {
        {"an existing file, Yes", {existing}, {"Yes"}, true, true},
        {"a new name after a Yes before", {fresh}, {}, true, false},
        {"an existing file, No, then a new name", {existing, fresh}, {"No"}, true, false},
        {"an existing file, No, then Yes to it", {existing, existing}, {"No", "Yes"}, true, true},
        {"after that Yes, Cancel at the question", {existing}, {"Cancel"}, false, false},
        {"an existing file, Yes", {existing}, {"Yes"}, true, true},
        {"Yes to a name that is no ASCII name, then a new one", {accented, fresh}, {"Yes", "OK"}, true, false},
        {"a new name", {fresh}, {}, true, false},
    };
    // One object for all rows, since a flag carried from run to run is what is looked for.
    CFileDialog dlg;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // New for each row, so an answer left unused cannot slip into the next one.
        CScriptedChooser chooser;
        for (const QString& name : row.chosen) chooser.Push({name});
        CScriptedAnswers answers;
        for (const char* answer : row.answers) answers.Push(answer);
        EXPECT_EQ(dlg.GetSaveFileName("s.xml", "Session (*.xml)", CFileDialog::SAVE_OVERWRITE), row.chose);
        // In the row with the accented name the "Yes" is given, but the ASCII test then refuses
        // that name. The new name chosen next must not inherit the consent.
        EXPECT_EQ(dlg.WasOverwriteConfirmed(), row.confirmed);
        // As many boxes as answers: a new name must raise no question at all.
        EXPECT_EQ(answers.seen.size(), row.answers.size());
        EXPECT_EQ(answers.unexpected, 0);
    }
}
