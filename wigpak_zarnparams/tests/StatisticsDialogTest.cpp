// The statistics dialog and its tool: labels by pixel type, the logarithmic
// count label, the CSV export (read back with pandas against numpy's
// bincount), the proposed file name, a failed export, and the tool's setup,
// run and refusals.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <future>

#include <fstream>
#include <limits>
#include <thread>
#include <random>
#include <sstream>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "ZarnparamsTestUtil.h"
#include "korgui/CFileDialog.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueVector.h"
#include "sectionkit/CHistogramWidget.h"
#include "telvtest/PixelImages.h"
#include "telvtest/FullDisk.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/StreamCapture.h"
#include "wigpak_zarnparams/BinarizePlugins.h"
#include "wigpak_zarnparams/CCropDlgPlugin.h"
#include "wigpak_zarnparams/CCylinderMaskDialog.h"
#include "wigpak_zarnparams/CDlgStatistics.h"

using namespace TELV;
using namespace zarntest;
using telvtest::MakeImage;
using u8 = std::uint8_t;
using u16 = std::uint16_t;

namespace {

// Builds the statistics dialog over small images and compares its labels, its CSV file and its
// plug-in's answers with figures worked out by hand, by numpy or by pandas. Most tests construct
// the dialog directly and read its child widgets without showing it; the plug-in test lets GetData
// open it and answers through a CScript. File requests go to a StChooser instead of a real file
// dialog. Both helpers install a static hook in the constructor and clear it in the destructor, so
// they must be alive while the dialog is operated and gone before the next one is installed.
class StatisticsDialog : public CoreFixture {};

// Takes the place of the file dialog while it is in scope. The chooser reads the answer at the
// time of the request, so a test may set it after construction; left empty, it acts as a cancelled
// dialog. The lambda holds this, so the object must not be copied or moved.
struct StChooser {
    std::vector<CFileDialog::StRequest> requests;
    QStringList answer;
    StChooser() {
        CFileDialog::SetChooser([this](const CFileDialog::StRequest& r) {
            requests.push_back(r);
            return answer;
        });
    }
    // Without this the installed lambda would outlive the object, and the next file request would
    // write into a dead vector.
    ~StChooser() { CFileDialog::ClearChooser(); }
};

}  // namespace

TEST_F(StatisticsDialog, LabelsByPixelType) {
    // One row per pixel type, with the label texts exactly as shown. The expected bounds agree
    // with the first and last class centre rounded up: for 1 to 6 in 256 classes the centres
    // 1.0098 and 5.9902 give "2" and "6".
    struct StCase {
        const char* what;
        std::unique_ptr<CImage> image;
        QString left, right, maxCount, min, max, mean, type, info;
        QString stdDev = {}, notFinite = {};  // notFinite empty: the row is hidden
    };
    // 70 ones among 100 pixels give the mean 0.7 and make 70 the larger of the two counts.
    std::vector<u8> bin(100, 0);
    std::fill(bin.begin(), bin.begin() + 70, 1);
    std::vector<StCase> cases;
    // The sum 262 over 4 pixels gives 65.5; the value 0 occurs twice, which is the largest count.
    // With no deviation given, that label is not compared.
    cases.push_back({"8-bit", MakeImage<u8>(IMAGE_GREY_8, CSize(4, 1), {0, 0, 7, 255}), "1", "256", "2", "0", "255",
                     "65.5", "GRAY 8bit integer", "Interval Width = 1"});
    cases.push_back({"binary", MakeImage<u8>(IMAGE_BINARY_FG, CSize(10, 10), bin), "0", "1", "70", "0", "1", "0.7",
                     "MONO 8bit integer", "Interval Width = 1"});
    // 16-bit classes of 256 values labelled by their centres: 128 ... 65408.
    cases.push_back({"16-bit", MakeImage<u16>(IMAGE_GREY_16, CSize(3, 1), {10, 20, 60000}), "128", "65408", "2", "10",
                     "60000", "20010", "GRAY 16bit integer", "Interval Width = 256"});
    // The two values lie 1 from their mean 0, so the sample form gives sqrt(2 / 1) = 1.41421,
    // where division by n would give 1. The "0" at the end expects the row of non-finite values to
    // be visible on a float image even when there are none.
    cases.push_back({"float", MakeImage<float>(IMAGE_GREY_F, CSize(2, 1), {-1.0f, 1.0f}), "0", "1", "1", "-1", "1",
                     "0", "GRAY 32bit float", "Histogram between\nminimum and maximum value.\nInterval Width = 0.0078125", "1.41421",
                     "0"});
    // NaN and the infinities are left out of the figures and counted.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Minimum, maximum, mean and deviation rest on 1, 2 and 6 alone: the mean is 3 and the
    // deviation sqrt((4 + 1 + 9) / 2) = 2.64575. The class width is 5 / 256, shown with six
    // digits.
    cases.push_back({"float with NaN and infinities",
                     MakeImage<float>(IMAGE_GREY_F, CSize(3, 2), {1.0f, nan, 2.0f, inf, -inf, 6.0f}), "2", "6", "2",
                     "1", "6", "3", "GRAY 32bit float",
                     "Histogram between\nminimum and maximum value.\nInterval Width = 0.0195312", "2.64575", "3"});
    // A range wider than the largest float (numpy: mean 0.75, deviation
    // 2.77839e+38); before, the dialog refused it.
    const float top = std::numeric_limits<float>::max();
    // The difference of the two extremes overflows a float to infinity, so the width 2.65846e+36
    // comes out only if the range is computed in a wider type. Next to such a width 1 and 2 share
    // a class, hence the count 2.
    cases.push_back({"float FLT_MAX to -FLT_MAX", MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {top, -top, 1.0f, 2.0f}),
                     "-3.38953e+38", "3.38953e+38", "2", "-3.40282e+38", "3.40282e+38", "0.75", "GRAY 32bit float",
                     "Histogram between\nminimum and maximum value.\nInterval Width = 2.65846e+36", "2.77839e+38", "0"});
    // MakeImage repeats a short value list over the image, so the single NaN fills all 4 pixels.
    // With nothing finite left the figures are 0 and the class width falls back to 1, with the
    // bounds of the 8-bit case.
    cases.push_back({"float of NaN only", MakeImage<float>(IMAGE_GREY_F, CSize(2, 2), {nan}), "1", "256", "0", "0", "0",
                     "0", "GRAY 32bit float", "Histogram between\nminimum and maximum value.\nInterval Width = 1", "0",
                     "4"});
    for (StCase& c : cases) {
        SCOPED_TRACE(c.what);
        zarn::CDlgStatistics dlg(*c.image, "doc", nullptr, nullptr);
        EXPECT_EQ(dlg.lblLeftBound->text(), c.left);
        EXPECT_EQ(dlg.lblRightBound->text(), c.right);
        EXPECT_EQ(dlg.lblMinCount->text(), "0");
        EXPECT_EQ(dlg.lblMaxCount->text(), c.maxCount);
        EXPECT_EQ(dlg.lblMinValue->text(), c.min);
        EXPECT_EQ(dlg.lblMaxValue->text(), c.max);
        EXPECT_EQ(dlg.lblMeanValue->text(), c.mean);
        EXPECT_EQ(dlg.lblImageType->text(), c.type);
        EXPECT_EQ(dlg.lblInfo->text(), c.info);
        // An empty deviation means that the row of the table makes no claim about it, unlike an
        // empty notFinite, which claims that the label is hidden.
        if (!c.stdDev.isEmpty()) {
            EXPECT_EQ(dlg.lblStdDevValue->text(), c.stdDev);
        }
        // The dialog is never shown here, so isVisible would be false for every child; isVisibleTo
        // tells whether the row would appear together with the dialog.
        EXPECT_EQ(dlg.lblNotFinite->isVisibleTo(&dlg), !c.notFinite.isEmpty());
        EXPECT_EQ(dlg.lblNotFiniteValue->isVisibleTo(&dlg), !c.notFinite.isEmpty());
        if (!c.notFinite.isEmpty()) {
            EXPECT_EQ(dlg.lblNotFiniteValue->text(), c.notFinite);
        }
        EXPECT_EQ(dlg.wdgtHist->size(), QSize(281, 300));
        SaveScreenshot(dlg, QStringLiteral("statistics_%1").arg(QString::fromLatin1(c.what)));
    }
    // A 20 x 18 x 16 float ramp with one NaN, +inf and -inf: the figures of
    // its 5757 finite voxels (numpy: 15.7604 and 8.9461, sample form).
    std::vector<float> ramp(20 * 18 * 16);
    // Dividing by 5759, the last index, makes the ramp run from 0.266 at voxel 0 to 0.266 + 30.984
    // = 31.25 at the last voxel.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.266f + static_cast<float>(i) * (30.984f / 5759.0f);
    // The three replaced voxels lie inside the ramp, so its minimum and maximum survive.
    ramp[17] = nan, ramp[2000] = inf, ramp[4000] = -inf;
    {
        // The image is a temporary that is gone once the constructor returns, so the labels have
        // to be filled from it during construction.
        zarn::CDlgStatistics dlg(*MakeImage<float>(IMAGE_GREY_F, CSize(20, 18, 16), ramp), "doc", nullptr, nullptr);
        EXPECT_EQ(dlg.lblMinValue->text(), "0.266");
        EXPECT_EQ(dlg.lblMaxValue->text(), "31.25");
        EXPECT_EQ(dlg.lblMeanValue->text(), "15.7604");
        EXPECT_EQ(dlg.lblStdDevValue->text(), "8.9461");
        EXPECT_EQ(dlg.lblNotFiniteValue->text(), "3");
        EXPECT_TRUE(dlg.lblNotFiniteValue->isVisibleTo(&dlg));
        SaveScreenshot(dlg, QStringLiteral("statistics_float_ramp_with_nan_and_infinities"));
    }
    // An RGB image builds no dialog; the cursor is restored.
    CImage rgb(IMAGE_RGB_8, CSize(2, 2));
    try {
        zarn::CDlgStatistics dlg(rgb, "doc", nullptr, nullptr);
        ADD_FAILURE() << "built";
    } catch (const TELV::CException& e) {
        EXPECT_STREQ(e.FormattedWhat(), "CHistorizerWholeImage::constructor: unimplemented image type");
    }
    // The override cursor is null only when the stack of overrides is empty; one pushed during
    // construction and not popped on the throw would stay for the whole application.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(StatisticsDialog, LogarithmicScaleRewritesTheLargestCount) {
    auto one = MakeImage<u8>(IMAGE_GREY_8, CSize(3, 1), {1, 2, 3});
    zarn::CDlgStatistics dlg(*one, "doc", nullptr, nullptr);
    // Each of the three values occurs once. The natural logarithm of 1 is 0, so the label goes
    // from "1" to "0" under the logarithmic scale and must come back when the box is cleared.
    EXPECT_EQ(dlg.lblMaxCount->text(), "1");
    dlg.chckLogScale->setChecked(true);
    EXPECT_TRUE(dlg.wdgtHist->IsLogarithmic());
    EXPECT_EQ(dlg.lblMaxCount->text(), "0");
    dlg.chckLogScale->setChecked(false);
    EXPECT_EQ(dlg.lblMaxCount->text(), "1");
    auto many = MakeImage<u8>(IMAGE_GREY_8, CSize(1000, 1), {5});
    zarn::CDlgStatistics big(*many, "doc", nullptr, nullptr);
    // The label carries two significant digits: 1000 is written as "1e+03", and ln(1000) = 6.9078
    // as "6.9".
    EXPECT_EQ(big.lblMaxCount->text(), "1e+03");
    big.chckLogScale->setChecked(true);
    EXPECT_EQ(big.lblMaxCount->text(), "6.9");
    EXPECT_EQ(big.lblMinCount->text(), "0");
}

// The export read back with pandas equals numpy's bincount, with the class
// centres as values; a binary image gives two rows.
TEST_F(StatisticsDialog, ExportAgreesWithPandasAndNumpy) {
    TELV_REQUIRE_PYTHON("numpy, pandas");
    // A fixed seed keeps the pixel values, and with them any failure, the same from run to run.
    std::mt19937 rng(4101);
    std::vector<u8> v8(30 * 20 * 7);
    for (u8& x : v8) x = static_cast<u8>(rng() % 256);
    std::vector<u16> v16(30 * 20 * 7);
    for (u16& x : v16) x = static_cast<u16>(rng());
    std::vector<u8> bin(500);
    for (u8& x : bin) x = rng() % 3 == 0;
    auto g8 = MakeImage<u8>(IMAGE_GREY_8, CSize(30, 20, 7), v8);
    auto g16 = MakeImage<u16>(IMAGE_GREY_16, CSize(30, 20, 7), v16);
    auto b = MakeImage<u8>(IMAGE_BINARY_FG, CSize(25, 20), bin);
    std::vector<std::string> args;
    // Writes the pixels as bare bytes for numpy's fromfile and returns the path. The stream is a
    // temporary, so the file is flushed and closed before Python opens it.
    auto raw = [&](const std::string& name, const void* data, std::size_t bytes) {
        const std::string path = m_dir.File(name);
        std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
        return path;
    };
    struct StExport {
        const CImage* image;
        std::string kind, raw;
    } exports[] = {{g8.get(), "u8", raw("g8.raw", v8.data(), v8.size())},
                   {g16.get(), "u16", raw("g16.raw", v16.data(), v16.size() * 2)},
                   {b.get(), "bin", raw("b.raw", bin.data(), bin.size())}};
    for (const StExport& e : exports) {
        zarn::CDlgStatistics dlg(*e.image, "doc", nullptr, nullptr);
        const std::string csv = m_dir.File(e.kind + ".csv");
        ASSERT_TRUE(dlg.ExportTo(csv));
        // The script walks its arguments in threes, so the order kind, raw file, CSV file must
        // match its slice a[i:i + 3].
        args.insert(args.end(), {e.kind, e.raw, csv});
    }
    // The first lines as written.
    const std::string text = telvtest::ReadFile(m_dir.File("u8.csv"));
    // The inner find gives the end of the header and the outer one the end of the first data row;
    // the last + 1 keeps that line break. 0.5 is the centre of the class that holds the value 0.
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              "\"Value\";\"Intensity\"\n0.5;" + std::to_string(std::count(v8.begin(), v8.end(), 0)) + "\n");
    // For 16-bit data the 65536 single counts are folded into 256 rows of 256, so class i covers
    // 256 * i to 256 * i + 255 and has the centre 256 * i + 128. A binary image is the exception:
    // its two rows carry the values 0 and 1 themselves, not centres.
    const telvtest::CommandResult r = telvtest::RunPython(R"(
import sys, numpy as np, pandas as pd
a = sys.argv[1:]
for i in range(0, len(a), 3):
    kind, raw, csv = a[i:i + 3]
    t = pd.read_csv(csv, sep=';')
    assert list(t.columns) == ['Value', 'Intensity'], t.columns
    if kind == 'u8':
        h, values = np.bincount(np.fromfile(raw, np.uint8), minlength=256), np.arange(256) + 0.5
    elif kind == 'u16':
        h = np.bincount(np.fromfile(raw, np.uint16), minlength=65536).reshape(256, 256).sum(1)
        values = np.arange(256) * 256 + 128.0
    else:
        h, values = np.bincount(np.fromfile(raw, np.uint8), minlength=2), np.array([0.0, 1.0])
    assert len(t) == len(h), (kind, len(t))
    assert (t['Intensity'].to_numpy() == h).all(), kind
    assert np.allclose(t['Value'].to_numpy(), values, rtol=1e-5), (kind, t['Value'].to_numpy()[:4])
    print(kind, 'ok')
)",
                                                          args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "u8 ok\nu16 ok\nbin ok\n");
}

TEST_F(StatisticsDialog, ExportProposesTheNameAndReportsAFailure) {
    auto img = MakeImage<u8>(IMAGE_GREY_8, CSize(4, 4), {1, 2});
    // The name has a dot on purpose: "a.b" must be kept whole in the proposal and not be cut to
    // "a".
    zarn::CDlgStatistics dlg(*img, "a.b", nullptr, nullptr);
    {
        StChooser chooser;  // cancelled: nothing written
        dlg.btnExport->click();
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_TRUE(chooser.requests[0].start.endsWith("/a.b_histogram.csv")) << chooser.requests[0].start.toStdString();
        EXPECT_EQ(chooser.requests[0].filter.toStdString(), "Comma Separated Values (*.csv)");
    }
    {
        StChooser chooser;
        chooser.answer = {QString::fromStdString(m_dir.File("out.csv"))};
        dlg.btnExport->click();
        const std::string written = telvtest::ReadFile(m_dir.File("out.csv"));
        // One header line and 256 classes make 257 line breaks, the last row being ended as well.
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 257);
    }
    // A file that cannot be written is reported, not passed over.
    EXPECT_FALSE(dlg.ExportTo(m_dir.File("missing/folder/x.csv")));
    // /dev/full can be opened, but writing to it fails for lack of space, so this covers a failure
    // after the open, while the missing folder covers the open itself.
    EXPECT_FALSE(dlg.ExportTo("/dev/full"));
}

// The histogram file is replaced only once it is written whole: on a full
// disk the export fails and the old file stays as it was (before, the file
// was emptied first). A FIFO of that name is refused without waiting for a
// reader.
TEST_F(StatisticsDialog, AnExportOnAFullDiskOrIntoAFifoLeavesTheOldFile) {
    auto img = MakeImage<u8>(IMAGE_GREY_8, CSize(64, 64), {1, 2, 200});
    zarn::CDlgStatistics dlg(*img, "a.b", nullptr, nullptr);
    const std::string target = m_dir.File("h.csv");
    telvtest::WriteFile(target, "old histogram\n");
    {
        // Even the shortest rows, such as "0.5;0" with its line break, add up to 1536 bytes over
        // 256 classes, so a limit of 1000 stops the export in the middle of the data.
        telvtest::ScopedFileSizeLimit limit(1000);
        EXPECT_FALSE(dlg.ExportTo(target));
    }
    EXPECT_EQ(telvtest::ReadFile(target), "old histogram\n");
    telvtest::SmallDisk disk;
    if (disk.Mounted()) {
        telvtest::WriteFile(disk.File("h.csv"), "old histogram\n");
        disk.Fill(0);
        EXPECT_FALSE(dlg.ExportTo(disk.File("h.csv")));
        disk.Unfill();
        EXPECT_EQ(telvtest::ReadFile(disk.File("h.csv")), "old histogram\n");
        // The old file must be the only name left: a temporary file that the failed export did not
        // remove would show up in this list.
        EXPECT_EQ(telvtest::NamesIn(disk.Path()), std::vector<std::string>{"h.csv"});
        EXPECT_TRUE(dlg.ExportTo(disk.File("h.csv"))) << "room again";
    } else {
        std::cout << "[ SKIPPED  ] full tmpfs: " << disk.Reason() << std::endl;
    }
    const std::string fifo = m_dir.File("fifo.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing normally blocks until a reader comes, so the export runs under a
    // time limit. No value means that it hung; the string tells a refusal from a success.
    const auto exported = telvtest::WithinTime([&] { return std::string(dlg.ExportTo(fifo) ? "written" : "refused"); });
    ASSERT_TRUE(exported.has_value()) << "hangs";
    EXPECT_EQ(*exported, "refused");
}

TEST_F(StatisticsDialog, ToolSetupRunAndRefusals) {
    zarn::CStatisticsPlugin plugin;
    CValueMap setup;
    plugin.GetPluginSetup(setup);
    EXPECT_EQ(std::string(setup.EntryString(CValue_Key("version")).Str()), "version 0.8.0");
    EXPECT_EQ(std::string(setup.EntryString(CValue_Key("PluginType")).Str()), "QtWidget");
    EXPECT_EQ(std::string(setup.EntryString(CValue_Key("PluginSubType")).Str()), "Statistics");
    // The pointer is null while no dialog is open, equals the dialog inside the script step below,
    // and must be null again after the run so that nobody keeps a pointer to a destroyed widget.
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"))), nullptr);
    // This plug-in answers its version under the lower-case key, while the binarize and cylinder
    // plug-ins use "Version".
    EXPECT_FALSE(setup.HasEntry(CValue_Key("Version")));

    auto img = MakeImage<u8>(IMAGE_GREY_8, CSize(8, 8), {3, 9});
    std::unique_ptr<CValueMap> doc(Document("brain.scan.tif", img.get()));
    CValueMap data;
    plugin.GetData(data);  // no document: nothing
    plugin.UpdateParameters(Context(doc.get()));
    EXPECT_EQ(plugin.Document(), doc.get());
    {
        StChooser chooser;
        QWidget* shown = nullptr;
        // The step runs inside GetData in place of the dialog's own event loop, so the plug-in can
        // be asked for its setup while the dialog exists. The chooser has no answer, so Export
        // only records the proposed name, here with ".tif" dropped.
        CScript script({[&](QDialog& dlg) {
            CValueMap s;
            plugin.GetPluginSetup(s);
            shown = const_cast<QWidget*>(UnwrapPointer<QWidget>(s.Entry(CValue_Key("WidgetPtr"))));
            EXPECT_EQ(shown, &dlg);
            EXPECT_TRUE(dlg.isModal());
            auto& stats = dynamic_cast<zarn::CDlgStatistics&>(dlg);
            stats.btnExport->click();
            stats.btnOk->click();
            return dlg.result();
        }});
        plugin.GetData(data);
        ASSERT_EQ(script.seen.size(), 1u);
        EXPECT_EQ(script.seen[0].title, "Statistics");
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_TRUE(chooser.requests[0].start.endsWith("/brain.scan_histogram.csv"));
    }
    // Even after Ok the plug-in adds nothing to the data: this dialog only shows figures.
    EXPECT_TRUE(data.IsEmpty());
    CValueMap after;
    plugin.GetPluginSetup(after);
    EXPECT_EQ(UnwrapPointer<QWidget>(after.Entry(CValue_Key("WidgetPtr"))), nullptr);

    // A context without the focused document forgets the one before.
    CValueMap noDocument;
    noDocument.SetEntry(CValue_Path("input/documents/available"), new CValueVector());
    plugin.UpdateParameters(noDocument);
    EXPECT_EQ(plugin.Document(), nullptr);
    plugin.UpdateParameters(CValueMap());

    // An RGB image: the builder's refusal, no dialog.
    CImage rgb(IMAGE_RGB_8, CSize(2, 2));
    std::unique_ptr<CValueMap> rgbDoc(Document("rgb", &rgb));
    plugin.UpdateParameters(Context(rgbDoc.get()));
    CScript none;
    EXPECT_THROW(plugin.GetData(data), TELV::CException);
    EXPECT_TRUE(none.seen.empty());
    // TestParameters judges the context it is handed: the plug-in still holds the RGB document
    // when it accepts the grey one in the next line.
    EXPECT_FALSE(plugin.TestParameters(Context(rgbDoc.get())));
    EXPECT_TRUE(plugin.TestParameters(Context(doc.get())));
}

// Every dialog plug-in refuses to open its dialog off the GUI thread (a tool
// entry marked "threaded" must not name one): the run throws, nothing is
// answered, no dialog is made.
TEST_F(StatisticsDialog, DialogPluginsRefuseOtherThreads) {
    auto img = MakeImage<u8>(IMAGE_GREY_8, CSize(8, 8, 4), {3, 9});
    std::unique_ptr<CValueMap> doc(Document("d", img.get()));
    std::vector<std::pair<const char*, std::unique_ptr<CPluginBase>>> plugins;
    plugins.emplace_back("statistics", std::make_unique<zarn::CStatisticsPlugin>());
    plugins.emplace_back("binarizedlg", std::make_unique<zarn::CBinarizeDlgPlugin>());
    plugins.emplace_back("thresholddlg", std::make_unique<zarn::CThresholdDlgPlugin>());
    plugins.emplace_back("cropdlg", std::make_unique<zarn::CCropDlgPlugin>());
    plugins.emplace_back("cylindermaskdlg", std::make_unique<TELV::CCylinderMaskDlgPlugin>());
    CScript none;
    for (auto& [name, plugin] : plugins) {
        SCOPED_TRACE(name);
        plugin->UpdateParameters(Context(doc.get()));
        CValueMap data;
        std::string text;
        // Keeps what a plug-in prints about its exception out of the test log; the capture ends
        // with each round.
        telvtest::StreamCapture err(std::cerr);
        // Only GetData runs in the other thread. The exception has to be caught there, since one
        // that leaves a thread function ends the program, and join comes before text and data are
        // read.
        std::thread([&] {
            try {
                plugin->GetData(data);
            } catch (const TELV::CException& e) {
                text = e.what();
            }
        }).join();
        // The text stays empty if nothing is thrown, so this line also catches a plug-in that runs
        // quietly.
        EXPECT_EQ(text, "A dialog can only be opened in the GUI thread.");
        EXPECT_TRUE(data.IsEmpty());
    }
    EXPECT_TRUE(none.seen.empty());
    EXPECT_EQ(LiveDialogs(), 0);
}
