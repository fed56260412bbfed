// The three-view slice viewer and the navigator under Xvfb: layouts, slice
// navigation, read-out, view filters, settings file, and screenshots in each
// orientation.
#include <QtCore/QFile>
#include <QtGui/QKeyEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLCDNumber>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBox>
#include <QtWidgets/QToolButton>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "GlTestUtil.h"
#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "sectionkit/CChangeColorTableDialog.h"
#include "sectionkit/CChangeColorTableFilter.h"
#include "sectionkit/CDiscSliceIterator.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CNavigator3dWidget.h"
#include "sectionkit/CSliceIterator.h"
#include "sectionkit/CVodovOzeridWidget.h"
#include "telvtest/TestUtil.h"

namespace viewergltest {

using namespace SectionKit;

namespace {

// A test volume: a bright ball and a dark cube in a ramp, so that every
// orientation shows something to recognise.
std::unique_ptr<TELV::CImage> TestVolume(int nx, int ny, int nz, const TELV::IImage::CType& type = TELV::IMAGE_GREY_8) {
    // A depth of 1 gives a two-argument size, which makes the image two-dimensional, not a volume
    // of one slice. TwoDimensionalImageHidesTheVolumeControls depends on this to get an image for
    // which Is3d() is false.
    auto img = std::make_unique<TELV::CImage>(type, nz > 1 ? TELV::CSize(nx, ny, nz) : TELV::CSize(nx, ny));
    unsigned char* p = img->Buffer().Ptr();
    const unsigned bpp = type.BytesPerPixel();
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // The ball sits at 40% of the width and in the middle of height and depth, with a
                // radius of a quarter of the width. At 96 x 72 x 48 that is centre (38.4, 36, 24)
                // and radius 24, so it just fits the depth.
                const double dx = x - nx * 0.4, dy = y - ny * 0.5, dz = z - nz * 0.5;
                // The ramp starts at 40 and stays below 100. With nx = 8 the columns hold 40, 47,
                // 55, 62 and so on, the fraction being cut.
                unsigned v = static_cast<unsigned>(40 + 60.0 * x / nx);
                if (dx * dx + dy * dy + dz * dz < (nx * 0.25) * (nx * 0.25)) v = 230;
                // Written after the ball, so 10 wins where the two overlap. There is no test of z:
                // the dark block runs through the whole depth. Its 10 and the ball's 230 are the
                // extremes that ViewFiltersByPixelType expects as the window of a float volume.
                if (x > nx * 0.7 && y < ny * 0.3) v = 10;
                // x runs fastest, then y, then z. The cast widens z before the multiplication, so
                // the voxel index is computed in 64 bits.
                const std::uint64_t i = (static_cast<std::uint64_t>(z) * ny + y) * nx + x;
                if (bpp == 1) p[i] = static_cast<unsigned char>(v);
                if (bpp == 2) {
                    // 16-bit volumes hold only 0 to 19, small numbers like those of a label image.
                    // Ball and block both become 10 here (230 % 20 and 10 % 20), so they can't be
                    // told apart by value in this type.
                    const std::uint16_t s = static_cast<std::uint16_t>(v % 20);
                    std::memcpy(p + 2 * i, &s, 2);
                }
                // Two kinds of image have four bytes per pixel, so the size alone does not settle
                // the case: GREY_F gets floats, and other four-byte types get unsigned integers.
                if (bpp == 4 && type == TELV::IMAGE_GREY_F) {
                    const float f = static_cast<float>(v);
                    std::memcpy(p + 4 * i, &f, 4);
                } else if (bpp == 4) {
                    const std::uint32_t u = v;
                    std::memcpy(p + 4 * i, &u, 4);
                } else if (bpp == 8) {
                    // The real part is v and the imaginary part -v. The parts therefore lie in 10
                    // to 230 and -230 to -10, inside the ranges 0 to 250 and -250 to 0 that
                    // ViewFiltersByPixelType stores for them.
                    const float c[2] = {static_cast<float>(v), -static_cast<float>(v)};
                    std::memcpy(p + 8 * i, c, 8);
                }
            }
    return img;
}

void SetMinMax(TELV::CImage& img, const char* key, double lo, double hi) {
    // The range is stored as a vector of two numbers, the low end at index 0 and the high end at
    // index 1. The key chooses the tag: MINMAX, or MINMAXIMAG for the imaginary part.
    TELV::CValueVector v;
    v.SetEntry(0u, new TELV::CValueDouble(lo));
    v.SetEntry(1u, new TELV::CValueDouble(hi));
    TELV::CZarnHeaderTools::SetMetaInfo(img, key, v);
}

// Answers dialogs in place of a user while it lives, so that no modal box blocks the test, and
// notes each as "title|text" in the order of appearance. The tests index into boxes, so an
// additional dialog shifts the later entries. The handler holds this, so the guard has to stay
// where it was built.
struct StHookGuard {
    QStringList boxes;
    StHookGuard() {
        TELV::CDialogHook::SetHandler([this](QDialog& d) {
            // For a dialog that is no message box the cast gives null, and the entry is the title
            // followed by a bare "|".
            auto* box = qobject_cast<QMessageBox*>(&d);
            boxes << d.windowTitle() + "|" + (box ? box->text() : QString());
            return static_cast<int>(QMessageBox::Ok);
        });
    }
    // Both hooks are global, so they are cleared here even when a test leaves early through an
    // ASSERT. The chooser is one that the test itself installed; clearing it when there was none
    // is part of the normal path.
    ~StHookGuard() {
        TELV::CDialogHook::ClearHandler();
        TELV::CFileDialog::ClearChooser();
    }
};

// Redirects std::cout into a string while f runs. Only text written through the stream is caught,
// not output of printf. The old buffer goes back before the local stream is destroyed; otherwise
// cout would keep pointing to a buffer that no longer exists.
std::string CaptureStdout(const std::function<void()>& f) {
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    f();
    std::cout.rdbuf(old);
    return out.str();
}

}  // namespace

TEST(Navigator3d, HalfSizesPlanesAndSquareViewport) {
    SKGL_REQUIRE_DISPLAY();
    CNavigator3dWidget nav(nullptr, "nav");
    // Before any image is drawn the plane already has a defined position, the low face at -1.
    EXPECT_EQ(nav.PlaneX(), -1.0);
    nav.SetSpacing(1, 1, 1);
    // The longest extent gets half size 1 and the others their share of it: 100 x 50 x 10 voxels
    // at unit spacing give 1, 50/100 = 0.5 and 10/100 = 0.1.
    nav.DrawImage3d(TELV::CSize(100, 50, 10));
    EXPECT_DOUBLE_EQ(nav.HalfSizeX(), 1.0);
    EXPECT_DOUBLE_EQ(nav.HalfSizeY(), 0.5);
    EXPECT_DOUBLE_EQ(nav.HalfSizeZ(), 0.1);
    EXPECT_DOUBLE_EQ(nav.PlaneX(), -1.0);
    // The arguments come in the order y, x, z: 49 is the last of 50 rows, 99 the last of 100
    // columns, 9 the last of 10 slices. The last index puts a plane on the high face, +half size,
    // and index 0 on the low face, -half size.
    nav.ChangeSlice(49, 99, 9);
    EXPECT_DOUBLE_EQ(nav.PlaneX(), 1.0);
    EXPECT_DOUBLE_EQ(nav.PlaneY(), 0.5);
    EXPECT_NEAR(nav.PlaneZ(), 0.1, 1e-12);
    nav.ChangeSlice(0, 0, 0);
    EXPECT_DOUBLE_EQ(nav.PlaneY(), -0.5);
    // One slice on an axis: the plane stays on the low face instead of a division by zero.
    nav.DrawImage3d(TELV::CSize(100, 50, 1));
    nav.ChangeSlice(0, 0, 0);
    EXPECT_TRUE(std::isfinite(nav.PlaneZ()));

    // A spacing ratio so large that an axis's extent passes what an int
    // holds: that axis is the longest, the others shrink next to it.
    for (const double ratio : {1e11, 1e300}) {
        // With 16 slices the z extent is 1.6e12 or 1.6e301, far above INT_MAX (2147483647). The
        // expected half sizes 64 / INT_MAX and 48 / INT_MAX show that the long extent counts as
        // INT_MAX when the others are scaled against it.
        SCOPED_TRACE(ratio);
        nav.SetSpacing(1, 1, ratio);
        nav.DrawImage3d(TELV::CSize(64, 48, 16));
        EXPECT_DOUBLE_EQ(nav.HalfSizeZ(), 1.0);
        EXPECT_DOUBLE_EQ(nav.HalfSizeX(), 64.0 / INT_MAX);
        EXPECT_DOUBLE_EQ(nav.HalfSizeY(), 48.0 / INT_MAX);
        // The last slice on each axis again, in the order y, x, z. Here only the bounds are
        // checked: the planes must be finite and must not leave the box, however small its half
        // size has become.
        nav.ChangeSlice(47, 63, 15);
        EXPECT_TRUE(std::isfinite(nav.PlaneZ()) && std::abs(nav.PlaneZ()) <= 1.0) << nav.PlaneZ();
        EXPECT_TRUE(std::isfinite(nav.PlaneX()) && std::abs(nav.PlaneX()) <= nav.HalfSizeX()) << nav.PlaneX();
    }
    // The spacing persists from one DrawImage3d to the next, so it is put back to 1 before the
    // picture is taken; with the last ratio the box would be squashed to almost nothing in x and
    // y.
    nav.SetSpacing(1, 1, 1);

    nav.DrawImage3d(TELV::CSize(40, 30, 20));
    nav.ChangeSlice(10, 20, 5);
    // The size is deliberately not square. The shorter side, 200, sets the square that is drawn
    // into, which leaves a strip 100 pixels wide on the right to check.
    nav.resize(300, 200);
    skgl::ShowAndWait(nav);
    const QImage fb = nav.grabFramebuffer();
    fb.save(QString::fromStdString(skgl::ShotPath("navigator.png")));
    // Nothing is drawn right of the 200 x 200 square at the lower left.
    int outside = 0, inside = 0;
    for (int y = 0; y < fb.height(); ++y)
        for (int x = 0; x < fb.width(); ++x) {
            // The mask drops the alpha byte, so an opaque black background pixel counts as unlit.
            const bool lit = (fb.pixel(x, y) & 0xFFFFFF) != 0;
            (x >= 200 ? outside : inside) += lit;
        }
    EXPECT_EQ(outside, 0);
    // Without this check a wholly black frame would pass, since it has nothing lit outside the
    // square either.
    EXPECT_GT(inside, 500);
}

TEST(SliceViewer, TextsTooltipsAndStartState) {
    SKGL_REQUIRE_DISPLAY();
    CVodovOzeridWidget v(nullptr, "viewer");
    EXPECT_EQ(v.minimumSize(), QSize(400, 400));
    EXPECT_EQ(v.GetToolBar()->objectName(), "ToolBar");
    // The order is that of ViewButton: 0 is XY, 1 is YZ, 2 is XZ, 3 the navigator and 4 all four
    // views. Note that the key for index 4 is CTRL+0, and that the others are their index plus
    // one.
    const char* tips[5] = {"Maximizes the upper-left <b>XY plane</b> display widget (CTRL+1)",
                           "Maximizes the lower-left <b>YZ plane</b> display widget (CTRL+2)",
                           "Maximizes the upper-right <b>XZ plane</b> display widget (CTRL+3)",
                           "Maximizes the <b>navigator-help</b> display widget (CTRL+4)",
                           "Show all four display widgets (CTRL+0)"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v.ViewButton(i)->toolTip(), tips[i]);
    EXPECT_TRUE(v.ViewButton(4)->isChecked());
    QStringList all;
    // findChildren searches the whole tree below the tool bar. The texts are gathered first and
    // then looked up, so the test does not depend on the order or nesting of the controls.
    for (QWidget* w : v.GetToolBar()->findChildren<QWidget*>())
        if (!w->toolTip().isEmpty()) all << w->toolTip();
    for (const char* t : {"Jump 10 slices <b>back</b> (PAGE_DOWN)",
                          "Show <b>previous</b> slice (CURSOR_DOWN or MOUSEWHEEL_DOWN)", "Current slice",
                          "Change current slice", "Show <b>next</b> slice (CURSOR_UP or MOUSEWHEEL_UP)",
                          "Jump 10 slices <b>forward</b> (PAGE_UP)",
                          "Zoom out by 10% (CTRL+MINUS or CTRL+MOUSEWHEEL_DOWN)", "Change zooming factor.",
                          "Zoom in by 10% (CTRL+PLUS or CTRL+MOUSEWHEEL_UP)", "Set zoom to 100% (COMMA)",
                          "Zoom to fit the current slice (DOT)", "Disable slider auto update."})
        EXPECT_TRUE(all.contains(t)) << t;
    QToolBox* box = v.GetControlBox();
    ASSERT_EQ(box->count(), 4);
    EXPECT_EQ(box->itemText(0), "Info");
    EXPECT_EQ(box->itemText(1), "Settings");
    EXPECT_EQ(box->itemText(2), "Slice Show");
    EXPECT_EQ(box->itemText(3), "View Filter");
    EXPECT_EQ(v.ZoomBox()->value(), 100);
    EXPECT_EQ(v.ZoomBox()->suffix(), "%");
    // No image has been drawn yet, so there is no slice to move to and the slider's range is
    // empty. The XY drawer is the active one from the start.
    EXPECT_EQ(v.SliceSlider()->maximum(), 0);
    EXPECT_EQ(v.GetActiveWidget(), v.GetSliceWidgetXY());
    QStringList colours;
    for (QAbstractButton* b : v.ColorViewButtons()->buttons()) colours << b->text();
    EXPECT_EQ(colours.size(), 10);
    // The number passed to button() is the button's id in the group, not its place in a layout.
    // The other tests click and compare the same ids.
    EXPECT_EQ(v.ColorViewButtons()->button(3)->text(), "125 Colors (for label images)");
    EXPECT_EQ(v.FourierViewButtons()->button(1)->objectName(), "Show imaginary part");
    QStringList buttons;
    for (QPushButton* b : box->findChildren<QPushButton*>()) buttons << b->text();
    for (const char* t : {"Reset window", "Set BG Color", "Draw scale", "Save current slice view", "Start",
                          "Create Movie", "Switch to materialographical view"})
        EXPECT_TRUE(buttons.contains(t)) << t;
}

TEST(SliceViewer, LabelCountChoosesTheColourView) {
    SKGL_REQUIRE_DISPLAY();
    // The cases sit on both sides of the limit: 12 labels still get palette 1, 13 get palette 2.
    // The button id differs from the filter type: ids 2 and 3 go with types 1 and 2.
    struct {
        int labels;  // -1: none
        int palette;
        int checked;
    } cases[] = {{13, 2, 3}, {12, 1, 2}, {-1, -1, 0}};
    for (const auto& c : cases) {
        auto img = TestVolume(12, 10, 6, TELV::IMAGE_GREY_16);
        if (c.labels >= 0) TELV::CZarnHeaderTools::SetNumberOfLabels(*img, static_cast<std::uint64_t>(c.labels));
        CVodovOzeridWidget v(nullptr, "viewer");
        v.DrawImage(img.get());
        // dynamic_cast of a null pointer gives null, so f is null both when there is no filter and
        // when the filter is of another kind. The branch for no labels therefore looks for the
        // grey window separately.
        auto* f = dynamic_cast<CChangeColorTableFilter*>(v.DisplayFilter());
        if (c.palette < 0) {
            // No colour table: the grey window of its values (0 to 19,
            // which plain grey would show black).
            EXPECT_EQ(f, nullptr);
            EXPECT_NE(dynamic_cast<CGreyLevelsFilter*>(v.DisplayFilter()), nullptr);
            EXPECT_TRUE(v.InfoValue("No. of Labels: ")->isHidden());
        } else {
            ASSERT_NE(f, nullptr) << c.labels;
            EXPECT_EQ(f->GetFilterType(), c.palette);
            EXPECT_EQ(v.InfoValue("No. of Labels: ")->text(), QString::number(c.labels));
            EXPECT_FALSE(v.InfoValue("No. of Labels: ")->isHidden());
            // This compares addresses, not settings: the drawer works with the very filter object
            // that the viewer reports.
            EXPECT_EQ(v.GetSliceWidgetYZ()->GetFilterOperation(), v.DisplayFilter());
        }
        EXPECT_EQ(v.ColorViewButtons()->checkedId(), c.checked) << c.labels;
        EXPECT_FALSE(v.ColorViewGroup()->isHidden());
    }
}

// 16- or 32-bit data of a 12-bit detector opens in the 12-bit grey scale; a
// colour view the user picks stays when the image is drawn again, and the
// next image is judged anew. Other data that plain grey would show as good
// as black (within 8 bits, a few thousand, most entries small in a wide
// range) opens in the window of its values or, when that window would too,
// in grey by rank; data that fills its width shows plain.
TEST(SliceViewer, TwelveBitDataOpensInTheTwelveBitGreyScaleAndTheUsersChoiceStays) {
    SKGL_REQUIRE_DISPLAY();
    // Builds 720 voxels whose smallest value is low and whose largest is high, in 16 or 32 bits.
    // Steps of 37, taken modulo the span, spread the values over a small range.
    const auto volume = [](std::uint32_t low, std::uint32_t high, bool wide = false) {
        auto img = std::make_unique<TELV::CImage>(wide ? TELV::IMAGE_GREY_32 : TELV::IMAGE_GREY_16,
                                                  TELV::CSize(12, 10, 6));
        unsigned char* p = img->Buffer().Ptr();
        const auto put = [&](std::size_t i, std::uint32_t v) {
            if (wide) {
                std::memcpy(p + 4 * i, &v, 4);
            } else {
                const auto s = static_cast<std::uint16_t>(v);
                std::memcpy(p + 2 * i, &s, 2);
            }
        };
        // The product reaches at most 719 * 37 = 26603. For a larger span the modulo never takes
        // effect: with 0 to 4000000000 the voxels lie between 0 and 26603 but for the single
        // maximum set below, which is what makes that case open by rank.
        for (std::size_t i = 0; i < 12 * 10 * 6; ++i) put(i, static_cast<std::uint32_t>(low + (i * 37) % (high - low + 1)));
        // These two voxels make the extremes exact, whatever the steps hit. For 0 to 65535 the
        // steps alone would stop at 26603, and the image would not fill its width.
        put(7, low), put(8, high);
        return img;
    };
    enum Shown { PLAIN, TWELVE_BITS, WINDOW, RANK };
    // The cases pin both ends of the 12-bit rule. A maximum of 4095 still counts as 12-bit and
    // 4096 gets a window; at the lower end 255 fits 8 bits and gets a window, while 256 already
    // opens in the 12-bit scale. The same limits hold for 16 and 32 bits.
    struct {
        std::uint32_t low, high;
        bool wide;    // 32 bits
        int checked;  // "Color View..." id: 0 "Gray Scale", 1 "12 Bit Gray Scale"
        Shown shown;
    } cases[] = {{1000, 4095, false, 1, TWELVE_BITS}, {0, 300, false, 1, TWELVE_BITS}, {1000, 4096, false, 0, WINDOW},
                 {0, 255, false, 0, WINDOW},          {0, 65535, false, 0, PLAIN},     {1000, 4095, true, 1, TWELVE_BITS},
                 {0, 256, true, 1, TWELVE_BITS},      {1000, 4096, true, 0, WINDOW},   {0, 255, true, 0, WINDOW},
                 {0, 4000000000u, true, 0, RANK}};
    for (const auto& c : cases) {
        SCOPED_TRACE((c.wide ? "32 bits " : "16 bits ") + std::to_string(c.low) + ".." + std::to_string(c.high));
        CVodovOzeridWidget v(nullptr, "viewer");
        auto img = volume(c.low, c.high, c.wide);
        v.DrawImage(img.get());
        EXPECT_EQ(v.ColorViewButtons()->checkedId(), c.checked) << c.low << ".." << c.high;
        auto* f = dynamic_cast<CChangeColorTableFilter*>(v.DisplayFilter());
        if (c.checked == 1) {
            ASSERT_NE(f, nullptr);
            // Button id 1 goes with filter type 9, so the id can't be computed from the type or
            // the reverse.
            EXPECT_EQ(f->GetFilterType(), 9);
            // The 12-bit scale of the image's own width: 4095 is the brightest grey.
            std::vector<unsigned char> slice(c.wide ? 4 : 2, 0);
            const std::uint32_t top = 4095;
            // Copies as many bytes as the pixel has. On a little-endian machine the first two
            // bytes of the 32-bit 4095 are the 16-bit 4095, so one source value serves both
            // widths.
            std::memcpy(slice.data(), &top, slice.size());
            f->ApplyFilter(slice, static_cast<unsigned short>(c.wide ? 4 : 2));
            // The table turns one grey value into three channels of the same width as the input,
            // so the slice grows in place from 2 to 6 bytes or from 4 to 12.
            ASSERT_EQ(slice.size(), c.wide ? 12u : 6u);
            if (c.wide) {
                std::uint32_t red;
                std::memcpy(&red, slice.data(), 4);
                EXPECT_EQ(red, 4294967295u);
            } else {
                std::uint16_t red;
                std::memcpy(&red, slice.data(), 2);
                // In 16 bits the brightest grey is 4095 * 16 = 65520, slightly short of 65535,
                // whereas the 32-bit table reaches the full 4294967295.
                EXPECT_EQ(red, 65520u);
            }
        } else if (c.shown == PLAIN) {
            // Shown plain means that no filter is installed at all, unlike the plain grey a user
            // picks, which is a colour table of type 0.
            EXPECT_EQ(v.DisplayFilter(), nullptr);
        } else {
            auto* levels = dynamic_cast<CGreyLevelsFilter*>(v.DisplayFilter());
            ASSERT_NE(levels, nullptr);
            EXPECT_FALSE(levels->FloatInput());
            EXPECT_EQ(levels->Low(), c.low);
            EXPECT_EQ(levels->High(), c.high);
            EXPECT_EQ(v.GetSliceWidgetXY()->GetFilterOperation(), levels);
            // The smallest value black, the largest white, in the image's own
            // width; a window's middle is the middle grey.
            const unsigned width = c.wide ? 4 : 2;
            const std::uint32_t top = c.wide ? 4294967295u : 65535u;
            // The third value is the middle of the range, for example 1000 + 3096 / 2 = 2548 for
            // 1000 to 4096. Adding half the difference to low keeps the sum within 32 bits.
            const std::uint32_t values[] = {c.low, c.high, c.low + (c.high - c.low) / 2};
            std::vector<unsigned char> slice(3 * width, 0);
            for (int i = 0; i < 3; ++i) std::memcpy(slice.data() + i * width, &values[i], width);
            levels->ApplyFilter(slice, static_cast<unsigned short>(width));
            ASSERT_EQ(slice.size(), 3u * width);
            std::uint32_t shown[3] = {0, 0, 0};
            // The array starts at zero because a 16-bit result fills only the two low bytes of
            // each element on a little-endian machine.
            for (int i = 0; i < 3; ++i) std::memcpy(&shown[i], slice.data() + i * width, width);
            EXPECT_EQ(shown[0], 0u);
            EXPECT_EQ(shown[1], top);
            if (c.shown == WINDOW) {
                // top / 255 is one step of 8-bit grey in the wider type: 257 for 16 bits and
                // 16843009 for 32. The division brings the result back to 0 to 255, where the
                // middle is 127, give or take one for rounding.
                EXPECT_NEAR(shown[2] / (top / 255), 127, 1);
            }
            if (c.shown == RANK) {
                // The middle, 2000000000, lies far above the ordinary entries, which end at 26603,
                // yet below the maximum. By rank it gets 254, the last grey before white, where a
                // linear window would give 127.
                EXPECT_EQ(shown[2], top / 255 * 254) << "above every value but the largest";
            }
        }
    }
    CVodovOzeridWidget v(nullptr, "viewer");
    auto img = volume(1000, 4095);
    v.DrawImage(img.get());
    // click() acts like the user's own choice, and that is what the next DrawImage of the same
    // image has to respect. Id 0 replaces the 12-bit scale chosen on opening.
    v.ColorViewButtons()->button(0)->click();  // the user wants plain grey
    v.DrawImage(img.get());                     // drawn again (an update of the document)
    EXPECT_EQ(v.ColorViewButtons()->checkedId(), 0);
    auto* plain = dynamic_cast<CChangeColorTableFilter*>(v.DisplayFilter());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetFilterType(), 0);
    // img is still alive, so this is a distinct image object and not the first one drawn again.
    // Its maximum of 4000 is within 12 bits, so the scale with id 1 returns although the user last
    // chose plain grey.
    auto other = volume(1000, 4000);
    v.DrawImage(other.get());
    EXPECT_EQ(v.ColorViewButtons()->checkedId(), 1);
}

TEST(SliceViewer, ViewFiltersByPixelType) {
    SKGL_REQUIRE_DISPLAY();
    StHookGuard hook;
    // Float without MINMAX: the window of its own values (10 to 230), no
    // warning.
    auto f = TestVolume(8, 8, 4, TELV::IMAGE_GREY_F);
    CVodovOzeridWidget v(nullptr, "viewer");
    // The warnings go to std::cout and not to a dialog, so they are caught here and not by the
    // hook.
    std::string out = CaptureStdout([&] { v.DrawImage(f.get()); });
    EXPECT_EQ(out, "");
    auto* own = dynamic_cast<CFloatImageFilter*>(v.DisplayFilter());
    ASSERT_NE(own, nullptr);
    // The smallest value is the dark block's 10 and the largest the ball's 230, so the range is
    // 230 - 10 = 220. GetRange is the width of the window, not its upper end.
    EXPECT_FLOAT_EQ(own->GetMinimum(), 10.0f);
    EXPECT_FLOAT_EQ(own->GetRange(), 220.0f);
    EXPECT_EQ(v.GetSliceWidgetXY()->GetFilterOperation(), own);
    EXPECT_EQ(v.ViewFilterLabel()->text(), "Showing a downscaled float image!");
    EXPECT_TRUE(v.ColorViewGroup()->isHidden());
    // The stored range only takes effect when the image is drawn again. It then goes before the
    // image's own values: 250 - 10 = 240 instead of 220.
    SetMinMax(*f, "MINMAX", 10, 250);
    v.DrawImage(f.get());
    auto* ff = dynamic_cast<CFloatImageFilter*>(v.DisplayFilter());
    ASSERT_NE(ff, nullptr);
    EXPECT_FLOAT_EQ(ff->GetMinimum(), 10.0f);
    EXPECT_FLOAT_EQ(ff->GetRange(), 240.0f);
    // The colour view refuses a float image.
    QMetaObject::invokeMethod(&v, "SlotChangedColorView", Q_ARG(int, 7));
    // value() returns an empty string when no box came, so a missing box fails this comparison
    // instead of reading past the end of the list.
    EXPECT_EQ(hook.boxes.value(0), "Error...|Can't change the color view for this image type.");
    // The slots are called by name. A misspelt name would only make invokeMethod return false; the
    // check of the box that follows is what would reveal it.
    QMetaObject::invokeMethod(&v, "SlotChangedFourierView", Q_ARG(int, 1));
    EXPECT_EQ(hook.boxes.value(1), "Error...|These visualization options are for complex images, only.");
    QMetaObject::invokeMethod(&v, "SlotChangeColorTableBtn");
    EXPECT_EQ(hook.boxes.value(2), "Error...|You can't change the color table for this image type");

    // Boolean: binarization with inversion; the materialographical toggle.
    auto b = TestVolume(8, 8, 4, TELV::IMAGE_BOOL);
    v.DrawImage(b.get());
    auto* bin = dynamic_cast<CBinarizationFilter*>(v.DisplayFilter());
    ASSERT_NE(bin, nullptr);
    EXPECT_TRUE(bin->IsInverse());
    EXPECT_EQ(bin->GetLowBounds(), 0.0);
    EXPECT_EQ(bin->GetHighBounds(), 1.0);
    EXPECT_FALSE(v.MaterialButton()->isHidden());
    EXPECT_TRUE(v.ViewFilterLabel()->text().startsWith("\nTomographical View:"));
    // The button changes the installed filter in place: bin is the same pointer before and after,
    // and only its inversion flips. The button is then switched back, because the later checks
    // expect bin to be inverse.
    v.MaterialButton()->setChecked(true);
    EXPECT_FALSE(bin->IsInverse());
    EXPECT_EQ(v.MaterialButton()->text(), "Switch to tomographical view");
    EXPECT_TRUE(v.ViewFilterLabel()->text().contains("0's are white and background."));
    v.MaterialButton()->setChecked(false);
    EXPECT_TRUE(bin->IsInverse());

    // Later a grey image: the button stays, and toggling it with a colour
    // table (or no filter) changes nothing but its text.
    auto g = TestVolume(8, 8, 4, TELV::IMAGE_GREY_32);
    // Values that fill the 32 bits, shown plain (without a filter).
    auto* wide = reinterpret_cast<std::uint32_t*>(g->Buffer().Ptr());
    // The volume's values are below 256, so shifting by 24 bits loses none of them: 10 becomes
    // 167772160 and 230 becomes 3858759680, close enough to the 32-bit maximum to be shown without
    // a filter.
    for (std::size_t i = 0; i < 8 * 8 * 4; ++i) wide[i] <<= 24;
    v.DrawImage(g.get());
    EXPECT_FALSE(v.MaterialButton()->isHidden());
    // The binarization filter stays the viewer's, unused by the drawers.
    EXPECT_EQ(v.DisplayFilter(), bin);
    // DisplayFilter() alone does not tell what is on the screen: it can still return the filter of
    // an earlier image. Whether a drawer applies one is answered by IsFilterActive().
    EXPECT_FALSE(v.GetSliceWidgetXY()->IsFilterActive());
    v.MaterialButton()->setChecked(true);
    EXPECT_FALSE(v.GetSliceWidgetXY()->IsFilterActive());
    EXPECT_TRUE(bin->IsInverse());
    // The click installs a colour table in place of the binarization filter, so bin is not touched
    // from here on. Button id 7 goes with filter type 6.
    v.ColorViewButtons()->button(7)->click();  // "Red Scale"
    auto* red = dynamic_cast<CChangeColorTableFilter*>(v.DisplayFilter());
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->GetFilterType(), 6);
    EXPECT_EQ(v.ColorViewSelection(), 7);
    v.MaterialButton()->setChecked(false);
    EXPECT_EQ(v.DisplayFilter(), red);

    // Complex: the Fourier group; it opens on the magnitude on a log scale
    // (its button checked), the imaginary part gives display mode 1 and
    // the magnitude's button mode 2 again.
    auto c = TestVolume(8, 8, 4, TELV::IMAGE_COMPLEX_F);
    // A complex image needs two stored ranges, and they are asked for one after the other: first
    // MINMAX is reported missing and, once that is set, MINMAXIMAG. Only with both present does
    // the image get its filter.
    out = CaptureStdout([&] { v.DrawImage(c.get()); });
    EXPECT_EQ(out, "WARNING: Displaying of COMPLEX_F images without METAINFO/MINMAX tag not yet implemented.\n");
    SetMinMax(*c, "MINMAX", 0, 250);
    out = CaptureStdout([&] { v.DrawImage(c.get()); });
    EXPECT_EQ(out, "WARNING: Displaying of COMPLEX_F images without METAINFO/MINMAXIMAG tag not yet implemented.\n");
    SetMinMax(*c, "MINMAXIMAG", -250, 0);
    v.DrawImage(c.get());
    EXPECT_FALSE(v.FourierViewGroup()->isHidden());
    EXPECT_EQ(v.ViewFilterLabel()->text(), "Showing part of a downscaled complex image!");
    auto* opened = dynamic_cast<CComplexFImageFilter*>(v.DisplayFilter());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetMode(), CComplexFImageFilter::eLogMagnitude);
    EXPECT_EQ(v.FourierViewButtons()->checkedId(), 2);
    EXPECT_EQ(v.FourierViewButtons()->checkedButton()->objectName(), "Show magnitude");
    v.FourierViewButtons()->button(1)->click();
    auto* cf = dynamic_cast<CComplexFImageFilter*>(v.DisplayFilter());
    ASSERT_NE(cf, nullptr);
    EXPECT_EQ(cf->GetMode(), CComplexFImageFilter::eImaginaryPart);
    v.FourierViewButtons()->button(2)->click();
    // The filter is fetched again after the click instead of reusing the earlier pointer, so the
    // test does not assume that the viewer keeps the same filter object when the mode changes.
    cf = dynamic_cast<CComplexFImageFilter*>(v.DisplayFilter());
    ASSERT_NE(cf, nullptr);
    EXPECT_EQ(cf->GetMode(), CComplexFImageFilter::eLogMagnitude);

    // Static use from outside.
    std::unique_ptr<CFilterOperation> none(CVodovOzeridWidget::CreateViewFilterWrtImageType(*TestVolume(4, 4, 2)));
    // The static function returns a raw pointer that the caller owns, hence the unique_ptr.
    // TestVolume makes GREY_8 by default, and such an image needs no filter, so null is a normal
    // result.
    EXPECT_EQ(none, nullptr);
}

// A float image is shown as its finite values call for: the window of its
// stored range, or from its smallest to its largest value; grey by rank when
// that window would show half the image within its darkest or brightest
// sixteenth (a feature table: a few large entries, most of them small);
// without any finite value or range no filter, and the warning line.
TEST(SliceViewer, FloatImagesOpenAsTheirValuesCallFor) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    enum Kind { WINDOW, RANK, NONE };
    // The greys follow from the numbers. In a window, 2 within 1 to 6 gives 255 * 1 / 5 = 51; in
    // the stored range 0 to 10, 1 gives 25.5, cut to 25. By rank the largest value gets 255 and
    // the others 254 * k / 5, with k the number of smaller values: 88.5 has four below it, so 203.
    struct {
        const char* name;
        // Exactly six values are needed in each case, because the test copies six floats from here
        // into the image.
        std::vector<float> values;  // 3 x 2 pixels
        Kind kind;
        float low, range;                // of the window
        // An empty list means that the greys are not compared, only the kind of filter and its
        // window.
        std::vector<int> greys;          // the pixels as shown
        // Left out, the list stays empty and no range is stored in the image; otherwise it holds
        // the low and the high end.
        std::vector<double> stored = {};  // "MINMAX"
    } cases[] = {
        {"spread values", {1, 2, 3, 4, 5, 6}, WINDOW, 1.0f, 5.0f, {0, 51, 102, 153, 204, 255}},
        {"non-finite values left out", {nan, 0.5f, inf, -inf, 0.25f, 0.375f}, WINDOW, 0.25f, 0.25f, {}},
        {"one value", {7, 7, 7, 7, 7, 7}, WINDOW, 7.0f, 0.0f, {}},
        {"feature table", {1520.0f, 0.004f, -3.0f, 88.5f, 0.0f, 2.0f}, RANK, 0, 0, {255, 101, 0, 203, 50, 152}},
        {"mostly the largest", {-900.0f, 9.0f, 9.5f, 10.0f, 10.0f, 9.75f}, RANK, 0, 0, {0, 50, 101, 255, 255, 152}},
        {"no finite value", {nan, inf, nan, -inf, nan, nan}, NONE, 0, 0, {}},
        // A stored range decides the window, unless that window shows the
        // image as good as black (a feature image: 0 to its largest entry).
        {"a stored range", {1, 2, 3, 4, 5, 6}, WINDOW, 0.0f, 10.0f, {25, 51, 76, 102, 127, 153}, {0.0, 10.0}},
        {"a feature table with its range", {1520.0f, 0.004f, -3.0f, 88.5f, 0.0f, 2.0f}, RANK, 0, 0,
         {255, 101, 0, 203, 50, 152}, {0.0, 1520.0}},
        {"no finite value, a stored range", {nan, inf, nan, -inf, nan, nan}, WINDOW, -1.0f, 2.0f, {}, {-1.0, 1.0}},
        // A stored range with an infinity or NaN at an end is not taken: the
        // window of the finite values.
        {"stored [-inf, inf]", {nan, 0.5f, inf, -inf, 0.25f, 0.375f}, WINDOW, 0.25f, 0.25f, {}, {-inf, inf}},
        {"stored [0, inf]", {nan, 0.5f, inf, -inf, 0.25f, 0.375f}, WINDOW, 0.25f, 0.25f, {}, {0.0, inf}},
        {"stored [nan, 1]", {nan, 0.5f, inf, -inf, 0.25f, 0.375f}, WINDOW, 0.25f, 0.25f, {}, {nan, 1.0}},
        {"its own range stored", {nan, 0.5f, inf, -inf, 0.25f, 0.375f}, WINDOW, 0.25f, 0.25f, {}, {0.25, 0.5}},
        {"no finite value, stored [-inf, inf]", {nan, inf, nan, -inf, nan, nan}, NONE, 0, 0, {}, {-inf, inf}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TELV::CImage image(TELV::IMAGE_GREY_F, TELV::CSize(3, 2));
        std::memcpy(image.Buffer().Ptr(), c.values.data(), 6 * sizeof(float));
        if (!c.stored.empty()) SetMinMax(image, "MINMAX", c.stored[0], c.stored[1]);
        std::unique_ptr<CFilterOperation> filter;
        const std::string out =
            CaptureStdout([&] { filter.reset(CVodovOzeridWidget::CreateViewFilterWrtImageType(image)); });
        // One filter is tested for both kinds, so at most one of the two pointers is set. For NONE
        // both have to be null.
        auto* window = dynamic_cast<CFloatImageFilter*>(filter.get());
        auto* rank = dynamic_cast<CGreyLevelsFilter*>(filter.get());
        EXPECT_EQ(window != nullptr, c.kind == WINDOW);
        EXPECT_EQ(rank != nullptr, c.kind == RANK);
        if (window) {
            EXPECT_FLOAT_EQ(window->GetMinimum(), c.low);
            EXPECT_FLOAT_EQ(window->GetRange(), c.range);
        }
        EXPECT_EQ(out, c.kind == NONE ? "WARNING: Displaying of GREY_F images without METAINFO/MINMAX tag not yet implemented.\n"
                                      : "");
        if (!c.greys.empty() && filter) {
            std::vector<unsigned char> slice(6 * sizeof(float));
            std::memcpy(slice.data(), c.values.data(), slice.size());
            // The 4 is the number of bytes per input pixel. The filter shrinks the slice in place
            // from 24 bytes to 6, one grey byte per pixel, whereas 16- and 32-bit input keeps its
            // width.
            filter->ApplyFilter(slice, 4);
            EXPECT_EQ(std::vector<int>(slice.begin(), slice.end()), c.greys);
            EXPECT_EQ(filter->GlPixelFormat(), 0x1909);  // one grey byte per pixel
        }
    }
    // Beyond the image's own values: NaN and below black, above white.
    CGreyLevelsFilter rank(-1.0, 1.0, {-0.5, 0.0, 0.5}, true);
    const float beyond[] = {nan, -inf, -2.0f, inf, 2.0f, 0.25f};
    std::vector<unsigned char> slice(sizeof beyond);
    std::memcpy(slice.data(), beyond, sizeof beyond);
    // The values go through a clone, so the test also shows that low, high, the thresholds and the
    // float flag are carried over. 0.25 lies above two of the three thresholds, -0.5 and 0, and
    // gets grey 2.
    std::unique_ptr<CFilterOperation> copy(rank.Clone());
    copy->ApplyFilter(slice, 4);
    EXPECT_EQ(std::vector<int>(slice.begin(), slice.end()), (std::vector<int>{0, 0, 0, 255, 255, 2}));
}

TEST(SliceViewer, NavigationLayoutsAndReadOut) {
    SKGL_REQUIRE_DISPLAY();
    auto img = TestVolume(1000, 20, 5);
    CVodovOzeridWidget v(nullptr, "viewer");
    v.resize(900, 700);
    v.DrawImage(img.get());
    // The display has room for the four digits of the longest axis, 1000, although the active XY
    // view has only five slices.
    EXPECT_EQ(v.SliceDisplay()->digitCount(), 4);
    EXPECT_EQ(v.SliceSlider()->maximum(), 4);  // XY: five slices
    EXPECT_EQ(v.InfoValue("Slice position Z: ")->text(), "0 / 4");
    EXPECT_EQ(v.InfoValue("Slice position X: ")->text(), "0 / 999");

    // The YZ view (x slices): ten back from 5 does nothing, from 10 goes to 0.
    v.ViewButton(1)->setChecked(true);
    EXPECT_EQ(v.GetActiveWidget(), v.GetSliceWidgetYZ());
    EXPECT_TRUE(v.ViewFrame(2)->isHidden());
    EXPECT_EQ(v.SliceSlider()->maximum(), 999);
    QMetaObject::invokeMethod(&v, "SlotSliceChanged", Q_ARG(int, 5));
    QMetaObject::invokeMethod(&v, "SlotPPrevSlice");
    EXPECT_EQ(v.GetSliceWidgetYZ()->Slice(), 5u);
    QMetaObject::invokeMethod(&v, "SlotSliceChanged", Q_ARG(int, 10));
    QMetaObject::invokeMethod(&v, "SlotPPrevSlice");
    EXPECT_EQ(v.GetSliceWidgetYZ()->Slice(), 0u);
    // The last valid index is 999. An index past the end is ignored and not clamped, so the drawer
    // stays on slice 0.
    QMetaObject::invokeMethod(&v, "SlotSliceChanged", Q_ARG(int, 1000));
    EXPECT_EQ(v.GetSliceWidgetYZ()->Slice(), 0u);
    QMetaObject::invokeMethod(&v, "SlotSliceChanged", Q_ARG(int, 7));
    EXPECT_EQ(v.InfoValue("Slice position X: ")->text(), "7 / 999");
    // The other drawers' help lines follow: XY's vertical line at the YZ position.
    EXPECT_EQ(v.GetSliceWidgetXY()->HelpLineYIndex(), 7u);

    // Read-out in the YZ view: X = slice, Y = row, Z = column.
    StVoxelValue value;
    // kind says how the raw bytes of value are to be read: with 2 they are shown as one unsigned
    // 32-bit number, with 0 as two floats written "real:imaginary".
    value.kind = 2;
    const std::uint32_t u = 77;
    std::memcpy(value.value, &u, 4);
    // The first argument is the column and the second the row, both with fractions that are cut:
    // 3.7 becomes Z = 3 and 12.2 becomes Y = 12. X does not come from the mouse but from the
    // current slice, 7.
    v.SlotMousePosChange(3.7f, 12.2f, value);
    EXPECT_EQ(v.InfoValue("\tX: ")->text(), "7");
    EXPECT_EQ(v.InfoValue("\tY: ")->text(), "12");
    EXPECT_EQ(v.InfoValue("\tZ: ")->text(), "3");
    EXPECT_EQ(v.InfoValue("Grayvalue: ")->text(), "77");
    value.kind = 0;
    const float c[2] = {1.5f, -2.25f};
    std::memcpy(value.value, c, 8);
    v.SlotMousePosChange(1, 1, value);
    EXPECT_EQ(v.InfoValue("Grayvalue: ")->text(), "1.5:-2.25");
    // A negative position stands for a mouse outside the image and resets the read-out to question
    // marks.
    v.SlotMousePosChange(-1, -1, StVoxelValue());
    for (const char* k : {"\tX: ", "\tY: ", "\tZ: ", "Grayvalue: "}) EXPECT_EQ(v.InfoValue(k)->text(), "???");

    // Zoom box drives the active drawer; Control+0 brings all four views back.
    v.ZoomBox()->setValue(250);
    EXPECT_FLOAT_EQ(v.GetSliceWidgetYZ()->ZoomX(), 2.5f);
    QKeyEvent ctrl0(QEvent::KeyPress, Qt::Key_0, Qt::ControlModifier);
    // The event goes straight to the viewer and is handled before sendEvent returns, so this works
    // without showing the window or giving it the focus.
    QCoreApplication::sendEvent(&v, &ctrl0);
    EXPECT_TRUE(v.ViewButton(4)->isChecked());
    EXPECT_FALSE(v.ViewFrame(2)->isHidden());
    EXPECT_EQ(v.GetActiveWidget(), v.GetSliceWidgetXY());
}

TEST(SliceViewer, TwoDimensionalImageHidesTheVolumeControls) {
    SKGL_REQUIRE_DISPLAY();
    auto img = TestVolume(60, 40, 1);
    CVodovOzeridWidget v(nullptr, "viewer");
    v.DrawImage(img.get());
    EXPECT_FALSE(v.Is3d());
    // isHidden() tells whether a widget was explicitly hidden. It works here although the viewer
    // is never shown, where isVisible() would be false for everything.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(v.ViewButton(i)->isHidden());
    EXPECT_TRUE(v.SliceSlider()->parentWidget()->isHidden());
    EXPECT_TRUE(v.AutoUpdateButton()->isHidden());
    for (const char* k : {"Slice position X: ", "Slice position Y: ", "Slice position Z: ", "\tZ: "}) {
        EXPECT_TRUE(v.InfoCaption(k)->isHidden()) << k;
        EXPECT_TRUE(v.InfoValue(k)->isHidden()) << k;
    }
    EXPECT_FALSE(v.InfoValue("\tX: ")->isHidden());
    EXPECT_FALSE(v.SliceShowGroup()->isEnabled());
    EXPECT_TRUE(v.ViewFrame(1)->isHidden());
    EXPECT_TRUE(v.ViewFrame(3)->isHidden());
    // The shortcuts have to respect a flat image as well: CTRL+3 would maximize the XZ view, whose
    // button is hidden and which has nothing to show.
    QKeyEvent ctrl3(QEvent::KeyPress, Qt::Key_3, Qt::ControlModifier);
    QCoreApplication::sendEvent(&v, &ctrl3);
    EXPECT_FALSE(v.ViewButton(2)->isChecked());
    EXPECT_TRUE(v.ViewFrame(2)->isHidden());
}

TEST(SliceViewer, SettingsMapAndFileRoundTrip) {
    SKGL_REQUIRE_DISPLAY();
    TELV_REQUIRE_PYTHON("xml");
    StHookGuard hook;
    telvtest::TempDir dir;
    auto img = TestVolume(30, 20, 10);
    CVodovOzeridWidget v(nullptr, "viewer");
    v.DrawImage(img.get());
    v.ViewButton(2)->setChecked(true);  // upper right: XZ
    // The slice goes to the active drawer, XZ since the line above. This view steps along y, which
    // has 20 slices, so 13 is valid, while it would be out of range for XY with its 10.
    QMetaObject::invokeMethod(&v, "SlotSliceChanged", Q_ARG(int, 13));
    v.ZoomBox()->setValue(150);
    for (CSliceDrawerWidget* d : {v.GetSliceWidgetXY(), v.GetSliceWidgetXZ(), v.GetSliceWidgetYZ()})
        d->SetFocusFlag(false);
    v.GetControlBox()->setCurrentIndex(3);
    TELV::CValueMap map;
    v.GetSettings(map);
    EXPECT_EQ(std::string(map.EntryString("viewmode").c_str()), "UR");
    EXPECT_EQ(std::string(map.EntryString("activeview").c_str()), "XZ");
    EXPECT_EQ(map.EntryLong("slice"), 13);  // the active drawer's entries at the top
    EXPECT_EQ(map.Entry("XZ", true)->Map()->EntryLong("slice"), 13);
    EXPECT_TRUE(map.EntryBool("is3d"));

    const std::string file = dir.File("view.xml");
    // The chooser replaces the file dialog and stays installed, so the load further down gets the
    // same path as this save.
    TELV::CFileDialog::SetChooser([&](const TELV::CFileDialog::StRequest&) {
        return QStringList{QString::fromStdString(file)};
    });
    v.SlotSaveSettings();
    const auto check = telvtest::RunPython(
        "import sys, xml.etree.ElementTree as ET\n"
        "t = open(sys.argv[1]).read()\n"
        "assert 'graphics:viewsettings:2d' in t and '0.91' in t, t[:400]\n"
        "root = ET.fromstring(t)\n"
        "names = [e.get('id') or e.get('key') or e.get('name') for e in root.iter()]\n"
        "for k in ('XY', 'YZ', 'XZ', 'slice', 'zoom', 'offset', 'viewmode', 'activeview'):\n"
        "    assert k in names, (k, names[:40])\n"
        "print('ok')\n",
        {file});
    EXPECT_EQ(check.exitCode, 0) << check.output;

    // A second viewer starts from its defaults, so the values compared below can only have come
    // from the file and not from state left in v.
    CVodovOzeridWidget w(nullptr, "viewer2");
    w.DrawImage(img.get());
    w.SlotLoadSettings();
    // A box here would mean that the version handler had refused the viewer's own file.
    EXPECT_TRUE(hook.boxes.isEmpty()) << hook.boxes.join(";").toStdString();
    EXPECT_TRUE(w.ViewButton(2)->isChecked());
    EXPECT_EQ(w.GetSliceWidgetXZ()->Slice(), 13u);
    EXPECT_EQ(w.SliceSlider()->value(), 13);
    EXPECT_EQ(w.ZoomBox()->value(), 150);
    EXPECT_EQ(w.GetControlBox()->currentIndex(), 3);

    // A map with is3d false restores the XY drawer only; a missing entry stops.
    TELV::CValueMap flat;
    // The map is first filled with complete settings and then altered, so that each change below
    // is the only thing the result can depend on.
    w.GetSettings(flat);
    flat.SetEntry("is3d", new TELV::CValueBool(false));
    flat.SetEntry("activeview", new TELV::CValueString("XY"));
    flat.Entry("XY", true)->Map()->SetEntry("slice", new TELV::CValueLong(4));
    // With is3d false the XZ entry is never asked for, so its absence does no harm. The view mode
    // is still read, which is why removing it further down makes SetSettings throw.
    flat.RemoveEntry("XZ");
    w.SetSettings(flat);
    EXPECT_EQ(w.GetSliceWidgetXY()->Slice(), 4u);
    EXPECT_TRUE(w.ViewButton(2)->isChecked());
    flat.RemoveEntry("viewmode");
    EXPECT_THROW(w.SetSettings(flat), TELV::CException);

    // A foreign file is refused with the version handler's box.
    TELV::CValueMap foreign;
    // The map holds a full set of valid settings; only the id and the version are foreign, so the
    // refusal has to come from these.
    v.GetSettings(foreign);
    foreign.SetEntry("id", new TELV::CValueString("graphics:TransferFunction"));
    foreign.SetEntry("version", new TELV::CValueString("1.0"));
    const std::string other = dir.File("other.xml");
    TELV::SerializeFile(new TELV::CXmlSerializer2(false, false), &foreign, other.c_str(), true);
    TELV::CFileDialog::SetChooser([&](const TELV::CFileDialog::StRequest&) {
        return QStringList{QString::fromStdString(other)};
    });
    w.SlotLoadSettings();
    // Exactly one box is expected, because the earlier load of the valid file left the list empty.
    ASSERT_EQ(hook.boxes.size(), 1);
    EXPECT_TRUE(hook.boxes[0].startsWith("Format error of VodovOzerid settings|")) << hook.boxes[0].toStdString();
}

TEST(SliceViewer, ScreenshotsInEachOrientation) {
    SKGL_REQUIRE_DISPLAY();
    auto img = TestVolume(96, 72, 48);
    CVodovOzeridWidget v(nullptr, "viewer");
    v.resize(1000, 760);
    v.DrawImage(img.get());
    skgl::ShowAndWait(v, 500);
    const char* names[5] = {"viewer_xy.png", "viewer_yz.png", "viewer_xz.png", "viewer_navigator.png",
                            "viewer_all.png"};
    for (int i = 0; i < 5; ++i) {
        v.ViewButton(i)->setChecked(true);
        skgl::Pump(200);  // the views just shown get their size
        // Index 3 shows the navigator, which has no slice or zoom of its own. The other layouts go
        // to the middle slice, which cuts the ball, and fit it to the view; that needs the size
        // the view received during the pump above.
        if (i != 3) {
            CSliceDrawerWidget* d = v.GetActiveWidget();
            QMetaObject::invokeMethod(&v, "SlotSliceChanged", Q_ARG(int, static_cast<int>(d->MaxSize() / 2)));
            QMetaObject::invokeMethod(&v, "SlotShowEntireSlice");
        }
        skgl::Pump(300);
        const QImage shot = v.grab().toImage();
        EXPECT_TRUE(shot.save(QString::fromStdString(skgl::ShotPath(names[i]))));
        // The view shows more than the background.
        int lit = 0;
        // Every fourth pixel in both directions is enough: a grab of 1000 x 760 gives 250 * 190 =
        // 47500 samples, of which more than 1000 must be brighter than 60.
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4) lit += qGray(shot.pixel(x, y)) > 60;
        EXPECT_GT(lit, 1000) << names[i];
    }
}

TEST(SliceViewer, ColourTableDialogInversionAndLabelViews) {
    SKGL_REQUIRE_DISPLAY();
    auto img = TestVolume(16, 12, 6, TELV::IMAGE_GREY_16);
    CVodovOzeridWidget v(nullptr, "viewer");
    v.DrawImage(img.get());
    QString picked;
    // The handler runs inside the slot, in place of the modal dialog, and works on the dialog the
    // viewer has built. It holds references to locals of this test, so it is cleared as soon as
    // the slot has returned.
    TELV::CDialogHook::SetHandler([&](QDialog& d) {
        auto* dlg = qobject_cast<CChangeColorTableDialog*>(&d);
        EXPECT_NE(dlg, nullptr);
        if (dlg == nullptr) return static_cast<int>(QDialog::Rejected);
        EXPECT_EQ(dlg->objectName(), "color dlg");
        QComboBox* box = dlg->ComboBox();
        box->setCurrentIndex(2);
        picked = box->currentText();
        // Qt sends textActivated only for a choice made by the user, not for setCurrentIndex, so
        // the signal is sent by hand to let the dialog take the entry.
        emit box->textActivated(picked);
        return static_cast<int>(QDialog::Accepted);
    });
    QMetaObject::invokeMethod(&v, "SlotChangeColorTableBtn");
    TELV::CDialogHook::ClearHandler();
    auto* ct = dynamic_cast<CChangeColorTableFilter*>(v.DisplayFilter());
    ASSERT_NE(ct, nullptr);
    // EntryType translates the place in the combo box into a filter type; the two numbers need not
    // be equal.
    EXPECT_EQ(ct->GetFilterType(), CChangeColorTableDialog::EntryType(2));
    EXPECT_EQ(v.ColorTableLabel()->text(), picked);
    EXPECT_EQ(v.GetSliceWidgetXZ()->GetFilterOperation(), ct);

    QMetaObject::invokeMethod(&v, "SlotInversionBtn");
    EXPECT_NE(dynamic_cast<CInversionFilter*>(v.DisplayFilter()), nullptr);
    QMetaObject::invokeMethod(&v, "SlotLabelFilterBtn");
    auto* label = dynamic_cast<CLabelFilter*>(v.DisplayFilter());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Palette().size(), 65000u);
    EXPECT_TRUE(v.GetSliceWidgetXY()->RenderingEnabled());
    QMetaObject::invokeMethod(&v, "SlotResetFilter");
    EXPECT_EQ(v.DisplayFilter(), nullptr);
    EXPECT_FALSE(v.GetSliceWidgetYZ()->IsFilterActive());

    // "Set BG Color": the standard colour dialog, starting at white.
    QColor start;
    TELV::CDialogHook::SetHandler([&](QDialog& d) {
        auto* dlg = qobject_cast<QColorDialog*>(&d);
        EXPECT_NE(dlg, nullptr);
        if (dlg == nullptr) return static_cast<int>(QDialog::Rejected);
        start = dlg->currentColor();
        dlg->setCurrentColor(QColor(20, 40, 60));
        // accept() makes the current colour the dialog's selected colour. Returning Accepted alone
        // would report success without a colour having been selected.
        dlg->accept();
        return static_cast<int>(QDialog::Accepted);
    });
    QMetaObject::invokeMethod(&v, "SlotBgColorBtn");
    TELV::CDialogHook::ClearHandler();
    EXPECT_EQ(start, QColor(Qt::white));
    EXPECT_EQ(v.GetActiveWidget()->BackgroundColor(), QColor(20, 40, 60));
}

TEST(SliceViewer, SliceShowRunsBackAndForth) {
    SKGL_REQUIRE_DISPLAY();
    auto img = TestVolume(10, 8, 5);
    CVodovOzeridWidget v(nullptr, "viewer");
    v.DrawImage(img.get());
    skgl::ShowAndWait(v, 200);
    // The slice show is tried in an active window with the focus on a drawer. Some displays refuse
    // to activate a window, and the test then skips instead of failing.
    QApplication::setActiveWindow(&v);
    v.GetSliceWidgetXY()->setFocus();
    skgl::Pump(100);
    if (!v.isActiveWindow()) GTEST_SKIP() << "the window cannot be made active on this display";
    QMetaObject::invokeMethod(&v, "SlotSliceChanged", Q_ARG(int, 4));
    v.SliceShowButton()->setChecked(true);
    EXPECT_EQ(v.SliceShowButton()->text(), "Stop");
    // At the last slice the show turns back, at the first forward again.
    std::vector<unsigned> seen;
    for (int i = 0; i < 6; ++i) {
        // The steps are triggered directly instead of waiting for the timer. No events are
        // processed in this loop, so a timer can't slip in an additional step, and the sequence
        // from slice 4 is fixed: 3, 2, 1, 0, then 1, 2.
        QMetaObject::invokeMethod(&v, "SlotSliceShowTimeout");
        seen.push_back(v.GetSliceWidgetXY()->Slice());
    }
    EXPECT_EQ(seen, (std::vector<unsigned>{3, 2, 1, 0, 1, 2}));
    v.SliceShowButton()->setChecked(false);
    EXPECT_EQ(v.SliceShowButton()->text(), "Start");
}

TEST(SliceViewer, FromDiskMode) {
    SKGL_REQUIRE_DISPLAY();
    StHookGuard hook;
    telvtest::TempDir dir;
    const std::string file = dir.File("v.pexa");
    std::string body(4 * 3 * 2, '\0');
    // The 24 bytes count up in tens, from 0 to 230, so each byte's value tells its place in the
    // file and still fits one byte.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(10 * i);
    // The text header ends with the line of sizes and the raw bytes follow at once. body is a
    // std::string with its own length, so the zero byte at its start does not end the text.
    telvtest::WriteFile(file, "Xelo, Version 2.0, TELV::ImageFormatPexa3d\n# TYPE: GREY_8\n4 3 2\n" + body);
    CVodovOzeridWidget v(nullptr, "viewer");
    // Cancelled: the warning only.
    TELV::CFileDialog::SetChooser([](const TELV::CFileDialog::StRequest&) { return QStringList{}; });
    // An empty list is what the chooser returns for a cancelled dialog. The warning comes first
    // all the same, and no iterator is set up.
    v.SlotFromDiskBtnClicked();
    ASSERT_EQ(hook.boxes.size(), 1);
    EXPECT_TRUE(hook.boxes[0].startsWith("Warning...|This feature is experimental, if the vodovozerid crashes\n"));
    EXPECT_EQ(v.GetIteratorXY(), nullptr);
    QString filter;
    TELV::CFileDialog::SetChooser([&](const TELV::CFileDialog::StRequest& r) {
        filter = r.filter;
        return QStringList{QString::fromStdString(file)};
    });
    v.SlotFromDiskBtnClicked();
    EXPECT_TRUE(filter.contains("*.pexa")) << filter.toStdString();
    ASSERT_NE(dynamic_cast<CDiscSliceIteratorXY*>(v.GetIteratorXY()), nullptr);
    ASSERT_NE(dynamic_cast<CDiscSliceIteratorYZ*>(v.GetIteratorYZ()), nullptr);
    // The YZ drawer shows slice x = 0: the first Ny * Nz = 6 body bytes.
    const std::vector<unsigned char>& yz = v.GetSliceWidgetYZ()->GetSlice();
    ASSERT_EQ(yz.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(yz[i], 10 * i);
    // The navigator takes its proportions from the sizes in the file header: 4 x 3 x 2 gives 1 for
    // x and 2/4 = 0.5 for z.
    EXPECT_EQ(v.GetNavigator()->HalfSizeX(), 1.0);
    EXPECT_DOUBLE_EQ(v.GetNavigator()->HalfSizeZ(), 0.5);
    EXPECT_EQ(v.SliceSlider()->maximum(), 1);  // XY active: Nz = 2 slices
}

// The zoom and slice-show delay fields keep what was typed: a text they cannot
// hold stays through Enter and the loss of the focus, shows the range in its
// tooltip and changes nothing; a text they hold takes effect exactly on Enter.
TEST(SliceViewer, ZoomAndDelayFieldsKeepWhatWasTyped) {
    SKGL_REQUIRE_DISPLAY();
    auto img = TestVolume(40, 30, 20);
    CVodovOzeridWidget v(nullptr, "viewer");
    v.resize(900, 700);
    v.DrawImage(img.get());
    QSpinBox* zoom = v.ZoomBox();
    // The viewer is asked for the delay field by its object name, so renaming the field would
    // break this lookup.
    auto* delay = v.findChild<QSpinBox*>("sliceShowDelay");
    ASSERT_NE(delay, nullptr);
    // Types as a user would: empties the field, enters the text, if there is one, and presses
    // Enter. The loss of focus is then sent as an event, because the window is never shown and has
    // no real focus to lose.
    auto type = [](QSpinBox* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        if (!text.isEmpty()) QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(field, &out);
    };
    // In each row the refused texts come first and have to leave the value at before; then taken
    // is typed and has to be accepted. tip is the tooltip the field must return to, which is empty
    // for the delay.
    const struct {
        QSpinBox* field;
        const char* caption;
        int lower, upper, before;
        const char* taken;
        QString tip;
    } rows[] = {{zoom, "Zoom", 1, 2147483647, 100, "250", "Change zooming factor."},
                {delay, "Delay", 50, 1000, 50, "75", QString()}};
    for (const auto& r : rows) {
        // Read anew for each field: it is the starting zoom for the first row, but 2.5 for the
        // second, because the first row ends by accepting 250.
        const float zoomed = v.GetSliceWidgetXY()->ZoomX();
        for (const QString& text :
             QStringList{"12.5", "-5", "0", "", "abc", "99999999999", QString::number(qint64(r.upper) + 1)}) {
            SCOPED_TRACE(std::string(r.caption) + " <" + text.toStdString() + ">");
            type(r.field, text);
            // cleanText() leaves out the "%" suffix of the zoom field, so the comparison is with
            // exactly what was typed. The last text is one above the upper limit, computed in 64
            // bits because 2147483647 + 1 does not fit an int.
            EXPECT_EQ(r.field->cleanText(), text);
            EXPECT_EQ(r.field->value(), r.before);
            EXPECT_FLOAT_EQ(v.GetSliceWidgetXY()->ZoomX(), zoomed);
            EXPECT_EQ(r.field->toolTip().toStdString(),
                      QStringLiteral("Parameter \"%1\" has invalid value %2.\nLower boundary is %3.\nUpper boundary is %4.")
                          .arg(r.caption, text)
                          .arg(r.lower)
                          .arg(r.upper)
                          .toStdString());
        }
        type(r.field, r.taken);
        EXPECT_EQ(r.field->value(), QString(r.taken).toInt()) << r.caption;
        EXPECT_EQ(r.field->toolTip(), r.tip) << r.caption;
    }
    // The delay row leaves the zoom alone: after both rows it is still the 250% accepted in the
    // first.
    EXPECT_FLOAT_EQ(v.GetSliceWidgetXY()->ZoomX(), 2.5f);
}

}  // namespace viewergltest
