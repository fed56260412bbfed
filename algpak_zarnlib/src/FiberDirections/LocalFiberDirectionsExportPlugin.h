// "LocalFiberDirectionsExport": writes the fibre-direction results attached
// to the focused image into a CSV file the user picks: one comment line with
// the analysis parameters, a header line ("ID" first) and one row per result
// (the field, the subfields, the averaged profiles, as "parameters" choose:
// "export_field" (default on), "export_subfields", "export_profiles").
//
// The file is replaced only once its new content is complete; a failure or
// an export without data leaves an existing file as it was.
#pragma once

#include <string>

#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"
#include "korlib2image/Geometry/CSize.h"

namespace TELV {
class CValueMap;
}

namespace zarn {

// What to export.
struct StFiberExportChoice {
    bool field = true;
    bool subfields = false;
    bool profiles = false;
};

// The whole file for the fibre-direction results, or "" when the choice
// collects no result row. Line ends in texts and keys are written as blanks
// (and the cell writer doubles quotes), so that no text breaks the table.
std::string FiberDirectionsCsv(const TELV::CValueMap& features, const StFiberExportChoice& choice,
                               const TELV::CSize& imageSize);

// The proposed file name for a document label ("a.b.c" -> "a.b_fiberdirections.csv").
std::string FiberDirectionsFileName(const std::string& label);

class CLocalFiberDirectionsExportPlugin : public CZarnToolPlugin {
public:
    CLocalFiberDirectionsExportPlugin();
    ~CLocalFiberDirectionsExportPlugin() override;

    StFiberExportChoice Choice() const { return {m_field(), m_subfields(), m_profiles()}; }

private:
    bool AcceptsImage(const TELV::CImage& image) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& result) override;

    std::string m_sLabel;
    const TELV::CValueMap* m_pFeatures = nullptr;
    TELV::TToolParam<bool> m_field{*this, "export_field", true};
    TELV::TToolParam<bool> m_subfields{*this, "export_subfields", false};
    TELV::TToolParam<bool> m_profiles{*this, "export_profiles", false};
    TELV::CSize m_size;
};

}  // namespace zarn
