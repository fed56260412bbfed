// The crop dialog and the preview dialog (their views are slice drawers, so
// they run on the X display).
#include <QtGui/QWheelEvent>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtTest/QTest>

#include <cstring>
#include <map>
#include <vector>

#include "GlTestUtil.h"
#include "korgui/CDialogHook.h"
#include "korgui/CRangeSliderSpinboxed.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "sectionkit/CChangeColorTableFilter.h"
#include "sectionkit/CCropDialog.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CPreviewDialog.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CSliceIterator.h"
#include "telvtest/ExceptionMatchers.h"

using namespace SectionKit;

namespace {

// Fills the volume with a repeating byte pattern. 13 is odd, so the bytes run through all 256
// values before they repeat. The dialogs and iterators get a raw pointer, so the returned owner
// has to outlive them.
std::unique_ptr<TELV::CImage> Volume(const TELV::IImage::CType& type, const TELV::CSize& size) {
    auto img = std::make_unique<TELV::CImage>(type, size);
    unsigned char* p = img->Buffer().Ptr();
    for (std::size_t i = 0; i < img->Buffer().Size(); ++i) p[i] = static_cast<unsigned char>(i * 13u);
    return img;
}

// Sends one wheel event straight to the target. sendEvent returns after the event was handled, so
// callers can check the effect at once, and the event may live on the stack. A delta of 120 is one
// notch of a usual mouse wheel.
void Wheel(QWidget* target, int delta, Qt::KeyboardModifiers mods, bool* accepted = nullptr) {
    QWheelEvent e(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &e);
    if (accepted) *accepted = e.isAccepted();
}

// Removes the dialog handler on every way out of the test, also when an ASSERT returns early. The
// handlers may refer to local variables, so none may outlive its test.
struct StHook {
    ~StHook() { TELV::CDialogHook::ClearHandler(); }
};

}  // namespace

TEST(CropDialog, SizesBoxAndLinkedSliders) {
    SKGL_REQUIRE_DISPLAY();
    // 256 * 256 * 64 voxels of 2 bytes are 8388608 bytes, the 8.00 MB of the label; a megabyte is
    // 1024 * 1024 bytes here.
    auto img = Volume(TELV::IMAGE_GREY_16, TELV::CSize(256, 256, 64));
    // Spacing is in metres and the label in micrometres: 256 * 2 = 512, 256 * 3 = 768 and 64 * 5 =
    // 320.
    TELV::CZarnHeaderTools::SetSpacing(*img, 2e-6, 3e-6, 5e-6);
    zarn::CCropDialog dlg(nullptr, "crop", img.get(), false);
    EXPECT_EQ(dlg.windowTitle(), "Crop");
    EXPECT_TRUE(dlg.isModal());
    EXPECT_EQ(dlg.OldSizeLabel()->text(), "256 x 256 x 64\nSize 8.00 MB");
    EXPECT_EQ(dlg.NewSizeLabel()->text(), "256 x 256 x 64\nExpected size 8.00 MB");
    EXPECT_EQ(dlg.PhysicalSizeLabel()->text(), QString::fromUtf8("512 x 768 x 320 \u00B5m"));

    // Untouched and accepted: the whole volume.
    StHook hook;
    // Exec leaves the dialog to this handler, which presses Ok and passes on the result the dialog
    // then has.
    TELV::CDialogHook::SetHandler([](QDialog& d) {
        EXPECT_TRUE(TELV::CDialogHook::PressButton(d, "&Ok"));
        return d.result();
    });
    ASSERT_EQ(TELV::CDialogHook::Exec(dlg), QDialog::Accepted);
    TELV::CBox box = dlg.getBox();
    // The box is half open: Point1 is one past the last voxel, so the whole volume ends at its
    // size, 256, not at 255.
    EXPECT_EQ(box.Point0().x, 0);
    EXPECT_EQ(box.Point1().x, 256);
    EXPECT_EQ(box.Point1().y, 256);
    EXPECT_EQ(box.Point1().z, 64);

    // Narrowing x in the XY view moves the XZ view's x slider too.
    dlg.ChangeRangeX(10, 50);
    EXPECT_EQ(dlg.WidgetXZ()->LowerX(), 10u);
    EXPECT_EQ(dlg.WidgetXZ()->UpperX(), 50u);
    // z is shared by the XZ and YZ views, so the change has to arrive in the YZ sliders as well.
    dlg.ChangeRangeZ(3, 7);
    EXPECT_EQ(dlg.WidgetYZ()->LowerZ(), 3u);
    EXPECT_EQ(dlg.WidgetYZ()->UpperZ(), 7u);
    box = dlg.getBox();
    EXPECT_EQ(box.Point0().x, 10);
    EXPECT_EQ(box.Point1().x, 50);
    EXPECT_EQ(box.Point0().z, 3);
    EXPECT_EQ(box.Point1().z, 7);
    // 50 - 10 = 40 and 7 - 3 = 4 remain. 40 * 256 * 4 voxels of 2 bytes are 81920 bytes, 0.078 MB,
    // shown as 0.08.
    EXPECT_EQ(dlg.NewSizeLabel()->text(), "40 x 256 x 4\nExpected size 0.08 MB");
    // The XY view's slice (z) lies outside [3, 7): its rectangle is an outline.
    EXPECT_FALSE(dlg.WidgetXY()->RectFilled());
    // The XZ view's slice is a y position, and y still has its full range, so this rectangle stays
    // filled.
    EXPECT_TRUE(dlg.WidgetXZ()->RectFilled());
    // The rectangle's corners: (horizontal upper, M - vertical upper), (horizontal lower, M - vertical lower).
    const auto* r = dlg.WidgetXY()->DrawerWidget()->PtrRect();
    ASSERT_NE(r, nullptr);
    // This view draws y across and x upwards. The untouched y range gives 256 and 0, while the x
    // range 10 to 50 is flipped to rows 246 and 206, because rows count from the top.
    EXPECT_EQ(r->x1, 256);
    EXPECT_EQ(r->y1, 256 - 50);
    EXPECT_EQ(r->x2, 0);
    EXPECT_EQ(r->y2, 256 - 10);
    EXPECT_EQ(r->s2, "50");

    // Wheel steps over a drawer stop at the first and the last slice.
    QWidget* xzDrawer = dlg.WidgetXZ()->DrawerWidget();
    // One below the last slice, 255: of the four steps up only the first may move the slider, the
    // others must neither overrun nor wrap round.
    dlg.SliceSlider(1)->setValue(254);
    for (int i = 0; i < 4; ++i) Wheel(xzDrawer, 120, Qt::NoModifier);
    EXPECT_EQ(dlg.SliceSlider(1)->value(), 255);
    dlg.SliceSlider(1)->setValue(1);
    for (int i = 0; i < 4; ++i) Wheel(xzDrawer, -120, Qt::NoModifier);
    EXPECT_EQ(dlg.SliceSlider(1)->value(), 0);
    EXPECT_EQ(dlg.WidgetXZ()->Slice(), 0);

    dlg.resize(900, 800);
    skgl::ShowAndWait(dlg, 300);
    dlg.grab().save(QString::fromStdString(skgl::ShotPath("crop_dialog.png")));
}

TEST(CropDialog, SizeLimitTwoDimensionsAndErrors) {
    SKGL_REQUIRE_DISPLAY();
    // With the last argument true the dialog limits the size of the box. The full 200 voxels per
    // side exceed the limit, so Ok starts disabled.
    auto img = Volume(TELV::IMAGE_GREY_8, TELV::CSize(200, 200, 200));
    zarn::CCropDialog dlg(nullptr, "crop", img.get(), true);
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    // The limit holds per side, not for the volume: 129 x 10 x 10 is refused although it has only
    // 12900 voxels, while 128 x 128 x 128 with over two million is accepted.
    dlg.ChangeRangeX(0, 129);
    dlg.ChangeRangeY(0, 10);
    dlg.ChangeRangeZ(0, 10);
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    EXPECT_EQ(dlg.NewSizeLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    dlg.ChangeRangeX(0, 128);
    dlg.ChangeRangeY(0, 128);
    dlg.ChangeRangeZ(0, 128);
    EXPECT_TRUE(dlg.OkButton()->isEnabled());

    // A flat image drops the third number from its labels and hides the two other planes and the
    // slice slider. Its 1200 bytes round to 0.00 MB. No spacing was set, and 4e+07 micrometres for
    // 40 pixels means one metre per pixel.
    auto flat = Volume(TELV::IMAGE_GREY_8, TELV::CSize(40, 30));
    zarn::CCropDialog d2(nullptr, "crop", flat.get(), false);
    EXPECT_EQ(d2.OldSizeLabel()->text(), "40 x 30\nSize 0.00 MB");
    EXPECT_EQ(d2.NewSizeLabel()->text(), "40 x 30\nExpected size 0.00 MB");
    EXPECT_EQ(d2.PhysicalSizeLabel()->text(), QString::fromUtf8("4e+07 x 3e+07 \u00B5m"));
    EXPECT_TRUE(d2.WidgetXZ()->parentWidget()->isHidden());
    EXPECT_TRUE(d2.WidgetYZ()->parentWidget()->isHidden());
    EXPECT_TRUE(d2.SliceSlider(0)->isHidden());

    EXPECT_TELV_THROW(zarn::CCropDialog(nullptr, "crop", nullptr, false), Generic, "Invalid image pointer!");
    // Each iterator is valid by itself, but the XZ one walks the flat image and the others the
    // volume. The dialog has to compare their images before it builds views from them.
    CMemSliceIteratorXY xy(img.get());
    CMemSliceIteratorXZ xz(flat.get());
    CMemSliceIteratorYZ yz(img.get());
    EXPECT_TELV_THROW(zarn::CCropDialog(nullptr, "crop", xy, xz, yz), Generic,
                      "slice iterators are pointing to different images!");
    EXPECT_TELV_THROW(zarn::CCropWidgetXY(nullptr, "w", nullptr), Generic,
                      "null ptr exception on var 'pIt'.");
}

// On the display, "200" typed into the x bounds and the slice fields of a
// 200^3 and a 64 x 48 x 16 volume stays whole in sight: every field is wide
// enough for the largest number it takes and one digit more (the pictures
// show the two dialogs).
TEST(CropDialog, TheFieldsShowTheirLargestNumbersInFull) {
    SKGL_REQUIRE_DISPLAY();
    // In both volumes 200 is too large for the y slice field, whose last slice is 199 or 47, so
    // the typed text has to stay visible even where it is no valid value.
    for (const TELV::CSize& size : {TELV::CSize(200, 200, 200), TELV::CSize(64, 48, 16)}) {
        SCOPED_TRACE(size.ToString());
        auto img = Volume(TELV::IMAGE_GREY_8, size);
        zarn::CCropDialog dlg(nullptr, "crop", img.get(), false);
        dlg.resize(900, 800);
        // The widths measured below are settled only once the dialog has been laid out and shown.
        skgl::ShowAndWait(dlg, 300);
        // Types through the keyboard instead of calling setValue, which would clamp the number to
        // the field's range and replace the text.
        auto type200 = [](QSpinBox* box) {
            box->findChild<QLineEdit*>()->selectAll();
            QTest::keyClick(box, Qt::Key_Backspace);
            QTest::keyClicks(box, "200");
        };
        for (QSpinBox* box : dlg.WidgetXY()->findChildren<QSpinBox*>())
            if (box->property("caption").toString().startsWith("X ")) type200(box);
        // In the 200^3 volume the three slice fields share the maximum 199 and the last one found
        // is taken; in the 64 x 48 x 16 volume only the y field has the maximum 47.
        QSpinBox* slice = nullptr;  // a slice field of the range of y
        for (QSpinBox* box : dlg.findChildren<QSpinBox*>())
            if (box->property("caption").isNull() && box->maximum() == size.y - 1) slice = box;
        ASSERT_NE(slice, nullptr);
        type200(slice);
        skgl::Pump();
        EXPECT_EQ(slice->text(), "200");
        int boxes = 0;
        for (QSpinBox* box : dlg.findChildren<QSpinBox*>()) {
            if (!box->isVisible()) continue;
            ++boxes;
            const QLineEdit* edit = box->findChild<QLineEdit*>();
            const QMargins m = edit->textMargins();
            // The width left for digits: the contents of the line edit without its text margins
            // and without 2 further pixels on each side.
            const int room = edit->contentsRect().width() - m.left() - m.right() - 2 * 2;
            // A bound field can have a maximum below the end of its range, so the larger of the
            // two numbers decides how wide it must be.
            int widest = box->maximum();
            if (auto* range = qobject_cast<TELV::CRangeSliderSpinboxed*>(box->parentWidget()))
                widest = std::max(widest, range->GetMax());
            const QFontMetrics fm = edit->fontMetrics();
            SCOPED_TRACE((box->property("caption").toString() + " " + box->text()).toStdString());
            // Appending "0" adds the spare digit: for a largest number of 200 the field must have
            // room for "2000".
            EXPECT_GE(room, fm.horizontalAdvance(QString::number(widest) + "0"));
            EXPECT_GE(room, fm.horizontalAdvance(box->text()));
        }
        // Three views with two ranges each and two fields per range, plus one slice field per
        // plane, make 15. The count also guards against the loop passing because it saw too few
        // fields.
        EXPECT_EQ(boxes, 6 * 2 + 3);
        dlg.grab().save(QString::fromStdString(skgl::ShotPath("crop_dialog_typed_" + std::to_string(size.x) + ".png")));
    }
}

// What is typed into a bound or a slice field stays there; Ok refuses a text
// the field cannot hold with its range, the dialog stays open and the box
// keeps its last bounds; a bound of the range is taken exactly.
TEST(CropDialog, TypedBoundsAndSlicesAreKeptAndRefused) {
    SKGL_REQUIRE_DISPLAY();
    auto img = Volume(TELV::IMAGE_GREY_8, TELV::CSize(112, 128, 80));
    zarn::CCropDialog dlg(nullptr, "crop", img.get(), false);
    dlg.show();
    QSpinBox* xTo = nullptr;
    for (QSpinBox* box : dlg.WidgetXY()->findChildren<QSpinBox*>())
        if (box->property("caption").toString() == "X to") xTo = box;
    ASSERT_NE(xTo, nullptr);
    QSpinBox* zSlice = nullptr;  // the XY plane's slice: the only box of range 0..79 without a caption
    for (QSpinBox* box : dlg.findChildren<QSpinBox*>())
        if (box->maximum() == 79 && box->property("caption").isNull()) zSlice = box;
    ASSERT_NE(zSlice, nullptr);
    // The final Tab takes the focus away and so ends the editing, the moment at which a spin box
    // usually corrects a text it cannot accept.
    auto type = [](QSpinBox* box, const QString& text) {
        box->findChild<QLineEdit*>()->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Tab);
    };
    StHook hook;
    QStringList messages;
    // Ok on the dialog runs a message box for a bad text. The handler notes its text and closes
    // it, so the click below can return.
    TELV::CDialogHook::SetHandler([&](QDialog& d) {
        if (auto* box = qobject_cast<QMessageBox*>(&d)) messages << box->text();
        TELV::CDialogHook::PressButton(d, "Ok");
        return d.result();
    });
    struct StCase {
        QSpinBox* field;
        const char* caption;
        const char* range;
    };
    // "X to" is an exclusive end, so it runs from 1 to 112, the size itself; a slice is an index
    // and runs from 0 to 79.
    for (const StCase& c : {StCase{xTo, "X to", "Lower boundary is 1.\nUpper boundary is 112."},
                            StCase{zSlice, "XY plane", "Lower boundary is 0.\nUpper boundary is 79."}}) {
        // One text per way to fail: a fraction, a number below the range, no number, an empty
        // field, a number too large for a 32-bit int, and a plain integer above both ranges.
        for (const char* text : {"12.5", "-5", "abc", "", "99999999999", "200"}) {
            SCOPED_TRACE(std::string(c.caption) + "=" + text);
            messages.clear();
            type(c.field, QString::fromLatin1(text));
            EXPECT_EQ(c.field->text(), text);
            dlg.OkButton()->click();
            EXPECT_TRUE(dlg.isVisible());
            // Exactly one message per click, so a single bad field is reported once. The ASSERT
            // also protects the access to messages[0] below.
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(messages[0], QStringLiteral("Parameter \"%1\" has invalid value %2.\n%3")
                                       .arg(QString::fromLatin1(c.caption), QString::fromLatin1(text),
                                            QString::fromLatin1(c.range)));
            EXPECT_EQ(c.field->text(), text);
        }
        // A valid number goes in before the next field's turn, otherwise this field would still be
        // refused and disturb the messages of the other one.
        type(c.field, QStringLiteral("40"));
    }
    // Numbers of the ranges are taken as typed.
    messages.clear();
    EXPECT_EQ(xTo->text(), "40");
    EXPECT_EQ(zSlice->text(), "40");
    dlg.OkButton()->click();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.getBox().Point1().x, 40);
    // The slice field and the plane's slider show the same position, so the typed 40 must have
    // reached the slider too.
    EXPECT_EQ(dlg.SliceSlider(0)->value(), 40);
}

// A text a field cannot hold stays while another field is typed into and
// moves the slices or the box.
TEST(CropDialog, AFieldsTextStaysWhileAnotherIsTyped) {
    SKGL_REQUIRE_DISPLAY();
    auto img = Volume(TELV::IMAGE_GREY_8, TELV::CSize(112, 128, 80));
    zarn::CCropDialog dlg(nullptr, "crop", img.get(), false);
    dlg.show();
    // Keyed by caption. A bound shown in two planes has two fields with one caption, and the one
    // found last stays in the map.
    std::map<QString, QSpinBox*> bounds;
    for (QSpinBox* box : dlg.findChildren<QSpinBox*>())
        if (!box->property("caption").isNull()) bounds[box->property("caption").toString()] = box;
    std::vector<QSpinBox*> slices;  // the planes' slice fields: no caption
    for (QSpinBox* box : dlg.findChildren<QSpinBox*>())
        if (box->property("caption").isNull()) slices.push_back(box);
    ASSERT_EQ(slices.size(), 3u);
    // Checked before use, because operator[] would quietly insert a null pointer for a missing
    // caption.
    ASSERT_TRUE(bounds.count("X to") && bounds.count("Y from"));
    auto type = [](QSpinBox* box, const QString& text) {
        box->findChild<QLineEdit*>()->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Tab);
    };
    // The texts that cannot be held go in before the valid ones: 30 and 20 then move a slice and
    // the box, and the updates this sends to the other fields must not overwrite "abc" and "999".
    type(slices[1], "abc");
    type(bounds["X to"], "999");
    type(slices[0], "30");
    type(bounds["Y from"], "20");
    EXPECT_EQ(slices[1]->text(), "abc");
    EXPECT_EQ(bounds["X to"]->text(), "999");
    EXPECT_EQ(slices[0]->text(), "30");
    EXPECT_EQ(bounds["Y from"]->text(), "20");
    // Keys alone, without a change of focus, as a user types on and then
    // clicks into another field.
    auto keys = [](QSpinBox* box, const QString& text) {
        box->findChild<QLineEdit*>()->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    };
    // Tries each ordered pair of fields: field i holds "abc" while field j gets a new valid
    // number. Both texts are put back afterwards, so one pair does not influence the next.
    const QList<QSpinBox*> fields = dlg.findChildren<QSpinBox*>();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString before = fields[i]->text();
        for (qsizetype j = 0; j < fields.size(); ++j) {
            // A bound shown in two planes: its twin shows what is typed.
            const QVariant caption = fields[i]->property("caption");
            // The null check matters: slice fields have no caption, so two of them would compare
            // equal and be skipped as if they were twins.
            if (j == i || (!caption.isNull() && caption == fields[j]->property("caption"))) continue;
            keys(fields[i], "abc");
            SCOPED_TRACE((fields[i]->property("caption").toString() + " after " +
                          fields[j]->property("caption").toString() + QStringLiteral(" %1 %2").arg(i).arg(j))
                             .toStdString());
            const QString old = fields[j]->text();
            // Picks a number in range that differs from the present value, the minimum or, if the
            // field is already there, one more. The same value again might change nothing and so
            // test nothing.
            keys(fields[j], QString::number(fields[j]->value() == fields[j]->minimum() ? fields[j]->minimum() + 1
                                                                                      : fields[j]->minimum()));
            EXPECT_EQ(fields[i]->text(), "abc");
            keys(fields[j], old);
        }
        keys(fields[i], before);
    }
}

TEST(PreviewDialog, ViewsSliderFiltersAndWheel) {
    SKGL_REQUIRE_DISPLAY();
    auto img = Volume(TELV::IMAGE_GREY_8, TELV::CSize(20, 16, 12));
    CMemSliceIteratorXY it(img.get());
    // Moves the iterator to slice 3, the slice at which the dialog has to open.
    it[3];
    CChangeColorTableFilter preview(5, 1);  // rainbow
    // The first filter is for the preview and the null one for the original view, so at the start
    // only the preview is filtered.
    TELV::CPreviewDialog dlg(nullptr, "preview", "Threshold", it, &preview, nullptr);
    EXPECT_EQ(dlg.windowTitle(), "Threshold");
    EXPECT_TRUE(dlg.isModal());
    EXPECT_EQ(dlg.OkButton()->text(), "&Ok");
    EXPECT_EQ(dlg.OkButton()->objectName(), "okbtn");
    EXPECT_EQ(dlg.CancelButton()->objectName(), "cancelbtn");
    EXPECT_EQ(dlg.InformationGroup()->title(), "Information");
    EXPECT_EQ(dlg.ControlGroup()->title(), "Control");
    EXPECT_EQ(dlg.SliceSlider()->objectName(), "sliceslider");
    EXPECT_EQ(dlg.SliceSpinBox()->objectName(), "SliceSpinBox");
    EXPECT_EQ(dlg.SliceSlider()->maximum(), 11);
    EXPECT_EQ(dlg.SliceSlider()->value(), 3);
    EXPECT_EQ(dlg.OrigViewDrawer()->Slice(), 3u);
    EXPECT_TRUE(dlg.PreviewDrawer()->IsFilterActive());
    EXPECT_FALSE(dlg.OrigViewDrawer()->IsFilterActive());

    // One change in the spin box must reach the slider and both drawers, so the two views show the
    // same slice.
    dlg.SliceSpinBox()->setValue(7);
    EXPECT_EQ(dlg.SliceSlider()->value(), 7);
    EXPECT_EQ(dlg.OrigViewDrawer()->Slice(), 7u);
    EXPECT_EQ(dlg.PreviewDrawer()->Slice(), 7u);

    // With false the range is only stored and the original view stays unfiltered; with true,
    // further down, it also gets a float filter over the range.
    dlg.SetMinMax(10, 250, false);
    EXPECT_EQ(dlg.FMin(), 10.0f);
    EXPECT_EQ(dlg.FMax(), 250.0f);
    EXPECT_TRUE(dlg.RangeSet());
    EXPECT_FALSE(dlg.OrigViewDrawer()->IsFilterActive());
    dlg.SetFilterOperation(nullptr);
    EXPECT_EQ(dlg.OrigViewFilter(), nullptr);
    {
        CInversionFilter mine;
        dlg.SetFilterOperation(&mine);
        EXPECT_NE(dlg.OrigViewFilter(), &mine);  // a clone: the caller's may go
    }
    // Checked after the caller's filter was destroyed, so what is active here can only be the
    // dialog's own clone.
    EXPECT_TRUE(dlg.OrigViewDrawer()->IsFilterActive());
    // Replaces the inversion filter set above: the original view has one filter at a time.
    dlg.SetMinMax(0, 100, true);
    EXPECT_NE(dynamic_cast<CFloatImageFilter*>(dlg.OrigViewFilter()), nullptr);

    // Plain wheel steps the slice; Control+wheel is the drawer's (zoom, followed by the other view).
    Wheel(dlg.PreviewDrawer(), 120, Qt::NoModifier);
    EXPECT_EQ(dlg.SliceSlider()->value(), 8);
    EXPECT_EQ(dlg.OrigViewDrawer()->Slice(), 8u);
    // With Control held the slice must stay at 8, while one notch zooms to 1.1 in both views.
    Wheel(dlg.PreviewDrawer(), 120, Qt::ControlModifier);
    EXPECT_EQ(dlg.SliceSlider()->value(), 8);
    EXPECT_FLOAT_EQ(dlg.PreviewDrawer()->ZoomX(), 1.1f);
    EXPECT_FLOAT_EQ(dlg.OrigViewDrawer()->ZoomX(), 1.1f);

    // One slice: slider and spin box hold 0 only; wheel events are consumed and change nothing.
    auto one = Volume(TELV::IMAGE_GREY_8, TELV::CSize(8, 8, 1));
    CMemSliceIteratorXY it1(one.get());
    TELV::CPreviewDialog d1(nullptr, "preview", "One", it1, nullptr, nullptr);
    EXPECT_EQ(d1.SliceSlider()->maximum(), 0);
    EXPECT_EQ(d1.SliceSpinBox()->maximum(), 0);
    QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    // Calling the filter directly shows its return value: true keeps the event from the drawer,
    // even though there is no other slice to go to, and false lets Control+wheel through for
    // zooming.
    EXPECT_TRUE(d1.eventFilter(d1.OrigViewDrawer(), &e));
    EXPECT_EQ(d1.SliceSlider()->value(), 0);
    QWheelEvent ctrl(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    EXPECT_FALSE(d1.eventFilter(d1.OrigViewDrawer(), &ctrl));

    // Takes the place of the float filter, so the original view can only show black or white in
    // the pixel check below.
    CBinarizationFilter threshold(false);
    threshold.SetBounds(0, 128);
    dlg.SetFilterOperation(&threshold);
    dlg.resize(700, 600);
    skgl::ShowAndWait(dlg, 300);
    // Both views show their slice: the preview in colour, the original in black and white.
    const QImage pre = dlg.PreviewDrawer()->grabFramebuffer();
    const QImage org = dlg.OrigViewDrawer()->grabFramebuffer();
    // Reads the pixel 39 columns in from the left and 39 rows up from the bottom; the subtraction
    // is needed because a QImage counts its rows from the top. A rainbow colour shows itself by
    // unequal channels, as grey has three equal ones.
    const QRgb p = pre.pixel(31 + 8, pre.height() - 1 - 31 - 8);
    EXPECT_TRUE(qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) << std::hex << p;
    const QRgb o = org.pixel(31 + 8, org.height() - 1 - 31 - 8);
    EXPECT_TRUE(o == qRgb(0, 0, 0) || o == qRgb(255, 255, 255)) << std::hex << o;
    dlg.grab().save(QString::fromStdString(skgl::ShotPath("preview_dialog.png")));
    // The copies the dialog made go with it (the sanitizer build checks).
}
