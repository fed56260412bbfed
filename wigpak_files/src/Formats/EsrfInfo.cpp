#include "wigpak_files/Formats/EsrfInfo.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace TELV {

namespace {
const char* const c_szMagicPy = "! PyHST_SLAVE VOLUME INFO FILE";
const char* const c_szMagic = "! HST_SLAVE VOLUME INFO FILE";

bool Begins(const std::string& line, const char* text) { return line.rfind(text, 0) == 0; }

// From the character just before the first decimal digit to the end.
std::string ValueText(const std::string& line) {
    const std::size_t digit = line.find_first_of("0123456789");
    if (digit == std::string::npos || digit == 0) throw std::out_of_range("ESRF info line without a value: " + line);
    std::string text = line.substr(digit - 1);
    // "KEY=123": the character before the digits is the '='.
    if (text[0] == '=') text.erase(0, 1);
    return text;
}

template <class T>
T Number(const std::string& line) {
    std::istringstream in(ValueText(line));
    T value{};
    in >> value;
    if (in.fail()) value = T{};
    return value;
}
}  // namespace

void EsrfVolInfo::Read(std::istream& in) {
    char buffer[2048];
    for (int n = 0; n < 19 && in; ++n) {
        in.getline(buffer, sizeof buffer);
        const std::streamsize got = in.gcount();
        if (got == 0 && !in) break;
        const std::string line(buffer);
        if (line == c_szMagicPy || line == c_szMagic || Begins(line, c_szMagicPy) || Begins(line, c_szMagic)) {
            magic = line;
        } else if (Begins(line, "NUM_X")) {
            numX = Number<std::int32_t>(line);
        } else if (Begins(line, "NUM_Y")) {
            numY = Number<std::int32_t>(line);
        } else if (Begins(line, "NUM_Z")) {
            numZ = Number<std::int32_t>(line);
        } else if (Begins(line, "voxelSize")) {
            voxelSize = Number<double>(line);
        } else if (Begins(line, "BYTEORDER")) {
            const std::size_t start = line.find_first_not_of(" =", 9);
            if (start == std::string::npos) throw std::out_of_range("ESRF info line without a value: " + line);
            byteorder = line.substr(start);
        }
    }
}

std::string EsrfVolInfo::Invalid() const {
    if (magic != c_szMagicPy && magic != c_szMagic) return "pyHST/ESRF file ID not found, not a proper INFO file?";
    if (numX < 2) return "numX too small";
    if (numY < 2) return "numY too small";
    if (numZ < 0) return "numZ too small";
    if (voxelSize < 0) return "voxelSize must be positive";
    return "";
}

std::string EsrfVolInfo::Dump() const {
    std::ostringstream out;
    out << "EsrfVolInfo\n[\n  magic = '" << magic << "',\n  numX, numY, numZ = " << numX << "," << numY << ","
        << numZ << ",\n  voxelSize = " << voxelSize << ",\n  byteorder = " << byteorder << "\n]";
    return out.str();
}

}  // namespace TELV
