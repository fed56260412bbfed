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

    // Reads the lines of the stream (an unopened stream reads as empty). A
    // NUM_ or voxelSize line without any digit and a BYTEORDER line without a
    // value raise std::out_of_range.
    void Read(std::istream& in);
    // The first reason the info cannot be used, or "".
    std::string Invalid() const;
    // The dump of the diagnostic output ("EsrfVolInfo\n[\n  magic = ...\n]").
    std::string Dump() const;
};

}  // namespace TELV
