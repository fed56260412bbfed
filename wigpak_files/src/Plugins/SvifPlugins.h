// svif volumes: loader, saver and their file dialogs.
#pragma once

#include "wigpak_files/Common/FileFrame.h"

namespace TELV {

class CSvifLoaderDlg : public CLoaderDialogFrame {
protected:
    std::string Filter() const override { return "SVIF file (*.svif *.svif.gz)"; }
};

// Read and Describe work as a pair on the same object: what the header says beyond the voxels
// passes between them in the members below.
class CSvifLoaderPlugin : public CFileLoaderFrame {
public:
    CSvifLoaderPlugin() : CFileLoaderFrame("SVIF Loader Plugin", "CSvifLoaderPlugin", true) {}

protected:
    std::unique_ptr<CImage> Read(const std::string& path, CStatusMessageGuard& guard, CWaitCursor& cursor) override;
    void Describe(CImage& image, const std::string& name) override;
    [[noreturn]] void OnLoadFailure() override;

private:
    // Kept as floats, as the header is read; Describe converts them to doubles. Zero stands for a
    // spacing the header does not give.
    float m_spacing[3] = {0, 0, 0};
    std::string m_creator, m_history;
};

class CSvifSaverDlg : public CSaverDialogFrame {
public:
    CSvifSaverDlg() : CSaverDialogFrame("CSvifSaverDlg", true) {}

protected:
    std::string Filter(const CImage*) const override { return "Ostrand Simple Volume Image Format (*.svif.gz *.svif)"; }
};

class CSvifSaverPlugin : public CFileSaverFrame {
public:
    CSvifSaverPlugin() : CFileSaverFrame("SVIF Saver Plugin") {}
    // The pixel types an svif file holds.
    static bool CanHold(const IImage::CType& type);

protected:
    // Demands three dimensions and a type from the table. Prepare and Write test these again, each
    // with a message of its own.
    bool CanSave(const CImage& image) const override;
    void Prepare(const CImage& image, const std::string& path) override;
    void Write(CImage& image, const std::string& path) override;
    [[noreturn]] void OnSaveFailure(const std::string& path) override;
};

}  // namespace TELV
