// The object-size dialog, its slice filter and its plug-in (the previews are
// slice drawers, so this runs on the X display of xvfb-run): the limits the
// dialog opens with, the sphericity fields, physical volumes, the wheel over
// a preview, the filtered slice against numpy, cancel, and refusals.
#include <gmock/gmock.h>

#include <GL/freeglut.h>

#include <QtGui/QWheelEvent>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include <cstdio>
#include <sstream>

#include "algpak_objectmeasures/ObjectSizeDialog.h"
#include "algpak_objectmeasures/ObjectSizeDlgPlugin.h"
#include "korgui/CDialogHook.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CSliceIterator.h"
#include "telvtest/GlDisplay.h"
#include "telvtest/PixelImages.h"
#include "telvtest/QtApp.h"
#include "telvtest/RequireDisplay.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using u8 = std::uint8_t;

namespace {

// SetUp calls this first and treats a null result as having no display to run on.
QApplication* App() {
    return telvtest::GlApp("algpak_objectmeasures_gl_tests", [] { telvtest::KeepGlDriverLoaded(); }, glutInit);
}

// Pairs KorInit with KorExit around each test and removes the dialog handler. The handlers capture
// local variables of their test by reference, so none may remain for the next one.
class ObjectSizeDialog : public ::testing::Test {
protected:
    void SetUp() override {
        TELV_REQUIRE_DISPLAY(App() != nullptr);
        KorInit(3);
    }
    void TearDown() override {
        CDialogHook::ClearHandler();
        KorExit();
    }
};

// Labels 1..9 in raster order on a 10 x 10 x 10 volume, label l on 10 * l
// voxels; object features that say so (sphericity l / 10, objects 1, 4
// and 7 on the border).
std::unique_ptr<CImage> NineObjects(std::vector<u8>* values = nullptr, int dims = 3) {
    // The labels fill 10 + 20 + ... + 90 = 450 voxels, and the other 550 stay background. In the
    // volume, labels 1 to 4 take up exactly the first slice of 100 voxels.
    std::vector<u8> v(1000, 0);
    std::size_t k = 0;
    for (u8 l = 1; l <= 9; ++l)
        for (int i = 0; i < 10 * l; ++i) v[k++] = l;
    if (values) *values = v;
    // The flat version spreads the same 1000 values over 40 x 25 pixels, so it differs from the
    // volume in its shape only.
    auto image = dims == 3 ? telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(10, 10, 10), v)
                           : telvtest::MakeImage<u8>(IMAGE_GREY_8, CSize(40, 25), v);
    auto map = std::make_unique<CValueMap>();
    map->SetEntry(CValue_Key("maximum label", true, true), new CValueLong(9));
    for (int l = 1; l <= 9; ++l) {
        auto entry = std::make_unique<CValueMap>();
        entry->SetEntry(CValue_Key("no. of voxels", true, true), new CValueLong(10 * l));
        entry->SetEntry(CValue_Key("on border", true, true), new CValueBool(l % 3 == 1));
        entry->SetEntry(CValue_Key("shape factor 1", true, true), new CValueDouble(l / 10.0));
        // Centre, offset and size are the same constants for every object and do not follow from
        // the voxels. The tests here rely on the volume, border and sphericity entries instead.
        for (const char* a : {"x", "y", "z"}) {
            entry->SetEntry(CValue_Path((std::string("center/") + a).c_str()), new CValueDouble(5));
            entry->SetEntry(CValue_Path((std::string("offset/") + a).c_str()), new CValueLong(3));
            entry->SetEntry(CValue_Path((std::string("size/") + a).c_str()), new CValueLong(2));
        }
        char key[32];
        // Four digits with leading zeros, so label 7 becomes "object 0007".
        std::snprintf(key, sizeof key, "object %04d", l);
        map->SetEntry(CValue_Key(key, true, true), entry.release());
    }
    CZarnHeaderTools::SetFeatures(*image, "Object Features", *map);
    return image;
}

// The document only points to the image, which may even live on the stack, as in
// RefusalsAreReportedAndRethrown. The caller keeps the image alive for as long as the document is
// used.
std::unique_ptr<CValueMap> Document(CImage* image) {
    auto doc = std::make_unique<CValueMap>();
    doc->SetEntry(CValue_Key("label"), new CValueString("labels"));
    doc->SetEntry(CValue_Key("content"), new CValuePointer<CImage>(image));
    return doc;
}

// Builds the input map a plug-in receives. The map itself may be a temporary, but the document it
// points to must live until GetData has run, since the plug-in goes back to it there.
CValueMap Context(CValueMap* document) {
    CValueMap c;
    c.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(document));
    return c;
}

// Sends one wheel event; an angle delta of 120 is one notch. sendEvent delivers it before
// returning, so callers can check the slider at once, and the event can live on the stack.
void Wheel(QWidget* w, int delta) {
    QWheelEvent e(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
}

}  // namespace

TEST_F(ObjectSizeDialog, OpensOneVoxelOutsideTheObjectVolumesAndCancels) {
    auto image = NineObjects();
    auto doc = Document(image.get());
    zarn::CObjectSizeDlgPlugin plugin;
    plugin.UpdateParameters(Context(doc.get()));
    CValueMap setup;
    plugin.GetPluginSetup(setup);
    EXPECT_EQ(std::string(setup.EntryString(CValue_Key("Version")).Str()), "version 1.0.0");
    int calls = 0;
    // The handler plays the user: it inspects the dialog, and its return value is the dialog's
    // answer. The reference cast throws if a different dialog arrives.
    CDialogHook::SetHandler([&](QDialog& dlg) {
        auto& d = dynamic_cast<zarn::CObjectSizeDialog&>(dlg);
        EXPECT_EQ(d.objectName(), "Object Filter...");
        EXPECT_EQ(d.windowTitle(), "Object Filter");
        // The smallest object has 10 voxels and the largest 90, so the limits open at 10 - 1 = 9
        // and 90 + 1 = 91 and no object is removed yet.
        EXPECT_EQ(d.minVolumeSlider->value(), 9);
        EXPECT_EQ(d.maxVolumeSlider->value(), 91);
        EXPECT_EQ(d.spinBoxMaxVolume->maximum(), 91);
        // Slices count from 0, so ten of them end at 9.
        EXPECT_EQ(d.SliceSlider->maximum(), 9);
        EXPECT_EQ(d.lineEditNoOfRemovedObjects->text(), "0");
        EXPECT_EQ(d.lineEditNoOfRemainingObjects->text(), "9");
        EXPECT_EQ(d.lineEditMinSphericity->text(), "0.000");
        // Lets pending events, painting among them, run before the picture is taken.
        telvtest::PumpEvents(200, 10);
        const QPixmap shot = d.grab();
        shot.save(QString::fromLatin1(TELV_TEST_BINARY_DIR "/object_size_dialog.png"));
        // The first opening is accepted and the second cancelled. The checks above run both times,
        // so the second opening must show the same starting limits.
        return ++calls == 1 ? QDialog::Accepted : QDialog::Rejected;
    });
    CValueMap data, cancelled;
    plugin.GetData(data);
    // Nothing was changed in the dialog, so accepting it returns the limits it opened with.
    const CValueMap* p = data.Entry(CValue_Key("parameters"), true)->Map();
    EXPECT_EQ(p->EntryLong(CValue_Key("MinVolume")), 9);
    EXPECT_EQ(p->EntryLong(CValue_Key("MaxVolume")), 91);
    EXPECT_EQ(p->EntryLong(CValue_Key("ObjectType")), 0);
    EXPECT_EQ(p->EntryDouble(CValue_Key("MinSphericity")), 0.0);
    EXPECT_EQ(p->EntryDouble(CValue_Key("MaxSphericity")), 1.0);
    plugin.GetData(cancelled);
    // Cancelling leaves the output map without even a "parameters" entry.
    EXPECT_TRUE(cancelled.IsEmpty());
    EXPECT_EQ(calls, 2);
}

// Two-dimensional label images are refused as the tool refuses them; an
// image without object features shows no dialog; both are reported.
TEST_F(ObjectSizeDialog, RefusalsAreReportedAndRethrown) {
    int calls = 0;
    // Counts the dialogs that open; the comma expression then yields Rejected. The count must
    // still be 0 after both refusals.
    CDialogHook::SetHandler([&](QDialog&) { return ++calls, QDialog::Rejected; });
    // This image does have object features, so its two dimensions are what gets it refused.
    auto flat = NineObjects(nullptr, 2);
    auto flatDoc = Document(flat.get());
    zarn::CObjectSizeDlgPlugin plugin;
    plugin.UpdateParameters(Context(flatDoc.get()));
    CValueMap data;
    {
        telvtest::StreamCapture err(std::cerr);
        // The capture is limited to this block, so each refusal is checked against its own error
        // text.
        EXPECT_THROW(plugin.GetData(data), TELV::CException);
        EXPECT_THAT(err.Text(), ::testing::StartsWith("CObjectSizeDlgPlugin::GetData catched "));
    }
    CImage bare(IMAGE_GREY_8, CSize(4, 4, 4));
    auto bareDoc = Document(&bare);
    plugin.UpdateParameters(Context(bareDoc.get()));
    {
        telvtest::StreamCapture err(std::cerr);
        EXPECT_ANY_THROW(plugin.GetData(data));
    }
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(data.IsEmpty());
    // A context without a focused document forgets the one before.
    CValueMap none;
    none.SetEntry(CValue_Path("input/documents/available"), new CValueLong(0));
    plugin.UpdateParameters(none);
    EXPECT_EQ(plugin.Document(), nullptr);
    // Without a document GetData returns quietly, unlike the two refusals above.
    EXPECT_NO_THROW(plugin.GetData(data));
}

TEST_F(ObjectSizeDialog, SphericityFieldsVolumesAndWheel) {
    auto image = NineObjects();
    CZarnHeaderTools::SetSpacing(*image, 0.5e-6, 0.5e-6, 0.5e-6);  // voxels of 0.125 cubic micrometres
    SectionKit::CMemSliceIteratorXY it(image.get());
    zarn::CObjectSizeFilter filter(image.get());
    // Declared after the iterator and the filter, whose addresses it is given, so it is destroyed
    // before them.
    zarn::CObjectSizeDialog d(nullptr, nullptr, true);
    d.originalSlice->DrawSlice(&it);
    d.filteredSlice->DrawSlice(&it);
    d.SetFilter(&filter);
    // A slider cuts a value off at its maximum. This opens the upper volume limit as far as it
    // goes, which leaves the removals below to the sphericity.
    d.maxVolumeSlider->setValue(999999);
    // The slider stands at 1000 times the shown value: 0.2346 is rounded to 0.235 and gives 235.
    // Numbers outside 0 to 1 are pulled to the nearer end. Text that is no number stays as typed
    // and does not move the slider, so the "abc" row expects the 235 of the row before it, and the
    // order of the rows matters.
    struct StCase {
        QLineEdit* field;
        const char* text;
        const char* shown;
        QSlider* slider;
        int position;
    } cases[] = {
        {d.lineEditMinSphericity, "0.5", "0.500", d.sliderMinSphericity, 500},
        {d.lineEditMaxSphericity, "2", "1.000", d.sliderMaxSphericity, 1000},
        {d.lineEditMinSphericity, "-0.3", "0.000", d.sliderMinSphericity, 0},
        {d.lineEditMinSphericity, "0.2346", "0.235", d.sliderMinSphericity, 235},
        {d.lineEditMinSphericity, "abc", "abc", d.sliderMinSphericity, 235},
        {d.lineEditMinSphericity, "0", "0.000", d.sliderMinSphericity, 0},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.text);
        // setText emits textChanged at once, so the field and the slider can be checked on the
        // next lines without running the event loop.
        c.field->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(c.field->text(), c.shown);
        EXPECT_EQ(c.slider->value(), c.position);
    }
    EXPECT_EQ(d.Parameters().MaxSphericity, 1.0);
    // Object l has the sphericity l / 10, so 0.1 to 0.4 fall below the limit and 0.5 to 0.9 stay.
    d.lineEditMinSphericity->setText("0.45");  // objects 1 to 4 fail now
    EXPECT_DOUBLE_EQ(d.Parameters().MinSphericity, 0.45);
    EXPECT_EQ(d.lineEditNoOfRemovedObjects->text(), "4");
    EXPECT_EQ(d.lineEditNoOfRemainingObjects->text(), "5");
    // 1000 voxels of 0.125 cubic micrometres are 125. The largest object has 90 voxels, so none
    // remains.
    d.minVolumeSlider->setValue(1000);  // voxel volume 0.125
    EXPECT_EQ(d.lineEditMinVolPhyiscal->text(), "125");
    EXPECT_EQ(d.lineEditNoOfRemainingObjects->text(), "0");

    // Gives the slider a range of its own, so that both ends can be tried whatever the volume's
    // depth is.
    d.SliceSlider->setMaximum(20);
    d.SliceSlider->setValue(5);
    Wheel(d.filteredSlice, 120);
    EXPECT_EQ(d.SliceSlider->value(), 6);
    EXPECT_EQ(d.spinBoxSlice->value(), 6);
    d.SliceSlider->setValue(19);
    Wheel(d.originalSlice, 120);
    // The wheel does not make the last step to either end: with a range of 0 to 20 it stays at 19
    // going up and, below, at 1 going down.
    EXPECT_EQ(d.SliceSlider->value(), 19);
    d.SliceSlider->setValue(1);
    Wheel(d.originalSlice, -120);
    EXPECT_EQ(d.SliceSlider->value(), 1);
    d.filteredSlice->ResetFilter();
}

// The filtered slice equals numpy: labels kept by their voxel counts, the
// others 0 (oracle: np.where(keep[L], L, 0) with keep from np.bincount).
TEST_F(ObjectSizeDialog, FilteredSliceAgreesWithNumpy) {
    std::vector<u8> values;
    auto image = NineObjects(&values);
    zarn::CObjectSizeFilter filter(image.get());
    zarn::StObjectSizeParameters p;
    p.MinVolume = 30;
    p.MaxVolume = 70;
    filter.SetParameters(p);
    // Both limits are inclusive: labels 3 to 7, with 30 to 70 voxels, remain, and labels 1, 2, 8
    // and 9 go.
    EXPECT_EQ(filter.GetNoOfRemainingObjects(), 5u);
    EXPECT_EQ(filter.GetNoOfRemovedObjects(), 4u);
    SectionKit::CMemSliceIteratorXY it(image.get());
    std::string ours;
    for (unsigned z = 0; z < 10; ++z) {
        std::vector<unsigned char> slice = it[z];
        // The filter works in place, so each pass takes its own slice from the iterator.
        filter.ApplyFilter(slice, 1);
        // to_string promotes the byte to int, which writes the label as digits and not as a
        // character.
        for (unsigned char c : slice) ours += std::to_string(c) + ",";
    }
    // The clone belongs to the caller. It has to carry the limits set above, so it must turn the
    // same slice into the same result as the original.
    std::unique_ptr<SectionKit::CFilterOperation> clone(filter.Clone());
    std::vector<unsigned char> again = it[4];
    clone->ApplyFilter(again, 1);
    std::vector<unsigned char> first = it[4];
    filter.ApplyFilter(first, 1);
    EXPECT_EQ(again, first);

    // Placed after the checks that need no Python, so those have already run when it is not
    // available.
    TELV_REQUIRE_PYTHON("numpy");
    std::string all;
    for (u8 v : values) all += std::to_string(v) + ",";
    // The XY iterator's slice z holds x rows of y columns (index x * Ny + y).
    const telvtest::CommandResult r = telvtest::RunPython(
        "import sys, numpy as np\n"
        "L = np.array([int(c) for c in sys.argv[1].split(',') if c]).reshape(10, 10, 10)\n"
        "n = np.bincount(L.ravel(), minlength=10)\n"
        "keep = (n >= 30) & (n <= 70)\nkeep[0] = True\n"
        "out = np.where(keep[L], L, 0)\n"
        "print(','.join(str(v) for z in range(10) for v in out[z].T.ravel()) + ',')\n",
        {all});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Both texts end with a comma, and print adds the line break that is appended here.
    EXPECT_EQ(ours + "\n", r.output);
}
