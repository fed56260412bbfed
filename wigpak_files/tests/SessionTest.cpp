// Sessions: saving every available document into the session folder and
// reading them back; names, collisions, failed documents, shut-down and
// restore mode, and hostile session files.
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <optional>

#include "SessionTestUtil.h"
#include "telvtest/FileRaces.h"
#include "telvtest/FullDisk.h"
#include "telvtest/KillMidWrite.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "wigpak_files/Formats/SessionNames.h"

using namespace filestest;
using namespace TELV;
namespace fs = std::filesystem;

namespace {

// Message boxes answered by their first button of a list; records each.
class CAnswers {
public:
    explicit CAnswers(QMessageBox::StandardButton answer = QMessageBox::Ok) {
        CDialogHook::SetHandler([this, answer](QDialog& dlg) {
            auto* box = qobject_cast<QMessageBox*>(&dlg);
            seen.push_back(box ? (box->windowTitle() + "|" + box->text()).toStdString() : std::string("dialog"));
            if (box && box->button(answer)) return static_cast<int>(answer);
            return box ? static_cast<int>(QMessageBox::Ok) : static_cast<int>(QDialog::Accepted);
        });
    }
    ~CAnswers() { CDialogHook::ClearHandler(); }
    std::vector<std::string> seen;
};

struct StRun {
    Raised raised;
    std::string out, err;
};

StRun Save(StSessionDocs& saved, const std::string& file, const std::string& extension, bool overwrite = false,
           const CValueMap& init = CValueMap()) {
    StRun r;
    std::unique_ptr<CPluginBase> saver = SessionSaverFor(saved, file, extension, overwrite, init);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CValueMap data;
    r.raised = Catch([&] { saver->GetData(data); });
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

struct StLoaded {
    std::vector<Loaded> docs;
    StRun run;
};

StLoaded LoadSession(const std::string& file, bool restore = false) {
    StLoaded r;
    std::unique_ptr<CPluginBase> loader = Create("SessionLoader");
    CValueMap init;
    if (restore) init.SetEntry(CValue_Key("restoremode"), new CValueBool(true));
    loader->Init(nullptr, init);
    if (!file.empty()) loader->UpdateParameters(Params(file, "filename"));
    CValueMap data;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.run.raised = Catch([&] { loader->GetData(data); });
    r.run.out = testing::internal::GetCapturedStdout();
    r.run.err = testing::internal::GetCapturedStderr();
    if (data.HasEntry(CValue_Path("output/documents/add"))) {
        CValueVector* v = data.Entry(CValue_Path("output/documents/add"), true)->Vector();
        for (std::size_t i = 0; i < v->Size(); ++i) {
            Loaded l;
            l.document.reset(UnwrapPointer<CValueMap>(v->Entry(CValue_Key(static_cast<int>(i)), true)));
            l.image = UnwrapPointer<CImage>(l.document->Entry(CValue_Key("content")));
            l.label = l.document->Entry(CValue_Key("label"))->String().Str();
            r.docs.push_back(std::move(l));
        }
    }
    return r;
}

std::unique_ptr<CValueMap> ReadXml(const std::string& path) {
    return std::unique_ptr<CValueMap>(
        static_cast<CValueMap*>(DeserializeFile(new CXmlSerializer2(false, false), path.c_str(), true)));
}

void WriteXml(const CValueMap& map, const std::string& path) {
    SerializeFile(new CXmlSerializer2(false, false), &map, path.c_str(), true);
}

// A 2-D 8-bit image, a 3-D 16-bit volume and a 3-D float volume, each with
// an attribute of its own.
void ThreeDocuments(StSessionDocs& saved) {
    saved.Add(Volume<std::uint8_t>(IMAGE_GREY_8, 9, 7, 0, [](auto x, auto y, auto) { return static_cast<std::uint8_t>(x * 20 + y); }),
              "slice.tif");
    saved.Add(Volume<std::uint16_t>(IMAGE_GREY_16, 5, 4, 3, [](auto x, auto y, auto z) { return static_cast<std::uint16_t>(x + 100 * y + 1000 * z); }),
              "head.pexa.gz");
    saved.Add(Volume<float>(IMAGE_GREY_F, 4, 3, 2, [](auto x, auto y, auto z) { return 0.5f * x - y + 3.25f * z; }), "cells.svif");
    for (std::size_t i = 0; i < saved.docs.size(); ++i) {
        CImage& image = saved.docs[i]->Image();
        image.Attributes().SetEntry(CValue_Key("probe"), new CValueString(("attribute " + std::to_string(i)).c_str()));
        CZarnHeaderTools::SetSpacing(image, 1e-6 * (i + 1), 2e-6, 3e-6);
    }
}

}  // namespace

TEST(Session, NamesOfTheSessionFolderAndItsFiles) {
    // The folder is the path up to the last '.', which must be the file
    // name's own, with a name before it.
    EXPECT_EQ(Session::Folder("/work/run1.xml", "t"), "/work/run1");
    EXPECT_EQ(Session::Folder("/x/my.data/session.xml", "t"), "/x/my.data/session");
    EXPECT_EQ(Session::Folder("/x/last.session.zarn", "t"), "/x/last.session");
    EXPECT_EQ(Session::Folder("run1.xml", "t"), "run1");
    const std::string noExtension = "' has no extension: its session folder is its path up to the '.' of the extension, so "
                                    "the file name itself must have one (as 'run1.xml', whose folder is 'run1').";
    const std::string noName = "' has no name before its extension, so no session folder can be formed beside it (as "
                               "'run1.xml', whose folder is 'run1').";
    for (const auto& [path, rule] : std::vector<std::pair<std::string, std::string>>{
             {"/x/session", noExtension}, {"/x/my.data/session", noExtension}, {"/x/a.b/", noExtension},
             {"session", noExtension}, {"/x/my.data/.xml", noName}, {"/x/a.b/..", noName}, {"/x/a.b/...", noName},
             {".xml", noName}}) {
        const Raised r = Catch([&] { Session::Folder(path, "SessionSaverPlugin"); });
        EXPECT_EQ(r.function, "SessionSaverPlugin") << path;
        EXPECT_EQ(r.what, "The session file name '" + path + rule) << path;
    }
    EXPECT_EQ(Session::Stem(0, "head.raw", "t"), "00-head");
    EXPECT_EQ(Session::Stem(1, "head", "t"), "01-head");
    EXPECT_EQ(Session::Stem(5, "a.b.c", "t"), "05-a");
    EXPECT_EQ(Session::Stem(123, "x", "t"), "123-x");
    for (const char* label : {"../x", "a/b", "..\\..\\x"})
        EXPECT_EQ(Catch([&] { Session::Stem(1, label, "t"); }).what, std::string("The label '") + label + "' would leave the session folder.");
    EXPECT_EQ(Catch([] { Session::Stem(1, std::string("a\0b", 3), "t"); }).what, "A label holding a zero character cannot name a file.");
    for (const char* name : {"", ".", "..", "../x.pexa", "a/b", "a\\b"}) EXPECT_FALSE(Session::IsPlainFileName(name)) << name;
    EXPECT_TRUE(Session::IsPlainFileName("00-head.pexa.gz.xml"));
    EXPECT_EQ(Session::FileName("03-cells", 2, ".pexa.gz"), "03-cells.g2.pexa.gz");
    EXPECT_EQ(Session::FileName("03-cells", 0, ".tif"), "03-cells.tif");
    // The saver's own names, which alone a save removes when no session
    // file names them.
    struct Split {
        const char* name;
        const char* stem;
        unsigned generation;
        const char* ending;
        bool attributes;
    };
    for (const Split& c : {Split{"00-head.pexa.gz", "00-head", 0, ".pexa.gz", false},
                           Split{"03-cells.g12.svif.gz.xml", "03-cells", 12, ".svif.gz", true},
                           Split{"123-.g1.tif", "123-", 1, ".tif", false}, Split{"07- a b.g3.svif", "07- a b", 3, ".svif", false}}) {
        const std::optional<Session::StFileNameParts> parts = Session::SplitFileName(c.name);
        ASSERT_TRUE(parts) << c.name;
        EXPECT_EQ(parts->stem, c.stem);
        EXPECT_EQ(parts->generation, c.generation);
        EXPECT_EQ(parts->ending, c.ending);
        EXPECT_EQ(parts->attributes, c.attributes);
    }
    for (const char* name : {"0-a.tif", "ab-a.tif", "00a.tif", "00-a.g0.tif", "00-a.g01.tif", "00-a.g1.png", "00-a.png",
                             "00-a.g1", "00-a.tif.bak", "../00-a.tif", "00-a", "00-a.xml", "00-a.g.tif", "notes.txt",
                             "00-a.g1.tif.xml.xml", ".tmpAbC123-00-a.g1.tif", "00-a.g1.tif.AbC123", "00-a.g99999999999.tif"})
        EXPECT_FALSE(Session::SplitFileName(name)) << name;
    EXPECT_TRUE(Session::IsSessionLoader("wigpak_files::PexaLoader"));
    EXPECT_TRUE(Session::IsSessionLoader("wigpak_files::SvifLoader"));
    EXPECT_FALSE(Session::IsSessionLoader("wigpak_files::SessionLoader"));
    EXPECT_FALSE(Session::IsSessionLoader("../evil::X"));
}

TEST(Session, ThreeDocumentsAreSavedAndReadBackWithTheirAttributes) {
    telvtest::TempDir dir;
    CAnswers boxes;
    StSessionDocs saved;
    ThreeDocuments(saved);
    saved.available.PushBack(new CValueString("not a document"));  // position 3: skipped
    const std::string file = dir.File("run1.xml");
    const StRun run = Save(saved, file, ".svif");
    ASSERT_EQ(run.raised.what, "") << run.err;
    EXPECT_NE(run.out.find("SessionSaverPlugin: Saving '" + file + "' ... ok\n"), std::string::npos) << run.out;
    EXPECT_TRUE(boxes.seen.empty());
    // With the extension ".svif" every volume goes to the svif saver; the
    // files of a save carry its generation.
    EXPECT_EQ(telvtest::NamesIn(dir.File("run1")),
              (std::vector<std::string>{"00-slice.g1.tif", "00-slice.g1.tif.xml", "01-head.g1.svif", "01-head.g1.svif.xml",
                                        "02-cells.g1.svif", "02-cells.g1.svif.xml"}));

    std::unique_ptr<CValueMap> session = ReadXml(file);
    EXPECT_EQ(std::string(session->Entry(CValue_Key("id"), true)->String().Str()), "ZARN:session");
    EXPECT_EQ(std::string(session->Entry(CValue_Key("version"), true)->String().Str()), "0.9");
    EXPECT_FALSE(session->HasEntry(CValue_Key(3)));
    const char* loaders[] = {"wigpak_files::PexaLoader", "wigpak_files::SvifLoader", "wigpak_files::SvifLoader"};
    const char* files[] = {"00-slice.g1.tif", "01-head.g1.svif", "02-cells.g1.svif"};
    for (int n = 0; n < 3; ++n) {
        const CValueMap& entry = *session->Entry(CValue_Key(n), true)->Map();
        EXPECT_EQ(std::string(entry.Entry(CValue_Key("loadplugin"), true)->String().Str()), loaders[n]);
        EXPECT_EQ(std::string(entry.Entry(CValue_Key("image file"), true)->String().Str()), files[n]);
        EXPECT_EQ(std::string(entry.Entry(CValue_Key("attributes file"), true)->String().Str()), std::string(files[n]) + ".xml");
        EXPECT_EQ(std::string(entry.Entry(CValue_Key("label"), true)->String().Str()), saved.docs[n]->Label());
    }

    StLoaded loaded = LoadSession(file);
    ASSERT_EQ(loaded.run.raised.what, "") << loaded.run.err;
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
    EXPECT_NE(loaded.run.out.find("SessionLoaderPlugin: Loading '" + file + "' ... ok\n"), std::string::npos);
    EXPECT_NE(loaded.run.out.find("loading " + dir.File("run1/02-cells.g1.svif") + " using wigpak_files::SvifLoader\n"),
              std::string::npos)
        << loaded.run.out;
    ASSERT_EQ(loaded.docs.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        const CImage& back = *loaded.docs[n].image;
        const CImage& original = saved.docs[n]->Image();
        EXPECT_EQ(loaded.docs[n].label, saved.docs[n]->Label());
        EXPECT_EQ(back.Size().Dim(), original.Size().Dim()) << n;
        EXPECT_TRUE(SameBytes(back, original)) << n;
        EXPECT_EQ(Attribute(back, "probe"), "attribute " + std::to_string(n));
        double sx = 0;
        CZarnHeaderTools::GetSpacing(back, sx);
        EXPECT_DOUBLE_EQ(sx, 1e-6 * (n + 1));
        EXPECT_TRUE(loaded.docs[n].document->Entry(CValue_Path("is_saved/image"), true)->Bool());
    }

    // Saving again: the first existing file is a collision; nothing written.
    const StRun again = Save(saved, file, ".svif");
    EXPECT_EQ(again.raised.what, "File collision: 00-slice");
    EXPECT_NE(again.err.find("SessionSaverPlugin: File collision: 00-slice\n"), std::string::npos) << again.err;
    EXPECT_NE(again.out.find("... failed\n"), std::string::npos);
    // With overwrite the session is replaced without a check, by files of
    // the next generation; the old ones go. Files that the saver did not
    // name so, or that no session names under a generation, stay, and so
    // does a file outside the folder that an edited session file names.
    for (const char* name : {"notes.txt", "07-user.tif", "00-slice.g1.png"}) telvtest::WriteFile(dir.File(std::string("run1/") + name), "mine");
    telvtest::WriteFile(dir.File("victim.tif"), "mine");
    {
        auto* hostile = new CValueMap();
        hostile->SetEntry(CValue_Key("label"), new CValueString("outside"));
        hostile->SetEntry(CValue_Key("image file"), new CValueString("../victim.tif"));
        std::unique_ptr<CValueMap> edited = ReadXml(file);
        edited->SetEntry(CValue_Key(7), hostile);
        WriteXml(*edited, file);
    }
    boxes.seen.clear();
    EXPECT_EQ(Save(saved, file, ".svif", true).raised.what, "");
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
    EXPECT_EQ(telvtest::NamesIn(dir.File("run1")),
              (std::vector<std::string>{"00-slice.g1.png", "00-slice.g2.tif", "00-slice.g2.tif.xml", "01-head.g2.svif",
                                        "01-head.g2.svif.xml", "02-cells.g2.svif", "02-cells.g2.svif.xml", "07-user.tif",
                                        "notes.txt"}));
    EXPECT_EQ(telvtest::ReadFile(dir.File("victim.tif")), "mine");
    // The next save takes the first generation again.
    ASSERT_EQ(Save(saved, file, ".svif", true).raised.what, "");
    EXPECT_TRUE(fs::exists(dir.File("run1/01-head.g1.svif.xml")));
    EXPECT_FALSE(fs::exists(dir.File("run1/01-head.g2.svif")));
    EXPECT_EQ(LoadSession(file).docs.size(), 3u);
}

// A session saved onto a full disk (a small file system filled up, or a
// file size limit): one "Save error" box names how many documents failed and
// the first reason, nothing escapes the saver (no std::bad_cast out of the
// XML writer), and the session saved before stays whole (its file and every
// file it names) with nothing of the failed save beside it. Then a session
// file that does not fit where its documents did.
TEST(Session, AFullDiskGivesOneBoxAndLeavesTheOldSessionWhole) {
    telvtest::SmallDisk disk;
    telvtest::TempDir dir;
    for (const bool tmpfs : {true, false}) {
        SCOPED_TRACE(tmpfs ? "full tmpfs" : "file size limit");
        if (tmpfs && !disk.Mounted()) {
            std::cout << "[ SKIPPED  ] full tmpfs: " << disk.Reason() << std::endl;
            continue;
        }
        const std::string folder = tmpfs ? disk.Path() : dir.Path();
        const std::string file = folder + "/s.xml";
        StSessionDocs old;
        ThreeDocuments(old);
        {
            CAnswers boxes;
            ASSERT_EQ(Save(old, file, ".svif").raised.what, "");
            ASSERT_TRUE(boxes.seen.empty()) << boxes.seen.front();
        }
        const std::string oldFile = telvtest::ReadFile(file);
        const std::vector<std::string> oldNames = telvtest::NamesIn(folder + "/s");
        const auto expectOldSession = [&] {
            EXPECT_TRUE(telvtest::ReadFile(file) == oldFile);
            EXPECT_EQ(telvtest::NamesIn(folder + "/s"), oldNames);
            EXPECT_EQ(telvtest::NamesIn(folder), (std::vector<std::string>{"s", "s.xml"}));
            CAnswers quiet;
            StLoaded back = LoadSession(file);
            ASSERT_EQ(back.docs.size(), 3u);
            for (int n = 0; n < 3; ++n) EXPECT_TRUE(SameBytes(*back.docs[n].image, old.docs[n]->Image())) << n;
            EXPECT_TRUE(quiet.seen.empty());
        };
        const auto saveFull = [&](StSessionDocs& saved, std::uint64_t limit) {
            StRun run;
            std::optional<telvtest::ScopedFileSizeLimit> scoped;
            if (tmpfs)
                disk.Fill(limit / 2);
            else
                scoped.emplace(limit);
            run = Save(saved, file, ".svif", true);
            scoped.reset();
            ClearStdStreams();
            disk.Unfill();
            return run;
        };

        // 40 volumes, each larger than what is left.
        StSessionDocs more;
        for (int i = 0; i < 40; ++i)
            more.Add(Volume<std::uint8_t>(IMAGE_GREY_8, 20, 20, 12,
                                          [i](auto x, auto y, auto z) { return static_cast<std::uint8_t>(x * 7 + y * 13 + z * 31 + i); }),
                     ("d" + std::to_string(i)).c_str());
        {
            CAnswers boxes;
            const StRun run = saveFull(more, 4000);
            EXPECT_EQ(run.raised.what, "") << run.raised.kind;
            ASSERT_EQ(boxes.seen.size(), 1u);
            const std::string first = "Save error|Failed to write 40 of 40 documents of " + file +
                                      " (each is named on the error stream), so the session was not saved. The first: "
                                      "Failed to write 00-d0.g1.svif : Could not save image '" + folder + "/s/00-d0.g1.svif' (";
            EXPECT_EQ(boxes.seen[0].substr(0, first.size()), first);
            // The system's reason.
            EXPECT_NE(boxes.seen[0].find(tmpfs ? "No space left on device" : "File too large"), std::string::npos)
                << boxes.seen[0];
            std::size_t lines = 0;
            for (std::size_t at = run.err.find("SessionSaverPlugin: Failed to write "); at != std::string::npos;
                 at = run.err.find("SessionSaverPlugin: Failed to write ", at + 1))
                ++lines;
            if (tmpfs) {
                EXPECT_EQ(lines, 40u);  // (the limit holds for the captured stream too)
            }
            EXPECT_NE(run.out.find("... failed\n"), std::string::npos);
            expectOldSession();
        }
        if (!tmpfs) {
            // Small documents that fit; a session file of 40 entries that
            // does not (on a tmpfs each file takes a page at least).
            StSessionDocs small;
            for (int i = 0; i < 40; ++i)
                small.Add(Volume<std::uint8_t>(IMAGE_GREY_8, 2, 2, 2, [](auto, auto, auto) { return std::uint8_t(1); }),
                          ("more" + std::to_string(i)).c_str());
            CAnswers boxes;
            const StRun run = saveFull(small, 4000);
            EXPECT_EQ(run.raised.what, "");
            ASSERT_EQ(boxes.seen.size(), 1u);
            EXPECT_EQ(boxes.seen[0], "Save error|Failed to write session file " + file + " : Failed to write session file '" + file + "'.");
            expectOldSession();
        }
    }
}

// What no file of a session can hold (a complex plane: TIFF files hold no
// complex pixels; a colour volume of 16-bit channels), and a label that
// would leave the folder, refuse the whole save with one box that names
// each, before anything is written: the session in place stays as it was.
// Complex volumes are stored (as PEXA files, also with the svif extension,
// whose files hold no complex pixels) and come back whole.
TEST(Session, ComplexVolumesComeBackWholeAndWhatNoSessionFileHoldsRefusesTheSave) {
    telvtest::TempDir dir;
    CAnswers boxes;
    StSessionDocs saved;
    ThreeDocuments(saved);
    auto* fft = new CImage(IMAGE_COMPLEX_F, CSize(4, 3, 2));
    float* p = reinterpret_cast<float*>(fft->Access().Ptr());
    for (int i = 0; i < 4 * 3 * 2 * 2; ++i) p[i] = 0.25f * static_cast<float>(i) - 3.0f;
    saved.Add(fft, "fft.pexa.gz");
    const std::string file = dir.File("s.xml");
    ASSERT_EQ(Save(saved, file, ".svif.gz").raised.what, "");
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
    std::unique_ptr<CValueMap> session = ReadXml(file);
    const CValueMap& entry = *session->Entry(CValue_Key(3), true)->Map();
    EXPECT_EQ(std::string(entry.Entry(CValue_Key("loadplugin"), true)->String().Str()), "wigpak_files::PexaLoader");
    EXPECT_EQ(std::string(entry.Entry(CValue_Key("image file"), true)->String().Str()), "03-fft.g1.pexa.gz");
    StLoaded loaded = LoadSession(file);
    ASSERT_EQ(loaded.docs.size(), 4u) << loaded.run.err;
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(loaded.docs[n].label, saved.docs[n]->Label());
        EXPECT_TRUE(SameBytes(*loaded.docs[n].image, saved.docs[n]->Image())) << n;
    }
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();

    const std::string before = telvtest::ReadFile(file);
    const std::vector<std::string> names = telvtest::NamesIn(dir.File("s"));
    saved.Add(new CImage(IMAGE_COMPLEX_F, CSize(3, 3)), "plane");
    saved.Add(new CImage(IMAGE_GREY_8, CSize(3, 3)), "../../escape");
    saved.Add(new CImage(IMAGE_RGB_16, CSize(3, 3, 3)), "colour");
    saved.Add(new CImage(IMAGE_GREY_D, CSize(3, 3)), "double");  // a TIFF file takes it, the loader refuses it
    const StRun run = Save(saved, file, ".svif.gz", true);
    EXPECT_EQ(run.raised.what, "");
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0], "Save error|Failed to write session file " + file +
                                 " : 4 of the documents cannot be stored in a session, so nothing was written:\n"
                                 "plane: a 2-D image of the pixel type IMAGE_COMPLEX_F, which a TIFF file cannot hold\n"
                                 "../../escape: The label '../../escape' would leave the session folder.\n"
                                 "colour: a volume of the pixel type IMAGE_RGB_16, which neither an svif nor a PEXA file can hold\n"
                                 "double: a 2-D image of the pixel type IMAGE_GREY_D, which the session loader cannot read "
                                 "back (Unsupported image type 'IMAGE_GREY_D'.)");
    EXPECT_NE(run.err.find("SessionSaverPlugin: cannot be stored: plane: "), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("... failed\n"), std::string::npos);
    EXPECT_TRUE(telvtest::ReadFile(file) == before);
    EXPECT_EQ(telvtest::NamesIn(dir.File("s")), names);
    EXPECT_FALSE(fs::exists(dir.File("escape.tif")));

    // More refusals than a box lists: ten, then a count.
    for (int i = 0; i < 12; ++i) saved.Add(new CImage(IMAGE_COMPLEX_F, CSize(2, 2)), ("p" + std::to_string(i)).c_str());
    boxes.seen.clear();
    Save(saved, file, ".svif.gz", true);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_NE(boxes.seen[0].find(" : 16 of the documents cannot be stored"), std::string::npos);
    EXPECT_NE(boxes.seen[0].find("\np5: a 2-D image"), std::string::npos);
    EXPECT_EQ(boxes.seen[0].find("\np6: "), std::string::npos);
    const std::string tail = "\nand 6 more (each is named on the error stream).";
    EXPECT_EQ(boxes.seen[0].substr(boxes.seen[0].size() - tail.size()), tail);
}

TEST(Session, ShutDownModeRecordsTheSessionAndRestoreModeOffersIt) {
    telvtest::TempDir dir;
    StSessionDocs saved;
    ThreeDocuments(saved);
    const std::string file = dir.File("last.session.xml");
    CRegistry& registry = CRegistry::Obj();
    {
        CAnswers boxes;
        CValueMap init;
        init.SetEntry(CValue_Key("shutdown"), new CValueBool(true));
        const StRun run = Save(saved, file, ".svif", false, init);
        ASSERT_EQ(run.raised.what, "");
        EXPECT_NE(run.err.find("SessionSaverPlugin: shutting ZARN down, activating session restoring for next ZARN start: '" +
                               file + "'.\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(std::string(registry.Entry(CValue_Path("main/savedsession"), true)->String().Str()), file);
        EXPECT_EQ(std::string(registry.Entry(CValue_Path("main/startupaction"), true)->String().Str()), "load_zarn_session");
    }
    {
        // Answer No: nothing loaded, the registry keeps the session.
        CAnswers no(QMessageBox::No);
        StLoaded loaded = LoadSession("", true);
        EXPECT_TRUE(loaded.docs.empty());
        ASSERT_EQ(no.seen.size(), 1u);
        EXPECT_EQ(no.seen[0], "Restoring ZARN session|Restore last ZARN session \n" + file);
        EXPECT_NE(loaded.run.err.find("SessionLoaderPlugin: Previous ZARN session detected: '" + file + "'."), std::string::npos);
        EXPECT_EQ(loaded.run.out.find("SessionLoaderPlugin: Loading"), std::string::npos);
        EXPECT_TRUE(registry.HasEntry(CValue_Path("main/savedsession")));
    }
    {
        CAnswers yes(QMessageBox::Yes);
        StLoaded loaded = LoadSession("", true);
        EXPECT_EQ(loaded.docs.size(), 3u) << loaded.run.err;
        EXPECT_FALSE(registry.HasEntry(CValue_Path("main/savedsession")));
        EXPECT_TRUE(registry.HasEntry(CValue_Path("main/startupaction")));
    }
    registry.RemoveEntry(CValue_Path("main/startupaction"));
    // A custom restoring action.
    CValueMap init;
    init.SetEntry(CValue_Key("shutdown"), new CValueBool(true));
    init.SetEntry(CValue_Key("sessionrestoringaction"), new CValueString("my_restore"));
    CAnswers boxes;
    ASSERT_EQ(Save(saved, dir.File("second.xml"), ".pexa.gz", false, init).raised.what, "");
    EXPECT_EQ(std::string(registry.Entry(CValue_Path("main/startupaction"), true)->String().Str()), "my_restore");
    registry.RemoveEntry(CValue_Path("main/startupaction"));
    registry.RemoveEntry(CValue_Path("main/savedsession"));
}

TEST(Session, AHostileSessionFileRunsNoOtherPlugInAndReadsNothingOutsideItsFolder) {
    telvtest::TempDir dir;
    CAnswers boxes;
    StSessionDocs saved;
    ThreeDocuments(saved);
    const std::string file = dir.File("good.xml");
    ASSERT_EQ(Save(saved, file, "").raised.what, "");
    // A file outside the folder that an entry tries to reach.
    fs::copy_file(dir.File("good/01-head.g1.pexa.gz"), dir.File("outside.pexa.gz"));

    std::unique_ptr<CValueMap> session = ReadXml(file);
    const auto entry = [&](int n) { return session->Entry(CValue_Key(n), true)->Map(); };
    auto add = [&](int n, const char* loader, const char* image, const char* attributes, const char* label) {
        auto* e = new CValueMap();
        if (loader) e->SetEntry(CValue_Key("loadplugin"), new CValueString(loader));
        if (image) e->SetEntry(CValue_Key("image file"), new CValueString(image));
        if (attributes) e->SetEntry(CValue_Key("attributes file"), new CValueString(attributes));
        if (label) e->SetEntry(CValue_Key("label"), new CValueString(label));
        session->SetEntry(CValue_Key(n), e);
    };
    add(3, "korviewer_testplugins::MakeImage", "01-head.g1.pexa.gz", nullptr, "other plug-in");
    add(4, "wigpak_files::SessionLoader", "01-head.g1.pexa.gz", nullptr, "the loader itself");
    add(5, "../../tmp/evil::X", "01-head.g1.pexa.gz", nullptr, "a library path");
    add(6, "wigpak_files::PexaLoader", "../outside.pexa.gz", nullptr, "image outside");
    add(7, "wigpak_files::PexaLoader", "01-head.g1.pexa.gz", "../../etc/passwd", "attributes outside");
    add(8, "wigpak_files::PexaLoader", nullptr, nullptr, "no image file");
    add(9, nullptr, "01-head.g1.pexa.gz", nullptr, "default loader");  // read with the PEXA loader
    add(10, "wigpak_files::PexaLoader", "01-head.g1.pexa.gz", "00-slice.g1.tif", "unreadable attributes");
    add(11, "wigpak_files::PexaLoader", "01-head.g1.pexa.gz", nullptr, nullptr);
    session->SetEntry(CValue_Key(12), new CValueString("no entry"));
    entry(0)->SetEntry(CValue_Key("label"), new CValueString("renamed by the session"));
    WriteXml(*session, file);

    StLoaded loaded = LoadSession(file);
    EXPECT_EQ(loaded.run.raised.what, "");
    std::vector<std::string> labels;
    for (const Loaded& l : loaded.docs) labels.push_back(l.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"renamed by the session", "head.pexa.gz", "cells.svif", "default loader"}));
    // Volumes saved without the svif extension are PEXA files.
    EXPECT_TRUE(fs::exists(dir.File("good/02-cells.g1.pexa.gz")));
    ASSERT_EQ(boxes.seen.size(), 9u);
    const std::string folder = dir.File("good/");
    EXPECT_EQ(boxes.seen[0], "Load error|Failed to load " + folder + "01-head.g1.pexa.gz : The loader 'korviewer_testplugins::MakeImage' may not be named by a session.");
    EXPECT_EQ(boxes.seen[1], "Load error|Failed to load " + folder + "01-head.g1.pexa.gz : The loader 'wigpak_files::SessionLoader' may not be named by a session.");
    EXPECT_EQ(boxes.seen[2], "Load error|Failed to load " + folder + "01-head.g1.pexa.gz : The loader '../../tmp/evil::X' may not be named by a session.");
    EXPECT_EQ(boxes.seen[3], "Load error|Failed to load " + folder + "../outside.pexa.gz : A stored file name leaves the session folder.");
    EXPECT_EQ(boxes.seen[4], "Load error|Failed to load " + folder + "01-head.g1.pexa.gz : A stored file name leaves the session folder.");
    EXPECT_EQ(boxes.seen[5], "Load error|Failed to load " + folder + " : The document entry has no image file.");
    EXPECT_EQ(boxes.seen[6].substr(0, 26 + folder.size() + 20), "Load error|Failed to load " + folder + "01-head.g1.pexa.gz :");
    EXPECT_EQ(boxes.seen[7], "Load error|Failed to load " + folder + " : The document entry has no label.");
    EXPECT_EQ(boxes.seen[8], "Load error|Failed to load " + folder + " : The session entry is no document entry.");
    EXPECT_NE(loaded.run.err.find("SessionLoaderPlugin: Failed to load "), std::string::npos);
    // Nothing of the refused entries was read.
    EXPECT_EQ(loaded.run.out.find("outside"), std::string::npos) << loaded.run.out;
    EXPECT_EQ(loaded.run.out.find("MakeImage"), std::string::npos);
}

// A session with refused entries opens what it can with a bounded number of
// boxes: one each for the first ten refusals, then, only when there are more,
// one that counts the rest. Every refusal is still on the error stream.
// Counts on both sides of ten and far beyond.
TEST(Session, RefusedEntriesShowAtMostTenBoxesAndOneCountOfTheRest) {
    for (const int refused : {9, 10, 11, 2000}) {
        SCOPED_TRACE(refused);
        telvtest::TempDir dir;
        CAnswers boxes;
        StSessionDocs saved;
        ThreeDocuments(saved);
        const std::string file = dir.File("broken.xml");
        ASSERT_EQ(Save(saved, file, "").raised.what, "");
        std::unique_ptr<CValueMap> session = ReadXml(file);
        // A good entry behind the refused ones (in the number and the text
        // order of the keys alike) is still opened.
        std::unique_ptr<CValue> behind(session->Entry(CValue_Key(0), true)->Clone(CValue::TF_NONE));
        behind->Map()->SetEntry(CValue_Key("label"), new CValueString("behind the refused"));
        session->SetEntry(CValue_Key(2999), behind.release());
        for (int n = 3; n < 3 + refused; ++n) session->SetEntry(CValue_Key(n), new CValueString("no entry"));
        WriteXml(*session, file);
        boxes.seen.clear();

        StLoaded loaded = LoadSession(file);
        EXPECT_EQ(loaded.run.raised.what, "");
        std::vector<std::string> labels;
        for (const Loaded& l : loaded.docs) labels.push_back(l.label);
        EXPECT_EQ(labels, (std::vector<std::string>{"slice.tif", "head.pexa.gz", "cells.svif", "behind the refused"}));
        const std::size_t shown = static_cast<std::size_t>(std::min(refused, 10));
        const std::string folder = dir.File("broken/");
        std::vector<std::string> want(shown, "Load error|Failed to load " + folder + " : The session entry is no document entry.");
        if (refused > 10)
            want.push_back("Load error|Failed to load " + std::to_string(refused - 10) + " more entries of " + file +
                           " (each is named on the error stream).");
        EXPECT_EQ(boxes.seen, want);
        std::size_t lines = 0;
        for (std::size_t at = loaded.run.err.find("SessionLoaderPlugin: Failed to load "); at != std::string::npos;
             at = loaded.run.err.find("SessionLoaderPlugin: Failed to load ", at + 1))
            ++lines;
        EXPECT_EQ(lines, static_cast<std::size_t>(refused));
    }
}

// A session file renamed (or moved) without its folder looks for its images
// in the folder named after its new name: one box says so, naming that
// folder and whether it is missing or holds none of the images, after the
// refusal of the first image; the load is "failed", not "ok", as no document
// came in. With its folder renamed to match, the session opens whole.
TEST(Session, ARenamedSessionSaysWhichFolderItLooksFor) {
    struct Case {
        const char* what;
        bool folderThere;
        const char* cause;
    } cases[] = {{"no folder of the new name", false, "does not exist"},
                 {"a folder of the new name without the images", true, "holds none of them"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        telvtest::TempDir dir;
        CAnswers boxes;
        StSessionDocs saved;
        ThreeDocuments(saved);
        ASSERT_EQ(Save(saved, dir.File("proj.xml"), ".svif.gz").raised.what, "");
        fs::rename(dir.File("proj.xml"), dir.File("renamed.xml"));
        if (c.folderThere) {
            fs::create_directories(dir.File("renamed"));
            telvtest::WriteFile(dir.File("renamed/notes.txt"), "notes");
        }
        boxes.seen.clear();
        const std::string file = dir.File("renamed.xml");
        StLoaded loaded = LoadSession(file);
        EXPECT_EQ(loaded.run.raised.what, "");
        EXPECT_TRUE(loaded.docs.empty());
        ASSERT_EQ(boxes.seen.size(), 1u) << boxes.seen.back();
        const std::string head = "Load error|Failed to load " + dir.File("renamed/00-slice.g1.tif") + " : ";
        EXPECT_EQ(boxes.seen[0].substr(0, head.size()), head) << boxes.seen[0];
        const std::string cause = std::string("(the folder 'renamed' beside the session file, where its images are looked "
                                              "for, ") + c.cause + "; none of the 3 images of " + file + " was loaded)";
        EXPECT_EQ(boxes.seen[0].substr(boxes.seen[0].size() - std::min(cause.size(), boxes.seen[0].size())), cause)
            << boxes.seen[0];
        EXPECT_NE(loaded.run.out.find("SessionLoaderPlugin: Loading '" + file + "' ... failed\n"), std::string::npos)
            << loaded.run.out;
        EXPECT_EQ(loaded.run.out.find("... ok"), std::string::npos) << loaded.run.out;
        // Every refusal is still on the error stream.
        EXPECT_NE(loaded.run.err.find(dir.File("renamed/02-cells.g1.svif.gz")), std::string::npos) << loaded.run.err;

        fs::remove_all(dir.File("renamed"));
        fs::rename(dir.File("proj"), dir.File("renamed"));
        boxes.seen.clear();
        loaded = LoadSession(file);
        EXPECT_EQ(loaded.docs.size(), 3u);
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
        EXPECT_NE(loaded.run.out.find("SessionLoaderPlugin: Loading '" + file + "' ... ok\n"), std::string::npos);
    }
}

TEST(Session, SessionFilesOfAnotherKindOrMissingAreRefused) {
    telvtest::TempDir dir;
    CAnswers boxes;
    CValueMap other;
    other.SetEntry(CValue_Key("id"), new CValueString("image:attributes"));
    other.SetEntry(CValue_Key("version"), new CValueString("1.0"));
    WriteXml(other, dir.File("other.xml"));
    StLoaded loaded = LoadSession(dir.File("other.xml"));
    EXPECT_TRUE(loaded.docs.empty());
    EXPECT_EQ(boxes.seen.size(), 1u);
    EXPECT_NE(loaded.run.out.find("SessionLoaderPlugin: Loading '" + dir.File("other.xml") + "' ... failed\n"), std::string::npos);

    StLoaded missing = LoadSession(dir.File("missing.xml"));
    EXPECT_FALSE(missing.run.raised.what.empty());
    EXPECT_NE(missing.run.out.find("... failed\n"), std::string::npos);
    EXPECT_EQ(LoadSession(dir.File("nodot")).run.raised.function, "SessionLoaderPlugin");

    // The saver: without documents it refuses in TestParameters.
    std::unique_ptr<CPluginBase> saver = Create("SessionSaver");
    CValueMap none;
    EXPECT_FALSE(saver->TestParameters(none));
    none.SetEntry(CValue_Path("input/documents/available"), new CValueVector());
    EXPECT_FALSE(saver->TestParameters(none));
    CValueMap setup;
    saver->GetPluginSetup(setup);
    EXPECT_EQ(std::string(setup.Entry(CValue_Key("Version"), true)->String().Str()), "version 1.0.0");
    // A folder that cannot be made: "failed", no message box.
    StSessionDocs saved;
    ThreeDocuments(saved);
    const StRun run = Save(saved, dir.File("no/such/folder/s.xml"), ".svif");
    EXPECT_EQ(run.raised.what, "");
    EXPECT_NE(run.out.find("... failed\n"), std::string::npos);
    EXPECT_EQ(boxes.seen.size(), 1u);
}

// A session file larger than the memory (sparse: no room on the disk) ends
// the load with the file helper's reading error, as an unreadable file does,
// instead of an allocation failure that ended the workbench.
TEST(Session, ASessionFileBeyondTheMemoryEndsTheLoadWithTheReadingError) {
    telvtest::TempDir dir;
    CAnswers boxes;
    const std::string file = dir.File("huge.xml");
    telvtest::MakeSparseFile(file, telvtest::SizeBeyondMemory(), "<config>");
    const StLoaded loaded = LoadSession(file);
    EXPECT_EQ(loaded.run.raised.kind, "CException");
    // With the cause: the file is larger than the memory available (so many bytes).
    const std::string refused = "Reading from file '" + file + "' failed! (the file is larger than the memory available: ";
    EXPECT_EQ(loaded.run.raised.what.substr(0, refused.size()), refused);
    EXPECT_GT(loaded.run.raised.what.size(), refused.size() + 7);
    EXPECT_EQ(loaded.run.raised.what.substr(loaded.run.raised.what.size() - std::min<std::size_t>(loaded.run.raised.what.size(), 7)), " bytes)");
    EXPECT_TRUE(loaded.docs.empty());
    EXPECT_NE(loaded.run.out.find("... failed\n"), std::string::npos);
}

TEST(Session, TheFileDialogsOfTheSessionToolsAndOfTheVgiLoader) {
    telvtest::TempDir dir;
    const std::string existing = dir.File("s.xml");
    std::ofstream(existing) << "x";
    CChooser chooser({QStringList{QString::fromStdString(dir.File("new.xml"))}, QStringList{QString::fromStdString(existing)},
                      QStringList{QString::fromStdString(existing)}, QStringList{}});
    CValueMap saving, loading, vgi, cancelled;
    Create("SessionSaverDlg")->GetData(saving);
    Create("SessionLoaderDlg")->GetData(loading);
    Create("VgiLoaderDlg")->GetData(vgi);
    Create("SessionLoaderDlg")->GetData(cancelled);
    ASSERT_EQ(chooser.requests.size(), 4u);
    EXPECT_EQ(chooser.requests[0].kind, CFileDialog::StRequest::SAVE);
    EXPECT_EQ(chooser.requests[0].filter.toStdString(), "ZARN session (*.xml)");
    EXPECT_EQ(chooser.requests[1].filter.toStdString(), "ZARN session (*.xml)");
    EXPECT_EQ(chooser.requests[2].filter.toStdString(), "VGI file (*.vgi *.VGI)");
    EXPECT_EQ(std::string(saving.Entry(CValue_Path("parameters/filename"), true)->String().Str()), dir.File("new.xml"));
    EXPECT_EQ(std::string(loading.Entry(CValue_Path("parameters/filename"), true)->String().Str()), existing);
    EXPECT_EQ(std::string(vgi.Entry(CValue_Path("parameters/filepath"), true)->String().Str()), existing);
    EXPECT_FALSE(cancelled.HasEntry(CValue_Key("parameters")));
}

TEST(Session, TheCollisionNamesItsPlaceInTheSaver) {
    telvtest::TempDir dir;
    CAnswers boxes;
    StSessionDocs saved;
    ThreeDocuments(saved);
    ASSERT_EQ(Save(saved, dir.File("c.xml"), "").raised.what, "");
    std::unique_ptr<CPluginBase> saver = Create("SessionSaver");
    CValueMap context;
    context.SetEntry(CValue_Path("input/documents/available"), saved.available.Clone(CValue::TF_NONE));
    saver->UpdateParameters(context);
    saver->UpdateParameters(Params(dir.File("c.xml"), "filename"));
    CValueMap data;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string what, function, file;
    try {
        saver->GetData(data);
    } catch (CException& e) {
        what = e.what();
        function = e.Entry(CValue_Key("Function"))->String().Str();
        file = e.Entry(CValue_Key("File"))->String().Str();
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(what, "File collision: 00-slice");
    EXPECT_EQ(function, "CSessionSaverPlugin::GetData");
    EXPECT_NE(file.find("wigpak_files/src/Plugins/SessionSaverPlugin.cpp"), std::string::npos) << file;
}

namespace {

// The mark of the session file a save wrote a file for ("" when none).
std::string WrittenFor(const std::string& path) {
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), "user.telv.session-file", value, sizeof value);
    return n > 0 ? std::string(value, static_cast<std::size_t>(n)) : std::string();
}

// The files under a folder, by path inside it, with their bytes and the
// mark of the session file they were written for.
using Snapshot = std::map<std::string, std::pair<std::string, std::string>>;

Snapshot TakeSnapshot(const std::string& root) {
    Snapshot files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).string()] = {telvtest::ReadFile(e.path().string()),
                                                            WrittenFor(e.path().string())};
    return files;
}

// Which of the sets the session holds (its index), or -1: a mix, a document
// missing or more than were saved.
int WhichSet(const StLoaded& loaded, const std::vector<StSessionDocs*>& sets) {
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const StSessionDocs& set = *sets[i];
        bool same = loaded.docs.size() == set.docs.size();
        for (std::size_t n = 0; same && n < set.docs.size(); ++n)
            same = loaded.docs[n].label == set.docs[n]->Label() && SameBytes(*loaded.docs[n].image, set.docs[n]->Image()) &&
                   Attribute(*loaded.docs[n].image, "probe") == Attribute(set.docs[n]->Image(), "probe");
        if (same) return static_cast<int>(i);
    }
    return -1;
}

// Five or six documents of every kind a session stores (a plane in a TIFF
// file, volumes in svif files, a complex volume in a PEXA file), the sets
// told apart by their extents, values and attributes.
void MixedDocuments(StSessionDocs& saved, int variant, int count) {
    const std::int64_t e = variant;
    const auto v = [variant](std::int64_t x, std::int64_t y, std::int64_t z) { return x + 3 * y + 7 * z + 50 * variant; };
    saved.Add(Volume<std::uint8_t>(IMAGE_GREY_8, 5 + e, 4, 0, [&](auto x, auto y, auto z) { return static_cast<std::uint8_t>(v(x, y, z)); }), "plane.tif");
    saved.Add(Volume<std::uint16_t>(IMAGE_GREY_16, 4, 3 + e, 2, [&](auto x, auto y, auto z) { return static_cast<std::uint16_t>(1000 + v(x, y, z)); }), "head");
    saved.Add(Volume<float>(IMAGE_GREY_F, 3, 3, 2 + e, [&](auto x, auto y, auto z) { return 0.5f * static_cast<float>(v(x, y, z)); }), "cells.svif");
    auto* fft = new CImage(IMAGE_COMPLEX_F, CSize(2 + e, 2, 2));
    float* p = reinterpret_cast<float*>(fft->Access().Ptr());
    for (std::int64_t i = 0; i < (2 + e) * 2 * 2 * 2; ++i) p[i] = static_cast<float>(i * (variant + 1)) - 1.5f;
    saved.Add(fft, "fft");
    saved.Add(Volume<std::uint16_t>(IMAGE_GREY_16, 3 + e, 2, 0, [&](auto x, auto y, auto z) { return static_cast<std::uint16_t>(v(x, y, z)); }), "wide");
    if (count > 5)
        saved.Add(Volume<std::uint8_t>(IMAGE_GREY_8, 2, 2, 2, [&](auto x, auto y, auto z) { return static_cast<std::uint8_t>(v(x, y, z)); }), "extra");
    for (std::size_t i = 0; i < saved.docs.size(); ++i)
        saved.docs[i]->Image().Attributes().SetEntry(CValue_Key("probe"),
                                                     new CValueString(("set " + std::to_string(variant) + " doc " + std::to_string(i)).c_str()));
}

// The save of a child of the kill tests, its output thrown away (a killed
// child hands nothing back).
void SaveInChild(StSessionDocs& saved, const std::string& file, bool overwrite) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::unique_ptr<CPluginBase> saver = SessionSaverFor(saved, file, ".svif.gz", overwrite);
    CValueMap data;
    saver->GetData(data);
}

}  // namespace

// A save over an older session killed (SIGKILL) before each of its writes
// and renames in turn: the loader reads back the old session or the new one,
// every document's pixels and attributes as they were saved, never a mix
// and no document missing. Then a save after the killed one: it is not
// confused by what the killed one left (no collision), and the folder holds
// what its session file names and nothing else. The old session has a
// document more than the new one.
TEST(Session, ASaveKilledAtAnyWriteOrRenameLeavesTheOldSessionOrTheNewOne) {
    telvtest::TempDir dir;
    CAnswers boxes;
    StSessionDocs older, newer;
    MixedDocuments(older, 0, 6);
    MixedDocuments(newer, 1, 5);
    const std::string root = dir.File("work");
    const std::string file = root + "/s.xml";
    fs::create_directories(root);
    ASSERT_EQ(Save(older, file, ".svif.gz").raised.what, "");
    ASSERT_EQ(WhichSet(LoadSession(file), {&older}), 0);

    const telvtest::StChangeRun whole = telvtest::RunAndKillAtChange([&] { SaveInChild(newer, file, true); }, 0, root);
    if (!whole.traced) GTEST_SKIP() << whole.reason;
    ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.status;
    ASSERT_EQ(WhichSet(LoadSession(file), {&older, &newer}), 1);
    ASSERT_GT(whole.changes, 20u);

    int seen[2] = {0, 0};
    for (std::uint64_t at = 1; at <= whole.changes; ++at) {
        SCOPED_TRACE("killed before change " + std::to_string(at) + " of " + std::to_string(whole.changes));
        // The old session as a save writes it (a copy of its files would
        // be files the user put there, which no save takes).
        fs::remove_all(root);
        fs::create_directories(root);
        ASSERT_EQ(Save(older, file, ".svif.gz").raised.what, "");
        const telvtest::StChangeRun run = telvtest::RunAndKillAtChange([&] { SaveInChild(newer, file, true); }, at, root);
        ASSERT_TRUE(telvtest::KilledBySigkill(run.status)) << run.status;
        boxes.seen.clear();
        const int set = WhichSet(LoadSession(file), {&older, &newer});
        ASSERT_NE(set, -1) << "a mix of the sessions";
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
        ++seen[set];
        // The next save over what the killed one left.
        const StRun again = Save(older, file, ".svif.gz", true);
        ASSERT_EQ(again.raised.what, "") << again.err;
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
        EXPECT_EQ(WhichSet(LoadSession(file), {&older}), 0);
        EXPECT_EQ(telvtest::NamesIn(root + "/s"), SessionFileNames(file)) << "what the killed save left is gone";
    }
    // Kills before the session file was replaced and after it.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);

    // A first save killed after its first files: the save after it, which
    // checks for collisions, takes what it left for no session's files.
    fs::remove_all(root);
    fs::create_directories(root);
    const telvtest::StChangeRun first = telvtest::RunAndKillAtChange([&] { SaveInChild(newer, file, false); }, 8, root);
    ASSERT_TRUE(telvtest::KilledBySigkill(first.status)) << first.status;
    ASSERT_FALSE(fs::exists(file));
    ASSERT_FALSE(telvtest::NamesIn(root + "/s").empty());
    const StRun after = Save(newer, file, ".svif.gz");
    EXPECT_EQ(after.raised.what, "") << after.err;
    EXPECT_EQ(WhichSet(LoadSession(file), {&newer}), 0);
    EXPECT_EQ(telvtest::NamesIn(root + "/s"), SessionFileNames(file));
}

namespace {

// Whether every file of the snapshot is still there, byte for byte.
void ExpectStillThere(const std::string& root, const Snapshot& files) {
    for (const auto& [name, file] : files) {
        ASSERT_TRUE(fs::exists(root + "/" + name)) << name << " was removed";
        EXPECT_TRUE(telvtest::ReadFile(root + "/" + name) == file.first) << name << " was changed";
    }
}

}  // namespace

// Session files that share a folder ("x.xml", "x.zarn" and a copy "x.old"
// all have the folder "x"): a save of one removes only what the session file
// it replaces named, never a file that another of them names, and each of
// the others opens whole afterwards.
TEST(Session, ASaveLeavesTheFilesOfTheOtherSessionsOfItsFolder) {
    telvtest::TempDir dir;
    CAnswers boxes;
    StSessionDocs sets[5];
    for (int i = 0; i < 5; ++i) MixedDocuments(sets[i], i, i % 2 == 0 ? 6 : 5);
    const std::string xml = dir.File("x.xml"), zarn = dir.File("x.zarn"), old = dir.File("x.old");
    ASSERT_EQ(Save(sets[0], xml, ".svif.gz").raised.what, "");
    ASSERT_EQ(Save(sets[1], zarn, ".svif.gz").raised.what, "");
    ASSERT_EQ(WhichSet(LoadSession(xml), {&sets[0]}), 0);
    ASSERT_EQ(WhichSet(LoadSession(zarn), {&sets[1]}), 0);
    const auto filesOf = [&](const std::string& file) {
        Snapshot files;
        const Snapshot all = TakeSnapshot(dir.File("x"));
        for (const std::string& name : SessionFileNames(file)) files.emplace(name, all.at(name));
        return files;
    };

    // x.zarn replaced: every file of x.xml stays.
    Snapshot ofXml = filesOf(xml);
    ASSERT_EQ(ofXml.size(), 12u);
    const std::vector<std::string> zarnBefore = SessionFileNames(zarn);
    ASSERT_EQ(Save(sets[2], zarn, ".svif.gz", true).raised.what, "");
    ExpectStillThere(dir.File("x"), ofXml);
    EXPECT_EQ(WhichSet(LoadSession(xml), {&sets[0]}), 0);
    EXPECT_EQ(WhichSet(LoadSession(zarn), {&sets[2]}), 0);
    // What only the replaced x.zarn named is gone.
    for (const std::string& name : zarnBefore) EXPECT_FALSE(fs::exists(dir.File("x/" + name))) << name;

    // x.xml replaced: every file of x.zarn stays.
    const Snapshot ofZarn = filesOf(zarn);
    ASSERT_EQ(Save(sets[3], xml, ".svif.gz", true).raised.what, "");
    ExpectStillThere(dir.File("x"), ofZarn);
    EXPECT_EQ(WhichSet(LoadSession(zarn), {&sets[2]}), 0);
    EXPECT_EQ(WhichSet(LoadSession(xml), {&sets[3]}), 0);

    // A copy of x.xml names the same files as x.xml: replacing x.xml leaves
    // them to the copy.
    fs::copy_file(xml, old);
    ofXml = filesOf(xml);
    ASSERT_EQ(Save(sets[4], xml, ".svif.gz", true).raised.what, "");
    ExpectStillThere(dir.File("x"), ofXml);
    ExpectStillThere(dir.File("x"), ofZarn);
    EXPECT_EQ(WhichSet(LoadSession(old), {&sets[3]}), 0);
    EXPECT_EQ(WhichSet(LoadSession(zarn), {&sets[2]}), 0);
    EXPECT_EQ(WhichSet(LoadSession(xml), {&sets[4]}), 0);
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
}

// A session named without an extension inside a dotted folder
// ("my.data/session") is refused by the saver and the save dialog, naming
// the rule, and writes nothing, also not into "my" beside "my.data" where a
// file is named like a session's image. With an extension its folder is its
// own, inside "my.data".
TEST(Session, ANameWithoutAnExtensionInADottedFolderIsRefused) {
    telvtest::TempDir dir;
    CAnswers boxes;
    StSessionDocs saved;
    ThreeDocuments(saved);
    fs::create_directories(dir.File("my.data"));
    fs::create_directories(dir.File("my"));
    telvtest::WriteFile(dir.File("my/00-vol0.g1.pexa.gz"), "mine");
    telvtest::WriteFile(dir.File("my/00-slice.g1.tif"), "mine too");
    const Snapshot before = TakeSnapshot(dir.Path());
    const std::string rule = "' has no extension: its session folder is its path up to the '.' of the extension, so "
                             "the file name itself must have one (as 'run1.xml', whose folder is 'run1').";
    for (const bool overwrite : {false, true}) {
        const StRun run = Save(saved, dir.File("my.data/session"), "", overwrite);
        EXPECT_EQ(run.raised.function, "SessionSaverPlugin");
        EXPECT_EQ(run.raised.what, "The session file name '" + dir.File("my.data/session") + rule);
        EXPECT_NE(run.out.find("... failed\n"), std::string::npos);
        EXPECT_EQ(TakeSnapshot(dir.Path()), before);
        EXPECT_EQ(telvtest::NamesIn(dir.Path()), (std::vector<std::string>{"my", "my.data"}));
    }
    // The save dialog refuses such names (one whose extension is all of it
    // comes through its extension check) with the rule, and hands on none.
    {
        CChooser chooser({QStringList{QString::fromStdString(dir.File("my.data/.xml"))},
                          QStringList{QString::fromStdString(dir.File("my.data/session.xml"))}});
        CValueMap refused, taken;
        testing::internal::CaptureStderr();
        Create("SessionSaverDlg")->GetData(refused);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(refused.HasEntry(CValue_Key("parameters")));
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0], "Save error|The session file name '" + dir.File("my.data/.xml") +
                                     "' has no name before its extension, so no session folder can be formed beside it "
                                     "(as 'run1.xml', whose folder is 'run1').");
        EXPECT_NE(err.find("SessionSaverPlugin: The session file name '"), std::string::npos) << err;
        boxes.seen.clear();
        Create("SessionSaverDlg")->GetData(taken);
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
        EXPECT_EQ(std::string(taken.Entry(CValue_Path("parameters/filename"), true)->String().Str()),
                  dir.File("my.data/session.xml"));
    }
    ASSERT_EQ(Save(saved, dir.File("my.data/session.xml"), "").raised.what, "");
    ExpectStillThere(dir.Path(), before);
    EXPECT_EQ(telvtest::NamesIn(dir.File("my")), (std::vector<std::string>{"00-slice.g1.tif", "00-vol0.g1.pexa.gz"}));
    EXPECT_EQ(telvtest::NamesIn(dir.File("my.data/session")).size(), 6u);
    EXPECT_EQ(LoadSession(dir.File("my.data/session.xml")).docs.size(), 3u);
}

// A session folder that holds files of no session, named as the saver names
// its files (under generations, with and without their image or attributes
// file) and otherwise: saves over saves leave each byte for byte, and a
// generation counts as taken when any file of its names is there, an
// attributes file alone included.
TEST(Session, FilesOfNoSessionInTheFolderStayAndTakeTheirGeneration) {
    struct Case {
        const char* what;
        std::vector<const char*> planted;
        const char* generation;  // of the first save
    };
    const Case cases[] = {
        {"an attributes file alone", {"01-head.g1.svif.gz.xml"}, ".g2."},
        {"attributes files of two generations", {"00-plane.g1.tif.xml", "04-wide.g2.tif.xml"}, ".g3."},
        {"files of every kind",
         {"00-plane.g1.tif", "00-plane.g1.tif.xml", "01-head.g2.svif.gz", "03-fft.g3.pexa.gz.xml", "00-plane.tif",
          "01-head.svif.gz.xml", "02-cells.g9.svif.gz", "notes.txt", "00-plane.g1.png", "07-user.g1.tif"},
         ".g4."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        telvtest::TempDir dir;
        CAnswers boxes;
        fs::create_directories(dir.File("s"));
        for (const char* name : c.planted) telvtest::WriteFile(dir.File(std::string("s/") + name), std::string("of no session: ") + name);
        const Snapshot planted = TakeSnapshot(dir.File("s"));
        StSessionDocs sets[3];
        for (int i = 0; i < 3; ++i) MixedDocuments(sets[i], i, 6 - i % 2);
        const std::string file = dir.File("s.xml");
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("save " + std::to_string(i));
            const StRun run = Save(sets[i], file, ".svif.gz", true);
            ASSERT_EQ(run.raised.what, "") << run.err;
            ExpectStillThere(dir.File("s"), planted);
            EXPECT_EQ(WhichSet(LoadSession(file), {&sets[i]}), 0);
            const std::vector<std::string> named = SessionFileNames(file);
            if (i == 0) {
                for (const std::string& name : named) EXPECT_NE(name.find(c.generation), std::string::npos) << name;
            }
            // The folder holds what the session names and the planted files.
            std::vector<std::string> want = named;
            for (const auto& [name, file] : planted) want.push_back(name);
            std::sort(want.begin(), want.end());
            EXPECT_EQ(telvtest::NamesIn(dir.File("s")), want);
        }
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
    }
}

// Session files that share a folder mark what they write each with their own
// name: what a save of one left that no session file names (as a killed save
// leaves it; here the session file is moved away after its save) is not taken
// by a save of another for its own, whichever of the two names is the longer
// or begins the other. A save of the session file it was written for removes
// it, where the file system keeps the marks.
TEST(Session, WhatASaveLeftForOneSessionFileIsNotTakenByAnotherOfItsFolder) {
    struct Pair {
        const char* left;   // the session file whose save left the files
        const char* saved;  // the session file saved after it
    } pairs[] = {{"x.xml", "x.zarn"}, {"x.xml", "x.xm"}, {"x.xm", "x.xml"}, {"x.zarn", "x.z"}};
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(std::string(pair.left) + " then " + pair.saved);
        telvtest::TempDir dir;
        CAnswers boxes;
        StSessionDocs left, saved;
        ThreeDocuments(left);
        ThreeDocuments(saved);
        fs::create_directories(dir.File("elsewhere"));
        const std::string leftFile = dir.File(pair.left);
        ASSERT_EQ(Save(left, leftFile, ".svif.gz").raised.what, "");
        const std::vector<std::string> leftNames = SessionFileNames(leftFile);
        ASSERT_EQ(leftNames.size(), 6u);
        fs::rename(leftFile, dir.File(std::string("elsewhere/") + pair.left));
        const Snapshot stray = TakeSnapshot(dir.File("x"));
        ASSERT_EQ(stray.size(), 6u);

        for (const bool overwrite : {false, true}) {
            const StRun run = Save(saved, dir.File(pair.saved), ".svif.gz", overwrite);
            ASSERT_EQ(run.raised.what, "") << run.err;
            ExpectStillThere(dir.File("x"), stray);
            EXPECT_EQ(LoadSession(dir.File(pair.saved)).docs.size(), 3u);
        }
        // The stray files were left for the moved session file: a session
        // file of that name moved back opens them whole.
        fs::copy_file(dir.File(std::string("elsewhere/") + pair.left), leftFile);
        EXPECT_EQ(LoadSession(leftFile).docs.size(), 3u);
        fs::remove(leftFile);

        // (Where the file system keeps marks, the files carry one.)
        if (WrittenFor(dir.File("x/" + leftNames[0])).empty()) {
            std::cout << "the file system keeps no marks: the removal by their own session file is not checked"
                      << std::endl;
            continue;
        }
        ASSERT_EQ(Save(left, leftFile, ".svif.gz").raised.what, "");
        for (const std::string& name : leftNames) EXPECT_FALSE(fs::exists(dir.File("x/" + name))) << name;
        std::vector<std::string> want = SessionFileNames(leftFile), other = SessionFileNames(dir.File(pair.saved));
        want.insert(want.end(), other.begin(), other.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(telvtest::NamesIn(dir.File("x")), want);
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
    }
}

namespace {
// The session folder "s" moved to `elsewhere` and a symbolic link left in its
// place, as the user does to move a project to another disk.
void MoveFolderAndLink(const std::string& folder, const std::string& elsewhere) {
    // (Across disks a copy, which keeps no extended attributes.)
    std::error_code moved;
    fs::rename(folder, elsewhere, moved);
    if (moved) {
        fs::copy(folder, elsewhere, fs::copy_options::recursive);
        fs::remove_all(folder);
    }
    fs::create_directory_symlink(elsewhere, folder);
}
}  // namespace

// A session whose folder the user moved to another folder or disk, leaving a
// symbolic link in its place: it opens, and the next saves write through the
// link into the folder it leads to, take there what they replaced, and load
// back; the link stays a link. A link planted inside that folder under the
// name of a session file is not followed: the file it leads to stays.
TEST(Session, ASessionFolderThatIsALinkTheUserMadeSavesThroughIt) {
    telvtest::TempDir dir, other;
    telvtest::SmallDisk disk(4 << 20);
    std::vector<std::pair<std::string, std::string>> grounds = {{"another folder", other.File("moved")}};
    if (disk.Mounted()) grounds.emplace_back("another disk", disk.Path() + "/moved");
    else std::cout << "no tmpfs here (" << disk.Reason() << "): moved to another folder only" << std::endl;
    for (const auto& [what, elsewhere] : grounds) {
        SCOPED_TRACE(what);
        CAnswers boxes;
        StSessionDocs sets[3];
        ThreeDocuments(sets[0]);
        ThreeDocuments(sets[1]);
        sets[1].Add(Volume<std::uint8_t>(IMAGE_GREY_8, 3, 2, 2, [](auto x, auto y, auto z) { return static_cast<std::uint8_t>(x + y + z); }),
                    "added");
        sets[2].Add(Volume<std::uint16_t>(IMAGE_GREY_16, 4, 2, 2, [](auto x, auto y, auto z) { return static_cast<std::uint16_t>(x + 9 * y + 77 * z); }),
                    "alone");
        const std::string file = dir.File("s.xml"), folder = dir.File("s");
        ASSERT_EQ(SaveSession(sets[0], file), "");
        const std::vector<std::string> first = SessionFileNames(file);
        MoveFolderAndLink(folder, elsewhere);
        ASSERT_TRUE(SessionLoadsAs(file, sets[0]));
        // The user's file outside, and a link to it inside under the name
        // of a file of the first save.
        telvtest::WriteFile(dir.File("mine.tif"), "the user's");
        const std::string planted = "09-mine.g1.tif";
        fs::create_symlink(dir.File("mine.tif"), elsewhere + "/" + planted);
        for (const int set : {1, 2}) {
            SCOPED_TRACE("save of set " + std::to_string(set));
            ASSERT_EQ(SaveSession(sets[set], file), "");
            EXPECT_TRUE(SessionLoadsAs(file, sets[set]));
            EXPECT_TRUE(fs::is_symlink(folder));
            std::vector<std::string> want = SessionFileNames(file);
            want.push_back(planted);
            std::sort(want.begin(), want.end());
            EXPECT_EQ(telvtest::NamesIn(elsewhere), want);
            for (const std::string& name : first) EXPECT_FALSE(fs::exists(elsewhere + "/" + name)) << name;
        }
        EXPECT_TRUE(fs::is_symlink(elsewhere + "/" + planted));
        EXPECT_EQ(telvtest::ReadFile(dir.File("mine.tif")), "the user's");
        EXPECT_EQ(telvtest::NamesIn(dir.Path()), (std::vector<std::string>{"mine.tif", "s", "s.xml"}));
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
        fs::remove_all(elsewhere);
        fs::remove(folder);
        fs::remove(file);
        fs::remove(dir.File("mine.tif"));
    }
}

// A session file name or folder the save cannot take refuses the save in one
// box that names the cause, and leaves nothing behind: a session file name
// longer than the folder takes (the folder's 255-byte limit), a session
// folder that is a link leading nowhere or to a file.
TEST(Session, ASessionNameOrFolderLinkTheSaveCannotTakeIsRefusedNamingWhy) {
    struct Case {
        const char* what;
        std::size_t bytes;  // of the session file's name
        const char* link;   // the session folder a link to this ("": none)
        std::string cause;
    };
    const Case cases[] = {
        {"a name of 256 bytes", 256, "", "its name has 256 bytes, and a file name in the folder it is in has at most 255 "
                                         "(File name too long); nothing was written"},
        {"a name of 300 bytes", 300, "", "its name has 300 bytes, and a file name in the folder it is in has at most 255 "
                                         "(File name too long); nothing was written"},
        {"a link that leads nowhere", 6, "gone", "is a symbolic link that leads to no folder (No such file or directory)"},
        {"a link to a file", 6, "a-file", "is a symbolic link to '@/a-file', which is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        telvtest::TempDir dir;
        const std::string file = dir.File(std::string(c.bytes - 4, 's') + ".xml");
        const std::string folder = file.substr(0, file.size() - 4);
        std::string cause = c.cause;
        if (cause.find('@') != std::string::npos) cause.replace(cause.find('@'), 1, fs::canonical(dir.Path()).string());
        if (*c.link) {
            if (std::string(c.link) == "a-file") telvtest::WriteFile(dir.File(c.link), "the user's");
            fs::create_symlink(dir.File(c.link), folder);
            cause = "the session folder '" + folder + "' " + cause;
        }
        const std::vector<std::string> before = telvtest::NamesIn(dir.Path());
        StSessionDocs set;
        ThreeDocuments(set);
        CAnswers boxes;
        const StRun run = Save(set, file, ".svif.gz");
        EXPECT_EQ(run.raised.what, "");
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0], "Save error|Failed to write session file " + file + " : " + cause);
        EXPECT_NE(run.out.find("... failed\n"), std::string::npos) << run.out;
        EXPECT_EQ(telvtest::NamesIn(dir.Path()), before);
    }
}
