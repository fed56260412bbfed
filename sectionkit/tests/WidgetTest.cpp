// The colour-table dialog and the histogram widget under the offscreen
// platform; screenshots go into the build folder.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <cstring>
#include <memory>

#include "korlib2image/Image/CImage.h"
#include "sectionkit/CChangeColorTableDialog.h"
#include "sectionkit/CChangeColorTableFilter.h"
#include "sectionkit/CHistogramWidget.h"
#include "sectionkit/CSliceIterator.h"
#include "telvtest/QtApp.h"

#if __has_include("korgui/CDialogHook.h")
#include "korgui/CDialogHook.h"
// Chooses how the refused-palette test answers the message box: through the dialog hook where its
// header exists, otherwise through a zero timer.
#define SK_TEST_DIALOG_HOOK 1
#endif

using namespace SectionKit;

// Under the leak checker: fontconfig keeps its caches to the end of the
// process by design.
extern "C" const char* __lsan_default_suppressions() {
    // The LeakSanitizer runtime looks this function up by its exact C name, hence extern "C". Each
    // line of the text is one "leak:" pattern, matched against the frames of a leak's stack.
    return "leak:libfontconfig\n";
}

namespace {

// The widgets are tested without a display.
QApplication& App() { return telvtest::OffscreenApp("sectionkit_tests"); }

// Renders the widget into a pixmap and saves it in the test build folder. A failed save is
// reported without ending the test, and the path is returned either way.
std::string Shot(const QString& file, QWidget& w) {
    const QString path = QStringLiteral("%1/%2").arg(QString::fromUtf8(TELV_TEST_BINARY_DIR), file);
    EXPECT_TRUE(w.grab().save(path));
    return path.toStdString();
}

// Imitates a user's choice. setCurrentIndex alone does not emit textActivated, so the signal is
// emitted by hand, after the index is set so that box and signal agree. A text missing from the
// list gives index -1 and would clear the selection.
void Pick(CChangeColorTableDialog& dlg, const QString& text) {
    QComboBox* box = dlg.ComboBox();
    box->setCurrentIndex(box->findText(text));
    emit box->textActivated(text);
}

// A 4 x 3 x 2 volume of zero bytes with an XY iterator over it. The iterator is built from the
// address of img, so img must stay declared first: members are constructed in declaration order.
// The pixel type is the caller's choice and need not be grey.
struct StGreyVolume {
    TELV::CImage img;
    CMemSliceIteratorXY it;
    explicit StGreyVolume(const TELV::IImage::CType& type) : img(type, TELV::CSize(4, 3, 2)), it(&img) {
        std::memset(img.Buffer().Ptr(), 0, img.Buffer().Size());
    }
};

}  // namespace

TEST(ChangeColorTableDialog, WidgetsAndTexts) {
    App();
    StGreyVolume v(TELV::IMAGE_GREY_16);
    CChangeColorTableDialog dlg(nullptr, "color dlg", v.it);
    EXPECT_EQ(dlg.objectName(), "color dlg");
    EXPECT_EQ(dlg.windowTitle(), "Change Color Table");
    EXPECT_TRUE(dlg.isModal());
    ASSERT_NE(dlg.layout(), nullptr);
    EXPECT_EQ(dlg.layout()->objectName(), "baselayout");
    EXPECT_EQ(dlg.layout()->spacing(), 10);
    EXPECT_EQ(dlg.layout()->contentsMargins(), QMargins(10, 10, 10, 10));
    EXPECT_EQ(dlg.ComboBox()->objectName(), "imagetypebox");
    EXPECT_EQ(dlg.OkButton()->objectName(), "okbtn");
    EXPECT_EQ(dlg.OkButton()->text(), "Ok");
    EXPECT_EQ(dlg.CancelButton()->objectName(), "cancelbtn");
    EXPECT_EQ(dlg.CancelButton()->text(), "Cancel");
    QStringList labels;
    for (QLabel* l : dlg.findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("Color Table:        "));
    EXPECT_EQ(labels.count("     "), 2);
    bool separator = false;
    // QLabel derives from QFrame, so this search returns the text labels as well; only the shape
    // and shadow single out the separator line.
    for (QFrame* f : dlg.findChildren<QFrame*>())
        if (f->frameShape() == QFrame::HLine && f->frameShadow() == QFrame::Sunken) separator = true;
    EXPECT_TRUE(separator);

    const QStringList entries = {"Grey Scale", "125 Colors (for label images)", "Power Spectrum (blue->red)",
                                 "Power Spectrum (red->blue)", "Rainbow", "Red Scale", "Green Scale", "Blue Scale"};
    // Type 1 has no entry, so from the second entry on the type is the index plus one: "Rainbow"
    // at index 4 is type 5. An index must therefore go through EntryType before it is used as a
    // type.
    const int types[] = {0, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(dlg.ComboBox()->count(), entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(dlg.ComboBox()->itemText(i), entries[i]);
        EXPECT_EQ(CChangeColorTableDialog::EntryType(i), types[i]);
    }
    dlg.show();
    Pick(dlg, "Rainbow");
    QApplication::processEvents();
    Shot("colortable_dialog.png", dlg);
}

// Every entry builds its colour table for the iterator's pixel width.
TEST(ChangeColorTableDialog, ChoicesBuildTheirFilters) {
    App();
    StGreyVolume v16(TELV::IMAGE_GREY_16);
    {
        // Untouched and accepted: grey scale.
        CChangeColorTableDialog dlg(nullptr, "color dlg", v16.it);
        // The dialog must hold a filter before anything is picked, otherwise an immediate Ok would
        // hand out nothing.
        ASSERT_NE(dlg.GetFilter(), nullptr);
        EXPECT_EQ(dlg.GetFilter()->GetFilterType(), 0);
        EXPECT_EQ(dlg.GetFilterType(), "Grey Scale");
        dlg.OkButton()->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        // After Ok the filter belongs to the caller. It is declared after dlg and so is deleted
        // before the dialog's destructor runs, which must not touch an accepted filter.
        std::unique_ptr<CChangeColorTableFilter> taken(dlg.GetFilter());
    }
    CChangeColorTableFilter* kept = nullptr;
    {
        CChangeColorTableDialog dlg(nullptr, "color dlg", v16.it);
        Pick(dlg, "Rainbow");
        EXPECT_EQ(dlg.GetFilter()->GetFilterType(), 5);
        // Three palette values per colour: 1536 colours make 4608 values here, and the 125 label
        // colours further down make 375.
        EXPECT_EQ(dlg.GetFilter()->Palette().size(), 3u * 1536u);
        EXPECT_EQ(dlg.GetFilterType(), "Rainbow");
        Pick(dlg, "Rainbow");  // the same entry again builds a new filter
        EXPECT_EQ(dlg.GetFilter()->GetFilterType(), 5);
        Pick(dlg, "Blue Scale");
        EXPECT_EQ(dlg.GetFilter()->GetFilterType(), 8);
        // Two 16-bit pixels in 4 bytes. The filter works in place and widens them to RGB, so s
        // holds 2 pixels x 3 channels x 2 bytes = 12 bytes afterwards. Blue Scale puts the grey
        // value into the third channel: 300 becomes 0, 0, 300. As 300 does not fit into a byte,
        // this also shows that the full 16 bits survive.
        std::vector<unsigned char> s(4);
        const std::uint16_t values[2] = {300, 65535};
        std::memcpy(s.data(), values, 4);
        dlg.GetFilter()->ApplyFilter(s, 2);
        std::vector<std::uint16_t> rgb(6);
        std::memcpy(rgb.data(), s.data(), 12);
        EXPECT_EQ(rgb, (std::vector<std::uint16_t>{0, 0, 300, 0, 0, 65535}));
        // Accepting comes before the dialog goes out of scope, because the pointer kept below is
        // used after that.
        dlg.accept();
        kept = dlg.GetFilter();
    }
    // The accepted filter outlives the dialog.
    EXPECT_EQ(kept->GetFilterType(), 8);
    // Ownership passed to the test with the accept, so the filter is freed here.
    delete kept;
    {
        StGreyVolume v8(TELV::IMAGE_GREY_8);
        CChangeColorTableDialog dlg(nullptr, "color dlg", v8.it);
        Pick(dlg, "125 Colors (for label images)");
        EXPECT_EQ(dlg.GetFilter()->Palette().size(), 375u);
        // After a cancel the test takes no filter, unlike after an accept.
        dlg.CancelButton()->click();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
}

// An iterator whose pixels are neither 1, 2 nor 4 bytes wide: palette tables
// are refused with a warning, the grey filter and its name stay.
TEST(ChangeColorTableDialog, PaletteForAnUnsupportedWidth) {
    App();
    StGreyVolume v(TELV::IMAGE_COMPLEX_F);
    CChangeColorTableDialog dlg(nullptr, "color dlg", v.it);
    QString warning;
#ifdef SK_TEST_DIALOG_HOOK
    // The handler receives the dialog that would wait for a user and returns its result code. The
    // cast gives null for anything but a message box, so only a message box's text is recorded.
    TELV::CDialogHook::SetHandler([&](QDialog& box) {
        if (auto* m = qobject_cast<QMessageBox*>(&box)) warning = m->text();
        return int(QMessageBox::Ok);
    });
#else
    // The timer must be armed before Pick: the message box blocks inside Pick in its own event
    // loop, and only that loop can fire the timer while the box is the active modal widget.
    // Accepting the box lets Pick return.
    QTimer::singleShot(0, [&] {
        if (auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warning = m->text();
            m->accept();
        }
    });
#endif
    Pick(dlg, "Rainbow");
#ifdef SK_TEST_DIALOG_HOOK
    // The handler refers to the local variable warning and must not stay installed once the test
    // has ended.
    TELV::CDialogHook::ClearHandler();
#endif
    EXPECT_TRUE(warning.contains("invalid bpp")) << warning.toStdString();
    EXPECT_EQ(dlg.GetFilter()->GetFilterType(), 0);
    EXPECT_EQ(dlg.GetFilterType(), "Grey Scale");
    // Pick had already moved the box to "Rainbow", so the refusal has to set the shown entry back
    // to match the filter that stayed.
    EXPECT_EQ(dlg.ComboBox()->currentText(), "Grey Scale");
    // Tables without a palette accept any width.
    Pick(dlg, "Red Scale");
    EXPECT_EQ(dlg.GetFilter()->GetFilterType(), 6);
}

namespace {

// Format_RGB32 gives every pixel an opaque alpha, so comparisons with qRgb values depend on the
// colour alone.
QImage Render(CHistogramWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool IsBlack(const QImage& img, int x, int y) {
    return img.pixel(x, y) == qRgb(0, 0, 0);
}

}  // namespace

TEST(HistogramWidget, GeometryAndBinValues) {
    App();
    CHistogramWidget w(nullptr, "histogram");
    EXPECT_EQ(w.objectName(), "histogram");
    EXPECT_EQ(w.size(), QSize(281, 300));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_TRUE(w.testAttribute(Qt::WA_OpaquePaintEvent));
    // Without values a bin reads 0 instead of indexing an empty vector.
    EXPECT_EQ(w.getBinValue(7), 0.0);
    std::vector<double> values(256);
    for (int i = 0; i < 256; ++i) values[size_t(i)] = 0.5 * i;
    w.SetBinValues(values);
    EXPECT_EQ(w.getBinValue(7), 3.5);
    // A shorter vector replaces the old one completely: bin 9 held 4.5 before and is now past the
    // end, so it reads 0.
    w.SetBinValues({1.0, 2.0});
    EXPECT_EQ(w.getBinValue(1), 2.0);
    EXPECT_EQ(w.getBinValue(9), 0.0);
    EXPECT_FALSE(w.IsLogarithmic());
    w.SetLogarithmic(true);
    EXPECT_TRUE(w.IsLogarithmic());
}

// Column x = 16 + k shows bin k * step from the base line (row 258) up to
// the count times 0.95 * 256 / maximum.
TEST(HistogramWidget, BarsPerColumn) {
    App();
    CHistogramWidget w(nullptr, "histogram");
    std::vector<unsigned int> h(256, 0);
    h[10] = 1000;  // the maximum: 243 rows
    // 0.95 * 256 * 500 / 1000 = 121.6 is cut to 121, not rounded; the checks of rows 121 and 122
    // above the base line pin this down.
    h[20] = 500;   // 121 rows
    w.SetHistogram(&h);
    QImage img = Render(w);
    EXPECT_TRUE(IsBlack(img, 26, 258));
    EXPECT_TRUE(IsBlack(img, 26, 258 - 243));
    EXPECT_FALSE(IsBlack(img, 26, 258 - 244));
    EXPECT_TRUE(IsBlack(img, 36, 258 - 121));
    EXPECT_FALSE(IsBlack(img, 36, 258 - 122));
    EXPECT_FALSE(IsBlack(img, 27, 200));

    // 65536 bins: every 256th bin, one per column.
    std::vector<unsigned int> wide(65536, 0);
    // The step is 65536 / 256 = 256, so bin 7680 lands in column 16 + 30 = 46.
    wide[256 * 30] = 100;
    // Bin 10241 lies just after bin 10240, the one column 56 shows. Its count equals the drawn
    // maximum of 100, so the scale is the same whether or not undrawn bins take part in it.
    wide[256 * 40 + 1] = 100;  // between two drawn bins: not shown
    wide[256 * 50] = 50;
    w.SetHistogram(&wide);
    img = Render(w);
    EXPECT_TRUE(IsBlack(img, 46, 258 - 243));
    EXPECT_FALSE(IsBlack(img, 56, 200));
    EXPECT_TRUE(IsBlack(img, 66, 258 - 121));

    // Logarithmic: a count of 1 draws a line of length 0, a count of 0
    // nothing above the base line either.
    std::vector<unsigned int> counts(256, 0);
    counts[5] = 1;
    // The largest logarithm fills the same 243 rows as the largest count does in the linear plot.
    counts[6] = 1000;
    w.SetHistogram(&counts);
    w.SetLogarithmic(true);
    img = Render(w);
    EXPECT_TRUE(IsBlack(img, 21, 258));
    EXPECT_FALSE(IsBlack(img, 21, 257));
    EXPECT_TRUE(IsBlack(img, 22, 258 - 243));
    // All counts 1 under the logarithm: only the base line.
    std::vector<unsigned int> ones(256, 1);
    // The logarithm is still on from above. The logarithm of 1 is 0, so the maximum to scale by is
    // 0 too, and the plot must stay empty instead of drawing bars from a division by it.
    w.SetHistogram(&ones);
    img = Render(w);
    EXPECT_FALSE(IsBlack(img, 100, 250));
    // Fewer than 256 bins: one bin per column from the left.
    std::vector<unsigned int> few = {0, 10, 0, 5};
    w.SetLogarithmic(false);
    w.SetHistogram(&few);
    img = Render(w);
    EXPECT_TRUE(IsBlack(img, 17, 258 - 243));
    EXPECT_TRUE(IsBlack(img, 19, 258 - 121));
    EXPECT_FALSE(IsBlack(img, 18, 250));
}

TEST(HistogramWidget, BoundsAreasAndBracket) {
    App();
    CHistogramWidget w(nullptr, "histogram");
    // A channel above 100 with the other two below 80 rules out white, black and grey, where the
    // channels are equal, so only the tinted areas are counted.
    auto reddish = [](QRgb c) { return qRed(c) > 100 && qGreen(c) < 80 && qBlue(c) < 80; };
    auto bluish = [](QRgb c) { return qBlue(c) > 100 && qRed(c) < 80 && qGreen(c) < 80; };
    // Counts matching pixels in columns x0 to x1, both included, over the 256 rows 3 to 258.
    auto count = [](const QImage& img, int x0, int x1, auto pred) {
        int n = 0;
        for (int x = x0; x <= x1; ++x)
            for (int y = 3; y <= 258; ++y) n += pred(img.pixel(x, y)) ? 1 : 0;
        return n;
    };
    // Defaults 0 and 255: no red area, a blue area one column wide at 271.
    QImage img = Render(w);
    EXPECT_EQ(count(img, 16, 270, reddish), 0);
    EXPECT_EQ(count(img, 16, 270, bluish), 0);
    EXPECT_GT(count(img, 271, 271, bluish), 200);
    w.SlotSetLowBounds(40);
    w.SlotSetHighBounds(200);
    EXPECT_EQ(w.LowBound(), 40);
    img = Render(w);
    // The red area covers the bins below the low bound: 40 bins, columns 16 to 55. The blue one
    // starts at the high bound itself, 16 + 200 = 216. The limits of 500 are far below the full
    // areas and leave room for other drawing on top.
    EXPECT_GT(count(img, 16, 55, reddish), 500);
    EXPECT_EQ(count(img, 56, 215, reddish) + count(img, 56, 215, bluish), 0);
    EXPECT_GT(count(img, 216, 271, bluish), 500);
    // The grey ramp under the plot and the bracket at M + bound.
    EXPECT_EQ(img.pixel(16 + 100, 258 + 20), qRgb(100, 100, 100));
    // M is 15 here, so the bracket for bound 40 stands in column 55, one left of that bin's own
    // column 56.
    EXPECT_EQ(QColor(img.pixel(15 + 40, 258 + 15)), QColor(Qt::gray));
    EXPECT_EQ(QColor(img.pixel(15 + 200, 258 + 35)), QColor(Qt::gray));
}

TEST(HistogramWidget, Screenshots) {
    App();
    CHistogramWidget w(nullptr, "histogram");
    // Two grey-value populations, as a threshold dialog shows them.
    std::vector<unsigned int> h(256);
    // Two bell curves, around 70 and 180, on a floor of 30. The floor keeps each count above zero,
    // so the logarithmic picture has a bar in every column.
    for (int i = 0; i < 256; ++i)
        h[size_t(i)] = static_cast<unsigned int>(20000 * std::exp(-0.5 * std::pow((i - 70) / 15.0, 2)) +
                                                 8000 * std::exp(-0.5 * std::pow((i - 180) / 25.0, 2)) + 30);
    w.SetHistogram(&h);
    w.SlotSetLowBounds(60);
    w.SlotSetHighBounds(200);
    w.show();
    QApplication::processEvents();
    Shot("histogram.png", w);
    w.SetLogarithmic(true);
    Shot("histogram_log.png", w);
}
