// The statistics of one image: its 256-class histogram (linear or
// logarithmic counts), minimum, maximum, mean and standard deviation, pixel
// type and class width, and an export of the histogram as a CSV file
// ("Value";"Intensity", one line per class, two for a binary image). The
// tool "statistics" shows it modally over the focused document's image.
//
//   zarn::CDlgStatistics dlg(image, "brain", parent, nullptr);
//   TELV::CDialogHook::Exec(dlg);
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "korgui/CDialogPluginFrame.h"
#include "wigpak_zarnparams/CDlgStatisticsSkel.h"

namespace TELV {
class CImage;
}

namespace zarn {

namespace statistics {
class CHistorizerWholeImage;
}

// The value that labels each class: its centre (binary images: 0 and 1).
std::vector<double> StatisticsClassValues(const statistics::CHistorizerWholeImage& histogram, bool binary);
// Writes the two columns "Value" and "Intensity" separated by ';'.
void WriteHistogramCsv(std::ostream& out, const std::vector<double>& values, const std::vector<std::uint32_t>& counts);

class CDlgStatistics : public CDlgStatisticsSkel {
    Q_OBJECT
public:
    CDlgStatistics(const TELV::CImage& image, std::string name, QWidget* parent, const char* widgetName);
    ~CDlgStatistics() override;

    const std::vector<std::uint32_t>& Counts() const { return m_counts; }
    std::uint64_t LargestCount() const { return m_nLargest; }
    // The export without a file dialog; false when the file cannot be written.
    bool ExportTo(const std::string& path) const;

protected slots:
    void ToggleLogScale(bool on) override;
    void CsvExport() override;

private:
    std::vector<double> ExportValues() const;
    std::vector<std::uint32_t> ExportCounts() const;

    std::string m_sName;
    std::vector<std::uint32_t> m_counts;
    double m_dLeft = 0;
    double m_dRight = 0;
    bool m_bInteger = false;
    bool m_bBinary = false;
    std::uint64_t m_nLargest = 0;
};

// The tool "statistics": shows the dialog over the focused document's image.
// On the dialog frame with sub-type "Statistics" and its own "version" key.
class CStatisticsPlugin : public TELV::CDialogPluginFrame {
public:
    CStatisticsPlugin() : CDialogPluginFrame("Statistics", nullptr) {}
    void GetPluginSetup(TELV::CValueMap& setup) override;
    using TELV::CPluginBase::Init;
    // Init and DeleteData forget the document.
    void Init(const void* data, const TELV::CValueMap& params) override;
    void DeleteData() override;
    void GetData(TELV::CValueMap& data) override;
    bool TestParameters(const TELV::CValueMap& params) override;
    void UpdateParameters(const TELV::CValueMap& params) override;

    TELV::CValueMap* Document() const { return Context().document; }
};

}  // namespace zarn
