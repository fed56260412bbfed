// The render widget on Mesa: the camera driven by slots and mouse events, the
// Qt 6 life cycle (lazy context, re-parenting, grabs after changes, the
// background in snapshots), the progressive levels, red-green stereo, the
// animation timer, snapshots and movies.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "GlCanvas.h"
#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/FullDisk.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"
#include "wigpak_brickshade/CRenderWidget.h"
#include "wigpak_brickshade/Editors/CPreferencesDialog.h"
#include "wigpak_brickshade/Engines/CRenderEngine.h"
#include "wigpak_brickshade/GlExtHelper.h"
#include "wigpak_workbench/WorkbenchMessages.h"

using namespace Kalo;
using namespace brickshade_gl;
using TMatrix = CRenderWidget::TMatrix;

namespace {

// A ball of rising density in a cube of n voxels.
std::unique_ptr<TELV::CImage> Ball(int n) {
    // For n = 24 the centre c is 11.5. Voxel (11, 11, 11) lies 0.075 radii from it and gets about
    // 235; a corner lies 1.73 radii away and gets 0. The bump adds 60 where x and y both exceed
    // 12, inside the ball, and the sum is capped at 255 before the cast to a byte.
    auto image = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_8, TELV::CSize(n, n, n));
    const double c = (n - 1) / 2.0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double r = std::sqrt((x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c)) / c;
                const double v = r < 1 ? 255 * (1 - r) : 0;
                // An off-centre bump, so that turns are visible.
                const double bump = (x > n / 2 && y > n / 2) ? 60 : 0;
                image->Buffer().Ptr()[x * image->Stride().x + y * image->Stride().y + z * image->Stride().z] =
                    static_cast<unsigned char>(std::min(255.0, v + (r < 1 ? bump : 0)));
            }
    return image;
}

// The product a x b of column-major matrices as GL stores them: the element in a row and column c
// is at c * 4 + row. b acts on a vertex first, so a factor on the left turns about the screen's
// axes and one on the right about the model's.
TMatrix Mul(const TMatrix& a, const TMatrix& b) {
    TMatrix r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) r[c * 4 + row] += a[k * 4 + row] * b[c * 4 + k];
    return r;
}

// A rotation about a unit axis (glRotate).
TMatrix Rot(double deg, int axis) {
    const double r = deg * M_PI / 180, c = std::cos(r), s = std::sin(r);
    TMatrix m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    // The two axes that turn, in cyclic order. For axis 2 they are 0 and 1, so 90 degrees gives
    // m[1] = 1 and m[4] = -1, which takes x to y. The diagonal element of the axis itself keeps
    // its 1.
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    m[i * 4 + i] = static_cast<float>(c);
    m[j * 4 + j] = static_cast<float>(c);
    m[i * 4 + j] = static_cast<float>(s);
    m[j * 4 + i] = static_cast<float>(-s);
    return m;
}

void ExpectNear(const TMatrix& a, const TMatrix& b, float tolerance, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " element " << i;
}

// Counts the pixels whose colour is not the background. The mask drops alpha, which depends on the
// image's format and not on what was drawn.
int Lit(const QImage& image, QRgb background = qRgb(0, 0, 0)) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xffffff) != (background & 0xffffff);
    return n;
}

int Differing(const QImage& a, const QImage& b) {
    // -1 fails a check for equality with 0 as well as a check for more than some number of changed
    // pixels, so a wrong size does not pass for either. Unlike Lit, the comparison below includes
    // alpha.
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    // Qt reports a move with no button of its own and the pressed ones in held; a press has its
    // button in both and a release in button alone. sendEvent is synchronous, so the widget has
    // handled the event when Send returns.
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// A drag from one point to another in steps.
void Drag(QWidget* w, QPoint from, QPoint to, Qt::MouseButton button, int steps = 1) {
    Send(w, QEvent::MouseButtonPress, from, button, button);
    // Each position is computed from the start, so the last step lands exactly on the target. From
    // (20, 20) to (50, 30) in 3 steps the offsets are (10, 3), (20, 7) and (30, 10).
    for (int i = 1; i <= steps; ++i) Send(w, QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, button);
    Send(w, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

// Gives each test a fresh image and a way to make widgets, and takes back the hooks a test has
// installed. The widgets live in the test bodies and so are gone before TearDown runs.
class RenderWidget : public ::testing::Test {
protected:
    void SetUp() override {
        BRICKSHADE_REQUIRE_DISPLAY();
        // The file dialogs keep their folders in the registry.
        static const bool core = (TELV::KorInit(3), true);
        (void)core;
        ProbeOpenGL();
        m_pImage = Ball(24);
    }
    // The handler, the chooser and the step timer are static and outlive the test. The lambdas
    // installed there often capture locals by reference, which would dangle in the next test.
    void TearDown() override {
        TELV::CDialogHook::ClearHandler();
        TELV::CFileDialog::ClearChooser();
        CRenderWidget::SetStepTimerForTest(nullptr);
    }
    // The widget has no parent, so the unique_ptr owns it, and it is not shown. Tests that need
    // real paint events call show(); the others draw through GrabFrame.
    std::unique_ptr<CRenderWidget> Make(int w = 160, int h = 120) {
        auto widget = std::make_unique<CRenderWidget>(RENDER_ENGINE_3D_T_CG, CLASSIFICATION_POST, nullptr, "renderwidget");
        widget->resize(w, h);
        return widget;
    }
    // Widgets are handed the raw pointer. As a member of the fixture the image outlives the
    // widgets made in a test body.
    std::unique_ptr<TELV::CImage> m_pImage;
};

// Runs the event loop until the widget has painted its full-resolution
// level (at most 20 s: a loaded machine or a sanitizer build draws slowly),
// then a little longer to see any frame that should not come, and returns
// every level painted meanwhile.
std::vector<int> LevelsUntilFull(CRenderWidget& widget) {
    std::vector<int> levels;
    QElapsedTimer t;
    t.start();
    // Level 0 is the full resolution, so the wait ends once it is the last level painted. On a
    // timeout the levels so far are returned, and the caller's comparison fails and prints them
    // instead of hanging.
    while (t.elapsed() < 20000 && (levels.empty() || levels.back() != 0)) {
        telvtest::PumpEvents(20);
        for (int level : widget.Renderer().TakePaintedLevels()) levels.push_back(level);
    }
    // Without this extra wait a refinement that wrongly started over, such as 2, 1, 0, 2, would
    // look complete.
    telvtest::PumpEvents(100);
    for (int level : widget.Renderer().TakePaintedLevels()) levels.push_back(level);
    return levels;
}

}  // namespace

TEST_F(RenderWidget, TheEngineAndItsPagesExistWhenTheConstructorReturnsAndUnusableEnginesAreRefused) {
    auto widget = Make();
    ASSERT_NE(widget->Engine(), nullptr);
    EXPECT_EQ(widget->EngineKind(), RENDER_ENGINE_3D_T_CG);
    EXPECT_FALSE(widget->Engine()->GetPageList().empty());
    EXPECT_NE(widget->ProgressiveControl(), nullptr) << "the preferences page's check box";
    EXPECT_EQ(widget->LocalAngles(), (std::array<int, 3>{315, 0, 315}));
    EXPECT_EQ(widget->findChild<QTimer*>("animtimer"), widget->AnimationTimer());
    // Kept to compare the pointer after the refusals below: a failed SetRenderEngine must neither
    // replace nor drop the running engine.
    CRenderEngine* engine = widget->Engine();
    EXPECT_TELV_THROW(widget->SetRenderEngine(6, CLASSIFICATION_POST), Generic, "Unknown render engine");
    EXPECT_TELV_THROW(widget->SetRenderEngine(9, CLASSIFICATION_POST), Generic, "Unknown render engine");
    // Mesa has no paletted textures: those engines would call absent entry points.
    for (unsigned kind : {0u, 1u, 2u}) {
        const auto& engines = GetSupportedEngines();
        // Where the driver does support the engine there is no refusal to expect, so that kind is
        // passed over.
        if (std::find(engines.begin(), engines.end(), static_cast<EnRenderEngine>(kind)) != engines.end()) continue;
        EXPECT_TELV_THROW(widget->SetRenderEngine(kind, CLASSIFICATION_POST), Generic,
                          "Render engine '" + CRenderEngineUtilities::MapEngineEnumToString(kind) +
                              "' is not supported by this OpenGL implementation");
    }
    EXPECT_EQ(widget->Engine(), engine) << "the current engine stays";
    EXPECT_THROW(CRenderWidget(RENDER_ENGINE_AUTO_SELECT, CLASSIFICATION_POST, nullptr, "x"), TELV::CException);
}

TEST_F(RenderWidget, ZoomClampsTheAppliedValueAndKeepsTheRequestedOne) {
    auto widget = Make();
    struct Case {
        // value goes into the slot, requested is what RequestedZoom keeps unchanged, applied is
        // the value clamped to 10..495 that the view uses. 600 is kept as 600 but drawn as 495; 9
        // is drawn as 10.
        int value, requested, applied;
    };
    // Below 10 % the volume would shrink to a point (0 % shows nothing).
    for (const Case& c : {Case{600, 600, 495}, Case{-5, -5, 10}, Case{0, 0, 10}, Case{9, 9, 10}, Case{10, 10, 10},
                          Case{250, 250, 250}, Case{495, 495, 495}}) {
        widget->SlotSetZoomValue(c.value);
        EXPECT_EQ(widget->RequestedZoom(), c.requested) << c.value;
        EXPECT_EQ(widget->Zoom(), c.applied) << c.value;
        // The engine takes the zoom as a factor: 250 % is 2.5.
        EXPECT_FLOAT_EQ(widget->Engine()->m_fZoom, c.applied / 100.0f);
        TMatrix scale{};
        scale[0] = scale[5] = scale[10] = c.applied / 100.0f;
        scale[15] = 1;
        ExpectNear(widget->ViewMatrix(), Mul(widget->RotationMatrix(), scale), 1e-5f, "view = rotation x zoom");
    }
    // The wheel steps by 10 and reports the zoom.
    widget->SlotSetZoomValue(100);
    // Created after the zoom was set back to 100, so the spy counts the wheel's signals alone.
    QSignalSpy spy(widget.get(), &CRenderWidget::SignalZoomValueChanged);
    // An angle delta of 120 is one notch of a common wheel.
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget.get(), &up);
    EXPECT_EQ(widget->Zoom(), 110);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 110);
    // Wheeled down from 20 %: 10 %, and there it stays.
    widget->SlotSetZoomValue(20);
    QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // The first notch goes from 20 to 10; the other two run into the lower limit. The signal has
    // to carry the applied zoom, not the value asked for.
    for (int i = 0; i < 3; ++i) QCoreApplication::sendEvent(widget.get(), &down);
    EXPECT_EQ(widget->Zoom(), 10);
    EXPECT_EQ(spy.last().at(0).toInt(), 10);
}

TEST_F(RenderWidget, DragsWithTheLeftButtonTurnAboutTheScreensVerticalAndPanAndZoomByMode) {
    // With 200 x 100 the angles are round: 180 degrees to the full width or height, so 50 pixels
    // across or 25 down make 45 degrees.
    auto widget = Make(200, 100);
    widget->show();
    const QPoint mid(0, 50);
    // The full width to the right: half a turn about the screen's y axis.
    const TMatrix before = widget->ViewMatrix();
    QSignalSpy gy(widget.get(), &CRenderWidget::SignalAngleGYChanged);
    Drag(widget.get(), mid, mid + QPoint(200, 0), Qt::LeftButton);
    EXPECT_EQ(widget->GlobalAngles()[1], 180);
    ASSERT_FALSE(gy.isEmpty());
    EXPECT_EQ(gy.last().at(0).toInt(), 180);
    // A turn about a screen axis multiplies the view from the left.
    ExpectNear(widget->ViewMatrix(), Mul(Rot(180, 1), before), 1e-4f, "screen y");
    // A quarter width to the left adds 315.
    Drag(widget.get(), QPoint(100, 50), QPoint(50, 50), Qt::LeftButton);
    EXPECT_EQ(widget->GlobalAngles()[1], (180 + 315) % 360);
    // The right button turns about the screen's z axis; a drag down about x.
    const TMatrix before2 = widget->ViewMatrix();
    Drag(widget.get(), QPoint(10, 10), QPoint(60, 10), Qt::RightButton);
    EXPECT_EQ(widget->GlobalAngles()[2], 45);
    ExpectNear(widget->ViewMatrix(), Mul(Rot(45, 2), before2), 1e-4f, "screen z");
    const TMatrix before3 = widget->ViewMatrix();
    Drag(widget.get(), QPoint(10, 10), QPoint(10, 35), Qt::LeftButton);
    EXPECT_EQ(widget->GlobalAngles()[0], 45);
    ExpectNear(widget->ViewMatrix(), Mul(Rot(45, 0), before3), 1e-4f, "screen x");

    // Move mode: the displacement from the press point, from the base projection.
    widget->SetMouseMode(1);
    QSignalSpy offX(widget.get(), &CRenderWidget::SignalRenderOffXChanged);
    // The three moves lie 10, 20 and 30 pixels from the press point. The pan must end at 30;
    // adding up the distances of the moves would give 60.
    Drag(widget.get(), QPoint(20, 20), QPoint(50, 30), Qt::LeftButton, 3);
    EXPECT_EQ(widget->PanX(), 30);
    EXPECT_EQ(widget->PanY(), 10);
    EXPECT_EQ(offX.last().at(0).toInt(), 30);
    TMatrix shift{};
    shift[0] = shift[5] = shift[10] = shift[15] = 1;
    // Widget coordinates grow downwards and GL's upwards, so 10 pixels down shift the projection
    // by -10.
    shift[12] = 30, shift[13] = -10;
    ExpectNear(widget->CurrentProjection(), Mul(widget->BaseProjection(), shift), 1e-4f, "pan");
    // A new drag starts again from the base projection, with either button: the pan is 5, not 30 +
    // 5.
    Drag(widget.get(), QPoint(20, 20), QPoint(25, 20), Qt::RightButton);
    EXPECT_EQ(widget->PanX(), 5);
    EXPECT_EQ(widget->PanY(), 0);

    // Zoom mode: up by a fifth of the height asks 12 more per step from the press point.
    widget->SetMouseMode(2);
    widget->SlotSetZoomValue(100);
    // 20 pixels up in two moves, at 10 and 20 pixels from the press point. With 60 % to the full
    // height of 100 they take off 6 and then 12, so unlike the pan the moves add up: 100 - 6 - 12
    // = 82.
    Drag(widget.get(), QPoint(20, 80), QPoint(20, 60), Qt::LeftButton, 2);
    EXPECT_EQ(widget->Zoom(), 100 - 6 - 12);
    EXPECT_EQ(widget->RequestedZoom(), 82);
    // One move of 30 pixels down adds 18, which brings the zoom back to 100.
    Drag(widget.get(), QPoint(20, 60), QPoint(20, 90), Qt::LeftButton, 1);
    EXPECT_EQ(widget->Zoom(), 82 + 18);

    // An unknown mode is accepted here and refused at the next mouse move. MouseMove is called
    // directly, since an exception must not pass through Qt's event delivery.
    widget->SetMouseMode(7);
    EXPECT_TELV_THROW(widget->MouseMove(1, 1, true, false), Unimp, "Unimplemented mouse mode");
    EXPECT_TELV_THROW(widget->RotateGlobal(10, 3), Generic, "Unknown rotation axis");
}

TEST_F(RenderWidget, PresetsResetAndResizeEmitWhatTheViewParametersFollow) {
    auto widget = Make();
    QSignalSpy lz(widget.get(), &CRenderWidget::SignalAngleLZChanged);
    QSignalSpy zoom(widget.get(), &CRenderWidget::SignalZoomValueChanged);
    // Gives the presets a global angle to clear; without it the check for zero global angles below
    // would prove nothing.
    widget->SlotRotateGY(40);
    widget->SlotSetXY();
    const TMatrix first = widget->ViewMatrix();
    // A preset sets the view from scratch, so applying it twice gives bit for bit the same matrix.
    widget->SlotSetXY();
    EXPECT_EQ(widget->ViewMatrix(), first);
    ExpectNear(first, Rot(180, 1), 1e-6f, "XY preset");
    EXPECT_EQ(widget->LocalAngles(), (std::array<int, 3>{0, 180, 0}));
    EXPECT_EQ(widget->GlobalAngles(), (std::array<int, 3>{0, 0, 0}));
    // One zoom signal from each of the two XY presets so far; the slider follows even though the
    // zoom is the same.
    EXPECT_EQ(zoom.count(), 2);
    widget->SlotSetXZ();
    EXPECT_EQ(widget->LocalAngles(), (std::array<int, 3>{0, 0, 270}));
    // XZ is the XY view followed by turns of -90 degrees about y, z and y, each multiplied from
    // the right and so about the model's own axes.
    ExpectNear(widget->ViewMatrix(), Mul(Mul(Mul(Rot(180, 1), Rot(-90, 1)), Rot(-90, 2)), Rot(-90, 1)), 1e-5f, "XZ");
    widget->SlotSetYZ();
    EXPECT_EQ(widget->LocalAngles(), (std::array<int, 3>{0, 90, 0}));
    widget->SlotVReset();
    EXPECT_EQ(widget->LocalAngles(), (std::array<int, 3>{315, 0, 315}));
    ExpectNear(widget->ViewMatrix(), Mul(Rot(315, 0), Rot(315, 2)), 1e-5f, "reset");
    EXPECT_EQ(lz.last().at(0).toInt(), 315);
    // A local turn multiplies from the right by the difference.
    const TMatrix r0 = widget->RotationMatrix();
    // The slot takes an absolute angle. The reset left x at 315, so 345 turns the model by the
    // difference of 30 degrees.
    widget->SlotRotateLX(345);
    ExpectNear(widget->RotationMatrix(), Mul(r0, Rot(30, 0)), 1e-5f, "local x");

    QSignalSpy width(widget.get(), &CRenderWidget::SignalRenderWidthChanged);
    QSignalSpy offY(widget.get(), &CRenderWidget::SignalRenderOffYChanged);
    // A width of 1 is no usable projection and must stay silent; the first signal then comes from
    // the real size below.
    widget->SetProjection(1, 500);
    EXPECT_EQ(width.count(), 0);
    widget->SetProjection(300, 200);
    ASSERT_EQ(width.count(), 1);
    EXPECT_EQ(width.at(0).at(0).toInt(), 300);
    EXPECT_EQ(offY.at(0).at(0).toInt(), 0);
    EXPECT_EQ(widget->RenderHeight(), 200);
}

TEST_F(RenderWidget, AGrabShowsTheLastChangeAndReparentingKeepsImageEngineAndPages) {
    auto widget = Make();
    QMainWindow first;
    // The main window takes ownership of its central widget, so the unique_ptr has to let go and
    // the raw pointer is used from here on.
    first.setCentralWidget(widget.release());
    auto* w = static_cast<CRenderWidget*>(first.centralWidget());
    first.resize(200, 160);
    first.show();
    w->SetImage(m_pImage.get());
    telvtest::PumpEvents(100);
    const QImage shown = w->GrabFrame();
    EXPECT_GT(Lit(shown), 500) << "the volume is drawn";
    EXPECT_TRUE(w->GlFailure().empty()) << w->GlFailure();
    w->SlotRotateLZ(100);
    const QImage turned = w->GrabFrame();
    EXPECT_GT(Differing(shown, turned), 100) << "a grab right after a slot shows its change";
    // 315 is the angle the widget started with, so the picture must return to the first grab pixel
    // for pixel.
    w->SlotRotateLZ(315);
    EXPECT_EQ(Differing(shown, w->GrabFrame()), 0) << "back where it was";

    CRenderEngine* engine = w->Engine();
    const auto pages = engine->GetPageList();
    // Counted before the move, since a QOpenGLWidget put under another top-level window gets a new
    // context and with it a new initializeGL. Textures of the old context are lost, while the
    // engine object and its pages must survive.
    const int contexts = w->ContextsInitialised();
    QMainWindow second;
    second.resize(200, 160);
    w->setParent(&second);
    second.setCentralWidget(w);
    second.show();
    first.hide();
    telvtest::PumpEvents(100);
    const QImage moved = w->GrabFrame();
    EXPECT_GT(w->ContextsInitialised(), contexts) << "a new context";
    EXPECT_EQ(w->Engine(), engine);
    EXPECT_EQ(w->Engine()->GetPageList(), pages);
    EXPECT_TRUE(w->Engine()->Ready()) << "textures rebuilt from the held image";
    // Checked first so that a different size is reported as such, not as a pixel count of -1.
    ASSERT_EQ(moved.size(), shown.size());
    EXPECT_EQ(Differing(shown, moved), 0);
    moved.save(QString::fromStdString(ShotPath("renderwidget_reparented.png")));
}

TEST_F(RenderWidget, ANonBlackBackgroundSurvivesGrabsAndSnapshots) {
    auto widget = Make();
    widget->SetImage(m_pImage.get());
    // Plays the user: picks a colour in the colour dialog and accepts it, and rejects other
    // dialogs. The casts give both returns of the lambda the same type.
    TELV::CDialogHook::SetHandler([](QDialog& d) {
        auto* dialog = qobject_cast<QColorDialog*>(&d);
        if (!dialog) return int(QDialog::Rejected);
        dialog->setCurrentColor(QColor(40, 80, 160));
        return int(QDialog::Accepted);
    });
    widget->SlotSetBackgroundColor();
    EXPECT_EQ(widget->BackgroundColor(), QColor(40, 80, 160));
    const QImage frame = widget->GrabFrame();
    // Pixel (157, 3) in the upper right corner, which the volume does not cover, so the plain
    // background shows there.
    EXPECT_EQ(frame.pixel(frame.width() - 3, 3) & 0xffffff, qRgb(40, 80, 160) & 0xffffff);
    // A cancelled colour dialog changes nothing.
    TELV::CDialogHook::SetHandler([](QDialog&) { return int(QDialog::Rejected); });
    widget->SlotSetBBoxColor();
    // Yellow is the colour the box had before the rejected dialog.
    EXPECT_EQ(widget->BBoxColor(), QColor(255, 255, 0));

    QTemporaryDir dir;
    const QString path = dir.filePath("shot.png");
    TELV::CFileDialog::SetChooser([&](const TELV::CFileDialog::StRequest& r) {
        EXPECT_EQ(r.filter.toStdString(), "Images (*.bmp *.png *.xpm)");
        return QStringList{path};
    });
    widget->MakeSnapshot();
    QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.pixel(saved.width() - 3, 3) & 0xffffff, qRgb(40, 80, 160) & 0xffffff);
    // Differing compares alpha too, so the file is converted to a format without it before it is
    // set against the grabbed frame.
    EXPECT_EQ(Differing(saved.convertToFormat(QImage::Format_RGB32), frame), 0);
    if (telvtest::PeerPresent(telvtest::HaveProgram("identify"), "program identify")) {
        EXPECT_EQ(telvtest::RunCommand("identify -format '%m %w %h' " + telvtest::ShellQuote(path.toStdString())).output,
                  "PNG 160 120");
    }
    // A cancelled dialog writes nothing.
    TELV::CFileDialog::SetChooser([](const TELV::CFileDialog::StRequest&) { return QStringList(); });
    widget->MakeSnapshot();
    // Still the one file of the first snapshot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(RenderWidget, ProgressiveRefinementPaintsLevelsTwoOneZeroAndAChangeStartsAgain) {
    ASSERT_TRUE(HasFramebufferObjects());
    auto widget = Make(160, 120);
    widget->SetImage(m_pImage.get());
    widget->show();
    // Takes the levels of the first paints away, so that the next list starts with the change that
    // follows it.
    LevelsUntilFull(*widget);
    // Progressive off: full frames only.
    widget->SlotRotateLZ(10);
    EXPECT_EQ(LevelsUntilFull(*widget), (std::vector<int>{0}));

    ASSERT_NE(widget->ProgressiveControl(), nullptr);
    widget->ProgressiveControl()->setChecked(true);  // the preferences page
    EXPECT_EQ(LevelsUntilFull(*widget), (std::vector<int>{2, 1, 0}));
    widget->SlotRotateLZ(20);
    EXPECT_EQ(LevelsUntilFull(*widget), (std::vector<int>{2, 1, 0}));

    // A change during the quarter-size pass: only that frame, flag cleared.
    widget->SlotRotateLZ(30);
    // Set before the paint, the flag is seen after the first, quarter-size pass: that frame is
    // shown and levels 1 and 0 do not follow. The renderer has to clear the flag itself, or the
    // next refinement would stop as well.
    widget->Renderer().m_bInterrupt = true;
    widget->repaint();
    // Long enough for the other two levels to turn up if the interruption did not hold.
    telvtest::PumpEvents(200);
    EXPECT_EQ(widget->Renderer().TakePaintedLevels(), (std::vector<int>{2}));
    EXPECT_FALSE(widget->Renderer().m_bInterrupt);

    // A grab always gives the finished frame.
    widget->SlotRotateLZ(40);
    const QImage progressive = widget->GrabFrame();
    widget->SlotSetProgressiveRendering(false);
    const QImage direct = widget->GrabFrame();
    EXPECT_EQ(Differing(progressive, direct), 0);

    // The level textures follow the size.
    widget->resize(1024, 768);
    telvtest::PumpEvents(100);
    widget->GrabFrame();
    // Each level halves both sides of the one before: 1024, 512, 256. Sizes kept from the 160 x
    // 120 widget would show up here.
    EXPECT_EQ(widget->Renderer().LevelTextureSize(0), (std::vector<int>{1024, 768}));
    EXPECT_EQ(widget->Renderer().LevelTextureSize(1), (std::vector<int>{512, 384}));
    EXPECT_EQ(widget->Renderer().LevelTextureSize(2), (std::vector<int>{256, 192}));
}

TEST_F(RenderWidget, CoarseLevelsReachTheWidgetsFramebufferAsEnlargedPixels) {
    auto widget = Make(160, 160);
    widget->SetImage(m_pImage.get());
    widget->SlotSetZoomValue(400);
    widget->Engine()->SlotDrawBBox(false);
    widget->SlotSetProgressiveRendering(true);
    const QImage full = widget->GrabFrame();
    std::array<QImage, 3> level;
    for (int l : {1, 2}) {
        // Makes the grab stop at a coarse level, which it would otherwise refine to the finished
        // frame. -1 gives the normal course back before the next round.
        widget->Renderer().m_nForceLevel = l;
        level[static_cast<std::size_t>(l)] = widget->GrabFrame();
        widget->Renderer().m_nForceLevel = -1;
        level[static_cast<std::size_t>(l)].save(QString::fromStdString(ShotPath("renderwidget_level" + std::to_string(l) + ".png")));
    }
    full.save(QString::fromStdString(ShotPath("renderwidget_level0.png")));
    const QImage& quarter = level[2];
    // A coarse level is drawn into a texture first and then enlarged into the widget's
    // framebuffer. Had that second step missed it, the grab would be almost black.
    EXPECT_GT(Lit(quarter), Lit(full) / 2) << "not drawn into framebuffer 0";
    EXPECT_GT(Differing(quarter, full), 100);
    // Nearest filtering: the quarter frame's pixels come in blocks of 4 x 4.
    int blocky = 0, rows = 0;
    // 160 divides by 4, so multiples of 4 are the corners of the enlarged pixels. 20 x 20 corners
    // are tested, and more than 300 of the 400 must match the pixel to the right or below.
    for (int y = 40; y < 120; y += 4)
        for (int x = 40; x < 120; x += 4) {
            ++rows;
            const QRgb p = quarter.pixel(x, y);
            blocky += quarter.pixel(x + 1, y) == p || quarter.pixel(x, y + 1) == p;
        }
    EXPECT_GT(blocky, rows * 3 / 4);
    // The centre looks alike at every level.
    const QRgb c0 = full.pixel(80, 80), c2 = quarter.pixel(80, 80);
    EXPECT_NEAR(qGreen(c0), qGreen(c2), 40);
    // Levels run from 0 to 2.
    EXPECT_THROW(widget->Renderer().RenderSingleFrame(3, true), TELV::CException);
}

TEST_F(RenderWidget, RedGreenWritesTheLeftViewToRedAndBlueAndTheRightToGreenAndBlue) {
    // Blocks of 6 voxels with sharp edges, which a turn of one degree moves.
    auto blocks = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_8, TELV::CSize(48, 48, 48));
    for (int z = 0; z < 48; ++z)
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                blocks->Buffer().Ptr()[x * blocks->Stride().x + y * blocks->Stride().y + z * blocks->Stride().z] =
                    ((x / 6 + y / 6 + z / 6) % 2) ? 120 : 0;
    auto widget = Make(160, 160);
    widget->SetImage(blocks.get());
    widget->SlotSetZoomValue(230);
    // Only the volume (the box and axes are yellow and coloured).
    widget->Engine()->SlotDrawBBox(false);
    widget->Engine()->SlotDrawAxis(false);
    // Kept for the last check, after stereo has been switched off and the turns have been undone.
    const QImage mono = widget->GrabFrame();
    widget->SlotDrawRedGreen(true);
    EXPECT_TRUE(widget->Renderer().RedGreen());
    const QImage stereo = widget->GrabFrame();
    stereo.save(QString::fromStdString(ShotPath("renderwidget_redgreen.png")));
    widget->SlotDrawRedGreen(false);
    // The eyes are the projection turned by -0.5 and +0.5 degrees about the
    // vertical: the same as the model turned about the screen's y axis.
    widget->RotateGlobal(-0.5f, 1);
    const QImage left = widget->GrabFrame();
    // From -0.5 by 1 to +0.5 degrees; the last turn of -0.5 brings the model back to where mono
    // was grabbed.
    widget->RotateGlobal(1.0f, 1);
    const QImage right = widget->GrabFrame();
    widget->RotateGlobal(-0.5f, 1);
    // Pixels where a channel of the stereo frame differs from that channel of
    // one eye's view, per channel and eye. The turned model is sliced along
    // its own view direction, so the eyes' views match the stereo channels
    // closely, not exactly: each channel is far nearer to its own eye.
    int off[3][2] = {}, eyesDiffer = 0;
    const auto channel = [](QRgb p, int c) { return c == 0 ? qRed(p) : c == 1 ? qGreen(p) : qBlue(p); };
    // Away from the axes indicator in the lower left corner.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x) {
            const QRgb p = stereo.pixel(x, y), eye[2] = {left.pixel(x, y), right.pixel(x, y)};
            for (int c = 0; c < 3; ++c)
                for (int e = 0; e < 2; ++e) off[c][e] += std::abs(channel(p, c) - channel(eye[e], c)) > 12;
            eyesDiffer += std::abs(qRed(eye[0]) - qRed(eye[1])) > 12;
        }
    // If both eyes showed the same picture, the comparisons below would tell nothing about which
    // eye went into which channel.
    EXPECT_GT(eyesDiffer, 20) << "the two eyes see different views";
    // Twice the deviation from the own eye must still be below that from the other: 100 pixels off
    // the left view would need more than 200 off the right.
    EXPECT_LT(2 * off[0][0], off[0][1]) << "red: the left view " << off[0][0] << " " << off[0][1] << " " << eyesDiffer;
    EXPECT_LT(2 * off[1][1], off[1][0]) << "green: the right view";
    // Both eyes write blue, and the right one is drawn last, so its values are the ones that
    // remain.
    EXPECT_LT(2 * off[2][1], off[2][0]) << "blue keeps the right view";
    EXPECT_FALSE(widget->Renderer().RedGreen());
    // A few pixels may differ, since the three turns cancel out in floating point only up to
    // rounding.
    EXPECT_LE(Differing(widget->GrabFrame(), mono), 20);
}

TEST_F(RenderWidget, TheAnimationIntervalFollowsTheStepTimeAndTheControlIsDisabledMeanwhile) {
    struct Case {
        int ms, interval;
    };
    // The interval is twice the step time but at least 100 ms: 49 gives 98 and so 100, 120 gives
    // 240. From 500 ms a step the answer is -1, no animation by timer.
    for (const Case& c : {Case{0, 100}, Case{30, 100}, Case{49, 100}, Case{50, 100}, Case{120, 240}, Case{499, 998},
                          Case{500, -1}, Case{900, -1}})
        EXPECT_EQ(CRenderWidget::AnimationInterval(c.ms), c.interval) << c.ms;
    auto widget = Make();
    widget->SetImage(m_pImage.get());
    QCheckBox* control = widget->ProgressiveControl();
    ASSERT_NE(control, nullptr);
    control->setChecked(true);
    for (const Case& c : {Case{30, 100}, Case{120, 240}}) {
        // c is captured by copy, because the function stays installed after this pass of the loop
        // has ended.
        CRenderWidget::SetStepTimerForTest([c] { return c.ms; });
        const auto lx = widget->LocalAngles()[0];
        widget->SlotDoAnim(true);
        EXPECT_TRUE(widget->AnimationTimer()->isActive());
        EXPECT_EQ(widget->AnimationTimer()->interval(), c.interval);
        EXPECT_FALSE(control->isEnabled());
        // The animation draws full frames; stopping it must bring back the progressive setting
        // made with the check box.
        EXPECT_FALSE(widget->Renderer().m_bProgressive);
        EXPECT_EQ(widget->LocalAngles()[0], (lx + 1) % 360) << "one step shown";
        widget->SlotDoAnim(false);
        EXPECT_FALSE(widget->AnimationTimer()->isActive());
        EXPECT_TRUE(control->isEnabled());
        EXPECT_TRUE(widget->Renderer().m_bProgressive);
    }
    // 600 ms is too slow for the timer, so none runs. The animation still counts as switched on,
    // and the check box stays disabled until it is switched off.
    CRenderWidget::SetStepTimerForTest([] { return 600; });
    widget->SlotDoAnim(true);
    EXPECT_FALSE(widget->AnimationTimer()->isActive());
    EXPECT_FALSE(control->isEnabled());
    widget->SlotDoAnim(false);
    EXPECT_TRUE(control->isEnabled());
    // Measured: one step is shown and timed (the interval depends on the
    // machine's load, so only the step is checked here).
    CRenderWidget::SetStepTimerForTest(nullptr);
    const auto lz = widget->LocalAngles()[2];
    widget->SlotDoAnim(true);
    // A step turns by 1 degree about x and by 2 about z.
    EXPECT_EQ(widget->LocalAngles()[2], (lz + 2) % 360);
    // On a slow machine the measured step may take 500 ms or more, and then the timer rightly does
    // not run.
    if (widget->AnimationTimer()->isActive()) {
        EXPECT_GE(widget->AnimationTimer()->interval(), 100);
    }
    widget->SlotDoAnim(false);
    EXPECT_FALSE(widget->AnimationTimer()->isActive());
}

TEST_F(RenderWidget, FileNamesOfMovieFrames) {
    EXPECT_EQ(CRenderWidget::ExtensionOf("a/volume.png").toStdString(), "png");
    // Only what follows the last dot of the file name goes; the dots in the folder and within the
    // name stay.
    EXPECT_EQ(CRenderWidget::WithoutExtension("a.b/volume.x.BMP").toStdString(), "a.b/volume.x");
    EXPECT_EQ(CRenderWidget::MovieFrameName("/t/volume.png", 0), "/t/volume00000.png");
    EXPECT_EQ(CRenderWidget::MovieFrameName("/t/volume.BMP", 359), "/t/volume00359.BMP");
    // No dot, nothing before the dot, and no name at all: none of them leaves both a stem and an
    // extension.
    for (const char* bad : {"volume", ".png", ""}) {
        EXPECT_TELV_THROW(CRenderWidget::ExtensionOf(bad), Generic, "Invalid filename: Could not determine extension!");
        EXPECT_TELV_THROW(CRenderWidget::WithoutExtension(bad), Generic,
                          "Invalid filename: Could not determine extension!");
    }
    // 1 for the slash, 2489 letters, 5 digits and 4 for the extension make 2499. One letter more,
    // as in tooLong, is refused.
    const QString fits = "/" + QString(2489, 'a') + ".png";  // 2499 characters with the frame number
    EXPECT_EQ(CRenderWidget::MovieFrameName(fits, 7).size(), 2499u);
    const QString tooLong = "/" + QString(2490, 'a') + ".png";
    const std::string what = telvtest::WhatOf([&] { CRenderWidget::MovieFrameName(tooLong, 7); });
    // rfind with position 0 matches at the start alone, so this checks the beginning of the long
    // message.
    EXPECT_EQ(what.rfind("Frame file name too long (2499 characters at most): /aaa", 0), 0u) << what;
}

TEST_F(RenderWidget, AMovieWrites360FramesOfAFullTurnAndAsksBeforeOverwriting) {
    // Small frames, because 360 of them are drawn, written and read back.
    auto widget = Make(96, 72);
    widget->SetImage(m_pImage.get());
    widget->SlotSetProgressiveRendering(true);
    QTemporaryDir dir;
    const QString path = dir.filePath("volume.png");
    TELV::CFileDialog::SetChooser([&](const TELV::CFileDialog::StRequest& r) {
        EXPECT_EQ(r.filter.toStdString(), "Image Sequence (*.png *.bmp)");
        return QStringList{path};
    });
    int questions = 0;
    QString question;
    // The handler captures this by reference, so changing it later changes the reply without
    // installing a new handler.
    int answer = QMessageBox::No;
    TELV::CDialogHook::SetHandler([&](QDialog& d) {
        ++questions;
        if (auto* box = qobject_cast<QMessageBox*>(&d)) question = box->windowTitle() + "|" + box->text();
        return answer;
    });
    widget->MakeMovie();
    EXPECT_EQ(questions, 0);
    // Frame k is drawn at k degrees about z, so the last one leaves the angle at 359.
    EXPECT_EQ(widget->LocalAngles()[2], 359);
    EXPECT_TRUE(widget->Renderer().m_bProgressive) << "progressive rendering restored";
    const QStringList frames = QDir(dir.path()).entryList({"volume*.png"}, QDir::Files, QDir::Name);
    // An ASSERT, as first() and last() below must not be called on an empty list.
    ASSERT_EQ(frames.size(), 360);
    EXPECT_EQ(frames.first().toStdString(), "volume00000.png");
    EXPECT_EQ(frames.last().toStdString(), "volume00359.png");
    const QImage f0(dir.filePath("volume00000.png")), f90(dir.filePath("volume00090.png"));
    EXPECT_EQ(f0.size(), QSize(96, 72));
    EXPECT_GT(Differing(f0, f90), 50);
    const std::string pattern = dir.filePath("volume%05d.png").toStdString();
    if (telvtest::PeerPresent(telvtest::HaveProgram("ffprobe"), "program ffprobe")) {
        EXPECT_EQ(telvtest::RunCommand("ffprobe -v error -f image2 -i " + telvtest::ShellQuote(pattern) +
                                       " -count_frames -select_streams v:0"
                                       " -show_entries stream=width,height,nb_read_frames -of csv=p=0")
                      .output,
                  "96,72,360\n");
    }
    if (telvtest::PeerPresent(telvtest::HaveProgram("compare"), "program compare")) {
        const telvtest::CommandResult compare =
            telvtest::RunCommand("compare -metric AE " + telvtest::ShellQuote(dir.filePath("volume00000.png").toStdString()) +
                                 " " + telvtest::ShellQuote(dir.filePath("volume00090.png").toStdString()) + " null:");
        // compare exits with 1 for images that differ; 0 would mean equal ones and 2 an error of
        // the program itself.
        EXPECT_EQ(compare.exitCode, 1) << "the frames differ: " << compare.output;
    }

    // Again: one question; No writes nothing.
    const auto stamp = std::filesystem::last_write_time(dir.filePath("volume00000.png").toStdString());
    // Turns the view, so that frames written in spite of the No would differ from f0 even if the
    // time stamp were too coarse to show it.
    widget->SlotRotateLX(10);
    widget->MakeMovie();
    EXPECT_EQ(questions, 1);
    EXPECT_NE(question.indexOf("360 frame files"), -1) << question.toStdString();
    EXPECT_EQ(std::filesystem::last_write_time(dir.filePath("volume00000.png").toStdString()), stamp);
    EXPECT_EQ(QImage(dir.filePath("volume00000.png")), f0);

    // A frame that cannot be written stops the movie with a message naming it.
    QDir(dir.path()).remove("volume00005.png");
    // A folder cannot be replaced by a frame, whatever rights the test runs with, so frame 5 fails
    // after 0 to 4 have been written.
    QDir(dir.path()).mkdir("volume00005.png");
    answer = QMessageBox::Yes;
    questions = 0;
    widget->MakeMovie();
    // Both boxes get Yes. question holds the text of the latest one, so the check below sees the
    // error.
    EXPECT_EQ(questions, 2) << "overwrite?, then the error";
    EXPECT_EQ(question.toStdString(),
              "Error while creating movie|Could not write the frame " + dir.filePath("volume00005.png").toStdString());
    EXPECT_TRUE(widget->Renderer().m_bProgressive);
    // The wait cursor has to be taken back on the error path as well.
    EXPECT_FALSE(QApplication::overrideCursor());
}

namespace {

// Opens the FIFO for reading after a while and drains it, so that a writer
// blocked on it goes on (and the test fails instead of hanging); Used() says
// whether anybody had opened it for writing by then.
class CFifoWatch {
public:
    explicit CFifoWatch(std::string path)
        : m_path(std::move(path)), m_thread([this] {
              // Waits up to 100 x 100 ms = 10 s, in short pieces so that the destructor is not
              // held up. A movie that behaves is over long before the FIFO gets a reader.
              for (int i = 0; i < 100 && !m_bStop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
              if (m_bStop) return;
              // With O_NONBLOCK the open returns at once even without a writer, and it releases a
              // writer that is blocked in its own open.
              const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
              if (fd < 0) return;
              char buffer[4096];
              // Ends after about 50 x 20 ms = 1 s without data. read gives 0 without a writer and
              // -1 while a writer is silent; both count as idle.
              for (int idle = 0; idle < 50 && !m_bStop; ++idle) {
                  const ssize_t n = ::read(fd, buffer, sizeof buffer);
                  if (n > 0) {
                      // Set when bytes arrive; a writer that opens the FIFO and sends nothing does
                      // not set it.
                      m_bUsed = true;
                      idle = 0;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
              ::close(fd);
          }) {}
    ~CFifoWatch() {
        // The flag comes before the join, else the destructor would wait for the whole delay.
        m_bStop = true;
        m_thread.join();
    }
    bool Used() const { return m_bUsed; }

private:
    std::string m_path;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bUsed{false};
    // Declared last: members are initialised in this order, so the path and both flags exist
    // before the thread starts to read them.
    std::thread m_thread;
};

// The movie's frames in the folder, and whether each is a whole image of the size.
int WholeFrames(const QString& folder, const QSize& size, std::string& broken) {
    int whole = 0;
    for (const QString& name : QDir(folder).entryList({"*.png"}, QDir::Files, QDir::Name)) {
        const QImage frame(QDir(folder).filePath(name));
        if (frame.size() == size)
            ++whole;
        else
            broken += name.toStdString() + " ";
    }
    return whole;
}

}  // namespace

// On a full disk the movie stops at the frame that does not fit and says
// so; the frames written before are whole images and no partial frame or
// temporary file is left. A FIFO named like a frame is refused before any
// frame is written, without waiting for a reader. Full disk on a small tmpfs
// where the test may mount one, else through the file size limit.
TEST_F(RenderWidget, AMovieOnAFullDiskOrOverAFifoStopsWithItsMessage) {
    auto widget = Make(96, 72);
    widget->SetImage(m_pImage.get());
    std::vector<std::string> boxes;
    TELV::CDialogHook::SetHandler([&](QDialog& d) {
        auto* box = qobject_cast<QMessageBox*>(&d);
        boxes.push_back(box ? (box->windowTitle() + "|" + box->text()).toStdString() : "dialog");
        return int(QMessageBox::Yes);
    });
    telvtest::SmallDisk disk(256 * 1024);
    QTemporaryDir limited;
    for (const bool tmpfs : {true, false}) {
        SCOPED_TRACE(tmpfs ? "full tmpfs" : "file size limit");
        // Mounting may not be permitted; the pass with the file size limit still runs then.
        if (tmpfs && !disk.Mounted()) {
            std::cout << "[ SKIPPED  ] full tmpfs: " << disk.Reason() << std::endl;
            continue;
        }
        const QString folder = tmpfs ? QString::fromStdString(disk.Path()) : limited.path();
        const QString path = QDir(folder).filePath("volume.png");
        TELV::CFileDialog::SetChooser([&](const TELV::CFileDialog::StRequest&) { return QStringList{path}; });
        boxes.clear();
        {
            // Optional, because only the second pass limits the file size. The inner block ends
            // the limit before the results are examined.
            std::optional<telvtest::ScopedFileSizeLimit> limit;
            if (tmpfs)
                disk.Fill(40000);
            else
                limit.emplace(600);
            widget->MakeMovie();
        }
        disk.Unfill();
        ASSERT_EQ(boxes.size(), 1u);
        // The system's texts for ENOSPC and EFBIG, which the message box has to pass on.
        const std::string reason = tmpfs ? "No space left on device" : "File too large";
        EXPECT_EQ(boxes[0].rfind("Error while creating movie|Could not write the frame " + folder.toStdString() + "/volume", 0),
                  0u)
            << boxes[0];
        EXPECT_NE(boxes[0].find(reason), std::string::npos) << boxes[0];
        std::string broken;
        const int whole = WholeFrames(folder, QSize(96, 72), broken);
        EXPECT_LT(whole, 360);
        EXPECT_EQ(broken, "") << "frames that are no whole image";
        // Hidden files are listed too, since a temporary file left behind might be one.
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(name.startsWith("volume") && name.endsWith(".png")) << name.toStdString();
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("volume.png");
    TELV::CFileDialog::SetChooser([&](const TELV::CFileDialog::StRequest&) { return QStringList{path}; });
    // Frame 7, so a movie that checked each name only when its turn came would already have
    // written frames 0 to 6.
    const std::string fifo = dir.filePath("volume00007.png").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    boxes.clear();
    {
        CFifoWatch watch(fifo);
        widget->MakeMovie();
        EXPECT_FALSE(watch.Used()) << "the frame went into the FIFO";
    }
    // The FIFO exists under a frame's name, so the overwrite question comes first; it is answered
    // with Yes.
    ASSERT_EQ(boxes.size(), 2u) << "overwrite?, then the error";
    EXPECT_EQ(boxes[1], "Error while creating movie|Could not write the frame " + fifo);
    // QDir::Files does not list a FIFO, so 0 means that the earlier frames were not written
    // either.
    EXPECT_EQ(QDir(dir.path()).entryList({"*.png"}, QDir::Files).size(), 0) << "no frame written (the FIFO is no file)";
    EXPECT_FALSE(QApplication::overrideCursor());
}

// The activity dialog's cancel stops the movie after the frame being
// written: the frames so far stay, whole, and nothing is reported as failed.
TEST_F(RenderWidget, TheActivityDialogsCancelStopsAMovie) {
    auto widget = Make(96, 72);
    widget->SetImage(m_pImage.get());
    std::vector<std::string> boxes;
    TELV::CDialogHook::SetHandler([&](QDialog& d) {
        auto* box = qobject_cast<QMessageBox*>(&d);
        boxes.push_back(box ? (box->windowTitle() + "|" + box->text()).toStdString() : "dialog");
        return int(QMessageBox::Yes);
    });
    QTemporaryDir dir;
    const QString path = dir.filePath("volume.png");
    TELV::CFileDialog::SetChooser([&](const TELV::CFileDialog::StRequest&) { return QStringList{path}; });
    // Pressed once the fifth frame is there.
    QTimer press;
    press.setInterval(5);
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (QDir(dir.path()).entryList({"*.png"}, QDir::Files).size() >= 5) {
            TELV::Workbench::CountActivityCancel();
            // Stopped so that the cancel is counted once and cannot reach a later activity.
            press.stop();
        }
    });
    press.start();
    widget->MakeMovie();
    // The streamed message is evaluated on failure alone, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    std::string broken;
    const int whole = WholeFrames(dir.path(), QSize(96, 72), broken);
    EXPECT_GE(whole, 5);
    // Leaves room for frames written between the fifth file and the next turn of the event loop,
    // yet is far below 360.
    EXPECT_LT(whole, 30);
    EXPECT_EQ(broken, "");
    // Frames start at angle 0, so after whole frames the angle stands at whole - 1: the movie
    // turned no further than it wrote.
    EXPECT_EQ(widget->LocalAngles()[2], whole - 1);
    EXPECT_FALSE(QApplication::overrideCursor());
}

// A snapshot that cannot be written says so (on the error stream and in a
// box) and leaves the file of that name as it was; a FIFO is refused.
TEST_F(RenderWidget, ASnapshotThatCannotBeWrittenIsReportedAndLeavesTheOldFile) {
    auto widget = Make(96, 72);
    widget->SetImage(m_pImage.get());
    std::vector<std::string> boxes;
    TELV::CDialogHook::SetHandler([&](QDialog& d) {
        auto* box = qobject_cast<QMessageBox*>(&d);
        if (!box) return int(QDialog::Rejected);
        // The file dialog's overwrite question is answered with its default.
        if (box->windowTitle() == "Overwrite File") return int(box->standardButton(box->defaultButton()));
        boxes.push_back((box->windowTitle() + "|" + box->text()).toStdString());
        return int(QMessageBox::Ok);
    });
    QTemporaryDir dir;
    const std::string shot = dir.filePath("shot.png").toStdString();
    const std::string fifo = dir.filePath("fifo.png").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    telvtest::WriteFile(shot, "old shot");
    // The first path fails during the write, the second before it. With a limit of 600 bytes the
    // picture does not fit, and the FIFO is refused for what it is.
    const struct {
        std::string path, reason;
    } cases[] = {
        {shot, "Error writing file '" + shot + "' (File too large)!"},
        {fifo, "Could not open file '" + fifo + "': not a regular file!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TELV::CFileDialog::SetChooser([&](const TELV::CFileDialog::StRequest&) { return QStringList{QString::fromStdString(c.path)}; });
        boxes.clear();
        std::string err;
        {
            // Stands guard in both cases; were the FIFO written to, the watch would free the
            // blocked snapshot and Used() would tell.
            CFifoWatch watch(fifo);
            telvtest::ScopedFileSizeLimit limit(600);
            err = telvtest::CaptureStderr([&] { widget->MakeSnapshot(); });
            EXPECT_FALSE(watch.Used()) << "the snapshot went into the FIFO";
        }
        EXPECT_NE(err.find("Saving of " + c.path + " failed !\n"), std::string::npos) << err;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "Error while saving snapshot|" + c.reason);
    }
    // The failed write must not have touched the earlier file, neither cut it short nor replaced
    // it.
    EXPECT_EQ(telvtest::ReadFile(shot), "old shot");
    // QDir::System makes the FIFO count, so the two entries are the old shot and the FIFO; a
    // temporary file left over would be a third.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}
