// PEXA volumes and the 2-D image formats: one file or several at once, the
// saver with a filter chosen by the image, and their file dialogs.
#pragma once

#include <memory>

#include "korlib2core/Value/CValueVector.h"
#include "wigpak_files/Common/FileFrame.h"

namespace TELV {

namespace Pexa {
extern const char* const c_szFullFilter;
extern const char* const c_szFilter2d;
// Reads one file: the FreeImage-based reader first, the load dispatcher only
// when that cannot read the file's format at all (LoadImageFile: "ImageIo2
// failed... ", "ImageIO failed... " on the standard output, then CException
// "ImageLoad" "<first> // <second>"; a refusal of the FreeImage reader
// stands); the loaded image completed for use and given "MINMAX" when it is
// a float image.
std::unique_ptr<CImage> Load(const std::string& path);
// The saver's filter for an image; CException "SaverPlugin" for 2-D images
// of types it cannot save.
std::string SaverFilter(const CImage& image);
}  // namespace Pexa

class CPexaLoader : public CFileLoaderFrame {
public:
    CPexaLoader() : CFileLoaderFrame("ImageLoad", "CPexaLoader", false) {}

protected:
    std::unique_ptr<CImage> Read(const std::string& path, CStatusMessageGuard& guard, CWaitCursor& cursor) override;
    void Describe(CImage& image, const std::string& name) override;
    [[noreturn]] void OnLoadFailure() override;
};

class CPexaLoaderDlg : public CLoaderDialogFrame {
public:
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override { m_bOnly2d = false; }
    bool Only2d() const { return m_bOnly2d; }

protected:
    std::string Filter() const override;

private:
    bool m_bOnly2d = false;
};

class CMultiPexaLoaderPlugin : public CToolPlugin {
public:
    CMultiPexaLoaderPlugin();

protected:
    void OnParameters(const CValueMap& data) override;
    void Run(CValueMap& result) override;

private:
    std::unique_ptr<CValueVector> m_paths;
    std::string m_current;
};

class CMultiPexaLoaderDlg : public CLoaderDialogFrame {
public:
    CMultiPexaLoaderDlg() : CLoaderDialogFrame(true) {}

protected:
    std::string Filter() const override { return Pexa::c_szFullFilter; }
};

class CPexaSaver : public CFileSaverFrame {
public:
    CPexaSaver() : CFileSaverFrame("ImageSave") {}

protected:
    bool CanSave(const CImage& image) const override;
    void Write(CImage& image, const std::string& path) override;
    [[noreturn]] void OnSaveFailure(const std::string& path) override;
};

class CPexaSaverDlg : public CSaverDialogFrame {
public:
    void UpdateParameters(const CValueMap& data) override;

protected:
    std::string Filter(const CImage* image) const override;
};

// The focused image's attribute map to an XML file and back.
class CExportImageAttributesPlugin : public CToolPlugin {
public:
    CExportImageAttributesPlugin();
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override { m_pDoc = nullptr; }
    void DeleteData() override { Init(nullptr, CValueMap()); }
    // Writes the attributes; throws std::string on failure.
    static void Write(const CImage& image, const std::string& path, const char* name);

protected:
    bool AcceptsDocument(const CValueMap& document) override;
    void OnParameters(const CValueMap& data) override;
    void Run(CValueMap& result) override;

private:
    CValueMap* m_pDoc = nullptr;
};

class CImportImageAttributesPlugin : public CToolPlugin {
public:
    CImportImageAttributesPlugin();
    using CPluginBase::Init;
    void Init(const void*, const CValueMap&) override {}
    void DeleteData() override {}
    enum EnMethod { REPLACE, MERGE_REPLACE, MERGE_KEEP };
    static void Read(CImage& image, const std::string& path, const char* name, EnMethod method);

protected:
    bool AcceptsDocument(const CValueMap& document) override;
    void OnParameters(const CValueMap& data) override;
    void Run(CValueMap& result) override;

private:
    // The attribute file, and "replace", "mergereplace" or "mergekeep" (any
    // other text replaces); each kept until a run names it anew.
    TToolParam<std::string> m_fileName{*this, "filename", ""};
    TToolParam<std::string> m_method{*this, "method", "replace"};
    CValueMap* m_pDoc = nullptr;
};

// Stacks of 2-D slice files.
class CStackLoaderDlg : public CLoaderDialogFrame {
public:
    CStackLoaderDlg() : CLoaderDialogFrame(true) {}

protected:
    std::string Filter() const override { return Pexa::c_szFilter2d; }
};

class CStackLoaderPlugin : public CToolPlugin {
public:
    CStackLoaderPlugin();

protected:
    void OnParameters(const CValueMap& data) override;
    void Run(CValueMap& result) override;

private:
    std::unique_ptr<CValueVector> m_paths;
    std::unique_ptr<CValueVector> m_spacing;
    std::string m_kind;
};

class CStackSaverPlugin : public CToolPlugin {
public:
    CStackSaverPlugin();
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override { Init(nullptr, CValueMap()); }
    int Axis() const { return m_axis; }
    // The digit count of the slice numbers of n slices.
    static int Digits(std::int64_t n);

protected:
    bool AcceptsDocument(const CValueMap& document) override;
    void OnParameters(const CValueMap& data) override;
    void Run(CValueMap& result) override;

private:
    CValueMap* m_pDoc = nullptr;
    std::string m_fileName;
    bool m_bSaveSpacing = false;
    int m_axis = 2;
};

}  // namespace TELV
