#include "wigpak_files/Plugins/SessionSaverPlugin.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QMessageBox>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korgui/CValueMapFileVersionHandling.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/FileIo/CAtomicOStream.h"
#include "korlib2core/FileIo/CFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "wigpak_files/Common/FileFrame.h"
#include "wigpak_files/Common/PluginRunner.h"
#include "wigpak_files/Formats/SessionNames.h"

namespace TELV {

namespace {
const char* const c_szSaver = "SessionSaverPlugin";
const char* const c_szLoader = "SessionLoaderPlugin";
const char* const c_szPexaLoader = "wigpak_files::PexaLoader";
const char* const c_szSvifLoader = "wigpak_files::SvifLoader";
// Refused entries of a session shown one box each; past them, one box
// counts the rest (every refusal is still written to the error stream).
constexpr std::size_t c_nRefusalBoxes = 10;

CValueMapFileVersionHandling SessionStamps() { return CValueMapFileVersionHandling("ZARN:session", "0.9"); }

template <class T>
bool Take(const CValueMap& map, const char* key, T& target);

template <>
bool Take<std::string>(const CValueMap& map, const char* key, std::string& target) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    if (v == nullptr || v->Type() != typeid(CValueString)) return false;
    target = v->String().Str();
    return true;
}

template <>
bool Take<bool>(const CValueMap& map, const char* key, bool& target) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    if (v == nullptr || v->Type() != typeid(CValueBool)) return false;
    target = v->Bool();
    return true;
}

// The document map an entry of the document list points to, or null.
CValueMap* DocumentAt(const CValueVector& list, std::size_t n) {
    const CValue* entry = list.Entry(CValue_Key(static_cast<int>(n)), false);
    if (entry == nullptr || entry->GenericType() != CValue::VALTYPE_POINTER) return nullptr;
    try {
        return const_cast<CValueMap*>(UnwrapPointer<CValueMap>(entry));
    } catch (const CException&) {
        return nullptr;
    }
}

// The entry at a path, or null when any step of it is missing.
const CValue* Find(const CValueMap& map, const char* path) {
    const CValue_Path key(path);
    return map.HasEntry(key) ? map.Entry(key, false) : nullptr;
}

bool IsSvifExtension(const std::string& extension) { return extension == ".svif" || extension == ".svif.gz"; }

std::string DefaultEnding(const CImage& image) { return image.Size().Dim() < 3 ? ".tif" : ".pexa.gz"; }

void Report(const char* who, const char* title, const std::string& message) {
    std::cerr << who << ": " << message << std::endl;
    Files::ShowMessage(QMessageBox::Warning, title, message);
}

// Writes a value map as an XML value tree; the file is replaced only when
// the whole tree was written.
void WriteXml(const CValueMap& map, const std::string& path, const char* who, const char* message) {
    CAtomicOStream out(path, CAtomicFile::c_keepNameAsSuffix);
    try {
        if (out.is_open()) SerializeStream(new CXmlSerializer2(false, false), &map, out, true);
    } catch (const CException&) {
        out.Discard();
    }
    if (!out.Close()) throw CException(who, CString(message).Arg(path).Str(), nullptr);
}
}  // namespace

// ---------------------------------------------------------------------------
void CSessionSaverPlugin::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("Version"), new CValueString("version 1.0.0"));
}

void CSessionSaverPlugin::Init(const void*, const CValueMap& params) {
    m_documents.reset();
    m_fileName.clear();
    m_bOverwrite = false;
    m_bShutDown = false;
    m_restoringAction = "load_zarn_session";
    Take(params, "shutdown", m_bShutDown);
    Take(params, "sessionrestoringaction", m_restoringAction);
}

void CSessionSaverPlugin::DeleteData() { Init(nullptr, CValueMap()); }

bool CSessionSaverPlugin::TestParameters(const CValueMap& data) {
    try {
        const CValue* documents = Find(data, "input/documents");
        if (documents == nullptr || documents->GenericType() != CValue::VALTYPE_MAP) return false;
        const CValue* available = Find(data, "input/documents/available");
        return available != nullptr && available->GenericType() == CValue::VALTYPE_VECTOR &&
               const_cast<CValue*>(available)->Vector()->Size() > 0;
    } catch (...) {
        return false;
    }
}

void CSessionSaverPlugin::UpdateParameters(const CValueMap& data) {
    const CValue* parameters = data.Entry(CValue_Key("parameters"), false);
    if (parameters != nullptr && parameters->GenericType() == CValue::VALTYPE_MAP) {
        const CValueMap& p = *const_cast<CValue*>(parameters)->Map();
        Take(p, "filename", m_fileName);
        Take(p, "extension", m_extension);
        Take(p, "overwrite existing", m_bOverwrite);
    }
    const CValue* available = Find(data, "input/documents/available");
    if (available != nullptr && available->GenericType() == CValue::VALTYPE_VECTOR)
        m_documents.reset(static_cast<CValueVector*>(available->Clone(CValue::TF_NONE)));
}

void CSessionSaverPlugin::GetData(CValueMap&) {
    CWaitCursor cursor;
    CStatusMessageGuard guard(true, c_szSaver, m_fileName.c_str());
    const std::string folder = Session::Folder(m_fileName, c_szSaver);
    if (!CFile::Exists(folder.c_str()) && ::mkdir(folder.c_str(), 0777) != 0) return;

    CValueMap session;
    SessionStamps().AddIdVersion(session);
    const CValueVector empty;
    const CValueVector& list = m_documents ? *m_documents : empty;

    if (!m_bOverwrite) {
        for (std::size_t n = 0; n < list.Size(); ++n) {
            const CValueMap* document = DocumentAt(list, n);
            const CImage* image = Files::ContentImage(document);
            if (image == nullptr) continue;
            const std::string label = Files::LabelOf(document, "");
            if (label.find_first_of("/\\") != std::string::npos) continue;  // refused when it is written
            const std::string stem = Session::Stem(static_cast<long long>(n), label, c_szSaver);
            const std::string base = folder + "/" + stem;
            if (CFile::Exists((base + DefaultEnding(*image)).c_str()) ||
                (!m_extension.empty() && CFile::Exists((base + m_extension).c_str()))) {
                const std::string message = CString("File collision: %1").Arg(stem).Str();
                std::cerr << c_szSaver << ": " << message << std::endl;
                throw CException(TELV_EXLOC0("CSessionSaverPlugin::GetData"), message.c_str());
            }
        }
    }

    for (std::size_t n = 0; n < list.Size(); ++n) {
        std::string fileName;
        try {
            CValueMap* document = DocumentAt(list, n);
            CImage* image = Files::ContentImage(document);
            if (image == nullptr) continue;
            const std::string label = Files::LabelOf(document, "");
            const std::string stem = Session::Stem(static_cast<long long>(n), label, c_szSaver);
            fileName = stem;
            std::string loader;
            if (image->Size().Dim() == 3 && IsSvifExtension(m_extension)) {
                fileName = stem + m_extension;
                CValueMap parameters;
                parameters.SetEntry(CValue_Path("parameters/filepath"), new CValueString(folder + "/" + fileName));
                Files::CPluginRunner::RunPluginImage("wigpak_files::SvifSaver", parameters, image, "");
                loader = c_szSvifLoader;
            } else {
                fileName = stem + DefaultEnding(*image);
                const StImgSaveCfg settings =
                    image->Size().Dim() < 3 ? StImgSaveCfg() : StImgSaveCfg(IMGFMT_PEXA_GZ, IMGMETA_NONE);
                // Written beside its name and renamed when complete by the
                // save itself.
                CImageIo2::Save((folder + "/" + fileName).c_str(), *image, settings);
                loader = c_szPexaLoader;
            }
            auto entry = std::make_unique<CValueMap>();
            entry->SetEntry(CValue_Key("loadplugin"), new CValueString(loader));
            entry->SetEntry(CValue_Key("label"), new CValueString(label));
            entry->SetEntry(CValue_Key("image file"), new CValueString(fileName));
            const std::string attributes = fileName + ".xml";
            entry->SetEntry(CValue_Key("attributes file"), new CValueString(attributes));
            // A session must not list an attributes file that was not written.
            WriteXml(image->Attributes(), folder + "/" + attributes, c_szSaver, "Failed to write attributes file '%1'.");
            session.SetEntry(CValue_Key(static_cast<int>(n)), entry.release());
        } catch (const CException& e) {
            Report(c_szSaver, "Save error", CString("Failed to write %1 : %2").Arg(fileName).Arg(e.what()).Str());
        }
    }

    try {
        WriteXml(session, m_fileName, c_szSaver, "Failed to write session file '%1'.");
    } catch (const CException& e) {
        Report(c_szSaver, "Save error", CString("Failed to write session file %1 : %2").Arg(m_fileName).Arg(e.what()).Str());
        return;
    }
    guard.SetSuccess();

    if (m_bShutDown) {
        std::cerr << c_szSaver << ": shutting ZARN down, activating session restoring for next ZARN start: '" << m_fileName
                  << "'." << std::endl;
        CRegistry& registry = CRegistry::Obj();
        registry.SetEntry(CValue_Path("main/savedsession"), new CValueString(m_fileName));
        registry.SetEntry(CValue_Path("main/startupaction"), new CValueString(m_restoringAction));
        // Ends the event loop without asking again (the windows' close
        // question belongs to a quit the user starts).
        QCoreApplication::exit(0);
    }
}

// ---------------------------------------------------------------------------
void CSessionLoaderPlugin::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("Version"), new CValueString("version 1.0.0"));
}

void CSessionLoaderPlugin::Init(const void*, const CValueMap& params) {
    m_fileName.clear();
    m_bRestore = false;
    Take(params, "restoremode", m_bRestore);
}

void CSessionLoaderPlugin::DeleteData() { Init(nullptr, CValueMap()); }

void CSessionLoaderPlugin::UpdateParameters(const CValueMap& data) {
    const CValue* parameters = data.Entry(CValue_Key("parameters"), false);
    if (parameters != nullptr && parameters->GenericType() == CValue::VALTYPE_MAP)
        Take(*const_cast<CValue*>(parameters)->Map(), "filename", m_fileName);
}

void CSessionLoaderPlugin::GetData(CValueMap& data) {
    if (m_bRestore) {
        CRegistry& registry = CRegistry::Obj();
        const CValue* saved = Find(registry, "main/savedsession");
        if (saved != nullptr && saved->Type() == typeid(CValueString)) {
            const std::string path = saved->String().Str();
            std::cerr << c_szLoader << ": Previous ZARN session detected: '" << path << "'." << std::endl;
            const QMessageBox::StandardButton answer = CDialogHook::Message(
                CMainWidget::Get(), QMessageBox::Question, QStringLiteral("Restoring ZARN session"),
                QString::fromStdString("Restore last ZARN session \n" + path), QMessageBox::Yes | QMessageBox::No,
                QMessageBox::Yes);
            if (answer != QMessageBox::Yes) return;
            m_fileName = path;
            registry.RemoveEntry(CValue_Path("main/savedsession"));
        }
    }
    CWaitCursor cursor;
    const std::string folder = Session::Folder(m_fileName, c_szLoader) + "/";
    std::unique_ptr<CValueMap> session;
    {
        CStatusMessageGuard guard(false, c_szLoader, m_fileName.c_str());
        std::unique_ptr<CValue> read(DeserializeFile(new CXmlSerializer2(false, false), m_fileName.c_str(), true));
        if (!read || read->Type() != typeid(CValueMap))
            throw CException(c_szLoader, CString("The session file '%1' holds no value map.").Arg(m_fileName).Str(), nullptr);
        session.reset(static_cast<CValueMap*>(read.release()));
        CValueMapFileVersionHandling stamps = SessionStamps();
        if (!stamps.VerifyLoadedMapWithErrorMessageBox(*session, m_fileName.c_str(), "ZARN session", c_szLoader)) return;
        guard.SetSuccess();
    }

    auto* added = new CValueVector();
    data.SetEntry(CValue_Path("output/documents/add"), added);
    std::size_t refused = 0;
    for (auto it = session->begin(); it != session->end(); ++it) {
        std::string imagePath = folder;
        Session::StDocumentEntry entry;
        try {
            try {
                Session::ReadDocumentEntry(it->second, entry, c_szLoader);
            } catch (const CException&) {
                imagePath = folder + entry.imageFile;
                throw;
            }
            const std::string& label = entry.label;
            const std::string& loader = entry.loader;
            const std::string& attributes = entry.attributes;
            const bool hasAttributes = entry.hasAttributes;
            imagePath = folder + entry.imageFile;

            CValueMap parameters;
            parameters.SetEntry(CValue_Path("parameters/filepath"), new CValueString(imagePath));
            std::cout << "loading " << imagePath << " using " << loader << std::endl;
            std::unique_ptr<CValueMap> answered = Files::CPluginRunner::ExecutePlugin(loader, parameters, nullptr, "");
            if (!answered) continue;
            CValue* content = answered->Entry(CValue_Key("content"), false);
            if (content == nullptr) continue;
            auto* pointer = dynamic_cast<CValuePointerBase*>(content);
            CImage* raw = UnwrapPointer<CImage>(content);
            if (raw == nullptr) continue;
            std::unique_ptr<CImage> image(raw);
            if (pointer != nullptr && pointer->IsOwned()) pointer->Release();
            else image.release();  // not the loader's to give: leave it
            if (!image) continue;
            if (hasAttributes) {
                CValueMap import;
                import.SetEntry(CValue_Path("parameters/filename"), new CValueString(folder + attributes));
                Files::CPluginRunner::RunPluginImage("wigpak_files::ImportImageAttributes", import, image.get(), label);
            }
            auto document = std::make_unique<CValueMap>();
            document->SetEntry(CValue_Key("label"), new CValueString(label));
            document->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(image.release()));
            document->SetEntry(CValue_Path("is_saved/image"), new CValueBool(true));
            added->PushBack(new CValuePointer<CValueMap>(document.release()));
        } catch (const CException& e) {
            const std::string message = CString("Failed to load %1 : %2").Arg(imagePath).Arg(e.what()).Str();
            if (++refused <= c_nRefusalBoxes) Report(c_szLoader, "Load error", message);
            else std::cerr << c_szLoader << ": " << message << std::endl;
        }
    }
    if (refused > c_nRefusalBoxes)
        Files::ShowMessage(QMessageBox::Warning, "Load error",
                           CString("Failed to load %1 more entries of %2 (each is named on the error stream).")
                               .Arg(static_cast<std::uint64_t>(refused - c_nRefusalBoxes))
                               .Arg(m_fileName)
                               .Str());
}

// ---------------------------------------------------------------------------
void CSessionFileDlg::GetData(CValueMap& result) {
    const char* const filter = "ZARN session (*.xml)";
    std::string path;
    if (m_bSaving) {
        CFileDialog dialog("session.xml", filter, CFileDialog::SAVE_OVERWRITE, CMainWidget::Get());
        path = dialog.FilePath();
    } else {
        CFileDialog dialog(CMainWidget::Get());
        if (dialog.GetOpenFileName(filter, CFileDialog::UseWorkingDir)) path = dialog.FilePath();
    }
    if (path.empty()) return;
    result.SetEntry(CValue_Path("parameters/filename"), new CValueString(path));
}

}  // namespace TELV
