// ESRF/PyHST volumes: the ".info" file names the extents, the voxel size and
// the byte order of the raw ".vol" beside it (plain or ".gz").
#pragma once

#include "wigpak_files/Common/FileFrame.h"

namespace TELV {

class CEsrfVolLoaderPlugin : public CFileLoaderFrame {
public:
    CEsrfVolLoaderPlugin() : CFileLoaderFrame("EsrfVolLoader", "CEsrfVolLoaderPlugin", false) {}
    const std::string& PixelType() const { return m_pixelType; }

protected:
    void TakeParameters(const CValueMap& parameters) override;
    std::unique_ptr<CImage> Read(const std::string& path, CStatusMessageGuard& guard, CWaitCursor& cursor) override;
    void Describe(CImage& image, const std::string& name) override;
    [[noreturn]] void OnLoadFailure() override;

private:
    std::string m_pixelType;
    double m_voxelSize = 0.0;
};

}  // namespace TELV
