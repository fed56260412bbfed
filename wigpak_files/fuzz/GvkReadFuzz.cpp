// libFuzzer target: a Gravik file is read as the loader reads it (head, size
// check, lines into an image of the promised extents, footer); no read may
// leave its line or the image.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "wigpak_files/Formats/Gravik.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace TELV;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    StGvkHeader header;
    if (!ReadGvkHeader(header, in) || !GvkFits(header, size)) return 0;
    const std::uint64_t voxels = static_cast<std::uint64_t>(header.nx) * header.ny * header.nz;
    if (voxels > (64u << 20)) return 0;  // the file check bounds this; keep the fuzzer's memory small
    std::vector<unsigned char> image(static_cast<std::size_t>(voxels));
    if (voxels > 0) {  // any dense layout; an image without voxels is never addressed
        header.sx = static_cast<std::int64_t>(header.ny) * header.nz;
        header.sy = header.nz;
        header.sz = 1;
    }
    if (ReadGvkData(image.data(), header, in)) (void)ReadGvkFooter(header, in);
    return 0;
}
