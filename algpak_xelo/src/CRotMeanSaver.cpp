/*
 * Writes a rotation mean already stored in the focused image's attributes to a CSV file.
 * AcceptsParameters lets the tool run only where the record for the chosen function exists,
 * OnParameters remembers the document's label, and Run asks for a file name derived from it before
 * calling WriteFile. WriteFile checks the record, writes two comment lines and then the table. Its
 * failures are exceptions, which Run turns into a message box.
 */
#include "algpak_xelo/CRotMeanSaver.h"

#include <iostream>
#include <locale>
#include <sstream>
#include <string>
#include <typeinfo>

#include <QtWidgets/QMessageBox>

#include "algpak_xelo/Savers/COverrideCursorGuard.h"
#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/FileIo/CAtomicOStream.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Io/CsvOstream.h"

namespace Xelo {

using TELV::CImage;
using TELV::CValueMap;

namespace {

constexpr const char* c_sName = "RotationMeanSaver";

// Being noreturn, it lets the callers use a pointer right after their null check.
[[noreturn]] void Fail(const char* message) { throw TELV::CException(c_sName, message, nullptr); }

// The double entry of the record, or a failure with the message.
double DoubleEntry(const CValueMap& record, const char* key, const char* message) {
    // The type must be exactly CValueDouble: a number stored as another value type counts as
    // missing.
    const TELV::CValue* entry = record.Entry(key);
    if (entry == nullptr || entry->Type() != typeid(TELV::CValueDouble)) Fail(message);
    return entry->Double();
}

// A number as "%g" writes it, with '.' whatever the process's locale.
std::string G(double value) {
    // The stream's default precision of six significant digits applies: 0.1234567 becomes 0.123457
    // and 1234567 becomes 1.23457e+06.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The length is compared first because the unsigned subtraction would wrap around for a text
    // shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

CRotMeanSaver::CRotMeanSaver() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES | REPORT_REFUSALS) {}
CRotMeanSaver::~CRotMeanSaver() = default;

void CRotMeanSaver::GetPluginSetup(TELV::CValueMap&) {}

// Replaces what follows the last dot: "scan.tif" and "scan" both give "scan_rotmean.csv", and
// "a.b.tif" gives "a.b_rotmean.csv". A label ending in ".csv" is kept as it is; the test is
// case-sensitive, so "scan.CSV" also becomes "scan_rotmean.csv".
std::string CRotMeanSaver::SuggestedName(const std::string& label) {
    if (EndsWith(label, ".csv")) return label;
    const std::size_t dot = label.rfind('.');
    return (dot == std::string::npos ? label : label.substr(0, dot)) + "_rotmean.csv";
}

bool CRotMeanSaver::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const int dim = image->Size().Dim();
    if (dim != 2 && dim != 3) return false;
    if (m_function().empty()) return false;
    const CValueMap& attributes = image->Attributes();
    const std::string tag = TELV::CZarnHeaderTools::c_sTagRotMean.c_str();
    // The records lie one level below the common tag, one per function, hence the path of tag,
    // slash and function name.
    return attributes.HasEntry(tag.c_str()) && attributes.HasEntry((tag + "/" + m_function()).c_str());
}

void CRotMeanSaver::OnParameters(const TELV::CValueMap& data) {
    // "Function" was taken by the frame (required whenever "parameters" is given).
    if (!data.HasEntry("input")) return;
    const TELV::CValueMap* document = TELV::UnwrapPointer<CValueMap>(data.Entry(c_szFocusedPath, true));
    if (document == nullptr) return;
    const TELV::CValue* label = document->Entry("label");
    m_label = label != nullptr && label->Type() == typeid(TELV::CValueString) ? label->String().Str() : "";
}

void CRotMeanSaver::WriteFile(const std::string& path, const CImage& image, const std::string& function,
                              const std::string& label) {
    // Every entry is fetched and checked before the file is opened, so an incomplete record fails
    // without a file being started.
    CValueMap record;
    if (!TELV::CZarnHeaderTools::GetRotationMean(image, function.c_str(), record)) Fail("no rotation mean data found");
    const double inserted = DoubleEntry(record, "Inserted Value", "no inserted value entry found");
    const double factor = DoubleEntry(record, "Digitization Factor", "no digitization factor entry found");
    const double step = DoubleEntry(record, "Step", "no step entry found");
    const TELV::CValue* values = record.Entry("Values");
    if (values == nullptr || values->Type() != typeid(TELV::CValueVector))
        Fail("no rotation mean vector entry found");

    // The guard ends with this function, also when an exception leaves it, and so before Run shows
    // its message.
    COverrideCursorGuard wait;
    // The old file stays until the new one is written whole.
    TELV::CAtomicOStream file(path);
    if (!file.is_open()) Fail("Can't open file.");
    {
        // The inner block ends this writer before the table writer below starts on the same file.
        CCsvOStream csv(file, CCsvOStream::s_cValueDelimiter, CCsvOStream::s_cStringDelimiter);
        // The header lines are built whole, however long the label is.
        csv.Stream() << "# Rotation Mean of " << function << " of " << label;
        csv << std::endl;
        csv.Stream() << "# Inserted Value: " << G(inserted) << ", Digitization Factor: " << G(factor);
        csv << std::endl;
    }
    const TELV::CValueVector& rows = *values->Vector();
    // With a step of exactly -1 or no rows the table is left out, and the file consists of the two
    // comment lines.
    if (step != -1.0 && rows.size() > 0) {
        CCsvOStreamAsTable table(file, CCsvOStream::s_cValueDelimiter, CCsvOStream::s_cStringDelimiter,
                                 static_cast<float>(step), false);
        table << rows;
        table << std::endl;
    }
    // The result of Close has to be tested, because a write error may show only when the file is
    // completed.
    if (!file.Close())
        Fail(TELV::CString("Error while writing file '%1'. No space left on device?").Arg(TELV::CString(path)).Str());
}

void CRotMeanSaver::Run(TELV::CValueMap&) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* image = ContentOf(*document);
    if (image == nullptr) Throw("Document contained no image.");
    QWidget* main = TELV::CMainWidget::Get();
    TELV::CFileDialog files(main);
    // Leaving the dialog without a name ends the run silently, with nothing written.
    if (!files.GetSaveFileName(SuggestedName(m_label), "Comma Separated Values (*.csv)",
                               TELV::CFileDialog::SAVE_OVERWRITE))
        return;
    // The exact reason goes to the error stream, while the user sees a general message. Exceptions
    // of other types are not caught here and leave Run.
    try {
        WriteFile(files.FilePath(), *image, m_function(), m_label);
    } catch (const TELV::CException& e) {
        std::cerr << e.formattedWhat() << std::endl;
        TELV::CDialogHook::Message(main, QMessageBox::Critical, QStringLiteral("Save Error"),
                                   QStringLiteral("Could not save csv file."), QMessageBox::Ok, QMessageBox::Ok);
    }
}

}  // namespace Xelo
