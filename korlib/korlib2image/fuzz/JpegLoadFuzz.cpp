// libFuzzer target: the JPEG reader (over a stream, into a new image or a
// caller's image of each type) and the JPEG-2000 reader (JP2, code stream and
// PGX files) must turn any data into an image or a CException, never a crash,
// a leak or an allocation the data cannot justify. A JPEG read into a new
// image must also encode again.
//
// The first byte chooses: 0 new image, 1 into IMAGE_GREY_8, 2 into
// IMAGE_RGB_8I, 3 into IMAGE_RGB_8, 4 a ".jp2" file, 5 a ".j2k" file, 6 a
// ".pgx" file, 7 a file of unknown extension for JPEG-2000.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageFormatJasper.h"
#include "korlib2image/ImageIO/CImageFormatJpg.h"
#include "korlib2core/System/CException.h"

using namespace TELV;

namespace {

const std::string& Folder() {
    static const std::string dir = [] {
        const char* t = std::getenv("TMPDIR");
        std::string d = std::string(t && *t ? t : "/tmp") + "/jpegloadfuzz-" + std::to_string(::getpid());
        std::filesystem::create_directories(d);
        std::cout.setstate(std::ios::failbit);  // "Returning image..." on every JPEG-2000 read
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int selector = data[0] % 8;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string& dir = Folder();
    try {
        if (selector < 4) {
            std::stringstream in(body, std::ios::in | std::ios::out | std::ios::binary);
            CImageFormatJpg reader(in, CFileFormat::STREAM_IN);
            if (selector == 0) {
                std::unique_ptr<CImage> image(reader.Image());
                std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
                CImageFormatJpg writer(out, CFileFormat::STREAM_OUT);
                writer.PutImage(*image);
            } else {
                const IImage::CType& type = selector == 1 ? IMAGE_GREY_8 : selector == 2 ? IMAGE_RGB_8I : IMAGE_RGB_8;
                CImage target(type, CSize(3, 2));
                reader.GetImage(target);
            }
        } else {
            const char* ext[] = {".jp2", ".j2k", ".pgx", ".bin"};
            const std::string file = dir + "/f" + ext[selector - 4];
            {
                std::ofstream out(file, std::ios::out | std::ios::binary | std::ios::trunc);
                out.write(body.data(), static_cast<std::streamsize>(body.size()));
            }
            CImageFormatJasper reader(file.c_str(), 1, false);
            std::unique_ptr<CImage> image(reader.Image());
        }
    } catch (const CException&) {
    }
    return 0;
}
