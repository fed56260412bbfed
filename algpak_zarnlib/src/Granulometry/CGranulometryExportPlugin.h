// "GranulometryExport": writes the granulometry result of the focused image
// ("Features/Granulometry", see CGranulometryPlugin.h) into a CSV feature
// file chosen in a save dialog:
//
//   # ZARN-CSV <n> lines
//   # Version: ... / # Build: ... / # Date/Time: ...        (version information)
//   # Size: ... (and the image's other attributes)
//   # parameters: "filename"="<label>";"on foreground"="foreground";
//   "diameter";"count"
//   2;4
//   4;5
//   <empty line>
//
// The rows are sorted by the diameter's value. The file is written beside its
// target and renamed over it when complete, so a failed export keeps the old
// file. The proposed name is the label without its last ".ext" followed by
// "_granulometry.csv" (a label ending in ".csv" stays as it is). Failures go
// to the standard error stream and a "Save Error" box "Could not save csv
// file."; the dialogs run through korgui's CDialogHook. No document, no view.
#pragma once

#include <string>

#include "algpak_zarnlib/Frame/CZarnToolPlugin.h"

namespace zarn {

// The proposed file name for a document label.
std::string ProposedGranulometryFileName(const std::string& label);
// Writes the file (CExIo of the file layer, or CException "Can't open file
// for writing." with function "CGranulometryPlugin"); an existing file is
// replaced only by a complete new one.
void WriteGranulometryCsv(const std::string& path, const TELV::CImage& image, const TELV::CValueMap& result,
                          const std::string& label);

class CGranulometryExportPlugin : public CZarnToolPlugin {
public:
    CGranulometryExportPlugin();
    ~CGranulometryExportPlugin() override;

    // Whether a result is held for the next GetData.
    bool HoldsResult() const { return m_pResult != nullptr; }

private:
    bool AcceptsImage(const TELV::CImage& image) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& result) override;

    std::string m_label;
    const TELV::CValueMap* m_pResult = nullptr;  // inside the image's attributes, not owned
    const TELV::CImage* m_pImage = nullptr;      // not owned
};

}  // namespace zarn
