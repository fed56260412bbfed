/*
 * Parses the text description of an ESRF/PyHST volume line by line and judges whether it can be
 * used. A bad value does not stop the reading: its reason goes into malformed, where the first one
 * stays, and the remaining lines are still parsed, so Dump can show them. Invalid turns the
 * collected state into one message, so the extents are usable only after Read and an empty answer
 * from Invalid.
 */
#include "wigpak_files/Formats/EsrfInfo.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "wigpak_files/Common/VolumeIo.h"

namespace TELV {

namespace {
const char* const c_szMagicPy = "! PyHST_SLAVE VOLUME INFO FILE";
const char* const c_szMagic = "! HST_SLAVE VOLUME INFO FILE";

bool Begins(const std::string& line, const char* text) { return line.rfind(text, 0) == 0; }

// From the character just before the first decimal digit to the end; npos
// when the line has no digit after its key.
std::size_t ValueStart(const std::string& line) {
    // A sign or decimal point directly before the digit stays in the value: "NUM_X=-5" gives "-5"
    // and "voxelSize=.5" gives ".5".
    const std::size_t digit = line.find_first_of("0123456789");
    if (digit == std::string::npos || digit == 0) return std::string::npos;
    // "KEY=123": the character before the digits is the '='.
    return line[digit - 1] == '=' ? digit : digit - 1;
}
}  // namespace

void EsrfVolInfo::Read(std::istream& in) {
    char buffer[2048];
    for (int n = 0; n < 19 && in; ++n) {
        in.getline(buffer, sizeof buffer);
        const std::streamsize got = in.gcount();
        // An empty line still counts its newline in gcount, so this ends the loop only when
        // nothing at all was left; a last line without a newline is parsed.
        if (got == 0 && !in) break;
        const std::string line(buffer);
        if (line == c_szMagicPy || line == c_szMagic || Begins(line, c_szMagicPy) || Begins(line, c_szMagic)) {
            magic = line;
        } else if (Begins(line, "NUM_X")) {
            Extent(line, numX);
        } else if (Begins(line, "NUM_Y")) {
            Extent(line, numY);
        } else if (Begins(line, "NUM_Z")) {
            Extent(line, numZ);
        } else if (Begins(line, "voxelSize")) {
            VoxelSize(line);
        } else if (Begins(line, "BYTEORDER")) {
            // Starts behind the 9 characters of the key, so "BYTEORDER = X" gives "X".
            const std::size_t start = line.find_first_not_of(" =", 9);
            if (start == std::string::npos) Malformed("the line '" + line + "' holds no byte order");
            else byteorder = line.substr(start);
        }
    }
}

void EsrfVolInfo::Malformed(const std::string& reason) {
    if (malformed.empty()) malformed = reason;
}

void EsrfVolInfo::Extent(const std::string& line, std::int32_t& field) {
    const std::size_t start = ValueStart(line);
    std::optional<std::int64_t> value;
    if (start != std::string::npos) value = Files::WholeNumber(std::string_view(line).substr(start));
    // The range is checked in 64 bits before the narrowing: 3000000000 is a whole number but does
    // not fit the field, which then keeps its earlier value.
    if (!value.has_value() || value.value() < INT32_MIN || value.value() > INT32_MAX) {
        Malformed("the line '" + line + "' holds no whole number");
        return;
    }
    field = static_cast<std::int32_t>(value.value());
}

void EsrfVolInfo::VoxelSize(const std::string& line) {
    const std::size_t start = ValueStart(line);
    if (start == std::string::npos) {
        Malformed("the line '" + line + "' holds no number");
        return;
    }
    // A value text that cannot begin a number reads as 0.
    const std::size_t first = line.find_first_not_of(" \t", start);
    if (first != std::string::npos && line.find_first_of("0123456789+-.", first) != first) {
        // "voxelSize=abc1" arrives here as "c1" and gives 0 without a malformed reason.
        voxelSize = 0.0;
        return;
    }
    const std::optional<double> value = Files::DecimalNumber(std::string_view(line).substr(start));
    if (!value) {
        Malformed("the line '" + line + "' holds no decimal number");
        return;
    }
    voxelSize = *value;
}

std::string EsrfVolInfo::Invalid() const {
    // The magic is judged first, so a file of another kind is named as such and not by its first
    // odd line.
    if (magic != c_szMagicPy && magic != c_szMagic) return "pyHST/ESRF file ID not found, not a proper INFO file?";
    if (!malformed.empty()) return malformed;
    if (numX < 2) return "numX too small";
    if (numY < 2) return "numY too small";
    if (numZ < 1) return "numZ too small";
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
