// The slice drawer on a real OpenGL context (Mesa under Xvfb): framebuffer
// against numpy, zoom, overlays, settings, input signals, and the slice and
// movie export checked with ffprobe / ffmpeg.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "GlTestUtil.h"
#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "sectionkit/CChangeColorTableFilter.h"
#include "sectionkit/CDlgSliceMovie.h"
#include "sectionkit/CFilterOperation.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CSliceIterator.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace SectionKit;

extern "C" const char* __lsan_default_suppressions() {
    // Libraries that keep caches to the end of the process, or whose frames
    // the leak checker cannot unwind: the fonts, Mesa and its driver, X,
    // D-Bus (of the xcb platform).
    return "leak:libfontconfig\nleak:libGLX\nleak:libLLVM\nleak:swrast\nleak:libX11\nleak:libxcb\nleak:libdbus\n";
}

namespace {

// A u8 volume with voxel (x, y, z) = (7x + 3y + 11z) mod 256, x fastest.
struct StVolume {
    TELV::CImage img;
    StVolume(int nx, int ny, int nz, const TELV::IImage::CType& type = TELV::IMAGE_GREY_8)
        : img(type, TELV::CSize(nx, ny, nz)) {
        unsigned char* p = img.Buffer().Ptr();
        const unsigned bpp = type.BytesPerPixel();
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    const std::uint64_t i = (static_cast<std::uint64_t>(z) * ny + y) * nx + x;
                    const unsigned v = (7u * x + 3u * y + 11u * z) % 256u;
                    if (bpp == 1) p[i] = static_cast<unsigned char>(v);
                    if (bpp == 2) {
                        const std::uint16_t s = static_cast<std::uint16_t>(v * 257u);
                        std::memcpy(p + 2 * i, &s, 2);
                    }
                }
    }
    unsigned V(int x, int y, int z) const { return (7u * x + 3u * y + 11u * z) % 256u; }
};

// A line drawn at integer coordinates lights one of the two pixel rows or
// columns next to it: the colour within one pixel of (x, y).
bool Near(const QImage& fb, int x, int y, QRgb colour) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (fb.pixel(x + dx, y + dy) == colour) return true;
    return false;
}

struct StHookGuard {
    ~StHookGuard() {
        TELV::CDialogHook::ClearHandler();
        TELV::CFileDialog::ClearChooser();
    }
};

void ChooseFile(const QString& path) {
    TELV::CFileDialog::SetChooser([path](const TELV::CFileDialog::StRequest&) { return QStringList{path}; });
}

}  // namespace

TEST(SliceDrawerGl, FramebufferEqualsSliceAtZoomOneAndTwo) {
    SKGL_REQUIRE_DISPLAY();
    TELV_REQUIRE_PYTHON("numpy, skimage");
    telvtest::TempDir dir;
    StVolume v(40, 30, 5);
    {
        std::ofstream raw(dir.File("vol.raw"), std::ios::binary);
        raw.write(reinterpret_cast<const char*>(v.img.Buffer().Ptr()), 40 * 30 * 5);
    }
    CMemSliceIteratorXY it(&v.img);
    CSliceDrawerWidget drawer(nullptr, "drawer");
    drawer.resize(200, 200);
    drawer.SlotDrawScale(false);
    drawer.DrawSlice(&it);
    drawer.SlotDrawSlice(2);
    skgl::ShowAndWait(drawer);
    for (int zoom : {1, 2}) {
        drawer.SetZoomValue(static_cast<float>(zoom));
        drawer.SlotMoveImage(30, 30);
        const QImage fb = drawer.grabFramebuffer();
        const std::string png = dir.File("fb" + std::to_string(zoom) + ".png");
        ASSERT_TRUE(fb.save(QString::fromStdString(png)));
        fb.save(QString::fromStdString(skgl::ShotPath("drawer_zoom" + std::to_string(zoom) + ".png")));
        const auto r = telvtest::RunProgram({telvtest::Python(), std::string(TELV_TEST_SOURCE_DIR) + "/check_drawer.py",
                                             dir.File("vol.raw"), "40", "30", "5", "2", std::to_string(zoom), png});
        EXPECT_EQ(r.exitCode, 0) << "zoom " << zoom << ": " << r.output;
    }
}

TEST(SliceDrawerGl, FramebufferThroughColourTableAndSixteenBit) {
    SKGL_REQUIRE_DISPLAY();
    StVolume v(20, 16, 3, TELV::IMAGE_GREY_16);
    CMemSliceIteratorXZ it(&v.img);
    CSliceDrawerWidget drawer(nullptr, "drawer");
    drawer.resize(160, 160);
    drawer.SlotDrawScale(false);
    drawer.DrawSlice(&it);
    drawer.SlotDrawSlice(4);  // y = 4; rows x, columns z
    skgl::ShowAndWait(drawer);
    const int H = drawer.grabFramebuffer().height();
    auto at = [&](const QImage& fb, int i, int j) { return fb.pixel(30 + i, H - 1 - (30 + j)); };
    QImage fb = drawer.grabFramebuffer();
    int bad = 0;
    for (int j = 0; j < 20; ++j)
        for (int i = 0; i < 3; ++i) bad += std::abs(qRed(at(fb, i, j)) - static_cast<int>(v.V(j, 4, i))) > 0;
    EXPECT_EQ(bad, 0);
    // Red scale (type 6): the value in red only.
    CChangeColorTableFilter red(6, 2);
    drawer.SetFilterOperation(&red);
    skgl::Pump(100);
    fb = drawer.grabFramebuffer();
    bad = 0;
    for (int j = 0; j < 20; ++j)
        for (int i = 0; i < 3; ++i) {
            const QRgb p = at(fb, i, j);
            bad += qRed(p) != static_cast<int>(v.V(j, 4, i)) || qGreen(p) != 0 || qBlue(p) != 0;
        }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(drawer.GetPixelFormat(), 0x1907u);
    drawer.ResetFilter();
    EXPECT_EQ(drawer.GetPixelFormat(), 0x1909u);

    // The background colour clears the view; RestoreWidget clears with black
    // again but keeps the stored colour.
    drawer.SetBackgroundColor(QColor(0, 0, 200));
    drawer.Update();
    skgl::Pump(50);
    EXPECT_EQ(drawer.grabFramebuffer().pixel(150, 5), qRgb(0, 0, 200));
    drawer.RestoreWidget();
    skgl::Pump(50);
    EXPECT_EQ(drawer.grabFramebuffer().pixel(150, 5), qRgb(0, 0, 0));
    EXPECT_EQ(drawer.BackgroundColor(), QColor(0, 0, 200));
}

TEST(SliceDrawerGl, HelpLinesAndOverlayCornersAtTheirPixels) {
    SKGL_REQUIRE_DISPLAY();
    StVolume v(40, 40, 4);
    CMemSliceIteratorXY it(&v.img);
    CSliceDrawerWidget drawer(nullptr, "drawer");
    drawer.resize(200, 200);
    drawer.SlotDrawScale(false);
    drawer.DrawSlice(&it);
    drawer.DrawHelpLineX(10, 1, 0, 0);  // vertical line at column 10, in the Y colour
    drawer.DrawHelpLineY(5, 0, 1, 0);   // horizontal line at row 5, in the X colour
    skgl::ShowAndWait(drawer);
    QImage fb = drawer.grabFramebuffer();
    const int H = fb.height();
    // Horizontal line at gl y = 30 + 5 = 35, colour of help line X (red).
    EXPECT_TRUE(Near(fb, 50, H - 1 - 35, qRgb(255, 0, 0)));
    // Vertical line at gl x = 40, colour of help line Y (green).
    EXPECT_TRUE(Near(fb, 40, H - 1 - 50, qRgb(0, 255, 0)));

    // A filled rectangle from (2, 3) to (12, 13): corners at x = 32 / 42,
    // y = (40 - 3) + 30 = 67 and (40 - 13) + 30 = 57; yellow marks outside.
    drawer.DrawRect(2, 3, 12, 13, "a", "b", "c", "d", 0, 0, 1, 1, true);
    drawer.Update();
    skgl::Pump(100);
    fb = drawer.grabFramebuffer();
    fb.save(QString::fromStdString(skgl::ShotPath("drawer_overlay.png")));
    EXPECT_TRUE(Near(fb, 36, H - 1 - 62, qRgb(0, 0, 255)));
    // Corner 1 (32, 67): y2 < y1, so the vertical mark runs from y1 + 12 to y1 + 2.
    EXPECT_TRUE(Near(fb, 32, H - 1 - 75, qRgb(255, 255, 0)));
    // Horizontal mark at corner 1 from x1 - 12 to x1 - 2.
    EXPECT_TRUE(Near(fb, 25, H - 1 - 67, qRgb(255, 255, 0)));
    // Corner 2 (42, 57): horizontal mark from x2 + 12 to x2 + 2, vertical below.
    EXPECT_TRUE(Near(fb, 49, H - 1 - 57, qRgb(255, 255, 0)));
    EXPECT_TRUE(Near(fb, 42, H - 1 - 50, qRgb(255, 255, 0)));
}

// A marked region at a spacing that puts its corners far past what an int
// holds lands on the side of the view where its corners lie: the corners to
// the right and above are held at the right and upper edge, those to the
// left and below at the left and lower edge (an unheld corner would come
// back from the conversion on the opposite side). At a NaN spacing no corner
// has a place; the region lands outside the view, to the left and below,
// and nothing of it is drawn. (The sanitizer build checks the arithmetic of
// the corners' ticks on the way.)
TEST(SliceDrawerGl, AMarkedRegionFarOutsideTheViewStaysOnItsSide) {
    SKGL_REQUIRE_DISPLAY();
    const QRgb blue = qRgb(0, 0, 255);
    // A YZ slice: the spacings of its columns and rows are z / x and y / x.
    for (const double x : {1e-12, 1e-300, std::nan("")}) {
        SCOPED_TRACE(x);
        StVolume v(8, 10, 12);
        TELV::CZarnHeaderTools::SetSpacing(v.img, x, 1.0, 1.0);
        CMemSliceIteratorYZ it(&v.img);
        const double spacing = it.GetSpacingX();
        ASSERT_TRUE(std::isnan(x) ? std::isnan(spacing) && std::isnan(it.GetSpacingY())
                                  : spacing > 1e11 && it.GetSpacingY() == spacing)
            << spacing;
        const int rows = static_cast<int>(it.SliceDims().y);
        CSliceDrawerWidget drawer(nullptr, "drawer");
        drawer.resize(200, 200);
        drawer.SlotDrawScale(false);
        drawer.DrawSlice(&it);
        skgl::ShowAndWait(drawer);
        // The slice's corner at (30, 30) of the view (zoom 1, offset 30):
        // point (0, rows) of the slice is there at any spacing.
        struct StRegion {
            const char* what;
            int x1, y1, x2, y2;
            QPoint inside, outside[3];  // in GL pixels, y upwards
        };
        const StRegion regions[] = {
            {"to the right and above", 0, rows, 12, 0, {150, 150}, {{20, 150}, {150, 20}, {20, 20}}},
            {"to the left and below", -12, rows + 12, 0, rows, {20, 20}, {{20, 150}, {150, 20}, {150, 150}}},
        };
        for (const StRegion& r : regions) {
            SCOPED_TRACE(r.what);
            drawer.DrawRect(r.x1, r.y1, r.x2, r.y2, "", "", "", "", 0, 0, 1, 1, true);
            drawer.Update();
            skgl::Pump(50);
            const QImage fb = drawer.grabFramebuffer();
            const int H = fb.height();
            auto at = [&](QPoint p) { return fb.pixel(p.x(), H - 1 - p.y()); };
            if (std::isnan(spacing)) {
                int lit = 0;
                for (int py = 0; py < H; ++py)
                    for (int px = 0; px < fb.width(); ++px) lit += fb.pixel(px, py) == blue;
                EXPECT_EQ(lit, 0);
                continue;
            }
            EXPECT_EQ(at(r.inside), blue);
            for (const QPoint& p : r.outside) EXPECT_NE(at(p), blue) << p.x() << ", " << p.y();
        }
    }
}

// A spacing that is no number, or whose slice spacings are 0 or infinite (an
// x spacing of infinity, or of NaN): the drawer draws every part of its
// picture, the help lines with their numbers, the marked rectangle and
// ellipse with their ticks and labels and the scale, fits the slice to the
// view and reads the mouse, and ends each picture with the axis arrows in
// their corner. (The sanitizer build checks every conversion of such a
// coordinate to an integer on the way.)
TEST(SliceDrawerGl, ASpacingThatIsNoNumberDrawsEveryPartOfThePicture) {
    SKGL_REQUIRE_DISPLAY();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* what;
        double x, z;
    } rows[] = {
        {"x spacing NaN", std::nan(""), 1.0},
        {"z spacing NaN", 1.0, std::nan("")},
        {"x spacing infinite", inf, 1.0},
        {"z spacing infinite", 1.0, inf},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StVolume v(8, 10, 12);
        TELV::CZarnHeaderTools::SetSpacing(v.img, row.x, 1.0, row.z);
        CMemSliceIteratorYZ it(&v.img);
        ASSERT_FALSE(std::isfinite(it.GetSpacingX()) && it.GetSpacingX() > 0) << it.GetSpacingX();
        CSliceDrawerWidget drawer(nullptr, "drawer");
        drawer.resize(200, 200);
        drawer.SlotDrawScale(true);
        drawer.DrawSlice(&it);
        drawer.DrawHelpLineX(3, 1, 0, 0);
        drawer.DrawHelpLineY(4, 0, 1, 0);
        skgl::ShowAndWait(drawer);
        for (const bool ellipse : {false, true}) {
            if (ellipse)
                drawer.DrawEllipse(1, 2, 5, 6, "a", "b", "c", "d", 0, 0, 1, 1, false);
            else
                drawer.DrawRect(1, 2, 5, 6, "a", "b", "c", "d", 0, 0, 1, 1, false);
            drawer.SlotShowEntireSlice();
            drawer.Update();
            skgl::Pump(50);
            QMouseEvent move(QEvent::MouseMove, QPointF(100, 100), QPointF(100, 100), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(&drawer, &move);
            const QImage fb = drawer.grabFramebuffer();
            // The arrows from (10, 10) to (50, 10) and to (10, 50), in the
            // help lines' colours, come after the slice's parts.
            const int H = fb.height();
            // The arrows are smoothed: a pixel next to the line holds at
            // least half of the colour and nothing of the others.
            const auto tinted = [&](int x, int y, int channel) {
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QRgb p = fb.pixel(x + dx, y + dy);
                        const int c[3] = {qRed(p), qGreen(p), qBlue(p)};
                        if (c[channel] >= 0x70 && c[(channel + 1) % 3] == 0 && c[(channel + 2) % 3] == 0) return true;
                    }
                return false;
            };
            EXPECT_TRUE(tinted(30, H - 1 - 10, 1)) << (ellipse ? "ellipse" : "rectangle");
            EXPECT_TRUE(tinted(10, H - 1 - 30, 0)) << (ellipse ? "ellipse" : "rectangle");
        }
    }
}

TEST(SliceDrawerGl, ZoomClampSignalsAndModes) {
    SKGL_REQUIRE_DISPLAY();
    StVolume v(10, 10, 3);
    CMemSliceIteratorXY it(&v.img);
    CSliceDrawerWidget drawer(nullptr, "drawer");
    drawer.DrawSlice(&it);
    QSignalSpy percent(&drawer, &CSliceDrawerWidget::ZoomSignalPercent);
    drawer.SetZoomValue(0.0f);
    EXPECT_FLOAT_EQ(drawer.ZoomX(), 0.01f);
    drawer.SetZoomValue(1000.0f);
    EXPECT_FLOAT_EQ(drawer.ZoomX(), 100.0f);
    EXPECT_FLOAT_EQ(drawer.ZoomY(), 100.0f);
    drawer.SetZoomValue(0.95f);
    percent.clear();
    drawer.SetZoomValue(1.05f);
    ASSERT_EQ(percent.count(), 1);
    EXPECT_EQ(percent.at(0).at(0).toInt(), 105);
    drawer.SetZoomValue(1.051f);
    EXPECT_EQ(percent.count(), 1);
    drawer.SlotZoom(2, 5.0f);
    EXPECT_FLOAT_EQ(drawer.ZoomX(), 1.051f);
    drawer.SlotZoom(1, 0);
    EXPECT_FLOAT_EQ(drawer.ZoomX(), 1.0f);
    EXPECT_FLOAT_EQ(drawer.Offsets().xNew, 30.0f);
    // Offsets keep the slice origin on screen: (int)30 * 1 / 2.
    drawer.SetZoomValue(2.0f);
    EXPECT_FLOAT_EQ(drawer.Offsets().xNew, 15.0f);
    EXPECT_FLOAT_EQ(drawer.Offsets().yOld, 15.0f);
    EXPECT_THROW(drawer.DrawSlice(nullptr), TELV::CException);
}

TEST(SliceDrawerGl, SettingsRoundTripAndSliceClamp) {
    SKGL_REQUIRE_DISPLAY();
    StVolume v(8, 8, 100);
    CMemSliceIteratorXY it(&v.img);
    CSliceDrawerWidget a(nullptr, "a");
    a.DrawSlice(&it);
    a.SlotDrawSlice(42);
    a.SetZoomValue(2.5f);
    a.SlotMoveImage(12.5f, -4.0f);
    a.SetBackgroundColor(QColor(10, 20, 30));
    a.SlotDrawScale(false);
    TELV::CValueMap map;
    a.GetSettings(map);
    for (const char* key : {"slice", "zoom", "backgroundcolor/r", "backgroundcolor/g", "backgroundcolor/b", "drawscale",
                            "offset/XNew", "offset/YNew", "offset/XOld", "offset/YOld"})
        EXPECT_NE(map.Entry(TELV::CValue_Path(key)), nullptr) << key;

    CSliceDrawerWidget b(nullptr, "b");
    b.DrawSlice(&it);
    b.SetSettings(map);
    EXPECT_EQ(b.Slice(), 42u);
    EXPECT_FLOAT_EQ(b.ZoomX(), 2.5f);
    EXPECT_FLOAT_EQ(b.Offsets().xNew, 12.5f);
    EXPECT_FLOAT_EQ(b.Offsets().yOld, -4.0f);
    EXPECT_EQ(b.BackgroundColor(), QColor(10, 20, 30));
    EXPECT_FALSE(b.DrawScale());

    for (std::int32_t stored : {500, -3}) {
        map.SetEntry("slice", new TELV::CValueLong(stored));
        b.SetSettings(map);
        EXPECT_EQ(b.Slice(), 99u) << stored;
    }
    map.RemoveEntry("zoom");
    EXPECT_THROW(b.SetSettings(map), TELV::CException);
}

TEST(SliceDrawerGl, MouseReadOutKeysAndWheel) {
    SKGL_REQUIRE_DISPLAY();
    StVolume v(20, 20, 50);
    CMemSliceIteratorXY it(&v.img);
    CSliceDrawerWidget drawer(nullptr, "drawer");
    drawer.resize(200, 200);
    drawer.DrawSlice(&it);
    drawer.SlotDrawSlice(3);
    skgl::ShowAndWait(drawer);
    // Moves without a button reach a widget only while it tracks the mouse
    // (the drawer does from focus-in on; there is no window manager here).
    drawer.setMouseTracking(true);
    QSignalSpy moves(&drawer, &CSliceDrawerWidget::MouseMoveSignal);
    QSignalSpy wheel(&drawer, &CSliceDrawerWidget::MouseWheelSignal);
    const int H = drawer.height();
    // Column 5, row 7 at zoom 1 and offset 30: widget (35.2, H - 37.2).
    QMouseEvent inside(QEvent::MouseMove, QPointF(35.2, H - 37.2), QPointF(35.2, H - 37.2), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
    QCoreApplication::sendEvent(&drawer, &inside);
    ASSERT_EQ(moves.count(), 1);
    const auto value = moves.at(0).at(2).value<StVoxelValue>();
    EXPECT_EQ(static_cast<int>(moves.at(0).at(0).toFloat()), 5);
    EXPECT_EQ(static_cast<int>(moves.at(0).at(1).toFloat()), 7);
    EXPECT_EQ(value.kind, 2);
    EXPECT_EQ(value.AsUInt(), v.V(7, 5, 3));
    QMouseEvent outside(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&drawer, &outside);
    ASSERT_EQ(moves.count(), 2);
    EXPECT_EQ(moves.at(1).at(0).toFloat(), -1.0f);
    EXPECT_EQ(moves.at(1).at(1).toFloat(), -1.0f);
    EXPECT_EQ(moves.at(1).at(2).value<StVoxelValue>().kind, 3);

    struct {
        int key;
        int expected;
    } keys[] = {{Qt::Key_Home, 0}, {Qt::Key_End, 49}, {Qt::Key_Up, 4}, {Qt::Key_Down, 2}, {Qt::Key_PageUp, 13},
                {Qt::Key_PageDown, -7}};
    for (const auto& k : keys) {
        QKeyEvent e(QEvent::KeyPress, k.key, Qt::NoModifier);
        QCoreApplication::sendEvent(&drawer, &e);
        ASSERT_FALSE(wheel.isEmpty());
        EXPECT_EQ(wheel.takeLast().at(0).toInt(), k.expected) << k.key;
    }
    QWheelEvent up(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&drawer, &up);
    EXPECT_EQ(wheel.takeLast().at(0).toInt(), 4);
    QWheelEvent zoom(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&drawer, &zoom);
    EXPECT_FLOAT_EQ(drawer.ZoomX(), 1.1f);
}

TEST(SliceDrawerGl, ScaleTickDistanceForOddSpacings) {
    // Spacing 0, negative, infinite and NaN count as 1 (tick 100); no endless loop.
    const double inf = std::numeric_limits<double>::infinity();
    for (double s : {0.0, -1.0, inf, std::nan(""), 1.0, 1e300}) {
        const float t = ScaleTickDistance(s);
        EXPECT_GT(t, 20.0f) << s;
        EXPECT_LE(t, 200.0f) << s;
    }
    EXPECT_FLOAT_EQ(ScaleTickDistance(inf), 100.0f);
    EXPECT_FLOAT_EQ(ScaleTickDistance(0.0), 100.0f);
    EXPECT_NEAR(ScaleTickDistance(1e-6), 100.0f, 1e-3f);
}

TEST(SliceDrawerGl, DrawOne2048SliceTiming) {
    SKGL_REQUIRE_DISPLAY();
    TELV::CImage img(TELV::IMAGE_GREY_8, TELV::CSize(2048, 2048, 1));
    unsigned char* p = img.Buffer().Ptr();
    for (std::size_t i = 0; i < 2048u * 2048u; ++i) p[i] = static_cast<unsigned char>(i * 31u);
    CMemSliceIteratorXY it(&img);
    CSliceDrawerWidget drawer(nullptr, "big");
    drawer.resize(1024, 1024);
    drawer.DrawSlice(&it);
    skgl::ShowAndWait(drawer);
    const int n = 10;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        drawer.TriggerFilterUpdate();
        drawer.grabFramebuffer();  // renders one frame and reads it back
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / n;
    std::cout << "[ timing ] one 2048x2048 u8 slice at zoom 1 (render + read-back of a 1024^2 widget): " << ms
              << " ms" << std::endl;
    RecordProperty("ms_per_2048_slice", std::to_string(ms));
    EXPECT_LT(ms, 5000.0);
}

// ------------------------------------------------------------------ export

TEST(SliceDrawerExport, RenderedPictureIsUprightAndRefusesOddFormats) {
    SKGL_REQUIRE_DISPLAY();
    StVolume v(6, 5, 4, TELV::IMAGE_GREY_16);
    CMemSliceIteratorYZ it(&v.img);
    CSliceDrawerWidget drawer(nullptr, "drawer");
    drawer.DrawSlice(&it);
    const QImage pic = drawer.RenderQImageFromSlice(&it, 3);  // x = 3; rows y, columns z
    ASSERT_EQ(pic.width(), 4);
    ASSERT_EQ(pic.height(), 5);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 4; ++i) {
            const QRgb px = pic.pixel(i, 4 - j);
            // 16-bit v * 257 / 256 = v.
            EXPECT_EQ(qGray(px), static_cast<int>(v.V(3, j, i))) << i << "," << j;
            EXPECT_EQ(qAlpha(px), 255);
        }
    EXPECT_EQ(it.GetPosition(), 3u);

    // A display filter with a pixel format other than RGB or luminance.
    struct CRgbaFilter : CInversionFilter {
        int GlPixelFormat() const override { return 0x1908; }  // GL_RGBA
    } rgba;
    drawer.SetFilterOperation(&rgba);
    EXPECT_TELV_THROW(drawer.RenderQImageFromSlice(&it, 1), Generic,
                      "Can only save slices of RGB or LUMINANCE images!");
    drawer.ResetFilter();
    EXPECT_EQ(drawer.RenderQImageFromSlice(&it, 1).height(), 5);
}

TEST(SliceDrawerExport, SaveCurrentSliceWithAndWithoutScale) {
    SKGL_REQUIRE_DISPLAY();
    StHookGuard guard;
    telvtest::TempDir dir;
    StVolume v(150, 220, 3);
    CMemSliceIteratorXY it(&v.img);
    CSliceDrawerWidget drawer(nullptr, "drawer");
    drawer.DrawSlice(&it);
    QStringList titles;
    QMessageBox::StandardButton answer = QMessageBox::No;
    TELV::CDialogHook::SetHandler([&](QDialog& d) {
        auto* box = qobject_cast<QMessageBox*>(&d);
        titles << d.windowTitle() + "|" + (box ? box->text() : QString());
        return static_cast<int>(answer);
    });
    // A spacing of 0 (a missing one counts as 1 m): the warning, then a plain picture.
    TELV::CZarnHeaderTools::SetSpacing(v.img, 0.0, 1e-5, 1e-5);
    const QString plain = QString::fromStdString(dir.File("plain.png"));
    ChooseFile(plain);
    drawer.SlotSaveCurrentSlice();
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles[0], "Warning...|No spacings available in image,\nsaving without scale");
    QImage saved(plain);
    ASSERT_EQ(saved.size(), QSize(220, 150));
    EXPECT_EQ(qGray(saved.pixel(0, 149)), static_cast<int>(v.V(0, 0, 0)));
    EXPECT_EQ(qGray(saved.pixel(10, 140)), static_cast<int>(v.V(9, 10, 0)));

    // With spacing: the question; Yes draws the red scale along the left and bottom edges.
    TELV::CZarnHeaderTools::SetSpacing(v.img, 1e-5, 1e-5, 1e-5);
    titles.clear();
    answer = QMessageBox::Yes;
    const QString scaled = QString::fromStdString(dir.File("scaled.png"));
    ChooseFile(scaled);
    drawer.SlotSaveCurrentSlice();
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles[0], "Question...|Should I draw a scale into the image?");
    saved = QImage(scaled);
    ASSERT_EQ(saved.size(), QSize(220, 150));
    saved.save(QString::fromStdString(skgl::ShotPath("saved_slice_scale.png")));
    EXPECT_EQ(saved.pixel(0, 75), qRgb(255, 0, 0));
    EXPECT_EQ(saved.pixel(100, 149), qRgb(255, 0, 0));

    // Tiny slices with a scale: no endless tick loop.
    StVolume tiny(5, 7, 2);
    TELV::CZarnHeaderTools::SetSpacing(tiny.img, 1e-5, 1e-5, 1e-5);
    CMemSliceIteratorXY tit(&tiny.img);
    drawer.DrawSlice(&tit);
    const QString small = QString::fromStdString(dir.File("tiny.png"));
    ChooseFile(small);
    drawer.SlotSaveCurrentSlice();
    EXPECT_EQ(QImage(small).size(), QSize(7, 5));
}

namespace {

// Runs the movie dialog with the given name and options.
void AnswerMovieDialog(const QString& name, bool axes, QStringList* boxes = nullptr) {
    TELV::CDialogHook::SetHandler([=](QDialog& d) {
        if (auto* movie = qobject_cast<CDlgSliceMovie_impl*>(&d)) {
            EXPECT_EQ(movie->windowTitle(), "Record slice movie ...");
            EXPECT_FALSE(movie->buttonOk->isEnabled());
            movie->m_pFileNameLineEdit->setText(name);
            EXPECT_TRUE(movie->buttonOk->isEnabled());
            movie->m_pDrawAxisCheckBox->setChecked(axes);
            return static_cast<int>(QDialog::Accepted);
        }
        auto* box = qobject_cast<QMessageBox*>(&d);
        if (boxes) *boxes << d.windowTitle() + "|" + (box ? box->text() : QString());
        return static_cast<int>(QMessageBox::Yes);
    });
}

}  // namespace

TEST(SliceDrawerExport, AviMovieReadByFfprobeAndDecodedEqualToSlices) {
    SKGL_REQUIRE_DISPLAY();
    TELV_REQUIRE_PROGRAM("ffprobe");
    TELV_REQUIRE_PYTHON("numpy");
    StHookGuard guard;
    telvtest::TempDir dir;
    StVolume v(24, 32, 100);
    CMemSliceIteratorXY it(&v.img);
    CSliceDrawerWidget drawer(nullptr, "drawer");
    drawer.DrawSlice(&it);
    drawer.SlotDrawSlice(17);
    const QString avi = QString::fromStdString(dir.File("movie.avi"));
    AnswerMovieDialog(avi, false);
    drawer.SlotSaveSliceMovie();
    ASSERT_TRUE(QFile::exists(avi));
    EXPECT_EQ(drawer.Slice(), 17u);
    EXPECT_EQ(drawer.MovieMargin(), 0u);

    const auto probe = telvtest::RunCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,nb_read_frames,r_frame_rate -of default=nw=1 " +
        telvtest::ShellQuote(avi.toStdString()));
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_NE(probe.output.find("codec_name=rawvideo"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("width=32"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("height=24"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("r_frame_rate=250/1"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("nb_read_frames=100"), std::string::npos) << probe.output;

    // Every decoded frame equals the slice: frame row r is slice row 23 - r.
    const std::string raw = dir.File("frames.raw");
    const auto dec = telvtest::RunCommand("ffmpeg -nostdin -v error -i " + telvtest::ShellQuote(avi.toStdString()) +
                                          " -f rawvideo -pix_fmt bgra " + telvtest::ShellQuote(raw) + " 2>&1");
    ASSERT_EQ(dec.exitCode, 0) << dec.output;
    const std::string vol = dir.File("vol.raw");
    {
        std::ofstream out(vol, std::ios::binary);
        out.write(reinterpret_cast<const char*>(v.img.Buffer().Ptr()), 24 * 32 * 100);
    }
    const auto cmp = telvtest::RunPython(
        "import sys, numpy as np\n"
        "f = np.fromfile(sys.argv[1], np.uint8).reshape(100, 24, 32, 4)\n"
        "v = np.fromfile(sys.argv[2], np.uint8).reshape(100, 32, 24)\n"
        "exp = np.stack([np.flipud(v[z].T) for z in range(100)])\n"
        "bad = sum(int(np.count_nonzero(f[..., c] != exp)) for c in range(3))\n"
        "print('bad', bad); sys.exit(bad != 0)\n",
        {raw, vol});
    EXPECT_EQ(cmp.exitCode, 0) << cmp.output;
}

// Create Movie with "m.avi" typed into the movie dialog's file dialog: the
// name is kept (no "Append extension" question) and the video under exactly
// that name holds one frame per slice at the slice's size.
TEST(SliceDrawerExport, AviNamedInTheFileDialogIsWrittenUnderThatName) {
    SKGL_REQUIRE_DISPLAY();
    TELV_REQUIRE_PROGRAM("ffprobe");
    StHookGuard guard;
    telvtest::TempDir dir;
    StVolume v(18, 26, 13);
    CMemSliceIteratorXY it(&v.img);
    CSliceDrawerWidget drawer(nullptr, "drawer");
    drawer.DrawSlice(&it);
    const QString avi = QString::fromStdString(dir.File("m.avi"));
    ChooseFile(avi);
    QStringList boxes;
    TELV::CDialogHook::SetHandler([&](QDialog& d) {
        if (auto* movie = qobject_cast<CDlgSliceMovie_impl*>(&d)) {
            movie->m_pFileNameButton->click();
            return static_cast<int>(movie->buttonOk->isEnabled() ? QDialog::Accepted : QDialog::Rejected);
        }
        auto* box = qobject_cast<QMessageBox*>(&d);
        boxes << d.windowTitle() + "|" + (box ? box->text() : QString());
        return static_cast<int>(QMessageBox::Yes);
    });
    drawer.SlotSaveSliceMovie();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
    ASSERT_TRUE(QFile::exists(avi));
    EXPECT_EQ(QDir(QString::fromStdString(dir.Path())).entryList(QDir::Files), QStringList{"m.avi"});
    const auto probe = telvtest::RunCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=width,height,nb_read_frames -of default=nw=1 " +
        telvtest::ShellQuote(avi.toStdString()));
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_NE(probe.output.find("width=26"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("height=18"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("nb_read_frames=13"), std::string::npos) << probe.output;
}

TEST(SliceDrawerExport, PictureSequenceNamesAndLabels) {
    SKGL_REQUIRE_DISPLAY();
    StHookGuard guard;
    telvtest::TempDir dir;
    StVolume v(20, 30, 100);
    TELV::CZarnHeaderTools::SetSpacing(v.img, 2e-6, 2e-6, 2e-6);
    CMemSliceIteratorXY it(&v.img);
    CSliceDrawerWidget drawer(nullptr, "drawer");
    drawer.DrawSlice(&it);
    QStringList boxes;
    AnswerMovieDialog(QString::fromStdString(dir.File("a.png")), true, &boxes);
    drawer.SlotSaveSliceMovie();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(";").toStdString();
    QStringList files = QDir(QString::fromStdString(dir.Path())).entryList({"a*.png"}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 100);
    EXPECT_EQ(files.first(), "a000.png");
    EXPECT_EQ(files.last(), "a099.png");
    const QImage frame(QString::fromStdString(dir.File("a042.png")));
    EXPECT_EQ(frame.size(), QSize(30 + 50, 20 + 50));
    EXPECT_EQ(drawer.MovieMargin(), 50u);
    // The slice sits at (40, 25), upright.
    EXPECT_EQ(qGray(frame.pixel(40 + 3, 25 + 19)), static_cast<int>(v.V(0, 3, 42)));
    frame.save(QString::fromStdString(skgl::ShotPath("movie_frame_axes.png")));

    // Written again: the overwrite question; No keeps the files untouched.
    TELV::CDialogHook::SetHandler([&](QDialog& d) {
        if (auto* movie = qobject_cast<CDlgSliceMovie_impl*>(&d)) {
            movie->m_pFileNameLineEdit->setText(QString::fromStdString(dir.File("a.png")));
            return static_cast<int>(QDialog::Accepted);
        }
        boxes << d.windowTitle();
        return static_cast<int>(QMessageBox::No);
    });
    QFile::remove(QString::fromStdString(dir.File("a000.png")));
    drawer.SlotSaveSliceMovie();
    EXPECT_EQ(boxes, QStringList{"Files already exist"});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.File("a000.png"))));

    // Ten slices: two digits.
    StVolume ten(4, 4, 10);
    CMemSliceIteratorXY tit(&ten.img);
    drawer.DrawSlice(&tit);
    AnswerMovieDialog(QString::fromStdString(dir.File("b.png")), false);
    drawer.SlotSaveSliceMovie();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.File("b00.png"))));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.File("b09.png"))));
}

TEST(SliceDrawerExport, CancelledVideoRemovedFailuresReported) {
    SKGL_REQUIRE_DISPLAY();
    StHookGuard guard;
    telvtest::TempDir dir;
    StVolume v(16, 16, 60);
    CMemSliceIteratorXY it(&v.img);
    CSliceDrawerWidget drawer(nullptr, "drawer");
    drawer.DrawSlice(&it);

    // Cancel from inside the loop: the first processed event presses Abort.
    const QString avi = QString::fromStdString(dir.File("cancel.avi"));
    AnswerMovieDialog(avi, false);
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<QProgressDialog*>(w)) p->cancel();
    });
    drawer.SlotSaveSliceMovie();
    EXPECT_FALSE(QFile::exists(avi));

    struct {
        QString name;
        QString caption;
        QString text;
    } cases[] = {
        {"noextension", "Error while creating movie slice stack.", "Invalid filename: Could not determine extension!"},
        {"/no/such/dir/m.avi", "Error while creating avi file.", "Could not open file!"},
        {QString::fromStdString(dir.File("movie.AVI")), "Error while creating movie slice stack.",
         "Saving of slice '" + QString::fromStdString(dir.File("movie00.AVI")) +
             "' failed, movie slice stack generation canceled."},
    };
    for (const auto& c : cases) {
        QStringList boxes;
        AnswerMovieDialog(c.name, false, &boxes);
        drawer.SlotSaveSliceMovie();
        ASSERT_EQ(boxes.size(), 1) << c.name.toStdString();
        EXPECT_EQ(boxes[0], c.caption + "|" + c.text);
    }
}
