// Slice stacks (loader and saver) and the export and import of image
// attributes.
#include <cmath>
#include <fstream>
#include <iostream>

#include <QtWidgets/QMessageBox>

#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korgui/CValueMapFileVersionHandling.h"
#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "korlib2image/Image/CImageExtraction.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/CStackLoader.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/FileIo/CAtomicOStream.h"
#include "wigpak_files/Plugins/PexaPlugins.h"

namespace TELV {

namespace {
const char* const c_szAttributesId = "image:attributes";
const char* const c_szAttributesVersion = "1.0";

// The text is returned as a string of its own, because the copy it is read from ends with this
// call.
std::string WhatText(const CException& e) {
    CException copy(e);
    return copy.what();
}
}  // namespace

// ---------------------------------------------------------------------------
CStackLoaderPlugin::CStackLoaderPlugin()
    : CToolPlugin("StackLoader", StToolOptions{.pluginName = nullptr, .writeVersion = false, .needsDocument = false}) {}

// Takes copies of the lists, since Run uses them later. With a parameters entry all three values
// are set anew: a missing item or one of another type gives null or an empty text, so nothing of
// an earlier load remains. Without that entry all three keep their values.
void CStackLoaderPlugin::OnParameters(const CValueMap& data) {
    const CValue* parameters = data.Entry(CValue_Key("parameters"));
    if (parameters == nullptr) return;
    const CValueMap& p = *parameters->Map();
    // The type test has to come before the cast, which checks nothing itself. The unique_ptr
    // members below own the clones.
    auto vectorCopy = [&](const char* key) -> CValueVector* {
        const CValue* v = p.Entry(CValue_Key(key));
        return v != nullptr && v->GenericType() == CValue::VALTYPE_VECTOR ? static_cast<CValueVector*>(v->Clone())
                                                                          : nullptr;
    };
    m_paths.reset(vectorCopy("filepaths"));
    m_spacing.reset(vectorCopy("spacing"));
    const CValue* kind = p.Entry(CValue_Key("format"));
    m_kind = kind != nullptr && kind->GenericType() == CValue::VALTYPE_STRING ? std::string(kind->String().Str()) : "";
}

// Loads the slices into one volume and puts spacing, history and name on it before the answer
// takes it over. Without paths it does nothing. A CException is written to stderr and thrown again
// with its reason in the text; other exceptions pass through unchanged.
void CStackLoaderPlugin::Run(CValueMap& result) {
    if (!m_paths || m_paths->Size() == 0) return;
    CWaitCursor cursor;
    std::string list;
    for (std::size_t i = 0; i < m_paths->Size(); ++i) {
        const CValue* entry = m_paths->Entry(CValue_Key(static_cast<int>(i)));
        // Entries that are not strings are left out of this status text only; LoadImages gets the
        // whole list.
        if (entry == nullptr || entry->GenericType() != CValue::VALTYPE_STRING) continue;
        if (!list.empty()) list += ", ";
        list += "'" + std::string(entry->String().Str()) + "'";
    }
    try {
        CStatusMessageGuard guard(false, "StackLoader", list.c_str());
        std::unique_ptr<CImage> volume(CStackLoader::LoadImages(m_paths.get()));
        if (!volume) return;
        // Post-processing may hand back another image. The comparison matters: a reset with the
        // pointer already held would delete the image and leave the unique_ptr dangling.
        if (CImage* replaced = CImageFormatPexa3d::ImageLoadingPostProcessing(*volume, 0);
            replaced && replaced != volume.get())
            volume.reset(replaced);
        guard.SetSuccess();
        if (m_spacing)
            CZarnHeaderTools::SetSpacing(*volume, m_spacing->Entry(CValue_Key(0), true)->Double(),
                                         m_spacing->Entry(CValue_Key(1), true)->Double(),
                                         m_spacing->Entry(CValue_Key(2), true)->Double());
        const std::string first = m_paths->Entry(CValue_Key(0), true)->String().Str();
        std::string name = Files::FileNameOf(first);
        // Only the last extension goes, so 'scan.v2.tif' becomes 'scan.v2'. History, FILENAME and
        // the answer all use this shortened name.
        if (first.find('.') != std::string::npos && name.find('.') != std::string::npos)
            name = name.substr(0, name.find_last_of('.'));
        CZarnHeaderTools::AddToHistory(*volume, ((m_kind.empty() ? "Image Stack Name" : m_kind) + ": " + name).c_str());
        volume->Attributes().SetEntry(CValue_Key("FILENAME"), new CValueString(name));
        Files::AnswerLoaded(result, name, std::move(volume));
    } catch (const CException& e) {
        const std::string message = "Could not load image stack.\nWhy: " + WhatText(e);
        std::cerr << "StackLoader Load Error:" << message << std::endl;
        throw CException("StackLoader Load Error", message.c_str(), nullptr);
    }
}

// ---------------------------------------------------------------------------
CStackSaverPlugin::CStackSaverPlugin() : CToolPlugin("StackSaverPlugin") {}

// The default is axis 2, which gives XY slices. With the name cleared, a run that never gets a
// filename stops at the extension test in Run.
void CStackSaverPlugin::Init(const void*, const CValueMap&) {
    m_pDoc = nullptr;
    m_axis = 2;
    m_fileName.clear();
}

// Decimal digits of a count, from its base-10 logarithm cut to a whole number: 250 gives 2.39, cut
// to 2, plus 1 makes 3. Zero and negative counts have no logarithm and are taken as one digit.
int CStackSaverPlugin::Digits(std::int64_t n) {
    if (n <= 0) return 1;
    return 1 + static_cast<int>(std::log(static_cast<double>(n)) / std::log(10.0));
}

bool CStackSaverPlugin::AcceptsDocument(const CValueMap& document) {
    const CImage* image = Files::ContentImage(&document);
    return image != nullptr && image->Size().Dim() == 3;
}

void CStackSaverPlugin::OnParameters(const CValueMap& data) {
    const CValue* parameters = data.Entry(CValue_Key("parameters"));
    if (parameters != nullptr && parameters->GenericType() == CValue::VALTYPE_MAP) {
        const CValueMap& p = *parameters->Map();
        const CValue* name = p.Entry(CValue_Key("filename"));
        if (name != nullptr && name->GenericType() == CValue::VALTYPE_STRING) m_fileName = name->String().Str();
        if (const CValue* axis = p.Entry(CValue_Key("axis"))) {
            const std::string text = axis->String().Str();
            // The first character decides: 'X' and 'Y' are matched as capitals, and other texts
            // mean z. An empty text keeps the axis set before.
            if (!text.empty()) m_axis = text[0] == 'X' ? 0 : text[0] == 'Y' ? 1 : 2;
        }
        if (const CValue* spacing = p.Entry(CValue_Key("save_spacing"))) m_bSaveSpacing = spacing->Bool();
    }
    // A call without a focused document keeps the one taken earlier.
    if (data.HasEntry(CValue_Path(c_szFocusedPath)) && FocusedDocument() != nullptr) m_pDoc = FocusedDocument();
}

// Works in two passes over the same slice names: the first only looks for existing files, the
// second extracts and saves. Both passes must build names with sliceName, or the check would not
// cover what is written.
void CStackSaverPlugin::Run(CValueMap&) {
    CImage* image = Files::ContentImage(m_pDoc);
    if (image == nullptr) return;
    CWaitCursor cursor;
    CStatusMessageGuard outer(true, "StackSaverPlugin", m_fileName.c_str());
    const std::size_t dot = m_fileName.find_last_of('.');
    if (dot == std::string::npos)
        throw CException("CStackSaverPlugin::GetData",
                         CString("Stack export: File name '%1' has no extension").Arg(m_fileName).c_str(), nullptr);
    // The extension keeps its dot and goes behind the number: with 250 slices, 's.tif' gives
    // 's000.tif' to 's249.tif'. The padding makes an alphabetical listing follow the slice order.
    const std::string base = m_fileName.substr(0, dot), ext = m_fileName.substr(dot);
    const CSize& size = image->Size();
    const std::int64_t n = m_axis == 0 ? size.x : m_axis == 1 ? size.y : size.z;
    const int width = Digits(n);
    double s[3] = {1.0, 1.0, 1.0};
    // Without a spacing in the image all three values count as 1.0, whatever the call left in
    // them.
    if (!CZarnHeaderTools::GetSpacing(*image, s[0], s[1], s[2])) s[0] = s[1] = s[2] = 1.0;
    // The spacing has to follow the slice's own axes, with the step between slices last. A volume
    // of 0.5, 1, 2 cut along x gives ZY slices with 2, 1, 0.5; cut along y it gives XZ slices with
    // 0.5, 2, 1.
    if (m_axis == 0) std::swap(s[0], s[2]);
    if (m_axis == 1) std::swap(s[1], s[2]);
    auto sliceName = [&](std::int64_t i) {
        std::string number = std::to_string(i);
        if (static_cast<int>(number.size()) < width) number.insert(0, width - number.size(), '0');
        return base + number + ext;
    };
    // All names are tested before the first slice is written, so one existing file stops the
    // export with nothing saved.
    for (std::int64_t i = 0; i < n; ++i) {
        const std::string name = sliceName(i);
        if (CFile::Exists(name.c_str())) {
            const CString message = CString("Stack export: File '%1' already exists").Arg(name);
            std::cerr << "StackSaverPlugin" << ": " << message.Str() << std::endl;
            throw CException("CStackSaverPlugin::GetData", message.c_str(), nullptr);
        }
    }
    const CImageExtraction::EnPlane plane = m_axis == 0   ? CImageExtraction::SLICE_ZY
                                            : m_axis == 1 ? CImageExtraction::SLICE_XZ
                                                          : CImageExtraction::SLICE_XY;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::string name = sliceName(i);
        // One guard per slice inside the guard of the whole export. If a slice throws, neither
        // gets its success, and the slices saved before it stay on disk.
        CStatusMessageGuard guard(true, "StackSaverPlugin", name.c_str());
        std::unique_ptr<CImage> slice(CImageExtraction::Slice(*image, plane, static_cast<int>(i)));
        // Each slice is written beside its name and renamed when complete by
        // the save itself.
        if (m_bSaveSpacing) {
            CZarnHeaderTools::SetSpacing(*slice, s[0], s[1], s[2]);
            CImageIo2::Save(name.c_str(), *slice, StImgSaveCfg(IMGFMT_AUTO, IMGMETA_IF_PRESENT));
        } else {
            CImageIo2::Save(name.c_str(), *slice, StImgSaveCfg(IMGFMT_AUTO, IMGMETA_NONE));
        }
        guard.SetSuccess();
    }
    outer.SetSuccess();
}

// ---------------------------------------------------------------------------
CExportImageAttributesPlugin::CExportImageAttributesPlugin() : CToolPlugin("ExportImageAttributesPlugin") {}

bool CExportImageAttributesPlugin::AcceptsDocument(const CValueMap& document) {
    return Files::ContentImage(&document) != nullptr;
}

void CExportImageAttributesPlugin::OnParameters(const CValueMap& data) {
    if (data.HasEntry(CValue_Path(c_szFocusedPath)) && FocusedDocument() != nullptr) m_pDoc = FocusedDocument();
}

// Reports failures to open or write as a std::string, which Run catches and turns into a message
// box; another caller has to catch that type as well.
void CExportImageAttributesPlugin::Write(const CImage& image, const std::string& path, const char* name) {
    CWaitCursor cursor;
    CStatusMessageGuard guard(true, name, path.c_str());
    CAtomicOStream out(path, CAtomicFile::c_keepNameAsSuffix);
    if (!out.is_open()) throw std::string(CString("Can't open file '%1'.").Arg(path).Str());
    // The id and version are added to a copy, so that the stamp goes into the file without showing
    // up among the image's own attributes.
    CValueMap copy;
    copy.Copy(image.Attributes(), CValue::TF_NONE, true);
    CValueMapFileVersionHandling(c_szAttributesId, c_szAttributesVersion).AddIdVersion(copy);
    // Built ahead of the try block because a serializer exception and a failed Close share it.
    const std::string failed = CString("Error while writing file '%1'. No space left on device?").Arg(path).Str();
    try {
        SerializeStream(Files::NewAttributeWriter(), &copy, out, true);
    } catch (const CException&) {
        throw failed;
    }
    // Close has to be tested too: output still buffered may fail only here, after the serializer
    // has finished without an error.
    if (!out.Close()) throw failed;
    guard.SetSuccess();
}

// Ends silently when there is no document, text label or image. Failures inside the try block end
// in one message box instead of an exception for the caller.
void CExportImageAttributesPlugin::Run(CValueMap&) {
    if (m_pDoc == nullptr) return;
    const CValue* label = m_pDoc->Entry(CValue_Key("label"));
    const CImage* image = Files::ContentImage(m_pDoc);
    if (label == nullptr || label->GenericType() != CValue::VALTYPE_STRING || image == nullptr) return;
    std::string proposed = Files::SaveNameOf(label->String().Str());
    // The length is tested first: for a shorter name size() - 3 would wrap around and compare
    // would throw std::out_of_range, outside the try block. A proposed 'head' becomes 'head.xml',
    // while 'head.xml' stays.
    if (proposed.size() < 3 || proposed.compare(proposed.size() - 3, 3, "xml") != 0) proposed += ".xml";
    std::string message;
    try {
        CFileDialog dialog(proposed, "Image Attributes (*.xml)", CFileDialog::SAVE_OVERWRITE, CMainWidget::Get());
        const std::string path = dialog.FilePath();
        if (path.empty()) return;
        Write(*image, path, "ExportImageAttributesPlugin");
        return;
    } catch (const std::string& s) {
        message = "Could not save file.\n" + s;
    } catch (const std::exception& e) {
        message = std::string("Could not save file.\n") + e.what();
    } catch (const CException& e) {
        message = "Could not save file.\n" + Files::Formatted(e);
    }
    std::cerr << "ExportImageAttributesPlugin" << " Save Error: " << message << std::endl;
    Files::ShowMessage(QMessageBox::Critical, "Save Error", message);
}

// ---------------------------------------------------------------------------
CImportImageAttributesPlugin::CImportImageAttributesPlugin()
    : CToolPlugin("ImportImageAttributesPlugin", StToolOptions{.skipsOtherParameters = true}) {}

bool CImportImageAttributesPlugin::AcceptsDocument(const CValueMap& document) {
    return Files::ContentImage(&document) != nullptr;
}

// Unlike in the export, a null focused document replaces the one held before.
void CImportImageAttributesPlugin::OnParameters(const CValueMap& data) {
    if (data.HasEntry(CValue_Path(c_szFocusedPath))) m_pDoc = FocusedDocument();
}

// Changes the image only after the file has been parsed, found to be a map and passed the id and
// version check. A file refused by that check returns normally, with the guard's success not set.
void CImportImageAttributesPlugin::Read(CImage& image, const std::string& path, const char* name, EnMethod method) {
    CWaitCursor cursor;
    CStatusMessageGuard guard(false, name, path.c_str());
    std::unique_ptr<CValue> read(DeserializeFile(new CXmlSerializer2(false, false), path.c_str(), true));
    if (!read || read->GenericType() != CValue::VALTYPE_MAP)
        throw CException("CImportImageAttributesPlugin::Read",
                         CString("File '%1' holds no attribute map.").Arg(path).c_str(), nullptr);
    CValueMap& map = *read->Map();
    CValueMapFileVersionHandling stamps(c_szAttributesId, c_szAttributesVersion);
    if (!stamps.VerifyLoadedMapWithErrorMessageBox(map, path.c_str(), "image attributes", name)) return;
    CValueMap& attributes = image.Attributes();
    // With A=1, B=2 in the image and B=3, C=4 in the file, REPLACE leaves B=3, C=4; MERGE_REPLACE
    // gives A=1, B=3, C=4; MERGE_KEEP gives A=1, B=2, C=4. Without the Clear, REPLACE would keep A
    // as well.
    if (method == REPLACE) {
        attributes.Clear();
        attributes.Copy(map, CValue::TF_NONE, true);
    } else {
        attributes.Copy(map, CValue::TF_NONE, method == MERGE_REPLACE);
    }
    guard.SetSuccess();
}

void CImportImageAttributesPlugin::Run(CValueMap& result) {
    // Any other text, an empty one included, means REPLACE, the mode that drops the image's
    // existing attributes.
    const EnMethod method = m_method() == "mergereplace" ? MERGE_REPLACE : m_method() == "mergekeep" ? MERGE_KEEP : REPLACE;
    CImage* image = Files::ContentImage(m_pDoc);
    if (image == nullptr) return;
    Read(*image, m_fileName(), "ImportImageAttributesPlugin", method);
    // The image was changed in place, so the answer lists a pointer to the same document as
    // updated rather than a new one.
    auto answer = std::make_unique<CValueVector>();
    answer->SetEntry(CValue_Key(0), new CValuePointer<CValueMap>(m_pDoc));
    result.SetEntry(CValue_Path("output/documents/update"), answer.release());
}

}  // namespace TELV
