// libFuzzer target: a raw volume file is guessed and read as the import reads
// it. The first 16 bytes of the input decide what the user claims to know
// (extents, pixel type, header length, ASCII, sign, swap, orientation) and
// the box to load; the rest is the file. No read may leave the file's data,
// the image or the slice buffer, and no size may wrap around.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_files/Formats/RawVolume.h"

namespace {

const std::string& FilePath() {
    static const std::string path = [] {
        char name[] = "/tmp/rawfuzzXXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

std::int32_t Small(std::uint8_t b, bool zeroUnknown) {
    // 0 (or absent) .. 40, and a few large values to reach the size checks.
    if (b >= 250) return b == 255 ? 2147483647 : 65536 * (b - 249);
    return zeroUnknown && b == 0 ? -2 : b % 41;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace TELV;
    if (size < 16) return 0;
    const std::uint8_t* k = data;
    const std::string& path = FilePath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 16), static_cast<std::streamsize>(size - 16));
    }
    const std::int64_t fileSize = static_cast<std::int64_t>(size - 16);

    CRawVolumeReader reader;
    reader.SetFile(path, fileSize);
    CValueMap p;
    const char* keys[3] = {"ImageWidth", "ImageHeight", "ImageDepth"};
    for (int i = 0; i < 3; ++i) {
        const std::int32_t v = Small(k[i], true);
        if (v != -2) RawParams::SetLong(p, keys[i], v);
    }
    if (k[3] & 0x80) RawParams::SetLong(p, "ImageType", 1 + (k[3] & 0x7f) % 5);
    if (k[4] & 0x80) RawParams::SetLong(p, "DataOffset", (k[4] & 0x7f) - 8);
    if (k[5] & 1) RawParams::SetBool(p, "isASCII", (k[5] & 2) != 0);
    if (k[5] & 4) RawParams::SetBool(p, "isSigned", true);
    if (k[5] & 8) RawParams::SetBool(p, "SwapEndianess", true);
    if (k[5] & 16) RawParams::SetBool(p, "WidthFirst", (k[5] & 32) != 0);
    try {
        reader.GuessParameters(p, fileSize, path);
    } catch (const CException&) {
        return 0;
    }
    if (reader.State() != 0) return 0;
    std::int32_t w = 0, h = 0, d = 0, type = 0;
    RawParams::Long(p, "ImageWidth", w);
    RawParams::Long(p, "ImageHeight", h);
    RawParams::Long(p, "ImageDepth", d);
    RawParams::Long(p, "ImageType", type);
    // Keep the fuzzer's memory small; the import's memory check bounds real loads.
    if (static_cast<std::int64_t>(w) * h * d > (4 << 20)) return 0;
    const CSize extents(w, h, d);
    const CSize offset(k[6] % w, k[7] % h, k[8] % d);
    const CSize crop(1 + k[9] % (w - offset.x), 1 + k[10] % (h - offset.y), 1 + k[11] % (d - offset.z));
    IImage::CType pixelType(IMAGE_UNKNOWN);
    try {
        CRawVolumeReader::TypeFromID(type, pixelType);
        // The import refuses boxes beyond the file; the reader alone must
        // still stay inside its buffers for any box.
        (void)reader.RequiredFileUnits(offset, crop, extents);
        std::unique_ptr<CImage> image(reader.LoadImage(pixelType, offset, crop, extents,
                                                       CRawVolumeReader::GetOrientationFromID(k[12] % 6),
                                                       (k[5] & 4) != 0, (k[5] & 8) != 0));
        // Every pixel is read once.
        unsigned sum = 0;
        for (std::size_t i = 0; i < image->Buffer().Size(); ++i) sum += image->Buffer().Ptr()[i];
        if (sum == 0xdeadbeef) std::abort();
    } catch (const CException&) {
    }
    return 0;
}
