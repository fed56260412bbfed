/*
 * Loads and saves images for the plugins and chooses their file dialog filters. Both the single
 * and the multiple loader read through Pexa::Load(), so their images get the same completion. The
 * multiple loader collects finished documents first and stores them in the result together, so a
 * failing file leaves the result untouched. Saving tidies the header texts in the image, then
 * picks format and metadata options by file extension. The failure handlers log an error and throw
 * it again under the plugin's name.
 */
#include "wigpak_files/Plugins/PexaPlugins.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>

#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/LoadImageFile.h"
#include "wigpak_files/Common/FloatRange.h"

namespace TELV {

namespace Pexa {
// The first entry repeats the patterns of the entries below it, so a new extension has to be added
// in both places, and in c_szFilter2d when it is a 2-D format.
const char* const c_szFullFilter =
    "All Types (*.pexa *.pexa.gz *.bmp *.tif *.tiff *.pgm *.pbm *.ppm *.pxm *.png *.jpg *.jpeg *.jp2);;"
    "3d Images (*.pexa *.tif *.tiff);;"
    "3d Images Packed (*.pexa.gz);;"
    "2d Images (*.bmp *.tif *.tiff *.pgm *.pbm *.ppm *.pxm *.png *.jpg *.jpeg *.jp2)";
const char* const c_szFilter2d = "2d Images (*.bmp *.tif *.tiff *.pgm *.pbm *.ppm *.pxm *.png *.jpg *.jpeg *.jp2)";

std::unique_ptr<CImage> Load(const std::string& path) {
    CWaitCursor cursor;
    std::unique_ptr<CImage> image(
        LoadImageFile(path.c_str(), StImgLoadCfg(IMGMETA_IF_PRESENT), "ImageLoad", &std::cout));
    if (!image) return nullptr;
    // Post-processing may hand back the same image, another one or null. Only another one may go
    // into reset(): resetting to the pointer already held would delete the image and keep its
    // address.
    if (CImage* replaced = CImageFormatPexa3d::ImageLoadingPostProcessing(*image, 0); replaced && replaced != image.get())
        image.reset(replaced);
    // Comes after the replacement, so that the range is added to the image that is returned.
    Files::AddFloatRangeIfMissing(*image);
    return image;
}

// The pixel type selects the 2-D patterns, and the dimension then decides which entries are
// offered. A type without a 2-D format leaves the patterns empty, which is an error for a 2-D
// image only.
std::string SaverFilter(const CImage& image) {
    const IImage::CType& t = image.Type();
    std::string patterns;
    if (t == IMAGE_BINARY_FG) patterns = "*.pbm *.tif";
    else if (t == IMAGE_GREY_8) patterns = "*.pgm *.bmp *.tif";
    else if (t == IMAGE_GREY_16 || t == IMAGE_GREY_32 || t == IMAGE_GREY_F) patterns = "*.tif";
    const std::string filter3d = "3d Image (*.pexa.gz *.pexa *.tif)";
    if (image.Size().Dim() == 2) {
        if (patterns.empty())
            throw CException("SaverPlugin", "2d saver can handle the following types: MONO, GREY8, GREY16, GREY32, GREYF.",
                             nullptr);
        return patterns;
    }
    // A volume one slice deep may also go to a 2-D file: 100 x 80 x 1 in IMAGE_GREY_16 gives the
    // 3-D entry followed by ";;2d Image (*.tif)".
    if (image.Size().z == 1 && !patterns.empty()) return filter3d + ";;2d Image (" + patterns + ")";
    return filter3d;
}
}  // namespace Pexa

namespace {
std::string Upper(std::string s) {
    // The parameter is unsigned char because std::toupper is undefined for the negative values a
    // plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}
std::string ExtensionOf(const std::string& path) {
    // The last dot counts: "vol.pexa.gz" gives "gz", and a name without a dot gives an empty
    // string.
    const std::size_t dot = path.find_last_of('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}
std::string WhatText(const CException& e) {
    CException copy(e);
    return copy.what();
}
}  // namespace

// ---------------------------------------------------------------------------
std::unique_ptr<CImage> CPexaLoader::Read(const std::string& path, CStatusMessageGuard&, CWaitCursor&) {
    return Pexa::Load(path);
}

void CPexaLoader::Describe(CImage& image, const std::string& name) {
    std::string history;
    if (!CZarnHeaderTools::GetHistory(image, history) || history.empty())
        CZarnHeaderTools::AddToHistory(image, ("Original File Name: " + name).c_str());
    image.Attributes().SetEntry(CValue_Key("FILENAME"), new CValueString(name));
}

// Must run inside a catch handler: the bare throw raises the current exception again to sort it by
// type, and without one the program terminates. Types other than CException and std::string pass
// through unchanged.
void CPexaLoader::OnLoadFailure() {
    try {
        throw;
    } catch (const CException& e) {
        const std::string message = CString("%1 - Could not load image '%2'").Arg("ImageLoad").Arg(Path()).Str() +
                                    std::string("\nWhy: ") + Files::Formatted(e);
        Files::WriteLine(2, Files::Formatted(e));
        throw CException("ImageLoad", message.c_str(), nullptr);
    } catch (const std::string& s) {
        Files::WriteLine(2, "ImageLoad Load Error: " + s);
        throw CException("ImageLoad", s.c_str(), nullptr);
    }
}

// The flag is only raised here. A missing, false or non-boolean entry leaves it as it was;
// DeleteData() lowers it.
void CPexaLoaderDlg::Init(const void*, const CValueMap& params) {
    const CValue* only = params.Entry(CValue_Key("only2d"));
    if (only != nullptr && only->GenericType() == CValue::VALTYPE_BOOL && only->Bool()) m_bOnly2d = true;
}

std::string CPexaLoaderDlg::Filter() const { return m_bOnly2d ? Pexa::c_szFilter2d : Pexa::c_szFullFilter; }

// ---------------------------------------------------------------------------
CMultiPexaLoaderPlugin::CMultiPexaLoaderPlugin()
    : CToolPlugin("MultiImageLoad", StToolOptions{.pluginName = nullptr, .writeVersion = false, .needsDocument = false}) {}

// Data without "parameters" keeps the earlier list. Otherwise the list is replaced by a clone, or
// dropped when "filepaths" is missing or is no vector.
void CMultiPexaLoaderPlugin::OnParameters(const CValueMap& data) {
    const CValue* parameters = data.Entry(CValue_Key("parameters"));
    if (parameters == nullptr) return;
    const CValue* paths = parameters->Map()->Entry(CValue_Key("filepaths"));
    m_paths.reset();
    if (paths != nullptr && paths->GenericType() == CValue::VALTYPE_VECTOR)
        m_paths.reset(static_cast<CValueVector*>(paths->Clone()));
}

void CMultiPexaLoaderPlugin::Run(CValueMap& result) {
    if (!m_paths || m_paths->Size() == 0) return;
    CWaitCursor cursor;
    // The documents made so far; released with the answer on failure.
    std::vector<std::unique_ptr<CValueMap>> documents;
    try {
        for (std::size_t i = 0; i < m_paths->Size(); ++i) {
            const CValue* entry = m_paths->Entry(CValue_Key(static_cast<int>(i)));
            if (entry == nullptr) continue;
            // Set before the load, so that the handlers below can name the file that failed.
            m_current = entry->String().Str();
            CStatusMessageGuard guard(false, "MultiImageLoad", m_current.c_str());
            std::unique_ptr<CImage> image = Pexa::Load(m_current);
            if (!image) continue;
            guard.SetSuccess();
            const std::string name = Files::FileNameOf(m_current);
            std::string history;
            if (!CZarnHeaderTools::GetHistory(*image, history) || history.empty())
                CZarnHeaderTools::AddToHistory(*image, ("Original File Name: " + name).c_str());
            image->Attributes().SetEntry(CValue_Key("FILENAME"), new CValueString(name));
            auto document = std::make_unique<CValueMap>();
            document->SetEntry(CValue_Key("label"), new CValueString(name));
            document->SetEntry(CValue_Path("is_saved/image"), new CValueBool(true));
            // The document takes over the image here; the local pointer is empty afterwards.
            document->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(image.release()));
            documents.push_back(std::move(document));
        }
    } catch (const CException& e) {
        const std::string message = CString("%1 - Could not load image '%2'").Arg("MultiImageLoad").Arg(m_current).Str() +
                                    std::string("\nWhy: ") + Files::Formatted(e);
        Files::WriteLine(1, Files::Formatted(e));
        throw CException("MultiImageLoad", message.c_str(), nullptr);
    } catch (const std::string& s) {
        Files::WriteLine(2, "MultiImageLoad Load Error: " + s);
        throw CException("MultiImageLoad", s.c_str(), nullptr);
    }
    auto answer = std::make_unique<CValueVector>();
    // The keys count finished documents, not paths: with three paths and the second skipped, the
    // answer has keys 0 and 1.
    for (std::size_t n = 0; n < documents.size(); ++n)
        answer->SetEntry(CValue_Key(static_cast<int>(n)), new CValuePointer<CValueMap>(documents[n].get()));
    result.SetEntry(CValue_Path(c_szAddPath), answer.release());
    // Ownership is given up only after the answer is stored, because an exception before that must
    // still free the documents.
    for (auto& document : documents) (void)document.release();
}

// ---------------------------------------------------------------------------
bool CPexaSaver::CanSave(const CImage& image) const {
    const auto dim = image.Size().Dim();
    const IImage::CType& t = image.Type();
    return (dim == 2 || dim == 3) && (t == IMAGE_BINARY_FG || t == IMAGE_GREY_8 || t == IMAGE_GREY_16 ||
                                      t == IMAGE_GREY_32 || t == IMAGE_GREY_F || t == IMAGE_COMPLEX_F);
}

void CPexaSaver::Write(CImage& image, const std::string& path) {
    auto clean = [](std::string text) {
        // Line ends go without a space in their place, so "a\r\nb" becomes "ab". Each search
        // starts from the front again and so also finds a pair that an erasure has just formed, as
        // in "\r\r\n\n".
        for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 2);
        return text;
    };
    std::string text;
    if (CZarnHeaderTools::GetCreator(image, text)) CZarnHeaderTools::SetCreator(image, clean(text).c_str());
    if (CZarnHeaderTools::GetHistory(image, text)) CZarnHeaderTools::ReplaceHistory(image, clean(text).c_str());
    if (CZarnHeaderTools::GetDescription(image, text)) CZarnHeaderTools::SetDescription(image, clean(text).c_str());

    const std::string ext = Upper(ExtensionOf(path));
    StImgSaveCfg options(IMGFMT_AUTO, IMGMETA_IF_PRESENT);
    if (ext == "PEXA") {
        options = StImgSaveCfg(IMGFMT_PEXA, IMGMETA_NONE);
    } else if (ext == "GZ") {
        // Dropping three characters removes ".gz": "vol.pexa.gz" leaves "vol.pexa" and the inner
        // extension "PEXA". The path cannot be shorter than that, since its extension is already
        // known to be GZ.
        const std::string inner = Upper(ExtensionOf(path.substr(0, path.size() - 3)));
        // A ".gz" name that is no PEXA name could be read back by no reader.
        if (inner != "PEXA")
            throw CExBadParam("CPexaSaver::Write", "A compressed file must be named '*.pexa.gz'", nullptr);
        options = StImgSaveCfg(IMGFMT_PEXA_GZ, IMGMETA_NONE);
    }
    // The save itself writes beside the file and renames it over the file
    // when complete. (Saving into a temporary file of our own would make
    // every save the replacement of an existing file, flushed to the disk
    // before its rename, even to a new name.)
    CImageIo2::Save(path.c_str(), image, options);
}

// Needs a current exception, like CPexaLoader::OnLoadFailure(). A CException gains the path in its
// message; other types pass through.
void CPexaSaver::OnSaveFailure(const std::string& path) {
    try {
        throw;
    } catch (const CException& e) {
        const std::string message = "Could not save image '" + path + "' (" + WhatText(e) + ").";
        Files::WriteLine(2, "ImageSave Error: " + message);
        throw CException("ImageSave", message.c_str(), nullptr);
    }
}

// Data without "input" changes nothing. A document list without a focused entry clears both the
// document and the image.
void CPexaSaverDlg::UpdateParameters(const CValueMap& data) {
    const CValue* input = data.Entry(CValue_Key("input"));
    if (input == nullptr) return;
    const CValue* documents = input->Map()->Entry(CValue_Key("documents"));
    if (documents == nullptr) {
        m_pDocument = nullptr;
        return;
    }
    const CValue* focused = documents->Map()->Entry(CValue_Key("focused"));
    if (focused == nullptr) {
        m_pDocument = nullptr;
        m_pImage = nullptr;
        return;
    }
    m_pDocument = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(focused));
    if (CImage* image = Files::ContentImage(m_pDocument)) m_pImage = image;
}

// The image must not be null, as it is dereferenced here.
std::string CPexaSaverDlg::Filter(const CImage* image) const { return Pexa::SaverFilter(*image); }

}  // namespace TELV
