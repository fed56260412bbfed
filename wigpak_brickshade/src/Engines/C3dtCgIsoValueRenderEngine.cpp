/*
 * Shows only the densities that fall inside a set of intervals, using a fragment shader generated
 * for the current number of them. SlotIntervalsChanged stores the bounds and recompiles when the
 * number changes; RenderVolume hands bounds, blend scale and transfer texture to the shader on
 * each pass. m_nIntervals ties the parts together: it is the size of the shader's array, the
 * number of pairs in use in m_afIsoValues and the number uploaded.
 */
#include <GL/glew.h>

#include "wigpak_brickshade/Engines/C3dtCgIsoValueRenderEngine.h"

#include <algorithm>
#include <iostream>

#include "korlib2core/System/CException.h"
#include "wigpak_brickshade/Editors/CClippingDialog.h"
#include "wigpak_brickshade/Editors/CPreferencesDialog.h"
#include "wigpak_brickshade/Editors/CRenderManagerDialog.h"
#include "wigpak_brickshade/Editors/CTransferFuncPage.h"
#include "wigpak_brickshade/Gl/CTexture3d.h"

namespace Kalo {

// Writes one test per interval with both bounds included; a density in none of them stays
// transparent black. n must be at least 1, as GLSL has no arrays of size zero. A match assigns the
// colour afresh and does not add to it, so overlapping intervals scale it once: 0.5 with fScale
// 1.5 gives 0.75 however many match.
std::string C3dtCgIsoValueRenderEngine::BuildIsoSurfaceProgram(int n) {
    std::string text =
        "#if defined(ENTRY_FS_IsoSurface)\n"
        "uniform sampler3D texture3d;  // TEXUNIT0\n"
        "uniform sampler1D transferFunc;\n"
        "uniform float fScale;\n"
        "uniform vec2 isovals[" +
        std::to_string(n) +
        "];\n"
        "void main() {\n"
        "    float density = texture3D(texture3d, gl_TexCoord[0].xyz).x;\n"
        "    vec4 fragment = texture1D(transferFunc, density);\n"
        "    vec4 color = vec4(0.0);\n";
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        text += "    if ((isovals[" + k + "].x <= density) && (isovals[" + k +
                "].y >= density)) {\n"
                "        color = fragment;\n"
                "        color.rgb *= fScale;\n"
                "    }\n";
    }
    text += "    gl_FragColor = color;\n}\n#endif\n";
    return text;
}

C3dtCgIsoValueRenderEngine::C3dtCgIsoValueRenderEngine(IRenderHost* host, const std::string& name,
                                                       int classification)
    : C3dtCgRenderEngine(host, classification) {
    // Spans the whole density range, so the first slot hides nothing until intervals arrive.
    m_afIsoValues[0] = {0.0f, 1.0f};
    m_pRenderManager = std::make_unique<CRenderManagerDialog>(nullptr, "rendermanagerdlg");
    m_Pages.emplace_back("Transfer Function", m_pRenderManager->m_TransferFuncPage);
    m_pIsoIntervals = std::make_unique<CIsoIntervalsDialog>(nullptr, "isointervalsdlg");
    m_Pages.emplace_back("Iso Intervals", m_pIsoIntervals.get());
    m_pClipping = std::make_unique<CClippingDialog>(nullptr, "clippingdialog");
    m_Pages.emplace_back("Clipping", m_pClipping.get());
    m_pPreferences = std::make_unique<CPreferencesDialog>(nullptr, "prefsdialog", name.c_str());
    m_Pages.emplace_back("Preferences", m_pPreferences.get());

    CTransferFuncPage* tf = m_pRenderManager->m_TransferFuncPage;
    connect(tf, &CTransferFuncPage::SignalBlendScaleChange, this, &CRenderEngine::SlotBlendScaleChange);
    connect(tf, &CTransferFuncPage::SignalFunctionChange, this, &CRenderEngine::SlotSetTransferFunction);
    connect(tf, &CTransferFuncPage::SignalBlendChange, this, &CRenderEngine::SlotSetBlendMode);
    connect(m_pIsoIntervals.get(), &CIsoIntervalsDialog::SignalIntervalsChanged, this,
            &C3dtCgIsoValueRenderEngine::SlotIntervalsChanged);
    // The scale switch is not connected: the scale stays on.
    ConnectClippingAndPreferences(false);
    DisableRefinementWithoutFbo();
}

C3dtCgIsoValueRenderEngine::~C3dtCgIsoValueRenderEngine() = default;

// The raise flag decides how a compile error is reported: the slot wants an exception, while
// resource creation only prints a line and carries on.
void C3dtCgIsoValueRenderEngine::CompileIsoProgram(int n, bool raise) {
    const std::string text = BuildIsoSurfaceProgram(n);
    if (!m_pShaderManager->AddFragmentShader(text, 0, "FS_IsoSurface", "FS_IsoSurface", CG_PROFILE_ARBFP1, nullptr)) {
        if (raise)
            throw TELV::CException("C3dtCgIsoValueRenderEngine::SlotIntervalsChanged", "Fragment shader compile error!",
                                   nullptr);
        std::cout << "ERROR: fragment shader compile error" << std::endl;
    }
    m_pShaderManager->SelectShader("FS_IsoSurface");
}

void C3dtCgIsoValueRenderEngine::CreateGlResources() { CompileIsoProgram(m_nIntervals, false); }

void C3dtCgIsoValueRenderEngine::SetImage(TELV::IImage* image) {
    if (!image) return;
    C3dtRenderEngine::SetImage(image);
    // The widget keeps the address of the engine's own histogram. Setting the field does not
    // repaint anything, hence the explicit update.
    m_pIsoIntervals->m_IsoIntervalsWidget->m_pHistogram = &m_aHistogram;
    m_pIsoIntervals->m_IsoIntervalsWidget->update();
}

// Takes the list by value because an empty one is extended with the interval 0..255, which shows
// everything. Intervals beyond the capacity of m_afIsoValues are ignored.
void C3dtCgIsoValueRenderEngine::SlotIntervalsChanged(std::vector<TInterval> intervals) {
    const int n = static_cast<int>(std::min<std::size_t>(intervals.size(), m_afIsoValues.size()));
    const int wanted = n == 0 ? 1 : n;
    if (n == 0) intervals.push_back(TInterval{0, 255, false});
    // Bounds are uniforms and can change freely, but their number is compiled into the shader. The
    // old program is removed first because the new one is registered under the same name.
    if (wanted != m_nIntervals) {
        m_nIntervals = wanted;
        CGlScope gl(*this);
        if (gl.Ok()) {
            m_pShaderManager->RemoveShader("FS_IsoSurface");
            CompileIsoProgram(m_nIntervals, true);
        }
    }
    for (int j = 0; j < m_nIntervals; ++j) {
        const TInterval& v = intervals[static_cast<std::size_t>(j)];
        // Widens each interval by half a density step so that rounding cannot drop its end values.
        // The interval 100..100 becomes 0.3902..0.3941, which holds 100 / 255 = 0.3922 but neither
        // 99 / 255 = 0.3882 nor 101 / 255 = 0.3961.
        m_afIsoValues[static_cast<std::size_t>(j)] = {(static_cast<float>(v.nLow) - 0.5f) / 255.0f,
                                                      (static_cast<float>(v.nHigh) + 0.5f) / 255.0f};
    }
    Update();
}

void C3dtCgIsoValueRenderEngine::RenderVolume(int level, bool depthOnly) {
    if (!m_bReady) return;
    CColourMaskGuard mask(depthOnly);
    // Stays null in wireframe mode or when no shader is found, and the clean-up at the end relies
    // on that.
    CCgShader* program = nullptr;
    if (m_bDrawProxyGeometry) {
        glDisable(GL_TEXTURE_3D);
        glColor3f(1, 1, 1);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    } else {
        program = m_pShaderManager->GetShader(SHADER_TYPE_FRAGMENT);
        if (program) {
            program->SetParameter("fScale", m_fBlendScale);
            // Flattens the pairs to low, high, low, high, so three intervals are passed as six
            // floats, two per array element.
            std::vector<float> bounds;
            for (int j = 0; j < m_nIntervals; ++j) {
                bounds.push_back(m_afIsoValues[static_cast<std::size_t>(j)].first);
                bounds.push_back(m_afIsoValues[static_cast<std::size_t>(j)].second);
            }
            program->SetParameter("isovals", bounds.data(), 2, static_cast<unsigned>(m_nIntervals));
            program->SetTextureParameter("transferFunc", m_nTransferTexture);
            program->EnableTextureParameter("transferFunc");
            program->Bind();
        }
    }
    glAlphaFunc(m_eAlphaFunc, m_fAlphaRef);
    glEnable(GL_ALPHA_TEST);
    SetBlendMode(m_eBlendMode);
    ApplyClippingPlane(level, level);
    DrawLevel(level);
    glDisable(GL_CLIP_PLANE1);
    SetBlendMode(BLEND_NORMAL);
    glDisable(GL_ALPHA_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // The transfer texture and the program are released only after DrawLevel, which needs both.
    if (program) {
        program->DisableTextureParameter("transferFunc");
        program->Unbind();
    }
}

}  // namespace Kalo
