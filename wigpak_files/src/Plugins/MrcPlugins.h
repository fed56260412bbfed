// MRC volumes (electron microscopy density maps and tomograms, also with the
// FEI extended header): the loader, its file dialog and the spacing dialog
// shown between reading the header and reading the voxels.
#pragma once

#include "korgui/CAutoDialogPluginWrapper.h"
#include "wigpak_files/Common/FileFrame.h"

namespace TELV {

class CMrcLoaderDlg : public CLoaderDialogFrame {
protected:
    std::string Filter() const override;
};

// Asks for the spacing (metres) with the values found in the file as defaults.
class CMrcAttributesDialog : public CAutoDialogPluginWrapper {
public:
    CMrcAttributesDialog(double x, double y, double z) : m_spacing{x, y, z} {}
    CValueVector* CreateDialogDescription() override;
    CValueMap* CreateParameters() override;
    bool AcceptParameters(const CValueMap& accepted) override;
    ~CMrcAttributesDialog() override;

    double Spacing(int axis) const { return m_spacing[axis]; }

private:
    double m_spacing[3];
};

class CMrcLoaderPlugin : public CFileLoaderFrame {
public:
    CMrcLoaderPlugin() : CFileLoaderFrame("MrcLoader", "CMrcLoaderPlugin", true) {}

protected:
    std::unique_ptr<CImage> Read(const std::string& path, CStatusMessageGuard& guard, CWaitCursor& cursor) override;
    void Describe(CImage& image, const std::string& name) override;
    [[noreturn]] void OnLoadFailure() override;

private:
    double m_spacing[3] = {1.0, 1.0, 1.0};
};

}  // namespace TELV
