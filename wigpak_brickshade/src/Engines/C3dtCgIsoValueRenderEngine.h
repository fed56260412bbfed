// The iso-value engine: shows only the voxels whose density lies in one of
// the intervals of the iso-intervals page, coloured by the transfer function.
// Its fragment program is generated for the current number of intervals and
// recompiled when that number changes; the bounds travel as a uniform array.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "wigpak_brickshade/Editors/CIsoIntervalsDialog.h"
#include "wigpak_brickshade/Engines/C3dtCgRenderEngine.h"

namespace Kalo {

class C3dtCgIsoValueRenderEngine : public C3dtCgRenderEngine {
    Q_OBJECT
public:
    C3dtCgIsoValueRenderEngine(IRenderHost* host, const std::string& name, int classification);
    ~C3dtCgIsoValueRenderEngine() override;

    void SetImage(TELV::IImage* image) override;
    void RenderVolume(int level, bool depthOnly) override;

    // The GLSL text of "FS_IsoSurface" for n intervals: n inclusive tests of
    // the density against "isovals", in order.
    static std::string BuildIsoSurfaceProgram(int n);

    CIsoIntervalsDialog* IsoIntervals() const { return m_pIsoIntervals.get(); }
    int Intervals() const { return m_nIntervals; }
    // The bounds as densities in 0..1 (the first Intervals() pairs are used).
    const std::array<std::pair<float, float>, 256>& IsoValues() const { return m_afIsoValues; }

public slots:
    // Densities are bytes / 255: an interval (low, high) shows the voxels of
    // densities low to high, half a step wide on either side.
    void SlotIntervalsChanged(std::vector<Kalo::TInterval> intervals);

protected:
    void CreateGlResources() override;

private:
    void CompileIsoProgram(int n, bool raise);

    std::unique_ptr<CIsoIntervalsDialog> m_pIsoIntervals;
    int m_nIntervals = 1;
    std::array<std::pair<float, float>, 256> m_afIsoValues{};
};

}  // namespace Kalo
