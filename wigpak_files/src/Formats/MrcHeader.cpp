/*
 * Decodes the fixed binary header of an MRC file and decides whether and how its voxels can be
 * loaded. Parse only copies fields and judges nothing; Refusal, TypeOfMode and Plan each check a
 * different part of the result and report a problem as text, with an empty text meaning none. The
 * remaining functions turn stored numbers into spacings, offsets and voxel values.
 */
#include "wigpak_files/Formats/MrcHeader.h"

#include <cmath>
#include <cstring>

#include "korlib2core/System/CString.h"
#include "wigpak_files/Common/VolumeIo.h"

namespace TELV::Mrc {

namespace {
template <class T>
T At(const unsigned char* bytes, std::size_t offset) {
    // Copied bytewise because the offset need not be aligned for T; the bytes are taken in the
    // machine's own order.
    T v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

bool StartsWith(const unsigned char* text, std::size_t room, const char* marker) {
    const std::size_t n = std::strlen(marker);
    return n <= room && std::memcmp(text, marker, n) == 0;
}
}  // namespace

// The buffer must hold at least c_nHeaderSize bytes. The three axes lie 4 bytes apart, so the
// sizes come from offsets 0, 4 and 8.
StMrcInfo Parse(const unsigned char* header) {
    StMrcInfo info;
    for (int a = 0; a < 3; ++a) {
        info.size[a] = At<std::int32_t>(header, 4 * a);
        info.sampling[a] = At<std::int32_t>(header, 28 + 4 * a);
        info.cell[a] = At<float>(header, 40 + 4 * a);
    }
    info.mode = At<std::int32_t>(header, 12);
    info.dmin = At<float>(header, 76);
    info.ispgLow = At<std::uint16_t>(header, 88);
    info.nsymbt = At<std::int32_t>(header, 92);
    info.machst0 = header[212];
    info.nlabl = At<std::int32_t>(header, 220);
    const unsigned char* label = header + 224;
    const std::size_t room = c_nHeaderSize - 224;
    info.fei = info.nlabl >= 1 && (StartsWith(label, room, "Fei Company") || StartsWith(label, room, "FEI Electron Optics"));
    return info;
}

std::string Refusal(const StMrcInfo& info) {
    if (info.size[0] == 0 || info.size[1] == 0 || info.size[2] == 0) return "Not a valid MRC file.";
    // Space group 0 is an image or a stack of images, 1 a single volume
    // (what current writers put into a 3-D file): both are plain voxel
    // grids. Other groups describe crystallographic maps and volume stacks.
    if (info.ispgLow > 1) return "Can't open file, MRC file is not an image.";
    // A big endian space group of 1 is stored as 00 00 00 01, and ispgLow takes the first two
    // bytes, 0, so such a file passes the group test and gets this message.
    if (info.machst0 == 0x11) return "Can't open file, big endian data not supported (yet).";
    return std::string();
}

// The error is cleared first, so it holds text exactly when the answer is null.
const IImage::CType* TypeOfMode(std::int32_t mode, std::string& error) {
    error.clear();
    switch (mode) {
        case 0: return &IMAGE_GREY_8;
        case 1:
        case 5: return &IMAGE_GREY_16;
        case 2: return &IMAGE_GREY_F;
        default: break;
    }
    const char* addition = mode == 3 ? " (complex short data)" : mode == 4 ? " (complex float data)" : mode == 16 ? " (RGB data)" : "";
    error = CString("Mrc format mode %1%2 not supported.").Arg(mode).Arg(addition).Str();
    return nullptr;
}

// Has to list the same modes as TypeOfMode. An unsupported mode gives 0 here without a message;
// the text for it comes from TypeOfMode.
std::size_t BytesOfMode(std::int32_t mode) {
    switch (mode) {
        case 0: return 1;
        case 1:
        case 5: return 2;
        case 2: return 4;
        default: return 0;
    }
}

void CellSpacing(const StMrcInfo& info, double spacing[3]) {
    for (int a = 0; a < 3; ++a) {
        // The cell length is in ångström, the result in metres: a cell of 400 over 200 samples
        // gives 2, thus 2e-10.
        const float quotient = info.cell[a] / static_cast<float>(info.sampling[a]);
        spacing[a] = static_cast<double>(quotient) * 1e-10;
    }
}

// The block must hold at least 220 bytes, where the second float ends.
void FeiValues(const unsigned char* block, float& pixelSize, float& si) {
    pixelSize = At<float>(block, 44);
    si = At<float>(block, 216);
}

std::int64_t DataOffset(const StMrcInfo& info) {
    // Both terms are widened before the sum, so a large nsymbt cannot overflow; Plan refuses a
    // negative result.
    return static_cast<std::int64_t>(c_nHeaderSize) + static_cast<std::int64_t>(info.nsymbt);
}

StMrcPlan Plan(const StMrcInfo& info, std::uint64_t fileSize) {
    StMrcPlan plan;
    const std::int64_t offset = DataOffset(info);
    if (offset < 0) {
        plan.refusal = "Not a valid MRC file.";
        return plan;
    }
    const std::optional<std::uint64_t> bytes =
        Files::Product(info.size[0], info.size[1], info.size[2], static_cast<std::int64_t>(BytesOfMode(info.mode)));
    if (!bytes) {
        plan.refusal = "MRC volume size does not fit into memory.";
        return plan;
    }
    // Set ahead of the remaining checks, so the size is known even when the plan carries a
    // refusal.
    plan.dataBytes = *bytes;
    plan.refusal = Files::BeyondMemory(*bytes);
    if (!plan.refusal.empty()) return plan;
    const std::uint64_t start = static_cast<std::uint64_t>(offset);
    // Subtracting only after start is known to lie within the file avoids a wrap. With start 1000,
    // 500 data bytes and a file of 1400, 500 exceeds 400 and the message asks for 1500.
    if (start > fileSize || *bytes > fileSize - start)
        plan.refusal = CString("Data file size too small, should be at least %1 bytes, but is %2 bytes long.")
                           .Arg(static_cast<std::uint64_t>(start + *bytes < start ? UINT64_MAX : start + *bytes))
                           .Arg(fileSize)
                           .Str();
    return plan;
}

std::uint16_t ShiftMode1(std::int16_t stored, float dmin) {
    const float shifted = static_cast<float>(stored) - dmin;
    // Beyond 2^62 every float is a multiple of 2^39: its low 16 bits are 0.
    if (!std::isfinite(shifted) || std::fabs(shifted) >= 4.611686018427388e18f) return 0;
    // Cuts the fraction toward zero and keeps the low 16 bits: stored 5 with dmin 10 gives -5,
    // thus 65531. The signed step is needed because converting a negative float directly to
    // unsigned is undefined.
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(shifted)) & 0xffffu);
}

}  // namespace TELV::Mrc
