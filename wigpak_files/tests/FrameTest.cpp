// What every plug-in of the library shares: the name table, the file size,
// the status line, saving without losing the old file, the dialogs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FilesTestUtil.h"
#include "telvtest/FileRaces.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korgui/CMainWidget.h"
#include <QtWidgets/QMainWindow>
#include <QtCore/QDir>
#include <QtCore/QCoreApplication>
#include <QtWidgets/QStatusBar>
#include "wigpak_files/Common/FileFrame.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "wigpak_files/Plugins/AvsRawPlugins.h"
#include "wigpak_files/Plugins/PexaPlugins.h"
#include "wigpak_files/Plugins/RekPlugins.h"

using namespace filestest;
using namespace TELV;

// Each name is created twice, and the two objects must be distinct instances of one dynamic type,
// so a shared singleton or an unstable lookup would fail here.
TEST(FilesFactory, EveryNameCreatesItsClassAndNothingElseCreatesAnything) {
    const char* names[] = {"PexaLoader", "PexaLoaderDlg", "StackLoaderDlg", "StackLoader", "RekLoader",
                           "RekLoaderDlg", "AVSLoader", "AVSLoaderDlg", "GVKLoader", "GVKLoaderDlg",
                           "MultiPexaLoader", "MultiPexaLoaderDlg", "SvifLoader", "SvifLoaderDlg", "EsrfLoader",
                           "PexaSaver", "PexaSaverDlg", "StackSaver", "RawImageSaver", "RawImageSaverDlg",
                           "AvsImageSaverDlg", "GVKSaver", "GVKSaverDlg", "RekSaver", "RekSaverDlg", "SvifSaver",
                           "SvifSaverDlg", "ExportImageAttributes", "ImportImageAttributes"};
    for (const char* name : names) {
        // Both objects are alive at once, which gives the address comparison its meaning: after a
        // delete, the second object could land at the first one's address.
        std::unique_ptr<CPluginBase> a = Create(name), b = Create(name);
        ASSERT_TRUE(a) << name;
        EXPECT_NE(a.get(), b.get()) << name;
        EXPECT_EQ(typeid(*a), typeid(*b)) << name;
    }
    // The loop shows only that a name is consistent with itself, so these casts tie three of the
    // names to their classes. The temporary from Create lives to the end of the full expression,
    // which keeps the pointer valid during the cast.
    EXPECT_TRUE(dynamic_cast<CPexaLoader*>(Create("PexaLoader").get()));
    EXPECT_TRUE(dynamic_cast<CRekSaverPlugin*>(Create("RekSaver").get()));
    EXPECT_TRUE(dynamic_cast<CAvsSaverDlg*>(Create("AvsImageSaverDlg").get()));
    // The lookup is exact: another case, a blank before or after, an empty name or a mere prefix
    // gives null, not the nearest match.
    for (const char* wrong : {"pexaloader", " PexaLoader", "", "PexaLoader ", "Pexa"})
        EXPECT_EQ(CreatePluginInstanceEx(wrong), nullptr) << "'" << wrong << "'";
}

TEST(FilesFactory, LoadsByLibraryAndClassName) {
    // Here the library name stands in front of the class name, separated by "::". The returned raw
    // pointer belongs to the caller, hence the unique_ptr.
    std::unique_ptr<IPluginObject> object(GetPluginObject(nullptr, "wigpak_files::RekLoader", nullptr));
    EXPECT_TRUE(dynamic_cast<CRekLoaderPlugin*>(object.get()));
}

TEST(FilesLargeFile, SizesOfEmptyMissingAndSparseFiles) {
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("empty"), "");
    EXPECT_EQ(CLargeFile::Size(dir.File("empty").c_str()), 0u);
    // An empty file has the valid size 0, so a missing one must raise instead of returning 0;
    // otherwise a caller could not tell the two apart.
    const Raised missing = Catch([&] { CLargeFile::Size(dir.File("no.raw").c_str()); });
    EXPECT_EQ(missing.what, "Can't get the size of file '" + dir.File("no.raw") + "'.");
    EXPECT_EQ(missing.function, "CLargeFile::Size");
    EXPECT_EQ(Catch([] { CLargeFile::Size(nullptr); }).what, "filename parameter is null ptr.");
    // A sparse file beyond 4 GiB costs no disk space.
    const std::string big = dir.File("big");
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // The length is 5 * 2^30 + 3 = 5368709123. Cut to 32 bits it would read 1073741827, so a
    // narrow type anywhere on the way shows up. The ll suffix matters too, since 5 << 30 overflows
    // an int.
    ASSERT_EQ(::ftruncate(fd, (5ll << 30) + 3), 0);
    ::close(fd);
    EXPECT_EQ(CLargeFile::Size(big.c_str()), (5ull << 30) + 3);
}

TEST(FilesStatusLine, ShowsTheLineWhileWorkingAndPrintsOkOrFailed) {
    QMainWindow window;
    // The guards below reach the status bar through this registered window. It is a local object,
    // so the registration has to be cleared before the test returns.
    CMainWidget::Set(&window);
    testing::internal::CaptureStdout();
    {
        // The first argument picks the verb: false gives "Loading", true gives "Saving". The inner
        // block ends the guard's life before the final text is checked.
        CStatusMessageGuard guard(false, "ImageLoad", "D:/vol/probe.pexa");
        EXPECT_EQ(window.statusBar()->currentMessage().toStdString(), "ImageLoad: Loading 'D:/vol/probe.pexa' ... ");
        guard.SetSuccess();
    }
    EXPECT_EQ(window.statusBar()->currentMessage().toStdString(), "ImageLoad: Loading 'D:/vol/probe.pexa' ... ok");
    // What the user sees at the bottom of the main window.
    window.resize(640, 160);
    window.show();
    // Pending show, layout and paint events are handled before the grab, so that the picture holds
    // the finished window.
    QCoreApplication::processEvents();
    // QPixmap::save does not create folders, so the path must exist first.
    QDir().mkpath(QStringLiteral(TELV_TEST_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(window.grab().save(QStringLiteral(TELV_TEST_BINARY_DIR "/screenshots/status_line.png")));
    { CStatusMessageGuard guard(true, "ImageSave", "a.tif"); }
    // This guard was destroyed without SetSuccess and so reports a failure. A load or save left
    // early, by a return or an exception, therefore counts as failed without further code.
    EXPECT_EQ(window.statusBar()->currentMessage().toStdString(), "ImageSave: Saving 'a.tif' ... failed");
    // Unregistered while the window still exists, so that no later test reaches a destroyed one.
    CMainWidget::Set(nullptr);
    // The console gets one whole line for each guard, with the result on the line that names the
    // file. The capture spans both guards, so their order is checked as well.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ImageLoad: Loading 'D:/vol/probe.pexa' ... ok\nImageSave: Saving 'a.tif' ... failed\n");
}

TEST(FilesSafeFile, AFailedSaveLeavesTheOldFileAndNoTemporary) {
    // The first flag makes the temporary's name end in the target's name. The second lets the
    // constructor return when the temporary cannot be opened, leaving Ready() false.
    constexpr unsigned c_saving = CAtomicFile::c_keepNameAsSuffix | CAtomicFile::c_deferOpenFailure;
    telvtest::TempDir dir;
    const std::string target = dir.File("vol.raw");
    telvtest::WriteFile(target, "old contents");
    {
        CAtomicFile file(target.c_str(), 0666, c_saving);
        ASSERT_TRUE(file.Ready());
        // The temporary must share the target's folder, because a rename replaces a file in one
        // step only within one file system.
        EXPECT_EQ(std::filesystem::path(file.TempPath()).parent_path(), std::filesystem::path(target).parent_path());
        // "-vol.raw" has 8 characters. The length is tested first, because size() - 8 is unsigned
        // and would wrap for a shorter path.
        EXPECT_TRUE(file.TempPath().size() > 8 && file.TempPath().substr(file.TempPath().size() - 8) == "-vol.raw");
        // The data goes in through the temporary's path and not through the object, as with a
        // writer that opens files by name.
        telvtest::WriteFile(file.TempPath(), "half");
        // No Commit: the save failed.
    }
    EXPECT_EQ(telvtest::ReadFile(target), "old contents");
    // The default-constructed iterator marks the end, so the distance is the number of entries: 1
    // for vol.raw alone, 2 if the temporary had stayed behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    {
        CAtomicFile file(target.c_str(), 0666, c_saving);
        telvtest::WriteFile(file.TempPath(), "new");
        // Commit follows the last write, since it gives the target's name to whatever the
        // temporary holds at that moment.
        file.Commit();
    }
    EXPECT_EQ(telvtest::ReadFile(target), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    // A folder that does not exist: no temporary, the writer's open fails.
    CAtomicFile nowhere(dir.File("missing/vol.raw").c_str(), 0666, c_saving);
    // The constructor does not throw here. TempPath() still yields a name in the missing folder,
    // so the writer meets the error at its own open and can report it in its own words.
    EXPECT_FALSE(nowhere.Ready());
    EXPECT_FALSE(std::ofstream(nowhere.TempPath()).is_open());
}

TEST(FilesDialogs, LoaderDialogAnswersThePathOnlyWhenOneWasChosen) {
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("vol.rek"), "x");
    // The answers are used up in order: the first request gets one path, the second an empty list,
    // which stands for a cancelled dialog.
    CChooser chooser({{QString::fromStdString(dir.File("vol.rek"))}, {}});
    CBoxes boxes;
    std::unique_ptr<CPluginBase> dlg = Create("RekLoaderDlg");
    CValueMap chosen, cancelled;
    dlg->GetData(chosen);
    dlg->GetData(cancelled);
    EXPECT_EQ(std::string(chosen.Entry(CValue_Path("parameters/filepath"), true)->String().Str()), dir.File("vol.rek"));
    // After a cancel not even the "parameters" group exists, so a caller can tell it from a choice
    // by the missing entry and need not test for an empty path.
    EXPECT_FALSE(cancelled.HasEntry(CValue_Key("parameters")));
    ASSERT_EQ(chooser.requests.size(), 2u);
    EXPECT_EQ(chooser.requests[0].filter.toStdString(), "Ostrand raw volume (*.rek *.rec *.rek.gz *.rec.gz)");
}

TEST(FilesDialogs, FiltersOfTheDialogs) {
    struct Case {
        const char* name;
        const char* filter;
    } cases[] = {
        {"AVSLoaderDlg", "AVS Headers (*.fld)"},
        {"GVKLoaderDlg", "Ostrand Gravik file (*.gvk *.GVK)"},
        {"SvifLoaderDlg", "SVIF file (*.svif *.svif.gz)"},
        {"StackLoaderDlg", "2d Images (*.bmp *.tif *.tiff *.pgm *.pbm *.ppm *.pxm *.png *.jpg *.jpeg *.jp2)"},
        {"PexaLoaderDlg",
         "All Types (*.pexa *.pexa.gz *.bmp *.tif *.tiff *.pgm *.pbm *.ppm *.pxm *.png *.jpg *.jpeg *.jp2);;"
         "3d Images (*.pexa *.tif *.tiff);;3d Images Packed (*.pexa.gz);;"
         "2d Images (*.bmp *.tif *.tiff *.pgm *.pbm *.ppm *.pxm *.png *.jpg *.jpeg *.jp2)"},
    };
    CBoxes boxes;
    for (const Case& c : cases) {
        // The chooser is new for each case, so the count of 1 covers this dialog alone and
        // requests[0] is its own.
        CChooser chooser;
        CValueMap result;
        Create(c.name)->GetData(result);
        ASSERT_EQ(chooser.requests.size(), 1u) << c.name;
        EXPECT_EQ(chooser.requests[0].filter.toStdString(), c.filter) << c.name;
    }
    // "only2d" of the tool entry restricts the PEXA dialog; DeleteData lifts it.
    CChooser chooser;
    // One dialog object serves both requests, because the restriction set by Init is kept in the
    // object and has to be seen before and after DeleteData.
    std::unique_ptr<CPluginBase> dlg = Create("PexaLoaderDlg");
    CValueMap entry;
    entry.SetEntry(CValue_Key("only2d"), new CValueBool(true));
    dlg->Init(nullptr, entry);
    CValueMap result;
    dlg->GetData(result);
    dlg->DeleteData();
    dlg->GetData(result);
    ASSERT_EQ(chooser.requests.size(), 2u);
    EXPECT_EQ(chooser.requests[0].filter.toStdString(),
              "2d Images (*.bmp *.tif *.tiff *.pgm *.pbm *.ppm *.pxm *.png *.jpg *.jpeg *.jp2)");
    // "All Types" has 9 characters; this start is enough to tell the full filter list from the
    // restricted one, which begins with "2d Images".
    EXPECT_EQ(chooser.requests[1].filter.toStdString().substr(0, 9), "All Types");
}

TEST(FilesDialogs, SaverDialogProposesTheLabelOrUntitled) {
    telvtest::TempDir dir;
    Doc doc(new CImage(IMAGE_GREY_16, CSize(4, 4, 3)), "probe.rek");
    CChooser chooser({{QString::fromStdString(dir.File("out.rek"))}, {}});
    CBoxes boxes;
    std::unique_ptr<CPluginBase> dlg = Create("RekSaverDlg");
    CValueMap context = Context(&doc.map);
    // The document has to be handed over before GetData, since the proposed name comes from its
    // label.
    dlg->UpdateParameters(context);
    CValueMap result;
    dlg->GetData(result);
    EXPECT_EQ(std::string(result.Entry(CValue_Path("parameters/filepath"), true)->String().Str()), dir.File("out.rek"));
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].kind, CFileDialog::StRequest::SAVE);
    // Only the label is searched for, as the start may carry a folder in front of it.
    EXPECT_NE(chooser.requests[0].start.toStdString().find("probe.rek"), std::string::npos);
    // Without a document the REK dialog still asks, proposing "untitled".
    std::unique_ptr<CPluginBase> fresh = Create("RekSaverDlg");
    CValueMap none;
    fresh->GetData(none);
    ASSERT_EQ(chooser.requests.size(), 2u);
    EXPECT_NE(chooser.requests[1].start.toStdString().find("untitled"), std::string::npos);
    // The second queued answer was empty, so asking without a document and then cancelling leaves
    // the result map untouched.
    EXPECT_FALSE(none.HasEntry(CValue_Key("parameters")));
    // The PEXA saver dialog does not ask without a document.
    std::unique_ptr<CPluginBase> pexa = Create("PexaSaverDlg");
    pexa->GetData(none);
    // The count stays at 2 from the requests above; a third would mean that the PEXA dialog had
    // opened.
    EXPECT_EQ(chooser.requests.size(), 2u);
}

TEST(FilesDialogs, SaveQuestionsReplaceTheEndingOfTheFileTheDocumentCameFrom) {
    // The table pins the rule by example. A packed name loses both endings ("walk.svif.gz" gives
    // "walk"), otherwise just the last one goes ("two.dots.raw" gives "two.dots"), and case does
    // not matter. Endings such as ".2", ".longerext" and ".b-c" stay part of the name, and ".tif"
    // stays whole because nothing would be left of it.
    const std::pair<const char*, const char*> cases[] = {
        {"labels.tif", "labels"},       {"blobs.tif", "blobs"},     {"walk.svif.gz", "walk"},
        {"scan.PEXA", "scan"},          {"volume.gz", "volume"},    {"test", "test"},
        {"data.v1.2", "data.v1.2"},     {".tif", ".tif"},           {"run.longerext", "run.longerext"},
        {"a.b-c", "a.b-c"},             {"constantImage", "constantImage"}, {"two.dots.raw", "two.dots"},
    };
    for (const auto& [label, name] : cases) EXPECT_EQ(Files::SaveNameOf(label), name) << label;
    // Through a saver's dialog: the raw saver proposes "labels.raw", not "labels.tif.raw".
    telvtest::TempDir dir;
    Doc doc(new CImage(IMAGE_GREY_8, CSize(4, 4, 3)), "labels.tif");
    // The only answer is an empty list. The dialog is cancelled, yet its request with the proposed
    // name is still recorded.
    CChooser chooser(std::deque<QStringList>{QStringList()});
    CBoxes boxes;
    std::unique_ptr<CPluginBase> dlg = Create("RawImageSaverDlg");
    CValueMap context = Context(&doc.map);
    dlg->UpdateParameters(context);
    CValueMap result;
    dlg->GetData(result);
    ASSERT_EQ(chooser.requests.size(), 1u);
    // The start is cut to its file name, so the folder plays no part: "labels.tif" becomes
    // "labels" and then gets ".raw".
    EXPECT_EQ(QFileInfo(chooser.requests[0].start).fileName().toStdString(), "labels.raw");
}

TEST(FilesLoaders, WithoutAPathNothingHappensAndABadPathTypeIsRefused) {
    testing::internal::CaptureStdout();
    CValueMap noPath;
    // The "parameters" group is present and only the path is absent, so a loader that looked no
    // further than the group would fail here.
    noPath.SetEntry(CValue_Path("parameters/other"), new CValueString("x"));
    for (const char* name : {"RekLoader", "AVSLoader", "GVKLoader", "SvifLoader", "PexaLoader", "EsrfLoader"})
        EXPECT_FALSE(RunLoader(name, noPath)) << name;
    // No output means that no status line was begun: a call without a path is no failed load.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (const char* name : {"AVSLoader", "RekLoader", "GVKLoader", "SvifLoader"}) {
        std::unique_ptr<CPluginBase> tool = Create(name);
        CValueMap number;
        // A number must be refused by its type; converting it would make the loader look for a
        // file named after the number.
        number.SetEntry(CValue_Path("parameters/filepath"), new CValueDouble(3.0));
        const Raised r = Catch([&] { tool->UpdateParameters(number); });
        EXPECT_EQ(r.what, "Path must be in string format") << name;
    }
    std::unique_ptr<CPluginBase> avs = Create("AVSLoader");
    CValueMap number;
    number.SetEntry(CValue_Path("parameters/filepath"), new CValueDouble(3.0));
    EXPECT_EQ(Catch([&] { avs->UpdateParameters(number); }).function, "CAVSLoaderPlugin::UpdateParameters");
}

// A FIFO (without a writer) or a folder given to a loader: each refuses it at
// once with the readers' message (the SVIF loader with its own, the readers'
// message added as the cause), and none waits on the FIFO.
TEST(FilesLoaders, AFifoOrFolderIsRefusedWithoutBlocking) {
    telvtest::TempDir dir;
    const std::string folder = dir.File("folder.vol");
    std::filesystem::create_directory(folder);
    for (const char* name : {"RekLoader", "AVSLoader", "GVKLoader", "SvifLoader", "PexaLoader", "EsrfLoader",
                             "MrcLoader", "VgiLoader"}) {
        SCOPED_TRACE(name);
        // Only the name is formed here; the FIFO itself is left to BlockedOnFifo.
        const std::string fifo = dir.File(std::string("fifo-") + name);
        for (const bool isFifo : {true, false}) {
            const std::string path = isFifo ? fifo : folder;
            const std::string opening = "Could not open file '" + path + "': not a regular file!";
            // The SVIF loader puts the readers' message in brackets behind its own, so the
            // expected text is nested for that loader alone.
            const std::string refusal = std::string(name) == "SvifLoader"
                                            ? "Could not load image '" + path + "' (" + opening + ")."
                                            : opening;
            testing::internal::CaptureStdout();
            Raised r;
            auto load = [&] { r = Catch([&] { RunLoader(name, path); }); };
            // Opening a FIFO for reading waits until a writer comes, so that load needs the
            // helper's watch. A folder cannot block: the comma expression just runs the load and
            // yields false.
            const bool blocked = isFifo ? telvtest::BlockedOnFifo(fifo, load) : (load(), false);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_FALSE(blocked) << path;
            EXPECT_NE(r.what.find(refusal), std::string::npos) << path << ": " << r.what << " / " << out;
        }
    }
}

// A FIFO and a file take a loader's name in turn, the swap falling at any of
// the loader's looks and opens (the frame's look, the header, the gzip probe,
// the voxel block): each load reads the file or refuses the FIFO, none waits
// on it. The REK, Gravik and SVIF files are whole volumes of their savers;
// the other loaders get a file that they refuse on their own once they have
// opened it.
TEST(FilesLoaders, AFifoSwappedInAtAnyOpenIsRefusedNeverWaitedOn) {
    telvtest::TempDir dir;
    struct StRow {
        const char* loader;
        const char* saver;  // null: a file the loader opens and refuses
        const char* name;
        const char* bytes;
    };
    const StRow rows[] = {{"RekLoader", "RekSaver", "v.rek", nullptr},
                          {"GVKLoader", "GVKSaver", "v.gvk", nullptr},
                          {"SvifLoader", "SvifSaver", "v.svif", nullptr},
                          {"MrcLoader", nullptr, "v.mrc", "not an MRC header"},
                          {"VgiLoader", nullptr, "v.vgi", "{volume1}\n[representation]\nsize = 4 3 2\n"},
                          {"AVSLoader", nullptr, "v.fld", "# AVS field file\nndim=3\ndim1=4\ndim2=3\ndim3=2\n"},
                          {"EsrfLoader", nullptr, "v.info", "NUM_X = 4\nNUM_Y = 3\nNUM_Z = 2\n"}};
    for (const StRow& row : rows) {
        SCOPED_TRACE(row.loader);
        std::string bytes = row.bytes ? row.bytes : "";
        if (row.saver) {
            // The voxels run from 0 to 7 + 8 * 5 + 48 * 3 = 191, so each one is different and
            // still fits into a byte.
            Doc doc(Volume<std::uint8_t>(IMAGE_GREY_8, 8, 6, 4, [](auto x, auto y, auto z) { return std::uint8_t(x + 8 * y + 48 * z); }));
            testing::internal::CaptureStdout();
            const bool saved = RunSaver(row.saver, doc, dir.File(row.name));
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(saved);
            bytes = telvtest::ReadFile(dir.File(row.name));
        }
        // The swapping takes place under a second name; the saved file serves only as the source
        // of the bytes.
        const std::string path = dir.File(std::string("swapped-") + row.name);
        // The full stop directly after the quote matches the SVIF message without a cause. With a
        // cause a bracket follows there, and the "not a regular file!" test has to find it.
        const std::string svifRefusal = "Could not load image '" + path + "'.";
        CBoxes boxes;
        const telvtest::StFifoSwapRun run = telvtest::ReadWhileFifoSwapped(
            path, bytes,
            [&]() -> std::string {
                // GoogleTest allows one capturer for each stream at a time, so every load ends its
                // captures before any return.
                testing::internal::CaptureStdout();
                testing::internal::CaptureStderr();
                Loaded loaded;
                const Raised r = Catch([&] { loaded = RunLoader(row.loader, path); });
                testing::internal::GetCapturedStdout();
                testing::internal::GetCapturedStderr();
                // No exception but also no image gives "nothing", a word that neither check below
                // accepts, so a silent failure is caught.
                if (r.what.empty()) return loaded.image ? "read" : "nothing";
                if (r.what.find("not a regular file!") != std::string::npos ||
                    (std::string(row.loader) == "SvifLoader" && r.what.find(svifRefusal) != std::string::npos))
                    return "refused";
                return "own refusal";
            },
            60);
        EXPECT_FALSE(run.blocked) << "a load blocked on the FIFO";
        EXPECT_EQ(run.reads, 60);
        // Without one refusal the swap never hit an open, and the other checks would prove nothing
        // about FIFOs.
        EXPECT_TRUE(run.outcomes.count("refused")) << "the FIFO was never met";
        for (const std::string& outcome : run.outcomes)
            if (row.saver) EXPECT_TRUE(outcome == "read" || outcome == "refused") << outcome;
            else EXPECT_TRUE(outcome == "own refusal" || outcome == "refused") << outcome;
    }
}
