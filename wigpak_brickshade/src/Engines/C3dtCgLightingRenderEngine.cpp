/*
 * Draws the volume either through the shared classification programs or in two passes, light first
 * and camera second, joined by one depth texture and a pair of light matrices per level. The light
 * is three perpendicular vectors held relative to the viewer; UpdateViewDirection carries them
 * into volume coordinates with the current modelview and rebuilds the matrices, so it has to run
 * after a change of view or light and before RenderVolume. The slots change light and shading
 * values between Interrupt and Update. CreateGlResources must have made the shadow framebuffer and
 * the programs before a lit frame.
 */
#include <GL/glew.h>
#include <GL/freeglut.h>

#include "wigpak_brickshade/Engines/C3dtCgLightingRenderEngine.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "korlib2core/System/CException.h"
#include "wigpak_brickshade/Editors/CLightingEditor.h"
#include "wigpak_brickshade/Gl/CTexture3d.h"
#include "wigpak_brickshade/Gl/VectorHelpers.h"
#include "wigpak_brickshade/Shader/ShaderPrograms.h"

namespace Kalo {

// The scale f is the cotangent of half the angle: 2 degrees gives cot(1 degree), about 57.29. Both
// aspect and zNear - zFar are divisors, so aspect must not be 0 and the two planes must differ.
TMatrix4f PerspectiveMatrix(float fovyDegrees, float aspect, float zNear, float zFar) {
    const double radians = static_cast<double>(fovyDegrees) / 2 * M_PI / 180;
    const double f = std::cos(radians) / std::sin(radians);
    const double depth = static_cast<double>(zNear) - static_cast<double>(zFar);
    TMatrix4f m{};
    m[0] = static_cast<float>(f / static_cast<double>(aspect));
    m[5] = static_cast<float>(f);
    m[10] = static_cast<float>((static_cast<double>(zFar) + static_cast<double>(zNear)) / depth);
    // Puts -z into w, so the later divide by w maps the near plane to depth -1 and the far plane
    // to 1.
    m[11] = -1;
    m[14] = static_cast<float>(2 * static_cast<double>(zFar) * static_cast<double>(zNear) / depth);
    return m;
}

// Builds an orthonormal frame from the viewing direction f, the side s and the true up u, and
// stores them as the rows of the rotation. The length of up drops out when s is normalized, but up
// must not be parallel to f, or s and u become zero.
TMatrix4f LookAtMatrix(const float eye[3], const float centre[3], const float up[3]) {
    float f[3] = {centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]};
    auto normalize = [](float* v) {
        const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A zero vector stays zero instead of being divided by its length.
        if (l > 0) v[0] /= l, v[1] /= l, v[2] /= l;
    };
    auto cross = [](const float* a, const float* b, float* c) {
        c[0] = a[1] * b[2] - a[2] * b[1];
        c[1] = a[2] * b[0] - a[0] * b[2];
        c[2] = a[0] * b[1] - a[1] * b[0];
    };
    normalize(f);
    float s[3], u[3];
    cross(f, up, s);
    normalize(s);
    // s and f are perpendicular unit vectors, so u already has length 1.
    cross(s, f, u);
    TMatrix4f m{};
    m[0] = s[0], m[4] = s[1], m[8] = s[2];
    m[1] = u[0], m[5] = u[1], m[9] = u[2];
    m[2] = -f[0], m[6] = -f[1], m[10] = -f[2];
    m[15] = 1;
    // The last column is the rotated eye position negated, which moves the eye to the origin. The
    // third row holds -f, hence the positive sign in m[14].
    m[12] = -(s[0] * eye[0] + s[1] * eye[1] + s[2] * eye[2]);
    m[13] = -(u[0] * eye[0] + u[1] * eye[1] + u[2] * eye[2]);
    m[14] = f[0] * eye[0] + f[1] * eye[1] + f[2] * eye[2];
    return m;
}

C3dtCgLightingRenderEngine::C3dtCgLightingRenderEngine(IRenderHost* host, const std::string& name,
                                                       int classification)
    : C3dtCgRenderEngine(host, name, classification) {
    // The editor has no Qt parent, so m_pLightingEditor owns it; m_Pages is handed the plain
    // pointer.
    m_pLightingEditor = std::make_unique<CLightingEditor>(nullptr, "lightingeditor");
    m_Pages.emplace_back("Lighting", m_pLightingEditor.get());
    CLightingEditor* e = m_pLightingEditor.get();
    using E = C3dtCgLightingRenderEngine;
    connect(e, &CLightingEditor::SignalAmbientIntensityChanged, this, &E::SlotAmbientIntensityChanged);
    connect(e, &CLightingEditor::SignalColorChanged, this, &E::SlotColorChanged);
    connect(e, &CLightingEditor::SignalShininessChanged, this, &E::SlotShininessChanged);
    connect(e, &CLightingEditor::SignalEnableLightingToggled, this, &E::SlotEnableLightingToggled);
    connect(e, &CLightingEditor::SignalLightPos1Changed, this, &E::SlotLightPos1Changed);
    connect(e, &CLightingEditor::SignalLightPos2Changed, this, &E::SlotLightPos2Changed);
    connect(e, &CLightingEditor::SignalLightPosClicked, this, &E::SlotLightPosToggled);
    connect(e, &CLightingEditor::SignalShowLightPosition, this, &E::SlotShowLightPosition);
    connect(e, &CLightingEditor::SignalThresholdChanged, this, &E::SlotThresholdChanged);
}

// A virtual call in a destructor stops at this class, so this frees the shadow objects and then
// the base's. The base destructor runs its own FreeGlResources again, which finds the transfer
// texture name already zero.
C3dtCgLightingRenderEngine::~C3dtCgLightingRenderEngine() {
    CGlScope gl(*this);
    if (gl.Ok()) FreeGlResources();
}

// The base compiles the classification programs first and throws if one fails. The programs added
// here report a failure on the console and go on, which is why the lit pass tests its shader
// pointers before use.
void C3dtCgLightingRenderEngine::CreateGlResources() {
    C3dtCgRenderEngine::CreateGlResources();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The null data pointer reserves storage without filling it; GenerateShadowMap clears and
    // draws the depths.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, m_nShadowMapWidth, m_nShadowMapHeight, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_nShadowMapTexture = name;
    // The light pass renders into its own framebuffer with the shadow map as
    // depth, whatever the size of the framebuffer the host draws into.
    GLint previous = 0;
    // Remembered because the host may be drawing into a framebuffer of its own, which need not be
    // number 0.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, name, 0);
    // The framebuffer has no colour attachment, so its draw and read buffers are turned off;
    // otherwise it could count as incomplete. Both settings belong to the bound framebuffer and
    // leave the host's alone.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        std::cerr << "shadow map framebuffer incomplete" << std::endl;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    m_nShadowMapFramebuffer = fbo;

    struct StProgram {
        const char* entry;
        bool vertex;
    };
    static const StProgram kPrograms[] = {
        {"FS_GenerateShadowMap", false}, {"VS_Lighting", true},           {"FS_Lighting", false},
        {"FS_Label_Lighting", false},    {"FS_Mono_Lighting", false},     {"FS_TransferFunc", false},
        {"FS_PreClassificationMono", false}, {"FS_PreClassificationLabel", false}};
    // This option makes the vertex program compute positions exactly as the fixed pipeline does,
    // so the position follows the current matrices, including the spacing scale that DrawLevel
    // pushes. The null ends the argument list.
    const char* posinv[] = {"-posinv", nullptr};
    for (const StProgram& p : kPrograms) {
        const bool ok = p.vertex ? m_pShaderManager->AddVertexShader(EngineShaderPrograms(), 0, p.entry, p.entry,
                                                                     CG_PROFILE_ARBVP1, posinv)
                                 : m_pShaderManager->AddFragmentShader(EngineShaderPrograms(), 0, p.entry, p.entry,
                                                                       CG_PROFILE_ARBFP1, nullptr);
        if (!ok)
            std::cout << "ERROR: " << (p.vertex ? "vertex" : "fragment") << " shader compile error (" << p.entry
                      << ")" << std::endl;
    }
}

// Each name is zeroed after deletion, so a second call skips it. The base part comes last and also
// replaces the shader manager, which drops the programs compiled here.
void C3dtCgLightingRenderEngine::FreeGlResources() {
    if (m_nShadowMapFramebuffer != 0) {
        const GLuint fbo = m_nShadowMapFramebuffer;
        glDeleteFramebuffers(1, &fbo);
        m_nShadowMapFramebuffer = 0;
    }
    if (m_nShadowMapTexture != 0) {
        const GLuint name = m_nShadowMapTexture;
        glDeleteTextures(1, &name);
        m_nShadowMapTexture = 0;
    }
    C3dtCgRenderEngine::FreeGlResources();
}

// InitLight reads m_fRadius, so it follows the base call that takes in the image. A null image
// leaves image and light untouched.
void C3dtCgLightingRenderEngine::SetImage(TELV::IImage* image) {
    if (!image) return;
    C3dtRenderEngine::SetImage(image);
    InitLight();
}

// Puts the light back on its starting axes and computes matrices for an unrotated, unzoomed view;
// UpdateViewDirection replaces them once the engine is ready.
void C3dtCgLightingRenderEngine::InitLight() {
    const float L[3] = {0, 1, 0}, U[3] = {1, 0, 0}, A[3] = {0, 0, 1};
    std::copy(L, L + 3, m_afLightDir);
    std::copy(U, U + 3, m_afLightUp);
    std::copy(A, A + 3, m_afLightAxis);
    const double oneDegree = 0.017453292942564074;
    // The distance is r * cot(1 degree), about 57.29 r, so a 2 degree frustum is exactly 2r wide
    // at the volume's centre. So narrow a cone is close to parallel light.
    m_fLightDistance = static_cast<float>(static_cast<double>(m_fRadius) * std::cos(oneDegree) / std::sin(oneDegree));
    const float D = m_fLightDistance, r = m_fRadius;
    const float centre[3] = {0, 0, 0};
    for (int l = 0; l < 3; ++l) {
        // Level l is 2^l times smaller, so all distances shrink with it. With r = 100, D is about
        // 5729; level 1 gets the planes 2814.5 and 2914.5 and an eye at 2864.5.
        const float s = static_cast<float>(1 << l);
        m_afLightProjection[static_cast<std::size_t>(l)] = PerspectiveMatrix(2, 1, (D - r) / s, (D + r) / s);
        const float eye[3] = {D * L[0] / s, D * L[1] / s, D * L[2] / s};
        m_afLightView[static_cast<std::size_t>(l)] = LookAtMatrix(eye, centre, U);
    }
}

// Takes the dot product of v with each of the first three columns of m. For a pure rotation the
// transpose is the inverse, so this goes from eye to volume axes; a scale in m stays in the
// result, and the translation is ignored.
void C3dtCgLightingRenderEngine::Carry(const float* v, const float* m, float* out) {
    out[0] = v[0] * m[0] + v[1] * m[1] + v[2] * m[2];
    out[1] = v[0] * m[4] + v[1] * m[5] + v[2] * m[6];
    out[2] = v[0] * m[8] + v[1] * m[9] + v[2] * m[10];
}

void C3dtCgLightingRenderEngine::UpdateViewDirection() {
    if (!m_bReady) return;
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // The third row of the modelview is the viewer's z axis expressed in volume coordinates;
    // DrawLevel and RenderLitVolume read it from here.
    m_afViewDir[0] = m[2], m_afViewDir[1] = m[6], m_afViewDir[2] = m[10];
    const float D = m_fLightDistance, r = m_fRadius, z = m_fZoom;
    float l[3], u[3];
    // Carrying the light through the current view keeps it fixed relative to the viewer while the
    // volume turns.
    Carry(m_afLightDir, m, l);
    Carry(m_afLightUp, m, u);
    const float centre[3] = {0, 0, 0};
    for (int level = 0; level < 3; ++level) {
        const float s = static_cast<float>(1 << level);
        m_afLightProjection[static_cast<std::size_t>(level)] =
            PerspectiveMatrix(2, 1, (D - r) * z / s, (D + r) * z / s);
        // l carries the scale of the modelview. If that scale is z * s, the eye ends up D * z / s
        // from the centre, midway between the near and far planes set above.
        const float eye[3] = {D / (s * s) * l[0], D / (s * s) * l[1], D / (s * s) * l[2]};
        const float up[3] = {u[0] / s, u[1] / s, u[2] / s};
        TMatrix4f view = LookAtMatrix(eye, centre, up);
        // The first twelve elements are the three axis columns. Scaling them and not the
        // translation zooms the volume about its own origin and leaves the light where it is.
        for (int i = 0; i < 12; ++i) view[static_cast<std::size_t>(i)] *= z;
        m_afLightView[static_cast<std::size_t>(level)] = view;
    }
}

// A depth-only frame takes the unlit path even when lighting is on, since no shading would be
// visible. In a lit frame the shadow map must come first, because the second pass samples it.
void C3dtCgLightingRenderEngine::RenderVolume(int level, bool depthOnly) {
    if (!m_bReady) return;
    if (depthOnly) {
        CColourMaskGuard mask(true);
        DrawVolume(level);
    } else if (m_bLighting) {
        GenerateShadowMap(level);
        RenderLitVolume(level);
    } else {
        DrawVolume(level);
    }
}

// The unlit path. Alpha test, blend mode, clipping plane and polygon mode are set for this draw
// and put back afterwards, so the next pass starts from the defaults.
void C3dtCgLightingRenderEngine::DrawVolume(int level) {
    glViewport(0, 0, m_nViewportWidth, m_nViewportHeight);
    if (m_bDrawProxyGeometry) {
        glDisable(GL_TEXTURE_3D);
        glColor3f(1, 1, 1);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    } else {
        BindClassificationProgram("C3dtCgLightingRenderEngine::DrawVolume");
    }
    ApplyClippingPlane(level, level);
    glAlphaFunc(m_eAlphaFunc, m_fAlphaRef);
    glEnable(GL_ALPHA_TEST);
    SetBlendMode(m_eBlendMode);
    DrawLevel(level, Survivors());
    glDisable(GL_CLIP_PLANE1);
    SetBlendMode(BLEND_NORMAL);
    glDisable(GL_ALPHA_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (m_bDrawProxyGeometry)
        glEnable(GL_TEXTURE_3D);
    else
        UnbindClassificationProgram();
}

// Renders the level from the light into the depth texture, with the same alpha test and clipping
// plane as the camera pass, so that voxels hidden there cast no shadow. Framebuffer, viewport,
// matrices and depth state are restored at the end.
void C3dtCgLightingRenderEngine::GenerateShadowMap(int level) {
    GLint previous = 0, viewport[4];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // These bits cover the enable flags and the depth function and mask, but not the viewport,
    // which is saved by hand above.
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, m_nShadowMapFramebuffer);
    glViewport(0, 0, m_nShadowMapWidth, m_nShadowMapHeight);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // glClear obeys the depth mask, so writing has to be on before the clear.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    CColourMaskGuard mask(true);
    // Matrices exist for levels 0 to 2, so the index is clamped into that range.
    const auto l = static_cast<std::size_t>(std::clamp(level, 0, 2));
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(m_afLightProjection[l].data());
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(m_afLightView[l].data());
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const float f = std::ldexp(1.0f, level);
    // The third row of the light's view is the direction the slices are drawn for, as m_afViewDir
    // is for the camera.
    const float direction[3] = {m[2] / f, m[6] / f, m[10] / f};
    ApplyClippingPlane(level, level);
    m_pShaderManager->SelectShader("FS_GenerateShadowMap");
    CCgShader* program = m_pShaderManager->GetShader(SHADER_TYPE_FRAGMENT);
    if (program) {
        program->SetTextureParameter("transferFunc", m_nTransferTexture);
        program->EnableTextureParameter("transferFunc");
        program->Bind();
    }
    glAlphaFunc(m_eAlphaFunc, m_fAlphaRef);
    glEnable(GL_ALPHA_TEST);
    SetBlendMode(m_eBlendMode);
    glEnable(GL_TEXTURE_3D);
    // Drawn without the spacing scale of DrawLevel. The lit pass builds glLightViewProjMat from
    // the same two matrices, also without it, so a vertex gets the same light position in both
    // passes.
    if (CTexture3d* texture = LevelTexture(level)) texture->Draw(direction, Survivors());
    SetBlendMode(BLEND_NORMAL);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CLIP_PLANE1);
    if (program) {
        program->DisableTextureParameter("transferFunc");
        program->Unbind();
    }
    // The modelview stack is still current here and is popped first; the mode ends on
    // GL_MODELVIEW, as the following drawing expects.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glPopAttrib();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

// The camera pass. It depends on the shadow map and light matrices of the same level and on
// m_afViewDir from UpdateViewDirection. With proxy geometry on, neither program is bound and
// fragment stays null, which skips the shading parameters.
void C3dtCgLightingRenderEngine::RenderLitVolume(int level) {
    glViewport(0, 0, m_nViewportWidth, m_nViewportHeight);
    glClear(GL_DEPTH_BUFFER_BIT);
    m_pShaderManager->SelectShader("VS_Lighting");
    CCgShader* vertex = m_pShaderManager->GetShader(SHADER_TYPE_VERTEX);
    CCgShader* fragment = nullptr;
    if (m_bDrawProxyGeometry) {
        glDisable(GL_TEXTURE_3D);
        glColor3f(1, 1, 1);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    } else {
        switch (m_nClassification) {
        case CLASSIFICATION_PRE_MONO: m_pShaderManager->SelectShader("FS_Mono_Lighting"); break;
        case CLASSIFICATION_PRE_LABEL: m_pShaderManager->SelectShader("FS_Label_Lighting"); break;
        case CLASSIFICATION_POST: m_pShaderManager->SelectShader("FS_Lighting"); break;
        default:
            throw TELV::CException("C3dtCgLightingRenderEngine::RenderVolume", "Unknown classification method",
                                   nullptr);
        }
        fragment = m_pShaderManager->GetShader(SHADER_TYPE_FRAGMENT);
        if (vertex) vertex->Bind();
        if (fragment) fragment->Bind();
    }
    ApplyClippingPlane(level, level);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const float f = std::ldexp(1.0f, level);
    // Divides out the level's factor of 2^level, so that Vs and Ls do not grow with the level. A
    // translation of (0, 0, -300) at level 1 becomes -150, and e is 150.
    for (float& v : m) v /= f;
    const float e = std::sqrt(m[12] * m[12] + m[13] * m[13] + m[14] * m[14]);
    // The viewer's position as the fragment program gets it: the distance e to the volume's
    // origin, laid along the view direction.
    const float Vs[3] = {e * m_afViewDir[0], e * m_afViewDir[1], e * m_afViewDir[2]};
    float Ls[3];
    Carry(m_afLightDir, m, Ls);
    if (fragment) {
        fragment->SetParameter("fScale", m_fBlendScale);
        fragment->SetParameter("Ia", m_fAmbient);
        fragment->SetParameter("s", m_fShininess);
        fragment->SetParameter("Ip", m_afLightColor, 3, 1);
        fragment->SetParameter("fShadowMapBias", m_fShadowMapBias);
        fragment->SetTextureParameter("transferFunc", m_nTransferTexture);
        fragment->EnableTextureParameter("transferFunc");
        fragment->SetTextureParameter("shadowMap", m_nShadowMapTexture);
        fragment->EnableTextureParameter("shadowMap");
        // One voxel along each axis of the level's texture.
        const float q[3] = {static_cast<float>(m_Size.x) / f, static_cast<float>(m_Size.y) / f,
                            static_cast<float>(m_Size.z) / f};
        // With m_Size.x = 256 at level 1, q[0] is 128 and ox is 1/128, twice the step of level 0,
        // because the halved texture has half as many texels.
        fragment->SetParameter("offs.ox", 1.0f / q[0]);
        fragment->SetParameter("offs.oy", 1.0f / q[1]);
        fragment->SetParameter("offs.oz", 1.0f / q[2]);
        fragment->SetParameter("Vs", Vs, 3, 1);
        fragment->SetParameter("Ls", Ls, 3, 1);
    }
    const auto l = static_cast<std::size_t>(std::clamp(level, 0, 2));
    if (vertex) {
        // The light's matrices are loaded for a moment because the state matrix parameter is taken
        // from the current GL matrices. They are popped again before the camera's matrix is taken
        // the same way.
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadMatrixf(m_afLightProjection[l].data());
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadMatrixf(m_afLightView[l].data());
        vertex->SetStateMatrixParameter("glLightViewProjMat", MATRIX_MODELVIEW_PROJECTION, TRANSFORM_IDENTITY);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        vertex->SetStateMatrixParameter("glModelViewProjMat", MATRIX_MODELVIEW_PROJECTION, TRANSFORM_IDENTITY);
    }
    glAlphaFunc(m_eAlphaFunc, m_fAlphaRef);
    glEnable(GL_ALPHA_TEST);
    SetBlendMode(m_eBlendMode);
    DrawLevel(level, Survivors());
    SetBlendMode(BLEND_NORMAL);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CLIP_PLANE1);
    if (m_bDrawProxyGeometry) {
        glEnable(GL_TEXTURE_3D);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    } else {
        if (fragment) {
            fragment->DisableTextureParameter("shadowMap");
            fragment->DisableTextureParameter("transferFunc");
        }
        if (vertex) vertex->Unbind();
        if (fragment) fragment->Unbind();
    }
}

// Adds the light marker to the clipping plane while lighting is on. A highlighted ring takes
// precedence over the plain marker, and shows even when the marker itself is switched off.
void C3dtCgLightingRenderEngine::DrawClippingPlane() {
    if (!m_bReady) return;
    glDisable(GL_TEXTURE_3D);
    C3dtRenderEngine::DrawClippingPlane();
    if (m_bLighting) {
        GLfloat m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        float p[3], u[3], a[3];
        Carry(m_afLightDir, m, p);
        Carry(m_afLightUp, m, u);
        Carry(m_afLightAxis, m, a);
        if (m_nLightPosHighlight > 0)
            DrawLightPosition(m_nLightPosHighlight, p, u, a);
        else if (m_bShowLightPosition)
            DrawLightPosition(0, p, u, a);
    }
    glEnable(GL_TEXTURE_3D);
}

// Draws two circles and a ball for the light. The three vectors are normalized in place, so the
// caller's arrays change; Carry may have left a scale in them.
void C3dtCgLightingRenderEngine::DrawLightPosition(int mode, float* p, float* u, float* a) {
    auto normalize = [](float* v) {
        StVector3d d{v[0], v[1], v[2]};
        Normalize(d);
        v[0] = static_cast<float>(d.x), v[1] = static_cast<float>(d.y), v[2] = static_cast<float>(d.z);
    };
    normalize(p), normalize(u), normalize(a);
    glDisable(GL_TEXTURE_3D);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glPushMatrix();
    glScalef(m_afSpacingRatio[0], m_afSpacingRatio[1], m_afSpacingRatio[2]);
    auto ring = [&](const float* start, const float* axis, bool green) {
        green ? glColor3f(0, 1, 0) : glColor3f(1, 1, 1);
        glBegin(GL_LINE_LOOP);
        // 72 points, 5 degrees apart, run from 0 to 355; the line loop closes the last gap.
        for (int i = 0; i < 72; ++i) {
            float x = start[0], y = start[1], z = start[2];
            RotateAboutAxis(x, y, z, axis[0], axis[1], axis[2], static_cast<float>(5 * i));
            glVertex3f(x * m_fRadius, y * m_fRadius, z * m_fRadius);
        }
        glEnd();
    };
    // Turning u about a gives the path of the first light angle, turning a about u that of the
    // second. p is perpendicular to both axes, so the light sits where the circles cross.
    ring(u, a, mode == 1);
    ring(a, u, mode == 2);
    glPopMatrix();
    glColor3fv(m_afLightColor);
    glPushMatrix();
    // The spacing ratio is applied to the position alone, not as a scale: the ball lands on the
    // stretched circles but stays round.
    glTranslatef(m_fRadius * p[0] * m_afSpacingRatio[0], m_fRadius * p[1] * m_afSpacingRatio[1],
                 m_fRadius * p[2] * m_afSpacingRatio[2]);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glutSolidSphere(9, 40, 40);
    glPopMatrix();
    glEnable(GL_TEXTURE_3D);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

namespace {
// Limits an angle to one full turn: -5 becomes 0 and 400 becomes 360.
int ClampAngle(int v) { return std::clamp(v, 0, 360); }
}  // namespace

// The editor sends hundredths: 60 becomes 0.6.
void C3dtCgLightingRenderEngine::SlotAmbientIntensityChanged(int value) {
    Interrupt();
    m_fAmbient = static_cast<float>(value) / 100;
    Update();
}

void C3dtCgLightingRenderEngine::SlotColorChanged(float red, float green, float blue) {
    Interrupt();
    m_afLightColor[0] = red, m_afLightColor[1] = green, m_afLightColor[2] = blue;
    Update();
}

void C3dtCgLightingRenderEngine::SlotShininessChanged(int value) {
    Interrupt();
    m_fShininess = static_cast<float>(value);
    Update();
}

// Takes effect on the next frame, in RenderVolume and in DrawClippingPlane.
void C3dtCgLightingRenderEngine::SlotEnableLightingToggled(bool on) {
    Interrupt();
    m_bLighting = on;
    Update();
}

// The angle is absolute but the vectors are turned by the difference from the last one: going from
// 30 to 50 turns them by 20 degrees. Direction and up turn together about the axis, which stays
// put, so the three remain perpendicular.
void C3dtCgLightingRenderEngine::SlotLightPos1Changed(int angle) {
    Interrupt();
    const int b = ClampAngle(angle);
    const float d = static_cast<float>(b - m_nLightAngle1);
    const float* A = m_afLightAxis;
    RotateAboutAxis(m_afLightDir[0], m_afLightDir[1], m_afLightDir[2], A[0], A[1], A[2], d);
    RotateAboutAxis(m_afLightUp[0], m_afLightUp[1], m_afLightUp[2], A[0], A[1], A[2], d);
    m_nLightAngle1 = b;
    Update();
}

// Here the up vector is the fixed one, and direction and axis turn about it. Because the first
// angle moves up, the result depends on the order in which the two angles were changed.
void C3dtCgLightingRenderEngine::SlotLightPos2Changed(int angle) {
    Interrupt();
    const int b = ClampAngle(angle);
    const float d = static_cast<float>(b - m_nLightAngle2);
    const float* U = m_afLightUp;
    RotateAboutAxis(m_afLightDir[0], m_afLightDir[1], m_afLightDir[2], U[0], U[1], U[2], d);
    RotateAboutAxis(m_afLightAxis[0], m_afLightAxis[1], m_afLightAxis[2], U[0], U[1], U[2], d);
    m_nLightAngle2 = b;
    Update();
}

// 0 highlights nothing; 1 and 2 paint the first or second circle of DrawLightPosition green.
void C3dtCgLightingRenderEngine::SlotLightPosToggled(int mode) {
    Interrupt();
    m_nLightPosHighlight = mode;
    Update();
}

void C3dtCgLightingRenderEngine::SlotShowLightPosition(bool show) {
    Interrupt();
    m_bShowLightPosition = show;
    Update();
}

// Also in hundredths: a value of 1 gives 0.01, the bias the engine starts with.
void C3dtCgLightingRenderEngine::SlotThresholdChanged(int value) {
    Interrupt();
    m_fShadowMapBias = static_cast<float>(value) / 100;
    Update();
}

}  // namespace Kalo
