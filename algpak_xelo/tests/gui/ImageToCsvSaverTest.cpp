// The tool "Image2CsvSaver": its options dialog, the file it writes (read
// back with pandas against volumes that tifffile wrote), what it proposes as
// the file name, and failures that must not look like success.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>

#include "SaverFixture.h"
#include "telvtest/XeloPluginRunner.h"
#include "algpak_xelo/CImageToCsvPlugin.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/FullDisk.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using xelotest::CPluginRunner;

// Drives the saver without a user. Before a run, a test queues a reply for each dialog in answers
// and puts the file name for the chooser in chosen; afterwards requests holds the names proposed
// to the chooser and seen the dialogs that opened. A reply must be queued before the call that
// opens its dialog.
class ImageToCsvTest : public xelogui::SaverFixture {
protected:
    CPluginRunner Saver() {
        CPluginRunner run(std::make_unique<Xelo::CImageToCsvPlugin>());
        run.Init();
        return run;
    }
    // Answers the options dialog: the three boxes as given, then the button.
    void Options(bool data, bool background, bool attributes, const char* button = "Ok") {
        // The lambda runs later, when the dialog opens, so the flags are captured by copy. The
        // button text is copied as a pointer only and must outlive the call, as a string literal
        // does.
        answers.push_back([=, this](QDialog& dlg) {
            optionsTitle = dlg.windowTitle().toStdString();
            const auto boxes = dlg.findChildren<QCheckBox*>();
            EXPECT_EQ(boxes.size(), 3);
            for (QCheckBox* box : boxes) {
                // The state is noted before the box is changed; otherwise the record would show
                // the test's own choice instead of what the dialog offered.
                initial.push_back(box->text().toStdString() + (box->isChecked() ? "=on" : "=off"));
                if (box->text() == "Include Image Data?") box->setChecked(data);
                if (box->text() == "Include Background Voxel?") box->setChecked(background);
                if (box->text() == "Include Image Attributes?") box->setChecked(attributes);
            }
            EXPECT_GE(dlg.width(), 458);
            EXPECT_GE(dlg.height(), 159);
            // One picture per test is enough, since each test gets a fresh fixture with the flag
            // off.
            if (!shot) {
                dlg.show();
                dlg.grab().save(QStringLiteral("image2csv_options.png"));
                shot = true;
            }
            // Pressing the button ends the dialog, so the result has to be read after it.
            EXPECT_TRUE(TELV::CDialogHook::PressButton(dlg, QString::fromLatin1(button)));
            return dlg.result();
        });
    }
    std::string optionsTitle;
    bool shot = false;
    // Grows by three entries for each dialog, so the first three are the state of the first dialog
    // in the test.
    std::vector<std::string> initial;
};

TEST_F(ImageToCsvTest, RoundTripOfTifffileVolumes) {
    TELV_REQUIRE_PYTHON("numpy, tifffile, pandas");
    const std::string dir = m_dir.Path();
    // The seed is fixed, so each run writes the same volumes. The 8-bit values run from 0 to 3 and
    // contain many zeros; zeros are planted in the other two so that leaving out the background
    // changes the file. The float volume also gets 1e-7 and 3e12 to test very small and very large
    // numbers.
    const std::string make = R"PY(
import sys, numpy as np, tifffile
out = sys.argv[1]
rng = np.random.default_rng(30)
a = rng.integers(0, 4, (4, 5, 7), dtype=np.uint8)
tifffile.imwrite(out + "/u8.tif", a, photometric="minisblack", metadata=None)
b = rng.integers(0, 65535, (3, 6, 5), dtype=np.uint16, endpoint=True)
b[0, 0, :3] = 0
tifffile.imwrite(out + "/u16.tif", b, photometric="minisblack", metadata=None)
c = (rng.standard_normal((2, 4, 9)) * 1000).astype(np.float32)
c[1, 2, 3] = 0
c[0, 0, 0] = 1.0e-7
c[0, 0, 1] = 3.0e12
tifffile.imwrite(out + "/f32.tif", c, photometric="minisblack", metadata=None)
print("OK")
)PY";
    auto made = telvtest::RunPython(make, {dir});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    for (const char* name : {"u8", "u16", "f32"}) {
        for (bool background : {true, false}) {
            SCOPED_TRACE(std::string(name) + (background ? " with background" : " without background"));
            auto run = Saver();
            run.LoadImage(dir + "/" + name + ".tif", std::string(name));
            // Each combination writes to a name of its own. An existing file would bring up the
            // overwrite question, for which no answer is queued here.
            const std::string csv = dir + "/" + name + (background ? "_all" : "_fg") + ".csv";
            chosen = {csv};
            Options(true, background, false);
            ASSERT_TRUE(run.Run());
            // The saver writes a file and hands out no document.
            EXPECT_EQ(run.OutputCount(), 0u);
            // Pixels are compared in storage order, whatever the line layout of the file. Integers
            // must match exactly. Floats may differ by 5e-6 of their value, about six significant
            // digits. The absolute tolerance is 0 because numpy's default of 1e-8 would let 1e-7
            // be wrong by a tenth.
            const std::string check = R"PY(
import sys, numpy as np, pandas as pd, tifffile
tif, csv, background = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
a = tifffile.imread(tif).ravel()
if not background:
    a = a[a != 0]
got = pd.read_csv(csv, sep=";", header=None).to_numpy().ravel()
if got.shape != a.shape:
    sys.exit("shape %s against %s" % (got.shape, a.shape))
if a.dtype.kind == "f":
    ok = np.allclose(got, a.astype(np.float64), rtol=5e-6, atol=0)
else:
    ok = np.array_equal(got.astype(np.int64), a.astype(np.int64))
if not ok:
    sys.exit("values differ")
print("OK", len(a))
)PY";
            auto r = telvtest::RunPython(check, {dir + "/" + name + ".tif", csv, background ? "1" : "0"});
            EXPECT_EQ(r.exitCode, 0) << r.output;
        }
    }
    EXPECT_EQ(optionsTitle, "Image To Csv File");
    ASSERT_GE(initial.size(), 3u);
    // The defaults are judged from the first dialog alone, before any earlier answer could have
    // influenced them.
    EXPECT_EQ(std::vector<std::string>(initial.begin(), initial.begin() + 3),
              (std::vector<std::string>{"Include Image Data?=on", "Include Background Voxel?=on",
                                        "Include Image Attributes?=off"}));
}

TEST_F(ImageToCsvTest, AttributeLineAndPixelLine) {
    // Two of the six pixels are 0, one in each row, so dropping the background shortens both rows.
    auto image = MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(3, 2), {0, 7, 65535, 1, 0, 2});
    CZarnHeaderTools::SetCreator(*image, "lab");
    CZarnHeaderTools::SetDescription(*image, "two rows");
    auto run = Saver();
    run.SetImage(std::move(image), "rows");
    chosen = {Path("rows.csv")};
    Options(true, false, true);
    ASSERT_TRUE(run.Run());
    const std::string text = telvtest::ReadFile(Path("rows.csv"));
    const auto newline = text.find('\n');
    // The first line break separates the attributes from the pixels; without it the substrings
    // below would mean nothing.
    ASSERT_NE(newline, std::string::npos);
    EXPECT_NE(text.substr(0, newline).find("\"lab\""), std::string::npos) << text;
    EXPECT_NE(text.substr(0, newline).find("\"two rows\""), std::string::npos) << text;
    // Both rows end up on one line: the four nonzero pixels follow each other with no break where
    // the second row starts.
    EXPECT_EQ(text.substr(newline + 1), "7;65535;1;2\n");

    // Only the attributes: no pixel line.
    auto only = Saver();
    auto again = MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(2, 1), {3, 4});
    CZarnHeaderTools::SetCreator(*again, "lab");
    only.SetImage(std::move(again), "only");
    chosen = {Path("only.csv")};
    Options(false, true, true);
    ASSERT_TRUE(only.Run());
    EXPECT_EQ(telvtest::ReadFile(Path("only.csv")).find("3;4"), std::string::npos);
}

TEST_F(ImageToCsvTest, NamesCancelsAndNothingChosen) {
    struct Name {
        const char* label;
        const char* suggested;
    };
    // The ending is compared with "csv" without its dot and with case: "scancsv" stays as it is,
    // while "data.CSV" gets a second ending.
    for (const Name& n : {Name{"scan.pexa", "scan.pexa.csv"}, Name{"scan.csv", "scan.csv"}, Name{"scancsv", "scancsv"},
                          Name{"data.CSV", "data.CSV.csv"}})
        EXPECT_EQ(Xelo::ImageCsvSuggestedName(n.label), n.suggested);

    // The chooser is offered the suggested name.
    auto run = Saver();
    run.SetImage(MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(2, 2), {1}), std::string("scan.pexa"));
    Options(true, true, false);  // the chooser answers nothing: cancelled
    // A cancelled chooser is no failure, so the run still reports success.
    ASSERT_TRUE(run.Run());
    ASSERT_EQ(requests.size(), 1u);
    // 14 is the length of "/scan.pexa.csv". The leading slash makes sure that the whole file name
    // is compared, whatever the directory.
    EXPECT_TRUE(requests[0].size() >= 14 && requests[0].substr(requests[0].size() - 14) == "/scan.pexa.csv")
        << requests[0];

    // Cancel in the options dialog, or neither data nor attributes: no file question.
    requests.clear();
    Options(true, true, false, "Cancel");
    // GetData is called directly, as the run before has already given the tool its image and
    // label.
    run.GetData();
    Options(false, true, false);
    run.GetData();
    EXPECT_TRUE(requests.empty());
    // One options dialog for each of the three calls; the file chooser is recorded in requests
    // instead.
    EXPECT_EQ(seen.size(), 3u);

    // No label: no dialog at all.
    auto unnamed = Saver();
    unnamed.SetImage(MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(2, 2), {1}), std::nullopt);
    // Dialogs of the earlier runs have to be forgotten, or the check for none would fail.
    seen.clear();
    ASSERT_TRUE(unnamed.Run());
    EXPECT_TRUE(seen.empty());

    // Any image is accepted; no document is not.
    auto oneD = Saver();
    oneD.SetImage(MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(5), {1}));
    EXPECT_TRUE(oneD.Test());
    auto none = Saver();
    none.ClearInput();
    EXPECT_FALSE(none.Test());
}

TEST_F(ImageToCsvTest, FailedWritesAreFailures) {
    // A full disk: the overwrite question is answered, the write fails.
    const std::string full = Path("full.csv");
    // On Linux /dev/full can be opened, but each write to it fails for lack of space. The link
    // makes it look like an ordinary file that already exists, hence the overwrite question.
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    auto run = Saver();
    auto big = MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(64, 64, 8), {12345});
    run.SetImage(std::move(big), "big");
    chosen = {full};
    // The replies are queued in the order in which the dialogs open: first the options, then the
    // overwrite question.
    Options(true, true, false);
    Press("Yes");  // overwrite the existing file
    EXPECT_TELV_THROW(run.Run(), Generic, "Error while writing file '" + full + "'. No space left on device?");
    EXPECT_NE(run.Errors().find("ImageToCsvPlugin catches an TELV::CException \""), std::string::npos) << run.Errors();
    // A null override cursor means that the wait cursor was taken back although the write threw.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A path that cannot be opened.
    const CImage small(IMAGE_GREY_8, CSize(2, 2), CSize(0, 0, 0));
    // The path is an existing directory, so opening it for writing fails before any pixel is
    // looked at.
    EXPECT_TELV_THROW(Xelo::WriteImageCsv(m_dir.Path(), small, {}, "ImageToCsvPlugin"), Generic,
                      "Can't open file '" + m_dir.Path() + "'.");

    // A pixel type the writer does not serve: the writer's failure, the cursor restored.
    auto d = Saver();
    d.SetImage(std::make_unique<CImage>(IMAGE_GREY_D, CSize(2, 2), CSize(0, 0, 0)), "double");
    chosen = {Path("double.csv")};
    Options(true, true, false);
    try {
        d.Run();
        ADD_FAILURE() << "no failure";
    } catch (const TELV::CException& e) {
        EXPECT_NE(std::string(e.what()).find("not supported."), std::string::npos) << e.what();
    }
    // The tool's log names the Xelo exception that it caught, while the caller receives the
    // failure as a TELV::CException.
    EXPECT_NE(d.Errors().find("ImageToCsvPlugin catches an Xelo::CException \""), std::string::npos) << d.Errors();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace

// The CSV file is replaced only once it is written whole: killed half way
// or stopped by a full disk, the save leaves the old file as it was.
TEST_F(ImageToCsvTest, ASaveKilledOrOnAFullDiskLeavesTheOldFile) {
    // 524288 pixels with at least one digit and a separator each make a file of more than a
    // megabyte, far beyond the size limit set below.
    auto image = MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(128, 128, 32), {12345, 7, 300});
    const Xelo::StImageCsvOptions options{true, true, false};
    // Turns a failure into its text and success into an empty string, so the outcome can be
    // compared in one line.
    const auto save = [&](const std::string& path) {
        try {
            Xelo::WriteImageCsv(path, *image, options, "ImageToCsvPlugin");
        } catch (const TELV::CException& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // A directory of its own lets the listing below reveal any temporary file that a failed save
    // leaves behind.
    std::filesystem::create_directory(Path("kill"));
    const std::string target = Path("kill/v.csv");
    telvtest::WriteFile(target, "old,csv\n");
    telvtest::ExpectKilledSavesKeepTheOldFile(target, [&] { return save(target); });

    // The old content is written anew so that this part starts from a known state, whatever the
    // killed saves left.
    telvtest::WriteFile(target, "old,csv\n");
    {
        // The limit is confined to this block, so it is lifted before the later files are written.
        // Exceeding it must give the same message as a full disk.
        telvtest::ScopedFileSizeLimit limit(100000);
        EXPECT_EQ(save(target), "Error while writing file '" + target + "'. No space left on device?");
    }
    EXPECT_EQ(telvtest::ReadFile(target), "old,csv\n");
    // The old file must be the only entry: a partial file left beside it would go on taking up
    // space.
    EXPECT_EQ(telvtest::NamesIn(Path("kill")), std::vector<std::string>{"v.csv"});
    telvtest::SmallDisk disk;
    // Where the small disk cannot be mounted the rest is skipped; the checks above have already
    // run by then.
    if (!disk.Mounted()) GTEST_SKIP() << "full tmpfs: " << disk.Reason();
    telvtest::WriteFile(disk.File("v.csv"), "old,csv\n");
    disk.Fill(8192);
    EXPECT_EQ(save(disk.File("v.csv")), "Error while writing file '" + disk.File("v.csv") + "'. No space left on device?");
    disk.Unfill();
    EXPECT_EQ(telvtest::ReadFile(disk.File("v.csv")), "old,csv\n");
    EXPECT_EQ(telvtest::NamesIn(disk.Path()), std::vector<std::string>{"v.csv"});
}
