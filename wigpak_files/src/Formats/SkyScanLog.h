// The reconstruction log of a SkyScan micro-tomograph: an INI-like text
// ("[Section]", "Key=Value") that names the slice images of a
// reconstruction and their pixel size.
//
//   [Reconstruction]
//   Pixel Size (um)=5.000
//   Result File Type=bmp
//   First Section=0
//   Last Section=2
//   Section to Section Step=1
//   Sections Count=3
//
// Lines holding '/' (dates, paths) are dropped before parsing, and so are
// lines holding '[' anywhere but at their start.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "korlib2core/Value/CValueMap.h"

namespace TELV {

class SkyScanLogFile {
public:
    class Map : public CValueMap {
    public:
        std::string fileName;  // the log, for the messages
        // The value at "section/key" when it is of that type; otherwise the
        // "... not found." or "... has improper type." error.
        std::int32_t RequireLong(const std::string& key) const;
        double RequireDouble(const std::string& key) const;
        std::string RequireString(const std::string& key) const;
        bool HasSection(const std::string& name) const;

    private:
        const CValue* Require(const std::string& key, const std::type_info& type) const;
    };

    // Reads and parses the log.
    explicit SkyScanLogFile(const std::string& fileName);
    // Parses the text of a stream; fileName names the log in messages and
    // gives the slices' folder and default prefix.
    SkyScanLogFile(const std::string& fileName, std::istream& in);

    // The slice file names in order.
    std::vector<std::string> SliceFileNames() const;
    // The pixel size in metres, three times.
    std::vector<double> VoxelSpacing() const;
    const Map& Values() const { return m_map; }

    // More slices than this are refused (a log may name any range).
    static constexpr std::int64_t c_nMaxSlices = 100000;

private:
    void Read(std::istream& in);
    [[noreturn]] void Improper(const std::string& key) const;

    std::string m_fileName;
    Map m_map;
};

}  // namespace TELV
