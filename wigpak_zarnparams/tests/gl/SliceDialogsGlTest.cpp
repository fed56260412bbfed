// The dialogs with slice panels (they draw with OpenGL, so they run on the X
// display of xvfb-run): binarize and threshold with their preview, Otsu
// button and grey-value ranges, crop, and the cylinder mask; each through its
// plug-in as the tool box runs it, answered through the dialog hook, with a
// picture of each dialog.
#include <gmock/gmock.h>

#include <GL/freeglut.h>

#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include <algorithm>
#include <random>
#include <sstream>

#include "../ZarnparamsTestUtil.h"
#include "korgui/CDoubleSpinBox.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CHistogramWidget.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CSliceIterator.h"
#include "telvtest/GlDisplay.h"
#include "telvtest/PixelImages.h"
#include "telvtest/QtApp.h"
#include "telvtest/RequireDisplay.h"
#include "telvtest/StreamCapture.h"
#include "wigpak_zarnparams/BinarizePlugins.h"
#include "wigpak_zarnparams/CBinarizeDialog.h"
#include "wigpak_zarnparams/ThresholdArithmetic.h"
#include "wigpak_zarnparams/CCropDlgPlugin.h"
#include "wigpak_zarnparams/CCylinderMaskDialog.h"

using namespace TELV;
using namespace zarntest;
using telvtest::MakeImage;
using u8 = std::uint8_t;

namespace {

// Drives the binarize, threshold, crop and cylinder mask dialogs on a real OpenGL display and
// checks what they show and what they answer. In the plug-in tests an image is wrapped by Document
// and Context, handed over with UpdateParameters, and GetData opens a dialog that a CScript step
// operates; the result is read from the "parameters" entry. Other tests build a dialog directly
// over a slice iterator and show it, so no script is needed to close it. The images, documents and
// iterators are owned by the tests and must outlive the plug-in runs and dialogs that use them.
QApplication* App() {
    return telvtest::GlApp("wigpak_zarnparams_gl_tests", [] { telvtest::KeepGlDriverLoaded(); }, glutInit);
}

class SliceDialogs : public CoreFixture {
protected:
    // The application has to exist before any widget is built, so it is requested first, before
    // the core is started.
    void SetUp() override {
        TELV_REQUIRE_DISPLAY(App() != nullptr);
        CoreFixture::SetUp();
    }
};

// Lets pending events run, so that painting and queued updates are done before a check or a
// picture.
void Pump(int ms = 150) { telvtest::PumpEvents(ms, 10); }

double Entry(const CValueMap& map, const char* path) { return map.Entry(CValue_Path(path), true)->Double(); }

// A bimodal 8-bit volume: dark noise with bright blocks.
std::unique_ptr<CImage> Bimodal(const CSize& size, unsigned seed, std::vector<u8>* values = nullptr) {
    // The same seed and size give the same volume, so thresholds found in it are repeatable.
    std::mt19937 rng(seed);
    std::normal_distribution<double> dark(60, 12), bright(170, 20);
    std::vector<u8> v;
    // x runs fastest, then y, then z; the optional copy in values therefore has the order of the
    // list handed to MakeImage.
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                // Blocks of 4 x 4 x 3 voxels are bright when the sum of their block indices is
                // divisible by 3: the block at x = 0 is bright, those at x = 4 and x = 8 are dark,
                // and the one at x = 12 is bright again.
                const bool on = (x / 4 + y / 4 + z / 3) % 3 == 0;
                // The noise can leave the range of a byte, and converting such a double to an
                // 8-bit integer is undefined, so it is clamped first.
                v.push_back(static_cast<u8>(std::clamp(on ? bright(rng) : dark(rng), 0.0, 255.0)));
            }
    if (values) *values = v;
    return MakeImage<u8>(IMAGE_GREY_8, size, v);
}

// Writes a list of any length on purpose: two numbers are a valid range, three are used to provoke
// the refusal.
void SetMinMax(CImage& image, std::vector<double> values) {
    CValueVector v;
    for (double d : values) v.PushBack(new CValueDouble(d));
    CZarnHeaderTools::SetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax.Str(), v);
}

}  // namespace

// Otsu on a bimodal volume: the lower threshold is the first grey value
// above skimage's threshold, so lower <= v is img > threshold_otsu(img).
TEST_F(SliceDialogs, BinarizeWithOtsuOnABimodalVolume) {
    std::vector<u8> values;
    auto image = Bimodal(CSize(24, 20, 11), 5, &values);
    std::unique_ptr<CValueMap> doc(Document("bimodal", image.get()));
    zarn::CBinarizeDlgPlugin plugin;
    plugin.UpdateParameters(Context(doc.get()));
    CValueMap data;
    CScript script({[&](QDialog& dlg) {
        auto& b = dynamic_cast<zarn::CBinarizeDialog&>(dlg);
        Pump();
        EXPECT_EQ(b.windowTitle(), "Binarization");
        EXPECT_EQ(b.SliceSlider()->value(), 5);  // the middle of 11 slices
        EXPECT_EQ(b.GetLowThreshold(), 0.0);
        // 256 is one past the largest 8-bit value, so the untouched range takes in every voxel
        // (100.00 %), while the histogram marks 255 as its upper end.
        EXPECT_EQ(b.GetHighThreshold(), 256.0);
        EXPECT_EQ(b.Histogram()->LowBound(), 0);
        EXPECT_EQ(b.Histogram()->HighBound(), 255);
        EXPECT_EQ(b.AreaValue()->text(), "100.00 %");
        EXPECT_EQ(b.AreaCaption()->text(), "Area fraction of current slice:");
        EXPECT_FALSE(b.OtsuButton()->isEnabled());  // a volume: only over the whole image
        b.WholeImageBox()->setChecked(true);
        EXPECT_EQ(b.AreaCaption()->text(), "Volume fraction of whole image:");
        EXPECT_TRUE(b.OtsuButton()->isEnabled());
        // The button moves only the lower threshold; the upper one stays at 256, and the
        // histogram's lower mark has to follow the slider.
        b.OtsuButton()->click();
        EXPECT_TRUE(b.IsOtsuThreshold());
        EXPECT_EQ(b.HighSlider()->value(), 256);
        EXPECT_EQ(b.Histogram()->LowBound(), b.LowSlider()->value());
        Pump();
        SaveScreenshot(b, "binarize_otsu");
        // Press returns a step; calling it at once presses the button inside this step and hands
        // back the dialog's result.
        return Press("Ok")(dlg);
    }});
    plugin.GetData(data);
    ASSERT_EQ(script.seen.size(), 1u);
    const double value = Entry(data, "parameters/value");
    EXPECT_EQ(Entry(data, "parameters/value2"), 256.0);
    EXPECT_TRUE(data.Entry(CValue_Path("parameters/Otsu"), true)->Bool());

    // Asked for only here, so the checks of the dialog itself have already run where Python or
    // skimage is missing.
    TELV_REQUIRE_PYTHON("numpy, skimage");
    std::string text;
    // The voxels travel as one comma-separated argument; the trailing comma leaves an empty piece,
    // which the script filters out.
    for (u8 v : values) text += std::to_string(v) + ",";
    const telvtest::CommandResult r = telvtest::RunPython(
        "import sys, numpy as np\nfrom skimage.filters import threshold_otsu\n"
        "img = np.array([int(c) for c in sys.argv[1].split(',') if c], dtype=np.uint8)\n"
        "t = threshold_otsu(img)\nprint(int(t), int((img > t).sum()))\n",
        {text});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream out(r.output);
    int tsk = 0;
    std::size_t foreground = 0;
    out >> tsk >> foreground;
    // skimage puts v > t into the foreground, the dialog value <= v. For whole numbers the two
    // agree when value is t + 1, so the foreground counts below must be equal too.
    EXPECT_EQ(value, tsk + 1);
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(values.begin(), values.end(), [&](u8 v) { return value <= v; })),
              foreground);
}

TEST_F(SliceDialogs, BinarizeOtsuFlagCancelAndSetup) {
    auto image = Bimodal(CSize(16, 16, 10), 7);
    std::unique_ptr<CValueMap> doc(Document("v", image.get()));
    zarn::CBinarizeDlgPlugin plugin;
    plugin.UpdateParameters(Context(doc.get()));
    CValueMap moved, cancelled, untouched;
    // The three steps belong to the three GetData calls below in this order: Ok after changes,
    // Cancel, and Ok on an untouched dialog.
    CScript script({[&](QDialog& dlg) {
                        auto& b = dynamic_cast<zarn::CBinarizeDialog&>(dlg);
                        EXPECT_EQ(b.SliceSlider()->value(), 5);  // middle of 10
                        b.WholeImageBox()->setChecked(true);
                        b.OtsuButton()->click();
                        // A single step away from Otsu's level is enough to clear the flag; it is
                        // not restored by any of the later moves.
                        b.LowSlider()->setValue(b.LowSlider()->value() + 1);
                        EXPECT_FALSE(b.IsOtsuThreshold());
                        // The lower slider above the upper one drags it along.
                        b.LowSlider()->setValue(10);
                        b.HighSlider()->setValue(40);
                        EXPECT_EQ(b.HighSlider()->value(), 40);
                        // The upper slider stands at 40, so moving the lower one to 90 takes it to
                        // 90 as well; the lower value 90 is what the plug-in answers.
                        b.LowSlider()->setValue(90);
                        EXPECT_EQ(b.HighSlider()->value(), 90);
                        return Press("Ok")(dlg);
                    },
                    Press("Cancel"), Press("Ok")});
    plugin.GetData(moved);
    EXPECT_FALSE(moved.Entry(CValue_Path("parameters/Otsu"), true)->Bool());
    EXPECT_EQ(Entry(moved, "parameters/value"), 90.0);
    plugin.GetData(cancelled);
    EXPECT_TRUE(cancelled.IsEmpty());
    plugin.GetData(untouched);
    // The same plug-in answered 90 two runs before; the defaults 0 and 256 show that a new dialog
    // does not inherit the thresholds of the last one.
    EXPECT_EQ(Entry(untouched, "parameters/value"), 0.0);
    EXPECT_EQ(Entry(untouched, "parameters/value2"), 256.0);
    EXPECT_FALSE(untouched.Entry(CValue_Path("parameters/Otsu"), true)->Bool());
    CValueMap setup;
    plugin.GetPluginSetup(setup);
    EXPECT_EQ(std::string(setup.EntryString(CValue_Key("Version")).Str()), "version 1.0.0");
    EXPECT_EQ(std::string(setup.EntryString(CValue_Key("PluginSubType")).Str()), "BinarizeDlg");
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"))), nullptr);
    CValueMap nothing;
    zarn::CBinarizeDlgPlugin fresh;
    // The script has no step left, so a dialog opened here would be rejected and counted in
    // unexpected, which is checked last.
    fresh.GetData(nothing);  // no document: no dialog
    EXPECT_TRUE(nothing.IsEmpty());
    EXPECT_EQ(script.unexpected, 0);
}

TEST_F(SliceDialogs, BinarizeTwoDimensionalImage) {
    auto image = Bimodal(CSize(30, 20), 9);
    std::unique_ptr<CValueMap> doc(Document("flat", image.get()));
    zarn::CBinarizeDlgPlugin plugin;
    plugin.UpdateParameters(Context(doc.get()));
    CValueMap data;
    CScript script({[&](QDialog& dlg) {
        auto& b = dynamic_cast<zarn::CBinarizeDialog&>(dlg);
        EXPECT_TRUE(b.SliceSlider()->isHidden());
        EXPECT_TRUE(b.SliceSpinBox()->isHidden());
        EXPECT_TRUE(b.WholeImageBox()->isHidden());
        EXPECT_EQ(b.AreaCaption()->text(), "Area fraction of image:");
        // With a single slice the slice is the whole image, so Otsu needs no whole-image box,
        // which a volume requires first.
        EXPECT_TRUE(b.OtsuButton()->isEnabled());
        b.OtsuButton()->click();
        return Press("Ok")(dlg);
    }});
    plugin.GetData(data);
    EXPECT_TRUE(data.Entry(CValue_Path("parameters/Otsu"), true)->Bool());
}

// Float images take their range from "MINMAX" or from the pixels; a wrong
// "MINMAX" is refused before any dialog opens; 32-bit images are scanned.
TEST_F(SliceDialogs, BinarizeRangesOfFloatAndThirtyTwoBitImages) {
    auto floats = MakeImage<float>(IMAGE_GREY_F, CSize(8, 8, 4), {-0.5f, 0.25f, 0.75f});
    // The header range is wider than the pixels, which span -0.5 to 0.75, so seeing -1 and 1 in
    // the dialog proves that "MINMAX" was used and not a scan.
    SetMinMax(*floats, {-1.0, 1.0});
    std::unique_ptr<CValueMap> doc(Document("f", floats.get()));
    zarn::CBinarizeDlgPlugin plugin;
    plugin.UpdateParameters(Context(doc.get()));
    CValueMap data;
    {
        CScript script({[&](QDialog& dlg) {
            auto& b = dynamic_cast<zarn::CBinarizeDialog&>(dlg);
            EXPECT_EQ(b.FMin(), -1.0f);
            EXPECT_EQ(b.FMax(), 1.0f);
            EXPECT_FALSE(b.LowSpinBox()->isEnabled());
            EXPECT_EQ(b.LowSpinBox()->text(), QString::asprintf("%6.2g", -1.0));
            // The 256 slider steps divide the range of 2, each being 0.0078125 wide: position 128
            // gives -1 + 128 * 0.0078125 = 0.
            b.HighSlider()->setValue(128);
            EXPECT_EQ(b.GetHighThreshold(), 0.0);
            b.HighSlider()->setValue(256);
            SaveScreenshot(b, "binarize_float");
            return Press("Ok")(dlg);
        }});
        plugin.GetData(data);
    }
    EXPECT_EQ(Entry(data, "parameters/value"), -1.0);
    // At the end of the slider the answer is one step above the maximum, 1 + 2 / 256, so that
    // pixels equal to 1.0 still lie below the upper threshold. It plays the part that 256 plays
    // for 8-bit data.
    EXPECT_EQ(Entry(data, "parameters/value2"), 1.0078125);

    // Changes the image the plug-in already holds. UpdateParameters is not called again, so the
    // refusal shows that the range is read anew in each GetData.
    SetMinMax(*floats, {0.0, 1.0, 2.0});
    {
        CScript script;
        // The plug-in prints the exception before passing it on; the capture keeps it out of the
        // log and lets the printed text be checked.
        telvtest::StreamCapture err(std::cerr);
        try {
            CValueMap d;
            plugin.GetData(d);
            ADD_FAILURE() << "no refusal";
        } catch (const TELV::CException& e) {
            EXPECT_STREQ(e.what(), "Received an invalid meta info (MINMAX).");
        }
        // No step was given and none was asked for: the refusal comes before the dialog is opened.
        EXPECT_TRUE(script.seen.empty());
        EXPECT_THAT(err.Text(), ::testing::HasSubstr("CBinarizeDlgPlugin catched a TELV::CException \""));
    }
    // Without a "MINMAX" entry the limits can come only from the pixels, here -3 and 7.5.
    auto scanned = MakeImage<float>(IMAGE_GREY_F, CSize(8, 8, 4), {-3.0f, 7.5f, 1.0f});
    std::unique_ptr<CValueMap> doc2(Document("f2", scanned.get()));
    plugin.UpdateParameters(Context(doc2.get()));
    auto g32 = MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(8, 8, 4), {10u, 500u, 1000u});
    std::unique_ptr<CValueMap> doc3(Document("g32", g32.get()));
    {
        CScript script({[&](QDialog& dlg) {
                            auto& b = dynamic_cast<zarn::CBinarizeDialog&>(dlg);
                            EXPECT_EQ(b.FMin(), -3.0f);
                            EXPECT_EQ(b.FMax(), 7.5f);
                            return QDialog::Rejected;
                        },
                        [&](QDialog& dlg) {
                            auto& b = dynamic_cast<zarn::CBinarizeDialog&>(dlg);
                            EXPECT_EQ(b.FMin(), 10.0f);
                            EXPECT_EQ(b.FMax(), 1000.0f);
                            // For 32-bit data the range is scanned and shown, but thresholding
                            // over the whole image is not offered.
                            EXPECT_FALSE(b.WholeImageBox()->isEnabled());
                            return QDialog::Rejected;
                        }});
        // One map serves both runs, since both steps reject their dialog.
        CValueMap d;
        plugin.GetData(d);
        plugin.UpdateParameters(Context(doc3.get()));
        plugin.GetData(d);
        EXPECT_EQ(script.seen.size(), 2u);
    }
}

// The threshold dialog: one threshold, the middle YZ slice, and on float
// images the same grey-value range as the binarize dialog.
TEST_F(SliceDialogs, ThresholdDialogOnAFloatVolume) {
    // YZ slices are stacked along x, so this volume has 5 of them: the middle one is 5 / 2 = 2 and
    // the last index is 4.
    auto floats = MakeImage<float>(IMAGE_GREY_F, CSize(5, 6, 7), {0.0f, 2.0f, 4.0f});
    SetMinMax(*floats, {0.0, 4.0});
    std::unique_ptr<CValueMap> doc(Document("f", floats.get()));
    zarn::CThresholdDlgPlugin plugin;
    plugin.UpdateParameters(Context(doc.get()));
    CValueMap data, cancelled;
    CScript script({[&](QDialog& dlg) {
                        auto& b = dynamic_cast<zarn::CBinarizeDialog&>(dlg);
                        EXPECT_EQ(b.windowTitle(), "Threshold");
                        // The threshold form has no lower slider at all; its single threshold is
                        // the one that HighSlider sets.
                        EXPECT_EQ(b.LowSlider(), nullptr);
                        EXPECT_EQ(b.SliceSlider()->value(), 2);  // x = 2 of 5
                        EXPECT_EQ(b.SliceSlider()->maximum(), 4);
                        EXPECT_TRUE(b.RangeSet());
                        // Position 64 of 256 over the range 0 to 4 is 64 * 4 / 256 = 1.0, the
                        // value answered below.
                        b.HighSlider()->setValue(64);
                        // A slice change rebuilds the histogram from the range.
                        b.SliceSlider()->setValue(3);
                        Pump();
                        SaveScreenshot(b, "threshold_float");
                        return Press("Ok")(dlg);
                    },
                    Press("Cancel")});
    plugin.GetData(data);
    EXPECT_EQ(Entry(data, "parameters/value"), 1.0);
    const CValueMap* parameters = data.Entry(CValue_Key("parameters"), true)->Map();
    // The threshold form answers "value" alone, without the "value2" and "Otsu" entries of the
    // binarize form.
    EXPECT_EQ(parameters->Size(), 1u);
    plugin.GetData(cancelled);
    EXPECT_TRUE(cancelled.IsEmpty());
    CValueMap setup;
    plugin.GetPluginSetup(setup);
    EXPECT_EQ(std::string(setup.EntryString(CValue_Key("PluginSubType")).Str()), "ThresholdDlg");
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"))), nullptr);
    // An empty context passes the test here, while the cylinder plug-in refuses it.
    EXPECT_TRUE(plugin.TestParameters(CValueMap()));
}

namespace {

// Otsu's level over every grey value, in double precision: the first value
// of the upper class of the split with the largest between-class variance.
std::uint32_t ExactOtsu(const std::vector<std::uint16_t>& values) {
    // One class for each possible 16-bit value, so no grouping blurs the level.
    std::vector<double> h(65536, 0.0);
    for (std::uint16_t v : values) h[v] += 1;
    const double n = double(values.size());
    double sumAll = 0;
    for (std::size_t i = 0; i < h.size(); ++i) sumAll += double(i) * h[i];
    double w0 = 0, sum0 = 0, best = -1;
    std::uint32_t level = 0;
    // k is the first value of the upper class, so w0 and sum0 cover the values 0 to k - 1. They
    // grow by one class per round, which avoids summing again for each split.
    for (std::size_t k = 1; k < h.size(); ++k) {
        w0 += h[k - 1];
        sum0 += double(k - 1) * h[k - 1];
        // A split with an empty side has no mean there and would divide by zero. If all values are
        // equal, each split is skipped and the level stays 0.
        if (w0 == 0 || w0 == n) continue;
        const double m0 = sum0 / w0, m1 = (sumAll - sum0) / (n - w0);
        // This is the between-class variance without its constant factor 1 / n², which does not
        // move the maximum.
        const double between = w0 * (n - w0) * (m0 - m1) * (m0 - m1);
        // The strict comparison keeps the lowest of equal splits. For the values 10 and 20 each k
        // from 11 to 20 gives 1 * 1 * 100 = 100, and the level is 11.
        if (between > best) best = between, level = static_cast<std::uint32_t>(k);
    }
    return level;
}

// The bytes of a slice that the preview paints white.
std::size_t PaintedPixels(const SectionKit::CBinarizationFilter& filter, std::vector<unsigned char> slice, int bytes) {
    // The filter arrives const and the slice by value, because ApplyFilter overwrites the bytes it
    // is given; neither the dialog's filter nor the caller's slice changes.
    SectionKit::CBinarizationFilter copy(filter.IsFloatInput());
    copy.SetBounds(filter.GetLowBounds(), filter.GetHighBounds());
    copy.ApplyFilter(slice, static_cast<unsigned short>(bytes));
    const std::size_t n = slice.size() / static_cast<std::size_t>(bytes);
    // After the filter there is one byte per pixel at the front of the buffer, so only the first n
    // bytes are counted: 480 of 960 for a slice of 480 two-byte pixels.
    return static_cast<std::size_t>(std::count(slice.begin(), slice.begin() + static_cast<long>(n), 255));
}

}  // namespace

// The threshold dialog previews what Ok keeps: the voxels at or above the
// threshold are painted and counted, as the threshold tool keeps them; for
// 16-bit data its Otsu button takes the level over the image's own grey
// values (12-bit data in 16-bit pixels), not over 256 classes of 0..65535.
TEST_F(SliceDialogs, ThresholdPreviewShowsWhatOkKeepsAndOtsuFitsTwelveBitData) {
    std::vector<u8> values;
    auto image = Bimodal(CSize(24, 20, 11), 9, &values);
    SectionKit::CMemSliceIteratorYZ it(image.get());
    // Starts the dialog on the middle slice; when it is built without its plug-in, the caller has
    // to place the iterator.
    it += it.Size() / 2;
    zarn::CBinarizeDialog dlg(nullptr, nullptr, it, false, typeid(std::uint8_t));
    dlg.show();
    Pump();
    // 0 keeps every pixel and 256 none, since a byte ends at 255; the two values between them cut
    // through the bright and dark noise.
    for (int threshold : {0, 100, 171, 256}) {
        SCOPED_TRACE(threshold);
        dlg.HighSlider()->setValue(threshold);
        Pump(20);
        // The slice is looked up by the slider's position, so the count is made on the one the
        // dialog is showing.
        const std::vector<unsigned char>& slice = it[static_cast<unsigned int>(dlg.SliceSlider()->value())];
        const std::size_t kept = static_cast<std::size_t>(
            std::count_if(slice.begin(), slice.end(), [&](unsigned char v) { return v >= threshold; }));
        // Three ways to the same number: counting v >= threshold, the pixels painted by the
        // preview filter, and the percentage in the label.
        EXPECT_EQ(PaintedPixels(*dlg.BinarizationFilter(), slice, 1), kept);
        EXPECT_EQ(dlg.AreaValue()->text(),
                  QStringLiteral("%1 %").arg(QString::number(100.0 * double(kept) / double(slice.size()), 'f', 2)));
    }
    dlg.HighSlider()->setValue(120);
    Pump();
    SaveScreenshot(dlg, "threshold_preview_keeps");

    // 12-bit CT in 16-bit pixels: air near 1200, material near 3300.
    std::mt19937 rng(3);
    std::normal_distribution<double> air(1200, 150), solid(3300, 260);
    std::vector<std::uint16_t> ct;
    const CSize size(30, 26, 12);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                // The solid part is a disc around (15, 13) that widens with z: its squared radius
                // is 70 in the first slice and 70 + 8 * 11 = 158 in the last.
                const bool on = (x - 15) * (x - 15) + (y - 13) * (y - 13) < 70 + 8 * z;
                // Clamping keeps the noise within 1000 to 4095, the upper end being the largest
                // 12-bit number.
                ct.push_back(static_cast<std::uint16_t>(std::clamp(on ? solid(rng) : air(rng), 1000.0, 4095.0)));
            }
    auto twelve = MakeImage<std::uint16_t>(IMAGE_GREY_16, size, ct);
    SectionKit::CMemSliceIteratorYZ it16(twelve.get());
    zarn::CBinarizeDialog ctDialog(nullptr, nullptr, it16, false, typeid(std::uint16_t));
    ctDialog.show();
    Pump();
    // Has to come before the click: on a volume the Otsu button is enabled only for the whole
    // image, and the area label then covers all slices.
    ctDialog.WholeImageBox()->setChecked(true);
    ctDialog.OtsuButton()->click();
    Pump();
    const int level = ctDialog.HighSlider()->value();
    const std::uint32_t exact = ExactOtsu(ct);
    // A difference of 1 is allowed against the exact search. Classes 256 wide could place the
    // level far from it.
    EXPECT_NEAR(level, int(exact), 1) << "256 classes of 0..65535 would give a multiple of 256";
    EXPECT_EQ(ctDialog.GetHighThreshold(), double(level));
    // Counts with the dialog's own level, not with the exact one, so the label is tested apart
    // from the tolerance above.
    const std::size_t kept =
        static_cast<std::size_t>(std::count_if(ct.begin(), ct.end(), [&](std::uint16_t v) { return v >= level; }));
    EXPECT_EQ(ctDialog.AreaValue()->text(),
              QStringLiteral("%1 %").arg(QString::number(100.0 * double(kept) / double(ct.size()), 'f', 2)));
    SaveScreenshot(ctDialog, "threshold_otsu_twelve_bit");
    // The pure rule: one grey value, none, and more than 4096 values.
    EXPECT_EQ(zarn::OtsuLevel(std::vector<std::uint64_t>(65536, 0)), 0u);
    std::vector<std::uint64_t> one(65536, 0);
    one[777] = 5;
    // With a single grey value there is nothing to split; the level is that value, so v >= level
    // keeps all pixels.
    EXPECT_EQ(zarn::OtsuLevel(one), 777u);
    std::vector<std::uint64_t> wide(65536, 0);
    // Any level from 1 to 65535 separates the two ends equally well, so only the range is checked.
    // 0 would put both values into the upper class.
    wide[0] = 1000, wide[65535] = 1000;
    const std::uint32_t split = zarn::OtsuLevel(wide);
    EXPECT_GT(split, 0u);
    EXPECT_LE(split, 65535u);
}

// A failure inside a slot does not leave the event loop: the dialog keeps
// it, rejects itself, and its creator rethrows it.
TEST_F(SliceDialogs, SlotFailureIsKeptAndRethrown) {
    auto floats = MakeImage<float>(IMAGE_GREY_F, CSize(4, 4, 3), {1.0f});
    SectionKit::CMemSliceIteratorXY it(floats.get());
    zarn::CBinarizeDialog dlg(nullptr, nullptr, it, false, typeid(float));
    dlg.show();
    // The change of value calls the slot at once, within this line. The plug-in would have
    // supplied a range; a dialog built directly over float data has none, so the histogram throws.
    dlg.SliceSpinBox()->setValue(1);  // no range: the slice histogram fails
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    try {
        dlg.RethrowSlotException();
        ADD_FAILURE() << "nothing kept";
    } catch (const TELV::CException& e) {
        EXPECT_STREQ(e.FormattedWhat(),
                     "CBinarizeDialog: Need min and max information to compute slice histogram from float data.");
    }
    // The first rethrow also clears the kept exception, so a second call has nothing to throw.
    EXPECT_NO_THROW(dlg.RethrowSlotException());
}

TEST_F(SliceDialogs, CropDialogAnswersInclusiveBounds) {
    auto image = Bimodal(CSize(100, 80, 30), 3);
    std::unique_ptr<CValueMap> doc(Document("c", image.get()));
    zarn::CCropDlgPlugin plugin;
    plugin.UpdateParameters(Context(doc.get()));
    CValueMap data, cancelled;
    CScript script({[&](QDialog& dlg) {
                        // Asked from inside the step, because the plug-in publishes the pointer
                        // only while its dialog is open.
                        CValueMap setup;
                        plugin.GetPluginSetup(setup);
                        EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"))), &dlg);
                        Pump();
                        SaveScreenshot(dlg, "crop");
                        return Press("Ok")(dlg);
                    },
                    Press("Cancel")});
    plugin.GetData(data);
    const CValueMap* p = data.Entry(CValue_Key("parameters"), true)->Map();
    std::vector<long> bounds;
    for (const char* k : {"left", "right", "top", "bottom", "front", "back"}) bounds.push_back(p->EntryLong(CValue_Key(k)));
    // The untouched crop box covers the whole 100 x 80 x 30 volume, and each upper bound is the
    // last index, one less than the size.
    EXPECT_EQ(bounds, std::vector<long>({0, 99, 0, 79, 0, 29}));
    plugin.GetData(cancelled);
    EXPECT_TRUE(cancelled.IsEmpty());
    CValueMap setup;
    plugin.GetPluginSetup(setup);
    EXPECT_EQ(std::string(setup.EntryString(CValue_Key("PluginSubType")).Str()), "CropDlg");
    EXPECT_EQ(UnwrapPointer<QWidget>(setup.Entry(CValue_Key("WidgetPtr"))), nullptr);

    struct StCase {
        CBox box;
        std::vector<long> bounds;
    } cases[] = {
        {CBox(10, 5, 0, 20, 6, 30), {10, 19, 5, 5, 0, 29}},
        {CBox(0, 0, 0, 0, 4, 0), {0, 0, 0, 3, 0, 0}},  // an end of 0 stays 0
    };
    for (const StCase& c : cases) {
        std::unique_ptr<CValueMap> m(zarn::CropParametersOf(c.box));
        std::vector<long> b;
        for (const char* k : {"left", "right", "top", "bottom", "front", "back"}) b.push_back(m->EntryLong(CValue_Key(k)));
        EXPECT_EQ(b, c.bounds);
    }
}

namespace {

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // sendEvent delivers at once and does not take ownership, so the event may live on the stack
    // and its effect can be checked right after the call. The global position is derived from the
    // widget's local one.
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, mods);
    QCoreApplication::sendEvent(w, &e);
}

void Wheel(QWidget* w, int delta, Qt::KeyboardModifiers mods) {
    // The delta goes into the vertical angle, where 120 stands for one notch of a usual wheel.
    QWheelEvent e(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    QCoreApplication::sendEvent(w, &e);
}

}  // namespace

// A 200 x 100 slice (XY slices of a volume 100 wide along x, 200 along y).
TEST_F(SliceDialogs, CylinderDialogLimitsDiscAndMouse) {
    auto image = Bimodal(CSize(100, 200, 5), 11);
    SectionKit::CMemSliceIteratorXY it(image.get());
    CCylinderMaskDialog dlg(nullptr, nullptr, nullptr, it, nullptr, nullptr);
    dlg.show();
    Pump();
    EXPECT_EQ(dlg.windowTitle(), "Cylinder Mask");
    // s runs along x (100) and t along y (200), so the centre starts at 50 and 100. The radius is
    // half the shorter side less one, 100 / 2 - 1 = 49.
    EXPECT_EQ(dlg.CenterS(), 50.0);
    EXPECT_EQ(dlg.CenterT(), 100.0);
    EXPECT_EQ(dlg.Radius(), 49.0);
    // The centre must stay a radius away from both edges: s from 49 to 100 - 49 = 51, t from 49 to
    // 200 - 49 = 151.
    EXPECT_EQ(dlg.CenterSBox()->minValue(), 49.0);
    EXPECT_EQ(dlg.CenterSBox()->maxValue(), 51.0);
    EXPECT_EQ(dlg.CenterTBox()->minValue(), 49.0);
    EXPECT_EQ(dlg.CenterTBox()->maxValue(), 151.0);
    const SectionKit::CSliceDrawerWidget::StRect* disc = dlg.OrigViewDrawer()->PtrRect();
    ASSERT_NE(disc, nullptr);
    EXPECT_TRUE(dlg.OrigViewDrawer()->EllipseOn());
    // On the screen t is horizontal and s vertical: x runs over 100 - 49 to 100 + 49, y over 50 -
    // 49 to 50 + 49.
    EXPECT_EQ(std::vector<int>({disc->x1, disc->x2, disc->y1, disc->y2}), std::vector<int>({51, 149, 1, 99}));
    EXPECT_EQ(dlg.ModeButton()->text(), "cylinder");
    EXPECT_TRUE(dlg.ModeButton()->isChecked());
    SaveScreenshot(dlg, "cylinder_mask");

    // A smaller radius widens the limits of the centre to 100 - 10 and 200 - 10. The drag below
    // needs this room: with the radius 49, s could not go down to 48.
    dlg.RadiusSlider()->setValue(10);
    EXPECT_EQ(dlg.RadiusSpinBox()->value(), 10);
    EXPECT_EQ(dlg.CenterSBox()->maxValue(), 90.0);
    EXPECT_EQ(dlg.CenterTBox()->maxValue(), 190.0);
    dlg.CenterSBox()->setValue(12.37);
    // The centre is cut to tenths, not rounded, which would give 12.4.
    EXPECT_DOUBLE_EQ(dlg.CenterS(), 12.3);
    EXPECT_DOUBLE_EQ(dlg.CenterSBox()->value(), 12.3);
    dlg.CenterSBox()->setValue(50.0);

    // Dragging at zoom 2: 10 right and 4 down move t by +5 and s by -2.
    QWidget* panel = dlg.OrigViewDrawer();
    dlg.OrigViewDrawer()->SetZoomValue(2.0f);
    Mouse(panel, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    Mouse(panel, QEvent::MouseMove, {110, 104}, Qt::NoButton, Qt::LeftButton);
    Mouse(panel, QEvent::MouseButtonRelease, {110, 104}, Qt::LeftButton, Qt::NoButton);
    // Mouse distances are divided by the zoom: 10 / 2 = 5 is added to t, 4 / 2 = 2 is taken from
    // s, since s grows upwards on the screen.
    EXPECT_DOUBLE_EQ(dlg.CenterT(), 105.0);
    EXPECT_DOUBLE_EQ(dlg.CenterS(), 48.0);
    // A drag with Shift held or with the right button held must leave the centre where the plain
    // drag put it.
    for (auto [buttons, mods] : {std::pair{Qt::MouseButtons(Qt::LeftButton), Qt::KeyboardModifiers(Qt::ShiftModifier)},
                                 std::pair{Qt::MouseButtons(Qt::RightButton), Qt::KeyboardModifiers(Qt::NoModifier)}}) {
        Mouse(panel, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, buttons, mods);
        Mouse(panel, QEvent::MouseMove, {130, 130}, Qt::NoButton, buttons, mods);
        Mouse(panel, QEvent::MouseButtonRelease, {130, 130}, Qt::LeftButton, Qt::NoButton, mods);
        EXPECT_DOUBLE_EQ(dlg.CenterT(), 105.0);
        EXPECT_DOUBLE_EQ(dlg.CenterS(), 48.0);
    }
    // A cursor set for dragging must be gone after each release, also after the drags that moved
    // nothing.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Ctrl+wheel sizes the radius by a tenth of its maximum; a plain wheel
    // changes nothing in cylinder mode and moves one slice in slice mode.
    dlg.RadiusSpinBox()->setValue(40);
    Wheel(panel, 120, Qt::ControlModifier);
    // A tenth of the maximum 49 is cut to 4, so one notch leads from 40 to 44.
    EXPECT_EQ(dlg.RadiusSpinBox()->value(), 44);
    dlg.RadiusSpinBox()->setValue(3);
    Wheel(panel, -120, Qt::ControlModifier);
    // 3 - 4 would be negative; the radius stops at 0.
    EXPECT_EQ(dlg.RadiusSpinBox()->value(), 0);
    const int slice = dlg.SliceSlider()->value();
    Wheel(panel, 120, Qt::NoModifier);
    EXPECT_EQ(dlg.RadiusSpinBox()->value(), 0);
    EXPECT_EQ(dlg.SliceSlider()->value(), slice);
    dlg.ModeButton()->click();
    EXPECT_EQ(dlg.ModeButton()->text(), "slice");
    EXPECT_FALSE(dlg.ModeButton()->isChecked());
    Wheel(panel, 120, Qt::NoModifier);
    EXPECT_EQ(dlg.SliceSlider()->value(), slice + 1);
    dlg.ModeButton()->click();
    EXPECT_EQ(dlg.ModeButton()->text(), "cylinder");
    EXPECT_EQ(dlg.AxisName(), "Z");
}

TEST_F(SliceDialogs, CylinderStoredParametersOfTheSameAxisOnly) {
    auto image = Bimodal(CSize(200, 200, 50), 13);
    CValueMap stored;
    stored.SetEntry(CValue_Key("axis"), new CValueString("Z"));
    stored.SetEntry(CValue_Key("s"), new CValueDouble(40.5));
    stored.SetEntry(CValue_Key("t"), new CValueDouble(60));
    stored.SetEntry(CValue_Key("radius"), new CValueDouble(30.7));
    // The stored values sit in the image's own header, where each dialog built over that image
    // looks for them.
    CZarnHeaderTools::SetMetaInfo(*image, "cylinderMaskParameters", stored);
    {
        SectionKit::CMemSliceIteratorXY it(image.get());
        CCylinderMaskDialog dlg(nullptr, nullptr, nullptr, it, nullptr, nullptr);
        EXPECT_DOUBLE_EQ(dlg.CenterS(), 40.5);
        EXPECT_DOUBLE_EQ(dlg.CenterT(), 60.0);
        // The radius is a whole number in the dialog, so the stored 30.7 becomes 30, while the
        // centre keeps its half.
        EXPECT_DOUBLE_EQ(dlg.Radius(), 30.0);
    }
    {
        SectionKit::CMemSliceIteratorXZ it(image.get());  // W = 50, H = 200
        CCylinderMaskDialog dlg(nullptr, nullptr, nullptr, it, nullptr, nullptr);
        // The slices now lie across Y, but the stored axis is "Z", so the entry is ignored and the
        // defaults for 50 x 200 apply: centre 100 and 25, radius 50 / 2 - 1 = 24.
        EXPECT_EQ(dlg.AxisName(), "Y");
        EXPECT_DOUBLE_EQ(dlg.CenterS(), 100.0);
        EXPECT_DOUBLE_EQ(dlg.CenterT(), 25.0);
        EXPECT_DOUBLE_EQ(dlg.Radius(), 24.0);
    }
    // A radius far beyond the int range is clamped, not converted blindly.
    stored.SetEntry(CValue_Key("radius"), new CValueDouble(1e300));
    CZarnHeaderTools::SetMetaInfo(*image, "cylinderMaskParameters", stored);
    SectionKit::CMemSliceIteratorXY it(image.get());
    CCylinderMaskDialog dlg(nullptr, nullptr, nullptr, it, nullptr, nullptr);
    // The largest radius for a 200 x 200 slice is 200 / 2 - 1 = 99.
    EXPECT_DOUBLE_EQ(dlg.Radius(), 99.0);
}

TEST_F(SliceDialogs, CylinderPluginAnswersAndRefusals) {
    auto flat = Bimodal(CSize(60, 40), 17);
    std::unique_ptr<CValueMap> doc(Document("flat", flat.get()));
    CCylinderMaskDlgPlugin plugin;
    CValueMap setup;
    plugin.GetPluginSetup(setup);
    EXPECT_EQ(std::string(setup.EntryString(CValue_Key("Version")).Str()), "version 0.0.1");
    EXPECT_EQ(std::string(setup.EntryString(CValue_Key("PluginName")).Str()), "CCylinderMaskDlgPlugin");
    plugin.UpdateParameters(Context(doc.get()));
    CValueMap data, cancelled;
    CScript script({[&](QDialog& dlg) {
                        auto& c = dynamic_cast<CCylinderMaskDialog&>(dlg);
                        EXPECT_TRUE(c.SliceSlider()->isHidden());
                        // The second choice of the size box is what comes back as "crop" = true.
                        c.SizeChoice()->setCurrentIndex(1);
                        Pump();
                        SaveScreenshot(c, "cylinder_mask_2d");
                        return Press("Ok")(dlg);
                    },
                    Press("Cancel")});
    plugin.GetData(data);
    const CValueMap* p = data.Entry(CValue_Key("parameters"), true)->Map();
    EXPECT_EQ(std::string(p->EntryString(CValue_Key("axis")).Str()), "Z");
    EXPECT_TRUE(p->Entry(CValue_Key("crop"), true)->Bool());
    // The defaults for 60 x 40 are answered as they stand: radius 40 / 2 - 1 = 19 and the centre
    // at 30 and 20.
    EXPECT_DOUBLE_EQ(p->EntryDouble(CValue_Key("radius")), 19.0);
    EXPECT_DOUBLE_EQ(p->EntryDouble(CValue_Key("s")), 30.0);
    EXPECT_DOUBLE_EQ(p->EntryDouble(CValue_Key("t")), 20.0);
    plugin.GetData(cancelled);
    EXPECT_TRUE(cancelled.IsEmpty());

    auto floats = MakeImage<float>(IMAGE_GREY_F, CSize(8, 8, 3), {1.0f});
    SetMinMax(*floats, {0.0, 1.0, 2.0});
    std::unique_ptr<CValueMap> fdoc(Document("f", floats.get()));
    plugin.UpdateParameters(Context(fdoc.get()));
    try {
        CValueMap d;
        plugin.GetData(d);
        ADD_FAILURE() << "no refusal";
    } catch (const TELV::CException& e) {
        EXPECT_STREQ(e.FormattedWhat(), "CCylinderMaskDlgPlugin: Received an invalid meta info (MINMAX).");
    }
    // Both steps are used up before the refusal, so a dialog opened in spite of the bad range
    // would have been counted here.
    EXPECT_EQ(script.unexpected, 0);

    // Three colour channels and a single dimension are refused; a flat float image is enough for
    // the plug-in, no volume is needed.
    CImage rgb(IMAGE_RGB_8, CSize(4, 4)), line(IMAGE_GREY_8, CSize(7)), f2(IMAGE_GREY_F, CSize(4, 4));
    std::unique_ptr<CValueMap> rgbDoc(Document("rgb", &rgb)), lineDoc(Document("line", &line)), f2Doc(Document("f2", &f2));
    EXPECT_FALSE(plugin.TestParameters(Context(rgbDoc.get())));
    EXPECT_FALSE(plugin.TestParameters(Context(lineDoc.get())));
    EXPECT_FALSE(plugin.TestParameters(CValueMap()));
    EXPECT_TRUE(plugin.TestParameters(Context(f2Doc.get())));
}

namespace {
// Types the text over a field's text key by key, as a user does, and leaves
// the field; keys go to the widget that takes them (the workbench's
// floating-point spin box gets them in its line edit).
void TypeOver(QWidget* keysTo, QLineEdit* edit, const QString& text) {
    // Select and Backspace empty the field first, so that an empty text really leaves it empty.
    // The Tab at the end moves the focus away, which is when a spin box would normally correct its
    // text.
    edit->selectAll();
    QTest::keyClick(keysTo, Qt::Key_Backspace);
    QTest::keyClicks(keysTo, text);
    QTest::keyClick(keysTo, Qt::Key_Tab);
}
// The line edit of a QSpinBox is not publicly accessible, so it is looked up as a child; the keys
// go to the box itself.
void TypeOver(QSpinBox* box, const QString& text) { TypeOver(box, box->findChild<QLineEdit*>(), text); }
}  // namespace

// The thresholds and the cylinder's fields keep what was typed: Ok refuses a
// text the field cannot hold (and an upper threshold below the lower one)
// with the range, the dialog stays open; numbers of the ranges are taken.
TEST_F(SliceDialogs, TypedThresholdsAndCylinderFieldsAreKeptAndRefused) {
    std::vector<std::uint16_t> values(24 * 20 * 6);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint16_t>(i * 37 % 12000);
    auto image = MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(24, 20, 6), values);
    SectionKit::CMemSliceIteratorXY it(image.get());
    // The fourth argument chooses the form with two thresholds; with false, as in the tests above,
    // there is only the upper one.
    zarn::CBinarizeDialog dlg(nullptr, nullptr, it, true, typeid(std::uint16_t));
    dlg.show();
    Pump(50);
    QStringList messages;
    CScript script;
    // Queues one step for each expected message box; it stores the text before pressing Ok. A box
    // that was not announced is rejected and counted in unexpected.
    auto answerRefusals = [&](int n) {
        for (int i = 0; i < n; ++i)
            script.Push(Press("Ok", [&](QDialog& box) { messages << static_cast<QMessageBox&>(box).text(); }));
    };
    auto refused = [&](const QString& caption, const QString& text, const char* range) {
        return QStringLiteral("Parameter \"%1\" has invalid value %2.\n%3").arg(caption, text, QString::fromLatin1(range));
    };
    // In turn: not a whole number, below the range, not a number, nothing, too large for an int,
    // and a proper int above 65535.
    for (const char* text : {"12.5", "-5", "abc", "", "99999999999", "70000"}) {
        SCOPED_TRACE(text);
        messages.clear();
        answerRefusals(1);
        TypeOver(dlg.LowSpinBox(), QString::fromLatin1(text));
        // Checked before and after the refusal: neither leaving the field nor the message may
        // replace what was typed.
        EXPECT_EQ(dlg.LowSpinBox()->text(), text);
        dlg.OkButton()->click();
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(messages, QStringList({refused("Lower threshold", text, "Lower boundary is 0.\nUpper boundary is 65535.")}));
        EXPECT_EQ(dlg.LowSpinBox()->text(), text);
    }
    // A lower 7000 and an upper 3000: the upper stays 3000 and is refused.
    TypeOver(dlg.LowSpinBox(), "7000");
    TypeOver(dlg.HighSpinBox(), "3000");
    // Typing does not take the other threshold along as the slider does, so a typed contradiction
    // stands until Ok.
    EXPECT_EQ(dlg.LowSpinBox()->text(), "7000");
    EXPECT_EQ(dlg.HighSpinBox()->text(), "3000");
    messages.clear();
    answerRefusals(1);
    dlg.OkButton()->click();
    EXPECT_TRUE(dlg.isVisible());
    // The lower limit named for the upper threshold is the lower threshold itself, 7000. The upper
    // limit is 65536, one past the largest 16-bit value, while the lower threshold ends at 65535.
    EXPECT_EQ(messages, QStringList({refused("Upper threshold", "3000", "Lower boundary is 7000.\nUpper boundary is 65536.")}));
    TypeOver(dlg.HighSpinBox(), "9000");
    messages.clear();
    dlg.OkButton()->click();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.GetLowThreshold(), 7000.0);
    EXPECT_EQ(dlg.GetHighThreshold(), 9000.0);
    // Dragging the lower slider past the upper one still takes it along.
    dlg.LowSlider()->triggerAction(QAbstractSlider::SliderToMaximum);
    // triggerAction behaves like a user's move of the slider. Its maximum is 65535, and the upper
    // threshold follows from 9000.
    EXPECT_EQ(dlg.HighSpinBox()->value(), 65535);

    auto disc = Bimodal(CSize(100, 200, 5), 11);
    SectionKit::CMemSliceIteratorXY discIt(disc.get());
    CCylinderMaskDialog cylinder(nullptr, nullptr, nullptr, discIt, nullptr, nullptr);
    cylinder.show();
    Pump(50);
    // Read before anything is typed, and compared after the loop with the 51 that the expected
    // messages name.
    const double centreMax = cylinder.CenterSBox()->maxValue();
    for (const char* text : {"-0.5", "abc", "", "99999999999"}) {
        SCOPED_TRACE(text);
        messages.clear();
        answerRefusals(1);
        // Here the keys go to the line edit and not to the box, unlike for a QSpinBox.
        TypeOver(cylinder.CenterSBox()->lineEdit(), cylinder.CenterSBox()->lineEdit(), QString::fromLatin1(text));
        EXPECT_EQ(cylinder.CenterSBox()->text(), text);
        cylinder.OkButton()->click();
        EXPECT_TRUE(cylinder.isVisible());
        ASSERT_EQ(messages.size(), 1);
        // The dot after "center" stands for the letter of the axis, and the pattern for the value
        // also matches an empty text.
        EXPECT_THAT(messages[0].toStdString(),
                    ::testing::MatchesRegex("Parameter \"center .\" has invalid value .*\\.\nLower boundary is 49\\.\n"
                                            "Upper boundary is 51\\."));
        EXPECT_EQ(cylinder.CenterSBox()->text(), text);
    }
    EXPECT_EQ(centreMax, 51.0);
    // Puts a valid centre back, so that the radius is the only field left to refuse and one queued
    // answer is enough.
    TypeOver(cylinder.CenterSBox()->lineEdit(), cylinder.CenterSBox()->lineEdit(), "50.5");
    messages.clear();
    answerRefusals(1);
    TypeOver(cylinder.RadiusSpinBox(), "99999999999");
    EXPECT_EQ(cylinder.RadiusSpinBox()->text(), "99999999999");
    cylinder.OkButton()->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Parameter \"Cylinder radius\" has invalid value 99999999999.\nLower boundary is 0."))
        << messages[0].toStdString();
    TypeOver(cylinder.RadiusSpinBox(), "40");
    messages.clear();
    cylinder.OkButton()->click();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(cylinder.result(), QDialog::Accepted);
    // With the radius 40 the centre may lie between 40 and 60, so 50.5 is still valid and the
    // dialog closes without a message.
    EXPECT_EQ(cylinder.Radius(), 40.0);
    EXPECT_EQ(script.unexpected, 0);
}
