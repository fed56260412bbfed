// The render engines without OpenGL: what they build and decide before (and
// apart from) any context - pages and their wiring, the histogram, the light
// and its sliders, the iso intervals, the blend-mode check.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>

#include <QCheckBox>
#include <QtTest/QSignalSpy>

#include "EditorTestUtil.h"
#include "TextureLimits.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/TestUtil.h"
#include <QSlider>

#include "wigpak_brickshade/Editors/CClippingDialog.h"
#include "wigpak_brickshade/Editors/CIsoSurfacePage.h"
#include "wigpak_brickshade/Editors/CIsoIntervalsDialog.h"
#include "wigpak_brickshade/Editors/CLightingEditor.h"
#include "wigpak_brickshade/Editors/CPreferencesDialog.h"
#include "wigpak_brickshade/Editors/CRenderManagerDialog.h"
#include "wigpak_brickshade/Editors/CTransferFuncPage.h"
#include "wigpak_brickshade/Engines/C2d3tsRenderEngine.h"
#include "wigpak_brickshade/Engines/C3dtCgIsoValueRenderEngine.h"
#include "wigpak_brickshade/Engines/C3dtCgLightingRenderEngine.h"
#include "wigpak_brickshade/Engines/C3dtCgRenderEngine.h"

namespace Kalo {
// Reads the base's state for the tests.
class CRenderEngineProbe {
public:
    // The array readers return pointers into the engine itself, not copies, so they show its
    // current state and must not be used once the engine is gone.
    static const QString* Labels(const CRenderEngine& e) { return e.m_asAxisLabel; }
    static const float* SpacingRatio(const CRenderEngine& e) { return e.m_afSpacingRatio; }
    static const float* UnitValue(const CRenderEngine& e) { return e.m_afUnitValue; }
    static float Radius(const CRenderEngine& e) { return e.m_fRadius; }
    static const double* ClipPlane(const CRenderEngine& e) { return e.m_adClipPlane; }
    static float Scale(const CRenderEngine& e) { return e.m_fBlendScale; }
    static EnBlendMode Blend(const CRenderEngine& e) { return e.m_eBlendMode; }
};
}  // namespace Kalo

namespace enginestatetest {

using namespace Kalo;
using P = CRenderEngineProbe;

namespace {

// A host without a context: it counts interrupts and the pages handed to it.
class CNoGlHost : public IRenderHost {
public:
    void InterruptRefinement() override { ++interrupts; }
    QColor BBoxColor() const override { return Qt::yellow; }
    QColor LabelColor() const override { return Qt::white; }
    // Answering false keeps the engines from relying on a current context, so SetImage in these
    // tests exercises only what is computed on the CPU.
    bool MakeCurrent() override { return false; }
    void DoneCurrent() override {}
    // The host keeps a bare pointer to the last page it was given. It outlives the engines in
    // these tests, so the pointer may only be compared or used while the engine that handed it
    // over still exists.
    void ConnectPreferences(CPreferencesDialog* page) override { preferences = page; }
    void ConnectPalette(CTransferFuncPage* page) override { palette = page; }
    int interrupts = 0;
    CPreferencesDialog* preferences = nullptr;
    CTransferFuncPage* palette = nullptr;
};

class EngineState : public editortest::App {
protected:
    // The base SetUp comes first because it creates the application, and no widget may be built
    // before that. The engines create their pages as they are constructed.
    void SetUp() override {
        editortest::App::SetUp();
        // The injected limits stand in for the driver's answers, so the engines see the same
        // capabilities on every machine.
        brickshade_test::InjectTextureLimits(16384, 2048, true);
    }
};

// Fills the image and the plain array v with the same bytes, so that numpy can count v while the
// engines count the image. The caller owns the image and must keep it alive as long as an engine
// uses it.
std::unique_ptr<TELV::CImage> RandomVolume(std::mt19937& random, int X, int Y, int Z, std::vector<unsigned char>& v) {
    auto image = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_8, TELV::CSize(X, Y, Z));
    v.resize(static_cast<std::size_t>(X * Y * Z));
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x) {
                // About one voxel in seven is 255 and the rest lie in 0 to 96, so the bins from 97
                // to 254 stay empty in the full-size volume and the top bin is well filled.
                const auto b = static_cast<unsigned char>(random() % 7 == 0 ? 255 : random() % 97);
                // The array is dense with x running fastest: with X = 11 the voxel (2, 1, 0) is at
                // 2 + 11 * 1 = 13. This is the order that reshape(Z, Y, X) expects in the Python
                // text.
                v[static_cast<std::size_t>(x + X * (y + Y * z))] = b;
                // The image is addressed through its strides, so its memory layout need not be as
                // dense as that of v.
                image->Buffer().Ptr()[x * image->Stride().x + y * image->Stride().y + z * image->Stride().z] = b;
            }
    return image;
}

// Keeps the order of the page list, so a comparison with the result checks the order of the pages
// as well as their captions.
std::vector<std::string> Captions(const CRenderEngine& e) {
    std::vector<std::string> c;
    for (const auto& p : e.GetPageList()) c.push_back(p.first);
    return c;
}

}  // namespace

TEST_F(EngineState, PagesCaptionsAndWhereTheTransferFunctionGoes) {
    CNoGlHost host;
    const std::vector<std::string> common{"Transfer Function", "Iso Intervals", "Clipping", "Preferences"};
    {
        // Every engine of this part lives in its own block and is destroyed before the next is
        // built, while the host they point to stays.
        C3dtCgRenderEngine e(&host, "3D_T_CG", CLASSIFICATION_POST);
        EXPECT_EQ(Captions(e), common);
        EXPECT_EQ(e.GetPageList()[0].second, e.RenderManager()->m_TransferFuncPage);
        EXPECT_EQ(e.GetPageList()[1].second, e.RenderManager()->m_IsoSurfacePage);
        EXPECT_EQ(e.Preferences()->objectName(), "prefsdialog");
        EXPECT_EQ(e.Clipping()->objectName(), "clippingdialog");
        EXPECT_EQ(e.RenderManager()->objectName(), "rendermanagerdlg");
        EXPECT_EQ(host.preferences, e.Preferences());
        EXPECT_EQ(host.palette, nullptr);  // the shader engine takes the table itself
        // The page's signals reach the engine.
        emit e.RenderManager()->m_TransferFuncPage->SignalBlendScaleChange(0.25f);
        // The signal takes effect before emit returns, so the engine's state can be read at once
        // without running an event loop.
        EXPECT_FLOAT_EQ(P::Scale(e), 0.25f);
        emit e.RenderManager()->m_TransferFuncPage->SignalBlendChange(BLEND_XRAY);
        EXPECT_EQ(P::Blend(e), BLEND_XRAY);
        EXPECT_TRUE(e.Preferences()->checkBoxProgressiveRefinement->isEnabled());
    }
    {
        // Cleared so that the check below can only pass if this engine's constructor hands its
        // page to the host.
        host.palette = nullptr;
        C3dtRenderEngine e(&host, "3D_T", CLASSIFICATION_POST);
        EXPECT_EQ(Captions(e), common);
        EXPECT_EQ(host.palette, e.RenderManager()->m_TransferFuncPage);  // the host uploads the palette
        emit e.RenderManager()->m_TransferFuncPage->SignalBlendScaleChange(0.25f);
        // The scale keeps its initial 1.0 although the page sent 0.25: in this engine the signal
        // is not wired to the blend scale, in contrast to the shader engine above.
        EXPECT_FLOAT_EQ(P::Scale(e), 1.0f);
    }
    {
        C3dtCgLightingRenderEngine e(&host, "3D_T_CG_LIGHTING", CLASSIFICATION_POST);
        auto c = common;
        c.push_back("Lighting");
        EXPECT_EQ(Captions(e), c);
        EXPECT_EQ(e.LightingEditor()->objectName(), "lightingeditor");
    }
    {
        C3dtCgIsoValueRenderEngine e(&host, "3D_T_CG_ISO_VALUE", CLASSIFICATION_POST);
        EXPECT_EQ(Captions(e), common);
        // The caption is the same as in the other engines, but the page behind it is this engine's
        // own intervals dialog instead of the manager's iso surface page.
        EXPECT_EQ(e.GetPageList()[1].second, e.IsoIntervals());
        EXPECT_EQ(e.IsoIntervals()->objectName(), "isointervalsdlg");
    }
    {
        // The pointer left by the 3D_T engine refers to a page that is already destroyed, so it is
        // cleared before this engine reports its own.
        host.palette = nullptr;
        C2d3tsRenderEngine e(&host, "2D_3TS", CLASSIFICATION_POST);
        EXPECT_EQ(Captions(e), common);
        EXPECT_EQ(host.palette, e.RenderManager()->m_TransferFuncPage);
    }
    // Without framebuffer objects the refinement switch is off in every engine.
    brickshade_test::InjectTextureLimits(16384, 2048, true);
    // The answers describe an OpenGL 2.1 whose extension list names no framebuffer extension.
    // Framebuffer objects became part of the core only with 3.0, so the probe has to find them
    // missing.
    Impl::SetGlSourceForTest([](Impl::StGlStrings& s) {
        s.version = "2.1 Mesa";
        s.extensions = "GL_ARB_multitexture GL_EXT_texture3D GL_ARB_fragment_program GL_ARB_vertex_program";
        s.max2dTextureSize = 4096;
        s.max3dTextureSize = 512;
        return true;
    });
    // The reset makes the probe ask the new source instead of keeping an earlier result, so it
    // must stand between setting the source and probing.
    Impl::ResetProbeForTest();
    {
        std::ostringstream quiet;
        // The probe reports on std::cout. Its text is caught in a local stream, and the old buffer
        // is put back before that stream is destroyed, or std::cout would be left with a dangling
        // buffer.
        std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
        ProbeOpenGL();
        std::cout.rdbuf(old);
    }
    // The source is removed before the ASSERT, which returns from the test when it fails and would
    // otherwise leave the injected answers to later tests.
    Impl::SetGlSourceForTest(nullptr);
    ASSERT_FALSE(HasFramebufferObjects());
    // These engines are built only now, after the probe, because the switch has to reflect the new
    // answers. The first engine of this test had it enabled under the injected limits.
    C3dtCgRenderEngine a(&host, "3D_T_CG", CLASSIFICATION_POST);
    C3dtCgIsoValueRenderEngine b(&host, "3D_T_CG_ISO_VALUE", CLASSIFICATION_POST);
    C2d3tsRenderEngine c(&host, "2D_3TS", CLASSIFICATION_POST);
    for (CPreferencesDialog* p : {a.Preferences(), b.Preferences(), c.Preferences()})
        EXPECT_FALSE(p->checkBoxProgressiveRefinement->isEnabled());
}

TEST_F(EngineState, HistogramsEqualNumpyBincount) {
    TELV_REQUIRE_PYTHON("numpy");
    std::mt19937 random(112);
    std::vector<unsigned char> v;
    // The odd sizes make halving drop the last layer on an axis: 11 x 9 x 7 becomes 5 x 4 x 3 and
    // then 2 x 2 x 1. The full volume adds 693 counts and the two halved ones 60 and 4, so the
    // stack's histogram sums to 757.
    const int X = 11, Y = 9, Z = 7;
    // Declared before the engines and therefore destroyed after them, since they are given only a
    // bare pointer to it.
    auto image = RandomVolume(random, X, Y, Z, v);
    CNoGlHost host;
    C3dtCgRenderEngine shader(&host, "3D_T_CG", CLASSIFICATION_POST);
    shader.SetImage(image.get());
    C2d3tsRenderEngine stack(&host, "2D_3TS", CLASSIFICATION_POST);
    stack.SetImage(image.get());
    EXPECT_FALSE(shader.Ready());  // no context: nothing drawn, yet counted
    // Both histograms travel as one argument, numbers parted by spaces and the two lists by a
    // semicolon, which the Python text splits again.
    std::ostringstream ours;
    for (auto n : shader.Histogram()) ours << n << " ";
    ours << ";";
    for (auto n : stack.Histogram()) ours << n << " ";
    // mkstemp replaces the X characters in place, so the name must be a writable array. The
    // descriptor is closed at once because the file is written by name afterwards.
    char name[] = "/tmp/brickshade_histXXXXXX";
    ::close(mkstemp(name));
    telvtest::WriteFile(name, std::string(v.begin(), v.end()));
    // The halved volumes take the sum of 2 x 2 x 2 voxels shifted right by 3, so the mean is
    // rounded down: a sum of 15 gives 1. The sum can reach 8 * 255 = 2040, hence the wider
    // integers. The second halving works on the already rounded bytes of the first.
    const auto result = telvtest::RunPython(R"(
import sys
import numpy as np
X, Y, Z = 11, 9, 7
v = np.fromfile(sys.argv[1], np.uint8).reshape(Z, Y, X)
def half(a):
    z, y, x = (s // 2 for s in a.shape)
    a = a[:2 * z, :2 * y, :2 * x].astype(np.int64)
    return (a.reshape(z, 2, y, 2, x, 2).sum((1, 3, 5)) >> 3).astype(np.uint8)
h0 = np.bincount(v.ravel(), minlength=256)
h1 = half(v); h2 = half(h1)
stack = h0 + np.bincount(h1.ravel(), minlength=256) + np.bincount(h2.ravel(), minlength=256)
ours = [np.array([int(t) for t in part.split()]) for part in sys.argv[2].split(";")]
print("shader", "ok" if (ours[0] == h0).all() else "differs")
print("stack", "ok" if (ours[1] == stack).all() else "differs")
)",
                                            {name, ours.str()});
    // Removed before the ASSERT so that a failing script leaves no file behind.
    std::remove(name);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "shader ok\nstack ok\n");
    // The pages draw the engine's histogram.
    EXPECT_EQ(shader.RenderManager()->Histogram(), &shader.Histogram());
}

TEST_F(EngineState, GeometryLabelsAndSpacing) {
    CNoGlHost host;
    TELV::CImage image(TELV::IMAGE_GREY_8, TELV::CSize(256, 128, 64));
    C3dtCgRenderEngine e(&host, "3D_T_CG", CLASSIFICATION_POST);
    e.SetImage(&image);
    EXPECT_EQ(P::Labels(e)[0], "256");
    EXPECT_EQ(P::Labels(e)[2], "64");
    EXPECT_FLOAT_EQ(P::UnitValue(e)[1], 1.0f);
    EXPECT_FLOAT_EQ(P::SpacingRatio(e)[2], 1.0f);
    // The radius is half the volume's diagonal plus 1: the diagonal of 256 x 128 x 64 is about
    // 293.3, which gives about 147.6. The slider's maximum is the whole diagonal cut to an integer
    // plus 10, here 303.
    EXPECT_FLOAT_EQ(P::Radius(e), static_cast<float>(std::sqrt((256.0 * 256 + 128 * 128 + 64 * 64) * 0.25)) + 1);
    EXPECT_EQ(e.Clipping()->PosSlider->maximum(), static_cast<int>(std::sqrt(256.0 * 256 + 128 * 128 + 64 * 64)) + 10);
    // A spacing of 0 or below counts as 1 on that axis.
    TELV::CZarnHeaderTools::SetSpacing(image, 2e-6, 0, 6e-6);
    // The image has to be set again after its header changed, because the labels and ratios are
    // worked out when it is set.
    e.SetImage(&image);
    // The ratios are relative to the x spacing. The y spacing of 0 counts as 1, so its ratio is 1
    // / 2e-6 = 500000, while z gives 6e-6 / 2e-6 = 3. The x label is 256 voxels times 2 um.
    EXPECT_FLOAT_EQ(P::SpacingRatio(e)[1], static_cast<float>(1 / 2e-6));
    EXPECT_FLOAT_EQ(P::SpacingRatio(e)[2], 3.0f);
    EXPECT_EQ(P::Labels(e)[0], "512.00 um");
    // Binary foreground volumes disable the manager's pages.
    TELV::CImage binary(TELV::IMAGE_BINARY_FG, TELV::CSize(8, 8, 8));
    e.SetImage(&binary);
    EXPECT_FALSE(e.RenderManager()->m_TransferFuncPage->isEnabled());
    EXPECT_FALSE(e.RenderManager()->m_IsoSurfacePage->isEnabled());
}

TEST_F(EngineState, ClippingAndSwitchSlotsInterruptAndAskForAFrame) {
    CNoGlHost host;
    C3dtCgRenderEngine e(&host, "3D_T_CG", CLASSIFICATION_POST);
    QSignalSpy updates(&e, &CRenderEngine::SignalUpdateGLWidget);
    emit e.Clipping()->SignalClippingChange(0, 1, 0, 7);
    emit e.Clipping()->SignalPositionChange(12);
    EXPECT_EQ(P::ClipPlane(e)[1], 1.0);
    // The position replaces only the last plane value: the first signal had set it to 7, and 12
    // remains while the normal is kept.
    EXPECT_EQ(P::ClipPlane(e)[3], 12.0);
    emit e.Preferences()->SignalBboxToggled(false);
    emit e.Preferences()->SignalDrawAxisToggled(false);
    // Two clipping signals and two switches make four, so one signal must cause exactly one
    // interrupt and one request for a frame.
    EXPECT_EQ(host.interrupts, 4);
    EXPECT_EQ(updates.count(), 4);
    QSignalSpy proxy(&e, &CRenderEngine::SignalDrawProxyGeometry);
    QSignalSpy redGreen(&e, &CRenderEngine::SignalDrawRedGreen);
    emit e.Preferences()->SignalDrawProxyGeometry(true);
    emit e.Preferences()->SignalDrawRedGreen(true);
    EXPECT_EQ(proxy.count(), 1);
    EXPECT_EQ(redGreen.count(), 1);
    // A blend mode outside the three is refused (after being stored).
    EXPECT_THROW(e.SlotSetBlendMode(static_cast<EnBlendMode>(5)), TELV::CException);
    // EXPECT_THROW discards the exception, so the call is made a second time to look at its text.
    try {
        e.SlotSetBlendMode(static_cast<EnBlendMode>(5));
    } catch (const TELV::CException& x) {
        EXPECT_NE(std::string(x.what()).find("Unknown blend mode"), std::string::npos) << x.what();
    }
}

TEST_F(EngineState, LightSlidersRotateAsScipy) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    CNoGlHost host;
    TELV::CImage image(TELV::IMAGE_GREY_8, TELV::CSize(20, 30, 10));
    C3dtCgLightingRenderEngine e(&host, "3D_T_CG_LIGHTING", CLASSIFICATION_POST);
    e.SetImage(&image);
    // Reads the direction anew at every call and copies it, so that it can be compared as a whole.
    auto dir = [&] { return std::array<float, 3>{e.LightDir()[0], e.LightDir()[1], e.LightDir()[2]}; };
    EXPECT_EQ(dir(), (std::array<float, 3>{0, 1, 0}));
    std::ostringstream ours;
    // Nine significant digits carry a float through text without loss.
    ours.precision(9);
    // Slider 1 turns about A (0, 0, 1), slider 2 about U; 400 acts as 360.
    const std::vector<std::pair<int, int>> moves = {{1, 90}, {1, 0}, {1, 30}, {2, 45}, {1, 400}, {2, -20}};
    // A slider sends an absolute angle and the engine turns by the difference to the last one: 90
    // and then 0 turns back by 90. Slider 1 also carries U along and slider 2 carries A, so the
    // order of the moves matters. 400 after 30 turns by 330, and -20 acts as 0 and undoes the 45.
    for (const auto& [slider, angle] : moves) {
        if (slider == 1)
            emit e.LightingEditor()->SignalLightPos1Changed(angle);
        else
            emit e.LightingEditor()->SignalLightPos2Changed(angle);
        const auto d = dir();
        ours << d[0] << " " << d[1] << " " << d[2] << ";";
    }
    // The moves are written out a second time in the Python text, so both lists must be changed
    // together.
    const auto result = telvtest::RunPython(R"(
import sys
import numpy as np
from scipy.spatial.transform import Rotation as R
L, U, A = np.array([0., 1, 0]), np.array([1., 0, 0]), np.array([0., 0, 1])
a1 = a2 = 0
moves = [(1, 90), (1, 0), (1, 30), (2, 45), (1, 400), (2, -20)]
ours = [np.array([float(t) for t in s.split()]) for s in sys.argv[1].split(";")[:-1]]
worst = 0
for (slider, angle), mine in zip(moves, ours):
    b = min(max(angle, 0), 360)
    if slider == 1:
        r = R.from_rotvec(A / np.linalg.norm(A) * np.radians(b - a1)); L, U = r.apply(L), r.apply(U); a1 = b
    else:
        r = R.from_rotvec(U / np.linalg.norm(U) * np.radians(b - a2)); L, A = r.apply(L), r.apply(A); a2 = b
    worst = max(worst, np.abs(L - mine).max())
print("ok" if worst < 1e-5 else "worst %g" % worst)
)",
                                            {ours.str()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "ok\n");
    // The first move: (0, 1, 0) to (-1, 0, 0); the way back restores it.
    C3dtCgLightingRenderEngine f(&host, "3D_T_CG_LIGHTING", CLASSIFICATION_POST);
    f.SetImage(&image);
    f.SlotLightPos1Changed(90);
    EXPECT_NEAR(f.LightDir()[0], -1, 1e-6);
    EXPECT_NEAR(f.LightDir()[1], 0, 1e-6);
    f.SlotLightPos1Changed(0);
    EXPECT_NEAR(f.LightDir()[1], 1, 1e-6);
    // A new image puts the light back without forgetting the slider angles.
    f.SlotLightPos1Changed(90);
    // The light returns to (0, 1, 0), but the stored angle stays 90.
    f.SetImage(&image);
    EXPECT_EQ(f.LightDir()[1], 1.0f);
    f.SlotLightPos1Changed(180);  // turns by 90 from the stored 90
    EXPECT_NEAR(f.LightDir()[0], -1, 1e-6);
    // Ambient 50 gives 0.5, threshold 1 gives 0.01, shininess as given.
    emit f.LightingEditor()->SignalAmbientIntensityChanged(50);
    emit f.LightingEditor()->SignalThresholdChanged(1);
    emit f.LightingEditor()->SignalShininessChanged(64);
    EXPECT_FLOAT_EQ(f.Ambient(), 0.5f);
    EXPECT_FLOAT_EQ(f.ShadowMapBias(), 0.01f);
    EXPECT_FLOAT_EQ(f.Shininess(), 64.0f);
}

TEST_F(EngineState, LightMatricesEqualGluOfTheLightPosition) {
    TELV_REQUIRE_PYTHON("numpy");
    CNoGlHost host;
    TELV::CImage image(TELV::IMAGE_GREY_8, TELV::CSize(40, 30, 20));
    C3dtCgLightingRenderEngine e(&host, "3D_T_CG_LIGHTING", CLASSIFICATION_POST);
    e.SetImage(&image);
    std::ostringstream ours;
    ours.precision(9);
    // Three levels are written, with 16 projection and 16 view numbers each. The matrices are
    // stored by columns, so the Python text reshapes and transposes them. A level l divides the
    // light's distance and both clip distances by 2^l.
    for (int l = 0; l < 3; ++l) {
        for (float m : e.LightProjection(l)) ours << m << " ";
        for (float m : e.LightView(l)) ours << m << " ";
        ours << ";";
    }
    // The light stands where a sphere of radius r just fills a 2 degree view: r is about 27.9 here
    // and the distance about 1600, with the clip planes at about 1572 and 1628. Errors are
    // measured against the largest entry because the entries differ by orders of magnitude.
    const auto result = telvtest::RunPython(R"(
import sys
import numpy as np
r = np.float32(np.sqrt((40 * 40 + 30 * 30 + 20 * 20) * 0.25) + 1)
D = r * np.cos(0.017453292942564074) / np.sin(0.017453292942564074)
def persp(fovy, aspect, n, f):
    t = 1 / np.tan(np.radians(fovy) / 2)
    return np.array([[t / aspect, 0, 0, 0], [0, t, 0, 0], [0, 0, (f + n) / (n - f), 2 * f * n / (n - f)], [0, 0, -1, 0]])
def lookat(eye, c, up):
    f = (c - eye) / np.linalg.norm(c - eye)
    s = np.cross(f, up); s /= np.linalg.norm(s); u = np.cross(s, f)
    m = np.eye(4); m[0, :3], m[1, :3], m[2, :3] = s, u, -f
    t = np.eye(4); t[:3, 3] = -eye
    return m @ t
worst = 0
for l, part in enumerate(sys.argv[1].split(";")[:-1]):
    v = np.array([float(t) for t in part.split()])
    P, V = v[:16].reshape(4, 4).T, v[16:].reshape(4, 4).T
    s = 2.0 ** l
    wantP = persp(2, 1, (D - r) / s, (D + r) / s)
    wantV = lookat(D * np.array([0, 1, 0]) / s, np.zeros(3), np.array([1., 0, 0]))
    worst = max(worst, np.abs(P - wantP).max() / np.abs(wantP).max(), np.abs(V - wantV).max() / np.abs(wantV).max())
print("ok" if worst < 1e-5 else "worst %g" % worst)
)",
                                            {ours.str()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "ok\n");
}

TEST_F(EngineState, IsoIntervalsAreBytesOverTwoFiftyFiveWithHalfAStep) {
    CNoGlHost host;
    C3dtCgIsoValueRenderEngine e(&host, "3D_T_CG_ISO_VALUE", CLASSIFICATION_POST);
    EXPECT_EQ(e.Intervals(), 1);
    EXPECT_EQ(e.IsoValues()[0], (std::pair<float, float>{0.0f, 1.0f}));
    QSignalSpy updates(&e, &CRenderEngine::SignalUpdateGLWidget);
    // A click at density 100 adds (100, 100): densities within half a step of 100/255.
    emit e.IsoIntervals()->SignalIntervalsChanged({{100, 100, true}, {20, 60, false}});
    // The flags of the two intervals differ, yet both are counted, so the flag does not remove an
    // interval.
    EXPECT_EQ(e.Intervals(), 2);
    EXPECT_FLOAT_EQ(e.IsoValues()[0].first, 99.5f / 255);
    EXPECT_FLOAT_EQ(e.IsoValues()[0].second, 100.5f / 255);
    EXPECT_FLOAT_EQ(e.IsoValues()[1].first, 19.5f / 255);
    EXPECT_FLOAT_EQ(e.IsoValues()[1].second, 60.5f / 255);
    // The density itself must lie strictly inside, so that rounding in the float comparison cannot
    // exclude it.
    EXPECT_LT(e.IsoValues()[0].first, 100.0f / 255);
    EXPECT_GT(e.IsoValues()[0].second, 100.0f / 255);
    // An empty list shows every density.
    e.SlotIntervalsChanged({});
    EXPECT_EQ(e.Intervals(), 1);
    EXPECT_LE(e.IsoValues()[0].first, 0.0f);
    EXPECT_GE(e.IsoValues()[0].second, 1.0f);
    // One request comes from the signal and one from calling the slot directly.
    EXPECT_EQ(updates.count(), 2);
}

TEST_F(EngineState, IsoProgramHasOneTestPerInterval) {
    // Building the program text needs neither an engine nor a context, as the function is static
    // and only returns a string.
    const std::string two = C3dtCgIsoValueRenderEngine::BuildIsoSurfaceProgram(2);
    EXPECT_NE(two.find("uniform vec2 isovals[2];"), std::string::npos) << two;
    EXPECT_NE(two.find("(isovals[0].x <= density) && (isovals[0].y >= density)"), std::string::npos);
    EXPECT_NE(two.find("(isovals[1].x <= density) && (isovals[1].y >= density)"), std::string::npos);
    // The dot matters: the declaration contains isovals[2] followed by a semicolon, so only an
    // access to a third interval would match.
    EXPECT_EQ(two.find("isovals[2]."), std::string::npos);
    const std::string one = C3dtCgIsoValueRenderEngine::BuildIsoSurfaceProgram(1);
    EXPECT_NE(one.find("uniform vec2 isovals[1];"), std::string::npos);
    EXPECT_NE(one.find("#if defined(ENTRY_FS_IsoSurface)"), std::string::npos);
}

TEST(EngineScale, MajorTicksAreTheLargestPowerOfTenOfAUnitWithinTheAxis) {
    struct StCase {
        // The extent is the axis length in voxels, unitValue the same length in units, and ticks
        // the expected distance in voxels. For 400 voxels of 800 units the largest power of ten is
        // 100, which gives 400 * 100 / 800 = 50.
        float extent, unitValue, ticks;
    };
    const std::vector<StCase> cases = {
        {256, 1, 256},       // no spacing: the extent is one unit
        {400, 800, 50},      // 400 voxels of 2 um: 100 um are 50 voxels
        {8, 16, 5},          // a flat z of 8 voxels of 2 um: 10 um, at most 8 voxels
        {400, 0.4f, 100},    // 400 voxels make 0.4 units: a tenth of a unit
        {1000, 3.5f, 285.714294f},
    };
    for (const StCase& c : cases) EXPECT_NEAR(MajorTickSpacing(c.extent, c.unitValue), c.ticks, 1e-3) << c.extent << " " << c.unitValue;
}

}  // namespace enginestatetest
