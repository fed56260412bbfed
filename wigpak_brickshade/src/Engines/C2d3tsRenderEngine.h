// The 2-D texture-stack engine: three stacks of 2-D slice textures, one per
// axis, drawn back to front from the stack whose slices face the viewer
// most. The slices hold 8-bit indices into the shared texture palette; the
// trilinear variant draws three interpolated quads per slice with two
// texture units combined by register combiners. Runs only where the probe
// found paletted textures (and register combiners for the trilinear form).
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "wigpak_brickshade/Engines/CRenderEngine.h"

namespace Kalo {

class CTexture2d;
class CRenderManagerDialog;
class CPreferencesDialog;
class CClippingDialog;

class C2d3tsRenderEngine : public CRenderEngine {
    Q_OBJECT
public:
    using TStack = std::vector<std::unique_ptr<CTexture2d>>;

    C2d3tsRenderEngine(IRenderHost* host, const std::string& name, int classification);
    ~C2d3tsRenderEngine() override;

    void SetImage(TELV::IImage* image) override;
    void RenderVolume(int level, bool depthOnly) override;
    void DrawBoundingBox(int level) override;
    void DrawAxis() override;
    void DrawClippingPlane() override;
    void CreateTextures() override;
    void FreeTextures() override;
    void InitGL() override;

    const TStack& StackXY(int level) const { return m_aStacksXY[static_cast<std::size_t>(level)]; }
    const TStack& StackXZ(int level) const { return m_aStacksXZ[static_cast<std::size_t>(level)]; }
    const TStack& StackYZ(int level) const { return m_aStacksYZ[static_cast<std::size_t>(level)]; }
    CRenderManagerDialog* RenderManager() const { return m_pRenderManager.get(); }
    CPreferencesDialog* Preferences() const { return m_pPreferences.get(); }

    // Set by the render widget right after construction ("2D_3TS_TRI").
    bool m_bTrilinear = false;

public slots:
    // Uploads the shared palette (only where the probe found paletted
    // textures), then asks for a repaint.
    void SlotSetTransferFunction(const Kalo::TTable* table) override;

protected:
    // The full volume plus, with framebuffer objects, both reduced ones.
    void FillHistogram() override;

private:
    void SetUpCombiners();
    void BuildStacks(const TELV::CImage& volume, std::size_t level);

    std::unique_ptr<CRenderManagerDialog> m_pRenderManager;
    std::unique_ptr<CPreferencesDialog> m_pPreferences;
    std::unique_ptr<CClippingDialog> m_pClipping;
    std::array<TStack, 3> m_aStacksXY;
    std::array<TStack, 3> m_aStacksXZ;
    std::array<TStack, 3> m_aStacksYZ;
};

}  // namespace Kalo
