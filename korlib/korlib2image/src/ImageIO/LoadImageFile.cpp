#include "korlib2image/ImageIO/LoadImageFile.h"

#include <cerrno>
#include <memory>
#include <ostream>
#include <string>

#include <sys/stat.h>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"

namespace TELV {

bool FallbackMayLoad(const char* path) {
    if (path == nullptr) return false;
    // The FreeImage loader reads PEXA files itself, with the dispatcher's reader.
    const EnImageFormat named = CImageIo2::GetFormatForName(path);
    if (named == IMGFMT_PEXA || named == IMGFMT_PEXA_GZ) return false;
    struct stat st {};
    // Nothing of that name: each loader says so in its words.
    if (::stat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    if (!S_ISREG(st.st_mode)) return false;
    return !CImageIo2::CanLoad(path);
}

CImage* LoadImageFile(const char* path, const StImgLoadCfg& settings, const char* function, std::ostream* notes) {
    try {
        return CImageIo2::Load(path, settings);
    } catch (const CException& first) {
        if (notes != nullptr) *notes << "ImageIo2 failed... " << std::flush;
        // A refusal of the FreeImage loader stands: the dispatcher would take
        // a damaged file that it refused, or a layout it cannot read, for
        // another image.
        if (!FallbackMayLoad(path)) throw;
        const std::string firstText = first.FormattedWhat();
        try {
            return CImageIO::Load(path, nullptr, nullptr);
        } catch (const CException& second) {
            if (notes != nullptr) *notes << "ImageIO failed... " << std::flush;
            throw CException(function, CString("%1 // %2").Arg(firstText).Arg(second.FormattedWhat()).c_str(),
                             nullptr);
        }
    }
}

}  // namespace TELV
