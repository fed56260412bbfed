/*
 * Draws a volume from 3-D textures at up to three levels of detail, through a fragment program
 * chosen by the classification mode. CreateTextures builds the level textures and the 1-D transfer
 * texture and then sets m_bReady, without which RenderVolume does nothing. The programs come from
 * CreateGlResources and must exist before the first draw. A new transfer table goes both to the
 * texture and to a copy of its alphas, from which Survivors works out the densities that can pass
 * the alpha test. Binding, drawing and unbinding are separate steps that derived engines share.
 */
#include <GL/glew.h>

#include "wigpak_brickshade/Engines/C3dtCgRenderEngine.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_brickshade/Gl/CGlUtilities.h"
#include "wigpak_brickshade/Gl/CTexture3d.h"
#include "wigpak_brickshade/GlExtHelper.h"
#include "wigpak_brickshade/Shader/ShaderPrograms.h"

namespace Kalo {

C3dtCgRenderEngine::C3dtCgRenderEngine(IRenderHost* host, int classification)
    : C3dtRenderEngine(host, classification), m_pShaderManager(std::make_unique<CCgShaderManager>()) {}

C3dtCgRenderEngine::C3dtCgRenderEngine(IRenderHost* host, const std::string& name, int classification)
    : C3dtRenderEngine(host, name, classification), m_pShaderManager(std::make_unique<CCgShaderManager>()) {}

// Without a usable GL context the deletions are skipped. At this point the call reaches this
// class's own FreeGlResources, as the derived part is already gone.
C3dtCgRenderEngine::~C3dtCgRenderEngine() {
    CGlScope gl(*this);
    if (gl.Ok()) {
        FreeTextures();
        FreeGlResources();
    }
}

void C3dtCgRenderEngine::CreateGlResources() { CompileClassificationPrograms(); }

// The manager is replaced, not just dropped, so m_pShaderManager stays valid and programs can be
// added again. Clearing m_bTableLoaded makes Survivors return null until a new table is loaded.
void C3dtCgRenderEngine::FreeGlResources() {
    if (m_nTransferTexture != 0) {
        const GLuint name = m_nTransferTexture;
        glDeleteTextures(1, &name);
        m_nTransferTexture = 0;
    }
    m_bTableLoaded = false;
    m_pShaderManager = std::make_unique<CCgShaderManager>();
}

// The first program that fails ends the loop with an exception. On success FS_TransferFunc is left
// selected.
void C3dtCgRenderEngine::CompileClassificationPrograms() {
    static const char* const kEntries[3] = {"FS_TransferFunc", "FS_PreClassificationMono",
                                            "FS_PreClassificationLabel"};
    for (int i = 0; i < 3; ++i) {
        if (m_pShaderManager->AddFragmentShader(EngineShaderPrograms(), 0, kEntries[i], kEntries[i], CG_PROFILE_ARBFP1,
                                                nullptr))
            continue;
        std::cout << "ERROR: fragment shader compile error";
        if (i > 0) std::cout << " (" << kEntries[i] << ")";
        std::cout << std::endl;
        throw TELV::CException("C3dtCgRenderEngine", "Fragment shader compile error!", nullptr);
    }
    m_pShaderManager->SelectShader("FS_TransferFunc");
}

void C3dtCgRenderEngine::InitGL() {
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_TEXTURE_3D);
    glShadeModel(GL_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// m_bReady is false while the textures are rebuilt, so an exception on the way leaves the engine
// refusing to draw. An unknown classification gets a transfer texture but no level textures.
void C3dtCgRenderEngine::CreateTextures() {
    m_bReady = false;
    if (m_nTransferTexture != 0) {
        const GLuint name = m_nTransferTexture;
        glDeleteTextures(1, &name);
        m_nTransferTexture = 0;
    }
    m_bTableLoaded = false;
    FreeTextures();
    const TELV::CImage& volume = Volume();
    std::unique_ptr<TELV::CImage> first, second;
    bool build = true;
    // Pre-classified modes derive their own images: one spread image for mono, an intensity map
    // and a colour map for label. Post-classification uses the volume as it is.
    switch (m_nClassification) {
    case CLASSIFICATION_PRE_MONO: first.reset(CGlUtilities::SpreadImage(volume)); break;
    case CLASSIFICATION_PRE_LABEL:
        first.reset(CGlUtilities::GenerateIntensityMap(volume));
        second.reset(CGlUtilities::GenerateColorMap(volume));
        break;
    case CLASSIFICATION_POST: break;
    default: build = false; break;
    }
    if (build) {
        const TELV::CImage& level0 = first ? *first : volume;
        // The first image is filtered linearly; the second, the colour map, uses nearest so that
        // neighbouring entries are not mixed.
        auto make = [](const TELV::CImage& a, const TELV::CImage* b) {
            return std::make_unique<CTexture3d>(a, GL_LUMINANCE8, GL_LUMINANCE, GL_LINEAR, GL_LINEAR, b, GL_NEAREST,
                                                GL_NEAREST);
        };
        // Each coarser level is made by halving the one before: 256 voxels along an axis become
        // 128, then 64. Without framebuffer objects just level 0 is built.
        if (HasFramebufferObjects()) {
            std::unique_ptr<TELV::CImage> a1(CGlUtilities::ScaleDownBy2(level0, true));
            std::unique_ptr<TELV::CImage> b1(second ? CGlUtilities::ScaleDownBy2(*second, true) : nullptr);
            m_aTextures[1] = make(*a1, b1.get());
            std::unique_ptr<TELV::CImage> a2(CGlUtilities::ScaleDownBy2(*a1, true));
            std::unique_ptr<TELV::CImage> b2(b1 ? CGlUtilities::ScaleDownBy2(*b1, true) : nullptr);
            // Level 2 has been scaled from these by now, so they are released before its texture
            // is made.
            a1.reset(), b1.reset();
            m_aTextures[2] = make(*a2, b2.get());
        }
        m_aTextures[0] = make(level0, second.get());
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_1D, name);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    // Nearest filtering keeps the table entries apart. The default minification filter expects
    // mipmaps, and without them the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    m_nTransferTexture = name;
    InstallTable(DefaultTable(false));
    m_bReady = true;
    m_bFirstLoad = false;
}

// A table needs 256 entries of 4 bytes, hence 1024. A null or shorter one changes nothing, though
// Update still runs.
void C3dtCgRenderEngine::SlotSetTransferFunction(const TTable* table) {
    if (table && table->size() >= 1024) {
        CGlScope gl(*this);
        if (gl.Ok() && m_nTransferTexture != 0) {
            // Bound here: other drawing may have bound another 1-D texture since.
            glBindTexture(GL_TEXTURE_1D, m_nTransferTexture);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 256, 0, GL_BGRA, GL_UNSIGNED_BYTE, table->data());
            // Alpha is the fourth byte of an entry: for entry 10 it is byte 43. The copy lets
            // Survivors test alphas without reading the texture back.
            for (std::size_t i = 0; i < 256; ++i) m_aTableAlpha[i] = (*table)[4 * i + 3];
            m_bTableLoaded = true;
        }
    }
    Update();
}

// Sets the parameters of the program for the current mode and binds it; where names the caller in
// the exception. Mono takes no transfer texture, as its program is given none.
void C3dtCgRenderEngine::BindClassificationProgram(const char* where) {
    const char* name = nullptr;
    switch (m_nClassification) {
    case CLASSIFICATION_PRE_MONO: name = "FS_PreClassificationMono"; break;
    case CLASSIFICATION_PRE_LABEL: name = "FS_PreClassificationLabel"; break;
    case CLASSIFICATION_POST: name = "FS_TransferFunc"; break;
    default: throw TELV::CException(where, "Unknown classification method", nullptr);
    }
    m_pShaderManager->SelectShader(name);
    CCgShader* program = m_pShaderManager->GetShader(SHADER_TYPE_FRAGMENT);
    if (!program) return;
    program->SetParameter("fScale", m_fBlendScale);
    if (m_nClassification != CLASSIFICATION_PRE_MONO) {
        program->SetTextureParameter("transferFunc", m_nTransferTexture);
        program->EnableTextureParameter("transferFunc");
    }
    program->Bind();
}

// Asks the manager for the current fragment shader, so no other one may be selected between
// binding and this call.
void C3dtCgRenderEngine::UnbindClassificationProgram() {
    CCgShader* program = m_pShaderManager->GetShader(SHADER_TYPE_FRAGMENT);
    if (!program) return;
    if (m_nClassification != CLASSIFICATION_PRE_MONO) program->DisableTextureParameter("transferFunc");
    program->Unbind();
}

// Marks which of the 256 densities can pass the alpha test, or returns null when the table does
// not decide that. The result points into the engine and is overwritten by the next call.
const TSurvivors* C3dtCgRenderEngine::Survivors() {
    if (m_nClassification != CLASSIFICATION_POST || !m_bTableLoaded) return nullptr;
    // The test in table steps: the driver may compare in floats or in 8 bits,
    // so an alpha less than one step from the reference counts as passing,
    // except both exactly zero (the same in either).
    const double ref = 255.0 * std::clamp(static_cast<double>(m_fAlphaRef), 0.0, 1.0);
    for (std::size_t i = 0; i < 256; ++i) {
        const double a = m_aTableAlpha[i];
        bool pass = true;
        switch (m_eAlphaFunc) {
        case GL_NEVER: pass = false; break;
        case GL_LESS: pass = a < ref; break;
        case GL_EQUAL: pass = a == ref; break;
        case GL_LEQUAL: pass = a <= ref; break;
        case GL_GREATER: pass = a > ref; break;
        case GL_NOTEQUAL: pass = a != ref; break;
        case GL_GEQUAL: pass = a >= ref; break;
        default: break;
        }
        // A reference of 0.1 is 25.5 in table steps. With GL_GREATER, 26 passes outright, 25 is
        // half a step away and is kept too, and 24 is dropped.
        m_aSurvivors[i] = pass || (std::fabs(a - ref) < 1 && !(a == 0 && ref == 0));
    }
    return &m_aSurvivors;
}

// The voxel spacing is applied inside a pushed matrix, so the caller's modelview is unchanged
// afterwards. A level without a texture draws nothing.
void C3dtCgRenderEngine::DrawLevel(int level, const TSurvivors* survivors) {
    glEnable(GL_TEXTURE_3D);
    glPushMatrix();
    glScalef(m_afSpacingRatio[0], m_afSpacingRatio[1], m_afSpacingRatio[2]);
    if (CTexture3d* texture = LevelTexture(level)) texture->Draw(m_afViewDir, survivors);
    glPopMatrix();
}

// Sets up the program or line mode, alpha test, blending and clipping, draws the level and then
// resets each of them. The colour mask guard spans the whole function, so a depth-only frame runs
// the same steps.
void C3dtCgRenderEngine::RenderVolume(int level, bool depthOnly) {
    if (!m_bReady) return;
    CColourMaskGuard mask(depthOnly);
    if (m_bDrawProxyGeometry) {
        glDisable(GL_TEXTURE_3D);
        glColor3f(1, 1, 1);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    } else {
        BindClassificationProgram("C3dtCgRenderEngine::RenderVolume");
    }
    glAlphaFunc(m_eAlphaFunc, m_fAlphaRef);
    glEnable(GL_ALPHA_TEST);
    SetBlendMode(m_eBlendMode);
    ApplyClippingPlane(level, level);
    DrawLevel(level, Survivors());
    glDisable(GL_CLIP_PLANE1);
    SetBlendMode(BLEND_NORMAL);
    glDisable(GL_ALPHA_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (!m_bDrawProxyGeometry) UnbindClassificationProgram();
}

}  // namespace Kalo
