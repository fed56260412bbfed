// The ".info" file that describes an ESRF/PyHST volume: the magic line, the
// extents NUM_X, NUM_Y, NUM_Z, the voxel size in micrometres and the byte
// order; at most 19 lines of at most 2047 characters are read.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace TELV {

struct EsrfVolInfo {
    std::string magic;
    std::int32_t numX = 0, numY = 0, numZ = 0;
    double voxelSize = 0.0;
    std::string byteorder;
    // The first line whose value could not be read, as a reason ("" when
    // none): a NUM_ line whose value text is no whole 32-bit number, a
    // voxelSize line whose value text is no finite decimal number (a value
    // text that cannot begin a number reads as 0), a BYTEORDER line without
    // a value, a NUM_ or voxelSize line without any digit.
    std::string malformed;

    // Reads the lines of the stream (an unopened stream reads as empty).
    void Read(std::istream& in);
    // The first reason the info cannot be used, or "": the magic, a
    // malformed line, numX or numY below 2, numZ below 1, a negative voxel
    // size.
    std::string Invalid() const;
    // The dump of the diagnostic output ("EsrfVolInfo\n[\n  magic = ...\n]").
    std::string Dump() const;

private:
    void Malformed(const std::string& reason);
    void Extent(const std::string& line, std::int32_t& field);
    void VoxelSize(const std::string& line);
};

}  // namespace TELV
