// Every saver of the Save menu and the session saver, as the menu runs them:
// the saver's dialog asks for the name, then the saver runs with the
// dialog's answer (the tool runner keeps one dialog and one saver object for
// every run). A document saved, worked on and saved again onto the same
// name: the second time the dialog asks "Overwrite?", and after the Yes the
// second save replaces the first whole (another size, other pixels), the
// folder holds what the new save wrote and nothing beside it (no temporary,
// no older generation of a session).
#include <algorithm>
#include <filesystem>
#include <functional>

#include "SessionTestUtil.h"
#include "telvtest/MarklessDisk.h"

using namespace filestest;
using namespace TELV;
namespace fs = std::filesystem;

// A namespace of its own: the suite is compiled in one unit with the others.
namespace saveagain {

// A volume of the type whose voxels tell the run apart.
CImage* Filled(CImage* image, int run) {
    unsigned char* p = image->Access().Ptr();
    const std::size_t bytes = static_cast<std::size_t>(image->Size().Elements()) * image->Type().BytesPerPixel();
    for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(7 * i + 31 * run + 1);
    return image;
}
CImage* VolumeOf(const IImage::CType& type, std::int64_t nx, std::int64_t ny, std::int64_t nz, int run) {
    return Filled(new CImage(type, CSize(nx, ny, nz)), run);
}

std::string BytesOf(CImage& image) {
    const std::size_t bytes = static_cast<std::size_t>(image.Size().Elements()) * image.Type().BytesPerPixel();
    return std::string(reinterpret_cast<const char*>(image.Access().Ptr()), bytes);
}

// One entry of the Save menu: its dialog and saver, the name picked, the
// files the save leaves in the folder, a pixel type it takes and how the
// saved file reads back ("" a loader cannot: the bytes are compared).
struct StEntry {
    const char* dialog;
    const char* saver;
    const char* file;
    std::vector<std::string> written;  // the folder after a save
    const IImage::CType* type;
    const char* loader;
    const char* readFrom;  // the file the loader is given
};

const std::vector<StEntry>& Entries() {
    static const std::vector<StEntry> entries = {
        {"PexaSaverDlg", "PexaSaver", "v.pexa", {"v.pexa"}, &IMAGE_GREY_8, "PexaLoader", "v.pexa"},
        {"PexaSaverDlg", "PexaSaver", "v.pexa.gz", {"v.pexa.gz"}, &IMAGE_GREY_16, "PexaLoader", "v.pexa.gz"},
        {"PexaSaverDlg", "PexaSaver", "v.tif", {"v.tif"}, &IMAGE_GREY_16, "PexaLoader", "v.tif"},
        {"RawImageSaverDlg", "RawImageSaver", "v.raw", {"v.raw"}, &IMAGE_GREY_16, "", "v.raw"},
        {"AvsImageSaverDlg", "RawImageSaver", "v.rec", {"v.fld", "v.rec"}, &IMAGE_GREY_8, "AVSLoader", "v.fld"},
        {"GVKSaverDlg", "GVKSaver", "v.gvk", {"v.gvk"}, &IMAGE_GREY_8, "GVKLoader", "v.gvk"},
        {"RekSaverDlg", "RekSaver", "v.rek", {"v.rek"}, &IMAGE_GREY_16, "RekLoader", "v.rek"},
        {"RekSaverDlg", "RekSaver", "v.rek.gz", {"v.rek.gz"}, &IMAGE_GREY_16, "RekLoader", "v.rek.gz"},
        {"SvifSaverDlg", "SvifSaver", "v.svif", {"v.svif"}, &IMAGE_GREY_F, "SvifLoader", "v.svif"},
        {"SvifSaverDlg", "SvifSaver", "v.svif.gz", {"v.svif.gz"}, &IMAGE_GREY_8, "SvifLoader", "v.svif.gz"},
    };
    return entries;
}

// What one run of a menu entry gave.
struct StRun {
    std::vector<std::string> boxes;
    std::string raised;  // "" none; "no name" when the dialog gave none
    std::string out;
};

// The saver of a menu entry as the tool runner loads it, once for all runs.
std::unique_ptr<CPluginBase> LoadedSaver(const char* name, const CValueMap& entry) {
    std::unique_ptr<CPluginBase> saver = Create(name);
    if (!saver) return saver;
    saver->Init(nullptr, entry);
    saver->UpdateParameters(entry);
    return saver;
}

// One run as the tool runner makes it: the dialog on the focused document
// (or the session's available ones), the name `chosen` picked, the
// question answered Yes, then the saver with the dialog's parameters.
StRun RunEntry(CPluginBase& dialog, CPluginBase& saver, const CValueMap& context, const std::string& chosen) {
    StRun run;
    CChooser chooser({QStringList{QString::fromStdString(chosen)}});
    COverwriteAnswer yes(QMessageBox::Yes);
    CValueMap settings;
    dialog.UpdateParameters(context);
    dialog.GetData(settings);
    if (!settings.HasEntry(CValue_Key("parameters"))) {
        run.raised = "no name";
        run.boxes = yes.seen;
        return run;
    }
    if (saver.TestParameters(context)) saver.UpdateParameters(context);
    saver.UpdateParameters(settings);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CValueMap result;
    run.raised = Catch([&] { saver.GetData(result); }).what;
    run.out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    run.boxes = yes.seen;
    return run;
}

// The labels and pixels a session file loads back as ("label:bytes" each).
std::vector<std::string> SessionContent(const std::string& file) {
    const StSessionLoad load = LoadSessionFile(file);
    std::vector<std::string> content;
    if (!load.raised.empty()) content.push_back("raised: " + load.raised);
    for (const std::string& box : load.boxes) content.push_back("box: " + box);
    for (std::size_t i = 0; i < load.documents.size(); ++i) content.push_back(load.Label(i) + ":" + BytesOf(load.Image(i)));
    return content;
}

// Each volume saver of the Save menu: saved, then saved again onto the same
// name after the Yes, a volume of another size and other pixels; the file
// reads back as the second, the folder holds the files of one save.
TEST(SaveAgainSweep, EveryVolumeSaverOfTheSaveMenuReplacesItsFileAfterTheYes) {
    for (const StEntry& e : Entries()) {
        SCOPED_TRACE(std::string(e.dialog) + " " + e.saver + " " + e.file);
        telvtest::TempDir dir;
        const std::string target = dir.File(e.file);
        const std::string question = "Overwrite File|Overwrite\n'" + target + "'?";
        std::unique_ptr<CPluginBase> dialog = Create(e.dialog);
        std::unique_ptr<CPluginBase> saver = LoadedSaver(e.saver, CValueMap());
        ASSERT_TRUE(dialog && saver);
        Doc first(VolumeOf(*e.type, 6, 5, 4, 0), "v"), second(VolumeOf(*e.type, 3, 7, 2, 1), "v");
        Doc* docs[2] = {&first, &second};
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "the first save" : "saved again, Yes");
            const CValueMap context = Context(&docs[run]->map);
            const StRun r = RunEntry(*dialog, *saver, context, target);
            ASSERT_EQ(r.raised, "");
            EXPECT_EQ(r.boxes, run == 0 ? std::vector<std::string>{} : std::vector<std::string>{question});
            EXPECT_NE(r.out.find("... ok\n"), std::string::npos) << r.out;
            EXPECT_EQ(telvtest::NamesIn(dir.Path()), e.written);
            CImage& want = docs[run]->Image();
            if (*e.loader == '\0') {
                EXPECT_TRUE(telvtest::ReadFile(target) == BytesOf(want)) << "the raw file is not the second volume's bytes";
                continue;
            }
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            Loaded back;
            const Raised raised = Catch([&] { back = RunLoader(e.loader, dir.File(e.readFrom)); });
            testing::internal::GetCapturedStdout();
            testing::internal::GetCapturedStderr();
            ASSERT_EQ(raised.what, "");
            ASSERT_TRUE(back);
            EXPECT_EQ(back.image->Size().x, want.Size().x);
            EXPECT_EQ(back.image->Size().y, want.Size().y);
            EXPECT_EQ(back.image->Size().z, want.Size().z);
            EXPECT_TRUE(SameBytes(*back.image, want));
        }
    }
}

// Each volume saver of the Save menu (File > Save raw data... among them)
// under names as long as the folder takes, 240 to 255 bytes: saved, saved
// again over the file, and read back; the folder holds the files of one
// save, under the names chosen. A name of 256 bytes is refused, naming the
// system's reason, and leaves nothing.
TEST(SaveAgainSweep, NamesUpToTheLongestTheFolderTakesSave) {
    for (const StEntry& e : Entries()) {
        const std::string ending = std::string(e.file).substr(1);  // ".pexa.gz", ".rec", ...
        for (const std::size_t length : {240u, 245u, 251u, 255u, 256u}) {
            SCOPED_TRACE(std::string(e.saver) + " " + e.file + ", a name of " + std::to_string(length) + " bytes");
            telvtest::TempDir dir;
            const std::string stem(length - ending.size(), 'n');
            const auto named = [&](const std::string& file) { return stem + file.substr(1); };
            const std::string target = dir.File(named(e.file));
            std::vector<std::string> written;
            for (const std::string& file : e.written) written.push_back(named(file));
            std::unique_ptr<CPluginBase> dialog = Create(e.dialog);
            std::unique_ptr<CPluginBase> saver = LoadedSaver(e.saver, CValueMap());
            ASSERT_TRUE(dialog && saver);
            Doc first(VolumeOf(*e.type, 6, 5, 4, 0), "v"), second(VolumeOf(*e.type, 3, 7, 2, 1), "v");
            Doc* docs[2] = {&first, &second};
            for (int run = 0; run < 2; ++run) {
                SCOPED_TRACE(run == 0 ? "the first save" : "saved again");
                if (length > 255) {
                    // (The file dialog gives no such name: the saver is given it.)
                    testing::internal::CaptureStdout();
                    testing::internal::CaptureStderr();
                    const Raised raised = Catch([&] { (void)RunSaver(e.saver, *docs[run], target); });
                    testing::internal::GetCapturedStdout();
                    testing::internal::GetCapturedStderr();
                    EXPECT_NE(raised.what.find("File name too long"), std::string::npos) << raised.what;
                    EXPECT_EQ(telvtest::NamesIn(dir.Path()), std::vector<std::string>{});
                    continue;
                }
                const StRun r = RunEntry(*dialog, *saver, Context(&docs[run]->map), target);
                ASSERT_EQ(r.raised, "");
                EXPECT_EQ(telvtest::NamesIn(dir.Path()), written);
                CImage& want = docs[run]->Image();
                if (*e.loader == '\0') {
                    EXPECT_TRUE(telvtest::ReadFile(target) == BytesOf(want)) << "the raw file is not the volume's bytes";
                    continue;
                }
                testing::internal::CaptureStdout();
                testing::internal::CaptureStderr();
                Loaded back;
                const Raised raised = Catch([&] { back = RunLoader(e.loader, dir.File(named(e.readFrom))); });
                testing::internal::GetCapturedStdout();
                testing::internal::GetCapturedStderr();
                ASSERT_EQ(raised.what, "");
                ASSERT_TRUE(back);
                EXPECT_TRUE(SameBytes(*back.image, want));
            }
        }
    }
}

// The stack entry of the Save menu asks for a pattern ("s.tif") that no
// file has, so no question comes: saved again onto the same pattern, the
// stack saver refuses before it writes anything, naming the first slice
// file, and the first save's slices stay as they were.
TEST(SaveAgainSweep, AStackSavedAgainOntoItsPatternIsRefusedAndTheSlicesStay) {
    telvtest::TempDir dir;
    CValueMap entry;
    entry.SetEntry(CValue_Path("parameters/axis"), new CValueString("z"));
    std::unique_ptr<CPluginBase> saver = LoadedSaver("StackSaver", entry);
    ASSERT_TRUE(saver);
    Doc first(VolumeOf(IMAGE_GREY_8, 6, 5, 3, 0), "v"), second(VolumeOf(IMAGE_GREY_8, 6, 5, 3, 1), "v");
    Doc* docs[2] = {&first, &second};
    const std::vector<std::string> slices = {"s0.tif", "s1.tif", "s2.tif"};
    std::vector<std::string> written;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the first save" : "saved again");
        CValueMap context = Context(&docs[run]->map);
        if (saver->TestParameters(context)) saver->UpdateParameters(context);
        saver->UpdateParameters(Params(dir.File("s.tif"), "filename"));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        CValueMap result;
        const Raised raised = Catch([&] { saver->GetData(result); });
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(telvtest::NamesIn(dir.Path()), slices);
        if (run == 0) {
            ASSERT_EQ(raised.what, "");
            for (const std::string& name : slices) written.push_back(telvtest::ReadFile(dir.File(name)));
            continue;
        }
        const std::string message = "Stack export: File '" + dir.File("s0.tif") + "' already exists";
        EXPECT_EQ(raised.what, message);
        EXPECT_NE(err.find("StackSaverPlugin: " + message + "\n"), std::string::npos) << err;
        for (std::size_t i = 0; i < slices.size(); ++i)
            EXPECT_TRUE(telvtest::ReadFile(dir.File(slices[i])) == written[i]) << slices[i] << " was changed";
    }
}

// The session entries of the File menu ("Save session..." with the
// extension ".svif.gz", and the same without one): a session saved, worked
// on (a document more, the others changed) and saved again under its own
// name, then once more with a document less. Each save after the Yes
// replaces the session; the folder holds what the new session file names.
// On an ordinary disk and on a ramfs (no marks: the saver keeps journals).
TEST(SaveAgainSweep, TheSessionSaverReplacesTheSessionAfterTheYes) {
    telvtest::MarklessDisk markless;
    const std::pair<bool, const char*> cases[] = {{false, ".svif.gz"}, {false, ""}, {true, ".svif.gz"}, {true, ""}};
    for (const auto& [onRamfs, extension] : cases) {
        SCOPED_TRACE(std::string(onRamfs ? "a ramfs" : "the temporary folder") + ", extension '" + extension + "'");
        if (onRamfs && !markless.Mounted()) {
            std::cout << "[ SKIPPED  ] a ramfs: " << markless.Reason() << std::endl;
            continue;
        }
        telvtest::TempDir temporary;
        const std::string root = onRamfs ? markless.Path() + "/" + (*extension ? "svif" : "pexa") : temporary.Path();
        fs::create_directories(root);
        const auto in = [&](const std::string& name) { return root + "/" + name; };
        const std::string file = in("s1.xml");
        const std::string question = "Overwrite File|Overwrite\n'" + file + "'?";
        std::unique_ptr<CPluginBase> dialog = Create("SessionSaverDlg");
        CValueMap entry;
        if (*extension) entry.SetEntry(CValue_Path("parameters/extension"), new CValueString(extension));
        std::unique_ptr<CPluginBase> saver = LoadedSaver("SessionSaver", entry);
        const int counts[] = {2, 3, 1};
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE("save " + std::to_string(run + 1));
            StSessionDocs set;
            std::vector<std::string> want;
            for (int n = 0; n < counts[run]; ++n) {
                // A plane (a 2-D document) and volumes.
                set.Add(n == 0 ? Filled(new CImage(IMAGE_GREY_8, CSize(5, 4 + run)), run)
                               : VolumeOf(IMAGE_GREY_16, 3, 2, 2 + run, run + n),
                        n == 0 ? "plane" : "v8");
                want.push_back(set.docs.back()->Label() + ":" + BytesOf(set.docs.back()->Image()));
            }
            CValueMap context;
            context.SetEntry(CValue_Path("input/documents"), new CValueMap());
            context.SetEntry(CValue_Path("input/documents/available"), set.available.Clone(CValue::TF_NONE));
            const StRun r = RunEntry(*dialog, *saver, context, file);
            ASSERT_EQ(r.raised, "");
            EXPECT_EQ(r.boxes, run == 0 ? std::vector<std::string>{} : std::vector<std::string>{question});
            EXPECT_NE(r.out.find("SessionSaverPlugin: Saving '" + file + "' ... ok\n"), std::string::npos) << r.out;
            EXPECT_EQ(SessionContent(file), want);
            EXPECT_EQ(telvtest::NamesIn(in("s1")), SessionFileNames(file));
            EXPECT_EQ(telvtest::NamesIn(root), (std::vector<std::string>{"s1", "s1.xml"}));
        }
    }
}

}  // namespace saveagain
