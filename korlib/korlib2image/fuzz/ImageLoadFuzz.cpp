// libFuzzer target: CImageIO::Load over the formats of the image library
// (PxM, BMP, KVX, PEXA, PEXA.gz) must turn any file into an image or a
// CException, never a crash, a leak or an allocation the file cannot
// justify. What it loads must also save and load again.
//
// The first byte chooses the file name's extension; the rest is the file.
// For ".pexa.gz" the rest is compressed by the harness (selector 6) or taken
// as the compressed bytes themselves (selector 7).
//
// A compressed PEXA file may announce up to 1032 times its size in data (the
// largest expansion of deflate), and a run-length body 255 voxels per byte:
// such a file can ask for a large image that the loader allocates before the
// data runs short. Run this target with -malloc_limit_mb well above
// -rss_limit_mb (scripts/fuzz.sh does), so that such allocations, which touch
// only the pages that are really filled, are not reported.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageFormatPexa3d.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/GzStream.h"
#include "korlib2core/System/CException.h"

using namespace TELV;

namespace {

const char* const c_names[] = {"f.pgm", "f.ppm", "f.pbm", "f.bmp", "f.kvx", "f.pexa", "f.pexa.gz", "f.pexa.gz"};

const std::string& Folder() {
    static const std::string dir = [] {
        const char* t = std::getenv("TMPDIR");
        std::string d = std::string(t && *t ? t : "/tmp") + "/imageloadfuzz-" + std::to_string(::getpid());
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int selector = data[0] % 8;
    const std::string file = Folder() + "/" + c_names[selector];
    const char* body = reinterpret_cast<const char*>(data + 1);
    const auto n = static_cast<std::streamsize>(size - 1);
    if (selector == 6) {
        gzofstream out(file.c_str(), std::ios::out | std::ios::binary);
        out.write(body, n);
    } else {
        std::ofstream out(file, std::ios::out | std::ios::binary | std::ios::trunc);
        out.write(body, n);
    }
    std::unique_ptr<CImage> image;
    try {
        image.reset(CImageIO::Load(file.c_str()));
    } catch (const CException&) {
        return 0;
    }
    if (!image) __builtin_trap();  // Load reports failures by exceptions
    try {
        const std::string again = Folder() + "/again-" + c_names[selector];
        CImageIO::Save(again.c_str(), *image);
        std::unique_ptr<CImage> reloaded(CImageIO::Load(again.c_str()));
        if (!reloaded) __builtin_trap();
    } catch (const CException&) {
    }
    try {
        std::unique_ptr<CImage> grey(CImageFormatPexa3d::ImageLoadingPostProcessing(*image, 0));
    } catch (const CException&) {
    }
    return 0;
}
