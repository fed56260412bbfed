/*
 * Draws the volume as textured quads, one stack of slices per axis and up to three resolution
 * levels. CreateTextures cuts the volume into stacks and then uploads the palette; RenderVolume
 * picks a stack from the view direction and returns at once while m_bReady is false. The trilinear
 * path is taken when m_bTrilinear is set and register combiners exist. BuildStacks and
 * RenderVolume each evaluate that condition, and the second casts textures to the type the first
 * created, so the flag must not change while stacks exist.
 */
#include <GL/glew.h>

#include "wigpak_brickshade/Engines/C2d3tsRenderEngine.h"

#include <cmath>

#include <QCheckBox>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageExtraction.h"
#include "wigpak_brickshade/Editors/CClippingDialog.h"
#include "wigpak_brickshade/Editors/CIsoSurfacePage.h"
#include "wigpak_brickshade/Editors/CPreferencesDialog.h"
#include "wigpak_brickshade/Editors/CRenderManagerDialog.h"
#include "wigpak_brickshade/Editors/CTransferFuncPage.h"
#include "wigpak_brickshade/Editors/CTransferFuncWidget.h"
#include "wigpak_brickshade/Gl/CGlUtilities.h"
#include "wigpak_brickshade/Gl/CTexture.h"
#include "wigpak_brickshade/Gl/VectorHelpers.h"
#include "wigpak_brickshade/GlExtHelper.h"

namespace Kalo {

namespace {
bool Paletted() { return (GetCapabilityBits() & GLCAP_PALETTED_TEXTURE) != 0; }
bool Combiners() { return (GetCapabilityBits() & GLCAP_REGISTER_COMBINERS) != 0; }
}  // namespace

// Builds the dialogs and wires their signals to the engine's slots. m_Pages receives plain
// pointers, while the dialogs stay owned by the unique_ptr members, the first two pages being
// parts of the render manager dialog. m_bTrilinear still has its default here, so nothing in the
// constructor may depend on it.
C2d3tsRenderEngine::C2d3tsRenderEngine(IRenderHost* host, const std::string& name, int classification)
    : CRenderEngine(host, classification) {
    m_pRenderManager = std::make_unique<CRenderManagerDialog>(nullptr, "rendermanagerdlg");
    m_Pages.emplace_back("Transfer Function", m_pRenderManager->m_TransferFuncPage);
    m_Pages.emplace_back("Iso Intervals", m_pRenderManager->m_IsoSurfacePage);
    m_pClipping = std::make_unique<CClippingDialog>(nullptr, "clippingdialog");
    m_Pages.emplace_back("Clipping", m_pClipping.get());
    m_pPreferences = std::make_unique<CPreferencesDialog>(nullptr, "prefsdialog", name.c_str());
    m_Pages.emplace_back("Preferences", m_pPreferences.get());

    CTransferFuncPage* tf = m_pRenderManager->m_TransferFuncPage;
    // The host may be null, in which case its connections are left out.
    if (m_pHost) m_pHost->ConnectPalette(tf);
    connect(tf, &CTransferFuncPage::SignalBlendChange, this, &CRenderEngine::SlotSetBlendMode);
    connect(m_pRenderManager->m_IsoSurfacePage, &CIsoSurfacePage::SignalOpacityChanged, this,
            &CRenderEngine::SlotSetAlphaFunc);
    CClippingDialog* c = m_pClipping.get();
    connect(c, &CClippingDialog::SignalClippingChange, this, &CRenderEngine::SlotSetClippingPlane);
    connect(c, &CClippingDialog::SignalClippingState, this, &CRenderEngine::SlotSetClippingState);
    connect(c, &CClippingDialog::SignalViewAligned, this, &CRenderEngine::SlotSetViewAlignedClipping);
    connect(c, &CClippingDialog::SignalPositionChange, this, &CRenderEngine::SlotSetClippingPosition);
    connect(c, &CClippingDialog::SignalAdjustClippingPlane, this, &CRenderEngine::SlotAdjustClippingPlane);
    connect(c, &CClippingDialog::SignalDrawClippingPlane, this, &CRenderEngine::SlotDrawClippingPlane);
    CPreferencesDialog* p = m_pPreferences.get();
    connect(p, &CPreferencesDialog::SignalBboxToggled, this, &CRenderEngine::SlotDrawBBox);
    connect(p, &CPreferencesDialog::SignalDrawScaleToggled, this, &CRenderEngine::SlotDrawScale);
    connect(p, &CPreferencesDialog::SignalDrawAxisToggled, this, &CRenderEngine::SlotDrawAxis);
    connect(p, &CPreferencesDialog::SignalCompressedTexturesToggled, this, &CRenderEngine::SlotCompressedTextures);
    connect(p, &CPreferencesDialog::SignalDrawRedGreen, this, &CRenderEngine::SlotDrawRedGreen);
    connect(p, &CPreferencesDialog::SignalDrawProxyGeometry, this, &CRenderEngine::SlotDrawProxyGeometry);
    if (m_pHost) m_pHost->ConnectPreferences(p);
    // The reduced levels 1 and 2 are built only with framebuffer objects, so without them there is
    // nothing coarser to refine from.
    if (!HasFramebufferObjects()) p->checkBoxProgressiveRefinement->setEnabled(false);
}

// The stacks are emptied while the GL scope is still open. Left to the member destructors, the
// textures would be destroyed after the scope had closed.
C2d3tsRenderEngine::~C2d3tsRenderEngine() {
    CGlScope gl(*this);
    if (gl.Ok()) glDisable(GL_TEXTURE_2D);
    for (auto* stacks : {&m_aStacksXY, &m_aStacksXZ, &m_aStacksYZ})
        for (auto& s : *stacks) s.clear();
}

void C2d3tsRenderEngine::SetImage(TELV::IImage* image) {
    if (!image) return;
    CRenderEngine::SetImage(image);
    m_pRenderManager->SetHistogram(&m_aHistogram);
    // The range is the volume's diagonal plus a margin of 10, enough for a plane at any angle: 256
    // x 256 x 256 gives 443 + 10 = 453.
    m_pClipping->SetPositionRange(
        0, static_cast<int>(std::sqrt(static_cast<double>(m_Size.x * m_Size.x + m_Size.y * m_Size.y +
                                                          m_Size.z * m_Size.z))) +
               10);
    if (image->Type() == TELV::IMAGE_BINARY_FG) {
        m_pRenderManager->m_TransferFuncPage->setEnabled(false);
        m_pRenderManager->m_IsoSurfacePage->setEnabled(false);
    }
}

// The reduced volumes are counted on top of the full one, so with framebuffer objects the bins add
// up to more than the number of voxels in the image.
void C2d3tsRenderEngine::FillHistogram() {
    const TELV::CImage& volume = Volume();
    CountBytes(volume, m_aHistogram);
    if (!HasFramebufferObjects()) return;
    std::unique_ptr<TELV::CImage> half(CGlUtilities::ScaleDownBy2(volume, true));
    std::unique_ptr<TELV::CImage> quarter(CGlUtilities::ScaleDownBy2(*half, true));
    THistogram more;
    for (const TELV::CImage* im : {half.get(), quarter.get()}) {
        CountBytes(*im, more);
        for (std::size_t i = 0; i < 256; ++i) m_aHistogram[i] += more[i];
    }
}

void C2d3tsRenderEngine::SetUpCombiners() {
    glEnable(GL_REGISTER_COMBINERS_NV);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_2D);
    glActiveTextureARB(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_2D);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 1);
    // The blend is programmed twice, because RGB and alpha have separate combiner portions and
    // opacity must be interpolated like colour.
    for (GLenum portion : {GL_RGB, GL_ALPHA}) {
        glCombinerInputNV(GL_COMBINER0_NV, portion, GL_VARIABLE_A_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_INVERT_NV,
                          GL_ALPHA);
        glCombinerInputNV(GL_COMBINER0_NV, portion, GL_VARIABLE_B_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV,
                          portion);
        glCombinerInputNV(GL_COMBINER0_NV, portion, GL_VARIABLE_C_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV,
                          GL_ALPHA);
        glCombinerInputNV(GL_COMBINER0_NV, portion, GL_VARIABLE_D_NV, GL_TEXTURE1_ARB, GL_UNSIGNED_IDENTITY_NV,
                          portion);
        glCombinerOutputNV(GL_COMBINER0_NV, portion, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE, GL_NONE,
                           GL_FALSE, GL_FALSE, GL_FALSE);
    }
    // The final combiner computes A * B + (1 - A) * C + D. With A, B and C at zero only D, the
    // blended colour, remains; G carries the blended alpha.
    glFinalCombinerInputNV(GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glFinalCombinerInputNV(GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glFinalCombinerInputNV(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glFinalCombinerInputNV(GL_VARIABLE_D_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    glFinalCombinerInputNV(GL_VARIABLE_G_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
}

void C2d3tsRenderEngine::InitGL() {
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_POLYGON_SMOOTH);
    glEnable(GL_TEXTURE_2D);
    // With a shared palette the textures keep only indices, so a new transfer function costs one
    // palette upload and no texture has to be rebuilt.
    if (Paletted()) glEnable(GL_SHARED_TEXTURE_PALETTE_EXT);
    // m_bTrilinear must have its final value before this call, or the combiners stay unprogrammed.
    if (m_bTrilinear && Combiners()) SetUpCombiners();
    glShadeModel(GL_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// Fills the three stacks of one level with a texture per slice. It appends, so the level's stacks
// must be empty beforehand; CreateTextures sees to that by calling FreeTextures first.
void C2d3tsRenderEngine::BuildStacks(const TELV::CImage& volume, std::size_t level) {
    using E = TELV::CImageExtraction;
    const bool trilinear = m_bTrilinear && Combiners();
    auto add = [&](TStack& stack, E::EnPlane plane, std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            std::unique_ptr<TELV::CImage> slice(E::Slice(volume, plane, static_cast<int>(i)));
            if (trilinear)
                stack.push_back(std::make_unique<CMultiTexture2d>(*slice, GL_COLOR_INDEX8_EXT, GL_COLOR_INDEX,
                                                                  GL_LINEAR, GL_LINEAR));
            else
                stack.push_back(
                    std::make_unique<CTexture2d>(*slice, GL_COLOR_INDEX8_EXT, GL_COLOR_INDEX, GL_LINEAR, GL_LINEAR));
        }
    };
    // Runs after a stack is complete, since a slice's successor does not exist yet when the slice
    // is added. The neighbours are plain pointers into the same stack and hold only while its
    // textures live; the first slice has no previous and the last no next. The axis numbers 0, 1,
    // 2 for x, y, z match those RenderVolume uses.
    auto link = [&](TStack& stack, int axis) {
        if (!trilinear) return;
        for (std::size_t i = 0; i < stack.size(); ++i) {
            auto* t = static_cast<CMultiTexture2d*>(stack[i].get());
            t->m_pNext = i + 1 < stack.size() ? stack[i + 1].get() : nullptr;
            t->m_pPrevious = i > 0 ? stack[i - 1].get() : nullptr;
            t->m_nAxis = axis;
        }
    };
    const TELV::CSize& n = volume.Size();
    add(m_aStacksXY[level], E::SLICE_XY, n.z);
    link(m_aStacksXY[level], 2);
    add(m_aStacksXZ[level], E::SLICE_XZ, n.y);
    link(m_aStacksXZ[level], 1);
    // Slices across x, whose image x runs along -z as the quads expect.
    add(m_aStacksYZ[level], E::SLICE_ZY, n.x);
    link(m_aStacksYZ[level], 0);
}

void C2d3tsRenderEngine::CreateTextures() {
    // Keeps RenderVolume from drawing half-built stacks until the flag is set again at the end.
    m_bReady = false;
    FreeTextures();
    const TELV::CImage& volume = Volume();
    if (HasFramebufferObjects()) {
        std::unique_ptr<TELV::CImage> half(CGlUtilities::ScaleDownBy2(volume, true));
        BuildStacks(*half, 1);
        std::unique_ptr<TELV::CImage> quarter(CGlUtilities::ScaleDownBy2(*half, true));
        // The half-size volume is needed only as the source of the quarter-size one, so its memory
        // is released before more textures are built.
        half.reset();
        BuildStacks(*quarter, 2);
    }
    BuildStacks(volume, 0);
    const TTable table = DefaultTable(m_pImage->Type() == TELV::IMAGE_BINARY_FG);
    // The first load starts from the default table. Later loads take the table of the editor
    // widget, refreshed first, so that the curves the user has set survive a rebuild.
    if (m_bFirstLoad) {
        SlotSetTransferFunction(&table);
    } else {
        CTransferFuncWidget* widget = m_pRenderManager->m_TransferFuncPage->m_TransferFuncWidget;
        widget->UpdateTable();
        SlotSetTransferFunction(&widget->m_Table);
    }
    m_bFirstLoad = false;
    m_bReady = true;
}

// Levels 1 and 2 are filled only with framebuffer objects, hence three levels or one. Clearing a
// stack destroys its textures; unlike the destructor, this opens no GL scope of its own.
void C2d3tsRenderEngine::FreeTextures() {
    const std::size_t levels = HasFramebufferObjects() ? 3 : 1;
    for (std::size_t l = 0; l < levels; ++l) {
        m_aStacksXY[l].clear();
        m_aStacksXZ[l].clear();
        m_aStacksYZ[l].clear();
    }
}

void C2d3tsRenderEngine::SlotSetTransferFunction(const TTable* table) {
    // The upload reads 256 entries of four bytes, so a table under 1024 bytes would be read past
    // its end. A null or short table is skipped, but the repaint is still requested.
    if (table && table->size() >= 1024 && Paletted()) {
        CGlScope gl(*this);
        if (gl.Ok())
            glColorTableEXT(GL_SHARED_TEXTURE_PALETTE_EXT, GL_RGBA8, 256, GL_BGRA, GL_UNSIGNED_BYTE, table->data());
    }
    Update();
}

// Sets up the GL state for the chosen mode, draws the slices of one stack in blending order, then
// puts the state back. With depthOnly the same quads are drawn with colour writes masked, so that
// they reach only the depth buffer.
void C2d3tsRenderEngine::RenderVolume(int level, bool depthOnly) {
    if (!m_bReady) return;
    const bool trilinear = m_bTrilinear && Combiners();
    // The caller's own mask is saved and restored, as it may already have some colours switched
    // off.
    GLboolean savedMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    if (depthOnly) {
        glGetBooleanv(GL_COLOR_WRITEMASK, savedMask);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    }
    int step = 1;
    if (m_bDrawProxyGeometry) {
        if (trilinear) {
            glDisable(GL_REGISTER_COMBINERS_NV);
            glActiveTextureARB(GL_TEXTURE0_ARB);
            glDisable(GL_TEXTURE_2D);
            glActiveTextureARB(GL_TEXTURE1_ARB);
            glDisable(GL_TEXTURE_2D);
            glActiveTextureARB(GL_TEXTURE0_ARB);
        } else {
            if (Combiners()) glDisable(GL_REGISTER_COMBINERS_NV);
            glBindTexture(GL_TEXTURE_3D, 0);
            glActiveTextureARB(GL_TEXTURE1_ARB);
            glBindTexture(GL_TEXTURE_2D, 0);
            glActiveTextureARB(GL_TEXTURE0_ARB);
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisable(GL_TEXTURE_2D);
        }
        glColor3f(1, 1, 1);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        // Wireframe mode draws every tenth slice to keep the outlines apart: 256 slices give 26
        // quads, at 0, 10, ... 250 or at 255, 245, ... 5.
        step = 10;
    } else {
        // The state is switched on again for each pass, because a trilinear pass ends with the
        // combiners off and a wireframe pass turns texturing off.
        glDisable(GL_TEXTURE_3D);
        glEnable(GL_TEXTURE_2D);
        if (trilinear) {
            glEnable(GL_REGISTER_COMBINERS_NV);
            glActiveTextureARB(GL_TEXTURE0_ARB);
            glEnable(GL_TEXTURE_2D);
            glActiveTextureARB(GL_TEXTURE1_ARB);
            glEnable(GL_TEXTURE_2D);
            glActiveTextureARB(GL_TEXTURE0_ARB);
        }
    }
    if (!HasFramebufferObjects() && Paletted()) {
        const GLfloat scale[4] = {m_fBlendScale, m_fBlendScale, m_fBlendScale, 1};
        glColorTableParameterfv(GL_SHARED_TEXTURE_PALETTE_EXT, GL_COLOR_TABLE_SCALE, scale);
    }
    glAlphaFunc(m_eAlphaFunc, m_fAlphaRef);
    glEnable(GL_ALPHA_TEST);
    SetBlendMode(m_eBlendMode);
    // Comes before the spacing scale is put on the matrix, so that the scale does not act on the
    // plane.
    ApplyClippingPlane(level, 0);
    // Quads are measured in voxels of the level: at level 2 the divisor is 4, and 256 voxels
    // become 64. The division is in floating point, so an odd size leaves a fraction.
    const float f = std::ldexp(1.0f, level);
    glPushMatrix();
    glScalef(m_afSpacingRatio[0], m_afSpacingRatio[1], m_afSpacingRatio[2]);
    const int axis = DominantAxis({m_afViewDir[0], m_afViewDir[1], m_afViewDir[2]});
    const float nx = static_cast<float>(m_Size.x) / f, ny = static_cast<float>(m_Size.y) / f,
                nz = static_cast<float>(m_Size.z) / f;
    // Only the stack index is clamped to 0..2; the divisor above uses the level as given.
    const std::size_t l = static_cast<std::size_t>(level < 0 ? 0 : level > 2 ? 2 : level);
    const TStack& stack = axis == 2 ? m_aStacksXY[l] : axis == 1 ? m_aStacksXZ[l] : m_aStacksYZ[l];
    const float count = axis == 2 ? nz : axis == 1 ? ny : nx;
    const bool ascending = m_afViewDir[axis] >= 0;
    auto draw = [&](int i) {
        // The loop bounds come from the image size and not from the stack, so this guard covers a
        // shorter stack, and the empty ones of levels 1 and 2 without framebuffer objects.
        if (i < 0 || static_cast<std::size_t>(i) >= stack.size()) return;
        const float fi = static_cast<float>(i);
        // A quad is a corner followed by two edge vectors. For a 256 x 256 x 100 volume, slice 10
        // across z has the corner (-128, -128, 10 - 50 = -40) and the edges (256, 0, 0) and (0,
        // 256, 0). The quads across y and x start at z = +nz / 2 and run towards -z, so their
        // slice images must run the same way.
        float quad[9];
        if (axis == 2) {
            const float q[9] = {-nx / 2, -ny / 2, fi - nz / 2, nx, 0, 0, 0, ny, 0};
            std::copy(q, q + 9, quad);
        } else if (axis == 1) {
            const float q[9] = {-nx / 2, fi - ny / 2, nz / 2, nx, 0, 0, 0, 0, -nz};
            std::copy(q, q + 9, quad);
        } else {
            const float q[9] = {fi - nx / 2, -ny / 2, nz / 2, 0, 0, -nz, 0, ny, 0};
            std::copy(q, q + 9, quad);
        }
        // The cast holds because BuildStacks created CMultiTexture2d objects under the same
        // condition. The direction is set before each draw, as it depends on the current view and
        // the texture is linked to neighbours on both sides.
        if (trilinear) static_cast<CMultiTexture2d*>(stack[static_cast<std::size_t>(i)].get())->m_nDirection = ascending;
        stack[static_cast<std::size_t>(i)]->Draw(quad);
    };
    // The last slice in drawing order is left out, so that each slice drawn has a neighbour ahead
    // of it to interpolate with: four slices are drawn as 0, 1, 2 or as 3, 2, 1. A stack of one
    // slice draws nothing.
    if (ascending) {
        for (int i = 0; static_cast<float>(i) < count - 1; i += step) draw(i);
    } else {
        for (int i = static_cast<int>(count) - 1; i >= 1; i -= step) draw(i);
    }
    glPopMatrix();
    SetBlendMode(BLEND_NORMAL);
    glDisable(GL_ALPHA_TEST);
    // Unit 1 is unbound first and unit 0 last, which leaves unit 0 active for the code that
    // follows.
    if (trilinear) {
        glDisable(GL_REGISTER_COMBINERS_NV);
        glBindTexture(GL_TEXTURE_3D, 0);
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glDisable(GL_CLIP_PLANE1);
    glEnable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (depthOnly) glColorMask(savedMask[0], savedMask[1], savedMask[2], savedMask[3]);
}

namespace {
// Runs a drawing function with texturing off. InitGL sets the texture environment to GL_REPLACE,
// under which a bound texture would override the line colour. The attribute stack restores the
// enable flags afterwards, including those that draw itself changes.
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

void C2d3tsRenderEngine::DrawBoundingBox(int level) {
    // The qualified name calls the base version directly; a plain call would come back to this
    // override and recurse.
    WithoutTexturing([&] { CRenderEngine::DrawBoundingBox(level); });
}

void C2d3tsRenderEngine::DrawAxis() {
    WithoutTexturing([&] { CRenderEngine::DrawAxis(); });
}

void C2d3tsRenderEngine::DrawClippingPlane() {
    WithoutTexturing([&] { CRenderEngine::DrawClippingPlane(); });
}

}  // namespace Kalo
