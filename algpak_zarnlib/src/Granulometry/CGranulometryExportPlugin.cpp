/*
 * Saves the granulometry map found in the focused image's attributes as a CSV file. OnParameters
 * borrows the image, its result map and the label; Run asks for a path and passes all of them to
 * WriteGranulometryCsv, which fills a temporary file and commits it at the end. The two borrowed
 * pointers are either both set or both null, and they hold only while the image lives and its
 * result entry stays in place.
 */
#include "algpak_zarnlib/Granulometry/CGranulometryExportPlugin.h"

#include <fstream>
#include <iostream>

#include <QtGui/QCursor>
#include <QtWidgets/QApplication>

#include "ZarnIo/CCsvHeader.h"
#include "ZarnIo/CCsvOStreamColumnTable.h"
#include "algpak_zarnlib/Frame/ZarnCatalogue.h"
#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/FileIo/CAtomicFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"

namespace zarn {

using namespace TELV;

namespace {

const char* const c_szFunction = "CGranulometryPlugin";

// The wait cursor while the file is written, taken off on every way out.
class CWaitCursor {
public:
    // Qt stacks override cursors, so each set needs exactly one restore. The flag remembers
    // whether this object set one; without an application object it does neither.
    CWaitCursor() : m_bSet(QApplication::instance() != nullptr) {
        if (m_bSet) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~CWaitCursor() {
        if (m_bSet) QApplication::restoreOverrideCursor();
    }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    bool m_bSet;
};

// Null when the entry is missing or is no map. AcceptsImage tests only that the entry exists, so
// an accepted image can still end without a result, and Run then does nothing.
const CValueMap* ResultOf(const CImage& image) {
    const CValue* entry = CZarnToolPlugin::FindEntry(image.Attributes(), GranulometryFeatureKey().c_str());
    return entry != nullptr && entry->GenericType() == CValue::VALTYPE_MAP ? entry->Map() : nullptr;
}

}  // namespace

// "scan.raw.tif" gives "scan.raw_granulometry.csv" and an empty label "_granulometry.csv". The
// ending is compared with its case, so "a.CSV" becomes "a_granulometry.csv".
std::string ProposedGranulometryFileName(const std::string& label) {
    const std::string ending = ".csv";
    // The size test comes first because the subtraction would wrap round for a shorter label.
    if (label.size() >= ending.size() && label.compare(label.size() - ending.size(), ending.size(), ending) == 0)
        return label;
    const std::size_t dot = label.rfind('.');
    return (dot == std::string::npos ? label : label.substr(0, dot)) + "_granulometry.csv";
}

void WriteGranulometryCsv(const std::string& path, const CImage& image, const CValueMap& result,
                          const std::string& label) {
    CAtomicFile file(path.c_str(), 0666, CAtomicFile::c_deferOpenFailure);
    {
        std::ofstream out;
        // Mode in|out neither creates nor truncates, so it opens just the temporary file that
        // already exists. If that file is not ready, the stream stays closed and both failures end
        // in the one exception below.
        if (file.Ready()) out.open(file.TempPath(), std::ios::in | std::ios::out | std::ios::binary);
        if (!out.is_open()) throw CException(c_szFunction, "Can't open file for writing.", nullptr);
        CValueMap parameters;
        parameters.SetEntry(CValue_Key("filename"), new CValueString(label.c_str()));
        // Anything but a bool that is true, a missing entry included, is written as "background".
        const CValue* onForeground = result.Entry(CValue_Key("on foreground"));
        const bool foreground = onForeground != nullptr && onForeground->GenericType() == CValue::VALTYPE_BOOL &&
                                onForeground->Bool();
        parameters.SetEntry(CValue_Key("on foreground"), new CValueString(foreground ? "foreground" : "background"));
        {
            CCsvHeader header(out, ';', '"');
            header.AddVersionInformation();
            header.AddImageAttributes(image);
            header.AddMap("parameters", parameters);
            header.Finish();
        }
        CCsvOStreamColumnTable table(out, ';', '"');
        CCsvOStreamColumnTable::BindValueMap rows;
        const CValue* data = result.Entry(CValue_Key("data"));
        rows.m_pValueMap = data != nullptr && data->GenericType() == CValue::VALTYPE_MAP ? data->Map() : nullptr;
        rows.m_sKeyColumnTitle = "diameter";
        rows.m_sValueColumnTitle = "count";
        // The keys are texts; compared as such, "1.000000e+001" would come before "2.000000e+000".
        rows.m_bNumericKeys = true;
        rows.m_bSortByKey = true;
        table << rows;
        table << std::endl;
        // Brings buffered output to the file now, so that a failed write shows in the stream's
        // state and throws before Commit.
        out.flush();
        if (!out) throw CException(c_szFunction, "Can't open file for writing.", nullptr);
    }
    // Stands outside the block so that the stream is closed before the file takes its final name.
    file.Commit();
}

CGranulometryExportPlugin::CGranulometryExportPlugin() : CZarnToolPlugin(c_szFunction) {}
CGranulometryExportPlugin::~CGranulometryExportPlugin() = default;

bool CGranulometryExportPlugin::AcceptsImage(const CImage& image) {
    return FindEntry(image.Attributes(), GranulometryFeatureKey().c_str()) != nullptr;
}

void CGranulometryExportPlugin::OnParameters(const CValueMap& data) {
    if (!data.HasEntry(CValue_Key("input"))) return;
    // Cleared before the lookups, so an early return cannot leave the pointers of the previous
    // image behind.
    m_label.clear();
    m_pResult = nullptr;
    m_pImage = nullptr;
    const CValueMap* document = FocusedDocumentIn(data);
    const CValue* label = document->Entry(CValue_Key("label"));
    if (label != nullptr && label->GenericType() == CValue::VALTYPE_STRING) m_label = label->String().Str();
    const CValue* content = document->Entry(CValue_Key("content"));
    const CImage* image = content != nullptr ? UnwrapPointer<CImage>(content) : nullptr;
    if (image == nullptr) return;
    if (const CValueMap* result = ResultOf(*image)) {
        m_pImage = image;
        m_pResult = result;
    }
}

void CGranulometryExportPlugin::Run(CValueMap&) {
    if (m_pResult == nullptr || m_pImage == nullptr) return;
    QWidget* main = CMainWidget::Get();
    try {
        CFileDialog files(main);
        if (!files.GetSaveFileName(ProposedGranulometryFileName(m_label), "Comma Separated Values (*.csv)",
                                   CFileDialog::SAVE_OVERWRITE))
            return;
        // Set once the dialog is closed. If writing throws, leaving the try block restores the
        // cursor before the error box opens.
        CWaitCursor wait;
        WriteGranulometryCsv(files.FilePath(), *m_pImage, *m_pResult, m_label);
    } catch (const CException& e) {
        std::cerr << e.formattedWhat() << std::endl;
        CDialogHook::Message(nullptr, QMessageBox::Critical, QStringLiteral("Save Error"),
                             QStringLiteral("Could not save csv file."), QMessageBox::Ok, QMessageBox::Ok);
    }
}

}  // namespace zarn
