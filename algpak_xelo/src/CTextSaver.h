// The tool "TextSaver": writes one feature result of the focused image (a
// map under the image's "Features" attributes, chosen by the declared
// parameter "Type" of the settings given to Init) into a CSV file that the user picks, ended by a comment line "# "
// with the values of the image's "Image" attributes. Field features are first
// merged with the subfield features and the averaged subfield profiles into
// one table (MergeFieldFeatureMaps). A save reports itself on the standard
// output and in the main window's status bar
// ("TextSaverPlugin(ObjectFeatures): Saving '/data/x.csv' ... ok"); a failed
// save also in a "Save Error" message box.
#pragma once

#include <memory>
#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

// The status line of one file operation: "<name>: Saving '<path>' ... ",
// shown in the main window's status bar at once and completed with "ok" or
// "failed" (by the success flag) when it ends, then also written to the
// standard output.
class CFileOperationStatus {
public:
    CFileOperationStatus(bool saving, const char* name, const char* path);
    ~CFileOperationStatus();
    CFileOperationStatus(const CFileOperationStatus&) = delete;
    CFileOperationStatus& operator=(const CFileOperationStatus&) = delete;

    void SetSuccess(bool success = true) { m_bSuccess = success; }
    const std::string& Text() const { return m_sText; }

private:
    bool m_bSuccess = false;
    std::string m_sText;
};

class CTextSaver : public CXeloToolFrame {
public:
    // The feature kinds, in the order in which "Type" is compared.
    enum EnKind {
        FieldFeatures,
        ObjectFeatures,
        OpenFoamFeatures,
        GeometricTortuosity,
        AreaFractionProfile,
        GrayvalueProfile,
        ProfileMin,
        ProfileMax,
        ProfileMean,
        ProfileSDev,
        ProfileSum,
        ProfileCount,
        ImageAttributes,
    };

    CTextSaver();
    ~CTextSaver() override;

    // Writes no setup entries.
    void GetPluginSetup(TELV::CValueMap& setup) override;
    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;

    EnKind Kind() const { return m_eKind; }
    const std::string& KindName() const { return m_sKindName; }
    // "TextSaverPlugin(<kind name>)".
    std::string ReportingName() const;
    // The file name proposed for the label and the kind.
    std::string SuggestedName(const std::string& label) const;
    const TELV::CValueMap* Features() const { return m_pFeatures; }

    // The merged table of field, subfield and averaged profile rows (each
    // may be null); the caller owns it.
    static TELV::CValueMap* MergeFieldFeatureMaps(const TELV::CValueMap* field, const TELV::CValueMap* subfields,
                                                  const TELV::CValueMap* profiles);
    // Writes the table of the kind and the closing attribute line into the
    // file (replacing any content); throws std::runtime_error with the
    // failure text for a file that cannot be opened or written, and passes the
    // writers' own failures on.
    void WriteFile(const std::string& path) const;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // The kind of table, declared: read from the settings Init is given (under
    // "parameters"), never from a run's parameters.
    TELV::TToolParam<std::string> m_type{
        *this, "Type", "", {.inHistory = false, .caption = "Table", .when = [this] { return m_bTakingSettings; }}};
    bool m_bTakingSettings = false;
    std::string m_sLabel;
    TELV::CValueMap* m_pDocument = nullptr;
    const TELV::CValueMap* m_pFeatures = nullptr;
    std::unique_ptr<TELV::CValueMap> m_pMerged;
    const TELV::CValueMap* m_pImageAttributes = nullptr;
    EnKind m_eKind = ImageAttributes;
    std::string m_sKindName;
};

}  // namespace Xelo
