// Hands images to an independent python oracle: raw pixel files (x fastest,
// no padding) in a private temporary folder, a manifest of lines that the
// script reads, and the run of the script with the distribution's python. A
// line's fields are separated by tabs: the files' paths may hold blanks.
//
//   xelotest::CRawExchange ex;
//   std::string a = ex.Write("a_u8", image);
//   ex.Line("binop\tAdd\tu8\tu8\t37\t23\t11\t" + a + "\t" + ...);
//   auto r = ex.RunScript(std::string(TELV_TEST_SOURCE_DIR) + "/crosscheck.py");
//   EXPECT_EQ(r.exitCode, 0) << r.output;
//
// The script gets the manifest's path as its first argument.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace TELV {
class CImage;
}

namespace xelotest {

class CRawExchange {
public:
    struct StResult {
        int exitCode = -1;
        std::string output;  // standard output and standard error together
    };

    CRawExchange();
    ~CRawExchange();
    CRawExchange(const CRawExchange&) = delete;
    CRawExchange& operator=(const CRawExchange&) = delete;

    const std::string& Folder() const { return m_folder; }
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }
    // Writes the image's pixels under the name; returns the file's path.
    std::string Write(const std::string& name, const TELV::CImage& image);
    void Line(const std::string& line);
    // Runs the script with the manifest (and the further arguments); the
    // interpreter is $TELV_PYTHON, else the distribution's /usr/bin/python3.
    StResult RunScript(const std::string& script, const std::vector<std::string>& args = {});

private:
    std::string m_folder;
    std::ofstream m_manifest;
};

}  // namespace xelotest
