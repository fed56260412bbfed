// Shared pieces of the measurement-tool tests: raw files for the python
// oracle and running it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "telvtest/TestUtil.h"

namespace mtools {

// Elements go out as they lie in memory, with no header or count, so whoever reads the file must
// be told the element type. ReadRaw gets the count back from the file size.
template <class T>
void WriteRaw(const std::string& path, const std::vector<T>& v) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
}

template <class T>
std::vector<T> ReadRaw(const std::string& path) {
    // Opened at its end, the file gives its size in bytes through tellg: 12 bytes read as float
    // make 3 elements.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::vector<T> v(static_cast<std::size_t>(f.tellg()) / sizeof(T));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
    return v;
}

// Runs scripts/measurement_oracle.py with the arguments; its standard output.
inline std::string Oracle(const std::vector<std::string>& args) {
    std::vector<std::string> argv{telvtest::Python(),
                                  std::string(ZARN_TOOL_TESTS_DIR) + "/MeasurementTools/scripts/measurement_oracle.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    telvtest::CommandResult r = telvtest::RunProgram(argv);
    // This check does not stop the test, so the output is returned after a failed run too, and
    // callers have to check its length before indexing.
    EXPECT_EQ(r.exitCode, 0) << telvtest::ShellLine(argv) << "\n" << r.output;
    return r.output;
}

// Splits at runs of whitespace, line ends included, so output over several lines comes back as one
// flat list.
inline std::vector<std::string> Words(const std::string& line) {
    std::istringstream s(line);
    std::vector<std::string> w;
    for (std::string t; s >> t;) w.push_back(t);
    return w;
}

}  // namespace mtools
