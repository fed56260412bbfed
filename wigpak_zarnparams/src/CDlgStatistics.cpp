/*
 * Computes the 256-class histogram of an image once, shows it with its figures and exports it as
 * CSV. The dialog's constructor does all the calculation and keeps its own copy of the counts,
 * whose address it hands to the histogram widget. The logarithmic switch and the export later work
 * from what was kept then and from the class values set in the widget, without going back to the
 * image. The plug-in at the end takes the image from its context's document and runs the dialog
 * modally.
 */
#include "wigpak_zarnparams/CDlgStatistics.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSizePolicy>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/FileIo/CAtomicOStream.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "sectionkit/CHistogramWidget.h"
#include "wigpak_zarnparams/DialogCommon.h"
#include "wigpak_zarnparams/HistogramBuilders.h"
#include "wigpak_zarnparams/SliceDialogSupport.h"
#include "Xelo/Io/CsvOstream.h"

using namespace TELV;

namespace zarn {

// The centre of class i is left + (i + 0.5) * width: with a left edge of 0 and a class width of
// 256, class 0 is labelled 128 and class 255 is labelled 65408.
std::vector<double> StatisticsClassValues(const statistics::CHistorizerWholeImage& histogram, bool binary) {
    if (binary) return {0.0, 1.0};
    // Integer types start at 0; 32-bit and float images at their minimum.
    const bool integer = histogram.m_sType == "GRAY 8bit integer" || histogram.m_sType == "GRAY 16bit integer";
    // The integer types are recognised by their text, so the two strings above must match m_sType
    // exactly; another spelling would start the classes at the image minimum.
    const double left = integer ? 0.0 : histogram.m_dMin;
    std::vector<double> values(256);
    for (int i = 0; i < 256; ++i) values[i] = left + (i + 0.5) * histogram.m_dClassWidth;
    return values;
}

// Entry i of both vectors makes up one line, so callers must pass vectors of the same length.
void WriteHistogramCsv(std::ostream& out, const std::vector<double>& values, const std::vector<std::uint32_t>& counts) {
    Xelo::CCsvOStreamColumnTable table(out, ';', '"');
    Xelo::CCsvOStreamColumnTable::CCsvBindColumns columns;
    columns.AddColumn(values, "Value");
    columns.AddColumn(counts, "Intensity");
    table << columns;
}

namespace {
// The digits are significant digits, not decimals: with 2, a count of 12345 reads 1.2e+04.
QString Number(double v, int digits) { return QString::number(v, 'g', digits); }
}  // namespace

CDlgStatistics::CDlgStatistics(const CImage& image, std::string name, QWidget* parent, const char* widgetName)
    : CDlgStatisticsSkel(parent, widgetName, false), m_sName(std::move(name)), m_counts(256, 0u) {
    CWaitCursor cursor;
    const statistics::CHistorizerWholeImage histogram(image);
    const IImage::CType& type = image.Type();
    m_bBinary = type == IMAGE_BINARY_FG;
    m_bInteger = m_bBinary || type == IMAGE_GREY_8 || type == IMAGE_GREY_16;
    if (m_bBinary) {
        m_dLeft = 0, m_dRight = 1;
    } else if (type == IMAGE_GREY_8) {
        m_dLeft = 0, m_dRight = 255;
    } else if (type == IMAGE_GREY_16) {
        m_dLeft = 0, m_dRight = 65535;
    } else {
        m_dLeft = histogram.m_dMin, m_dRight = histogram.m_dMax;
    }
    // Comes before the bound labels, which read these values back through getBinValue.
    wdgtHist->SetBinValues(StatisticsClassValues(histogram, m_bBinary));
    m_nLargest = *std::max_element(histogram.m_counts.begin(), histogram.m_counts.end());

    // The bounds are class centres rounded up: with a left edge of 0 and a class width of 1, the
    // centres 0.5 and 255.5 show as 1 and 256. A binary image has values only at 0 and 1, hence
    // the other index for the right bound.
    lblLeftBound->setText(Number(std::ceil(wdgtHist->getBinValue(0)), 6));
    lblRightBound->setText(Number(std::ceil(wdgtHist->getBinValue(m_bBinary ? 1 : 255)), 6));
    lblMinCount->setText(QStringLiteral("0"));
    lblMaxCount->setText(Number(double(m_nLargest), 2));
    lblMinValue->setText(Number(histogram.m_dMin, 6));
    lblMaxValue->setText(Number(histogram.m_dMax, 6));
    lblMeanValue->setText(Number(histogram.m_dMean, 6));
    lblStdDevValue->setText(Number(histogram.m_dStdDev, 6));
    // A float image's figures are over its finite values; say how many were not.
    const bool floating = type == IMAGE_GREY_F;
    lblNotFinite->setVisible(floating);
    lblNotFiniteValue->setVisible(floating);
    lblNotFiniteValue->setText(QString::number(histogram.m_nLeftOut));
    lblInfo->setText(ToQString(histogram.m_sInterval));
    lblImageType->setText(ToQString(histogram.m_sType));

    wdgtHist->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    wdgtHist->SlotSetLowBounds(0);
    wdgtHist->SlotSetHighBounds(255);
    // The widget gets the address of the member, because the local histogram ends with this
    // constructor.
    m_counts = histogram.m_counts;
    wdgtHist->SetHistogram(&m_counts);
}

// The widget is a child that Qt deletes in the base destructor, after m_counts is gone, so it has
// to let go of the counts first.
CDlgStatistics::~CDlgStatistics() { wdgtHist->SetHistogram(nullptr); }

// The label follows the scale the widget reports, not the argument, so the two agree even if the
// widget stays linear. The logarithm is the natural one: a largest count of 1000 shows as 6.9.
void CDlgStatistics::ToggleLogScale(bool on) {
    wdgtHist->SetLogarithmic(on);
    const double shown = wdgtHist->IsLogarithmic() ? std::log(double(m_nLargest)) : double(m_nLargest);
    lblMaxCount->setText(Number(shown, 2));
}

// Reads the values back from the widget, so the file carries the same class values as the display.
std::vector<double> CDlgStatistics::ExportValues() const {
    std::vector<double> values;
    const int n = m_bBinary ? 2 : 256;
    for (int i = 0; i < n; ++i) values.push_back(wdgtHist->getBinValue(static_cast<unsigned char>(i)));
    return values;
}

// The two counts of a binary image lie in the first and last class, so the exported value 1 goes
// with m_counts[255], not m_counts[1].
std::vector<std::uint32_t> CDlgStatistics::ExportCounts() const {
    if (m_bBinary) return {m_counts[0], m_counts[255]};
    return m_counts;
}

bool CDlgStatistics::ExportTo(const std::string& path) const {
    CWaitCursor cursor;
    // The old file stays until the new one is written whole.
    CAtomicOStream out(path);
    if (!out.is_open()) return false;
    WriteHistogramCsv(out, ExportValues(), ExportCounts());
    // A failure that shows only on closing makes the export fail too.
    return out.Close();
}

// Returns quietly when no file was chosen. A false from ExportTo and a thrown std::exception both
// end in a warning box, since Qt does not support exceptions that leave a slot for its event loop.
void CDlgStatistics::CsvExport() {
    try {
        CFileDialog files(m_sName + "_histogram.csv", "Comma Separated Values (*.csv)", CFileDialog::SAVE_OVERWRITE,
                          this);
        if (!files.WasFileSelected()) return;
        const std::string path = files.FilePath();
        if (!ExportTo(path))
            CDialogHook::Message(this, QMessageBox::Warning, QStringLiteral("Export"),
                                 QStringLiteral("The histogram could not be written to %1.").arg(ToQString(path)),
                                 QMessageBox::Ok, QMessageBox::Ok);
    } catch (const std::exception& e) {
        CDialogHook::Message(this, QMessageBox::Warning, QStringLiteral("Export"),
                             QStringLiteral("The histogram could not be exported: %1").arg(QString::fromUtf8(e.what())),
                             QMessageBox::Ok, QMessageBox::Ok);
    }
}

// ---------------------------------------------------------------------------

void CStatisticsPlugin::GetPluginSetup(CValueMap& setup) {
    try {
        CDialogPluginFrame::GetPluginSetup(setup);
        setup.SetEntry(CValue_Key("version"), new CValueString("version 0.8.0"));
    } catch (...) {
    }
}

void CStatisticsPlugin::Init(const void*, const CValueMap&) { ClearContext(); }

void CStatisticsPlugin::DeleteData() {
    CDialogPluginFrame::DeleteData();
    ClearContext();
}

bool CStatisticsPlugin::TestParameters(const CValueMap& params) { return IsImageAvailable(params); }

// An exception is logged and goes no further, so a failed update does not reach the caller.
void CStatisticsPlugin::UpdateParameters(const CValueMap& params) {
    try {
        CDialogPluginFrame::UpdateParameters(params);
    } catch (...) {
        std::cerr << "exception in " << "CStatisticsPlugin::" << "CStatisticsPlugin::UpdateParameters" << std::endl;
    }
}

// The argument is not used. Without a document, or without an image in its content, the call
// returns and shows nothing.
void CStatisticsPlugin::GetData(CValueMap&) {
    CValueMap* document = Document();
    if (!document) return;
    const CValue* content = document->Entry(CValue_Key("content"), true);
    const CImage* image = UnwrapPointer<CImage>(content);
    if (!image) return;
    // Qt widgets may be made only in the GUI thread, so the check stands before the dialog.
    RequireGuiThread("CStatisticsPlugin::GetData");
    std::string label;
    if (const CValue* l = document->Entry(CValue_Key("label"), false);
        l && l->GenericType() == CValue::VALTYPE_STRING)
        label = l->String().Str();
    // Only the last extension goes: "scan.01.tif" becomes "scan.01", for which the export proposes
    // "scan.01_histogram.csv". A label without a dot stays whole.
    const std::size_t dot = label.rfind('.');
    if (dot != std::string::npos) label.erase(dot);
    CDlgStatistics dialog(*image, label, CMainWidget::Get(), nullptr);
    // Declared after the dialog, so it lasts through Exec and is destroyed before the dialog is.
    const auto shown = ShowDialog(&dialog);
    // The form was built non-modal; modality has to be set before show(), because Qt does not
    // apply a change to a window that is already visible.
    dialog.setModal(true);
    dialog.show();
    CDialogHook::Exec(dialog);
}

}  // namespace zarn
