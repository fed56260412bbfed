// The frame every loader, saver and file dialog of this library is written
// on. It adds to the tool frame of the plug-in SDK what the file plug-ins
// share:
//
//   CStatusMessageGuard  "<name>: Loading '<path>' ... " in the status bar
//                        while the work runs, then the same line with "ok" or
//                        "failed" on the standard output and in the status bar
//                        for five seconds;
//   CWaitCursor          the wait cursor, restored on every way out;
//   CLargeFile           the 64-bit size of a file;
//   CFileLoaderFrame     a loader: "parameters/filepath" in UpdateParameters,
//                        the load inside the status line in GetData, the new
//                        document {"label", "content", "is_saved/image"} under
//                        "output/documents/add/0";
//   CFileSaverFrame      a saver: the focused document and its image, the
//                        path, the save inside the status line and the
//                        document marked saved under "output/documents/update/0";
//   CLoaderDialogFrame,
//   CSaverDialogFrame    the configuration plug-ins that ask for the file name.
//
// A plug-in states only what differs: its names, its filter, the reading or
// writing of its format, the history line and the texts of its failures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_files/Common/LargeFile.h"

namespace TELV {

class CSerializer;

// The status line that brackets one load or save.
class CStatusMessageGuard {
public:
    CStatusMessageGuard(bool saving, const char* name, const char* path);
    ~CStatusMessageGuard();
    CStatusMessageGuard(const CStatusMessageGuard&) = delete;
    CStatusMessageGuard& operator=(const CStatusMessageGuard&) = delete;

    void SetSuccess(bool success = true) { m_bSuccess = success; }
    // The text shown while the work runs ("... " with the trailing blank).
    const std::string& Text() const { return m_text; }

private:
    bool m_bSuccess = false;
    std::string m_text;
};

// The wait cursor for the lifetime of the object (nothing without a GUI
// application). Hide and Show bracket a message box.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Hide();
    void Show();

private:
    bool m_bShown = false;
};

namespace Files {

// The file name of a path: its last '/'-separated component (the whole path
// without '/').
std::string FileNameOf(const std::string& path);
// The image a document's "content" points to, or null (no document, no
// content, a null pointer or a pointer to something else).
CImage* ContentImage(const CValueMap* document);
// The document's "label" when it is a string, else the fallback.
std::string LabelOf(const CValueMap* document, const std::string& fallback);
// A label as the name that a save question proposes: the ending of the file
// the document was read from goes (a last extension of one to five letters
// and digits with at least one letter, after a compression ending such as
// ".gz"), so that the saver's own ending takes its place ("labels.tif"
// becomes "labels", "blobs.svif.gz" "blobs"). A name that would be empty
// stays as it is.
std::string SaveNameOf(const std::string& label);
// Marks a saved document: "label" becomes the path's file name when that is
// not empty and differs; "update/label", "update/is_saved/image" = true and
// "update/content" = false; "output/documents/update/0" of result points to
// the document.
void AnswerSaved(CValueMap& document, const std::string& path, CValueMap& result);
// A new document {"label", "content" (owning), "is_saved/image": true} handed
// back under "output/documents/add/<index>".
CValueMap* AnswerLoaded(CValueMap& result, const std::string& label, std::unique_ptr<CImage> image, int index = 0);
// A new XML value writer (no validation, no compact vectors) whose doubles
// read back as the same doubles (17 significant digits), for the attribute
// files: a spacing of 12.3456789 micrometres stays one.
CSerializer* NewAttributeWriter();
// The text of a core exception as its formatted message reads.
std::string Formatted(const CException& e);
// A message box through the dialog hook, parented to the main widget.
void ShowMessage(int icon, const std::string& title, const std::string& text);
// Writes "text" to the given stream (1 standard output, 2 error stream)
// followed by a line end.
void WriteLine(int stream, const std::string& text);
// Inside a catch block: a core exception passes on after the line
// "<prefix><its function text>: <its text>" on the stream; any other failure
// passes on without a line.
[[noreturn]] void PassOnAfterLine(int stream, const std::string& prefix);
// Inside a catch block: a core exception is replaced by CException(function,
// text) after the line "<prefix><text>" on the error stream; any other
// failure passes on without a line.
[[noreturn]] void ReplaceAfterLine(const std::string& prefix, const char* function, const std::string& text);

}  // namespace Files

// A loader of one file.
class CFileLoaderFrame : public CToolPlugin {
public:
    // name: the short name of the status line (and the tool's function text);
    // className: the function text of the path error; strictPath: whether a
    // "filepath" that is no string fails with "Path must be in string format"
    // (otherwise the value model's error of the string access).
    CFileLoaderFrame(const char* name, const char* className, bool strictPath);

    const std::string& Path() const { return m_path; }

protected:
    void OnParameters(const CValueMap& data) override;
    // Takes "parameters" (present): the path by default.
    virtual void TakeParameters(const CValueMap& parameters);
    void Run(CValueMap& result) override;
    // Reads the file; null answers nothing (the status line ends "failed").
    virtual std::unique_ptr<CImage> Read(const std::string& path, CStatusMessageGuard& guard, CWaitCursor& cursor) = 0;
    // The document label and the name in the image's attributes.
    virtual std::string NameFor(const std::string& path) const { return Files::FileNameOf(path); }
    // History, "FILENAME", spacing: after the guard's success flag was set.
    virtual void Describe(CImage& image, const std::string& name) = 0;
    // Inside the catch block of the load: passes the failure on or converts it.
    [[noreturn]] virtual void OnLoadFailure();

    std::string m_path;

private:
    std::string m_className;
    bool m_bStrictPath;
};

// A saver of the focused document's image.
class CFileSaverFrame : public CToolPlugin {
public:
    explicit CFileSaverFrame(const char* name);

    CImage* Image() const { return m_pImage; }
    const std::optional<std::string>& Path() const { return m_path; }

protected:
    bool AcceptsDocument(const CValueMap& document) override;
    void OnParameters(const CValueMap& data) override;
    void Run(CValueMap& result) override;
    // Whether the image can be written (TestParameters).
    virtual bool CanSave(const CImage& image) const = 0;
    // Before the status line (checks and warnings that come first).
    virtual void Prepare(const CImage& image, const std::string& path) {}
    // Writes the file.
    virtual void Write(CImage& image, const std::string& path) = 0;
    // Inside the catch block of the save: converts the failure.
    [[noreturn]] virtual void OnSaveFailure(const std::string& path);
    // Whether a context whose focused document has no image clears the kept
    // image (else the image stays).
    virtual bool ClearsImageWithoutContent() const { return false; }

private:
    CImage* m_pImage = nullptr;
    std::optional<std::string> m_path;
};

// The open-file dialog of a loader.
class CLoaderDialogFrame : public CPluginBase {
public:
    // many: several files ("filepaths") instead of one ("filepath").
    explicit CLoaderDialogFrame(bool many = false) : m_bMany(many) {}
    void GetPluginSetup(CValueMap&) override {}
    void GetData(CValueMap& result) override;
    bool TestParameters(const CValueMap&) override { return true; }
    void UpdateParameters(const CValueMap&) override {}

protected:
    virtual std::string Filter() const = 0;

private:
    bool m_bMany;
};

// The save-file dialog of a saver.
class CSaverDialogFrame : public CPluginBase {
public:
    // askWithoutDocument: the dialog runs also without a document ("untitled").
    explicit CSaverDialogFrame(const char* className = "", bool askWithoutDocument = false)
        : m_className(className), m_bAskWithoutDocument(askWithoutDocument) {}
    void GetPluginSetup(CValueMap&) override {}
    void GetData(CValueMap& result) override;
    bool TestParameters(const CValueMap&) override { return true; }
    void UpdateParameters(const CValueMap& data) override;

    CValueMap* Document() const { return m_pDocument; }
    CImage* Image() const { return m_pImage; }

protected:
    virtual std::string Filter(const CImage* image) const = 0;

    CValueMap* m_pDocument = nullptr;
    CImage* m_pImage = nullptr;

private:
    std::string m_className;
    bool m_bAskWithoutDocument;
};

}  // namespace TELV
