// PEXA loaders and saver, slice stacks, attribute export and import.
#include <filesystem>
#include <optional>

#include <QFileInfo>

#include "FilesTestUtil.h"
#include "telvtest/FullDisk.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "wigpak_files/Plugins/PexaPlugins.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include <fstream>

using namespace filestest;
using namespace TELV;

namespace {
// The values run from negative to positive and include halves, so lost signs or fractions show up.
// For 6 x 5 x 4 voxels the least is 0 - 2 * 4 + 0 = -8 and the greatest 5 - 0 + 0.5 * 3 = 6.5.
// With nz 0 the tests get a 2D image.
CImage* Float3(std::int64_t nx, std::int64_t ny, std::int64_t nz) {
    return Volume<float>(IMAGE_GREY_F, nx, ny, nz, [](auto x, auto y, auto z) { return float(x) - 2.f * y + 0.5f * z; });
}
// The sum is cut to 8 bits: voxel (7, 5, 0) holds 7 + 80 = 87, while (0, 0, 4) holds 256 mod 256 =
// 0. As above, nz 0 stands for a 2D image.
CImage* Grey8(std::int64_t nx, std::int64_t ny, std::int64_t nz) {
    return Volume<std::uint8_t>(IMAGE_GREY_8, nx, ny, nz, [](auto x, auto y, auto z) { return std::uint8_t(x + 16 * y + 64 * z); });
}
}  // namespace

TEST(Pexa, SaveAndLoadChooseFormatsByNameAndCompleteTheImage) {
    telvtest::TempDir dir;
    Doc doc(Float3(6, 5, 4), "probe.pexa");
    CZarnHeaderTools::ReplaceHistory(doc.Image(), "a\r\nb");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RunSaver("PexaSaver", doc, dir.File("probe.pexa")));
    // The file has the name the document already carries, so there is no new label to announce.
    // The next save uses another name and must announce one.
    EXPECT_FALSE(doc.Flag("update/label"));
    ASSERT_TRUE(RunSaver("PexaSaver", doc, dir.File("vol.pexa.GZ")));
    EXPECT_EQ(doc.Label(), "vol.pexa.GZ");
    EXPECT_TRUE(doc.Flag("update/label"));
    EXPECT_TRUE(doc.Flag("update/is_saved/image"));
    // Saving changes the label and the saved state but not the voxels, so views need not be told
    // of new content.
    EXPECT_FALSE(doc.Flag("update/content"));
    ASSERT_TRUE(RunSaver("PexaSaver", doc, dir.File("vol.PEXA")));
    Loaded loaded = RunLoader("PexaLoader", dir.File("probe.pexa"));
    Loaded gz = RunLoader("PexaLoader", dir.File("vol.pexa.GZ"));
    // The capture ends after the loads, because both the saving and the loading lines are looked
    // for in this text.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ImageSave: Saving '" + dir.File("probe.pexa") + "' ... ok\n"), std::string::npos);
    EXPECT_NE(out.find("ImageLoad: Loading '" + dir.File("probe.pexa") + "' ... ok\n"), std::string::npos);
    // Upper and lower case do not matter in the ending: ".GZ" is compressed, and ".PEXA" is
    // written as a plain PEXA file.
    EXPECT_TRUE(IsGzip(dir.File("vol.pexa.GZ")));
    EXPECT_FALSE(IsGzip(dir.File("vol.PEXA")));
    // The history was set to "a\r\nb" before the first save and now reads back without the line
    // break, with nothing added by the three saves.
    EXPECT_EQ(History(doc.Image()), "ab");
    ASSERT_TRUE(loaded && gz);
    EXPECT_TRUE(SameBytes(*loaded.image, doc.Image()));
    EXPECT_TRUE(SameBytes(*gz.image, doc.Image()));
    EXPECT_EQ(loaded.label, "probe.pexa");
    EXPECT_EQ(Attribute(*loaded.image, "FILENAME"), "probe.pexa");
    CValueVector range;
    // The test did not set MINMAX, yet the loaded image has it, with the least and greatest value
    // of the Float3 volume.
    ASSERT_TRUE(CZarnHeaderTools::GetMetaInfo(*loaded.image, "MINMAX", range));
    EXPECT_DOUBLE_EQ(range.Entry(CValue_Key(0), true)->Double(), -8.0);
    EXPECT_DOUBLE_EQ(range.Entry(CValue_Key(1), true)->Double(), 6.5);
}

TEST(Pexa, TwoDimensionalFilesGetTheirNameInTheHistory) {
    telvtest::TempDir dir;
    Doc slice(Grey8(8, 6, 0), "s");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(RunSaver("PexaSaver", slice, dir.File("slice.png")));
    Loaded loaded = RunLoader("PexaLoader", dir.File("slice.png"));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    // The last voxel of the 8 x 6 slice, x + 16 * y = 7 + 80 = 87, shows that neither axis was
    // flipped or swapped.
    EXPECT_EQ(At<std::uint8_t>(*loaded.image, 7, 5, 0), 7 + 80);
    // rfind(text, 0) can match at position 0 alone, so this asks whether the history starts with
    // the text. What follows the name is left open.
    EXPECT_EQ(History(*loaded.image).rfind("Original File Name: slice.png", 0), 0u) << History(*loaded.image);
    CValueVector range;
    EXPECT_TRUE(loaded.image->Type() == IMAGE_GREY_8);
}

TEST(Pexa, UnreadableFilesAndRefusedSaves) {
    telvtest::TempDir dir;
    // A file whose format neither loader finds: both are asked.
    telvtest::WriteFile(dir.File("junk.pgm"), "this is no image");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Raised r = Catch([&] { RunLoader("PexaLoader", dir.File("junk.pgm")); });
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.function, "ImageLoad");
    EXPECT_EQ(r.what.rfind("ImageLoad - Could not load image '" + dir.File("junk.pgm") + "'\nWhy: ImageLoad: ", 0), 0u)
        << r.what;
    // " // " joins the causes of the two loaders, so its presence shows that both were asked and
    // both reasons reached the user.
    EXPECT_NE(r.what.find(" // "), std::string::npos);
    EXPECT_NE(out.find("ImageIo2 failed... ImageIO failed... "), std::string::npos) << out;
    EXPECT_NE(out.find("ImageLoad: Loading '" + dir.File("junk.pgm") + "' ... failed"), std::string::npos);
    // A PEXA file the FreeImage loader's PEXA reader refused stays refused
    // with that reader's cause: the dispatcher is not asked.
    telvtest::WriteFile(dir.File("junk.pexa"), "this is no image");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Raised pexa = Catch([&] { RunLoader("PexaLoader", dir.File("junk.pexa")); });
    out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(pexa.what.rfind("ImageLoad - Could not load image '" + dir.File("junk.pexa") + "'\nWhy: ", 0), 0u)
        << pexa.what;
    // One cause and no separator: the second loader did not take part, which the missing "ImageIO
    // failed" below confirms.
    EXPECT_EQ(pexa.what.find(" // "), std::string::npos) << pexa.what;
    EXPECT_NE(out.find("ImageIo2 failed... "), std::string::npos) << out;
    EXPECT_EQ(out.find("ImageIO failed... "), std::string::npos) << out;

    // A '.gz' name that is no PEXA name would make an unreadable file: refused, old file kept.
    Doc doc(Grey8(3, 3, 3), "d");
    telvtest::WriteFile(dir.File("keep.tif.gz"), "old");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The name is judged before the target is opened. Otherwise the old file would already be cut
    // to nothing when the message appears.
    const Raised gz = Catch([&] { RunSaver("PexaSaver", doc, dir.File("keep.tif.gz")); });
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gz.function, "ImageSave");
    EXPECT_EQ(gz.what, "Could not save image '" + dir.File("keep.tif.gz") +
                           "' (A compressed file must be named '*.pexa.gz').");
    EXPECT_EQ(telvtest::ReadFile(dir.File("keep.tif.gz")), "old");
    // A format that cannot take the image leaves the old file as it was.
    Doc flt(Float3(3, 3, 0), "f");
    telvtest::WriteFile(dir.File("keep.bmp"), "old bmp");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The image has float pixels, which this format does not take. The failure comes from writing
    // and not from the name, and the old file must survive that too.
    EXPECT_EQ(Catch([&] { RunSaver("PexaSaver", flt, dir.File("keep.bmp")); }).function, "ImageSave");
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(telvtest::ReadFile(dir.File("keep.bmp")), "old bmp");
    // The four entries are junk.pgm, junk.pexa, keep.tif.gz and keep.bmp. A temporary file left
    // behind by a failed save would be the fifth.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 4);
}

TEST(Pexa, SaverDialogFilters) {
    // The filter depends on dimension, depth and pixel type. CSize(4, 4) is 2D and gets the flat
    // formats; CSize(4, 4, 1) is a volume of one slice and gets both groups; with three slices the
    // 2D group is gone. Complex images have no 2D format, so even one slice offers the 3D group
    // alone.
    struct Case {
        CImage* image;
        std::string filter;
    } cases[] = {
        {new CImage(IMAGE_GREY_16, CSize(256, 256, 1)), "3d Image (*.pexa.gz *.pexa *.tif);;2d Image (*.tif)"},
        {new CImage(IMAGE_GREY_8, CSize(4, 4)), "*.pgm *.bmp *.tif"},
        {new CImage(IMAGE_BINARY_FG, CSize(4, 4)), "*.pbm *.tif"},
        {new CImage(IMAGE_BINARY_FG, CSize(4, 4, 1)), "3d Image (*.pexa.gz *.pexa *.tif);;2d Image (*.pbm *.tif)"},
        {new CImage(IMAGE_GREY_8, CSize(4, 4, 3)), "3d Image (*.pexa.gz *.pexa *.tif)"},
        {new CImage(IMAGE_COMPLEX_F, CSize(4, 4, 1)), "3d Image (*.pexa.gz *.pexa *.tif)"},
    };
    for (Case& c : cases) {
        // The images are created with the table, and the loop takes over ownership of each one in
        // turn.
        std::unique_ptr<CImage> image(c.image);
        EXPECT_EQ(Pexa::SaverFilter(*image), c.filter);
    }
    CImage complex2d(IMAGE_COMPLEX_F, CSize(4, 4));
    // A 2D complex image fits neither group, so there is no filter to offer and an exception is
    // raised instead.
    EXPECT_EQ(Catch([&] { Pexa::SaverFilter(complex2d); }).what,
              "2d saver can handle the following types: MONO, GREY8, GREY16, GREY32, GREYF.");
    Doc unnamed(new CImage(IMAGE_GREY_16, CSize(4, 4, 1)), "x");
    // Without a label the dialog has no name to propose and falls back to "untitled".
    unnamed.map.RemoveEntry(CValue_Key("label"));
    // No answer is prepared, so the dialog ends as cancelled. The request is recorded all the
    // same, and the proposed name can be read from it.
    CChooser chooser;
    std::unique_ptr<CPluginBase> dlg = Create("PexaSaverDlg");
    CValueMap context = Context(&unnamed.map);
    dlg->UpdateParameters(context);
    CValueMap result;
    dlg->GetData(result);
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_NE(chooser.requests[0].start.toStdString().find("untitled"), std::string::npos);
}

TEST(MultiPexa, LoadsEveryFileAndNumbersTheDocumentsWithoutGaps) {
    telvtest::TempDir dir;
    Doc a(Grey8(4, 4, 2), "a"), b(Float3(3, 3, 3), "b");
    testing::internal::CaptureStdout();
    RunSaver("PexaSaver", a, dir.File("a.pexa"));
    RunSaver("PexaSaver", b, dir.File("b.pexa.gz"));
    std::unique_ptr<CPluginBase> tool = Create("MultiPexaLoader");
    CValueMap params;
    auto* paths = new CValueVector();
    // The keys 0 and 1 give the order of loading, and the documents in the result are numbered in
    // the same order.
    paths->SetEntry(CValue_Key(0), new CValueString(dir.File("a.pexa")));
    paths->SetEntry(CValue_Key(1), new CValueString(dir.File("b.pexa.gz")));
    params.SetEntry(CValue_Path("parameters/filepaths"), paths);
    tool->UpdateParameters(params);
    CValueMap result;
    tool->GetData(result);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("MultiImageLoad: Loading '" + dir.File("b.pexa.gz") + "' ... ok"), std::string::npos);
    Loaded first = TakeAdded(result, 0), second = TakeAdded(result, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.label, "a.pexa");
    EXPECT_EQ(second.label, "b.pexa.gz");
    EXPECT_TRUE(SameBytes(*second.image, b.Image()));
    // One unreadable file ends the whole load: nothing is answered.
    telvtest::WriteFile(dir.File("bad.pexa"), "junk");
    paths = new CValueVector();
    paths->SetEntry(CValue_Key(0), new CValueString(dir.File("a.pexa")));
    paths->SetEntry(CValue_Key(1), new CValueString(dir.File("bad.pexa")));
    CValueMap again;
    again.SetEntry(CValue_Path("parameters/filepaths"), paths);
    // The same plug-in object is used again; the new list takes the place of the former one.
    tool->UpdateParameters(again);
    // A fresh map, so that the output of the successful load above cannot be mistaken for a result
    // of this one.
    CValueMap failed;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Raised r = Catch([&] { tool->GetData(failed); });
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.function, "MultiImageLoad");
    // The good a.pexa stands before the bad file in the list, yet it is not answered either: the
    // result is filled only when the whole list could be read.
    EXPECT_FALSE(failed.HasEntry(CValue_Key("output")));
}

TEST(Stack, SavesNumberedSlicesAlongEachAxisAndLoadsThemBack) {
    // The count of slices decides how many digits the numbers in the file names get. 10 slices
    // give two digits, 00 to 09, although one would do; 1000 slices stay at three, which still
    // covers 000 to 999.
    EXPECT_EQ(CStackSaverPlugin::Digits(9), 1);
    EXPECT_EQ(CStackSaverPlugin::Digits(10), 2);
    EXPECT_EQ(CStackSaverPlugin::Digits(100), 3);
    EXPECT_EQ(CStackSaverPlugin::Digits(1000), 3);
    telvtest::TempDir dir;
    Doc doc(Grey8(16, 12, 10), "vol");
    // Runs one complete export. The entry parameters (name, axis, spacing) go in first through
    // Init and UpdateParameters, then the context with the document; GetData does the writing. The
    // result is the axis the plug-in settled on, 0 for x and 2 for z.
    auto save = [&](const std::string& axis, const std::string& name) {
        std::unique_ptr<CPluginBase> saver = Create("StackSaver");
        CValueMap entry;
        entry.SetEntry(CValue_Path("parameters/filename"), new CValueString(name));
        entry.SetEntry(CValue_Path("parameters/axis"), new CValueString(axis));
        entry.SetEntry(CValue_Path("parameters/save_spacing"), new CValueBool(false));
        saver->Init(nullptr, entry);
        saver->UpdateParameters(entry);
        CValueMap context = Context(&doc.map);
        EXPECT_TRUE(saver->TestParameters(context));
        saver->UpdateParameters(context);
        CValueMap result;
        saver->GetData(result);
        // The export leaves files and no documents, so it has nothing to report back.
        EXPECT_TRUE(result.IsEmpty());
        return dynamic_cast<CStackSaverPlugin&>(*saver).Axis();
    };
    testing::internal::CaptureStdout();
    // The folder "z" does not exist yet, so the first slice cannot be written. Two lines report
    // it, one for the slice file and one for the stack as a whole.
    const Raised missing = Catch([&] { save("Z", dir.File("z/slice.tif")); });
    const std::string missingOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(missing.kind, "CException") << "missing folder";
    EXPECT_NE(missingOut.find("StackSaverPlugin: Saving '" + dir.File("z/slice00.tif") + "' ... failed"), std::string::npos);
    EXPECT_NE(missingOut.find("StackSaverPlugin: Saving '" + dir.File("z/slice.tif") + "' ... failed"), std::string::npos);
    std::filesystem::create_directories(dir.File("z"));
    std::filesystem::create_directories(dir.File("x"));
    testing::internal::CaptureStdout();
    save("Z", dir.File("z/slice.tif"));
    // The volume measures 16 x 12 x 10, so a cut along x gives 16 files, slice00 to slice15, and a
    // cut along z gives ten.
    EXPECT_EQ(save("X", dir.File("x/slice.tif")), 0);
    EXPECT_EQ(save("x", dir.File("x/lower.tif")), 2) << "only upper case X selects x";
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("StackSaverPlugin: Saving '" + dir.File("z/slice09.tif") + "' ... ok"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.File("z/slice00.tif")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("z/slice10.tif")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("x/slice15.tif")));
    std::unique_ptr<CImage> side(CImageIo2::Load(dir.File("x/slice03.tif").c_str()));
    // A slice across x shows z from left to right and y from top to bottom, hence 10 wide and 12
    // high.
    EXPECT_EQ(side->Size().x, 10);
    EXPECT_EQ(side->Size().y, 12);

    // An existing slice stops the export before anything is written.
    std::filesystem::remove(dir.File("z/slice00.tif"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Raised r = Catch([&] { save("Z", dir.File("z/slice.tif")); });
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.what, "Stack export: File '" + dir.File("z/slice01.tif") + "' already exists");
    EXPECT_NE(err.find("StackSaverPlugin: Stack export: File '"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.File("z/slice00.tif")));

    // Load the z stack back with a spacing and a kind.
    std::filesystem::remove_all(dir.File("z"));
    std::filesystem::create_directories(dir.File("z"));
    testing::internal::CaptureStdout();
    save("Z", dir.File("z/slice.tif"));
    CValueMap params;
    auto* paths = new CValueVector();
    // Spells the names with "slice0" and one digit, which is right for the ten slices 0 to 9 and
    // no more.
    for (int i = 0; i < 10; ++i) paths->SetEntry(CValue_Key(i), new CValueString(dir.File("z/slice0" + std::to_string(i) + ".tif")));
    params.SetEntry(CValue_Path("parameters/filepaths"), paths);
    auto* spacing = new CValueVector();
    // Gives 1e-6, 2e-6 and 3e-6 for x, y and z. With three different values, a mix-up of the axes
    // would show in the check of sz.
    for (int i = 0; i < 3; ++i) spacing->SetEntry(CValue_Key(i), new CValueDouble(1e-6 * (i + 1)));
    params.SetEntry(CValue_Path("parameters/spacing"), spacing);
    params.SetEntry(CValue_Path("parameters/format"), new CValueString("SkyScan Image Stack"));
    Loaded stack = RunLoader("StackLoader", params);
    const std::string loadOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(loadOut.find("StackLoader: Loading ''" + dir.File("z/slice00.tif") + "', '"), std::string::npos);
    ASSERT_TRUE(stack);
    // The slices joined in the order of the list give the bytes of the original volume, so export
    // and import agree on order and orientation.
    EXPECT_TRUE(SameBytes(*stack.image, doc.Image()));
    EXPECT_EQ(stack.label, "slice00");
    // The format text is put in front of the label in the history. The label itself is the name of
    // the first file without folder and ending.
    EXPECT_EQ(History(*stack.image), "SkyScan Image Stack: slice00");
    double sx, sy, sz;
    CZarnHeaderTools::GetSpacing(*stack.image, sx, sy, sz);
    EXPECT_DOUBLE_EQ(sz, 3e-6);
    Doc flat(Grey8(4, 4, 0), "f");
    // A 2D image has no slices to cut, so the plug-in declines it before GetData.
    EXPECT_FALSE(Accepts("StackSaver", flat));
}

TEST(Attributes, ExportAndImportReplaceOrMerge) {
    telvtest::TempDir dir;
    Doc doc(Grey8(3, 3, 3), "probe.pexa");
    CZarnHeaderTools::SetSpacing(doc.Image(), 1, 1, 1);
    CZarnHeaderTools::SetCreator(doc.Image(), "creator");
    doc.Image().Attributes().SetEntry(CValue_Key("only-in-image"), new CValueString("mine"));
    // The answer differs from the name the dialog proposes, so the file read back below shows that
    // the answered path is the one written.
    CChooser chooser({{QString::fromStdString(dir.File("probe.pexa.xml"))}});
    std::unique_ptr<CPluginBase> exporter = Create("ExportImageAttributes");
    CValueMap setup;
    exporter->GetPluginSetup(setup);
    EXPECT_EQ(std::string(setup.Entry(CValue_Key("Version"), true)->String().Str()), "version 1.0.0");
    CValueMap context = Context(&doc.map);
    ASSERT_TRUE(exporter->TestParameters(context));
    exporter->UpdateParameters(context);
    CValueMap result;
    testing::internal::CaptureStdout();
    exporter->GetData(result);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(chooser.requests.size(), 1u);
    // The question proposes the label with ".xml" in place of its own ending.
    EXPECT_EQ(QFileInfo(chooser.requests[0].start).fileName().toStdString(), "probe.xml");
    const std::string xml = telvtest::ReadFile(dir.File("probe.pexa.xml"));
    EXPECT_NE(xml.find("image:attributes"), std::string::npos);

    // Creates a new importer for each call, so no method or file name is carried over. The
    // attributes are changed in the target image itself; the result just asks for that document to
    // be updated.
    auto import = [&](Doc& target, const char* method, const std::string& file) {
        std::unique_ptr<CPluginBase> importer = Create("ImportImageAttributes");
        CValueMap params = Context(&target.map);
        params.SetEntry(CValue_Path("parameters/filename"), new CValueString(file));
        params.SetEntry(CValue_Path("parameters/method"), new CValueString(method));
        importer->UpdateParameters(params);
        CValueMap out;
        testing::internal::CaptureStdout();
        importer->GetData(out);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(out.HasEntry(CValue_Path("output/documents/update/0")));
    };
    // Replace on the same image gives back the same map.
    CValueMap before;
    // Copied before the import, since that changes the very map it is compared with.
    before.Copy(doc.Image().Attributes(), CValue::TF_NONE, true);
    import(doc, "replace", dir.File("probe.pexa.xml"));
    EXPECT_TRUE(before.Equal(doc.Image().Attributes()));

    // Another image: spacing (2,2,2), a key of its own.
    Doc other(Grey8(3, 3, 3), "o");
    CZarnHeaderTools::SetSpacing(other.Image(), 2, 2, 2);
    // A key the file does not have. It tells merging, which keeps it, from replacing, which drops
    // it.
    other.Image().Attributes().SetEntry(CValue_Key("own"), new CValueString("o"));
    double sx;
    import(other, "mergekeep", dir.File("probe.pexa.xml"));
    CZarnHeaderTools::GetSpacing(other.Image(), sx);
    // With "mergekeep" a key found on both sides keeps the image's value, here the spacing 2,
    // while the missing "only-in-image" is added from the file.
    EXPECT_EQ(sx, 2.0);
    EXPECT_EQ(Attribute(other.Image(), "only-in-image"), "mine");
    EXPECT_EQ(Attribute(other.Image(), "own"), "o");
    import(other, "mergereplace", dir.File("probe.pexa.xml"));
    CZarnHeaderTools::GetSpacing(other.Image(), sx);
    // With "mergereplace" the file wins for shared keys, so the spacing becomes 1, and keys known
    // to the image alone remain. The imports act on the same image one after another, so their
    // order matters.
    EXPECT_EQ(sx, 1.0);
    EXPECT_EQ(Attribute(other.Image(), "own"), "o");
    import(other, "merge", dir.File("probe.pexa.xml"));
    EXPECT_EQ(Attribute(other.Image(), "own"), "<none>") << "an unknown method replaces";
}

TEST(Attributes, ExportFailuresAndForeignFiles) {
    telvtest::TempDir dir;
    Doc doc(Grey8(2, 2, 2), "attrs.xml");
    testing::internal::CaptureStdout();
    // Write reports this failure by throwing a std::string and not a CException, so the test needs
    // its own handler for it.
    try {
        CExportImageAttributesPlugin::Write(doc.Image(), dir.File("no/such.xml"), "ExportImageAttributesPlugin");
        ADD_FAILURE() << "no failure";
    } catch (const std::string& s) {
        EXPECT_EQ(s, "Can't open file '" + dir.File("no/such.xml") + "'.");
    }
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ExportImageAttributesPlugin: Saving '" +
                                                           dir.File("no/such.xml") + "' ... failed"),
              std::string::npos);
    // A label that ends in "xml" is proposed as it is.
    CChooser chooser;
    std::unique_ptr<CPluginBase> exporter = Create("ExportImageAttributes");
    CValueMap context = Context(&doc.map);
    exporter->UpdateParameters(context);
    CValueMap result;
    exporter->GetData(result);
    ASSERT_EQ(chooser.requests.size(), 1u);
    // The label already has the wanted ending, so it must not get a second one.
    EXPECT_EQ(chooser.requests[0].start.toStdString().find("attrs.xml.xml"), std::string::npos);
    EXPECT_NE(chooser.requests[0].start.toStdString().find("attrs.xml"), std::string::npos);
    // A plain value map written by another tool (no "id") is accepted.
    CValueMap plain;
    plain.SetEntry(CValue_Key("from-elsewhere"), new CValueString("yes"));
    {
        // The inner block closes the stream, so the file is complete before the importer opens it.
        std::ofstream out(dir.File("plain.xml"));
        SerializeStream(new CXmlSerializer2(false, false), &plain, out, true);
    }
    std::unique_ptr<CPluginBase> importer = Create("ImportImageAttributes");
    CValueMap params = Context(&doc.map);
    params.SetEntry(CValue_Path("parameters/filename"), new CValueString(dir.File("plain.xml")));
    params.SetEntry(CValue_Path("parameters/method"), new CValueString("mergekeep"));
    importer->UpdateParameters(params);
    CValueMap out;
    testing::internal::CaptureStdout();
    importer->GetData(out);
    testing::internal::GetCapturedStdout();
    // The key is new to the image, so even "mergekeep", which lets existing values stand, adds it.
    EXPECT_EQ(Attribute(doc.Image(), "from-elsewhere"), "yes");
}

// Attributes exported onto a full disk: the export fails with its message
// (no std::bad_cast out of the writer), the file exported before is intact
// and no temporary file is left. Many attributes, so that the writer
// writes in many pieces and the disk fills in the middle of the file.
TEST(Attributes, AFullDiskIsReportedAndTheOldFileStays) {
    Doc doc(Grey8(2, 2, 2), "attrs");
    // The values alone come to 3000 * 22 = 66000 bytes, which puts the file above the 50000 asked
    // for below and well above the size limit of 16384.
    for (int i = 0; i < 3000; ++i)
        doc.Image().Attributes().SetEntry(CValue_Key(("note " + std::to_string(i)).c_str()),
                                          new CValueString("a value of some length"));
    telvtest::SmallDisk disk;
    telvtest::TempDir dir;
    for (const bool tmpfs : {true, false}) {
        SCOPED_TRACE(tmpfs ? "full tmpfs" : "file size limit");
        // A machine that cannot mount the small disk skips this round with a note; the round with
        // the file size limit still runs.
        if (tmpfs && !disk.Mounted()) {
            std::cout << "[ SKIPPED  ] full tmpfs: " << disk.Reason() << std::endl;
            continue;
        }
        const std::string folder = tmpfs ? disk.Path() : dir.Path();
        const std::string path = folder + "/a.xml";
        testing::internal::CaptureStdout();
        CExportImageAttributesPlugin::Write(doc.Image(), path, "ExportImageAttributesPlugin");
        const std::string old = telvtest::ReadFile(path);
        ASSERT_GT(old.size(), 50000u);
        doc.Image().Attributes().SetEntry(CValue_Key("note 1"), new CValueString("changed"));
        Raised raised;
        {
            // The optional lets the limit exist in one of the two rounds only and ends it with
            // this block, so it no longer applies when the checks below run.
            std::optional<telvtest::ScopedFileSizeLimit> limit;
            if (tmpfs)
                disk.Fill(8192);
            else
                limit.emplace(16384);
            // Write may throw a std::string, which is turned into a CException here so that its
            // text ends up in raised.what. An exception of another type, such as std::bad_cast,
            // passes this handler and would show in raised.kind.
            raised = Catch([&] {
                try {
                    CExportImageAttributesPlugin::Write(doc.Image(), path, "ExportImageAttributesPlugin");
                } catch (const std::string& s) {
                    throw CException("export", s.c_str(), nullptr);
                }
            });
        }
        // Has to come before the folder is listed, since the listing expects a.xml and nothing
        // else, not even what filled the disk.
        disk.Unfill();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(raised.kind, "CException");
        EXPECT_EQ(raised.what, "Error while writing file '" + path + "'. No space left on device?");
        // Compared as a plain condition, so that a mismatch does not print two texts of more than
        // 50000 characters.
        EXPECT_TRUE(telvtest::ReadFile(path) == old);
        EXPECT_EQ(telvtest::NamesIn(folder), std::vector<std::string>{"a.xml"});
    }
}

TEST(Stack, PngSlicesRoundTrip) {
    telvtest::TempDir dir;
    // Each voxel has a value of its own, up to 8 * 1000 + 6 * 10 + 2 = 8062 for the last one. That
    // is more than 8 bits hold, so a loss of depth in the PNG files or an exchange of slices would
    // be noticed.
    Doc doc(Volume<std::uint16_t>(IMAGE_GREY_16, 9, 7, 3, [](auto x, auto y, auto z) { return std::uint16_t(x * 1000 + y * 10 + z); }),
            "vol");
    std::unique_ptr<CPluginBase> saver = Create("StackSaver");
    CValueMap entry;
    // Neither an axis nor save_spacing is given, so the export runs with the plug-in's defaults,
    // which cut along z as the three files below show.
    entry.SetEntry(CValue_Path("parameters/filename"), new CValueString(dir.File("s.png")));
    saver->Init(nullptr, entry);
    saver->UpdateParameters(entry);
    CValueMap context = Context(&doc.map);
    saver->UpdateParameters(context);
    CValueMap result;
    testing::internal::CaptureStdout();
    saver->GetData(result);
    CValueMap params;
    auto* paths = new CValueVector();
    // Three slices need one digit, so the names are s0.png, s1.png and s2.png.
    for (int i = 0; i < 3; ++i) paths->SetEntry(CValue_Key(i), new CValueString(dir.File("s" + std::to_string(i) + ".png")));
    params.SetEntry(CValue_Path("parameters/filepaths"), paths);
    Loaded stack = RunLoader("StackLoader", params);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stack);
    EXPECT_TRUE(SameBytes(*stack.image, doc.Image()));
    // Without a format parameter the history gets the general prefix "Image Stack Name" in place
    // of the format's text.
    EXPECT_EQ(History(*stack.image), "Image Stack Name: s0");
}
