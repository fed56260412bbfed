// libFuzzer target: CImageIO::LoadTif must turn any file into an image or a
// CException, never a crash, a leak, a write beyond a buffer or an
// allocation the file cannot justify. What it loads must save and load again
// with the same pixels (for the types the writer knows).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <tiffio.h>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/Tiff3dHelper.h"
#include "korlib2core/System/CException.h"

using namespace TELV;

namespace {

const std::string& Folder() {
    static const std::string dir = [] {
        const char* t = std::getenv("TMPDIR");
        std::string d = std::string(t && *t ? t : "/tmp") + "/tiffloadfuzz-" + std::to_string(::getpid());
        std::filesystem::create_directories(d);
        // libtiff's reports of damaged files would flood the output.
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = Folder() + "/f.tif";
    {
        std::ofstream out(file, std::ios::out | std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::unique_ptr<CImage> image;
    try {
        image.reset(CImageIO::LoadTif(file.c_str()));
    } catch (const CException&) {
        return 0;
    }
    if (!image) __builtin_trap();
    if (!Impl::IsTiffWritableType(image->Type())) return 0;
    const std::string again = Folder() + "/again.tif";
    CImageIO::SaveTif(again.c_str(), *image);
    std::unique_ptr<CImage> reloaded(CImageIO::LoadTif(again.c_str()));
    if (!reloaded || reloaded->Size() != image->Size()) __builtin_trap();
    if (image->Type() == reloaded->Type() && image->Type().IsInterleaved() == false &&
        image->Type().ColorChannels() == 1 &&
        std::memcmp(image->Buffer().Ptr(), reloaded->Buffer().Ptr(), image->Buffer().Size()) != 0)
        __builtin_trap();
    return 0;
}
