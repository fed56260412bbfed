// The shader engine with classification: luminance 3-D textures and a
// 256-texel 1-D transfer-function texture that the fragment programs look
// up. Pre-classified mono volumes are spread (1 -> 200), label volumes become
// an intensity map and a grown label volume, grey volumes are drawn as they
// are. Base of the lighting and iso-value engines.
#pragma once

#include <array>
#include <memory>

#include "wigpak_brickshade/Engines/C3dtRenderEngine.h"
#include "wigpak_brickshade/Gl/CTexture3d.h"
#include "wigpak_brickshade/Shader/CCgShaderManager.h"

namespace Kalo {

class C3dtCgRenderEngine : public C3dtRenderEngine {
    Q_OBJECT
public:
    // The 3-D texture engine's pages and connections (the transfer function
    // drives this engine). Its programs are compiled when the host's context
    // appears (InitializeGL), which raises "Fragment shader compile error!"
    // when one does not compile.
    C3dtCgRenderEngine(IRenderHost* host, const std::string& name, int classification);
    // The bare state: no dialogs, pages, connections or programs.
    C3dtCgRenderEngine(IRenderHost* host, int classification);
    ~C3dtCgRenderEngine() override;

    void RenderVolume(int level, bool depthOnly) override;
    void CreateTextures() override;
    void InitGL() override;

    CCgShaderManager* ShaderManager() const { return m_pShaderManager.get(); }
    unsigned TransferTexture() const { return m_nTransferTexture; }

public slots:
    // Loads the table into the transfer-function texture, then asks for a repaint.
    void SlotSetTransferFunction(const Kalo::TTable* table) override;

protected:
    void CreateGlResources() override;
    void FreeGlResources() override;
    // "FS_TransferFunc", "FS_PreClassificationMono" and
    // "FS_PreClassificationLabel" (each failure: a line on the standard
    // output and TELV::CException "Fragment shader compile error!").
    void CompileClassificationPrograms();
    // Selects and prepares the program of the classification, binds it;
    // "Unknown classification method" from where for other values.
    void BindClassificationProgram(const char* where);
    void UnbindClassificationProgram();
    // survivors: null, or what Survivors() answers for programs whose alpha
    // is the transfer function's.
    void DrawLevel(int level, const TSurvivors* survivors = nullptr);
    // Post-classification with a loaded table: per density, whether the
    // table's alpha passes the alpha test (values at the reference count as
    // passing); null otherwise.
    const TSurvivors* Survivors();

    std::unique_ptr<CCgShaderManager> m_pShaderManager;
    unsigned m_nTransferTexture = 0;

private:
    // The alpha column of the table in the transfer texture, once one is.
    std::array<unsigned char, 256> m_aTableAlpha{};
    bool m_bTableLoaded = false;
    TSurvivors m_aSurvivors{};
};

}  // namespace Kalo
