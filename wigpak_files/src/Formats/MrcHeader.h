// The 1024-byte head of an MRC file (the density-map and tomogram format of
// electron microscopy), little-endian, and the 220-byte block that FEI
// microscopes put behind it. Only the fields the loader uses are read:
//
//   0, 4, 8   NX, NY, NZ          12  MODE
//   28..36    MX, MY, MZ          40..48 cell lengths in Angstrom (floats)
//   76        DMIN (float)        88  low half of ISPG (16 bit)
//   92        NSYMBT              212 first byte of MACHST
//   220       NLABL               224 first label (FEI markers)
//
// The FEI block holds 55 floats: the pixel size in metres at byte 44 and
// "si" at byte 216.
#pragma once

#include <cstdint>
#include <string>

#include "korlib2image/Image/IImage.h"

namespace TELV::Mrc {

constexpr std::size_t c_nHeaderSize = 1024;
constexpr std::size_t c_nFeiBlockSize = 220;

struct StMrcInfo {
    std::int32_t size[3] = {0, 0, 0};      // NX, NY, NZ
    std::int32_t mode = 0;
    std::int32_t sampling[3] = {0, 0, 0};  // MX, MY, MZ
    float cell[3] = {0.f, 0.f, 0.f};       // Angstrom
    float dmin = 0.f;
    std::uint16_t ispgLow = 0;
    std::int32_t nsymbt = 0;
    std::uint8_t machst0 = 0;
    std::int32_t nlabl = 0;
    bool fei = false;                      // first label starts with an FEI marker and NLABL >= 1
};

// Reads the fields from the first c_nHeaderSize bytes.
StMrcInfo Parse(const unsigned char* header);

// The header's refusal ("" when it may be read): "Not a valid MRC file.", the
// not-an-image and the big-endian errors, in this order.
std::string Refusal(const StMrcInfo& info);

// The pixel type of a mode, or null with the refusal text in `error`
// ("Mrc format mode <n>[ (addition)] not supported.").
const IImage::CType* TypeOfMode(std::int32_t mode, std::string& error);
// Bytes per value of a supported mode.
std::size_t BytesOfMode(std::int32_t mode);

// Spacing in metres from the cell: cell length / sampling interval (both as
// floats), widened to double, times 1e-10.
void CellSpacing(const StMrcInfo& info, double spacing[3]);

// The two used floats of the FEI block: pixel size (metres) and si.
void FeiValues(const unsigned char* block, float& pixelSize, float& si);

// Where the voxels start: 1024 + NSYMBT (sign-extended); negative when the
// header points before the file start.
std::int64_t DataOffset(const StMrcInfo& info);

// What the voxels take: NX * NY * NZ * bytes, or the refusal text when the
// product leaves 64 bits or the file cannot hold it from the data offset on.
struct StMrcPlan {
    std::uint64_t dataBytes = 0;
    std::string refusal;
};
StMrcPlan Plan(const StMrcInfo& info, std::uint64_t fileSize);

// Mode 1: the stored signed value minus DMIN in single precision, truncated
// toward zero, its low 16 bits.
std::uint16_t ShiftMode1(std::int16_t stored, float dmin);

}  // namespace TELV::Mrc
