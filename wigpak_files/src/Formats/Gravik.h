// Gravik volume files (".gvk"): the 20-byte head "gvk1", footer offset, x, y
// and z extents (little-endian 32-bit); the voxel lines along z, for x and
// within it y, as (count, value) byte pairs with counts 0..255; a text footer
// with the line "VoxelLength <length>".
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace TELV {

struct StGvkHeader {
    std::uint32_t nx = 0, ny = 0, nz = 0;
    std::int64_t sx = 0, sy = 0, sz = 0;  // byte strides of the image memory
    double voxelLength = 0.0;
};

// Whether a file of fileSize bytes can hold the lines the header promises
// (every line needs at least one pair per 255 voxels after the 20-byte head);
// checked before the image is allocated.
bool GvkFits(const StGvkHeader& header, std::uint64_t fileSize);

// Each answers false on the first stream error and stops there.
bool ReadGvkHeader(StGvkHeader& header, std::istream& in);
// Fills the lines of an image memory of at least the header's extents; a
// pair that would run past the end of its line is refused (false).
bool ReadGvkData(unsigned char* image, const StGvkHeader& header, std::istream& in);
// The voxel length of a "VoxelLength " line is read whole: a text that is
// no finite decimal number gives NaN.
bool ReadGvkFooter(StGvkHeader& header, std::istream& in);
bool WriteGvkHeader(const StGvkHeader& header, std::ostream& out);
bool WriteGvkData(const unsigned char* image, const StGvkHeader& header, std::ostream& out);
// out must be seekable (a file stream).
bool WriteGvkFooter(const StGvkHeader& header, std::ostream& out);
// The whole file; false when image or path is missing or any step fails. The
// file at path is replaced only by a complete write. `error`, when given,
// gets the system's reason of a false answer (0 when it has none).
bool SaveGvkFile(const StGvkHeader& header, const unsigned char* image, const char* path, int* error = nullptr);

}  // namespace TELV
