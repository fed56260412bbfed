#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

class QWidget;

namespace TELV {

class CValueVector;

// The one way in which the workbench asks for names of files to open or save.
// Created on the stack for one question:
//
//   CFileDialog dlg(this);
//   if (dlg.GetOpenFileName("Images (*.png *.bmp)", CFileDialog::UseWorkingDir))
//       Load(dlg.FilePath());
//
// Around Qt's own (never the platform's) file dialog it keeps the start
// directories and the four most recent files in the registry
// ("main/globalsettings/IO/loadingdir", ".../savingdir", ".../lastimage0".."3"),
// completes a missing extension from the type list, tests readability or
// writability with Retry and Cancel, asks before an existing file is
// overwritten or appended to, and refuses names with characters outside ASCII.
// Every dialog and message box runs through CDialogHook.
class CFileDialog {
public:
    enum EnSaveMode { SAVE_OVERWRITE = 0, SAVE_APPEND = 1 };

    // What a file chooser is asked for. The default chooser shows a non-native
    // QFileDialog with these settings; tests may put another one in place.
    struct StRequest {
        enum EnKind { OPEN_ONE, OPEN_MANY, SAVE };
        EnKind kind = OPEN_ONE;
        QString caption;     // "Choose a file...", "Select one or more files...", "Specify a filename..."
        QString objectName;  // "opendialog" or "savedialog"
        QString start;       // start directory, or for saving the proposed path
        QString filter;      // type list in Qt's filter syntax
        QWidget* parent = nullptr;
    };
    // Answers the chosen paths; an empty list means the user cancelled.
    using Chooser = std::function<QStringList(const StRequest&)>;
    static void SetChooser(Chooser chooser);
    static void ClearChooser();
    // The chooser in use when none is set: runs a QFileDialog through CDialogHook.
    static QStringList DefaultChooser(const StRequest& request);

    // Marker for the start directory of the open operations: only this very
    // object (compared by address) selects the remembered directory.
    static const std::string UseWorkingDir;

    explicit CFileDialog(QWidget* parent = nullptr);
    // Runs GetOpenFileName(typeList, UseWorkingDir) at once.
    CFileDialog(const std::string& typeList, QWidget* parent);
    // Runs GetSaveFileName(proposedName, typeList, mode) at once.
    CFileDialog(const std::string& proposedName, const std::string& typeList, EnSaveMode mode, QWidget* parent);
    CFileDialog(const CFileDialog&) = default;
    CFileDialog& operator=(const CFileDialog&) = default;
    ~CFileDialog() = default;

    bool GetOpenFileName(const std::string& typeList, const std::string& startDir);
    std::uint16_t GetOpenFileNames(const std::string& typeList, const std::string& startDir);
    bool GetSaveFileName(const std::string& proposedName, const std::string& typeList, EnSaveMode mode);

    bool WasFileSelected() const { return bFileSelected; }
    // Whether the chosen name of the last save question was an existing file
    // that the user agreed to overwrite (or append to): answered Yes to the
    // "Overwrite" ("Append") question.
    bool WasOverwriteConfirmed() const { return bOverwriteConfirmed; }
    std::string FilePath() const;
    std::vector<std::string> FilePaths() const;
    QStringList FilePathsAsQStringList() const { return filePaths; }
    // A new vector of string values under the keys 0..n-1; the caller owns it.
    CValueVector* FilePathsAsValueVector() const;
    std::string FileExtension(bool upperCase) const;

    static bool IsFileReadable(const QString& path, QWidget* parent, bool quiet);
    static bool IsFileWritable(const QString& path, QWidget* parent, bool quiet);
    static bool IsFilenameAscii(const QString& name, QWidget* parent, bool quiet);

    // The extension that the name lacks by the type list ("" when none); throws
    // CException "Malformed type list" when one has to be chosen from a type
    // list whose first pattern is not "*.ext".
    static std::string GetMissingExtension(const std::string& name, const std::string& typeList);
    static void ValidateFileExtension(std::string& name, const std::string& typeList);

    // Forgets that the remembered saving directory was cleared in this
    // process (tests that play a new start of the program).
    static void ResetFirstUseForTest() { bSavePathSet = false; }

private:
    static QString GetCurrentOpenDir();
    static void ClearSavingDirOnce();
    static void StoreString(const char* key, const std::string& text);
    static std::string ReadString(const char* key, bool* present = nullptr);
    static void AddRecentImage(const QString& path);
    static std::string ExtensionOf(const QString& path);
    QStringList Choose(StRequest::EnKind kind, const QString& caption, const QString& objectName,
                       const QString& start, const std::string& typeList) const;

    bool bFileSelected = false;
    bool bOverwriteConfirmed = false;
    QStringList filePaths;
    std::string fileExtension;
    QWidget* parentWidget = nullptr;

    static bool bSavePathSet;
};

} // namespace TELV
