// The slice viewer plug-in with OpenGL (xcb, GLX, under xvfb-run): the
// library's exports once OpenGL is there, and a shown view of a binary
// volume with its caption (screenshot in the build folder).
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <GL/freeglut.h>

#include <cstring>
#include <memory>

#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CVodovOzeridWidget.h"
#include "telvtest/QtApp.h"
#include "telvtest/RequireDisplay.h"
#include "wigpak_sections/SectionsPlugins.h"

using namespace TELV;
using namespace TELV::Sections;

// The returned object belongs to the caller, so each test puts it straight into a unique_ptr.
// extern "C" makes the linker look for the plain name.
extern "C" TELV::IPluginObject* CreatePluginInstanceEx(const char* name);
// LeakSanitizer finds this hook by its exact name and ignores leaks whose call stack matches one
// of the "leak:" patterns. Under another name the list would have no effect.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus\nleak:swrast_dri\nleak:libGLX_mesa\n"; }

namespace {

QApplication* App() { return telvtest::GlApp("wigpak_sections_gl_tests", {}, glutInit); }

void Pump(int ms) { telvtest::PumpEvents(ms); }

}  // namespace

TEST(SectionsGl, WithOpenGlTheNamesGiveViewsAndFactories) {
    TELV_REQUIRE_DISPLAY(App() != nullptr);
    ASSERT_TRUE(SystemOffersOpenGL());
    std::unique_ptr<IPluginObject> factory(CreatePluginInstanceEx("Factory"));
    EXPECT_NE(dynamic_cast<CVodovOzeridFactory*>(factory.get()), nullptr);
    std::unique_ptr<IPluginObject> view(CreatePluginInstanceEx(""));
    EXPECT_NE(dynamic_cast<CVodovOzeridPlugin*>(view.get()), nullptr);
    // The name "view" is neither "Factory" nor the empty string, and the test expects null for it
    // rather than a default view.
    std::unique_ptr<IPluginObject> lower(CreatePluginInstanceEx("view"));
    EXPECT_EQ(lower, nullptr);
}

TEST(SectionsGl, AShownViewDrawsTheBinaryVolume) {
    TELV_REQUIRE_DISPLAY(App() != nullptr);
    // A 3-D binary volume: a bar along x through a slab.
    auto image = std::make_unique<CImage>(IMAGE_BINARY_FG, CSize(48, 40, 20));
    unsigned char* p = image->Buffer().Ptr();
    // The loop below writes only the ones, so the zeros of the background must be set first.
    std::memset(p, 0, image->Buffer().Size());
    // x runs fastest, then y, then z: voxel (1, 2, 3) is at (3 * 40 + 2) * 48 + 1 = 5857. The bar
    // fills y 16 to 24 and z 6 to 14 over the whole width; the slab fills x 31 to 39 in every row
    // and plane.
    for (int z = 0; z < 20; ++z)
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 48; ++x)
                if ((y > 15 && y < 25 && z > 5 && z < 15) || (x > 30 && x < 40))
                    p[(z * 40 + y) * 48 + x] = 1;
    auto doc = std::make_unique<CValueMap>();
    doc->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(image.release()));
    doc->SetEntry(CValue_Key("label"), new CValueString("bars"));
    doc->SetEntry(CValue_Key("index"), new CValueLong(2));
    doc->SetEntry(CValue_Path("is_saved/image"), new CValueBool(true));

    // Locals are destroyed in reverse order, so the view declared further down goes before the
    // factory, this window and the document it was given.
    QWidget window;
    CValueMap params;
    params.SetEntry(CValue_Key("parent"), new CValuePointer<QWidget>(&window));
    CVodovOzeridFactory factory;
    factory.Init(nullptr, params);
    CValueMap made;
    factory.GetData(made);
    std::unique_ptr<CVodovOzeridPlugin> view(
        static_cast<CVodovOzeridPlugin*>(UnwrapPointer<CPluginBase>(made.Entry(CValue_Key("view plugin"), true))));
    CValueMap given;
    // Only a plain pointer is passed on; the unique_ptr above still holds the document and must
    // outlive its use by the view.
    given.SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(doc.get()));
    view->UpdateParameters(given);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view->Widget());
    window.resize(900, 700);
    window.show();
    Pump(500);
    SectionKit::CVodovOzeridWidget* viewer = view->Widget();
    // Plane z = 10 contains both the bar and the slab.
    viewer->SliceSlider()->setValue(10);
    Pump(300);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("bars 2 - Sliceview"));
    const QImage shot = window.grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(TELV_TEST_BINARY_DIR "/sections_view.png")));
    // The XY drawer shows foreground as white.
    const QImage xy = viewer->GetSliceWidgetXY()->grabFramebuffer();
    int white = 0;
    // The comparison adds 1 or 0 per pixel; the limit of 240 also counts nearly white pixels.
    for (int y = 0; y < xy.height(); ++y)
        for (int x = 0; x < xy.width(); ++x) white += qGray(xy.pixel(x, y)) > 240;
    // Plane z = 10 has 9 * 48 + 40 * 9 - 81 = 711 foreground voxels out of 1920, so 100 leaves
    // plenty of room for scaling.
    EXPECT_GT(white, 100);
    view->DeleteData();
    Pump(50);
}
