// One image file loaded by the two loaders the workbench has: the FreeImage
// loader, and the load dispatcher where the FreeImage loader cannot read the
// file's format at all. The loader plug-ins and the slice-stack loader use it.
#pragma once

#include <iosfwd>

#include "korlib2image/ImageIO/CImageFormat.h"

namespace TELV {

class CImage;

// Whether the load dispatcher may try a file after the FreeImage loader
// failed on it: only when FreeImage recognises no format in it, or cannot
// read the one it recognises, or no file of that name exists. A file the
// FreeImage loader refused (damaged, of a layout or pixel type it does not
// take, a PEXA file, a FIFO or folder) stays refused with its message.
bool FallbackMayLoad(const char* path);

// CImageIo2::Load with the settings; when that throws a CException and
// FallbackMayLoad holds, CImageIO::Load (no plug-in, no map). A new image
// that the caller owns (null only when a loader yields none without an
// error).
//
// Failures: the FreeImage loader's exception as it is; when both loaders
// fail, a CException with the function text `function` and the message
// "<first> // <second>", the two formatted messages (roots included).
// notes (may be null) receive "ImageIo2 failed... " after the first failure
// and "ImageIO failed... " after the second, flushed.
//
//   std::unique_ptr<CImage> image(LoadImageFile(path, StImgLoadCfg(IMGMETA_IF_PRESENT), "ImageLoad", &std::cout));
CImage* LoadImageFile(const char* path, const StImgLoadCfg& settings, const char* function, std::ostream* notes);

}  // namespace TELV
