// The 2048-byte head of an REK ("Ostrand raw volume") file: sizes in a 16-bit
// "image" section at 0, 2, 6 and a 32-bit "reconstruction parameter" section
// at 568, 572, 576, bits per pixel at 4, pixel size and slice distance in
// micrometres as floats at 584 and 588; little-endian; the voxels follow from
// byte 2048 on.
#pragma once

#include <cstdint>
#include <string>

namespace TELV::Rek {

constexpr std::uint32_t c_nHeaderSize = 2048;

struct StRekHeader {
    unsigned char bytes[c_nHeaderSize];
};

struct StRekInfo {
    std::uint16_t bitsPerPixel = 0;
    std::int16_t imageSection[3] = {0, 0, 0};      // x, y, z
    std::int32_t reconSection[3] = {0, 0, 0};      // x, y, z
    float pixelSize = 0.f;                         // micrometres, x and y
    float sliceDistance = 0.f;                     // micrometres, z
};

// All zeros but header size 2048, version 2.4, 1.0 at 580 and 1e6 at 584, 588.
StRekHeader FreshHeader();
StRekInfo Parse(const StRekHeader& header);
// Bits per pixel and the sizes of both sections (low 16 and low 32 bits), and
// the two spacings in micrometres narrowed to float.
void Fill(StRekHeader& header, std::uint16_t bitsPerPixel, std::int64_t x, std::int64_t y, std::int64_t z,
          double pixelSizeMicro, double sliceDistanceMicro);
// What reading the voxels of a file with this header takes: bytes per pixel
// (1, 2 or 4), the voxel bytes, and the refusal text when it cannot be read
// ("" when it can): an extent below 1, a volume beyond the memory available,
// a file too small for it.
struct StRekPlan {
    std::uint16_t bytesPerPixel = 0;
    std::uint64_t dataBytes = 0;
    std::string refusal;
};
StRekPlan Plan(const StRekInfo& info, std::uint64_t fileSize, bool compressed);

// Whether a 32-bit size and a 16-bit size of one axis agree (the 16-bit
// field holds the low bits of the size, read as signed).
bool AxisAgrees(std::int32_t a, std::int16_t b);

}  // namespace TELV::Rek
