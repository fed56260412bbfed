// libFuzzer target: CImageIo2::Load with the attribute blob read
// (IMGMETA_IF_PRESENT) must turn any file into an image or a CException,
// never a crash or a leak; a blob that does not decode is ignored.
//
// The first byte chooses: 0 a PNG file, 1 a TIFF file, 2 a GIF file, 3 the
// rest of the data taken as the attribute blob's text (after "TELVQX") of a
// small PNG that the harness builds around it.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2core/System/CException.h"

using namespace TELV;

namespace {

const std::string& Folder() {
    static const std::string dir = [] {
        const char* t = std::getenv("TMPDIR");
        std::string d = std::string(t && *t ? t : "/tmp") + "/freeimageloadfuzz-" + std::to_string(::getpid());
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

void Put32(std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}

void Chunk(std::string& png, const char* type, const std::string& body) {
    Put32(png, static_cast<std::uint32_t>(body.size()));
    const std::string typed = std::string(type, 4) + body;
    png += typed;
    Put32(png, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// A 2 x 2 grey PNG with a "TelvMeta" text chunk holding "TELVQX" + text.
std::string PngWithBlob(const std::string& text) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Put32(ihdr, 2);
    Put32(ihdr, 2);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "tEXt", std::string("TelvMeta") + '\0' + "TELVQX" + text);
    const unsigned char raw[6] = {0, 1, 2, 0, 3, 4};
    unsigned char packed[64];
    uLongf n = sizeof packed;
    compress(packed, &n, raw, sizeof raw);
    Chunk(png, "IDAT", std::string(reinterpret_cast<char*>(packed), n));
    Chunk(png, "IEND", "");
    return png;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int selector = data[0] % 4;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* ext[] = {".png", ".tif", ".gif", ".png"};
    const std::string file = Folder() + "/f" + ext[selector];
    {
        std::ofstream out(file, std::ios::out | std::ios::binary | std::ios::trunc);
        const std::string bytes = selector == 3 ? PngWithBlob(body.substr(0, body.find('\0'))) : body;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    try {
        std::unique_ptr<CImage> image(CImageIo2::Load(file.c_str(), StImgLoadCfg(IMGMETA_IF_PRESENT)));
        if (!image) __builtin_trap();
        if (selector == 3 && image->Size() != CSize(2, 2)) __builtin_trap();
    } catch (const CException&) {
        if (selector == 3) __builtin_trap();  // a bad blob is ignored, the picture loads
    }
    return 0;
}
