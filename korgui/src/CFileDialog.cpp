/*
 * Runs the open and save questions as loops: a chooser answers with paths, the paths are tested,
 * and a refused answer shows the chooser again until one passes or the user cancels. The start
 * folder comes from the registry, from the caller's path or from the home directory, and is worked
 * out before the chooser runs. Result members and the remembered folder and recent files are
 * written after the tests have passed, so a cancelled question leaves the earlier selection in
 * place. The chooser and the flag for the cleared saving folder are shared by the whole process,
 * while the selected paths and their extension belong to one dialog object.
 */
#include "korgui/CFileDialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cctype>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

#include "korgui/CDialogHook.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace {

const char* const c_szLoadingDir = "main/globalsettings/IO/loadingdir";
const char* const c_szSavingDir = "main/globalsettings/IO/savingdir";
// Index 0 holds the newest path and index 3 the oldest.
const char* const c_aszLastImage[4] = {"main/globalsettings/IO/lastimage0", "main/globalsettings/IO/lastimage1",
                                       "main/globalsettings/IO/lastimage2", "main/globalsettings/IO/lastimage3"};
// Tested in this order: a double extension wins over its last part.
const char* const c_aszDoubleExtensions[] = {".pexa.gz", ".svif.gz", ".rek.gz", ".stl.gz"};

// The registry, or the registry's own error while the core is not started
// (instead of a null dereference).
CRegistry& Registry() {
    if (!CRegistry::Exists())
        throw CExBadParam("CFileDialog", "Subsection 'System' of the registry is not available!", nullptr);
    return CRegistry::Obj();
}

// The function-local static is built on first use, so a chooser can be set even while other static
// objects are still being initialised. There is one for the process, not one per dialog.
CFileDialog::Chooser& CurrentChooser() {
    static CFileDialog::Chooser chooser;
    return chooser;
}

std::string ToLower(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF, and bytes of non-ASCII names can be negative in a plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string ToUpper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A message box with explicit default and escape buttons, run through the hook.
QMessageBox::StandardButton Ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                QMessageBox::StandardButton escapeButton) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    if (escapeButton != QMessageBox::NoButton) box.setEscapeButton(escapeButton);
    const int result = CDialogHook::Exec(box);
    // A clicked button decides first. Without a click, the result code counts if it names a button
    // that this box really has, which covers a run that ended with a code alone.
    if (QAbstractButton* clicked = box.clickedButton()) return box.standardButton(clicked);
    const auto answer = static_cast<QMessageBox::StandardButton>(result);
    if (answer != QMessageBox::NoButton && box.button(answer)) return answer;
    // Closed without a button: the escape button's answer.
    return escapeButton;
}

// The Retry/Cancel loop of the readability and writability tests.
bool RetryLoop(const std::function<bool()>& test, QWidget* parent, bool quiet, const QString& title,
               const QString& text) {
    // The test runs before the first box and again after each Retry, so a file that is fine from
    // the start shows no box. In quiet mode one failed test is the answer.
    while (!test()) {
        if (quiet) return false;
        const auto answer = Ask(parent, QMessageBox::Warning, title, text, QMessageBox::Cancel | QMessageBox::Retry,
                                QMessageBox::Retry, QMessageBox::Cancel);
        if (answer != QMessageBox::Retry) return false;
    }
    return true;
}

} // namespace

const std::string CFileDialog::UseWorkingDir;
bool CFileDialog::bSavePathSet = false;

void CFileDialog::SetChooser(Chooser chooser) { CurrentChooser() = std::move(chooser); }
// Assigning nullptr leaves an empty std::function, which Choose takes as the sign to use
// DefaultChooser.
void CFileDialog::ClearChooser() { CurrentChooser() = nullptr; }

QStringList CFileDialog::DefaultChooser(const StRequest& request) {
    QFileDialog dlg(request.parent, request.caption);
    dlg.setObjectName(request.objectName);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setNameFilter(request.filter);
    switch (request.kind) {
        case StRequest::OPEN_ONE:
            dlg.setFileMode(QFileDialog::ExistingFile);
            dlg.setDirectory(request.start);
            break;
        case StRequest::OPEN_MANY:
            dlg.setFileMode(QFileDialog::ExistingFiles);
            dlg.setDirectory(request.start);
            break;
        case StRequest::SAVE: {
            dlg.setFileMode(QFileDialog::AnyFile);
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            // The overwrite question is ours (with the append wording).
            dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
            // For saving, the start is the path of a proposed file, so it is split:
            // "/data/Untitled.png" opens the folder "/data" with "Untitled.png" filled in as the
            // name.
            const QFileInfo start(request.start);
            dlg.setDirectory(start.absolutePath());
            dlg.selectFile(start.fileName());
            break;
        }
    }
    if (CDialogHook::Exec(dlg) != QDialog::Accepted) return {};
    return dlg.selectedFiles();
}

CFileDialog::CFileDialog(QWidget* parent) : parentWidget(parent) {}

CFileDialog::CFileDialog(const std::string& typeList, QWidget* parent) : parentWidget(parent) {
    // bFileSelected is set by the constructors that ask at once, since a constructor cannot return
    // the answer. Callers of the Get methods go by the return value instead.
    bFileSelected = GetOpenFileName(typeList, UseWorkingDir);
}

CFileDialog::CFileDialog(const std::string& proposedName, const std::string& typeList, EnSaveMode mode,
                         QWidget* parent)
    : parentWidget(parent) {
    bFileSelected = GetSaveFileName(proposedName, typeList, mode);
}

QStringList CFileDialog::Choose(StRequest::EnKind kind, const QString& caption, const QString& objectName,
                                const QString& start, const std::string& typeList) const {
    StRequest request;
    request.kind = kind;
    request.caption = caption;
    request.objectName = objectName;
    request.start = start;
    request.filter = QString::fromStdString(typeList);
    request.parent = parentWidget;
    // Works on a copy, so that a chooser that sets or clears the shared one while it runs does not
    // destroy the function being executed.
    Chooser chooser = CurrentChooser();
    QStringList chosen = chooser ? chooser(request) : DefaultChooser(request);
    // Empty paths are dropped, so an answer made up of nothing else counts as cancelled and
    // callers may use first() once the list is not empty.
    chosen.removeAll(QString());
    return chosen;
}

// Gives an empty string both for an entry that is absent and for one that is not a string. The
// present flag tells these apart from a string entry that is itself empty.
std::string CFileDialog::ReadString(const char* key, bool* present) {
    const CValue* value = static_cast<const CRegistry&>(Registry()).Entry(CValue_Key(key), false);
    const bool isString = value && value->GenericType() == CValue::VALTYPE_STRING;
    if (present) *present = isString;
    return isString ? std::string(value->String().c_str()) : std::string();
}

void CFileDialog::StoreString(const char* key, const std::string& text) {
    Registry().SetEntry(CValue_Key(key), new CValueString(text.c_str(), text.size()));
}

void CFileDialog::ClearSavingDirOnce() {
    if (bSavePathSet) return;
    CRegistry& registry = Registry();
    if (registry.HasEntry(CValue_Key(c_szSavingDir))) registry.RemoveEntry(CValue_Key(c_szSavingDir));
    // Set last: if the registry is not available, the call above throws and the next question
    // tries the clearing again. Once set, a folder stored by a later save in this process is kept.
    bSavePathSet = true;
}

QString CFileDialog::GetCurrentOpenDir() {
    ClearSavingDirOnce();
    // The order is the preference: the loading folder first, then the saving folder. A folder that
    // no longer exists is passed over, and the home directory is the last resort.
    for (const char* key : {c_szLoadingDir, c_szSavingDir}) {
        bool present = false;
        const std::string dir = ReadString(key, &present);
        if (present && !dir.empty() && QFileInfo::exists(QString::fromStdString(dir)))
            return QString::fromStdString(dir);
    }
    return QDir::homePath();
}

void CFileDialog::AddRecentImage(const QString& path) {
    // Shifts from the oldest slot down, because each slot must be read before it is overwritten.
    // With a, b, c, d stored and e added, the slots become e, a, b, c; counting upwards would
    // spread a over all the later slots. Paths are not compared, so opening the same file twice
    // fills two slots.
    for (int i = 3; i > 0; --i) StoreString(c_aszLastImage[i], ReadString(c_aszLastImage[i - 1]));
    StoreString(c_aszLastImage[0], path.toStdString());
}

// Returns the extension in lower case and without its dot, keeping the part before "gz":
// "/data/a.PNG" gives "png" and "/data/a.rek.gz" gives "rek.gz".
std::string CFileDialog::ExtensionOf(const QString& path) {
    const std::string lower = ToLower(path.toStdString());
    const std::size_t dot = lower.rfind('.');
    if (dot == std::string::npos) return lower;
    const std::string last = lower.substr(dot + 1);
    if (last != "gz") return last;
    // With the dot at position 0, dot - 1 would wrap round to npos, and rfind would search from
    // the end and find the same dot again.
    const std::size_t before = dot == 0 ? std::string::npos : lower.rfind('.', dot - 1);
    return before == std::string::npos ? lower : lower.substr(before + 1);
}

bool CFileDialog::GetOpenFileName(const std::string& typeList, const std::string& startDir) {
    // Compares addresses, not contents, so a copy of UseWorkingDir would be taken as an ordinary
    // path.
    const QString start = &startDir == &UseWorkingDir ? GetCurrentOpenDir() : QString::fromStdString(startDir);
    for (;;) {
        const QStringList chosen =
            Choose(StRequest::OPEN_ONE, QStringLiteral("Choose a file..."), QStringLiteral("opendialog"), start, typeList);
        if (chosen.isEmpty()) return false;
        const QString& path = chosen.first();
        // Cancel in the box of a failed test gives up this file, not the question: the chooser
        // opens again at the same start folder.
        if (!IsFileReadable(path, parentWidget, false)) continue;
        if (!IsFilenameAscii(path, parentWidget, false)) continue;
        StoreString(c_szLoadingDir, QFileInfo(path).absolutePath().toStdString());
        AddRecentImage(path);
        fileExtension = ExtensionOf(path);
        filePaths = QStringList{path};
        return true;
    }
}

std::uint16_t CFileDialog::GetOpenFileNames(const std::string& typeList, const std::string& startDir) {
    const QString start = &startDir == &UseWorkingDir ? GetCurrentOpenDir() : QString::fromStdString(startDir);
    for (;;) {
        const QStringList chosen = Choose(StRequest::OPEN_MANY, QStringLiteral("Select one or more files..."),
                                          QStringLiteral("opendialog"), start, typeList);
        if (chosen.isEmpty()) return 0;
        bool again = false;
        // One unsuitable path rejects the whole selection, and the paths after it are not tested.
        // The folder and the extension are later taken from the first path alone, and the recent
        // files stay unchanged.
        for (const QString& path : chosen) {
            if (!IsFileReadable(path, parentWidget, false) || !IsFilenameAscii(path, parentWidget, false)) {
                again = true;
                break;
            }
        }
        if (again) continue;
        StoreString(c_szLoadingDir, QFileInfo(chosen.first()).absolutePath().toStdString());
        fileExtension = ExtensionOf(chosen.first());
        filePaths = chosen;
        // The count is 16 bits wide; a larger selection reports the largest count.
        return static_cast<std::uint16_t>(std::min<qsizetype>(chosen.size(), 0xFFFF));
    }
}

bool CFileDialog::GetSaveFileName(const std::string& proposedName, const std::string& typeList, EnSaveMode mode) {
    std::string name = proposedName.empty() ? std::string("Untitled") : proposedName;
    if (!typeList.empty()) ValidateFileExtension(name, typeList);
    const QString proposed = QString::fromStdString(name);
    const QString word = mode == SAVE_APPEND ? QStringLiteral("Append") : QStringLiteral("Overwrite");
    // Reset before the loop, so that a cancelled question does not report the confirmation of an
    // earlier one.
    bOverwriteConfirmed = false;
    for (;;) {
        QString start;
        const QFileInfo proposedInfo(proposed);
        // An absolute proposal in an existing folder is used as it stands; otherwise the proposal
        // is put into a remembered folder.
        if (proposedInfo.isAbsolute() && QFileInfo(proposedInfo.absolutePath()).isDir()) {
            start = proposed;
        } else {
            ClearSavingDirOnce();
            bool present = false;
            std::string dir = ReadString(c_szSavingDir, &present);
            if (!present) dir = ReadString(c_szLoadingDir, &present);
            QString folder = present ? QString::fromStdString(dir) : QDir::homePath();
            // The remembered folder may have been removed since it was stored, so it is checked
            // before use.
            if (!QFileInfo(folder).isDir()) folder = QDir::homePath();
            start = folder + QLatin1Char('/') + proposed;
        }
        const QStringList chosenList = Choose(StRequest::SAVE, QStringLiteral("Specify a filename..."),
                                              QStringLiteral("savedialog"), start, typeList);
        if (chosenList.isEmpty()) return false;
        QString chosen = chosenList.first();
        if (!typeList.empty()) {
            // Comes before the existence test, so that the overwrite question is about the final
            // name. With "Images (*.png *.bmp)", the answer "scan" lacks ".png", and Yes goes on
            // with "scan.png". No shows the chooser again, Cancel ends the question.
            const std::string missing = GetMissingExtension(chosen.toStdString(), typeList);
            if (!missing.empty()) {
                const auto answer = Ask(parentWidget, QMessageBox::Question, QStringLiteral("Wrong filetype specified."),
                                        QStringLiteral("Append extension '%1'?").arg(QString::fromStdString(missing)),
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
                                        QMessageBox::Cancel);
                if (answer == QMessageBox::Cancel) return false;
                if (answer != QMessageBox::Yes) continue;
                chosen += QString::fromStdString(missing);
            }
        }
        bool reopen = false;
        bool confirmed = false;
        if (QFileInfo::exists(chosen)) {
            const auto answer = Ask(parentWidget, QMessageBox::Question, QStringLiteral("%1 File").arg(word),
                                    QStringLiteral("%1\n'%2'?").arg(word, chosen),
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
                                    QMessageBox::Cancel);
            if (answer == QMessageBox::Cancel) return false;
            if (answer != QMessageBox::Yes) reopen = true;
            confirmed = answer == QMessageBox::Yes;
        }
        if (!IsFileWritable(chosen, parentWidget, false)) reopen = true;
        else if (!IsFilenameAscii(chosen, parentWidget, false)) reopen = true;
        if (reopen) continue;
        // Taken over from the local flag only here, so a Yes for a file that then fails a test
        // does not count as a confirmation.
        bOverwriteConfirmed = confirmed;
        StoreString(c_szSavingDir, QFileInfo(chosen).absolutePath().toStdString());
        AddRecentImage(chosen);
        fileExtension = ExtensionOf(chosen);
        filePaths = QStringList{chosen};
        return true;
    }
}

std::string CFileDialog::FilePath() const { return filePaths.isEmpty() ? std::string() : filePaths.first().toStdString(); }

std::vector<std::string> CFileDialog::FilePaths() const {
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(filePaths.size()));
    for (const QString& path : filePaths) paths.push_back(path.toStdString());
    return paths;
}

CValueVector* CFileDialog::FilePathsAsValueVector() const {
    auto* vector = new CValueVector();
    unsigned int index = 0;
    for (const QString& path : filePaths) {
        const std::string text = path.toStdString();
        vector->SetEntry(CValue_Key(index++), new CValueString(text.c_str(), text.size()));
    }
    return vector;
}

std::string CFileDialog::FileExtension(bool upperCase) const {
    return upperCase ? ToUpper(fileExtension) : ToLower(fileExtension);
}

bool CFileDialog::IsFileReadable(const QString& path, QWidget* parent, bool quiet) {
    return RetryLoop([&] { return QFileInfo(path).isReadable(); }, parent, quiet,
                     QStringLiteral("Unable to read file"),
                     QStringLiteral("Cannot read file. Please check permissions:\n%1").arg(path));
}

// Has its own loop instead of RetryLoop because the text of the box depends on the error of the
// latest attempt, which may differ after each Retry.
bool CFileDialog::IsFileWritable(const QString& path, QWidget* parent, bool quiet) {
    // The system's reason of the last refusal, named in the box (a disk
    // mounted read-only is not a matter of permissions).
    int error = 0;
    const QByteArray native = QFile::encodeName(path);
    auto test = [&] {
        struct stat st {};
        // An existing file is only asked for its access rights and never opened, so its contents
        // and times stay as they are.
        if (::stat(native.constData(), &st) == 0) {
            if (::access(native.constData(), W_OK) == 0) return true;
            error = errno;
            return false;
        }
        // A name that does not exist yet: create the file, then remove it
        // again (only the file made here).
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = errno;
            return false;
        }
        ::close(fd);
        ::unlink(native.constData());
        return true;
    };
    while (!test()) {
        if (quiet) return false;
        const QString cause = error != 0 ? QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(error))) : QString();
        const auto answer = Ask(parent, QMessageBox::Warning, QStringLiteral("Unable to write file"),
                                QStringLiteral("Cannot write file. Please check permissions:\n%1%2").arg(path, cause),
                                QMessageBox::Cancel | QMessageBox::Retry, QMessageBox::Retry, QMessageBox::Cancel);
        if (answer != QMessageBox::Retry) return false;
    }
    return true;
}

bool CFileDialog::IsFilenameAscii(const QString& name, QWidget* parent, bool quiet) {
    // Checks the whole text it is given, and the callers pass full paths, so a folder with an
    // umlaut is refused as well. Characters outside the 16-bit range are stored as surrogates,
    // which are above 128 too.
    const bool ascii = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 128; });
    if (ascii || quiet) return ascii;
    Ask(parent, QMessageBox::Warning, QStringLiteral("Not an ASCII filename"),
        QStringLiteral("Not an ASCII filename, it contains special (unicode) characters.\nNon-ASCII filenames are not "
                       "supported (yet), please change the name of the file: %1")
            .arg(name),
        QMessageBox::Ok, QMessageBox::Ok, QMessageBox::NoButton);
    return false;
}

std::string CFileDialog::GetMissingExtension(const std::string& name, const std::string& typeList) {
    const std::string lower = ToLower(name);
    std::size_t start = std::string::npos;
    // A double extension counts only where the name ends with it: in
    // "x.pexa.gz.raw" the extension is ".raw".
    for (const char* twin : c_aszDoubleExtensions) {
        const std::size_t length = std::char_traits<char>::length(twin);
        if (lower.size() >= length && lower.compare(lower.size() - length, length, twin) == 0) {
            start = lower.size() - length;
            break;
        }
    }
    if (start == std::string::npos) start = lower.rfind('.');
    // Puts a blank behind each pattern, including the last one in a bracket: "(*.png *.bmp)"
    // becomes "(*.png *.bmp ) ". The search for "*.png " then matches whole patterns, and a name
    // ending in ".pn" is not taken for a PNG. The step of 2 skips the blank and the bracket just
    // written, which would otherwise be found again without end.
    std::string work = typeList + " ";
    for (std::size_t pos = work.find(')'); pos != std::string::npos; pos = work.find(')', pos + 2))
        work.replace(pos, 1, " )");
    // The name was changed to lower case but the list was not, so patterns have to be written in
    // lower case: "A.PNG" matches "*.png". The form of the list is checked only after this, when
    // an extension has to be picked.
    if (start != std::string::npos && work.find("*" + lower.substr(start) + " ") != std::string::npos) return {};
    const std::size_t star = work.find('*');
    if (star == std::string::npos || star + 1 >= work.size() || work[star + 1] != '.')
        throw CException("CFileDialog::GetMissingExtension", "Malformed type list", nullptr);
    const std::size_t blank = work.find(' ', star + 1);
    if (blank == std::string::npos)
        throw CException("CFileDialog::GetMissingExtension", "Malformed type list", nullptr);
    // Takes the first pattern without its star: in "Images (*.png *.bmp)" the star is at 8 and the
    // blank at 13, which gives the 4 characters ".png". A name with a foreign extension gets this
    // one as well, so "a.txt" lacks ".png".
    return work.substr(star + 1, blank - star - 1);
}

void CFileDialog::ValidateFileExtension(std::string& name, const std::string& typeList) {
    // The missing part brings its own dot and is empty for a name that already fits, so appending
    // is enough: "a" becomes "a.png" and "a.bmp" stays.
    name += GetMissingExtension(name, typeList);
}

} // namespace TELV
