// A session saved, worked on and saved again under its own name, as the
// File menu runs it: the save dialog, then the saver with the dialog's
// answer (one saver object for every run, as the tool runner keeps it). The
// user's Yes to replacing the session file lets the save replace that
// session; a name the user did not confirm keeps the collision check. And a
// save that writes nothing leaves no folder behind.
#include <algorithm>
#include <filesystem>
#include <optional>

#include "SessionTestUtil.h"
#include "telvtest/FullDisk.h"

using namespace filestest;
using namespace TELV;
namespace fs = std::filesystem;

// A namespace of its own: the suite is compiled in one unit with the others.
namespace sessionagain {

// A plane and two volumes, told apart by `variant` (the work between two
// saves changes every document).
void Documents(StSessionDocs& set, int variant) {
    const auto v = [variant](std::int64_t x, std::int64_t y, std::int64_t z) { return VariantRamp(variant, x, y, z); };
    set.Add(Volume<std::uint8_t>(IMAGE_GREY_8, 5, 4, 0, [&](auto x, auto y, auto z) { return static_cast<std::uint8_t>(v(x, y, z)); }), "plane");
    set.Add(Volume<std::uint16_t>(IMAGE_GREY_16, 3, 3, 2, [&](auto x, auto y, auto z) { return static_cast<std::uint16_t>(900 + v(x, y, z)); }), "v8");
    set.Add(Volume<float>(IMAGE_GREY_F, 2, 3, 2, [&](auto x, auto y, auto z) { return 0.5f * static_cast<float>(v(x, y, z)); }), "cells");
}

// What a run of the menu entry gave.
struct StMenuRun {
    std::vector<std::string> boxes;
    std::string raised;  // the saver's exception, "" when none
    std::string out;
};

// The menu entry "Save session...": the dialog chooses `chosen` (in turn,
// as the user picks one name after another), the question is answered with
// `answer`, then the saver runs with the dialog's answer.
StMenuRun SaveThroughTheMenu(CPluginBase& saver, StSessionDocs& set, std::deque<QStringList> chosen,
                             QMessageBox::StandardButton answer) {
    StMenuRun run;
    CChooser chooser(std::move(chosen));
    COverwriteAnswer questions(answer);
    CValueMap settings;
    settings.SetEntry(CValue_Key("config user"), new CValueBool(true));
    Create("SessionSaverDlg")->GetData(settings);
    if (!settings.HasEntry(CValue_Key("parameters"))) {
        run.raised = "cancelled";
        run.boxes = questions.seen;
        return run;
    }
    CValueMap context;
    context.SetEntry(CValue_Path("input/documents/available"), set.available.Clone(CValue::TF_NONE));
    EXPECT_TRUE(saver.TestParameters(context));
    saver.UpdateParameters(context);
    saver.UpdateParameters(settings);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CValueMap data;
    run.raised = Catch([&] { saver.GetData(data); }).what;
    run.out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    run.boxes = questions.seen;
    return run;
}

// One user's saves in turn, each a row: the names picked in the dialog, the
// answer to "Overwrite?", and what comes of it. A session saved again under
// its own name, the overwrite confirmed, is saved each time, replaces the
// session before it, and leaves in its folder what the new session file
// names (and the user's own file). A name whose folder holds a file of no
// session file stays refused when the user was not asked (a new name) or
// said No and picked a new name; a Yes of an earlier run does not carry over.
TEST(SessionSaveAgain, ASessionSavedAgainUnderItsOwnNameAfterTheYesReplacesTheOne) {
    telvtest::TempDir dir;
    const std::string s1 = dir.File("s1.xml"), s2 = dir.File("s2.xml"), s3 = dir.File("s3.xml");
    for (const char* folder : {"s2", "s3"}) {
        fs::create_directories(dir.File(folder));
        telvtest::WriteFile(dir.File(std::string(folder) + "/00-plane.tif"), "the user's own");
    }
    telvtest::WriteFile(dir.File("s1-notes.txt"), "beside");
    StSessionDocs sets[4];
    for (int i = 0; i < 4; ++i) Documents(sets[i], i);
    const std::string question = "Overwrite File|Overwrite\n'" + s1 + "'?";
    struct Row {
        const char* what;
        std::deque<QStringList> chosen;
        QMessageBox::StandardButton answer;
        int set;
        std::vector<std::string> boxes;
        std::string raised;
        std::string file;  // the session file saved ("" none)
    };
    const auto q = [](const std::string& path) { return QStringList{QString::fromStdString(path)}; };
    const Row rows[] = {
        {"a new session", {q(s1)}, QMessageBox::Yes, 0, {}, "", s1},
        {"saved again, Yes", {q(s1)}, QMessageBox::Yes, 1, {question}, "", s1},
        {"and again, Yes", {q(s1)}, QMessageBox::Yes, 2, {question}, "", s1},
        {"a new name whose folder holds a file of no session", {q(s2)}, QMessageBox::Yes, 3, {}, "File collision: 00-plane", ""},
        {"No, then a new name whose folder holds a file of no session", {q(s1), q(s3)}, QMessageBox::No, 3, {question},
         "File collision: 00-plane", ""},
        {"saved again after the refusals, Yes", {q(s1)}, QMessageBox::Yes, 3, {question}, "", s1},
        {"cancelled at the question", {q(s1)}, QMessageBox::Cancel, 0, {question}, "cancelled", ""},
    };
    std::unique_ptr<CPluginBase> saver = Create("SessionSaver");
    saver->Init(nullptr, CValueMap());
    CValueMap entry;
    entry.SetEntry(CValue_Path("parameters/extension"), new CValueString(".svif.gz"));
    saver->UpdateParameters(entry);
    int saves = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string before = fs::exists(s1) ? telvtest::ReadFile(s1) : "";
        const StMenuRun run = SaveThroughTheMenu(*saver, sets[row.set], row.chosen, row.answer);
        EXPECT_EQ(run.raised, row.raised);
        EXPECT_EQ(run.boxes, row.boxes);
        if (!row.file.empty()) {
            ++saves;
            EXPECT_NE(run.out.find("SessionSaverPlugin: Saving '" + row.file + "' ... ok\n"), std::string::npos) << run.out;
            EXPECT_TRUE(SessionLoadsAs(row.file, sets[row.set]));
            EXPECT_EQ(telvtest::NamesIn(dir.File("s1")), SessionFileNames(row.file));
        } else {
            EXPECT_TRUE(telvtest::ReadFile(s1) == before) << "the session in place was changed";
        }
        // The refused names wrote nothing; the user's files stay.
        EXPECT_FALSE(fs::exists(s2));
        EXPECT_FALSE(fs::exists(s3));
        for (const char* folder : {"s2", "s3"}) {
            EXPECT_EQ(telvtest::NamesIn(dir.File(folder)), std::vector<std::string>{"00-plane.tif"});
            EXPECT_EQ(telvtest::ReadFile(dir.File(std::string(folder) + "/00-plane.tif")), "the user's own");
        }
        EXPECT_EQ(telvtest::ReadFile(dir.File("s1-notes.txt")), "beside");
    }
    EXPECT_EQ(saves, 4);
}

// A save that writes nothing (its documents do not fit, or its session file
// cannot be written) into a folder it made leaves no folder behind: beside
// the session file's place there is what was there before. A folder that was
// there before stays.
TEST(SessionSaveAgain, ASaveThatWroteNothingLeavesNoFolderBehind) {
    struct Case {
        const char* what;
        bool folderBefore;
        bool sessionFileIsAFolder;
        std::uint64_t limit;  // a file size limit for the save, 0 none
    };
    const Case cases[] = {
        {"no document fits", false, false, 100},
        {"the session file's name is a folder's", false, true, 0},
        {"no document fits in a folder that was there", true, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        telvtest::TempDir dir;
        const std::string file = dir.File("s.xml");
        if (c.sessionFileIsAFolder) fs::create_directories(file);
        if (c.folderBefore) fs::create_directories(dir.File("s"));
        const std::vector<std::string> before = telvtest::NamesIn(dir.Path());
        StSessionDocs set;
        Documents(set, 0);
        std::unique_ptr<CPluginBase> saver = Create("SessionSaver");
        saver->Init(nullptr, CValueMap());
        CValueMap context;
        context.SetEntry(CValue_Path("input/documents/available"), set.available.Clone(CValue::TF_NONE));
        saver->UpdateParameters(context);
        saver->UpdateParameters(Params(file, "filename"));
        CBoxes boxes;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::string raised;
        {
            std::optional<telvtest::ScopedFileSizeLimit> limit;
            if (c.limit) limit.emplace(c.limit);
            CValueMap data;
            raised = Catch([&] { saver->GetData(data); }).what;
        }
        ClearStdStreams();
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(raised, "");
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].rfind("Save error|Failed to write ", 0), 0u) << boxes.seen[0];
        // (a file size limit holds for the captured output too)
        if (!c.limit) {
            EXPECT_NE(out.find("... failed\n"), std::string::npos) << out;
        }
        EXPECT_EQ(telvtest::NamesIn(dir.Path()), before);
        if (c.folderBefore) {
            EXPECT_TRUE(telvtest::NamesIn(dir.File("s")).empty());
        }
    }
}

}  // namespace sessionagain
