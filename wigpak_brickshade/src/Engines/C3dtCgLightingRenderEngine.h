// The lighting engine: per-pixel Blinn-Phong lighting with shadows on top of
// the shader engine. A lit frame first renders the classified volume from the
// light into a 512 x 512 depth texture (the shadow map), then renders it from
// the camera with a vertex program that carries every vertex into the
// light's clip space and a fragment program that shades with central
// differences and darkens what the shadow map hides. Unlit, it draws as the
// shader engine does.
#pragma once

#include <array>
#include <memory>

#include "wigpak_brickshade/Engines/C3dtCgRenderEngine.h"

namespace Kalo {

class CLightingEditor;

using TMatrix4f = std::array<float, 16>;  // column-major, as OpenGL keeps it

// The matrices gluPerspective and gluLookAt would multiply onto the identity.
TMatrix4f PerspectiveMatrix(float fovyDegrees, float aspect, float zNear, float zFar);
TMatrix4f LookAtMatrix(const float eye[3], const float centre[3], const float up[3]);

class C3dtCgLightingRenderEngine : public C3dtCgRenderEngine {
    Q_OBJECT
public:
    C3dtCgLightingRenderEngine(IRenderHost* host, const std::string& name, int classification);
    ~C3dtCgLightingRenderEngine() override;

    void SetImage(TELV::IImage* image) override;
    void UpdateViewDirection() override;
    void RenderVolume(int level, bool depthOnly) override;
    void DrawClippingPlane() override;

    CLightingEditor* LightingEditor() const { return m_pLightingEditor.get(); }
    const float* LightDir() const { return m_afLightDir; }
    const float* LightUp() const { return m_afLightUp; }
    const float* LightAxis() const { return m_afLightAxis; }
    float Ambient() const { return m_fAmbient; }
    float Shininess() const { return m_fShininess; }
    float ShadowMapBias() const { return m_fShadowMapBias; }
    bool Lighting() const { return m_bLighting; }
    const TMatrix4f& LightProjection(int level) const { return m_afLightProjection[static_cast<std::size_t>(level)]; }
    const TMatrix4f& LightView(int level) const { return m_afLightView[static_cast<std::size_t>(level)]; }
    unsigned ShadowMapTexture() const { return m_nShadowMapTexture; }

public slots:
    void SlotAmbientIntensityChanged(int value);
    void SlotColorChanged(float red, float green, float blue);
    void SlotShininessChanged(int value);
    void SlotEnableLightingToggled(bool on);
    void SlotLightPos1Changed(int angle);
    void SlotLightPos2Changed(int angle);
    void SlotLightPosToggled(int mode);
    void SlotShowLightPosition(bool show);
    void SlotThresholdChanged(int value);

protected:
    void CreateGlResources() override;
    void FreeGlResources() override;

private:
    void InitLight();
    void GenerateShadowMap(int level);
    void RenderLitVolume(int level);
    void DrawVolume(int level);
    void DrawLightPosition(int mode, float* p, float* u, float* a);
    // v carried into volume coordinates with the transposed rotation of m.
    static void Carry(const float* v, const float* m, float* out);

    std::unique_ptr<CLightingEditor> m_pLightingEditor;
    unsigned m_nShadowMapTexture = 0;
    unsigned m_nShadowMapFramebuffer = 0;
    int m_nShadowMapWidth = 512;
    int m_nShadowMapHeight = 512;
    bool m_bLighting = false;
    std::array<TMatrix4f, 3> m_afLightProjection{};
    std::array<TMatrix4f, 3> m_afLightView{};
    float m_afLightColor[3] = {1, 1, 0};
    float m_afLightDir[3] = {0, 1, 0};
    float m_afLightUp[3] = {1, 0, 0};
    float m_afLightAxis[3] = {0, 0, 1};
    bool m_bShowLightPosition = false;
    int m_nLightPosHighlight = 0;
    float m_fLightDistance = 0;
    int m_nLightAngle1 = 0;
    int m_nLightAngle2 = 0;
    float m_fAmbient = 1.0f;
    float m_fShininess = 200.0f;
    float m_fShadowMapBias = 0.01f;
};

}  // namespace Kalo
