// Volumes described by a Volume Graphics VGI file: the raw voxels of the
// first volume, plain or gzip-compressed, beside the VGI file.
#pragma once

#include "wigpak_files/Common/FileFrame.h"

namespace TELV {

class CVgiLoaderDlg : public CLoaderDialogFrame {
protected:
    std::string Filter() const override { return "VGI file (*.vgi *.VGI)"; }
};

class CVolumeGraphicsVgiLoaderPlugin : public CFileLoaderFrame {
public:
    CVolumeGraphicsVgiLoaderPlugin()
        : CFileLoaderFrame("VolumeGraphicsVgiLoader", "CVolumeGraphicsVgiLoaderPlugin", false) {}

protected:
    // "parameters/filepath" when it is a string; otherwise the path stays.
    void TakeParameters(const CValueMap& parameters) override;
    std::unique_ptr<CImage> Read(const std::string& path, CStatusMessageGuard& guard, CWaitCursor& cursor) override;
    void Describe(CImage& image, const std::string& name) override;
    [[noreturn]] void OnLoadFailure() override;

private:
    double m_spacing[3] = {1.0, 1.0, 1.0};
};

}  // namespace TELV
