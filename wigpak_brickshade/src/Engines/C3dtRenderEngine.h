// The 3-D texture engine: one bricked 3-D texture per level of detail, drawn
// as view-aligned slices; the shared texture palette turns the 8-bit
// densities into colours. Its constructors, dialogs, SetImage, FreeTextures
// and the wrapped drawing of box, axes and clipping plane are also those of
// the shader engines, which derive from it.
#pragma once

#include <array>
#include <memory>

#include "wigpak_brickshade/Engines/CRenderEngine.h"

namespace Kalo {

class CTexture3d;
class CRenderManagerDialog;
class CPreferencesDialog;
class CClippingDialog;

class C3dtRenderEngine : public CRenderEngine {
    Q_OBJECT
public:
    // Pages "Transfer Function", "Iso Intervals", "Clipping", "Preferences"
    // and their connections; for the name "3D_T" the transfer function's
    // table and scale go to the host (which uploads the palette).
    C3dtRenderEngine(IRenderHost* host, const std::string& name, int classification);
    // The bare state: no dialogs, pages or connections.
    C3dtRenderEngine(IRenderHost* host, int classification);
    ~C3dtRenderEngine() override;

    void SetImage(TELV::IImage* image) override;
    void RenderVolume(int level, bool depthOnly) override;
    void DrawBoundingBox(int level) override;
    void DrawAxis() override;
    void DrawClippingPlane() override;
    void CreateTextures() override;
    void FreeTextures() override;
    void InitGL() override;

    CRenderManagerDialog* RenderManager() const { return m_pRenderManager.get(); }
    CPreferencesDialog* Preferences() const { return m_pPreferences.get(); }
    CClippingDialog* Clipping() const { return m_pClipping.get(); }
    const CTexture3d* Texture(int level) const { return m_aTextures[static_cast<std::size_t>(level)].get(); }

public slots:
    // Uploads the shared palette (only where the probe found paletted
    // textures), then asks for a repaint.
    void SlotSetTransferFunction(const Kalo::TTable* table) override;
    void SlotDrawProxyGeometry(bool on) override;

protected:
    // The histogram, the clipping range and, for binary images, the
    // disabled manager pages: what every engine adds to SetImage.
    void CommonSetImageExtension();
    // The first load installs the default table; later ones the table the
    // transfer-function page holds.
    void InstallTable(const TTable& defaultTable);
    void ConnectClippingAndPreferences(bool drawScale);
    void DisableRefinementWithoutFbo();
    // The level's texture (levels above 2 use level 2).
    CTexture3d* LevelTexture(int level) const;
    std::size_t Levels() const;

    std::array<std::unique_ptr<CTexture3d>, 3> m_aTextures;
    std::unique_ptr<CRenderManagerDialog> m_pRenderManager;
    std::unique_ptr<CPreferencesDialog> m_pPreferences;
    std::unique_ptr<CClippingDialog> m_pClipping;
};

// Calls fn with the colour write mask saved and all channels disabled when
// depthOnly, and restores the mask afterwards.
class CColourMaskGuard {
public:
    explicit CColourMaskGuard(bool depthOnly);
    ~CColourMaskGuard();
    CColourMaskGuard(const CColourMaskGuard&) = delete;
    CColourMaskGuard& operator=(const CColourMaskGuard&) = delete;

private:
    bool m_bActive;
    unsigned char m_abMask[4] = {1, 1, 1, 1};
};

}  // namespace Kalo
