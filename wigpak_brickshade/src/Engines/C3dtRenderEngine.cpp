/*
 * Draws a volume as slices through 3-D textures whose 8-bit texels index a shared 256-entry
 * palette. The base class's SetImage calls InitGL and CreateTextures once a context is live;
 * CreateTextures rebuilds the levels, installs a table and then sets m_bReady, without which
 * RenderVolume returns at once. The dialogs made by the named constructor feed the slots, which
 * store state and ask for a repaint. The palette slot and the destructor open a CGlScope for their
 * GL work, while InitGL, CreateTextures and the drawing methods expect a current context.
 */
#include <GL/glew.h>

#include "wigpak_brickshade/Engines/C3dtRenderEngine.h"

#include <cmath>

#include <QCheckBox>

#include "korlib2image/Image/CImage.h"
#include "wigpak_brickshade/Editors/CClippingDialog.h"
#include "wigpak_brickshade/Editors/CIsoSurfacePage.h"
#include "wigpak_brickshade/Editors/CPreferencesDialog.h"
#include "wigpak_brickshade/Editors/CRenderManagerDialog.h"
#include "wigpak_brickshade/Editors/CTransferFuncPage.h"
#include "wigpak_brickshade/Editors/CTransferFuncWidget.h"
#include "wigpak_brickshade/Gl/CGlUtilities.h"
#include "wigpak_brickshade/Gl/CTexture3d.h"
#include "wigpak_brickshade/GlExtHelper.h"

namespace Kalo {

// The mask is read back rather than assumed to be all on, so a partial mask set by the caller, say
// red only, returns unchanged. Depth writes are not touched, which is what makes a depth-only pass
// useful.
CColourMaskGuard::CColourMaskGuard(bool depthOnly) : m_bActive(depthOnly) {
    if (!m_bActive) return;
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    for (int i = 0; i < 4; ++i) m_abMask[i] = mask[i];
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}

CColourMaskGuard::~CColourMaskGuard() {
    if (m_bActive) glColorMask(m_abMask[0], m_abMask[1], m_abMask[2], m_abMask[3]);
}

C3dtRenderEngine::C3dtRenderEngine(IRenderHost* host, int classification) : CRenderEngine(host, classification) {}

// The dialogs stay owned by the unique_ptr members; m_Pages is handed plain pointers to them or to
// pages inside them.
C3dtRenderEngine::C3dtRenderEngine(IRenderHost* host, const std::string& name, int classification)
    : CRenderEngine(host, classification) {
    m_pRenderManager = std::make_unique<CRenderManagerDialog>(nullptr, "rendermanagerdlg");
    m_Pages.emplace_back("Transfer Function", m_pRenderManager->m_TransferFuncPage);
    m_Pages.emplace_back("Iso Intervals", m_pRenderManager->m_IsoSurfacePage);
    m_pClipping = std::make_unique<CClippingDialog>(nullptr, "clippingdialog");
    m_Pages.emplace_back("Clipping", m_pClipping.get());
    m_pPreferences = std::make_unique<CPreferencesDialog>(nullptr, "prefsdialog", name.c_str());
    m_Pages.emplace_back("Preferences", m_pPreferences.get());

    CTransferFuncPage* tf = m_pRenderManager->m_TransferFuncPage;
    if (name == "3D_T") {
        if (m_pHost) m_pHost->ConnectPalette(tf);
    } else {
        // The slots are named through CRenderEngine but are virtual, so a derived engine's
        // SlotSetTransferFunction is the one that runs.
        connect(tf, &CTransferFuncPage::SignalBlendScaleChange, this, &CRenderEngine::SlotBlendScaleChange);
        connect(tf, &CTransferFuncPage::SignalFunctionChange, this, &CRenderEngine::SlotSetTransferFunction);
    }
    connect(tf, &CTransferFuncPage::SignalBlendChange, this, &CRenderEngine::SlotSetBlendMode);
    connect(m_pRenderManager->m_IsoSurfacePage, &CIsoSurfacePage::SignalOpacityChanged, this,
            &CRenderEngine::SlotSetAlphaFunc);
    ConnectClippingAndPreferences(true);
    // Has to follow the creation of m_pPreferences, because it does nothing while that pointer is
    // null.
    DisableRefinementWithoutFbo();
}

void C3dtRenderEngine::ConnectClippingAndPreferences(bool drawScale) {
    CClippingDialog* c = m_pClipping.get();
    connect(c, &CClippingDialog::SignalClippingChange, this, &CRenderEngine::SlotSetClippingPlane);
    connect(c, &CClippingDialog::SignalClippingState, this, &CRenderEngine::SlotSetClippingState);
    connect(c, &CClippingDialog::SignalViewAligned, this, &CRenderEngine::SlotSetViewAlignedClipping);
    connect(c, &CClippingDialog::SignalPositionChange, this, &CRenderEngine::SlotSetClippingPosition);
    connect(c, &CClippingDialog::SignalAdjustClippingPlane, this, &CRenderEngine::SlotAdjustClippingPlane);
    connect(c, &CClippingDialog::SignalDrawClippingPlane, this, &CRenderEngine::SlotDrawClippingPlane);
    CPreferencesDialog* p = m_pPreferences.get();
    connect(p, &CPreferencesDialog::SignalBboxToggled, this, &CRenderEngine::SlotDrawBBox);
    if (drawScale) connect(p, &CPreferencesDialog::SignalDrawScaleToggled, this, &CRenderEngine::SlotDrawScale);
    connect(p, &CPreferencesDialog::SignalDrawAxisToggled, this, &CRenderEngine::SlotDrawAxis);
    connect(p, &CPreferencesDialog::SignalCompressedTexturesToggled, this, &CRenderEngine::SlotCompressedTextures);
    connect(p, &CPreferencesDialog::SignalDrawRedGreen, this, &CRenderEngine::SlotDrawRedGreen);
    connect(p, &CPreferencesDialog::SignalDrawProxyGeometry, this, &CRenderEngine::SlotDrawProxyGeometry);
    if (m_pHost) m_pHost->ConnectPreferences(p);
}

// Without framebuffer objects Levels() is 1, so there are no coarser textures to refine from.
void C3dtRenderEngine::DisableRefinementWithoutFbo() {
    if (!HasFramebufferObjects() && m_pPreferences) m_pPreferences->checkBoxProgressiveRefinement->setEnabled(false);
}

C3dtRenderEngine::~C3dtRenderEngine() {
    // Without a context (ReleaseGL freed them, or none was ever made) there
    // are no texture names left to delete.
    CGlScope gl(*this);
    // Reset here and not left to the member destructors: those run after gl has ended, when the
    // context has been given back.
    for (auto& t : m_aTextures) t.reset();
}

void C3dtRenderEngine::SetImage(TELV::IImage* image) {
    if (!image) return;
    // The base class goes first because it fills m_aHistogram and m_Size, which
    // CommonSetImageExtension reads.
    CRenderEngine::SetImage(image);
    CommonSetImageExtension();
}

void C3dtRenderEngine::CommonSetImageExtension() {
    if (m_pRenderManager) m_pRenderManager->SetHistogram(&m_aHistogram);
    // The upper limit is the volume's diagonal in voxels, cut to an integer, plus 10: a 100 x 100
    // x 100 volume gives 173 + 10 = 183.
    if (m_pClipping)
        m_pClipping->SetPositionRange(
            0, static_cast<int>(std::sqrt(static_cast<double>(m_Size.x * m_Size.x + m_Size.y * m_Size.y +
                                                              m_Size.z * m_Size.z))) +
                   10);
    if (m_pRenderManager && m_pImage && m_pImage->Type() == TELV::IMAGE_BINARY_FG) {
        m_pRenderManager->m_TransferFuncPage->setEnabled(false);
        m_pRenderManager->m_IsoSurfacePage->setEnabled(false);
    }
}

std::size_t C3dtRenderEngine::Levels() const { return HasFramebufferObjects() ? 3 : 1; }

// Negative levels use level 0. The result is null while that level has not been built, so callers
// test it.
CTexture3d* C3dtRenderEngine::LevelTexture(int level) const {
    const int l = level < 0 ? 0 : level > 2 ? 2 : level;
    return m_aTextures[static_cast<std::size_t>(l)].get();
}

void C3dtRenderEngine::InitGL() {
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_TEXTURE_1D);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_3D);
    if (GetCapabilityBits() & GLCAP_PALETTED_TEXTURE) glEnable(GL_SHARED_TEXTURE_PALETTE_EXT);
    glShadeModel(GL_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // GL_REPLACE takes colour and alpha from the palette alone; a colour left by glColor3f does
    // not tint the slices.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// On later loads the page's table is brought up to date first, so the user's transfer function
// outlives a change of image or classification. An engine without dialogs gets the default table
// each time.
void C3dtRenderEngine::InstallTable(const TTable& defaultTable) {
    if (m_bFirstLoad || !m_pRenderManager) {
        SlotSetTransferFunction(&defaultTable);
    } else {
        CTransferFuncWidget* widget = m_pRenderManager->m_TransferFuncPage->m_TransferFuncWidget;
        widget->UpdateTable();
        SlotSetTransferFunction(&widget->m_Table);
    }
}

void C3dtRenderEngine::CreateTextures() {
    // Cleared first and set last, so a paint that arrives during the rebuild finds m_bReady false
    // and draws nothing.
    m_bReady = false;
    FreeTextures();
    const TELV::CImage& volume = Volume();
    if (HasFramebufferObjects()) {
        std::unique_ptr<TELV::CImage> half(CGlUtilities::ScaleDownBy2(volume, true));
        m_aTextures[1] = std::make_unique<CTexture3d>(*half, GL_COLOR_INDEX8_EXT, GL_COLOR_INDEX, GL_LINEAR, GL_LINEAR,
                                                      nullptr, GL_NEAREST, GL_NEAREST);
        // The quarter level is made from the half one, so a 256-voxel edge goes 256, 128, 64. The
        // half image is dropped as soon as it has served, before the next texture is built.
        std::unique_ptr<TELV::CImage> quarter(CGlUtilities::ScaleDownBy2(*half, true));
        half.reset();
        m_aTextures[2] = std::make_unique<CTexture3d>(*quarter, GL_COLOR_INDEX8_EXT, GL_COLOR_INDEX, GL_LINEAR,
                                                      GL_LINEAR, nullptr, GL_NEAREST, GL_NEAREST);
    }
    m_aTextures[0] = std::make_unique<CTexture3d>(volume, GL_COLOR_INDEX8_EXT, GL_COLOR_INDEX, GL_LINEAR, GL_LINEAR,
                                                  nullptr, GL_NEAREST, GL_NEAREST);
    // Must come before m_bFirstLoad is cleared, since InstallTable chooses between the default and
    // the page's table by that flag.
    InstallTable(DefaultTable(m_pImage->Type() == TELV::IMAGE_BINARY_FG));
    m_bFirstLoad = false;
    m_bReady = true;
}

void C3dtRenderEngine::FreeTextures() {
    for (std::size_t l = 0; l < Levels(); ++l) m_aTextures[l].reset();
}

void C3dtRenderEngine::SlotSetTransferFunction(const TTable* table) {
    // Drivers without paletted textures have no palette to load (their entry
    // point may be a stub that crashes).
    if (table && table->size() >= 1024 && (GetCapabilityBits() & GLCAP_PALETTED_TEXTURE)) {
        // OpenGL copies the 256 x 4 bytes during the call, so the table may be a temporary, as it
        // is when CreateTextures passes the default one. Without a usable context the upload is
        // skipped, but the repaint is still requested.
        CGlScope gl(*this);
        if (gl.Ok())
            glColorTableEXT(GL_SHARED_TEXTURE_PALETTE_EXT, GL_RGBA8, 256, GL_BGRA, GL_UNSIGNED_BYTE, table->data());
    }
    Update();
}

void C3dtRenderEngine::SlotDrawProxyGeometry(bool on) {
    Interrupt();
    m_bDrawProxyGeometry = on;
    if (m_aTextures[0]) m_aTextures[0]->m_bDrawProxyGeometry = on;
    emit SignalDrawProxyGeometry(on);
    Update();
}

void C3dtRenderEngine::RenderVolume(int level, bool depthOnly) {
    if (!m_bReady) return;
    CColourMaskGuard mask(depthOnly);
    // GL_ENABLE_BIT covers the glEnable switches but neither the polygon mode nor the blend
    // function, which is why those two are put back by hand before the pop.
    glPushAttrib(GL_ENABLE_BIT);
    if (m_bDrawProxyGeometry) {
        glDisable(GL_TEXTURE_1D);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_3D);
        glColor3f(1, 1, 1);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    if (!HasFramebufferObjects() && (GetCapabilityBits() & GLCAP_PALETTED_TEXTURE)) {
        // The alpha factor stays 1, so the blend scale acts on brightness and leaves opacity
        // alone.
        const GLfloat scale[4] = {m_fBlendScale, m_fBlendScale, m_fBlendScale, 1};
        glColorTableParameterfv(GL_SHARED_TEXTURE_PALETTE_EXT, GL_COLOR_TABLE_SCALE, scale);
    }
    glAlphaFunc(m_eAlphaFunc, m_fAlphaRef);
    glEnable(GL_ALPHA_TEST);
    SetBlendMode(m_eBlendMode);
    // The texture's coordinates shrink with the level, so the plane offset and the view scale both
    // use this level.
    ApplyClippingPlane(level, level);
    glEnable(GL_TEXTURE_3D);
    glPushMatrix();
    glScalef(m_afSpacingRatio[0], m_afSpacingRatio[1], m_afSpacingRatio[2]);
    if (CTexture3d* texture = LevelTexture(level)) texture->Draw(m_afViewDir);
    glPopMatrix();
    glDisable(GL_CLIP_PLANE1);
    SetBlendMode(BLEND_NORMAL);
    glDisable(GL_ALPHA_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glPopAttrib();
}

namespace {
// With 3-D texturing on and GL_REPLACE set, lines and cones would take texture colours instead of
// those set by glColor. The attribute push restores whichever texture targets were enabled before.
template <class F>
void WithoutTexturing(F draw) {
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_3D);
    draw();
    glPopAttrib();
}
}  // namespace

void C3dtRenderEngine::DrawBoundingBox(int level) {
    // The qualified name bypasses virtual dispatch; a plain DrawBoundingBox(level) would call this
    // override again without end.
    WithoutTexturing([&] { CRenderEngine::DrawBoundingBox(level); });
}

void C3dtRenderEngine::DrawAxis() {
    WithoutTexturing([&] { CRenderEngine::DrawAxis(); });
}

void C3dtRenderEngine::DrawClippingPlane() {
    WithoutTexturing([&] { CRenderEngine::DrawClippingPlane(); });
}

}  // namespace Kalo
