// The tool "Image2CsvSaver": writes the focused image into a CSV file that
// the user picks, after a small options dialog ("Image To Csv File"): the
// values of its "Image" attribute map on one line, its pixel values (x
// fastest, then y, then z) on one line, or both; pixels of value zero only
// when background voxels are included. A file that cannot be opened or
// written fails the run ("Can't open file '...'.", "Error while writing file
// '...'. No space left on device?").
#pragma once

#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

// What goes into an image's CSV file.
struct StImageCsvOptions {
    bool imageData = true;
    bool imageAttributes = true;
    bool backgroundVoxels = true;
};

// Writes the image's CSV file (replacing any content); a file that cannot be
// opened or written throws TELV::CException(function, ...), a pixel type
// the writer does not serve Xelo::CException.
void WriteImageCsv(const std::string& path, const TELV::CImage& image, const StImageCsvOptions& options,
                   const char* function);

// The file name proposed for a label: the label, with ".csv" appended unless
// it ends with "csv".
std::string ImageCsvSuggestedName(const std::string& label);

class CImageToCsvPlugin : public CXeloToolFrame {
public:
    CImageToCsvPlugin();
    ~CImageToCsvPlugin() override;

    using TELV::CPluginBase::Init;
    void Init(const void* data, const TELV::CValueMap& params) override;
    void DeleteData() override;

    const StImageCsvOptions& Options() const { return m_options; }

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;
    void OnFailure(const char* operation) override;

private:
    TELV::CValueMap* m_pDocument = nullptr;
    StImageCsvOptions m_options{false, true, false};
};

}  // namespace Xelo
