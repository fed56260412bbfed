// The crop dialog's number fields under the offscreen platform, laid out
// but not shown (its slice drawers need a GL context; the dialog is shown on
// the X display in the GL tests): every spin box is wide enough for the text
// of the largest number it takes and of a number of one digit more (typed
// past the range, it stays as typed until Ok refuses it).
#include <gtest/gtest.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>

#include <algorithm>
#include <memory>
#include <string>

#include "korgui/CRangeSliderSpinboxed.h"
#include "korlib2image/Image/CImage.h"
#include "sectionkit/CCropDialog.h"
#include "telvtest/QtApp.h"

namespace cropdialogfields {

QApplication& App() { return telvtest::OffscreenApp("sectionkit_tests"); }

std::unique_ptr<TELV::CImage> Volume(const TELV::CSize& size) {
    auto img = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_8, size);
    unsigned char* p = img->Buffer().Ptr();
    for (std::size_t i = 0; i < img->Buffer().Size(); ++i) p[i] = static_cast<unsigned char>(i * 13u);
    return img;
}

// The room the field's line edit has for its text: its contents less the
// text margins and the two pixels the line edit keeps free on either side.
int TextRoom(const QLineEdit& edit) {
    const QMargins m = edit.textMargins();
    return edit.contentsRect().width() - m.left() - m.right() - 2 * 2;
}

// The widest number a field may have to show: its own maximum, or for a
// bound of a range slider the slider's maximum (the other bound narrows
// the field's range, not what may be typed into it).
int WidestNumber(const QSpinBox& box) {
    int widest = box.maximum();
    for (QObject* o = box.parent(); o; o = o->parent())
        if (auto* range = qobject_cast<TELV::CRangeSliderSpinboxed*>(o)) widest = std::max(widest, range->GetMax());
    return widest;
}

TEST(CropDialogFields, EverySpinBoxShowsTheTextOfItsLargestNumberInFull) {
    App();
    for (const TELV::CSize& size : {TELV::CSize(200, 200, 200), TELV::CSize(64, 48, 16), TELV::CSize(7, 5, 3),
                                    TELV::CSize(2000, 30, 12), TELV::CSize(300, 1000)}) {
        SCOPED_TRACE(size.ToString());
        auto img = Volume(size);
        zarn::CCropDialog dlg(nullptr, "crop", img.get(), false);
        // Laid out at its own size, not shown: the drawers would want a GL
        // context.
        dlg.adjustSize();
        dlg.layout()->activate();
        int boxes = 0;
        for (QSpinBox* box : dlg.findChildren<QSpinBox*>()) {
            if (!box->isVisibleTo(&dlg)) continue;
            ++boxes;
            const QLineEdit* edit = box->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            // A hidden box places its line edit when it is shown: the resize
            // it would get then.
            QResizeEvent resized(box->size(), QSize());
            QCoreApplication::sendEvent(box, &resized);
            // The number and one digit more, typed past the range.
            const QString text = QString::number(WidestNumber(*box)) + "0";
            SCOPED_TRACE((box->objectName() + " " + box->property("caption").toString() + " " + text).toStdString());
            EXPECT_GE(TextRoom(*edit), QFontMetrics(edit->font()).horizontalAdvance(text));
        }
        // Six range sliders of two fields each, and the slice field of each
        // plane of a volume.
        EXPECT_EQ(boxes, size.Dim() >= 3 ? 6 * 2 + 3 : 2 * 2);
    }
}

}  // namespace cropdialogfields
