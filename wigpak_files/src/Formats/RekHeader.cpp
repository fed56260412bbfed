/*
 * Converts between the raw header bytes and StRekInfo, and judges from the parsed sizes whether
 * the voxels can be read. Reading goes through Parse and then Plan, whose refusal text must be
 * empty before its byte counts are used. Writing goes through Fill, which sets only sizes, bits
 * per pixel and spacings, so the other fields must already hold their values, as they do after
 * FreshHeader. Fields are copied without byte swapping, which relies on a little-endian machine.
 */
#include "wigpak_files/Formats/RekHeader.h"

#include <cstring>

#include "korlib2core/System/CString.h"
#include "wigpak_files/Common/VolumeIo.h"

namespace TELV::Rek {

namespace {
template <class T>
T Get(const StRekHeader& h, int offset) {
    // Copying the bytes avoids a cast to T*, which would break the alignment and aliasing rules.
    // The caller keeps offset + sizeof(T) within the 2048 bytes.
    T v;
    std::memcpy(&v, h.bytes + offset, sizeof v);
    return v;
}
// The calls spell out T because it sets how many bytes are overwritten: a plain 2048 at offset 8
// would deduce int, write four bytes and reach into the field at 10.
template <class T>
void Put(StRekHeader& h, int offset, T v) {
    std::memcpy(h.bytes + offset, &v, sizeof v);
}
}  // namespace

StRekHeader FreshHeader() {
    StRekHeader h;
    std::memset(h.bytes, 0, sizeof h.bytes);
    Put<std::uint16_t>(h, 8, 2048);
    Put<std::uint16_t>(h, 10, 2);
    Put<std::uint16_t>(h, 12, 4);
    Put<float>(h, 580, 1.0f);
    Put<float>(h, 584, 1000000.0f);
    Put<float>(h, 588, 1000000.0f);
    return h;
}

StRekInfo Parse(const StRekHeader& h) {
    StRekInfo info;
    info.imageSection[0] = Get<std::int16_t>(h, 0);
    info.imageSection[1] = Get<std::int16_t>(h, 2);
    info.bitsPerPixel = Get<std::uint16_t>(h, 4);
    info.imageSection[2] = Get<std::int16_t>(h, 6);
    info.reconSection[0] = Get<std::int32_t>(h, 568);
    info.reconSection[1] = Get<std::int32_t>(h, 572);
    info.reconSection[2] = Get<std::int32_t>(h, 576);
    info.pixelSize = Get<float>(h, 584);
    info.sliceDistance = Get<float>(h, 588);
    return info;
}

void Fill(StRekHeader& h, std::uint16_t bitsPerPixel, std::int64_t x, std::int64_t y, std::int64_t z,
          double pixelSizeMicro, double sliceDistanceMicro) {
    Put<std::uint16_t>(h, 4, bitsPerPixel);
    // The casts keep the low bits: an x of 70000 is stored as 4464 here and in full in the 32-bit
    // field at 568.
    Put<std::uint16_t>(h, 0, static_cast<std::uint16_t>(x));
    Put<std::uint16_t>(h, 2, static_cast<std::uint16_t>(y));
    Put<std::uint16_t>(h, 6, static_cast<std::uint16_t>(z));
    Put<std::uint32_t>(h, 568, static_cast<std::uint32_t>(x));
    Put<std::uint32_t>(h, 572, static_cast<std::uint32_t>(y));
    Put<std::uint32_t>(h, 576, static_cast<std::uint32_t>(z));
    Put<float>(h, 584, static_cast<float>(pixelSizeMicro));
    Put<float>(h, 588, static_cast<float>(sliceDistanceMicro));
}

StRekPlan Plan(const StRekInfo& info, std::uint64_t fileSize, bool compressed) {
    StRekPlan plan;
    if (info.bitsPerPixel != 8 && info.bitsPerPixel != 16 && info.bitsPerPixel != 32) {
        plan.refusal = CString("Ostrand raw volume format bits per pixel %1 not supported.")
                           .Arg(static_cast<std::int32_t>(info.bitsPerPixel))
                           .Str();
        return plan;
    }
    plan.bytesPerPixel = info.bitsPerPixel / 8;
    // Only the 32-bit sizes count here; the 16-bit section has no part in the plan.
    const std::int32_t* s = info.reconSection;
    if (s[0] < 1 || s[1] < 1 || s[2] < 1) {
        plan.refusal = CString("Ostrand raw volume size %1 x %2 x %3 has an extent below 1.")
                           .Arg(s[0])
                           .Arg(s[1])
                           .Arg(s[2])
                           .Str();
        return plan;
    }
    const std::optional<std::uint64_t> bytes = Files::Product(s[0], s[1], s[2], plan.bytesPerPixel);
    // Leaving room for the header keeps the sum *bytes + c_nHeaderSize below from wrapping around.
    if (!bytes || *bytes > UINT64_MAX - c_nHeaderSize) {
        plan.refusal = "Ostrand raw volume size does not fit into memory.";
        return plan;
    }
    if (const std::string beyond = Files::BeyondMemory(*bytes); !beyond.empty()) {
        plan.refusal = "Ostrand raw volume too large: " + beyond;
        return plan;
    }
    plan.dataBytes = *bytes;
    // A volume of 100 x 100 x 100 at 16 bits takes 2000000 bytes, so an uncompressed file needs at
    // least 2002048; a longer one is accepted. A compressed file's size gives only an upper bound
    // on what it can unpack to. Both refusals leave dataBytes set.
    if (!compressed && fileSize < *bytes + c_nHeaderSize)
        plan.refusal = CString("Data file size too small, should be at least %1 bytes, but is %2 bytes long.")
                           .Arg(static_cast<std::uint64_t>(*bytes + c_nHeaderSize))
                           .Arg(fileSize)
                           .Str();
    else if (compressed && *bytes > Files::MostInflatedBytes(fileSize))
        plan.refusal =
            CString("Compressed file of %1 bytes cannot hold %2 bytes of voxel data.").Arg(fileSize).Arg(*bytes).Str();
    return plan;
}

bool AxisAgrees(std::int32_t a, std::int16_t b) {
    if (a == b) return true;
    const std::int32_t r = a % 32768;
    if (b == -32768) return r == 0;
    if (b < 0) return r == -static_cast<std::int32_t>(b);
    return r == b;
}

}  // namespace TELV::Rek
