// The tool "RotMeanSaver": file name proposals, the test of the stored
// record, the CSV file after the tool "RotMean" read back with pandas, the
// exact file of a small record, long labels, cancelling, and failed saves
// (standard error line, "Save Error" box, no file, the cursor restored).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QtWidgets/QApplication>

#include "SaverFixture.h"
#include "ToolInputs.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "algpak_xelo/CRotMeanSaver.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/FullDisk.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"

namespace {

using namespace TELV;
using xelotest::CPluginRunner;
using xelotest::Str;

// A record as the rotation-mean routines store it.
CValueMap Record(double inserted, double factor, double step, const std::vector<double>& values) {
    // The three numbers are stored as CValueDouble, and the type matters: CancelledAndFailedSaves
    // puts a CValueLong under "Digitization Factor" and expects the entry to count as not found.
    CValueMap r;
    r.SetEntry("Inserted Value", new CValueDouble(inserted));
    r.SetEntry("Digitization Factor", new CValueDouble(factor));
    r.SetEntry("Step", new CValueDouble(step));
    auto* v = new CValueVector();
    for (double x : values) v->PushBack(new CValueDouble(x));
    r.SetEntry("Values", v);
    return r;
}

// The kind is the key the record is stored under, and the saver finds it only when its "Function"
// names the same kind. A null record gives an image without any rotation mean. The pixels are left
// unset, as the saver tests look at the header.
std::unique_ptr<CImage> WithRecord(const char* kind, const CValueMap* record, CSize size = CSize(6, 5)) {
    auto image = std::make_unique<CImage>(IMAGE_GREY_8, size, CSize(0, 0, 0));
    if (record != nullptr) CZarnHeaderTools::SetRotationMean(*image, kind, *record);
    return image;
}

class RotMeanSaverTest : public xelogui::SaverFixture {
protected:
    // The saver over the image, updated with the function (none: no "parameters").
    CPluginRunner Saver(std::unique_ptr<CImage> image, const char* function, std::optional<std::string> label) {
        CPluginRunner run = CPluginRunner::ByName("algpak_xelo::RotMeanSaver");
        run.SetImage(std::move(image), label);
        if (function != nullptr) run.SetParameter("Function", Str(function));
        // Update comes last because the saver picks up the label and the function there; anything
        // set on the runner later would not reach it without another Update.
        run.Update();
        return run;
    }
    // Runs GetData and expects that it raises nothing.
    void Save(CPluginRunner& run) { EXPECT_EQ(xelotest::Failure([&] { run.GetData(); }), ""); }
};

TEST_F(RotMeanSaverTest, ProposalsAndTest) {
    struct Name {
        const char* label;
        const char* proposal;
    };
    // A name ending in ".csv" is kept. Otherwise the text from the last dot on is dropped and
    // "_rotmean.csv" added, so "volume.pexa.gz" loses ".gz" and becomes "volume.pexa_rotmean.csv".
    // The last dot counts even inside a folder name: "/data/run.1/scan" is cut to "/data/run". An
    // empty label leaves the bare suffix.
    for (const Name& n : {Name{"sample.pexa", "sample_rotmean.csv"}, Name{"sample", "sample_rotmean.csv"},
                          Name{"sample.csv", "sample.csv"}, Name{"volume.pexa.gz", "volume.pexa_rotmean.csv"},
                          Name{"/data/run.1/scan", "/data/run_rotmean.csv"}, Name{"", "_rotmean.csv"}})
        EXPECT_EQ(Xelo::CRotMeanSaver::SuggestedName(n.label), n.proposal) << n.label;

    const CValueMap record = Record(0, 1, 1, {1, 2});
    auto held = Saver(WithRecord("Covariance", &record), "Covariance", std::string("scan"));
    EXPECT_TRUE(held.Test());
    // A volume passes the test just as a plane does; the one-dimensional image further down does
    // not.
    auto planes = Saver(WithRecord("ImageData", &record, CSize(4, 3, 2)), "ImageData", std::string("scan"));
    EXPECT_TRUE(planes.Test());
    // Another kind than the one stored, no record at all, no function, a line image.
    auto other = Saver(WithRecord("Covariance", &record), "BartlettSpectrum", std::string("scan"));
    EXPECT_FALSE(other.Test());
    auto none = Saver(WithRecord("ImageData", nullptr), "ImageData", std::string("scan"));
    EXPECT_FALSE(none.Test());
    auto fresh = Saver(WithRecord("ImageData", &record), nullptr, std::string("scan"));
    EXPECT_FALSE(fresh.Test());
    auto line = Saver(WithRecord("ImageData", &record, CSize(7)), "ImageData", std::string("scan"));
    EXPECT_FALSE(line.Test());

    // The label as UpdateParameters found it; none gives the empty one.
    auto named = Saver(WithRecord("ImageData", &record), "ImageData", std::string("a.b"));
    // The cast is to a reference, so a runner holding some other plugin class would raise
    // std::bad_cast instead of handing back a null pointer.
    EXPECT_EQ(dynamic_cast<Xelo::CRotMeanSaver&>(named.Plugin()).Label(), "a.b");
    auto unnamed = Saver(WithRecord("ImageData", &record), "ImageData", std::nullopt);
    EXPECT_EQ(dynamic_cast<Xelo::CRotMeanSaver&>(unnamed.Plugin()).Label(), "");

    // "parameters" without "Function" is refused, logged and passed on.
    CPluginRunner missing = CPluginRunner::ByName("algpak_xelo::RotMeanSaver");
    // Built by hand because Saver() calls Update itself, where the expected exception would escape
    // before Failure() could catch it. It also has no way to set parameters that lack "Function".
    missing.SetImage(WithRecord("ImageData", &record));
    missing.SetParameter("Other", Str("x"));
    EXPECT_NE(xelotest::Failure([&] { missing.Update(); }), "");
    EXPECT_NE(missing.Errors().find("RotationMeanSaver catches an TELV::CException "), std::string::npos)
        << missing.Errors();
}

TEST_F(RotMeanSaverTest, RotationMeanOfTheToolReadBackWithPandas) {
    TELV_REQUIRE_PYTHON("pandas");
    // The fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 rng(104);
    std::uniform_int_distribution<int> g(0, 255);
    std::vector<std::uint8_t> pixels(24 * 20);
    for (auto& p : pixels) p = static_cast<std::uint8_t>(g(rng));
    CPluginRunner rotmean = CPluginRunner::ByName("algpak_xelo::RotMean");
    rotmean.SetImage(telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(24, 20), pixels), std::string("sample.pexa"));
    rotmean.SetParameter("operation", Str("image2rotmean"));
    // Both settings differ from 0 and 1 so that they can be recognised in the second header line
    // of the CSV file.
    rotmean.SetParameter("insertValue", new CValueDouble(-2.5));
    rotmean.SetParameter("digitize", new CValueDouble(0.5));
    rotmean.Update();
    ASSERT_TRUE(rotmean.Test());
    rotmean.GetData();
    CValueMap record;
    ASSERT_TRUE(CZarnHeaderTools::GetRotationMean(*rotmean.Image(), "ImageData", record));
    // This is a reference into record, which has to stay alive and unchanged for as long as values
    // is used.
    const CValueVector& values = *record.Entry("Values", true)->Vector();
    const double step = record.Entry("Step", true)->Double();
    ASSERT_GT(values.size(), 3u);

    // The saver gets a copy of the image with the header the tool wrote, so the rotation mean
    // travels from one tool to the other inside the image.
    auto saver = Saver(std::make_unique<CImage>(*rotmean.Image()), "ImageData", std::string("sample.pexa"));
    ASSERT_TRUE(saver.Test());
    const std::string path = Path("sample_rotmean.csv");
    chosen = {path};
    Save(saver);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("sample_rotmean.csv"), std::string::npos) << requests[0];
    // The target does not exist yet, so there is no overwrite question, and a successful save
    // shows no message either.
    EXPECT_TRUE(seen.empty());
    const std::string text = telvtest::ReadFile(path);
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("# Rotation Mean of ImageData of sample.pexa\n# Inserted Value: -2.5, Digitization Factor: 0.5\n",
                         0),
              0u)
        << text;
    // One newline ends the last row and the other is the blank line that closes the table.
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");

    std::string want;
    // The positions are multiplied in float: index 3 with a step of 0.5 would give 1.5. to_string
    // prints six decimals, while the CSV keeps about six significant digits, so the script
    // compares with a tolerance of 1e-5 times the larger of 1 and the wanted value; a wanted 200
    // may be off by 0.002.
    for (std::size_t i = 0; i < values.size(); ++i)
        want += std::to_string(static_cast<float>(i) * static_cast<float>(step)) + " " +
                std::to_string(values[i]->Double()) + "\n";
    // The '#' lines are skipped as comments and read_csv ignores the closing blank line, so the
    // row count must equal the number of values. A failed assert ends Python with a non-zero code,
    // which the test sees as exitCode.
    const std::string check = R"PY(
import sys, pandas as pd
t = pd.read_csv(sys.argv[1], sep=';', comment='#', header=None)
want = [line.split() for line in open(sys.argv[2]).read().splitlines()]
assert t.shape == (len(want), 2), t.shape
for (x, v), (wx, wv) in zip(t.itertuples(index=False), want):
    assert abs(x - float(wx)) <= 1e-5 * max(1.0, abs(float(wx))), (x, wx)
    assert abs(v - float(wv)) <= 1e-5 * max(1.0, abs(float(wv))), (v, wv)
print("OK")
)PY";
    telvtest::WriteFile(Path("want.txt"), want);
    auto r = telvtest::RunPython(check, {path, Path("want.txt")});
    EXPECT_EQ(r.exitCode, 0) << r.output << "\n" << text;
}

TEST_F(RotMeanSaverTest, FilesOfSmallRecords) {
    struct Case {
        const char* what;
        CValueMap record;
        std::string label;
        std::string file;
    };
    const std::string longLabel = std::string(300, 'x') + ".pexa";
    // Row i holds i times the step and then the value: with step 0.5 the positions are 0, 0.5 and
    // 1. Numbers have up to six significant digits, so 123456789 is written as 1.23457e+08. When
    // the step is negative or there are no values, the file stops after the two header lines,
    // without even the closing blank line.
    const std::vector<Case> cases = {
        {"three values, step 0.5", Record(0, 1, 0.5, {4, 2.5, 1e-3}), "sample.pexa",
         "# Rotation Mean of Covariance of sample.pexa\n# Inserted Value: 0, Digitization Factor: 1\n"
         "0;4\n0.5;2.5\n1;0.001\n\n"},
        {"step -1: the header only", Record(1.5, 2, -1, {4, 2}), "s",
         "# Rotation Mean of Covariance of s\n# Inserted Value: 1.5, Digitization Factor: 2\n"},
        {"no values: the header only", Record(0, 1, 1, {}), "s",
         "# Rotation Mean of Covariance of s\n# Inserted Value: 0, Digitization Factor: 1\n"},
        {"a 300-character label is written whole", Record(1e-7, 123456789, 0.1, {1}), longLabel,
         "# Rotation Mean of Covariance of " + longLabel +
             "\n# Inserted Value: 1e-07, Digitization Factor: 1.23457e+08\n0;1\n\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = Saver(WithRecord("Covariance", &c.record), "Covariance", c.label);
        ASSERT_TRUE(run.Test());
        const std::string path = Path("out" + std::to_string(n++) + ".csv");
        // An existing file is replaced, not appended to.
        telvtest::WriteFile(path, "old contents\n");
        chosen = {path};
        Press("Yes");  // overwrite
        Save(run);
        EXPECT_EQ(telvtest::ReadFile(path), c.file);
        EXPECT_EQ(texts.size(), 1u);  // the overwrite question only
        // The count of one message is per case, so the texts of this pass must not reach the next.
        // Clearing answers drops a "Yes" that no dialog asked for.
        texts.clear();
        answers.clear();
    }
    // A null override cursor means that each setOverrideCursor was matched by a restore.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(RotMeanSaverTest, CancelledAndFailedSaves) {
    const CValueMap record = Record(0, 1, 1, {1, 2});
    // Cancelled: nothing written, no message.
    auto cancelled = Saver(WithRecord("ImageData", &record), "ImageData", std::string("scan"));
    // Nothing is in chosen, so the chooser returns an empty list, which is how a cancelled file
    // dialog looks to the saver. The one request shows that it did ask.
    Save(cancelled);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(cancelled.Errors(), "");

    // A function the image does not hold, forced through GetData once a file was chosen.
    struct Case {
        const char* what;
        std::unique_ptr<CImage> image;
        const char* message;
    };
    // Each of these copies breaks a single entry and keeps the rest valid, so the logged message
    // can be traced to that entry.
    CValueMap noInserted = record;
    noInserted.RemoveEntry("Inserted Value");
    CValueMap longFactor = record;
    longFactor.SetEntry("Digitization Factor", new CValueLong(1));
    CValueMap noStep = record;
    noStep.RemoveEntry("Step");
    CValueMap textValues = record;
    textValues.SetEntry("Values", new CValueString("1;2"));
    // Case holds a unique_ptr and so cannot be copied. The cases are pushed one at a time because
    // a braced list would have to copy its elements into the vector.
    std::vector<Case> cases;
    cases.push_back({"other function", WithRecord("Covariance", &record), "no rotation mean data found"});
    cases.push_back({"no inserted value", WithRecord("ImageData", &noInserted), "no inserted value entry found"});
    cases.push_back(
        {"factor not a double", WithRecord("ImageData", &longFactor), "no digitization factor entry found"});
    cases.push_back({"no step", WithRecord("ImageData", &noStep), "no step entry found"});
    cases.push_back({"values not a vector", WithRecord("ImageData", &textValues), "no rotation mean vector entry found"});
    int n = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = Saver(std::move(c.image), "ImageData", std::string("scan"));
        const std::string path = Path("failed" + std::to_string(n++) + ".csv");
        chosen = {path};
        // Cleared at the start of the pass, since the cancelled save and earlier cases share these
        // lists and exactly one dialog is expected per case.
        seen.clear();
        texts.clear();
        Press("OK");
        // Save expects no exception: once a file has been chosen, GetData reports a failure
        // through the log and the "Save Error" box and then returns normally.
        Save(run);
        EXPECT_NE(run.Errors().find("RotationMeanSaver"), std::string::npos) << run.Errors();
        EXPECT_NE(run.Errors().find(c.message), std::string::npos) << run.Errors();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], "Save Error");
        EXPECT_EQ(texts[0], "Could not save csv file.");
        // A record that is refused must not leave an empty or partial file behind.
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    // A file that cannot be opened.
    auto image = WithRecord("ImageData", &record);
    // The path is the temporary folder itself, which cannot be opened as a file for writing.
    // WriteFile called directly raises its error to the caller; there is no box as with GetData.
    EXPECT_EQ(xelotest::Failure([&] { Xelo::CRotMeanSaver::WriteFile(m_dir.Path(), *image, "ImageData", "scan"); }),
              "RotationMeanSaver|Can't open file.");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // No focused document: an error of its own, no dialog.
    CPluginRunner lonely = CPluginRunner::ByName("algpak_xelo::RotMeanSaver");
    lonely.ClearInput();
    lonely.SetParameter("Function", Str("ImageData"));
    lonely.Update();
    // Earlier parts of the test filled requests; emptied here, it shows that the missing document
    // is noticed before the file chooser is asked.
    requests.clear();
    EXPECT_EQ(xelotest::Failure([&] { lonely.GetData(); }), "RotationMeanSaver|No focused document.");
    EXPECT_TRUE(requests.empty());
}

}  // namespace

// The file is replaced only once it is written whole: killed half way or
// stopped by a full disk, the save leaves the old file as it was (before,
// the file was emptied first and a failed write went unreported).
TEST_F(RotMeanSaverTest, ASaveKilledOrOnAFullDiskLeavesTheOldFile) {
    // At no less than four bytes a row, as in "0;1" with its newline, 60000 rows come to at least
    // 240000 bytes, well past the 100000-byte limit set below, so that write is bound to break off
    // midway.
    std::vector<double> values(60000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1.0 / (1.0 + static_cast<double>(i));
    const CValueMap record = Record(0, 1, 0.5, values);
    const auto image = WithRecord("Covariance", &record);
    const auto save = [&](const std::string& path) {
        return xelotest::Failure([&] { Xelo::CRotMeanSaver::WriteFile(path, *image, "Covariance", "scan"); });
    };
    // The target gets a folder of its own so that the listing further down would reveal any
    // temporary file left beside it.
    std::filesystem::create_directory(Path("kill"));
    const std::string target = Path("kill/rm.csv");
    telvtest::WriteFile(target, "old contents\n");
    telvtest::ExpectKilledSavesKeepTheOldFile(target, [&] { return save(target); });

    // Written afresh so that this part starts from known contents, whatever the killed saves did.
    telvtest::WriteFile(target, "old contents\n");
    {
        // The block bounds the limit, so that the reads and writes after it run without it.
        telvtest::ScopedFileSizeLimit limit(100000);
        EXPECT_EQ(save(target),
                  "RotationMeanSaver|Error while writing file '" + target + "'. No space left on device?");
    }
    EXPECT_EQ(telvtest::ReadFile(target), "old contents\n");
    EXPECT_EQ(telvtest::NamesIn(Path("kill")), std::vector<std::string>{"rm.csv"});
    telvtest::SmallDisk disk;
    // The skip leaves the test at this point; the checks on killed saves and on the size limit
    // have already run.
    if (!disk.Mounted()) GTEST_SKIP() << "full tmpfs: " << disk.Reason();
    telvtest::WriteFile(disk.File("rm.csv"), "old contents\n");
    disk.Fill(8192);
    EXPECT_EQ(save(disk.File("rm.csv")),
              "RotationMeanSaver|Error while writing file '" + disk.File("rm.csv") + "'. No space left on device?");
    disk.Unfill();
    // The error alone is not enough: the old contents must be intact and, as the listing shows,
    // nothing else may remain on the disk.
    EXPECT_EQ(telvtest::ReadFile(disk.File("rm.csv")), "old contents\n");
    EXPECT_EQ(telvtest::NamesIn(disk.Path()), std::vector<std::string>{"rm.csv"});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
