/*
 * Puts the picture of a render engine into a Qt OpenGL widget and turns slider, mouse, colour and
 * palette input into repaints. The slots store their change and finish through CommonEnding, which
 * restarts the refinement and asks Qt for a paint; paintGL then sends pending palette data and
 * lets m_Renderer draw. Slots and setters reach OpenGL between MakeCurrent and DoneCurrent, which
 * nest and do nothing while there is no context. Turns are applied to three matrices together,
 * while a zoom rebuilds the view alone. The animation and the 360-frame movie step the camera
 * along the same path.
 */
#include <GL/glew.h>

#include "wigpak_brickshade/CRenderWidget.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QColorDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QMouseEvent>
#include <QToolBox>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/FileIo/RegularFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_brickshade/CBrickshade.h"
#include "wigpak_brickshade/Editors/CPreferencesDialog.h"
#include "wigpak_brickshade/Editors/CTransferFuncPage.h"
#include "wigpak_brickshade/Engines/C2d3tsRenderEngine.h"
#include "wigpak_brickshade/Engines/C3dtCgIsoValueRenderEngine.h"
#include "wigpak_brickshade/Engines/C3dtCgLightingRenderEngine.h"
#include "wigpak_brickshade/Engines/C3dtCgRenderEngine.h"
#include "wigpak_brickshade/Engines/C3dtRenderEngine.h"
#include "wigpak_brickshade/GlContext.h"
#include "wigpak_brickshade/GlExtHelper.h"
#include "wigpak_brickshade/Gl/VectorHelpers.h"
#include "wigpak_workbench/WorkbenchMessages.h"

namespace Kalo {

namespace {

using TMatrix = CRenderWidget::TMatrix;

// The closing zero counts, so the longest frame name has 2499 characters.
constexpr std::size_t c_nFrameNameBuffer = 2500;

TMatrix Identity() {
    // Element m[c * 4 + r] is column c, row r, the layout glLoadMatrixf takes: the diagonal lies
    // at 0, 5, 10 and 15, a translation at 12, 13 and 14.
    TMatrix m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

// a x b, column-major.
TMatrix Mul(const TMatrix& a, const TMatrix& b) {
    // The product applies b first and then a, so a factor on the right acts nearest the model.
    // Mul(Translation(1, 0, 0), Scale(2)) takes x = 3 to 7, the other order to 8.
    TMatrix r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            // Summed in double and rounded once, which slows the drift of camera matrices that are
            // multiplied by ever more turns.
            double s = 0;
            for (int k = 0; k < 4; ++k) s += static_cast<double>(a[k * 4 + row]) * b[c * 4 + k];
            r[c * 4 + row] = static_cast<float>(s);
        }
    return r;
}

// As glRotatef: angle in degrees about (x, y, z), normalised; a zero axis
// gives the identity.
TMatrix Rotation(double angle, double x, double y, double z) {
    const double n = std::sqrt(x * x + y * y + z * z);
    if (n == 0) return Identity();
    x /= n, y /= n, z /= n;
    // For 90 degrees about z, c is 0 and s is 1, so m[1] is 1 and m[4] is -1: the x axis turns
    // onto the y axis.
    const double r = angle * M_PI / 180.0, c = std::cos(r), s = std::sin(r), t = 1 - c;
    TMatrix m = Identity();
    m[0] = static_cast<float>(x * x * t + c);
    m[1] = static_cast<float>(y * x * t + z * s);
    m[2] = static_cast<float>(x * z * t - y * s);
    m[4] = static_cast<float>(x * y * t - z * s);
    m[5] = static_cast<float>(y * y * t + c);
    m[6] = static_cast<float>(y * z * t + x * s);
    m[8] = static_cast<float>(x * z * t + y * s);
    m[9] = static_cast<float>(y * z * t - x * s);
    m[10] = static_cast<float>(z * z * t + c);
    return m;
}

TMatrix Scale(float s) {
    TMatrix m = Identity();
    m[0] = m[5] = m[10] = s;
    return m;
}

TMatrix Translation(float x, float y, float z) {
    TMatrix m = Identity();
    m[12] = x, m[13] = y, m[14] = z;
    return m;
}

// gluPerspective (45 degrees, aspect, 1, 1000) x gluLookAt ((0, 0, 600), 0, (0, 1, 0)).
TMatrix MakeBaseProjection(double aspect) {
    // 45 degrees is the full vertical angle, so the tangent takes half of it and f is about 2.414.
    // At the distance of 600 the view is about 497 units high, and a wider window widens only the
    // horizontal range.
    const double f = 1.0 / std::tan(45.0 * M_PI / 360.0), zn = 1, zf = 1000;
    TMatrix p{};
    p[0] = static_cast<float>(f / aspect);
    p[5] = static_cast<float>(f);
    p[10] = static_cast<float>((zf + zn) / (zn - zf));
    p[11] = -1;
    p[14] = static_cast<float>(2 * zf * zn / (zn - zf));
    // Looking down -z from (0, 0, 600) with y up: a translation by -600.
    return Mul(p, Translation(0, 0, -600));
}

// One timer shared by all widgets. It is empty until SetStepTimerForTest fills it, and while it is
// empty SlotDoAnim measures real time.
std::function<int()>& StepTimer() {
    static std::function<int()> timer;
    return timer;
}

TELV::CException InvalidFilename() {
    return TELV::CException("CRenderWidget", "Invalid filename: Could not determine extension!", nullptr);
}

}  // namespace

// Needs no context of the widget's own: the camera is plain matrices, and the engine's OpenGL part
// waits for initializeGL. An engine kind that SetRenderEngine refuses makes the constructor throw.
CRenderWidget::CRenderWidget(EnRenderEngine kind, EnClassification classification, QWidget* parent, const char* name)
    : QOpenGLWidget(parent),
      m_eEngineKind(kind),
      m_eClassification(classification),
      m_OwnPalette(1024, 0),
      m_pPalette(&m_OwnPalette) {
    if (name) setObjectName(QString::fromLatin1(name));
    // Double buffer, depth and RGB. No alpha channel: the background colour
    // is cleared with alpha 0, and with an alpha channel grabs would lose it.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setDepthBufferSize(24);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(0);
    setFormat(format);

    m_pTimer = new QTimer(this);
    m_pTimer->setObjectName("animtimer");
    connect(m_pTimer, &QTimer::timeout, this, &CRenderWidget::SlotTimeout);

    // The camera needs no OpenGL: presets, projection and the initial view.
    m_PresetXY = Mul(Identity(), Rotation(180, 0, 1, 0));
    // Each preset builds on the one before, so the order counts: 180 degrees about y less 90
    // leaves 90 about y, the local angle SlotSetYZ reports.
    m_PresetYZ = Mul(m_PresetXY, Rotation(-90, 0, 1, 0));
    m_PresetXZ = Mul(Mul(m_PresetYZ, Rotation(-90, 0, 0, 1)), Rotation(-90, 0, 1, 0));
    m_Rotation = m_View = m_Indicator = Identity();
    // A square window is assumed until SetProjection learns the real size.
    m_BaseProjection = MakeBaseProjection(1.0);
    m_Projection = m_BaseProjection;
    // The first view turns by 315 degrees, that is -45, about x and then about z. SlotVReset
    // repeats the two turns and has to stay in step with them.
    RotateAll(Rotation(315, 1, 0, 0));
    m_nLX = 315;
    emit SignalAngleLXChanged(315);
    RotateAll(Rotation(315, 0, 0, 1));
    m_nLZ = 315;
    emit SignalAngleLZChanged(315);

    // The engine (GL-free part) exists when the constructor returns, so its
    // pages can be placed at once.
    m_Renderer.SetWidget(this);
    SetRenderEngine(kind, classification);
    update();
}

CRenderWidget::~CRenderWidget() {
    // Disconnected first, because the context dies later, in the base class, and would then call
    // ReleaseGl on members that are gone.
    if (m_ContextGone) disconnect(m_ContextGone);
    const bool current = IsValidContext(context());
    // The engine is destroyed with the context current, so that what it holds there can be freed;
    // without a valid context the OpenGL calls below are skipped.
    if (current) makeCurrent();
    m_pEngine.reset();
    if (current) {
        m_Renderer.ReleaseGL();
        if (m_nAxesList) glDeleteLists(m_nAxesList, 1), m_nAxesList = 0;
        doneCurrent();
    }
}

// ---------------------------------------------------------------------------
// Engine and image

void CRenderWidget::SetRenderEngine(unsigned kind, EnClassification classification) {
    // RENDER_ENGINE_AUTO_SELECT, being 6, is refused too: the caller has to resolve it first. The
    // default case of the switch can therefore only mean engine 5.
    if (kind > RENDER_ENGINE_3D_T_CG_ISO_VALUE)
        throw TELV::CException("CRenderWidget::SetRenderEngine", "Unknown render engine", nullptr);
    // Only what this OpenGL implementation can run: the paletted engines call
    // entry points that Mesa's loader answers but the driver lacks.
    ProbeOpenGL();
    const std::list<EnRenderEngine>& supported = GetSupportedEngines();
    // Both checks come before the old engine is dropped, so a refused kind leaves the widget with
    // the engine it had.
    if (std::find(supported.begin(), supported.end(), static_cast<EnRenderEngine>(kind)) == supported.end()) {
        const std::string message = "Render engine '" + CRenderEngineUtilities::MapEngineEnumToString(kind) +
                                    "' is not supported by this OpenGL implementation";
        throw TELV::CException("CRenderWidget::SetRenderEngine", message.c_str(), nullptr);
    }

    // False until initializeGL has run. The engine is then built without OpenGL, and initializeGL
    // calls its InitializeGL later.
    const bool current = MakeCurrent();
    m_pEngine.reset();
    m_Renderer.SetEngine(nullptr);
    // The pointer leads into a page of the engine just destroyed, so it is cleared until the new
    // engine's pages have been searched.
    m_pProgressiveControl = nullptr;
    std::unique_ptr<CRenderEngine> engine;
    switch (kind) {
    case RENDER_ENGINE_2D_3TS:
    case RENDER_ENGINE_2D_3TS_TRI: {
        auto e = std::make_unique<C2d3tsRenderEngine>(this, kind == RENDER_ENGINE_2D_3TS ? "2D_3TS" : "2D_3TS_TRI",
                                                      static_cast<int>(classification));
        // Both 2D engines are the same class; the name and this flag tell them apart.
        e->m_bTrilinear = kind == RENDER_ENGINE_2D_3TS_TRI;
        engine = std::move(e);
        break;
    }
    case RENDER_ENGINE_3D_T:
        engine = std::make_unique<C3dtRenderEngine>(this, "3D_T", static_cast<int>(classification));
        break;
    case RENDER_ENGINE_3D_T_CG:
        engine = std::make_unique<C3dtCgRenderEngine>(this, "3D_T_CG", static_cast<int>(classification));
        break;
    case RENDER_ENGINE_3D_T_CG_LIGHTING:
        engine =
            std::make_unique<C3dtCgLightingRenderEngine>(this, "3D_T_CG_LIGHTING", static_cast<int>(classification));
        break;
    default:
        engine =
            std::make_unique<C3dtCgIsoValueRenderEngine>(this, "3D_T_CG_ISO_VALUE", static_cast<int>(classification));
        break;
    }
    m_pEngine = std::move(engine);
    m_eEngineKind = static_cast<EnRenderEngine>(kind);
    m_eClassification = classification;
    connect(m_pEngine.get(), &CRenderEngine::SignalUpdateGLWidget, this, &CRenderWidget::SlotUpdate);
    connect(m_pEngine.get(), &CRenderEngine::SignalDrawRedGreen, this, &CRenderWidget::SlotDrawRedGreen);
    m_Renderer.SetEngine(m_pEngine.get());
    // The check box sits on the engine's Preferences page. SlotDoAnim locks it and reads it back
    // through this pointer, which stays null when the engine has no such page.
    for (const auto& [caption, page] : m_pEngine->GetPageList())
        if (caption == "Preferences")
            if (auto* preferences = qobject_cast<CPreferencesDialog*>(page))
                m_pProgressiveControl = preferences->checkBoxProgressiveRefinement;
    if (current) {
        // A context exists already: the new engine's resources now.
        try {
            m_pEngine->InitializeGL();
        } catch (const TELV::CException& e) {
            // The engine stays installed after a failure; the reason is kept in m_sGlFailure.
            m_sGlFailure = e.what();
            std::cerr << e.FormattedWhat() << std::endl;
        }
        m_pEngine->m_nViewportWidth = static_cast<int>(m_Renderer.Width());
        m_pEngine->m_nViewportHeight = static_cast<int>(m_Renderer.Height());
        DoneCurrent();
    }
    // The zoom belongs to the widget and outlives an engine, so the new one gets the present
    // percentage as a factor, 150 becoming 1.5.
    m_pEngine->m_fZoom = static_cast<float>(m_nZoom) / 100.0f;
}

void CRenderWidget::SetClassification(EnClassification classification) {
    m_eClassification = classification;
    if (m_pEngine) m_pEngine->SetClassification(classification);
}

void CRenderWidget::SetImage(TELV::IImage* image) {
    // A null image changes nothing: the engine keeps what it had and no repaint is asked for.
    if (!image || !m_pEngine) return;
    m_pEngine->SetImage(image);
    m_Renderer.m_bHasImage = true;
    CommonEnding();
}

// ---------------------------------------------------------------------------
// OpenGL

bool CRenderWidget::MakeCurrent() {
    // The calls are counted, so a method that holds the context can call another that asks for it.
    // Each true needs one DoneCurrent, and a false must have none. With m_nContexts at 0
    // initializeGL has not run, so the OpenGL entry points may not be loaded.
    if (!IsValidContext(context()) || m_nContexts == 0) return false;
    if (m_nCurrentDepth++ == 0) {
        // Only the outermost call checks whether the context is current already, as it is inside
        // Qt's own callbacks. DoneCurrent then leaves it alone, because Qt goes on using it.
        m_bOwnCurrent = !IsCurrentContext(context());
        if (m_bOwnCurrent) makeCurrent();
    }
    return true;
}

void CRenderWidget::DoneCurrent() {
    if (m_nCurrentDepth > 0 && --m_nCurrentDepth == 0 && m_bOwnCurrent) {
        doneCurrent();
        m_bOwnCurrent = false;
    }
}

void CRenderWidget::initializeGL() {
    // Counted first, since MakeCurrent refuses at 0 and SetProjection below goes through it.
    ++m_nContexts;
    // The static local runs InitGlew once per process, however many contexts follow. It needs a
    // current context, which Qt provides here.
    static const bool glew = Impl::InitGlew();
    (void)glew;
    ProbeOpenGL();
    // The context goes (re-parenting, destruction): free what lives in it.
    if (m_ContextGone) disconnect(m_ContextGone);
    m_ContextGone = OnContextGone(context(), this, [this] { ReleaseGl(); });

    // Clear colour, enables and pixel alignment are context state, so each new context gets them
    // again.
    glClearColor(static_cast<float>(m_BackgroundColor.red()) / 255.0f,
                 static_cast<float>(m_BackgroundColor.green()) / 255.0f,
                 static_cast<float>(m_BackgroundColor.blue()) / 255.0f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // Alignment 1 means rows without padding: five RGB pixels take 15 bytes, where the default of
    // 4 would count 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    BuildAxesList();
    m_sGlFailure.clear();
    if (m_pEngine) {
        try {
            // Programs, and the textures of an image the engine already holds.
            m_pEngine->InitializeGL();
        } catch (const TELV::CException& e) {
            m_sGlFailure = e.what();
            std::cerr << e.FormattedWhat() << std::endl;
        }
    }
    // The widget's size at once: Qt 6 does not resize a widget that was
    // never shown before its first paint (a grab).
    const int w = std::max(2, static_cast<int>(width() * devicePixelRatio()));
    // Both sides are at least 2, as SetProjection ignores anything smaller. A height of 300 at a
    // device ratio of 1.5 gives 450.
    const int h = std::max(2, static_cast<int>(height() * devicePixelRatio()));
    try {
        m_Renderer.Init(this, m_pEngine.get(), w, h);
        SetProjection(w, h);
    } catch (const TELV::CException& e) {
        std::cerr << e.FormattedWhat() << std::endl;
    }
    // A new context knows nothing of an earlier palette, so one set from outside is marked for
    // upload again, and the scale with it.
    if (m_pPalette != &m_OwnPalette) m_bPalettePending = true;
    m_bPaletteScalePending = true;
    m_Renderer.Restart();
}

void CRenderWidget::ReleaseGl() {
    if (!context()) return;
    makeCurrent();
    // The engine object stays and gives up only its OpenGL part, so initializeGL can build that
    // again in the next context.
    if (m_pEngine) m_pEngine->ReleaseGL();
    m_Renderer.ReleaseGL();
    // Setting the number to 0 keeps the destructor from deleting the list a second time.
    if (m_nAxesList) glDeleteLists(m_nAxesList, 1), m_nAxesList = 0;
    doneCurrent();
}

void CRenderWidget::resizeGL(int width, int height) {
    if (!m_pEngine) return;
    try {
        // This also puts the pan back to 0, so resizing the window centres the picture again.
        SetProjection(width, height);
    } catch (const TELV::CException& e) {
        // The window is larger than a texture can be: no coarse levels.
        std::cerr << e.FormattedWhat() << std::endl;
    }
    CommonEnding();
}

void CRenderWidget::paintGL() {
    // The shared palette is sent only for engines 0 to 2, and only where the driver has the
    // extension. The comparison rests on the order of EnRenderEngine: a paletted engine added
    // behind RENDER_ENGINE_3D_T would be missed.
    const bool paletted = m_eEngineKind <= RENDER_ENGINE_3D_T && (GetCapabilityBits() & GLCAP_PALETTED_TEXTURE) != 0;
    if (m_bPaletteScalePending) {
        if (paletted) {
            const GLfloat scale[4] = {m_fPaletteScale, m_fPaletteScale, m_fPaletteScale, 1.0f};
            glColorTableParameterfv(GL_SHARED_TEXTURE_PALETTE_EXT, GL_COLOR_TABLE_SCALE, scale);
        }
        m_bPaletteScalePending = false;
    }
    // The 256 entries of four components match the 1024 values m_OwnPalette is built with. The
    // table is read here, at paint time, not when it was set.
    if (m_bPalettePending) {
        if (paletted)
            glColorTableEXT(GL_SHARED_TEXTURE_PALETTE_EXT, GL_RGBA8, 256, GL_BGRA, GL_UNSIGNED_BYTE,
                            m_pPalette->data());
        m_bPalettePending = false;
    }
    // An exception must not pass through Qt's event loop, so a failed paint is reported and the
    // frame is still made opaque below.
    try {
        m_Renderer.Render();
    } catch (const TELV::CException& e) {
        std::cerr << e.FormattedWhat() << std::endl;
    }
    // The picture is opaque: Qt composes the widget's framebuffer with the
    // window by its alpha, which the blending of the slices leaves below 1.
    GLfloat clear[4];
    // The next frame relies on the clear colour, so it is read here and put back at the end. The
    // mask limits the clear to alpha: a pixel of (0.4, 0.2, 0.1, 0.3) becomes (0.4, 0.2, 0.1, 1).
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
}

QImage CRenderWidget::GrabFrame() { return m_Renderer.GrabFrame(); }

void CRenderWidget::SetProjection(int width, int height) {
    // Also keeps a height of 0 out of the aspect ratio below.
    if (width < 2 || height < 2) return;
    m_nRenderWidth = width;
    m_nRenderHeight = height;
    m_nPanX = m_nPanY = 0;
    m_BaseProjection = MakeBaseProjection(static_cast<double>(width) / static_cast<double>(height));
    m_Projection = m_BaseProjection;
    // The matrices change without a context too; the viewport and the level textures are then set
    // when initializeGL calls this method again.
    if (MakeCurrent()) {
        // SetViewport can throw; the destructor of done still gives the context back, and the
        // signals below are then not sent.
        struct Done {
            CRenderWidget* w;
            ~Done() { w->DoneCurrent(); }
        } done{this};
        glViewport(0, 0, width, height);
        m_Renderer.SetViewport(width, height);
    }
    emit SignalRenderWidthChanged(width);
    emit SignalRenderHeightChanged(height);
    emit SignalRenderOffXChanged(0);
    emit SignalRenderOffYChanged(0);
}

void CRenderWidget::BuildAxesList() {
    m_nAxesList = glGenLists(1);
    // GL_COMPILE records without drawing. The smoothing and blending set in the list take effect
    // at every glCallList, which DrawAxesIndicator encloses in glPushAttrib and glPopAttrib.
    glNewList(m_nAxesList, GL_COMPILE);
    glEnable(GL_LINE_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_LINES);
    // Each axis is a shaft from -1 to 1 with two strokes forming an arrow head at the positive
    // end.
    glColor3f(1, 0, 0);
    glVertex3f(-1, 0, 0), glVertex3f(1, 0, 0);
    glVertex3f(1, 0, 0), glVertex3f(0.8f, 0.2f, 0);
    glVertex3f(1, 0, 0), glVertex3f(0.8f, -0.2f, 0);
    glColor3f(0, 1, 0);
    glVertex3f(0, -1, 0), glVertex3f(0, 1, 0);
    glVertex3f(0, 1, 0), glVertex3f(0.2f, 0.8f, 0);
    glVertex3f(0, 1, 0), glVertex3f(-0.2f, 0.8f, 0);
    glColor3f(0.5f, 0.5f, 1);
    glVertex3f(0, 0, -1), glVertex3f(0, 0, 1);
    glVertex3f(0, 0, 1), glVertex3f(0, 0.2f, 0.8f);
    glVertex3f(0, 0, 1), glVertex3f(0, -0.2f, 0.8f);
    glEnd();
    glEndList();
}

void CRenderWidget::DrawAxesIndicator() {
    // Attributes, viewport and both matrices are saved and put back, so the indicator can be drawn
    // in the middle of a frame. The matrix pops have to mirror the pushes, each with its own
    // matrix mode selected.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_3D);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glViewport(15, 20, 50, 50);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-1.1, 1.1, -1.1, 1.1, 0.1, 10);
    // Moves the indicator into the visible depth range: a label at z = 1.1 lands at -0.1, right on
    // the near plane, and one at -1.1 lands at -2.3, far from the other plane at 10.
    glTranslatef(0, 0, -1.2f);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // m_Indicator takes the turns but not the zoom, so the arrows keep their size.
    glLoadMatrixf(m_Indicator.data());
    // Depth values already in the buffer could otherwise hide the arrows.
    glDisable(GL_DEPTH_TEST);
    if (m_nAxesList) glCallList(m_nAxesList);
    glColor3f(static_cast<float>(m_LabelColor.redF()), static_cast<float>(m_LabelColor.greenF()),
              static_cast<float>(m_LabelColor.blueF()));
    DrawText3D(1.1f, 0, 0, QStringLiteral("x"));
    DrawText3D(0, 1.1f, 0, QStringLiteral("y"));
    DrawText3D(0, 0, 1.1f, QStringLiteral("z"));
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glPopAttrib();
}

// ---------------------------------------------------------------------------
// Host services

void CRenderWidget::InterruptRefinement() { SetInterrupt(); }

void CRenderWidget::ConnectPreferences(CPreferencesDialog* page) {
    // Qt drops these connections when either side is destroyed, so a page that goes away needs no
    // disconnect.
    connect(page, &CPreferencesDialog::SignalProgressiveRenderingToggled, this,
            &CRenderWidget::SlotSetProgressiveRendering);
    connect(page, &CPreferencesDialog::SignalSetBackgroundColor, this, &CRenderWidget::SlotSetBackgroundColor);
    connect(page, &CPreferencesDialog::SignalSetBBoxColor, this, &CRenderWidget::SlotSetBBoxColor);
    connect(page, &CPreferencesDialog::SignalSetLabelColor, this, &CRenderWidget::SlotSetLabelColor);
}

void CRenderWidget::ConnectPalette(CTransferFuncPage* page) {
    connect(page, &CTransferFuncPage::SignalBlendScaleChange, this, &CRenderWidget::SlotBlendScaleChange);
    connect(page, &CTransferFuncPage::SignalFunctionChange, this, &CRenderWidget::SlotSetTransferFunction);
}

void CRenderWidget::CommonEnding() {
    {
        // The inner block holds the lock for the flag alone and releases it before the restart. As
        // update only queues a paint, several changes in a row may share one.
        QMutexLocker lock(&m_Mutex);
        m_Renderer.m_bInterrupt = false;
    }
    m_Renderer.Restart();
    update();
}

// ---------------------------------------------------------------------------
// Camera

void CRenderWidget::RotateAll(const TMatrix& rotation) {
    // A factor on the right turns about the model's own axes. All three matrices need the turn:
    // SlotSetZoomValue rebuilds m_View from m_Rotation, so a turn missing there would be lost at
    // the next zoom.
    m_Rotation = Mul(m_Rotation, rotation);
    m_View = Mul(m_View, rotation);
    m_Indicator = Mul(m_Indicator, rotation);
}

void CRenderWidget::RotateGlobal(float angle, int axis) {
    if (axis < 0 || axis > 2)
        throw TELV::CException("CRenderWidget::RotateGlobal", "Unknown rotation axis", nullptr);
    const float u[3] = {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
    // Takes the row of the view that belongs to the screen axis, which is that axis as the model
    // sees it. The turn can then be appended on the right like a local one and still looks like a
    // turn about the screen.
    double model[3];
    for (int c = 0; c < 3; ++c)
        model[c] = static_cast<double>(u[0]) * m_View[4 * c] + static_cast<double>(u[1]) * m_View[4 * c + 1] +
                   static_cast<double>(u[2]) * m_View[4 * c + 2];
    // At a zoom of 150 the row has length 1.5; Rotation normalises it, so the zoom does not
    // disturb the turn.
    RotateAll(Rotation(angle, model[0], model[1], model[2]));
}

void CRenderWidget::SlotRotateLX(int a) {
    SetInterrupt();
    // The slot gets an absolute angle but the matrices take turns, so only the difference is
    // applied: from 315 to 320 it is 5 degrees. The stored angle has to follow, or the next
    // difference would be wrong.
    RotateAll(Rotation(a - m_nLX, 1, 0, 0));
    m_nLX = static_cast<std::uint16_t>(a);
    CommonEnding();
}

void CRenderWidget::SlotRotateLY(int a) {
    SetInterrupt();
    RotateAll(Rotation(a - m_nLY, 0, 1, 0));
    m_nLY = static_cast<std::uint16_t>(a);
    CommonEnding();
}

void CRenderWidget::SlotRotateLZ(int a) {
    SetInterrupt();
    RotateAll(Rotation(a - m_nLZ, 0, 0, 1));
    m_nLZ = static_cast<std::uint16_t>(a);
    CommonEnding();
}

void CRenderWidget::SlotRotateGX(int a) {
    SetInterrupt();
    // The same difference scheme, but about the screen's x axis. The local angles stay as they
    // are, so they alone no longer describe the view.
    RotateGlobal(static_cast<float>(a - m_nGX), 0);
    m_nGX = static_cast<std::uint16_t>(a);
    CommonEnding();
}

void CRenderWidget::SlotRotateGY(int a) {
    SetInterrupt();
    RotateGlobal(static_cast<float>(a - m_nGY), 1);
    m_nGY = static_cast<std::uint16_t>(a);
    CommonEnding();
}

void CRenderWidget::SlotRotateGZ(int a) {
    SetInterrupt();
    RotateGlobal(static_cast<float>(a - m_nGZ), 2);
    m_nGZ = static_cast<std::uint16_t>(a);
    CommonEnding();
}

void CRenderWidget::EmitLocalAngles() {
    emit SignalAngleLXChanged(m_nLX);
    emit SignalAngleLYChanged(m_nLY);
    emit SignalAngleLZChanged(m_nLZ);
}

void CRenderWidget::EmitGlobalAngles() {
    emit SignalAngleGXChanged(m_nGX);
    emit SignalAngleGYChanged(m_nGY);
    emit SignalAngleGZChanged(m_nGZ);
}

void CRenderWidget::SetPreset(const TMatrix& preset, int lx, int ly, int lz) {
    emit SignalZoomValueChanged(100);
    m_Projection = m_BaseProjection;
    m_View = m_Rotation = m_Indicator = preset;
    // The angles are only the numbers to report; the matrix is not computed from them, so the
    // caller must pass a matching set. They are stored before the signals go out, so a slider that
    // answers with the same angle causes a turn of 0.
    m_nLX = static_cast<std::uint16_t>(lx);
    m_nLY = static_cast<std::uint16_t>(ly);
    m_nLZ = static_cast<std::uint16_t>(lz);
    EmitLocalAngles();
    m_nGX = m_nGY = m_nGZ = 0;
    EmitGlobalAngles();
    CommonEnding();
}

void CRenderWidget::SlotSetXY() { SetPreset(m_PresetXY, 0, 180, 0); }
void CRenderWidget::SlotSetXZ() { SetPreset(m_PresetXZ, 0, 0, 270); }
void CRenderWidget::SlotSetYZ() { SetPreset(m_PresetYZ, 0, 90, 0); }

void CRenderWidget::SlotVReset() {
    emit SignalZoomValueChanged(100);
    m_Indicator = m_View = m_Rotation = Identity();
    // Rebuilds the projection for the last known size, which also clears the pan and reports both
    // offsets as 0.
    SetProjection(m_nRenderWidth, m_nRenderHeight);
    RotateAll(Rotation(315, 1, 0, 0));
    RotateAll(Rotation(315, 0, 0, 1));
    m_nLX = 315, m_nLY = 0, m_nLZ = 315;
    EmitLocalAngles();
    m_nGX = m_nGY = m_nGZ = 0;
    EmitGlobalAngles();
    CommonEnding();
}

void CRenderWidget::SlotSetZoomValue(int value) {
    // The request is kept as given beside the clamped value the picture uses; mouseReleaseEvent
    // makes the two equal again.
    m_nRequestedZoom = value;
    m_nZoom = std::clamp(value, c_nMinZoom, c_nMaxZoom);
    if (m_pEngine) m_pEngine->m_fZoom = static_cast<float>(m_nZoom) / 100.0f;
    // Built from m_Rotation, not from the old view, so factors do not pile up: 200 after 150 gives
    // 2, not 3.
    m_View = Mul(m_Rotation, Scale(static_cast<float>(m_nZoom) / 100.0f));
    CommonEnding();
}

void CRenderWidget::SlotSetProgressiveRendering(bool on) {
    // The coarse levels are drawn into a framebuffer object, so the wish is dropped where the
    // driver has none.
    m_Renderer.m_bProgressive = on && HasFramebufferObjects();
    CommonEnding();
}

// ---------------------------------------------------------------------------
// Mouse

void CRenderWidget::mousePressEvent(QMouseEvent* event) {
    m_nLastX = event->position().toPoint().x();
    m_nLastY = event->position().toPoint().y();
}

void CRenderWidget::mouseReleaseEvent(QMouseEvent* event) {
    m_nLastX = event->position().toPoint().x();
    m_nLastY = event->position().toPoint().y();
    m_nRequestedZoom = m_nZoom;
    CommonEnding();
}

void CRenderWidget::mouseMoveEvent(QMouseEvent* event) {
    // For a move event Qt reports the held buttons in buttons(); button() is empty.
    const bool left = (event->buttons() & Qt::LeftButton) != 0;
    const bool right = (event->buttons() & Qt::RightButton) != 0;
    try {
        MouseMove(event->position().toPoint().x(), event->position().toPoint().y(), left, right);
    } catch (const TELV::CException& e) {
        // Not through Qt's event loop.
        std::cerr << e.FormattedWhat() << std::endl;
    }
}

void CRenderWidget::MouseMove(int x, int y, bool left, bool right) {
    if (!left && !right) return;
    SetInterrupt();
    // Distances are fractions of the widget's size, so a drag across the whole width means the
    // same turn in any window.
    const double dx = static_cast<double>(x - m_nLastX) / static_cast<double>(width());
    const double dy = static_cast<double>(y - m_nLastY) / static_cast<double>(height());
    switch (m_nMouseMode) {
    case 0: {
        // The full width is 180 degrees. Adding 360 keeps a drag to the left positive: a quarter
        // of the width gives -45 + 360 = 315, and an angle of 10 becomes (10 + 315) % 360 = 325.
        const int a = static_cast<int>(std::lround(180.0 * dx + 360.0)) % 360;
        // With both buttons down the left one decides. The vertical part of the drag turns about x
        // in either case.
        RotateGlobal(static_cast<float>(a), left ? 1 : 2);
        if (left)
            m_nGY = static_cast<std::uint16_t>((m_nGY + a) % 360);
        else
            m_nGZ = static_cast<std::uint16_t>((m_nGZ + a) % 360);
        const int b = static_cast<int>(std::lround(180.0 * dy + 360.0)) % 360;
        RotateGlobal(static_cast<float>(b), 0);
        m_nGX = static_cast<std::uint16_t>((m_nGX + b) % 360);
        emit SignalAngleGXChanged(m_nGX);
        if (left)
            emit SignalAngleGYChanged(m_nGY);
        else
            emit SignalAngleGZChanged(m_nGZ);
        m_nLastX = x;
        m_nLastY = y;
        CommonEnding();
        break;
    }
    case 1:
        // Unlike in mode 0, the last position is not moved on, so this is the whole distance from
        // the press. It is applied to the base projection afresh, with y negated because mouse
        // coordinates grow downwards.
        m_nPanX = static_cast<int>(std::lround(dx * width()));
        m_nPanY = static_cast<int>(std::lround(dy * height()));
        m_Projection = Mul(m_BaseProjection, Translation(static_cast<float>(m_nPanX), static_cast<float>(-m_nPanY), 0));
        emit SignalRenderOffXChanged(m_nPanX);
        emit SignalRenderOffYChanged(m_nPanY);
        CommonEnding();
        break;
    case 2: {
        // Dragging down by half the height gives trunc(-30) and so adds 30; less than a sixtieth
        // of the height changes nothing.
        const int z = std::clamp(m_nRequestedZoom - static_cast<int>(std::trunc(-60.0 * dy)), c_nMinZoom, c_nMaxZoom);
        emit SignalZoomValueChanged(z);
        SlotSetZoomValue(z);
        break;
    }
    default: throw TELV::CExUnimp(TELV_EXLOC0("CRenderWidget::mouseMoveEvent"), "Unimplemented mouse mode");
    }
}

void CRenderWidget::wheelEvent(QWheelEvent* event) {
    SlotSetZoomValue(event->angleDelta().y() > 0 ? m_nZoom + 10 : m_nZoom - 10);
    // Sent after the slot has clamped m_nZoom, so at a limit the listeners hear the limit and not
    // a value 10 beyond it.
    emit SignalZoomValueChanged(m_nZoom);
}

// ---------------------------------------------------------------------------
// Colours, palette, stereo

bool CRenderWidget::ChooseColor(QColor& color) {
    // QColorDialog::getColor, run through the dialog hook.
    QColorDialog dialog(color, nullptr);
    if (TELV::CDialogHook::Exec(dialog) != QDialog::Accepted) return false;
    // If the dialog has recorded no selection, the colour it shows is taken.
    const QColor chosen = dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor();
    if (!chosen.isValid()) return false;
    color = chosen;
    return true;
}

void CRenderWidget::SlotSetBackgroundColor() {
    // MakeCurrent is asked only once a colour was chosen, and DoneCurrent follows only if it
    // succeeded. Without a context the member is enough, since initializeGL reads it.
    if (ChooseColor(m_BackgroundColor) && MakeCurrent()) {
        glClearColor(static_cast<float>(m_BackgroundColor.red()) / 255.0f,
                     static_cast<float>(m_BackgroundColor.green()) / 255.0f,
                     static_cast<float>(m_BackgroundColor.blue()) / 255.0f, 0.0f);
        DoneCurrent();
    }
    CommonEnding();
}

void CRenderWidget::SlotSetBBoxColor() {
    // The result can be ignored: a cancelled dialog leaves the colour as it was.
    ChooseColor(m_BBoxColor);
    CommonEnding();
}

void CRenderWidget::SlotSetLabelColor() {
    ChooseColor(m_LabelColor);
    CommonEnding();
}

void CRenderWidget::SlotDrawRedGreen(bool on) {
    SetInterrupt();
    emit SignalDrawRedGreen(on);
    CommonEnding();
}

void CRenderWidget::SlotUpdate() { CommonEnding(); }

void CRenderWidget::SlotBlendScaleChange(float scale) {
    m_fPaletteScale = scale;
    // A slot may run without a current context, so the OpenGL call is left to paintGL.
    m_bPaletteScalePending = true;
    CommonEnding();
}

void CRenderWidget::SlotSetTransferFunction(const TTable* table) {
    // Pointers are compared, not contents, so new values have to come in a different table. The
    // table is not copied and must live as long as it is set.
    if (table == nullptr || table == m_pPalette) return;
    m_pPalette = table;
    m_bPalettePending = true;
    CommonEnding();
}

// ---------------------------------------------------------------------------
// Animation, snapshot, movie

int CRenderWidget::AnimationInterval(int ms) {
    // A step of 500 ms or more is too slow to animate. Below that the timer waits twice the step,
    // 200 giving 400, and at least 100, which leaves the event loop time between steps.
    if (ms >= 500) return -1;
    return ms < 50 ? 100 : 2 * ms;
}

void CRenderWidget::SetStepTimerForTest(std::function<int()> timer) { StepTimer() = std::move(timer); }

void CRenderWidget::SlotDoAnim(bool on) {
    if (on) {
        if (m_pProgressiveControl) m_pProgressiveControl->setEnabled(false);
        int ms = 0;
        // The first step doubles as the measurement. With a test timer its number takes the place
        // of the measured time, and no frame is grabbed.
        if (StepTimer()) {
            SlotTimeout();
            ms = StepTimer()();
        } else {
            const auto start = std::chrono::steady_clock::now();
            SlotTimeout();
            // SlotTimeout only queues a paint; the grab draws the frame at once, so the measured
            // time includes the rendering.
            GrabFrame();
            ms = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        }
        const int interval = AnimationInterval(ms);
        if (interval > 0) {
            // Every step would restart the refinement, so the coarse levels are off while the
            // timer runs.
            m_Renderer.m_bProgressive = false;
            m_pTimer->start(interval);
        }
    } else {
        m_pTimer->stop();
        if (m_pProgressiveControl) {
            // The check box itself holds the setting to restore; it was disabled meanwhile, so the
            // user could not change it.
            m_Renderer.m_bProgressive = m_pProgressiveControl->isChecked() && HasFramebufferObjects();
            m_pProgressiveControl->setEnabled(true);
        }
    }
}

void CRenderWidget::SlotTimeout() {
    RotateAll(Rotation(1, 1, 0, 0));
    RotateAll(Rotation(2, 0, 1, 0));
    RotateAll(Rotation(2, 0, 0, 1));
    // The stored angles take the same steps as the matrices, modulo 360 (359 + 2 gives 1), so the
    // sliders keep up with the turn.
    m_nLX = static_cast<std::uint16_t>((m_nLX + 1) % 360);
    m_nLY = static_cast<std::uint16_t>((m_nLY + 2) % 360);
    m_nLZ = static_cast<std::uint16_t>((m_nLZ + 2) % 360);
    EmitLocalAngles();
    SetInterrupt();
    CommonEnding();
}

void CRenderWidget::MakeSnapshot() {
    // Grabbed before the dialog opens, so later changes do not reach the saved picture.
    const QImage frame = GrabFrame();
    TELV::CFileDialog dialog(this);
    if (!dialog.GetSaveFileName("snapshot.bmp", "Images (*.bmp *.png *.xpm)", TELV::CFileDialog::SAVE_OVERWRITE))
        return;
    const std::string path = dialog.FilePath();
    const std::string format = dialog.FileExtension(true);
    std::string reason;
    try {
        WriteImageFile(frame, path, format.c_str());
        return;
    } catch (const TELV::CException& e) {
        reason = e.what();
    }
    std::cerr << "Saving of " << path << " failed !" << std::endl;
    TELV::CDialogHook::Message(this, QMessageBox::Critical, QStringLiteral("Error while saving snapshot"),
                               QString::fromStdString(reason), QMessageBox::Ok, QMessageBox::Ok);
}

void CRenderWidget::WriteImageFile(const QImage& image, const std::string& path, const char* format) {
    // The image is encoded in memory and written with checked writes: an
    // image writer that writes the file itself reports success on a full
    // disk. The file is replaced only once it is complete, and a FIFO or
    // device of that name is refused before it is opened.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArray(format).toLower());
    // A null image, or a format Qt cannot write, ends here before the target file is touched.
    if (image.isNull() || !writer.write(image))
        throw TELV::CException("CRenderWidget::WriteImageFile",
                               ("Could not encode the image for " + path + ": " + writer.errorString().toStdString())
                                   .c_str(),
                               nullptr);
    TELV::CAtomicFile file(path.c_str());
    file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    file.Commit();
}

QString CRenderWidget::ExtensionOf(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // No dot gives -1 and a leading dot 0, and both are refused: "turn.png" yields "png", ".png"
    // throws.
    if (dot <= 0) throw InvalidFilename();
    return name.mid(dot + 1);
}

QString CRenderWidget::WithoutExtension(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) throw InvalidFilename();
    return name.left(dot);
}

std::string CRenderWidget::MovieFrameName(const QString& path, int i) {
    const std::string stem = WithoutExtension(path).toStdString();
    const std::string extension = ExtensionOf(path).toStdString();
    char buffer[c_nFrameNameBuffer];
    // Five digits with leading zeros make the frames sort in order: "turn.png" and 7 give
    // "turn00007.png". snprintf returns the length it needed, so 2500 or more means the name was
    // cut.
    const int n = std::snprintf(buffer, sizeof buffer, "%s%.5d.%s", stem.c_str(), i, extension.c_str());
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
        const std::string message = "Frame file name too long (" + std::to_string(c_nFrameNameBuffer - 1) +
                                    " characters at most): " + path.left(60).toStdString() + "...";
        throw TELV::CException("CRenderWidget::MakeMovie", message.c_str(), nullptr);
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

void CRenderWidget::SetControlsEnabled(bool on) {
    // A widget whose parent is not a CBrickshade has no controls to lock, and nothing happens.
    if (auto* view = qobject_cast<CBrickshade*>(parentWidget())) {
        if (view->ControlToolBox()) view->ControlToolBox()->setEnabled(on);
        if (view->ToolBar()) view->ToolBar()->setEnabled(on);
    }
}

void CRenderWidget::MakeMovie() {
    TELV::CFileDialog dialog("basename.png", "Image Sequence (*.png *.bmp)", TELV::CFileDialog::SAVE_OVERWRITE, this);
    if (!dialog.WasFileSelected()) return;
    const QString path = QString::fromStdString(dialog.FilePath());

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool progressive = m_Renderer.m_bProgressive;
    m_Renderer.m_bProgressive = false;
    SetControlsEnabled(false);
    // Undoes the cursor, the progressive setting and the locked controls on every way out,
    // exceptions included.
    struct Restore {
        CRenderWidget* w;
        bool progressive;
        ~Restore() {
            w->SetControlsEnabled(true);
            w->m_Renderer.m_bProgressive = progressive && HasFramebufferObjects();
            QApplication::restoreOverrideCursor();
        }
    } restore{this, progressive};
    try {
        RunMovie(path);
    } catch (const TELV::CException& e) {
        // A user abort goes on to the caller without a message box. It is recognised by its text,
        // so the wording must match exactly.
        if (std::string(e.what()) == "User abort.") throw;
        TELV::CDialogHook::Message(this, QMessageBox::Critical, QStringLiteral("Error while creating movie"),
                                   QString::fromStdString(e.what()), QMessageBox::Ok, QMessageBox::Ok);
    }
}

void CRenderWidget::RunMovie(const QString& path) {
    std::vector<std::string> names;
    names.reserve(360);
    // All names are formed first, so one that is too long or lacks an extension fails before a
    // question is asked or a frame is written.
    for (int i = 0; i < 360; ++i) names.push_back(MovieFrameName(path, i));
    const QString format = ExtensionOf(path).toUpper();

    // Frames of an earlier movie are not overwritten without asking once.
    int existing = 0;
    std::string first;
    // The && reaches existing++ only for files that exist; at the first of them the counter is
    // still 0, so that name is kept for the question.
    for (const std::string& name : names)
        if (QFileInfo::exists(QString::fromStdString(name)) && existing++ == 0) first = name;
    if (existing > 0) {
        const QString text = QStringLiteral("%1 frame files of this name exist already, the first is\n%2\nOverwrite them?")
                                 .arg(existing)
                                 .arg(QString::fromStdString(first));
        if (TELV::CDialogHook::Message(this, QMessageBox::Question, QStringLiteral("Overwrite movie frames?"), text,
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
    }
    // A FIFO or device named like a frame would block or swallow the
    // movie: refused before any frame is written.
    for (const std::string& name : names)
        if (TELV::IsNonRegularFile(name.c_str()))
            throw TELV::CException("CRenderWidget::MakeMovie", ("Could not write the frame " + name).c_str(), nullptr);

    // The workbench's activity dialog shows the progress; its cancel button
    // stops the movie after the frame being written.
    CMovieActivity activity;
    // One degree per frame about the model's z axis, from 0 to 359, so the last frame does not
    // repeat the first. Frame 0 turns from the present angle to 0, and the view stays at the last
    // angle drawn.
    for (int i = 0; i < 360; ++i) {
        activity.Report(i, 360);
        SlotRotateLZ(i);
        emit SignalAngleLZChanged(m_nLZ);
        const QImage frame = GrabFrame();
        const std::string& name = names[static_cast<std::size_t>(i)];
        try {
            WriteImageFile(frame, name, format.toLatin1().constData());
        } catch (const TELV::CException& e) {
            throw TELV::CException("CRenderWidget::MakeMovie",
                                   ("Could not write the frame " + name + ":\n" + e.what()).c_str(), nullptr);
        }
        // Lets waiting input and paints through before Cancelled is asked. The view's controls are
        // disabled meanwhile, as they could change the picture in the middle of the movie.
        QApplication::processEvents();
        SlotUpdate();
        if (activity.Cancelled()) {
            std::cerr << "The movie was cancelled after " << i + 1 << " of 360 frames." << std::endl;
            return;
        }
    }
}

// The count of cancels is noted before the start is sent, so earlier cancels do not stop this
// movie and a later one shows as a difference.
CRenderWidget::CMovieActivity::CMovieActivity() : m_nCancels(TELV::Workbench::ActivityCancels()) {
    Send(TELV::Workbench::ACTIVITY_START, new TELV::CValueMap());
}

CRenderWidget::CMovieActivity::~CMovieActivity() {
    // An empty run map: the tool box finds no tool run in it.
    Send(TELV::Workbench::ACTIVITY_STOP, new TELV::CValueMap());
}

void CRenderWidget::CMovieActivity::Report(int frame, int frames) {
    auto* payload = new TELV::CValueMap();
    // One text for the whole movie (the bar shows how far it is), so that
    // the dialog keeps its size.
    const std::string text = "Creating movie of " + std::to_string(frames) + " frames";
    payload->SetEntry(TELV::CValue_Key("message"), new TELV::CValueString(text.c_str()));
    // Whole percent by integer division: frame 90 of 360 gives 25 and frame 359 gives 99. The
    // number of frames must not be 0.
    payload->SetEntry(TELV::CValue_Key("progress"), new TELV::CValueLong(100 * frame / frames));
    Send(TELV::Workbench::ACTIVITY_UPDATE, payload);
}

bool CRenderWidget::CMovieActivity::Cancelled() const {
    return TELV::Workbench::ActivityCancels() != m_nCancels;
}

void CRenderWidget::CMovieActivity::Send(const char* message, TELV::CValue* payload) {
    // Without the workbench's message thread (a widget of its own) there is
    // no activity dialog to tell.
    if (!TELV::Workbench::CommThread()) {
        // Callers pass a fresh object and do not keep it, so it is deleted here when nobody will
        // receive it.
        delete payload;
        return;
    }
    // A message that cannot be sent is dropped: the movie does not depend on its progress display,
    // and the destructor, which sends too, must not throw.
    try {
        TELV::Workbench::SendMessage(message, payload);
    } catch (const TELV::CException&) {
    }
}

}  // namespace Kalo
