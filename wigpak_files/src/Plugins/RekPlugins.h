// REK volumes ("Ostrand raw volume"): loader, saver and their file dialogs.
#pragma once

#include "wigpak_files/Common/FileFrame.h"

namespace TELV {

class CRekLoaderDlg : public CLoaderDialogFrame {
protected:
    std::string Filter() const override;
};

// Keeps state between calls: the spacing found by Read belongs to the image that Describe is given
// next, so one object can't interleave two loads.
class CRekLoaderPlugin : public CFileLoaderFrame {
public:
    CRekLoaderPlugin() : CFileLoaderFrame("RekLoader", "CRekLoaderPlugin", true) {}

protected:
    std::unique_ptr<CImage> Read(const std::string& path, CStatusMessageGuard& guard, CWaitCursor& cursor) override;
    void Describe(CImage& image, const std::string& name) override;
    [[noreturn]] void OnLoadFailure() override;

private:
    // Spacing along x, y and z in metres, the first two being equal. Zero until Read has found the
    // header's values finite.
    double m_spacing[3] = {0, 0, 0};
};

class CRekSaverDlg : public CSaverDialogFrame {
public:
    CRekSaverDlg() : CSaverDialogFrame("CRekSaverDlg", true) {}

protected:
    std::string Filter(const CImage*) const override;
};

// Prepare has to accept an image before Write gets it, as Write doesn't repeat the checks of
// dimension, type and spacing.
class CRekSaverPlugin : public CFileSaverFrame {
public:
    CRekSaverPlugin() : CFileSaverFrame("RekSaver") {}

protected:
    bool CanSave(const CImage& image) const override;
    bool ClearsImageWithoutContent() const override { return true; }
    void Prepare(const CImage& image, const std::string& path) override;
    void Write(CImage& image, const std::string& path) override;
    [[noreturn]] void OnSaveFailure(const std::string& path) override;

private:
    // The system's reason of the last failed Write, 0 when it had none.
    int m_error = 0;
};

}  // namespace TELV
