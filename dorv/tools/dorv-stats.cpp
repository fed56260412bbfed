// dorv-stats <volume.raw> <nx> <ny> <nz> [adjacency]
// Prints the surface statistics of an 8-bit volume (x fastest, non-zero is
// foreground) for the scan steps 1 to 4; the adjacency defaults to 9 (N14I).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "DORV/GLObjectListForNeighborhood.h"
#include "DORV/GLWrap.h"
#include "korlib2core/FileIo/RegularFile.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: dorv-stats <volume.raw> <nx> <ny> <nz> [adjacency]" << std::endl;
        return 2;
    }
    // strtol gives 0 for text that is no number, which the range check below turns away.
    const long nx = std::strtol(argv[2], nullptr, 10), ny = std::strtol(argv[3], nullptr, 10),
               nz = std::strtol(argv[4], nullptr, 10);
    const unsigned adjacency = argc > 5 ? static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)) : 9u;
    // With at most 2^20 voxels an axis, the byte count stays at or below 2^60 and fits the 64-bit
    // product below. A bad call ends with 2, a file that cannot be used with 1.
    if (nx <= 0 || ny <= 0 || nz <= 0 || nx > 1 << 20 || ny > 1 << 20 || nz > 1 << 20) {
        std::cerr << "dorv-stats: bad volume size" << std::endl;
        return 2;
    }
    // A folder opens but reads nothing, a FIFO without a writer blocks the
    // open: neither is opened.
    if (TELV::IsNonRegularFile(argv[1])) {
        std::cerr << "dorv-stats: '" << argv[1] << "' is not a regular file" << std::endl;
        return 1;
    }
    // Opening at the end lets tellg give the file size; seekg(0) goes back before the read.
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    if (!in) {
        std::cerr << "dorv-stats: cannot open '" << argv[1] << "'" << std::endl;
        return 1;
    }
    // The cast comes first, so the whole product is formed in the wide type.
    const unsigned long long need = static_cast<unsigned long long>(nx) * ny * nz;
    // A longer file is accepted and its surplus ignored. A volume of 64 x 64 x 32 needs 131072
    // bytes.
    if (static_cast<unsigned long long>(in.tellg()) < need) {
        std::cerr << "dorv-stats: the file holds fewer than " << need << " bytes" << std::endl;
        return 1;
    }
    std::vector<unsigned char> vol(need);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(vol.data()), static_cast<std::streamsize>(need));
    if (!in) {
        std::cerr << "dorv-stats: reading '" << argv[1] << "' failed" << std::endl;
        return 1;
    }
    GLObjectList list;
    GLObjectListForNeighborhood(adjacency, list);
    // Steps in voxels along x, y and z. For 64 x 64 x 32 they are 1, 64 and 4096, so voxel (2, 3,
    // 1) is at 2 + 192 + 4096 = 4290.
    const GLtVec3<int> stride(1, static_cast<int>(nx), static_cast<int>(nx * ny));
    const GLtVec3<int> extent(static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz));
    std::printf("step triangles vertices primitives\n");
    for (unsigned step = 1; step <= 4; ++step) {
        // A new record for each step, so the counts do not add up across steps. A step without a
        // result prints "-", and the remaining steps still run.
        GLDataInfo info;
        if (!getGLDataInfo(vol.data(), stride, step, GLtVec3<int>(0, 0, 0), extent, list, info)) {
            std::printf("%u -\n", step);
            continue;
        }
        std::printf("%u %llu %llu %llu\n", step, static_cast<unsigned long long>(info.triangles()),
                    static_cast<unsigned long long>(info.vertices()),
                    static_cast<unsigned long long>(info.primitives()));
    }
    return 0;
}
