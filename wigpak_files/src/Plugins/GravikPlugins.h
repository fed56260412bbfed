// Gravik ".gvk" volumes: loader, saver and their file dialogs.
#pragma once

#include "wigpak_files/Common/FileFrame.h"

namespace TELV {

class CGVKLoaderDlg : public CLoaderDialogFrame {
protected:
    std::string Filter() const override { return "Ostrand Gravik file (*.gvk *.GVK)"; }
};

// Read must succeed before Describe, which takes the spacing from m_voxelLength and not from the
// image.
class CGVKLoaderPlugin : public CFileLoaderFrame {
public:
    CGVKLoaderPlugin() : CFileLoaderFrame("GVKLoader", "CGVKLoaderPlugin", true) {}

protected:
    std::unique_ptr<CImage> Read(const std::string& path, CStatusMessageGuard& guard, CWaitCursor& cursor) override;
    void Describe(CImage& image, const std::string& name) override;
    [[noreturn]] void OnLoadFailure() override;

private:
    // Voxel edge from the footer, used for all three axes. It changes only once Read has accepted
    // the footer, so a Read that fails earlier leaves the former value.
    double m_voxelLength = 0.0;
};

class CGVKSaverDlg : public CSaverDialogFrame {
public:
    CGVKSaverDlg() : CSaverDialogFrame("CGVKSaverDlg", true) {}

protected:
    std::string Filter(const CImage*) const override { return "Ostrand Gravik file (*.gvk)"; }
};

// One save runs through Prepare, Write and, on an error, OnSaveFailure; m_error links them, so an
// instance can serve only one save at a time.
class CGVKSaverPlugin : public CFileSaverFrame {
public:
    CGVKSaverPlugin() : CFileSaverFrame("Gravik Save Plugin") {}

protected:
    bool CanSave(const CImage& image) const override;
    void Prepare(const CImage& image, const std::string& path) override;
    void Write(CImage& image, const std::string& path) override;
    [[noreturn]] void OnSaveFailure(const std::string& path) override;

private:
    // The system's reason of the last failed Write, 0 when it had none.
    int m_error = 0;
};

}  // namespace TELV
