// SkyScan reconstruction logs: the slice names they give, the spacing, the
// refusals, and a log naming three BMP slices loaded as a stack.
#include <fstream>
#include <sstream>

#include "FilesTestUtil.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "wigpak_files/Formats/SkyScanLog.h"

using namespace filestest;
using namespace TELV;

namespace {

// Binary mode keeps the "\r\n" of the logs as they are. The stream is a temporary, so the file is
// closed and complete when the call returns, and a second call with the same path replaces the
// text.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Builds a log with Windows line ends. The pixel size is a text, since the tests depend on how it
// is spelled ("5.0" or "5"), and `extra` comes last so that it can open a section of its own. The
// count divides by 1 when the step is 0, so that a log with that step can be written at all:
// Log(0, 2, 0) says 3 sections.
std::string Log(int first, int last, int step, const std::string& extra = "", const std::string& pixel = "5.000") {
    std::ostringstream s;
    s << "[System]\r\nScanner=Skyscan1172\r\nScan date=12/05/2020\r\n[Reconstruction]\r\nReconstruction Program=NRecon\r\n"
      << "Result File Type=bmp\r\nPixel Size (um)=" << pixel << "\r\nFirst Section=" << first << "\r\nLast Section=" << last
      << "\r\nSection to Section Step=" << step << "\r\nSections Count=" << (last - first) / (step ? step : 1) + 1
      << "\r\nResult Image Path=C:\\scans\\rec\\x.bmp\r\n" << extra;
    return s.str();
}

// `names` is assigned only when nothing is thrown; after a refusal it keeps what it held. An empty
// `what` in the result means that the log was read.
Raised Names(const std::string& path, std::vector<std::string>& names) {
    return Catch([&] { names = SkyScanLogFile(path).SliceFileNames(); });
}

}  // namespace

TEST(SkyScan, SliceNamesFollowTheLogAndTheFilesOnDisk) {
    telvtest::TempDir dir;
    std::vector<std::string> names;
    const std::string log = dir.File("head_rec.log");
    // The slices take the base name of the log, head_rec, and a number padded to four digits.
    Write(log, Log(0, 2, 1));
    ASSERT_EQ(Names(log, names).what, "");
    EXPECT_EQ(names, (std::vector<std::string>{dir.File("head_rec0000.BMP"), dir.File("head_rec0001.BMP"),
                                               dir.File("head_rec0002.BMP")}));
    // With a file of that name in lower case on the disk, slice 1 takes the spelling of the disk,
    // while slices 0 and 2, which have no file, keep the upper case ending.
    Write(dir.File("head_rec0001.bmp"), "x");
    ASSERT_EQ(Names(log, names).what, "");
    EXPECT_EQ(names[1], dir.File("head_rec0001.bmp"));
    EXPECT_EQ(names[2], dir.File("head_rec0002.BMP"));

    // The last section is a bound, not necessarily a slice: from 100 in steps of 2 come 100, 102
    // and 104, and 106 would pass 105.
    Write(log, Log(100, 105, 2));
    ASSERT_EQ(Names(log, names).what, "");
    EXPECT_EQ(names, (std::vector<std::string>{dir.File("head_rec0100.BMP"), dir.File("head_rec0102.BMP"),
                                               dir.File("head_rec0104.BMP")}));
    // The file name convention: index length 3 and a prefix written on Windows.
    Write(log, Log(1234, 1234, 1, "[File name convention]\r\nFilename Index Length=3\r\nFilename Prefix=C:\\scans\\rec_\r\n"));
    ASSERT_EQ(Names(log, names).what, "");
    // The index length pads but does not cut: 1234 keeps its four digits at length 3. Of the
    // prefix only rec_ remains, and the slice is looked for in the folder of the log, not in
    // C:\scans.
    EXPECT_EQ(names, (std::vector<std::string>{dir.File("rec_1234.BMP")}));
    // A log without a folder names slices in the working folder.
    Write(dir.File("plain.log"), Log(7, 7, 1));
    // Here the text comes from the stream and the name given beside it serves for the slice names,
    // so the file itself can lie in another folder.
    std::ifstream in(dir.File("plain.log"));
    EXPECT_EQ(SkyScanLogFile("plain.log", in).SliceFileNames(), (std::vector<std::string>{"./plain0007.BMP"}));
}

TEST(SkyScan, SpacingTypesAndRefusals) {
    telvtest::TempDir dir;
    const std::string log = dir.File("r.log");
    // The message for one key of the log; `key` is the section and the key joined by '/'.
    const auto error = [&](const std::string& key, const char* what) {
        return "Error while reading Skyscan log file '" + log + "'.\n File key '" + key + "' " + what;
    };
    Write(log, Log(0, 2, 1, "", "5.0"));
    for (double s : SkyScanLogFile(log).VoxelSpacing()) EXPECT_DOUBLE_EQ(s, 5e-6);
    // The same size without a decimal point is refused as being of the wrong type, where "5.0"
    // gives 5e-6, micrometres turned into metres.
    Write(log, Log(0, 2, 1, "", "5"));
    Raised r = Catch([&] { SkyScanLogFile(log).VoxelSpacing(); });
    EXPECT_EQ(r.function, "SkyScanLogFile");
    EXPECT_EQ(r.what, error("Reconstruction/Pixel Size (um)", "has improper type."));

    struct StCase {
        std::string text;
        std::string what;
    } cases[] = {
        {"[System]\nScanner=x\n", error("Reconstruction/Result File Type", "not found.")},
        // A line holding '/' is dropped: its key does not exist.
        {"[Reconstruction]\nResult File Type=bmp # 1/2\n", error("Reconstruction/Result File Type", "not found.")},
        {"[Recon/struction]\nResult File Type=bmp\n", error("Reconstruction/Result File Type", "not found.")},
        {Log(0, 2, 0), error("Reconstruction/Section to Section Step", "has improper type.")},
        {Log(0, 2, -1), error("Reconstruction/Section to Section Step", "has improper type.")},
        {Log(0, 2000000000, 1), "Error while reading Skyscan log file '" + log + "'.\n Sections 0 to 2000000000 name more than 100000 slices."},
        {Log(0, 2, 1, "[File name convention]\nFilename Index Length=1000000000\nFilename Prefix=a\n"),
         error("File name convention/Filename Index Length", "has improper type.")},
        {Log(0, 2, 1, "[File name convention]\nFilename Prefix=a\n"), error("File name convention/Filename Index Length", "not found.")},
        {"", "Error while opening '" + log + "' -- not a valid Skyscan log file?"},
        {"only text without keys\n", "Error while opening '" + log + "' -- not a valid Skyscan log file?"},
        {"[a]\n{\n{\n", "Error while opening '" + log + "' -- not a valid Skyscan log file?"},
        // A line of 1024 or more characters ends the reading.
        {"[Reconstruction]\nX=" + std::string(1100, 'x') + "\nResult File Type=bmp\n", error("Reconstruction/Result File Type", "not found.")},
    };
    // Each case overwrites the same log, because the expected messages hold its path. The range 0
    // to 2000000000 must be refused by its count, before a list of that many names is built. The
    // failure text is cut to 80 characters, as one case holds a line of more than 1100.
    for (const StCase& c : cases) {
        Write(log, c.text);
        std::vector<std::string> names;
        EXPECT_EQ(Names(log, names).what, c.what) << c.text.substr(0, 80);
    }
    // A log that is not there is already refused by the constructor; no slice names are asked for.
    r = Catch([&] { SkyScanLogFile(dir.File("none.log")); });
    EXPECT_EQ(r.what, "Error while opening Skyscan log file '" + dir.File("none.log") + "', file not existant?");
}

TEST(SkyScan, ALogNamingThreeBmpSlicesLoadsThemAsAStack) {
    telvtest::TempDir dir;
    const std::string log = dir.File("head_rec.log");
    Write(log, Log(0, 2, 1, "", "2.5"));
    for (int z = 0; z < 3; ++z) {
        CImage slice(IMAGE_GREY_8, CSize(6, 4));
        // Each voxel tells its own place, so a swapped axis or slice shows: (5, 3, 2) holds 5 + 30
        // + 200 = 235, the largest value, which still fits 8 bits.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) slice.Access().Ptr()[x * slice.Stride().x + y * slice.Stride().y] = static_cast<unsigned char>(x + 10 * y + 100 * z);
        // The single digit after "000" gives the four digits the log's names have, which holds for
        // z below 10. The ending is in lower case, so loading also relies on the spelling found on
        // the disk.
        CImageIO::SaveBmp(dir.File("head_rec000" + std::to_string(z) + ".bmp").c_str(), slice);
    }
    // The tool runner: the dialog fills the stack loader's parameters.
    CChooser chooser({QStringList{QString::fromStdString(log)}});
    std::unique_ptr<CPluginBase> dialog = Create("SkyScanLoaderDlg");
    std::unique_ptr<CPluginBase> loader = Create("StackLoader");
    ASSERT_TRUE(dialog && loader);
    CValueMap settings;
    testing::internal::CaptureStdout();
    // The order matters: the dialog writes its choice into `settings`, the loader takes its
    // parameters from there, and only then can it load into `result`.
    dialog->GetData(settings);
    loader->UpdateParameters(settings);
    CValueMap result;
    loader->GetData(result);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].filter.toStdString(), "SkyScan log file (*.log);;(*.*)");
    EXPECT_NE(out.find("SkyScanLogFile: Loading '" + log + "' ... ok\n"), std::string::npos) << out;
    // The format text set by the dialog turns up again at the head of the history of the loaded
    // volume, checked below.
    EXPECT_EQ(std::string(settings.Entry(CValue_Path("parameters/format"), true)->String().Str()), "SkyScan Image Stack");
    Loaded loaded = TakeAdded(result);
    ASSERT_TRUE(loaded) << out;
    const CImage& volume = *loaded.image;
    EXPECT_EQ(volume.Size().x, 6);
    EXPECT_EQ(volume.Size().y, 4);
    EXPECT_EQ(volume.Size().z, 3);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) ASSERT_EQ(At<std::uint8_t>(volume, x, y, z), x + 10 * y + 100 * z) << x << y << z;
    double sx, sy, sz;
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(volume, sx, sy, sz));
    EXPECT_DOUBLE_EQ(sx, 2.5e-6);
    EXPECT_DOUBLE_EQ(sz, 2.5e-6);
    EXPECT_NE(History(volume).find("SkyScan Image Stack: head_rec0000"), std::string::npos) << History(volume);

    // A log that fails ends the status line "failed" and passes the error on.
    Write(log, Log(0, 2, 1, "", "3"));
    CChooser again({QStringList{QString::fromStdString(log)}});
    // A new map, so that the entry checked at the end can only come from the run that fails.
    CValueMap failed;
    testing::internal::CaptureStdout();
    const Raised r = Catch([&] { dialog->GetData(failed); });
    const std::string failedOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.function, "SkyScanLogFile");
    EXPECT_NE(failedOut.find("SkyScanLogFile: Loading '" + log + "' ... failed\n"), std::string::npos);
    // The chosen paths are in the map although reading the log threw.
    EXPECT_TRUE(failed.HasEntry(CValue_Path("parameters/filepaths")));
}
