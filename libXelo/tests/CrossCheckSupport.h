// What the cross-checks of the library against the python packages share:
// the element type's image type and numpy name, a neighbourhood's offsets as
// the scripts read them, the raw files and manifest handed to a script, and
// the loop over every neighbourhood.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "telvtest/TestUtil.h"
#include "Xelo/Utils/NeighborhoodTables.h"
#include "XeloMessage.h"

namespace xelotest {

template <class T>
const char* Dtype() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    if constexpr (std::is_same_v<T, float>) return "f32";
}

// "dx,dy,dz;dx,dy,dz;..." of the neighbourhood's offsets.
template <class N>
std::string Offsets() {
    std::string s;
    for (std::size_t i = 0; i < N::c_nNeighbors; ++i)
        s += (i ? ";" : "") + std::to_string(N::dx[i]) + "," + std::to_string(N::dy[i]) + "," + std::to_string(N::dz[i]);
    return s;
}

// Raw files and a manifest of lines for one of the test folder's scripts. A
// line's fields are separated by tabs, for the paths of the files may hold
// blanks (those under a TMPDIR with blanks do).
class CExchange {
public:
    explicit CExchange(std::string script) : m_script(std::move(script)) {}

    // Writes the values into a new file (named "f<n>" unless named); returns its path.
    template <class T>
    std::string Write(const std::vector<T>& values) {
        return Write("f" + std::to_string(m_next++), values);
    }
    template <class T>
    std::string Write(const std::string& name, const std::vector<T>& values) {
        const std::string path = m_dir.File(name);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
        return path;
    }
    // A running number for names of the caller's own.
    int NextId() { return m_next++; }
    // Adds a line of tab-separated fields.
    void Line(const std::string& line) { m_lines += line + "\n"; }
    // Runs the script on the manifest.
    telvtest::CommandResult Check() {
        telvtest::WriteFile(m_dir.File("manifest.txt"), m_lines);
        return telvtest::RunProgram(
            {telvtest::Python(), std::string(TELV_TEST_SOURCE_DIR) + "/" + m_script, m_dir.File("manifest.txt")});
    }
    // Runs the script, which must end well and print the summary ("\n0
    // mismatches", say).
    void ExpectSummary(const std::string& summary) {
        const telvtest::CommandResult r = Check();
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find(summary), std::string::npos) << r.output;
    }

private:
    std::string m_script;
    telvtest::TempDir m_dir;
    std::string m_lines;
    int m_next = 0;
};

// Calls f.template operator()<N>() for the eight neighbourhoods, 3-D first.
template <class F>
void ForEachNeighborhood(F&& f) {
    f.template operator()<Xelo::CNeighborhood3dDiffN6>();
    f.template operator()<Xelo::CNeighborhood3dDiffN14_1>();
    f.template operator()<Xelo::CNeighborhood3dDiffN14_2>();
    f.template operator()<Xelo::CNeighborhood3dDiffN26>();
    f.template operator()<Xelo::CNeighborhood2dDiffN4>();
    f.template operator()<Xelo::CNeighborhood2dDiffN6_1>();
    f.template operator()<Xelo::CNeighborhood2dDiffN6_2>();
    f.template operator()<Xelo::CNeighborhood2dDiffN8>();
}

}  // namespace xelotest
