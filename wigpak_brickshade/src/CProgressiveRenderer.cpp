#include <GL/glew.h>

#include "wigpak_brickshade/CProgressiveRenderer.h"

#include <vector>

#include "korlib2core/System/CException.h"
#include "wigpak_brickshade/CRenderWidget.h"
#include "wigpak_brickshade/Engines/CRenderEngine.h"
#include "wigpak_brickshade/GlExtHelper.h"

namespace Kalo {

namespace {

// The projection turned for one eye, and the channels that eye writes.
void Eye(bool left) {
    glMatrixMode(GL_PROJECTION);
    glRotatef(left ? -0.5f : 1.0f, 0, 1, 0);
    glMatrixMode(GL_MODELVIEW);
    if (left)
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    else
        glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void MakeLevelTexture(unsigned& name, int w, int h, const void* data) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
}

}  // namespace

CProgressiveRenderer::CProgressiveRenderer() {
    m_NextLevel.setSingleShot(true);
    m_NextLevel.setInterval(0);
    connect(&m_NextLevel, &QTimer::timeout, this, [this] {
        if (m_pWidget) m_pWidget->update();
    });
}

CProgressiveRenderer::~CProgressiveRenderer() = default;

void CProgressiveRenderer::SetEngine(CRenderEngine* engine) {
    if (m_ProxyConnection) disconnect(m_ProxyConnection);
    m_pEngine = engine;
    m_bProxyGeometry = false;
    if (engine)
        m_ProxyConnection =
            connect(engine, &CRenderEngine::SignalDrawProxyGeometry, this, &CProgressiveRenderer::SlotDrawProxyGeometry);
}

void CProgressiveRenderer::SetWidget(CRenderWidget* widget) {
    if (m_pWidget == widget) return;
    m_pWidget = widget;
    connect(widget, &CRenderWidget::SignalDrawRedGreen, this, &CProgressiveRenderer::SlotDrawRedGreen);
}

void CProgressiveRenderer::Init(CRenderWidget* widget, CRenderEngine* engine, int width, int height) {
    SetWidget(widget);
    if (engine != m_pEngine) SetEngine(engine);
    SetViewport(width, height);
}

void CProgressiveRenderer::SlotDrawProxyGeometry(bool on) { m_bProxyGeometry = on; }
void CProgressiveRenderer::SlotDrawRedGreen(bool on) { m_bRedGreen = on; }

int CProgressiveRenderer::StartLevel() const {
    return m_bProgressive && !m_bProxyGeometry && HasFramebufferObjects() ? 2 : 0;
}

void CProgressiveRenderer::Restart() { m_nPending = StartLevel(); }

void CProgressiveRenderer::DeleteObjects() {
    for (unsigned& t : m_anTextures)
        if (t) glDeleteTextures(1, &t), t = 0;
    if (m_nDepthBuffer) glDeleteRenderbuffersEXT(1, &m_nDepthBuffer), m_nDepthBuffer = 0;
    if (m_nFramebuffer) glDeleteFramebuffersEXT(1, &m_nFramebuffer), m_nFramebuffer = 0;
}

void CProgressiveRenderer::ReleaseGL() { DeleteObjects(); }

std::vector<int> CProgressiveRenderer::LevelTextureSize(int level) const {
    if (!m_anTextures[level]) return {};
    return {static_cast<int>(m_nWidth >> level), static_cast<int>(m_nHeight >> level)};
}

void CProgressiveRenderer::SetViewport(int width, int height) {
    if (!m_pEngine) return;
    m_nWidth = static_cast<unsigned>(width);
    m_nHeight = static_cast<unsigned>(height);
    glViewport(0, 0, width, height);
    m_pEngine->m_nViewportWidth = width;
    m_pEngine->m_nViewportHeight = height;
    if (!HasFramebufferObjects()) return;
    DeleteObjects();
    if (GetMax2dTextureSize() < width || GetMax2dTextureSize() < height)
        throw TELV::CException("CProgressiveRenderer::SetViewport", "Screen resolution too high -> texture size exceeded",
                               nullptr);
    glGenFramebuffersEXT(1, &m_nFramebuffer);
    glGenRenderbuffersEXT(1, &m_nDepthBuffer);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    const std::vector<unsigned char> zeros(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    MakeLevelTexture(m_anTextures[0], width, height, zeros.data());
    MakeLevelTexture(m_anTextures[1], width / 2, height / 2, nullptr);
    MakeLevelTexture(m_anTextures[2], width / 4, height / 4, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, m_nDepthBuffer);
}

void CProgressiveRenderer::LoadMatrices() {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m_pWidget->CurrentProjection().data());
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m_pWidget->ViewMatrix().data());
}

void CProgressiveRenderer::Finish() {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_pWidget->DrawAxesIndicator();
}

void CProgressiveRenderer::Render() {
    if (!m_bHasImage || !m_pEngine || !m_pWidget) return;
    if (m_bForceFull && m_nForceLevel >= 0) {
        RenderSingleFrame(static_cast<unsigned>(m_nForceLevel), m_nForceLevel > 0);
        m_bInterrupt = false;
        return;
    }
    int level = m_bForceFull ? 0 : m_nPending;
    if (level > StartLevel()) level = StartLevel();
    if (level > 0) {
        RenderSingleFrame(static_cast<unsigned>(level), true);
        m_Painted.push_back(level);
        if (m_bInterrupt) {
            // A change came in: the refinement stops here; the change's own
            // repaint starts it again.
            m_nPending = StartLevel();
        } else {
            m_nPending = level - 1;
            m_NextLevel.start();
        }
    } else {
        RenderSingleFrame(0, false);
        m_Painted.push_back(0);
        m_nPending = 0;
    }
    m_bInterrupt = false;
}

std::vector<int> CProgressiveRenderer::TakePaintedLevels() {
    std::vector<int> levels;
    levels.swap(m_Painted);
    return levels;
}

void CProgressiveRenderer::RenderSingleFrame(unsigned level, bool useFramebuffer) {
    if (level > 2)
        throw TELV::CException("CProgressiveRenderer::RenderSingleFrame", "Unsupported Level of Detail", nullptr);
    const float b = static_cast<float>(1u << level);
    const bool red_green = m_bRedGreen;

    if (!(HasFramebufferObjects() && useFramebuffer && m_nFramebuffer)) {
        // Straight into the widget's framebuffer.
        LoadMatrices();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (!red_green) {
            m_pEngine->Render();
        } else {
            for (bool left : {true, false}) {
                Eye(left);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                m_pEngine->Render();
            }
        }
        Finish();
        return;
    }

    const int lw = static_cast<int>(m_nWidth >> level), lh = static_cast<int>(m_nHeight >> level);
    // 1. The level's texture as colour target, a depth buffer of its size.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_nFramebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, m_anTextures[level], 0);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, m_nDepthBuffer);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, lw, lh);
    glViewport(0, 0, lw, lh);
    m_pEngine->m_nViewportWidth = lw;
    m_pEngine->m_nViewportHeight = lh;
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, m_nDepthBuffer);

    // 2. The volume at the level's resolution.
    if (!red_green) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        LoadMatrices();
        glPushMatrix();
        glScalef(b, b, b);
        m_pEngine->UpdateViewDirection();
        m_pEngine->RenderVolume(static_cast<int>(level), false);
        glPopMatrix();
    } else {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        LoadMatrices();
        glScalef(b, b, b);
        for (bool left : {true, false}) {
            Eye(left);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            m_pEngine->UpdateViewDirection();
            m_pEngine->RenderVolume(static_cast<int>(level), false);
        }
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }

    // 3. Back to the widget's own framebuffer (not 0: that is not the one
    //    the widget shows).
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_pWidget->defaultFramebufferObject());
    glViewport(0, 0, static_cast<int>(m_nWidth), static_cast<int>(m_nHeight));
    m_pEngine->m_nViewportWidth = static_cast<int>(m_nWidth);
    m_pEngine->m_nViewportHeight = static_cast<int>(m_nHeight);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    LoadMatrices();

    // 4. The level's picture stretched over the window.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Eye at z -4 looking at the origin with x up: the quad's (u, v) vertices
    // at (v, u) put texture s along the window's x.
    {
        // gluLookAt((0,0,-4), 0, (1,0,0)) written out: f = (0,0,1),
        // s = f x up = (0,1,0), u = s x f = (1,0,0).
        const GLfloat m[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, -4, 1};
        glMultMatrixf(m);
    }
    glDisable(GL_TEXTURE_3D);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, m_anTextures[level]);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(0, 0);
    glTexCoord2f(1, 0), glVertex2f(0, 1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(1, 0);
    glEnd();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();

    // 5. Box, clipping plane and axes at full resolution, hidden where the
    //    volume hides them.
    const float occluder = level != 0 ? b * 0.95f : b;
    const auto overlay = [&] {
        glPushMatrix();
        glClear(GL_DEPTH_BUFFER_BIT);
        glScalef(occluder, occluder, occluder);
        m_pEngine->RenderVolume(static_cast<int>(level), true);
        glPopMatrix();
        m_pEngine->DrawBoundingBox(static_cast<int>(level));
        m_pEngine->DrawClippingPlane();
        m_pEngine->DrawAxis();
    };
    if (!red_green) {
        overlay();
    } else {
        for (bool left : {true, false}) {
            LoadMatrices();
            if (!left) Eye(true);
            Eye(left);
            overlay();
        }
    }
    Finish();
}

QImage CProgressiveRenderer::GrabFrame() {
    if (!m_pWidget) return {};
    m_bForceFull = true;
    QImage image = m_pWidget->grabFramebuffer();
    m_bForceFull = false;
    return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace Kalo
