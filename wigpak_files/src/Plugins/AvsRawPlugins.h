// AVS field files (loader and its dialog, the ".rec" save dialog) and raw
// volume data (saver and its dialog; a ".rec" name also gets an AVS header).
#pragma once

#include "wigpak_files/Common/FileFrame.h"
#include "wigpak_files/Formats/AvsField.h"

namespace TELV {

class CAVSLoaderDlg : public CLoaderDialogFrame {
protected:
    std::string Filter() const override { return "AVS Headers (*.fld)"; }
};

class CAVSLoaderPlugin : public CFileLoaderFrame {
public:
    CAVSLoaderPlugin() : CFileLoaderFrame("AVSLoader", "CAVSLoaderPlugin", true) {}
    const CAVSLoader& Loader() const { return m_loader; }

protected:
    std::unique_ptr<CImage> Read(const std::string& path, CStatusMessageGuard& guard, CWaitCursor& cursor) override;
    std::string NameFor(const std::string& path) const override;
    void Describe(CImage& image, const std::string& name) override;
    [[noreturn]] void OnLoadFailure() override;

private:
    CAVSLoader m_loader;
};

class CAvsSaverDlg : public CSaverDialogFrame {
public:
    CAvsSaverDlg() : CSaverDialogFrame("CAvsSaverDlg", true) {}

protected:
    std::string Filter(const CImage*) const override { return "AVS format (*.rec)"; }
};

class CRawSaverDlg : public CSaverDialogFrame {
public:
    CRawSaverDlg() : CSaverDialogFrame("CRawSaverDlg", true) {}

protected:
    std::string Filter(const CImage*) const override { return "Raw data (*.raw)"; }
};

// Writes the voxels of the image, x fastest, without header; CException
// (function "CRawSaverPlugin") on failure.
void WriteRawData(const CImage& image, const std::string& path);

class CRawSaverPlugin : public CFileSaverFrame {
public:
    CRawSaverPlugin() : CFileSaverFrame("RawImageSaver") {}

protected:
    bool CanSave(const CImage& image) const override;
    void Prepare(const CImage& image, const std::string& path) override;
    void Write(CImage& image, const std::string& path) override;
    [[noreturn]] void OnSaveFailure(const std::string& path) override;
};

}  // namespace TELV
