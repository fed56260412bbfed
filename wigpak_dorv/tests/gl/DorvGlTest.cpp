// The surface widget with a real OpenGL context (xcb, GLX, under xvfb-run):
// the surface is drawn, dragging turns it, any button shows the interaction
// list, a new top-level window gets its lists again, a grey image shows the
// box alone. Screenshots land in the build folder.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <memory>

#include "../DorvTestVolumes.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "telvtest/QtApp.h"
#include "telvtest/RequireDisplay.h"
#include "wigpak_dorv/CDORVDisplayWidget.h"
#include "wigpak_dorv/DorvPlugins.h"

using namespace TELV;
using namespace TELV::Dorv;

// LeakSanitizer looks this hook up by its unmangled name, hence extern "C". Leaks with one of
// these libraries in their stack are not reported, so they do not fail the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus\nleak:swrast_dri\nleak:libGLX_mesa\n"; }

namespace {

QApplication* App() { return telvtest::GlApp("wigpak_dorv_gl_tests"); }

#define REQUIRE_DISPLAY() TELV_REQUIRE_DISPLAY(App() != nullptr)

void Pump(int ms) { telvtest::PumpEvents(ms); }

// A failed save is recorded as a failure, but the test goes on.
std::string Shot(const QImage& image, const char* file) {
    const std::string path = std::string(TELV_TEST_BINARY_DIR) + "/" + file;
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
}

// All three channels must exceed 245, so a lit pixel brighter than that counts as background and
// not as surface.
bool IsWhite(QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; }
// Grey shading of the lit surface (material and light are grey).
bool IsSurface(QRgb c) { return !IsWhite(c) && std::abs(qRed(c) - qGreen(c)) < 12 && std::abs(qGreen(c) - qBlue(c)) < 12; }

int CountSurface(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += IsSurface(image.pixel(x, y));
    return n;
}

// button is the one that changed, held those down after the event: a move passes NoButton, a
// release leaves its own button out of held. sendEvent delivers before it returns, so callers can
// check the widget's state at once.
void Send(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), w.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
}

// A shown surface view over a test document.
struct StShown {
    // Members are destroyed in reverse order: the view goes first, while the document it got by
    // plain pointer and its parent window still exist. Keep this order.
    QWidget window;
    std::unique_ptr<CValueMap> doc = std::make_unique<CValueMap>();
    CDORVViewPlugin view;
    explicit StShown(std::unique_ptr<CImage> image) {
        // release() gives up the image here, so the document's entry has to own it from now on.
        doc->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(image.release()));
        doc->SetEntry(CValue_Key("label"), new CValueString("vol"));
        CValueMap params;
        params.SetEntry(CValue_Key("parent"), new CValuePointer<QWidget>(&window));
        view.Init(nullptr, params);
        // The document arrives before the widget is shown, as in the workbench.
        CValueMap given;
        given.SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(doc.get()));
        view.UpdateParameters(given);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view.Widget());
        window.resize(400, 400);
        window.show();
        // Showing a window under X is asynchronous; events must run before the widget has its size
        // and context.
        Pump(400);
    }
    CDORVDisplayWidget& W() { return *view.Widget(); }
    // update() only schedules a paint, so events are pumped before the framebuffer is read.
    QImage Frame() {
        W().update();
        Pump(100);
        return W().grabFramebuffer();
    }
};

}  // namespace

TEST(DorvGl, TheSurfaceIsDrawnAndDraggingTurnsIt) {
    REQUIRE_DISPLAY();
    StShown s(dorvtest::Volume(IMAGE_BINARY_FG, 48, 40, 36));
    const QImage before = s.Frame();
    Shot(before, "dorv_view.png");
    EXPECT_GT(CountSurface(before), 2000) << "a lit surface fills part of the view";
    EXPECT_TRUE(IsWhite(before.pixel(2, 2))) << "white background";
    EXPECT_EQ(s.W().ShownList(), 1);

    // A drag of half the width to the right turns by 90 degrees about y.
    QWidget& w = s.W();
    // Starting at a quarter of the width keeps the whole drag inside the widget: at 400 pixels it
    // runs from x = 100 to 300, and 200 * 180 / 400 gives the 90 degrees.
    const QPoint start(w.width() / 4, w.height() / 2);
    Send(w, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(s.W().ShownList(), 2) << "the interaction list while the button is held";
    // Taken before the move, so this frame shows the interaction list at the unturned position.
    const QImage moving = s.Frame();
    Shot(moving, "dorv_view_interaction.png");
    EXPECT_GT(CountSurface(moving), 500);
    Send(w, QEvent::MouseMove, start + QPoint(w.width() / 2, 0), Qt::NoButton, Qt::LeftButton);
    Send(w, QEvent::MouseButtonRelease, start + QPoint(w.width() / 2, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(s.W().ShownList(), 1);
    const auto& r = s.W().Rotation();
    // R_y(90) in column order: x goes to -z, z goes to x.
    EXPECT_NEAR(r[0], 0, 1e-5);
    // An element's index is 4 * column + row: r[2] is the z part of where x goes, r[8] the x part
    // of where z goes, and r[5] shows that y stays.
    EXPECT_NEAR(r[2], -1, 1e-5);
    EXPECT_NEAR(r[8], 1, 1e-5);
    EXPECT_NEAR(r[5], 1, 1e-5);
    const QImage after = s.Frame();
    Shot(after, "dorv_view_turned.png");
    EXPECT_GT(CountSurface(after), 2000);
    EXPECT_NE(before, after) << "the turned surface looks different";

    // A drag down by the full height turns by 180 degrees about x, applied on the left.
    Send(w, QEvent::MouseButtonPress, QPoint(10, 0), Qt::LeftButton, Qt::LeftButton);
    Send(w, QEvent::MouseMove, QPoint(10, w.height()), Qt::NoButton, Qt::LeftButton);
    Send(w, QEvent::MouseButtonRelease, QPoint(10, w.height()), Qt::LeftButton, Qt::NoButton);
    EXPECT_NEAR(s.W().Rotation()[5], -1, 1e-5);
    // This sign proves the order. The first turn took x to -z and the half turn about x, applied
    // on the left, takes that to +z; applied on the right it would leave x at -z and give -1.
    EXPECT_NEAR(s.W().Rotation()[2], 1, 1e-5);
}

TEST(DorvGl, AnyButtonShowsTheInteractionListWithoutTurning) {
    REQUIRE_DISPLAY();
    StShown s(dorvtest::Noise(64, 64, 64));
    EXPECT_GT(s.W().InteractionStep(), 1) << "noise needs a coarser interaction list";
    // A copy, not a reference, so that the comparison after the move is against the old values.
    const auto rotation = s.W().Rotation();
    QWidget& w = s.W();
    Send(w, QEvent::MouseButtonPress, QPoint(50, 50), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(s.W().ShownList(), 2);
    // With the left button, 100 pixels across a 400 pixel wide view would turn by 45 degrees, so
    // an unwanted turn could not go unnoticed.
    Send(w, QEvent::MouseMove, QPoint(150, 90), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(s.W().Rotation(), rotation);
    // The frame must be taken before the release, which brings back list 1.
    const QImage coarse = s.Frame();
    Shot(coarse, "dorv_noise_interaction.png");
    Send(w, QEvent::MouseButtonRelease, QPoint(150, 90), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(s.W().ShownList(), 1);
    const QImage fine = s.Frame();
    Shot(fine, "dorv_noise_fine.png");
    EXPECT_GT(CountSurface(coarse), 1000);
    EXPECT_GT(CountSurface(fine), 1000);
    // The rotation is the same in both frames, so the difference comes from the lists.
    EXPECT_NE(coarse, fine);
}

TEST(DorvGl, ANewTopLevelWindowGetsTheListsAgain) {
    REQUIRE_DISPLAY();
    StShown s(dorvtest::Volume(IMAGE_BINARY_FG, 40, 40, 40));
    const int shown = CountSurface(s.Frame());
    // Fatal, because the later check is relative: with nothing drawn here, shown / 2 would be a
    // meaningless bound.
    ASSERT_GT(shown, 1000);
    // Qt gives the widget a new context in another window.
    QWidget other;
    auto* layout = new QVBoxLayout(&other);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the widget to this layout reparents it from s.window to other.
    layout->addWidget(&s.W());
    other.resize(400, 400);
    other.show();
    Pump(400);
    const QImage again = s.Frame();
    Shot(again, "dorv_view_reparented.png");
    EXPECT_GT(CountSurface(again), shown / 2);
    // other is destroyed before s and deletes its child widgets. The widget must go back to
    // s.window first, or the view in s would be left with a deleted one.
    layout->removeWidget(&s.W());
    s.W().setParent(&s.window);
}

TEST(DorvGl, AGreyImageShowsTheBoxAloneAndANewSizeMovesTheCamera) {
    REQUIRE_DISPLAY();
    StShown s(dorvtest::Volume(IMAGE_GREY_8, 40, 40, 40, 200));
    const QImage box = s.Frame();
    Shot(box, "dorv_grey_box.png");
    // The box's red lines do not count as surface, since their red and green channels differ by
    // far more than 12.
    EXPECT_EQ(CountSurface(box), 0);
    int red = 0;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) {
            const QRgb c = box.pixel(x, y);
            red += qRed(c) > 100 && qGreen(c) < 60 && qBlue(c) < 60;
        }
    EXPECT_GT(red, 100) << "the dark red box";
    EXPECT_EQ(s.view.Description(), "40x40x40 can not render this");
    // A document four times as large is framed at once, without a resize.
    const float near40 = s.W().CameraDistance();
    auto big = std::make_unique<CValueMap>();
    big->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(dorvtest::Volume(IMAGE_BINARY_FG, 160, 160, 160).release()));
    CValueMap given;
    given.SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(big.get()));
    s.view.UpdateParameters(given);
    // Read before any events are pumped, so the update itself must have moved the camera. The
    // distance follows the volume's diagonal plus 2, so the ratio is 279.13 / 71.28, about 3.92
    // and not 4.
    EXPECT_NEAR(s.W().CameraDistance() / near40, (std::sqrt(3.0f) * 160 + 2) / (std::sqrt(3.0f) * 40 + 2), 1e-3);
    const QImage large = s.Frame();
    Shot(large, "dorv_view_large.png");
    // The same widget that showed the box alone now has to draw a surface.
    EXPECT_GT(CountSurface(large), 2000);
    // A white corner shows that the larger volume does not spill over the view.
    EXPECT_TRUE(IsWhite(large.pixel(2, 2)));
}
