// The tool "TextSaver": feature kinds and file names, the merged field table,
// the CSV file read back with pandas, the status line, and failed saves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QtWidgets/QApplication>

#include "SaverFixture.h"
#include "telvtest/XeloPluginRunner.h"
#include "algpak_xelo/CTextSaver.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/FullDisk.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"

namespace {

using namespace TELV;
using xelotest::CPluginRunner;

// Drives the CSV saver through a plug-in runner with scripted dialogs. A test puts the path the
// file dialog returns in `chosen`, queues button answers with Press and calls Run, then compares
// the written file, the captured status line and the recorded dialog texts. Feature data travels
// as image attributes: the saver's kind, fixed by Init, selects which branch becomes the table.
// The merge function and WriteFile are also called directly, without dialogs.
CValueMap TypeParams(const char* type) {
    CValueMap params;
    // A null type leaves the map empty, which is how the last test hands Init settings that name
    // no kind.
    if (type) params.SetEntry("parameters/Type", new CValueString(type));
    return params;
}

// Two objects, a remaining leaf, and "Image" attributes.
std::unique_ptr<CImage> ObjectImage(int dims = 3) {
    auto img = dims == 3 ? std::make_unique<CImage>(IMAGE_GREY_8, CSize(4, 4, 2), CSize(0, 0, 0))
                         : std::make_unique<CImage>(IMAGE_GREY_8, CSize(4, 4), CSize(0, 0, 0));
    CValueMap& a = img->Attributes();
    // Slashes nest maps, so each object is a map of its own while "no. of objects" is a plain
    // number beside them. The volumes 10.5 and 0.125 are exact in binary, so they can be compared
    // for equality after the trip through text.
    a.SetEntry("Features/Object Features/object 1/object", new CValueLong(1));
    a.SetEntry("Features/Object Features/object 1/volume", new CValueDouble(10.5));
    a.SetEntry("Features/Object Features/object 1/status", new CValueString("ok"));
    a.SetEntry("Features/Object Features/object 2/object", new CValueLong(2));
    a.SetEntry("Features/Object Features/object 2/volume", new CValueDouble(0.125));
    a.SetEntry("Features/Object Features/object 2/status", new CValueString("cut"));
    a.SetEntry("Features/Object Features/no. of objects", new CValueLong(2));
    a.SetEntry("Image/Creator", new CValueString("lab"));
    a.SetEntry("Image/Description", new CValueString("foam"));
    return img;
}

class TextSaverTest : public xelogui::SaverFixture {
protected:
    // Init runs before the runner takes ownership, so the kind is already set when an image
    // arrives. Afterwards the saver is reached through the runner's Plugin().
    CPluginRunner Saver(const char* type) {
        auto saver = std::make_unique<Xelo::CTextSaver>();
        saver->Init(nullptr, TypeParams(type));
        return CPluginRunner(std::move(saver));
    }
};

TEST_F(TextSaverTest, KindsNamesAndTests) {
    Xelo::CTextSaver fresh;
    EXPECT_EQ(fresh.ReportingName(), "TextSaverPlugin()");
    CValueMap setup;
    fresh.GetPluginSetup(setup);
    EXPECT_EQ(setup.Size(), 0u);
    // An unknown type falls back to image attributes and, unlike a missing type, also changes the
    // reporting name.
    fresh.Init(nullptr, TypeParams("foo"));
    EXPECT_EQ(fresh.Kind(), Xelo::CTextSaver::ImageAttributes);
    EXPECT_EQ(fresh.ReportingName(), "TextSaverPlugin(ImageAttributes)");
    fresh.Init(nullptr, TypeParams("GeometricTortuosity"));
    EXPECT_EQ(fresh.SuggestedName("scan.pexa"), "scan_tortousity.csv");

    Xelo::CTextSaver objects;
    objects.Init(nullptr, TypeParams("ObjectFeatures"));
    struct Name {
        const char* label;
        const char* suggested;
    };
    // The text after the last dot gives way to the suffix, so "a.b.c" keeps "a.b". A name ending
    // in lower-case ".csv" is returned unchanged, whereas ".CSV" is replaced like any other
    // extension. An empty label leaves the bare suffix.
    for (const Name& n : {Name{"scan.pexa", "scan_objectfeatures.csv"}, Name{"scan", "scan_objectfeatures.csv"},
                          Name{"a.b.c", "a.b_objectfeatures.csv"}, Name{"data.CSV", "data_objectfeatures.csv"},
                          Name{"table.csv", "table.csv"}, Name{"", "_objectfeatures.csv"}})
        EXPECT_EQ(objects.SuggestedName(n.label), n.suggested) << n.label;

    auto oneD = Saver("ObjectFeatures");
    auto flat = std::make_unique<CImage>(IMAGE_GREY_8, CSize(5), CSize(0, 0, 0));
    // The feature entry is present, so it is the single axis of the image that makes Test refuse.
    flat->Attributes().SetEntry("Features/Object Features/x", new CValueLong(1));
    oneD.SetImage(std::move(flat));
    EXPECT_FALSE(oneD.Test());
    auto plane = Saver("OpenFoamFeatures");
    auto img = ObjectImage(2);
    // A number stands where a feature map would be, and Test still accepts it: it looks for the
    // entry, not for its kind. The mismatch only shows when the file is written.
    img->Attributes().SetEntry("Features/Open Foam Features", new CValueLong(3));
    plane.SetImage(std::move(img));
    EXPECT_TRUE(plane.Test());
    auto missing = Saver("GrayvalueProfile");
    missing.SetImage(ObjectImage());
    EXPECT_FALSE(missing.Test());
    // Field features pass with any one of their three entries, of any kind.
    auto field = Saver("FieldFeatures");
    auto fimg = std::make_unique<CImage>(IMAGE_GREY_8, CSize(2, 2), CSize(0, 0, 0));
    fimg->Attributes().SetEntry("Features/Subfield Features Averaged Profile", new CValueLong(0));
    field.SetImage(std::move(fimg));
    EXPECT_TRUE(field.Test());
}

TEST_F(TextSaverTest, ObjectFeaturesReadBackWithPandas) {
    TELV_REQUIRE_PYTHON("pandas");
    auto run = Saver("ObjectFeatures");
    run.SetImage(ObjectImage(), "scan.pexa");
    const std::string path = Path("scan_objectfeatures.csv");
    chosen = {path};
    std::string out;
    {
        // The capture lives only in this block, and its text is copied out before it ends. The
        // comparison below is exact, so any other output during the run would fail it.
        telvtest::StreamCapture capture(std::cout);
        ASSERT_TRUE(run.Run());
        out = capture.Text();
    }
    EXPECT_EQ(out, "TextSaverPlugin(ObjectFeatures): Saving '" + path + "' ... ok\n");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("scan_objectfeatures.csv"), std::string::npos);
    const std::string text = telvtest::ReadFile(path);
    // Searching from the end and comparing the whole remainder proves that the attribute line
    // closes the file, newline included.
    const auto last = text.rfind("# ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(text.substr(last), "# \"lab\";\"foam\"\n");
    // nrows=2 stops pandas after the two objects, before the closing "# " line, which is not a row
    // of the table.
    const std::string check = R"PY(
import sys, pandas as pd
t = pd.read_csv(sys.argv[1], sep=";", quotechar='"', nrows=2)
assert list(t["object"]) == [1, 2], t
assert list(t["volume"]) == [10.5, 0.125], t
assert list(t["status"]) == ["ok", "cut"], t
print("OK")
)PY";
    auto r = telvtest::RunPython(check, {path});
    EXPECT_EQ(r.exitCode, 0) << r.output << "\n" << text;
}

TEST_F(TextSaverTest, MergedFieldTable) {
    CValueMap field;
    field.SetEntry("porosity", new CValueDouble(0.25));
    field.SetEntry("method", new CValueString("binomial"));
    field.SetEntry("methods", new CValueLong(3));
    field.SetEntry("params/method", new CValueString("x"));
    field.SetEntry("settings/method/size", new CValueLong(3));
    CValueMap subfields;
    subfields.SetEntry("7/porosity", new CValueDouble(0.5));
    subfields.SetEntry("12/porosity", new CValueDouble(0.75));
    subfields.SetEntry("statistics/mean", new CValueDouble(0.6));
    subfields.SetEntry("note", new CValueString("not a row"));
    CValueMap profiles;
    auto* y = new CValueMap();
    y->SetEntry("12/porosity", new CValueDouble(0.125));
    profiles.SetEntry("y-Direction", y);

    // The caller owns the returned map, hence the unique_ptr. The three sources stay with the
    // test; `subfields` is used again further down.
    std::unique_ptr<CValueMap> table(Xelo::CTextSaver::MergeFieldFeatureMaps(&field, &subfields, &profiles));
    const CValueMap& row = *table->Entry("Field", true)->Map();
    EXPECT_FALSE(row.HasEntry("method"));
    EXPECT_FALSE(row.HasEntry("methods"));
    EXPECT_FALSE(row.HasEntry("params/method"));
    EXPECT_TRUE(row.HasEntry("porosity"));
    EXPECT_EQ(row.Entry("ID", true)->String().Str(), std::string("Field"));
    EXPECT_EQ(row.Entry("Number of subfields", true)->Long(), 3);
    // No source map holds an evaluated area, so the row is filled up with "n/a".
    EXPECT_EQ(row.Entry("Evaluated area/z1", true)->String().Str(), std::string("n/a"));
    EXPECT_EQ(row.Entry("type", true)->String().Str(), std::string("field"));
    const CValueMap& sub = *table->Entry("7", true)->Map();
    // The table key stays the bare number, while the ID column gets the readable form.
    EXPECT_EQ(sub.Entry("ID", true)->String().Str(), std::string("Subfield 7"));
    EXPECT_EQ(sub.Entry("Number of subfields", true)->Long(), 1);
    EXPECT_EQ(sub.Entry("neighborhood", true)->String().Str(), std::string("14.1-neighborhood"));
    // "statistics" is itself a map and survives the merge; the writer is what leaves it out.
    // "note" is a plain string and is dropped here already.
    EXPECT_TRUE(table->HasEntry("statistics"));
    EXPECT_FALSE(table->HasEntry("note"));
    // A profile row's key joins the direction and the number: "y-Direction" and "12" give
    // "y-Direction 12", with "y-Profile 12" as its ID.
    const CValueMap& profile = *table->Entry("y-Direction 12", true)->Map();
    EXPECT_EQ(profile.Entry("ID", true)->String().Str(), std::string("y-Profile 12"));
    EXPECT_EQ(profile.Entry("total volume", true)->String().Str(), std::string("n/a"));

    std::unique_ptr<CValueMap> lone(Xelo::CTextSaver::MergeFieldFeatureMaps(&field, nullptr, nullptr));
    EXPECT_EQ(lone->Entry("Field/Number of subfields", true)->String().Str(), std::string("n/a"));

    // Written: one header line (of the first row), one line per row, "statistics" left out.
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, CSize(2, 2), CSize(0, 0, 0));
    // The image gets a heap copy because `subfields` lives on the stack. No field map is set, so
    // four lines are expected: the header, subfields 7 and 12, and the closing line. Plain text
    // order would put 12 before 7.
    img->Attributes().SetEntry("Features/Subfield Features", new CValueMap(subfields));
    img->Attributes().SetEntry("Image/Creator", new CValueString("lab"));
    auto run = Saver("FieldFeatures");
    run.SetImage(std::move(img), "foam");
    chosen = {Path("foam.csv")};
    ASSERT_TRUE(run.Run());
    const std::string text = telvtest::ReadFile(Path("foam.csv"));
    std::vector<std::string> lines;
    // Only text ended by a newline counts as a line, so an unterminated last line would make the
    // count fall short.
    for (std::size_t s = 0, e; (e = text.find('\n', s)) != std::string::npos; s = e + 1)
        lines.push_back(text.substr(s, e - s));
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_NE(lines[0].find("\"ID\""), std::string::npos) << text;
    EXPECT_NE(lines[1].find("\"Subfield 7\""), std::string::npos) << text;
    EXPECT_NE(lines[2].find("\"Subfield 12\""), std::string::npos) << text;
    EXPECT_EQ(lines[3], "# \"lab\"");
}

TEST_F(TextSaverTest, FailedSavesAreReported) {
    // A full disk: the status line ends with "failed" and a message box tells why.
    const std::string full = Path("full.csv");
    // /dev/full can be opened, but writes to it fail with "no space left". The link gives it an
    // ordinary path in the test's directory.
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    auto run = Saver("ObjectFeatures");
    auto img = ObjectImage();
    for (int i = 3; i < 3000; ++i)
        img->Attributes().SetEntry(("Features/Object Features/object " + std::to_string(i) + "/volume").c_str(),
                                   new CValueDouble(i * 0.5));
    run.SetImage(std::move(img), "scan");
    chosen = {full};
    Press("Yes");  // overwrite
    Press("OK");   // the error box
    std::string out;
    {
        telvtest::StreamCapture capture(std::cout);
        // Run returns true although the save fails; the failure shows in the status line, the
        // message box and Errors().
        ASSERT_TRUE(run.Run());
        out = capture.Text();
    }
    EXPECT_EQ(out, "TextSaverPlugin(ObjectFeatures): Saving '" + full + "' ... failed\n");
    const std::string message = "Could not save csv file.\nError while writing file '" + full +
                                "'. No space left on device?";
    // The first text is the overwrite question, asked because the link already exists; the second
    // is the error.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], message);
    EXPECT_EQ(seen.back(), "Save Error");
    EXPECT_NE(run.Errors().find("TextSaverPlugin(ObjectFeatures) Save Error: " + message), std::string::npos);
    // A null override cursor shows that no busy cursor is left behind after a failed save.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A writer's own failure: no objects.
    auto empty = Saver("ObjectFeatures");
    auto bare = std::make_unique<CImage>(IMAGE_GREY_8, CSize(2, 2), CSize(0, 0, 0));
    // The count entry alone satisfies Test, so the missing objects are first noticed by the
    // writer.
    bare->Attributes().SetEntry("Features/Object Features/no. of objects", new CValueLong(0));
    empty.SetImage(std::move(bare), "bare");
    chosen = {Path("bare.csv")};
    // `texts` grows over all runs of a test and must be emptied before its size is checked again.
    texts.clear();
    Press("OK");
    ASSERT_TRUE(empty.Run());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("CRITICAL: no objects found in object features value map!"), std::string::npos);

    // A file that cannot be opened.
    Xelo::CTextSaver saver;
    try {
        // A directory cannot be opened for writing. Called directly, WriteFile throws instead of
        // showing a box.
        saver.WriteFile(m_dir.Path());
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Can't open file '" + m_dir.Path() + "'.");
    }

    // Image attributes alone: the closing line only. No feature map otherwise.
    auto attrs = Saver("ImageAttributes");
    // The image does hold object features, yet this kind writes no table from them.
    attrs.SetImage(ObjectImage(), "scan");
    chosen = {Path("attrs.csv")};
    ASSERT_TRUE(attrs.Run());
    EXPECT_EQ(telvtest::ReadFile(Path("attrs.csv")), "# \"lab\";\"foam\"\n");
    auto wrongKind = Saver("GeometricTortuosity");
    auto timg = ObjectImage();
    timg->Attributes().SetEntry("Features/Geometric Tortuosity", new CValueLong(1));
    wrongKind.SetImage(std::move(timg), "scan");
    texts.clear();
    Press("OK");
    ASSERT_TRUE(wrongKind.Run());
    EXPECT_NE(wrongKind.Errors().find("m_pFeatures is null"), std::string::npos);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Could not save csv file.\n", 0), 0u);
}

}  // namespace

// The feature table is replaced only once it is written whole: killed half
// way or stopped by a full disk, the save leaves the old file as it was
// (before, the file was emptied first and kept what was written).
TEST_F(TextSaverTest, ASaveKilledOrOnAFullDiskLeavesTheOldFile) {
    auto img = ObjectImage();
    // The table must outgrow the 100000-byte limit set below: 19999 objects pass it even at six
    // bytes a row.
    for (int i = 3; i < 20000; ++i)
        img->Attributes().SetEntry(("Features/Object Features/object " + std::to_string(i) + "/volume").c_str(),
                                   new CValueDouble(i * 0.5));
    auto run = Saver("ObjectFeatures");
    run.SetImage(std::move(img), "scan");
    ASSERT_TRUE(run.Test());
    // Test and Update hand the image to the saver, so WriteFile can then be called repeatedly
    // without a dialog.
    run.Update();
    auto& saver = dynamic_cast<Xelo::CTextSaver&>(run.Plugin());
    // Turns the outcome into text: the exception's message, or an empty string for a completed
    // save.
    const auto save = [&](const std::string& path) {
        try {
            saver.WriteFile(path);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // A directory of its own lets the listing below reveal any partial file a failed save leaves
    // beside the target.
    std::filesystem::create_directory(Path("kill"));
    const std::string target = Path("kill/f.csv");
    telvtest::WriteFile(target, "old;table\n");
    telvtest::ExpectKilledSavesKeepTheOldFile(target, [&] { return save(target); });

    // Written afresh, since a save in the trials above may have run to its end and replaced the
    // old table.
    telvtest::WriteFile(target, "old;table\n");
    {
        telvtest::ScopedFileSizeLimit limit(100000);
        EXPECT_EQ(save(target), "Error while writing file '" + target + "'. No space left on device?");
    }
    EXPECT_EQ(telvtest::ReadFile(target), "old;table\n");
    EXPECT_EQ(telvtest::NamesIn(Path("kill")), std::vector<std::string>{"f.csv"});
    telvtest::SmallDisk disk;
    // Skipping here keeps the results of the checks above; only the part that needs a mounted disk
    // is left out.
    if (!disk.Mounted()) GTEST_SKIP() << "full tmpfs: " << disk.Reason();
    // The old table has to be in place before Fill takes up the space.
    telvtest::WriteFile(disk.File("f.csv"), "old;table\n");
    disk.Fill(8192);
    EXPECT_EQ(save(disk.File("f.csv")), "Error while writing file '" + disk.File("f.csv") + "'. No space left on device?");
    disk.Unfill();
    EXPECT_EQ(telvtest::ReadFile(disk.File("f.csv")), "old;table\n");
    EXPECT_EQ(telvtest::NamesIn(disk.Path()), std::vector<std::string>{"f.csv"});
}

// The kind is a setting: declared, read from the settings Init is given and
// never from a run's parameters; settings without a type leave image
// attributes and keep the name.
TEST_F(TextSaverTest, TheKindComesFromTheSettingsOnly) {
    auto saver = Saver("ObjectFeatures");
    auto& plugin = static_cast<Xelo::CTextSaver&>(saver.Plugin());
    ASSERT_NE(plugin.Parameter("Type"), nullptr);
    saver.SetImage(ObjectImage());
    // Set after Init as a run parameter, so it must not change the kind. The image has no field
    // features, so Test would refuse below if it did.
    saver.SetParameter("Type", new CValueString("FieldFeatures"));
    saver.Update();
    EXPECT_EQ(plugin.Kind(), Xelo::CTextSaver::ObjectFeatures);
    EXPECT_TRUE(saver.Test());
    plugin.Init(nullptr, TypeParams(nullptr));
    EXPECT_EQ(plugin.Kind(), Xelo::CTextSaver::ImageAttributes);
    EXPECT_EQ(plugin.ReportingName(), "TextSaverPlugin(ObjectFeatures)");
}
