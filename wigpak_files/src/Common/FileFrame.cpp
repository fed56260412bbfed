/*
 * Runs one load or save around the part that a format supplies. The frames take the path in
 * OnParameters, and a saver also takes the focused document's image there; Run then calls Read or
 * Write inside a status line and a wait cursor. The outcome goes into the result map through
 * AnswerLoaded or AnswerSaved. Failures end in OnLoadFailure or OnSaveFailure, which run inside
 * the handler, where PassOnAfterLine and ReplaceAfterLine can be used. For a single file, the
 * dialog frames hand out the path under the same "parameters/filepath" entry that the frames read.
 */
#include "wigpak_files/Common/FileFrame.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <iostream>

#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStatusBar>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/FileIo/RegularFile.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2core/Value/CXmlSerializer2.h"

namespace TELV {

namespace {
QStatusBar* StatusBar() {
    auto* window = qobject_cast<QMainWindow*>(CMainWidget::Get());
    return window ? window->statusBar() : nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------
CStatusMessageGuard::CStatusMessageGuard(bool saving, const char* name, const char* path) {
    // A null name or path counts as empty text, since building a std::string from a null char
    // pointer is undefined. Name "X" and path "/d/a.tif" give "X: Loading '/d/a.tif' ... ".
    m_text = std::string(name ? name : "") + ": " + (saving ? "Saving" : "Loading") + " '" + (path ? path : "") +
             "' ... ";
    if (QStatusBar* bar = StatusBar()) bar->showMessage(QString::fromStdString(m_text));
}

CStatusMessageGuard::~CStatusMessageGuard() {
    // The flag starts false, so leaving the scope without SetSuccess, by an exception or an early
    // return alike, reports "failed".
    const std::string line = m_text + (m_bSuccess ? "ok" : "failed");
    std::cout << line << std::endl;
    if (QStatusBar* bar = StatusBar()) bar->showMessage(QString::fromStdString(line), 5000);
}

// ---------------------------------------------------------------------------
CWaitCursor::CWaitCursor() { Show(); }
CWaitCursor::~CWaitCursor() { Hide(); }

void CWaitCursor::Show() {
    // Qt keeps override cursors on a stack, so one object may push only once until it has popped.
    // Without a GUI application the flag stays false and Hide has nothing to undo.
    if (m_bShown || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_bShown = true;
}

void CWaitCursor::Hide() {
    // After an explicit Hide the destructor comes here a second time; the flag stops it from
    // popping an override cursor that belongs to someone else.
    if (!m_bShown) return;
    QGuiApplication::restoreOverrideCursor();
    m_bShown = false;
}

// ---------------------------------------------------------------------------
// ---------------------------------------------------------------------------
namespace Files {

CSerializer* NewAttributeWriter() {
    CValueMap options;
    options.SetEntry(CValue_Key("DoublePrecision"), new CValueLong(17));
    return new CXmlSerializer2(&options);
}

// A path that ends in '/' gives an empty name, which AnswerSaved must not take as a label.
std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

CImage* ContentImage(const CValueMap* document) {
    if (document == nullptr) return nullptr;
    const CValue* content = document->Entry(CValue_Key("content"));
    if (content == nullptr) return nullptr;
    try {
        return const_cast<CImage*>(UnwrapPointer<CImage>(content));
    } catch (const CException&) {
        return nullptr;
    }
}

// Cuts at most two endings, the compression first and then the format: "a.tif.gz" loses ".gz" and
// then ".tif", while "scan.001" keeps its number and comes back whole.
std::string SaveNameOf(const std::string& label) {
    auto strip = [](std::string& name, bool compression) {
        const std::size_t dot = name.rfind('.');
        // A dot in first place starts a hidden name such as ".tif", and a dot before a '/' belongs
        // to a folder; neither begins an ending.
        if (dot == std::string::npos || dot == 0 || name.find('/', dot) != std::string::npos) return false;
        const std::string ending = name.substr(dot + 1);
        std::string lower;
        for (char c : ending) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (compression) {
            if (lower != "gz" && lower != "bz2" && lower != "xz" && lower != "z") return false;
        } else {
            if (ending.empty() || ending.size() > 5) return false;
            bool letter = false;
            for (char c : ending) {
                if (!std::isalnum(static_cast<unsigned char>(c))) return false;
                letter = letter || std::isalpha(static_cast<unsigned char>(c));
            }
            if (!letter) return false;
        }
        name.erase(dot);
        return true;
    };
    std::string name = label;
    const bool compressed = strip(name, true);
    // The strip call must stand left of the test of compressed: the other way round, the short
    // circuit would skip it after ".gz" and "blobs.svif.gz" would end as "blobs.svif".
    if (!strip(name, false) && !compressed) return label;
    return name.empty() ? label : name;
}

std::string LabelOf(const CValueMap* document, const std::string& fallback) {
    if (document == nullptr) return fallback;
    const CValue* label = document->Entry(CValue_Key("label"));
    if (label == nullptr || label->GenericType() != CValue::VALTYPE_STRING) return fallback;
    return label->String().Str();
}

void AnswerSaved(CValueMap& document, const std::string& path, CValueMap& result) {
    const std::string name = FileNameOf(path);
    // The fallback "\x01" stands in for a missing or non-string label, so that the comparison with
    // an ordinary file name fails and the label gets set.
    const bool changed = !name.empty() && LabelOf(&document, std::string("\x01")) != name;
    if (changed) document.SetEntry(CValue_Key("label"), new CValueString(name));
    document.SetEntry(CValue_Path("update/label"), new CValueBool(changed));
    document.SetEntry(CValue_Path("update/is_saved/image"), new CValueBool(true));
    document.SetEntry(CValue_Path("update/content"), new CValueBool(false));
    result.SetEntry(CValue_Path("output/documents/update/0"), new CValuePointer<CValueMap>(&document));
}

// Ownership passes in two steps: the document owns the image, and result carries the document as a
// plain pointer that the receiver has to take over, as CPluginRunner::ExecutePlugin does. Until
// the release, the unique_ptr frees the document if a step throws.
CValueMap* AnswerLoaded(CValueMap& result, const std::string& label, std::unique_ptr<CImage> image, int index) {
    std::unique_ptr<CValueMap> document(new CValueMap());
    document->SetEntry(CValue_Key("label"), new CValueString(label));
    document->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(image.release()));
    document->SetEntry(CValue_Path("is_saved/image"), new CValueBool(true));
    CValueMap* doc = document.get();
    result.SetEntry(CValue_Path(CString("output/documents/add/%1").Arg(index).c_str()),
                    new CValuePointer<CValueMap>(document.release()));
    return doc;
}

std::string Formatted(const CException& e) { return e.formattedWhat(); }

void ShowMessage(int icon, const std::string& title, const std::string& text) {
    CDialogHook::Message(CMainWidget::Get(), static_cast<QMessageBox::Icon>(icon), QString::fromStdString(title),
                         QString::fromStdString(text), QMessageBox::Ok, QMessageBox::Ok);
}

void WriteLine(int stream, const std::string& text) {
    if (stream == 1) std::cout << text << std::endl;
    else std::cerr << text << std::endl;
}

void PassOnAfterLine(int stream, const std::string& prefix) {
    try {
        // Rethrows the exception in flight to sort it by type. Without one, a bare throw calls
        // std::terminate, so this may run only inside a handler.
        throw;
    } catch (const CException& e) {
        CException copy(e);
        WriteLine(stream, prefix + copy.Entry(CValue_Key("Function"))->String().Str() + ": " + copy.what());
        // The bare throw passes on the original object, so a derived exception keeps its type;
        // throwing copy would cut it down to CException.
        throw;
    }
}

void ReplaceAfterLine(const std::string& prefix, const char* function, const std::string& text) {
    try {
        throw;
    } catch (const CException&) {
        WriteLine(2, prefix + text);
        throw CException(function, text.c_str(), nullptr);
    }
}

}  // namespace Files

// ---------------------------------------------------------------------------
CFileLoaderFrame::CFileLoaderFrame(const char* name, const char* className, bool strictPath)
    : CToolPlugin(name, StToolOptions{.pluginName = nullptr, .writeVersion = false, .needsDocument = false}),
      m_className(className), m_bStrictPath(strictPath) {}

void CFileLoaderFrame::OnParameters(const CValueMap& data) {
    const CValue* parameters = data.Entry(CValue_Key("parameters"));
    if (parameters == nullptr) return;
    TakeParameters(*parameters->Map());
}

void CFileLoaderFrame::TakeParameters(const CValueMap& parameters) {
    const CValue* path = parameters.Entry(CValue_Key("filepath"));
    if (path == nullptr) {
        // Parameters without a path clear an earlier one, and Run then does nothing. Data without
        // any "parameters" entry never gets here and keeps the path.
        m_path.clear();
        return;
    }
    if (m_bStrictPath && path->GenericType() != CValue::VALTYPE_STRING)
        throw CException((m_className + "::UpdateParameters").c_str(), "Path must be in string format", nullptr);
    m_path = path->String().Str();
}

void CFileLoaderFrame::Run(CValueMap& result) {
    if (m_path.empty()) return;
    const std::string path = m_path;
    try {
        // Guard and cursor live inside the try block, so both are destroyed before the handler
        // runs: a message box from OnLoadFailure opens with this wait cursor gone and the status
        // line already finished.
        CStatusMessageGuard guard(false, Function(), path.c_str());
        CWaitCursor cursor;
        // A folder, FIFO or device is no file of any format, and a FIFO
        // without a writer would block the reader's open for ever: it is
        // refused before a reader opens it.
        RequireRegularFile(path.c_str(), Function());
        std::unique_ptr<CImage> image = Read(path, guard, cursor);
        if (!image) return;
        guard.SetSuccess();
        const std::string name = NameFor(path);
        Describe(*image, name);
        Files::AnswerLoaded(result, name, std::move(image));
    } catch (...) {
        OnLoadFailure();
    }
}

// An override must end by throwing as well: it is declared noreturn, and returning would be
// undefined behaviour.
void CFileLoaderFrame::OnLoadFailure() { throw; }

// ---------------------------------------------------------------------------
CFileSaverFrame::CFileSaverFrame(const char* name)
    : CToolPlugin(name, StToolOptions{.pluginName = nullptr, .writeVersion = false, .needsDocument = true}) {}

bool CFileSaverFrame::AcceptsDocument(const CValueMap& document) {
    const CImage* image = UnwrapPointer<CImage>(document.Entry(CValue_Key("content"), true));
    return image != nullptr && CanSave(*image);
}

void CFileSaverFrame::OnParameters(const CValueMap& data) {
    if (data.HasEntry(CValue_Path(c_szFocusedPath))) {
        // The pointer is borrowed from the document, so it is valid only as long as that document
        // keeps its image. Data without a focused entry leaves the kept pointer as it was.
        CImage* image = Files::ContentImage(FocusedDocument());
        if (image != nullptr || ClearsImageWithoutContent()) m_pImage = image;
    }
    const CValue* parameters = data.Entry(CValue_Key("parameters"));
    if (parameters == nullptr) return;
    const CValue* path = parameters->Map()->Entry(CValue_Key("filepath"));
    // Three cases: no "parameters" keeps the old path, "parameters" without "filepath" resets it,
    // and an empty "filepath" is stored but stops Run just like a reset one.
    if (path == nullptr) m_path.reset();
    else m_path = path->String().Str();
}

void CFileSaverFrame::Run(CValueMap& result) {
    CValueMap* document = FocusedDocument();
    if (!m_path || m_path->empty() || m_pImage == nullptr || document == nullptr) return;
    const std::string path = *m_path;
    try {
        // Prepare runs before the cursor and the status line, so a question it asks appears
        // without this wait cursor and a refusal prints no "failed" line. Its exceptions still
        // reach OnSaveFailure.
        Prepare(*m_pImage, path);
        CWaitCursor cursor;
        CStatusMessageGuard guard(true, Function(), path.c_str());
        Write(*m_pImage, path);
        guard.SetSuccess();
        // Reached only when Write has returned, so a save that throws does not mark the document
        // as saved.
        Files::AnswerSaved(*document, path, result);
    } catch (...) {
        OnSaveFailure(path);
    }
}

void CFileSaverFrame::OnSaveFailure(const std::string&) { throw; }

// ---------------------------------------------------------------------------
void CLoaderDialogFrame::GetData(CValueMap& result) {
    CFileDialog dialog(CMainWidget::Get());
    const std::string filter = Filter();
    if (m_bMany) {
        if (dialog.GetOpenFileNames(filter, CFileDialog::UseWorkingDir) == 0) return;
        std::unique_ptr<CValueMap> parameters(new CValueMap());
        parameters->SetEntry(CValue_Key("filepaths"), dialog.FilePathsAsValueVector());
        result.SetEntry(CValue_Key("parameters"), parameters.release());
        return;
    }
    if (!dialog.GetOpenFileName(filter, CFileDialog::UseWorkingDir)) return;
    std::unique_ptr<CValueMap> parameters(new CValueMap());
    parameters->SetEntry(CValue_Key("filepath"), new CValueString(dialog.FilePath()));
    result.SetEntry(CValue_Key("parameters"), parameters.release());
}

void CSaverDialogFrame::UpdateParameters(const CValueMap& data) {
    const CValue_Path focused(CToolPlugin::c_szFocusedPath);
    if (!data.HasEntry(focused)) return;
    m_pDocument = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(data.Entry(focused)));
    CImage* image = Files::ContentImage(m_pDocument);
    if (image != nullptr) m_pImage = image;
}

void CSaverDialogFrame::GetData(CValueMap& result) {
    if (!m_bAskWithoutDocument && (m_pDocument == nullptr || m_pImage == nullptr)) return;
    // With m_bAskWithoutDocument both pointers may be null here: LabelOf then gives "untitled",
    // which has no dot and passes SaveNameOf unchanged, and Filter must cope with a null image.
    const std::string proposed = Files::SaveNameOf(Files::LabelOf(m_pDocument, "untitled"));
    const std::string filter = Filter(m_pImage);
    CFileDialog dialog(proposed, filter, CFileDialog::SAVE_OVERWRITE, CMainWidget::Get());
    const std::string path = dialog.FilePath();
    if (path.empty()) return;
    std::unique_ptr<CValueMap> parameters(new CValueMap());
    parameters->SetEntry(CValue_Key("filepath"), new CValueString(path));
    result.SetEntry(CValue_Key("parameters"), parameters.release());
}

}  // namespace TELV
