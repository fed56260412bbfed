// The tool "RotMeanSaver": writes one rotation mean that the tool "RotMean"
// stored in the focused image's attributes ("RotationMeans/<Function>", the
// kinds "ImageData", "Covariance" and "BartlettSpectrum") into a CSV file
// that the user picks in a save dialog. It creates no document.
//
// The file: two comment lines, then one row "<i * step>;<value>" per element
// of the record's "Values" and an empty line (no rows for a step of -1 or no
// values):
//
//   # Rotation Mean of ImageData of sample.pexa
//   # Inserted Value: 0, Digitization Factor: 1
//   0;12.5
//   0.5;11.25
//
// A failed save is written to the standard error stream and shown in a
// "Save Error" message box; it does not leave GetData.
//
// Parameter: "Function" (the kind to save; it must be given whenever
// "parameters" is).
#pragma once

#include <string>

#include "algpak_xelo/CXeloToolFrame.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"

namespace Xelo {

class CRotMeanSaver : public CXeloToolFrame {
public:
    CRotMeanSaver();
    ~CRotMeanSaver() override;

    // Writes no setup entries.
    void GetPluginSetup(TELV::CValueMap& setup) override;

    // The label of the focused document as UpdateParameters found it.
    const std::string& Label() const { return m_label; }
    const std::string& FunctionName() const { return m_function(); }

    // The file name proposed for a document label: the label itself when it
    // ends with ".csv", else the label cut at its last '.' with
    // "_rotmean.csv" appended ("sample.pexa" -> "sample_rotmean.csv").
    static std::string SuggestedName(const std::string& label);

    // Writes the rotation mean of the kind stored in the image's attributes
    // into the file (replacing its contents); raises TELV::CException
    // ("RotationMeanSaver") for a missing or malformed record, before the
    // file is touched, and for a file that cannot be opened.
    static void WriteFile(const std::string& path, const TELV::CImage& image, const std::string& function,
                          const std::string& label);

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // Required in a "parameters" map; another kind is read as its text.
    TELV::TToolParam<std::string> m_function{*this, "Function", "", {.required = true, .converts = true}};
    std::string m_label;
};

}  // namespace Xelo
